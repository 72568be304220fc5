#pragma once

// The looping-buffer device layer the DirectSound driver is written against. It lists render and
// capture devices (the sound devices of an AudioDevices list that have outputs or inputs), opens
// a render device or a capture device, or both at once as a full-duplex pair, and creates looping
// buffers on them:
//
// - a render buffer: the caller writes bytes into it (Lock / Unlock); once playing, the device
//   plays it round and round from the play position, which advances by whole device periods;
// - a capture buffer: once started, the device records into it round and round at the capture
//   position; the caller reads the bytes behind that position. Position notifications set an
//   event when the byte at their offset has been recorded.
//
// A render and a capture buffer on the same device share one duplex stream of that device; the
// stream opens when the first buffer is created (that is where a device can hang) and starts
// with the first Play or Start. Buffers keep their device open; releasing the last buffer of a
// device closes its stream.
//
// The audio thread never waits for the layer's lock beyond a fraction of a period: when the lock
// is busy the period passes in silence and nothing is recorded. Events are set by a thread of the
// layer, never by the audio thread; once a capture buffer's Stop (or its release) has returned,
// none of its events will be set any more.
//
// Render buffer memory is shared with the device the way looping buffers are: the caller must only
// write render bytes the play position has passed. A capture buffer's Lock hands out a copy of the
// range, taken under the device's lock: the caller reads the bytes behind the capture position,
// and where it came too late (the device came round again) it reads newer bytes, never
// half-written ones.

#include "platform/audio/audio_backend.h"
#include "platform/audio/wave_api.h"
#include "platform/messages/window_messages.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvel::platform {

class Event;

using DsResult = std::int32_t;

// Results: 0 is success, failures are negative (the top bit set, as with every result of this
// kind). The codes are this layer's own.
inline constexpr DsResult DS_OK = 0;
namespace detail {
constexpr DsResult DsFailure(std::uint32_t n) {
    return static_cast<DsResult>(0x80DD0000u | n);
}
} // namespace detail
inline constexpr DsResult DSERR_E_NOTIMPL = detail::DsFailure(1);
inline constexpr DsResult DSERR_E_NOINTERFACE = detail::DsFailure(2);
inline constexpr DsResult DSERR_E_FAIL = detail::DsFailure(3);
inline constexpr DsResult DSERR_NOAGGREGATION = detail::DsFailure(4);
inline constexpr DsResult DSERR_ACCESSDENIED = detail::DsFailure(5);
inline constexpr DsResult DSERR_OUTOFMEMORY = detail::DsFailure(6);
inline constexpr DsResult DSERR_INVALIDPARAM = detail::DsFailure(7);
inline constexpr DsResult DSERR_ALLOCATED = detail::DsFailure(8);
inline constexpr DsResult DSERR_CONTROLUNAVAIL = detail::DsFailure(9);
inline constexpr DsResult DSERR_INVALIDCALL = detail::DsFailure(10);
inline constexpr DsResult DSERR_PRIOLEVELNEEDED = detail::DsFailure(11);
inline constexpr DsResult DSERR_BADFORMAT = detail::DsFailure(12);
inline constexpr DsResult DSERR_NODRIVER = detail::DsFailure(13);
inline constexpr DsResult DSERR_ALREADYINITIALIZED = detail::DsFailure(14);
inline constexpr DsResult DSERR_BUFFERLOST = detail::DsFailure(15);
inline constexpr DsResult DSERR_OTHERAPPHASPRIO = detail::DsFailure(16);
inline constexpr DsResult DSERR_UNINITIALIZED = detail::DsFailure(17);
inline constexpr DsResult DSERR_BUFFERTOOSMALL = detail::DsFailure(18);
inline constexpr DsResult DSERR_DS8_REQUIRED = detail::DsFailure(19);
inline constexpr DsResult DSERR_SENDLOOP = detail::DsFailure(20);
inline constexpr DsResult DSERR_BADSENDBUFFERGUID = detail::DsFailure(21);
inline constexpr DsResult DSERR_FXUNAVAILABLE = detail::DsFailure(22);
inline constexpr DsResult DSERR_OBJECTNOTFOUND = detail::DsFailure(23);

