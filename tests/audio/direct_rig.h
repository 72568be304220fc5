#pragma once

// What the DirectSound driver tests share: the virtual sound card on the manual clock (and, when
// asked, a device that cannot be opened or one whose open hangs), the looping-buffer layer over
// them, an audio settings file, the program's output ring playing a known table, and a window
// that counts what the driver posts to the main window.

#include "audio/audio_control.h"
#include "audio/direct_driver.h"
#include "audio/output_signal.h"
#include "core/global_settings.h"
#include "core/isolated_user.h"
#include "core/program_constants.h"
#include "platform/audio/direct_sound_api.h"
#include "platform/audio/virtual_sound_card.h"
#include "platform/ini.h"
#include "platform/sync/synchronize.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace quorvel::test {

// A device whose open does not return until the test lets it.
class HangingBackend final : public platform::AudioBackend {
public:
    std::string Name() const override { return "hanging"; }
    std::vector<platform::AudioDeviceInfo> Devices() override {
        return {{"Stuck Card", 2, 2, {44100, 48000}}};
    }
    platform::AudioOpenResult Open(const platform::AudioStreamParameters&,
                                   platform::AudioCallback&) override {
        std::unique_lock lock(mutex_);
        ++opens;
        released_.wait(lock, [this] { return release_; });
        return {nullptr, "gave up"};
    }
    void Release() {
        {
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
    }
    int Opens() {
        std::lock_guard lock(mutex_);
        return opens;
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    int opens = 0;
};

struct DirectSettings {
    std::int32_t rate = 48000;
    std::int32_t resIn = 16;
    std::int32_t resOut = 16;
    bool extIn = true;
    bool extOut = true;
    bool forceSplit = false;
    std::int32_t ibs = 1024;
    std::int32_t obs = 1024;
    std::string input = "VIRTUAL SOUND CARD";
    std::string output = "VIRTUAL SOUND CARD";
};

class DirectRig {
public:
    static constexpr int kPeriod = 256;
    static constexpr std::size_t kTableLength = 1000;

    explicit DirectRig(bool withHanging = false,
                       platform::VirtualClock clock = platform::VirtualClock::Manual) {
        platform::SetUiThread();
        ProgramConstantsOptions options;
        options.programFolder = user.programFolder().string();
        options.allocateWorkBuffers = false;
        started_ = StartProgramConstants(options);
        SetErrorLogFolder((user.dir / "log").string());
        GlobalSettings() = TGlobalSettings{};
        GlobalSettings().Allgemein.SampleRate = 48000;
        GlobalSettings().Audio.AudioMode = kAudioDriverDirect;

        platform::VirtualDeviceSettings quiet;
        quiet.noiseDb = platform::kNoNoiseDb;
        quiet.room = platform::VirtualRoom::None;
        auto virtualCard = std::make_unique<platform::VirtualSoundCard>(quiet, clock);
        card = virtualCard.get();
        std::vector<std::unique_ptr<platform::AudioBackend>> backends;
        backends.push_back(std::move(virtualCard));
        if (withHanging) {
            auto h = std::make_unique<HangingBackend>();
            hanging = h.get();
            backends.push_back(std::move(h));
        }
        devices = std::make_unique<platform::AudioDevices>(std::move(backends));
        api = std::make_unique<platform::DirectSoundApi>(*devices, kPeriod);
        window = platform::RegisterWindow(
            [this](platform::MessageId msg, platform::WParam w, platform::LParam l) {
                if (msg == platform::WM_AUDIOCMD && w == kAudioHeartbeat) ++heartbeats;
                if (msg == platform::WM_AUDIOCMD && w == kAudioCmdSetup &&
                    l == kAudioSetupNothingRecorded)
                    ++setupRequests;
                return platform::MessageResult{0};
            });
        settingsFile = (user.dir / "AudioSettings140.ini").string();
    }

    ~DirectRig() {
        SetAudioDriver(kAudioDriverNone, nullptr);
        if (driver) driver->Stop();
        driver.reset();
        SetOutputSignal(nullptr);
        ring.reset();
        if (hanging) hanging->Release();
        api.reset();
        devices.reset();
        platform::UnregisterWindow(window);
        while (platform::ProcessMessages()) {
        }
        SetOutputMuted(true);
        ReportOutputProblems();
        if (started_) ShutdownProgramConstants();
    }

    void writeSettings(const DirectSettings& s) const {
        platform::IniFile ini(settingsFile);
        ini.WriteString(kDirectSection, "Input", s.input);
        ini.WriteString(kDirectSection, "Output", s.output);
        ini.WriteInteger(kDirectSection, "SampleRate", s.rate);
        ini.WriteInteger(kDirectSection, "Res In", s.resIn);
        ini.WriteInteger(kDirectSection, "Res Out", s.resOut);
        ini.WriteBool(kDirectSection, "Ext In", s.extIn);
        ini.WriteBool(kDirectSection, "Ext Out", s.extOut);
        ini.WriteBool(kDirectSection, "Force Split Start", s.forceSplit);
        ini.WriteInteger(kDirectSection, "IBS", s.ibs);
        ini.WriteInteger(kDirectSection, "OBS", s.obs);
    }

    TDirectIO& makeDriver(const DirectSettings& s = {}) {
        writeSettings(s);
        driver.reset();
        driver = std::make_unique<TDirectIO>(*api, settingsFile, window);
        return *driver;
    }

    // The output ring plays a table of random samples at full level, without a fade.
    void playTable(unsigned seed = 7) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> value(-0.95, 0.95);
        table.resize(kTableLength);
        for (double& v : table)
            v = value(random);
        OutputSampleTable() = table;
        SignalSettings() = TSinus{};
        SignalSettings().Kind = kSignalMls;
        SetOutputTablePos(0);
        SetOutputLevelDb(0);
        ring = std::make_unique<Toutput>();
        ring->SetSignal(CopySignalSettings(), true);
        SetOutputMuted(false);
        ring->SetSignal(CopySignalSettings(), true); // the unmuting's fade goes with this rebuild
        SetOutputSignal(ring.get());
    }

    // Serves messages until `done` holds; false when it does not within a generous time.
    static bool pumpUntil(const std::function<bool()>& done,
                          std::chrono::seconds patience = std::chrono::seconds(30)) {
        return PollUntil(done, patience,
                         [] { platform::ProcessMessages(std::chrono::milliseconds(2)); });
    }

    // Runs the card `steps` times by `frames`, waiting after each step until the driver has
    // written the output behind the play position, handled `notificationsPerStep` capture
    // notifications and topped up the output ring, as a driver keeping up with its device does.
    // A notification wakes the capture thread while the card may still run, so what it reads
    // reaches at least the notified frame, and what came after it waits for the next one.
    bool run(int steps, int frames, int notificationsPerStep) {
        for (int i = 0; i < steps; ++i) {
            if (ring && !pumpUntil([&] {
                    std::int32_t free = ring->ReadPos() - ring->WritePos() - 1;
                    if (free < 0) free += Toutput::kRingLength;
                    return free <= Toutput::kRingLength / 10;
                }))
                return false;
            const std::int64_t before = driver->Notifications();
            if (card->Advance(frames) == 0) return false;
            framesRun += frames;
            if (!pumpUntil([&] {
                    return driver->LastWriteOffset() == driver->PlayPosition() &&
                           driver->Notifications() >= before + notificationsPerStep &&
                           driver->Rings()->FramesWritten() - framesAtStart >= lastNotified();
                })) {
                ADD_FAILURE() << "step " << i << ": write " << driver->LastWriteOffset()
                              << ", play " << driver->PlayPosition() << ", notifications "
                              << driver->Notifications() - before << ", frames "
                              << driver->Rings()->FramesWritten() << " of " << framesRun;
                return false;
            }
        }
        return true;
    }

    // The frames up to the last capture notification so far (one every IBS frames).
    std::int64_t lastNotified() const {
        const std::int64_t ibs = driver->GetInputBufferSize();
        return framesRun / ibs * ibs;
    }

    bool start() {
        framesRun = 0;
        if (!driver->Start()) return false;
        framesAtStart = driver->Rings()->FramesWritten(); // new rings go on from the old ones
        SetAudioDriver(kAudioDriverDirect, driver.get());
        return true;
    }

    IsolatedUser user;
    platform::VirtualSoundCard* card = nullptr;
    HangingBackend* hanging = nullptr;
    std::unique_ptr<platform::AudioDevices> devices;
    std::unique_ptr<platform::DirectSoundApi> api;
    platform::WindowHandle window = platform::kNoWindow;
    std::string settingsFile;
    std::unique_ptr<Toutput> ring;
    std::vector<double> table;
    std::unique_ptr<TDirectIO> driver;
    std::atomic<std::int64_t> heartbeats{0};
    std::atomic<std::int64_t> setupRequests{0};
    std::int64_t framesRun = 0;
    std::int64_t framesAtStart = 0;

private:
    bool started_ = false;
};

} // namespace quorvel::test
