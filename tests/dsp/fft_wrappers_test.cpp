/*
 * Checks the FFT wrappers for scaling, bin counts, argument checks and locking. Known sample
 * blocks go through each wrapper, and the bins are compared with numpy's spectrum or a closed
 * form. Destinations are mostly pre-filled with a marker such as 3 or 9, so an output that was not
 * written can be told from a result. Failures are also traced through the error log, which the
 * fixture's base class makes readable. The locking tests hold the shared mutexes elsewhere and
 * rely on the fixture's short time-outs.
 */
#include "dsp/fft_wrappers.h"

#include "dsp/lock_holder.h"
#include "dsp/test_signals.h"
#include "platform/sync/named_objects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

// numpy's spectrum X(0..n/2) of test::lcgBlock(n), from the packed oracle file.
std::vector<std::complex<double>> numpySpectrum(std::size_t n) {
    // Static, so the oracle file is parsed once for all calls. A size without a block makes at()
    // throw, which fails the test.
    static const auto blocks =
        test::readOracleBlocks(std::string(QUORVEL_TEST_DIR) + "/data/real_fft_cases.txt");
    const std::vector<double>& packed = blocks.at("n " + std::to_string(n));
    std::vector<std::complex<double>> x(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        // The file packs n real numbers: the real part of bin k at index k and its imaginary part
        // at n - k. For n = 128, bin 5 is (packed[5], packed[123]). Bins 0 and n/2 of a real
        // signal have no imaginary part, and for them n - k would point past the end or back at
        // the real part.
        x[k] = {packed[k], k == 0 || k == n / 2 ? 0.0 : packed[n - k]};
    }
    return x;
}

void expectBin(const TComplex& actual, std::complex<double> expected, double tolerance) {
    EXPECT_NEAR(actual.re, expected.real(), tolerance);
    EXPECT_NEAR(actual.im, expected.imag(), tolerance);
}

std::vector<double> cosineAtBin(std::size_t n, std::size_t k0, double amplitude) {
    std::vector<double> x(n);
    for (std::size_t t = 0; t < n; ++t) {
        // The product k0 * t is formed in integers, so it is exact before the conversion to
        // double.
        x[t] = amplitude * std::cos(2 * std::numbers::pi * static_cast<double>(k0 * t) /
                                    static_cast<double>(n));
    }
    return x;
}

// Shortens the lock time-outs, which live outside the fixture, so that tests with a held mutex
// wait briefly. TearDown puts the regular values back, or later tests would run with the short
// ones.
class FftWrappersTest : public test::LogTest {
protected:
    void SetUp() override {
        test::LogTest::SetUp();
        FftLockTimeouts shortWaits;
        shortWaits.complex = 50;
        shortWaits.magnitude = 50;
        shortWaits.unscaled = 50;
        shortWaits.grid = 50;
        SetFftLockTimeoutsForTests(shortWaits);
        SetWindowLockTimeoutForTests(50);
    }
    void TearDown() override {
        SetFftLockTimeoutsForTests(FftLockTimeouts{});
        SetWindowLockTimeoutForTests(kWindowLockTimeoutMs);
        test::LogTest::TearDown();
    }
};

