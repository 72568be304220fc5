/*
 * Builds the text of a crash report from a filled ReportInput: general fields, call stacks,
 * modules and processes, the assembler listing and the CPU state. FillReportFromCapture copies the
 * exception and register data into the input, so it has to run before BuildReportText joins the
 * sections. BuildAssemblerLines makes the listing separately; its lines reach the report through
 * the input's assemblerLines. Captions are looked up by number, and the tables size their columns
 * to captions and contents. The InsertCustom functions work on the finished text and find their
 * place by the look of its first table.
 */
#include "crash/report_builder.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include <sys/uio.h>
#include <unistd.h>

#include "crash/code_hooks.h"
#include "crash/crash_handling.h"
#include "crash/disasm.h"
#include "crash/report_captions.h"
#include "crash/report_text.h"
#include "platform/text.h"

namespace quorvel::crash {

namespace {

constexpr const char* kCrLf = "\r\n";

// Captions come from the input's own lookup first; without one, or where it returns an empty text,
// the default for that number is used.
std::string Text(const ReportInput& input, int n) {
    if (input.text) {
        std::string t = input.text(n);
        if (!t.empty()) return t;
    }
    return DefaultReportText(n);
}

// Eight digits are the minimum, not the limit: 0x1234 gives "00001234", while 0x7F0012345678 keeps
// all its twelve digits.
std::string Hex8(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(value));
    return text;
}

// Cells never break the table: line breaks and "|" become "?".
std::string Cell(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '|') c = '?';
    return text;
}

// Fills up with blanks but does not cut: a text longer than the width keeps its length and pushes
// the row's end outwards.
std::string Pad(const std::string& text, std::size_t width) {
    std::string out = text;
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
}

// `widths` needs an entry for each cell. The row is as long as the widths together plus one bar
// more than there are cells.
std::string Row(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths) {
    std::string row = "|";
    for (std::size_t i = 0; i < cells.size(); ++i)
        row += Pad(cells[i], widths[i]) + "|";
    return row + kCrLf;
}

// The general fields: (bit, caption text) per section, in report order.
struct SectionSpec {
    // Number of the section's title text. In `fields`, the first number is both the bit in
    // reportFields and the index into the input's fields, the second is the caption's text number.
    int title;
    std::vector<std::pair<int, int>> fields;
};

const std::vector<SectionSpec>& Sections() {
    static const std::vector<SectionSpec> sections = {
        {37, {{0, 38}, {1, 39}, {2, 40}, {3, 41}, {4, 42}, {5, 43}}},
        {44,
         {{6, 45},
          {7, 46},
          {8, 47},
          {9, 48},
          {10, 49},
          {11, 50},
          {12, 51},
          {13, 52},
          {14, 53},
          {15, 54}}},
        // Company (bit 20) stands before Privileges (bit 19) in the report.
        {55, {{16, 56}, {17, 57}, {18, 58}, {20, 59}, {19, 60}}},
        {61, {{21, 62}, {22, 63}, {23, 64}, {24, 65}}},
        {66,
         {{25, 67},
          {26, 68},
          {27, 69},
          {28, 70},
          {29, 71},
          {30, 72},
          {31, 73},
          {32, 74},
          {33, 75},
          {34, 76},
          {35, 77}}},
        {78, {{36, 79}, {37, 80}, {38, 81}, {39, 82}, {40, 83}}},
        {84, {{41, 85}, {42, 86}, {43, 87}, {44, 88}, {45, 89}, {46, 90}}},
    };
    return sections;
}

} // namespace

