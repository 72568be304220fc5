/*
 * Plays the program's output signal and records its input through DirectSound, either as one
 * full-duplex object or as separate render and capture devices. Recorded bytes go from the capture
 * buffer, on a notification, through the capture thread into the CaptureRings, which readers reach
 * through a gate. Output runs the other way: a timer thread looks at the play position and refills
 * the stretch already played from the Toutput ring. Start builds events, rings, buffers and
 * threads in a fixed order and hands a half-finished start to Stop, which ends both threads before
 * anything they use is released. The device lists, the debug switch and the setup dialog are
 * shared by all driver objects.
 */
#include "audio/direct_driver.h"

#include "audio/main_window_codes.h"
#include "audio/output_signal.h"
#include "audio/pcm_capture.h"
#include "audio/sample_conversion.h"
#include "audio/small_info_window.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/progress_window.h"
#include "platform/ini.h"
#include "platform/messages/audio_poster.h"
#include "platform/number_format.h"
#include "platform/sync/synchronize.h"
#include "platform/sync/thread_role.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <limits>
#include <utility>

namespace quorvel {

namespace {

using namespace std::chrono_literals;
using platform::DsResult;

// How long Stop and the destructor wait for readers to leave the ring gate. If a reader outstays
// it, the rings are kept alive rather than freed under it.
constexpr auto kReaderPatience = 5000ms;
// The capture thread waits this long for the right to write the rings, then drops the block it
// holds.
constexpr platform::TimeoutMs kCaptureMutexWait = 100;
// Stop waits longer for the same mutex, so a ring write under way can finish, but goes on without
// it when the time is up.
constexpr platform::TimeoutMs kStopMutexWait = 2000;
constexpr platform::TimeoutMs kThreadEndWait = 5000;
// OutputTimerTick leaves this many free bytes or fewer for a later tick, so that it does not lock
// the buffer for a tiny piece.
constexpr std::uint32_t kMinFreeBytes = 200;
// Negative, so DirectSoundCheck would take a result that was not filled in for a failure.
constexpr DsResult kNoResultYet = -100;

struct ResultText {
    DsResult code;
    const char* text;
};

constexpr ResultText kResultTexts[] = {
    {platform::DS_OK, "The request completed successfully."},
    {platform::DSERR_E_NOTIMPL, "The function called is not supported at this time."},
    {platform::DSERR_E_NOINTERFACE, "The requested COM interface is not available."},
    {platform::DSERR_E_FAIL, "An undetermined error occurred inside the DirectSound subsystem."},
    {platform::DSERR_NOAGGREGATION, "The object does not support aggregation."},
    {platform::DSERR_ACCESSDENIED, "Access is denied."},
    {platform::DSERR_OUTOFMEMORY, "The DirectSound subsystem could not allocate sufficient memory "
                                  "to complete the caller\xC2\xB4s request."},
    {platform::DSERR_INVALIDPARAM, "An invalid parameter was passed to the returning function."},
    {platform::DSERR_ALLOCATED, "The request failed because resources, such as a priority level, "
                                "were already in use by another caller."},
    {platform::DSERR_CONTROLUNAVAIL,
     "The control (volume, pan, and so forth) requested by the caller is not available."},
    {platform::DSERR_INVALIDCALL, "This function is not valid for the current state of this "
                                  "object."},
    {platform::DSERR_PRIOLEVELNEEDED,
     "The caller does not have the priority level required for the function to succeed."},
    {platform::DSERR_BADFORMAT, "The specified wave format is not supported."},
    {platform::DSERR_NODRIVER, "No sound driver is available for use."},
    {platform::DSERR_ALREADYINITIALIZED, "The object is already initialized."},
    {platform::DSERR_BUFFERLOST, "The buffer memory has been lost and must be restored."},
    {platform::DSERR_OTHERAPPHASPRIO, "Another application has a higher priority level, "
                                      "preventing this call from succeeding."},
    {platform::DSERR_UNINITIALIZED, "The IDirectSound::Initialize method has not been called or "
                                    "has not been called successfully before other methods were "
                                    "called."},
    {platform::DSERR_BUFFERTOOSMALL,
     "Tried to create a DSBCAPS_CTRLFX buffer shorter than DSBSIZE_FX_MIN milliseconds."},
    {platform::DSERR_DS8_REQUIRED,
     "Attempt to use DirectSound 8 functionality on an older DirectSound object."},
    {platform::DSERR_SENDLOOP, "A circular loop of send effects was detected."},
    {platform::DSERR_BADSENDBUFFERGUID,
     "The GUID specified in an audiopath file does not match a valid MIXIN buffer."},
    {platform::DSERR_FXUNAVAILABLE,
     "The effects requested could not be found on the system, or they were found but in the "
     "wrong order, or in the wrong hardware/software locations."},
    {platform::DSERR_OBJECTNOTFOUND,
     "The object requested was not found (numerically equal to DMUS_E_NOT_FOUND)."},
};

// dialogLock covers only the dialog; debug is atomic because the capture and timer threads read it
// through DirectSoundCheck. The lists have no lock, and an enumeration refills them, so an index
// into them holds only until the next one.
struct DriverWide {
    std::vector<TDSInfo> outputs;
    std::vector<TDSInfo> captures;
    std::atomic<bool> debug{false};
    std::mutex dialogLock;
    DirectSetupDialog dialog;
};

// Built on the first call; the language makes that first construction thread-safe.
DriverWide& driverWide() {
    static DriverWide d;
    return d;
}

// Settings may hold any number: 8 or 20, for instance, becomes 16.
std::int32_t validResolution(std::int32_t bits) {
    return bits == 16 || bits == 24 || bits == 32 ? bits : 16;
}

// A notification half of no frames would never be reached; one beyond the rings would
// overwrite itself.
std::int32_t validFrames(std::int64_t frames, std::int32_t fallback) {
    // The largest size accepted is 2^19 = 524288 frames; 0 and 524289 both give the fallback. The
    // parameter has 64 bits so that the check comes before the narrowing.
    if (frames < 1 || frames > CaptureRings::kLength / 2) return fallback;
    return static_cast<std::int32_t>(frames);
}

std::int32_t outputFormatCode(std::int32_t bits) {
    return bits == 32 ? kOutputInt32 : bits == 24 ? kOutputInt24 : kOutputInt16;
}

// The format has two channels in every case. The buffer size follows from the frame size: 1000
// frames of 16-bit stereo at 4 bytes each make 4000 bytes.
platform::DsBufferDescription describe(std::int32_t rate, std::int32_t bits, bool ext,
                                       std::uint32_t frames, std::uint32_t flags) {
    platform::DsBufferDescription d;
    d.flags = flags;
    d.format = platform::MakePcmFormat(static_cast<std::uint32_t>(rate),
                                       static_cast<std::uint16_t>(bits), 2, ext);
    d.bufferBytes = frames * d.format.blockAlign;
    return d;
}

// The progress window of a full-duplex creation: its gauge's maximum and the poll from which it
// shows, for the format test and for the start.
constexpr int kDuplexTestProgress = 350;
// Each poll waits up to 10 ms, so poll 10 comes roughly 100 ms after the start; a quick device is
// done before the window shows.
constexpr int kDuplexTestProgressShown = 10;
constexpr int kDuplexStartProgress = 390;
constexpr int kDuplexStartProgressShown = 20;

// Global focus keeps the sound playing while another program's window is in front. The true play
// position matters because OutputTimerTick works out from it how much may be overwritten.
constexpr std::uint32_t kOutputFlags =
    platform::DSBCAPS_GLOBALFOCUS | platform::DSBCAPS_TRUEPLAYPOSITION;

// The layer's id of a listed device; an index past the list names no device at all (not the
// default one).
std::optional<std::size_t> deviceIdOf(const std::vector<TDSInfo>& list, std::int32_t index) {
    // This also catches an empty list: indexOfName gives 0 there, and 0 is already past the end.
    if (index < 0 || index >= static_cast<std::int32_t>(list.size()))
        return std::numeric_limits<std::size_t>::max();
    return list[static_cast<std::size_t>(index)].id;
}

// The first exact match wins when two devices share a name. An unknown or empty name gives 0, the
// first device.
std::int32_t indexOfName(const std::vector<TDSInfo>& list, const std::string& name) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return static_cast<std::int32_t>(i);
    return 0;
}

// Both devices of a full-duplex test that did not return: later scans skip them.
void markHung(std::int32_t input, std::int32_t output) {
    // The marks sit in the list entries, so the next DirectSoundEnumerate, which enters every
    // device as not hung, clears them.
    auto mark = [](std::vector<TDSInfo>& list, std::int32_t i) {
        if (i >= 0 && i < static_cast<std::int32_t>(list.size()))
            list[static_cast<std::size_t>(i)].hung = true;
    };
    mark(DSCaptureDevices(), input);
    mark(DSOutputDevices(), output);
}

// The capture thread's priority: the setting "Sampling"; another value gives normal. The setting
// itself stays as it is (the driver never writes the settings store).
int samplingPriority() {
    // 0 to 5 pass through unchanged; -1 or 6 gives normal.
    const std::int32_t priority = GlobalSettings().Priority.Sampling;
    return priority < 0 || priority > 5 ? platform::kPriorityNormal : priority;
}

// The full-duplex creation on a thread of its own. The starter keeps what it created; the
// caller adopts it only when the starter finished in time. A starter the caller gave up on
// releases its objects itself when the device returns at last.
struct DuplexStart {
    // Guards all fields below until `done` is set. After that the starter touches them no more,
    // and the caller may use them without the lock.
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    // Set under the lock, and only while `done` is false; the starter looks at it under the same
    // lock. So either the caller adopts the objects or the starter releases them, but not both.
    bool abandoned = false;
    DsResult result = kNoResultYet;
    platform::DsFullDuplex duplex;
    std::unique_ptr<platform::DsCaptureBuffer> capture;
    std::unique_ptr<platform::DsRenderBuffer> render;
};

// The thread holds its own shared_ptr to the state, so the state lives until both sides are done
// with it. The descriptions and ids are copied; `api` is held by reference and must outlive even a
// starter that was given up on.
std::shared_ptr<DuplexStart> StartDuplexStarter(platform::DirectSoundApi& api,
                                                std::optional<std::size_t> captureId,
                                                std::optional<std::size_t> renderId,
                                                const platform::DsBufferDescription& captureDesc,
                                                const platform::DsBufferDescription& renderDesc,
                                                platform::WindowHandle window) {
    auto start = std::make_shared<DuplexStart>();
    // Detached, because a join would block for as long as the device call does, and that call may
    // not return.
    std::thread([start, &api, captureId, renderId, captureDesc, renderDesc, window] {
        const platform::WorkerThreadMark worker;
        // The objects stay locals until the hand-over. In the abandoned case they are destroyed in
        // reverse order: the two buffers first, then the full-duplex object.
        platform::DsFullDuplex duplex;
        std::unique_ptr<platform::DsCaptureBuffer> capture;
        std::unique_ptr<platform::DsRenderBuffer> render;
        // Called without the lock; otherwise the caller could not poll or give up while the device
        // blocks.
        const DsResult r =
            api.FullDuplexCreate(captureId, renderId, captureDesc, renderDesc, window,
                                 platform::DSSCL_PRIORITY, &duplex, &capture, &render);
        std::unique_lock guard(start->lock);
        if (start->abandoned) {
            guard.unlock();
            return; // nobody wants them: they go here
        }
        start->result = r;
        start->duplex = std::move(duplex);
        start->capture = std::move(capture);
        start->render = std::move(render);
        // Set after the objects have been moved and under the same lock, so a caller that sees it
        // finds everything in place.
        start->done = true;
        start->finished.notify_all();
    }).detach();
    return start;
}

// Polls the starter every 10 ms, serving messages meanwhile, for at most the hang time. A
// progress window captioned with the capture device's name counts the polls; it shows from poll
// `showAt` on, so that a device that takes its time does not leave the user without a word.
// False when the starter did not finish: it is then abandoned.
bool WaitForDuplexStarter(DuplexStart& start, const std::string& device, int maximum, int showAt) {
    TProgressWindow progress(device, maximum);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kDuplexHangMs);
    for (int poll = 1;; ++poll) {
        {
            // The lock is confined to this block: the starter needs it to hand over, and the
            // window and message work below must not hold it up.
            std::unique_lock guard(start.lock);
            if (start.finished.wait_for(guard, 10ms, [&] { return start.done; })) return true;
            // Looked at only after `done` was found false, with the lock still held. A starter
            // finishing right at the deadline is therefore either adopted here or finds itself
            // abandoned.
            if (std::chrono::steady_clock::now() >= deadline) {
                start.abandoned = true;
                return false;
            }
        }
        progress.SetPosition(poll);
        // The poll count goes up by one each round, so the test for equality shows the window
        // once.
        if (poll == showAt) progress.Show();
        platform::ProcessMessages();
    }
}

} // namespace

