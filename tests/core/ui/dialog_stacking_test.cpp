#include "core/ui/dialog_stacking.h"

#include "core/ui/small_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace quorvel {
namespace {

bool underAWindowManager() {
    if (QGuiApplication::platformName() != "xcb") return false;
    QProcess p;
    p.start(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"});
    return p.waitForFinished(10000) && p.readAllStandardOutput().contains("window id");
}

// Whether the screen shows the window's own picture where the window lies: nine in ten of the
// sampled pixels the same.
bool seenOnScreen(QWidget& window) {
    const QImage own = window.grab().toImage();
    const QPoint at = window.mapToGlobal(QPoint(0, 0));
    const QImage screen = QGuiApplication::primaryScreen()
                              ->grabWindow(0, at.x(), at.y(), own.width(), own.height())
                              .toImage()
                              .convertToFormat(own.format());
    if (screen.size() != own.size()) return false;
    int same = 0, all = 0;
    for (int y = 0; y < own.height(); y += 4)
        for (int x = 0; x < own.width(); x += 4, ++all)
            if (screen.pixel(x, y) == own.pixel(x, y)) ++same;
    return all > 0 && same >= all * 9 / 10;
}

// Under a window manager, the program's dialogs open in front of a tool window that stays on
// top (the trace manager in the screen's middle): the name input a quick trace's "Assign" asks
// with, the text edit, the side to save and a file dialog. Each is shown modally over its owner
// as the program shows it; the screen must show the whole dialog, not the tool window over it.
TEST(DialogStacking, DialogsOpenInFrontOfAToolWindowThatStaysOnTop) {
    if (!underAWindowManager()) GTEST_SKIP() << "needs an X server with a window manager";
    InstallDialogStacking();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget owner;
    owner.setGeometry(screen.adjusted(20, 40, -20, -20));
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    QWidget tool(&owner, Qt::Tool | Qt::WindowStaysOnTopHint);
    tool.setWindowTitle("Trace manager");
    QPalette red = tool.palette();
    red.setColor(QPalette::Window, Qt::red);
    tool.setPalette(red);
    tool.setAutoFillBackground(true);
    tool.setGeometry(screen.center().x() - 400, screen.center().y() - 300, 800, 600);
    tool.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tool));

    struct Case {
        const char* name;
        std::function<std::unique_ptr<QDialog>()> make;
    };
    const Case cases[] = {
        {"name input",
         [&] {
             auto d = std::make_unique<TNamenInput>(&owner);
             d->setWindowTitle("Rename");
             d->Label1->setText("New name:");
             d->Edit1->setText("Quick trace 1");
             return std::unique_ptr<QDialog>(std::move(d));
         }},
        {"text edit",
         [&] {
             auto d = std::make_unique<TStringEdit>(&owner);
             d->Edit1->setText("Loudspeaker");
             return std::unique_ptr<QDialog>(std::move(d));
         }},
        {"side to save", [&] { return std::make_unique<TSideToSave>(&owner); }},
        {"file dialog",
         [&] {
             auto d = std::make_unique<QFileDialog>(&owner, "Open");
             d->setOption(QFileDialog::DontUseNativeDialog);
             return std::unique_ptr<QDialog>(std::move(d));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QDialog> dialog = c.make();
        dialog->adjustSize();
        QRect frame = dialog->frameGeometry();
        frame.moveCenter(tool.geometry().center());
        dialog->move(frame.topLeft());
        bool shown = false, inFront = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (dialog->isVisible()) {
                shown = true;
                inFront = seenOnScreen(*dialog);
            }
            if (inFront || std::chrono::steady_clock::now() > deadline) {
                poll.stop();
                dialog->reject();
            }
        });
        poll.start();
        dialog->exec();
        EXPECT_TRUE(shown);
        EXPECT_TRUE(inFront) << "the dialog opened behind the tool window";
        // Closed again, it no longer stays on top of other programs' windows.
        EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }
}

} // namespace
} // namespace quorvel
