#include "crash/ui/crash_dialogs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QWindow>

#include "crash/crash_options.h"
#include "crash/png_encoder.h"
#include "crash/report_captions.h"
#include "crash/report_text.h"
#include "crash/ui/crash_dialog_process.h"
#include "crash/ui/report_list_view.h"
#include "support/loopback_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvel::crash {
namespace {

using quorvel::test::readFile;
using quorvel::test::TempDir;

const char* const kTables =
    "Call Stack Information:\r\n"
    "----------------------------------------------------------------------\r\n"
    "|Address |Module |Unit        |Class  |Procedure/Method |Line      |\r\n"
    "----------------------------------------------------------------------\r\n"
    "|*Exception Thread: ID=4711; Priority=0; Class=; [Main]             |\r\n"
    "|--------------------------------------------------------------------|\r\n"
    "|00401000|quorvel|rta_window.cpp|TRTA |PaintSpectrum   |812[14]   |\r\n"
    "|00401100|quorvel|main.cpp    |       |main             |40[2]     |\r\n"
    "|--------------------------------------------------------------------|\r\n"
    "|Calling Thread: ID=4712; Priority=0                                |\r\n"
    "|--------------------------------------------------------------------|\r\n"
    "|00402000|quorvel|matcalc.cpp |TMATCALC|Execute         |120[3]    |\r\n"
    "|                                                                    |\r\n"
    "|Running Thread: ID=4713; Priority=2; Class=TDelayCalcThread        |\r\n"
    "|--------------------------------------------------------------------|\r\n"
    "|00403000|libc.so.6|          |       |poll             |          |\r\n"
    "----------------------------------------------------------------------\r\n"
    "\r\n"
    "Modules Information:\r\n"
    "--------------------------------------------------------------------\r\n"
    "|Handle  |Name     |Description|Version|Size   |Path             |\r\n"
    "--------------------------------------------------------------------\r\n"
    "|00400000|quorvel  |Quorvel    |1.40   |8123456|/opt/quorvel     |\r\n"
    "|7f000000|libc.so.6|C library  |2.36   |1922136|/lib/x86_64-linux|\r\n"
    "--------------------------------------------------------------------\r\n"
    "\r\n"
    "Processes Information:\r\n"
    "----------------------------------------------------------------\r\n"
    "|ID |Name   |Description|Version|Memory|Priority|Threads|Path |\r\n"
    "----------------------------------------------------------------\r\n"
    "|812|quorvel|Quorvel    |1.40   |91234 |Normal  |9      |/opt |\r\n"
    "----------------------------------------------------------------\r\n"
    "\r\n"
    "Assembler Information:\r\n"
    "-------------------------------------------\r\n"
    "; rta_window.TRTA.PaintSpectrum (Line=812)\r\n"
    "; ----------------------------------------\r\n"
    "00401000  mov eax, [ebx+8]  ; <-- EXCEPTION\r\n"
    "\r\n"
    "CPU Registers:\r\n"
    "-----------------------------\r\n"
    "EAX: 00000000   EDI: 00000005\r\n"
    "EBX: 00000000   ESI: 00000006\r\n"
    "ECX: 00000003   ESP: 0012FF00\r\n"
    "EDX: 00000004   EIP: 00401000\r\n";

// The tables of a 64-bit program's report: twelve-digit addresses, long module names, a six-digit
// process id, a process without memory.
const char* const kWideTables =
    "Call Stack Information:\r\n"
    "-------------------------------------------------------------------------------------\r\n"
    "|Address     |Module                |Unit         |Class|Procedure/Method  |Line    |\r\n"
    "-------------------------------------------------------------------------------------\r\n"
    "|*Exception Thread: ID=411023; Priority=0; Class=; [Main]                           |\r\n"
    "|-----------------------------------------------------------------------------------|\r\n"
    "|55BC0A1B2C3D|quorvel               |rta_window.cpp|TRTA|PaintSpectrum     |1812[14]|\r\n"
    "|7F3A90B1C2D3|libQt6Widgets.so.6    |             |     |QWidget::event    |        |\r\n"
    "-------------------------------------------------------------------------------------\r\n"
    "\r\n"
    "Modules Information:\r\n"
    "-------------------------------------------------------------------------------------\r\n"
    "|Handle      |Name              |Description|Version   |Size    |Modified |Path      |\r\n"
    "-------------------------------------------------------------------------------------\r\n"
    "|55BC0A000000|quorvel           |Quorvel    |1.40.2.7  |81234567|2026-12-12 09:00:00|/opt|\r\n"
    "|7F3A90000000|libQt6Widgets.so.6|           |6.4.2     |6922136 |2026-01-02 10:11:12|/lib|\r\n"
    "-------------------------------------------------------------------------------------\r\n"
    "\r\n"
    "Processes Information:\r\n"
    "-------------------------------------------------------------------------------------\r\n"
    "|ID    |Name           |Description|Version |Memory   |Priority|Threads|Path          |\r\n"
    "-------------------------------------------------------------------------------------\r\n"
    "|411023|quorvel        |Quorvel    |1.40.2.7|934256640|Normal  |19     |/opt/quorvel  |\r\n"
    "|411107|kworker/u16:3-events_unbound||        |0        |Idle    |1      |              |\r\n"
    "-------------------------------------------------------------------------------------\r\n"
    "\r\n";

std::string SampleReport(const char* tables = kTables) {
    TLogItem item(0);
    item.AddHeader("Application");
    item.AddField("Start Date", "Sat, 12 Dec 2026 09:00:00");
    item.AddField("Name/Description", "quorvel - (Quorvel audio measurement)");
    item.AddField("Version Number", "1.40");
    item.AddHeader("Exception");
    item.AddField("Date", "Sat, 12 Dec 2026 09:41:07");
    item.AddField("Address", "00401000");
    item.AddField("Module Name", "quorvel");
    item.AddField("Module Version", "1.40");
    item.AddField("Type", "EAccessViolation");
    item.AddField("Message", "Access violation at address 00401000. Read of address 00000008.");
    item.AddField("ID", "5E1A");
    item.AddField("Count", "1");
    return std::string(kReportHeader) + "\r\n\r\n" + item.GetText() + "\r\n\r\n" + tables;
}

CrashDialogSettings Settings() {
    CrashDialogSettings s;
    s.sendConfigured = true;
    s.sendFlags = 0x0010;
    s.screenshotTaken = true;
    s.terminateChoice = 2;
    return s;
}

void Save(QWidget* w, const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() / "quorvel-crash-dialogs";
    std::filesystem::create_directories(dir);
    w->grab().save(QString::fromStdString((dir / name).string()));
}

const std::string kMessage = "Access violation at address 00401000. Read of address 00000008.";

TEST(CrashDialog, CompactViewThenEachPageOfTheDetails) {
    TCrashDialog dialog;
    dialog.Prepare(kMessage, SampleReport(), Settings());
    dialog.show();
    EXPECT_FALSE(dialog.DetailsView());
    EXPECT_FALSE(dialog.tcPages->isVisible());
    EXPECT_EQ(dialog.lbMessage->text().toStdString(), kMessage);
    EXPECT_EQ(dialog.btDetails->text(), "&Details >>");
    EXPECT_EQ(dialog.windowTitle(), "Error occurred");
    EXPECT_TRUE(dialog.btTerminate->isVisible());
    EXPECT_EQ(dialog.btTerminate->text(), "&Restart");
    Save(&dialog, "compact.png");

    QTest::mouseClick(dialog.btDetails, Qt::LeftButton);
    EXPECT_TRUE(dialog.DetailsView());
    EXPECT_TRUE(dialog.tcPages->isVisible());
    EXPECT_EQ(dialog.btDetails->text(), "<< &Details");
    EXPECT_TRUE(dialog.lbMessage->text().startsWith("An error has occurred"));
    const QStringList tabs = {"General", "Call Stack", "Modules", "Processes", "Assembler", "CPU"};
    ASSERT_EQ(dialog.tcPages->count(), tabs.size());
    const char* files[] = {"general.png",   "callstack.png", "modules.png",
                           "processes.png", "assembler.png", "cpu.png"};
    for (int i = 0; i < tabs.size(); ++i) {
        EXPECT_EQ(dialog.tcPages->tabText(i), tabs[i]);
        dialog.tcPages->setCurrentIndex(i);
        Save(&dialog, files[i]);
    }
    EXPECT_TRUE(dialog.edGeneral->toPlainText().contains("2.7 ID            : 5E1A"))
        << dialog.edGeneral->toPlainText().toStdString();
    EXPECT_TRUE(dialog.edAssembler->toPlainText().contains("<-- EXCEPTION"));
    EXPECT_TRUE(dialog.edCPU->toPlainText().startsWith("CPU Registers:"));
    // Call stack: three thread headers, four entries and the separator row.
    EXPECT_EQ(dialog.lvCallStack->columnCount(), 6);
    EXPECT_EQ(dialog.lvCallStack->topLevelItemCount(), 8);
    EXPECT_EQ(dialog.lvCallStack->headerItem()->text(4), "Procedure/Method");
    EXPECT_TRUE(dialog.lvCallStack->topLevelItem(0)->text(0).contains("Exception Thread: ID=4711"));
    EXPECT_EQ(dialog.lvCallStack->topLevelItem(1)->text(4), "PaintSpectrum");
    EXPECT_EQ(dialog.lvModules->topLevelItemCount(), 2);
    EXPECT_EQ(dialog.lvModules->topLevelItem(1)->text(1), "libc.so.6");
    EXPECT_EQ(dialog.lvProcesses->topLevelItem(0)->text(5), "Normal");
}

// The General, Assembler and CPU pages show the report as their RTF converters colour it, on
// white: the first line teal and bold, item numbers dark red, labels black, values dark blue;
// addresses dark red, instructions dark green, comments grey; the CPU titles dark grey and bold,
// register and stack values dark blue, the memory's characters dark red, the memory column
// after a tab.
TEST(CrashDialog, ThePagesShowTheReportInItsColours) {
    const std::string cpu =
        "CPU Registers:\r\n"
        "---------------------------------------------------------------------\r\n"
        "RAX: 0000000000000000   RBX: 00000000000000B1   RCX: 0000000000000003\r\n"
        "RDX: 0000000000000004   RSI: 0000000000000005   RDI: 0000000000000006\r\n"
        "RBP: 00007FFD00001000   RSP: 00007FFD00000F00   RIP: 0000000000401000\r\n"
        "R8:  0000000000000008   R9:  0000000000000009   R10: 000000000000000A\r\n"
        "R11: 000000000000000B   R12: 000000000000000C   R13: 000000000000000D\r\n"
        "R14: 000000000000000E   R15: 000000000000000F   EFL: 0000000000010246\r\n"
        "\r\n"
        "Stack:                               Memory Dump:\r\n"
        "----------------------------------   "
        "-----------------------------------------------------------------------------------\r\n"
        "00007FFD00000F00: 00000000004010C7   0000000000401000: "
        "8B 43 08 C3 00 00 00 00 00 00 00 00 00 00 00 00  .C..............\r\n";
    std::string tables = kTables;
    tables = tables.substr(0, tables.find("CPU Registers:")) + cpu;
    TCrashDialog dialog;
    dialog.Prepare(kMessage, SampleReport(tables.c_str()), Settings());
    dialog.show();
    QTest::mouseClick(dialog.btDetails, Qt::LeftButton);
    ASSERT_TRUE(dialog.tcPages->isVisible());

    const QColor teal(0, 100, 100), black(0, 0, 0), darkGrey(40, 40, 40), darkBlue(0, 0, 160),
        darkRed(160, 0, 0), grey(80, 80, 80), darkGreen(0, 100, 0);
    struct Row {
        QPlainTextEdit* page;
        const char* text; // the first place of it on the page
        QColor colour;
        bool bold;
    };
    const Row rows[] = {
        {dialog.edGeneral, "ZidezoVer", teal, true},
        {dialog.edGeneral, "2.7", darkRed, false},
        {dialog.edGeneral, " ID", black, false},
        {dialog.edGeneral, "5E1A", darkBlue, false},
        {dialog.edAssembler, "00401000", darkRed, false},
        {dialog.edAssembler, "mov eax", darkGreen, false},
        {dialog.edAssembler, "; <-- EXCEPTION", grey, false},
        {dialog.edCPU, "CPU Registers:", darkGrey, true},
        {dialog.edCPU, "RBX:", black, false},
        {dialog.edCPU, "00000000000000B1", darkBlue, false},
        {dialog.edCPU, "Memory Dump:", darkGrey, true},
        {dialog.edCPU, "00000000004010C7", darkBlue, false},
        {dialog.edCPU, "8B 43 08", darkBlue, false},
        {dialog.edCPU, ".C......", darkRed, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const QString shown = r.page->toPlainText();
        const int at = shown.indexOf(QString::fromUtf8(r.text));
        ASSERT_GE(at, 0) << shown.toStdString();
        // Every character of the text as the row says.
        for (int i = 0; i < static_cast<int>(std::strlen(r.text)); ++i) {
            QTextCursor c(r.page->document());
            c.setPosition(at + i + 1);
            const QTextCharFormat f = c.charFormat();
            EXPECT_EQ(f.foreground().color(), r.colour) << "character " << i;
            EXPECT_EQ(f.fontWeight() >= QFont::Bold, r.bold) << "character " << i;
        }
    }
    // On white; the stack's and the memory's columns are a tab apart.
    for (QPlainTextEdit* page : {dialog.edGeneral, dialog.edAssembler, dialog.edCPU})
        EXPECT_EQ(page->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_TRUE(dialog.edCPU->toPlainText().contains("00000000004010C7\t0000000000401000: 8B"))
        << dialog.edCPU->toPlainText().toStdString();
    EXPECT_TRUE(dialog.edCPU->toPlainText().contains("Stack:\tMemory Dump:"));
    dialog.tcPages->setCurrentWidget(dialog.edCPU);
    Save(&dialog, "cpu-coloured.png");
}

// The details view keeps its size and column widths for the next error, in the library's folder
// of the user's data (a temporary HOME here): shown the way the program shows it.
TEST(CrashDialog, DetailsViewRemembersSizeAndColumns) {
    TempDir home;
    const quorvel::test::ScopedEnv homeVariable("HOME", home.path().string().c_str());
    const quorvel::test::ScopedEnv dataHome("XDG_DATA_HOME", nullptr);
    auto settings = Settings();
    settings.dialogKind = 3;
    settings.dialogFlags |= 0x0010; // open in the details view
    // Runs `act` on the dialog once the modal loop shows it.
    auto whenShown = [](std::function<void(TCrashDialog&)> act) {
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, act] {
            TCrashDialog* dialog = CrashDialog();
            if (!dialog->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            act(*dialog);
            QTest::mouseClick(dialog->btOK, Qt::LeftButton);
        });
        timer->start();
    };
    QSize firstSize;
    whenShown([&firstSize](TCrashDialog& dialog) {
        firstSize = dialog.size();
        dialog.resize(firstSize + QSize(75, 32));
        dialog.lvCallStack->setColumnWidth(4, 150);
    });
    ShowExceptionDialog(kMessage, SampleReport(), settings);
    EXPECT_TRUE(std::filesystem::exists(home / ".local/share/ZidezoVer/ZidezoVer.ini"));

    QSize secondSize;
    int column = 0;
    whenShown([&](TCrashDialog& dialog) {
        secondSize = dialog.size();
        column = dialog.lvCallStack->columnWidth(4);
    });
    ShowExceptionDialog(kMessage, SampleReport(), settings);
    EXPECT_EQ(secondSize, firstSize + QSize(75, 32));
    EXPECT_EQ(column, 150);
}

// With a time set, a dialog nobody touches closes by itself; the checkboxes decide as at any
// other close (the send box starts checked).
TEST(CrashDialog, ClosesItselfAfterTheSetTime) {
    TCrashDialog dialog;
    auto settings = Settings();
    settings.autoCloseSeconds = 1;
    dialog.Prepare(kMessage, SampleReport(), settings);
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(dialog.Result().cancelled);
    EXPECT_TRUE(dialog.Result().send);
}

// The automatic closing counts the seconds without input; a key or a click in any of the
// dialog's controls starts the count again. The seconds are the dialog's own timer's ticks, given
// here one by one.
TEST(CrashDialog, InputInTheControlsPutsOffTheAutomaticClosing) {
    TCrashDialog dialog;
    auto settings = Settings();
    settings.autoCloseSeconds = 2;
    dialog.Prepare(kMessage, SampleReport(), settings);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* timer = dialog.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    timer->stop();
    const auto tick = [&] { QMetaObject::invokeMethod(timer, "timeout"); };
    const std::function<void()> inputs[] = {
        [&] {
            QTest::mouseClick(dialog.cbCopy->isVisible() ? dialog.cbCopy : dialog.cbSend,
                              Qt::LeftButton);
        },
        [&] { QTest::mouseClick(dialog.cbSend, Qt::LeftButton); },
        [&] { QTest::keyClick(dialog.btOK, Qt::Key_Tab); },
        [&] {
            QTest::mouseClick(dialog.btDetails, Qt::LeftButton);
            QTest::keyClick(dialog.edGeneral, Qt::Key_Down);
        },
    };
    tick();
    int n = 0;
    for (const auto& input : inputs) {
        SCOPED_TRACE(n++);
        input();
        tick();
        ASSERT_TRUE(dialog.isVisible()); // one second without input: not yet the two
    }
    tick();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.Result().cancelled);
}

TEST(ReproduceDialog, ReturnsTheStepsTyped) {
    TReproduceDialog dialog;
    dialog.Prepare("", {});
    EXPECT_EQ(dialog.windowTitle(), "Request");
    EXPECT_EQ(dialog.findChild<QLabel*>("lbRequest")->text(),
              "Please describe the steps to reproduce the error:");
    dialog.show();
    QTest::keyClicks(dialog.edSteps, "Started a sweep");
    QTest::mouseClick(dialog.findChild<QPushButton*>("btOK"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Steps(), "Started a sweep");
}

// The steps dialog the handling shows after the detailed dialog closes itself after the options'
// seconds without input, as the other dialogs do, with what its box holds; with no time set it
// waits. Its box writes in the fixed font.
TEST(ReproduceDialog, ClosesItselfAfterTheSetTime) {
    for (const int seconds : {1, 0}) {
        SCOPED_TRACE(seconds);
        TZidezoModuleOptions options;
        options.DialogAutoCloseSeconds = seconds;
        options.ReproduceSteps = "opened a file";
        const DialogRequest request = MakeDialogRequest(options, kStepsDialogKind, {}, {});
        // Whatever is still up after a generous time is closed here, and counted.
        bool stillUp = false;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<TReproduceDialog*>(window);
                    dialog && dialog->isVisible()) {
                    stillUp = true;
                    EXPECT_TRUE(QFontInfo(dialog->edSteps->font()).fixedPitch());
                    dialog->reject();
                }
        });
        guard.start(seconds > 0 ? 30000 : 3000);
        const DialogAnswer answer = ShowDialogHere(request, options);
        EXPECT_EQ(stillUp, seconds == 0);
        EXPECT_EQ(answer.reproduceSteps, "opened a file");
    }
}

