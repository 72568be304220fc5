/*
 * Plays and records through the Windows wave interface with a fixed set of buffers that circulate
 * between this driver and the devices. Start opens both devices, queues the buffers and then lets
 * readers in. From there on window messages drive the stream: DispatchWaveMessage passes them to
 * HandleMessage, which has a returned output buffer refilled by the fill function, or a returned
 * input buffer copied into the capture rings, and queued again. Readers reach the rings only
 * through a gate, which Stop closes before it takes the devices and the memory down. The flags
 * outHeld_ and inHeld_ tell whether a device may still use the buffers; while they are set, the
 * buffer memory must stay.
 */
#include "audio/wave_driver.h"

#include "audio/pcm_capture.h"
#include "audio/sample_conversion.h"
#include "audio/small_info_window.h"
#include "core/error_log.h"
#include "core/language_texts.h"
#include "core/program_constants.h"
#include "platform/ini.h"
#include "platform/number_format.h"
#include "platform/sync/mutex.h"
#include "platform/text.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace quorvel {

namespace {

using namespace std::chrono_literals;
using platform::MmResult;
using platform::WaveHeader;

// The longest wait for readers to leave the rings. When it runs out, the rings are kept rather
// than freed under a reader.
constexpr auto kReaderPatience = 5000ms;
constexpr platform::TimeoutMs kOutputMutexWait = 2000;
constexpr std::size_t kMaxErrorTextLength = 128;
constexpr std::int32_t kMinFormatRate = 1000; // at or below: no usable format
// The low and the high 16 bits are the left and the right channel, both at their maximum.
constexpr std::uint32_t kFullVolume = 0xFFFFFFFFu;

struct DialogSlot {
    std::mutex lock;
    WaveSetupDialog dialog;
};

// A local static is built on first use, so a dialog can be registered even while other static
// objects are still being constructed.
DialogSlot& dialogSlot() {
    static DialogSlot s;
    return s;
}

// 16, 24 and 32 bits are what the driver converts; anything else read from a file is 16.
std::int32_t validResolution(std::int32_t bits) {
    return bits == 16 || bits == 24 || bits == 32 ? bits : 16;
}

// A buffer of no frames would come back at once, for ever; one longer than the rings would
// overwrite itself.
std::int32_t validBufferFrames(std::int64_t frames) {
    // Bad values take the default, not the nearest limit: both 0 and kLength + 1 give
    // kDefaultWaveBufferFrames.
    if (frames < 1 || frames > CaptureRings::kLength) return kDefaultWaveBufferFrames;
    return static_cast<std::int32_t>(frames);
}

// A name that is not in the list, for instance that of a device since unplugged, gives index 0; of
// equal names the first one wins. The list must not be empty if the result is to be used as a
// device.
std::int32_t indexOfName(const std::vector<std::string>& names, const std::string& name) {
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? 0 : static_cast<std::int32_t>(it - names.begin());
}

std::int32_t outputFormatCode(std::int32_t bits) {
    return bits == 32 ? kOutputInt32 : bits == 24 ? kOutputInt24 : kOutputInt16;
}

std::uint32_t deviceId(std::int32_t index) {
    // A negative index is no device; the layer answers that it is out of range.
    return index < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(index);
}

bool isWaveNotification(platform::MessageId msg) {
    return msg == platform::MM_WOM_OPEN || msg == platform::MM_WOM_CLOSE ||
           msg == platform::MM_WOM_DONE || msg == platform::MM_WIM_OPEN ||
           msg == platform::MM_WIM_CLOSE || msg == platform::MM_WIM_DATA;
}

// The zero fill makes a fresh output buffer silence. The header points into the vector, so the
// vector must not be resized or freed while a device holds the header.
void resetBuffer(std::vector<char>& data, WaveHeader& header, std::size_t bytes) {
    data.assign(bytes, 0);
    header = WaveHeader{};
    header.data = data.data();
    header.bufferLength = static_cast<std::uint32_t>(bytes);
}

// Swapping with an empty vector gives the memory back, which clear() alone would not do.
void releaseBuffer(std::vector<char>& data, WaveHeader& header) {
    std::vector<char>().swap(data);
    header = WaveHeader{};
}

} // namespace

// Turns a result code into a yes or no and reports each failure with the name of the step. It
// never throws, so the callers decide whether a failed step ends the sequence.
bool WaveCheck(MmResult result, std::string_view step) {
    if (result == platform::MMSYSERR_NOERROR) return true;
    std::string text;
    platform::WaveApi::GetErrorText(result, &text);
    ReportError("Wavecheck: " + std::string(step) + ":" +
                platform::Utf8Left(text, kMaxErrorTextLength));
    return false;
}

