// Addresses of this test program's own functions resolve to this file and the lines the compiler
// numbered (__LINE__ is the independent oracle).

#include "crash/address_resolution.h"
#include "crash/crash_capture.h"
#include "crash/crash_handling.h"
#include "crash/debug_source.h"
#include "crash/leak_tracker.h"
#include "crash/modules.h"
#include "crash/stack_walk.h"
#include "crash/sys_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace quorvel::crash {
namespace {

// Returns the address its call returns to: the caller's line is the line of that call.
[[gnu::noinline]] std::uintptr_t returnAddressOfCall() {
    const auto address = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    asm volatile("" ::: "memory"); // no tail call
    return address;
}

// True when a resolved test body names its test: with full debug information as the method
// TestBody of the test's class; with minimal debug information by the method's name alone.
bool namesTestBody(const std::string& className, const std::string& procedureName,
                   const std::string& testClass) {
#if QUORVEL_MINIMAL_DEBUG_INFO
    return procedureName.find("TestBody") != std::string::npos;
#else
    return procedureName == "TestBody" && className.find(testClass) != std::string::npos;
#endif
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(AddressResolution, OwnFunctionResolvesToFileAndLine) {
    const int line = __LINE__ + 1;
    const std::uintptr_t returnAddress = returnAddressOfCall();
    LocationRecord record;
    ResolveAddress(returnAddress - 1, 7, record, false, true);
    ASSERT_NE(record.module, nullptr);
    EXPECT_EQ(record.kind, kLocationLine);
    EXPECT_TRUE(endsWith(record.unitName, "address_resolution_test.cpp")) << record.unitName;
    EXPECT_EQ(record.line, static_cast<std::uint32_t>(line));
    // The test body is a method of the class the test macro declares.
    EXPECT_TRUE(namesTestBody(record.className, record.procedureName,
                              "AddressResolution_OwnFunctionResolvesToFileAndLine_Test"))
        << record.className << " " << record.procedureName;
    EXPECT_GT(record.lineOffset, 0u);
    EXPECT_EQ(record.threadId, 7u);
}

// The same address through each source on its own: the program's data block (which the build
// appended to this test program) and the DWARF reader.
TEST(AddressResolution, BlockAndDwarfSourcesAgreeWithTheCompiler) {
    const int line = __LINE__ + 1;
    const std::uintptr_t address = returnAddressOfCall() - 1;
    const TZidezoModuleInfo* module = LookupModuleInfoAt(address);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->name, GetOwnModuleFileName());
    EXPECT_EQ(module->moduleKind, kModuleProgram);
    ASSERT_TRUE(module->hasDebugStream) << "the build appends a data block to this program";
    EXPECT_EQ(module->blockVersion, kLibraryBlockVersion);
    EXPECT_GT(module->buildDate, 45000.0); // a date after 2023

    LocationRecord fromBlock;
    fromBlock.module = module;
    ASSERT_TRUE(ResolveFromBlockLines(address, fromBlock));
    EXPECT_EQ(fromBlock.unitName, "tests/crash/address_resolution_test.cpp");
    EXPECT_EQ(fromBlock.line, static_cast<std::uint32_t>(line));
    EXPECT_EQ(fromBlock.procedureName, "TestBody");

    const auto dwarf = OpenDwarfDebugSource(module->name, module->loadAddress);
    ASSERT_TRUE(dwarf->HasDebugData());
    TELLocationInfo info;
    ASSERT_TRUE(dwarf->FindLocation(address, info));
    EXPECT_TRUE(endsWith(info.sourceName, "tests/crash/address_resolution_test.cpp"));
    EXPECT_EQ(info.lineNumber, line);
    const auto point = info.procedureName.rfind('.');
    EXPECT_TRUE(namesTestBody(point == std::string::npos ? "" : info.procedureName.substr(0, point),
                              info.procedureName.substr(point + 1),
                              "BlockAndDwarfSourcesAgreeWithTheCompiler_Test"))
        << info.procedureName;
    LocationRecord fromDwarf;
    fromDwarf.module = module;
    EXPECT_FALSE(ResolveFromDebugSource(address, fromDwarf)) << "the module has no other reader";
}

// The library's own routines, whichever of its files they lie in, show only their module: a call
// stack names the program's code, not the crash library that reports it.
TEST(AddressResolution, LibraryRoutinesAreHiddenFromCallStacks) {
    struct Case {
        const char* file;
        std::uintptr_t address;
    };
    const Case cases[] = {
        {"address_resolution.cpp", reinterpret_cast<std::uintptr_t>(&ResolveAddress)},
        {"leak_tracker.cpp", reinterpret_cast<std::uintptr_t>(&LeakTrackingFreeMem)},
        {"crash_capture.cpp", reinterpret_cast<std::uintptr_t>(&InstallFaultHandlers)},
        {"crash_handling.cpp", reinterpret_cast<std::uintptr_t>(&SignalMessage)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        LocationRecord record;
        ResolveAddress(c.address + 1, 1, record, false, true);
        ASSERT_NE(record.module, nullptr);
        EXPECT_EQ(record.kind, kLocationModule) << record.unitName << " " << record.procedureName;
        EXPECT_EQ(record.unitName, "");
        EXPECT_EQ(record.procedureName, "");
    }
    // Every source file of the library's folders is one of its units.
    for (const char* file : {"src/crash/crash_capture.cpp", "src/crash/leak_tracker.cpp",
                             "src/crash/thread_stacks.cpp"}) {
        EXPECT_TRUE(std::binary_search(LibraryUnitNames().begin(), LibraryUnitNames().end(),
                                       std::string_view(file)))
            << file;
    }
}

TEST(AddressResolution, AddressOutsideEveryModuleIsBare) {
    int onTheStack = 0;
    const auto address = reinterpret_cast<std::uintptr_t>(&onTheStack);
    LocationRecord record;
    ResolveAddress(address, 1, record, false, true);
    EXPECT_EQ(record.kind, kLocationNothing);
    EXPECT_EQ(record.module, nullptr);
    EXPECT_EQ(record.address, address);
    ResolveAddress(address, 1, record, true, true);
    EXPECT_EQ(record.kind, kLocationLine) << "a first entry is always of kind 4";
}

TEST(AddressResolution, UnmappedAddressIsNeverRead) {
    LocationRecord record;
    ResolveAddress(16, 1, record, false, true);
    EXPECT_EQ(record.kind, kLocationNothing);
    EXPECT_NE(LocationText(16).find("$00000010"), std::string::npos);
}

[[gnu::noinline]] TZidezoStackList third() {
    TZidezoStackList stack = CurrentCallStack();
    asm volatile("" ::: "memory");
    return stack;
}
[[gnu::noinline]] TZidezoStackList second() {
    TZidezoStackList stack = third();
    asm volatile("" ::: "memory");
    return stack;
}
[[gnu::noinline]] TZidezoStackList first() {
    TZidezoStackList stack = second();
    asm volatile("" ::: "memory");
    return stack;
}

TEST(CallStack, ThreeDeepChainShowsItsFramesInOrder) {
    const TZidezoStackList stack = first();
    ASSERT_GE(stack.size(), 4u);
    EXPECT_NE(stack[0].procedureName.find("third"), std::string::npos) << stack[0].procedureName;
    EXPECT_NE(stack[1].procedureName.find("second"), std::string::npos) << stack[1].procedureName;
    EXPECT_NE(stack[2].procedureName.find("first"), std::string::npos) << stack[2].procedureName;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stack[i].kind, kLocationLine);
        EXPECT_TRUE(endsWith(stack[i].unitName, "address_resolution_test.cpp"));
    }
}

} // namespace
} // namespace quorvel::crash
