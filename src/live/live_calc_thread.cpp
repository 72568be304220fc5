#include "live/live_calc_thread.h"

#include "audio/audio_control.h"
#include "core/error_log.h"
#include "dsp/fft_wrappers.h"
#include "dsp/impulse_response.h"
#include "dsp/multires_spectrum.h"
#include "dsp/window_functions.h"
#include "live/band_transfer_threads.h"
#include "live/capture_read.h"
#include "live/live_analyser_data.h"
#include "traces/mic_correction.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace quorvel {

namespace {
constexpr platform::TimeoutMs kNeedsDataWait = 10000;
constexpr platform::TimeoutMs kPartyStepWait = 10000;
constexpr platform::TimeoutMs kPartyReferenceBandWait = 4000;
constexpr platform::TimeoutMs kTopWriteWait = 500;
constexpr platform::TimeoutMs kResetWait = 400;
constexpr platform::TimeoutMs kImpulseWait = 4000;
constexpr platform::TimeoutMs kCycleWait = 200;
// While the display holds, the thread asks for a repaint this often all the same, so that a
// setting changed meanwhile shows as it did while every cycle read a block.
constexpr platform::TimeoutMs kHeldRepaintWait = 1000;
constexpr int kReadCalls = 1000;
constexpr int kImpulseTries = 51;
constexpr int kRingCounterLimit = 64;
constexpr int kMagnitudeBins = 16384;
constexpr double kPeakLimit = 0.98;
constexpr double kQuietLimit = 0.005;

void Sleep(std::int32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms, 0)));
}

bool IsBandModeNumber(int mode) {
    return mode >= kModeRta10 && mode <= kModeRta32;
}

// Visits the grid points while the previous point's frequency lies inside (0, fs/2).
template <class F>
void GridWalk(const std::vector<TTracePoint>& grid, double fs, F&& visit) {
    double previous = 1.0;
    for (int i = 0; i < kLiveLines; ++i) {
        if (!(previous > 0.0 && previous < fs / 2.0)) return;
        visit(i);
        previous = grid[i].freq;
    }
}

// Counts one more spectrum in a counter record: 1..64, wrapping with the ring-full flag unless
// the averaging is cumulative.
void CountRecord(TLiveTransferLine& record, bool cumulative) {
    ++record.count;
    if (!cumulative && record.count > kRingCounterLimit) {
        record.count = 1;
        record.ringFull = 1;
    }
}

double Magnitude(const TTracePoint& p) {
    return std::hypot(p.mag, p.phase);
}

bool SameLine(const TLiveTransferLine& a, const TLiveTransferLine& b) {
    return a.coherence == b.coherence && a.ringFull == b.ringFull && a.count == b.count &&
           a.freq == b.freq && a.value1 == b.value1 && a.value2 == b.value2 &&
           a.currentMag == b.currentMag && a.currentPhase == b.currentPhase;
}

// The transfer picture shows the line table alone. Whether the table differs from the one the
// last repaint request showed (kept in `shown`); a table that cannot be had counts as changed.
bool TransferLinesChanged(LiveAnalyserData& data, std::array<TLiveTransferLine, kLiveLines>& shown,
                          bool& shownValid) {
    if (!platform::WaitForSingle(data.Party(), kTopWriteWait).Acquired()) return true;
    bool changed = !shownValid;
    for (int i = 0; i < kLiveLines && !changed; ++i)
        changed = !SameLine(data.lines[i], shown[i]);
    if (changed) shown = data.lines;
    data.Party().Release();
    shownValid = true;
    return changed;
}
} // namespace

TMATCALC::TMATCALC(LiveAnalyserData& data)
    : data_(data), gridA_(kLiveLines), gridB_(kLiveLines), captureA_(kLiveBlock),
      captureB_(kLiveBlock), workA_(kLiveBlock), workB_(kLiveBlock), magnitudes_(kLiveBlock / 2),
      micBins_(kMagnitudeBins) {}

TMATCALC::~TMATCALC() {
    Terminate();
    data_.Wake().Set(); // a thread resting while the display holds sees the end at once
    CaptureRings::WakeWaiters();
    WaitFor(platform::kInfinite);
}