// Returns the dialog that was registered before, so that a caller can put it back later.
WaveSetupDialog SetWaveSetupDialog(WaveSetupDialog dialog) {
    std::lock_guard guard(dialogSlot().lock);
    std::swap(dialogSlot().dialog, dialog);
    return dialog;
}

// ---- creation ----------------------------------------------------------------------------

TWaveIO::TWaveIO(platform::WaveApi& wave, std::string settingsFile, platform::WindowHandle window)
    : wave_(wave), settingsFile_(std::move(settingsFile)), window_(window) {
    const platform::IniFile ini(settingsFile_);
    const std::string inputName = ini.ReadString(kWaveSection, "Input", "");
    EnumerateDevices();
    // Without at least one device on each side nothing further is read and no format is tried.
    if (inputNames_.empty() || outputNames_.empty()) return;
    inputDevice_ = indexOfName(inputNames_, inputName);
    outputDevice_ = indexOfName(outputNames_, ini.ReadString(kWaveSection, "Output", ""));
    requestedRate_ = ini.ReadInteger(kWaveSection, "SampleRate", kDefaultWaveSampleRate);
    inputResolution_ = validResolution(ini.ReadInteger(kWaveSection, "Res In", 16));
    outputResolution_ = validResolution(ini.ReadInteger(kWaveSection, "Res Out", 16));
    extOut_ = ini.ReadBool(kWaveSection, "Ext Out", true);
    extIn_ = ini.ReadBool(kWaveSection, "Ext In", true);
    ibs_ = validBufferFrames(ini.ReadInteger(kWaveSection, "IBS", kDefaultWaveBufferFrames));
    obs_ = validBufferFrames(ini.ReadInteger(kWaveSection, "OBS", kDefaultWaveBufferFrames));
    // The stored rate becomes sampleRate_ only if the devices accept it. requestedRate_ keeps it
    // in any case, and SaveSettings falls back on it.
    std::int32_t flags = 0;
    if (ScanFormats(requestedRate_, extOut_, extIn_, inputDevice_, outputDevice_, flags))
        sampleRate_ = requestedRate_;
}

TWaveIO::~TWaveIO() {
    ForgetAudioDriver(this);
    if (!stopped_) Stop();
    // A device that still holds buffers (its close failed) gets one more chance before the
    // memory goes with the object.
    if (outHeld_ || inHeld_) closeDevices(nullptr);
    if (!ringGate_.Close(kReaderPatience)) {
        // A reader is still inside: the rings must outlive it, whatever that costs.
        if (rings_) static_cast<void>(rings_.release());
        // Rings of earlier runs may be the very ones the reader is in, so they are given up too.
        // release() drops ownership without deleting; the memory then stays until the process
        // ends.
        for (auto& r : retiredRings_)
            static_cast<void>(r.release());
    }
}

// ---- devices and formats -----------------------------------------------------------------

void TWaveIO::EnumerateDevices() {
    outputNames_.clear();
    inputNames_.clear();
    const std::uint32_t outs = wave_.OutGetNumDevs();
    for (std::uint32_t d = 0; d < outs; ++d) {
        platform::WaveOutCaps caps;
        WaveCheck(wave_.OutGetDevCaps(d, &caps), "Get Caps");
        // The name keeps its place even when the query failed, so that index and device agree.
        outputNames_.push_back(
            platform::Utf8Left(caps.productName, platform::kMaxProductNameLength));
    }
    const std::uint32_t ins = wave_.InGetNumDevs();
    for (std::uint32_t d = 0; d < ins; ++d) {
        platform::WaveInCaps caps;
        WaveCheck(wave_.InGetDevCaps(d, &caps), "Get Out Caps");
        inputNames_.push_back(
            platform::Utf8Left(caps.productName, platform::kMaxProductNameLength));
    }
}

// No devices are reported as -1, not 0, so a test for zero does not catch the empty list.
std::int32_t TWaveIO::InputDeviceCount() const {
    return inputNames_.empty() ? -1 : static_cast<std::int32_t>(inputNames_.size());
}

std::int32_t TWaveIO::OutputDeviceCount() const {
    return outputNames_.empty() ? -1 : static_cast<std::int32_t>(outputNames_.size());
}

std::string TWaveIO::InputDeviceName(std::int32_t index) const {
    if (index < 0 || index >= static_cast<std::int32_t>(inputNames_.size())) return {};
    return inputNames_[static_cast<std::size_t>(index)];
}

std::string TWaveIO::OutputDeviceName(std::int32_t index) const {
    if (index < 0 || index >= static_cast<std::int32_t>(outputNames_.size())) return {};
    return outputNames_[static_cast<std::size_t>(index)];
}

