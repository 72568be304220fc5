#pragma once

// Reading and replacing whole files: the ini files, the registry file and the measurement files
// use these, so that a file is never seen half-written and never silently lost. Paths may use
// "\" as separator (see paths.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvel::platform {

enum class FileReadResult {
    Ok,      // `bytes` holds the file
    Missing, // no such file (or a folder on the way is missing)
    Failed,  // exists but cannot be read, or is larger than the limit; `error` says why
};

inline constexpr std::size_t kDefaultReadLimit = 64u << 20;

// Reads a whole regular file (anything else, such as a folder or a pipe, fails).
FileReadResult ReadFileBytes(std::string_view path, std::string& bytes, std::error_code& error,
                             std::size_t maxBytes = kDefaultReadLimit);

// Replaces (or creates) a file with `bytes`: a temporary file in the same folder is written,
// flushed to the disk and renamed over the file, so readers see the old or the new content and
// nothing in between. An existing file keeps its permissions; a link is followed and the file it
// names is replaced. The folder must exist. False (with `error`) on failure; no temporary file
// is left behind.
bool WriteFileAtomic(std::string_view path, std::string_view bytes, std::error_code& error);

// How long FolderLock waits for another process to let go of the folder.
inline constexpr std::uint32_t kFolderLockWaitMs = 3000;

// Serialises read-modify-replace cycles on the files of one folder among processes (an advisory
// lock on the folder itself, so no lock file is left lying around). Best effort: a hung process
// must not hang the program, so when the lock cannot be had within `waitMs` (or the folder cannot
// be locked at all) the cycle goes ahead unlocked, and that is logged.
class FolderLock {
public:
    explicit FolderLock(std::string_view folder, std::uint32_t waitMs = kFolderLockWaitMs);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool locked() const { return locked_; }

private:
    int fd_ = -1;
    bool locked_ = false;
};

} // namespace quorvel::platform
