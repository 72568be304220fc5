/*
 * Checks the colour scheme record, its factory presets and the settings file that stores them. A
 * TZORGUI is built over a settings path; LoadPreset and SavePreset carry a caller's record between
 * file and memory, while LoadDefaults, or SetPresetNumber followed by LoadCurrentPreset, fills the
 * live scheme that Color, SetColor and GetSchemeRecord work on. Failed loads are judged by the
 * error log in the same user folder. The system colour resolver is set outside these objects, so
 * the test that replaces it also empties it again.
 */
#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "isolated_user.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class ColourSchemeTest : public ::testing::Test {
protected:
    // Only a path: the file is absent until a test writes or saves it, which is the first-start
    // case some tests need.
    std::string settingsFile() const { return (user.dir / "ZORSettings140.ini").string(); }
    void writeSettings(const std::string& text) { test::writeFile(settingsFile(), text); }
    std::string logText() const { return test::readFile(user.dir / "log" / kErrorLogFileName); }

    // gtest builds the fixture anew for each test, so each one gets an IsolatedUser of its own.
    test::IsolatedUser user;
};

TEST_F(ColourSchemeTest, FactorySchemesFollowTheirRules) {
    for (int k = 0; k < kSchemePresetCount; ++k) {
        TGUIScheme rec;
        TZORGUI::DefaultScheme(k, rec);
        // The live analyser's two extra curves copy the sum and EQ colours.
        EXPECT_EQ(rec.Color(38), rec.Color(35)) << k;
        EXPECT_EQ(rec.Color(39), rec.Color(36)) << k;
        // Dark graph background for presets 0 and 1, white for 2 and 3.
        EXPECT_EQ(rec.Color(1), k < 2 ? 0x1F1F1F : 0xFFFFFF) << k;
        // From here on the values are the same for every preset; only colours differ between them.
        EXPECT_TRUE(rec.UseSkin);
        EXPECT_EQ(rec.sgLabel, 11);
        EXPECT_EQ(rec.sgInfo, 11);
        EXPECT_EQ(rec.sgCursor, 9);
        EXPECT_FALSE(rec.solidLabel);
        EXPECT_FALSE(rec.solidCursor);
        EXPECT_EQ(rec.Circle, 5);
        EXPECT_FALSE(rec.PinkGrid);
        EXPECT_EQ(rec.Menu, 1);
        EXPECT_TRUE(rec.CenterLine);
        EXPECT_EQ(rec.Status, 0u);
    }
    TGUIScheme rec;
    TZORGUI::DefaultScheme(1, rec);
    EXPECT_EQ(rec.Color(10), 0xFFFFFF);
    EXPECT_EQ(rec.Color(15), 0x5F5F5F);
    EXPECT_EQ(rec.Color(40), 0xC0C0C0);
    TZORGUI::DefaultScheme(3, rec);
    EXPECT_EQ(rec.Color(34), 0x55AAFF);
    EXPECT_EQ(rec.Color(23), 0x151515);
    TGUIScheme outside;
    // 9 is no preset number; DefaultScheme then fills in preset 0 instead of failing.
    TZORGUI::DefaultScheme(9, outside);
    TZORGUI::DefaultScheme(0, rec);
    EXPECT_EQ(outside, rec);
}

TEST_F(ColourSchemeTest, NothingLoadedAnswersTheStartValues) {
    TZORGUI gui(settingsFile());
    EXPECT_EQ(gui.PresetNumber(), -1);
    EXPECT_EQ(gui.LabelFontSize(), 7);
    EXPECT_FALSE(gui.SolidLabel());
    TGUIScheme rec;
    TZORGUI::DefaultScheme(2, rec);
    // The record holds preset 2 beforehand, so that GetScheme writing anything into it would show.
    const TGUIScheme before = rec;
    gui.GetScheme(rec);
    EXPECT_EQ(rec, before);
    // Before a load SetScheme is ignored too: none of preset 2's values reach the live record,
    // which still equals a fresh one.
    gui.SetScheme(rec);
    TGUIScheme live;
    gui.GetSchemeRecord(live);
    EXPECT_EQ(live, TGUIScheme{});

    gui.LoadDefaults();
    EXPECT_EQ(gui.PresetNumber(), 0);
    EXPECT_EQ(gui.LabelFontSize(), 11);
    EXPECT_EQ(gui.Color(1), 0x1F1F1Fu);
    EXPECT_TRUE(gui.UseSkin());
}

