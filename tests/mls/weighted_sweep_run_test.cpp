// A sweep weighted with a speech spectrum measures the virtual card's device as a plain sweep
// does, through the measurement run, up to the top of the sweep's band and past its end, at the
// card's own noise: the weighting leaves the sweep's top 50 dB and more below its strongest part,
// and the run's division must still give the device's response there. The device is a delay, a
// gain and a peaking section; its response in closed form is the oracle. The curve is looked at
// as the transfer-function window shows it: the response cut to a time window and smoothed.

#include "dsp/biquad.h"
#include "dsp/stimulus_weighting.h"
#include "mls/mls_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace quorvel::test {
// Named, not anonymous: the file is compiled in a batch with its neighbours.
namespace weighted_sweep_run {

constexpr double kPi = std::numbers::pi;
constexpr std::int32_t kRecord = 65536;
constexpr double kGainDb = -6.0;
constexpr std::size_t kWindow = 2048;
constexpr std::int32_t kAverages = 8;

// +8 dB at 2.5 kHz, Q 1.4, from the well-known closed-form peaking design.
platform::BiquadCoefficients peaking(double rate) {
    const double a = std::pow(10.0, 8.0 / 40.0);
    const double w = 2 * kPi * 2500.0 / rate;
    const double alpha = std::sin(w) / (2 * 1.4);
    const double a0 = 1 + alpha / a;
    return {(1 + alpha * a) / a0, -2 * std::cos(w) / a0, (1 - alpha * a) / a0,
            -2 * std::cos(w) / a0, (1 - alpha / a) / a0};
}

platform::VirtualDeviceSettings device(double rate) {
    platform::VirtualDeviceSettings s;
    s.delayMs = 1.0;
    s.gainDb = kGainDb;
    s.biquads = {peaking(rate)};
    s.room = platform::VirtualRoom::None;
    // The card's own noise stays: at the top of the band it lies near the weighted stimulus in
    // each bin, which the averages of the run and the smoothing of the curve are for.
    return s;
}

// |H| of the device at f, in dB.
double deviceDb(double f, double rate) {
    const platform::BiquadCoefficients c = peaking(rate);
    const std::complex<double> z = std::polar(1.0, -2 * kPi * f / rate);
    return kGainDb + 20 * std::log10(std::abs((c.b0 + c.b1 * z + c.b2 * z * z) /
                                              (1.0 + c.a1 * z + c.a2 * z * z)));
}

// The response at f of the first 2048 samples of the result (from the pre-roll on), in dB, as
// a measurement's time window of 43 ms (at 48 kHz) would cut it.
double responseDb(const std::vector<double>& ir, double f, double rate) {
    std::complex<double> sum = 0;
    const double w = -2 * kPi * f / rate;
    for (std::size_t t = 0; t < kWindow; ++t)
        sum += ir[t] * std::polar(1.0, w * (static_cast<double>(t) - kIRPreRoll));
    return 20 * std::log10(std::abs(sum) / kRecord);
}

// The same smoothed over a sixth of an octave around f (the power mean of the window's
// spectrum lines in it), as the transfer-function window smooths the curve.
double smoothedDb(const std::vector<double>& ir, double f, double rate) {
    const double step = rate / kWindow;
    double power = 0;
    int n = 0;
    for (double g = f * std::pow(2.0, -1.0 / 12); g <= f * std::pow(2.0, 1.0 / 12); g += step) {
        power += std::pow(10.0, responseDb(ir, g, rate) / 10);
        ++n;
    }
    return 10 * std::log10(power / n);
}

std::vector<double> measureSweep(int rate, std::int32_t weighting) {
    IIRSetSampleRate(rate);
    DesignStimulusWeighting(weighting);
    StimulusWeightingType().store(weighting);
    MlsRig rig(rate, device(rate));
    TSinus sweep{};
    sweep.Kind = kSignalSweep;
    // The speech weighting raises the sweep's middle above its plain level: room for it below
    // full scale.
    sweep.Amplitude = 0.2;
    sweep.F1 = 40.0;
    sweep.F2 = 20000.0;
    sweep.SweepLength = kRecord / 2;
    sweep.Period = kRecord;
    sweep.SampleRate = rate;
    rig.playSweep(sweep);
    rig.setPlaying(false);
    rig.startFeeder();
    TMlsRunSignal signal;
    signal.Type = kMeasureSweep;
    signal.N = kRecord;
    signal.Averages = kAverages;
    signal.SampleRate = rate;
    signal.SweepLow = sweep.F1;
    signal.SweepHigh = sweep.F2;
    TMlsRunSettings settings;
    settings.SetupTimeMs = 100;
    settings.LazzyDelMs = 2;
    EXPECT_TRUE(rig.run->Start(signal, settings));
    EXPECT_TRUE(rig.pumpUntil([&] { return rig.run->Delivered() > 0; }, std::chrono::seconds(60)))
        << rig.report();
    rig.run->EndThread();
    rig.stopFeeder();
    StimulusWeightingType().store(0);
    DesignStimulusWeighting(0);
    const auto& ir = TMlsMeasurement::SharedBuffers().IRBuffer;
    return {ir.begin(), ir.begin() + kRecord};
}

TEST(WeightedSweepRun, MeasuresTheDeviceAsThePlainSweepDoes) {
    for (const int rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        const std::vector<double> plain = measureSweep(rate, 0);
        const std::vector<double> weighted = measureSweep(rate, 1); // "Speech spectrum, male"
        // Every sixth of an octave from 100 Hz to 16 kHz: the device's response. Below the
        // band (it starts at 40 Hz) the weighting leaves no stimulus under some 25 Hz, where the
        // weighted response therefore rolls off, while the plain sweep's abrupt start carries
        // the device down to 0 Hz. Both are exact on the record's own lines inside the band;
        // the 2048-sample cut spreads the difference below it over the next few hundred hertz,
        // by some 0.45 dB at 140 Hz, to which the card's noise adds up to 0.1 dB.
        for (double f = 100; f < 16001; f *= std::pow(2.0, 1.0 / 6)) {
            const double p = smoothedDb(plain, f, rate);
            const double w = smoothedDb(weighted, f, rate);
            const double near = f < 400 ? 0.75 : 0.5;
            EXPECT_NEAR(w, p, near) << f << " Hz";
            EXPECT_NEAR(p, deviceDb(f, rate), 0.5) << f << " Hz, plain";
            EXPECT_NEAR(w, deviceDb(f, rate), near) << f << " Hz, weighted";
        }
        // The top of the band (it ends at 20 kHz) and past its end, where the smoothing takes
        // in what lies beyond it: as the plain sweep, without a fall or a step. At 44.1 kHz the
        // weighting's zeros at half the sample rate, 2 kHz higher, leave the top of the sweep 70
        // dB and more below its strongest part, under the card's noise in every line. At 48 kHz
        // it lies some 50 dB down from 19 kHz on, where the card's noise adds its power to the
        // smoothed curve: about 1 dB on average and more in some runs, always upwards. A fall
        // below the plain sweep, or a step, is the band's end mishandled.
        if (rate != 48000) continue;
        for (const double f : {17000.0, 18000.0, 19000.0, 19500.0, 19875.0, 20000.0, 20250.0}) {
            const double p = smoothedDb(plain, f, rate);
            const double w = smoothedDb(weighted, f, rate);
            EXPECT_GT(w, p - 1.0) << f << " Hz: the weighted sweep falls below the plain one";
            EXPECT_LT(w, p + 4.0) << f << " Hz: the weighted sweep rises above the plain one";
            if (f <= 19000.0) {
                EXPECT_NEAR(p, deviceDb(f, rate), 0.5) << f << " Hz, plain";
            }
        }
    }
}

} // namespace weighted_sweep_run
} // namespace quorvel::test
