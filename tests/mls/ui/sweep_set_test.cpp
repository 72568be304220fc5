// The sweep set-up offscreen: the default presets, a recalled preset coming back exactly as it
// was stored whatever the current limits, the steps of the frequency spins, and OK giving the
// generator a period of round(ms / 1000 · fs).

#include "core/language_texts.h"
#include "mls/ui/mls_window_support.h"
#include "mls/ui/sweep_set.h"
#include "platform/ini.h"
#include "support/temp_dir.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

namespace quorvel::test {
namespace {

TSinus generator() {
    TSinus p;
    p.Kind = kSignalSweep;
    p.F1 = 1000;
    p.F2 = 2000;
    p.SampleRate = 48000;
    p.Period = 48000;
    p.SweepLength = 48000;
    return p;
}

TEST(SweepSet, PresetsComeBackAsStored) {
    TempDir dir;
    const std::string file = (dir / "s.ini").string();
    {
        TSweepSet dialog(generator(), 48000, file);
        EXPECT_EQ(dialog.seStart->value(), 1000);
        EXPECT_EQ(dialog.seStop->value(), 2000);
        EXPECT_EQ(dialog.seLang->value(), 1000);
        for (int n = 1; n <= 4; ++n)
            EXPECT_EQ(dialog.Presets().Preset(n - 1), (TSweepPreset{20, 20000, 2000 << (n - 1)}));
        // The current limits (start at most 2000, stop at least 1000) do not bend the preset.
        dialog.P21Click(2);
        EXPECT_EQ(dialog.seStart->value(), 20);
        EXPECT_EQ(dialog.seStop->value(), 20000);
        EXPECT_EQ(dialog.seLang->value(), 4000);
        EXPECT_EQ(dialog.seStart->singleStep(), 1);
        EXPECT_EQ(dialog.seStop->singleStep(), 200);
        dialog.seStart->setValue(250);
        EXPECT_EQ(dialog.seStart->singleStep(), 10);
        dialog.seStop->setValue(7500);
        EXPECT_EQ(dialog.seStart->maximum(), 7500);
        dialog.seLang->setValue(3000);
        dialog.P12Click(2);
        dialog.P21Click(1);
        EXPECT_EQ(dialog.seStart->value(), 20);
        dialog.P21Click(2);
        EXPECT_EQ(dialog.seStart->value(), 250);
        EXPECT_EQ(dialog.seStop->value(), 7500);
        EXPECT_EQ(dialog.seLang->value(), 3000);
        const TSinus result = dialog.Result();
        EXPECT_EQ(result.F1, 250);
        EXPECT_EQ(result.F2, 7500);
        EXPECT_EQ(result.Period, 144000);
        EXPECT_EQ(result.SweepLength, 144000);
        EXPECT_EQ(result.DelayMs, 0);
    }
    // Closing the dialog stores the presets.
    EXPECT_EQ(platform::IniFile(file).ReadInteger("Sweepsignal1", "Start", 0), 250);
    EXPECT_EQ(platform::IniFile(file).ReadInteger("Sweepsignal3", "Zeit", 0), 16000);
}

TEST(SweepSet, PeriodRoundsAtOddRates) {
    TempDir dir;
    TSinus p = generator();
    p.SampleRate = 44100;
    TSweepSet dialog(p, 44100, (dir / "s.ini").string());
    dialog.seLang->setValue(1234);
    EXPECT_EQ(dialog.Result().Period, 54419); // 54419.4
    EXPECT_EQ(dialog.seStop->maximum(), 22050);
}

// Typed as a user types: a number beyond a box's range becomes its nearest limit, shown in the box
// and given to the generator, instead of losing the digit that left the range.
TEST(SweepSet, TypedNumbersOutsideTheRangeAreClampedAndShown) {
    struct Case {
        const char* box;
        const char* typed;
        Qt::Key end;
        int rate;
        int shown;
    };
    const Case cases[] = {
        {"seStop", "30000", Qt::Key_Return, 48000, 24000}, // half the rate
        {"seStop", "30000", Qt::Key_Enter, 44100, 22050},  // the keypad's Enter
        {"seStop", "15000", Qt::Key_Return, 48000, 15000}, // inside: as typed
        {"seStop", "500", Qt::Key_Return, 48000, 1000},    // below the start
        {"seStart", "5", Qt::Key_Return, 48000, 10},
        {"seStart", "5000", Qt::Key_Return, 48000, 2000}, // above the stop
        {"seLang", "45000", Qt::Key_Return, 48000, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.typed + " at " + std::to_string(c.rate));
        TempDir dir;
        TSinus p = generator();
        p.SampleRate = c.rate;
        TSweepSet dialog(p, c.rate, (dir / "s.ini").string());
        dialog.show();
        QSpinBox* box = dialog.findChild<QSpinBox*>(QString::fromLatin1(c.box));
        ASSERT_NE(box, nullptr);
        typeIntoBox(box, QString::fromLatin1(c.typed), c.end);
        EXPECT_EQ(box->value(), c.shown);
        EXPECT_EQ(box->text().toStdString(), std::to_string(c.shown));
        const TSinus result = dialog.Result();
        if (std::string(c.box) == "seStop") {
            EXPECT_EQ(result.F2, c.shown);
        }
        if (std::string(c.box) == "seStart") {
            EXPECT_EQ(result.F1, c.shown);
        }
        if (std::string(c.box) == "seLang") {
            EXPECT_EQ(result.Period, static_cast<std::int64_t>(c.shown) * c.rate / 1000);
        }
    }
}

// The pop-ups beside the three spin edits: the "..." button of each holds the usual values, and
// an item puts its value into the spin edit, with the limits and steps a typed value gets.
TEST(SweepSet, ValuePopupsFillTheirSpinEdits) {
    struct Case {
        const char* menu;
        const char* box;
        const char* caption;
        int shown;
        int items;
    };
    const Case cases[] = {
        {"pStart", "seStart", "250Hz", 250, 6},   {"pStart", "seStart", "20.0Hz", 20, 6},
        {"pStart", "seStart", "500Hz", 500, 6},   {"pStop", "seStop", "7.50kHz", 7500, 6},
        {"pStop", "seStop", "15.0kHz", 15000, 6}, {"pLang", "seLang", "1.00s", 1000, 5},
        {"pLang", "seLang", "20.00s", 20000, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.menu) + " " + c.caption);
        TempDir dir;
        TSinus p = generator();
        p.F2 = 16000;
        TSweepSet dialog(p, 48000, (dir / "s.ini").string());
        dialog.show();
        auto* button = dialog.findChild<QToolButton*>(QString::fromLatin1(c.menu) + "Button");
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible());
        auto* menu = button->findChild<TTBPopupMenu*>(QString::fromLatin1(c.menu));
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->Items().Count(), c.items);
        bool clicked = false;
        for (int i = 0; i < menu->Items().Count(); ++i) {
            TTBCustomItem& item = *menu->Items().Items(i);
            if (item.Caption() != c.caption) continue;
            item.OnClick(item);
            clicked = true;
        }
        ASSERT_TRUE(clicked);
        QSpinBox* box = dialog.findChild<QSpinBox*>(QString::fromLatin1(c.box));
        EXPECT_EQ(box->value(), c.shown);
        if (std::string(c.box) == "seStop") {
            EXPECT_EQ(dialog.seStart->maximum(), c.shown);
            EXPECT_EQ(dialog.Result().F2, c.shown);
        }
        if (std::string(c.box) == "seStart") {
            EXPECT_EQ(dialog.seStop->minimum(), c.shown);
            EXPECT_EQ(dialog.Result().F1, c.shown);
        }
        if (std::string(c.box) == "seLang") {
            EXPECT_EQ(dialog.Result().Period, static_cast<std::int64_t>(c.shown) * 48);
        }
    }
    // The length items are z1..z5; the unit stays after the box and its button.
    TempDir dir;
    TSweepSet dialog(generator(), 48000, (dir / "s.ini").string());
    dialog.show();
    auto* lengthButton = dialog.findChild<QToolButton*>(QStringLiteral("pLangButton"));
    ASSERT_NE(lengthButton, nullptr);
    const auto left = [&](QWidget* w) { return w->mapTo(&dialog, QPoint(0, 0)).x(); };
    EXPECT_LT(left(dialog.seLang), left(lengthButton));
    EXPECT_LT(left(lengthButton), left(dialog.Label6));
    ASSERT_NE(dialog.pLang, nullptr);
    for (int i = 0; i < dialog.pLang->Items().Count(); ++i)
        EXPECT_EQ(dialog.pLang->Items().Items(i)->Name(), "z" + std::to_string(i + 1));
}

} // namespace
} // namespace quorvel::test
