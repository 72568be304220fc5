/*
 * Checks how LoadSettings and SaveSettings move one TGlobalSettings between its stores: the
 * registry key, the main and audio settings files and "Version.ini". A typical test prepares a
 * store with writeIni() or openKey(), runs load(), compares members, and often runs save() and
 * looks at the stored text again. Preparation has to come before load(), because values are taken
 * only there, and save() needs the colour scheme and lists that an earlier load() made. Tests that
 * need a callback of the environment build the context themselves and call LoadSettings or
 * SaveSettings directly. The last tests check the defaults, the byte layout of the binary records
 * and the thread rule of the global store.
 */
#include "core/error_log.h"
#include "platform/sync/thread_role.h"
#include "platform/text.h"
#include "settings_fixture.h"
#include "support/oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::SettingsFixture;

// A registry value as its type and its data bytes (integers little-endian).
using RawValue = std::pair<platform::RegistryDataType, Bytes>;
// Tries the binary, integer and string readers in turn, so that one comparison serves values of
// different types. An integer is split from the lowest byte up: 4001 is 0x0FA1 and gives A1 0F 00
// 00. The type is part of the result, so equal bytes stored under another type still count as a
// difference.
RawValue rawValue(const platform::Registry& registry, const std::string& name) {
    Bytes data;
    if (const auto binary = registry.ReadBinary(name)) data = *binary;
    if (const auto integer = registry.ReadInteger(name)) {
        for (int b = 0; b < 4; ++b)
            data.push_back(
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(*integer) >> (8 * b)));
    }
    if (const auto text = registry.ReadString(name)) data.assign(text->begin(), text->end());
    return {registry.GetDataType(name), data};
}

// Adds an existing data folder and the recorded message boxes to the shared fixture. The main
// settings file is still absent, so a load without writeIni() counts as a first start and shows
// the first-start box.
class SettingsTest : public SettingsFixture {
protected:
    // Several tests put files or folders straight into the data folder before any load, which
    // would fail without it. The base class is built first, so dataDir() can be used here.
    SettingsTest() { fs::create_directories(dataDir()); }

    // Opens a key for writing test values, including keys that nothing has made before, such as
    // the previous version's. A failure to open is reported as a test failure, but the object is
    // returned all the same.
    platform::Registry openKey(std::string_view key = kVersionKey140) {
        platform::Registry registry;
        EXPECT_TRUE(registry.OpenKey(key, true));
        return registry;
    }

    // Collects the boxes of every load and save in a test. A test with several starts clears the
    // list in between, otherwise the boxes of the earlier start would be counted again.
    test::RecordedBoxes boxes;
};

// ---------------------------------------------------------------------------------------------
// The key table

TEST_F(SettingsTest, TableHoldsEachKeyOnceWithItsType) {
    // Compares each pair once, with j starting behind i. Two entries clash only when file, section
    // and key all agree, with case ignored, so the main and the audio file may use the same
    // section and key.
    const auto& keys = SettingsKeys();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        for (std::size_t j = i + 1; j < keys.size(); ++j) {
            const bool same = keys[i].file == keys[j].file &&
                              platform::EqualsIgnoreCase(keys[i].section, keys[j].section) &&
                              platform::EqualsIgnoreCase(keys[i].key, keys[j].key);
            EXPECT_FALSE(same) << keys[i].section << "/" << keys[i].key;
        }
        // The default has the member's type.
        EXPECT_EQ(keys[i].defaultValue.index(), keys[i].ref.index())
            << keys[i].section << "/" << keys[i].key;
    }
    struct Case {
        const char* section;
        const char* key;
        SettingType type;
    };
    // The spellings differ in case on purpose, since the lookup must ignore it for section and key
    // alike. Numbered keys such as "Time 5" or "Band 34" have to be found as entries of their own.
    const Case cases[] = {
        {"Allgemein", "GUI", SettingType::Int},         {"anzeige", "fq4low", SettingType::Int},
        {"Anzeige", "FQ4LOW", SettingType::Int},        {"RTA", "Transwindow", SettingType::Int},
        {"Rta", "TRANSWINDOW", SettingType::Int},       {"Marker", "Time 5", SettingType::Double},
        {"EQ Corr 32", "Band 34", SettingType::Double}, {"IR Window 12", "Name", SettingType::Text},
        {"QuickTrace", "EditName", SettingType::Bool},  {"FILES", "LASTDATADIR", SettingType::Text},
    };
    for (const Case& c : cases) {
        // The ASSERT stops the test before a missing entry is dereferenced for its type.
        const SettingKey* entry = FindSettingKey(c.section, c.key);
        ASSERT_NE(entry, nullptr) << c.section << "/" << c.key;
        EXPECT_EQ(entry->Type(), c.type) << c.section << "/" << c.key;
    }
    // A number beyond the table's keys must not be found. The next two lines show that the file is
    // part of the lookup: without a file argument an audio key is not found.
    EXPECT_EQ(FindSettingKey("Anzeige", "FQ6Low"), nullptr);
    EXPECT_NE(FindSettingKey("Common", "Audio Mode", SettingsFileId::Audio), nullptr);
    EXPECT_EQ(FindSettingKey("Common", "Audio Mode"), nullptr);
}

// Checks the order twice: as text against the oracle's list, then entry by entry against the value
// table, so that a value added to the table but forgotten in the order is noticed.
TEST_F(SettingsTest, RegistrySaveOrderNamesEveryStoredValueOnce) {
    // The order as the settings' description gives it, transcribed by the oracle.
    const fs::path expected = user.dir / "save_order.txt";
    ASSERT_TRUE(test::runOracle("settings_first_start.py",
                                {"registry-save-order", expected.string()},
                                user.dir / "oracle.out"))
        << test::readFile(user.dir / "oracle.out");
    const auto order = RegistrySaveOrder();
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.end()), test::readLines(expected));

    std::vector<const RegistryValueDefinition*> saved;
    // Collects the definitions by address. This works only because FindRegistryValue() returns a
    // pointer to the table's own entry, which the loop over RegistryValues() below compares with
    // &definition.
    for (const std::string_view name : RegistrySaveOrder()) {
        if (name == "RegTime") continue; // the help language, not a settings member
        const RegistryValueDefinition* definition = FindRegistryValue(name);
        ASSERT_NE(definition, nullptr) << name;
        // The order must use the name a value is saved under, which is kept apart from the name it
        // is read under.
        EXPECT_TRUE(platform::EqualsIgnoreCase(definition->savedName, name)) << name;
        EXPECT_EQ(std::count(saved.begin(), saved.end(), definition), 0) << name;
        saved.push_back(definition);
    }
    for (const RegistryValueDefinition& definition : RegistryValues()) {
        // Demands both directions at once: each definition other than VERSION has to be in the
        // order, and VERSION must not be.
        const bool inOrder = std::count(saved.begin(), saved.end(), &definition) == 1;
        // Only VERSION is read and not written at exit.
        EXPECT_EQ(inOrder, definition.name != "VERSION") << definition.name << definition.savedName;
    }
}

