#pragma once

// Sound devices behind one interface. A backend lists its devices and opens a duplex stream on
// one of them; the stream calls a real-time callback with a block of input and asks for a block of
// output. Two kinds exist: the virtual sound card (virtual_sound_card.h), the default device and
// what tests use, and real hardware through RtAudio (rtaudio_backend.h). AudioDevices puts the
// devices of several backends into one list.
//
// Samples are interleaved doubles with full scale 1.0. Nothing here throws; failures come back as
// text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

struct AudioDeviceInfo {
    std::string name;
    int inputChannels = 0;
    int outputChannels = 0;
    std::vector<int> sampleRates; // rates the device accepts
    int preferredSampleRate = 0;
    bool isDefaultInput = false;
    bool isDefaultOutput = false;

    bool SupportsRate(int rate) const;
};

struct AudioStreamParameters {
    int device = 0; // index into the backend's Devices()
    int sampleRate = 48000;
    int inputChannels = 2;  // 0: no input
    int outputChannels = 2; // 0: no output
    int periodFrames = 256; // asked for; the stream tells what it got
};

struct AudioStatus {
    bool inputOverflow = false;   // input was lost before this block
    bool outputUnderflow = false; // output ran dry before this block
};

// What a stream calls. Process runs on the stream's audio thread, never twice at once, and must
// not block, allocate, log or throw: it only moves samples. `input` holds frames * input channels
// samples (null without input), `output` frames * output channels samples, zeroed before the
// call (null without output).
class AudioCallback {
public:
    virtual void Process(const double* input, double* output, int frames,
                         AudioStatus status) noexcept = 0;
    // The device's clock changed to `rate` under the running stream (an external clock, a rate
    // set at the device itself); comes on the audio thread before the first block at the new
    // rate.
    virtual void SampleRateChanged(int rate) noexcept { (void)rate; }
    // Frames the client holds ready for the device now (room for input, samples of output),
    // that it takes without running again: a clock that runs several periods in one wake-up runs
    // no more than these, so it loses no frame a period-by-period device would have kept. Asked
    // on the audio thread; must not block. Unbounded unless the client says otherwise.
    static constexpr long long kUnboundedFrames = 1LL << 40;
    virtual long long FramesAhead() const noexcept { return kUnboundedFrames; }

protected:
    ~AudioCallback() = default;
};

// An open stream. Destroying it stops and closes it.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    // Starts calling the callback. False (see LastError) when the device refuses.
    virtual bool Start() = 0;
    // Stops calling it: when Stop returns, the callback is not running and will not run again
    // until the next Start.
    virtual void Stop() = 0;
    virtual bool Running() const = 0;
    virtual int SampleRate() const = 0;
    virtual int PeriodFrames() const = 0; // frames per callback, as far as the device says
    virtual int InputChannels() const = 0;
    virtual int OutputChannels() const = 0;
    // Frames between an output sample handed to the device and its return at an input wired to
    // that output, as far as the device knows it (0 when it does not).
    virtual int LoopLatencyFrames() const = 0;
    // Blocks in which input or output was lost since the stream opened.
    virtual std::int64_t XrunCount() const = 0;
    // The last failure of Start or of the running stream (a vanished server); empty when none.
    virtual std::string LastError() const = 0;
};

struct AudioOpenResult {
    std::unique_ptr<AudioStream> stream; // null on failure
    std::string error;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    // "virtual", "alsa", "pulse", "jack".
    virtual std::string Name() const = 0;
    // The devices now present; may be empty. Enumeration may take a while (it probes hardware):
    // not for the audio thread.
    virtual std::vector<AudioDeviceInfo> Devices() = 0;
    // Opens a stream on one device; the callback must outlive the stream.
    virtual AudioOpenResult Open(const AudioStreamParameters& parameters,
                                 AudioCallback& callback) = 0;
};

// One device of an AudioDevices list.
struct AudioDeviceEntry {
    AudioBackend* backend = nullptr;
    int index = 0; // in backend->Devices()
    AudioDeviceInfo info;
    std::string name; // the name shown to the user: the virtual card's own, else "API: device"
};

// The program's devices: each backend's devices in the backends' order (the virtual card first,
// so it is the default). Owns the backends. Not thread-safe: enumerate on one thread.
class AudioDevices {
public:
    explicit AudioDevices(std::vector<std::unique_ptr<AudioBackend>> backends);
    ~AudioDevices();
    AudioDevices(const AudioDevices&) = delete;
    AudioDevices& operator=(const AudioDevices&) = delete;

    // Lists the devices again (at creation too).
    void Refresh();
    const std::vector<AudioDeviceEntry>& Entries() const { return entries_; }
    // Index of the first entry with exactly this name.
    std::optional<std::size_t> Find(std::string_view name) const;
    AudioBackend* Backend(std::string_view backendName) const;

private:
    std::vector<std::unique_ptr<AudioBackend>> backends_;
    std::vector<AudioDeviceEntry> entries_;
};

// Sample rates the virtual card offers and the hardware backends are probed for.
inline constexpr int kStandardSampleRates[] = {8000,  11025, 16000, 22050,  32000, 44100,
                                               48000, 88200, 96000, 176400, 192000};

} // namespace quorvel::platform
