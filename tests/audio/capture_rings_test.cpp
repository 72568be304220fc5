#include "audio/capture_rings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <mutex>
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
    writeCounted(rings, 0, L + 2000);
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

TEST(CaptureRings, BlocksReachingBeforeTheFirstWriteAreNotReady) {
    // Slots before the first write never held a sample: a block (with its delay) reaching back
    // to them waits for the samples it lacks, counted from the rings' first write index.
    CaptureRings rings(5000);
    writeCounted(rings, 0, 1000);
    std::vector<double> a(2000), b(2000);
    struct Case {
        std::int32_t n;
        std::int32_t delay;
        bool ok;
    };
    const Case cases[] = {
        {1000, 0, true}, {1001, 0, false}, {990, 10, true}, {990, -11, false}, {2000, 0, false}};
    for (const Case& c : cases) {
        std::int32_t lastPos = -1;
        EXPECT_EQ(rings.Read(a.data(), b.data(), c.n, 0, false, c.delay, false, false, lastPos),
                  c.ok)
            << c.n << " " << c.delay;
    }
    writeCounted(rings, 1000, 1000);
    std::int32_t lastPos = -1;
    ASSERT_TRUE(rings.Read(a.data(), b.data(), 2000, 0, false, 0, false, false, lastPos));
    EXPECT_EQ(a.front(), 0.0);
    EXPECT_EQ(a.back(), 1999.0);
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

// A dropout marked by the writer lies in every block that reaches back to it or to the frames it
// may still reach ahead over; blocks that start after those frames are clean, also across the end
// of the ring.
TEST(CaptureRings, DropoutsLieInTheBlocksThatReachThem) {
    CaptureRings rings(L - 1000); // frame 1000 goes to slot 0
    writeCounted(rings, 0, 500);
    EXPECT_FALSE(rings.DropoutSince(rings.WriteIndex(), 500)); // none marked
    rings.MarkDropout(100);                                    // may lie in frames up to 599
    writeCounted(rings, 500, 3000);
    const auto slotAfter = [](std::int64_t frame) {
        return static_cast<std::int32_t>((L - 1000 + frame) % L);
    };
    struct Case {
        std::int64_t end;    // the frame after the block
        std::int32_t frames; // its length
        bool dropout;
    } cases[] = {
        {3500, 2900, false}, // starts right after the frames the dropout may reach
        {3500, 2901, true},  // holds the last of them
        {3500, 100, false},  // the newest frames
        {800, 300, true},    // holds the mark
        {400, 100, true},    // before the mark: the dropout lies in what came after it
    };
    for (const Case& c : cases)
        EXPECT_EQ(rings.DropoutSince(slotAfter(c.end), c.frames), c.dropout)
            << c.end << " " << c.frames;
}

// A reader racing a writer never gets a block stitched from two passes of the ring: each
// successful read is one run of consecutive frames. The block spans nearly the whole ring, so
// the writer often overtakes the copy.
// A writer that the test steers: it writes chunks of counted frames and can be held at two
// points, between chunks (the ring rests) or inside a chunk after the write has been announced
// but before its first sample (a reader's copy reaching back to those slots is overtaken).
class SteppedWriter {
public:
    static constexpr std::int32_t kChunk = 512;

    explicit SteppedWriter(CaptureRings& rings, std::int64_t first)
        : rings_(rings), next_(first), thread_([this] { run(); }) {}
    ~SteppedWriter() {
        {
            std::lock_guard lock(m_);
            done_ = true;
            hold_ = Hold::None;
        }
        changed_.notify_all();
        thread_.join();
    }

    enum class Hold { None, BetweenChunks, InsideChunk };

    // Asks the writer to stop at `where` and waits until it does; false when it never does.
    bool HoldAt(Hold where) {
        std::unique_lock lock(m_);
        hold_ = where;
        held_ = Hold::None;
        changed_.notify_all();
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return held_ == where; });
    }
    void Release() {
        std::lock_guard lock(m_);
        hold_ = Hold::None;
        changed_.notify_all();
    }
    // The next frame number to be written (valid while held between chunks).
    std::int64_t Next() {
        std::lock_guard lock(m_);
        return next_;
    }

