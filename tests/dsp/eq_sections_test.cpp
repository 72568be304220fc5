// The analogue sections the synthetic EQ curve multiplies: crossovers, peaking sections and
// shelves. All report the magnitude and the argument of H(j·2πf).

#include "dsp/analog_peak_filter.h"
#include "dsp/crossover.h"
#include "dsp/shelving.h"

#include "dsp/test_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

constexpr double kPi = std::numbers::pi;

using Response = std::function<void(double f, double& magnitude, double& phase)>;

// Compares a section with the oracle's H(j·2πf) at the block's frequencies: magnitude relative,
// phase as the unit phasor (sums of section phases may lie outside (-π, π]).
void expectOracle(const std::vector<double>& values, const Response& response, double tolerance) {
    // The block is a flat list of triples: frequency, real part and imaginary part of H.
    ASSERT_EQ(values.size() % 3, 0u);
    for (std::size_t i = 0; i < values.size(); i += 3) {
        const double f = values[i];
        const std::complex<double> h(values[i + 1], values[i + 2]);
        double magnitude = 0, phase = 0;
        response(f, magnitude, phase);
        EXPECT_NEAR(magnitude, std::abs(h), tolerance * std::abs(h)) << "at " << f << " Hz";
        // The distance between two unit phasors is close to the phase error in radians when that
        // is small, and whole turns drop out: 3π/2 against -π/2 gives 0. The division needs an
        // oracle value other than 0.
        EXPECT_LT(std::abs(std::polar(1.0, phase) - h / std::abs(h)), tolerance)
            << "at " << f << " Hz: phase " << phase << ", oracle " << std::arg(h);
    }
}

// Blocks are keyed by their header line, which holds the kind of section followed by its design
// parameters. Each oracle test picks its blocks by the first word and parses the rest.
std::map<std::string, std::vector<double>> oracle() {
    return test::readOracleBlocks(std::string(QUORVEL_TEST_DIR) + "/data/dsp/analog_sections.txt");
}

// The counts follow order / 2 rounded up, so orders 7 and 8 both need four sections. The
// coefficients are compared exactly, which pins the tables' four-decimal values.
TEST(CrossoverTest, SectionTables) {
    EXPECT_EQ(XoverSectionCount(1), 1);
    EXPECT_EQ(XoverSectionCount(7), 4);
    EXPECT_EQ(XoverSectionCount(8), 4);
    EXPECT_EQ(XoverSectionCount(0), 0);

    struct Case {
        std::int32_t order, section, alignment;
        bool found;
        double b, a;
    };
    // A b of 0 marks a first-order section: order 3 has it at index 0, ahead of its second-order
    // one. Rows with found = false cover a section index past the end, orders without a table and
    // alignments without one; their -5 is the start value that must survive.
    const Case cases[] = {
        {2, 0, kXoverButterworth, true, 1, std::numbers::sqrt2},
        {4, 1, kXoverButterworth, true, 1, 0.7654},
        {3, 0, kXoverButterworth, true, 0, 1},
        {2, 0, kXoverLinkwitzRiley, true, 0, 1},
        {2, 1, kXoverLinkwitzRiley, true, 0, 1}, // order 2 has two first-order sections
        {8, 3, kXoverLinkwitzRiley, true, 1, 0.7654},
        {4, 1, kXoverBesselScaled, true, 0.389, 0.7743},
        {8, 3, kXoverBessel, true, 0.2087, 0.3728},
        {8, 1, kXoverBessel, true, 0.2979, 0.9754},
        {8, 4, kXoverButterworth, false, -5, -5},
        {6, 0, kXoverLinkwitzRiley, false, -5, -5},
        {3, 0, kXoverLinkwitzRiley, false, -5, -5},
        {9, 0, kXoverButterworth, false, -5, -5},
        {2, 0, kXoverNone, false, -5, -5},
        {2, 0, 7, false, -5, -5},
    };
    for (const Case& c : cases) {
        // No table row expected here holds -5, so a refused lookup that wrote to its outputs would
        // show.
        double b = -5, a = -5;
        EXPECT_EQ(XoverSectionCoefficients(c.order, c.section, c.alignment, b, a), c.found)
            << c.order << " " << c.section << " " << c.alignment;
        EXPECT_EQ(b, c.b);
        EXPECT_EQ(a, c.a);
    }
}

