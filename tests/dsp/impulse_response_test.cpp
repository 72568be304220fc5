#include "dsp/impulse_response.h"

#include "core/language_texts.h"
#include "dsp/lock_holder.h"
#include "dsp/test_signals.h"
#include "platform/sync/named_objects.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

using Taps = std::vector<std::pair<std::size_t, double>>;
constexpr std::chrono::milliseconds kNoPause{0};

// y = h ⊛ x, circularly.
std::vector<double> convolve(const std::vector<double>& x, const Taps& h) {
    const std::size_t n = x.size();
    std::vector<double> y(n, 0.0);
    for (std::size_t t = 0; t < n; ++t)
        for (auto [delay, gain] : h)
            y[t] += gain * x[(t + n - delay) % n];
    return y;
}

// n·h[t - a] less the components the quotient leaves out: the Nyquist bin H(n/2)·(-1)^(t-a),
// and with `withoutDc` the DC bin H(0).
std::vector<double> expectedResponse(const Taps& h, std::size_t n, std::size_t a, bool withoutDc) {
    double dc = 0, nyquist = 0;
    for (auto [delay, gain] : h) {
        dc += gain;
        nyquist += delay % 2 == 0 ? gain : -gain;
    }
    std::vector<double> out(n);
    for (std::size_t t = 0; t < n; ++t) {
        const std::size_t u = (t + n - a % n) % n;
        out[t] = -nyquist * (u % 2 == 0 ? 1 : -1) - (withoutDc ? dc : 0.0);
    }
    for (auto [delay, gain] : h)
        out[(delay + a) % n] += double(n) * gain;
    return out;
}

const Taps kRoom = {{0, 0.25}, {5, 0.5}, {6, -0.3}, {40, 0.1}, {200, -0.05}};

class ImpulseResponseTest : public test::LogTest {};

TEST_F(ImpulseResponseTest, MirOfTheReferenceItselfIsAnImpulse) {
    for (std::uint32_t n : {16u, 1024u}) {
        const std::vector<double> x = test::lcgBlock(n, 7);
        std::vector<double> out(n, 9.0);
        ASSERT_TRUE(CalculateMir(x, x, out, n, 0));
        EXPECT_NEAR(out[0], n - 1.0, 1e-9 * n);
        for (std::size_t t = 1; t < n; ++t)
            ASSERT_NEAR(out[t], t % 2 == 0 ? -1.0 : 1.0, 1e-9 * n) << t;
    }
}

// A known impulse response convolved with a stimulus comes back, moved by the rotation; the
// reference block may also be the output.
TEST_F(ImpulseResponseTest, MirReturnsAKnownImpulseResponse) {
    constexpr std::uint32_t n = 4096;
    const std::vector<double> x = test::lcgBlock(n, 11);
    const std::vector<double> y = convolve(x, kRoom);
    for (std::uint32_t a : {0u, 200u, 4095u, 4096u + 3u}) {
        SCOPED_TRACE(a);
        std::vector<double> out(n);
        ASSERT_TRUE(CalculateMir(y, x, out, n, a));
        const std::vector<double> expected = expectedResponse(kRoom, n, a, false);
        for (std::size_t t = 0; t < n; ++t)
            ASSERT_NEAR(out[t], expected[t], 1e-8) << t;

        std::vector<double> shared = x;
        ASSERT_TRUE(CalculateMir(y, shared, shared, n, a));
        EXPECT_EQ(shared, out);
    }
}

