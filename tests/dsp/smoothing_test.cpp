#include "dsp/smoothing.h"

#include "core/error_log.h"
#include "platform/sync/event.h"
#include "platform/sync/mutex.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

constexpr double kFs = 48000.0;
constexpr double kPi = std::numbers::pi;

// The default coherence thresholds: entry n - 1 for a point averaged n times.
constexpr std::array<double, 16> kThresholds = {1.0, 0.909, 0.87, 0.85, 0.7, 0.62, 0.59, 0.54,
                                                0.5, 0.47,  0.45, 0.42, 0.4, 0.35, 0.3,  0.2};

// Difference of two phases modulo 2 pi, in [0, pi].
double phaseDistance(double a, double b) {
    return std::fabs(std::remainder(a - b, 2 * kPi));
}

// tests/data/smoothing_cases.txt (tests/oracles/smoothing.py): three inputs and, per case, the
// brute-force window means.
struct OracleCase {
    std::string kind;
    double a = 0.0;
    double limit = 0.0; // fmin, or minBin for spectra
    double upper = 0.0; // the band's top (validTo, or maxBin for spectra); "band" cases only
    int peakIndex = 0;
    double peakValue = 0.0;
    double average = 0.0;
    std::vector<std::array<double, 3>> rows; // trace: mag, phase; transfer: count, dB, phase
};

struct Oracle {
    std::vector<TTracePoint> trace;
    std::vector<TTransferPoint> transfer;
    std::vector<TComplex> spectrum;
    std::vector<OracleCase> cases;
};

Oracle loadOracle() {
    Oracle oracle;
    std::istringstream in(
        test::readFile(std::string(QUORVEL_TEST_DIR) + "/data/smoothing_cases.txt"));
    std::string word;
    std::size_t n = 0;
    while (in >> word) {
        if (word == "trace") {
            in >> n;
            oracle.trace.resize(n);
            for (TTracePoint& p : oracle.trace)
                in >> p.freq >> p.mag >> p.phase;
        } else if (word == "transfer") {
            in >> n;
            oracle.transfer.resize(n);
            for (TTransferPoint& p : oracle.transfer) {
                int valid = 0;
                in >> p.coherence >> valid >> p.count >> p.freq >> p.magDb >> p.phase;
                p.valid = static_cast<std::uint8_t>(valid);
            }
        } else if (word == "spectrum") {
            in >> n;
            oracle.spectrum.resize(n);
            for (TComplex& bin : oracle.spectrum)
                in >> bin.re >> bin.im;
        } else if (word == "case") {
            OracleCase c;
            in >> c.kind >> c.a >> c.limit;
            if (c.kind.starts_with("band")) in >> c.upper;
            in >> c.peakIndex >> c.peakValue >> c.average >> n;
            const int columns = c.kind == "transfer" ? 3 : 2;
            c.rows.resize(n);
            for (auto& row : c.rows) {
                for (int k = 0; k < columns; ++k)
                    in >> row[k];
            }
            oracle.cases.push_back(std::move(c));
        }
    }
    return oracle;
}

const Oracle& oracle() {
    static const Oracle loaded = loadOracle();
    return loaded;
}

void expectPeak(const OracleCase& c, int peakIndex, double peakValue, double average) {
    EXPECT_EQ(peakIndex, c.peakIndex);
    EXPECT_NEAR(peakValue, c.peakValue, 1e-9 * (1 + std::fabs(c.peakValue)));
    EXPECT_NEAR(average, c.average, 1e-9 * (1 + std::fabs(c.average)));
}

TEST(SmoothingTest, OracleHasAllCases) {
    EXPECT_EQ(oracle().trace.size(), 151u);
    EXPECT_EQ(oracle().transfer.size(), 151u);
    EXPECT_EQ(oracle().spectrum.size(), 200u);
    EXPECT_EQ(oracle().cases.size(), 24u);
}

