// The program with the German language file: the texts the windows show where the user meets
// them are German, Qt's own dialogs included (their labels, buttons and hints).
#include "app/mode_switching.h"
#include "app/ui/application_setup.h"
#include "app/ui/hw_info.h"
#include "app/ui/setup_ex.h"
#include "core/language_texts.h"
#include "core/program_constants.h"
#include "core/ui/help_window.h"
#include "core/ui/set_system_pages.h"
#include "main_window_analyser.h"
#include "main_window_fixture.h"
#include "mls/ui/mls_window.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_window.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/ui/painted_texts.h"
#include "toolbars/tb_item.h"
#include "traces/mem_trace.h"
#include "transfer/ui/fft_frame.h"
#include "transfer/ui/transfer_mode.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <filesystem>
#include <set>

namespace quorvel {
// Named, as the test files of a folder are compiled together.
namespace german_texts {

namespace fs = std::filesystem;

QString german(int n) {
    return QString::fromStdString(LanguageText(n));
}

class MainWindowGermanTest : public test::MainWindowFixture {
protected:
    MainWindowGermanTest() {
        // The language the program takes at start is the one in the program's folder.
        fs::copy_file(fs::path(QUORVEL_SOURCE_DIR) / "lang" / "Deutsch.qllf",
                      user.programFolder() / "lang" / "English.qllf",
                      fs::copy_options::overwrite_existing);
    }
};

// The Help menu's hook-up entry and the hook-up picture's labels.
TEST_F(MainWindowGermanTest, HookUpEntryAndPictureAreGerman) {
    auto w = open();
    settle(*w);
    auto* entry = w->findChild<QAction*>(QStringLiteral("smInput"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QStringLiteral("Hardware anschließen"));
    QStringList painted;
    w->runDialog = [&](QDialog& d) {
        auto* picture = d.findChild<QWidget*>(QStringLiteral("HWPicture"));
        EXPECT_NE(picture, nullptr);
        if (!picture) return 0;
        d.show();
        auto* info = dynamic_cast<THWInfo*>(&d);
        EXPECT_NE(info, nullptr);
        if (!info) return 0;
        // The direct hook-up, the acoustic one, and the live analyser's external loop: every
        // label of each picture.
        info->RadioGroup2->button(0)->click();
        painted += test::PaintedTexts(*picture);
        info->RadioGroup2->button(1)->click();
        painted += test::PaintedTexts(*picture);
        info->RadioGroup2->button(0)->click();
        info->RadioGroup1->button(1)->click();
        info->RadioButton2->click();
        EXPECT_EQ(info->Picture(), HWPicture::LiveExternal);
        painted += test::PaintedTexts(*picture);
        return 0;
    };
    entry->trigger();
    for (const char* english : {"Sound card", "Out", "In L (Ref)", "In R (Mic)", "Amplifier",
                                "Device", "Mixer / signal source"})
        EXPECT_FALSE(painted.contains(QString::fromLatin1(english))) << english;
    EXPECT_TRUE(painted.contains(QStringLiteral("Soundkarte")))
        << painted.join(" | ").toStdString();
    EXPECT_TRUE(painted.contains(QStringLiteral("Verstärker")))
        << painted.join(" | ").toStdString();
    EXPECT_TRUE(painted.contains(QStringLiteral("Mischpult / Signalquelle")))
        << painted.join(" | ").toStdString();
}

// The help speaks German with the German language, whatever the system's language.
TEST_F(MainWindowGermanTest, TheHelpPagesAreGerman) {
    fs::copy(fs::path(QUORVEL_SOURCE_DIR) / "help", user.programFolder() / "help",
             fs::copy_options::recursive);
    auto w = open();
    settle(*w);
    ASSERT_NE(w->Help(), nullptr);
    w->HelpAction()->trigger();
    ASSERT_NE(w->Help()->Window(), nullptr);
    EXPECT_TRUE(w->Help()->Window()->CurrentFile().contains("/help/de/"))
        << w->Help()->Window()->CurrentFile().toStdString();
    EXPECT_TRUE(GermanHelp());
    w->Help()->Window()->close();
}

// The mixer entry without a mixer program says so in German.
TEST_F(MainWindowGermanTest, MixerBoxIsGerman) {
    test::TempDir empty;
    const test::ScopedEnv path("PATH", empty.path().string().c_str());
    auto w = open();
    settle(*w);
    auto* mixer = w->findChild<QAction*>(QStringLiteral("mixerIn"));
    ASSERT_NE(mixer, nullptr);
    boxes.boxes.clear();
    mixer->trigger();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.starts_with("Kein Mischpult-Programm gefunden"))
        << boxes.boxes[0].text;
    EXPECT_NE(boxes.boxes[0].text.find("\"pavucontrol\""), std::string::npos)
        << boxes.boxes[0].text;
}

// Every text of a file dialog a user can read: title, labels, buttons, hints, column heads.
QStringList dialogTexts(QFileDialog& dialog) {
    QStringList texts{dialog.windowTitle()};
    for (QLabel* l : dialog.findChildren<QLabel*>())
        if (l->isVisible()) texts << l->text();
    for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>())
        if (b->isVisible()) texts << b->text() << b->toolTip();
    for (QTreeView* tree : dialog.findChildren<QTreeView*>())
        if (tree->isVisible() && tree->model())
            for (int c = 0; c < tree->model()->columnCount(); ++c)
                texts << tree->model()->headerData(c, Qt::Horizontal).toString();
    texts.removeAll(QString());
    return texts;
}

// The words of Qt's file dialog in English (a German word may be the same, as "Name").
const std::set<QString> kEnglishDialogWords{"Open",
                                            "&Open",
                                            "Save",
                                            "&Save",
                                            "Save As",
                                            "Cancel",
                                            "Look in:",
                                            "File &name:",
                                            "Files of type:",
                                            "Back",
                                            "Forward",
                                            "Parent Directory",
                                            "Create New Folder",
                                            "List View",
                                            "Detail View",
                                            "Size",
                                            "Type",
                                            "Date Modified",
                                            "Directory:"};

// The CSV import's file dialog, as the main window opens it for the live analyser.
TEST_F(MainWindowGermanTest, TheCsvImportsFileDialogIsGerman) {
    SetUpApplication(*qApp);
    auto w = open();
    settle(*w);
    QStringList seen;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !seen.isEmpty()) return;
        seen = dialogTexts(*dialog);
        dialog->reject();
    });
    look.start();
    TMemTrace trace(1);
    EXPECT_FALSE(w->ImportTraceCsv(&trace));
    look.stop();
    ASSERT_FALSE(seen.isEmpty()) << "the file dialog opened";
    for (const QString& t : seen)
        EXPECT_EQ(kEnglishDialogWords.count(t), 0u) << t.toStdString();
    EXPECT_TRUE(seen.contains(german(3990))) << seen.join(" | ").toStdString(); // the title
    EXPECT_TRUE(seen.contains(german(408))) << seen.join(" | ").toStdString();  // Cancel
    EXPECT_TRUE(seen.contains(german(3971))) << seen.join(" | ").toStdString(); // Look in
}

