/*
 * Filters a stimulus sample by sample, through a designed bank of weighted bands or through one
 * fixed recursive filter. DesignStimulusWeighting must have installed type 1 or 2 before
 * FilterStimulusSample applies it; until then samples pass unchanged. One mutex guards the bank
 * and both kinds of filter memory, and the sample path only tries it, so it never waits for a
 * design.
 */
#include "dsp/stimulus_weighting.h"

#include "dsp/biquad.h"

#include <array>
#include <cmath>
#include <mutex>
#include <vector>

namespace quorvel {

namespace {

struct BandDesign {
    // Must be bands + 2: the high-pass and low-pass sit behind the band sections, at indices bands
    // and bands + 1.
    std::int32_t sections;
    std::array<double, 7> centres;
    std::array<double, 7> gainExponents; // gain = 10^exponent
    std::int32_t bands;
    double highPass;
    double lowPass;
    double outputExponent;
};

// Octave bands 125 Hz .. 8 kHz (type 1) and 250 Hz .. 8 kHz (type 2); the high-pass sits at the
// lower edge of the lowest band, the low-pass at the upper edge of the 8 kHz band.
constexpr BandDesign kDesigns[2] = {
    {9,
     {125, 250, 500, 1000, 2000, 4000, 8000},
     {-1.32, -0.57, -0.40, -0.68, -1.16, -1.78, -2.37},
     7,
     88.38834764831844,
     11313.708498984761,
     0.7},
    {8,
     {250, 500, 1000, 2000, 4000, 8000, 0},
     {-0.33, -0.51, -0.99, -1.46, -1.57, -1.69, 0},
     6,
     176.77669529663688,
     11313.708498984761,
     0.63},
};

struct Bank {
    std::vector<IIRCoefficients> sections;
    std::vector<IIRHistory> histories;
    std::vector<double> gains;
    double outputFactor = 1.0;
    // 0 marks an empty bank, whose arrays must not be indexed.
    std::int32_t type = 0;
};

struct FixedFilter {
    double s[4] = {};
    double u = 0.0, uPrev = 0.0, v = 0.0, vPrev = 0.0;
};

std::mutex& bankLock() {
    static std::mutex m;
    return m;
}
Bank& bank() {
    static Bank b;
    return b;
}
FixedFilter& fixedFilter() {
    static FixedFilter f;
    return f;
}

double fixedStep(FixedFilter& f, double x) {
    constexpr double c1 = -0.049564862, c2 = 1.0950291, c3 = -2.0454553, g = 0.47741837,
                     p1 = 0.98600055, k = 0.99300028, p2 = 0.9077907023, g2 = 0.9538953512;
    // The history moves before w is computed, so s[2] holds the previous value and s[0] the one
    // three samples back.
    f.s[0] = f.s[1];
    f.s[1] = f.s[2];
    f.s[2] = f.s[3];
    const double w = c1 * f.s[0] + c2 * f.s[1] + c3 * f.s[2];
    f.s[3] = x - w;
    // The taps 1, -1, -1, 1 add up to zero, so a constant input dies away.
    const double t = g * (f.s[0] - f.s[1] - f.s[2] + f.s[3]);
    f.uPrev = f.u;
    f.u = p1 * f.uPrev + t;
    f.vPrev = f.v;
    f.v = p2 * f.vPrev + k * (f.u - f.uPrev);
    return (f.v - f.vPrev) * g2;
}

} // namespace

std::atomic<std::int32_t>& StimulusWeightingType() {
    static std::atomic<std::int32_t> type{0};
    return type;
}

void DesignStimulusWeighting(std::int32_t type) {
    // Type 3 has fixed coefficients and returns here too, leaving the bank as it is; type 0 goes
    // on and installs an empty one.
    if (type != 0 && type != 1 && type != 2) return;
    Bank fresh;
    if (type != 0) {
        const BandDesign& d = kDesigns[type - 1];
        const double q = std::sqrt(2.0);
        fresh.sections.resize(static_cast<std::size_t>(d.sections));
        // A new design starts with fresh histories, even for the type already in use.
        fresh.histories.assign(static_cast<std::size_t>(d.sections), IIRHistory{});
        for (std::int32_t i = 0; i < d.bands; ++i) {
            IIRDesign(kIIRBandPass, fresh.sections[static_cast<std::size_t>(i)], d.centres[i], q,
                      0.0);
            fresh.gains.push_back(std::pow(10.0, d.gainExponents[i]));
        }
        IIRDesign(kIIRHighPass, fresh.sections[static_cast<std::size_t>(d.bands)], d.highPass, q,
                  0.0);
        IIRDesign(kIIRLowPass, fresh.sections[static_cast<std::size_t>(d.bands) + 1], d.lowPass, q,
                  0.0);
        fresh.outputFactor = std::pow(10.0, d.outputExponent);
        fresh.type = type;
    }
    // The old arrays are freed here, after the swap, outside the filter's reach.
    const std::lock_guard lock(bankLock());
    // `fresh` is declared before the guard and so destroyed after it, once the mutex is released.
    std::swap(bank(), fresh);
}

double FilterStimulusSample(std::int32_t type, double sample) {
    std::unique_lock lock(bankLock(), std::try_to_lock);
    if (!lock.owns_lock()) return sample;
    if (type == 3) return fixedStep(fixedFilter(), sample);
    Bank& b = bank();
    // The type comparison also keeps an empty bank from being indexed below.
    if ((type != 1 && type != 2) || b.type != type) return sample;
    const std::size_t bands = b.gains.size();
    // High-pass and low-pass run in series; the bands then all filter that same result in
    // parallel.
    const double h = IIRFilterSample(b.sections[bands], b.histories[bands], sample);
    const double l = IIRFilterSample(b.sections[bands + 1], b.histories[bands + 1], h);
    double sum = 0.0;
    for (std::size_t i = 0; i < bands; ++i)
        sum += IIRFilterSample(b.sections[i], b.histories[i], l) * b.gains[i];
    return sum * b.outputFactor;
}

std::int32_t StimulusWeightingSections() {
    const std::lock_guard lock(bankLock());
    return static_cast<std::int32_t>(bank().sections.size());
}

} // namespace quorvel
