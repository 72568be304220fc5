// The driver writes its capture rings on the UI thread while several threads read them through
// ReadInputBlock in every way the program does, one resets the sampling counter, and the driver
// is stopped, restarted and taken away under them. Every block read must be one unbroken run of the
// captured stream, and nothing may touch memory that is gone (run it under ThreadSanitizer).

#include "audio/audio_control.h"
#include "audio/wave_driver.h"
#include "core/program_constants.h"
#include "wave_rig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

using test::WaveRig;

// The played signal counts frames: sample k is ((k mod 32768) + 1) / 65536, so that every
// reference sample says which frame it was; silence reads as -1.
constexpr int kCycle = 32768;
double countingSample(std::int64_t k) {
    return static_cast<double>(k % kCycle + 1) / 65536.0;
}
int frameOf(double sample) {
    return static_cast<int>(std::lround(sample * 65536.0)) - 1;
}

// The card's device under test: 2.5 ms (120 frames at 48 kHz) and -6 dB, nothing else.
constexpr int kDeviceDelay = 120;
const double kDeviceGain = std::pow(10.0, -6.0 / 20.0);

struct Findings {
    std::atomic<int> reads{0};
    std::atomic<int> broken{0}; // blocks that are not one unbroken run of the stream
    std::string first;          // the first problem (set once, under `once`)
    std::atomic<bool> once{false};
    void fail(const std::string& what) {
        broken.fetch_add(1);
        if (!once.exchange(true)) first = what;
    }
};

// The reference counts on without a gap (silence may come first: before the signal, or the
// zeros of new rings); the measurement is the reference `shift` frames later through the
// device.
void checkBlock(const std::vector<double>& a, const std::vector<double>& b, int shift,
                Findings& f) {
    const int n = static_cast<int>(a.size());
    for (int j = 1; j < n; ++j) {
        const int before = frameOf(a[j - 1]);
        const int now = frameOf(a[j]);
        const bool fine = before < 0 ? true : now == (before + 1) % kCycle;
        if (!fine) {
            f.fail("reference jumps from " + std::to_string(before) + " to " + std::to_string(now) +
                   " at " + std::to_string(j) + " of " + std::to_string(n));
            return;
        }
    }
    for (int j = 0; j < n; ++j) {
        const int source = j + shift - kDeviceDelay;
        if (source < 0 || source >= n) continue;
        if (std::abs(b[j] - kDeviceGain * a[source]) > 1e-9) {
            f.fail("measurement does not follow the reference at " + std::to_string(j));
            return;
        }
    }
}

TEST(CaptureStress, ReadersWhileTheDriverWritesStopsAndGoes) {
    WaveRig rig;
    ProgramConstantsOptions options;
    options.programFolder = rig.user.programFolder().string();
    options.allocateWorkBuffers = false;
    ASSERT_TRUE(StartProgramConstants(options)); // OutputMutex for the resets and the stop
    TWaveIO& driver = rig.makeDriver();
    std::int64_t played = 0;
    auto fill = [&played](double* buf, std::int32_t n) {
        for (std::int32_t i = 0; i < n; ++i)
            buf[i] = countingSample(played++);
    };
    ASSERT_TRUE(rig.start(fill));

    std::atomic<bool> done{false};
    Findings chained, sinceReset, random;
    std::atomic<int> resets{0};
    std::vector<std::thread> threads;
    // The band threads' way: n new frames since the last read, with a delay.
    threads.emplace_back([&] {
        std::vector<double> a(1024), b(1024);
        std::int32_t lastPos = -1;
        while (!done.load()) {
            if (ReadInputBlock(a.data(), b.data(), 1024, 0, false, 40, false, lastPos)) {
                chained.reads.fetch_add(1);
                checkBlock(a, b, 40, chained);
            } else {
                std::this_thread::yield();
            }
        }
    });
    // A measurement's way: samples since the reset, re-latched each time.
    threads.emplace_back([&] {
        std::vector<double> a(2048), b(2048);
        std::int32_t lastPos = -1;
        while (!done.load()) {
            if (ReadInputBlock(a.data(), b.data(), 2048, 500, true, -100, true, lastPos)) {
                sinceReset.reads.fetch_add(1);
                checkBlock(a, b, -100, sinceReset);
            } else {
                std::this_thread::yield();
            }
        }
    });
    // The level meter's way, the newest block each time, with sizes and delays of any kind.
    threads.emplace_back([&] {
        std::mt19937 rng(12345);
        std::uniform_int_distribution<int> size(1, 20000), delay(-3000, 3000);
        std::vector<double> a, b;
        while (!done.load()) {
            const int n = size(rng);
            const int d = delay(rng);
            a.resize(static_cast<std::size_t>(n));
            b.resize(static_cast<std::size_t>(n));
            std::int32_t lastPos = -1;
            if (ReadInputBlock(a.data(), b.data(), n, 0, false, d, false, lastPos)) {
                random.reads.fetch_add(1);
                checkBlock(a, b, d, random);
            } else {
                std::this_thread::yield();
            }
        }
    });
    // The measurement starts.
    threads.emplace_back([&] {
        while (!done.load()) {
            ResetSamplingCounter();
            resets.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    // Write until every reader has had its share, stopping and restarting the driver under
    // them twice on the way.
    auto enough = [&] {
        return chained.reads.load() >= 10 && sinceReset.reads.load() >= 5 &&
               random.reads.load() >= 10;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int round = 0; round < 3; ++round) {
        const int target = (round + 1) * 4;
        while (!(chained.reads.load() >= target && random.reads.load() >= target) &&
               std::chrono::steady_clock::now() < deadline)
            ASSERT_TRUE(rig.run(2000));
        if (round < 2) {
            ASSERT_TRUE(driver.Stop());
            ASSERT_TRUE(rig.start(fill));
        }
    }
    while (!enough() && std::chrono::steady_clock::now() < deadline)
        ASSERT_TRUE(rig.run(2000));
    // Taken away and stopped while the readers go on.
    ASSERT_TRUE(SetAudioDriver(kAudioDriverNone, nullptr));
    ASSERT_TRUE(driver.Stop());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    done.store(true);
    for (auto& t : threads)
        t.join();
    ShutdownProgramConstants();

    EXPECT_TRUE(enough()) << chained.reads << " " << sinceReset.reads << " " << random.reads;
    EXPECT_GT(resets.load(), 0);
    for (Findings* f : {&chained, &sinceReset, &random})
        EXPECT_EQ(f->broken.load(), 0) << f->first;
}

} // namespace
} // namespace quorvel
