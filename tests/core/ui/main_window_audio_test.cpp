// The main window with audio: the driver on the virtual sound card, the meters, the generator,
// the modes, the watchdog and the shut-down.
#include "audio/audio_control.h"
#include "audio/output_signal.h"
#include "audio/wave_driver.h"
#include "core/audio_driver_control.h"
#include "core/error_log.h"
#include "core/generator_logic.h"
#include "core/mess_info.h"
#include "core/program_constants.h"
#include "core/program_start.h"
#include "core/settings_fixture.h"
#include "core/ui/level_bar.h"
#include "core/ui/main_toolbars.h"
#include "core/ui/main_window.h"
#include "dsp/signal_generator.h"
#include "main_window_options.h"
#include "platform/audio/virtual_sound_card.h"
#include "platform/ini.h"
#include "screenshots.h"
#include "support/temp_dir.h"
#include "toolbars/ui/tb_toolbar.h"
#include "toolbars/ui/tb_ui_support.h"
#include "traces/project.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QTest::qWait(10);
    }
    return true;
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
        MainStartupOptions o = test::TestMainOptions(user, settings, dataDir(), cwd());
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
        ASSERT_TRUE(waitFor([&] { return metersMoving(*w); }));
        // Past the fade-in: a whole second of steady signal.
        QTest::qWait(1200);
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
        // Past the 0.5 s fade-in and the buffers queued between the generator and the input.
        QTest::qWait(1500);
        const int n = 16384;
        std::vector<double> a(n), b(n);
        std::int32_t pos = -1;
        ASSERT_TRUE(waitFor(
            [&] { return ReadInputBlock(a.data(), b.data(), n, 0, false, 0, false, pos); }));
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
    w->puFrequenz->actions()[3]->trigger(); // 1 kHz
    EXPECT_EQ(CopySignalSettings().Frequency, 1000);
    // Level presets.
    w->pNoise->actions()[2]->trigger();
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
    platform::SendMessage(w->Handle(), platform::WM_GENERATORCMD, 259, 0);
    EXPECT_FALSE(IsOutputMuted());
    EXPECT_TRUE(w->sbSoundStart->isChecked());
    platform::SendMessage(w->Handle(), platform::WM_GENERATORCMD, 256, 0);
    EXPECT_TRUE(IsOutputMuted());
    EXPECT_TRUE(w->sbSoundStart->isChecked()); // 256 leaves the button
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
        o.sleep = [](int) {
            if (ZORMAT) QTest::keyClick(ZORMAT.data(), Qt::Key_F10);
        };
        {
            MainWindowAudio audio;
            audio.devices = devices.get();
            TZORMAT w(o, nullptr, audio);
            const bool asked =
                std::any_of(answers.boxes.begin(), answers.boxes.end(), [](const auto& box) {
                    return box.buttons == MessageButtons::YesNo && box.secondButtonDefault;
                });
            EXPECT_TRUE(asked);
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
    EXPECT_EQ(bars.tbSetupExitHelp->Items().Count(), 3); // SETUP, EXIT, HELP

    // The mode items follow their actions: enabled by the start mode (StartUp 0: all four).
    TTBCustomItem& modes = bars.TBModulSelect->Items();
    ASSERT_EQ(modes.Count(), 4);
    for (std::int32_t mode : {kModeMls, kModeTransfer, kModeAnalyser, kModeFeedback}) {
        TTBCustomItem* item = itemOf(modes, w->ModeAction(mode));
        ASSERT_NE(item, nullptr) << mode;
        EXPECT_EQ(item->Enabled(), w->ModeAction(mode)->isEnabled()) << mode;
        EXPECT_TRUE(item->Enabled()) << mode;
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
    TTBCustomItem* exitItem = bars.tbSetupExitHelp->Items().Items(1);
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

} // namespace
} // namespace quorvel
