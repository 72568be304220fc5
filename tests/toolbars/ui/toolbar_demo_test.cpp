// A small toolbar with a drop-down menu, the way a measurement window places one. It runs on the
// offscreen platform with the other tests and on a real X server (Xvfb) as its own test; with
// QUORVEL_SCREENSHOT_DIR set it leaves a picture of the open menu there.
#include "tb_ui_support.h"
#include "x_menu_clicks.h"

#include "support/ui/screenshots.h"
#include "toolbars/ui/tb_image_list.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_view_control.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using test::centreOf;
using test::chainView;
using test::chainWindows;
using test::Script;

QPixmap demoImages() {
    QPixmap sheet(48, 16);
    sheet.fill(QColor(0xFF, 0x00, 0xFF));
    QPainter p(&sheet);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2E, 0x7D, 0x32));
    p.drawPolygon(QPolygon({QPoint(3, 2), QPoint(13, 8), QPoint(3, 14)})); // start
    p.setBrush(QColor(0xC6, 0x28, 0x28));
    p.drawRect(19, 3, 10, 10); // stop
    p.setBrush(QColor(0x15, 0x65, 0xC0));
    p.drawRect(34, 2, 12, 3); // save: a disk
    p.drawRect(34, 5, 12, 9);
    return sheet;
}

TEST(ToolbarDemo, ADropDownMenuOpensBelowItsButton) {
    QWidget form;
    form.setWindowTitle("Toolbar demonstration");
    auto* layout = new QVBoxLayout(&form);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new TTBViewControl(&form);
    layout->addWidget(bar);
    auto* body = new QLabel("Live analyser", &form);
    body->setMinimumSize(420, 220);
    body->setAlignment(Qt::AlignCenter);
    layout->addWidget(body);

    TTBCustomImageList images(16, 16);
    images.SetImagesBitmap(demoImages());
    bar->SetImages(&images);
    const auto add = [&](TTBCustomItem& parent, const char* caption, int image = -1) {
        TTBCustomItem* i = parent.AddNew<TTBItem>();
        i->SetCaption(caption);
        i->SetImageIndex(image);
        return i;
    };
    TTBCustomItem* start = add(bar->Items(), "&Start", 0);
    start->SetDisplayMode(nbdmImageAndText);
    add(bar->Items(), "S&top", 1);
    add(bar->Items(), "Sa&ve", 2)->SetDisplayMode(nbdmImageAndText);
    bar->Items().AddNew<TTBSeparatorItem>();
    auto* view = bar->Items().AddNew<TTBSubmenuItem>();
    view->SetCaption("&View");
    view->SetOptions(tboDropdownArrow);
    TTBCustomItem* grid = add(*view, "Show &grid");
    grid->SetAutoCheck(true);
    grid->SetChecked(true);
    view->AddNew<TTBSeparatorItem>();
    for (const char* c : {"&Linear", "&Logarithmic"}) {
        TTBCustomItem* scale = add(*view, c);
        scale->SetGroupIndex(1);
        scale->SetRadioItem(true);
        scale->SetAutoCheck(true);
    }
    view->Items(3)->SetChecked(true);
    view->AddNew<TTBSeparatorItem>();
    TTBCustomItem* copy = add(*view, "&Copy picture");
    copy->SetShortCut(ShortCut('C', ssCtrl));
    auto* smoothing = view->AddNew<TTBSubmenuItem>();
    smoothing->SetCaption("&Smoothing");
    add(*smoothing, "1/3 octave");

    form.move(40, 40);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    QImage picture;
    QRect buttonOnScreen;
    QRect popupOnScreen;
    const QPoint onView = centreOf(bar->View(), view);
    Script script;
    script
        .thenDo("release the button", [&] { QTest::mouseRelease(bar, Qt::LeftButton, {}, onView); })
        .then("drop-down open", [&] { return chainWindows().size() == 2; })
        .thenDo("hover Copy picture",
                [&] { QTest::mouseMove(chainWindows()[1], centreOf(*chainView(1), copy)); })
        .then("Copy picture selected",
              [&] { return chainView(1) && chainView(1)->Selected() == chainView(1)->Find(copy); })
        .thenDo("take the picture",
                [&] {
                    QWidget* popup = chainWindows()[1];
                    popupOnScreen = QRect(popup->mapToGlobal(QPoint(0, 0)), popup->size());
                    TTBItemViewer* v = bar->View().Find(view);
                    buttonOnScreen =
                        QRect(bar->mapToGlobal(QPoint(v->BoundsRect.left, v->BoundsRect.top)),
                              QSize(v->BoundsRect.Width(), v->BoundsRect.Height()));
                    // The form and the popup, placed as on the screen.
                    const QPoint formOrigin = form.mapToGlobal(QPoint(0, 0));
                    const QRect all = QRect(formOrigin, form.size()).united(popupOnScreen);
                    picture = QImage(all.size(), QImage::Format_RGB32);
                    picture.fill(Qt::darkGray);
                    QPainter p(&picture);
                    p.drawPixmap(formOrigin - all.topLeft(), form.grab());
                    p.drawPixmap(popupOnScreen.topLeft() - all.topLeft(), popup->grab());
                })
        .thenDo("Escape closes the drop-down", [] { test::key(Qt::Key_Escape); })
        .then("back on the toolbar", [] { return chainWindows().size() == 1; })
        .thenDo("Escape ends the loop", [] { test::key(Qt::Key_Escape); });
    script.start();
    QTest::mousePress(bar, Qt::LeftButton, {}, onView);
    EXPECT_TRUE(script.finished()) << script.failedStep();
    EXPECT_TRUE(test::loopGone());

    // The menu hangs from the button's bottom edge, starting at its left edge.
    EXPECT_EQ(popupOnScreen.top(), buttonOnScreen.bottom() + 1);
    EXPECT_EQ(popupOnScreen.left(), buttonOnScreen.left());
    ASSERT_FALSE(picture.isNull());
    test::SaveScreenshot(picture, "toolbar_demo");
    // The hovered line carries the highlight.
    const QColor highlight = form.palette().color(QPalette::Highlight);
    int highlighted = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixelColor(x, y).rgb() == highlight.rgb()) ++highlighted;
    EXPECT_GT(highlighted, 200);
}

