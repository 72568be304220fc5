#pragma once

// The live analyser window `TRTA`: the graph `malen` drawn in two layers (the background with
// grid and axes, rebuilt when the view changes, and the live data composed over a copy of it
// for every frame), the information header, the side scales, the frequency strip, the split box
// and the delay box around it, the mode actions, and the dispatcher of the WM_VIEWCMD posts of
// the live threads. What it computes lives in the engine (`TRTAEngine` and the data pass).

#include "core/colour_scheme.h"
#include "core/mess_info.h"
#include "graphics/ui/log_grid.h"
#include "platform/messages/window_messages.h"
#include "rta/rta_layout.h"
#include "rta/rta_pointer.h"
#include "rta/rta_settings.h"
#include "rta/ui/rta_open.h"

#include <QElapsedTimer>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

class QAction;
class QActionGroup;
class QTimer;

namespace quorvel {

// WM_VIEWCMD codes the analyser's window receives (those its threads post are with the live
// data: kViewClearData, kViewNewDelay, kViewDelaySearchDone, kViewRepaint).
inline constexpr platform::WParam kViewClose = 5; // with kViewCloseArgument: stop, save, free
inline constexpr platform::LParam kViewCloseArgument = 5;
inline constexpr platform::WParam kViewLevelLimit = 6;    // LParam: the level limit in dB
inline constexpr platform::WParam kViewImpulseCursor = 7; // the impulse cursor moved
inline constexpr platform::WParam kViewWheelUp = 23;      // the mouse wheel over the main window
inline constexpr platform::WParam kViewWheelDown = 24;
inline constexpr platform::WParam kViewDelayBox = 30;       // the delay box shows anew
inline constexpr platform::WParam kViewRightScale = 31;     // the right scale paints anew
inline constexpr platform::WParam kViewBackground = 32;     // the background is drawn anew
inline constexpr platform::WParam kViewLayout = 33;         // layout, background and scales
inline constexpr platform::WParam kViewHeader = 35;         // the information header
inline constexpr platform::WParam kViewSuggestionDone = 39; // the suggestion window is closed
// From the live-delay dialog.
inline constexpr platform::WParam kViewLiveAddDelay = 41; // LParam: delay in samples
inline constexpr platform::WParam kViewLiveDelayClosed = 42;
inline constexpr platform::WParam kViewLiveAddUseDelay = 43;     // LParam 1 on, 0 off
inline constexpr platform::WParam kViewLiveAddInvert = 44;       // LParam 1 on, 0 off
inline constexpr platform::WParam kViewLiveAddToQuickTrace = 45; // LParam: quick trace 1..8
inline constexpr platform::WParam kViewLiveAddShow = 46;         // LParam 1 shown, 0 hidden

namespace platform {
class WidgetMessageTarget;
}
class TInfoHeader;
class TPaintBox32;
class TDFrame;
class TRTA;
class TTBPopupMenu;
class TTBCustomItem;
class TRTAEngine;
class TRTAFrame;
class TRTAToolbars;
class LiveAnalyserData;
class TMemTrace;
class TDelaySuggestion;
class TTimeDelayFinder;
class TsetLiveDelay;
class TTBImageListBase;
struct CursorReadout;
class TDelayVorschlag;
class TRTATraces;
class TRTALoudspeakers;
class TRTASpectra;
class TRTAImpulseView;
class TRTAReadouts;
class TRTAFiles;
class TRTADisplayOptions;
class TRTAViewTools;
struct LiveSettings;
struct TransferDisplay;

// How the analyser opens; empty fields take the program's settings.
struct RTAOpenOptions {
    std::string settingsFile;                // empty: the main settings file in the data folder
    std::function<void(LiveSettings&)> live; // adjusts the program's live settings
    std::int32_t sampleRate = 0;
    std::optional<RTAProgramSettings> program;
};

// The graph: shows the composed picture.
class TRTAGraph : public QWidget {
    Q_OBJECT
public:
    TRTAGraph(TRTA& owner, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TRTA& owner_;
};

class TRTA : public QWidget {
    Q_OBJECT

public:
    explicit TRTA(QWidget* parent = nullptr, RTAOpenOptions options = {});
    ~TRTA() override;

