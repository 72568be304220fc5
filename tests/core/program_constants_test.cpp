/*
 * Checks the program-wide state that StartProgramConstants sets up and ShutdownProgramConstants
 * takes down: the data folder, the registry key in force, the language, the named synchronisation
 * objects and the work buffers. The fixture gives each test an isolated user, so that registry and
 * folders start out known, and a test prepares these before calling start(). Several tests shut
 * down and start again to see what the second start makes of stored values. The last tests cover
 * the FFT size, temperature and smoothing conversions, which they call without a start.
 */
#include "core/error_log.h"
#include "core/program_constants.h"
#include "isolated_user.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/sync/named_objects.h"
#include "platform/sync/waitable_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::IsolatedUser;

class ProgramConstantsTest : public ::testing::Test {
protected:
    // Also runs after tests that have already shut down themselves, so a second shutdown in a row
    // has to be harmless.
    void TearDown() override { ShutdownProgramConstants(); }

    // An empty optional passes no locale, so the language is then taken from the environment. The
    // work buffers are left out by default because they come to about 35 MB.
    bool start(std::optional<std::string> locale = std::string("en_GB.UTF-8"),
               bool buffers = false) {
        ProgramConstantsOptions options;
        options.programFolder = user.programFolder().string();
        options.locale = std::move(locale);
        options.allocateWorkBuffers = buffers;
        return StartProgramConstants(options);
    }
    std::optional<std::string> registryText(std::string_view key, std::string_view name) {
        platform::Registry registry;
        if (!registry.OpenKeyReadOnly(key)) return std::nullopt;
        return registry.ReadString(name);
    }
    // Returns nothing because the ASSERT macros need a void function. A failure ends this helper,
    // not the test that called it.
    void registryWrite(std::string_view key, std::string_view name, std::string_view value) {
        platform::Registry registry;
        ASSERT_TRUE(registry.OpenKey(key, true));
        ASSERT_TRUE(registry.WriteString(name, value));
    }

    IsolatedUser user;
};

TEST_F(ProgramConstantsTest, FirstStartCreatesTheDataFolderAndStoresIniPath) {
    // Before the start there is no data file at all, never one in the root folder.
    EXPECT_EQ(DataFile(kMainSettingsFileName), "");
    ASSERT_TRUE(start());
    EXPECT_EQ(DataDir(), user.dataDir().string());
    EXPECT_TRUE(fs::is_directory(user.dataDir()));
    // The registry holds the base folder, not the data folder, which lies two levels below it.
    EXPECT_EQ(registryText(kVersionKey140, "IniPath"), user.dataHome().string());
    EXPECT_EQ(VersionKey(), kVersionKey140);
    EXPECT_EQ(ErrorLogFolder(), user.dataDir().string());
    EXPECT_EQ(DataFile(kMainSettingsFileName), (user.dataDir() / "ZORSettings140.ini").string());
}

// What the platform layer logs (a lock it went on without, a wait that ran out) reaches the
// program's error log once the constants have started.
TEST_F(ProgramConstantsTest, PlatformLinesGoToTheErrorLog) {
    // The start puts its own hook in place and the hook is process-wide, so the earlier one is
    // kept here and restored once the line is written.
    const platform::LogHook before = platform::CurrentLogHook();
    ASSERT_TRUE(start());
    platform::LogLine("TO Folder lock: test line");
    platform::SetLogHook(before);
    std::ifstream file(ErrorLogPath());
    int found = 0;
    for (std::string line; std::getline(file, line);)
        if (line.rfind("TO Folder lock: test line, ", 0) == 0) ++found;
    EXPECT_EQ(found, 1);
}

TEST_F(ProgramConstantsTest, StoredIniPathIsUsedAndAMissingOneFallsBack) {
    const fs::path chosen = user.dir / "chosen";
    fs::create_directories(chosen);
    registryWrite(kVersionKey140, "IniPath", chosen.string());
    ASSERT_TRUE(start());
    EXPECT_EQ(DataDir(), (chosen / "Dravwerk" / "Quorvel Common").string());
    ShutdownProgramConstants();

    // The stored path now names a folder that is gone. The next start falls back to the user's
    // default base and writes that over the stale value.
    fs::remove_all(chosen);
    user.reloadRegistry();
    ASSERT_TRUE(start());
    EXPECT_EQ(DataDir(), user.dataDir().string());
    EXPECT_EQ(registryText(kVersionKey140, "IniPath"), user.dataHome().string());
}

