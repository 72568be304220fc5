#include "platform/audio/rtaudio_backend.h"

#include "platform/audio/alsa_messages.h"
#include "platform/audio/callback_gate.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#if defined(QUORVEL_HAVE_RTAUDIO)
#include <RtAudio.h>
#endif

namespace quorvel::platform {

#if defined(QUORVEL_HAVE_RTAUDIO)

namespace {

struct ApiName {
    const char* name;
    RtAudio::Api api;
};
constexpr ApiName kApis[] = {
    {"alsa", RtAudio::LINUX_ALSA},
    {"pulse", RtAudio::LINUX_PULSE},
    {"jack", RtAudio::UNIX_JACK},
};

bool Compiled(RtAudio::Api api) {
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    return std::find(apis.begin(), apis.end(), api) != apis.end();
}

RtAudio::Api ApiOf(std::string_view name) {
    for (const ApiName& a : kApis)
        if (name == a.name) return a.api;
    return RtAudio::UNSPECIFIED;
}

// How long a stop waits for the device's thread to leave the callback.
constexpr std::uint32_t kStopWaitMs = 5000;
// A JACK stream whose callbacks have paused this long at a stop may have lost its server.
constexpr std::chrono::milliseconds kQuietLimit{200};
// How long a stop then waits for the stream to be closed for it, or to be called again.
constexpr std::chrono::milliseconds kServerGoneWait{3000};

class RtStream;

// What the device's callback is given: it outlives the stream when the stream has to be
// abandoned to a device that can no longer be closed.
struct CallbackLink {
    std::atomic<RtStream*> stream{nullptr};
    CallbackGate gate;
    int outputs = 0;
};

class RtStream final : public AudioStream {
public:
    RtStream(std::unique_ptr<RtAudio> audio, AudioCallback& callback, int rate, int period,
             int inputs, int outputs)
        : audio_(std::move(audio)), link_(std::make_unique<CallbackLink>()), callback_(callback),
          rate_(rate), period_(period), inputs_(inputs), outputs_(outputs) {
        link_->outputs = outputs;
        link_->stream.store(this);
    }

    ~RtStream() override {
        Stop();
        link_->stream.store(nullptr);
        link_->gate.WaitUntilEmpty(kStopWaitMs, "Audio close");
        if (serverGone_) {
            if (audio_->isStreamOpen()) {
                // The client library's own close of the stream is stuck inside that library:
                // closing again, or freeing what it works on, would hang or crash with it.
                // The device and what its callback sees are left to it.
                static_cast<void>(audio_.release());
                static_cast<void>(link_.release());
            }
            return;
        }
        try {
            if (audio_->isStreamOpen()) audio_->closeStream();
        } catch (...) {
        }
    }

    bool Start() override {
        std::lock_guard lock(control_);
        if (enabled_.load()) return true;
        if (serverGone_) {
            setError("the sound server has gone");
            return false;
        }
        lastCallback_.store(std::chrono::steady_clock::now().time_since_epoch().count());
        enabled_.store(true);
        try {
            audio_->startStream();
            // What went wrong in an earlier run no longer describes this one.
            setError({});
            return true;
        } catch (const std::exception& e) {
            enabled_.store(false);
            setError(e.what());
        } catch (...) {
            enabled_.store(false);
            setError("the device did not start");
        }
        return false;
    }

    void Stop() override {
        std::lock_guard lock(control_);
        if (!enabled_.exchange(false)) return;
        if (ServerGone()) {
            serverGone_ = true;
            setError("the sound server has gone");
            return;
        }
        try {
            if (audio_->isStreamRunning()) audio_->abortStream();
        } catch (const std::exception& e) {
            setError(e.what());
        } catch (...) {
            setError("the device did not stop");
        }
        // Some APIs return from the stop while their thread is still inside the callback; the
        // callback is only ever entered through the link's gate, so waiting for it to drain is
        // enough.
        link_->gate.WaitUntilEmpty(kStopWaitMs, "Audio stop");
    }

    RtAudio& Device() { return *audio_; }
    CallbackLink* Link() { return link_.get(); }
    // The frame count the device settled on, before the stream starts.
    void SetPeriod(int frames) { period_ = frames; }

