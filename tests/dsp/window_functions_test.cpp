/*
 * Runs the window routines on known signals and compares the weights they apply with stored oracle
 * blocks, a closed Hann formula or a reference run of the same routine. Blocks of ones are the
 * main tool, since the output is then the weights themselves. An oracle key names the routine,
 * type, length and half flag; it is parsed and dispatched, and the result is compared sample by
 * sample. Other tests cover offsets, overlap, threads, bad arguments and a lock that times out.
 * The window table and the lock timeout outlive a call, so each table test builds its table before
 * applying it, and the log fixture restores the timeout.
 */
#include "dsp/window_functions.h"

#include "dsp/lock_holder.h"
#include "dsp/test_signals.h"
#include "platform/sync/named_objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

// The file is read once, on the first call; later calls return a reference to the same map, so the
// keys and blocks stay valid for the whole run.
const std::map<std::string, std::vector<double>>& oracle() {
    static const auto blocks =
        test::readOracleBlocks(std::string(QUORVEL_TEST_DIR) + "/data/window_cases.txt");
    return blocks;
}

// The zero defaults stand for whatever a key leaves out: a missing half flag, for example, means a
// full window.
struct Header {
    std::string routine;
    int type = 0;
    int length = 0;
    int half = 0;
};

// Fields are separated by blanks and read in the order routine, type, length, half. A key "signal
// 2 16 1" would give routine "signal", type 2 (Hann), length 16 and a half window.
Header parse(const std::string& key) {
    Header h;
    std::istringstream in(key);
    in >> h.routine >> h.type >> h.length >> h.half;
    return h;
}

// Each oracle block is the routine's output on a block of ones.
std::vector<double> runOnOnes(const Header& h) {
    const auto type = static_cast<WindowType>(h.type);
    const bool half = h.half != 0;
    // The array is one sample longer than the window because ApplyWindow limits m to size - 1 +
    // offset. With offset 0, length + 1 samples give min(length, length), the full window; exactly
    // length samples would lose the last weight.
    if (h.routine == "apply") {
        std::vector<double> data(static_cast<std::size_t>(h.length) + 1, 1.0);
        EXPECT_TRUE(ApplyWindow(data, type, half, 0, h.length));
        return data;
    }
    // The destination starts at -1 and the block is three samples longer than the window, so a
    // tail sample the routine failed to write would show up as -1 in the comparison.
    if (h.routine == "signal") {
        const std::vector<double> ones(static_cast<std::size_t>(h.length), 1.0);
        std::vector<double> out(static_cast<std::size_t>(h.length) + 3, -1.0);
        EXPECT_TRUE(WindowSignal(ones, out, type, half, h.length + 3, 0, h.length));
        return out;
    }
    // One oracle block serves both pair routines. The two channels get the same input and must
    // agree bit for bit, while the long double results may differ from the double ones by
    // rounding, hence 1e-15 there.
    if (h.routine == "pair") {
        const std::vector<double> ones(static_cast<std::size_t>(h.length), 1.0);
        std::vector<double> out1(static_cast<std::size_t>(h.length) + 3, -1.0), out2 = out1;
        std::vector<long double> ext1(out1.size(), -1.0L), ext2 = ext1;
        EXPECT_TRUE(
            WindowSignalPair(ones, ones, out1, out2, type, half, h.length + 3, 0, h.length));
        EXPECT_TRUE(WindowSignalPairExtended(ones, ones, ext1, ext2, type, half, h.length + 3, 0,
                                             h.length));
        EXPECT_EQ(out1, out2);
        for (std::size_t i = 0; i < out1.size(); ++i) {
            EXPECT_NEAR(static_cast<double>(ext1[i]), out1[i], 1e-15);
            EXPECT_EQ(ext1[i], ext2[i]);
        }
        return out1;
    }
    // table
    BuildWindowTable(h.length, h.length + 2, type);
    // ApplyWindowTable takes no length or type: it uses the table built just before, here with a
    // count two above the window length, so the output includes the entries after the window.
    const std::vector<double> ones(static_cast<std::size_t>(h.length) + 2, 1.0);
    std::vector<double> out(ones.size(), -1.0);
    ApplyWindowTable(ones, out);
    return out;
}

