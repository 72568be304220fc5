/*
 * Tests the traces derived from a running measurement: a peak-hold curve, the complex sum of a
 * live and a stored curve, and a quick trial sum that yields a power and a flatness figure. The
 * peak tests build their input from the grid alone. The sums are compared with results read from a
 * golden text file, which the fixture loads before each of its tests along with a stored curve, a
 * live header and thresholds. Edge cases use unit curves whose sums can be worked out by hand. The
 * grid has 310 points, and the last one lies at the sample rate and carries no result, so loops
 * over results stop before it.
 */
#include "traces/live_traces.h"

#include "core/header_flags.h"
#include "trace_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

namespace quorvel {
namespace {

using test::T;
constexpr double kPi = std::numbers::pi;

TEST(MaxTraceTest, IsTheGridWithoutMagnitudes) {
    const TMaxTrace t(48000);
    const auto points = t.GetData(false);
    ASSERT_EQ(points.size(), 310u);
    // The low grid frequencies are written here with two decimals, hence the tolerance of half a
    // unit in the last place. 93.75 = 48000 / 512 and 23625 = 252 * 93.75 are exact in binary and
    // can be compared for equality.
    EXPECT_NEAR(points[0].freq, 16.11, 0.005);
    EXPECT_NEAR(points[52].freq, 92.29, 0.005);
    EXPECT_EQ(points[53].freq, 93.75);
    EXPECT_EQ(points[308].freq, 23625.0);
    EXPECT_EQ(points[309].freq, 48000.0);
    for (const TTracePoint& p : points)
        ASSERT_EQ(p.mag, 0.0);
    const TMessInfo& h = t.GetInfo();
    EXPECT_EQ(h.DataType, kDataSmoothed);
    EXPECT_EQ(h.Count, 310);
    EXPECT_EQ(h.Mode, kModeComplexSum);
    EXPECT_FALSE(HeaderHasPhase(h));
    EXPECT_EQ(t.GetColor(), 0x00FFFF);
    EXPECT_EQ(t.GetLineWidth(), 1);
    EXPECT_EQ(t.GetSumMode(), kSumOff);
    EXPECT_FALSE(t.IsShown());
    // 310 points of three doubles each: 310 * 24 = 7440 bytes.
    EXPECT_EQ(t.GetDataSize(), 7440);

    // A sample rate of 0 gives no grid, so the header stays empty.
    EXPECT_EQ(TMaxTrace(0).GetInfo().DataType, kDataEmpty);
}

TEST(MaxTraceTest, PeaksOnlyRise) {
    TMaxTrace t(48000);
    GridCurve curve = TraceGrid310(48000);
    for (auto& p : curve)
        p.mag = 0.5;
    EXPECT_TRUE(t.AddPeaks(curve));
    EXPECT_FALSE(t.AddPeaks(curve)); // equal: nothing rises
    curve[7].mag = 0.75;
    curve[8].mag = 0.25;
    // One rising point is enough for a true result. Point 7 goes from 0.5 to 0.75, while the lower
    // value at point 8 leaves its held 0.5 alone.
    EXPECT_TRUE(t.AddPeaks(curve));
    EXPECT_EQ(t.GetData(false)[7].mag, 0.75);
    EXPECT_EQ(t.GetData(false)[8].mag, 0.5);
    EXPECT_EQ(t.GetData(false)[7].freq, TraceGridFrequency(48000, 7));
    curve[309].mag = 9; // the closing point lies at fs: never taken
    t.AddPeaks(curve);
    EXPECT_EQ(t.GetData(false)[309].mag, 0.0);
    t.Reset();
    EXPECT_EQ(t.GetData(false)[7].mag, 0.0);
}

// Inputs and expected sums from tests/oracles/live_add.py (numpy complex sums).
struct LiveAddOracle {
    GridCurve memory{};
    std::vector<TTransferPoint> live;
    // One expected sum with its settings. magA and phaseA belong to the main result, magB to the
    // optional second trace.
    struct Case {
        bool inverted = false;
        double delayMs = 0;
        bool showDelay = false;
        std::vector<std::array<double, 4>> rows; // f, magA, phaseA, magB
    };
    std::vector<Case> cases;
    struct Trial {
        bool invert = false;
        double delayMs = 0, f1 = 0, f2 = 0, power = 0, flatness = 0;
    };
    std::vector<Trial> trials;

