// Code hooking on the test's own routines: trampolines (with short jumps, calls and RIP-relative
// operands among the moved bytes), virtual slots and the global offset table; each undone, the
// original behaving as before. The instruction lengths against the known encodings.

#include "crash/code_hooks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <unistd.h>

extern "C" {
int qv_short_jump(int x); // test %edi,%edi; jz 1f; mov $1,%eax; ret; 1: mov $2,%eax; ret
int qv_call_first(int x); // call qv_ten; add %edi,%eax; ret
int qv_rip_first(int x);  // mov qv_value(%rip),%eax; add %edi,%eax; ret
int qv_value = 40;
}

asm(R"(
    .text
    .p2align 4
    .globl qv_short_jump
    .type qv_short_jump, @function
qv_short_jump:
    test %edi, %edi
    jz 1f
    mov $1, %eax
    ret
1:  mov $2, %eax
    ret
    .size qv_short_jump, .-qv_short_jump

    .p2align 4
qv_ten:
    mov $10, %eax
    ret

    .p2align 4
    .globl qv_call_first
    .type qv_call_first, @function
qv_call_first:
    call qv_ten
    add %edi, %eax
    ret
    .size qv_call_first, .-qv_call_first

    .p2align 4
    .globl qv_rip_first
    .type qv_rip_first, @function
qv_rip_first:
    mov qv_value(%rip), %eax
    add %edi, %eax
    ret
    .size qv_rip_first, .-qv_rip_first
)");

namespace hooked {

// Outside the anonymous namespace, so that the compiler cannot know every class and call the
// methods directly.
struct Shape {
    virtual int Sides() const { return 3; }
    virtual int Corners() const { return 3; }
    virtual ~Shape() = default;
};

[[gnu::noinline]] int sidesOf(const Shape& s) {
    return s.Sides();
}
[[gnu::noinline]] int cornersOf(const Shape& s) {
    return s.Corners();
}

int FourSides(const Shape*) {
    return 4;
}
int FiveSides(const Shape*) {
    return 5;
}

} // namespace hooked

namespace {

using namespace quorvel::crash;
using namespace hooked;
using Routine = int (*)(int);

[[gnu::noinline]] int Tripled(int x) {
    int sum = 0;
    for (int i = 0; i < 3; ++i)
        sum += x;
    asm volatile("" : "+r"(sum));
    return sum + 1;
}

int Negated(int x) {
    return -x;
}

// Calls through a pointer the compiler cannot see through, so the patched code runs.
int call(Routine routine, int x) {
    volatile Routine r = routine;
    return r(x);
}

TEST(CodeHooks, InstructionLengths) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool mode64;
        bool known;
        std::size_t length;
    };
    const Case cases[] = {
        {{0xE8, 1, 2, 3, 4}, false, true, 5},                   // call rel32
        {{0x0F, 0x84, 1, 2, 3, 4}, false, true, 6},             // jz rel32
        {{0x66, 0xB8, 1, 2}, false, true, 4},                   // mov ax, imm16
        {{0x0F, 0x04}, false, false, 1},                        // unknown
        {{0x55}, true, true, 1},                                // push rbp
        {{0x48, 0x89, 0xE5}, true, true, 3},                    // mov rbp, rsp
        {{0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8}, true, true, 10}, // mov rax, imm64
        {{0xB8, 1, 2, 3, 4}, true, true, 5},                    // mov eax, imm32
        {{0x8B, 0x05, 1, 2, 3, 4}, true, true, 6},              // mov eax, [rip+disp32]
        {{0x48, 0x83, 0xEC, 0x28}, true, true, 4},              // sub rsp, 0x28
        {{0x48, 0x81, 0xEC, 1, 2, 3, 4}, true, true, 7},        // sub rsp, imm32
        {{0x8B, 0x44, 0x24, 0x08}, true, true, 4},              // mov eax, [rsp+8] (SIB)
        {{0xF3, 0x0F, 0x1E, 0xFA}, true, true, 4},              // endbr64
        {{0x0F, 0x1F, 0x44, 0x00, 0x00}, true, true, 5},        // nopl 0(rax,rax)
        {{0xC3}, true, true, 1},                                // ret
        {{0xC2, 8, 0}, true, true, 3},                          // ret imm16
        {{0xC5, 0xF8, 0x77}, true, false, 1},                   // a vector instruction: not decoded
        {{0xF7, 0xC1, 1, 0, 0, 0}, true, true, 6},              // test ecx, imm32
        {{0xF7, 0xD1}, true, true, 2},                          // not ecx
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> buffer = c.bytes;
        buffer.resize(32, 0x90);
        std::size_t length = 0;
        EXPECT_EQ(GetInstructionLength(buffer.data(), length, c.mode64), c.known)
            << int(c.bytes[0]);
        EXPECT_EQ(length, c.length) << int(c.bytes[0]);
    }
    // The routine with a short jump returns after 10 bytes.
    EXPECT_EQ(RoutineLength(reinterpret_cast<const void*>(&qv_short_jump), 64), 10u);
    std::vector<std::uint8_t> noReturn(64, 0x90);
    EXPECT_EQ(RoutineLength(noReturn.data(), 32), 1u);
}