// ---- the capture thread ------------------------------------------------------------------

class TDirectIO::CaptureThread final : public platform::Thread {
public:
    // The driver and both events are held by reference, which is why Stop releases the events only
    // once this thread has ended.
    CaptureThread(TDirectIO& driver, platform::Event& first, platform::Event& second)
        : driver_(driver), first_(first), second_(second) {}
    // Sets the stop event while the loop runs.
    void RequestStop() { stop_.Set(); }

protected:
    // Runs until the driver is stopped or the thread is told to end. A timeout does not end the
    // loop: it posts the message again after each further silent period.
    void Execute() override {
        while (!driver_.Stopped() && !Terminated()) {
            // The order matters: Is(0) below is the stop event, Is(1) and Is(2) are the two
            // notification events.
            const platform::WaitResult r =
                platform::WaitAny({&stop_, &first_, &second_}, kDirectCaptureTimeoutMs);
            // Both events lead to the same read. ReadCapture goes by the count of recorded bytes,
            // not by which block ended, so two notifications that merge into one lose nothing.
            if (r.Is(1) || r.Is(2)) {
                if (driver_.Stopped()) break; // a late notification: nothing more
                // Posted before the read, so the window hears of the notification even when the
                // read returns early.
                PostAudioHeartbeat(driver_.window_);
                driver_.notifications_.fetch_add(1);
                driver_.ReadCapture();
            } else if (r.Is(0)) {
                break;
            } else if (!driver_.Stopped()) {
                // Nothing recorded for nine seconds: the main window opens the audio setup.
                platform::PostFromAudioThread(driver_.window_, platform::WM_AUDIOCMD,
                                              kAudioCmdSetup, kAudioSetupNothingRecorded);
            }
        }
    }

private:
    TDirectIO& driver_;
    platform::Event& first_;
    platform::Event& second_;
    // Manual reset, so a request made while ReadCapture is busy is still set when the loop comes
    // back to its wait.
    platform::Event stop_{platform::EventReset::Manual, false};
};

