#include "crash/leak_tracker.h"

#include "crash/data_block.h"
#include "crash/modules.h"
#include "crash/stack_walk.h"
#include "crash/sys_services.h"

#include <link.h>
#include <sched.h>
#include <unwind.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

// A sanitizer's run-time brings allocation functions of its own, which it needs to follow the
// program's memory; replacing them would hide the program's accesses from it.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define QUORVEL_SANITIZED_ALLOCATION 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define QUORVEL_SANITIZED_ALLOCATION 1
#endif
#endif

namespace quorvel::crash {
namespace {

constexpr std::uint32_t kMagic = 0x100FAB10;
// Written into a block's header when the allocator gets it back: a later release of the same
// pointer is then still known as a double release.
constexpr std::uint32_t kFreedMagic = 0x0FAB10DE;

enum BlockState : std::uint8_t { kAllocated = 0, kReleased = 1, kLeftOut = 2 };

// The header in front of every tracked block.
struct BlockHeader {
    BlockHeader* previous;
    BlockHeader* next;
    std::uint8_t state;
    std::uint8_t kind; // 0 data (the only kind C++ allocations have)
    std::uint16_t unused;
    std::uint32_t magic;
    std::size_t size;
    std::uintptr_t rawStack[kLeakStackDepth];
    std::uintptr_t frameStack[kLeakStackDepth];
    // The report phase's totals of a leak. Kept apart from the magic and the size: the blocks
    // stay alive after the report, and their release must still know them as ours.
    std::size_t leakSize;
    std::size_t leakCount;
    std::size_t ownedSize; // the blocks it alone points to (kLeakGroupChildren)
    std::size_t unused2;
};
constexpr std::size_t kHeaderSize = sizeof(BlockHeader);
constexpr std::size_t kFooterSize = 16;
// Blocks keep the alignment operator new promises.
static_assert(kHeaderSize % 16 == 0, "the block header must keep user data 16-byte aligned");
static_assert(kFooterSize % 8 == 0 && (kHeaderSize + kFooterSize) % 8 == 0);

std::atomic<bool> tracking{false};
std::atomic<bool> everTracked{false};
std::atomic<bool> catching{false};
std::atomic<int> paused{0};
std::uint8_t leakOptions = 0;
LeakHooks hooks;

BlockHeader* head = nullptr;
BlockHeader* tail = nullptr;
std::atomic<std::uint8_t> listLock{0};

// Released blocks wait here before the allocator gets them back, so that a second release of a
// recent block still finds its header (and is reported, not passed on).
constexpr std::size_t kQuarantine = 256;
BlockHeader* quarantine[kQuarantine];
std::size_t quarantineNext = 0;

void lock() {
    std::uint8_t expected = 0;
    if (listLock.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
    sched_yield();
    expected = 0;
    if (listLock.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
    while (true) {
        const timespec pause{0, 10'000'000};
        nanosleep(&pause, nullptr);
        expected = 0;
        if (listLock.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
    }
}
void unlock() {
    listLock.store(0, std::memory_order_release);
}

void link(BlockHeader* block) {
    block->previous = tail;
    block->next = nullptr;
    if (tail) tail->next = block;
    tail = block;
    if (!head) head = block;
}

void unlink(BlockHeader* block) {
    if (block->previous) block->previous->next = block->next;
    if (block->next) block->next->previous = block->previous;
    if (head == block) head = block->next;
    if (tail == block) tail = block->previous;
    block->previous = block->next = nullptr;
}

// The footer's magic, read as unknown memory: a header damaged by the program may give any size.
std::uint32_t footerMagic(const BlockHeader* block) {
    std::uint32_t magic = 0;
    const auto user = reinterpret_cast<std::uintptr_t>(block) + kHeaderSize;
    if (block->size > UINTPTR_MAX - user || !ReadMemorySafely(user + block->size, &magic, 4))
        return 0;
    return magic;
}

// Whether a released block still waits in the quarantine (called under the lock).
bool inQuarantine(const BlockHeader* block) {
    return std::find(std::begin(quarantine), std::end(quarantine), block) != std::end(quarantine);
}

struct FrameWalk {
    std::uintptr_t* out;
    std::uintptr_t caller; // the return address into the code that asked for the memory
    bool started;
    int count;
};

_Unwind_Reason_Code frameOf(_Unwind_Context* context, void* data) {
    auto& walk = *static_cast<FrameWalk*>(data);
    const std::uintptr_t ip = _Unwind_GetIP(context);
    if (!walk.started && ip != walk.caller) return _URC_NO_REASON;
    walk.started = true;
    walk.out[walk.count++] = ip;
    return walk.count >= kLeakStackDepth ? _URC_END_OF_STACK : _URC_NO_REASON;
}

// Both stacks of a new block: raw stack slots above this frame (up to the stack's top, read only
// where readable) and the frames from the unwinder, from the caller's frame on.
[[gnu::noinline]] void fillStacks(BlockHeader* block, std::uintptr_t caller) {
    std::memset(block->rawStack, 0, sizeof block->rawStack);
    std::memset(block->frameStack, 0, sizeof block->frameStack);
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    thread_local std::uintptr_t stackTop = 0;
    if (stackTop == 0) stackTop = GetStackTop();
    std::size_t bytes = sizeof block->rawStack;
    if (stackTop > here && stackTop - here < bytes) bytes = stackTop - here;
    if (!ReadMemorySafely(here, block->rawStack, bytes))
        std::memset(block->rawStack, 0, sizeof block->rawStack);
    FrameWalk walk{block->frameStack, caller, false, 0};
    _Unwind_Backtrace(frameOf, &walk);
    if (walk.count == 0) block->frameStack[0] = caller; // the caller's frame was not found
}

// Whether the link `field` of the block at `neighbour` names `block`. The neighbour's address
// comes from memory that may only look like a header: it is read as unknown memory.
bool linksTo(const BlockHeader* neighbour, BlockHeader* BlockHeader::*field,
             const BlockHeader* block) {
    BlockHeader* link = nullptr;
    const auto at = reinterpret_cast<std::uintptr_t>(&(neighbour->*field));
    return ReadMemorySafely(at, &link, sizeof link) && link == block;
}

// The header of a user pointer when it is one of ours: readable, with our magic, and (when still
// allocated) linked where its neighbours say. A foreign block may follow memory that looks like
// a header (another block's footer, stale data): nothing is read before it is checked as
// readable, the neighbours' links included.
BlockHeader* headerOf(void* pointer, BlockHeader& copy) {
    const auto address = reinterpret_cast<std::uintptr_t>(pointer);
    if (address < kHeaderSize) return nullptr;
    copy.magic = 0;
    if (!ReadMemorySafely(address - kHeaderSize, &copy, sizeof copy)) return nullptr;
    if (copy.magic != kMagic) return nullptr;
    auto* block = reinterpret_cast<BlockHeader*>(address - kHeaderSize);
    // A released block is ours while it waits in the quarantine; a live one (left out of the
    // report or not) while the list holds it; a header of any other state is none of ours.
    if (copy.state == kReleased) return inQuarantine(block) ? block : nullptr;
    if (copy.state != kAllocated && copy.state != kLeftOut) return nullptr;
    const bool linked =
        (copy.previous ? linksTo(copy.previous, &BlockHeader::next, block) : head == block) &&
        (copy.next ? linksTo(copy.next, &BlockHeader::previous, block) : tail == block);
    return linked ? block : nullptr;
}

// Validates and unlinks a block being released or reallocated: returns the block when it is ours
// and live (to be given back), nullptr for a foreign pointer; `doubleRelease` is set for a block
// released before.
BlockHeader* takeBack(void* pointer, bool& doubleRelease, bool& damaged) {
    doubleRelease = damaged = false;
    lock();
    BlockHeader copy{};
    BlockHeader* block = headerOf(pointer, copy);
    if (copy.magic == kFreedMagic || (block && copy.state == kReleased)) {
        doubleRelease = true;
        unlock();
        return nullptr;
    }
    if (block) {
        damaged = footerMagic(block) != kMagic;
        block->state = kReleased;
        unlink(block);
    }
    unlock();
    return block;
}

void reportDamage(void* pointer, std::size_t size, bool doubleRelease, bool damaged) {
    if (!(leakOptions & kLeakReportDamage)) return;
    if (damaged && hooks.writePastEnd) hooks.writePastEnd(pointer, size);
    if (doubleRelease && hooks.doubleRelease) hooks.doubleRelease(pointer, size);
}

void* track(void* raw, std::size_t size, std::uintptr_t caller) {
    auto* block = static_cast<BlockHeader*>(raw);
    block->state = kAllocated;
    block->kind = 0;
    block->unused = 0;
    block->magic = kMagic;
    block->size = size;
    fillStacks(block, caller);
    std::memcpy(reinterpret_cast<char*>(block) + kHeaderSize + size, &kMagic, 4);
    lock();
    link(block);
    unlock();
    return reinterpret_cast<char*>(block) + kHeaderSize;
}

// Gives a released block back to the allocator, after its time in quarantine.
void release(BlockHeader* block) {
    lock();
    BlockHeader* oldest = quarantine[quarantineNext];
    quarantine[quarantineNext] = block;
    quarantineNext = (quarantineNext + 1) % kQuarantine;
    if (oldest) oldest->magic = kFreedMagic;
    unlock();
    if (oldest) std::free(oldest);
}

} // namespace

void SetLeakHooks(const LeakHooks& h) {
    hooks = h;
}

namespace {

void* getMem(std::size_t size, std::uintptr_t caller) {
    if (!tracking.load(std::memory_order_relaxed) || paused.load(std::memory_order_relaxed) > 0)
        return std::malloc(size);
    if (size > SIZE_MAX - kHeaderSize - kFooterSize) return nullptr;
    void* raw = std::malloc(size + kHeaderSize + kFooterSize);
    return raw ? track(raw, size, caller) : nullptr;
}

} // namespace

void* LeakTrackingGetMem(std::size_t size) {
    return getMem(size, reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
}

void* LeakTrackingNew(std::size_t size, std::uintptr_t caller) {
    return getMem(size, caller);
}

void LeakTrackingFreeMem(void* pointer) {
    if (!pointer) return;
    if (!everTracked.load(std::memory_order_relaxed)) {
        std::free(pointer);
        return;
    }
    bool doubleRelease = false, damaged = false;
    BlockHeader* block = takeBack(pointer, doubleRelease, damaged);
    if (block) {
        reportDamage(pointer, block->size, false, damaged);
        release(block);
    } else if (doubleRelease) {
        BlockHeader copy{};
        ReadMemorySafely(reinterpret_cast<std::uintptr_t>(pointer) - kHeaderSize, &copy,
                         sizeof copy);
        reportDamage(pointer, copy.size, true, false); // and nothing is freed again
    } else {
        std::free(pointer); // a foreign pointer: passed on unchanged
    }
}

void* LeakTrackingReallocMem(void* pointer, std::size_t size) {
    if (!pointer) return LeakTrackingGetMem(size);
    if (!everTracked.load(std::memory_order_relaxed)) return std::realloc(pointer, size);
    bool doubleRelease = false, damaged = false;
    BlockHeader* block = takeBack(pointer, doubleRelease, damaged);
    if (doubleRelease) {
        reportDamage(pointer, 0, true, false);
        return nullptr;
    }
    if (!block) return std::realloc(pointer, size); // foreign
    reportDamage(pointer, block->size, false, damaged);
    const std::size_t keep = std::min(block->size, size);
    void* fresh = getMem(size, reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
    if (fresh) std::memcpy(fresh, pointer, keep);
    release(block);
    return fresh;
}

std::uint8_t LeakOptionsOfProgram() {
    const auto block = ReadDataBlockSection(GetOwnModuleFileName());
    if (!block || block->size() < 16) return 0;
    const std::uint32_t magic = (*block)[0] | (*block)[1] << 8 | (*block)[2] << 16 |
                                static_cast<std::uint32_t>((*block)[3]) << 24;
    const std::uint16_t version =
        NormalizeBlockVersion(static_cast<std::uint16_t>((*block)[4] | (*block)[5] << 8));
    if (!IsDataBlockMagic(magic) || version < 6000) return 0;
    return (*block)[14];
}

bool LeakTrackingAvailable() {
#ifdef QUORVEL_SANITIZED_ALLOCATION
    return false;
#else
    return true;
#endif
}

bool LeakTrackingInit(std::uint8_t options) {
    leakOptions = options;
    if (!(options & kLeakCatch) || !LeakTrackingAvailable()) return false;
    lock();
    head = tail = nullptr;
    unlock();
    catching = true;
    everTracked = true;
    tracking = true;
    return true;
}

void PauseLeakTracking() {
    paused.fetch_add(1);
}

void ResumeLeakTracking() {
    paused.fetch_sub(1);
}

bool LeakCatchingEnabled() {
    return catching;
}

std::size_t LiveTrackedBlocks() {
    lock();
    std::size_t n = 0;
    for (BlockHeader* b = head; b; b = b->next)
        ++n;
    unlock();
    return n;
}

namespace {

// A stack of return addresses or raw stack values turned into call addresses: values behind a
// CALL become the call's address, others are dropped, the rest moved to the front.
int toCallAddresses(std::uintptr_t* stack, bool returnAddresses) {
    int kept = 0;
    for (int i = 0; i < kLeakStackDepth; ++i) {
        if (!stack[i]) continue;
        std::uintptr_t call = CallInstructionBefore(stack[i], false);
        if (!call && returnAddresses && stack[i] > 0) call = stack[i] - 1;
        if (call) stack[kept++] = call;
    }
    std::fill(stack + kept, stack + kLeakStackDepth, 0);
    return kept;
}

// The report, kept apart from the heap.
struct Leak {
    std::size_t size;
    std::size_t count;
    int depth;
    std::uintptr_t stack[kLeakStackDepth];
};
Leak report[kMaxLeaksReported];
std::size_t reportCount = 0;

// Pointers from memory into the live blocks, for the report's two reachability steps. Everything
// here is taken from the C allocator, which the tracker does not hand out itself.
class BlockIndex {
public:
    // The blocks still allocated, by address.
    bool Build() {
        for (BlockHeader* b = head; b; b = b->next)
            if (b->state == kAllocated) ++count_;
        if (count_ == 0) return false;
        blocks_ = static_cast<BlockHeader**>(std::malloc(count_ * sizeof(BlockHeader*)));
        marks_ = static_cast<std::uint8_t*>(std::calloc(count_, 1));
        pending_ = static_cast<std::size_t*>(std::malloc(count_ * sizeof(std::size_t)));
        if (!blocks_ || !marks_ || !pending_) return false;
        std::size_t n = 0;
        for (BlockHeader* b = head; b; b = b->next)
            if (b->state == kAllocated) blocks_[n++] = b;
        std::sort(blocks_, blocks_ + count_);
        return true;
    }
    ~BlockIndex() {
        std::free(blocks_);
        std::free(marks_);
        std::free(pending_);
    }

    // Marks (with `mark`) every unmarked block a word of [begin, end) points into, and what
    // those blocks point to in turn. Only blocks for which `eligible` holds are followed.
    template <typename Eligible>
    void MarkFrom(std::uintptr_t begin, std::uintptr_t end, std::uint8_t mark, Eligible eligible) {
        std::size_t waiting = 0;
        scan(begin, end, mark, eligible, waiting);
        while (waiting > 0) {
            const BlockHeader* b = blocks_[pending_[--waiting]];
            const auto user = reinterpret_cast<std::uintptr_t>(b) + kHeaderSize;
            scan(user, user + b->size, mark, eligible, waiting);
        }
    }
    std::size_t Count() const { return count_; }
    BlockHeader* Block(std::size_t i) const { return blocks_[i]; }
    std::uint8_t Mark(std::size_t i) const { return marks_[i]; }

private:
    // The block whose user data holds `address`, or count_.
    std::size_t find(std::uintptr_t address) const {
        std::size_t low = 0, high = count_;
        while (low < high) {
            const std::size_t middle = (low + high) / 2;
            if (reinterpret_cast<std::uintptr_t>(blocks_[middle]) + kHeaderSize <= address)
                low = middle + 1;
            else
                high = middle;
        }
        if (low == 0) return count_;
        const BlockHeader* b = blocks_[low - 1];
        const auto user = reinterpret_cast<std::uintptr_t>(b) + kHeaderSize;
        return address < user + b->size ? low - 1 : count_;
    }
    template <typename Eligible>
    void scan(std::uintptr_t begin, std::uintptr_t end, std::uint8_t mark, Eligible& eligible,
              std::size_t& waiting) {
        begin = (begin + sizeof(std::uintptr_t) - 1) & ~(sizeof(std::uintptr_t) - 1);
        for (std::uintptr_t at = begin; at + sizeof(std::uintptr_t) <= end;
             at += sizeof(std::uintptr_t)) {
            std::uintptr_t value;
            std::memcpy(&value, reinterpret_cast<const void*>(at), sizeof value);
            const std::size_t i = find(value);
            if (i == count_ || marks_[i] != 0 || !eligible(blocks_[i])) continue;
            marks_[i] = mark;
            pending_[waiting++] = i;
        }
    }

    BlockHeader** blocks_ = nullptr;
    std::uint8_t* marks_ = nullptr;
    std::size_t* pending_ = nullptr;
    std::size_t count_ = 0;
};

constexpr std::uint8_t kKeptByProgram = 1;
constexpr std::uint8_t kOwned = 2;

// Writable segments of every loaded module: the program's and its libraries' static data.
int scanStaticData(dl_phdr_info* info, std::size_t, void* data) {
    auto& index = *static_cast<BlockIndex*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_W)) continue;
        const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
        index.MarkFrom(begin, begin + segment.p_memsz, kKeptByProgram,
                       [](const BlockHeader*) { return true; });
    }
    return 0;
}

// What the program and its libraries keep to their very end on purpose (objects made once and
// never released, held by a static pointer, and all they hold) is still referenced from static
// data when the leaks are reported: it is left out.
void leaveOutKeptBlocks() {
    BlockIndex index;
    if (!index.Build()) return;
    dl_iterate_phdr(&scanStaticData, &index);
    for (std::size_t i = 0; i < index.Count(); ++i)
        if (index.Mark(i) == kKeptByProgram) index.Block(i)->state = kLeftOut;
}

// A leaked block that holds the only pointers to other leaked blocks owns them: they are counted
// with it (their sizes added) instead of apart. Owners are taken in allocation order.
void countOwnedBlocksWithOwners() {
    BlockIndex index;
    if (!index.Build()) return;
    for (BlockHeader* owner = head; owner; owner = owner->next) {
        if (owner->state != kAllocated) continue;
        const auto user = reinterpret_cast<std::uintptr_t>(owner) + kHeaderSize;
        index.MarkFrom(user, user + owner->size, kOwned, [owner](const BlockHeader* b) {
            return b != owner && b->state == kAllocated;
        });
        for (std::size_t i = 0; i < index.Count(); ++i) {
            BlockHeader* child = index.Block(i);
            if (index.Mark(i) != kOwned || child->state != kAllocated) continue;
            child->state = kLeftOut;
            owner->ownedSize += child->size;
        }
    }
}

// The first call address of a block that does not lie in this tracker or the operator new that
// called it: where the program asked for the memory.
std::uintptr_t origin(const BlockHeader* b) {
    return b->frameStack[0] ? b->frameStack[0] : b->rawStack[0];
}

} // namespace

void LeakTrackingDone() {
    if (!catching) {
        if (hooks.atFinalization) hooks.atFinalization();
        return;
    }
    tracking = false;
    lock();
    if (leakOptions & kLeakPurgeRuntime) leaveOutKeptBlocks();
    for (BlockHeader* b = head; b; b = b->next)
        b->ownedSize = 0;
    if (leakOptions & kLeakGroupChildren) countOwnedBlocksWithOwners();
    // Only blocks still linked and allocated count.
    std::size_t kept = 0;
    for (BlockHeader* b = head; b; b = b->next) {
        if (b->state != kAllocated) continue;
        if (kept < kMaxLeaksReported)
            ++kept;
        else
            b->state = kLeftOut;
    }
    // The stacks as call addresses: the frames from the unwinder first; the raw stack's values
    // where the unwinder found none.
    for (BlockHeader* b = head; b; b = b->next) {
        if (b->state != kAllocated) continue;
        if (toCallAddresses(b->frameStack, true) == 0) {
            toCallAddresses(b->rawStack, false);
            std::memcpy(b->frameStack, b->rawStack, sizeof b->frameStack);
        }
    }
    // Blocks of the same origin and size become one leak with a count.
    for (BlockHeader* b = head; b; b = b->next) {
        if (b->state != kAllocated) continue;
        b->leakCount = 1;
        b->leakSize = b->size + b->ownedSize;
        for (BlockHeader* later = b->next; later; later = later->next) {
            if (later->state != kAllocated || origin(later) != origin(b) || later->size != b->size)
                continue;
            later->state = kLeftOut;
            b->leakSize += later->size + later->ownedSize;
            ++b->leakCount;
        }
    }
    // The report is taken out of the list under the lock and handed to the hooks after it: what
    // the hooks release comes back through the lock.
    reportCount = 0;
    for (BlockHeader* b = head; b && reportCount < kMaxLeaksReported; b = b->next) {
        if (b->state != kAllocated || origin(b) == 0) continue;
        Leak& leak = report[reportCount++];
        leak.size = b->leakSize;
        leak.count = b->leakCount;
        leak.depth = 0;
        while (leak.depth < kLeakStackDepth && b->frameStack[leak.depth]) {
            leak.stack[leak.depth] = b->frameStack[leak.depth];
            ++leak.depth;
        }
    }
    if (leakOptions & kLeakFreeAtEnd) {
        BlockHeader* b = head;
        head = tail = nullptr;
        while (b) {
            BlockHeader* next = b->next;
            b->magic = kFreedMagic; // a later release by the program is not passed on again
            std::free(b);
            b = next;
        }
    }
    unlock();
    catching = false;
    for (std::size_t i = 0; i < reportCount; ++i) {
        if (i == 0 && hooks.reportBegin) hooks.reportBegin();
        const Leak& leak = report[i];
        if (hooks.oneLeak)
            hooks.oneLeak(
                "Data", leak.size, leak.count,
                std::span<const std::uintptr_t>(leak.stack, static_cast<std::size_t>(leak.depth)));
    }
    if (reportCount > 0 && hooks.reportEnd) hooks.reportEnd();
    if (hooks.atFinalization) hooks.atFinalization();
}

} // namespace quorvel::crash

#ifndef QUORVEL_SANITIZED_ALLOCATION
// The program's global allocation functions: through the tracker (a plain pass-through to the C
// allocator while tracking is off). Over-aligned requests are never tracked.
#define QUORVEL_CALLER reinterpret_cast<std::uintptr_t>(__builtin_return_address(0))
void* operator new(std::size_t size) {
    if (void* p = quorvel::crash::LeakTrackingNew(size ? size : 1, QUORVEL_CALLER)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = quorvel::crash::LeakTrackingNew(size ? size : 1, QUORVEL_CALLER)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return quorvel::crash::LeakTrackingNew(size ? size : 1, QUORVEL_CALLER);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return quorvel::crash::LeakTrackingNew(size ? size : 1, QUORVEL_CALLER);
}
#undef QUORVEL_CALLER
void operator delete(void* p) noexcept {
    quorvel::crash::LeakTrackingFreeMem(p);
}
void operator delete[](void* p) noexcept {
    quorvel::crash::LeakTrackingFreeMem(p);
}
void operator delete(void* p, std::size_t) noexcept {
    quorvel::crash::LeakTrackingFreeMem(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    quorvel::crash::LeakTrackingFreeMem(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    quorvel::crash::LeakTrackingFreeMem(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    quorvel::crash::LeakTrackingFreeMem(p);
}
#endif
