#pragma once

// The trace manager (TTraceMan): a small tool window that stays on top of the measurement
// windows. It owns the eight trace slots and the main trace and offers, per slot, buttons to
// load a file, show the curve, open the slot options, average the slot into the main trace,
// show the file information and choose the weight; below them the main trace's row, the list of
// averaged slots, a project combo that loads a loudspeaker's files into the slots, and Clear and
// Reset. Every change posts WM_VIEWCMD 26 to the window; its handler calls the change callback
// that the current measurement window registered.
//
// TTracesetup is the slot options dialog (offset, smoothing, colour, show coherence), which
// previews its changes live through the same message.

#include "graphics/ui/curve_painters.h"
#include "platform/messages/window_messages.h"
#include "traces/trace_slots.h"

#include <QColor>
#include <QDialog>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QCheckBox;

namespace quorvel {

namespace platform {
class WidgetMessageTarget;
}
class TCanvas;
class TTBCustomItem;
class TTBPopupMenu;
class Tfaktor;

// The code of WM_VIEWCMD that announces a change of the slots.
inline constexpr platform::WParam kTraceManChanged = 26;

class TTracesetup : public QDialog {
    Q_OBJECT

public:
    explicit TTracesetup(QWidget* parent = nullptr);

    void SetOffset(double offset);
    double GetOffset() const;
    void SetSmoothing(int smoothing);
    int GetSmoothing() const;
    void SetColor(std::int32_t colour);
    std::int32_t GetColor() const { return colour_; }
    void SetShowCoh(bool on);
    bool GetShowCoh() const;
    void SetTraceName(const std::string& name);
    void SetCenterOffset(int value);
    int CenterOffset() const { return center_; }
    SlotOptions Values() const;
    // Called on every change of offset, smoothing or show coherence.
    std::function<void()> OnChange;

    QSpinBox* SpinEdit1 = nullptr;
    QComboBox* cbSmooth = nullptr;
    QCheckBox* cbShowCoh = nullptr;
    QPushButton* SpeedButton1 = nullptr; // colour
    QPushButton* SpeedButton2 = nullptr; // centre
    QPushButton* ZeroDb = nullptr;       // "0 dB"
    QPushButton* BitBtn1 = nullptr;      // cancel
    QPushButton* BitBtn2 = nullptr;      // OK

private:
    void changed();
    std::int32_t colour_ = 0;
    int center_ = kNoCenterOffset;
    bool setting_ = false;
};

class TTraceMan : public QWidget {
    Q_OBJECT

public:
    // `settingsFile`: "ZORSettings140.ini" (empty: nothing stored); `sampleRate` the program's.
    TTraceMan(std::string settingsFile, int sampleRate, QWidget* parent = nullptr);
    ~TTraceMan() override;

    void SetOnChange(std::function<void()> callback) { onChange_ = std::move(callback); }
    void LoadPendingSlot(const std::string& fileName);
    void UpdateList();
    void UpdateSlot(int n);
    // Posts the change message to the window.
    void Changed();
    platform::WindowHandle Handle() const;

    // The handlers of a slot row (n = 1..8).
    void LoadClick(int n);
    void PanelClick(int n);
    void OptionsClick(int n);
    void InfoClick(int n);
    void WeightClick(int n);
    void SaveMainClick();
    void bbClearClick();
    void bbResetClick();
    void cbProjektChange(int index);
    // Fills the project combo from the program's project and sets the weight buttons up.
    void FormActivate();
    // The slots' state into the buttons of their rows.
    void SyncRows();
    // Captions and hints in the program's language (at creation and after a change of it).
    void SetTexts();
    // The window's colours from the colour scheme, or the system's with the scheme off (at
    // creation and after a change of the scheme: the window lives as long as the program).
    void ApplyColours();
    // Whether the main trace may be flipped: the transfer-function window allows it beside grid
    // curves only. Disallowing releases the flip button.
    void SetFlipMainAllowed(bool allowed);
    bool FlipMainAllowed() const { return flipMainAllowed_; }

    Ttrace* Slot(int n) { return slots_[static_cast<std::size_t>(n - 1)].get(); }
    TMAINTRACE* MainTrace() { return main_.get(); }
    std::array<Ttrace*, kTraceSlotCount> Slots();

    struct Row {
        QPushButton* load = nullptr;
        QPushButton* panel = nullptr;
        QPushButton* show = nullptr;
        QPushButton* options = nullptr;
        QPushButton* average = nullptr;
        QPushButton* info = nullptr;
        Tfaktor* weight = nullptr;
        // The label shows the slot's colour once its options were closed with OK.
        bool slotColourShown = false;
    };
    std::array<Row, kTraceSlotCount> Rows;
    QPushButton* Panel7 = nullptr;
    QPushButton* SpeedButton21 = nullptr; // show main
    QPushButton* SpeedButton23 = nullptr; // flip main
    QPushButton* SpeedButton24 = nullptr; // main colour
    QPushButton* SpeedButton25 = nullptr; // save main
    QListWidget* ListBox1 = nullptr;
    QComboBox* cbProjekt = nullptr;
    QPushButton* bbClear = nullptr;
    QPushButton* bbReset = nullptr;

    // The slot panels' popup: "Setup" of the pressed slot; the main window adds its list of
    // recent files, which loads into PendingSlot.
    TTBPopupMenu* pLoad = nullptr;
    TTBCustomItem* TMSetup = nullptr;
    void TMSetupClick();

    int PendingSlot = 0;
    // Called when the window is closed (hidden), so that an action showing it can uncheck.
    std::function<void()> OnHidden;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    platform::MessageResult TTMessage(platform::MessageId msg, platform::WParam w,
                                      platform::LParam l);
    std::string loadDialog();
    void buildRows();

    std::string settingsFile_;
    int sampleRate_;
    std::array<std::unique_ptr<Ttrace>, kTraceSlotCount> slots_;
    std::unique_ptr<TMAINTRACE> main_;
    std::function<void()> onChange_;
    std::unique_ptr<platform::WidgetMessageTarget> target_;
    bool syncing_ = false;
    bool flipMainAllowed_ = true;
    QColor panelText_;
};

// The program's trace manager (null while there is none).
TTraceMan* TraceMan();
void SetTraceMan(TTraceMan* window);

// What the measurement windows draw over their frequency graph: the shown slots and the merged
// main trace. `args` are the graph's painter arguments (colour and width are set here).
void DrawTraceSlot(Ttrace& slot, TCanvas& canvas, const CurveArgs& args,
                   const CoherenceThresholds& thresholds, int coherenceHeight,
                   CursorReadout& readout);
void MergeAndPaintTrace(TMAINTRACE& main, TCanvas& canvas, std::span<Ttrace* const> slotList,
                        const CurveArgs& args, const CoherenceThresholds& thresholds,
                        CursorReadout& readout);
// Both, for the program's trace manager (nothing when there is none).
void DrawTraceManagerCurves(TCanvas& canvas, const CurveArgs& args,
                            const CoherenceThresholds& thresholds, int coherenceHeight);

} // namespace quorvel
