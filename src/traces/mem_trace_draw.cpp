// The preparation of a memory trace's drawing: its display copy, smoothed or turned into group
// delays, handed to the painter as a copy so that the painting holds no lock.

#include "traces/mem_trace_draw.h"

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/program_constants.h"
#include "dsp/group_delay.h"
#include "dsp/smoothing.h"
#include "platform/number_format.h"
#include "traces/mem_trace.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

// Fills a self-contained drawing record from the stored curve and does the pixel arithmetic for
// the coherence strip. PrepareDraw holds lock_ while it picks the source by data type, optionally
// derives group delay, smooths into a display buffer member and copies that buffer to the caller.
// Group delay comes before smoothing, so the delays themselves are smoothed. LegendText takes the
// same lock, while CoherenceStripRuns touches no trace state and works on the records it is given.
bool TMemTrace::PrepareDraw(TraceDrawCopy& out, bool useCorrected) {
    // Reset before the shown test, so a hidden trace leaves no data from an earlier call behind.
    out = TraceDrawCopy{};
    if (!IsShown()) return false;
    platform::CriticalSectionGuard guard(lock_);
    try {
        const GraphParams& g = params_;
        // Zero is a setting of its own; only a negative value falls back to the default.
        const int smoothing = info_.Smoothing >= 0 ? info_.Smoothing : g.DefaultSmoothing;
        const double fraction = SmoothingIdToFraction(smoothing);
        out.lineWidth = lineWidth_ >= 1 ? lineWidth_ : g.DefaultLineWidth;
        out.colour = color_;
        out.header = info_;
        out.params = g;
        out.dataType = info_.DataType;
        out.showCoherence = showCor_ != 0;
        const double fs = info_.SampleRate;
        const double lower = info_.LowerFrequencyLimit;
        // Above the band its signal covered the curve holds no measured level: no smoothing
        // window takes in what lies there.
        const double top = HeaderBandTop(info_);
        int peak = -1;
        double peakValue = 0.0;
        double average = 0.0;
        switch (info_.DataType) {
        case kDataSpectrum: {
            // Every group-delay span shows the group delay, in the split view's lower pane as well:
            // a phase drawn on a delay axis would be read as a delay.
            const bool gd = IsGroupDelayMode(g.ValueMode);
            const int n = info_.Count;
            displayBins_.resize(bins_.size());
            // The buffer is sized first because the delays are written straight into it; it then
            // serves as the smoothing source.
            if (gd) GroupDelayLinear(bins_, displayBins_, fs, lower, fs / 2, 2 * n);
            const auto& source = gd ? displayBins_ : bins_;
            std::vector<TComplex> in(source.size());
            std::vector<TComplex> smoothed(source.size());
            for (std::size_t i = 0; i < source.size(); ++i)
                in[i] = {source[i].mag, source[i].phase};
            // The first valid bin: the lower limit in bins of the curve's transform (2n long).
            const int firstBin =
                fs > 0 ? static_cast<int>(platform::Round(lower * 2.0 * n / fs)) : 0;
            // Rounded down so that the last bin never lies above top: with top 20000, fs 48000 and
            // n 4096, 3413.3 gives 3413, as bin 3414 would be at about 20004 Hz.
            const int lastBin =
                top > 0.0 && fs > 0 ? static_cast<int>(std::floor(top * 2.0 * n / fs)) : -1;
            // The smaller of header count and stored bins keeps the smoothing inside the vectors.
            SmoothLinearSpectrum(in, smoothed, std::min<int>(n, static_cast<int>(in.size())),
                                 firstBin, fraction, lastBin);
            // The complex fields only carry magnitude and phase through the smoothing, so they go
            // back unconverted.
            for (std::size_t i = 0; i < smoothed.size(); ++i)
                displayBins_[i] = {smoothed[i].re, smoothed[i].im};
            out.bins = displayBins_;
            out.groupDelay = gd;
            break;
        }
        case kDataSmoothed: {
            const bool gd = IsGroupDelayMode(g.ValueMode);
            const std::vector<TTracePoint>& source =
                useCorrected && !corrected_.empty() ? corrected_ : points_;
            displayPoints_.assign(source.size(), {});
            if (gd) {
                std::vector<TTracePoint> delays(source.size());
                // The delays go to a temporary, so the stored points stay as measured.
                GroupDelayTrace(source, delays, fs / 2, CurveOwnDelay(info_));
                SmoothTrace(peak, peakValue, average, delays, displayPoints_, fs, fraction, lower,
                            lower, top);
            } else {
                SmoothTrace(peak, peakValue, average, source, displayPoints_, fs, fraction, lower,
                            lower, top);
            }
            peakIndex_ = peak;
            out.points = displayPoints_;
            out.groupDelay = gd;
            break;
        }
        case kDataImpedance:
            out.points = points_;
            break;
        case kDataBandList: {
            const bool gd = IsGroupDelayMode(g.ValueMode);
            displayBands_.assign(bands_.size(), {});
            const int high = static_cast<int>(bands_.size()) - 1;
            if (!gd) {
                SmoothTransfer(peak, peakValue, average, g.Thresholds, lower, fraction, fs,
                               displayBands_, bands_);
            } else {
                // GroupDelayBands works in place, hence the copy of bands_.
                std::vector<TTransferPoint> delays = bands_;
                GroupDelayBands(delays, high, g.Thresholds, fs / 2);
                SmoothTransfer(peak, peakValue, average, g.Thresholds, lower, fraction, fs,
                               displayBands_, delays);
            }
            peakIndex_ = peak;
            out.bands = displayBands_;
            out.highIndex = high;
            out.groupDelay = gd;
            break;
        }
        default:
            break;
        }
    } catch (...) {
        // The exception ends here, and true is still returned: it tells that the trace is shown,
        // not that its data was filled.
        ReportError("MemTrace 981");
    }
    return true;
}

