// The windows through which a user loads, compares and organises stored curves and projects,
// driven as a user would: the file-open dialog, the trace manager and the project page.

#include "traces/ui/file_open_dialog.h"
#include "traces/ui/project_page.h"
#include "traces/ui/project_trees.h"
#include "traces/ui/state_info_display.h"
#include "traces/ui/trace_manager.h"
#include "traces/ui/trace_ui_hooks.h"

#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/header_flags.h"
#include "core/help_system.h"
#include "core/hot_keys.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "core/message_box.h"
#include "core/ui/small_dialogs.h"
#include "graphics/ui/display_widgets.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "support/temp_dir.h"
#include "support/ui/serve_until.h"
#include "toolbars/ui/tb_ui_support.h"
#include "traces/project_files.h"
#include "traces/trace_environment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class StoredCurveWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string texts;
        for (int n = 0; n < kLanguageTextCount; ++n)
            texts += "T" + std::to_string(n) + "\r\n";
        LoadLanguageText(texts);
        ResetTraceEnvironment();
        SetErrorLogFolder(dir.path().string());
        GetTraceUi().ShowMessage = [this](const std::string& text, const std::string&,
                                          MessageIcon) { messages.push_back(text); };
        previousBox_ = SetMessageBoxHandler([this](const MessageBoxRequest& box) {
            boxes.push_back(box.text);
            return answer;
        });
    }
    void TearDown() override {
        SetMessageBoxHandler(previousBox_);
        RTAMessInfo() = EmptyMessInfo();
        ResetTraceEnvironment();
        SetProgramProject(nullptr);
        ClearLanguageTexts();
        SetErrorLogFolder("");
    }
    std::string copy(const std::string& name, const std::string& sub = {}) const {
        const fs::path folder = sub.empty() ? dir.path() : dir.path() / sub;
        fs::create_directories(folder);
        const fs::path from = fs::path(QUORVEL_TEST_DIR) / "data" / "traces" / name;
        fs::copy_file(from, folder / name, fs::copy_options::overwrite_existing);
        return (folder / name).string();
    }
    std::string path(const std::string& name) const { return (dir.path() / name).string(); }

    test::TempDir dir;
    std::vector<std::string> messages;
    std::vector<std::string> boxes;
    MessageAnswer answer = MessageAnswer::No;

private:
    MessageBoxHandler previousBox_;
};

// The program's save dialog as a user works it: choosing the second file type and typing a name
// without extension gives that type's extension, and the caller learns which type was chosen.
TEST_F(StoredCurveWindowsTest, SaveDialogTellsTheChosenTypeAndGivesItsExtension) {
    InstallTraceUiHooks({});
    struct Case {
        int type; // the file type chosen, counted from 0
        const char* typed;
        const char* saved;
    };
    for (const Case c : {Case{1, "curve", "curve.CSV"}, Case{0, "other", "other.TXT"},
                         Case{1, "named.txt", "named.txt"}}) {
        SCOPED_TRACE(c.typed);
        FileDialogRequest request;
        request.Folder = dir.path().string();
        request.Filter = "Text (*.TXT)|*.TXT|CSV (*.CSV)|*.CSV";
        request.DefaultExt = "TXT";
        int chosen = 0;
        request.FilterIndex = &chosen;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(types, nullptr);
            ASSERT_NE(name, nullptr);
            // The type as a user picks it: the list from the keyboard.
            for (int k = 0; k < c.type; ++k)
                QTest::keyClick(types, Qt::Key_Down);
            QTest::keyClicks(name, QString::fromLatin1(c.typed));
            QTest::keyClick(name, Qt::Key_Return);
        });
        const std::optional<std::string> path = GetTraceUi().SaveDialog(request);
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(*path, (dir.path() / c.saved).string());
        EXPECT_EQ(chosen, c.type + 1);
    }
}