// Typing in the steps box, or a click in the dialog, starts the count again (the seconds are the
// dialog's own timer's ticks, given here one by one).
TEST(ReproduceDialog, InputPutsOffTheAutomaticClosing) {
    TReproduceDialog dialog;
    dialog.Prepare("", {}, 2);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(QFontInfo(dialog.edSteps->font()).fixedPitch());
    auto* timer = dialog.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    timer->stop();
    const auto tick = [&] { QMetaObject::invokeMethod(timer, "timeout"); };
    const std::function<void()> inputs[] = {
        [&] { QTest::keyClicks(dialog.edSteps, "a"); },
        [&] { QTest::mouseClick(dialog.edSteps->viewport(), Qt::LeftButton); },
        [&] { QTest::mouseClick(&dialog, Qt::LeftButton); },
    };
    tick();
    int n = 0;
    for (const auto& input : inputs) {
        SCOPED_TRACE(n++);
        input();
        tick();
        ASSERT_TRUE(dialog.isVisible());
    }
    tick();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.Steps(), "a");
}

// A header folds its rows (and the thread it created, nested under it) and unfolds them again;
// a nested header that is folded comes back without its rows.
TEST(ReportListView, HeadersFoldTheirRows) {
    TListViewItems list;
    auto log = TLogFile::FromText(SampleReport());
    list.LoadTable(log.GetCallStackText(0));
    ASSERT_EQ(list.VisibleRowCount(), 8);
    EXPECT_TRUE(list.ToggleRow(0));
    EXPECT_FALSE(list.IsExpanded(0));
    EXPECT_EQ(list.VisibleRowCount(), 4); // the header itself, the separator, the running thread
    EXPECT_TRUE(list.ToggleRow(0));
    EXPECT_EQ(list.VisibleRowCount(), 8);
    EXPECT_FALSE(list.ToggleRow(1)); // an entry, not a header
    EXPECT_TRUE(list.ToggleRow(6));  // the running thread
    EXPECT_EQ(list.VisibleRowCount(), 7);
    EXPECT_TRUE(list.ToggleRow(6));
    EXPECT_TRUE(list.ToggleRow(3)); // the creating thread's stack, nested under the first header
    EXPECT_TRUE(list.ToggleRow(0));
    EXPECT_TRUE(list.ToggleRow(0));
    EXPECT_FALSE(list.topLevelItem(3)->isHidden());
    EXPECT_TRUE(list.topLevelItem(4)->isHidden());
    EXPECT_EQ(list.VisibleRowCount(), 7);
}

