// What a user learns by pointing at a toolbar: the hint of the button under the mouse shows as a
// tooltip over it, docked or floating, and its long hint on the status line of the window; a
// menu entry's long hint shows there while the entry is selected.
#include "tb_ui_support.h"

#include "support/ui/serve_until.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_services.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <chrono>
#include <string>

namespace quorvel {
namespace {

using test::centreOf;
using test::chainView;
using test::chainWindows;
using test::Script;
using test::ServeUntil;

// A measurement window's frame inside a main window with a status line, a toolbar docked on its
// top edge and one floating over it.
struct HintForm {
    QMainWindow window;
    QWidget* form = new QWidget;
    TTBEdgeDocks docks{};
    TTBToolbar* docked = nullptr;
    TTBToolbar* floating = nullptr;

    HintForm() {
        window.setCentralWidget(form);
        window.statusBar()->showMessage(QString());
        window.resize(640, 400);
        window.move(20, 20);
        docks = CreateEdgeDocks(form, new QLabel("Impulse response", form), "Dock");
        docked = new TTBToolbar(form);
        docked->setObjectName("MeasureBar");
        docked->SetCurrentDock(docks.top);
        floating = new TTBToolbar(form);
        floating->setObjectName("ToolsBar");
        floating->setWindowTitle("Tools");
        floating->SetHideWhenInactive(false);
        floating->SetFloatingPosition(QPoint(200, 250));
        floating->SetFloating(true);
    }
    TTBCustomItem* add(TTBToolbar* bar, const char* caption, const char* hint) {
        TTBCustomItem* item = bar->Items().AddNew<TTBItem>();
        item->SetCaption(caption);
        item->SetHint(hint);
        return item;
    }
    bool show() {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowExposed(&window) &&
               ServeUntil([&] { return QApplication::activeWindow() == &window; },
                          std::chrono::seconds(10));
    }
};

// The pointer moved to a point of a widget: the window system tells the window under it.
void pointAt(QWidget* widget, QPoint local) {
    QWidget* window = widget->window();
    QTest::mouseMove(window->windowHandle(), widget->mapTo(window, local));
}

QString statusLine(HintForm& f) {
    return f.window.statusBar()->currentMessage();
}

TEST(ToolbarHints, PointingAtAButtonShowsItsHintAsATooltipAndItsLongHintOnTheStatusLine) {
    HintForm f;
    struct Case {
        bool onFloating;
        const char* caption;
        const char* hint;
        bool longHintInMenuOnly;
        const char* tooltip;
        const char* status;
    };
    const Case cases[] = {
        // Without a hint the caption speaks, without its accelerator mark, "..." or ":".
        {false, "&Second response...", "", false, "Second response", ""},
        {false, "Repeat", "Repeat|Repeats the measurement until stopped", false, "Repeat",
         "Repeats the measurement until stopped"},
        {false, "Edge window", "Edge window", false, "Edge window", "Edge window"},
        {true, "Lower limit:", "", false, "Lower limit", ""},
        {true, "Trace analyser", "Trace analyser|Finds peaks and dips of the trace", false,
         "Trace analyser", "Finds peaks and dips of the trace"},
        // An item that keeps its long hint for menus still shows its tooltip.
        {true, "Delay", "Delay|Finds the delay", true, "Delay", ""},
    };
    std::vector<TTBCustomItem*> items;
    for (const Case& c : cases) {
        TTBCustomItem* item = f.add(c.onFloating ? f.floating : f.docked, c.caption, c.hint);
        if (c.longHintInMenuOnly) item->SetOptions(tboLongHintInMenuOnly);
        items.push_back(item);
    }
    ASSERT_TRUE(f.show());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.floating->FloatingParent()));

    for (size_t i = 0; i < items.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.caption);
        TTBToolbar* bar = c.onFloating ? f.floating : f.docked;
        pointAt(bar->ClientWidget(), centreOf(bar->View(), items[i]));
        EXPECT_EQ(statusLine(f).toStdString(), c.status);
        EXPECT_EQ(ApplicationStatusHint().toStdString(), c.status);
        // The tooltip comes after the pause the platform gives it.
        const bool shown =
            ServeUntil([&] { return QToolTip::isVisible() && QToolTip::text() == c.tooltip; },
                       std::chrono::seconds(5));
        EXPECT_TRUE(shown) << "tooltip: '" << QToolTip::text().toStdString() << "'";
    }
    // Off the toolbars: no hint, an empty status line.
    pointAt(f.form, f.form->rect().center());
    EXPECT_EQ(statusLine(f), QString());
    QToolTip::hideText();
}