TEST_F(StoredCurveWindowsTest, FileOpenDialogListsTheKindAndRefusesAFileThatWentAway) {
    for (const char* name : {"merge_a.qld", "merge_b.qld", "time_signal.qld", "band_list.qld"})
        copy(name, "curves");
    TDravZORload dialog;
    dialog.SetFilterWithQLD("T195|*.qmr");
    ASSERT_TRUE(dialog.SetFolder(path("curves")));
    EXPECT_FALSE(dialog.SetFolder(path("no such folder")));
    dialog.SelectKind(12);
    EXPECT_EQ(dialog.KindText(), "T780: T58, T59, T777");
    EXPECT_EQ(dialog.ListedFiles(),
              (std::vector<std::string>{"band_list.qld", "merge_a.qld", "merge_b.qld"}));

    bool refused = false;
    const auto clickRow = [&](int row) {
        QTest::mouseClick(dialog.fileList->viewport(), Qt::LeftButton, {},
                          dialog.fileList->visualItemRect(dialog.fileList->item(row)).center());
    };
    QTimer::singleShot(0, &dialog, [&] {
        clickRow(1);
        EXPECT_TRUE(dialog.bbOK->isEnabled());
        EXPECT_TRUE(dialog.Memo1->toPlainText().contains(QStringLiteral("merge_a")));
        fs::remove(path("curves/merge_a.qld"));
        dialog.bbOK->click();
        refused = dialog.isVisible() && !dialog.bbOK->isEnabled();
        // Closing the window by other means counts as Cancel.
        dialog.close();
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_TRUE(refused);

    QTimer::singleShot(0, &dialog, [&] {
        clickRow(0);
        dialog.bbOK->click();
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.GetSelectedFile(), path("curves") + "/band_list.qld");
    EXPECT_EQ(dialog.Header().FilePath.Get(), path("curves") + "/band_list.qld");
}

TEST_F(StoredCurveWindowsTest, FileOpenDialogOpensOnTheNamedFile) {
    for (const char* name : {"merge_a.qld", "merge_b.qld", "band_list.qld"})
        copy(name, "curves");
    struct Case {
        const char* named;
        int selectedRow; // -1: nothing selected, OK stays off
    };
    const Case cases[] = {
        {"merge_b.qld", 2},
        {"/elsewhere/merge_a.qld", 1}, // a path: its name counts
        {"gone.qld", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        TDravZORload dialog;
        dialog.SetFilterWithQLD({});
        ASSERT_TRUE(dialog.SetFolder(path("curves")));
        dialog.SetFileName(c.named);
        int row = -2;
        bool ok = false;
        QString lines;
        QTimer::singleShot(0, &dialog, [&] {
            row = dialog.fileList->currentRow();
            ok = dialog.bbOK->isEnabled();
            lines = dialog.Memo1->toPlainText();
            dialog.close();
        });
        EXPECT_FALSE(dialog.Execute());
        EXPECT_EQ(row, c.selectedRow) << c.named;
        EXPECT_EQ(ok, c.selectedRow >= 0) << c.named;
        EXPECT_EQ(lines.isEmpty(), c.selectedRow < 0) << c.named;
    }
}

TEST_F(StoredCurveWindowsTest, TraceManagerAveragesSlotsAndKeepsThemAcrossReopening) {
    const std::string settings = path("ZORSettings140.ini");
    const std::string files[] = {copy("merge_a.qld"), copy("merge_b.qld"), copy("smoothed.qld")};
    {
        TTraceMan man(settings, 48000);
        int redraws = 0;
        man.SetOnChange([&] { ++redraws; });
        for (int n = 1; n <= 3; ++n) {
            man.PendingSlot = n;
            man.LoadPendingSlot(files[n - 1]);
        }
        EXPECT_EQ(man.PendingSlot, 0);
        ASSERT_TRUE(test::ServeUntil([&] { return redraws >= 1; }));
        for (int n = 1; n <= 3; ++n) {
            ASSERT_TRUE(man.Rows[static_cast<std::size_t>(n - 1)].average->isEnabled()) << n;
            man.Rows[static_cast<std::size_t>(n - 1)].average->click();
        }
        ASSERT_TRUE(test::ServeUntil([&] { return man.ListBox1->count() == 3; }));
        EXPECT_EQ(man.ListBox1->item(0)->text(), "merge_a");
        EXPECT_EQ(man.ListBox1->item(2)->text(), "Bühne links");
        EXPECT_TRUE(man.SpeedButton21->isEnabled()); // the merged main trace can be shown
        EXPECT_EQ(man.MainTrace()->MergedInfo().DataType, kDataSmoothed);
        man.Slot(2)->SetColor(0x00FF00);
        man.move(33, 44);
    }
    // The "TM-" sections bring the slots back in a new window; loaded slots start hidden.
    TTraceMan again(settings, 48000);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(again.Slot(n)->Status(), kSlotLoaded) << n;
        EXPECT_EQ(again.Slot(n)->GetFileName(), files[n - 1]);
        EXPECT_FALSE(again.Slot(n)->IsShown());
    }
    EXPECT_EQ(again.Slot(4)->Status(), kSlotEmpty);
    EXPECT_EQ(again.Slot(2)->GetColor(), 0x00FF00);
    EXPECT_EQ(again.Rows[1].panel->text(), "merge_b");
    EXPECT_EQ(platform::IniFile(settings).ReadInteger("TraceManager", "TMX", 0), 33);

    // Reset empties every slot.
    again.bbReset->click();
    EXPECT_EQ(again.Slot(1)->Status(), kSlotEmpty);
    EXPECT_EQ(again.Rows[0].panel->text(), "T228");
}

// A file the trace manager cannot take into a slot (here one that ends early, chosen from the
// recent files for the slot) is named in a warning in the user's language.
TEST_F(StoredCurveWindowsTest, TraceManagerWarnsInTheLanguageWhenASlotFileDoesNotLoad) {
    std::string texts;
    for (int n = 0; n <= 4950; ++n)
        texts += "T" + std::to_string(n) + "\r\n";
    LoadLanguageText(texts);
    TTraceMan man(path("ZORSettings140.ini"), 48000);
    const std::string file = copy("short.qld");
    man.PendingSlot = 1;
    man.LoadPendingSlot(file);
    EXPECT_EQ(man.Slot(1)->Status(), kSlotEmpty);
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0], "T4210 " + file + "\rT4924"); // and why: it ends too early
}

// A file refused by a slot that holds a curve (through the row's load button and the file
// dialog, as the user loads) leaves that curve in the slot: its name, its points, its shown and
// averaged state, and the file it comes back from at the next start.
TEST_F(StoredCurveWindowsTest, ARefusedFileLeavesTheSlotsCurve) {
    std::string texts;
    for (int n = 0; n <= 4210; ++n)
        texts += "T" + std::to_string(n) + "\r\n";
    LoadLanguageText(texts);
    const std::string good = copy("merge_b.qld");
    // A level that is not a number in the middle of a good curve.
    std::string bytes = test::readFile(good);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::memcpy(bytes.data() + 1886 + 24 * 100 + 8, &nan, sizeof nan);
    const std::string damaged = path("damaged.qld");
    test::writeFile(damaged, bytes);

    const std::string settings = path("ZORSettings140.ini");
    TTraceMan man(settings, 48000);
    int redraws = 0;
    man.SetOnChange([&] { ++redraws; });
    man.show();
    const auto loadWithDialog = [&](int n, const std::string& name) {
        bool chosen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TDravZORload*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->SetFolder(dir.path().string());
            const QList<QListWidgetItem*> found =
                dialog->fileList->findItems(QString::fromStdString(name), Qt::MatchExactly);
            if (found.isEmpty()) {
                dialog->reject();
                return;
            }
            QTest::mouseClick(dialog->fileList->viewport(), Qt::LeftButton, {},
                              dialog->fileList->visualItemRect(found.front()).center());
            chosen = dialog->bbOK->isEnabled();
            QTest::mouseClick(dialog->bbOK, Qt::LeftButton);
        });
        QTest::mouseClick(man.Rows[static_cast<std::size_t>(n - 1)].load, Qt::LeftButton);
        return chosen;
    };
    ASSERT_TRUE(loadWithDialog(2, "merge_b.qld"));
    ASSERT_EQ(man.Slot(2)->Status(), kSlotLoaded);
    ASSERT_TRUE(test::ServeUntil([&] { return man.Rows[1].show->isEnabled(); }));
    QTest::mouseClick(man.Rows[1].show, Qt::LeftButton);
    QTest::mouseClick(man.Rows[1].average, Qt::LeftButton);
    ASSERT_TRUE(man.Slot(2)->IsShown());
    ASSERT_TRUE(test::ServeUntil([&] { return man.ListBox1->count() == 1; }));
    const SlotGrid before = man.Slot(2)->GetGridData();

    messages.clear();
    const int redrawsBefore = redraws;
    ASSERT_TRUE(loadWithDialog(2, "damaged.qld"));
    // The window redraws after the load, with the rows as the slots have them.
    ASSERT_TRUE(test::ServeUntil([&] { return redraws > redrawsBefore; }));
    ASSERT_EQ(messages.size(), 1U);
    // The file is named and why it was refused is said after it.
    EXPECT_EQ(messages[0].rfind("T4210 " + damaged + "\r", 0), 0u) << messages[0];
    EXPECT_GT(messages[0].size(), ("T4210 " + damaged + "\r").size()) << messages[0];
    Ttrace& slot = *man.Slot(2);
    EXPECT_EQ(slot.Status(), kSlotLoaded);
    EXPECT_EQ(slot.GetFileName(), good);
    EXPECT_EQ(man.Rows[1].panel->text(), "merge_b");
    EXPECT_TRUE(slot.IsShown());
    EXPECT_TRUE(man.Rows[1].show->isChecked());
    EXPECT_TRUE(man.Rows[1].average->isChecked());
    EXPECT_EQ(slot.GetInfo().DataType, kDataSmoothed);
    const SlotGrid& after = slot.GetGridData();
    for (std::size_t k = 0; k < before.size(); ++k) {
        ASSERT_EQ(after[k].freq, before[k].freq) << k;
        ASSERT_EQ(after[k].mag, before[k].mag) << k;
    }
    EXPECT_EQ(man.ListBox1->count(), 1);
    man.hide();
}

