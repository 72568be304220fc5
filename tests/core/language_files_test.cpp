// The language files delivered with the program: they load as complete files, every text the
// code asks for is there, and no text carries a placeholder the code would not fill.

#include "core/language_texts.h"
#include "platform/date_time.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {
namespace {

const std::string kLangDir = std::string(QUORVEL_SOURCE_DIR) + "/lang/";
const char* const kLanguageFiles[] = {"English.qllf", "Deutsch.qllf"};

// Text numbers the code asks for. Extend this table when code starts reading a new number.
constexpr int kUsedTexts[] = {
    // RtaModeName: live analyser modes 1 to 8
    58,
    340,
    826,
    827,
    828,
    474,
    890,
    938,
    // OutputModeName: generator output modes, long and short form
    771,
    443,
    400,
    444,
    772,
    769,
    773,
    770,
    775,
    774,
    937,
    936,
    979,
    1236,
    1237,
    1238,
    1239,
    1240,
    1241,
    1242,
    1243,
    // WindowShapeName: edge-window shapes 0 to 5
    135,
    334,
    464,
    818,
    335,
    73,
    // MeasurementModeName: measurement signals 0 to 4
    758,
    776,
    482,
    588,
    665,
    // SmoothingName: smoothing settings 0 to 7
    420,
    421,
    422,
    423,
    424,
    425,
    426,
    1154,
    // The audio start's offer of the virtual sound card
    1480,
    1481,
    1482,
    // The main window: audio not usable, the logo's line, the generator's start button
    1483,
    1484,
    1485,
};

// Texts that are filled in with a format call (printf conventions), with the placeholders they
// must hold in this order. Every other text must hold none.
const std::map<int, std::vector<std::string>> kFormattedTexts = {
    {1122, {"%.2f"}}, // delay of a channel assignment in ms
    {1145, {"%d"}},   // quick trace number 1 to 8
    {1147, {"%d"}},   // quick trace number 1 to 8
    {2760, {"%d"}},   // lines a CSV import refused
    {3342, {"%s"}},   // the ASIO driver without a channel assignment
    {3470, {"%s"}},   // the device without a settings window of its own
    {3960, {"%s"}},   // the mixer program to install
    {3961, {"%s"}},   // the mixer program that did not start
};

// Placeholders of the format families a translator might carry over by mistake: printf
// conversions ("%s", "%d", "%5.1f", "%%"), numbered or empty braces ("{0}", "{}"), written
// escapes ("\r", "\n", "\t": a file line is taken unchanged) and the loader's own filler.
std::vector<std::string> placeholders(const std::string& text) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            std::size_t j = i + 1;
            while (j < text.size() && std::string_view("-+ 0#").find(text[j]) != std::string::npos)
                ++j;
            while (j < text.size() &&
                   (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '.'))
                ++j;
            if (j < text.size() &&
                std::string_view("diuxXfFeEgGscp%").find(text[j]) != std::string::npos) {
                found.push_back(text.substr(i, j - i + 1));
                i = j;
            }
        } else if (c == '{') {
            std::size_t j = i + 1;
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
                ++j;
            if (j < text.size() && text[j] == '}') found.push_back(text.substr(i, j - i + 1));
        } else if (c == '\\' && i + 1 < text.size() &&
                   std::string_view("rnt").find(text[i + 1]) != std::string::npos) {
            found.push_back(text.substr(i, 2));
        }
    }
    for (std::size_t at = text.find("TextID:"); at != std::string::npos;
         at = text.find("TextID:", at + 1))
        found.push_back("TextID:");
    return found;
}

// The numbers of lang/src/uses.txt, the working list of every place that shows a text.
std::vector<int> listedUses() {
    std::ifstream in(kLangDir + "src/uses.txt");
    std::vector<int> numbers;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
            numbers.push_back(std::stoi(line));
    return numbers;
}

class LanguageFilesTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ClearLanguageTexts();
        path = kLangDir + GetParam();
    }
    void TearDown() override { ClearLanguageTexts(); }
    std::string path;
};

TEST_P(LanguageFilesTest, LoadsAsACompleteFile) {
    ASSERT_EQ(LoadLanguageFile(path), kLanguageComplete);
    EXPECT_GE(LanguageTextCount(), kLanguageTextCount);
}

