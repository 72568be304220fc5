#include "app/program_start.h"
#include "app/quick_traces.h"
#include "app/ui/hw_info.h"
#include "app/ui/main_toolbars.h"
#include "app/ui/main_window.h"
#include "core/settings_fixture.h"
#include "core/ui/intro_form.h"
#include "dsp/coherence_thresholds.h"
#include "main_window_options.h"
#include "platform/registry.h"
#include "quick_trace_samples.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/ui/screenshots.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/mem_trace.h"
#include "traces/project_files.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class MainWindowTest : public test::SettingsFixture {
protected:
    MainWindowTest() {
        // The window runs on the program's own settings, as the program's does: what the mode
        // switch and the pages read there is this window's, not what an earlier test left.
        settings = TGlobalSettings{};
        fs::create_directories(user.programFolder() / "lang");
        test::writeFile(user.programFolder() / "lang" / "English.qllf", test::SmallLanguageFile());
        program.emplace(user, cwd());
    }
    void SetUp() override { ASSERT_TRUE(program->Started()); }

    MainStartupOptions options() {
        MainStartupOptions o = test::TestMainOptions(user, settings);
        return o;
    }

    TGlobalSettings& settings = GlobalSettings();
    std::optional<test::TestProgramStart> program;
    test::RecordedBoxes boxes;
};

TEST_F(MainWindowTest, CreationRunsTheStartUpAndDestructionSavesTheSettings) {
    ShowIntro();
    {
        TZORMAT window(options());
        EXPECT_EQ(ZORMAT.data(), &window);
        EXPECT_FALSE(window.StartupAborted());
        EXPECT_EQ(window.windowTitle(), "QUORVEL V 1.40");
        EXPECT_EQ(window.Startup().LoadResult(), kSettingsLoadedNewVersion);
        EXPECT_NE(ZORGUI, nullptr);
        EXPECT_EQ(ProgramProject(), &window.Pro());
        // The start-up is through: the splash is gone.
        EXPECT_FALSE(IntroExists());
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        EXPECT_EQ(settings.Allgemein.Right, screen.width());
        EXPECT_EQ(settings.Allgemein.Bottom, screen.height());
        window.ShowAsPlaced();
        test::SaveScreenshot(window, "main_window");
        // Written at exit, not before.
        EXPECT_EQ(ini("Anzeige", "JPEG"), "<missing>");
        // The program's coherence thresholds: the default table on a new settings file.
        ASSERT_NE(Cor(), nullptr);
        EXPECT_TRUE(Cor()->IsDefault());
        EXPECT_EQ(ini("RTA", "Corl"), "<missing>");
    }
    EXPECT_TRUE(ZORMAT.isNull());
    // The project went with the window: no other window may reach it.
    EXPECT_EQ(ProgramProject(), nullptr);
    // Freed at exit, which stores the choice.
    EXPECT_EQ(Cor(), nullptr);
    EXPECT_EQ(ini("RTA", "Corl"), "-1");
    EXPECT_EQ(ZORGUI, nullptr);
    EXPECT_EQ(ini("Anzeige", "JPEG"), "75");
    EXPECT_EQ(ini("Allgemein", "Sprache"),
              (user.programFolder() / "lang" / "English.qllf").string());
}

// The window's own captions come from the language file: the German one shows German texts.
TEST_F(MainWindowTest, CaptionsComeFromTheLanguageFile) {
    fs::copy_file(fs::path(QUORVEL_SOURCE_DIR) / "lang" / "Deutsch.qllf",
                  user.programFolder() / "lang" / "English.qllf",
                  fs::copy_options::overwrite_existing);
    TZORMAT window(options());
    ASSERT_FALSE(window.StartupAborted());
    EXPECT_EQ(window.sbSoundStart->text(), "Start / Stopp");
    const auto* logo = window.findChild<QLabel*>("Logo");
    ASSERT_NE(logo, nullptr);
    EXPECT_TRUE(logo->text().contains("Zweikanalige Audiomessung")) << logo->text().toStdString();
}

