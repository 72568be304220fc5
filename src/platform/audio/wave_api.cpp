/*
 * Offers wave-style output and input handles on top of the audio streams of AudioDevices. Opening
 * a handle checks the format and attaches it to a Session, the one open stream of a device, which
 * an output and an input handle may share. The program queues prepared headers, and
 * Session::Process plays or fills them, marks them done and passes notifications to the
 * AudioPoster. One mutex guards the handles, queues and sessions; the audio side waits for it only
 * briefly and otherwise skips a period. A handle can be closed only when its queue is empty, and
 * the stream goes with the last handle on it.
 */
#include "platform/audio/wave_api.h"

#include "platform/log.h"
#include "platform/messages/audio_poster.h"
#include "platform/text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <semaphore.h>

namespace quorvel::platform {

// File-local, but named: the types here are members of a class with linkage, which an
// anonymous namespace would make the build warn about when the file is compiled in a batch.
namespace wave_api_local {

using namespace std::chrono_literals;

// ---- notifications ---------------------------------------------------------------------------

using Notification = QueuedNotification;

// ---- formats and samples ---------------------------------------------------------------------

struct Layout {
    int channels = 0;
    int bytes = 0;     // per sample
    int validBits = 0; // significant bits of an integer sample, left-justified
    bool isFloat = false;
    // Bytes per frame. The queue arithmetic divides by it, and CheckFormat leaves it above zero
    // for a format it accepts.
    std::uint32_t blockAlign = 0;
};

// Accepts mono or stereo PCM and 32-bit float, plain or extensible, and fills layout on the way.
// Layout counts only when the result is true, since a later check may still fail after fields were
// set.
bool CheckFormat(const WaveFormat& f, int deviceChannels, const AudioDeviceInfo& info,
                 Layout& layout) {
    if (f.channels < 1 || f.channels > 2 || f.channels > deviceChannels) return false;
    const int bits = f.bitsPerSample;
    const bool integerBits = bits == 16 || bits == 24 || bits == 32;
    switch (f.formatTag) {
    case WAVE_FORMAT_PCM:
        if (!integerBits) return false;
        layout.validBits = bits;
        break;
    case WAVE_FORMAT_IEEE_FLOAT:
        if (bits != 32) return false;
        layout.isFloat = true;
        break;
    case WAVE_FORMAT_EXTENSIBLE:
        // The valid bits and the sub-format are looked at only once the extra size says they are
        // there.
        if (f.extraSize < kExtensibleExtraSize) return false;
        if (f.subFormat == KSDATAFORMAT_SUBTYPE_PCM) {
            if (!integerBits || f.validBitsPerSample < 1 || f.validBitsPerSample > bits)
                return false;
            layout.validBits = f.validBitsPerSample;
        } else if (f.subFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) {
            if (bits != 32) return false;
            layout.isFloat = true;
        } else {
            return false;
        }
        break;
    default:
        return false;
    }
    layout.channels = f.channels;
    layout.bytes = bits / 8;
    layout.blockAlign = static_cast<std::uint32_t>(f.channels * layout.bytes);
    // Both derived fields must agree with the others: 16-bit stereo at 48000 needs a block of 4
    // and 192000 bytes per second. The product is taken in 64 bits so that a huge rate cannot wrap
    // round to a matching value.
    if (f.blockAlign != layout.blockAlign ||
        f.avgBytesPerSec != static_cast<std::uint64_t>(layout.blockAlign) * f.samplesPerSec)
        return false;
    return info.SupportsRate(static_cast<int>(f.samplesPerSec));
}

// Integer samples are left-justified, so scaling by the container size is right whatever number of
// bits is valid.
double ReadSample(const char* p, const Layout& l) {
    const auto* u = reinterpret_cast<const std::uint8_t*>(p);
    switch (l.bytes) {
    case 2:
        return static_cast<std::int16_t>(u[0] | u[1] << 8) / 32768.0;
    case 3: {
        // Placing the bytes at the top of the word puts the sign in bit 31, and dividing by 2^31
        // makes up for the shift: bytes 00 00 40 give 0x40000000, which is 0.5.
        const std::uint32_t raw = static_cast<std::uint32_t>(u[0]) << 8 |
                                  static_cast<std::uint32_t>(u[1]) << 16 |
                                  static_cast<std::uint32_t>(u[2]) << 24;
        return static_cast<std::int32_t>(raw) / 2147483648.0;
    }
    default: {
        const std::uint32_t raw =
            static_cast<std::uint32_t>(u[0]) | static_cast<std::uint32_t>(u[1]) << 8 |
            static_cast<std::uint32_t>(u[2]) << 16 | static_cast<std::uint32_t>(u[3]) << 24;
        if (!l.isFloat) return static_cast<std::int32_t>(raw) / 2147483648.0;
        float value;
        std::memcpy(&value, &raw, sizeof value);
        // What reaches the device is bounded, as a converter would bound it; a value that is no
        // number must not reach a device that keeps state (the virtual card's filters).
        if (!std::isfinite(value)) return 0.0;
        return std::clamp(static_cast<double>(value), -1.0, 1.0);
    }
    }
}

// The inverse of ReadSample for integers. Float samples are stored without clamping, so a
// recording can hold values beyond 1.0.
void WriteSample(char* p, const Layout& l, double x) {
    auto* u = reinterpret_cast<std::uint8_t*>(p);
    // A NaN would pass through the clamp below, and converting it to an integer is undefined, so
    // whatever is not finite is written as zero.
    if (!std::isfinite(x)) x = 0.0;
    std::uint32_t raw;
    if (l.isFloat) {
        const float value = static_cast<float>(x);
        std::memcpy(&raw, &value, sizeof raw);
    } else {
        // Round to nearest (ties to even) at the valid resolution, saturate, left-justify.
        const double scale = std::ldexp(1.0, l.validBits - 1);
        // With 16 valid bits the scale is 32768: 1.0 saturates to 32767, while -1.0 gives -32768.
        // With 20 valid bits in 3 bytes the result moves up by 4, which leaves the low four bits
        // zero. Going through a signed 64-bit integer keeps the two's complement pattern of
        // negative values.
        const double v = std::clamp(std::nearbyint(x * scale), -scale, scale - 1.0);
        raw = static_cast<std::uint32_t>(static_cast<std::int64_t>(v))
              << (l.bytes * 8 - l.validBits);
    }
    for (int b = 0; b < l.bytes; ++b)
        u[b] = static_cast<std::uint8_t>(raw >> (8 * b));
}

// ---- handles ---------------------------------------------------------------------------------

struct HeaderQueue {
    // The list runs through the headers' own next fields, so queueing allocates nothing, which
    // suits the audio thread. It also means that a header can be in only one queue at a time and
    // must stay in memory until it is popped.
    WaveHeader* head = nullptr;
    WaveHeader* tail = nullptr;
    bool empty() const { return head == nullptr; }
    void push(WaveHeader* h) {
        h->next = nullptr;
        if (tail)
            tail->next = h;
        else
            head = h;
        tail = h;
    }
    // The queue must not be empty, as head is followed without a check.
    WaveHeader* pop() {
        WaveHeader* h = head;
        head = h->next;
        // Without this, the next push would link to a header already handed back.
        if (!head) tail = nullptr;
        h->next = nullptr;
        return h;
    }
};

struct Session;

struct OutHandle {
    std::uintptr_t id = 0;
    // Not owned. The session stays alive as long as its out pointer refers to this handle.
    Session* session = nullptr;
    Layout layout;
    WindowHandle window = kNoWindow;
    bool paused = false;
    // Set by the first frame played from a buffer, cleared by a reset: a device that runs
    // before its first buffer or after a reset plays silence by intent, not by starving.
    bool playing = false;
    HeaderQueue queue;
    std::uint32_t offset = 0; // bytes of the first queued buffer already played
};

struct InHandle {
    std::uintptr_t id = 0;
    Session* session = nullptr;
    Layout layout;
    WindowHandle window = kNoWindow;
    // Buffers may be queued while this is false; Process leaves them alone until InStart sets it.
    bool started = false;
    // There is no offset as for output: the fill position is kept in the bytesRecorded field of
    // the header.
    HeaderQueue queue;
};

} // namespace wave_api_local
using namespace wave_api_local;

// ---- the layer -------------------------------------------------------------------------------

namespace wave_api_local {

// Takes the lock unless that takes longer than `patience`. The layer holds its lock for a few
// microseconds at a time, so trying again at once (yielding in between) beats sleeping, and it
// keeps to plain try-locks, which every tool understands.
bool TryLockFor(std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds patience) {
    if (lock.try_lock()) return true;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // The loop tests the clock at its end, so there is at least one more try even with no patience
    // at all.
    do {
        std::this_thread::yield();
        if (lock.try_lock()) return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// One open device: its stream and the (at most one) output and input handle on it.
struct Session final : AudioCallback {
    WaveApi::Impl* impl = nullptr;
    // Index into AudioDevices::Entries() and key in the sessions map, not the device number that
    // programs pass.
    std::size_t entry = 0;
    int rate = 0;
    // The channel counts the stream reports after opening. Process uses them as the stride of the
    // interleaved blocks, which may be wider than a handle's format.
    int inputs = 0;
    int outputs = 0;
    std::chrono::nanoseconds lockWait{};
    std::unique_ptr<AudioStream> stream;
    // Neither pointer is owned. Each is null without a handle of that kind, and must be cleared
    // under the lock before the handle is destroyed, because Process follows it.
    OutHandle* out = nullptr;
    InHandle* in = nullptr;

    void Process(const double* input, double* output, int frames,
                 AudioStatus status) noexcept override;
    long long FramesAhead() const noexcept override;
};

} // namespace wave_api_local
using namespace wave_api_local;

// Everything the public calls share. The methods here do not take the mutex themselves; callers
// hold it, and releaseIfUnused gives it up for a while.
struct WaveApi::Impl {
    // Hands notifications from the layer (the audio thread included) to a thread that posts
    // them, in order. Pushes are serialised by the layer's lock, so HasRoom is exact.
    AudioPoster notifier; // first: destroyed last, after every stream
    // Held by reference, so the device list must outlive this object.
    AudioDevices& devices;
    int period;
    mutable std::mutex mutex; // everything below
    std::map<std::size_t, std::unique_ptr<Session>> sessions;
    std::map<std::uintptr_t, std::unique_ptr<OutHandle>> outs;
    std::map<std::uintptr_t, std::unique_ptr<InHandle>> ins;
    // Shared by both kinds of handle and only counted up, so the number of a closed handle is not
    // given out again soon and a stale one is simply not found.
    std::uintptr_t nextId = 1;
    // Keyed by device entry rather than by handle, so a setting outlasts the handle that made it.
    std::map<std::size_t, std::uint32_t> volumes;
    // Set when a stream fails to open or start, and cleared by the next one that succeeds.
    std::string lastDeviceError;
    // Atomic because it is counted exactly when the lock could not be had. Both counters are also
    // read without the lock.
    std::atomic<std::int64_t> busy{0};
    std::atomic<std::int64_t> starved{0};

    Impl(AudioDevices& d, int p) : devices(d), period(p > 0 ? p : kDefaultPeriodFrames) {}

    // Queues an open or close notification (caller's thread, never the audio thread); one that
    // finds the queue full is lost, which the window cannot tell, so it is logged.
    void notifyOpenClose(WindowHandle window, MessageId msg, std::uintptr_t id) {
        if (notifier.Push({window, msg, id, 0})) return;
        const char* name = msg == MM_WOM_OPEN    ? "MM_WOM_OPEN"
                           : msg == MM_WOM_CLOSE ? "MM_WOM_CLOSE"
                           : msg == MM_WIM_OPEN  ? "MM_WIM_OPEN"
                                                 : "MM_WIM_CLOSE";
        LogLine(std::string("Wave notification lost: ") + name + " of handle " +
                std::to_string(id) + " (the notification queue is full)");
    }

    // Entries usable as output (input) devices, by wave device number.
    std::vector<std::size_t> deviceList(bool output) const {
        // A wave device number is a position in this list, and the value there is the index of the
        // entry. With output channels 2, 0 and 8 the list is {0, 2}, so output device 1 is entry
        // 2.
        std::vector<std::size_t> list;
        const auto& entries = devices.Entries();
        for (std::size_t i = 0; i < entries.size(); ++i)
            if ((output ? entries[i].info.outputChannels : entries[i].info.inputChannels) > 0)
                list.push_back(i);
        return list;
    }

    // The pointer holds only while the lock does, as another thread may close the handle
    // afterwards.
    OutHandle* findOut(WaveOutHandle h) const {
        const auto it = outs.find(static_cast<std::uintptr_t>(h));
        return it == outs.end() ? nullptr : it->second.get();
    }
    InHandle* findIn(WaveInHandle h) const {
        const auto it = ins.find(static_cast<std::uintptr_t>(h));
        return it == ins.end() ? nullptr : it->second.get();
    }

    // The open session of the entry, or a new one; lock held.
    MmResult attach(std::size_t entryIndex, int rate, Session*& session) {
        // If output runs at 48000, opening the input of the same device at 44100 is refused, while
        // 48000 joins the existing stream.
        if (const auto it = sessions.find(entryIndex); it != sessions.end()) {
            if (it->second->rate != rate) return WAVERR_BADFORMAT; // one rate per device
            session = it->second.get();
            return MMSYSERR_NOERROR;
        }
        const AudioDeviceEntry& entry = devices.Entries()[entryIndex];
        auto s = std::make_unique<Session>();
        s->impl = this;
        s->entry = entryIndex;
        s->rate = rate;
        AudioStreamParameters p;
        p.device = entry.index;
        p.sampleRate = rate;
        // Both directions are requested even though only one handle is being opened, so the other
        // can attach later without reopening the stream. The limit of 2 matches the one that the
        // open calls give to CheckFormat.
        p.inputChannels = std::min(entry.info.inputChannels, 2);
        p.outputChannels = std::min(entry.info.outputChannels, 2);
        p.periodFrames = period;
        // The stream receives a reference to the session. As the session is on the heap, its
        // address stays the same when the pointer moves into the map. The stream is not started
        // here; ensureRunning does that.
        AudioOpenResult opened = entry.backend->Open(p, *s);
        if (!opened.stream) {
            // The new session is dropped on return and was not entered in the map, so a failed
            // open leaves nothing behind.
            lastDeviceError = entry.name + ": " + opened.error;
            return MMSYSERR_ERROR;
        }
        lastDeviceError.clear();
        s->stream = std::move(opened.stream);
        s->inputs = s->stream->InputChannels();
        s->outputs = s->stream->OutputChannels();
        // A busy layer costs the audio thread at most a quarter period.
        const double periodSeconds =
            static_cast<double>(std::max(s->stream->PeriodFrames(), 1)) / rate;
        // 128 frames at 48000 last about 2.67 ms, so the wait is about 0.67 ms. 480 frames last 10
        // ms, and their quarter of 2.5 ms is cut to the limit of 2 ms.
        s->lockWait = std::chrono::nanoseconds(
            static_cast<std::int64_t>(std::clamp(periodSeconds / 4, 50e-6, 2e-3) * 1e9));
        session = s.get();
        sessions.emplace(entryIndex, std::move(s));
        return MMSYSERR_NOERROR;
    }

    // Called by OutWrite and InStart. Whichever comes first starts the stream for both directions,
    // and later calls find it running.
    MmResult ensureRunning(Session& s) {
        if (s.stream->Running()) return MMSYSERR_NOERROR;
        if (s.stream->Start()) {
            lastDeviceError.clear();
            return MMSYSERR_NOERROR;
        }
        lastDeviceError = devices.Entries()[s.entry].name + ": " + s.stream->LastError();
        return MMSYSERR_ERROR;
    }

    // Closes the device once neither handle uses it. The stream is stopped without the lock, as
    // its audio thread may be waiting for it.
    void releaseIfUnused(Session* s, std::unique_lock<std::mutex>& lock) {
        if (s->out || s->in) return;
        // The session leaves the map while the lock is still held, so no open call can attach to a
        // stream that is being closed.
        const auto it = sessions.find(s->entry);
        std::unique_ptr<Session> owned = std::move(it->second);
        sessions.erase(it);
        lock.unlock();
        // The stream goes before the session, because its callbacks use the session. The lock is
        // then taken again as the caller's unique_lock expects, but shared state may have changed
        // in between.
        owned->stream.reset();
        owned.reset();
        lock.lock();
    }

    // Hands the first queued buffer back; false (nothing changed) when no notification fits.
    bool completeOut(OutHandle& h) {
        // Room is tested before anything changes, so a buffer is not taken off the queue here
        // without its message. A handle without a window needs no room.
        if (h.window != kNoWindow && !notifier.HasRoom()) return false;
        WaveHeader* hdr = h.queue.pop();
        // The flags must be final before the message is pushed, since the program may look at the
        // header as soon as it hears of it.
        hdr->flags = (hdr->flags & ~WHDR_INQUEUE) | WHDR_DONE;
        h.offset = 0;
        notifier.Push({h.window, MM_WOM_DONE, h.id, reinterpret_cast<LParam>(hdr)});
        return true;
    }

    // Works like completeOut, but leaves bytesRecorded alone, as the program reads from it how
    // much was filled.
    bool completeIn(InHandle& h) {
        if (h.window != kNoWindow && !notifier.HasRoom()) return false;
        WaveHeader* hdr = h.queue.pop();
        hdr->flags = (hdr->flags & ~WHDR_INQUEUE) | WHDR_DONE;
        notifier.Push({h.window, MM_WIM_DATA, h.id, reinterpret_cast<LParam>(hdr)});
        return true;
    }

    // Gives back every queued buffer, played or not. Each turn removes one header whether or not
    // its message fits, so the loop ends. The paused state stays as it was.
    void resetOut(OutHandle& h) {
        while (!h.queue.empty())
            if (!completeOut(h)) {
                // No room for the message: the buffer is still given back.
                WaveHeader* hdr = h.queue.pop();
                hdr->flags = (hdr->flags & ~WHDR_INQUEUE) | WHDR_DONE;
            }
        h.offset = 0;
        h.playing = false;
    }

    // Buffers go back with what they hold so far. Recording stays off until InStart is called
    // again.
    void resetIn(InHandle& h) {
        h.started = false;
        while (!h.queue.empty())
            if (!completeIn(h)) {
                WaveHeader* hdr = h.queue.pop();
                hdr->flags = (hdr->flags & ~WHDR_INQUEUE) | WHDR_DONE;
            }
    }

    // Fills the block from as many queued buffers as it takes and hands back those used up. Frames
    // it does not reach are left untouched, and so remain the silence the block came with.
    void render(OutHandle& h, double* out, int frames, int deviceChannels) {
        const Layout& l = h.layout;
        int f = 0;
        while (f < frames && !h.queue.empty()) {
            WaveHeader* hdr = h.queue.head;
            // Bytes after the last whole frame are not played: 1002 bytes with a block of 4 count
            // as 1000. A buffer without a whole frame gives 0 and is completed at once without
            // using any output.
            const std::uint32_t whole = hdr->bufferLength / l.blockAlign * l.blockAlign;
            if (h.offset < whole) {
                // Limited by both the block and the buffer. With 480 frames wanted, 300 done and
                // 100 left in the buffer, n is 100, and the next buffer supplies the other 80.
                const int n = static_cast<int>(std::min<std::uint32_t>(
                    static_cast<std::uint32_t>(frames - f), (whole - h.offset) / l.blockAlign));
                const char* src = hdr->data + h.offset;
                for (int i = 0; i < n; ++i, src += l.blockAlign) {
                    double* frame = out + static_cast<std::ptrdiff_t>(f + i) * deviceChannels;
                    // A mono sample goes to every device channel. Stereo fills the first two and
                    // leaves any others alone.
                    if (l.channels == 1) {
                        const double x = ReadSample(src, l);
                        for (int c = 0; c < deviceChannels; ++c)
                            frame[c] = x;
                    } else {
                        for (int c = 0; c < l.channels; ++c)
                            frame[c] = ReadSample(src + c * l.bytes, l);
                    }
                }
                h.offset += static_cast<std::uint32_t>(n) * l.blockAlign;
                f += n;
            }
            // When the message does not fit, the buffer stays at the head with its offset at the
            // end. The next period then plays nothing from it again and only retries handing it
            // back.
            if (h.offset >= whole && !completeOut(h)) break;
        }
        // Once set, a block that comes up short counts as starved, once per block however many
        // frames are missing. This goes on after the last buffer until a reset or new data.
        if (f > 0) h.playing = true;
        // Frames left over: the program did not queue its next buffer in time.
        if (f < frames && h.playing) starved.fetch_add(1, std::memory_order_relaxed);
    }

    // The mirror of render: it fills buffers from the head on, continuing at bytesRecorded, which
    // lets one buffer span several periods.
    void capture(InHandle& h, const double* in, int frames, int deviceChannels) {
        const Layout& l = h.layout;
        int f = 0;
        while (f < frames && !h.queue.empty()) {
            WaveHeader* hdr = h.queue.head;
            const std::uint32_t whole = hdr->bufferLength / l.blockAlign * l.blockAlign;
            if (hdr->bytesRecorded < whole) {
                const int n = static_cast<int>(
                    std::min<std::uint32_t>(static_cast<std::uint32_t>(frames - f),
                                            (whole - hdr->bytesRecorded) / l.blockAlign));
                char* dst = hdr->data + hdr->bytesRecorded;
                for (int i = 0; i < n; ++i, dst += l.blockAlign) {
                    const double* frame = in + static_cast<std::ptrdiff_t>(f + i) * deviceChannels;
                    // Takes the leading device channels, so a mono recording holds the first
                    // channel only and not a mix.
                    for (int c = 0; c < l.channels; ++c)
                        WriteSample(dst + c * l.bytes, l, frame[c]);
                }
                hdr->bytesRecorded += static_cast<std::uint32_t>(n) * l.blockAlign;
                f += n;
            }
            // A full buffer whose message does not fit stays at the head and is offered again next
            // period. Until then, nothing is recorded into the buffers behind it.
            if (hdr->bytesRecorded >= whole && !completeIn(h)) break;
        }
        // Frames without a buffer to take them are lost, as with any recorder.
        if (f < frames) starved.fetch_add(1, std::memory_order_relaxed);
    }
};

namespace wave_api_local {

// The stream's callback. Output and input are served under one hold of the lock, so the public
// calls cannot change a queue halfway through a period.
void Session::Process(const double* input, double* output, int frames, AudioStatus) noexcept {
    std::unique_lock lock(impl->mutex, std::defer_lock);
    // A skipped period consumes nothing from the output queue, so playback is delayed and no data
    // is dropped, but the input frames of that period are lost.
    if (!TryLockFor(lock, lockWait)) {
        impl->busy.fetch_add(1, std::memory_order_relaxed);
        return; // the output block is already silence
    }
    // Pausing skips render altogether, so queue and offset stay put and playback resumes at the
    // same frame. A paused handle does not count as starved either.
    if (out && output && !out->paused) impl->render(*out, output, frames, outputs);
    if (in && input && in->started) impl->capture(*in, input, frames, inputs);
}

// Frames the queued buffers of a handle hold: left to play, or room left to record.
long long framesQueued(const OutHandle& h) {
    // The lower bound of 1 keeps the divisions valid even for a layout that was not filled in.
    const std::uint32_t block = std::max<std::uint32_t>(h.layout.blockAlign, 1);
    long long frames = 0;
    std::uint32_t played = h.offset;
    // The offset belongs to the first buffer only, so the loop step sets played to zero. Two
    // buffers of 4000 bytes with a block of 4 and an offset of 1000 give 750 + 1000 = 1750 frames.
    for (const WaveHeader* hdr = h.queue.head; hdr; hdr = hdr->next, played = 0)
        frames += (hdr->bufferLength / block) - std::min(played / block, hdr->bufferLength / block);
    return frames;
}

// Here the progress is read from each header, as there is no shared offset.
long long framesQueued(const InHandle& h) {
    const std::uint32_t block = std::max<std::uint32_t>(h.layout.blockAlign, 1);
    long long frames = 0;
    for (const WaveHeader* hdr = h.queue.head; hdr; hdr = hdr->next) {
        const std::uint32_t whole = hdr->bufferLength / block;
        frames += whole - std::min(hdr->bytesRecorded / block, whole);
    }
    return frames;
}

// Says how many frames can be processed before a queue runs out. It tries the lock once and does
// not wait.
long long Session::FramesAhead() const noexcept {
    std::unique_lock lock(impl->mutex, std::try_to_lock);
    if (!lock.owns_lock()) return 0; // busy: a period at a time is always safe
    // The smaller direction decides: 1750 frames to play and room for 480 to record give 480. A
    // direction that is paused or not started sets no limit, while an active one with an empty
    // queue gives 0.
    long long ahead = kUnboundedFrames;
    if (out && !out->paused) ahead = std::min(ahead, framesQueued(*out));
    if (in && in->started) ahead = std::min(ahead, framesQueued(*in));
    return ahead;
}

// Indexed directly by error code, so the order is fixed and there must be an entry for every code
// up to MMSYSERR_LASTERROR.
constexpr const char* kErrorTexts[] = {
    "The command completed.",                     // 0
    "An unspecified error occurred.",             // 1
    "The device number is out of range.",         // 2
    "The driver could not be enabled.",           // 3
    "The device is already in use.",              // 4
    "The device handle is not valid.",            // 5
    "No device driver is present.",               // 6
    "Not enough memory.",                         // 7
    "The device does not support this function.", // 8
    "The error number is not known.",             // 9
    "A flag passed is not valid.",                // 10
    "A parameter passed is not valid.",           // 11
    "The handle is in use by another thread.",    // 12
    "The alias is not known.",                    // 13
    "The configuration database is damaged.",     // 14
    "The configuration key was not found.",       // 15
    "The configuration could not be read.",       // 16
    "The configuration could not be written.",    // 17
    "The configuration could not be deleted.",    // 18
    "The configuration value was not found.",     // 19
    "The driver does not call back.",             // 20
};
// Indexed by the code minus WAVERR_BADFORMAT. The entries must run without a gap up to
// WAVERR_SYNC.
constexpr const char* kWaveErrorTexts[] = {
    "The device does not support this sample format.",          // 32
    "The device is still playing or recording buffers.",        // 33
    "The buffer has not been prepared.",                        // 34
    "The device is synchronous and cannot be opened this way.", // 35
};

} // namespace wave_api_local

// Derives the dependent fields the way CheckFormat demands them: 24-bit stereo at 48000 gets a
// block of 6 and 288000 bytes per second.
WaveFormat MakePcmFormat(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels,
                         bool extensible) {
    WaveFormat f;
    f.formatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.blockAlign = static_cast<std::uint16_t>(channels * (bits / 8));
    f.avgBytesPerSec = f.blockAlign * rate;
    f.bitsPerSample = bits;
    if (extensible) {
        f.extraSize = kExtensibleExtraSize;
        f.validBitsPerSample = bits;
        f.channelMask = channels == 1 ? 0x4 : 0x3;
        f.subFormat = KSDATAFORMAT_SUBTYPE_PCM;
    }
    return f;
}

WaveApi::WaveApi(AudioDevices& devices, int periodFrames)
    : impl_(std::make_unique<Impl>(devices, periodFrames)) {}

WaveApi::~WaveApi() {
    std::vector<std::unique_ptr<Session>> sessions;
    {
        std::lock_guard lock(impl_->mutex);
        // Buffers go back before the close message is queued, so the program hears of them in that
        // order. Clearing the session's pointer keeps a period that is still to come from touching
        // a destroyed handle.
        for (auto& [id, h] : impl_->outs) {
            impl_->resetOut(*h);
            impl_->notifyOpenClose(h->window, MM_WOM_CLOSE, id);
            h->session->out = nullptr;
        }
        for (auto& [id, h] : impl_->ins) {
            impl_->resetIn(*h);
            impl_->notifyOpenClose(h->window, MM_WIM_CLOSE, id);
            h->session->in = nullptr;
        }
        impl_->outs.clear();
        impl_->ins.clear();
        // The sessions are only moved out under the lock. Their streams are ended after it is
        // released, because an audio thread waiting for the lock could otherwise hold up the stop.
        for (auto& [entry, s] : impl_->sessions)
            sessions.push_back(std::move(s));
        impl_->sessions.clear();
    }
    // This happens while impl_ still exists, as a last callback may still use its mutex and
    // counters.
    for (auto& s : sessions)
        s->stream.reset();
}

// Sessions and volumes refer to entries by index, and a refresh may renumber them. It is therefore
// refused while a device is open, and the volumes are dropped with the old list.
bool WaveApi::RefreshDevices() {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->sessions.empty()) return false;
    impl_->devices.Refresh();
    impl_->volumes.clear();
    return true;
}

// ---- output ----------------------------------------------------------------------------------

std::uint32_t WaveApi::OutGetNumDevs() const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<std::uint32_t>(impl_->deviceList(true).size());
}

MmResult WaveApi::OutGetDevCaps(std::uint32_t device, WaveOutCaps* caps) const {
    if (!caps) return MMSYSERR_INVALPARAM;
    std::lock_guard lock(impl_->mutex);
    const auto list = impl_->deviceList(true);
    if (device >= list.size()) return MMSYSERR_BADDEVICEID;
    const AudioDeviceEntry& e = impl_->devices.Entries()[list[device]];
    caps->productName = Utf8Left(e.name, kMaxProductNameLength);
    // The count is capped before it is narrowed, as 70000 would otherwise wrap to 4464. It is the
    // device's own count, although OutOpen accepts no more than two channels.
    caps->channels = static_cast<std::uint16_t>(std::min(e.info.outputChannels, 0xFFFF));
    caps->support = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME | WAVECAPS_SAMPLEACCURATE;
    return MMSYSERR_NOERROR;
}

MmResult WaveApi::OutOpen(WaveOutHandle* handle, std::uint32_t device, const WaveFormat& format,
                          WindowHandle window, std::uintptr_t, std::uint32_t flags) {
    // Any other flag is refused. WAVE_ALLOWSYNC is accepted but changes nothing here.
    if (flags & ~(WAVE_FORMAT_QUERY | WAVE_ALLOWSYNC | CALLBACK_WINDOW)) return MMSYSERR_INVALFLAG;
    const bool query = (flags & WAVE_FORMAT_QUERY) != 0;
    if (!query && !handle) return MMSYSERR_INVALPARAM;
    // Cleared before the remaining checks, so a failure from here on leaves no stale handle with
    // the caller. A query does not touch it.
    if (handle && !query) *handle = WaveOutHandle::None;
    std::lock_guard lock(impl_->mutex);
    const auto list = impl_->deviceList(true);
    if (device >= list.size()) return MMSYSERR_BADDEVICEID;
    const AudioDeviceEntry& entry = impl_->devices.Entries()[list[device]];
    Layout layout;
    if (!CheckFormat(format, std::min(entry.info.outputChannels, 2), entry.info, layout))
        return WAVERR_BADFORMAT;
    // A query ends before the device is looked at for use, so it can succeed on a device whose
    // output is already taken or runs at another rate.
    if (query) return MMSYSERR_NOERROR;
    Session* session = nullptr;
    // Only an existing output handle stands in the way; a session opened for input is shared.
    if (const auto it = impl_->sessions.find(list[device]);
        it != impl_->sessions.end() && it->second->out)
        return MMSYSERR_ALLOCATED;
    // Success is code 0, so any other result is an error and is passed on.
    if (const MmResult r =
            impl_->attach(list[device], static_cast<int>(format.samplesPerSec), session))
        return r;
    auto h = std::make_unique<OutHandle>();
    h->id = impl_->nextId++;
    h->session = session;
    h->layout = layout;
    h->window = (flags & CALLBACK_WINDOW) ? window : kNoWindow;
    session->out = h.get();
    // Queued while the lock is held, so the open message comes before any message about a buffer
    // of this handle.
    impl_->notifyOpenClose(h->window, MM_WOM_OPEN, h->id);
    *handle = static_cast<WaveOutHandle>(h->id);
    impl_->outs.emplace(h->id, std::move(h));
    return MMSYSERR_NOERROR;
}

// A handle with buffers still queued is refused rather than emptied, so the program has to wait
// for them or call OutReset first.
MmResult WaveApi::OutClose(WaveOutHandle handle) {
    std::unique_lock lock(impl_->mutex);
    OutHandle* h = impl_->findOut(handle);
    if (!h) return MMSYSERR_INVALHANDLE;
    if (!h->queue.empty()) return WAVERR_STILLPLAYING;
    Session* session = h->session;
    // Must come before the erase below, or the next period would follow a pointer to a destroyed
    // handle.
    session->out = nullptr;
    impl_->notifyOpenClose(h->window, MM_WOM_CLOSE, h->id);
    impl_->outs.erase(h->id);
    // Comes last because it may release the lock. By then the handle is gone from the map, and
    // nothing after it uses shared state.
    impl_->releaseIfUnused(session, lock);
    return MMSYSERR_NOERROR;
}

namespace {

// Preparing only sets a flag. Null data is allowed for an empty buffer alone, since render and
// capture use the pointer once there is a whole frame. Preparing twice does no harm.
MmResult Prepare(WaveHeader* header) {
    if (!header || (!header->data && header->bufferLength > 0)) return MMSYSERR_INVALPARAM;
    header->flags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

// A header that was not prepared passes too; only one still in a queue is refused, as the layer is
// still using it.
MmResult Unprepare(WaveHeader* header) {
    if (!header) return MMSYSERR_INVALPARAM;
    if (header->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->flags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

// Refusing a header that is already queued protects the list: pushing it again would overwrite its
// next field and cut off or loop the queue.
MmResult CheckQueueable(WaveHeader* header) {
    if (!header) return MMSYSERR_INVALPARAM;
    if (!(header->flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (header->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    return MMSYSERR_NOERROR;
}

} // namespace

// The handle is only checked for being open. Nothing ties the header to it.
MmResult WaveApi::OutPrepareHeader(WaveOutHandle handle, WaveHeader* header) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->findOut(handle)) return MMSYSERR_INVALHANDLE;
    return Prepare(header);
}

MmResult WaveApi::OutUnprepareHeader(WaveOutHandle handle, WaveHeader* header) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->findOut(handle)) return MMSYSERR_INVALHANDLE;
    return Unprepare(header);
}

MmResult WaveApi::OutWrite(WaveOutHandle handle, WaveHeader* header) {
    std::lock_guard lock(impl_->mutex);
    OutHandle* h = impl_->findOut(handle);
    if (!h) return MMSYSERR_INVALHANDLE;
    if (const MmResult r = CheckQueueable(header)) return r;
    // Starts the device before the header is touched, so on failure the header still belongs to
    // the program and can be written again.
    if (const MmResult r = impl_->ensureRunning(*h->session)) return r;
    // A header that is used again still carries the done flag from last time, so it is cleared as
    // the buffer is queued.
    header->flags = (header->flags & ~WHDR_DONE) | WHDR_INQUEUE;
    h->queue.push(header);
    return MMSYSERR_NOERROR;
}

// The stream keeps running and puts out silence; the queued buffers wait, and OutWrite still
// accepts more.
MmResult WaveApi::OutPause(WaveOutHandle handle) {
    std::lock_guard lock(impl_->mutex);
    OutHandle* h = impl_->findOut(handle);
    if (!h) return MMSYSERR_INVALHANDLE;
    h->paused = true;
    return MMSYSERR_NOERROR;
}

MmResult WaveApi::OutRestart(WaveOutHandle handle) {
    std::lock_guard lock(impl_->mutex);
    OutHandle* h = impl_->findOut(handle);
    if (!h) return MMSYSERR_INVALHANDLE;
    h->paused = false;
    return MMSYSERR_NOERROR;
}

MmResult WaveApi::OutReset(WaveOutHandle handle) {
    std::lock_guard lock(impl_->mutex);
    OutHandle* h = impl_->findOut(handle);
    if (!h) return MMSYSERR_INVALHANDLE;
    impl_->resetOut(*h);
    return MMSYSERR_NOERROR;
}

MmResult WaveApi::OutGetVolume(WaveOutHandle handle, std::uint32_t* volume) const {
    if (!volume) return MMSYSERR_INVALPARAM;
    std::lock_guard lock(impl_->mutex);
    const OutHandle* h = impl_->findOut(handle);
    if (!h) return MMSYSERR_INVALHANDLE;
    // A device whose volume was not set since the last refresh reads as all bits set.
    const auto it = impl_->volumes.find(h->session->entry);
    *volume = it == impl_->volumes.end() ? 0xFFFFFFFFu : it->second;
    return MMSYSERR_NOERROR;
}

MmResult WaveApi::OutSetVolume(WaveOutHandle handle, std::uint32_t volume) {
    std::lock_guard lock(impl_->mutex);
    const OutHandle* h = impl_->findOut(handle);
    if (!h) return MMSYSERR_INVALHANDLE;
    impl_->volumes[h->session->entry] = volume;
    return MMSYSERR_NOERROR;
}

// ---- input -----------------------------------------------------------------------------------

std::uint32_t WaveApi::InGetNumDevs() const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<std::uint32_t>(impl_->deviceList(false).size());
}

MmResult WaveApi::InGetDevCaps(std::uint32_t device, WaveInCaps* caps) const {
    if (!caps) return MMSYSERR_INVALPARAM;
    std::lock_guard lock(impl_->mutex);
    const auto list = impl_->deviceList(false);
    if (device >= list.size()) return MMSYSERR_BADDEVICEID;
    const AudioDeviceEntry& e = impl_->devices.Entries()[list[device]];
    caps->productName = Utf8Left(e.name, kMaxProductNameLength);
    caps->channels = static_cast<std::uint16_t>(std::min(e.info.inputChannels, 0xFFFF));
    return MMSYSERR_NOERROR;
}

// Follows OutOpen step by step with the input channels of the device. The new handle starts out
// stopped, so it records nothing before InStart.
MmResult WaveApi::InOpen(WaveInHandle* handle, std::uint32_t device, const WaveFormat& format,
                         WindowHandle window, std::uintptr_t, std::uint32_t flags) {
    if (flags & ~(WAVE_FORMAT_QUERY | WAVE_ALLOWSYNC | CALLBACK_WINDOW)) return MMSYSERR_INVALFLAG;
    const bool query = (flags & WAVE_FORMAT_QUERY) != 0;
    if (!query && !handle) return MMSYSERR_INVALPARAM;
    if (handle && !query) *handle = WaveInHandle::None;
    std::lock_guard lock(impl_->mutex);
    const auto list = impl_->deviceList(false);
    if (device >= list.size()) return MMSYSERR_BADDEVICEID;
    const AudioDeviceEntry& entry = impl_->devices.Entries()[list[device]];
    Layout layout;
    if (!CheckFormat(format, std::min(entry.info.inputChannels, 2), entry.info, layout))
        return WAVERR_BADFORMAT;
    if (query) return MMSYSERR_NOERROR;
    Session* session = nullptr;
    // An output handle on the same device is no obstacle, but attach then requires the same rate.
    if (const auto it = impl_->sessions.find(list[device]);
        it != impl_->sessions.end() && it->second->in)
        return MMSYSERR_ALLOCATED;
    if (const MmResult r =
            impl_->attach(list[device], static_cast<int>(format.samplesPerSec), session))
        return r;
    auto h = std::make_unique<InHandle>();
    h->id = impl_->nextId++;
    h->session = session;
    h->layout = layout;
    h->window = (flags & CALLBACK_WINDOW) ? window : kNoWindow;
    session->in = h.get();
    impl_->notifyOpenClose(h->window, MM_WIM_OPEN, h->id);
    *handle = static_cast<WaveInHandle>(h->id);
    impl_->ins.emplace(h->id, std::move(h));
    return MMSYSERR_NOERROR;
}

// The same order as in OutClose: detach from the session, queue the message, destroy the handle,
// then let go of the device.
MmResult WaveApi::InClose(WaveInHandle handle) {
    std::unique_lock lock(impl_->mutex);
    InHandle* h = impl_->findIn(handle);
    if (!h) return MMSYSERR_INVALHANDLE;
    if (!h->queue.empty()) return WAVERR_STILLPLAYING;
    Session* session = h->session;
    session->in = nullptr;
    impl_->notifyOpenClose(h->window, MM_WIM_CLOSE, h->id);
    impl_->ins.erase(h->id);
    impl_->releaseIfUnused(session, lock);
    return MMSYSERR_NOERROR;
}

MmResult WaveApi::InPrepareHeader(WaveInHandle handle, WaveHeader* header) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->findIn(handle)) return MMSYSERR_INVALHANDLE;
    return Prepare(header);
}

