#include "core/error_log.h"
#include "core/isolated_user.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/ui/error_details.h"
#include "core/ui/help_window.h"
#include "core/ui/qt_message_box.h"
#include "platform/ini.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::string runCommand(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

TEST(HelpWindow, F1OnAControlOpensThePageOfItsContext) {
    test::TempDir dir;
    fs::create_directories(dir / "help" / "en");
    test::writeFile(dir / "help" / "contexts.txt", "1234\tcolours.html\n1\tmain.html\n");
    test::writeFile(dir / "help" / "en" / "colours.html", "<h2>Colour page</h2>");
    test::writeFile(dir / "help" / "en" / "main.html", "<h2>Main</h2>");
    test::writeFile(dir / "help" / "en" / "index.html", "<h2>Contents</h2>");
    const auto where = FindHelp(dir.path().string(), false);
    ASSERT_TRUE(where.has_value());
    THookHelpSystem hook(*where, [] { return 1; });

    QWidget form;
    auto* edit = new QLineEdit(&form);
    auto* plain = new QLineEdit(&form);
    SetHelpContext(edit, 1234);
    form.show();
    QApplication::setActiveWindow(&form);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F1);
    ASSERT_NE(hook.Window(), nullptr);
    EXPECT_TRUE(hook.Window()->isVisible());
    EXPECT_TRUE(hook.Window()->CurrentFile().endsWith("colours.html"));
    EXPECT_TRUE(hook.Window()->Browser->toPlainText().contains("Colour page"));

    // A control without a context of its own asks for the window's.
    plain->setFocus();
    QTest::keyClick(plain, Qt::Key_F1);
    EXPECT_TRUE(hook.Window()->CurrentFile().endsWith("main.html"));
    // An unmapped context shows the contents.
    EXPECT_EQ(hook.HHHelpContext(999), kHelpShown);
    EXPECT_TRUE(hook.Window()->CurrentFile().endsWith("index.html"));
    // "Open in browser" hands the shown page on.
    QUrl opened;
    hook.Window()->openExternal = [&](const QUrl& url) {
        opened = url;
        return true;
    };
    hook.Window()->bBrowser->click();
    EXPECT_TRUE(opened.toLocalFile().endsWith("index.html"));
    // The pop-up position: low and high 16 bits, sign-extended.
    hook.HelpHook(kHelpSetPopupPos, static_cast<long>(0xFFFF0010u));
    EXPECT_EQ(hook.PopupPosition(), (std::pair<int, int>{16, -1}));
}

// "Open in browser" on a desktop without a program that opens web pages: the click says so in
// the warning box of a viewer that cannot be started, rather than ending in nothing.
TEST(HelpWindow, OpenInBrowserWithoutALauncherSaysSo) {
    test::TempDir dir;
    fs::create_directories(dir / "help" / "en");
    fs::create_directories(dir / "bin");
    test::writeFile(dir / "help" / "contexts.txt", "1\tindex.html\n");
    test::writeFile(dir / "help" / "en" / "index.html", "<h2>Contents</h2>");
    const auto where = FindHelp(dir.path().string(), false);
    ASSERT_TRUE(where.has_value());
    THookHelpSystem hook(*where, [] { return 1; });
    ASSERT_EQ(hook.HHHelpContext(1), kHelpShown);
    // No browser named, none on the search path, no desktop that brings its own.
    const test::ScopedEnv path("PATH", (dir / "bin").string());
    const test::ScopedEnv browser("BROWSER", nullptr);
    const test::ScopedEnv defaultBrowser("DEFAULT_BROWSER", nullptr);
    const test::ScopedEnv desktop("XDG_CURRENT_DESKTOP", nullptr);
    const test::ScopedEnv session("DESKTOP_SESSION", nullptr);
    const test::ScopedEnv kde("KDE_FULL_SESSION", nullptr);
    const test::ScopedEnv gnome("GNOME_DESKTOP_SESSION_ID", nullptr);
    // The program's English texts: the box says what the user reads.
    ASSERT_GT(LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf"), 0);
    const std::shared_ptr<void> texts(nullptr, [](void*) { ClearLanguageTexts(); });
    test::RecordedBoxes boxes;
    QTest::mouseClick(hook.Window()->bBrowser, Qt::LeftButton);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].icon, MessageIcon::Warning);
    EXPECT_EQ(boxes.boxes[0].text, "The help viewer could not be started.");
    // A launcher that opens the page: no box.
    hook.Window()->openExternal = [](const QUrl&) { return true; };
    QTest::mouseClick(hook.Window()->bBrowser, Qt::LeftButton);
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

class ErrorDetailsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        StartErrorLog();
        SetErrorLogFolder(dir.path().string());
        std::string log;
        for (int i = 1; i <= 1000; ++i)
            log += "error line " + std::to_string(i) + "\r\n";
        test::writeFile(dir / kErrorLogFileName, log);
        test::writeFile(dir / "ZORSettings140.ini", "[Allgemein]\r\nFehler=1000\r\n");
    }
    void TearDown() override { SetErrorLogFolder(""); }
    test::TempDir dir;
};

