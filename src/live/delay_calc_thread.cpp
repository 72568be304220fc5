/*
 * Estimates the lag between the two input channels again and again while the transfer mode runs,
 * and posts each valid result to the analyser. Execute sleeps on a pacing timer, rests while the
 * display is held, reads a block through ReadWhenReady and passes it to EstimateDelay unless it
 * clips. UpdatePeriod sets threshold and period on the thread itself, so a refresh request from
 * outside only raises an atomic flag. The end conditions are tested at several points because a
 * read can wait without limit.
 */
#include "live/delay_calc_thread.h"

#include "audio/audio_control.h"
#include "core/error_log.h"
#include "dsp/fft_wrappers.h"
#include "dsp/real_fft.h"
#include "live/band_transfer_threads.h"
#include "live/capture_read.h"
#include "live/live_analyser_data.h"
#include "platform/sync/waitable_timer.h"

#include <cmath>
#include <vector>

namespace quorvel {

namespace {
// At 48 kHz and pacing speed 1 a period is about 546 ms, well inside this limit. A wait that times
// out only goes round the loop to look at the flags again.
constexpr platform::TimeoutMs kPacingWait = 1600;
// Resting while the display holds, the thread is woken by the end of the hold or its stop; the
// time-out only bounds a wake that went astray.
constexpr platform::TimeoutMs kHeldRestWait = 5000;
constexpr int kExcludedBins = 49;
constexpr double kThresholdFactor = 0.2;
constexpr double kPeriodFactor = 0.8;
} // namespace

DelayEstimate EstimateDelay(const double* reference, const double* measurement, double threshold) {
    constexpr int n = kDelayBlock;
    constexpr int half = n / 2;
    // Own work arrays: the caller's blocks stay as they were read.
    thread_local std::vector<double> windowedA(n), windowedB(n), impulse(n);
    // These arrays outlive the call, so every bin of the quotient must be written on each pass,
    // the excluded ones included, or old values would leak into the impulse.
    thread_local std::vector<TComplex> spectrumA(half), spectrumB(half), quotient(half);
    if (!WindowSignalPair(std::span(reference, n), std::span(measurement, n), windowedA, windowedB,
                          WindowType::FlatTop, false, n, 0, n))
        return {};
    if (FftPairToComplex(windowedA, windowedB, spectrumA, spectrumB)) return {};
    bool above = false;
    for (int j = 0; j < half; ++j) {
        if (j < kExcludedBins) {
            quotient[j] = {};
            continue;
        }
        quotient[j] = ComplexDiv(spectrumB[j], spectrumA[j]);
        // The threshold gates the block as a whole: one reference bin above it is enough, and
        // weaker bins still take part in the quotient.
        if (ComplexAbs(spectrumA[j]) > threshold) above = true;
    }
    if (!above) return {};
    ComplexToSignal(quotient, impulse, n);
    double peak = 0.0;
    int index = 0;
    for (int i = 0; i < n; ++i) {
        const double v = std::fabs(impulse[i]);
        // The strict comparison keeps the earliest of equal peaks and never accepts a NaN, so an
        // impulse of nothing but NaN leaves the peak at 0 and gives no estimate.
        if (v > peak) {
            peak = v;
            index = i;
        }
    }
    if (!(peak > 0.0)) return {};
    // The measurement block starts 256 samples earlier, so simultaneous signals peak at index 256
    // and give 0. A peak at index 356 gives 100, one at 246 gives -10.
    return {true, index + kDelayReadOffset};
}

TDelayCalcThread::TDelayCalcThread(LiveAnalyserData& data) : data_(data) {}

// Terminate comes first so that a thread woken by the next two calls already finds the flag set.
// The join must finish before the members the thread uses are destroyed.
TDelayCalcThread::~TDelayCalcThread() {
    Terminate();
    nudge_.Set(); // a thread resting while the display holds sees the end at once
    CaptureRings::WakeWaiters();
    WaitFor(platform::kInfinite);
}

void TDelayCalcThread::UpdatePeriod() {
    threshold_ = kThresholdFactor * data_.LevelLimit();
    refreshRequested_.store(false);
    const std::int32_t fs = data_.SampleRate();
    // Without a known sample rate the previous period stays, at first the 1000 ms from the header.
    // A new period takes effect when the timer is next armed.
    if (fs > 0) dueMs_ = PacingMs(kDelayBlock * kPeriodFactor, fs, data_.Settings().PacingSpeed);
}

void TDelayCalcThread::Execute() {
    std::vector<double> reference(kDelayBlock), measurement(kDelayBlock);
    platform::WaitableTimer timer(platform::TimerReset::Auto);
    platform::Event& stop = data_.StopMatCalc();
    const LiveSettings& settings = data_.Settings();
    refreshRequested_.store(true);
    UpdatePeriod();
    timer.Set(dueMs_);

    while (!Terminated() && data_.Alive()) {
        if (refreshRequested_.load()) UpdatePeriod();
        const platform::WaitResult paced = platform::WaitAny({&timer, &stop}, kPacingWait);
        if (paced.Is(1)) break;
        if (!paced.Is(0)) continue;
        if (data_.Held()) {
            // While the display holds no delay is posted: rather than read a block each period
            // only to drop it, the thread rests until the hold ends or it stops.
            heldRests_.fetch_add(1);
            bool stopped = false;
            while (!stopped && data_.Held() && !Terminated() && data_.Alive())
                stopped =
                    platform::WaitAny({&data_.NotHeld(), &stop, &nudge_}, kHeldRestWait).Is(1);
            if (stopped) break;
            timer.Set(dueMs_);
            continue;
        }
        try {
            std::int32_t lastPos = -1;
            const bool ready = ReadWhenReady(
                [&] {
                    return ReadInputBlock(reference.data(), measurement.data(), kDelayBlock, 0,
                                          false, kDelayReadOffset, false, lastPos);
                },
                [&] { return Terminated() || StopSet(stop); }, settings.ReadBackoffMs);
            // With no budget given, the read fails only on termination or stop. The timer can stay
            // unarmed, since the loop condition or the still-set stop event ends the loop next.
            if (!ready) continue;
            // Armed before the checks and the transforms, so a dropped block still gets a
            // successor and the computing time counts as part of the period.
            timer.Set(dueMs_);
            if (BlockClips(reference.data(), measurement.data(), kDelayBlock)) continue;
            // The read may have waited a long time, so a hold or an end that began meanwhile is
            // caught before the costly transforms.
            if (!data_.Alive() || data_.Held() || Terminated()) continue;
            const DelayEstimate estimate =
                EstimateDelay(reference.data(), measurement.data(), threshold_);
            if (estimate.valid && data_.Alive()) {
                data_.Post(kViewNewDelay, estimate.delay);
                posts_.fetch_add(1);
            }
        } catch (...) {
            ReportError("Problem in Delay Thread");
        }
    }
}

} // namespace quorvel
