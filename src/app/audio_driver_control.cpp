/*
 * Starts, stops and restarts one of three audio drivers according to the audio mode. Start creates
 * the driver object, checks its devices and format, begins streaming, and only then registers the
 * object for the capture read and records the mode in `running_`. Stop goes the other way: it
 * withdraws the object from the capture read, stops it, delivers waiting messages and frees it.
 * Restart joins the two under one time limit. The stored device names in the settings file link
 * ChooseVirtualCard to the next Start, and failures come back in the outcome's `problem` text.
 */
#include "app/audio_driver_control.h"

#include "audio/audio_control.h"
#include "audio/output_signal.h"
#include "core/error_log.h"
#include "platform/audio/virtual_sound_card.h"
#include "platform/ini.h"
#include "platform/text.h"

#include <algorithm>
#include <utility>

namespace quorvel {

namespace {

// Serves both the wave and the DirectSound driver, which offer the same listing methods. Names
// must match exactly, including upper and lower case.
template <class Driver>
bool listed(const Driver& driver, bool input, const std::string& name) {
    const std::int32_t count = input ? driver.InputDeviceCount() : driver.OutputDeviceCount();
    for (std::int32_t i = 0; i < count; ++i)
        if ((input ? driver.InputDeviceName(i) : driver.OutputDeviceName(i)) == name) return true;
    return false;
}

// The stored device names of `section` that the driver does not list; the problem for the user.
template <class Driver>
void checkStoredDevices(const Driver& driver, const std::string& file, std::string_view section,
                        AudioStartOutcome& outcome) {
    const platform::IniFile ini(file);
    // Input is checked before output, so when both are missing the problem text names the output
    // device. An empty stored name means no choice was made and does not count as missing.
    for (const bool input : {true, false}) {
        const std::string name = ini.ReadString(section, input ? "Input" : "Output", "");
        if (!name.empty() && !listed(driver, input, name)) {
            outcome.deviceMissing = true;
            outcome.problem = "The audio device \"" + name + "\" is not available.";
        }
    }
}

} // namespace

TAudioDriverControl::TAudioDriverControl(platform::AudioDevices& devices,
                                         std::string audioSettingsFile,
                                         platform::WindowHandle window, int periodFrames)
    : devices_(devices), waveApi_(devices, periodFrames),
      settingsFile_(std::move(audioSettingsFile)), window_(window),
      directApi_(devices, periodFrames) {
    // `asioHost_` stays null when a host is already loaded; the destructor relies on this to
    // remove only a host installed here.
    if (!IsOpenAsioLoaded()) {
        asioHost_ = std::make_unique<platform::AsioHost>(devices_);
        SetAsioHost(asioHost_.get());
    }
}

TAudioDriverControl::~TAudioDriverControl() {
    Stop();
    // A driver that would not stop is still freed now: its own destructor stops what it can.
    wave_.reset();
    direct_.reset();
    asio_.reset();
    // Comes after `asio_` is freed and before the host itself goes with the members, so the global
    // pointer does not outlast the host.
    if (asioHost_) SetAsioHost(nullptr);
}

AudioStartOutcome TAudioDriverControl::Start(std::int32_t audioMode, std::int32_t sampleRate) {
    AudioStartOutcome outcome;
    outcome.sampleRate = sampleRate;
    // The mode is not compared: asking for mode 1 while mode 0 runs changes nothing. Changing the
    // mode needs Stop or Restart.
    if (running_ >= 0) {
        outcome.started = true;
        return outcome;
    }
    // Marks the step reached, for the error text in the catch block: 1 to 3 wave, 4 and 5
    // DirectSound, 20 and 21 ASIO, 7 streaming started, 8 evaluating the result.
    int p = 0;
    try {
        if (audioMode == kAudioDriverWave) {
            p = 1;
            devices_.Refresh();
            // An object that an earlier Stop had to keep is used again here.
            if (!wave_) wave_ = std::make_unique<TWaveIO>(waveApi_, settingsFile_, window_);
            p = 2;
            if (!IsOutputMuted()) SetOutputMuted(true);
            checkStoredDevices(*wave_, settingsFile_, kWaveSection, outcome);
            p = 3;
            // With a stored device missing, nothing is opened, and `deviceMissing` lets the caller
            // offer another device.
            if (!outcome.deviceMissing) {
                if (wave_->InputDeviceCount() < 1 || wave_->OutputDeviceCount() < 0) {
                    outcome.problem = "No audio device found.";
                } else if (wave_->GetSampleRate() <= 0) {
                    outcome.problem = "The audio device does not accept the stored format.";
                } else if (!wave_->Start(FillOutputDoubles)) {
                    outcome.problem = "The audio device could not be started.";
                } else {
                    p = 7;
                    outcome.started = true;
                    // The rate the device runs at is the program's rate, whatever it asked for.
                    outcome.sampleRate = wave_->GetSampleRate();
                }
            }
        } else if (audioMode == kAudioDriverDirect) {
            p = 4;
            devices_.Refresh();
            if (!direct_) direct_ = std::make_unique<TDirectIO>(directApi_, settingsFile_, window_);
            if (!IsOutputMuted()) SetOutputMuted(true);
            checkStoredDevices(*direct_, settingsFile_, kDirectSection, outcome);
            p = 5;
            if (!outcome.deviceMissing) {
                if (direct_->InputDeviceCount() < 1 || direct_->OutputDeviceCount() < 1) {
                    outcome.problem = "No audio device found.";
                } else if (direct_->FormatFlags() == 0) {
                    outcome.problem = "The audio device does not accept the stored format.";
                } else if (!direct_->Start()) {
                    outcome.problem = "The audio device could not be started.";
                } else {
                    p = 7;
                    outcome.started = true;
                    if (direct_->GetSampleRate() > 0) outcome.sampleRate = direct_->GetSampleRate();
                }
            }
        } else if (audioMode == kAudioDriverAsio) {
            startAsio(outcome, p);
        } else {
            outcome.problem = "No driver for audio mode " + std::to_string(audioMode) + ".";
        }
        p = 8;
        // Applies to each mode: a driver that streams without a known rate counts as failed, and
        // the branch below stops it again.
        if (outcome.started && outcome.sampleRate <= 0) {
            outcome.started = false;
            outcome.problem = "No sample rate.";
        }
        if (outcome.started) {
            SetAudioStartFailed(false);
            // The casts give the branches of the conditional one common pointer type.
            CaptureDriver* const object =
                audioMode == kAudioDriverAsio     ? static_cast<CaptureDriver*>(asio_.get())
                : audioMode == kAudioDriverDirect ? static_cast<CaptureDriver*>(direct_.get())
                                                  : wave_.get();
            SetAudioDriver(audioMode, object);
            running_ = audioMode;
        } else {
            SetAudioStartFailed(true);
            Stop();
            // With the objects gone, the next Start constructs them anew, for example after
            // ChooseVirtualCard has rewritten the settings.
            wave_.reset();
            direct_.reset();
            if (!outcome.problem.empty()) AudioErrorText(0, outcome.problem);
        }
    } catch (const std::exception& e) {
        ReportError("Another Audio Error, ID: " + std::to_string(p) +
                    ", WaveID: " + std::to_string(audioMode) + " " + e.what());
        SetAudioStartFailed(true);
        outcome.started = false;
        running_ = -1;
    }
    return outcome;
}

// Both the mode and the object are tested, since an object can exist without being the running
// driver, as after a failed stop.
std::int32_t TAudioDriverControl::InputResolution() const {
    if (running_ == kAudioDriverWave && wave_) return wave_->GetInputResolution();
    if (running_ == kAudioDriverDirect && direct_) return direct_->GetInputResolution();
    if (running_ == kAudioDriverAsio && asio_) return asio_->GetInputBits();
    return 0;
}

bool TAudioDriverControl::Stop() {
    bool stopped = true;
    try {
        if (wave_) {
            // Withdrawn first, so the capture read does not use a driver that is stopping.
            ForgetAudioDriver(wave_.get());
            if (wave_->Stop()) {
                // Delivers waiting notifications while the object they are passed to still exists.
                platform::ProcessMessages();
                wave_.reset();
            } else {
                ReportError("Wave Driver Stop");
                stopped = false;
            }
        }
        if (direct_) {
            ForgetAudioDriver(direct_.get());
            if (direct_->Stop()) {
                platform::ProcessMessages();
                direct_.reset();
            } else {
                ReportError("DirectSound Driver Stop");
                stopped = false;
            }
        }
        stopAsio();
        // Cleared even when a driver was kept, so a later Start does not take it for a running one
        // and return early.
        running_ = -1;
    } catch (...) {
        ReportError("Close Wave Driver");
        stopped = false;
    }
    return stopped;
}

// The limit is checked only after Start returns; it does not interrupt a slow driver. With a
// timeout of 3000 ms, a stop of 2000 ms and a start of 1500 ms make 3500 ms, so the restart fails
// although the driver came up.
AudioStartOutcome TAudioDriverControl::Restart(std::int32_t audioMode, std::int32_t sampleRate,
                                               std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    AudioStartOutcome outcome;
    outcome.sampleRate = sampleRate;
    if (!Stop()) {
        outcome.problem = "The audio driver did not stop.";
        SetAudioStartFailed(true);
        return outcome;
    }
    outcome = Start(audioMode, sampleRate);
    if (outcome.started && Clock::now() - begin > timeout) {
        ReportError("TO Audio restart");
        Stop();
        // Start cleared this flag when it succeeded, so it has to be set again.
        SetAudioStartFailed(true);
        outcome.started = false;
        outcome.problem = "The audio driver took too long to start again.";
    }
    return outcome;
}

// Changes only the settings file; a running driver is not touched, and the names are checked at
// the next Start.
void TAudioDriverControl::ChooseVirtualCard() {
    platform::IniFile ini(settingsFile_);
    const std::string name(platform::VirtualSoundCard::kDeviceName);
    ini.WriteString(kWaveSection, "Input", name);
    ini.WriteString(kWaveSection, "Output", name);
    // The stored name is later compared exactly with the DirectSound device list, so its upper
    // case matters.
    ini.WriteString(kDirectSection, "Input", platform::ToUpperAscii(name));
    ini.WriteString(kDirectSection, "Output", platform::ToUpperAscii(name));
}

bool TAudioDriverControl::HandleMessage(platform::MessageId msg, platform::WParam wParam,
                                        platform::LParam lParam) {
    // The ASIO command is refused without an ASIO object; all other messages go to the wave
    // dispatcher.
    if (msg == platform::WM_ASIOCMD) return asio_ && asio_->HandleMessage(wParam, lParam);
    return DispatchWaveMessage(wave_.get(), window_, msg, wParam, lParam);
}

} // namespace quorvel
