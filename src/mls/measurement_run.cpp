#include "mls/measurement_run.h"

#include "audio/audio_control.h"
#include "audio/capture_rings.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "dsp/impulse_response.h"
#include "dsp/mls.h"
#include "dsp/signal_generator.h"
#include "dsp/unmeasured_noise.h"
#include "dsp/window_functions.h"
#include "platform/sync/mutex.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace quorvel {

namespace {

// Index (counted from 1) of the first largest magnitude of data.
std::int32_t peakIndex(std::span<const double> data) {
    std::int32_t best = 0;
    double largest = -1.0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const double m = std::fabs(data[i]);
        if (m > largest) {
            largest = m;
            best = static_cast<std::int32_t>(i);
        }
    }
    return best + 1;
}

double peakOf(const std::vector<double>& data, std::int32_t from, std::int32_t to) {
    double peak = 0.0;
    for (std::int32_t i = from; i < to; ++i)
        peak = std::max(peak, std::fabs(data[i]));
    return peak;
}

bool isSequence(std::int32_t type) {
    return type == kMeasureWhiteMls || type == kMeasurePinkMls;
}

} // namespace

TMlsRunSettings LoadMlsRunSettings() {
    TMlsRunSettings s;
    TGlobalSettings& g = GlobalSettings();
    s.IgnoreMls = std::max(0, g.Messung.IgnoreMLS);
    s.LazzyDelMs = g.Messung.LazzyDel;
    s.SetupTimeMs = std::max(0, g.Sound.Setuptime);
    // A priority outside the six levels is set back to normal, in the program's settings too.
    if (g.Priority.Calculation < 0 || g.Priority.Calculation > 5) g.Priority.Calculation = 2;
    s.Priority = g.Priority.Calculation;
    s.PeakSync = g.Reg.PeakSync;
    s.SyncMode = g.Reg.Syncmode;
    s.SyncTime = g.Reg.SyncTime;
    s.ShowIntermediate = g.Reg.ShowZe;
    s.NGres = g.Reg.NGres;
    s.DoResync = g.Reg.DoReSync;
    s.TimeOffset = std::max(0, g.Reg.TimeOffset);
    return s;
}

class TMlsMeasurement::Worker final : public platform::Thread {
public:
    explicit Worker(TMlsMeasurement& owner) : owner_(owner) {}
    using platform::Thread::CheckPaused;
    // Set when a new run replaces this one: its end is not the end of the measurement.
    std::atomic<bool> replaced{false};

protected:
    void Execute() override { owner_.execute(*this); }

private:
    TMlsMeasurement& owner_;
};

TMlsMeasurement::TMlsMeasurement(TMlsRunHost& host, platform::WindowHandle window,
                                 platform::WaitableTimer& timer, platform::Mutex& resultMutex,
                                 platform::Mutex& bufferMutex, TMlsBuffers& buffers)
    : host_(host), window_(window), timer_(timer), resultMutex_(resultMutex),
      bufferMutex_(bufferMutex), buffers_(buffers) {}

TMlsMeasurement::~TMlsMeasurement() {
    EndThread();
}

TMlsBuffers& TMlsMeasurement::SharedBuffers() {
    static TMlsBuffers buffers;
    return buffers;
}

void TMlsMeasurement::post(platform::WParam code, platform::LParam arg) const {
    platform::PostMessage(window_, platform::WM_VIEWCMD, code, arg);
}

void TMlsMeasurement::status(std::int32_t panel, const std::string& text) const {
    host_.ShowStatus(panel, text.size() > 255 ? text.substr(0, 255) : text);
}

bool TMlsMeasurement::Running() const {
    return worker_ && !worker_->Finished();
}

bool TMlsMeasurement::EndThread(platform::TimeoutMs timeout) {
    if (!worker_) return true;
    worker_->Terminate();
    const auto result = worker_->WaitFor(timeout);
    if (result.status != platform::ThreadWait::Finished) ReportError("Terminate HMLSR");
    worker_.reset(); // the deleter waits out a worker that is still ending
    return true;
}

