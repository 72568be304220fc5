/*
 * Checks the multi-resolution spectrum builders, which transform prefixes of 128 to 32768 samples
 * of one block and join their bins into a single frequency grid, against stored reference values,
 * closed forms and one another. A test usually fills the output with sentinels, runs a builder and
 * reads the grid back, with placeOf telling which transform size and bin an index must carry. The
 * plain and in-band spectra deliver magnitude and phase; the pair and complex builders use the
 * same two fields for the real and imaginary part. Lock timeouts and the log folder live outside
 * the fixture, so its teardown puts them back for the next test.
 */
#include "dsp/multires_spectrum.h"

#include "core/complex.h"
#include "dsp/fft_wrappers.h"
#include "dsp/lock_holder.h"
#include "dsp/test_signals.h"
#include "platform/sync/named_objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

constexpr std::uint32_t kFs = 48000;
constexpr std::size_t kBlock = kMultiResolutionBlock;

// The reference file is parsed on the first call and kept in a static, so later calls share one
// copy and the returned reference stays valid between tests.
const std::map<std::string, std::vector<double>>& oracle() {
    static const auto blocks =
        test::readOracleBlocks(std::string(QUORVEL_TEST_DIR) + "/data/multires_cases.txt");
    return blocks;
}

// Values lie interleaved, real part first: point 1 is v[2] and v[3]. A block name that the file
// lacks throws from at(), but the index itself is not checked.
std::complex<double> expectedPoint(const std::string& name, std::size_t i) {
    const std::vector<double>& v = oracle().at(name);
    return {v[2 * i], v[2 * i + 1]};
}

// Size and bin of each point of the 310-point grid.
struct GridPlace {
    std::size_t size;
    std::size_t bin;
};
// The lowest 53 points are bins 11 to 63 of the 32768 transform; above them the sizes 16384 down
// to 128 give bins 32 to 63, 32 points each. Point 53 has fromTop 255, so 128 << 7 = 16384 and bin
// 63 - 31 = 32, which is 93.75 Hz at 48 kHz, just above the 92.29 Hz of point 52. Valid for points
// 0 to 308 only: at 309 the unsigned subtraction wraps.
GridPlace placeOf(std::size_t point) {
    if (point <= 52) return {32768, point + 11};
    const std::size_t fromTop = 308 - point; // 0 for the highest point of the 128 size
    return {std::size_t{128} << (fromTop / 32), 63 - fromTop % 32};
}

// Negative values that no builder result has as a frequency or magnitude, and different in each
// field, so an entry still holding them was never written.
std::vector<TTracePoint> sentinelGrid(std::size_t points = kTraceGrid310Points) {
    return std::vector<TTracePoint>(points, TTracePoint{-1.0, -2.0, -3.0});
}

// Entry 309 closes the grid: it carries the sampling rate with zeros instead of a bin, which is
// why loops over real points stop at 308.
void expectGridFrequencies(const std::vector<TTracePoint>& grid, std::size_t from = 0) {
    EXPECT_EQ(grid[309].freq, kFs);
    EXPECT_EQ(grid[309].mag, 0.0);
    EXPECT_EQ(grid[309].phase, 0.0);
    for (std::size_t i = from; i < 309; ++i) {
        const GridPlace p = placeOf(i);
        EXPECT_DOUBLE_EQ(grid[i].freq, kFs * static_cast<double>(p.bin) / p.size) << i;
    }
}

// Relative error with a floor: for an expected value near zero the divisor stays at 1e-3, so a
// limit of 1e-11 then means an absolute error of about 1e-14 instead of a division by nothing.
double closeness(std::complex<double> actual, std::complex<double> expected) {
    return std::abs(actual - expected) / (std::abs(expected) + 1e-3);
}

