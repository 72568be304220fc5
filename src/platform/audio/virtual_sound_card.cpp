#include "platform/audio/virtual_sound_card.h"

#include "platform/audio/clock_pacing.h"
#include "platform/audio/wav_reader.h"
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
};

namespace virtual_card_local {

using State = VirtualSoundCard::State;

class VirtualStream final : public AudioStream {
public:
    VirtualStream(std::shared_ptr<State> state, const AudioStreamParameters& p,
                  AudioCallback& callback)
        : state_(std::move(state)), callback_(callback), rate_(p.sampleRate),
          period_(p.periodFrames), inputs_(p.inputChannels), outputs_(p.outputChannels),
          input_(static_cast<std::size_t>(period_ * std::max(inputs_, 1))),
          output_(static_cast<std::size_t>(period_ * std::max(outputs_, 1))),
          loop_(static_cast<std::size_t>(period_)), measured_(static_cast<std::size_t>(period_)) {}

    ~VirtualStream() override {
        Stop();
        std::lock_guard lock(state_->mutex);
        if (state_->open == this) state_->open = nullptr;
    }

    bool Start() override {
        std::lock_guard control(control_);
        std::unique_lock lock(state_->mutex);
        if (started_) return true;
        if (!device_) {
            const int rate = rate_;
            lock.unlock();
            VirtualSoundCard::DeviceUnderTest dut = build(rate);
            lock.lock();
            if (!dut.error.empty()) {
                setError(dut.error);
                return false;
            }
            device_ = std::make_unique<SimulatedDevice>(std::move(dut.parameters));
            // The measurement input follows the device from the first sample on.
            std::fill(loop_.begin(), loop_.end(), 0.0);
            device_->Process(loop_.data(), measured_.data(), loop_.size());
        }
        started_ = true;
        // What went wrong in an earlier start no longer describes this run.
        setError({});
        if (state_->clock == VirtualClock::RealTime) {
            stopRequested_ = false;
            thread_ = std::thread([this] {
                const WorkerThreadMark worker;
                runRealTime();
            });
        }
        return true;
    }

    void Stop() override {
        std::lock_guard control(control_);
        std::unique_lock lock(state_->mutex);
        if (!started_) return;
        started_ = false;
        if (thread_.joinable()) {
            {
                std::lock_guard wake(clockMutex_);
                stopRequested_ = true;
            }
            clockChanged_.notify_all();
            lock.unlock();
            thread_.join();
        }
    }

    bool Running() const override {
        std::lock_guard lock(state_->mutex);
        return started_;
    }
    int SampleRate() const override { return rate_.load(); }
    int PeriodFrames() const override { return period_; }
    int InputChannels() const override { return inputs_; }
    int OutputChannels() const override { return outputs_; }
    int LoopLatencyFrames() const override { return period_; }
    std::int64_t XrunCount() const override { return xruns_.load(); }
    std::string LastError() const override {
        std::lock_guard lock(errorMutex_);
        return error_;
    }

    // Card mutex held.
    void changeRate(int rate) { pendingRate_.store(rate); }

    // Manual clock, card mutex held.
    int advance(int frames) {
        if (!started_ || frames <= 0) return 0;
        pending_ += frames;
        int periods = 0;
        while (pending_ >= period_) {
            pending_ -= period_;
            runPeriod({});
            ++periods;
        }
        return periods;
    }

private:
    VirtualSoundCard::DeviceUnderTest build(int rate);

    void setError(std::string text) {
        std::lock_guard lock(errorMutex_);
        error_ = std::move(text);
    }

    void runPeriod(AudioStatus status) {
        if (const int rate = pendingRate_.exchange(0); rate > 0 && rate != rate_.load()) {
            rate_.store(rate);
            callback_.SampleRateChanged(rate);
        }
        const auto frames = static_cast<std::size_t>(period_);
        if (inputs_ > 0) {
            std::fill(input_.begin(), input_.end(), 0.0);
            const auto stride = static_cast<std::size_t>(inputs_);
            for (std::size_t f = 0; f < frames; ++f) {
                input_[f * stride] = loop_[f];
                if (inputs_ > 1) input_[f * stride + 1] = measured_[f];
            }
        }
        std::fill(output_.begin(), output_.end(), 0.0);
        callback_.Process(inputs_ > 0 ? input_.data() : nullptr,
                          outputs_ > 0 ? output_.data() : nullptr, period_, status);
        audible_ = outputs_ > 0 &&
                   std::any_of(output_.begin(), output_.end(), [](double x) { return x != 0.0; });
        const auto stride = static_cast<std::size_t>(outputs_);
        for (std::size_t f = 0; f < frames; ++f)
            loop_[f] = outputs_ > 0 ? output_[f * stride] : 0.0;
        device_->Process(loop_.data(), measured_.data(), frames);
    }

