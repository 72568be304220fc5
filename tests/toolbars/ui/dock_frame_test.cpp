// The frame of docks and of dockable windows as a user meets it: the etched bound lines of a
// dock, outline dragging, activation of the parent form by a click on a floating toolbar, and the
// window hooks that make floating toolbars follow their form.
#include "toolbars/ui/tb_hooks.h"
#include "toolbars/ui/tb_toolbar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include <memory>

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

template <typename Pred>
bool waitUntil(Pred pred) {
    for (int i = 0; i < 500 && !pred(); ++i)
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

} // namespace
} // namespace quorvel
