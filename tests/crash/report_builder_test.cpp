/*
 * Builds crash reports as text and checks them from three sides: a Python script judges the
 * layout, TLogFile reads values back out, and plain searches look for exact fragments. The input
 * comes from SampleInput, which several tests alter, from a TZidezoExceptionRecord, or from a real
 * SIGSEGV in a forked child. BuildCPUSection, BuildGeneralSections and BuildAssemblerLines are
 * also called on their own, so that a wrong section can be told from a wrong assembly of the
 * whole.
 */
#include "crash/report_builder.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <fstream>

#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include "crash/crash_handling.h"
#include "crash/report_steps.h"
#include "crash/report_text.h"
#include "support/oracle.h"
#include "support/temp_dir.h"

namespace quorvel::crash {
namespace {

using quorvel::test::readFile;
using quorvel::test::readLines;
using quorvel::test::runOracle;
using quorvel::test::TempDir;
using quorvel::test::writeFile;

// The loop gives every field its own number as text, so a field printed in the wrong place shows
// up when it is read back: index 20 is expected at 3.4 as "value 20", index 46 at 7.6 as "value
// 46".
ReportInput SampleInput() {
    ReportInput in;
    for (int i = 0; i < kReportFieldCount; ++i)
        in.fields[i] = "value " + std::to_string(i);
    in.fields[12] = "5E1A";
    in.fields[13] = "1";
    in.fields[19] = "CAP_CHOWN - OFF\r\nCAP_KILL - ON";
    in.stack = {
        {4, "quorvel", 0x401000, "rta_window.cpp", "TRTA", "PaintSpectrum", 812, 14, 4711, false,
         true, "0", "", true, false, "", 0, 0},
        {4, "quorvel", 0x401100, "main.cpp", "", "main", 40, 2, 4711, false, false, "0", "", true,
         false, "", 0, 0},
        {3, "quorvel", 0x402000, "matcalc.cpp", "TMATCALC", "Execute", 0, 0, 4711, true, false, "0",
         "", true, false, "", 0, 0},
        {1, "libc.so.6", 0x7f0000001234, "", "", "", 0, 0, 4713, false, false, "", "TDelay|Calc",
         false, false, "", 0, 0},
    };
    in.modules = {{0x400000, "quorvel", "Quorvel\nmeasurement", "1.40", 8123456,
                   "2026-12-12 09:00:00", "/opt/q"}};
    in.processes = {{812, "quorvel", "Quorvel", "1.40", 91234, "Normal", 0, "/opt/q"}};
    in.assemblerLines = {"; main.main", "; ---------",
                         "00401000  mov eax, [ebx+8]  ; <-- EXCEPTION"};
    in.cpu.contextValid = true;
    in.cpu.rax = 1;
    in.cpu.rip = 0x401000;
    // Both dumps come to 16 rows: 128 stack bytes in words of 8, and 256 memory bytes in runs of
    // 16. The second row therefore pairs stack address 12FF08 with memory address 401010.
    in.cpu.stackBytes = std::vector<std::uint8_t>(128, 0x11);
    in.cpu.memoryBytes = std::vector<std::uint8_t>(256, 0x41);
    in.cpu.stackAddress = 0x12FF00;
    in.cpu.memoryAddress = 0x401000;
    return in;
}

// Returns what the layout script logged, line end included. A failing script is only an EXPECT, so
// the caller's comparison still runs and shows the log as well.
std::string CheckLayout(const TempDir& dir, const std::string& report) {
    writeFile(dir / "report.txt", report);
    const auto log = dir / "layout.txt";
    EXPECT_TRUE(runOracle("crash_report_layout.py", {(dir / "report.txt").string()}, log))
        << readFile(log);
    return readFile(log);
}

TEST(ReportBuilder, LayoutHoldsAndFieldsReadBack) {
    TempDir dir;
    const auto report = BuildReportText(SampleInput());
    // The first number follows the sections: it becomes 9 once two custom ones are inserted. The
    // second stays 3 even where the stack is cut to one row, so it does not count stack rows.
    EXPECT_EQ(CheckLayout(dir, report), "ok 7 3\n");
    const auto log = TLogFile::FromText(report);
    ASSERT_EQ(log.GetReportCount(), 1);
    EXPECT_EQ(log.GetFieldValue("2.7", 0), "5E1A");
    EXPECT_EQ(log.GetFieldValue("3.4", 0), "value 20"); // Company before Privileges
    EXPECT_EQ(log.GetFieldValue("3.5", 0), "CAP_CHOWN - OFF\r\nCAP_KILL - ON");
    EXPECT_EQ(log.GetFieldValue("7.6", 0), "value 46");
    const auto stack = log.GetCallStackText(0);
    EXPECT_NE(stack.find("|*Exception Thread: ID=4711; Priority=0; Class=; [Main]"),
              std::string::npos)
        << stack;
    EXPECT_NE(stack.find("|Calling Thread: ID=4711"), std::string::npos) << stack;
    EXPECT_NE(stack.find("|Running Thread: ID=4713; Priority=??; Class=TDelay?Calc"),
              std::string::npos)
        << stack;
    EXPECT_NE(stack.find("|812[14]|"), std::string::npos) << stack;
    EXPECT_NE(log.GetModulesText(0).find("Quorvel?measurement"), std::string::npos);
    EXPECT_NE(log.GetProcessesText(0).find("|??     |"), std::string::npos)
        << log.GetProcessesText(0);
    EXPECT_EQ(log.GetAssemblerText(0),
              "; main.main\r\n; ---------\r\n00401000  mov eax, [ebx+8]  ; <-- EXCEPTION");
    const auto cpu = log.GetCPUText(0);
    EXPECT_NE(cpu.find("RAX: 0000000000000001   RBX: 0000000000000000"), std::string::npos) << cpu;
    EXPECT_NE(cpu.find("RBP: 0000000000000000   RSP: 0000000000000000   RIP: 0000000000401000"),
              std::string::npos)
        << cpu;
    EXPECT_NE(cpu.find("000000000012FF08: 1111111111111111   0000000000401010: 41 41 41 41 41 41 "
                       "41 41 41 41 41 41 41 41 41 41  AAAAAAAAAAAAAAAA"),
              std::string::npos)
        << cpu;
    const auto xml = log.GetXMLText();
    EXPECT_NE(xml.find("RIP=\"0000000000401000\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("Address=\"000000000012FF08\" Value=\"1111111111111111\""),
              std::string::npos)
        << xml;
}

// With every field bit clear only the header and the seven section titles remain... and those
// go too, since sections without fields are dropped; the fields keep their numbers when some come
// back.
TEST(ReportBuilder, HiddenFieldsKeepNumbers) {
    auto in = SampleInput();
    in.reportFields = 0;
    EXPECT_EQ(BuildGeneralSections(in), "ZidezoVer 6.1.01\r\n\r\n");
    // Bits go by the index in fields, from zero, while printed numbers count from one within a
    // section: bit 2 gives 1.3 and bit 12 gives 2.7.
    in.reportFields = (1ull << 2) | (1ull << 12);
    const auto general = BuildGeneralSections(in);
    EXPECT_NE(general.find("  1.3 Version Number: value 2"), std::string::npos) << general;
    EXPECT_NE(general.find("  2.7 ID: 5E1A"), std::string::npos) << general;
    EXPECT_EQ(general.find("1.1"), std::string::npos);
    in.interactive = false;
    in.reportFields = 1ull << 21;
    EXPECT_EQ(BuildGeneralSections(in).find("Form Class"), std::string::npos);
}

TEST(ReportBuilder, UnreadableContextAndMemory) {
    auto in = SampleInput();
    in.cpu.contextValid = false;
    // stackBytes still holds its 128 bytes here, so missing memory bytes alone are enough to leave
    // out the whole dump.
    in.cpu.memoryBytes.reset();
    const auto cpu = BuildCPUSection(in);
    EXPECT_NE(cpu.find("RAX: ????               RBX: ????            "), std::string::npos) << cpu;
    EXPECT_TRUE(cpu.ends_with("---\r\n")) << cpu; // no dump lines
    in.logFlags = 0;
    EXPECT_EQ(BuildCPUSection(in), "Registers:\r\n----------\r\n\r\n");
}

TEST(ReportBuilder, CustomSectionsFollowTheGeneralPart) {
    TempDir dir;
    auto report = BuildReportText(SampleInput());
    // Both inserts pass 7, the number of general sections, yet the later one must land behind the
    // earlier one and before the call stack. The custom fields are numbered on from there, as 8.1
    // and 8.2.
    report =
        InsertCustomFieldsSection(report, 7, "Custom Information", {"Build = nightly", "Mode=RTA"});
    report = InsertCustomTextSection(report, 7, "Request", "Opened the RTA\r\nthen crashed");
    EXPECT_EQ(CheckLayout(dir, report), "ok 9 3\n");
    const auto custom = report.find("Custom Information:\r\n");
    const auto request = report.find("Request:\r\n");
    const auto stack = report.find("Call Stack Information:");
    ASSERT_NE(custom, std::string::npos);
    EXPECT_LT(custom, request);
    EXPECT_LT(request, stack);
    const auto log = TLogFile::FromText(report);
    EXPECT_EQ(log.GetFieldValue("8.1", 0), "nightly");
    EXPECT_EQ(log.GetFieldValue("8.2", 0), "RTA");
}

// A real fault in a child process: its signal handler only keeps the fault's context (nothing
// that is unsafe in a handler), the child fills the report from it and writes it; the parent
// checks the layout and the fault's values.
namespace fault_child {
// Globals, because the handler is a lambda turned into a plain function pointer and so cannot
// capture. The values are volatile since the handler writes them behind the back of the code that
// reads them.
sigjmp_buf resume;
volatile std::uintptr_t faultAddress = 0, rip = 0, rsp = 0;
} // namespace fault_child

TEST(ReportBuilder, ReportOfAFaultInAChildProcess) {
    TempDir dir;
    const std::string file = (dir / "fault.txt").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Both ways out of this branch are _exit, so the child neither destroys its copy of dir nor
    // goes on into the rest of the test run.
    if (child == 0) {
        using namespace fault_child;
        struct sigaction action {};
        action.sa_flags = SA_SIGINFO;
        action.sa_sigaction = [](int, siginfo_t* info, void* context) {
            const auto* uc = static_cast<const ucontext_t*>(context);
            faultAddress = reinterpret_cast<std::uintptr_t>(info->si_addr);
            rip = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
            rsp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
            // Returning would run the faulting read again and fault again, so the handler leaves
            // by jumping.
            siglongjmp(resume, 1);
        };
        // The direct call returns 0 and goes on to the fault; the jump comes back here with 1 and
        // falls through to the report. The second argument saves the signal mask: SIGSEGV is
        // blocked inside its handler and would otherwise stay blocked after the jump.
        if (sigsetjmp(resume, 1) == 0) {
            ::sigaction(SIGSEGV, &action, nullptr);
            // Reading through a volatile pointer keeps the compiler from dropping the unused load.
            // If address 0x10 could be read after all, exit code 3 tells the parent so.
            volatile int* bad = reinterpret_cast<volatile int*>(static_cast<std::uintptr_t>(0x10));
            (void)*bad;
            ::_exit(3);
        }
        ReportInput in = SampleInput();
        in.stack.resize(1);
        in.stack[0].address = rip;
        char text[128];
        std::snprintf(text, sizeof text, "Access violation. Read of address %08llX.",
                      static_cast<unsigned long long>(faultAddress));
        in.fields[11] = text;
        in.fields[7] = "";
        in.cpu.contextValid = true;
        in.cpu.rip = rip;
        in.cpu.rsp = rsp;
        in.cpu.memoryBytes.reset();
        in.assemblerLines = BuildAssemblerLines(rip);
        // The temporary stream is destroyed at the semicolon, which closes and flushes the file.
        // That has to happen before _exit, which flushes no C++ stream.
        std::ofstream(file, std::ios::binary) << BuildReportText(in);
        std::ofstream((dir / "rip.txt").string()) << rip;
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal stops the test here, and one that never faulted stops it at the
    // exit code, both before its files are read.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::string report = readFile(file);
    EXPECT_EQ(CheckLayout(dir, report), "ok 7 3\n");
    const auto log = TLogFile::FromText(report);
    EXPECT_EQ(log.GetFieldValue("2.6", 0), "Access violation. Read of address 00000010.");
    // The instruction pointer in full: the program's code lies above 4 GiB.
    char ripText[32];
    std::snprintf(ripText, sizeof ripText, "RIP: %016llX",
                  static_cast<unsigned long long>(readFile(dir / "rip.txt").empty()
                                                      ? 0
                                                      : std::stoull(readFile(dir / "rip.txt"))));
    EXPECT_GT(std::stoull(readFile(dir / "rip.txt")), 0xFFFFFFFFull);
    EXPECT_NE(log.GetCPUText(0).find(ripText), std::string::npos) << log.GetCPUText(0);
    // The listing marks the faulting read, at the same address.
    const std::string assembler = log.GetAssemblerText(0);
    EXPECT_NE(assembler.find(std::string(ripText + 5) + "  mov "), std::string::npos) << assembler;
    EXPECT_NE(assembler.find("  ; <-- EXCEPTION"), std::string::npos) << assembler;
}

// The listing around a faulting instruction: ten instructions before it, the instruction marked,
// and those behind it up to the return; with source locations, the procedure and line headers
// from the faulting instruction's procedure on.
TEST(ReportBuilder, AssemblerListingAroundTheFault) {
    // These bytes are only decoded, never run. One-byte nops make the walk back easy to count: the
    // ten instructions before the fault start at exactly fault - 10.
    static std::uint8_t code[200];
    std::fill(std::begin(code), std::end(code), 0x90);   // nop
    const std::uint8_t tail[] = {0x48, 0x8B, 0x45, 0xF8, // mov rax, [rbp-8]
                                 0x48, 0x85, 0xC0,       // test rax, rax
                                 0x74, 0x02,             // je +2
                                 0xC3,                   // ret
                                 0x0F, 0x0B};            // ud2: behind the return, not listed
    std::copy(std::begin(tail), std::end(tail), code + 100);
    const auto fault = reinterpret_cast<std::uint64_t>(code + 100);
    char at[24];
    const auto address = [&at](std::uint64_t a) {
        std::snprintf(at, sizeof at, "%016llX", static_cast<unsigned long long>(a));
        return std::string(at);
    };
    auto lines = BuildAssemblerLines(fault);
    // Ten nops, the faulting mov, then test, je and ret make 14; the listing ends with the ret.
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[0], address(fault - 10) + "  nop");
    EXPECT_EQ(lines[10], address(fault) + "  mov     rax, [rbp-$08]  ; <-- EXCEPTION");
    // The offsets add up the instruction lengths: 4 bytes of mov, 3 of test and 2 of je put the
    // ret at fault + 9.
    EXPECT_EQ(lines[11], address(fault + 4) + "  test    rax, rax");
    EXPECT_EQ(lines[12], address(fault + 7) + "  je      +$02");
    EXPECT_EQ(lines[13], address(fault + 9) + "  ret");

    // This lookup puts the first six of the ten nops in another procedure, so the listing starts
    // at fault - 4, where Run begins. It gets a new heading where the line changes from 40 to 41.
    lines = BuildAssemblerLines(fault, [fault](std::uint64_t a) {
        AssemblerLocation l;
        l.kind = 4;
        l.unitName = "probe.cpp";
        l.procedureName = a < fault - 4 ? "Before" : "Run";
        l.line = a < fault - 4 ? 30 : a < fault ? 40 : 41;
        l.lineOffset = a < fault ? 1 : 2;
        return l;
    });
    // The first heading names unit and procedure, with the .cpp dropped; a later one in the same
    // procedure gives only the line, after a bare semicolon. Each rule is as long as its heading.
    const std::vector<std::string> expected = {
        "; probe.Run (Line=40 - Offset=1)",
        "; ------------------------------",
        address(fault - 4) + "  nop",
        address(fault - 3) + "  nop",
        address(fault - 2) + "  nop",
        address(fault - 1) + "  nop",
        ";",
        "; Line=41 - Offset=2",
        "; ------------------",
        address(fault) + "  mov     rax, [rbp-$08]  ; <-- EXCEPTION",
        address(fault + 4) + "  test    rax, rax",
        address(fault + 7) + "  je      +$02",
        address(fault + 9) + "  ret",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(BuildAssemblerLines(0x10).empty()); // unreadable

    // Zero padding before a function: walks in and out of step with the code both land on the
    // fault; where the sources say the function starts, the listing is in step.
    static std::uint8_t padded[200] = {};
    const std::uint8_t function[] = {0x48, 0x8B, 0x05, 0x91, 0x06, 0x49, 0x00, // mov rax, [rip+..]
                                     0xC7, 0x00, 0x01, 0x00, 0x00, 0x00,       // mov [rax], 1
                                     0xC3};
    std::copy(std::begin(function), std::end(function), padded + 93);
    // The first instruction is 7 bytes long, so a function copied to offset 93 has its second one,
    // the faulting write, at 100.
    const auto write = reinterpret_cast<std::uint64_t>(padded + 100);
    lines = BuildAssemblerLines(write, [write](std::uint64_t a) {
        AssemblerLocation l;
        l.kind = a < write - 7 ? 0 : 4;
        l.unitName = "main.cpp";
        l.procedureName = "CauseTestFault";
        l.line = 35;
        return l;
    });
    // Guards the indexes counted back from the end, which would wrap around on a shorter list. The
    // last three lines are the mov, the faulting write and the ret.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], address(write - 7) + "  mov     rax, [rip+$00490691]");
    EXPECT_EQ(lines[lines.size() - 2],
              address(write) + "  mov     dword ptr [rax], $00000001  ; <-- EXCEPTION");
}

// The captured-error record fills the exception fields and the CPU section; bytes that cannot be
// read give no dump instead of a fault.
TEST(ReportBuilder, FilledFromTheCapturedRecord) {
    static const char code[256] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::uint8_t stack[128];
    for (int i = 0; i < 128; ++i)
        stack[i] = static_cast<std::uint8_t>(i);
    CapturedError error;
    error.className = "EAccessViolation";
    error.message = "Access violation at address 0040";
    CapturedContext context;
    context.valid = true;
    context.rax = 0x1122334455667788ull;
    // rsp has to point at real memory, because the stack bytes are read from there. The memory
    // dump follows ErrorAddress instead; rip is just a number wider than 32 bits, to be printed in
    // full.
    context.rsp = reinterpret_cast<std::uintptr_t>(stack);
    context.rip = 0x557B82E771A7ull;
    context.r15 = 0xF;
    context.eflags = 0x10246;
    TZidezoExceptionRecord record;
    record.ErrorObject = &error;
    record.ErrorAddress = reinterpret_cast<std::uintptr_t>(code);
    // The record is given the address of context, so context must outlive it, and the later change
    // to context.valid reaches the second fill.
    record.SystemContext = &context;
    ReportInput in = SampleInput();
    FillReportFromCapture(record, in);
    EXPECT_EQ(in.fields[10], "EAccessViolation");
    EXPECT_EQ(in.fields[11], "Access violation at address 0040.");
    EXPECT_EQ(in.cpu.rax, 0x1122334455667788ull);
    ASSERT_TRUE(in.cpu.stackBytes.has_value());
    EXPECT_EQ((*in.cpu.stackBytes)[5], 5);
    const auto cpu = BuildCPUSection(in);
    EXPECT_NE(cpu.find("RAX: 1122334455667788"), std::string::npos) << cpu;
    EXPECT_NE(cpu.find("RIP: 0000557B82E771A7"), std::string::npos) << cpu;
    EXPECT_NE(cpu.find("R15: 000000000000000F   EFL: 0000000000010246"), std::string::npos) << cpu;
    // Stack words are little-endian: bytes 00 to 07 read as 0706050403020100.
    EXPECT_NE(cpu.find(": 0706050403020100   "), std::string::npos) << cpu;
    EXPECT_NE(cpu.find(": 0F0E0D0C0B0A0908   "), std::string::npos) << cpu; // next word
    EXPECT_NE(cpu.find("41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP"),
              std::string::npos)
        << cpu;

    record.ErrorAddress = 0x10; // unreadable
    context.valid = false;
    // The same ReportInput is filled again, so the memory bytes left by the first fill have to be
    // cleared, not just left alone.
    FillReportFromCapture(record, in);
    EXPECT_FALSE(in.cpu.memoryBytes.has_value());
    EXPECT_EQ(in.fields[7], "00000010");
    const auto empty = BuildCPUSection(in);
    EXPECT_NE(empty.find("RAX: ????    "), std::string::npos);
    EXPECT_TRUE(empty.ends_with("---\r\n")) << empty;
}

// A leak report lists each leak as a group of its own, headed by its type, size and count (the
// type "Data" for raw blocks), not as one thread's stack.
TEST(ReportBuilder, EachLeakHasItsOwnHeader) {
    // Makes one stack row of a leak. Rows of the same leak repeat its type, size and count, and
    // first marks the row that opens the group.
    auto leak = [](std::uintptr_t address, bool first, const char* type, std::uint32_t size,
                   std::uint32_t count, const char* routine) {
        LocationRecord r;
        r.kind = kLocationLine;
        r.ownStack = 1;
        r.firstEntry = first ? 1 : 0;
        r.leakMark = 1;
        r.leakTypeName = type;
        r.leakTotalSize = size;
        r.leakCount = count;
        r.address = address;
        r.unitName = "leaks.cpp";
        r.procedureName = routine;
        r.line = 10;
        return r;
    };
    auto stack = std::make_shared<TZidezoStackList>();
    stack->push_back(leak(0x401000, true, "Data", 48, 1, "LeakForTest"));
    stack->push_back(leak(0x401100, false, "Data", 48, 1, "main"));
    stack->push_back(leak(0x402000, true, "TraceBuffer", 160, 10, "MakeBuffers"));
    CapturedError error = MakeCapturedError(CapturedErrorKind::MemoryLeak, "Memory Leak");
    TZidezoExceptionRecord record;
    record.ErrorObject = &error;
    record.ErrorAddress = 0x401000;
    record.ReportCallStack = stack;
    const std::string report = BuildReportFromRecord(record);
    const auto at = [&](const std::string& text) { return report.find(text); };
    // The blank after Count=1 keeps the search from accepting a count such as 10.
    const auto first = at("|+Memory Leak: Type=Data; Total size=48; Count=1 ");
    const auto second = at("|+Memory Leak: Type=TraceBuffer; Total size=160; Count=10");
    ASSERT_NE(first, std::string::npos) << report;
    ASSERT_NE(second, std::string::npos) << report;
    EXPECT_LT(first, at("LeakForTest"));
    EXPECT_LT(at("|main "), second) << "the second entry of the first leak stays in its group";
    EXPECT_LT(second, at("MakeBuffers"));
    EXPECT_EQ(at("Running Thread"), std::string::npos) << report;
    EXPECT_EQ(at("Exception Thread"), std::string::npos) << report;
}

} // namespace
} // namespace quorvel::crash