std::string BuildGeneralSections(const ReportInput& input) {
    TLogItem item(0);
    for (const auto& section : Sections()) {
        item.AddHeader(Text(input, section.title));
        for (const auto& [bit, caption] : section.fields) {
            // The bits run up to 46, so reportFields has to be wider than 32 bits.
            bool shown = (input.reportFields >> bit) & 1;
            // Bits 21 to 24 are shown only in an interactive program, whatever reportFields says.
            if (bit >= 21 && bit <= 24 && !input.interactive) shown = false;
            item.AddField(Text(input, caption), input.fields[bit], shown);
        }
    }
    return platform::Concat(kReportHeader, "\r\n\r\n", item.GetText());
}

namespace {

// "+Memory Leak: Type=Data; Total size=48; Count=1": the head of one leak's allocation stack.
std::string LeakHeader(const ReportInput& input, const ReportStackEntry& e) {
    // The type name "Data" is replaced by its caption text; other type names go out as they are.
    return "+" + Text(input, 105) + ": " + Text(input, 107) + "=" +
           (e.leakTypeName == "Data" ? Text(input, 106) : e.leakTypeName) + "; " +
           Text(input, 108) + "=" + std::to_string(e.leakTotalSize) + "; " + Text(input, 109) +
           "=" + std::to_string(e.leakCount);
}

// "*Exception Thread: ID=4711; Priority=0; Class=; [Main]" and the other thread groups' heads.
std::string ThreadHeader(const ReportInput& input, const ReportStackEntry& e) {
    // The copy of the calling thread is tested first, so an entry with both marks gets that
    // caption and no asterisk.
    std::string header = e.callingThreadCopy ? Text(input, 101)
                         : e.exceptionWalk   ? "*" + Text(input, 99)
                                             : Text(input, 100);
    header += ": " + Text(input, 102) + "=" + std::to_string(std::max(0LL, e.threadId)) + "; " +
              Text(input, 103) + "=" + (e.threadPriority.empty() ? "??" : e.threadPriority);
    header += "; " + Text(input, 104) + "=" + e.threadClass;
    if (e.mainThread) header += "; [" + Text(input, 98) + "]";
    return header;
}

} // namespace

// Works in two passes: the first turns the entries into cells and widens the columns, the second
// writes the rows, because the rule and the headings need the final widths. A heading row opens
// each group of entries.
std::string BuildCallStackTable(const ReportInput& input) {
    std::vector<std::size_t> widths;
    for (int t = 92; t <= 97; ++t)
        widths.push_back(Text(input, t).size());
    // The address column has room for eight digits even under a shorter caption.
    widths[0] = std::max<std::size_t>(widths[0], 8);
    struct Line {
        // Points into the input's stack list, which stays unchanged while the table is built.
        const ReportStackEntry* entry;
        std::vector<std::string> cells;
    };
    std::vector<Line> lines;
    for (const auto& e : input.stack) {
        std::vector<std::string> cells = {Hex8(e.address),
                                          Cell(e.kind == 0 ? std::string() : e.moduleName),
                                          Cell(e.unitName),
                                          Cell(e.className),
                                          Cell(e.procedureName),
                                          e.line == 0 ? std::string()
                                                      : std::to_string(e.line) + "[" +
                                                            std::to_string(e.lineOffset) + "]"};
        // 64-bit addresses are wider than the 8 digits of a 32-bit one: the column grows.
        for (std::size_t i = 0; i < 6; ++i)
            widths[i] = std::max(widths[i], cells[i].size());
        lines.push_back({&e, std::move(cells)});
    }
    std::size_t sum = 0;
    for (auto w : widths)
        sum += w;
    // Six columns have seven bars, so the rule is the sum plus 7. With widths adding up to 60 it
    // is 67 long, and a heading of one cell is 65 wide plus its two bars.
    const std::string rule(sum + 7, '-');
    std::string table = Text(input, 8) + ":" + kCrLf + rule + kCrLf;
    std::vector<std::string> captions;
    for (int t = 92; t <= 97; ++t)
        captions.push_back(Text(input, t));
    table += Row(captions, widths) + rule + kCrLf;
    const std::vector<std::size_t> wide = {sum + 5};
    const ReportStackEntry* previous = nullptr;
    for (const auto& line : lines) {
        const auto& e = *line.entry;
        // A new thread id or a change of the copy mark opens a group. An entry with exceptionWalk
        // set opens one even if the thread stays the same.
        const bool newGroup = previous == nullptr || e.threadId != previous->threadId ||
                              e.callingThreadCopy != previous->callingThreadCopy || e.exceptionWalk;
        if (newGroup) {
            // The first group follows the caption's rule directly. Later ones get a separating
            // line and an empty row, but the copy of the calling thread goes without the empty
            // row.
            if (previous != nullptr) {
                table += Row({std::string(sum + 5, '-')}, wide);
                if (!e.callingThreadCopy) table += Row({""}, wide);
            }
            table += Row({Cell(e.leak ? LeakHeader(input, e) : ThreadHeader(input, e))}, wide);
            table += Row({std::string(sum + 5, '-')}, wide);
        }
        table += Row(line.cells, widths);
        previous = &e;
    }
    table += rule + "\r\n\r\n";
    // The list holds at most 1025 entries: a reader must know that threads are missing.
    if (input.stacksCut > 0)
        table +=
            "The call stack list is cut at its 1025 entries: " + std::to_string(input.stacksCut) +
            (input.stacksCut == 1 ? " stack is" : " stacks are") +
            " listed in part or not at all.\r\n\r\n";
    return table;
}

