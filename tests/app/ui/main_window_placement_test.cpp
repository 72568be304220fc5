// The main window's kept placement under a window manager, which frames the window and keeps the
// place a maximised window comes back to: a window kept at a normal place and then started
// maximised comes back to exactly that place when the user un-maximises it, and keeps it over
// the next start. Needs a real X server with a window manager (tests/CMakeLists.txt runs it
// under one).
#include "main_window_fixture.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QWindow>

#include <string>

namespace quorvel {
namespace {

std::string text(const QRect& r) {
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" +
           std::to_string(r.left()) + "+" + std::to_string(r.top());
}

QRect placed(const TWindowPlacement& p) {
    return QRect(p.left, p.top, p.right - p.left, p.bottom - p.top);
}

class MainWindowPlacementTest : public test::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
        showAsPlaced = true;
    }
    // The X server's double click on the window's title bar, which the window manager takes as
    // maximise or un-maximise.
    static bool doubleClickTitleBar(TZORMAT& w) {
        const QMargins m = w.windowHandle()->frameMargins();
        if (m.top() <= 0) return false;
        const QRect frame = w.frameGeometry();
        const QPoint at(frame.left() + frame.width() / 3, frame.top() + m.top() / 2);
        QProcess xdotool;
        xdotool.start("xdotool",
                      {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()),
                       "click", "--repeat", "2", "--delay", "80", "1"});
        // Served while it runs: the window answers the window manager meanwhile.
        return waitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 20000) &&
               xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
    }
};

TEST_F(MainWindowPlacementTest, AMaximisedStartUnmaximisesToTheKeptPlace) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The normal place, frame included.
    const QRect kept(area.left() + 70, area.top() + 60, 1000, 760);
    writeIni("[Allgemein]\nLeft=" + std::to_string(kept.left()) + "\nTop=" +
             std::to_string(kept.top()) + "\nRight=" + std::to_string(kept.left() + kept.width()) +
             "\nBottom=" + std::to_string(kept.top() + kept.height()) + "\nMode=1\n");
    // Shown normal, it is at the kept place.
    {
        auto w = open();
        settle(*w);
        EXPECT_TRUE(waitFor([&] { return w->frameGeometry() == kept; }, 10000))
            << "shown at " << text(w->frameGeometry()) << ", kept " << text(kept);
    }
    // Maximised by the user when the run ended.
    writeIni("[Allgemein]\nLeft=" + std::to_string(kept.left()) + "\nTop=" +
             std::to_string(kept.top()) + "\nRight=" + std::to_string(kept.left() + kept.width()) +
             "\nBottom=" + std::to_string(kept.top() + kept.height()) + "\nMode=3\n");
    {
        auto w = open();
        settle(*w);
        ASSERT_TRUE(waitFor([&] {
            return w->isMaximized() && w->windowHandle()->isExposed() &&
                   !w->windowHandle()->frameMargins().isNull();
        }));
        // Maximised, the place to come back to is the kept one.
        EXPECT_EQ(text(placed(w->CurrentPlacement())), text(kept));
        EXPECT_EQ(w->CurrentPlacement().showCmd, kShowMaximized);

        ASSERT_TRUE(doubleClickTitleBar(*w));
        EXPECT_TRUE(waitFor([&] { return !w->isMaximized() && w->frameGeometry() == kept; }, 10000))
            << "un-maximised to " << text(w->frameGeometry()) << ", kept " << text(kept);
        EXPECT_EQ(text(placed(w->CurrentPlacement())), text(kept));
        EXPECT_EQ(w->CurrentPlacement().showCmd, kShowNormal);
    }
    // The run's end keeps the same place.
    EXPECT_EQ(ini("Allgemein", "Left"), std::to_string(kept.left()));
    EXPECT_EQ(ini("Allgemein", "Top"), std::to_string(kept.top()));
    EXPECT_EQ(ini("Allgemein", "Right"), std::to_string(kept.left() + kept.width()));
    EXPECT_EQ(ini("Allgemein", "Bottom"), std::to_string(kept.top() + kept.height()));
    EXPECT_EQ(ini("Allgemein", "Mode"), "1");
}

} // namespace
} // namespace quorvel
