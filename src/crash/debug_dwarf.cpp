// The DWARF reader: line tables and subprogram entries of an ELF file through libdw.

#include "crash/debug_source.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace quorvel::crash {
namespace {

// The declaration a subprogram or inlined call refers to (through its abstract origin or
// specification), where its name and scopes are.
Dwarf_Die declarationOf(Dwarf_Die die) {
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
std::string procedureName(Dwarf_Die* die) {
    Dwarf_Die declaration = declarationOf(*die);
    const char* name = dwarf_diename(&declaration);
    Dwarf_Die* scopes = nullptr;
    const int count = name ? dwarf_getscopes_die(&declaration, &scopes) : -1;
    if (count < 1) {
        std::free(scopes);
        Dwarf_Attribute attribute;
        for (int at : {DW_AT_linkage_name, DW_AT_MIPS_linkage_name})
            if (dwarf_attr_integrate(die, at, &attribute))
                if (const char* text = dwarf_formstring(&attribute))
                    return DemangledProcedureName(text);
        return name ? name : "";
    }
    std::string prefix;
    bool inClass = false;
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
    for (char& c : prefix)
        if (c == '.') c = '_';
    for (char& c : plain)
        if (c == '.') c = '_';
    if (prefix.empty()) return plain;
    return prefix + (inClass ? "." : "::") + plain;
}

class DwarfSource final : public TELDebugInfoSource {
public:
    DwarfSource(const std::string& file, std::uintptr_t loadAddress)
        : TELDebugInfoSource(loadAddress) {
        fd_ = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ >= 0) dwarf_ = dwarf_begin(fd_, DWARF_C_READ);
    }
    ~DwarfSource() override {
        if (dwarf_) dwarf_end(dwarf_);
        if (fd_ >= 0) close(fd_);
    }

    bool HasDebugData() const override { return dwarf_ != nullptr; }

    bool FindLocation(std::uintptr_t address, TELLocationInfo& location) const override {
        if (!dwarf_ || address < LoadAddress()) return false;
        std::lock_guard lock(lock_); // libdw keeps caches that are not safe to fill concurrently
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
        for (int i = 0; i < count; ++i) {
            const int tag = dwarf_tag(&scopes[i]);
            if (tag != DW_TAG_subprogram && tag != DW_TAG_inlined_subroutine) continue;
            location.procedureName = procedureName(&scopes[i]);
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

std::unique_ptr<TELDebugInfoSource> OpenDwarfDebugSource(const std::string& moduleFile,
                                                         std::uintptr_t loadAddress) {
    return std::make_unique<DwarfSource>(moduleFile, loadAddress);
}

} // namespace quorvel::crash