// ---------------------------------------------------------------------------------------------
// Registry

TEST_F(SettingsTest, RegistryValuesRoundTripByteForByte) {
    // The fixed seed gives the same block contents in each run, so a failure can be repeated.
    std::mt19937 random(1234);
    const auto randomBytes = [&](std::size_t n) {
        Bytes bytes(n);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random());
        return bytes;
    };
    {
        platform::Registry registry = openKey();
        // The stored version equals the running one, so this start is no update for the user and
        // the value can be compared at the end like the others.
        ASSERT_TRUE(registry.WriteString("VERSION", test::kTestProgramVersion));
        int n = 0;
        for (const RegistryValueDefinition& definition : RegistryValues()) {
            // A value without a name for reading or without one for saving cannot make the round
            // trip.
            if (definition.name.empty() || definition.savedName.empty()) continue;
            ++n;
            switch (definition.type) {
            // The opposite of the default, so that a load which ignores the stored value and keeps
            // the default is caught.
            case RegistryType::Bool:
                ASSERT_TRUE(
                    registry.WriteBool(definition.name, !std::get<bool>(definition.defaultValue)));
                break;
            case RegistryType::Int:
            case RegistryType::WholeDb:
                // A different number for each value reveals two values that were swapped. Numbers
                // above 4000 also stay clear of the small "Debug MAT" values that loading
                // converts, which would not come back unchanged.
                ASSERT_TRUE(registry.WriteInteger(definition.name, 4000 + n));
                break;
            case RegistryType::Text:
                // The name is part of the text, so each text is different.
                ASSERT_TRUE(
                    registry.WriteString(definition.name, "/no/such/file " + definition.name));
                break;
            case RegistryType::Double:
                // 21.75 has an exact binary form, so no rounding can disturb the comparison. The
                // temperature check after the load expects this number.
                ASSERT_TRUE(registry.WriteFloat(definition.name, 21.75));
                break;
            case RegistryType::Block:
                // The block gets exactly its defined size, because an oversized or a short one
                // would be replaced by its default.
                ASSERT_TRUE(
                    registry.WriteBinary(definition.name, randomBytes(definition.block.size)));
                break;
            }
        }
    }
    // Records type and bytes as they stand before the load, so a change made by either the load or
    // the save shows up in the comparison.
    std::vector<std::pair<std::string, RawValue>> expected;
    {
        platform::Registry registry;
        ASSERT_TRUE(registry.OpenKeyReadOnly(kVersionKey140));
        for (const std::string& name : registry.GetValueNames())
            expected.emplace_back(name, rawValue(registry, name));
    }
    TGlobalSettings settings;
    EXPECT_EQ(load(settings), kSettingsLoadedNewVersion); // the version file is new
    // Loading also sets the program-wide temperature, which is held outside the settings object
    // passed to load().
    EXPECT_DOUBLE_EQ(GetTemperature(), 21.75);
    save(settings);

    // Every value read is written back exactly as it was, read by a new start.
    user.reloadRegistry();
    platform::Registry after;
    ASSERT_TRUE(after.OpenKeyReadOnly(kVersionKey140));
    for (const auto& [name, value] : expected)
        EXPECT_EQ(rawValue(after, name), value) << name;
    // Without this check an empty list would let the loop above pass without comparing anything.
    EXPECT_FALSE(expected.empty());
}

