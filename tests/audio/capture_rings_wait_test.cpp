// Waiting for samples: a read that found too few waits on the capture clock for exactly what it
// lacked, and a wake-up of all waiters ends every wait.

#include "audio/capture_rings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using Wait = CaptureRings::WaitResult;

// Longer than any test runs: a wait that returns did so for its own reason, not the time-out.
constexpr std::int32_t kNever = 120000;

// Writes `n` frames numbered from `first` (second channel: minus the number).
void writeCounted(CaptureRings& rings, std::int64_t first, std::int32_t n) {
    rings.Write(n, [first](std::int32_t i, double& a, double& b) {
        a = static_cast<double>(first + i);
        b = -static_cast<double>(first + i);
    });
}

struct Request {
    std::int32_t n;
    std::int32_t minNew;
    bool sinceReset;
};

// A read that is not ready notes what it lacks; the clock must advance by exactly that much
// before the wait reports the samples as arrived, and then the read is ready.
TEST(CaptureRingsWait, ArrivedExactlyWhenTheLackingFramesAreWritten) {
    const Request requests[] = {
        {512, 0, false},    // n fresh frames since the caller's last read
        {2048, 2048, true}, // minNew frames since the reset mark
        {100, 3000, true},  // minNew larger than the block
    };
    for (const Request& r : requests) {
        CaptureRings rings;
        writeCounted(rings, 0, 5000);
        rings.ResetSamplingCounter();
        std::vector<double> a(r.n), b(r.n);
        std::int32_t lastPos = rings.WriteIndex();
        const std::int32_t need = r.sinceReset ? r.minNew : r.n;
        writeCounted(rings, 5000, 7); // a few frames already there
        const std::uint32_t ticket = CaptureRings::WaitTicket();
        ASSERT_FALSE(
            rings.Read(a.data(), b.data(), r.n, r.minNew, false, 0, r.sinceReset, false, lastPos));
        const std::int64_t before = CaptureRings::CaptureClock();
        // One frame short: nothing to wake for yet; the wait runs into a zero time-out.
        writeCounted(rings, 5007, need - 8);
        EXPECT_EQ(CaptureRings::WaitForMissingFrames(ticket, 0), Wait::Interrupted) << need;
        writeCounted(rings, 5000 + need - 1, 1);
        EXPECT_EQ(CaptureRings::CaptureClock(), before + need - 7);
        EXPECT_EQ(CaptureRings::WaitForMissingFrames(ticket, kNever), Wait::Arrived) << need;
        ASSERT_TRUE(
            rings.Read(a.data(), b.data(), r.n, r.minNew, false, 0, r.sinceReset, false, lastPos));
        EXPECT_EQ(a.back(), 5000.0 + need - 1); // the newest frame is the last one written
    }
}

TEST(CaptureRingsWait, NothingToWaitForAfterAReadyOrRefusedRead) {
    CaptureRings rings;
    writeCounted(rings, 0, 4096);
    std::vector<double> a(1024), b(1024);
    std::int32_t lastPos = -1;
    ASSERT_TRUE(rings.Read(a.data(), b.data(), 1024, 0, false, 0, false, false, lastPos));
    EXPECT_EQ(CaptureRings::WaitForMissingFrames(CaptureRings::WaitTicket(), kNever),
              Wait::NothingToWait);
    // Not ready first, then a request the ring cannot serve: the second read decides.
    ASSERT_FALSE(rings.Read(a.data(), b.data(), 1024, 0, false, 0, false, false, lastPos));
    std::int32_t anyPos = -1;
    ASSERT_FALSE(rings.Read(a.data(), b.data(), 1024, 0, false, CaptureRings::kLength, false, false,
                            anyPos));
    EXPECT_EQ(CaptureRings::WaitForMissingFrames(CaptureRings::WaitTicket(), kNever),
              Wait::NothingToWait);
}

// What a thread lacked is its own: another thread's reads do not change it.
TEST(CaptureRingsWait, EachThreadWaitsForWhatItsOwnReadLacked) {
    CaptureRings rings;
    writeCounted(rings, 0, 1000);
    std::vector<double> a(256), b(256);
    std::int32_t lastPos = rings.WriteIndex();
    const std::uint32_t ticket = CaptureRings::WaitTicket();
    ASSERT_FALSE(rings.Read(a.data(), b.data(), 256, 0, false, 0, false, false, lastPos));
    std::thread other([&] {
        std::vector<double> x(64), y(64);
        std::int32_t pos = -1;
        EXPECT_TRUE(rings.Read(x.data(), y.data(), 64, 0, false, 0, false, false, pos));
    });
    other.join();
    writeCounted(rings, 1000, 256);
    EXPECT_EQ(CaptureRings::WaitForMissingFrames(ticket, kNever), Wait::Arrived);
}

