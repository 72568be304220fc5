#pragma once

// The trace manager's eight trace slots and its main trace. A slot (Ttrace) holds one stored
// frequency response read from a file: a 310-point grid curve (".QLD" smoothed curve or old
// ".QMR") or a band list with coherence. It keeps its file, colour and state across runs in its
// "TM-" section of the settings file, carries display options (offset, smoothing, colour, show
// coherence), and the state of its row in the trace manager (label, show, options and "+"
// buttons), which the window mirrors. The main trace (TMAINTRACE) merges the slots switched to
// "+" into one weighted geometric mean, saves it and exports it as text.
//
// Everything runs on the UI thread; each slot's lock keeps a redraw from interleaving with a
// load.

#include "core/mess_info.h"
#include "dsp/smoothing.h"
#include "platform/sync/critical_section.h"
#include "traces/trace_grid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

inline constexpr int kTraceSlotCount = 8;
// The default colours of slots 1..8 (GDI colour values) and of the main trace.
inline constexpr std::array<std::int32_t, kTraceSlotCount> kTraceSlotColours = {
    255, 65280, 65535, 16711680, 16777215, 8388608, 16711935, 32768};
inline constexpr std::int32_t kMainTraceColour = 32768;
// Slot status.
inline constexpr int kSlotEmpty = 0;
inline constexpr int kSlotLoaded = 1;    // recorded at the current sample rate
inline constexpr int kSlotOtherRate = 2; // recorded at another one
inline constexpr double kNoPhaseValue = -9999.0;
// The options dialog's "no centre" value.
inline constexpr int kNoCenterOffset = -256;

using SlotGrid = std::array<TTracePoint, kTraceGridPoints>;

// The weight settings, indexed by weight 1..3 (index 0 unused).
struct TraceWeights {
    std::array<int, 4> exponent = {1, 10, 4, 1};
    std::array<int, 4> lineWidth = {1, 3, 2, 1};
};

// The weight settings of the program (section "Bewertung").
TraceWeights CurrentTraceWeights();

// The buttons of a slot's row as the engine wants them.
struct SlotButtons {
    bool showEnabled = false;
    bool showDown = false;
    bool optionsEnabled = false;
    bool averageEnabled = false;
    bool averageDown = false;
};

// What the options dialog shows while it is open.
struct SlotOptions {
    double offset = 0.0;
    int smoothing = 0;
    std::int32_t colour = 0;
    bool showCoherence = false;
};

class TMAINTRACE;

class Ttrace {
    friend class TMAINTRACE; // the merge reads the slots' curves under their locks

public:
    // Reads the slot's "TM-" section of `settingsFile` (empty: no settings) and loads its stored
    // file when it was loaded last time. `currentRate` is the program's sample rate.
    Ttrace(int slotNumber, std::int32_t defaultColour, std::string settingsFile, int currentRate);
    // Writes the "TM-" section back.
    virtual ~Ttrace();
    Ttrace(const Ttrace&) = delete;
    Ttrace& operator=(const Ttrace&) = delete;

    // Loads a file; a failure shows text 4210 ("Load error:") with the file name and leaves the
    // slot as it was. True when loaded.
    bool Load(const std::string& fileName);
    // Reads the file the header names (the slot is empty when it cannot be read).
    void ReadFile();
    void Clear();

    int SlotNumber() const { return slot_; }
    int Status() const { return status_; }
    double AverageLevel() const { return averageLevel_; }
    bool IsShown() const;
    TMessInfo GetInfo() const;
    std::string GetFileName() const { return info_.FilePath.Get(); }
    void SetWeight(int weight);
    int GetWeight() const;
    std::int32_t GetColor() const { return colour_; }
    void SetColor(std::int32_t colour);
    // While the options dialog is open these give its current values.
    double GetOffset() const;
    int GetSmoothing() const;
    bool GetShowCoh() const;
    double GetLowerFrequency() const { return info_.LowerFrequencyLimit; }
    // The zero reference while the "+" button is down, else 0.
    double GetMainValue() const;
    const SlotGrid& GetGridData() const { return grid_; }
    std::span<const TTransferPoint> GetBands() const { return bands_; }
    // The header's name, else the file name cut before ".QLD", else text 540.
    std::string DisplayName() const;

