#pragma once

// The seven band threads of the transfer mode. Each covers one octave band of the 310-line
// table with bins 32..63 of its own transform size (bins 11..63 of the largest), and repeats one
// cycle: wait for its pacing timer, read its transform size of fresh samples with the live delay
// applied, drop a block that clips, transform both channels, feed its band's bins into its band
// estimator and copy the lines into the analyser's table under "Party".
//
//   class                 N      lines    bins
//   TLowTransCalc         32768  0-52     11-63
//   TLowMidTransCalc      16384  53-84    32-63
//   TMidTransCalc         8192   85-116   32-63
//   THighMidTransCalc     4096   117-148  32-63
//   THighTransCalc        2048   149-180  32-63
//   TUltraHighTransCalc   1024   181-212  32-63   (extended-precision transform)
//   TMegaHighTransCalc    512    213-244  32-63   (extended-precision transform)
//
// A reset asked for while "Party" cannot be had stays pending, and no block is fed to the
// estimator until it has been carried out. The stop event ends the thread's loop.

#include "live/band_estimator.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"

#include <atomic>
#include <cstdint>
#include <string_view>

namespace quorvel {

class LiveAnalyserData;
struct TLiveTransferLine;

struct BandParameters {
    std::int32_t fftSize;
    std::int32_t firstLine;
    std::int32_t lines;
    std::int32_t firstBin;
    bool extended;
    std::string_view resetFailureText; // empty: nothing logged
    std::string_view cycleFailureText;
};

// The seven bands, lowest first.
extern const BandParameters kBandTable[7];

class TBandTransferThread : public platform::Thread {
public:
    TBandTransferThread(LiveAnalyserData& data, const BandParameters& band);
    ~TBandTransferThread() override;

    void RequestReset() {
        resetRequested_.store(true);
        nudge_.Set(); // a band resting while the display holds clears its lines at once
    }
    void RequestRefresh() { refreshRequested_.store(true); }
    const BandParameters& Band() const { return band_; }

    // Blocks taken into the estimator since the start (for checks and the benchmark).
    std::int64_t BlocksTaken() const { return blocksTaken_.load(); }
    // The last block's per-line spectrum values, kept for checks: reference and measurement.
    std::int64_t Cycles() const { return cycles_.load(); }
    // How often the band began to rest while the display held.
    std::int64_t HeldRests() const { return heldRests_.load(); }

protected:
    void Execute() override;

private:
    void UpdatePeriod();
    bool Reset(); // false: "Party" not had, the request stays

    LiveAnalyserData& data_;
    const BandParameters band_;
    TBandEstimator estimator_;
    std::atomic<bool> refreshRequested_{false};
    std::atomic<bool> resetRequested_{true};
    std::atomic<std::int64_t> blocksTaken_{0};
    std::atomic<std::int64_t> cycles_{0};
    std::atomic<std::int64_t> heldRests_{0};
    platform::Event nudge_{platform::EventReset::Auto, false};
    double threshold_ = 0.0;
    std::int64_t dueMs_ = 0;
    std::int32_t periodLowLimit_ = 0;
};

class TLowTransCalc final : public TBandTransferThread {
public:
    explicit TLowTransCalc(LiveAnalyserData& d) : TBandTransferThread(d, kBandTable[0]) {}
};
class TLowMidTransCalc final : public TBandTransferThread {
public:
    explicit TLowMidTransCalc(LiveAnalyserData& d) : TBandTransferThread(d, kBandTable[1]) {}
};
class TMidTransCalc final : public TBandTransferThread {
public:
    explicit TMidTransCalc(LiveAnalyserData& d) : TBandTransferThread(d, kBandTable[2]) {}
};
class THighMidTransCalc final : public TBandTransferThread {
public:
    explicit THighMidTransCalc(LiveAnalyserData& d) : TBandTransferThread(d, kBandTable[3]) {}
};
class THighTransCalc final : public TBandTransferThread {
public:
    explicit THighTransCalc(LiveAnalyserData& d) : TBandTransferThread(d, kBandTable[4]) {}
};
class TUltraHighTransCalc final : public TBandTransferThread {
public:
    explicit TUltraHighTransCalc(LiveAnalyserData& d) : TBandTransferThread(d, kBandTable[5]) {}
};
class TMegaHighTransCalc final : public TBandTransferThread {
public:
    explicit TMegaHighTransCalc(LiveAnalyserData& d) : TBandTransferThread(d, kBandTable[6]) {}
};

// Shared by the live threads: the pacing period in ms of `samples` at fs, divided by the pacing
// speed; at least 1 ms.
std::int64_t PacingMs(double samples, std::int32_t fs, double speed);
// Copies the estimator's lines that have a new value into the table's records from `lines`,
// with the count capped at 66 when `capCount` is set.
void WriteEstimatorLines(const TBandEstimator& estimator, TLiveTransferLine* lines, bool capCount);
// True once the (manual-reset) stop event is set.
bool StopSet(platform::Event& stop);
// A sample of either block above 0.98 in magnitude, or a missing block.
bool BlockClips(const double* a, const double* b, std::size_t n);
// Per line of `lines` grid points from `first`: the microphone correction (corrMag,
// corrPhase) at the line's frequency, read from the program-wide table between its points, or
// nothing when the analyser's header does not ask for it. True when `out` was filled.
bool MicCorrectionForLines(const LiveAnalyserData& data, int first, int lines, TPolar* out);

} // namespace quorvel