// Butterworth, Bessel and Linkwitz-Riley low- and high-passes against scipy's prototypes (the
// tables hold four decimals).
TEST(CrossoverTest, ResponsesMatchTheOracle) {
    int count = 0;
    for (const auto& [header, values] : oracle()) {
        // Searching backwards from position 0 can only match at the very start, which makes this a
        // prefix test.
        if (header.rfind("xover", 0) != 0) continue;
        SCOPED_TRACE(header);
        std::istringstream in(header);
        std::string word;
        std::int32_t alignment = 0, order = 0, highPass = 0;
        double fx = 0;
        in >> word >> alignment >> order >> highPass >> fx;
        tXover x;
        ASSERT_TRUE(x.Design(alignment, highPass != 0, order, fx));
        // Linkwitz-Riley of order 2 consists of two first-order sections, so its count is given
        // here instead of being taken from XoverSectionCount.
        EXPECT_EQ(x.Sections().size(), alignment == kXoverLinkwitzRiley && order == 2
                                           ? 2u
                                           : std::size_t(XoverSectionCount(order)));
        expectOracle(
            values, [&](double f, double& m, double& p) { x.Response(f, m, p); }, 1e-3);
        ++count;
    }
    // Blocks with other headers are skipped silently, so without this count a renamed or missing
    // block would let the test pass having compared less, or nothing.
    EXPECT_EQ(count, 38);
}