// Curves valid from their whole length ("trace"), curves valid from a lower limit
// ("validtrace"), whose points below it hold no measurement and must not pull the windows above
// it down, and curves measured within a band ("bandtrace"), whose points above its top must not
// pull the windows below it down either.
TEST(SmoothingTest, TraceMatchesBruteForceWindowMeans) {
    const std::vector<TTracePoint>& source = oracle().trace;
    for (const OracleCase& c : oracle().cases) {
        if (c.kind != "trace" && c.kind != "validtrace" && c.kind != "bandtrace") continue;
        SCOPED_TRACE(c.kind + ": a = " + std::to_string(c.a));
        std::vector<TTracePoint> out(source.size() + 5, TTracePoint{-1, -1, -1});
        int peakIndex = 0;
        double peakValue = 0.0;
        double average = 0.0;
        SmoothTrace(peakIndex, peakValue, average, source, out, kFs, c.a, c.limit,
                    c.kind == "trace" ? 0.0 : c.limit, c.upper);
        ASSERT_EQ(c.rows.size(), source.size());
        for (std::size_t i = 0; i + 1 < c.rows.size(); ++i) {
            EXPECT_EQ(out[i].freq, source[i].freq);
            EXPECT_NEAR(out[i].mag, c.rows[i][0], 1e-9) << i;
            EXPECT_NEAR(phaseDistance(out[i].phase, c.rows[i][1]), 0.0, 1e-8) << i;
        }
        const TTracePoint& closing = out[source.size() - 1];
        EXPECT_EQ(closing.freq, kFs);
        EXPECT_EQ(closing.mag, 0.0);
        EXPECT_EQ(out[source.size()].freq, -1.0); // nothing written behind the closing point
        expectPeak(c, peakIndex, peakValue, average);
    }
}

TEST(SmoothingTest, MagnitudeMatchesBruteForceWindowMeans) {
    const std::vector<TTracePoint>& source = oracle().trace;
    for (const OracleCase& c : oracle().cases) {
        if (c.kind != "magnitude") continue;
        SCOPED_TRACE("a = " + std::to_string(c.a) + ", fmin = " + std::to_string(c.limit));
        std::vector<TTracePoint> out(400, TTracePoint{-1, -1, -1});
        int peakIndex = 0;
        double peakValue = 0.0;
        double average = 0.0;
        SmoothTraceMagnitude(peakIndex, peakValue, average, source, out, kFs, c.a, c.limit);
        const std::size_t skipped = source.size() - c.rows.size();
        for (std::size_t i = 0; i + 1 < c.rows.size(); ++i) {
            EXPECT_EQ(out[i].freq, source[i + skipped].freq);
            EXPECT_NEAR(out[i].mag, c.rows[i][0], 1e-9) << i;
            EXPECT_NEAR(phaseDistance(out[i].phase, c.rows[i][1]), 0.0, 1e-8) << i;
        }
        EXPECT_EQ(out[c.rows.size() - 1].freq, kFs); // the source's closing point
        EXPECT_EQ(out[c.rows.size()].freq, 0.0);     // the rest is zeroed
        EXPECT_EQ(out.back().freq, 0.0);
        expectPeak(c, peakIndex, peakValue, average);
    }
}

TEST(SmoothingTest, TransferMatchesBruteForceWindowMeans) {
    const std::vector<TTransferPoint>& source = oracle().transfer;
    for (const OracleCase& c : oracle().cases) {
        if (c.kind != "transfer") continue;
        SCOPED_TRACE("a = " + std::to_string(c.a) + ", fmin = " + std::to_string(c.limit));
        std::vector<TTransferPoint> out(source.size());
        int peakIndex = 0;
        double peakValue = 0.0;
        double average = 0.0;
        SmoothTransfer(peakIndex, peakValue, average, kThresholds, c.limit, c.a, kFs, out, source);
        const std::size_t skipped = source.size() - 1 - c.rows.size();
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            const TTransferPoint& in = source[i + skipped];
            EXPECT_EQ(out[i].freq, in.freq);
            EXPECT_EQ(out[i].count, static_cast<int>(c.rows[i][0])) << i;
            EXPECT_EQ(out[i].coherence, in.coherence) << i; // never raised
            EXPECT_NEAR(out[i].magDb, c.rows[i][1], 1e-8) << i;
            EXPECT_NEAR(phaseDistance(out[i].phase, c.rows[i][2]), 0.0, 1e-8) << i;
            EXPECT_GT(out[i].phase, -kPi - 1e-12);
            EXPECT_LE(out[i].phase, kPi + 1e-12);
        }
        for (std::size_t i = c.rows.size(); i + 1 < out.size(); ++i)
            EXPECT_EQ(out[i].freq, 0.0) << i;
        EXPECT_EQ(out.back().freq, kFs);
        expectPeak(c, peakIndex, peakValue, average);
    }
}