std::string TMemTrace::LegendText(bool withDelay) const {
    platform::CriticalSectionGuard guard(lock_);
    std::string text = GetDisplayName(withDelay);
    // The whole-dB value decides: an offset of 0.3 adds nothing, -3.2 adds " (-3dB)".
    const std::int64_t g = platform::Round(info_.LevelOffset);
    if (g != 0) text += " (" + std::to_string(g) + "dB)";
    return text;
}

std::vector<std::vector<StripPoint>> CoherenceStripRuns(std::span<const TTransferPoint> bands,
                                                        std::int32_t high, double fmin, double fmax,
                                                        std::int32_t width, double stripHeight,
                                                        std::int32_t axisType) {
    std::vector<std::vector<StripPoint>> runs;
    // Caps high at the last record present: high 9 with 5 records gives 4, so records 0 to 3 are
    // drawn.
    const std::int32_t last =
        std::min<std::int32_t>(high, static_cast<std::int32_t>(bands.size()) - 1);
    const bool log = axisType == 1;
    // The negated comparisons also reject NaN limits; a logarithmic axis needs fmin above zero.
    if (last < 1 || width <= 0 || !(fmax > fmin) || (log && !(fmin > 0))) return runs;
    // From 20 to 20000 Hz on 600 pixels, 200 Hz falls on x 200 logarithmically and x 5 linearly.
    const auto xOf = [&](double f) {
        const double x = log ? std::log10(f / fmin) * width / std::log10(fmax / fmin)
                             : (f - fmin) * width / (fmax - fmin);
        return static_cast<std::int32_t>(platform::Round(x));
    };
    std::vector<StripPoint> run;
    // Empty runs are dropped, so several negative records in a row make one gap.
    const auto close = [&] {
        if (!run.empty()) runs.push_back(std::move(run));
        run.clear();
    };
    std::int32_t i = 0;
    // Relies on records in ascending frequency, as does the stop at fmax below.
    while (i < last && bands[static_cast<std::size_t>(i)].freq < fmin)
        ++i;
    for (; i < last && !(bands[static_cast<std::size_t>(i)].freq > fmax); ++i) {
        const TTransferPoint& b = bands[static_cast<std::size_t>(i)];
        if (b.coherence >= 0) {
            // With stripHeight 40, coherence 1 gives y 1, 0.75 gives 11 and 0 gives 41.
            run.push_back({xOf(b.freq), static_cast<std::int32_t>(
                                            platform::Round((1 - b.coherence) * stripHeight + 1))});
        } else {
            close();
        }
    }
    // The last run has no negative record after it to close it, and would be lost without this
    // call.
    close();
    return runs;
}

} // namespace quorvel