// A slot file that does not read as a measurement file (damaged, cut short, of an unknown
// version) is refused with the warning and stays byte for byte as it was; only a genuine
// version-1 file is brought to version 2 on disk, with the update message, and loaded.
TEST_F(StoredCurveWindowsTest, TraceManagerNeverRewritesAFileItCannotLoad) {
    std::string texts;
    for (int n = 0; n <= 4950; ++n)
        texts += "T" + std::to_string(n) + "\r\n";
    LoadLanguageText(texts);
    RTAMessInfo().SampleRate = 48000; // old smoothed files are converted at the live rate
    const std::string data = std::string(QUORVEL_TEST_DIR) + "/data/traces/";
    const std::string qmr1 = test::readFile(data + "old_v1.qmr");
    const auto withF64 = [](std::string bytes, std::size_t at, double value) {
        std::memcpy(bytes.data() + at, &value, sizeof value);
        return bytes;
    };
    std::mt19937 random(17);
    std::string noise(4096, '\0');
    for (char& c : noise)
        c = static_cast<char>(random() & 0xFF);

    struct Case {
        const char* name;
        std::string bytes;
        bool loads;
    };
    const Case cases[] = {
        {"damaged.qmr", noise, false},
        {"cut.qmr", qmr1.substr(0, 100), false},
        {"rate.qmr", withF64(qmr1, 8, 5e9), false}, // no sample rate
        {"empty.qmr", std::string(), false},
        {"newer.qmr", withF64(qmr1, 16, 3.0), false}, // a version this program does not know
        {"old_v1.qmr", qmr1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTraceMan man(path("ZORSettings140.ini"), 48000);
        const std::string file = path(c.name);
        test::writeFile(file, c.bytes);
        messages.clear();
        man.PendingSlot = 1;
        man.LoadPendingSlot(file);
        const std::string after = test::readFile(file);
        if (!c.loads) {
            EXPECT_EQ(man.Slot(1)->Status(), kSlotEmpty);
            ASSERT_EQ(messages.size(), 1U);
            EXPECT_EQ(messages[0].rfind("T4210 " + file + "\rT49", 0), 0u) << messages[0];
            EXPECT_EQ(after, c.bytes);
        } else {
            EXPECT_EQ(man.Slot(1)->Status(), kSlotLoaded);
            ASSERT_EQ(messages.size(), 1U);
            EXPECT_EQ(messages[0], "File: " + file + "\rUpdated to version: 2");
            ASSERT_EQ(after.size(), c.bytes.size());
            EXPECT_NE(after, c.bytes);
            double version = 0;
            std::memcpy(&version, after.data() + 16, sizeof version);
            EXPECT_EQ(version, 2.0);
        }
        man.bbReset->click();
    }
}

TEST_F(StoredCurveWindowsTest, ProjectComboLoadsOneLoudspeakerAndEmptiesTheOtherSlots) {
    TPro pro;
    pro.AddLS("Links", "Links");
    pro.AddLS("Rechts", "Rechts");
    pro.SetUseInTraceManager(true);
    pro.SetFileName(1, 2, copy("merge_a.qld"));
    SetProgramProject(&pro);
    TTraceMan man(path("ZORSettings140.ini"), 48000);
    man.Slot(5)->Load(copy("merge_b.qld"));
    man.FormActivate();
    ASSERT_TRUE(man.cbProjekt->isVisibleTo(&man));
    ASSERT_EQ(man.cbProjekt->count(), 3);
    man.cbProjektChange(2);
    EXPECT_EQ(man.Slot(2)->Status(), kSlotLoaded);
    // Slot 5 held another loudspeaker's curve: it is emptied, not left among these.
    EXPECT_EQ(man.Slot(5)->Status(), kSlotEmpty);
    EXPECT_FALSE(man.Slot(2)->IsShown());
}

TEST_F(StoredCurveWindowsTest, ProjectPageAppliesOnlyWhatItCouldSave) {
    TPro pro;
    pro.SetName("Alt");
    pro.AddLS("Box", "Box");
    SetProgramProject(&pro);
    int cleared = 0;
    TfSetBranch page({[&] { ++cleared; }});
    page.Setup();
    page.edProjekt->setText("Neu");
    emit page.edProjekt->textEdited("Neu");
    // A file in a folder that does not exist cannot be written: nothing is taken over.
    page.SetWorkingFile(path("missing/neu.QPN"));
    page.Apply();
    EXPECT_EQ(pro.GetName(), "Alt");
    EXPECT_EQ(cleared, 0);

    // "Save as" keeps the typed info lines, in the file and in the memo.
    GetTraceUi().SaveDialog = [&](const FileDialogRequest&) {
        return std::optional<std::string>(path("neu"));
    };
    page.info->setPlainText("Zeile eins\nZeile zwei");
    page.pSaveAsClick();
    EXPECT_EQ(page.WorkingFile(), path("neu.QPN"));
    EXPECT_EQ(page.info->toPlainText(), "Zeile eins\nZeile zwei");
    EXPECT_EQ(platform::IniFile(path("neu.QPN")).ReadString("Info", "Zeile2"), "Zeile zwei");
    page.Apply();
    EXPECT_EQ(pro.GetName(), "Neu");
    EXPECT_EQ(GlobalSettings().Project.Datei, path("neu.QPN"));
    EXPECT_EQ(cleared, 1);
}

// A project file the page cannot take is said in a box that names the file in its text and says
// why, in the user's language; the page then holds no file, as before.
TEST_F(StoredCurveWindowsTest, AProjectFileThePageCannotLoadIsSaidWithItsReason) {
    TPro pro;
    SetProgramProject(&pro);
    TfSetBranch page({});
    page.Setup();
    const auto project = [&](const std::string& name, int settings, int lastSpeaker) {
        const std::string file = path(name);
        platform::IniFile ini(file);
        ini.WriteString("Projekt", "Name", "Halle");
        ini.WriteInteger("Projekt", "Settings", settings);
        ini.WriteInteger("Projekt", "NumLS", lastSpeaker);
        for (int i = 0; i <= lastSpeaker; ++i)
            ini.WriteString("LS " + std::to_string(i), "Name", "Top");
        return file;
    };
    const struct {
        std::string file;
        int reason;
    } cases[] = {
        {project("negative.QPN", -1, 0), 4940},
        {project("too many.QPN", 256, 5000), 4941},
        {project("empty.QPN", 256, -1), 4946},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        boxes.clear();
        GetTraceUi().OpenDialog = [&](const FileDialogRequest&) {
            return std::optional<std::string>(c.file);
        };
        page.pProLaden->click();
        EXPECT_TRUE(page.WorkingFile().empty());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], LanguageText(715) + "\r" + c.file + "\r" + LanguageText(c.reason));
    }
}