// Spectra valid from a first bin ("spectrum") and within a band of bins ("bandspectrum").
TEST(SmoothingTest, SpectrumMatchesBruteForceBinMeans) {
    const std::vector<TComplex>& source = oracle().spectrum;
    for (const OracleCase& c : oracle().cases) {
        if (c.kind != "spectrum" && c.kind != "bandspectrum") continue;
        SCOPED_TRACE(c.kind + ": a = " + std::to_string(c.a));
        std::vector<TComplex> out(source.size());
        const int n = static_cast<int>(source.size());
        const int maxBin = c.kind == "bandspectrum" ? static_cast<int>(c.upper) : -1;
        EXPECT_EQ(SmoothLinearSpectrum(source, out, n, static_cast<int>(c.limit), c.a, maxBin),
                  c.peakIndex);
        for (std::size_t i = 0; i < source.size(); ++i) {
            EXPECT_NEAR(out[i].re, c.rows[i][0], 1e-9) << i;
            EXPECT_NEAR(out[i].im, c.rows[i][1], 1e-9) << i;
        }
        // In place gives the same.
        std::vector<TComplex> inPlace = source;
        EXPECT_EQ(SmoothLinearSpectrum(inPlace, inPlace, n, static_cast<int>(c.limit), c.a, maxBin),
                  c.peakIndex);
        for (std::size_t i = 0; i < source.size(); ++i)
            EXPECT_EQ(inPlace[i].re, out[i].re) << i;
    }
}

TEST(SmoothingTest, WindowBounds) {
    struct Case {
        double f;
        double a;
        double fs;
        double lower;
        double upper;
    };
    const double e1000 = 12.35 * (4.37 + 1.0);
    const Case cases[] = {
        {1000, 6, kFs, 1000 / std::pow(2.0, 0.25), 1000 * std::pow(2.0, 0.25)}, // 840.9, 1189.2
        {1000, 12, kFs, 1000 / std::sqrt(2.0), 1000 * std::sqrt(2.0)},
        {1000, 1, kFs, 1000 / std::pow(2.0, 1.0 / 24), 1000 * std::pow(2.0, 1.0 / 24)},
        {1000, 7, kFs, std::hypot(e1000, 1000) - e1000, std::hypot(e1000, 1000) + e1000},
        {20000, 12, kFs, 20000 / std::sqrt(2.0), 24000},   // cut at fs/2
        {20000, 12, 44100, 20000 / std::sqrt(2.0), 22050}, // cut at fs/2
    };
    for (const Case& c : cases) {
        const SmoothingBounds b = SmoothingWindow(c.f, c.a, c.fs);
        EXPECT_NEAR(b.lower, c.lower, 1e-9 * c.lower) << c.f << " " << c.a;
        EXPECT_NEAR(b.upper, c.upper, 1e-9 * c.upper) << c.f << " " << c.a;
    }
    EXPECT_NEAR(SmoothingWindow(1000, 6, kFs).lower, 840.896, 1e-3);
    EXPECT_NEAR(SmoothingWindow(1000, 6, kFs).upper, 1189.207, 1e-3);
    const SmoothingBounds erb = SmoothingWindow(1000, kSmoothingErb, kFs);
    EXPECT_NEAR(erb.lower, 935.9, 0.05);
    EXPECT_NEAR(erb.upper, 1068.5, 0.05);
    EXPECT_NEAR(erb.upper - erb.lower, 24.7 * (4.37 + 1), 1e-9); // one ERB, 132.6 Hz
    EXPECT_NEAR(erb.lower * erb.upper, 1000.0 * 1000.0, 1e-6);   // geometric centre
}

TEST(SmoothingTest, BinWindowsStayInsideTheSpectrum) {
    struct Case {
        int i;
        int n;
        double a;
        int lower;
        int upper;
    };
    const Case cases[] = {
        {1, 100, 4, 1, 2},                       // bin 1 alone
        {1, 100, 12, 1, 2},                      // bin 1 alone, also for a whole octave
        {10, 100, 4, 9, 11},                     // round(8.91), round(11.22)
        {100, 100, 4, 89, 99},                   // the upper end is capped at n - 1
        {2, 2, 1, 2, 3},                         // bin 2 of 2: bin 2 alone, not an empty window
        {1, 1, 12, 1, 2},      {5, 8, 24, 2, 7}, // a wide window is cut at n - 1 (round(2.5) = 2)
    };
    for (const Case& c : cases) {
        const SmoothingBinBounds b = SmoothingBinWindow(c.i, c.n, c.a);
        EXPECT_EQ(b.lower, c.lower) << c.i << "/" << c.n;
        EXPECT_EQ(b.upper, c.upper) << c.i << "/" << c.n;
        EXPECT_GE(b.lower, 1);
        EXPECT_LE(b.upper, c.n + 1);
        EXPECT_LT(b.lower, b.upper);
    }

    // Tiny spectra are averaged from their own bins only.
    const std::vector<TComplex> two = {{1, 10}, {3, 30}};
    std::vector<TComplex> out(2);
    EXPECT_EQ(SmoothLinearSpectrum(two, out, 2, 0, 1), 1);
    EXPECT_EQ(out[0].re, 1.0);
    EXPECT_EQ(out[1].re, 3.0);
    EXPECT_EQ(out[1].im, 30.0);
    EXPECT_EQ(SmoothLinearSpectrum(two, out, 0, 0, 1), -1);
    EXPECT_EQ(SmoothLinearSpectrum(two, out, 2, 2, 1), -1); // no bin above minBin
}