bool TMlsMeasurement::Start(const TMlsRunSignal& signal, const TMlsRunSettings& settings) {
    // The window goes on measuring: the worker that ends here must not report the end.
    if (worker_) worker_->replaced.store(true);
    EndThread();
    const bool sweep = signal.Type == kMeasureSweep;
    if (!IsValidSignalLength(signal.N) || signal.SampleRate <= 0 ||
        (signal.Type != kMeasureWhiteMls && signal.Type != kMeasurePinkMls &&
         signal.Type != kMeasureMir && !sweep)) {
        ReportError("MLS Start: unusable signal, length " + std::to_string(signal.N));
        return false;
    }
    signal_ = signal;
    signal_.Averages = std::max(1, signal.Averages);
    settings_ = settings;
    averageCount_ = 0;
    candidatePeak_ = candidateCount_ = referencePeak_ = 0;
    ignoreRemaining_ = isSequence(signal.Type) ? std::max(0, settings.IgnoreMls) : 0;
    status(2, "1/" + std::to_string(signal_.Averages));
    post(kMlsRepaintOverview);

    if (signal.Type == kMeasureMir)
        BuildWindowTable(signal.N, signal.N, WindowTypeFromInt(signal.WindowShape));
    else if (sweep)
        BuildWindowTable(signal.N, signal.N, WindowType::Rectangle);

    periodMs_ = static_cast<std::int32_t>(std::llround(1000.0 / signal.SampleRate * signal.N));
    std::int64_t firstDue = periodMs_;
    const std::int32_t setup = std::max(0, settings.SetupTimeMs);
    if (isSequence(signal.Type)) {
        if (ignoreRemaining_ == 0) firstDue *= 2;
        if (setup < 500) firstDue += 500 - setup;
        progressStep_ = 250.0 / (static_cast<double>(signal_.Averages) * periodMs_ + firstDue);
    } else {
        progressStep_ = 250.0 / (static_cast<double>(signal_.Averages) * periodMs_);
    }
    firstDue += setup;
    // The timer counts wall-clock time. A card that delivers slower than that (a start that
    // takes long, a device that lags) would give a first capture reaching back to before the
    // stimulus began, and a period evaluated there lacks the tail of the one before it; so the
    // first capture also waits for the same span in frames, from the stimulus' start on.
    if (isSequence(signal.Type)) {
        const std::int64_t periods = ignoreRemaining_ == 0 ? 2 : 1;
        const std::int64_t padFrames =
            std::llround(std::max(500, setup) * signal.SampleRate / 1000.0);
        firstMinNew_ = static_cast<std::int32_t>(
            std::min<std::int64_t>(CaptureRings::kLength, periods * signal.N + padFrames));
    }

    // A fresh worker for every run: a paused one would keep what the last run left.
    worker_ = platform::CreateThread<Worker>(platform::ThreadStart::Suspended, *this);
    runsStarted_.fetch_add(1);
    worker_->SetPriority(settings.Priority >= 0 && settings.Priority <= 5 ? settings.Priority : 2);
    timer_.Set(firstDue);
    stimulusRestarted_.Reset();
    // A stimulus the worker restarts must be switched on after that restart: switched on
    // before it (the worker not yet running, on a busy machine), the room would still answer
    // the first start while the period is read from the restart on.
    const auto awaitRestart = [this] { platform::WaitForSingle(stimulusRestarted_, 2000); };
    if (!sweep) {
        // The earliest the stimulus can start; the output path marks its true start again
        // when it reaches the device.
        if (isSequence(signal.Type)) LatchSamplingCounter();
        worker_->Resume();
        if (signal.Type == kMeasureMir && signal.MirSync) awaitRestart();
        if (isSequence(signal.Type) || (signal.Type == kMeasureMir && signal.MirSync))
            host_.TriggerStimulus();
        return true;
    }
    if (setup >= 1) {
        ResetSamplingCounter();
        worker_->Resume();
        awaitRestart();
        platform::WaitableTimer settle(platform::TimerReset::Manual);
        settle.Set(std::min(setup, 4000));
        platform::WaitForSingle(settle, 4000);
    } else {
        worker_->Resume();
        awaitRestart();
    }
    ResetSamplingCounter();
    host_.TriggerStimulus();
    return true;
}

