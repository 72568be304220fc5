// A form as the measurement windows build one: docks on its four edges, a menu bar, three
// toolbars and a floating toolbar. Its layout is saved, the form is built again and the layout
// comes back; toolbars are dragged between docks and out into floating with synthesized mouse
// events. With QUORVEL_SCREENSHOT_DIR set it leaves a picture of the form there.
#include "platform/registry.h"
#include "support/temp_dir.h"
#include "support/ui/screenshots.h"
#include "toolbars/ui/tb_layout.h"
#include "toolbars/ui/tb_toolbar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <map>
#include <memory>
#include <string>

namespace quorvel {
namespace {

// Keeps a layout in memory as group, then value name, then text. The map is public so that a test
// can save a layout, alter single values and load the result.
class MemoryStore : public TTBLayoutStore {
public:
    std::map<std::string, std::map<std::string, std::string>> groups;
    // Numbers are held as text, so a missing value and an empty one both give the default. Other
    // text must begin with a number, or std::stoi throws.
    int ReadInt(const std::string& g, const char* n, int def) override {
        const std::string s = ReadString(g, n, "");
        return s.empty() ? def : std::stoi(s);
    }
    std::string ReadString(const std::string& g, const char* n, const std::string& def) override {
        // Looks up with find, not operator[], so reading a missing group or value does not create
        // it.
        auto gi = groups.find(g);
        if (gi == groups.end()) return def;
        auto vi = gi->second.find(n);
        return vi == gi->second.end() ? def : vi->second;
    }
    void WriteInt(const std::string& g, const char* n, int v) override {
        groups[g][n] = std::to_string(v);
    }
    void WriteString(const std::string& g, const char* n, const std::string& v) override {
        groups[g][n] = v;
    }
};

struct DemoForm {
    std::unique_ptr<QWidget> form;
    TTBEdgeDocks docks{};
    TTBToolbar* menu = nullptr;
    TTBToolbar* measure = nullptr;
    TTBToolbar* display = nullptr;
    TTBToolbar* tools = nullptr;
    TTBToolbar* markers = nullptr;

