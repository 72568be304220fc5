#pragma once

// The main window. Its creation is the program's real start-up and its destruction the shut-down.
// It runs the start-up steps (colour scheme, version record, language file, settings), creates
// the output ring, starts the configured audio driver on the program's sound devices, and shows
// the generator panel, the two level meters with their number, and the left area in which the
// measurement modes open. Its destruction closes the open mode, stops the driver, mutes the
// generator and saves the settings, each step on its own so that a failing one skips no other.

#include "app/level_meter.h"
#include "app/main_startup.h"
#include "app/mode_switching.h"
#include "app/ui/level_tick_rider.h"
#include "audio/main_window_codes.h"
#include "core/level_panels.h"
#include "core/ui/settings_page.h"
#include "platform/messages/window_messages.h"

#include <QMainWindow>
#include <QMargins>
#include <QPointer>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QComboBox;
class QDialog;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QSocketNotifier;
class QSpinBox;
class QTimer;
class QWheelEvent;
class QToolButton;

namespace quorvel {

namespace platform {
class AudioDevices;
class WidgetMessageTarget;
} // namespace platform
class TAudioCommands;
class TAudioDriverControl;
class TASIOAssign;
class TTBPopupMenu;
class TTBCustomItem;
class TTBMRUList;
class TTBMRUListMenu;
class TMRUListSource;
class TClockBar;
class TsetupEx;
class TTBCustomImageList;
class TMemTrace;
class TLevelBar;
class TsmallInfoWindow;
class TFortschritt;
class THookHelpSystem;
struct MainBarActions;
class TMainBars;
class TQuickTraceSets;
class TStartupTraces;
class TTraceMan;
class Toutput;
class TPro;

// The sound devices the main window uses; empty: the program's own (the virtual sound card
// first, then the real hardware).
struct MainWindowAudio {
    platform::AudioDevices* devices = nullptr;
    int periodFrames = 0; // 0: the wave layer's default
    // How long the watchdog's restart of a silent driver may take.
    int restartTimeoutMs = 8000;
};

// The hint of a mode action whose window this program does not have (English where the language
// has no text).
inline constexpr const char* kModeMissingHint = "This window is not part of this version yet.";

// The caption of the start-up's status window.
inline constexpr std::string_view kStartStatusCaption = "Start Quorvel";

class TZORMAT : public QMainWindow {
    Q_OBJECT

public:
    // Runs the start-up; the options' hooks that are empty get the window's own.
    explicit TZORMAT(MainStartupOptions options = {}, QWidget* parent = nullptr,
                     MainWindowAudio audio = {});
    // The shut-down.
    ~TZORMAT() override;

    MainStartup& Startup() { return *startup_; }
    bool StartupAborted() const { return startup_->StartupAborted(); }
    // A settings file could not be read: the program ends after the start-up.
    bool TerminateRequested() const { return terminateRequested_; }
    // The system ends the session: the window closes as after Exit, without Exit's question.
    void EndSession();
    // The display went away under the window (see DisplayLost): what Exit keeps is kept as at
    // the end of a session, without a window, a box or a wait for the display. Only a window
    // that was shown has a session to keep; the program ends after it.
    void EndWithoutDisplay();
    // The display went away before the window showed (a dialog of the start-up was up): the
    // settings the start-up loaded are kept, with the language it took; nothing else of the
    // window's was the user's yet. Nothing before the settings were loaded.
    void KeepStartSettingsWithoutDisplay();
    bool EverShown() const { return everShown_; }

    // Shows the window where the settings keep it, inside the screen's available area.
    void ShowAsPlaced();
    void BringToFront();
    TWindowPlacement CurrentPlacement() const;

