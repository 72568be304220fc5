// The main window as a new user meets it in the first minutes: the start-up's status window, the
// signal choice with all its signals, the level keys, the mode actions, the about box, a second
// start that looks and sits like the first, and the generator's button showing what plays.
#include "app/generator_logic.h"
#include "app/program_start.h"
#include "app/ui/about_box.h"
#include "app/ui/level_bar.h"
#include "app/ui/main_toolbars.h"
#include "app/ui/main_window.h"
#include "audio/main_window_codes.h"
#include "audio/output_signal.h"
#include "audio/small_info_window.h"
#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/hot_keys.h"
#include "core/mess_info.h"
#include "core/os_info.h"
#include "core/program_constants.h"
#include "core/settings_fixture.h"
#include "core/ui/small_dialogs.h"
#include "dsp/signal_generator.h"
#include "graphics/ui/display_widgets.h"
#include "main_window_fixture.h"
#include "platform/audio/virtual_sound_card.h"
#include "platform/ini.h"
#include "support/ui/caption_width.h"
#include "support/ui/screenshots.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"
#include "toolbars/ui/tb_ui_support.h"
#include "traces/mic_correction.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

using test::waitFor;

// The small information windows the engine asked for, as they were asked for.
class RecordedInfoWindows {
public:
    RecordedInfoWindows() {
        previous_ = SetSmallInfoWindowHandler(
            [this](const SmallInfoWindowEvent& e) { events.push_back(e); });
    }
    ~RecordedInfoWindows() { SetSmallInfoWindowHandler(previous_); }
    RecordedInfoWindows(const RecordedInfoWindows&) = delete;
    RecordedInfoWindows& operator=(const RecordedInfoWindows&) = delete;

    std::vector<SmallInfoWindowEvent> events;

private:
    SmallInfoWindowHandler previous_;
};

class MainWindowFirstMinutesTest : public test::MainWindowFixture {
protected:
    MainWindowFirstMinutesTest() { showAsPlaced = true; }
};

// Opens the generator panel's popup with a right click on the signal choice and clicks "All".
void clickShowAllSignals(TZORMAT& w) {
    test::Script script;
    script.then("popup shown", [] { return test::chainWindows().size() == 1; })
        .thenDo("click All", [&] {
            QTest::mouseClick(test::chainWindows()[0], Qt::LeftButton, {},
                              test::centreOf(*test::chainView(0), w.pmiShowAllSignals));
        });
    script.start();
    const QPoint at = w.cbOutMode->rect().center();
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, w.cbOutMode->mapToGlobal(at));
    QApplication::sendEvent(w.cbOutMode, &menu);
    EXPECT_TRUE(script.finished()) << script.failedStep();
    EXPECT_TRUE(test::loopGone());
    // The item's click runs once the menu loop has returned.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

TEST_F(MainWindowFirstMinutesTest, TheStatusWindowShowsEveryStepAndTheF10Prompt) {
    RecordedInfoWindows windows;
    {
        auto w = open();
        ASSERT_FALSE(w->StartupAborted());
        // Shown before the first step, closed once the start-up is through.
        ASSERT_FALSE(windows.events.empty());
        const SmallInfoWindowEvent& first = windows.events.front();
        EXPECT_EQ(first.kind, SmallInfoWindowEvent::Kind::Open);
        EXPECT_EQ(first.caption, "Start Quorvel");
        EXPECT_EQ(first.text, "Ready to start");
        EXPECT_EQ(first.top, InfoWindowTop::Margin);
        std::vector<std::string> texts;
        bool closed = false;
        for (const SmallInfoWindowEvent& e : windows.events) {
            if (e.id != first.id) continue;
            if (e.kind == SmallInfoWindowEvent::Kind::Text) texts.push_back(e.text);
            if (e.kind == SmallInfoWindowEvent::Kind::Close) closed = true;
        }
        EXPECT_TRUE(closed);
        // The steps in their order, the audio reset's prompt among them.
        auto at = texts.begin();
        for (const char* step : {"Init Keyhook",
                                 "Output Mutex created",
                                 "Main Toolbar Position restored",
                                 "Memory Assignment 1 done",
                                 "Startup Prepared 1",
                                 "Start searching language file",
                                 "Version information found: 1.40.0.0",
                                 "Init Quicktrace System",
                                 "Check for Performance Counter",
                                 "Set labels and strings",
                                 "Create some new mutex",
                                 "Create Phase Compensation for IR-FFT",
                                 "Start second part of Startup",
                                 "Create Status information",
                                 "Load Settings from INI",
                                 "Create PEQ Trace",
                                 "Init helpfile",
                                 "Check System Status",
                                 "Init measurement white MLS",
                                 "Init measurement pink MLS",
                                 "Init measurement sweep",
                                 "Init ASIO Assign",
                                 "Init measurement MIR",
                                 "Init TraceManager",
                                 "Init measurement macro (IR)",
                                 "Set volume",
                                 "Press F10 to reset Audio Settings",
                                 "Start Audio I/O Drivers",
                                 "Init IR Status",
                                 "Hide Intro",
                                 "Check for new errormessages in list",
                                 "Init upper Menu Bar",
                                 "Set main window position and show it",
                                 "Create Peaktrace",
                                 "Init done. Enjoy Quorvel"}) {
            at = std::find(at, texts.end(), step);
            EXPECT_NE(at, texts.end()) << step;
        }
    }
}

