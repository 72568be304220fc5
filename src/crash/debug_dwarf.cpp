// The DWARF reader: line tables and subprogram entries of an ELF file through libdw.

#include "crash/debug_dwarf.h"

#include "crash/debug_source.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace quorvel::crash {
namespace {

// The declaration a subprogram or inlined call refers to (through its abstract origin or
// specification), where its name and scopes are.
Dwarf_Die declarationOf(Dwarf_Die die) {
    // An inlined call may lead to an abstract instance and from there to the declaration inside
    // its class, so one step is not enough. The limit of 8 ends the walk even when damaged
    // references form a ring.
    for (int hops = 0; hops < 8; ++hops) {
        Dwarf_Attribute attribute;
        Dwarf_Die target;
        if (!dwarf_attr(&die, DW_AT_abstract_origin, &attribute) &&
            !dwarf_attr(&die, DW_AT_specification, &attribute))
            break;
        if (!dwarf_formref_die(&attribute, &target)) break;
        die = target;
    }
    return die;
}

// The name of a subprogram or inlined call with its namespaces and classes: "ns::Class.method"
// (the class, with its namespaces, before the point) or "ns::function"; the demangled linkage
// name when the scopes cannot be read.
std::string qualifiedName(Dwarf_Die* die) {
    Dwarf_Die declaration = declarationOf(*die);
    const char* name = dwarf_diename(&declaration);
    Dwarf_Die* scopes = nullptr;
    // A nameless declaration gets -1 here and so takes the same fallback as unreadable scopes.
    const int count = name ? dwarf_getscopes_die(&declaration, &scopes) : -1;
    if (count < 1) {
        std::free(scopes);
        Dwarf_Attribute attribute;
        // The search starts again from the original entry, because dwarf_attr_integrate follows
        // the origin and specification links itself.
        for (int at : {DW_AT_linkage_name, DW_AT_MIPS_linkage_name})
            if (dwarf_attr_integrate(die, at, &attribute))
                if (const char* text = dwarf_formstring(&attribute))
                    return DemangledProcedureName(text);
        return name ? name : "";
    }
    std::string prefix;
    bool inClass = false;
    // scopes[0] is the declaration itself and the last element is the outermost scope, so walking
    // down to 1 builds the prefix from the outside in. For run in class Job in namespace app, the
    // unit is skipped, the prefix becomes "app::Job" and the result is "app::Job.run".
    for (int i = count - 1; i >= 1; --i) {
        const int tag = dwarf_tag(&scopes[i]);
        const char* part = dwarf_diename(&scopes[i]);
        std::string text;
        if (tag == DW_TAG_namespace) {
            text = part ? part : "(anonymous namespace)";
        } else if (tag == DW_TAG_class_type || tag == DW_TAG_structure_type ||
                   tag == DW_TAG_union_type) {
            text = part ? part : "(anonymous class)";
            inClass = true;
        } else {
            continue;
        }
        prefix += (prefix.empty() ? "" : "::") + text;
    }
    std::free(scopes);
    // Points inside the parts would be read as separators.
    std::string plain = name;
    // A template argument can bring in a point: "Box<1.5>" becomes "Box<1_5>", which leaves the
    // one before the method as the only point.
    for (char& c : prefix)
        if (c == '.') c = '_';
    for (char& c : plain)
        if (c == '.') c = '_';
    if (prefix.empty()) return plain;
    return prefix + (inClass ? "." : "::") + plain;
}

} // namespace

// Both the address lookup and the block units take their names from here, so a procedure is
// spelled the same way in each.
std::string DwarfProcedureName(Dwarf_Die* die) {
    return qualifiedName(die);
}

namespace {

// Answers address lookups straight from a module's DWARF data. It owns the descriptor and the
// libdw handle for its whole life, since libdw may still read from the file during a lookup.
class DwarfSource final : public TELDebugInfoSource {
public:
    DwarfSource(const std::string& file, std::uintptr_t loadAddress)
        : TELDebugInfoSource(loadAddress) {
        // Failure to open is not reported here: dwarf_ stays null, HasDebugData says false and
        // each lookup returns false.
        fd_ = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ >= 0) dwarf_ = dwarf_begin(fd_, DWARF_C_READ);
    }
    ~DwarfSource() override {
        // The handle goes first because it still refers to the descriptor.
        if (dwarf_) dwarf_end(dwarf_);
        if (fd_ >= 0) close(fd_);
    }

    bool HasDebugData() const override { return dwarf_ != nullptr; }

