/*
 * Runs one frequency band of the live transfer function on its own thread. Execute waits for the
 * pacing timer, reads a block of both inputs, transforms it, feeds the band's lines to the
 * estimator and copies the outcome into the shared line table. That table is written under the
 * Party lock, by Reset as well as after each block. A requested reset is carried out before the
 * next block is fed, so old and new averages never mix. While the display holds, the thread rests
 * instead of reading.
 */
#include "live/band_transfer_threads.h"

#include "audio/audio_control.h"
#include "core/error_log.h"
#include "dsp/fft_wrappers.h"
#include "live/capture_read.h"
#include "live/live_analyser_data.h"
#include "platform/sync/waitable_timer.h"
#include "traces/mic_correction.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvel {

// Each row halves the transform length, so the same 32 bins from bin 32 cover the next octave up;
// the longest transform starts lower, at bin 11, and takes 53. Lines must follow on without gaps,
// as in 0 + 53 = 53 and 53 + 32 = 85, because each band writes its own stretch of the table.
const BandParameters kBandTable[7] = {
    {32768, 0, 53, 11, false, "", "Problem in Low Calculation Thread"},
    {16384, 53, 32, 32, false, "", "Problem in Low Mid Calculation Thread"},
    {8192, 85, 32, 32, false, "", "Problem in Mid Calculation Thread"},
    {4096, 117, 32, 32, false, "", "Problem in High-Mid Calculation Thread"},
    {2048, 149, 32, 32, false, "", "Problem in High Calculation Thread"},
    {1024, 181, 32, 32, true, "Could not Reset UHC", "Problem in Ultra High Calculation Thread"},
    {512, 213, 32, 32, true, "Timeout Reset MegaHighTransCalc",
     "Problem in Mega High Calculation Thread"},
};

namespace {
constexpr platform::TimeoutMs kPacingWait = 1600;
// A band resting while the display holds is woken by the end of the hold, a reset or its stop;
// the time-out only bounds a wake that went astray.
constexpr platform::TimeoutMs kHeldRestWait = 5000;
constexpr platform::TimeoutMs kWriteWait = 1000;
constexpr platform::TimeoutMs kResetWait = 100;
// Has to reach past firstBin + lines of every band, which is 64 at most in the table above.
constexpr int kSpectrumEntries = 192;
constexpr double kClipLevel = 0.98;
} // namespace

// Time in milliseconds that the samples last, divided by the speed: 32768 samples at 48000 Hz give
// 683 ms, and 342 ms at speed 2. A speed of zero or less counts as 1 and the result is at least 1
// ms. fs must not be zero.
std::int64_t PacingMs(double samples, std::int32_t fs, double speed) {
    const double ms = std::nearbyint(samples / fs * 1000.0);
    return std::max<std::int64_t>(1, std::llround(ms / (speed > 0.0 ? speed : 1.0)));
}

bool StopSet(platform::Event& stop) {
    return platform::WaitForSingle(stop, 0).Acquired();
}

bool BlockClips(const double* a, const double* b, std::size_t n) {
    // A missing buffer is reported as clipping, so the caller drops the block.
    if (!a || !b) return true;
    for (std::size_t i = 0; i < n; ++i)
        if (std::fabs(a[i]) > kClipLevel || std::fabs(b[i]) > kClipLevel) return true;
    return false;
}

// Returns false, with out untouched, when no correction applies; the caller then passes an empty
// span. If the correction cannot be put on the lines' grid, neutral factors are filled in and the
// result is still true.
bool MicCorrectionForLines(const LiveAnalyserData& data, int first, int lines, TPolar* out) {
    if (!data.MicCorrected() || lines < 1) return false;
    // The file has frequencies of its own: each line takes the correction at its frequency.
    double zeroRef = 0.0;
    const std::span<TPolar> line(out, static_cast<std::size_t>(lines));
    if (!MicCorrectionOnGrid(data.SampleRate(), static_cast<std::size_t>(first), line, zeroRef)) {
        std::fill(line.begin(), line.end(), TPolar{1.0, 0.0});
        return true;
    }
    for (TPolar& c : line)
        c = c.mag > 0.0 ? TPolar{zeroRef / c.mag, c.phase} : TPolar{1.0, 0.0};
    return true;
}

