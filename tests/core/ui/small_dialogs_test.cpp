/*
 * Checks the small dialogs and the scheme's list colours by what they show: pixels grabbed from
 * drop-down lists, widths and heights, enabled buttons and palettes. Some tests just set a dialog
 * up and read it back, since the values are there without a window on the screen. Those about
 * grabbed colours, placing and blinking show the window first and wait until it is exposed or
 * events have run. The list test points the global ZORGUI at a scheme of its own and puts the old
 * pointer back at the end.
 */
#include "core/ui/small_dialogs.h"

#include "core/colour_scheme.h"
#include "support/temp_dir.h"
#include "support/ui/list_colours.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace quorvel {
namespace {

// A drop-down list of a dialog in the scheme's colours: enabled in the list colours; disabled
// (the one driver to re-enable, the recall list with one assignment, which stays empty) greyed
// on the form's colour, its entry's text no longer in the list's text colour.
TEST(SchemeLists, ADisabledListLooksDisabled) {
    test::TempDir dir;
    TZORGUI scheme((dir / "ZORSettings140.ini").string());
    scheme.LoadDefaults();
    scheme.SetUseSkin(true);
    // Puts the global pointer back even when an ASSERT leaves the test early. Declared after
    // scheme, it is destroyed first, so ZORGUI is not left pointing at a dead scheme.
    struct Kept {
        TZORGUI* gui = ZORGUI;
        ~Kept() { ZORGUI = gui; }
    } kept;
    ZORGUI = &scheme;
    const QColor listBack = fromBgr(scheme.Color(25));
    const QColor listText = fromBgr(scheme.Color(26));
    const QColor formBack = fromBgr(scheme.Color(23));
    // The shares below tell an enabled face from a disabled one by these two colours, which works
    // only if they differ clearly.
    ASSERT_FALSE(test::NearColour(listBack, formBack));

    QDialog dialog;
    ApplySchemeColors(dialog, true);
    auto* layout = new QVBoxLayout(&dialog);
    auto* driver = new QComboBox(&dialog);
    driver->addItem("VIRTUAL SOUND CARD ASIO");
    auto* recall = new QComboBox(&dialog);
    for (QComboBox* list : {driver, recall}) {
        list->setMinimumWidth(260);
        layout->addWidget(list);
        // The colours are applied once, while the lists are enabled; disabling them later has to
        // change their look without a second call.
        ApplySchemeListColors(*list);
    }
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const auto picture = [](QComboBox* list) {
        // Cuts off 4 pixels of border and 24 at the right, where the arrow is drawn, so that the
        // shares measure the face and its text.
        return list->grab(list->rect().adjusted(4, 4, -24, -4)).toImage();
    };
    for (QComboBox* list : {driver, recall}) {
        const QImage face = picture(list);
        EXPECT_GT(test::ColourShare(face, listBack), 0.5);
    }
    EXPECT_GT(test::ColourShare(picture(driver), listText), 0.01);

    driver->setEnabled(false);
    recall->setEnabled(false);
    for (QComboBox* list : {driver, recall}) {
        const QImage face = picture(list);
        // The face is not the list's colour (its dark text on the form's grey may be near it).
        EXPECT_LT(test::ColourShare(face, listBack), list == driver ? 0.15 : 0.05);
        EXPECT_GT(test::ColourShare(face, formBack, 100), 0.5); // the style shades a face
        EXPECT_EQ(test::ColourShare(face, listText, 20), 0.0);
    }
    // Its text stays readable on the face.
    const QImage face = picture(driver);
    // 1.0 is the ratio of two equal colours. The pixel in the top right corner stands for the
    // plain face; the highest ratio found belongs to the strokes of the text, as their smoothed
    // edges come out lower.
    double contrast = 1.0;
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x)
            contrast = std::max(contrast, ContrastRatio(QColor(face.pixel(x, y)),
                                                        QColor(face.pixel(face.width() - 1, 0))));
    EXPECT_GE(contrast, kDisabledTextContrast);
}

TEST(SmallDialogs, SilentBoxButtonIsAtLeast150PixelsWide) {
    TMBSilent box;
    box.Setup("Caption", "Hi", "OK");
    EXPECT_EQ(box.Panel1->width(), TMBSilent::kMinTextWidth);
    EXPECT_EQ(box.windowTitle(), "Caption");
    EXPECT_TRUE(box.Panel1->font().bold());
    const QString longText(80, QChar('W'));
    // Setup can run again on the same box: the short text got the minimum width, while 80 wide
    // letters have to grow the panel, and the window follows with a margin on both sides.
    box.Setup("Caption", longText, "OK");
    EXPECT_GT(box.Panel1->width(), TMBSilent::kMinTextWidth);
    EXPECT_EQ(box.width(), box.Panel1->width() + 2 * TMBSilent::kMargin);
}