    // True means that a compilation unit covers the address; the line, source and procedure are
    // filled in only as far as they are found. On false, location is left untouched.
    bool FindLocation(std::uintptr_t address, TELLocationInfo& location) const override {
        if (!dwarf_ || address < LoadAddress()) return false;
        std::lock_guard lock(lock_); // libdw keeps caches that are not safe to fill concurrently
        // DWARF addresses are relative to the file, so the load address is taken off:
        // 0x7f0000002010 in a module loaded at 0x7f0000000000 is looked up as 0x2010.
        const Dwarf_Addr fileAddress = address - LoadAddress();
        Dwarf_Die unit;
        if (!dwarf_addrdie(dwarf_, fileAddress, &unit)) return false;
        location = {};
        location.address = address;
        location.reader = this;
        if (const char* name = dwarf_diename(&unit)) location.unitName = name;

        if (Dwarf_Line* line = dwarf_getsrc_die(&unit, fileAddress)) {
            int number = 0;
            if (dwarf_lineno(line, &number) == 0) location.lineNumber = number;
            if (const char* source = dwarf_linesrc(line, nullptr, nullptr))
                location.sourceName = source;
        }

        Dwarf_Die* scopes = nullptr;
        const int count = dwarf_getscopes(&unit, fileAddress, &scopes);
        // Scopes come innermost first, so the loop passes over lexical blocks and stops at the
        // first procedure. For inlined code that is the inlined call, not the function around it.
        for (int i = 0; i < count; ++i) {
            const int tag = dwarf_tag(&scopes[i]);
            if (tag != DW_TAG_subprogram && tag != DW_TAG_inlined_subroutine) continue;
            location.procedureName = DwarfProcedureName(&scopes[i]);
            int first = 0;
            if (dwarf_decl_line(&scopes[i], &first) == 0 && location.lineNumber >= first)
                location.lineOffsetInProcedure = location.lineNumber - first;
            break;
        }
        std::free(scopes);
        return true;
    }

private:
    int fd_ = -1;
    Dwarf* dwarf_ = nullptr;
    mutable std::mutex lock_;
};

} // namespace

// Never returns null. A file that cannot be read as DWARF still gives a source, so the caller has
// to ask HasDebugData.
std::unique_ptr<TELDebugInfoSource> OpenDwarfDebugSource(const std::string& moduleFile,
                                                         std::uintptr_t loadAddress) {
    return std::make_unique<DwarfSource>(moduleFile, loadAddress);
}

namespace {

// A copy of one line table row that stays valid after the libdw handle is closed. In a row with
// end set, the address is the first one past the sequence's code.
struct Row {
    Dwarf_Addr address;
    int line;
    std::string file;
    bool end;
};

// Subprograms of a DIE tree (namespaces and classes included): start address -> name, with the
// end of each.
void collectFunctions(Dwarf_Die* parent,
                      std::map<Dwarf_Addr, std::pair<Dwarf_Addr, std::string>>& out) {
    Dwarf_Die child;
    if (dwarf_child(parent, &child) != 0) return;
    do {
        const int tag = dwarf_tag(&child);
        if (tag == DW_TAG_subprogram) {
            // Every range of the subprogram (a cold part lies apart from the rest).
            Dwarf_Addr base = 0, low = 0, high = 0;
            std::string name;
            // dwarf_ranges returns 0 after the last range and -1 on error, and both end the loop.
            // A pure declaration has no ranges and so adds nothing.
            for (ptrdiff_t at = 0; (at = dwarf_ranges(&child, at, &base, &low, &high)) > 0;) {
                if (high <= low) continue;
                if (name.empty()) name = DwarfProcedureName(&child);
                // Each range gets its own entry under the same name: 0x2000 to 0x2080 and a cold
                // part at 0x9000 to 0x9010 make two keys. A later subprogram with the same start
                // replaces the earlier one.
                out[low] = {high, name};
            }
        } else if (tag == DW_TAG_namespace || tag == DW_TAG_class_type ||
                   tag == DW_TAG_structure_type || tag == DW_TAG_union_type) {
            collectFunctions(&child, out);
        }
    } while (dwarf_siblingof(&child, &child) == 0);
}

std::string relativeName(const std::string& file, const std::string& root) {
    std::string prefix = root;
    // The closing slash makes the prefix match whole directories: with root "/src", "/src/a/b.cpp"
    // becomes "a/b.cpp", while "/src2/b.cpp" stays as it is.
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    std::string name = !prefix.empty() && file.compare(0, prefix.size(), prefix) == 0
                           ? file.substr(prefix.size())
                           : file;
    // A stored name piece holds at most 127 bytes: keep the end, which names the file.
    if (name.size() > 127) name = name.substr(name.size() - 127);
    return name;
}

} // namespace

