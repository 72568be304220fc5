#include "settings_fixture.h"
#include "support/oracle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::SettingsFixture;

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
    return text;
}

class SettingsFirstStartTest : public SettingsFixture {
protected:
    // The file with the paths of this test replaced by placeholders.
    std::string portable(const fs::path& file) const {
        return replaceAll(replaceAll(test::readFile(file), dataDir().string(), "@DATADIR@"),
                          cwd().string(), "@CWD@");
    }
    static fs::path snapshot(const std::string& name) {
        return fs::path(QUORVEL_TEST_DIR) / "data" / "settings" / (name + ".snapshot.ini");
    }
};

TEST_F(SettingsFirstStartTest, EmptyDataFolderWritesEveryDefaultAndReadsItBack) {
    test::RecordedBoxes boxes;
    TGlobalSettings first;
    EXPECT_EQ(load(first), kSettingsLoadedNewVersion);
    EXPECT_TRUE(fs::is_directory(dataDir()));
    EXPECT_TRUE(fs::is_directory(dataDir() / "TraceLatch"));
    EXPECT_EQ(test::readFile(dataDir() / "Audioerror.txt"), "Quorvel Errorlog\r\n");
    // The first-start box; a first start is no update, so no version box.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "New settings file:\r" + mainFile().string());
    EXPECT_EQ(boxes.boxes[0].caption, "Quorvel");
    EXPECT_EQ(gui->PresetNumber(), 0);
    save(first);

    // Snapshots of an earlier exit of this program, so that any change of the files' text is
    // seen; what they must hold is checked against the independent reader below.
    EXPECT_EQ(portable(mainFile()), test::readFile(snapshot("first_start_ZORSettings140")));
    EXPECT_EQ(portable(audioFile()), test::readFile(snapshot("first_start_AudioSettings140")));

    // An independent reader: every key of the main file with its default, and nothing else.
    const std::string expected = (user.dir / "expected.json").string();
    const fs::path output = user.dir / "oracle.out";
    ASSERT_TRUE(test::runOracle(
        "settings_first_start.py",
        {"main-ini", expected, dataDir().string(), cwd().string(), "1920", "1080", "User window"},
        output))
        << test::readFile(output);
    EXPECT_TRUE(test::runOracle("ini_oracle.py", {mainFile().string(), expected}, output))
        << test::readFile(output);
    ASSERT_TRUE(test::runOracle("settings_first_start.py", {"audio-ini", expected}, output))
        << test::readFile(output);
    EXPECT_TRUE(test::runOracle("ini_oracle.py", {audioFile().string(), expected}, output))
        << test::readFile(output);
    EXPECT_TRUE(
        test::runOracle("settings_first_start.py",
                        {"registry", user.registryFile().string(), "Software\\Dravwerk\\ZOR140",
                         "1.40.0.0", GermanHelp() ? "1" : "0"},
                        output))
        << test::readFile(output);

    // The second start reads every value back and asks nothing.
    boxes.boxes.clear();
    user.reloadRegistry();
    TGlobalSettings second;
    EXPECT_EQ(load(second), kSettingsLoaded);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(second.PreviousErrorCount, first.Allgemein.Fehler);
    second.PreviousErrorCount = first.PreviousErrorCount;
    EXPECT_TRUE(second == first);
    EXPECT_EQ(second.Reg.Timinginfo, first.Reg.Timinginfo);
    EXPECT_EQ(second.Anzeige, first.Anzeige);
    EXPECT_EQ(second.UserWindows, first.UserWindows);

    // And its exit writes the same files.
    const std::string mainBefore = test::readFile(mainFile());
    const std::string registryBefore = test::readFile(user.registryFile());
    save(second);
    EXPECT_EQ(test::readFile(mainFile()), mainBefore);
    EXPECT_EQ(test::readFile(user.registryFile()), registryBefore);
}

// Before the program's data folder is known (none in the context, no DataDir yet) loading and
// saving keep nothing rather than write it to the root folder.
TEST_F(SettingsFirstStartTest, WithoutAnyDataFolderNothingLandsInTheRoot) {
    ASSERT_EQ(DataDir(), "");
    const std::vector<fs::path> inRoot = {"/ZORSettings140.ini", "/AudioSettings140.ini",
                                          "/Version.ini", "/Audioerror.txt", "/TraceLatch"};
    std::vector<bool> before;
    for (const fs::path& p : inRoot)
        before.push_back(fs::exists(p));
    test::RecordedBoxes boxes;
    TGlobalSettings s;
    TZORGUI scheme(mainFile().string());
    MainMruLists lists;
    SettingsContext c = context(s, scheme, lists);
    c.dataDir.clear();
    EXPECT_EQ(c.MainFile(), "");
    LoadSettings(c);
    SaveSettings(c);
    EXPECT_EQ(s.Dateien.Traces, "");
    for (std::size_t i = 0; i < inRoot.size(); ++i) {
        EXPECT_EQ(fs::exists(inRoot[i]), before[i]) << inRoot[i];
        std::error_code ignored;
        if (!before[i]) fs::remove_all(inRoot[i], ignored);
    }
}

TEST_F(SettingsFirstStartTest, StepsAreReportedInTheirOrder) {
    test::RecordedBoxes boxes;
    TGlobalSettings settings;
    load(settings);
    const fs::path expected = user.dir / "steps.txt";
    ASSERT_TRUE(test::runOracle("settings_first_start.py", {"steps", expected.string()},
                                user.dir / "oracle.out"))
        << test::readFile(user.dir / "oracle.out");
    EXPECT_EQ(steps, test::readLines(expected));
}

} // namespace
} // namespace quorvel
