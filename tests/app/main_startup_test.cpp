/*
 * Starts MainStartup in a temporary user's folders and checks which language file, settings and
 * audio mode the start ends up with. The fixture supplies one small language file, and options()
 * connects the start to recorders for status texts and language questions, while message boxes go
 * to a recorder of their own. A test prepares ini files, calls Run(), looks at the result and
 * calls ShutDown() where the stored files matter. Language texts and SafeAudioStart outlive a
 * single test, so the fixture resets them.
 */
#include "app/main_startup.h"
#include "app/program_start.h"
#include "core/settings_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class MainStartupTest : public test::SettingsFixture {
protected:
    MainStartupTest() {
        fs::create_directories(programDir() / "lang");
        test::writeFile(programDir() / "lang" / "English.qllf", test::SmallLanguageFile());
        // The texts are global, so those loaded by an earlier test would still answer
        // LanguageText() here.
        ClearLanguageTexts();
    }
    // Left true, for instance after a failed assertion in the middle of a test, the flag would
    // suppress the audio driver in later tests of the same process.
    ~MainStartupTest() override { SafeAudioStart = false; }

    fs::path programDir() const { return user.programFolder(); }

    // The result holds a pointer to the settings and callbacks that capture the fixture. Both must
    // outlive the MainStartup built from it, so tests declare the settings first: locals are
    // destroyed in reverse order.
    MainStartupOptions options(TGlobalSettings& settings) {
        MainStartupOptions o;
        o.settings.settings = &settings;
        o.settings.dataDir = dataDir().string();
        o.settings.versionKey = std::string(kVersionKey140);
        o.settings.env.programVersion = test::kTestProgramVersion;
        o.settings.env.currentDirectory = cwd().string();
        o.programDir = programDir().string();
        o.status = [this](std::string_view text) { statuses.emplace_back(text); };
        o.chooseLanguageFile = [this](const std::string& caption, const std::string& folder) {
            asked.push_back(caption + " / " + folder);
            return chooserAnswer.value_or(DefaultLanguageFile(programDir().string()));
        };
        o.splashExists = [] { return true; };
        return o;
    }

    std::vector<std::string> statuses;
    std::vector<std::string> asked;
    // When unset, the chooser answers with the default file for the program folder. An empty
    // string counts as set and is handed on as an empty answer.
    std::optional<std::string> chooserAnswer;
    test::RecordedBoxes boxes;
};

// Two starts on one data folder. The first finds neither a stored language nor a version, so it
// asks and reports a changed version; the second finds both and shows nothing.
TEST_F(MainStartupTest, FirstStartTakesTheOfferedLanguageAndLoadsTheSettings) {
    fs::create_directories(dataDir()); // made by the program-wide start-up
    TGlobalSettings settings;
    {
        MainStartup startup(options(settings));
        ASSERT_TRUE(startup.Run());
        EXPECT_EQ(ZORGUI, startup.Gui());
        EXPECT_FALSE(startup.NoLanguage());
        EXPECT_TRUE(startup.VersionChanged());
        EXPECT_EQ(startup.LoadResult(), kSettingsLoadedNewVersion);
        EXPECT_EQ(startup.CurrentWindow(), -1);
        const std::string language = (programDir() / "lang" / "English.qllf").string();
        EXPECT_EQ(startup.LanguageFile(), language);
        // One entry means one question. The recorder joins the two arguments of the chooser with a
        // slash.
        EXPECT_EQ(asked,
                  (std::vector<std::string>{"Please select language file / Select language file"}));
        EXPECT_EQ(LanguageText(321), "User window");
        EXPECT_EQ(startup.Gui()->PresetNumber(), 0);
        // First start and the new-version box over the splash; a first start is no update.
        ASSERT_EQ(boxes.boxes.size(), 2u);
        EXPECT_TRUE(boxes.boxes[0].text.starts_with("New settings file:"));
        EXPECT_EQ(boxes.boxes[1].caption, "Quorvel");
        // Read before ShutDown(), so the version must already have been written during Run().
        EXPECT_EQ(platform::IniFile(versionFile().string()).ReadString("Current", "Version"),
                  "1.40.0.0");
        startup.ShutDown();
        EXPECT_EQ(ini("Allgemein", "Sprache"), language);
        EXPECT_EQ(ini("Anzeige", "JPEG"), "75");
    }
    // Run() set this global pointer; by the end of the block, after ShutDown() and the destructor,
    // it must be null again.
    EXPECT_EQ(ZORGUI, nullptr);

    // The next start takes the stored file without asking.
    asked.clear();
    boxes.boxes.clear();
    // A fresh settings object, so nothing can carry over from the first start except through the
    // files.
    TGlobalSettings again;
    MainStartup second(options(again));
    ASSERT_TRUE(second.Run());
    EXPECT_FALSE(second.VersionChanged());
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(second.LoadResult(), kSettingsLoaded);
    EXPECT_TRUE(boxes.boxes.empty());
}

