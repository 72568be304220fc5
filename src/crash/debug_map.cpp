/*
 * Reads a linker map text once into tables of segments, procedures, lines and source files, then
 * answers code offsets from them. The constructor searches for the section headers in a fixed
 * order, each search going on where the last table ended, and finally collects the line number
 * blocks from the whole text. Lookups find the segment holding the offset and take the nearest
 * entry at or below it, refusing one that starts before that segment. The procedure, line and
 * source tables must be in offset order for this, which a sort or the acceptance rule for line
 * rows provides.
 */
#include "crash/debug_map.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace quorvel::crash {
namespace {

// The cast matters: std::isdigit is undefined for negative values, which a plain char above 127
// can be.
bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The text split into lines (without their ends).
std::vector<std::string_view> splitLines(std::string_view text) {
    // The views point into `text` and are valid only as long as it is. A final line end adds no
    // empty line: "a\r\nb\n" gives "a" and "b".
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// True when the line holds the words in increasing positions.
bool holdsWords(std::string_view line, std::initializer_list<std::string_view> words) {
    // Words match as plain substrings with anything between them, so the column spacing of a
    // header does not matter.
    std::size_t at = 0;
    for (std::string_view word : words) {
        const auto found = line.find(word, at);
        if (found == std::string_view::npos) return false;
        at = found + word.size();
    }
    return true;
}

// A cursor over one line: fields separated by blanks.
struct Fields {
    std::string_view line;
    std::size_t at = 0;

    void skipBlanks() {
        while (at < line.size() && isBlank(line[at]))
            ++at;
    }
    // seg:offset, both hexadecimal.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> address() {
        // "0001:00001234" gives (1, 0x1234). After a failure the cursor stays where reading
        // stopped, so callers give up on the rest of the line.
        skipBlanks();
        const auto segment = hex();
        if (!segment || at >= line.size() || line[at] != ':') return std::nullopt;
        ++at;
        const auto offset = hex();
        if (!offset) return std::nullopt;
        return std::make_pair(*segment, *offset);
    }
    std::optional<std::uint32_t> hex() {
        skipBlanks();
        std::uint64_t value = 0;
        std::size_t digits = 0;
        while (at < line.size() && std::isxdigit(static_cast<unsigned char>(line[at]))) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(line[at])));
            value = value * 16 + static_cast<std::uint64_t>(isDigit(c) ? c - '0' : c - 'a' + 10);
            // Checked after every digit, so the 64-bit value never grows beyond one digit past the
            // limit.
            if (value > 0xFFFFFFFFu) return std::nullopt;
            ++at;
            ++digits;
        }
        // An optional "H" suffix is consumed, so that the next field starts cleanly after it.
        if (at < line.size() && (line[at] == 'H' || line[at] == 'h')) ++at;
        if (digits == 0) return std::nullopt;
        return static_cast<std::uint32_t>(value);
    }
    std::optional<std::int32_t> decimal() {
        skipBlanks();
        std::int64_t value = 0;
        std::size_t digits = 0;
        while (at < line.size() && isDigit(line[at])) {
            value = value * 10 + (line[at] - '0');
            // Keeps the result within std::int32_t, the type of a line number.
            if (value > 0x7FFFFFFF) return std::nullopt;
            ++at;
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        return static_cast<std::int32_t>(value);
    }
    // A name: the contents of "(...)" when it starts with "(", else up to a blank, "(" or the end.
    std::string name() {
        skipBlanks();
        return readName(line, at);
    }
    static std::string readName(std::string_view text, std::size_t& at) {
        // `at` ends behind the closing parenthesis, or at the end of the text when there is none.
        // Without a leading "(" the name stops before one: "Main(main.pas)" gives "Main".
        if (at < text.size() && text[at] == '(') {
            const auto close = text.find(')', at);
            const std::size_t end = close == std::string_view::npos ? text.size() : close;
            std::string out(text.substr(at + 1, end - at - 1));
            at = close == std::string_view::npos ? end : end + 1;
            return out;
        }
        const std::size_t start = at;
        while (at < text.size() && !isBlank(text[at]) && text[at] != '(')
            ++at;
        return std::string(text.substr(start, at - start));
    }
    // The value after "key" ("M=" for example) on the rest of the line.
    std::string valueAfter(std::string_view key) {
        // The search starts at the cursor but does not move it, so a key can be looked up without
        // disturbing the fields that follow. With "M=", the text "M=Main ACBP=A9" gives "Main"; a
        // missing key gives an empty string.
        const auto found = line.find(key, at);
        if (found == std::string_view::npos) return {};
        std::size_t pos = found + key.size();
        return readName(line, pos);
    }
};

