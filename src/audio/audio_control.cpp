/*
 * Keeps the running capture driver in one registry and passes block reads and counter resets on to
 * it. Readers enter the registry's gate, load the object and call it while they hold the pass;
 * SetAudioDriver closes the gate, which waits for those readers, swaps number and object, and
 * opens it again for a usable driver. The swap flag, input bits and start-failed flag are plain
 * atomics outside the gate. The weighting filter exists between StartAudioControl and
 * ShutdownAudioControl, and errors go to the error log as text.
 */
#include "audio/audio_control.h"

#include "audio/output_signal.h"
#include "audio/reader_gate.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/program_constants.h"
#include "dsp/weighting_filter.h"
#include "platform/audio/wave_api.h"
#include "platform/messages/audio_poster.h"
#include "platform/sync/mutex.h"

#include <atomic>
#include <memory>
#include <string>

namespace quorvel {

namespace {

using namespace std::chrono_literals;

// A read copies at most two rings of 8 MiB; seconds mean something is badly wrong.
constexpr auto kReaderPatience = 5000ms;
constexpr platform::TimeoutMs kResetMutexWait = 200;

// The running driver as the capture read sees it. The object is changed only while the gate is
// closed and empty.
struct CaptureRegistry {
    ReaderGate gate;
    std::atomic<std::int32_t> driver{kAudioDriverNone};
    std::atomic<CaptureDriver*> object{nullptr};
    std::atomic<bool> swap{false};
    std::atomic<bool> startFailed{false};
    std::atomic<std::int32_t> inputBits{0};
};

CaptureRegistry& registry() {
    static CaptureRegistry r;
    return r;
}

std::unique_ptr<TdBFilter>& weightingFilter() {
    static std::unique_ptr<TdBFilter> filter;
    return filter;
}

} // namespace

void StartAudioControl() {
    if (!weightingFilter()) weightingFilter() = std::make_unique<TdBFilter>();
}

void ShutdownAudioControl() {
    weightingFilter().reset();
}

TdBFilter* dBFilter() {
    return weightingFilter().get();
}

// Number and object change only after the gate has closed, so a reader never sees one driver's
// number with another's object. On a timeout both keep their old values, and a late reader may
// still be using the old object.
bool SetAudioDriver(std::int32_t driver, CaptureDriver* object) {
    CaptureRegistry& r = registry();
    GlobalSettings().AudioDriver = driver;
    r.swap.store(GlobalSettings().Sound.Inputflip);
    if (!r.gate.Close(kReaderPatience)) {
        ReportError("Audio driver change while a read is still running");
        return false;
    }
    r.driver.store(driver);
    r.object.store(object);
    // With no object, or a number outside 0 to 2, the gate stays closed; readers then get an empty
    // pass and return false.
    if (object && driver >= kAudioDriverWave && driver <= kAudioDriverAsio) r.gate.Open();
    return true;
}

bool ForgetAudioDriver(const CaptureDriver* object) {
    // An object that is not the one set leaves the registry alone, so a driver destroyed after its
    // successor was set does not unplug the successor.
    if (!object || registry().object.load() != object) return true;
    return SetAudioDriver(kAudioDriverNone, nullptr);
}

void SetSwapInputs(bool swap) {
    GlobalSettings().Sound.Inputflip = swap;
    registry().swap.store(swap);
}

bool SwapInputs() {
    return registry().swap.load();
}

void SetDriverInputBits(std::int32_t bits) {
    registry().inputBits.store(bits);
}

std::int32_t DriverInputBits() {
    return registry().inputBits.load();
}

void SetAudioStartFailed(bool failed) {
    registry().startFailed.store(failed);
}

bool AudioStartFailed() {
    return registry().startFailed.load();
}

// Takes no pass because it compares the object pointer without using it; the answer may be out of
// date as soon as it returns.
bool AudioDriverRunning() {
    const CaptureRegistry& r = registry();
    return r.object.load(std::memory_order_acquire) != nullptr &&
           r.driver.load(std::memory_order_acquire) >= kAudioDriverWave;
}

bool ReadInputBlock(double* bufA, double* bufB, std::int32_t n, std::int32_t minNew, bool relatch,
                    std::int32_t delay, bool sinceReset, std::int32_t& lastPos) {
    CaptureRegistry& r = registry();
    // The pass must be taken before the object is loaded and held until ReadBlock returns, since
    // it is what makes SetAudioDriver wait before the object can be freed.
    const ReaderGate::Pass pass = r.gate.Enter();
    if (!pass) return false;
    CaptureDriver* object = r.object.load(std::memory_order_acquire);
    if (!object) return false;
    switch (r.driver.load(std::memory_order_acquire)) {
    case kAudioDriverWave:
    case kAudioDriverDirect:
        return object->ReadBlock(bufA, bufB, n, minNew, relatch, delay, sinceReset,
                                 r.swap.load(std::memory_order_relaxed), lastPos);
    case kAudioDriverAsio: // routes its channels by its own assignment
        return object->ReadBlock(bufA, bufB, n, minNew, relatch, delay, sinceReset, false, lastPos);
    default:
        return false;
    }
}

bool CaptureDropoutSince(std::int32_t lastPos, std::int32_t frames) {
    const ReaderGate::Pass pass = registry().gate.Enter();
    if (!pass) return false;
    CaptureDriver* object = registry().object.load(std::memory_order_acquire);
    return object && object->DropoutSince(lastPos, frames);
}

bool ResetSamplingCounter() {
    platform::Mutex* mutex = OutputMutex();
    // Records whether this call owns the mutex, so that the handler releases it after an exception
    // but not when the wait itself threw. Without an output mutex the reset goes ahead unlocked.
    bool held = false;
    try {
        if (mutex) {
            if (!platform::WaitForSingle(*mutex, kResetMutexWait).Acquired()) return true;
            held = true;
        }
        SetOutputTablePos(0);
        LatchSamplingCounter();
        if (held) mutex->Release();
        return true;
    } catch (...) {
        if (held) mutex->Release();
        ReportError("Reset Sampling Counter");
        return false;
    }
}

bool LatchSamplingCounter() {
    const ReaderGate::Pass pass = registry().gate.Enter();
    if (!pass) return false;
    CaptureDriver* object = registry().object.load(std::memory_order_acquire);
    return object && object->ResetSamplingCounter();
}

bool AudioIOUsable() {
    const TGlobalSettings& s = GlobalSettings();
    // The unsigned cast checks both ends at once: -1 becomes 4294967295 and fails the comparison
    // with 2. This tests the stored setting, not the registered object.
    return static_cast<std::uint32_t>(s.AudioDriver) <=
               static_cast<std::uint32_t>(kAudioDriverAsio) &&
           !AudioStartFailed() && s.Allgemein.SampleRate > 0;
}

bool AudioErrorText(std::int32_t code, std::string_view msg) {
    if (code == 0) return true;
    std::string text;
    // Codes 1 to 20 take their text from the wave layer, cut to 500 bytes before msg is added. A
    // code without a text of its own, such as 23, is logged as "Drav Error Message: 23" plus msg.
    if (code >= 1 && code <= 20) {
        platform::WaveApi::GetErrorText(static_cast<platform::MmResult>(code), &text);
        if (text.size() > 500) text.resize(500);
    } else if (code == 21) {
        text = "Start vor Stop in Prepare Output";
    } else if (code == 22) {
        text = "Lautstärke Änderung";
    } else if (code == 24) {
        text = "Start Input Exception";
    } else {
        text = "Drav Error Message: " + std::to_string(code);
    }
    text += ' ';
    text += msg;
    ReportError(text);
    return true;
}

void PostAudioHeartbeat(platform::WindowHandle window) noexcept {
    platform::PostFromAudioThread(window, platform::WM_AUDIOCMD, kAudioHeartbeat, 0);
}

} // namespace quorvel
