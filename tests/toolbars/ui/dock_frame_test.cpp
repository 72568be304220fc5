// The frame of docks and of dockable windows as a user meets it: the etched bound lines of a
// dock, outline dragging, activation of the parent form by a click on a floating toolbar, and the
// window hooks that make floating toolbars follow their form.
#include "tb_ui_support.h"
#include "toolbars/ui/tb_hooks.h"
#include "toolbars/ui/tb_layout.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <QWindow>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {
namespace {

struct FrameForm {
    std::unique_ptr<QWidget> form = std::make_unique<QWidget>();
    TTBEdgeDocks docks{};

    FrameForm() {
        form->resize(500, 300);
        docks = CreateEdgeDocks(form.get(), new QLabel("body", form.get()), "Dock");
    }
    TTBToolbar* toolbar(const char* name, TTBDock* dock) {
        auto* t = new TTBToolbar(form.get());
        t->setObjectName(name);
        t->setWindowTitle(name);
        for (const char* c : {"Start", "Stop", "Average"})
            t->Items().AddNew<TTBItem>()->SetCaption(c);
        if (dock) t->SetCurrentDock(dock);
        return t;
    }
    void show() {
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
};

void mouseAt(QWidget* w, QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
    const QPointF local = w->mapFromGlobal(QPointF(global));
    QMouseEvent e(type, local, QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Waits for what the window system does in its own time; on a machine with every core busy the
// window manager and the X server may take seconds for it.
template <typename Pred>
bool waitUntil(Pred pred) {
    for (int i = 0; i < 2000 && !pred(); ++i)
        QTest::qWait(10);
    return pred();
}

TEST(DockBoundLines, EtchedLinesTakeAPixelEachAndShowOnlyWithToolbars) {
    struct Case {
        TTBDockBoundLines lines;
        int left, top, across; // client origin, pixels added across the rows
    };
    const Case cases[] = {
        {0, 0, 0, 0},
        {BoundLine(blTop), 0, 1, 1},
        {BoundLine(blBottom) | BoundLine(blLeft), 1, 0, 1},
        {BoundLine(blTop) | BoundLine(blBottom) | BoundLine(blLeft) | BoundLine(blRight), 1, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        FrameForm f;
        TTBDock* dock = f.docks.top;
        dock->SetBoundLines(c.lines);
        EXPECT_EQ(dock->BoundLines(), c.lines);
        f.show();
        EXPECT_EQ(dock->height(), 0); // empty: no lines, no thickness
        TTBToolbar* bar = f.toolbar("Bar", dock);
        bar->SetFullSize(true);
        QApplication::processEvents();
        EXPECT_EQ(bar->pos(), QPoint(c.left, c.top));
        EXPECT_EQ(dock->height(), bar->height() + c.across);
        const int lr =
            ((c.lines & BoundLine(blLeft)) ? 1 : 0) + ((c.lines & BoundLine(blRight)) ? 1 : 0);
        EXPECT_EQ(bar->width(), dock->width() - lr); // a full-size toolbar fills the row

        const QImage image = dock->grab().toImage();
        const QPalette& pal = dock->palette();
        const int w = image.width();
        const int h = image.height();
        const auto colourAt = [&](int x, int y) { return image.pixel(x, y); };
        // Top and left in the shadow colour, bottom and right in the highlight colour.
        const struct {
            TTBDockBoundLine line;
            QPoint at;
            QColor colour;
        } edges[] = {{blTop, {w / 2, 0}, pal.color(QPalette::Dark)},
                     {blLeft, {0, h / 2}, pal.color(QPalette::Dark)},
                     {blBottom, {w / 2, h - 1}, pal.color(QPalette::Light)},
                     {blRight, {w - 1, h / 2}, pal.color(QPalette::Light)}};
        for (const auto& e : edges)
            if (c.lines & BoundLine(e.line)) {
                EXPECT_EQ(colourAt(e.at.x(), e.at.y()), e.colour.rgb());
            }

        // Without visible toolbars the lines go and a fixed-align dock is one plain pixel.
        dock->SetFixAlign(true);
        bar->SetVisible(false);
        QApplication::processEvents();
        EXPECT_EQ(dock->height(), 1);
        const QImage empty = dock->grab().toImage();
        EXPECT_EQ(empty.pixel(empty.width() / 2, 0), pal.color(QPalette::Button).rgb());
    }
}

// The outline of an outline drag, when one is shown.
const QWidget* shownDragFrame() {
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "TTBDragFrame" && w->isVisible()) return w;
    return nullptr;
}

TEST(DockableWindowDrag, WithoutSmoothDragAnOutlineMovesAndTheWindowFollowsOnRelease) {
    FrameForm f;
    TTBToolbar* bar = f.toolbar("Bar", f.docks.top);
    EXPECT_TRUE(bar->SmoothDrag());
    EXPECT_TRUE(bar->ActivateParent());
    f.show();
    bar->SetSmoothDrag(false);
    const QPoint right = f.docks.right->mapToGlobal(QPoint(0, f.docks.right->height() / 2));
    const QPoint middle = f.form->mapToGlobal(QPoint(f.form->width() / 2, f.form->height() / 2));
    const auto press = [&] {
        const QPoint handle = bar->CurrentDock() && bar->CurrentDock()->Vertical()
                                  ? bar->mapToGlobal(QPoint(bar->width() / 2, 3))
                                  : bar->mapToGlobal(QPoint(3, bar->height() / 2));
        mouseAt(bar, QEvent::MouseButtonPress, handle, Qt::LeftButton);
        ASSERT_TRUE(bar->Dragging());
    };

    // Esc after moving over a dock and out to floating: nothing moved.
    press();
    mouseAt(bar, QEvent::MouseMove, right, Qt::LeftButton);
    EXPECT_EQ(bar->CurrentDock(), f.docks.top);
    ASSERT_NE(shownDragFrame(), nullptr);
    EXPECT_TRUE(shownDragFrame()->geometry().contains(right));
    EXPECT_GT(shownDragFrame()->height(), shownDragFrame()->width()); // upright, for the side
    mouseAt(bar, QEvent::MouseMove, middle, Qt::LeftButton);
    EXPECT_EQ(bar->CurrentDock(), f.docks.top);
    EXPECT_FALSE(bar->Floating());
    ASSERT_NE(shownDragFrame(), nullptr);
    EXPECT_TRUE(shownDragFrame()->geometry().contains(middle));
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(bar, &esc);
    EXPECT_FALSE(bar->Dragging());
    EXPECT_EQ(bar->CurrentDock(), f.docks.top);
    EXPECT_EQ(shownDragFrame(), nullptr);

    // Released over the right dock: docked there.
    press();
    mouseAt(bar, QEvent::MouseMove, right, Qt::LeftButton);
    mouseAt(bar, QEvent::MouseButtonRelease, right, Qt::NoButton);
    EXPECT_EQ(bar->CurrentDock(), f.docks.right);
    EXPECT_EQ(shownDragFrame(), nullptr);

    // Released in the middle: floating where the outline was.
    press();
    mouseAt(bar, QEvent::MouseMove, middle, Qt::LeftButton);
    ASSERT_NE(shownDragFrame(), nullptr);
    const QRect outline = shownDragFrame()->geometry();
    mouseAt(bar, QEvent::MouseButtonRelease, middle, Qt::NoButton);
    ASSERT_TRUE(bar->Floating());
    EXPECT_EQ(bar->FloatingParent()->geometry(), outline);
    EXPECT_EQ(shownDragFrame(), nullptr);
}

TEST(FloatingWindow, AClickOnItActivatesItsParentFormAsActivateParentSays) {
    struct Case {
        bool activateParent;
        TTBFloatingMode mode;
        bool formActivated;
    };
    for (const Case c :
         {Case{true, fmOnTopOfParentForm, true}, Case{false, fmOnTopOfParentForm, false},
          Case{true, fmOnTopOfAllForms, false}}) {
        SCOPED_TRACE(testing::Message() << c.activateParent << " " << c.mode);
        FrameForm f;
        TTBToolbar* bar = f.toolbar("Bar", nullptr);
        bar->SetActivateParent(c.activateParent);
        bar->SetFloatingMode(c.mode);
        bar->SetFloatingPosition(QPoint(300, 300));
        bar->SetFloating(true);
        f.show();
        QWidget other;
        other.show();
        other.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &other; }));

        std::vector<QWindow*> activated;
        QObject context;
        QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &context,
                         [&](QWindow* w) { activated.push_back(w); });
        // A click on the caption.
        TTBFloatingWindowParent* fp = bar->FloatingParent();
        ASSERT_TRUE(fp->isVisible());
        const QPoint caption = fp->mapToGlobal(fp->CaptionRect().center());
        mouseAt(fp, QEvent::MouseButtonPress, caption, Qt::LeftButton);
        mouseAt(fp, QEvent::MouseButtonRelease, caption, Qt::NoButton);
        if (c.formActivated) {
            EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == f.form.get(); }));
        }
        // Another window activated after the click: every earlier activation has arrived.
        QWidget third;
        third.show();
        third.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &third; }));
        const bool formSeen = std::find(activated.begin(), activated.end(),
                                        f.form->windowHandle()) != activated.end();
        EXPECT_EQ(formSeen, c.formActivated);
        EXPECT_FALSE(bar->Dragging());
    }
}

