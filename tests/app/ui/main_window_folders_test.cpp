// The main window with the program's own folders, as a user starts it: no data folder in its
// settings context (the program's data folder applies), a temporary home with the XDG variables
// unset, and a working directory of its own. What the program keeps lands in the data folder,
// never in the working directory or the root, and the file dialogs open where the user loaded
// last, also after a restart.

#include "app/settings_pages.h"
#include "app/ui/main_window.h"
#include "core/error_log.h"
#include "core/hot_keys.h"
#include "core/language_texts.h"
#include "core/mru_list.h"
#include "core/program_constants.h"
#include "core/settings_fixture.h"
#include "core/ui/picture_dialog.h"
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
#include "toolbars/tb_mru_item.h"
#include "traces/mem_trace.h"
#include "traces/mic_correction.h"
#include "traces/trace_environment.h"
#include "traces/ui/file_open_dialog.h"
#include "traces/ui/project_page.h"
#include "traces/ui/trace_manager.h"
#include "transfer/ui/fft_display.h"
#include "transfer/ui/transfer_mode.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cmath>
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
        // The settings as the test found them: a later test in this process may read the store.
        GlobalSettings() = settingsBefore_;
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
    static QRect row(QListWidget& list, const QString& text) {
        const QList<QListWidgetItem*> found = list.findItems(text, Qt::MatchExactly);
        return found.isEmpty() ? QRect() : list.visualItemRect(found.front());
    }
    // Into the sub-folder `name` by a double click in the folder list.
    static void enter(TDravZORload& d, const std::string& name) {
        const QRect folder = row(*d.DLB, QString::fromStdString("[" + name + "]"));
        ASSERT_TRUE(folder.isValid()) << name;
        // A double click as the window system delivers it: a click, then the second press.
        QTest::mouseClick(d.DLB->viewport(), Qt::LeftButton, {}, folder.center());
        QTest::mouseDClick(d.DLB->viewport(), Qt::LeftButton, {}, folder.center());
        QTest::mouseRelease(d.DLB->viewport(), Qt::LeftButton, {}, folder.center());
    }
    // Into the sub-folder `name`, then file `file` chosen.
    static void choose(TDravZORload& d, const std::string& name, const std::string& file) {
        enter(d, name);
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
    const TGlobalSettings settingsBefore_ = GlobalSettings();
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

// A live analyser's quick trace in transfer mode is a band list, which the transfer-function
// window cannot show as its curve: F2 does not offer it beside the curves it loads, and chosen
// from the recent spectra (where the analyser's Save puts such files) it is refused with what
// it holds and what the window takes.
TEST_F(ProgramFoldersTest, TheTransferWindowOffersTheCurvesItLoadsAndSaysWhyItRefusesAFile) {
    auto w = open();
    const fs::path latch = dataDir() / "TraceLatch";
    const fs::path bands = latch / "RTA transfer 2025_1_1_0.qld";
    {
        // The band list as the analyser stores its quick trace.
        std::vector<TTransferPoint> records(310);
        for (std::size_t i = 0; i < records.size(); ++i)
            records[i] = {1.0, 1, 10, 20.0 * std::pow(1000.0, i / 309.0), 1.0, 0.0};
        TMessInfo header = EmptyMessInfo();
        header.DataType = kDataBandList;
        header.SampleRate = 48000;
        header.Count = 310;
        TMemTrace trace(1);
        trace.SetBandCurve(header, records, 309);
        ASSERT_EQ(trace.SaveToFile(bands.string(), false), 0);
    }
    fs::copy_file(fs::path(QUORVEL_SOURCE_DIR) / "tests" / "data" / "traces" / "saved_smoothed.qld",
                  latch / "curve.qld");
    w->ModeAction(kModeTransfer)->trigger();
    auto* mode = dynamic_cast<TTransferMode*>(w->Modes().Window());
    ASSERT_NE(mode, nullptr);
    TFFTDISPLAY* display = mode->Display();
    display->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == display; }));
    std::vector<std::string> listed;
    // The window keeps the folder it last loaded from for as long as the program runs, and
    // earlier tests of this process may have loaded elsewhere: the dialog is taken to the data
    // folder first, as a user would.
    inFileDialog([&] { QTest::keyClick(display, Qt::Key_F2); },
                 [&](TDravZORload& d) {
                     if (d.Folder() != dataDir().string()) {
                         ASSERT_TRUE(d.SetFolder(dataDir().string()));
                     }
                     enter(d, "TraceLatch");
                     for (int i = 0; i < d.fileList->count(); ++i)
                         listed.push_back(d.fileList->item(i)->text().toStdString());
                     d.bbCancel->click();
                 });
    EXPECT_EQ(listed, std::vector<std::string>{"curve.qld"});

    TTBMRUList& recent = w->Startup().MruLists().FFTFiles;
    recent.Add(bands.string());
    boxes.boxes.clear();
    w->RecentFilesMenu(recent)->Container().Items(0)->Click();
    ASSERT_TRUE(waitFor([&] { return !boxes.boxes.empty(); }));
    const std::string told = boxes.boxes.back().text;
    for (const std::string& part :
         {LanguageText(715),
          LanguageText(3091) + ": " + LanguageText(777) + " " + LanguageText(340),
          LanguageText(3092) + ": " + LanguageText(58) + ", " + LanguageText(59)})
        EXPECT_NE(told.find(part), std::string::npos) << told;
    EXPECT_FALSE(display->Data().MainShown);
}