std::string BuildModulesAndProcesses(const ReportInput& input) {
    // Without flag 0x10 both sections keep their title, underlined to its length plus the colon,
    // and have no table.
    if (!(input.logFlags & 0x10)) {
        std::string out;
        for (int t : {10, 12}) {
            const std::string title = Text(input, t);
            out += title + ":\r\n" + std::string(title.size() + 1, '-') + "\r\n\r\n";
        }
        return out;
    }
    // Lays out both lists. A row must not have more cells than there are captions, since the
    // widths are made from these.
    auto table = [&](int title, const std::vector<int>& captions,
                     const std::vector<std::vector<std::string>>& rows) {
        std::vector<std::size_t> widths;
        for (int c : captions)
            widths.push_back(Text(input, c).size());
        widths[0] = std::max<std::size_t>(widths[0], 8);
        for (const auto& row : rows)
            for (std::size_t i = 0; i < row.size(); ++i)
                widths[i] = std::max(widths[i], row[i].size());
        std::size_t sum = 0;
        for (auto w : widths)
            sum += w;
        // One bar more than there are columns: 8 for the modules' seven, 9 for the processes'
        // eight.
        const std::string rule(sum + captions.size() + 1, '-');
        std::vector<std::string> header;
        for (int c : captions)
            header.push_back(Text(input, c));
        std::string out =
            Text(input, title) + ":\r\n" + rule + kCrLf + Row(header, widths) + rule + kCrLf;
        for (const auto& row : rows)
            out += Row(row, widths);
        return out + rule + "\r\n\r\n";
    };
    std::vector<std::vector<std::string>> modules;
    for (const auto& m : input.modules)
        modules.push_back({Hex8(m.handle), Cell(m.name), Cell(m.description), Cell(m.version),
                           std::to_string(m.size), m.modified, Cell(m.path)});
    std::vector<std::vector<std::string>> processes;
    for (const auto& p : input.processes)
        processes.push_back({std::to_string(p.id), Cell(p.name), Cell(p.description),
                             Cell(p.version), std::to_string(p.memory), p.priority,
                             p.threads == 0 ? "??" : std::to_string(p.threads), Cell(p.path)});
    // The caption numbers stand in the order in which the cells were pushed above; a column added
    // in one place must be added in the other.
    return table(10, {126, 127, 128, 129, 130, 131, 132}, modules) +
           table(12, {133, 134, 135, 136, 137, 138, 139, 140}, processes);
}