// Works in two passes: first it copies the functions and line sequences of all compilation units
// out of libdw, then it cuts the sequences into units once the file is closed. It returns false,
// with error set, only when the file cannot be opened or has no DWARF data. A file without line
// rows gives true and no units.
bool DwarfBlockUnits(const std::string& file, const std::string& sourceRoot,
                     std::vector<BlockUnit>& units, std::string& error) {
    units.clear();
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + file;
        return false;
    }
    Dwarf* dwarf = dwarf_begin(fd, DWARF_C_READ);
    if (!dwarf) {
        close(fd);
        error = file + " has no DWARF debug information";
        return false;
    }
    std::map<Dwarf_Addr, std::pair<Dwarf_Addr, std::string>> functions;
    std::vector<std::vector<Row>> sequences;
    Dwarf_Off offset = 0, next = 0;
    std::size_t headerSize = 0;
    while (dwarf_nextcu(dwarf, offset, &next, &headerSize, nullptr, nullptr, nullptr) == 0) {
        Dwarf_Die unit;
        // The unit's own entry follows directly after its header.
        if (dwarf_offdie(dwarf, offset + headerSize, &unit)) {
            collectFunctions(&unit, functions);
            Dwarf_Attribute compDirAttribute;
            const char* compDirText =
                dwarf_formstring(dwarf_attr(&unit, DW_AT_comp_dir, &compDirAttribute));
            const std::filesystem::path compDir = compDirText ? compDirText : "";
            Dwarf_Lines* lines = nullptr;
            std::size_t count = 0;
            if (dwarf_getsrclines(&unit, &lines, &count) == 0) {
                std::vector<Row> sequence;
                for (std::size_t i = 0; i < count; ++i) {
                    Dwarf_Line* line = dwarf_onesrcline(lines, i);
                    Row row{};
                    bool end = false;
                    if (!line || dwarf_lineaddr(line, &row.address) != 0 ||
                        dwarf_lineno(line, &row.line) != 0 ||
                        dwarf_lineendsequence(line, &end) != 0)
                        continue;
                    row.end = end;
                    if (const char* source = dwarf_linesrc(line, nullptr, nullptr))
                        row.file = (compDir / source).lexically_normal().string();
                    sequence.push_back(std::move(row));
                    if (end) {
                        // Only a finished sequence is kept, so its last row is an end row. The
                        // cutting loop below relies on that.
                        sequences.push_back(std::move(sequence));
                        sequence.clear();
                    }
                }
            }
        }
        offset = next;
    }
    dwarf_end(dwarf);
    close(fd);

    const auto enclosing = [&functions](Dwarf_Addr address) -> std::string {
        // upper_bound finds the first function that starts past the address, so the one before it
        // is the only candidate. Its end is exclusive: with a function from 0x2000 to 0x2080,
        // 0x2040 is inside and 0x2080 gives an empty name.
        auto it = functions.upper_bound(address);
        if (it == functions.begin()) return {};
        --it;
        return address < it->second.first ? it->second.second : std::string();
    };
    for (auto& sequence : sequences) {
        // Rows at one address: the last one holds.
        std::vector<Row> rows;
        for (Row& row : sequence) {
            if (!rows.empty() && rows.back().address == row.address && !rows.back().end)
                rows.back() = row;
            else
                rows.push_back(row);
        }
        std::size_t i = 0;
        while (i + 1 < rows.size()) {
            // Rows below 4096 are passed over, so the subtraction below cannot wrap.
            if (rows[i].address < 4096 || rows[i].end) {
                ++i;
                continue;
            }
            std::size_t j = i;
            // A run lasts while the file stays the same, so code from a header splits its
            // surroundings. Rows of a.cpp at 0x2000 and 0x2008, b.h at 0x2010, a.cpp at 0x2018 and
            // an end at 0x2020 make three units of 0x10, 8 and 8 bytes, starting at 0x1000, 0x1010
            // and 0x1018. The end row stops the loop, so rows[j + 1] always exists.
            while (j + 1 < rows.size() && !rows[j + 1].end && rows[j + 1].file == rows[i].file)
                ++j;
            const Dwarf_Addr endAddress = rows[j + 1].address; // the next run or the sequence end
            BlockUnit unit;
            unit.name = relativeName(rows[i].file, sourceRoot);
            unit.codeStart = static_cast<std::uint32_t>(rows[i].address - 4096);
            unit.codeSize = static_cast<std::uint32_t>(endAddress - rows[i].address);
            for (std::size_t k = i; k <= j; ++k) {
                BlockLineRow row;
                row.offset = static_cast<std::uint32_t>(rows[k].address - 4096);
                row.line = rows[k].line;
                // Only a row exactly at a function's start, or at the start of one of its separate
                // ranges, gets the name; rows further inside keep it empty.
                if (auto f = functions.find(rows[k].address); f != functions.end())
                    row.procedure = f->second.second;
                unit.rows.push_back(std::move(row));
            }
            // A unit that begins inside a procedure names it from its first row on.
            if (unit.rows.front().procedure.empty())
                unit.rows.front().procedure = enclosing(rows[i].address);
            if (unit.codeSize > 0) units.push_back(std::move(unit));
            i = j + 1;
        }
    }
    // Sequences were gathered unit by unit, which need not follow the code addresses.
    std::sort(units.begin(), units.end(),
              [](const BlockUnit& a, const BlockUnit& b) { return a.codeStart < b.codeStart; });
    return true;
}

} // namespace quorvel::crash
