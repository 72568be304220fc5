/*
 * Keeps a process-wide list of records about the loaded ELF modules, and answers which module, and
 * which exported function, holds an address. A snapshot from the dynamic linker is matched against
 * the list under its lock; a missing module is registered by reading its file, its data block and
 * its symbols. RefreshModulesList registers lightly, and a later lookup replaces such a record
 * with a fully read one, keeping the old one alive for pointers already handed out. When a fault
 * may hold the loader's locks, SetLoaderLocksHeldByFault must come first, so that the walk avoids
 * them. The rest reads process facts from /proc and formats values as text.
 */
#include "crash/modules.h"

#include "crash/data_block.h"
#include "crash/sys_services.h"

#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

namespace quorvel::crash {
namespace {

// The lock guards both vectors. They own the records, and callers get plain pointers, so a record
// may move from one vector to the other but is not freed here.
struct ModulesList {
    std::recursive_mutex lock;
    std::vector<std::unique_ptr<TZidezoModuleInfo>> records;
    // Records of unloaded or re-registered modules stay alive: locations that point to them
    // may still be in a report being built.
    std::vector<std::unique_ptr<TZidezoModuleInfo>> retired;
};

ModulesList& modulesList() {
    static ModulesList* list = new ModulesList; // never destroyed: used up to the very end
    return *list;
}

// Set just while RefreshModulesList registers modules. It makes registerModule skip the symbol,
// kind and debug source reads, and makes the lookups accept records that were not fully read.
std::atomic<bool> lightMode{false};
// Chooses between the two ways IterateLoadedModules walks the modules.
std::atomic<bool> loaderLocksHeld{false};

// A snapshot of one module. Its range runs from low, included, to high, excluded, and covers the
// gaps between segments too.
struct LoadedModule {
    std::uintptr_t loadAddress = 0;
    std::string file;
    std::uintptr_t low = 0, high = 0;
    bool mainProgram = false;
};

// Every loaded module with a file, from the dynamic linker's list.
std::vector<LoadedModule> loadedModules() {
    std::vector<LoadedModule> modules;
    IterateLoadedModules(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& out = *static_cast<std::vector<LoadedModule>*>(data);
            LoadedModule m;
            m.loadAddress = info->dlpi_addr;
            // This works because the filter for modules without a file runs after the walk:
            // dropping entries in here could leave the vector empty and mark a second module as
            // the program.
            m.mainProgram = out.empty(); // the dynamic linker lists the program first
            m.file = info->dlpi_name ? info->dlpi_name : "";
            if (m.mainProgram && m.file.empty()) m.file = GetOwnModuleFileName();
            // The first segment sets both bounds. Without this flag the initial low of 0 would win
            // each min. With load address 0x70000000 and segments at 0x1000 (size 0x500) and
            // 0x3000 (size 0x200), the range becomes 0x70001000 to 0x70003200.
            bool first = true;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD) continue;
                const std::uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
                const std::uintptr_t hi = lo + ph.p_memsz;
                m.low = first ? lo : std::min(m.low, lo);
                m.high = first ? hi : std::max(m.high, hi);
                first = false;
            }
            out.push_back(std::move(m));
            return 0;
        },
        &modules);
    // Modules without a file (the kernel's shared object) cannot be registered.
    std::erase_if(modules,
                  [](const LoadedModule& m) { return m.file.empty() || m.file[0] != '/'; });
    return modules;
}

// The file's modification time as a day count with a fraction, where the start of 1970 in UTC is
// day 25569. A time of 129600 seconds, a day and a half, gives 25570.5. A file that cannot be
// queried gives 0.
double fileDateOf(const std::string& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return 0;
    return 25569.0 + static_cast<double>(st.st_mtim.tv_sec) / 86400.0;
}

