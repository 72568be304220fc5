/*
 * Checks the in-place real FFT, its pair and inverse forms and the complex-to-signal synthesis
 * against stored reference spectra, a direct long double sum, closed forms and hand-worked values.
 * Spectra are packed in n reals: element k holds the real part of bin k for k up to n/2, and
 * element n - k the imaginary part of the bins between 0 and n/2. The inverse is unscaled, so a
 * round trip gives n times the input. The kernel level is state shared by the tests, so those that
 * loop over the levels go through forEachLevel, which resets it afterwards. Expected values that
 * cost a direct sum are computed before that loop and reused at each level.
 */
#include "dsp/real_fft.h"

#include "dsp/fft_plan.h"
#include "dsp/test_signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

using detail::FftKernelLevel;

std::vector<FftKernelLevel> supportedLevels() {
    std::vector<FftKernelLevel> levels;
    // Ordered from the generic kernel to the widest, so a failure trace shows the plain code's
    // result first.
    for (FftKernelLevel level :
         {FftKernelLevel::Generic, FftKernelLevel::Avx2, FftKernelLevel::Avx512}) {
        if (detail::FftKernelLevelSupported(level)) levels.push_back(level);
    }
    return levels;
}

std::string levelName(FftKernelLevel level) {
    switch (level) {
    case FftKernelLevel::Generic:
        return "generic";
    case FftKernelLevel::Avx2:
        return "avx2";
    case FftKernelLevel::Avx512:
        return "avx512";
    }
    return "?";
}

// Runs the body once per instruction set the processor has, then goes back to the widest.
template <class Body>
void forEachLevel(Body body) {
    for (FftKernelLevel level : supportedLevels()) {
        ASSERT_TRUE(detail::SetFftKernelLevel(level));
        SCOPED_TRACE(levelName(level));
        // A fatal assertion inside the body returns from that one call only, so the remaining
        // levels still run and the reset below is still reached.
        body();
    }
    detail::ResetFftKernelLevel();
}

double maxAbs(const std::vector<double>& v) {
    double m = 0;
    for (double x : v)
        m = std::max(m, std::abs(x));
    return m;
}

// Largest difference relative to the largest expected magnitude.
template <class A, class B>
double relativeError(const A& actual, const B& expected) {
    // Scaling by the largest expected value, not element by element, keeps bins that are nearly
    // zero from dominating. Expected {1, 10} and actual {1, 10.5} give 0.5 / 10 = 0.05. The loop
    // runs over expected, so actual must be at least as long.
    double diff = 0, scale = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        diff = std::max(diff, static_cast<double>(std::abs(actual[i] - expected[i])));
        scale = std::max(scale, static_cast<double>(std::abs(expected[i])));
    }
    // An expected block of zeros has no scale; the absolute difference is returned instead of
    // dividing by zero.
    return scale > 0 ? diff / scale : diff;
}

constexpr double kTolerance = 1e-13;

// Builds the packed layout from the direct sum. For n = 8, elements 0 to 4 are the real parts of
// bins 0 to 4, and elements 7, 6 and 5 the imaginary parts of bins 1, 2 and 3.
std::vector<double> packedFromDirect(const std::vector<double>& x) {
    const std::size_t n = x.size();
    std::vector<double> packed(n, 0.0);
    const test::DirectDft dft(n);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        const std::complex<long double> bin = dft.bin(x, k);
        packed[k] = static_cast<double>(bin.real());
        // Bins 0 and n/2 of a real signal have no imaginary part, and no slot for one: n - 0 lies
        // past the end, and n - n/2 is the element that already holds the Nyquist real part.
        if (k != 0 && k != n / 2) packed[n - k] = static_cast<double>(bin.imag());
    }
    return packed;
}

const std::map<std::string, std::vector<double>>& numpySpectra() {
    // The static local reads the file on the first call only, and the returned reference stays
    // valid for the later ones.
    static const auto blocks =
        test::readOracleBlocks(std::string(QUORVEL_TEST_DIR) + "/data/real_fft_cases.txt");
    return blocks;
}

