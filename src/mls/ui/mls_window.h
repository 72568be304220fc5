#pragma once

// The window of the impulse-response mode: choose a test signal (white or pink MLS, MIR, sweep),
// start and stop the measurement, and see the averaged impulse response in the main view (the
// time window between the borders), the overview strip of the whole record, the time axis and
// the two level scales. The measurement itself runs in TMlsMeasurement; the window is driven by
// its WM_VIEWCMD notifications.

#include "core/colour_scheme.h"
#include "core/mess_info.h"
#include "core/mode_window.h"
#include "mls/fft_hand_over.h"
#include "mls/generator_control.h"
#include "mls/ir_display.h"
#include "mls/macro.h"
#include "mls/measurement_run.h"
#include "mls/oscilloscope.h"
#include "mls/quick_traces.h"
#include "mls/ui/mls_oszi_view.h"
#include "platform/qt/widget_message_target.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QAction;
class QBoxLayout;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QStatusBar;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

class TLevelInfo;
class TMakroinfo;
class TPro;
class TQuickTraceBar;

// A box that paints through its owner.
class TMlsPaintBox : public QWidget {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter&, const QRect&)>;
    TMlsPaintBox(const char* name, Painter painter, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Painter painter_;
};

class TMLS : public QWidget, private TMlsRunHost, private TOsziHost {
    Q_OBJECT

public:
    // `settingsFile` holds the signal sections; `sampleRate` is the program's rate.
    TMLS(TMlsGeneratorControl& generator, std::string settingsFile, std::int32_t sampleRate,
         QWidget* parent = nullptr);
    ~TMLS() override;

    void SetupModule();
    void EnterModule();
    // Stops everything and drops the open flag (notification 6).
    void LeaveModule();
    bool ModuleOpen() const { return open_; }

    // The signal choice, as the type combo and the F3 key make it.
    void SelectMeasurementType(std::int32_t type);
    // The start actions: each toggles the measurement of its type.
    void StartSignal(std::int32_t type, bool fromMacro = false);
    // Runs macro n: repeat from the macro, the signal's settings from the macro file (the
    // user's own are saved first and come back when the run ends). False for an unknown macro
    // or signal.
    bool RunMacro(std::int32_t n, TZorMakro& macro);
    std::int32_t ActiveMacro() const { return activeMacro_; }
    void StopMeasurement();
    bool MeasurementActive() const { return measurementActive_; }
    bool IsRepeatOn() const { return repeat_.load(); }
    // Ends the measuring phase (after every finished measurement and when the window is left):
    // the borders and the edge-window display are kept in the program's settings.
    void EndMeasuring();
    // Set by the level check, cleared when the generator restarts.
    bool LevelProblem() const { return run_->LevelProblem(); }
    // Runs started so far; a level problem starts the run again.
    std::int32_t RunsStarted() const { return run_->RunsStarted(); }

    // What the hand-over to the evaluation windows needs.
    const TIRDisplay& MainDisplay() const { return IRDisplay_; }
    std::int32_t SampleRate() const { return sampleRate_; }
    std::int32_t LeftBorder() const { return LeftBorder_; }
    std::int32_t RightBorder() const { return RightBorder_; }
    // The main view's pixel column of the main response's peak (-1 without data).
    double PeakColumn() const;

    // The room-acoustics and STI windows for the response in the main display, shown modally.
    // Nothing happens while the display is empty.
    void aRoomExecute();
    void aSTIExecute();

    // ---- hand-over to the transfer-function view
    // The FFT size actions fft2k .. fft64k (tags 1..6).
    void FftSizeClick(std::int32_t tag);
    // Hands the window over unsmoothed; when the FFT size is below the window, asks first
    // whether to shorten the window to it (No hands nothing over).
    void FFTExecute();
    // The same smoothed, with an FFT size of 32768.
    void SmoothFFTExecute();
    // Window from 0.4 ms before the impulse over 32768 samples, then SmoothFFTExecute.
    void SmoothF1Execute();
    // Window from 20 samples before the impulse over 32768 samples, unlocked (no hand-over).
    void SMOOTH2Click();
    // Builds the block the transfer-function view takes (notification 10). False, with the
    // previous block kept, when a hand-over is running, the buffer stays busy for 500 ms or the
    // borders do not fit the response.
    bool HandResultToFFT();
    // The last block handed over and how many were.
    const TFftHandOver& LastHandOver() const { return handOver_; }
    std::int32_t HandOverCount() const { return handOverCount_; }

