#include "dsp/mls.h"

#include "core/message_box.h"
#include "dsp/test_signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace quorvel {
namespace {

std::vector<double> period(std::int32_t order) {
    std::vector<double> s(static_cast<std::size_t>(MlsLength(order)));
    EXPECT_TRUE(GenerateMlsDouble(order, s));
    return s;
}

// Records the message boxes shown while it lives and answers them.
class MessageBoxRecorder {
public:
    MessageBoxRecorder()
        : previous_(SetMessageBoxHandler([this](const MessageBoxRequest& request) {
              requests.push_back(request);
              return MessageAnswer::Ok;
          })) {}
    ~MessageBoxRecorder() { SetMessageBoxHandler(previous_); }
    std::vector<MessageBoxRequest> requests;

private:
    MessageBoxHandler previous_;
};

TEST(MlsTest, TapTableRecords) {
    struct Case {
        std::uint8_t order;
        std::uint16_t count;
        std::array<std::uint16_t, 4> taps;
    };
    const Case cases[] = {
        {2, 2, {1, 2, 0, 0}},      {8, 4, {2, 3, 5, 8}},      {18, 2, {11, 18, 0, 0}},
        {19, 4, {14, 17, 18, 19}}, {24, 4, {17, 22, 23, 24}}, {1, 0, {0, 0, 0, 0}},
        {25, 0, {0, 0, 0, 0}},     {0, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.order));
        TMlsTaps taps;
        taps.Count = 9;
        taps.Taps = {9, 9, 9, 9};
        EXPECT_EQ(MlsTapTable(c.order, taps), c.taps[3]);
        EXPECT_EQ(taps.Count, c.count);
        EXPECT_EQ(taps.Taps, c.taps);
    }
}

// The sequences of every order against the ones the oracle script makes from the tap table (and
// checks to be maximal): count of +1, two position-weighted sums and the first values.
TEST(MlsTest, SequencesMatchTheOracle) {
    const auto blocks =
        test::readOracleBlocks(std::string(QUORVEL_TEST_DIR) + "/data/dsp/mls_sequences.txt");
    ASSERT_EQ(blocks.size(), 23u);
    for (std::int32_t order = kMinMlsOrder; order <= kMaxMlsOrder; ++order) {
        SCOPED_TRACE(order);
        const std::vector<double>& expected = blocks.at("order " + std::to_string(order));
        std::vector<std::int32_t> s(static_cast<std::size_t>(1) << order, 7);
        ASSERT_TRUE(GenerateMlsInt(order, s));
        const std::size_t p = s.size() - 1;
        EXPECT_EQ(s[p], 0);
        std::int64_t plus = 0, s1 = 0, s2 = 0;
        for (std::size_t k = 0; k < p; ++k) {
            ASSERT_TRUE(s[k] == 1 || s[k] == -1);
            plus += s[k] == 1;
            s1 += s[k] * static_cast<std::int64_t>(k % 65521);
            s2 += s[k] * static_cast<std::int64_t>((k * k) % 65521);
        }
        EXPECT_EQ(plus, static_cast<std::int64_t>(expected[0]));
        EXPECT_EQ(plus, static_cast<std::int64_t>((p + 1) / 2));
        EXPECT_EQ(s1, static_cast<std::int64_t>(expected[1]));
        EXPECT_EQ(s2, static_cast<std::int64_t>(expected[2]));
        for (std::size_t k = 3; k < expected.size(); ++k)
            EXPECT_EQ(s[k - 3], expected[k]) << "value " << k - 3;
    }
}

TEST(MlsTest, ShortOrdersAsWritten) {
    std::vector<std::int32_t> four(4, 7);
    ASSERT_TRUE(GenerateMlsInt(2, four));
    EXPECT_EQ(four, (std::vector<std::int32_t>{-1, 1, 1, 0}));
    const std::vector<double> s3 = period(3);
    EXPECT_EQ(std::accumulate(s3.begin(), s3.end(), 0.0), 1.0);
}

