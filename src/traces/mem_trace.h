#pragma once

// The curve object every window uses to hold a stored curve: the memory traces of the
// measurement windows, the sum traces, the peak-hold and live traces, the curves the project
// pages load for a moment. One object holds one curve of any data type together with its own
// header, the display settings that belong to it (colour, line width, smoothing, level offset,
// inversion, visibility, sum mode), the copies the drawing prepares, the curve analyser's range
// and results, and the last cursor readout.
//
// Payload by data type: 0 and 9 N samples (and the samples as drawn, scaled by 1/N unless
// given scaled); 1 N bins of magnitude and phase; 2 and 7 the points up to and including the
// first at or above fs/2, at most 310; 8 a list of band records. Other types leave the trace
// empty.
//
// Each trace has its own re-entrant lock. Every operation that reads or replaces the payload,
// the display copies or the band lists takes it; the simple field accessors do not. The
// drawing code takes Lock() while it works on the display copies.

#include "core/mess_info.h"
#include "dsp/impedance_peaks.h"
#include "dsp/trace_analyser.h"
#include "platform/sync/critical_section.h"
#include "traces/graph_params.h"
#include "traces/measurement_files.h"
#include "traces/trace_environment.h"
#include "traces/trace_grid.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Sum modes: off, complex (vector) sum, magnitude average.
inline constexpr int kSumOff = 0;
inline constexpr int kSumComplex = 1;
inline constexpr int kSumAverage = 2;

// The name of a sum trace in sum mode `mode`: the complex sum's text, or the average's for every
// other mode. A sum keeps this one name however it was made or shown.
std::string SumTraceName(int mode);

// Most points a point curve (types 2 and 7) keeps.
inline constexpr std::size_t kMaxCurvePoints = kTraceGridPoints;
// Most band records a band-list file may hold.
inline constexpr std::size_t kMaxBandRecords = 65536;

using GridCurve = std::array<TTracePoint, kTraceGridPoints>;

// A grid curve smoothed by a smoothing identifier (fraction 0 copies it), closed at fs, within
// its valid band: from lowerLimit up to bandTop (HeaderBandTop; 0 for none).
void SmoothGridCurve(const GridCurve& source, GridCurve& destination, double fs, int smoothing,
                     double lowerLimit, double bandTop);

// A linear spectrum of any length (bins up to half the sample rate) folded onto the standard
// grid as a spectrum of 16384 bins is: the points up to bin 63 of that length one by one, the
// higher ones as the mean of their group (the nearest bin where a group holds none).
void FoldSpectrumToGrid(std::span<const TSpectrumBin> bins, double sampleRate,
                        std::span<TTracePoint, kTraceGridPoints> out);

// Results of GetGridCurve.
inline constexpr int kGridOk = 0;
inline constexpr int kGridNotFoldable = 1; // a spectrum of another size than 16384 bins
inline constexpr int kGridPointsFailed = 2;
inline constexpr int kGridBandsFailed = 3;
inline constexpr int kGridNoGrid = -1;

// The four values of GetImpulseValues (-1 when not available).
struct ImpulseValues {
    double firstPeak = -1.0;
    double secondPeak = -1.0;
    double peakMean = -1.0;     // geometric mean of the two peaks
    double zeroCrossing = -1.0; // next phase zero crossing above sqrt(firstPeak * peakMean)
};

// What a trace hands its painter: copies of the display curve and of the settings it is drawn
// with, taken under the trace's lock so that the painting needs no lock.
struct TraceDrawCopy {
    std::int32_t dataType = -1;
    std::int32_t lineWidth = 1;
    std::int32_t colour = 0;
    bool groupDelay = false;    // the display copy holds group delays
    bool showCoherence = false; // band lists: the coherence strip is drawn
    TMessInfo header;
    GraphParams params;
    std::vector<TTracePoint> points;   // types 2 and 7
    std::vector<TPolar> bins;          // type 1
    std::vector<TTransferPoint> bands; // type 8, records 0..highIndex
    std::int32_t highIndex = -1;
};

