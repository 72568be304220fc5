#pragma once

// The transfer-function display (mode 5): the main curve of a measurement as magnitude and
// phase over a logarithmic frequency axis, with its grid and labels, the cursor and its
// readout in the title panel, calibration and microphone correction, and the printout. The
// data and everything computed from it live in TFftDisplayData; this window draws them.
//
// Repaints are requested by posting WM_FFTREDRAW to the window (kFftRedraw… below), so that
// they run one after the other on the UI thread.

#include "dsp/phase_compensation.h"
#include "dsp/trace_analyser.h"
#include "platform/messages/window_messages.h"
#include "traces/graph_params.h"
#include "traces/overlay_flags.h"
#include "transfer/fft_display_data.h"
#include "transfer/fft_scales.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QColor;
class QComboBox;
class QHBoxLayout;
class QSpinBox;
class QLabel;
class QPrinter;
class QRectF;
class QTimer;

namespace quorvel {

// WParam of WM_FFTREDRAW.
inline constexpr platform::WParam kFftRedrawBackground = 32;          // the background
inline constexpr platform::WParam kFftRedrawBackgroundAndCurves = 33; // background, then curves
inline constexpr platform::WParam kFftRedrawCurves = 40;              // the curves
inline constexpr platform::WParam kFftRedrawWheelUp = 23;             // the mouse wheel turned
inline constexpr platform::WParam kFftRedrawWheelDown = 24;

namespace platform {
class WidgetMessageTarget;
}
class TFrameFFT;
class TCanvas;
struct GitterGUIArgs;
struct TGUIScheme;
class TMemTrace;
class TPaintBox32;
class TTBPopupMenu;
class TTBCustomItem;
class TTBDock;
class TTBToolbar;
class Ttrace;

// Phase display modes of this window: 0 magnitude only, 1 phase -180..180 degrees, 2 phase
// 0..360 degrees, 3..9, 20 and 21 group delay of growing span.
inline constexpr std::int32_t kFftPhaseOff = 0;
inline constexpr std::int32_t kFftPhaseNormal = 1;

// Where the window's toolbar layout is kept (under the current user).
inline constexpr const char* kFftToolbarKey = "Software\\Dravwerk\\Quorvel\\FFT Toolbar";

// What the cross-check compares the shown curve with.
inline constexpr int kCrossWithMemory = 0;
inline constexpr int kCrossWithOverlay = 1;

// Roles of the value edit SEWert.
inline constexpr std::int32_t kEditRange = 1;
inline constexpr std::int32_t kEditSpacing = 2;
inline constexpr std::int32_t kEditLowest = 3;
inline constexpr std::int32_t kEditOverlayGain = 4;

// Whether the calibration reminder was shown during this run (it is shown once).
bool& CalibrationReminderShown();

// The slot of quick trace n (1..8) of this window's kind.
using QuickTraceSlots = std::function<std::unique_ptr<TMemTrace>&(int n)>;

// What the window shows beyond its own life: the main curve with its headers and calibration,
// whether that curve is saved, the memory trace and the overlay. The main window keeps one for the
// whole run, so that a trip to another window finds the curve again and it stays until a new
// measurement or file replaces it; a window made without one keeps its own.
struct TFftKeptState {
    TFftKeptState();
    ~TFftKeptState();
    TFftKeptState(const TFftKeptState&) = delete;
    TFftKeptState& operator=(const TFftKeptState&) = delete;
    TFftDisplayData data;
    bool saved = false; // the shown curve was saved, or loaded from a file
    std::unique_ptr<TMemTrace> memory;
    std::unique_ptr<TMemTrace> overlay;
};

// What a measurement macro asks of the window for a curve of its run.
struct FftMacroRequest {
    std::string name;                   // the curve's name
    bool applySettings = false;         // the first curve of the run: the settings below
    std::int32_t smoothing = 0;         // 0..7
    std::int32_t phaseCompensation = 0; // 0 off, 1 impulse peak, 2 1 kHz
    std::string calFile;                // the calibration; empty: none
    std::string micFile;                // the microphone correction; empty: none
};

class TFFTDISPLAY : public QWidget {
public:
    // `settingsFile`: the main settings file ("FFT" section); `frame`: the side frame (may be
    // null); `kept`: what an earlier window of this run left (null: nothing, the window keeps
    // its own).
    TFFTDISPLAY(QWidget* parent, std::string settingsFile, TFrameFFT* frame,
                std::shared_ptr<TFftKeptState> kept = nullptr);
    ~TFFTDISPLAY() override;

