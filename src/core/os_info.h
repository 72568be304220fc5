#pragma once

// What the program knows about the system it runs on: version flags, file versions, the
// graphics-runtime version and the texts the information windows show.
//
// The program was written for one family of desktop systems and asks its questions in those
// terms. On Linux the answers are fixed: every "at least version ..." flag is true (the modern
// code paths apply), there is no graphics runtime to report, and the version text names the
// Linux kernel and the distribution.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

// Flags fixed at start-up.
bool IsVistaOrLater();
bool IsWin2KOrLater();
bool CheckWin2KOrLater();
bool IsXPOrLater();
bool IsWindows7();

// A 64-bit file version: major and minor in the high 32 bits, release and build in the low.
std::uint64_t MakeVersion(std::uint16_t major, std::uint16_t minor, std::uint16_t release,
                          std::uint16_t build);
// "a.b.c.d" of a 64-bit version.
std::string VersionText(std::uint64_t version);

// The version of this program.
inline constexpr std::uint16_t kProgramMajor = 1;
inline constexpr std::uint16_t kProgramMinor = 40;
inline constexpr std::uint16_t kProgramRelease = 0;
inline constexpr std::uint16_t kProgramBuild = 0;
std::uint64_t ProgramFileVersion();

// The version record of a file. Program files on Linux carry none, so this is 0 for every file
// except the running program itself, which answers ProgramFileVersion().
std::uint64_t GetFileVersion(std::string_view path);
// The program's own file version as text, "a.b.c.d".
std::string ProgramVersion();

// The graphics-runtime version code and its text: 0 and "No DirectX" (in the user's language) on
// Linux.
int GetDXVersion();
std::string DirectXVersionText();

// "Linux <kernel release>" followed by " (<distribution>)" when the system names it.
std::string WindowsVersionText();

// The version text from its two sources, for tests: the kernel release (uname) and the bytes of
// an os-release file (its PRETTY_NAME, else NAME and VERSION).
std::string LinuxVersionText(std::string_view kernelRelease, std::string_view osRelease);

} // namespace quorvel