TEST_F(ColourSchemeTest, ColoursByNumberWithSystemColoursResolved) {
    TZORGUI gui(settingsFile());
    gui.LoadDefaults();
    // Colours are numbered 1 to 40. Any other number reads as yellow (0x00FFFF is full red and
    // green, no blue) and cannot be set.
    for (const int n : {0, 41, -1, 1000})
        EXPECT_EQ(gui.Color(n), 0x00FFFFu) << n;
    EXPECT_FALSE(gui.SetColor(41, 1));
    EXPECT_FALSE(gui.SetColor(0, 1));
    // SetColor answers whether the stored value changed, so setting the colour preset 0 already
    // has gives false.
    EXPECT_FALSE(gui.SetColor(2, 0xFFC140)); // unchanged
    EXPECT_TRUE(gui.SetColor(2, 0x123456));
    EXPECT_EQ(gui.Color(2), 0x123456u);
    // 0x00BBGGRR becomes 0xAARRGGBB.
    EXPECT_EQ(gui.Color32(2), 0xFF563412u);

    // The reference to the system colour is stored, not its present value. That is why Color(5)
    // follows the resolver installed below without another SetColor.
    ASSERT_TRUE(gui.SetColor(5, SystemColour(kSysColourBtnFace)));
    EXPECT_EQ(gui.Color(5), ResolveSystemColour(kSysColourBtnFace));
    // Taken before the resolver is replaced, to compare with afterwards.
    const std::uint32_t light = ResolveSystemColour(kSysColourWindow);
    SetSystemColourResolver([](int index) -> std::optional<std::uint32_t> {
        if (index == kSysColourBtnFace) return 0x0A0B0Cu;
        return std::nullopt;
    });
    EXPECT_EQ(gui.Color(5), 0x0A0B0Cu);
    EXPECT_EQ(gui.Color32(5), 0xFF0C0B0Au);
    // The resolver had no answer for this index, so the built-in value still holds.
    EXPECT_EQ(ResolveSystemColour(kSysColourWindow), light);
    // The resolver outlives this gui; left in place it would change the system colours of later
    // tests.
    SetSystemColourResolver({});
}

TEST_F(ColourSchemeTest, PresetNumberAndMenuStyleRules) {
    TZORGUI gui(settingsFile());
    // The number can be chosen before anything is loaded; a refused one leaves it as it was.
    for (const int k : {4, -1, 255})
        EXPECT_FALSE(gui.SetPresetNumber(k)) << k;
    EXPECT_TRUE(gui.SetPresetNumber(2));
    EXPECT_FALSE(gui.SetPresetNumber(2));
    EXPECT_EQ(gui.PresetNumber(), 2);

    gui.LoadDefaults();
    EXPECT_EQ(gui.MenuStyle(), 1);
    EXPECT_FALSE(gui.SetMenuStyle(1));
    EXPECT_TRUE(gui.SetMenuStyle(0));
    EXPECT_FALSE(gui.SetMenuStyle(5)); // a valid stored value is left alone
    EXPECT_FALSE(gui.SetMenuStyle(-2));

    TGUIScheme rec;
    gui.GetSchemeRecord(rec);
    // SetScheme takes the record unchecked, so this is the way to get an invalid menu style into
    // the live scheme.
    rec.Menu = 7;
    gui.SetScheme(rec);
    EXPECT_EQ(gui.MenuStyle(), 0);
    // 5 is invalid as well, but so is the stored 7: the call replaces it by 0 and reports a
    // change. With a valid value stored, the same call did nothing above.
    EXPECT_TRUE(gui.SetMenuStyle(5));
    gui.GetSchemeRecord(rec);
    // Read from the record, as MenuStyle() already answered 0 while 7 was stored.
    EXPECT_EQ(rec.Menu, 0);
}

TEST_F(ColourSchemeTest, PresetNeverSavedLoadsFactoryColoursWithReaderDefaults) {
    TZORGUI gui(settingsFile());
    TGUIScheme rec;
    gui.LoadPreset(2, rec);
    TGUIScheme factory;
    TZORGUI::DefaultScheme(2, factory);
    // Stops at 39 because colour 40 has a rule of its own, checked next.
    for (int k = 1; k <= 39; ++k)
        EXPECT_EQ(rec.Color(k), factory.Color(k)) << k;
    // No "Gui-Version": colour 40 follows colour 22.
    EXPECT_EQ(rec.Color(40), factory.Color(22));
    // These are the reader's defaults for missing keys, not the factory values: 8 instead of 11
    // for sgLabel, 3 instead of 5 for Circle, no skin instead of a skin.
    EXPECT_EQ(rec.sgLabel, 8);
    EXPECT_EQ(rec.sgInfo, 8);
    EXPECT_EQ(rec.sgCursor, 8);
    EXPECT_TRUE(rec.solidLabel);
    EXPECT_TRUE(rec.solidCursor);
    EXPECT_EQ(rec.Circle, 3);
    EXPECT_FALSE(rec.PinkGrid);
    EXPECT_EQ(rec.Menu, 0);
    EXPECT_FALSE(rec.CenterLine);
    EXPECT_FALSE(rec.UseSkin);
    EXPECT_EQ(rec.Status, 0u);
    // A missing settings file is a normal start and is not reported.
    EXPECT_EQ(logText(), "");
}

