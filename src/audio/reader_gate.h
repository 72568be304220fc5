#pragma once

// Lets any number of threads read something that its owner replaces or frees from time to time
// (a driver's capture rings, the running driver itself). Readers neither lock nor wait: they
// pass the gate while it is open and are turned away while it is closed. The owner closes the
// gate and waits until the last reader inside has left before it frees what the gate guards, so
// a reader never touches freed memory.

#include "audio/capture_rings.h"

#include <atomic>
#include <chrono>

namespace quorvel {

class ReaderGate {
public:
    // A reader's way through; true while inside. Leaving happens when it goes out of scope.
    class Pass {
    public:
        Pass() = default;
        Pass(Pass&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
        Pass& operator=(Pass&&) = delete;
        ~Pass() {
            if (gate_) gate_->leave();
        }
        explicit operator bool() const { return gate_ != nullptr; }

    private:
        friend class ReaderGate;
        explicit Pass(ReaderGate* gate) : gate_(gate) {}
        ReaderGate* gate_ = nullptr;
    };

    ReaderGate() = default;
    ReaderGate(const ReaderGate&) = delete;
    ReaderGate& operator=(const ReaderGate&) = delete;

    // Any thread; never blocks.
    [[nodiscard]] Pass Enter() noexcept {
        readers_.fetch_add(1, std::memory_order_seq_cst);
        if (!open_.load(std::memory_order_seq_cst)) {
            leave();
            return Pass{};
        }
        return Pass{this};
    }

    // The owner's side, one thread at a time.
    void Open() noexcept { open_.store(true, std::memory_order_seq_cst); }
    // Turns new readers away and waits up to `patience` for those inside. True when none is
    // left, so that what the gate guards may go; false when a reader is still inside.
    bool Close(std::chrono::milliseconds patience) noexcept;
    bool IsOpen() const noexcept { return open_.load(std::memory_order_acquire); }
    // Readers inside now (for checks; changes at any moment).
    int Inside() const noexcept { return readers_.load(std::memory_order_acquire); }

private:
    void leave() noexcept { readers_.fetch_sub(1, std::memory_order_release); }

    std::atomic<int> readers_{0};
    std::atomic<bool> open_{false};
};

// A driver's capture read and counter reset through its gate: false while the gate is closed or
// no rings are published.
inline bool GatedRead(ReaderGate& gate, const std::atomic<CaptureRings*>& rings, double* bufA,
                      double* bufB, std::int32_t n, std::int32_t minNew, bool relatch,
                      std::int32_t delay, bool sinceReset, bool swap, std::int32_t& lastPos) {
    const ReaderGate::Pass pass = gate.Enter();
    if (!pass) return false;
    CaptureRings* r = rings.load(std::memory_order_acquire);
    return r && r->Read(bufA, bufB, n, minNew, relatch, delay, sinceReset, swap, lastPos);
}

inline bool GatedDropoutSince(ReaderGate& gate, const std::atomic<CaptureRings*>& rings,
                              std::int32_t endPos, std::int32_t frames) {
    const ReaderGate::Pass pass = gate.Enter();
    if (!pass) return false;
    CaptureRings* r = rings.load(std::memory_order_acquire);
    return r && r->DropoutSince(endPos, frames);
}

inline bool GatedReset(ReaderGate& gate, const std::atomic<CaptureRings*>& rings) {
    const ReaderGate::Pass pass = gate.Enter();
    if (!pass) return false;
    CaptureRings* r = rings.load(std::memory_order_acquire);
    if (!r) return false;
    r->ResetSamplingCounter();
    return true;
}

} // namespace quorvel
