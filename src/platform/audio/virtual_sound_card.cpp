#include "platform/audio/virtual_sound_card.h"

#include "platform/audio/callback_gate.h"
#include "platform/audio/clock_pacing.h"
#include "platform/audio/wav_reader.h"
#include "platform/log.h"
#include "platform/messages/audio_poster.h"
#include "platform/sync/thread_role.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quorvel::platform {

// File-local, but named: the types here are members of a class with linkage, which an
// anonymous namespace would make the build warn about when the file is compiled in a batch.
namespace virtual_card_local {
class VirtualStream;

// A device that stops answering, for the tests of what runs around a device (see HoldDevice).
struct DeviceHoldPoint {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> held{false}; // set under the mutex; read without it at every period
    int waiting = 0;               // clock threads waiting in the hold
    int running = 0;               // clock threads that have not ended yet

    void PassIfReleased() {
        if (!held.load()) return;
        std::unique_lock lock(mutex);
        if (!held.load()) return;
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [this] { return !held.load(); });
        --waiting;
        changed.notify_all();
    }
};
} // namespace virtual_card_local
using namespace virtual_card_local;

struct VirtualSoundCard::State {
    mutable std::mutex mutex; // everything here; held while Advance runs periods
    VirtualDeviceSettings settings;
    VirtualClock clock;
    VirtualStream* open = nullptr;
    // The last synthesised room, as synthesis takes a moment at high rates.
    RoomDecayTimes cachedTimes{};
    int cachedRate = 0;
    std::vector<double> cachedRoom;
    const std::shared_ptr<DeviceHoldPoint> hold = std::make_shared<DeviceHoldPoint>();
};

namespace virtual_card_local {

using State = VirtualSoundCard::State;

// How long a stop waits for the clock thread to end. A thread that is not back by then is stuck
// in the device: it is left behind, and it finds nothing of the caller's when it comes back.
constexpr std::chrono::milliseconds kStopWaitMs{1500};

// What the clock thread works with, shared between the stream and its thread: a thread left
// behind by a stop still has all of it when the device lets it go. The caller's callback is
// only called through the gate, and never once the stream is closed for it.
struct StreamCore {
    StreamCore(AudioCallback& c, const AudioStreamParameters& p, std::shared_ptr<DeviceHoldPoint> h)
        : callback(c), rate(p.sampleRate), period(p.periodFrames), inputs(p.inputChannels),
          outputs(p.outputChannels), input(static_cast<std::size_t>(period * std::max(inputs, 1))),
          output(static_cast<std::size_t>(period * std::max(outputs, 1))),
          loop(static_cast<std::size_t>(period)), measured(static_cast<std::size_t>(period)),
          hold(std::move(h)) {}

    AudioCallback& callback;
    std::atomic<int> rate;
    std::atomic<int> pendingRate{0}; // a rate change not yet taken up by the clock
    const int period;
    const int inputs;
    const int outputs;
    std::vector<double> input, output;
    std::vector<double> loop;     // the last block of output 1, input 1 of the next block
    std::vector<double> measured; // the device's answer to it, input 2 of the next block
    std::unique_ptr<SimulatedDevice> device;
    bool audible = false; // the last period's output held anything but zeros (clock thread)
    std::atomic<std::int64_t> xruns{0};
    // The callback runs inside the gate; a stop closes the stream for it, then waits until the
    // gate is empty (sequentially consistent on both sides, see CallbackGate).
    CallbackGate gate;
    std::atomic<bool> closed{false};
    // The clock's sleep and its end.
    std::mutex clockMutex;
    std::condition_variable clockChanged;
    bool stopRequested = false;
    bool finished = false;
    const std::shared_ptr<DeviceHoldPoint> hold;

