#pragma once

// The wave driver: plays and records through the wave device layer (platform/audio/wave_api.h).
// It lists the wave devices, tests which sample formats a device pair accepts, opens the output
// and the input device with the main window as the window that gets their notifications, keeps
// four output and four input buffers circulating, turns each returned input buffer into doubles
// in its capture rings and refills each returned output buffer from the output fill function
// (FillOutputDoubles). Its settings live in section "WAVE" of the audio settings file.
//
// All device work runs on the UI thread: the main window hands the six wave notifications over
// (DispatchWaveMessage below), and the driver's start and stop process window messages while
// they wait. Only the capture read and the counter reset come from other threads.
//
// Buffers and rings are freed only when no device and no reader can use them any more: a stop
// turns readers away and waits for those inside, hands every queued buffer back (reset),
// unprepares the buffers and closes the devices before it frees anything. A notification that
// arrives for a device the driver no longer has open is dropped.

#include "audio/audio_control.h"
#include "audio/capture_rings.h"
#include "audio/reader_gate.h"
#include "platform/audio/wave_api.h"
#include "platform/messages/window_messages.h"
#include "platform/sync/critical_section.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class TsmallInfoWindow;

inline constexpr std::string_view kWaveSection = "WAVE";
inline constexpr int kWaveBufferCount = 4;
inline constexpr std::int32_t kDefaultWaveBufferFrames = 2000;
inline constexpr std::int32_t kDefaultWaveSampleRate = 48000;

// Packed format flags (TWaveIO.FormatFlags).
inline constexpr std::int32_t kWaveIn16 = 1;
inline constexpr std::int32_t kWaveIn24 = 2;
inline constexpr std::int32_t kWaveIn32 = 4;
inline constexpr std::int32_t kWaveOut16 = 16;
inline constexpr std::int32_t kWaveOut24 = 32;
inline constexpr std::int32_t kWaveOut32 = 64;

// Fills n doubles (full scale 1.0) of output; FillOutputDoubles in the program.
using OutputFillFunction = std::function<void(double* buf, std::int32_t n)>;

// True for result 0. Otherwise logs "Wavecheck: " + step + ":" + the wave system's text for the
// code (at most 128 characters) and returns false.
bool WaveCheck(platform::MmResult result, std::string_view step);

// What the wave settings page hands back on OK.
struct WaveSetupChoice {
    std::int32_t inputDevice = 0;
    std::int32_t outputDevice = 0;
    std::int32_t sampleRate = 0;      // of the chosen rate entry
    std::int32_t inputResolution = 0; // bits
    std::int32_t outputResolution = 0;
    double inputBufferMs = 0.0; // not above 0: keep the buffer length
    double outputBufferMs = 0.0;
    bool extendedIn = true;
    bool extendedOut = true;
};

// The captions the caller gives the settings page.
struct WaveSetupCaptions {
    std::string inputGroup;
    std::string checkBoxes;
    std::string cancel;
    std::string ok;
    std::string outputGroup;
};

class TWaveIO;
// Shows the wave settings page for the driver (the ui tier installs it): the choice on OK,
// nothing on Cancel.
using WaveSetupDialog =
    std::function<std::optional<WaveSetupChoice>(TWaveIO& driver, const WaveSetupCaptions&)>;
// Installs the page (empty: none) and returns the previous one.
WaveSetupDialog SetWaveSetupDialog(WaveSetupDialog dialog);

class TWaveIO final : public CaptureDriver {
public:
    // Reads the device lists and the settings of section "WAVE" of `settingsFile` and tests the
    // stored format; the sample rate stays 0 when the test fails. `wave` must outlive the driver.
    TWaveIO(platform::WaveApi& wave, std::string settingsFile, platform::WindowHandle window);
    // Stops the driver when it still runs and takes it away from the capture read.
    ~TWaveIO();
    TWaveIO(const TWaveIO&) = delete;
    TWaveIO& operator=(const TWaveIO&) = delete;

    // ---- running -------------------------------------------------------------------------
    // Opens both devices, queues four buffers each way (the output starts with silence) and
    // starts; the output buffers are refilled from `fill`. True when every step succeeded; on
    // failure whatever was opened is closed again. A running driver is stopped first.
    bool Start(OutputFillFunction fill);
    // Stops and frees the buffers and rings; true unless something threw.
    bool Stop();

    // The device notifications, with the buffer's header (MM_WOM_DONE, MM_WIM_DATA) or the
    // open state (MM_WOM_OPEN/CLOSE, MM_WIM_OPEN/CLOSE). A header that is not one of this
    // driver's is ignored.
    void OutputBufferDone(platform::WaveHeader* header);
    void InputBufferDone(platform::WaveHeader* header);
    void SetOutputOpen(bool open);
    void SetInputOpen(bool open);
    // A notification as it reaches the window: the device handle in wParam, the header in
    // lParam. Notifications of a device this driver has not open now are dropped. True when the
    // message is one of the six wave notifications.
    bool HandleMessage(platform::MessageId msg, platform::WParam wParam, platform::LParam lParam);

    // ---- capture (any thread) --------------------------------------------------------------
    bool ReadBlock(double* bufA, double* bufB, std::int32_t n, std::int32_t minNew, bool relatch,
                   std::int32_t delay, bool sinceReset, bool swap, std::int32_t& lastPos) override;
    bool ResetSamplingCounter() override;
    bool DropoutSince(std::int32_t endPos, std::int32_t frames) override;