class MultiResolutionTest : public test::LogTest {
protected:
    // Runs after a failed assertion too, so shortened waits cannot leak into later tests. The base
    // teardown must still be called, since it resets the log folder.
    void TearDown() override {
        SetFftLockTimeoutsForTests(FftLockTimeouts{});
        SetWindowLockTimeoutForTests(kWindowLockTimeoutMs);
        test::LogTest::TearDown();
    }
    // Different seeds give the two channels different content, so swapped or mixed channels in a
    // pair transform would show.
    const std::vector<double> x1 = test::lcgBlock(kBlock, 11);
    const std::vector<double> x2 = test::lcgBlock(kBlock, 12);
};

TEST_F(MultiResolutionTest, SpectrumMatchesNumpyPrefixTransforms) {
    std::vector<TTracePoint> grid = sentinelGrid();
    MultiResolutionSpectrum(x1, grid, kFs, WindowType::Hann, true, 5000, true);
    expectGridFrequencies(grid);
    for (std::size_t i = 0; i < 309; ++i) {
        // Magnitude and phase are joined to a complex number before comparing, so a phase that
        // lands on the other side of the ±π seam does not count as an error.
        const std::complex<double> actual = std::polar(grid[i].mag, grid[i].phase);
        EXPECT_LT(closeness(actual, expectedPoint("spectrum", i)), 1e-11) << i;
        EXPECT_GE(grid[i].mag, 0.0);
    }
    EXPECT_EQ(logText(), "");
}

TEST_F(MultiResolutionTest, PairMatchesNumpyPrefixTransforms) {
    // Both precisions are held to the same reference and the same limit.
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "double");
        std::vector<TTracePoint> one = sentinelGrid(), two = sentinelGrid();
        MultiResolutionSpectrumPair(x1, x2, one, two, kFs, WindowType::Hann, false, false, 1,
                                    extended);
        expectGridFrequencies(one);
        expectGridFrequencies(two);
        for (std::size_t i = 0; i < 309; ++i) {
            // No polar conversion here: mag is the real part and phase the imaginary part.
            EXPECT_LT(closeness({one[i].mag, one[i].phase}, expectedPoint("pair1", i)), 1e-11) << i;
            EXPECT_LT(closeness({two[i].mag, two[i].phase}, expectedPoint("pair2", i)), 1e-11) << i;
        }
    }
    EXPECT_EQ(logText(), "");
}

TEST_F(MultiResolutionTest, FineComplexGridMatchesNumpy) {
    // The fine grid has 343 entries because its top size, 256, gives 96 bins (127 to 32), followed
    // by 32 bins for each of the six sizes 512 to 16384 and 53 for 32768: 96 + 192 + 53 = 341
    // points at entries 1 to 341, with the sampling rate at 342.
    std::vector<TTracePoint> grid = sentinelGrid(kTraceGrid343Points);
    MultiResolutionComplexSpectrum(x1, grid, kFs, WindowType::Blackman, false, 2, false, true);
    EXPECT_EQ(grid[342].freq, kFs);
    EXPECT_EQ(grid[0].freq, -1.0); // entry 0 is not part of the fine grid
    for (std::size_t i = 1; i < 342; ++i) {
        EXPECT_LT(closeness({grid[i].mag, grid[i].phase}, expectedPoint("complex", i)), 1e-11) << i;
    }
    // 256 contributes bins 127..32 at entries 341..246, 512 begins at 245, 32768 ends at 1.
    EXPECT_DOUBLE_EQ(grid[341].freq, kFs * 127.0 / 256);
    EXPECT_DOUBLE_EQ(grid[246].freq, kFs * 32.0 / 256);
    EXPECT_DOUBLE_EQ(grid[245].freq, kFs * 63.0 / 512);
    EXPECT_DOUBLE_EQ(grid[1].freq, kFs * 11.0 / 32768);
}