TEST(RealFftTest, MatchesNumpyInPackedOrder) {
    // Without this count an empty or partly read file would let the loop below pass while testing
    // little or nothing.
    ASSERT_EQ(numpySpectra().size(), 9u);
    forEachLevel([] {
        for (const auto& [key, expected] : numpySpectra()) {
            // The block length comes from the stored spectrum; the input is generated again, so
            // lcgBlock has to keep producing the samples the spectra were made from.
            const std::size_t n = expected.size();
            SCOPED_TRACE(key);
            const std::vector<double> x = test::lcgBlock(n);

            std::vector<double> single = x;
            RealFft(single, static_cast<std::int32_t>(n));
            EXPECT_LT(relativeError(single, expected), kTolerance);

            // The second channel is the reversed block, so the two inputs differ and swapped or
            // mixed channels would show up in the comparisons.
            std::vector<double> a = x, b = x;
            std::reverse(b.begin(), b.end());
            std::vector<double> reversedSingle = b;
            RealFft(reversedSingle, static_cast<std::int32_t>(n));
            RealFftPair(a, b);
            EXPECT_LT(relativeError(a, expected), kTolerance);
            EXPECT_LT(relativeError(b, reversedSingle), kTolerance);

            // With a zero second signal, whatever the pair transform leaks from the first channel
            // stays visible; the check below accepts no residue at all.
            std::vector<long double> ea(x.begin(), x.end()), eb(n, 0.0L);
            RealFftPairExtended(ea, eb);
            EXPECT_LT(relativeError(ea, expected), kTolerance);
            EXPECT_EQ(maxAbs(std::vector<double>(eb.begin(), eb.end())), 0.0);

            // The inverse of the spectrum gives n times the block.
            std::vector<double> back = expected;
            // Starts from the stored spectrum rather than from RealFft's output, so a forward
            // error cannot be cancelled by a matching inverse one.
            InverseRealFftArray(back);
            std::vector<double> scaled = x;
            for (double& s : scaled)
                s *= static_cast<double>(n);
            EXPECT_LT(relativeError(back, scaled), kTolerance);
        }
    });
}

// Sizes beyond the oracle file: the direct sum at a spread of bins, and the round trip.
TEST(RealFftTest, LargeSizesMatchTheDirectSumAndRoundTrip) {
    struct Case {
        std::size_t n;
        std::vector<double> x;
        std::vector<std::pair<std::size_t, std::complex<long double>>> bins;
    };
    std::vector<Case> cases;
    for (std::size_t n : {1024u, 2048u, 4096u, 8192u, 32768u, 65536u, 262144u}) {
        Case c{n, test::lcgBlock(n, 7 * n + 1), {}};
        const test::DirectDft dft(n);
        // The smallest n, 1024, gives bins 0, 1, 3, 127, 256, 257, 507, 511 and 512. A much
        // smaller size could make some coincide or underflow in n / 2 - 5.
        for (std::size_t k : {std::size_t{0}, std::size_t{1}, std::size_t{3}, n / 8 - 1, n / 4,
                              n / 4 + 1, n / 2 - 5, n / 2 - 1, n / 2}) {
            c.bins.emplace_back(k, dft.bin(c.x, k));
        }
        cases.push_back(std::move(c));
    }
    forEachLevel([&cases] {
        for (const Case& c : cases) {
            const std::size_t n = c.n;
            SCOPED_TRACE(n);
            std::vector<double> spectrum = c.x;
            RealFft(spectrum, static_cast<std::int32_t>(n));

            // Just nine bins are known from the direct sum, so the scale is taken from the
            // computed spectrum.
            const double scale = maxAbs(spectrum);
            double worst = 0;
            for (const auto& [k, bin] : c.bins) {
                worst = std::max(worst, std::abs(spectrum[k] - static_cast<double>(bin.real())));
                if (k != 0 && k != n / 2) {
                    worst = std::max(worst,
                                     std::abs(spectrum[n - k] - static_cast<double>(bin.imag())));
                }
            }
            EXPECT_LT(worst / scale, kTolerance);

            // Inverts the computed spectrum in place, which makes this a true round trip; spectrum
            // holds time samples from here on.
            InverseRealFft(spectrum, static_cast<std::uint32_t>(n));
            std::vector<double> scaled = c.x;
            for (double& s : scaled)
                s *= static_cast<double>(n);
            EXPECT_LT(relativeError(spectrum, scaled), kTolerance);
        }
    });
}

