/*
 * Presents devices of the virtual, JACK and ALSA backends as ASIO drivers, one per device.
 * AsioHost lists them under ids made of backend and device name and creates a DeviceAsioDriver for
 * an id. The host then calls init, which opens a stream, createBuffers, which allocates two halves
 * per channel, and start. From then on the stream calls Process, which encodes the input, lets the
 * host handle one half and decodes the output. A watch thread asks the host for a reset when those
 * calls cease. Methods that reconfigure the stream hold control_; the audio thread publishes its
 * progress through atomics.
 */
#include "platform/audio/asio_api.h"
#include "platform/sync/thread_role.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace quorvel::platform {

namespace {

using namespace std::chrono_literals;

constexpr int kMaxClockSources = 1;
// These limits apply to devices with a variable period; a fixed one reports its own period as both
// minimum and maximum.
constexpr std::int32_t kMinBufferSize = 16;
constexpr std::int32_t kMaxBufferSize = 16384;

bool isAsioBackend(const std::string& name) {
    return name == "virtual" || name == "jack" || name == "alsa";
}

struct SettingsPanels {
    std::mutex lock;
    std::map<std::string, DeviceSettingsPanel> byBackend;
};

// A function-local static is built on first use, so panels can be registered even during static
// initialisation.
SettingsPanels& settingsPanels() {
    static SettingsPanels panels;
    return panels;
}

// Returns a copy, so the panel runs after the lock is released and may itself change the registry.
// An unknown backend gives an empty function.
DeviceSettingsPanel settingsPanelOf(const std::string& backendName) {
    SettingsPanels& p = settingsPanels();
    std::lock_guard guard(p.lock);
    const auto it = p.byBackend.find(backendName);
    return it == p.byBackend.end() ? DeviceSettingsPanel{} : it->second;
}

// Copies at most 31 bytes into the zeroed field, so the name stays terminated and a longer one is
// cut.
void copyName(std::array<char, 32>& field, const std::string& text) {
    field.fill('\0');
    std::memcpy(field.data(), text.data(), std::min(text.size(), field.size() - 1));
}

// One driver over one device of one backend.
class DeviceAsioDriver final : public AsioDriver, private AudioCallback {
public:
    DeviceAsioDriver(AudioDevices& devices, AsioDriverEntry entry, AsioHostOptions options)
        : devices_(devices), entry_(std::move(entry)), options_(options) {
        // A prefix test on the id: JACK devices keep the period and rate they have and exchange
        // 32-bit float, whatever sample type the options ask for.
        const bool jack = entry_.id.rfind("jack:", 0) == 0;
        fixedPeriod_ = jack;
        const std::int32_t type = jack ? ASIOSTFloat32LSB : options_.sampleType;
        // type_ is what the host is told and layout_ is how samples are converted, so they must
        // agree. An unknown type sets both to Int32LSB.
        if (!AsioSampleLayout(type, layout_)) layout_ = SampleLayout::Int32LSB;
        type_ = AsioSampleLayout(type, layout_) ? type : ASIOSTInt32LSB;
    }

    // The watch goes first because it reads stream_ and callbacks_. The stream is then closed
    // explicitly: as a member it would be destroyed after buffers_, which its audio callback uses.
    ~DeviceAsioDriver() override {
        stopWatch();
        if (stream_) stream_->Stop();
        stream_.reset();
    }

    std::int32_t init(std::uintptr_t) override {
        std::lock_guard lock(control_);
        // A second init on an open driver succeeds without opening the device again.
        if (stream_) return 1;
        const AudioDeviceEntry* e = findDevice();
        if (!e) {
            setError("the device is not present");
            return 0;
        }
        info_ = e->info;
        // 48000 is taken when the device supports it or lists no rates at all, otherwise the first
        // rate listed.
        rate_ = info_.SupportsRate(48000) || info_.sampleRates.empty() ? 48000
                                                                       : info_.sampleRates.front();
        // With a fixed period, the rate the device prefers replaces that choice.
        if (info_.preferredSampleRate > 0 && fixedPeriod_) rate_ = info_.preferredSampleRate;
        return openStream(options_.preferredBufferSize) ? 1 : 0;
    }

