// The module data block: versions, carriers, name pieces and the line records of its debug
// stream, on blocks built byte by byte here.

#include "crash/address_resolution.h"
#include "crash/crash_codecs.h"
#include "crash/data_block.h"
#include "crash/debug_bytes.h"
#include "crash/modules.h"
#include "crash/sys_services.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::crash {
namespace {

TEST(DataBlock, VersionsAndMagics) {
    struct Case {
        std::uint16_t stored, normalised;
    };
    for (const Case c : {Case{599, 599}, Case{600, 6000}, Case{601, 6001}, Case{602, 6002},
                         Case{603, 603}, Case{6101, 6101}})
        EXPECT_EQ(NormalizeBlockVersion(c.stored), c.normalised) << c.stored;
    EXPECT_TRUE(IsCompatibleBlockVersion(6100));
    EXPECT_TRUE(IsCompatibleBlockVersion(6200));
    EXPECT_FALSE(IsCompatibleBlockVersion(6099));
    EXPECT_FALSE(IsCompatibleBlockVersion(6201));
    EXPECT_TRUE(IsDataBlockMagic(0x100FAB10));
    EXPECT_TRUE(IsDataBlockMagic(0x000FAB10));
    EXPECT_FALSE(IsDataBlockMagic(0x100FAB11));
}

// A section block with the given stored version and a debug stream of one unit.
std::vector<std::uint8_t> blockWithVersion(std::uint16_t version, const std::string& phrase = "") {
    BlockContents contents;
    contents.options = NeutralOptionsStream(0x11);
    contents.leakOptions = 0x11;
    contents.passPhrase = phrase;
    contents.buildDate = 46000.5;
    contents.tags = {{4, 0x120, 16}, {16, 0x400, 8}};
    BlockUnit unit;
    unit.name = "Unit.cpp";
    unit.codeStart = 0x100;
    unit.codeSize = 0x40;
    unit.rows = {{0x100, 10, "Proc"}, {0x110, 12, ""}, {0x120, 20, "Other"}};
    contents.units = {unit};
    std::vector<std::uint8_t> block = WriteSectionBlock(contents);
    block[4] = static_cast<std::uint8_t>(version);
    block[5] = static_cast<std::uint8_t>(version >> 8);
    return block;
}

TEST(DataBlock, SectionBlockLoadsAndNewerVersionsAreRefused) {
    TZidezoModuleInfo record;
    BlockLoadContext context;
    ASSERT_TRUE(ParseSectionBlock(blockWithVersion(6101), record, context));
    EXPECT_EQ(record.blockVersion, 6101);
    EXPECT_DOUBLE_EQ(record.buildDate, 46000.5);
    EXPECT_EQ(record.leakOptions, 0x11);
    EXPECT_TRUE(record.passPhraseValid);
    EXPECT_TRUE(record.hasDebugStream);
    EXPECT_EQ(record.optionsData, NeutralOptionsStream(0x11));

    TZidezoModuleInfo newer;
    EXPECT_FALSE(ParseSectionBlock(blockWithVersion(6102), newer, context));

    // In light mode the options are read, the debug stream is not.
    TZidezoModuleInfo light;
    context.lightMode = true;
    ASSERT_TRUE(ParseSectionBlock(blockWithVersion(6101), light, context));
    EXPECT_FALSE(light.hasDebugStream);
    EXPECT_FALSE(light.optionsData.empty());
}

TEST(DataBlock, TagTableSearch) {
    const auto block = blockWithVersion(6101);
    EXPECT_EQ(FindBlockTagOffset(block, 4), 0x120u);
    EXPECT_EQ(FindBlockTagOffset(block, 16), 0x400u);
    EXPECT_FALSE(FindBlockTagOffset(block, 5).has_value());
}

TEST(DataBlock, WrongPassPhraseGivesBase64NamesButStillLines) {
    const auto block = blockWithVersion(6101, "secret");
    TZidezoModuleInfo record;
    BlockLoadContext context;
    context.ownModule = false;
    ASSERT_TRUE(ParseSectionBlock(block, record, context));
    EXPECT_FALSE(record.passPhraseValid);
    // Asked again through the library's request, the right phrase opens the names.
    TZidezoModuleInfo asked;
    context.libraryRequest = [] { return std::optional<std::string>("secret"); };
    ASSERT_TRUE(ParseSectionBlock(block, asked, context));
    EXPECT_TRUE(asked.passPhraseValid);
    EXPECT_EQ(asked.passPhrase, "secret");

    // The stream: unit count, then the unit header; its name is enciphered with "secret".
    BoundedReader in(record.debugStream);
    EXPECT_EQ(in.U32(), 1u);
    std::size_t pos = 4, pos2 = 4;
    bool ok = true;
    const std::string hidden = ReadBlockName(record, record.debugStream, pos, true, ok);
    const std::string open = ReadBlockName(asked, asked.debugStream, pos2, true, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(open, "Unit.cpp");
    std::uint8_t enciphered[8];
    const std::string plain = "Unit.cpp";
    TEAEncryptBuffer(reinterpret_cast<const std::uint8_t*>(plain.data()), enciphered, 8,
                     CipherKeyFromPassPhrase("secret"));
    EXPECT_EQ(hidden, "?p" + Base64EncodeBuffer(enciphered, 8).substr(0, 253));
}

// A record for the name tests: a block version and a pass phrase.
std::unique_ptr<TZidezoModuleInfo> recordOf(std::uint16_t version, bool valid = true) {
    auto record = std::make_unique<TZidezoModuleInfo>();
    record->blockVersion = version;
    record->passPhraseValid = valid;
    return record;
}

std::vector<std::uint8_t> enciphered(const std::string& text) {
    std::vector<std::uint8_t> out(text.begin(), text.end());
    TEAEncryptBuffer(out.data(), out.data(), out.size(), CipherKeyFromPassPhrase(""));
    return out;
}

TEST(DataBlock, NamePieces) {
    // Unit (with the continuation flag) and Sub read Unit.Sub.
    std::vector<std::uint8_t> stream = {0x80 | 4};
    for (auto b : enciphered("Unit"))
        stream.push_back(b);
    stream.push_back(3);
    for (auto b : enciphered("Sub"))
        stream.push_back(b);
    std::size_t pos = 0;
    bool ok = true;
    EXPECT_EQ(ReadBlockName(*recordOf(6101), stream, pos, false, ok), "Unit.Sub");
    EXPECT_EQ(pos, stream.size());
    // A unit name without a point gets ".pas".
    pos = 0;
    EXPECT_EQ(ReadBlockName(*recordOf(6101), stream, pos, true, ok), "Unit.Sub");
    // Empty pieces stay empty, with or without a valid pass phrase.
    const std::vector<std::uint8_t> empty = {0};
    for (bool valid : {true, false}) {
        pos = 0;
        EXPECT_EQ(ReadBlockName(*recordOf(6101, valid), empty, pos, false, ok), "");
    }
    // Old blocks: XOR 0x62, all 8 bits are the length.
    const std::vector<std::uint8_t> old = {2, 'A' ^ 0x62, 'B' ^ 0x62};
    pos = 0;
    EXPECT_EQ(ReadBlockName(*recordOf(450), old, pos, false, ok), "AB");
    // A length past the end fails without reading outside.
    const std::vector<std::uint8_t> cut = {9, 1, 2};
    pos = 0;
    ok = true;
    ReadBlockName(*recordOf(6101), cut, pos, false, ok);
    EXPECT_FALSE(ok);
}

// A debug stream of one unit from raw record bytes: name "U.cpp" (enciphered), first line 100,
// code start 0x10, size 0x100.
// Streams of versions 405 to 499 start with a skipped prefix (here 3 bytes).
std::vector<std::uint8_t> unitStream(const std::vector<std::uint8_t>& records,
                                     bool prefix = false) {
    ByteWriter out;
    if (prefix) {
        out.U32(3);
        out.Bytes(std::vector<std::uint8_t>{9, 9, 9});
    }
    out.U32(1);
    const auto name = enciphered("U.cpp");
    out.U8(static_cast<std::uint8_t>(name.size()));
    out.Bytes(name);
    out.U32(100);
    out.U32(0x10);
    out.U32(0x100);
    out.U32(static_cast<std::uint32_t>(records.size()));
    out.Bytes(records);
    return std::move(out.Data());
}

struct Probe {
    std::uintptr_t offset;
    bool found;
    std::uint32_t line;
};

void expectLines(const std::vector<std::uint8_t>& stream, std::uint16_t version,
                 std::initializer_list<Probe> probes) {
    const auto record = recordOf(version);
    BlockLineSearch search;
    search.stream = stream;
    search.blockVersion = version;
    search.codeBase = 0x10000;
    search.nameContext = record.get();
    search.readName = [](const void* context, std::span<const std::uint8_t> s, std::size_t& pos,
                         bool unit, bool& ok) {
        return ReadBlockName(*static_cast<const TZidezoModuleInfo*>(context), s, pos, unit, ok);
    };
    for (const Probe& p : probes) {
        LocationRecord r;
        EXPECT_EQ(SearchBlockLines(search, 0x10000 + p.offset, r), p.found) << std::hex << p.offset;
        if (p.found) {
            EXPECT_EQ(r.line, p.line) << std::hex << p.offset;
        }
    }
}

TEST(DataBlock, LineRecordForms) {
    // 0x00: one line and one byte on; the first range [0x10, 0x10] has line 100.
    expectLines(unitStream({0x00, 0x00}), 6101,
                {{0x0F, false, 0},
                 {0x10, true, 100},
                 {0x11, true, 101},
                 {0x12, true, 102},
                 {0x10F, true, 102},
                 {0x110, false, 0}});
    // A hit exactly at next offset - 1 belongs to the record, one byte later to the next.
    // 0x3E: line +1 ((0x3E >> 6) + 1 = 1), address +32 (((0x3E >> 1) & 31) + 1 = 32).
    expectLines(unitStream({0x3E}), 6101, {{0x10 + 31, true, 100}, {0x10 + 32, true, 101}});
    // A dword record with D shr 20 = 4095 leaves the offset where it is: line 100 -> 100 + 5 at
    // the same offset, so the first byte already reads the new line.
    const std::uint32_t d = 0xB | (4u << 4) | (4095u << 20);
    expectLines(
        unitStream({static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(d >> 8),
                    static_cast<std::uint8_t>(d >> 16), static_cast<std::uint8_t>(d >> 24)}),
        6101, {{0x10, true, 105}});
    // EF FF EF FF (D shr 4 = 0x0FFEFFFE) reads the 8-byte form from version 423 on: then line
    // value 2 (+3) and address value 7 (+8); before 423 it is a 4-byte record (line -1, address
    // +4095) and the following bytes are records of their own.
    // Bit 2 is set: the record starts a procedure, whose (empty) name follows.
    const std::vector<std::uint8_t> escape = {0xEF, 0xFF, 0xEF, 0xFF, 2, 0, 7, 0, 0, 0x00};
    expectLines(unitStream(escape, true), 423, {{0x10 + 7, true, 100}, {0x10 + 8, true, 103}});
    expectLines(unitStream({0xEF, 0xFF, 0xEF, 0xFF, 0}, true), 422, {{0x10 + 8, true, 100}});
}

TEST(DataBlock, ProcedureNamesAndLineOffsets) {
    // Procedure "Proc" starting at offset 0x10 + 2 (record: new procedure, line +2, address +2),
    // then two one-line steps of one byte.
    std::vector<std::uint8_t> records = {static_cast<std::uint8_t>(1 | (1 << 2) | (1 << 5))};
    const auto proc = enciphered("Cls.Proc");
    records.push_back(static_cast<std::uint8_t>(proc.size()));
    records.insert(records.end(), proc.begin(), proc.end());
    records.push_back(0x00);
    records.push_back(0x00);
    const auto stream = unitStream(records);
    const auto record = recordOf(6101);
    BlockLineSearch search;
    search.stream = stream;
    search.blockVersion = 6101;
    search.codeBase = 0x10000;
    search.nameContext = record.get();
    search.readName = [](const void* context, std::span<const std::uint8_t> s, std::size_t& pos,
                         bool unit, bool& ok) {
        return ReadBlockName(*static_cast<const TZidezoModuleInfo*>(context), s, pos, unit, ok);
    };
    LocationRecord r;
    ASSERT_TRUE(SearchBlockLines(search, 0x10000 + 0x10 + 3, r));
    EXPECT_EQ(r.unitName, "U.cpp");
    EXPECT_EQ(r.className, "Cls");
    EXPECT_EQ(r.procedureName, "Proc");
    EXPECT_EQ(r.line, 103u);
    // The procedure's first line 102, decreased by one without a frame prologue: offset 2.
    EXPECT_EQ(r.lineOffset, 2u);
    // Before the procedure starts, the range takes the first name read.
    ASSERT_TRUE(SearchBlockLines(search, 0x10000 + 0x10, r));
    EXPECT_EQ(r.procedureName, "Proc");
    // With a prologue at the start the first line stays.
    search.startsWithPrologue = [](std::uintptr_t) { return true; };
    ASSERT_TRUE(SearchBlockLines(search, 0x10000 + 0x10 + 3, r));
    EXPECT_EQ(r.lineOffset, 1u);
    // A hit in one of the library's own units keeps only the module.
    const std::string_view own[] = {"U.cpp"};
    search.ownUnits = own;
    ASSERT_TRUE(SearchBlockLines(search, 0x10000 + 0x10 + 3, r));
    EXPECT_EQ(r.kind, kLocationModule);
    EXPECT_TRUE(r.procedureName.empty());
}

// Whether a line belongs to the library is decided by the routine it lies in: a standard
// header's code inlined into a library routine is hidden with it, a library header's code inlined
// into a routine of the program is shown. Units as the block tool writes them: a run of one file
// that begins inside a routine names that routine at its first row.
TEST(DataBlock, LibraryRoutinesHiddenByTheirOwnUnit) {
    BlockContents contents;
    contents.options = NeutralOptionsStream(0);
    auto unit = [](const char* name, std::uint32_t start, std::uint32_t size, int line,
                   std::vector<BlockLineRow> rows) {
        BlockUnit u;
        u.name = name;
        u.codeStart = start;
        u.codeSize = size;
        u.rows = std::move(rows);
        if (u.rows.empty() || u.rows.front().offset != start)
            u.rows.insert(u.rows.begin(), {start, line, ""});
        return u;
    };
    contents.units = {
        unit("src/crash/capture.cpp", 0x100, 0x40, 10,
             {{0x100, 10, "Before"}, {0x120, 20, "Install"}}),
        unit("bits/atomic_base.h", 0x140, 0x10, 0, {{0x140, 500, "Install"}}),
        unit("src/crash/capture.cpp", 0x150, 0x10, 0, {{0x150, 22, "Install"}}),
        unit("bits/atomic_base.h", 0x160, 0x10, 0, {{0x160, 510, "Install"}}),
        unit("src/live/window.cpp", 0x200, 0x40, 0, {{0x200, 5, "Paint"}}),
        unit("bits/atomic_base.h", 0x240, 0x10, 0, {{0x240, 500, "Paint"}}),
        unit("src/crash/inline_helper.h", 0x250, 0x10, 0, {{0x250, 7, "Paint"}}),
        // Apart from the rest: nothing before it to belong to.
        unit("bits/atomic_base.h", 0x400, 0x10, 0, {{0x400, 520, "Install"}}),
        // Routines whose first instructions come from a header.
        unit("bits/atomic_base.h", 0x500, 0x10, 0, {{0x500, 400, "Begin"}}),
        unit("src/crash/capture.cpp", 0x510, 0x10, 0, {{0x510, 30, "Begin"}}),
        unit("src/crash/inline_helper.h", 0x600, 0x10, 0, {{0x600, 9, "Draw"}}),
        unit("src/live/window.cpp", 0x610, 0x10, 0, {{0x610, 50, "Draw"}}),
    };
    TZidezoModuleInfo module;
    BlockLoadContext context;
    ASSERT_TRUE(ParseSectionBlock(WriteSectionBlock(contents), module, context));
    ASSERT_TRUE(module.hasDebugStream);
    BlockLineSearch search;
    search.stream = module.debugStream;
    search.blockVersion = module.blockVersion;
    search.codeBase = 0x10000;
    search.nameContext = &module;
    search.readName = [](const void* context, std::span<const std::uint8_t> s, std::size_t& pos,
                         bool unit, bool& ok) {
        return ReadBlockName(*static_cast<const TZidezoModuleInfo*>(context), s, pos, unit, ok);
    };
    const std::string_view own[] = {"src/crash/capture.cpp", "src/crash/inline_helper.h"};
    search.ownUnits = own;
    struct Case {
        std::uint32_t offset;
        bool hidden;
        const char* unit;
        const char* procedure;
    };
    for (const Case c :
         {Case{0x124, true, "", ""}, Case{0x144, true, "", ""}, Case{0x154, true, "", ""},
          Case{0x164, true, "", ""}, Case{0x204, false, "src/live/window.cpp", "Paint"},
          Case{0x244, false, "bits/atomic_base.h", "Paint"},
          Case{0x254, false, "src/crash/inline_helper.h", "Paint"},
          Case{0x404, false, "bits/atomic_base.h", "Install"}, Case{0x504, true, "", ""},
          Case{0x514, true, "", ""}, Case{0x604, false, "src/crash/inline_helper.h", "Draw"},
          Case{0x614, false, "src/live/window.cpp", "Draw"}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.offset);
        LocationRecord r;
        ASSERT_TRUE(SearchBlockLines(search, 0x10000 + c.offset, r));
        EXPECT_EQ(r.kind, c.hidden ? kLocationModule : kLocationLine);
        EXPECT_EQ(r.unitName, c.unit);
        EXPECT_EQ(r.procedureName, c.procedure);
    }
}

TEST(DataBlock, TrailerCarrier) {
    test::TempDir dir;
    const std::string file = (dir.path() / "module.bin").string();
    ByteWriter body;
    body.U16(6101);
    body.F64(45000.25);
    body.Bytes(NeutralOptionsStream(0));
    const auto stream = unitStream({0x00});
    body.U32(static_cast<std::uint32_t>(stream.size()));
    body.Bytes(stream);
    const std::uint32_t length = static_cast<std::uint32_t>(body.Data().size());
    body.U32(length);
    body.U32(kDataBlockMagic);
    {
        std::ofstream out(file, std::ios::binary);
        out << "some program bytes";
        out.write(reinterpret_cast<const char*>(body.Data().data()),
                  static_cast<std::streamsize>(body.Data().size()));
    }
    EXPECT_FALSE(HasDataBlockResource(file));
    EXPECT_TRUE(HasDataBlockTrailer(file));
    EXPECT_EQ(GetDataBlockVersion(file), 6101);
    EXPECT_TRUE(HasCurrentDataBlock(file));
    TZidezoModuleInfo record;
    record.name = file;
    ASSERT_TRUE(LoadModuleDataBlock(record, false));
    EXPECT_DOUBLE_EQ(record.buildDate, 45000.25);
    EXPECT_EQ(record.debugStream, stream);
}

TEST(DataBlock, ThisProgramCarriesItsBlock) {
    const std::string self = GetOwnModuleFileName();
    EXPECT_TRUE(HasDataBlockResource(self));
    EXPECT_EQ(GetDataBlockVersion(self), 6101);
}

} // namespace
} // namespace quorvel::crash
