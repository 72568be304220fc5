/*
 * Shows the two capture inputs as live, triggered traces. Start sizes one screen from the time
 * base and sample rate, then launches a worker that repeats rounds until Stop. A round waits for
 * the pacing timer, reads one and a half screens of the newest samples, looks for a trigger,
 * copies one screen per channel into the two display buffers under the buffer mutex and has the UI
 * thread repaint. The free functions hold the arithmetic for lengths, trigger and drawing. The two
 * work buffers belong to the worker while it runs.
 */
#include "mls/oscilloscope.h"

#include "audio/audio_control.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "platform/sync/mutex.h"
#include "platform/sync/synchronize.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <numeric>
#include <thread>

namespace quorvel {

namespace {

// Length of a whole screen per time base, ten divisions wide: entry 0 is 0.1 ms/Div, so 1 ms. The
// sixth time base, 5 ms/Div, has no entry and takes kLongestPeriodMs.
constexpr std::array<std::int32_t, 5> kPeriodsMs = {1, 2, 5, 10, 20};
constexpr std::int32_t kLongestPeriodMs = 50;

// Per range entry: the full-scale factor of the trigger and the divisor of the drawing gain.
struct RangeEntry {
    const char* text;
    double factor;
    double gainDivisor; // gain = height / divisor; 0 for a flat line
};
// Each factor is ten times the value per division and each divisor twice the factor, so a sample
// at plus or minus the factor reaches the edge of the drawing: 0.5 on 0.05 FS/Div gives height *
// 0.5 / 1.0, half the height from the centre.
constexpr std::array<RangeEntry, 8> kRanges = {{
    {"0.001 FS/Div", 0.01, 0.02},
    {"0.002 FS/Div", 0.02, 0.04},
    {"0.005 FS/Div", 0.05, 0.1},
    {"0.01 FS/Div", 0.1, 0.2},
    {"0.02 FS/Div", 0.2, 0.4},
    {"0.05 FS/Div", 0.5, 1.0},
    {"0.1 FS/Div", 1.0, 2.0},
    {"0.12 FS/Div", 1.2, 2.4},
}};

constexpr std::array<const char*, kOsziTimeBaseCount> kTimeBaseTexts = {
    "0.1 ms/Div", "0.2 ms/Div", "0.5 ms/Div", "1 ms/Div", "2 ms/Div", "5 ms/Div"};

// The wait for the pacing timer is cut into slices so that an end needs no timer expiry.
constexpr platform::TimeoutMs kTimerSliceMs = 50;
constexpr platform::TimeoutMs kTimerLimitMs = 60000;
// How long the worker waits for the UI thread to take up a repaint.
constexpr platform::TimeoutMs kRepaintTimeoutMs = 2000;

// `from` and `to` may be the same vector, as round() passes them, because the mean is complete
// before the first sample is written. Both must hold at least m elements. Samples 1, 2, 3, 6 have
// the mean 3 and become -2, -1, 0, 3.
void copyTrace(const std::vector<double>& from, std::vector<double>& to, std::int32_t m,
               bool removeMean) {
    const auto count = static_cast<std::size_t>(m);
    double mean = 0.0;
    if (removeMean && m > 0)
        mean = std::accumulate(from.begin(), from.begin() + m, 0.0) / static_cast<double>(m);
    std::transform(from.begin(), from.begin() + count, to.begin(),
                   [mean](double x) { return x - mean; });
}

} // namespace

// ---- settings -------------------------------------------------------------------------------

void TOsziSettings::Load() {
    const auto& m = GlobalSettings().Messung;
    // Stored values are forced into range here, so an out-of-range range or time base cannot reach
    // the tables.
    const auto range = [](std::int32_t v) { return std::clamp(v, 0, kOsziRangeCount - 1); };
    const auto percent = [](std::int32_t v) { return std::clamp(v, -100, 100); };
    MicRange = range(m.OsziMic);
    RefRange = range(m.OsziRef);
    TriggerSource = m.OsziTSource == 1 ? 1 : 0;
    TriggerLevel = percent(m.OsziTLevel);
    TimeBase = std::clamp(m.OsziX, 0, kOsziTimeBaseCount - 1);
    MicOffset = percent(m.OsziOffMic);
    RefOffset = percent(m.OsziOffRef);
    TriggerDelay = percent(m.OsziTDelay);
}

void TOsziSettings::Save() const {
    auto& m = GlobalSettings().Messung;
    m.OsziMic = MicRange;
    m.OsziRef = RefRange;
    m.OsziTSource = TriggerSource;
    m.OsziTLevel = TriggerLevel;
    m.OsziX = TimeBase;
    m.OsziOffMic = MicOffset;
    m.OsziOffRef = RefOffset;
    m.OsziTDelay = TriggerDelay;
}

TOsziSettings& OsziSettings() {
    static TOsziSettings settings;
    return settings;
}

// ---- arithmetic -----------------------------------------------------------------------------

std::int32_t OsziPeriodMs(std::int32_t timeBase) {
    if (timeBase >= 0 && timeBase < static_cast<std::int32_t>(kPeriodsMs.size()))
        return kPeriodsMs[static_cast<std::size_t>(timeBase)];
    // Also the answer for an index outside the time bases, so the period is always positive.
    return kLongestPeriodMs;
}

// The extra half screen lets a trigger be searched in the first half screen and still have a full
// screen after it: n = 480 captures 720 samples.
std::int32_t OsziCaptureLength(std::int32_t n) {
    return static_cast<std::int32_t>(std::lround(1.5 * n));
}

std::int32_t OsziRecordLength(std::int32_t periodMs, std::int32_t sampleRate) {
    if (sampleRate <= 0 || periodMs <= 0) return 0;
    // 20 ms at 48000 Hz give 960 samples, with 1440 to capture. Very short periods at low rates
    // can round to 0, which Start refuses.
    auto n =
        static_cast<std::int32_t>(std::lround(static_cast<double>(periodMs) / 1000.0 * sampleRate));
    // The largest screen whose capture still fits the work buffers.
    while (n > 0 && OsziCaptureLength(n) > kOsziWorkLength)
        --n;
    return n;
}

double OsziRangeFactor(std::int32_t range) {
    if (range >= 0 && range < static_cast<std::int32_t>(kRanges.size()))
        return kRanges[static_cast<std::size_t>(range)].factor;
    return 1.0;
}

// The level is a percentage of the range's full scale: 50 on 0.05 FS/Div gives 0.25. The ground
// and off settings have no table entry and use the factor 1.0.
double OsziTriggerThreshold(std::int32_t levelPercent, std::int32_t range) {
    return levelPercent / 100.0 * OsziRangeFactor(range);
}

// Searches backwards from just before mid-screen for the latest crossing. A sample beyond the
// threshold arms the search, and the next older one not beyond it is the trigger, the last sample
// before the crossing. Rising through 0.1 with 0.05, 0.2, 0.3 at indexes 5 to 7, starting at 7, it
// arms at 7, passes 6 and returns 5. Index 0 is not tested.
TOsziTrigger FindOsziTrigger(std::span<const double> trace, std::int32_t n, double threshold,
                             bool rising) {
    const auto beyond = [&](double x) { return rising ? x > threshold : x < threshold; };
    const std::int32_t from =
        std::min<std::int32_t>(n / 2 - 1, static_cast<std::int32_t>(trace.size()) - 1);
    bool armed = false;
    for (std::int32_t i = from; i >= 1; --i) {
        const bool out = beyond(trace[static_cast<std::size_t>(i)]);
        if (!armed) {
            armed = out;
        } else if (!out) {
            return {true, i};
        }
    }
    return {};
}

std::int32_t OsziTraceStart(const TOsziTrigger& trigger, std::int32_t delay, std::int32_t n,
                            std::int32_t captured) {
    // The delay is added as a number of samples. With n = 480 and 720 captured, the start can be
    // at most 240: trigger 200 plus delay 100 is cut from 300 to 240. Without a trigger the trace
    // starts at 239.
    std::int32_t start = trigger.Found ? std::max(0, trigger.Index + delay) : n / 2 - 1;
    // A late trigger delay would show samples that were never captured.
    return std::clamp(start, 0, std::max(0, captured - n));
}

// The second member is false just for the off setting, the third just for a range that is neither
// in the table nor ground or off.
TOsziGain OsziTraceGain(std::int32_t range, double height) {
    if (range >= 0 && range < static_cast<std::int32_t>(kRanges.size()))
        return {height / kRanges[static_cast<std::size_t>(range)].gainDivisor, true, true};
    if (range == kOsziRangeGround) return {0.0, true, true};
    if (range == kOsziRangeOff) return {0.0, false, true};
    return {height, true, false};
}

// An offset of 100 puts the centre at 0, -100 at the full height; height 200 with offset 50 gives
// 50.
double OsziTraceCentre(double height, std::int32_t offsetPercent) {
    return height / 2.0 - height / 200.0 * offsetPercent;
}

std::string OsziTimeBaseText(std::int32_t timeBase) {
    if (timeBase < 0 || timeBase >= kOsziTimeBaseCount) return {};
    return kTimeBaseTexts[static_cast<std::size_t>(timeBase)];
}

std::string OsziRangeText(std::int32_t range) {
    if (range >= 0 && range < static_cast<std::int32_t>(kRanges.size()))
        return kRanges[static_cast<std::size_t>(range)].text;
    if (range == kOsziRangeGround) return "GND";
    if (range == kOsziRangeOff) return LanguageText(135);
    return {};
}

// ---- thread ---------------------------------------------------------------------------------

class TOszilloscope::Worker final : public platform::Thread {
public:
    explicit Worker(TOszilloscope& owner) : owner_(owner) {}

protected:
    void Execute() override { owner_.execute(*this); }

private:
    TOszilloscope& owner_;
};

TOszilloscope::TOszilloscope(TOsziHost& host, platform::WindowHandle window,
                             platform::WaitableTimer& timer, platform::Mutex& bufferMutex,
                             platform::Mutex* osziMutex, std::vector<double>& irBuffer,
                             std::vector<double>& osziBuffer, const TOsziSettings& settings)
    : host_(host), window_(window), timer_(timer), bufferMutex_(bufferMutex), osziMutex_(osziMutex),
      irBuffer_(irBuffer), osziBuffer_(osziBuffer), settings_(settings) {}

TOszilloscope::~TOszilloscope() {
    Stop();
}

// A worker that ended by itself stays in worker_ until Stop, hence the check of Finished as well.
bool TOszilloscope::Running() const {
    return worker_ && !worker_->Finished();
}

bool TOszilloscope::Start(std::int32_t sampleRate, std::int32_t priority, std::int32_t lazzyDelMs) {
    // The fields below are written without a lock, so the previous worker has to be gone first.
    Stop();
    const std::int32_t periodMs = OsziPeriodMs(settings_.TimeBase);
    const std::int32_t n = OsziRecordLength(periodMs, sampleRate);
    // Both display buffers must take a whole screen.
    if (n < 1 || static_cast<std::size_t>(n) > irBuffer_.size() ||
        static_cast<std::size_t>(n) > osziBuffer_.size()) {
        ReportError("Oszi Start: no record for the sample rate " + std::to_string(sampleRate));
        return false;
    }
    n_ = n;
    periodMs_ = periodMs;
    lazzyDelMs_ = lazzyDelMs;
    lamp_ = kOsziLampOff;
    frames_ = 0;
    {
        platform::MutexHold hold(&bufferMutex_, 1000);
        if (hold.held())
            std::fill(osziBuffer_.begin(), osziBuffer_.end(), 0.0);
        else
            ReportError("TO Oszi Start");
    }
    // Suspended, so that the priority is set and the timer armed before the first round waits on
    // it.
    worker_ = platform::CreateThread<Worker>(platform::ThreadStart::Suspended, *this);
    worker_->SetPriority(priority);
    if (!timer_.Set(periodMs_)) ReportError("SET Waitable Timer in Oszi Rechnung");
    worker_->Resume();
    return true;
}

bool TOszilloscope::Stop(platform::TimeoutMs timeout) {
    // WaitFor below serves synchronised calls, and one of them could lead back here; stopping_
    // makes such a nested call return false instead of waiting on the same worker twice.
    if (!worker_ || stopping_) return !worker_;
    stopping_ = true;
    worker_->Terminate();
    // No lock is held here: the worker may be waiting for the UI thread to run its repaint, and
    // WaitFor serves that call while it waits.
    const bool ended = worker_->WaitFor(timeout).status == platform::ThreadWait::Finished;
    if (!ended) ReportError("Time Out: MLS 3414, End Oszi");
    worker_.reset(); // the deleter waits out a worker that is still ending
    lamp_ = kOsziLampOff;
    stopping_ = false;
    return ended;
}

void TOszilloscope::execute(Worker& self) {
    // Allocation can fail, and an exception must not leave the thread function; the worker then
    // simply ends.
    try {
        mic_.assign(kOsziWorkLength, 0.0);
        ref_.assign(kOsziWorkLength, 0.0);
    } catch (...) {
        ReportError("Oszi in MLS Rechnung. Pos = -1");
        return;
    }
    if (!self.Terminated())
        platform::PostMessage(window_, platform::WM_VIEWCMD, kMlsRepaintScales, 0);
    while (!self.Terminated()) {
        // Passed by reference so that the last step reached is still known when round() throws.
        // The error is logged and the next round follows.
        std::int32_t pos = -1;
        try {
            round(self, pos);
        } catch (...) {
            ReportError("Oszi in MLS Rechnung. Pos = " + std::to_string(pos));
        }
    }
    mic_.clear();
    mic_.shrink_to_fit();
    ref_.clear();
    ref_.shrink_to_fit();
}

bool TOszilloscope::round(Worker& self, std::int32_t& pos) {
    // Gives up after 1200 slices, about a minute, and carries on with the round even though the
    // timer has not expired.
    for (platform::TimeoutMs waited = 0; waited < kTimerLimitMs && !self.Terminated();
         waited += kTimerSliceMs)
        if (platform::WaitForSingle(timer_, kTimerSliceMs).Acquired()) break;
    if (self.Terminated()) return false;
    // Armed before the work, so the time spent capturing and painting counts towards the next
    // period.
    if (!timer_.Set(periodMs_)) ReportError("SET Waitable Timer in Oszi Rechnung");

    pos = 1;
    const std::int32_t n = n_;
    const std::int32_t m = OsziCaptureLength(n);
    bool captured = false;
    while (!self.Terminated()) {
        std::int32_t lastPos = -1; // every round takes the newest samples
        captured = ReadInputBlock(ref_.data(), mic_.data(), m, n, false, 0, false, lastPos);
        // At least a millisecond: a read that is not ready must not spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(1, lazzyDelMs_)));
        if (captured) break;
    }
    if (!captured || !host_.WindowExists() || self.Terminated()) return false;

    pos = 2;
    // Read once, so the threshold and the trace searched belong to the same channel even if the
    // setting changes during the round.
    const bool refSource = settings_.TriggerSource.load() == 1;
    const double threshold = OsziTriggerThreshold(
        settings_.TriggerLevel, refSource ? settings_.RefRange.load() : settings_.MicRange.load());
    pos = 25;
    // The mean goes before the trigger search, so the threshold then applies to the signal without
    // its DC part.
    if (settings_.ACMic) copyTrace(mic_, mic_, m, true);
    pos = 26;
    if (settings_.ACRef) copyTrace(ref_, ref_, m, true);

    pos = 3;
    const std::vector<double>& source = refSource ? ref_ : mic_;
    const TOsziTrigger trigger =
        FindOsziTrigger(std::span<const double>(source.data(), static_cast<std::size_t>(m)), n,
                        threshold, !settings_.FallingSlope);
    const std::int32_t start = OsziTraceStart(trigger, settings_.TriggerDelay, n, m);
    lamp_ = trigger.Found ? kOsziLampTriggered : kOsziLampNoTrigger;
    if (self.Terminated()) return false;

    pos = 5;
    {
        // Both traces of a screen change together, so the painter never sees them from two rounds.
        platform::MutexHold hold(&bufferMutex_, 1000);
        if (!hold.held()) {
            ReportError("Wait Oszi 1");
            return false;
        }
        // In bounds because OsziTraceStart keeps start + n within m, and Start checked n against
        // both display buffers.
        std::copy_n(mic_.begin() + start, n, irBuffer_.begin());
        std::copy_n(ref_.begin() + start, n, osziBuffer_.begin());
        ++frames_;
    }

    pos = 6;
    if (self.Terminated() || !host_.WindowExists()) return true;
    platform::MutexHold hold(osziMutex_, 700);
    // A null mutex counts as nothing to wait for and the repaint goes ahead. bufferMutex_ is
    // already released here, so the worker does not hold it while the UI thread paints.
    if (osziMutex_ && !hold.held()) {
        ReportError("Timeout Oszi 2");
        return true;
    }
    platform::Synchronize([this] { host_.RepaintScope(); }, kRepaintTimeoutMs);
    return true;
}

} // namespace quorvel
