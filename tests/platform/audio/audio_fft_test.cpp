/*
 * Checks the fast transforms on reproducible noise against a direct evaluation of the Fourier sum,
 * then transforms back and compares with the input. The complex inverse is expected unscaled, the
 * real one already scaled.
 */
#include "platform/audio/audio_fft.h"

#include "audio_test_helpers.h"

#include <gtest/gtest.h>

#include <numbers>

namespace quorvel::platform {
namespace {

// The defining sum, evaluated term by term.
std::vector<Complex> Dft(const std::vector<Complex>& x) {
    const std::size_t n = x.size();
    std::vector<Complex> out(n);
    // The product t * k is reduced modulo n because the factor repeats after n steps. This keeps
    // the angle below one turn and so its rounding error small: for n = 512 and t = k = 511,
    // 261121 becomes 1.
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t t = 0; t < n; ++t)
            out[k] += x[t] * std::polar(1.0, -2.0 * std::numbers::pi * double(t * k % n) / n);
    return out;
}

TEST(AudioFftTest, ComplexTransformMatchesTheDefinitionBothWays) {
    for (std::size_t n : {1u, 2u, 4u, 8u, 64u, 512u}) {
        const auto re = test::noiseSignal(n, 1 + n);
        // Another seed than for the real part, so the two parts are different noise.
        const auto im = test::noiseSignal(n, 100 + n);
        std::vector<Complex> x(n);
        for (std::size_t i = 0; i < n; ++i)
            x[i] = {re[i], im[i]};
        const std::vector<Complex> expected = Dft(x);
        std::vector<Complex> y = x;
        ComplexFft fft(n);
        fft.Forward(y.data());
        for (std::size_t k = 0; k < n; ++k)
            EXPECT_NEAR(std::abs(y[k] - expected[k]), 0.0, 1e-11) << "n " << n << " k " << k;
        // Works in place on the spectrum and yields n times the input, hence the division by n
        // below.
        fft.Inverse(y.data());
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_NEAR(std::abs(y[i] / double(n) - x[i]), 0.0, 1e-13);
    }
}

TEST(AudioFftTest, RealTransformGivesTheLowerHalfOfTheSpectrumAndInvertsExactly) {
    for (std::size_t n : {2u, 4u, 16u, 256u, 2048u}) {
        const auto x = test::noiseSignal(n, 7 + n);
        std::vector<Complex> cx(x.begin(), x.end());
        const std::vector<Complex> expected = Dft(cx);
        RealFft fft(n);
        // The comparison reads bins 0 to n / 2 inclusive, so n = 16 needs nine of them.
        std::vector<Complex> spectrum(fft.Bins());
        fft.Forward(x.data(), spectrum.data());
        for (std::size_t k = 0; k <= n / 2; ++k)
            EXPECT_NEAR(std::abs(spectrum[k] - expected[k]), 0.0, 1e-10) << n << " " << k;
        std::vector<double> back(n);
        fft.Inverse(spectrum.data(), back.data());
        EXPECT_LT(test::maxAbsDifference(back, x), 1e-14);
    }
}

TEST(AudioFftTest, SizesThatAreNoPowerOfTwoAreRefused) {
    EXPECT_THROW(ComplexFft(12), std::invalid_argument);
    // 1 is a power of two and passes as a complex size above, but the real transform starts at 2.
    EXPECT_THROW(RealFft(1), std::invalid_argument);
    EXPECT_THROW(ComplexFft(0), std::invalid_argument);
    EXPECT_EQ(NextPowerOfTwo(1000), 1024u);
    EXPECT_EQ(NextPowerOfTwo(1024), 1024u);
}

} // namespace
} // namespace quorvel::platform
