#pragma once

// Turns a code address into a location: the module that holds it and, as far as known, its unit
// (source file), class, procedure, line and the line's distance from the procedure's first line.
// Three sources are tried in a fixed order: the line tables of the module's own data block, the
// module's other debug-information reader (map file, TD32, binary debug data, DWARF), then the
// module's exported functions.
//
// Resolution never reads memory it has not checked as readable: every read of code or data at a
// caller's address goes through ReadMemorySafely (sys_services.h).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::crash {

class TZidezoModuleInfo;

// How much is known of a location.
enum LocationKind : std::uint8_t {
    kLocationNothing = 0,   // not even the module
    kLocationModule = 1,    // the module only
    kLocationProcedure = 2, // a procedure name from the module's exports
    kLocationUnit = 3,      // the unit, no line
    kLocationLine = 4,      // the line
};

// One resolved address (call stacks hold these).
struct LocationRecord {
    std::uint8_t kind = kLocationNothing;
    // The module record holding the address; owned by the modules list, which never deletes a
    // record while the module stays loaded.
    const TZidezoModuleInfo* module = nullptr;
    std::uint32_t threadId = 0;
    // 1 for entries of a thread's own stack, 0 for the saved stack of the code that created it.
    std::uint8_t ownStack = 0;
    // 1 for the address where the error happened.
    std::uint8_t firstEntry = 0;
    // Leak report fields: set by the leak hooks for entries of a leak report.
    std::uint8_t leakMark = 0;
    std::string leakTypeName; // up to 64 characters: the class name or "Data"
    std::uint32_t leakTotalSize = 0;
    std::uint32_t leakCount = 0;
    std::uintptr_t address = 0;
    std::string unitName;      // source file name
    std::string className;     // empty for plain procedures
    std::string procedureName; // a leading at sign is replaced by "_"
    std::uint32_t line = 0;
    std::uint32_t lineOffset = 0; // lines from the procedure's first line
};

// Limits of the record's texts.
inline constexpr std::size_t kMaxLocationNameLength = 255;
inline constexpr std::size_t kMaxLeakTypeNameLength = 64;

// Fills `record` for `address`: the three sources in order; with `firstEntry` the kind becomes
// kLocationLine whatever was found.
void ResolveAddress(std::uintptr_t address, std::uint32_t threadId, LocationRecord& record,
                    bool firstEntry, bool ownStack);

// The data-block source: the line tables of the module's debug stream. False when the module has
// none or the address is not in them.
bool ResolveFromBlockLines(std::uintptr_t address, LocationRecord& record);

// The other-reader source (CreateModuleDebugSource). False without a reader or without a
// procedure name for the address.
bool ResolveFromDebugSource(std::uintptr_t address, LocationRecord& record);

// Splits an exported name into unit, class and procedure. False when the name has no usable form.
bool SplitExportName(std::string_view name, LocationRecord& record);

// "$%8.8x - [%8.8x] %s - %s - %s - %s - %s[%s]": address, module load address, module file name
// without folder, unit, class, procedure, line and line offset, resolved for the calling thread as
// a first entry.
std::string LocationText(std::uintptr_t address);

// The crash library's own source files and headers as the data block names units
// ("src/crash/....cpp"), sorted: call stacks do not show them.
std::span<const std::string_view> LibraryUnitNames();

// While on, hits in the crash library's own units keep their names (the internal-error report);
// otherwise they are reduced to the module.
void SetResolvingInternalError(bool on);

// The pure search of a debug stream's line tables (what ResolveFromBlockLines runs on a module's
// stream). `codeBase` is the address that the stream's code offsets count from; `nameReader`
// deciphers one stored name (see data_block.h). `ownUnits` are the sorted source-file names of
// the crash library's own units; a hit there is reduced to kLocationModule unless `keepOwnUnits`.
// `codeAt` answers whether the procedure's code at an address begins with a frame prologue (0x55
// 0x8B 0xEC) or with 0x53; callers pass a readability-checked reader.
struct BlockLineSearch {
    std::span<const std::uint8_t> stream;
    std::uint16_t blockVersion = 0;
    std::uintptr_t codeBase = 0;
    // Reads one name at the cursor position `pos` (advanced past it); `unit` selects the unit
    // rules.
    std::string (*readName)(const void* context, std::span<const std::uint8_t> stream,
                            std::size_t& pos, bool unit, bool& ok) = nullptr;
    const void* nameContext = nullptr;
    // True when the code at `address` starts with a frame prologue or a push of ebx.
    bool (*startsWithPrologue)(std::uintptr_t address) = nullptr;
    std::span<const std::string_view> ownUnits;
    bool keepOwnUnits = false;
};
bool SearchBlockLines(const BlockLineSearch& search, std::uintptr_t address,
                      LocationRecord& record);

} // namespace quorvel::crash
