// The capture side's options (the freeze watchdog follows them), the options block shared between
// processes, and the module handles the options are owned by.

#include "crash/crash_options.h"
#include "crash/modules.h"

#include "crash/crash_events.h"
#include "crash/crash_services.h"
#include "crash/freeze_watchdog.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <link.h>
#include <mutex>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::crash {

// --- The capture side's options ---------------------------------------------------------------

TZidezoModuleOptionsEx::~TZidezoModuleOptionsEx() = default;

void TZidezoModuleOptionsEx::SetActive(bool value) {
    // Only the current options steer the watchdog; other copies just store the value.
    if (this != CurrentOptionsOrNull()) return TZidezoModuleOptions::SetActive(value);
    // An unchanged value ends here, so the watchdog is not started or stopped again and the shared
    // block is not rewritten.
    if (Active == value) return;
    TZidezoModuleOptions::SetActive(value);
    // Tested after the base method has stored the value. Both flags must be set: with FreezeWatch
    // off, even activating ends in StopFreezeWatchdog.
    if (Active && FreezeWatch)
        StartFreezeWatchdog();
    else
        StopFreezeWatchdog();
}

void TZidezoModuleOptionsEx::SetFreezeCheck(bool value) {
    if (this != CurrentOptionsOrNull()) return TZidezoModuleOptions::SetFreezeCheck(value);
    if (FreezeWatch == value) return;
    TZidezoModuleOptions::SetFreezeCheck(value);
    // The same rule from the other side: while Active is false, setting FreezeWatch starts
    // nothing, but a later SetActive(true) does.
    if (Active && FreezeWatch)
        StartFreezeWatchdog();
    else
        StopFreezeWatchdog();
}

namespace {

struct SharedBlock {
    int fd = -1;
    void* data = nullptr;
    std::size_t size = 0;
};

bool openShared(const std::string& name, bool create, SharedBlock& block) {
    // A reader opens without O_CREAT, so an absent block fails instead of being created empty.
    // Mode 0600 gives access to the owning user alone. The caller has to close fd.
    block.fd = shm_open(name.c_str(), create ? (O_RDWR | O_CREAT) : O_RDONLY, 0600);
    return block.fd >= 0;
}

} // namespace

std::string SharedOptionsName(int processId, std::uintptr_t module) {
    char name[40];
    // The fixed widths matter: DeleteSharedOptionsOfEndedProcesses knows blocks by their 24 digits
    // and reads the process id back from the first 8. Process 4711 with module 0x400000 gives
    // "/000012670000000000400000".
    std::snprintf(name, sizeof name, "/%08X%016llX", static_cast<unsigned>(processId),
                  static_cast<unsigned long long>(module));
    return name;
}

bool TZidezoModuleOptionsEx::SaveToSharedData() {
    if (OwnerModule == 0) return false;
    std::vector<std::uint8_t> payload{1};
    const std::vector<std::uint8_t> stream = SaveToStream();
    payload.insert(payload.end(), stream.begin(), stream.end());
    static std::once_flag swept;
    std::call_once(swept, DeleteSharedOptionsOfEndedProcesses);
    SharedBlock block;
    if (!openShared(SharedOptionsName(getpid(), OwnerModule), true, block)) return false;
    // Four bytes for the size word, then the marker byte 1 and the stream. A stream of 1000 bytes
    // gives 1005, and the reader takes 1005 - 5 = 1000 bytes from offset 5.
    const std::size_t size = payload.size() + 4;
    bool ok = ftruncate(block.fd, static_cast<off_t>(size)) == 0;
    if (ok) {
        void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, block.fd, 0);
        ok = map != MAP_FAILED;
        if (ok) {
            const auto word = static_cast<std::uint32_t>(size);
            std::memcpy(map, &word, 4);
            std::memcpy(static_cast<std::uint8_t*>(map) + 4, payload.data(), payload.size());
            munmap(map, size);
        }
    }
    // Closing leaves the block in place; its name lasts until shm_unlink.
    close(block.fd);
    return ok;
}