// A full-scale sine at a grid frequency gives 5.9/2 there (rectangle, no level weighting).
TEST_F(MultiResolutionTest, SineAtAGridPoint) {
    // These points fall in four different transform sizes: 128 (bin 55), 1024 (bin 51), 8192 (bin
    // 47) and 32768 (bin 31).
    for (std::size_t point :
         {std::size_t{300}, std::size_t{200}, std::size_t{100}, std::size_t{20}}) {
        const GridPlace p = placeOf(point);
        std::vector<double> sine(kBlock);
        for (std::size_t t = 0; t < kBlock; ++t) {
            // The sine makes exactly p.bin cycles in the p.size samples of the prefix, so nothing
            // leaks into other bins. Its transform there is -i·size/2, which the scale 5.9/size
            // turns into -2.95i: magnitude 2.95, phase -π/2.
            sine[t] = std::sin(2 * std::numbers::pi * static_cast<double>(p.bin * t) / p.size);
        }
        std::vector<TTracePoint> grid = sentinelGrid();
        MultiResolutionSpectrum(sine, grid, kFs, WindowType::Rectangle, false, kBlock, false);
        EXPECT_NEAR(grid[point].mag, 2.95, 1e-11) << point;
        EXPECT_NEAR(grid[point].phase, -std::numbers::pi / 2, 1e-9) << point;

        std::vector<TTracePoint> re = sentinelGrid(), im = sentinelGrid();
        MultiResolutionSpectrumPair(sine, sine, re, im, kFs, WindowType::Rectangle, false, false, 0,
                                    false);
        // The same -2.95i read as real and imaginary part.
        EXPECT_NEAR(re[point].mag, 0.0, 1e-11);
        EXPECT_NEAR(re[point].phase, -2.95, 1e-11);
    }
}

// With the level flag every size carries 5.9/4096: a unit impulse gives that everywhere.
TEST_F(MultiResolutionTest, ImpulseWithLevelFlag) {
    std::vector<double> impulse(kBlock, 0.0);
    // Sample 0 lies in the prefix of every size and has no phase turn, so the unscaled transform
    // is 1 in all bins and the magnitude shows the scale factor alone.
    impulse[0] = 1.0;
    std::vector<TTracePoint> grid = sentinelGrid();
    MultiResolutionSpectrum(impulse, grid, kFs, WindowType::Rectangle, true, kBlock, false);
    for (std::size_t i = 0; i < 309; ++i) {
        EXPECT_NEAR(grid[i].mag, 5.9 / 4096, 1e-17) << i;
    }
    // Without it, each size keeps its own 5.9/c.
    MultiResolutionSpectrum(impulse, grid, kFs, WindowType::Rectangle, false, kBlock, false);
    // One point each from the sizes 32768, 8192 and 128; for the last the scale is 5.9/128, about
    // 0.046.
    for (std::size_t i : {std::size_t{0}, std::size_t{100}, std::size_t{300}}) {
        EXPECT_NEAR(grid[i].mag, 5.9 / placeOf(i).size, 1e-17) << i;
    }
}

