/*
 * Checks how the help folder is found and how context numbers become page names, along with the
 * texts and the diagnostic log around them. Paths are cleaned of "%20" before the search, and the
 * language found may differ from the one asked for. Tests that need files build them in a
 * temporary folder of their own.
 */
#include "core/help_system.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(HelpSystemTest, BlanksWrittenAsPercent20AreBlanks) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Trimming has to reach the blanks that come out of "%20" as well: "%20" alone ends up empty,
    // while the two inner blanks of "a  b" stay.
    for (const Case& c : {Case{"/opt/My%20Programs/quorvel", "/opt/My Programs/quorvel"},
                          Case{"  %20a%20%20b  ", "a  b"}, Case{"%20", ""}, Case{"plain", "plain"}})
        EXPECT_EQ(CleanHelpPath(c.in), c.out) << c.in;
}

TEST(HelpSystemTest, TheOtherLanguageIsTakenWhenTheChosenOneIsMissing) {
    test::TempDir dir;
    EXPECT_FALSE(FindHelp(dir.path().string(), true).has_value()) << "no help at all";
    fs::create_directories(dir / "help" / "en");
    const auto german = FindHelp(dir.path().string(), true);
    ASSERT_TRUE(german.has_value());
    EXPECT_FALSE(german->german) << "German asked, only English there";
    EXPECT_EQ(german->folder, (dir / "help" / "en").string());
    fs::create_directories(dir / "help" / "de");
    // With both folders there, the language asked for wins again.
    EXPECT_TRUE(FindHelp(dir.path().string(), true)->german);
    EXPECT_FALSE(FindHelp(dir.path().string(), false)->german);
    // A program folder written with "%20" finds the same help.
    fs::create_directories(dir / "my prog" / "help" / "de");
    EXPECT_TRUE(FindHelp((dir / "my%20prog").string(), true).has_value());
}

TEST(HelpSystemTest, ContextMapSkipsWhatIsNoPageOfTheFolder) {
    test::TempDir dir;
    // A usable line is a whole number, a tab and a plain page name, with LF or CRLF at its end.
    // Letters in the number, a missing tab and a path separator in the name each drop the line,
    // yet Load still succeeds.
    test::writeFile(dir / "contexts.txt", "# comment\n1234\tsettings-colours.html\r\n"
                                          "1\tindex.html\nx\tbad.html\n7\t../../etc/passwd\n"
                                          "8\n9\tsub\\\\page.html\n12a\tpage.html\n");
    THelpContextMap map;
    ASSERT_TRUE(map.Load((dir / "contexts.txt").string()));
    EXPECT_EQ(map.PageOf(1234), "settings-colours.html");
    EXPECT_EQ(map.PageOf(1), "index.html");
    EXPECT_EQ(map.Size(), 2u);
    EXPECT_FALSE(map.PageOf(7).has_value());
    EXPECT_FALSE(THelpContextMap().Load((dir / "missing.txt").string()));
}

TEST(HelpSystemTest, CommandNamesAndErrorTexts) {
    EXPECT_EQ(HelpCommandName(1), "1 (HELP_CONTEXT)");
    EXPECT_EQ(HelpCommandName(13), "13 (HELP_SETPOPUP_POS)");
    EXPECT_EQ(HelpCommandName(99), "99 (?"
                                   "?)");
    EXPECT_TRUE(HelpErrorText(kHelpShown).empty());
    EXPECT_NE(HelpErrorText(kHelpNotInstalled).find("not found"), std::string::npos);
}

TEST(HelpSystemTest, DiagnosticLogOnlyWithDebugAndRulesOf79) {
    test::TempDir dir;
    EXPECT_FALSE(HelpDiagnosticsWanted(dir.path().string(), {"quorvel", "/x"}));
    EXPECT_TRUE(HelpDiagnosticsWanted(dir.path().string(), {"quorvel", "/DEBUG"}));
    EXPECT_TRUE(HelpDiagnosticsWanted(dir.path().string(), {"-debug"}));
    // Written last, since with this file in the folder the answer is yes even without arguments.
    test::writeFile(dir / "debug.debug", "");
    EXPECT_TRUE(HelpDiagnosticsWanted(dir.path().string(), {}));

    const fs::path off = dir / "off.txt";
    TDLogFile quiet(off.string(), false, true, true, false);
    quiet.DebugOut("anything");
    EXPECT_FALSE(fs::exists(off)) << "no HHDebug.txt without diagnostics";

    const fs::path on = dir / "HHDebug.txt";
    TDLogFile log(on.string(), false, false, false, true);
    // A lone "-" becomes a rule of 79 dashes, and a leading "!" is taken off before the rest is
    // written.
    log.DebugOut("-");
    log.DebugOut("!raw");
    log.DebugOut("text");
    EXPECT_EQ(test::readFile(on), std::string(79, '-') + "\r\nraw\r\ntext\r\n");
}

} // namespace
} // namespace quorvel
