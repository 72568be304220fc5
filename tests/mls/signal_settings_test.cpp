// The measurement signal settings and their ini sections.

#include "mls/signal_settings.h"
#include "platform/ini.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

// No one has written the ini file yet, so each Load must still return true and leave the built-in
// defaults in place. The sweep's total is twice its size: 2 · 65536 = 131072.
TEST(SignalSettings, DefaultsFromAFileWithoutSections) {
    TempDir dir;
    const std::string file = (dir / "s.ini").string();
    TMLSWhite white;
    TmlsPink pink;
    TMIR mir;
    TSweepMess sweep;
    ASSERT_TRUE(white.Load(file));
    ASSERT_TRUE(pink.Load(file));
    ASSERT_TRUE(mir.Load(file));
    ASSERT_TRUE(sweep.Load(file));
    for (const TSignalSettingsBase* s :
         {static_cast<TSignalSettingsBase*>(&white), static_cast<TSignalSettingsBase*>(&pink),
          static_cast<TSignalSettingsBase*>(&mir)}) {
        EXPECT_EQ(s->Length(), 16384);
        EXPECT_EQ(s->Averages(), 1);
        EXPECT_FALSE(s->CorrOn());
    }
    EXPECT_EQ(pink.MMode(), 10);
    EXPECT_TRUE(mir.Sync());
    EXPECT_EQ(mir.WinID(), 5);
    EXPECT_EQ(sweep.Size(), 65536);
    EXPECT_EQ(sweep.TotalLength(), 131072);
    EXPECT_DOUBLE_EQ(sweep.Low(), 40.0);
    EXPECT_DOUBLE_EQ(sweep.High(), 20000.0);
    EXPECT_EQ(sweep.Averages(), 1);
    EXPECT_FALSE(sweep.UseCC());
    EXPECT_EQ(sweep.STIFilter(), 0);
    EXPECT_FALSE(sweep.Short());
}

// The correction counts as on only if the flag is set and CFS equals Length. Here the flag is true
// in all three sections, but 32768 stands against 16384, so each class must load it as off.
TEST(SignalSettings, CorrectionOnlyForTheLengthItWasMadeFor) {
    TempDir dir;
    const std::string file = (dir / "s.ini").string();
    platform::IniFile ini(file);
    for (const char* section : {"MLSWhite", "MLSPink", "MIR"}) {
        ini.WriteInteger(section, "Length", 32768);
        ini.WriteInteger(section, "CFS", 16384);
        ini.WriteBool(section, "corron", true);
    }
    TMLSWhite white;
    TmlsPink pink;
    TMIR mir;
    white.Load(file);
    pink.Load(file);
    mir.Load(file);
    EXPECT_FALSE(white.CorrOn());
    EXPECT_FALSE(pink.CorrOn());
    EXPECT_FALSE(mir.CorrOn());
    // Pink saves the flag off while the lengths differ; white saves it as held.
    pink.SetCorrOn(true);
    white.SetCorrOn(true);
    ASSERT_TRUE(pink.Save(file));
    ASSERT_TRUE(white.Save(file));
    // Each default passed here is the opposite of the expected value, so a key that Save failed to
    // write makes the check fail instead of passing by chance.
    EXPECT_FALSE(ini.ReadBool("MLSPink", "CorrOn", true));
    EXPECT_TRUE(ini.ReadBool("MLSWhite", "CorrOn", false));
}

// The lengths accepted for white noise are powers of two from 4096 to 524288. A value such as
// 20000 lies in that range but is no power of two, so it becomes 16384 and is not rounded to a
// neighbour.
TEST(SignalSettings, LengthsOutsideTheBuffersTakeTheDefault) {
    TempDir dir;
    const std::string file = (dir / "s.ini").string();
    platform::IniFile ini(file);
    struct Case {
        int length;
        int loaded;
    };
    for (const Case c :
         {Case{4096, 4096}, Case{524288, 524288}, Case{1048576, 16384}, Case{2048, 16384},
          Case{20000, 16384}, Case{0, 16384}, Case{-4096, 16384}}) {
        ini.WriteInteger("MLSWhite", "Length", c.length);
        // A new object for each case: a length kept from the pass before could otherwise hide a
        // Load that ignored the file.
        TMLSWhite white;
        white.Load(file);
        EXPECT_EQ(white.Length(), c.loaded) << c.length;
    }
    // The sweep has a lower upper limit than the noise, because its total is twice its size:
    // 262144 already gives 524288, so a size of 524288 falls back to 65536.
    for (const Case c :
         {Case{16384, 16384}, Case{262144, 262144}, Case{524288, 65536}, Case{1000, 65536}}) {
        ini.WriteInteger("Sweep", "size", c.length);
        TSweepMess sweep;
        sweep.Load(file);
        EXPECT_EQ(sweep.Size(), c.loaded) << c.length;
        EXPECT_EQ(sweep.TotalLength(), 2 * c.loaded);
    }
}

// Every value set here differs from its default, so a Load that read nothing would fail the
// comparison.
TEST(SignalSettings, RoundTripAndShortSweep) {
    TempDir dir;
    const std::string file = (dir / "s.ini").string();
    TSweepMess sweep;
    sweep.SetSize(32768);
    sweep.SetLow(100);
    sweep.SetHigh(15000);
    sweep.SetAverages(4);
    sweep.SetShort(true);
    sweep.SetSTIFilter(2);
    ASSERT_TRUE(sweep.Save(file));
    TSweepMess again;
    ASSERT_TRUE(again.Load(file));
    EXPECT_EQ(again.Size(), 32768);
    EXPECT_DOUBLE_EQ(again.Low(), 100);
    EXPECT_DOUBLE_EQ(again.High(), 15000);
    EXPECT_EQ(again.Averages(), 4);
    EXPECT_EQ(again.STIFilter(), 2);
    EXPECT_EQ(again.SweepLength(), kShortSweepLength);
    // The short flag only overrides what SweepLength returns. The stored size must survive it, so
    // switching the flag off gives 32768 again.
    again.SetShort(false);
    EXPECT_EQ(again.SweepLength(), 32768);

    TMIR mir;
    mir.SetLength(65536);
    mir.SetAverages(8);
    mir.SetSync(false);
    mir.SetWinID(2);
    // The MIR is saved into the file that already holds the sweep, each under its own section.
    ASSERT_TRUE(mir.Save(file));
    TMIR mir2;
    ASSERT_TRUE(mir2.Load(file));
    EXPECT_EQ(mir2.Length(), 65536);
    EXPECT_EQ(mir2.Averages(), 8);
    EXPECT_FALSE(mir2.Sync());
    EXPECT_EQ(mir2.WinID(), 2);
}

} // namespace
} // namespace quorvel::test
