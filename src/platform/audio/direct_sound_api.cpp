#include "platform/audio/direct_sound_api.h"

#include "platform/audio/device_samples.h"
#include "platform/log.h"
#include "platform/sync/event.h"
#include "platform/sync/thread_role.h"
#include "platform/text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <semaphore.h>

namespace quorvel::platform {

// File-local, but named: the types here are members of a class with linkage, which an
// anonymous namespace would make the build warn about when the file is compiled in a batch.
namespace direct_sound_local {

using namespace std::chrono_literals;

constexpr auto kCreationPatience = 10s; // the layer's end waits this long for a hanging open
constexpr auto kFlushPatience = 2s;

// Sets events for the audio thread, in order, from a thread of its own. Pushing neither blocks
// nor allocates; pushes come from one audio thread at a time per session, serialised by the
// session lock, and sessions share the queue under its own spin of try-locks (see Push).
class EventSetter {
public:
    static constexpr std::uint64_t kCapacity = 4096;

    EventSetter() : ring_(kCapacity) {
        sem_init(&wake_, 0, 0);
        thread_ = std::thread([this] {
            const WorkerThreadMark worker;
            run();
        });
    }
    ~EventSetter() {
        quit_.store(true);
        sem_post(&wake_);
        thread_.join();
        sem_destroy(&wake_);
    }
    EventSetter(const EventSetter&) = delete;
    EventSetter& operator=(const EventSetter&) = delete;

    // False (nothing queued) when full or when another pusher holds the queue.
    bool Push(Event* event) noexcept {
        bool expected = false;
        if (!pushing_.compare_exchange_strong(expected, true, std::memory_order_acquire))
            return false;
        const std::uint64_t head = head_.load(std::memory_order_relaxed);
        const bool room = head - tail_.load(std::memory_order_acquire) < kCapacity;
        if (room) {
            ring_[head % kCapacity] = event;
            head_.store(head + 1, std::memory_order_release);
        }
        pushing_.store(false, std::memory_order_release);
        if (room) sem_post(&wake_);
        return room;
    }

    // Waits until every event queued so far has been set. False after the patience.
    bool Flush() {
        const std::uint64_t target = head_.load(std::memory_order_acquire);
        std::unique_lock lock(doneLock_);
        return doneChanged_.wait_for(
            lock, kFlushPatience, [&] { return tail_.load(std::memory_order_acquire) >= target; });
    }

private:
    void run() {
        for (;;) {
            while (sem_wait(&wake_) != 0 && errno == EINTR) {
            }
            drain();
            if (quit_.load()) return;
        }
    }
    void drain() {
        std::uint64_t tail = tail_.load(std::memory_order_relaxed);
        while (tail != head_.load(std::memory_order_acquire)) {
            ring_[tail % kCapacity]->Set();
            {
                std::lock_guard lock(doneLock_);
                tail_.store(++tail, std::memory_order_release);
            }
            doneChanged_.notify_all();
        }
    }