    // The caller's part of a period: the callback takes the input and gives the output. False
    // (nothing called) once the stream is closed.
    bool callbackPeriod(AudioStatus status) {
        gate.Enter();
        const bool open = !closed.load(std::memory_order_seq_cst);
        if (open) {
            if (const int r = pendingRate.exchange(0); r > 0 && r != rate.load()) {
                rate.store(r);
                callback.SampleRateChanged(r);
            }
            const auto frames = static_cast<std::size_t>(period);
            if (inputs > 0) {
                std::fill(input.begin(), input.end(), 0.0);
                const auto stride = static_cast<std::size_t>(inputs);
                for (std::size_t f = 0; f < frames; ++f) {
                    input[f * stride] = loop[f];
                    if (inputs > 1) input[f * stride + 1] = measured[f];
                }
            }
            std::fill(output.begin(), output.end(), 0.0);
            callback.Process(inputs > 0 ? input.data() : nullptr,
                             outputs > 0 ? output.data() : nullptr, period, status);
        }
        gate.Leave();
        return open;
    }

    // The device's part: output 1 goes round to input 1 and through the device under test.
    void devicePeriod() {
        const auto frames = static_cast<std::size_t>(period);
        audible = outputs > 0 &&
                  std::any_of(output.begin(), output.end(), [](double x) { return x != 0.0; });
        const auto stride = static_cast<std::size_t>(outputs);
        for (std::size_t f = 0; f < frames; ++f)
            loop[f] = outputs > 0 ? output[f * stride] : 0.0;
        device->Process(loop.data(), measured.data(), frames);
    }

    // Whole periods the client holds buffers for (ClockPacing::kUnbounded when it does not say,
    // or no longer listens).
    long long periodsAhead() {
        gate.Enter();
        long long periods = ClockPacing::kUnbounded;
        if (!closed.load(std::memory_order_seq_cst)) {
            const long long frames = callback.FramesAhead();
            if (frames < AudioCallback::kUnboundedFrames) periods = frames / period;
        }
        gate.Leave();
        return periods;
    }

    // Posts what the callbacks of this wake-up pushed; a stream closed meanwhile may have taken
    // its posters with it, so their wake-ups are then forgotten (the messages are queued).
    void flush(PostingBatch& posting) {
        gate.Enter();
        if (closed.load(std::memory_order_seq_cst))
            posting.Forget();
        else
            posting.Flush();
        gate.Leave();
    }

    // The clock: one period per period of real time, in wake-ups spaced as ClockPacing says.
    // Falling more than a generous lag behind (a stalled machine) restarts the clock and reports
    // lost blocks rather than racing to catch up.
    void runRealTime() {
        using Clock = std::chrono::steady_clock;
        int clockRate = rate.load();
        double seconds = static_cast<double>(period) / clockRate;
        auto maxLag = std::chrono::duration<double>(std::max(0.2, 8 * seconds));
        ClockPacing pacing(seconds);
        auto start = Clock::now();
        std::int64_t count = 0;
        AudioStatus status;
        // The notifications of the periods run in one wake-up are posted by the clock itself when
        // it goes back to sleep (or after a wake-up's worth of periods while catching up), not
        // by a poster thread woken for each of them.
        PostingBatch posting;
        struct FlushAtEnd {
            StreamCore& core;
            PostingBatch& posting;
            ~FlushAtEnd() { core.flush(posting); }
        } flushAtEnd{*this, posting};
        int heldPeriods = 0;
        const auto at = [&](std::int64_t periods) {
            return start +
                   std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<double>(static_cast<double>(periods) * seconds));
        };
        for (;;) {
            if (!callbackPeriod(status)) return;
            hold->PassIfReleased();
            devicePeriod();
            status = {};
            ++count;
            pacing.Ran(audible);
            if (rate.load() != clockRate) {
                // A new pace from here on.
                clockRate = rate.load();
                seconds = static_cast<double>(period) / clockRate;
                maxLag = std::chrono::duration<double>(std::max(0.2, 8 * seconds));
                pacing.SetPeriodSeconds(seconds);
                start = Clock::now();
                count = 1;
            }
            const auto due = at(count);
            const auto now = Clock::now();
            if (now - due > maxLag) {
                xruns.fetch_add(1);
                status = {true, true};
                start = now;
                count = 0;
            }
            // A period already due runs at once; otherwise the clock sleeps until the last of the
            // periods it runs in its next wake-up falls due.
            const int batch = pacing.Quiet() ? pacing.PeriodsPerWake(periodsAhead()) : 1;
            const auto wake = due > now ? at(count + batch - 1) : due;
            if (wake > now || ++heldPeriods >= batch) {
                flush(posting);
                heldPeriods = 0;
            }
            std::unique_lock lock(clockMutex);
            if (stopRequested) return;
            // A period already due runs without a wait: a wait that times out at once is still a
            // system call, at every period of a batch.
            if (wake > now && clockChanged.wait_until(lock, wake, [this] { return stopRequested; }))
                return;
        }
    }
};