// A reference bin of no energy gives a zero bin in the quotient: δ(t) + δ(t - n/2) has no
// energy in its odd bins. A silent reference gives a silent result.
TEST_F(ImpulseResponseTest, EmptyReferenceBinGivesZero) {
    constexpr std::size_t n = 64;
    std::vector<double> x(n, 0.0);
    x[0] = x[n / 2] = 1;
    const std::vector<double> y = test::lcgBlock(n, 3);
    std::vector<double> out(n);
    ASSERT_TRUE(CalculateMir(y, x, out, n, 0));
    std::vector<double> response = y;
    std::vector<double> fast(n);
    ASSERT_TRUE(CalculateMirFast(response, x, fast, 0, kNoPause, 0));
    const test::DirectDft dft(n);
    for (std::size_t k = 1; k < n / 2; ++k) {
        if (k % 2 == 1) {
            EXPECT_LT(std::abs(dft.bin(out, k)), 1e-12) << k;
            EXPECT_LT(std::abs(dft.bin(fast, k)), 1e-12) << k;
        } else {
            // Half of n·Y(k): the even bins of the reference are 2.
            EXPECT_LT(std::abs(dft.bin(out, k) - dft.bin(y, k) * (n / 2.0L)), 1e-9) << k;
        }
    }

    const std::vector<double> silent(n, 0.0);
    out.assign(n, 5.0);
    ASSERT_TRUE(CalculateMir(y, silent, out, n, 3));
    EXPECT_EQ(out, std::vector<double>(n, 0.0));
    response = y;
    fast.assign(n, 5.0);
    ASSERT_TRUE(CalculateMirFast(response, silent, fast, 3, kNoPause, 0));
    EXPECT_EQ(fast, std::vector<double>(n, 0.0));
}

TEST_F(ImpulseResponseTest, MirRefusesWhatDoesNotFit) {
    const std::vector<double> x = test::lcgBlock(64, 3);
    std::vector<double> out(64, 4.0);
    EXPECT_FALSE(CalculateMir(x, x, out, 48, 0));  // not a power of two
    EXPECT_FALSE(CalculateMir(x, x, out, 128, 0)); // longer than the arrays
    EXPECT_FALSE(CalculateMir(x, x, out, 1, 0));
    EXPECT_EQ(out, std::vector<double>(64, 4.0));
    EXPECT_NE(logText().find("MirCalc, Errorpos: 0"), std::string::npos);
}

// A logarithmic sweep from 40 Hz to 20 kHz at 48 kHz over the first half of n samples, stopping
// at its upper end, then silence.
std::vector<double> sweepBlock(std::size_t n) {
    std::vector<double> sweep(n, 0.0);
    const double ratio = std::pow(20000.0 / 40.0, 1.0 / double(n / 2));
    double increment = 2 * std::numbers::pi * 40.0 / 48000.0;
    double phase = 0;
    for (std::size_t t = 0; t < n / 2; ++t) {
        phase += increment;
        sweep[t] = 0.5 * std::sin(phase);
        increment *= ratio;
    }
    return sweep;
}

// Mean power of out[first..last) relative to the largest squared sample of out, in dB.
double floorDb(const std::vector<double>& out, std::size_t first, std::size_t last) {
    double peak = 0, sum = 0;
    for (double v : out)
        peak = std::max(peak, v * v);
    for (std::size_t t = first; t < last; ++t)
        sum += out[t] * out[t];
    return 10 * std::log10(sum / double(last - first) / peak);
}

// Outside a sweep's band the reference holds mere leakage, 35 to 70 dB below its strongest part.
// The measurement's noise there (-70 dB of full scale) must not come out of the sweep's division,
// amplified by as much, as a floor over the whole response; within the band the quotient is the
// system's transfer function.
TEST_F(ImpulseResponseTest, SweepReferenceKeepsTheNoiseOutsideItsBandOut) {
    constexpr std::size_t n = 65536;
    constexpr std::uint32_t a = 200;
    const std::vector<double> sweep = sweepBlock(n);
    const std::vector<double> clean = convolve(sweep, kRoom);
    std::vector<double> noisy = clean;
    const std::vector<double> noise = test::lcgBlock(n, 5);
    for (std::size_t t = 0; t < n; ++t)
        noisy[t] += noise[t] * std::sqrt(12.0) * 3.16e-4;
    const auto divide = [&](const std::vector<double>& y) {
        std::vector<double> out(n);
        EXPECT_TRUE(CalculateMir(y, sweep, out, n, a, MirDivision::Regularised));
        return out;
    };
    // Well after the last tap and before the block wraps round. Dividing every bin plainly
    // leaves the floor at about -69 dB.
    EXPECT_LT(floorDb(divide(noisy), n / 8, n - n / 8), -85.0);
    // n·H(k), moved by the rotation, at 100 Hz, then every third of an octave to 16 kHz.
    const std::vector<double> out = divide(clean);
    const test::DirectDft dft(n);
    for (double f = 100; f < 16001; f *= std::pow(2.0, 1.0 / 3)) {
        const auto k = static_cast<std::size_t>(std::lround(f * n / 48000));
        std::complex<long double> h = 0;
        for (auto [delay, gain] : kRoom)
            h += static_cast<long double>(gain) *
                 std::polar(1.0L, -2 * std::numbers::pi_v<long double> * k * (delay + a) / n);
        h *= static_cast<long double>(n);
        EXPECT_LT(std::abs(dft.bin(out, k) - h), 1e-3 * std::abs(h)) << f;
    }
}