TEST(WindowFunctionsTest, WeightsMatchTheOracle) {
    // Without this count an oracle file that was empty or cut short would leave the loop with
    // little or nothing to compare, and the test would pass.
    ASSERT_EQ(oracle().size(), 84u);
    for (const auto& [key, expected] : oracle()) {
        SCOPED_TRACE(key);
        const std::vector<double> actual = runOnOnes(parse(key));
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_NEAR(actual[i], expected[i], 2e-15) << i;
        }
    }
}

// The copying routines keep the weights of the lengths and shapes they used last. Threads that
// interleave more lengths than are kept, full and half windows, get the same weights every time.
TEST(WindowFunctionsTest, KeptWeightsStayRightAcrossLengthsAndThreads) {
    constexpr int kThreads = 4;
    constexpr int kLengthsPerThread = 9;
    constexpr int kRounds = 3;
    // One slot per thread, sized before the threads start: each worker writes only its own
    // element, so no lock is needed and the vector never reallocates under them.
    std::vector<std::string> failures(kThreads);
    auto worker = [&](int t) {
        for (int round = 0; round < kRounds; ++round) {
            for (int j = 0; j < kLengthsPerThread; ++j) {
                // No two threads share a length: t = 1, j = 2 gives 16 + 7·11 = 93, and the 36
                // lengths run from 16 to 261. The half flag flips each round, so a thread returns
                // to the same length with the other shape and must not be given the weights kept
                // for the previous one.
                const int m = 16 + 7 * (t * kLengthsPerThread + j); // odd and even lengths
                const bool half = (j + round) % 2 == 1;
                const std::vector<double> ones(static_cast<std::size_t>(m), 1.0);
                std::vector<double> a(ones.size()), b(ones.size());
                if (!WindowSignalPair(ones, ones, a, b, WindowType::Hann, half, m, 0, m)) {
                    failures[t] = "window lock";
                    return;
                }
                // The pair routines' Hann shape w(j) = 0.5·(1 + cos(2π(j - m/2)/(m + 1))): a
                // full window gives samples i and m-1-i (i <= m/2) weight w(i); a half window
                // leaves the first half and gives the rest w(i).
                for (int i = 0; i < m; ++i) {
                    // For m = 16, h is 8: in a full window sample 15 maps to j = 0 and sample 8 to
                    // j = 7, mirroring samples 0 and 7. In a half window samples 0 to 7 expect 1,
                    // sample 8 expects w(8) = 1 and the weights fall from there.
                    const int h = m / 2;
                    const int j = half || i < h ? i : m - 1 - i;
                    const double expected =
                        half && i < h
                            ? 1.0
                            : 0.5 * (1 + std::cos(2 * std::numbers::pi * (j - h) / (m + 1.0)));
                    // The exact comparison of the channels also catches a NaN, which would slip
                    // through the tolerance test because comparisons with NaN are false.
                    if (std::fabs(a[i] - expected) > 2e-15 || a[i] != b[i]) {
                        failures[t] = "m " + std::to_string(m) + " sample " + std::to_string(i);
                        return;
                    }
                }
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(worker, t);
    // Joining first makes the workers' writes to failures visible here, so the strings can be read
    // without a lock.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], "") << "thread " << t;
}

// The two directions treat high bits differently. From an integer the whole 32-bit value counts,
// so 0x80000003 is out of range and becomes Rectangle.
TEST(WindowFunctionsTest, TypeMapping) {
    const std::pair<std::uint32_t, WindowType> fromInt[] = {{0, WindowType::Rectangle},
                                                            {1, WindowType::Triangle},
                                                            {2, WindowType::Hann},
                                                            {3, WindowType::Hamming},
                                                            {4, WindowType::Blackman},
                                                            {5, WindowType::FlatTop},
                                                            {6, WindowType::Rectangle},
                                                            {255, WindowType::Rectangle},
                                                            {0x80000003u, WindowType::Rectangle}};
    for (const auto& [value, type] : fromInt) {
        EXPECT_EQ(WindowTypeFromInt(value), type) << value;
    }
    // To an integer the top bit of the byte is ignored: 0x83 gives 3 and 0x85 gives 5, while 0x86
    // leaves 6, which is out of range and gives 0.
    const std::pair<std::uint8_t, std::int32_t> toInt[] = {
        {0, 0}, {3, 3}, {5, 5}, {6, 0}, {0x83, 3}, {0x85, 5}, {0x86, 0}, {0x80, 0}, {0xFF, 0}};
    for (const auto& [value, code] : toInt) {
        EXPECT_EQ(WindowTypeToInt(value), code) << int{value};
    }
}

// The copying routines multiply the source samples from the offset on by the weights.
TEST(WindowFunctionsTest, CopyingRoutinesWindowFromTheOffset) {
    // The window covers source samples 7 to 46, well inside the 100 available; output samples 40
    // to 63 lie in the block but after the window and must be zero.
    constexpr std::int32_t kM = 40, kBlock = 64, kOffset = 7;
    const std::vector<double> source = test::lcgBlock(100);
    for (int t = 0; t <= 5; ++t) {
        for (bool half : {false, true}) {
            SCOPED_TRACE(std::to_string(t) + (half ? " half" : ""));
            const auto type = static_cast<WindowType>(t);
            const std::vector<double> ones(kM, 1.0);
            // The pair routine's weights are measured separately, so the test does not assume that
            // both routines use the same shape.
            std::vector<double> weights(kBlock), pairWeights(kBlock), dummy(kBlock);
            ASSERT_TRUE(WindowSignal(ones, weights, type, half, kBlock, 0, kM));
            ASSERT_TRUE(
                WindowSignalPair(ones, ones, pairWeights, dummy, type, half, kBlock, 0, kM));

            // The fill value 5 is neither zero nor a product expected here, so it exposes samples
            // left unwritten. The pair destinations are four samples longer than the block to show
            // how far the zeroing reaches.
            std::vector<double> out(kBlock, 5.0), out1(kBlock + 4, 5.0), out2(kBlock + 4, 5.0);
            ASSERT_TRUE(WindowSignal(source, out, type, half, kBlock, kOffset, kM));
            ASSERT_TRUE(
                WindowSignalPair(source, source, out1, out2, type, half, kBlock, kOffset, kM));
            for (std::int32_t i = 0; i < kBlock; ++i) {
                const double s = i < kM ? source[kOffset + i] : 0.0;
                EXPECT_DOUBLE_EQ(out[i], s * weights[i]) << i;
                EXPECT_DOUBLE_EQ(out1[i], s * pairWeights[i]) << i;
            }
            // The pair routines zero each destination to its end, beyond the block length.
            EXPECT_EQ(out1[kBlock + 3], 0.0);
            EXPECT_EQ(out1, out2);
            // The first half of a half window has weight 1, so those 20 samples must come through
            // exactly, without rounding.
            if (half) {
                for (std::int32_t i = 0; i < kM / 2; ++i)
                    EXPECT_EQ(out[i], source[kOffset + i]) << i;
            }
        }
    }
}

TEST(WindowFunctionsTest, WindowSignalInPlaceAndOverlapping) {
    const std::vector<double> original = test::lcgBlock(80);
    // The reference comes from separate arrays, where no write can disturb a sample still to be
    // read.
    std::vector<double> expected(64);
    ASSERT_TRUE(WindowSignal(original, expected, WindowType::Blackman, false, 64, 5, 50));

    // Destination = source shifted by the offset (the samples move down while being read).
    std::vector<double> block = original;
    // Output i is made from sample i + 5 of the same array, so a sample must be read before its
    // place is overwritten. Only the first 64 of the 80 samples are compared, as the block ends
    // there.
    ASSERT_TRUE(WindowSignal(block, block, WindowType::Blackman, false, 64, 5, 50));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), block.begin()));

    std::vector<double> inPlace(original.begin(), original.begin() + 64);
    std::vector<double> fromCopy(64);
    ASSERT_TRUE(WindowSignal(inPlace, fromCopy, WindowType::Hann, false, 64, 0, 64));
    ASSERT_TRUE(WindowSignal(inPlace, inPlace, WindowType::Hann, false, 64, 0, 64));
    EXPECT_EQ(inPlace, fromCopy);
}

