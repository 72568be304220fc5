// A quick click outside an open menu of the main window, as the X server delivers it (press and
// release at once), ends the menu and is the click of what lies under the mouse: every time.
// Needs a real X server with a window manager (tests/CMakeLists.txt runs it under one).
#include "main_window_analyser.h"
#include "main_window_fixture.h"
#include "rta/ui/rta_toolbar.h"
#include "toolbars/ui/x_menu_clicks.h"

#include <QGuiApplication>
#include <QToolButton>

#include <string>

namespace quorvel {
namespace {

class MenuClickThrough : public test::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    }
};

// The live analyser's Display menu open, a quick click on the generator's Start / Stop button:
// the button is clicked once, each time.
TEST_F(MenuClickThrough, EveryQuickClickOnTheGeneratorsButtonReachesIt) {
    auto w = open();
    settle(*w);
    w->ModeAction(kModeAnalyser)->trigger();
    TRTA* rta = activeAnalyser(*w);
    ASSERT_NE(rta, nullptr);
    w->activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == w.get(); }));
    QToolButton* start = w->sbSoundStart;
    ASSERT_TRUE(waitFor([&] { return start->isVisible() && start->isEnabled(); }));
    int clicks = 0;
    QObject::connect(start, &QToolButton::clicked, [&] { ++clicks; });
    const TTBCustomItem* display = rta->Toolbars().Item("Display");
    ASSERT_NE(display, nullptr);

    constexpr int kTries = 30;
    int lost = 0;
    for (int i = 0; i < kTries; ++i) {
        SCOPED_TRACE("click " + std::to_string(i + 1));
        const QPoint menu = test::ItemOnScreen(display);
        ASSERT_FALSE(menu.isNull()) << "the Display menu is on no toolbar";
        const QPoint target = start->mapToGlobal(start->rect().center());
        const int before = clicks;
        ASSERT_TRUE(test::ClickOutsideOpenMenu(menu, target)) << "the menu did not open or close";
        if (!waitFor([&] { return clicks > before; }, 3000)) ++lost;
        // Once, and nothing is left held down.
        QTest::qWait(50);
        ASSERT_LE(clicks, before + 1) << "one click, clicked more than once";
        EXPECT_FALSE(start->isDown()) << "left held down";
    }
    EXPECT_EQ(lost, 0) << lost << " of " << kTries << " quick clicks were lost";
}

} // namespace
} // namespace quorvel