// Each part has one reason to ask. First the version matches but the language file has three
// lines; then the file is complete but the stored version is older.
TEST_F(MainStartupTest, IncompleteOrOutdatedLanguageChoiceIsAskedAgain) {
    const fs::path shortFile = user.dir / "short.qllf";
    test::writeFile(shortFile, "only\r\na few\r\nlines\r\n");
    fs::create_directories(dataDir());
    platform::IniFile(mainFile().string()).WriteString("Allgemein", "Sprache", shortFile.string());
    platform::IniFile(versionFile().string()).WriteString("Current", "Version", "1.40.0.0");
    {
        TGlobalSettings settings;
        MainStartup startup(options(settings));
        ASSERT_TRUE(startup.Run());
        EXPECT_EQ(asked.size(), 1u); // incomplete
        // After this the main ini names the complete file chosen above, which the second part
        // depends on.
        startup.ShutDown();
    }
    // Complete now, but the program version changed.
    platform::IniFile(versionFile().string()).WriteString("Current", "Version", "1.33.0.0");
    asked.clear();
    TGlobalSettings settings;
    MainStartup startup(options(settings));
    ASSERT_TRUE(startup.Run());
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(startup.VersionChanged());
}

TEST_F(MainStartupTest, NoLanguageFileEndsTheStartWithoutTouchingTheSettings) {
    chooserAnswer = (programDir() / "lang" / "Missing.qllf").string();
    TGlobalSettings settings;
    MainStartup startup(options(settings));
    EXPECT_FALSE(startup.Run());
    EXPECT_TRUE(startup.NoLanguage());
    EXPECT_TRUE(startup.StartupAborted());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, kNoLanguageCaption);
    EXPECT_EQ(boxes.boxes[0].icon, MessageIcon::Stop);
    EXPECT_TRUE(boxes.boxes[0].systemModal);
    EXPECT_EQ(statuses.back(), "No valid language file found");
    // ShutDown() must also cope with a failed Run(): writing here would leave settings files
    // behind from a start that never loaded any.
    startup.ShutDown();
    EXPECT_FALSE(fs::exists(mainFile()));
    EXPECT_FALSE(fs::exists(audioFile()));
}

TEST_F(MainStartupTest, StoredLanguageOfAnAbortedStartIsForgotten) {
    fs::create_directories(dataDir());
    writeIni("[Allgemein]\nSprache=/gone.qllf\nGUI=2\n");
    chooserAnswer = "";
    TGlobalSettings settings;
    MainStartup startup(options(settings));
    EXPECT_FALSE(startup.Run());
    startup.ShutDown();
    EXPECT_EQ(ini("Allgemein", "Sprache"), "");
    // The surviving 2 shows that the language entry alone was cleared and the file was not
    // rewritten with default values.
    EXPECT_EQ(ini("Allgemein", "GUI"), "2");
}

