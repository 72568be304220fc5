/*
 * Builds lists of call addresses from a thread's stack. The calling thread's own stack is walked
 * by the runtime's unwinder; another stack, or one the unwinder gives nothing for, is scanned word
 * by word for values that look like return addresses. Both ways pass their finds to
 * AddCallStackEntry, which resolves, filters and limits them, and CleanCallStack then hides
 * doubtful entries by setting their kind to 0. StackWalkState carries the list, the filters and
 * the counters through all steps, so its list pointer must be set first.
 */
#include "crash/stack_walk.h"

#include "crash/modules.h"
#include "crash/sys_services.h"

#include <link.h>
#include <unwind.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace quorvel::crash {
namespace {

bool readable(std::uintptr_t address, std::size_t size) {
    return IsMemoryReadable(address, size);
}

// The displacement may lie at any address, so it is copied instead of read through a cast pointer.
// The signed result lets jumps and calls go backwards.
std::int32_t readRel32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return static_cast<std::int32_t>(v);
}

bool inRange(std::uint8_t b, std::uint8_t low, std::uint8_t high) {
    return b >= low && b <= high;
}

// The target of a jump thunk (jmp rel32, jmp [rip+disp32], optionally behind endbr64 and a bnd
// prefix), or the address itself.
std::uintptr_t skipJumpThunk(std::uintptr_t address) {
    // Eleven bytes hold the longest form: four of endbr64, one prefix and a six-byte jump.
    std::uint8_t code[11];
    if (!ReadMemorySafely(address, code, sizeof code)) return address;
    std::size_t at = 0;
    if (code[0] == 0xF3 && code[1] == 0x0F && code[2] == 0x1E && code[3] == 0xFA) at = 4;
    if (code[at] == 0xF2) ++at;
    // The displacement counts from the end of the jump. Behind endbr64 at 0x1000, a displacement
    // of 0x20 leads to 0x1000 + 4 + 5 + 0x20 = 0x1029.
    if (code[at] == 0xE9) return address + at + 5 + readRel32(code + at + 1);
    if (code[at] == 0xFF && code[at + 1] == 0x25 && at + 6 <= sizeof code) {
        // This jump goes through a pointer in memory, so the slot has to be read to get the
        // target. If that fails, the thunk's own address is returned.
        const std::uintptr_t slot = address + at + 6 + readRel32(code + at + 2);
        std::uintptr_t target = 0;
        if (ReadValueSafely(slot, target)) return target;
    }
    return address;
}

// The executable ranges of the loaded modules: a raw stack value outside them is no return address.
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> executableRanges() {
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
    IterateLoadedModules(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& out = *static_cast<std::vector<std::pair<std::uintptr_t, std::uintptr_t>>*>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& ph = info->dlpi_phdr[i];
                if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X))
                    out.emplace_back(info->dlpi_addr + ph.p_vaddr,
                                     info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
            }
            return 0;
        },
        &ranges);
    // inExecutable searches by halves and needs this order.
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

bool inExecutable(const std::vector<std::pair<std::uintptr_t, std::uintptr_t>>& ranges,
                  std::uintptr_t address) {
    // The largest possible second value puts the key behind a range that starts exactly at
    // `address`, so one step back lands on the last range starting at or below it. With a range
    // from 0x1000 to 0x2000, 0x1000 is inside and 0x2000 is not.
    auto it = std::upper_bound(ranges.begin(), ranges.end(), std::make_pair(address, UINTPTR_MAX));
    if (it == ranges.begin()) return false;
    --it;
    return address >= it->first && address < it->second;
}

} // namespace