class VirtualStream final : public AudioStream {
public:
    VirtualStream(std::shared_ptr<State> state, const AudioStreamParameters& p,
                  AudioCallback& callback)
        : state_(std::move(state)), core_(std::make_shared<StreamCore>(callback, p, state_->hold)) {
    }

    ~VirtualStream() override {
        Stop();
        std::lock_guard lock(state_->mutex);
        if (state_->open == this) state_->open = nullptr;
    }

    bool Start() override {
        std::lock_guard control(control_);
        std::unique_lock lock(state_->mutex);
        if (started_) return true;
        // A clock thread left behind by an earlier stop may still hold the core: a new run gets
        // a core of its own.
        if (leftBehind_) {
            xruns_ += core_->xruns.load();
            core_ = std::make_shared<StreamCore>(core_->callback, parameters(), state_->hold);
            leftBehind_ = false;
        }
        StreamCore& core = *core_;
        if (!core.device) {
            const int rate = core.rate.load();
            lock.unlock();
            VirtualSoundCard::DeviceUnderTest dut = build(rate);
            lock.lock();
            if (!dut.error.empty()) {
                setError(dut.error);
                return false;
            }
            core.device = std::make_unique<SimulatedDevice>(std::move(dut.parameters));
            // The measurement input follows the device from the first sample on.
            std::fill(core.loop.begin(), core.loop.end(), 0.0);
            core.device->Process(core.loop.data(), core.measured.data(), core.loop.size());
        }
        started_ = true;
        core.closed.store(false, std::memory_order_seq_cst);
        // What went wrong in an earlier start no longer describes this run.
        setError({});
        if (state_->clock == VirtualClock::RealTime) {
            {
                std::lock_guard wake(core.clockMutex);
                core.stopRequested = false;
                core.finished = false;
            }
            {
                std::lock_guard count(state_->hold->mutex);
                ++state_->hold->running;
            }
            thread_ = std::thread([core = core_] {
                {
                    const WorkerThreadMark worker;
                    core->runRealTime();
                }
                {
                    std::lock_guard end(core->clockMutex);
                    core->finished = true;
                }
                core->clockChanged.notify_all();
                std::lock_guard count(core->hold->mutex);
                --core->hold->running;
                core->hold->changed.notify_all();
            });
        }
        return true;
    }

    void Stop() override {
        std::lock_guard control(control_);
        std::unique_lock lock(state_->mutex);
        if (!started_) return;
        started_ = false;
        StreamCore& core = *core_;
        // No callback from here on: once the gate is empty, none is under way either.
        core.closed.store(true, std::memory_order_seq_cst);
        if (!thread_.joinable()) return;
        lock.unlock();
        bool ended = false;
        {
            std::unique_lock wake(core.clockMutex);
            core.stopRequested = true;
            core.clockChanged.notify_all();
            ended = core.clockChanged.wait_for(wake, kStopWaitMs, [&] { return core.finished; });
        }
        if (ended) {
            thread_.join();
            return;
        }
        // The device does not answer: its thread is left to it. The callback runs only briefly
        // (it must not block), so the gate empties at once; after that the thread touches only
        // the core, which it keeps.
        core.gate.WaitUntilEmpty(static_cast<std::uint32_t>(kStopWaitMs.count()),
                                 "Virtual sound card stop");
        LogLine("TO Virtual sound card stop: the device has not answered for " +
                std::to_string(kStopWaitMs.count()) + " ms; its thread is left behind");
        thread_.detach();
        leftBehind_ = true;
    }