    // The opening sequence of the main window: loadSettings, InitRTA.
    void loadSettings();
    void InitRTA();
    // WM_VIEWCMD 5 with argument 5: stops, saves and frees; AnalyserActive is false afterwards.
    void saveSettingsAndClose();
    bool AnalyserActive() const { return analyserActive_; }
    // A microphone correction was loaded from outside: the correction item is unchecked and
    // executed, which switches the new correction on.
    void SwitchOffMicCorr();
    // The correction item at the opening: checked by the program's switch (the stored "Use Mic
    // Corr") while the correction was measured at the analyser's rate; another rate leaves it off.
    void ShowMicCorrection();
    bool Closing() const { return closing_; }

    TRTAEngine& Engine() { return *engine_; }
    platform::WindowHandle Handle() const;

    // Mode actions.
    bool setMode(std::int32_t mode);
    void SetFullAmp(bool on);
    void SetFullPhase(bool on);
    // The impulse view in one pane: the whole window, or its centre tenth; each toggles and
    // takes the other off.
    void aFullTimeExecute();
    void aFullTime10Execute();
    void SetHold(bool hold);

    // The two layers and the pass that composes them.
    void drawBackground();
    void paintLiveData();
    // One data pass now, whatever the repaint timer says (paintLiveData runs it when due).
    void PaintFrame();
    void PostPaintRequest();
    const QImage& BackgroundBitmap() const { return background_; }
    const QImage& ComposeBitmap() const { return compose_; }

    // The axes of the last background.
    CurveAxis FrequencyAxis() const;
    // False only in the transfer mode with the linear frequency axis chosen.
    bool IsLogAxis() const;
    // The scale of the frequency strip: 0, 1, 2 the ten, fifteen or thirty bands, 3 plain
    // frequencies; the user's choice, or the mode's own (its bands, else frequencies).
    std::int32_t StripScale() const;
    LevelAxis MagnitudeAxis() const;
    const SplitLayout& Layout() const { return layout_; }
    QColor SchemeColour(int n) const;
    // What the last pass computed (the readouts and the tests look at them).
    const std::vector<BandLevel>& LastBandLevels() const { return bandLevels_; }
    const TransferDisplay& LastTransfer() const { return *transfer_; }
    // The transfer curve as the last pass drew it: smoothed, its phase compensated.
    std::span<const TTransferPoint> ShownTransfer() const { return shownBand_; }
    // The transfer curve a text export writes: the curve on the screen, level and phase (where
    // the screen shows the group delay, the phase smoothed as the level is); the averaged lines
    // as they stand before the first pass.
    std::vector<TTransferPoint> ExportedTransfer() const;
    // The transfer mode's lower area shows the group delay rather than the phase: a group-delay
    // display mode in the split view with complex averaging.
    bool ShowsGroupDelay() const;
    // The main window's level panels: selectable and showing the chosen input channels (on),
    // or plain (off). On also takes over a channel choice made with the panels.
    void SetLevelDisplay(bool on);
    std::int64_t FramesPainted() const { return frames_; }
    // A paint waits for the repaint spacing to pass.
    bool PaintWaiting() const;
    // Frames that differed from the picture before and went to the screen.
    std::int64_t FramesShown() const { return framesShown_; }
    std::int64_t BackgroundsDrawn() const { return backgrounds_; }
    // Time of the data passes (sum and count) for the speed figures.
    double PaintSeconds() const { return paintSeconds_; }