    // Queries of the transfer-function view.
    TEvaluationParams GetEvaluationParams() const;
    TMessInfo GetMeasurementInfo() const { return CurrentMessInfo_; }
    double LatchedCursorTime() const { return LatchedCursorSeconds(latchedCursor_, sampleRate_); }
    std::string GetDisplayInfo() const;
    // The program's FFT size.
    std::int32_t FftSize() const;
    bool SmoothFft() const { return smoothFft_; }
    bool IsLocked() const { return !windowEditable_; }
    std::int32_t LastMacro() const { return lastMacro_; }
    // The last user macro (3..12) as stored, -1 for none.
    std::int32_t LastUserMacro() const;
    std::vector<double>& IRBufferPointer() const;
    // The borders as the user sets them (the window clamps them to the response).
    void SetBorders(std::int32_t left, std::int32_t right);
    // A time-window preset in samples: the window is unlocked, a mode-1 preset lies around the
    // impulse; false when the preset does not fit the response.
    bool ApplyTimeWindow(const TUserWindow& preset, std::int32_t fftSize);
    bool RoundEdge() const { return roundEdge_; }

    // ---- user macros
    // Stops a running measurement; else runs the last user macro again, or, without one, lets
    // the user choose a macro in the macro pop-up.
    void aUserMakroExecute();
    // Runs macro n (1..12); a running measurement is stopped instead.
    void SelectUserMacro(std::int32_t n);
    // The information window on macro n.
    void ShowMacroInfo(std::int32_t n);
    TMakroinfo* MacroInfo() const;
    // The macro object the window runs macros with (macro files in the data folder).
    TZorMakro& Macro();
    QAction* aUserMakro = nullptr;
    QToolButton* tbSMM = nullptr;

    // ---- quick impulse traces
    TQuickImpulseTraces& QuickTraces() { return quickTraces_; }
    // Empties slot n and deletes its "TimeMem" file (asked by the main window).
    void ClearQuickTrace(std::int32_t n);
    // The project whose locations keep impulse files (null for none).
    void SetProject(TPro* project);
    TQuickTraceBar* tbQT = nullptr;

    // The run settings used from now on (tests shorten the setup time).
    void SetRunSettings(const TMlsRunSettings& settings) { runSettings_ = settings; }
    platform::WindowHandle Handle() const { return messages_ ? messages_->handle() : 0; }

    QComboBox* cbMessModus = nullptr;
    QComboBox* cbShowMain = nullptr;
    QToolButton* TBStart = nullptr;
    QToolButton* tbRepeat = nullptr;
    QAction* aRepeatIT = nullptr;
    QAction* aRoom = nullptr;
    QAction* aSTI = nullptr;
    QAction* fftSizeActions[6] = {};
    QAction* aFFT = nullptr;
    QAction* aSmoothFFT = nullptr;
    // The edge window drawn over the response.
    QAction* aShowRE = nullptr;
    // One period per measurement, whatever the signal's averages.
    QAction* RESETAVERAGES1 = nullptr;
    // Key V: the tall view (the overview strip gives its height to the main view).
    QAction* aHighVertical = nullptr;
    QLabel* Panel6 = nullptr;
    TMlsPaintBox* pBTop32 = nullptr;
    TMlsPaintBox* pbMiddle = nullptr;
    TMlsPaintBox* pbUnten = nullptr;
    TMlsPaintBox* pBLeft = nullptr;
    TMlsPaintBox* pbRight = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusPanels[8] = {};
    QTimer* progTimer = nullptr;
    QTimer* StartTimer = nullptr;
    // The blinking level problem window, owned by the main window while this window exists.
    QPointer<TLevelInfo> LevelInfo;

    // ---- the oscilloscope (measurement type 3; mls_window_oszi.cpp)
    // The `Oszi` action (Ctrl+O): starts the oscilloscope, or stops it while it runs.
    void OsziExecute();
    // Ends the capture thread: it is told to end, then waited for while its repaint calls are
    // served; no lock is held meanwhile.
    void StopOszi();
    bool OsziRunning() const { return oszi_ && oszi_->Running(); }
    const TOszilloscope& Oscilloscope() const { return *oszi_; }
    QAction* Oszi = nullptr;
    TFoszi* Foszi = nullptr;

    // A key the main window routes to the window (platform virtual key and shift bits); the key
    // to keep: 0 when the window used it. V toggles the tall view.
    std::uint16_t HandleKeyDown(std::uint16_t key, int shift);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildOszi(QBoxLayout* views);
    // Shows what the measurement type uses: the scope and its frame, or the impulse views.
    void applyTypeLayout();
    void clearOsziBuffers();
    void paintScope(QPainter& p, const QRect& r);
    void RepaintScope() override; // the capture thread's repaint, on the UI thread
    std::vector<double> OsziBuffer = std::vector<double>(kOsziBufferLength);
    std::unique_ptr<TOszilloscope> oszi_;
    TOsziScope scope_;
    bool OsziStopping = false;