// The scale factor and last bin of each wrapper, against numpy's spectrum of the same block.
TEST_F(FftWrappersTest, ScaleFactorsAgainstNumpy) {
    for (std::size_t n : {128u, 256u}) {
        SCOPED_TRACE(n);
        const std::vector<double> x = test::lcgBlock(n);
        const auto spectrum = numpySpectrum(n);
        const double size = static_cast<double>(n);

        // FftWindowedBins gets 128 places for both sizes, as it refuses fewer. At n = 128 only the
        // 64 bins below Nyquist are compared.
        std::vector<TComplex> scaled(n / 2), arrayScaled(n / 2), unscaled(n / 2),
            windowed(128, {9, 9});
        FftToComplex(x, scaled, static_cast<std::int32_t>(n), static_cast<std::int32_t>(n));
        FftArrayToComplex(x, arrayScaled);
        FftToComplexUnscaled(x, unscaled, static_cast<std::int32_t>(n));
        FftWindowedBins(x, windowed, static_cast<std::int32_t>(n));
        for (std::size_t k = 0; k < n / 2; ++k) {
            // Bin 0 is never scaled.
            const double s2 = k == 0 ? 1.0 : 2.0 / size;
            // For n = 128 the two factors are 2/128 = 0.015625 and 5.9/128 = 0.0461.
            const double s59 = k == 0 ? 1.0 : 5.9 / size;
            expectBin(scaled[k], s2 * spectrum[k], 1e-14);
            expectBin(arrayScaled[k], s2 * spectrum[k], 1e-14);
            expectBin(unscaled[k], spectrum[k], 1e-12);
            expectBin(windowed[k], s59 * spectrum[k], 1e-13);
        }

        std::vector<double> magnitude(n / 2);
        FftMagnitude(x, magnitude, static_cast<std::uint16_t>(n));
        // Unlike the complex wrappers, FftMagnitude scales bin 0 as well, and it keeps the sign of
        // the sum instead of taking the absolute value.
        EXPECT_NEAR(magnitude[0], 2 * spectrum[0].real() / size, 1e-14);
        for (std::size_t k = 1; k < n / 2; ++k)
            EXPECT_NEAR(magnitude[k], 2 * std::abs(spectrum[k]) / size, 1e-14) << k;

        // Normalised, transformed and multiplied back: |X(k)| itself, and X(0) for pair 0.
        std::vector<TPolar> magPhase(n / 2);
        SpectrumMagPhase(x, magPhase, static_cast<std::uint32_t>(n));
        // Pair 0 is compared with the signed real part, so a negative sum must show as a negative
        // magnitude and not as a phase of π.
        EXPECT_NEAR(magPhase[0].mag, spectrum[0].real(), 1e-12);
        EXPECT_EQ(magPhase[0].phase, 0.0);
        for (std::size_t k = 1; k < n / 2; ++k) {
            EXPECT_NEAR(magPhase[k].mag, std::abs(spectrum[k]), 1e-12) << k;
            EXPECT_NEAR(magPhase[k].phase, std::arg(spectrum[k]), 1e-12) << k;
        }

        std::vector<double> a = x, b(n, 0.0);
        std::vector<TComplex> binsA(n / 2), binsB(n / 2, {7, 7});
        // False means success here. The second channel is silent, and its bins must be exactly 0
        // in place of the 7s, so nothing of the first channel may leak into it.
        EXPECT_FALSE(FftPairToComplex(a, b, binsA, binsB));
        for (std::size_t k = 0; k < n / 2; ++k) {
            expectBin(binsA[k], (k == 0 ? 1.0 : 2.0 / size) * spectrum[k], 1e-14);
            expectBin(binsB[k], {0.0, 0.0}, 0.0);
        }
    }
    // None of the runs above may have logged an error or a time-out.
    EXPECT_EQ(logText(), "");
}

TEST_F(FftWrappersTest, ClosedForms) {
    constexpr std::size_t kN = 512;
    const std::vector<double> constant(kN, 0.25);
    std::vector<TComplex> bins(kN / 2, {5, 5});
    FftToComplex(constant, bins, kN, kN);
    // Bin 0 is the plain sum of the block: 512 · 0.25 = 128.
    expectBin(bins[0], {0.25 * kN, 0.0}, 1e-12);
    for (std::size_t k = 1; k < kN / 2; ++k)
        expectBin(bins[k], {0.0, 0.0}, 1e-15);

    std::vector<double> magnitude(kN / 2, 5.0);
    FftMagnitude(constant, magnitude, kN);
    EXPECT_NEAR(magnitude[0], 0.5, 1e-15); // twice the mean, signed
    for (std::size_t k = 1; k < kN / 2; ++k)
        EXPECT_NEAR(magnitude[k], 0.0, 1e-15);
    const std::vector<double> negative(kN, -0.25);
    FftMagnitude(negative, magnitude, kN);
    EXPECT_NEAR(magnitude[0], -0.5, 1e-15);

    // A full-scale cosine at bin k0 gives (1, 0) there.
    for (std::size_t k0 : {1u, 17u, 255u}) {
        FftToComplex(cosineAtBin(kN, k0, 1.0), bins, kN, kN);
        expectBin(bins[k0], {1.0, 0.0}, 1e-13);
    }
}