// An impulse measured only up to the top of a band (the closed form of an impulse band-limited
// to the block's bins up to the top, 19 samples into the block, as a handed-over window puts the
// arrival) reads the level of the whole impulse (5.9/4096 with the level flag) at every point up
// to the top, and its phase. Without the cut, the short transforms' kernels reach past the top
// and the points below it fall by decibels. Above the top, and with no top below half the rate,
// the grid is MultiResolutionSpectrum's.
TEST_F(MultiResolutionTest, InBandGridReadsAResponseMeasuredUpToTheTopFlat) {
    constexpr std::size_t kArrival = 19;
    std::vector<double> impulse(kBlock, 0.0);
    impulse[kArrival] = 1.0;
    std::vector<TTracePoint> whole = sentinelGrid();
    MultiResolutionSpectrum(impulse, whole, kFs, WindowType::Rectangle, true, kBlock, false);
    struct Case {
        double top;
        std::uint32_t windowLength;
    };
    for (const Case c : {Case{20000.0, kBlock}, Case{20000.0, 480}, Case{10000.0, kBlock}}) {
        SCOPED_TRACE(std::to_string(c.top) + " Hz, window " + std::to_string(c.windowLength));
        // Highest bin of the block at or below the top. With a block of 32768 samples, 20000 Hz
        // gives 13653.33, hence bin 13653.
        const auto last = static_cast<std::size_t>(std::floor(c.top * kBlock / kFs));
        std::vector<double> banded(kBlock);
        for (std::size_t t = 0; t < kBlock; ++t) {
            // Both operands become double before the subtraction, because the unsigned difference
            // would wrap for the samples ahead of the arrival.
            const double theta = 2.0 * std::numbers::pi *
                                 (static_cast<double>(t) - static_cast<double>(kArrival)) / kBlock;
            // The sum of the bins -last to last, each with weight 1/kBlock. At the arrival the
            // quotient would be 0/0, so its limit (2·last + 1)/kBlock is written directly;
            // elsewhere sin(theta / 2) is not zero, as the distance stays below one block.
            banded[t] = t == kArrival ? (2.0 * static_cast<double>(last) + 1.0) / kBlock
                                      : std::sin((static_cast<double>(last) + 0.5) * theta) /
                                            (kBlock * std::sin(theta / 2));
        }
        // The phase reference is built with the case's own window length, so both sides of the
        // phase comparison see the same window.
        std::vector<TTracePoint> wholeHere = sentinelGrid();
        MultiResolutionSpectrum(impulse, wholeHere, kFs, WindowType::Rectangle, true,
                                c.windowLength, false);
        std::vector<TTracePoint> plain = sentinelGrid(), inBand = sentinelGrid();
        MultiResolutionSpectrum(banded, plain, kFs, WindowType::Rectangle, true, c.windowLength,
                                false);
        MultiResolutionSpectrumInBand(banded, inBand, kFs, WindowType::Rectangle, true,
                                      c.windowLength, false, c.top);
        double worstPlain = 0.0;
        for (std::size_t i = 0; i < 309; ++i) {
            ASSERT_EQ(inBand[i].freq, whole[i].freq) << i;
            // Below 100 Hz only the frequencies are compared.
            if (inBand[i].freq < 100.0) continue;
            // Above the top the comparison is exact: the cut must not alter these points even by
            // rounding.
            if (inBand[i].freq > c.top) {
                EXPECT_EQ(inBand[i].mag, plain[i].mag) << inBand[i].freq << " Hz";
                EXPECT_EQ(inBand[i].phase, plain[i].phase) << inBand[i].freq << " Hz";
                continue;
            }
            EXPECT_NEAR(20 * std::log10(inBand[i].mag / (5.9 / 4096)), 0.0, 0.01)
                << inBand[i].freq << " Hz";
            // The remainder folds the difference into ±π, so phases just either side of the seam
            // count as equal.
            EXPECT_NEAR(std::remainder(inBand[i].phase - wholeHere[i].phase, 2 * std::numbers::pi),
                        0.0, 1e-3)
                << inBand[i].freq << " Hz";
            worstPlain =
                std::max(worstPlain, std::abs(20 * std::log10(plain[i].mag / (5.9 / 4096))));
        }
        // Proves that the case is a real one: if the plain grid were flat as well, the in-band
        // checks would pass without the cut doing anything.
        EXPECT_GT(worstPlain, 1.0); // what the cut mends
        // No top below half the rate: the plain grid.
        for (const double top : {0.0, kFs / 2.0, 30000.0}) {
            // A top of 0 means none, and 24000 Hz is exactly half the rate, so the limit itself
            // already counts as no top. Entry 309 is compared too.
            std::vector<TTracePoint> open = sentinelGrid();
            MultiResolutionSpectrumInBand(banded, open, kFs, WindowType::Rectangle, true,
                                          c.windowLength, false, top);
            for (std::size_t i = 0; i < 310; ++i) {
                EXPECT_EQ(open[i].mag, plain[i].mag) << i;
                EXPECT_EQ(open[i].phase, plain[i].phase) << i;
            }
        }
    }
}

