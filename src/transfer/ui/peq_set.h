#pragma once

// The parametric EQ and crossover editor: a small stay-on-top tool window that edits the
// program-wide EQ curve (PEQTrace) one band at a time on its "PEQ" page, and the high-pass and
// low-pass crossovers on its "X-Over" page. Frequencies are entered with four digit spin boxes
// whose lower three wrap into the next digit; gain and bandwidth move in steps within the
// limits of the normal or Rope mode. The windows that draw the curve are told of every change.
//
// One editor exists at a time (PEQSet()); closing hides it.

#include "platform/messages/window_messages.h"
#include "transfer/peq_editor.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace quorvel {

class TEQTrace;
class TFilterListe;
class TTBCustomItem;
class TTBPopupMenu;
class TTBToolbar;

// What the editor's menu runs in the windows that draw the curve: flip and show/hide of the
// curve, and the live analyser's flip (Shift+"Q"); set by those windows.
struct PeqViewActions {
    std::function<void()> flip;
    std::function<void()> showHide;
    std::function<void()> analyserFlip;
};
PeqViewActions& PeqActions();

// The windows the editor tells of a change (0 when not open).
platform::WindowHandle& TransferWindowHandle();
platform::WindowHandle& AnalyserWindowHandle();

class TPEQSet : public QWidget {
public:
    explicit TPEQSet(QWidget* owner);
    ~TPEQSet() override;

    void SelectBand(std::int32_t band);
    void LoadBand(std::int32_t band);
    void ApplyToTrace(bool rebuildList);
    void RebuildBandList();
    void Refresh(bool notify);
    void NotifyViews();
    void ShowFlipState(bool flipped);
    void SetBandwidthUnit(std::int32_t unit);
    void ShowBandwidth(double q);
    void ShowFrequency(double f, bool keepApplying);
    void ShowGain(bool apply, double gain);
    void SetRopeMode(bool rope, bool reset);
    void ShowFilterList();
    // The filter-list files: dialogs through the program's file dialogs.
    void tbSaveFilterListClick();
    void tbLoadFilterListClick();
    // Saving and loading without the dialogs (the dialog's filter index 1..3 for saving).
    bool SaveFilterListTo(const std::string& path, int filterIndex);
    int LoadFilterListFrom(const std::string& path);

    std::int32_t CurrentFrequency() const;
    std::int32_t HighPassFrequency() const;
    std::int32_t LowPassFrequency() const;
    std::int32_t CurrentBand() const { return currentBand_; }
    double GainValue() const { return gainValue_; }
    double BandwidthValue() const { return bandwidthValue_; }
    const PeqLimits& Limits() const { return limits_; }
    TFilterListe* FilterList() const;
    // Runs the Rope switch without its question (the answer given).
    void SwitchRope(bool yes);
    // The bandwidth unit's menu (0..2), the bandwidth menu (value ×100), the gain menu.
    void ChooseBandwidthPreset(std::int32_t tagTimes100);
    void ChooseFrequencyPreset(std::int32_t hz);
    void StepGain(bool up);
    void StepBandwidth(bool up);
    void AddSection();
    void DeleteSection();