// Circular autocorrelation P at lag 0 and -1 elsewhere, summed directly.
TEST(MlsTest, AutocorrelationIsTwoValued) {
    for (std::int32_t order = kMinMlsOrder; order <= 12; ++order) {
        SCOPED_TRACE(order);
        const std::vector<double> s = period(order);
        const std::size_t p = s.size();
        for (std::size_t lag = 0; lag < p; ++lag) {
            double sum = 0;
            for (std::size_t k = 0; k < p; ++k)
                sum += s[k] * s[(k + lag) % p];
            ASSERT_EQ(sum, lag == 0 ? double(p) : -1.0) << "lag " << lag;
        }
    }
}

// The played period is the whole period: an array of P values gets all of them, and a longer
// array the period followed by one 0 (nothing after it is touched).
TEST(MlsTest, DoubleArraysCarryTheWholePeriod) {
    constexpr std::int32_t kOrder = 6;
    const auto p = static_cast<std::size_t>(MlsLength(kOrder));
    std::vector<std::int32_t> reference(p + 1);
    ASSERT_TRUE(GenerateMlsInt(kOrder, reference));

    std::vector<double> exact(p, 5.0);
    ASSERT_TRUE(GenerateMlsDouble(kOrder, exact));
    for (std::size_t k = 0; k < p; ++k)
        EXPECT_EQ(exact[k], reference[k]) << k;

    std::vector<double> longer(p + 3, 5.0);
    ASSERT_TRUE(GenerateMlsDouble(kOrder, longer));
    EXPECT_TRUE(std::equal(exact.begin(), exact.end(), longer.begin()));
    EXPECT_EQ(longer[p], 0.0);
    EXPECT_EQ(longer[p + 1], 5.0);
    EXPECT_EQ(longer[p + 2], 5.0);

    std::vector<double> shorter(10, 5.0);
    ASSERT_TRUE(GenerateMlsDouble(kOrder, shorter));
    EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), exact.begin()));
}

TEST(MlsTest, OrdersOutsideTheTableAreRefusedWithAMessage) {
    struct Case {
        std::int32_t order;
        const char* text;
    };
    for (const Case& c : {Case{25, "MLS zu lang"}, Case{40, "MLS zu lang"}, Case{1, "MLS zu kurz"},
                          Case{0, "MLS zu kurz"}, Case{-3, "MLS zu kurz"}}) {
        SCOPED_TRACE(c.order);
        MessageBoxRecorder boxes;
        std::vector<std::int32_t> ints(8, 7);
        std::vector<double> doubles(8, 7.0);
        EXPECT_FALSE(GenerateMlsInt(c.order, ints));
        EXPECT_FALSE(GenerateMlsDouble(c.order, doubles));
        EXPECT_EQ(ints, std::vector<std::int32_t>(8, 7));
        EXPECT_EQ(doubles, std::vector<double>(8, 7.0));
        ASSERT_EQ(boxes.requests.size(), 2u);
        EXPECT_EQ(boxes.requests[0].text, c.text);
        EXPECT_EQ(boxes.requests[0].caption, "MLS Unit");
        EXPECT_EQ(boxes.requests[0].icon, MessageIcon::Stop);
        EXPECT_EQ(MlsLength(c.order), 0);
    }
}

// The steady-state response of a system h to the sequence played period after period:
// r[k] = sum over delays d of h[d]·s[k - d], circularly.
std::vector<double> systemResponse(const std::vector<double>& s,
                                   const std::vector<std::pair<std::size_t, double>>& h) {
    const std::size_t p = s.size();
    std::vector<double> r(p, 0.0);
    for (std::size_t k = 0; k < p; ++k)
        for (auto [delay, gain] : h)
            r[k] += gain * s[(k + p - delay % p) % p];
    return r;
}

// Against the O(L²) circular cross-correlation of the mean-free response with the sequence,
// divided by P, for a random response.
TEST(MlsDeconvolveTest, EqualsTheCircularCrossCorrelation) {
    for (std::int32_t order = kMinMlsOrder; order <= 12; ++order) {
        SCOPED_TRACE(order);
        const std::vector<double> s = period(order);
        const std::size_t p = s.size();
        const std::vector<double> r = test::lcgBlock(p, 1000 + order);
        const double mean = std::accumulate(r.begin(), r.end(), 0.0) / double(p);
        std::vector<double> out(p, 99.0);
        ASSERT_TRUE(MlsDeconvolve(static_cast<std::uint32_t>(order), r, out));
        for (std::size_t j = 0; j < p; ++j) {
            long double sum = 0;
            for (std::size_t k = 0; k < p; ++k)
                sum += (r[k] - mean) * s[(k + p - j) % p];
            ASSERT_NEAR(out[j], double(sum / p), 1e-13) << "delay " << j;
        }
    }
}