// Returns the start of a call instruction that ends at `r`, or 0. It judges by the bytes before
// `r` alone, so other bytes can happen to look like a call. `callee` is set only for a direct
// call, and `strict` affects only form 4.
std::uintptr_t CallInstructionBefore(std::uintptr_t r, bool strict, std::uintptr_t* callee) {
    if (callee) *callee = 0;
    // Keeps r - 8 from wrapping below zero.
    if (r < 16) return 0;
    std::uint8_t b[8]; // b[8 - k] is the byte at r - k
    if (!ReadMemorySafely(r - 8, b, 8)) return 0;
    const auto at = [&b](int k) { return b[8 - k]; };
    // 1: call rel32
    if (at(5) == 0xE8) {
        // The last four bytes before `r` are the displacement, counted from `r` itself: with r =
        // 0x401005 and 0x100 the target is 0x401105. An unreadable target rules this form out, and
        // the others are still tried.
        const std::uintptr_t target = r + static_cast<std::intptr_t>(readRel32(&b[4]));
        if (readable(target, 1)) {
            if (callee) *callee = target;
            return r - 5;
        }
    }
    // 2 and 3: call register, call [register] (a REX.B prefix before names r8..r15)
    if (at(2) == 0xFF &&
        (inRange(at(1), 0xD0, 0xD7) || inRange(at(1), 0x10, 0x13) || inRange(at(1), 0x16, 0x17)))
        return at(3) == 0x41 ? r - 3 : r - 2;
    // 4: call [register+disp8]; the raw scan asks for a MOV before it
    if (at(3) == 0xFF && (inRange(at(2), 0x50, 0x53) || inRange(at(2), 0x55, 0x57))) {
        // A virtual call usually loads its table pointer just before: in 48 8B 07 FF 50 08 the MOV
        // opcode 8B stands at r - 5. A longer MOV or a REX prefix on the call moves it to r - 6.
        if (!strict || at(5) == 0x8B || at(6) == 0x8B) return at(4) == 0x41 ? r - 4 : r - 3;
        return 0;
    }
    // 5: call [register+disp32]
    if (at(6) == 0xFF && (inRange(at(5), 0x90, 0x93) || inRange(at(5), 0x95, 0x97)))
        return at(7) == 0x41 ? r - 7 : r - 6;
    // 6, 7, 8: call [rsp], [rsp+disp8], [rsp+disp32]
    if (at(3) == 0xFF && at(2) == 0x14 && at(1) == 0x24) return r - 3;
    if (at(4) == 0xFF && at(3) == 0x54 && at(2) == 0x24) return r - 4;
    if (at(7) == 0xFF && at(6) == 0x94 && at(5) == 0x24) return r - 7;
    // 9: call [rip+disp32], only when the pointer it reads is readable
    if (at(6) == 0xFF && at(5) == 0x15) {
        const std::uintptr_t slot = r + static_cast<std::intptr_t>(readRel32(&b[4]));
        if (readable(slot, sizeof(std::uintptr_t))) return r - 6;
    }
    return 0;
}

void AddCallStackEntry(std::uintptr_t address, bool isFirst, StackWalkState& state) {
    // The test comes before the insertion, so the list can reach kMaxStackEntries + 1 entries
    // before `cut` is set.
    if (state.list->size() > kMaxStackEntries) {
        state.cut = true;
        return;
    }
    LocationRecord record;
    if (state.resolve) {
        ResolveAddress(address, state.threadId, record, isFirst, state.ownStack);
    } else {
        record.kind = kLocationModule;
        record.ownStack = state.ownStack ? 1 : 0;
        record.firstEntry = isFirst ? 1 : 0;
        record.threadId = state.threadId;
        record.address = address;
    }
    // The first entry, where the walk begins, is kept whatever its kind. Others dropped here do
    // not count as seen.
    if (!isFirst && !state.kindsKept.test(record.kind)) return;
    // A skip of -1 turns off the maximum as well. With skip 2 and maximum 3, the entries seen as 0
    // and 1 are passed over, 2 to 4 are stored, and later ones are only counted.
    if (state.skip == -1 ||
        (state.seen >= state.skip && (state.maximum < 0 || state.added < state.maximum))) {
        state.list->push_back(std::move(record));
        ++state.added;
    }
    ++state.seen;
}

void ScanStackForReturnAddresses(StackWalkState& state, std::uintptr_t firstAddress,
                                 std::uintptr_t stackStart, std::uintptr_t stackEnd) {
    // Remembers where this scan's entries begin, for the cleaning at the end.
    state.countBefore = state.list->size();
    if (firstAddress) AddCallStackEntry(firstAddress, true, state);
    std::uintptr_t end = stackEnd;
    // The order is checked first, because the unsigned difference would wrap for an end below the
    // start.
    if (end > stackStart && end - stackStart > kMaxStackScanBytes)
        end = stackStart + kMaxStackScanBytes;
    const auto code = executableRanges();
    constexpr std::size_t kSlot = sizeof(std::uintptr_t);
    stackStart &= ~(kSlot - 1); // slots are aligned
    constexpr std::size_t kWindow = 400;
    std::uint8_t window[kWindow];
    std::size_t windowSize = 0, windowAt = 0;
    // The second condition stops the loop if `p` wraps at the top of the address space.
    for (std::uintptr_t p = stackStart; p <= end && p >= stackStart; p += kSlot) {
        if (windowAt + kSlot > windowSize) {
            // One readability test (a checked copy) per window, not per slot.
            windowAt = 0;
            windowSize = 0;
            // Near the edge of readable memory the full window fails and single slots are tried.
            // For an unreadable slot both counters stay 0, so the next slot starts a new attempt.
            if (ReadMemorySafely(p, window, kWindow))
                windowSize = kWindow;
            else if (ReadMemorySafely(p, window, kSlot))
                windowSize = kSlot;
            else
                continue;
        }
        std::uintptr_t r;
        std::memcpy(&r, window + windowAt, kSlot);
        windowAt += kSlot;
        // This cheap test discards most data words before any code bytes are read.
        if (!inExecutable(code, r)) continue;
        std::uintptr_t callee = 0;
        const std::uintptr_t call = CallInstructionBefore(r, true, &callee);
        if (!call) continue;
        // A direct call also tells which function it entered. That function goes in before the
        // call, since the list runs from the innermost frame outwards.
        if (callee && state.followCallee) {
            const std::uintptr_t target = skipJumpThunk(callee);
            std::uint8_t head[5];
            if (ReadMemorySafely(target, head, 5) && head[0] != 0xE8)
                AddCallStackEntry(target, false, state);
        }
        AddCallStackEntry(call, false, state);
    }
    CleanCallStack(state.countBefore, state);
}

