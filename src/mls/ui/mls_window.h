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
#include "mls/time_files.h"
#include "mls/time_window.h"
#include "mls/ui/mls_oszi_view.h"
#include "platform/qt/widget_message_target.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QBoxLayout;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPixmap;
class QStatusBar;
class QTimer;
class QVBoxLayout;

namespace quorvel {

class TBitmap32;
class TMlsViewBitmap;
class TLevelInfo;
class TMakroinfo;
class Tmlsframe;
class TMLSStatus;
class TTBCustomImageList;
class TTBCustomItem;
class TTBDock;
class TTBMRUList;
class TTBMRUListItem;
class TTBMRUListMenu;
class TTBMRUSource;
class TTBPopupMenu;
class TTBToolbar;
class TTimeMarker;
class TUserMakroPop;
class TPro;
class TQuickTraceBar;

// A box that paints through its owner.
class TMlsPaintBox : public QWidget {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter&, const QRect&)>;
    TMlsPaintBox(const char* name, Painter painter, QWidget* parent);
    // Mouse presses, moves and releases of the box go here when set.
    std::function<void(QMouseEvent*)> OnMouseDown;
    std::function<void(QMouseEvent*)> OnMouseMove;
    std::function<void(QMouseEvent*)> OnMouseUp;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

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
    std::int32_t CurrentMeasurementType() const { return MeasurementType; }
    // The start actions: each toggles the measurement of its type.
    void StartSignal(std::int32_t type, bool fromMacro = false);
    // Runs macro n: repeat from the macro, the signal's settings from the macro file (the
    // user's own are saved first and come back when the run ends). False for an unknown macro
    // or signal.
    bool RunMacro(std::int32_t n, TZorMakro& macro);
    std::int32_t ActiveMacro() const { return activeMacro_; }
    void StopMeasurement();
    // Panel 1 shows again what it showed before the run.
    void RestoreStatus();
    bool MeasurementActive() const { return measurementActive_; }
    bool IsRepeatOn() const { return repeat_.load(); }
    // Shows the status window in which a repetition keeps its status lines.
    void ShowStatusWindow();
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
    TTBCustomItem* tbSMM = nullptr;
    // The two fixed macros, room (macro 1, Ctrl+R) and electrical (macro 2, Ctrl+E): checked
    // while their run goes on; triggered while checked they stop it.
    QAction* Raummessung = nullptr;
    QAction* EQMessung = nullptr;
    TTBCustomItem* SmoothMakro = nullptr;
    TTBCustomItem* DirectElectric = nullptr;

    // ---- quick impulse traces
    TQuickImpulseTraces& QuickTraces() { return quickTraces_; }
    // Empties slot n and deletes its "TimeMem" file (asked by the main window).
    void ClearQuickTrace(std::int32_t n);
    // The project whose locations keep impulse files (null for none).
    void SetProject(TPro* project);
    TQuickTraceBar* tbQT = nullptr;
    // "Assign ->" after the quick traces: the second display takes the response on screen;
    // shown while there is one.
    TTBCustomItem* pAssign = nullptr;

    // Fixed run settings used from now on in place of the program's (tests shorten the setup
    // time); none: each run takes the program's settings as they are at its start.
    void SetRunSettings(std::optional<TMlsRunSettings> settings) { runSettings_ = settings; }
    platform::WindowHandle Handle() const { return messages_ ? messages_->handle() : 0; }

