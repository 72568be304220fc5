/*
 * Reads whole files, replaces them in one step and lets processes take turns on a folder. Reading
 * opens the file, checks the kind and size of what was opened and then collects the bytes up to a
 * limit. Replacing writes a temporary neighbour first and renames it over the target last, so a
 * failure before the rename leaves the target's content alone. The folder lock is separate from
 * both: a caller that reads, changes and replaces a file holds it round the whole cycle.
 */
#include "platform/file_io.h"

#include "platform/log.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quorvel::platform {

namespace {

// Must be called straight after the failed call, as a later library call may overwrite errno.
std::error_code lastError() {
    return {errno, std::generic_category()};
}

// Owns one descriptor and closes it on whatever way a function is left; -1 stands for none.
// Copying is barred because two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take only part of the bytes, so the rest is offered again until none is left;
        // empty input succeeds without a call.
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

FileReadResult ReadFileBytes(std::string_view path, std::string& bytes, std::error_code& error,
                             std::size_t maxBytes) {
    bytes.clear();
    error.clear();
    const std::string native = NativePath(path);
    // Non-blocking, so that a pipe in the file's place cannot hang us; it is refused below.
    FileDescriptor file(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        error = lastError();
        return (errno == ENOENT || errno == ENOTDIR) ? FileReadResult::Missing
                                                     : FileReadResult::Failed;
    }
    struct stat st {};
    // Asked of the open descriptor, not of the path, so the checks hold for the very file that is
    // read.
    if (::fstat(file.get(), &st) != 0) {
        error = lastError();
        return FileReadResult::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        error = std::make_error_code(S_ISDIR(st.st_mode) ? std::errc::is_a_directory
                                                         : std::errc::invalid_argument);
        return FileReadResult::Failed;
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        error = std::make_error_code(std::errc::file_too_large);
        return FileReadResult::Failed;
    }
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = lastError();
            bytes.clear();
            return FileReadResult::Failed;
        }
        if (got == 0) break;
        // The file may have grown since its size was taken, so the limit is kept here too.
        if (bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
            error = std::make_error_code(std::errc::file_too_large);
            bytes.clear();
            return FileReadResult::Failed;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return FileReadResult::Ok;
}

bool WriteFileAtomic(std::string_view path, std::string_view bytes, std::error_code& error) {
    error.clear();
    fs::path target = NativePath(path);
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        // Replace the file the link names, not the link.
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (ec) {
            error = ec;
            return false;
        }
        target = resolved;
    }
    if (target.filename().empty()) {
        error = std::make_error_code(std::errc::invalid_argument);
        return false;
    }

    struct stat existing {};
    const bool hadFile = ::stat(target.c_str(), &existing) == 0;
    if (hadFile && S_ISDIR(existing.st_mode)) {
        error = std::make_error_code(std::errc::is_a_directory);
        return false;
    }

    // Process id and counter make the name differ between processes and threads; O_EXCL refuses a
    // name left over from earlier, and the next number is tried.
    static std::atomic<unsigned> counter{0};
    const fs::path folder = target.parent_path();
    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder / Concat(".", target.filename().native(), ".tmp-", std::to_string(::getpid()),
                               "-", std::to_string(counter.fetch_add(1)));
        // 0666 less the umask, as for any new file of the user.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = lastError();
        return false;
    }
    FileDescriptor file(fd);
    const auto fail = [&] {
        // Taken before unlink, which may set errno itself.
        error = lastError();
        ::unlink(temp.c_str());
        return false;
    };
    // The umask may have cut the mode given to open, so the old permissions are set here; 07777
    // masks off the file type bits.
    if (hadFile && ::fchmod(file.get(), existing.st_mode & 07777) != 0) return fail();
    if (!writeAll(file.get(), bytes)) return fail();
    // The data must be on the disk before the rename, or a crash could leave the target's name
    // with incomplete content.
    if (::fdatasync(file.get()) != 0) return fail();
    // close can still report a write error. The descriptor is released first so that the
    // destructor does not close it a second time.
    if (::close(file.release()) != 0) return fail();
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail();
    return true;
}

FolderLock::FolderLock(std::string_view folder, std::uint32_t waitMs) {
    const std::string native = NativePath(folder.empty() ? std::string_view(".") : folder);
    fd_ = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        LogLine("Folder lock: " + native + " cannot be opened (" + lastError().message() +
                "); going on without the lock");
        return;
    }
    // A hung process must not hang us: poll for a while, then go ahead unlocked.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // A try comes before the look at the clock, so a waitMs of 0 still makes one attempt.
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            locked_ = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            LogLine("Folder lock: " + native + " cannot be locked (" + lastError().message() +
                    "); going on without the lock");
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            LogLine("TO Folder lock: " + native + " is still locked by another process after " +
                    std::to_string(waitMs) + " ms; going on without the lock");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) {
        if (locked_) ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

} // namespace quorvel::platform