// Registers a module (the list's lock held).
TZidezoModuleInfo* registerModule(const LoadedModule& module, bool full) {
    auto record = std::make_unique<TZidezoModuleInfo>();
    record->loadAddress = module.loadAddress;
    record->name = module.file;
    record->lowAddress = module.low;
    record->highAddress = module.high;
    record->fileDate = fileDateOf(module.file);
    GetFileDescriptionVersion(module.file, record->description, record->version);
    record->size = GetFileSizeLow(module.file);
    // In light mode the record's moduleKind is left as it was created, which is how lookup
    // recognises a record that still needs the full read.
    const bool fullRead = full && !lightMode;
    if (fullRead) {
        if (!module.mainProgram)
            ReadExportedFunctions(module.file, module.loadAddress, record->functions);
        record->moduleKind = GetModuleKind(module.file, module.mainProgram);
    }
    // Without a data block the record gets fixed values: the library block version, no build date
    // and no debug stream. Debug information is then sought in the module's file, but only on a
    // full read.
    if (!full || !LoadModuleDataBlock(*record, lightMode)) {
        record->blockVersion = kLibraryBlockVersion;
        record->buildDate = 0;
        record->debugStream.clear();
        record->hasDebugStream = false;
        if (fullRead) CreateModuleDebugSource(module.file, module.loadAddress, record->debugReader);
    }
    auto& list = modulesList();
    list.records.push_back(std::move(record));
    // The pointer stays good when the vector grows, because growth moves the owning pointers and
    // not the records they own.
    return list.records.back().get();
}

const LoadedModule* findLoaded(const std::vector<LoadedModule>& modules, std::uintptr_t address) {
    for (const LoadedModule& m : modules)
        if (address >= m.low && address < m.high) return &m;
    return nullptr;
}

// Finds the module's record or registers it, holding the lock throughout so that two threads
// cannot both add the same module.
const TZidezoModuleInfo* lookup(const LoadedModule& module) {
    auto& list = modulesList();
    std::lock_guard lock(list.lock);
    for (auto it = list.records.begin(); it != list.records.end(); ++it) {
        // Both address and name must match, since after an unload another library can be mapped at
        // the same address.
        if ((*it)->loadAddress != module.loadAddress || (*it)->name != module.file) continue;
        if ((*it)->moduleKind != kModuleNotRead || lightMode) return it->get();
        // A light registration is read again, fully.
        list.retired.push_back(std::move(*it));
        // The slot is empty by now, its record having moved to the retired ones. Erasing makes the
        // iterator invalid, so the loop has to end here.
        list.records.erase(it);
        break;
    }
    return registerModule(module, true);
}

} // namespace

bool LightModeOn() {
    return lightMode;
}

// Answers from a fresh snapshot and registers nothing. The two results are left untouched when no
// module holds the address.
bool ModuleOfAddress(std::uintptr_t address, std::uintptr_t& loadAddress, std::string& file) {
    const auto modules = loadedModules();
    const LoadedModule* m = findLoaded(modules, address);
    if (!m) return false;
    loadAddress = m->loadAddress;
    file = m->file;
    return true;
}

void SetLoaderLocksHeldByFault(bool held) {
    loaderLocksHeld = held;
}

// Follows the contract of dl_iterate_phdr in both ways of walking. That function takes a loader
// lock, which could block for good if the fault struck while the lock was held, so the other way
// reads the linker's own module chain instead.
int IterateLoadedModules(int (*callback)(dl_phdr_info*, std::size_t, void*), void* data) {
    if (!loaderLocksHeld) return dl_iterate_phdr(callback, data);
    for (const link_map* module = _r_debug.r_map; module != nullptr; module = module->l_next) {
        // The module's mapping, from the look-up that takes no lock; its file's headers are
        // mapped at its start.
        dl_find_object found{};
        // The address of the module's dynamic section serves as the key, as it lies inside the
        // module's mapping.
        if (module->l_ld == nullptr || _dl_find_object(module->l_ld, &found) != 0) continue;
        const auto start = reinterpret_cast<std::uintptr_t>(found.dlfo_map_start);
        ElfW(Ehdr) header{};
        // The checks run in this order so that the header is looked at only after a successful
        // read. The entry size must match because the table is read as an array of this type, and
        // the limit of 256 bounds the allocation below.
        if (!ReadMemorySafely(start, &header, sizeof header) ||
            std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
            header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum > 256)
            continue;
        std::vector<ElfW(Phdr)> headers(header.e_phnum);
        if (!ReadMemorySafely(start + header.e_phoff, headers.data(),
                              headers.size() * sizeof(ElfW(Phdr))))
            continue;
        // The remaining fields stay zero. The program headers are a local copy that goes away
        // after this turn, so a callback must copy what it wants to keep.
        dl_phdr_info info{};
        info.dlpi_addr = module->l_addr;
        info.dlpi_name = module->l_name;
        info.dlpi_phdr = headers.data();
        info.dlpi_phnum = header.e_phnum;
        // A nonzero result from the callback ends the walk and is passed on.
        if (const int stop = callback(&info, sizeof info, data)) return stop;
    }
    return 0;
}