// The layout a toolbar floated in the last session left: floating at a place over its form.
class FloatingLayout : public TTBLayoutStore {
public:
    explicit FloatingLayout(QPoint at)
        : values_{{"Rev", std::to_string(kLayoutRevision)},
                  {"Visible", "1"},
                  {"DockedTo", "+"},
                  {"FloatLeft", std::to_string(at.x())},
                  {"FloatTop", std::to_string(at.y())}} {}
    int ReadInt(const std::string& g, const char* n, int def) override {
        const std::string s = ReadString(g, n, "");
        return s.empty() ? def : std::stoi(s);
    }
    std::string ReadString(const std::string&, const char* n, const std::string& def) override {
        const auto it = values_.find(n);
        return it == values_.end() ? def : it->second;
    }
    void WriteInt(const std::string&, const char*, int) override {}
    void WriteString(const std::string&, const char*, const std::string&) override {}

private:
    std::map<std::string, std::string> values_;
};

// Counts the times a window is put in front after its form's window was shown.
class RaisesAfterShow : public QObject {
public:
    RaisesAfterShow(QWidget& watched, QWidget& form) : form_(form) {
        watched.installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ZOrderChange && form_.windowHandle() &&
            form_.windowHandle()->isVisible())
            ++count;
        return false;
    }