    // Controls named as the form names them.
    TTBToolbar* menuBar = nullptr;
    QTabWidget* pc = nullptr;
    QWidget* tsPEQ = nullptr;
    QWidget* tsXOver = nullptr;
    QComboBox* cbEQ = nullptr;
    QGroupBox* gbFQ = nullptr;
    QGroupBox* gbGain = nullptr;
    QGroupBox* gbBW = nullptr;
    QSpinBox* seFQ1k = nullptr;
    QSpinBox* seFQ100 = nullptr;
    QSpinBox* seFQ10 = nullptr;
    QSpinBox* seFQ1 = nullptr;
    QSpinBox* seHP4 = nullptr;
    QSpinBox* seHP3 = nullptr;
    QSpinBox* seHP2 = nullptr;
    QSpinBox* sehp1 = nullptr;
    QSpinBox* seTP4 = nullptr;
    QSpinBox* seTP3 = nullptr;
    QSpinBox* seTP2 = nullptr;
    QSpinBox* seTP1 = nullptr;
    QLabel* Label1 = nullptr; // bandwidth
    QLabel* Label2 = nullptr; // gain
    QToolButton* gainDown = nullptr;
    QToolButton* gainUp = nullptr;
    QToolButton* bwDown = nullptr;
    QToolButton* bwUp = nullptr;
    QToolButton* sbZero = nullptr;
    QCheckBox* cbOn = nullptr;
    QGroupBox* rgShelv = nullptr;
    std::array<QRadioButton*, 2> rgShelvItems{};
    QToolButton* BitBtn1 = nullptr; // add
    QToolButton* BitBtn2 = nullptr; // delete
    QLabel* lInfo = nullptr;
    QGroupBox* gbHP = nullptr;
    QGroupBox* gbLP = nullptr;
    QComboBox* cbHP = nullptr;
    QComboBox* cbLP = nullptr;
    QLabel* statusPanel = nullptr;
    TTBCustomItem* tbRope = nullptr;
    TTBCustomItem* GteQ1 = nullptr;
    TTBCustomItem* Bandbreite2 = nullptr;
    TTBCustomItem* BandbreiteOktaven1 = nullptr;
    TTBCustomItem* Bandbreite1 = nullptr;
    TTBCustomItem* smQCalc = nullptr;
    TTBCustomItem* Dazu1 = nullptr;
    TTBCustomItem* FilterWeg1 = nullptr;
    TTBCustomItem* tbSaveFilterList = nullptr;
    TTBCustomItem* tbLoadFilterList = nullptr;
    TTBCustomItem* tbShowFilterList = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // The stored position is the frame's corner. Before the window is on the screen its frame
    // is not known; once the window manager has framed it, the frame goes where it was stored.
    void placeFrame();
    std::optional<QPoint> wantedFrame_;
    int placeTries_ = 0;
    struct DigitSet {
        QSpinBox* thousands;
        QSpinBox* hundreds;
        QSpinBox* tens;
        QSpinBox* units;
        std::array<std::int32_t, 3> last; // units, tens, hundreds
        bool crossover;
    };
    void buildMenus();
    void buildPeqPage();
    void buildXOverPage();
    QGroupBox* digitBox(const std::string& caption, DigitSet& set, bool crossover);
    void digitChanged(DigitSet& set, int which);
    void setDigits(DigitSet& set, const FrequencyDigits& d);
    void updateBandwidthLabel();
    void updateGainLabel();
    void applyLimitsToValues();
    void updateEnabling();
    void popupAt(TTBPopupMenu& menu, QWidget* w, const QPoint& p);
    TEQTrace* trace() const;

    bool updating_ = false;
    std::int32_t currentBand_ = 0;
    double gainValue_ = 0.0;
    double bandwidthValue_ = 1.0;
    std::int32_t unit_ = kUnitQ;
    PeqLimits limits_ = EditorLimits(false);
    DigitSet band_{};
    DigitSet hp_{};
    DigitSet lp_{};
    std::string lastListFile_;
    QPointer<TFilterListe> filterList_;
    TTBPopupMenu* pomGain = nullptr;
    TTBPopupMenu* pomBW = nullptr;
    TTBPopupMenu* popFQ = nullptr;
    std::array<TTBCustomItem*, 4> ropeHiddenGains_{};
    std::array<TTBCustomItem*, 4> qCalcItems_{};
};

// The editor, or null while none exists.
TPEQSet* PEQSet();
// Closes the editor and lets it go (with the window it belongs to); PEQSet() is null after.
void ReleasePEQSet();
// Creates the editor with `owner` when there is none, shows it and brings it to the front.
TPEQSet& ShowPEQSet(QWidget* owner);

// The last selected band while the program runs.
std::int32_t& PEQLastBand();

} // namespace quorvel