    // ---- modes -------------------------------------------------------------------------------
    TModeSwitcher& Modes() { return *modes_; }
    std::int32_t CurrentWindow() const { return modes_->CurrentWindow(); }
    QWidget* LeftArea() const { return pLeftArea; }
    QWidget* SnapOn() const { return pSnapOn; }
    QAction* ModeAction(std::int32_t mode) const;
    void CloseCurrentMode() { modes_->CloseCurrentMode(); }

    // ---- settings pages ----------------------------------------------------------------------
    // A page's unit plugs it in: its "SETUP" entry appears and opens it in the left area.
    void RegisterSettingsPage(std::int32_t page, SettingsPageFactory factory);
    // The page action: closes the open window and shows the page in the settings layout.
    bool OpenSettingsPage(std::int32_t page);
    QAction* PageAction(std::int32_t page) const;
    QAction* SaveSetupAction() const { return aSaveSetup; }
    // The save button: the page's edits are taken over and the page closes.
    void aSaveSetupExecute();
    // Generator and meters hidden, the mode toolbar and "SETUP" hidden, the save button shown.
    void EnterSettingsLayout();
    void LeaveSettingsLayout();

    // ---- help and positions ------------------------------------------------------------------
    // F1 and HELP: the help page of the open window or page (nothing shown without help files).
    void HilfeExecute();
    int CurrentHelpContext() const;
    THookHelpSystem* Help() const { return help_.get(); }
    QAction* HelpAction() const { return Hilfe; }
    // Ctrl+Alt+M: after a Yes the stored positions and toolbar layouts are deleted, and nothing
    // writes them again before the program ends.
    void aResetPosExecute();

    // ---- bars --------------------------------------------------------------------------------
    // The master dock, the menu bar and the mode toolbar (made with the toolbar library).
    TMainBars& Bars() { return *bars_; }
    // "EXIT": closes the open mode, or the program when none is open (or when the start mode
    // allows no other).
    void smExitClick();
    void DockToolbars();
    // The captions of the bars' entries and the generator box from the language texts (an
    // English caption where the language has no text).
    void SetCaptions();
    // Recolours the window and its meters from the colour scheme (or the system's colours),
    // lays the meters out by "FlipMeters" and rebuilds the generator signal.
    void ApplyColors();
    // The program's name, what it is and its version on the logo.
    void ShowLogoVersion();

    // The clock toolbar in the master dock, and its dialog.
    TClockBar& Clock() { return *clock_; }
    void aSetClockExecute();

    // The quick traces of the live modes, written to the quick-trace folder at exit.
    TQuickTraceSets& QuickTraces() { return *quickTraces_; }
    // Quick traces: the set of the open window, their colours and menu icons, and the actions
    // the windows' quick-trace menus (and the main window's) run with the trace number as tag.
    void CreateQuickTraces();
    void SelectQuickTraceSet(int type);
    void SetQuickTraceColors();
    void EnsureQuickTraceImages();
    void UpdateQuickTraceIcon(int n);
    TTBCustomImageList& QuickTraceImages() { return *ilQuickTrace; }
    // Quick trace n of the selected set from its main trace, or from `source` (a window's own
    // sum); with `applyEq` the EQ curve is applied to the copy.
    bool AssignQuickTrace(int n, bool applyEq, const TMemTrace* source = nullptr);
    bool SaveSumTraceBeforeClear();
    void ResizeMeasurementWindows();
    void aClearSingleExecute(int n);
    void aClearAllExecute();
    void QTClearAllExecute();
    void aRenameExecute(int n);
    void aAutoSaveExecute();
    // Reads a CSV file the user chooses into the trace; true when a file was read.
    bool ImportTraceCsv(TMemTrace* trace);
    // The idle handler: saves the project when it is marked changed.
    void SaveProjectOnIdle();
    // The dialogs of the quick-trace actions (tests answer them): the new name (empty: cancelled)
    // and the CSV file to import (empty: cancelled).
    std::function<std::string(const std::string& current)> renameDialog;
    std::function<std::string()> chooseCsvFile;
    // The main window's quick-trace menu.
    TTBCustomItem* smQuickTraces = nullptr;
    // The last value the shut-down's progress window showed (0 before the shut-down).
    int ShutdownProgress() const { return shutdownProgress_; }