// A toolbar built item by item, as the program builds its toolbars, in a window too narrow for
// all of them: the rightmost go behind the chevron. An item the user clicks in the chevron's
// menu moves to the front of the toolbar's priority list and comes out on the toolbar, the
// rightmost shown one going behind the chevron in its place; with ChevronMoveItems off the
// toolbar keeps hiding by position and the click changes nothing there.
TEST(ToolbarDemo, AnItemClickedInTheChevronMenuComesOutOnTheToolbar) {
    struct Case {
        bool moveItems;
        const char* before; // the items along the toolbar: S shown, C behind the chevron
        const char* after;
    };
    for (const Case& c : {Case{true, "SSSCC", "SSCSC"}, Case{false, "SSSCC", "SSSCC"}}) {
        SCOPED_TRACE(c.moveItems ? "moving items" : "items stay");
        QWidget form;
        form.setWindowTitle("Chevron");
        auto* body = new QLabel("Live analyser", &form);
        const TTBEdgeDocks docks = CreateEdgeDocks(&form, body, "Dock");
        auto* bar = new TTBToolbar(&form);
        bar->SetChevronPriorityForNewItems(tbcpLowest);
        bar->SetChevronMoveItems(c.moveItems);
        bar->SetCurrentDock(docks.top);
        std::vector<std::string> clicks;
        std::vector<TTBCustomItem*> items;
        for (const char* caption : {"Mode", "Save", "Information", "Direct", "Tools"}) {
            TTBCustomItem* i = bar->Items().AddNew<TTBItem>();
            i->SetCaption(caption);
            i->OnClick = [&clicks](TTBCustomItem& item) { clicks.push_back(item.Caption()); };
            items.push_back(i);
        }
        form.resize(600, 200);
        form.move(40, 40);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ASSERT_TRUE(test::ServeUntil([&] { return test::shownAndClipped(*bar) == "SSSSS"; }));
        // Then a window with room for the first three items and the chevron.
        const int frame =
            (form.width() - docks.top->width()) + (bar->width() - bar->ClientWidget()->width());
        const int third = bar->View().Find(items[2])->BoundsRect.right;
        form.resize(frame + third + TTBToolbar::kChevronSize + 2, 200);
        ASSERT_TRUE(test::ServeUntil([&] { return test::shownAndClipped(*bar) == c.before; }))
            << test::shownAndClipped(*bar);

        Script script;
        script.then("chevron menu open", [] { return chainWindows().size() == 2; })
            .thenDo("click Direct", [&] {
                TTBView* menu = chainView(1);
                const TTBCustomItem* direct = nullptr;
                for (int i = 0; i < menu->ViewerCount(); ++i)
                    if (menu->Viewers(i)->Item().Caption() == "Direct")
                        direct = &menu->Viewers(i)->Item();
                ASSERT_NE(direct, nullptr);
                QTest::mouseClick(chainWindows()[1], Qt::LeftButton, {}, centreOf(*menu, direct));
            });
        script.start();
        QTest::mouseClick(bar->ClientWidget(), Qt::LeftButton, {},
                          centreOf(bar->View(), &bar->Chevron()));
        EXPECT_TRUE(script.finished()) << script.failedStep();
        ASSERT_TRUE(test::ServeUntil([&] { return !clicks.empty(); }));
        EXPECT_EQ(clicks, std::vector<std::string>{"Direct"});
        EXPECT_EQ(test::shownAndClipped(*bar), c.after);
    }
}