MmResult WaveApi::InUnprepareHeader(WaveInHandle handle, WaveHeader* header) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->findIn(handle)) return MMSYSERR_INVALHANDLE;
    return Unprepare(header);
}

MmResult WaveApi::InAddBuffer(WaveInHandle handle, WaveHeader* header) {
    std::lock_guard lock(impl_->mutex);
    InHandle* h = impl_->findIn(handle);
    if (!h) return MMSYSERR_INVALHANDLE;
    if (const MmResult r = CheckQueueable(header)) return r;
    header->flags = (header->flags & ~WHDR_DONE) | WHDR_INQUEUE;
    // Capture writes from this position on, so a used buffer without the reset would look full and
    // come straight back. Unlike OutWrite, this call does not start the device.
    header->bytesRecorded = 0;
    h->queue.push(header);
    return MMSYSERR_NOERROR;
}

MmResult WaveApi::InStart(WaveInHandle handle) {
    std::lock_guard lock(impl_->mutex);
    InHandle* h = impl_->findIn(handle);
    if (!h) return MMSYSERR_INVALHANDLE;
    // The handle counts as started only if the stream runs, so a failure here leaves it stopped.
    if (const MmResult r = impl_->ensureRunning(*h->session)) return r;
    h->started = true;
    return MMSYSERR_NOERROR;
}