// On the call-stack page a click folds a header only on its sign, at the row's left end; a double
// click on the header or Enter folds it too, and Enter there leaves the dialog open.
TEST(CrashDialog, CallStackHeadersFoldOnTheSignOrWhenActivated) {
    TempDir home;
    const quorvel::test::ScopedEnv homeVariable("HOME", home.path().string().c_str());
    const quorvel::test::ScopedEnv dataHome("XDG_DATA_HOME", nullptr);
    TCrashDialog dialog;
    auto settings = Settings();
    settings.dialogFlags |= 0x0010; // open in the details view
    dialog.Prepare(kMessage, SampleReport(), settings);
    dialog.show();
    dialog.tcPages->setCurrentWidget(dialog.lvCallStack);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    TListViewItems* list = dialog.lvCallStack;
    QWidget* view = list->viewport();
    const QRect row = list->visualItemRect(list->topLevelItem(0));
    const QRect sign = list->SignRect(0);
    ASSERT_TRUE(row.contains(sign));
    EXPECT_LE(sign.left() - row.left(), 2);
    EXPECT_TRUE(list->SignRect(1).isEmpty()); // an entry has none

    QTest::mouseClick(view, Qt::LeftButton, {}, row.center()); // on the header's text
    EXPECT_TRUE(list->IsExpanded(0));
    EXPECT_EQ(list->VisibleRowCount(), 8);
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(sign.right() + 4, sign.center().y()));
    EXPECT_TRUE(list->IsExpanded(0));
    QTest::mouseClick(view, Qt::LeftButton, {}, sign.center());
    EXPECT_FALSE(list->IsExpanded(0));
    EXPECT_EQ(list->VisibleRowCount(), 4);
    QTest::mouseClick(view, Qt::LeftButton, {}, sign.center());
    EXPECT_TRUE(list->IsExpanded(0));

    QTest::mouseDClick(view, Qt::LeftButton, {}, row.center());
    EXPECT_FALSE(list->IsExpanded(0));
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(0));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(list->IsExpanded(0));
    QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(list->IsExpanded(0));
    EXPECT_TRUE(dialog.isVisible());
}

// The call stack's rows as the list draws them: a selected row in the list's own blue, not the
// style's highlight; a 1-pixel separator under each row that is not empty (none under the blank
// row between groups); header rows on the ordinary white unless selected; the focus frame around
// the current row in dark blue while the list has the keys and in light blue once it has not.
TEST(CrashDialog, CallStackRowsAreDrawnInTheListsOwnColours) {
    TempDir home;
    const quorvel::test::ScopedEnv homeVariable("HOME", home.path().string().c_str());
    const quorvel::test::ScopedEnv dataHome("XDG_DATA_HOME", nullptr);
    TCrashDialog dialog;
    auto settings = Settings();
    settings.dialogFlags |= 0x0010; // open in the details view
    dialog.Prepare(kMessage, SampleReport(), settings);
    dialog.show();
    dialog.tcPages->setCurrentWidget(dialog.lvCallStack);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QApplication::setActiveWindow(&dialog);
    TListViewItems* list = dialog.lvCallStack;
    list->setFocus();
    // rows: 0 header, 1-2 entries, 3 header, 4 entry, 5 blank, 6 header, 7 entry
    const auto rect = [&](int row) { return list->visualItemRect(list->topLevelItem(row)); };
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect(2).center());
    ASSERT_TRUE(list->topLevelItem(2)->isSelected());
    ASSERT_TRUE(list->hasFocus());
    // Each row holds a whole 16-pixel image: the rows are that high, header rows too.
    for (const int row : {0, 1, 2, 5})
        EXPECT_GE(rect(row).height(), 16) << row;
    // Right in the Class column, where the rows hold no text.
    const int x = list->header()->sectionViewportPosition(3) + list->columnWidth(3) - 3;
    const int right = list->viewport()->width() - 4;
    QImage shot = list->viewport()->grab().toImage();
    const auto at = [&](int px, int py) { return shot.pixelColor(px, py); };
    const QColor white(255, 255, 255), selected(204, 218, 241), separator(206, 203, 194);
    struct Probe {
        const char* what;
        int x, y;
        QColor colour;
    };
    const Probe probes[] = {
        {"selected entry row", x, rect(2).center().y(), selected},
        {"entry row", x, rect(1).center().y(), white},
        {"separator under an entry row", x, rect(1).bottom(), separator},
        {"no separator under the blank row", x, rect(5).bottom(), white},
        {"header row", right, rect(3).center().y(), white},
        {"left of the row's start", 0, rect(1).center().y(), white},
        {"focus frame, with the keys", rect(2).left() + 2, rect(2).center().y(),
         QColor(49, 106, 197)},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(at(p.x, p.y), p.colour) << p.what;

    // The header row selected takes the selected brush.
    list->setCurrentItem(list->topLevelItem(3));
    shot = list->viewport()->grab().toImage();
    EXPECT_EQ(at(right, rect(3).center().y()), selected) << "selected header row";
    // The keys elsewhere: the frame in the unfocused colour.
    list->setCurrentItem(list->topLevelItem(2));
    dialog.btDetails->setFocus();
    ASSERT_FALSE(list->hasFocus());
    shot = list->viewport()->grab().toImage();
    EXPECT_EQ(at(rect(2).left() + 2, rect(2).center().y()), QColor(152, 181, 226))
        << "focus frame without the keys";
    Save(&dialog, "callstack_rows.png");
}