// Finds the module through the look-up that takes no loader lock, without using the module list.
bool LoaderFreeModuleAt(std::uintptr_t address, std::uintptr_t& mapStart, std::string& file) {
    dl_find_object found{};
    if (address == 0 || _dl_find_object(reinterpret_cast<void*>(address), &found) != 0 ||
        found.dlfo_link_map == nullptr)
        return false;
    mapStart = reinterpret_cast<std::uintptr_t>(found.dlfo_map_start);
    const char* name = found.dlfo_link_map->l_name;
    // The main program has an empty name in the link map. The name it was started by stands in,
    // and that one may be a relative path.
    file = name && *name ? name : program_invocation_name;
    return true;
}

// Returns 0 when no module holds the address.
std::uintptr_t LoaderFreeModuleStart(std::uintptr_t address) {
    std::uintptr_t start = 0;
    std::string file;
    return LoaderFreeModuleAt(address, start, file) ? start : 0;
}

// The address must equal a module's load address exactly; LookupModuleInfoAt takes any address
// inside the module.
const TZidezoModuleInfo* LookupModuleInfo(std::uintptr_t loadAddress) {
    for (const LoadedModule& m : loadedModules())
        if (m.loadAddress == loadAddress) return lookup(m);
    return nullptr;
}

const TZidezoModuleInfo* LookupModuleInfoAt(std::uintptr_t address) {
    // A listed module that holds the address answers without asking the dynamic linker.
    {
        auto& list = modulesList();
        std::lock_guard lock(list.lock);
        for (const auto& r : list.records)
            if (address >= r->lowAddress && address < r->highAddress &&
                (r->moduleKind != kModuleNotRead || lightMode))
                return r.get();
    }
    // The list's lock is released by now; lookup takes it again to find or add the record.
    const auto modules = loadedModules();
    const LoadedModule* m = findLoaded(modules, address);
    return m ? lookup(*m) : nullptr;
}

// Brings the list in line with what is loaded now: records of modules that are gone are retired,
// new modules are added lightly, and known ones keep their record, fully read or not.
void RefreshModulesList() {
    auto& list = modulesList();
    std::lock_guard lock(list.lock);
    const auto modules = loadedModules();
    // Unloaded modules leave the list.
    for (auto it = list.records.begin(); it != list.records.end();) {
        const bool loaded = std::any_of(modules.begin(), modules.end(), [&](const LoadedModule& m) {
            return m.loadAddress == (*it)->loadAddress && m.file == (*it)->name;
        });
        if (loaded) {
            ++it;
        } else {
            list.retired.push_back(std::move(*it));
            it = list.records.erase(it);
        }
    }
    // Set under the list's lock and cleared before it is released, so a lookup that holds the lock
    // does not meet the flag half way.
    lightMode = true;
    for (const LoadedModule& m : modules) {
        const bool listed =
            std::any_of(list.records.begin(), list.records.end(), [&](const auto& r) {
                return r->loadAddress == m.loadAddress && r->name == m.file;
            });
        if (!listed) registerModule(m, true);
    }
    lightMode = false;
    // registerModule appends at the end, so the order by load address has to be restored.
    std::sort(list.records.begin(), list.records.end(),
              [](const auto& a, const auto& b) { return a->loadAddress < b->loadAddress; });
}

// Returns copies that stay usable without the lock. They are sorted here because a lookup since
// the last refresh may have appended a record out of order.
std::vector<std::pair<std::uintptr_t, std::string>> ListedModules() {
    auto& list = modulesList();
    std::lock_guard lock(list.lock);
    std::vector<std::pair<std::uintptr_t, std::string>> out;
    for (const auto& r : list.records)
        out.emplace_back(r->loadAddress, r->name);
    std::sort(out.begin(), out.end());
    return out;
}