    void Setup();
    void startfft();
    void SaveSettings();

    // Takes an impulse response: see UpdateFromMeasurement of the data. `measurement` is the
    // header of the measurement behind it; `macro` the measurement macro whose result it is
    // (null for none): the curve takes its name and, when it asks, its settings.
    bool UpdateFromMeasurement(std::span<const double> data, std::int32_t startIndex,
                               std::int32_t endIndex, std::int32_t curveKind, double minFrequency,
                               const TMessInfo& measurement, const FftMacroRequest* macro = nullptr,
                               StimulusBand band = {});
    // Loads a microphone correction named by a measurement macro and applies it to the curve
    // (the user's stored choice stays): the loader's result, 0 when it is in use.
    std::int32_t LoadMicCorrection(const std::string& file);

    void PaintBackground();
    void PaintCurves();
    void RequestRedraw(platform::WParam code);
    // The window lays itself out anew: background and curves are drawn again.
    void FrameResize() { RequestRedraw(kFftRedrawBackgroundAndCurves); }
    platform::WindowHandle Handle() const;

    // Calibration.
    void LOADCAL1Click();
    bool LoadLinCal(const std::string& file);
    bool LoadLogCal(const std::string& file);
    // A calibration chosen from a recent-file list: loaded as the kind of the shown curve and
    // switched on. False when it could not be used.
    bool LoadCalibration(const std::string& file);
    void CalibrationOn();
    void CalibrationOff();
    // No calibration in force; `faultyFile` names a configured file that is missing or damaged,
    // which is logged.
    void CalibrationUnavailable(const std::string& faultyFile = {});
    void CalclickExecute();
    // Save is offered while a curve exists; the calibration switch while Save is and the curve
    // was measured (a curve from a file is shown as it was stored).
    void UpdateSaveCalEnabling();
    // Saves the measured curve as a calibration file and loads it back.
    void SaveAsCalExecute();
    void CheckCalMatch();
    void MicCalExecute();
    // The program's microphone correction was loaded anew: the item and the curve follow it.
    void ReloadMicCal();
    // Chooses another correction file and uses it.
    void LiveLoadMicCalExecute();
    void PrepareDisplayCurve();

    // The level offset of the main curve (dB); with `updateFrame` the side frame shows it.
    void SetLevelOffset(std::int32_t dB, bool updateFrame);
    void SetPhaseCompensation(std::int32_t which);

    // Cursor on the peak ("P") and the peak lock.
    void SetOnPeakExecute();
    void LockOnPeakExecute();
    void SetRangeCursor(double dB);

    // Printing: the dialog (a PDF file is always offered), then PrintTo.
    void DruckenExecute();
    bool PrintTo(QPrinter& printer, bool colour);
    // Sets up the printer in place of the print dialog (tests); empty: the dialog. False cancels.
    std::function<bool(QPrinter&)> askPrinter;

