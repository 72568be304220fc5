#include "audio/capture_rings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

constexpr std::int32_t L = CaptureRings::kLength;

// Writes `n` frames whose first channel holds the frame's number since `first` and whose second
// holds minus that.
void writeCounted(CaptureRings& rings, std::int64_t first, std::int64_t n) {
    while (n > 0) {
        const auto chunk = static_cast<std::int32_t>(std::min<std::int64_t>(n, 4096));
        rings.Write(chunk, [first](std::int32_t i, double& a, double& b) {
            a = static_cast<double>(first + i);
            b = -static_cast<double>(first + i);
        });
        first += chunk;
        n -= chunk;
    }
}

struct Block {
    std::vector<double> a, b;
    explicit Block(std::int32_t n, double fill = 7.5) : a(n, fill), b(n, fill) {}
};

TEST(CaptureRings, NewestBlockAcrossTheEndOfTheRing) {
    // W = 100 after one pass: the block of 512 runs from slot 2^20 - 412 over the end to 99.
    CaptureRings rings;
    writeCounted(rings, 0, L + 100);
    ASSERT_EQ(rings.WriteIndex(), 100);
    Block block(512);
    std::int32_t lastPos = -1;
    ASSERT_TRUE(
        rings.Read(block.a.data(), block.b.data(), 512, 0, false, 0, false, false, lastPos));
    EXPECT_EQ(lastPos, 100);
    for (std::int32_t j = 0; j < 512; ++j) {
        const std::int32_t slot = (100 - 512 + j + L) % L;
        ASSERT_EQ(block.a[j], rings.RingA()[slot]) << j;
        ASSERT_EQ(block.a[j], static_cast<double>(L + 100 - 512 + j)) << j; // oldest first
        ASSERT_EQ(block.b[j], -block.a[j]) << j;
    }
}

TEST(CaptureRings, NewSamplesSinceTheCallersLastRead) {
    CaptureRings rings;
    writeCounted(rings, 0, 3000);
    const std::int32_t w = rings.WriteIndex();
    struct Case {
        std::int32_t lastPos;
        bool ready;
    };
    const Case cases[] = {
        {w - 511, false}, {w - 512, true}, {w - 2000, true}, {w, false}, {-1, true}, {-7, true},
    };
    for (const Case& c : cases) {
        Block block(512);
        std::int32_t lastPos = c.lastPos;
        EXPECT_EQ(
            rings.Read(block.a.data(), block.b.data(), 512, 0, false, 0, false, false, lastPos),
            c.ready)
            << c.lastPos;
        if (c.ready) {
            EXPECT_EQ(lastPos, w);
            EXPECT_EQ(block.a.back(), 2999.0);
        } else {
            // Nothing copied, nothing changed.
            EXPECT_EQ(lastPos, c.lastPos);
            EXPECT_EQ(block.a.front(), 7.5);
            EXPECT_EQ(block.b.back(), 7.5);
        }
    }
    // Positions are ring slots: a last read just before the end of the ring counts across it.
    CaptureRings wrapped(L - 300);
    writeCounted(wrapped, 0, 600); // W = 300
    Block block(600);
    std::int32_t lastPos = L - 300;
    EXPECT_TRUE(
        wrapped.Read(block.a.data(), block.b.data(), 600, 0, false, 0, false, false, lastPos));
    EXPECT_EQ(lastPos, 300);
    lastPos = L - 299;
    EXPECT_FALSE(
        wrapped.Read(block.a.data(), block.b.data(), 600, 0, false, 0, false, false, lastPos));
}

TEST(CaptureRings, SamplesSinceTheReset) {
    // ResetMark 1000, W 900 after one wrap: 2^20 - 100 frames since the reset.
    CaptureRings rings;
    writeCounted(rings, 0, 1000);
    rings.ResetSamplingCounter();
    writeCounted(rings, 1000, L - 100);
    ASSERT_EQ(rings.ResetMark(), 1000);
    ASSERT_EQ(rings.WriteIndex(), 900);
    ASSERT_EQ(rings.WrapCount(), 1);
    Block block(16);
    auto ready = [&](std::int32_t minNew) {
        std::int32_t lastPos = 5; // not looked at
        return rings.Read(block.a.data(), block.b.data(), 16, minNew, false, 0, true, false,
                          lastPos);
    };
    EXPECT_TRUE(ready(0));
    EXPECT_TRUE(ready(L - 100));
    EXPECT_FALSE(ready(L - 99));
    writeCounted(rings, L + 900, L); // a second wrap: more than a whole ring
    EXPECT_EQ(rings.WrapCount(), 2);
    EXPECT_TRUE(ready(INT_MAX));

    // Right after a reset nothing is new; each frame counts.
    rings.ResetSamplingCounter();
    EXPECT_EQ(rings.WrapCount(), 0);
    EXPECT_TRUE(ready(0));
    EXPECT_FALSE(ready(1));
    writeCounted(rings, 0, 1);
    EXPECT_TRUE(ready(1));
    EXPECT_FALSE(ready(2));
}