class WindowLogTest : public test::LogTest {
protected:
    // The timeout applies beyond the test that sets it; left at 50 ms, it could make later tests
    // fail on a slow machine.
    void TearDown() override {
        SetWindowLockTimeoutForTests(kWindowLockTimeoutMs);
        test::LogTest::TearDown();
    }
};

TEST_F(WindowLogTest, ArgumentsBeyondTheArrays) {
    std::vector<double> data = test::lcgBlock(16);
    const std::vector<double> original = data;
    // m = min(15 + 5, 100) = 20 > 16 samples.
    EXPECT_FALSE(ApplyWindow(data, WindowType::Hann, false, 5, 100));
    EXPECT_EQ(data, original);
    // The logged size is the index of the last sample, 16 - 1 = 15, the same figure that enters
    // the limit for m.
    EXPECT_NE(logText().find("Windowing 126, Ressize: 15"), std::string::npos);

    std::vector<double> out(32, 3.0);
    // Offset 4 plus 16 samples needs 20 source samples and there are 16. Unlike ApplyWindow, which
    // leaves its data alone, the copying routines answer a refusal with a silent destination.
    EXPECT_FALSE(WindowSignal(original, out, WindowType::Hann, false, 32, 4, 16)); // source short
    EXPECT_EQ(out, std::vector<double>(32, 0.0));
    std::vector<double> small(8, 3.0);
    EXPECT_FALSE(WindowSignal(original, small, WindowType::Hann, false, 32, 0, 16));
    EXPECT_EQ(small, std::vector<double>(8, 0.0));
    // Just the second destination is too short, yet the first is silenced as well, so a caller
    // never keeps one old channel.
    std::vector<double> a(16, 3.0), b(8, 3.0);
    EXPECT_FALSE(WindowSignalPair(original, original, a, b, WindowType::Hann, false, 16, 0, 16));
    EXPECT_EQ(a, std::vector<double>(16, 0.0));
    EXPECT_NE(logText().find("Windowing 126, Ressize: 32"), std::string::npos);

    // Nothing to window is no error.
    std::vector<double> empty;
    EXPECT_TRUE(ApplyWindow(empty, WindowType::Hann, false, 0, 16));
}