class TMemTrace {
public:
    explicit TMemTrace(int slotNumber);
    virtual ~TMemTrace();
    TMemTrace(const TMemTrace&) = delete;
    TMemTrace& operator=(const TMemTrace&) = delete;

    // ----- fields
    void Show() { info_.Shown = 1; }
    void Hide() { info_.Shown = 0; }
    bool IsShown() const { return info_.Shown != 0; }
    // 0 empty, 1 loaded and shown, 2 loaded and hidden.
    int GetState() const;
    void SetLineWidth(int width) { lineWidth_ = width; }
    int GetLineWidth() const { return lineWidth_; }
    // A 24-bit RGB colour (GDI colour value).
    void SetColor(std::int32_t color) { color_ = color & 0xFFFFFF; }
    std::int32_t GetColor() const { return color_; }
    void SetInverted(bool inverted) { info_.Inverted = inverted ? 1 : 0; }
    bool GetInverted() const { return info_.Inverted != 0; }
    // The level offset in dB.
    void SetGain(double db) { info_.LevelOffset = db; }
    double GetGain() const { return info_.LevelOffset; }
    void AddGain(double db) { info_.LevelOffset += db; }
    // Whether the level offset applies when the trace enters a live sum.
    void SetUseGain(bool use) { useGain_ = use ? 1 : 0; }
    bool GetUseGain() const { return useGain_ != 0; }
    // The smoothing identifier; negative: the graph's default.
    void SetSmoothing(int smoothing) { info_.Smoothing = smoothing; }
    int GetSmoothing() const { return info_.Smoothing; }
    // A change marks the trace unsaved; mode 0 also hides it.
    void SetSumMode(int mode);
    int GetSumMode() const { return sumMode_; }
    void SetShowCor(bool show) { showCor_ = show ? 1 : 0; }
    bool GetShowCor() const { return showCor_ != 0; }
    void SetDrawParams(const GraphParams& params) { params_ = params; }
    const GraphParams& GetDrawParams() const { return params_; }
    void SetName(std::string_view name) { info_.Name.Set(name); }
    void SetFileName(std::string_view path) { info_.FilePath.Set(path); }
    void SetInfo(const TMessInfo& info) { info_ = info; }
    const TMessInfo& GetInfo() const { return info_; }
    int GetInfoTail() const { return info_.EvalDelay; }
    // The phase bit of the flags: true when the curve has phase.
    void SetInfoFlagBit2(bool hasPhase);
    bool GetInfoFlagBit2() const;
    int GetSlotNumber() const { return slotNumber_; }
    // 1 after the curve was read from or written to a file, 0 after any other change.
    int GetFileState() const { return fileState_; }
    // Bytes of the payload; for band lists the record count; -1 in a new object.
    int GetDataSize() const { return dataSize_; }

    // ----- payload (take Lock() while using the spans from another thread)
    // Types 2 and 7: the points, or the corrected copy when asked for and present.
    std::span<const TTracePoint> GetData(bool wantCorrected) const;
    std::span<const double> GetSamples() const { return samples_; }
    std::span<const double> GetSampleList() const { return sampleList_; }
    std::span<const TSpectrumBin> GetBins() const { return bins_; }
    std::span<const TTransferPoint> GetBands() const { return bands_; }
    // The copies the drawing prepares.
    std::span<TTracePoint> DisplayPoints() { return displayPoints_; }
    std::span<TSpectrumBin> DisplayBins() { return displayBins_; }
    std::span<TTransferPoint> DisplayBands() { return displayBands_; }
    platform::CriticalSection& Lock() const { return lock_; }

    bool IsSummable() const;
    bool IsMagnitudeOnly() const;
    // The number of band records of a band list, else -1.
    int GetBandCount() const;
    // Copies records 0 .. min(high, last) into `out` (at most out.size()).
    void CopyBandsTo(std::span<TTransferPoint> out, int high) const;
    // Frequency, magnitude and phase of band record i; (-1, -200, -9999) when there is none.
    TTracePoint GetBandPoint(int index) const;
    // The frequency of the peak the last drawing found; -1 when none.
    double GetSelectedFrequency() const;
    void SetPeakIndex(int index) { peakIndex_ = index; }