// The regularised division tells the reference's power per bin, on one scale for every bin (the
// DC bin's included): a reference of two impulses has |Y(k)|² = 2 + 2·cos(2πk·d/n) for their
// distance d, whatever the rotation; a plain division tells nothing.
TEST_F(ImpulseResponseTest, RegularisedDivisionGivesTheReferencesPower) {
    constexpr std::uint32_t n = 1024;
    constexpr std::size_t d = 3;
    std::vector<double> reference(n, 0.0);
    reference[10] = 1.0;
    reference[10 + d] = 1.0;
    const std::vector<double> response = test::lcgBlock(n, 3);
    std::vector<double> out(n);
    std::vector<double> power;
    ASSERT_TRUE(CalculateMir(response, reference, out, n, 7, MirDivision::Regularised, {}, &power));
    ASSERT_EQ(power.size(), n / 2);
    const double scale = power[0] / 4.0;
    for (std::size_t k = 0; k < n / 2; ++k) {
        const double expected = 2 + 2 * std::cos(2 * std::numbers::pi * k * d / n);
        ASSERT_NEAR(power[k] / scale, expected, 1e-9) << k;
    }
    std::vector<double> untouched = {1.0};
    ASSERT_TRUE(CalculateMir(response, reference, out, n, 7, MirDivision::Plain, {}, &untouched));
    EXPECT_EQ(untouched, std::vector<double>{1.0});
}

TEST_F(ImpulseResponseTest, FastMirLeavesOutDcNyquistAndTheLowestBins) {
    constexpr std::size_t n = 2048;
    const std::vector<double> x = test::lcgBlock(n, 21);
    const std::vector<double> y = convolve(x, kRoom);

    std::vector<double> response = y;
    std::vector<double> out(n + 5, 7.0);
    ASSERT_TRUE(CalculateMirFast(response, x, out, 100, kNoPause, 0));
    const std::vector<double> expected = expectedResponse(kRoom, n, 100, true);
    for (std::size_t t = 0; t < n; ++t)
        ASSERT_NEAR(out[t], expected[t], 1e-8) << t;
    EXPECT_EQ(out[n], 7.0); // only n values are written
    // The response array holds its packed spectrum afterwards.
    double sum = 0;
    for (double v : y)
        sum += v;
    EXPECT_NEAR(response[0], sum, 1e-9);

    // A negative rotation moves the impulse the other way.
    response = y;
    ASSERT_TRUE(CalculateMirFast(response, x, out, -5, kNoPause, 0));
    const std::vector<double> earlier = expectedResponse(kRoom, n, n - 5, true);
    for (std::size_t t = 0; t < n; ++t)
        ASSERT_NEAR(out[t], earlier[t], 1e-8) << t;

    response = y;
    ASSERT_TRUE(CalculateMirFast(response, x, out, 0, kNoPause, 10));
    const test::DirectDft dft(n);
    const std::vector<double> result(out.begin(), out.begin() + n);
    for (std::size_t k = 0; k <= 10; ++k)
        EXPECT_LT(std::abs(dft.bin(result, k)), 1e-9) << k;
    EXPECT_LT(std::abs(dft.bin(result, n / 2)), 1e-9);
    for (std::size_t k : {11u, 12u, 500u, 1023u}) {
        // n times the transfer function H(k) = sum of h[d]·e^(-2πi·k·d/n).
        std::complex<long double> h = 0;
        for (auto [delay, gain] : kRoom)
            h += static_cast<long double>(gain) *
                 std::polar(1.0L, -2 * std::numbers::pi_v<long double> * k * delay / n);
        EXPECT_LT(std::abs(dft.bin(result, k) - (long double)(n)*h), 1e-7) << k;
    }
}