TEST_F(WindowLogTest, LockTimeOutLeavesSilence) {
    // A short timeout keeps the test quick, since each of the four calls below waits it out in
    // full.
    SetWindowLockTimeoutForTests(50);
    const auto mutex = platform::CreateNamedMutex("windowing").object;
    // The holder keeps the mutex until the end of the test. It is declared after the mutex and so
    // destroyed before it.
    const test::MutexHolder holder(*mutex);

    std::vector<double> data = test::lcgBlock(32);
    const std::vector<double> original = data;
    EXPECT_FALSE(ApplyWindow(data, WindowType::Hann, false, 1, 32));
    EXPECT_EQ(data, original);

    // WindowSignal silences just the block of 32 and leaves sample 32 as it was, whereas the pair
    // routines below zero their destinations to the end, all 48 samples.
    std::vector<double> out(40, 2.0);
    EXPECT_FALSE(WindowSignal(original, out, WindowType::Hann, false, 32, 0, 32));
    EXPECT_EQ(std::vector<double>(out.begin(), out.begin() + 32), std::vector<double>(32, 0.0));
    EXPECT_EQ(out[32], 2.0);

    std::vector<double> a(48, 2.0), b(48, 2.0);
    EXPECT_FALSE(WindowSignalPair(original, original, a, b, WindowType::Hann, false, 32, 0, 32));
    EXPECT_EQ(a, std::vector<double>(48, 0.0));
    EXPECT_EQ(b, std::vector<double>(48, 0.0));
    std::vector<long double> ea(48, 2.0L), eb(48, 2.0L);
    EXPECT_FALSE(
        WindowSignalPairExtended(original, original, ea, eb, WindowType::Hann, false, 32, 0, 32));
    EXPECT_EQ(ea, std::vector<long double>(48, 0.0L));

    const std::string log = logText();
    std::size_t count = 0;
    // Searching on from at + 1 steps past the match just counted. Four matches mean one log entry
    // for each routine called above.
    for (std::size_t at = log.find("Wait Time Out 56"); at != std::string::npos;
         at = log.find("Wait Time Out 56", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 4u);
}

TEST_F(WindowLogTest, TableBuildErrorsKeepTheOldTable) {
    // The old table is Hann and the failing builds ask for Blackman, so even a partly replaced
    // table would change the output.
    BuildWindowTable(8, 10, WindowType::Hann);
    const std::vector<double> ones(10, 1.0);
    std::vector<double> before(10);
    ApplyWindowTable(ones, before);

    struct Case {
        std::int32_t n, count;
        const char* text;
    };
    // The first case breaks two rules, n above the table size and n above the count, and reports
    // error 1, so n is checked first. Error 2 is a count above the table size; error 3 is a count
    // below n, here 15 against 16.
    const Case cases[] = {{kWindowTableSize + 1, kWindowTableSize, "Windowing Error 1"},
                          {-1, 10, "Windowing Error 1"},
                          {16, kWindowTableSize + 1, "Windowing Error 2"},
                          {16, 15, "Windowing Error 3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BuildWindowTable(c.n, c.count, WindowType::Blackman);
        EXPECT_NE(logText().find(c.text), std::string::npos);
        std::vector<double> after(10);
        ApplyWindowTable(ones, after);
        EXPECT_EQ(after, before);
    }
}

TEST(WindowFunctionsTest, TableAppliers) {
    // In the formula below j is k + 1: k = 0 gives 2/6 = 1/3, k = 2 gives the peak 1, and k = 5
    // gives 2 - 12/6 = 0. That makes three zeros at the end, one from the shape and two from the
    // count of 8.
    BuildWindowTable(6, 8, WindowType::Triangle);
    // Triangle table of 6: 2j/6 for k < 3, 2 - 2j/6 after; zeros to the count.
    const std::vector<double> table = {1.0 / 3, 2.0 / 3, 1.0, 2.0 / 3, 1.0 / 3, 0.0, 0.0, 0.0};

    // Nine values against a count of 8 show that the count, not the span, ends the loop. Negative
    // values check the sign: -6 · 2/3 = -4.
    const std::vector<std::int32_t> ints = {3, -6, 9, 12, -15, 18, 21, 24, 99};
    std::vector<double> fromInts(9, -1.0);
    ApplyWindowTableToInts(ints, fromInts);
    for (std::size_t k = 0; k < 8; ++k)
        EXPECT_NEAR(fromInts[k], ints[k] * table[k], 1e-15) << k;
    EXPECT_EQ(fromInts[8], -1.0); // beyond the count

    std::vector<double> inPlace(8, 3.0);
    ApplyWindowTable(inPlace, inPlace);
    for (std::size_t k = 0; k < 8; ++k)
        EXPECT_NEAR(inPlace[k], 3.0 * table[k], 1e-15) << k;

    const std::vector<double> source(8, 1.0);
    std::vector<double> one(8, -1.0), two(8, -1.0);
    // With one destination missing the pair routine writes neither, so the other keeps its -1.
    ApplyWindowTablePair(source, source, one, {});
    EXPECT_EQ(one, std::vector<double>(8, -1.0));
    ApplyWindowTablePair(source, source, {}, two);
    EXPECT_EQ(two, std::vector<double>(8, -1.0));
    ApplyWindowTablePair(source, source, one, two);
    for (std::size_t k = 0; k < 8; ++k) {
        EXPECT_NEAR(one[k], table[k], 1e-15);
        EXPECT_NEAR(two[k], table[k], 1e-15);
    }
    ApplyWindowTable(source, {}); // a missing destination is nothing to do

    // n = count: no zeros; the Hann table's last value is 0.5·(1 + cos(2π·4/9)).
    BuildWindowTable(8, 8, WindowType::Hann);
    std::vector<double> full(8);
    ApplyWindowTable(source, full);
    // The last weight is about 0.03, not zero: d runs to 4 at k = 7 while the divisor is n + 1 =
    // 9, so the curve would reach zero only beyond the table.
    EXPECT_NEAR(full[7], 0.5 * (1 + std::cos(8 * std::numbers::pi / 9)), 1e-15);
    EXPECT_NEAR(full[3], 1.0, 1e-15); // d = 0
    // The Blackman table peaks at 1 at d = 0 as well.
    BuildWindowTable(8, 8, WindowType::Blackman);
    ApplyWindowTable(source, full);
    EXPECT_NEAR(full[3], 1.0, 1e-15);
}

} // namespace
} // namespace quorvel
