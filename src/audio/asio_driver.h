#pragma once

// The ASIO driver object: lists the drivers of the ASIO-like layer (platform/audio/asio_api.h),
// opens one under a crash marker kept in the audio settings file, runs its init call on a thread
// of its own under a 4000 ms guard, creates buffers for two inputs and one or two outputs, and at
// each buffer switch plays the block the output fill made at the previous switch and converts
// the two recorded halves into its capture rings. Its settings live in section "ASIO" of the
// audio settings file.
//
// There is one object at a time (the global `ASIOIO`), and the driver state belongs to it. The
// layer plays the part of the bridge library: without a host installed (SetAsioHost) ASIO is
// unavailable.
//
// Buffer switches come on the device's thread (direct processing) or as WM_ASIOCMD 1 to the
// message window; the capture read comes from any thread; everything else runs on the UI thread.

#include "audio/audio_control.h"
#include "audio/capture_rings.h"
#include "audio/reader_gate.h"
#include "platform/audio/asio_api.h"
#include "platform/messages/window_messages.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class TASIOAssign;

inline constexpr std::string_view kAsioSection = "ASIO";
inline constexpr std::int32_t kAsioStartGuardMs = 4000;
// WM_ASIOCMD codes.
inline constexpr platform::WParam kAsioCmdBuffer = 1;
inline constexpr platform::WParam kAsioCmdConvert = 2;
inline constexpr platform::WParam kAsioCmdReset = 5;

// AsioState.
inline constexpr std::int32_t kAsioNoDriver = 0;
inline constexpr std::int32_t kAsioCreated = 1;
inline constexpr std::int32_t kAsioInitialised = 2;
inline constexpr std::int32_t kAsioBuffersCreated = 3;
inline constexpr std::int32_t kAsioRunning = 4;

// The output fill a start is given: block, samples, format code; FillAsioOutput in the program.
using AsioOutputFillFunction = void (*)(std::uint8_t* block, std::int32_t n, std::int32_t format);

struct TAsioDriverRecord {
    std::string classId; // the layer's identifier
    std::string name;
    std::string path; // left empty
};
using TAsioDriverList = std::vector<TAsioDriverRecord>;

// The layer as the bridge library: null uninstalls it. The host must outlive every use.
void SetAsioHost(platform::AsioHost* host);
bool IsOpenAsioLoaded();
void BuildAsioDriverList(TAsioDriverList& list);
std::string AsioErrorToText(std::int32_t code);
// True for 0 and 0x3F4847A0; otherwise, unless silent, an "ASIO DLL" box with the code's text.
bool CheckAsioResult(std::int32_t code, bool showSuccess, bool silent);
std::int32_t AsioState();

class TASIOIO final : public CaptureDriver {
public:
    TASIOIO(std::string settingsFile, platform::WindowHandle window);
    ~TASIOIO();
    TASIOIO(const TASIOIO&) = delete;
    TASIOIO& operator=(const TASIOIO&) = delete;

    // ---- list and crash guard ---------------------------------------------------------------
    bool RefreshDriverList();
    std::int32_t DriverCount() const; // -1 when empty
    std::string DriverName(std::int32_t index);
    std::int32_t GetDriverIndex() const { return selected_; }
    std::string CurrentDriverName() { return DriverName(selected_); }
    std::string CurrentDriverNameChecked();
    bool StartDriverGuarded();
    bool GetCrashedFlag() const { return crashed_; }
    std::string ReadCrashDriverName() const;
    // Clears the crash marker once the user has been told of the crash.
    void ClearCrashMarker();
    bool IsDriverDisabled(std::int32_t index);
    bool HasDisabledDrivers() const { return !crashedDrivers_.empty(); }
    const std::vector<std::string>& DisabledDrivers() const { return crashedDrivers_; }
    std::int32_t ReenabledDriverIndex() const { return reenabled_; }
    // What OK of the re-enable dialog does with the chosen entry of the disabled drivers. False
    // for no entry, or when the settings file could not be written (the driver stays disabled).
    bool ReenableDriver(std::int32_t entry);

    // ---- opening and settings -------------------------------------------------------------
    bool OpenDriver(std::int32_t index, bool force);
    bool TestDriver(std::int32_t index);
    bool IsAvailable() const { return available_; }
    bool IsDriverLoaded() const;
    // Writes section "ASIO". A driver without a record in `assignments` gets the default one
    // (output 0, reference 0, measurement 1), so that it can start.
    void SaveSettings(TASIOAssign* assignments = nullptr);
    std::string DescribeSettings(bool multiLine);

