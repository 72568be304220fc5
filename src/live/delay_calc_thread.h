#pragma once

// The delay thread of the transfer mode: over and over it takes the newest 32768 samples of
// both channels (the measurement 256 samples older than the reference, without the live delay),
// windows them with the flat-top window, divides the measurement spectrum by the reference
// spectrum above bin 48, turns the quotient back into an impulse response and posts the position
// of its largest magnitude, less 256, as WM_VIEWCMD 29: the delay in samples, positive when the
// measurement lags. Paced at 0.8 of the block's duration. Nothing is posted when the block
// clips, the reference is below 0.2 × the level limit above bin 48, a transform failed or the
// impulse is zero everywhere.

#include "platform/sync/event.h"
#include "platform/sync/thread.h"

#include <atomic>
#include <cstdint>

namespace quorvel {

class LiveAnalyserData;

inline constexpr std::int32_t kDelayBlock = 32768;
inline constexpr std::int32_t kDelayReadOffset = -256;

class TDelayCalcThread final : public platform::Thread {
public:
    explicit TDelayCalcThread(LiveAnalyserData& data);
    ~TDelayCalcThread() override;

    void RequestReset() { resetRequested_.store(true); }
    void RequestRefresh() { refreshRequested_.store(true); }
    std::int64_t Posts() const { return posts_.load(); }
    // How often the thread began to rest while the display held.
    std::int64_t HeldRests() const { return heldRests_.load(); }

protected:
    void Execute() override;

private:
    void UpdatePeriod();

    LiveAnalyserData& data_;
    std::atomic<bool> refreshRequested_{true};
    std::atomic<bool> resetRequested_{true};
    std::atomic<std::int64_t> posts_{0};
    std::atomic<std::int64_t> heldRests_{0};
    platform::Event nudge_{platform::EventReset::Auto, false};
    double threshold_ = 0.0;
    std::int64_t dueMs_ = 1000;
};

// One pass on blocks of kDelayBlock samples (the measurement block read 256 samples older):
// the posted delay, or nothing. Shared with the tests.
struct DelayEstimate {
    bool valid = false;
    std::int32_t delay = 0;
};
DelayEstimate EstimateDelay(const double* reference, const double* measurement, double threshold);

} // namespace quorvel
