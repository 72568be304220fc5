// Measurement runs on the virtual sound card: each signal gives the impulse response of the
// card's device under test (a delay, a gain, a filter and a synthesised room), compared with the
// answer numpy/scipy compute from the device's parameters alone.

#include "core/global_settings.h"
#include "core/language_texts.h"
#include "dsp/room_decay.h"
#include "mls/measurement_run.h"
#include "mls_rig.h"
#include "support/oracle.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <numbers>
#include <numeric>
#include <sstream>

namespace quorvel::test {
namespace {

constexpr int kRate = 48000;

platform::VirtualDeviceSettings roomDevice(double noiseDb) {
    platform::VirtualDeviceSettings s;
    s.delayMs = 1.0; // 48 samples
    s.gainDb = -6.0;
    // A gentle peaking section at 1 kHz (+4 dB).
    const double a = std::pow(10.0, 4.0 / 40.0);
    const double w0 = 2.0 * 3.14159265358979323846 * 1000.0 / kRate;
    const double alpha = std::sin(w0) / (2.0 * 1.0);
    const double a0 = 1.0 + alpha / a;
    s.biquads = {{(1.0 + alpha * a) / a0, -2.0 * std::cos(w0) / a0, (1.0 - alpha * a) / a0,
                  -2.0 * std::cos(w0) / a0, (1.0 - alpha / a) / a0}};
    s.room = platform::VirtualRoom::Synthesised;
    s.decayTimes = {0.05, 0.05, 0.045, 0.04, 0.04, 0.035, 0.035, 0.03};
    s.noiseDb = noiseDb;
    return s;
}

void writeDoubles(const std::filesystem::path& file, std::span<const double> data) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size() * sizeof(double)));
}

std::vector<double> readDoubles(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<double> v;
    double x = 0.0;
    while (in.read(reinterpret_cast<char*>(&x), sizeof x))
        v.push_back(x);
    return v;
}

// The oracle's answer for the rig's device.
std::vector<double> expectedResponse(const MlsRig& rig, const TempDir& dir, bool sequence,
                                     std::int32_t n, std::span<const double> table) {
    const auto p = rig.deviceParameters();
    std::ostringstream biquads;
    biquads.precision(17);
    biquads << "[";
    for (std::size_t i = 0; i < p.biquads.size(); ++i) {
        const auto& b = p.biquads[i];
        biquads << (i ? "," : "") << "[" << b.b0 << "," << b.b1 << "," << b.b2 << "," << b.a1 << ","
                << b.a2 << "]";
    }
    biquads << "]";
    std::string room = "null";
    if (!p.room.empty()) {
        writeDoubles(dir / "room.f64", p.room);
        room = "\"" + (dir / "room.f64").string() + "\"";
    }
    if (sequence) writeDoubles(dir / "table.f64", table);
    std::ostringstream json;
    json.precision(17);
    json << "{\"type\":\"" << (sequence ? "sequence" : "spectral") << "\",\"n\":" << n
         << ",\"order\":" << std::llround(std::log2(n)) << ",\"table\":\""
         << (dir / "table.f64").string() << "\",\"delay\":" << p.delaySamples
         << ",\"gain\":" << p.gain << ",\"biquads\":" << biquads.str() << ",\"room\":" << room
         << ",\"output\":\"" << (dir / "expected.f64").string() << "\"}";
    writeFile(dir / "case.json", json.str());
    EXPECT_TRUE(runOracle("mls_measurement.py", {(dir / "case.json").string()}, dir / "log.txt"))
        << readFile(dir / "log.txt");
    return readDoubles(dir / "expected.f64");
}

// Error energy of `measured` against `expected` in dB relative to the expected energy.
double errorDb(std::span<const double> measured, std::span<const double> expected) {
    double e = 0.0;
    double r = 0.0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        e += (measured[i] - expected[i]) * (measured[i] - expected[i]);
        r += expected[i] * expected[i];
    }
    return 10.0 * std::log10(e / r);
}