// Enter on an entry row of the Call Stack page activates the row and leaves the dialog open, as
// on a header row (which folds); only outside the list does it press the default button.
TEST(CrashDialog, EnterOnACallStackEntryKeepsTheDialogOpen) {
    TempDir home;
    const quorvel::test::ScopedEnv homeVariable("HOME", home.path().string().c_str());
    const quorvel::test::ScopedEnv dataHome("XDG_DATA_HOME", nullptr);
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_Return, Qt::KeyboardModifiers()},
          std::pair{Qt::Key_Enter, Qt::KeyboardModifiers(Qt::KeypadModifier)}}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Enter of the keypad");
        TCrashDialog dialog;
        auto settings = Settings();
        settings.dialogFlags |= 0x0010; // open in the details view
        dialog.Prepare(kMessage, SampleReport(), settings);
        dialog.show();
        dialog.tcPages->setCurrentWidget(dialog.lvCallStack);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        TListViewItems* list = dialog.lvCallStack;
        list->setFocus();
        int activated = 0;
        QObject::connect(list, &QTreeWidget::itemActivated, [&] { ++activated; });
        for (const int row : {1, 2}) {
            ASSERT_TRUE(list->SignRect(row).isEmpty()) << "row " << row << " is no entry";
            list->setCurrentItem(list->topLevelItem(row));
            QTest::keyClick(list, key, modifiers);
            EXPECT_TRUE(dialog.isVisible()) << "Enter on entry row " << row << " closed it";
        }
        EXPECT_EQ(activated, 2);
        EXPECT_TRUE(list->IsExpanded(0));
        // Elsewhere Enter is the default button's, which closes the dialog.
        dialog.btOK->setFocus();
        QTest::keyClick(dialog.btOK, key, modifiers);
        EXPECT_FALSE(dialog.isVisible());
    }
}

// The pages go into the dialog without ever being on the screen as windows of their own: shown
// before the tab widget takes them, they would be empty frames at the screen's edge, left
// painted over the program's stopped windows until the dialog ends.
TEST(CrashDialog, PagesNeverShowAsWindowsOfTheirOwn) {
    TempDir home;
    const quorvel::test::ScopedEnv homeVariable("HOME", home.path().string().c_str());
    const quorvel::test::ScopedEnv dataHome("XDG_DATA_HOME", nullptr);
    struct WindowsShown : QObject {
        QStringList names;
        const QWidget* dialog = nullptr;
        bool eventFilter(QObject* watched, QEvent* event) override {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (event->type() == QEvent::Show && widget && widget->isWindow() && widget != dialog &&
                widget->window() != dialog)
                names << QString::fromLatin1(widget->metaObject()->className());
            return false;
        }
    };
    for (const std::uint8_t logFlags : {0x30, 0x10, 0x20, 0x00, 0x30}) {
        SCOPED_TRACE("log flags " + std::to_string(logFlags));
        TCrashDialog dialog;
        WindowsShown shown;
        shown.dialog = &dialog;
        qApp->installEventFilter(&shown);
        for (const bool details : {false, true}) {
            auto settings = Settings();
            settings.logFlags = logFlags;
            if (details) settings.dialogFlags |= 0x0010;
            dialog.Prepare(kMessage, SampleReport(), settings);
            dialog.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            for (int i = 0; i < dialog.tcPages->count(); ++i)
                dialog.tcPages->setCurrentIndex(i);
            QCoreApplication::processEvents();
            dialog.hide();
        }
        qApp->removeEventFilter(&shown);
        EXPECT_TRUE(shown.names.isEmpty()) << shown.names.join(", ").toStdString();
        for (QWidget* window : QApplication::topLevelWidgets())
            EXPECT_FALSE(window->isVisible() && window != &dialog)
                << window->metaObject()->className() << " is on the screen";
    }
}

// The list pages show every value whole in the default column widths, in the fixed-pitch font;
// a process without memory shows "0".
TEST(CrashDialog, ListPagesShowWholeValuesInTheFixedFont) {
    TempDir home;
    const quorvel::test::ScopedEnv homeVariable("HOME", home.path().string().c_str());
    const quorvel::test::ScopedEnv dataHome("XDG_DATA_HOME", nullptr);
    TCrashDialog dialog;
    auto settings = Settings();
    settings.dialogFlags |= 0x0010; // open in the details view
    dialog.Prepare(kMessage, SampleReport(kWideTables), settings);
    dialog.show();
    for (TListViewItems* list : {dialog.lvCallStack, dialog.lvModules, dialog.lvProcesses}) {
        SCOPED_TRACE(list->headerItem()->text(0).toStdString());
        EXPECT_TRUE(QFontInfo(list->font()).fixedPitch()) << list->font().family().toStdString();
        const QFontMetrics metrics(list->font());
        // The space a cell's text has: the column less a margin on each side, and less the
        // image with its margins in the first column.
        const int margin =
            list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
        const int image = list->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, list);
        ASSERT_GT(list->topLevelItemCount(), 1);
        for (int r = 0; r < list->topLevelItemCount(); ++r) {
            const QTreeWidgetItem* item = list->topLevelItem(r);
            if (item->isFirstColumnSpanned()) continue; // a header
            for (int c = 0; c < list->columnCount(); ++c) {
                const QString text = item->text(c);
                if (text.isEmpty()) continue;
                const int needed = metrics.horizontalAdvance(text) + 2 * margin +
                                   (c == 0 && !item->icon(0).isNull() ? image + 2 * margin : 0);
                EXPECT_LE(needed, list->columnWidth(c)) << text.toStdString();
            }
        }
    }
    EXPECT_EQ(dialog.lvProcesses->topLevelItem(1)->text(4).toStdString(), "0");
    EXPECT_EQ(dialog.lvProcesses->topLevelItem(0)->text(4).toStdString(), "912360");
}

