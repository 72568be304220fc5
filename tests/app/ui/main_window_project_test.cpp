// The project page in the main window as a user starts the program: a temporary home with the
// XDG variables unset, so that the program's own data folder applies. What the page saves is
// what the project file holds, what the live analyser uses and what comes back after a restart:
// the use options of a new project, the fields typed into a project never saved when a new one
// is asked for, the options saved for the running project when the program ends, and those of a
// project saved without a folder of its own.

#include "app/settings_pages.h"
#include "app/ui/main_window.h"
#include "core/error_log.h"
#include "core/hot_keys.h"
#include "core/language_texts.h"
#include "core/program_constants.h"
#include "core/settings_fixture.h"
#include "core/ui/small_dialogs.h"
#include "dsp/signal_generator.h"
#include "main_window_fixture.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "rta/ui/rta_loudspeakers.h"
#include "rta/ui/rta_open.h"
#include "rta/ui/rta_window.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "traces/ui/file_open_dialog.h"
#include "traces/ui/project_page.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// The analyser's own live mode of the transfer function (the main window's numbers differ).
constexpr std::int32_t kLiveTransfer = 2;
constexpr int kTextNewProject = 117;

QString q(const fs::path& p) {
    return QString::fromStdString(p.string());
}

class ProjectPageTest : public ::testing::Test {
protected:
    ProjectPageTest() {
        fs::create_directories(programFolder() / "lang");
        // The program's own English texts: the boxes below are read as the user reads them.
        fs::copy_file(fs::path(QUORVEL_SOURCE_DIR) / "lang" / "English.qllf",
                      programFolder() / "lang" / "English.qllf");
        fs::create_directories(workDir());
        fs::create_directories(home / "run");
        std::error_code error;
        previousWorkDir_ = fs::current_path(error);
        fs::current_path(workDir(), error);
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
    ~ProjectPageTest() override {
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
    fs::path dataDir() const { return home / ".local" / "share" / "Dravwerk" / "Quorvel Common"; }

    // The program as it starts, the start mode closed.
    std::unique_ptr<TZORMAT> open() {
        MainStartupOptions o;
        o.programDir = programFolder().string();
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
    // SETUP -> Project.
    static TfSetBranch* openPage(TZORMAT& w) {
        w.PageAction(kProjectSettingsPage)->trigger();
        return w.LeftArea()->findChild<TfSetBranch*>();
    }
    // EXIT: an open page closes first (asking whether to apply its changes), a measurement
    // window is closed; then the program ends.
    static void exitProgram(std::unique_ptr<TZORMAT>& w) {
        if (IsSettingsPage(w->CurrentWindow()))
            w->smExitClick();
        else if (w->CurrentWindow() > kModeNone)
            w->CloseCurrentMode();
        w->smExitClick();
        w.reset();
    }

    // Runs `click`, which opens a modal dialog of type D; `inside` gets the dialog while it is
    // shown. False when no such dialog showed.
    template <class D>
    static bool inDialog(const std::function<void()>& click,
                         const std::function<void(D&)>& inside) {
        bool seen = false;
        auto* poll = new QTimer;
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, poll, [&seen, &inside, poll] {
            auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
            if (!d) return;
            poll->stop();
            seen = true;
            inside(*d);
            if (d->isVisible()) d->reject();
        });
        poll->start();
        click();
        poll->stop();
        delete poll;
        return seen;
    }
    // The file dialog as a user answers it: a path (of a file or a folder) in its name field, then
    // Return; an empty one cancels it with Escape.
    static bool answerFileDialog(const std::function<void()>& click, const QString& name) {
        return inDialog<QFileDialog>(click, [name](QFileDialog& d) {
            if (name.isEmpty()) {
                QTest::keyClick(&d, Qt::Key_Escape);
                return;
            }
            auto* edit = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            edit->setFocus();
            edit->setText(name);
            QTest::keyClick(edit, Qt::Key_Return);
        });
    }
    // The field's text selected and typed over.
    static void typeOver(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // "New loudspeaker" with the name typed over the suggested one.
    static void addSpeaker(TfSetBranch& page, const QString& name) {
        EXPECT_TRUE(inDialog<TStringEdit>([&] { page.bNewSpeaker->click(); },
                                          [&](TStringEdit& d) {
                                              typeOver(d.Edit1, name);
                                              d.BitBtn1->click();
                                          }))
            << name.toStdString();
    }
    // The project folder chosen with the page's folder button.
    static void chooseFolder(TfSetBranch& page, const fs::path& folder) {
        fs::create_directories(folder);
        EXPECT_TRUE(answerFileDialog([&] { page.pSelPfad->click(); }, q(folder)));
        EXPECT_EQ(page.pPfad->text().toStdString(), folder.string());
    }
    // A file of the program's load dialog clicked, then OK.
    static void choose(TDravZORload& d, const QString& file) {
        const QList<QListWidgetItem*> found = d.fileList->findItems(file, Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty()) << d.Folder();
        const QRect row = d.fileList->visualItemRect(found.front());
        QTest::mouseClick(d.fileList->viewport(), Qt::LeftButton, {}, row.center());
        ASSERT_TRUE(d.bbOK->isEnabled());
        d.bbOK->click();
    }
    static int savedSettings(const fs::path& file) {
        return platform::IniFile(file.string()).ReadInteger("Projekt", "Settings", -1);
    }
    // The analyser in its transfer mode; its loudspeaker list.
    static QComboBox* analyserSpeakerList(TZORMAT& w) {
        w.ModeAction(kModeAnalyser)->trigger();
        TRTA* rta = nullptr;
        const auto active = [&] {
            rta = qobject_cast<TRTA*>(FindLiveAnalyser(w.LeftArea()));
            return rta && rta->AnalyserActive();
        };
        if (!waitFor(active)) return nullptr;
        if (LiveAnalyserMode(rta) != kLiveTransfer) rta->setMode(kLiveTransfer);
        if (LiveAnalyserMode(rta) != kLiveTransfer) return nullptr;
        return rta->Loudspeakers().cbLautsprecher;
    }
    std::string errorLog() const {
        std::ifstream in(ErrorLogPath());
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    bool boxShown(int text) const {
        for (const MessageBoxRequest& b : boxes.boxes)
            if (b.text == LanguageText(text)) return true;
        return false;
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

// New, two loudspeakers, Save as, EXIT with Yes: the ticked "Use ..." boxes are what the file
// holds, the live analyser lists the loudspeakers, and so it is after a restart.
TEST_F(ProjectPageTest, TheUseOptionsTickedForANewProjectAreSavedAndUsed) {
    const fs::path file = dataDir() / "hall.QPN";
    {
        auto w = open();
        TfSetBranch* page = openPage(*w);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->cbUseInQT->isChecked());
        ASSERT_TRUE(page->cbTraceManager->isChecked());
        page->pNeu->click();
        EXPECT_TRUE(page->cbUseInQT->isChecked());
        EXPECT_TRUE(page->cbTraceManager->isChecked());
        EXPECT_FALSE(page->cbUseInIR->isChecked());
        addSpeaker(*page, "Left");
        addSpeaker(*page, "Right");
        ASSERT_TRUE(answerFileDialog([&] { page->pSaveAs->click(); }, q(dataDir() / "hall")));
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(savedSettings(file), 0x100 | 0x2 | 0x1);
        w->smExitClick(); // EXIT: the page closes; "Apply changes?" Yes
        EXPECT_EQ(savedSettings(file), 0x100 | 0x2 | 0x1);
        EXPECT_EQ(GlobalSettings().Project.Datei, file.string());

        page = openPage(*w);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->cbUseInQT->isChecked());
        EXPECT_TRUE(page->cbTraceManager->isChecked());
        w->smExitClick();

        QComboBox* list = analyserSpeakerList(*w);
        ASSERT_NE(list, nullptr);
        EXPECT_FALSE(list->isHidden());
        EXPECT_EQ(list->count(), 2);
        exitProgram(w);
    }
    EXPECT_EQ(savedSettings(file), 0x100 | 0x2 | 0x1);
    auto again = open();
    QComboBox* list = analyserSpeakerList(*again);
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->isHidden());
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(1), "Right");
    exitProgram(again);
}

// A project typed but never saved, then New with "Apply changes?" Yes: the file name is asked
// for. Cancelled, what was typed stays and the user is told; given, the project is in that file,
// and the new project is not written over it when the page closes.
TEST_F(ProjectPageTest, AProjectNeverSavedIsKeptOrSavedWhenANewOneIsAskedFor) {
    const fs::path folder = home / "jobs" / "hall one";
    const fs::path file = dataDir() / "hall one.QPN";
    {
        auto w = open();
        TfSetBranch* page = openPage(*w);
        ASSERT_NE(page, nullptr);
        typeOver(page->edProjekt, "Hall one");
        typeOver(page->edOperator, "Anna");
        typeOver(page->edLocation, "Basement");
        chooseFolder(*page, folder);

        // The save dialog cancelled: nothing is cleared, nothing written, and the page says so.
        EXPECT_TRUE(answerFileDialog([&] { page->pNeu->click(); }, QString()));
        EXPECT_EQ(page->edProjekt->text(), "Hall one");
        EXPECT_EQ(page->edOperator->text(), "Anna");
        EXPECT_EQ(page->edLocation->text(), "Basement");
        EXPECT_EQ(page->pPfad->text().toStdString(), folder.string());
        EXPECT_TRUE(boxShown(3320));
        EXPECT_EQ(LanguageText(3320),
                  "The project was not saved. What you typed stays on the page.");
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(errorLog().find("Falied to save"), std::string::npos) << errorLog();

        // A name given: the project is written, then the page starts the new one.
        ASSERT_TRUE(answerFileDialog([&] { page->pNeu->click(); }, q(dataDir() / "hall one")));
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(page->edProjekt->text().toStdString(), LanguageText(kTextNewProject));
        EXPECT_EQ(page->Panel8->text(), page->edProjekt->text()); // the page's title
        EXPECT_TRUE(page->edOperator->text().isEmpty());

        // The new project has no file of its own: closing the page with Yes asks for one and,
        // cancelled, takes nothing over and writes nothing over the saved project.
        boxes.boxes.clear();
        EXPECT_TRUE(answerFileDialog([&] { w->smExitClick(); }, QString()));
        EXPECT_TRUE(boxShown(3321));
        EXPECT_TRUE(GlobalSettings().Project.Datei.empty());
        exitProgram(w);
    }
    const platform::IniFile saved(file.string());
    EXPECT_EQ(saved.ReadString("Projekt", "Name", ""), "Hall one");
    EXPECT_EQ(saved.ReadString("Projekt", "Operator", ""), "Anna");
    EXPECT_EQ(saved.ReadString("Projekt", "Location", ""), "Basement");
    EXPECT_EQ(saved.ReadString("Projekt", "Pfad", ""), folder.string());

    // After a restart the page loads it with what was typed.
    auto again = open();
    TfSetBranch* page = openPage(*again);
    ASSERT_NE(page, nullptr);
    const bool loaded = inDialog<TDravZORload>([&] { page->pProLaden->click(); },
                                               [](TDravZORload& d) { choose(d, "hall one.QPN"); });
    ASSERT_TRUE(loaded);
    EXPECT_EQ(page->edProjekt->text(), "Hall one");
    EXPECT_EQ(page->edOperator->text(), "Anna");
    EXPECT_EQ(page->edLocation->text(), "Basement");
    EXPECT_EQ(page->pPfad->text().toStdString(), folder.string());
    exitProgram(again);
}

// The options of the running project ticked and saved with "Save changes", then EXIT twice: the
// program's save at exit keeps what was saved, and the page shows it after a restart.
TEST_F(ProjectPageTest, OptionsSavedForTheRunningProjectStayAfterTheProgramEnds) {
    const fs::path file = dataDir() / "stage.QPN";
    {
        // The running project: two loudspeakers, a folder, the use options off.
        auto w = open();
        TfSetBranch* page = openPage(*w);
        ASSERT_NE(page, nullptr);
        typeOver(page->edProjekt, "Stage");
        chooseFolder(*page, home / "stage");
        ASSERT_TRUE(answerFileDialog([&] { page->pSaveAs->click(); }, q(dataDir() / "stage")));
        addSpeaker(*page, "Left");
        addSpeaker(*page, "Right");
        if (page->cbUseInQT->isChecked()) page->cbUseInQT->click();
        if (page->cbTraceManager->isChecked()) page->cbTraceManager->click();
        w->smExitClick(); // "Apply changes?" Yes
        ASSERT_EQ(GlobalSettings().Project.Datei, file.string());
        ASSERT_EQ(savedSettings(file), 0x100);
        exitProgram(w);
    }
    {
        auto w = open();
        TfSetBranch* page = openPage(*w);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->pAendern->isVisible());
        EXPECT_FALSE(page->cbUseInQT->isChecked());
        EXPECT_FALSE(page->cbTraceManager->isChecked());
        page->cbUseInQT->click();
        page->cbTraceManager->click();
        page->pAendern->click();
        EXPECT_EQ(savedSettings(file), 0x100 | 0x2 | 0x1);
        exitProgram(w);
    }
    EXPECT_EQ(savedSettings(file), 0x100 | 0x2 | 0x1);
    auto again = open();
    TfSetBranch* page = openPage(*again);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->cbUseInQT->isChecked());
    EXPECT_TRUE(page->cbTraceManager->isChecked());
    EXPECT_FALSE(page->cbUseInIR->isChecked());
    exitProgram(again);
}