// A save dialog of the program, and its question before a file is replaced.
TEST_F(MainWindowGermanTest, SaveDialogAndItsQuestionAreGerman) {
    SetUpApplication(*qApp);
    auto w = open();
    settle(*w);
    test::TempDir folder;
    test::writeFile(folder / "kurve.txt", "x");
    QFileDialog dialog(w.get(), QString(), QString::fromStdString(folder.path().string()));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();
    const QStringList seen = dialogTexts(dialog);
    for (const QString& t : seen)
        EXPECT_EQ(kEnglishDialogWords.count(t), 0u) << t.toStdString();
    EXPECT_TRUE(seen.contains(german(3975))) << seen.join(" | ").toStdString();
    EXPECT_EQ(QFileDialog::tr("%1 already exists.\nDo you want to replace it?"),
              german(3985) + "\n" + german(3986));
    dialog.reject();
}

// The side frames' texts: the live analyser's gain menu and the transfer-function window's
// level buttons; the MLS window's status panel.
TEST_F(MainWindowGermanTest, SideFramesAndMlsPanelAreGerman) {
    auto w = open();
    settle(*w);
    w->ModeAction(kModeAnalyser)->trigger();
    TRTA* rta = nullptr;
    ASSERT_TRUE(waitFor([&] {
        rta = qobject_cast<TRTA*>(FindLiveAnalyser(w->LeftArea()));
        return rta && rta->RTAFrame;
    }));
    EXPECT_EQ(rta->RTAFrame->tbMoveTrace->Caption(), LanguageText(3970));
    EXPECT_EQ(LanguageText(3970), "Kurve verschieben");

    w->ModeAction(kModeTransfer)->trigger();
    auto* transfer = dynamic_cast<TTransferMode*>(w->Modes().Window());
    ASSERT_NE(transfer, nullptr);
    TFrameFFT* frame = transfer->Frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->SpeedButton2->text(), QStringLiteral("Spitze"));
    EXPECT_EQ(frame->SpeedButton4->text(), QStringLiteral("Aus"));

    w->ModeAction(kModeMls)->trigger();
    TMLS* mls = nullptr;
    ASSERT_TRUE(waitFor([&] { return (mls = w->LeftArea()->findChild<TMLS*>()); }));
    EXPECT_EQ(mls->Panel6->text(), QStringLiteral("MLS-MODUL"));
}

// The system page, chosen after Ctrl+Alt+S, names the missing graphics runtime in German.
TEST_F(MainWindowGermanTest, TheSystemPagesVersionLinesAreGerman) {
    auto w = open();
    settle(*w);
    QApplication::setActiveWindow(w.get());
    w->runSetupEx = [](TsetupEx&) { return kSetupExSecond; };
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : w.get(), Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    auto* page = w->LeftArea()->findChild<TSetSystem*>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Label25->text(), QStringLiteral("Kein DirectX"));
    w->smExitClick();
}

} // namespace german_texts
} // namespace quorvel