TEST_F(FftWrappersTest, SampleCountOfFftToComplex) {
    const std::vector<double> x = test::lcgBlock(300);
    std::vector<double> padded(256, 0.0);
    std::copy_n(x.begin(), 100, padded.begin());
    std::vector<TComplex> fromCount(128), fromPadded(128), fromLonger(128), fromFirst(128);
    // The third argument is the transform size and the fourth the number of samples used. A count
    // below the size pads with zeros; a count above it is cut to the size.
    FftToComplex(x, fromCount, 256, 100);
    FftToComplex(padded, fromPadded, 256, 256);
    FftToComplex(x, fromLonger, 256, 300); // only the first 256 count
    FftToComplex(std::span<const double>(x).first(256), fromFirst, 256, 256);
    for (std::size_t k = 0; k < 128; ++k) {
        // Compared exactly, because both calls must hand the transform the same 256 samples.
        EXPECT_EQ(fromCount[k].re, fromPadded[k].re);
        EXPECT_EQ(fromCount[k].im, fromPadded[k].im);
        EXPECT_EQ(fromLonger[k].re, fromFirst[k].re);
        EXPECT_EQ(fromLonger[k].im, fromFirst[k].im);
    }
}

TEST_F(FftWrappersTest, PeakBin) {
    constexpr std::size_t kN = 256;
    // 0 is the answer for silence and for a failed call alike. DC is never reported as a peak, so
    // 0 cannot be mistaken for a bin; only the log tells the two apart.
    EXPECT_EQ(FftPeakBin(std::vector<double>(kN, 0.0), kN), 0);
    EXPECT_EQ(FftPeakBin(std::vector<double>(kN, 1.0), kN), 0); // DC is not a candidate
    std::vector<double> louder = cosineAtBin(kN, 40, 1.0);
    const std::vector<double> softer = cosineAtBin(kN, 90, 0.5);
    for (std::size_t t = 0; t < kN; ++t)
        louder[t] += softer[t];
    EXPECT_EQ(FftPeakBin(louder, kN), 40);
    EXPECT_EQ(logText(), "");

    EXPECT_EQ(FftPeakBin(std::vector<double>(100, 1.0), kN), 0); // source too short
    EXPECT_NE(logText().find("FFT Error 78"), std::string::npos);
}

TEST_F(FftWrappersTest, PeakBinTakesTheLowerOfEqualBins) {
    // A unit impulse has every bin exactly (1, 0): the first one wins.
    for (std::uint16_t n : {16, 256}) {
        std::vector<double> impulse(n, 0.0);
        impulse[0] = 1.0;
        // A search that also replaced its best bin on equality would return a later one.
        EXPECT_EQ(FftPeakBin(impulse, n), 1) << n;
    }
}

TEST_F(FftWrappersTest, FirstMutexHeldElsewhere) {
    const std::vector<double> x = test::lcgBlock(128);
    std::vector<TComplex> bins(64, {3, 3});
    std::vector<double> magnitude(64, 3.0);
    {
        // Held until the end of the scope, so each call inside runs into the time-out.
        const test::MutexHolder holder(GetFftMutex());
        // These two give up silently and leave their output as it was.
        FftToComplexUnscaled(x, bins, 128);
        FftMagnitude(x, magnitude, 128);
        EXPECT_EQ(bins[5].re, 3.0);
        EXPECT_EQ(magnitude[5], 3.0);
        EXPECT_EQ(logText(), "");
        // These log the time-out and transform anyway.
        FftToComplex(x, bins, 128, 128);
        EXPECT_NE(bins[5].re, 3.0);
        std::vector<TComplex> arrayBins(64, {3, 3});
        FftArrayToComplex(x, arrayBins);
        EXPECT_NE(arrayBins[5].re, 3.0);
    }
    const std::string log = logText();
    // The log must name the time-out but no FFT error, because the transform itself went through.
    EXPECT_NE(log.find("Wait Time Out 117"), std::string::npos);
    EXPECT_EQ(log.find("FFT Error"), std::string::npos);

    // With the mutex free again they work; a missing destination writes nothing.
    FftMagnitude(x, magnitude, 128);
    EXPECT_NE(magnitude[5], 3.0);
    // An empty destination must be tolerated without a crash.
    FftMagnitude(x, {}, 128);
}