// The steps of the measurement objects, the driver and the start mode stay readable for a moment
// each (the F10 prompt for a shorter one before its own waiting); the splash goes before the
// error list is offered.
TEST_F(MainWindowFirstMinutesTest, TheStepsAfterTheSettingsPauseInTheStatusWindow) {
    std::vector<std::string> seen;
    MainWindowAudio audio;
    audio.devices = devices.get();
    MainStartupOptions options = test::TestMainOptions(user, settings);
    options.status = [&](std::string_view text) { seen.push_back("S:" + std::string(text)); };
    options.sleep = [&](int ms) { seen.push_back("P:" + std::to_string(ms)); };
    auto w = std::make_unique<TZORMAT>(std::move(options), nullptr, audio);
    ASSERT_FALSE(w->StartupAborted());
    struct Step {
        const char* text;
        const char* then;
    };
    for (const Step& step :
         {Step{"Init measurement white MLS", "P:200"}, Step{"Init measurement pink MLS", "P:200"},
          Step{"Init measurement sweep", "P:200"}, Step{"Init ASIO Assign", "P:200"},
          Step{"Init measurement MIR", "P:200"}, Step{"Init TraceManager", "P:200"},
          Step{"Init measurement macro (IR)", "P:200"}, Step{"Set volume", "P:200"},
          Step{"Press F10 to reset Audio Settings", "P:100"},
          Step{"Start Audio I/O Drivers", "P:200"}, Step{"Init IR Status", "P:200"},
          Step{"Hide Intro", "S:Check for new errormessages in list"},
          Step{"Check for new errormessages in list", "P:200"},
          Step{"Init upper Menu Bar", "P:200"},
          Step{"Set main window position and show it", "P:200"}, Step{"Create Peaktrace", "P:200"},
          Step{"Init done. Enjoy Quorvel", "P:200"}}) {
        const auto at = std::find(seen.begin(), seen.end(), "S:" + std::string(step.text));
        ASSERT_NE(at, seen.end()) << step.text;
        ASSERT_NE(at + 1, seen.end()) << step.text;
        EXPECT_EQ(*(at + 1), step.then) << step.text;
    }
}

// Once the version is known the status window names it in its caption as well as in its label.
TEST_F(MainWindowFirstMinutesTest, TheStatusWindowTakesTheProgramVersionAsItsCaption) {
    const SmallInfoWindowHandler previous = SetSmallInfoWindowHandler({});
    InstallSmallInfoWindowForms();
    const SmallInfoWindowHandler forms = SetSmallInfoWindowHandler({});
    const std::string version = test::kTestProgramVersion;
    ASSERT_FALSE(version.empty());
    const QString label = QString::fromStdString("Version information found: " + version);
    // The caption of the form that shows the version's label, and of that form at the next step.
    QString titleWithVersion;
    QString titleAfter;
    SetSmallInfoWindowHandler([&](const SmallInfoWindowEvent& e) {
        forms(e);
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* f = dynamic_cast<TsmallInfoForm*>(w);
            if (f == nullptr || !f->isVisible()) continue;
            if (f->lText->text() == label)
                titleWithVersion = f->windowTitle();
            else if (!titleWithVersion.isEmpty() && titleAfter.isEmpty() &&
                     e.kind == SmallInfoWindowEvent::Kind::Text)
                titleAfter = f->windowTitle();
        }
    });
    {
        auto w = open();
        ASSERT_FALSE(w->StartupAborted());
    }
    SetSmallInfoWindowHandler(previous);
    EXPECT_EQ(titleWithVersion.toStdString(), version);
    // The caption stays for the steps that follow.
    EXPECT_EQ(titleAfter.toStdString(), version);
}

// Each status window of the start-up, its caption the program's version or the settings file
// being loaded, is wide enough for its whole caption beside the program's name in the title bar,
// also when the caption changes while it shows: it widens to the left, its right edge where it was
// placed. A caption longer than the screen is cut all the same; the window stays on the screen.
TEST_F(MainWindowFirstMinutesTest, TheStatusWindowsAreWideEnoughForTheirWholeCaptions) {
    const test::ProgramDisplayName name(QStringLiteral("QUORVEL V 1.40"));
    const SmallInfoWindowHandler previous = SetSmallInfoWindowHandler({});
    InstallSmallInfoWindowForms();
    const SmallInfoWindowHandler forms = SetSmallInfoWindowHandler({});
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    std::set<std::string> seen;
    std::vector<std::string> faults;
    std::map<const QWidget*, int> rightEdges;
    SetSmallInfoWindowHandler([&](const SmallInfoWindowEvent& e) {
        forms(e);
        if (e.kind == SmallInfoWindowEvent::Kind::Close) rightEdges.clear();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* f = dynamic_cast<TsmallInfoForm*>(w);
            if (f == nullptr || !f->isVisible()) continue;
            const std::string caption = f->windowTitle().toStdString();
            seen.insert(caption);
            if (f->width() < std::min(test::CaptionWidth(*f), area.width() - 64))
                faults.push_back(caption + ": " + std::to_string(f->width()) + " < " +
                                 std::to_string(test::CaptionWidth(*f)));
            // Widened to the left: the right edge stays where the window was placed.
            const int right = f->x() + f->width();
            if (const auto [at, first] = rightEdges.emplace(f, right);
                !first && at->second != right)
                faults.push_back(caption + ": the right edge moved");
            if (!area.contains(f->frameGeometry())) faults.push_back(caption + ": off the screen");
        }
    });
    {
        auto w = open();
        ASSERT_FALSE(w->StartupAborted());
    }
    SetSmallInfoWindowHandler(previous);
    EXPECT_TRUE(seen.count(test::kTestProgramVersion)) << "the version's caption";
    EXPECT_TRUE(seen.count("Load settings from " + mainFile().string()));
    EXPECT_TRUE(faults.empty()) << faults.front();
}