private:
    QWidget& form_;
};

// A toolbar restored floating at start-up, before its form is on the screen, comes up in front
// of the form. On a real X server the screen shows it there; offscreen it is put in front once
// the form's window is shown.
TEST(FloatingWindow, ARestoredFloatingToolbarComesUpInFrontOfItsForm) {
    FrameForm f;
    QPalette red = f.form->palette();
    red.setColor(QPalette::Window, Qt::red);
    f.form->setPalette(red);
    f.form->setAutoFillBackground(true);
    f.form->move(100, 100);
    TTBToolbar* bar = f.toolbar("Bar", nullptr);
    bar->SetHideWhenInactive(false); // Xvfb has no window manager to make the program active
    FloatingLayout layout(QPoint(250, 200));
    LoadDockPositions(f.form.get(), layout);
    ASSERT_TRUE(bar->Floating());
    TTBFloatingWindowParent* fp = bar->FloatingParent();
    RaisesAfterShow raises(*fp, *f.form);

    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fp));
    EXPECT_TRUE(waitUntil([&] { return raises.count > 0; }));
    if (QGuiApplication::platformName() != "xcb") return;
    // The middle of the caption, where the form lies under the toolbar.
    const QPoint at = fp->mapToGlobal(fp->CaptionRect().center());
    const auto shown = [&] {
        const QImage screen =
            QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
        return !screen.isNull() && screen.pixelColor(0, 0) != QColor(Qt::red);
    };
    EXPECT_TRUE(waitUntil(shown)) << "the form covers the toolbar";
}

// The real pointer and keyboard, through the X server and its window manager.
bool xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
bool realClick(QPoint global) {
    return xdotool(
        {"mousemove", QString::number(global.x()), QString::number(global.y()), "click", "1"});
}