    // ---- files, export, picture, information, overlay (fft_display_files.cpp)
    void LoadExecute();
    bool LoadFile(const std::string& file);
    void saveitExecute();
    bool SaveTo(const std::string& file);
    void asciisaveExecute();
    int ExportAsciiTo(const std::string& file);
    void Bitmap1Click();
    TTBCustomItem* Bitmap1 = nullptr; // the picture item of the file menu
    // The plot picture with the scale strips around it, as the picture file holds it.
    QImage PictureWithScales(const QImage& plot) const;
    void InfoExecute();
    void LiveOverlayExecute();
    void LoadOverExecute();
    bool LoadOverlay(const std::string& file);
    // The overlay drawn inverted ("FLIP" of the "FFT" section): one switch for every overlay.
    void aFlipOverExecute();
    void SetOverlayFlipped(bool flipped);
    bool OverlayFlipped() const { return overlayFlipped_; }
    TTBCustomItem* aFlipOver = nullptr;
    // The overlay's smoothing: kOverlayAsLoaded or kOverlayLinked toggle that choice, 0..7 set
    // the step.
    void SetOverlaySmoothing(int choice);
    int OverlaySmoothFlags() const { return overlaySmoothFlags_; }
    std::string OverlayHint() const;
    void LinewoClick();
    // The overlay's menus are shown, and its switch enabled, only while the program's option
    // ("ShowOverlay") offers overlays.
    void ApplyOverlayOption();
    void LiniendickeClick();
    // "Line width: 2".
    static std::string LineWidthHint(std::int32_t width);
    std::int32_t MainLineWidth() const { return mainLineWidth_; }
    void SaveButtonState(bool saved);

    // ---- mouse, keys, cursor, markers (fft_display_edit.cpp)
    void PBFFTMouseDown(Qt::MouseButton button, int x, int y);
    void FormMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y);
    void PBFFTMouseUp(Qt::MouseButton button, int x, int y);
    // Returns the key, 0 when it was used (platform virtual key, shift-state bits).
    std::uint16_t HandleKeyDown(std::uint16_t key, int shift);
    // Whether the key table has a command on a key with Ctrl (Ctrl+P prints); the main window
    // leaves such keys to the window.
    static bool HasKeyCommand(std::uint16_t key, int shift);
    void AutoSelectCursorTarget();
    void NextCursorTarget();
    void SelectCursorTarget(std::int32_t target);
    void SetMarker(int n);
    void ToggleMarker(int n);
    std::string MarkerCaption(int n) const;
    void MaxFQExecute();
    // The cross-check of the shown grid curve with the memory trace or the overlay: the crossing
    // frequency becomes the cursor's; the check's window opens at the mouse with `showWindow`.
    bool CrossCheckAvailable(int with) const;
    std::optional<double> CrossCheck(int with, bool showWindow);
    void SetDisplayRange(double start, double stop);
    int PEQGrab() const { return peqGrab_; }
    bool ZoomDragActive() const { return zoomActive_; }
    std::int32_t CursorPixel() const { return cursorPos_; }
    bool DeltaCursor() const { return deltaCursor_; }
    TTBPopupMenu* pop1 = nullptr;
    // The popup's cursor-target items with their targets, refreshed when it opens.
    void UpdatePopupTargets();
    const std::vector<std::pair<TTBCustomItem*, std::int32_t>>& PopupTargets() const {
        return popTargets_;
    }

