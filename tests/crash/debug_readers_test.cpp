// The map, TD32 and binary debug readers on files that an independent Python writer made from one
// model of a module (tests/oracles/crash_debug_files.py), with the answers the model gives.

#include "crash/debug_jdbg.h"
#include "crash/debug_map.h"
#include "crash/debug_source.h"
#include "crash/debug_td32.h"
#include "support/oracle.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::crash {
namespace {

// Load address the readers are opened with. Lookups below add a further 4096 for the start of the
// code, so code offset 0x40 is asked for as address 0x401040.
constexpr std::uintptr_t kLoad = 0x400000;

// A file that cannot be opened gives an empty vector rather than an error, so a missing file only
// shows up in the checks made on its contents.
std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// GoogleTest builds a new fixture for each test, so the files are written afresh every time and no
// test sees another's changes.
class DebugReaders : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so a writer that fails is
        // reported once, with its log, and not as wrong answers from the readers.
        ASSERT_TRUE(test::runOracle("crash_debug_files.py", {"write", dir.path().string()},
                                    dir.path() / "oracle.log"));
    }
    std::string module() const { return (dir.path() / "module.so").string(); }
    test::TempDir dir;
};

TEST_F(DebugReaders, EachFormatAnswersAsTheModelSays) {
    // The keys are the words in the first column of expected.txt, which pick the reader for each
    // row.
    std::map<std::string, std::unique_ptr<TELDebugInfoSource>> readers;
    readers["map"] = OpenMapDebugSource(module(), kLoad);
    readers["td32"] = OpenTD32DebugSource(module(), kLoad);
    readers["jdbg"] = OpenJdbgDebugSource(module(), kLoad);
    for (const auto& [name, reader] : readers)
        ASSERT_TRUE(reader->HasDebugData()) << name;
    int checked = 0;
    for (const std::string& row : test::readLines(dir.path() / "expected.txt")) {
        std::vector<std::string> f;
        std::stringstream fields(row);
        for (std::string field; std::getline(fields, field, '\t');)
            f.push_back(field);
        // Columns are reader, offset, found, unit, procedure, line, source and line offset.
        // getline yields no field after a final tab, so short rows are padded with empty strings
        // to keep the indexing below in range. The numbers in columns 5 and 7 are converted only
        // after a hit, because stoi throws on an empty string.
        f.resize(8);
        const std::uint32_t offset = static_cast<std::uint32_t>(std::stoul(f[1]));
        TELLocationInfo info;
        // at throws on an unknown reader name, where operator[] would insert a null pointer and
        // then call through it.
        const bool found = readers.at(f[0])->FindLocation(kLoad + 4096 + offset, info);
        SCOPED_TRACE(f[0] + " at offset " + f[1]);
        EXPECT_EQ(found, f[2] == "1");
        if (!found) continue;
        EXPECT_EQ(info.address, kLoad + 4096 + offset);
        EXPECT_EQ(info.unitName, f[3]);
        EXPECT_EQ(info.procedureName, f[4]);
        EXPECT_EQ(info.lineNumber, std::stoi(f[5]));
        EXPECT_EQ(info.sourceName, f[6]);
        EXPECT_EQ(info.lineOffsetInProcedure, std::stoi(f[7]));
        ++checked;
    }
    // Only hits are counted, so an empty or shortened expected.txt cannot pass by comparing
    // nothing.
    EXPECT_GE(checked, 40);
}

TEST_F(DebugReaders, MapBeforeTD32AndBackwardRowsSkipped) {
    std::unique_ptr<TELDebugInfoSource> reader;
    // The folder holds the files of the other formats too, so the form of the procedure name is
    // what tells which reader was chosen.
    ASSERT_TRUE(CreateModuleDebugSource(module(), kLoad, reader));
    TELLocationInfo info;
    ASSERT_TRUE(reader->FindLocation(kLoad + 4096 + 0x40, info));
    EXPECT_EQ(info.procedureName, "Alpha.TWidget.Paint") << "the map's form of the name";
    // A second call keeps the reader it has.
    EXPECT_FALSE(CreateModuleDebugSource(module(), kLoad, reader));

    const auto text = readFile(dir.path() / "module.map");
    const TELMapScanner scanner(std::string(text.begin(), text.end()));
    EXPECT_EQ(scanner.LineErrors(), 1);
    EXPECT_EQ(scanner.Segments().size(), 2u) << "only rows of segment 1";
    EXPECT_EQ(scanner.Procedures().size(), 4u);
    EXPECT_EQ(scanner.Sources().size(), 2u);
}

