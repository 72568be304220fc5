#pragma once

// The wave device layer the wave driver is written against: numbered input and output devices
// with their capabilities, open with a stream format and a window that receives notifications,
// caller-owned buffers that are prepared, queued, filled or played by the device and handed back,
// pause, restart, start, stop, reset and close. It runs over the sound devices of an AudioDevices
// list; an input and an output open on the same device share one duplex stream of that device.
//
// Notifications are window messages (platform/messages), posted in order by a thread of the
// layer: MM_WOM_OPEN, MM_WOM_DONE, MM_WOM_CLOSE for an output and MM_WIM_OPEN, MM_WIM_DATA,
// MM_WIM_CLOSE for an input; wParam carries the handle, lParam the WaveHeader of DONE and DATA.
// The layer holds a bounded number of notifications on their way; an open or close notification
// that finds no room is lost, and that is logged (platform/log.h).
//
// Buffers: the device reads or writes a queued buffer only while it is queued. Reset returns
// every queued buffer at once (marked done) and Close refuses while any is queued, so once Reset
// or Close has returned the device no longer touches the caller's memory, whatever messages are
// still on their way. The audio thread never waits for the layer's lock beyond a fraction of a
// period: when the lock is busy the period passes in silence.
//
// Setting the output volume changes nothing audible; the value is kept per device so that a
// caller can read back what it set.

#include "platform/audio/audio_backend.h"
#include "platform/messages/window_messages.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace quorvel::platform {

using MmResult = std::uint32_t;

inline constexpr MmResult MMSYSERR_NOERROR = 0;
inline constexpr MmResult MMSYSERR_ERROR = 1;
inline constexpr MmResult MMSYSERR_BADDEVICEID = 2;
inline constexpr MmResult MMSYSERR_NOTENABLED = 3;
inline constexpr MmResult MMSYSERR_ALLOCATED = 4;
inline constexpr MmResult MMSYSERR_INVALHANDLE = 5;
inline constexpr MmResult MMSYSERR_NODRIVER = 6;
inline constexpr MmResult MMSYSERR_NOMEM = 7;
inline constexpr MmResult MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MmResult MMSYSERR_BADERRNUM = 9;
inline constexpr MmResult MMSYSERR_INVALFLAG = 10;
inline constexpr MmResult MMSYSERR_INVALPARAM = 11;
inline constexpr MmResult MMSYSERR_HANDLEBUSY = 12;
inline constexpr MmResult MMSYSERR_LASTERROR = 20; // codes 13..20 belong to other subsystems
inline constexpr MmResult WAVERR_BADFORMAT = 32;
inline constexpr MmResult WAVERR_STILLPLAYING = 33;
inline constexpr MmResult WAVERR_UNPREPARED = 34;
inline constexpr MmResult WAVERR_SYNC = 35;

// Open flags.
inline constexpr std::uint32_t WAVE_FORMAT_QUERY = 0x0001; // only test the format
inline constexpr std::uint32_t WAVE_ALLOWSYNC = 0x0002;    // accepted, no effect
inline constexpr std::uint32_t CALLBACK_NULL = 0x00000000;
inline constexpr std::uint32_t CALLBACK_WINDOW = 0x00010000;

// WaveHeader flags.
inline constexpr std::uint32_t WHDR_DONE = 0x01;
inline constexpr std::uint32_t WHDR_PREPARED = 0x02;
inline constexpr std::uint32_t WHDR_INQUEUE = 0x10;

// Capability bits of an output device.
inline constexpr std::uint32_t WAVECAPS_VOLUME = 0x0004;
inline constexpr std::uint32_t WAVECAPS_LRVOLUME = 0x0008;
inline constexpr std::uint32_t WAVECAPS_SAMPLEACCURATE = 0x0020;

// Format tags.
inline constexpr std::uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr std::uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
inline constexpr std::uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
inline constexpr std::uint16_t kExtensibleExtraSize = 22;

struct WaveGuid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};
    bool operator==(const WaveGuid&) const = default;
};

