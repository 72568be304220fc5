#pragma once

// The room-acoustics window: the decay times over the octave bands as a graph at the top, the
// table of all values below it and a strip with the Schroeder summary and a close box. The MLS
// window creates it, hands over its impulse response, shows it modally and frees it; the first
// activation evaluates the response. Copy files, the text report, the picture of the graph and
// the one-page printout are written from here.

#include "core/mess_info.h"
#include "room/akustik_werte.h"
#include "room/room_display.h"
#include "room/room_evaluation.h"
#include "room/ui/room_painters.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

class QPrinter;
class QStatusBar;

namespace quorvel {

namespace platform {
class Mutex;
}

class TPaintBox32;
class TTBCustomItem;
class TTBDock;
class TTBEditItem;
class TTBToolbar;

class TfRaum : public QDialog {
    Q_OBJECT

public:
    explicit TfRaum(QWidget* parent = nullptr);
    ~TfRaum() override;

    // The hand-over: copies the header and its N samples under the owner's mutex (at most
    // 1000 ms). False, with nothing taken, when the response cannot be evaluated.
    bool SetImpulseResponse(std::span<const double> samples, platform::Mutex* mutex,
                            const TMessInfo& header);
    // The same for a response that comes with its sample rate and a name only.
    bool SetImpulseResponse(std::span<const double> samples, int sampleRate,
                            const std::string& name);
    // Creates the window for a response, shows it modally and frees it.
    static void ShowForResponse(QWidget* parent, std::span<const double> samples, int sampleRate,
                                const std::string& name);

    // Evaluates the response held (Enter does it again). False when nothing was evaluated.
    bool CalculateBands();
    void UpdateDisplay();
    int AutoRangeValue() const;

    // Handlers of the menu items and keys.
    void FormShow();
    void aR20Execute();
    void aR30Execute();
    void aEDTExecute();
    void aAutoRangeExecute();
    void RangeClick(int seconds);
    void nksClick(int decimals);
    void tbAutoClick();
    void tbShowKopieClick();
    void tbLoadKopieClick();
    void tbSaveKopieClick();
    void tbToFileClick();
    void aSaveAsPicExecute();
    void aPrintExecute();
    void aExitExecute();
    void edRoomAcceptText(std::string& text, bool& accept);
    void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);

    // The work behind the dialogs (also what tests call). Each says whether it succeeded; a
    // failure has been reported to the user.
    bool SaveCopyTo(const std::string& path);
    bool LoadCopyFrom(const std::string& path);
    bool ExportTo(const std::string& path);
    bool SavePictureTo(const std::string& path, int filterIndex);
    bool PrintTo(QPrinter& printer);

    // State.
    const TAkustikWerte& Current() const { return evaluation_.Values(); }
    const TAkustikWerte& Copy() const { return copy_; }
    bool CopyLoaded() const { return copyLoaded_; }
    bool CopyShown() const { return copyShown_; }
    int TimeRange() const { return range_; }
    bool AutoRange() const { return settings_.AutoRange; }
    int Decimals() const { return settings_.Nachkomma; }
    const std::string& StorageFolder() const { return settings_.SpeicherDir; }
    RoomCurveSwitches Curves() const { return curves_; }
    bool PrintEnabled() const;
    RoomPaintState PaintState() const;
    // The texts the table drew last.
    const std::vector<PaintedCellText>& TableTexts() const { return tableTexts_; }
    // Why the value of table row 0..7 and column 1..9 (broadband, bands) is not determined
    // (the cell's tooltip); empty when it is.
    std::string ValueReason(int row, int column) const;
    // The same for the cell at a point of the table; empty outside the value cells.
    std::string ValueReasonAt(const QPoint& point) const;
    // The strip's line on the broadband decay times that are not determined.
    std::string StripReasonLine() const;

    TPaintBox32* pbOben = nullptr;
    TPaintBox32* pbDaten = nullptr;
    TPaintBox32* pbUnten = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    TTBDock* TBDock1 = nullptr;
    TTBToolbar* TBToolbar1 = nullptr;
    TTBCustomItem* Display1 = nullptr;
    TTBCustomItem* Bereich1 = nullptr;
    TTBCustomItem* subKopie = nullptr;
    TTBCustomItem* aR20 = nullptr;
    TTBCustomItem* aR30 = nullptr;
    TTBCustomItem* aEDT = nullptr;
    TTBCustomItem* aPrint = nullptr;
    TTBCustomItem* tbAuto = nullptr;
    TTBCustomItem* tbShowKopie = nullptr;
    TTBCustomItem* smNachkomma = nullptr;
    TTBEditItem* edRoom = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void syncMenuChecks();
    void repaintAll();
    // The bottom panel grows where the table's rows could not hold two texts apart.
    void fitTableHeight();
    void pbUntenMouseUp(QMouseEvent* event);
    std::string roomUnitText() const;

    TRoomEvaluation evaluation_;
    TAkustikWerte copy_;
    bool copyLoaded_ = false;
    bool copyShown_ = false;
    int range_ = 6;
    bool firstActivation_ = true;
    bool printEnabled_ = false;
    RoomCurveSwitches curves_;
    TRoomWindowSettings settings_;
    std::string statusText_;
    std::function<void(const std::string&)> setStatusText_;
    // Held while a picture is written and while the window is destroyed.
    std::recursive_mutex lock_;
    std::vector<PaintedCellText> tableTexts_;
    QWidget* bottomPanel_ = nullptr;
    RoomTableGeometry tableGeometry_;
    std::int32_t windowColour_ = 0;
    std::int32_t fontColour_ = 0;
    std::string fontName_;
};

} // namespace quorvel