// The sequence itself delayed by d, the loop-back (d = 0) included: 1 - 1/P² at d and
// -(P + 1)/P² at every other delay.
TEST(MlsDeconvolveTest, DelayedSequenceGivesItsDelay) {
    for (std::int32_t order : {2, 3, 7, 10, 13, 16}) {
        const std::vector<double> s = period(order);
        const std::size_t p = s.size();
        const double pp = double(p);
        for (std::size_t d : {std::size_t{0}, std::size_t{1}, std::size_t{2}, p / 3, p - 1}) {
            SCOPED_TRACE(::testing::Message() << "order " << order << " delay " << d);
            std::vector<double> out(p);
            ASSERT_TRUE(MlsDeconvolve(static_cast<std::uint32_t>(order),
                                      systemResponse(s, {{d, 1.0}}), out));
            for (std::size_t j = 0; j < p; ++j)
                ASSERT_NEAR(out[j], j == d ? 1 - 1 / (pp * pp) : -(pp + 1) / (pp * pp), 1e-12) << j;
        }
    }
}

// A known impulse response through the sequence and back, at orders whose transforms take the
// long passes (beyond one cache block) in odd and even numbers: output[j] =
// (P + 1)/P·(h[j] - sum(h)/P), linear in the level of the response.
TEST(MlsDeconvolveTest, KnownImpulseResponseComesBack) {
    const std::vector<std::pair<std::size_t, double>> h = {
        {0, 0.02}, {3, 0.5}, {4, -0.25}, {10, 0.125}, {300, -0.0625}, {4097, 0.03}};
    const double sumH = 0.02 + 0.5 - 0.25 + 0.125 - 0.0625 + 0.03;
    for (std::int32_t order : {13, 14, 15, 17, 20}) {
        SCOPED_TRACE(order);
        const std::vector<double> s = period(order);
        const std::size_t p = s.size();
        const double pp = double(p);
        for (double level : {1.0, 0.01, 8.0}) {
            std::vector<double> r = systemResponse(s, h);
            for (double& v : r)
                v = v * level + 0.3; // a recording offset does not show
            std::vector<double> out(p);
            ASSERT_TRUE(MlsDeconvolve(static_cast<std::uint32_t>(order), r, out));
            std::vector<double> expected(p, -sumH / pp);
            for (auto [delay, gain] : h)
                expected[delay] += gain;
            for (std::size_t j = 0; j < p; ++j)
                ASSERT_NEAR(out[j], level * (pp + 1) / pp * expected[j], level * 1e-12)
                    << "level " << level << " delay " << j;
        }
    }
}

TEST(MlsDeconvolveTest, RefusesWhatDoesNotFit) {
    std::vector<double> response(1024, 1.0), out(1024, 5.0);
    for (std::uint32_t order : {0u, 1u, 25u, 1000u})
        EXPECT_FALSE(MlsDeconvolve(order, response, out)) << order;
    EXPECT_FALSE(MlsDeconvolve(11, response, out)); // needs 2047 values
    EXPECT_FALSE(MlsDeconvolve(10, std::span(response).first(1022), out));
    EXPECT_FALSE(MlsDeconvolve(10, response, std::span(out).first(1022)));
    EXPECT_EQ(out, std::vector<double>(1024, 5.0));

    // A silent recording gives silence; the value after the period is left alone.
    std::vector<double> silent(1023, 0.0);
    ASSERT_TRUE(MlsDeconvolve(10, silent, out));
    EXPECT_TRUE(std::all_of(out.begin(), out.end() - 1, [](double v) { return v == 0; }));
    EXPECT_EQ(out.back(), 5.0);
}

} // namespace
} // namespace quorvel