TEST_F(MainStartupTest, GermanUsersAreAskedInGerman) {
    ProgramConstantsOptions constants;
    constants.programFolder = programDir().string();
    constants.locale = "de_DE.UTF-8";
    constants.allocateWorkBuffers = false;
    // The locale comes from these constants, so they must be running before Run() picks the texts.
    // The inner block destroys the startup before they are shut down.
    ASSERT_TRUE(StartProgramConstants(constants));
    TGlobalSettings settings;
    {
        MainStartup startup(options(settings));
        ASSERT_TRUE(startup.Run());
    }
    ShutdownProgramConstants();
    EXPECT_EQ(asked,
              (std::vector<std::string>{"Bitte Sprachdatei auswählen / Sprachdatei auswählen"}));
}

TEST_F(MainStartupTest, SafeStartRunsWithoutDriverAndKeepsTheConfiguredOne) {
    fs::create_directories(dataDir());
    test::writeFile(audioFile(), "[Common]\nAudio Mode=2\n");
    struct Case {
        bool safe;
        const char* rate;
        bool suppressed;
    };
    // Either the safe flag or a rate of 800 suppresses the driver; 48000 without the flag starts
    // the configured mode 2.
    const Case cases[] = {{false, "48000", false}, {true, "48000", true}, {false, "800", true}};
    for (const Case& c : cases) {
        writeIni(std::string("[Allgemein]\nSampleRate=") + c.rate + "\n");
        TGlobalSettings settings;
        MainStartup startup(options(settings));
        // Set after the constructor, so it has to be Run() that reads the flag.
        SafeAudioStart = c.safe;
        ASSERT_TRUE(startup.Run());
        EXPECT_EQ(settings.AudioStartSuppressed, c.suppressed) << c.safe << c.rate;
        EXPECT_EQ(settings.AudioModeToStart(), c.suppressed ? -1 : 2);
        startup.ShutDown();
        // The -9 is returned for a missing entry, so it cannot be confused with the stored 2 or
        // with the -1 of a suppressed start.
        EXPECT_EQ(platform::IniFile(audioFile().string()).ReadInteger("Common", "Audio Mode", -9),
                  2);
    }
}

TEST_F(MainStartupTest, PreviousVersionSettingsAreTakenOverOnlyWhenTheUserSaysYes) {
    struct Case {
        MessageAnswer answer;
        bool audioPresent; // this version's audio settings exist already
    };
    for (const Case c : {Case{MessageAnswer::Yes, false}, Case{MessageAnswer::No, false},
                         Case{MessageAnswer::Yes, true}}) {
        // Files taken over in one round would count as this version's own files in the next, and
        // the questions would not come.
        fs::remove_all(dataDir());
        fs::create_directories(dataDir());
        test::writeFile(dataDir() / "ZORSettings133.ini", "[Allgemein]\nGUI=2\n");
        test::writeFile(dataDir() / "AudioSettings133.ini", "[Common]\nAudio Mode=1\n");
        if (c.audioPresent) test::writeFile(audioFile(), "[Common]\nAudio Mode=2\n");
        test::RecordedBoxes answers(c.answer);
        TGlobalSettings settings;
        MainStartup startup(options(settings));
        ASSERT_TRUE(startup.Run());
        int questions = 0;
        // Other boxes may appear during the start, so both the buttons and the caption must match.
        for (const MessageBoxRequest& box : answers.boxes)
            if (box.buttons == MessageButtons::YesNo && box.caption == LanguageText(927))
                ++questions;
        // One question per old file that has no new counterpart.
        EXPECT_EQ(questions, c.audioPresent ? 1 : 2);
        const bool yes = c.answer == MessageAnswer::Yes;
        // The main settings have no new counterpart in any of the cases, so they follow the answer
        // even when the audio file exists.
        EXPECT_EQ(settings.Allgemein.GUI == 2, yes);
        // Expected values: 2 when the file was there before, 1 copied from the old file after Yes,
        // and -9 for no entry after No.
        EXPECT_EQ(platform::IniFile(audioFile().string()).ReadInteger("Common", "Audio Mode", -9),
                  c.audioPresent ? 2 : (yes ? 1 : -9))
            << "an existing file of this version is never replaced";
    }
}

} // namespace
} // namespace quorvel
