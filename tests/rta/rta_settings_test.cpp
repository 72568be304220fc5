// The live analyser's settings: the repair rules of each key on load, and a save read back.

#include "platform/ini.h"
#include "rta/rta_settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::test {
namespace {

// Checks how the live analyser's settings are read from an ini file, repaired and written back. A
// test writes key strings through an IniFile, loads an RTASettings for a given sample rate and
// compares its fields. The rate matters because the upper frequency limit and the delay in samples
// depend on it. Each test has its own temporary directory and so starts without a file, but the
// rounds of a loop share one file, and a key left by one round can reach the next. Opening the
// path again after a save shows what really got into the file.
class RTASettingsFile : public ::testing::Test {
protected:
    std::string file() const { return (temp / "ZORSettings140.ini").string(); }
    TempDir temp;
};

TEST_F(RTASettingsFile, MissingSectionGivesTheDefaults) {
    const platform::IniFile ini(file());
    const RTASettings s = LoadRTASettings(ini, 48000);
    // The loader does not return a plain default struct: with no stored range it sets the low end
    // to 16 and the high end to half the rate, 48000 / 2 = 24000.
    RTASettings expected;
    expected.FreqLow = 16.0;
    expected.FreqHigh = 24000.0;
    EXPECT_EQ(s, expected);
    // These numbers are pinned separately, because the comparison above would follow a changed
    // default in the struct without failing.
    EXPECT_EQ(s.LastMode, 2);
    EXPECT_EQ(s.LevelLimit, -80);
    EXPECT_EQ(s.TransferAverages, 16);
    EXPECT_EQ(s.LiveAddWidth, 2);
    EXPECT_EQ(s.OptiTraceWidth, 4);
}

struct RepairCase {
    const char* section;
    const char* key;
    const char* stored;
    // A pointer to member lets one table cover many settings, but only those of type int; the
    // double settings need tests of their own.
    int RTASettings::*field;
    int expected;
};

TEST_F(RTASettingsFile, OutOfRangeCountsAndSizesAreRepaired) {
    // Repair is not always clamping. A TAV of 1 is raised to 2, but 100 falls back to 16, whereas
    // FQAV clamps to 1 and 64. An impulse size that is too small, too large or no power of two
    // becomes 8192; 524288 is still accepted. 4294967294 does not fit a signed 32-bit integer and
    // is repaired like -1.
    const RepairCase cases[] = {
        {"RTA", "TAV", "1", &RTASettings::TransferAverages, 2},
        {"RTA", "TAV", "100", &RTASettings::TransferAverages, 16},
        {"RTA", "TAV", "64", &RTASettings::TransferAverages, 64},
        {"RTA", "FQAV", "0", &RTASettings::FFTAverages, 1},
        {"RTA", "FQAV", "500", &RTASettings::FFTAverages, 64},
        {"RTA", "BAV", "65", &RTASettings::BandAverages, 64},
        {"RTA", "IMPAV", "-3", &RTASettings::ImpedanceAverages, 1},
        {"RTAIR", "SIZE", "128", &RTASettings::ImpulseSize, 8192},
        {"RTAIR", "SIZE", "10000", &RTASettings::ImpulseSize, 8192},
        {"RTAIR", "SIZE", "1048576", &RTASettings::ImpulseSize, 8192},
        {"RTAIR", "SIZE", "65536", &RTASettings::ImpulseSize, 65536},
        {"RTAIR", "SIZE", "524288", &RTASettings::ImpulseSize, 524288},
        {"RTAIR", "AV", "-1", &RTASettings::ImpulseAverages, 2},
        {"RTA", "AVMtrans", "-1", &RTASettings::TransferAveraging, 1},
        {"RTA", "AVMtrans", "4294967294", &RTASettings::TransferAveraging, 1},
        {"RTA", "AVMtrans", "0", &RTASettings::TransferAveraging, 0},
    };
    for (const RepairCase& c : cases) {
        platform::IniFile ini(file());
        // Both sections are emptied so that a case is loaded with its own key alone and not with
        // those of earlier rounds.
        ini.EraseSection("RTA");
        ini.EraseSection("RTAIR");
        ini.WriteString(c.section, c.key, c.stored);
        const RTASettings s = LoadRTASettings(ini, 48000);
        EXPECT_EQ(s.*(c.field), c.expected) << c.section << "/" << c.key << "=" << c.stored;
    }
}

TEST_F(RTASettingsFile, FrequencyRangeRule) {
    struct Case {
        const char* low;
        const char* high;
        double expectedLow, expectedHigh;
    };
    // The high end is settled first: 0 or more than half the rate becomes 24000. A low end of zero
    // or less becomes 40, not the 16 of a missing key. The low end must also stay a factor of 1.3
    // below the high one, so 19000 under 20000 drops to 15384.6, while 100 to 130 is exactly that
    // factor and stays.
    const Case cases[] = {
        {"20", "0", 20.0, 24000.0},
        {"20", "30000", 20.0, 24000.0},
        {"0", "20000", 40.0, 20000.0},
        {"-5", "20000", 40.0, 20000.0},
        {"19000", "20000", 20000.0 / 1.3, 20000.0},
        {"100", "130", 100.0, 130.0},
    };
    for (const Case& c : cases) {
        platform::IniFile ini(file());
        // Each round overwrites both keys, so nothing has to be erased between the cases.
        ini.WriteString("RTA", "FQL", c.low);
        ini.WriteString("RTA", "FQH", c.high);
        const RTASettings s = LoadRTASettings(ini, 48000);
        EXPECT_DOUBLE_EQ(s.FreqLow, c.expectedLow) << c.low << " " << c.high;
        EXPECT_DOUBLE_EQ(s.FreqHigh, c.expectedHigh) << c.low << " " << c.high;
    }
    // An odd rate halves as an integer.
    platform::IniFile ini(file());
    ini.WriteString("RTA", "FQH", "0");
    EXPECT_DOUBLE_EQ(LoadRTASettings(ini, 44101).FreqHigh, 22050.0);
}

TEST_F(RTASettingsFile, ImpulseGainBelowAThousandthIsOne) {
    platform::IniFile ini(file());
    // A gain that is too small is replaced by 1, not raised to the smallest one allowed.
    ini.WriteString("RTAIR", "GAIN", "0");
    EXPECT_DOUBLE_EQ(LoadRTASettings(ini, 48000).ImpulseGain, 1.0);
    ini.WriteString("RTAIR", "GAIN", "0.5");
    EXPECT_DOUBLE_EQ(LoadRTASettings(ini, 48000).ImpulseGain, 0.5);
}

TEST_F(RTASettingsFile, WhatIsSavedReadsBack) {
    // A setting that is not saved reads back as its default, so only a value different from the
    // default proves the round trip. A new setting needs such a value here too.
    RTASettings s;
    s.FreqLow = 31.5;
    s.FreqHigh = 18000.0;
    s.CanMoveTrace = false;
    s.ShowCorrHandle = true;
    s.TimeMemSave = "/data/irs/last.qld";
    s.Jitter = 3;
    s.LevelOffsetTransfer = -4;
    s.LevelOffsetFFT = 5;
    s.LevelOffsetRTA = 6;
    s.CoherenceRange = 3.5;
    s.CursorToPeakFFT = true;
    s.ShowValueTransfer = false;
    s.FullAmp = true;
    s.TransferAveraging = 0;
    s.UseDbfs = false;
    s.SplitTransfer = 0.3;
    s.SplitImpedance = 0.6;
    s.MixCount = 120;
    s.DelaySamples = -321;
    // Loading also fills in the delay as it was set and its rate. Both must hold what a load at
    // 48000 yields, or the comparison of the whole struct fails.
    s.SetDelay = -321;
    s.SetDelayRate = 48000;
    s.LevelLimit = -66;
    s.FFTScaleStep = 6;
    s.TransferScaleStep = 3;
    s.Smoothing = 4;
    s.TransferAverages = 48;
    s.BandAverages = 9;
    s.ImpulseSize = 32768;
    s.ImpulseAverages = 7;
    s.ImpulseGain = 2.5;
    s.AddTrans = true;
    s.MaxTraceCurve = 3;
    s.ShowLiveAdd = true;
    s.InvertLiveAdd = true;
    s.LiveAddWidth = 5;
    s.PerfectTraceGain = true;
    s.OptiTraceWidth = 7;
    platform::IniFile ini(file());
    // The mode stored is the argument 4, not the struct's LastMode.
    ASSERT_TRUE(SaveRTASettings(ini, s, 4, 48000));
    RTASettings loaded = LoadRTASettings(platform::IniFile(file()), 48000);
    EXPECT_EQ(loaded.LastMode, 4);
    // LastMode was checked on its own and is put back, so that everything else can be compared at
    // once.
    loaded.LastMode = s.LastMode;
    EXPECT_EQ(loaded, s);
    // The fallback -1 tells a missing key from a stored 0.
    EXPECT_EQ(platform::IniFile(file()).ReadInteger("RTA", "Pinklevel", -1), 0);
    // Written with the spelling the program always had.
    EXPECT_EQ(platform::IniFile(file()).ReadString("RTA", "PerfectTraceGAin", ""), "1");
}

// The live delay is a time: found at one rate, it is the same time in samples at another. A file
// without its rate has the delay at the analyser's rate.
TEST_F(RTASettingsFile, TheDelayIsTheSameTimeAtEveryRate) {
    struct Case {
        const char* stored; // "Delay" and "DelayRate"; no rate: none stored
        const char* storedRate;
        std::int32_t rate, expected;
    };
    const Case cases[] = {
        {"120", "48000", 48000, 120}, {"120", "48000", 44100, 110}, // 110.25
        {"120", "48000", 96000, 240}, {"-50", "48000", 44100, -46}, // -45.94
        {"100", "44100", 48000, 109},                               // 108.84
        {"120", nullptr, 44100, 120}, {"120", "0", 96000, 120},
    };
    for (const Case& c : cases) {
        platform::IniFile ini(file());
        // Without this the case that stores no rate would find the DelayRate of the case before
        // it.
        ini.EraseSection("RTA");
        ini.WriteString("RTA", "Delay", c.stored);
        // A stored rate of 0 counts like a missing one: the 120 samples are taken as they are,
        // even at 96000.
        if (c.storedRate) ini.WriteString("RTA", "DelayRate", c.storedRate);
        EXPECT_EQ(LoadRTASettings(ini, c.rate).DelaySamples, c.expected)
            << c.stored << " at " << (c.storedRate ? c.storedRate : "-") << " read at " << c.rate;
    }
}

// Carried over rates unchanged, the delay keeps the time it was set with (48 kHz: 120 samples,
// then 44.1 kHz: 110, then 96 kHz: 240, not 239 from the 110); changed, it is kept as changed.
TEST_F(RTASettingsFile, ADelayCarriedOverRatesIsRoundedOnceAtEachRate) {
    {
        platform::IniFile ini(file());
        RTASettings s;
        // Only the delay itself is set; the save has to record it as a new delay found at 48000.
        s.DelaySamples = 120;
        ASSERT_TRUE(SaveRTASettings(ini, s, 2, 48000));
    }
    // Loads at one rate, optionally changes the delay, saves, and returns the delay as it was
    // read, before the change. State passes between calls through the file alone.
    const auto carry = [&](std::int32_t rate, std::int32_t change) {
        platform::IniFile ini(file());
        RTASettings s = LoadRTASettings(ini, rate);
        const std::int32_t read = s.DelaySamples;
        s.DelaySamples += change;
        EXPECT_TRUE(SaveRTASettings(ini, s, 2, rate));
        return read;
    };
    EXPECT_EQ(carry(44100, 0), 110);
    EXPECT_EQ(carry(96000, 0), 240);
    // Reads 110, then stores 111 as a new delay set at 44100; from here on the 120 at 48000 no
    // longer counts.
    EXPECT_EQ(carry(44100, 1), 110);
    // 111 * 48000 / 44100 = 120.8, read as 121. As it is saved unchanged, the file keeps 111 at
    // 44100, which the next two checks confirm.
    EXPECT_EQ(carry(48000, 0), 121);
    EXPECT_EQ(platform::IniFile(file()).ReadInteger("RTA", "Delay", 0), 111);
    EXPECT_EQ(platform::IniFile(file()).ReadInteger("RTA", "DelayRate", 0), 44100);
}

} // namespace
} // namespace quorvel::test
