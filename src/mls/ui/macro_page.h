#pragma once

// The macro settings page (page 28): the twelve measurement macros by name, and for the one shown
// its signal (with the signal's set-up dialog), FFT size or smoothed evaluation, smoothing, time
// window, edge window, repeat, calibration and microphone correction files and phase
// compensation. Leaving a changed macro asks whether to save it first.

#include "core/ui/settings_page.h"
#include "mls/macro.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;
class QToolButton;

namespace quorvel {

class TSetMakro final : public QWidget {
    Q_OBJECT
public:
    // `folder` holds the macro files; `sampleRate` is the program's rate.
    TSetMakro(const std::string& folder, double sampleRate, QWidget* parent = nullptr);
    ~TSetMakro() override;

    void Init();
    // Shows macro n; when the shown one was changed, asks first whether to save it.
    void SelectMacro(int n);
    void SaveMacro(int n);
    void SaveCurrent();
    void ShowSignalInfo();
    void ApplySignalMode();
    bool WindowFits() const;
    void EnableWindowControls(bool on);
    void RenameInList();
    int MacroFrameMacro() const { return shown_; }
    bool MacroFrameClean() const { return clean_; }
    std::int32_t FftCode() const;
    TZorMakro& Macro() { return macro_; }

    // Handlers.
    void RadioGroup1Click(int entry);
    void cbMacroFFTChange();
    void cbMacroSyncChange();
    void btDetailsClick();
    void SpeedButton2Click(int tag);
    void wCheckTimerTimer();

    // The file picker of the calibration (tag 1) and microphone (tag 2) buttons; tests replace it.
    std::function<std::optional<std::string>(int tag, const std::string& folder)> askFile;
    // The signal set-up of the macro's signal on a local object; tests replace it (true on OK).
    std::function<bool(std::int32_t type, const std::string& macroFile)> editSignal;

    QRadioButton* RadioGroup1[12] = {};
    QGroupBox* RadioGroupBox = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* edShortName = nullptr;
    QComboBox* cbSignalMode = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* pDetails = nullptr;
    QComboBox* cbMacroFFT = nullptr;
    QComboBox* cbmakrosmooth = nullptr;
    QSpinBox* SpinEdit6 = nullptr;
    QSpinBox* SpinEdit7 = nullptr;
    QToolButton* pPre = nullptr;
    QToolButton* pPost = nullptr;
    QComboBox* cbMacroSync = nullptr;
    QLabel* PRE = nullptr;
    QLabel* Label16 = nullptr;
    QCheckBox* CheckBox11 = nullptr;
    QCheckBox* CheckBox26 = nullptr;
    QCheckBox* CheckBox27 = nullptr;
    QComboBox* cbRoundWindow = nullptr;
    QGroupBox* GroupBox9 = nullptr;
    QGroupBox* GroupBox31 = nullptr;
    QLabel* Label28 = nullptr;
    QPushButton* SpeedButton2 = nullptr;
    QCheckBox* useCal = nullptr;
    QGroupBox* GroupBox32 = nullptr;
    QLabel* Label34 = nullptr;
    QPushButton* SpeedButton3 = nullptr;
    QCheckBox* CheckBox25 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QComboBox* cbPComp = nullptr;
    QLabel* pTop = nullptr;
    QLabel* Label2 = nullptr;
    QTimer* wCheckTimer = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void changed();
    std::int32_t signalLength(std::int32_t type) const;
    TZorMakro macro_;
    double sampleRate_;
    int shown_ = 0;
    bool clean_ = true;
    bool ready_ = false;
    bool filling_ = false;
    std::string cal_;
    std::string mic_;
    bool holding_ = false;
    std::int32_t heldPre_ = 0;
    std::int32_t heldPost_ = 0;
};

// The settings page number of the macro settings.
inline constexpr std::int32_t kMacroSettingsPage = 28;

// The page host of the macro settings.
SettingsPageFactory MacroSettingsPageFactory(std::string folder, double sampleRate);

} // namespace quorvel
