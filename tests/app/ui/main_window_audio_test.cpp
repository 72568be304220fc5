// The main window with audio: the driver on the virtual sound card, the meters, the generator,
// the modes, the watchdog and the shut-down.
#include "app/audio_driver_control.h"
#include "app/generator_logic.h"
#include "app/program_start.h"
#include "app/quick_traces.h"
#include "app/settings_pages.h"
#include "app/ui/level_bar.h"
#include "app/ui/main_toolbars.h"
#include "app/ui/main_window.h"
#include "audio/asio_assign.h"
#include "audio/asio_driver.h"
#include "audio/audio_control.h"
#include "audio/output_signal.h"
#include "audio/small_info_window.h"
#include "audio/ui/set_io_page.h"
#include "audio/wave_driver.h"
#include "core/error_log.h"
#include "core/hot_keys.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "core/program_constants.h"
#include "core/settings_fixture.h"
#include "dsp/biquad.h"
#include "dsp/signal_generator.h"
#include "dsp/weighting_filter.h"
#include "graphics/ui/display_widgets.h"
#include "main_window_options.h"
#include "mls/ui/macro_page.h"
#include "platform/audio/virtual_sound_card.h"
#include "platform/ini.h"
#include "support/temp_dir.h"
#include "support/ui/screenshots.h"
#include "support/ui/serve_until.h"
#include "support/wait.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"
#include "toolbars/ui/tb_ui_support.h"
#include "traces/measurement_files.h"
#include "traces/mem_trace.h"
#include "traces/project.h"
#include "traces/trace_environment.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

constexpr double kCardGainDb = -6.0;

platform::VirtualDeviceSettings quietCard() {
    platform::VirtualDeviceSettings s;
    s.noiseDb = platform::kNoNoiseDb;
    s.room = platform::VirtualRoom::None;
    s.gainDb = kCardGainDb;
    s.delayMs = 1.0;
    return s;
}

// Serves events until `done` holds; false after the time-out.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
    return test::ServeUntil(done, std::chrono::milliseconds(timeoutMs));
}

// Waits until two meter readings one after the other agree: the fade-in is over and the buffers
// queued between the generator and the input are through.
bool waitForSteadyMeters(TZORMAT& w) {
    double seen = 0.0;
    return waitFor([&] {
        const double rms = w.LastReading().rmsA;
        if (rms <= 0.0 || rms == seen) return false; // no signal, or no new reading yet
        const bool steady = seen > 0.0 && std::abs(20.0 * std::log10(rms / seen)) < 0.1;
        seen = rms;
        return steady;
    });
}

class MainWindowAudioTest : public test::SettingsFixture {
protected:
    MainWindowAudioTest() {
        fs::create_directories(user.programFolder() / "lang");
        test::writeFile(user.programFolder() / "lang" / "English.qllf", test::SmallLanguageFile());
        ProgramConstantsOptions constants;
        constants.programFolder = user.programFolder().string();
        constants.allocateWorkBuffers = false;
        constantsStarted = StartProgramConstants(constants);
        SetErrorLogFolder((user.dir / "log").string()); // the start-up moved it
        settings = TGlobalSettings{};
        SignalSettings() = TSinus{};
        SafeAudioStart = false;
        // As at a program start: a settings page left open by an earlier test turns them off.
        HotKeysEnabled = true;
        makeDevices();
    }
    ~MainWindowAudioTest() override {
        SafeAudioStart = false;
        if (constantsStarted) ShutdownProgramConstants();
    }
    void SetUp() override { ASSERT_TRUE(constantsStarted); }

    void makeDevices() {
        std::vector<std::unique_ptr<platform::AudioBackend>> backends;
        backends.push_back(std::make_unique<platform::VirtualSoundCard>(quietCard()));
        devices = std::make_unique<platform::AudioDevices>(std::move(backends));
    }

    MainStartupOptions options() {
        MainStartupOptions o = test::TestMainOptions(user, settings);
        o.status = [this](std::string_view text) { statuses.emplace_back(text); };
        return o;
    }

    std::unique_ptr<TZORMAT> open() {
        MainWindowAudio audio;
        audio.devices = devices.get();
        auto w = std::make_unique<TZORMAT>(options(), nullptr, audio);
        w->show();
        return w;
    }

    // Both meters have shown signal from the running driver.
    static bool metersMoving(TZORMAT& w) {
        return w.LastReading().rmsA > 0.0 && w.LastReading().rmsB > 0.0;
    }

    bool constantsStarted = false;
    test::ScopedWorkingFolder working{cwd()};
    // The program's own settings: the output and the capture read use them.
    TGlobalSettings& settings = GlobalSettings();
    test::RecordedBoxes boxes{MessageAnswer::Yes};
    std::unique_ptr<platform::AudioDevices> devices;
    std::vector<std::string> statuses;
};

TEST_F(MainWindowAudioTest, FirstAndSecondStartRunTheVirtualCardAndTheMetersShowItsLevel) {
    for (int start = 0; start < 2; ++start) {
        statuses.clear();
        auto w = open();
        ASSERT_FALSE(w->StartupAborted());
        // The status steps in their order.
        const std::vector<std::string> steps = {"Start Audio I/O Drivers", "Init upper Menu Bar",
                                                "Init done. Enjoy Quorvel"};
        auto at = statuses.begin();
        for (const std::string& s : steps) {
            at = std::find(at, statuses.end(), s);
            ASSERT_NE(at, statuses.end()) << s;
        }
        ASSERT_EQ(settings.AudioDriver, kAudioDriverWave) << start;
        ASSERT_TRUE(AudioIOUsable());
        EXPECT_EQ(RTAMessInfo().SampleRate, settings.Allgemein.SampleRate);
        EXPECT_EQ(CurrentMessInfo().SampleRate, settings.Allgemein.SampleRate);

        // A 1 kHz sine at −20 dB: REF gets it directly, MIC through the card's −6 dB.
        w->SetOutputMode(kSignalSine1k, kGeneratorMlsOrder);
        w->SetVolume(-20);
        w->ToggleGenerator(true);
        ASSERT_TRUE(waitForSteadyMeters(*w));
        const double ref = 20.0 * std::log10(w->LastReading().rmsA * std::sqrt(2.0));
        const double mic = 20.0 * std::log10(w->LastReading().rmsB * std::sqrt(2.0));
        EXPECT_NEAR(ref, -20.0, 0.5);
        EXPECT_NEAR(mic, -20.0 + kCardGainDb, 0.5);
        // The bars: RMS −23 dB lights from −30 down, the peak −20 dB the −21 element.
        const std::vector<bool> lit = w->pLL->Lit();
        EXPECT_FALSE(lit[6]);
        EXPECT_TRUE(lit[7]);
        EXPECT_TRUE(lit[8]);
        test::SaveScreenshot(*w, start == 0 ? "main_window_first" : "main_window_second");
    }
}