    std::string getDriverName() override { return entry_.name; }
    std::int32_t getDriverVersion() override { return 1; }
    std::string getErrorMessage() override { return LastError(); }

    AsioError start() override {
        std::lock_guard lock(control_);
        if (!stream_ || buffers_.empty()) return ASE_InvalidMode;
        half_ = 0;
        samplePosition_.store(0);
        // Stamped before the stream starts: otherwise the watch would measure from an earlier run,
        // or from zero, and report a stall at once.
        lastCallback_.store(Clock::now().time_since_epoch().count());
        if (!stream_->Start()) {
            setError(stream_->LastError());
            return ASE_HWMalfunction;
        }
        // A stall reported of an earlier run no longer describes this one.
        setError({});
        startWatch();
        return ASE_OK;
    }

    AsioError stop() override {
        // Joins the watch thread before control_ is taken. That thread may be inside the host's
        // asioMessage, and a host that calls into the driver from there needs the lock.
        stopWatch();
        std::lock_guard lock(control_);
        if (stream_) stream_->Stop();
        return ASE_OK;
    }

    AsioError getChannels(std::int32_t* inputs, std::int32_t* outputs) override {
        if (!stream_) return ASE_NotPresent;
        if (inputs) *inputs = stream_->InputChannels();
        if (outputs) *outputs = stream_->OutputChannels();
        return ASE_OK;
    }

    // Reports one period in each direction; no further delay of the device is added.
    AsioError getLatencies(std::int32_t* input, std::int32_t* output) override {
        if (!stream_) return ASE_NotPresent;
        if (input) *input = stream_->PeriodFrames();
        if (output) *output = stream_->PeriodFrames();
        return ASE_OK;
    }

    AsioError getBufferSize(std::int32_t* minSize, std::int32_t* maxSize, std::int32_t* preferred,
                            std::int32_t* granularity) override {
        if (!stream_) return ASE_NotPresent;
        const std::int32_t period = stream_->PeriodFrames();
        if (minSize) *minSize = fixedPeriod_ ? period : kMinBufferSize;
        if (maxSize) *maxSize = fixedPeriod_ ? period : kMaxBufferSize;
        if (preferred) *preferred = period;
        // Granularity 0 goes with the single size of a fixed period; 1 allows every size between
        // the limits.
        if (granularity) *granularity = fixedPeriod_ ? 0 : 1;
        return ASE_OK;
    }

    AsioError canSampleRate(double rate) override {
        if (!stream_) return ASE_NotPresent;
        const int r = static_cast<int>(rate);
        // Only whole rates pass: 44100.5 truncates to 44100, differs from the request and is
        // refused.
        if (r != rate) return ASE_NoClock;
        if (fixedPeriod_) return r == rate_.load() ? ASE_OK : ASE_NoClock;
        return info_.SupportsRate(r) ? ASE_OK : ASE_NoClock;
    }

    AsioError getSampleRate(double* rate) override {
        if (!stream_) return ASE_NotPresent;
        if (rate) *rate = rate_.load();
        return ASE_OK;
    }

    AsioError setSampleRate(double rate) override {
        std::lock_guard lock(control_);
        if (!stream_) return ASE_NotPresent;
        // Asking for the current rate succeeds even while the stream runs; a real change needs it
        // stopped.
        if (rate == rate_.load()) return ASE_OK;
        if (canSampleRate(rate) != ASE_OK) return ASE_NoClock;
        if (stream_->Running()) return ASE_InvalidMode;
        const int previous = rate_;
        rate_ = static_cast<int>(rate);
        if (!openStream(stream_->PeriodFrames())) {
            // The failed attempt has already dropped stream_, so its period can no longer be asked
            // for and the return to the old rate uses the preferred size. The call reports failure
            // even if that reopening works.
            rate_ = previous;
            openStream(options_.preferredBufferSize);
            return ASE_HWMalfunction;
        }
        return ASE_OK;
    }