    // ---- devices and formats ---------------------------------------------------------------
    void EnumerateDevices();
    // The count, or -1 when there is none.
    std::int32_t InputDeviceCount() const;
    std::int32_t OutputDeviceCount() const;
    // Empty for an index outside the list.
    std::string InputDeviceName(std::int32_t index) const;
    std::string OutputDeviceName(std::int32_t index) const;
    // Opens the devices with each format and closes them again; true when at least one input
    // and one output format work. `flags` gets the packed flags (they are also kept).
    bool ScanFormats(std::int32_t rate, bool extOut, bool extIn, std::int32_t inputDevice,
                     std::int32_t outputDevice, std::int32_t& flags);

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

    // ---- settings --------------------------------------------------------------------------
    void SaveSettings();
    std::string DescribeSettings(bool multiLine) const;
    // Stops a running driver and shows the settings page; on OK takes over its choice (the
    // caller saves and restarts). True on OK.
    bool ShowSetupDialog(const WaveSetupCaptions& captions);
    // What OK does with the page's choice: buffer lengths in ms become frames at the chosen
    // rate, for lengths above 0.
    void ApplySetupChoice(const WaveSetupChoice& choice);

    // ---- state -----------------------------------------------------------------------------
    bool Started() const { return started_; }
    bool Stopped() const { return stopped_; }
    bool OutputOpen() const { return outputOpen_; }
    bool InputOpen() const { return inputOpen_; }
    int OutputBuffersQueued() const { return outQueued_; }
    int InputBuffersQueued() const { return inQueued_; }
    // The capture rings while they exist (null when stopped); for the driver's own checks.
    const CaptureRings* Rings() const { return rings_.get(); }

private:
    struct Buffer {
        platform::WaveHeader header;
        std::vector<char> data;
    };

    std::int32_t outputBlock() const { return 2 * outputResolution_ / 8; }
    std::int32_t inputBlock() const { return 2 * inputResolution_ / 8; }
    bool startSteps(TsmallInfoWindow& status, OutputFillFunction fill);
    // Hands back every queued buffer, unprepares the buffers and closes both devices.
    void closeDevices(TsmallInfoWindow* status);
    // Frees the buffers no device holds any more and, with `rings`, the rings once no reader
    // is inside.
    void freeMemory(bool rings);
    bool isOutputHeader(const platform::WaveHeader* header) const;
    bool isInputHeader(const platform::WaveHeader* header) const;
    void convertInput(const platform::WaveHeader& header);
    void convertOutput(platform::WaveHeader& header);

    platform::WaveApi& wave_;
    const std::string settingsFile_;
    const platform::WindowHandle window_;

    std::array<Buffer, kWaveBufferCount> out_{};
    std::array<Buffer, kWaveBufferCount> in_{};
    std::int32_t inputDevice_ = -1;
    std::int32_t outputDevice_ = -1;
    std::int32_t obs_ = kDefaultWaveBufferFrames;
    std::int32_t ibs_ = kDefaultWaveBufferFrames;
    // The layer's count of busy and starved periods when the last input buffer came back.
    std::int64_t dropoutsSeen_ = 0;
    std::uint32_t savedVolume_ = 0;
    bool volumeSaved_ = false;
    bool extIn_ = true;
    bool extOut_ = true;
    bool started_ = false;
    bool stopped_ = true;
    bool outputOpen_ = false; // by the open and close notifications
    bool inputOpen_ = false;
    std::vector<std::string> inputNames_;
    std::vector<std::string> outputNames_;
    std::int32_t formatFlags_ = 0;
    std::int32_t sampleRate_ = 0;
    std::int32_t requestedRate_ = kDefaultWaveSampleRate; // as stored, accepted or not
    std::int32_t inputResolution_ = 16;
    std::int32_t outputResolution_ = 16;

    platform::CriticalSection captureLock_;
    int outQueued_ = 0;
    int inQueued_ = 0;
    std::vector<double> work_; // OBS doubles for the fill
    OutputFillFunction fill_;
    // The devices of the present (or last) run; notifications of others are dropped.
    platform::WaveOutHandle outHandle_ = platform::WaveOutHandle::None;
    platform::WaveInHandle inHandle_ = platform::WaveInHandle::None;
    bool outHeld_ = false; // the handle is open and must be closed
    bool inHeld_ = false;
    std::int32_t nextWriteIndex_ = 0; // where the next rings continue
    std::unique_ptr<CaptureRings> rings_;
    std::atomic<CaptureRings*> ringsForReaders_{nullptr}; // rings_, as readers may see it
    ReaderGate ringGate_;
    // Rings that a reader still used when they were to go; freed once the readers have left.
    std::vector<std::unique_ptr<CaptureRings>> retiredRings_;
};

// What the main window does with a wave notification: hands it to the driver when one exists
// and, after each input buffer, posts itself the audio heartbeat (WM_AUDIOCMD 27). True when the
// message is one of the six wave notifications.
bool DispatchWaveMessage(TWaveIO* wave, platform::WindowHandle mainWindow, platform::MessageId msg,
                         platform::WParam wParam, platform::LParam lParam);

} // namespace quorvel