bool startsWithDigit(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && isBlank(line[at]))
        ++at;
    // Table rows begin with a segment or line number, so a leading digit tells them from headers
    // and text.
    return at < line.size() && isDigit(line[at]);
}

// The index of the first line after the header holding the words, from `from` on; the size when
// there is none.
std::size_t findHeader(const std::vector<std::string_view>& lines, std::size_t from,
                       std::initializer_list<std::string_view> words) {
    for (std::size_t i = from; i < lines.size(); ++i)
        if (holdsWords(lines[i], words)) return i + 1;
    return lines.size();
}

// The rows of a table: blank lines between them are passed over, the first other line ends it.
template <class Row>
std::size_t readRows(const std::vector<std::string_view>& lines, std::size_t i, Row row) {
    // Blank lines are skipped only ahead of the first row; after that, a line that does not start
    // with a digit, a blank one included, ends the table. The result is the index of that line.
    while (i < lines.size() && lines[i].find_first_not_of(" \t") == std::string_view::npos)
        ++i;
    while (i < lines.size() && startsWithDigit(lines[i])) {
        row(lines[i]);
        ++i;
    }
    return i;
}

} // namespace

TELMapScanner::TELMapScanner(std::string_view text) {
    const auto lines = splitLines(text);
    // The class table is read past (its rows say nothing about units).
    std::size_t i = findHeader(lines, 0, {"Start", "Length", "Name", "Class"});
    // Without a class table the next search starts at the top again. Likewise, a section not found
    // below leaves `resume` alone, so the later ones can still be found.
    std::size_t resume = i < lines.size() ? readRows(lines, i, [](std::string_view) {}) : 0;

    i = findHeader(lines, resume, {"Detailed", "map", "of", "segments"});
    if (i < lines.size()) {
        resume = readRows(lines, i, [this](std::string_view line) {
            Fields f{line};
            // The address has to be read before the length, as both move the same cursor.
            const auto address = f.address();
            const auto length = f.hex();
            if (!address || !length || address->first != 1) return;
            // `end` is exclusive: start 0x1000 with length 0x200 covers 0x1000 to 0x11FF. The sum
            // is taken in 64 bits so that a range passing 32 bits is dropped instead of wrapping.
            const std::uint64_t end = static_cast<std::uint64_t>(address->second) + *length;
            if (end > 0xFFFFFFFFu) return;
            segments_.push_back(
                {address->second, static_cast<std::uint32_t>(end), f.valueAfter("M=")});
        });
    }
    // The upper bound for line addresses below. With no segments it stays 0 and every line row is
    // refused.
    std::uint32_t highestEnd = 0;
    for (const auto& s : segments_)
        highestEnd = std::max(highestEnd, s.end);

    i = findHeader(lines, resume, {"Address", "Publics", "by", "Name"});
    // The rows by name are only passed over; the procedures come from the table by value.
    if (i < lines.size()) resume = readRows(lines, i, [](std::string_view) {});
    i = findHeader(lines, resume, {"Address", "Publics", "by", "Value"});
    if (i < lines.size()) {
        resume = readRows(lines, i, [this](std::string_view line) {
            Fields f{line};
            const auto address = f.address();
            if (!address || address->first != 1) return;
            procedures_.push_back({address->second, f.name()});
        });
    }
    // lastAtOrBelow needs this order. A stable sort keeps procedures of equal offset in file
    // order, so the last one listed is the one found.
    std::stable_sort(procedures_.begin(), procedures_.end(),
                     [](const Procedure& a, const Procedure& b) { return a.offset < b.offset; });

    // Both are shared by all blocks, so accepted offsets rise strictly across the whole file. That
    // keeps lines_ and sources_ sorted without a sort: of 0x10, 0x20, 0x18, 0x30 the third is
    // refused and counted in lineErrors_.
    bool anyTaken = false;
    std::uint32_t lastOffset = 0;
    const std::string_view kLineBlock = "Line numbers for";
    // Starts from the first line, not from `resume`, so the blocks are found wherever they stand.
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].substr(0, kLineBlock.size()) != kLineBlock) continue;
        std::string_view rest = lines[k].substr(kLineBlock.size());
        const auto open = rest.find('(');
        std::string unitName(rest.substr(0, open));
        unitName.erase(0, unitName.find_first_not_of(" \t"));
        std::string fileName;
        if (open != std::string_view::npos) {
            std::size_t at = open;
            fileName = Fields::readName(rest, at);
        }
        bool blockStarted = false;
        // readRows returns the first line after the rows; one is taken off because the loop's ++k
        // adds it back. Otherwise a block header directly after the rows would be missed.
        k = readRows(lines, k + 1,
                     [&](std::string_view line) {
                         Fields f{line};
                         // A row may hold several pairs, such as "12 0001:00000010 14
                         // 0001:0000001C". A refused pair is skipped and the next one still read;
                         // the first incomplete pair ends the row.
                         while (true) {
                             const auto number = f.decimal();
                             if (!number) break;
                             const auto address = f.address();
                             if (!address) break;
                             const bool valid = address->first == 1 && address->second > 0 &&
                                                address->second <= highestEnd &&
                                                (!anyTaken || address->second > lastOffset);
                             if (!valid) {
                                 ++lineErrors_;
                                 continue;
                             }
                             // The source starts at the first accepted address of its block, so a
                             // block whose rows are all refused leaves no entry.
                             if (!blockStarted) sources_.push_back({address->second, fileName});
                             blockStarted = true;
                             anyTaken = true;
                             lastOffset = address->second;
                             lines_.push_back({address->second, *number});
                         }
                     }) -
            1;
        (void)unitName;
    }
    segments_.shrink_to_fit();
    procedures_.shrink_to_fit();
    lines_.shrink_to_fit();
    sources_.shrink_to_fit();
}

