// The MLS window's top bars as the user meets them: toolbars of the program's toolbar library in
// the window's top dock, whose items carry the window's captions and hints in their order, whose
// Start item starts and stops the measurement when clicked with the mouse, and whose rightmost
// items go behind the chevron first when the window gets narrow.

#include "../mls_rig.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "mls/signal_settings.h"
#include "mls/ui/mls_window.h"
#include "mls/ui/mls_window_support.h"
#include "platform/ini.h"
#include "support/temp_dir.h"
#include "toolbars/tb_view.h"
#include "toolbars/ui/tb_dock.h"
#include "toolbars/ui/tb_toolbar.h"
#include "toolbars/ui/tb_ui_support.h"
#include "toolbars/ui/tb_view_control.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace quorvel::test::mls_top_bar {
namespace {

constexpr int kRate = 48000;

class MlsTopBar : public ::testing::Test {
protected:
    void SetUp() override {
        platform::IniFile ini((dir / "settings.ini").string());
        ini.WriteInteger("MLSWhite", "Length", 16384);
        ini.WriteInteger("MLSWhite", "AV", 2);
        GlobalSettings().Messung.Art = kMeasureWhiteMls;
        GlobalSettings().Makro.Mode = -1;
        GlobalSettings().Reg.AveragesReset = false;
        IRDisplay().Reset();
        window = openMlsWindow(rig, (dir / "settings.ini").string(), kRate, QSize(1200, 640));
    }
    void TearDown() override {
        window->LeaveModule();
        window.reset();
    }

    TTBToolbar* bar(const char* name) const { return window->findChild<TTBToolbar*>(name); }
    // The toolbar's item of that name, null when there is none.
    static TTBCustomItem* item(TTBToolbar* bar, const std::string& name) {
        if (!bar) return nullptr;
        for (int i = 0; i < bar->Items().Count(); ++i)
            if (bar->Items().Items(i)->Name() == name) return bar->Items().Items(i);
        return nullptr;
    }
    // What the toolbar shows along it: captions of its items, "[name]" for a control.
    static std::vector<std::string> shown(TTBToolbar* bar) {
        std::vector<std::string> out;
        if (!bar) return out;
        for (int i = 0; i < bar->Items().Count(); ++i) {
            TTBCustomItem* it = bar->Items().Items(i);
            if (!it->Visible()) continue;
            auto* control = dynamic_cast<TTBControlItem*>(it);
            auto* widget = control ? dynamic_cast<TTBWidgetControl*>(control->Control()) : nullptr;
            out.push_back(widget ? "[" + widget->Widget()->objectName().toStdString() + "]"
                                 : it->Caption());
        }
        return out;
    }

    TempDir dir;
    MlsRig rig{kRate, pureDelay(3.0)};
    std::unique_ptr<TMLS> window;
};

TEST_F(MlsTopBar, IsMadeOfLibraryToolbarsWithTheCaptionsInOrder) {
    // No hand-made row of buttons is left above the views.
    EXPECT_TRUE(
        window->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
    auto* dock = window->findChild<TTBDock*>("Labdock");
    ASSERT_NE(dock, nullptr);
    // The evaluation bar, the user macros and the measurement bar, left to right on one row.
    const char* const order[] = {"TBToolbar6", "TBToolbar7", "tbLabMode"};
    const int captions[] = {3380, 3381, 3382};
    int right = -1;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(order[i]);
        TTBToolbar* t = bar(order[i]);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->CurrentDock(), dock);
        EXPECT_TRUE(t->isVisible());
        EXPECT_EQ(t->windowTitle().toStdString(), LanguageText(captions[i]));
        EXPECT_EQ(t->ChevronHint(), LanguageText(3383));
        EXPECT_GT(t->x(), right);
        right = t->x() + t->width() - 1;
    }
    EXPECT_EQ(shown(bar("TBToolbar6")),
              (std::vector<std::string>{LanguageText(58), LanguageText(3432), LanguageText(3113),
                                        LanguageText(160), LanguageText(3112), LanguageText(1345),
                                        LanguageText(786)}));
    // The room and the electrical macro, then the user macro: without a last macro the plain
    // macro caption.
    EXPECT_EQ(shown(bar("TBToolbar7")),
              (std::vector<std::string>{LanguageText(3440), LanguageText(3441), LanguageText(7)}));
    // The caption of the averaging item names the averages of the next measurement.
    EXPECT_EQ(shown(bar("tbLabMode")),
              (std::vector<std::string>{LanguageText(3110), "[cbMessModus]", LanguageText(3111),
                                        window->RESETAVERAGES1->text().toStdString()}));
    // The hints.
    EXPECT_EQ(item(bar("tbLabMode"), "tbRepeat")->Hint(), LanguageText(649));
    EXPECT_EQ(item(bar("tbLabMode"), "TBStart")->Hint(), MLSWhite().InfoText(kRate));
    EXPECT_EQ(item(bar("tbLabMode"), "tbAverages")->Hint(), LanguageText(3114));
    EXPECT_EQ(item(bar("TBToolbar6"), "labSTI")->Hint(), LanguageText(684));
    EXPECT_EQ(item(bar("TBToolbar7"), "tbSMM")->Hint(), LanguageText(7));
}