bool TMATCALC::takeParty(platform::TimeoutMs timeout, const char* failure) {
    if (platform::WaitForSingle(data_.Party(), timeout).Acquired()) return true;
    ReportError(failure);
    return false;
}

bool TMATCALC::Reset() {
    if (!data_.Alive()) return false;
    if (!platform::WaitForSingle(data_.Party(), kResetWait).Acquired())
        return false; // stays pending: the next transfer step tries again
    resetRequested_.store(false);
    for (int n = kTopFirstLine; n < kLiveLines; ++n) {
        TLiveTransferLine& line = data_.lines[n];
        line.value1 = kNoMagnitude;
        line.currentMag = kNoMagnitude;
        line.count = 0;
        line.ringFull = 0;
    }
    estimator_.Reset();
    data_.Party().Release();
    return true;
}

// A mode or window change, applied once at the start of a cycle.
void TMATCALC::applyChange() {
    const int requested = data_.requestedMode.load();
    const std::uint8_t shape = data_.requestedWindowShape.load();
    const bool modeDiffers = data_.currentMode.load() != requested;
    const bool shapeDiffers = data_.windowShape.load() != shape;
    if (!modeDiffers && !shapeDiffers) return;
    if (!platform::WaitForSingle(data_.NeedsData(), kNeedsDataWait).Acquired()) {
        ReportError("TO MATRechnen 1");
        return;
    }
    bool rebuild = false;
    if (data_.Alive() && !Terminated()) {
        if (modeDiffers) {
            data_.lastLiveMode.store(requested - 1);
            data_.currentMode.store(requested);
            // The band step needs the window table of the shape in use; build it whenever a
            // band mode is entered, not only when the shape changes.
            rebuild = IsBandModeNumber(requested);
        }
        if (shapeDiffers) {
            data_.windowShape.store(shape);
            rebuild = rebuild || data_.IsBandMode();
        }
        if (rebuild)
            BuildWindowTable(kLiveBlock, kLiveBlock, WindowTypeFromInt(data_.windowShape.load()));
    }
    data_.NeedsData().Release();
    if (data_.IsBandMode()) data_.Post(kViewClearData);
}

bool TMATCALC::readBlock(int mode, std::int32_t& lastPos) {
    const LiveSettings& s = data_.Settings();
    const std::int32_t timeOffset = s.TimeOffsetSamples;
    const std::int32_t delay =
        mode == kModeImpedance ? -timeOffset : data_.liveDelay.load() - timeOffset;
    // The band modes make one call; the others keep trying for as long as their calls with
    // back-off pauses between them would have taken, waiting for the samples in between.
    const std::int64_t budgetMs =
        IsBandModeNumber(mode) ? 0 : std::int64_t{kReadCalls - 1} * std::max(s.ReadBackoffMs, 0);
    bool failed = false;
    const auto read = [&] {
        try {
            if (mode == kModeTransfer)
                return ReadInputBlock(captureA_.data(), captureB_.data(), kTransferStepBlock,
                                      kTransferStepBlock, true, delay, true, lastPos);
            std::int32_t position = -1;
            return ReadInputBlock(captureA_.data(), captureB_.data(), kLiveBlock, kLiveBlock, true,
                                  delay, s.FreshFramesOnly, position);
        } catch (...) {
            failed = true; // an exception ends the calls
            return false;
        }
    };
    const auto cancelled = [&] {
        return failed || Terminated() || !data_.Alive() || StopSet(data_.StopMat());
    };
    return ReadWhenReady(read, cancelled, s.ReadBackoffMs, budgetMs);
}

// Copies the block into the analyser's buffers; returns the peak of either channel, and sets the
// measurement channel's peak over its newest 2048 samples.
double TMATCALC::copyBlock(std::int32_t n) {
    blockLength_ = n;
    std::copy_n(captureA_.begin(), n, workA_.begin());
    std::copy_n(captureB_.begin(), n, workB_.begin());
    measurementPeak_ = 0.0;
    if (!platform::WaitForSingle(data_.NeedsData(), kNeedsDataWait).Acquired()) return 0.0;
    std::copy_n(captureB_.begin(), n, data_.blockBuffer2.begin());
    std::copy_n(captureA_.begin(), n, data_.blockBuffer1.begin());
    data_.NeedsData().Release();
    double peak = 0.0;
    for (std::int32_t i = 0; i < n; ++i)
        peak = std::max({peak, std::fabs(captureA_[i]), std::fabs(captureB_[i])});
    for (std::int32_t i = std::max(0, n - kTransferStepBlock); i < n; ++i)
        measurementPeak_ = std::max(measurementPeak_, std::fabs(captureB_[i]));
    return peak;
}