// ---- driver-wide -------------------------------------------------------------------------

std::vector<TDSInfo>& DSOutputDevices() {
    return driverWide().outputs;
}

std::vector<TDSInfo>& DSCaptureDevices() {
    return driverWide().captures;
}

// Outputs and captures are listed in separate try blocks, so an exception in one does not keep the
// other from being filled.
void DirectSoundEnumerate(platform::DirectSoundApi& api) {
    auto fill = [](std::vector<TDSInfo>& list,
                   const std::vector<platform::DsDeviceDescription>& found) {
        list.clear();
        for (const auto& d : found)
            list.push_back({d.description, d.id, false});
    };
    std::vector<platform::DsDeviceDescription> found;
    try {
        DirectSoundCheck(api.EnumerateRender(&found), "Enum DSound OutCheck");
        fill(driverWide().outputs, found);
    } catch (...) {
        ReportError("Enumerate DSound Out");
    }
    try {
        DirectSoundCheck(api.EnumerateCapture(&found), "Enum Dsound In Check");
        fill(driverWide().captures, found);
    } catch (...) {
        ReportError("Enumerate DSound In");
    }
}

// The first row with the code gives the text. A linear search is enough, since DirectSoundCheck
// calls this only to fill its debug box.
std::string DirectSoundResultText(DsResult result) {
    for (const ResultText& t : kResultTexts)
        if (t.code == result) return t.text;
    return "Unrecognized Error";
}

// Failure codes have their top bit set and so are negative as signed numbers; success codes such
// as 0 or 1 pass. Without the debug switch a failure is silent, so the caller has to act on the
// false.
bool DirectSoundCheck(DsResult result, std::string_view step) {
    if (result >= 0) return true;
    if (DirectSoundDebug()) {
        MessageBoxRequest box;
        box.caption = std::string(step);
        char hex[16];
        // The width of four is a minimum: a failure code prints all eight digits, as -100 gives
        // FFFFFF9C. With the terminator that fits the 16 characters.
        std::snprintf(hex, sizeof hex, "%04X", static_cast<std::uint32_t>(result));
        box.text = std::string(hex) + ": " + DirectSoundResultText(result);
        box.icon = MessageIcon::Warning;
        box.systemModal = true;
        ShowMessageBox(box);
    }
    return false;
}

void SetDirectSoundDebug(bool debug) {
    driverWide().debug.store(debug);
}

bool DirectSoundDebug() {
    return driverWide().debug.load();
}

// Hands back the dialog that was set before, so a caller can put it back later.
DirectSetupDialog SetDirectSetupDialog(DirectSetupDialog dialog) {
    std::lock_guard guard(driverWide().dialogLock);
    std::swap(driverWide().dialog, dialog);
    return dialog;
}

// ---- creation ----------------------------------------------------------------------------

TDirectIO::TDirectIO(platform::DirectSoundApi& api, std::string settingsFile,
                     platform::WindowHandle window)
    : api_(api), settingsFile_(std::move(settingsFile)), window_(window) {
    // The lists are filled before the saved names are looked up in them, and the resolutions,
    // extended flags and debug switch are read before the format scan, which depends on some of
    // them.
    const platform::IniFile ini(settingsFile_);
    const std::string inputName = ini.ReadString(kDirectSection, "Input", "");
    DirectSoundEnumerate(api_);
    inputDevice_ = indexOfName(DSCaptureDevices(), inputName);
    outputDevice_ = indexOfName(DSOutputDevices(), ini.ReadString(kDirectSection, "Output", ""));
    const std::int32_t requested =
        ini.ReadInteger(kDirectSection, "SampleRate", kDefaultDirectSampleRate);
    // Set before the scan, so that with debugging on each failing step of the scan shows its
    // message box.
    SetDirectSoundDebug(ini.ReadBool(kDirectSection, "DEBUG", false));
    forceSplit_ = ini.ReadBool(kDirectSection, "Force split start", false);
    inputResolution_ = validResolution(ini.ReadInteger(kDirectSection, "Res In", 16));
    outputResolution_ = validResolution(ini.ReadInteger(kDirectSection, "Res Out", 16));
    extOut_ = ini.ReadBool(kDirectSection, "Ext Out", true);
    extIn_ = ini.ReadBool(kDirectSection, "Ext In", true);
    ibs_ =
        validFrames(ini.ReadInteger(kDirectSection, "IBS", kDefaultDirectIbs), kDefaultDirectIbs);
    obs_ =
        validFrames(ini.ReadInteger(kDirectSection, "OBS", kDefaultDirectObs), kDefaultDirectObs);
    // A local copy, because ScanFormats takes the flag by reference and writes it.
    bool fullDuplex = UseFullDuplex();
    try {
        // The requested rate is kept only if the scan finds at least one input and one output
        // format for it. Otherwise, or when the scan throws, the default rate is taken without a
        // test.
        sampleRate_ =
            ScanFormats(fullDuplex, requested, inputDevice_, outputDevice_, extIn_, extOut_)
                ? requested
                : kDefaultDirectSampleRate;
    } catch (...) {
        sampleRate_ = kDefaultDirectSampleRate;
    }
}

TDirectIO::~TDirectIO() {
    ForgetAudioDriver(this);
    // Either sign of a run is enough: a driver whose flags disagree still goes through Stop.
    if (!Stopped() || started_) Stop();
    // Stop has normally done this already, and a second call does nothing. Without it, a timer
    // thread still joinable at destruction would end the program.
    stopTimers();
    if (!ringGate_.Close(kReaderPatience)) {
        // A reader is still inside: the rings must outlive it.
        if (rings_) static_cast<void>(rings_.release());
        // Rings of earlier starts are let go in the same way, since the reader may have come in
        // while one of those was current.
        for (auto& r : retiredRings_)
            static_cast<void>(r.release());
    }
}

// ---- devices and formats -----------------------------------------------------------------

std::int32_t TDirectIO::InputDeviceCount() const {
    // An empty list gives -1 rather than 0.
    return DSCaptureDevices().empty() ? -1 : static_cast<std::int32_t>(DSCaptureDevices().size());
}

std::int32_t TDirectIO::OutputDeviceCount() const {
    return DSOutputDevices().empty() ? -1 : static_cast<std::int32_t>(DSOutputDevices().size());
}

std::string TDirectIO::InputDeviceName(std::int32_t index) const {
    if (index < 0 || index >= static_cast<std::int32_t>(DSCaptureDevices().size()))
        return "Not listed";
    return DSCaptureDevices()[static_cast<std::size_t>(index)].name;
}

std::string TDirectIO::OutputDeviceName(std::int32_t index) const {
    if (index < 0 || index >= static_cast<std::int32_t>(DSOutputDevices().size()))
        return "Output not listed";
    return DSOutputDevices()[static_cast<std::size_t>(index)].name;
}

// One hung device is enough to rule out the pair. An index outside its list counts as not hung.
bool TDirectIO::deviceHung(std::int32_t input, std::int32_t output) const {
    auto hung = [](const std::vector<TDSInfo>& list, std::int32_t i) {
        return i >= 0 && i < static_cast<std::int32_t>(list.size()) &&
               list[static_cast<std::size_t>(i)].hung;
    };
    return hung(DSCaptureDevices(), input) || hung(DSOutputDevices(), output);
}

