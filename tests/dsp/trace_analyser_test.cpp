#include "dsp/trace_analyser.h"

#include "core/helpers.h"
#include "core/language_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quorvel {
namespace {

constexpr int kFs = 48000;

TMessInfo headerOf(int dataType, int count = 0, double lowerLimit = 0.0) {
    TMessInfo header;
    header.DataType = dataType;
    header.SampleRate = kFs;
    header.Count = count;
    header.LowerFrequencyLimit = lowerLimit;
    return header;
}

// A second-order band-pass around sqrt(100 * 1000) Hz whose magnitude is exactly
// 10^(-3/20) at 100 Hz and at 1000 Hz, on a 1/24-octave grid through 100, 1000 Hz and the
// centre, closed by a point at fs.
std::vector<TTracePoint> bandPass() {
    const double centre = std::sqrt(100.0 * 1000.0);
    const double level = std::pow(10.0, -3.0 / 20.0);
    // |H| = 1 / sqrt(1 + (q (f/centre - centre/f))^2), with q chosen for `level` at 100 Hz.
    const double q = std::sqrt(1.0 / (level * level) - 1.0) / (centre / 100.0 - 100.0 / centre);
    std::vector<double> freqs;
    for (int i = -6 * 24; i <= 6 * 24; ++i)
        freqs.push_back(centre * std::pow(2.0, i / 24.0));
    std::vector<TTracePoint> curve;
    for (const double f : freqs) {
        if (f < 20.0 || f > 20000.0) continue;
        curve.push_back({f, 1.0 / std::hypot(1.0, q * (f / centre - centre / f)), 0.0});
    }
    // The grid points at the two edges, with the level exactly.
    for (const double edge : {100.0, 1000.0}) {
        auto at = curve.begin();
        while (at->freq < edge)
            ++at;
        curve.insert(at, TTracePoint{edge, level, 0.0});
    }
    curve.push_back({double(kFs), 0.0, 0.0});
    return curve;
}

struct Result {
    std::string text;
    double low = -1.0;
    double high = -1.0;
    double peak = -1.0;
};

Result analyse(const TATSettings& settings, TraceAnalyzeCurve curve, const TMessInfo& header,
               double upper, double lower) {
    Result r;
    TraceAnalyze(settings, curve, header, r.text, r.low, r.high, r.peak, upper, lower);
    return r;
}

TEST(TraceAnalyserTest, BandPassEdgesFromEitherSide) {
    const std::vector<TTracePoint> curve = bandPass();
    for (const int start : {0, 1}) {
        TATSettings settings;
        settings.Start = start;
        const Result r = analyse(settings, {curve, {}}, headerOf(2), 20000.0, 20.0);
        EXPECT_EQ(r.low, 100.0) << start;
        EXPECT_EQ(r.high, 1000.0) << start;
        EXPECT_NEAR(r.peak, std::sqrt(100.0 * 1000.0), 1e-9) << start;
        EXPECT_EQ(r.text, "Low:  100 Hz\rPeak: 316 Hz\rHigh: 1.00 kHz") << start;

        // The whole curve: from the header's lower limit to fs/2.
        settings.Bereich = 1;
        const Result whole = analyse(settings, {curve, {}}, headerOf(2, 0, 20.0), 150.0, 140.0);
        EXPECT_EQ(whole.low, 100.0) << start;
        EXPECT_EQ(whole.high, 1000.0) << start;
    }
}

TEST(TraceAnalyserTest, CrossingsAreInterpolatedLinearly) {
    // Level -6 dB of a peak of 2: the level is 2 * 10^(-6/20).
    const std::vector<TTracePoint> curve = {{100, 0.2, 0}, {200, 0.6, 0}, {300, 2.0, 0},
                                            {400, 1.5, 0}, {500, 0.4, 0}, {600, 0.1, 0}};
    const double level = 2.0 * std::pow(10.0, -6.0 / 20.0);
    const double lowExpected = 200.0 + 100.0 * (level - 0.6) / (2.0 - 0.6);
    const double highExpected = 400.0 + 100.0 * (level - 1.5) / (0.4 - 1.5);
    for (const int start : {0, 1}) {
        TATSettings settings;
        settings.Range = -6.0;
        settings.Start = start;
        const Result r = analyse(settings, {curve, {}}, headerOf(2), 1000.0, 50.0);
        EXPECT_NEAR(r.low, lowExpected, 1e-9) << start;
        EXPECT_NEAR(r.high, highExpected, 1e-9) << start;
        EXPECT_EQ(r.peak, 300.0);
    }
}

TEST(TraceAnalyserTest, SearchDirectionsDifferOnARipple) {
    // Two humps: from the edges the outer crossings are found, from the peak the inner ones.
    const std::vector<TTracePoint> curve = {{100, 0.1, 0}, {200, 0.9, 0}, {300, 0.5, 0},
                                            {400, 1.0, 0}, {500, 0.5, 0}, {600, 0.9, 0},
                                            {700, 0.1, 0}};
    TATSettings settings;
    settings.Range = -20.0 * std::log10(1.0 / 0.7); // level 0.7
    const Result edges = analyse(settings, {curve, {}}, headerOf(2), 1000.0, 50.0);
    EXPECT_NEAR(edges.low, 100.0 + 100.0 * (0.7 - 0.1) / 0.8, 1e-9);
    EXPECT_NEAR(edges.high, 700.0 - 100.0 * (0.7 - 0.1) / 0.8, 1e-9);
    settings.Start = 1;
    const Result peak = analyse(settings, {curve, {}}, headerOf(2), 1000.0, 50.0);
    EXPECT_NEAR(peak.low, 400.0 - 100.0 * (1.0 - 0.7) / 0.5, 1e-9);
    EXPECT_NEAR(peak.high, 400.0 + 100.0 * (1.0 - 0.7) / 0.5, 1e-9);
}

TEST(TraceAnalyserTest, NegativeMagnitudesAreSteppedOver) {
    const std::vector<TTracePoint> curve = {
        {100, 0.2, 0}, {200, -1.0, 0}, {300, 1.0, 0}, {400, -1.0, 0}, {500, 0.2, 0}};
    const double level = std::pow(10.0, -3.0 / 20.0);
    for (const int start : {0, 1}) {
        TATSettings settings;
        settings.Start = start;
        const Result r = analyse(settings, {curve, {}}, headerOf(2), 1000.0, 50.0);
        EXPECT_NEAR(r.low, 100.0 + 200.0 * (level - 0.2) / 0.8, 1e-9) << start;
        EXPECT_NEAR(r.high, 500.0 - 200.0 * (level - 0.2) / 0.8, 1e-9) << start;
    }
}

TEST(TraceAnalyserTest, MissingCrossingsGiveTheNoValueText) {
    // The curve starts above the level at the lower limit and ends above it at the upper one.
    const std::vector<TTracePoint> curve = {
        {100, 0.9, 0}, {200, 1.0, 0}, {300, 0.95, 0}, {double(kFs), 0, 0}};
    for (const int start : {0, 1}) {
        TATSettings settings;
        settings.Start = start;
        const Result r = analyse(settings, {curve, {}}, headerOf(2), 300.0, 100.0);
        EXPECT_EQ(r.low, 0.0);
        EXPECT_EQ(r.high, 0.0);
        EXPECT_EQ(r.peak, 200.0);
        EXPECT_EQ(r.text, "Low:  ***\rPeak: 200 Hz\rHigh: ***") << start;

        settings.Optionen = 1;
        const std::string noValue = LanguageText(602);
        const Result other = analyse(settings, {curve, {}}, headerOf(2), 300.0, 100.0);
        EXPECT_EQ(other.text, "Low:  " + noValue + "\rPeak: 200 Hz\rHigh: " + noValue);
    }
}

TEST(TraceAnalyserTest, CurvesWithoutPeak) {
    TATSettings settings;
    struct Case {
        const char* what;
        std::vector<TTracePoint> curve;
        int dataType;
        double upper;
        double lower;
    };
    const Case cases[] = {
        {"first frequency 0", {{0, 1, 0}, {100, 2, 0}}, 2, 1000, 10},
        {"empty", {}, 2, 1000, 10},
        {"nothing in range", {{100, 1, 0}, {200, 2, 0}}, 2, 90, 10},
        {"invalid points only", {{100, -1, 0}, {200, -2, 0}}, 2, 1000, 10},
        {"other data type", {{100, 1, 0}, {200, 2, 0}}, 8, 1000, 10},
    };
    for (const Case& c : cases) {
        const Result r = analyse(settings, {c.curve, {}}, headerOf(c.dataType), c.upper, c.lower);
        EXPECT_EQ(r.low, 0.0) << c.what;
        EXPECT_EQ(r.high, 0.0) << c.what;
        EXPECT_TRUE(r.text.starts_with("Low:  ***\r")) << c.what;
        EXPECT_TRUE(r.text.ends_with("\rHigh: ***")) << c.what;
    }
}

TEST(TraceAnalyserTest, SpectrumBins) {
    // 1024 bins over 0..fs/2 (46.875 Hz each), rising to the last bin.
    const int n = 1024;
    const double width = kFs / (2.0 * n);
    std::vector<TComplex> bins(n);
    for (int k = 0; k < n; ++k)
        bins[k] = {static_cast<double>(k), 0.0};
    TATSettings settings;
    settings.Bereich = 1; // up to fs/2, whose bin lies one past the last
    settings.Range = -20.0 * std::log10(2.0);
    const Result r = analyse(settings, {{}, bins}, headerOf(1, n, 100.0), 0.0, 0.0);
    EXPECT_EQ(r.peak, (n - 1) * width);
    EXPECT_NEAR(r.low, (n - 1) / 2.0 * width, 1e-9); // half the magnitude, from the edge
    EXPECT_EQ(r.high, 0.0);                          // the upper edge is the peak itself

    // A range inside: bins round(lower/width) .. round(upper/width), here 12 .. 20.
    settings.Bereich = 0;
    settings.Range = -6.0;
    const Result inside = analyse(settings, {{}, bins}, headerOf(1, n), 20.4 * width, 11.6 * width);
    EXPECT_EQ(inside.peak, 20.0 * width);
    EXPECT_EQ(inside.low, 0.0); // bin 12 already lies above half of bin 20

    // A header that promises more bins than there are reads only those there are.
    const Result shortBins =
        analyse(settings, {{}, std::span(bins).first(100)}, headerOf(1, n), 24000.0, 0.0);
    EXPECT_EQ(shortBins.peak, 99 * width);
}

TEST(TraceAnalyserTest, TextUsesTheShortFrequencyTexts) {
    const std::vector<TTracePoint> curve = {{1234.5, 0.1, 0}, {2000, 1.0, 0}, {15000, 0.1, 0}};
    TATSettings settings;
    settings.Range = -10.0;
    const Result r = analyse(settings, {curve, {}}, headerOf(2), 20000.0, 1000.0);
    EXPECT_EQ(r.text, "Low:  " + FormatFrequencyShort(r.low) + "\rPeak: " +
                          FormatFrequencyShort(2000.0) + "\rHigh: " + FormatFrequencyShort(r.high));
    EXPECT_GT(r.low, 1234.5);
    EXPECT_LT(r.high, 15000.0);
}

} // namespace
} // namespace quorvel