TEST(ToolbarHints, AMenuEntrysLongHintIsOnTheStatusLineWhileItIsSelected) {
    HintForm f;
    auto* view = f.docked->Items().AddNew<TTBSubmenuItem>();
    view->SetCaption("&View");
    view->SetOptions(tboDropdownArrow);
    TTBCustomItem* copy = view->AddNew<TTBItem>();
    copy->SetCaption("&Copy picture");
    copy->SetHint("Copy picture|Copies the graph to the clipboard");
    TTBCustomItem* grid = view->AddNew<TTBItem>();
    grid->SetCaption("Show &grid");
    ASSERT_TRUE(f.show());

    QString whileCopy;
    QString whileGrid;
    const QPoint onView = centreOf(f.docked->View(), view);
    Script script;
    script
        .thenDo("release the button",
                [&] { QTest::mouseRelease(f.docked->ClientWidget(), Qt::LeftButton, {}, onView); })
        .then("drop-down open", [] { return chainWindows().size() == 2; })
        .thenDo("point at Copy picture",
                [&] { QTest::mouseMove(chainWindows()[1], centreOf(*chainView(1), copy)); })
        .then("Copy picture selected",
              [&] {
                  whileCopy = statusLine(f);
                  return chainView(1) && chainView(1)->Selected() == chainView(1)->Find(copy) &&
                         whileCopy == "Copies the graph to the clipboard";
              })
        .thenDo("point at Show grid",
                [&] { QTest::mouseMove(chainWindows()[1], centreOf(*chainView(1), grid)); })
        .then("Show grid selected, it has no hint",
              [&] {
                  whileGrid = statusLine(f);
                  return chainView(1) && chainView(1)->Selected() == chainView(1)->Find(grid) &&
                         whileGrid.isEmpty();
              })
        .thenDo("Escape closes the drop-down", [] { test::key(Qt::Key_Escape); })
        .then("back on the toolbar", [] { return chainWindows().size() == 1; })
        .thenDo("Escape ends the loop", [] { test::key(Qt::Key_Escape); });
    script.start();
    QTest::mousePress(f.docked->ClientWidget(), Qt::LeftButton, {}, onView);
    ASSERT_TRUE(ServeUntil([] { return test::loopGone(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(script.finished()) << script.failedStep();
    EXPECT_EQ(whileCopy.toStdString(), "Copies the graph to the clipboard");
    EXPECT_TRUE(whileGrid.isEmpty());
    // The loop over, the status line is empty again.
    EXPECT_EQ(statusLine(f), QString());
    EXPECT_EQ(ApplicationStatusHint(), QString());
}

// A measurement window of its own, as the program's are: a plain form with its status bar at the
// bottom, a toolbar on its top edge and a popup menu it owns; another window of the program is
// the active one, as the main window is while a mode window's menu runs.
TEST(ToolbarHints, AFormsStatusBarShowsTheHintsOfItsButtonsAndOfItsPopupMenusEntries) {
    QWidget other;
    other.resize(200, 100);
    other.move(700, 20);
    QWidget form;
    form.resize(560, 360);
    form.move(20, 20);
    auto* layout = new QVBoxLayout(&form);
    auto* status = new QStatusBar(&form);
    auto* panel = new QLabel("48000 Hz", status);
    status->addWidget(panel, 1);
    // The toolbars belong to the frame above the status bar.
    auto* frame = new QWidget(&form);
    TTBEdgeDocks docks = CreateEdgeDocks(frame, new QLabel("Impulse response", frame), "Dock");
    layout->addWidget(frame, 1);
    layout->addWidget(status);
    auto* bar = new TTBToolbar(frame);
    bar->setObjectName("MeasureBar");
    bar->SetCurrentDock(docks.top);
    TTBCustomItem* repeat = bar->Items().AddNew<TTBItem>();
    repeat->SetCaption("Repeat");
    repeat->SetHint("Repeat|Repeats the measurement until stopped");
    auto* menu = new TTBPopupMenu(&form);
    TTBCustomItem* copy = menu->Items().AddNew<TTBItem>();
    copy->SetCaption("&Copy picture");
    copy->SetHint("Copy picture|Copies the graph to the clipboard");
    TTBCustomItem* grid = menu->Items().AddNew<TTBItem>();
    grid->SetCaption("Show &grid");
    form.show();
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ServeUntil([&] { return QApplication::activeWindow() == &other; }, std::chrono::seconds(5));

    pointAt(bar->ClientWidget(), centreOf(bar->View(), repeat));
    EXPECT_EQ(status->currentMessage().toStdString(), "Repeats the measurement until stopped");
    pointAt(&form, form.rect().center());
    EXPECT_EQ(status->currentMessage(), QString());
    EXPECT_TRUE(panel->isVisible()) << "the panels come back once the hint has gone";

    QString whileCopy;
    Script script;
    script.then("popup shown", [] { return chainWindows().size() == 1; })
        .thenDo("point at Show grid",
                [&] { QTest::mouseMove(chainWindows()[0], centreOf(*chainView(0), grid)); })
        .then("Show grid selected, it has no hint",
              [&] {
                  return chainView(0) && chainView(0)->Selected() == chainView(0)->Find(grid) &&
                         status->currentMessage().isEmpty();
              })
        .thenDo("point at Copy picture",
                [&] { QTest::mouseMove(chainWindows()[0], centreOf(*chainView(0), copy)); })
        .then("Copy picture selected",
              [&] {
                  whileCopy = status->currentMessage();
                  return chainView(0) && chainView(0)->Selected() == chainView(0)->Find(copy) &&
                         whileCopy == "Copies the graph to the clipboard";
              })
        .thenDo("Escape ends the loop", [] { test::key(Qt::Key_Escape); });
    script.start();
    menu->Popup(form.mapToGlobal(QPoint(100, 120)).x(), form.mapToGlobal(QPoint(100, 120)).y());
    EXPECT_TRUE(script.finished()) << script.failedStep();
    EXPECT_EQ(whileCopy.toStdString(), "Copies the graph to the clipboard");
    EXPECT_EQ(status->currentMessage(), QString());
}

} // namespace
} // namespace quorvel
