#pragma once

// What the libFuzzer targets under tests/fuzz share: a property that does not hold stops the run
// where the fuzzer keeps the input, the error log stays quiet, and inputs become files for the
// readers that open files by name.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::fuzz {

// Stops the run, and the fuzzer keeps the input, when a property of the input does not hold.
inline void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Switches the error log off for the rest of the run: the readers log every damaged input, and
// writing those lines would only slow the search. Call it at the start of every input; only the
// first call does anything.
void QuietErrorLog();

// The input as text.
inline std::string_view AsText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// This process's own folder below the temporary folder, made on first use and removed with its
// content when the process ends.
const std::filesystem::path& ScratchFolder();

// A file of the scratch folder, removed on destruction. With bytes it is written at once.
class ScratchFile {
public:
    explicit ScratchFile(std::string_view name);
    ScratchFile(std::string_view name, std::span<const std::uint8_t> bytes);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace quorvel::fuzz
