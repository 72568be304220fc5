/*
 * Tests the INI reader and writer from single value conversions up to whole files on disk. The
 * read tests share one untidy sample file and look keys up through tables of section, key, default
 * and expected value. The write tests compare the complete file text afterwards, so an unwanted
 * change to a neighbouring line shows as well. Later tests let several objects or threads use one
 * file, group writes between BeginUpdate and EndUpdate, and finally have Python's configparser
 * read the result.
 */
#include "platform/ini.h"
#include "support/oracle.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <sys/stat.h>

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Value conversions

TEST(IniConversions, Integers) {
    // The whole text has to be a number once outer blanks are gone, so "12abc" and "1.0" give
    // nothing instead of 12 and 1. A sign goes before the hexadecimal prefix: "-$10" is -16 but
    // "$-5" is refused. Decimal text stops at the signed 32-bit limits.
    const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
        {"48000", 48000},
        {"  -50 ", -50},
        {"+7", 7},
        {"0", 0},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"2147483647", std::numeric_limits<std::int32_t>::max()},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"$1F", 31},
        {"$ff", 255},
        {"0x1f", 31},
        {"0X10", 16},
        {"-$10", -16},
        {"$FFFFFFFF", -1}, // hexadecimal spans all 32 bits
        {"$80000000", std::numeric_limits<std::int32_t>::min()},
        {"$100000000", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"12abc", std::nullopt},
        {"1 2", std::nullopt},
        {"1.0", std::nullopt},
        {"true", std::nullopt},
        {"--5", std::nullopt},
        {"+-5", std::nullopt},
        {"$-5", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ParseIniInteger(text), expected) << '"' << text << '"';
}

