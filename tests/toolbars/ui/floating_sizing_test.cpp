// Resizing a floating toolbar by the edges of its window, with synthesized mouse drags: the
// toolbar steps to fewer or more lines, its floating width follows and is saved, Escape cancels.
#include "toolbars/ui/tb_toolbar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <map>
#include <string>

namespace quorvel {
namespace {

struct FloatingBar {
    FloatingBar() {
        form.resize(500, 300);
        auto* body = new QLabel("Measurement", &form);
        docks = CreateEdgeDocks(&form, body, "Dock");
        bar = new TTBToolbar(&form);
        bar->setWindowTitle("Markers");
        for (const char* c : {"Peak", "Notch", "Clear", "Reset"})
            bar->Items().AddNew<TTBItem>()->SetCaption(c);
        bar->SetCurrentDock(docks.top);
        form.show();
        bar->SetHideWhenInactive(false);
        bar->SetFloatingPosition(QPoint(200, 200));
        bar->SetFloating(true);
    }
    TTBFloatingWindowParent* frame() const { return bar->FloatingParent(); }
    // Presses at `from` (window coordinates), moves by `by` and releases, or presses Escape.
    void drag(QPoint from, QPoint by, bool cancel = false) {
        QWidget* w = frame();
        QTest::mousePress(w, Qt::LeftButton, {}, from);
        QTest::mouseMove(w, from + by / 2);
        QTest::mouseMove(w, from + by);
        if (cancel)
            QTest::keyClick(w, Qt::Key_Escape);
        else
            QTest::mouseRelease(w, Qt::LeftButton, {}, from + by);
    }
    int savedFloatingWidth() {
        std::map<std::string, int> values;
        bar->WriteLayoutValues([&](const char* name, int v) { values[name] = v; });
        return values.at("FloatRightX");
    }

    QWidget form;
    TTBEdgeDocks docks{};
    TTBToolbar* bar;
};

TEST(FloatingSizing, EdgesAreFoundInTheFrameOnly) {
    FloatingBar f;
    ASSERT_NE(f.frame(), nullptr);
    const QSize s = f.frame()->size();
    const int fr = TTBCustomDockableWindow::FloatingFrame();
    EXPECT_EQ(f.frame()->SizingEdgeAt({s.width() / 2, 0}), tbseTop);
    EXPECT_EQ(f.frame()->SizingEdgeAt({s.width() / 2, s.height() - 1}), tbseBottom);
    // One pixel wider than the frame at the bottom and right.
    EXPECT_EQ(f.frame()->SizingEdgeAt({s.width() / 2, s.height() - fr - 1}), tbseBottom);
    EXPECT_EQ(f.frame()->SizingEdgeAt({s.width() - fr - 1, s.height() / 2 + 5}), tbseRight);
    EXPECT_EQ(f.frame()->SizingEdgeAt({fr - 1, s.height() / 2 + 5}), tbseLeft);
    EXPECT_EQ(f.frame()->SizingEdgeAt({fr, s.height() / 2 + 5}), 0);
    EXPECT_EQ(f.frame()->SizingEdgeAt({s.width() / 2, fr + 2}), 0); // the caption
    f.bar->SetResizable(false);
    EXPECT_EQ(f.frame()->SizingEdgeAt({s.width() / 2, s.height() - 1}), 0);
}

TEST(FloatingSizing, DraggingTheRightEdgeWrapsTheToolbarAndSavesItsWidth) {
    FloatingBar f;
    const QRect before = f.frame()->geometry();
    ASSERT_EQ(f.bar->FloatingWidth(), 0);
    const QPoint right(before.width() - 1, before.height() / 2 + 5);

    // Less than the distance to the next size: nothing changes.
    f.drag(right, QPoint(-5, 0));
    EXPECT_EQ(f.frame()->geometry(), before);
    EXPECT_EQ(f.bar->FloatingWidth(), 0);

    // Half the width: two lines of two items, narrower and taller, the left edge in place.
    f.drag(right, QPoint(-before.width() / 2 + 10, 0));
    const QRect two = f.frame()->geometry();
    EXPECT_EQ(f.bar->SizeSteps(), nullptr); // the resize has ended
    EXPECT_GT(f.bar->FloatingWidth(), 0);
    EXPECT_LT(two.width(), before.width());
    EXPECT_GT(two.height(), before.height());
    EXPECT_EQ(two.topLeft(), before.topLeft());
    EXPECT_EQ(f.savedFloatingWidth(), f.bar->FloatingWidth());
    EXPECT_EQ(f.bar->ClientWidget()->width(), f.bar->FloatingWidth());

    // Back wider than one line: one line again, width 0 saved.
    f.drag(QPoint(two.width() - 1, two.height() / 2 + 5), QPoint(before.width(), 0));
    EXPECT_EQ(f.frame()->geometry(), before);
    EXPECT_EQ(f.savedFloatingWidth(), 0);
}

TEST(FloatingSizing, EscapeRestoresTheSizeAndTheWidth) {
    FloatingBar f;
    const QRect before = f.frame()->geometry();
    const QPoint bottom(before.width() / 2, before.height() - 1);
    QWidget* w = f.frame();
    QTest::mousePress(w, Qt::LeftButton, {}, bottom);
    QTest::mouseMove(w, bottom + QPoint(0, 80));
    ASSERT_NE(f.bar->SizeSteps(), nullptr);
    EXPECT_GT(f.frame()->geometry().height(), before.height()); // shown at once
    QTest::keyClick(w, Qt::Key_Escape);
    QTest::mouseRelease(w, Qt::LeftButton, {}, bottom + QPoint(0, 80));
    EXPECT_EQ(f.frame()->geometry(), before);
    EXPECT_EQ(f.bar->FloatingWidth(), 0);
    EXPECT_EQ(f.bar->SizeSteps(), nullptr);
}

TEST(FloatingSizing, WithoutSmoothDragAnOutlineShowsTheSizeUntilTheRelease) {
    FloatingBar f;
    f.bar->SetSmoothDrag(false);
    const QRect before = f.frame()->geometry();
    const QPoint right(before.width() - 1, before.height() / 2 + 5);
    const QPoint to = right + QPoint(-before.width() / 2 + 10, 0);
    QWidget* w = f.frame();
    const auto outline = [] {
        for (const QWidget* t : QApplication::topLevelWidgets())
            if (t->objectName() == "TTBDragFrame" && t->isVisible()) return t->geometry();
        return QRect();
    };
    QTest::mousePress(w, Qt::LeftButton, {}, right);
    QTest::mouseMove(w, to);
    EXPECT_EQ(f.frame()->geometry(), before); // the window waits for the release
    const QRect shown = outline();
    EXPECT_LT(shown.width(), before.width()); // two lines: narrower and taller
    EXPECT_GT(shown.height(), before.height());
    EXPECT_EQ(shown.topLeft(), before.topLeft());
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
    EXPECT_EQ(f.frame()->geometry(), shown);
    EXPECT_EQ(outline(), QRect());
    EXPECT_GT(f.savedFloatingWidth(), 0);
}

} // namespace
} // namespace quorvel