TEST_F(DebugReaders, TD32RangesAndDamagedData) {
    auto data = readFile(dir.path() / "module.tds");
    const TELTD32InfoScanner scanner(data);
    ASSERT_TRUE(scanner.ValidData());
    // A module's range holds its last byte (offset + size); a procedure's does not.
    const auto* alpha = scanner.ModuleOf(0xFF);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(scanner.Name(alpha->nameIndex), "Alpha");
    const auto* paint = scanner.ProcedureOf(0xFF);
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(paint->offset + paint->size, 0x100u);
    // Offset 0x100 may belong to the next procedure or to none; either answer passes, as long as
    // it is not this one.
    EXPECT_NE(scanner.ProcedureOf(0x100), paint);

    // A trailing offset that points where no signature stands is refused.
    auto moved = data;
    // Only the lowest byte changes. If it is below 4 it wraps without a borrow, which still moves
    // the offset.
    moved[moved.size() - 4] = static_cast<std::uint8_t>(moved[moved.size() - 4] - 4);
    EXPECT_FALSE(TELTD32InfoScanner(moved).ValidData());
    // So is a directory whose entries are not 12 bytes.
    auto wide = data;
    // The directory's offset is stored in bytes 4 to 7, lowest first: 20 01 00 00 would read
    // 0x120.
    const std::size_t directory = wide[4] | wide[5] << 8 | wide[6] << 16 | wide[7] << 24;
    wide[directory + 2] = 16;
    EXPECT_FALSE(TELTD32InfoScanner(wide).ValidData());
    // Taken as a trailing offset, the last four bytes would be 0x46464646, far past the end of
    // this buffer.
    EXPECT_FALSE(TELTD32InfoScanner(std::vector<std::uint8_t>(8, 'F')).ValidData());
}

TEST(TD32Names, CleaningTable) {
    struct Case {
        const char *stored, *unit, *clean;
    };
    // The rows show the rules together: text from the dollar sign on is dropped, the unit prefix
    // goes if it matches without regard to case, and each remaining separator becomes a point. In
    // a doubled separator only the first does, which leaves TCls.@Create.
    for (const Case c :
         {Case{"@Unit@Proc$qqrv", "Unit", "Proc"},
          Case{"@Unit@TCls@Method$qqrx", "unit", "TCls.Method"},
          Case{"@Other@Proc", "Unit", "Other.Proc"},
          Case{"@Unit@TCls@@Create$qqrv", "Unit", "TCls.@Create"}, Case{"Plain", "Unit", "Plain"}})
        EXPECT_EQ(TELTD32InfoScanner::CleanProcedureName(c.stored, c.unit), c.clean) << c.stored;
}

TEST_F(DebugReaders, JdbgChecksum) {
    EXPECT_TRUE(TELBinDebugScanner(readFile(dir.path() / "module_nosum.jdbg"), true).ValidFormat());
    EXPECT_FALSE(
        TELBinDebugScanner(readFile(dir.path() / "module_badsum.jdbg"), true).ValidFormat());
}

TEST(Jdbg, HeaderChecksumFlagAndNumbers) {
    // A 36-byte block: with a wrong checksum and the flag set it is not valid; with the flag
    // clear it is.
    std::vector<std::uint8_t> block(36, 0);
    const std::uint8_t signature[] = {'J', 'D', 'B', 'G', 1};
    std::copy(std::begin(signature), std::end(signature), block.begin());
    // All else after the signature is zero, so this byte alone spoils the checksum, and byte 33
    // decides whether that matters.
    block[29] = 0x55;
    block[33] = 1;
    EXPECT_FALSE(TELBinDebugScanner(block, false).ValidFormat());
    block[33] = 0;
    EXPECT_TRUE(TELBinDebugScanner(block, false).ValidFormat());
    EXPECT_FALSE(
        TELBinDebugScanner(std::vector<std::uint8_t>(block.begin(), block.end() - 1), false)
            .ValidFormat());
    // The flag is still clear, so length alone is the reason for refusal; at 32 bytes, byte 33
    // would lie outside the block.
    EXPECT_FALSE(
        TELBinDebugScanner(std::vector<std::uint8_t>(block.begin(), block.end() - 4), false)
            .ValidFormat());

    // Seven bits per byte, lowest group first, with the top bit meaning that more follow: 5 + (1
    // << 7) = 133.
    const std::vector<std::uint8_t> number = {0x85, 0x01};
    std::size_t pos = 0;
    EXPECT_EQ(TELBinDebugScanner::ReadNumber(number, pos), 133u);
    EXPECT_EQ(pos, 2u);
    // Five continued bytes already carry 35 bits, more than a 32-bit number holds, so the reader
    // gives no value.
    const std::vector<std::uint8_t> endless = {0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
    pos = 0;
    EXPECT_FALSE(TELBinDebugScanner::ReadNumber(endless, pos).has_value());
    // Six-bit codes, lowest bits first: 0x030B splits into 11, 12 and 0, for A, B and the end.
    const std::vector<std::uint8_t> name = {0x0B, 0x03, 0x00};
    EXPECT_EQ(TELBinDebugScanner::PackedName(name, 0), "AB");
}

TEST_F(DebugReaders, CachedAndWalkedLookupsAgree) {
    const auto data = readFile(dir.path() / "module.jdbg");
    const TELBinDebugScanner cached(data, true), walked(data, false);
    // Every offset is tried, so a range boundary that is off by one in either lookup shows up as a
    // disagreement.
    for (std::uint32_t offset = 0; offset < 0x220; ++offset) {
        TELLocationInfo a, b;
        ASSERT_EQ(cached.FindLocation(offset, a), walked.FindLocation(offset, b));
        EXPECT_EQ(a.procedureName, b.procedureName);
        EXPECT_EQ(a.lineNumber, b.lineNumber);
        EXPECT_EQ(a.lineOffsetInProcedure, b.lineOffsetInProcedure);
    }
}

} // namespace
} // namespace quorvel::crash