namespace {

// An ELF file opened for reading with libelf; closed on destruction.
class ElfFile {
public:
    explicit ElfFile(const std::string& file) {
        // libelf requires this call before its other functions; elf_begin fails without it.
        elf_version(EV_CURRENT);
        fd_ = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ >= 0) elf_ = elf_begin(fd_, ELF_C_READ, nullptr);
    }
    ~ElfFile() {
        // The ELF handle is ended before its descriptor is closed, as libelf may still use the
        // descriptor until then.
        if (elf_) elf_end(elf_);
        if (fd_ >= 0) close(fd_);
    }
    // A copy would end the same handle and close the same descriptor twice.
    ElfFile(const ElfFile&) = delete;
    ElfFile& operator=(const ElfFile&) = delete;
    // Null for a file that could not be opened and for one that is not an ELF object, such as a
    // text file or an archive, so callers need a single test.
    Elf* get() const { return elf_ && elf_kind(elf_) == ELF_K_ELF ? elf_ : nullptr; }

private:
    int fd_ = -1;
    Elf* elf_ = nullptr;
};

} // namespace

std::uint8_t GetModuleKind(const std::string& file, bool isMainProgram) {
    ElfFile elf(file);
    if (!elf.get()) return kModuleNotRead;
    GElf_Ehdr header;
    if (!gelf_getehdr(elf.get(), &header)) return kModuleNotRead;
    // The flag matters because a position-independent program has type ET_DYN, just like a shared
    // library.
    if (header.e_type == ET_EXEC || isMainProgram) return kModuleProgram;
    return header.e_type == ET_DYN ? kModuleLibrary : kModuleNotRead;
}

// Replaces the contents of functions with the file's defined dynamic function symbols, sorted by
// address. False means that the file could not be read or that it has none.
bool ReadExportedFunctions(const std::string& file, std::uintptr_t loadAddress,
                           std::vector<TZidezoFunctionInfo>& functions) {
    functions.clear();
    ElfFile elf(file);
    if (!elf.get()) return false;
    Elf_Scn* section = nullptr;
    while ((section = elf_nextscn(elf.get(), section)) != nullptr) {
        GElf_Shdr header;
        if (!gelf_getshdr(section, &header) || header.sh_type != SHT_DYNSYM) continue;
        Elf_Data* data = elf_getdata(section, nullptr);
        if (!data || header.sh_entsize == 0) continue;
        const std::size_t count = header.sh_size / header.sh_entsize;
        for (std::size_t i = 0; i < count; ++i) {
            GElf_Sym symbol;
            if (!gelf_getsym(data, static_cast<int>(i), &symbol)) break;
            // Undefined symbols are imports from other modules and have no code here.
            if (GELF_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF ||
                symbol.st_value == 0)
                continue;
            // For a symbol table, sh_link is the index of the section that holds its names.
            const char* name = elf_strptr(elf.get(), header.sh_link, symbol.st_name);
            if (!name || !*name) continue;
            TZidezoFunctionInfo f;
            f.name = std::string(name).substr(0, 256);
            // Symbol values in a shared library are relative to its load address: 0x1130 in a
            // library loaded at 0x70000000 becomes 0x70001130.
            f.address = loadAddress + symbol.st_value;
            f.codeSize = static_cast<std::uint32_t>(symbol.st_size);
            functions.push_back(std::move(f));
        }
    }
    // FindFunctionByAddress searches by halving and depends on this order.
    std::sort(functions.begin(), functions.end(),
              [](const auto& a, const auto& b) { return a.address < b.address; });
    return !functions.empty();
}

// The list must be sorted by address. Returns an index, or -1 when no function fits.
int FindFunctionByAddress(std::uintptr_t address, const std::vector<TZidezoFunctionInfo>& list) {
    // The last function starting at or below the address, when its range holds it.
    auto it = std::upper_bound(list.begin(), list.end(), address,
                               [](std::uintptr_t a, const auto& f) { return a < f.address; });
    if (it == list.begin()) return -1;
    --it;
    // The end address itself still counts. With functions at 0x1000 (size 0x20) and 0x1040, the
    // address 0x1020 gives index 0, while 0x1030 lies in the gap and gives -1.
    if (address > it->address + it->codeSize) return -1;
    return static_cast<int>(it - list.begin());
}

namespace {

// The program's own version: an ELF file has no version resource, so the program says which it
// is (empty until then).
struct ProgramFileInfo {
    std::mutex lock;
    std::string version;
};

ProgramFileInfo& programFileInfo() {
    static ProgramFileInfo* info = new ProgramFileInfo; // read up to the very end
    return *info;
}

// Compares the files themselves and not their paths, so a symbolic link to the program matches
// too. With the error argument, a missing file gives false and does not throw.
bool isRunningImage(const std::string& file) {
    std::error_code error;
    return std::filesystem::equivalent(file, "/proc/self/exe", error);
}

} // namespace

