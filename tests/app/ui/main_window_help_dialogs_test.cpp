// The error list and the help from inside a modal dialog, opened the way the user opens them:
// the error list from its menu command, the help with F1 as the window system delivers it.
#include "app/ui/clock_bar.h"
#include "core/error_log.h"
#include "core/ui/error_details.h"
#include "core/ui/help_window.h"
#include "main_window_fixture.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <string>

namespace quorvel {
// Named, as the test files of a folder are compiled together.
namespace help_dialogs {

namespace fs = std::filesystem;

class MainWindowHelpDialogsTest : public test::MainWindowFixture {
protected:
    MainWindowHelpDialogsTest() {
        fs::copy(fs::path(QUORVEL_SOURCE_DIR) / "help", user.programFolder() / "help",
                 fs::copy_options::recursive);
    }
    // A log whose lines are far wider than the window, each with its own start.
    void writeWideLog() {
        std::string log;
        for (int i = 1; i <= 40; ++i)
            log += "start " + std::to_string(i) + " " + std::string(400, 'x') + " end\r\n";
        fs::create_directories(user.dir / "log");
        test::writeFile(user.dir / "log" / kErrorLogFileName, log);
    }
    static QAction* action(TZORMAT& w, const char* name) {
        return w.findChild<QAction*>(QString::fromLatin1(name));
    }
};

// The list opens at its first column: the start of every line is in view.
TEST_F(MainWindowHelpDialogsTest, TheErrorListOpensAtColumnZero) {
    writeWideLog();
    auto w = open();
    settle(*w);
    int shown = 0;
    w->runDialog = [&](QDialog& d) {
        auto* details = dynamic_cast<TErrorDetails*>(&d);
        EXPECT_NE(details, nullptr);
        if (!details) return 0;
        ++shown;
        details->show();
        EXPECT_TRUE(waitFor([&] { return details->isVisible(); }));
        QTest::qWait(50);
        QPlainTextEdit* memo = details->Memo1;
        EXPECT_TRUE(memo->toPlainText().contains("start 40 "));
        EXPECT_GT(memo->horizontalScrollBar()->maximum(), 0) << "the lines are wider than the view";
        EXPECT_EQ(memo->horizontalScrollBar()->value(), 0);
        EXPECT_EQ(memo->verticalScrollBar()->value(), 0);
        // The first character of the view's top line lies inside the view.
        QTextCursor top = memo->cursorForPosition(QPoint(1, 1));
        top.movePosition(QTextCursor::StartOfLine);
        EXPECT_GE(memo->cursorRect(top).left(), 0);
        EXPECT_LE(memo->cursorRect(top).left(), memo->viewport()->width());
        details->close();
        return 0;
    };
    ASSERT_NE(action(*w, "aErrorList"), nullptr);
    action(*w, "aErrorList")->trigger();
    EXPECT_EQ(shown, 1);
}

// F1 in a modal dialog shows the help in front of the dialog, where it answers the mouse while
// the dialog is open; when the dialog closes, the help stays up in front of the main window.
TEST_F(MainWindowHelpDialogsTest, HelpFromAModalDialogComesUpInFrontAndAnswers) {
    struct Case {
        const char* name;
        const char* action;
    };
    for (const Case& c : {Case{"error list", "aErrorList"}, Case{"clock dialog", "aSetClock"}}) {
        SCOPED_TRACE(c.name);
        auto w = open();
        settle(*w);
        ASSERT_NE(w->Help(), nullptr) << "the help beside the program was found";
        // The main window runs its dialogs as a user meets them: modal.
        w->runDialog = nullptr;
        bool checked = false;
        QPointer<QWidget> dialog;
        QTimer inside;
        inside.setInterval(20);
        QObject::connect(&inside, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || checked || modal->inherits("quorvel::THelpWindow")) return;
            checked = true;
            dialog = modal;
            QTest::keyClick(modal->windowHandle(), Qt::Key_F1);
            THelpWindow* help = w->Help()->Window();
            EXPECT_NE(help, nullptr);
            if (help) {
                EXPECT_TRUE(waitFor([&] { return help->isVisible(); }));
                // In front: the window system keeps it above the dialog it belongs to.
                ASSERT_NE(help->windowHandle(), nullptr);
                EXPECT_EQ(help->windowHandle()->transientParent(), modal->windowHandle());
                // It answers: a click on "Contents" through the window system goes through.
                EXPECT_FALSE(help->CurrentFile().endsWith("index.html"));
                const QPoint at = help->bContents->mapTo(help, help->bContents->rect().center());
                QTest::mouseClick(help->windowHandle(), Qt::LeftButton, {}, at);
                EXPECT_TRUE(help->CurrentFile().endsWith("index.html"))
                    << help->CurrentFile().toStdString();
            }
            modal->close();
        });
        inside.start();
        ASSERT_NE(action(*w, c.action), nullptr);
        action(*w, c.action)->trigger();
        inside.stop();
        EXPECT_TRUE(checked);
        THelpWindow* help = w->Help()->Window();
        ASSERT_NE(help, nullptr) << "the help outlives the dialog";
        EXPECT_TRUE(help->isVisible());
        EXPECT_TRUE(help->CurrentFile().endsWith("index.html"));
        // No dialog holds it any more: nothing blocks it, nothing hides it behind the main window.
        EXPECT_EQ(help->parentWidget(), nullptr);
        ASSERT_NE(help->windowHandle(), nullptr);
        EXPECT_EQ(help->windowHandle()->transientParent(), nullptr);
        const QPoint at = help->bBack->mapTo(help, help->bBack->rect().center());
        EXPECT_TRUE(help->bBack->isEnabled());
        QTest::mouseClick(help->windowHandle(), Qt::LeftButton, {}, at);
        EXPECT_FALSE(help->CurrentFile().endsWith("index.html"));
        help->close();
        w.reset();
    }
}

} // namespace help_dialogs
} // namespace quorvel
