#pragma once

// The DirectSound driver: plays and records through the looping-buffer device layer
// (platform/audio/direct_sound_api.h). It lists the render and capture devices, tests which
// resolutions a device pair accepts, and starts either one full-duplex pair or a separate output
// and capture device. Output comes from the ring `OutputSignal`: an output timer writes the
// newest ring samples just behind the play position of the looping output buffer, a ring timer
// keeps the ring topped up every 65 ms. Input arrives through two capture notifications that
// wake the capture thread, which posts the audio heartbeat (WM_AUDIOCMD 27) to the main window
// and converts the new capture bytes into the driver's capture rings. Settings live in section
// "DIRECT" of the audio settings file.
//
// Creating a full-duplex pair can hang inside a device, so it runs on a starter thread of its
// own, watched for 4000 ms. The starter keeps what it created until the caller adopts it; a
// starter the caller gave up on releases what it made itself when (if ever) the device returns,
// and its devices are marked hung until the lists are read again.
//
// Start, stop, the format tests and the settings run on the UI thread; the capture read and the
// counter reset come from any thread.

#include "audio/audio_control.h"
#include "audio/capture_rings.h"
#include "audio/reader_gate.h"
#include "audio/wave_driver.h"
#include "platform/audio/direct_sound_api.h"
#include "platform/messages/window_messages.h"
#include "platform/sync/critical_section.h"
#include "platform/sync/event.h"
#include "platform/sync/mutex.h"
#include "platform/sync/thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvel {

class TsmallInfoWindow;

inline constexpr std::string_view kDirectSection = "DIRECT";
inline constexpr std::int32_t kDefaultDirectIbs = 1584;
inline constexpr std::int32_t kDefaultDirectObs = 2880;
inline constexpr std::int32_t kDefaultDirectSampleRate = 48000;
inline constexpr std::int32_t kDirectOutputBlocks = 4;
// The capture buffer holds this many blocks of IBS frames, each ending in a notification (the
// two events in turn). With two, the capture thread had less than one block to come before the
// device recorded over bytes not yet read, and a thread on a busy machine, or a card that hands
// over its periods in bursts, takes longer than that now and then. With sixteen it may come
// fifteen blocks late (half a second at the defaults) before anything is lost; the capture comes
// no later for it.
inline constexpr std::int32_t kDirectCaptureBlocks = 16;
inline constexpr std::int32_t kDirectTestFrames = 1024;
inline constexpr std::int32_t kDuplexHangMs = 4000;
inline constexpr std::int32_t kDirectRingTimerMs = 65;
inline constexpr std::int32_t kDirectCaptureTimeoutMs = 9000;

// Packed format flags, as the wave driver's.
inline constexpr std::int32_t kDirectIn16 = 1;
inline constexpr std::int32_t kDirectIn24 = 2;
inline constexpr std::int32_t kDirectIn32 = 4;
inline constexpr std::int32_t kDirectOut16 = 16;
inline constexpr std::int32_t kDirectOut24 = 32;
inline constexpr std::int32_t kDirectOut32 = 64;

// One listed device.
struct TDSInfo {
    std::string name; // upper case
    std::optional<std::size_t> id;
    bool hung = false; // a full-duplex test with it did not return in time
};

// The program's two device lists (UI thread).
std::vector<TDSInfo>& DSOutputDevices();
std::vector<TDSInfo>& DSCaptureDevices();
// Empties and refills both lists from the layer.
void DirectSoundEnumerate(platform::DirectSoundApi& api);

// The text of a result ("Unrecognized Error" for an unknown one).
std::string DirectSoundResultText(platform::DsResult result);
// True for a result that is not negative. Otherwise false and, with DEBUG set, a system-modal
// warning box captioned `step` with the result in hexadecimal, ": " and its text.
bool DirectSoundCheck(platform::DsResult result, std::string_view step);
// The driver-wide DEBUG flag (the setting "DEBUG" of section "DIRECT").
void SetDirectSoundDebug(bool debug);
bool DirectSoundDebug();