TEST_F(MultiResolutionTest, WindowLengthAndShortInputZeroTheRest) {
    std::vector<double> cut = x1;
    std::fill(cut.begin() + 1000, cut.end(), 0.0);
    std::vector<TTracePoint> windowed = sentinelGrid(), zeroed = sentinelGrid(),
                             shortInput = sentinelGrid();
    // The rectangle leaves the kept samples as they are, so a window length of 1000, explicit
    // zeros from sample 1000 and an input of 1000 samples must agree exactly.
    MultiResolutionSpectrum(x1, windowed, kFs, WindowType::Rectangle, false, 1000, false);
    MultiResolutionSpectrum(cut, zeroed, kFs, WindowType::Rectangle, false, kBlock, false);
    MultiResolutionSpectrum(std::span<const double>(x1).first(1000), shortInput, kFs,
                            WindowType::Rectangle, false, kBlock, false);
    for (std::size_t i = 0; i < 310; ++i) {
        EXPECT_EQ(windowed[i].mag, zeroed[i].mag) << i;
        EXPECT_EQ(shortInput[i].mag, zeroed[i].mag) << i;
    }

    std::vector<TTracePoint> a = sentinelGrid(), b = sentinelGrid(), c = sentinelGrid(),
                             d = sentinelGrid();
    MultiResolutionSpectrumPair(cut, cut, a, b, kFs, WindowType::Hann, false, false, 0, false);
    // The pair call has no window length, so only the short input is tried, beside a full-length
    // second channel: the two inputs may differ in length.
    MultiResolutionSpectrumPair(std::span<const double>(x1).first(1000), cut, c, d, kFs,
                                WindowType::Hann, false, false, 0, false);
    for (std::size_t i = 0; i < 310; ++i)
        EXPECT_EQ(a[i].mag, c[i].mag) << i;
}

// Mode 1 and mode 2 against mode 0 of the same block.
TEST_F(MultiResolutionTest, WeightingModes) {
    std::vector<TTracePoint> plain = sentinelGrid(), one = sentinelGrid(), two = sentinelGrid(),
                             other = sentinelGrid(), scratch = sentinelGrid();
    MultiResolutionSpectrumPair(x1, x2, plain, scratch, kFs, WindowType::Hann, false, false, 0,
                                false);
    MultiResolutionSpectrumPair(x1, x2, one, scratch, kFs, WindowType::Hann, false, false, 1,
                                false);
    MultiResolutionSpectrumPair(x1, x2, two, scratch, kFs, WindowType::Hann, false, false, 2,
                                false);
    MultiResolutionSpectrumPair(x1, x2, other, scratch, kFs, WindowType::Hann, false, false, 7,
                                false);
    // A weight is a real factor on the whole complex value, so the ratio of the real parts alone
    // reveals it; the checks on phase below do the same with the imaginary parts.
    auto ratio = [&plain](const std::vector<TTracePoint>& g, std::size_t i) {
        return g[i].mag / plain[i].mag;
    };
    // Pair builder, mode 1: bin 32 gets 10^(90/640), bin 63 10^(183/640), in every size.
    for (std::size_t top : {std::size_t{308}, std::size_t{148}, std::size_t{84}}) {
        // Points 308, 148 and 84 are bin 63 of the sizes 128, 4096 and 16384, and 31 points lower
        // is bin 32. Both exponents fit (3·bin - 6)/640: 3·63 - 6 = 183 and 3·32 - 6 = 90.
        EXPECT_NEAR(ratio(one, top), std::pow(10.0, 183.0 / 640), 1e-12);
        EXPECT_NEAR(ratio(one, top - 31), std::pow(10.0, 90.0 / 640), 1e-12);
    }
    // Mode 2: 1/(4√2) at 128, 1 at 4096, 2√2 at 32768.
    EXPECT_NEAR(ratio(two, 300), 1 / (4 * std::sqrt(2.0)), 1e-12);
    // The three factors fit sqrt(size / 4096): 128/4096 = 1/32 gives 1/(4√2), and 32768/4096 = 8
    // gives 2√2.
    EXPECT_NEAR(ratio(two, 130), 1.0, 1e-12);
    EXPECT_NEAR(ratio(two, 10), 2 * std::sqrt(2.0), 1e-12);
    // A mode outside 0 to 2 acts as mode 0.
    EXPECT_EQ(other[200].mag, plain[200].mag);

    std::vector<TTracePoint> single = sentinelGrid(), singleOne = sentinelGrid(),
                             singleTwo = sentinelGrid();
    MultiResolutionComplexSpectrum(x1, single, kFs, WindowType::Hann, false, 0, false, false);
    MultiResolutionComplexSpectrum(x1, singleOne, kFs, WindowType::Hann, false, 1, false, false);
    MultiResolutionComplexSpectrum(x1, singleTwo, kFs, WindowType::Hann, false, 2, false, false);
    // Single builder, mode 1: bin 32 gets 10^(63/640), bin 63 10^(156/640); at 32768 bin 11
    // gets 1.
    EXPECT_NEAR(singleOne[308].mag / single[308].mag, std::pow(10.0, 156.0 / 640), 1e-12);
    // These exponents fit (3·bin - 33)/640, which starts from zero at bin 11, the lowest bin of
    // the grid; the pair builder's curve lies 27/640 higher.
    EXPECT_NEAR(singleOne[277].mag / single[277].mag, std::pow(10.0, 63.0 / 640), 1e-12);
    EXPECT_NEAR(singleOne[0].phase / single[0].phase, 1.0, 1e-12);
    EXPECT_NEAR(singleTwo[300].phase / single[300].phase, 1 / (4 * std::sqrt(2.0)), 1e-12);
    EXPECT_NEAR(singleTwo[130].phase / single[130].phase, 1.0, 1e-12);
}