// Error energy of `measured` against `expected` over the bins of their n-point transforms from
// `low` to `high` Hz, in dB re the expected energy there (a direct transform of every 4th bin).
double bandErrorDb(std::span<const double> measured, std::span<const double> expected, double low,
                   double high) {
    const std::size_t n = expected.size();
    std::vector<std::complex<double>> turn(n);
    for (std::size_t t = 0; t < n; ++t)
        turn[t] = std::polar(1.0, -2.0 * std::numbers::pi * double(t) / double(n));
    double e = 0.0;
    double r = 0.0;
    const auto first = static_cast<std::size_t>(std::ceil(low * double(n) / kRate));
    const auto last = static_cast<std::size_t>(std::floor(high * double(n) / kRate));
    for (std::size_t k = first; k <= last; k += 4) {
        std::complex<double> m = 0.0;
        std::complex<double> x = 0.0;
        for (std::size_t t = 0; t < n; ++t) {
            const std::complex<double> w = turn[(k * t) % n];
            m += measured[t] * w;
            x += expected[t] * w;
        }
        e += std::norm(m - x);
        r += std::norm(x);
    }
    return 10.0 * std::log10(e / r);
}

std::size_t peakAt(std::span<const double> v) {
    return static_cast<std::size_t>(
        std::max_element(v.begin(), v.end(),
                         [](double a, double b) { return std::fabs(a) < std::fabs(b); }) -
        v.begin());
}

struct Measured {
    std::vector<double> response;
    std::vector<double> table;
};

struct SignalCase {
    const char* name;
    std::int32_t type;
    std::int32_t n;
    friend void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }
};

// The sweep of the run's signal: 40 Hz to 20 kHz over the first half of a period of n.
TSinus sweepOf(std::int32_t n) {
    TSinus sweep{};
    sweep.Kind = kSignalSweep;
    sweep.Amplitude = 0.5;
    sweep.F1 = 40.0;
    sweep.F2 = 20000.0;
    sweep.SweepLength = n / 2;
    sweep.Period = n;
    sweep.SampleRate = kRate;
    return sweep;
}

// The error energy of the response of the sweep of a period of n within the sweep's band (50 Hz
// to 0.8 times its upper end), where it measures the device.
double sweepBandErrorDb(std::span<const double> measured, std::span<const double> expected,
                        std::int32_t n) {
    return bandErrorDb(measured, expected, 50.0, 0.8 * sweepOf(n).F2);
}

TMlsRunSignal runSignalOf(const SignalCase& c, std::int32_t averages) {
    TMlsRunSignal signal;
    signal.Type = c.type;
    signal.N = c.n;
    signal.Averages = averages;
    signal.SampleRate = kRate;
    signal.WindowShape = 2;
    return signal;
}

TMlsRunSettings runSettings() {
    TMlsRunSettings settings;
    settings.SetupTimeMs = 100;
    settings.LazzyDelMs = 2;
    return settings;
}

