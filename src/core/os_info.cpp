/*
 * Answers questions about the system and the program's own version, with fixed values where Linux
 * has no counterpart. Versions are packed into one 64-bit number by MakeVersion and unpacked by
 * VersionText. The system text is put together in LinuxVersionText from plain strings, while
 * WindowsVersionText fetches them from uname and the os-release file, so the parsing can run
 * without touching the system.
 */
#include "core/os_info.h"

#include "core/language_texts.h"
#include "platform/paths.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <sys/utsname.h>

namespace quorvel {

namespace {

// The result is a view into the text passed in and must not outlive it. "\r" counts as blank, so
// lines ending in "\r\n" parse as well.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// One value of an os-release file: shell-like, optionally in quotes, "\" escaping the next
// character inside double quotes.
std::string unquote(std::string_view value) {
    value = trim(value);
    // The length test keeps a lone quote from being taken as both the opening and the closing one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        const char quote = value.front();
        value = value.substr(1, value.size() - 2);
        std::string out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // A backslash at the very end has nothing to escape and is kept.
            if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
            out += value[i];
        }
        return out;
    }
    return std::string(value);
}

// The first line with the key wins. A key without a value gives an empty string, a missing key
// nullopt. Only the first "=" splits the line, so the value may contain more of them.
std::optional<std::string> osReleaseValue(std::string_view bytes, std::string_view key) {
    std::size_t start = 0;
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view line = trim(bytes.substr(start, end - start));
        const auto equals = line.find('=');
        if (!line.empty() && line.front() != '#' && equals != std::string_view::npos &&
            trim(line.substr(0, equals)) == key) {
            return unquote(line.substr(equals + 1));
        }
        // After a last line without a line break, start becomes size + 1, which ends the loop.
        start = end + 1;
    }
    return std::nullopt;
}

// The second file is tried only when the first cannot be read; an empty first file that reads well
// still ends the search.
std::string readOsRelease() {
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::string bytes;
        std::error_code error;
        if (platform::ReadFileBytes(file, bytes, error, 64 * 1024) == platform::FileReadResult::Ok)
            return bytes;
    }
    return {};
}

// Compares the files themselves rather than their names, so a link to the program matches too. An
// error, such as a missing file, counts as not the same.
bool samePath(std::string_view a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(std::filesystem::path(platform::NativePath(a)),
                                       std::filesystem::path(b), error);
}

} // namespace

// oldDataLocation in program_constants.cpp branches on this flag: true makes it fall back to
// GetLocalAppDataDir instead of GetCommonFilesDir.
bool IsVistaOrLater() {
    return true;
}
bool IsWin2KOrLater() {
    return true;
}
bool CheckWin2KOrLater() {
    return true;
}
bool IsXPOrLater() {
    return true;
}
bool IsWindows7() {
    return true;
}

std::uint64_t MakeVersion(std::uint16_t major, std::uint16_t minor, std::uint16_t release,
                          std::uint16_t build) {
    return (std::uint64_t{major} << 48) | (std::uint64_t{minor} << 32) |
           (std::uint64_t{release} << 16) | std::uint64_t{build};
}

std::string VersionText(std::uint64_t version) {
    return std::to_string((version >> 48) & 0xFFFF) + "." +
           std::to_string((version >> 32) & 0xFFFF) + "." +
           std::to_string((version >> 16) & 0xFFFF) + "." + std::to_string(version & 0xFFFF);
}

std::uint64_t ProgramFileVersion() {
    return MakeVersion(kProgramMajor, kProgramMinor, kProgramRelease, kProgramBuild);
}

std::uint64_t GetFileVersion(std::string_view path) {
    // The running image is compared through the /proc link itself: it reaches the image even
    // after the program's file was replaced or removed, when the link's text names a file that
    // is gone (".../quorvel (deleted)").
    constexpr std::string_view runningImage = "/proc/self/exe";
    if (path == runningImage || samePath(path, std::string(runningImage)))
        return ProgramFileVersion();
    return 0;
}

std::string ProgramVersion() {
    return VersionText(GetFileVersion("/proc/self/exe"));
}

int GetDXVersion() {
    return 0;
}

std::string DirectXVersionText() {
    return LanguageTextOr(4340, "No DirectX");
}

// Kernel "6.1.0" with NAME=Foo and VERSION=2 gives "Linux 6.1.0 (Foo 2)". An empty PRETTY_NAME is
// treated like a missing one, and VERSION without NAME is left out.
std::string LinuxVersionText(std::string_view kernelRelease, std::string_view osRelease) {
    std::string text = "Linux";
    if (const std::string_view kernel = trim(kernelRelease); !kernel.empty()) {
        text += ' ';
        text.append(kernel);
    }
    std::string distribution = osReleaseValue(osRelease, "PRETTY_NAME").value_or("");
    if (distribution.empty()) {
        distribution = osReleaseValue(osRelease, "NAME").value_or("");
        const std::string version = osReleaseValue(osRelease, "VERSION").value_or("");
        if (!distribution.empty() && !version.empty()) distribution += " " + version;
    }
    if (!distribution.empty()) text += " (" + distribution + ")";
    return text;
}

// If uname fails, the release is empty and the text goes straight from "Linux" to the
// distribution.
std::string WindowsVersionText() {
    struct utsname names {};
    const std::string release = ::uname(&names) == 0 ? names.release : "";
    return LinuxVersionText(release, readOsRelease());
}

} // namespace quorvel