// Sub-formats of the extensible format: integer PCM and 32-bit float.
inline constexpr WaveGuid KSDATAFORMAT_SUBTYPE_PCM{
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr WaveGuid KSDATAFORMAT_SUBTYPE_IEEE_FLOAT{
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// A stream format. The extensible part counts only with formatTag WAVE_FORMAT_EXTENSIBLE.
struct WaveFormat {
    std::uint16_t formatTag = WAVE_FORMAT_PCM;
    std::uint16_t channels = 2;
    std::uint32_t samplesPerSec = 48000;
    std::uint32_t avgBytesPerSec = 0; // blockAlign * samplesPerSec
    std::uint16_t blockAlign = 0;     // channels * bitsPerSample / 8
    std::uint16_t bitsPerSample = 16;
    std::uint16_t extraSize = 0; // kExtensibleExtraSize for the extensible format
    std::uint16_t validBitsPerSample = 0;
    std::uint32_t channelMask = 0;
    WaveGuid subFormat{};
};

// The format of interleaved integer samples: `bits` 16, 24 or 32, plain PCM or extensible (valid
// bits = bits, channel mask front left and right for two channels, front centre for one).
WaveFormat MakePcmFormat(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels,
                         bool extensible);

// A buffer and its description; the caller owns both and keeps them alive while the header is
// prepared. `next` and `reserved` belong to the layer.
struct WaveHeader {
    char* data = nullptr;
    std::uint32_t bufferLength = 0;  // bytes
    std::uint32_t bytesRecorded = 0; // input: bytes filled
    std::uintptr_t user = 0;
    std::uint32_t flags = 0;
    std::uint32_t loops = 0;
    WaveHeader* next = nullptr;
    std::uintptr_t reserved = 0;
};

struct WaveOutCaps {
    std::string productName; // at most kMaxProductNameLength characters
    std::uint16_t channels = 0;
    std::uint32_t support = 0; // WAVECAPS_* bits
};

struct WaveInCaps {
    std::string productName;
    std::uint16_t channels = 0;
};

inline constexpr std::size_t kMaxProductNameLength = 31;

enum class WaveOutHandle : std::uintptr_t { None = 0 };
enum class WaveInHandle : std::uintptr_t { None = 0 };

class WaveApi {
public:
    static constexpr int kDefaultPeriodFrames = 256;

    // `devices` must outlive the layer. `periodFrames`: the period asked of the devices.
    explicit WaveApi(AudioDevices& devices, int periodFrames = kDefaultPeriodFrames);
    // Resets and closes whatever is still open.
    ~WaveApi();
    WaveApi(const WaveApi&) = delete;
    WaveApi& operator=(const WaveApi&) = delete;

    // Lists the devices again; refused (false) while a device is open.
    bool RefreshDevices();

    // ---- output ------------------------------------------------------------------------
    std::uint32_t OutGetNumDevs() const;
    MmResult OutGetDevCaps(std::uint32_t device, WaveOutCaps* caps) const;
    // flags: CALLBACK_NULL or CALLBACK_WINDOW (window = the notification target), optionally
    // with WAVE_FORMAT_QUERY (handle may then be null and nothing is opened) and
    // WAVE_ALLOWSYNC. The instance value is kept for the caller and not passed on.
    MmResult OutOpen(WaveOutHandle* handle, std::uint32_t device, const WaveFormat& format,
                     WindowHandle window, std::uintptr_t instance, std::uint32_t flags);
    MmResult OutClose(WaveOutHandle handle);
    MmResult OutPrepareHeader(WaveOutHandle handle, WaveHeader* header);
    MmResult OutUnprepareHeader(WaveOutHandle handle, WaveHeader* header);
    // Queues a prepared buffer for playing; the device starts with the first one.
    MmResult OutWrite(WaveOutHandle handle, WaveHeader* header);
    MmResult OutPause(WaveOutHandle handle);
    MmResult OutRestart(WaveOutHandle handle);
    MmResult OutReset(WaveOutHandle handle);
    // Volume: low word left, high word right, 0xFFFF full.
    MmResult OutGetVolume(WaveOutHandle handle, std::uint32_t* volume) const;
    MmResult OutSetVolume(WaveOutHandle handle, std::uint32_t volume);

    // ---- input -------------------------------------------------------------------------
    std::uint32_t InGetNumDevs() const;
    MmResult InGetDevCaps(std::uint32_t device, WaveInCaps* caps) const;
    MmResult InOpen(WaveInHandle* handle, std::uint32_t device, const WaveFormat& format,
                    WindowHandle window, std::uintptr_t instance, std::uint32_t flags);
    MmResult InClose(WaveInHandle handle);
    MmResult InPrepareHeader(WaveInHandle handle, WaveHeader* header);
    MmResult InUnprepareHeader(WaveInHandle handle, WaveHeader* header);
    // Queues a prepared buffer for recording (bytesRecorded starts at 0).
    MmResult InAddBuffer(WaveInHandle handle, WaveHeader* header);
    MmResult InStart(WaveInHandle handle);
    // Stops recording; a partly filled buffer is handed back, empty ones stay queued.
    MmResult InStop(WaveInHandle handle);
    // Stops recording and hands back every queued buffer.
    MmResult InReset(WaveInHandle handle);

    // ---- errors ------------------------------------------------------------------------
    // The text of a result code; MMSYSERR_BADERRNUM (and an empty text) for an unknown code.
    static MmResult GetErrorText(MmResult code, std::string* text);
    static std::string ErrorText(MmResult code);
    // The device's own words for why the last open or start failed; empty once one succeeded.
    std::string LastDeviceError() const;

    // Periods that passed in silence because the layer was busy, and blocks the devices lost.
    std::int64_t BusyPeriods() const;
    // Periods in which a playing output ran out of queued buffers, or a started input had no
    // buffer for all it recorded: the program did not hand its buffers back in time.
    std::int64_t StarvedPeriods() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace quorvel::platform
