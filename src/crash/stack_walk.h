#pragma once

// Call stacks. The calling thread's own stack is walked frame by frame with the compiler's
// unwinder (the call-frame information of every module); where that finds nothing, and for the
// saved stack memory of other threads, the raw stack is scanned for return addresses that stand
// just behind a CALL instruction (x86-64 encodings). A clean-up then hides repeated and stale
// entries. Every byte of code or stack is read only after a readability check.

#include "crash/address_resolution.h"

#include <bitset>
#include <cstdint>
#include <vector>

namespace quorvel::crash {

// Index 0 is the newest call. At most 1025 entries: one is added only while it holds 1024 or
// fewer.
struct TZidezoStackList : std::vector<LocationRecord> {
    using std::vector<LocationRecord>::vector;
    // The stacks (of threads, or copies of their starters' stacks) the cap cut short or left out
    // whole; the report says so.
    std::size_t stacksCut = 0;
};
inline constexpr std::size_t kMaxStackEntries = 1024;
// The raw scan never reads more than this much stack.
inline constexpr std::uintptr_t kMaxStackScanBytes = 102400;

using LocationKinds = std::bitset<5>;
inline const LocationKinds kAllLocationKinds{0b11111};

struct StackWalkState {
    TZidezoStackList* list = nullptr;
    std::size_t countBefore = 0;
    LocationKinds kindsKept = kAllLocationKinds;
    int maximum = -1; // entries to add, -1 for no limit
    int skip = -1;    // candidates to pass over first, -1 for none
    bool followCallee = false;
    bool resolve = true;
    bool ownStack = true;
    std::uint32_t threadId = 0;
    int seen = 0;
    int added = 0;
    bool cut = false; // an entry was refused because the list was full
};

// A walk of a thread's stack memory from `stackStart` (its lowest live address, the stack pointer
// at the error) up to `stackEnd` (its top), with `firstAddress` (0 for none) as the first entry.
// On the calling thread's own stack the frames come from the unwinder; otherwise, or when the
// unwinder finds nothing, from the raw scan.
TZidezoStackList BuildCallStack(std::uintptr_t firstAddress, std::uintptr_t stackStart,
                                std::uintptr_t stackEnd, LocationKinds kindsKept, int maximum,
                                int skip, bool followCallee, bool ownStack, std::uint32_t threadId);

// The calling thread's stack from its caller on, frame by frame (resolved).
TZidezoStackList CurrentCallStack(LocationKinds kindsKept = kAllLocationKinds, int skip = 0);

// The raw scan of stack memory (then the clean-up).
void ScanStackForReturnAddresses(StackWalkState& state, std::uintptr_t firstAddress,
                                 std::uintptr_t stackStart, std::uintptr_t stackEnd);
// Frame-based walk of the calling thread from the unwinder, keeping frames whose stack lies above
// `stackStart` and, with `fromReturnAddress`, only from the frame that returns there on; return
// addresses become call addresses. Returns the number of frames handed to AddCallStackEntry.
int UnwindOwnStack(StackWalkState& state, std::uintptr_t stackStart,
                   std::uintptr_t fromReturnAddress = 0);

// The address a frame of the unwinder stands for, as the raw scan names it: the call instruction
// before a return address, or, for the frame a signal interrupted, the instruction itself.
std::uintptr_t CallAddressOfFrame(std::uintptr_t ip, bool beforeInstruction);
// The calling thread's frames from the one that returns to `fromReturnAddress` on, as call
// addresses (at most 1025); empty when no frame returns there.
std::vector<std::uintptr_t> UnwoundCallAddresses(std::uintptr_t fromReturnAddress);

void AddCallStackEntry(std::uintptr_t address, bool isFirst, StackWalkState& state);
void CleanCallStack(std::size_t start, StackWalkState& state);

// The address of the CALL instruction that `returnAddress` stands behind, or 0 when the bytes
// before it are no call. `callee` receives the target of a direct call (0 otherwise). `strict`
// applies the raw scan's extra condition on calls through [register+disp8] (a MOV before them).
// The bytes are read only when readable.
std::uintptr_t CallInstructionBefore(std::uintptr_t returnAddress, bool strict,
                                     std::uintptr_t* callee = nullptr);

// Kind 4 always; 2 with stack flag 0x01; 3 with stack flag 0x02.
LocationKinds ModuleKindsShown(std::uint8_t stackFlags);
bool IsNearAddress(std::uintptr_t a, std::uintptr_t b);

} // namespace quorvel::crash