// The rows' images: a known line, the program, another library; every process is a program. The
// group headers' colours: the thread of the error maroon, another live thread navy, the stack of
// a creating thread grey (and one step to the right). Line, Size and Memory are right-aligned.
TEST(ReportListView, ImagesColoursAndNumbersAsTheRowsAre) {
    auto log = TLogFile::FromText(SampleReport());
    TListViewItems stack;
    stack.LoadTable(log.GetCallStackText(0), ListTable::CallStack, "quorvel");
    struct Row {
        int row;
        int image;
    };
    // rows: 0 header, 1-2 entries with lines, 3 header, 4 entry, 5 empty, 6 header, 7 libc entry
    for (const Row r : {Row{0, kImageNone}, Row{1, kImageSourceLine}, Row{2, kImageSourceLine},
                        Row{4, kImageSourceLine}, Row{5, kImageNone}, Row{7, kImageLibrary}}) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(stack.RowImage(r.row), r.image);
        EXPECT_EQ(stack.topLevelItem(r.row)->icon(0).isNull(), r.image == kImageNone);
    }
    EXPECT_EQ(stack.topLevelItem(0)->foreground(0).color(), QColor(128, 0, 0));
    EXPECT_EQ(stack.topLevelItem(3)->foreground(0).color(), QColor(96, 96, 96));
    EXPECT_EQ(stack.topLevelItem(6)->foreground(0).color(), QColor(0, 0, 128));
    EXPECT_FALSE(stack.topLevelItem(0)->text(0).contains('*'));
    EXPECT_GT(stack.SignRect(3).left(), stack.SignRect(6).left());
    EXPECT_TRUE(stack.topLevelItem(1)->textAlignment(5) & Qt::AlignRight);
    EXPECT_FALSE(stack.topLevelItem(1)->textAlignment(4) & Qt::AlignRight);

    // An entry without a line takes its module's image.
    TListViewItems modules;
    modules.LoadTable(log.GetModulesText(0), ListTable::Modules, "quorvel");
    EXPECT_EQ(modules.RowImage(0), kImageProgram);
    EXPECT_EQ(modules.RowImage(1), kImageLibrary);
    EXPECT_TRUE(modules.topLevelItem(0)->textAlignment(4) & Qt::AlignRight);
    EXPECT_FALSE(modules.topLevelItem(0)->textAlignment(1) & Qt::AlignRight);

    TListViewItems processes;
    processes.LoadTable(log.GetProcessesText(0), ListTable::Processes, "quorvel");
    EXPECT_EQ(processes.RowImage(0), kImageProgram);
    EXPECT_TRUE(processes.topLevelItem(0)->textAlignment(4) & Qt::AlignRight);
    EXPECT_FALSE(processes.topLevelItem(0)->textAlignment(7) & Qt::AlignRight);

    // A program entry of the call stack without a line.
    const std::string noLine = "Call Stack Information:\r\n"
                               "--------------------------------------------------\r\n"
                               "|Address |Module |Unit |Class |Procedure |Line |\r\n"
                               "--------------------------------------------------\r\n"
                               "|*Exception Thread: ID=1; Priority=0            |\r\n"
                               "|------------------------------------------------|\r\n"
                               "|00401000|quorvel|     |      |main      |     |\r\n"
                               "--------------------------------------------------\r\n"
                               "\r\n";
    stack.LoadTable(noLine, ListTable::CallStack, "quorvel");
    EXPECT_EQ(stack.RowImage(1), kImageProgram);
}

// The modules and processes pages show a version to its second point and sizes in kilobytes
// (604944 bytes are 590.77 Kb, shown rounded), where the report holds the raw values; the numeric
// and version columns are right-aligned.
TEST(ReportListView, ModulesAndProcessesPagesShowKilobytesAndVersionWildcards) {
    const std::string modulesTable =
        "Modules Information:\r\n"
        "-------------------------------------------------------------\r\n"
        "|Handle  |Name    |Description|Version |Size  |Modified|Path|\r\n"
        "-------------------------------------------------------------\r\n"
        "|00400000|quorvel |Quorvel    |1.0.0.0 |604944|        |/opt|\r\n"
        "|7f000000|libm.so |           |6.1     |1536  |        |/lib|\r\n"
        "|7f100000|vdso    |           |        |0     |        |    |\r\n"
        "-------------------------------------------------------------\r\n"
        "\r\n";
    const std::string processesTable =
        "Processes Information:\r\n"
        "-----------------------------------------------------------------\r\n"
        "|ID |Name   |Description|Version|Memory  |Priority|Threads|Path|\r\n"
        "-----------------------------------------------------------------\r\n"
        "|812|quorvel|Quorvel    |2.4.1.9|93425664|Normal  |9      |/opt|\r\n"
        "-----------------------------------------------------------------\r\n"
        "\r\n";
    TListViewItems modules;
    modules.LoadTable(modulesTable, ListTable::Modules, "quorvel");
    ASSERT_EQ(modules.topLevelItemCount(), 3);
    struct Cell {
        int row;
        int column;
        const char* text;
    };
    for (const Cell c : {Cell{0, 3, "1.0.x"}, Cell{0, 4, "591 Kb"}, Cell{1, 3, "6.1"},
                         Cell{1, 4, "2 Kb"}, Cell{2, 4, ""}, Cell{0, 0, "00400000"}}) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
        EXPECT_EQ(modules.topLevelItem(c.row)->text(c.column).toStdString(), c.text);
    }
    for (int column = 0; column < 7; ++column) {
        SCOPED_TRACE(column);
        const bool right = column == 3 || column == 4;
        EXPECT_EQ(
            static_cast<bool>(modules.topLevelItem(0)->textAlignment(column) & Qt::AlignRight),
            right);
    }

    TListViewItems processes;
    processes.LoadTable(processesTable, ListTable::Processes, "quorvel");
    ASSERT_EQ(processes.topLevelItemCount(), 1);
    EXPECT_EQ(processes.topLevelItem(0)->text(3).toStdString(), "2.4.x");
    EXPECT_EQ(processes.topLevelItem(0)->text(4).toStdString(), "91236"); // 93425664 / 1024
    for (int column = 0; column < 8; ++column) {
        SCOPED_TRACE(column);
        const bool right = column >= 4 && column <= 6;
        EXPECT_EQ(
            static_cast<bool>(processes.topLevelItem(0)->textAlignment(column) & Qt::AlignRight),
            right);
    }
}

TEST(CrashDialog, SendAndDontSend) {
    struct Case {
        bool configured, duplicate, uncheck, screenshotBox;
        bool send, screenshot;
    } cases[] = {
        {true, false, false, true, true, true},
        {true, false, true, true, false, false},
        {false, false, false, false, false, false},
        {true, true, false, false, false, false},
    };
    for (const auto& c : cases) {
        TCrashDialog dialog;
        auto settings = Settings();
        settings.sendConfigured = c.configured;
        settings.duplicate = c.duplicate;
        dialog.Prepare(kMessage, SampleReport(), settings);
        dialog.show();
        EXPECT_EQ(dialog.cbSend->isVisible(), c.configured && !c.duplicate);
        EXPECT_EQ(dialog.cbScreenshot->isVisible(), c.screenshotBox);
        if (c.uncheck) {
            QTest::mouseClick(dialog.cbSend, Qt::LeftButton);
            EXPECT_FALSE(dialog.cbScreenshot->isEnabled());
        }
        QTest::mouseClick(dialog.btOK, Qt::LeftButton);
        const auto result = dialog.Result();
        EXPECT_EQ(result.send, c.send);
        EXPECT_EQ(result.attachScreenshot, c.screenshot);
        EXPECT_FALSE(result.cancelled);
        EXPECT_EQ(result.terminate, 0);
    }
}

TEST(CrashDialog, EscapeCancelsAndTerminateRequests) {
    TCrashDialog dialog;
    dialog.Prepare(kMessage, SampleReport(), Settings());
    dialog.show();
    ASSERT_TRUE(dialog.cbSend->isChecked());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.Result().cancelled);
    EXPECT_FALSE(dialog.Result().send); // Esc sends nothing, whatever the box says
    // The close box keeps the box's decision.
    dialog.Prepare(kMessage, SampleReport(), Settings());
    dialog.show();
    dialog.close();
    EXPECT_FALSE(dialog.Result().cancelled);
    EXPECT_TRUE(dialog.Result().send);
    dialog.Prepare(kMessage, SampleReport(), Settings());
    dialog.show();
    QTest::mouseClick(dialog.btTerminate, Qt::LeftButton);
    EXPECT_EQ(dialog.Result().terminate, 2);
    auto settings = Settings();
    settings.errorsBeforeTerminateButton = 3;
    dialog.Prepare(kMessage, SampleReport(), settings);
    dialog.show();
    EXPECT_FALSE(dialog.btTerminate->isVisible());
}

