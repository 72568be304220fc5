#pragma once

// The capture read every consumer of audio goes through, whichever driver runs; the reset of the
// sampling counter that marks the start of a measurement; whether audio can be used at all; the
// audio error logger; and the program-wide A/C weighting filter.
//
// The running driver is known here by its number (`AudioDriver`: 0 wave, 1 DirectSound, 2 ASIO,
// -1 none) and by the driver object, which the main window's driver start hands over after a
// successful start and takes back before it stops and frees the driver. Reads made meanwhile on
// other threads are waited out, so the object is never freed under a reader.

#include "audio/main_window_codes.h"
#include "platform/messages/window_messages.h"

#include <cstdint>
#include <string_view>

namespace quorvel {

class TdBFilter;

inline constexpr std::int32_t kAudioDriverNone = -1;
inline constexpr std::int32_t kAudioDriverWave = 0;
inline constexpr std::int32_t kAudioDriverDirect = 1;
inline constexpr std::int32_t kAudioDriverAsio = 2;

// Posts the heartbeat through the platform's audio poster: fit for an audio callback (no lock,
// no allocation).
void PostAudioHeartbeat(platform::WindowHandle window) noexcept;

// What the capture read and the counter reset need of a driver.
class CaptureDriver {
public:
    // The driver's read: the contract of ReadInputBlock, with the two channels exchanged when
    // `swap` is set. Any thread.
    virtual bool ReadBlock(double* bufA, double* bufB, std::int32_t n, std::int32_t minNew,
                           bool relatch, std::int32_t delay, bool sinceReset, bool swap,
                           std::int32_t& lastPos) = 0;
    // Marks the present as the start of a measurement. Any thread.
    virtual bool ResetSamplingCounter() = 0;
    // CaptureDropoutSince for this driver; a driver that cannot tell says no. Any thread.
    virtual bool DropoutSince(std::int32_t endPos, std::int32_t frames) {
        (void)endPos;
        (void)frames;
        return false;
    }

protected:
    ~CaptureDriver() = default;
};

// Module life cycle: creates the program-wide weighting filter (program start) and frees it
// (exit).
void StartAudioControl();
void ShutdownAudioControl();
// The program-wide A/C weighting filter; null outside the module's life. One user at a time.
TdBFilter* dBFilter();

// The running driver: `AudioDriver` := driver and the capture read and the counter reset go to
// `object` (null: none). UI thread. Returns once no read uses the previous driver any more (true),
// or false when a read did not finish within several seconds; the previous driver must then not
// be freed.
bool SetAudioDriver(std::int32_t driver, CaptureDriver* object);
// Takes the object away when it is the one set, as SetAudioDriver(-1, nullptr) would; for a
// driver that goes while still set.
bool ForgetAudioDriver(const CaptureDriver* object);

// `SwapInputs` (the setting "Inputflip"): the wave and DirectSound reads hand the second input
// to the first buffer and the first to the second. Set on the UI thread (it stores the setting
// too); read on any.
void SetSwapInputs(bool swap);
bool SwapInputs();

// The input resolution in bits of the running driver, which its start records: what the
// headers of the measurements made with it say. 0 before the first start. UI thread.
void SetDriverInputBits(std::int32_t bits);
std::int32_t DriverInputBits();

// Set by the driver start when no driver could be started.
void SetAudioStartFailed(bool failed);
bool AudioStartFailed();
// Whether a driver serves the capture read now: false before the start, after a stop and while
// no driver could be started. Any thread.
bool AudioDriverRunning();

// Copies the newest n samples of both inputs of the running driver into bufA (first input) and
// bufB (second), oldest first, and returns true; false, with nothing copied and nothing changed,
// when no driver runs or the block is not ready. Any thread, many at once; takes no lock.
//
// Ready, with sinceReset: at least minNew frames arrived since the counter was last reset (or a
// whole ring of them). Without: lastPos < 0 (the caller's first read), or at least n frames
// arrived since the write position lastPos of the caller's previous read.
// A positive delay makes bufA end that many samples before the newest sample, a negative one
// bufB. relatch moves the reset mark to the present on a successful read. lastPos becomes the
// write position of this read. n + |delay| must not exceed the ring (2^20); a larger request is
// refused.
bool ReadInputBlock(double* bufA, double* bufB, std::int32_t n, std::int32_t minNew, bool relatch,
                    std::int32_t delay, bool sinceReset, std::int32_t& lastPos);

// Whether the running driver noticed a dropout (input it lost, or output it played silent because
// the program was late) that may lie in the block of `frames` frames a read ended at `lastPos`,
// or after it: such a block is not one stretch of what was played. False without a driver.
// Any thread; takes no lock.
bool CaptureDropoutSince(std::int32_t lastPos, std::int32_t frames);

// Marks the present as the start of a measurement in the running driver and restarts the output
// table. Waits up to 200 ms for OutputMutex and, when it does not get it, does nothing and still
// returns true. Any thread.
bool ResetSamplingCounter();

// Marks the present as the start of a measurement in the running driver, as ResetSamplingCounter
// does, but leaves the output table alone: for the output ring's consumer, which plays what was
// built long before. Any thread; takes no lock.
bool LatchSamplingCounter();

// Whether measurements can use audio: a driver 0..2 runs, its start did not fail and the sample
// rate is set. UI thread.
bool AudioIOUsable();

// Logs an audio error by its code (nothing for 0) followed by a blank and `msg`; always true.
bool AudioErrorText(std::int32_t code, std::string_view msg);

} // namespace quorvel