// Creates a full-duplex object with small test buffers, plays and records nothing, and releases it
// again. False covers a refused format, a hanging device and an exception alike.
bool TDirectIO::CheckFullDuplex(std::int32_t inBits, std::int32_t outBits, std::int32_t input,
                                std::int32_t output, bool extIn, bool extOut, std::int32_t rate) {
    // Without the extended format only 16 bits are tried: 24-bit input with extIn false is refused
    // before a device is touched.
    if (!((extIn || inBits == 16) && (extOut || outBits == 16))) return false;
    const std::string bits = std::to_string(inBits) + ", Out: " + std::to_string(outBits);
    try {
        const auto captureDesc =
            describe(rate, inBits, extIn, kDirectTestFrames, platform::DSCBCAPS_WAVEMAPPED);
        const auto renderDesc = describe(rate, outBits, extOut, kDirectTestFrames, kOutputFlags);
        auto start = StartDuplexStarter(api_, deviceIdOf(DSCaptureDevices(), input),
                                        deviceIdOf(DSOutputDevices(), output), captureDesc,
                                        renderDesc, window_);
        if (!WaitForDuplexStarter(*start, InputDeviceName(input), kDuplexTestProgress,
                                  kDuplexTestProgressShown)) {
            // The mark makes ScanFormats pass over the remaining pairs, so the hang time is not
            // waited out again for each.
            markHung(input, output);
            return false;
        }
        // The test's objects go at once; the starter has finished with them.
        const DsResult result = start->result;
        // The buffers go before the full-duplex object they were created with.
        start->render.reset();
        start->capture.reset();
        start->duplex = {};
        return DirectSoundCheck(result, "Start Full Duplex Check, In: " + bits);
    } catch (...) {
        ReportError("Check Full Duplex, In: " + std::to_string(inBits) +
                    ", out: " + std::to_string(outBits));
        return false;
    }
}

// Builds output and input one after the other, each step only if all before it succeeded. The
// local pointers release whatever was made on every way out, buffers before their devices.
bool TDirectIO::CheckNormal(std::int32_t inBits, std::int32_t outBits, std::int32_t input,
                            std::int32_t output, bool extIn, bool extOut, std::int32_t rate) {
    if (!((extIn || inBits == 16) && (extOut || outBits == 16))) return false;
    const std::string tail = " SR: " + std::to_string(rate) + ", In: " + std::to_string(inBits) +
                             ", Out: " + std::to_string(outBits);
    try {
        std::unique_ptr<platform::DsRenderDevice> render;
        std::unique_ptr<platform::DsRenderBuffer> renderBuffer;
        std::unique_ptr<platform::DsCaptureDevice> capture;
        std::unique_ptr<platform::DsCaptureBuffer> captureBuffer;
        bool ok = DirectSoundCheck(
            api_.CreateRenderDevice(deviceIdOf(DSOutputDevices(), output), &render),
            "Create Direct Sound 8 in Scan Normal" + tail);
        // The `ok &&` also protects the pointer: render is used only after its creation succeeded.
        // The capture device below is guarded in the same way.
        ok = ok && DirectSoundCheck(render->SetCooperativeLevel(window_, platform::DSSCL_PRIORITY),
                                    "Set Cooperative Level in Scan Normal" + tail);
        ok = ok &&
             DirectSoundCheck(render->CreateSoundBuffer(
                                  describe(rate, outBits, extOut, kDirectTestFrames, kOutputFlags),
                                  &renderBuffer),
                              "Create Buffer in Scan Normal" + tail);
        ok = ok && DirectSoundCheck(render->SetSpeakerConfig(0),
                                    "Set Configuration in Scan Normal" + tail);
        // Lets the windows react between the output half and the input half, since each device
        // call may take a while.
        platform::ProcessMessages();
        ok = ok && DirectSoundCheck(
                       api_.CreateCaptureDevice(deviceIdOf(DSCaptureDevices(), input), &capture),
                       "Create Input Handle in Scan Normal" + tail);
        ok = ok && DirectSoundCheck(
                       capture->CreateCaptureBuffer(describe(rate, inBits, extIn, kDirectTestFrames,
                                                             platform::DSCBCAPS_WAVEMAPPED),
                                                    &captureBuffer),
                       "Create Input Buffer in Scan Normal" + tail);
        return ok;
    } catch (...) {
        ReportError("Check Normal, In: " + std::to_string(inBits) +
                    ", out: " + std::to_string(outBits));
        return false;
    }
}

// Tries the format pairs at the given rate, stores the outcome in formatFlags_ and returns whether
// there is at least one input and one output format.
bool TDirectIO::ScanFormats(bool& useFullDuplex, std::int32_t rate, std::int32_t input,
                            std::int32_t output, bool extIn, bool extOut) {
    bool in16 = false, in24 = false, in32 = false, out16 = false, out24 = false, out32 = false;
    if (useFullDuplex) {
        // The first five pairs vary one side while the other stays at 16 bits. The format flags
        // are taken from these, so their order is tied to the indices used below.
        static constexpr std::array<std::pair<int, int>, 9> kPairs{{{16, 16},
                                                                    {16, 24},
                                                                    {16, 32},
                                                                    {24, 16},
                                                                    {32, 16},
                                                                    {24, 24},
                                                                    {24, 32},
                                                                    {32, 24},
                                                                    {32, 32}}};
        std::array<bool, 9> passed{};
        // deviceHung is asked anew before each pair. If the second pair hangs, the other seven
        // fail at once, and the scan waits out the hang time once.
        for (std::size_t i = 0; i < kPairs.size(); ++i)
            passed[i] =
                !deviceHung(input, output) && CheckFullDuplex(kPairs[i].first, kPairs[i].second,
                                                              input, output, extIn, extOut, rate);
        useFullDuplex = UseFullDuplex();
        // A resolution counts when it worked against 16 bits on the other side: passed[1] is the
        // pair 16 in, 24 out, so it speaks for 24-bit output.
        in16 = out16 = passed[0];
        out24 = passed[1];
        out32 = passed[2];
        in24 = passed[3];
        in32 = passed[4];
    } else {
        // One test speaks for both directions, so a failure on either side clears 16 bits for
        // input and output.
        const bool both16 = CheckNormal(16, 16, input, output, extIn, extOut, rate);
        in16 = out16 = both16;
        in24 = CheckNormal(24, 16, input, output, extIn, extOut, rate);
        in32 = CheckNormal(32, 16, input, output, extIn, extOut, rate);
        out24 = CheckNormal(16, 24, input, output, extIn, extOut, rate);
        out32 = CheckNormal(16, 32, input, output, extIn, extOut, rate);
    }
    formatFlags_ = (in16 ? kDirectIn16 : 0) | (in24 ? kDirectIn24 : 0) | (in32 ? kDirectIn32 : 0) |
                   (out16 ? kDirectOut16 : 0) | (out24 ? kDirectOut24 : 0) |
                   (out32 ? kDirectOut32 : 0);
    return (in16 || in24 || in32) && (out16 || out24 || out32);
}

// ---- start -------------------------------------------------------------------------------

void TDirectIO::createEvents() {
    // Unnamed: two drivers (or two programs) must not share their notifications.
    event1_ = std::make_unique<platform::Event>(platform::EventReset::Auto, false);
    // Both events reset themselves when a wait takes them, so the capture thread need not clear
    // them.
    event2_ = std::make_unique<platform::Event>(platform::EventReset::Auto, false);
}