    // ---- generator ---------------------------------------------------------------------------
    void SetOutputMode(std::int32_t kind, std::int32_t order);
    void BuildGeneratorSignal(std::int32_t order);
    void ToggleGenerator(bool on);
    // The start button down exactly while the output is not muted.
    void ShowGeneratorState();
    // The generator start button usable again (the MLS window turns it off for a run).
    void EnableSoundStart();
    void FillOutputModeList();
    void pSoundstartClick();
    void SetFrequency(int hz);
    void SetVolume(int dB);
    void StepFrequency(bool up);
    std::vector<std::int32_t> OfferedKinds() const;

    // ---- audio and meters --------------------------------------------------------------------
    void StartAudioDriver();
    void StopAudioDriver();
    TAudioDriverControl* Audio() const { return audio_.get(); }
    // The ASIO channel assignments, kept in "ASIOAssign.aad" in the data folder.
    TASIOAssign* AsioAssignments() const { return asioAssign_.get(); }
    // The program-wide project.
    TPro& Pro() { return *Pro_; }
    // The trace manager window and the project overview (main_window_traces.cpp).
    TTraceMan* TraceManager() const { return traceMan_.get(); }
    void aQTMatrixExecute();
    void installSpeakerListHooks();
    // One tick of the 100 ms level timer.
    void LevelUpdateTimer();
    void ResetLevelMeters();
    void ApplyMeterSettings();
    const TLevelMeter& Meter() const { return meter_; }
    // What the last tick that read a block showed.
    const LevelReading& LastReading() const { return lastReading_; }
    TAudioWatchdog& Watchdog() { return watchdog_; }
    QString LevelText() const;
    // A change marked the project and its save is waiting for the next idle moment.
    bool ProjectSavePending() const;
    platform::WindowHandle Handle() const;
    // Restarts a driver that stopped reporting (WM_AUDIOCMD kAudioCmdSilent); when it does not
    // come back, the virtual sound card is offered in its place (TAudioStartPolicy).
    void RestartSilentDriver();
    int DriverRestarts() const { return driverRestarts_; }
    // Level ticks run, and those of them that ran with a driver's heartbeat.
    std::int64_t LevelTicks() const { return levelTicks_; }
    std::int64_t LevelTicksWithHeartbeat() const { return levelTicksWithHeartbeat_; }
    // WM_AUDIOCMD, the ASIO assignment quick selection and the driver description.
    TAudioCommands& AudioCommands() const { return *audioCommands_; }

    // The keyboard hook's rule: Up, Down and G act only while hot keys are enabled and the focus
    // is not in a control that takes typed input. True when the key was used (swallowed).
    bool HandleHotKey(int key);
    // The window previews every key: its short-cuts (F8/F9 in the live analyser, Ctrl+Alt+F, M,
    // S and V, Space between the MLS and the transfer-function window), then the open window's
    // key entry. True when the key was used and goes no further.
    bool FormKeyDown(std::uint16_t key, int shift);
    // The channel panels of the meters: which channels the live analyser's level display shows
    // (one always stays selected).
    void pLLClick();
    void pLRClick();
    // The level panels as the live analyser sets them (selectable, bevels of the shown channels).
    void ShowLevelPanels(const LevelPanels& panels);
    // The system information box (Ctrl+Alt+V).
    void SystemInfoText();
    // Ctrl+Alt+S: the sampling or the system page, chosen in the three-way chooser (which a test
    // may answer: the chooser's result).
    void aSetEXExecute();
    std::function<int(TsetupEx&)> runSetupEx;
    // Its text.
    std::string SystemInfoLines() const;