// Whether a window manager runs (it sets the active window on the root window).
bool underAWindowManager() {
    if (QGuiApplication::platformName() != "xcb") return false;
    QProcess p;
    p.start(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"});
    return p.waitForFinished(10000) && p.readAllStandardOutput().contains("window id");
}

// A measurement window's frame inside the main window (as the live analyser's is), red, with a
// toolbar floating over it as the last session left it.
struct FramedForm {
    QMainWindow main;
    QWidget* form = new QWidget;
    TTBEdgeDocks docks{};
    TTBToolbar* bar = nullptr;
    TTBCustomItem* button = nullptr;
    int presses = 0;
    int keysG = 0;

    class Counter : public QObject {
    public:
        explicit Counter(FramedForm& f) : f_(f) {}

    protected:
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::MouseButtonPress ||
                event->type() == QEvent::MouseButtonDblClick)
                ++f_.presses;
            if (event->type() == QEvent::KeyPress &&
                static_cast<QKeyEvent*>(event)->key() == Qt::Key_G)
                ++f_.keysG;
            return false;
        }

    private:
        FramedForm& f_;
    } counter{*this};

    FramedForm() {
        QPalette red = form->palette();
        red.setColor(QPalette::Window, Qt::red);
        form->setPalette(red);
        form->setAutoFillBackground(true);
        auto* body = new QLabel("Live analyser", form);
        body->setFocusPolicy(Qt::StrongFocus);
        body->setFocus();
        body->installEventFilter(&counter);
        form->installEventFilter(&counter);
        docks = CreateEdgeDocks(form, body, "Dock");
        main.setCentralWidget(form);
        main.resize(600, 400);
        main.move(100, 100);
        bar = new TTBToolbar(form);
        bar->setObjectName("Tools");
        bar->setWindowTitle("Tools");
        button = bar->Items().AddNew<TTBItem>();
        button->SetCaption("Peak");
        bar->Items().AddNew<TTBItem>()->SetCaption("Dip");
        bar->SetHideWhenInactive(false);
    }
    bool show(FloatingLayout& layout) {
        LoadDockPositions(form, layout);
        if (!bar->Floating()) return false;
        main.show();
        main.activateWindow();
        return QTest::qWaitForWindowExposed(&main) &&
               QTest::qWaitForWindowExposed(bar->FloatingParent()) &&
               waitUntil([&] { return QApplication::activeWindow() == &main; });
    }
    // Whether the screen shows the floating window at a point of it (the red form does not).
    bool inFront(QPoint at) const {
        const QImage screen =
            QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
        return !screen.isNull() && screen.pixelColor(0, 0) != QColor(Qt::red);
    }
};

// Under a window manager, which raises a window that is clicked: the floating toolbar stays in
// front of its form however often the form is clicked.
TEST(FloatingWindow, AFloatingToolbarStaysInFrontOfItsFormWhenTheFormIsClicked) {
    if (!underAWindowManager()) GTEST_SKIP() << "needs a window manager";
    FramedForm f;
    FloatingLayout layout(QPoint(250, 250));
    ASSERT_TRUE(f.show(layout));
    TTBFloatingWindowParent* fp = f.bar->FloatingParent();
    const QPoint caption = fp->mapToGlobal(fp->CaptionRect().center());
    ASSERT_TRUE(waitUntil([&] { return f.inFront(caption); })) << "not in front at the start";
    // Clicks into the form, away from the toolbar.
    const QPoint inForm = f.form->mapToGlobal(QPoint(40, f.form->height() - 40));
    for (int click = 1; click <= 3; ++click) {
        SCOPED_TRACE(click);
        const int before = f.presses;
        ASSERT_TRUE(realClick(inForm));
        ASSERT_TRUE(waitUntil([&] { return f.presses > before; }));
        EXPECT_TRUE(waitUntil([&] { return f.inFront(caption); })) << "the form covers the toolbar";
    }
}

// A click on a floating toolbar's button runs it and leaves the keyboard with the form: its keys
// work at once, and the toolbar's caption looks active while the form is.
TEST(FloatingWindow, AClickOnAFloatingToolbarLeavesTheKeysWithItsForm) {
    if (!underAWindowManager()) GTEST_SKIP() << "needs a window manager";
    FramedForm f;
    int clicks = 0;
    f.button->OnClick = [&](TTBCustomItem&) { ++clicks; };
    FloatingLayout layout(QPoint(250, 250));
    ASSERT_TRUE(f.show(layout));
    TTBFloatingWindowParent* fp = f.bar->FloatingParent();
    EXPECT_TRUE(waitUntil([&] { return fp->CaptionActive(); })) << "caption inactive at the start";
    const QPoint caption = fp->mapToGlobal(fp->CaptionRect().center());
    ASSERT_TRUE(waitUntil([&] { return f.inFront(caption); })) << "not in front at the start";
    // The pointer first rests on the button, wherever the window manager put the window.
    QPoint at;
    ASSERT_TRUE(waitUntil([&] {
        QWidget* client = f.bar->ClientWidget();
        f.bar->View().ValidatePositions();
        const TBRect r = f.bar->View().Find(f.button)->BoundsRect;
        at = client->mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
        QTest::qWait(20);
        const TTBItemViewer* v = f.bar->View().Selected();
        return v && &v->Item() == f.button;
    }));
    ASSERT_TRUE(realClick(at));
    ASSERT_TRUE(waitUntil([&] { return clicks == 1; }));
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &f.main; }))
        << "the toolbar kept the activation";
    EXPECT_TRUE(fp->CaptionActive());
    ASSERT_TRUE(xdotool({"key", "g"}));
    EXPECT_TRUE(waitUntil([&] { return f.keysG > 0; })) << "G went nowhere";
}