// Whether the mutex can be taken at once by another thread.
bool freeForOthers(platform::Mutex& mutex) {
    // Asked from a separate thread, because ownership of a mutex belongs to a thread. A wait of 0
    // only probes, and a successful probe is released at once, so the state stays as it was.
    bool taken = false;
    std::thread other([&] {
        taken = platform::WaitForSingle(mutex, 0).Acquired();
        if (taken) mutex.Release();
    });
    other.join();
    return taken;
}

TEST_F(FftWrappersTest, MagnitudeLetsGoOfAnAbandonedMutex) {
    // The thread ends without releasing, and the join makes sure of that before the wrapper runs.
    // The wrapper then becomes the next to wait on an abandoned mutex.
    std::thread([] {
        EXPECT_TRUE(platform::WaitForSingle(GetFftMutex(), 1000).Acquired());
    }).join(); // ends owning it
    std::vector<double> magnitude(64, 3.0);
    FftMagnitude(test::lcgBlock(128), magnitude, 128);
    // The output stays as it was, as after a time-out. The difference is that the wait may have
    // made this thread the owner, so the wrapper has to release the mutex or the probe below would
    // find it taken.
    EXPECT_EQ(magnitude[5], 3.0);
    EXPECT_TRUE(freeForOthers(GetFftMutex()));
    // The wrappers leave both mutexes free after their normal runs too.
    FftMagnitude(test::lcgBlock(128), magnitude, 128);
    EXPECT_TRUE(freeForOthers(GetFftMutex()));
}