    // ---- hook-up pictures, meter set-up, recent files, command line (main_window_commands.cpp)
    // "HELP" → "Input": the hardware hook-up window; its "Show on start" goes to the settings.
    void SpeedButton9Click();
    void aErrorListExecute();
    // The level meters' settings (also a click on the level number).
    void aSETVUExecute();
    // Runs a modal dialog of these commands (THWInfo, TVUSetup); tests answer it instead.
    std::function<int(QDialog&)> runDialog;
    // The file named on the command line is opened in its window a moment later (the start-up
    // does this for the file of its options).
    void StartWithCommandLine(const std::string& file);
    void FileLoadTimer();
    // A click on an entry of a recent-file list: the file opens in the window it belongs to.
    void FFTFilesClick(const std::string& file);
    void OverlayFilesClick(const std::string& file);
    void TimeFilesClick(const std::string& file);
    void TimeFilesIR2Click(const std::string& file);
    void MICCalClick(const std::string& file);
    void CALFFTClick(const std::string& file);
    void MRUIMPClick(const std::string& file);
    // The recent-file menu of one list (null for a list without a menu).
    TTBMRUListMenu* RecentFilesMenu(TTBMRUList& list) const;
    // True while the live analyser runs in its transfer mode.
    bool IsRtaTransferMode() const;
    // "Find optimum delay": the live analyser's delay suggestion.
    void aSuggestDelayExecute();
    // Quick trace n of the live analyser from a file of the current project, or of another
    // project the user opens; the file becomes the loudspeaker's file n.
    void aLoadFromProjektExecute(int n);
    void aLTFAPExecute(int n);
    bool LoadTraceIntoProject(int n, const std::string& file);
    // The cursor information menu: where the readout of the band cursor sits ("CUINFMODE": 1 at
    // the border, 2 in the centre) and what it shows ("ACI": bit 1 Q, 2 bandwidth, 4 octaves).
    void popCuInfoPopup();
    void cuInfQClick();
    void CuInfBWClick();
    void CuInfBWOClick();
    void CuInfCenterClick();
    void CuInfBorderClick();
    void NotifyCursorInfoChanged();
    TTBCustomItem* popCuInfo = nullptr;
    TTBCustomItem* cuInfQ = nullptr;
    TTBCustomItem* CuInfBW = nullptr;
    TTBCustomItem* CuInfBWO = nullptr;
    TTBCustomItem* CuInfCenter = nullptr;
    TTBCustomItem* CuInfBorder = nullptr;

    // The generator panel's popup: "All" switches between the short and the long signal list.
    void pSigGenPopup();
    void pmiShowAllSignalsClick();
    // A key in the signal combo: true (discarded) for every key but Tab.
    bool cbOutModeKeyPress(const QKeyEvent& key);
    // A click into a spin edit hands the keyboard focus to the signal combo.
    void seVolClick();