    // Reads whitespace-separated values in a fixed order: a word and 310 memory points of three
    // numbers, a word and 310 live records of six, then blocks introduced by "case" or "trial"
    // until the input ends. The column order must match the file, as nothing in it names the
    // columns.
    static LiveAddOracle Read(const std::filesystem::path& file) {
        LiveAddOracle o;
        std::ifstream in(file);
        std::string word;
        in >> word; // memory
        for (auto& p : o.memory)
            in >> p.freq >> p.mag >> p.phase;
        in >> word; // live
        o.live.resize(310);
        for (auto& r : o.live) {
            // Read through an int because extracting into an 8-bit integer would take one
            // character instead of a number.
            int full = 0;
            in >> r.coherence >> full >> r.count >> r.freq >> r.magDb >> r.phase;
            r.valid = static_cast<std::uint8_t>(full);
        }
        while (in >> word) {
            if (word == "case") {
                Case c;
                int inverted = 0, show = 0;
                in >> inverted >> c.delayMs >> show;
                c.inverted = inverted != 0;
                c.showDelay = show != 0;
                c.rows.resize(310);
                for (auto& row : c.rows)
                    in >> row[0] >> row[1] >> row[2] >> row[3];
                o.cases.push_back(c);
            } else if (word == "trial") {
                Trial t;
                int invert = 0;
                in >> invert >> t.delayMs >> t.f1 >> t.f2 >> t.power >> t.flatness;
                t.invert = invert != 0;
                o.trials.push_back(t);
            }
        }
        return o;
    }
};

class LiveTracesTest : public test::TraceTest {
protected:
    void SetUp() override {
        TraceTest::SetUp();
        oracle = LiveAddOracle::Read(golden("live_add.txt"));
        // The stored and the live header differ in lower limit, reference level and level offset,
        // so mixing up the two would change the sums.
        TMessInfo h;
        h.DataType = kDataSmoothed;
        h.SampleRate = 48000;
        h.LowerFrequencyLimit = 30;
        h.RefLevel = 0.5;
        h.ZeroRef = 0.5;
        h.LevelOffset = 6.0;
        h.Smoothing = 0;
        memory.SetCurve(h, std::span<const TTracePoint>(oracle.memory));
        memory.SetGain(6.0);
        liveHeader.DataType = kDataBandList;
        liveHeader.SampleRate = 48000;
        liveHeader.LowerFrequencyLimit = 50;
        liveHeader.RefLevel = 2.0;
        liveHeader.LevelOffset = -6.0;
        params.Thresholds.fill(0.3);
        params.Thresholds[15] = 0.6;
    }
    LiveAddOracle oracle;
    TMemTrace memory{1};
    TMessInfo liveHeader;
    GraphParams params;
};

TEST_F(LiveTracesTest, LiveAddIsTheComplexSumOfTheOracle) {
    // If the golden file could not be read there would be no cases, and the loop below would pass
    // without checking anything.
    ASSERT_EQ(oracle.cases.size(), 3u);
    for (const auto& c : oracle.cases) {
        TLiveAdd add;
        add.SetDrawParams(params);
        add.SetUseGain(true);
        add.SetInverted(c.inverted);
        add.SetShowDelay(c.showDelay);
        add.Show();
        TMemTrace second(2);
        add.Calculate(oracle.live, &memory, liveHeader, &second, c.delayMs);

        const auto a = add.GetData(false);
        ASSERT_EQ(a.size(), 310u);
        // Finds the first row at or above the live header's lower limit of 50 Hz. The second trace
        // starts there, so its point j corresponds to row firstB + j. The search has no bound of
        // its own and needs such a row to exist.
        std::size_t firstB = 0;
        while (c.rows[firstB][0] < 50)
            ++firstB;
        for (std::size_t k = 0; k < 309; ++k) {
            const auto& row = c.rows[k];
            EXPECT_EQ(a[k].freq, row[0]) << k;
            EXPECT_NEAR(a[k].mag, row[1], 1e-12) << k;
            if (row[1] > 0) {
                // Phases count as equal when they differ by whole turns: remainder maps a
                // difference of 2 pi to 0. Where the magnitude is not positive there is no angle
                // to compute, so the phase must match exactly.
                EXPECT_NEAR(std::remainder(a[k].phase - row[2], 2 * kPi), 0.0, 1e-9) << k;
            } else {
                EXPECT_EQ(a[k].phase, row[2]) << k;
            }
        }
        EXPECT_EQ(a[309].freq, 48000.0);
        // The second result: packed from the lower limit up, phase 0.
        const auto b = second.GetData(false);
        ASSERT_EQ(b.size(), 310 - firstB);
        for (std::size_t j = 0; j + 1 < b.size(); ++j) {
            EXPECT_EQ(b[j].freq, c.rows[firstB + j][0]) << j;
            EXPECT_NEAR(b[j].mag, c.rows[firstB + j][3], 1e-12) << j;
            EXPECT_EQ(b[j].phase, 0.0);
        }
        EXPECT_EQ(b.back().freq, 48000.0);

        const TMessInfo& h = add.GetInfo();
        // The header stores the delay in samples, and 48 kHz means 48 per millisecond. When the
        // delay is not to be shown it stays 0, even if delayMs is not.
        EXPECT_EQ(h.Delay, c.showDelay ? std::lround(48 * c.delayMs) : 0);
        EXPECT_EQ(h.LowerFrequencyLimit, 50.0);
        EXPECT_EQ(h.Mode, kModeComplexSum);
        EXPECT_EQ(h.Name.Get(), T(c.inverted ? 1298 : 1296));
        EXPECT_TRUE(add.IsShown()); // the shown state survives the new curve
        EXPECT_FALSE(add.GetInfoFlagBit2());
        EXPECT_EQ(second.GetInfo().Name.Get(), T(1297));
        EXPECT_FALSE(second.IsShown());
    }
}

TEST_F(LiveTracesTest, LiveAddEdgeCases) {
    // Equal unit curves without offsets double; inverted they cancel.
    GridCurve unit = TraceGrid310(48000);
    std::vector<TTransferPoint> live(310);
    for (std::size_t k = 0; k < 310; ++k) {
        unit[k].mag = 1.0;
        unit[k].phase = 0.25;
        live[k].freq = unit[k].freq;
        live[k].coherence = 1.0;
        live[k].count = 8;
        // Despite its name the field acts as a linear magnitude here: 1.0 + 1.0 gives the 2.0
        // expected below, whereas 1 dB would give about 2.12.
        live[k].magDb = 1.0;
        live[k].phase = 0.25;
    }
    TMessInfo h;
    h.DataType = kDataSmoothed;
    h.SampleRate = 48000;
    h.RefLevel = 1.0;
    TMemTrace m(1);
    m.SetCurve(h, std::span<const TTracePoint>(unit));
    TMessInfo lh;
    lh.DataType = kDataBandList;
    lh.SampleRate = 48000;
    lh.RefLevel = 1.0;
    TLiveAdd add;
    add.Calculate(live, &m, lh, nullptr, 0.0);
    EXPECT_NEAR(add.GetData(false)[100].mag, 2.0, 1e-12);
    EXPECT_NEAR(add.GetData(false)[100].phase, 0.25, 1e-12);
    add.SetInverted(true);
    // The inversion takes effect with a new calculation, so the setter has to come first. The
    // phase is not checked because a sum of zero has no meaningful angle.
    add.Calculate(live, &m, lh, nullptr, 0.0);
    EXPECT_NEAR(add.GetData(false)[100].mag, 0.0, 1e-12);
    add.SetInverted(false);

    // 1 ms of delay turns the live point at 250 Hz by -pi/2; the header holds 48 samples.
    std::vector<TTransferPoint> at250 = live;
    // Point 200 is moved to 250 Hz with phase 0 in both curves, so that the delay alone accounts
    // for the angle between them.
    at250[200].freq = 250.0;
    at250[200].phase = 0.0;
    GridCurve memory250 = unit;
    memory250[200] = {250.0, 1.0, 0.0};
    m.SetCurve(h, std::span<const TTracePoint>(memory250));
    add.SetShowDelay(true);
    add.Calculate(at250, &m, lh, nullptr, 1.0);
    // The delay turns the live point by 2 pi * 250 * 0.001 = pi / 2. Two unit vectors at 0 and -pi
    // / 2 add up to a length of sqrt(2) at -pi / 4.
    EXPECT_NEAR(add.GetData(false)[200].mag, std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(add.GetData(false)[200].phase, -kPi / 4, 1e-12);
    EXPECT_EQ(add.GetInfo().Delay, 48);

    // Records of count 1 never count: -200 from the lower limit up; below it the memory curve.
    for (auto& r : live)
        r.count = 1;
    lh.LowerFrequencyLimit = 100;
    m.SetCurve(h, std::span<const TTracePoint>(unit));
    add.Calculate(live, &m, lh, nullptr, 0.0);
    const auto a = add.GetData(false);
    // -200 is stored as the magnitude itself and marks a point without a valid sum. The comparison
    // is strict: 93.75 Hz still shows the memory curve, while a point at exactly 100 Hz would be
    // marked.
    for (std::size_t k = 0; k < 309; ++k)
        ASSERT_EQ(a[k].mag, a[k].freq < 100 ? 1.0 : -200.0) << k;

    // A live curve that is no band list empties the trace, named all the same.
    lh.DataType = kDataSmoothed;
    add.Calculate(live, &m, lh, nullptr, 0.0);
    EXPECT_EQ(add.GetState(), 0);
    EXPECT_EQ(add.GetInfo().Name.Get(), T(1296));
}

TEST_F(LiveTracesTest, TrialSumsMatchTheOracle) {
    ASSERT_EQ(oracle.trials.size(), 2u);
    TLiveAddS trial;
    trial.SetDrawParams(params);
    double flatness = 0, power = 0;
    // Without prepared data both outputs are still written: flatness enters as 0 and must come
    // back as 10000, the value that stands for no result.
    trial.Calculate(false, 0, 0, 30000, flatness, power); // before Prepare
    EXPECT_EQ(power, 0.0);
    EXPECT_EQ(flatness, 10000.0);

    // Prepare takes the curves once, then Calculate can be repeated with other inversions, delays
    // and frequency bands.
    trial.Prepare(oracle.live, &memory, liveHeader);
    for (const auto& t : oracle.trials) {
        trial.Calculate(t.invert, t.delayMs, t.f1, t.f2, flatness, power);
        // The tolerance is relative, since power and flatness can differ widely in size. The
        // expected values must be positive for this to work.
        EXPECT_NEAR(power, t.power, 1e-9 * t.power);
        EXPECT_NEAR(flatness, t.flatness, 1e-9 * t.flatness);
    }

    // No valid record: no power.
    std::vector<TTransferPoint> weak = oracle.live;
    for (auto& r : weak)
        r.coherence = 0.0;
    // Preparing again has to replace the earlier data. If any of it survived, the power would not
    // fall back to 0.
    trial.Prepare(weak, &memory, liveHeader);
    trial.Calculate(false, 0, 0, 30000, flatness, power);
    EXPECT_EQ(power, 0.0);
    EXPECT_EQ(flatness, 10000.0);

    // A live list shorter than the grid ends the sum early instead of reading past it.
    const std::vector<TTransferPoint> shortList(oracle.live.begin(), oracle.live.begin() + 60);
    trial.Prepare(shortList, &memory, liveHeader);
    trial.Calculate(false, 0, 0, 30000, flatness, power);
    EXPECT_GT(power, 0.0);
}

} // namespace
} // namespace quorvel