TEST_F(MainWindowTest, StoredPlacementIsAppliedAndTheCurrentOneSaved) {
    // The stored rectangle is the window with its frame (taller than the least height the
    // window's docks and panels need).
    writeIni("[Allgemein]\nLeft=40\nTop=30\nRight=740\nBottom=670\nMode=1\n");
    int savedWidth = 0;
    {
        TZORMAT window(options());
        window.ShowAsPlaced();
        EXPECT_EQ(window.pos(), QPoint(40, 30));
        EXPECT_EQ(window.frameGeometry(), QRect(40, 30, 700, 640));
        EXPECT_FALSE(window.isMaximized());
        window.move(50, 20);
        window.resize(650, 620);
        const TWindowPlacement p = window.CurrentPlacement();
        EXPECT_EQ(p.showCmd, kShowNormal);
        EXPECT_EQ(p.left, 50);
        EXPECT_EQ(p.top, 20);
        EXPECT_EQ(p.right - p.left, window.frameGeometry().width());
        EXPECT_EQ(p.bottom - p.top, window.frameGeometry().height());
        EXPECT_GE(p.right - p.left, 650);
        savedWidth = p.right - p.left;
    }
    EXPECT_EQ(std::stoi(ini("Allgemein", "Right")) - std::stoi(ini("Allgemein", "Left")),
              savedWidth);

    // Without title bar the window opens maximised.
    writeIni("[Allgemein]\nKopfzeile=0\nMode=1\n");
    TZORMAT window(options());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    window.ShowAsPlaced();
    EXPECT_TRUE(window.isMaximized());
    EXPECT_EQ(window.CurrentPlacement().showCmd, kShowMaximized);
}

// A start-up that ends before the window shows (the session ended while the start-up ran) has
// nothing but the window's default size: the stored placement stays as it was.
TEST_F(MainWindowTest, AWindowNeverShownKeepsTheStoredPlacement) {
    writeIni("[Allgemein]\nLeft=0\nTop=0\nRight=1920\nBottom=1050\nMode=1\n");
    {
        TZORMAT window(options());
        ASSERT_FALSE(window.StartupAborted());
    }
    EXPECT_EQ(ini("Allgemein", "Left"), "0");
    EXPECT_EQ(ini("Allgemein", "Top"), "0");
    EXPECT_EQ(ini("Allgemein", "Right"), "1920");
    EXPECT_EQ(ini("Allgemein", "Bottom"), "1050");
    EXPECT_EQ(ini("Allgemein", "Mode"), "1");
    // Shown once, the window's own placement is stored.
    writeIni("[Allgemein]\nLeft=40\nTop=30\nRight=740\nBottom=670\nMode=1\n");
    {
        TZORMAT window(options());
        window.ShowAsPlaced();
        window.move(50, 20);
    }
    EXPECT_EQ(ini("Allgemein", "Left"), "50");
    EXPECT_EQ(ini("Allgemein", "Top"), "20");
}

TEST_F(MainWindowTest, TheToolbarLayoutSurvivesARestart) {
    {
        TZORMAT window(options());
        window.ShowAsPlaced();
        TMainBars& bars = window.Bars();
        // The menu bar moved to a second row, the mode toolbar to a third, further right.
        bars.tbSetupExitHelp->SetDockRow(1);
        bars.tbSetupExitHelp->SetDockPos(30);
        bars.TBModulSelect->SetDockRow(2);
        bars.TBModulSelect->SetDockPos(60);
        // One dragged to another edge comes back to the master dock when the mode closes.
        bars.TBModulSelect->SetCurrentDock(bars.Docks().left);
        window.CloseCurrentMode();
        EXPECT_EQ(bars.TBModulSelect->CurrentDock(), bars.MasterDock());
    }
    // Kept in the registry under the main window's toolbar key, one subkey per toolbar.
    {
        platform::Registry reg(platform::RegistryRoot::CurrentUser);
        ASSERT_TRUE(reg.OpenKeyReadOnly(std::string(kMainToolbarKey) + "\\TBModulSelect"));
        EXPECT_EQ(reg.ReadString("DockedTo").value_or(""), "MasterDock");
        EXPECT_EQ(reg.ReadString("DockPos").value_or(""), "60");
    }
    user.reloadRegistry(); // as a new process reads it
    TZORMAT again(options());
    again.ShowAsPlaced();
    TMainBars& bars = again.Bars();
    for (TTBToolbar* t : {bars.tbSetupExitHelp, bars.TBModulSelect})
        EXPECT_EQ(t->CurrentDock(), bars.MasterDock()) << t->objectName().toStdString();
    EXPECT_EQ(bars.tbSetupExitHelp->DockRow(), 1);
    EXPECT_EQ(bars.tbSetupExitHelp->DockPos(), 30);
    EXPECT_EQ(bars.TBModulSelect->DockRow(), 2);
    EXPECT_EQ(bars.TBModulSelect->DockPos(), 60);
}

TEST_F(MainWindowTest, QuickTracesAreWrittenAtExitAndComeBackAtTheNextStart) {
    const fs::path latched = QuickTraceFile(dataDir().string(), 1, 3); // analyser spectrum 3
    const fs::path empty = QuickTraceFile(dataDir().string(), 0, 1);
    {
        TZORMAT window(options());
        test::LatchFlatTrace(window.QuickTraces(), 1, 3, 0.25);
        test::LatchEmptyTrace(window.QuickTraces(), 0, 1); // nothing latched
    }
    EXPECT_EQ(latched.parent_path().filename(), "TraceLatch");
    EXPECT_EQ(latched.filename(), "FFTMem3.QLD");
    ASSERT_TRUE(fs::exists(latched));
    EXPECT_FALSE(fs::exists(empty)); // an empty slot leaves no file

    TZORMAT again(options());
    EXPECT_EQ(test::SlotMagnitude(again.QuickTraces(), 1, 3, 5), 0.25);
    EXPECT_EQ(again.QuickTraces().Slot(0, 1)->GetState(), 0) << "still empty";
}