std::string BuildAssemblerSection(const ReportInput& input) {
    const std::string title = Text(input, 14);
    // The rule is as long as the longest line, or as the title with its colon if that is longer.
    std::size_t longest = title.size() + 1;
    for (const auto& l : input.assemblerLines)
        longest = std::max(longest, l.size());
    std::string out = title + ":\r\n" + std::string(longest, '-') + kCrLf;
    for (const auto& l : input.assemblerLines)
        out += l + kCrLf;
    return out + kCrLf;
}

namespace {

std::string Hex16(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
    return text;
}

} // namespace

std::string BuildCPUSection(const ReportInput& input) {
    const std::string title = Text(input, 141);
    // Without flag 0x20 only the underlined title remains.
    if (!(input.logFlags & 0x20))
        return title + ":\r\n" + std::string(title.size() + 1, '-') + "\r\n\r\n";
    const auto& c = input.cpu;
    // Three 64-bit registers a line; a missing context keeps the columns with "?".
    const std::pair<const char*, std::uint64_t> registers[] = {
        {"RAX", c.rax}, {"RBX", c.rbx}, {"RCX", c.rcx},  {"RDX", c.rdx}, {"RSI", c.rsi},
        {"RDI", c.rdi}, {"RBP", c.rbp}, {"RSP", c.rsp},  {"RIP", c.rip}, {"R8", c.r8},
        {"R9", c.r9},   {"R10", c.r10}, {"R11", c.r11},  {"R12", c.r12}, {"R13", c.r13},
        {"R14", c.r14}, {"R15", c.r15}, {"EFL", c.flags}};
    // A register takes 21 characters, five for the padded name and 16 digits; three of them with
    // two gaps of three make 69.
    constexpr std::size_t kLine = 3 * 21 + 2 * 3;
    std::string out = title + ":\r\n" + std::string(kLine, '-') + kCrLf;
    for (std::size_t i = 0; i < std::size(registers); ++i) {
        const std::string name = std::string(registers[i].first) + ":";
        out += Pad(name, 5) +
               (c.contextValid ? Hex16(registers[i].second) : std::string("????            "));
        // The 18 registers fill six lines exactly, so the last one ends its line here and the
        // break after the loop gives an empty line.
        out += i % 3 == 2 ? kCrLf : "   ";
    }
    out += kCrLf;
    std::string stackTitle = Text(input, 142) + ":";
    // Aligns the second title with the memory dump: an address, ": " and a value make 34
    // characters, and three blanks follow. A memory line is 16 + 2 + 48 + 1 + 16 = 83 long.
    stackTitle.resize(std::max<std::size_t>(stackTitle.size(), 37), ' ');
    out += stackTitle + Text(input, 143) + ":\r\n" + std::string(34, '-') + "   " +
           std::string(83, '-') + kCrLf;
    // Sixteen lines use 8 stack bytes and 16 memory bytes each, hence 128 and 256. If either block
    // is missing or shorter, only the headings are written.
    if (c.stackBytes && c.memoryBytes && c.stackBytes->size() >= 128 &&
        c.memoryBytes->size() >= 256) {
        for (int i = 0; i < 16; ++i) {
            std::uint64_t value = 0;
            // The stack is little-endian, so the value is put together from its last byte: 78 56
            // 34 12 and four zeros read 0000000012345678.
            for (int k = 7; k >= 0; --k)
                value = value << 8 | (*c.stackBytes)[8 * i + k];
            std::string line = Hex16(c.stackAddress + 8 * i) + ": " + Hex16(value) + "   " +
                               Hex16(c.memoryAddress + 16 * i) + ": ";
            std::string chars;
            for (int k = 0; k < 16; ++k) {
                const std::uint8_t b = (*c.memoryBytes)[16 * i + k];
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02X ", b);
                line += hex;
                chars += (b >= 32 && b <= 126) ? static_cast<char>(b) : '.';
            }
            out += line + " " + chars + kCrLf;
        }
    }
    return out;
}

