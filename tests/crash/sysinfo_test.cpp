/*
 * Checks the system information texts of a crash report: first the pure formatting helpers, then
 * the probes against a prepared directory tree, then the same probes against the running machine.
 * The root directory and the display callback are state shared between calls, so a test sets them
 * before it probes and puts them back at its end.
 */
#include "crash/sysinfo.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include "support/temp_dir.h"

namespace quorvel::crash {
namespace {

using quorvel::test::TempDir;
using quorvel::test::writeFile;

TEST(SystemInfo, NumberForms) {
    EXPECT_EQ(FormatGigabytes(1073741824.0), "1");
    EXPECT_EQ(FormatGigabytes(1.5 * 1073741824.0), "1.5");
    // At most two decimals are kept, rounded, and trailing zeros are dropped: 1.256 gives 1.26,
    // while 1.5 stays 1.5.
    EXPECT_EQ(FormatGigabytes(1.256 * 1073741824.0), "1.26");
    EXPECT_EQ(FormatGigabytes(0), "0");
    EXPECT_EQ(PaddedAddress("192.168.1.10"), "192.168.001.010");
    EXPECT_EQ(PaddedAddress(""), "000.000.000.000");
}

// The probes read a prepared system tree: the values come from its files, and a tree without
// them gives empty texts or the fall-backs, never a failure.
TEST(SystemInfo, ProbesReadTheSystemFiles) {
    TempDir root;
    std::filesystem::create_directories(root / "proc");
    writeFile(root / "proc/meminfo", "MemTotal:       16314852 kB\nMemAvailable:    8157426 kB\n");
    writeFile(root / "proc/uptime", "93784.52 1000.0\n");
    writeFile(root / "proc/cpuinfo",
              "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Test CPU @ 3.00GHz\n");
    SetSystemInfoRoot(root.path().string());
    EXPECT_EQ(TotalMemoryText(), "15932 Mb"); // 16314852 kB / 1024, rounded
    EXPECT_EQ(FreeMemoryText(), "7966 Mb");
    // 93784 s less one day of 86400 s leaves 7384 s, which is 2 h 3 min 4 s; the fraction is
    // dropped.
    EXPECT_EQ(SystemUpTimeText(), "1 day(s) 02:03:04");
    EXPECT_EQ(ProcessorText(), "Test CPU @ 3.00GHz");
    // Rewriting the file under the same root also shows that the processor text is read anew on
    // each call.
    writeFile(root / "proc/cpuinfo", "processor\t: 0\n");
    EXPECT_EQ(ProcessorText(), "Unknown processor");
    EXPECT_EQ(VideoCardText(), "");
    EXPECT_EQ(PrinterText(), "");

    TempDir empty;
    SetSystemInfoRoot(empty.path().string());
    EXPECT_EQ(TotalMemoryText(), "");
    EXPECT_EQ(SystemUpTimeText(), "");
    EXPECT_EQ(PrivilegesText(), "");
    // Without this reset, later probes would still look in the empty tree.
    SetSystemInfoRoot("");
}

TEST(SystemInfo, LiveProbesNeverFail) {
    SetSystemInfoRoot("");
    EXPECT_TRUE(TotalMemoryText().ends_with(" Mb"));
    EXPECT_TRUE(TotalDiskText().ends_with(" Gb"));
    EXPECT_TRUE(FreeDiskText().ends_with(" Gb"));
    const std::string privileges = PrivilegesText();
    // Only the padded name column is checked, since what follows the dash depends on the account
    // running the test.
    EXPECT_NE(privileges.find("CAP_CHOWN                       - "), std::string::npos)
        << privileges;
    EXPECT_EQ(DisplayModeText(), "");
    SetDisplayInfoCallback([] { return DisplayInfo{1600, 900, 24, 96}; });
    EXPECT_EQ(DisplayModeText(), "1600 x 900, 24 bit");
    EXPECT_EQ(DisplayDPIText(), "96");
    SetDisplayInfoCallback({});
    const auto network = NetworkValues();
    // Every adapter adds one value to each of the six texts.
    for (const auto& t : network)
        EXPECT_EQ(t.empty(), network[0].empty());
    SystemLanguageText();
    CompanyText();
}

} // namespace
} // namespace quorvel::crash
