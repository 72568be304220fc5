/*
 * Drives the language-text table through its loader and readers, using small generated files in a
 * temporary folder. The table and the error log are shared by the whole process, so the fixture
 * clears the table before and after a test and points the log at the test's own folder. Most tests
 * load lines that spell their own index: an answer such as "L58" then shows which text number a
 * function asked for. The last test reads from a second thread while the table is being replaced.
 */
#include "core/error_log.h"
#include "core/language_texts.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quorvel {
namespace {

// n lines "L0".."L(n-1)", CR LF ended.
std::string numberedLines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "L" + std::to_string(i) + "\r\n";
    return s;
}

class LanguageTextsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearLanguageTexts();
        StartErrorLog();
        SetErrorLogFolder(dir.path().string());
    }
    void TearDown() override {
        ClearLanguageTexts();
        SetErrorLogFolder("");
    }
    std::string write(const std::string& name, const std::string& bytes) {
        test::writeFile(dir / name, bytes);
        return (dir / name).string();
    }
    test::TempDir dir;
};

// CR LF counts as one line end but LF CR as two, which is why "a\n\rb" gives an empty line in the
// middle. A line end at the very end of the bytes adds no further line.
TEST(SplitLinesTest, EveryLineEndKind) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb\nc\r\n", {"a", "b", "c"}},
        {"\r\n\r\n", {"", ""}},
        {"a\n\rb", {"a", "", "b"}},
        {"  lead and trail  \r\n", {"  lead and trail  "}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitLines(c.bytes), c.lines) << c.bytes;
}

TEST_F(LanguageTextsTest, CompleteFileOfExactly1383Lines) {
    EXPECT_EQ(LoadLanguageFile(write("full.qllf", numberedLines(1383))), kLanguageComplete);
    EXPECT_EQ(LanguageTextCount(), 1383);
    EXPECT_EQ(LanguageText(0), "L0");
    EXPECT_EQ(LanguageText(1382), "L1382");
}

// 1382 lines fill the numbers 0 to 1381, so 1382 is the one entry the loader has to pad. The empty
// file is padded from 0 on, and the table has 1383 entries either way.
TEST_F(LanguageTextsTest, ShortFilesArePaddedWithTheirOwnIndex) {
    EXPECT_EQ(LoadLanguageFile(write("short.qllf", numberedLines(1382))), kLanguageIncomplete);
    EXPECT_EQ(LanguageTextCount(), 1383);
    EXPECT_EQ(LanguageText(1381), "L1381");
    EXPECT_EQ(LanguageText(1382), "TextID: 1382");

    EXPECT_EQ(LoadLanguageFile(write("empty.qllf", "")), kLanguageIncomplete);
    EXPECT_EQ(LanguageTextCount(), 1383);
    EXPECT_EQ(LanguageText(0), "TextID: 0");
    EXPECT_EQ(LanguageText(1382), "TextID: 1382");
}

TEST_F(LanguageTextsTest, ReadsPastTheTableGiveTheirNumber) {
    EXPECT_EQ(LanguageText(5), "TextID: 5"); // nothing loaded yet
    LoadLanguageFile(write("full.qllf", numberedLines(1400)));
    EXPECT_EQ(LanguageText(1399), "L1399");
    EXPECT_EQ(LanguageText(1400), "TextID: 1400");
    EXPECT_EQ(LanguageText(-1), "TextID: -1");
}

TEST_F(LanguageTextsTest, TextsTheLanguageLacksTakeTheFallback) {
    EXPECT_EQ(LanguageTextOr(5, "five"), "five"); // nothing loaded yet
    std::string lines = numberedLines(1382);      // an older file, one text short
    // The four characters replaced are "L7" and its CR LF. Putting a line end back keeps text 7 as
    // an empty line, so the texts after it retain their numbers.
    lines.replace(lines.find("L7\r\n"), 4, "\r\n");
    LoadLanguageFile(write("short.qllf", lines));
    EXPECT_EQ(LanguageTextOr(6, "six"), "L6");
    EXPECT_EQ(LanguageTextOr(7, "seven"), "seven");    // empty line
    EXPECT_EQ(LanguageTextOr(1382, "pad"), "pad");     // padded
    EXPECT_EQ(LanguageTextOr(1390, "later"), "later"); // beyond the file
    EXPECT_EQ(LanguageTextOr(-1, "none"), "none");
}