    // The top dock and its toolbars: the file bar (time files with their recent lists, the save
    // menu, the line width), the evaluation bar (hand-over to the transfer-function view with its
    // FFT size and smoothing menus, STI, room, edge-window display), the user-macro bar, the
    // measurement bar (repeat, signal choice, Start and the averages), the information bar and,
    // on a row of its own, the quick traces.
    TTBDock* Labdock = nullptr;
    TTBToolbar* TBToolbar5 = nullptr;
    TTBToolbar* TBToolbar6 = nullptr;
    TTBToolbar* TBToolbar7 = nullptr;
    TTBToolbar* tbLabMode = nullptr;
    TTBToolbar* TBToolbar4 = nullptr;
    // TBToolbar5: a click loads, the arrow shows the recent files.
    TTBCustomItem* LoadList = nullptr;
    TTBCustomItem* loadIR2 = nullptr;
    TTBCustomItem* SaveMain = nullptr;
    TTBCustomItem* Liniendicke = nullptr;
    // TBToolbar6's menus: the FFT sizes (fft2k .. fft64k) and the smoothed hand-overs.
    TTBCustomItem* FFTMain = nullptr;
    TTBCustomItem* SmoothMain = nullptr;
    TTBCustomItem* SmoothF1 = nullptr;
    TTBCustomItem* Info = nullptr;
    // The bottom dock with the compact bar: the room and the electrical macro (Ctrl+E), the user
    // macro, the signal menu, the smoothing menu and the tools menu.
    TTBDock* mlsDockbottom = nullptr;
    TTBToolbar* LiveBar = nullptr;
    TTBCustomItem* tbliveroom = nullptr;
    TTBCustomItem* tblivede = nullptr;
    TTBCustomItem* tbSMU = nullptr;
    TTBCustomItem* LiveMLS = nullptr;
    TTBCustomItem* livesmooth = nullptr;
    TTBCustomItem* LiveTools = nullptr;
    TTBCustomItem* tbLockIt = nullptr;
    // 0: only the compact bar (the signal saved for it is chosen, not started); 1: the top bars.
    // The side frame follows.
    void SetToolbarStyle(std::int32_t style);
    std::int32_t ToolbarStyle() const { return toolbarStyle_; }
    QComboBox* cbMessModus = nullptr;
    QComboBox* cbShowMain = nullptr;
    // The display mode of the second response; shown while one is loaded.
    QComboBox* cbShowLatch = nullptr;
    // Start and stop of the chosen signal; checked while it runs.
    TTBCustomItem* TBStart = nullptr;
    TTBCustomItem* tbRepeat = nullptr;
    TTBCustomItem* tbFFT = nullptr;
    TTBCustomItem* tbSmoothFFT = nullptr;
    TTBCustomItem* labSTI = nullptr;
    TTBCustomItem* tbRoom = nullptr;
    TTBCustomItem* tbShowRE = nullptr;
    TTBCustomItem* tbAverages = nullptr;
    QAction* aRepeatIT = nullptr;
    QAction* aRoom = nullptr;
    QAction* aSTI = nullptr;
    QAction* fftSizeActions[6] = {};
    QAction* aFFT = nullptr;
    QAction* aSmoothFFT = nullptr;
    // The edge window drawn over the response.
    QAction* aShowRE = nullptr;
    // One period per measurement, whatever the signal's averages. Its caption names the
    // averages the next measurement takes (ShowAverages).
    QAction* RESETAVERAGES1 = nullptr;
    void ShowAverages();
    // Key V: the tall view (the overview strip gives its height to the main view).
    QAction* aHighVertical = nullptr;
    QLabel* Panel6 = nullptr;
    TMlsPaintBox* pBTop32 = nullptr;
    TMlsPaintBox* pbMiddle = nullptr;
    TMlsPaintBox* pbUnten = nullptr;
    // The overview strip's level scales, 100 % to -100 %.
    TMlsPaintBox* pbUntenLeft = nullptr;
    TMlsPaintBox* pbUntenRight = nullptr;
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