    // Controls, for the tests and the other windows.
    QComboBox* cbOutMode = nullptr;
    QSpinBox* seFrequenz = nullptr;
    QToolButton* sbFrequenzUp = nullptr;
    QToolButton* sbFrequenzDown = nullptr;
    QToolButton* puFrequenzButton = nullptr;
    TTBPopupMenu* puFrequenz = nullptr;
    QSpinBox* seVol = nullptr;
    QToolButton* pNoiseButton = nullptr;
    TTBPopupMenu* pNoise = nullptr;
    QToolButton* sbSoundStart = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    // The generator box's popup (right button).
    TTBPopupMenu* pSigGen = nullptr;
    TTBCustomItem* pmiShowAllSignals = nullptr;
    TLevelBar* pLL = nullptr;
    TLevelBar* pLR = nullptr;
    QLabel* pRMS = nullptr;
    QLabel* RMSlabel = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // Keeps the window within the screen's available area when its content asks for more.
    bool event(QEvent* event) override;

private:
    void registerAudioPages();
    void registerSettingsPages();
    void InitHelp();
    void FreeHelp();
    bool routeKeyPress(QObject* watched, QKeyEvent* event);
    // This window's own short-cut action on the key, when one is enabled.
    QAction* ownShortcut(const QKeyEvent& event) const;
    // A key of the focus widget that is one of this window's short-cuts and has a command in the
    // open measurement window's key table: the window's.
    bool openWindowTakes(QObject* watched, const QKeyEvent& event) const;
    void triggerNamedAction(const char* name);
    void toggleMeterChannel(int bit);
    void installTraceUi();
    void createTraceWindows();
    void setTraceCaptions();
    // Gives the shown window the frame rectangle, once the window manager has framed it.
    void placeFrame(const QRect& frame);
    // The window's least size is its content's, but never more than the available area of
    // `screen` leaves (a tall side frame is squeezed instead of pushing the window off the
    // screen); a window that reaches beyond the area is brought back into it.
    void keepWithinScreen(const QScreen* screen);
    QMargins shownFrameMargins() const;
    void onFrontRequest();
    void status(std::string_view text);
    void buildWindow();
    // The parts of the window's body: the generator panel (in `parent`), the actions the bars
    // show, and the mode switcher with its hooks into the window.
    void buildGeneratorPanel(QWidget* parent);
    MainBarActions buildActions();
    void buildModeSwitcher();
    void runMeasurementStartup();
    void offerAudioReset();
    std::string asioAssignFile() const;
    void followAssignButtons();
    void shutDown();
    void connectSettings(SettingsContext& context);
    void handSettingsOn();
    void enableModeActions(bool busy, const ModeActionsEnabled& enabled);
    // Only the open mode's action is checked.
    void syncModeChecks();
    void setModeHints();
    void openingPage(std::int32_t page);
    void pageClosed(std::int32_t page);
    void restoreSignalAfterCalibration();
    platform::MessageResult handleMessage(platform::MessageId msg, platform::WParam wParam,
                                          platform::LParam lParam);
    void updateLevelDisplay(const LevelReading& reading);
    void levelTickWithHeartbeat();
    void cbOutModeChange();
    void seFrequenzChange();
    void seVolChange();
    void puFrequenzPopup();
    void buildSignalPopup();
    void setSignalPopupCaptions();

    std::unique_ptr<TPro> Pro_;
    std::unique_ptr<MainStartup> startup_;
    std::function<void(std::string_view)> statusHook_;
    // The status window of the start-up.
    std::unique_ptr<TsmallInfoWindow> startStatus_;
    std::function<void(int)> sleepHook_;
    // The start-up arms the start timer; it runs once the start-up has ended.
    bool startTimerArmed_ = false;
    bool f10Window_ = false;
    bool f10Pressed_ = false;
    QSocketNotifier* frontRequests_ = nullptr;
    bool terminateRequested_ = false;
    bool endingSession_ = false;
    // The frame the window manager drew around the window when it was last placed.
    QMargins frameMargins_;
    static constexpr int kFrameWaitMs = 1000;
    bool keepingWithinScreen_ = false;
    // Whether the window was ever on the screen: only then is its placement the user's.
    bool everShown_ = false;
    // The start-up loaded the settings and took a language; its measurement part runs.
    bool settingsLoaded_ = false;
    bool shutDown_ = false;
    bool ownsAudioControl_ = false;