    // ---- repetition, macro snapshot, trace analyser, toolbar modes (fft_display_tools.cpp)
    // Stops the MLS window's repetition, or starts it again when its last macro repeats.
    void ArepeatExecute();
    // The repeat item after a measurement or at start: checked while the MLS window repeats.
    void UpdateRepeatItem();
    // The snapshot popup at the mouse; SnapshotTo writes the set-up into macro slot 3..12.
    void LabSnapClick();
    bool SnapshotTo(std::int32_t slot);
    // The trace analyser on the cursor's target (a trace-manager slot or its main trace).
    bool TraceAnalyserExecute();
    // Asks for the analyser's settings in place of its dialog (tests); empty: the dialog.
    std::function<std::optional<TATSettings>(const TATSettings&)> askAnalyser;
    void HideRangeCursors();
    // Runs the analyser on the shown curve at every repaint, its result in the side frame's
    // range line; a second call stops it and empties the line.
    void ToggleRangeAnalyser();
    double RangeBorderLow() const { return rangeBorders_[0]; }
    double RangeBorderHigh() const { return rangeBorders_[1]; }
    // 0 one toolbar with submenus, 1 the laboratory toolbars with the preset menus.
    void SetToolbarMode(std::int32_t mode);
    std::int32_t ToolbarMode() const { return toolbarMode_; }
    TTBCustomItem* Arepeat = nullptr;
    TTBCustomItem* LabSnap = nullptr;
    TTBPopupMenu* SnapTo = nullptr;
    // The frequency views and scales, opened by a click on the frequency scale under the plot.
    TTBPopupMenu* subFQ = nullptr;
    void BottomStripClick(QPoint global);
    TTBCustomItem* TraceAnalyzerTool1 = nullptr;
    TTBCustomItem* tbHideRangeCursors = nullptr;
    TTBCustomItem* aXCurve = nullptr; // shows or hides the target curve
    TTBToolbar* TBToolbar3 = nullptr; // repetition and snapshot
    TTBToolbar* TBToolbar4 = nullptr; // the range presets
    TTBToolbar* TBToolbar5 = nullptr; // the lowest-level and overlay-gain presets
    TTBToolbar* labCalOver = nullptr; // calibration and overlay
    TTBToolbar* LabPeaks = nullptr;   // cursor on the peak, analyser, X-curve settings
    // The preset submenus of the laboratory style.
    TTBCustomItem* Labyrange = nullptr;
    TTBCustomItem* LabSpace = nullptr;
    TTBCustomItem* slowDB = nullptr;
    TTBCustomItem* Laboverlaygain = nullptr;
    // The quick-trace buttons' rename and clear items (the main window's actions).
    std::array<TTBCustomItem*, 8> tbRenameQT{};
    std::array<TTBCustomItem*, 8> clearQT{};

    // ---- EQ curve, quick traces, memory trace, sum (fft_display_traces.cpp)
    void aPEQExecute();
    void aFlipPEQExecute();
    void aDrawPEQExecute();
    void tbUsePEQonMainClick();
    void SetQuickTraceSlots(QuickTraceSlots quickSlots);
    TMemTrace* QuickTrace(int n) const;
    void MBClick(int n, bool shift);
    void ToggleQuickTrace(int n);
    void AssignQuickTrace(int n);
    void UpdateSum();
    void QuickTraceHints();
    void removeFromQTList(int n);
    void ShowSumme();
    void aCreateSummeExecute();
    void aCreateComplexSumExecute();
    void aFlipSummeExecute();
    void SaveSummeExecute();
    // The sum copied into quick trace n by the main window (with the EQ curve when tbUseOnSum
    // is checked) and kept for the chosen loudspeaker.
    void StQtClick(int n);
    void tbUseOnSumClick();
    void tbShowTraceLabelsClick();
    // The memory-trace line width: 1, 2, 3, 5 or -1 (as the main curve).
    void SetMemTraceWidth(std::int32_t width);
    std::array<TTBCustomItem*, 8> StQt{};
    TTBCustomItem* tbUseOnSum = nullptr;
    TTBCustomItem* tbShowTraceLabels = nullptr;
    TTBCustomItem* smMTW = nullptr;
    void CopyToMemory();
    void ToggleMemory();
    TMemTrace& SumTrace() { return *sumTrace_; }
    TMemTrace& MemoryTrace() { return *memTrace_; }
    TMemTrace& OverlayTrace() { return *overlayTrace_; }
    const std::array<bool, 8>& SumSelection() const { return sumSelection_; }

    // The project loudspeakers (fft_loudspeakers.cpp): the list is offered with a project that
    // keeps its quick traces per loudspeaker; choosing one makes the quick traces and the sum
    // its own.
    QComboBox* cbLautsprecher = nullptr;
    TTBCustomItem* tbPManager = nullptr;
    void FillLautsprecherCombo();
    void cbLautsprecherChange();
    // The list is shown and an entry chosen: its loudspeaker; else -1.
    std::int32_t SelectedSpeaker() const;
    bool UsePEQOnMain() const { return usePEQOnMain_; }

