#pragma once

// The level calibration page (TSetLevel): finds the dB value of full scale ("RefDB") by a guided
// procedure of seven steps, with a 1 kHz reference tone from the generator measured by a sound
// level meter or with an acoustic calibrator on the microphone. The measurement of the last step
// runs on a thread of its own (level_calibration.h); the page follows it with a timer, so it
// stays responsive, and closing the page at any step ends it. The main window hosts the page
// through CreateLevelCalibrationPage and calls StoreCalibration when the user applies it.

#include "audio/level_calibration.h"
#include "core/ui/settings_page.h"
#include "platform/messages/window_messages.h"

#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace quorvel {

struct LevelPageContext {
    // Gets the generator's mute and unmute requests (WM_GENERATORCMD kGeneratorMute and
    // kGeneratorUnmute).
    platform::WindowHandle mainWindow = platform::kNoWindow;
    // Sets the generator to the 1 kHz reference sine (the main window's signal choice, so that
    // the window names what plays); nothing when empty.
    std::function<void()> referenceTone;
    // How long one measurement block may take to arrive.
    std::chrono::milliseconds blockTimeout = std::chrono::seconds(5);
};

class TSetLevel final : public QWidget {
    Q_OBJECT

public:
    explicit TSetLevel(LevelPageContext context, QWidget* parent = nullptr);
    ~TSetLevel() override;

    void ApplyTexts();
    void StoreCalibration();
    void FreeBuffers();
    void RunStep(std::int32_t step);
    void pStartCalClick();
    void bOkClick();
    void bCancelClick();
    void Edit1Change();

    double Reference() const { return reference_; }
    std::int32_t Step() const { return step_; }
    bool SetupSaved() const { return setupSaved_; }
    bool Measuring() const { return measurement_ != nullptr; }

    QLabel* pTop = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* LTMaxlevel = nullptr;
    QLabel* lMaxLevel = nullptr;
    QCheckBox* cbUseRef = nullptr;
    QCheckBox* cbUseKalibrator = nullptr;
    QPushButton* pStartCal = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* lStep = nullptr;
    QLineEdit* Edit1 = nullptr;
    // Says why the entry cannot be taken.
    QLabel* lEntryHint = nullptr;
    QPushButton* pCancel = nullptr;
    QPushButton* pOK = nullptr;

private:
    void mute(bool on);
    void setMemo(const QStringList& lines);
    void followMeasurement();
    void finishMeasurement();
    void showReference(int precision);
    void showEntryHint();

    LevelPageContext context_;
    std::int32_t step_ = 0;
    double reference_ = 0.0;
    double enteredLevel_ = 0.0;
    bool entryValid_ = false;
    bool setupSaved_ = true;
    std::unique_ptr<TLevelMeasurement> measurement_;
    QTimer* follow_ = nullptr;
};

std::unique_ptr<TSetLevel> CreateLevelCalibrationPage(LevelPageContext context,
                                                      QWidget* parent = nullptr);

// The level calibration page as the main window hosts its pages: its apply routine stores the
// calibration, its close ends a measurement under way and frees the buffers.
SettingsPageFactory LevelCalibrationPageFactory(LevelPageContext context);

} // namespace quorvel