TEST_F(MainWindowTest, NoLanguageFileAbortsAndNothingIsSaved) {
    fs::remove(user.programFolder() / "lang" / "English.qllf");
    {
        TZORMAT window(options());
        EXPECT_TRUE(window.StartupAborted());
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, kNoLanguageCaption);
    }
    EXPECT_FALSE(fs::exists(mainFile()));
}

// The program as a user starts it on a fresh account: a home of its own without XDG folders set,
// a working folder of its own, and no data, settings or working folder given: it works them out
// itself. It starts, and every file it writes up to its exit lies in its data folder or its
// settings folder; nothing lands in the working folder or elsewhere in the home.
TEST(MainWindowDefaults, AFreshAccountKeepsEveryFileInItsOwnFolders) {
    test::TempDir home;
    const fs::path work = home.path() / "work";
    const fs::path program = home.path() / "program";
    fs::create_directories(work);
    fs::create_directories(program / "lang");
    test::writeFile(program / "lang" / "English.qllf", test::SmallLanguageFile());
    const test::ScopedEnv homeVariable("HOME", home.path().string());
    const test::ScopedEnv data("XDG_DATA_HOME", nullptr);
    const test::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    const test::ScopedEnv registryVariable(platform::kRegistryFileVariable, nullptr);
    platform::SetRegistryFile("");
    const fs::path previousFolder = fs::current_path();
    fs::current_path(work);
    const TGlobalSettings previousSettings = GlobalSettings();
    test::RecordedBoxes boxes;
    // As the program starts: the process-wide constants (the data folder among them) first.
    ProgramConstantsOptions constants;
    constants.allocateWorkBuffers = false;
    ASSERT_TRUE(StartProgramConstants(constants));
    {
        MainStartupOptions o;
        o.programDir = program.string(); // a test program's own folder holds no language files
        o.sleep = [](int) {};
        o.settings.env.sleep = [](int) {};
        // A new account is shown the hook-up window at start; the user leaves it.
        int hookUpShown = 0;
        QTimer leave;
        QObject::connect(&leave, &QTimer::timeout, [&] {
            if (auto* info = qobject_cast<THWInfo*>(QApplication::activeModalWidget())) {
                ++hookUpShown;
                info->reject();
            }
        });
        leave.start(10);
        TZORMAT window(o);
        leave.stop();
        EXPECT_EQ(hookUpShown, 1);
        EXPECT_FALSE(window.StartupAborted());
        window.show();
        QTest::qWait(50);
    }
    ShutdownProgramConstants();
    fs::current_path(previousFolder);
    GlobalSettings() = previousSettings;
    platform::SetRegistryFile("");
    SetErrorLogFolder("");

    const fs::path dataFolder = home.path() / ".local" / "share" / "Dravwerk" / "Quorvel Common";
    const fs::path settingsFolder = home.path() / ".config" / "Dravwerk";
    // The sound server's client library keeps a file of its own there.
    const fs::path soundServer = home.path() / ".config" / "pulse";
    EXPECT_TRUE(fs::exists(dataFolder / "ZORSettings140.ini"));
    std::vector<std::string> astray;
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
        if (!entry.is_regular_file()) continue;
        const fs::path file = entry.path();
        const auto inside = [&](const fs::path& folder) {
            const std::string f = file.string();
            const std::string d = folder.string() + "/";
            return f.compare(0, d.size(), d) == 0;
        };
        if (!inside(dataFolder) && !inside(settingsFolder) && !inside(program) &&
            !inside(soundServer))
            astray.push_back(file.string());
    }
    EXPECT_TRUE(astray.empty()) << ::testing::PrintToString(astray);
}

TEST_F(MainWindowTest, FrontRequestRestoresTheMinimisedWindow) {
    ASSERT_TRUE(InstallFrontRequestReceiver());
    {
        TZORMAT window(options());
        window.ShowAsPlaced();
        window.showMinimized();
        ASSERT_TRUE(window.isMinimized());
        ASSERT_TRUE(SendFrontRequest(::getpid()));
        // The request arrives through the event loop; generous, the machine may be busy.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isMinimized(); }, 30000));
        EXPECT_TRUE(window.isVisible());
    }
    RemoveFrontRequestReceiver();
}

} // namespace
} // namespace quorvel