// Copies the estimator's outputs to the table; lines points at the band's first record and the
// caller holds the lock. capCount limits the count to the ring size, as a cumulative average would
// otherwise count on without end.
void WriteEstimatorLines(const TBandEstimator& estimator, TLiveTransferLine* lines, bool capCount) {
    for (int k = 0; k < estimator.Lines(); ++k) {
        if (!estimator.HasNewValue(k)) continue; // the line keeps its record
        TLiveTransferLine& line = lines[k];
        const TPolar current = estimator.Current(k);
        const TComplex result = estimator.Result(k);
        line.currentMag = current.mag;
        line.currentPhase = current.phase;
        line.value1 = result.re;
        line.value2 = result.im;
        line.coherence = estimator.Coherence(k);
        line.count =
            capCount ? std::min(estimator.Count(k), kEstimatorRingSlots) : estimator.Count(k);
        line.ringFull = estimator.RingFull(k) ? 1 : 0;
    }
}

TBandTransferThread::TBandTransferThread(LiveAnalyserData& data, const BandParameters& band)
    : data_(data), band_(band), estimator_(band.lines, true) {}

TBandTransferThread::~TBandTransferThread() {
    // The flag is set before the wakes, so a wait that returns finds it. The join has to finish
    // here, because Execute uses the estimator and the nudge event until it returns.
    Terminate();
    nudge_.Set(); // a band resting while the display holds sees the end at once
    CaptureRings::WakeWaiters();
    WaitFor(platform::kInfinite);
}

void TBandTransferThread::UpdatePeriod() {
    const std::int32_t w = data_.lowLimitSamples.load();
    periodLowLimit_ = w;
    refreshRequested_.store(false);
    const std::int32_t n = band_.fftSize;
    const std::int32_t fs = data_.SampleRate();
    const bool shortened = w > 0 && w < n;
    // With a shortened block the gate is lowered in proportion: 8192 of 32768 samples leave a
    // quarter of the level limit. The pacing follows the shorter length too, and stays as it was
    // while no sample rate is known.
    threshold_ = shortened ? w * data_.LevelLimit() / n : data_.LevelLimit();
    if (fs > 0) dueMs_ = PacingMs(shortened ? w : n, fs, data_.Settings().PacingSpeed);
}

bool TBandTransferThread::Reset() {
    if (!data_.Alive()) return false;
    if (!platform::WaitForSingle(data_.Party(), kResetWait).Acquired()) {
        if (!band_.resetFailureText.empty()) ReportError(band_.resetFailureText);
        return false; // stays pending: no block is fed until the band is cleared
    }
    // Cleared once the lock is held, so a failed attempt remains pending, and before the work, so
    // a request arriving meanwhile leads to another reset.
    resetRequested_.store(false);
    for (int k = 0; k < band_.lines; ++k) {
        TLiveTransferLine& line = data_.lines[band_.firstLine + k];
        line.value1 = kNoMagnitude;
        line.value2 = kNoPhase;
        line.count = 0;
        line.ringFull = 0;
    }
    estimator_.Reset();
    data_.Party().Release();
    return true;
}