// A project saved before it had a loudspeaker is read without a file of its own (its file holds
// none). "Save changes" then asks for the file's name and writes what was typed there; it does
// not fail unseen on an empty name.
TEST_F(ProjectPageTest, SaveChangesOfAProjectReadWithoutALoudspeakerAsksForItsFile) {
    const fs::path first = dataDir() / "empty.QPN";
    const fs::path second = dataDir() / "empty two.QPN";
    {
        auto w = open();
        TfSetBranch* page = openPage(*w);
        ASSERT_NE(page, nullptr);
        typeOver(page->edProjekt, "Empty room");
        // "The project has no loudspeaker yet. Save it anyway?" Yes.
        ASSERT_TRUE(answerFileDialog([&] { page->pSaveAs->click(); }, q(dataDir() / "empty")));
        ASSERT_TRUE(fs::exists(first));
        exitProgram(w);
    }
    auto w = open();
    TfSetBranch* page = openPage(*w);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(inDialog<TDravZORload>([&] { page->pProLaden->click(); },
                                       [](TDravZORload& d) { choose(d, "empty.QPN"); }));
    ASSERT_EQ(page->edProjekt->text(), "Empty room");
    ASSERT_TRUE(page->pAendern->isVisible());
    typeOver(page->edOperator, "Anna");
    EXPECT_TRUE(answerFileDialog([&] { page->pAendern->click(); }, q(dataDir() / "empty two")));
    ASSERT_TRUE(fs::exists(second));
    const platform::IniFile saved(second.string());
    EXPECT_EQ(saved.ReadString("Projekt", "Name", ""), "Empty room");
    EXPECT_EQ(saved.ReadString("Projekt", "Operator", ""), "Anna");
    EXPECT_EQ(page->InfoBar[2]->text(), q(second));
    EXPECT_EQ(errorLog().find("Falied to save"), std::string::npos) << errorLog();
    exitProgram(w);
}