TEST_F(ColourSchemeTest, ColourFortyAndThirtySevenRules) {
    struct Case {
        const char* section;
        std::int32_t colour40;
        std::int32_t colour37;
    };
    // Without Gui-Version, colour 40 copies colour 22 and a stored Farbe 40 is ignored: the first
    // case gives 4660, the fourth the factory colour 22, 0x316464. With Gui-Version=1 it is read,
    // or falls back to 0xC0C0C0. Colour 37 stored as 0 becomes yellow, while 17 is kept and a
    // missing key gives 0x009595. The last case shows that section and key names ignore case and
    // that a negative number, 0x8000000F as signed 32 bits, passes unchanged.
    const Case cases[] = {
        {"[GUI 1]\nFarbe 22=4660\nFarbe 37=0\n", 4660, 0x00FFFF},
        {"[GUI 1]\nGui-Version=1\nFarbe 22=4660\nFarbe 37=17\n", 0xC0C0C0, 17},
        {"[GUI 1]\nGui-Version=1\nFarbe 40=99\n", 99, 0x009595},
        {"[GUI 1]\nFarbe 40=99\n", 0x316464, 0x009595},
        {"[gui 1]\nGUI-VERSION=1\nFARBE 40=-2147483633\n", -2147483633, 0x009595},
    };
    for (const Case& c : cases) {
        writeSettings(c.section);
        TZORGUI gui(settingsFile());
        TGUIScheme rec;
        gui.LoadPreset(1, rec);
        EXPECT_EQ(rec.Color(40), c.colour40) << c.section;
        EXPECT_EQ(rec.Color(37), c.colour37) << c.section;
    }
}

TEST_F(ColourSchemeTest, SavedPresetLoadsBackUnchanged) {
    TGUIScheme rec;
    TZORGUI::DefaultScheme(3, rec);
    // Gives each colour a different value, so that swapped keys would show; 0x010203 is the 66051
    // expected in the file below.
    for (int k = 1; k <= kSchemeColourCount; ++k)
        rec.Color(k) = 0x010203 * k;
    // Has to come back as the reference, not as the colour it resolves to.
    rec.Color(21) = SystemColour(kSysColourWindow);
    rec.UseSkin = false;
    rec.sgLabel = 25;
    rec.sgInfo = 2;
    rec.sgCursor = 13;
    rec.solidLabel = true;
    rec.solidCursor = true;
    rec.Circle = 50;
    rec.PinkGrid = true;
    rec.Menu = 0;
    rec.CenterLine = false;
    // The largest unsigned value: it must be written as 4294967295, since a Status of -1 makes a
    // load fail.
    rec.Status = 0xFFFFFFFFu;
    // A section of someone else, which saving must leave as it is.
    writeSettings("[Other]\nKeep=1\n");
    TZORGUI gui(settingsFile());
    ASSERT_TRUE(gui.SavePreset(3, rec));
    TGUIScheme back;
    gui.LoadPreset(3, back);
    EXPECT_EQ(back, rec);

    const std::string text = test::readFile(settingsFile());
    // The new section goes after the old text and a blank line. Gui-Version has to be in it, or
    // loading would replace colour 40 by colour 22.
    EXPECT_TRUE(text.starts_with("[Other]\nKeep=1\n\n[GUI 3]\nGui-Version=1\nFarbe 1=66051\n"))
        << text;
    EXPECT_NE(text.find("\nuseSkin=0\nsgLabel=25\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nCenter Line=0\nStatus=4294967295\n"), std::string::npos) << text;

    // The live scheme takes it through the current preset.
    ASSERT_TRUE(gui.SetPresetNumber(3));
    // Reads the preset chosen just before, so the number has to be set first.
    gui.LoadCurrentPreset();
    TGUIScheme live;
    gui.GetSchemeRecord(live);
    EXPECT_EQ(live, rec);
}