TEST(RealFftTest, DirectSumOverAllBinsAtMidSizes) {
    std::vector<std::pair<std::vector<double>, std::vector<double>>> cases;
    for (std::size_t n : {128u, 256u, 512u, 1024u}) {
        std::vector<double> x = test::lcgBlock(n, 99);
        std::vector<double> expected = packedFromDirect(x);
        cases.emplace_back(std::move(x), std::move(expected));
    }
    forEachLevel([&cases] {
        for (const auto& [x, expected] : cases) {
            SCOPED_TRACE(x.size());
            std::vector<double> spectrum = x;
            RealFft(spectrum, static_cast<std::int32_t>(x.size()));
            EXPECT_LT(relativeError(spectrum, expected), kTolerance);
        }
    });
}

// Closed forms: each signal and the one packed spectrum it has.
struct ClosedForm {
    const char* name;
    // Plain function pointers: the table's lambdas cannot capture, so the size is passed in with
    // each call.
    double (*sample)(std::size_t t, std::size_t n);
    // Expected packed element i.
    double (*element)(std::size_t i, std::size_t n);
};

const ClosedForm kClosedForms[] = {
    {"unit impulse", [](std::size_t t, std::size_t) { return t == 0 ? 1.0 : 0.0; },
     [](std::size_t i, std::size_t n) { return i <= n / 2 ? 1.0 : 0.0; }},
    {"constant 0.75", [](std::size_t, std::size_t) { return 0.75; },
     [](std::size_t i, std::size_t n) { return i == 0 ? 0.75 * static_cast<double>(n) : 0.0; }},
    {"cosine of bin 1",
     [](std::size_t t, std::size_t n) {
         return std::cos(2 * std::numbers::pi * static_cast<double>(t) / static_cast<double>(n));
     },
     [](std::size_t i, std::size_t n) {
         // For n = 2 bin 1 is the Nyquist bin and carries the full n.
         if (n == 2) return i == 1 ? 2.0 : 0.0;
         // Half of the cosine's weight n falls on bin 1 and half on its mirror, which the packed
         // form does not store: n = 8 gives 4 in element 1.
         return i == 1 ? static_cast<double>(n) / 2 : 0.0;
     }},
    {"sine of bin 1",
     [](std::size_t t, std::size_t n) {
         return std::sin(2 * std::numbers::pi * static_cast<double>(t) / static_cast<double>(n));
     },
     [](std::size_t i, std::size_t n) {
         // A sine has X(1) = -i n/2, so the value lands in the imaginary slot n - 1: -4 in element
         // 7 for n = 8. For n = 2 both samples are zero up to rounding, and so is the spectrum.
         return n > 2 && i == n - 1 ? -static_cast<double>(n) / 2 : 0.0;
     }},
    {"alternating signs (Nyquist)", [](std::size_t t, std::size_t) { return t % 2 ? -1.0 : 1.0; },
     [](std::size_t i, std::size_t n) { return i == n / 2 ? static_cast<double>(n) : 0.0; }},
};