    AsioError getClockSources(AsioClockSource* sources, std::int32_t* count) override {
        // The caller passes the room in `sources` through `count` and gets back the number filled
        // in, which is 1.
        if (!sources || !count || *count < 1) return ASE_InvalidParameter;
        sources[0] = AsioClockSource{};
        sources[0].isCurrentSource = 1;
        copyName(sources[0].name, "Internal");
        *count = kMaxClockSources;
        return ASE_OK;
    }

    AsioError setClockSource(std::int32_t index) override {
        return index == 0 ? ASE_OK : ASE_InvalidParameter;
    }

    AsioError getSamplePosition(std::int64_t* samples, std::int64_t* timeStamp) override {
        // The position is written even when the stream is not running; the return value tells
        // whether it advances.
        if (samples) *samples = samplePosition_.load();
        if (timeStamp) *timeStamp = 0;
        return stream_ && stream_->Running() ? ASE_OK : ASE_SPNotAdvancing;
    }

    AsioError getChannelInfo(AsioChannelInfo* ci) override {
        if (!ci) return ASE_InvalidParameter;
        if (!stream_) return ASE_NotPresent;
        const std::int32_t count =
            ci->isInput ? stream_->InputChannels() : stream_->OutputChannels();
        if (ci->channel < 0 || ci->channel >= count) return ASE_InvalidParameter;
        // A channel is active only while createBuffers holds a buffer for it in the same
        // direction.
        ci->isActive = 0;
        for (const Buffer& b : buffers_)
            if (b.input == (ci->isInput != 0) && b.channel == ci->channel) ci->isActive = 1;
        // Channels 0 and 1 form group 0, channels 2 and 3 group 1. The names below count from 1,
        // so input channel 0 is "In 1".
        ci->channelGroup = ci->channel / 2; // stereo pairs
        ci->type = type_;
        copyName(ci->name,
                 std::string(ci->isInput ? "In " : "Out ") + std::to_string(ci->channel + 1));
        return ASE_OK;
    }

    // Needs an open, stopped stream and no buffers from an earlier call; disposeBuffers must come
    // first.
    AsioError createBuffers(AsioBufferInfo* infos, std::int32_t count, std::int32_t bufferSize,
                            const AsioCallbacks* callbacks) override {
        std::lock_guard lock(control_);
        if (!stream_) return ASE_NotPresent;
        if (!infos || count < 1 || !callbacks || !callbacks->bufferSwitch)
            return ASE_InvalidParameter;
        if (stream_->Running() || !buffers_.empty()) return ASE_InvalidMode;
        // Another size means opening the stream again with that period, which a device with a
        // fixed period cannot do.
        if (bufferSize != stream_->PeriodFrames()) {
            if (fixedPeriod_ || bufferSize < kMinBufferSize || bufferSize > kMaxBufferSize)
                return ASE_InvalidMode;
            if (!openStream(bufferSize)) return ASE_HWMalfunction;
        }
        // Built aside and moved into buffers_ only when every request is valid, so a bad channel
        // number leaves the driver without buffers and the call can be repeated.
        std::vector<Buffer> made;
        const std::size_t bytes = static_cast<std::size_t>(bufferSize) * SampleLayoutBytes(layout_);
        for (std::int32_t i = 0; i < count; ++i) {
            const bool input = infos[i].isInput != 0;
            const int channels = input ? stream_->InputChannels() : stream_->OutputChannels();
            if (infos[i].channelNum < 0 || infos[i].channelNum >= channels)
                return ASE_InvalidParameter;
            Buffer b;
            b.input = input;
            b.channel = infos[i].channelNum;
            b.halves[0].assign(bytes, 0);
            b.halves[1].assign(bytes, 0);
            made.push_back(std::move(b));
        }
        buffers_ = std::move(made);
        // The pointers are taken once the buffers are in their final place. They hold until
        // disposeBuffers, since buffers_ is not resized in between.
        for (std::int32_t i = 0; i < count; ++i)
            for (int h = 0; h < 2; ++h)
                infos[i].buffers[h] = buffers_[i].halves[h].data();
        // Copied, so the host's structure need not outlive the call.
        callbacks_ = *callbacks;
        // Asked once here, not on the audio thread.
        useTimeInfo_ = callbacks_.bufferSwitchTimeInfo && callbacks_.asioMessage &&
                       callbacks_.asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) == 1;
        bufferSize_ = bufferSize;
        return ASE_OK;
    }

