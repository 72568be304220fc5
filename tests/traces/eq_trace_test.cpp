// The EQ curve against scipy's analogue responses and the weighting curves against IEC 61672-1,
// and the EQ curve's section editing with the mouse.

#include "traces/eq_trace.h"

#include "dsp/test_signals.h"
#include "trace_test_support.h"
#include "traces/trace_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using Blocks = std::map<std::string, std::vector<double>>;

// Reads the reference curves that the tests compare with, once, on first use; later calls share
// the same map. Blocks are found by title, such as "frequency", "full dB" or "full deg", and at()
// throws for a title the file does not have, so a misspelt case fails instead of passing
// unnoticed.
const Blocks& oracle() {
    static const Blocks blocks =
        test::readOracleBlocks(std::string(QUORVEL_TEST_DIR) + "/data/traces/eq_curves.txt");
    return blocks;
}

// The reference frequencies belong to this rate: expectCurve matches them against the curve's
// grid, which is laid out from the rate, so another value here needs new reference data.
constexpr double kFs = 48000.0;

// The difference by the shorter way round the circle, from -180 to 180. Without it 179° and -179°
// would count as 358° apart; here 358 becomes -2.
double phaseDifferenceDeg(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

// Compares the curve with the oracle's case, point by point below fs/2.
void expectCurve(const TEQTrace& eq, const std::string& name, double dbTolerance,
                 double degTolerance) {
    const auto& f = oracle().at("frequency");
    const auto& db = oracle().at(name + " dB");
    const auto data = eq.GetData(false);
    ASSERT_EQ(data.size(), kTraceGridPoints);
    // The reference stops below fs/2, while the grid goes on: its point 309 lies at fs itself.
    ASSERT_EQ(f.size(), 309u);
    for (std::size_t k = 0; k < f.size(); ++k) {
        SCOPED_TRACE(name + " at " + std::to_string(f[k]) + " Hz");
        // A relative tolerance, as the frequencies span several decades. The assertion ends the
        // comparison at the first mismatch, since levels at different frequencies say nothing.
        ASSERT_NEAR(data[k].freq, f[k], 1e-9 * f[k]);
        EXPECT_NEAR(20 * std::log10(data[k].mag), db[k], dbTolerance);
        // A tolerance of 0 leaves the phase out, and then the case needs no "deg" block.
        if (degTolerance > 0) {
            const double deg = data[k].phase * 180 / std::numbers::pi;
            EXPECT_NEAR(phaseDifferenceDeg(deg, oracle().at(name + " deg")[k]), 0.0, degTolerance);
            // The phase has to be stored wrapped to ±π. The comparison above cannot see this,
            // because it ignores whole turns.
            EXPECT_LE(std::abs(data[k].phase), std::numbers::pi);
        }
    }
}

class EQTraceTest : public test::TraceTest {};

TEST_F(EQTraceTest, IsFlatOnTheGridRightAfterCreation) {
    const TEQTrace eq(kFs);
    const auto data = eq.GetData(false);
    ASSERT_EQ(data.size(), kTraceGridPoints);
    for (std::size_t k = 0; k < kTraceGridPoints; ++k)
        EXPECT_DOUBLE_EQ(data[k].freq, TraceGridFrequency(kFs, k));
    for (const TTracePoint& p : data) {
        // The points rise in frequency, so the first one at 24 kHz or above ends the check.
        // Written with a negation, the test also stops at a NaN.
        if (!(p.freq < kFs / 2)) break;
        EXPECT_EQ(p.mag, 1.0);
        EXPECT_EQ(p.phase, 0.0);
    }
    EXPECT_EQ(eq.GetInfo().DataType, kDataSmoothed);
    EXPECT_EQ(eq.GetInfo().SampleRate, 48000);
    EXPECT_EQ(eq.GetInfo().Name.Get(), test::T(1102));
}

// A new curve is flat when calculated, crossovers included; the oracle's "default" case is a
// Linkwitz-Riley pair (high-pass 8th order at 500 Hz, low-pass 4th order at 2 kHz) set by hand.
TEST_F(EQTraceTest, ANewCurveCalculatesFlatAndALinkwitzRileyPairMatchesTheOracle) {
    TEQTrace eq(kFs);
    eq.Calculate(0);
    for (const TTracePoint& p : eq.GetData(false)) {
        if (!(p.freq < kFs / 2)) break;
        EXPECT_NEAR(p.mag, 1.0, 1e-12) << p.freq;
        EXPECT_NEAR(p.phase, 0.0, 1e-12) << p.freq;
    }
    // The arguments mirror each other: type, order and frequency of the low-pass, then frequency,
    // type and order of the high-pass.
    ASSERT_TRUE(eq.SetCrossovers(kXoverLinkwitzRiley, 4, 2000.0, 500.0, kXoverLinkwitzRiley, 8));
    eq.Calculate(0);
    expectCurve(eq, "default", 0.01, 0.1);
    EXPECT_EQ(eq.GetData(false)[309].freq, kFs);
}

TEST_F(EQTraceTest, SectionsCrossoversAndShelvesMatchTheAnalogueResponses) {
    TEQTrace eq(kFs);
    ASSERT_TRUE(eq.SetBandwidthMode(3));
    // The setters return whether something changed, so the same mode a second time gives false.
    EXPECT_FALSE(eq.SetBandwidthMode(3));
    // AddSection returns the index of the new section, which later calls use to address it.
    EXPECT_EQ(eq.AddSection(1000.0, 3.0, 1.4), 0);
    EXPECT_EQ(eq.AddSection(300.0, -12.0, 4.0), 1);
    EXPECT_EQ(eq.AddSection(5000.0, 9.0, 0.7), 2);
    ASSERT_TRUE(eq.SetCrossovers(kXoverBessel, 4, 16000.0, 40.0, kXoverButterworth, 3));
    ASSERT_TRUE(eq.SetHighShelf(4, 8000.0, 6.0));
    ASSERT_TRUE(eq.SetLowShelf(2, 100.0, -4.0));
    eq.Recalculate();
    expectCurve(eq, "full", 0.01, 0.1);

    // Only sections, with the crossovers switched off.
    TEQTrace peaks(kFs);
    peaks.SetBandwidthMode(4);
    peaks.SetCrossovers(kXoverNone, 0, 2000.0, 500.0, kXoverNone, 0);
    peaks.AddSection(250.0, 6.0, 2.0);
    peaks.AddSection(2500.0, -9.0, 1.0);
    peaks.AddSection(60.0, 4.5, 8.0);
    // Read without a call to Recalculate, so adding a section must itself bring the curve up to
    // date.
    expectCurve(peaks, "sections", 0.01, 0.1);
}

TEST_F(EQTraceTest, WeightingCurvesFollowTheStandardsDefinition) {
    const TATrace a(kFs);
    const TCTrace c(kFs);
    const auto& f = oracle().at("frequency");
    // Both weighting curves are handled through their base class and are read right after
    // construction, with no calculation asked for.
    for (const auto& [trace, name] :
         {std::pair<const TEQTrace*, std::string>{&a, "A dB"}, {&c, "C dB"}}) {
        const auto data = trace->GetData(false);
        const auto& expected = oracle().at(name);
        for (std::size_t k = 0; k < f.size(); ++k) {
            SCOPED_TRACE(name + " at " + std::to_string(f[k]));
            EXPECT_NEAR(20 * std::log10(data[k].mag), expected[k], 0.01);
            EXPECT_EQ(data[k].phase, 0.0);
        }
    }
}

TEST_F(EQTraceTest, ZeroGainSectionAndOffSectionChangeNothing) {
    TEQTrace base(kFs);
    base.Recalculate();
    TEQTrace eq(kFs);
    eq.AddSection(1000.0, 0.0, 2.0);
    // A boost of 12 dB would be plain to see, so equality with the base curve shows that switching
    // the section off takes it out of the calculation.
    const int off = eq.AddSection(300.0, 12.0, 2.0);
    eq.SetSectionActive(off, false);
    const auto a = base.GetData(false);
    const auto b = eq.GetData(false);
    // Compared exactly and over the whole grid, fs/2 and above included.
    for (std::size_t k = 0; k < kTraceGridPoints; ++k) {
        EXPECT_EQ(a[k].mag, b[k].mag);
        EXPECT_EQ(a[k].phase, b[k].phase);
    }
    EXPECT_NE(eq.SectionText(off).find("(" + test::T(135) + ")"), std::string::npos);
    EXPECT_EQ(eq.SectionText(0), "0.0dB @1000 Hz");
    EXPECT_EQ(eq.SectionTextQ(0), "0.0dB @1000 Hz, Q: 2.00");
    EXPECT_EQ(eq.SectionText(5), test::T(228));
}

TEST_F(EQTraceTest, RefusesSectionsWithoutFrequencyOrBandwidth) {
    TEQTrace eq(kFs);
    // NaN needs cases of its own: it compares false with everything, so a check written as `f <=
    // 0` would let it through.
    for (const auto& [f, q] : {std::pair{0.0, 1.0},
                               {-100.0, 1.0},
                               {1000.0, 0.0},
                               {1000.0, -2.0},
                               {std::nan(""), 1.0},
                               {1000.0, std::nan("")}})
        EXPECT_EQ(eq.AddSection(f, 3.0, q), -1) << f << " " << q;
    EXPECT_EQ(eq.SectionCount(), 0);
    ASSERT_EQ(eq.AddSection(1000.0, 3.0, 1.0), 0);
    EXPECT_FALSE(eq.SetSection(true, 0, 0.0, 3.0, 1.0));
    EXPECT_FALSE(eq.SetSection(true, 0, 1000.0, 3.0, 0.0));
    // A refused change leaves the section as it was.
    EXPECT_EQ(eq.SectionFrequency(0), 1000.0);
    // An index without a section gives a fixed substitute: -200 for the gain, 1 for the bandwidth
    // and -1 for the frequency. Callers can thus ask without checking the index first.
    EXPECT_EQ(eq.SectionGain(3), -200.0);
    EXPECT_EQ(eq.SectionBandwidth(-1), 1.0);
    EXPECT_EQ(eq.SectionFrequency(7), -1.0);
}

TEST_F(EQTraceTest, TheLastSectionCannotBeDeleted) {
    TEQTrace eq(kFs);
    eq.AddSection(100.0, 3.0, 1.0);
    eq.AddSection(1000.0, -3.0, 1.0);
    // The later section moves down to index 0, so indices held from before a deletion are no
    // longer valid.
    eq.DeleteSection(0);
    ASSERT_EQ(eq.SectionCount(), 1);
    EXPECT_EQ(eq.SectionFrequency(0), 1000.0);
    eq.DeleteSection(0);
    EXPECT_EQ(eq.SectionCount(), 1);
}

TEST_F(EQTraceTest, ZeroSampleRateGivesAnEmptyCurve) {
    TEQTrace eq(0.0);
    EXPECT_EQ(eq.GetInfo().DataType, kDataEmpty);
    // Without a rate there is no curve to show, so Show leaves the state at 0 and, further down,
    // no handle is placed even though a section was added.
    eq.Show();
    EXPECT_EQ(eq.GetState(), 0);
    eq.AddSection(1000.0, 3.0, 1.0);
    eq.PlaceHandles(false);
    EXPECT_TRUE(eq.Handles().empty());
}

TEST_F(EQTraceTest, AppliesItselfByFrequencyAndWithinTheGivenLength) {
    TEQTrace eq(kFs);
    eq.AddSection(1000.0, 6.0, 1.0);
    // Taken after the section was added; these are the factors the lists below are expected to
    // receive.
    const auto grid = eq.GetData(false);
    // A list that starts at grid point 100 and skips every other point.
    std::vector<TTracePoint> points;
    // Entry i belongs to grid point 100 + 2·i, so applying the curve by position instead of by
    // frequency would give wrong values.
    for (std::size_t k = 100; k < 200; k += 2)
        points.push_back({grid[k].freq, 2.0, 0.5});
    // A level of -200 has to pass through unchanged and not be scaled.
    points[3].mag = -200.0;
    points.push_back({1234.5, 1.0, 0.0}); // a frequency the grid does not have
    eq.ApplyToPoints(points);
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const TTracePoint& g = grid[100 + 2 * i];
        if (i == 3) {
            EXPECT_EQ(points[i].mag, -200.0);
            continue;
        }
        // Levels are linear factors and multiply, while phases add.
        EXPECT_DOUBLE_EQ(points[i].mag, 2.0 * g.mag);
        EXPECT_DOUBLE_EQ(points[i].phase, 0.5 + g.phase);
    }
    EXPECT_EQ(points.back().mag, 1.0);

    std::vector<TTransferPoint> bands(6);
    for (std::size_t i = 0; i < bands.size(); ++i) {
        bands[i].freq = grid[150 + i].freq;
        // Starting at 1.0, the field ends up equal to the factor it was multiplied by, whatever
        // its name says about decibels.
        bands[i].magDb = 1.0;
    }
    // A last index beyond the list is limited to the list; records after the index stay.
    eq.ApplyToBandList(std::span(bands).first(4), 1000);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(bands[i].magDb, grid[150 + i].mag);
    EXPECT_EQ(bands[4].magDb, 1.0);
    // The last index is inclusive: record 4 is changed now and record 5 is not.
    eq.ApplyToBandList(bands, 4);
    EXPECT_DOUBLE_EQ(bands[4].magDb, grid[154].mag);
    EXPECT_EQ(bands[5].magDb, 1.0);
}

