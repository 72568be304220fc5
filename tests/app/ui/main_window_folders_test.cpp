// The main window with the program's own folders, as a user starts it: no data folder in its
// settings context (the program's data folder applies), a temporary home with the XDG variables
// unset, and a working directory of its own. What the program keeps lands in the data folder,
// never in the working directory or the root, and the file dialogs open where the user loaded
// last, also after a restart.

#include "app/settings_pages.h"
#include "app/ui/main_window.h"
#include "core/error_log.h"
#include "core/hot_keys.h"
#include "core/program_constants.h"
#include "core/settings_fixture.h"
#include "dsp/signal_generator.h"
#include "main_window_fixture.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "quick_trace_samples.h"
#include "rta/ui/rta_open.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "toolbars/tb_item.h"
#include "traces/mic_correction.h"
#include "traces/ui/file_open_dialog.h"
#include "traces/ui/project_page.h"
#include "traces/ui/trace_manager.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// Paths in the root folder the program must leave alone; what a test run made there anyway (the
// program runs as root here) is removed again.
class RootWatch {
public:
    explicit RootWatch(std::initializer_list<const char*> paths) {
        for (const char* p : paths)
            before_[p] = state(p);
    }
    ~RootWatch() {
        for (const auto& [path, was] : before_)
            if (!was) {
                std::error_code ignored;
                fs::remove_all(path, ignored);
            }
    }
    RootWatch(const RootWatch&) = delete;
    RootWatch& operator=(const RootWatch&) = delete;
    // The paths that appeared or changed.
    std::vector<std::string> touched() const {
        std::vector<std::string> out;
        for (const auto& [path, was] : before_)
            if (state(path) != was) out.push_back(path);
        return out;
    }

private:
    static std::optional<fs::file_time_type> state(const std::string& path) {
        std::error_code error;
        const fs::file_time_type t = fs::last_write_time(path, error);
        return error ? std::nullopt : std::optional(t);
    }
    std::map<std::string, std::optional<fs::file_time_type>> before_;
};

class ProgramFoldersTest : public ::testing::Test {
protected:
    ProgramFoldersTest() {
        fs::create_directories(programFolder() / "lang");
        writeFile(programFolder() / "lang" / "English.qllf", SmallLanguageFile());
        fs::create_directories(workDir());
        fs::create_directories(home / "run");
        std::error_code error;
        previousWorkDir_ = fs::current_path(error);
        fs::current_path(workDir(), error);
        // The registry file the defaults give this home.
        platform::SetRegistryFile("");
        ProgramConstantsOptions constants;
        constants.programFolder = programFolder().string();
        constants.locale = "en_GB.UTF-8";
        constants.allocateWorkBuffers = false;
        started_ = StartProgramConstants(constants);
        GlobalSettings() = TGlobalSettings{};
        SignalSettings() = TSinus{};
        SafeAudioStart = false;
        HotKeysEnabled = true;
        std::vector<std::unique_ptr<platform::AudioBackend>> backends;
        backends.push_back(std::make_unique<platform::VirtualSoundCard>(QuietCard()));
        devices_ = std::make_unique<platform::AudioDevices>(std::move(backends));
    }
    ~ProgramFoldersTest() override {
        if (started_) ShutdownProgramConstants();
        SetErrorLogFolder("");
        platform::SetRegistryFile("");
        GlobalSettings() = TGlobalSettings{};
        std::error_code ignored;
        fs::current_path(previousWorkDir_, ignored);
    }
    void SetUp() override { ASSERT_TRUE(started_); }

    fs::path programFolder() const { return home / "program"; }
    fs::path workDir() const { return home / "work"; }
    // Where the program's defaults put the data folder for this home.
    fs::path dataDir() const { return home / ".local" / "share" / "Dravwerk" / "Quorvel Common"; }
    fs::path mainFile() const { return dataDir() / "ZORSettings140.ini"; }