// A ticket taken before a wake-up makes the wait return at once: a stop announced between the
// reader's look at its stop flag and its wait is not missed.
TEST(CaptureRingsWait, AWakeUpAfterTheTicketEndsTheWaitAtOnce) {
    CaptureRings rings;
    std::vector<double> a(512), b(512);
    std::int32_t lastPos = rings.WriteIndex();
    const std::uint32_t ticket = CaptureRings::WaitTicket();
    ASSERT_FALSE(rings.Read(a.data(), b.data(), 512, 0, false, 0, false, false, lastPos));
    CaptureRings::WakeWaiters();
    EXPECT_EQ(CaptureRings::WaitForMissingFrames(ticket, kNever), Wait::Interrupted);
}

// Waiters in other threads, sleeping for frames that never come, are all ended by one wake-up.
TEST(CaptureRingsWait, WakeWaitersEndsEveryWait) {
    CaptureRings rings;
    constexpr int kWaiters = 4;
    std::atomic<int> waiting{0};
    std::vector<std::future<Wait>> results;
    for (int t = 0; t < kWaiters; ++t) {
        results.push_back(std::async(std::launch::async, [&] {
            std::vector<double> a(4096), b(4096);
            std::int32_t lastPos = rings.WriteIndex();
            const std::uint32_t ticket = CaptureRings::WaitTicket();
            EXPECT_FALSE(rings.Read(a.data(), b.data(), 4096, 0, false, 0, false, false, lastPos));
            waiting.fetch_add(1);
            return CaptureRings::WaitForMissingFrames(ticket, kNever);
        }));
    }
    // Each waiter took its ticket before it said so; one wake-up after that ends every wait.
    while (waiting.load() < kWaiters)
        std::this_thread::yield();
    CaptureRings::WakeWaiters();
    for (auto& r : results) {
        ASSERT_EQ(r.wait_for(60s), std::future_status::ready);
        EXPECT_EQ(r.get(), Wait::Interrupted);
    }
}

// Two readers that lack different numbers of frames: each wait ends when its own frames have
// come, the nearer one first, the other not before its own.
TEST(CaptureRingsWait, EachWaiterEndsWithItsOwnFrames) {
    CaptureRings rings;
    std::atomic<int> waiting{0};
    const auto waitFor = [&](std::int32_t n) {
        return std::async(std::launch::async, [&rings, &waiting, n] {
            std::vector<double> a(n), b(n);
            std::int32_t lastPos = rings.WriteIndex();
            const std::uint32_t ticket = CaptureRings::WaitTicket();
            EXPECT_FALSE(rings.Read(a.data(), b.data(), n, 0, false, 0, false, false, lastPos));
            waiting.fetch_add(1);
            return CaptureRings::WaitForMissingFrames(ticket, kNever);
        });
    };
    auto nearer = waitFor(100);
    auto farther = waitFor(10000);
    while (waiting.load() < 2)
        std::this_thread::yield();
    writeCounted(rings, 0, 100);
    ASSERT_EQ(nearer.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(nearer.get(), Wait::Arrived);
    // The farther one cannot have ended: its frames are not there and no time ran out.
    EXPECT_EQ(farther.wait_for(0s), std::future_status::timeout);
    writeCounted(rings, 100, 9899);
    EXPECT_EQ(farther.wait_for(0s), std::future_status::timeout);
    writeCounted(rings, 9999, 1);
    ASSERT_EQ(farther.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(farther.get(), Wait::Arrived);
}

// A reader and a writer at full speed: the reader's waits all end because its samples came (a
// write in flight during the read may make one end a little early, and the reader then waits
// again), never for want of a wake-up, and the blocks follow each other without overlap.
TEST(CaptureRingsWait, ConsecutiveBlocksFromAWaitingReader) {
    CaptureRings rings;
    constexpr std::int32_t kBlock = 1000;
    constexpr int kBlocks = 300;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::int64_t next = 0;
        while (!done.load()) {
            writeCounted(rings, next, 97);
            next += 97;
            std::this_thread::yield();
        }
    });
    std::vector<double> a(kBlock), b(kBlock);
    std::int32_t lastPos = -1;
    // The first block waits until the rings hold one.
    while (true) {
        const std::uint32_t ticket = CaptureRings::WaitTicket();
        if (rings.Read(a.data(), b.data(), kBlock, 0, false, 0, false, false, lastPos)) break;
        ASSERT_EQ(CaptureRings::WaitForMissingFrames(ticket, kNever), Wait::Arrived);
    }
    double newest = a.back();
    int waits = 0;
    for (int block = 0; block < kBlocks; ++block) {
        while (true) {
            const std::uint32_t ticket = CaptureRings::WaitTicket();
            if (rings.Read(a.data(), b.data(), kBlock, 0, false, 0, false, false, lastPos)) break;
            ASSERT_EQ(CaptureRings::WaitForMissingFrames(ticket, kNever), Wait::Arrived);
            ++waits;
        }
        // At least a block further than the last one, and the block is one run of frames.
        ASSERT_GE(a.back(), newest + kBlock);
        ASSERT_EQ(a.back() - a.front(), kBlock - 1.0);
        newest = a.back();
    }
    done.store(true);
    writer.join();
    EXPECT_GT(waits, 0);
}

} // namespace
} // namespace quorvel