TEST_F(FftWrappersTest, BadArgumentsAreLogged) {
    const std::vector<double> x = test::lcgBlock(256);
    std::vector<TComplex> bins(128, {3, 3});
    struct Case {
        const char* text;
        void (*call)(std::span<const double>, std::span<TComplex>);
    };
    // The cases cover a size of 100, which is no power of two, and buffers that are too short.
    // FftToComplex at 256 needs 256 source samples for a count of 256, and 128 bins.
    // FftWindowedBins always needs 128 bins, so it refuses a size of 64, which has 32, and a
    // destination of 127.
    const Case cases[] = {
        {"FFT Error 1", [](auto s, auto d) { FftToComplex(s, d, 100, 100); }},
        {"FFT Error 1", [](auto s, auto d) { FftToComplex(s, d.first(10), 256, 256); }},
        {"FFT Error 1", [](auto s, auto d) { FftToComplex(s.first(20), d, 256, 256); }},
        {"FFT Error FFTSD", [](auto s, auto d) { FftToComplexUnscaled(s.first(20), d, 256); }},
        {"FFT  DRIS", [](auto s, auto d) { FftWindowedBins(s, d, 64); }},
        {"FFT  DRIS", [](auto s, auto d) { FftWindowedBins(s, d.first(127), 256); }},
        {"FFT Error III",
         [](auto s, auto) {
             // FftMagnitude writes doubles, so this case ignores the complex destination and
             // brings its own, with 10 places where 128 are needed.
             std::vector<double> m(10);
             FftMagnitude(s, m, 256);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        c.call(x, bins);
        EXPECT_NE(logText().find(c.text), std::string::npos);
        // Emptied after each case, because several expect the same text and an earlier entry would
        // satisfy a later check.
        test::writeFile(dir / kErrorLogFileName, "");
    }
    std::vector<TPolar> pairs(4, {3, 3});
    SpectrumMagPhase(x, pairs, 256); // destination too short: silently nothing
    EXPECT_EQ(pairs[0].mag, 3.0);
    EXPECT_EQ(logText(), "");
}

TEST_F(FftWrappersTest, SpectrumMagPhaseLevels) {
    constexpr std::size_t kN = 64;
    std::vector<TPolar> pairs(kN / 2, {3, 3});
    SpectrumMagPhase(std::vector<double>(kN, 0.0), pairs, 0); // n = 0 writes nothing
    EXPECT_EQ(pairs[0].mag, 3.0);
    // The block is normalised by its peak, which is 0 for silence. The substitute peak avoids
    // dividing by 0, so the magnitudes are exactly 0 and not NaN.
    SpectrumMagPhase(std::vector<double>(kN, 0.0), pairs, kN); // peak taken as 0.5
    for (const TPolar& p : pairs)
        EXPECT_EQ(p.mag, 0.0);

    // Magnitudes scale with the block, DC included; a short block counts as zero padded.
    const std::vector<double> x = test::lcgBlock(kN);
    std::vector<double> loud = x;
    for (double& s : loud)
        s *= 1000.0;
    std::vector<TPolar> quiet(kN / 2), big(kN / 2), padded(kN / 2), shortOne(kN / 2);
    SpectrumMagPhase(x, quiet, kN);
    SpectrumMagPhase(loud, big, kN);
    for (std::size_t k = 0; k < kN / 2; ++k) {
        // The tolerance is relative, since the loud magnitudes are a thousand times larger. The
        // phases must not depend on the level at all.
        EXPECT_NEAR(big[k].mag, 1000.0 * quiet[k].mag, 1e-9 * std::abs(big[k].mag)) << k;
        EXPECT_NEAR(big[k].phase, quiet[k].phase, 1e-12) << k;
    }
    std::vector<double> zeroTail = x;
    std::fill(zeroTail.begin() + 40, zeroTail.end(), 0.0);
    SpectrumMagPhase(zeroTail, padded, kN);
    // A source of 40 samples for a size of 64 is accepted here, whereas FftToComplex logs an error
    // when its source is shorter than the count.
    SpectrumMagPhase(std::span<const double>(x).first(40), shortOne, kN);
    for (std::size_t k = 0; k < kN / 2; ++k)
        EXPECT_EQ(padded[k].mag, shortOne[k].mag);
}

TEST_F(FftWrappersTest, WindowedPairBinsAndNyquist) {
    constexpr std::size_t kN = 256;
    const std::vector<double> x = test::lcgBlock(kN);
    const auto spectrum = numpySpectrum(kN);
    const std::vector<double> silence(kN, 0.0);
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "double");
        // Both variants are held to the same expectations through this one call. They return 0 for
        // success and 1 for failure.
        auto run = [extended](auto&&... args) {
            return extended ? WindowedFftPairExtended(args...) : WindowedFftPair(args...);
        };
        // Rectangle: bins 0..127 of the spectrum, times 5.9/n from bin 1 on; with the full flag
        // the Nyquist bin is (5.9/n · X(n/2), 0).
        std::vector<TComplex> a(kN / 2 + 2, {9, 9}), b(kN / 2 + 2, {9, 9});
        // The count of 0 stands for the whole block, as the match with the full spectrum shows.
        EXPECT_EQ(run(x, silence, a, b, kN, WindowType::Rectangle, false, 0, true), 0);
        for (std::size_t k = 0; k <= kN / 2; ++k) {
            expectBin(a[k], (k == 0 ? 1.0 : 5.9 / kN) * spectrum[k], 1e-13);
            expectBin(b[k], {0.0, 0.0}, 0.0);
        }
        EXPECT_EQ(a[kN / 2].im, 0.0);
        EXPECT_EQ(a[kN / 2 + 1].re, 9.0);

        // Without it, 128 bins whatever n is.
        std::vector<TComplex> c(300, {9, 9}), d(300, {9, 9});
        const std::vector<double> big = test::lcgBlock(1024);
        EXPECT_EQ(run(big, big, c, d, 1024, WindowType::Hann, false, 0, false), 0);
        EXPECT_NE(c[127].re, 9.0);
        // A size of 1024 has 512 bins below Nyquist, yet index 128 must still hold its marker.
        EXPECT_EQ(c[128].re, 9.0);
        EXPECT_EQ(c[127].re, d[127].re);

        // count < n windows the first count samples into a zero-padded block.
        std::vector<double> padded(kN, 0.0);
        std::copy_n(x.begin(), 100, padded.begin());
        std::vector<TComplex> e(128), f(128), g(128), h(128);
        // The rectangle leaves the samples unweighted, so windowing 100 of them must equal
        // transforming the block padded by hand.
        EXPECT_EQ(run(x, x, e, f, kN, WindowType::Rectangle, false, 100, false), 0);
        EXPECT_EQ(run(padded, padded, g, h, kN, WindowType::Rectangle, false, 0, false), 0);
        for (std::size_t k = 0; k < 128; ++k)
            expectBin(e[k], {g[k].re, g[k].im}, 1e-15);

        // Fewer than 128 bins without the full flag, or a too short destination: failure.
        std::vector<TComplex> small(64);
        EXPECT_EQ(run(x, x, a, b, 64, WindowType::Rectangle, false, 0, false), 1);
        EXPECT_EQ(run(x, x, small, small, kN, WindowType::Rectangle, false, 0, false), 1);
        // The same 64 places are enough with the full flag, because a size of 64 then yields only
        // 33 bins.
        EXPECT_EQ(run(x, x, small, small, 64, WindowType::Rectangle, false, 0, true), 0);
    }
}

