#include "dsp/impedance_peaks.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// A curve of 1 Hz steps from `first` Hz with the given magnitudes and phase 0.
std::vector<TTracePoint> curveOf(double first, const std::vector<double>& magnitudes) {
    std::vector<TTracePoint> points;
    for (std::size_t i = 0; i < magnitudes.size(); ++i)
        points.push_back({first + static_cast<double>(i), magnitudes[i], 0.0});
    return points;
}

// A peak of height `height` at `at` Hz on a curve of 1 Hz steps, 3 Hz wide on either side.
void addPeak(std::vector<double>& magnitudes, double first, double at, double height) {
    for (std::size_t i = 0; i < magnitudes.size(); ++i) {
        const double d = std::fabs(first + static_cast<double>(i) - at);
        if (d < 4.0) magnitudes[i] = std::max(magnitudes[i], height - d);
    }
}

TEST(ImpedancePeaksTest, TwoResonanceImpedance) {
    // tests/data/impedance_peaks.txt (tests/oracles/impedance_peaks.py): the model's parameters
    // and, from scipy, its two maxima and the phase zero crossing between them.
    std::istringstream in(
        test::readFile(std::string(QUORVEL_TEST_DIR) + "/data/impedance_peaks.txt"));
    double re = 0, r1 = 0, q1 = 0, f1 = 0, r2 = 0, q2 = 0, f2 = 0;
    double peak1 = 0, peak2 = 0, zero = 0;
    ASSERT_TRUE(in >> re >> r1 >> q1 >> f1 >> r2 >> q2 >> f2 >> peak1 >> peak2 >> zero);

    // 300 points from 10 Hz to 20 kHz, about 1/27 octave apart.
    const int n = 300;
    const double ratio = std::pow(2000.0, 1.0 / (n - 1));
    std::vector<TTracePoint> curve;
    for (int i = 0; i < n; ++i) {
        const double f = 10.0 * std::pow(ratio, i);
        const std::complex<double> z = re + r1 / std::complex<double>(1, q1 * (f / f1 - f1 / f)) +
                                       r2 / std::complex<double>(1, q2 * (f / f2 - f2 / f));
        curve.push_back({f, std::abs(z), std::arg(z)});
    }
    TImpAuswertung impedance;
    impedance.SetPeaks(curve);
    double low = 0.0;
    double high = 0.0;
    impedance.FindMainPeaks(low, high);
    // The grid point nearest a maximum lies within half a step of it.
    EXPECT_NEAR(std::log(low / peak1), 0.0, std::log(ratio) / 2);
    EXPECT_NEAR(std::log(high / peak2), 0.0, std::log(ratio) / 2);

    // The display's question: the sign change above sqrt(f1 sqrt(f1 f2)). The answer is the
    // geometric mean of the two points around the root, so within a step of it.
    const double crossing = impedance.NextZeroCrossing(std::sqrt(low * std::sqrt(low * high)));
    EXPECT_NEAR(std::log(crossing / zero), 0.0, std::log(ratio));
    EXPECT_GT(crossing, low);
    EXPECT_LT(crossing, high);
}

TEST(ImpedancePeaksTest, MaximaCloserThan15HzAreOne) {
    struct Case {
        double second;     // frequency of the second, higher maximum
        double expectedF1; // the outputs
        double expectedF2;
    };
    // A curve from 20 to 120 Hz (falling to its end): a maximum of 10 at 50 Hz and one of 12 at
    // `second`; the last point, 120 Hz, is the end of the fall.
    const Case cases[] = {
        {60.0, 60.0, 120.0}, // 10 Hz apart: one maximum, the higher, then the curve's end
        {70.0, 50.0, 70.0},  // 20 Hz apart: two
        {64.0, 64.0, 120.0}, // 14 Hz apart: one
        {65.0, 50.0, 65.0},  // 15 Hz apart: two
    };
    for (const Case& c : cases) {
        std::vector<double> magnitudes(101, 1.0);
        addPeak(magnitudes, 20.0, 50.0, 10.0);
        addPeak(magnitudes, 20.0, c.second, 12.0);
        magnitudes.back() = 0.5;
        TImpAuswertung impedance;
        impedance.SetPeaks(curveOf(20.0, magnitudes));
        double f1 = 0.0;
        double f2 = 0.0;
        impedance.FindMainPeaks(f1, f2);
        EXPECT_EQ(f1, c.expectedF1) << c.second;
        EXPECT_EQ(f2, c.expectedF2) << c.second;
    }
}