TEST(RealFftTest, ClosedForms) {
    forEachLevel([] {
        for (const ClosedForm& form : kClosedForms) {
            for (std::size_t n : {2u, 4u, 8u, 16u, 64u, 128u, 256u, 2048u, 4096u, 32768u}) {
                SCOPED_TRACE(std::string(form.name) + ", n = " + std::to_string(n));
                std::vector<double> x(n), expected(n);
                for (std::size_t t = 0; t < n; ++t) {
                    x[t] = form.sample(t, n);
                    expected[t] = form.element(t, n);
                }
                std::vector<double> single = x;
                RealFft(single, static_cast<std::int32_t>(n));
                for (std::size_t i = 0; i < n; ++i) {
                    // The bound grows with n as the largest sums do, from 2e-13 at n = 2 to about
                    // 3.3e-9 at n = 32768.
                    ASSERT_NEAR(single[i], expected[i], 1e-13 * static_cast<double>(n)) << i;
                }
            }
        }
    });
}

TEST(RealFftTest, SmallestSizes) {
    std::vector<double> two = {3.0, 5.0};
    RealFft(two, 2);
    EXPECT_EQ(two, (std::vector<double>{8.0, -2.0}));
    // n = 4: X(0) = 10, X(1) = (1 - 3) + i(4 - 2) = -2 + 2i, X(2) = 1 - 2 + 3 - 4 = -2.
    std::vector<double> four = {1.0, 2.0, 3.0, 4.0};
    RealFft(four, 4);
    // Packed order is X(0), Re X(1), X(2), Im X(1). These small integers are exact in double, so
    // equality is required.
    EXPECT_EQ(four, (std::vector<double>{10.0, -2.0, -2.0, 2.0}));
    InverseRealFft(four, 4);
    EXPECT_EQ(four, (std::vector<double>{4.0, 8.0, 12.0, 16.0}));
}

TEST(RealFftTest, TransformsOnlyTheFirstNElements) {
    std::vector<double> data = test::lcgBlock(300);
    const std::vector<double> original = data;
    RealFft(data, 256);
    std::vector<double> expected(original.begin(), original.begin() + 256);
    RealFft(expected, 256);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), data.begin()));
    // The 44 elements after the first 256 must keep their exact values.
    EXPECT_TRUE(std::equal(original.begin() + 256, original.end(), data.begin() + 256));
}

