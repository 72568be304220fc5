// Call stacks: the CALL forms in front of a return address, the raw stack scan, and the clean-up of
// repeated and stale entries.

#include "crash/modules.h"
#include "crash/stack_walk.h"
#include "crash/sys_services.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <string>
#include <vector>

namespace quorvel::crash {
namespace {

// A page of code bytes whose return-address candidates the forms are tested at.
class CodePage {
public:
    // Only the first of the two mapped pages is kept, which makes base() + 4096 an address whose
    // read must fail. The 0xCC filling contains neither 0xE8 nor 0xFF, so the bytes around a case
    // cannot pass for a call.
    CodePage() {
        page_ = static_cast<std::uint8_t*>(
            mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        std::memset(page_, 0xCC, 8192);
        munmap(page_ + 4096, 4096); // the second page is unreadable
    }
    ~CodePage() { munmap(page_, 4096); }
    // Puts `bytes` so that they end just before the returned return address.
    std::uintptr_t place(std::size_t at, std::vector<std::uint8_t> bytes) {
        // Nothing checks the range here: `at` plus the size must stay within the 4096 bytes that
        // remain mapped. Placing a block of the same length at the same offset gives the same
        // return address.
        std::memcpy(page_ + at, bytes.data(), bytes.size());
        return reinterpret_cast<std::uintptr_t>(page_ + at + bytes.size());
    }
    std::uintptr_t base() const { return reinterpret_cast<std::uintptr_t>(page_); }

private:
    std::uint8_t* page_;
};

TEST(CallForms, EachFormGivesItsCallAddress) {
    CodePage code;
    struct Case {
        std::vector<std::uint8_t> bytes;
        int back; // bytes from the return address to the call; 0 for no call
        const char* form;
    };
    // Zero displacements make the E8 and FF 15 cases refer to the return address itself, which
    // lies in the readable page. A prefix belongs to the call, so 41 FF D3 goes back 3 bytes; a
    // MOV in front does not.
    const Case cases[] = {
        {{0xE8, 0x00, 0x00, 0x00, 0x00}, 5, "call rel32 to a readable target"},
        {{0xFF, 0xD0}, 2, "call eax"},
        {{0x41, 0xFF, 0xD3}, 3, "call r11"},
        {{0xFF, 0x13}, 2, "call [ebx]"},
        {{0x48, 0x8B, 0x07, 0xFF, 0x50, 0x10}, 3, "call [eax+disp8] behind a MOV"},
        {{0x90, 0x90, 0x90, 0xFF, 0x50, 0x10}, 0, "call [eax+disp8] without a MOV"},
        {{0xFF, 0x90, 0x10, 0x00, 0x00, 0x00}, 6, "call [eax+disp32]"},
        {{0xFF, 0x14, 0x24}, 3, "call [esp]"},
        {{0xFF, 0x54, 0x24, 0x08}, 4, "call [esp+disp8]"},
        {{0xFF, 0x94, 0x24, 0x08, 0x00, 0x00, 0x00}, 7, "call [esp+disp32]"},
        {{0xFF, 0x15, 0x00, 0x00, 0x00, 0x00}, 6, "call [rip+disp32] with a readable pointer"},
        {{0x90, 0x90, 0x90, 0x90, 0x90}, 0, "no call"},
    };
    std::size_t at = 64;
    for (const Case& c : cases) {
        const std::uintptr_t r = code.place(at, c.bytes);
        const std::uintptr_t expected = c.back ? r - static_cast<std::uintptr_t>(c.back) : 0;
        EXPECT_EQ(CallInstructionBefore(r, true), expected) << c.form;
        at += 64;
    }
    // A direct call whose target is unreadable adds nothing.
    const std::uintptr_t r = code.place(2048, {0xE8, 0, 0, 0, 0});
    // The displacement counts from the return address, which is known only once the block is
    // placed, so the call is written twice. With r at offset 2053 and the target at 4096 + 16 =
    // 4112, it is 2059.
    const auto rel = static_cast<std::int32_t>(code.base() + 4096 + 16 - r);
    std::uint8_t patch[4];
    std::memcpy(patch, &rel, 4);
    const std::uintptr_t r2 = code.place(2048, {0xE8, patch[0], patch[1], patch[2], patch[3]});
    ASSERT_EQ(r, r2);
    EXPECT_EQ(CallInstructionBefore(r2, true), 0u);
    // A direct call names its target.
    const std::uintptr_t back = code.base() + 3205;
    // The call at 3200 is 5 bytes long and returns to 3205; a target at offset 16 gives 16 - 3205
    // = -3189, a call backwards.
    const auto toStart = static_cast<std::int32_t>(code.base() + 16 - back);
    std::memcpy(patch, &toStart, 4);
    const std::uintptr_t r3 = code.place(3200, {0xE8, patch[0], patch[1], patch[2], patch[3]});
    std::uintptr_t callee = 0;
    EXPECT_EQ(CallInstructionBefore(r3, true, &callee), r3 - 5);
    EXPECT_EQ(callee, code.base() + 16);
    // The condition on [register+disp8] holds only for the raw scan.
    const std::uintptr_t noMov = code.place(3000, {0x90, 0x90, 0x90, 0xFF, 0x50, 0x10});
    EXPECT_EQ(CallInstructionBefore(noMov, false), noMov - 3);
}

// The address of a local marks the low end of the scan and the top of the stack its high end, so
// the callers' frames lie in between. Without noinline this function and scanMiddle might have no
// frames and return addresses of their own.
[[gnu::noinline]] TZidezoStackList scanHere() {
    volatile char anchor = 0;
    const auto start = reinterpret_cast<std::uintptr_t>(&anchor);
    TZidezoStackList list;
    StackWalkState state;
    state.list = &list;
    ScanStackForReturnAddresses(state, 0, start, GetStackTop());
    asm volatile("" ::: "memory");
    return list;
}
// The empty asm after the call keeps it from being turned into a jump at the end of the function,
// which would leave no return address into scanMiddle to find.
[[gnu::noinline]] TZidezoStackList scanMiddle() {
    TZidezoStackList list = scanHere();
    asm volatile("" ::: "memory");
    return list;
}

TEST(RawScan, FindsTheCallersOnTheStack) {
    const TZidezoStackList list = scanMiddle();
    bool middle = false, test = false;
    for (const LocationRecord& r : list) {
        if (r.kind == 0) continue;
        middle = middle || r.procedureName.find("scanMiddle") != std::string::npos;
#if QUORVEL_MINIMAL_DEBUG_INFO // names without their classes
        test = test || (r.procedureName == "TestBody" &&
                        r.unitName.find("stack_walk_test.cpp") != std::string::npos);
#else
        // Google Test builds this class name from the suite and test names, so renaming the test
        // means changing the text here.
        test =
            test || r.className.find("RawScan_FindsTheCallersOnTheStack_Test") != std::string::npos;
#endif
    }
    EXPECT_TRUE(middle);
    EXPECT_TRUE(test);
    if (!test)
        for (const LocationRecord& r : list)
            ADD_FAILURE() << int(r.kind) << " " << r.unitName << " " << r.className << " "
                          << r.procedureName << " " << r.line << "[" << r.lineOffset << "]";
    EXPECT_LE(list.size(), kMaxStackEntries + 1);
}

TEST(RawScan, RangeIsCutTo102400Bytes) {
    // A range of 1 MB of unreadable memory is scanned only for its first 102400 bytes: nothing
    // is read and nothing is added.
    void* area = mmap(nullptr, 1 << 20, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    TZidezoStackList list;
    StackWalkState state;
    state.list = &list;
    const auto start = reinterpret_cast<std::uintptr_t>(area);
    ScanStackForReturnAddresses(state, 0x1234, start, start + (1 << 20));
    // The one entry can only stem from the address 0x1234 handed in, since the area itself cannot
    // be read.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].firstEntry, 1);
    munmap(area, 1 << 20);
}

// Unit, thread and stack flag are the same for each entry, so entries in a list differ only in the
// four arguments.
LocationRecord entry(std::uint8_t kind, std::uintptr_t address, const char* procedure,
                     std::uint32_t lineOffset) {
    LocationRecord r;
    r.kind = kind;
    r.address = address;
    r.unitName = "u.cpp";
    r.procedureName = procedure;
    r.lineOffset = lineOffset;
    r.threadId = 1;
    r.ownStack = 1;
    return r;
}

TEST(CleanUp, RepeatedAddressesAreHidden) {
    TZidezoStackList list = {entry(4, 0x100, "a", 3), entry(4, 0x200, "b", 2),
                             entry(4, 0x100, "a", 3), entry(4, 0x300, "c", 1)};
    StackWalkState state;
    state.list = &list;
    CleanCallStack(0, state);
    // Hiding sets the kind to 0 and leaves the entry in the list, so indexes do not shift. Of the
    // pair at 0x100 the earlier one is hidden and the later one, index 2, stays.
    EXPECT_EQ(list[0].kind, 0) << "the same address two named entries later";
    EXPECT_EQ(list[1].kind, 4);
    EXPECT_EQ(list[2].kind, 4);
    EXPECT_EQ(list[3].kind, 4);
}

TEST(CleanUp, StaleFramesBetweenAProcedureStartAndItsBodyAreHidden) {
    // Entry 3 stands at the first line of "p"; entry 0 lies further inside "p": the two entries
    // between them are stale.
    TZidezoStackList list = {entry(4, 0x10, "p", 5), entry(4, 0x20, "q", 0), entry(4, 0x30, "r", 2),
                             entry(4, 0x40, "p", 0)};
    StackWalkState state;
    state.list = &list;
    CleanCallStack(0, state);
    EXPECT_EQ(list[0].kind, 4);
    EXPECT_EQ(list[1].kind, 0);
    EXPECT_EQ(list[2].kind, 0);
    EXPECT_EQ(list[3].kind, 4);
    // Without an entry further inside the procedure nothing is hidden.
    TZidezoStackList other = {entry(4, 0x10, "x", 5), entry(4, 0x20, "q", 0),
                              entry(4, 0x40, "p", 0)};
    state.list = &other;
    CleanCallStack(0, state);
    for (const auto& r : other)
        EXPECT_EQ(r.kind, 4);
}

TEST(StackList, StopsGrowingAt1025) {
    TZidezoStackList list;
    StackWalkState state;
    state.list = &list;
    state.resolve = false;
    // The addresses are invented and belong to no module, which is why resolving is off. Of the
    // 2000 offered, the list keeps one more than kMaxStackEntries.
    for (int i = 0; i < 2000; ++i)
        AddCallStackEntry(0x1000 + static_cast<std::uintptr_t>(i), false, state);
    EXPECT_EQ(list.size(), kMaxStackEntries + 1);
}

TEST(StackList, SkipAndMaximum) {
    TZidezoStackList list;
    StackWalkState state;
    state.list = &list;
    state.resolve = false;
    state.skip = 2;
    state.maximum = 3;
    // Addresses 0 and 1 are skipped, 2, 3 and 4 fill the maximum, and 5 to 9 are dropped. Skipped
    // entries do not count towards the maximum.
    for (int i = 0; i < 10; ++i)
        AddCallStackEntry(static_cast<std::uintptr_t>(i), false, state);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].address, 2u);
    EXPECT_EQ(list[2].address, 4u);
}

TEST(StackList, KindsShownAndNearAddresses) {
    // Level 0 sets bit 4 alone, level 1 adds bit 2, and level 3 has bit 3 as well.
    EXPECT_EQ(ModuleKindsShown(0), LocationKinds(0b10000));
    EXPECT_EQ(ModuleKindsShown(1), LocationKinds(0b10100));
    EXPECT_EQ(ModuleKindsShown(3), LocationKinds(0b11100));
    // A distance of 64 is still near, 65 is not. The order of the arguments must not matter, so a
    // plain unsigned 100 - 164, which wraps to a huge value, would not do.
    EXPECT_TRUE(IsNearAddress(100, 164));
    EXPECT_FALSE(IsNearAddress(100, 165));
    EXPECT_TRUE(IsNearAddress(164, 100));
}

} // namespace
} // namespace quorvel::crash
