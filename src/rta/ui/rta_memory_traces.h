#pragma once

// The live analyser's stored curves: the eight memory traces MB1..MB8 of the mode group's
// quick-trace set with their sum, latched from the live curve, shown, hidden, saved, loaded,
// cleared and summed; the selected trace (the curve cursor, gain and width commands act on) with
// its menu; and the five frequency and time markers. The analyser owns one of these; its keys,
// menus and background painting call it.

#include "dsp/trace_analyser.h"
#include "traces/quick_trace_set.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace quorvel {

class TRTA;
class TMemTrace;
class TTBCustomItem;
class TTBCustomImageList;
struct GraphParams;

// The quick-trace set (window type) of a live mode: 0 transfer, 1 FFT, band and mixed modes,
// 2 impulse, 3 impedance.
int TraceSetOfMode(std::int32_t liveMode);
// The selected-trace code after `code` in the walk of the T key: 5 -> 11, 10 -> 20, 13 -> 29,
// 29 -> 28, 28 -> 0, any other code + 1.
std::int32_t NextTraceCode(std::int32_t code);
// Bit n - 1 for every selected trace n.
std::int32_t SumMaskOf(const std::array<bool, kMemTracesPerSet>& selection);
// The colour a curve is drawn in on a background (0x00BBGGRR or system colours): `stored` when
// it stands out from the background (a contrast of 3:1), else `fallback` when that does, else
// black or white.
std::int32_t StandingOutColour(std::int32_t stored, std::int32_t fallback, std::int32_t background);
// The image of memory button n (1..8) for a trace state: empty 3n + 7, loaded 3n + 8, changed
// 3n + 9 (the changed byte wins).
int MemButtonImage(int n, bool loaded, bool changed);

class TLiveAdd;
struct RTASettings;

class TRTATraces : public QObject {
public:
    explicit TRTATraces(TRTA& rta);
    ~TRTATraces() override;

    // ---- memory traces 1..8 and the sum
    // The set of the live mode's group; refreshes the buttons.
    void SelectTraceSet(std::int32_t liveMode);
    // The main window's trace actions by number (rename, clear, load into trace n) act on the set
    // it has selected, which other windows change: this window's set is selected again first.
    void ClaimTraceSet() const;
    // The set is asked for anew each time: the main window may replace its traces.
    TQuickTraceSet Set() const { return SelectQuickTraceSet(setType_); }
    TMemTrace* MemTrace(int n) const { return Set().Trace(n); }
    TMemTrace* SumTrace() const { return Set().sum; }
    // A click on button n: a stored trace shows or hides, an empty one (or with Shift) latches.
    void MB1Click(int n, bool shift);
    // The live curve into trace n, with the weighting and EQ corrections unless
    // `withoutCorrections`. False when nothing was latched.
    bool AssignToMemTrace(int n, bool withoutCorrections);
    // The running mode's live curve into `into`, waiting at most `wait` ms for the live data:
    // the transfer function as a band list, the impedance curve, the spectrum of the FFT and
    // mixed modes. False (the trace untouched) when there is none yet or the wait ran out.
    bool CopyLiveCurve(TMemTrace& into, std::uint32_t waitMs);
    // Trace n takes `curve` (a latch or an import): named `proposed`, or as the name dialog says
    // when the settings ask for it (false, the trace unchanged, when cancelled); `beforeStore`
    // runs once the name is settled. The trace is shown, leaves the sum (which is rebuilt), is
    // saved under its default file name in `traceFolder` and stored in the project for the
    // chosen loudspeaker. False also when the set has no trace n.
    bool StoreInMemTrace(int n, const TMemTrace& curve, const std::string& proposed,
                         const std::function<void()>& beforeStore = {});
    void ToggleMemTrace(int n);
    void HideMemTrace(int n);
    void ShowAllMemTraces();
    void ToggleSumTrace();
    void CreateSum();
    void ComplexAdd();
    void FlipSum();
    void BuildSumTrace();
    std::int32_t SumMask() const;
    void ClearAll();
    // The common width of the eight traces (below 1: the live curve's) and the sum's.
    void SetMemTraceWidth(int width);
    void SetSumWidth(int width);
    // WM_VIEWCMD 45: the live-add curve into trace n.
    void AssignLiveAddToMemTrace(int n);
    bool SaveMemTrace(int n);
    bool LoadMemTrace(int n);
    void UpdateMemTraceIcons();
    void UpdateMemTraceHints();
    // The buttons' menu opens for trace n.
    void PrepareButtonMenu(int n);
    int MenuTrace() const { return menuTrace_; }
    // Trace n (1..8) renamed in the main window's name box; the keys reach the graph again
    // after the box closed.
    void RenameMemTrace(int n);