    // ---- time files, the second response and exports (mls_window_files.cpp)
    // Loads a time file of kind 1..3 into the record; false (the record kept) when refused.
    bool LoadTimeFile(const std::string& fileName, int kind);
    // For the recent-file list and the command line: loads an existing file of a known kind.
    bool OpenTimeFile(const std::string& fileName);
    // F2: the file dialog; a raw WAVE file goes through the raw loader (only that with
    // `rawOnly`, the file menu's raw item).
    void LOADTIMEFILE1Click(bool rawOnly = false);
    // Kind 1 .QLD, 2 WAVE, 3 .PXD, 4 complex correction; false on failure (a box says why).
    bool SaveTimeFile(int kind, const std::string& fileName);
    void aSaveNormalExecute();
    void aSaveAsWaveExecute();
    void aSaveAsPXDExecute();
    void aSaveComplexExecute();
    // The main window's recent lists of time files and of second responses: the file menu
    // shows them, a chosen entry is loaded, loads and saves add to them. Either may be null.
    void SetRecentLists(TTBMRUList* timeFiles, TTBMRUSource* timeMenu, TTBMRUList* secondFiles,
                        TTBMRUSource* secondMenu);
    bool LoadSecondIR(const std::string& fileName, bool fromDialog);
    void aLoadIR2Execute();
    // The second display takes the response on screen.
    void AssignToLatch();
    // F6: the second response hidden.
    void HideSecondIR();
    void aSaveToPicExecute();
    // The raw record of a raw WAVE file becomes the response: rotated and deconvolved.
    bool DeconvolveRawRecord(std::span<const double> record);
    // Exports are refused while the oscilloscope owns the record.
    bool ExportsAllowed() const { return !OsziRunning() && MeasurementType != kMeasureOszi; }
    // The dialogs the file commands ask; tests replace them (empty: cancelled).
    std::function<std::optional<std::string>(const std::string& caption, const std::string& filter,
                                             const std::string& folder, int& filterIndex)>
        askOpenTimeFile;
    std::function<std::optional<std::string>(const std::string& filter, const std::string& ext,
                                             const std::string& folder)>
        askSaveTimeFile;
    // Shows a refusal (text, caption); tests read it.
    std::function<void(const std::string& text, const std::string& caption)> showFileMessage;
    bool SecondShown() const { return secondShown_; }

