#pragma once

// The ASIO-like device layer the ASIO driver object is written against. It lists "drivers" (the
// virtual sound card, JACK servers and ALSA devices of an AudioDevices list) with stable
// identifiers, and creates a driver instance for one of them. An instance answers the operations
// an ASIO host expects: init, channel counts and names with their groups and sample types, buffer
// sizes, sample rates, clock sources, double buffers for chosen channels, start and stop, and it
// calls the host's buffer-switch callback once per device period with the half that was just
// recorded and is to be played next: the time-info form (with the sample position, the system
// time and the rate) when the host gives one and answers kAsioSupportsTimeInfo, else the plain
// one. When the device's clock changes its rate under a running stream, the instance takes the
// new rate and calls the host's sample-rate callback (on the audio thread).
//
// An instance opens one duplex stream on its device at init and keeps it open (closed by its
// destruction). The buffer size is the stream's period: a device that fixes its period (a JACK
// server) offers that size only. Switches come on the stream's audio thread with the direct-
// processing flag set, unless the host asked otherwise (AsioHostOptions). When the device goes
// away while running (a server stops, a card is unplugged), the instance stops switching and asks
// the host for a reset (message selector kAsioResetRequest) from a thread of its own; the reason
// is in LastError.

#include "platform/audio/audio_backend.h"
#include "platform/audio/device_samples.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::platform {

using AsioError = std::int32_t;
inline constexpr AsioError ASE_OK = 0;
inline constexpr AsioError ASE_SUCCESS = 0x3F4847A0;
inline constexpr AsioError ASE_NotPresent = -1000;
inline constexpr AsioError ASE_HWMalfunction = -999;
inline constexpr AsioError ASE_InvalidParameter = -998;
inline constexpr AsioError ASE_InvalidMode = -997;
inline constexpr AsioError ASE_SPNotAdvancing = -996;
inline constexpr AsioError ASE_NoClock = -995;
inline constexpr AsioError ASE_NoMemory = -994;

// Sample types by their ASIO numbers.
inline constexpr std::int32_t ASIOSTInt16MSB = 0;
inline constexpr std::int32_t ASIOSTInt24MSB = 1;
inline constexpr std::int32_t ASIOSTInt32MSB = 2;
inline constexpr std::int32_t ASIOSTFloat32MSB = 3;
inline constexpr std::int32_t ASIOSTFloat64MSB = 4;
inline constexpr std::int32_t ASIOSTInt16LSB = 16;
inline constexpr std::int32_t ASIOSTInt24LSB = 17;
inline constexpr std::int32_t ASIOSTInt32LSB = 18;
inline constexpr std::int32_t ASIOSTFloat32LSB = 19;
inline constexpr std::int32_t ASIOSTFloat64LSB = 20;

// Message selectors of the host's message callback.
inline constexpr std::int32_t kAsioSelectorSupported = 1;
inline constexpr std::int32_t kAsioEngineVersion = 2;
inline constexpr std::int32_t kAsioResetRequest = 3;
inline constexpr std::int32_t kAsioSupportsTimeInfo = 7;

// What the time-info buffer switch gets as its parameters (valid for the call only).
inline constexpr std::uint32_t kAsioSystemTimeValid = 1;
inline constexpr std::uint32_t kAsioSamplePositionValid = 2;
inline constexpr std::uint32_t kAsioSampleRateValid = 4;
struct AsioTimeInfo {
    double speed = 1.0;
    std::int64_t systemTimeNs = 0;   // steady clock at the switch
    std::int64_t samplePosition = 0; // frames delivered before this half
    double sampleRate = 0;
    std::uint32_t flags = 0;
};

struct AsioClockSource {
    std::int32_t index = 0;
    std::int32_t associatedChannel = -1;
    std::int32_t associatedGroup = -1;
    std::int32_t isCurrentSource = 0;
    std::array<char, 32> name{};
};

struct AsioChannelInfo {
    std::int32_t channel = 0;
    std::int32_t isInput = 0;
    std::int32_t isActive = 0;
    std::int32_t channelGroup = 0;
    std::int32_t type = 0;
    std::array<char, 32> name{};
};

struct AsioBufferInfo {
    std::int32_t isInput = 0;
    std::int32_t channelNum = 0;
    std::array<void*, 2> buffers{};
};

struct AsioCallbacks {
    void (*bufferSwitch)(std::int32_t index, std::int32_t directProcess) = nullptr;
    void (*sampleRateDidChange)(double rate) = nullptr;
    std::int32_t (*asioMessage)(std::int32_t selector, std::int32_t value, void* message,
                                double* opt) = nullptr;
    // `params` points to an AsioTimeInfo.
    void* (*bufferSwitchTimeInfo)(void* params, std::int32_t index,
                                  std::int32_t directProcess) = nullptr;
};

