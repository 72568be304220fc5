// The sweep set-up offscreen: the default presets, a recalled preset coming back exactly as it
// was stored whatever the current limits, the steps of the frequency spins, and OK giving the
// generator a period of round(ms / 1000 · fs).

#include "core/language_texts.h"
#include "mls/ui/sweep_set.h"
#include "platform/ini.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QSpinBox>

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

} // namespace
} // namespace quorvel::test