bool TWaveIO::ScanFormats(std::int32_t rate, bool extOut, bool extIn, std::int32_t inputDevice,
                          std::int32_t outputDevice, std::int32_t& flags) {
    // A format is tested by really opening the device with it and closing it again. CALLBACK_NULL
    // keeps these short openings from sending notifications to the window. A refused format is
    // reported through WaveCheck and merely leaves its flag unset.
    const std::string sr = std::to_string(rate);
    auto tryInput = [&](int bits, bool ext, const std::string& openStep,
                        std::string_view closeStep) {
        if (inputDevice < 0) return false;
        platform::WaveInHandle h{};
        const auto format = platform::MakePcmFormat(static_cast<std::uint32_t>(rate),
                                                    static_cast<std::uint16_t>(bits), 2, ext);
        if (!WaveCheck(wave_.InOpen(&h, deviceId(inputDevice), format, platform::kNoWindow, 0,
                                    platform::CALLBACK_NULL),
                       openStep))
            return false;
        WaveCheck(wave_.InClose(h), closeStep);
        return true;
    };
    auto tryOutput = [&](int bits, bool ext, const std::string& openStep,
                         std::string_view closeStep) {
        if (outputDevice < 0) return false;
        platform::WaveOutHandle h{};
        const auto format = platform::MakePcmFormat(static_cast<std::uint32_t>(rate),
                                                    static_cast<std::uint16_t>(bits), 2, ext);
        if (!WaveCheck(wave_.OutOpen(&h, deviceId(outputDevice), format, platform::kNoWindow, 0,
                                     platform::WAVE_ALLOWSYNC | platform::CALLBACK_NULL),
                       openStep))
            return false;
        WaveCheck(wave_.OutClose(h), closeStep);
        return true;
    };

    bool in16 = false, out16 = false, in24 = false, out24 = false, in32 = false, out32 = false;
    // At or below the limit no device is opened; all flags stay clear and the result is false.
    if (rate > kMinFormatRate) {
        const std::string kind = extIn ? " Ext, SR: " : " Norm, SR: ";
        in16 = tryInput(16, extIn, "Open Input WaveIO 16" + kind + sr, "Closed in Scan");
        out16 = tryOutput(16, extOut,
                          std::string("Open Output WaveIO 16") + (extOut ? " Ext" : " Norm") +
                              ", SR: " + sr,
                          "Closed out Scan");
        // Which widths are tried depends on the format kind. With extIn set and extOut clear, for
        // example, the input is tried at 16, 24 and 32 bits and the output at 16 and 32.
        in24 = extIn && tryInput(24, true, "Open Input WaveIO 24 Ext, SR: " + sr, "Close out 16");
        out24 =
            extOut && tryOutput(24, true, "Open Output WaveIO 24 Ext, SR: " + sr, "Close out 24");
        in32 = extIn && tryInput(32, true, "Open Input WaveIO 32 Ext, SR: " + sr, "close in 32");
        out32 = !extOut &&
                tryOutput(32, false, "Open Output WaveIO 32 Norm, SR: " + sr, "Close out 32");
    }
    flags = (in16 ? kWaveIn16 : 0) | (in24 ? kWaveIn24 : 0) | (in32 ? kWaveIn32 : 0) |
            (out16 ? kWaveOut16 : 0) | (out24 ? kWaveOut24 : 0) | (out32 ? kWaveOut32 : 0);
    formatFlags_ = flags;
    // One usable width on each side is enough, and the two need not match: an input that takes
    // only 24 bits and an output that takes only 16 give true. The caller finds the details in the
    // flags.
    return (in16 || in24 || in32) && (out16 || out24 || out32);
}

// ---- start and stop ----------------------------------------------------------------------

bool TWaveIO::Start(OutputFillFunction fill) {
    // A running stream is stopped first, so Start also serves as a restart, for instance after
    // changed settings.
    if (!stopped_) Stop();
    TsmallInfoWindow status("Start Wave Audio", InfoWindowTop::BelowOwnHeight);
    bool ok = false;
    try {
        ok = startSteps(status, std::move(fill));
    } catch (...) {
        ReportError("Start Wave IO 793, " + status.Text());
        status.Hold(10000ms);
        ok = false;
    }
    if (!ok) {
        // A half-started driver would keep its devices open with nobody to stop them.
        stopped_ = true;
        // startSteps opens the gate even when one of its steps failed, so it has to be closed
        // again here. This comes before freeMemory, which drops the rings only while the gate is
        // closed and empty.
        ringGate_.Close(kReaderPatience);
        closeDevices(nullptr);
        freeMemory(true);
    }
    started_ = ok;
    status.Hold(500ms);
    return ok;
}