    // The options dialog: its start values, the centre offset it offers (kNoCenterOffset when
    // there is none), and what it stores on OK.
    SlotOptions OptionValues() const;
    int CenterOffset() const;
    void BeginOptions() { optionsOpen_ = OptionValues(); }
    void PreviewOptions(const SlotOptions& options) { optionsOpen_ = options; }
    void EndOptions(const std::optional<SlotOptions>& accepted);
    bool OptionsOpen() const { return optionsOpen_.has_value(); }

    // The trace analyser: armed by SetAnalyzer, run by the next drawing of a grid curve.
    void SetAnalyzer(double lower, double upper);
    bool AnalyzerArmed() const { return analyserArmed_; }
    void TakeAnalyzerResult(const std::string& text, double low, double peak, double high);
    const std::string& GetAnalyzerText() const { return analyserText_; }
    double GetAnalyzerLow() const { return analyserLow_; }
    double GetAnalyzerPeak() const { return analyserPeak_; }
    double GetAnalyzerHigh() const { return analyserHigh_; }
    double AnalyzerLowerFrequency() const { return analysisLower_; }
    double AnalyzerUpperFrequency() const { return analysisUpper_; }
    void DisarmAnalyzer() { analyserArmed_ = false; }

    platform::CriticalSection& Lock() const { return lock_; }

    // The row in the trace manager.
    SlotButtons Buttons;
    std::string LabelCaption;
    std::string LabelHint;
    // An empty slot's label in the language loaded now.
    void RefreshEmptyCaption();

    void SetCurrentRate(int rate) { currentRate_ = rate; }

protected:
    Ttrace(std::int32_t colour, std::string settingsFile); // the main trace
    void enableButtons();

    mutable platform::CriticalSection lock_;
    TMessInfo info_ = EmptyMessInfo();
    int status_ = kSlotEmpty;
    double averageLevel_ = 1.0;
    SlotGrid grid_{};
    int slot_ = 0;
    std::vector<TTransferPoint> bands_;
    bool showCoherence_ = false;
    std::int32_t colour_ = 0;
    std::string settingsFile_;
    int currentRate_ = 0;
    std::optional<SlotOptions> optionsOpen_;
    bool analyserArmed_ = false;
    std::string analyserText_ = "---";
    double analyserLow_ = -1.0;
    double analyserPeak_ = -1.0;
    double analyserHigh_ = -1.0;
    double analysisLower_ = 0.0;
    double analysisUpper_ = 0.0;

private:
    // A curve read from a file, which becomes the slot's only when the whole file was good.
    struct SlotCurve {
        TMessInfo info = EmptyMessInfo();
        SlotGrid grid{};
        std::vector<TTransferPoint> bands;
        double averageLevel = 1.0;
    };
    bool readCurve(const std::string& path, SlotCurve& curve) const;
    bool readGridCurve(const std::string& path, SlotCurve& curve) const;
    bool readSpectrum(const std::string& path, SlotCurve& curve) const;
    // The grid curve of `header` and its points; false when no point has a level.
    static bool gridCurve(const TMessInfo& header, const std::vector<TTracePoint>& points,
                          SlotCurve& curve);
    bool readBandList(const std::string& path, SlotCurve& curve) const;
    void takeCurve(SlotCurve curve, const std::string& path);
};

class TMAINTRACE : public Ttrace {
public:
    TMAINTRACE(std::int32_t colour, std::string settingsFile);
    ~TMAINTRACE() override;

    // Merges the slots whose "+" is down into the weighted geometric mean of their levels; the
    // number of slots merged.
    int Merge(std::span<Ttrace* const> slots, const CoherenceThresholds& thresholds,
              const TraceWeights& weights, bool shown);
    void Invalidate();
    // Whether there is a merged curve; enables the show and flip buttons with it.
    bool UpdateButtons();
    const TMessInfo& MergedInfo() const { return merged_; }
    bool SaveToFile(const std::string& fileName);
    // One line per merged point with a level, from the lower frequency limit to fs/2.
    bool ExportText(const std::string& fileName);

    bool FlipDown = false;

private:
    TMessInfo merged_ = EmptyMessInfo();
};

} // namespace quorvel