    // Draws the shown stored curves of the running mode onto the background.
    void DrawStored(QPainter& painter);
    // The graph the stored curves are drawn into: its axes, heights and coherence thresholds.
    GraphParams StoredCurveParams() const;

    // ---- the selected trace
    void SelectDefaultTrace();
    void SelectNextTrace();
    // Brings the target items of the selected-trace menu up to date, moves a selection whose
    // curve has gone on, and applies the chosen curve's gain.
    void updateMenus();
    void SelectTrace(std::int32_t code);
    // The stored curve the selection names (the memory, quick and sum traces), or none.
    TMemTrace* SelectedMemTrace() const;
    // The live curve shown or hidden (the ^ key and its menu item).
    void ToggleHideMain();
    bool MainHidden() const { return mainHidden_; }

    // ---- tools (rta_analysis_tools.cpp)
    // The cursor to where the live transfer function crosses the mode's memory trace; false
    // when they do not cross (the cursor stays).
    bool FindIntersectionAtCursor();
    // The search needs a band list in the mode's memory trace: without one its item is greyed,
    // and its hint says what it lacks.
    void UpdateIntersectionItem();
    // The crossover check of the live transfer function against the mode's memory trace or the
    // overlay: the cursor goes to the crossing, and the check's window shows it (modally unless
    // `show` is false). The crossing frequency, or -100.
    double CrossoverWithMemory(bool show = true);
    double CrossoverWithOverlay(bool show = true);
    // Whether each check has a curve to compare: a shown memory trace, or a shown overlay that
    // holds a grid curve, in the transfer mode.
    bool CrossoverWithMemoryAvailable() const;
    bool CrossoverWithOverlayAvailable() const;
    // The selected-trace menu: its caption item names the selected curve with its button's
    // image; the checks show the curve's smoothing, inversion and line width; the EQ curve has
    // no smoothing to choose; the menu pops up by itself in the transfer mode only.
    void UpdateSelectedTraceMenu();
    // The header's line of the selected curve (modes 1, 2 and 8): its smoothing as ticked in the
    // menu, and whether it is inverted.
    void ShowSelectedTraceInfo();
    // The curve choices of the cursor menu show the images of their curves' buttons.
    void GiveTraceItemsTheirImages();
    // The trace analyser on the selected stored curve: its settings asked (askAnalyser), the
    // curve analysed as the background draws it, and the result shown. False when cancelled or
    // no stored curve is selected and shown.
    bool RunTraceAnalyser();
    std::function<std::optional<TATSettings>(const TATSettings&)> askAnalyser;
    void ShowTraceAnalyserResult();
    // The calibration EQ of band mode `mode` (3..5) from the present band levels, the first band
    // from 990 Hz up as the reference; refused with a message without such a band or level.
    bool CalibrateBands(std::int32_t mode);
    // A band mode starting with every correction of its table at 0 says so in a box.
    void NoticeMissingBandCorrection(std::int32_t mode);

    // ---- markers (frequency markers in the frequency modes, time markers in the impulse mode)
    void ToggleMarker(int n);
    void SetMarkerAtCursor(int n);
    void ClearMarkers();
    void UpdateMarkerItems();
    std::int32_t MarkerKind() const;
    // The weighting the latch corrects by: 2 A, 1 C, 0 none.
    std::int32_t WeightingMode() const;