std::int32_t TMlsMeasurement::CheckInputLevel(double peakA, double peakB) {
    try {
        const bool lowA = peakA < kLevelTooLow;
        const bool lowB = peakB < kLevelTooLow;
        const bool overA = peakA > kLevelOverload;
        const bool overB = peakB > kLevelOverload;
        std::string low;
        if (lowA && lowB)
            low = LanguageText(762);
        else if (lowB)
            low = LanguageText(761);
        else if (lowA)
            low = LanguageText(760);
        std::string over;
        if (overA && overB)
            over = LanguageText(765);
        else if (overB)
            over = LanguageText(764);
        else if (overA)
            over = LanguageText(763);
        const bool crossed = !low.empty() || !over.empty();
        if (crossed) status(1, low + " " + over);
        if (!crossed) {
            host_.ShowLevelProblem({});
            return kLevelGood;
        }
        // The level window says why, also while a repetition only drops the period and goes on.
        if (low.empty())
            host_.ShowLevelProblem(over);
        else if (!over.empty())
            host_.ShowLevelProblem(low + "\n" + over);
        else
            host_.ShowLevelProblem(low);
        if ((host_.RepeatOn() || signal_.Type == kMeasureMir) && !macroUsed_.load())
            return kLevelDropPeriod;
        levelProblem_.store(true);
        return kLevelBad;
    } catch (...) {
        ReportError("DATAOKAY");
        return kLevelBad;
    }
}

std::int32_t TMlsMeasurement::reachBackToMark(std::int32_t count, std::int32_t slack,
                                              std::int32_t markPos, std::int32_t& writePos) {
    constexpr std::int32_t kRingMask = (1 << 20) - 1;
    // A read later than the slack allows (the thread woken late, or a card that handed over a
    // burst of buffers at once) would miss the start of the restarted stimulus: it is read
    // again, wide enough to reach back to the mark, while the capture still holds it. What
    // arrives between the two reads is allowed for by the slack once more.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::int32_t sinceMark = (writePos - markPos) & kRingMask;
        if (sinceMark <= count + slack) break;
        // With a margin for the frames still arriving, as wide as the capture holds: a capture
        // that started shortly before the mark holds little more than the frames since it, and
        // a read without any margin misses the frames that arrive while it is made, again and
        // again while a burst is still being handed over.
        bool read = false;
        for (std::int32_t margin = slack;; margin /= 2) {
            const std::int64_t wide = static_cast<std::int64_t>(sinceMark) + margin;
            std::int32_t pos = writePos;
            if (wide <= kCaptureBufferLength &&
                ReadInputBlock(buffers_.CaptureRef.data(), buffers_.CaptureMeas.data(),
                               static_cast<std::int32_t>(wide), 0, false, 0, true, pos)) {
                writePos = pos;
                slack = static_cast<std::int32_t>(wide) - count;
                read = true;
                break;
            }
            if (margin == 0) break;
        }
        if (!read) break;
    }
    return slack;
}

void TMlsMeasurement::alignToMark(std::int32_t count, std::int32_t slack, std::int32_t markPos,
                                  std::int32_t writePos) {
    constexpr std::int32_t kRingMask = (1 << 20) - 1;
    const std::int32_t sinceMark = (writePos - markPos) & kRingMask;
    const std::int32_t read = count + slack;
    // The block from the mark on, or the newest `count` when the mark has left the read.
    const std::int32_t offset = sinceMark >= count && sinceMark <= read ? read - sinceMark : slack;
    for (auto* buffer : {&buffers_.CaptureRef, &buffers_.CaptureMeas})
        std::copy(buffer->begin() + offset, buffer->begin() + offset + count, buffer->begin());
}

std::int32_t TMlsMeasurement::captureCount() const {
    return isSequence(signal_.Type) ? 2 * signal_.N : signal_.N + kIRPreRoll + settings_.TimeOffset;
}

void TMlsMeasurement::trackCandidate(std::int32_t p) {
    if (p != candidatePeak_) {
        candidatePeak_ = p;
        candidateCount_ = 0;
    } else {
        ++candidateCount_;
    }
}