// Counts the replacements of one file (atomic writes rename a new file over it) from the moment
// the object is made.
class ReplaceCounter {
public:
    // Watches the folder and not the file, because a watch follows the file it was set on and
    // would lose the name once another file is renamed over it. IN_MOVED_TO reports such a rename;
    // IN_CLOSE_WRITE also counts a writer that rewrites the file in place. The descriptor is
    // non-blocking, which is what lets Count() finish.
    explicit ReplaceCounter(const fs::path& file)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(file.filename().string()) {
        inotify_add_watch(fd_, file.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~ReplaceCounter() { close(fd_); }
    // Reads the events waiting so far and adds them to the total, so repeated calls return a
    // growing number. The inner loop is needed because one read can deliver several events; the
    // outer one ends when the queue is empty and read() returns -1 instead of waiting.
    int Count() {
        // The buffer is read through inotify_event pointers and therefore needs that type's
        // alignment.
        alignas(inotify_event) char buffer[8192];
        for (ssize_t got; (got = read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                // The watch reports other files of the folder too, such as the temporary file of
                // an atomic write, so the name decides. An event without a name has len 0 and must
                // not have its name read.
                if (event->len > 0 && name_ == event->name) ++count_;
                // Events vary in length: len counts the name with its zero padding. A name of
                // twelve characters is padded to 16 bytes, which with the 16-byte header makes a
                // step of 32.
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count_;
    }

private:
    int fd_;
    std::string name_;
    int count_ = 0;
};

// The exit writes all registry values in one replace of the file, and none is left out.
TEST_F(SettingsTest, SavingWritesEveryRegistryValueInOneReplace) {
    TGlobalSettings settings;
    load(settings);
    // Values that differ from what the load left, so that the reread below can tell a real save
    // from the earlier contents.
    settings.Reg.LFDB = -33;
    settings.Reg.Timinginfo.Mode = 2;
    ASSERT_TRUE(fs::exists(user.registryFile()));
    // Made only after the load, whose own writes to the registry file would otherwise be counted
    // as well.
    ReplaceCounter replaces(user.registryFile());
    save(settings);
    EXPECT_EQ(replaces.Count(), 1);

    user.reloadRegistry();
    platform::Registry after;
    ASSERT_TRUE(after.OpenKeyReadOnly(kVersionKey140));
    for (const std::string_view name : RegistrySaveOrder())
        EXPECT_TRUE(after.ValueExists(name)) << name;
    EXPECT_EQ(after.ReadInteger("LFDB"), -33);
    TGlobalSettings reread;
    load(reread);
    EXPECT_EQ(reread.Reg.Timinginfo.Mode, 2);
}

TEST_F(SettingsTest, RegistryConversionsAtLoad) {
    struct Case {
        std::int32_t debugMat;
        std::int32_t expectedDebugMat;
    };
    // Small values are taken as multiples of 1024 and limited: 8 becomes 8192, while 50 would be
    // 51200 and stops at 16384. 100 is kept as it is. -3000000 * 1024 does not fit 32 bits and
    // ends at the smallest int, written as -2147483647 - 1 because 2147483648 is no int literal.
    const Case cases[] = {{8, 8192},
                          {50, 16384},
                          {99, 16384},
                          {100, 100},
                          {0, 0},
                          {-3, -3072},
                          {-3000000, -2147483647 - 1}};
    for (const Case& c : cases) {
        openKey().WriteInteger("Debug MAT", c.debugMat);
        TGlobalSettings settings;
        load(settings);
        EXPECT_EQ(settings.Reg.DebugMAT, c.expectedDebugMat) << c.debugMat;
    }

    // "Start R" follows the sample rate; "Loop MLS" goes.
    writeIni("[Allgemein]\nSampleRate=44100\n");
    openKey().WriteInteger("Loop MLS", 1);
    TGlobalSettings settings;
    load(settings);
    // 44100 / 100 = 441. "Loop MLS" is looked up with no save in between, so it is the load itself
    // that deletes it.
    EXPECT_EQ(settings.Reg.StartR, 441);
    platform::Registry registry;
    ASSERT_TRUE(registry.OpenKeyReadOnly(kVersionKey140));
    EXPECT_FALSE(registry.ValueExists("Loop MLS"));
}

TEST_F(SettingsTest, OverlayGainIsStoredRoundedHalfToEven) {
    // The halves tell this rounding from the usual one: away from zero would give -3 for -2.5 and
    // 3 for 2.5. The gain is a double in memory but a whole number in the registry.
    const std::pair<double, std::int32_t> cases[] = {{-2.5, -2}, {3.5, 4}, {2.5, 2}, {-0.4, 0}};
    for (const auto& [gain, stored] : cases) {
        TGlobalSettings settings;
        load(settings);
        settings.Reg.OverlayGain = gain;
        save(settings);
        platform::Registry registry;
        ASSERT_TRUE(registry.OpenKeyReadOnly(kVersionKey140));
        EXPECT_EQ(registry.ReadInteger("Overlay Gain"), stored) << gain;
    }
}

// One bad value must cost only itself: the load does not report failure, and the good values
// written after the bad ones still arrive.
TEST_F(SettingsTest, UnreadableRegistryValuesTakeTheirDefaultAndLoadingGoesOn) {
    {
        platform::Registry registry = openKey();
        registry.WriteString("Debug MAT", "many");       // text where a number belongs
        registry.WriteBinary("Delaytime", Bytes(91, 1)); // larger than its block
        registry.WriteBinary("FBF", Bytes(3, 1));
        registry.WriteInteger("Temperatur", 30);
        registry.WriteInteger("Mic Cal Data", 5);
        registry.WriteBool("ISO", false); // read after all of these
        registry.WriteInteger("Time Offset", -7);
    }
    TGlobalSettings settings;
    EXPECT_NE(load(settings), kSettingsLoadFailed);
    // Wrong types and sizes end in the same default. Delaytime has 91 bytes where its block holds
    // 90, and FBF has 3 where its record needs 17.
    EXPECT_EQ(settings.Reg.DebugMAT, 2048);
    EXPECT_EQ(settings.Reg.Delaytime, TDelayMemories{});
    EXPECT_EQ(settings.Reg.FBF, TFBFSettings{});
    EXPECT_DOUBLE_EQ(settings.Reg.Temperatur, 20.0);
    EXPECT_EQ(settings.Reg.MicCalData, "");
    EXPECT_FALSE(settings.Reg.ISO);
    EXPECT_EQ(settings.Reg.TimeOffset, -7);
    const std::string log = logText();
    for (const char* name : {"Debug MAT", "Delaytime", "Temperatur", "Mic Cal Data"})
        EXPECT_NE(log.find(std::string("default taken: ") + name), std::string::npos) << name;
    // A block that is too short gives the default without a log line, unlike the oversized one.
    EXPECT_EQ(log.find("default taken: FBF"), std::string::npos);

    // Nothing of the bad values is written back.
    save(settings);
    platform::Registry registry;
    ASSERT_TRUE(registry.OpenKeyReadOnly(kVersionKey140));
    EXPECT_EQ(registry.ReadInteger("Debug MAT"), 2048);
    // The default is stored in full, as ten memories of 9 bytes, all zero.
    EXPECT_EQ(registry.ReadBinary("Delaytime"), Bytes(90, 0));
    EXPECT_EQ(registry.ReadFloat("Temperatur"), 20.0);
}

// Two records of the version work side by side. "Version.ini" decides the return value of the
// load, and VERSION in the registry decides whether the user sees the update box. The load brings
// both up to date by itself, which is why a second load without a save in between is quiet.
TEST_F(SettingsTest, VersionChangeIsToldOnceAndRecorded) {
    TGlobalSettings settings;
    load(settings);
    // A first start is no update: the first-start box alone, the version only recorded.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "New settings file:\r" + mainFile().string());
    EXPECT_EQ(settings.Reg.VERSION, "1.40.0.0");
    platform::IniFile versions(versionFile().string());
    EXPECT_EQ(versions.ReadString("Version", "Current"), "1.40.0.0");
    EXPECT_EQ(versions.ReadString("Current", "Version"), "1.40.0.0");
    EXPECT_FALSE(versions.ReadString("History", "Version 1.40.0.0").empty());
    save(settings);

    boxes.boxes.clear();
    TGlobalSettings again;
    EXPECT_EQ(load(again), kSettingsLoaded);
    EXPECT_TRUE(boxes.boxes.empty());

    // An older "Version.ini" makes the load report the new version once.
    versions.WriteString("Version", "Current", "1.33.0.0");
    // Only the file was set back here, so only the return value is checked. The next load already
    // finds the current version in it.
    EXPECT_EQ(load(again), kSettingsLoadedNewVersion);
    EXPECT_EQ(load(again), kSettingsLoaded);

    // An earlier version recorded for the user: the update is told once, in the program's name.
    openKey().WriteString("VERSION", "1.33.0.0");
    boxes.boxes.clear();
    load(again);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Version was 1.33.0.0 now 1.40.0.0");
    EXPECT_EQ(boxes.boxes[0].caption, "Quorvel");
    EXPECT_TRUE(boxes.boxes[0].systemModal);
    boxes.boxes.clear();
    load(again);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(SettingsTest, StartUnderThePreviousKeyRecordsTheVersionUnderThisOne) {
    openKey(kVersionKey133).WriteInteger("RSD", 777);
    openKey(kVersionKey133).WriteString("VERSION", "1.33.0.0");
    TGlobalSettings settings;
    load(settings, std::string(kVersionKey133));
    EXPECT_EQ(settings.Reg.RSD, 777);
    // The first box is the first-start one, since there is no main settings file yet; the second
    // tells of the update.
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, "Version was 1.33.0.0 now 1.40.0.0");
    platform::Registry registry;
    ASSERT_TRUE(registry.OpenKeyReadOnly(kVersionKey140));
    EXPECT_EQ(registry.ReadString("VERSION"), "1.40.0.0");
    // The old key keeps what the old version wrote.
    ASSERT_TRUE(registry.OpenKeyReadOnly(kVersionKey133));
    EXPECT_EQ(registry.ReadString("VERSION"), "1.33.0.0");
}

// Values under the previous key without a VERSION give nothing to compare with, so no update is
// told, but the running version is still recorded under the current key.
TEST_F(SettingsTest, AFirstStartUnderThePreviousKeyWithoutVersionIsNoUpdate) {
    openKey(kVersionKey133).WriteInteger("RSD", 777);
    TGlobalSettings settings;
    load(settings, std::string(kVersionKey133));
    ASSERT_EQ(boxes.boxes.size(), 1u); // the first-start box
    platform::Registry registry;
    ASSERT_TRUE(registry.OpenKeyReadOnly(kVersionKey140));
    EXPECT_EQ(registry.ReadString("VERSION"), "1.40.0.0");
}

// ---------------------------------------------------------------------------------------------
// Main settings file

TEST_F(SettingsTest, KeysReadUnderEitherSpellingAndWrittenUnderTheSaversOne) {
    writeIni("[RTA]\nTranswindow=3\n[Anzeige]\nFQ4LOW=25\nTopFFT=4\n[QuickTrace]\nEditName=0\n");
    TGlobalSettings settings;
    load(settings);
    EXPECT_EQ(settings.RTA.Transwindow, 3);
    // Key numbers start at 1 and array indexes at 0, so FQ4LOW is element 3.
    EXPECT_EQ(settings.Anzeige.FQLow[3], 25);
    EXPECT_EQ(settings.Anzeige.TOPFFT, 4);
    EXPECT_FALSE(settings.Quicktrace.Editname);
    settings.Anzeige.FQLow[3] = 31;
    save(settings);
    TGlobalSettings again;
    load(again);
    EXPECT_EQ(again.Anzeige.FQLow[3], 31);
    // The existing key keeps its place and spelling.
    EXPECT_NE(test::readFile(mainFile()).find("FQ4LOW=31\n"), std::string::npos);
}

TEST_F(SettingsTest, ValuesThatDoNotParseOrBreakTheirRuleTakeTheDefault) {
    // Each line breaks in its own way. "fast" and "abc" are no numbers; -1 and 70000 are outside
    // their ranges. The others are accepted: "$20" is hexadecimal for 32, "94,5" uses a decimal
    // comma, and the name of 50 characters is cut to 40 instead of being dropped.
    writeIni("[Allgemein]\nSampleRate=fast\nMode=-1\nStartUp=2\n"
             "[Anzeige]\nSW=70000\nSWO=-1\nJPEG=$20\nLowFFT=abc\nRefDB=94,5\n"
             "[TAT]\nName=" +
             std::string(50, 'n') + "\n");
    TGlobalSettings settings;
    EXPECT_NE(load(settings), kSettingsLoadFailed);
    EXPECT_EQ(settings.Allgemein.SampleRate, 48000);
    EXPECT_EQ(settings.Allgemein.Mode, 1);
    EXPECT_EQ(settings.Allgemein.StartUp, 2); // read after the refused value
    EXPECT_EQ(settings.Anzeige.SW, 2);
    EXPECT_EQ(settings.Anzeige.SWO, 1);
    EXPECT_EQ(settings.Anzeige.JPEG, 32);
    EXPECT_DOUBLE_EQ(settings.Anzeige.LowFFT, 30.0);
    EXPECT_DOUBLE_EQ(settings.Anzeige.RefDB, 94.5);
    EXPECT_EQ(settings.TAT.Name, std::string(40, 'n'));
    EXPECT_NE(logText().find("out of range, default taken: Allgemein/Mode = -1"),
              std::string::npos);
    EXPECT_NE(logText().find("Anzeige/SW = 70000"), std::string::npos);
    save(settings);
    // The refused values are replaced in the file too, so the next start finds the defaults there.
    EXPECT_EQ(ini("Allgemein", "Mode"), "1");
    EXPECT_EQ(ini("Allgemein", "SampleRate"), "48000");
}

TEST_F(SettingsTest, ColourSchemePresetFromTheGuiKey) {
    struct Case {
        const char* text;
        std::int32_t preset;
        std::uint32_t background;
        bool useSkin;
    };
    // Preset 3 takes its colours from its own section. 4 is no valid preset and falls back to
    // scheme 0, the same result as a missing key.
    const Case cases[] = {
        {"", 0, 0x1F1F1F, true},                      // 255: factory scheme 0
        {"[Allgemein]\nGUI=2\n", 2, 0xFFFFFF, false}, // an empty section: factory colours
        {"[Allgemein]\nGUI=3\n[GUI 3]\nFarbe 1=66\nUseSkin=1\n", 3, 66, true},
        {"[Allgemein]\nGUI=4\n", 0, 0x1F1F1F, true},
    };
    for (const Case& c : cases) {
        writeIni(c.text);
        TGlobalSettings settings;
        load(settings);
        EXPECT_EQ(gui->PresetNumber(), c.preset) << c.text;
        EXPECT_EQ(gui->Color(1), c.background) << c.text;
        EXPECT_EQ(gui->UseSkin(), c.useSkin) << c.text;
        save(settings);
        // The preset in use is stored, not the number that was read, so GUI=4 is saved as 0.
        EXPECT_EQ(ini("Allgemein", "GUI"), std::to_string(c.preset)) << c.text;
        fs::remove(mainFile());
    }
}

TEST_F(SettingsTest, PlacementFromTheWindowKeys) {
    writeIni("[Allgemein]\nLeft=10\nTop=20\nRight=810\nBottom=620\nMode=1\nKopfzeile=0\n");
    TGlobalSettings settings;
    load(settings);
    // 44 is the size of the Windows WINDOWPLACEMENT structure: three 4-byte numbers, two points of
    // 8 bytes and a rectangle of 16.
    EXPECT_EQ(settings.MainPlacement.length, 44u);
    EXPECT_EQ(settings.MainPlacement.showCmd, kShowMaximized);
    EXPECT_EQ(settings.MainPlacement.left, 10);
    EXPECT_EQ(settings.MainPlacement.bottom, 620);

    // At exit the window's own placement is stored.
    SettingsContext c = context(settings, *gui, *lists);
    // The window's answer takes precedence over the loaded placement, so Right changes from 810 to
    // 301. save() builds its own context and has no room for this callback, hence the direct call
    // of SaveSettings.
    c.env.currentPlacement = [] {
        TWindowPlacement p;
        p.showCmd = 3;
        p.left = 1;
        p.top = 2;
        p.right = 301;
        p.bottom = 202;
        return std::optional<TWindowPlacement>(p);
    };
    SaveSettings(c);
    EXPECT_EQ(ini("Allgemein", "Mode"), "3");
    EXPECT_EQ(ini("Allgemein", "Right"), "301");
    EXPECT_EQ(ini("Allgemein", "Kopfzeile"), "0");
}

// The Name key decides for the whole section. Window 5 has none, so its Starts=99 is ignored and
// the defaults stay. Window 6 has one, so its section is read, and keys absent from it give -1 and
// 0 instead of the window's defaults.
TEST_F(SettingsTest, UserWindowsAreReadOnlyWhenTheSectionNamesThem) {
    writeIni("[IR Window 5]\nStarts=99\n[IR Window 6]\nName=Speech window with a long name here\n"
             "Ends=7000\n");
    TGlobalSettings settings;
    load(settings);
    const TUserWindow& five = settings.UserWindows[4];
    // The language text with a number that leaves out the two FIX windows: window 5 is user window
    // 3.
    EXPECT_EQ(five.Name, "User window 3");
    EXPECT_EQ(five.Pre, 400);
    EXPECT_EQ(five.Post, 21600);
    const TUserWindow& six = settings.UserWindows[5];
    // Names are cut to 30 characters.
    EXPECT_EQ(six.Name, "Speech window with a long name");
    EXPECT_EQ(six.Pre, -1);
    EXPECT_EQ(six.Post, 7000);
    EXPECT_EQ(six.SyncMode, 0);
    EXPECT_EQ(settings.UserWindows[0].Name, "FIX 10ms");
    EXPECT_EQ(settings.UserWindows[0].Post, 9600);
    EXPECT_EQ(settings.UserWindows[1].Name, "FIX 20ms");
    EXPECT_EQ(settings.UserWindows[1].Post, 19600);
    EXPECT_EQ(settings.UserWindows[11].Post, 42600);
}

// A frequency must be above 0 and a time above -20000; the limits themselves are refused, as 0 and
// -20000 show. Refused and absent markers become -1 and -33333. Both lie outside the accepted
// ranges, so once saved they are read back as unset again.
TEST_F(SettingsTest, MarkersKeepOnlyValuesInTheirRange) {
    writeIni("[Marker]\nFQ 1=0\nFQ 2=1000\nFQ 3=-5\nTime 1=-20000\nTime 2=-19999\nTime 3=12.5\n");
    TGlobalSettings settings;
    load(settings);
    EXPECT_EQ(settings.Marker.FQ, (std::array<double, 5>{-1.0, 1000.0, -1.0, -1.0, -1.0}));
    EXPECT_EQ(settings.Marker.Time,
              (std::array<double, 5>{-33333.0, -19999.0, 12.5, -33333.0, -33333.0}));
    save(settings);
    EXPECT_EQ(ini("Marker", "FQ 1"), "-1");
    EXPECT_EQ(ini("Marker", "Time 1"), "-33333");
}

TEST_F(SettingsTest, FftSizeAndUpperFrequency) {
    writeIni("[IR]\nFFT SIZE=0\n[Allgemein]\nSampleRate=96000\n[Anzeige]\nHighFFT=0\n");
    TGlobalSettings settings;
    load(settings);
    EXPECT_EQ(GetFFTSize(), 32768);
    // A stored 0 gives half the sample rate, 96000 / 2, so the sample rate of the same file has to
    // be known first.
    EXPECT_DOUBLE_EQ(settings.Anzeige.HighFFT, 48000.0);
    // The FFT size is held program-wide and not in the settings object, so the saver must fetch
    // the current one.
    SetFFTSize(8192);
    save(settings);
    EXPECT_EQ(ini("IR", "FFT SIZE"), "8192");
}

TEST_F(SettingsTest, BandCorrectionsAreResetOnceThenKept) {
    // Tables of the magnitude-summed band levels: all three are dropped once.
    writeIni("[EQ Corr 32]\nNew Pink=1\nBand 1=99\n[EQ Corr 15]\nBand 1=98\n"
             "[EQ Corr 10]\nBand 12=-22.7\n");
    TGlobalSettings settings;
    load(settings);
    EXPECT_DOUBLE_EQ(settings.EQCorr32[0], 0.0);
    EXPECT_DOUBLE_EQ(settings.EQCorr15[0], 0.0);
    EXPECT_DOUBLE_EQ(settings.EQCorr10[11], 0.0);
    // Read before any save: the load itself removes the old bands and writes both markers. Without
    // the markers in the file the next start would drop the tables again, along with corrections
    // made since.
    EXPECT_EQ(ini("EQ Corr 32", "New Pink"), "1");
    EXPECT_EQ(ini("EQ Corr 32", "Power Bands"), "1");
    EXPECT_EQ(ini("EQ Corr 32", "Band 1"), "<missing>");
    EXPECT_EQ(ini("EQ Corr 15", "Band 1"), "<missing>");
    settings.EQCorr32[0] = 1.25;
    settings.EQCorr15[0] = 2.5;
    save(settings);
    TGlobalSettings again;
    load(again);
    EXPECT_DOUBLE_EQ(again.EQCorr32[0], 1.25);
    EXPECT_DOUBLE_EQ(again.EQCorr15[0], 2.5);
    // A table of the power levels stored before the current pink-noise reference: only the
    // 32-band table is dropped, and the marker of the power levels stays.
    writeIni("[EQ Corr 32]\nPower Bands=1\nBand 1=99\n[EQ Corr 15]\nBand 1=98\n");
    TGlobalSettings third;
    load(third);
    EXPECT_DOUBLE_EQ(third.EQCorr32[0], 0.0);
    EXPECT_DOUBLE_EQ(third.EQCorr15[0], 98.0);
    EXPECT_EQ(ini("EQ Corr 32", "Power Bands"), "1");
}

TEST_F(SettingsTest, QuickTraceFolderSettles) {
    const fs::path own = user.dir / "own traces";
    fs::create_directories(own);
    struct Case {
        std::string text;
        fs::path folder;
    };
    const Case cases[] = {
        // Not yet taken over: the default, whatever the key says.
        {"[Dateien]\nTraces=" + own.string() + "\n", dataDir() / "TraceLatch"},
        {"[Dateien]\nTrace Dir Update=1\nTraces=" + own.string() + "\n", own},
        {"[Dateien]\nTrace Dir Update=1\nTraces=/no/such/folder\n", dataDir() / "TraceLatch"},
    };
    for (const Case& c : cases) {
        // Removes the folder left by the previous case, so each case that ends at the default
        // shows that the load creates it.
        fs::remove_all(dataDir() / "TraceLatch");
        writeIni(c.text);
        TGlobalSettings settings;
        load(settings);
        EXPECT_EQ(settings.Dateien.Traces, c.folder.string()) << c.text;
        EXPECT_TRUE(fs::is_directory(c.folder)) << c.text;
        // The load sets the mark even where it replaced the stored folder, so from the next start
        // on the key is respected.
        EXPECT_EQ(ini("Dateien", "Trace Dir Update"), "1");
    }
}

// The program's data folder, not the folder it was started from: a dialog opened there would
// leave the user's files wherever the program happened to be launched.
TEST_F(SettingsTest, RememberedFoldersThatAreGoneBecomeTheDataFolder) {
    const fs::path kept = user.dir / "kept";
    fs::create_directories(kept);
    // Covers a folder that exists, one that is gone, an empty value and, with LastMicDir, a key
    // that is absent. Only the first keeps its own path.
    writeIni("[Dateien]\nLastCalDir=" + kept.string() +
             "\nTimeFiles=/gone\n[FILES]\nLASTDATADIR=\n"
             "[Laden]\nBild=/gone/too\n");
    TGlobalSettings settings;
    load(settings);
    EXPECT_EQ(settings.Dateien.LastCalDir, kept.string());
    EXPECT_EQ(settings.Dateien.TimeFiles, dataDir().string());
    EXPECT_EQ(settings.Dateien.LASTDATADIR, dataDir().string());
    EXPECT_EQ(settings.Laden.Bild, dataDir().string());
    EXPECT_EQ(settings.Dateien.LastMicDir, dataDir().string()) << "absent key";
}

TEST_F(SettingsTest, MostRecentlyUsedListsLoadAndSaveTheirSections) {
    writeIni("[Project Files]\nMRU1=/p/one.qpn\nMRU3=/p/three.qpn\nMRU8=/p/eight.qpn\n"
             "[Cal Smooth]\nMRU1=/c/a.cal\n");
    TGlobalSettings settings;
    load(settings);
    // Gaps in the numbering are closed: MRU1, MRU3 and MRU8 become three neighbouring items in the
    // same order.
    EXPECT_EQ(lists->ProFiles.Items(),
              (std::vector<std::string>{"/p/one.qpn", "/p/three.qpn", "/p/eight.qpn"}));
    EXPECT_EQ(lists->Calsmooth.Items(), (std::vector<std::string>{"/c/a.cal"}));
    lists->ProFiles.SetItems({"/p/new.qpn", "/p/one.qpn"});
    lists->FFTFiles.Add("/f/x.qfr");
    save(settings);
    platform::IniFile file(mainFile().string());
    // Compares the whole section, so a leftover MRU3 or MRU8 from the longer list would be
    // noticed. Numbering starts again at 1.
    EXPECT_EQ(file.ReadSectionValues("Project Files"),
              (platform::IniKeyValues{{"MRU1", "/p/new.qpn"}, {"MRU2", "/p/one.qpn"}}));
    EXPECT_EQ(file.ReadString("FFT Dateien", "MRUFFT1"), "/f/x.qfr");
    EXPECT_EQ(file.ReadString("CAL SMOOTH", "MRU1"), "/c/a.cal");
}

TEST_F(SettingsTest, ProjectFileIsTakenOrForgotten) {
    struct Case {
        const char* stored;
        bool loads;
        const char* remembered;
    };
    // The loader is asked for the path exactly as stored. When it accepts, the remembered name
    // carries the extension QPN, so x.qpp becomes x.QPN; when it refuses, the name is emptied and
    // the project cleared.
    const Case cases[] = {
        {"/p/x.qpp", true, "/p/x.QPN"},
        {"/p/y.QPN", true, "/p/y.QPN"},
        {"/p/z.qpn", false, ""},
    };
    for (const Case& c : cases) {
        writeIni(std::string("[Project]\nDatei=") + c.stored + "\n");
        TGlobalSettings settings;
        // Does by hand what load() does, since the callbacks have to be in the context before
        // LoadSettings runs.
        gui = std::make_unique<TZORGUI>(mainFile().string());
        lists = std::make_unique<MainMruLists>();
        SettingsContext ctx = context(settings, *gui, *lists);
        std::string asked;
        bool cleared = false;
        ctx.env.loadProject = [&](const std::string& file) {
            asked = file;
            return c.loads;
        };
        ctx.env.clearProject = [&] { cleared = true; };
        LoadSettings(ctx);
        EXPECT_EQ(asked, c.stored);
        EXPECT_EQ(settings.Project.Datei, c.remembered) << c.stored;
        EXPECT_EQ(cleared, !c.loads) << c.stored;
    }
}

TEST_F(SettingsTest, MicrophoneCorrectionIsOnOnlyWhenItsFileWasTaken) {
    const fs::path mic = user.dir / "mic.cal";
    test::writeFile(mic, "cal");
    struct Case {
        bool exists;
        bool loaderTakes;
        bool on;
    };
    // "Use Mic Corr=1" is only a request. It holds when the file exists and the loader accepts it;
    // a refusal or a missing file turns it off, even with a loader that would have accepted.
    const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const Case& c : cases) {
        if (c.exists)
            test::writeFile(mic, "cal");
        else
            fs::remove(mic);
        openKey().WriteString("Mic Cal Data", mic.string());
        writeIni("[Messung]\nUse Mic Corr=1\n");
        TGlobalSettings settings;
        gui = std::make_unique<TZORGUI>(mainFile().string());
        lists = std::make_unique<MainMruLists>();
        SettingsContext ctx = context(settings, *gui, *lists);
        ctx.env.loadMicCorrection = [&](const std::string& file) {
            EXPECT_EQ(file, mic.string());
            return c.loaderTakes;
        };
        LoadSettings(ctx);
        EXPECT_EQ(settings.Messung.UseMicCorr, c.on) << c.exists << c.loaderTakes;
        EXPECT_EQ(settings.MicCorrectionKind, -1);
    }
}

// The stored count moves to PreviousErrorCount before Fehler takes the present number of log
// lines, and the load writes the new number to the file at once. The test compares with
// CountErrorLogLines() and not with 2, so other lines in the log do no harm.
TEST_F(SettingsTest, ErrorCountOfThePreviousStartIsHandedOn) {
    writeIni("[Allgemein]\nFehler=3\n");
    ReportError("one");
    ReportError("two");
    TGlobalSettings settings;
    load(settings);
    EXPECT_EQ(settings.PreviousErrorCount, 3);
    EXPECT_EQ(settings.Allgemein.Fehler, CountErrorLogLines());
    EXPECT_EQ(ini("Allgemein", "Fehler"), std::to_string(CountErrorLogLines()));
}

TEST_F(SettingsTest, AudioKeysAreClampedAndTheConfiguredDriverSurvivesASuppressedStart) {
    test::writeFile(audioFile(), "[Output]\nFrequenz=5\n[Common]\nAudio Mode=2\nVolume=-99\n"
                                 "[ASIO]\nTreiber=kept\n");
    TGlobalSettings settings;
    load(settings);
    // Values beyond a limit are moved to it: 5 rises to 10 and -99 to -80.
    EXPECT_EQ(settings.Audio.Frequenz, 10);
    EXPECT_EQ(settings.Audio.Volume, -80);
    EXPECT_EQ(settings.Audio.AudioMode, 2);
    EXPECT_EQ(settings.AudioDriver, -1);
    EXPECT_EQ(settings.AudioModeToStart(), 2);

    // A safe start or a failed driver start runs without a driver, and only this time.
    settings.AudioStartSuppressed = true;
    EXPECT_EQ(settings.AudioModeToStart(), -1);
    save(settings);
    platform::IniFile audio(audioFile().string());
    EXPECT_EQ(audio.ReadString("Common", "Audio Mode"), "2");
    EXPECT_EQ(audio.ReadString("ASIO", "Treiber"), "kept");
    EXPECT_EQ(audio.ReadString("Output", "Frequenz"), "10");
}

TEST_F(SettingsTest, EachStoreIsSavedOnItsOwn) {
    TGlobalSettings settings;
    load(settings);
    settings.Reg.RSD = 4321;
    settings.Anzeige.JPEG = 55;
    settings.Audio.Volume = -12;

    // The main file cannot be replaced: the box tells so, registry and audio file are written.
    fs::remove(mainFile());
    // A folder in the file's place makes the write fail, since a file cannot be renamed over a
    // folder.
    fs::create_directory(mainFile());
    boxes.boxes.clear();
    save(settings);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Cannot write\r" + mainFile().string() + "\rSettings not saved");
    EXPECT_EQ(boxes.boxes[0].icon, MessageIcon::Warning);
    platform::Registry registry;
    ASSERT_TRUE(registry.OpenKeyReadOnly(kVersionKey140));
    EXPECT_EQ(registry.ReadInteger("RSD"), 4321);
    EXPECT_EQ(platform::IniFile(audioFile().string()).ReadInteger("Common", "Volume", 0), -12);
    fs::remove(mainFile());

    // The registry cannot be written: logged, both files are written.
    const fs::path blocked = user.dir / "blocked";
    fs::create_directories(blocked / "registry.txt");
    platform::SetRegistryFile((blocked / "registry.txt").string());
    // A new volume separates this save from the first one, which already stored -12. JPEG=55 can
    // likewise come only from this save, because the main file could not be written before.
    settings.Audio.Volume = -13;
    save(settings);
    EXPECT_NE(logText().find("Saving To Registry/Inifiles"), std::string::npos);
    EXPECT_EQ(ini("Anzeige", "JPEG"), "55");
    EXPECT_EQ(platform::IniFile(audioFile().string()).ReadInteger("Common", "Volume", 0), -13);
}

TEST_F(SettingsTest, UnreadableSettingsFileEndsTheProgramWithoutReadingIt) {
    fs::create_directory(mainFile()); // exists, cannot be read as a file
    TGlobalSettings settings;
    bool terminate = false;
    gui = std::make_unique<TZORGUI>(mainFile().string());
    lists = std::make_unique<MainMruLists>();
    SettingsContext ctx = context(settings, *gui, *lists);
    ctx.env.requestTerminate = [&] { terminate = true; };
    LoadSettings(ctx);
    // The load asks for the end of the program through the callback and returns normally, so the
    // caller still holds usable settings.
    EXPECT_TRUE(terminate);
    // Every value holds its default.
    EXPECT_EQ(settings.Allgemein.SampleRate, 48000);
    EXPECT_EQ(settings.Anzeige.JPEG, 75);
}

TEST_F(SettingsTest, DefaultsNeverLeaveZerosForTheSaver) {
    // The program's settings hold defaults before anything is loaded, so that a save without a
    // load writes no zeros.
    const TGlobalSettings& settings = GlobalSettings();
    EXPECT_EQ(settings.Allgemein.SampleRate, 48000);
    EXPECT_EQ(settings.Reg.RSD, 10000);
    EXPECT_EQ(settings.Reg.FBF.Trigger, -20);
    EXPECT_EQ(settings.Reg.ABSWINEX, kDefaultAbsWindows);
    EXPECT_EQ(settings.Reg.Timinginfo.Flags, 1u);
    EXPECT_DOUBLE_EQ(settings.Reg.Temperatur, 20.0);
    EXPECT_EQ(settings.UserWindows[2].Pre, 400);
    EXPECT_EQ(settings.Anzeige.FQHigh[4], 20500);
}

TEST_F(SettingsTest, BinaryRecordsHaveTheirPackedLayout) {
    // The fields follow each other without padding: three 4-byte integers, one byte at offset 12
    // and an integer at offset 13, 17 bytes in all. -2 is stored as FE FF FF FF. A record with one
    // byte more is refused, not cut.
    TFBFSettings fbf{0x04030201, -2, 7, 0xAB, 0x0D0C0B0A};
    const Bytes fbfBytes = SerializeFBFSettings(fbf);
    EXPECT_EQ(fbfBytes,
              (Bytes{1, 2, 3, 4, 0xFE, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0, 0xAB, 0xA, 0xB, 0xC, 0xD}));
    EXPECT_EQ(ParseFBFSettings(fbfBytes), fbf);
    EXPECT_FALSE(ParseFBFSettings(Bytes(18)).has_value());

    TClockSettings clock;
    clock.Time = 1.5;
    clock.Mode = 2;
    clock.Flags = 1;
    clock.SetSoundFileName("alarm.wav");
    const Bytes clockBytes = SerializeClockSettings(clock);
    ASSERT_EQ(clockBytes.size(), kClockSettingsSize);
    // The double takes bytes 0 to 7 with its highest byte last. The file name begins with a length
    // byte at offset 14, 9 for "alarm.wav", and its characters start at 15.
    EXPECT_EQ(clockBytes[7], 0x3F); // 1.5 = 0x3FF8000000000000
    EXPECT_EQ(clockBytes[8], 2);
    EXPECT_EQ(clockBytes[10], 1);
    EXPECT_EQ(clockBytes[14], 9);
    EXPECT_EQ(clockBytes[15], 'a');
    EXPECT_EQ(ParseClockSettings(clockBytes)->SoundFileName(), "alarm.wav");
    // One length byte can count to 255 at most, so a longer name is cut there.
    clock.SetSoundFileName(std::string(300, 'x'));
    EXPECT_EQ(clock.SoundFileName().size(), 255u);

    TDelayMemories delays{};
    // Uses the last memory to check the step between records: 9 * 9 = 81 is its first byte, the
    // second number starts 4 bytes on at 85, and the single byte ends the block at 89.
    delays[9] = {65535, 48000, 1};
    const Bytes delayBytes = SerializeDelayMemories(delays);
    ASSERT_EQ(delayBytes.size(), 90u);
    EXPECT_EQ(delayBytes[81], 0xFF);
    EXPECT_EQ(delayBytes[85], 0x80); // 48000 = 0xBB80
    EXPECT_EQ(delayBytes[89], 1);
    EXPECT_EQ(ParseDelayMemories(delayBytes), delays);

    const Bytes windows = SerializeAbsWindows({-1, 10000, 20000, 0});
    ASSERT_EQ(windows.size(), 32u);
    // Each window is an 8-byte signed integer, so -1 fills bytes 0 to 7 with FF and the second
    // value starts at byte 8 with its lowest byte.
    EXPECT_EQ(windows[7], 0xFF);
    EXPECT_EQ(windows[8], 0x10); // 10000 = 0x2710
    EXPECT_EQ(ParseAbsWindows(windows), (TAbsWindows{-1, 10000, 20000, 0}));
}

// The store has no lock: a worker that reaches it (instead of the copy it took at its start) stops
// a build with assertions at once, on whichever path of the program it happens.
TEST(SettingsStore, AWorkerThatReachesTheStoreStopsABuildWithAssertions) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are off in this build";
#else
    // In this style the child process runs the test program anew instead of continuing from a bare
    // fork, which matters because the statement under test starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GlobalSettings(); // the UI thread's use is fine
    EXPECT_DEATH(std::thread([] {
                     // The mark belongs to the thread that creates it and must still exist when
                     // the store is reached in the next line. The failed assertion ends the whole
                     // child process, so join() does not return there.
                     const platform::WorkerThreadMark worker;
                     GlobalSettings().Messung.LazzyDel = 1;
                 }).join(),
                 "a worker thread used the settings store");
#endif
}

} // namespace
} // namespace quorvel