TEST_F(ProgramConstantsTest, VersionKeyFollowsWhichKeysExist) {
    // With neither key present the 140 one is chosen. The 133 key wins just while it exists alone;
    // once both are there, 140 is chosen again.
    EXPECT_EQ(ChooseVersionKey(), kVersionKey140);
    registryWrite(kVersionKey133, "Probe", "1");
    EXPECT_EQ(ChooseVersionKey(), kVersionKey133);
    ASSERT_TRUE(start());
    EXPECT_EQ(VersionKey(), kVersionKey133);
    // The data folder's "IniPath" went under the key in force.
    EXPECT_TRUE(registryText(kVersionKey133, "IniPath").has_value());
    registryWrite(kVersionKey140, "Probe", "1");
    EXPECT_EQ(ChooseVersionKey(), kVersionKey140);
}

TEST_F(ProgramConstantsTest, PreviousLocationIsCopiedOnceIntoANewCompanyFolder) {
    // The user's data folder holds the old data; "IniPath" moves the base elsewhere.
    test::writeFile((fs::create_directories(user.dataDir()), user.dataDir() / "old.txt"), "old");
    // The new base exists but has no company folder in it yet, and that is the condition for
    // copying the old data over.
    const fs::path moved = user.dir / "moved";
    fs::create_directories(moved);
    registryWrite(kVersionKey140, "IniPath", moved.string());
    ASSERT_TRUE(start());
    const fs::path copied = moved / "Dravwerk" / "Quorvel Common" / "old.txt";
    EXPECT_EQ(test::readFile(copied), "old");
    ShutdownProgramConstants();

    // The company folder exists now: nothing is copied again.
    test::writeFile(copied, "changed");
    test::writeFile(user.dataDir() / "new.txt", "new");
    ASSERT_TRUE(start());
    EXPECT_EQ(test::readFile(copied), "changed");
    EXPECT_FALSE(fs::exists(moved / "Dravwerk" / "Quorvel Common" / "new.txt"));
}

TEST_F(ProgramConstantsTest, PreviousVersionFilesAreLeftToTheStartupQuestion) {
    // The data folder's start-up copies nothing: the main window asks the user first.
    fs::create_directories(user.dataDir());
    test::writeFile(user.dataDir() / "ZORSettings133.ini", "[Allgemein]\nGUI=2\n");
    test::writeFile(user.dataDir() / "AudioSettings133.ini", "[Common]\nAudio Mode=1\n");
    ASSERT_TRUE(start());
    EXPECT_FALSE(fs::exists(user.dataDir() / "ZORSettings140.ini"));
    EXPECT_FALSE(fs::exists(user.dataDir() / "AudioSettings140.ini"));
}