// On a first start the picture dialogs of the transfer-function window and the live analyser
// open in the data folder, and the picture lands there, not where the program was started.
TEST_F(ProgramFoldersTest, APictureSavedOnAFirstStartLandsInTheDataFolder) {
    struct Case {
        const char* picture;
        int mode;
        // The window's picture item, once the window shows what is to be pictured.
        std::function<TTBCustomItem*(TZORMAT&)> item;
    };
    const std::vector<Case> cases = {
        {"transfer", kModeTransfer,
         [](TZORMAT& w) -> TTBCustomItem* {
             auto* mode = dynamic_cast<TTransferMode*>(w.Modes().Window());
             if (!mode) return nullptr;
             // A curve to picture, chosen from the recent spectra.
             TTBMRUList& recent = w.Startup().MruLists().FFTFiles;
             recent.Add(std::string(QUORVEL_SOURCE_DIR) + "/tests/data/traces/saved_smoothed.qld");
             w.RecentFilesMenu(recent)->Container().Items(0)->Click();
             if (!waitFor([&] { return mode->Display()->CurveCount() > 0; })) return nullptr;
             return mode->Display()->Bitmap1;
         }},
        {"analyser", kModeAnalyser,
         [](TZORMAT& w) -> TTBCustomItem* {
             auto* rta = qobject_cast<TRTA*>(FindLiveAnalyser(w.LeftArea()));
             if (!rta || !waitFor([&] { return rta->AnalyserActive(); })) return nullptr;
             return rta->Toolbars().Item("BitmapSave1");
         }},
    };
    // A first start saves in the first picture type.
    const std::string extension = "." + PictureEncoderList()[0].extension;
    for (const Case& c : cases) {
        {
            auto w = open();
            w->ModeAction(c.mode)->trigger();
            TTBCustomItem* item = c.item(*w);
            ASSERT_NE(item, nullptr) << c.picture;
            std::string folder = "<no dialog>";
            QTimer::singleShot(0, [&] {
                auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!d) return;
                folder = d->directory().absolutePath().toStdString();
                d->selectFile(QString::fromStdString(c.picture));
                QMetaObject::invokeMethod(d, "accept");
            });
            item->Click();
            EXPECT_EQ(folder, dataDir().string()) << c.picture;
            EXPECT_TRUE(fs::exists(dataDir() / (c.picture + extension))) << c.picture;
            EXPECT_TRUE(fs::is_empty(workDir())) << c.picture;
            w->CloseCurrentMode();
        }
        // The next window on a first start of its own.
        fs::remove(mainFile());
    }
}

// The live analyser's Save and its memory traces' "Load trace" share the last measurement-data
// folder: a load starts where the last save went, and the folder last used is there again after
// a restart.
TEST_F(ProgramFoldersTest, TheAnalysersSaveAndLoadKeepTheLastDataFolder) {
    const fs::path data = home / "measurements";
    fs::create_directories(data / "older");
    fs::copy_file(fs::path(QUORVEL_SOURCE_DIR) / "tests" / "data" / "traces" / "merge_a.qld",
                  data / "older" / "merge_a.qld");
    const auto analyser = [](TZORMAT& w) {
        w.ModeAction(kModeAnalyser)->trigger();
        auto* rta = qobject_cast<TRTA*>(FindLiveAnalyser(w.LeftArea()));
        return rta && waitFor([&] { return rta->AnalyserActive(); }) ? rta : nullptr;
    };
    const auto loadIntoTrace1 = [](TRTA& rta, const std::function<void(TDravZORload&)>& inside) {
        rta.Traces().PrepareButtonMenu(1);
        return inFileDialog([&] { rta.Toolbars().Item("aLoadQT")->Click(); }, inside);
    };
    {
        auto w = open();
        TRTA* rta = analyser(*w);
        ASSERT_NE(rta, nullptr);
        // The header shown before saving is taken as it is.
        GetTraceUi().ShowFileInfo = [](TMessInfo&, const std::string&) {};
        std::string saveFolder = "<no dialog>";
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            saveFolder = d->directory().absolutePath().toStdString();
            d->selectFile(QString::fromStdString((data / "spectrum.QLD").string()));
            QMetaObject::invokeMethod(d, "accept");
        });
        rta->Toolbars().Item("Saveit")->Click();
        EXPECT_EQ(saveFolder, dataDir().string());
        ASSERT_TRUE(fs::exists(data / "spectrum.QLD"));
        EXPECT_EQ(loadIntoTrace1(*rta, [](TDravZORload& d) { choose(d, "older", "merge_a.qld"); }),
                  data.string());
        w->CloseCurrentMode();
    }
    EXPECT_EQ(platform::IniFile(mainFile().string()).ReadString("FILES", "LASTDATADIR", ""),
              (data / "older").string());
    auto again = open();
    TRTA* rta = analyser(*again);
    ASSERT_NE(rta, nullptr);
    EXPECT_EQ(loadIntoTrace1(*rta, [](TDravZORload& d) { d.bbCancel->click(); }),
              (data / "older").string());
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
    // The folder the save dialog that `click` opens starts in; the dialog is cancelled.
    const auto saveFolder = [](const std::function<void()>& click) {
        QString folder = "<no dialog>";
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            poll.stop();
            folder = d->directory().absolutePath();
            d->reject();
        });
        poll.start();
        click();
        return folder.toStdString();
    };
    EXPECT_EQ(saveFolder([&] { page->pSaveAs->click(); }), dataDir().string());
    // Closing the page applies the typed project ("Apply changes?" Yes); it has no file yet, so
    // its name is asked for, again in the data folder.
    EXPECT_EQ(saveFolder([&] { w->smExitClick(); }), dataDir().string());
}

} // namespace
} // namespace quorvel::test
