#pragma once

// The built-in sound card: the default device, and a measurement set-up with a known answer. Its
// one device has two inputs and two outputs. The first output is wired back to the first input
// (the reference) and, through a simulated device under test (simulated_device.h), to the second
// input (the measurement):
//
//   input 1 (reference)   = output 1, one period later
//   input 2 (measurement) = device under test applied to input 1, sample for sample, from the
//                           start of the stream (so before any output it carries the noise alone)
//
// The card runs from its own clock in real time, or by hand: with the manual clock nothing runs
// until a test calls Advance, which runs the callback on the calling thread, as fast as it goes.
// The device under test is built from the settings when a stream starts.

#include "platform/audio/audio_backend.h"
#include "platform/audio/virtual_device_settings.h"

#include <memory>
#include <string_view>

namespace quorvel::platform {

enum class VirtualClock { RealTime, Manual };

class VirtualSoundCard final : public AudioBackend {
public:
    static constexpr std::string_view kDeviceName = "Virtual Sound Card";
    static constexpr int kChannels = 2;
    static constexpr int kMinPeriod = 16;
    static constexpr int kMaxPeriod = 16384;
    static constexpr int kDefaultPeriod = 256;

    explicit VirtualSoundCard(VirtualDeviceSettings settings = {},
                              VirtualClock clock = VirtualClock::RealTime);
    // Streams still open keep working on their own until they are destroyed.
    ~VirtualSoundCard() override;

    std::string Name() const override { return "virtual"; }
    std::vector<AudioDeviceInfo> Devices() override;
    // One stream at a time; rates of kStandardSampleRates; up to two channels each way; a period
    // of kMinPeriod..kMaxPeriod frames (0 asks for kDefaultPeriod).
    AudioOpenResult Open(const AudioStreamParameters& parameters, AudioCallback& callback) override;

    // For streams started afterwards.
    void SetSettings(const VirtualDeviceSettings& settings);
    VirtualDeviceSettings Settings() const;
    VirtualClock Clock() const;

    // The device under test the settings give at this rate; `error` tells why a room file cannot
    // be used (the stream then does not start).
    struct DeviceUnderTest {
        SimulatedDeviceParameters parameters;
        std::string error;
    };
    DeviceUnderTest BuildDeviceUnderTest(int sampleRate) const;

    // Manual clock: runs the started stream for `frames` more frames on the calling thread, in
    // whole periods (a remainder is kept for the next call). Returns the periods run; 0 without a
    // started stream or with the real-time clock.
    int Advance(int frames);

    // Switches the clock of the open stream to another of kStandardSampleRates while it runs, as
    // when the card's rate is changed at the card itself: the stream goes on at the new pace
    // and tells its callback before the next block. The device under test stays as it was built.
    // False without an open stream or for a rate the card does not offer.
    bool ChangeSampleRate(int rate);

    // A device that stops answering, for the tests of what runs around a device: while the
    // device is held, the clock of a running stream stops inside the device's own work, outside
    // the callback, and neither calls the callback again nor ends (not even when the stream is
    // stopped) until the device is let go.
    void HoldDevice(bool held);
    // Clock threads waiting in the hold now; clock threads that have not ended yet (also those
    // a stop left behind).
    int HeldClockThreads() const;
    int RunningClockThreads() const;

    struct State; // shared with the streams

private:
    std::shared_ptr<State> state_;
};

} // namespace quorvel::platform