    QWidget* pLeftArea = nullptr;
    QLabel* Logo = nullptr;
    QWidget* pSnapOn = nullptr;
    QWidget* pTonGenerator = nullptr;
    QWidget* pRightMiddle = nullptr;
    QWidget* pRightFull = nullptr;
    QGroupBox* gbSignal = nullptr;
    QLabel* lVol = nullptr;
    QAction* aMLS = nullptr;
    QAction* aFFT = nullptr;
    QAction* aMAT = nullptr;
    QAction* aFeedback = nullptr;
    QAction* mixerIn = nullptr;
    QAction* MixerOut = nullptr;
    QAction* smExit = nullptr;
    QAction* About = nullptr;
    QAction* aSaveSetup = nullptr;
    QAction* Hilfe = nullptr;
    QAction* aResetPos = nullptr;
    std::unique_ptr<THookHelpSystem> help_;
    QAction* aSetClock = nullptr;
    TClockBar* clock_ = nullptr;
    std::map<std::int32_t, QAction*> pageActions_;
    std::unique_ptr<TMainBars> bars_;
    std::unique_ptr<TQuickTraceSets> quickTraces_;
    std::unique_ptr<TTBCustomImageList> ilQuickTrace;
    void buildQuickTraceMenu();
    void refreshQuickTraceMenu();
    std::array<TTBCustomItem*, 8> quickTraceItems_{};
    // The EQ, weighting and target curves, the markers and the X-curve settings window.
    std::unique_ptr<TStartupTraces> traces_;
    std::unique_ptr<TTraceMan> traceMan_;
    QAction* aTraceManager = nullptr;
    QAction* aQTMatrix = nullptr;
    QAction* aAutoSave = nullptr;
    void buildCommands();
    int runModal(QDialog& dialog);
    TTBCustomItem* smTraces = nullptr;
    QAction* smInput = nullptr;
    QAction* aErrorList = nullptr;
    QAction* aSETVU = nullptr;
    QAction* aSuggestDelay = nullptr;
    QTimer* FileLoad = nullptr;
    std::string commandLineFile_;
    bool offerHardwareInfo_ = true;
    // Shared pointers: their deleters are made where the types are complete. The menu goes
    // before its source.
    struct RecentMenu {
        TTBMRUList* list = nullptr;
        std::shared_ptr<TMRUListSource> source;
        std::shared_ptr<TTBMRUListMenu> menu;
        ~RecentMenu() { menu.reset(); }
    };
    std::vector<RecentMenu> recentMenus_;
    int shutdownProgress_ = 0;
    QTimer* LevelUpdate = nullptr;
    QTimer* startTimer = nullptr;
    // Saves the project once it was marked changed (SaveProjectOnIdle).
    QTimer* projectSave_ = nullptr;

    MainWindowAudio audioOptions_;
    std::unique_ptr<platform::AudioDevices> ownDevices_;
    std::unique_ptr<platform::WidgetMessageTarget> messages_;
    std::unique_ptr<Toutput> outputSignal_;
    std::unique_ptr<TAudioDriverControl> audio_;
    std::unique_ptr<TASIOAssign> asioAssign_;
    std::unique_ptr<TModeSwitcher> modes_;
    TAudioCommands* audioCommands_ = nullptr;
    TLevelMeter meter_;
    TAudioWatchdog watchdog_;
    LevelReading lastReading_;
    std::vector<double> meterBufA_;
    std::vector<double> meterBufB_;
    std::int64_t lastMeterNs_ = 0;
    // Whether a driver heartbeat carries the level tick.
    LevelTickRider tickRider_;
    std::int64_t levelTicks_ = 0;
    std::int64_t levelTicksWithHeartbeat_ = 0;
    bool meterRunning_ = false;
    bool restarting_ = false;
    // The ASIO driver the last start failed on for want of a channel assignment; empty otherwise.
    std::string asioWithoutAssignment_;
    // The signal kind and mute state when the level calibration page opened.
    std::optional<std::pair<std::int32_t, bool>> signalBeforeCalibration_;
    int driverRestarts_ = 0;
};

// The main window while it exists.
extern QPointer<TZORMAT> ZORMAT;

// True while the focus is in a control that takes typed input (text, list, spin box).
bool FocusTakesTypedInput();

// Waits the given time while the application keeps processing its events.
void ProcessingSleep(int milliseconds);

// Lets the application's pending events run; nothing once the display is gone, whose events
// can no longer be read.
void ProcessPendingEvents();

} // namespace quorvel