// Buffer flags; accepted and kept, they change nothing here (positions are always exact).
inline constexpr std::uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;
inline constexpr std::uint32_t DSBCAPS_GLOBALFOCUS = 0x00008000;
inline constexpr std::uint32_t DSBCAPS_TRUEPLAYPOSITION = 0x00080000;
inline constexpr std::uint32_t DSCBCAPS_WAVEMAPPED = 0x80000000;
// Cooperative levels.
inline constexpr std::uint32_t DSSCL_NORMAL = 1;
inline constexpr std::uint32_t DSSCL_PRIORITY = 2;

// One listed device. `id` is the device's place in the AudioDevices list.
struct DsDeviceDescription {
    std::string description;
    std::optional<std::size_t> id;
};

struct DsBufferDescription {
    std::uint32_t flags = 0;
    std::uint32_t bufferBytes = 0; // a whole number of frames of `format`
    WaveFormat format;
};

struct DsPositionNotify {
    std::uint32_t offset = 0; // byte whose recording sets the event
    Event* event = nullptr;   // must outlive the buffer's Stop or release
};

// What Lock hands out: one region, or two when the range wraps round the end of the buffer.
struct DsLockedRegion {
    std::uint8_t* first = nullptr;
    std::uint32_t firstBytes = 0;
    std::uint8_t* second = nullptr;
    std::uint32_t secondBytes = 0;
};

namespace detail {
struct DsSession;
struct DsRenderState;
struct DsCaptureState;
struct DsLayer;
} // namespace detail

class DsRenderBuffer {
public:
    ~DsRenderBuffer();
    DsRenderBuffer(const DsRenderBuffer&) = delete;
    DsRenderBuffer& operator=(const DsRenderBuffer&) = delete;

    // The play position and the first byte that may safely be written ahead of it (one device
    // period further).
    DsResult GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) const;
    // `bytes` from `offset` (0: the whole buffer), wrapping round the end.
    DsResult Lock(std::uint32_t offset, std::uint32_t bytes, DsLockedRegion* region);
    DsResult Unlock(const DsLockedRegion& region);
    // Plays round and round; `looping` must be set (the layer has no one-shot buffers).
    DsResult Play(bool looping);
    DsResult Stop();
    // The memory of these buffers is never lost; Restore succeeds.
    DsResult Restore();
    std::uint32_t BufferBytes() const;
    bool Playing() const;

private:
    friend struct detail::DsLayer;
    DsRenderBuffer(std::shared_ptr<detail::DsSession> session,
                   std::shared_ptr<detail::DsRenderState> state);
    std::shared_ptr<detail::DsSession> session_;
    std::shared_ptr<detail::DsRenderState> state_;
};

class DsCaptureBuffer {
public:
    ~DsCaptureBuffer();
    DsCaptureBuffer(const DsCaptureBuffer&) = delete;
    DsCaptureBuffer& operator=(const DsCaptureBuffer&) = delete;

    // The capture position and the read position; every byte before the read position is
    // recorded (here both are the same).
    DsResult GetCurrentPosition(std::uint32_t* capture, std::uint32_t* read) const;
    // Every byte recorded since the buffer was made; the capture position is this modulo the
    // buffer's size. With it a reader tells "nothing new" from "a whole buffer came" when the
    // positions are equal.
    DsResult GetCapturedBytes(std::uint64_t* total) const;
    DsResult Lock(std::uint32_t offset, std::uint32_t bytes, DsLockedRegion* region);
    DsResult Unlock(const DsLockedRegion& region);
    // Records round and round; `looping` must be set.
    DsResult Start(bool looping);
    // Stops recording; when it returns no notification of this buffer is on its way any more.
    DsResult Stop();
    // Replaces the notifications; only while stopped (DSERR_INVALIDCALL otherwise). Offsets must
    // lie inside the buffer and events must not be null.
    DsResult SetNotificationPositions(std::span<const DsPositionNotify> positions);
    std::uint32_t BufferBytes() const;
    bool Capturing() const;

private:
    friend struct detail::DsLayer;
    DsCaptureBuffer(std::shared_ptr<detail::DsSession> session,
                    std::shared_ptr<detail::DsCaptureState> state);
    std::shared_ptr<detail::DsSession> session_;
    std::shared_ptr<detail::DsCaptureState> state_;
};

