#pragma once

// What the wave driver tests share: the virtual sound card on the manual clock (and, when asked,
// a device that cannot be opened), the wave layer over them, an audio settings file, and a
// window that hands the wave notifications to the driver as the main window does and counts the
// heartbeats it posts itself.

#include "audio/audio_control.h"
#include "audio/wave_driver.h"
#include "core/isolated_user.h"
#include "platform/audio/virtual_sound_card.h"
#include "platform/audio/wave_api.h"
#include "platform/ini.h"
#include "platform/sync/synchronize.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::test {

// A device whose open always fails.
class BrokenBackend final : public platform::AudioBackend {
public:
    static constexpr const char* kName = "broken: Dead Speakers";
    std::string Name() const override { return "broken"; }
    std::vector<platform::AudioDeviceInfo> Devices() override {
        return {{"Dead Speakers", 2, 2, {44100, 48000, 96000}}};
    }
    platform::AudioOpenResult Open(const platform::AudioStreamParameters&,
                                   platform::AudioCallback&) override {
        return {nullptr, "unplugged"};
    }
};

struct WaveSettings {
    std::int32_t rate = 48000;
    std::int32_t resIn = 32;
    std::int32_t resOut = 32;
    bool extIn = true;
    bool extOut = true;
    std::int32_t ibs = 2000;
    std::int32_t obs = 2000;
    std::string input = "Virtual Sound Card";
    std::string output = "Virtual Sound Card";
};

class WaveRig {
public:
    static constexpr int kPeriod = 256;

    explicit WaveRig(platform::VirtualDeviceSettings card = quietCard(), bool withBroken = false,
                     int period = kPeriod)
        : period_(period) {
        platform::SetUiThread();
        auto virtualCard =
            std::make_unique<platform::VirtualSoundCard>(card, platform::VirtualClock::Manual);
        this->card = virtualCard.get();
        std::vector<std::unique_ptr<platform::AudioBackend>> backends;
        backends.push_back(std::move(virtualCard));
        if (withBroken) backends.push_back(std::make_unique<BrokenBackend>());
        devices = std::make_unique<platform::AudioDevices>(std::move(backends));
        wave = std::make_unique<platform::WaveApi>(*devices, period);
        window = platform::RegisterWindow(
            [this](platform::MessageId msg, platform::WParam w, platform::LParam l) {
                if (msg == platform::WM_AUDIOCMD && w == kAudioHeartbeat) ++heartbeats;
                if (msg == platform::MM_WOM_DONE) ++outputDone;
                if (msg == platform::MM_WIM_DATA) ++inputData;
                messages.push_back({msg, w, l});
                DispatchWaveMessage(driver.get(), window, msg, w, l);
                return platform::MessageResult{0};
            });
        settingsFile = (user.dir / "AudioSettings140.ini").string();
    }

    ~WaveRig() {
        SetAudioDriver(kAudioDriverNone, nullptr);
        if (driver) driver->Stop();
        driver.reset();
        wave.reset();
        devices.reset();
        platform::UnregisterWindow(window);
        while (platform::ProcessMessages()) {
        }
    }

    static platform::VirtualDeviceSettings quietCard() {
        platform::VirtualDeviceSettings s;
        s.noiseDb = platform::kNoNoiseDb;
        s.room = platform::VirtualRoom::None;
        return s;
    }

    void writeSettings(const WaveSettings& s) const {
        platform::IniFile ini(settingsFile);
        ini.WriteString(kWaveSection, "Input", s.input);
        ini.WriteString(kWaveSection, "Output", s.output);
        ini.WriteInteger(kWaveSection, "SampleRate", s.rate);
        ini.WriteInteger(kWaveSection, "Res In", s.resIn);
        ini.WriteInteger(kWaveSection, "Res Out", s.resOut);
        ini.WriteBool(kWaveSection, "Ext In", s.extIn);
        ini.WriteBool(kWaveSection, "Ext Out", s.extOut);
        ini.WriteInteger(kWaveSection, "IBS", s.ibs);
        ini.WriteInteger(kWaveSection, "OBS", s.obs);
    }

    TWaveIO& makeDriver(const WaveSettings& s = {}) {
        writeSettings(s);
        return makeDriverFromFile();
    }
    TWaveIO& makeDriverFromFile() {
        driver.reset();
        driver = std::make_unique<TWaveIO>(*wave, settingsFile, window);
        return *driver;
    }

    // Serves messages until `done` holds; false when it does not within a generous time.
    bool pumpUntil(const std::function<bool()>& done) {
        return PollUntil(done, std::chrono::seconds(30),
                         [] { platform::ProcessMessages(std::chrono::milliseconds(5)); });
    }

    // Runs the card for at least `frames` frames in whole periods, never more than one buffer
    // at a time, and lets the driver hand back and refill every buffer that finished before
    // going on, as a driver keeping up with its device does. The frames run so far, since the
    // driver's start, are in `framesRun`.
    bool run(std::int64_t frames) {
        const std::int32_t buffer =
            std::min(driver->GetInputBufferSize(), driver->GetOutputBufferSize());
        const int step = std::max(1, buffer / period_) * period_;
        for (std::int64_t done = 0; done < frames;) {
            const int periods = card->Advance(step);
            if (periods == 0) return false;
            done += static_cast<std::int64_t>(periods) * period_;
            framesRun += static_cast<std::int64_t>(periods) * period_;
            const std::int64_t outs = framesRun / driver->GetOutputBufferSize();
            const std::int64_t ins = framesRun / driver->GetInputBufferSize();
            if (!pumpUntil([&] {
                    return outputDone - outputDoneAtStart >= outs &&
                           inputData - inputDataAtStart >= ins && heartbeats == inputData &&
                           driver->OutputBuffersQueued() == kWaveBufferCount &&
                           driver->InputBuffersQueued() == kWaveBufferCount;
                }))
                return false;
        }
        return true;
    }

    // Starts the driver with `fill` and hands it to the capture read. What an earlier run's
    // devices still had to say is heard first, so that only this run's buffers are counted.
    bool start(OutputFillFunction fill) {
        drain();
        framesRun = 0;
        if (!driver->Start(std::move(fill))) return false;
        outputDoneAtStart = outputDone; // nothing runs before the card is advanced
        inputDataAtStart = inputData;
        SetAudioDriver(kAudioDriverWave, driver.get());
        return true;
    }

    void drain() {
        while (platform::ProcessMessages(std::chrono::milliseconds(20))) {
        }
    }

    struct Message {
        platform::MessageId msg;
        platform::WParam wParam;
        platform::LParam lParam;
    };

    IsolatedUser user;
    platform::VirtualSoundCard* card = nullptr;
    std::unique_ptr<platform::AudioDevices> devices;
    std::unique_ptr<platform::WaveApi> wave;
    platform::WindowHandle window = platform::kNoWindow;
    std::string settingsFile;
    std::unique_ptr<TWaveIO> driver;
    std::vector<Message> messages;
    std::int64_t heartbeats = 0;
    std::int64_t outputDone = 0;
    std::int64_t inputData = 0;
    std::int64_t outputDoneAtStart = 0;
    std::int64_t inputDataAtStart = 0;
    std::int64_t framesRun = 0;

private:
    int period_;
};

} // namespace quorvel::test