void TBandTransferThread::Execute() {
    const std::int32_t n = band_.fftSize;
    std::vector<double> reference(n), measurement(n);
    std::vector<TComplex> spectrumA(kSpectrumEntries), spectrumB(kSpectrumEntries);
    std::vector<TPolar> correction(band_.lines);
    platform::WaitableTimer timer(platform::TimerReset::Auto);
    platform::Event& stop = data_.StopMatCalc();
    const LiveSettings& settings = data_.Settings();
    std::int32_t lastPos = -1;

    // Until a rate is known the band waits a second between looks.
    dueMs_ = 1000;
    UpdatePeriod();
    timer.Set(dueMs_);

    while (!Terminated() && data_.Alive()) {
        try {
            const std::int32_t delay = data_.liveDelay.load();
            // Index 1 is the stop event and index 0 the timer; a time-out just goes round to look
            // at the loop conditions again.
            const platform::WaitResult paced = platform::WaitAny({&timer, &stop}, kPacingWait);
            if (paced.Is(1)) break;
            if (!paced.Is(0)) continue;
            if (data_.Held()) {
                // While the display holds every block would be dropped: rather than read one at
                // each buffer, the band rests until the hold ends, a reset comes or it stops.
                heldRests_.fetch_add(1);
                bool stopped = false;
                while (!stopped && data_.Held() && !Terminated() && data_.Alive()) {
                    // A reset that missed the table's lock is tried again soon.
                    const bool pending = resetRequested_.load() && !Reset();
                    stopped = platform::WaitAny({&data_.NotHeld(), &stop, &nudge_},
                                                pending ? kPacingWait : kHeldRestWait)
                                  .Is(1);
                }
                if (stopped) break;
                timer.Set(dueMs_);
                continue;
            }
            cycles_.fetch_add(1);

            const bool ready = ReadWhenReady(
                [&] {
                    return ReadInputBlock(reference.data(), measurement.data(), n, 0, false,
                                          delay - settings.TimeOffsetSamples, false, lastPos);
                },
                [&] { return Terminated() || StopSet(stop); }, settings.ReadBackoffMs);
            if (!ready) continue;
            // Set straight after the read, so the time spent on the transform and the averaging
            // does not lengthen the period.
            timer.Set(dueMs_);

            const bool overloaded = BlockClips(reference.data(), measurement.data(), n);
            BlockSettings block;
            block.cumulative = data_.cumulativeTransfer.load();
            block.magnitudeOnly = data_.AveragingMode() == 0;
            // The comparison notices a changed block length even without a refresh request. The
            // new period takes effect when the timer is next set.
            if (refreshRequested_.load() || data_.lowLimitSamples.load() != periodLowLimit_)
                UpdatePeriod();
            // Comes before the overload test, so clipped input cannot hold up a reset. While the
            // reset fails, blocks are read and dropped.
            if (resetRequested_.load() && !Reset()) continue;
            if (overloaded || !data_.Alive() || data_.Held() || Terminated()) continue;

            const WindowType window = WindowTypeFromInt(data_.transferWindowShape.load());
            const std::int32_t used = data_.lowLimitSamples.load();
            const auto transform = band_.extended ? WindowedFftPairExtended : WindowedFftPair;
            if (transform(reference, measurement, spectrumA, spectrumB, n, window, false, used,
                          false) != 0)
                continue; // the spectra would be the previous block's
            if (!data_.Alive()) break;
            block.averageCount = data_.AverageCount();
            block.threshold = threshold_;
            const bool corrected =
                MicCorrectionForLines(data_, band_.firstLine, band_.lines, correction.data());
            // Bin firstBin + k of the spectra belongs to estimator line k and to table line
            // firstLine + k.
            estimator_.TakeBlock(std::span(spectrumA).subspan(band_.firstBin, band_.lines),
                                 std::span(spectrumB).subspan(band_.firstBin, band_.lines), block,
                                 corrected ? std::span<const TPolar>(correction)
                                           : std::span<const TPolar>());
            blocksTaken_.fetch_add(1);

            if (Terminated() || !data_.Alive()) continue;
            // The wait also ends on stop, so shutting down need not wait for the lock. If the lock
            // is missed, the block is still in the estimator's averages and reaches the table with
            // a later write.
            const platform::WaitResult held =
                platform::WaitAny({&data_.Party(), &stop}, kWriteWait);
            if (!held.Is(0)) continue;
            WriteEstimatorLines(estimator_, &data_.lines[band_.firstLine], true);
            data_.Party().Release();
        } catch (...) {
            // An exception ends the current cycle but not the thread; the band reports it and
            // carries on with the next one.
            ReportError(band_.cycleFailureText);
        }
    }
}

} // namespace quorvel