void TMlsMeasurement::execute(Worker& self) {
    const std::int32_t n = signal_.N;
    sum_.assign(static_cast<std::size_t>(n), 0.0);
    const bool sequence = isSequence(signal_.Type);
    const bool restartStimulus =
        signal_.Type == kMeasureSweep || (signal_.Type == kMeasureMir && signal_.MirSync);
    std::int32_t lastPos = -1;
    bool firstCapture = true;
    while (!self.Terminated()) {
        // Where the stimulus starts at the earliest: the write position just before the reset.
        std::int32_t markPos = -1;
        if (restartStimulus) {
            double one[2];
            ReadInputBlock(&one[0], &one[1], 1, 0, false, 0, false, markPos);
            ResetGenerator(true);
            ResetSamplingCounter();
            stimulusRestarted_.Set();
        }
        // The wait is cut into slices so that a stop needs no timer expiry.
        for (int waited = 0; waited < 60000 && !self.Terminated(); waited += 50)
            if (platform::WaitForSingle(timer_, 50).Acquired()) break;
        if (self.Terminated()) break;
        if (!timer_.Set(periodMs_)) ReportError("SET Waitable Timer in MLS Rechnung");

        const std::int32_t count = captureCount();
        const std::int32_t minNew = sequence ? (firstCapture ? firstMinNew_ : n) : count;
        // A read that comes late gets the newest samples, which would cut the start of a
        // restarted stimulus; so more is read and the block is taken from the reset on.
        const std::int32_t slack = markPos >= 0 ? std::min(n, kCaptureBufferLength - count) : 0;
        bool captured = false;
        while (!self.Terminated()) {
            // At least a millisecond: a read that is not ready must not spin.
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::max(1, settings_.LazzyDelMs)));
            if (ReadInputBlock(buffers_.CaptureRef.data(), buffers_.CaptureMeas.data(),
                               count + slack, minNew, true, 0, true, lastPos)) {
                captured = true;
                break;
            }
        }
        if (!captured) continue;
        firstCapture = false;
        std::int32_t width = count + slack;
        if (slack > 0) {
            const std::int32_t reached = reachBackToMark(count, slack, markPos, lastPos);
            alignToMark(count, reached, markPos, lastPos);
            width = count + reached;
        }
        if (!host_.WindowExists()) continue;
        // A block in which the driver lost audio, or played silence for want of the next
        // buffer, is not one stretch of the stimulus and its answer: it is measured again.
        if (CaptureDropoutSince(lastPos, width)) {
            status(1, LanguageText(3000));
            continue;
        }

        const std::int32_t span = sequence ? 2 * n : n;
        const std::int32_t from = ignoreRemaining_ == settings_.IgnoreMls ? 99 : 0;
        const double peakA = peakOf(buffers_.CaptureRef, from, span);
        const double peakB = peakOf(buffers_.CaptureMeas, from, span);
        if (self.Terminated()) break;
        const std::int32_t level = CheckInputLevel(peakA, peakB);
        if (level == kLevelBad) {
            if (!self.Terminated()) post(kMlsStartAgain);
            continue;
        }
        if (level != kLevelGood) continue;

        if (ignoreRemaining_ >= 1) {
            status(1, LanguageText(365) + ": " +
                          std::to_string(settings_.IgnoreMls - ignoreRemaining_ + 1));
            --ignoreRemaining_;
            continue;
        }
        status(1, LanguageText(362));
        if (sequence)
            evaluateMlsPeriod(self);
        else
            evaluateSpectralPeriod(self);

        if (settings_.DoResync && candidateCount_ == settings_.NGres) averageCount_ = 0;
        if (averageCount_ >= signal_.Averages) {
            completeMeasurement(self);
            continue;
        }
        if (self.Terminated()) break;
        // The mean of the periods so far; raw sequence periods (no peak sync) have none before
        // their one deconvolution at the end.
        if (settings_.ShowIntermediate && averageCount_ > 0 && (!sequence || settings_.PeakSync))
            deliverResult(self, averageCount_);
        status(2, std::to_string(averageCount_ + 1) + "/" + std::to_string(signal_.Averages));
        if (restartStimulus) host_.TriggerStimulus();
    }
    if (!self.replaced.load()) post(kMlsFinished);
    sum_.clear();
    sum_.shrink_to_fit();
}