TEST_F(ColourSchemeTest, ALiveSchemeNeverSavedIsKeptAsItsPresetOnce) {
    // A first start: no settings file, the factory scheme is live.
    TZORGUI first(settingsFile());
    first.LoadDefaults();
    TGUIScheme shown;
    first.GetSchemeRecord(shown);
    // Writes the live scheme into the section of its preset, which is possible only because that
    // section does not exist yet.
    ASSERT_TRUE(first.KeepLiveSchemeAsPreset());
    // The next start loads what the first showed, not the reader's defaults.
    TZORGUI second(settingsFile());
    // Both calls report a change, from -1 to 1 and from 1 to 0, and leave preset 0 chosen for the
    // load.
    ASSERT_TRUE(second.SetPresetNumber(1) && second.SetPresetNumber(0));
    second.LoadCurrentPreset();
    TGUIScheme loaded;
    second.GetSchemeRecord(loaded);
    EXPECT_EQ(loaded, shown);
    EXPECT_TRUE(loaded.UseSkin);
    EXPECT_EQ(loaded.sgLabel, 11);

    // A preset that is stored is the colour page's business: never overwritten from here.
    second.SetColor(1, 0x123456);
    // The live scheme now differs from the stored one, so an overwrite would show in the reload
    // below.
    EXPECT_FALSE(second.KeepLiveSchemeAsPreset());
    TGUIScheme again;
    second.LoadPreset(0, again);
    EXPECT_EQ(again, shown);
    // Nothing loaded, nothing kept.
    fs::remove(settingsFile());
    EXPECT_FALSE(TZORGUI(settingsFile()).KeepLiveSchemeAsPreset());
    EXPECT_FALSE(fs::exists(settingsFile()));
}

// PinkGrid and Menu are taken from the file, but Center Line=0 and UseSkin=0 are not. Center Line
// even stands before Status in the text, so the place of a key in the file does not decide what is
// taken.
TEST_F(ColourSchemeTest, NegativeStatusStopsTheLoadAndIsLogged) {
    writeSettings("[GUI 0]\nGui-Version=1\nFarbe 2=5\nsgLabel=20\nPinkGrid=1\nMenu=0\n"
                  "Center Line=0\nStatus=-1\nUseSkin=0\n");
    TZORGUI gui(settingsFile());
    TGUIScheme rec;
    gui.LoadPreset(0, rec);
    EXPECT_NE(logText().find("Loading Color Preset: 0 faild, ID: 13"), std::string::npos)
        << logText();
    // Filled as far as it came; factory values for the rest.
    EXPECT_EQ(rec.Color(2), 5);
    EXPECT_EQ(rec.sgLabel, 20);
    EXPECT_TRUE(rec.PinkGrid);
    EXPECT_EQ(rec.Menu, 0);
    EXPECT_TRUE(rec.CenterLine);
    EXPECT_EQ(rec.Status, 0u);
    EXPECT_TRUE(rec.UseSkin);
}

TEST_F(ColourSchemeTest, UnreadableSettingsFileGivesTheFactorySchemeAndIsLogged) {
    // Settings that exist but cannot be read, for every user root included: a folder and a
    // pipe in the file's place; for other users also a file without read permission.
    struct Case {
        const char* what;
        void (*make)(const std::string& path);
    };
    std::vector<Case> cases = {
        {"a folder", [](const std::string& path) { fs::create_directory(path); }},
        {"a pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
    };
    // Root reads files whatever their permission bits say, so for root this case would load
    // normally.
    if (::geteuid() != 0)
        cases.push_back({"a file without permissions", [](const std::string& path) {
                             test::writeFile(path, "[GUI 2]\nFarbe 1=5\n");
                             ::chmod(path.c_str(), 0);
                         }});
    const std::string failed = "Loading Color Preset: 2 faild, ID: 4";
    // All cases share one log that keeps growing; each must add exactly one report, so the count
    // expected is 1, then 2, then 3.
    std::size_t reports = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left; remove_all also takes a folder or a pipe.
        fs::remove_all(settingsFile());
        c.make(settingsFile());
        TZORGUI gui(settingsFile());
        TGUIScheme rec;
        TZORGUI::DefaultScheme(2, rec);
        rec.Color(1) = 5; // what a readable file would have given
        // Opening a pipe for reading normally waits for a writer, and there is none here, so the
        // load must also return instead of hanging.
        gui.LoadPreset(2, rec);
        TGUIScheme factory;
        TZORGUI::DefaultScheme(2, factory);
        // The full factory scheme, sizes and switches included, unlike a missing file, which gives
        // the reader's defaults.
        EXPECT_EQ(rec, factory);
        const std::string log = logText();
        std::size_t found = 0;
        for (std::size_t at = log.find(failed); at != std::string::npos;
             at = log.find(failed, at + 1))
            ++found;
        EXPECT_EQ(found, ++reports) << log;
        ::chmod(settingsFile().c_str(), 0600);
    }
}

} // namespace
} // namespace quorvel