    QAction* aFFT = nullptr;
    QAction* aTransfer = nullptr;
    QAction* rta10 = nullptr;
    QAction* RTA15 = nullptr;
    QAction* RTA32 = nullptr;
    QAction* aImpulse = nullptr;
    QAction* aImpedance = nullptr;
    QAction* aMixedMode = nullptr;
    QAction* aFullAmp = nullptr;
    QAction* aFullPhase = nullptr;
    QAction* aFullTime = nullptr;
    QAction* aFullTime10 = nullptr;
    QAction* Fest = nullptr;
    QAction* aReset = nullptr;
    QWidget* LiveBar = nullptr;
    TRTAGraph* malen = nullptr;
    TPaintBox32* pbTopN = nullptr;
    TPaintBox32* pbSL = nullptr;
    QWidget* pbsr = nullptr;
    TPaintBox32* pbSU = nullptr;
    TPaintBox32* pbSM = nullptr;
    TPaintBox32* pbDel = nullptr;
    TDFrame* DFrame = nullptr;
    // The side panel (in the main window's left area beside the analyser) and the toolbars.
    TRTAFrame* RTAFrame = nullptr;
    TRTAToolbars& Toolbars() { return *toolbars_; }
    // The FFT and mixed modes' painters, and the impulse view.
    TRTASpectra& Spectra() { return *spectra_; }
    TRTAImpulseView& ImpulseView() { return *impulse_; }
    TRTAReadouts& Readouts() { return *readouts_; }
    TRTAFiles& Files() { return *files_; }
    TRTADisplayOptions& DisplayOptions() { return *display_; }
    void SetCoherenceThresholds(const std::array<double, 16>& t) { thresholds_ = t; }

    // The side scales: the left one into its paint box's buffer, the right one into its widget.
    void paintLeftScale(QPainter& painter);
    void paintRightScale(QPainter& painter);
    // The impulse view's amplitude labels over a pane `height` high from y0, left-aligned at x or
    // right-aligned to it.
    void PaintAmplitudeScale(QPainter& painter, bool rightAligned, int height, int x, int y0);
    // The amplitude scale beside the impulse view's one pane or both.
    void paintImpulseScales(QPainter& painter, bool rightAligned, int x, int y0);
    // Where the right scale drew its level-limit marker and coherence handle (-1: none).
    int LevelLimitMarkerY() const { return levelMarkerY_; }
    int CoherenceHandleY() const { return coherenceHandleY_; }

    // The delay box: its menu, reference and what it shows.
    TTBPopupMenu* popDelay = nullptr;
    TTBCustomItem* SetDelayRef = nullptr;
    TTBCustomItem* ShowDelta = nullptr;
    void TBItem37Click();
    void tbShowDeltaClick();
    std::int32_t DelayReference() const { return delayReference_; }
    bool ShowingDelta() const { return showDelta_; }
    QString DelayBoxText() const;
    // The delay finder (the delay box's click and its menu's item): the live threads pause, the
    // finder opens modally, and a delay the user took there becomes the live delay.
    TTBCustomItem* popDF = nullptr;
    void DelayfinderExecute();
    // Applies the live delay: the header takes it, the live data start afresh; with `restart`
    // the transfer calculation restarts as well.
    void ApplyDelay(bool restart);
    // The delay memories 1..5 on the delay box's menu: their captions, and a recall that takes
    // the stored delay over at the present sample rate.
    static constexpr int kLiveDelayMemories = 6;
    TTBCustomItem* LiveD[kLiveDelayMemories] = {};
    void LiveDelayPopup();
    void LabD5Click(int memory);
    // "New search" (the side frame's button and the mode menu's item): the live data start
    // afresh, and in the transfer mode the delay the delay thread measures next becomes the live
    // delay.
    void NewSearch();
    // The coherence thresholds the transfer curve is drawn with.
    const std::array<double, 16>& CoherenceThresholds() const { return thresholds_; }