TEST_F(LanguageTextsTest, MissingOrUnreadableFileKeepsThePreviousTexts) {
    LoadLanguageFile(write("full.qllf", numberedLines(1383)));
    EXPECT_EQ(LoadLanguageFile((dir / "missing.qllf").string()), kLanguageNone);
    EXPECT_EQ(LanguageText(7), "L7");
    EXPECT_EQ(CountErrorLogLines(), -1) << "a missing file is not an error of the loader";

    // A folder exists under the name but cannot be read as a file. Unlike the missing file this
    // leaves a line in the error log, and again the loaded table stays.
    std::filesystem::create_directory(dir / "folder.qllf");
    EXPECT_EQ(LoadLanguageFile((dir / "folder.qllf").string()), kLanguageNone);
    EXPECT_EQ(LanguageText(7), "L7");
    EXPECT_NE(test::readFile(dir / kErrorLogFileName).find("Sprech Deutsch"), std::string::npos);
}

TEST_F(LanguageTextsTest, Windows1252IsConvertedAndBlanksKept) {
    // "Größe €" in Windows-1252, with a leading and a trailing blank.
    LoadLanguageFile(write("de.qllf", " Gr\xF6\xDF\x65 \x80 \r\nnext"));
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows; the input writes that letter as \x65 for the same reason.
    EXPECT_EQ(LanguageText(0), " Gr\xC3\xB6\xC3\x9F"
                               "e \xE2\x82\xAC ");
    EXPECT_EQ(LanguageText(1), "next");
}

// The functions that fill a string parameter leave it untouched for a mode they do not know, so a
// caller must set it beforehand. Those that return a string answer with an error text instead.
TEST_F(LanguageTextsTest, EnumerationNames) {
    LoadLanguageFile(write("full.qllf", numberedLines(1383)));
    std::string text = "unchanged";
    RtaModeName(1, text);
    EXPECT_EQ(text, "L58");
    RtaModeName(8, text);
    EXPECT_EQ(text, "L938");
    text = "unchanged";
    RtaModeName(0, text);
    RtaModeName(9, text);
    EXPECT_EQ(text, "unchanged");

    struct OutputCase {
        int mode;
        bool variant;
        std::string expected;
    };
    // The flag picks between two texts of a mode, as 12 gives 1242 or 1243, but mode 8 has the
    // same text for both. Modes 5 and 6 lie inside the range and still have no name.
    const OutputCase outputs[] = {{0, true, "L771"},   {0, false, "L443"},   {4, true, "L775"},
                                  {7, false, "L936"},  {8, true, "L979"},    {8, false, "L979"},
                                  {12, true, "L1242"}, {12, false, "L1243"}, {5, true, "keep"},
                                  {6, false, "keep"},  {13, true, "keep"},   {-1, true, "keep"}};
    for (const auto& c : outputs) {
        text = "keep";
        OutputModeName(c.mode, c.variant, text);
        EXPECT_EQ(text, c.expected) << c.mode << " " << c.variant;
    }

    EXPECT_EQ(WindowShapeName(0), "L135");
    EXPECT_EQ(WindowShapeName(5), "L73");
    EXPECT_EQ(WindowShapeName(9), "Invalid Window, ID: 9");
    EXPECT_EQ(WindowShapeName(-2), "Invalid Window, ID: -2");

    text = "keep";
    MeasurementModeName(4, text);
    EXPECT_EQ(text, "L665");
    text = "keep";
    MeasurementModeName(5, text);
    EXPECT_EQ(text, "keep");

    EXPECT_EQ(SmoothingName(0), "L420");
    EXPECT_EQ(SmoothingName(7), "L1154");
    EXPECT_EQ(SmoothingName(8), " Wrong parameter error");
}

TEST_F(LanguageTextsTest, AccessorsCutAt255Characters) {
    std::string lines = numberedLines(135);
    lines += std::string(300, '\xE4') + "\r\n"; // text 135: 300 x "ä"
    LoadLanguageFile(write("long.qllf", lines));
    EXPECT_EQ(LanguageText(135).size(), 600u) << "the table itself keeps the whole line";
    const std::string shape = WindowShapeName(0);
    EXPECT_EQ(shape.size(), 510u);
    EXPECT_EQ(shape.substr(0, 2), "\xC3\xA4");
}

TEST_F(LanguageTextsTest, ReadersDuringReloadSeeWholeTables) {
    std::string linesA, linesB;
    for (int i = 0; i < 1383; ++i)
        linesA += "A\r\n", linesB += "B\r\n";
    const std::string fileA = write("a.qllf", linesA);
    const std::string fileB = write("b.qllf", linesB);
    LoadLanguageFile(fileA);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop) {
            const std::string t = LanguageText(1000);
            if (t != "A" && t != "B") ++bad;
        }
    });
    // The first round loads file B over A, so each load really changes the table. A reader that
    // caught it cleared or half filled would get something other than "A" or "B".
    for (int i = 0; i < 50; ++i)
        LoadLanguageFile(i % 2 ? fileA : fileB);
    // Must be set before the join, since the reader loops until it sees the flag.
    stop = true;
    reader.join();
    EXPECT_EQ(bad, 0);
}

} // namespace
} // namespace quorvel