TEST(SmoothingTest, NoSmoothingCopiesAndReportsPeak) {
    const std::vector<TTracePoint> curve = {{50, 0.5, 0.1},  {100, 2.0, 0.2}, {200, -1.0, 0.3},
                                            {400, 2.0, 0.4}, {800, 1.5, 0.5}, {kFs, 0, 0},
                                            {7, 7, 7}};
    int peakIndex = 9;
    double peakValue = 9.0;
    double average = 9.0;

    std::vector<TTracePoint> out(curve.size(), TTracePoint{-1, -1, -1});
    SmoothTrace(peakIndex, peakValue, average, curve, out, kFs, 0, 60);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(out[i].freq, curve[i].freq);
        EXPECT_EQ(out[i].mag, curve[i].mag);
        EXPECT_EQ(out[i].phase, curve[i].phase);
    }
    EXPECT_EQ(out[5].freq, kFs);
    EXPECT_EQ(out[6].freq, -1.0);
    EXPECT_EQ(peakIndex, 1); // the first of the equal largest values
    EXPECT_EQ(peakValue, 2.0);
    EXPECT_DOUBLE_EQ(average, (2.0 - 1.0 + 2.0 + 1.5) / 4);

    // The magnitude form counts only points with positive magnitude.
    SmoothTraceMagnitude(peakIndex, peakValue, average, curve, out, kFs, 0, 60);
    EXPECT_EQ(peakIndex, 1);
    EXPECT_EQ(peakValue, 2.0);
    EXPECT_DOUBLE_EQ(average, (2.0 + 2.0 + 1.5) / 3);
    SmoothTraceMagnitude(peakIndex, peakValue, average, curve, out, kFs, 0, 1000);
    EXPECT_EQ(peakIndex, -1); // nothing above fmin
    EXPECT_EQ(peakValue, 0.0);
    EXPECT_EQ(average, 1.0);
    SmoothTrace(peakIndex, peakValue, average, curve, out, kFs, 0, 1000);
    EXPECT_EQ(peakIndex, -1);
    EXPECT_EQ(peakValue, 0.0);
    EXPECT_EQ(average, -1000.0);

    std::vector<TTransferPoint> transfer(4);
    for (std::size_t i = 0; i < transfer.size(); ++i) {
        transfer[i].freq = 100.0 * (i + 1);
        transfer[i].magDb = -10.0 + static_cast<double>(i);
        transfer[i].count = i == 3 ? 0 : 2;
    }
    std::vector<TTransferPoint> tout(4);
    SmoothTransfer(peakIndex, peakValue, average, kThresholds, 150, 0, kFs, tout, transfer);
    for (std::size_t i = 0; i < transfer.size(); ++i)
        EXPECT_EQ(tout[i].magDb, transfer[i].magDb);
    EXPECT_EQ(peakIndex, 2); // point 3 has no averages
    EXPECT_EQ(peakValue, -8.0);
    EXPECT_DOUBLE_EQ(average, -8.5);
    SmoothTransfer(peakIndex, peakValue, average, kThresholds, 5000, 0, kFs, tout, transfer);
    EXPECT_EQ(peakIndex, -1);
    EXPECT_EQ(average, 1.0);

    const std::vector<TComplex> bins = {{1, 0}, {-5, 0}, {3, 0}};
    std::vector<TComplex> bout(3);
    EXPECT_EQ(SmoothLinearSpectrum(bins, bout, 3, 0, 0), 1); // largest absolute value
    EXPECT_EQ(SmoothLinearSpectrum(bins, bout, 3, 2, 0), 2);
    EXPECT_EQ(bout[1].re, -5.0);
}

