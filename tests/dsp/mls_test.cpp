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

} // namespace
} // namespace quorvel