    AsioError disposeBuffers() override {
        // The watch and the stream both use callbacks_, and the stream also uses buffers_, so both
        // are stopped before these are cleared.
        stopWatch();
        std::lock_guard lock(control_);
        if (stream_) stream_->Stop();
        if (buffers_.empty()) return ASE_InvalidMode;
        buffers_.clear();
        callbacks_ = {};
        useTimeInfo_ = false;
        return ASE_OK;
    }

    AsioError controlPanel() override {
        const AudioDeviceEntry* e = findDevice();
        if (!e || !e->backend) return ASE_NotPresent;
        const DeviceSettingsPanel panel = settingsPanelOf(e->backend->Name());
        return panel ? panel(*e->backend, e->name) : ASE_NotPresent;
    }
    AsioError future(std::int32_t, void*) override { return ASE_InvalidParameter; }
    // Nothing to signal: Process reads the output half as soon as the host's callback returns.
    AsioError outputReady() override { return ASE_OK; }

    std::string LastError() const override {
        std::lock_guard lock(errorLock_);
        return error_;
    }

private:
    using Clock = std::chrono::steady_clock;

    // One host channel in one direction, with the two halves that the host and Process use in
    // turn.
    struct Buffer {
        bool input = false;
        std::int32_t channel = 0;
        std::array<std::vector<std::uint8_t>, 2> halves;
    };

    // Matches backend and device name in the same form that Drivers() uses to build the id. Each
    // opening searches again, so the index comes from the current list.
    const AudioDeviceEntry* findDevice() const {
        for (const AudioDeviceEntry& e : devices_.Entries())
            if (e.backend && e.backend->Name() + ":" + e.info.name == entry_.id) return &e;
        return nullptr;
    }

    // control_ held, stream stopped.
    bool openStream(int period) {
        // The old stream is closed before the new one is opened. After a failure there is no
        // stream, and the calls that need one answer ASE_NotPresent.
        if (stream_) stream_->Stop();
        stream_.reset();
        const AudioDeviceEntry* e = findDevice();
        if (!e) {
            setError("the device is not present");
            return false;
        }
        AudioStreamParameters p;
        p.device = e->index;
        p.sampleRate = rate_;
        p.inputChannels = e->info.inputChannels;
        p.outputChannels = e->info.outputChannels;
        p.periodFrames = period;
        AudioOpenResult r = e->backend->Open(p, *this);
        if (!r.stream) {
            setError(r.error.empty() ? "the device could not be opened" : r.error);
            return false;
        }
        stream_ = std::move(r.stream);
        setError({});
        return true;
    }