void TMlsMeasurement::evaluateMlsPeriod(Worker& self) {
    (void)self;
    const std::int32_t n = signal_.N;
    const std::int32_t period = n - 1;
    const auto order = static_cast<std::uint32_t>(std::llround(std::log2(n)));
    std::span<double> deconv(buffers_.Deconv.data(), static_cast<std::size_t>(n));
    std::span<double> work(buffers_.Work.data(), static_cast<std::size_t>(n));
    const std::span<const double> ref(buffers_.CaptureRef.data(), static_cast<std::size_t>(n));
    if (!MlsDeconvolve(order, ref, deconv)) return;
    const std::int32_t p = peakIndex(deconv.first(static_cast<std::size_t>(n - 2)));
    // The start of the measured period, taken modulo the sequence's period (N - 1 samples).
    std::int32_t s = p - 1 - kIRPreRoll - settings_.TimeOffset;
    s = ((s % period) + period) % period;
    const auto block = [&](std::int32_t start) {
        start = ((start % period) + period) % period;
        return std::span<const double>(buffers_.CaptureMeas.data() + start,
                                       static_cast<std::size_t>(n));
    };

    if (!settings_.PeakSync) {
        const auto b = block(s);
        if (averageCount_ == 0)
            std::copy(b.begin(), b.end(), work.begin());
        else
            for (std::int32_t i = 0; i < n; ++i)
                work[i] += b[i];
        ++averageCount_;
        work[n - 1] = 0.0;
        return;
    }
    const bool first = averageCount_ == 0;
    std::span<double> target = first ? std::span<double>(sum_) : work;
    if (!MlsDeconvolve(order, block(s), target)) return;
    target[n - 1] = 0.0;
    const std::int32_t q = peakIndex(target.first(static_cast<std::size_t>(n - 2)));
    if (first) {
        referencePeak_ = q;
        averageCount_ = 1;
        candidatePeak_ = candidateCount_ = 0;
        status(1, LanguageText(366));
        return;
    }
    const auto accept = [&] {
        ++averageCount_;
        for (std::int32_t i = 0; i < n; ++i)
            sum_[i] += work[i];
    };
    if (q == referencePeak_) {
        accept();
        status(1, LanguageText(366));
        candidatePeak_ = candidateCount_ = 0;
        return;
    }
    trackCandidate(q);
    const std::int32_t d = q - referencePeak_;
    if (settings_.SyncMode == 1 && std::abs(d) <= settings_.SyncTime) {
        if (!MlsDeconvolve(order, block(s + d), work)) return;
        work[n - 1] = 0.0;
        accept();
        status(1, LanguageText(367) + " " + std::to_string(d));
        return;
    }
    status(1, LanguageText(368) + " " + std::to_string(d));
}

bool TMlsMeasurement::evaluateSpectralPeriod(Worker& self) {
    const std::int32_t n = signal_.N;
    const auto un = static_cast<std::size_t>(n);
    std::span<double> deconv(buffers_.Deconv.data(), un);
    std::span<double> work(buffers_.Work.data(), un);
    const std::span<const double> ref(buffers_.CaptureRef.data(), un);
    const std::span<const double> meas(buffers_.CaptureMeas.data(), un);
    // A sweep leaves the spectrum above and below its band empty: its division keeps the noise
    // there out of the response, and divides plainly inside the band, where a weighting may
    // have lowered the stimulus far below its strongest part.
    const bool sweep = signal_.Type == kMeasureSweep;
    const MirDivision division = sweep ? MirDivision::Regularised : MirDivision::Plain;
    const MirBand band = sweep ? MirBand{signal_.SweepLow, signal_.SweepHigh,
                                         static_cast<double>(signal_.SampleRate)}
                               : MirBand{};
    const auto divide = [&](std::int64_t rotation) {
        ApplyWindowTablePair(ref, meas, deconv, work);
        const auto a = static_cast<std::uint32_t>(((rotation % n) + n) % n);
        std::vector<double>* power = sweep && averageCount_ == 0 ? &stimulusPower_ : nullptr;
        return !self.Terminated() &&
               CalculateMir(work, deconv, deconv, static_cast<std::uint32_t>(n), a, division, band,
                            power);
    };
    const std::int64_t rotation = kIRPreRoll + settings_.TimeOffset;
    if (!divide(rotation)) return false;
    ++averageCount_;
    const std::int32_t p = peakIndex(deconv);
    if (averageCount_ == 1) {
        std::copy(deconv.begin(), deconv.end(), sum_.begin());
        referencePeak_ = p;
        candidatePeak_ = candidateCount_ = 0;
        status(1, LanguageText(366));
        return true;
    }
    const auto add = [&] {
        for (std::int32_t i = 0; i < n; ++i)
            sum_[i] += deconv[i];
    };
    if (p == referencePeak_ || !settings_.PeakSync) {
        add();
        status(1, LanguageText(366));
        return true;
    }
    trackCandidate(p);
    const std::int32_t d = p - referencePeak_;
    if (settings_.SyncMode == 1 && std::abs(d) <= settings_.SyncTime) {
        status(1, LanguageText(367) + " " + std::to_string(d));
        if (!divide(rotation - d)) {
            --averageCount_;
            return false;
        }
        add();
        status(1, LanguageText(367) + " " + std::to_string(d));
        return true;
    }
    --averageCount_;
    status(1, LanguageText(368) + " " + std::to_string(d));
    return false;
}

