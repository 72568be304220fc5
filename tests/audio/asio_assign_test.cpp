// The ASIO assignment table and its file, against records written by Python's struct
// (tests/oracles/asio_assign_records.py).

#include "audio/asio_assign.h"
#include "core/error_log.h"
#include "core/isolated_user.h"
#include "platform/audio/audio_test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>

namespace quorvel {
namespace {

TEST(AsioAssign, GoldenFileLoadsWithoutTheDefaultAndSavesByteForByte) {
    test::IsolatedUser user;
    const std::string golden = (user.dir / "golden.aad").string();
    ASSERT_TRUE(
        test::runOracle("asio_assign_records.py", {"write", golden}, user.dir / "oracle.log"))
        << test::readFile(user.dir / "oracle.log");
    TASIOAssign table;
    ASSERT_EQ(table.LoadFromFile(golden), 1);
    ASSERT_EQ(table.Count(), 2); // the record without a device is not loaded back
    EXPECT_EQ(table.GetName(0), "Bühne links");
    EXPECT_EQ(table.GetDevice(0), "JACK: SYSTEM");
    EXPECT_EQ(table.GetMicChannel(0), 3);
    EXPECT_EQ(table.GetRefChannel(0), 2);
    EXPECT_EQ(table.GetOutChannel(0), 5);
    EXPECT_EQ(table.GetDelay(0), 480);
    EXPECT_EQ(table.Records()[0].created, 45123.25);
    EXPECT_EQ(table.GetName(1), std::string(50, 'N'));
    EXPECT_EQ(table.GetDelay(1), -7);

    const std::string saved = (user.dir / "saved.aad").string();
    ASSERT_EQ(table.SaveToFile(saved), 1);
    ASSERT_TRUE(test::runOracle("asio_assign_records.py", {"read", saved}, user.dir / "read"));
    EXPECT_EQ(test::readFile(user.dir / "read"), "Bühne links|JACK: SYSTEM|3|2|5|480|45123.25\n" +
                                                     std::string(50, 'N') +
                                                     "|JACK: SYSTEM|1|0|1|-7|45124.75\n");
}

TEST(AsioAssign, TableRules) {
    test::IsolatedUser user;
    TASIOAssign table;
    ASSERT_EQ(table.Count(), 1);
    EXPECT_FALSE(table.Delete(0));
    const std::string file = (user.dir / "a.aad").string();
    // Only the default record: it comes back as the default record alone.
    ASSERT_EQ(table.SaveToFile(file), 1);
    TASIOAssign reloaded;
    reloaded.Add("x", "DEV", 0, 0, 1);
    ASSERT_EQ(reloaded.LoadFromFile(file), 1);
    EXPECT_EQ(reloaded.Count(), 1);
    EXPECT_EQ(reloaded.GetDevice(0), "");

    const std::int32_t a = table.Add(std::string(60, 'a'), "VIRTUAL SOUND CARD", 0, 0, 1);
    table.Add("second", "Virtual Sound Card", 1, 1, 0);
    EXPECT_EQ(table.GetName(a), std::string(50, 'a'));
    EXPECT_EQ(table.IndexOfDevice("virtual sound card"), a);
    EXPECT_EQ(table.CountForDevice("VIRTUAL SOUND CARD"), 2);
    std::int32_t index = 0;
    EXPECT_EQ(table.GetNameForDevice(1, "VIRTUAL SOUND CARD", index), "second");
    EXPECT_EQ(index, 2);
    EXPECT_EQ(table.GetNameForDevice(2, "VIRTUAL SOUND CARD", index), "Not Found");
    EXPECT_EQ(index, -1);
    EXPECT_EQ(table.GetDevice(9), "Invalid Device ID: 9");
    EXPECT_EQ(table.GetDelay(9), 2147483647);
    EXPECT_EQ(table.GetMicChannel(-1), -1);
    table.SetDelay(1, 480);
    EXPECT_TRUE(table.Update(1, "renamed", 2, 3, 4, "OTHER"));
    EXPECT_EQ(table.GetDelay(1), 480); // the delay stays
    EXPECT_TRUE(table.Delete(1));
    EXPECT_EQ(table.GetName(1), "second");

    // A torn last record is not a record; the whole ones stay.
    ASSERT_EQ(table.SaveToFile(file), 1);
    std::string bytes = test::readFile(file);
    {
        std::ofstream out(file, std::ios::binary);
        out << bytes.substr(0, bytes.size() - 10);
    }
    TASIOAssign torn;
    EXPECT_EQ(torn.LoadFromFile(file), 0);
    EXPECT_EQ(torn.Count(), 1); // the torn record is dropped and the default added again
}

// The error log says why a table could not be loaded: a folder in the file's place with the
// system's text for the failed read; a damaged file without any, whatever errno held before.
TEST(AsioAssign, TheErrorLogSaysWhyTheTableWasNotLoaded) {
    test::IsolatedUser user;
    const auto log = user.dir / "log" / kErrorLogFileName;
    const std::string folder = (user.dir / "folder.aad").string();
    std::filesystem::create_directories(folder);
    const std::string damaged = (user.dir / "damaged.aad").string();
    test::writeFile(damaged, std::string(kAsioAssignRecordSize + 10, '\0'));
    struct Case {
        std::string file;
        std::string line;
    } cases[] = {
        {folder, "Error loading ASIOassign from: " + folder + ", 0015 Is a directory, "},
        {damaged, "Error loading ASIOassign from: " + damaged + ", "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ClearErrorLog();
        errno = ENOENT; // left by an earlier look for a file
        TASIOAssign table;
        EXPECT_EQ(table.LoadFromFile(c.file), 0);
        const std::string text = test::readFile(log);
        EXPECT_EQ(text.substr(0, c.line.size()), c.line);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
}

} // namespace
} // namespace quorvel