namespace {

// Marks where the walk starts: at the frame with `fromReturnAddress` if that is not zero,
// otherwise at the first frame above `stackStart`. `count` includes frames that the filters drop.
struct UnwindContext {
    StackWalkState* state;
    std::uintptr_t stackStart;
    std::uintptr_t fromReturnAddress;
    bool started;
    int count;
};

_Unwind_Reason_Code unwindFrame(_Unwind_Context* context, void* data) {
    auto& u = *static_cast<UnwindContext*>(data);
    int beforeInstruction = 0;
    const std::uintptr_t ip = _Unwind_GetIPInfo(context, &beforeInstruction);
    const std::uintptr_t cfa = _Unwind_GetCFA(context);
    if (ip == 0) return _URC_END_OF_STACK;
    if (!u.started) {
        // The stack grows downwards, so the walker's own frames lie lowest. They are passed over
        // until the wanted frame comes up.
        if (u.fromReturnAddress ? ip != u.fromReturnAddress : cfa <= u.stackStart)
            return _URC_NO_REASON;
        u.started = true;
    }
    AddCallStackEntry(CallAddressOfFrame(ip, beforeInstruction != 0), false, *u.state);
    ++u.count;
    // Any code other than _URC_NO_REASON makes the unwinder stop.
    return u.state->list->size() > kMaxStackEntries ? _URC_END_OF_STACK : _URC_NO_REASON;
}

_Unwind_Reason_Code collectCallAddress(_Unwind_Context* context, void* data) {
    auto& u = *static_cast<std::pair<std::uintptr_t, std::vector<std::uintptr_t>>*>(data);
    int beforeInstruction = 0;
    const std::uintptr_t ip = _Unwind_GetIPInfo(context, &beforeInstruction);
    if (ip == 0) return _URC_END_OF_STACK;
    // An empty vector means that the starting frame has not been met yet.
    if (u.second.empty() && ip != u.first) return _URC_NO_REASON;
    u.second.push_back(CallAddressOfFrame(ip, beforeInstruction != 0));
    return u.second.size() > kMaxStackEntries ? _URC_END_OF_STACK : _URC_NO_REASON;
}

} // namespace

std::uintptr_t CallAddressOfFrame(std::uintptr_t ip, bool beforeInstruction) {
    // A return address stands behind its call; a signal frame's address is the instruction
    // itself.
    if (beforeInstruction) return ip;
    // The unwinder supplied this address, so the looser test is enough. If no call is recognised,
    // ip - 1 still lies inside the calling instruction; `ip` itself may already belong to the next
    // line or function.
    const std::uintptr_t call = CallInstructionBefore(ip, false);
    return call ? call : ip - 1;
}

std::vector<std::uintptr_t> UnwoundCallAddresses(std::uintptr_t fromReturnAddress) {
    std::pair<std::uintptr_t, std::vector<std::uintptr_t>> walk{fromReturnAddress, {}};
    _Unwind_Backtrace(collectCallAddress, &walk);
    // A member of a local pair is not moved by itself on return; without std::move the vector
    // would be copied.
    return std::move(walk.second);
}

int UnwindOwnStack(StackWalkState& state, std::uintptr_t stackStart,
                   std::uintptr_t fromReturnAddress) {
    UnwindContext context{&state, stackStart, fromReturnAddress, false, 0};
    _Unwind_Backtrace(unwindFrame, &context);
    return context.count;
}

TZidezoStackList BuildCallStack(std::uintptr_t firstAddress, std::uintptr_t stackStart,
                                std::uintptr_t stackEnd, LocationKinds kindsKept, int maximum,
                                int skip, bool followCallee, bool ownStack,
                                std::uint32_t threadId) {
    TZidezoStackList list;
    StackWalkState state;
    state.list = &list;
    state.kindsKept = kindsKept;
    state.maximum = maximum;
    state.skip = skip;
    state.followCallee = followCallee;
    state.ownStack = ownStack;
    state.threadId = threadId;
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    // Only the stack this function runs on can be unwound. A handler on an alternate signal stack
    // lies outside the range, so the interrupted stack is scanned instead.
    const bool onThisStack = here >= stackStart && here < stackEnd;
    if (onThisStack) {
        state.countBefore = 0;
        if (firstAddress) AddCallStackEntry(firstAddress, true, state);
        if (UnwindOwnStack(state, stackStart) > 0) {
            CleanCallStack(0, state);
            return list;
        }
        // The scan adds the first address again, so the list and both counters start over;
        // otherwise it would appear twice and use up skip or maximum.
        list.clear();
        state.seen = state.added = 0;
    }
    ScanStackForReturnAddresses(state, firstAddress, stackStart, stackEnd);
    return list;
}

