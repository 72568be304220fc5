// A sweep weighted with a speech spectrum measures the virtual card's device as a plain sweep
// does, through the measurement run: the weighting lowers the top of the sweep's band by 40 dB
// and more, and the run's division must still give the device's response there. The device is a
// delay, a gain and a peaking section, with the card's noise on the measurement input; its
// response in closed form is the oracle.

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
    // Low enough that at the top of the band, where the speech weighting leaves the stimulus
    // some 40 dB down, the noise stays well within the tolerance wherever the record begins.
    s.noiseDb = -90.0;
    return s;
}

// |H| of the device at f, in dB.
double deviceDb(double f, double rate) {
    const platform::BiquadCoefficients c = peaking(rate);
    const std::complex<double> z = std::polar(1.0, -2 * kPi * f / rate);
    return kGainDb + 20 * std::log10(std::abs((c.b0 + c.b1 * z + c.b2 * z * z) /
                                              (1.0 + c.a1 * z + c.a2 * z * z)));
}

// The response at f of the first 8192 samples of the result (from the pre-roll on), in dB, as
// the window of a measurement would cut it.
double responseDb(const std::vector<double>& ir, double f, double rate) {
    std::complex<double> sum = 0;
    const double w = -2 * kPi * f / rate;
    for (std::size_t t = 0; t < 8192; ++t)
        sum += ir[t] * std::polar(1.0, w * (static_cast<double>(t) - kIRPreRoll));
    return 20 * std::log10(std::abs(sum) / kRecord);
}

std::vector<double> measureSweep(int rate, std::int32_t weighting) {
    IIRSetSampleRate(rate);
    DesignStimulusWeighting(weighting);
    StimulusWeightingType().store(weighting);
    MlsRig rig(rate, device(rate), 1.0);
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
        // Every sixth of an octave from 100 Hz to 16 kHz.
        for (double f = 100; f < 16001; f *= std::pow(2.0, 1.0 / 6)) {
            const double p = responseDb(plain, f, rate);
            const double w = responseDb(weighted, f, rate);
            EXPECT_NEAR(w, p, 1.0) << f << " Hz";
            EXPECT_NEAR(p, deviceDb(f, rate), 1.0) << f << " Hz, plain";
            EXPECT_NEAR(w, deviceDb(f, rate), 1.0) << f << " Hz, weighted";
        }
    }
}

} // namespace weighted_sweep_run
} // namespace quorvel::test