// Hover, after a click on a toolbar button (the press runs the toolbar's loop until the release):
// the widget the pointer moves to next learns so at once, with no click in between, and the
// button does not stay hot.
TEST(ToolbarLoop, ThePointerReachesOtherWidgetsRightAfterAClickOnAToolbarButton) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    FramedForm f;
    int clicks = 0;
    f.button->OnClick = [&](TTBCustomItem&) { ++clicks; };
    f.bar->SetCurrentDock(f.docks.top);
    auto* list = new QLabel("Traces", f.form);
    list->setGeometry(300, 200, 120, 60);
    list->setAttribute(Qt::WA_Hover);
    int entered = 0;
    class Enter : public QObject {
    public:
        explicit Enter(int& n) : n_(n) {}

    protected:
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Enter || e->type() == QEvent::HoverEnter) ++n_;
            return false;
        }

    private:
        int& n_;
    } enter(entered);
    list->installEventFilter(&enter);
    f.main.show();
    f.main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.main));
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &f.main; }));
    QWidget* client = f.bar->ClientWidget();
    f.bar->View().ValidatePositions();
    const TBRect r = f.bar->View().Find(f.button)->BoundsRect;
    const QPoint at = client->mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    ASSERT_TRUE(xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())}));
    ASSERT_TRUE(waitUntil([&] { return f.bar->View().Selected() != nullptr; }));
    ASSERT_TRUE(realClick(at));
    ASSERT_TRUE(waitUntil([&] { return clicks == 1 && TTBModalHandler::Current() == nullptr; }));
    entered = 0;
    const QPoint over = list->mapToGlobal(QPoint(60, 30));
    ASSERT_TRUE(xdotool({"mousemove", QString::number(over.x()), QString::number(over.y())}));
    EXPECT_TRUE(waitUntil([&] { return entered > 0; })) << "the pointer went nowhere";
    EXPECT_TRUE(waitUntil([&] { return !f.bar->View().MouseOverSelected(); }))
        << "the button stays hot";
}

// A click outside an open menu ends the menu and is the whole click, press and release, for
// what is under the mouse: a toolbar button is clicked and not left held down, a push button is
// clicked and comes up. The click comes from the X server, as a quick one (its release arrives
// while the menu is still closing) and as a slow one (the release comes after).
TEST(ToolbarLoop, AClickOutsideAnOpenMenuReachesWhatIsUnderTheMouse) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    FramedForm f;
    int clicks = 0;
    f.button->OnClick = [&](TTBCustomItem&) { ++clicks; };
    f.bar->SetCurrentDock(f.docks.top);
    auto* menuBar = new TTBToolbar(f.form);
    menuBar->setObjectName("Menu");
    menuBar->setWindowTitle("Menu");
    auto* setup = menuBar->Items().AddNew<TTBSubmenuItem>();
    setup->SetCaption("Setup");
    for (const char* c : {"Audio", "Sampling"})
        setup->AddNew<TTBItem>()->SetCaption(c);
    menuBar->SetCurrentDock(f.docks.bottom);
    auto* push = new QPushButton("Close", f.form);
    push->setGeometry(300, 150, 100, 30);
    int pushed = 0;
    QObject::connect(push, &QPushButton::clicked, [&] { ++pushed; });
    f.main.show();
    f.main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.main));
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &f.main; }));
    const auto onScreen = [](TTBToolbar* bar, const TTBCustomItem* item) {
        bar->View().ValidatePositions();
        const TBRect r = bar->View().Find(item)->BoundsRect;
        return bar->ClientWidget()->mapToGlobal(
            QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    };

    struct Case {
        const char* name;
        bool onToolbar; // the toolbar button, else the push button
        bool slow;      // the release comes 400 ms after the press
    };
    const Case cases[] = {{"toolbar button, quick", true, false},
                          {"toolbar button, slow", true, true},
                          {"push button, quick", false, false},
                          {"push button, slow", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int clicksBefore = clicks;
        const int pushedBefore = pushed;
        const QPoint menuAt = onScreen(menuBar, setup);
        const QPoint target =
            c.onToolbar ? onScreen(f.bar, f.button) : push->mapToGlobal(push->rect().center());
        QProcess slowClick;
        test::Script script;
        script.then("the Setup menu open", [] { return test::chainWindows().size() == 2; })
            .thenDo("click outside it",
                    [&] {
                        const QStringList move = {"mousemove", QString::number(target.x()),
                                                  QString::number(target.y())};
                        if (!c.slow) {
                            xdotool(move + QStringList{"click", "1"});
                            return;
                        }
                        xdotool(move);
                        slowClick.start(QStringLiteral("xdotool"),
                                        {"mousedown", "1", "sleep", "0.4", "mouseup", "1"});
                    })
            // A loop that still waits for its release is ended when this step times out.
            .then("no menu loop left", [] { return TTBModalHandler::Current() == nullptr; });
        script.start();
        ASSERT_TRUE(realClick(menuAt));
        ASSERT_TRUE(waitUntil([&] {
            return (script.finished() || !script.failedStep().empty()) &&
                   TTBModalHandler::Current() == nullptr &&
                   (!c.slow || slowClick.state() == QProcess::NotRunning);
        }));
        EXPECT_TRUE(script.finished()) << script.failedStep();
        if (c.onToolbar) {
            EXPECT_TRUE(waitUntil([&] { return clicks == clicksBefore + 1; }))
                << "the toolbar button was not clicked";
            EXPECT_EQ(pushed, pushedBefore);
        } else {
            EXPECT_TRUE(waitUntil([&] { return pushed == pushedBefore + 1; }))
                << "the push button was not clicked";
            EXPECT_EQ(clicks, clicksBefore);
        }
        // Nothing is left held down, no loop waits for a release.
        QTest::qWait(100);
        EXPECT_EQ(clicks, clicksBefore + (c.onToolbar ? 1 : 0));
        EXPECT_EQ(pushed, pushedBefore + (c.onToolbar ? 0 : 1));
        EXPECT_FALSE(push->isDown());
        EXPECT_FALSE(f.bar->View().Capture());
        EXPECT_FALSE(f.bar->View().InMenuLoop());
        EXPECT_TRUE(test::loopGone());
        EXPECT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton);
    }
}