// The buttons of the detailed dialog share one width: that of the widest caption among OK,
// Terminate, Restart, Details and Help (with one letter more, at least 75 pixels), whichever
// of them shows.
TEST(CrashDialog, ButtonsShareTheWidestCaptionsWidth) {
    const std::string longHelp = "&Help with this error, and what to do next";
    struct Case {
        int text;            // the caption made long
        bool details, shown; // the details view; the captions' button shows
    } cases[] = {{21, false, true}, {21, true, false}, {18, false, false}, {20, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TCrashDialog dialog;
        auto settings = Settings();
        settings.terminateChoice = 1;
        settings.dialogFlags = c.text == 21 && c.shown ? 399 | 0x0200 : 399;
        settings.text = [&](int n) { return n == c.text ? longHelp : DefaultReportText(n); };
        dialog.Prepare(kMessage, SampleReport(), settings);
        dialog.show();
        if (c.details) QTest::mouseClick(dialog.btDetails, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QString wide = QString::fromStdString(longHelp).remove('&') + 'O';
        const int expected = QFontMetrics(dialog.btOK->font()).horizontalAdvance(wide);
        for (QPushButton* button : {dialog.btOK, dialog.btDetails, dialog.btTerminate}) {
            SCOPED_TRACE(button->text().toStdString());
            EXPECT_GE(button->width(), expected);
            EXPECT_EQ(button->width(), dialog.btOK->width());
        }
        EXPECT_EQ(dialog.btHelp->isVisible(), c.text == 21 && c.shown);
        dialog.reject();
    }
    // With the default captions the width is the least one.
    TCrashDialog dialog;
    dialog.Prepare(kMessage, SampleReport(), Settings());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_GE(dialog.btOK->width(), 75);
    EXPECT_EQ(dialog.btOK->width(), dialog.btDetails->width());
    EXPECT_EQ(dialog.btOK->width(), dialog.btTerminate->width());
}

// With a support page set, a link under the buttons (below the copy box when that shows) opens
// it in the browser; without one there is no link.
TEST(CrashDialog, SupportLinkOpensThePage) {
    std::vector<QUrl> opened;
    struct Case {
        std::string page;
        std::uint16_t flags;
        bool shown;
    } cases[] = {{"  https://support.example.org/quorvel ", 399, true},
                 {"https://support.example.org/quorvel", 399 & ~0x0004, true},
                 {"https://support.example.org/quorvel", 399 | 0x0020, true},
                 {"   ", 399, false},
                 {"", 399, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.page << " flags " << c.flags);
        opened.clear();
        TCrashDialog dialog;
        // The page goes to the test instead of a browser.
        dialog.openPage = [&](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        auto settings = Settings();
        settings.supportPage = c.page;
        settings.dialogFlags = c.flags;
        dialog.Prepare(kMessage, SampleReport(), settings);
        // Shown modally, as the crash handling shows it; the dialog must stay after the click
        // (until the test closes it).
        bool closedByTest = false;
        QTimer::singleShot(0, &dialog, [&] {
            if (!QTest::qWaitForWindowExposed(&dialog)) {
                ADD_FAILURE() << "the dialog did not show";
                dialog.reject();
                return;
            }
            EXPECT_EQ(dialog.lbSupport->isVisible(), c.shown);
            if (c.shown) {
                EXPECT_NE(dialog.lbSupport->text().indexOf("Go to the Support Page"), -1);
                const QRect link = dialog.lbSupport->geometry();
                EXPECT_GT(link.left(), dialog.width() / 2); // at the right
                if (dialog.cbCopy->isVisible())
                    EXPECT_GE(link.top(), dialog.cbCopy->geometry().bottom()); // below the box
                else
                    EXPECT_LT(link.top(), dialog.cbScreenshot->geometry().top()); // send row
                // A click on the link's text, as the user makes it.
                QTest::mouseClick(dialog.lbSupport, Qt::LeftButton, {},
                                  QPoint(8, link.height() / 2));
                // The dialog keeps its band (the windows of the start must not cover it).
                EXPECT_EQ(dialog.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint),
                          (c.flags & 0x0020) != 0);
            }
            QTimer::singleShot(0, &dialog, [&] {
                closedByTest = true;
                EXPECT_TRUE(dialog.isVisible());
                dialog.reject();
            });
        });
        dialog.exec();
        EXPECT_TRUE(closedByTest) << "the dialog ended by itself";
        ASSERT_EQ(opened.size(), c.shown ? 1u : 0u);
        if (c.shown) {
            EXPECT_EQ(opened[0], QUrl("https://support.example.org/quorvel"));
        }
    }
}

// The classic dialog closes itself, too, after the set seconds without input: the report then
// goes as the options' starting state says (as from the detailed dialog's boxes), and an input
// starts the count again.
TEST(ClassicCrashDialog, ClosesItselfAfterTheSetTimeWithoutInput) {
    struct Case {
        std::uint16_t flags;
        bool configured, typeSteps, send;
    } cases[] = {{399, true, false, true},
                 {399 & ~0x0001, true, false, false},
                 {399, false, false, false},
                 {399, true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        TClassicCrashDialog dialog;
        auto settings = Settings();
        settings.dialogFlags = c.flags;
        settings.sendConfigured = c.configured;
        settings.logFlags = 0x32;
        settings.autoCloseSeconds = 2;
        dialog.Prepare(kMessage, settings);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        auto* timer = dialog.findChild<QTimer*>();
        ASSERT_NE(timer, nullptr);
        timer->stop();
        const auto tick = [&] { QMetaObject::invokeMethod(timer, "timeout"); };
        tick();
        if (c.typeSteps) {
            QTest::keyClicks(dialog.edSteps, "opened a file");
            tick();
            ASSERT_TRUE(dialog.isVisible());
        }
        tick();
        ASSERT_EQ(finished.size(), 1);
        const auto result = dialog.Result();
        EXPECT_FALSE(result.cancelled);
        EXPECT_EQ(result.send, c.send);
        EXPECT_EQ(result.attachScreenshot, c.send);
        EXPECT_EQ(result.reproduceSteps, c.typeSteps ? "opened a file" : "");
    }
    // Without a time set the dialog stays.
    TClassicCrashDialog dialog;
    dialog.Prepare(kMessage, Settings());
    dialog.show();
    for (int i = 0; i < 5; ++i)
        QMetaObject::invokeMethod(dialog.findChild<QTimer*>(), "timeout");
    EXPECT_TRUE(dialog.isVisible());
    dialog.reject();
}

// The classic dialog offers the restart (or termination) only once more errors than the options
// allow have been handled, as the detailed dialog's button.
TEST(ClassicCrashDialog, RestartOfferedAfterTheSetNumberOfErrors) {
    struct Case {
        int choice, errorsBefore, handled;
        bool shown;
        const char* text;
    };
    const Case cases[] = {
        {2, 3, 1, false, "Restart application."},
        {2, 3, 4, true, "Restart application."},
        {1, 0, 1, true, "Terminate application."},
        {0, 0, 5, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.choice) + "/" + std::to_string(c.handled));
        TClassicCrashDialog dialog;
        auto settings = Settings();
        settings.terminateChoice = c.choice;
        settings.errorsBeforeTerminateButton = c.errorsBefore;
        settings.handledErrors = c.handled;
        dialog.Prepare(kMessage, settings);
        dialog.show();
        EXPECT_EQ(dialog.cbRestart->isVisible(), c.shown);
        if (!c.shown) continue;
        EXPECT_EQ(dialog.cbRestart->text().toStdString(), c.text);
        dialog.cbRestart->setChecked(true);
        QTest::mouseClick(dialog.btDontSend, Qt::LeftButton);
        EXPECT_EQ(dialog.Result().terminate, c.choice);
    }
}

// The settings of a classic dialog that asks for the steps and the address.
CrashDialogSettings AskingSettings() {
    CrashDialogSettings s = Settings();
    s.dialogKind = 2;
    s.logFlags |= 0x02;
    s.mailKind = 2;
    return s;
}

TEST(ClassicCrashDialog, SendDontSendAndTheDetailsLink) {
    TempDir home;
    const quorvel::test::ScopedEnv homeVariable("HOME", home.path().string().c_str());
    const quorvel::test::ScopedEnv dataHome("XDG_DATA_HOME", nullptr);
    TClassicCrashDialog dialog;
    dialog.Prepare(kMessage, AskingSettings());
    dialog.show();
    Save(&dialog, "classic.png");
    EXPECT_EQ(dialog.btSend->text(), "&Send Error Report");
    QTest::keyClicks(dialog.edSteps, "Opened the RTA window");
    QTest::keyClicks(dialog.edEmail, "user@example.invalid");
    QTest::mouseClick(dialog.btSend, Qt::LeftButton);
    EXPECT_TRUE(dialog.Result().send);
    EXPECT_EQ(dialog.Result().reproduceSteps, "Opened the RTA window");
    EXPECT_EQ(dialog.Result().email, "user@example.invalid");

    dialog.Prepare(kMessage, AskingSettings());
    dialog.show();
    QTest::mouseClick(dialog.btDontSend, Qt::LeftButton);
    EXPECT_FALSE(dialog.Result().send);
    EXPECT_FALSE(dialog.Result().cancelled);

    dialog.Prepare(kMessage, Settings());
    dialog.show();
    emit dialog.lbDetailsLink->linkActivated("details");
    EXPECT_TRUE(dialog.Result().showDetails);
}

// The classic dialog's steps box is four lines of the fixed-pitch font high.
TEST(ClassicCrashDialog, StepsBoxIsFourLinesHigh) {
    TempDir home;
    const quorvel::test::ScopedEnv homeVariable("HOME", home.path().string().c_str());
    const quorvel::test::ScopedEnv dataHome("XDG_DATA_HOME", nullptr);
    TClassicCrashDialog dialog;
    dialog.Prepare(kMessage, AskingSettings());
    dialog.show();
    ASSERT_TRUE(dialog.edSteps->isVisible());
    EXPECT_TRUE(QFontInfo(dialog.edSteps->font()).fixedPitch());
    const int margin = static_cast<int>(dialog.edSteps->document()->documentMargin());
    const int lines = (dialog.edSteps->viewport()->height() - 2 * margin) /
                      QFontMetrics(dialog.edSteps->font()).lineSpacing();
    EXPECT_EQ(lines, 4);
}

// The classic dialog's head: a white band along the dialog's top edge, 51 pixels high, framed in
// black, with the error sign at its right end and the title on the white.
TEST(ClassicCrashDialog, HeaderBandIsWhiteWithTheSignAtItsRight) {
    TClassicCrashDialog dialog;
    dialog.Prepare(kMessage, Settings());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QImage picture = dialog.grab().toImage();
    const int w = picture.width();
    ASSERT_GT(w, 100);
    const auto at = [&](int x, int y) { return picture.pixelColor(x, y); };
    const QColor black(Qt::black), white(Qt::white);
    // The frame: the four edges of (0, 0)-(w, 51).
    for (const QPoint p : {QPoint(0, 25), QPoint(w - 1, 25), QPoint(w / 2, 0), QPoint(w / 2, 50),
                           QPoint(0, 0), QPoint(w - 1, 50)})
        EXPECT_EQ(at(p.x(), p.y()), black) << p.x() << "," << p.y();
    // White inside, left of the title and between the title and the sign.
    for (const QPoint p : {QPoint(3, 25), QPoint(1, 1), QPoint(w - 45, 5), QPoint(w - 3, 48)})
        EXPECT_EQ(at(p.x(), p.y()), white) << p.x() << "," << p.y();
    // Below the band the dialog's own face.
    EXPECT_NE(at(3, 55), white);
    // The sign: coloured pixels at (w - 41, 9), 32 square, none where the sign stood before.
    const auto coloured = [&](int x0, int y0) {
        int n = 0;
        for (int y = y0; y < y0 + 32; ++y)
            for (int x = x0; x < x0 + 32; ++x)
                if (at(x, y).saturation() > 100) ++n;
        return n;
    };
    EXPECT_GT(coloured(w - 41, 9), 100);
    EXPECT_EQ(coloured(1, 9), 0);
    // The title stands on the white, readable (black text).
    auto* title = dialog.findChild<QLabel*>("lbTitle");
    ASSERT_NE(title, nullptr);
    const QRect band(QPoint(0, 0), QSize(w, 51));
    EXPECT_TRUE(band.contains(QRect(title->mapTo(&dialog, QPoint(0, 0)), title->size())));
    EXPECT_GE(title->mapTo(&dialog, QPoint(0, 0)).x(), 8);
    EXPECT_LE(title->mapTo(&dialog, QPoint(title->width(), 0)).x(), w - 41);
    EXPECT_EQ(title->palette().color(QPalette::WindowText), black);
}

// Each part of the classic dialog shows when the options ask for it: the "you can send it to us"
// texts and the address only when a report can be sent (the address not when the mail program,
// which asks for it itself, sends), the steps only when the options ask for them. "Don't Send"
// reads "OK" when there is nothing to decline.
TEST(ClassicCrashDialog, BoxesShownAsTheOptionsSay) {
    struct Case {
        const char* name;
        bool sendConfigured, duplicate;
        std::uint16_t dialogFlags;
        std::uint8_t logFlags, mailKind, webKind;
        bool tell, steps, email;
        const char* dontSend;
    };
    const Case cases[] = {
        {"shipped: nothing is sent", false, false, 0x018F, 0x30, 0, 0, false, false, false, "&OK"},
        {"steps asked, nothing sent", false, false, 0x018F, 0x32, 0, 0, false, true, false, "&OK"},
        {"sent by mail", true, false, 0x018F, 0x30, 2, 0, true, false, true, "&Don't Send"},
        {"sent by the mail program", true, false, 0x018F, 0x32, 1, 0, true, true, false,
         "&Don't Send"},
        {"mail program and web", true, false, 0x018F, 0x30, 1, 1, true, false, true, "&Don't Send"},
        {"send box starts unchecked", true, false, 0x018E, 0x30, 2, 0, true, false, true, "&OK"},
        {"sending not offered", true, false, 0x010F, 0x30, 2, 0, false, false, false, "&OK"},
        // A repeat is neither logged again nor sent: nothing is asked about it.
        {"already in the log", true, true, 0x018F, 0x32, 2, 0, false, false, false, "&OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TClassicCrashDialog dialog;
        CrashDialogSettings settings = Settings();
        settings.dialogKind = 2;
        settings.sendConfigured = c.sendConfigured;
        settings.duplicate = c.duplicate;
        settings.dialogFlags = c.dialogFlags;
        settings.logFlags = c.logFlags;
        settings.mailKind = c.mailKind;
        settings.webKind = c.webKind;
        dialog.Prepare(kMessage, settings);
        dialog.show();
        EXPECT_EQ(dialog.findChild<QLabel*>("lbTell")->isVisible(), c.tell);
        EXPECT_EQ(dialog.findChild<QLabel*>("lbExplain")->isVisible(), c.tell);
        EXPECT_EQ(dialog.btSend->isVisible(), c.tell);
        EXPECT_EQ(dialog.findChild<QLabel*>("lbQuestion")->isVisible(), c.steps);
        EXPECT_EQ(dialog.edSteps->isVisible(), c.steps);
        EXPECT_EQ(dialog.findChild<QLabel*>("lbEmail")->isVisible(), c.email);
        EXPECT_EQ(dialog.edEmail->isVisible(), c.email);
        EXPECT_EQ(dialog.btDontSend->text().toStdString(), c.dontSend);
        EXPECT_EQ(dialog.btDontSend->isDefault(), !c.tell);
    }
}

// An address without "@" or "." is refused with a box and the dialog stays open for a better one;
// a good address is kept (trimmed).
TEST(ClassicCrashDialog, AddressWithoutAtOrDotKeepsTheDialogOpen) {
    TempDir home;
    const quorvel::test::ScopedEnv homeVariable("HOME", home.path().string().c_str());
    const quorvel::test::ScopedEnv dataHome("XDG_DATA_HOME", nullptr);
    struct Case {
        const char* typed;
        bool refused;
        const char* kept;
    };
    const Case cases[] = {
        {"user@example", true, ""},
        {"user.example.invalid", true, ""},
        {"  a@b.invalid ", false, "a@b.invalid"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TClassicCrashDialog dialog;
        dialog.Prepare(kMessage, AskingSettings());
        dialog.show();
        dialog.edEmail->clear();
        QTest::keyClicks(dialog.edEmail, c.typed);
        // The box, when it comes, is answered and its texts noted.
        QString boxTitle, boxText;
        QTimer boxWatch;
        boxWatch.setInterval(10);
        QObject::connect(&boxWatch, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            boxTitle = box->windowTitle();
            boxText = box->text();
            box->accept();
        });
        boxWatch.start();
        QTest::mouseClick(dialog.btSend, Qt::LeftButton);
        boxWatch.stop();
        EXPECT_EQ(dialog.isVisible(), c.refused);
        if (c.refused) {
            EXPECT_EQ(boxTitle.toStdString(), "Error.");
            EXPECT_EQ(boxText.toStdString(), "Invalid email.");
            EXPECT_FALSE(dialog.Result().send);
            dialog.edEmail->clear();
            QTest::keyClicks(dialog.edEmail, "user@example.invalid");
            QTest::mouseClick(dialog.btSend, Qt::LeftButton);
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(dialog.Result().email, "user@example.invalid");
        } else {
            EXPECT_TRUE(boxText.isEmpty()) << boxText.toStdString();
            EXPECT_EQ(dialog.Result().email, c.kept);
        }
        EXPECT_TRUE(dialog.Result().send);
    }
}

// Where no copy of the report could outlive the program (no X display here), the detailed dialog
// does not offer to copy it.
TEST(CrashDialog, CopyNotOfferedWithoutAClipboardThatKeepsIt) {
    ASSERT_NE(QGuiApplication::platformName(), "xcb");
    TCrashDialog dialog;
    CrashDialogSettings settings = Settings();
    ASSERT_TRUE(settings.dialogFlags & 0x0004);
    dialog.Prepare(kMessage, SampleReport(), settings);
    dialog.show();
    EXPECT_FALSE(dialog.cbCopy->isVisible());
    QTest::mouseClick(dialog.btOK, Qt::LeftButton);
    EXPECT_FALSE(dialog.Result().copyToClipboard);
}

// The whole interactive path: the prepared dialog is shown for an error, the user keeps "send"
// and closes it, and the report reaches the loopback mail server with the progress window open.
TEST(CrashDialog, ShownForAnErrorAndSentToTheLoopbackServer) {
    PrepareCrashDialogs();
    TempDir dir;
    std::filesystem::create_directories(dir / "out");
    quorvel::test::LoopbackServer server("crash_smtp_server.py", dir.path(),
                                         {(dir / "out").string(), "accept", "1"});
    ASSERT_GT(server.port(), 0);
    InstallScreenshotCapture();
    bool captured = false;
    QTimer::singleShot(0, [&] {
        TCrashDialog* dialog = CrashDialog();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        Save(dialog, "shown.png");
        // The report's screenshot of the screen with the dialog on it, through our own encoder.
        captured = CaptureScreenshot() && SaveScreenshotPNG(std::filesystem::temp_directory_path() /
                                                            "quorvel-crash-dialogs" / "screen.png");
        QTest::mouseClick(dialog->btOK, Qt::LeftButton);
    });
    const auto choice = ShowExceptionDialog(kMessage, SampleReport(), Settings());
    ASSERT_TRUE(choice.send);
    EXPECT_TRUE(captured);
    ReleaseScreenshot();
    SetScreenshotCallback({});

    ReportSendOptions options;
    options.mailKind = 2;
    options.smtpServer = "127.0.0.1";
    options.smtpPort = server.port();
    options.mailRecipients = "support@example.invalid";
    options.mailSubject = "Quorvel crash";
    options.mailSender = "quorvel@example.invalid";
    ReportSendContext context;
    context.reportText = SampleReport();
    context.names = {dir / "tmp", dir / "quorvel.elf"};
    TSendProgressDialog progress;
    progress.show();
    std::vector<int> positions;
    ReportSendHooks hooks;
    hooks.progress = &progress;
    const auto result = SendReport(options, context, hooks);
    EXPECT_TRUE(result.success) << result.errorText;
    EXPECT_EQ(progress.pbProgress->value(), 100);
    ASSERT_TRUE(server.WaitForExit());
    const auto mail = readFile(dir / "out" / "mail-1.txt");
    EXPECT_NE(mail.find("subject Quorvel crash"), std::string::npos) << mail;
    EXPECT_NE(mail.find("part application/octet-stream BugReport.zip"), std::string::npos) << mail;
}

// At start-up the splash and the language dialog stay on top; the crash dialog comes in front of
// them and keeps the foreground against them. Shown by the dialog process for a fault, whose
// windows it cannot see, it is top-most as well.
TEST(CrashDialog, ComesInFrontOfTheWindowsOfTheStart) {
    struct Case {
        int kind;
        bool splash;
        bool forAnotherProcess;
    };
    for (const Case c : {Case{2, true, false}, Case{3, true, false}, Case{1, true, false},
                         Case{2, false, true}, Case{3, false, true}, Case{1, false, false}}) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.splash ? " over a splash" : "")
                                        << (c.forAnotherProcess ? " for a fault" : ""));
        QWidget splash(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        splash.resize(300, 200);
        if (c.splash) {
            splash.show();
            splash.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&splash));
        }
        CrashDialogSettings settings = Settings();
        settings.dialogKind = c.kind;
        settings.forAnotherProcess = c.forAnotherProcess;
        bool topMost = false, active = false, activeAgain = false;
        QTimer::singleShot(0, [&] {
            // The plain box of kind 1 is the application's modal window.
            QDialog* dialog = c.kind == 1
                                  ? qobject_cast<QDialog*>(QApplication::activeModalWidget())
                              : c.kind == 2 ? static_cast<QDialog*>(ClassicCrashDialog())
                                            : static_cast<QDialog*>(CrashDialog());
            ASSERT_NE(dialog, nullptr);
            topMost = dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            active = QTest::qWaitForWindowActive(dialog);
            if (c.splash) {
                splash.activateWindow();
                activeAgain =
                    QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; });
            }
            if (c.kind == 1)
                dialog->accept();
            else if (c.kind == 2)
                QTest::mouseClick(ClassicCrashDialog()->btDontSend, Qt::LeftButton);
            else
                QTest::mouseClick(CrashDialog()->btOK, Qt::LeftButton);
        });
        ShowExceptionDialog(kMessage, SampleReport(), settings);
        EXPECT_TRUE(topMost);
        EXPECT_TRUE(active);
        if (c.splash) {
            EXPECT_TRUE(activeAgain) << "the splash took the foreground for good";
        }
    }
}