bool ReadSharedOptions(int processId, std::uintptr_t module, TZidezoModuleOptions& options) {
    SharedBlock block;
    if (!openShared(SharedOptionsName(processId, module), false, block)) return false;
    struct stat info {};
    bool ok = fstat(block.fd, &info) == 0 && info.st_size >= 5;
    if (ok) {
        const auto size = static_cast<std::size_t>(info.st_size);
        void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, block.fd, 0);
        ok = map != MAP_FAILED;
        if (ok) {
            const auto* bytes = static_cast<const std::uint8_t*>(map);
            std::uint32_t word = 0;
            std::memcpy(&word, bytes, 4);
            // The minimum of 5 keeps word - 5 from wrapping below zero, and the limit size keeps
            // the read inside the mapping.
            ok = word >= 5 && word <= size && bytes[4] != 0;
            if (ok) {
                // The stream is read straight from the mapping, so this must end before munmap.
                // Turning a corrupt stream into false here lets the mapping and fd still be
                // released.
                try {
                    options.LoadFromStream(std::span(bytes + 5, word - 5), kOptionsStreamVersion);
                } catch (const OptionsStreamError&) {
                    ok = false;
                }
            }
            munmap(map, size);
        }
    }
    close(block.fd);
    return ok;
}

bool TZidezoModuleOptionsEx::LoadFromSharedData() {
    if (OwnerModule == 0) return false;
    return ReadSharedOptions(getpid(), OwnerModule, *this);
}

void DeleteSharedOptions(std::uintptr_t module) {
    shm_unlink(SharedOptionsName(getpid(), module).c_str());
}

void DeleteSharedOptionsOfEndedProcesses() {
    // POSIX shared memory lives as files in /dev/shm on this system.
    // Stepping with an error code: a folder that changes underneath ends the sweep, never
    // throws into the caller that changes the options.
    std::error_code error;
    for (std::filesystem::directory_iterator it("/dev/shm", error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        if (name.size() != 24 || !std::all_of(name.begin(), name.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
            }))
            continue;
        const auto processId =
            static_cast<pid_t>(std::strtoul(name.substr(0, 8).c_str(), nullptr, 16));
        struct stat info {};
        // FFFFFFFF would turn into -1, and kill addresses groups of processes for 0 and negative
        // ids, so those are skipped. The user id is read only after stat has filled info.
        if (processId <= 0 || processId == getpid() || stat(entry.path().c_str(), &info) != 0 ||
            info.st_uid != getuid())
            continue;
        // Signal 0 sends nothing and only asks whether the process exists. Another error, such as
        // EPERM, does not mean that it has ended, so the block then stays.
        if (kill(processId, 0) != 0 && errno == ESRCH) shm_unlink(("/" + name).c_str());
    }
}

// --- Modules ----------------------------------------------------------------------------------

std::uintptr_t ThisModuleHandle() {
    // Asked without the dynamic loader's locks: a fault's handling asks it too.
    return LoaderFreeModuleStart(reinterpret_cast<std::uintptr_t>(&ThisModuleHandle));
}

std::uintptr_t ModuleHandleOf(const std::string& fileName) {
    if (fileName.empty()) return 0;
    // Carries the input and the result through the void pointer, since a callback without captures
    // cannot reach the locals.
    struct Search {
        std::string wanted;
        std::string program;
        std::uintptr_t found = 0;
    } search{platform::ExtractFileName(fileName), platform::ExtractFileName(GetAppFileName()), 0};
    IterateLoadedModules(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            // An entry with an empty name stands for the program itself, so the program's file
            // name is used. Only file names are compared, not folders.
            const std::string name = info->dlpi_name && *info->dlpi_name
                                         ? platform::ExtractFileName(info->dlpi_name)
                                         : s->program;
            if (name != s->wanted) return 0;
            // The load address: the lowest loaded segment.
            std::uintptr_t low = UINTPTR_MAX;
            // A program linked to a fixed address has dlpi_addr 0, so the segments decide: with a
            // lowest p_vaddr of 0x400000 the result is 0x400000.
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_LOAD)
                    low =
                        std::min<std::uintptr_t>(low, info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            s->found = low == UINTPTR_MAX ? info->dlpi_addr : low;
            return 1;
        },
        &search);
    return search.found;
}

} // namespace quorvel::crash