// What the DirectSound settings page hands back on OK.
struct DirectSetupChoice {
    std::int32_t inputDevice = 0;
    std::int32_t outputDevice = 0;
    std::int32_t sampleRate = 0;
    std::int32_t inputResolution = 16;
    std::int32_t outputResolution = 16;
    double inputBufferMs = 0.0; // only values above 4 count
    double outputBufferMs = 0.0;
    bool extendedIn = true;
    bool extendedOut = true;
    bool forceSplitStart = false;
};

// The captions the caller gives the settings page, as for the wave page.
using DirectSetupCaptions = WaveSetupCaptions;

class TDirectIO;
// Shows the DirectSound settings page for the driver (installed by the ui tier): the choice on
// OK, nothing on Cancel.
using DirectSetupDialog =
    std::function<std::optional<DirectSetupChoice>(TDirectIO& driver, const DirectSetupCaptions&)>;
DirectSetupDialog SetDirectSetupDialog(DirectSetupDialog dialog);

class TDirectIO final : public CaptureDriver {
public:
    // Reads section "DIRECT" of `settingsFile`, lists the devices and tests the stored format;
    // the sample rate is the stored one when the test passes, else 48000. `api` must outlive
    // the driver.
    TDirectIO(platform::DirectSoundApi& api, std::string settingsFile,
              platform::WindowHandle window);
    ~TDirectIO();
    TDirectIO(const TDirectIO&) = delete;
    TDirectIO& operator=(const TDirectIO&) = delete;

    // ---- running -------------------------------------------------------------------------
    // Full-duplex or split start as UseFullDuplex decides. `fill` is accepted and not used:
    // output comes from OutputSignal. A running driver is stopped first.
    bool Start(const std::function<void(double*, std::int32_t)>& fill = {});
    bool Stop();

    // The output timer's tick: writes the ring's newest samples behind the play position when
    // more than 200 bytes are free there. Timer thread (and tests).
    void OutputTimerTick();
    // The ring timer's tick: tops up OutputSignal.
    void RingTimerTick();
    // Converts the capture bytes that arrived since the last call into the rings. Capture
    // thread.
    void ReadCapture();

    // ---- capture (any thread) --------------------------------------------------------------
    bool ReadBlock(double* bufA, double* bufB, std::int32_t n, std::int32_t minNew, bool relatch,
                   std::int32_t delay, bool sinceReset, bool swap, std::int32_t& lastPos) override;
    bool ResetSamplingCounter() override;

    // ---- devices and formats ---------------------------------------------------------------
    std::int32_t InputDeviceCount() const;                  // -1 when empty
    std::int32_t OutputDeviceCount() const;                 // -1 when empty
    std::string InputDeviceName(std::int32_t index) const;  // "Not listed" past the list
    std::string OutputDeviceName(std::int32_t index) const; // "Output not listed"
    bool CheckFullDuplex(std::int32_t inBits, std::int32_t outBits, std::int32_t input,
                         std::int32_t output, bool extIn, bool extOut, std::int32_t rate);
    bool CheckNormal(std::int32_t inBits, std::int32_t outBits, std::int32_t input,
                     std::int32_t output, bool extIn, bool extOut, std::int32_t rate);
    // `useFullDuplex` in: which test to run; out: UseFullDuplex after a full-duplex scan.
    bool ScanFormats(bool& useFullDuplex, std::int32_t rate, std::int32_t input,
                     std::int32_t output, bool extIn, bool extOut);
    // True unless force split start is set (every system here has the full-duplex pair).
    bool UseFullDuplex() const { return !forceSplit_; }

    std::int32_t FormatFlags() const { return formatFlags_; }
    std::int32_t GetSampleRate() const { return sampleRate_; }
    std::int32_t GetInputResolution() const { return inputResolution_; }
    std::int32_t GetOutputResolution() const { return outputResolution_; }
    bool GetExtendedIn() const { return extIn_; }
    bool GetExtendedOut() const { return extOut_; }
    std::int32_t GetInputBufferSize() const { return ibs_; }
    std::int32_t GetOutputBufferSize() const { return obs_; }
    std::int32_t InputDevice() const { return inputDevice_; }
    std::int32_t OutputDevice() const { return outputDevice_; }
    bool ForceSplitStart() const { return forceSplit_; }
    void SetForceSplitStart(bool split) { forceSplit_ = split; }