TEST(SmoothingTest, PhasesAreAveragedAsPhasors) {
    const double near = 179.0 * kPi / 180.0;
    const std::vector<TTracePoint> curve = {{1000, 1, near}, {1010, 1, -near}, {kFs, 0, 0}};
    std::vector<TTracePoint> out(3);
    int peakIndex = 0;
    double peakValue = 0.0;
    double average = 0.0;
    SmoothTrace(peakIndex, peakValue, average, curve, out, kFs, 12, 0);
    EXPECT_NEAR(phaseDistance(out[0].phase, kPi), 0.0, 1e-12);
    EXPECT_NEAR(phaseDistance(out[1].phase, kPi), 0.0, 1e-12);
}

TEST(SmoothingTest, CurveWithoutClosingPointStaysInItsArray) {
    // Every point lies below fs/2, so the windows of the last points would run past the end.
    std::vector<TTracePoint> curve;
    for (int i = 0; i < 20; ++i)
        curve.push_back({1000.0 + 100.0 * i, 1.0 + i, 0.0});
    std::vector<TTracePoint> out(curve.size() + 1);
    int peakIndex = 0;
    double peakValue = 0.0;
    double average = 0.0;
    SmoothTrace(peakIndex, peakValue, average, curve, out, kFs, 12, 0);
    // The last point's window [2900/sqrt 2, 2900 sqrt 2) holds points 11..19 (2100 Hz on).
    EXPECT_NEAR(out[19].mag, (12.0 + 20.0) / 2, 1e-12);
    EXPECT_EQ(out[20].freq, kFs);
    EXPECT_EQ(peakIndex, 19);

    // Too small a destination takes what fits.
    std::vector<TTracePoint> small(5);
    SmoothTrace(peakIndex, peakValue, average, curve, small, kFs, 12, 0);
    EXPECT_EQ(small[4].freq, curve[4].freq);
}

TEST(SmoothingTest, MagnitudeCurveStartingAtVeryLowFrequency) {
    // Only leading points between 5 Hz and fmin are left out: a curve whose first point lies at
    // or below 5 Hz is smoothed from that point, whatever fmin. Windows of one octave.
    const std::vector<TTracePoint> curve = {{2, 9, 0},   {4, 9, 0},    {100, 1, 0},
                                            {110, 3, 0}, {5000, 4, 0}, {kFs, 0, 0}};
    for (const double fmin : {0.0, 50.0}) {
        SCOPED_TRACE(fmin);
        std::vector<TTracePoint> out(8);
        int peakIndex = 0;
        double peakValue = 0.0;
        double average = 0.0;
        SmoothTraceMagnitude(peakIndex, peakValue, average, curve, out, kFs, 12, fmin);
        const double want[] = {9, 9, 2, 2, 4};
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(out[i].freq, curve[i].freq) << i;
            EXPECT_DOUBLE_EQ(out[i].mag, want[i]) << i;
        }
        EXPECT_EQ(out[5].freq, kFs);
        EXPECT_EQ(peakIndex, 0); // the first of the equal largest values
        EXPECT_EQ(peakValue, 9.0);
        EXPECT_DOUBLE_EQ(average, 26.0 / 5);
    }

    // Points between 5 Hz and fmin are left out up to the first at or above fmin.
    const std::vector<TTracePoint> later = {{6, 9, 0}, {30, 9, 0}, {100, 1, 0}, {kFs, 0, 0}};
    std::vector<TTracePoint> out(5);
    int peakIndex = 0;
    double peakValue = 0.0;
    double average = 0.0;
    SmoothTraceMagnitude(peakIndex, peakValue, average, later, out, kFs, 12, 50);
    EXPECT_EQ(out[0].freq, 100.0);
    EXPECT_EQ(out[1].freq, kFs);
    EXPECT_EQ(peakIndex, 0);
    EXPECT_EQ(peakValue, 1.0);
}

