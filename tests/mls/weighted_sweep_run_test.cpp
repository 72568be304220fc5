// A sweep weighted with a speech spectrum measures the virtual card's device as a plain sweep
// does, through the measurement run, at the program's defaults: a sweep of 65536 samples in a
// record of 131072, the generator at its default level of -25 dB and the card at its own noise
// of -70 dB, with one average and with eight. The weighting leaves the sweep's top 50 dB and more
// below its strongest part, and nothing above the sweep's end: the run's division must give the
// device's response up to the top of the band, and must neither lift what lies beyond it (the
// noise there) into the response nor keep the noise of the lines its stimulus was too weak to
// measure. The device is a delay, a gain and a peaking section; its response in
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
        // The top of the band (it ends at 20 kHz). The weighting leaves the sweep there 55 to 80 dB
        // below its strongest part: at the generator's default level each of its lines lies 5 to
        // 30 dB under the card's noise, which the 10 ms window lowers by 24 dB and eight averages
        // by 9 dB more. What the division carries of that noise over the record is taken out, so
        // the curve is neither lifted by the noise's power (+2 to +3 dB at one average before) nor
        // pulled down with it: it follows the plain sweep within what the noise left in the
        // window lets one measurement tell (from -0.8 to +1.1 dB seen at one average, within
        // 0.25 dB at eight, run to run; the plain sweep's own spread is 0.02 dB). From 19 kHz on
        // the sixth of an octave reaches past the band's end, where the plain sweep's leakage still
        // measures the device up to some 20.5 kHz and the weighted sweep's (80 dB down and more)
        // measures nothing, and where the lines under 20 kHz lie under the noise even in the window
        // at one average: there the weighted curve lies up to 2 dB under the plain one (seen from
        // +1.1 to -2.1 dB at one average, -0.3 to -1.9 dB at eight), which itself lies 0.6 to 2.7
        // dB under the device's response. Past the end (20.25 kHz) only the table records.
        const double inBand = averages == 1 ? 1.5 : 0.5;
        std::printf("%d averages: f, plain, weighted - plain, device (dB)\n", averages);
        for (const double f :
             {16000.0, 17000.0, 18000.0, 18500.0, 19000.0, 19500.0, 19875.0, 20000.0, 20250.0}) {
            const double p = smoothedDb(plain, f, rate);
            const double w = smoothedDb(weighted, f, rate);
            const double d = deviceDb(f, rate);
            std::printf("  %7.0f  %7.2f  %+6.2f  %7.2f\n", f, p, w - p, d);
            if (f > 20000.0) continue;
            EXPECT_NEAR(p, d, f * std::pow(2.0, 1.0 / 12) < 20000.0 ? 0.1 : 3.0) << f << " Hz";
            if (f * std::pow(2.0, 1.0 / 12) < 20000.0) {
                EXPECT_NEAR(w, p, inBand) << f << " Hz";
                EXPECT_NEAR(w, d, inBand) << f << " Hz, weighted";
            } else {
                EXPECT_GT(w, p - (averages == 1 ? 3.0 : 2.5)) << f << " Hz";
                EXPECT_LT(w, p + inBand) << f << " Hz";
            }
        }
        // The broadband room values of the two sweeps on the card as a new user has it, as the
        // room window takes them: the same within a decibel of clarity, 0.05 of definition and
        // 10 ms of centre time. Before, the noise of the band's top spread over the whole record
        // made them values of a record of noise (one average: C50 2 to 11 dB, centre time 0.1 to
        // 0.6 s; eight: C50 9 to 20 dB).
        const RoomValues rp = roomValues(measureSweep(rate, 0, averages, cardDefaults()), rate);
        const RoomValues rw = roomValues(measureSweep(rate, 1, averages, cardDefaults()), rate);
        std::printf("  room: plain C50 %.2f dB D50 %.3f Ts %.1f ms; weighted C50 %.2f dB D50 %.3f "
                    "Ts %.1f ms\n",
                    rp.c50, rp.d50, 1000 * rp.ts, rw.c50, rw.d50, 1000 * rw.ts);
        ASSERT_NE(rp.c50, kRoomNoValue);
        ASSERT_NE(rp.ts, kRoomNoValue);
        EXPECT_NEAR(rw.c50, rp.c50, 1.0);
        EXPECT_NEAR(rw.d50, rp.d50, 0.05);
        EXPECT_NEAR(rw.ts, rp.ts, 0.010);
    }
}

} // namespace weighted_sweep_run
} // namespace quorvel::test