// The chevron's popup is a small toolbar of the buttons the toolbar had to hide: laid out side by
// side on the toolbar's colour, drawn as buttons. A control (a number box) that went behind the
// chevron stays out of it: no blank entry, nothing the keys can select.
// A control on a toolbar (a box with a click of its own) beside the toolbar's drop-down menu: a
// click on the control while the menu is open ends the menu, and the control gets the whole
// click, as it would without the menu. A click on the toolbar's own empty space only ends it.
class ClickCounter : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;
    int releases = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

TEST(ToolbarDemo, AClickOnAControlOfTheToolbarWhileItsMenuIsOpenReachesTheControl) {
    struct Case {
        const char* name;
        bool onControl;
    };
    for (const Case& c : {Case{"on the control", true}, Case{"on empty toolbar space", false}}) {
        SCOPED_TRACE(c.name);
        QWidget form;
        auto* layout = new QVBoxLayout(&form);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* bar = new TTBViewControl(&form);
        layout->addWidget(bar);
        auto* body = new QLabel("Live analyser", &form);
        body->setMinimumSize(420, 220);
        layout->addWidget(body);
        auto* view = bar->Items().AddNew<TTBSubmenuItem>();
        view->SetCaption("&View");
        view->SetOptions(tboDropdownArrow);
        bool gridClicked = false;
        TTBCustomItem* grid = view->AddNew<TTBItem>();
        grid->SetCaption("Show &grid");
        grid->OnClick = [&](TTBCustomItem&) { gridClicked = true; };
        auto* box = new ClickCounter(bar);
        box->resize(60, 20);
        TTBControlItem* boxItem = AddControl(bar->Items(), box);
        form.move(40, 40);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        bar->View().UpdatePositions();
        ASSERT_TRUE(bar->View().Find(boxItem)->Show);
        // Right of the box: the toolbar's own space.
        const QPoint at = c.onControl ? box->mapTo(&form, box->rect().center())
                                      : box->mapTo(&form, QPoint(box->width() + 30, 10));
        ASSERT_EQ(QApplication::widgetAt(form.mapToGlobal(at)),
                  c.onControl ? static_cast<QWidget*>(box) : bar);

        Script script;
        script.then("drop-down open", [&] { return chainWindows().size() == 2; })
            .thenDo("click beside the menu",
                    [&] { QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, at); });
        script.start();
        QTest::mouseClick(bar, Qt::LeftButton, {}, centreOf(bar->View(), view));
        EXPECT_TRUE(script.finished()) << script.failedStep();
        EXPECT_TRUE(test::ServeUntil([] { return test::loopGone(); }));
        EXPECT_TRUE(test::ServeUntil([&] { return box->releases > 0 || !c.onControl; }));
        QApplication::processEvents();
        EXPECT_EQ(box->presses, c.onControl ? 1 : 0);
        EXPECT_EQ(box->releases, c.onControl ? 1 : 0);
        EXPECT_FALSE(gridClicked);
    }
}