double TMATCALC::TakeBlock(std::span<const double> reference, std::span<const double> measurement) {
    const auto n = static_cast<std::int32_t>(
        std::min({reference.size(), measurement.size(), std::size_t{kLiveBlock}}));
    std::copy_n(reference.begin(), n, captureA_.begin());
    std::copy_n(measurement.begin(), n, captureB_.begin());
    return copyBlock(n);
}

void TMATCALC::Execute() {
    platform::WaitableTimer timer(platform::TimerReset::Auto);
    platform::Event& stopMat = data_.StopMat();
    stopMat.Reset();
    resetRequested_.store(true);
    const LiveSettings& s = data_.Settings();
    std::int32_t transferPos = -1;
    // In the transfer mode a cycle that changed no line (a quiet reference, every band below the
    // level limit) asks for no repaint: the window would draw the same picture again. Once a
    // second it asks all the same, in case a paint missed the table's lock and drew the older one.
    std::array<TLiveTransferLine, kLiveLines> shownLines{};
    bool shownValid = false;
    auto lastRepaint = std::chrono::steady_clock::now();

    while (true) {
        try {
            const int requested = data_.requestedMode.load();
            cumulative_ = requested == kModeTransfer ? data_.cumulativeTransfer.load()
                                                     : data_.cumulativeSpectrum.load();
            const std::int32_t fs = data_.SampleRate();
            if (!data_.Alive() || Terminated() || fs <= 0 || StopSet(stopMat)) break;
            freeRunning_ = s.FreeRunSetting && requested != kModeTransfer &&
                           requested != kModeImpulse && requested != kModeMixed;
            const bool impulse = data_.impulseFlag.load();
            std::int64_t dueMs = 0;
            if (impulse)
                dueMs = PacingMs(data_.GetBlockSize() / 2.0, fs, s.PacingSpeed);
            else if (requested != kModeTransfer)
                dueMs = std::max<std::int64_t>(
                    1, std::llround(s.UpdateSpeedMs / (s.PacingSpeed > 0 ? s.PacingSpeed : 1.0)));
            else
                dueMs = PacingMs(1024, fs, s.PacingSpeed);
            if (!freeRunning_) timer.Set(dueMs);

            applyChange();

            if (data_.Held() && data_.Alive() && !Terminated()) {
                // While the display holds nothing is computed: rather than read a block each
                // cycle only to drop it, the thread rests until the hold ends, a mode change or
                // the impulse view wakes it, or it stops. A reset stays pending, as it did.
                heldRests_.fetch_add(1);
                if (!data_.closing.load()) data_.Post(kViewRepaint);
                const platform::WaitResult rest = platform::WaitAny(
                    {&data_.NotHeld(), &stopMat, &data_.Wake()}, kHeldRepaintWait);
                if (rest.Is(1)) break;
                shownValid = false;
                lastRepaint = std::chrono::steady_clock::now();
                continue;
            }

            if (impulse && !Terminated()) {
                ImpulseStep();
            } else {
                const int mode = data_.currentMode.load();
                if (mode != kModeTransfer) transferPos = -1;
                if (!readBlock(mode, transferPos)) {
                    Sleep(s.ReadBackoffMs);
                } else {
                    const double peak =
                        copyBlock(mode == kModeTransfer ? kTransferStepBlock : kLiveBlock);
                    if (data_.Alive() && !data_.Held()) {
                        switch (mode) {
                        case kModeImpedance:
                            ImpedanceStep();
                            break;
                        case kModeFFT:
                            FFTStep();
                            break;
                        case kModeMixed:
                            MixedStep();
                            break;
                        case kModeTransfer:
                            TransferStep(peak);
                            break;
                        default:
                            if (IsBandModeNumber(mode)) BandStep();
                        }
                    }
                    cycles_.fetch_add(1);
                    const auto now = std::chrono::steady_clock::now();
                    bool repaint = true;
                    if (mode == kModeTransfer)
                        repaint = TransferLinesChanged(data_, shownLines, shownValid) ||
                                  now - lastRepaint >= std::chrono::seconds(1);
                    else
                        shownValid = false;
                    if (repaint && !Terminated() && data_.Alive() && !data_.closing.load()) {
                        data_.Post(kViewRepaint);
                        lastRepaint = now;
                    }
                }
            }

            // Wait for the next cycle.
            Sleep(s.ReadBackoffMs);
            if (data_.Alive() && !freeRunning_) {
                const platform::WaitResult w =
                    platform::WaitAny({&timer, &stopMat, &data_.Wake()},
                                      data_.impulseFlag.load() ? kImpulseWait : kCycleWait);
                if (w.Is(1)) break;
            }
        } catch (...) {
            ReportError("MasterCheck in MATCalc");
            break;
        }
    }
    stopMat.Reset();
}