// Besides describing the buffer, it stores its size in captureBufferBytes_. ReadCapture uses that
// for wrapping offsets and detecting overruns, so this must run before capturing starts.
platform::DsBufferDescription TDirectIO::captureDescription() {
    const auto d = describe(sampleRate_, inputResolution_, extIn_,
                            static_cast<std::uint32_t>(kDirectCaptureBlocks * ibs_),
                            platform::DSCBCAPS_WAVEMAPPED);
    captureBufferBytes_ = d.bufferBytes;
    return d;
}

// Old rings are set aside rather than deleted, because a reader that outlasted the gate's closing
// may still be copying from them. They are freed once nobody is inside.
void TDirectIO::makeRings() {
    if (rings_) retiredRings_.push_back(std::move(rings_));
    if (ringGate_.Inside() == 0) retiredRings_.clear(); // the gate is closed: nobody can come
    // Continuing at the old write index keeps positions that readers remember meaningful. A reader
    // whose last position was 5000 finds new rings at slot 5000, thus nothing new, until frames
    // arrive.
    rings_ = std::make_unique<CaptureRings>(nextWriteIndex_);
    // Stored with release after construction, so a reader that loads the pointer with acquire sees
    // finished rings.
    ringsForReaders_.store(rings_.get(), std::memory_order_release);
    // Goes with the new capture buffer, which has recorded nothing yet; a count from the last run
    // would make the first difference in ReadCapture meaningless.
    lastCaptureTotal_ = 0;
}

// Chooses the full-duplex or split way, and turns any failure, an exception included, into a
// complete Stop and a false.
bool TDirectIO::Start(const std::function<void(double*, std::int32_t)>&) {
    if (!Stopped() || started_) Stop();
    bool ok = false;
    const bool fullDuplex = UseFullDuplex();
    // Its text is more than display: when a step throws, the report below quotes it to name the
    // step that was under way.
    TsmallInfoWindow status(
        fullDuplex ? "Start Full Duplex Direct Sound Audio" : "START DIRECTSOUND DRIVER",
        fullDuplex ? InfoWindowTop::BelowOwnHeight : InfoWindowTop::FurtherBelowOwnHeight,
        fullDuplex ? std::string() : "START");
    try {
        ok = fullDuplex ? startFullDuplex(status) : startSplit(status);
    } catch (...) {
        ReportError(std::string(fullDuplex ? "Start Direct IO 651, " : "Start Direct IO FD 651, ") +
                    status.Text());
        status.Hold(10000ms);
        ok = false;
    }
    if (!ok) {
        // A half-started driver would keep its devices with nobody to stop them.
        started_ = true;
        // Stop halts the buffers only when started_ is set and stopped_ is not, so both are set to
        // look like a running driver, however far the start had come.
        stopped_.store(false);
        Stop();
    }
    // Stop has cleared the flag already after a failure; here it takes its final value either way.
    started_ = ok;
    fullDuplexRunning_ = ok && fullDuplex;
    status.Hold(500ms);
    return ok;
}

bool TDirectIO::prepareCapture(TsmallInfoWindow& status, bool fullDuplex) {
    if (!captureBuffer_) return false;
    // The end of every block notifies, the two events in turn.
    std::array<platform::DsPositionNotify, kDirectCaptureBlocks> positions;
    // Each offset is the last byte of its block. With 1000 frames of 4 bytes, block 0 notifies at
    // 3999 through event1_ and block 1 at 7999 through event2_.
    for (std::size_t i = 0; i < positions.size(); ++i)
        positions[i] = {static_cast<std::uint32_t>((i + 1) * ibs_ * inputBlock() - 1),
                        i % 2 == 0 ? event1_.get() : event2_.get()};
    status.SetText(fullDuplex ? "Query Notify Cap" : "Notifications");
    // Must come before recording starts, because DirectSound does not accept notification
    // positions on a running buffer.
    return DirectSoundCheck(captureBuffer_->SetNotificationPositions(positions), "Add Cap Not");
}

// Goes through all steps even when one failed or `ok` came in false; the result only collects the
// failures. Start then takes everything down through Stop.
bool TDirectIO::startRunning(TsmallInfoWindow& status, bool& ok) {
    status.SetText("Start Out");
    if (outputBuffer_)
        ok = DirectSoundCheck(outputBuffer_->Play(true), "Start Playing the Buffer") && ok;
    else
        ok = false;
    startTimers();
    status.SetText("Start Input");
    if (thread_) {
        // A thread may have been suspended more than once, so it is resumed until it runs; a
        // refused resume ends the loop instead of spinning.
        while (thread_->Suspended())
            if (!thread_->Resume()) break;
    } else {
        ReportError("DirectOut Thread not running");
    }
    // Recording begins after the capture thread was resumed, so the first notification finds it
    // ready.
    ok = captureBuffer_ && DirectSoundCheck(captureBuffer_->Start(true), "Start Recording") && ok;
    // Readers are let in last, when the rings are published and the devices have been started.
    ringGate_.Open();
    return ok;
}

bool TDirectIO::startFullDuplex(TsmallInfoWindow& status) {
    status.SetText("Create Events");
    createEvents();
    status.SetText("Prepare Format");
    // fillOutput's callers and the refill arithmetic in OutputTimerTick count in this size, so it
    // is set before either is used.
    outputBlockBytes_ = static_cast<std::uint32_t>(obs_ * outputBlock());
    const auto renderDesc =
        describe(sampleRate_, outputResolution_, extOut_,
                 static_cast<std::uint32_t>(kDirectOutputBlocks * obs_), kOutputFlags);
    status.SetText("Get Buffer");
    const auto captureDesc = captureDescription();
    status.SetText("Get Input Buffer Memory");
    makeRings();
    status.SetText("Create Thread");
    // Created suspended: the capture buffer it reads does not exist yet, and it is resumed in
    // startRunning.
    thread_ = platform::CreateThread<CaptureThread>(platform::ThreadStart::Suspended, *this,
                                                    *event1_, *event2_);
    thread_->SetPriority(samplingPriority());

    status.SetText("Create Duplex Interface");
    auto start = StartDuplexStarter(api_, deviceIdOf(DSCaptureDevices(), inputDevice_),
                                    deviceIdOf(DSOutputDevices(), outputDevice_), captureDesc,
                                    renderDesc, window_);
    if (!WaitForDuplexStarter(*start, InputDeviceName(inputDevice_), kDuplexStartProgress,
                              kDuplexStartProgressShown)) {
        markHung(inputDevice_, outputDevice_);
        // The objects stay with the abandoned starter, and Start cleans up the events, rings and
        // suspended thread made above.
        return false;
    }
    // After a failure the steps below still run with whatever was handed over; they check for
    // missing buffers themselves.
    bool ok = DirectSoundCheck(start->result, "Start Full Duplex");
    duplex_ = std::move(start->duplex);
    captureBuffer_ = std::move(start->capture);
    {
        std::lock_guard guard(outputLock_);
        outputBuffer_ = std::move(start->render);
    }
    // fillOutput returns at once while the driver counts as stopped, so the flag has to change
    // before the first fill.
    stopped_.store(false, std::memory_order_release);
    status.SetText("Fill Out Buffer");
    // The first two blocks are filled before Play, so that sound is ready until the timer's first
    // refill.
    fillOutput(0, outputBlockBytes_);
    fillOutput(outputBlockBytes_, outputBlockBytes_);
    // Refilling goes on from offset 0: when the play position has reached 4000, bytes 0 to 3999
    // have been played and are written anew.
    lastWriteOffset_.store(0);
    ok = ok && prepareCapture(status, true);
    ok = startRunning(status, ok);
    status.SetText("Start Full Duplex Direct Sound okay");
    return ok;
}

