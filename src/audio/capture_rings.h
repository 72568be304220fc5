#pragma once

// The captured audio of a running driver: one ring of 2^20 doubles (full scale 1.0) per input
// channel, `RingA` for the first channel of each frame and `RingB` for the second, written by the
// driver as buffers arrive and read by any number of threads through the capture read
// (ReadInputBlock, audio_control.h).
//
// The ring's position as the program sees it: `WriteIndex`, the slot of the next frame (the
// newest sample sits at `WriteIndex` - 1); `ResetMark`, the write index when the sampling counter
// was last reset; `WrapCount`, how often the write index went from 2^20 - 1 back to 0 since then.
// Inside, both are kept as one 64-bit count of the frames written, so that a reader always sees
// the write index and the wrap count of the same moment, and a reset is a single store.
//
// There is one writer. Readers take no lock: they copy while the writer goes on. A copy that the
// writer overtook (it wrote over a slot the copy was taking) is noticed and taken again, so a
// reader never gets a block made of two different passes of the ring.
//
// Waiting for samples: every ring of the program advances one capture clock, the frames written
// by any of them. A read that is not ready notes, for its thread, the clock reading at which the
// samples it lacks will be there; the reader then waits on the clock (WaitForMissingFrames)
// instead of sleeping blindly and retrying. Each waiting thread sleeps in a place of its own;
// the writer looks at those places only when a thread waits, and wakes just the threads whose
// readings are reached, without a lock or an allocation. A waiter may be woken early (by a write
// that was under way during its read: it reads again and waits again), never late;
// WakeWaiters ends every wait at once, for a reader that is told to stop.

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>

namespace quorvel {

class CaptureRings {
public:
    static constexpr std::int32_t kLength = 1 << 20;

    // Both rings zero; the next frame goes to slot `writeIndex` (a driver's new rings continue
    // where its previous ones ended); reset mark and wrap count 0.
    explicit CaptureRings(std::int32_t writeIndex = 0);
    CaptureRings(const CaptureRings&) = delete;
    CaptureRings& operator=(const CaptureRings&) = delete;

    // ---- the writer (one thread at a time) -------------------------------------------------
    // Appends `n` frames: frame(i, a, b) sets the two samples of frame i. Allocates nothing.
    template <class FrameSource>
    void Write(std::int32_t n, FrameSource&& frame);
    void Write(const double* a, const double* b, std::int32_t n);

    // ---- any thread ------------------------------------------------------------------------
    // Marks the present as the start of a measurement: `ResetMark` := `WriteIndex`, `WrapCount`
    // := 0.
    void ResetSamplingCounter() noexcept;

    std::int32_t WriteIndex() const noexcept;
    std::int32_t WrapCount() const noexcept;
    std::int32_t ResetMark() const noexcept;
    // Frames written since the rings were made, counted from their first write index.
    std::int64_t FramesWritten() const noexcept;

    // Dropouts: a stretch the device lost, or played silent because the program was late, breaks
    // the capture's one-to-one tie to what was played. The writer marks one when it learns of it,
    // before it writes the frames that may hold it; `reachAhead` counts the frames still on their
    // way (in the device's buffers) that may hold it too.
    void MarkDropout(std::int64_t reachAhead) noexcept;
    // Whether a dropout may lie in the block of `frames` frames that ended at write index
    // `endPos` (a read's lastPos, within the last pass of the ring) or in what was written
    // after it.
    bool DropoutSince(std::int32_t endPos, std::int32_t frames) const noexcept;

    // The driver's read, the contract of ReadInputBlock (audio_control.h) with the channels
    // exchanged when `swap` is set. False, with nothing copied and nothing changed, when not
    // ready or when the request cannot be served: a null buffer, n < 0, n + |delay| beyond the
    // ring, or a copy the writer overtook again and again.
    bool Read(double* bufA, double* bufB, std::int32_t n, std::int32_t minNew, bool relatch,
              std::int32_t delay, bool sinceReset, bool swap, std::int32_t& lastPos) noexcept;

    // ---- waiting for samples (any thread) ------------------------------------------------
    // To be taken before a read that may then be waited on: a wait with a ticket taken before a
    // WakeWaiters returns at once, so a stop announced between the ticket and the wait is not
    // missed.
    static std::uint32_t WaitTicket() noexcept;
    enum class WaitResult {
        Arrived,       // the samples the read lacked should be there now: read again
        Interrupted,   // the time ran out, or the waiters were woken
        NothingToWait, // the thread's last read was ready or failed for another reason
    };
    // After a Read of this thread that was not ready for want of samples: waits until the
    // capture clock has advanced by the samples it lacked, until a WakeWaiters after `ticket`,
    // or until `timeoutMs` (at least 0) passed. With more threads waiting than there are places
    // to wait (far more than the program has readers), NothingToWait.
    static WaitResult WaitForMissingFrames(std::uint32_t ticket, std::int32_t timeoutMs) noexcept;
    // Ends every wait at once (the waiters see their tickets overtaken). Any thread.
    static void WakeWaiters() noexcept;
    // Frames written by all rings of the program so far.
    static std::int64_t CaptureClock() noexcept;

    // The rings' contents, for checks while the writer rests.
    std::span<const double> RingA() const { return {a_.get(), kLength}; }
    std::span<const double> RingB() const { return {b_.get(), kLength}; }

private:
    static constexpr std::int64_t kMask = kLength - 1;
    static constexpr std::int64_t kNoDropout = std::numeric_limits<std::int64_t>::min();
    // The writer's side of the capture clock: counts `n` frames and wakes the waiters whose
    // samples have come, when there are any.
    static void AdvanceClock(std::int64_t n) noexcept;
    // Each sample is stored with release, so that a reader who loads it (with acquire) sees the
    // limit announced before it. A fence after the announcement would say the same once, but
    // ThreadSanitizer does not follow fences; on x86-64 either store is a plain move.
    static void put(double& slot, double value) noexcept {
        std::atomic_ref<double>(slot).store(value, std::memory_order_release);
    }

    std::unique_ptr<double[]> a_;
    std::unique_ptr<double[]> b_;
    // The count the rings started at: slots before it were never written.
    const std::int64_t first_;
    // Frames written (the write index is its low 20 bits), published after the samples.
    std::atomic<std::int64_t> total_;
    // The count the writer is writing up to, announced before the samples; a reader compares
    // it with what it copied to see whether it was overtaken.
    std::atomic<std::int64_t> limit_;
    // The frame count at the last reset.
    std::atomic<std::int64_t> resetAt_{0};
    // The newest frame count a dropout may have reached; none marked yet: far in the past.
    std::atomic<std::int64_t> dropoutReach_{kNoDropout};
};

template <class FrameSource>
void CaptureRings::Write(std::int32_t n, FrameSource&& frame) {
    if (n <= 0) return;
    const std::int64_t start = total_.load(std::memory_order_relaxed); // ours alone
    const std::int64_t end = start + n;
    limit_.store(end, std::memory_order_relaxed);
    std::int64_t slot = start & kMask;
    double* a = a_.get();
    double* b = b_.get();
    for (std::int32_t i = 0; i < n; ++i) {
        double first = 0.0;
        double second = 0.0;
        frame(i, first, second);
        put(a[slot], first);
        put(b[slot], second);
        slot = (slot + 1) & kMask;
    }
    total_.store(end, std::memory_order_release);
    AdvanceClock(n);
}

} // namespace quorvel