    platform::MessageResult handleViewCommand(platform::MessageId msg, platform::WParam code,
                                              platform::LParam arg);
    void buildWindow();
    void restoreBorders();
    void clampBordersToResponse();
    void applyHighVertical();
    // Colour n of the program's colour scheme.
    QColor schemeColour(int n) const;
    // The time window a macro brings, applied when its result is handed over.
    void deliverMacroResult();
    void forceOneAverage();
    void startMeasurement();
    void measurementFinished();
    void endMeasurementThread();
    void resetModeActions(bool askThreadEnd);
    void stopGeneratorForMeasurement();
    void updateIRDisplays();
    void requestPaint();
    void enableControls(bool enable);
    void enableEvaluation();
    // The window state before a macro run ("No Makro"), saved when a run starts and put back
    // when it ends.
    bool saveNoMacroState();
    void restoreNoMacroState();
    void endMacroRun();
    void syncFftActions();
    // Offers to shorten the window to the FFT size; false when the user declines.
    bool fitWindowToFft();
    void progressTick();
    void setStatus(std::int32_t panel, const std::string& text);
    void hideLevelInfo();
    std::int32_t displayMode() const;

    void buildUserMacroAction(QHBoxLayout* bar);
    void updateUserMacroAction();
    void buildQuickTraceBar(QVBoxLayout* layout);
    void setupQuickTraces();
    void leaveQuickTraces();

    void paintMain(QPainter& p, const QRect& r);
    void paintOverview(QPainter& p, const QRect& r);
    void paintTimeAxis(QPainter& p, const QRect& r);
    void paintScale(QPainter& p, const QRect& r, bool right);

    // ---- the run's host (worker thread unless said)
    void ShowStatus(std::int32_t panel, const std::string& text) override;
    bool RepeatOn() const override { return repeat_.load(); }
    bool WindowExists() const override { return open_.load(); }
    void ShowLevelProblem(const std::string& text) override;
    void ApplyCorrection(std::span<double>) override {}
    void TriggerStimulus() override { generator_.TriggerStimulus(); }
    void RestartProgress() override;

    // The three reports above, handed from the worker to the UI thread through reports_ under
    // reportLock_; the UI thread takes them in takeReports, which is queued by its name, so that
    // nothing the worker built travels through Qt's event queue. On the UI thread a report is
    // shown at once.
    struct WorkerReport {
        enum class Kind { Status, LevelProblem, RestartProgress } kind;
        std::int32_t panel = 0;
        std::string text;
    };
    void queueReport(WorkerReport report);
    Q_INVOKABLE void takeReports();
    void showLevelProblem(const std::string& s);
    std::mutex reportLock_;
    std::vector<WorkerReport> reports_;

    TMlsGeneratorControl& generator_;
    std::string settingsFile_;
    std::int32_t sampleRate_;
    std::unique_ptr<platform::WidgetMessageTarget> messages_;
    std::unique_ptr<TMlsMeasurement> run_;
    TMlsRunSettings runSettings_;
    // Both are the program's: they outlive the window.
    TIRDisplay& IRDisplay_ = IRDisplay();
    TMessInfo& CurrentMessInfo_ = CurrentMessInfo();
    TGUIScheme scheme_{};
    std::int32_t macroFftId_ = 0;
    TUserWindow macroWindow_{};
    std::atomic<bool> open_{false};
    std::atomic<bool> repeat_{false};
    bool Leaving = false;
    bool measurementActive_ = false;
    std::int32_t MeasurementType = kMeasureWhiteMls;
    std::int32_t ShownType = -1;
    std::int32_t LeftBorder_ = 0;
    std::int32_t RightBorder_ = 0;
    double Progress = 0.0;
    std::string levelText_;
    std::int32_t activeMacro_ = 0;
    std::int32_t lastMacro_ = 0;
    bool smoothFft_ = false;
    bool handingOver_ = false;
    bool roundEdge_ = true;
    bool windowEditable_ = true;
    std::int32_t averageCount_ = 0;
    std::int32_t averages_ = 1;
    std::int32_t latchedCursor_ = -1;
    TFftHandOver handOver_;
    std::int32_t handOverCount_ = 0;
    TQuickImpulseTraces quickTraces_;
    std::unique_ptr<TZorMakro> macro_;
    QPointer<TMakroinfo> macroInfo_;
};

// Mode 1 of the main window: the MLS window in the main window's left area.
class TMlsMode final : public ModeWindow {
public:
    // The parent area and the generator control the window uses; the program's project (may
    // be null), whose locations may keep the quick traces.
    TMlsMode(QWidget* area, std::unique_ptr<TMlsGeneratorControl> generator,
             std::string settingsFile, std::int32_t sampleRate, TPro* project = nullptr);
    ~TMlsMode() override;
    void Open() override;
    void RequestStop() override;
    bool Busy() const override;
    void Close() override;
    void Hide() override;
    bool KeyDown(std::uint16_t key, int shift) override;
    TMLS* Window() const { return window_; }

private:
    QWidget* area_;
    std::unique_ptr<TMlsGeneratorControl> generator_;
    std::string settingsFile_;
    std::int32_t sampleRate_;
    TPro* project_;
    QPointer<TMLS> window_;
};

} // namespace quorvel
