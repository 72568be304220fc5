#include "audio/capture_rings.h"

#include <algorithm>
#include <cstdlib>

namespace quorvel {

namespace {

// A reader overtaken this often in a row gives up (the writer is far faster than the copy).
constexpr int kReadAttempts = 4;

double take(const double& slot) noexcept {
    // A load changes nothing; atomic_ref only comes for non-const objects.
    return std::atomic_ref<double>(const_cast<double&>(slot)).load(std::memory_order_relaxed);
}

// Copies n samples of the ring from slot `start` on, as one or two contiguous runs.
void copyRuns(double* to, const double* ring, std::int64_t start, std::int64_t n) noexcept {
    const std::int64_t first = std::min(n, CaptureRings::kLength - start);
    for (std::int64_t j = 0; j < first; ++j)
        to[j] = take(ring[start + j]);
    for (std::int64_t j = first; j < n; ++j)
        to[j] = take(ring[j - first]);
}

} // namespace

CaptureRings::CaptureRings(std::int32_t writeIndex)
    : a_(std::make_unique<double[]>(kLength)), b_(std::make_unique<double[]>(kLength)),
      total_(writeIndex & kMask), limit_(writeIndex & kMask) {}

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

bool CaptureRings::Read(double* bufA, double* bufB, std::int32_t n, std::int32_t minNew,
                        bool relatch, std::int32_t delay, bool sinceReset, bool swap,
                        std::int32_t& lastPos) noexcept {
    if (!bufA || !bufB || n < 0) return false;
    // Beyond the ring the two ends would wrap onto themselves.
    const std::int64_t span = static_cast<std::int64_t>(n) + std::llabs(delay);
    if (span > kLength) return false;
    const std::int64_t last = lastPos < 0 ? -1 : lastPos & kMask;
    const double* first = swap ? b_.get() : a_.get();
    const double* second = swap ? a_.get() : b_.get();

    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        const std::int64_t total = total_.load(std::memory_order_acquire);
        const std::int64_t w = total & kMask;
        if (sinceReset) {
            // A reset newer than the count read above is no sample yet; a full ring since the
            // reset is always enough.
            const std::int64_t since =
                std::max<std::int64_t>(0, total - resetAt_.load(std::memory_order_acquire));
            if (since < kLength && since < minNew) return false;
        } else if (last >= 0) {
            const std::int64_t fresh = (w - last) & kMask;
            if (fresh < n) return false;
        }

        // A positive delay makes the first channel end that many samples before the newest, a
        // negative one the second.
        const std::int64_t endA = delay > 0 ? w - delay : w;
        const std::int64_t endB = delay > 0 ? w : w + delay;
        copyRuns(bufA, first, (endA - n) & kMask, n);
        copyRuns(bufB, second, (endB - n) & kMask, n);

        // Whatever the writer has begun to write since: when it reached back to the oldest
        // slot copied, the copy mixes two passes of the ring and is taken again.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (limit_.load(std::memory_order_relaxed) - kLength > total - span) continue;

        if (relatch) resetAt_.store(total, std::memory_order_release);
        lastPos = static_cast<std::int32_t>(w);
        return true;
    }
    return false;
}

} // namespace quorvel