    // ---- display options and scales (fft_display_options.cpp)
    void SetPhaseMode(std::int32_t mode);
    std::int32_t PhaseDisplayMode() const { return phaseMode_; }
    // The level curve beside the phase: the label style's amplitude switch and the live style's
    // phase-only item; switching the level off turns the phase on.
    void AmplitudeShowClick();
    void PhaseOnlyClick();
    bool LevelCurveShown() const { return amplitudeShown_ && !phaseOnly_; }
    void SetValueEditMode(std::int32_t role);
    std::int32_t ValueEditMode() const { return valueEditMode_; }
    void werteChange(int value);
    void SetRange(std::int32_t rangeDB);
    void SetLowDB(std::int32_t lowDB);
    void SetSpacing(std::int32_t stepDB);
    void AutoSpace();
    void ShowFrequencyPreset(int which);
    void SetUserRange();
    void NoShowMainExecute();
    void aFillTraceExecute();
    // The frequency scale of the plot and its bottom strip (kFftPlainFrequencyScale or a band
    // scale 0..2).
    void SetBandScale(std::int32_t mode);
    std::int32_t BandScale() const { return bandScale_; }
    std::array<TTBCustomItem*, 4> bandScaleItems{};
    // Where the last background wrote its labels, and the bottom strip's last labels.
    const FftLabelArea& LabelArea(FftLabel label) const { return labelAreas_[label]; }
    const std::string& LabelText(FftLabel label) const { return labelTexts_[label]; }
    const std::vector<std::string>& BottomScaleTexts() const { return bottomLabels_; }
    void SetCompMode(std::int32_t mode);
    void OptiFit();
    // A click on the dB scale: the grid spacings with the left button, the ranges with the right.
    void ScaleStripClick(Qt::MouseButton button, QPoint global);
    bool MainHidden() const { return mainHidden_; }
    // The phase mode the grid, the scales and the stored curves are drawn with: while the main
    // curve is hidden, the one it was shown with (the window's own mode is off meanwhile).
    std::int32_t PicturePhaseMode() const { return mainHidden_ ? hiddenPhaseMode_ : phaseMode_; }
    bool ControlsUpdating() const { return controlsUpdating_; }
    void SetControlsUpdating(bool on) { controlsUpdating_ = on; }
    QSpinBox* SEWert = nullptr;
    QLabel* LabText = nullptr;
    QWidget* pbLeftScale = nullptr;
    QWidget* pbRight = nullptr;
    TTBToolbar* TBMagic = nullptr;
    std::array<TTBCustomItem*, 8> MB{};
    TTBCustomItem* Summe = nullptr;
    TTBCustomItem* aPEQ = nullptr;
    TTBCustomItem* aFlipPEQ = nullptr;
    TTBCustomItem* aDrawPEQ = nullptr;
    TTBCustomItem* tbUsePEQonMain = nullptr;
    TTBCustomItem* saveit = nullptr;
    TTBCustomItem* LiveOverlay = nullptr;
    std::array<TTBCustomItem*, 12> phaseItems{};
    // The phase compensation's items of the phase menu: off, to the impulse peak, at 1 kHz.
    std::array<TTBCustomItem*, 3> compItems{};

    TFftDisplayData& Data() { return data_; }
    const TFftDisplayData& Data() const { return data_; }
    const QImage& CurveBitmap() const { return curveBitmap_; }
    std::string TopCaption() const;
    double XScale() const { return xScale_; }
    double CursorFrequency() const { return cursorFreq_; }
    double PeakFrequency() const { return peakFrequency_; }
    std::int32_t BackgroundCount() const { return backgrounds_; }
    std::int32_t CurveCount() const { return curves_; }
    std::int32_t SelectedTrace() const { return selectedTrace_; }