// Runs one measurement of `c` on `rig` and returns its result.
Measured measure(MlsRig& rig, const SignalCase& c, std::int32_t averages) {
    Measured m;
    const TMlsRunSignal signal = runSignalOf(c, averages);
    const auto order = static_cast<std::int32_t>(std::llround(std::log2(c.n)));
    if (c.type == kMeasureWhiteMls || c.type == kMeasurePinkMls) {
        m.table = BuildGeneratorTable(c.type == kMeasureWhiteMls ? kSignalMls : kSignalPinkMls,
                                      order, kRate, 0);
        rig.playTable(m.table);
    } else if (c.type == kMeasureMir) {
        // MIR measures with whatever plays; the generator's own signal is a long sequence.
        rig.playTable(BuildGeneratorTable(kSignalMls, kGeneratorMlsOrder, kRate, 0));
    } else {
        rig.playSweep(sweepOf(c.n));
    }
    rig.setPlaying(false);
    const TMlsRunSettings settings = runSettings();
    const int finishedBefore = rig.count(kMlsFinished);
    const int deliveredBefore = rig.run->Delivered();
    EXPECT_TRUE(rig.run->Start(signal, settings));
    EXPECT_TRUE(rig.pumpUntil(
        [&] {
            return rig.run->Delivered() > deliveredBefore &&
                   rig.count(kMlsFinished) > finishedBefore;
        },
        // A long record (MIR) takes seconds of real time and its evaluation under the thread
        // sanitiser on a busy machine much more; only a run that never ends waits this long.
        std::chrono::seconds(120)))
        << c.name << " " << rig.report();
    rig.run->EndThread();
    const auto& ir = TMlsMeasurement::SharedBuffers().IRBuffer;
    m.response.assign(ir.begin(), ir.begin() + c.n);
    return m;
}

class SignalAccuracy : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalAccuracy, ResponseEqualsTheDevicesWithTheDelayAtItsSample) {
    const SignalCase c = GetParam();
    // The sequences repeat, so the card may run ahead of the pacing timer; the spectral signals
    // restart with every period and are captured at real time.
    const bool sequence = c.type == kMeasureWhiteMls || c.type == kMeasurePinkMls;
    MlsRig rig(kRate, roomDevice(platform::kNoNoiseDb), sequence ? 4.0 : 1.0);
    rig.startFeeder();
    const Measured m = measure(rig, c, 1);
    rig.stopFeeder();
    TempDir dir;
    const std::vector<double> expected = expectedResponse(rig, dir, sequence, c.n, m.table);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(c.n));
    // A sweep measures the device only within its band; beyond its upper end the response is
    // the device's response band-limited, which rings for a moment on either side of the arrival.
    const bool sweep = c.type == kMeasureSweep;
    const double err =
        sweep ? sweepBandErrorDb(m.response, expected, c.n) : errorDb(m.response, expected);
    RecordProperty("error_energy_db", std::to_string(err));
    EXPECT_LE(err, -40.0) << c.name;
    EXPECT_EQ(peakAt(m.response), peakAt(expected)) << c.name;
    // Nothing comes before the device's delay: the first 200 + 48 samples hold no response,
    // apart from a sweep's band-limit ringing in the last millisecond.
    const std::size_t onset = kIRPreRoll + rig.deviceParameters().delaySamples;
    const std::size_t quietEnd = onset - 1 - (sweep ? kRate / 1000 : 0);
    const auto leadDb = [&](const std::vector<double>& r) {
        double before = 0.0;
        double total = 0.0;
        for (std::size_t i = 0; i < r.size(); ++i) {
            total += r[i] * r[i];
            if (i < quietEnd) before += r[i] * r[i];
        }
        return 10.0 * std::log10(before / total + 1e-300);
    };
    // The pink sequence's evaluation itself spreads a little of a strong direct sound over the
    // whole period (about -39 dB in the expected response); nothing more than that may lead.
    EXPECT_LT(leadDb(m.response), std::max(-40.0, leadDb(expected) + 1.0)) << c.name;
    EXPECT_GT(std::fabs(m.response[onset]), 0.01 * std::fabs(m.response[peakAt(m.response)]))
        << c.name;
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalAccuracy,
                         ::testing::Values(SignalCase{"WhiteMls", kMeasureWhiteMls, 16384},
                                           SignalCase{"PinkMls", kMeasurePinkMls, 16384},
                                           SignalCase{"Mir", kMeasureMir, 262144},
                                           SignalCase{"Sweep", kMeasureSweep, 32768}),
                         [](const auto& info) { return std::string(info.param.name); });