    // ----- putting curves in, taking them out
    // A time signal (types 0, 9): samples must hold N; the drawn samples are scaled by 1/N
    // unless `alreadyScaled`.
    void SetCurve(const TMessInfo& header, std::span<const double> samples, bool alreadyScaled);
    // A spectrum (type 1): bins must hold N.
    void SetCurve(const TMessInfo& header, std::span<const TSpectrumBin> bins);
    // A point curve (types 2, 7), cut after its first point at or above fs/2 (at most 310).
    void SetCurve(const TMessInfo& header, std::span<const TTracePoint> points);
    // A band list of records 0..high; fewer than three records change nothing.
    void SetBandCurve(const TMessInfo& header, std::span<const TTransferPoint> records, int high);
    // A curve made from points 0..high (closed at 48000 Hz when it ends below 24000 Hz), at
    // 48000 Hz, calibrated, measurement mode 10.
    void SetFromPoints(std::string_view name, std::span<const TTracePoint> points, int high);
    // Copies another trace's curve (scaling samples to their peak when asked); the own display
    // settings stay.
    void Assign(bool normaliseToPeak, const TMemTrace* source, bool wantCorrected);
    void Clear();

    // The curve on the standard grid: point curves as they are, band lists with invalid
    // records as -200 (inverted curves inverted), spectra of 16384 bins folded onto the grid.
    int GetGridCurve(std::span<TTracePoint, kTraceGridPoints> out) const;
    // The curve on the standard grid as it is drawn, smoothed by its own smoothing: a band list
    // over its valid records only (as the painter smooths it), -200 where it shows no value;
    // other curves as GetGridCurve gives them, smoothed from `lowerLimit` up.
    int GetSmoothedGridCurve(GridCurve& out, double lowerLimit) const;
    // The reference magnitude: the zero reference of point curves and spectra, the mean
    // magnitude of the valid records of a band list (0 when none), -1 otherwise.
    double GetRefLevel() const;
    // Applies a correction curve (an EQ trace on the standard grid) to a copy of the curve:
    // points and records are matched by frequency, and each call starts again from the
    // uncorrected curve.
    void AddCorrection(const TMemTrace* correction);
    // The readout at frequency f (at the peak when asked and known).
    CursorReadout GetCursorValues(bool usePeakPoint, double f) const;
    // The unwrapped phase of the drawn band list at f; -9999 when none.
    double GetBandValueAt(const CoherenceThresholds& thresholds, double f) const;
    ImpulseValues GetImpulseValues() const;
    double GetImpulseValueAt(double f) const;
    // Arms the curve analyser with its settings for the next drawing over lower..upper Hz.
    void SetAnalyzer(const TATSettings& settings, double lower, double upper);
    const TATSettings& GetAnalyzerSettings() const { return analyzerSettings_; }
    bool AnalyzerArmed() const { return analyzerArmed_ != 0; }
    double AnalyzerRangeLow() const { return analyzerLow_; }
    double AnalyzerRangeHigh() const { return analyzerHigh_; }
    void SetAnalyzerResults(const std::string& text, double peak, double low, double high);
    const std::string& GetAnalyzerText() const { return analyzerText_; }
    double GetAnalyzerPeak() const { return analyzerResult_[0]; }
    double GetAnalyzerLow() const { return analyzerResult_[1]; }
    double GetAnalyzerHigh() const { return analyzerResult_[2]; }
    // The text the trace is listed under: its name, else its file name without ".QLD", else
    // text 1018 and the slot number; text 1036 for an empty trace. With `withDelay` the delay
    // in ms follows. At most 255 characters.
    std::string GetDisplayName(bool withDelay) const;
    void SetReadout(const CursorReadout& readout) { readout_ = readout; }
    const CursorReadout& GetReadout() const { return readout_; }