    // Whole periods the client holds buffers for (ClockPacing::kUnbounded when it does not say).
    long long periodsAhead() const {
        const long long frames = callback_.FramesAhead();
        return frames >= AudioCallback::kUnboundedFrames ? ClockPacing::kUnbounded
                                                         : frames / period_;
    }

    // The clock: one period per period of real time, in wake-ups spaced as ClockPacing says.
    // Falling more than a generous lag behind (a stalled machine) restarts the clock and reports
    // lost blocks rather than racing to catch up.
    void runRealTime() {
        using Clock = std::chrono::steady_clock;
        int rate = rate_.load();
        double seconds = static_cast<double>(period_) / rate;
        auto maxLag = std::chrono::duration<double>(std::max(0.2, 8 * seconds));
        ClockPacing pacing(seconds);
        auto start = Clock::now();
        std::int64_t count = 0;
        AudioStatus status;
        // The notifications of the periods run in one wake-up are posted by the clock itself when
        // it goes back to sleep (or after a wake-up's worth of periods while catching up), not
        // by a poster thread woken for each of them.
        PostingBatch posting;
        int heldPeriods = 0;
        const auto at = [&](std::int64_t periods) {
            return start +
                   std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<double>(static_cast<double>(periods) * seconds));
        };
        for (;;) {
            runPeriod(status);
            status = {};
            ++count;
            pacing.Ran(audible_);
            if (rate_.load() != rate) {
                // A new pace from here on.
                rate = rate_.load();
                seconds = static_cast<double>(period_) / rate;
                maxLag = std::chrono::duration<double>(std::max(0.2, 8 * seconds));
                pacing.SetPeriodSeconds(seconds);
                start = Clock::now();
                count = 1;
            }
            const auto due = at(count);
            const auto now = Clock::now();
            if (now - due > maxLag) {
                xruns_.fetch_add(1);
                status = {true, true};
                start = now;
                count = 0;
            }
            // A period already due runs at once; otherwise the clock sleeps until the last of the
            // periods it runs in its next wake-up falls due.
            const int batch = pacing.Quiet() ? pacing.PeriodsPerWake(periodsAhead()) : 1;
            const auto wake = due > now ? at(count + batch - 1) : due;
            if (wake > now || ++heldPeriods >= batch) {
                posting.Flush();
                heldPeriods = 0;
            }
            std::unique_lock lock(clockMutex_);
            if (stopRequested_) return;
            // A period already due runs without a wait: a wait that times out at once is still a
            // system call, at every period of a batch.
            if (wake > now &&
                clockChanged_.wait_until(lock, wake, [this] { return stopRequested_; }))
                return;
        }
    }

    std::shared_ptr<State> state_;
    AudioCallback& callback_;
    std::atomic<int> rate_;
    std::atomic<int> pendingRate_{0}; // a rate change not yet taken up by the clock
    const int period_;
    const int inputs_;
    const int outputs_;
    std::vector<double> input_, output_;
    std::vector<double> loop_;     // the last block of output 1, input 1 of the next block
    std::vector<double> measured_; // the device's answer to it, input 2 of the next block
    std::unique_ptr<SimulatedDevice> device_;
    bool audible_ = false; // the last period's output held anything but zeros (clock thread)
    bool started_ = false; // card mutex
    int pending_ = 0;      // frames asked for by Advance, not yet run
    std::mutex control_;   // one Start or Stop at a time
    std::thread thread_;
    std::mutex clockMutex_;
    std::condition_variable clockChanged_;
    bool stopRequested_ = false;
    std::atomic<std::int64_t> xruns_{0};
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

int VirtualSoundCard::Advance(int frames) {
    std::lock_guard lock(state_->mutex);
    if (state_->clock != VirtualClock::Manual || !state_->open) return 0;
    return state_->open->advance(frames);
}

} // namespace quorvel::platform
