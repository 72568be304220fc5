#pragma once

// The leak-tracking memory manager. The program's global operator new and delete come through
// here; they pass straight on to the C allocator until tracking is switched on (the data block's
// leak options ask for it). While tracking, every block gets a header with two call stacks and a
// footer, and all live blocks are kept in one list; at the end the blocks still alive are the
// leaks: grouped, given call addresses, and handed to the report side through hooks. Writes past a
// block's end and double releases are reported when the block is released. A double release or a
// pointer that is not ours is reported or passed on, never followed, and the allocator is never
// given one block twice.

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvel::crash {

// Leak options (the data block's leak byte).
inline constexpr std::uint8_t kLeakCatch = 0x01;
// A leaked block counts the leaked blocks only it points to (its members) with itself.
inline constexpr std::uint8_t kLeakGroupChildren = 0x02;
// Blocks still referenced from static data at the end (objects the program or its run-time
// libraries make once and keep to the end on purpose) are left out.
inline constexpr std::uint8_t kLeakPurgeRuntime = 0x04;
inline constexpr std::uint8_t kLeakFreeAtEnd = 0x08;
inline constexpr std::uint8_t kLeakReportDamage = 0x10;

inline constexpr int kLeakStackDepth = 35;
inline constexpr std::size_t kMaxLeaksReported = 1025;

// What the report side is handed.
struct LeakHooks {
    // A write past a block's end, found when it is released (block's user pointer and size).
    void (*writePastEnd)(const void* block, std::size_t size) = nullptr;
    // A block released a second time.
    void (*doubleRelease)(const void* block, std::size_t size) = nullptr;
    void (*reportBegin)() = nullptr;
    // One leak: its type ("Data"), the total size, the number of blocks and the call addresses of
    // its allocation, newest first.
    void (*oneLeak)(const char* typeName, std::size_t totalSize, std::size_t count,
                    std::span<const std::uintptr_t> stack) = nullptr;
    void (*reportEnd)() = nullptr;
    void (*atFinalization)() = nullptr;
};

void SetLeakHooks(const LeakHooks& hooks);

// The leak byte of a program's data block (0 without block or without catching).
std::uint8_t LeakOptionsOfProgram();
// Start: with kLeakCatch in the options, tracking goes on. Returns whether it did.
bool LeakTrackingInit(std::uint8_t options);
// False in a build under a sanitizer: its run-time keeps the allocation functions for itself, so
// the program's own do not replace them and nothing can be tracked.
bool LeakTrackingAvailable();
// End: tracking off, the report of what is still alive, the final hook.
void LeakTrackingDone();
bool LeakCatchingEnabled();
// While an error is handled, what the handling allocates (the crash library's own lists and
// caches, the dialog) is not tracked: it is not the program's leak. Nested calls count.
void PauseLeakTracking();
void ResumeLeakTracking();
// Blocks in the live list.
std::size_t LiveTrackedBlocks();

// The memory-manager operations behind operator new and delete.
void* LeakTrackingGetMem(std::size_t size);
// Allocation for operator new: `caller` is the return address into the code that asked.
void* LeakTrackingNew(std::size_t size, std::uintptr_t caller);
void LeakTrackingFreeMem(void* pointer);
void* LeakTrackingReallocMem(void* pointer, std::size_t size);

} // namespace quorvel::crash