TEST_F(ImpulseResponseTest, FastMirRefusesWhatDoesNotFit) {
    std::vector<double> response = test::lcgBlock(48, 1);
    std::vector<double> out(64);
    EXPECT_FALSE(CalculateMirFast(response, test::lcgBlock(64, 2), out, 0, kNoPause, 0));
    std::vector<double> r64 = test::lcgBlock(64, 1);
    EXPECT_FALSE(CalculateMirFast(r64, test::lcgBlock(32, 2), out, 0, kNoPause, 0));
    EXPECT_FALSE(
        CalculateMirFast(r64, test::lcgBlock(64, 2), std::span(out).first(63), 0, kNoPause, 0));
    EXPECT_NE(logText().find("MirCalc Fast"), std::string::npos);
}

// The calculator: a stimulus on the reference channel and its response through a known system
// on the measurement channel, read from an offset.
TEST_F(ImpulseResponseTest, CalculatorReturnsTheSystemsResponse) {
    constexpr std::int32_t n = 1024;
    constexpr std::int32_t offset = 37;
    const std::vector<double> x = test::lcgBlock(n, 5); // peak below 0.5
    const std::vector<double> y = convolve(x, kRoom);
    std::vector<double> measured(n + offset + 10, 0.9);
    std::copy(y.begin(), y.end(), measured.begin() + offset);
    for (const std::chrono::milliseconds pause : {kNoPause, std::chrono::milliseconds(2)}) {
        std::vector<double> out(n);
        ASSERT_EQ(CalculateImpulseResponse(x, measured, out, n, 200, offset, 0.005, 0.98,
                                           WindowType::Rectangle, pause, 0, 48000),
                  kIRSuccess);
        const std::vector<double> expected = expectedResponse(kRoom, n, 200, true);
        for (std::size_t t = 0; t < std::size_t(n); ++t)
            ASSERT_NEAR(out[t], expected[t], 1e-8) << t;
    }

    // A high-pass frequency removes the bins up to n·f/fs rounded, halves to even (numpy's
    // round: 2.13 -> 2, 2.5 -> 2, 3.5 -> 4); without a positive frequency and rate only bin 0.
    struct HighPass {
        double hz;
        double rate;
        std::size_t lastRemoved;
    };
    const test::DirectDft dft(n);
    for (const HighPass h :
         {HighPass{100.0, 48000, 2}, HighPass{117.1875, 48000, 2}, HighPass{164.0625, 48000, 4},
          HighPass{0.0, 48000, 0}, HighPass{164.0625, 0, 0}}) {
        SCOPED_TRACE(h.hz);
        std::vector<double> out(n);
        ASSERT_EQ(CalculateImpulseResponse(x, measured, out, n, 0, offset, 0.005, 0.98,
                                           WindowType::Rectangle, kNoPause, h.hz, h.rate),
                  kIRSuccess);
        EXPECT_LT(std::abs(dft.bin(out, h.lastRemoved)), 1e-9);
        EXPECT_GT(std::abs(dft.bin(out, h.lastRemoved + 1)), 1.0);
    }
}