TEST_F(MainWindowAudioTest, MeasurementChannelCarriesTheGeneratorSignal) {
    auto w = open();
    ASSERT_EQ(settings.AudioDriver, kAudioDriverWave);
    struct Case {
        std::int32_t kind;
        int frequency;
        int volume;
    } cases[] = {{kSignalSine1k, 5000, -20}, {kSignalSine, 440, -10}, {kSignalSine, 3000, -30}};
    settings.Output.ShowAllSignals = true;
    w->FillOutputModeList();
    for (const Case& c : cases) {
        w->SetFrequency(c.frequency);
        w->SetOutputMode(c.kind, kGeneratorMlsOrder);
        w->SetVolume(c.volume);
        EXPECT_EQ(w->seFrequenz->isVisible(), FrequencyEditShown(c.kind));
        w->ToggleGenerator(true);
        // Past the 0.5 s fade-in and the buffers queued between the generator and the input:
        // two blocks one after the other with the same level, whatever the scheduler did.
        const int n = 16384;
        std::vector<double> a(n), b(n);
        std::int32_t pos = -1;
        double previousDb = -400.0;
        ASSERT_TRUE(waitFor([&] {
            if (!ReadInputBlock(a.data(), b.data(), n, 0, false, 0, false, pos)) return false;
            double sum = 0.0;
            for (double x : b)
                sum += x * x;
            const double db = sum > 0.0 ? 10.0 * std::log10(sum / n) : -400.0;
            const bool steady = db > -200.0 && std::abs(db - previousDb) < 0.05;
            previousDb = db;
            return steady;
        }));
        test::TempDir dir;
        const fs::path file = dir.path() / "block.f64";
        {
            std::ofstream out(file, std::ios::binary);
            out.write(reinterpret_cast<const char*>(b.data()), n * sizeof(double));
        }
        const std::string cmd = "/usr/bin/python3 " + std::string(QUORVEL_TEST_DIR) +
                                "/oracles/captured_sine.py " + file.string() + " " +
                                std::to_string(settings.Allgemein.SampleRate);
        FILE* pipe = popen(cmd.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        double f = 0, rms = 0;
        ASSERT_EQ(fscanf(pipe, "%lf %lf", &f, &rms), 2);
        pclose(pipe);
        const double expectedF = c.kind == kSignalSine1k ? 1000.0 : c.frequency;
        const double expectedRms = std::pow(10.0, (c.volume + kCardGainDb) / 20.0) / std::sqrt(2.0);
        EXPECT_NEAR(f, expectedF, 1.0) << c.kind << " " << c.frequency;
        EXPECT_NEAR(20.0 * std::log10(rms / expectedRms), 0.0, 0.5) << c.kind << " " << c.frequency;
        w->ToggleGenerator(false);
    }
}

// Opens a preset popup by a click on its button and clicks the item of that name in it; the
// number of items the popup showed.
int choosePreset(QToolButton* button, TTBPopupMenu& menu, const std::string& name) {
    int shown = -1;
    test::Script script;
    script.then("popup shown", [] { return test::chainWindows().size() == 1; })
        .thenDo("click the item", [&] {
            TTBView* view = test::chainView(0);
            TTBCustomItem& items = menu.Items();
            shown = 0;
            TTBCustomItem* chosen = nullptr;
            for (int i = 0; i < items.Count(); ++i) {
                if (items.Items(i)->Visible()) ++shown;
                if (items.Items(i)->Name() == name) chosen = items.Items(i);
            }
            if (!chosen) {
                test::key(Qt::Key_Escape);
                return;
            }
            QTest::mouseClick(test::chainWindows()[0], Qt::LeftButton, {},
                              test::centreOf(*view, chosen));
        });
    script.start();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(script.finished()) << script.failedStep();
    EXPECT_TRUE(test::loopGone());
    // The click of the chosen item runs once the loop has returned.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return shown;
}

TEST_F(MainWindowAudioTest, GeneratorControls) {
    auto w = open();
    // Modes offered and their frequency edit.
    EXPECT_EQ(w->OfferedKinds(), OutputModeKinds(false));
    w->SetOutputMode(kSignalSine, kGeneratorMlsOrder); // not offered: falls back to pink
    EXPECT_EQ(CopySignalSettings().Kind, kSignalPinkMls);
    EXPECT_EQ(OutputSampleTable().size(), 262143u);
    settings.Output.ShowAllSignals = true;
    w->FillOutputModeList();
    w->SetOutputMode(kSignalSine, kGeneratorMlsOrder);
    EXPECT_EQ(CopySignalSettings().Kind, kSignalSine);
    EXPECT_TRUE(w->seFrequenz->isVisibleTo(w.get()));
    // Frequency steps and presets.
    w->SetFrequency(4999);
    QTest::mouseClick(w->sbFrequenzUp, Qt::LeftButton);
    EXPECT_EQ(w->seFrequenz->value(), 5199);
    EXPECT_EQ(CopySignalSettings().Frequency, 5199);
    w->SetFrequency(99999);
    EXPECT_EQ(w->seFrequenz->value(), kMaxGeneratorFrequency);
    // The presets: the toolbar library's popup menus below their buttons.
    EXPECT_EQ(choosePreset(w->puFrequenzButton, *w->puFrequenz, "N1kHz1"), 7);
    EXPECT_EQ(CopySignalSettings().Frequency, 1000);
    EXPECT_EQ(w->seFrequenz->value(), 1000);
    // With a low sample rate only the four low presets are offered.
    settings.Allgemein.SampleRate = 8000;
    EXPECT_EQ(choosePreset(w->puFrequenzButton, *w->puFrequenz, "N50Hz1"), 4);
    EXPECT_EQ(w->seFrequenz->value(), 50);
    settings.Allgemein.SampleRate = 48000;
    // Level presets.
    EXPECT_EQ(choosePreset(w->pNoiseButton, *w->pNoise, "N301"), 6);
    EXPECT_EQ(w->seVol->value(), -30);
    EXPECT_NEAR(OutputGain(), std::pow(10.0, -30.0 / 20.0), 1e-12);
    // Start and stop.
    ASSERT_TRUE(IsOutputMuted());
    QTest::mouseClick(w->sbSoundStart, Qt::LeftButton);
    EXPECT_FALSE(IsOutputMuted());
    EXPECT_TRUE(w->sbSoundStart->isChecked());
    QTest::mouseClick(w->sbSoundStart, Qt::LeftButton);
    EXPECT_TRUE(IsOutputMuted());
    // The generator commands of other windows.
    platform::SendMessage(w->Handle(), platform::WM_GENERATORCMD, kGeneratorOn, 0);
    EXPECT_FALSE(IsOutputMuted());
    EXPECT_TRUE(w->sbSoundStart->isChecked());
    platform::SendMessage(w->Handle(), platform::WM_GENERATORCMD, kGeneratorMute, 0);
    EXPECT_TRUE(IsOutputMuted());
    // The button shows what plays, also after a mute by another window.
    EXPECT_FALSE(w->sbSoundStart->isChecked());
    platform::SendMessage(w->Handle(), platform::WM_GENERATORCMD, kGeneratorUnmute, 0);
    EXPECT_FALSE(IsOutputMuted());
    EXPECT_TRUE(w->sbSoundStart->isChecked());
    // Hot keys: not while a spin box has the focus.
    w->ToggleGenerator(false);
    QApplication::setActiveWindow(w.get());
    w->seVol->setFocus();
    EXPECT_FALSE(w->HandleHotKey(Qt::Key_Up));
    w->cbOutMode->clearFocus();
    w->sbSoundStart->setFocus();
    QApplication::setActiveWindow(w.get());
    EXPECT_TRUE(w->HandleHotKey(Qt::Key_Up));
    EXPECT_EQ(w->seVol->value(), -29);
    EXPECT_TRUE(w->HandleHotKey(Qt::Key_G));
    EXPECT_FALSE(IsOutputMuted());
    EXPECT_FALSE(w->HandleHotKey(Qt::Key_A));
}

// A measurement window of the test's own, registered as a mode.
class TestModeWindow final : public ModeWindow {
public:
    TestModeWindow(TZORMAT& main, bool stuck) : main_(main), stuck_(stuck) {}
    void Open() override {
        label_ = new QLabel(QStringLiteral("test mode"), main_.LeftArea());
        label_->setObjectName(QStringLiteral("testMode"));
        main_.LeftArea()->layout()->addWidget(label_);
        label_->show();
    }
    void RequestStop() override {
        // The stop is answered later, from the event loop, as a window's threads would.
        if (!stuck_) QTimer::singleShot(30, [this] { busy_ = false; });
    }
    bool Busy() const override { return busy_; }
    void Close() override { delete label_; }

private:
    TZORMAT& main_;
    bool stuck_;
    bool busy_ = true;
    QLabel* label_ = nullptr;
};

TEST_F(MainWindowAudioTest, ModesOpenSwitchAndCloseWhileBusy) {
    auto w = open();
    // The start timer has run (the start mode is not one of the test's).
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
    // The start mode may have opened the live analyser; the test's windows start from none.
    w->CloseCurrentMode();
    bool stuck = false;
    for (std::int32_t mode : {kModeMls, kModeAnalyser})
        w->Modes().RegisterMode(mode, [&] { return std::make_unique<TestModeWindow>(*w, stuck); });
    ASSERT_EQ(w->CurrentWindow(), kModeNone);
    w->ModeAction(kModeMls)->trigger();
    EXPECT_EQ(w->CurrentWindow(), kModeMls);
    EXPECT_NE(w->LeftArea()->findChild<QLabel*>("testMode"), nullptr);
    EXPECT_TRUE(w->ModeAction(kModeMls)->isChecked());
    w->ModeAction(kModeAnalyser)->trigger();
    EXPECT_EQ(w->CurrentWindow(), kModeAnalyser);
    EXPECT_FALSE(w->ModeAction(kModeMls)->isChecked());
    EXPECT_EQ(w->LeftArea()->findChildren<QLabel*>("testMode").size(), 1);
    // A window that never reports its stop is closed after the time-out.
    stuck = true;
    w->Modes().SetStopTimeout(200);
    w->ModeAction(kModeMls)->trigger();
    ASSERT_EQ(w->CurrentWindow(), kModeMls);
    w->CloseCurrentMode();
    EXPECT_TRUE(w->Modes().StopTimedOut());
    EXPECT_EQ(w->CurrentWindow(), kModeNone);
    EXPECT_TRUE(w->ModeAction(kModeMls)->isEnabled());
    EXPECT_EQ(w->LeftArea()->findChild<QLabel*>("testMode"), nullptr);
    EXPECT_NE(logText().find("TO Close mode"), std::string::npos);
}

TEST_F(MainWindowAudioTest, WatchdogRestartsADriverThatStoppedReporting) {
    auto w = open();
    ASSERT_EQ(settings.AudioDriver, kAudioDriverWave);
    w->ToggleGenerator(true);
    ASSERT_TRUE(waitFor([&] { return metersMoving(*w); }));
    // The device stops behind the window's back: no more heartbeats.
    ASSERT_TRUE(w->Audio()->WaveIO()->Stop());
    // 61 ticks of the level timer without a heartbeat in between.
    for (int tick = 0; tick <= TAudioWatchdog::kTicks; ++tick)
        w->LevelUpdateTimer();
    EXPECT_FALSE(w->Watchdog().Armed());
    ASSERT_TRUE(waitFor([&] { return w->DriverRestarts() == 1; }));
    ASSERT_TRUE(waitFor([&] { return w->Audio()->WaveIO() && w->Audio()->WaveIO()->Started(); }));
    EXPECT_EQ(settings.AudioDriver, kAudioDriverWave);
    EXPECT_TRUE(w->Watchdog().Armed());
    // The heartbeats come again and keep the watchdog fed.
    ASSERT_TRUE(waitFor([&] { return w->Watchdog().Count() == TAudioWatchdog::kTicks; }));
}

// A device whose thread stops answering goes silent too; the watchdog's restart does not wait for
// that thread beyond a bounded time: the window goes on while the thread still hangs in the
// device, and once the device answers again the restarted driver delivers (the old thread
// ends without touching what the restart freed).
TEST_F(MainWindowAudioTest, WatchdogRestartDoesNotWaitForADeviceThatStoppedAnswering) {
    auto* card = dynamic_cast<platform::VirtualSoundCard*>(devices->Backend("virtual"));
    ASSERT_NE(card, nullptr);
    auto w = open();
    ASSERT_EQ(settings.AudioDriver, kAudioDriverWave);
    w->ToggleGenerator(true);
    ASSERT_TRUE(waitFor([&] { return metersMoving(*w); }));
    card->HoldDevice(true);
    ASSERT_TRUE(waitFor([&] { return card->HeldClockThreads() == 1; }));
    // Should the restart wait for the held thread after all, the device answers again long
    // after any bounded wait, and the test sees that the restart came back only then.
    std::atomic<bool> released{false};
    std::thread lastResort([&] {
        test::PollUntil([&] { return released.load(); }, std::chrono::seconds(30));
        released = true;
        card->HoldDevice(false);
    });
    // How long the window's event loop stood still at most while the driver restarted (told,
    // not judged: a busy machine may stall it too).
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastTick = Clock::now();
    Clock::duration longestGap{};
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    ticks.start(20);
    for (int tick = 0; tick <= TAudioWatchdog::kTicks; ++tick)
        w->LevelUpdateTimer();
    const bool restarted = waitFor(
        [&] {
            return w->DriverRestarts() == 1 && w->Audio()->WaveIO() &&
                   w->Audio()->WaveIO()->Started();
        },
        60000);
    const bool heldThroughout = !released.load();
    ticks.stop();
    std::printf("the window's event loop stood still for at most %.2f s during the restart\n",
                std::chrono::duration<double>(longestGap).count());
    test::SaveScreenshot(*w, "main_window_restarted_beside_a_held_device");
    released = true;
    card->HoldDevice(false);
    lastResort.join();
    ASSERT_TRUE(restarted);
    EXPECT_TRUE(heldThroughout) << "the restart waited until the device answered again";
    EXPECT_EQ(settings.AudioDriver, kAudioDriverWave);
    // The device answers again: the new stream delivers, the old thread has ended.
    EXPECT_TRUE(waitFor([&] { return w->Watchdog().Count() == TAudioWatchdog::kTicks; }));
    EXPECT_TRUE(waitFor([&] { return card->RunningClockThreads() == 1; }));
    EXPECT_NE(logText().find("TO Virtual sound card stop"), std::string::npos);
}

// A silent driver that does not start again (its device went, the virtual card refused) takes
// the user to the audio set-up.
TEST_F(MainWindowAudioTest, WatchdogOpensTheAudioSetupWhenTheRestartFails) {
    auto w = open();
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
    ASSERT_EQ(settings.AudioDriver, kAudioDriverWave);
    QTest::mouseClick(w->sbSoundStart, Qt::LeftButton);
    ASSERT_TRUE(w->sbSoundStart->isChecked());
    ASSERT_TRUE(w->Audio()->WaveIO()->Stop());
    {
        platform::IniFile ini(audioFile().string());
        ini.WriteString(kWaveSection, "Input", "USB Interface");
        ini.WriteString(kWaveSection, "Output", "USB Interface");
    }
    test::RecordedBoxes refuse(MessageAnswer::No);
    for (int tick = 0; tick <= TAudioWatchdog::kTicks; ++tick)
        w->LevelUpdateTimer();
    ASSERT_TRUE(waitFor([&] { return w->DriverRestarts() == 1; }));
    EXPECT_TRUE(waitFor([&] { return w->CurrentWindow() == kAudioSettingsPage; }, 60000));
    EXPECT_FALSE(refuse.boxes.empty());
    // Without a driver nothing sounds, and the generator's button says so.
    EXPECT_TRUE(IsOutputMuted());
    EXPECT_FALSE(w->sbSoundStart->isChecked());
}

TEST_F(MainWindowAudioTest, LevelTicksRideOnHeartbeatsAndTheTimerTicksWithoutThem) {
    auto w = open();
    ASSERT_EQ(settings.AudioDriver, kAudioDriverWave);
    w->ToggleGenerator(true);
    ASSERT_TRUE(waitFor([&] { return metersMoving(*w); }));
    // While the driver delivers, ticks run with its heartbeats.
    ASSERT_TRUE(waitFor([&] { return w->LevelTicksWithHeartbeat() >= 3; }));
    // The device stops: heartbeats still queued may tick once more, then the timer goes on alone.
    ASSERT_TRUE(w->Audio()->WaveIO()->Stop());
    const auto stopped = w->LevelTicks();
    ASSERT_TRUE(waitFor([&] { return w->LevelTicks() >= stopped + 2; }));
    const auto withHeartbeat = w->LevelTicksWithHeartbeat();
    const auto ticks = w->LevelTicks();
    ASSERT_TRUE(waitFor([&] { return w->LevelTicks() >= ticks + 3; }));
    EXPECT_EQ(w->LevelTicksWithHeartbeat(), withHeartbeat);
}

TEST_F(MainWindowAudioTest, AVanishedDeviceOffersTheVirtualCard) {
    {
        platform::IniFile ini(audioFile().string());
        ini.WriteString(kWaveSection, "Input", "USB Interface");
        ini.WriteString(kWaveSection, "Output", "USB Interface");
        ini.WriteInteger(kWaveSection, "SampleRate", 48000);
    }
    auto w = open();
    const bool asked = std::any_of(boxes.boxes.begin(), boxes.boxes.end(), [](const auto& box) {
        return box.text.find("\"USB Interface\" is not available") != std::string::npos;
    });
    EXPECT_TRUE(asked);
    EXPECT_EQ(settings.AudioDriver, kAudioDriverWave); // Yes: the virtual card runs
    const platform::IniFile ini(audioFile().string());
    EXPECT_EQ(ini.ReadString(kWaveSection, "Input", ""), "Virtual Sound Card");
}

// A start on the virtual card is a start like any other: the level meters' weighting filter and
// the filter designer work at the rate the card runs at, the wave driver's, whatever rate the
// program asked for.
TEST_F(MainWindowAudioTest, AStartOnTheVirtualCardSetsTheRateEverywhere) {
    {
        platform::IniFile ini(audioFile().string());
        ini.WriteString(kWaveSection, "Input", "USB Interface");
        ini.WriteString(kWaveSection, "Output", "USB Interface");
        ini.WriteInteger(kWaveSection, "SampleRate", 44100);
        platform::IniFile(mainFile().string()).WriteInteger("Allgemein", "SampleRate", 48000);
    }
    // The designer's rate is program-wide: the tests after this one find it as it was.
    struct DesignerRate {
        ~DesignerRate() { IIRSetSampleRate(48000); }
    } designerRate;
    IIRSetSampleRate(48000);
    auto w = open();
    ASSERT_EQ(settings.AudioDriver, kAudioDriverWave); // Yes: the virtual card runs
    ASSERT_EQ(settings.Allgemein.SampleRate, 44100);
    ASSERT_NE(dBFilter(), nullptr);
    EXPECT_EQ(dBFilter()->SampleRate(), 44100u);
    EXPECT_EQ(IIRSampleRate(), 44100);
}

TEST_F(MainWindowAudioTest, ASuppressedStartKeepsTheConfiguredDriver) {
    {
        platform::IniFile ini(mainFile().string());
        ini.WriteInteger("Allgemein", "SampleRate", 500); // below 1000: no driver this run
    }
    {
        auto w = open();
        EXPECT_EQ(settings.AudioDriver, -1);
        EXPECT_FALSE(AudioIOUsable());
        EXPECT_EQ(settings.Audio.AudioMode, 0);
    }
    const platform::IniFile audio(audioFile().string());
    EXPECT_EQ(audio.ReadInteger("Common", "Audio Mode", -5), 0);
}

TEST_F(MainWindowAudioTest, FTenDuringTheResetWindowOffersToDeleteTheAudioSettings) {
    for (const MessageAnswer answer : {MessageAnswer::No, MessageAnswer::Yes}) {
        { platform::IniFile(audioFile().string()).WriteInteger(kWaveSection, "IBS", 2000); }
        SafeAudioStart = false;
        test::RecordedBoxes answers(answer);
        MainStartupOptions o = options();
        // F10 arrives while the window waits for it.
        std::vector<std::string> seen;
        o.sleep = [&seen](int ms) {
            seen.push_back("P:" + std::to_string(ms));
            if (ZORMAT) QTest::keyClick(ZORMAT.data(), Qt::Key_F10);
        };
        o.status = [&seen](std::string_view text) { seen.push_back("S:" + std::string(text)); };
        {
            MainWindowAudio audio;
            audio.devices = devices.get();
            TZORMAT w(o, nullptr, audio);
            const bool asked =
                std::any_of(answers.boxes.begin(), answers.boxes.end(), [](const auto& box) {
                    return box.buttons == MessageButtons::YesNo && box.secondButtonDefault;
                });
            EXPECT_TRUE(asked);
            // The step says so, and stays readable for a moment before the question.
            const auto said = std::find(seen.begin(), seen.end(),
                                        "S:" + LanguageTextOr(1221, "Reset audio settings"));
            ASSERT_NE(said, seen.end());
            ASSERT_NE(said + 1, seen.end());
            EXPECT_EQ(*(said + 1), "P:200");
            if (answer == MessageAnswer::Yes) {
                EXPECT_EQ(settings.AudioDriver, -1);
                EXPECT_FALSE(AudioIOUsable());
            } else {
                EXPECT_EQ(settings.AudioDriver, kAudioDriverWave);
            }
            EXPECT_EQ(settings.Audio.AudioMode, 0); // the configured driver stays
        }
        // Yes deleted the driver's settings; the main window's own keys are written again.
        const platform::IniFile ini(audioFile().string());
        EXPECT_EQ(ini.ReadInteger(kWaveSection, "IBS", -1),
                  answer == MessageAnswer::Yes ? -1 : 2000);
        settings = TGlobalSettings{};
    }
}

TEST_F(MainWindowAudioTest, ShutDownSavesTheGeneratorAndReopeningShowsIt) {
    {
        auto w = open();
        settings.Output.ShowAllSignals = true;
        w->FillOutputModeList();
        w->SetOutputMode(kSignalSine, kGeneratorMlsOrder);
        w->SetFrequency(2500);
        w->SetVolume(-12);
        settings.Project.Datei = (dataDir() / "Program.QPN").string();
        w->Pro().SetName("Hall A");
        w->Pro().AddLS("Left main", "");
    }
    // The program-wide project is written at exit.
    EXPECT_TRUE(fs::exists(dataDir() / "Program.QPN"));
    EXPECT_EQ(ini("Project", "Datei"), (dataDir() / "Program.QPN").string());
    EXPECT_TRUE(IsOutputMuted());
    EXPECT_TRUE(OutputSampleTable().empty());
    EXPECT_EQ(AudioIOUsable(), false);
    settings = TGlobalSettings{};
    auto w = open();
    EXPECT_EQ(w->seFrequenz->value(), 2500);
    EXPECT_EQ(w->seVol->value(), -12);
    EXPECT_EQ(CopySignalSettings().Kind, kSignalSine);
    EXPECT_EQ(w->cbOutMode->currentData().toInt(), kSignalSine);
    EXPECT_EQ(settings.Project.Datei, (dataDir() / "Program.QPN").string());
    EXPECT_EQ(w->Pro().GetName(), "Hall A");
    EXPECT_EQ(w->Pro().GetLSCount(), 1);
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// The item of a toolbar that shows a window action.
TTBCustomItem* itemOf(TTBCustomItem& parent, QAction* action) {
    for (int i = 0; i < parent.Count(); ++i)
        if (TTBCustomItem* item = parent.Items(i);
            item->Action() && item->Action()->Caption() == action->text().toStdString())
            return item;
    return nullptr;
}

TEST_F(MainWindowAudioTest, TheBarsComeFromTheToolbarLibraryAndRunTheModeActions) {
    auto w = open();
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
    for (std::int32_t mode : {kModeMls, kModeAnalyser})
        w->Modes().RegisterMode(mode, [&] { return std::make_unique<TestModeWindow>(*w, false); });

    // A menu bar and the mode toolbar, both in the master dock along the top edge; no widget of
    // another toolbar or menu-bar kind.
    TMainBars& bars = w->Bars();
    ASSERT_NE(bars.tbSetupExitHelp, nullptr);
    EXPECT_TRUE(bars.tbSetupExitHelp->MenuBar());
    EXPECT_EQ(bars.tbSetupExitHelp->CurrentDock(), bars.MasterDock());
    EXPECT_EQ(bars.TBModulSelect->CurrentDock(), bars.MasterDock());
    EXPECT_EQ(bars.MasterDock()->objectName(), "MasterDock");
    EXPECT_TRUE(w->findChildren<QToolBar*>().isEmpty());
    EXPECT_EQ(w->menuWidget(), nullptr);
    QTest::qWait(0);
    EXPECT_GT(bars.MasterDock()->height(), 0);
    EXPECT_GE(bars.MasterDock()->height(),
              bars.tbSetupExitHelp->height() + bars.TBModulSelect->height());
    // SETUP, the save button of a settings page (hidden), EXIT, HELP, TRACES.
    EXPECT_EQ(bars.tbSetupExitHelp->Items().Count(), 5);
    EXPECT_FALSE(bars.tbSetupExitHelp->Items().Items(1)->Visible());

    // The mode items follow their actions: enabled by the start mode (StartUp 0: all four)
    // where the mode has its window.
    TTBCustomItem& modes = bars.TBModulSelect->Items();
    ASSERT_EQ(modes.Count(), 4);
    for (std::int32_t mode : {kModeMls, kModeTransfer, kModeAnalyser, kModeFeedback}) {
        TTBCustomItem* item = itemOf(modes, w->ModeAction(mode));
        ASSERT_NE(item, nullptr) << mode;
        EXPECT_EQ(item->Enabled(), w->ModeAction(mode)->isEnabled()) << mode;
        EXPECT_EQ(item->Enabled(), w->Modes().HasMode(mode)) << mode;
    }
    w->ModeAction(kModeAnalyser)->setEnabled(false);
    EXPECT_FALSE(itemOf(modes, w->ModeAction(kModeAnalyser))->Enabled());
    w->ModeAction(kModeAnalyser)->setEnabled(true);

    // A click on the toolbar's MLS button switches the mode and checks the button.
    TTBCustomItem* mls = itemOf(modes, w->ModeAction(kModeMls));
    QWidget* client = w->Bars().TBModulSelect->ClientWidget();
    const QPoint at = test::centreOf(w->Bars().TBModulSelect->View(), mls);
    // The press starts the toolbar's loop; the release comes from inside it.
    test::Script script;
    script.thenDo("release on the button",
                  [&] { QTest::mouseRelease(client, Qt::LeftButton, {}, at); });
    script.start();
    QTest::mousePress(client, Qt::LeftButton, {}, at);
    EXPECT_TRUE(script.finished()) << script.failedStep();
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() == kModeMls; }));
    EXPECT_TRUE(mls->Checked());
    // EXIT now says it closes the window (a language without that text keeps "EXIT").
    TTBCustomItem* exitItem = bars.tbSetupExitHelp->Items().Items(2);
    const std::string closeText = LanguageText(977);
    EXPECT_EQ(exitItem->Caption(), closeText.empty() ? "EXIT" : closeText);

    // From the analyser item the switch runs again; the MLS button is unchecked.
    itemOf(modes, w->ModeAction(kModeAnalyser))->Click();
    EXPECT_EQ(w->CurrentWindow(), kModeAnalyser);
    EXPECT_FALSE(mls->Checked());
    // EXIT closes the open window (StartUp 0), not the program: no close question.
    const size_t boxesBefore = boxes.boxes.size();
    exitItem->Click();
    EXPECT_EQ(w->CurrentWindow(), kModeNone);
    EXPECT_EQ(boxes.boxes.size(), boxesBefore);
    EXPECT_TRUE(w->isVisible());
    test::SaveScreenshot(*w, "main_window_bars");
}