// A double click of the X server beside a toolbar whose drop-down menu was just closed, by Escape
// (the toolbar then waits for keys) or by the double click's first press itself: the first press
// ends the menu and both together are the double click they are.
class DoubleCounter : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;
    int doubles = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseDoubleClickEvent(QMouseEvent*) override { ++doubles; }
};

TEST(ToolbarDemo, ADoubleClickThatEndsTheMenuIsADoubleClick) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "the X server's own clicks and keys";
    for (const bool escapeFirst : {true, false}) {
        SCOPED_TRACE(escapeFirst ? "closed by Escape" : "closed by the click");
        QWidget form;
        auto* layout = new QVBoxLayout(&form);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* bar = new TTBViewControl(&form);
        layout->addWidget(bar);
        auto* body = new DoubleCounter(&form);
        body->setMinimumSize(420, 220);
        layout->addWidget(body);
        auto* view = bar->Items().AddNew<TTBSubmenuItem>();
        view->SetCaption("&Setup");
        view->AddNew<TTBItem>()->SetCaption("&Grid");
        form.move(40, 40);
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        const QPoint menuAt = bar->mapToGlobal(centreOf(bar->View(), view));
        const QPoint at = body->mapToGlobal(body->rect().center());
        // The menu's loop runs inside the event of the click that opened it: the steps after it
        // run from a timer inside that loop.
        std::unique_ptr<QProcess> opener = test::StartXdotool(test::XClickAt(menuAt));
        std::unique_ptr<QProcess> escape;
        std::unique_ptr<QProcess> click;
        QTimer steps;
        steps.setInterval(2);
        QObject::connect(&steps, &QTimer::timeout, [&] {
            if (!test::MenuShown() && !escape) return;
            if (escapeFirst) {
                if (!escape) {
                    escape = test::StartXdotool({"key", "Escape"});
                    return;
                }
                // Escape took the drop-down off the screen; the toolbar's loop goes on.
                if (escape->state() != QProcess::NotRunning || test::MenuShown()) return;
            }
            click =
                test::StartXdotool({"mousemove", QString::number(at.x()), QString::number(at.y()),
                                    "click", "--repeat", "2", "--delay", "60", "1"});
            steps.stop();
        });
        steps.start();
        // A loop the click failed to end is ended, so that the test fails instead of hanging.
        QObject guard;
        QTimer::singleShot(15000, &guard, [] {
            if (!TTBModalHandler::Current()) return;
            QApplicationStateChangeEvent leave(Qt::ApplicationInactive);
            QApplication::sendEvent(qApp, &leave);
        });
        ASSERT_TRUE(test::ServeUntil(
            [&] {
                return click && click->state() == QProcess::NotRunning &&
                       opener->state() == QProcess::NotRunning;
            },
            20000));
        EXPECT_TRUE(test::ServeUntil([&] { return body->doubles > 0; }, 3000))
            << body->presses << " presses";
        EXPECT_TRUE(test::ServeUntil([] { return test::MenuGone(); }, 3000));
        QTest::qWait(300);
        EXPECT_EQ(body->doubles, 1);
        EXPECT_EQ(body->presses, 1);
    }
}