    // ---- keys, pointer, cursor and the delay tools (rta_keys.cpp, rta_mouse.cpp,
    // rta_delay.cpp, rta_suggestion.cpp)
    // A key the main window hands on (or the window received): the platform's virtual key code
    // and the shift state (platform/qt/virtual_keys.h).
    void handleKey(std::uint16_t key, int shift);
    void malenMouseDown(Qt::MouseButton button, Qt::MouseButtons held, int x, int y);
    // `modifiers`: a shift key held keeps the EQ handles from being grabbed by the hover.
    void malenMouseMove(Qt::MouseButtons held, int x, int y,
                        Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void malenMouseUp(Qt::MouseButton button, Qt::MouseButtons held, int x, int y);
    void SetCursorFromMouse(int x, int y);
    RTACursor& Cursor();
    // The zoom band on the graph (start and end x; start -1: none).
    std::pair<int, int> ZoomBand() const { return {zoomStart_, zoomEnd_}; }
    // Posts the repaint the cursor needs.
    void RepaintCursor();
    // The delay steps: 1 ms and 1 sample.
    void UpDown1Click(bool up);
    void UpDown2Click(bool up);
    // A new live delay, limited and shown; the live data start afresh.
    void ShowNewDelay(std::int32_t d);
    // The impulse cursor and the delay marker follow a new delay and block length (the old and
    // the new of each); the block length becomes the new one. Callers move nothing by hand.
    void NewCursorPos(std::int32_t oldDelay, std::int32_t newDelay, std::int32_t newLength,
                      std::int32_t oldLength);
    // "D = C": the delay moves to the impulse cursor, which goes to the zero point.
    void aCursorToDelayExecute();
    // The delay memories 1..5 take the present delay.
    void mbSTD1Click(int slot);
    // The gain offset in dB of the selected stored curve, or of the live curve's mode group;
    // the side panel's editor shows it unless the editor is where it came from.
    void SetLevelOffset(std::int32_t db, bool showInFrame = true);
    // The offset that applies now: the selected stored curve's gain or the mode group's offset.
    std::int32_t CurrentLevelOffset() const;
    // The delay suggestion against memory trace `trace` (a stored transfer curve): a search runs,
    // and its result is shown when the thread reports (kViewDelaySearchDone).
    void StartDelaySuggestion(const TMemTrace& trace);
    // The delay suggestion as the user asks for it (menu items, the main window's action):
    // against the selected memory trace 1..8; without one selected and holding a curve, a box
    // says so and nothing starts. True when a search started.
    bool RequestDelaySuggestion();
    void DelaySuggestionDone();
    // Ends a running search without its result (the analyser closes).
    void StopDelaySuggestion();
    void ShowDelaySuggestion();
    void reActivateVorschlag();
    bool DelaySearchRunning() const { return finder_ != nullptr; }
    // The frequency the delta cursor's band ends at: the cursor's own frequency unless the delta
    // readout is on with a reference, then the reference ("CUINFMODE" 1) or the cursor mirrored
    // about it on the log axis (2).
    double getLatchFQ() const;
    // The band the delay suggestion searches: between the cursor and the latch frequency when
    // they lie more than 5 Hz apart, else the display range.
    FrequencyRange GetDelaySearchBand() const;
    TDelaySuggestion& Suggestions() { return *suggestions_; }
    TDelayVorschlag* SuggestionWindow() const { return vorschlag_; }
    void aLetzterVorschlagExecute();
    // Enables the "last suggestion" items (off until a search has ended).
    void EnableLastSuggestion(bool enabled);
    // Whether the live add has a stored curve to add: the transfer mode with a stored trace
    // selected. The side frame's level box menu and the live-delay dialog follow it.
    void SetLiveAddAvailable(bool available);
    bool LiveAddAvailable() const { return liveAddAvailable_; }
    // The live-delay dialog for the delay the suggestion is used with.
    void OpenLiveDelayDialog();
    // Closes and frees the live-delay dialog when it is open.
    void ReleaseLiveDelayDialog();
    TsetLiveDelay* LiveDelayDialog() const { return liveDelay_; }
    std::int32_t LiveAddDelaySamples() const { return liveAddDelay_; }
    bool LiveAddInverted() const { return liveAddInverted_; }
    bool LiveAddUsesDelay() const { return liveAddUseDelay_; }
    // The right scale: the level limit (FFT mode) and the coherence threshold (transfer mode)
    // dragged by their markers; y in the scale's coordinates.
    void pbsrMouseDown(Qt::MouseButton button, Qt::MouseButtons held, int y, QPoint global);
    void pbsrMouseMove(int y);
    void pbsrMouseUp(int y);
    void pbsrMouseLeave();
    void DragLevelLimit(int y);
    void DragCoherenceThreshold(int y);
    // A press on the information header (x, y in its coordinates): the title opens the mode
    // menu, the marker box the selected-trace menu (modes 1, 2, 7, 8), the left column the
    // cursor-information menu (modes 1 and 2) through `cursorInfoPopup`.
    void pBTopMouseDown(Qt::MouseButton button, int x, int y);
    std::function<void(QPoint)> cursorInfoPopup;
    // The main window's quick-trace images, shown by the live delay dialog's quick-trace items.
    TTBImageListBase* quickTraceImages = nullptr;
    const TInfoHeader* InfoHeader() const { return header_.get(); }
    // The split box dragged up and down (y in the box's coordinates).
    void pbSMMouseDown(int y);
    void pbSMMouseMove(int y, bool release);
    // F5: the live curve into the mode's memory trace (the transfer mode's is the curve the
    // delay suggestion searches against).
    void LatchLiveData();
    const TMemTrace* TransferMemTrace() const;
    // The memory trace of live mode `mode`: the spectrum's in the FFT and mixed modes, the
    // transfer function's, the impedance's; none in the other modes. Made on first use when
    // `make` is set.
    TMemTrace* ModeMemTrace(std::int32_t mode, bool make = false);
    // That of the chosen live mode.
    TMemTrace* ModeMemTrace();
    // Whether the chosen mode's memory trace holds data of the mode (the save item's state).
    bool HasMemTrace();
    // F6: the mode's memory trace shown or hidden.
    void ToggleModeMemTrace();
    // The transfer curve of the last pass.
    std::span<const TTransferPoint> TransferPoints() const;
    // The memory traces, the selected trace and the markers (rta_memory_traces.h).
    TRTATraces& Traces() { return *traces_; }
    TRTALoudspeakers& Loudspeakers() { return *loudspeakers_; }
    // The delay suggestion items on the delay box's menu.
    TTBCustomItem* popSuggest = nullptr;
    TTBCustomItem* aLetzterVorschlag = nullptr;
    TTBCustomItem* popLiveDelay = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class TRTAGraph;
    friend class TRTATraces;
    friend class TRTASpectra;
    friend class TRTAImpulseView;
    friend class TRTAReadouts;
    friend class TRTAFiles;
    friend class TRTADisplayOptions;
    friend class TRTAViewTools;
    platform::MessageResult handleViewCommand(platform::MessageId msg, platform::WParam w,
                                              platform::LParam l);
    void buildWidgets();
    void initSideFrame();
    // The cursor kept at the close for the next analyser of the run, and taken back at the open.
    void keepCursor() const;
    void restoreCursor();
    void UpdateGraphLayout();
    void updateHeader();
    void drawGraphLabels(QPainter& painter, bool overlay);
    // The names of what the FFT and transfer views show, at the graph's top right (and the
    // phase pane's); returns where the legends of the stored curves may start.
    int drawModeLabels(QPainter& painter);
    // The mixed view's colour scale at the right of its spectrogram pane.
    void drawMixedColourScale(QPainter& painter);
    // True when the last paint is too recent: the paint is then left to mmTimer.
    bool paintMustWait();
    void paintTransfer(QPainter& painter);
    // The EQ curve (while it applies to the live curve) and the chosen weighting on the live
    // transfer curve; with `delays` the band list holds group delays, which keep their values.
    void applyCorrections(std::span<TTransferPoint> band, bool delays);
    void paintBands(QPainter& painter);
    // The stored curves drawn anew: the background, or in the impulse mode the view.
    void repaintStored();
    void paintImpedance(QPainter& painter);
    void drawImpedanceCurve(QPainter& painter, LiveAnalyserData& data);
    void PaintDelayBox(TPaintBox32& box);
    GitterGUIArgs gridArgs(std::int32_t mode) const;
    void checkModeAction(std::int32_t mode);
    void setFullView(bool magnitude, bool on);
    void setFullTimeView(bool whole, bool tenth);
    void addDelayToolItems();
    void installSidePointers();
    int graphTopIn(const QWidget* w) const;
    bool handleDelayDialogCommand(platform::WParam w, platform::LParam l);

    RTAOpenOptions options_;
    std::string settingsFile_;
    std::unique_ptr<platform::WidgetMessageTarget> target_;
    std::unique_ptr<TRTAEngine> engine_;
    std::unique_ptr<TInfoHeader> header_;
    TGUIScheme scheme_{};
    QImage background_;
    QImage compose_;
    QImage nextFrame_; // the frame being composed: kept, so that a frame allocates nothing
    SplitLayout layout_;
    // Paints follow each other at least paintSpacingMs_ apart: a paint asked for sooner waits
    // for the end of that time, when mmTimer fires; the timer runs only while a paint waits.
    QTimer* mmTimer = nullptr;
    QElapsedTimer lastPaint_;
    int paintSpacingMs_ = 50;
    QTimer* TDelayDis = nullptr;
    bool backgroundPending_ = false;
    bool dataPaintPending_ = false;
    bool backgroundBusy_ = false;
    bool analyserActive_ = false;
    bool closing_ = false;
    // The trace manager's changes redraw this window (registered as it opens).
    bool tracesRedrawHere_ = false;
    bool ownsGdipObjects_ = false;
    int paintBusyCount_ = 0;
    // The last phase display above 0, which the transfer mode comes back with.
    std::int32_t lastPhaseMode_ = 0;
    std::int32_t phaseDisplayMode_ = 1;
    // Where the overlay's and the microphone correction's names stand over the graph (empty
    // when not shown): a click on a name switches what it names.
    QRect overlayLabel_;
    QRect micLabel_;
    // The top of the stored curves' legends, below the view's own labels.
    int legendTop_ = 2;
    // The mixed view's spectrogram ends at mixedAreaRight_ (its frequency labels beside it), its
    // colour scale starts at mixedScaleLeft_; both 0 outside that view.
    int mixedAreaRight_ = 0;
    int mixedScaleLeft_ = 0;
    // The scale of the bottom strip: the mode's own until the plain frequency scale is chosen.
    std::int32_t stripScale_ = -1;
    std::vector<BandLevel> bandLevels_;
    std::vector<BandLevel> referenceLevels_;
    std::vector<TTracePoint> impedanceCurve_;
    std::array<double, 16> thresholds_{};
    std::vector<TTransferPoint> shownBand_;
    // The smoothing (fraction) and the group delay of the last pass's shown curve.
    double shownFraction_ = 0.0;
    bool shownDelays_ = false;
    // The compensation the side panel shows (mode, µs); the panel is told only of a change.
    std::pair<std::int32_t, std::int32_t> compensationShown_{-1, 0};
    void showCompensation(std::int32_t mode, std::int32_t microseconds);
    std::int32_t delayReference_ = 0;
    bool showDelta_ = false;
    int levelMarkerY_ = -1;
    int coherenceHandleY_ = -1;
    std::unique_ptr<TransferDisplay> transfer_;
    TRTAToolbars* toolbars_ = nullptr;
    TRTATraces* traces_ = nullptr;             // a child of the window
    TRTALoudspeakers* loudspeakers_ = nullptr; // a child of the window
    // The graph's menu, opened by a right click that draws no zoom band.
    TTBPopupMenu* graphMenu_ = nullptr;
    // The pointer on the graph: level drag (start y, offset at the press) and zoom band.
    int dragStartY_ = -1;
    bool levelDrag_ = false;
    bool coherenceDrag_ = false;
    int splitPressY_ = -1;
    double dragOffset_ = 0.0;
    int zoomStart_ = -1;
    int zoomEnd_ = -1;
    bool zoomArmed_ = false;
    // The delay suggestion and its windows.
    std::unique_ptr<TDelaySuggestion> suggestions_;
    std::unique_ptr<TTimeDelayFinder> finder_;
    std::shared_ptr<TMemTrace> transferMem_;
    std::shared_ptr<TMemTrace> spectrumMem_;
    std::shared_ptr<TMemTrace> impedanceMem_;
    FrequencyRange searchBand_{};
    FrequencyRange searchDelays_{};
    TDelayVorschlag* vorschlag_ = nullptr;
    TsetLiveDelay* liveDelay_ = nullptr;
    std::int32_t liveAddDelay_ = 0;
    bool liveAddInverted_ = false;
    bool liveAddUseDelay_ = false;
    bool liveAddShown_ = false;
    bool liveAddAvailable_ = false;
    std::int64_t frames_ = 0;
    std::int64_t framesShown_ = 0;
    std::int64_t backgrounds_ = 0;
    double paintSeconds_ = 0.0;
    std::unique_ptr<TRTASpectra> spectra_;
    std::unique_ptr<TRTAImpulseView> impulse_;
    std::unique_ptr<TRTAReadouts> readouts_;
    std::unique_ptr<TRTAFiles> files_;
    std::unique_ptr<TRTADisplayOptions> display_;
    std::unique_ptr<TRTAViewTools> viewTools_;
};

} // namespace quorvel