MmResult WaveApi::InStop(WaveInHandle handle) {
    std::lock_guard lock(impl_->mutex);
    InHandle* h = impl_->findIn(handle);
    if (!h) return MMSYSERR_INVALHANDLE;
    h->started = false;
    // A partly filled buffer is handed back with what it has. Empty ones stay queued for the next
    // InStart, and so still block InClose until InReset returns them.
    if (!h->queue.empty() && h->queue.head->bytesRecorded > 0) impl_->completeIn(*h);
    return MMSYSERR_NOERROR;
}

MmResult WaveApi::InReset(WaveInHandle handle) {
    std::lock_guard lock(impl_->mutex);
    InHandle* h = impl_->findIn(handle);
    if (!h) return MMSYSERR_INVALHANDLE;
    impl_->resetIn(*h);
    return MMSYSERR_NOERROR;
}

// ---- errors ----------------------------------------------------------------------------------

MmResult WaveApi::GetErrorText(MmResult code, std::string* text) {
    if (!text) return MMSYSERR_INVALPARAM;
    if (code <= MMSYSERR_LASTERROR) {
        *text = kErrorTexts[code];
        return MMSYSERR_NOERROR;
    }
    // Codes between the two tables, or beyond the second, fall through to the error below, which
    // also empties the text.
    if (code >= WAVERR_BADFORMAT && code <= WAVERR_SYNC) {
        *text = kWaveErrorTexts[code - WAVERR_BADFORMAT];
        return MMSYSERR_NOERROR;
    }
    text->clear();
    return MMSYSERR_BADERRNUM;
}

// Ignores the result code, so an unknown error yields an empty string.
std::string WaveApi::ErrorText(MmResult code) {
    std::string text;
    GetErrorText(code, &text);
    return text;
}

// Returns a copy made under the lock, as another thread may replace the text at any time.
std::string WaveApi::LastDeviceError() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->lastDeviceError;
}

std::int64_t WaveApi::BusyPeriods() const {
    return impl_->busy.load();
}

std::int64_t WaveApi::StarvedPeriods() const {
    return impl_->starved.load();
}

} // namespace quorvel::platform