TEST(ToolbarChevron, ThePopupIsAToolbarOfTheHiddenButtonsWithoutControls) {
    QWidget form;
    form.setWindowTitle("Chevron");
    auto* body = new QLabel("Live analyser", &form);
    const TTBEdgeDocks docks = CreateEdgeDocks(&form, body, "Dock");
    auto* bar = new TTBToolbar(&form);
    bar->SetChevronPriorityForNewItems(tbcpLowest);
    bar->SetCurrentDock(docks.bottom);
    std::vector<TTBCustomItem*> items;
    for (const char* caption : {"Mode", "Save", "Information"}) {
        TTBCustomItem* i = bar->Items().AddNew<TTBItem>();
        i->SetCaption(caption);
        items.push_back(i);
    }
    auto* box = new QSpinBox(bar->ClientWidget());
    box->setRange(4, 100);
    TTBControlItem* boxItem = AddControl(bar->Items(), box);
    for (const char* caption : {"Direct", "Tools"}) {
        TTBCustomItem* i = bar->Items().AddNew<TTBItem>();
        i->SetCaption(caption);
        items.push_back(i);
    }
    form.resize(700, 200);
    form.move(300, 40); // room on the chevron's left for its popup
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_TRUE(test::ServeUntil([&] { return bar->View().Find(boxItem)->Show; }));
    // Room for the first two buttons and the chevron: the rest goes behind it.
    const int frame =
        (form.width() - docks.bottom->width()) + (bar->width() - bar->ClientWidget()->width());
    const int second = bar->View().Find(items[1])->BoundsRect.right;
    form.resize(frame + second + TTBToolbar::kChevronSize + 2, 200);
    ASSERT_TRUE(test::ServeUntil([&] { return bar->View().Find(boxItem)->Clipped; }));
    // The bottom dock, as low as the box made the toolbar, settles on the form's bottom edge.
    ASSERT_TRUE(test::ServeUntil([&] {
        return docks.bottom->geometry().bottom() + 1 == docks.bottom->parentWidget()->height();
    }));

    std::vector<std::string> shown;
    bool controlShown = true, allButtons = false, oneRow = false, toolbarColour = false;
    std::string firstByKeys;
    QRect popupOnScreen;
    QRect chevronOnScreen;
    const QPoint onChevron = centreOf(bar->View(), &bar->Chevron());
    Script script;
    script
        .thenDo("release the button",
                [&] { QTest::mouseRelease(bar->ClientWidget(), Qt::LeftButton, {}, onChevron); })
        .then("chevron popup open", [] { return chainWindows().size() == 2; })
        .then("looked at",
              [&] {
                  TTBView* popup = chainView(1);
                  popup->ValidatePositions();
                  controlShown = popup->Find(boxItem) && popup->Find(boxItem)->Show;
                  allButtons = true;
                  std::vector<int> tops;
                  for (int i = 0; i < popup->ViewerCount(); ++i) {
                      const TTBItemViewer* v = popup->Viewers(i);
                      if (!v->Show) continue;
                      shown.push_back(v->Item().Caption());
                      allButtons = allButtons && v->IsToolbarStyle() && v->IsToolbarSize();
                      tops.push_back(v->BoundsRect.top);
                  }
                  oneRow = !tops.empty() && std::all_of(tops.begin(), tops.end(),
                                                        [&](int t) { return t == tops.front(); });
                  QWidget* window = chainWindows()[1];
                  toolbarColour = window->palette().color(QPalette::Window) ==
                                  bar->ClientWidget()->palette().color(QPalette::Button);
                  popupOnScreen = window->frameGeometry();
                  const TBRect c = bar->View().Find(&bar->Chevron())->BoundsRect;
                  const TBPoint tl = bar->View().Window()->ClientToScreen({c.left, c.top});
                  chevronOnScreen = QRect(tl.x, tl.y, c.Width(), c.Height());
                  return true;
              })
        .thenDo("Home", [] { test::key(Qt::Key_Home); })
        .then("first entry selected",
              [&] {
                  TTBView* popup = chainView(1);
                  if (!popup || !popup->Selected()) return false;
                  firstByKeys = popup->Selected()->Item().Caption();
                  return true;
              })
        .thenDo("Escape", [] {
            test::key(Qt::Key_Escape);
            test::key(Qt::Key_Escape);
        });
    script.start();
    QTest::mousePress(bar->ClientWidget(), Qt::LeftButton, {}, onChevron);
    ASSERT_TRUE(test::ServeUntil([] { return test::loopGone(); }));
    EXPECT_TRUE(script.finished()) << script.failedStep();
    EXPECT_EQ(shown, (std::vector<std::string>{"Information", "Direct", "Tools"}));
    EXPECT_FALSE(controlShown);
    EXPECT_TRUE(allButtons);
    EXPECT_TRUE(oneRow);
    EXPECT_TRUE(toolbarColour);
    EXPECT_EQ(firstByKeys, "Information");
    // It drops from the chevron at the toolbar's end: below it, ending at its right edge.
    EXPECT_EQ(popupOnScreen.top(), chevronOnScreen.bottom() + 1);
    EXPECT_EQ(popupOnScreen.right(), chevronOnScreen.right())
        << "popup " << popupOnScreen.left() << ".." << popupOnScreen.right() << ", chevron "
        << chevronOnScreen.left() << ".." << chevronOnScreen.right();
}

} // namespace
} // namespace quorvel