    // ---- time window, cursor, markers, mouse and keys (mls_window_edit.cpp)
    std::int32_t CursorPosition() const { return Cursor_; }
    TTimeTool Tool() const { return tool_; }
    void SetTool(TTimeTool tool);
    void SetLeftBorder(std::int32_t position, bool repaint);
    void SetRightBorder(std::int32_t position);
    void SetWindowEditable(bool editable, bool tellFrame);
    void SetRoundEdge(bool on, bool tellFrame);
    // User window n (1..12) when the window is editable.
    void ApplyUserWindow(std::int32_t n);
    // Stores the current window as preset t (3..12) in mode `syncMode` under `name`.
    void StoreUserWindow(std::int32_t t, std::int32_t syncMode, const std::string& name);
    void aFullExecute();
    void aSetOnPeakExecute();
    void LatchCursorExecute();
    // The latched cursor's difference to the cursor, shown in panel 6 (nothing without a latch).
    void ShowDifference();
    bool DifferenceShown() const { return latchedCursor_ >= 0; }
    // Delay memory k (1..5) takes the cursor.
    void StoreDelayMemory(int k);
    // The delay memories' menu at the mouse.
    void SaveasdelayExecute();
    // The delay matrix of the delay memories with the cursor and the latched cursor, modal.
    void aDMatrixExecute();
    // Key I and a click on the status bar: the measurement's header in the information dialog
    // (nothing without a response).
    void INFO1Click();
    // A click on a level scale switches it between dB and percent ("IRShowModeLeft/Right").
    void ToggleScaleMode(bool right);
    void SetMarker(int k);
    void ToggleMarker(int k);
    void aDelAllMarkerExecute();
    void StrichClick();
    // The key handler the main window routes keys to; returns the key, 0 when used.
    std::uint16_t HandleKeyDown(std::uint16_t key, int shift);
    // Whether the item a key stands for (in the window's menu, on its bars) may act now.
    bool keyAllowed(std::uint16_t key, int mods) const;
    // The tool menu (right click, narrow band); `popupHook` lets tests see it instead.
    void ShowToolMenu(QPoint global);
    std::function<void(QPoint)> toolMenuHook;
    std::int32_t ToolMenuCount() const { return toolMenuCount_; }
    // The tool menu the view's band opens (its items, and what it sets on opening).
    TTBPopupMenu& ToolMenu() { return *pop1; }
    TTimeMarker& Marker(int k);
    // The signal menu's set-up item (F9): the dialog of the current signal.
    void SetupCurrentSignal();
    void ShowSignalSetupOf(std::int32_t type);
    TTBToolbar* MlsMenu = nullptr;
    TTBDock* MenuDock = nullptr;
    // The side frame with the toolbars and the oscilloscope's frame.
    Tmlsframe* mlsframe = nullptr;
    QWidget* SidePanel() const { return sidePanel_; }
    void SetSidePanel(QWidget* panel);
    // Hides the window with its frames in the main window's side panel, which are not its children.
    void HideWithSideFrames();
    void ShowUserWindowList(bool show);
    TMLSStatus* MLSStatus = nullptr;

protected:
    // V toggles the tall view; the other keys go through HandleKeyDown.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildMenus(QVBoxLayout* layout);
    void buildToolMenu();
    void connectViewMouse();
    void viewMouseDown(QMouseEvent* e);
    void viewMouseMove(QMouseEvent* e);
    void viewMouseUp(QMouseEvent* e);
    void overviewMouseDown(QMouseEvent* e);
    void overviewMouseMove(QMouseEvent* e);
    void overviewMouseUp(QMouseEvent* e);
    void paintImpulseView(TMlsViewBitmap& view, const QRect& r);
    void paintOverviewStrip(TMlsViewBitmap& view, const QRect& r);
    void paintCursors(QPainter& p, const QRect& r);
    // The five time markers on a view's bitmap whose width spans the samples first..last.
    void drawTimeMarkers(TBitmap32& bitmap, std::int32_t first, std::int32_t last);
    void updatePanel6();
    void afterRecordLoaded();
    std::int32_t recordLength() const;
    bool showFileRefusal(int text, int caption, const std::string& name);
    // Refuses a time file the reader did not take with what the status says; a file holding
    // another kind of data names what it holds. Only a read failure is logged, under `logTag`.
    bool refuseTimeFile(const std::string& fileName, TimeFileStatus status,
                        std::string_view logTag);
    // The message box of a refused file (false, for the caller to return).
    bool showFileText(const std::string& text, const std::string& caption);
    // The lock of the impulse buffer (the program's, or the window's own in tests).
    platform::Mutex& bufferLock() const;
    std::int32_t Cursor_ = 0;
    std::string panelFileName_;
    TTimeTool tool_ = TTimeTool::Cursor;
    int bandStart_ = -1;
    int bandEnd_ = -1;
    QWidget* bandBox_ = nullptr;
    int toolMenuCount_ = 0;
    bool secondShown_ = false;
    std::int32_t PeakSource = 0;
    std::array<std::unique_ptr<TTimeMarker>, 5> ownMarkers_;
    std::unique_ptr<TTBPopupMenu> pop1;
    // The items that show the difference and the delay memories, in both menus.
    std::vector<TTBCustomItem*> showDifferenceItems_;
    std::vector<std::pair<int, TTBCustomItem*>> delayMemoryItems_;
    void addDelayMemoryItems(TTBCustomItem& parent);
    void refreshDelayMemoryItems();
    // The delay memories, opened at the mouse by the side frame's SaveDelay.
    std::unique_ptr<TTBPopupMenu> pop2;
    void refreshLatchItems();
    TTBMRUList* timeFiles_ = nullptr;
    TTBMRUList* secondFiles_ = nullptr;
    std::function<void(TTBMRUList&, const std::string&)>
        keptTimeClick_; // the lists' own handling, given back at the end
    std::function<void(TTBMRUList&, const std::string&)> keptSecondClick_;
    std::unique_ptr<TTBMRUListMenu> timeFilesMenu_;
    std::unique_ptr<TTBMRUListMenu> secondFilesMenu_;
    // Where the recent lists show: the file menu and the file bar.
    std::vector<TTBMRUListItem*> timeFilesItems_;
    std::vector<TTBMRUListItem*> secondFilesItems_;
    // What a run greys out: the loads, the line width and the tools menus; and the file saves,
    // which follow the response on screen.
    std::vector<TTBCustomItem*> runLockedItems_;
    std::vector<TTBCustomItem*> saveItems_;
    // The time-window commands in every menu that offers them: the border tools, the cuts at the
    // cursor and Full size follow the lock; the peak, the latch and the difference work in
    // cursor mode. What the oscilloscope has no use for is hidden while it is chosen.
    std::vector<TTBCustomItem*> borderToolItems_;
    std::vector<TTBCustomItem*> peakItems_;
    std::vector<TTBCustomItem*> cursorOnlyItems_;
    std::vector<TTBCustomItem*> scopeHiddenItems_;
    // Set while a run starts, until its first result: nothing to evaluate meanwhile.
    bool evaluationHeld_ = false;
    // Sets those items (and the side frame's peak) from the window's state.
    void updateToolStates();
    // Set on peak may run: a response on screen (not one a starting run is about to replace),
    // cursor mode, no oscilloscope.
    bool peakAllowed() const;
    void addRecent(TTBMRUList* list, const std::string& fileName);
    void restoreRecentClicks();
    // `withQld`: the program's dialog lists measurement files (".QLD") beside the filter's;
    // `status` (when given) is what its status line says it lists.
    std::optional<std::string> askTimeFile(const std::string& caption, const std::string& filter,
                                           int& filterIndex, bool withQld = true,
                                           const std::string& status = {});
    QWidget* sidePanel_ = nullptr;
    QPointer<TUserMakroPop> userWindows_;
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
    // Scheme colour `text` made readable on scheme colour `background`, for texts.
    QColor readableColour(int text, int background) const;
    // The time window a macro brings, applied when its result is handed over.
    void deliverMacroResult();
    void forceOneAverage();
    // Loads the correction file of the signal about to start when its switch is on; a file that
    // cannot be read, or that was made for another length or rate, is refused with a message and
    // its switch turned off. Whether the run corrects its result.
    bool prepareCorrection(std::int32_t type, std::int32_t n);
    void startMeasurement();
    void measurementFinished();
    void endMeasurementThread();
    void resetModeActions(bool askThreadEnd);
    // Start (TBStart) and the compact bar's signal item show whether a measurement runs.
    void showStartChecked(bool on);
    // Their hints describe the chosen signal; the signal item is named after it.
    void showStartSignal();
    void stopGeneratorForMeasurement();
    // A response in IRBuffer: the run's result, or (`intermediate`) the mean of its periods so
    // far, which stands in for the response on screen only until the run ends.
    void updateIRDisplays(bool intermediate);
    // What the display showed before a run replaced it, kept until the run brings its result:
    // a run that ends without one (stopped, failed) gives it back, with its header and the
    // evaluation that goes with it.
    struct HeldResponse {
        std::vector<double> samples;
        TMessInfo shown;    // the display's header: its caption and scale mode
        TMessInfo measured; // the measurement's header
        double bandLow = 0.0;
        double bandHigh = 0.0;
    };
    std::optional<HeldResponse> heldResponse_;
    void holdResponse();
    void restoreHeldResponse();
    void requestPaint();
    void enableControls(bool enable);
    void enableEvaluation();
    // The window state before a macro run ("No Makro"), saved when a run starts and put back
    // when it ends.
    bool saveNoMacroState();
    void restoreNoMacroState();
    void endMacroRun();
    // The room, electrical and user macro show no run.
    void uncheckMacroActions();
    void syncFftActions();
    // Offers to shorten the window to the FFT size; false when the user declines.
    bool fitWindowToFft();
    void progressTick();
    void setStatus(std::int32_t panel, const std::string& text);
    void hideLevelInfo();
    std::int32_t displayMode() const;
    std::int32_t secondDisplayMode() const;
    void refreshShowLatch();