TEST(DockHooks, ToolbarsShareTheHooksAndFloatingOnesFollowTheirForm) {
    ASSERT_FALSE(HookInstalled(hkCallWndProc));
    FrameForm f;
    TTBToolbar* docked = f.toolbar("Docked", f.docks.top);
    // A toolbar of a frame inside the form floats too.
    auto* frame = new QWidget(f.form.get());
    auto* floating = new TTBToolbar(frame);
    floating->Items().AddNew<TTBItem>()->SetCaption("Peak");
    floating->SetFloatingPosition(QPoint(300, 300));
    floating->SetFloating(true);
    EXPECT_TRUE(HookInstalled(hkCallWndProc));
    EXPECT_TRUE(HookInstalled(hkCBT));
    EXPECT_EQ(HookRefCount(hkCallWndProc), 2);
    EXPECT_FALSE(HookInstalled(hkGetMessageHook));
    docked->SetMenuBar(true);
    EXPECT_TRUE(HookInstalled(hkGetMessageHook));
    docked->SetMenuBar(false);
    EXPECT_FALSE(HookInstalled(hkGetMessageHook));
    docked->SetMenuBar(true);

    f.show();
    TTBFloatingWindowParent* fp = floating->FloatingParent();
    EXPECT_TRUE(fp->isVisible());
    struct Step {
        const char* what;
        std::function<void()> act;
        bool visible;
    };
    const Step steps[] = {
        {"form hidden", [&] { f.form->hide(); }, false},
        {"form shown", [&] { f.form->show(); }, true},
        {"frame hidden", [&] { frame->hide(); }, false},
        {"frame shown", [&] { frame->show(); }, true},
        {"form minimised", [&] { f.form->showMinimized(); }, false},
        {"form restored", [&] { f.form->showNormal(); }, true},
        {"on top of all forms, form minimised",
         [&] {
             floating->SetFloatingMode(fmOnTopOfAllForms);
             f.form->showMinimized();
         },
         true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_TRUE(waitUntil([&] { return fp->isVisible() == step.visible; }));
    }

    delete docked;
    EXPECT_TRUE(HookInstalled(hkCallWndProc));
    EXPECT_FALSE(HookInstalled(hkGetMessageHook));
    delete floating;
    EXPECT_FALSE(HookInstalled(hkCallWndProc));
    EXPECT_FALSE(HookInstalled(hkCBT));
}

} // namespace
} // namespace quorvel