// A settings page of the test's own: one edit that shows and takes a value.
class TestPage final : public TSettingsPage {
public:
    TestPage(QWidget* parent, int& value, std::vector<std::string>& journal)
        : TSettingsPage(parent), value_(value), journal_(journal) {
        setObjectName(QStringLiteral("testPage"));
        auto* layout = new QVBoxLayout(this);
        edit = new QSpinBox(this);
        edit->setRange(0, 1000);
        layout->addWidget(edit);
        connect(edit, &QSpinBox::valueChanged, this, [] { MarkChanged(); });
    }
    ~TestPage() override { journal_.push_back("freed"); }
    void Start() override {
        const QSignalBlocker block(edit);
        edit->setValue(value_);
        journal_.push_back("start");
    }
    void Apply() override {
        value_ = edit->value();
        journal_.push_back("apply");
    }
    void Finish() override { journal_.push_back("finish"); }
    QSpinBox* edit = nullptr;

private:
    int& value_;
    std::vector<std::string>& journal_;
};

TEST_F(MainWindowAudioTest, SettingsPagesOpenInTheLeftAreaAndTheirEditsAreKept) {
    auto w = open();
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
    TMainBars& bars = w->Bars();
    // The SETUP menu offers every page of the table but Sampling and System (Ctrl+Alt+S offers
    // those): the program registers them all.
    for (const SettingsPageInfo& page : kSettingsPages)
        EXPECT_EQ(w->PageAction(page.id)->isVisible(),
                  page.id != kSamplingSettingsPage && page.id != kSystemSettingsPage)
            << page.id;
    int value = 7;
    std::vector<std::string> journal;
    w->RegisterSettingsPage(kOptionsSettingsPage, [&](QWidget* parent) {
        return std::make_unique<TestPage>(parent, value, journal);
    });
    EXPECT_TRUE(w->PageAction(kOptionsSettingsPage)->isVisible());
    TTBCustomItem* entry = itemOf(*bars.SMSetup, w->PageAction(kOptionsSettingsPage));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->Visible());

    // The SETUP entry opens the page in the left area, in the settings layout.
    entry->Click();
    ASSERT_EQ(w->CurrentWindow(), kOptionsSettingsPage);
    auto* page = w->LeftArea()->findChild<TestPage*>("testPage");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->edit->value(), 7);
    EXPECT_EQ(journal, (std::vector<std::string>{"start"}));
    EXPECT_FALSE(w->findChild<QWidget*>("pTonGenerator")->isVisible());
    EXPECT_FALSE(w->findChild<QWidget*>("pRightMiddle")->isVisible());
    EXPECT_FALSE(bars.TBModulSelect->isVisible());
    EXPECT_FALSE(bars.SMSetup->Visible());
    EXPECT_TRUE(w->SaveSetupAction()->isVisible());
    for (std::int32_t mode : {kModeMls, kModeTransfer, kModeAnalyser, kModeFeedback})
        EXPECT_FALSE(w->ModeAction(mode)->isEnabled()) << mode;
    // Typing into a page leaves the generator's short-cut keys alone.
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    EXPECT_FALSE(w->HandleHotKey(Qt::Key_G));
    test::SaveScreenshot(*w, "main_window_settings_page");

    // An edit, then the save button: the value is taken over and the page closes.
    page->edit->setValue(42);
    EXPECT_FALSE(SetupSaved);
    TTBCustomItem* save = itemOf(bars.tbSetupExitHelp->Items(), w->SaveSetupAction());
    ASSERT_NE(save, nullptr);
    save->Click();
    EXPECT_EQ(value, 42);
    EXPECT_EQ(journal, (std::vector<std::string>{"start", "apply", "finish", "freed"}));
    EXPECT_EQ(w->CurrentWindow(), kModeNone);
    EXPECT_EQ(w->LeftArea()->findChild<TestPage*>("testPage"), nullptr);
    EXPECT_TRUE(w->findChild<QWidget*>("pTonGenerator")->isVisible());
    EXPECT_TRUE(bars.TBModulSelect->isVisible());
    EXPECT_TRUE(bars.SMSetup->Visible());
    EXPECT_FALSE(w->SaveSetupAction()->isVisible());
    EXPECT_TRUE(w->ModeAction(kModeMls)->isEnabled());
    // The short-cut keys are back (with the focus in no typing control).
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    EXPECT_TRUE(w->HandleHotKey(Qt::Key_Up));

    // EXIT on an edited page asks; Yes takes the edit over.
    journal.clear();
    ASSERT_TRUE(w->OpenSettingsPage(kOptionsSettingsPage));
    w->LeftArea()->findChild<TestPage*>("testPage")->edit->setValue(99);
    const size_t boxesBefore = boxes.boxes.size();
    w->smExitClick();
    ASSERT_EQ(boxes.boxes.size(), boxesBefore + 1);
    EXPECT_EQ(boxes.boxes.back().buttons, MessageButtons::YesNo);
    EXPECT_EQ(value, 99);
    EXPECT_EQ(w->CurrentWindow(), kModeNone);
    EXPECT_TRUE(w->isVisible());
}