// The operations of a driver instance, in the order of the interface's slots.
class AsioDriver {
public:
    virtual ~AsioDriver() = default;
    // 1 when the device is there and its stream opened, else 0 (see getErrorMessage).
    virtual std::int32_t init(std::uintptr_t sysHandle) = 0;
    virtual std::string getDriverName() = 0;
    virtual std::int32_t getDriverVersion() = 0;
    virtual std::string getErrorMessage() = 0;
    virtual AsioError start() = 0;
    virtual AsioError stop() = 0;
    virtual AsioError getChannels(std::int32_t* inputs, std::int32_t* outputs) = 0;
    virtual AsioError getLatencies(std::int32_t* input, std::int32_t* output) = 0;
    virtual AsioError getBufferSize(std::int32_t* minSize, std::int32_t* maxSize,
                                    std::int32_t* preferred, std::int32_t* granularity) = 0;
    virtual AsioError canSampleRate(double rate) = 0;
    virtual AsioError getSampleRate(double* rate) = 0;
    virtual AsioError setSampleRate(double rate) = 0;
    // `count` in: room in `sources`; out: the number reported.
    virtual AsioError getClockSources(AsioClockSource* sources, std::int32_t* count) = 0;
    virtual AsioError setClockSource(std::int32_t index) = 0;
    virtual AsioError getSamplePosition(std::int64_t* samples, std::int64_t* timeStamp) = 0;
    virtual AsioError getChannelInfo(AsioChannelInfo* info) = 0;
    virtual AsioError createBuffers(AsioBufferInfo* infos, std::int32_t count,
                                    std::int32_t bufferSize, const AsioCallbacks* callbacks) = 0;
    virtual AsioError disposeBuffers() = 0;
    virtual AsioError controlPanel() = 0;
    virtual AsioError future(std::int32_t selector, void* opt) = 0;
    virtual AsioError outputReady() = 0;

    // Why the device stopped or could not be opened; empty when it runs well.
    virtual std::string LastError() const = 0;
};

// One entry of the driver list.
struct AsioDriverEntry {
    std::string id;   // stable: the backend's name, ":", the device's name
    std::string name; // shown to the user and stored by the settings
};

struct AsioHostOptions {
    // The sample type of the virtual card and of ALSA devices; JACK is always Float32LSB.
    std::int32_t sampleType = ASIOSTInt32LSB;
    // The period asked of devices that let the host choose.
    int preferredBufferSize = 256;
    // Call the buffer switch with the direct-processing flag set.
    bool directProcess = true;
    // A running device that has not called for this long has gone (0: never decided).
    int stallTimeoutMs = 2000;
};

class AsioHost {
public:
    // `devices` must outlive the host and every instance it creates.
    explicit AsioHost(AudioDevices& devices, AsioHostOptions options = {});
    ~AsioHost();
    AsioHost(const AsioHost&) = delete;
    AsioHost& operator=(const AsioHost&) = delete;

    // The drivers now present: the devices of the virtual, JACK and ALSA backends that have at
    // least one input or output.
    std::vector<AsioDriverEntry> Drivers() const;
    // A new instance of the driver with this identifier; null when there is none.
    std::unique_ptr<AsioDriver> CreateInstance(const std::string& id) const;

    const AsioHostOptions& Options() const { return options_; }
    void SetOptions(const AsioHostOptions& options) { options_ = options; }

    // Hands every instance CreateInstance makes through `wrap` first (empty: as made). For the
    // answers a device cannot be made to give, a failing stop say.
    using InstanceWrapper =
        std::function<std::unique_ptr<AsioDriver>(std::unique_ptr<AsioDriver> instance)>;
    void SetInstanceWrapper(InstanceWrapper wrap) { wrap_ = std::move(wrap); }

private:
    AudioDevices& devices_;
    AsioHostOptions options_;
    InstanceWrapper wrap_;
};

// The layout of a supported sample type; false for the others.
bool AsioSampleLayout(std::int32_t type, SampleLayout& layout);

// The settings window of the devices of one backend that have settings of their own (the
// virtual card's): the user interface supplies it, as a driver supplies its control panel, and a
// driver instance's controlPanel opens it for its device (on the UI thread; its result is
// controlPanel's). The devices of a backend without one have no settings window: their
// controlPanel answers ASE_NotPresent. An empty panel removes the backend's.
using DeviceSettingsPanel =
    std::function<AsioError(AudioBackend& backend, const std::string& deviceName)>;
void SetDeviceSettingsPanel(const std::string& backendName, DeviceSettingsPanel panel);

} // namespace quorvel::platform