TEST(IniConversions, Floats) {
    // A comma counts as the decimal sign when it is the only separator: "1,5" is 1.5, but
    // "1.234,5" is refused, not guessed at. Infinity, NaN, hexadecimal floats and values too large
    // for a double such as 1e999 give nothing, so a caller falls back to its default.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"30", 30.0},
        {"-2.5", -2.5},
        {" 5.81381126285406 ", 5.81381126285406},
        {"1,5", 1.5}, // older installations wrote the locale's comma
        {"-0,25", -0.25},
        {"1.234,5", std::nullopt},
        {"1,234,5", std::nullopt},
        {"1E-7", 1e-7},
        {"2.5e20", 2.5e20},
        {"+4", 4.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"-0", -0.0},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1.5x", std::nullopt},
        {"inf", std::nullopt},
        {"INF", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
        {"0x1p3", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
    };
    // The optionals are compared with ==, for which -0.0 and 0.0 are equal.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ParseIniFloat(text), expected) << '"' << text << '"';
}

TEST(IniConversions, FloatTextsInGeneralFormat) {
    // The text has as many digits as are needed to read the same double back, so 0.1 + 0.2 takes
    // 17 while 0.25 stays short. Plain notation holds down to 0.00001 and up to 15 whole digits;
    // 1.5e-6 and 1e15 switch to an exponent without plus sign or padding. NAN and INF can be
    // written, but ParseIniFloat refuses them.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},
        {30.0, "30"},
        {48000.0, "48000"},
        {-3.5, "-3.5"},
        {0.25, "0.25"},
        {5.81381126285406, "5.81381126285406"},
        {-12.8969681471169, "-12.8969681471169"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-5, "0.00001"},
        {1.5e-6, "1.5E-6"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {-2.5e20, "-2.5E20"},
        {5e-324, "5E-324"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(FormatIniFloat(value), text) << value;
}

TEST(IniConversions, EveryFiniteDoubleReadsBackExactly) {
    // The fixed seed makes a failure repeatable. Random bit patterns spread over the whole range
    // of exponents, which random decimal numbers would hardly do.
    std::mt19937_64 random(20250112);
    int checked = 0;
    while (checked < 20000) {
        const double value = std::bit_cast<double>(random());
        // Patterns for infinity and NaN are skipped before the counter moves, so 20000 finite
        // values really are checked.
        if (!std::isfinite(value)) continue;
        const std::string text = FormatIniFloat(value);
        const auto back = ParseIniFloat(text);
        ASSERT_TRUE(back.has_value()) << text;
        // Comparing bits is stricter than ==, which would let a lost sign of zero pass.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(*back), std::bit_cast<std::uint64_t>(value)) << text;
        ++checked;
    }
}

// ---------------------------------------------------------------------------------------------
// Reading

class IniTest : public ::testing::Test {
protected:
    // Gives a full path inside the test's own folder as a string. Nothing is created, so tests can
    // also name files that must not exist.
    std::string path(const char* name = "test.ini") const { return (dir / name).string(); }
    // Returns the file as it is on disk, past the reader under test, so line breaks, marks and
    // blanks can be compared.
    std::string text(const char* name = "test.ini") const { return test::readFile(dir / name); }
    bool noTemporaryFiles() const {
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().find(".tmp-") != std::string::npos) return false;
        return true;
    }
    // GoogleTest builds a new fixture object for each test, so each one starts with its own folder
    // and no file from another test.
    test::TempDir dir;
};

// A file as an older installation or a user's editor may have left it.
const char* const kSample = "Orphan=before any section\r\n"
                            "; Settings\r\n"
                            "[Allgemein]\r\n"
                            "SampleRate=48000\r\n"
                            "  Kopfzeile = 0  \r\n"
                            "Sprache= C:\\Programme\\Quorvel\\Deutsch.qllf \r\n"
                            "Formel=a=b+c\r\n"
                            "Quoted=\"  padded  \"\r\n"
                            "Single='x'\r\n"
                            "Lonely=\"\r\n"
                            "Mixed=\"x'\r\n"
                            "Empty=\r\n"
                            "Hex=$1F\r\n"
                            "TooBig=2147483648\r\n"
                            "Junk=12abc\r\n"
                            "Bool2=2\r\n"
                            "BoolText=true\r\n"
                            "Dup=first\r\n"
                            "Dup=second\r\n"
                            ";Commented=1\r\n"
                            "no equals sign here\r\n"
                            "=no key\r\n"
                            "[ Anzeige ]\r\n"
                            "LowFFT=30.5\r\n"
                            "Komma=1,5\r\n"
                            "Both=1.234,5\r\n"
                            "Inf=inf\r\n"
                            "[allgemein]\r\n"
                            "Later=from the second part\r\n"
                            "Dup=third\r\n";

struct StringRead {
    const char* section;
    const char* key;
    const char* expected; // with the default "<default>"
};

// Names match without regard to letter case or outer blanks. Values are trimmed, then one matching
// pair of quotes is removed, so "  padded  " in quotes keeps its blanks while a lone or mismatched
// quote stays as text. The first of several equal keys wins, even when the section is opened again
// later, and a key before the first section cannot be reached.
TEST_F(IniTest, ReadStringTable) {
    test::writeFile(path(), kSample);
    const IniFile ini(path());
    const StringRead cases[] = {
        {"Allgemein", "SampleRate", "48000"},
        {"ALLGEMEIN", "samplerate", "48000"},
        {" Allgemein ", " SampleRate ", "48000"},
        {"Allgemein", "Kopfzeile", "0"},
        {"Allgemein", "Sprache", "C:\\Programme\\Quorvel\\Deutsch.qllf"},
        {"Allgemein", "Formel", "a=b+c"},
        {"Allgemein", "Quoted", "  padded  "},
        {"Allgemein", "Single", "x"},
        {"Allgemein", "Lonely", "\""},
        {"Allgemein", "Mixed", "\"x'"},
        {"Allgemein", "Empty", ""},
        {"Allgemein", "Dup", "first"},
        {"Allgemein", "Later", "from the second part"},
        {"Allgemein", ";Commented", "<default>"},
        {"Allgemein", "Commented", "<default>"},
        {"Allgemein", "no equals sign here", "<default>"},
        {"Allgemein", "Orphan", "<default>"},
        {"Allgemein", "Missing", "<default>"},
        {"Anzeige", "LowFFT", "30.5"},
        {"Nirgends", "LowFFT", "<default>"},
    };
    // The default is a text that no line of the sample holds, so an empty value and a missing key
    // give different results.
    for (const StringRead& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected)
            << "[" << c.section << "] " << c.key;
}

// One row of a typed lookup table. Where a stored value should be read, the default differs from
// the expected result; where both are equal, the row shows that the default is returned.
template <typename T>
struct TypedRead {
    const char* section;
    const char* key;
    T defaultValue;
    T expected;
};

TEST_F(IniTest, ReadIntegerBoolFloatTables) {
    test::writeFile(path(), kSample);
    const IniFile ini(path());
    // A value that is not a whole 32-bit number counts as absent: 30.5 is not cut to 30, and
    // 2147483648 does not wrap round. An empty value gives the default too.
    const TypedRead<std::int32_t> integers[] = {
        {"Allgemein", "SampleRate", -1, 48000},
        {"allgemein", "KOPFZEILE", -1, 0},
        {"Allgemein", "Hex", -1, 31},
        {"Allgemein", "TooBig", -1, -1},
        {"Allgemein", "Junk", -1, -1},
        {"Allgemein", "Empty", 7, 7},
        {"Allgemein", "Sprache", 7, 7},
        {"Allgemein", "Missing", 255, 255},
        {"Anzeige", "LowFFT", 3, 3},
    };
    for (const auto& c : integers)
        EXPECT_EQ(ini.ReadInteger(c.section, c.key, c.defaultValue), c.expected) << c.key;

    // A bool is read as a number, and anything but 0 is true, so 2 and $1F both are. The word
    // "true" is not a number; it is listed with both defaults to show that the default decides.
    const TypedRead<bool> bools[] = {
        {"Allgemein", "Kopfzeile", true, false}, {"Allgemein", "Bool2", false, true},
        {"Allgemein", "Hex", false, true},       {"Allgemein", "BoolText", true, true},
        {"Allgemein", "BoolText", false, false}, {"Allgemein", "Empty", true, true},
        {"Allgemein", "Missing", false, false},  {"Allgemein", "Missing", true, true},
    };
    for (const auto& c : bools)
        EXPECT_EQ(ini.ReadBool(c.section, c.key, c.defaultValue), c.expected) << c.key;

    // Both and Inf do not parse as floats and give the default, while a whole number such as 48000
    // is accepted.
    const TypedRead<double> floats[] = {
        {"Anzeige", "LowFFT", -1, 30.5},
        {"Anzeige", "Komma", -1, 1.5},
        {"Anzeige", "Both", -1, -1},
        {"Anzeige", "Inf", -1, -1},
        {"Allgemein", "SampleRate", -1, 48000},
        {"Allgemein", "Sprache", 2, 2},
        {"Anzeige", "Missing", 120, 120},
    };
    for (const auto& c : floats)
        EXPECT_EQ(ini.ReadFloat(c.section, c.key, c.defaultValue), c.expected) << c.key;
}

TEST_F(IniTest, SectionsKeysAndValuesMergePartsAndSkipDuplicates) {
    test::writeFile(path(), kSample);
    const IniFile ini(path());
    // [allgemein] near the end continues [Allgemein], so it is not listed again, and the first
    // spelling and the order of first appearance are kept.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Allgemein", "Anzeige"}));
    EXPECT_TRUE(ini.SectionExists("ANZEIGE"));
    EXPECT_FALSE(ini.SectionExists("Farbe"));
    EXPECT_TRUE(ini.ValueExists("allgemein", "later"));
    EXPECT_TRUE(ini.ValueExists("Allgemein", "Empty")) << "an empty value still exists";
    EXPECT_FALSE(ini.ValueExists("Allgemein", "Commented"));
    EXPECT_EQ(ini.ReadSection("Anzeige"),
              (std::vector<std::string>{"LowFFT", "Komma", "Both", "Inf"}));
    const IniKeyValues values = ini.ReadSectionValues("allgemein");
    // The first part gives 15 different keys, SampleRate to Dup, and the second part adds Later,
    // which makes 16. The further copies of Dup are dropped, so index 14 still holds "first".
    ASSERT_EQ(values.size(), 16u);
    EXPECT_EQ(values.front(), (std::pair<std::string, std::string>{"SampleRate", "48000"}));
    EXPECT_EQ(values[14], (std::pair<std::string, std::string>{"Dup", "first"}));
    EXPECT_EQ(values.back(),
              (std::pair<std::string, std::string>{"Later", "from the second part"}));
    EXPECT_TRUE(ini.ReadSection("Nirgends").empty());
}

TEST_F(IniTest, MissingFileReadsDefaults) {
    // Reading must not create the file; it answers with the defaults and leaves the folder empty.
    const IniFile ini(path("none.ini"));
    EXPECT_EQ(ini.ReadInteger("Allgemein", "GUI", 255), 255);
    EXPECT_EQ(ini.ReadString("Allgemein", "Sprache", "x"), "x");
    EXPECT_TRUE(ini.ReadSections().empty());
    EXPECT_FALSE(fs::exists(dir / "none.ini"));
}

TEST_F(IniTest, OldInstallationsWindows1252FilesAreRead) {
    // These bytes are not valid UTF-8 and have to be read as Windows-1252, where \x80 is the euro
    // sign. The literal is split after \xdf because the following e would otherwise be taken as
    // another hexadecimal digit.
    test::writeFile(path(), "[Projekt]\r\nOperator=J\xf6rg M\xfcller \x80\r\nLocation=Gro\xdf"
                            "e Halle\r\n");
    IniFile ini(path());
    EXPECT_EQ(ini.ReadString("Projekt", "Operator"), "Jörg Müller €");
    EXPECT_EQ(ini.ReadString("Projekt", "Location"), "Große Halle");

    // A write turns the file into UTF-8 and keeps its line breaks.
    ASSERT_TRUE(ini.WriteString("Projekt", "Name", "Bühne"));
    EXPECT_EQ(text(), "[Projekt]\r\nOperator=Jörg Müller €\r\nLocation=Große Halle\r\n"
                      "Name=Bühne\r\n");
}

TEST_F(IniTest, Utf8WithMarkAndUtf16FilesAreRead) {
    // The three bytes of the mark stand directly before the first bracket. If they were not
    // skipped, the line would not start with "[" and the section would be missed.
    test::writeFile(path("utf8.ini"), "\xEF\xBB\xBF[Allgemein]\nName=Größe\n");
    IniFile utf8(path("utf8.ini"));
    EXPECT_EQ(utf8.ReadString("Allgemein", "Name"), "Größe");
    ASSERT_TRUE(utf8.WriteInteger("Allgemein", "GUI", 1));
    // Both the mark and the bare LF line breaks survive the write.
    EXPECT_EQ(text("utf8.ini"), "\xEF\xBB\xBF[Allgemein]\nName=Größe\nGUI=1\n");

    // "[A]\r\nK=ä€\r\n" in UTF-16LE with its mark.
    const std::string utf16("\xFF\xFE[\0A\0]\0\r\0\n\0K\0=\0\xE4\0\xAC\x20\r\0\n\0", 24);
    // The length 24 is given because the text is full of zero bytes: 2 for the mark and 11
    // characters of 2 bytes each.
    test::writeFile(path("utf16.ini"), utf16);
    const IniFile wide(path("utf16.ini"));
    EXPECT_EQ(wide.ReadString("a", "k"), "ä€");
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST_F(IniTest, WritesChangeOnlyTheirLinesAndKeepEverythingElse) {
    // The file mixes comments, blank lines, a line without an equals sign and a section the
    // program does not know, none of which a write may lose or move.
    test::writeFile(path(), "; Quorvel settings\r\n"
                            "[Allgemein]\r\n"
                            "GUI=0\r\n"
                            "SampleRate = 44100\r\n"
                            "\r\n"
                            "; colours follow\r\n"
                            "[Farbe]\r\n"
                            "Color1=255\r\n"
                            "odd line\r\n"
                            "\r\n"
                            "[Unknown Section]\r\n"
                            "Anything=kept\r\n");
    IniFile ini(path());
    // The changed line is written anew without the blanks around the equals sign, but with the
    // spelling of the key already in the file.
    ASSERT_TRUE(ini.WriteInteger("allgemein", "samplerate", 48000));
    // A new key goes directly after the last key of its section. Fehler therefore lands before the
    // blank line, and Color2 before "odd line".
    ASSERT_TRUE(ini.WriteInteger("Allgemein", "Fehler", 3));
    ASSERT_TRUE(ini.WriteInteger("FARBE", "Color2", 0));
    // A new section is added at the end behind a blank line and takes over the file's CR LF line
    // breaks.
    ASSERT_TRUE(ini.WriteString("Neu", "K", "v"));
    EXPECT_EQ(text(), "; Quorvel settings\r\n"
                      "[Allgemein]\r\n"
                      "GUI=0\r\n"
                      "SampleRate=48000\r\n"
                      "Fehler=3\r\n"
                      "\r\n"
                      "; colours follow\r\n"
                      "[Farbe]\r\n"
                      "Color1=255\r\n"
                      "Color2=0\r\n"
                      "odd line\r\n"
                      "\r\n"
                      "[Unknown Section]\r\n"
                      "Anything=kept\r\n"
                      "\r\n"
                      "[Neu]\r\n"
                      "K=v\r\n");
}

TEST_F(IniTest, DifferentSpellingsAddressOneKey) {
    test::writeFile(path(), "[RTA]\nTranswindow=5\n");
    IniFile ini(path());
    EXPECT_EQ(ini.ReadInteger("Rta", "Transwindow", 0), 5);
    // The existing line keeps its spelling, Translation of the call's capitals into the file does
    // not happen. A key that is new, like FQ4LOW below, is stored as the caller wrote it.
    ASSERT_TRUE(ini.WriteInteger("Rta", "TRANSWINDOW", 6));
    ASSERT_TRUE(ini.WriteInteger("Anzeige", "FQ4LOW", 16));
    EXPECT_EQ(ini.ReadInteger("anzeige", "FQ4Low", 0), 16);
    EXPECT_EQ(text(), "[RTA]\nTranswindow=6\n\n[Anzeige]\nFQ4LOW=16\n");
}

TEST_F(IniTest, NewFileHasTypedValuesInTheUsualForm) {
    // A file made from nothing uses LF line breaks and puts a blank line between sections. Bools
    // become 1 and 0, and floats take the short form, so 120.0 is stored as 120.
    IniFile ini(path());
    ASSERT_TRUE(ini.WriteInteger("Allgemein", "SampleRate", 48000));
    ASSERT_TRUE(ini.WriteBool("Allgemein", "Kopfzeile", true));
    ASSERT_TRUE(ini.WriteBool("Allgemein", "EnableOtherM", false));
    ASSERT_TRUE(ini.WriteFloat("Anzeige", "RefDB", 120.0));
    ASSERT_TRUE(ini.WriteFloat("Anzeige", "Cursor Range", -0.5));
    EXPECT_EQ(text(), "[Allgemein]\nSampleRate=48000\nKopfzeile=1\nEnableOtherM=0\n\n"
                      "[Anzeige]\nRefDB=120\nCursor Range=-0.5\n");
}

TEST_F(IniTest, ValuesReadBackAsWritten) {
    // Stored bare, several of these would come back changed, because the reader trims blanks and
    // removes one pair of quotes: "quoted" in quotes would lose them. The writer has to protect
    // such values so that the reader's steps undo exactly what it added.
    const std::string values[] = {
        "",
        "plain",
        "a=b=c",
        "  leading and trailing  ",
        "\ttab",
        "\"quoted\"",
        "'single'",
        "\"\"",
        "\"",
        "x\"",
        "; not a comment",
        "[not a section]",
        "C:\\Programme\\Quorvel\\",
        "Jörg Müller € 日本",
    };
    IniFile writer(path());
    for (std::size_t i = 0; i < std::size(values); ++i)
        ASSERT_TRUE(writer.WriteString("Info", "Zeile" + std::to_string(i), values[i]));
    // A second object reads the values, so they have to come from the file and not from what the
    // writer holds in memory.
    const IniFile reader(path());
    for (std::size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(reader.ReadString("Info", "Zeile" + std::to_string(i), "<default>"), values[i])
            << i;
    EXPECT_EQ(reader.ReadSection("Info").size(), std::size(values)) << "no line was split";
}

TEST_F(IniTest, LineBreaksInValuesCannotBreakTheFile) {
    IniFile ini(path());
    // A line break inside a value would start a new line and so could open a section or add a key.
    // CR and LF each become one blank, which is why the CR LF pair leaves two blanks and the
    // single LF one.
    ASSERT_TRUE(ini.WriteString("LS 0", "Memo", "first line\r\n[Injected]\nKey=1"));
    // The zero byte is replaced by a blank too; the explicit length 3 is what gets it into the
    // string.
    ASSERT_TRUE(ini.WriteString("LS 0", "Zero", std::string("a\0b", 3)));
    EXPECT_EQ(ini.ReadString("LS 0", "Memo"), "first line  [Injected] Key=1");
    EXPECT_EQ(ini.ReadString("LS 0", "Zero"), "a b");
    EXPECT_FALSE(ini.SectionExists("Injected"));
}

TEST_F(IniTest, EightBitTextIsStoredAsUtf8SoTheFileStaysUtf8) {
    IniFile ini(path());
    ASSERT_TRUE(ini.WriteString("Projekt", "Location", "Große Halle"));
    // Stored as it is, the byte \xf6 would make the file invalid as UTF-8. The next read would
    // then take it all as Windows-1252 and spoil the "Große" written before.
    ASSERT_TRUE(ini.WriteString("Projekt", "Operator", "J\xf6rg M\xfcller")); // Windows-1252
    EXPECT_EQ(ini.ReadString("Projekt", "Operator"), "Jörg Müller");
    EXPECT_EQ(ini.ReadString("Projekt", "Location"), "Große Halle") << "not re-read as 8-bit";
    EXPECT_EQ(text(), "[Projekt]\nLocation=Große Halle\nOperator=Jörg Müller\n");
}

TEST_F(IniTest, NamesThatCannotBeStoredAreRefused) {
    // These names would not come back as the same name. Key "a=b" with value "v" would make the
    // line a=b=v, which reads as key "a" with value "b=v"; ";k" would become a comment, "[k" would
    // look like a section, and "]" would end the section name early. A name of blanks is empty
    // once trimmed.
    const std::pair<std::string, std::string> names[] = {
        {"", "Key"},         {"   ", "Key"},
        {"a]b", "Key"},      {"Line\nBreak", "Key"},
        {"Section", ""},     {"Section", "a=b"},
        {"Section", ";k"},   {"Section", "[k"},
        {"Section", "k\rx"}, {"Section", std::string("k\0", 2)},
    };
    IniFile ini(path());
    for (const auto& [section, key] : names) {
        EXPECT_FALSE(ini.WriteString(section, key, "v")) << section << "/" << key;
        EXPECT_TRUE(ini.DeleteKey(section, key)) << "such a key is absent anyway";
    }
    EXPECT_FALSE(fs::exists(path())) << "nothing was written";
}

TEST_F(IniTest, EraseSectionAndDeleteKey) {
    test::writeFile(path(), "[EQ Corr 32]\nNew Pink=0\nBand 1=3\n[Other]\nX=1\n[eq corr 32]\n"
                            "Band 2=4\n[MRU]\nMRU1=a\nMRU2=b\nmru2=c\nMRU3=d\n");
    IniFile ini(path());
    // Removes both parts of the section, [EQ Corr 32] and [eq corr 32]. If the second stayed, its
    // Band 2 would be found again.
    ASSERT_TRUE(ini.EraseSection("EQ CORR 32"));
    // The section no longer exists at this point, so it is created again at the end of the file,
    // with New Pink as its single key.
    ASSERT_TRUE(ini.WriteBool("EQ Corr 32", "New Pink", true));
    EXPECT_EQ(ini.ReadFloat("EQ Corr 32", "Band 1", 5.81381126285406), 5.81381126285406)
        << "the bands take their defaults";
    // MRU2 and mru2 are one key, so both lines have to go. Removing just the first would bring the
    // value "c" to light.
    ASSERT_TRUE(ini.DeleteKey("MRU", "MRU2"));
    EXPECT_EQ(ini.ReadSection("MRU"), (std::vector<std::string>{"MRU1", "MRU3"}))
        << "every copy of the key went";
    EXPECT_EQ(text(), "[Other]\nX=1\n[MRU]\nMRU1=a\nMRU3=d\n\n[EQ Corr 32]\nNew Pink=1\n");

    // Nothing to remove: true, and the file is left as it is.
    const std::string before = text();
    EXPECT_TRUE(ini.EraseSection("Nirgends"));
    EXPECT_TRUE(ini.DeleteKey("MRU", "MRU9"));
    EXPECT_EQ(text(), before);
    // Erasing from a file that does not exist succeeds as well, and must not create it.
    IniFile none(path("none.ini"));
    EXPECT_TRUE(none.EraseSection("X"));
    EXPECT_FALSE(fs::exists(dir / "none.ini"));
}

TEST_F(IniTest, ObjectsOnOneFileSeeEachOthersWrites) {
    IniFile first(path());
    IniFile second(path());
    // Reading once before the other object writes matters: anything this object remembers from
    // here on is out of date.
    EXPECT_EQ(second.ReadInteger("Allgemein", "Fehler", -1), -1);
    ASSERT_TRUE(first.WriteInteger("Allgemein", "Fehler", 3));
    EXPECT_EQ(second.ReadInteger("Allgemein", "Fehler", -1), 3);
    ASSERT_TRUE(second.WriteString("Allgemein", "Sprache", "/lang/Deutsch.qllf"));
    // The first object has not read since the second one added Sprache. It must start from the
    // current file, or its write would drop that key.
    ASSERT_TRUE(first.WriteInteger("Allgemein", "Fehler", 4));
    const IniFile third(path());
    EXPECT_EQ(third.ReadInteger("Allgemein", "Fehler", -1), 4);
    EXPECT_EQ(third.ReadString("Allgemein", "Sprache"), "/lang/Deutsch.qllf");

    // Another program rewrites the file in place, same size: still seen.
    std::string changed = text();
    // The new text has the same 8 characters' length, so the size of the file gives no hint that
    // it changed.
    changed.replace(changed.find("Fehler=4"), 8, "Fehler=5");
    test::writeFile(path(), changed);
    EXPECT_EQ(first.ReadInteger("Allgemein", "Fehler", -1), 5);
}

TEST_F(IniTest, WritesReachTheFileAtOnceAtomically) {
    IniFile ini(path());
    // The file is compared after each write, without closing the object, which shows that a write
    // outside an update is not held back.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(ini.WriteInteger("Allgemein", "Fehler", i));
        EXPECT_EQ(text(), "[Allgemein]\nFehler=" + std::to_string(i) + "\n");
    }
    EXPECT_TRUE(noTemporaryFiles());
    ::chmod(path().c_str(), 0600);
    // The file was just restricted to its owner. A replacement created with default permissions
    // would open it to others.
    ASSERT_TRUE(ini.WriteInteger("Allgemein", "Fehler", 9));
    struct stat st {};
    ASSERT_EQ(::stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "the file keeps its permissions";
}

TEST_F(IniTest, WriteThroughALinkChangesTheLinkedFile) {
    test::writeFile(path("real.ini"), "[A]\nK=1\n");
    fs::create_symlink(dir / "real.ini", dir / "link.ini");
    IniFile ini(path("link.ini"));
    // The write goes through the link's name, yet the link must stay and the new text must appear
    // in the file it points to.
    ASSERT_TRUE(ini.WriteInteger("A", "K", 2));
    EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
    EXPECT_EQ(text("real.ini"), "[A]\nK=2\n");
}

TEST_F(IniTest, FailedWritesAreReportedAndHarmNothing) {
    // A missing folder is an error, not something to create. LastError gives the cause, and
    // reading from the same object still returns the default.
    IniFile missingFolder(path("no/such/folder/x.ini"));
    EXPECT_FALSE(missingFolder.WriteString("A", "K", "v"));
    EXPECT_EQ(missingFolder.LastError(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(missingFolder.ReadString("A", "K", "default"), "default");
    EXPECT_FALSE(fs::exists(dir / "no"));

    // Something that cannot be read must not be replaced by a file of one key.
    ASSERT_EQ(::mkfifo(path("pipe.ini").c_str(), 0600), 0);
    IniFile pipe(path("pipe.ini"));
    EXPECT_FALSE(pipe.WriteString("A", "K", "v"));
    EXPECT_TRUE(static_cast<bool>(pipe.LastError()));
    // If the write had gone ahead by replacing the path, a regular file would now stand where the
    // pipe was.
    EXPECT_TRUE(fs::is_fifo(dir / "pipe.ini"));

    IniFile good(path());
    ASSERT_TRUE(good.WriteString("A", "K", "v"));
    EXPECT_FALSE(static_cast<bool>(good.LastError()));
    EXPECT_TRUE(noTemporaryFiles());
}

TEST_F(IniTest, PathsWithBackslashesAreUsable) {
    // On POSIX systems a backslash is an ordinary character in a file name, so without conversion
    // this would name a single odd file outside the folder.
    const std::string windowsStyle = dir.path().string() + "\\Version.ini";
    IniFile ini(windowsStyle);
    ASSERT_TRUE(ini.WriteString("Version", "Current", "1.40.0.0"));
    EXPECT_EQ(text("Version.ini"), "[Version]\nCurrent=1.40.0.0\n");
    // FileName returns the converted path with forward slashes, not the text passed in.
    EXPECT_EQ(ini.FileName(), path("Version.ini"));
}

TEST_F(IniTest, UpdateGroupsWritesIntoOneReplace) {
    IniFile saver(path());
    IniFile other(path());
    // Puts a key into the file first, so that the DeleteKey inside the update has something to
    // remove.
    ASSERT_TRUE(other.WriteString("Other", "Before", "1"));

    saver.BeginUpdate();
    saver.BeginUpdate(); // nested calls are fine
    // Band i gets i * 0.5, which is exact in binary: Band 3 is 1.5 and Band 34 is 17.0, so the
    // checks can use plain equality.
    for (int i = 1; i <= 34; ++i)
        ASSERT_TRUE(saver.WriteFloat("EQ Corr 32", "Band " + std::to_string(i), i * 0.5));
    ASSERT_TRUE(saver.DeleteKey("Other", "Before"));
    EXPECT_FALSE(saver.WriteString("", "K", "v")) << "bad names still fail at once";
    EXPECT_EQ(saver.ReadFloat("EQ Corr 32", "Band 34", 0), 17.0) << "reads see pending writes";
    EXPECT_FALSE(other.SectionExists("EQ Corr 32")) << "the file is not touched yet";
    // This write falls between the start and the end of the update. EndUpdate must apply its
    // pending changes to the file as it is then; writing back a copy taken at BeginUpdate would
    // lose During.
    ASSERT_TRUE(other.WriteString("Other", "During", "2")); // another object writes meanwhile
    // Closes the inner level. It reports success although nothing has been written yet.
    EXPECT_TRUE(saver.EndUpdate());
    EXPECT_FALSE(other.SectionExists("EQ Corr 32")) << "only the outermost EndUpdate writes";
    EXPECT_TRUE(saver.EndUpdate());

    const IniFile reader(path());
    // Reads through a new object after the outer EndUpdate, so the 34 bands, the other object's
    // key and the deletion are all checked from the file itself.
    EXPECT_EQ(reader.ReadSection("EQ Corr 32").size(), 34u);
    EXPECT_EQ(reader.ReadFloat("EQ Corr 32", "Band 3", 0), 1.5);
    EXPECT_EQ(reader.ReadString("Other", "During"), "2") << "the other write is kept";
    EXPECT_FALSE(reader.ValueExists("Other", "Before"));
    EXPECT_TRUE(noTemporaryFiles());
}

TEST_F(IniTest, PendingUpdateIsWrittenWhenTheObjectGoes) {
    {
        // There is no EndUpdate in this block on purpose: the destructor at its end has to write
        // the pending change.
        IniFile ini(path());
        ini.BeginUpdate();
        ASSERT_TRUE(ini.WriteInteger("Allgemein", "GUI", 2));
    }
    EXPECT_EQ(text(), "[Allgemein]\nGUI=2\n");
}

TEST_F(IniTest, ThreadsWritingOneFileLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kWrites = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            // Each thread has an object of its own, so a mutex inside one object would not help. A
            // write reads the file, changes it and replaces it; if two threads did that at once,
            // the later replacement would drop the other's key.
            IniFile ini(path());
            // The value is different for all 32 writes, since i stays below 100: thread 2 stores
            // 205 under K5. A mixed-up or lost write therefore shows in the final check.
            for (int i = 0; i < kWrites; ++i)
                ini.WriteInteger("T" + std::to_string(t), "K" + std::to_string(i), t * 100 + i);
        });
    }
    // All writers must be finished before the file is read back.
    for (std::thread& thread : threads)
        thread.join();
    const IniFile ini(path());
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(ini.ReadInteger("T" + std::to_string(t), "K" + std::to_string(i), -1),
                      t * 100 + i);
}

// ---------------------------------------------------------------------------------------------
// An independent reader (Python's configparser) reads what the writer made.

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // char may be signed, and then the bytes of an umlaut would be negative and wrongly fall
        // below 0x20.
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (b < 0x20) {
            // The escape takes 6 characters and the closing zero, so 8 bytes are enough.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", b);
            out += escape;
        } else {
            out.push_back(c);
        }
    }
    return out + "\"";
}

TEST_F(IniTest, PythonConfigParserReadsWhatWeWrite) {
    using Expected = std::variant<std::string, std::int32_t, double>;
    // One expected key. The type held by the variant decides which Write function is used and
    // which kind is named to the Python script.
    struct Entry {
        std::string section, key;
        Expected value;
    };
    // The texts are those the two readers could treat differently, such as quotes, outer blanks,
    // semicolons and brackets. The numbers include the smallest 32-bit integer and floats that
    // need many digits or an exponent.
    const Entry entries[] = {
        {"Allgemein", "SampleRate", 48000},
        {"Allgemein", "Sprache", std::string("C:\\Programme\\Quorvel\\Deutsch.qllf")},
        {"Allgemein", "Fehler", std::numeric_limits<std::int32_t>::min()},
        {"Allgemein", "Kopfzeile", 1},
        {"IR Window 3", "Name", std::string("  Fenster = 3  ")},
        {"IR Window 3", "Starts", -1},
        {"LS 0", "Memo", std::string("\"in quotes\"")},
        {"LS 0", "Datei 0", std::string("'single'")},
        {"LS 0", "SumFile", std::string("")},
        {"LS 0", "Semicolon", std::string("a ; b # c")},
        {"LS 0", "Operator", std::string("Jörg Müller €")},
        {"LS 0", "Brackets", std::string("[not a section]")},
        {"EQ Corr 32", "Band 1", 5.81381126285406},
        {"EQ Corr 32", "Band 2", -12.8969681471169},
        {"EQ Corr 32", "Band 3", 0.1 + 0.2},
        {"EQ Corr 32", "Band 4", 1.5e-9},
        {"EQ Corr 32", "Band 5", -2.5e20},
        {"Projekt", "Created", 45678.5123456789},
        {"RTA", "Transwindow", 6},
    };
    IniFile ini(path("oracle.ini"));
    ASSERT_TRUE(ini.WriteInteger("rta", "TRANSWINDOW", 5)); // overwritten below, one key
    // Collects the expected values as a JSON array with one row of section, key, kind and value
    // for each entry; the last one is ["RTA","Transwindow","int",6].
    std::string json = "[";
    for (const Entry& e : entries) {
        std::string kind, value;
        if (const auto* s = std::get_if<std::string>(&e.value)) {
            ASSERT_TRUE(ini.WriteString(e.section, e.key, *s));
            kind = "text";
            value = jsonString(*s);
        } else if (const auto* i = std::get_if<std::int32_t>(&e.value)) {
            ASSERT_TRUE(ini.WriteInteger(e.section, e.key, *i));
            kind = "int";
            value = std::to_string(*i);
        } else {
            const double d = std::get<double>(e.value);
            ASSERT_TRUE(ini.WriteFloat(e.section, e.key, d));
            kind = "float";
            char number[40];
            // 17 significant digits identify a double exactly. Using printf here keeps the
            // expected number independent of FormatIniFloat, whose output is being checked.
            std::snprintf(number, sizeof number, "%.17g", d);
            value = number;
        }
        // A length above 1 means that a row already follows the opening bracket, so a comma is
        // due.
        if (json.size() > 1) json += ",\n";
        json += "[" + jsonString(e.section) + "," + jsonString(e.key) + ",\"" + kind + "\"," +
                value + "]";
    }
    json += "]\n";
    test::writeFile(dir / "expected.json", json);

    const std::string output = path("oracle.out");
    // The script gets the INI file and the expected values and leaves its report in the output
    // file. On failure that report and the INI text are printed, since the temporary folder is of
    // no help afterwards.
    EXPECT_TRUE(
        test::runOracle("ini_oracle.py", {path("oracle.ini"), path("expected.json")}, output))
        << test::readFile(output) << "\n"
        << text("oracle.ini");
    EXPECT_NE(test::readFile(output).find("0 problems"), std::string::npos)
        << test::readFile(output);
}

} // namespace
} // namespace quorvel::platform
