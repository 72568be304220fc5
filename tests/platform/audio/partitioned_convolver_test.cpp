#include "platform/audio/partitioned_convolver.h"

#include "audio_test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvel::platform {
namespace {

// Feeds the input in chunks of the given sizes (cycled), as the audio periods would.
std::vector<double> Stream(PartitionedConvolver& c, const std::vector<double>& x,
                           const std::vector<std::size_t>& chunks) {
    std::vector<double> y(x.size());
    std::size_t pos = 0;
    for (std::size_t i = 0; pos < x.size(); ++i) {
        const std::size_t n = std::min(chunks[i % chunks.size()], x.size() - pos);
        c.Process(x.data() + pos, y.data() + pos, n);
        pos += n;
    }
    return y;
}

std::vector<double> Direct(const std::vector<double>& h, const std::vector<double>& x) {
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n)
        for (std::size_t k = 0; k < h.size() && k <= n; ++k)
            y[n] += h[k] * x[n - k];
    return y;
}

// Short responses against the convolution sum itself; lengths around the level boundaries.
TEST(PartitionedConvolverTest, ShortResponsesMatchTheConvolutionSum) {
    struct Case {
        std::size_t taps;
        std::vector<std::size_t> chunks;
    };
    const Case cases[] = {
        {1, {1}},     {63, {64}},  {64, {7, 100}}, {65, {64}},     {128, {1, 3, 5}},
        {511, {256}}, {512, {33}}, {513, {4096}},  {600, {64, 1}}, {4100, {1000}},
    };
    for (const Case& c : cases) {
        const auto h = test::noiseSignal(c.taps, 11 + c.taps, 0.1);
        const auto x = test::noiseSignal(6000, 3);
        PartitionedConvolver conv(h);
        EXPECT_LT(test::maxAbsDifference(Stream(conv, x, c.chunks), Direct(h, x)), 1e-12)
            << c.taps << " taps";
    }
}

// A response long enough for every level, against scipy's FFT convolution.
TEST(PartitionedConvolverTest, LongResponseMatchesScipyFedInOddChunks) {
    test::TempDir dir;
    const auto h = test::noiseSignal(50000, 5, 0.01);
    const auto x = test::noiseSignal(90000, 6);
    SimulatedDeviceParameters p;
    p.room = h;
    const auto expected = test::oracleResponse(dir, x, p);
    ASSERT_EQ(expected.size(), x.size()) << test::readFile(dir / "oracle.log");
    PartitionedConvolver conv(h);
    EXPECT_LT(test::maxAbsDifference(Stream(conv, x, {64, 17, 1000, 4096, 3}), expected), 1e-10);
}

// Long stretches of silence between bursts (an idle generator): the output still matches the
// convolution sum everywhere, across the moments when the convolver drops its drained state.
TEST(PartitionedConvolverTest, SilenceBetweenBurstsKeepsTheConvolutionSum) {
    const auto h = test::noiseSignal(4100, 21, 0.1);
    std::vector<double> x(60000, 0.0);
    const auto burst = test::noiseSignal(3000, 22);
    for (std::size_t at : {std::size_t{0}, std::size_t{25000}, std::size_t{51000}})
        std::copy(burst.begin(), burst.end(), x.begin() + static_cast<std::ptrdiff_t>(at));
    x[59990] = 1.0; // a lone impulse near the end
    PartitionedConvolver conv(h);
    EXPECT_LT(test::maxAbsDifference(Stream(conv, x, {256, 64, 1000}), Direct(h, x)), 1e-12);
}

TEST(PartitionedConvolverTest, ResetForgetsThePastAndInPlaceWorks) {
    const auto h = test::noiseSignal(700, 8, 0.1);
    const auto x = test::noiseSignal(3000, 9);
    PartitionedConvolver conv(h);
    const auto first = Stream(conv, x, {128});
    conv.Reset();
    std::vector<double> again = x;
    conv.Process(again.data(), again.data(), again.size());
    EXPECT_LT(test::maxAbsDifference(again, first), 1e-13);
}

TEST(PartitionedConvolverTest, EmptyResponseGivesSilence) {
    PartitionedConvolver conv({});
    std::vector<double> x = {1.0, 2.0, 3.0};
    conv.Process(x.data(), x.data(), x.size());
    EXPECT_EQ(x, (std::vector<double>{0.0, 0.0, 0.0}));
}

} // namespace
} // namespace quorvel::platform
