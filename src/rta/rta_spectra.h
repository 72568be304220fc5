#pragma once

// The arithmetic of the FFT and mixed modes: which of the 64 history slots a channel's average
// takes, the copy of those slots taken under "Party" (and nothing else done under it), the
// averaged spectrum (power mean in the FFT mode, magnitude mean in the mixed mode, or the
// calculation thread's running mean when the averaging is cumulative), the microphone
// correction per line, and the spectrogram's ring of columns with its colours and time labels.

#include "core/complex.h"
#include "core/mess_info.h"
#include "live/live_analyser_data.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// The slots the calculation thread cycles through (slot 0..63, counter 1..64).
inline constexpr int kSpectrumSlots = 64;

// How many of the newest spectra a channel's average takes: the averaging count once the ring
// holds that many (or has wrapped), else the spectra received; 1 when cumulative (the thread's
// running mean). 0: nothing to show.
int SpectrumAverageCount(int counter, bool full, int averages, bool cumulative);
// The slot of the k-th newest spectrum (k = 0 the newest) for a slot counter 1..64.
int SpectrumSlot(int counter, int k);

// What the painter needs of one channel, copied under "Party".
struct SpectrumCopy {
    int counter = 0;
    bool full = false;
    int count = 0;                         // spectra averaged (N)
    bool cumulative = false;               // spectra[0] the running mean, spectra[1] the newest
    std::array<double, kLiveLines> freq{}; // line frequencies
    std::vector<std::array<TComplex, kLiveLines>> spectra; // newest first (cumulative: see above)
};

// Copies channel `measurement` (HistoryB) or the reference (HistoryA) with the counter of line
// record `record`. False when "Party" was not had within `wait`; `out.count` 0 when the channel
// has nothing to show.
bool CopySpectrum(LiveAnalyserData& data, bool measurement, int record, int averages,
                  bool cumulative, platform::TimeoutMs wait, SpectrumCopy& out);

// Per line the factor of the microphone correction: reference / magnitude where the correction
// point is positive; a point that is not positive leaves its line as it is (factor 1).
std::array<double, kLiveLines> MicCorrectionFactors(std::span<const TTracePoint> correction,
                                                    double referenceMagnitude);

enum class SpectrumMean { Power, Magnitude };

struct AveragedSpectrum {
    // (f, averaged magnitude, 0) per line while f lies in (0, fs/2); the point after the last
    // has f = fs as the end mark.
    std::array<TTracePoint, kLiveLines> curve{};
    std::array<TTracePoint, kLiveLines> newest{};
    int points = 0;
};

// The average of a copied channel: power mean √(mean |X|²) or magnitude mean, microphone
// factors applied when given (measurement input only).
void AverageSpectrum(const SpectrumCopy& copy, SpectrumMean mean, double fs,
                     const std::array<double, kLiveLines>* factors, AveragedSpectrum& out);

// The level of a dot: 20·log10(m) + offset; none (false) for m not above 0.
bool DotLevel(double magnitude, double offsetDb, double& level);

// The spectrogram's ring of columns: 310 dB values each, the time of each column in ms since
// the reset, the current column, whether it has wrapped, and the single-shot stop.
class TSpectrogram {
public:
    // `columns` below 2 are taken as 2.
    void Reset(int columns);
    int Columns() const { return columns_; }
    int Current() const { return current_; }
    bool Wrapped() const { return wrapped_; }
    bool Stopped() const { return stopped_; }
    // New data: the counter differs from the last seen and the ring is not stopped. A new
    // column takes the time; the counter is remembered.
    bool TakeCounter(int counter, std::int32_t msSinceReset);
    // Row i of the current column: 20·log10(v) + offset, or -200 when v is not above 0.
    void SetValue(int row, double magnitude, double offsetDb);
    double Value(int column, int row) const;
    std::int32_t ColumnTime(int column) const;
    // After a new column: the next; past the last the ring wraps and, single-shot, stops.
    void Advance(bool singleShot);
    // The columns from oldest to newest as they are shown (the newest at the right edge).
    std::vector<int> DisplayOrder() const;

private:
    int columns_ = 0;
    int current_ = 0;
    bool wrapped_ = false;
    bool stopped_ = false;
    int lastCounter_ = -1;
    std::vector<double> values_; // column-major, kLiveLines per column
    std::vector<std::int32_t> times_;
};

// The colour of a spectrogram value: red at the top of the scale through yellow, green, cyan
// and navy to black `rangeDb` below it (0xAARRGGBB).
std::uint32_t SpectrogramColour(double valueDb, double topDb, double rangeDb);

// The whole-second time labels: for each display position (0 = left) where the recorded time
// first reaches the next multiple of `stepSeconds` (≥ 1), the position and its text ("3s").
struct TimeLabel {
    int position = 0;
    std::string text;
};
std::vector<TimeLabel> SpectrogramTimeLabels(std::span<const std::int32_t> timesInOrder,
                                             int stepSeconds);
// The label step in whole seconds so that labels stay at least `minPixels` apart.
int SpectrogramLabelStep(std::span<const std::int32_t> timesInOrder, double pixelsPerColumn,
                         double minPixels);

} // namespace quorvel