    // Runs on the audio thread for each period: input into half h, then the host's callback, then
    // output from the same half. The host therefore has to fill its output before it returns.
    void Process(const double* input, double* output, int frames, AudioStatus) noexcept override {
        // Stamped before the early return, so a device that delivers blocks of another size does
        // not count as stalled.
        lastCallback_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        // Each half holds exactly bufferSize_ frames, so a longer block would run past its end;
        // blocks of any other size are skipped.
        if (buffers_.empty() || frames != bufferSize_) return;
        const int h = half_;
        const std::size_t ins = static_cast<std::size_t>(stream_->InputChannels());
        const std::size_t outs = static_cast<std::size_t>(stream_->OutputChannels());
        // The stream's samples are interleaved: with 4 inputs, channel 2 starts at sample 2 and
        // moves on by 4 for each frame.
        for (Buffer& b : buffers_)
            if (b.input && input)
                EncodeDeviceSamples(input + b.channel, ins, frames, layout_, b.halves[h].data());
        const std::int32_t direct = options_.directProcess ? 1 : 0;
        if (useTimeInfo_) {
            timeInfo_.systemTimeNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         Clock::now().time_since_epoch())
                                         .count();
            // The position is that of the block's first frame, because the count is raised only
            // after the callback: with 512 frames the host sees 0, 512, 1024.
            timeInfo_.samplePosition = samplePosition_.load(std::memory_order_relaxed);
            timeInfo_.sampleRate = rate_.load(std::memory_order_relaxed);
            timeInfo_.flags =
                kAsioSystemTimeValid | kAsioSamplePositionValid | kAsioSampleRateValid;
            callbacks_.bufferSwitchTimeInfo(&timeInfo_, h, direct);
        } else if (callbacks_.bufferSwitch) {
            callbacks_.bufferSwitch(h, direct);
        }
        for (Buffer& b : buffers_)
            if (!b.input && output)
                DecodeDeviceSamples(b.halves[h].data(), frames, layout_, output + b.channel, outs);
        samplePosition_.fetch_add(frames, std::memory_order_relaxed);
        // The halves alternate 0, 1, 0, beginning with 0 after each start.
        half_ = 1 - h;
    }

    // Records the new rate and tells the host; the stream is not reopened.
    void SampleRateChanged(int rate) noexcept override {
        rate_.store(rate);
        if (callbacks_.sampleRateDidChange) callbacks_.sampleRateDidChange(rate);
    }

    // A device that stops calling while it should run has gone: the host is asked for a reset.
    void startWatch() {
        if (options_.stallTimeoutMs <= 0) return;
        // Ends any earlier watch first, because assigning to a std::thread that is still joinable
        // terminates the program.
        stopWatch();
        // Held until watch_ is assigned; the new thread waits for this lock before it does
        // anything else.
        std::lock_guard lock(watchLock_);
        watching_ = true;
        watch_ = std::thread([this] {
            const WorkerThreadMark worker;
            std::unique_lock l(watchLock_);
            const auto limit = std::chrono::milliseconds(options_.stallTimeoutMs);
            while (watching_) {
                // Checks four times per limit: with 2000 ms it wakes about every 500 ms, so a
                // stall is reported roughly 2000 to 2500 ms after the last callback.
                watchWake_.wait_for(l, limit / 4);
                if (!watching_) break;
                const Clock::time_point last{Clock::duration(lastCallback_.load())};
                if (Clock::now() - last < limit) continue;
                std::string reason;
                if (stream_) reason = stream_->LastError();
                setError("the device stopped delivering audio" +
                         (reason.empty() ? std::string() : ": " + reason));
                watching_ = false;
                // The pointer is copied and the lock released before the call, because the host
                // may stop the driver from inside its handler, and stopWatch takes watchLock_.
                const auto message = callbacks_.asioMessage;
                l.unlock();
                if (message) message(kAsioResetRequest, 0, nullptr, nullptr);
                return;
            }
        });
    }

    void stopWatch() {
        std::thread t;
        {
            std::lock_guard lock(watchLock_);
            watching_ = false;
            // Moved out under the lock but joined outside it, since the watch thread needs
            // watchLock_ to see that watching_ is false.
            t = std::move(watch_);
        }
        watchWake_.notify_all();
        // When the host stops the driver from inside the reset request, this runs on the watch
        // thread itself. A thread cannot join itself, so it is detached; it returns once the
        // request is done.
        if (t.joinable() && t.get_id() != std::this_thread::get_id())
            t.join();
        else if (t.joinable())
            t.detach();
    }

    void setError(std::string text) {
        std::lock_guard lock(errorLock_);
        error_ = std::move(text);
    }

    // Held by reference, so the AudioDevices must outlive every driver created on it.
    AudioDevices& devices_;
    const AsioDriverEntry entry_;
    const AsioHostOptions options_;
    bool fixedPeriod_ = false;
    std::int32_t type_ = ASIOSTInt32LSB;
    SampleLayout layout_ = SampleLayout::Int32LSB;
    AudioDeviceInfo info_;
    // Atomic because SampleRateChanged writes it while other threads may read it.
    std::atomic<int> rate_{48000};
    // Recursive so that a host may call the driver from a callback made under the lock, such as
    // the asioMessage query in createBuffers.
    std::recursive_mutex control_;
    std::unique_ptr<AudioStream> stream_;
    std::vector<Buffer> buffers_;
    AsioCallbacks callbacks_;
    bool useTimeInfo_ = false;
    AsioTimeInfo timeInfo_; // audio thread only while running
    std::int32_t bufferSize_ = 0;
    int half_ = 0; // audio thread only while running
    std::atomic<std::int64_t> samplePosition_{0};
    // Steady-clock ticks of the latest Process call, or of start before the first one; the watch
    // measures stalls from it.
    std::atomic<Clock::rep> lastCallback_{0};
    // Guards watching_ and watch_.
    std::mutex watchLock_;
    std::condition_variable watchWake_;
    bool watching_ = false;
    std::thread watch_;
    mutable std::mutex errorLock_;
    std::string error_;
};

} // namespace