TEST(SmallDialogs, SilentBoxClosesItselfWithCancelOrWithOkOnAClick) {
    {
        TMBSilent box;
        box.Setup("C", "Level too low", "OK");
        box.SetCloseDelay(50);
        EXPECT_EQ(box.exec(), QDialog::Rejected);
    }
    {
        TMBSilent box;
        box.Setup("C", "Level too low", "OK");
        // Long enough for the click at 20 ms to come first, so the box closes by the click and not
        // by the delay.
        box.SetCloseDelay(5000);
        QTimer::singleShot(20, &box, [&box] { QTest::mouseClick(box.Panel1, Qt::LeftButton); });
        EXPECT_EQ(box.exec(), QDialog::Accepted);
    }
}

TEST(SmallDialogs, EditDialogsEnableOkOnlyWithText) {
    TNamenInput name;
    TStringEdit edit;
    for (auto [line, ok] :
         {std::pair{name.Edit1, name.BitBtn1}, std::pair{edit.Edit1, edit.BitBtn1}}) {
        line->setText("abc");
        EXPECT_TRUE(ok->isEnabled());
        line->clear();
        EXPECT_FALSE(ok->isEnabled());
        QTest::keyClick(line, Qt::Key_X);
        EXPECT_TRUE(ok->isEnabled());
    }
}

TEST(SmallDialogs, SideToSavePreselectsTheGivenItem) {
    TSideToSave side;
    side.SetItemIndex(1);
    EXPECT_EQ(side.ItemIndex(), 1);
    EXPECT_TRUE(side.Items[1]->isChecked());
    side.SetItemIndex(0);
    EXPECT_EQ(side.ItemIndex(), 0);
}

TEST(SmallDialogs, ProgressRoundsToEvenStepsOfTwentyAndNeverMovesBack) {
    TFortschritt progress;
    progress.SetMaximum(50);
    EXPECT_EQ(progress.Maximum(), 2); // 2.5 rounds to even
    progress.SetMaximum(70);
    EXPECT_EQ(progress.Maximum(), 4); // 3.5 rounds to even
    // 400 / 20 gives 20 steps. Position 120 is step 6; 100 would be step 5 and is ignored; 140
    // moves on to step 7.
    progress.SetMaximum(400);
    progress.SetPosition(120);
    progress.SetPosition(100);
    EXPECT_EQ(progress.Progress(), 6);
    progress.SetPosition(140);
    EXPECT_EQ(progress.Progress(), 7);
}

TEST(LevelInfo, HeightByLinesAndTwoTicksRestoreTheColours) {
    TLevelInfo info;
    info.ShowText("Level too high", 2);
    EXPECT_EQ(info.height(), 70);
    info.ShowText("Level too high", 1);
    EXPECT_EQ(info.height(), 35);
    EXPECT_EQ(info.Label1->palette().color(QPalette::WindowText), QColor(Qt::yellow));
    // Called by hand, as the timer rests while the window is not shown, so the number of ticks is
    // exact.
    info.Timer1Timer(); // the blink phase turns, the colours stay
    const QPalette before = info.Label1->palette();
    info.Timer1Timer();
    const QPalette middle = info.Label1->palette();
    info.Timer1Timer();
    EXPECT_NE(middle.color(QPalette::WindowText), before.color(QPalette::WindowText));
    EXPECT_EQ(info.Label1->palette().color(QPalette::WindowText),
              before.color(QPalette::WindowText));
    EXPECT_EQ(info.Label1->palette().color(QPalette::Window), before.color(QPalette::Window));
}

// The window opens centred on the screen at the height its text needs.
TEST(LevelInfo, OpensCentredOnTheScreenAtEitherHeight) {
    for (const int lines : {1, 2}) {
        TLevelInfo info;
        info.ShowText("Level too high", lines);
        info.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&info));
        const QRect screen = info.screen()->availableGeometry();
        const QRect frame = info.frameGeometry();
        // One pixel is allowed because centres in whole pixels are rounded when a width or height
        // is even.
        EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 1) << lines;
        EXPECT_LE(std::abs(frame.center().y() - screen.center().y()), 1) << lines;
    }
}

// The window blinks while it is shown; hidden, its timer rests, and it blinks again when shown.
TEST(LevelInfo, BlinksWhileShownOnly) {
    TLevelInfo info;
    info.ShowText("Level too high", 1);
    EXPECT_FALSE(info.Timer1->isActive());
    for (int round = 0; round < 2; ++round) {
        info.show();
        EXPECT_TRUE(info.Timer1->isActive());
        const bool phase = info.BlinkPhase();
        // No exec runs here, so processEvents lets the timer fire during the wait. The second
        // round shows that hiding did not stop the blinking for good.
        EXPECT_TRUE(test::PollUntil([&] { return info.BlinkPhase() != phase; }, test::kWaitLimit,
                                    [] { QCoreApplication::processEvents(); }));
        info.hide();
        EXPECT_FALSE(info.Timer1->isActive());
    }
}

} // namespace
} // namespace quorvel