    bool Running() const override {
        std::lock_guard lock(state_->mutex);
        return started_;
    }
    int SampleRate() const override { return core_->rate.load(); }
    int PeriodFrames() const override { return core_->period; }
    int InputChannels() const override { return core_->inputs; }
    int OutputChannels() const override { return core_->outputs; }
    int LoopLatencyFrames() const override { return core_->period; }
    std::int64_t XrunCount() const override { return xruns_ + core_->xruns.load(); }
    std::string LastError() const override {
        std::lock_guard lock(errorMutex_);
        return error_;
    }

    // Card mutex held.
    void changeRate(int rate) { core_->pendingRate.store(rate); }

    // Manual clock, card mutex held.
    int advance(int frames) {
        if (!started_ || frames <= 0) return 0;
        pending_ += frames;
        int periods = 0;
        while (pending_ >= core_->period) {
            pending_ -= core_->period;
            core_->callbackPeriod({});
            core_->devicePeriod();
            ++periods;
        }
        return periods;
    }

private:
    VirtualSoundCard::DeviceUnderTest build(int rate);

    AudioStreamParameters parameters() const {
        AudioStreamParameters p;
        p.sampleRate = core_->rate.load();
        p.periodFrames = core_->period;
        p.inputChannels = core_->inputs;
        p.outputChannels = core_->outputs;
        return p;
    }

    void setError(std::string text) {
        std::lock_guard lock(errorMutex_);
        error_ = std::move(text);
    }

    std::shared_ptr<State> state_;
    std::shared_ptr<StreamCore> core_;
    bool started_ = false; // card mutex
    int pending_ = 0;      // frames asked for by Advance, not yet run
    std::mutex control_;   // one Start or Stop at a time
    std::thread thread_;
    bool leftBehind_ = false; // the last stop left the clock thread with the device (control_)
    std::int64_t xruns_ = 0;  // of the cores left behind
    mutable std::mutex errorMutex_;
    std::string error_;
};

VirtualSoundCard::DeviceUnderTest BuildDevice(State& state, int rate) {
    VirtualDeviceSettings settings;
    {
        std::lock_guard lock(state.mutex);
        settings = state.settings;
    }
    VirtualSoundCard::DeviceUnderTest dut;
    SimulatedDeviceParameters& p = dut.parameters;
    const double delay = std::max(0.0, settings.delayMs) * rate / 1000.0;
    p.delaySamples = static_cast<std::size_t>(std::llround(std::min(delay, 1e9)));
    p.gain = std::pow(10.0, settings.gainDb / 20.0);
    for (const BiquadCoefficients& c : settings.biquads)
        if (p.biquads.size() < kMaxBiquads && IsStableBiquad(c)) p.biquads.push_back(c);
    p.noiseRms = settings.noiseDb <= kNoNoiseDb ? 0.0 : std::pow(10.0, settings.noiseDb / 20.0);
    switch (settings.room) {
    case VirtualRoom::None:
        break;
    case VirtualRoom::Synthesised: {
        std::lock_guard lock(state.mutex);
        if (state.cachedRate != rate || state.cachedTimes != settings.decayTimes) {
            state.cachedRoom = SynthesiseRoomResponse(settings.decayTimes, rate);
            state.cachedRate = rate;
            state.cachedTimes = settings.decayTimes;
        }
        p.room = state.cachedRoom;
        break;
    }
    case VirtualRoom::File: {
        const WavReadResult wav = ReadWavFile(settings.roomFile);
        if (!wav.ok) {
            dut.error = "room response \"" + settings.roomFile + "\": " + wav.error;
            break;
        }
        p.room = ResampleResponse(wav.wav.channels.front(), wav.wav.sampleRate, rate);
        if (p.room.empty()) p.room = {0.0}; // a file without samples: nothing comes through
        break;
    }
    }
    return dut;
}