bool TWaveIO::startSteps(TsmallInfoWindow& status, OutputFillFunction fill) {
    using namespace platform;
    // Devices that kept this driver's buffers at the last stop must give them back first.
    if (outHeld_ || inHeld_) closeDevices(&status);
    // A device that still cannot be closed may write into or read from the old buffers, so they
    // must not be replaced; the start fails instead.
    if (outHeld_ || inHeld_) return false;
    // Neither device is held at this point, so this releases all buffers and sets both queue
    // counters to 0, from where the loops below count up.
    freeMemory(false);

    // Cleared before the first buffer is queued, because the handlers for returned buffers do not
    // reuse any while it is set.
    stopped_ = false;
    // A failed step is noted here but does not end the sequence. The remaining steps still run and
    // report, and Start undoes everything if the result is false.
    bool ok = true;
    const auto rate = static_cast<std::uint32_t>(std::max(sampleRate_, 0));

    status.SetText("Set Out Format, Res: " + std::to_string(outputResolution_));
    const WaveFormat outFormat =
        MakePcmFormat(rate, static_cast<std::uint16_t>(outputResolution_), 2, extOut_);
    status.SetText("Get Out Memory");
    // The size is frames times bytes per frame: 1024 frames of 4 bytes make 4096 bytes.
    for (Buffer& b : out_)
        resetBuffer(b.data, b.header, static_cast<std::size_t>(obs_) * outputBlock());
    work_.assign(static_cast<std::size_t>(obs_), 0.0);
    // The fill function is first called when a buffer comes back. Until then the zeroed buffers
    // play, so its first sample is heard after kWaveBufferCount * obs_ frames of silence.
    fill_ = std::move(fill);

    status.SetText(extOut_ ? "Open Out Driver (Extended Format)"
                           : "Open Out Driver (Default Format)");
    outHandle_ = WaveOutHandle::None;
    const bool outOpened = WaveCheck(wave_.OutOpen(&outHandle_, deviceId(outputDevice_), outFormat,
                                                   window_, 0, CALLBACK_WINDOW | WAVE_ALLOWSYNC),
                                     "Open Out");
    // From here on the device counts as the user of the out_ buffers, until closeDevices has
    // closed it successfully.
    outHeld_ = outOpened;
    ok = ok && outOpened;

    status.SetText("Check for volume control");
    // Stays false unless the old volume was really read; Stop restores the volume only when it is
    // true.
    volumeSaved_ = false;
    if (outOpened) {
        WaveOutCaps caps;
        if (WaveCheck(wave_.OutGetDevCaps(deviceId(outputDevice_), &caps), "Check for Vol") &&
            (caps.support & WAVECAPS_VOLUME)) {
            volumeSaved_ = WaveCheck(wave_.OutGetVolume(outHandle_, &savedVolume_), "Get Vol");
            WaveCheck(wave_.OutSetVolume(outHandle_, kFullVolume), "Set Vol");
        }
    }

    status.SetText("Prepare Out Headers");
    // The call stands before "&& ok" on purpose: the other way round, one failure would skip the
    // remaining headers.
    for (int i = 0; i < kWaveBufferCount; ++i)
        ok = WaveCheck(wave_.OutPrepareHeader(outHandle_, &out_[i].header),
                       "Out Header " + std::to_string(i)) &&
             ok;
    // Paused before anything is written, so that the queued buffers wait for OutRestart instead of
    // playing while the input is still being set up.
    ok = WaveCheck(wave_.OutPause(outHandle_), "Pause Out") && ok;
    status.SetText("Write Out Data");
    for (int i = 0; i < kWaveBufferCount; ++i) {
        if (WaveCheck(wave_.OutWrite(outHandle_, &out_[i].header),
                      "Write Buffer " + std::to_string(i)))
            ++outQueued_;
        else
            ok = false;
    }

    status.SetText("Set Input Format, Res: " + std::to_string(inputResolution_));
    const WaveFormat inFormat =
        MakePcmFormat(rate, static_cast<std::uint16_t>(inputResolution_), 2, extIn_);
    status.SetText("Get Memory for Input");
    for (Buffer& b : in_)
        resetBuffer(b.data, b.header, static_cast<std::size_t>(ibs_) * inputBlock());
    // Replaced rings are not deleted at once, since a reader that outlasted the last stop may
    // still be inside them. They go when the gate counts nobody.
    if (rings_) retiredRings_.push_back(std::move(rings_));
    if (ringGate_.Inside() == 0) retiredRings_.clear(); // the gate is closed: nobody can come
    // The new rings continue at the write index where freeMemory took down the last ones, so
    // positions do not start over with every run.
    rings_ = std::make_unique<CaptureRings>(nextWriteIndex_);
    dropoutsSeen_ = wave_.BusyPeriods() + wave_.StarvedPeriods(); // an earlier run's are past
    // Release order makes sure that the finished rings become visible together with the pointer.
    ringsForReaders_.store(rings_.get(), std::memory_order_release);

    status.SetText(extIn_ ? "Open Wave Input Driver (Extended Format)"
                          : "Open Wave Input Driver (Default Format)");
    inHandle_ = WaveInHandle::None;
    const bool inOpened = WaveCheck(
        wave_.InOpen(&inHandle_, deviceId(inputDevice_), inFormat, window_, 0, CALLBACK_WINDOW),
        extIn_ ? "Open In Driver Ext" : "Open In Driver Normal");
    inHeld_ = inOpened;
    ok = ok && inOpened;

    status.SetText("Prepare Out Header");
    // A header has to be prepared before the device accepts it, so each buffer is prepared and
    // then queued. inQueued_ counts only those the device took.
    for (int i = 0; i < kWaveBufferCount; ++i) {
        ok = WaveCheck(wave_.InPrepareHeader(inHandle_, &in_[i].header),
                       "In Header " + std::to_string(i)) &&
             ok;
        if (WaveCheck(wave_.InAddBuffer(inHandle_, &in_[i].header), "Buffer 1" + std::to_string(i)))
            ++inQueued_;
        else
            ok = false;
    }

    status.SetText("Start Output");
    ok = WaveCheck(wave_.OutRestart(outHandle_), "restart out") && ok;
    status.SetText("Start Input");
    ok = WaveCheck(wave_.InStart(inHandle_), "Start In") && ok;
    // The rings exist and fill: readers may come.
    ringGate_.Open();
    // The reset goes through the gate like a read does, so it has to follow Open.
    ResetSamplingCounter();
    status.SetText("Start Wave Audio Done");
    return ok;
}