TEST_F(MainWindowFirstMinutesTest, TheLoadingHasAStatusWindowOfItsOwnThatShowsItsSteps) {
    RecordedInfoWindows windows;
    {
        auto w = open();
        ASSERT_FALSE(w->StartupAborted());
    }
    const std::string caption = "Load settings from " + mainFile().string();
    auto opened = std::find_if(
        windows.events.begin(), windows.events.end(), [&](const SmallInfoWindowEvent& e) {
            return e.kind == SmallInfoWindowEvent::Kind::Open && e.caption == caption;
        });
    ASSERT_NE(opened, windows.events.end()) << caption;
    EXPECT_EQ(opened->text, "Start loading");
    EXPECT_EQ(opened->top, InfoWindowTop::BelowOwnHeight);
    EXPECT_EQ(opened->rightMargin, 20);
    std::vector<std::string> texts;
    bool closed = false;
    for (const SmallInfoWindowEvent& e : windows.events) {
        if (e.id != opened->id) continue;
        if (e.kind == SmallInfoWindowEvent::Kind::Text) texts.push_back(e.text);
        if (e.kind == SmallInfoWindowEvent::Kind::Close) closed = true;
    }
    EXPECT_TRUE(closed);
    // Every text is a step of the loading, in the loading's order, from the first to the last.
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Start loading");
    EXPECT_EQ(texts.back(), "Done load settings");
    const auto steps = LoadSettingsSteps();
    auto at = steps.begin();
    for (const std::string& text : texts) {
        at = std::find(at, steps.end(), text);
        ASSERT_NE(at, steps.end()) << text << " out of order or no step";
    }
    for (const char* step : {"Reading from Inifile", "Load MRU lists", "Registry information"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), step), texts.end()) << step;
}

// Without a running driver the start-up ends on the audio settings page, whatever the start mode
// (here none): the user sees where to choose the audio I/O. With a driver nothing opens.
TEST_F(MainWindowFirstMinutesTest, AStartWithoutADriverEndsOnTheAudioSettingsPage) {
    for (const bool safe : {true, false}) {
        SCOPED_TRACE(safe ? "safe start" : "normal start");
        // The start mode "none": no window of a measurement mode asks for audio at the start.
        ASSERT_TRUE(platform::IniFile(mainFile().string()).WriteInteger("Allgemein", "StartUp", 0));
        RecordedInfoWindows windows;
        SafeAudioStart = safe;
        auto w = open();
        ASSERT_FALSE(w->StartupAborted());
        ASSERT_EQ(settings.Allgemein.StartUp, 0);
        EXPECT_EQ(settings.AudioDriver < 0, safe);
        // What the window shows once the start timer has run.
        ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
        EXPECT_EQ(w->CurrentWindow() == kAudioSettingsPage, safe) << w->CurrentWindow();
        std::vector<std::string> texts;
        for (const SmallInfoWindowEvent& e : windows.events)
            if (e.kind == SmallInfoWindowEvent::Kind::Text) texts.push_back(e.text);
        const auto at = std::find(texts.begin(), texts.end(),
                                  "Audiosetup needed, please select Audio I/O to use");
        EXPECT_EQ(at != texts.end(), safe);
        if (at != texts.end()) {
            EXPECT_NE(std::find(at, texts.end(), "Done Audio I/O setup"), texts.end());
        }
        w->CloseCurrentMode();
        w.reset();
        SafeAudioStart = false;
    }
}