// A new project saved with "Save as" but no folder chosen, its "Use ..." boxes set, applied with
// EXIT: after a restart the page shows the options the file holds and the program uses, not the
// boxes a new project starts with, and "Save changes" keeps them.
TEST_F(ProjectPageTest, AProjectWithoutAFolderShowsItsSavedOptionsAfterARestart) {
    struct Case {
        bool quickTraces;
        bool traceManager;
        int settings;
    };
    const Case cases[] = {{false, false, 0x100}, {true, false, 0x102}, {false, true, 0x101}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        const std::string name = "plain" + std::to_string(++n);
        const fs::path file = dataDir() / (name + ".QPN");
        {
            auto w = open();
            TfSetBranch* page = openPage(*w);
            ASSERT_NE(page, nullptr);
            page->pNeu->click();
            addSpeaker(*page, "Left");
            addSpeaker(*page, "Right");
            if (page->cbUseInQT->isChecked() != c.quickTraces) page->cbUseInQT->click();
            if (page->cbTraceManager->isChecked() != c.traceManager) page->cbTraceManager->click();
            ASSERT_TRUE(answerFileDialog([&] { page->pSaveAs->click(); }, q(dataDir() / name)));
            ASSERT_EQ(savedSettings(file), c.settings);
            ASSERT_EQ(platform::IniFile(file.string()).ReadString("Projekt", "Pfad", "?"), "");
            w->smExitClick(); // "Apply changes?" Yes
            ASSERT_EQ(GlobalSettings().Project.Datei, file.string());
            exitProgram(w);
        }
        ASSERT_EQ(savedSettings(file), c.settings);
        auto w = open();
        TfSetBranch* page = openPage(*w);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->cbUseInQT->isChecked(), c.quickTraces);
        EXPECT_EQ(page->cbTraceManager->isChecked(), c.traceManager);
        EXPECT_FALSE(page->cbUseInIR->isChecked());
        ASSERT_TRUE(page->pAendern->isVisible());
        page->pAendern->click();
        EXPECT_EQ(savedSettings(file), c.settings);
        w->smExitClick();
        QComboBox* list = analyserSpeakerList(*w);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->isHidden(), !c.quickTraces);
        exitProgram(w);
    }
}

} // namespace
} // namespace quorvel::test
