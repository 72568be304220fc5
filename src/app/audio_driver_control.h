#pragma once

// The main window's audio driver: the sound devices (the virtual sound card first, so it is the
// default, then the real hardware), the wave layer over them, and the driver object that the
// configured `AudioMode` asks for. It starts and stops the driver, hands the driver's device
// notifications on, and restarts a driver that stopped reporting.
//
// The wave driver (mode 0), the DirectSound driver (mode 1, over the looping-buffer layer) and the
// ASIO driver (mode 2, over the program's ASIO-like layer on the same devices) start here; a mode
// without a driver fails to start and leaves audio unusable until the audio set-up chooses
// another.

#include "audio/asio_driver.h"
#include "audio/direct_driver.h"
#include "audio/wave_driver.h"
#include "platform/audio/asio_api.h"
#include "platform/audio/audio_backend.h"
#include "platform/audio/direct_sound_api.h"
#include "platform/audio/wave_api.h"
#include "platform/messages/window_messages.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace quorvel {

struct AudioStartOutcome {
    bool started = false;
    std::int32_t sampleRate = 0; // the rate in use after the start (unchanged on failure)
    // Why the start failed, for the user: a named device that is gone, no device, a mode
    // this program has no driver for.
    std::string problem;
    bool deviceMissing = false; // a configured device is not in the device list
    // The ASIO driver whose device has no channel assignment, when that stopped the start.
    std::string asioWithoutAssignment;
};

class TASIOAssign;

// What the start policy needs of a driver control (core/audio_start_policy.h).
class AudioStarter {
public:
    virtual AudioStartOutcome Start(std::int32_t audioMode, std::int32_t sampleRate) = 0;
    virtual AudioStartOutcome Restart(std::int32_t audioMode, std::int32_t sampleRate,
                                      std::chrono::milliseconds timeout) = 0;
    virtual void ChooseVirtualCard() = 0;

protected:
    ~AudioStarter() = default;
};

class TAudioDriverControl final : public AudioStarter {
public:
    // `devices` must outlive the control; `window` gets the driver's notifications.
    TAudioDriverControl(platform::AudioDevices& devices, std::string audioSettingsFile,
                        platform::WindowHandle window,
                        int periodFrames = platform::WaveApi::kDefaultPeriodFrames);
    ~TAudioDriverControl();
    TAudioDriverControl(const TAudioDriverControl&) = delete;
    TAudioDriverControl& operator=(const TAudioDriverControl&) = delete;

    // StartAudioDriver for `audioMode`: nothing when a driver runs. The outcome's rate is the
    // rate the driver runs at: the wave and DirectSound drivers run at the rate of their own
    // settings, the ASIO driver is set to `sampleRate` (0: it keeps its own). Sets the capture
    // read's driver and `AudioStartFailed`.
    AudioStartOutcome Start(std::int32_t audioMode, std::int32_t sampleRate) override;
    // StopAudioDriver: takes the driver away from the capture read, stops and frees it. False
    // when the driver did not stop (it is then kept, so that nothing is freed under a device).
    bool Stop();
    // Stop and start again, within `timeout` in all; the outcome of the start (a start that
    // overran the time is reported as failed and the driver stopped again).
    AudioStartOutcome Restart(std::int32_t audioMode, std::int32_t sampleRate,
                              std::chrono::milliseconds timeout) override;
    // Points the wave and DirectSound settings at the virtual sound card for both directions.
    void ChooseVirtualCard() override;

    // The wave notifications and the heartbeat, as the main window receives them.
    bool HandleMessage(platform::MessageId msg, platform::WParam wParam, platform::LParam lParam);

    // -1 none, else the running driver.
    std::int32_t AudioDriver() const { return running_; }
    // Bits per input sample of the running driver; 0 while none runs.
    std::int32_t InputResolution() const;
    TWaveIO* WaveIO() const { return wave_.get(); }
    TDirectIO* DirectIO() const { return direct_.get(); }
    TASIOIO* AsioIO() const { return asio_.get(); }
    // The table of ASIO channel assignments the ASIO start looks its driver up in (not owned;
    // without one the ASIO driver cannot start).
    void SetAsioAssignments(const TASIOAssign* table) { assignments_ = table; }
    // The assignment the running ASIO driver uses; -1 while no ASIO driver runs.
    std::int32_t ActiveAsioAssignment() const {
        return running_ == kAudioDriverAsio ? activeAssignment_ : -1;
    }
    // The assignment chosen last, also while no ASIO driver runs (-1 none).
    std::int32_t ActiveAssignment() const { return activeAssignment_; }
    // With an ASIO driver object and an assignment other than the active one: it becomes the
    // active one and the driver restarts on its channels. False when nothing changed.
    bool SelectAsioAssignment(std::int32_t index);
    platform::WaveApi& WaveLayer() { return waveApi_; }
    platform::DirectSoundApi& DirectLayer() { return directApi_; }
    const std::string& SettingsFile() const { return settingsFile_; }

private:
    // The ASIO branch of Start: a new driver object on the stored driver, the channels of its
    // assignment, the rate, and the streaming. Fills `outcome` (started, rate, problem).
    void startAsio(AudioStartOutcome& outcome, int& progress);
    void stopAsio();

    platform::AudioDevices& devices_;
    platform::WaveApi waveApi_;
    std::string settingsFile_;
    platform::WindowHandle window_;
    std::unique_ptr<TWaveIO> wave_;
    platform::DirectSoundApi directApi_;
    std::unique_ptr<TDirectIO> direct_;
    // The ASIO-like layer over the devices, installed while the control lives (unless a host
    // was installed before it).
    std::unique_ptr<platform::AsioHost> asioHost_;
    std::unique_ptr<TASIOIO> asio_;
    const TASIOAssign* assignments_ = nullptr;
    std::int32_t activeAssignment_ = -1;
    std::int32_t running_ = -1;
};

} // namespace quorvel
