#pragma once

// System and text services that the capture and report sides of the crash library share: checked
// reads of memory, process basics, the out-of-memory reserve, restarting, and the text converters
// of the report pages. None of them raises; failures give empty texts or false.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::crash {

// Copies `size` bytes at `address` into `destination` when every byte is readable; false (and
// nothing read through a faulting access) otherwise. The kernel does the copy, so an unmapped or
// protected page gives false instead of a fault.
bool ReadMemorySafely(std::uintptr_t address, void* destination, std::size_t size);

// True when `size` bytes at `address` can be read.
bool IsMemoryReadable(std::uintptr_t address, std::size_t size);

// Reads one value of a trivially copyable type; false when unreadable.
template <class T>
bool ReadValueSafely(std::uintptr_t address, T& value) {
    return ReadMemorySafely(address, &value, sizeof(T));
}

// Process basics.
std::string GetCommandLineText(); // the arguments joined by blanks
std::uint32_t CurrentProcessID();
std::string GetOwnModuleFileName(); // the program file of this process
// The highest address of the calling thread's stack (stacks grow down from it); 0 when unknown.
std::uintptr_t GetStackTop();
// The lowest address of the calling thread's stack; 0 when unknown.
std::uintptr_t GetStackBottom();
bool IsDebugged(); // a tracer is attached

// Text.
std::string IfThenText(bool condition, std::string_view a, std::string_view b = {});
std::string GetTempFolder(); // with a trailing "/"
std::string CollapseControlChars(std::string_view text);
std::string PadRightText(std::string_view text, std::size_t width);
std::string TimeSpanText(double days);
// `offsetHours` is the local offset from UTC in whole hours.
std::string RFC822DateText(double dateTime, int offsetHours);
std::string TextToHTML(std::string_view text);
std::string EscapeRTF(std::string_view text);

// The report pages as RTF: the text escaped, coloured line by line, and wrapped with the font and
// colour tables. `charset` is the font's character set number, `fontName` and `fontSize` (points)
// those of the dialogs. The CPU page needs at least 9 lines (shorter texts are only escaped and
// wrapped); `tabStop` is its tab position in twips.
struct RtfFont {
    int charset = 0;
    std::string name = "Courier New";
    int size = 8;
};
std::string GeneralTextToRTF(std::string_view text, const RtfFont& font);
std::string AssemblerTextToRTF(std::string_view text, const RtfFont& font);
std::string CPUTextToRTF(std::string_view text, const RtfFont& font, int tabStop);

// System and user.
std::string SystemVersionName(); // operating system name and kernel release
std::string ComputerNameText();
std::string UserNameText();

// The out-of-memory reserve: 0x500000 bytes of address space without access, freed when memory
// runs out so that the handling can go on.
inline constexpr std::size_t kOutOfMemoryReserveSize = 0x500000;
bool GetOutOfMemoryReserve();
void FreeOutOfMemoryReserve();
bool HasOutOfMemoryReserve();

// Starts the program again with its own arguments when `restart` (in the folder that was current
// at start), then ends this process with exit code 1.
[[noreturn]] void RestartOrTerminate(bool restart);

} // namespace quorvel::crash