TZidezoStackList CurrentCallStack(LocationKinds kindsKept, int skip) {
    TZidezoStackList list;
    StackWalkState state;
    state.list = &list;
    state.kindsKept = kindsKept;
    state.skip = skip > 0 ? skip : -1;
    state.ownStack = true;
    state.threadId = static_cast<std::uint32_t>(gettid());
    // The return address of this very call makes the caller the first frame, leaving out this
    // function and the walker.
    const auto returnAddress = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    UnwindOwnStack(state, 0, returnAddress);
    CleanCallStack(0, state);
    return list;
}

namespace {

bool sameModule(const LocationRecord& a, const LocationRecord& b) {
    // Records without a module count as lying in the same one, since both give 0.
    const std::uintptr_t la = a.module ? a.module->loadAddress : 0;
    const std::uintptr_t lb = b.module ? b.module->loadAddress : 0;
    return la == lb;
}

bool sameProcedure(const LocationRecord& a, const LocationRecord& b) {
    return a.unitName == b.unitName && a.className == b.className &&
           a.procedureName == b.procedureName;
}

bool sameThread(const LocationRecord& a, const LocationRecord& b) {
    return a.threadId == b.threadId && a.ownStack == b.ownStack;
}

bool namedKind(std::uint8_t kind) {
    return kind >= 2 && kind <= 4;
}

} // namespace

void CleanCallStack(std::size_t start, StackWalkState& state) {
    auto& list = *state.list;
    const std::size_t n = list.size();
    // Repeats: an entry whose address comes again in one of the next two named entries of the
    // same module is hidden.
    for (std::size_t i = n >= 2 ? n - 2 : 0; n >= 2 && i + 1 > start && i < n; --i) {
        if (namedKind(list[i].kind)) {
            const auto nextOf = [&](std::size_t from) {
                for (std::size_t j = from + 1; j < n; ++j)
                    if (namedKind(list[j].kind) && sameModule(list[j], list[i])) return j;
                return n;
            };
            const std::size_t j = nextOf(i);
            if (j < n) {
                if (list[j].address == list[i].address) {
                    list[i].kind = 0;
                } else {
                    const std::size_t k = nextOf(j);
                    if (k < n && list[k].address == list[i].address) list[i].kind = 0;
                }
            }
        }
        // The index is unsigned and would wrap below zero at the next step.
        if (i == 0) break;
    }
    // Stale frames: an entry at the first line of its procedure, with an earlier entry of the same
    // procedure further on in it, hides what lies between them.
    for (std::size_t e = n; e-- > 1;) {
        if (list[e].kind != 4 || list[e].lineOffset != 0) continue;
        std::size_t i = e - 1;
        const auto walking = [&](std::size_t at) {
            return sameThread(list[at], list[e]) &&
                   (!sameProcedure(list[at], list[e]) || list[at].lineOffset == 0);
        };
        // Walks towards the inner frames past other procedures and further first-line entries,
        // stopping at another thread or at the same procedure further on.
        while (i > 0 && walking(i))
            --i;
        // Index 0 was reached without a match, so nothing is hidden.
        if (walking(i)) continue;
        // With Foo at offset 7 in entry 1 and at offset 0 in entry 4, entries 2 and 3 are hidden.
        if (sameThread(list[i], list[e]) && sameProcedure(list[i], list[e]) &&
            list[i].lineOffset > 0 && e - i > 1)
            for (std::size_t k = i + 1; k < e; ++k)
                list[k].kind = 0;
    }
}

// Kind 4 is shown whatever the flags; flags of 0x03 give kinds 2, 3 and 4.
LocationKinds ModuleKindsShown(std::uint8_t stackFlags) {
    LocationKinds kinds;
    kinds.set(4);
    if (stackFlags & 0x01) kinds.set(2);
    if (stackFlags & 0x02) kinds.set(3);
    return kinds;
}

bool IsNearAddress(std::uintptr_t a, std::uintptr_t b) {
    // Subtracts the smaller from the larger, as the unsigned difference would wrap the other way
    // round. A distance of 64 is still near, 65 is not.
    return (a > b ? a - b : b - a) <= 64;
}

} // namespace quorvel::crash