TEST_F(MainWindowAudioTest, TheAudioPageRunsWithTheDriverStoppedAndStartsItAgain) {
    auto w = open();
    ASSERT_EQ(settings.AudioDriver, kAudioDriverWave);
    int value = 0;
    std::vector<std::string> journal;
    bool driverRanDuringStart = true;
    w->RegisterSettingsPage(kAudioSettingsPage, [&](QWidget* parent) {
        driverRanDuringStart = settings.AudioDriver >= 0;
        return std::make_unique<TestPage>(parent, value, journal);
    });
    w->SetOutputMode(kSignalSine1k, kGeneratorMlsOrder);
    w->SetVolume(-20);
    w->ToggleGenerator(true);
    ASSERT_TRUE(waitFor([&] { return metersMoving(*w); }));
    ASSERT_TRUE(w->OpenSettingsPage(kAudioSettingsPage));
    EXPECT_FALSE(driverRanDuringStart);
    EXPECT_EQ(settings.AudioDriver, -1);
    EXPECT_TRUE(IsOutputMuted());
    EXPECT_TRUE(OutputSampleTable().empty());
    w->CloseCurrentMode();
    EXPECT_EQ(settings.AudioDriver, kAudioDriverWave);
    // The driver runs again: a new level reaches the meters (a −40 dB sine, peak 0.01).
    const int restartsBefore = w->DriverRestarts();
    w->SetOutputMode(kSignalSine1k, kGeneratorMlsOrder);
    w->SetVolume(-40);
    w->ToggleGenerator(true);
    ASSERT_TRUE(waitFor([&] {
        return std::abs(20.0 * std::log10(w->LastReading().rmsA * std::sqrt(2.0)) + 40.0) < 0.5;
    }));
    EXPECT_EQ(w->DriverRestarts(), restartsBefore);
    // Audio not usable: a mode action opens the audio page instead.
    SetAudioStartFailed(true);
    w->Modes().RegisterMode(kModeMls, [&] { return std::make_unique<TestModeWindow>(*w, false); });
    w->ModeAction(kModeMls)->trigger();
    EXPECT_EQ(w->CurrentWindow(), kAudioSettingsPage);
    w->CloseCurrentMode();
}