// The start-up runs its steps in order: without a driver the audio page opens right after the
// splash has gone, before the menu bar is set up. The start mode opens only once the start-up is
// through, however long its pauses serve events, and never over the audio page.
TEST_F(MainWindowFirstMinutesTest, TheStartModeOpensOnceTheStartUpIsThrough) {
    struct Case {
        const char* name;
        bool safe; // a start without a driver
        int startUp;
        std::int32_t shown; // what the window shows afterwards
    };
    const Case cases[] = {
        {"live analyser", false, 3, kModeAnalyser},
        {"MLS window", false, 1, kModeMls},
        {"no start mode", false, 0, kModeNone},
        {"no driver, live analyser", true, 3, kAudioSettingsPage},
        {"no driver, MLS window", true, 1, kAudioSettingsPage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(
            platform::IniFile(mainFile().string()).WriteInteger("Allgemein", "StartUp", c.startUp));
        SafeAudioStart = c.safe;
        std::vector<std::string> seen;
        std::set<std::int32_t> during;
        MainWindowAudio audio;
        audio.devices = devices.get();
        MainStartupOptions options = test::TestMainOptions(user, settings);
        options.status = [&](std::string_view text) { seen.emplace_back(text); };
        // The pauses serve events, as the program's own do.
        options.sleep = [&](int ms) {
            QTest::qWait(std::min(ms, 30));
            if (ZORMAT) during.insert(ZORMAT->CurrentWindow());
        };
        auto w = std::make_unique<TZORMAT>(std::move(options), nullptr, audio);
        ASSERT_FALSE(w->StartupAborted());
        during.insert(w->CurrentWindow());
        for (const std::int32_t shown : during)
            EXPECT_TRUE(shown == kModeStarting || (c.safe && shown == kAudioSettingsPage))
                << "shown while starting: " << shown;
        const auto at = [&](const char* text) {
            return std::find(seen.begin(), seen.end(), text) - seen.begin();
        };
        const auto none = static_cast<std::ptrdiff_t>(seen.size());
        const auto audioSetup = at("Audiosetup needed, please select Audio I/O to use");
        EXPECT_EQ(audioSetup != none, c.safe);
        if (c.safe) {
            EXPECT_LT(at("Check for new errormessages in list"), audioSetup);
            EXPECT_LT(audioSetup, at("Done Audio I/O setup"));
            EXPECT_LT(at("Done Audio I/O setup"), at("Init upper Menu Bar"));
        }
        EXPECT_LT(at("Init upper Menu Bar"), at("Init done. Enjoy Quorvel"));
        EXPECT_LT(at("Init done. Enjoy Quorvel"), none);
        // The start timer runs once events are served again.
        ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() == c.shown; })) << w->CurrentWindow();
        QTest::qWait(50);
        EXPECT_EQ(w->CurrentWindow(), c.shown);
        // On the audio page the modes stay shut until it is left.
        if (c.safe) {
            for (const std::int32_t mode : {kModeMls, kModeAnalyser, kModeTransfer})
                EXPECT_FALSE(w->ModeAction(mode)->isEnabled()) << mode;
        }
        w->CloseCurrentMode();
        w.reset();
        SafeAudioStart = false;
    }
}

TEST_F(MainWindowFirstMinutesTest, TheStatusWindowSitsAtTheTopRightAndShowsItsText) {
    const SmallInfoWindowHandler previous = SetSmallInfoWindowHandler({});
    InstallSmallInfoWindowForms();
    {
        TsmallInfoWindow status("Start Quorvel", InfoWindowTop::Margin, "Ready to start");
        status.SetText("Press F10 to reset Audio Settings");
        TsmallInfoForm* form = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = dynamic_cast<TsmallInfoForm*>(w); f && f->isVisible()) form = f;
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), "Start Quorvel");
        EXPECT_EQ(form->lText->text(), "Press F10 to reset Audio Settings");
        // The whole text fits.
        EXPECT_LE(form->lText->x() + form->lText->width(), form->width());
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_EQ(form->y(), area.top() + 5);
        EXPECT_EQ(form->x() + form->width(), area.left() + area.width() - 20);
        test::SaveScreenshot(*form, "start_status_window");
    }
    SetSmallInfoWindowHandler(previous);
}

// Under a window manager (the test app_info_windows_under_a_window_manager), whose title bars
// make a window taller than its inside: the loading's status window, placed below its own height,
// leaves the start-up's window whole, its text among it.
TEST_F(MainWindowFirstMinutesTest, TheLoadingsStatusWindowLeavesTheStartUpsTextInSight) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server with a window manager";
    const SmallInfoWindowHandler previous = SetSmallInfoWindowHandler({});
    InstallSmallInfoWindowForms();
    {
        TsmallInfoWindow first("Start Quorvel", InfoWindowTop::Margin, "Load Settings from INI");
        TsmallInfoWindow second("Load settings from " + mainFile().string(),
                                InfoWindowTop::BelowOwnHeight, "Start loading");
        auto shown = [](const std::string& caption) -> TsmallInfoForm* {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* f = dynamic_cast<TsmallInfoForm*>(w);
                    f && f->isVisible() && f->windowTitle().toStdString() == caption)
                    return f;
            return nullptr;
        };
        TsmallInfoForm* up = shown(first.Caption());
        TsmallInfoForm* below = shown(second.Caption());
        ASSERT_NE(up, nullptr);
        ASSERT_NE(below, nullptr);
        // Both framed by the window manager: a title bar above the inside.
        ASSERT_TRUE(waitFor(
            [&] {
                return up->frameGeometry().height() > up->height() &&
                       below->frameGeometry().height() > below->height() &&
                       below->frameGeometry().top() == up->frameGeometry().height() + 5;
            },
            10000))
            << "first frame " << up->frameGeometry().top() << "+" << up->frameGeometry().height()
            << ", second frame at " << below->frameGeometry().top();
        const QRect text(up->lText->mapToGlobal(QPoint(0, 0)), up->lText->size());
        EXPECT_FALSE(below->frameGeometry().intersects(text));
        EXPECT_FALSE(below->frameGeometry().intersects(up->geometry()));
        // Both against the screen's right edge, 20 pixels from it.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_EQ(below->frameGeometry().right() + 1, area.right() + 1 - 20);
    }
    SetSmallInfoWindowHandler(previous);
}