TEST_F(FftWrappersTest, PairWrappersRunSideBySideWithoutSharedLocks) {
    // Six threads transform different blocks at the same time while another thread holds the
    // first FFT mutex and the "windowing" mutex for the whole run: every result equals the one
    // the same block gives alone.
    constexpr std::int32_t kN = 4096;
    constexpr int kThreads = 6;
    constexpr int kRounds = 40;
    std::vector<std::vector<double>> x1, x2;
    std::vector<std::vector<TComplex>> alone1, alone2;
    // The reference spectra are made one after another before any lock is held or thread started.
    // Each thread has its own seeds, so results swapped between threads would differ.
    for (int t = 0; t < kThreads; ++t) {
        x1.push_back(test::lcgBlock(kN, 11 + t));
        x2.push_back(test::lcgBlock(kN, 37 + t));
        alone1.emplace_back(kN / 2 + 1);
        alone2.emplace_back(kN / 2 + 1);
        ASSERT_EQ(WindowedFftPair(x1[t], x2[t], alone1[t], alone2[t], kN, WindowType::Hann, false,
                                  0, true),
                  0);
    }
    // The mutex is reached by its name, which refers to the same object wherever that name is
    // used.
    const auto windowing = platform::CreateNamedMutex("windowing").object;
    // Both holders outlive the threads, which are joined before the scope ends. A wrapper that
    // waited for either mutex would therefore time out instead of getting it later.
    const test::MutexHolder holdWindow(*windowing);
    const test::MutexHolder holdFirst(GetFftMutex());
    std::atomic<int> mismatches{0}, failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<TComplex> a(kN / 2 + 1), b(kN / 2 + 1);
            for (int r = 0; r < kRounds; ++r) {
                if (WindowedFftPair(x1[t], x2[t], a, b, kN, WindowType::Hann, false, 0, true) != 0)
                    ++failures;
                for (std::size_t k = 0; k < a.size(); ++k) {
                    // Compared bit for bit: the same block must take the same arithmetic path
                    // whatever the other threads do.
                    if (a[k].re != alone1[t][k].re || a[k].im != alone1[t][k].im ||
                        b[k].re != alone2[t][k].re || b[k].im != alone2[t][k].im) {
                        ++mismatches;
                        // One differing bin settles the round, so mismatches counts rounds and not
                        // bins.
                        break;
                    }
                }
                // Fresh copies each round, so the shared blocks stay unchanged whatever the call
                // does with its inputs.
                std::vector<double> p = x1[t], q = x2[t];
                std::vector<TComplex> pa(kN / 2), pb(kN / 2);
                if (FftPairToComplex(p, q, pa, pb)) ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mismatches.load(), 0);
    // An empty log confirms that no call reported a time-out on the held mutexes.
    EXPECT_EQ(logText(), "");
}

} // namespace
} // namespace quorvel
