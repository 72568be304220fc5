// The toolbars of the main window and its mode windows: a toolbar the user floated and closed
// comes back the program's way (leaving a settings page gives the mode toolbar back, "Set clock"
// the clock), also after a restart; a docked one hidden and shown again takes its full size in
// its dock; every floating toolbar window is captioned in the user's language and keeps the
// colours the toolbar wore docked.

#include "app/settings_pages.h"
#include "app/ui/clock_bar.h"
#include "app/ui/main_toolbars.h"
#include "core/language_texts.h"
#include "main_window_fixture.h"
#include "rta/ui/rta_open.h"
#include "rta/ui/rta_window.h"
#include "toolbars/ui/tb_toolbar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <filesystem>
#include <set>
#include <string>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class MainWindowToolbars : public test::MainWindowFixture {};

void sendMouse(QWidget* w, QEvent::Type type, QPoint at) {
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A double click on the drag handle of a docked toolbar floats it.
void doubleClickHandle(TTBToolbar& bar) {
    sendMouse(&bar, QEvent::MouseButtonDblClick, QPoint(4, bar.height() / 2));
}

// A click on the close button of a floating toolbar's window.
void clickClose(TTBToolbar& bar) {
    TTBFloatingWindowParent* window = bar.FloatingParent();
    ASSERT_NE(window, nullptr);
    const QPoint at = window->CloseButtonRect().center();
    sendMouse(window, QEvent::MouseButtonPress, at);
    sendMouse(window, QEvent::MouseButtonRelease, at);
}

// The entry of an action in a toolbar's menu.
TTBCustomItem* entryOf(TTBCustomItem& parent, QAction* action) {
    for (int i = 0; i < parent.Count(); ++i)
        if (TTBCustomItem* item = parent.Items(i);
            item->Action() && item->Action()->Caption() == action->text().toStdString())
            return item;
    return nullptr;
}

// Opens the options page from "SETUP" and leaves it with the save button.
void visitOptionsPage(TZORMAT& w) {
    TMainBars& bars = w.Bars();
    TTBCustomItem* page = entryOf(*bars.SMSetup, w.PageAction(kOptionsSettingsPage));
    ASSERT_NE(page, nullptr);
    page->Click();
    ASSERT_EQ(w.CurrentWindow(), kOptionsSettingsPage);
    EXPECT_FALSE(bars.TBModulSelect->isVisible());
    TTBCustomItem* save = entryOf(bars.tbSetupExitHelp->Items(), w.SaveSetupAction());
    ASSERT_NE(save, nullptr);
    save->Click();
    ASSERT_EQ(w.CurrentWindow(), kModeNone);
}

TEST_F(MainWindowToolbars, AFloatedAndClosedToolbarComesBackTheProgramsWay) {
    {
        auto w = open();
        settle(*w);
        TMainBars& bars = w->Bars();
        for (TTBToolbar* bar : {bars.TBModulSelect, bars.TBUhr}) {
            SCOPED_TRACE(bar->objectName().toStdString());
            // Under an X server without a window manager the program is never the active one.
            bar->SetHideWhenInactive(false);
            doubleClickHandle(*bar);
            ASSERT_TRUE(bar->Floating());
            EXPECT_TRUE(bar->FloatingParent()->isVisible());
            clickClose(*bar);
            EXPECT_FALSE(bar->Visible());
            EXPECT_FALSE(bar->FloatingParent()->isVisible());
        }
        // Leaving a settings page gives the mode toolbar back, docked in the master dock again
        // as every closing mode leaves the main toolbars.
        visitOptionsPage(*w);
        EXPECT_TRUE(bars.TBModulSelect->Visible());
        EXPECT_EQ(bars.TBModulSelect->CurrentDock(), bars.MasterDock());
        EXPECT_TRUE(bars.TBModulSelect->isVisible());
        // "Set clock" in "SETUP" gives the clock back.
        w->Clock().runDialog = [] {}; // the dialog closed unchanged
        TTBCustomItem* setClock = nullptr;
        for (int i = 0; i < bars.SMSetup->Count(); ++i)
            if (TTBCustomItem* item = bars.SMSetup->Items(i);
                item->Action() && item->Caption() == LanguageTextOr(736, "Set clock"))
                setClock = item;
        ASSERT_NE(setClock, nullptr);
        setClock->Click();
        EXPECT_TRUE(bars.TBUhr->isVisible());
        // Floated and closed again: so the layout keeps it for the next start.
        doubleClickHandle(*bars.TBModulSelect);
        clickClose(*bars.TBModulSelect);
        EXPECT_FALSE(bars.TBModulSelect->Visible());
    }
    user.reloadRegistry(); // as a new process reads it
    auto w = open();
    settle(*w);
    TMainBars& bars = w->Bars();
    EXPECT_FALSE(bars.TBModulSelect->Visible()) << "closed as the user left it";
    EXPECT_TRUE(bars.TBUhr->isVisible());
    visitOptionsPage(*w);
    EXPECT_TRUE(bars.TBModulSelect->isVisible());
}

TEST_F(MainWindowToolbars, ADockedToolbarHiddenForAPageComesBackAtFullSize) {
    auto w = open();
    settle(*w);
    TMainBars& bars = w->Bars();
    TTBToolbar* modes = bars.TBModulSelect;
    ASSERT_EQ(modes->CurrentDock(), bars.MasterDock());
    const QRect before = modes->geometry();
    const int dockHeight = bars.MasterDock()->height();
    ASSERT_GT(before.width(), 40);

    TTBCustomItem* page = entryOf(*bars.SMSetup, w->PageAction(kOptionsSettingsPage));
    ASSERT_NE(page, nullptr);
    page->Click();
    ASSERT_EQ(w->CurrentWindow(), kOptionsSettingsPage);
    // Its row goes from the dock while it is hidden.
    EXPECT_FALSE(modes->Visible());
    EXPECT_LT(bars.MasterDock()->height(), dockHeight);
    w->aSaveSetupExecute();
    EXPECT_TRUE(modes->isVisible());
    EXPECT_EQ(modes->geometry(), before);
    EXPECT_EQ(bars.MasterDock()->height(), dockHeight);
}

// The captions of a toolbar's items along it, each followed by "+" when it is on the toolbar
// and "-" when it went behind the chevron.
std::string ShownAndClipped(TTBToolbar& bar) {
    TTBView& view = bar.View();
    view.ValidatePositions();
    std::string order;
    for (int i = 0; i < view.ViewerCount(); ++i) {
        const TTBItemViewer* v = view.Viewers(i);
        if (&v->Item() == &bar.Chevron() || (v->Item().ItemStyle() & isSeparator)) continue;
        if (v->Show || v->Clipped) order += v->Item().Caption() + (v->Clipped ? "-" : "+") + ' ';
    }
    return order;
}

TEST_F(MainWindowToolbars, ANarrowWindowHidesTheRightmostModesFirst) {
    fs::copy_file(fs::path(QUORVEL_SOURCE_DIR) / "lang" / "English.qllf",
                  user.programFolder() / "lang" / "English.qllf",
                  fs::copy_options::overwrite_existing);
    auto w = open();
    settle(*w);
    TTBToolbar* modes = w->Bars().TBModulSelect;
    // The user's resize reaches the window through the event loop, as the window system's does:
    // after what the window had already asked for (a layout pass that lowers its least size).
    QMetaObject::invokeMethod(
        w.get(), [&] { w->resize(400, w->height()); }, Qt::QueuedConnection);
    ASSERT_TRUE(waitFor([&] { return w->width() == 400; }));
    ASSERT_TRUE(waitFor([&] { return modes->View().PositionsValid(); }));
    const std::string order = ShownAndClipped(*modes);
    // The first mode stays; the clipped ones are those right of the last shown one.
    EXPECT_EQ(order.rfind(w->ModeAction(kModeMls)->text().toStdString() + "+ ", 0), 0u) << order;
    EXPECT_NE(order.find("- "), std::string::npos) << order;
    EXPECT_EQ(order.find("+ ", order.find("- ")), std::string::npos) << order;
}

TEST_F(MainWindowToolbars, EveryFloatingToolbarIsCaptionedInTheLanguage) {
    // The program's own English language file.
    fs::copy_file(fs::path(QUORVEL_SOURCE_DIR) / "lang" / "English.qllf",
                  user.programFolder() / "lang" / "English.qllf",
                  fs::copy_options::overwrite_existing);
    auto w = open();
    settle(*w);
    std::set<QString> texts;
    for (int n = 0; n < LanguageTextCount(); ++n)
        texts.insert(QString::fromStdString(LanguageText(n)));
    int floated = 0;
    std::set<QString> seen;
    // Each toolbar once, under the mode it belongs to (the main window's under mode 0).
    const auto check = [&](std::int32_t mode) {
        for (TTBToolbar* bar : w->findChildren<TTBToolbar*>()) {
            if (!seen.insert(QString::number(mode) + "/" + bar->objectName()).second) continue;
            SCOPED_TRACE(bar->objectName().toStdString());
            const QString caption = bar->windowTitle();
            EXPECT_FALSE(caption.isEmpty());
            EXPECT_NE(caption, bar->objectName()) << "not the program's own name of it";
            EXPECT_EQ(texts.count(caption), 1u) << '"' << caption.toStdString() << '"';
            if (bar->DockMode() != dmCanFloat || bar->Floating()) continue;
            bar->SetFloating(true);
            ASSERT_NE(bar->FloatingParent(), nullptr);
            EXPECT_EQ(bar->FloatingParent()->windowTitle(), caption);
            bar->DoubleClick(); // back into its dock
            ++floated;
        }
    };
    check(kModeNone);
    for (std::int32_t mode : {kModeMls, kModeTransfer, kModeAnalyser, kModeFeedback}) {
        SCOPED_TRACE(mode);
        w->ModeAction(mode)->trigger();
        ASSERT_EQ(w->CurrentWindow(), mode);
        check(mode);
        w->CloseCurrentMode();
    }
    EXPECT_GT(floated, 25);
    // A new language reaches a floating toolbar's caption at once.
    TTBToolbar* modes = w->Bars().TBModulSelect;
    modes->SetFloating(true);
    std::string german;
    for (int n = 0; n < LanguageTextCount(); ++n)
        german += (n == 2301 ? std::string("Messarten") : LanguageText(n)) + "\r\n";
    LoadLanguageText(german);
    w->SetCaptions();
    EXPECT_EQ(modes->FloatingParent()->windowTitle(), "Messarten");
}

// A toolbar floated out of the live analyser, or out of the main window, keeps the colours of
// the scheme it wore docked: its texts stay in the scheme's colour, not the desktop's.
TEST_F(MainWindowToolbars, AFloatedToolbarKeepsTheColoursItHadDocked) {
    auto w = open();
    settle(*w);
    w->ModeAction(kModeAnalyser)->trigger();
    ASSERT_EQ(w->CurrentWindow(), kModeAnalyser);
    auto* rta = qobject_cast<TRTA*>(FindLiveAnalyser(w->LeftArea()));
    ASSERT_NE(rta, nullptr);
    // The analyser's bar of the value editor, and the main window's mode bar.
    auto* scale = rta->findChild<TTBToolbar*>(QStringLiteral("tbLayout"));
    ASSERT_NE(scale, nullptr);
    ASSERT_TRUE(scale->isVisible() && !scale->Floating());
    const std::vector<TTBToolbar*> bars = {scale, w->Bars().TBModulSelect};
    const QPalette::ColorRole roles[] = {QPalette::Button, QPalette::ButtonText, QPalette::Window,
                                         QPalette::WindowText};
    for (TTBToolbar* bar : bars) {
        SCOPED_TRACE(bar->objectName().toStdString());
        std::vector<QColor> docked;
        for (const QPalette::ColorRole role : roles)
            docked.push_back(bar->palette().color(role));
        // The scheme's text colour is not the desktop's: a lost scheme shows.
        ASSERT_NE(docked[1], QApplication::palette().color(QPalette::ButtonText));
        bar->SetFloating(true);
        ASSERT_NE(bar->FloatingParent(), nullptr);
        for (std::size_t i = 0; i < std::size(roles); ++i) {
            EXPECT_EQ(bar->palette().color(roles[i]), docked[i]) << i;
            EXPECT_EQ(bar->FloatingParent()->palette().color(roles[i]), docked[i]) << i;
        }
        // The mode bar's captions, drawn: in the scheme's text colour.
        if (bar == w->Bars().TBModulSelect) {
            const QImage shot = bar->grab().toImage();
            int text = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    text += QColor(shot.pixel(x, y)) == docked[1];
            EXPECT_GT(text, 10);
        }
        bar->DoubleClick(); // back into its dock
    }
}

} // namespace
} // namespace quorvel