// A shown EQ curve with one section at 1 kHz on a 600 × 300 graph from 20 Hz to 20 kHz and
// -30 to +30 dB (0.2 dB per pixel), crossovers off.
class EQEditTest : public EQTraceTest {
protected:
    void SetUp() override {
        EQTraceTest::SetUp();
        eq.SetCrossovers(kXoverNone, 0, 2000.0, 500.0, kXoverNone, 0);
        eq.AddSection(1000.0, 0.0, 3.0);
        eq.Show();
        GraphParams g;
        g.FStart = 20;
        g.FEnd = 20000;
        g.Width = 600;
        g.Height = 300;
        g.VMin = -30;
        g.VMax = 30;
        // The handles are placed from the graph's size and ranges, so these have to be set before
        // PlaceHandles, and the handles have to exist before the hit test.
        eq.SetDrawParams(g);
        eq.PlaceHandles(false);
        ASSERT_EQ(eq.Handles().size(), 1u);
        const TEQHandleRect r = eq.Handles()[0];
        // A hit also selects the section. The drag calls in the tests name no section and work on
        // this selection.
        ASSERT_EQ(eq.HitTest((r.Left + r.Right) / 2, r.Top), 0);
    }
    // Each test gets a fixture of its own and so starts with an untouched curve.
    TEQTrace eq{kFs};
};