TEST(CodeHooks, TrampolineRunsTheOriginalAndTheHookIsUndone) {
    ASSERT_EQ(call(&Tripled, 5), 16);
    void* trampoline = HookRoutine(reinterpret_cast<void*>(&Tripled),
                                   reinterpret_cast<void*>(&Negated), "Tripled");
    ASSERT_NE(trampoline, nullptr);
    EXPECT_EQ(call(&Tripled, 5), -5);
    EXPECT_EQ(call(reinterpret_cast<Routine>(trampoline), 5), 16);
    // Hooking again gives the same trampoline and patches nothing more.
    EXPECT_EQ(HookRoutine(reinterpret_cast<void*>(&Tripled), reinterpret_cast<void*>(&Negated),
                          "Tripled"),
              trampoline);
    EXPECT_TRUE(RestoreRoutine(reinterpret_cast<void*>(&Tripled)));
    EXPECT_EQ(call(&Tripled, 5), 16);
    EXPECT_FALSE(RestoreRoutine(reinterpret_cast<void*>(&Tripled)));
    EXPECT_THROW(HookRoutine(nullptr, reinterpret_cast<void*>(&Negated), "null"), EProcNull);
}

TEST(CodeHooks, MovedBytesWithJumpsCallsAndRipOperands) {
    struct Case {
        const char* name;
        Routine routine;
        int argument;
        int original;
    };
    const Case cases[] = {
        {"short jump taken", &qv_short_jump, 0, 2},
        {"short jump not taken", &qv_short_jump, 1, 1},
        {"call", &qv_call_first, 2, 12},
        {"rip operand", &qv_rip_first, 1, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(call(c.routine, c.argument), c.original);
        auto* trampoline = reinterpret_cast<Routine>(HookRoutine(
            reinterpret_cast<void*>(c.routine), reinterpret_cast<void*>(&Negated), c.name));
        EXPECT_EQ(call(c.routine, c.argument), -c.argument);
        EXPECT_EQ(call(trampoline, c.argument), c.original);
        EXPECT_TRUE(RestoreRoutine(reinterpret_cast<void*>(trampoline))); // by its trampoline
        EXPECT_EQ(call(c.routine, c.argument), c.original);
    }
}

TEST(CodeHooks, VirtualSlots) {
    Shape* shape = new Shape; // through the heap, so calls go through the table
    void** vtable = *reinterpret_cast<void***>(shape);
    void* original = ReplaceVirtualMethod(vtable, 0, reinterpret_cast<void*>(&FourSides));
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(sidesOf(*shape), 4);
    EXPECT_EQ(cornersOf(*shape), 3); // the other slot is untouched
    // Replacing again with the same method gives the first replaced method.
    EXPECT_EQ(ReplaceVirtualMethod(vtable, 0, reinterpret_cast<void*>(&FourSides)), original);
    EXPECT_TRUE(RestoreVirtualMethod(vtable, 0));
    EXPECT_EQ(sidesOf(*shape), 3);
    EXPECT_FALSE(RestoreVirtualMethod(vtable, 0));
    delete shape;
}

[[gnu::noinline]] pid_t parentId() {
    return getppid();
}

pid_t FakeParent() {
    return 4242;
}

TEST(CodeHooks, ImportsOfTheProgram) {
    const pid_t real = parentId();
    ASSERT_NE(real, 4242);
    void* replaced = nullptr;
    ASSERT_TRUE(PatchImports({""}, "libc.so.6", false, replaced,
                             reinterpret_cast<void*>(&FakeParent), "getppid"));
    EXPECT_NE(replaced, nullptr);
    EXPECT_EQ(parentId(), 4242);
    UndoAllHooks();
    EXPECT_EQ(parentId(), real);
    // A routine the program does not import: nothing to patch; one nobody exports: an error
    // unless failing is allowed.
    EXPECT_FALSE(PatchImports({""}, "libc.so.6", true, replaced,
                              reinterpret_cast<void*>(&FakeParent), "getsid"));
    EXPECT_NE(replaced, nullptr);
    EXPECT_FALSE(PatchImports({""}, "libc.so.6", true, replaced,
                              reinterpret_cast<void*>(&FakeParent), "no_such_routine"));
    EXPECT_THROW(PatchImports({""}, "libc.so.6", false, replaced,
                              reinterpret_cast<void*>(&FakeParent), "no_such_routine"),
                 EProcNull);
    // A module that is not loaded has no imports to patch.
    void* fake = reinterpret_cast<void*>(&FakeParent);
    EXPECT_THROW(PatchModuleImports(0x1000, "libc.so.6", fake, false, false, "x", fake),
                 EHookingError);
    EXPECT_EQ(PatchModuleImports(0x1000, "libc.so.6", fake, false, true, "x", fake), nullptr);
}

TEST(CodeHooks, UndoAllRestoresEverything) {
    Shape* shape = new Shape;
    void** vtable = *reinterpret_cast<void***>(shape);
    HookRoutine(reinterpret_cast<void*>(&Tripled), reinterpret_cast<void*>(&Negated), "Tripled");
    HookRoutine(reinterpret_cast<void*>(&qv_rip_first), reinterpret_cast<void*>(&Negated), "rip");
    ReplaceVirtualMethod(vtable, 1, reinterpret_cast<void*>(&FiveSides));
    EXPECT_EQ(cornersOf(*shape), 5);
    UndoAllHooks();
    EXPECT_EQ(call(&Tripled, 2), 7);
    EXPECT_EQ(call(&qv_rip_first, 2), 42);
    EXPECT_EQ(cornersOf(*shape), 3);
    delete shape;
}

} // namespace