TEST_F(StoredCurveWindowsTest, ProjectPageLoadsLegacyFilesAsIniAndDeletesOnlyAfterAsking) {
    TPro pro;
    SetProgramProject(&pro);
    TfSetBranch page({});
    page.Setup();
    std::string offered = copy("project.qpp");
    GetTraceUi().OpenDialog = [&](const FileDialogRequest& request) {
        EXPECT_EQ(request.Kind, 13);
        return std::optional<std::string>(offered);
    };
    page.pProLadenClick();
    EXPECT_EQ(page.WorkingFile(), platform::ChangeFileExt(offered, ".QPN"));
    EXPECT_EQ(page.edProjekt->text(), "Halle 3");
    EXPECT_EQ(page.Panel8->text(), "Halle 3");
    page.pAendernClick();
    TPro back;
    ASSERT_TRUE(back.LoadFromFile(page.WorkingFile()));
    EXPECT_EQ(back.GetLSCount(), 3);
    EXPECT_EQ(back.GetLSName(2), "Top R");

    // Deleting names the files first; answering No deletes nothing.
    TPro job;
    job.SetPath(path("job"));
    job.AddLS("A", "A");
    job.SetFileName(0, 1, copy("merge_a.qld", "job"));
    job.SetFileName(0, 2, copy("merge_b.qld", "outside"));
    ASSERT_TRUE(job.SaveToFile(path("job.QPN")));
    offered = path("job.QPN");
    answer = MessageAnswer::No;
    page.pLoeschenClick();
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_NE(boxes[0].find(path("job/merge_a.qld")), std::string::npos);
    EXPECT_EQ(boxes[0].find("outside"), std::string::npos);
    EXPECT_TRUE(platform::FileExists(path("job/merge_a.qld")));
    answer = MessageAnswer::Yes;
    page.pLoeschenClick();
    EXPECT_FALSE(platform::FileExists(path("job/merge_a.qld")));
    EXPECT_FALSE(platform::FileExists(path("job.QPN")));
    EXPECT_TRUE(platform::FileExists(path("outside/merge_b.qld")));
}

