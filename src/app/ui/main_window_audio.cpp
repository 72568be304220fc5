// The main window's audio driver and level meters: the driver's start (through the start policy),
// stop and the watchdog's restart, the 100 ms level timer that reads the input and lights the
// meters, and the messages the window receives from the drivers and the other windows.

#include "app/ui/main_window.h"

#include "app/audio_driver_control.h"
#include "app/audio_start_policy.h"
#include "app/generator_logic.h"
#include "app/ui/audio_commands.h"
#include "app/ui/level_bar.h"
#include "app/ui/main_window_helpers.h"
#include "audio/audio_control.h"
#include "audio/output_signal.h"
#include "core/mess_info.h"
#include "dsp/biquad.h"
#include "dsp/weighting_filter.h"
#include "platform/audio/rtaudio_backend.h"
#include "platform/audio/virtual_device_settings.h"
#include "platform/audio/virtual_sound_card.h"
#include "platform/ini.h"
#include "traces/ui/startup_traces.h"

#include <QLabel>
#include <QTimer>

#include <chrono>

namespace quorvel {

namespace {

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::unique_ptr<platform::AudioDevices> programDevices(const std::string& audioFile) {
    std::vector<std::unique_ptr<platform::AudioBackend>> backends;
    const platform::IniFile ini(audioFile);
    backends.push_back(
        std::make_unique<platform::VirtualSoundCard>(platform::LoadVirtualDeviceSettings(ini)));
    for (const char* api : {"pulse", "alsa"})
        if (auto backend = platform::RtAudioBackend::Create(api))
            backends.push_back(std::move(backend));
    return std::make_unique<platform::AudioDevices>(std::move(backends));
}

} // namespace

using namespace main_window;

// ---- audio and meters ----------------------------------------------------------------------

void TZORMAT::StartAudioDriver() {
    TGlobalSettings& s = startup_->Settings();
    if (s.AudioDriver >= 0) return;
    if (!audio_) {
        const std::string file = startup_->Context().AudioFile();
        platform::AudioDevices* devices = audioOptions_.devices;
        if (!devices) {
            ownDevices_ = programDevices(file);
            devices = ownDevices_.get();
        }
        audio_ = std::make_unique<TAudioDriverControl>(
            *devices, file, Handle(),
            audioOptions_.periodFrames > 0 ? audioOptions_.periodFrames
                                           : platform::WaveApi::kDefaultPeriodFrames);
    }
    audio_->SetAsioAssignments(asioAssign_.get());
    // A suppressed start (-1) leaves the configured driver as it is.
    const std::int32_t mode = s.AudioModeToStart();
    const AudioStartResult result = TAudioStartPolicy(*audio_).Start(mode, s.Allgemein.SampleRate);
    s.AudioDriver = -1;
    asioWithoutAssignment_ = result.outcome.asioWithoutAssignment;
    if (result.outcome.started) {
        // The rate the driver runs at is the program's, whatever was asked for (the wave and
        // DirectSound drivers run at the rate of their own settings): every window opened from
        // now on and the headers of the measurements take it. Also after a start on the
        // virtual card: signal and filters follow the rate it runs at.
        s.Allgemein.SampleRate = result.outcome.sampleRate;
        CurrentMessInfo().SampleRate = result.outcome.sampleRate;
        RTAMessInfo().SampleRate = result.outcome.sampleRate;
        // The live analyser's files and information box, and every MLS or sweep run from now
        // on, say what the driver captures with.
        SetDriverInputBits(audio_->InputResolution());
        RTAMessInfo().Resolution = DriverInputBits();
        s.AudioDriver = mode;
        BuildGeneratorSignal(kGeneratorMlsOrder);
        if (dBFilter())
            dBFilter()->SetSampleRate(static_cast<std::uint32_t>(result.outcome.sampleRate));
        // The filter designer works at the driver's rate from now on.
        IIRSetSampleRate(result.outcome.sampleRate);
        // The weighting curves are drawn at the rate the driver runs at.
        if (traces_) traces_->AudioStarted(result.outcome.sampleRate);
        watchdog_.Arm();
    }
    lastMeterNs_ = nowNs();
    meterRunning_ = true;
    ApplyMeterSettings();
    LevelUpdate->start();
    audioCommands_->DriverChanged();
}

void TZORMAT::StopAudioDriver() {
    meterRunning_ = false;
    LevelUpdate->stop();
    watchdog_.Disarm();
    if (audio_ && !audio_->Stop()) ReportError("Close Wave Driver");
    if (startup_) startup_->Settings().AudioDriver = -1;
    audioCommands_->DriverChanged();
}

void TZORMAT::RestartSilentDriver() {
    if (restarting_ || shutDown_) return;
    if (modes_->InSection()) {
        // A mode switch runs: no restart in the middle of it, but the watchdog watches on, so a
        // driver still silent afterwards is restarted then.
        if (startup_->Settings().AudioDriver >= 0) watchdog_.Arm();
        return;
    }
    restarting_ = true;
    ++driverRestarts_;
    // The driver's start mutes the generator; one that sounded sounds again afterwards.
    const bool sounding = !IsOutputMuted();
    TGlobalSettings& s = startup_->Settings();
    const std::int32_t mode = s.AudioModeToStart();
    LevelUpdate->stop();
    watchdog_.Disarm();
    s.AudioDriver = -1;
    const std::chrono::milliseconds timeout(audioOptions_.restartTimeoutMs);
    const bool started = audio_ && TAudioStartPolicy(*audio_)
                                       .RestartSilent(mode, s.Allgemein.SampleRate, timeout)
                                       .outcome.started;
    if (started) {
        s.AudioDriver = mode;
        watchdog_.Arm();
    }
    // Without a driver nothing sounds, and the button says so.
    ToggleGenerator(started && sounding);
    lastMeterNs_ = nowNs();
    if (meterRunning_) LevelUpdate->start();
    audioCommands_->DriverChanged();
    restarting_ = false;
    // A driver that does not come back: the user chooses the audio set-up anew.
    if (!started && CurrentWindow() != kAudioSettingsPage) OpenSettingsPage(kAudioSettingsPage);
}

void TZORMAT::ApplyMeterSettings() {
    const TGlobalSettings& s = startup_->Settings();
    LevelMeterSettings m;
    m.RMSTimeMS = s.Anzeige.RMSTimeMS;
    m.FilterModeVU = s.Anzeige.FilterModeVU;
    m.ShowAbsVal = s.Anzeige.ShowAbsVal;
    m.PeakFallTime = s.Anzeige.PeakFallTime;
    m.RefDB = s.Anzeige.RefDB;
    meter_.ApplySettings(m, s.Allgemein.SampleRate);
    const char* unit = "dB";
    if (m.FilterModeVU == 1) unit = "dB(A)";
    if (m.FilterModeVU == 2) unit = "dB(C)";
    RMSlabel->setText(QString::fromStdString(m.FilterModeVU == 3 ? LanguageTextOr(1203, "dB CF")
                                                                 : std::string(unit)));
}

void TZORMAT::ResetLevelMeters() {
    pLL->ResetElements();
    pLR->ResetElements();
}

QString TZORMAT::LevelText() const {
    return pRMS->text();
}

// While a driver delivers, the level tick rides on the heartbeat that comes last before the
// tick is due, instead of waking the program once more a few milliseconds later (see
// level_tick_rider.h). Without heartbeats the timer ticks as before (and counts the watchdog
// down).
void TZORMAT::levelTickWithHeartbeat() {
    const std::int64_t remaining =
        meterRunning_ && LevelUpdate->isActive() ? LevelUpdate->remainingTime() : -1;
    if (!tickRider_.Heartbeat(nowNs(), remaining, LevelUpdate->interval())) return;
    ++levelTicksWithHeartbeat_;
    LevelUpdateTimer();
}

void TZORMAT::LevelUpdateTimer() {
    ++levelTicks_;
    if (watchdog_.Tick())
        platform::PostMessage(Handle(), platform::WM_AUDIOCMD, kAudioCmdSilent, 0);
    LevelUpdate->stop();
    try {
        const std::int32_t rate = startup_->Settings().Allgemein.SampleRate;
        const std::int64_t now = nowNs();
        const std::int32_t n = TLevelMeter::BlockLength((now - lastMeterNs_) * 1e-9, rate);
        lastMeterNs_ = now;
        std::int32_t lastPos = -1;
        if (rate >= 1 &&
            ReadInputBlock(meterBufA_.data(), meterBufB_.data(), n, 0, false, 0, false, lastPos)) {
            updateLevelDisplay(
                meter_.Process(meterBufA_.data(), meterBufB_.data(), n, rate, dBFilter()));
            pRMS->setText(QString::fromStdString(meter_.NumberText()));
        }
    } catch (...) {
        ReportError("STARTZOR Levelupdate");
        return;
    }
    if (meterRunning_) LevelUpdate->start();
}

void TZORMAT::updateLevelDisplay(const LevelReading& r) {
    if (!r.show) return;
    lastReading_ = r;
    pLL->ShowLevels(r.rmsA, r.peakA);
    pLR->ShowLevels(r.rmsB, r.peakB);
}

platform::MessageResult TZORMAT::handleMessage(platform::MessageId msg, platform::WParam wParam,
                                               platform::LParam lParam) {
    if (audio_ && audio_->HandleMessage(msg, wParam, lParam)) return 0;
    if (msg == platform::WM_AUDIOCMD) {
        audioCommands_->HandleAudioCommand(wParam);
        if (wParam == kAudioHeartbeat) levelTickWithHeartbeat();
        return 0;
    }
    if (msg == platform::WM_GENERATORCMD) {
        const bool muted = IsOutputMuted();
        switch (wParam) {
        case kGeneratorMute:
            if (!muted) SetOutputMuted(true);
            break;
        case kGeneratorUnmute:
            if (muted) SetOutputMuted(false);
            break;
        case kGeneratorOff:
            if (!muted) ToggleGenerator(false);
            break;
        case kGeneratorOn:
            if (muted) ToggleGenerator(true);
            break;
        case kGeneratorShowState:
            ShowGeneratorState();
            break;
        default:
            break;
        }
    }
    return 0;
}

} // namespace quorvel