bool TWaveIO::Stop() {
    TsmallInfoWindow status("Exit Windows Wave Driver", InfoWindowTop::Margin,
                            "Terminate wave driver");
    if (stopped_) return true;
    try {
        // Set before anything is taken down: a buffer that comes back from now on is not queued
        // again.
        stopped_ = true;
        // Reads end here; the rings go once the readers inside have left.
        ringGate_.Close(kReaderPatience);
        // The volume has to be restored while the output is still open, since the handle is
        // useless after closeDevices.
        if (outHeld_ && volumeSaved_) {
            platform::WaveOutCaps caps;
            if (WaveCheck(wave_.OutGetDevCaps(deviceId(outputDevice_), &caps), "Out Caps") &&
                (caps.support & platform::WAVECAPS_VOLUME))
                WaveCheck(wave_.OutSetVolume(outHandle_, savedVolume_), "Set Vol in Stop");
        }
        status.SetText("Wait for output");
        // The devices are closed with or without the mutex: they hold the buffers, and the
        // buffers must not outlive the driver's hold on them.
        platform::Mutex* mutex = OutputMutex();
        // Without a mutex, or after two seconds of waiting in vain, held is false and the mutex is
        // not released below.
        const bool held = mutex && platform::WaitForSingle(*mutex, kOutputMutexWait).Acquired();
        closeDevices(&status);
        if (held) mutex->Release();
        status.SetText("Freeing Resources");
        freeMemory(true);
        status.SetText("Done end wave driver");
        started_ = false;
        return true;
    } catch (...) {
        status.SetText("Error");
        status.Hold(4000ms);
        return false;
    }
}

// Each device goes through reset, unprepare and close in this order: a header cannot be unprepared
// while it is queued, and a device with queued buffers refuses to close. If the close fails, the
// held flag stays set, freeMemory leaves the buffers alone, and the next Start or the destructor
// tries again. status may be null.
void TWaveIO::closeDevices(TsmallInfoWindow* status) {
    auto step = [status](const char* text) {
        if (status) status->SetText(text);
    };
    if (outHeld_) {
        step("Closing Output");
        // Every queued buffer comes back at once; the device no longer touches any of them.
        if (WaveCheck(wave_.OutReset(outHandle_), "Reset Out")) outQueued_ = 0;
        for (Buffer& b : out_)
            if (b.header.flags & platform::WHDR_PREPARED)
                WaveCheck(wave_.OutUnprepareHeader(outHandle_, &b.header), "UP Header");
        // Closed when the call returns; its notification only confirms it.
        if (WaveCheck(wave_.OutClose(outHandle_), "Close Out in Wave Stop")) {
            outHeld_ = false;
            outputOpen_ = false;
        }
    }
    if (inHeld_) {
        step("Wait for Input");
        // InputBufferDone converts under the same lock, so a conversion under way ends before the
        // device and its buffers are taken down.
        const platform::CriticalSectionGuard guard(captureLock_);
        step("Closing Input");
        if (WaveCheck(wave_.InReset(inHandle_), "Reset In")) inQueued_ = 0;
        for (Buffer& b : in_)
            if (b.header.flags & platform::WHDR_PREPARED)
                WaveCheck(wave_.InUnprepareHeader(inHandle_, &b.header), "Unprepare");
        if (WaveCheck(wave_.InClose(inHandle_), "Close in in Wave Stop")) {
            inHeld_ = false;
            inputOpen_ = false;
        }
    }
}