TEST_F(StoredCurveWindowsTest, ProjectTreesShowTheCurvesByTheirNames) {
    TPro pro;
    pro.SetName("Halle");
    pro.SetPath(path("job"));
    pro.AddLS("Ohne", "leer");
    pro.AddLS("Mit", "voll");
    pro.SetFileName(1, 0, copy("merge_a.qld", "job"));
    TMatrixQT overview(pro);
    QTreeWidgetItem* root = overview.tree->topLevelItem(0);
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->child(0)->childCount(), 1); // the memo only
    ASSERT_EQ(root->child(1)->childCount(), 2); // memo and curve
    EXPECT_EQ(root->child(1)->child(1)->text(0), "merge_a");

    // The picker leaves out a loudspeaker without files; OK waits for a file node.
    TProjektFileSelect picker;
    picker.SetProject(pro, false);
    QTreeWidgetItem* top = picker.tree->topLevelItem(0);
    ASSERT_EQ(top->childCount(), 1);
    EXPECT_EQ(top->child(0)->text(0), "Mit");
    EXPECT_FALSE(picker.BitBtn2->isEnabled());
    picker.tree->setCurrentItem(top->child(0));
    EXPECT_FALSE(picker.BitBtn2->isEnabled());
    picker.tree->setCurrentItem(top->child(0)->child(0));
    EXPECT_TRUE(picker.BitBtn2->isEnabled());
    EXPECT_EQ(picker.GetSelectedFile(), path("job/merge_a.qld"));
}