    // ---- settings --------------------------------------------------------------------------
    void SaveSettings();
    std::string DescribeSettings(bool multiLine) const;
    bool ShowSetupDialog(const DirectSetupCaptions& captions);
    void ApplySetupChoice(const DirectSetupChoice& choice);

    // ---- state -----------------------------------------------------------------------------
    bool Started() const { return started_; }
    bool Stopped() const { return stopped_.load(std::memory_order_acquire); }
    bool FullDuplexRunning() const { return fullDuplexRunning_; }
    const CaptureRings* Rings() const { return rings_.get(); }
    // Where the next output bytes go, and the output buffer's play position (tests wait for
    // the two to meet).
    std::uint32_t LastWriteOffset() const;
    std::uint32_t PlayPosition() const;
    // Capture notifications the capture thread handled.
    std::int64_t Notifications() const { return notifications_.load(); }
    // Reads that came after the device had recorded more than a whole buffer.
    std::int64_t CaptureOverruns() const { return overruns_.load(); }

    class CaptureThread;

private:
    std::int32_t outputBlock() const { return 2 * outputResolution_ / 8; }
    std::int32_t inputBlock() const { return 2 * inputResolution_ / 8; }
    bool startFullDuplex(TsmallInfoWindow& status);
    bool startSplit(TsmallInfoWindow& status);
    bool prepareCapture(TsmallInfoWindow& status, bool countedNotifications);
    bool startRunning(TsmallInfoWindow& status, bool& ok);
    void createEvents();
    void makeRings();
    // The capture buffer's description (2 × IBS frames); notes its size.
    platform::DsBufferDescription captureDescription();
    void fillOutput(std::uint32_t offset, std::uint32_t bytes);
    void startTimers();
    void stopTimers();
    void releaseAll();
    bool deviceHung(std::int32_t input, std::int32_t output) const;

    platform::DirectSoundApi& api_;
    const std::string settingsFile_;
    const platform::WindowHandle window_;

    std::int32_t inputDevice_ = 0;
    std::int32_t outputDevice_ = 0;
    std::int32_t sampleRate_ = kDefaultDirectSampleRate;
    std::int32_t inputResolution_ = 16;
    std::int32_t outputResolution_ = 16;
    std::int32_t ibs_ = kDefaultDirectIbs;
    std::int32_t obs_ = kDefaultDirectObs;
    bool extIn_ = true;
    bool extOut_ = true;
    bool forceSplit_ = false;
    bool started_ = false;
    bool fullDuplexRunning_ = false;
    std::atomic<bool> stopped_{true};
    std::int32_t formatFlags_ = 0;

    // The devices and buffers of the running start.
    platform::DsFullDuplex duplex_;
    std::unique_ptr<platform::DsRenderDevice> renderDevice_;
    std::unique_ptr<platform::DsCaptureDevice> captureDevice_;
    std::unique_ptr<platform::DsRenderBuffer> outputBuffer_;
    std::unique_ptr<platform::DsCaptureBuffer> captureBuffer_;
    std::unique_ptr<platform::Event> event1_;
    std::unique_ptr<platform::Event> event2_;
    platform::Mutex captureMutex_;
    platform::CriticalSection captureLock_; // lastCaptureTotal_
    std::uint64_t lastCaptureTotal_ = 0;    // recorded bytes read so far
    std::atomic<std::int64_t> overruns_{0};
    std::atomic<std::uint32_t> lastWriteOffset_{0};
    std::uint32_t outputBlockBytes_ = 0;
    std::uint32_t captureBufferBytes_ = 0;
    std::vector<std::uint8_t> captureWork_;
    std::vector<std::uint8_t> outputWork_;
    mutable std::mutex outputLock_; // the output buffer between the timer and the stop
    platform::ThreadPtr<CaptureThread> thread_;
    std::atomic<std::int64_t> notifications_{0};

    // The timers: one thread with the output period and the 65 ms ring period.
    std::thread timerThread_;
    std::mutex timerLock_;
    std::condition_variable timerWake_;
    bool timerQuit_ = false;

    std::int32_t nextWriteIndex_ = 0;
    std::unique_ptr<CaptureRings> rings_;
    std::atomic<CaptureRings*> ringsForReaders_{nullptr};
    ReaderGate ringGate_;
    std::vector<std::unique_ptr<CaptureRings>> retiredRings_;
};

} // namespace quorvel
