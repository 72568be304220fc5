/*
 * Turns TD32 debug data into tables of modules, procedures, source modules and names, then answers
 * which unit, procedure, source and line a code offset belongs to. The constructor does the whole
 * parse: it locates the data from the end of the file, walks the chain of directories and hands
 * each in-range entry to readSubsection, which appends to the member vectors. Records keep name
 * indexes, not texts, and Name resolves them at lookup, so subsections may come in any order.
 * FindLocation joins the tables and answers only when the walk set valid_.
 */
#include "crash/debug_td32.h"

#include "crash/debug_bytes.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace quorvel::crash {
namespace {

bool isSignature(std::span<const std::uint8_t> data, std::size_t at) {
    // Testing `at` first keeps the subtraction from wrapping; fewer than four bytes left is simply
    // no signature.
    if (at > data.size() || data.size() - at < 4) return false;
    return std::memcmp(data.data() + at, "FB09", 4) == 0 ||
           std::memcmp(data.data() + at, "FB0A", 4) == 0;
}

// Bounds on what damaged data can make the parser allocate.
constexpr std::uint32_t kMaxCount = 1u << 20;

} // namespace

TELTD32InfoScanner::TELTD32InfoScanner(std::span<const std::uint8_t> all) {
    // The last eight bytes are a signature and a distance back from the end. The size test must
    // come first, or size - 8 would wrap.
    if (all.size() <= 8 || !isSignature(all, all.size() - 8)) return;
    BoundedReader tail(all, all.size() - 4);
    const std::uint32_t back = tail.U32();
    // The distance leads to a second signature where the data begins: in a 1000-byte file a
    // distance of 600 puts it at 400. Directory and subsection offsets count from there, not from
    // the start of the file.
    if (back > all.size() || !isSignature(all, all.size() - back)) return;
    const auto data = all.subspan(all.size() - back);
    BoundedReader head(data, 4);
    std::uint32_t directory = head.U32();
    if (!head.Ok()) return;
    std::vector<std::uint32_t> seen;
    while (directory != 0) {
        // A directory chain that loops back ends.
        if (std::find(seen.begin(), seen.end(), directory) != seen.end() || seen.size() > 1024)
            break;
        seen.push_back(directory);
        BoundedReader dir(data, directory);
        const std::uint16_t headerSize = dir.U16();
        const std::uint16_t entrySize = dir.U16();
        const std::uint32_t count = dir.U32();
        const std::uint32_t next = dir.U32();
        dir.U32(); // flags
        if (!dir.Ok()) return;
        if (entrySize != 12) return;
        // Entries start where the header says it ends, so a header longer than the fields read
        // here is skipped. The sum is 64-bit so that it cannot wrap.
        if (!dir.Seek(static_cast<std::uint64_t>(directory) + headerSize)) return;
        // Dividing avoids the overflow that count * 12 could have: 60 bytes left allow at most 5
        // entries.
        if (count > dir.Remaining() / 12) return;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint16_t type = dir.U16();
            dir.U16(); // module index
            const std::uint32_t offset = dir.U32();
            const std::uint32_t size = dir.U32();
            // An entry reaching outside the data is skipped alone; the others are still read.
            if (offset > data.size() || size > data.size() - offset) continue;
            readSubsection(type, data.subspan(offset, size));
        }
        directory = next;
    }
    // Reached at the end of the chain, also when a repeated directory cut it short. The early
    // returns above leave valid_ false even if some subsections were already stored.
    valid_ = true;
}

