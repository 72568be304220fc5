#pragma once

// Builds the report text of one captured error: the general sections with their numbered fields,
// the call-stack table grouped by thread, the modules and processes tables, the assembler listing
// and the CPU section. The values are gathered by the handling flow; this unit lays them out.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::crash {

// The 48 general fields, indexed by their bit of the report-field set (0 "Application|Start
// Date" ... 46 "Network|DHCP"; bit 47 is the custom data).
inline constexpr int kReportFieldCount = 47;
using ReportFieldValues = std::array<std::string, kReportFieldCount>;

// One call-stack entry, as resolved.
struct ReportStackEntry {
    std::uint8_t kind = 0; // 0 nothing known ... 4 line known
    std::string moduleName;
    std::uint64_t address = 0;
    std::string unitName, className, procedureName;
    std::uint32_t line = 0, lineOffset = 0;
    long long threadId = 0;
    bool callingThreadCopy = false; // the saved stack of the code that created the thread
    bool exceptionWalk = false;     // the first entry of the exception's own walk
    std::string threadPriority;     // "??" when the thread is not known
    std::string threadClass;
    bool mainThread = false;
    // An entry of a leak's allocation stack; the leak's first entry starts its group.
    bool leak = false;
    std::string leakTypeName; // the class name, or "Data"
    std::uint32_t leakTotalSize = 0, leakCount = 0;
};

struct ReportModuleRow {
    std::uint64_t handle = 0;
    std::string name, description, version;
    std::uint64_t size = 0;
    std::string modified, path;
};

struct ReportProcessRow {
    long long id = 0;
    std::string name, description, version;
    std::uint64_t memory = 0;
    std::string priority;
    int threads = 0;
    std::string path;
};

// The x86-64 registers of the faulting thread, and the stack and memory bytes at the stack pointer
// and the exception address when they were readable.
struct ReportCpuState {
    bool contextValid = false;
    std::uint64_t rax = 0, rbx = 0, rcx = 0, rdx = 0, rsi = 0, rdi = 0, rbp = 0, rsp = 0;
    std::uint64_t r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
    std::uint64_t rip = 0, flags = 0;
    std::optional<std::vector<std::uint8_t>> stackBytes;  // 128 bytes (16 words) at rsp
    std::optional<std::vector<std::uint8_t>> memoryBytes; // 256 bytes at the exception address
    std::uint64_t stackAddress = 0, memoryAddress = 0;
};

struct ReportInput {
    ReportFieldValues fields;
    std::uint64_t reportFields = ~0ull; // visibility bits
    std::uint8_t logFlags = 0x30;       // 0x10 modules and processes, 0x20 assembler and CPU
    bool interactive = true;            // the active-controls fields only in an interactive program
    std::vector<ReportStackEntry> stack;
    // The stacks the list's cap of 1025 entries cut short or left out; said under the table.
    std::size_t stacksCut = 0;
    std::vector<ReportModuleRow> modules;
    std::vector<ReportProcessRow> processes;
    std::vector<std::string> assemblerLines; // the listing, when there is one
    ReportCpuState cpu;
    std::function<std::string(int)> text; // customisable texts; the defaults when empty
};

std::string BuildGeneralSections(const ReportInput& input);
std::string BuildCallStackTable(const ReportInput& input);
std::string BuildModulesAndProcesses(const ReportInput& input);
std::string BuildAssemblerSection(const ReportInput& input);
std::string BuildCPUSection(const ReportInput& input);
// The whole report: general sections, tables, assembler and CPU sections.
std::string BuildReportText(const ReportInput& input);

// Fills the exception fields (address, type, message) and the CPU section of a report from a
// captured error: the registers of its context and the stack and memory bytes when
// they can be read, read through the kernel so that an unreadable address gives no dump.
struct TZidezoExceptionRecord;
void FillReportFromCapture(const TZidezoExceptionRecord& record, ReportInput& input);

// Copies `length` bytes at `address` of this process; nothing when any of them cannot be read.
std::optional<std::vector<std::uint8_t>> ReadProcessBytes(std::uint64_t address,
                                                          std::size_t length);

// Where an instruction of the listing lies in the sources (kind 0 nothing known ... 4 line known).
struct AssemblerLocation {
    std::uint8_t kind = 0;
    std::string unitName, className, procedureName;
    std::uint32_t line = 0, lineOffset = 0;
};
using AssemblerLocator = std::function<AssemblerLocation(std::uint64_t address)>;

// The assembler listing around the faulting instruction of this process (x86-64 code): up to 10
// instructions before it and 10 behind it, ending at a return, with the source procedure and line
// as comment headers where `locate` knows them. Empty when the bytes at `address` are unreadable.
std::vector<std::string> BuildAssemblerLines(std::uint64_t address,
                                             const AssemblerLocator& locate = {});

// Appends a custom section behind the general sections of a finished report: one field with the
// whole text, or one field per name=value line.
std::string InsertCustomTextSection(const std::string& report, int firstSection,
                                    const std::string& title, const std::string& text);
std::string InsertCustomFieldsSection(const std::string& report, int firstSection,
                                      const std::string& title,
                                      const std::vector<std::string>& lines);

} // namespace quorvel::crash