void SetProgramFileVersion(const std::string& version) {
    {
        // This lock is released before the list's lock is taken. Registration takes them the other
        // way round, list first and then this one through GetFileDescriptionVersion, so nesting
        // them here could deadlock.
        ProgramFileInfo& info = programFileInfo();
        std::lock_guard lock(info.lock);
        info.version = version;
    }
    auto& list = modulesList();
    std::lock_guard lock(list.lock);
    // Modules registered before the version was set still carry the old text; later ones pick it
    // up when they are registered.
    for (const auto& r : list.records)
        if (isRunningImage(r->name)) r->version = version;
}

// The description always comes back empty. The running program gets the version it has set;
// another file gets one from its name, so libstdc++.so.6.0.30 yields 6.0.30.0. The version stays
// empty when the name holds none.
void GetFileDescriptionVersion(const std::string& file, std::string& description,
                               std::string& version) {
    description.clear();
    version.clear();
    if (isRunningImage(file)) {
        ProgramFileInfo& info = programFileInfo();
        std::lock_guard lock(info.lock);
        version = info.version;
        return;
    }
    // Without a slash, find_last_of gives npos, and adding 1 wraps to 0, which keeps the whole
    // name.
    const std::string name = file.substr(file.find_last_of('/') + 1);
    const auto so = name.find(".so.");
    if (so == std::string::npos) return;
    std::vector<unsigned long> parts;
    std::string rest = name.substr(so + 4);
    std::size_t at = 0;
    // Reads at most four numbers parted by dots. Any other character drops the version altogether:
    // 1.1.1k gives none, while 1.2.3.4.5 gives 1.2.3.4.
    while (at < rest.size() && parts.size() < 4) {
        if (!std::isdigit(static_cast<unsigned char>(rest[at]))) return;
        char* end = nullptr;
        parts.push_back(std::strtoul(rest.c_str() + at, &end, 10));
        at = static_cast<std::size_t>(end - rest.c_str());
        if (at < rest.size() && rest[at] != '.') return;
        ++at;
    }
    while (parts.size() < 4)
        parts.push_back(0);
    // A name such as libx.so.0, or one with nothing after the last dot, counts as having no
    // version.
    if (parts[0] == 0 && parts[1] == 0 && parts[2] == 0 && parts[3] == 0) return;
    version = std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
              std::to_string(parts[2]) + "." + std::to_string(parts[3]);
}

namespace {

// Reads to the end of the stream and does not ask for a size, since files under /proc report a
// size of 0. A file that cannot be opened gives an empty string.
std::string readSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The newline in front ties the key to the start of a line, so the text must begin with one for
// its first line to be found; the caller adds it.
std::string statusField(const std::string& status, const char* key) {
    const auto at = status.find(std::string("\n") + key + ":");
    if (at == std::string::npos) return {};
    // Skips the newline, the key and the colon. For Threads, found at 0, the value starts at 9.
    const auto start = at + std::strlen(key) + 2;
    const auto end = status.find('\n', start);
    std::string value = status.substr(start, end - start);
    value.erase(0, value.find_first_not_of(" \t"));
    return value;
}

} // namespace

std::vector<TZidezoProcessInfo> RefreshProcessesList() {
    std::vector<TZidezoProcessInfo> processes;
    DIR* proc = opendir("/proc");
    if (!proc) return processes;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
        // Only entries whose whole name is a number are processes; self, for example, stops at its
        // first letter.
        if (!end || *end != '\0' || pid == 0) continue;
        const std::string folder = "/proc/" + std::string(entry->d_name);
        const std::string status = "\n" + readSmallFile(folder + "/status");
        if (status.size() < 2) continue; // ended meanwhile
        TZidezoProcessInfo p;
        p.processId = static_cast<std::uint32_t>(pid);
        char exe[4096];
        // readlink writes no terminating zero, so the length it returns is used. It fails for
        // kernel threads and for processes this user may not inspect; the short name from the
        // status file is taken then.
        const ssize_t n = readlink((folder + "/exe").c_str(), exe, sizeof exe - 1);
        p.nameIsFile = n > 0;
        p.name =
            n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : statusField(status, "Name");
        if (p.name.empty()) continue;
        if (p.nameIsFile) GetFileDescriptionVersion(p.name, p.description, p.version);
        p.threads = static_cast<std::uint32_t>(
            std::strtoul(statusField(status, "Threads").c_str(), nullptr, 10));
        // The kernel gives this value in units of 1024 bytes. A process without the field, such as
        // a kernel thread, gets 0.
        p.memory = std::strtoull(statusField(status, "VmRSS").c_str(), nullptr, 10) * 1024;
        // Field 19 of stat is the nice value; the name (field 2) may hold blanks.
        const std::string stat = readSmallFile(folder + "/stat");
        // The search runs from the end because the name may itself contain a closing parenthesis.
        // What follows the parenthesis and a blank is field 3, where the count below starts.
        const auto close = stat.rfind(')');
        int nice = 0;
        if (close != std::string::npos) {
            std::istringstream fields(stat.substr(close + 2));
            std::string field;
            for (int i = 3; i <= 19 && fields >> field; ++i)
                if (i == 19) nice = std::atoi(field.c_str());
        }
        // If stat could not be read, nice is still 0 and the process counts as normal.
        p.priorityClass = PriorityClassOfBase(BasePriorityOfNice(nice));
        processes.push_back(std::move(p));
    }
    closedir(proc);
    std::sort(processes.begin(), processes.end(),
              [](const auto& a, const auto& b) { return a.processId < b.processId; });
    return processes;
}