// The boxes beside the dialogs (the "Probably internal bug" question and information, a library
// error, a failed send) come in front of the splash too, keep the foreground against it, and
// give the user's answer.
TEST(CrashBoxes, ComeInFrontOfTheSplash) {
    struct Case {
        int kind;
        bool yes; // the answer clicked, for the question
        bool send;
    };
    for (const Case c :
         {Case{kInternalBugQuestionKind, true, true}, Case{kInternalBugQuestionKind, false, false},
          Case{kInternalBugInformationKind, false, false}, Case{kLibraryErrorBoxKind, false, false},
          Case{kSendErrorBoxKind, false, false}}) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.yes ? " answered Yes" : ""));
        QWidget splash(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        splash.resize(300, 200);
        splash.show();
        splash.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&splash));
        TZidezoModuleOptions options;
        const DialogRequest request = MakeDialogRequest(options, c.kind, kMessage, {});
        bool topMost = false, active = false, activeAgain = false;
        QString text;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            text = box->text();
            topMost = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            active = QTest::qWaitForWindowActive(box);
            splash.activateWindow();
            activeAgain = QTest::qWaitFor([&] { return QApplication::activeWindow() == box; });
            QAbstractButton* button = box->button(c.yes ? QMessageBox::Yes : QMessageBox::No);
            if (!button) button = box->button(QMessageBox::Ok);
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton);
        });
        const DialogAnswer answer = ShowDialogHere(request, options);
        EXPECT_EQ(text.toStdString(), kMessage);
        EXPECT_TRUE(topMost);
        EXPECT_TRUE(active);
        EXPECT_TRUE(activeAgain) << "the splash took the foreground for good";
        EXPECT_EQ(answer.send, c.send);
    }
}