TEST_F(MultiResolutionTest, ShortModesLeaveTheLowerPoints) {
    std::vector<TTracePoint> full1 = sentinelGrid(), full2 = sentinelGrid();
    MultiResolutionSpectrumPair(x1, x2, full1, full2, kFs, WindowType::Hann, false, false, 0, true);
    std::vector<TTracePoint> one = sentinelGrid(), two = sentinelGrid();
    // The short mode reads only the 256 samples it transforms.
    MultiResolutionSpectrumPair(std::span<const double>(x1).first(256),
                                std::span<const double>(x2).first(256), one, two, kFs,
                                WindowType::Hann, true, false, 0, true);
    for (std::size_t i = 0; i < 310; ++i) {
        // Point 245 is bin 32 of the 256 transform, so the short pair writes just the sizes 128
        // and 256 plus the closing entry.
        if (i >= 245) {
            EXPECT_EQ(one[i].mag, full1[i].mag) << i;
            EXPECT_EQ(two[i].phase, full2[i].phase) << i;
        } else {
            EXPECT_EQ(one[i].freq, -1.0) << i;
            EXPECT_EQ(two[i].mag, -2.0) << i;
        }
    }

    std::vector<TTracePoint> single = sentinelGrid(), shortSingle = sentinelGrid();
    MultiResolutionComplexSpectrum(x1, single, kFs, WindowType::FlatTop, false, 0, false, false);
    MultiResolutionComplexSpectrum(x1, shortSingle, kFs, WindowType::FlatTop, false, 0, true,
                                   false);
    for (std::size_t i = 0; i < 310; ++i) {
        // The single builder's short mode reaches further down: point 149 is bin 32 of the 2048
        // transform, so the sizes 128 to 2048 are written.
        if (i >= 149) {
            EXPECT_EQ(shortSingle[i].mag, single[i].mag) << i;
        } else {
            EXPECT_EQ(shortSingle[i].freq, -1.0) << i;
        }
    }
    EXPECT_EQ(logText(), "");
}