    std::vector<Event*> ring_;
    std::atomic<std::uint64_t> head_{0};
    std::atomic<std::uint64_t> tail_{0};
    std::atomic<bool> pushing_{false};
    std::atomic<bool> quit_{false};
    std::mutex doneLock_;
    std::condition_variable doneChanged_;
    sem_t wake_;
    std::thread thread_;
};

struct SampleFormat {
    int channels = 0;
    int bytes = 0;
    SampleLayout layout = SampleLayout::Int16LSB;
    std::uint32_t blockAlign = 0;
};

// Integer PCM of 16, 24 or 32 bits, one or two channels; more than 16 bits only in the
// extensible format with all bits valid.
bool CheckFormat(const WaveFormat& f, SampleFormat& s) {
    if (f.channels < 1 || f.channels > 2) return false;
    const int bits = f.bitsPerSample;
    if (f.formatTag == WAVE_FORMAT_PCM) {
        if (bits != 16) return false;
    } else if (f.formatTag == WAVE_FORMAT_EXTENSIBLE) {
        if (f.extraSize < kExtensibleExtraSize || f.subFormat != KSDATAFORMAT_SUBTYPE_PCM ||
            (bits != 16 && bits != 24 && bits != 32) || f.validBitsPerSample != bits)
            return false;
    } else {
        return false;
    }
    s.channels = f.channels;
    s.bytes = bits / 8;
    s.layout = bits == 16   ? SampleLayout::Int16LSB
               : bits == 24 ? SampleLayout::Int24LSB
                            : SampleLayout::Int32LSB;
    s.blockAlign = static_cast<std::uint32_t>(s.channels * s.bytes);
    return f.blockAlign == s.blockAlign &&
           f.avgBytesPerSec == static_cast<std::uint64_t>(s.blockAlign) * f.samplesPerSec;
}

DsResult lockRegion(std::vector<std::uint8_t>& bytes, std::uint32_t offset, std::uint32_t count,
                    DsLockedRegion* region) {
    const auto size = static_cast<std::uint32_t>(bytes.size());
    if (!region || offset >= size || count > size) return DSERR_INVALIDPARAM;
    if (count == 0) count = size;
    *region = DsLockedRegion{};
    region->first = bytes.data() + offset;
    region->firstBytes = std::min(count, size - offset);
    if (region->firstBytes < count) {
        region->second = bytes.data();
        region->secondBytes = count - region->firstBytes;
    }
    return DS_OK;
}

// Takes the lock unless that takes longer than `patience` (as the wave layer does).
bool tryLockFor(std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds patience) {
    if (lock.try_lock()) return true;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    do {
        std::this_thread::yield();
        if (lock.try_lock()) return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

} // namespace direct_sound_local
using namespace direct_sound_local;

namespace detail {

struct DsRenderState {
    SampleFormat format;
    std::vector<std::uint8_t> bytes;
    std::atomic<std::uint32_t> play{0};
    std::atomic<bool> playing{false};
    // Bumped by Unlock: what the caller wrote is seen by the audio thread that reads it.
    std::atomic<std::uint64_t> written{0};
    std::uint32_t flags = 0;
};

struct DsCaptureState {
    SampleFormat format;
    std::vector<std::uint8_t> bytes;
    std::atomic<std::uint32_t> capture{0};
    std::atomic<std::uint64_t> total{0}; // bytes recorded, published after `capture`
    std::atomic<bool> capturing{false};
    std::atomic<std::uint64_t> read{0}; // bumped by Unlock
    // Bytes recorded up to the end of the range the caller locked last (as `total` counts): what
    // lies between this and `total` is not read yet.
    std::atomic<std::uint64_t> taken{0};
    std::vector<DsPositionNotify> notifications; // under the session lock
    std::uint32_t flags = 0;
    std::vector<std::uint8_t> locked; // a mirror of `bytes` holding the range locked last
};

struct DsLayer;

// One open device: its stream and the (at most one) render and capture buffer on it.
struct DsSession final : AudioCallback {
    std::shared_ptr<DsLayer> layer;
    std::size_t entry = 0;
    int rate = 0;
    int inputs = 0;
    int outputs = 0;
    int period = 0;
    std::chrono::nanoseconds lockWait{};
    std::unique_ptr<AudioStream> stream;
    mutable std::mutex lock; // the buffers below, the notifications, starting and stopping
    DsRenderState* render = nullptr;
    DsCaptureState* capture = nullptr;

    ~DsSession();
    void Process(const double* input, double* output, int frames,
                 AudioStatus status) noexcept override;
    // While capturing: the frames the capture buffer takes before the device records over
    // bytes the caller has not read, so that a clock running several periods at once never
    // runs past them.
    long long FramesAhead() const noexcept override;
    void renderInto(DsRenderState& r, double* output, int frames) noexcept;
    void captureFrom(DsCaptureState& c, const double* input, int frames) noexcept;
    // Starts the stream when it is not running; lock held.
    DsResult ensureRunning();
};

struct DsLayer : std::enable_shared_from_this<DsLayer> {
    EventSetter events; // first: lives until the last session is gone
    AudioDevices& devices;
    int period;
    mutable std::mutex mutex; // sessions, lastDeviceError, creations
    std::map<std::size_t, std::weak_ptr<DsSession>> sessions;
    std::string lastDeviceError;
    int creations = 0; // opens under way (they may hang in a device)
    std::condition_variable creationsDone;
    std::atomic<std::int64_t> busy{0};
    std::atomic<std::int64_t> lostNotifications{0};

    DsLayer(AudioDevices& d, int p) : devices(d), period(p > 0 ? p : 256) {}

    std::vector<std::size_t> deviceList(bool render) const {
        std::vector<std::size_t> list;
        const auto& entries = devices.Entries();
        for (std::size_t i = 0; i < entries.size(); ++i)
            if ((render ? entries[i].info.outputChannels : entries[i].info.inputChannels) > 0)
                list.push_back(i);
        return list;
    }

    std::optional<std::size_t> resolve(std::optional<std::size_t> id, bool render) const {
        const std::vector<std::size_t> list = deviceList(render);
        if (!id) {
            if (list.empty()) return std::nullopt;
            return list.front();
        }
        if (std::find(list.begin(), list.end(), *id) == list.end()) return std::nullopt;
        return id;
    }

    // The open session of the entry, or a new one with its stream open. The open itself runs
    // without the layer's lock, as a device may take its time (or never return).
    DsResult attach(std::size_t entryIndex, int rate, std::shared_ptr<DsSession>& session) {
        {
            std::lock_guard guard(mutex);
            if (auto it = sessions.find(entryIndex); it != sessions.end()) {
                if (auto s = it->second.lock()) {
                    if (s->rate != rate) return DSERR_BADFORMAT; // one rate per device
                    session = std::move(s);
                    return DS_OK;
                }
            }
            ++creations;
        }
        struct CreationCount {
            DsLayer& layer;
            ~CreationCount() {
                std::lock_guard guard(layer.mutex);
                --layer.creations;
                layer.creationsDone.notify_all();
            }
        } counted{*this};
        const AudioDeviceEntry entry = devices.Entries()[entryIndex];
        if (!entry.info.SupportsRate(rate)) return DSERR_BADFORMAT;
        auto s = std::make_shared<DsSession>();
        s->layer = shared_from_this();
        s->entry = entryIndex;
        s->rate = rate;
        AudioStreamParameters p;
        p.device = entry.index;
        p.sampleRate = rate;
        p.inputChannels = std::min(entry.info.inputChannels, 2);
        p.outputChannels = std::min(entry.info.outputChannels, 2);
        p.periodFrames = period;
        AudioOpenResult opened = entry.backend->Open(p, *s);
        std::lock_guard guard(mutex);
        if (!opened.stream) {
            lastDeviceError = entry.name + ": " + opened.error;
            return DSERR_ALLOCATED;
        }
        if (auto it = sessions.find(entryIndex); it != sessions.end() && !it->second.expired()) {
            // Another thread opened the device meanwhile; this stream goes again.
            return DSERR_ALLOCATED;
        }
        lastDeviceError.clear();
        s->stream = std::move(opened.stream);
        s->inputs = s->stream->InputChannels();
        s->outputs = s->stream->OutputChannels();
        s->period = std::max(s->stream->PeriodFrames(), 1);
        const double periodSeconds = static_cast<double>(s->period) / rate;
        s->lockWait = std::chrono::nanoseconds(
            static_cast<std::int64_t>(std::clamp(periodSeconds / 4, 50e-6, 2e-3) * 1e9));
        sessions[entryIndex] = s;
        session = std::move(s);
        return DS_OK;
    }

    // A render (Buffer = DsRenderBuffer) or capture buffer on the device of `entry`, whose
    // session slot is `slot`.
    template <class Buffer, class State>
    DsResult createBuffer(std::size_t entry, const DsBufferDescription& d, bool render,
                          State* DsSession::*slot, std::unique_ptr<Buffer>* buffer) {
        if (!buffer) return DSERR_INVALIDPARAM;
        auto state = std::make_shared<State>();
        if (!CheckFormat(d.format, state->format)) return DSERR_BADFORMAT;
        if (d.bufferBytes == 0 || d.bufferBytes % state->format.blockAlign != 0)
            return DSERR_INVALIDPARAM;
        const AudioDeviceInfo& info = devices.Entries()[entry].info;
        if ((render ? info.outputChannels : info.inputChannels) < 1) return DSERR_NODRIVER;
        std::shared_ptr<DsSession> session;
        if (const DsResult r = attach(entry, static_cast<int>(d.format.samplesPerSec), session);
            r < 0)
            return r;
        state->bytes.assign(d.bufferBytes, 0);
        state->flags = d.flags;
        {
            std::lock_guard guard(session->lock);
            if ((*session).*slot) return DSERR_ALLOCATED;
            (*session).*slot = state.get();
        }
        buffer->reset(new Buffer(std::move(session), std::move(state)));
        return DS_OK;
    }

    static std::unique_ptr<DsRenderDevice> makeRender(std::shared_ptr<DsLayer> l, std::size_t e) {
        return std::unique_ptr<DsRenderDevice>(new DsRenderDevice(std::move(l), e));
    }
    static std::unique_ptr<DsCaptureDevice> makeCapture(std::shared_ptr<DsLayer> l, std::size_t e) {
        return std::unique_ptr<DsCaptureDevice>(new DsCaptureDevice(std::move(l), e));
    }
};

DsSession::~DsSession() {
    // The stream stops before anything it calls goes.
    stream.reset();
}

DsResult DsSession::ensureRunning() {
    if (stream->Running()) return DS_OK;
    if (stream->Start()) {
        std::lock_guard guard(layer->mutex);
        layer->lastDeviceError.clear();
        return DS_OK;
    }
    std::lock_guard guard(layer->mutex);
    layer->lastDeviceError = layer->devices.Entries()[entry].name + ": " + stream->LastError();
    return DSERR_NODRIVER;
}

void DsSession::Process(const double* input, double* output, int frames, AudioStatus) noexcept {
    std::unique_lock guard(lock, std::defer_lock);
    if (!tryLockFor(guard, lockWait)) {
        layer->busy.fetch_add(1, std::memory_order_relaxed);
        return; // the output block is already silence
    }
    if (render && output && render->playing.load(std::memory_order_relaxed))
        renderInto(*render, output, frames);
    if (capture && input && capture->capturing.load(std::memory_order_relaxed))
        captureFrom(*capture, input, frames);
}

long long DsSession::FramesAhead() const noexcept {
    std::unique_lock guard(lock, std::try_to_lock);
    if (!guard.owns_lock()) return 0; // busy: a period at a time is always safe
    if (!capture || !capture->capturing.load(std::memory_order_relaxed)) return kUnboundedFrames;
    const DsCaptureState& c = *capture;
    const std::uint64_t size = c.bytes.size();
    const std::uint64_t unread = std::min(size, c.total.load(std::memory_order_relaxed) -
                                                    c.taken.load(std::memory_order_relaxed));
    return static_cast<long long>((size - unread) /
                                  std::max<std::uint32_t>(c.format.blockAlign, 1));
}

void DsSession::renderInto(DsRenderState& r, double* output, int frames) noexcept {
    static_cast<void>(r.written.load(std::memory_order_acquire));
    const SampleFormat& f = r.format;
    const auto size = static_cast<std::uint32_t>(r.bytes.size());
    std::uint32_t pos = r.play.load(std::memory_order_relaxed);
    for (int i = 0; i < frames; ++i) {
        const std::uint8_t* frame = r.bytes.data() + pos;
        double* out = output + static_cast<std::ptrdiff_t>(i) * outputs;
        for (int c = 0; c < outputs; ++c)
            out[c] = DecodeDeviceSample(frame + std::min(c, f.channels - 1) * f.bytes, f.layout);
        pos += f.blockAlign;
        if (pos >= size) pos = 0;
    }
    r.play.store(pos, std::memory_order_release);
}

void DsSession::captureFrom(DsCaptureState& c, const double* input, int frames) noexcept {
    static_cast<void>(c.read.load(std::memory_order_acquire));
    const SampleFormat& f = c.format;
    const auto size = static_cast<std::uint32_t>(c.bytes.size());
    const std::uint32_t start = c.capture.load(std::memory_order_relaxed);
    std::uint32_t pos = start;
    for (int i = 0; i < frames; ++i) {
        std::uint8_t* frame = c.bytes.data() + pos;
        const double* in = input + static_cast<std::ptrdiff_t>(i) * inputs;
        for (int ch = 0; ch < f.channels; ++ch)
            EncodeDeviceSample(in[std::min(ch, inputs - 1)], f.layout, frame + ch * f.bytes);
        pos += f.blockAlign;
        if (pos >= size) pos = 0;
    }
    c.capture.store(pos, std::memory_order_release);
    c.total.store(c.total.load(std::memory_order_relaxed) +
                      static_cast<std::uint64_t>(frames) * f.blockAlign,
                  std::memory_order_release);
    // Every notification whose byte was recorded in this block, in the order of the buffer.
    const std::uint64_t recorded = static_cast<std::uint64_t>(frames) * f.blockAlign;
    for (const DsPositionNotify& n : c.notifications) {
        const std::uint64_t distance = (n.offset + size - start) % size;
        if (distance < recorded && !layer->events.Push(n.event))
            layer->lostNotifications.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace detail

// ---- render buffer ---------------------------------------------------------------------------

DsRenderBuffer::DsRenderBuffer(std::shared_ptr<detail::DsSession> session,
                               std::shared_ptr<detail::DsRenderState> state)
    : session_(std::move(session)), state_(std::move(state)) {}

DsRenderBuffer::~DsRenderBuffer() {
    std::lock_guard guard(session_->lock);
    session_->render = nullptr;
}

DsResult DsRenderBuffer::GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) const {
    const std::uint32_t p = state_->play.load(std::memory_order_acquire);
    const auto size = static_cast<std::uint32_t>(state_->bytes.size());
    if (play) *play = p;
    if (write) {
        const std::uint64_t ahead =
            static_cast<std::uint64_t>(session_->period) * state_->format.blockAlign;
        *write = static_cast<std::uint32_t>((p + ahead) % size);
    }
    return DS_OK;
}

DsResult DsRenderBuffer::Lock(std::uint32_t offset, std::uint32_t bytes, DsLockedRegion* region) {
    return lockRegion(state_->bytes, offset, bytes, region);
}

DsResult DsRenderBuffer::Unlock(const DsLockedRegion&) {
    state_->written.fetch_add(1, std::memory_order_release);
    return DS_OK;
}

DsResult DsRenderBuffer::Play(bool looping) {
    if (!looping) return DSERR_INVALIDPARAM;
    std::lock_guard guard(session_->lock);
    state_->playing.store(true, std::memory_order_relaxed);
    const DsResult r = session_->ensureRunning();
    if (r < 0) state_->playing.store(false, std::memory_order_relaxed);
    return r;
}

DsResult DsRenderBuffer::Stop() {
    std::lock_guard guard(session_->lock);
    state_->playing.store(false, std::memory_order_relaxed);
    return DS_OK;
}

DsResult DsRenderBuffer::Restore() {
    return DS_OK;
}

std::uint32_t DsRenderBuffer::BufferBytes() const {
    return static_cast<std::uint32_t>(state_->bytes.size());
}

bool DsRenderBuffer::Playing() const {
    return state_->playing.load(std::memory_order_relaxed);
}

// ---- capture buffer --------------------------------------------------------------------------

DsCaptureBuffer::DsCaptureBuffer(std::shared_ptr<detail::DsSession> session,
                                 std::shared_ptr<detail::DsCaptureState> state)
    : session_(std::move(session)), state_(std::move(state)) {}

DsCaptureBuffer::~DsCaptureBuffer() {
    {
        std::lock_guard guard(session_->lock);
        session_->capture = nullptr;
    }
    session_->layer->events.Flush();
}

DsResult DsCaptureBuffer::GetCurrentPosition(std::uint32_t* capture, std::uint32_t* read) const {
    const std::uint32_t c = state_->capture.load(std::memory_order_acquire);
    if (capture) *capture = c;
    if (read) *read = c;
    return DS_OK;
}

DsResult DsCaptureBuffer::GetCapturedBytes(std::uint64_t* total) const {
    if (!total) return DSERR_INVALIDPARAM;
    *total = state_->total.load(std::memory_order_acquire);
    return DS_OK;
}

DsResult DsCaptureBuffer::Lock(std::uint32_t offset, std::uint32_t bytes, DsLockedRegion* region) {
    // The device records on while the caller reads. A reader that came too late reads bytes the
    // device is writing again: it is handed a copy of the range, taken under the lock the
    // recording holds, so that it reads old or new bytes, never half-written ones. The copy lies
    // in a mirror of the buffer, at the range's own offsets.
    std::vector<std::uint8_t>& mirror = state_->locked;
    mirror.resize(state_->bytes.size());
    const DsResult r = lockRegion(mirror, offset, bytes, region);
    if (r < 0) return r;
    const std::uint8_t* recorded = state_->bytes.data();
    std::lock_guard guard(session_->lock);
    std::memcpy(region->first, recorded + (region->first - mirror.data()), region->firstBytes);
    if (region->second) std::memcpy(region->second, recorded, region->secondBytes);
    // The range ends `behind` bytes before the capture position: the caller has read up to
    // there.
    const auto size = static_cast<std::uint64_t>(mirror.size());
    const std::uint64_t end = (offset + region->firstBytes + region->secondBytes) % size;
    const std::uint64_t behind =
        (state_->capture.load(std::memory_order_relaxed) + size - end) % size;
    const std::uint64_t total = state_->total.load(std::memory_order_relaxed);
    state_->taken.store(total >= behind ? total - behind : 0, std::memory_order_relaxed);
    return DS_OK;
}

DsResult DsCaptureBuffer::Unlock(const DsLockedRegion&) {
    state_->read.fetch_add(1, std::memory_order_release);
    return DS_OK;
}

DsResult DsCaptureBuffer::Start(bool looping) {
    if (!looping) return DSERR_INVALIDPARAM;
    std::lock_guard guard(session_->lock);
    // What was recorded before counts as read: the device may record over it.
    state_->taken.store(state_->total.load(std::memory_order_relaxed), std::memory_order_relaxed);
    state_->capturing.store(true, std::memory_order_relaxed);
    const DsResult r = session_->ensureRunning();
    if (r < 0) state_->capturing.store(false, std::memory_order_relaxed);
    return r;
}

DsResult DsCaptureBuffer::Stop() {
    {
        std::lock_guard guard(session_->lock);
        state_->capturing.store(false, std::memory_order_relaxed);
    }
    // Notifications pushed before the stop are set before it returns.
    session_->layer->events.Flush();
    return DS_OK;
}

DsResult DsCaptureBuffer::SetNotificationPositions(std::span<const DsPositionNotify> positions) {
    const auto size = static_cast<std::uint32_t>(state_->bytes.size());
    for (const DsPositionNotify& n : positions)
        if (n.offset >= size || !n.event) return DSERR_INVALIDPARAM;
    std::lock_guard guard(session_->lock);
    if (state_->capturing.load(std::memory_order_relaxed)) return DSERR_INVALIDCALL;
    state_->notifications.assign(positions.begin(), positions.end());
    return DS_OK;
}

std::uint32_t DsCaptureBuffer::BufferBytes() const {
    return static_cast<std::uint32_t>(state_->bytes.size());
}

bool DsCaptureBuffer::Capturing() const {
    return state_->capturing.load(std::memory_order_relaxed);
}

// ---- devices ---------------------------------------------------------------------------------

DsRenderDevice::DsRenderDevice(std::shared_ptr<detail::DsLayer> layer, std::size_t entry)
    : layer_(std::move(layer)), entry_(entry) {}
DsRenderDevice::~DsRenderDevice() = default;

DsResult DsRenderDevice::SetCooperativeLevel(WindowHandle, std::uint32_t level) {
    if (level != DSSCL_NORMAL && level != DSSCL_PRIORITY) return DSERR_INVALIDPARAM;
    cooperativeLevel_ = level;
    return DS_OK;
}

DsResult DsRenderDevice::CreateSoundBuffer(const DsBufferDescription& description,
                                           std::unique_ptr<DsRenderBuffer>* buffer) {
    if (cooperativeLevel_ == 0) return DSERR_PRIOLEVELNEEDED;
    return layer_->createBuffer(entry_, description, true, &detail::DsSession::render, buffer);
}

DsResult DsRenderDevice::SetSpeakerConfig(std::uint32_t config) {
    speakerConfig_ = config;
    return DS_OK;
}

DsCaptureDevice::DsCaptureDevice(std::shared_ptr<detail::DsLayer> layer, std::size_t entry)
    : layer_(std::move(layer)), entry_(entry) {}
DsCaptureDevice::~DsCaptureDevice() = default;

DsResult DsCaptureDevice::CreateCaptureBuffer(const DsBufferDescription& description,
                                              std::unique_ptr<DsCaptureBuffer>* buffer) {
    return layer_->createBuffer(entry_, description, false, &detail::DsSession::capture, buffer);
}

// ---- the layer -------------------------------------------------------------------------------

DirectSoundApi::DirectSoundApi(AudioDevices& devices, int periodFrames)
    : layer_(std::make_shared<detail::DsLayer>(devices, periodFrames)) {}

DirectSoundApi::~DirectSoundApi() {
    std::unique_lock lock(layer_->mutex);
    if (!layer_->creationsDone.wait_for(lock, kCreationPatience,
                                        [&] { return layer_->creations == 0; })) {
        LogLine("TO DirectSound layer: a device open has not returned; its layer stays behind");
        lock.unlock();
        // The thread inside the device still uses the layer: it must outlive it.
        new std::shared_ptr<detail::DsLayer>(layer_);
    }
}

DsResult DirectSoundApi::EnumerateRender(std::vector<DsDeviceDescription>* devices) const {
    if (!devices) return DSERR_INVALIDPARAM;
    devices->clear();
    for (const std::size_t i : layer_->deviceList(true))
        devices->push_back({ToUpperAscii(layer_->devices.Entries()[i].name), i});
    return DS_OK;
}

DsResult DirectSoundApi::EnumerateCapture(std::vector<DsDeviceDescription>* devices) const {
    if (!devices) return DSERR_INVALIDPARAM;
    devices->clear();
    for (const std::size_t i : layer_->deviceList(false))
        devices->push_back({ToUpperAscii(layer_->devices.Entries()[i].name), i});
    return DS_OK;
}

DsResult DirectSoundApi::CreateRenderDevice(std::optional<std::size_t> id,
                                            std::unique_ptr<DsRenderDevice>* device) {
    if (!device) return DSERR_INVALIDPARAM;
    const auto entry = layer_->resolve(id, true);
    if (!entry) return DSERR_NODRIVER;
    *device = detail::DsLayer::makeRender(layer_, *entry);
    return DS_OK;
}

DsResult DirectSoundApi::CreateCaptureDevice(std::optional<std::size_t> id,
                                             std::unique_ptr<DsCaptureDevice>* device) {
    if (!device) return DSERR_INVALIDPARAM;
    const auto entry = layer_->resolve(id, false);
    if (!entry) return DSERR_NODRIVER;
    *device = detail::DsLayer::makeCapture(layer_, *entry);
    return DS_OK;
}

DsResult DirectSoundApi::FullDuplexCreate(std::optional<std::size_t> captureId,
                                          std::optional<std::size_t> renderId,
                                          const DsBufferDescription& captureDescription,
                                          const DsBufferDescription& renderDescription,
                                          WindowHandle window, std::uint32_t level,
                                          DsFullDuplex* duplex,
                                          std::unique_ptr<DsCaptureBuffer>* captureBuffer,
                                          std::unique_ptr<DsRenderBuffer>* renderBuffer) {
    if (!duplex || !captureBuffer || !renderBuffer) return DSERR_INVALIDPARAM;
    DsFullDuplex made;
    std::unique_ptr<DsCaptureBuffer> capture;
    std::unique_ptr<DsRenderBuffer> render;
    DsResult r = CreateCaptureDevice(captureId, &made.capture);
    if (r >= 0) r = CreateRenderDevice(renderId, &made.render);
    if (r >= 0) r = made.render->SetCooperativeLevel(window, level);
    if (r >= 0) r = made.capture->CreateCaptureBuffer(captureDescription, &capture);
    if (r >= 0) r = made.render->CreateSoundBuffer(renderDescription, &render);
    if (r < 0) return r; // what was made goes again
    *duplex = std::move(made);
    *captureBuffer = std::move(capture);
    *renderBuffer = std::move(render);
    return DS_OK;
}

std::string DirectSoundApi::LastDeviceError() const {
    std::lock_guard guard(layer_->mutex);
    return layer_->lastDeviceError;
}

std::int64_t DirectSoundApi::BusyPeriods() const {
    return layer_->busy.load(std::memory_order_relaxed);
}

} // namespace quorvel::platform