    // Components named as the window's form names them.
    TTBDock* FFTDockTop = nullptr;
    TTBToolbar* LiveToolBar = nullptr;
    TTBToolbar* LabSetting = nullptr;
    QLabel* pTop = nullptr;
    QWidget* pbFFT = nullptr;
    TPaintBox32* pbBottom = nullptr;
    QComboBox* cbSmooth = nullptr;
    QTimer* statusTimer = nullptr;
    QTimer* calCheckTimer = nullptr;
    QTimer* infoTimer = nullptr; // the calibration reminder, once per run
    TTBCustomItem* Calclick = nullptr;
    TTBCustomItem* lc1 = nullptr;
    TTBCustomItem* aSaveAsCal = nullptr;
    TTBCustomItem* MicCal = nullptr;
    TTBCustomItem* LiveLoadMicCal = nullptr;
    TTBCustomItem* LiveMicCal = nullptr;
    TTBCustomItem* tbUseMC = nullptr;
    TTBCustomItem* livePhase = nullptr;
    TTBCustomItem* Drucken = nullptr;
    TTBCustomItem* Main1 = nullptr;
    TTBCustomItem* SetOnPeak = nullptr;
    TTBCustomItem* LockOnPeak = nullptr;
    TTBCustomItem* LabCal = nullptr;
    TTBCustomItem* LabPhase = nullptr;
    TTBCustomItem* LabAShow = nullptr;
    TTBCustomItem* tbPhaseOnlyLive = nullptr;
    TTBCustomItem* LabPrint = nullptr;

