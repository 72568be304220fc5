// A sweep weighted with a speech spectrum measures the virtual card's device as a plain sweep
// does, through the measurement run, at the program's defaults: a sweep of 65536 samples in a
// record of 131072, the generator at its default level of -25 dB and the card at its own noise
// of -70 dB, with one average and with eight. The weighting leaves the sweep's top 50 dB and more
// below its strongest part, and nothing above the sweep's end: the run's division must give the
// device's response up to the top of the band and must not lift what lies beyond it (the noise
// there) into the response. The device is a delay, a gain and a peaking section; its response in
// closed form is the oracle. The curve is looked at as the transfer-function window shows a
// measurement handed over in the window a first start sets (10 ms from time zero), smoothed over
// a sixth of an octave; the room values as the room window takes them, from the whole response.

#include "dsp/biquad.h"
#include "dsp/room_decay.h"
#include "dsp/stimulus_weighting.h"
#include "mls/mls_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace quorvel::test {
// Named, not anonymous: the file is compiled in a batch with its neighbours.
namespace weighted_sweep_run {

constexpr double kPi = std::numbers::pi;
// The program's defaults: the sweep's record, the generator's level, the first start's window.
constexpr std::int32_t kRecord = 131072;
constexpr double kLevelDb = -25.0;
constexpr double kGainDb = -6.0;
constexpr std::size_t kWindow = 480; // 10 ms at 48 kHz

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

// The response at f of the first 480 samples of the result (from the pre-roll on), in dB, as
// the time window of a first start (10 ms at 48 kHz) cuts it.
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

// The card as a new user has it: its default device (a delay, a gain and a synthesised room that
// decays in 0.6 s) at its default noise.
platform::VirtualDeviceSettings cardDefaults() {
    return platform::VirtualDeviceSettings{};
}

std::vector<double> measureSweep(int rate, std::int32_t weighting, std::int32_t averages,
                                 const platform::VirtualDeviceSettings& card) {
    IIRSetSampleRate(rate);
    DesignStimulusWeighting(weighting);
    StimulusWeightingType().store(weighting);
    MlsRig rig(rate, card);
    TSinus sweep{};
    sweep.Kind = kSignalSweep;
    sweep.Amplitude = std::pow(10.0, kLevelDb / 20.0);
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
    signal.Averages = averages;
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

struct RoomValues {
    double c50 = 0.0;
    double d50 = 0.0;
    double ts = 0.0;
};

RoomValues roomValues(const std::vector<double>& ir, int rate) {
    TRaum room;
    room.Build(ir, false, rate);
    return {room.C50(), room.D50(), room.CentreTime()};
}

TEST(WeightedSweepRun, MeasuresTheDeviceAsThePlainSweepDoes) {
#if defined(__SANITIZE_THREAD__)
    // Sixteen sweeps of the program's default length in real time, several times slower under
    // the sanitiser than the card delivers them: the plain build measures them.
    GTEST_SKIP() << "the default sweeps take too long under the sanitiser";
#endif
    const int rate = 48000;
    for (const std::int32_t averages : {1, 8}) {
        SCOPED_TRACE(std::to_string(averages) + " averages");
        const std::vector<double> plain = measureSweep(rate, 0, averages, device(rate));
        // "Speech spectrum, male"
        const std::vector<double> weighted = measureSweep(rate, 1, averages, device(rate));
        // Every sixth of an octave from 100 Hz (where the 10 ms window's lines begin) to 16 kHz:
        // the device's response, within the plain sweep's own accuracy. Below the band (it
        // starts at 40 Hz) the weighting leaves no stimulus under some 25 Hz, where the weighted
        // response rolls off, while the plain sweep's abrupt start carries the device down to
        // 0 Hz; the 10 ms window spreads that difference over its lowest lines, by some 0.8 dB
        // at 160 Hz and 0.5 dB at 250 Hz.
        for (double f = 100; f < 16001; f *= std::pow(2.0, 1.0 / 6)) {
            const double p = smoothedDb(plain, f, rate);
            const double w = smoothedDb(weighted, f, rate);
            const double near = f < 400 ? 1.0 : 0.5;
            EXPECT_NEAR(w, p, near) << f << " Hz";
            EXPECT_NEAR(p, deviceDb(f, rate), 0.5) << f << " Hz, plain";
            EXPECT_NEAR(w, deviceDb(f, rate), near) << f << " Hz, weighted";
        }
        // The top of the band (it ends at 20 kHz): as the plain sweep, not lifted by what lies
        // beyond the band. Past the end (20.25 kHz) only the table records. The weighting leaves
        // the sweep's top 16 to 20 kHz 50 dB and more below its strongest part: at the
        // generator's default level its lines there lie under the card's noise, which the
        // 10 ms window lowers by 24 dB, and which its averages lower further. The smoothed
        // curve takes the noise's power in: upwards by some 2 dB at one average, within about
        // 1 dB at eight, where the lines beyond the band's end, which the weighted sweep did not
        // measure, take the curve down by up to 1 dB at 20 kHz. Beyond the band the noise of
        // kilohertz, divided up by the leakage there, would add 30 dB above the response.
        std::printf("%d averages: f, plain, weighted - plain, device (dB)\n", averages);
        for (const double f :
             {16000.0, 17000.0, 18000.0, 19000.0, 19500.0, 19875.0, 20000.0, 20250.0}) {
            const double p = smoothedDb(plain, f, rate);
            const double w = smoothedDb(weighted, f, rate);
            std::printf("  %7.0f  %7.2f  %+6.2f  %7.2f\n", f, p, w - p, deviceDb(f, rate));
            if (f > 20000.0) continue;
            EXPECT_GT(w, p - 1.5) << f << " Hz";
            // At one average that noise varies from run to run (+0.5 to +3 dB seen at 20 kHz);
            // what lay beyond the band lifted the curve by 6 to 9 dB.
            EXPECT_LT(w, p + (averages == 1 ? 4.0 : 1.0)) << f << " Hz";
        }
        // The broadband room values of the two sweeps on the card as a new user has it, as the
        // room window takes them.
        const RoomValues rp = roomValues(measureSweep(rate, 0, averages, cardDefaults()), rate);
        const RoomValues rw = roomValues(measureSweep(rate, 1, averages, cardDefaults()), rate);
        std::printf("  room: plain C50 %.2f dB D50 %.3f Ts %.1f ms; weighted C50 %.2f dB D50 %.3f "
                    "Ts %.1f ms\n",
                    rp.c50, rp.d50, 1000 * rp.ts, rw.c50, rw.d50, 1000 * rw.ts);
        // Without the noise beyond the band lifted into it, the weighted response's values have
        // a meaning: a clarity, a definition, a centre time of a response rather than of a
        // record of noise (2.4 s and more, D50 0 and no clarity before). What remains is the
        // noise of the band's top under the card's noise (above), spread over the whole record:
        // at one average it lowers C50 by 3 to 10 dB and raises the centre time by 0.1 to
        // 0.7 s; eight averages lower it by 9 dB.
        ASSERT_NE(rp.c50, kRoomNoValue);
        ASSERT_NE(rw.c50, kRoomNoValue);
        EXPECT_GT(rw.d50, averages == 1 ? 0.4 : 0.75);
        EXPECT_LT(rw.ts, averages == 1 ? 1.0 : 0.25);
    }
}

} // namespace weighted_sweep_run
} // namespace quorvel::test
