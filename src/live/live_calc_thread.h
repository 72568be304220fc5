#pragma once

// The live analyser's main worker, `TMATCALC`. Each cycle it waits for its pacing timer, applies
// a mode or window change the analyser asked for, reads the newest block of both channels, copies
// it into the analyser's sample buffers under "ZORNEEDSDATA", computes what the current mode
// needs and posts WM_VIEWCMD 40:
//   mode 2 (transfer)   lines 245..309 of the line table from consecutive 2048-sample blocks,
//                       with the band estimator (65 lines, no pink tilt: the spectrum builder's
//                       table weighting tilts both channels already);
//   modes 1, 7, 8       the FFT, impedance and mixed steps into the history rings;
//   modes 3, 4, 5       the band step into the history rings by the band table;
//   impulse flag        the impulse step into the impulse history and its average.
// While the display holds it reads nothing: it rests until the hold ends, a mode change or the
// impulse view wakes it, asking for a repaint once a second all the same.
// It ends when told to terminate, when the analyser goes, when its sample rate is not positive,
// or when the stop event "STOPMAT" is set.

#include "core/mess_info.h"
#include "live/band_estimator.h"
#include "platform/sync/thread.h"
#include "platform/sync/waitable_timer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvel {

class LiveAnalyserData;

inline constexpr int kTopFirstLine = 245;
inline constexpr int kTopLines = 65;
inline constexpr std::int32_t kTransferStepBlock = 2048;

class TMATCALC final : public platform::Thread {
public:
    explicit TMATCALC(LiveAnalyserData& data);
    ~TMATCALC() override;

    void RequestReset() { resetRequested_.store(true); }
    // Cycles that reached the computation, and transfer blocks taken (for checks and the
    // benchmark).
    std::int64_t Cycles() const { return cycles_.load(); }
    std::int64_t TransferBlocks() const { return transferBlocks_.load(); }
    // How often the thread began to rest while the display held.
    std::int64_t HeldRests() const { return heldRests_.load(); }
    // Impulse responses the impulse step computed.
    std::int64_t ImpulseResponses() const { return impulseResponses_.load(); }

    // The steps of the modes, on the block in the analyser's sample buffers (public for the
    // tests, which run them on blocks of their own, handed in by TakeBlock as a read would).
    double TakeBlock(std::span<const double> reference, std::span<const double> measurement);
    void TransferStep(double peak);
    void ImpedanceStep();
    void FFTStep();
    void MixedStep();
    void BandStep();
    void ImpulseStep();

protected:
    void Execute() override;

private:
    bool Reset();
    void applyChange();
    bool readBlock(int mode, std::int32_t& lastPos);
    double copyBlock(std::int32_t n);
    void bandChannel(bool measurement);
    bool takeParty(platform::TimeoutMs timeout, const char* failure);

    LiveAnalyserData& data_;
    std::atomic<bool> resetRequested_{true};
    std::atomic<std::int64_t> cycles_{0};
    std::atomic<std::int64_t> transferBlocks_{0};
    std::atomic<std::int64_t> heldRests_{0};
    std::atomic<std::int64_t> impulseResponses_{0};
    bool freeRunning_ = false;
    bool cumulative_ = false;
    double measurementPeak_ = 0.0;
    std::int32_t blockLength_ = 0;
    TBandEstimator estimator_{kTopLines, false};
    std::vector<TTracePoint> gridA_, gridB_;
    std::vector<double> captureA_, captureB_; // the read
    std::vector<double> workA_, workB_;       // the steps' own copies of the block
    std::vector<double> impulseA_, impulseB_; // the impulse step's read, half its block
    std::vector<double> impulseResult_;       // its response, until swapped into the history
    std::vector<double> magnitudes_;
    std::vector<TPolar> micBins_; // the band step's copy of the microphone correction
};

} // namespace quorvel