VirtualSoundCard::DeviceUnderTest VirtualStream::build(int rate) {
    return BuildDevice(*state_, rate);
}

} // namespace virtual_card_local
using namespace virtual_card_local;

VirtualSoundCard::VirtualSoundCard(VirtualDeviceSettings settings, VirtualClock clock)
    : state_(std::make_shared<State>()) {
    state_->settings = std::move(settings);
    state_->clock = clock;
}

VirtualSoundCard::~VirtualSoundCard() = default;

std::vector<AudioDeviceInfo> VirtualSoundCard::Devices() {
    AudioDeviceInfo info;
    info.name = std::string(kDeviceName);
    info.inputChannels = kChannels;
    info.outputChannels = kChannels;
    info.sampleRates.assign(std::begin(kStandardSampleRates), std::end(kStandardSampleRates));
    info.preferredSampleRate = 48000;
    info.isDefaultInput = true;
    info.isDefaultOutput = true;
    return {info};
}

AudioOpenResult VirtualSoundCard::Open(const AudioStreamParameters& parameters,
                                       AudioCallback& callback) {
    AudioOpenResult result;
    AudioStreamParameters p = parameters;
    if (p.periodFrames == 0) p.periodFrames = kDefaultPeriod;
    if (p.device != 0) {
        result.error = "no virtual device " + std::to_string(p.device);
    } else if (!Devices().front().SupportsRate(p.sampleRate)) {
        result.error = "sample rate " + std::to_string(p.sampleRate) + " not supported";
    } else if (p.inputChannels < 0 || p.inputChannels > kChannels || p.outputChannels < 0 ||
               p.outputChannels > kChannels || p.inputChannels + p.outputChannels == 0) {
        result.error = "channel counts not supported";
    } else if (p.periodFrames < kMinPeriod || p.periodFrames > kMaxPeriod) {
        result.error = "period of " + std::to_string(p.periodFrames) + " frames not supported";
    }
    if (!result.error.empty()) return result;
    std::lock_guard lock(state_->mutex);
    if (state_->open) {
        result.error = "the virtual sound card is in use";
        return result;
    }
    auto stream = std::make_unique<VirtualStream>(state_, p, callback);
    state_->open = stream.get();
    result.stream = std::move(stream);
    return result;
}

void VirtualSoundCard::SetSettings(const VirtualDeviceSettings& settings) {
    std::lock_guard lock(state_->mutex);
    state_->settings = settings;
}

VirtualDeviceSettings VirtualSoundCard::Settings() const {
    std::lock_guard lock(state_->mutex);
    return state_->settings;
}

VirtualClock VirtualSoundCard::Clock() const {
    return state_->clock;
}

VirtualSoundCard::DeviceUnderTest VirtualSoundCard::BuildDeviceUnderTest(int sampleRate) const {
    return BuildDevice(*state_, sampleRate);
}

bool VirtualSoundCard::ChangeSampleRate(int rate) {
    if (!Devices().front().SupportsRate(rate)) return false;
    std::lock_guard lock(state_->mutex);
    if (!state_->open) return false;
    state_->open->changeRate(rate);
    return true;
}

void VirtualSoundCard::HoldDevice(bool held) {
    DeviceHoldPoint& hold = *state_->hold;
    std::lock_guard lock(hold.mutex);
    hold.held.store(held);
    hold.changed.notify_all();
}

int VirtualSoundCard::HeldClockThreads() const {
    DeviceHoldPoint& hold = *state_->hold;
    std::lock_guard lock(hold.mutex);
    return hold.waiting;
}

int VirtualSoundCard::RunningClockThreads() const {
    DeviceHoldPoint& hold = *state_->hold;
    std::lock_guard lock(hold.mutex);
    return hold.running;
}

int VirtualSoundCard::Advance(int frames) {
    std::lock_guard lock(state_->mutex);
    if (state_->clock != VirtualClock::Manual || !state_->open) return 0;
    return state_->open->advance(frames);
}

} // namespace quorvel::platform