// The trees draw each kind of node with its own picture: the project, a loudspeaker, a memo and
// a curve file look different, and the same kind looks the same in every tree.
TEST_F(StoredCurveWindowsTest, ProjectTreesDrawEachKindOfNodeWithItsOwnPicture) {
    const auto picture = [](const QTreeWidgetItem* item) {
        return item->icon(0).pixmap(16, 16).toImage();
    };
    TPro pro;
    pro.SetName("Halle");
    pro.SetPath(path("job"));
    pro.AddLS("Mit", "voll");
    pro.SetFileName(0, 0, copy("merge_a.qld", "job"));
    SetProgramProject(&pro);

    TMatrixQT overview(pro);
    const QTreeWidgetItem* root = overview.tree->topLevelItem(0);
    ASSERT_EQ(root->childCount(), 1);
    const QTreeWidgetItem* speaker = root->child(0);
    ASSERT_EQ(speaker->childCount(), 2);
    const std::vector<QImage> kinds{picture(root), picture(speaker), picture(speaker->child(0)),
                                    picture(speaker->child(1))};
    for (std::size_t a = 0; a < kinds.size(); ++a) {
        EXPECT_FALSE(kinds[a].isNull()) << "node kind " << a;
        for (std::size_t b = a + 1; b < kinds.size(); ++b)
            EXPECT_NE(kinds[a], kinds[b]) << "node kinds " << a << " and " << b;
    }

    TProjektFileSelect picker;
    picker.SetProject(pro, false);
    const QTreeWidgetItem* top = picker.tree->topLevelItem(0);
    ASSERT_EQ(top->childCount(), 1);
    ASSERT_EQ(top->child(0)->childCount(), 1);
    EXPECT_EQ(picture(top), kinds[0]);
    EXPECT_EQ(picture(top->child(0)), kinds[1]);
    EXPECT_EQ(picture(top->child(0)->child(0)), kinds[3]);

    TfSetBranch page({[] {}});
    page.Setup();
    const QTreeWidgetItem* list = page.TV->topLevelItem(0);
    ASSERT_EQ(list->childCount(), 1);
    ASSERT_EQ(list->child(0)->childCount(), 1);
    EXPECT_EQ(picture(list), kinds[0]);
    EXPECT_EQ(picture(list->child(0)), kinds[1]);
    EXPECT_EQ(picture(list->child(0)->child(0)), kinds[2]);
}

// A right press on a tree node opens the tree's popup for that node. Gives the enabled state
// and caption `item` showed with, and clicks it when it is enabled (Escape otherwise).
struct PopupSeen {
    bool enabled = false;
    std::string caption;
};
PopupSeen pressInPopup(QTreeWidget* tree, QTreeWidgetItem* node, TTBItem* item) {
    PopupSeen seen;
    test::Script script;
    script.then("popup shown", [] { return test::chainWindows().size() == 1; })
        .thenDo("click the item", [&] {
            seen.enabled = item->Enabled();
            seen.caption = item->Caption();
            if (!seen.enabled) {
                test::key(Qt::Key_Escape);
                return;
            }
            QTest::mouseClick(test::chainWindows()[0], Qt::LeftButton, {},
                              test::centreOf(*test::chainView(0), item));
        });
    script.start();
    tree->scrollToItem(node);
    const QPoint at = tree->visualItemRect(node).center();
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &menu);
    EXPECT_TRUE(script.finished()) << script.failedStep();
    EXPECT_TRUE(test::loopGone());
    // The item's click runs once the menu loop has returned.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return seen;
}