// A card that hands over a burst of buffers at once (or a measurement thread woken late): by the
// time the sweep's period is read, far more has arrived than the read reaches back. The period
// must still be the one from the restart of the sweep on, not the newest samples (silence after
// the single sweep), which would be refused and never measured again without a new restart.
TEST(MeasurementRun, SweepReadAfterABurstStillStartsAtTheRestart) {
    const SignalCase c{"Sweep", kMeasureSweep, 32768};
    MlsRig rig(kRate, roomDevice(platform::kNoNoiseDb), 1.0);
    rig.advance(4096); // the capture holds samples to take the mark from
    rig.playSweep(sweepOf(c.n));
    rig.setPlaying(true);
    ASSERT_TRUE(rig.run->Start(runSignalOf(c, 1), runSettings()));
    // The sweep restarts; then three periods arrive in one go before the run reads.
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.resets.load() > 0; }));
    rig.advance(3 * c.n);
    EXPECT_TRUE(rig.pumpUntil([&] { return rig.run->Delivered() > 0; }))
        << "the burst's period was never measured: " << rig.report();
    rig.run->EndThread();
    if (rig.run->Delivered() == 0) return;
    const auto& ir = TMlsMeasurement::SharedBuffers().IRBuffer;
    const std::vector<double> response(ir.begin(), ir.begin() + c.n);
    TempDir dir;
    const std::vector<double> expected = expectedResponse(rig, dir, false, c.n, {});
    EXPECT_LE(sweepBandErrorDb(response, expected, c.n), -40.0);
    EXPECT_EQ(peakAt(response), peakAt(expected));
}

// A card that drops out now and then while the sequence plays (each time it says so): every
// period whose block holds a dropout is measured again, and the response is still the device's;
// averaged with the broken periods it would be smeared over the jumps.
TEST(MeasurementRun, PeriodsWithADropoutAreMeasuredAgain) {
    const SignalCase c{"WhiteMls", kMeasureWhiteMls, 16384};
    MlsRig rig(kRate, roomDevice(platform::kNoNoiseDb), 1.0);
    rig.dropOut(c.n / 2, 12, 1000);
    rig.startFeeder();
    const Measured m = measure(rig, c, 2);
    rig.stopFeeder();
    const std::vector<std::string> statuses = rig.statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "1:" + LanguageText(3000)),
              statuses.end());
    TempDir dir;
    const std::vector<double> expected = expectedResponse(rig, dir, true, c.n, m.table);
    EXPECT_LE(errorDb(m.response, expected), -40.0);
    EXPECT_EQ(peakAt(m.response), peakAt(expected));
}

// The MLS window's sweep of a 5.5 s record (40 Hz to 20 kHz over its first half) on the virtual
// card as it comes: a room of 0.6 s, noise at -70 dB of full scale. Above 20 kHz the sweep leaves
// mere leakage; the noise there must not come out of the division as a floor over the whole
// record. The room's decay is seen down to the noise within the band: the Schroeder integration
// runs far down and gives the room's time.
TEST(MeasurementRun, SweepResponseDecaysToTheNoiseWithinItsBand) {
    MlsRig rig(kRate, platform::VirtualDeviceSettings{}, 1.0);
    rig.startFeeder();
    const SignalCase c{"Sweep", kMeasureSweep, 262144};
    const Measured m = measure(rig, c, 1);
    rig.stopFeeder();
    const std::vector<double>& r = m.response;
    ASSERT_EQ(r.size(), static_cast<std::size_t>(c.n));
    // From 1.5 s (the room has decayed by 150 dB) to the last 16th (where the block wraps).
    double peak = 0.0;
    for (double v : r)
        peak = std::max(peak, v * v);
    const std::size_t first = 3 * kRate / 2;
    const std::size_t last = r.size() - r.size() / 16;
    double tail = 0.0;
    for (std::size_t i = first; i < last; ++i)
        tail += r[i] * r[i];
    const double floorDb = 10.0 * std::log10(tail / double(last - first) / peak);
    RecordProperty("floor_db", std::to_string(floorDb));
    // Dividing every bin plainly left it at about -63 dB.
    EXPECT_LT(floorDb, -85.0);

    TRaum decay;
    decay.Build(r, false, kRate);
    ASSERT_TRUE(decay.IsValid());
    EXPECT_LT(decay.NoiseLevel(), -85.0);
    EXPECT_NEAR(decay.T20(), 0.6, 0.018);
    EXPECT_NEAR(decay.T30(), 0.6, 0.018);
    std::vector<double> curve(r.size());
    ASSERT_TRUE(decay.CopyCurve(curve));
    double lowest = 0.0;
    for (int i = decay.StartIndex(); i <= decay.TruncationIndex(); ++i)
        lowest = std::min(lowest, curve[static_cast<std::size_t>(i)]);
    RecordProperty("decay_db", std::to_string(lowest));
    EXPECT_LT(lowest, -55.0);
}

