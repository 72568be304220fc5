// A sweep weighted with a speech spectrum measures the virtual card's device as a plain sweep
// does, through the measurement run, at the program's defaults: a sweep of 65536 samples in a
// record of 131072, the generator at its default level of -25 dB and the card at its own noise
// of -70 dB, with one average and with eight. The weighting leaves the sweep's top 50 dB and more
// below its strongest part, and nothing above the sweep's end: the run's division must give the
// device's response up to the top of the band, and must neither lift what lies beyond it (the
// noise there) into the response nor keep the noise of the lines its stimulus was too weak to
// measure. The device is a delay, a gain and a peaking section; its response in
// closed form is the oracle. The curve is looked at as the transfer-function window shows a
// measurement handed over in the window a first start sets (10 ms from time zero): the MLS
// window's block, transformed at the program's FFT size and smoothed over a sixth of an octave
// within the band the sweep covered; the room values as the room window takes them, from the
// whole response.

#include "core/program_constants.h"
#include "dsp/biquad.h"
#include "dsp/fft_wrappers.h"
#include "dsp/room_decay.h"
#include "dsp/smoothing.h"
#include "dsp/stimulus_weighting.h"
#include "mls/fft_hand_over.h"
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
// The program's defaults: the sweep's record and band, the generator's level, the first start's
// window, the FFT size, the smoothing list's sixth of an octave.
constexpr std::int32_t kRecord = 131072;
constexpr double kBandLow = 40.0;
constexpr double kBandHigh = 20000.0;
constexpr double kLevelDb = -25.0;
constexpr double kGainDb = -6.0;
constexpr std::int32_t kWindow = 480; // 10 ms at 48 kHz
constexpr std::int32_t kFftSize = kDefaultFftSize;
constexpr int kSixthOctave = 2;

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

// The curve the transfer-function window shows: the MLS window's block of the first 10 ms (from
// the pre-roll on, cut square), its spectrum at the program's FFT size, smoothed over a sixth of
// an octave from the window's lowest line (100 Hz) up to the top of the sweep's band, as the
// window smooths a measurement handed over with that band. Levels in dB re the device's scale.
struct ShownCurve {
    std::vector<double> db;
    double binWidth = 0.0;
    double at(double f) const { return db[static_cast<std::size_t>(std::lround(f / binWidth))]; }
};