// An opened render device.
class DsRenderDevice {
public:
    ~DsRenderDevice();
    DsRenderDevice(const DsRenderDevice&) = delete;
    DsRenderDevice& operator=(const DsRenderDevice&) = delete;

    DsResult SetCooperativeLevel(WindowHandle window, std::uint32_t level);
    // Opens the device's stream when it is not open yet (the format's rate then holds for it).
    DsResult CreateSoundBuffer(const DsBufferDescription& description,
                               std::unique_ptr<DsRenderBuffer>* buffer);
    // Speaker configurations are accepted and kept.
    DsResult SetSpeakerConfig(std::uint32_t config);
    std::uint32_t SpeakerConfig() const { return speakerConfig_; }

private:
    friend struct detail::DsLayer;
    DsRenderDevice(std::shared_ptr<detail::DsLayer> layer, std::size_t entry);
    std::shared_ptr<detail::DsLayer> layer_;
    std::size_t entry_;
    std::uint32_t cooperativeLevel_ = 0;
    std::uint32_t speakerConfig_ = 0;
};

// An opened capture device.
class DsCaptureDevice {
public:
    ~DsCaptureDevice();
    DsCaptureDevice(const DsCaptureDevice&) = delete;
    DsCaptureDevice& operator=(const DsCaptureDevice&) = delete;

    DsResult CreateCaptureBuffer(const DsBufferDescription& description,
                                 std::unique_ptr<DsCaptureBuffer>* buffer);

private:
    friend struct detail::DsLayer;
    DsCaptureDevice(std::shared_ptr<detail::DsLayer> layer, std::size_t entry);
    std::shared_ptr<detail::DsLayer> layer_;
    std::size_t entry_;
};

// The full-duplex pair.
struct DsFullDuplex {
    std::unique_ptr<DsCaptureDevice> capture;
    std::unique_ptr<DsRenderDevice> render;
};

class DirectSoundApi {
public:
    static constexpr int kDefaultPeriodFrames = 256;

    // `devices` must outlive the layer and every object it made. `periodFrames`: the period
    // asked of the devices.
    explicit DirectSoundApi(AudioDevices& devices, int periodFrames = kDefaultPeriodFrames);
    // Waits a while for creations still in progress on other threads (a hanging device).
    ~DirectSoundApi();
    DirectSoundApi(const DirectSoundApi&) = delete;
    DirectSoundApi& operator=(const DirectSoundApi&) = delete;

    // The devices with outputs (render) or inputs (capture), in the list's order, with their
    // names in upper case.
    DsResult EnumerateRender(std::vector<DsDeviceDescription>* devices) const;
    DsResult EnumerateCapture(std::vector<DsDeviceDescription>* devices) const;

    // No id: the default device (the first listed). DSERR_NODRIVER for an id that is no such
    // device.
    DsResult CreateRenderDevice(std::optional<std::size_t> id,
                                std::unique_ptr<DsRenderDevice>* device);
    DsResult CreateCaptureDevice(std::optional<std::size_t> id,
                                 std::unique_ptr<DsCaptureDevice>* device);
    // Both devices and both buffers at once, or nothing. Any thread.
    DsResult FullDuplexCreate(std::optional<std::size_t> captureId,
                              std::optional<std::size_t> renderId,
                              const DsBufferDescription& captureDescription,
                              const DsBufferDescription& renderDescription, WindowHandle window,
                              std::uint32_t level, DsFullDuplex* duplex,
                              std::unique_ptr<DsCaptureBuffer>* captureBuffer,
                              std::unique_ptr<DsRenderBuffer>* renderBuffer);

    // The device's own words for why the last open or start failed; empty once one succeeded.
    std::string LastDeviceError() const;
    // Periods that passed in silence because the layer was busy.
    std::int64_t BusyPeriods() const;

private:
    std::shared_ptr<detail::DsLayer> layer_;
};

} // namespace quorvel::platform