// The screenshot PNG loads in Qt as an 8-bit palette picture of the captured size and colours.
TEST(Screenshot, PngLoadsWithItsPaletteAndSize) {
    TempDir dir;
    SetScreenshotCallback([](ScreenshotImage& image) {
        image.width = 37;
        image.height = 11;
        image.pixels.clear();
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 37; ++x)
                image.pixels.push_back(x < 20 ? 0xFF3366CCu : (y < 5 ? 0xFFFFFFFFu : 0xFF102030u));
        return true;
    });
    ASSERT_TRUE(CaptureScreenshot());
    ASSERT_TRUE(SaveScreenshotPNG(dir / "Screenshot.png"));
    QImage image(QString::fromStdString((dir / "Screenshot.png").string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(37, 11));
    EXPECT_EQ(image.format(), QImage::Format_Indexed8);
    EXPECT_EQ(image.colorCount(), 256);
    EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0x3366CCu);
    EXPECT_EQ(image.pixel(30, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image.pixel(36, 10) & 0xFFFFFF, 0x102030u);
    ReleaseScreenshot();

    // The program's own capture: a window of the program drawn with the focus frame.
    InstallScreenshotCapture();
    QWidget window;
    window.resize(120, 80);
    auto* edit = new QLineEdit(&window);
    edit->setGeometry(10, 10, 60, 20);
    window.show();
    edit->setFocus();
    ASSERT_TRUE(CaptureScreenshot());
    ASSERT_TRUE(SaveScreenshotPNG(dir / "window.png"));
    QImage shot(QString::fromStdString((dir / "window.png").string()));
    EXPECT_FALSE(shot.isNull());
    EXPECT_GE(shot.width(), 60);
    ReleaseScreenshot();
    SetScreenshotCallback({});
}

} // namespace
} // namespace quorvel::crash
