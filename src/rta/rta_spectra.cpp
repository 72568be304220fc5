/*
 * Turns the live analyser's stored spectra into averaged curves and into a spectrogram.
 * CopySpectrum takes the slots of one channel under the "Party" lock, and AverageSpectrum then
 * works on that private copy, so the arithmetic does not hold the lock. The spectrogram ring is
 * filled column by column: TakeCounter has to accept the counter first, SetValue then writes the
 * rows of the current column, and Advance moves on. DisplayOrder gives the column order from which
 * times can be passed to the label functions, which expect the oldest first.
 */
#include "rta/rta_spectra.h"

#include "graphics/display_elements.h"
#include "platform/sync/mutex.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

int SpectrumAverageCount(int counter, bool full, int averages, bool cumulative) {
    averages = std::clamp(averages, 1, kSpectrumSlots);
    // With averages 16 and counter 10 the result is 10 on the first pass; once the ring has
    // wrapped it is 16, whatever the counter is, because older slots hold valid spectra too.
    int n = counter >= averages || full ? averages : counter;
    if (cumulative && n >= 1) n = 1;
    return std::max(n, 0);
}

// The counter is one ahead of the slot last written, so counter 1 with k 0 gives slot 0. Going
// further back wraps round the ring: counter 2 with k 3 gives -2, which becomes slot 62.
int SpectrumSlot(int counter, int k) {
    int s = counter - 1 - k;
    while (s < 0)
        s += kSpectrumSlots;
    return s % kSpectrumSlots;
}

bool CopySpectrum(LiveAnalyserData& data, bool measurement, int record, int averages,
                  bool cumulative, platform::TimeoutMs wait, SpectrumCopy& out) {
    // A failed wait returns before anything is copied and without a Release, since the lock is not
    // held; `out` keeps its earlier contents.
    if (!platform::WaitForSingle(data.Party(), wait).Acquired()) return false;
    const TLiveTransferLine& r = data.lines[static_cast<std::size_t>(record)];
    out.counter = r.count;
    out.full = r.ringFull != 0;
    out.cumulative = cumulative;
    out.count = SpectrumAverageCount(out.counter, out.full, averages, cumulative);
    for (int i = 0; i < kLiveLines; ++i)
        out.freq[static_cast<std::size_t>(i)] = data.lines[static_cast<std::size_t>(i)].freq;
    // Cumulative data needs two slots although its count is 1: slot 0 is the running mean and slot
    // 1 the newest spectrum. They are fixed places, so SpectrumSlot is not used for them.
    const int taken = out.count < 1 ? 0 : cumulative ? 2 : out.count;
    out.spectra.resize(static_cast<std::size_t>(taken));
    for (int k = 0; k < taken; ++k) {
        const int slot = cumulative ? k : SpectrumSlot(out.counter, k);
        auto& dst = out.spectra[static_cast<std::size_t>(k)];
        for (int i = 0; i < kLiveLines; ++i)
            dst[static_cast<std::size_t>(i)] =
                measurement ? data.HistoryB(slot, i) : data.HistoryA(slot, i);
    }
    data.Party().Release();
    return true;
}

// Lines beyond the end of a short correction keep the factor 1. With a reference of 1.0, a
// correction magnitude of 2.0 gives the factor 0.5.
std::array<double, kLiveLines> MicCorrectionFactors(std::span<const TTracePoint> correction,
                                                    double referenceMagnitude) {
    std::array<double, kLiveLines> f;
    f.fill(1.0);
    const std::size_t n = std::min<std::size_t>(correction.size(), kLiveLines);
    for (std::size_t i = 0; i < n; ++i)
        if (correction[i].mag > 0.0) f[i] = referenceMagnitude / correction[i].mag;
    return f;
}

void AverageSpectrum(const SpectrumCopy& copy, SpectrumMean mean, double fs,
                     const std::array<double, kLiveLines>* factors, AveragedSpectrum& out) {
    // Cleared before the early return, so an empty channel leaves no stale point count; the arrays
    // themselves are not cleared.
    out.points = 0;
    const int n = copy.count;
    if (n < 1 || copy.spectra.empty()) return;
    int i = 0;
    // Stops one line short of the array so that the end mark written after the loop still has
    // room.
    for (; i < kLiveLines - 1; ++i) {
        const double f = copy.freq[static_cast<std::size_t>(i)];
        // The negated test also ends the curve at a NaN frequency. The curve stops at the first
        // line outside the range and does not skip over it.
        if (!(f > 0.0 && f < fs / 2.0)) break;
        const auto at = static_cast<std::size_t>(i);
        double value = 0.0;
        double newest = 0.0;
        if (copy.cumulative) {
            // The running mean is already a magnitude held in the real part, so neither ComplexAbs
            // nor the choice of mean applies to it.
            value = copy.spectra[0][at].re;
            newest = copy.spectra.size() > 1 ? copy.spectra[1][at].re : value;
        } else {
            newest = ComplexAbs(copy.spectra[0][at]);
            double sum = 0.0;
            for (int k = 0; k < n; ++k) {
                const double m = ComplexAbs(copy.spectra[static_cast<std::size_t>(k)][at]);
                sum += mean == SpectrumMean::Power ? m * m : m;
            }
            // Magnitudes 3 and 4 give √(25/2), about 3.54, as the power mean and 3.5 as the
            // magnitude mean.
            value = mean == SpectrumMean::Power ? std::sqrt(sum / n) : sum / n;
        }
        if (factors) {
            value *= (*factors)[at];
            newest *= (*factors)[at];
        }
        out.curve[at] = {f, value, 0.0};
        out.newest[at] = {f, newest, 0.0};
    }
    out.points = i;
    out.curve[static_cast<std::size_t>(i)] = {fs, 0.0, 0.0};
    out.newest[static_cast<std::size_t>(i)] = {fs, 0.0, 0.0};
}