std::uint32_t GetParentProcessID() {
    return static_cast<std::uint32_t>(getppid());
}

// Maps a base priority to a class value that PriorityClassName can name. Nice 5 becomes base 6 and
// then 0x4000, Below-Normal. The 0 for a base of 0 or less has an empty name.
std::uint32_t PriorityClassOfBase(int base) {
    if (base <= 0) return 0;
    if (base <= 5) return 64;
    if (base <= 7) return 0x4000;
    if (base <= 9) return 32;
    if (base <= 12) return 0x8000;
    if (base <= 23) return 128;
    return 256;
}

std::string PriorityClassName(std::uint32_t priorityClass) {
    switch (priorityClass) {
    case 32:
        return "Normal";
    case 64:
        return "Low";
    case 128:
        return "High";
    case 256:
        return "Real-Time";
    case 0x4000:
        return "Below-Normal";
    case 0x8000:
        return "Above-Normal";
    default:
        return {};
    }
}

// The borders are at 10 and -10: nice 9 gives 6 and 10 gives 4, while -9 gives 10 and -10 gives
// 13.
int BasePriorityOfNice(int nice) {
    // Nice 0 is the normal base 8; the nice range -20..19 spreads over the classes from high
    // (13) down to idle (4).
    if (nice >= 10) return 4;
    if (nice > 0) return 6;
    if (nice == 0) return 8;
    if (nice > -10) return 10;
    return 13;
}

// Rounds to the nearest whole number, by default with halves going to the even one: 1536 bytes and
// 2560 bytes both give 2 Kb. Zero bytes give an empty text, but 100 bytes give 0 Kb.
std::string SizeKbText(std::uint64_t bytes) {
    if (bytes == 0) return {};
    return std::to_string(
               static_cast<std::uint64_t>(std::nearbyint(static_cast<double>(bytes) / 1024.0))) +
           " Kb";
}

std::string VersionWildcardText(std::string_view version) {
    const auto first = version.find('.');
    if (first == std::string_view::npos) return std::string(version);
    const auto second = version.find('.', first + 1);
    if (second == std::string_view::npos) return std::string(version);
    return std::string(version.substr(0, second + 1)) + "x";
}

std::string NumberOrUnknownText(std::uint64_t n) {
    return n == 0 ? "??" : std::to_string(n);
}

// The result has no trailing slash except for the root: /usr/lib/a.so gives /usr/lib, /a gives /,
// and a bare name gives an empty text.
std::string ExtractFolderText(std::string_view file) {
    const auto slash = file.find_last_of('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return std::string(file.substr(0, slash));
}

std::uint32_t GetFileSizeLow(const std::string& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return 0;
    // Keeps the low 32 bits, so a file of 5 GiB reports 1 GiB. A result of 0 can also mean that
    // the file could not be queried.
    return static_cast<std::uint32_t>(st.st_size);
}

// Adds the owner's write permission before deleting. Whether that worked is not checked; the
// result depends on unlink alone, so a file that does not exist gives false.
bool ForceDeleteFile(const std::string& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) == 0) chmod(file.c_str(), st.st_mode | S_IWUSR);
    return unlink(file.c_str()) == 0;
}

} // namespace quorvel::crash