TEST(MeasurementRun, AveragingLowersTheNoiseByTenLogN) {
    MlsRig rig(kRate, roomDevice(-50.0), 8.0);
    rig.startFeeder();
    const SignalCase c{"WhiteMls", kMeasureWhiteMls, 16384};
    const Measured one = measure(rig, c, 1);
    const Measured eight = measure(rig, c, 8);
    rig.stopFeeder();
    TempDir dir;
    const std::vector<double> expected = expectedResponse(rig, dir, true, c.n, one.table);
    const double drop = errorDb(one.response, expected) - errorDb(eight.response, expected);
    EXPECT_NEAR(drop, 10.0 * std::log10(8.0), 1.0);
}

// A card that delivers slower than the wall clock (here a quarter of it): when the pacing timer
// expires, too few periods have been played for the captured block to be a steady one. The run
// waits for the frames as well, so the period it evaluates still follows a whole period of the
// stimulus and carries the room's tail; one evaluated too early would miss it (about -20 dB
// error energy with this room).
TEST(MeasurementRun, CardSlowerThanTheWallClockStillGivesTheSteadyResponse) {
    const SignalCase c{"WhiteMls", kMeasureWhiteMls, 16384};
    for (const std::int32_t ignore : {0, 1}) {
        MlsRig rig(kRate, roomDevice(platform::kNoNoiseDb), 0.25);
        rig.startFeeder();
        TMlsRunSignal signal;
        signal.Type = c.type;
        signal.N = c.n;
        signal.Averages = 1;
        signal.SampleRate = kRate;
        const std::vector<double> table = BuildGeneratorTable(kSignalMls, 14, kRate, 0);
        rig.playTable(table);
        rig.setPlaying(false);
        TMlsRunSettings settings;
        settings.SetupTimeMs = 100;
        settings.LazzyDelMs = 2;
        settings.IgnoreMls = ignore;
        ASSERT_TRUE(rig.run->Start(signal, settings));
        ASSERT_TRUE(
            rig.pumpUntil([&] { return rig.run->Delivered() > 0; }, std::chrono::seconds(60)));
        rig.run->EndThread();
        rig.stopFeeder();
        const auto& ir = TMlsMeasurement::SharedBuffers().IRBuffer;
        const std::vector<double> response(ir.begin(), ir.begin() + c.n);
        TempDir dir;
        const std::vector<double> expected = expectedResponse(rig, dir, true, c.n, table);
        ASSERT_EQ(expected.size(), response.size());
        EXPECT_LE(errorDb(response, expected), -40.0) << "periods discarded: " << ignore;
    }
}

struct LevelCase {
    double a;
    double b;
    bool repeat;
    std::int32_t result;
    int text; // the level window's text, 0 none
};