TEST(ImpedancePeaksTest, CurveShapes) {
    TImpAuswertung impedance;
    double f1 = 0.0;
    double f2 = 0.0;

    // Rising to its last point: one entry, given twice.
    impedance.SetPeaks(curveOf(20.0, {1, 2, 3, 4, 5, 6}));
    impedance.FindMainPeaks(f1, f2);
    EXPECT_EQ(f1, 25.0);
    EXPECT_EQ(f2, 25.0);

    // One maximum between the ends: the maximum and the last point, lower first.
    std::vector<double> magnitudes(60, 1.0);
    addPeak(magnitudes, 20.0, 40.0, 8.0);
    impedance.SetPeaks(curveOf(20.0, magnitudes));
    impedance.FindMainPeaks(f1, f2);
    EXPECT_EQ(f1, 40.0);
    EXPECT_EQ(f2, 79.0);

    // The main maximum above the second: still the lower frequency first.
    magnitudes.assign(80, 1.0);
    addPeak(magnitudes, 20.0, 40.0, 5.0);
    addPeak(magnitudes, 20.0, 70.0, 9.0);
    magnitudes.back() = 0.0; // a last point without magnitude is never a peak
    impedance.SetPeaks(curveOf(20.0, magnitudes));
    impedance.FindMainPeaks(f1, f2);
    EXPECT_EQ(f1, 40.0);
    EXPECT_EQ(f2, 70.0);

    // Equal maxima 10 Hz apart: the earlier stays.
    magnitudes.assign(60, 1.0);
    addPeak(magnitudes, 20.0, 40.0, 6.0);
    addPeak(magnitudes, 20.0, 50.0, 6.0);
    magnitudes.back() = 6.0;
    impedance.SetPeaks(curveOf(20.0, magnitudes));
    impedance.FindMainPeaks(f1, f2);
    EXPECT_EQ(f1, 40.0);
    EXPECT_EQ(f2, 79.0);
}

TEST(ImpedancePeaksTest, NoCurveNoPeaks) {
    TImpAuswertung impedance;
    double f1 = 0.0;
    double f2 = 0.0;
    impedance.FindMainPeaks(f1, f2);
    EXPECT_EQ(f1, -1.0);
    EXPECT_EQ(f2, -1.0);
    EXPECT_EQ(impedance.NextZeroCrossing(10.0), -1.0);

    impedance.SetPeaks(std::vector<TTracePoint>{{0.0, 5.0, 0.1}, {10.0, 6.0, 0.1}});
    f1 = f2 = 0.0;
    impedance.FindMainPeaks(f1, f2);
    EXPECT_EQ(f1, -1.0);
    EXPECT_EQ(f2, -1.0);
}

TEST(ImpedancePeaksTest, ZeroCrossings) {
    TImpAuswertung impedance;
    impedance.SetPeaks(std::vector<TTracePoint>{
        {10, 1, 0.5}, {20, 1, -0.5}, {40, 1, -0.2}, {80, 1, 0.3}, {160, 1, 0.4}});
    struct Case {
        double from;
        double crossing;
    };
    const Case cases[] = {
        {5, std::sqrt(10.0 * 20.0)},  // from the first point
        {10, std::sqrt(10.0 * 20.0)}, // a point at f itself counts
        {11, std::sqrt(40.0 * 80.0)}, // starts at 20 Hz
        {80, -1.0},                   // no sign change above
        {1000, -1.0},                 // starts at the last point
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(impedance.NextZeroCrossing(c.from), c.crossing) << c.from;

    // A phase of exactly 0 counts as a change.
    impedance.SetPeaks(std::vector<TTracePoint>{{10, 1, 0.5}, {20, 1, 0.0}, {40, 1, 0.5}});
    EXPECT_DOUBLE_EQ(impedance.NextZeroCrossing(10), std::sqrt(200.0));
}

} // namespace
} // namespace quorvel