// Builds and fills the output first, then the input, then starts both. Most failures only clear
// `ok` and the start goes on, so later steps must cope with missing objects.
bool TDirectIO::startSplit(TsmallInfoWindow& status) {
    status.SetText("Create Events");
    createEvents();
    status.SetText("Set SampleRate: " + std::to_string(sampleRate_) +
                   ", Res(OUT): " + std::to_string(outputResolution_));
    outputBlockBytes_ = static_cast<std::uint32_t>(obs_ * outputBlock());
    status.SetText("Create DirectSound Interface (Output):" + OutputDeviceName(outputDevice_));
    bool ok = DirectSoundCheck(
        api_.CreateRenderDevice(deviceIdOf(DSOutputDevices(), outputDevice_), &renderDevice_),
        "Open for IO");
    status.SetText("Set Cooperative Level (Output) ");
    // A refused cooperative level is shown in debug mode but does not fail the start.
    if (renderDevice_)
        DirectSoundCheck(renderDevice_->SetCooperativeLevel(window_, platform::DSSCL_PRIORITY),
                         "Set coLevel");
    status.SetText("Create Soundbuffer (Output)");
    std::unique_ptr<platform::DsRenderBuffer> render;
    // The last condition also refuses a creation that reports success without giving a buffer.
    ok = ok && renderDevice_ &&
         DirectSoundCheck(
             renderDevice_->CreateSoundBuffer(
                 describe(sampleRate_, outputResolution_, extOut_,
                          static_cast<std::uint32_t>(kDirectOutputBlocks * obs_), kOutputFlags),
                 &render),
             "Create Buffer in StartIO") &&
         render;
    {
        std::lock_guard guard(outputLock_);
        outputBuffer_ = std::move(render);
    }
    status.SetText("Set Speaker Configuration");
    if (renderDevice_)
        ok = DirectSoundCheck(renderDevice_->SetSpeakerConfig(0), "Set Speaker Config") && ok;
    status.SetText("Get Buffer Memory");
    // The whole buffer from the ring before anything plays (the driver counts as stopped still,
    // but this fill must happen).
    stopped_.store(false, std::memory_order_release);
    fillOutput(0, kDirectOutputBlocks * outputBlockBytes_);
    stopped_.store(true, std::memory_order_release);
    lastWriteOffset_.store(0);

    status.SetText("Start Input Initialization");
    // The call stands before `ok` in the expression, so the input device is opened even if the
    // output failed. Written the other way round, it would be skipped.
    ok = DirectSoundCheck(api_.CreateCaptureDevice(deviceIdOf(DSCaptureDevices(), inputDevice_),
                                                   &captureDevice_),
                          "Create Capture") &&
         ok;
    status.SetText("Set Format Res(IN): " + std::to_string(inputResolution_));
    const auto captureDesc = captureDescription();
    status.SetText("Get Input Buffers");
    makeRings();
    status.SetText("Create Capture Buffer");
    // The result is not kept here: without a buffer prepareCapture returns false, and that reaches
    // `ok`.
    if (captureDevice_)
        DirectSoundCheck(captureDevice_->CreateCaptureBuffer(captureDesc, &captureBuffer_),
                         "Create Capture Buffer");
    ok = prepareCapture(status, false) && ok;
    status.SetText("Create Direct Out Thread");
    // Must come before the thread is resumed, because its loop ends at once when it finds the
    // driver stopped.
    stopped_.store(false, std::memory_order_release);
    if (!thread_)
        thread_ = platform::CreateThread<CaptureThread>(platform::ThreadStart::Suspended, *this,
                                                        *event1_, *event2_);
    thread_->SetPriority(samplingPriority());
    ok = startRunning(status, ok);
    status.SetText("Start Direct Sound OK");
    return ok;
}

// ---- output ------------------------------------------------------------------------------

void TDirectIO::fillOutput(std::uint32_t offset, std::uint32_t bytes) {
    // Takes no lock itself: OutputTimerTick calls it with outputLock_ held, and the fills during a
    // start come before the timer thread runs.
    if (Stopped() || bytes == 0) return;
    try {
        const std::int32_t block = outputBlock();
        // Zeroed first, so without an output ring the stretch plays as silence.
        outputWork_.assign(bytes, 0);
        // The ring is asked for whole frames: 4000 bytes at 4 bytes per frame are 1000 frames.
        if (Toutput* ring = OutputSignal())
            ring->GiveDataToMemory(outputWork_.data(), static_cast<std::int32_t>(bytes) / block,
                                   outputFormatCode(outputResolution_));
        // A stretch that runs past the end of the circular buffer is locked as two parts, the
        // second one at the buffer's start.
        platform::DsLockedRegion region;
        DsResult r =
            outputBuffer_ ? outputBuffer_->Lock(offset, bytes, &region) : platform::DSERR_NODRIVER;
        // A lost buffer has to be restored before it can be locked again. There is one new try; if
        // that fails too, this stretch is left as it is.
        if (r == platform::DSERR_BUFFERLOST) {
            outputBuffer_->Restore();
            r = outputBuffer_->Lock(offset, bytes, &region);
            ReportError("Bufferlost in Directsound");
        }
        if (r < 0) return;
        std::memcpy(region.first, outputWork_.data(), region.firstBytes);
        if (region.second)
            std::memcpy(region.second, outputWork_.data() + region.firstBytes, region.secondBytes);
        outputBuffer_->Unlock(region);
    } catch (...) {
        ReportError("Directsound Fillout");
    }
}

void TDirectIO::OutputTimerTick() {
    std::lock_guard guard(outputLock_);
    if (!outputBuffer_) return;
    std::uint32_t play = 0;
    // On a failure lastWriteOffset_ stays put, so the next successful tick covers the longer
    // stretch.
    if (!DirectSoundCheck(outputBuffer_->GetCurrentPosition(&play, nullptr), "Write Out")) return;
    const std::uint32_t last = lastWriteOffset_.load();
    // The bytes from the last write up to the play position have been played. In a buffer of 16000
    // bytes, last 15000 and play 1000 give -14000, corrected to 2000: 1000 up to the end and 1000
    // from the start.
    std::int64_t free = static_cast<std::int64_t>(play) - last;
    if (free < 0) free += kDirectOutputBlocks * static_cast<std::int64_t>(outputBlockBytes_);
    if (free > kMinFreeBytes) {
        fillOutput(last, static_cast<std::uint32_t>(free));
        // The next stretch starts at the position read above, not at a fresh one, so the bytes
        // played during the fill are counted next time.
        lastWriteOffset_.store(play);
    }
}

void TDirectIO::RingTimerTick() {
    // Runs on the same thread as OutputTimerTick, so the timer's refilling of the ring and its
    // draining take turns.
    if (Toutput* ring = OutputSignal()) ring->RefillIfLow();
}

std::uint32_t TDirectIO::LastWriteOffset() const {
    return lastWriteOffset_.load();
}

