/*
 * Derives a smoothed group delay from the main curve, either from linear bins or from trace
 * points. Both routes compute the delay into a working copy and then smooth that copy into the
 * output, leaving the input unchanged.
 */
#include "transfer/main_group_delay.h"

#include "dsp/group_delay.h"
#include "dsp/smoothing.h"

#include <algorithm>

namespace quorvel {

bool IsFftGroupDelayMode(std::int32_t phaseMode) {
    // These are the modes from 3 up in the phase-range table of fft_scales.cpp; 10 to 19 belong to
    // neither.
    return (phaseMode >= 3 && phaseMode <= 9) || phaseMode == 20 || phaseMode == 21;
}

int MainGroupDelayLinear(std::span<const TPolar> bins, double fs, double lowFrequency, int startBin,
                         double fraction, std::vector<TPolar>& out, int lastBin) {
    const auto count = static_cast<std::int32_t>(bins.size());
    std::vector<TPolar> delays(bins.begin(), bins.end());
    // The transform length passed is twice the number of bins. On failure −1 is returned before
    // out is touched.
    if (!GroupDelayLinear(bins, delays, fs, lowFrequency, fs / 2, 2 * count)) return -1;
    std::vector<TComplex> in(delays.size());
    std::vector<TComplex> smoothed(delays.size());
    for (std::size_t k = 0; k < delays.size(); ++k)
        in[k] = TComplex{delays[k].mag, delays[k].phase};
    const int peak = SmoothLinearSpectrum(in, smoothed, count, startBin, fraction, lastBin);
    out.resize(smoothed.size());
    for (std::size_t k = 0; k < smoothed.size(); ++k)
        out[k] = TPolar{smoothed[k].re, smoothed[k].im};
    return peak;
}

void MainGroupDelayGrid(std::span<const TTracePoint> points, double fs, double fraction,
                        double fmin, std::span<TTracePoint> out, int& peakIndex, double& peakLevel,
                        double& mean, double ownDelay, double bandTop) {
    std::vector<TTracePoint> delays(points.begin(), points.end());
    GroupDelayTrace(points, delays, fs / 2, ownDelay);
    SmoothTrace(peakIndex, peakLevel, mean, delays, out, fs, fraction, fmin, fmin, bandTop);
}

} // namespace quorvel