void TMATCALC::TransferStep(double peak) {
    try {
        BlockSettings block;
        block.magnitudeOnly = data_.AveragingMode() == 0;
        block.cumulative = cumulative_;
        if (resetRequested_.load() && !Reset()) return; // no block until the reset is done
        if (!(peak < kPeakLimit && measurementPeak_ > kQuietLimit)) return;
        const std::int32_t fs = data_.SampleRate();
        const std::span<const double> reference(workA_.data(), kTransferStepBlock);
        const std::span<const double> measurement(workB_.data(), kTransferStepBlock);
        MultiResolutionSpectrumPair(
            measurement, reference, gridB_, gridA_, static_cast<std::uint32_t>(fs),
            WindowTypeFromInt(data_.windowShape.load()), true, false, 1, false);
        block.averageCount = data_.AverageCount();
        block.threshold = data_.LevelLimit();
        std::array<TComplex, kTopLines> a{}, b{};
        for (int k = 0; k < kTopLines; ++k) {
            const TTracePoint& pa = gridA_[kTopFirstLine + k];
            const TTracePoint& pb = gridB_[kTopFirstLine + k];
            a[k] = {pa.mag, pa.phase};
            b[k] = {pb.mag, pb.phase};
        }
        std::array<TPolar, kTopLines> correction{};
        const bool corrected =
            MicCorrectionForLines(data_, kTopFirstLine, kTopLines, correction.data());
        estimator_.TakeBlock(a, b, block,
                             corrected ? std::span<const TPolar>(correction)
                                       : std::span<const TPolar>());
        transferBlocks_.fetch_add(1);

        if (Terminated() || !data_.Alive()) return;
        const platform::WaitResult held =
            platform::WaitAny({&data_.Party(), &data_.StopMat()}, kTopWriteWait);
        if (!held.Is(0)) return;
        // The count is written as it stands, past 66 in the cumulative mode.
        WriteEstimatorLines(estimator_, &data_.lines[kTopFirstLine], false);
        data_.Party().Release();
    } catch (...) {
        ReportError("Problem in Calculation Thread");
    }
}

void TMATCALC::ImpedanceStep() {
    const std::int32_t fs = data_.SampleRate();
    MultiResolutionSpectrumPair(workA_, workB_, gridA_, gridB_, static_cast<std::uint32_t>(fs),
                                WindowTypeFromInt(data_.windowShape.load()), false, false, 1,
                                false);
    if (!takeParty(kPartyStepWait, "TO MRech 379")) return;
    const double threshold = data_.LevelLimit();
    GridWalk(gridA_, fs, [&](int i) {
        const TComplex a{gridA_[i].mag, gridA_[i].phase};
        if (!(ComplexAbs(a) > threshold)) return;
        TLiveTransferLine& record = data_.lines[i];
        CountRecord(record, false);
        data_.HistoryA(record.count - 1, i) = a;
        data_.HistoryB(record.count - 1, i) = {gridB_[i].mag, gridB_[i].phase};
    });
    data_.Party().Release();
}