    bool Running() const override { return enabled_.load(); }
    int SampleRate() const override { return rate_; }
    int PeriodFrames() const override { return period_; }
    int InputChannels() const override { return inputs_; }
    int OutputChannels() const override { return outputs_; }
    int LoopLatencyFrames() const override {
        try {
            return static_cast<int>(audio_->getStreamLatency());
        } catch (...) {
            return 0;
        }
    }
    std::int64_t XrunCount() const override { return xruns_.load(); }
    std::string LastError() const override {
        std::lock_guard lock(errorMutex_);
        return error_;
    }

    static int Trampoline(void* out, void* in, unsigned int frames, double, RtAudioStreamStatus st,
                          void* user) {
        auto* link = static_cast<CallbackLink*>(user);
        link->gate.Enter();
        auto* output = static_cast<double*>(out);
        if (output)
            std::fill(output, output + static_cast<std::size_t>(frames) * link->outputs, 0.0);
        // Sequentially consistent, as the gate explains: the closer clears this pointer.
        RtStream* self = link->stream.load(std::memory_order_seq_cst);
        if (self) {
            self->lastCallback_.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                                      std::memory_order_relaxed);
            if (self->enabled_.load()) {
                AudioStatus status;
                status.inputOverflow = (st & RTAUDIO_INPUT_OVERFLOW) != 0;
                status.outputUnderflow = (st & RTAUDIO_OUTPUT_UNDERFLOW) != 0;
                if (st != 0) self->xruns_.fetch_add(1);
                self->callback_.Process(static_cast<const double*>(in), output,
                                        static_cast<int>(frames), status);
            }
        }
        link->gate.Leave();
        return 0;
    }

private:
    // A JACK server that goes away while the stream runs makes the client library close the
    // stream from a thread of its own, and that close can get stuck inside the library; stopping
    // or closing the stream beside it then hangs as well. So a JACK stream whose callbacks have
    // paused is given a moment: called again, it is stopped as usual; closed for us, or still
    // silent, its server is taken as gone and the stream is not touched again. True then.
    bool ServerGone() {
        if (audio_->getCurrentApi() != RtAudio::UNIX_JACK) return false;
        using namespace std::chrono;
        const auto last = [this] {
            return steady_clock::time_point{steady_clock::duration(lastCallback_.load())};
        };
        const steady_clock::time_point before = last();
        if (steady_clock::now() - before < kQuietLimit) return false;
        const auto until = steady_clock::now() + kServerGoneWait;
        while (steady_clock::now() < until) {
            if (!audio_->isStreamOpen()) return true;
            if (last() != before) return false;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return true;
    }

    void setError(std::string text) {
        std::lock_guard lock(errorMutex_);
        error_ = std::move(text);
    }

    std::unique_ptr<RtAudio> audio_;
    std::unique_ptr<CallbackLink> link_;
    AudioCallback& callback_;
    const int rate_;
    int period_;
    const int inputs_;
    const int outputs_;
    std::mutex control_;
    std::atomic<bool> enabled_{false};
    std::atomic<std::chrono::steady_clock::rep> lastCallback_{0};
    bool serverGone_ = false; // under control_, or in the destructor
    std::atomic<std::int64_t> xruns_{0};
    mutable std::mutex errorMutex_;
    std::string error_;
};

} // namespace

std::unique_ptr<RtAudioBackend> RtAudioBackend::Create(std::string_view api,
                                                       RtAudioOptions options) {
    const RtAudio::Api id = ApiOf(api);
    if (id == RtAudio::UNSPECIFIED || !Compiled(id)) return nullptr;
    RouteAlsaMessagesToLog();
    return std::unique_ptr<RtAudioBackend>(new RtAudioBackend(std::string(api), options));
}

std::vector<AudioDeviceInfo> RtAudioBackend::Devices() {
    std::vector<AudioDeviceInfo> devices;
    // Looking at devices that are not there makes the sound library complain; that is no fault.
    const AlsaProbeScope probe;
    try {
        RtAudio audio(ApiOf(api_));
        audio.showWarnings(false);
        const unsigned count = audio.getDeviceCount();
        for (unsigned i = 0; i < count; ++i) {
            const RtAudio::DeviceInfo d = audio.getDeviceInfo(i);
            AudioDeviceInfo info;
            if (d.probed) {
                info.name = d.name;
                info.inputChannels = static_cast<int>(d.inputChannels);
                info.outputChannels = static_cast<int>(d.outputChannels);
                for (unsigned rate : d.sampleRates)
                    info.sampleRates.push_back(static_cast<int>(rate));
                info.preferredSampleRate = static_cast<int>(d.preferredSampleRate);
                info.isDefaultInput = d.isDefaultInput;
                info.isDefaultOutput = d.isDefaultOutput;
            } else {
                info.name = d.name.empty() ? "device " + std::to_string(i) : d.name;
            }
            // Indexes must stay those of the API, so a device that could not be probed stays
            // in the list, without channels.
            devices.push_back(std::move(info));
        }
    } catch (...) {
        devices.clear();
    }
    return devices;
}

AudioOpenResult RtAudioBackend::Open(const AudioStreamParameters& p, AudioCallback& callback) {
    AudioOpenResult result;
    if (p.inputChannels < 0 || p.outputChannels < 0 || p.inputChannels + p.outputChannels == 0) {
        result.error = "channel counts not supported";
        return result;
    }
    try {
        auto audio = std::make_unique<RtAudio>(ApiOf(api_));
        audio->showWarnings(false);
        RtAudio::StreamParameters out;
        out.deviceId = static_cast<unsigned>(p.device);
        out.nChannels = static_cast<unsigned>(p.outputChannels);
        RtAudio::StreamParameters in;
        in.deviceId = static_cast<unsigned>(p.device);
        in.nChannels = static_cast<unsigned>(p.inputChannels);
        RtAudio::StreamOptions options;
        options.streamName = options_.clientName;
        if (!options_.autoConnect) options.flags |= RTAUDIO_JACK_DONT_CONNECT;
        unsigned frames = static_cast<unsigned>(std::max(p.periodFrames, 0));
        // The stream keeps the callback and the frame count; its address must not change, so
        // it is made before the device is opened and told the count afterwards.
        auto stream = std::make_unique<RtStream>(std::move(audio), callback, p.sampleRate,
                                                 p.periodFrames, p.inputChannels, p.outputChannels);
        RtAudio& device = stream->Device();
        device.openStream(p.outputChannels > 0 ? &out : nullptr,
                          p.inputChannels > 0 ? &in : nullptr, RTAUDIO_FLOAT64,
                          static_cast<unsigned>(p.sampleRate), &frames, &RtStream::Trampoline,
                          stream->Link(), &options);
        stream->SetPeriod(static_cast<int>(frames));
        result.stream = std::move(stream);
    } catch (const std::exception& e) {
        result.error = e.what();
    } catch (...) {
        result.error = "the device could not be opened";
    }
    return result;
}

std::vector<std::string> RtAudioApis() {
    std::vector<std::string> names;
    for (const ApiName& a : kApis)
        if (Compiled(a.api)) names.emplace_back(a.name);
    return names;
}

std::string RtAudioVersion() {
    return RtAudio::getVersion();
}

#else // without RtAudio

std::string RtAudioVersion() {
    return {};
}

std::unique_ptr<RtAudioBackend> RtAudioBackend::Create(std::string_view, RtAudioOptions) {
    return nullptr;
}
std::vector<AudioDeviceInfo> RtAudioBackend::Devices() {
    return {};
}
AudioOpenResult RtAudioBackend::Open(const AudioStreamParameters&, AudioCallback&) {
    return {nullptr, "built without RtAudio"};
}
std::vector<std::string> RtAudioApis() {
    return {};
}

#endif

RtAudioBackend::RtAudioBackend(std::string api, RtAudioOptions options)
    : api_(std::move(api)), options_(std::move(options)) {}

RtAudioBackend::~RtAudioBackend() = default;

std::vector<std::unique_ptr<AudioBackend>> HardwareAudioBackends() {
    std::vector<std::unique_ptr<AudioBackend>> backends;
    for (const std::string& api : RtAudioApis())
        if (auto backend = RtAudioBackend::Create(api)) backends.push_back(std::move(backend));
    return backends;
}

} // namespace quorvel::platform
