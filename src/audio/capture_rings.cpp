#include "audio/capture_rings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <limits>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quorvel {

namespace {

// A reader overtaken this often in a row gives up (the writer is far faster than the copy).
constexpr int kReadAttempts = 4;

// A sample, loaded with acquire: when it is one the writer has begun since, the limit it announced
// before is seen by the check after the copy.
double take(const double& slot) noexcept {
    // A load changes nothing; atomic_ref only comes for non-const objects.
    return std::atomic_ref<double>(const_cast<double&>(slot)).load(std::memory_order_acquire);
}

// Copies n samples of the ring from slot `start` on, as one or two contiguous runs.
void copyRuns(double* to, const double* ring, std::int64_t start, std::int64_t n) noexcept {
    const std::int64_t first = std::min(n, CaptureRings::kLength - start);
    for (std::int64_t j = 0; j < first; ++j)
        to[j] = take(ring[start + j]);
    for (std::int64_t j = first; j < n; ++j)
        to[j] = take(ring[j - first]);
}

// A place where one waiting thread sleeps: the clock reading it waits for, and the word it
// sleeps on, which is bumped to wake it.
struct WaitSlot {
    std::atomic<std::int64_t> target{-1};
    std::atomic<std::uint32_t> word{0};
};
// A free slot, and one whose thread has been woken or has not entered its target yet.
constexpr std::int64_t kFree = -1;
constexpr std::int64_t kNoTarget = std::numeric_limits<std::int64_t>::max();
// More threads than the program has readers; a thread that finds none free pauses instead.
constexpr int kWaitSlots = 32;

// The program's capture clock and its waiters.
struct Clock {
    // Frames written by every ring.
    std::atomic<std::int64_t> frames{0};
    // Bumped by WakeWaiters: the tickets.
    std::atomic<std::uint32_t> generation{0};
    // Threads inside a wait.
    std::atomic<std::int32_t> waiters{0};
    WaitSlot slots[kWaitSlots];
};

Clock& clock() noexcept {
    static Clock instance;
    return instance;
}

// The clock reading at which this thread's last read that lacked samples will have them; -1
// after any other read.
thread_local std::int64_t readyAt = -1;

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

std::uint32_t* wordAddress(std::atomic<std::uint32_t>& word) noexcept {
    return reinterpret_cast<std::uint32_t*>(&word);
}

// Sleeps while the word holds `expected`, at most `ms`; any wake-up, signal or change returns.
void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected, std::int32_t ms) noexcept {
    timespec timeout{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    ::syscall(SYS_futex, wordAddress(word), FUTEX_WAIT_PRIVATE, expected, &timeout, nullptr, 0);
}

void wake(WaitSlot& slot) noexcept {
    slot.word.fetch_add(1, std::memory_order_seq_cst);
    ::syscall(SYS_futex, wordAddress(slot.word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

WaitSlot* claimSlot(Clock& c) noexcept {
    for (WaitSlot& slot : c.slots) {
        std::int64_t free = kFree;
        if (slot.target.load(std::memory_order_relaxed) == kFree &&
            slot.target.compare_exchange_strong(free, kNoTarget, std::memory_order_seq_cst))
            return &slot;
    }
    return nullptr;
}

} // namespace

void CaptureRings::AdvanceClock(std::int64_t n) noexcept {
    Clock& c = clock();
    const std::int64_t now = c.frames.fetch_add(n, std::memory_order_seq_cst) + n;
    if (c.waiters.load(std::memory_order_seq_cst) == 0) return;
    // Only the threads whose samples have come are woken, each once.
    for (WaitSlot& slot : c.slots) {
        std::int64_t target = slot.target.load(std::memory_order_seq_cst);
        if (target < 0 || target > now) continue;
        if (slot.target.compare_exchange_strong(target, kNoTarget, std::memory_order_seq_cst))
            wake(slot);
    }
}

std::uint32_t CaptureRings::WaitTicket() noexcept {
    return clock().generation.load(std::memory_order_seq_cst);
}

std::int64_t CaptureRings::CaptureClock() noexcept {
    return clock().frames.load(std::memory_order_seq_cst);
}

void CaptureRings::WakeWaiters() noexcept {
    Clock& c = clock();
    // A thread that takes its slot after this look sees the new generation before it sleeps.
    c.generation.fetch_add(1, std::memory_order_seq_cst);
    for (WaitSlot& slot : c.slots)
        if (slot.target.load(std::memory_order_seq_cst) != kFree) wake(slot);
}

CaptureRings::WaitResult CaptureRings::WaitForMissingFrames(std::uint32_t ticket,
                                                            std::int32_t timeoutMs) noexcept {
    const std::int64_t target = readyAt;
    if (target < 0) return WaitResult::NothingToWait;
    Clock& c = clock();
    if (c.generation.load(std::memory_order_seq_cst) != ticket) return WaitResult::Interrupted;
    WaitSlot* slot = claimSlot(c);
    if (!slot) return WaitResult::NothingToWait;
    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    c.waiters.fetch_add(1, std::memory_order_seq_cst);
    bool arrived = false;
    while (true) {
        // The word first: a wake-up after this is not missed by the sleep below.
        const std::uint32_t seen = slot->word.load(std::memory_order_seq_cst);
        // Enter the target, then look at the clock: either the writer sees the target or this
        // thread sees the frames.
        slot->target.store(target, std::memory_order_seq_cst);
        // The ticket was taken before the read; a WakeWaiters since then ends the wait.
        if (c.generation.load(std::memory_order_seq_cst) != ticket) break;
        if (c.frames.load(std::memory_order_seq_cst) >= target) {
            arrived = true;
            break;
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
        if (left <= 0) break;
        futexWait(slot->word, seen,
                  static_cast<std::int32_t>(std::min<std::int64_t>(left, INT_MAX)));
    }
    c.waiters.fetch_sub(1, std::memory_order_seq_cst);
    slot->target.store(kFree, std::memory_order_seq_cst);
    arrived = arrived || c.frames.load(std::memory_order_seq_cst) >= target;
    return arrived ? WaitResult::Arrived : WaitResult::Interrupted;
}

CaptureRings::CaptureRings(std::int32_t writeIndex)
    : a_(std::make_unique<double[]>(kLength)), b_(std::make_unique<double[]>(kLength)),
      first_(writeIndex & kMask), total_(writeIndex & kMask), limit_(writeIndex & kMask) {}

void CaptureRings::Write(const double* a, const double* b, std::int32_t n) {
    Write(n, [a, b](std::int32_t i, double& first, double& second) {
        first = a[i];
        second = b[i];
    });
}

void CaptureRings::ResetSamplingCounter() noexcept {
    resetAt_.store(total_.load(std::memory_order_acquire), std::memory_order_release);
}

std::int32_t CaptureRings::WriteIndex() const noexcept {
    return static_cast<std::int32_t>(total_.load(std::memory_order_acquire) & kMask);
}

std::int32_t CaptureRings::WrapCount() const noexcept {
    const std::int64_t total = total_.load(std::memory_order_acquire);
    const std::int64_t reset = resetAt_.load(std::memory_order_acquire);
    return static_cast<std::int32_t>(std::max<std::int64_t>(0, (total >> 20) - (reset >> 20)));
}

std::int32_t CaptureRings::ResetMark() const noexcept {
    return static_cast<std::int32_t>(resetAt_.load(std::memory_order_acquire) & kMask);
}

std::int64_t CaptureRings::FramesWritten() const noexcept {
    return total_.load(std::memory_order_acquire);
}

void CaptureRings::MarkDropout(std::int64_t reachAhead) noexcept {
    const std::int64_t reach =
        total_.load(std::memory_order_relaxed) + std::max<std::int64_t>(0, reachAhead);
    std::int64_t old = dropoutReach_.load(std::memory_order_relaxed);
    while (old < reach && !dropoutReach_.compare_exchange_weak(
                              old, reach, std::memory_order_release, std::memory_order_relaxed)) {
    }
}

bool CaptureRings::DropoutSince(std::int32_t endPos, std::int32_t frames) const noexcept {
    const std::int64_t reach = dropoutReach_.load(std::memory_order_acquire);
    if (reach == kNoDropout) return false;
    const std::int64_t total = total_.load(std::memory_order_acquire);
    // The count at the block's end: the newest frame count whose low bits are endPos.
    const std::int64_t end = total - ((total - endPos) & kMask);
    return reach > end - std::max<std::int32_t>(frames, 0);
}

bool CaptureRings::Read(double* bufA, double* bufB, std::int32_t n, std::int32_t minNew,
                        bool relatch, std::int32_t delay, bool sinceReset, bool swap,
                        std::int32_t& lastPos) noexcept {
    readyAt = -1;
    if (!bufA || !bufB || n < 0) return false;
    // Beyond the ring the two ends would wrap onto themselves.
    const std::int64_t span = static_cast<std::int64_t>(n) + std::llabs(delay);
    if (span > kLength) return false;
    const std::int64_t last = lastPos < 0 ? -1 : lastPos & kMask;
    const double* first = swap ? b_.get() : a_.get();
    const double* second = swap ? a_.get() : b_.get();

    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        // The clock is read first: it is advanced after the write count, so the reading may
        // lag the count and a wait for it end early, never late.
        const std::int64_t clockNow = clock().frames.load(std::memory_order_seq_cst);
        const std::int64_t total = total_.load(std::memory_order_acquire);
        const std::int64_t w = total & kMask;
        // A block reaching back before the first write would hand out slots no sample was ever
        // written to (a delay found in them is nonsense): wait until the rings hold the span.
        if (total - first_ < span) {
            readyAt = clockNow + (span - (total - first_));
            return false;
        }
        if (sinceReset) {
            // A reset newer than the count read above is no sample yet; a full ring since the
            // reset is always enough.
            const std::int64_t since =
                std::max<std::int64_t>(0, total - resetAt_.load(std::memory_order_acquire));
            if (since < kLength && since < minNew) {
                readyAt = clockNow + (std::min<std::int64_t>(minNew, kLength) - since);
                return false;
            }
        } else if (last >= 0) {
            const std::int64_t fresh = (w - last) & kMask;
            if (fresh < n) {
                readyAt = clockNow + (n - fresh);
                return false;
            }
        }

        // A positive delay makes the first channel end that many samples before the newest, a
        // negative one the second.
        const std::int64_t endA = delay > 0 ? w - delay : w;
        const std::int64_t endB = delay > 0 ? w : w + delay;
        copyRuns(bufA, first, (endA - n) & kMask, n);
        copyRuns(bufB, second, (endB - n) & kMask, n);

        // Whatever the writer has begun to write since: when it reached back to the oldest
        // slot copied, the copy mixes two passes of the ring and is taken again.
        if (limit_.load(std::memory_order_relaxed) - kLength > total - span) continue;

        if (relatch) resetAt_.store(total, std::memory_order_release);
        lastPos = static_cast<std::int32_t>(w);
        return true;
    }
    return false;
}

} // namespace quorvel