void TMATCALC::FFTStep() {
    const std::int32_t fs = data_.SampleRate();
    const int select = data_.ChannelSelect();
    const WindowType shape = WindowTypeFromInt(data_.windowShape.load());
    const std::int32_t weighting = data_.Settings().FFTWeightingMode;
    const auto ufs = static_cast<std::uint32_t>(fs);
    if (select == 1)
        MultiResolutionComplexSpectrum(workA_, gridA_, ufs, shape, false, weighting, false, false);
    else if (select == 2)
        MultiResolutionComplexSpectrum(workB_, gridB_, ufs, shape, false, weighting, false, false);
    else
        MultiResolutionSpectrumPair(workA_, workB_, gridA_, gridB_, ufs, shape, false, false,
                                    weighting, false);
    if (!takeParty(kPartyStepWait, "TO MRech 379")) return;
    TLiveTransferLine& recordA = data_.lines[0];
    TLiveTransferLine& recordB = data_.lines[1];
    if (select & 1) CountRecord(recordA, cumulative_);
    if (select & 2) CountRecord(recordB, cumulative_);
    if (cumulative_) {
        const auto fold = [&](TLiveTransferLine& record, std::vector<TTracePoint>& grid,
                              TComplex& (LiveAnalyserData::*history)(int, int)) {
            const int n = record.count;
            if (n < 1) return;
            GridWalk(grid, fs, [&](int j) {
                const double m = Magnitude(grid[j]);
                TComplex& mean = (data_.*history)(0, j);
                mean.re = (m + (n - 1) * mean.re) / n;
                (data_.*history)(1, j).re = m;
            });
        };
        fold(recordA, gridA_, &LiveAnalyserData::HistoryA);
        fold(recordB, gridB_, &LiveAnalyserData::HistoryB);
    } else {
        const int ca = recordA.count;
        const int cb = recordB.count;
        GridWalk(ca >= 1 ? gridA_ : gridB_, fs, [&](int i) {
            if (ca >= 1) data_.HistoryA(ca - 1, i) = {gridA_[i].mag, gridA_[i].phase};
            if (cb >= 1) data_.HistoryB(cb - 1, i) = {gridB_[i].mag, gridB_[i].phase};
        });
    }
    data_.Party().Release();
}

void TMATCALC::MixedStep() {
    const std::int32_t fs = data_.SampleRate();
    MultiResolutionComplexSpectrum(workB_, gridB_, static_cast<std::uint32_t>(fs),
                                   WindowTypeFromInt(data_.windowShape.load()), false,
                                   data_.Settings().FFTWeightingMode, false, false);
    if (!takeParty(kPartyStepWait, "TO MRech 476")) return;
    TLiveTransferLine& record = data_.lines[0];
    CountRecord(record, cumulative_);
    const int n = record.count;
    GridWalk(gridB_, fs, [&](int j) {
        if (cumulative_) {
            const double m = Magnitude(gridB_[j]);
            TComplex& mean = data_.HistoryB(0, j);
            mean = {(m + (n - 1) * mean.re) / n, 0.0};
            data_.HistoryB(1, j) = {m, 0.0};
        } else {
            data_.HistoryB(n - 1, j) = {gridB_[j].mag, gridB_[j].phase};
        }
    });
    data_.Party().Release();
}

void TMATCALC::BandStep() {
    const int select = data_.ChannelSelect();
    if (select & 2) bandChannel(true);
    if ((select & 1) && !Terminated()) bandChannel(false);
}