    // The window as the program makes it: the options say nothing about folders.
    std::unique_ptr<TZORMAT> open() {
        MainStartupOptions o;
        o.programDir = programFolder().string();
        // Nobody answers the hook-up window a new user sees at start.
        o.offerHardwareInfo = false;
        o.sleep = [](int) {};
        o.settings.env.sleep = [](int) {};
        MainWindowAudio audio;
        audio.devices = devices_.get();
        auto w = std::make_unique<TZORMAT>(std::move(o), nullptr, audio);
        w->show();
        QApplication::setActiveWindow(w.get());
        EXPECT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
        w->CloseCurrentMode();
        return w;
    }

    // Runs `open` (a click that opens the program's file dialog); `inside` gets the dialog while
    // it is shown. The folder it opened in.
    static std::string inFileDialog(const std::function<void()>& open,
                                    const std::function<void(TDravZORload&)>& inside) {
        std::string folder = "<no dialog>";
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<TDravZORload*>(QApplication::activeModalWidget());
            if (!d) return;
            folder = d->Folder();
            inside(*d);
            // A step that failed leaves the dialog open: the test goes on without it.
            if (d->isVisible()) d->reject();
        });
        open();
        return folder;
    }
    // Into the sub-folder `name` by a double click in the folder list, then file `file` chosen.
    static void choose(TDravZORload& d, const std::string& name, const std::string& file) {
        const auto row = [](QListWidget& list, const QString& text) {
            const QList<QListWidgetItem*> found = list.findItems(text, Qt::MatchExactly);
            return found.isEmpty() ? QRect() : list.visualItemRect(found.front());
        };
        const QRect folder = row(*d.DLB, QString::fromStdString("[" + name + "]"));
        ASSERT_TRUE(folder.isValid()) << name;
        // A double click as the window system delivers it: a click, then the second press.
        QTest::mouseClick(d.DLB->viewport(), Qt::LeftButton, {}, folder.center());
        QTest::mouseDClick(d.DLB->viewport(), Qt::LeftButton, {}, folder.center());
        QTest::mouseRelease(d.DLB->viewport(), Qt::LeftButton, {}, folder.center());
        const QRect entry = row(*d.fileList, QString::fromStdString(file));
        ASSERT_TRUE(entry.isValid()) << file << " in " << d.Folder();
        QTest::mouseClick(d.fileList->viewport(), Qt::LeftButton, {}, entry.center());
        ASSERT_TRUE(d.bbOK->isEnabled());
        d.bbOK->click();
    }

    TempDir home;
    ScopedEnv homeVariable{"HOME", home.path().string()};
    ScopedEnv dataVariable{"XDG_DATA_HOME", std::nullopt};
    ScopedEnv configVariable{"XDG_CONFIG_HOME", std::nullopt};
    ScopedEnv registryVariable{platform::kRegistryFileVariable, std::nullopt};
    ScopedEnv runtimeVariable{"QUORVEL_RUNTIME_DIR", (home / "run").string()};
    RecordedBoxes boxes{MessageAnswer::Yes};

private:
    bool started_ = false;
    fs::path previousWorkDir_;
    std::unique_ptr<platform::AudioDevices> devices_;
};

TEST_F(ProgramFoldersTest, QuickTracesAndAsioAssignmentsStayInTheDataFolder) {
    const RootWatch root({"/ASIOAssign.aad", "/TraceLatch"});
    {
        auto w = open();
        EXPECT_EQ(DataDir(), dataDir().string());
        LatchFlatTrace(w->QuickTraces(), 1, 3, 0.25); // analyser spectrum 3
    }
    EXPECT_TRUE(fs::exists(dataDir() / "TraceLatch" / "FFTMem3.QLD"));
    EXPECT_TRUE(fs::exists(dataDir() / "ASIOAssign.aad"));
    EXPECT_TRUE(fs::is_empty(workDir())) << "the working directory is not the program's";
    EXPECT_TRUE(root.touched().empty()) << root.touched().front();

    auto again = open();
    EXPECT_EQ(SlotMagnitude(again->QuickTraces(), 1, 3, 5), 0.25);
}