    void buildTopBars(QVBoxLayout* layout);
    // mls_window_bars.cpp
    TTBToolbar* makeBar(const char* name, int caption, int row);
    static TTBCustomItem* addLinked(TTBCustomItem& parent, QAction* action, const char* name);
    void buildFileBar();
    void buildEvaluationMenus();
    void buildInfoBar();
    void buildLiveBar(QVBoxLayout* layout);
    void addFftSizeItems(TTBCustomItem& menu);
    void addSaveItems(TTBCustomItem& menu);
    // The greyed line that a recent list's menu (the time files', or the second responses')
    // shows while the list holds no file, so that it never opens empty.
    void addNoRecentFilesLine(TTBCustomItem& menu, bool second);
    // A signal chosen on the compact bar; started at once with "LiveDirect".
    void liveSignalClick(std::int32_t type);
    void showLineWidth();
    void loadToolbarLayout();
    void saveToolbarLayout();
    std::int32_t toolbarStyle_ = 1;
    void buildUserMacroAction(TTBCustomItem& bar);
    QAction* makeFixedMacroAction(const char* name, std::int32_t n, int caption, int hint, char key,
                                  int face);
    // The action that shows macro n running: the room, the electrical or the user macro's.
    QAction* macroAction(std::int32_t n) const;
    void updateUserMacroAction();
    void buildQuickTraceBar();
    void setupQuickTraces();
    void leaveQuickTraces();