TEST_F(EQEditTest, HandleSitsOnTheCurveAndHitTestIncludesItsBorder) {
    const TEQHandleRect r = eq.Handles()[0];
    // x = log10(1000/20)·600/3 = 339.79, y = 30·5 = 150; half size 6 for line width 1.
    EXPECT_EQ(r.Left, 340 - 6);
    EXPECT_EQ(r.Right, 340 + 6);
    EXPECT_EQ(r.Top, 150 - 6);
    EXPECT_EQ(r.Bottom, 150 + 6);
    // The right and bottom edges belong to the handle: 346 is a hit, 347 a miss. The miss also
    // clears the selection made in SetUp.
    EXPECT_EQ(eq.HitTest(r.Right, r.Bottom), 0);
    EXPECT_EQ(eq.HitTest(r.Right + 1, r.Bottom), -1);
    EXPECT_FALSE(eq.HasSelection());
    // With the curve hidden, even the centre of the handle is no hit.
    eq.Hide();
    EXPECT_EQ(eq.HitTest(340, 150), -1);
}

TEST_F(EQEditTest, GainDragsInHalfDecibelStepsWithinTheLimits) {
    // Mouse levels 30 - 0.2·y dB: each drag lands on the nearest half decibel.
    const struct {
        int y;
        double gain;
        bool changed;
    } steps[] = {{140, 2.0, true}, {141, 2.0, false}, {143, 1.5, true},  {152, -0.5, true},
                 {99, 10.0, true}, {0, 10.0, false},  {300, 10.0, false}};
    // The steps build on each other, as `changed` is relative to the gain before. y = 141 means
    // 1.8 dB, which rounds to the 2.0 already set; y = 152 means -0.4 and gives -0.5. y = 0 and y
    // = 300 mean +30 and -30 dB, beyond the limits, so the gain stays at 10 and is not moved to
    // the limit.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.y);
        EXPECT_EQ(eq.DragGain(s.y), s.changed);
        EXPECT_EQ(eq.SectionGain(0), s.gain);
        eq.Recalculate();
    }
    // The limits come in pairs, highest before lowest: gain, Q, frequency.
    eq.SetLimits(6, -18, 10, 0.11, 22000, 17);
    EXPECT_FALSE(eq.DragGain(99)); // +10 dB is above +6
    EXPECT_TRUE(eq.DragGain(140));
    EXPECT_EQ(eq.SectionGain(0), 2.0);
}