TEST_F(ImpulseResponseTest, CalculatorStatus) {
    constexpr std::int32_t n = 256;
    const std::vector<double> x = test::lcgBlock(n, 5);
    const std::vector<double> silent(n, 0.0);
    std::vector<double> full = x;
    full[17] = 1.0;
    struct Case {
        const char* name;
        const std::vector<double>* reference;
        const std::vector<double>* response;
        std::int32_t n;
        std::int32_t status;
    };
    const std::vector<double> quiet = [&] {
        std::vector<double> v = x;
        for (double& s : v)
            s *= 0.001;
        return v;
    }();
    const Case cases[] = {
        {"silent response", &x, &silent, n, kIRLevelTooLow},
        {"silent reference", &silent, &x, n, kIRLevelTooLow},
        {"quiet", &quiet, &x, n, kIRLevelTooLow},
        {"full scale", &full, &x, n, kIRLevelTooHigh},
        {"full and silent", &full, &silent, n, kIRLevelTooHigh},
        {"not a power of two", &x, &x, 200, kIRDivisionFailed},
        {"longer than the arrays", &x, &x, 512, kIRDivisionFailed},
    };
    for (const Case& c : cases) {
        std::vector<double> out(600, 3.0);
        EXPECT_EQ(CalculateImpulseResponse(*c.reference, *c.response, out, c.n, 0, 0, 0.005, 0.98,
                                           WindowType::Hann, kNoPause, 0, 48000),
                  c.status)
            << c.name;
        if (c.status == kIRLevelTooLow || c.status == kIRLevelTooHigh) {
            EXPECT_EQ(out, std::vector<double>(600, 3.0)) << c.name;
        }
    }
    EXPECT_NE(logText().find("IR Calculator"), std::string::npos);

    std::vector<double> out(n);
    EXPECT_EQ(CalculateImpulseResponse(x, x, out, n, 0, -1, 0.005, 0.98, WindowType::Hann, kNoPause,
                                       0, 48000),
              kIRDivisionFailed);
}

// Work memory the calculator cannot have: it says the division failed, not that the response
// it did not write is there. Run in a child whose address space ends just past what it holds.
TEST_F(ImpulseResponseTest, CalculatorReportsWorkMemoryItCouldNotHave) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitisers reserve address space of their own";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        constexpr std::int32_t n = 1 << 23; // its two work arrays take 128 MB
        std::vector<double> reference(n, 0.0), response(n, 0.0), out(n, 3.0);
        reference[0] = response[0] = 0.5;
        long pages = 0;
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) std::_Exit(100);
        std::fclose(statm);
        const rlim_t room = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (32u << 20);
        const rlimit limit{room, room};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(101);
        std::_Exit(CalculateImpulseResponse(reference, response, out, n, 0, 0, 0.005, 0.98,
                                            WindowType::Hann, kNoPause, 0, 48000));
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(kIRDivisionFailed), "");
}

TEST_F(ImpulseResponseTest, CalculatorReportsAWindowTimeOut) {
    SetWindowLockTimeoutForTests(50);
    {
        const auto mutex = platform::CreateNamedMutex("windowing").object;
        const test::MutexHolder holder(*mutex);
        const std::vector<double> x = test::lcgBlock(256, 5);
        std::vector<double> out(256);
        EXPECT_EQ(CalculateImpulseResponse(x, x, out, 256, 0, 0, 0.005, 0.98, WindowType::Hann,
                                           kNoPause, 0, 48000),
                  kIRWindowFailed);
    }
    SetWindowLockTimeoutForTests(kWindowLockTimeoutMs);
}

TEST(IRSourceNameTest, NamesFromTheLanguageTable) {
    std::string file;
    for (int i = 0; i < kLanguageTextCount; ++i)
        file += "T" + std::to_string(i) + "\r\n";
    const std::string longText(300, 'x');
    file.replace(file.find("T293\r\n"), 4, longText);
    ASSERT_NE(LoadLanguageText(file), kLanguageNone);
    struct Case {
        std::uint32_t source;
        std::string text;
    };
    const Case cases[] = {{0, "T893"},
                          {1, "T894 1"},
                          {2, "T894 2"},
                          {3, "T364"},
                          {4, "T363"},
                          {5, longText.substr(0, 255)},
                          {7, longText.substr(0, 255)}};
    for (const Case& c : cases)
        EXPECT_EQ(IRSourceName(c.source), c.text) << c.source;
    ClearLanguageTexts();
}

} // namespace
} // namespace quorvel
