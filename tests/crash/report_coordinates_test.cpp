/*
 * Checks that sizes, position, column widths and the e-mail address come back from an ini file as
 * they were saved, and that a missing file or an unreadable value gives the defaults.
 */
#include "crash/report_coordinates.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quorvel::crash {
namespace {

using quorvel::test::readFile;
using quorvel::test::TempDir;
using quorvel::test::writeFile;

TEST(DialogCoordinates, DefaultsAndRoundTrip) {
    TempDir dir;
    const auto file = dir / "ZidezoVer.ini";
    // Nothing has written the file yet, so these values are all defaults.
    const auto defaults = LoadDialogCoordinates(file);
    EXPECT_EQ(defaults.width, 745);
    EXPECT_EQ(defaults.height, 468);
    EXPECT_EQ(defaults.windowState, 1);
    EXPECT_EQ(defaults.callStackColumns, (std::array<int, 6>{89, 92, 126, 126, 200, 61}));
    EXPECT_EQ(defaults.processColumns[7], 330);
    DialogCoordinates c;
    c.width = 900;
    c.top = 40;
    c.moduleColumns[5] = 300;
    c.email = "user@example.invalid";
    ASSERT_TRUE(SaveDialogCoordinates(file, c));
    const std::string text = readFile(file);
    EXPECT_NE(text.find("[Coordinates]"), std::string::npos) << text;
    EXPECT_NE(text.find("Width=900"), std::string::npos) << text;
    // The number in the key is the array index, counted from zero.
    EXPECT_NE(text.find("ColMod5=300"), std::string::npos) << text;
    EXPECT_NE(text.find("[User]"), std::string::npos) << text;
    const auto back = LoadDialogCoordinates(file);
    EXPECT_EQ(back.width, 900);
    EXPECT_EQ(back.top, 40);
    EXPECT_EQ(back.moduleColumns[5], 300);
    EXPECT_EQ(back.email, "user@example.invalid");
    // Values that do not read keep their defaults.
    writeFile(file, "[Coordinates]\nWidth=wide\nCol2=\n");
    EXPECT_EQ(LoadDialogCoordinates(file).width, 745);
    EXPECT_EQ(LoadDialogCoordinates(file).callStackColumns[2], 126);
}

} // namespace
} // namespace quorvel::crash
