// The trace analyser's settings dialog: every caption from its language text (the marks' colour
// and width in a group of their own), the controls from the settings, the options hidden for the
// additional analyser, and what OK and cancel give back, the user level typed into the spin edit.
#include "core/language_texts.h"
#include "dsp/ui/trace_analyser_settings.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <algorithm>
#include <string>

namespace quorvel {
namespace {

class TraceAnalyserSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string texts;
        for (int n = 0; n <= 1200; ++n)
            texts += "T" + std::to_string(n) + "\r\n";
        LoadLanguageText(texts);
    }
    void TearDown() override { ClearLanguageTexts(); }

    static TATSettings stored() {
        TATSettings s;
        s.RangeID = 1;
        s.Benutzer = -5;
        s.Bereich = 1;
        s.Start = 0;
        s.Optionen = 1;
        s.Stift = 3;
        s.FARBE = 0x0000FF;
        return s;
    }
    // The group box a control stands in, if any.
    static const QGroupBox* groupOf(const QWidget* w) {
        for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (const auto* box = qobject_cast<const QGroupBox*>(p)) return box;
        return nullptr;
    }
    static QStringList captions(const QButtonGroup* group) {
        QStringList out;
        for (QAbstractButton* b : group->buttons())
            out << b->text();
        return out;
    }
};

TEST_F(TraceAnalyserSettingsTest, CaptionsComeFromTheLanguageTexts) {
    TTATSet dialog(stored());
    EXPECT_EQ(dialog.windowTitle(), "T819");
    EXPECT_EQ(dialog.RadioGroup1->title(), "T606");
    EXPECT_EQ(dialog.RadioGroup2->title(), "T607");
    EXPECT_EQ(captions(dialog.ranges), QStringList({"T608", "T609"}));
    EXPECT_EQ(dialog.RadioGroup3->title(), "T610");
    EXPECT_EQ(captions(dialog.starts), QStringList({"T612", "T611"})) << "from the edges first";
    EXPECT_EQ(dialog.GroupBox1->title(), "T613");
    EXPECT_EQ(dialog.CheckBox1->text(), "T614");
    EXPECT_EQ(dialog.BitBtn1->text(), "T830");
    EXPECT_EQ(dialog.BitBtn2->text(), "T408");
    EXPECT_EQ(dialog.Button1->text(), "T71");

    // The colour and the line width of the marks stand in the group box of text 605, with the
    // width's label.
    const QGroupBox* marks = groupOf(dialog.Button1);
    ASSERT_NE(marks, nullptr);
    EXPECT_EQ(marks->title(), "T605");
    EXPECT_EQ(groupOf(dialog.SpinEdit2), marks);
    bool widthLabel = false;
    for (const QLabel* l : marks->findChildren<QLabel*>())
        widthLabel = widthLabel || l->text() == "T104";
    EXPECT_TRUE(widthLabel);
}

TEST_F(TraceAnalyserSettingsTest, ControlsShowTheSettings) {
    struct Case {
        int zusatz;
        bool optionsShown;
        bool ticked;
    };
    for (const Case c : {Case{0, true, true}, Case{1, false, false}}) {
        SCOPED_TRACE(c.zusatz);
        TATSettings s = stored();
        s.Zusatz = c.zusatz;
        TTATSet dialog(s);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.levels->checkedId(), 1);
        EXPECT_EQ(dialog.SpinEdit1->value(), -5);
        EXPECT_EQ(dialog.ranges->checkedId(), 1);
        EXPECT_EQ(dialog.starts->checkedId(), 0);
        EXPECT_EQ(dialog.SpinEdit2->value(), 3);
        EXPECT_EQ(dialog.GroupBox1->isVisible(), c.optionsShown);
        EXPECT_EQ(dialog.CheckBox1->isChecked(), c.ticked);
        // The marks' colour (red as a GDI value 0x0000FF) is shown on its button.
        const QImage button = dialog.Button1->grab().toImage();
        const QColor face = button.pixelColor(6, button.height() / 2);
        EXPECT_GT(face.red() - std::max(face.green(), face.blue()), 60)
            << face.name().toStdString();
        ASSERT_NE(groupOf(dialog.Button1), nullptr);
        EXPECT_TRUE(groupOf(dialog.Button1)->isVisible());
    }
}

// The fourth level with -12 typed into its spin edit: OK gives the range -12; the other levels
// give -3, -6 and -10; cancel closes without accepting.
TEST_F(TraceAnalyserSettingsTest, OkGivesTheChosenLevelAndCancelNothing) {
    {
        TTATSet dialog(stored());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QAbstractButton* user = dialog.levels->button(3);
        QTest::mouseClick(user, Qt::LeftButton, {}, QPoint(6, user->height() / 2));
        dialog.SpinEdit1->setFocus();
        QTest::keyClick(dialog.SpinEdit1, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(dialog.SpinEdit1, "-12");
        QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        const TATSettings s = dialog.Settings();
        EXPECT_EQ(s.RangeID, 3);
        EXPECT_EQ(s.Benutzer, -12);
        EXPECT_DOUBLE_EQ(s.Range, -12.0);
    }
    const double levels[] = {-3.0, -6.0, -10.0};
    for (int id = 0; id < 3; ++id) {
        TTATSet dialog(stored());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QAbstractButton* level = dialog.levels->button(id);
        // On the round indicator at the button's left, as a user clicks it.
        QTest::mouseClick(level, Qt::LeftButton, {}, QPoint(6, level->height() / 2));
        QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
        EXPECT_DOUBLE_EQ(dialog.Settings().Range, levels[id]) << id;
    }
    TTATSet dialog(stored());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(dialog.BitBtn2, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace
} // namespace quorvel