TEST_P(LanguageFilesTest, IsWindows1252WithCrLfLineEnds) {
    const std::string bytes = test::readFile(path);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == '\r') {
            ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "lone CR at byte " << i;
        } else if (b == '\n') {
            ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "lone LF at byte " << i;
        } else {
            // Control characters and the five bytes Windows-1252 leaves undefined.
            ASSERT_FALSE(b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F ||
                         b == 0x90 || b == 0x9D)
                << "byte " << static_cast<int>(b) << " at " << i;
        }
    }
}

TEST_P(LanguageFilesTest, EveryTextTheCodeAsksForIsThere) {
    ASSERT_EQ(LoadLanguageFile(path), kLanguageComplete);
    std::set<int> numbers(std::begin(kUsedTexts), std::end(kUsedTexts));
    for (const int n : listedUses())
        numbers.insert(n);
    ASSERT_GT(numbers.size(), std::size(kUsedTexts)); // the working list was read
    for (const int n : numbers) {
        EXPECT_NE(LanguageText(n).find_first_not_of(' '), std::string::npos)
            << "text " << n << " is empty";
    }
}

TEST_P(LanguageFilesTest, NoTextHoldsAStrayPlaceholder) {
    ASSERT_EQ(LoadLanguageFile(path), kLanguageComplete);
    for (int n = 0; n < LanguageTextCount(); ++n) {
        const auto formatted = kFormattedTexts.find(n);
        const std::vector<std::string> expected =
            formatted == kFormattedTexts.end() ? std::vector<std::string>{} : formatted->second;
        EXPECT_EQ(placeholders(LanguageText(n)), expected)
            << "text " << n << ": \"" << LanguageText(n) << '"';
    }
}

TEST_P(LanguageFilesTest, PrintoutDateFormatWritesADate) {
    ASSERT_EQ(LoadLanguageFile(path), kLanguageComplete);
    const auto when = platform::EncodeDateTime({2024, 3, 9, 14, 5, 0, 0});
    ASSERT_TRUE(when.has_value());
    const std::string written = platform::FormatDateTime(LanguageText(311), *when);
    EXPECT_NE(written.find("2024"), std::string::npos) << written;
    EXPECT_NE(written.find("14"), std::string::npos) << written;
    EXPECT_NE(written.find("05"), std::string::npos) << written;
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, LanguageFilesTest, ::testing::ValuesIn(kLanguageFiles),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

TEST(LanguagePlaceholderTest, FindsEveryFormatFamily) {
    struct Case {
        std::string text;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {"Quick trace %d is in use", {"%d"}},
        {"Delay %.2f ms, %s", {"%.2f", "%s"}},
        {"%5.1f%%", {"%5.1f", "%%"}},
        {"Name {0} and {}", {"{0}", "{}"}},
        {"Line one\\rline two", {"\\r"}},
        {"TextID: 12", {"TextID:"}},
        {"50 % of the range", {}},
        {"Level (dB), 100%", {}},
        {"{ brace } and C:\\Data", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(placeholders(c.text), c.found) << c.text;
}

TEST(LanguageFilesPairTest, BothLanguagesHaveTheSameNumberOfLines) {
    std::vector<int> counts;
    for (const char* file : kLanguageFiles) {
        ClearLanguageTexts();
        ASSERT_EQ(LoadLanguageFile(kLangDir + file), kLanguageComplete) << file;
        counts.push_back(LanguageTextCount());
    }
    ClearLanguageTexts();
    EXPECT_EQ(counts[0], counts[1]);
}

// A text that quotes a name in English quotes it the same way in German: the quotes are the
// plain ones of every other text of both files, so that the name stands out whatever the font.
TEST(LanguageFilesPairTest, GermanTextsQuoteAsTheEnglishDo) {
    const auto load = [](const char* file) {
        ClearLanguageTexts();
        EXPECT_EQ(LoadLanguageFile(kLangDir + file), kLanguageComplete) << file;
        std::vector<std::string> texts;
        for (int n = 0; n < LanguageTextCount(); ++n)
            texts.push_back(LanguageText(n));
        return texts;
    };
    const std::vector<std::string> english = load(kLanguageFiles[0]);
    const std::vector<std::string> german = load(kLanguageFiles[1]);
    ClearLanguageTexts();
    ASSERT_EQ(english.size(), german.size());
    const auto quotes = [](const std::string& t) { return std::count(t.begin(), t.end(), '"'); };
    for (std::size_t n = 0; n < english.size(); ++n)
        EXPECT_EQ(quotes(german[n]), quotes(english[n]))
            << n << ": " << english[n] << " | " << german[n];
}

} // namespace
} // namespace quorvel