TEST_F(StoredCurveWindowsTest, TreePopupsActOnThePressedNode) {
    TPro pro;
    pro.SetName("Halle");
    pro.SetPath(path("job"));
    pro.AddLS("A", "memo A");
    pro.AddLS("B", "memo B");
    pro.SetFileName(1, 0, copy("merge_a.qld", "job"));
    ASSERT_TRUE(pro.SaveToFile(path("halle.QPN")));
    GlobalSettings().Project.Datei = path("halle.QPN");
    SetProgramProject(&pro);
    answer = MessageAnswer::Yes;
    {
        TfSetBranch page({});
        page.Setup();
        page.resize(900, 700);
        page.show();
        ASSERT_TRUE(page.TV->isEnabled());
        QTreeWidgetItem* root = page.TV->topLevelItem(0);
        ASSERT_EQ(root->childCount(), 2);
        // The project node can neither be edited nor deleted.
        EXPECT_FALSE(pressInPopup(page.TV, root, page.aEdit).enabled);
        EXPECT_FALSE(pressInPopup(page.TV, root, page.aDeleteSpeaker).enabled);
        // A memo: edited under its own caption, not deleted.
        const PopupSeen memo = pressInPopup(page.TV, root->child(1)->child(0), page.aEdit);
        EXPECT_TRUE(memo.enabled);
        EXPECT_EQ(memo.caption, "T1039");
        EXPECT_TRUE(page.TV->findChild<QLineEdit*>() != nullptr); // the node's editor runs
        EXPECT_FALSE(pressInPopup(page.TV, root->child(1)->child(0), page.aDeleteSpeaker).enabled);
        // A loudspeaker: deleted after the question.
        EXPECT_EQ(pressInPopup(page.TV, root->child(0), page.aEdit).caption, "T1038");
        ASSERT_TRUE(
            pressInPopup(page.TV, page.TV->topLevelItem(0)->child(0), page.aDeleteSpeaker).enabled);
        ASSERT_EQ(page.WorkingProject()->GetLSCount(), 1);
        EXPECT_EQ(page.WorkingProject()->GetLSName(0), "B");
        EXPECT_EQ(page.TV->topLevelItem(0)->childCount(), 1);
        EXPECT_FALSE(SetupSaved);
    }

    // The overview deletes a curve file from its popup, and only from a curve node.
    TMatrixQT overview(pro);
    overview.show();
    QTreeWidgetItem* speaker = overview.tree->topLevelItem(0)->child(1);
    ASSERT_EQ(speaker->childCount(), 2);
    EXPECT_FALSE(pressInPopup(overview.tree, speaker->child(0), overview.aDelete).enabled);
    EXPECT_TRUE(platform::FileExists(path("job/merge_a.qld")));
    EXPECT_TRUE(pressInPopup(overview.tree, speaker->child(1), overview.aDelete).enabled);
    EXPECT_FALSE(platform::FileExists(path("job/merge_a.qld")));
    EXPECT_EQ(pro.GetFileName(1, 0), "");
    EXPECT_EQ(overview.tree->topLevelItem(0)->child(1)->childCount(), 1);
    GlobalSettings().Project.Datei.clear();
}

// F1 in each of the windows opens a help page of its own, shipped in both languages.
TEST_F(StoredCurveWindowsTest, EachWindowHasItsHelpPageInBothLanguages) {
    const fs::path help = fs::path(QUORVEL_SOURCE_DIR) / "help";
    THelpContextMap map;
    ASSERT_TRUE(map.Load((help / "contexts.txt").string()));
    TPro pro;
    TTraceMan man(path("ZORSettings140.ini"), 48000);
    TDravZORload open;
    TfSetBranch page({});
    TMatrixQT overview(pro);
    TProjektFileSelect picker;
    std::set<std::string> pages;
    for (const QWidget* w : std::initializer_list<const QWidget*>{&man, &open, &page, &overview}) {
        const QVariant context = w->property("helpContext");
        ASSERT_TRUE(context.isValid()) << w->objectName().toStdString();
        const std::string file = map.PageOf(context.toInt()).value_or("");
        ASSERT_FALSE(file.empty()) << context.toInt();
        EXPECT_TRUE(fs::exists(help / "en" / file)) << file;
        EXPECT_TRUE(fs::exists(help / "de" / file)) << file;
        pages.insert(file);
    }
    EXPECT_EQ(pages.size(), 4u);
    EXPECT_EQ(picker.property("helpContext"), overview.property("helpContext"));
}

TEST_F(StoredCurveWindowsTest, SlotOptionsPreviewLiveAndStoreOnOk) {
    TTraceMan man(path("ZORSettings140.ini"), 48000);
    Ttrace& slot = *man.Slot(1);
    ASSERT_TRUE(slot.Load(copy("merge_b.qld")));
    // merge_b's mean magnitude is about 2 (+6 dB) at reference 1: centring lowers it by 6 dB.
    EXPECT_EQ(slot.CenterOffset(), -6);
    double previewed = 99.0;
    man.SetOnChange([&] {
        if (slot.OptionsOpen()) previewed = slot.GetOffset();
    });
    const auto drive = [&](bool ok) {
        QTimer::singleShot(0, &man, [&, ok] {
            auto* dialog = qobject_cast<TTracesetup*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), "merge_b Options.");
            dialog->SpeedButton2->click(); // centre
            EXPECT_TRUE(test::ServeUntil([&] { return previewed == -6.0; }));
            (ok ? dialog->BitBtn2 : dialog->BitBtn1)->click();
        });
    };
    // The popup's "Setup" works on the slot chosen by the right press; Cancel keeps the offset.
    man.PendingSlot = 1;
    drive(false);
    man.TMSetupClick();
    EXPECT_EQ(man.PendingSlot, 0);
    EXPECT_EQ(slot.GetOffset(), 0.0);
    EXPECT_FALSE(slot.OptionsOpen());
    previewed = 99.0;
    drive(true);
    man.OptionsClick(1);
    EXPECT_EQ(slot.GetOffset(), -6.0);
}