    std::int32_t MicLoadResult = 0;
    std::int32_t CalLoadResult = 0;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class PlotBox;
    class ScaleStrip;
    class BottomStrip;
    void buildCommandMenus(TTBCustomItem& root, bool primary);
    void addFrequencyItems(TTBCustomItem& parent, bool primary);
    // The recent calibrations at the end of a calibration menu.
    void addRecentCalibrations(TTBCustomItem& menu);
    void buildMagicBar();
    void buildValueEdit(QHBoxLayout& row);
    // The stored curves over the main one; `forPrint` leaves out the cursor's readout and the
    // zoom band.
    // The overlay in the scheme's overlay colours; its readout when it carries the cursor, else
    // `targetReadout`.
    CursorReadout drawOverlay(TCanvas& canvas, const QImage& image,
                              const CursorReadout& targetReadout);
    // The trace analyser on the shown overlay: range borders, the cursor on its peak, the
    // result in a box. False when the overlay's kind of curve is not analysed.
    bool analyseOverlay(const TATSettings& settings);
    void drawStoredTraces(QImage& image, bool forPrint = false);
    void printScaleLabels(QPainter& painter, const QRectF& graph, double fStart, double fEnd,
                          const QColor& colour);
    void drawTraceManagerSlots(TCanvas& canvas, const QImage& image);
    GraphParams graphParams(const QImage& image) const;
    // The grid of a picture of `width` by `height` pixels in `scheme`: the screen's and the
    // printout's alike.
    GitterGUIArgs gridArgs(int width, int height, const TGUIScheme& scheme) const;
    void paintLeftScale(QPainter& p, int w, int h);
    void paintRightScale(QPainter& p, int w, int h);
    void updatePhaseItems();
    void forcePhaseOn();
    // Checks the compensation in force; the two compensations are offered only for a grid curve
    // shown as phase.
    void updateCompItems();
    // "Apply EQ to main curve": enabled and checked only where the EQ can be applied.
    void updateUsePEQItem();
    void updateUsePEQItem(TTBCustomItem& item) const;
    void updateOverlayControls();
    // The overlay item's check, image and hint (updateOverlayControls also leaves the overlay
    // gain edit when there is no overlay shown).
    void showOverlayState();
    void releasePeakLock();
    // The phase compensation the side frame's choice asks for.
    TPComp phaseCompensation() const;
    double frequencyAt(int x) const;
    int pixelOf(double f) const;
    void refreshPeqEditor();
    platform::MessageResult WMFFTRedraw(platform::MessageId msg, platform::WParam w,
                                        platform::LParam l);
    void buildToolbars();
    void buildToolBars2();
    // Whether the window shows a curve (also one an earlier window left), and the controls that
    // follow such a curve when the window opens on it.
    bool keptCurve() const;
    void showKeptCurve();
    // The trace-manager slot (targets 1..5, 11..13) or main trace (6) behind a cursor target
    // when it is shown; null otherwise.
    static Ttrace* traceManagerTrace(std::int32_t target);
    // A zoom drag's x within the plot.
    int zoomX(int x) const;
    bool targetExists(std::int32_t target) const;
    TMessInfo quickTraceHeader() const;
    void addQuickTraceActions(TTBCustomItem& button, int n);
    // The range and spacing presets into the first parent, the lowest-level and overlay-gain
    // presets into the second; returns the range, spacing, lowest-level and gain submenus.
    std::array<TTBCustomItem*, 4> addPresetMenus(TTBCustomItem& rangeParent,
                                                 TTBCustomItem& levelParent);
    void arrangeToolbars();
    // The hints of the frequency-view items: the range each one shows.
    void updateFrequencyViewHints();
    // Every toolbar of the window, in the order they are made.
    std::vector<TTBToolbar*> toolbars() const;
    void addRangeAndCursorMenus(TTBCustomItem& parent, bool primary);
    void updateCursorTargetMenu();
    void updateCalHint();
    // The calibration switch of the window. A curve from a file is shown with the calibration it
    // was stored with: while one is shown, the switch is kept apart from its header and goes back
    // into the header of the next measured curve.
    bool calibrationSwitchedOn() const;
    void setCalibrationSwitch(bool on);
    // After a measurement macro's curve was saved as a calibration: asks whether `file` becomes
    // that macro's calibration.
    void offerAsMacroCalibration(const std::string& file);
    void chooseCalibrationAfterKindChange();
    // The calibration and the microphone correction a macro names (or none of either).
    void applyMacroCorrections(const FftMacroRequest& macro);
    void statusTimerTimer();
    void calCheckTimerTimer();
    void checkCalibrationReminder();
    void infoTimerTimer();
    void cbSmoothChange();
    void buildLoudspeakerList();
    void rememberSelectedSpeaker();
    // The loudspeaker list and the smoothing list in the list colours (or the style's).
    void colourLists();
    // The quick trace n object, made when the slot is still empty.
    TMemTrace* ensureQuickTrace(int n);
    bool fillingSpeakers_ = false;
    TTBCustomItem* speakerItem_ = nullptr;
    MicCorrectionInput micInput() const;
    // The sample rate of the shown curve, the program's while none is shown.
    std::int32_t curveRate() const;
    // The microphone item, its hint and the shown curve's flag after the program's correction.
    void showMicState();
    // The correction was chosen or switched: the item and the curve follow.
    void micChanged();
    // The microphone-correction items of both menu styles shown or hidden.
    void showMicItems(bool shown);
    // Print in both menu styles: shown (and enabled) while there is a curve to print; Save
    // enabled likewise.
    void showPrintItems(bool shown);
    // The calibration switch's command, when the switch is enabled.
    void runCalclick();
    TTBCustomItem* labMicCal_ = nullptr;
    TTBCustomItem* labSave_ = nullptr;
    TTBCustomItem* labLiveMicCal_ = nullptr;
    std::vector<TTBCustomItem*> overlayMenus_;
    std::vector<TTBCustomItem*> overlayToggles_;
    void drawMainCurve(QImage& image, std::int32_t lineWidth, bool forPrint);
    void writeLabels(QImage& image);