private:
    void pause(Hold here) {
        std::unique_lock lock(m_);
        if (hold_ != here) return;
        held_ = here;
        changed_.notify_all();
        changed_.wait(lock, [&] { return hold_ != here || done_; });
        held_ = Hold::None;
    }
    void run() {
        for (;;) {
            pause(Hold::BetweenChunks);
            std::int64_t first = 0;
            {
                std::lock_guard lock(m_);
                if (done_) return;
                first = next_;
            }
            rings_.Write(kChunk, [&](std::int32_t i, double& a, double& b) {
                if (i == 0) pause(Hold::InsideChunk);
                a = static_cast<double>(first + i);
                b = -static_cast<double>(first + i);
            });
            std::lock_guard lock(m_);
            next_ = first + kChunk;
        }
    }

    CaptureRings& rings_;
    std::mutex m_;
    std::condition_variable changed_;
    Hold hold_ = Hold::None;
    Hold held_ = Hold::None;
    bool done_ = false;
    std::int64_t next_;
    std::thread thread_;
};

// The block holds one pass of the ring: consecutive counts, the second channel minus the first.
::testing::AssertionResult OnePass(const std::vector<double>& a, const std::vector<double>& b) {
    for (std::size_t j = 0; j < a.size(); ++j)
        if (a[j] != a[0] + static_cast<double>(j) || b[j] != -a[j])
            return ::testing::AssertionFailure() << "read mixes two passes at " << j;
    return ::testing::AssertionSuccess();
}

TEST(CaptureRings, ReadsOvertakenByTheWriterAreTakenAgain) {
    CaptureRings rings;
    writeCounted(rings, 0, L);
    SteppedWriter writer(rings, L);
    using Hold = SteppedWriter::Hold;
    // A block reaching back to within a chunk of the slots the writer is about to overwrite.
    const std::int32_t n = L - SteppedWriter::kChunk / 2;
    std::vector<double> a(n), b(n);
    int good = 0, retries = 0;
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // Inside a write that reaches the oldest slots of the block: the read is refused and
        // leaves the caller's position alone.
        ASSERT_TRUE(writer.HoldAt(Hold::InsideChunk));
        std::int32_t lastPos = -1;
        if (!rings.Read(a.data(), b.data(), n, 0, false, 0, false, false, lastPos)) ++retries;
        EXPECT_EQ(lastPos, -1);
        // A short block the write does not reach is served meanwhile.
        std::vector<double> sa(1024), sb(1024);
        std::int32_t shortPos = -1;
        EXPECT_TRUE(rings.Read(sa.data(), sb.data(), 1024, 0, false, 0, false, false, shortPos));
        EXPECT_TRUE(OnePass(sa, sb));

        // Taken again once the write is through: the newest block, one pass.
        ASSERT_TRUE(writer.HoldAt(Hold::BetweenChunks));
        const std::int64_t newest = writer.Next() - 1;
        if (rings.Read(a.data(), b.data(), n, 0, false, 0, false, false, lastPos)) {
            ++good;
            EXPECT_EQ(a[n - 1], static_cast<double>(newest));
            EXPECT_TRUE(OnePass(a, b));
            EXPECT_EQ(lastPos, static_cast<std::int32_t>((newest + 1) % L));
        }

        // And while the writer runs freely, whatever is served is one pass.
        writer.Release();
        for (int k = 0; k < 4; ++k) {
            std::int32_t freePos = -1;
            if (rings.Read(a.data(), b.data(), n, 0, false, 0, false, false, freePos)) {
                EXPECT_TRUE(OnePass(a, b));
            }
        }
    }
    EXPECT_EQ(retries, kRounds) << "reads over slots being written were served";
    EXPECT_EQ(good, kRounds) << "reads of a resting ring were refused";
}

} // namespace
} // namespace quorvel