namespace {

// The first byte of an instruction after its legacy and REX prefixes.
std::uint8_t OpcodeByte(const std::uint8_t* code, std::size_t length) {
    // F3 C3 gives C3, for example; bytes that are all prefixes give 0.
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t b = code[i];
        const bool prefix = b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x64 ||
                            b == 0x65 || b == 0x66 || b == 0x67 || b == 0xF0 || b == 0xF2 ||
                            b == 0xF3 || (b >= 0x40 && b <= 0x4F);
        if (!prefix) return b;
    }
    return 0;
}

// Joins unit, class and procedure with points, leaving out empty parts. The unit loses what
// follows its last point: "main.cpp", "TJob" and "Run" give "main.TJob.Run".
std::string ProcedureText(const AssemblerLocation& at) {
    const std::string unit = at.unitName.substr(0, at.unitName.rfind('.'));
    std::string text;
    for (const std::string* part : {&unit, &at.className, &at.procedureName})
        if (!part->empty()) text += (text.empty() ? "" : ".") + *part;
    return text;
}

} // namespace

// Lists up to ten instructions before the address, the one at it and up to ten behind. Instruction
// starts before the address are worked out first, then each instruction is written with headings
// where procedure or line change, and at last the comments are aligned. The result is empty when
// the four bytes at the address cannot be read.
std::vector<std::string> BuildAssemblerLines(std::uint64_t address,
                                             const AssemblerLocator& locate) {
    constexpr std::uint64_t kReach = 70;
    // A smaller address would wrap below zero when the reach is subtracted.
    if (address < kReach || !ReadProcessBytes(address, 4)) return {};
    // The readable window: from the first readable byte up to 70 before, to the last readable
    // byte up to 70 behind.
    std::uint64_t first = address - kReach;
    // Shrinks the window byte by byte until the whole stretch up to the address reads in one go.
    // At worst it ends at the address itself, whose four bytes were read above.
    while (first < address && !ReadProcessBytes(first, address - first + 4))
        ++first;
    std::uint64_t last = address + kReach;
    while (last > address + 3 && !ReadProcessBytes(address, last - address + 1))
        --last;
    std::vector<std::uint8_t> code = *ReadProcessBytes(first, last - first + 1);
    code.resize(code.size() + 16, 0); // the length routine may look past the window's end
    // Offsets count from `first`: a full window has `at` = 70 and `end` = 141. The 16 zero bytes
    // lie behind `end` and are not listed as instructions of their own.
    const std::size_t end = last - first + 1, at = address - first;
    // The length is at least 1, so that each walk below moves forward and ends.
    auto lengthAt = [&](std::size_t offset) {
        std::size_t length = 1;
        GetInstructionLength(code.data() + offset, length, true);
        return std::max<std::size_t>(length, 1);
    };
    // Code before the address cannot be read backwards: walk the lengths from every start in the
    // window, keep the walks that land exactly on the address, and go back along the boundaries
    // most of them pass through (a lone walk that lands by chance, out of step with the code,
    // loses the vote).
    std::vector<int> votes(at + 1, 0);
    // With the address at offset 5, an instruction of two bytes at 0 and one of three at 2, the
    // walks from 0 and from 2 both land. Offset 2 then has two votes from them and offset 0 has
    // one.
    for (std::size_t start = 0; start < at; ++start) {
        std::vector<std::size_t> walk;
        std::size_t p = start;
        while (p < at) {
            walk.push_back(p);
            p += lengthAt(p);
        }
        if (p != at) continue;
        for (std::size_t b : walk)
            ++votes[b];
    }
    // Where the sources change from one byte to the next (a new procedure or line), the line
    // table marks an instruction's start: such a boundary outweighs any count.
    std::map<std::size_t, std::string> places;
    // Asks `locate` at most once per offset and keeps the answer, which is empty below kind 2. The
    // references stay valid while further entries are added, as std::map guarantees; score
    // compares two of them at once.
    auto place = [&](std::size_t offset) -> const std::string& {
        auto it = places.find(offset);
        if (it == places.end()) {
            const AssemblerLocation l = locate(first + offset);
            it = places
                     .emplace(offset, l.kind >= 2 ? ProcedureText(l) + "#" + std::to_string(l.line)
                                                  : std::string())
                     .first;
        }
        return it->second;
    };
    auto score = [&](std::size_t q) {
        const bool marked = locate && q > 0 && !place(q).empty() && place(q) != place(q - 1);
        // A start adds at most one vote to an offset, so votes stay at 70 or below and the bonus
        // decides whenever just one candidate is marked.
        return votes[q] + (marked ? 100000 : 0);
    };
    std::vector<std::size_t> before;
    // Steps back one instruction at a time. A candidate lies at most 15 bytes back, the longest
    // x86 instruction, must have votes and must end exactly at `p`; on equal scores the lower
    // offset stays. Without a candidate the listing begins at `p`.
    for (std::size_t p = at; before.size() < 10;) {
        std::size_t best = p;
        for (std::size_t q = p >= 15 ? p - 15 : 0; q < p; ++q)
            if (votes[q] > 0 && q + lengthAt(q) == p && (best == p || score(q) > score(best)))
                best = q;
        if (best == p) break;
        // Inserted at the front, so the offsets end up in ascending order.
        before.insert(before.begin(), best);
        p = best;
    }
    if (before.size() > 10) before.erase(before.begin(), before.end() - 10);

    TDisAsm disasm;
    disasm.mode64 = true;
    struct Line {
        std::string text;
        bool header = false;
        bool exception = false;
    };
    std::vector<Line> lines;
    std::string lastProcedure, lastLineText;
    std::size_t lastHeaderAtOrBefore = 0; // index into lines of the last procedure header
    bool haveHeader = false;
    // Writes one instruction, with a heading first if its source place differs from the last one
    // written, and returns its length so that the caller can step on.
    auto emit = [&](std::size_t offset, bool isException) {
        const std::uint64_t where = first + offset;
        if (locate) {
            const AssemblerLocation loc = locate(where);
            if (loc.kind >= 2 && loc.kind <= 4) {
                const std::string procedure = ProcedureText(loc) + " ";
                const std::string lineText = "Line=" + std::to_string(loc.line) +
                                             " - Offset=" + std::to_string(loc.lineOffset);
                std::string header;
                // A new procedure gives "main.TJob.Run (Line=12 - Offset=3)", a new line in the
                // same procedure only "Line=13 - Offset=0". The line part is left out when its
                // text equals the previous one.
                const bool newProcedure = procedure != lastProcedure;
                if (newProcedure)
                    header = procedure + (lineText != lastLineText ? "(" + lineText + ")" : "");
                else if (lineText != lastLineText)
                    header = lineText;
                lastProcedure = procedure;
                lastLineText = lineText;
                if (!header.empty()) {
                    if (!lines.empty()) lines.push_back({";"});
                    // Procedures that begin behind the exception do not count, or the cut below
                    // would remove the faulting line. The index is taken after the separator was
                    // added, so the cut removes that as well.
                    if (newProcedure && (isException || offset < at)) {
                        lastHeaderAtOrBefore = lines.size();
                        haveHeader = true;
                    }
                    lines.push_back({"; " + header, true});
                    lines.push_back({"; " + std::string(header.size(), '-'), true});
                }
            }
        }
        const std::size_t length = lengthAt(offset);
        int decoded = 0;
        std::string text;
        disasm.InstructionText(std::span<const std::uint8_t>(code.data() + offset, length), where,
                               decoded, text);
        // The listing has to stay in step with the measured lengths, so a decoder that disagrees
        // is overruled: two bytes 0F 0B then read "DB      $0F, $0B".
        if (static_cast<std::size_t>(decoded) != length || text.rfind("DB ", 0) == 0) {
            // Not decoded here: the instruction's bytes as data.
            text = "DB      ";
            for (std::size_t i = 0; i < length; ++i) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "%s$%02X", i ? ", " : "", code[offset + i]);
                text += hex;
            }
        }
        char head[24];
        std::snprintf(head, sizeof head, "%016llX  ", static_cast<unsigned long long>(where));
        std::string line = head + text;
        if (isException) line += "  ; <-- EXCEPTION";
        lines.push_back({line, false, isException});
        return length;
    };
    for (std::size_t offset : before)
        emit(offset, false);
    std::size_t p = at + emit(at, true);
    for (int count = 0; count < 10 && p < end; ++count) {
        const std::size_t length = lengthAt(p);
        const std::uint8_t opcode = OpcodeByte(code.data() + p, length);
        emit(p, false);
        p += length;
        // An instruction whose opcode byte lies in C2 to CB, C3 (ret) among them, is still listed
        // but is the last one.
        if (opcode >= 0xC2 && opcode <= 0xCB) break;
    }
    // The listing starts at the procedure header of the faulting instruction.
    if (haveHeader) lines.erase(lines.begin(), lines.begin() + lastHeaderAtOrBefore);
    if (!lines.empty() && lines.front().text == ";") lines.erase(lines.begin());
    // Comments in one column.
    std::size_t width = 0;
    for (const Line& l : lines) {
        const auto semi = l.text.find(';');
        // Only the code before the first semicolon counts, without its trailing blanks; heading
        // lines begin with one and add nothing.
        std::string code = l.text.substr(0, semi);
        while (!code.empty() && code.back() == ' ')
            code.pop_back();
        width = std::max(width, code.size());
    }
    width += 2;
    std::vector<std::string> out;
    for (const Line& l : lines) {
        std::string text = l.text;
        const auto semi = text.find(';');
        // Heading lines have their semicolon at 0 and stay as they are. If the longest code has 40
        // characters, the other comments move to column 42.
        if (semi != std::string::npos && semi > 0 && semi < width) {
            std::string code = text.substr(0, semi);
            while (!code.empty() && code.back() == ' ')
                code.pop_back();
            code.resize(width, ' ');
            text = code + text.substr(semi);
        }
        out.push_back(text);
    }
    return out;
}