TEST_F(MainWindowFirstMinutesTest, EverySignalKindCanBeChosenFromTheCombo) {
    auto w = open();
    settle(*w);
    ASSERT_EQ(w->OfferedKinds(), OutputModeKinds(false));
    ASSERT_EQ(w->OfferedKinds().size(), 4u);
    // "All" in the generator panel's popup offers the ten signals.
    clickShowAllSignals(*w);
    EXPECT_TRUE(settings.Output.ShowAllSignals);
    EXPECT_TRUE(w->pmiShowAllSignals->Checked());
    const std::vector<std::int32_t> all = {0, 1, 8, 2, 3, 4, 9, 10, 11, 12};
    ASSERT_EQ(w->OfferedKinds(), all);

    // Each chosen in the combo as a user does: the generator plays it, the frequency edit shows
    // where the signal has a frequency, and the table signals get their period.
    w->ToggleGenerator(true);
    for (int i = all.size() - 1; i >= 0; --i) {
        const std::int32_t kind = all[static_cast<std::size_t>(i)];
        w->cbOutMode->setCurrentIndex(i);
        EXPECT_EQ(CopySignalSettings().Kind, kind);
        EXPECT_EQ(w->seFrequenz->isVisibleTo(w.get()), FrequencyEditShown(kind)) << kind;
        EXPECT_EQ(w->SpeedButton1->isVisibleTo(w.get()), kind == kSignalSweep) << kind;
        EXPECT_FALSE(IsOutputMuted()) << kind; // a sounding generator keeps sounding
        const bool table = kind == kSignalMls || kind == kSignalPinkMls || kind == 8;
        if (table) {
            EXPECT_EQ(OutputSampleTable().size(), 262143u) << kind;
        }
    }
    // A frequency set in the edit reaches a signal with a frequency.
    w->cbOutMode->setCurrentIndex(w->cbOutMode->findData(kSignalSine));
    w->SetFrequency(440);
    EXPECT_EQ(CopySignalSettings().Frequency, 440);

    // Back to the short list while a square plays: pink noise, silent.
    w->cbOutMode->setCurrentIndex(w->cbOutMode->findData(9));
    ASSERT_FALSE(IsOutputMuted());
    clickShowAllSignals(*w);
    EXPECT_FALSE(settings.Output.ShowAllSignals);
    EXPECT_EQ(w->OfferedKinds(), OutputModeKinds(false));
    EXPECT_EQ(CopySignalSettings().Kind, kSignalPinkMls);
    EXPECT_TRUE(IsOutputMuted());
    EXPECT_FALSE(w->sbSoundStart->isChecked());
    // A kind of both lists stays and keeps sounding.
    clickShowAllSignals(*w);
    w->cbOutMode->setCurrentIndex(w->cbOutMode->findData(kSignalSweep));
    w->ToggleGenerator(true);
    clickShowAllSignals(*w);
    EXPECT_EQ(CopySignalSettings().Kind, kSignalSweep);
    EXPECT_FALSE(IsOutputMuted());
    test::SaveScreenshot(*w, "main_window_signals");
}