// The Start item starts the chosen signal and shows it running; a second click stops it. Repeat
// and the averaging item are check items that keep what they say.
TEST_F(MlsTopBar, ClicksOnTheItemsWorkAsTheUserExpects) {
    TTBCustomItem* start = item(bar("tbLabMode"), "TBStart");
    TTBCustomItem* repeat = item(bar("tbLabMode"), "tbRepeat");
    TTBCustomItem* averages = item(bar("tbLabMode"), "tbAverages");
    ASSERT_TRUE(start && repeat && averages);

    rig.startFeeder();
    ASSERT_TRUE(clickOnToolbar(start));
    EXPECT_TRUE(window->MeasurementActive());
    EXPECT_TRUE(start->Checked());
    // The signal is not changed under a running measurement.
    EXPECT_FALSE(window->cbMessModus->isEnabled());
    ASSERT_TRUE(clickOnToolbar(start));
    EXPECT_TRUE(waitFor([&] { return !window->MeasurementActive(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(start->Checked());
    EXPECT_TRUE(window->cbMessModus->isEnabled());
    rig.stopFeeder();

    ASSERT_TRUE(clickOnToolbar(repeat));
    EXPECT_TRUE(window->IsRepeatOn());
    EXPECT_TRUE(repeat->Checked());
    ASSERT_TRUE(clickOnToolbar(repeat));
    EXPECT_FALSE(window->IsRepeatOn());
    EXPECT_FALSE(repeat->Checked());

    ASSERT_TRUE(clickOnToolbar(averages));
    EXPECT_TRUE(GlobalSettings().Reg.AveragesReset);
    EXPECT_TRUE(averages->Checked());
    EXPECT_EQ(averages->Caption(), AveragesText(1));
    ASSERT_TRUE(clickOnToolbar(averages));
    EXPECT_FALSE(GlobalSettings().Reg.AveragesReset);
    EXPECT_EQ(averages->Caption(), AveragesText(2));

    // F4 is the Start item's key.
    rig.startFeeder();
    QTest::keyClick(window->pBTop32, Qt::Key_F4);
    EXPECT_TRUE(window->MeasurementActive());
    EXPECT_TRUE(start->Checked());
    QTest::keyClick(window->pBTop32, Qt::Key_F4);
    EXPECT_TRUE(waitFor([&] { return !window->MeasurementActive(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(start->Checked());
    rig.stopFeeder();
}

// The window cannot get narrower than its status bar; a large font (a user who reads better with
// one) makes the bars longer than that. The window opened with it and narrowed step by step.
TEST_F(MlsTopBar, ANarrowWindowHidesTheRightmostItemsFirst) {
    window->LeaveModule();
    window.reset();
    const QFont kept = QApplication::font();
    QFont large = kept;
    large.setPointSizeF(kept.pointSizeF() * 2.2);
    QApplication::setFont(large);
    window = openMlsWindow(rig, (dir / "settings.ini").string(), kRate, QSize(2400, 640));
    int clipped = 0;
    for (int width = 2400; width >= 600; width -= 100) {
        window->resize(width, 640);
        ServeUntil([&] { return window->width() == std::max(width, window->minimumWidth()); },
                   std::chrono::milliseconds(500));
        for (const char* name : {"TBToolbar6", "TBToolbar7", "tbLabMode"}) {
            TTBToolbar* t = bar(name);
            ASSERT_NE(t, nullptr) << name;
            SCOPED_TRACE(std::to_string(window->width()) + " px, " + name);
            const std::string order = test::shownAndClipped(*t);
            // Once one item went behind the chevron, so did every item right of it.
            EXPECT_EQ(order.find('S', std::min(order.find('C'), order.size())), std::string::npos)
                << order;
            clipped += static_cast<int>(std::count(order.begin(), order.end(), 'C'));
            // Every toolbar stays inside the window.
            EXPECT_LE(t->mapTo(window.get(), QPoint(t->width(), 0)).x(), window->width());
        }
    }
    QApplication::setFont(kept);
    // The widths tried do narrow the toolbars.
    EXPECT_GT(clipped, 0);
}

} // namespace
} // namespace quorvel::test::mls_top_bar