    void paintMain(QPainter& p, const QRect& r);
    void paintOverview(QPainter& p, const QRect& r);
    void paintTimeAxis(QPainter& p, const QRect& r);
    void paintScale(QPainter& p, const QRect& r, bool right);
    void paintStripScale(QPainter& p, const QRect& r, bool right);
    // The overview strip and its scales, hidden for the oscilloscope and in the tall view.
    void showOverviewStrip();

    // ---- the run's host (worker thread unless said)
    void ShowStatus(std::int32_t panel, const std::string& text) override;
    bool RepeatOn() const override { return repeat_.load(); }
    bool WindowExists() const override { return open_.load(); }
    void ShowLevelProblem(const std::string& text) override;
    void ApplyCorrection(std::span<double> response) override;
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
    std::optional<TMlsRunSettings> runSettings_;
    // Both are the program's: they outlive the window.
    TIRDisplay& IRDisplay_ = IRDisplay();
    TMessInfo& CurrentMessInfo_ = CurrentMessInfo();
    TGUIScheme scheme_{};
    std::int32_t macroFftId_ = 0;
    TUserWindow macroWindow_{};
    // What the running macro asks of the transfer-function view; its settings go with the first
    // result of the run.
    TMacroEvaluation macroEvaluation_;
    bool macroSettingsPending_ = false;
    std::atomic<bool> open_{false};
    std::atomic<bool> repeat_{false};
    bool Leaving = false;
    bool measurementActive_ = false;
    // The run about to start corrects its result (prepareCorrection).
    bool correctionOn_ = false;
    std::int32_t MeasurementType = kMeasureWhiteMls;
    std::int32_t ShownType = -1;
    std::int32_t LeftBorder_ = 0;
    std::int32_t RightBorder_ = 0;
    double Progress = 0.0;
    std::string levelText_;
    std::string savedStatus_;
    // The user closed the status window during this run: its lines no longer bring it back.
    bool statusDismissed_ = false;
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
    // The band of the sweep of the run in progress (0 and 0 for another signal), which its
    // results bring to the display.
    double runBandLow_ = 0.0;
    double runBandHigh_ = 0.0;
    TQuickImpulseTraces quickTraces_;
    std::unique_ptr<TZorMakro> macro_;
    std::unique_ptr<TTBCustomImageList> macroImages_;
    QPointer<TMakroinfo> macroInfo_;
};

// The lock of the status bar's first panel: open (editable) or closed (locked).
QPixmap lockPixmap(bool locked);

// Mode 1 of the main window: the MLS window in the main window's left area.
class TMlsMode final : public ModeWindow {
public:
    // The parent area and the generator control the window uses; the program's project (may
    // be null), whose locations may keep the quick traces.
    // `snapOn`: the main window's side panel, which takes the window's side frame and the
    // oscilloscope's frame (may be null: they stay beside the views).
    TMlsMode(QWidget* area, std::unique_ptr<TMlsGeneratorControl> generator,
             std::string settingsFile, std::int32_t sampleRate, TPro* project = nullptr,
             QWidget* snapOn = nullptr);
    ~TMlsMode() override;
    void Open() override;
    void RequestStop() override;
    bool Busy() const override;
    void Close() override;
    void Hide() override;
    // Keys the main window routes to the mode: the window's key table.
    bool KeyDown(std::uint16_t key, int shift) override;
    TMLS* Window() const { return window_; }
    // The main window's recent lists of time files and second responses with their menu views;
    // every window this mode opens uses them.
    void SetRecentLists(TTBMRUList* timeFiles, std::unique_ptr<TTBMRUSource> timeMenu,
                        TTBMRUList* secondFiles, std::unique_ptr<TTBMRUSource> secondMenu);

private:
    QWidget* area_;
    QWidget* snapOn_;
    std::unique_ptr<TMlsGeneratorControl> generator_;
    std::string settingsFile_;
    std::int32_t sampleRate_;
    TPro* project_;
    TTBMRUList* timeFiles_ = nullptr;
    TTBMRUList* secondFiles_ = nullptr;
    std::unique_ptr<TTBMRUSource> timeMenu_;
    std::unique_ptr<TTBMRUSource> secondMenu_;
    QPointer<TMLS> window_;
};

} // namespace quorvel
