#include "audio/output_signal.h"

#include "audio/audio_control.h"
#include "audio/sample_conversion.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/program_constants.h"
#include "platform/sync/mutex.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

namespace quorvel {

namespace {

constexpr double kFadeStart = 0.001;
constexpr platform::TimeoutMs kFillWait = 1000;
constexpr platform::TimeoutMs kMuteWait = 200;
constexpr platform::TimeoutMs kRebuildWait = 1000;
constexpr platform::TimeoutMs kRefillWait = 10; // the timer comes again in a few tens of ms
// A table of this many samples or fewer is none yet.
constexpr std::size_t kRingTableMinimum = 100;
// The ASIO fill works through its buffer in chunks of this size, on the stack.
constexpr std::int32_t kAsioChunk = 512;

bool isGeneratorKind(std::int32_t kind) {
    return kind == kSignalSine1k || kind == kSignalSine || kind == kSignalSweep ||
           (kind >= kSignalSquare && kind <= kSignalTriangle);
}

bool isTableKind(std::int32_t kind) {
    return kind == kSignalMls || kind == kSignalPinkMls || kind == kSignalLowPink;
}

// The direct fills' fade (FadeActive, FadeCount, FadeGain, FadeStepToLevel) and the ring's step.
struct DirectFade {
    bool active = false;
    std::int32_t count = 0;
    double gain = 0.0;
    double stepToLevel = 0.0;
    double stepToUnity = 0.0;
};

struct OutputState {
    std::atomic<Toutput*> ring{nullptr};
    TSinus settings{};         // SignalSettings: GeneratorLock
    std::vector<double> table; // OutputSampleTable: OutputMutex
    std::atomic<std::int32_t> tablePos{0};
    std::atomic<double> gain{0.0};
    std::atomic<bool> muted{false};
    std::mutex observerLock;
    std::function<void()> muteObserver; // observerLock
    DirectFade fade;                    // OutputMutex
    // Stand-ins while the program's kernel objects do not exist (tests, tools).
    platform::Mutex fallbackMutex;
    platform::CriticalSection fallbackLock;
    // What the real-time producers leave for ReportOutputProblems.
    std::atomic<bool> invalidFormatSeen{false};
    std::atomic<std::int32_t> invalidFormat{0};
    std::atomic<std::int32_t> clippedFormat{-1};
    std::atomic<std::int32_t> clippedFrames{0};
    TSinus asioSettings{}; // the ASIO thread's last copy of the settings
};

OutputState& state() {
    static OutputState s;
    return s;
}

platform::Mutex& outputMutex() {
    platform::Mutex* m = OutputMutex();
    return m ? *m : state().fallbackMutex;
}

platform::CriticalSection& settingsLock() {
    platform::CriticalSection* l = GeneratorLock();
    return l ? *l : state().fallbackLock;
}

// Holds OutputMutex for a scope, when it could be had in time.
class OutputMutexHold {
public:
    explicit OutputMutexHold(platform::TimeoutMs wait)
        : mutex_(outputMutex()), held_(platform::WaitForSingle(mutex_, wait).Acquired()) {}
    ~OutputMutexHold() {
        if (held_) mutex_.Release();
    }
    OutputMutexHold(const OutputMutexHold&) = delete;
    OutputMutexHold& operator=(const OutputMutexHold&) = delete;
    bool held() const { return held_; }

private:
    platform::Mutex& mutex_;
    bool held_;
};

// ResetSamplingCounter for the fills, which hold OutputMutex already and may run on the device
// thread: its wait with a time-out could sleep there.
void restartWithOutputMutexHeld() {
    state().tablePos.store(0, std::memory_order_relaxed);
    LatchSamplingCounter();
}

// One step of the direct fills' fade, after the sample took the present factor. Its end marks
// the start of a measurement and restarts the table.
void advanceDirectFade(DirectFade& fade) {
    fade.gain *= fade.stepToLevel;
    if (--fade.count < 1) {
        fade.active = false;
        restartWithOutputMutexHeld();
    }
}

// The table step of the direct fills; OutputMutex held.
void tableDirect(double* out, std::int32_t n) {
    OutputState& s = state();
    const std::vector<double>& table = s.table;
    const auto len = static_cast<std::int32_t>(table.size());
    std::int32_t p = s.tablePos.load(std::memory_order_relaxed);
    if (p < 0 || p >= len) p = 0;
    const double gain = s.gain.load(std::memory_order_relaxed);
    for (std::int32_t i = 0; i < n; ++i) {
        if (s.fade.active) {
            out[i] = table[static_cast<std::size_t>(p)] * s.fade.gain;
            s.fade.gain *= s.fade.stepToLevel;
            if (--s.fade.count < 1) {
                s.fade.active = false;
                restartWithOutputMutexHeld();
                p = 0;
            }
        } else {
            out[i] = table[static_cast<std::size_t>(p)] * gain;
        }
        if (++p >= len) p = 0;
    }
    s.tablePos.store(p, std::memory_order_relaxed);
}

// n samples of the kind of `copy` at the output level; OutputMutex held.
void produceDirect(const TSinus& copy, double* out, std::int32_t n) {
    OutputState& s = state();
    if (isGeneratorKind(copy.Kind)) {
        std::fill(out, out + n, 0.0);
        GenerateSignal(copy, {out, static_cast<std::size_t>(n)}, n);
        // The generator plays at the record's level; the fade rises to that level from 0.001.
        for (std::int32_t i = 0; i < n && s.fade.active; ++i) {
            out[i] = copy.Amplitude > 0.0 ? out[i] * (s.fade.gain / copy.Amplitude) : 0.0;
            advanceDirectFade(s.fade);
        }
    } else if (isTableKind(copy.Kind) && !s.table.empty()) {
        tableDirect(out, n);
    } else {
        std::fill(out, out + n, 0.0); // nothing to give
    }
}

constexpr std::array<const char*, 3> kClippedTexts = {
    "Give Data To Memory 16, Count: ",
    "Give Data to Memory 24, Count: ",
    "Give Data To Memory Int, Count: ",
};

} // namespace

// ---- the ring --------------------------------------------------------------------------------

Toutput::Toutput() : ring_(static_cast<std::size_t>(kRingLength), 0.0) {
    signal_.Amplitude = 1.0;
}

Toutput::~Toutput() {
    Toutput* self = this;
    state().ring.compare_exchange_strong(self, nullptr);
    const platform::CriticalSectionGuard guard(lock_);
    std::fill(ring_.begin(), ring_.end(), 0.0);
}

TSinus Toutput::Signal() const {
    const platform::CriticalSectionGuard guard(lock_);
    return signal_;
}

void Toutput::BeginFadeIn(std::int32_t count, double step) {
    const platform::CriticalSectionGuard guard(lock_);
    fade_ = Fade{true, count, kFadeStart, step};
}

void Toutput::SetSignal(const TSinus& settings, bool force) {
    const OutputMutexHold hold(kRebuildWait);
    if (!hold.held()) return;
    {
        const platform::CriticalSectionGuard guard(lock_);
        TSinus next = settings;
        next.Amplitude = signal_.Amplitude; // the ring stays at unity level
        const bool changed = !(next == signal_);
        signal_ = next;
        if (changed || force) {
            ResetGenerator(false);
            if (signal_.Kind != kSignalSweep ||
                GlobalSettings().Audio.AudioMode == kAudioDriverDirect)
                Refill(true);
        }
    }
    ReportOutputProblems();
}

void Toutput::RefillIfLow() {
    std::int32_t free = ReadPos() - WritePos();
    if (free < 0) free += kRingLength;
    if (free <= kRingLength / 10) return;
    const OutputMutexHold hold(kRefillWait);
    if (!hold.held() || !lock_.TryEnter()) return;
    Refill(false);
    lock_.Leave();
}

void Toutput::Refill(bool full) {
    const OutputMutexHold hold(kRebuildWait);
    if (!hold.held()) return;
    const platform::CriticalSectionGuard guard(lock_);
    if (full) {
        fadeEndSlot_ = -1;
        tablePos_ = 0;
        fillSlots(0, kRingLength);
        // Played from its start: a ring that kept its read position would begin in the middle
        // of the new signal, past its fade-in.
        writePos_.store(0, std::memory_order_release);
        readPos_.store(0, std::memory_order_release);
        return;
    }
    const std::int32_t w = WritePos();
    std::int32_t count = ReadPos() - w - 1;
    if (count < 0) count += kRingLength;
    fillSlots(w, count);
    writePos_.store((w + count) % kRingLength, std::memory_order_release);
}

double Toutput::fadeSlot(std::int32_t slot, double sample) {
    if (!fade_.active) return sample;
    fade_.gain *= fade_.step;
    if (--fade_.count < 1) {
        fade_.active = false;
        fadeEndSlot_ = slot;
    }
    return sample * fade_.gain;
}

void Toutput::fillSlots(std::int32_t from, std::int32_t count) {
    if (count <= 0) return;
    const std::vector<double>& table = state().table;
    if (isGeneratorKind(signal_.Kind)) {
        // Straight into the ring, in at most two runs.
        const std::int32_t first = std::min(count, kRingLength - from);
        std::fill_n(ring_.begin() + from, first, 0.0);
        GenerateSignal(signal_, std::span<double>(ring_).subspan(from, first), first);
        if (count > first) {
            std::fill_n(ring_.begin(), count - first, 0.0);
            GenerateSignal(signal_, std::span<double>(ring_).first(count - first), count - first);
        }
        for (std::int32_t k = 0, slot = from; k < count; ++k) {
            ring_[slot] = fadeSlot(slot, ring_[slot]);
            if (++slot == kRingLength) slot = 0;
        }
    } else if (isTableKind(signal_.Kind) && table.size() > kRingTableMinimum) {
        const auto len = static_cast<std::int32_t>(table.size());
        if (tablePos_ < 0 || tablePos_ >= len) tablePos_ = 0;
        for (std::int32_t k = 0, slot = from; k < count; ++k) {
            if (fade_.active) {
                fade_.gain *= fade_.step;
                if (--fade_.count < 1) {
                    fade_.active = false;
                    fadeEndSlot_ = slot;
                    tablePos_ = 0; // the table starts again at full level
                }
                ring_[slot] = table[static_cast<std::size_t>(tablePos_)] * fade_.gain;
            } else {
                ring_[slot] = table[static_cast<std::size_t>(tablePos_)];
            }
            if (++tablePos_ >= len) tablePos_ = 0;
            if (++slot == kRingLength) slot = 0;
        }
    } else {
        // Nothing to give: silence rather than the ring's old signal once more.
        for (std::int32_t k = 0, slot = from; k < count; ++k) {
            ring_[slot] = 0.0;
            if (++slot == kRingLength) slot = 0;
        }
    }
}

bool Toutput::GiveDataToMemory(std::uint8_t* dest, std::int32_t frames, std::int32_t format) {
    if (!dest || format < kOutputInt16 || format > kOutputInt32) return false;
    if (frames <= 0) return true;
    const auto bytes = static_cast<std::size_t>(OutputSampleBytes(format));
    if (!lock_.TryEnter()) {
        // The ring is being rebuilt: a block of silence, and the same place next time.
        std::memset(dest, 0, static_cast<std::size_t>(frames) * 2 * bytes);
        return true;
    }
    const double gain = CurrentOutputGain();
    std::int32_t index = ReadPos();
    bool latch = false;
    bool clipped = false;
    for (std::int32_t f = 0; f < frames; ++f) {
        const double x = ring_[static_cast<std::size_t>(index)] * gain;
        clipped = clipped || std::abs(x) > 1.0;
        const double sample[2] = {x, x};
        WriteOutputSamples(sample, 2, dest + 2 * bytes * static_cast<std::size_t>(f), format,
                           bytes);
        if (index == fadeEndSlot_) {
            latch = true;
            fadeEndSlot_ = -1;
        }
        if (++index == kRingLength) index = 0;
    }
    readPos_.store(index, std::memory_order_release);
    lock_.Leave();
    if (clipped) {
        state().clippedFrames.store(frames);
        state().clippedFormat.store(format);
    }
    // The last faded sample is on its way to the device: the measurement starts now.
    if (latch) LatchSamplingCounter();
    return true;
}

// ---- program-wide state ------------------------------------------------------------------

void SetOutputSignal(Toutput* ring) {
    state().ring.store(ring);
}

Toutput* OutputSignal() {
    return state().ring.load();
}

TSinus& SignalSettings() {
    return state().settings;
}

TSinus CopySignalSettings() {
    const platform::CriticalSectionGuard guard(settingsLock());
    return state().settings;
}

std::vector<double>& OutputSampleTable() {
    return state().table;
}

std::int32_t OutputTablePos() {
    return state().tablePos.load(std::memory_order_relaxed);
}

void SetOutputTablePos(std::int32_t pos) {
    state().tablePos.store(pos, std::memory_order_relaxed);
}

// ---- the direct fills --------------------------------------------------------------------

void FillOutputDoubles(double* buf, std::int32_t n) {
    if (!buf || n <= 0) return;
    ReportOutputProblems();
    OutputState& s = state();
    if (s.muted.load()) {
        std::fill(buf, buf + n, 0.0);
        ResetGenerator(false);
        return;
    }
    const TSinus copy = CopySignalSettings();
    const OutputMutexHold hold(kFillWait);
    if (!hold.held()) {
        std::fill(buf, buf + n, 0.0);
        return;
    }
    produceDirect(copy, buf, n);
}

void FillAsioOutput(std::uint8_t* buf, std::int32_t n, std::int32_t format) {
    if (!buf || n <= 0) return;
    OutputState& s = state();
    const int bytes = OutputSampleBytes(format);
    if (bytes == 0) {
        s.invalidFormat.store(format);
        s.invalidFormatSeen.store(true);
        return;
    }
    std::array<double, kAsioChunk> work{};
    const bool muted = s.muted.load();
    if (muted) ResetGenerator(false);
    // Nothing here waits: a busy lock keeps the last settings, a busy mutex gives silence.
    if (!muted && settingsLock().TryEnter()) {
        s.asioSettings = s.settings;
        settingsLock().Leave();
    }
    platform::Mutex& mutex = outputMutex();
    const bool held = !muted && platform::WaitForSingle(mutex, 0).Acquired();
    for (std::int32_t done = 0; done < n; done += kAsioChunk) {
        const std::int32_t count = std::min(kAsioChunk, n - done);
        if (held)
            produceDirect(s.asioSettings, work.data(), count);
        else
            std::fill_n(work.begin(), count, 0.0);
        WriteOutputSamples(work.data(), count, buf + static_cast<std::size_t>(done) * bytes, format,
                           static_cast<std::size_t>(bytes));
    }
    if (held) mutex.Release();
}

// ---- mute and level ----------------------------------------------------------------------

void SetOutputMuteObserver(std::function<void()> observer) {
    OutputState& s = state();
    const std::lock_guard<std::mutex> guard(s.observerLock);
    s.muteObserver = std::move(observer);
}

void SetOutputMuted(bool muted) {
    bool changed = false;
    {
        // Copied first: the generator controls take GeneratorLock before OutputMutex.
        const TSinus settings = CopySignalSettings();
        const OutputMutexHold hold(kMuteWait);
        if (!hold.held()) return;
        OutputState& s = state();
        if (!muted) ResetGenerator(false);
        changed = s.muted.exchange(muted) != muted;
        if (!muted) {
            DirectFade& fade = s.fade;
            fade.count = GlobalSettings().Allgemein.SampleRate / 2;
            if (fade.count > 0) {
                const double gain = s.gain.load();
                fade.stepToLevel =
                    gain > 0.0 ? std::exp(std::log(gain / kFadeStart) / fade.count) : 0.0;
                fade.stepToUnity = std::exp(std::log(1.0 / kFadeStart) / fade.count);
            } else {
                fade.stepToLevel = 0.0;
            }
            fade.gain = kFadeStart;
            fade.active = true;
            if (Toutput* ring = s.ring.load()) {
                ring->BeginFadeIn(fade.count, fade.stepToUnity);
                ring->SetSignal(settings, true);
            }
        }
    }
    if (changed) {
        std::function<void()> observer;
        {
            OutputState& s = state();
            const std::lock_guard<std::mutex> guard(s.observerLock);
            observer = s.muteObserver;
        }
        if (observer) observer();
    }
    ReportOutputProblems();
}

bool IsOutputMuted() {
    return state().muted.load();
}

void SetOutputLevelDb(std::int32_t dB) {
    double gain = std::pow(10.0, dB / 20.0);
    if (!std::isfinite(gain)) gain = 0.0;
    OutputState& s = state();
    s.gain.store(gain);
    {
        const platform::CriticalSectionGuard guard(settingsLock());
        s.settings.Amplitude = gain;
    }
    ReportOutputProblems();
}

double OutputGain() {
    return state().gain.load();
}

double CurrentOutputGain() {
    const OutputState& s = state();
    return s.muted.load() ? 0.0 : s.gain.load();
}

void ReportOutputProblems() {
    OutputState& s = state();
    if (s.invalidFormatSeen.exchange(false))
        ReportError("Invalid Out ID: " + std::to_string(s.invalidFormat.load()));
    const std::int32_t format = s.clippedFormat.exchange(-1);
    if (format >= 0 && format < static_cast<std::int32_t>(kClippedTexts.size()))
        ReportError(kClippedTexts[static_cast<std::size_t>(format)] +
                    std::to_string(s.clippedFrames.load()));
}

} // namespace quorvel