    std::string settingsFile_;
    TFrameFFT* frame_;
    std::shared_ptr<TFftKeptState> kept_;
    TFftDisplayData& data_;
    std::unique_ptr<platform::WidgetMessageTarget> target_;
    QImage backBitmap_;
    QImage curveBitmap_;
    double xScale_ = 0.0;
    double yScale_ = 0.0;
    double yOffset_ = 0.0;
    std::int32_t phaseMode_ = kFftPhaseOff;
    std::int32_t selectedTrace_ = -1;
    std::int32_t backgrounds_ = 0;
    std::int32_t curves_ = 0;
    double cursorFreq_ = 0.0;
    bool cursorActive_ = false;
    bool peakLock_ = false;
    double rangeCursorDB_ = -1.0;
    std::int32_t peakIndex_ = -1;
    double peakFrequency_ = 0.0;
    double peakLevel_ = 0.0;
    std::int32_t compensation_ = 2;
    std::array<TTBCustomItem*, 3> labCompItems_{};
    // The items of the low, mid, high and user frequency views, in every menu that has them.
    std::array<std::vector<TTBCustomItem*>, 4> frequencyViewItems_{};
    // The line-width items of the main curve and of the overlay; their hints give the width.
    std::vector<TTBCustomItem*> mainWidthItems_;
    std::vector<TTBCustomItem*> fillTraceItems_;
    std::vector<TTBCustomItem*> overlayWidthItems_;
    // The overlay gain's presets and value-edit role: offered only while an overlay is shown.
    std::vector<TTBCustomItem*> overlayGainItems_;
    void showOverlayGainItems();
    std::string calMatchText_;
    bool controlsUpdating_ = false;
    bool saving_ = false;
    bool ownsGdipObjects_ = false;
    TTBCustomItem* labMain_ = nullptr;
    TTBCustomItem* labLockOnPeak_ = nullptr;

    // Editing state.
    int peqGrab_ = 0;
    bool zoomActive_ = false;
    int zoomStart_ = 0;
    int zoomEnd_ = 0;
    std::int32_t rememberedCursorPos_ = 0;
    std::int32_t cursorPos_ = -1;
    std::int32_t cursorStep_ = 0;
    bool deltaCursor_ = false;
    double deltaReference_ = -200.0;
    double deltaReferenceFrequency_ = 0.0;
    double lastReadoutLevel_ = -200.0; // the main curve's last cursor readout
    double lastReadoutFrequency_ = 0.0;
    bool mainHidden_ = false;
    std::int32_t hiddenPhaseMode_ = 0;
    bool selectedBeforeHide_ = false;
    std::int32_t lastPhaseMode_ = kFftPhaseNormal;
    TTBPopupMenu* scalePresets_ = nullptr;
    bool amplitudeShown_ = true;
    bool phaseOnly_ = false;
    std::int32_t valueEditMode_ = kEditRange;
    bool autoGridStep_ = false;
    bool usePEQOnMain_ = false;
    std::int32_t mainLineWidth_ = 1;
    std::int32_t overlayLineWidth_ = 1;
    int overlaySmoothFlags_ = kOverlayAsLoaded;
    bool overlayFlipped_ = false;
    TTBCustomItem* labFlipOver_ = nullptr;
    int overlaySmoothingAsLoaded_ = 0;
    double curveMaximum_ = 0.0;
    QuickTraceSlots quickSlots_;
    std::array<std::unique_ptr<TMemTrace>, 8> ownQuickTraces_;
    std::array<bool, 8> sumSelection_{};
    std::unique_ptr<TMemTrace> sumTrace_;
    void giveSumAColour();
    TMemTrace* memTrace_ = nullptr;     // kept_'s
    TMemTrace* overlayTrace_ = nullptr; // kept_'s
    std::array<TTBCustomItem*, 5> markerItems_{};
    TTBCustomItem* qtSum_ = nullptr;
    std::vector<std::pair<TTBCustomItem*, std::int32_t>> popTargets_;
    std::array<double, 2> rangeBorders_{-1.0, -1.0};
    int analyzerFlags_ = 0;
    std::string rangeAnalyserText_; // the side frame's range line while bit 0 is set
    std::int32_t toolbarMode_ = 0;
    std::int32_t bandScale_ = kFftPlainFrequencyScale;
    std::array<FftLabelArea, 4> labelAreas_{};
    std::array<std::string, 4> labelTexts_;
    std::vector<std::string> bottomLabels_;
};

} // namespace quorvel