// Frees the buffers of each device that is no longer held. The rings go only on request;
// startSteps passes false because it retires them itself.
void TWaveIO::freeMemory(bool rings) {
    if (!outHeld_) {
        for (Buffer& b : out_)
            releaseBuffer(b.data, b.header);
        std::vector<double>().swap(work_);
        outQueued_ = 0;
    }
    if (!inHeld_) {
        for (Buffer& b : in_)
            releaseBuffer(b.data, b.header);
        inQueued_ = 0;
    }
    if (!rings) return;
    // Only with the gate closed and empty may the rings go; a reader that stayed inside keeps
    // them until a later close finds the gate empty.
    ringsForReaders_.store(nullptr, std::memory_order_release);
    if (rings_) {
        // Remembered so that the next run's rings can carry on from this position.
        nextWriteIndex_ = rings_->WriteIndex();
        retiredRings_.push_back(std::move(rings_));
    }
    // Rings that cannot go yet stay in the retired list, and a later call or the next start tries
    // again.
    if (!ringGate_.IsOpen() && ringGate_.Inside() == 0) retiredRings_.clear();
}

// ---- notifications -----------------------------------------------------------------------

bool TWaveIO::isOutputHeader(const WaveHeader* header) const {
    // Compares addresses only and does not look into the header, so a pointer that is not one of
    // this driver's own can be turned away without being read.
    return std::any_of(out_.begin(), out_.end(),
                       [header](const Buffer& b) { return &b.header == header; });
}

bool TWaveIO::isInputHeader(const WaveHeader* header) const {
    return std::any_of(in_.begin(), in_.end(),
                       [header](const Buffer& b) { return &b.header == header; });
}

void TWaveIO::OutputBufferDone(WaveHeader* header) {
    if (!header || !isOutputHeader(header)) return;
    if (outHeld_ && (header->flags & platform::WHDR_PREPARED))
        WaveCheck(wave_.OutUnprepareHeader(outHandle_, header), "UP Header");
    // Held at zero because closeDevices clears the count after a reset, while notifications of the
    // same buffers may still be waiting in the message queue.
    outQueued_ = std::max(outQueued_ - 1, 0);
    if (stopped_ || !outHeld_) return; // not reused
    convertOutput(*header);
    // Clears the flags of the last round before the header is prepared anew. If preparing or
    // writing fails, the buffer is not counted and drops out of circulation.
    header->flags = 0;
    if (WaveCheck(wave_.OutPrepareHeader(outHandle_, header), "cbOut 2") &&
        WaveCheck(wave_.OutWrite(outHandle_, header), "cbOut 3"))
        ++outQueued_;
}

void TWaveIO::InputBufferDone(WaveHeader* header) {
    if (!header || !isInputHeader(header)) return;
    if (inHeld_ && (header->flags & platform::WHDR_PREPARED))
        WaveCheck(wave_.InUnprepareHeader(inHandle_, header), "Unprepare");
    inQueued_ = std::max(inQueued_ - 1, 0);
    // Late buffers are unprepared and counted but not converted, so after a stop nothing more is
    // added to the rings.
    if (stopped_ || !inHeld_) return; // the rings stay as they are
    header->flags = 0;
    {
        const platform::CriticalSectionGuard guard(captureLock_);
        // A dropout since the last buffer may lie in this one or in those the device still
        // holds: marked before this buffer's frames can be read.
        const std::int64_t dropouts = wave_.BusyPeriods() + wave_.StarvedPeriods();
        // The span covers this buffer and all those that can be with the device: with four buffers
        // of 1024 frames it would be 5 * 1024 = 5120 frames.
        if (dropouts != dropoutsSeen_ && rings_)
            rings_->MarkDropout(static_cast<std::int64_t>(kWaveBufferCount + 1) * ibs_);
        dropoutsSeen_ = dropouts;
        convertInput(*header);
    }
    // The buffer goes back to the device only after its frames have been copied, since the device
    // may overwrite it from then on.
    WaveCheck(wave_.InPrepareHeader(inHandle_, header), "CB In 1");
    if (WaveCheck(wave_.InAddBuffer(inHandle_, header), "CB In 2")) ++inQueued_;
}

void TWaveIO::SetOutputOpen(bool open) {
    outputOpen_ = open;
}

void TWaveIO::SetInputOpen(bool open) {
    inputOpen_ = open;
}