void TELTD32InfoScanner::readSubsection(std::uint16_t type, std::span<const std::uint8_t> data) {
    BoundedReader in(data);
    switch (type) {
    case 0x0120: { // module
        Module module;
        // Fixed positions: segment count at 4, name index at 8, segment table from 28 with 12
        // bytes per segment, so two segments fill bytes 28 to 51.
        in.Seek(4);
        const std::uint16_t segments = in.U16();
        in.Seek(8);
        module.nameIndex = in.U32();
        in.Seek(28);
        for (std::uint16_t i = 0; i < segments && in.Ok(); ++i) {
            in.U16(); // segment
            in.U16(); // flags
            const std::uint32_t offset = in.U32();
            const std::uint32_t size = in.U32();
            if (in.Ok()) module.segments.push_back({offset, size});
        }
        modules_.push_back(std::move(module));
        break;
    }
    case 0x0125: { // aligned symbols
        in.Seek(4);
        while (in.Remaining() >= 4) {
            const std::size_t start = in.Position();
            const std::uint16_t length = in.U16();
            const std::uint16_t symbolType = in.U16();
            if (length < 2) break;
            if (symbolType == 0x204 || symbolType == 0x205) {
                // The length does not count its own two bytes, hence the + 2. Confining the reader
                // to the record keeps a short one from taking fields out of its neighbour: the
                // name index at 40 needs 44 bytes, so a length of at least 42.
                BoundedReader record(
                    data.subspan(start, std::min<std::size_t>(data.size() - start, length + 2u)));
                record.Seek(16);
                const std::uint32_t size = record.U32();
                record.Seek(28);
                const std::uint32_t offset = record.U32();
                record.Seek(40);
                const std::uint32_t name = record.U32();
                if (record.Ok()) procedures_.push_back({offset, size, name});
            }
            if (!in.Seek(start + 2 + static_cast<std::uint64_t>(length))) break;
        }
        break;
    }
    case 0x0127: { // source module
        const std::uint16_t files = in.U16();
        in.U16(); // segment count
        std::vector<std::uint32_t> fileOffsets;
        for (std::uint16_t i = 0; i < files && in.Ok(); ++i)
            fileOffsets.push_back(in.U32());
        for (const std::uint32_t fileOffset : fileOffsets) {
            // File and line table offsets both count from the start of this subsection.
            BoundedReader file(data, fileOffset);
            const std::uint16_t segments = file.U16();
            SourceModule source;
            source.nameIndex = file.U32();
            std::vector<std::uint32_t> tables;
            for (std::uint16_t i = 0; i < segments && file.Ok(); ++i)
                tables.push_back(file.U32());
            // The start and end pairs follow directly after the table offsets, so the two loops
            // must run in this order.
            for (std::uint16_t i = 0; i < segments && file.Ok(); ++i) {
                const std::uint32_t start = file.U32();
                const std::uint32_t end = file.U32();
                if (file.Ok()) source.ranges.emplace_back(start, end);
            }
            if (!file.Ok() || source.nameIndex == 0) continue;
            for (const std::uint32_t tableOffset : tables) {
                BoundedReader table(data, tableOffset);
                table.U16(); // segment
                const std::uint16_t pairs = table.U16();
                if (!table.Ok() || pairs > table.Remaining() / 6) continue;
                // All offsets come first, then all line numbers, so two readers advance side by
                // side. With 3 pairs and a table at 100, offsets start at 104 and lines at 104 +
                // 12 = 116.
                const std::size_t linesAt = table.Position() + 4u * pairs;
                BoundedReader lines(data, linesAt);
                for (std::uint16_t k = 0; k < pairs; ++k) {
                    const std::uint32_t offset = table.U32();
                    const std::uint16_t line = lines.U16();
                    if (table.Ok() && lines.Ok()) source.lines.push_back({line, offset});
                }
            }
            sourceModules_.push_back(std::move(source));
        }
        break;
    }
    case 0x0130: { // names
        const std::uint32_t count = in.U32();
        for (std::uint32_t i = 0; i < count && i < kMaxCount && in.Ok(); ++i) {
            const std::uint8_t length = in.U8();
            const auto text = in.Take(length);
            in.U8(); // terminating zero
            if (in.Ok()) names_.emplace_back(text.begin(), text.end());
        }
        break;
    }
    default:
        break;
    }
}

std::string TELTD32InfoScanner::Name(std::uint32_t index) const {
    // Indexes count from 1 in the order the names were read; 0 means no name.
    if (index == 0 || index > names_.size()) return {};
    return names_[index - 1];
}