    std::int32_t InputChannelCount() const;
    std::int32_t OutputChannelCount(std::int32_t mode) const;
    std::string InputChannelName(std::int32_t channel);
    std::string OutputChannelName(std::int32_t index, std::int32_t mode);
    std::int32_t GetOutputChannel() const { return outputChannel_; }
    std::int32_t InputChannel1() const { return input1_; }
    std::int32_t InputChannel2() const { return input2_; }
    bool SetChannels(std::int32_t input1, std::int32_t input2, std::int32_t output);
    std::int32_t GetSampleRate();
    void SetSampleRate(double rate);
    bool CanSampleRate(std::int32_t rate);
    // The device's own settings window; a box says so when the device has none.
    void ShowControlPanel();
    // The audio settings file the object was made with.
    const std::string& SettingsFile() const { return settingsFile_; }

    std::int32_t ClockSourceCount() const { return static_cast<std::int32_t>(clocks_.size()); }
    std::string ClockSourceName(std::int32_t position) const;
    std::int32_t ClockSourceIndex(std::int32_t position) const;
    std::int32_t CurrentClockSource() const;
    bool SetClockSource(std::int32_t id);

    std::int32_t GetDelayMode() const { return delayMode_; }
    void SetDelayMode(std::int32_t mode) { delayMode_ = mode; }
    std::int32_t GetSplitRefID() const { return splitRef_; }
    void SetSplitRefID(std::int32_t channel) { splitRef_ = channel; }
    std::int32_t GetOutputChannelMode() const;
    void SetOutputChannelMode(std::int32_t mode);
    bool GetScanFlag() const { return scan_; }
    void SetScanFlag(bool scan) { scan_ = scan; }

    // ---- streaming ---------------------------------------------------------------------------
    bool StartIO(AsioOutputFillFunction fill);
    void CloseDriver(bool guard);
    void StoppeTreiber();
    void ProcessBuffer(std::int32_t half);
    void ConvertInput();
    void ResetDriver();
    void SetChannelsAndRestart(std::int32_t input1, std::int32_t input2, std::int32_t output);
    std::int32_t GetInputBits() const;
    std::int32_t GetOutputBits() const;
    std::int32_t InputFormat() const { return inputFormat_; }
    std::int32_t OutputFormat() const { return outputFormat_; }
    std::int32_t BufferSize() const { return bufferSize_; }
    // The recorded frames since the start, for checks while the driver rests.
    const CaptureRings* Rings() const { return rings_.get(); }
    // The message window's handling of WM_ASIOCMD; true for codes 1, 2 and 5.
    bool HandleMessage(platform::WParam code, platform::LParam lParam);
    // Why the running device stopped (empty when it did not).
    std::string DeviceError() const;

    bool ReadBlock(double* bufA, double* bufB, std::int32_t n, std::int32_t minNew, bool relatch,
                   std::int32_t delay, bool sinceReset, bool swap, std::int32_t& lastPos) override;
    bool ResetSamplingCounter() override;

private:
    void crashMarker(bool on, const std::string& name);
    void readCrashList();
    bool writeCrashList(); // false when the settings file could not be written
    void releaseInstance();
    // The rate the user chose, taken from the driver after it was set, and put back on a new
    // instance that starts at another rate it can change.
    void rememberRate();
    void restoreChosenRate();

    const std::string settingsFile_;
    const platform::WindowHandle window_;
    TAsioDriverList list_;
    std::int32_t inputs_ = -1;
    std::int32_t outputs_ = -1;
    std::int32_t selected_ = 0;
    std::int32_t input1_ = 0;
    std::int32_t input2_ = 1;
    std::int32_t outputChannel_ = 0;
    bool scan_ = true;
    bool crashed_ = false;
    std::vector<std::int32_t> groups_;
    std::int32_t delayMode_ = 0;
    std::int32_t splitRef_ = 1;
    std::atomic<bool> relatch_{true};
    bool available_ = false;
    std::vector<platform::AsioClockSource> clocks_;
    std::vector<std::string> crashedDrivers_;
    std::int32_t reenabled_ = -1;
    // The rate the user chose: the stored setting, then each rate set through the object. A new
    // instance of a driver starts at a rate of its own; opening one puts this rate back.
    std::int32_t chosenRate_ = 0;

    // Streaming state.
    std::int32_t bufferSize_ = 0;
    std::int32_t inputFormat_ = -1;
    std::int32_t outputFormat_ = -1;
    std::array<platform::AsioBufferInfo, 4> infos_{};
    int inputSlot1_ = 0;
    int inputSlot2_ = 1;
    bool secondOutput_ = false;
    std::atomic<bool> outputReadyOn_{true};
    AsioOutputFillFunction fill_ = nullptr;
    std::vector<std::uint8_t> raw1_, raw2_, outputBlock_;
    std::unique_ptr<CaptureRings> rings_;
    std::atomic<CaptureRings*> ringsForReaders_{nullptr};
    ReaderGate ringGate_;
    std::mutex outputLock_; // tried, never waited for, on the switch
};

// The program's object (null when none).
TASIOIO* ASIOIO();

// The main window's output mode (1 one channel, 2 a channel group's pair, 3 channel plus split
// reference) as the buffer creation reads it.
bool AsioOutputsSecondChannel();

} // namespace quorvel