const TELMapScanner::Segment* TELMapScanner::SegmentOf(std::uint32_t offset) const {
    // Segments stay in file order, so this is a linear search; where two overlap, the later one
    // wins. One of length 0 never matches.
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it)
        if (offset >= it->start && offset < it->end) return &*it;
    return nullptr;
}

namespace {

// The last entry of a table sorted by offset at or below `offset`, or nullptr.
template <class T>
const T* lastAtOrBelow(const std::vector<T>& table, std::uint32_t offset) {
    // upper_bound finds the first entry above the offset and the one before it is the answer: with
    // 0x10, 0x20 and 0x30, offset 0x25 gives 0x20. Below the first entry there is none.
    auto it = std::upper_bound(table.begin(), table.end(), offset,
                               [](std::uint32_t o, const T& e) { return o < e.offset; });
    return it == table.begin() ? nullptr : &*(it - 1);
}

} // namespace

const TELMapScanner::Procedure* TELMapScanner::ProcedureOf(std::uint32_t offset,
                                                           std::uint32_t& into) const {
    const Segment* segment = SegmentOf(offset);
    const Procedure* p = lastAtOrBelow(procedures_, offset);
    // `into` is written only on success; FindLocation relies on its own 0 remaining otherwise.
    if (!segment || !p || p->offset < segment->start) return nullptr;
    into = offset - p->offset;
    return p;
}

std::int32_t TELMapScanner::LineOf(std::uint32_t offset) const {
    const Segment* segment = SegmentOf(offset);
    const Line* l = lastAtOrBelow(lines_, offset);
    // A line from before the segment belongs to other code, so 0, meaning no line, is given
    // instead.
    return segment && l && l->offset >= segment->start ? l->line : 0;
}

const TELMapScanner::Source* TELMapScanner::SourceOf(std::uint32_t offset) const {
    const Segment* segment = SegmentOf(offset);
    const Source* s = lastAtOrBelow(sources_, offset);
    return segment && s && s->offset >= segment->start ? s : nullptr;
}

bool TELMapScanner::FindLocation(std::int64_t codeOffset, TELLocationInfo& location) const {
    if (codeOffset < 0 || codeOffset > 0xFFFFFFFF) return false;
    const auto offset = static_cast<std::uint32_t>(codeOffset);
    const Segment* segment = SegmentOf(offset);
    // Only a missing segment or an offset outside 32 bits fails the lookup; a missing procedure,
    // line or source just leaves its field empty or 0.
    if (!segment) return false;
    location.unitName = segment->unit;
    std::uint32_t into = 0;
    const Procedure* procedure = ProcedureOf(offset, into);
    location.procedureName = procedure ? procedure->name : std::string();
    location.lineNumber = LineOf(offset);
    const Source* source = SourceOf(offset);
    location.sourceName = source ? source->file : std::string();
    location.lineOffsetInProcedure = location.lineNumber - LineOf(offset - into);
    return true;
}

std::unique_ptr<TELDebugInfoSource> OpenMapDebugSource(const std::string& moduleFile,
                                                       std::uintptr_t loadAddress) {
    return std::make_unique<FileScannerSource<TELMapScanner>>(
        ChangeFileExtension(moduleFile, ".map"), loadAddress);
}

} // namespace quorvel::crash