TEST_F(MainWindowFirstMinutesTest, AfterAClickOnTheComboTheLevelKeysReachTheLevel) {
    auto w = open();
    settle(*w);
    settings.Output.ShowAllSignals = true;
    w->FillOutputModeList();
    w->cbOutMode->setCurrentIndex(w->cbOutMode->findData(kSignalSweep));
    w->SetVolume(-10);
    // A click on the combo opens its list; Escape closes it and the focus stays on the combo.
    QTest::mouseClick(w->cbOutMode, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return w->cbOutMode->view()->isVisible(); }));
    QTest::keyClick(w->cbOutMode->view(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !w->cbOutMode->view()->isVisible(); }));
    // The offscreen platform hands the activation back from the list's window late.
    ASSERT_TRUE(waitFor([&] {
        QApplication::setActiveWindow(w.get());
        return QGuiApplication::focusWindow() == w->windowHandle() &&
               QApplication::focusWidget() == w->cbOutMode;
    }));
    QTest::keyClick(w->cbOutMode, Qt::Key_Up);
    EXPECT_EQ(w->seVol->value(), -9);
    QTest::keyClick(w->cbOutMode, Qt::Key_Down);
    QTest::keyClick(w->cbOutMode, Qt::Key_Down);
    EXPECT_EQ(w->seVol->value(), -11);
    // Other keys do not change the signal either.
    for (Qt::Key k : {Qt::Key_PageUp, Qt::Key_Home, Qt::Key_End, Qt::Key_S, Qt::Key_Space})
        QTest::keyClick(w->cbOutMode, k);
    EXPECT_EQ(w->cbOutMode->currentData().toInt(), kSignalSweep);
    EXPECT_EQ(CopySignalSettings().Kind, kSignalSweep);
    EXPECT_FALSE(w->cbOutMode->view()->isVisible());
    // G starts the generator from the combo too.
    ASSERT_TRUE(IsOutputMuted());
    QTest::keyClick(w->cbOutMode, Qt::Key_G);
    EXPECT_FALSE(IsOutputMuted());

    // A click on the level's arrows hands the focus to the combo, so the keys keep their
    // meaning.
    const int stepped = w->seVol->value() + 1;
    QStyleOptionSpinBox arrows;
    arrows.initFrom(w->seVol);
    arrows.subControls = QStyle::SC_SpinBoxUp;
    const QRect up = w->seVol->style()->subControlRect(QStyle::CC_SpinBox, &arrows,
                                                       QStyle::SC_SpinBoxUp, w->seVol);
    QTest::mouseClick(w->seVol, Qt::LeftButton, {}, up.center());
    EXPECT_EQ(w->seVol->value(), stepped);
    // The offscreen platform may take the activation away meanwhile (the level's hint shows in a
    // window of its own); activated again, the window gives the keys to the widget that had them
    // last, which the click left on the spin box unless the window handed them to the combo.
    ASSERT_TRUE(waitFor([&] {
        if (!w->isActiveWindow()) QApplication::setActiveWindow(w.get());
        return QApplication::focusWidget() == w->cbOutMode;
    }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(w->seVol->value(), stepped - 1);
}

TEST_F(MainWindowFirstMinutesTest, ANumberTypedIntoTheLevelOrFrequencyTakesEffectOnEnter) {
    auto w = open();
    settle(*w);
    settings.Output.ShowAllSignals = true;
    w->FillOutputModeList();
    w->cbOutMode->setCurrentIndex(w->cbOutMode->findData(kSignalSine));
    struct Case {
        QSpinBox* spin;
        const char* typed;
        int value; // what the box holds afterwards
    };
    const Case cases[] = {
        {w->seVol, "-95", -80}, // beyond the range: the nearest limit
        {w->seFrequenz, "30000", 22000},
        {w->seFrequenz, "440", 440},
        {w->seVol, "-5", -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spin->objectName().toStdString() + " " + c.typed);
        QWidget* edit = c.spin->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        QTest::mouseClick(edit, Qt::LeftButton);
        // Whatever the click set going has run: the box holds the focus.
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == c.spin; }));
        // Everything in the box selected, then the number typed over it.
        QTest::keyClick(c.spin, Qt::Key_Home);
        QTest::keyClick(c.spin, Qt::Key_End, Qt::ShiftModifier);
        QTest::keyClicks(c.spin, QString::fromLatin1(c.typed));
        QTest::keyClick(c.spin, Qt::Key_Return);
        EXPECT_EQ(c.spin->value(), c.value);
        // Enter hands the focus back to the combo, where the level keys work again.
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == w->cbOutMode; }));
    }
    EXPECT_NEAR(OutputGain(), std::pow(10.0, -5.0 / 20.0), 1e-12);
    EXPECT_EQ(settings.Audio.Volume, -5);
    EXPECT_EQ(CopySignalSettings().Frequency, 440);
    QTest::keyClick(w->cbOutMode, Qt::Key_Down);
    EXPECT_EQ(w->seVol->value(), -6);
}

TEST_F(MainWindowFirstMinutesTest, SignalAndLevelStayThroughTheAudioPageAndTheMlsWindow) {
    auto w = open();
    settle(*w);
    w->cbOutMode->setCurrentIndex(w->cbOutMode->findData(kSignalSweep));
    w->SetVolume(-10);
    ASSERT_TRUE(w->OpenSettingsPage(kAudioSettingsPage));
    w->aSaveSetupExecute();
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() != kAudioSettingsPage; }));
    QTest::qWait(100); // the start timer reopens the start mode
    EXPECT_EQ(CopySignalSettings().Kind, kSignalSweep);
    EXPECT_EQ(w->cbOutMode->currentData().toInt(), kSignalSweep);
    EXPECT_EQ(w->seVol->value(), -10);
    w->ModeAction(kModeMls)->trigger();
    ASSERT_EQ(w->CurrentWindow(), kModeMls);
    QTest::qWait(100);
    EXPECT_EQ(w->seVol->value(), -10);
    EXPECT_NEAR(OutputGain(), std::pow(10.0, -10.0 / 20.0), 1e-12);
}

TEST_F(MainWindowFirstMinutesTest, ModeActionsCheckOnlyTheOpenMode) {
    auto w = open();
    settle(*w);
    const std::pair<std::int32_t, QAction*> actions[] = {
        {kModeMls, w->ModeAction(kModeMls)},
        {kModeTransfer, w->ModeAction(kModeTransfer)},
        {kModeAnalyser, w->ModeAction(kModeAnalyser)},
        {kModeFeedback, w->ModeAction(kModeFeedback)}};
    auto onlyChecked = [&](std::int32_t open) {
        for (const auto& [mode, a] : actions)
            if (a->isChecked() != (mode == open)) return false;
        return true;
    };
    // The live analyser, the MLS window, the transfer-function window and the feedback finder: a
    // click checks the one that opened.
    for (std::int32_t mode :
         {kModeAnalyser, kModeMls, kModeTransfer, kModeFeedback, kModeAnalyser}) {
        QAction* a = w->ModeAction(mode);
        ASSERT_TRUE(a->isEnabled());
        EXPECT_FALSE(a->toolTip().isEmpty());
        a->trigger();
        ASSERT_EQ(w->CurrentWindow(), mode);
        EXPECT_TRUE(onlyChecked(mode)) << mode;
        // Its action again leaves it open and checked.
        a->trigger();
        EXPECT_EQ(w->CurrentWindow(), mode);
        EXPECT_TRUE(onlyChecked(mode)) << mode;
    }
    w->CloseCurrentMode();
    EXPECT_TRUE(onlyChecked(kModeNone));
}

