/*
 * Builds one period of a maximum-length sequence, either just scaled or coloured by recursive
 * filters. GeneratorTableLength fixes the size, and BuildGeneratorTable fills a buffer of that
 * size with the sequence. The pink kinds then pass through six parallel one-pole sections, one of
 * them also through a low-pass, and are scaled by their measured peak.
 */
#include "dsp/generator_tables.h"

#include "dsp/biquad.h"
#include "dsp/mls.h"
#include "dsp/signal_generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace quorvel {

std::int32_t GeneratorTableLength(std::int32_t kind, std::int32_t order, std::int32_t sweepPeriod) {
    // Order 18 gives 262143 samples; an order outside 2 to 24 gives 0, which the builder turns
    // into an empty table.
    if (kind == kSignalMls || kind == kSignalPinkMls || kind == kSignalLowPink)
        return order >= 2 && order < 25 ? (std::int32_t{1} << order) - 1 : 0;
    if (kind == kSignalSweep) return std::max(1, sweepPeriod);
    return 1;
}

std::vector<double> BuildGeneratorTable(std::int32_t kind, std::int32_t order,
                                        std::int32_t sampleRate, std::int32_t sweepPeriod) {
    const std::int32_t length = GeneratorTableLength(kind, order, sweepPeriod);
    std::vector<double> table(static_cast<std::size_t>(std::max(0, length)), 0.0);
    const bool pink = kind == kSignalPinkMls || kind == kSignalLowPink;
    if (!pink && kind != kSignalMls) return table;
    if (length < 1) return {};
    std::vector<double> w(table.size(), 0.0);
    if (!GenerateMlsDouble(order, std::span<double>(w))) return {};
    if (kind == kSignalMls) {
        for (std::size_t i = 0; i < w.size(); ++i)
            table[i] = 0.25 * w[i];
        return table;
    }

    // Six one-pole sections whose sum falls by 3 dB per octave.
    static constexpr std::array<double, 6> kPole = {0.997, 0.987, 0.95, 0.85, 0.62, 0.25};
    static constexpr std::array<double, 6> kGain = {0.029591, 0.032534, 0.048056,
                                                    0.090579, 0.10899,  0.255784};
    std::array<double, 6> state{};
    IIRCoefficients lowPass{};
    IIRHistory h1{}, h2{};
    if (kind == kSignalLowPink) {
        // IIRDesign takes no rate argument, so the rate has to be set before it.
        IIRSetSampleRate(sampleRate > 0 ? sampleRate : 48000);
        IIRDesign(kIIRLowPass, lowPass, 200.0, 1.0, 0.0);
    }
    double peak = 0.0;
    // state, h1 and h2 are not cleared between the passes: the second starts from what the end of
    // the period left behind, as in endless playback, so the table's end joins its start. The
    // slowest pole, 0.997, takes about 333 samples to decay to 1/e.
    for (int pass = 0; pass < 2; ++pass) {
        // The table is the second pass; the settling pass's transient must not set the scale.
        peak = 0.0;
        for (std::size_t i = 0; i < w.size(); ++i) {
            double sum = 0.0;
            for (std::size_t s = 0; s < state.size(); ++s) {
                state[s] = kPole[s] * state[s] + kGain[s] * w[i];
                sum += state[s];
            }
            double y = 0.25 * sum;
            if (kind == kSignalLowPink) {
                y = IIRFilterSample(lowPass, h1, y);
                y = IIRFilterSample(lowPass, h2, y);
            }
            table[i] = y;
            peak = std::max(peak, std::abs(y));
        }
    }
    // An all-zero result has no peak to divide by and stays zero.
    if (peak > 0.0)
        for (double& v : table)
            v *= 0.9 / peak;
    return table;
}

} // namespace quorvel