// The band powers of one channel: the squared magnitudes of the windowed block's 32768-point
// spectrum summed over each band's bins. Powers, not magnitudes: a band of three times the width
// holds three times the power of noise, whatever the resolution of the bands. The analyser's
// buffers are not touched: the window and the transform work on the thread's own copy.
void TMATCALC::bandChannel(bool measurement) {
    std::vector<double>& work = measurement ? workB_ : workA_;
    ApplyWindowTable(work, work);
    std::fill(magnitudes_.begin(), magnitudes_.end(), std::numeric_limits<double>::quiet_NaN());
    FftMagnitude(work, magnitudes_, static_cast<std::uint16_t>(kLiveBlock));
    if (std::isnan(magnitudes_[1])) return; // the transform did not run
    // The work copy is windowed now; restore it for the other channel's turn.
    std::copy_n((measurement ? captureB_ : captureA_).begin(), kLiveBlock, work.begin());

    if (!takeParty(measurement ? kPartyStepWait : kPartyReferenceBandWait,
                   measurement ? "TO MRech 537" : "MRech 571"))
        return;
    TLiveTransferLine& record = data_.lines[measurement ? 3 : 4];
    if (record.count >= kRingCounterLimit) {
        record.count = 1;
        record.ringFull = 1;
    } else {
        ++record.count;
    }
    const int slot = record.count - 1;
    const auto history = [&](int b) -> TComplex& {
        return measurement ? data_.HistoryB(slot, b) : data_.HistoryA(slot, b);
    };

    // The correction is copied into the thread's own buffer, so that the microphone's lock is
    // held for the copy alone and no cycle allocates.
    bool corrected = false;
    double zeroRef = 0.0;
    if (measurement) {
        MicCorrectionState& mic = MicCorrection();
        platform::CriticalSectionGuard guard(mic.Lock);
        if (mic.MicCalInfo.Shown) {
            corrected = true;
            zeroRef = mic.MicCalInfo.ZeroRef;
            std::copy_n(mic.MicCorrectionBins.begin(), kMagnitudeBins, micBins_.begin());
        }
    }
    const auto value = [&](int i) {
        double m = magnitudes_[i];
        if (corrected && micBins_[i].mag > 0.0) m = m * zeroRef / micBins_[i].mag;
        return m * m;
    };

    const int bands = std::clamp(data_.bandsInUse, 0, kMaxBands);
    if (bands >= 1) {
        // Bins are summed into the current band up to its upper bin; the next bin beyond it
        // opens the next band. Bins beyond the last band in use are ignored.
        int b = 1;
        double sum = 0.0;
        for (int i = 1; i < kMagnitudeBins; ++i) {
            if (!(magnitudes_[i] > 0.0)) continue;
            if (i <= std::abs(data_.bands[b].upperBin)) {
                sum += value(i);
            } else if (b < bands) {
                data_.bands[b].bandSum = sum;
                history(b).re = sum;
                ++b;
                sum = value(i);
            }
        }
        // A band reaching beyond the spectrum holds only its bins up to the last one; it is
        // scaled up to its full width (bins lower..upper), as a flat spectrum would fill it. The
        // last band reached is always stored.
        RTABandBins& last = data_.bands[b];
        const int upper = std::abs(last.upperBin);
        if (upper > kMagnitudeBins - 1 && last.lowerBin < kMagnitudeBins)
            sum = static_cast<double>(upper - last.lowerBin + 1) * sum /
                  static_cast<double>(kMagnitudeBins - last.lowerBin);
        last.bandSum = sum;
        history(b).re = sum;
        // Bands that start at or above half the sample rate have no value.
        for (int rest = b + 1; rest <= bands; ++rest) {
            data_.bands[rest].bandSum = 0.0;
            history(rest).re = kNoMagnitude;
        }
    }
    data_.Party().Release();
}