// One click on a mode's tab opens it, the feedback finder after each of the other modes too.
TEST_F(MainWindowFirstMinutesTest, OneClickOnAModeTabOpensTheMode) {
    auto w = open();
    settle(*w);
    TTBToolbar* bar = w->Bars().TBModulSelect;
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // The tabs in the bar's order.
    const std::int32_t tabs[] = {kModeMls, kModeTransfer, kModeAnalyser, kModeFeedback};
    for (std::int32_t mode :
         {kModeAnalyser, kModeFeedback, kModeMls, kModeFeedback, kModeTransfer, kModeFeedback}) {
        SCOPED_TRACE(mode);
        const int index =
            static_cast<int>(std::find(std::begin(tabs), std::end(tabs), mode) - std::begin(tabs));
        TTBCustomItem* tab = bar->Items().Items(index);
        ASSERT_NE(tab, nullptr);
        // The widget under the tab takes the click, as from the X server.
        const QPoint centre = test::centreOf(bar->View(), tab);
        QWidget* under = bar->childAt(centre);
        ASSERT_NE(under, nullptr);
        const QPoint at = under->mapFrom(bar, centre);
        test::Script script;
        script.thenDo("release", [&] { QTest::mouseRelease(under, Qt::LeftButton, {}, at); });
        script.start();
        QTest::mousePress(under, Qt::LeftButton, {}, at);
        EXPECT_TRUE(waitFor([&] { return script.finished() && w->CurrentWindow() == mode; }, 60000))
            << w->CurrentWindow();
    }
    w->CloseCurrentMode();
}

TEST_F(MainWindowFirstMinutesTest, ASecondStartSitsAndLooksLikeTheFirst) {
    // Stored larger than the screen: shown inside the screen's available area.
    writeIni("[Allgemein]\nLeft=-50\nTop=20\nRight=9000\nBottom=7000\nMode=1\n");
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Look {
        QRect frame;
        QColor window;
        QColor meterText;
        int labelSize;
        bool skin;
    };
    auto lookOf = [](TZORMAT& w) {
        return Look{w.frameGeometry(), w.palette().color(QPalette::Window),
                    w.pLL->palette().color(QPalette::WindowText), ZORGUI->LabelFontSize(),
                    ZORGUI->UseSkin()};
    };
    Look first;
    {
        auto w = open();
        settle(*w);
        first = lookOf(*w);
        EXPECT_TRUE(area.contains(first.frame)) << first.frame.x() << " " << first.frame.y();
        EXPECT_EQ(first.frame, area);
        EXPECT_TRUE(first.skin);
    }
    const std::string left = ini("Allgemein", "Left");
    const std::string top = ini("Allgemein", "Top");
    EXPECT_EQ(std::stoi(left), area.left());
    EXPECT_EQ(std::stoi(top), area.top());
    for (int start = 2; start <= 3; ++start) {
        user.reloadRegistry();
        auto w = open();
        settle(*w);
        const Look again = lookOf(*w);
        EXPECT_EQ(again.frame, first.frame) << start;
        EXPECT_EQ(again.window, first.window) << start;
        EXPECT_EQ(again.meterText, first.meterText) << start;
        EXPECT_EQ(again.labelSize, first.labelSize) << start;
        EXPECT_EQ(again.skin, first.skin) << start;
        w.reset();
        EXPECT_EQ(ini("Allgemein", "Left"), left) << start;
        EXPECT_EQ(ini("Allgemein", "Top"), top) << start;
    }
}

TEST_F(MainWindowFirstMinutesTest, TheStoredMicCorrectionIsLoadedWithItsHeader) {
    const fs::path file = user.dir / "mic.qmc";
    fs::copy_file(fs::path(QUORVEL_TEST_DIR) / "data" / "traces" / "mic.qmc", file);
    {
        platform::Registry registry;
        ASSERT_TRUE(registry.OpenKey(std::string(kVersionKey140), true));
        ASSERT_TRUE(registry.WriteString("Mic Cal Data", file.string()));
    }
    writeIni("[Messung]\nUse Mic Corr=1\n");
    MicCorrection().MicCalInfo = EmptyMessInfo();
    auto w = open();
    const TMessInfo& info = MicCorrection().MicCalInfo;
    EXPECT_EQ(info.DataType, kDataSmoothed);
    EXPECT_EQ(info.FilePath.Get(), file.string());
    EXPECT_EQ(info.SampleRate, 48000);
    EXPECT_EQ(info.ZeroRef, 1.0);
    // The stored switch puts it to use.
    EXPECT_TRUE(settings.Messung.UseMicCorr);
    EXPECT_EQ(info.Shown, 1);
    w.reset();
    MicCorrection().MicCalInfo = EmptyMessInfo();
}

