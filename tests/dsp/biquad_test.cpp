#include "dsp/biquad.h"

#include "dsp/test_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using Complex = std::complex<double>;

// H(e^jω) of a section.
Complex response(const IIRCoefficients& c, double f, double fs) {
    const Complex z1 = std::polar(1.0, -2 * std::numbers::pi * f / fs);
    return (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 - c.c1 * z1 - c.c2 * z1 * z1);
}

double dB(double linear) {
    return 20 * std::log10(linear);
}

IIRCoefficients design(std::uint8_t type, double fs, double f0, double q, double gain) {
    IIRSetSampleRate(static_cast<std::int32_t>(fs));
    IIRCoefficients c;
    EXPECT_EQ(IIRDesign(type, c, f0, q, gain), 0);
    return c;
}

// The transfer function at f measured by filtering: the DTFT of the impulse response, long
// enough for every section of the oracle cases to have died away.
Complex measuredResponse(const IIRCoefficients& c, double f, double fs) {
    std::vector<double> impulse(1 << 17, 0.0);
    impulse[0] = 1;
    IIRFilterArray(c, impulse);
    Complex sum = 0;
    for (std::size_t t = 0; t < impulse.size(); t += 1024) {
        Complex phasor = std::polar(1.0, -2 * std::numbers::pi * f / fs * double(t));
        const Complex step = std::polar(1.0, -2 * std::numbers::pi * f / fs);
        for (std::size_t u = t; u < t + 1024; ++u, phasor *= step)
            sum += impulse[u] * phasor;
    }
    return sum;
}

// Coefficients and response against scipy's bilinear transform and freqz of the same analogue
// prototypes, and the response once more by filtering an impulse.
TEST(BiquadTest, DesignsMatchTheOracle) {
    const auto blocks =
        test::readOracleBlocks(std::string(QUORVEL_TEST_DIR) + "/data/dsp/biquad_cases.txt");
    ASSERT_EQ(blocks.size(), 26u);
    for (const auto& [header, values] : blocks) {
        SCOPED_TRACE(header);
        std::istringstream in(header);
        std::string word;
        int type = 0;
        double fs = 0, f0 = 0, q = 0, gain = 0;
        in >> word >> type >> fs >> f0 >> q >> gain;
        const IIRCoefficients c = design(static_cast<std::uint8_t>(type), fs, f0, q, gain);
        const double coefficients[] = {c.b0, c.b1, c.b2, c.c1, c.c2};
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(coefficients[i], values[i], 1e-12 * (1 + std::abs(values[i]))) << i;
        for (std::size_t i = 5; i + 2 < values.size(); i += 3) {
            const double f = values[i];
            const Complex expected(values[i + 1], values[i + 2]);
            EXPECT_LT(std::abs(response(c, f, fs) - expected), 1e-9 * std::abs(expected) + 1e-11)
                << f;
            EXPECT_LT(std::abs(measuredResponse(c, f, fs) - expected),
                      1e-7 * std::abs(expected) + 1e-10)
                << f;
        }
    }
}

TEST(BiquadTest, ClosedForms) {
    constexpr double fs = 48000;
    // Pass-through whatever the other arguments.
    for (double f0 : {0.0, 1000.0, 30000.0}) {
        const IIRCoefficients c = design(kIIRPassThrough, fs, f0, -3, 40);
        EXPECT_EQ(c.b0, 1);
        EXPECT_EQ(c.b1, 0);
        EXPECT_EQ(c.b2, 0);
        EXPECT_EQ(c.c1, 0);
        EXPECT_EQ(c.c2, 0);
    }
    // A peak of 0 dB is flat.
    const IIRCoefficients flat = design(kIIRPeak, fs, 1000, 2, 0);
    EXPECT_NEAR(flat.b0, 1, 1e-15);
    EXPECT_NEAR(flat.b1, -flat.c1, 1e-15);
    EXPECT_NEAR(flat.b2, -flat.c2, 1e-15);
    // Pre-warping puts the -3 dB point of the low-pass exactly at f0, also at fs/4; the high-pass
    // likewise.
    for (double f0 : {200.0, 1000.0, fs / 4, 20000.0}) {
        EXPECT_NEAR(std::abs(response(design(kIIRLowPass, fs, f0, 1, 0), f0, fs)), std::sqrt(0.5),
                    1e-12)
            << f0;
        EXPECT_NEAR(std::abs(response(design(kIIRHighPass, fs, f0, 1, 0), f0, fs)), std::sqrt(0.5),
                    1e-12)
            << f0;
    }
    for (double f : {10.0, 100.0, 1000.0, 5000.0, 23000.0}) {
        EXPECT_NEAR(std::abs(response(design(kIIRAllPass, fs, 700, 1, 0), f, fs)), 1, 1e-12) << f;
        EXPECT_NEAR(std::abs(response(design(kIIRNotch, fs, 1000, 1, 0), 1000, fs)), 0, 1e-12);
        EXPECT_NEAR(std::abs(response(design(kIIRBandPass, fs, 1000, 3, 0), 1000, fs)), 1, 1e-12);
    }
}

