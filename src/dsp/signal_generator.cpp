#include "dsp/signal_generator.h"

#include "mls/stimulus_weighting.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>

namespace quorvel {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

struct GeneratorState {
    // Phase of the sine or counter of the other periodic shapes; switching shapes carries it on.
    double accumulator = 0.0;

    // The sweep, touched only by the producer.
    double sweepPhase = 0.0;
    double sweepIncrement = 0.0;
    double sweepRatio = 1.0;

    // Shared with ResetGenerator and SetSweepRepeat, which may run on another thread.
    std::atomic<bool> sweepArmed{true};
    std::atomic<std::int32_t> sweepCounter{0};
    std::atomic<bool> singleSweep{false};
    std::atomic<bool> sweepStopped{false};
};

GeneratorState& state() {
    static GeneratorState s;
    return s;
}

std::int32_t sampleCount(std::span<double> buffer, std::int32_t n) {
    if (n <= 0) return 0;
    return static_cast<std::int32_t>(std::min<std::size_t>(buffer.size(), std::size_t(n)));
}

// The accumulator brought into [0, period) so that a shape taking over from another one starts
// inside its own range.
double intoRange(double value, double period) {
    double r = std::fmod(value, period);
    if (r < 0) r += period;
    return std::isfinite(r) ? r : 0.0;
}

void silence(std::span<double> out) {
    std::fill(out.begin(), out.end(), 0.0);
}

void sine(const TSinus& p, std::span<double> out, GeneratorState& s) {
    if (p.SampleRate <= 0 || p.Frequency <= 0) return silence(out);
    const double increment = kTwoPi * p.Frequency / p.SampleRate;
    double phase = intoRange(s.accumulator, kTwoPi);
    for (double& x : out) {
        x = std::sin(phase) * p.Amplitude;
        phase += increment;
        if (phase >= kTwoPi) phase -= kTwoPi;
    }
    s.accumulator = phase;
}

void square(const TSinus& p, std::span<double> out, GeneratorState& s) {
    if (p.SampleRate <= 0 || p.Frequency <= 0) return silence(out);
    const double half = 0.5 * p.SampleRate / p.Frequency;
    const double period = 2.0 * half;
    double c = intoRange(s.accumulator, period);
    for (double& x : out) {
        x = (c > half ? 0.9 : -0.9) * p.Amplitude;
        c += 1.0;
        if (c >= period) c -= period;
    }
    s.accumulator = c;
}

// The sawtooth and triangle shapes: a counter running through [0, period) by `increment` per
// sample, mapped to the sample by `shape`.
template <class Shape>
void ramp(const TSinus& p, std::span<double> out, GeneratorState& s, double stepsPerCycle,
          Shape shape) {
    if (p.SampleRate <= 0 || p.Frequency <= 0) return silence(out);
    const double increment = stepsPerCycle * p.Frequency / p.SampleRate;
    double c = intoRange(s.accumulator, stepsPerCycle);
    for (double& x : out) {
        x = shape(c) * p.Amplitude;
        c += increment;
        if (c >= stepsPerCycle) c = intoRange(c, stepsPerCycle);
    }
    s.accumulator = c;
}

void startSweep(const TSinus& p, GeneratorState& s) {
    if (p.SampleRate > 0 && p.SweepLength > 0 && p.F1 > 0 && p.F2 > 0) {
        s.sweepIncrement = kTwoPi * p.F1 / p.SampleRate;
        s.sweepRatio = std::pow(p.F2 / p.F1, 1.0 / p.SweepLength);
    } else {
        s.sweepIncrement = 0.0;
        s.sweepRatio = 1.0;
    }
    s.sweepPhase = 0.0;
}

void sweep(const TSinus& p, std::span<double> out, GeneratorState& s) {
    if (s.sweepArmed.exchange(false)) {
        s.sweepCounter.store(0);
        s.sweepStopped.store(false);
        startSweep(p, s);
    }
    const std::int32_t weighting = StimulusWeightingType().load();
    std::int32_t k = s.sweepCounter.load();
    for (double& x : out) {
        x = 0.0;
        // At the end of a cycle the sweep restarts and this sample is taken from the restart;
        // a second pass is silence (a single sweep that has played, or an empty sweep).
        for (int pass = 0; pass < 2; ++pass) {
            if (s.sweepStopped.load() || k >= p.SweepLength) {
                s.sweepStopped.store(s.singleSweep.load());
                if (k >= p.Period && pass == 0) {
                    startSweep(p, s);
                    k = 0;
                    continue;
                }
                break;
            }
            if (k == 0) s.sweepPhase = s.sweepIncrement;
            x = FilterStimulusSample(weighting, std::sin(s.sweepPhase)) * p.Amplitude;
            s.sweepPhase += s.sweepIncrement;
            if (s.sweepPhase > std::numbers::pi)
                s.sweepPhase = std::remainder(s.sweepPhase, kTwoPi);
            s.sweepIncrement *= s.sweepRatio;
            break;
        }
        if (k < std::numeric_limits<std::int32_t>::max()) ++k;
    }
    s.sweepCounter.store(k);
}

} // namespace

std::int32_t GenerateSignal(const TSinus& p, std::span<double> buffer, std::int32_t n) {
    const std::span<double> out = buffer.first(static_cast<std::size_t>(sampleCount(buffer, n)));
    GeneratorState& s = state();
    switch (p.Kind) {
    case kSignalSine1k:
    case kSignalSine:
        sine(p, out, s);
        break;
    case kSignalSweep:
        sweep(p, out, s);
        break;
    case kSignalSquare:
        square(p, out, s);
        break;
    case kSignalRisingSawtooth:
        ramp(p, out, s, 2.0, [](double c) { return c - 1.0; });
        break;
    case kSignalFallingSawtooth:
        ramp(p, out, s, 2.0, [](double c) { return 1.0 - c; });
        break;
    case kSignalTriangle:
        ramp(p, out, s, 4.0, [](double c) {
            if (c < 1.0) return c;
            if (c < 3.0) return 2.0 - c;
            return c - 4.0;
        });
        break;
    default:
        break;
    }
    return 0;
}

void ResetGenerator(bool single) {
    GeneratorState& s = state();
    s.sweepCounter.store(0);
    s.singleSweep.store(single);
    s.sweepStopped.store(false);
    s.sweepArmed.store(true);
}

std::int32_t SetGeneratorDelay(TSinus& p) {
    const double d = std::nearbyint(p.SampleRate / 1000.0 * p.DelayMs);
    // d > 0.4·Period, compared in whole numbers so that exactly 0.4 is accepted.
    if (5.0 * d > 2.0 * p.Period) return 1;
    p.SweepLength = static_cast<std::int32_t>(p.Period - d);
    return 0;
}

void SetSweepRepeat() {
    state().singleSweep.store(true);
}

} // namespace quorvel