// The slot labels are written in the panels' font colour, readable on the panels' colour: the
// window text on the window colour, or the scheme's list colours. A slot shows its own colour
// on its label once its options dialog was closed with OK.
TEST_F(StoredCurveWindowsTest, SlotLabelsAreWrittenInThePanelsFontColour) {
    const auto inked = [](QWidget& panel, QColor colour) {
        const QImage image = panel.grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c(image.pixel(x, y));
                count += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                             std::abs(c.blue() - colour.blue()) <=
                         60;
            }
        return count;
    };
    TZORGUI gui(path("ZORSettings140.ini"));
    gui.LoadDefaults();
    ZORGUI = &gui;
    struct Case {
        bool skin;
        QColor back, text;
    };
    const QPalette system = QApplication::palette();
    const Case cases[] = {{false, system.color(QPalette::Base), system.color(QPalette::WindowText)},
                          {true, fromBgr(gui.Color(25)), fromBgr(gui.Color(26))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skin ? "scheme on" : "scheme off");
        gui.SetUseSkin(c.skin);
        // A window of its own: the slots come back from its settings.
        TTraceMan man(path(c.skin ? "skin.ini" : "system.ini"), 48000);
        man.show();
        // Slot 5 is white and empty, slot 1 red.
        for (int n : {5, 1}) {
            SCOPED_TRACE(n);
            QPushButton& panel = *man.Rows[static_cast<std::size_t>(n - 1)].panel;
            ASSERT_EQ(panel.text(), "T228");
            const QImage image = panel.grab().toImage();
            EXPECT_EQ(QColor(image.pixel(2, image.height() / 2)), c.back);
            EXPECT_GT(inked(panel, c.text), 10);
            if (n == 1) {
                EXPECT_EQ(inked(panel, fromBgr(man.Slot(n)->GetColor())), 0);
            }
        }
        // The options of a loaded slot closed with OK: its label takes its colour.
        QPushButton& first = *man.Rows[0].panel;
        ASSERT_TRUE(man.Slot(1)->Load(copy("merge_b.qld")));
        man.UpdateList();
        QTimer::singleShot(0, &man, [] {
            auto* dialog = qobject_cast<TTracesetup*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->BitBtn2->click();
        });
        man.OptionsClick(1);
        EXPECT_GT(inked(first, QColor(Qt::red)), 10);
        man.hide();
    }
    ZORGUI = nullptr;
}

TEST_F(StoredCurveWindowsTest, MainTraceSavesAsQldAndExportsStayOutOfTheRecentLists) {
    TTraceMan man(path("ZORSettings140.ini"), 48000);
    man.PendingSlot = 1;
    man.LoadPendingSlot(copy("merge_a.qld"));
    ASSERT_TRUE(test::ServeUntil([&] { return man.Rows[0].average->isEnabled(); }));
    man.Rows[0].average->click();
    ASSERT_TRUE(test::ServeUntil([&] { return man.MainTrace()->MergedInfo().DataType >= 0; }));
    std::string chosen;
    FileDialogRequest asked;
    GetTraceUi().SaveDialog = [&](const FileDialogRequest& request) {
        asked = request;
        return std::optional<std::string>(chosen);
    };
    std::vector<std::string> recent;
    GetTraceUi().AddRecentFile = [&](RecentFileList, const std::string& file) {
        recent.push_back(file);
    };
    chosen = path("average");
    man.SaveMainClick();
    EXPECT_EQ(asked.DefaultExt, "QLD");
    EXPECT_TRUE(asked.AskOverwrite);
    EXPECT_TRUE(platform::FileExists(path("average.QLD")));
    EXPECT_EQ(recent, (std::vector<std::string>{path("average.QLD"), path("average.QLD")}));
    recent.clear();
    chosen = path("average.TXT");
    man.SaveMainClick();
    EXPECT_TRUE(platform::FileExists(path("average.TXT")));
    EXPECT_TRUE(recent.empty());
}

TEST_F(StoredCurveWindowsTest, InformationDialogChangesTheHeaderOnlyOnOk) {
    TMessInfo header;
    header.DataType = kDataSmoothed;
    header.SampleRate = 48000;
    header.Name.Set("Alt");
    HeaderSetGewicht(header, 1);
    {
        TStateInfoDisplay dialog;
        dialog.ShowFileInfo(header, "Caption");
        EXPECT_EQ(dialog.windowTitle(), "Caption");
        EXPECT_EQ(dialog.Edit1->text(), "Alt");
        EXPECT_FALSE(dialog.Memo1->toPlainText().isEmpty());
        dialog.Edit1->setText("Neu");
        dialog.faktor1->Click(); // weight 1 -> 2
        dialog.BitBtn2->click();
    }
    EXPECT_EQ(header.Name.Get(), "Alt");
    EXPECT_EQ(HeaderGewicht(header), 1);
    {
        TStateInfoDisplay dialog;
        dialog.ShowFileInfo(header, "Caption");
        dialog.Edit1->setText("Neu");
        dialog.faktor1->Click();
        dialog.BitBtn1->click();
    }
    EXPECT_EQ(header.Name.Get(), "Neu");
    EXPECT_EQ(HeaderGewicht(header), 2);
}

} // namespace
} // namespace quorvel