// Leaves `layout` untouched for an unknown type, which the driver's constructor relies on when it
// falls back.
bool AsioSampleLayout(std::int32_t type, SampleLayout& layout) {
    struct Pair {
        std::int32_t type;
        SampleLayout layout;
    };
    static constexpr Pair kTypes[] = {
        {ASIOSTInt16LSB, SampleLayout::Int16LSB},     {ASIOSTInt24LSB, SampleLayout::Int24LSB},
        {ASIOSTInt32LSB, SampleLayout::Int32LSB},     {ASIOSTFloat32LSB, SampleLayout::Float32LSB},
        {ASIOSTFloat64LSB, SampleLayout::Float64LSB}, {ASIOSTInt16MSB, SampleLayout::Int16MSB},
        {ASIOSTInt24MSB, SampleLayout::Int24MSB},     {ASIOSTInt32MSB, SampleLayout::Int32MSB},
    };
    for (const Pair& p : kTypes)
        if (p.type == type) {
            layout = p.layout;
            return true;
        }
    return false;
}

// An empty function removes the entry. Drivers that already exist follow the change, because
// controlPanel looks the panel up at each call.
void SetDeviceSettingsPanel(const std::string& backendName, DeviceSettingsPanel panel) {
    SettingsPanels& p = settingsPanels();
    std::lock_guard guard(p.lock);
    if (panel)
        p.byBackend[backendName] = std::move(panel);
    else
        p.byBackend.erase(backendName);
}

AsioHost::AsioHost(AudioDevices& devices, AsioHostOptions options)
    : devices_(devices), options_(options) {}

AsioHost::~AsioHost() = default;

std::vector<AsioDriverEntry> AsioHost::Drivers() const {
    std::vector<AsioDriverEntry> list;
    for (const AudioDeviceEntry& e : devices_.Entries()) {
        // Left out are entries without a backend, those of other backends and, below, devices with
        // no channels in either direction.
        if (!e.backend || !isAsioBackend(e.backend->Name())) continue;
        if (e.info.inputChannels < 1 && e.info.outputChannels < 1) continue;
        // The id is built from info.name, which findDevice compares; e.name is only the name
        // shown.
        list.push_back({e.backend->Name() + ":" + e.info.name, e.name});
    }
    return list;
}

// Only ids that Drivers() lists at this moment can be created; any other gives null. The driver
// gets its own copy of the options and no reference to the host. When wrap_ is set, the caller
// receives what it returns for the new driver.
std::unique_ptr<AsioDriver> AsioHost::CreateInstance(const std::string& id) const {
    for (const AsioDriverEntry& d : Drivers())
        if (d.id == id) {
            std::unique_ptr<AsioDriver> instance =
                std::make_unique<DeviceAsioDriver>(devices_, d, options_);
            return wrap_ ? wrap_(std::move(instance)) : std::move(instance);
        }
    return nullptr;
}

} // namespace quorvel::platform