    // Row, position and floating position are set before the toolbar is docked or floated, so each
    // toolbar goes to its intended place in one step.
    DemoForm() {
        form = std::make_unique<QWidget>();
        form->setWindowTitle("Transfer function");
        form->resize(640, 400);
        auto* body = new QLabel("Measurement", form.get());
        body->setAlignment(Qt::AlignCenter);
        body->setAutoFillBackground(true);
        body->setStyleSheet("background: white");
        docks = CreateEdgeDocks(form.get(), body, "Dock");
        // The name serves as object name and window title. The object name is also the toolbar's
        // group in the layout store, as in "MeasureBar", so renaming a toolbar means changing the
        // tests that edit that group.
        auto make = [&](const char* name, std::initializer_list<const char*> captions) {
            auto* t = new TTBToolbar(form.get());
            t->setObjectName(name);
            t->setWindowTitle(name);
            for (const char* c : captions) {
                // A lone "-" stands for a separator and does not become a caption.
                if (std::string(c) == "-") {
                    t->Items().AddNew<TTBSeparatorItem>();
                    continue;
                }
                t->Items().AddNew<TTBItem>()->SetCaption(c);
            }
            return t;
        };
        menu = make("MainMenu", {"&File", "&Edit", "&View", "&Window", "&Help"});
        menu->SetMenuBar(true);
        measure = make("MeasureBar", {"Start", "Stop", "-", "Average"});
        display = make("DisplayBar", {"Linear", "Log", "Grid"});
        tools = make("ToolsBar", {"Cursor", "Zoom", "Marker"});
        markers = make("MarkersBar", {"Peak", "Notch", "Clear"});
        menu->SetCurrentDock(docks.top);
        measure->SetDockRow(1);
        measure->SetCurrentDock(docks.top);
        // The same row as the measure bar, so the two share a line. The position of 200 leaves the
        // measure bar room in front, and the first test expects it to be kept exactly.
        display->SetDockRow(1);
        display->SetDockPos(200);
        display->SetCurrentDock(docks.top);
        tools->SetCurrentDock(docks.left);
        // Xvfb has no window manager to make the application active.
        markers->SetHideWhenInactive(false);
        markers->SetFloatingPosition(QPoint(300, 300));
        markers->SetFloating(true);
        form->show();
    }
};

// Holds values and names but no widget pointers, so a placement taken from one form can be
// compared with another form's, even after the first is destroyed.
struct Placement {
    bool visible;
    bool floating;
    QString dock;
    int row;
    int pos;
    QPoint floatAt;
    int floatingWidth;
    // The default comparison covers every field, so a field added here becomes part of the restart
    // test as well.
    bool operator==(const Placement&) const = default;
};

std::map<QString, Placement> placements(DemoForm& d) {
    std::map<QString, Placement> out;
    for (TTBToolbar* t : {d.menu, d.measure, d.display, d.tools, d.markers})
        out[t->objectName()] = {t->Visible(),
                                t->Floating(),
                                t->CurrentDock() ? t->CurrentDock()->objectName() : QString(),
                                t->DockRow(),
                                t->DockPos(),
                                t->FloatingPosition(),
                                t->FloatingWidth()};
    return out;
}

// Delivers the event directly to `w` before returning, so the result can be checked on the next
// line. `buttons` is what is still held after the event: the left button for press and move, none
// for release.
void send(QWidget* w, QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
    const QPointF local = w->mapFromGlobal(QPointF(global));
    QMouseEvent e(type, local, QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST(ToolbarDemo, DocksOnFourEdgesAMenuBarThreeToolbarsAndAFloatingOne) {
    DemoForm d;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d.form.get()));
    // The menu bar fills the top row; the two toolbars share the next.
    EXPECT_EQ(d.menu->CurrentDock(), d.docks.top);
    EXPECT_EQ(d.menu->EffectiveDockRow(), 0);
    EXPECT_EQ(d.menu->width(), d.docks.top->width());
    EXPECT_EQ(d.measure->EffectiveDockRow(), 1);
    EXPECT_EQ(d.display->EffectiveDockRow(), 1);
    EXPECT_EQ(d.display->EffectiveDockPos(), 200);
    // The second row is as tall as the measure bar, so the dock's height is the sum of its two
    // rows, with nothing added between them.
    EXPECT_EQ(d.docks.top->height(), d.menu->height() + d.measure->height());
    EXPECT_GT(d.docks.left->width(), 0);
    // Docks without toolbars shrink to zero thickness and leave their room to the body.
    EXPECT_EQ(d.docks.right->width(), 0);
    EXPECT_EQ(d.docks.bottom->height(), 0);
    ASSERT_TRUE(d.markers->Floating());
    EXPECT_TRUE(d.markers->FloatingParent()->isVisible());
    EXPECT_EQ(d.markers->FloatingParent()->pos(), QPoint(300, 300));

    // The picture: the form with the floating toolbar drawn where it floats over it.
    QImage picture = d.form->grab().toImage();
    {
        QPainter p(&picture);
        // Turns the screen position into one relative to the form: with the form at (100, 50), a
        // toolbar at (300, 300) is drawn at (200, 250).
        const QPoint at = d.markers->FloatingParent()->pos() - d.form->geometry().topLeft();
        p.drawPixmap(at, d.markers->FloatingParent()->grab());
    }
    test::SaveScreenshot(picture, "dock_demo");
    // The docked frame paints the dock colour; the body is white.
    EXPECT_NE(picture.pixelColor(d.form->width() / 2, d.form->height() / 2), QColor(Qt::black));
}

TEST(ToolbarDemo, TheLayoutSurvivesARestart) {
    test::TempDir dir;
    // Points the registry functions at a file in the temporary directory, so both forms of this
    // test share one store that starts empty.
    platform::SetRegistryFile((dir / "registry.txt").string());
    const std::string base = "Software\\Dravwerk\\Quorvel\\FFT Toolbar";
    std::map<QString, Placement> before;
    {
        DemoForm d;
        d.display->SetVisible(false); // hidden toolbars keep their place too
        d.markers->SetFloatingWidth(60);
        d.tools->SetCurrentDock(d.docks.right);
        // Taken after the three changes, so it differs from a newly built form by a hidden
        // toolbar, a floating width and a dock.
        before = placements(d);
        SaveDockPositionsToRegistry(d.form.get(), platform::RegistryRoot::CurrentUser, base);
    }
    DemoForm again;
    // Guards the check after loading: if a new form already matched, that check would pass even if
    // loading did nothing.
    EXPECT_NE(placements(again), before);
    LoadDockPositionsFromRegistry(again.form.get(), platform::RegistryRoot::CurrentUser, base);
    EXPECT_EQ(placements(again), before);
    EXPECT_FALSE(again.display->isVisible());
    EXPECT_EQ(again.tools->CurrentDock(), again.docks.right);
    platform::SetRegistryFile("");
}

TEST(ToolbarLayout, LoadedValuesAreClampedAndForeignRevisionsIgnored) {
    DemoForm d;
    MemoryStore store;
    // Saving an unchanged form fills in every value, so the edits below alter a complete layout
    // and each one tests a single rule.
    SaveDockPositions(d.form.get(), store);
    ASSERT_EQ(store.groups["MeasureBar"]["DockedTo"], "DockTop");
    // A docked toolbar stores its dock's object name; a floating one stores "+" instead.
    ASSERT_EQ(store.groups["MarkersBar"]["DockedTo"], "+");
    store.groups["MeasureBar"]["DockRow"] = "999";
    store.groups["MeasureBar"]["DockPos"] = "1000000";
    store.groups["MeasureBar"]["DockedTo"] = "dockbottom"; // letter case does not matter
    store.groups["MarkersBar"]["FloatLeft"] = "50000";
    store.groups["MarkersBar"]["FloatTop"] = "-40000";
    store.groups["MarkersBar"]["FloatRightX"] = "900000";
    // The revision decides for the whole group. With this one the group is skipped, so the
    // "Visible" value of 0 set next must have no effect.
    store.groups["DisplayBar"]["Rev"] = "1999";
    store.groups["DisplayBar"]["Visible"] = "0";

    DemoForm again;
    LoadDockPositions(again.form.get(), store);
    EXPECT_EQ(again.measure->CurrentDock(), again.docks.bottom);
    // The stored row of 999 has to come down to 5 or less.
    EXPECT_LE(again.measure->DockRow(), 5);
    // The stored position of 1000000 is pulled back until the toolbar's far end lies within the
    // dock.
    EXPECT_LE(again.measure->EffectiveDockPos() + again.measure->width(),
              again.docks.bottom->width());
    // The area of all screens together, so a position on a second screen would count as valid too.
    // The whole window frame must fit inside it, not just its corner.
    const QRect screens = QGuiApplication::primaryScreen()->availableVirtualGeometry();
    EXPECT_TRUE(screens.contains(again.markers->FloatingParent()->frameGeometry()))
        << again.markers->FloatingParent()->frameGeometry().x();
    EXPECT_LE(again.markers->FloatingWidth(), screens.width());
    EXPECT_TRUE(again.display->Visible()); // the 1999 group was ignored, "Visible" included
}

TEST(ToolbarDrag, FromOneDockToAnotherAndOutToFloating) {
    DemoForm d;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d.form.get()));
    TTBToolbar* bar = d.measure;
    // Three pixels in from the left end and halfway down, where a press starts a drag and does not
    // click an item.
    const QPoint handle = bar->mapToGlobal(QPoint(3, bar->height() / 2));
    send(bar, QEvent::MouseButtonPress, handle, Qt::LeftButton);
    ASSERT_TRUE(bar->Dragging());
    // Over the right dock (empty, 0 pixels thick): within its 25-pixel band.
    const QPoint right = d.docks.right->mapToGlobal(QPoint(0, d.docks.right->height() / 2));
    // The toolbar docks during the move itself, without waiting for the release, so the dock
    // already has a width two lines further on.
    send(bar, QEvent::MouseMove, right, Qt::LeftButton);
    EXPECT_EQ(bar->CurrentDock(), d.docks.right);
    EXPECT_GT(d.docks.right->width(), 0);
    // Far from every dock: floating, moving live.
    const QPoint middle = d.form->mapToGlobal(QPoint(d.form->width() / 2, d.form->height() / 2));
    send(bar, QEvent::MouseMove, middle, Qt::LeftButton);
    EXPECT_TRUE(bar->Floating());
    // Taking its only toolbar away shrinks the dock to nothing again.
    EXPECT_EQ(d.docks.right->width(), 0);
    send(bar, QEvent::MouseButtonRelease, middle, Qt::NoButton);
    EXPECT_FALSE(bar->Dragging());
    EXPECT_TRUE(bar->Floating());
    // The last dock is where the drag started (docks passed on the way do not count); a
    // double-click on the caption takes it back there.
    EXPECT_EQ(bar->LastDock(), d.docks.top);
    // Calls the toolbar's own method; no mouse event is sent to the caption. The floating window
    // has to be gone afterwards, hence the null parent below.
    bar->DoubleClick();
    EXPECT_EQ(bar->CurrentDock(), d.docks.top);
    EXPECT_EQ(bar->FloatingParent(), nullptr);
}