TEST_F(MainWindowFirstMinutesTest, TheAboutBoxIsComplete) {
    auto w = open();
    TfAbout about(w.get());
    ASSERT_NE(about.Logo, nullptr);
    EXPECT_FALSE(about.Logo->pixmap().isNull());
    EXPECT_EQ(about.Label2->text().toStdString(), ProgramVersion());
    // In place of the graphics runtime: the toolkit and the display it draws on.
    EXPECT_TRUE(about.Label5->text().contains(QString::fromLatin1(qVersion())));
    EXPECT_TRUE(about.Label5->text().contains(QGuiApplication::platformName()));
    EXPECT_FALSE(about.Label10->text().isEmpty());
    EXPECT_FALSE(about.Label11->text().isEmpty());
    EXPECT_EQ(AboutFolderLink().scheme(), "file");
    EXPECT_TRUE(fs::is_directory(AboutFolderLink().toLocalFile().toStdString()));
    EXPECT_EQ(AboutMailLink().scheme(), "mailto");
    EXPECT_TRUE(AboutMailLink().toString().contains(QString::fromStdString(ProgramVersion())));
    for (QLabel* link : {about.Label8, about.Label9})
        EXPECT_TRUE(link->text().contains("href")) << link->text().toStdString();
    about.show();
    test::SaveScreenshot(about, "about_complete");
}

TEST_F(MainWindowFirstMinutesTest, TheGaugeTakesTheSchemesColours) {
    auto w = open();
    ASSERT_TRUE(ZORGUI->UseSkin());
    TFortschritt progress;
    EXPECT_EQ(progress.Gauge1->palette().color(QPalette::Base), fromBgr(ZORGUI->Color(25)));
    EXPECT_EQ(progress.Gauge1->palette().color(QPalette::Highlight), fromBgr(ZORGUI->Color(26)));
    ZORGUI->SetUseSkin(false);
    TFortschritt plain;
    EXPECT_EQ(plain.Gauge1->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(plain.Gauge1->palette().color(QPalette::Highlight), QColor(Qt::black));
    ZORGUI->SetUseSkin(true);
}

// The generator's button, its signal list and what plays are one state: from a fresh home
// folder the first click on Start plays the listed signal (the meter reads it), the second stops
// it, and each time the button shows what plays.
TEST_F(MainWindowFirstMinutesTest, TheFirstClickOnStartPlaysTheListedSignal) {
    // -60 dB of full scale: far below the generator's default level, far above the quiet card.
    constexpr double heard = 1e-3;
    auto w = open();
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
    ASSERT_TRUE(w->sbSoundStart->isEnabled());
    ASSERT_FALSE(w->sbSoundStart->isChecked());
    ASSERT_TRUE(waitFor([&] { return w->LastReading().show; }, 60000));
    EXPECT_LT(w->LastReading().rmsA, heard);

    QTest::mouseClick(w->sbSoundStart, Qt::LeftButton);
    EXPECT_TRUE(w->sbSoundStart->isChecked());
    EXPECT_FALSE(IsOutputMuted());
    EXPECT_EQ(w->cbOutMode->currentData().toInt(), CopySignalSettings().Kind);
    EXPECT_TRUE(waitFor([&] { return w->LastReading().rmsA > heard; }, 120000))
        << "the button shows the generator on, yet nothing plays: "
        << w->cbOutMode->currentText().toStdString() << ", rms " << w->LastReading().rmsA;

    QTest::mouseClick(w->sbSoundStart, Qt::LeftButton);
    EXPECT_FALSE(w->sbSoundStart->isChecked());
    EXPECT_TRUE(IsOutputMuted());
    EXPECT_TRUE(waitFor([&] { return w->LastReading().rmsA < heard; }, 120000));
}

// The driver falls silent while the generator plays, and the watchdog starts it again: the
// generator plays on, and the button shows it.
TEST_F(MainWindowFirstMinutesTest, TheGeneratorPlaysOnAfterTheDriverIsRestarted) {
    constexpr double heard = 1e-3;
    auto w = open();
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
    QTest::mouseClick(w->sbSoundStart, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return w->LastReading().rmsA > heard; }, 120000));
    const std::int32_t kind = CopySignalSettings().Kind;

    // What the watchdog posts when no samples came for too long.
    platform::PostMessage(w->Handle(), platform::WM_AUDIOCMD, kAudioCmdSilent, 0);
    ASSERT_TRUE(waitFor([&] { return w->DriverRestarts() == 1; }));
    EXPECT_TRUE(w->sbSoundStart->isChecked());
    EXPECT_FALSE(IsOutputMuted());
    EXPECT_EQ(CopySignalSettings().Kind, kind);
    EXPECT_EQ(w->cbOutMode->currentData().toInt(), kind);
    // Twenty level ticks after the restart the meter still hears the generator.
    const std::int64_t ticks = w->LevelTicks();
    ASSERT_TRUE(waitFor([&] { return w->LevelTicks() >= ticks + 20; }, 120000));
    EXPECT_GT(w->LastReading().rmsA, heard);
}

} // namespace
} // namespace quorvel