    // ---- small commands (rta_display_commands.cpp)
    // The analysis window of the mode group (0 rectangle, 1 triangle, 2 Hann, 4 Blackman,
    // 5 flat top); the data start afresh.
    void SetWindowType(std::int32_t type);
    std::int32_t WindowType() const;
    // 0 none, 1 C, 2 A: the band modes show the weighted levels, latches are corrected by it.
    void SetWeighting(std::int32_t mode);
    // The cursor on the peak, lasting (kept per mode group) or not.
    void SetCursorOnPeak(bool lasting);
    bool CursorOnPeakLasting() const;
    void SetMainInverted(bool inverted);
    bool MainInverted() const { return mainInverted_; }
    // The single delay measurement asked for: true once, for the next delay the thread finds.
    bool TakeSingleDelayRequest();
    void RequestSingleDelay() { singleDelay_ = true; }
    // The check marks of the menus these commands are on.
    void UpdateCommandChecks();

    // The pointer on the EQ curve: 0 none, 1 over a handle, 2 dragging its gain and frequency,
    // 3 dragging its bandwidth.
    int PeqState() const { return peqState_; }
    void SetPeqState(int state) { peqState_ = state; }

    // Runs a command item of the analyser's toolbars when it exists and is enabled.
    void ClickItem(const char* name);

    // The name dialog of a latch (tests replace it): the name, or nothing when cancelled.
    std::function<std::optional<std::string>(const std::string& proposed)> askName;
    // The folder latched traces are stored in (default: the program's trace folder).
    std::string traceFolder;

    // The live add of the transfer mode: while a memory trace is the selected curve, the complex
    // sum of the live curve and that trace (and the plain sum of their magnitudes, the optimum)
    // is computed and drawn, each when shown.
    void DrawLiveAdd(QPainter& painter);
    bool MemTraceSelected() const { return memTraceSelected_; }
    const TMemTrace* LiveAddTrace() const;
    const TMemTrace* OptimumTrace() const { return optimum_.get(); }
    // The stored look of the live-add and optimum traces (gains used, widths, the optimum shown,
    // polarity and delay of the sum), and back into the settings when the analyser closes.
    void ApplyAddTraceSettings(const RTASettings& settings);
    void KeepAddTraceSettings(RTASettings& settings) const;
    // Shows or hides the live-add trace (its menu item, the L key and the live-delay dialog).
    // Without a stored trace to add to, a box that closes itself says what is missing.
    void SetLiveAddShown(bool shown);
    void ShowLiveAddHint();

private:
    // After a box that took the focus: the digit keys latch and toggle through the graph.
    void giveFocusToGraph();
    // The trace analyser on the live curve (the main curve selected): its result goes to the
    // side panel's range line and into the box.
    bool analyseLiveCurve(const TATSettings& settings);
    std::vector<TTracePoint> drawnLiveCurve() const;
    void showAnalyserBox(double rangeDb, const std::string& text);
    double crossover(bool overlay, bool show);
    void connectItems();
    void connectCommands();
    void connectMenuTools();
    bool eventFilter(QObject* watched, QEvent* event) override;
    int liveAddMissingText() const;
    void connectViewSwitches();
    void connectLiveAdd();
    void checkAddTraceItems();
    void repaint();
    bool hasSum() const { return SumTrace() != nullptr; }
    GraphParams graphParams() const;
    void applySelection(std::int32_t code);
    // The button that stands for a selectable curve (memory traces, sum, EQ curve, overlay,
    // live curve); nullptr for the curves without one.
    TTBCustomItem* traceButton(std::int32_t code) const;
    // `item` shows the image list and image of the curve's button (none without a button).
    void takeButtonImage(TTBCustomItem& item, std::int32_t code) const;
    void drawMarkers(QPainter& painter);

    TRTA& rta_;
    int setType_ = -1;
    int menuTrace_ = 1;
    bool mainHidden_ = false;
    bool mainInverted_ = false;
    bool singleDelay_ = false;
    int peqState_ = 0;
    bool analysisPending_ = false;
    double analysisRange_ = 0.0;
    std::int32_t weighting_ = 0;
    std::array<TTBCustomItem*, kMemTracesPerSet> buttons_{};
    std::unique_ptr<TTBCustomImageList> images_;
    std::unique_ptr<TLiveAdd> liveAdd_;
    std::unique_ptr<TMemTrace> optimum_;
    bool memTraceSelected_ = false;
};

} // namespace quorvel
