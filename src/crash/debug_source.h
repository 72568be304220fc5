#pragma once

// Debug-information readers: each answers, for a code address of one module, the unit, procedure,
// line, source file and the line's distance from the procedure's first line. A module gets at
// most one reader (CreateModuleDebugSource): a map file beside it, TD32 data in a ".tds" file,
// binary "JDBG" data in a ".jdbg" file, or, the usual case on this platform, the DWARF line
// tables of the module's own file.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel::crash {

class TELDebugInfoSource;

// One answer of a reader.
struct TELLocationInfo {
    std::uintptr_t address = 0; // the address asked for
    std::string unitName;
    std::string procedureName;
    std::int32_t lineOffsetInProcedure = 0;
    std::int32_t lineNumber = 0;
    std::string sourceName;
    const TELDebugInfoSource* reader = nullptr;
};

// The offset of a code address from a module's code base (load address + 4096): what the map,
// TD32 and binary readers look up.
inline std::int64_t CodeOffsetFrom(std::uintptr_t loadAddress, std::uintptr_t address) {
    return static_cast<std::int64_t>(address) - static_cast<std::int64_t>(loadAddress) - 4096;
}

class TELDebugInfoSource {
public:
    explicit TELDebugInfoSource(std::uintptr_t loadAddress) : loadAddress_(loadAddress) {}
    virtual ~TELDebugInfoSource() = default;
    TELDebugInfoSource(const TELDebugInfoSource&) = delete;
    TELDebugInfoSource& operator=(const TELDebugInfoSource&) = delete;

    virtual std::int64_t CodeOffsetOf(std::uintptr_t address) const {
        return CodeOffsetFrom(loadAddress_, address);
    }
    virtual bool HasDebugData() const = 0;
    // Thread-safe: readers serialise their own lookups.
    virtual bool FindLocation(std::uintptr_t address, TELLocationInfo& location) const = 0;

    std::uintptr_t LoadAddress() const { return loadAddress_; }

private:
    std::uintptr_t loadAddress_;
};

// A reader whose scanner is built from the whole of one file (the map, TD32 and binary readers).
// The scanner is made from the file's bytes and tells by Valid() whether they hold its format.
template <class Scanner>
class FileScannerSource final : public TELDebugInfoSource {
public:
    FileScannerSource(const std::string& file, std::uintptr_t loadAddress)
        : TELDebugInfoSource(loadAddress) {
        std::ifstream in(file, std::ios::binary);
        if (!in) return;
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        scanner_ = std::make_unique<Scanner>(bytes);
    }
    bool HasDebugData() const override { return scanner_ && scanner_->Valid(); }
    bool FindLocation(std::uintptr_t address, TELLocationInfo& location) const override {
        if (!HasDebugData()) return false;
        location = {};
        location.address = address;
        location.reader = this;
        return scanner_->FindLocation(CodeOffsetOf(address), location);
    }

private:
    std::unique_ptr<Scanner> scanner_;
};

// The readers, each opened for a module's file name and load address. A reader whose data is
// missing or invalid answers HasDebugData false.
std::unique_ptr<TELDebugInfoSource> OpenMapDebugSource(const std::string& moduleFile,
                                                       std::uintptr_t loadAddress);
std::unique_ptr<TELDebugInfoSource> OpenTD32DebugSource(const std::string& moduleFile,
                                                        std::uintptr_t loadAddress);
std::unique_ptr<TELDebugInfoSource> OpenJdbgDebugSource(const std::string& moduleFile,
                                                        std::uintptr_t loadAddress);
// DWARF of an ELF file; `loadAddress` is the module's load bias (what its file addresses are
// moved by when mapped).
std::unique_ptr<TELDebugInfoSource> OpenDwarfDebugSource(const std::string& moduleFile,
                                                         std::uintptr_t loadAddress);

// Gives `reader` the first reader with debug data: map, TD32, binary, DWARF. Does nothing when
// `reader` is already set. True when a reader is kept.
bool CreateModuleDebugSource(const std::string& moduleFile, std::uintptr_t loadAddress,
                             std::unique_ptr<TELDebugInfoSource>& reader);

// A procedure name for reports from a symbol or linkage name: demangled when it is a C++ name,
// without its parameter list.
std::string DemangledProcedureName(const char* name);

// The file name with its extension replaced (or added): "a/b.so" with ".map" gives "a/b.map".
std::string ChangeFileExtension(const std::string& file, const std::string& extension);

} // namespace quorvel::crash