TEST(CaptureRings, RelatchRestartsTheCount) {
    CaptureRings rings;
    writeCounted(rings, 0, 5000);
    Block block(100);
    std::int32_t lastPos = -1;
    ASSERT_TRUE(rings.Read(block.a.data(), block.b.data(), 100, 10, true, 0, true, false, lastPos));
    EXPECT_EQ(rings.ResetMark(), 5000);
    EXPECT_FALSE(
        rings.Read(block.a.data(), block.b.data(), 100, 1, false, 0, true, false, lastPos));
    writeCounted(rings, 5000, 1);
    EXPECT_TRUE(rings.Read(block.a.data(), block.b.data(), 100, 1, false, 0, true, false, lastPos));
    // A failed read latches nothing.
    writeCounted(rings, 5001, 10);
    EXPECT_FALSE(
        rings.Read(block.a.data(), block.b.data(), 100, 12, true, 0, true, false, lastPos));
    EXPECT_EQ(rings.ResetMark(), 5000);
}

TEST(CaptureRings, DelayOffsetAndSwap) {
    CaptureRings rings;
    writeCounted(rings, 0, 10000); // newest frame 9999
    struct Case {
        std::int32_t delay;
        bool swap;
        double lastA; // newest sample of each buffer
        double lastB;
    };
    const Case cases[] = {
        {0, false, 9999, -9999}, {48, false, 9951, -9999}, {-48, false, 9999, -9951},
        {48, true, -9951, 9999}, {-48, true, -9999, 9951}, {9000, false, 999, -9999},
    };
    for (const Case& c : cases) {
        Block block(1000);
        std::int32_t lastPos = -1;
        ASSERT_TRUE(rings.Read(block.a.data(), block.b.data(), 1000, 0, false, c.delay, false,
                               c.swap, lastPos));
        EXPECT_EQ(lastPos, 10000); // the write position, whatever the delay
        EXPECT_EQ(block.a.back(), c.lastA) << c.delay << c.swap;
        EXPECT_EQ(block.b.back(), c.lastB) << c.delay << c.swap;
        EXPECT_EQ(block.a.front(), c.lastA - (c.lastA > 0 ? 999 : -999));
    }
}

TEST(CaptureRings, RequestsBeyondTheRingAreRefused) {
    CaptureRings rings;
    writeCounted(rings, 0, 2000);
    std::vector<double> a(L), b(L);
    struct Case {
        std::int32_t n;
        std::int32_t delay;
        bool ok;
    };
    const Case cases[] = {
        {L, 0, true},       {L - 10, 10, true},  {L - 10, -10, true},
        {L - 9, 10, false}, {L + 1, 0, false},   {-1, 0, false},
        {0, 0, true},       {1, INT_MIN, false}, {1, INT_MAX, false},
    };
    for (const Case& c : cases) {
        std::int32_t lastPos = -1;
        EXPECT_EQ(rings.Read(a.data(), b.data(), c.n, 0, false, c.delay, false, false, lastPos),
                  c.ok)
            << c.n << " " << c.delay;
        EXPECT_EQ(lastPos, c.ok ? 2000 : -1);
    }
    std::int32_t lastPos = -1;
    EXPECT_FALSE(rings.Read(nullptr, b.data(), 1, 0, false, 0, false, false, lastPos));
    EXPECT_FALSE(rings.Read(a.data(), nullptr, 1, 0, false, 0, false, false, lastPos));
}

TEST(CaptureRings, NewRingsContinueTheWriteIndex) {
    CaptureRings rings(777777);
    EXPECT_EQ(rings.WriteIndex(), 777777);
    EXPECT_EQ(rings.ResetMark(), 0);
    EXPECT_EQ(rings.WrapCount(), 0);
    writeCounted(rings, 0, L - 777777 + 5);
    EXPECT_EQ(rings.WriteIndex(), 5);
    EXPECT_EQ(rings.WrapCount(), 1);
    EXPECT_EQ(rings.RingA()[4], static_cast<double>(L - 777777 + 4));
}

// A reader racing a writer never gets a block stitched from two passes of the ring: each
// successful read is one run of consecutive frames. The block spans nearly the whole ring, so
// the writer often overtakes the copy.
TEST(CaptureRings, ReadsOvertakenByTheWriterAreTakenAgain) {
    CaptureRings rings;
    writeCounted(rings, 0, L);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::int64_t next = L;
        while (!done.load()) {
            writeCounted(rings, next, 512);
            next += 512;
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    const std::int32_t n = L - 2048;
    std::vector<double> a(n), b(n);
    int good = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    while (std::chrono::steady_clock::now() < deadline && good < 20) {
        std::int32_t lastPos = -1;
        if (!rings.Read(a.data(), b.data(), n, 0, false, 0, false, false, lastPos)) continue;
        ++good;
        for (std::int32_t j = 1; j < n; ++j)
            if (a[j] != a[0] + j || b[j] != -a[j]) {
                ADD_FAILURE() << "read mixes two passes at " << j;
                break;
            }
    }
    done.store(true);
    writer.join();
}

} // namespace
} // namespace quorvel