TEST_F(MultiResolutionTest, LocksOfTheComplexBuilders) {
    FftLockTimeouts waits;
    // Bounds the wait for the first mutex, so the run that has to do without it continues soon.
    waits.grid = 50;
    SetFftLockTimeoutsForTests(waits);
    // Reference taken while the mutex is free; the run under the holder must give the same values.
    std::vector<TTracePoint> free1 = sentinelGrid(), free2 = sentinelGrid();
    MultiResolutionSpectrumPair(x1, x2, free1, free2, kFs, WindowType::Hann, false, false, 0,
                                false);
    {
        // Without the first mutex they go on after the wait.
        const test::MutexHolder holder(GetFftMutex());
        std::vector<TTracePoint> held1 = sentinelGrid(), held2 = sentinelGrid();
        MultiResolutionSpectrumPair(x1, x2, held1, held2, kFs, WindowType::Hann, false, false, 0,
                                    false);
        EXPECT_EQ(held1[100].mag, free1[100].mag);
    }
    {
        // The pair transforms window their own blocks: the "windowing" mutex held elsewhere
        // does not hold them up.
        std::vector<TTracePoint> alone1 = sentinelGrid(), alone2 = sentinelGrid();
        // Has to run before the holder below takes the mutex, to give an undisturbed result for
        // comparison.
        MultiResolutionSpectrumPair(x1, x2, alone1, alone2, kFs, WindowType::Hann, false, false, 1,
                                    false);
        SetWindowLockTimeoutForTests(20);
        // Declared before the holder, so it is destroyed after it and the mutex still exists when
        // the holder thread releases it.
        const auto windowing = platform::CreateNamedMutex("windowing").object;
        const test::MutexHolder holder(*windowing);
        std::vector<TTracePoint> held1 = sentinelGrid(), held2 = sentinelGrid();
        MultiResolutionSpectrumPair(x1, x2, held1, held2, kFs, WindowType::Hann, false, false, 1,
                                    false);
        expectGridFrequencies(held1);
        for (std::size_t i = 0; i < 309; ++i) {
            EXPECT_EQ(held1[i].mag, alone1[i].mag) << i;
            EXPECT_EQ(held2[i].phase, alone2[i].phase) << i;
        }
        // Equality alone would also hold if both runs had left zeros.
        EXPECT_NE(held1[100].mag, 0.0);
    }
    // Both builders let go of the first mutex when they are done.
    std::vector<TTracePoint> grid = sentinelGrid();
    MultiResolutionComplexSpectrum(x1, grid, kFs, WindowType::Hann, false, 0, false, false);
    bool taken = false;
    // Tried from another thread, because a mutex that its owner may take again would look free on
    // this one. The zero timeout asks without waiting, the release happens on the thread that
    // acquired it, and the join comes before taken is read.
    std::thread([&taken] {
        taken = platform::WaitForSingle(GetFftMutex(), 0).Acquired();
        if (taken) GetFftMutex().Release();
    }).join();
    EXPECT_TRUE(taken);
}

TEST_F(MultiResolutionTest, OutputsTooSmall) {
    // 309 entries are one short of the grid, while the 310 of the other output suffice for the
    // normal grid but not for the 343 of the fine one.
    std::vector<TTracePoint> small(309), grid = sentinelGrid();
    MultiResolutionSpectrum(x1, small, kFs, WindowType::Hann, false, kBlock, false);
    EXPECT_NE(logText().find("Smooth FFT FC 90"), std::string::npos);
    MultiResolutionSpectrumPair(x1, x2, grid, small, kFs, WindowType::Hann, false, false, 0, false);
    MultiResolutionComplexSpectrum(x1, grid, kFs, WindowType::Hann, false, 0, false, true);
    EXPECT_NE(logText().find("Smooth FFT Errror $0045"), std::string::npos);
    // The output that was large enough stays untouched as well when its partner is too small: the
    // closing entry still holds the sentinel after both calls.
    EXPECT_EQ(grid[309].freq, -1.0);
}

} // namespace
} // namespace quorvel