void TMATCALC::ImpulseStep() {
    const LiveSettings& s = data_.Settings();
    const std::int32_t b = data_.GetBlockSize();
    const std::int32_t half = b / 2;
    if (half < 2 || half > kBlockBufferLength) return;
    // Blocks longer than the live ones are read into buffers of their own.
    if (impulseA_.size() < static_cast<std::size_t>(half)) {
        impulseA_.assign(static_cast<std::size_t>(half), 0.0);
        impulseB_.assign(static_cast<std::size_t>(half), 0.0);
    }
    // The first pause of the tries stays: it is the step's own pacing.
    Sleep(s.ReadBackoffMs);
    std::int32_t position = -1;
    const auto read = [&] {
        if (data_.requestedMode.load() != kModeTransfer) position = -1;
        return ReadInputBlock(impulseA_.data(), impulseB_.data(), half, half, true,
                              data_.liveDelay.load() - s.TimeOffsetSamples, !freeRunning_,
                              position);
    };
    const auto cancelled = [&] {
        return Terminated() || StopSet(data_.StopMat()) || !data_.impulseFlag.load() ||
               data_.GetBlockSize() != b;
    };
    // As long as the tries with their two pauses each would have taken.
    const bool got = ReadWhenReady(read, cancelled, s.ReadBackoffMs,
                                   std::int64_t{kImpulseTries} * 2 * std::max(s.ReadBackoffMs, 0));
    if (!got || !data_.Alive() || Terminated()) return;

    // The response is computed into the thread's own buffer, outside the analyser's section:
    // the calculation waits for the impulse lock and pauses between its steps, while the window
    // enters the section without a time-out. The section is taken only to swap the result in.
    const auto length = static_cast<std::size_t>(half);
    if (impulseResult_.size() != length) impulseResult_.assign(length, 0.0);
    const std::int32_t status = CalculateImpulseResponse(
        std::span<const double>(impulseA_.data(), length),
        std::span<const double>(impulseB_.data(), length), impulseResult_, half, half / 2, 0,
        kQuietLimit, kPeakLimit, WindowTypeFromInt(data_.requestedWindowShape.load()),
        std::chrono::milliseconds(s.ReadBackoffMs), 0.0, 48000.0);
    if (status != kIRSuccess) {
        if (!data_.closing.load()) data_.Post(kViewRepaint);
        Sleep(s.ReadBackoffMs);
        return;
    }
    impulseResponses_.fetch_add(1);
    // The ring this response goes into; a new ring or a clear meanwhile counts the generation
    // on, and the response then goes nowhere.
    std::uint32_t generation = 0;
    {
        platform::CriticalSectionGuard guard(data_.section);
        auto& history = data_.impulseHistory;
        const std::int32_t k = data_.impulseIndex;
        // A history set up meanwhile for another block length does not take this response. A
        // place that holds no block yet takes it all the same.
        if (history.empty() || k < 0 || k >= static_cast<std::int32_t>(history.size()) ||
            data_.GetBlockSize() != b || (!history[k].empty() && history[k].size() != length))
            return;
        // The history's old entry becomes the buffer of the next calculation (an empty one is
        // made anew, outside the section).
        history[k].swap(impulseResult_);
        generation = data_.impulseGeneration;
    }
    const std::int32_t n = data_.GetAverageCount();
    int averaged = 0;
    if (!data_.Held() && !Terminated() && n >= 1) {
        platform::CriticalSectionGuard guard(data_.section);
        auto& history = data_.impulseHistory;
        const int entries = static_cast<int>(history.size());
        // The index wraps at the smaller of the averaging count and the history's length.
        const int wrap = std::min<int>(n, entries);
        if (data_.impulseGeneration == generation && entries > 0 && history[0].size() > 1 &&
            wrap >= 1) {
            int k = data_.impulseIndex + 1;
            if (k >= wrap) {
                k = 0;
                data_.impulseFull = 1;
            }
            data_.impulseIndex = k;
            averaged = data_.impulseFull ? wrap : k;
            // Every place averaged holds a response since the ring started.
            std::size_t len = data_.blockBuffer2.size();
            for (int e = 0; e < averaged; ++e)
                len = std::min(len, history[e].size());
            if (len == 0) averaged = 0;
            if (averaged >= 1) {
                for (std::size_t j = 0; j < len; ++j) {
                    double sum = 0.0;
                    for (int e = 0; e < averaged; ++e)
                        sum += history[e][j];
                    data_.blockBuffer2[j] = sum / averaged;
                }
            }
        }
    }
    // The average is shown once it is in the display copy: the count goes up with the copy,
    // under the same locks, so that a paint or a latch never takes a copy that is not yet
    // filled, nor one a clear emptied meanwhile.
    if (averaged >= 1 && platform::WaitForSingle(data_.NeedsData(), kNeedsDataWait).Acquired()) {
        bool published = false;
        {
            platform::CriticalSectionGuard guard(data_.section);
            if (data_.impulseGeneration == generation) {
                data_.blockBuffer1 = data_.blockBuffer2;
                data_.liveIRAverageCount.store(averaged);
                published = true;
            }
        }
        data_.NeedsData().Release();
        if (published && !data_.closing.load() && !Terminated()) data_.Post(kViewRepaint);
    }
    // The side panel counts up n/N; held, it shows where the averaging stands.
    if (!data_.closing.load() && !Terminated())
        data_.Post(kViewImpulseProgress, data_.liveIRAverageCount.load());
    Sleep(s.ReadBackoffMs);
}

} // namespace quorvel