// The measurement-file dialog (the trace manager's load button) and the microphone-file dialog
// (the live analyser's "load microphone correction") open in the folders stored by an earlier
// run; where the user then loads from is stored for the next one.
TEST_F(ProgramFoldersTest, FileDialogsOpenWhereTheUserLoadedLast) {
    const fs::path data = home / "measurements";
    const fs::path mics = home / "microphones";
    const fs::path traces = fs::path(QUORVEL_SOURCE_DIR) / "tests" / "data" / "traces";
    fs::create_directories(data / "hall");
    fs::create_directories(mics / "calibrated");
    fs::copy_file(traces / "merge_a.qld", data / "hall" / "merge_a.qld");
    fs::copy_file(traces / "mic.qmc", mics / "calibrated" / "mic.qmc");
    fs::create_directories(dataDir());
    {
        platform::IniFile ini(mainFile().string());
        ini.WriteString("FILES", "LASTDATADIR", data.string());
        ini.WriteString("Dateien", "LastMicDir", mics.string());
    }
    const auto loadIntoSlot1 = [](TZORMAT& w, const std::function<void(TDravZORload&)>& inside) {
        w.findChild<QAction*>(QStringLiteral("Tracemanager"))->trigger();
        TTraceMan* manager = w.TraceManager();
        return inFileDialog([&] { manager->Rows[0].load->click(); }, inside);
    };
    {
        auto w = open();
        EXPECT_EQ(loadIntoSlot1(*w, [](TDravZORload& d) { choose(d, "hall", "merge_a.qld"); }),
                  data.string());
        EXPECT_GT(w->TraceManager()->Slot(1)->Status(), 0);

        w->ModeAction(kModeAnalyser)->trigger();
        auto* rta = qobject_cast<TRTA*>(FindLiveAnalyser(w->LeftArea()));
        ASSERT_NE(rta, nullptr);
        ASSERT_TRUE(waitFor([&] { return rta->AnalyserActive(); }));
        EXPECT_EQ(inFileDialog([&] { rta->Toolbars().Item("LoadMiccorr")->Click(); },
                               [](TDravZORload& d) { choose(d, "calibrated", "mic.qmc"); }),
                  mics.string());
        EXPECT_EQ(MicCorrection().MicCalInfo.FilePath.Get(),
                  (mics / "calibrated" / "mic.qmc").string());
        w->CloseCurrentMode();
    }
    const platform::IniFile ini(mainFile().string());
    EXPECT_EQ(ini.ReadString("FILES", "LASTDATADIR", ""), (data / "hall").string());
    EXPECT_EQ(ini.ReadString("Dateien", "LastMicDir", ""), (mics / "calibrated").string());

    auto again = open();
    EXPECT_EQ(loadIntoSlot1(*again, [](TDravZORload& d) { d.bbCancel->click(); }),
              (data / "hall").string());
}

// A new project's dialogs on the project page start in the data folder, not in the folder the
// program was started from; the load dialog offers the way up ("..") first.
TEST_F(ProgramFoldersTest, TheProjectPagesDialogsStartInTheDataFolder) {
    auto w = open();
    w->PageAction(kProjectSettingsPage)->trigger();
    auto* page = w->LeftArea()->findChild<TfSetBranch*>();
    ASSERT_NE(page, nullptr);
    QString firstFolderRow;
    EXPECT_EQ(inFileDialog([&] { page->pProLaden->click(); },
                           [&](TDravZORload& d) {
                               if (d.DLB->count() > 0) firstFolderRow = d.DLB->item(0)->text();
                               d.bbCancel->click();
                           }),
              dataDir().string());
    EXPECT_EQ(firstFolderRow, "..");

    QTest::keyClicks(page->edProjekt, "Hall one");
    ASSERT_TRUE(page->pSaveAs->isEnabled());
    QString saveFolder = "<no dialog>";
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        saveFolder = d->directory().absolutePath();
        d->reject();
    });
    page->pSaveAs->click();
    EXPECT_EQ(saveFolder.toStdString(), dataDir().string());
    w->smExitClick();
}

} // namespace
} // namespace quorvel::test
