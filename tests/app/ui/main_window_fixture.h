#pragma once

// A main window in a test: the fixture's own user (data folder, registry, settings, program
// folder with an English language file), the program-wide objects, the virtual sound card
// without noise, every message box answered Yes, and waits that serve the event loop.

#include "app/program_start.h"
#include "app/ui/main_window.h"
#include "audio/output_signal.h"
#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/hot_keys.h"
#include "core/program_constants.h"
#include "core/settings_fixture.h"
#include "dsp/signal_generator.h"
#include "main_window_options.h"
#include "mls/ir_display.h"
#include "platform/audio/virtual_sound_card.h"
#include "traces/quick_trace_selection.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quorvel::test {

// Serves events until `done` holds; false after the time-out.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QTest::qWait(10);
    }
    return true;
}

// The virtual sound card without noise or room (its loop's own gain and delay).
inline platform::VirtualDeviceSettings QuietCard() {
    platform::VirtualDeviceSettings card;
    card.noiseDb = platform::kNoNoiseDb;
    card.room = platform::VirtualRoom::None;
    return card;
}
// The same with the loop's gain and delay given.
inline platform::VirtualDeviceSettings QuietCard(double gainDb, double delayMs) {
    platform::VirtualDeviceSettings card = QuietCard();
    card.gainDb = gainDb;
    card.delayMs = delayMs;
    return card;
}

class MainWindowFixture : public SettingsFixture {
protected:
    MainWindowFixture() {
        std::filesystem::create_directories(user.programFolder() / "lang");
        writeFile(user.programFolder() / "lang" / "English.qllf", SmallLanguageFile());
        ProgramConstantsOptions constants;
        constants.programFolder = user.programFolder().string();
        constants.allocateWorkBuffers = false;
        constantsStarted = StartProgramConstants(constants);
        SetErrorLogFolder((user.dir / "log").string());
        settings = TGlobalSettings{};
        SignalSettings() = TSinus{};
        // No project change that an earlier window left marked waits to be saved by this one.
        ProjectChanged() = 0;
        // Each test is a new run of the program, whose impulse displays start empty: no
        // measurement that an earlier test's MLS window left is there when this one opens.
        IRDisplay().Reset();
        IRDisplayLatch().Reset();
        SafeAudioStart = false;
        HotKeysEnabled = true;
        useCard(QuietCard());
    }
    ~MainWindowFixture() override {
        SafeAudioStart = false;
        HotKeysEnabled = true;
        if (constantsStarted) ShutdownProgramConstants();
    }
    void SetUp() override { ASSERT_TRUE(constantsStarted); }

    // The card the window opened next plays into.
    void useCard(const platform::VirtualDeviceSettings& card) {
        std::vector<std::unique_ptr<platform::AudioBackend>> backends;
        backends.push_back(std::make_unique<platform::VirtualSoundCard>(card));
        devices = std::make_unique<platform::AudioDevices>(std::move(backends));
    }

    // The window, shown and active.
    std::unique_ptr<TZORMAT> open() {
        MainWindowAudio audio;
        audio.devices = devices.get();
        MainStartupOptions options = TestMainOptions(user, settings);
        options.offerHardwareInfo = offerHardwareInfo;
        auto w = std::make_unique<TZORMAT>(std::move(options), nullptr, audio);
        if (showAsPlaced)
            w->ShowAsPlaced();
        else
            w->show();
        QApplication::setActiveWindow(w.get());
        return w;
    }
    // The start timer has run; nothing is open afterwards.
    static void settle(TZORMAT& w) {
        ASSERT_TRUE(waitFor([&] { return w.CurrentWindow() != kModeStarting; }));
        w.CloseCurrentMode();
    }
    // Serves events until `done` holds; false after the time-out.
    static bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
        return test::waitFor(done, timeoutMs);
    }

    // open() shows the window where the settings place it.
    bool showAsPlaced = false;
    // The hook-up window may show during open() (its setting is on in a new account).
    bool offerHardwareInfo = false;
    bool constantsStarted = false;
    ScopedWorkingFolder working{cwd()};
    TGlobalSettings& settings = GlobalSettings();
    RecordedBoxes boxes{MessageAnswer::Yes};
    std::unique_ptr<platform::AudioDevices> devices;
};

// The window with the colour scheme on, for tests of what the scheme paints; the scheme goes off
// again after each test.
class SkinnedMainWindowFixture : public MainWindowFixture {
protected:
    void TearDown() override {
        if (ZORGUI) ZORGUI->SetUseSkin(false);
    }
    // The scheme on; the start timer has run.
    std::unique_ptr<TZORMAT> openSkinned() {
        auto w = open();
        EXPECT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
        if (ZORGUI) ZORGUI->SetUseSkin(true);
        return w;
    }
};

} // namespace quorvel::test