const TELTD32InfoScanner::Module* TELTD32InfoScanner::ModuleOf(std::uint32_t offset) const {
    for (const Module& m : modules_)
        for (const Segment& s : m.segments)
            if (offset >= s.offset &&
                static_cast<std::uint64_t>(offset) <= static_cast<std::uint64_t>(s.offset) + s.size)
                return &m;
    return nullptr;
}

const TELTD32InfoScanner::Procedure* TELTD32InfoScanner::ProcedureOf(std::uint32_t offset) const {
    for (const Procedure& p : procedures_)
        if (offset >= p.offset &&
            static_cast<std::uint64_t>(offset) < static_cast<std::uint64_t>(p.offset) + p.size)
            return &p;
    return nullptr;
}

const TELTD32InfoScanner::SourceModule*
TELTD32InfoScanner::SourceModuleOf(std::uint32_t offset) const {
    for (const SourceModule& s : sourceModules_)
        for (const auto& [start, end] : s.ranges)
            if (offset >= start && offset < end) return &s;
    return nullptr;
}

std::int32_t TELTD32InfoScanner::LineOf(std::uint32_t offset) const {
    const SourceModule* source = SourceModuleOf(offset);
    if (!source) return 0;
    const LineInfo* before = nullptr;
    for (const LineInfo& l : source->lines) {
        if (l.offset == offset) return l.line;
        if (l.offset > offset) return before ? before->line : 0;
        before = &l;
    }
    return before ? before->line : 0;
}

// With unit "Unit1", "@Unit1@TForm1@Click$qqrv" becomes "Unit1@TForm1@Click", then
// "Unit1.TForm1.Click" and finally "TForm1.Click".
std::string TELTD32InfoScanner::CleanProcedureName(std::string name, const std::string& unit) {
    if (!name.empty() && name[0] == '@') name.erase(0, 1);
    if (const auto dollar = name.find('$'); dollar != std::string::npos) {
        name.resize(dollar);
        // An '@' left right before the cut would otherwise become a trailing dot.
        if (!name.empty() && name.back() == '@') name.pop_back();
    }
    std::replace(name.begin(), name.end(), '@', '.');
    // In a doubled '@' only the first is a separator; the second belongs to the name, so "A@@B"
    // ends as "A.@B".
    for (std::size_t at = 0; (at = name.find("..", at)) != std::string::npos; at += 2)
        name[at + 1] = '@';
    const auto lower = [](std::string t) {
        for (char& c : t)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    // The prefix is compared without regard to case, and the + 1 also takes the separator after
    // it.
    if (!unit.empty() && name.size() >= unit.size() &&
        lower(name.substr(0, unit.size())) == lower(unit))
        name.erase(0, std::min(name.size(), unit.size() + 1));
    return name;
}

bool TELTD32InfoScanner::FindLocation(std::int64_t codeOffset, TELLocationInfo& location) const {
    // Offsets are 32-bit in the tables, so anything else is refused before the cast could truncate
    // it.
    if (!valid_ || codeOffset < 0 || codeOffset > 0xFFFFFFFF) return false;
    const auto offset = static_cast<std::uint32_t>(codeOffset);
    const Module* module = ModuleOf(offset);
    // Only a missing module makes the lookup fail; without a procedure or source module, those
    // names stay as the caller passed them.
    if (!module) return false;
    location.unitName = Name(module->nameIndex);
    std::uint32_t into = 0;
    if (const Procedure* p = ProcedureOf(offset)) {
        location.procedureName = CleanProcedureName(Name(p->nameIndex), location.unitName);
        into = offset - p->offset;
    }
    location.lineNumber = LineOf(offset);
    if (const SourceModule* s = SourceModuleOf(offset)) location.sourceName = Name(s->nameIndex);
    location.lineOffsetInProcedure = location.lineNumber - LineOf(offset - into);
    return true;
}

std::unique_ptr<TELDebugInfoSource> OpenTD32DebugSource(const std::string& moduleFile,
                                                        std::uintptr_t loadAddress) {
    return std::make_unique<FileScannerSource<TELTD32InfoScanner>>(
        ChangeFileExtension(moduleFile, ".tds"), loadAddress);
}

} // namespace quorvel::crash