TEST_F(ErrorDetailsWindow, ShowsThe400NewestFirstUnderTheHeader) {
    TErrorDetails details("Wave\rDevice A\r\r48000 Hz", (dir / "ZORSettings140.ini").string());
    details.LoadLog(3, ErrorLogPath());
    const QStringList lines = details.Lines();
    // Header: system line, the driver's three lines, an empty line.
    ASSERT_GE(lines.size(), 5);
    EXPECT_TRUE(lines[0].startsWith("OS: "));
    EXPECT_EQ(lines.mid(1, 4), (QStringList{"Wave", "Device A", "48000 Hz", ""}));
    const QStringList log = lines.mid(5);
    ASSERT_EQ(log.size(), 401); // 400 lines and the marker after the third
    EXPECT_EQ(log[0], "error line 1000");
    EXPECT_EQ(log[2], "error line 998");
    EXPECT_EQ(log[4], "error line 997");
    EXPECT_EQ(log.back(), "error line 601");
    EXPECT_TRUE(details.bbClear->isEnabled());
}

// The window opens on the newest entry and the start of the lines, however long a line is.
TEST_F(ErrorDetailsWindow, OpensAtTheTopLeftOfTheList) {
    std::string log;
    for (int i = 1; i <= 100; ++i)
        log += "error line " + std::to_string(i) + " in " + std::string(300, 'x') + "\r\n";
    test::writeFile(dir / kErrorLogFileName, log);
    TErrorDetails details("Wave\rDevice A", (dir / "ZORSettings140.ini").string());
    details.LoadLog(0, ErrorLogPath());
    details.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&details));
    QApplication::processEvents();
    ASSERT_GT(details.Memo1->horizontalScrollBar()->maximum(), 0);
    ASSERT_GT(details.Memo1->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(details.Memo1->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(details.Memo1->verticalScrollBar()->value(), 0);
    // The first line in view is the system line, with its start.
    const QTextCursor top = details.Memo1->cursorForPosition(QPoint(2, 2));
    EXPECT_EQ(top.blockNumber(), 0);
    EXPECT_EQ(top.positionInBlock(), 0);
}

TEST_F(ErrorDetailsWindow, PrintedPdfShowsTheTitleAndTheLines) {
    TErrorDetails details("", "");
    details.LoadLog(0, ErrorLogPath());
    const std::string pdf = (dir / "log.pdf").string();
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    ASSERT_TRUE(details.PrintTo(printer));
    const std::string text = runCommand("pdftotext '" + pdf + "' - 2>/dev/null");
    EXPECT_NE(text.find("ZOR ERROR LOG"), std::string::npos);
    EXPECT_NE(text.find("error line 1000"), std::string::npos);
    EXPECT_NE(text.find("error line 601"), std::string::npos);
    EXPECT_EQ(text.find("error line 600\n"), std::string::npos);
}

TEST_F(ErrorDetailsWindow, ClearWithYesEmptiesTheLogAndResetsTheCount) {
    auto previous =
        SetMessageBoxHandler([](const MessageBoxRequest&) { return MessageAnswer::No; });
    TErrorDetails details("", (dir / "ZORSettings140.ini").string());
    details.LoadLog(0, ErrorLogPath());
    details.bbClear->click();
    EXPECT_EQ(CountErrorLogLines(), 1000) << "No keeps the log";
    SetMessageBoxHandler([](const MessageBoxRequest&) { return MessageAnswer::Yes; });
    details.bbClear->click();
    SetMessageBoxHandler(previous);
    EXPECT_EQ(CountErrorLogLines(), 0);
    EXPECT_EQ(platform::IniFile((dir / "ZORSettings140.ini").string())
                  .ReadInteger("Allgemein", "Fehler", -1),
              0);
    EXPECT_EQ(details.Lines().size(), 2) << "only the header lines";
    EXPECT_FALSE(details.bbClear->isEnabled());
}

// Escape in the window presses its clear button, which asks first; Escape on that question, as
// the X server delivers it to the focused button, answers No and keeps the log, whatever button
// the question has as its default.
TEST_F(ErrorDetailsWindow, EscapeAsksToClearAndEscapeOnTheQuestionKeepsTheLog) {
    TErrorDetails details("", (dir / "ZORSettings140.ini").string());
    details.LoadLog(0, ErrorLogPath());
    details.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&details));
    const MessageBoxHandler previous = SetMessageBoxHandler({});
    InstallQtMessageBoxHandler();
    bool asked = false;
    bool yesIsDefault = false;
    QTimer answerWithEscape;
    answerWithEscape.setInterval(10);
    QObject::connect(&answerWithEscape, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        answerWithEscape.stop();
        asked = true;
        yesIsDefault = box->defaultButton() == box->button(QMessageBox::Yes);
        QWidget* focus = box->focusWidget();
        QTest::keyClick(focus ? focus : box, Qt::Key_Escape);
    });
    answerWithEscape.start();
    QTest::keyClick(&details, Qt::Key_Escape);
    SetMessageBoxHandler(previous);
    EXPECT_TRUE(asked) << "Escape asks whether to clear the log";
    EXPECT_TRUE(yesIsDefault);
    EXPECT_TRUE(details.isVisible());
    EXPECT_EQ(CountErrorLogLines(), 1000) << "Escape on the question keeps the log";
    EXPECT_EQ(platform::IniFile((dir / "ZORSettings140.ini").string())
                  .ReadInteger("Allgemein", "Fehler", -1),
              1000);
}

} // namespace
} // namespace quorvel