bool TWaveIO::HandleMessage(platform::MessageId msg, platform::WParam wParam,
                            platform::LParam lParam) {
    using namespace platform;
    // The result tells whether the message is a wave notification, not whether it had an effect:
    // one from an old or closed device is ignored and still gives true.
    if (!isWaveNotification(msg)) return false;
    const bool output = msg == MM_WOM_OPEN || msg == MM_WOM_CLOSE || msg == MM_WOM_DONE;
    const WParam current =
        output ? static_cast<WParam>(outHandle_) : static_cast<WParam>(inHandle_);
    if (current == 0 || wParam != current) return true; // a device of an earlier run
    // An open notification that arrives after the device was closed again says nothing.
    if (!(output ? outHeld_ : inHeld_)) return true;
    // Only the two buffer messages carry a header here; for open and close notifications the
    // pointer is not used.
    auto* header = reinterpret_cast<WaveHeader*>(lParam);
    switch (msg) {
    case MM_WOM_OPEN:
        SetOutputOpen(true);
        break;
    case MM_WOM_CLOSE:
        SetOutputOpen(false);
        break;
    case MM_WOM_DONE:
        OutputBufferDone(header);
        break;
    case MM_WIM_OPEN:
        SetInputOpen(true);
        break;
    case MM_WIM_CLOSE:
        SetInputOpen(false);
        break;
    // After the check at the top only MM_WIM_DATA is left for this branch.
    default:
        InputBufferDone(header);
        break;
    }
    return true;
}

void TWaveIO::convertOutput(WaveHeader& header) {
    const std::int32_t block = outputBlock();
    // The smaller of the buffer and the work area limits the frames, so fill_ is never asked for
    // more than work_ holds.
    const auto frames =
        static_cast<std::int32_t>(std::min<std::size_t>(header.bufferLength / block, work_.size()));
    // Cleared first, so that a fill which writes only part of the block leaves silence behind it
    // and not samples of the previous block.
    std::fill(work_.begin(), work_.begin() + frames, 0.0);
    if (fill_) {
        try {
            fill_(work_.data(), frames);
        } catch (...) {
            // A fill that fails plays silence; the buffer keeps circulating.
            std::fill(work_.begin(), work_.begin() + frames, 0.0);
        }
    }
    // Both channels of a frame carry the same sample.
    auto* data = reinterpret_cast<std::uint8_t*>(header.data);
    const std::int32_t format = outputFormatCode(outputResolution_);
    // The size of one sample, and so the offset of the second channel. At 16 bits a frame has 4
    // bytes: the first pass writes at 0, 4, 8 and so on, the second at 2, 6, 10.
    const std::size_t bytes = static_cast<std::size_t>(block) / 2;
    WriteOutputSamples(work_.data(), frames, data, format, static_cast<std::size_t>(block));
    WriteOutputSamples(work_.data(), frames, data + bytes, format, static_cast<std::size_t>(block));
}

void TWaveIO::convertInput(const WaveHeader& header) {
    if (!rings_) return;
    const std::int32_t block = inputBlock();
    // The device may return a buffer that is only partly filled, as after a reset. Only whole
    // recorded frames count: 1002 bytes at 4 bytes per frame give 250 frames.
    const auto frames =
        static_cast<std::int32_t>(std::min(header.bytesRecorded, header.bufferLength) / block);
    WriteStereoPcm(*rings_, reinterpret_cast<const std::uint8_t*>(header.data), frames,
                   inputResolution_);
}

// ---- capture -----------------------------------------------------------------------------

bool TWaveIO::ReadBlock(double* bufA, double* bufB, std::int32_t n, std::int32_t minNew,
                        bool relatch, std::int32_t delay, bool sinceReset, bool swap,
                        std::int32_t& lastPos) {
    // Readers get the gate and the published pointer, not rings_ itself, which the start and stop
    // code moves while a reader may be on another thread.
    return GatedRead(ringGate_, ringsForReaders_, bufA, bufB, n, minNew, relatch, delay, sinceReset,
                     swap, lastPos);
}

bool TWaveIO::ResetSamplingCounter() {
    return GatedReset(ringGate_, ringsForReaders_);
}

bool TWaveIO::DropoutSince(std::int32_t endPos, std::int32_t frames) {
    return GatedDropoutSince(ringGate_, ringsForReaders_, endPos, frames);
}

// ---- settings ----------------------------------------------------------------------------