// The program's own pages: SETUP opens the audio settings page and the level calibration page in
// the left area, and closing them starts the driver again.
TEST_F(MainWindowAudioTest, TheProgramsAudioPagesOpenFromSetup) {
    auto w = open();
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
    w->CloseCurrentMode();
    struct Case {
        std::int32_t page;
        const char* widget;
    } cases[] = {{kAudioSettingsPage, "quorvel::TSetIO"},
                 {kLevelCalibrationPage, "quorvel::TSetLevel"}};
    for (const Case& c : cases) {
        w->PageAction(c.page)->trigger();
        EXPECT_EQ(w->CurrentWindow(), c.page);
        bool shown = false;
        for (const QWidget* child : w->LeftArea()->findChildren<QWidget*>())
            shown = shown || (child->inherits(c.widget) && child->isVisible());
        EXPECT_TRUE(shown) << c.widget;
        w->CloseCurrentMode();
        EXPECT_EQ(w->CurrentWindow(), 0);
        EXPECT_TRUE(waitFor([&] { return settings.AudioDriver == kAudioDriverWave; }));
    }
}

// A driver type that names no driver (a damaged audio settings file) is refused at the start:
// the default type runs, the log says what was refused, and the audio page shows the driver that
// runs as the configured one. -1 (no driver configured) is the program's own value and is kept.
TEST_F(MainWindowAudioTest, AnUnknownDriverTypeIsRefusedAndThePageShowsTheDriverThatRuns) {
    struct Case {
        const char* stored;
        std::int32_t mode;
        bool refused;
    } cases[] = {{"9", 0, true}, {"-2", 0, true}, {"3", 0, true}, {"0", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        std::error_code ec;
        fs::remove(user.dir / "log" / kErrorLogFileName, ec);
        test::writeFile(audioFile(), std::string("[Common]\nAudio Mode=") + c.stored + "\n");
        settings = TGlobalSettings{};
        auto w = open();
        ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
        EXPECT_EQ(settings.Audio.AudioMode, c.mode);
        EXPECT_EQ(settings.AudioDriver, kAudioDriverWave);
        const std::string refusal = std::string("default taken: Common/Audio Mode = ") + c.stored;
        EXPECT_EQ(logText().find(refusal) != std::string::npos, c.refused) << logText();
        w->CloseCurrentMode();
        w->PageAction(kAudioSettingsPage)->trigger();
        ASSERT_EQ(w->CurrentWindow(), kAudioSettingsPage);
        const auto pages = w->LeftArea()->findChildren<TSetIO*>();
        ASSERT_EQ(pages.size(), 1);
        EXPECT_EQ(pages.front()->cbModeOut->currentData().toInt(), kAudioDriverWave);
        EXPECT_EQ(pages.front()->cbModeOut->currentText(), "Wave");
        EXPECT_TRUE(SetupSaved.load()); // the page shows the configured driver: nothing to save
        w->CloseCurrentMode();
        EXPECT_TRUE(waitFor([&] { return settings.AudioDriver == kAudioDriverWave; }));
    }
}

TEST_F(MainWindowAudioTest, RecolouringFollowsTheSchemeAndClosesNothing) {
    auto w = open();
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
    w->Modes().RegisterMode(kModeMls, [&] { return std::make_unique<TestModeWindow>(*w, false); });
    ASSERT_TRUE(w->Modes().RunModeAction(kModeMls));
    ASSERT_NE(ZORGUI, nullptr);
    ZORGUI->SetUseSkin(true);
    ZORGUI->SetColor(23, 0x00112233); // 0x00BBGGRR
    ZORGUI->SetColor(24, 0x00F0E0D0);
    ZORGUI->SetColor(9, 0x000000FF);
    ZORGUI->SetColor(2, 0x0000FF00);
    ZORGUI->SetColor(12, 0x00445566);
    settings.Sound.FlipMeters = true;
    ASSERT_TRUE(platform::WaitForSingle(*OutputMutex(), 2000).Acquired());
    OutputSampleTable().clear();
    OutputMutex()->Release();
    w->ApplyColors();
    // The open window stays open.
    EXPECT_EQ(w->CurrentWindow(), kModeMls);
    EXPECT_NE(w->LeftArea()->findChild<QLabel*>("testMode"), nullptr);
    EXPECT_EQ(w->palette().color(QPalette::Window), QColor(0x33, 0x22, 0x11));
    EXPECT_EQ(w->palette().color(QPalette::WindowText), QColor(0xD0, 0xE0, 0xF0));
    EXPECT_EQ(w->LeftArea()->palette().color(QPalette::Window), QColor(0x33, 0x22, 0x11));
    // The dock of the menu, clock and mode bars as drawn, and the menu's texts on it.
    const auto dockFace = [&] {
        const QImage dock = w->Bars().MasterDock()->grab().toImage();
        return dock.pixelColor(dock.width() - 3, dock.height() / 2);
    };
    EXPECT_EQ(dockFace(), QColor(0x33, 0x22, 0x11));
    const QPalette menu = w->Bars().tbSetupExitHelp->palette();
    EXPECT_EQ(menu.color(QPalette::Button), QColor(0x33, 0x22, 0x11));
    EXPECT_EQ(menu.color(QPalette::ButtonText), QColor(0xD0, 0xE0, 0xF0));
    // The impulse mode's extra trace.
    ASSERT_NE(w->QuickTraces().Extra(2), nullptr);
    EXPECT_EQ(w->QuickTraces().Extra(2)->GetColor(), 0x00445566);
    EXPECT_EQ(w->pLL->ChannelColor(), QColor(0xFF, 0, 0));
    EXPECT_EQ(w->pLR->ChannelColor(), QColor(0, 0xFF, 0));
    EXPECT_EQ(w->pLL->OffColor(), QColor(0x33, 0x22, 0x11));
    // The measurement meter on the left.
    w->pLL->parentWidget()->layout()->activate();
    EXPECT_LT(w->pLR->x(), w->pLL->x());
    // The generator's table was built again: one period of the order-18 pink sequence.
    EXPECT_EQ(OutputSampleTable().size(), (1u << 18) - 1);
    settings.Sound.FlipMeters = false;
    ZORGUI->SetUseSkin(false);
    w->ApplyColors();
    w->pLL->parentWidget()->layout()->activate();
    EXPECT_LT(w->pLL->x(), w->pLR->x());
    EXPECT_EQ(w->palette().color(QPalette::Window),
              QApplication::palette().color(QPalette::Button));
    EXPECT_EQ(dockFace(), QApplication::palette().color(QPalette::Button));
}

TEST_F(MainWindowAudioTest, CaptionsComeFromTheLanguageWithEnglishWhereATextIsMissing) {
    auto w = open();
    // Text 321 is in the test language, 101 is not.
    EXPECT_EQ(w->PageAction(29)->text(), "User window");
    EXPECT_EQ(w->PageAction(kOptionsSettingsPage)->text(), "Options");
    EXPECT_EQ(w->pLL->Caption(), "REF");
    LoadLanguageText(test::SmallLanguageFile(
        {{101, "Optionen"}, {860, "Referenz"}, {108, "SICHERN"}, {67, "EINSTELLUNGEN"}}));
    w->SetCaptions();
    EXPECT_EQ(w->PageAction(kOptionsSettingsPage)->text(), "Optionen");
    EXPECT_EQ(w->pLL->Caption(), "Referenz");
    EXPECT_EQ(w->SaveSetupAction()->text(), "SICHERN");
    EXPECT_EQ(w->Bars().SMSetup->Caption(), "EINSTELLUNGEN");
    EXPECT_EQ(w->PageAction(kColourSettingsPage)->text(), "Colours");
}

TEST_F(MainWindowAudioTest, AnOverlayFileMissingAtStartKeepsItsNameForTheNextStart) {
    const std::string missing = (user.dir / "stick" / "room.qld").string();
    writeIni("[Anzeige]\nOverlay Name=" + missing + "\nOverlay An=1\nOver IMP=imp.qld\n");
    {
        auto w = open();
        EXPECT_FALSE(settings.Anzeige.OverlayAn);
        EXPECT_EQ(Overlay().OverlayInfo.DataType, kDataEmpty);
    }
    EXPECT_EQ(ini("Anzeige", "Overlay Name"), missing);
    EXPECT_EQ(ini("Anzeige", "Overlay An"), "0");
    EXPECT_EQ(ini("Anzeige", "Over IMP"), "imp.qld");
}

TEST_F(MainWindowAudioTest, TheAsioDriverStartsWithTheAssignmentOfItsDevice) {
    // The virtual card's ASIO driver with an assignment of its own: reference on input 0,
    // measurement on input 1, output 0.
    {
        TASIOAssign table;
        table.Add("Card", "VIRTUAL SOUND CARD", 0, 0, 1);
        table.SaveToFile((dataDir() / "ASIOAssign.aad").string());
    }
    test::writeFile(audioFile(), "[Common]\nAudio Mode=2\n");
    {
        auto w = open();
        ASSERT_EQ(settings.AudioDriver, kAudioDriverAsio) << logText();
        ASSERT_NE(w->Audio()->AsioIO(), nullptr);
        // The assignment of the card's driver (records without a device are not kept).
        const TASIOAssign& table = *w->AsioAssignments();
        const std::int32_t active = w->Audio()->ActiveAsioAssignment();
        ASSERT_GE(active, 0);
        EXPECT_EQ(table.GetDevice(active), "VIRTUAL SOUND CARD");
        EXPECT_EQ(w->Audio()->AsioIO()->InputChannel1(), table.GetRefChannel(active));
        EXPECT_EQ(w->Audio()->AsioIO()->InputChannel2(), table.GetMicChannel(active));
        EXPECT_TRUE(AudioIOUsable());
        EXPECT_EQ(settings.Allgemein.SampleRate, w->Audio()->AsioIO()->GetSampleRate());
        // A 1 kHz sine at −20 dB: REF gets it directly, MIC through the card's −6 dB.
        w->SetOutputMode(kSignalSine1k, kGeneratorMlsOrder);
        w->SetVolume(-20);
        w->ToggleGenerator(true);
        ASSERT_TRUE(waitForSteadyMeters(*w));
        EXPECT_NEAR(20.0 * std::log10(w->LastReading().rmsA * std::sqrt(2.0)), -20.0, 0.5);
        EXPECT_NEAR(20.0 * std::log10(w->LastReading().rmsB * std::sqrt(2.0)), -20.0 + kCardGainDb,
                    0.5);
        // The watchdog is fed by the driver's heartbeats.
        EXPECT_EQ(w->DriverRestarts(), 0);
        w->StopAudioDriver();
        EXPECT_EQ(w->Audio()->AsioIO(), nullptr);
        EXPECT_EQ(w->Audio()->ActiveAsioAssignment(), -1);
    }
    // Without an assignment for the device the start fails and says why.
    fs::remove(dataDir() / "ASIOAssign.aad");
    {
        auto w = open();
        EXPECT_EQ(settings.AudioDriver, -1);
        EXPECT_FALSE(AudioIOUsable());
        EXPECT_NE(logText().find("No channel assignment for the ASIO driver"), std::string::npos);
    }
    // The shut-down kept the table: the default record alone.
    TASIOAssign kept;
    kept.LoadFromFile((dataDir() / "ASIOAssign.aad").string());
    EXPECT_EQ(kept.Count(), 1);
}

// What the X server shows in the window, read by another client as a screenshot is; a null
// image when the window is not on the screen.
QImage screenPixels(const QWidget& window, const fs::path& file) {
    QProcess grab;
    grab.start(QStringLiteral("import"),
               {QStringLiteral("-window"), QString::number(window.winId()),
                QString::fromStdString(file.string())});
    if (!grab.waitForFinished(60000) || grab.exitCode() != 0) return {};
    return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
}

TEST_F(MainWindowAudioTest, TheDriversStatusWindowShowsEachStepWhileTheDriverStarts) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    {
        TASIOAssign table;
        table.Add("Card", "VIRTUAL SOUND CARD", 0, 0, 1);
        table.SaveToFile((dataDir() / "ASIOAssign.aad").string());
    }
    test::writeFile(audioFile(), "[Common]\nAudio Mode=2\n");
    // The start's status window is read off the screen at its first steps, from inside the
    // start, which serves no events meanwhile; the window as Qt draws it is the oracle.
    struct Step {
        std::string text;
        bool onScreen = false;
        qsizetype differing = 0;
        qsizetype textPixels = 0;
    };
    std::vector<Step> steps;
    const SmallInfoWindowHandler previous = SetSmallInfoWindowHandler({});
    InstallSmallInfoWindowForms();
    const SmallInfoWindowHandler forms = SetSmallInfoWindowHandler({});
    struct Restore {
        SmallInfoWindowHandler handler;
        ~Restore() { SetSmallInfoWindowHandler(handler); }
    } restore{previous};
    // The window comes up without running a timer in the middle of the start.
    bool timerRan = false;
    SetSmallInfoWindowHandler([&](const SmallInfoWindowEvent& e) {
        const bool opening =
            e.caption == "Start ASIO IO" && e.kind == SmallInfoWindowEvent::Kind::Open;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&] { timerRan = true; });
        if (opening) timer.start(0);
        forms(e);
        if (e.caption != "Start ASIO IO" || e.kind == SmallInfoWindowEvent::Kind::Close ||
            steps.size() >= 3)
            return;
        TsmallInfoForm* form = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = dynamic_cast<TsmallInfoForm*>(w);
                f && f->isVisible() && f->windowTitle().toStdString() == e.caption)
                form = f;
        Step step{e.text};
        if (form) {
            const QImage shown =
                screenPixels(*form, user.dir / ("status" + std::to_string(steps.size()) + ".png"));
            const QImage drawn = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
            step.onScreen = !shown.isNull() && shown.size() == drawn.size();
            if (step.onScreen) {
                const QRgb back = form->palette().color(QPalette::Window).rgb();
                for (int y = 0; y < drawn.height(); ++y)
                    for (int x = 0; x < drawn.width(); ++x) {
                        step.differing += shown.pixel(x, y) != drawn.pixel(x, y);
                        step.textPixels +=
                            form->lText->geometry().contains(x, y) && drawn.pixel(x, y) != back;
                    }
            }
        }
        steps.push_back(step);
    });
    {
        auto w = open();
        ASSERT_EQ(settings.AudioDriver, kAudioDriverAsio) << logText();
    }
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_FALSE(timerRan);
    EXPECT_EQ(steps[0].text, "Start ASIO IO Device");
    for (const Step& step : steps) {
        EXPECT_TRUE(step.onScreen) << step.text;
        EXPECT_EQ(step.differing, 0) << step.text;
        EXPECT_GT(step.textPixels, 20) << step.text;
    }
}

TEST_F(MainWindowAudioTest, TraceMessagesAreShownAsTheProgramsMessageBoxes) {
    auto w = open();
    const size_t before = boxes.boxes.size();
    ShowTraceMessage("Could not read the file", "room.qld", MessageIcon::Stop);
    ASSERT_EQ(boxes.boxes.size(), before + 1);
    EXPECT_EQ(boxes.boxes.back().text, "Could not read the file");
    EXPECT_EQ(boxes.boxes.back().caption, "room.qld");
    EXPECT_EQ(boxes.boxes.back().icon, MessageIcon::Stop);
}

} // namespace
} // namespace quorvel