TEST_F(EQEditTest, BandwidthDragChangesQFromFivePixelsOn) {
    eq.SetDragOrigin(100);
    // Four pixels either way are too few for a step and leave Q alone.
    EXPECT_FALSE(eq.DragBandwidth(104));
    EXPECT_FALSE(eq.DragBandwidth(96));
    EXPECT_EQ(eq.SectionBandwidth(0), 3.0);
    // Each full five pixels make one step, so 5 to 9 pixels all count as one: 0.25 at this Q. A
    // falling coordinate raises Q, a rising one lowers it.
    for (int pixels = 5; pixels <= 9; ++pixels) {
        SCOPED_TRACE(pixels);
        eq.SetDragOrigin(100);
        ASSERT_TRUE(eq.DragBandwidth(100 - pixels));
        EXPECT_DOUBLE_EQ(eq.SectionBandwidth(0), 3.25);
        // The origin moved: the same position again changes nothing.
        EXPECT_FALSE(eq.DragBandwidth(100 - pixels));
        eq.SetDragOrigin(100 - pixels);
        ASSERT_TRUE(eq.DragBandwidth(100));
        EXPECT_DOUBLE_EQ(eq.SectionBandwidth(0), 3.0);
    }
    // Steps of 0.1 below Q 2 and 0.5 from Q 5 on, within the Q limits.
    eq.SetSection(true, 0, 1000.0, 0.0, 1.0);
    eq.SetDragOrigin(50);
    // Ten pixels are two steps of 0.1, from 1.0 to 1.2.
    ASSERT_TRUE(eq.DragBandwidth(40));
    EXPECT_DOUBLE_EQ(eq.SectionBandwidth(0), 1.2);
    eq.SetSection(true, 0, 1000.0, 0.0, 9.0);
    eq.SetDragOrigin(50);
    ASSERT_TRUE(eq.DragBandwidth(30));
    EXPECT_DOUBLE_EQ(eq.SectionBandwidth(0), 10.0); // 9 + 4·0.5 capped at the maximum 10
}

TEST_F(EQEditTest, FrequencyDragFollowsTheLogarithmicAxis) {
    EXPECT_TRUE(eq.DragFrequency(400)); // 20·10^(400·3/600) = 2000 Hz
    EXPECT_EQ(eq.SectionFrequency(0), 2000.0);
    EXPECT_FALSE(eq.DragFrequency(400));
    eq.SetLimits(20, -20, 10, 0.11, 1500, 17);
    // Position 500 means 20·10^2.5, about 6325 Hz, which is above the new limit of 1500. The drag
    // is refused and the section keeps its 2000 Hz, although that is above the limit too.
    EXPECT_FALSE(eq.DragFrequency(500));
    // Returns the frequency of the section let go and ends the selection.
    EXPECT_EQ(eq.ReleaseSection(), 2000.0);
    EXPECT_EQ(eq.GetSelected(), -1);
    // Position 300 means about 632 Hz, which is within the limits; it is the missing selection
    // that makes the drag fail.
    EXPECT_FALSE(eq.DragFrequency(300));
}

} // namespace
} // namespace quorvel