TEST(MeasurementRun, LevelCheckReportsClippingAndLowLevels) {
    MlsRig rig(kRate, roomDevice(platform::kNoNoiseDb));
    const LevelCase cases[] = {
        {0.5, 0.5, false, kLevelGood, 0},         {0.98, 0.005, false, kLevelGood, 0},
        {0.98001, 0.5, false, kLevelBad, 763},    {0.5, 0.99, false, kLevelBad, 764},
        {1.0, 1.0, false, kLevelBad, 765},        {0.004, 0.5, false, kLevelBad, 760},
        {0.5, 0.0049, false, kLevelBad, 761},     {0.0, 0.0, false, kLevelBad, 762},
        {0.99, 0.5, true, kLevelDropPeriod, 763}, {0.5, 0.5, true, kLevelGood, 0},
    };
    for (const LevelCase& c : cases) {
        rig.repeat.store(c.repeat);
        const auto before = rig.levelTexts().size();
        EXPECT_EQ(rig.run->CheckInputLevel(c.a, c.b), c.result) << c.a << " " << c.b;
        const auto texts = rig.levelTexts();
        if (c.text != 0) {
            ASSERT_EQ(texts.size(), before + 1);
            EXPECT_EQ(texts.back(), LanguageText(c.text));
        } else if (texts.size() > before) {
            EXPECT_EQ(texts.back(), "");
        }
    }
    // Both a low and an overload text: two lines.
    rig.repeat.store(false);
    EXPECT_EQ(rig.run->CheckInputLevel(0.001, 0.99), kLevelBad);
    EXPECT_EQ(rig.levelTexts().back(), LanguageText(760) + "\n" + LanguageText(764));
    EXPECT_TRUE(rig.run->LevelProblem());
}

TEST(MeasurementRun, TooLowLevelStartsAgainWithoutAResult) {
    auto device = roomDevice(platform::kNoNoiseDb);
    device.gainDb = -80.0;
    MlsRig rig(kRate, device);
    rig.startFeeder();
    rig.playTable(BuildGeneratorTable(kSignalMls, 14, kRate, 0));
    TMlsRunSignal signal;
    signal.N = 16384;
    signal.SampleRate = kRate;
    TMlsRunSettings settings;
    settings.SetupTimeMs = 100;
    ASSERT_TRUE(rig.run->Start(signal, settings));
    EXPECT_TRUE(rig.pumpUntil([&] { return rig.count(kMlsStartAgain) >= 1; }));
    rig.run->EndThread();
    rig.stopFeeder();
    EXPECT_EQ(rig.run->Delivered(), 0);
    ASSERT_FALSE(rig.levelTexts().empty());
    EXPECT_EQ(rig.levelTexts().front(), LanguageText(761));
}

TEST(MeasurementRun, RefusesLengthsThatAreNoPowerOfTwoInRange) {
    MlsRig rig(kRate, roomDevice(platform::kNoNoiseDb));
    for (std::int32_t n : {0, 2048, 16383, 1048576, 12288}) {
        TMlsRunSignal signal;
        signal.N = n;
        EXPECT_FALSE(rig.run->Start(signal, {})) << n;
    }
    TMlsRunSignal signal;
    signal.SampleRate = 0;
    EXPECT_FALSE(rig.run->Start(signal, {}));
    EXPECT_FALSE(rig.run->Running());
}