std::uint32_t TDirectIO::PlayPosition() const {
    std::uint32_t play = 0;
    // Keeps releaseAll or a start from exchanging the buffer during the query. Without a buffer
    // the position is 0.
    std::lock_guard guard(outputLock_);
    if (outputBuffer_) outputBuffer_->GetCurrentPosition(&play, nullptr);
    return play;
}

void TDirectIO::startTimers() {
    // An earlier timer thread must be joined first, because assigning to a std::thread that is
    // still joinable ends the program.
    stopTimers();
    {
        std::lock_guard guard(timerLock_);
        timerQuit_ = false;
    }
    // One tick per output block: 2205 frames at 44100 Hz give 50 ms. The inner limit avoids a
    // division by zero, the outer one a period of 0 that would spin.
    const auto outputPeriod = std::chrono::milliseconds(
        std::max<std::int64_t>(1, platform::Round(obs_ * 1000.0 / std::max(sampleRate_, 1))));
    timerThread_ = std::thread([this, outputPeriod] {
        const platform::WorkerThreadMark worker;
        const auto ringPeriod = std::chrono::milliseconds(kDirectRingTimerMs);
        auto nextOutput = std::chrono::steady_clock::now() + outputPeriod;
        auto nextRing = std::chrono::steady_clock::now() + ringPeriod;
        std::unique_lock guard(timerLock_);
        while (!timerQuit_) {
            // Sleeps until the nearer of the two due times; a stop request wakes it sooner.
            timerWake_.wait_until(guard, std::min(nextOutput, nextRing),
                                  [this] { return timerQuit_; });
            if (timerQuit_) break;
            const auto now = std::chrono::steady_clock::now();
            // The ticks run without timerLock_, so stopTimers can set its flag meanwhile and a
            // long fill does not block it.
            guard.unlock();
            if (now >= nextOutput) {
                OutputTimerTick();
                // Counting from the due time rather than from now keeps the rhythm from drifting.
                // With a period of 50, a tick due at 100 and run at 120 is next due at 150; one
                // run at 400 is next due at 400, not at a backlog of missed times.
                nextOutput = std::max(nextOutput + outputPeriod, now);
            }
            if (now >= nextRing) {
                RingTimerTick();
                nextRing = std::max(nextRing + ringPeriod, now);
            }
            // Taken again before the loop condition reads timerQuit_.
            guard.lock();
        }
    });
}

// When it returns, no tick is running, and Stop relies on that. It joins the timer thread, so it
// must not be called from a tick.
void TDirectIO::stopTimers() {
    {
        std::lock_guard guard(timerLock_);
        // Set under the lock so that it cannot fall between the thread's look at the flag and its
        // going to sleep, which would lose the wake-up. The join comes after the lock is released,
        // since the thread needs it to leave.
        timerQuit_ = true;
    }
    timerWake_.notify_all();
    if (timerThread_.joinable()) timerThread_.join();
}

// ---- capture -----------------------------------------------------------------------------

void TDirectIO::ReadCapture() {
    // Copies what was recorded since the last call out of the device buffer, then converts it into
    // the rings. It takes all new bytes, however many blocks they span.
    if (Stopped() || !captureBuffer_) return;
    // Positions alone cannot tell "nothing new" from "a whole buffer came" when they are equal;
    // the count of recorded bytes can.
    std::uint64_t total = 0;
    if (!DirectSoundCheck(captureBuffer_->GetCapturedBytes(&total), "Read Capture")) return;
    std::uint64_t lastTotal;
    {
        const platform::CriticalSectionGuard guard(captureLock_);
        lastTotal = lastCaptureTotal_;
    }
    std::uint64_t fresh = total - lastTotal;
    if (fresh == 0) return;
    if (fresh > captureBufferBytes_) {
        // The device came round before this read: the oldest bytes are gone.
        overruns_.fetch_add(1);
        // What is left is the newest full buffer; anything older has been overwritten.
        fresh = captureBufferBytes_;
    }
    const auto bytes = static_cast<std::uint32_t>(fresh);
    // The offset of the oldest unread byte. With a buffer of 8000, a total of 20000 and a last
    // total of 17000, 3000 bytes are new, from offset 1000. Had the last total been 5000, the
    // 15000 new bytes are cut to 8000, from offset 4000.
    const auto last = static_cast<std::uint32_t>((total - fresh) % captureBufferBytes_);
    platform::DsLockedRegion region;
    // On a failed lock the stored total stays as it was, so the next notification tries these
    // bytes again.
    if (!DirectSoundCheck(captureBuffer_->Lock(last, bytes, &region), "Lock Capture")) return;
    captureWork_.resize(bytes);
    std::memcpy(captureWork_.data(), region.first, region.firstBytes);
    if (region.second)
        std::memcpy(captureWork_.data() + region.firstBytes, region.second, region.secondBytes);
    // The device memory is given back before the wait for the mutex and the conversion, which work
    // on the copy.
    captureBuffer_->Unlock(region);
    {
        const platform::CriticalSectionGuard guard(captureLock_);
        // Moved on before the mutex is tried, so a block dropped there is not read a second time.
        lastCaptureTotal_ = total;
    }
    // Stop holds this mutex while it halts the buffers. The limited wait keeps this thread from
    // hanging on it and so delaying its own end.
    if (!platform::WaitForSingle(captureMutex_, kCaptureMutexWait).Acquired()) return; // lost
    if (rings_)
        WriteStereoPcm(*rings_, captureWork_.data(),
                       static_cast<std::int32_t>(bytes) / inputBlock(), inputResolution_);
    captureMutex_.Release();
}

bool TDirectIO::ReadBlock(double* bufA, double* bufB, std::int32_t n, std::int32_t minNew,
                          bool relatch, std::int32_t delay, bool sinceReset, bool swap,
                          std::int32_t& lastPos) {
    // Readers go through the gate and the atomic pointer, not through rings_, which starting and
    // stopping move about.
    return GatedRead(ringGate_, ringsForReaders_, bufA, bufB, n, minNew, relatch, delay, sinceReset,
                     swap, lastPos);
}

bool TDirectIO::ResetSamplingCounter() {
    return GatedReset(ringGate_, ringsForReaders_);
}

// ---- stop --------------------------------------------------------------------------------