TEST(RealFftTest, BadSizesChangeNothing) {
    struct Case {
        std::int32_t n;
        std::size_t size;
        bool outOfRange;
    };
    // Sizes below 2 or not a power of two are invalid arguments; a power of two larger than the
    // data is out of range.
    const Case cases[] = {{0, 8, false},   {1, 8, false}, {-4, 8, false},  {6, 8, false},
                          {12, 16, false}, {16, 8, true}, {256, 255, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        std::vector<double> data = test::lcgBlock(c.size);
        const std::vector<double> original = data;
        if (c.outOfRange) {
            EXPECT_THROW(RealFft(data, c.n), std::out_of_range);
            EXPECT_THROW(InverseRealFft(data, static_cast<std::uint32_t>(c.n)), std::out_of_range);
        } else {
            EXPECT_THROW(RealFft(data, c.n), std::invalid_argument);
            // As unsigned, -4 becomes 4294967292, which is also larger than the data. Expecting
            // invalid_argument here means the form of the size is judged before its range.
            EXPECT_THROW(InverseRealFft(data, static_cast<std::uint32_t>(c.n)),
                         std::invalid_argument);
        }
        EXPECT_EQ(data, original);
    }

    std::vector<double> a(8, 1.0), shortB(4, 1.0), odd(6, 1.0);
    EXPECT_THROW(RealFftPair(a, shortB), std::out_of_range);
    EXPECT_THROW(RealFftPair(odd, a), std::invalid_argument);
    EXPECT_THROW(InverseRealFftArray(odd), std::invalid_argument);
    std::vector<long double> ea(8, 1.0L), eb(7, 1.0L);
    EXPECT_THROW(RealFftPairExtended(ea, eb), std::out_of_range);
    // A transform that had started would show: eight ones have the sum 8 in element 0.
    EXPECT_EQ(a, std::vector<double>(8, 1.0));
    EXPECT_EQ(ea, std::vector<long double>(8, 1.0L));
}

TEST(RealFftTest, ComplexToSignalBuildsTheHalfSpectrumWithoutNyquist) {
    forEachLevel([] {
        for (std::size_t n : {2u, 8u, 64u, 1024u}) {
            SCOPED_TRACE(n);
            // Bin 0 = (1.5, 99): only the real part counts; a bin k0 of (c, s) is
            // c·cos(2πk0t/n) - s·sin(2πk0t/n), twice over for its mirror bin, times n / n.
            std::vector<TComplex> bins(n / 2);
            bins[0] = {1.5, 99.0};
            // For n = 2 this is 0, so the guard below keeps bin 0 from being overwritten and the
            // output is the constant 1.5.
            const std::size_t k0 = n / 4;
            if (k0 >= 1) bins[k0] = {0.25, -0.5};
            // The expected values stay between about 0.38 and 2.62, so an element left at -7 fails
            // the comparison.
            std::vector<double> out(n, -7.0);
            ComplexToSignal(bins, out, static_cast<std::int32_t>(n));
            for (std::size_t t = 0; t < n; ++t) {
                const double a =
                    2 * std::numbers::pi * static_cast<double>(k0 * t) / static_cast<double>(n);
                // With s = -0.5 the sine term turns positive. For n = 8, t = 1 the angle is π/2
                // and the value 1.5 + 2 * 0.5 = 2.5.
                const double expected =
                    1.5 + (k0 >= 1 ? 2 * (0.25 * std::cos(a) + 0.5 * std::sin(a)) : 0.0);
                ASSERT_NEAR(out[t], expected, 1e-12) << t;
            }
        }
    });
}

TEST(RealFftTest, ComplexToSignalChecksItsArguments) {
    std::vector<TComplex> bins(4);
    std::vector<double> out(8);
    // Sizes 1 and 0 are out of range here, whereas RealFft reports them as invalid arguments.
    EXPECT_THROW(ComplexToSignal(bins, out, 1), std::out_of_range);
    EXPECT_THROW(ComplexToSignal(bins, out, 0), std::out_of_range);
    EXPECT_THROW(ComplexToSignal(bins, out, 16), std::out_of_range);
    // The four bins suffice for n = 8, so the output, one element short, is what must be rejected.
    EXPECT_THROW(ComplexToSignal(bins, std::span<double>(out).first(7), 8), std::out_of_range);
    EXPECT_NO_THROW(ComplexToSignal(bins, out, 8));
}

// Threads that first meet a size build its tables together and all get the right answer.
TEST(RealFftTest, ConcurrentFirstUseOfASize) {
    // No other test here transforms this size. Using it in one that runs earlier in the same
    // process would defeat the first use.
    constexpr std::size_t kSize = 131072;
    const std::vector<double> x = test::lcgBlock(kSize, 5);
    std::vector<double> reference = x;
    std::vector<std::vector<double>> results(4, x);
    std::vector<std::thread> threads;
    for (auto& r : results) {
        // Each thread transforms its own vector; results is not resized while they run, so the
        // captured references stay valid.
        threads.emplace_back([&r] { RealFft(r, static_cast<std::int32_t>(kSize)); });
    }
    for (auto& t : threads)
        t.join();
    // Runs after the joins, because an earlier call would have met the size before the threads
    // did.
    RealFft(reference, static_cast<std::int32_t>(kSize));
    for (const auto& r : results)
        EXPECT_EQ(r, reference);
    // Equal results could still be equally wrong, so one bin is checked against the direct sum.
    // Bin 12345 is below n/2, so its element is a real part.
    const std::complex<long double> bin = test::directBin(x, 12345);
    EXPECT_NEAR(reference[12345], static_cast<double>(bin.real()), 1e-13 * maxAbs(reference));
}

} // namespace
} // namespace quorvel