    // ----- drawing
    // Prepares the display copy of a shown trace (smoothed, or group delay in the value modes
    // that show one) and copies it out; false for a hidden trace, which draws nothing.
    bool PrepareDraw(TraceDrawCopy& out, bool useCorrected);
    // The legend line: the display name (with the delay when asked), then " (g dB)" for a level
    // offset g that rounds to a whole number other than 0.
    std::string LegendText(bool withDelay) const;

    // ----- sums
    // Makes this trace the sum (sum mode 1) or magnitude average (sum mode 2) of the selected
    // summable traces of the sample rate of the first one taken. This trace is never an input.
    // An average lies among its members as they are drawn: each member counts with the level
    // it is drawn at (its magnitude over its drawing reference, with its level offset).
    void BuildSum(std::span<TMemTrace* const> traces, std::span<const bool> selected, int high);

    // ----- files and exports
    // ".QLD": header and payload, result 0. ".TXT"/".CSV" of a band list: one line per valid
    // record with a level, result the number of records. 1 when nothing was written.
    int SaveToFile(const std::string& path, bool useCorrected);
    // 0 loaded (hidden); 1 missing, unreadable, too short or not loadable; 2 band list rejected.
    // A file that is not loaded leaves the trace as it was.
    int LoadFromFile(const std::string& path);
    // The save dialog (title given); 0 when a ".QLD" file was saved.
    int SaveDialog(const std::string& title);
    // The file-open dialog of `kind`; true when a file was chosen and loaded. A chosen file that
    // was not loaded is named in `refused` (when given); this routine tells no one.
    bool LoadWithDialog(int kind, std::string* refused = nullptr);
    // The trace's file path; an empty one first becomes the first free default name in
    // `folder` (empty: the data folder's "TraceLatch"). Empty when there is no folder at all.
    std::string DefaultFileName(const std::string& folder);

protected:
    // For derived traces that set up their fields themselves.
    struct Bare {};
    TMemTrace(Bare, int slotNumber);

    void resetAnalyzer();
    void freePayload();
    template <class Fill>
    void setCurve(const TMessInfo& header, Fill fill);
    void finishCurveLocked(int dataType);
    bool bandValid(const TTransferPoint& point) const;

    mutable platform::CriticalSection lock_;
    std::uint8_t fileState_ = 0;
    std::vector<double> samples_;
    std::vector<TSpectrumBin> bins_;
    std::vector<TTracePoint> points_;
    std::vector<TTracePoint> corrected_;
    std::int32_t dataSize_ = -1;
    std::int32_t slotNumber_ = 0;
    GraphParams params_;
    std::int32_t color_ = 0;
    TMessInfo info_ = EmptyMessInfo();
    std::uint8_t analyzerArmed_ = 0;
    double analyzerLow_ = 0.0;
    double analyzerHigh_ = 0.0;
    std::string analyzerText_;
    std::array<double, 3> analyzerResult_{-1.0, -1.0, -1.0};
    TATSettings analyzerSettings_;
    std::uint8_t showCor_ = 0;
    std::int32_t sumMode_ = kSumOff;
    std::int32_t lineWidth_ = 0;
    CursorReadout readout_;
    std::vector<TTracePoint> displayPoints_;
    std::vector<TSpectrumBin> displayBins_;
    std::vector<TTransferPoint> bands_;
    std::vector<TTransferPoint> displayBands_;
    std::vector<TTransferPoint> uncorrectedBands_; // band list before AddCorrection
    std::vector<double> sampleList_;
    std::int32_t peakIndex_ = -1;
    std::uint8_t useGain_ = 0;
    std::unique_ptr<TImpAuswertung> impedance_;
};

// The save dialog's type change: filter entry 1 "QLD", 2 "TXT", 3 "CSV"; empty for the others
// (no change).
std::string SaveDialogTypeChange(int filterIndex);

} // namespace quorvel
