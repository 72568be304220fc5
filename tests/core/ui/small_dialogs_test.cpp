#include "core/ui/small_dialogs.h"

#include "support/wait.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

namespace quorvel {
namespace {

TEST(SmallDialogs, SilentBoxButtonIsAtLeast150PixelsWide) {
    TMBSilent box;
    box.Setup("Caption", "Hi", "OK");
    EXPECT_EQ(box.Panel1->width(), TMBSilent::kMinTextWidth);
    EXPECT_EQ(box.windowTitle(), "Caption");
    EXPECT_TRUE(box.Panel1->font().bold());
    const QString longText(80, QChar('W'));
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

// The window blinks while it is shown; hidden, its timer rests, and it blinks again when shown.
TEST(LevelInfo, BlinksWhileShownOnly) {
    TLevelInfo info;
    info.ShowText("Level too high", 1);
    EXPECT_FALSE(info.Timer1->isActive());
    for (int round = 0; round < 2; ++round) {
        info.show();
        EXPECT_TRUE(info.Timer1->isActive());
        const bool phase = info.BlinkPhase();
        EXPECT_TRUE(test::PollUntil([&] { return info.BlinkPhase() != phase; }, test::kWaitLimit,
                                    [] { QCoreApplication::processEvents(); }));
        info.hide();
        EXPECT_FALSE(info.Timer1->isActive());
    }
}

} // namespace
} // namespace quorvel