void TWaveIO::SaveSettings() {
    platform::IniFile ini(settingsFile_);
    // A rate the format test refused is still the user's choice; 0 would make every later
    // start fail.
    const std::int32_t rate = sampleRate_ > 0 ? sampleRate_ : requestedRate_;
    // The writes are gathered between BeginUpdate and EndUpdate, so a single check at the end
    // covers them all.
    ini.BeginUpdate();
    // Devices are stored by name, because an index can mean another device once one has been added
    // or removed.
    ini.WriteString(kWaveSection, "Input", InputDeviceName(inputDevice_));
    ini.WriteString(kWaveSection, "Output", OutputDeviceName(outputDevice_));
    ini.WriteInteger(kWaveSection, "SampleRate", rate);
    ini.WriteInteger(kWaveSection, "Res In", inputResolution_);
    ini.WriteInteger(kWaveSection, "Res Out", outputResolution_);
    ini.WriteBool(kWaveSection, "Ext In", extIn_);
    ini.WriteBool(kWaveSection, "Ext out", extOut_);
    ini.WriteInteger(kWaveSection, "IBS", ibs_);
    ini.WriteInteger(kWaveSection, "OBS", obs_);
    ini.WriteInteger("Common", "SampleRate", rate);
    if (!ini.EndUpdate()) ReportError("Wave settings not saved: " + ini.LastError().message());
}

std::string TWaveIO::DescribeSettings(bool multiLine) const {
    // The separators are the only difference between the two forms: line breaks for a multi-line
    // text, commas for a single line.
    const std::string twoBreaks = multiLine ? "\r\r" : ", ";
    const std::string oneBreak = multiLine ? "\r" : ", ";
    return LanguageText(384) + twoBreaks + LanguageText(98) + ": " + InputDeviceName(inputDevice_) +
           ", " + LanguageText(246) + ": " + std::to_string(inputResolution_) + " " +
           LanguageText(778) + oneBreak + LanguageText(99) + ": " +
           OutputDeviceName(outputDevice_) + ", " + LanguageText(246) + ": " +
           std::to_string(outputResolution_) + " " + LanguageText(778) + twoBreaks +
           LanguageText(746) + ": " +
           platform::FloatToStrF(sampleRate_ / 1000.0, platform::FloatFormat::Fixed, 15, 2) + " " +
           LanguageText(757);
}

bool TWaveIO::ShowSetupDialog(const WaveSetupCaptions& captions) {
    // The driver is stopped before the dialog opens and is not started again here, not even after
    // a cancel; that is left to the caller.
    if (!stopped_) Stop();
    WaveSetupDialog dialog;
    {
        // The dialog is copied under the lock and called outside it. Otherwise the lock would be
        // held for as long as the window is open, and a call of SetWaveSetupDialog would block.
        std::lock_guard guard(dialogSlot().lock);
        dialog = dialogSlot().dialog;
    }
    if (!dialog) return false;
    const std::optional<WaveSetupChoice> choice = dialog(*this, captions);
    if (!choice) return false;
    ApplySetupChoice(*choice);
    return true;
}

void TWaveIO::ApplySetupChoice(const WaveSetupChoice& choice) {
    inputDevice_ = choice.inputDevice;
    outputDevice_ = choice.outputDevice;
    sampleRate_ = choice.sampleRate;
    requestedRate_ = choice.sampleRate;
    inputResolution_ = validResolution(choice.inputResolution);
    outputResolution_ = validResolution(choice.outputResolution);
    // Converts milliseconds to frames at the newly chosen rate: 100 ms at 48000 give 4800. A time
    // so short that it rounds to 0 frames takes the default size. Times of zero or less do not get
    // here and leave the present size as it is.
    auto frames = [rate = choice.sampleRate](double ms) {
        return validBufferFrames(platform::Round(ms / 1000.0 * rate));
    };
    if (choice.inputBufferMs > 0) ibs_ = frames(choice.inputBufferMs);
    if (choice.outputBufferMs > 0) obs_ = frames(choice.outputBufferMs);
    // Nothing is reopened here; the choice takes effect with the next Start, which sizes the
    // buffers and builds the formats from these members.
    extIn_ = choice.extendedIn;
    extOut_ = choice.extendedOut;
}

bool DispatchWaveMessage(TWaveIO* wave, platform::WindowHandle mainWindow, platform::MessageId msg,
                         platform::WParam wParam, platform::LParam lParam) {
    if (!isWaveNotification(msg)) return false;
    // Without a driver the message still counts as handled, so the caller need not look at it
    // further.
    if (!wave) return true;
    // Handled before the heartbeat is posted, so a new input buffer is already in the rings when
    // the main window hears of it.
    wave->HandleMessage(msg, wParam, lParam);
    // The pump's thread, not an audio thread: the heartbeat goes straight into the window's
    // queue rather than through the audio poster's thread (one wake-up less per buffer).
    if (msg == platform::MM_WIM_DATA)
        platform::PostMessage(mainWindow, platform::WM_AUDIOCMD, kAudioHeartbeat, 0);
    return true;
}

} // namespace quorvel