// With s = j at the corner, the low-pass 1 / (s² + √2·s + 1) becomes 1 / (j√2), which is 0.7071 at
// -90°. The high-pass has s² = -1 on top, which turns the same magnitude to +90°.
TEST(CrossoverTest, ClosedForms) {
    // Second-order Butterworth at its frequency: -3 dB, -90° as a low-pass, +90° as a high-pass.
    tXover x;
    double m = 0, p = 0;
    ASSERT_TRUE(x.Design(kXoverButterworth, false, 2, 1000));
    x.Response(1000, m, p);
    EXPECT_NEAR(m, std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(p, -kPi / 2, 1e-15);
    ASSERT_TRUE(x.Design(kXoverButterworth, true, 2, 1000));
    x.Response(1000, m, p);
    EXPECT_NEAR(m, std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(p, kPi / 2, 1e-15);

    // The scaled Bessel of order 2 and 4 is the Bessel at the scaled frequency; other orders are
    // not moved.
    struct Scaled {
        std::int32_t order;
        bool highPass;
        double factor;
    };
    // The factor moves low-passes down and high-passes up: for order 2, √0.618 = 0.786 takes a
    // 1000 Hz low-pass to about 786 Hz and a high-pass to about 1272 Hz. Orders 3 and 6 keep a
    // factor of 1.
    for (const Scaled& s :
         {Scaled{2, false, std::sqrt(0.618)}, Scaled{2, true, 1 / std::sqrt(0.618)},
          Scaled{4, false, std::sqrt(0.4889)}, Scaled{4, true, 1 / std::sqrt(0.4889)},
          Scaled{3, false, 1.0}, Scaled{6, true, 1.0}}) {
        tXover scaled, plain;
        ASSERT_TRUE(scaled.Design(kXoverBesselScaled, s.highPass, s.order, 1000));
        ASSERT_TRUE(plain.Design(kXoverBessel, s.highPass, s.order, 1000 * s.factor));
        EXPECT_DOUBLE_EQ(scaled.Frequency(), 1000 * s.factor);
        for (double f : {100.0, 900.0, 3000.0}) {
            double m1, p1, m2, p2;
            scaled.Response(f, m1, p1);
            plain.Response(f, m2, p2);
            // These comparisons are exact, while the frequency above may differ by a few units in
            // the last place. Design therefore has to round the scaled frequency just as 1000 *
            // s.factor does, or this fails.
            EXPECT_EQ(m1, m2);
            EXPECT_EQ(p1, p2);
        }
    }
}

// Orders without a table are refused and leave the crossover as it was; no alignment or no
// frequency is flat.
TEST(CrossoverTest, RefusalsAndFlatCases) {
    tXover x;
    double m = 0, p = 0;
    x.Response(1000, m, p);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(p, 0);

    // The attempts below all ask for a low-pass at 2000 Hz, so a refused Design that stored even
    // part of its arguments would differ from this high-pass at 500 Hz.
    ASSERT_TRUE(x.Design(kXoverLinkwitzRiley, true, 4, 500));
    for (auto [alignment, order] :
         {std::pair{kXoverLinkwitzRiley, 1}, std::pair{kXoverLinkwitzRiley, 3},
          std::pair{kXoverLinkwitzRiley, 6}, std::pair{kXoverLinkwitzRiley, 7},
          std::pair{kXoverButterworth, 0}, std::pair{kXoverBessel, 9}, std::pair{5, 2},
          std::pair{-1, 2}}) {
        EXPECT_FALSE(x.Design(alignment, false, order, 2000)) << alignment << " " << order;
        EXPECT_EQ(x.Alignment(), kXoverLinkwitzRiley);
        EXPECT_EQ(x.Order(), 4);
        EXPECT_TRUE(x.HighPass());
        EXPECT_EQ(x.Frequency(), 500);
        EXPECT_EQ(x.Sections().size(), 2u);
    }

    // Response treats a frequency of 0 or below as flat, even for this high-pass, whose formula
    // would give 0 at 0 Hz.
    for (double f : {0.0, -10.0}) {
        x.Response(f, m, p);
        EXPECT_EQ(m, 1);
        EXPECT_EQ(p, 0);
    }
    // A corner of 0 Hz is accepted by Design, unlike an order without a table; Response then
    // returns unity.
    ASSERT_TRUE(x.Design(kXoverButterworth, false, 2, 0));
    x.Response(1000, m, p);
    EXPECT_EQ(m, 1);
    // Design accepts kXoverNone and drops the sections, whereas XoverSectionCoefficients reports
    // the same alignment as not found.
    ASSERT_TRUE(x.Design(kXoverNone, false, 4, 1000));
    EXPECT_TRUE(x.Sections().empty());
    x.Response(1000, m, p);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(p, 0);
}

// The header gives type, Q, centre frequency and gain in dB. Magnitude and phase come from two
// separate functions here, so the lambda joins them into the form expectOracle takes.
TEST(AnalogPeakFilterTest, ResponsesMatchTheOracle) {
    int count = 0;
    for (const auto& [header, values] : oracle()) {
        if (header.rfind("peak", 0) != 0) continue;
        SCOPED_TRACE(header);
        std::istringstream in(header);
        std::string word;
        std::int32_t type = 0;
        double q = 0, fc = 0, gain = 0;
        in >> word >> type >> q >> fc >> gain;
        tAnalogFilter filter;
        AnalogPeakDesign(filter, type, q, fc, gain);
        expectOracle(
            values,
            [&](double f, double& m, double& p) {
                m = AnalogPeakMagnitude(filter, f);
                p = AnalogPeakPhase(filter, f);
            },
            1e-9);
        ++count;
    }
    EXPECT_EQ(count, 20);
}

TEST(AnalogPeakFilterTest, FullGainAtTheCentreAndFlatSections) {
    // Each type must reach the full gain at the centre with no phase shift: 6 dB gives 10^(6/20) =
    // 1.995 at 800 Hz.
    for (std::int32_t type : {0, 1, 2, 3, 4, 5, 6}) {
        for (double gain : {-18.0, -6.0, -1.0, 2.0, 6.0, 12.0}) {
            tAnalogFilter filter;
            AnalogPeakDesign(filter, type, 2.0, 800, gain);
            EXPECT_NEAR(AnalogPeakMagnitude(filter, 800), std::pow(10, gain / 20), 1e-12)
                << type << " " << gain;
            EXPECT_NEAR(AnalogPeakPhase(filter, 800), 0, 1e-12);
        }
    }
    // The other bandwidth types: B = 2π·(fc/Q)/V.
    tAnalogFilter other;
    // Here fc/Q is 400 Hz and V is 1.995, so B comes to about 1259.6 rad/s.
    AnalogPeakDesign(other, 9, 2.0, 800, 6);
    EXPECT_NEAR(other.B, 2 * kPi * 400 / std::pow(10, 6.0 / 20), 1e-9);
    // A Q that is not above 0 counts as 1 Hz of bandwidth.
    tAnalogFilter narrow;
    AnalogPeakDesign(narrow, 5, 0, 800, 6);
    // A Q of 800 at 800 Hz makes fc/Q exactly 1 Hz, the bandwidth that a Q of 0 is replaced by.
    AnalogPeakDesign(other, 5, 800, 800, 6);
    EXPECT_EQ(narrow.B, other.B);

    // A section of 0 dB is flat in magnitude and phase, also after an earlier design.
    tAnalogFilter filter;
    for (double f : {10.0, 1000.0})
        EXPECT_EQ(AnalogPeakMagnitude(filter, f), 1);
    AnalogPeakDesign(filter, 4, 1, 1000, 9);
    // Measured away from the centre, because at 1000 Hz the phase is 0 with any gain and would not
    // prove that the 9 dB design took effect.
    EXPECT_NE(AnalogPeakPhase(filter, 700), 0);
    AnalogPeakDesign(filter, 4, 1, 1000, 0);
    for (double f : {10.0, 700.0, 1000.0, 5000.0}) {
        // Exact equality: a redesign at 0 dB must leave nothing of the 9 dB section, not even
        // rounding noise.
        EXPECT_EQ(AnalogPeakMagnitude(filter, f), 1);
        EXPECT_EQ(AnalogPeakPhase(filter, f), 0);
    }
}

// The header gives type, slope, corner frequency and gain in dB. No rounded table is involved, so
// the tolerance can be far tighter than for the crossovers.
TEST(ShelvingTest, ResponsesMatchTheOracle) {
    int count = 0;
    for (const auto& [header, values] : oracle()) {
        if (header.rfind("shelf", 0) != 0) continue;
        SCOPED_TRACE(header);
        std::istringstream in(header);
        std::string word;
        std::int32_t type = 0, slope = 0;
        double fc = 0, gain = 0;
        in >> word >> type >> slope >> fc >> gain;
        TShelving shelf;
        shelf.Setup(type, slope, fc, gain);
        expectOracle(
            values, [&](double f, double& m, double& p) { shelf.Response(f, m, p); }, 1e-12);
        ++count;
    }
    EXPECT_EQ(count, 16);
}

TEST(ShelvingTest, ClosedForms) {
    // +6 and -6 dB: magnitudes whose product is 1, phases that cancel.
    for (std::int32_t type : {kShelfHigh, kShelfLow}) {
        for (std::int32_t slope : {kShelfFirstOrder, kShelfSecondOrder}) {
            TShelving up, down;
            // A cut has to be the exact inverse of the boost with the same corner and slope, so
            // that the two in series leave the signal unchanged.
            up.Setup(type, slope, 500, 6);
            down.Setup(type, slope, 500, -6);
            for (double f : {1.0, 100.0, 500.0, 2000.0, 20000.0}) {
                double m1, p1, m2, p2;
                up.Response(f, m1, p1);
                down.Response(f, m2, p2);
                EXPECT_NEAR(m1 * m2, 1, 1e-12) << type << " " << slope << " " << f;
                EXPECT_NEAR(p1 + p2, 0, 1e-12) << type << " " << slope << " " << f;
            }
        }
    }
    // A low shelf of +12 dB: 3.981 far below fc, 1 far above, √((V² + 1)/2) = 2.902 at fc.
    for (std::int32_t slope : {kShelfFirstOrder, kShelfSecondOrder}) {
        TShelving low;
        low.Setup(kShelfLow, slope, 100, 12);
        double m, p;
        // The shelf only approaches its end values, so they are read six decades below and five
        // decades above the 100 Hz corner, with a tolerance of 1e-4.
        low.Response(1e-4, m, p);
        EXPECT_NEAR(m, std::pow(10, 12.0 / 20), 1e-4);
        low.Response(1e7, m, p);
        EXPECT_NEAR(m, 1, 1e-4);
        low.Response(100, m, p);
        // 24 is twice the 12 dB gain, so this power is V² = 15.85, and √(16.85 / 2) gives 2.902.
        EXPECT_NEAR(m, std::sqrt((std::pow(10, 24.0 / 20) + 1) / 2), 1e-12);
        EXPECT_NEAR(m, 2.902, 5e-4);
    }
    // A boosting high shelf leads in phase below its corner, like a boosting low shelf lags: the
    // same sign as the first-order one.
    TShelving first, second;
    first.Setup(kShelfHigh, kShelfFirstOrder, 1000, 9);
    second.Setup(kShelfHigh, kShelfSecondOrder, 1000, 9);
    double m, p1, p2;
    first.Response(700, m, p1);
    second.Response(700, m, p2);
    EXPECT_GT(p1, 0);
    EXPECT_GT(p2, 0);
    // The high shelf at 0 Hz has unity gain.
    second.Response(0, m, p2);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(p2, 0);
}

// A new shelf has no type, 1000 Hz, 0 dB and the second-order slope. The single setters return
// true only when the value changes, so repeating a call gives false.
TEST(ShelvingTest, FlatCasesAndSetters) {
    TShelving shelf;
    double fc = 0, gain = 0, m = 0, p = 0;
    std::int32_t slope = 0;
    shelf.GetParams(fc, gain, slope);
    EXPECT_EQ(fc, 1000);
    EXPECT_EQ(gain, 0);
    EXPECT_EQ(slope, kShelfSecondOrder);
    EXPECT_EQ(shelf.Type(), kShelfNone);

    // No type is flat at both slopes, as are 0 dB and unknown slopes.
    EXPECT_TRUE(shelf.SetGain(9));
    EXPECT_FALSE(shelf.SetGain(9));
    for (std::int32_t s : {kShelfFirstOrder, kShelfSecondOrder}) {
        // The loop ends on the second-order slope, which the Setup call after it relies on to find
        // the slope unchanged.
        shelf.SetSlope(s);
        shelf.Response(3000, m, p);
        EXPECT_EQ(m, 1);
        EXPECT_EQ(p, 0);
    }
    // Setup returns false here although type and frequency both change, so its result speaks for
    // the slope alone. The new design still takes effect, as the magnitude at 100 Hz shows.
    EXPECT_FALSE(shelf.Setup(kShelfLow, kShelfSecondOrder, 200, 9)); // slope unchanged
    shelf.Response(100, m, p);
    EXPECT_GT(m, 1.5);
    // An unknown slope is stored and counts as a change, but Response is then flat. That is why
    // returning to the second-order slope below is reported as a change again.
    EXPECT_TRUE(shelf.Setup(kShelfLow, 3, 200, 9));
    shelf.Response(100, m, p);
    EXPECT_EQ(m, 1);
    EXPECT_TRUE(shelf.Setup(kShelfLow, kShelfSecondOrder, 200, 0));
    shelf.Response(100, m, p);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(p, 0);

    EXPECT_TRUE(shelf.SetFrequency(250));
    EXPECT_FALSE(shelf.SetFrequency(250));
    EXPECT_FALSE(shelf.SetSlope(kShelfSecondOrder));
    // The gain of 0 dB from the last Setup must survive the frequency and slope setters.
    shelf.GetParams(fc, gain, slope);
    EXPECT_EQ(fc, 250);
    EXPECT_EQ(gain, 0);
    EXPECT_EQ(slope, kShelfSecondOrder);
}

} // namespace
} // namespace quorvel