std::string BuildReportText(const ReportInput& input) {
    std::string report = BuildGeneralSections(input) + "\r\n\r\n" + BuildCallStackTable(input) +
                         BuildModulesAndProcesses(input);
    // Unlike the CPU section, which keeps its title, the assembler section is left out entirely
    // without flag 0x20.
    if (input.logFlags & 0x20) report += BuildAssemblerSection(input);
    return report + BuildCPUSection(input);
}

std::optional<std::vector<std::uint8_t>> ReadProcessBytes(std::uint64_t address,
                                                          std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    iovec local{bytes.data(), length};
    iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), length};
    // The kernel does the copying and reports an unreadable address as an error instead of raising
    // a fault, which lets the callers probe memory. A partial read counts as failure too, so a
    // result has the full length.
    if (address == 0 ||
        ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(length))
        return std::nullopt;
    return bytes;
}

void FillReportFromCapture(const TZidezoExceptionRecord& record, ReportInput& input) {
    input.fields[7] = record.ErrorAddress == 0 ? std::string() : Hex8(record.ErrorAddress);
    // Without an error object, fields 10 and 11 keep what the caller put there.
    if (record.ErrorObject != nullptr) {
        input.fields[10] = record.ErrorObject->className;
        std::string message = record.ErrorObject->message;
        // The replacement for an empty message also makes sure that there is a last character to
        // look at. "Access denied" becomes "Access denied.", while a final point is not doubled.
        if (message.empty()) message = "Unknown error message";
        if (message.back() != '.') message += '.';
        input.fields[11] = message;
    }
    ReportCpuState& cpu = input.cpu;
    // Clears what an earlier capture left; without a valid context the registers stay zero and
    // contextValid keeps its default, with no stack bytes read.
    cpu = {};
    if (const CapturedContext* c = record.SystemContext; c != nullptr && c->valid) {
        cpu.contextValid = true;
        cpu.rax = c->rax;
        cpu.rbx = c->rbx;
        cpu.rcx = c->rcx;
        cpu.rdx = c->rdx;
        cpu.rsi = c->rsi;
        cpu.rdi = c->rdi;
        cpu.rbp = c->rbp;
        cpu.rsp = c->rsp;
        cpu.r8 = c->r8;
        cpu.r9 = c->r9;
        cpu.r10 = c->r10;
        cpu.r11 = c->r11;
        cpu.r12 = c->r12;
        cpu.r13 = c->r13;
        cpu.r14 = c->r14;
        cpu.r15 = c->r15;
        cpu.rip = c->rip;
        cpu.flags = c->eflags;
        cpu.stackAddress = c->rsp;
        // Sixteen values of eight bytes, the amount that BuildCPUSection asks for before it prints
        // the dump.
        cpu.stackBytes = ReadProcessBytes(c->rsp, 128);
    }
    // The memory dump starts at the error address and is read even when there is no context.
    cpu.memoryAddress = record.ErrorAddress;
    cpu.memoryBytes = ReadProcessBytes(record.ErrorAddress, 256);
}

