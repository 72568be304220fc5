#pragma once

// The loaded modules of this process (the program and its shared libraries) and, for reports,
// the running processes of the machine. Module records carry what address resolution needs and
// what a report lists; they are created when an address of a module not yet listed is resolved,
// and all at once when the list is refreshed.

#include "crash/debug_source.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <link.h>

namespace quorvel::crash {

// The library's own data-block version; a module without a block reports it.
inline constexpr std::uint16_t kLibraryBlockVersion = 6101;

// One exported function of a module.
struct TZidezoFunctionInfo {
    std::string name;
    std::uintptr_t address = 0;
    std::uint32_t codeSize = 0;
};

// Module kinds.
enum ModuleKind : std::uint8_t {
    kModuleNotRead = 0, // light registration or not an image
    kModuleProgram = 1,
    kModulePackage = 2, // not produced on this platform
    kModuleLibrary = 3,
};

class TZidezoModuleInfo {
public:
    std::uintptr_t loadAddress = 0; // the load bias: file addresses + this = run-time addresses
    std::string name;               // full file name
    std::string description;
    std::string version; // four numbers joined by points, empty when unknown
    std::uint32_t size = 0;
    // Exported functions sorted by address; guarded by functionsLock.
    std::vector<TZidezoFunctionInfo> functions;
    mutable std::mutex functionsLock;
    std::uint8_t moduleKind = kModuleNotRead;
    std::uint16_t blockVersion = kLibraryBlockVersion;
    double buildDate = 0;
    // The module's options as stored in its data block (read by the options of the capture side);
    // empty without block.
    std::vector<std::uint8_t> optionsData;
    std::uint8_t leakOptions = 0;
    bool leakOptionsFromProgram = false;
    // The line and procedure tables of the data block; empty without block or in light mode.
    std::vector<std::uint8_t> debugStream;
    bool hasDebugStream = false;
    // Serialises searches of the debug stream's position-dependent reads.
    mutable std::mutex debugStreamLock;
    // The other debug-information reader (only for full registrations without a block).
    std::unique_ptr<TELDebugInfoSource> debugReader;
    double fileDate = 0; // last change of the file, days since 1899-12-30
    std::string passPhrase;
    bool passPhraseValid = true;
    // The mapped range of the module's loadable segments, [low, high).
    std::uintptr_t lowAddress = 0;
    std::uintptr_t highAddress = 0;
};

// Light mode: while the module list is refreshed, modules get their options but no debug
// information and kind 0; they are read fully the next time they are looked up.
bool LightModeOn();

// The record of the module loaded at `loadAddress` (registered on first use), or nullptr.
const TZidezoModuleInfo* LookupModuleInfo(std::uintptr_t loadAddress);
// The record of the module that holds `address`, or nullptr (no module: anonymous memory, the
// stack, the kernel's virtual shared object).
const TZidezoModuleInfo* LookupModuleInfoAt(std::uintptr_t address);
// The load address and file name of the module holding `address`; false when none holds it.
bool ModuleOfAddress(std::uintptr_t address, std::uintptr_t& loadAddress, std::string& file);
// The same, asked of the dynamic loader's look-up that takes none of its locks: usable while a
// fault is handled whose thread may hold them (stopped inside dlopen, say). The load address here
// is the module's lowest mapped address; the program's file is named as it was started.
bool LoaderFreeModuleAt(std::uintptr_t address, std::uintptr_t& mapStart, std::string& file);
// Its lowest mapped address alone (0: no module holds `address`).
std::uintptr_t LoaderFreeModuleStart(std::uintptr_t address);
// Set while a fault is handled whose thread was stopped inside the dynamic loader, holding its
// locks (in dlopen or dlclose): dl_iterate_phdr would then wait for good. The walk below reads
// the loader's list without them instead, which nobody can change while their holder is stopped.
void SetLoaderLocksHeldByFault(bool held);
// dl_iterate_phdr, or that walk while the flag above is set (a module the loader has not
// finished loading is then left out).
int IterateLoadedModules(int (*callback)(dl_phdr_info*, std::size_t, void*), void* data);
// Registers every loaded module not yet listed (light) and drops unloaded ones.
void RefreshModulesList();
// A snapshot of the listed modules' load addresses and names, sorted by load address.
std::vector<std::pair<std::uintptr_t, std::string>> ListedModules();

// Module kind of an ELF file: 1 for the program (an executable), 3 for a shared library, 0 when
// its headers cannot be read.
std::uint8_t GetModuleKind(const std::string& file, bool isMainProgram);

// Reads the defined function symbols of an ELF file's dynamic symbol table, moved by
// `loadAddress`, sorted by address. True when at least one was read.
bool ReadExportedFunctions(const std::string& file, std::uintptr_t loadAddress,
                           std::vector<TZidezoFunctionInfo>& functions);
// The index of the function whose range [address, address + size] holds `address`, or -1.
int FindFunctionByAddress(std::uintptr_t address, const std::vector<TZidezoFunctionInfo>& list);

// Description and version of a file: the version from a shared library's name
// ("libz.so.1.2.13" gives "1.2.13.0"), and for the program's own file the version that
// SetProgramFileVersion gave; no description is kept in ELF files.
void GetFileDescriptionVersion(const std::string& file, std::string& description,
                               std::string& version);

// The version ("1.40.0.0") of the running program's file, for the report and the log's version
// checks; listed records of the program take it at once.
void SetProgramFileVersion(const std::string& version);

// The code base that data-block offsets count from.
inline std::uintptr_t CodeAddress(std::uintptr_t loadAddress, std::uint32_t offset) {
    return loadAddress + 4096 + offset;
}

// One running process.
struct TZidezoProcessInfo {
    std::uint32_t processId = 0;
    std::string name;
    // False when `name` is the kernel's name of the process (no program file, as for the kernel's
    // own threads): "kworker/R-rcu_gp" is a name as a whole, not a folder and a file.
    bool nameIsFile = true;
    std::string description;
    std::string version;
    std::uint32_t priorityClass = 0;
    std::uint64_t memory = 0; // resident set in bytes
    std::uint32_t threads = 0;
};

// The processes of the machine, sorted by process id (from /proc).
std::vector<TZidezoProcessInfo> RefreshProcessesList();
std::uint32_t GetParentProcessID();

// The priority class for a base priority (0..31), and its name.
std::uint32_t PriorityClassOfBase(int basePriority);
std::string PriorityClassName(std::uint32_t priorityClass);
// The base priority equivalent of a nice value.
int BasePriorityOfNice(int nice);

// Text operations of the report tables.
std::string SizeKbText(std::uint64_t bytes);
std::string VersionWildcardText(std::string_view version);
std::string NumberOrUnknownText(std::uint64_t n);
std::string ExtractFolderText(std::string_view file);
std::uint32_t GetFileSizeLow(const std::string& file);
bool ForceDeleteFile(const std::string& file);

} // namespace quorvel::crash