void TMlsMeasurement::completeMeasurement(Worker& self) {
    const std::int32_t n = signal_.N;
    status(2, LanguageText(403));
    status(1, LanguageText(403));
    averageCount_ = 0;
    bool ready = false;
    {
        platform::MutexHold hold(&resultMutex_, 1000);
        if (hold.held() && !self.Terminated()) {
            const double scale = signal_.Averages >= 2 ? 1.0 / signal_.Averages : 1.0;
            if (isSequence(signal_.Type) && !settings_.PeakSync) {
                std::span<double> work(buffers_.Work.data(), static_cast<std::size_t>(n));
                for (double& v : work)
                    v *= scale;
                const auto order = static_cast<std::uint32_t>(std::llround(std::log2(n)));
                MlsDeconvolve(order, work, sum_);
                sum_[n - 1] = 0.0;
            } else {
                for (double& v : sum_)
                    v *= scale;
                // Where a weighting left the sweep too weak to measure, the division carries the
                // noise up over the whole record; the response keeps only what was measured.
                if (signal_.Type == kMeasureSweep)
                    SuppressUnmeasuredNoise(sum_, stimulusPower_, signal_.SampleRate,
                                            signal_.SweepLow, signal_.SweepHigh);
            }
            if (signal_.CorrectionOn && !self.Terminated()) host_.ApplyCorrection(sum_);
            ready = true;
        } else if (!hold.held()) {
            // The result cannot be handed over; say so, and still let the window end the run.
            ReportError("To Mlsrechnen 1");
            status(1, "TO " + LanguageText(403));
        }
    }
    const bool repeat = host_.RepeatOn();
    if (host_.WindowExists()) {
        if (repeat)
            host_.RestartProgress();
        else
            post(kMlsDoneNoRepeat);
        if (ready) deliverResult(self);
        if (repeat &&
            (signal_.Type == kMeasureSweep || (signal_.Type == kMeasureMir && signal_.MirSync)))
            host_.TriggerStimulus();
    }
    averageCount_ = 0;
    if (!repeat) {
        post(kMlsEndThread);
        self.Terminate();
    }
}

void TMlsMeasurement::deliverResult(Worker& self, std::int32_t periods) {
    {
        // The window reads IRBuffer under MlsBufferMutex; the copy takes it too.
        platform::MutexHold data(&resultMutex_, 1000);
        platform::MutexHold buffer(&bufferMutex_, 1000);
        if (!data.held() || !buffer.held()) {
            ReportError("To Mlsrechnen 1");
            return;
        }
        // The running sum of the periods so far shows as their mean, at the level the result
        // will have.
        const double scale = periods > 1 ? 1.0 / periods : 1.0;
        std::transform(sum_.begin(), sum_.end(), buffers_.IRBuffer.begin(),
                       [scale](double v) { return v * scale; });
        std::fill(buffers_.IRBuffer.begin() + static_cast<std::ptrdiff_t>(sum_.size()),
                  buffers_.IRBuffer.end(), 0.0);
    }
    delivered_.fetch_add(1);
    if (self.Terminated()) return;
    post(kMlsUpdateDisplays, periods);
    if (!self.Terminated()) post(kMlsRequestPaint);
    // Only a macro's result goes on to the transfer-function window, not a period on the way.
    if (periods == 0 && signal_.MacroRunning && !self.Terminated()) post(kMlsHandOver);
}

} // namespace quorvel