namespace {

// Recognises the first table by three lines: a title, a rule of dashes and a row that begins with
// a bar. The section goes before that title, so a section inserted later stands behind the earlier
// ones.
std::string InsertSection(const std::string& report, const std::string& section) {
    // Behind the general sections: at the title line of the first table.
    std::size_t at = 0;
    for (std::size_t pos = report.find("\r\n|"); pos != std::string::npos;
         pos = report.find("\r\n|", pos + 2)) {
        const auto ruleStart = report.rfind("\r\n", pos - 1);
        if (ruleStart == std::string::npos) continue;
        const std::string rule = report.substr(ruleStart + 2, pos - ruleStart - 2);
        // A bar at the start of a line, as custom text may contain, counts only directly below a
        // line made of dashes; otherwise the search goes on.
        if (rule.empty() || rule.find_first_not_of('-') != std::string::npos) continue;
        const auto titleStart = report.rfind("\r\n", ruleStart - 1);
        at = titleStart == std::string::npos ? 0 : titleStart + 2;
        break;
    }
    // Without a table, or with its title as the very first line, the section goes to the end of
    // the report.
    if (at == 0) return report + "\r\n\r\n" + section;
    return report.substr(0, at) + section + "\r\n\r\n" + report.substr(at);
}

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

} // namespace

std::string InsertCustomTextSection(const std::string& report, int firstSection,
                                    const std::string& title, const std::string& text) {
    if (text.empty()) return report;
    TLogItem item(firstSection);
    item.AddHeader(title);
    // The whole text goes in as one field without a caption.
    item.AddField("", text);
    return InsertSection(report, item.GetText());
}

std::string InsertCustomFieldsSection(const std::string& report, int firstSection,
                                      const std::string& title,
                                      const std::vector<std::string>& lines) {
    if (lines.empty()) return report;
    TLogItem item(firstSection);
    item.AddHeader(title);
    for (const auto& line : lines) {
        // Splits at the first equals sign: "Path = a=b" gives "Path" and "a=b". A line without one
        // becomes a caption with an empty value.
        const auto eq = line.find('=');
        item.AddField(Trim(line.substr(0, eq)),
                      eq == std::string::npos ? "" : Trim(line.substr(eq + 1)));
    }
    return InsertSection(report, item.GetText());
}

} // namespace quorvel::crash