// A peak has its full gain at f0 and gainDb/√2 dB at the band edges of its Q; the band-pass has
// -3 dB at its edges. The lower edge f1 is exact (it is pre-warped as it is).
TEST(BiquadTest, PeakAndBandEdges) {
    constexpr double fs = 48000;
    for (double q : {0.7, 2.0, 5.0}) {
        for (double f0 : {100.0, 1000.0, 8000.0}) {
            const double half = f0 / (2 * q);
            const double f1 = std::sqrt(half * half + f0 * f0) - half;
            for (double gain : {-12.0, -3.0, 6.0, 15.0}) {
                const IIRCoefficients c = design(kIIRPeak, fs, f0, q, gain);
                EXPECT_NEAR(dB(std::abs(response(c, f0, fs))), gain, 1e-9);
                EXPECT_NEAR(dB(std::abs(response(c, f1, fs))), gain / std::sqrt(2.0), 1e-9)
                    << q << " " << f0 << " " << gain;
            }
            const IIRCoefficients bp = design(kIIRBandPass, fs, f0, q, 0);
            EXPECT_NEAR(std::abs(response(bp, f1, fs)), std::sqrt(0.5), 1e-12);
        }
    }
}

// The shelves and the peak of -g are the exact inverses of +g.
TEST(BiquadTest, NegativeGainInverts) {
    constexpr double fs = 44100;
    for (std::uint8_t type : {kIIRLowShelf, kIIRHighShelf, kIIRPeak}) {
        for (double gain : {3.0, 6.0, 18.0}) {
            const IIRCoefficients up = design(type, fs, 2500, 1.5, gain);
            const IIRCoefficients down = design(type, fs, 2500, 1.5, -gain);
            for (double f : {20.0, 500.0, 2500.0, 7000.0, 20000.0}) {
                const Complex product = response(up, f, fs) * response(down, f, fs);
                EXPECT_NEAR(product.real(), 1, 1e-12) << int(type) << " " << gain << " " << f;
                EXPECT_NEAR(product.imag(), 0, 1e-12) << int(type) << " " << gain << " " << f;
            }
        }
    }
    // Full gain at the shelf's own end, unity at the other.
    const IIRCoefficients low = design(kIIRLowShelf, fs, 300, 1, 9);
    EXPECT_NEAR(dB(std::abs(response(low, 0, fs))), 9, 1e-9);
    EXPECT_NEAR(dB(std::abs(response(low, fs / 2, fs))), 0, 1e-9);
    const IIRCoefficients high = design(kIIRHighShelf, fs, 3000, 1, 9);
    EXPECT_NEAR(dB(std::abs(response(high, 0, fs))), 0, 1e-9);
    EXPECT_NEAR(dB(std::abs(response(high, fs / 2, fs))), 9, 1e-9);
}

TEST(BiquadTest, SampleRateAndUnknownTypes) {
    IIRSetSampleRate(96000);
    IIRSetSampleRate(0); // ignored
    IIRSetSampleRate(-44100);
    IIRCoefficients c;
    IIRDesign(kIIRLowPass, c, 1000, 1, 0);
    EXPECT_NEAR(std::abs(response(c, 1000, 96000)), std::sqrt(0.5), 1e-12);

    IIRCoefficients untouched{1, 2, 3, 4, 5};
    for (std::uint8_t type : {9, 100, 255})
        EXPECT_EQ(IIRDesign(type, untouched, 1000, 1, 6), 0);
    EXPECT_EQ(untouched.b0, 1);
    EXPECT_EQ(untouched.b1, 2);
    EXPECT_EQ(untouched.b2, 3);
    EXPECT_EQ(untouched.c1, 4);
    EXPECT_EQ(untouched.c2, 5);
    IIRSetSampleRate(48000);
}

TEST(BiquadTest, FilterForms) {
    // y = 0.5·x + 0.25·x1 - 0.125·x2 + 0.5·y1 - 0.25·y2, followed by hand.
    const IIRCoefficients c{0.5, 0.25, -0.125, 0.5, -0.25};
    const std::vector<double> x = {1, 2, 0, -1, 3, 0.5, 0, 0, 2, 1};
    std::vector<double> expected(x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        expected[i] = 0.5 * x[i] + 0.25 * x1 - 0.125 * x2 + 0.5 * y1 - 0.25 * y2;
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = expected[i];
    }

    // The array form starts from a zero history on every call.
    std::vector<double> a = x;
    IIRFilterArray(c, a);
    EXPECT_EQ(a, expected);
    std::vector<double> again = x;
    IIRFilterArray(c, again);
    EXPECT_EQ(again, expected);

    // The sample form carries its history across blocks.
    IIRHistory h;
    std::vector<double> bySample;
    for (double v : x)
        bySample.push_back(IIRFilterSample(c, h, v));
    EXPECT_EQ(bySample, expected);
    EXPECT_EQ(h.x0, x[9]);
    EXPECT_EQ(h.x1, x[8]);
    EXPECT_EQ(h.x2, x[7]);
    EXPECT_EQ(h.y0, expected[9]);
    EXPECT_EQ(h.y1, expected[8]);
    EXPECT_EQ(h.y2, expected[7]);

    // The block form filters n - 2 values and leaves the last two.
    struct BlockCase {
        std::int32_t n;
        std::size_t filtered;
    };
    for (const BlockCase& bc : {BlockCase{10, 8}, BlockCase{3, 1}, BlockCase{2, 0}, BlockCase{0, 0},
                                BlockCase{-5, 0}, BlockCase{50, 8}}) {
        std::vector<double> b = x;
        IIRFilterBlock(c, bc.n, b);
        for (std::size_t i = 0; i < x.size(); ++i)
            EXPECT_EQ(b[i], i < bc.filtered ? expected[i] : x[i]) << bc.n << " " << i;
    }
}

} // namespace
} // namespace quorvel
