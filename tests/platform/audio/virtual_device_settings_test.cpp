/*
 * Checks how device settings pass to and from the "Virtual" section of an ini file. What is saved
 * must load as an equal struct, and absent or unusable values must give defaults without
 * disturbing the other fields. Filters are stored as text under numbered keys, so their parsing
 * and formatting are also tested directly. Temporary directories keep the tests' files apart.
 */
#include "platform/audio/virtual_device_settings.h"

#include "platform/ini.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace quorvel::platform {
namespace {

TEST(VirtualDeviceSettingsTest, MissingSectionGivesTheDefaults) {
    test::TempDir dir;
    IniFile ini((dir / "AudioSettings140.ini").string());
    const VirtualDeviceSettings s = LoadVirtualDeviceSettings(ini);
    EXPECT_EQ(s.delayMs, 2.5);
    EXPECT_EQ(s.gainDb, -6.0);
    EXPECT_TRUE(s.biquads.empty());
    EXPECT_EQ(s.room, VirtualRoom::Synthesised);
    for (double t : s.decayTimes)
        EXPECT_EQ(t, 0.6);
    EXPECT_EQ(s.noiseDb, -70.0);
}

TEST(VirtualDeviceSettingsTest, SavedSettingsReadBackExactly) {
    test::TempDir dir;
    IniFile ini((dir / "AudioSettings140.ini").string());
    ASSERT_TRUE(ini.WriteInteger("WAVE", "IBS", 2000)); // other sections stay
    VirtualDeviceSettings s;
    // One third has no finite decimal form, so the equality below holds only if enough digits are
    // written to restore the same double.
    s.delayMs = 1.0 / 3.0;
    s.gainDb = -12.25;
    s.biquads = {{0.1, 0.2, 0.1, -1.1, 0.3}, {1, -1.9633164826, 0.98, -1.96, 0.9636528758}};
    s.room = VirtualRoom::File;
    s.roomFile = "/home/ich/Räume/kirche.wav";
    s.decayTimes = {2.1, 2.0, 1.9, 1.7, 1.5, 1.2, 0.9, 0.6};
    s.noiseDb = -95.5;
    ASSERT_TRUE(SaveVirtualDeviceSettings(ini, s));
    // A second IniFile on the same name is used, so the values have to come from the file and not
    // from the state of the first object.
    EXPECT_EQ(LoadVirtualDeviceSettings(IniFile(ini.FileName())), s);
    // Written as WAVE and IBS: saving must leave foreign sections alone, and lookup ignores case.
    EXPECT_EQ(ini.ReadInteger("wave", "ibs", 0), 2000);
    EXPECT_EQ(ini.ReadString("Virtual", "Biquad1"), "0.1 0.2 0.1 -1.1 0.3");

    s.biquads.resize(1); // the second slot is removed, not left behind
    ASSERT_TRUE(SaveVirtualDeviceSettings(ini, s));
    EXPECT_FALSE(ini.ValueExists("Virtual", "Biquad2"));
    EXPECT_EQ(LoadVirtualDeviceSettings(ini), s);
}

TEST(VirtualDeviceSettingsTest, UnusableValuesFallBackToTheDefault) {
    struct Case {
        const char* key;
        const char* text;
    };
    const Case cases[] = {
        {"DelayMs", "-1"},   {"DelayMs", "1e9"}, {"DelayMs", "nan"}, {"GainDb", "abc"},
        {"GainDb", "INF"},   {"GainDb", "500"},  {"Room", "3"},      {"Room", "-1"},
        {"T500", "0"},       {"T500", "11"},     {"T500", "-INF"},   {"NoiseDb", "NAN"},
        {"NoiseDb", "-INF"},
    };
    const VirtualDeviceSettings defaults;
    for (const Case& c : cases) {
        // A new directory per case, so that exactly one bad key is present when the whole struct
        // is compared with the defaults.
        test::TempDir dir;
        IniFile ini((dir / "a.ini").string());
        ASSERT_TRUE(ini.WriteString("Virtual", c.key, c.text));
        EXPECT_EQ(LoadVirtualDeviceSettings(ini), defaults) << c.key << "=" << c.text;
    }
    test::TempDir dir;
    IniFile ini((dir / "a.ini").string());
    ini.WriteString("Virtual", "NoiseDb", "-300");
    EXPECT_EQ(LoadVirtualDeviceSettings(ini).noiseDb, -300.0);
    // Too loud a level is limited to 0 instead of falling back to -70, unlike the out-of-range
    // values above.
    ini.WriteString("Virtual", "NoiseDb", "10");
    EXPECT_EQ(LoadVirtualDeviceSettings(ini).noiseDb, 0.0);
}

TEST(VirtualDeviceSettingsTest, FilterTexts) {
    struct Case {
        const char* text;
        bool usable;
    };
    const Case cases[] = {
        {"1 0 0 0 0", true},
        {"  0.5\t0.25 0 -0.5  0.1 ", true},
        {"1 0 0 0", false},     // four numbers
        {"1 0 0 0 0 0", false}, // six
        {"1 0 0 -2 1", false},  // unstable
        {"1 0 0 x 0", false},
        {"1 0 0 0 INF", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseBiquad(c.text).has_value(), c.usable) << c.text;
    // 0.1 + 0.2 is 0.30000000000000004, which rounding to a few digits would turn into 0.3. The
    // last two numbers give a double pole at 0.75, so the parser's stability check lets the text
    // through.
    const BiquadCoefficients odd{0.1 + 0.2, -1.0 / 3.0, 1e-7, -1.5, 0.5625};
    EXPECT_EQ(ParseBiquad(FormatBiquad(odd)), odd);

    // Unusable filters are skipped; the usable ones keep their order.
    test::TempDir dir;
    IniFile ini((dir / "a.ini").string());
    // Slot 1 is unstable and slot 2 absent, yet reading must go on: slots 3 and 4 become entries 0
    // and 1.
    ini.WriteString("Virtual", "Biquad1", "1 0 0 -2 1");
    ini.WriteString("Virtual", "Biquad3", "0.5 0 0 0 0");
    ini.WriteString("Virtual", "Biquad4", "0.25 0 0 0 0");
    const auto s = LoadVirtualDeviceSettings(ini);
    ASSERT_EQ(s.biquads.size(), 2u);
    EXPECT_EQ(s.biquads[0].b0, 0.5);
    EXPECT_EQ(s.biquads[1].b0, 0.25);
}

} // namespace
} // namespace quorvel::platform