// `level` is left untouched when the result is false, so the caller must test the result before
// using it.
bool DotLevel(double magnitude, double offsetDb, double& level) {
    if (!(magnitude > 0.0)) return false;
    level = 20.0 * std::log10(magnitude) + offsetDb;
    return true;
}

// ---- spectrogram -----------------------------------------------------------------------------

void TSpectrogram::Reset(int columns) {
    columns_ = std::max(columns, 2);
    current_ = 0;
    wrapped_ = false;
    stopped_ = false;
    // -1 differs from a counter of 0 or more, so the first such counter after a reset is taken as
    // new data.
    lastCounter_ = -1;
    values_.assign(static_cast<std::size_t>(columns_) * kLiveLines, -200.0);
    times_.assign(static_cast<std::size_t>(columns_), 0);
}

bool TSpectrogram::TakeCounter(int counter, std::int32_t msSinceReset) {
    // A ring that was not yet Reset has no columns, and this test keeps the write to times_ below
    // inside its bounds.
    if (columns_ < 2 || stopped_ || counter == lastCounter_) return false;
    lastCounter_ = counter;
    times_[static_cast<std::size_t>(current_)] = msSinceReset;
    return true;
}

void TSpectrogram::SetValue(int row, double magnitude, double offsetDb) {
    if (columns_ < 2 || row < 0 || row >= kLiveLines) return;
    double db = -200.0;
    if (magnitude > 0.0) db = 20.0 * std::log10(magnitude) + offsetDb;
    values_[static_cast<std::size_t>(current_) * kLiveLines + static_cast<std::size_t>(row)] = db;
}

double TSpectrogram::Value(int column, int row) const {
    if (column < 0 || column >= columns_ || row < 0 || row >= kLiveLines) return -200.0;
    return values_[static_cast<std::size_t>(column) * kLiveLines + static_cast<std::size_t>(row)];
}

std::int32_t TSpectrogram::ColumnTime(int column) const {
    if (column < 0 || column >= columns_) return 0;
    return times_[static_cast<std::size_t>(column)];
}

void TSpectrogram::Advance(bool singleShot) {
    if (columns_ < 2) return;
    if (++current_ >= columns_) {
        // After a single-shot stop current_ is 0 and wrapped_ is set, so DisplayOrder still lists
        // the whole ring from column 0.
        current_ = 0;
        wrapped_ = true;
        if (singleShot) stopped_ = true;
    }
}

std::vector<int> TSpectrogram::DisplayOrder() const {
    // The current column is the next to be written; the newest written is the one before it.
    std::vector<int> order;
    if (columns_ < 2) return order;
    // In a wrapped ring current_ is the oldest column: with 4 columns and current_ 1 the order is
    // 1, 2, 3, 0. Call this after Advance, or the column being filled is listed as the oldest.
    if (wrapped_) {
        for (int c = current_; c < columns_; ++c)
            order.push_back(c);
    }
    for (int c = 0; c < current_; ++c)
        order.push_back(c);
    return order;
}

std::uint32_t SpectrogramColour(double valueDb, double topDb, double rangeDb) {
    // 0x00BBGGRR: red, yellow, green, cyan, navy, black.
    static constexpr std::array<std::uint32_t, 6> kColours = {0x0000FF, 0x00FFFF, 0x008000,
                                                              0xFFFF00, 0x800000, 0x000000};
    if (!(rangeDb > 0.0)) return 0;
    // The gradient position is 0 at topDb and 1 at rangeDb below it: with top 0 and range 50, a
    // value of -25 gives 0.5.
    return GradientColorAt(kColours, (valueDb - topDb) * (-1.0 / rangeDb));
}

std::vector<TimeLabel> SpectrogramTimeLabels(std::span<const std::int32_t> timesInOrder,
                                             int stepSeconds) {
    std::vector<TimeLabel> labels;
    if (stepSeconds < 1 || timesInOrder.empty()) return labels;
    const std::int64_t step = static_cast<std::int64_t>(stepSeconds) * 1000;
    // The first label is the first whole step at or after the oldest column's time.
    std::int64_t next = (static_cast<std::int64_t>(timesInOrder.front()) + step - 1) / step * step;
    for (std::size_t p = 0; p < timesInOrder.size(); ++p) {
        const std::int64_t t = timesInOrder[p];
        if (t < next) continue;
        labels.push_back({static_cast<int>(p), std::to_string(t / 1000) + "s"});
        // Jumps to the step after t, so a gap in the times that spans several steps yields one
        // label. With a step of 2 s, t = 6300 gives "6s" and the next label is due at 8000.
        next = (t / step + 1) * step;
    }
    return labels;
}

int SpectrogramLabelStep(std::span<const std::int32_t> timesInOrder, double pixelsPerColumn,
                         double minPixels) {
    if (timesInOrder.size() < 2 || !(pixelsPerColumn > 0.0)) return 1;
    const double spanMs =
        static_cast<double>(timesInOrder.back()) - static_cast<double>(timesInOrder.front());
    if (!(spanMs > 0.0)) return 1;
    // 301 columns of 2 pixels over 60 s make 100 ms per pixel. With minPixels 40, steps of 1 s and
    // 2 s give 10 and 20 pixels and are too narrow; 5 s gives 50 and is chosen.
    const double msPerPixel = spanMs / (pixelsPerColumn * (timesInOrder.size() - 1));
    static constexpr std::array<int, 9> kSteps = {1, 2, 5, 10, 15, 30, 60, 120, 300};
    for (int s : kSteps)
        if (s * 1000.0 / msPerPixel >= std::max(minPixels, 3.0)) return s;
    return kSteps.back();
}

} // namespace quorvel
