// What the settings load hands to the objects that use it.
#include "app/settings_links.h"
#include "core/mess_info.h"
#include "core/settings_fixture.h"
#include "traces/measurement_files.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

class SettingsConnectionsTest : public test::SettingsFixture {};

// Both headers are zeroed first, so a rate left by another test cannot pass the check: the 44100
// has to come from this load.
TEST_F(SettingsConnectionsTest, SampleRateReachesTheMeasurementHeaders) {
    RTAMessInfo().SampleRate = 0;
    CurrentMessInfo().SampleRate = 0;
    writeIni("[Allgemein]\nSampleRate=44100\n");
    TGlobalSettings s;
    load(s);
    EXPECT_EQ(RTAMessInfo().SampleRate, 44100);
    EXPECT_EQ(CurrentMessInfo().SampleRate, 44100);
}

TEST_F(SettingsConnectionsTest, OverlayKeysReachTheOverlayAndComeBackByItsDataType) {
    TGlobalSettings s;
    s.Anzeige.OverlayName = "/data/room.qld";
    s.Anzeige.OverlayAn = true;
    HandOverlaySettings(s);
    // This is a reference to the shared overlay header. The loop below changes it in place, and
    // TakeOverlaySettings, which gets only the settings, reads it from there.
    TMessInfo& overlay = Overlay().OverlayInfo;
    EXPECT_EQ(overlay.FilePath.Get(), "/data/room.qld");
    EXPECT_EQ(overlay.Shown, 1);
    struct Case {
        std::int32_t dataType;
        std::uint8_t shown;
        const char* overlayName;
        const char* overImp;
    } cases[] = {
        {kDataImpedance, 1, "/data/room.qld", "/data/speaker.qld"},
        {kDataSmoothed, 0, "/data/speaker.qld", "old.qld"},
        {kDataBandList, 1, "/data/speaker.qld", "old.qld"},
        {kDataEmpty, 0, "/data/speaker.qld", "old.qld"},
    };
    // The data type picks the key that takes the file name, and the other key keeps its value.
    // With kDataImpedance, speaker.qld goes to OverIMP and OverlayName stays room.qld; the other
    // types, kDataEmpty included, put it in OverlayName and leave OverIMP at old.qld.
    for (const Case& c : cases) {
        TGlobalSettings saved = s;
        saved.Anzeige.OverIMP = "old.qld";
        overlay.FilePath.Set("/data/speaker.qld");
        overlay.DataType = c.dataType;
        overlay.Shown = c.shown;
        TakeOverlaySettings(saved);
        EXPECT_EQ(saved.Anzeige.OverlayName, c.overlayName) << c.dataType;
        EXPECT_EQ(saved.Anzeige.OverIMP, c.overImp) << c.dataType;
        EXPECT_EQ(saved.Anzeige.OverlayAn, c.shown != 0) << c.dataType;
    }
    // The overlay outlives the test, so it is emptied to keep speaker.qld out of later ones.
    overlay = EmptyMessInfo();
}

TEST_F(SettingsConnectionsTest, RoundWinGoesThroughTheWindowTypeConversion) {
    struct Case {
        const char* stored;
        std::int32_t loaded;
    } cases[] = {{"2", 2}, {"5", 5}, {"9", 0}, {"-1", 0}, {"0", 0}};
    // A stored number that is no valid type loads as 0 and is not clamped to the nearest one: 9
    // and -1 both give 0, while 2 and 5 pass unchanged.
    for (const Case& c : cases) {
        writeIni(std::string("[MLS]\nRoundWin=") + c.stored + "\n");
        TGlobalSettings s;
        load(s);
        EXPECT_EQ(s.MLS.RoundWin, c.loaded) << c.stored;
    }
}

TEST_F(SettingsConnectionsTest, ProjectHooksLoadAndSaveWithTheNewExtension) {
    writeIni("[Project]\nDatei=/tmp/nowhere/old.QPP\n");
    TGlobalSettings s;
    gui = std::make_unique<TZORGUI>(mainFile().string());
    lists = std::make_unique<MainMruLists>();
    SettingsContext c = context(s, *gui, *lists);
    std::vector<std::string> loaded, saved;
    // The hooks only record the name and report success, so the project file need not exist. They
    // must be set before LoadSettings, which calls the first one.
    c.env.loadProject = [&](const std::string& f) {
        loaded.push_back(f);
        return true;
    };
    c.env.saveProject = [&](const std::string& f) {
        saved.push_back(f);
        return true;
    };
    LoadSettings(c);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], "/tmp/nowhere/old.QPP");
    // The save uses the context the load filled, so the name read as old.QPP reaches the hook as
    // old.QPN, with its folder unchanged.
    SaveSettings(c);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], "/tmp/nowhere/old.QPN");
}

} // namespace
} // namespace quorvel