TEST(ToolbarDrag, AFormThatClosesEndsTheDrag) {
    DemoForm d;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d.form.get()));
    TTBToolbar* bar = d.display;
    send(bar, QEvent::MouseButtonPress, bar->mapToGlobal(QPoint(3, 5)), Qt::LeftButton);
    ASSERT_TRUE(bar->Dragging());
    // Closes the form in the middle of the drag, with no release sent. The drag has to end by
    // itself and give up the mouse grab, or later mouse input would still go to the toolbar.
    d.form->close();
    EXPECT_FALSE(bar->Dragging());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_FALSE(d.markers->FloatingParent()->isVisible()); // floating follows its form
}

TEST(ToolbarChevron, HiddenItemsGoBehindTheChevronAtNarrowWidths) {
    DemoForm d;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d.form.get()));
    // Moves the other two toolbars out of the top dock, so the measure bar is alone there and its
    // items are clipped by the narrow form, not by a neighbour.
    d.menu->SetCurrentDock(d.docks.bottom);
    d.display->SetCurrentDock(d.docks.bottom);
    d.form->resize(100, 300);
    // Lets pending resize and layout events run before the viewers are read.
    QApplication::processEvents();
    TTBView& view = d.measure->View();
    int clipped = 0;
    for (int i = 0; i < view.ViewerCount(); ++i)
        clipped += view.Viewers(i)->Clipped ? 1 : 0;
    EXPECT_GT(clipped, 0);
    TTBItemViewer* chevron = view.Find(&d.measure->Chevron());
    ASSERT_NE(chevron, nullptr);
    EXPECT_TRUE(chevron->Show);
    // It shows two small arrows pointing along the toolbar, not its caption.
    {
        // The client widget is grabbed, not the whole toolbar, so that viewer bounds can be used
        // directly as pixel positions in the picture.
        const QImage picture = d.measure->ClientWidget()->grab().toImage();
        test::SaveScreenshot(*d.form, "chevron");
        const bool vertical = view.Orientation() == voVertical;
        // Built from width and height because QRect::right() is left plus width minus 1. With left
        // 0 and width 24 it gives 23, so the 1 added below restores the true edge and the vertical
        // glyph starts at x = 15.
        const QRect r(chevron->BoundsRect.left, chevron->BoundsRect.top,
                      chevron->BoundsRect.Width(), chevron->BoundsRect.Height());
        const QPoint at =
            vertical ? QPoint(r.right() + 1 - 9, r.top() + 2) : r.topLeft() + QPoint(2, 4);
        static constexpr unsigned char right[8] = {0xCC, 0x66, 0x33, 0x66, 0xCC, 0, 0, 0};
        static constexpr unsigned char down[8] = {0x88, 0xD8, 0x70, 0x20, 0x88, 0xD8, 0x70, 0x20};
        const QRgb ink = d.measure->ClientWidget()->palette().color(QPalette::ButtonText).rgb();
        // Both pictures are built as text, one line for each pixel row, so a mismatch prints as
        // two readable drawings.
        std::string drawn, glyph;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                // Only an exact match with the button text colour counts as drawn, so a blended or
                // shifted pixel makes the comparison fail.
                drawn += picture.pixel(at + QPoint(x, y)) == ink ? '#' : '.';
                // Each byte is one row with its highest bit leftmost: x = 0 tests mask 0x80 and x
                // = 7 tests mask 0x01.
                glyph += ((vertical ? down : right)[y] & (0x80 >> x)) ? '#' : '.';
            }
            drawn += '\n';
            glyph += '\n';
        }
        EXPECT_EQ(drawn, glyph);
    }
}

} // namespace
} // namespace quorvel