TEST(SmoothingTest, MagnitudePointsWithEmptyWindowsCompeteForThePeakOnly) {
    // Without a positive magnitude every window is empty: each point gets -200, the peak is
    // the first of them, and the mean has nothing to cover.
    const std::vector<TTracePoint> silent = {
        {100, -1, 0.1}, {200, 0, 0.2}, {400, -3, 0.3}, {kFs, 0, 0}};
    std::vector<TTracePoint> out(5);
    int peakIndex = 7;
    double peakValue = 7.0;
    double average = 7.0;
    SmoothTraceMagnitude(peakIndex, peakValue, average, silent, out, kFs, 4, 0);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].mag, -200.0) << i;
        EXPECT_EQ(out[i].phase, silent[i].phase) << i;
    }
    EXPECT_EQ(peakIndex, 0);
    EXPECT_EQ(peakValue, -200.0);
    EXPECT_EQ(average, 1.0);

    // With filled windows the -200 points never win the peak and stay out of the mean.
    const std::vector<TTracePoint> mixed = {{100, 2, 0}, {1000, -1, 0}, {5000, 4, 0}, {kFs, 0, 0}};
    SmoothTraceMagnitude(peakIndex, peakValue, average, mixed, out, kFs, 4, 0);
    EXPECT_EQ(out[1].mag, -200.0);
    EXPECT_EQ(peakIndex, 2);
    EXPECT_EQ(peakValue, 4.0);
    EXPECT_DOUBLE_EQ(average, 3.0);
}

TEST(SmoothingTest, TransferValidityAndCoherence) {
    auto point = [](double f, double coherence, int count, double db) {
        TTransferPoint p;
        p.freq = f;
        p.coherence = coherence;
        p.count = count;
        p.magDb = db;
        return p;
    };
    // 1 kHz lies under its threshold (0.5 for 9 averages); 1.02 and 1.04 kHz are valid; 3 kHz
    // has no valid neighbour within a whole octave.
    const std::vector<TTransferPoint> source = {point(980, 0.9, 9, -6), point(1000, 0.3, 9, -30),
                                                point(1020, 0.9, 9, -12), point(3000, 0.1, 9, -3),
                                                point(kFs, 0, 0, -200)};
    std::vector<TTransferPoint> out(source.size());
    int peakIndex = 0;
    double peakValue = 0.0;
    double average = 0.0;
    SmoothTransfer(peakIndex, peakValue, average, kThresholds, 0, 12, kFs, out, source);
    EXPECT_DOUBLE_EQ(out[1].magDb, -9.0); // the mean of its valid neighbours
    EXPECT_EQ(out[1].coherence, 0.3);     // still under its threshold, so still invalid
    EXPECT_EQ(out[1].count, 9);
    EXPECT_EQ(out[3].count, 0); // empty window
    EXPECT_EQ(out[3].magDb, -3.0);
    EXPECT_EQ(peakIndex, 0); // only the valid outputs 0 and 2 count
    EXPECT_DOUBLE_EQ(peakValue, -9.0);
    EXPECT_DOUBLE_EQ(average, -9.0);

    // The complete flag makes a point with count 0 usable, judged by the threshold for 16.
    std::vector<TTransferPoint> flagged = {point(1000, 0.25, 0, -5), point(kFs, 0, 0, -200)};
    flagged[0].valid = 1;
    SmoothTransfer(peakIndex, peakValue, average, kThresholds, 0, 12, kFs, out, flagged);
    EXPECT_EQ(peakIndex, 0);
    EXPECT_EQ(peakValue, -5.0);
}

class SmoothingLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartErrorLog();
        SetErrorLogFolder(dir.path().string());
    }
    void TearDown() override { SetErrorLogFolder(""); }
    std::string logText() const { return test::readFile(dir / kErrorLogFileName); }
    test::TempDir dir;
};

TEST_F(SmoothingLockTest, SpectrumGivesUpWhenTheLockIsHeld) {
    platform::Event taken(platform::EventReset::Manual, false);
    platform::Event done(platform::EventReset::Manual, false);
    std::thread holder([&] {
        platform::WaitForSingle(SmoothingMutex(), platform::kInfinite);
        taken.Set();
        platform::WaitForSingle(done, 30000);
        SmoothingMutex().Release();
    });
    ASSERT_TRUE(platform::WaitForSingle(taken, 30000).Acquired());

    const std::vector<TComplex> bins = {{1, 0}, {2, 0}, {3, 0}};
    std::vector<TComplex> out(3, TComplex{-7, -7});
    EXPECT_EQ(SmoothLinearSpectrum(bins, out, 3, 0, 4), -1);
    EXPECT_EQ(out[2].re, -7.0); // untouched
    done.Set();
    holder.join();
    EXPECT_NE(logText().find("TO Glaettung 390"), std::string::npos);

    // Free again: the same call works.
    EXPECT_EQ(SmoothLinearSpectrum(bins, out, 3, 0, 4), 2);
}

} // namespace
} // namespace quorvel