TEST_F(ProgramConstantsTest, LanguageIdComesFromTheLocale) {
    struct Case {
        const char* locale;
        std::optional<std::uint16_t> id;
    };
    // The encoding and the part after "@" play no role, and a language without a country is
    // enough. "C" and "POSIX" count as US English, an unknown language gives 0x0400, and an empty
    // name gives no id.
    const Case cases[] = {
        {"de_DE.UTF-8", 0x0407}, {"de", 0x0407},    {"en_US.UTF-8", 0x0409},
        {"fr_FR@euro", 0x040C},  {"C", 0x0409},     {"C.UTF-8", 0x0409},
        {"POSIX", 0x0409},       {"xx_YY", 0x0400}, {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LanguageIdOfLocale(c.locale), c.id) << c.locale;
}

TEST_F(ProgramConstantsTest, GermanHelpFromRegTimeElseFromTheLanguage) {
    ASSERT_TRUE(start(std::string("de_AT.UTF-8")));
    EXPECT_EQ(LanguageId(), 0x0407);
    EXPECT_TRUE(GermanHelp());
    ShutdownProgramConstants();

    ASSERT_TRUE(start(std::nullopt));
    ShutdownProgramConstants();
    {
        // With the three variables removed there is nothing to derive a language from, so the
        // start has to use the fallback id.
        const test::ScopedEnv all("LC_ALL", std::nullopt), messages("LC_MESSAGES", std::nullopt),
            lang("LANG", std::nullopt);
        ASSERT_TRUE(start(std::nullopt));
        EXPECT_EQ(LanguageId(), kFallbackLanguageId);
        EXPECT_TRUE(GermanHelp());
        ShutdownProgramConstants();
    }

    {
        platform::Registry registry;
        ASSERT_TRUE(registry.OpenKey(kVersionKey140, true));
        ASSERT_TRUE(registry.WriteBool("RegTime", false));
    }
    // A stored false outweighs the German locale, which on its own would have given German help.
    ASSERT_TRUE(start(std::string("de_DE")));
    EXPECT_FALSE(GermanHelp());
    ShutdownProgramConstants();
    {
        platform::Registry registry;
        ASSERT_TRUE(registry.OpenKey(kVersionKey140, true));
        // Not a boolean: counts as missing.
        ASSERT_TRUE(registry.WriteString("RegTime", "yes"));
    }
    ASSERT_TRUE(start(std::string("en_US")));
    EXPECT_FALSE(GermanHelp());
}

// The accessors return null before the start and again after the shutdown, so code that uses these
// objects has to run between the two.
TEST_F(ProgramConstantsTest, KernelObjectsExistBetweenStartAndShutdown) {
    EXPECT_EQ(TraceDrawMutex(), nullptr);
    ASSERT_TRUE(start());
    ASSERT_NE(StopMatCalcEvent(), nullptr);
    EXPECT_EQ(StopMatCalcEvent()->ResetKind(), platform::EventReset::Manual);
    EXPECT_EQ(StopMatEvent()->ResetKind(), platform::EventReset::Manual);
    // Not signalled at start.
    EXPECT_EQ(platform::WaitForSingle(*StopMatCalcEvent(), 0).status,
              platform::WaitStatus::TimedOut);
    // The named ones are the ones other modules open by name.
    const auto party = platform::CreateNamedMutex("Party");
    // Creating a mutex under a name in use hands back the existing object. The same pointer proves
    // that the accessor and the name lead to one mutex.
    EXPECT_TRUE(party.AlreadyExisted());
    EXPECT_EQ(party.object.get(), PartyMutex());
    EXPECT_TRUE(platform::CreateNamedMutex("ZORNEEDSDATA").AlreadyExisted());
    EXPECT_TRUE(platform::CreateNamedTimer("WTMLS").AlreadyExisted());
    EXPECT_TRUE(platform::CreateNamedEvent("STOPMAT", platform::EventReset::Manual, false)
                    .AlreadyExisted());
    for (auto* mutex : {TraceDrawMutex(), OutputMutex(), MlsBufferMutex(), OsziMutex()}) {
        ASSERT_NE(mutex, nullptr);
        // A wait of 0 succeeds at once when the mutex is free. The wait takes ownership, so each
        // one is released again before the next.
        EXPECT_TRUE(platform::WaitForSingle(*mutex, 0).Acquired());
        mutex->Release();
    }
    EXPECT_NE(GeneratorLock(), nullptr);
    EXPECT_NE(MlsTimer(), nullptr);
    ShutdownProgramConstants();
    // The test still holds its own "party" here; the accessor is cleared regardless.
    EXPECT_EQ(PartyMutex(), nullptr);
    EXPECT_EQ(GeneratorLock(), nullptr);
    EXPECT_TRUE(DataDir().empty());
}

TEST_F(ProgramConstantsTest, WorkBuffersAreZeroFilledAndSizedByTheTable) {
    ASSERT_TRUE(start(std::string("C"), true));
    std::size_t total = 0;
    for (std::size_t i = 0; i < kWorkBufferCount; ++i) {
        const auto id = static_cast<WorkBuffer>(i);
        const auto* bytes = static_cast<const unsigned char*>(GetWorkBuffer(id));
        ASSERT_NE(bytes, nullptr);
        const std::size_t size = WorkBufferSize(id);
        total += size;
        EXPECT_EQ(bytes[0], 0);
        // Reading the last byte ties the size from the table to the memory actually reserved; the
        // bytes between are not looked at.
        EXPECT_EQ(bytes[size - 1], 0);
    }
    EXPECT_EQ(WorkBufferSize(WorkBuffer::OverlayGrid), 7440u);
    EXPECT_EQ(WorkBufferSize(WorkBuffer::CaptureBlockB), 8388608u);
    // The sum is 35681344 bytes, so a changed size in the table shows up here even if its buffer
    // is not checked by name above.
    EXPECT_EQ(total, 6u * 1048576 + 4 * 7440 + 3 * 4194304 + 2 * 8388608);
    ShutdownProgramConstants();
    EXPECT_EQ(GetWorkBuffer(WorkBuffer::MlsWork), nullptr);
}

TEST_F(ProgramConstantsTest, FftSizeByIdAndBack) {
    const std::pair<int, std::int32_t> byId[] = {{0, 2048},  {1, 4096},  {2, 8192},   {3, 16384},
                                                 {4, 32768}, {5, 65536}, {100, 32768}};
    for (const auto& [id, size] : byId) {
        // Sets a size that no id stands for, so an id that changed nothing would leave 1 and fail
        // the check.
        SetFFTSize(1);
        SetFFTSizeById(id);
        EXPECT_EQ(GetFFTSize(), size) << id;
    }
    test::RecordedBoxes boxes;
    SetFFTSize(8192);
    // Ids outside the table leave the size as it was, and do so without showing a message box.
    SetFFTSizeById(6);
    SetFFTSizeById(-1);
    EXPECT_EQ(GetFFTSize(), 8192);
    EXPECT_TRUE(boxes.boxes.empty());

    // Every size a macro stores comes back from its code.
    for (const std::int32_t size : {2048, 4096, 8192, 16384, 32768, 65536}) {
        SetFFTSize(1);
        SetFFTSizeById(FFTSizeToId(size));
        EXPECT_EQ(GetFFTSize(), size) << size;
    }

    // The size doubles with each id from 2048 at 0 to 65536 at 5. An unknown size such as 1000
    // also gives 0, so that id alone does not prove a size of 2048.
    const std::pair<std::int32_t, int> toId[] = {{4096, 1},  {8192, 2}, {16384, 3}, {32768, 4},
                                                 {65536, 5}, {2048, 0}, {1000, 0}};
    for (const auto& [size, id] : toId)
        EXPECT_EQ(FFTSizeToId(size), id) << size;
}

TEST_F(ProgramConstantsTest, TemperatureKeepsTheSpeedOfSoundInStep) {
    SetTemperature(20.0);
    EXPECT_DOUBLE_EQ(GetTemperature(), 20.0);
    // Both expected speeds follow 331.3 + 0.6 x temperature: 20 degrees add 12, and -10 degrees
    // take away 6. The tolerance allows for floating-point rounding.
    EXPECT_NEAR(GetSpeedOfSound(), 343.3, 1e-12);
    SetTemperature(-10.0);
    EXPECT_NEAR(GetSpeedOfSound(), 325.3, 1e-12);
}

TEST_F(ProgramConstantsTest, SmoothingIdentifiersGiveOctaveFractions) {
    // Indexed by the identifier. Up to 4 the two numbers agree, then 5 gives 6 and 6 gives 12,
    // while 7 gives 7. Identifiers outside the table, tried here with 8 and -3, give 0 like
    // identifier 0.
    const int expected[] = {0, 1, 2, 3, 4, 6, 12, 7, 0};
    for (int id = 0; id <= 8; ++id)
        EXPECT_EQ(SmoothingIdToFraction(id), expected[id]) << id;
    EXPECT_EQ(SmoothingIdToFraction(-3), 0);
}

} // namespace
} // namespace quorvel