ShownCurve shownCurve(const std::vector<double>& ir, double rate) {
    TFftHandOver block;
    EXPECT_TRUE(BuildFftHandOver(ir, 0, kWindow, kFftSize, false, false, 0, block));
    const auto bins = static_cast<std::size_t>(kFftSize / 2);
    std::vector<TPolar> spectrum(bins);
    SpectrumMagPhase(block.Samples, spectrum, static_cast<std::uint32_t>(kFftSize));
    std::vector<TComplex> source(bins);
    std::vector<TComplex> smoothed(bins);
    for (std::size_t k = 0; k < bins; ++k)
        source[k] = {spectrum[k].mag, spectrum[k].phase};
    ShownCurve curve;
    curve.binWidth = rate / kFftSize;
    const auto first = static_cast<int>(std::lround(rate / kWindow / curve.binWidth));
    const auto last = static_cast<int>(std::floor(kBandHigh / curve.binWidth));
    SmoothLinearSpectrum(source, smoothed, static_cast<int>(bins), first,
                         SmoothingIdToFraction(kSixthOctave), last);
    curve.db.resize(bins);
    for (std::size_t k = 0; k < bins; ++k)
        curve.db[k] = 20 * std::log10(std::max(smoothed[k].re, 1e-300) / kRecord);
    return curve;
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
    sweep.F1 = kBandLow;
    sweep.F2 = kBandHigh;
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
        const ShownCurve plain = shownCurve(measureSweep(rate, 0, averages, device(rate)), rate);
        // "Speech spectrum, male"
        const ShownCurve weighted = shownCurve(measureSweep(rate, 1, averages, device(rate)), rate);
        // Every sixth of an octave from 100 Hz (where the 10 ms window's lines begin) to 16 kHz:
        // the device's response, within the plain sweep's own accuracy. Below the band (it
        // starts at 40 Hz) the weighting leaves no stimulus under some 25 Hz, where the weighted
        // response rolls off, while the plain sweep's abrupt start carries the device down to
        // 0 Hz; the 10 ms window spreads that difference over its lowest lines, by some 0.8 dB
        // at 160 Hz and 0.5 dB at 250 Hz.
        for (double f = 100; f < 16001; f *= std::pow(2.0, 1.0 / 6)) {
            const double p = plain.at(f);
            const double w = weighted.at(f);
            const double near = f < 400 ? 1.0 : 0.5;
            EXPECT_NEAR(w, p, near) << f << " Hz";
            EXPECT_NEAR(p, deviceDb(f, rate), 0.15) << f << " Hz, plain";
            EXPECT_NEAR(w, deviceDb(f, rate), near) << f << " Hz, weighted";
        }
        // The top of the band (it ends at 20 kHz). The weighting leaves the sweep there 55 to 80 dB
        // below its strongest part: at the generator's default level each of its lines lies 5 to
        // 30 dB under the card's noise, which the 10 ms window lowers by 24 dB and the averages by
        // 3 dB for each doubling. What the division carries of that noise over the record is taken
        // out, so the curve is neither lifted by the noise's power nor pulled down with it, and
        // the smoothing windows of the top lines stop at the band's end, where the plain sweep's
        // leakage still measures the device up to some 20.5 kHz and the weighted sweep's measures
        // nothing: the plain sweep keeps the device's level there within 0.1 dB (before, its curve
        // fell 0.9 dB under the device at 19.5 kHz and 3.2 dB at 20 kHz). That the weighted curve
        // is the device's level on average is checked over seeded noise records beside the
        // division itself; one run reads one record of the card's noise, which scatters the
        // weighted curve as the noise does. The scatter of one record, the standard deviation in
        // dB over 400 seeded records of the card's noise at these defaults: 0.16 at 16 kHz, 0.26
        // at 17, 0.46 at 18, 0.65 at 18.5 and 1.39 for the mean of the lines from 19 to 20 kHz;
        // the averages divide it by their square root. Each bound is 4.5 times that, which one
        // record in some 150 000 passes: the card's noise is a fresh record whenever the run's
        // start falls elsewhere in it. (Before the taking out, the weighted curve lay 2 to 3 dB
        // under the device from 19.5 kHz on; one average reads that within its scatter, which
        // is why the mean over seeded records is checked there.) Past the end (20.25 kHz) only
        // the table records.
        struct Line {
            double f;
            double scatter; // of one record, dB
        };
        const double spread = 4.5 / std::sqrt(static_cast<double>(averages));
        std::printf("%d averages: f, plain, weighted - plain, device (dB)\n", averages);
        for (const Line& line :
             {Line{16000, 0.16}, Line{17000, 0.26}, Line{18000, 0.46}, Line{18500, 0.65}}) {
            const double p = plain.at(line.f);
            const double w = weighted.at(line.f);
            const double d = deviceDb(line.f, rate);
            std::printf("  %7.0f  %7.2f  %+6.2f  %7.2f\n", line.f, p, w - p, d);
            EXPECT_NEAR(p, d, 0.1) << line.f << " Hz";
            EXPECT_NEAR(w, p, spread * line.scatter) << line.f << " Hz";
        }
        double topSum = 0.0;
        int topCount = 0;
        for (const double f : {19000.0, 19500.0, 19875.0, 20000.0, 20250.0}) {
            const double p = plain.at(f);
            const double w = weighted.at(f);
            const double d = deviceDb(f, rate);
            std::printf("  %7.0f  %7.2f  %+6.2f  %7.2f\n", f, p, w - p, d);
            if (f > kBandHigh) continue;
            EXPECT_NEAR(p, d, 0.1) << f << " Hz";
            topSum += w - p;
            ++topCount;
        }
        EXPECT_NEAR(topSum / topCount, 0.0, spread * 1.39) << "19 to 20 kHz";
        // The broadband room values of the two sweeps on the card as a new user has it, as the
        // room window takes them: the same within 0.05 of definition and 10 ms of centre time,
        // and clarity within 2 dB at one average and 1 dB at eight. The weighted sweep's clarity
        // lies a little above the plain one's and scatters with the card's noise: over 40 seeded
        // records of it, +0.65 dB on average (standard deviation 0.24 dB) at one average and
        // +0.18 dB (0.16 dB) at eight. Before, the noise of the band's top spread over the whole
        // record made them values of a record of noise (one average: C50 2 to 11 dB against
        // 11.7 dB, centre time 0.1 to 0.6 s; eight: C50 9 to 20 dB).
        const RoomValues rp = roomValues(measureSweep(rate, 0, averages, cardDefaults()), rate);
        const RoomValues rw = roomValues(measureSweep(rate, 1, averages, cardDefaults()), rate);
        std::printf("  room: plain C50 %.2f dB D50 %.3f Ts %.1f ms; weighted C50 %.2f dB D50 %.3f "
                    "Ts %.1f ms\n",
                    rp.c50, rp.d50, 1000 * rp.ts, rw.c50, rw.d50, 1000 * rw.ts);
        ASSERT_NE(rp.c50, kRoomNoValue);
        ASSERT_NE(rp.ts, kRoomNoValue);
        EXPECT_NEAR(rw.c50, rp.c50, averages == 1 ? 2.0 : 1.0);
        EXPECT_NEAR(rw.d50, rp.d50, 0.05);
        EXPECT_NEAR(rw.ts, rp.ts, 0.010);
    }
}

} // namespace weighted_sweep_run
} // namespace quorvel::test