bool TDirectIO::Stop() {
    // Takes the driver down in an order where each step ends a user of what the next ones release.
    // It is also called on a half-started driver, so every object may be missing.
    TsmallInfoWindow status("DIRECT SOUND", InfoWindowTop::Margin, "Stop direct sound driver");
    bool ok = true;
    try {
        status.SetText("Stop Multimediatimer");
        // First, so that no tick uses the output buffer while it is stopped and released below.
        stopTimers();
        bool threadEnded = true;
        if (started_ && !Stopped()) {
            // Set before the buffers stop, so a late notification makes the capture thread leave
            // instead of reading.
            stopped_.store(true, std::memory_order_release);
            status.SetText("End Directsound Thread");
            // Having the mutex means that no ring write is under way. The devices are stopped even
            // when it was not obtained, and it is released only if it was.
            const bool held = platform::WaitForSingle(captureMutex_, kStopMutexWait).Acquired();
            if (captureBuffer_) captureBuffer_->Stop();
            if (outputBuffer_) outputBuffer_->Stop();
            if (held) captureMutex_.Release();
        }
        stopped_.store(true, std::memory_order_release);
        if (thread_) {
            // The event ends a wait that could otherwise last the whole capture timeout; Terminate
            // makes the loop condition fail as well.
            thread_->RequestStop();
            thread_->Terminate();
            status.SetText("Wait for direct sound in thread to terminate");
            // Whether or not the stop had the capture mutex, nothing the thread may still use
            // goes before it has ended.
            threadEnded = thread_->WaitFor(kThreadEndWait).status == platform::ThreadWait::Finished;
            // If the thread has not ended, its object stays, as do the buffers and events it may
            // still touch.
            if (threadEnded) thread_.reset();
        }
        status.SetText("Freeing directsound handles");
        // Taking the count and clearing it in one step reports each overrun once and starts the
        // next run at zero.
        if (const std::int64_t n = overruns_.exchange(0); n > 0)
            ReportError("DirectSound capture overrun, blocks lost: " + std::to_string(n));
        started_ = false;
        fullDuplexRunning_ = false;
        // The result can be ignored here, because releaseAll checks for itself whether a reader is
        // still inside before it frees rings.
        ringGate_.Close(kReaderPatience);
        if (threadEnded) {
            releaseAll();
        } else {
            ReportError("Stopping Direct Sound: the capture thread did not end");
            ok = false;
        }
    } catch (...) {
        ReportError("Stopping Direct Sound");
        status.SetText("Error");
        status.Hold(4000ms);
        ok = false;
    }
    status.SetText("Directsound terminated");
    status.Hold(100ms);
    return ok;
}

// To be called only after the capture and timer threads have ended, since it drops everything they
// work on. The buffers go before the devices that made them.
void TDirectIO::releaseAll() {
    {
        std::lock_guard guard(outputLock_);
        outputBuffer_.reset();
    }
    captureBuffer_.reset();
    renderDevice_.reset();
    captureDevice_.reset();
    duplex_ = {};
    // Cleared before the rings are set aside, so that no reader picks them up from here on.
    ringsForReaders_.store(nullptr, std::memory_order_release);
    if (rings_) {
        // Remembered for makeRings, which lets the next rings continue at this slot.
        nextWriteIndex_ = rings_->WriteIndex();
        retiredRings_.push_back(std::move(rings_));
    }
    // With a reader still inside, the rings stay in the list until a later makeRings or releaseAll
    // finds the gate empty.
    if (!ringGate_.IsOpen() && ringGate_.Inside() == 0) retiredRings_.clear();
    // The events go after the capture buffer, whose notification positions refer to them.
    event1_.reset();
    event2_.reset();
}

// ---- settings ----------------------------------------------------------------------------

void TDirectIO::SaveSettings() {
    // The writes are bracketed as one update, and a failure is reported once, at its end.
    platform::IniFile ini(settingsFile_);
    ini.BeginUpdate();
    // A device that is not listed leaves the name empty, so the next start takes the first.
    auto listedName = [](const std::vector<TDSInfo>& list, std::int32_t index) {
        return index >= 0 && index < static_cast<std::int32_t>(list.size())
                   ? list[static_cast<std::size_t>(index)].name
                   : std::string();
    };
    ini.WriteString(kDirectSection, "Input", listedName(DSCaptureDevices(), inputDevice_));
    ini.WriteString(kDirectSection, "Output", listedName(DSOutputDevices(), outputDevice_));
    ini.WriteInteger(kDirectSection, "SampleRate", sampleRate_);
    ini.WriteBool(kDirectSection, "DEBUG", DirectSoundDebug());
    ini.WriteBool(kDirectSection, "Force Split Start", forceSplit_);
    ini.WriteInteger(kDirectSection, "Res In", inputResolution_);
    ini.WriteInteger(kDirectSection, "Res Out", outputResolution_);
    ini.WriteBool(kDirectSection, "Ext Out", extOut_);
    ini.WriteBool(kDirectSection, "Ext In", extIn_);
    ini.WriteInteger(kDirectSection, "IBS", ibs_);
    ini.WriteInteger(kDirectSection, "OBS", obs_);
    // The rate is stored a second time outside the driver's own section; the constructor reads the
    // copy in kDirectSection.
    ini.WriteInteger("COMMON", "SampleRate", sampleRate_);
    if (!ini.EndUpdate())
        ReportError("DirectSound settings not saved: " + ini.LastError().message());
}

std::string TDirectIO::DescribeSettings(bool multiLine) const {
    // The several-line form breaks lines with a bare carriage return; the one-line form puts
    // commas in the same places.
    const std::string twoBreaks = multiLine ? "\r\r" : ", ";
    const std::string oneBreak = multiLine ? "\r" : ", ";
    std::string text = LanguageText(385) + twoBreaks + LanguageText(98) + ": " +
                       InputDeviceName(inputDevice_) + ", " + LanguageText(246) + ": " +
                       std::to_string(inputResolution_) + " " + LanguageText(778) + oneBreak +
                       LanguageText(99) + ": " + OutputDeviceName(outputDevice_) + ", " +
                       LanguageText(246) + ": " + std::to_string(outputResolution_) + " " +
                       LanguageText(778) + twoBreaks;
    if (UseFullDuplex()) text += "Full Duplex Interface" + oneBreak;
    // The rate is shown in thousands with two decimals: 44100 becomes 44.10.
    return text + LanguageText(746) + ": " +
           platform::FloatToStrF(sampleRate_ / 1000.0, platform::FloatFormat::Fixed, 15, 2) + " " +
           LanguageText(757);
}

bool TDirectIO::ShowSetupDialog(const DirectSetupCaptions& captions) {
    // The choice replaces values that running buffers and threads depend on, so the driver is
    // stopped first. It is not started again here, not even when the dialog is cancelled.
    if (!Stopped() || started_) Stop();
    platform::ProcessMessages();
    DirectSetupDialog dialog;
    {
        // The dialog is copied under the lock and called without it, so it may stay open for long,
        // or replace itself, without blocking others.
        std::lock_guard guard(driverWide().dialogLock);
        dialog = driverWide().dialog;
    }
    if (!dialog) return false;
    const std::optional<DirectSetupChoice> choice = dialog(*this, captions);
    if (!choice) return false;
    ApplySetupChoice(*choice);
    return true;
}

void TDirectIO::ApplySetupChoice(const DirectSetupChoice& choice) {
    // The indices are taken unchecked; deviceIdOf and the name functions deal with one outside the
    // list.
    inputDevice_ = choice.inputDevice;
    outputDevice_ = choice.outputDevice;
    // Comes before the lambda below, which copies the rate to turn milliseconds into frames of the
    // new rate.
    if (choice.sampleRate > 0) sampleRate_ = choice.sampleRate;
    inputResolution_ = validResolution(choice.inputResolution);
    outputResolution_ = validResolution(choice.outputResolution);
    extOut_ = choice.extendedOut;
    extIn_ = choice.extendedIn;
    // 50 ms at 44100 Hz become 2205 frames. A result outside the permitted range keeps the present
    // size.
    auto frames = [rate = sampleRate_](double ms, std::int32_t keep) {
        return validFrames(platform::Round(ms / 1000.0 * rate), keep);
    };
    // 4 ms or less leaves the size in frames as it is. Its duration then changes with the rate:
    // 2205 frames last 50 ms at 44100 Hz but 25 ms at 88200 Hz.
    if (choice.inputBufferMs > 4) ibs_ = frames(choice.inputBufferMs, ibs_);
    if (choice.outputBufferMs > 4) obs_ = frames(choice.outputBufferMs, obs_);
    forceSplit_ = choice.forceSplitStart;
}

} // namespace quorvel