TEST(MeasurementRun, StopWhileWaitingForTheTimerEndsTheWorkerAtOnce) {
    MlsRig rig(kRate, roomDevice(platform::kNoNoiseDb));
    TMlsRunSignal signal;
    signal.N = 524288; // a period of about 11 s
    signal.SampleRate = kRate;
    ASSERT_TRUE(rig.run->Start(signal, {}));
    EXPECT_TRUE(rig.run->Running());
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(rig.run->EndThread(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_FALSE(rig.run->Running());
}

// With the intermediate display on, every period on the way shows the mean of the periods so far,
// at the level of the result (a running sum would show the second period 6 dB high, the third
// 9.5 dB), and of a macro's measurement only the result goes on to the transfer-function window.
TEST(MeasurementRun, IntermediateResultsAreMeansAndOnlyTheResultIsHandedOver) {
    const SignalCase c{"WhiteMls", kMeasureWhiteMls, 16384};
    MlsRig rig(kRate, roomDevice(platform::kNoNoiseDb), 1.0);
    rig.playTable(BuildGeneratorTable(kSignalMls, 14, kRate, 0));
    rig.setPlaying(false);
    TMlsRunSignal signal = runSignalOf(c, 3);
    signal.MacroRunning = true;
    TMlsRunSettings settings = runSettings();
    settings.ShowIntermediate = true;
    // The largest magnitude of every response handed over, read as soon as it is there (under
    // the mutex the window reads it with).
    std::vector<double> peaks;
    int seen = 0;
    const auto look = [&] {
        if (rig.run->Delivered() > seen) {
            const platform::MutexHold hold(&rig.bufferMutex, 10000);
            seen = rig.run->Delivered();
            const auto& ir = TMlsMeasurement::SharedBuffers().IRBuffer;
            double peak = 0.0;
            for (std::int32_t i = 0; i < c.n; ++i)
                peak = std::max(peak, std::fabs(ir[static_cast<std::size_t>(i)]));
            peaks.push_back(peak);
        }
        return rig.count(kMlsFinished) > 0;
    };
    rig.startFeeder();
    ASSERT_TRUE(rig.run->Start(signal, settings));
    EXPECT_TRUE(rig.pumpUntil(look)) << rig.report();
    rig.run->EndThread();
    rig.stopFeeder();
    look();
    EXPECT_EQ(rig.run->Delivered(), 3); // two periods on the way, then the result
    ASSERT_FALSE(peaks.empty());
    for (const double peak : peaks)
        EXPECT_NEAR(20.0 * std::log10(peak / peaks.back()), 0.0, 0.1);
    EXPECT_EQ(rig.count(kMlsHandOver), 1);
}

// A run takes the program's settings as they are when it starts: what the settings pages changed
// since the program read its registry applies to the next run. Every value differs from its
// default, so a run that read the registry (which here holds nothing) would get the defaults.
TEST(MeasurementRun, RunSettingsAreTheProgramsAsTheyAreNow) {
    const TGlobalSettings before = GlobalSettings();
    TGlobalSettings& g = GlobalSettings();
    g.Messung.IgnoreMLS = 3;
    g.Messung.LazzyDel = 7;
    g.Sound.Setuptime = 250;
    g.Reg.PeakSync = false;
    g.Reg.Syncmode = 1;
    g.Reg.SyncTime = 42;
    g.Reg.ShowZe = true;
    g.Reg.NGres = 9;
    g.Reg.DoReSync = false;
    g.Reg.TimeOffset = 17;
    struct Priority {
        std::int32_t set;
        std::int32_t used; // and kept in the program's settings
    };
    for (const Priority p : {Priority{0, 0}, Priority{5, 5}, Priority{3, 3}, Priority{6, 2},
                             Priority{-1, 2}, Priority{99, 2}}) {
        SCOPED_TRACE(p.set);
        g.Priority.Calculation = p.set;
        const TMlsRunSettings s = LoadMlsRunSettings();
        EXPECT_EQ(s.Priority, p.used);
        EXPECT_EQ(g.Priority.Calculation, p.used);
        EXPECT_EQ(s.IgnoreMls, 3);
        EXPECT_EQ(s.LazzyDelMs, 7);
        EXPECT_EQ(s.SetupTimeMs, 250);
        EXPECT_FALSE(s.PeakSync);
        EXPECT_EQ(s.SyncMode, 1);
        EXPECT_EQ(s.SyncTime, 42);
        EXPECT_TRUE(s.ShowIntermediate);
        EXPECT_EQ(s.NGres, 9);
        EXPECT_FALSE(s.DoResync);
        EXPECT_EQ(s.TimeOffset, 17);
    }
    GlobalSettings() = before;
}

} // namespace
} // namespace quorvel::test
