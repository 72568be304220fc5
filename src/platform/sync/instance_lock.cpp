#include "platform/sync/instance_lock.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::platform {

namespace {

std::string systemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A shared folder like /tmp lets others plant a folder or link under our name: use the folder
// only when it is a real folder of ours that nobody else may write.
bool isPrivateFolder(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
           (info.st_mode & 077) == 0;
}

std::string resolveFolder(const std::string& requested) {
    if (!requested.empty()) return requested;
    return RuntimeFolder();
}

std::string lockPath(const std::string& folder, std::string_view name) {
    std::string file = "quorvel-";
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        file += plain ? c : '_';
    }
    return folder + "/" + file + ".lock";
}

std::optional<long> parsePid(const char* text, std::size_t length) {
    long pid = 0;
    const auto [end, error] = std::from_chars(text, text + length, pid);
    if (error != std::errc() || end == text || pid <= 0) return std::nullopt;
    return pid;
}

} // namespace

std::string RuntimeFolder() {
    if (const char* own = std::getenv("QUORVEL_RUNTIME_DIR"); own && *own) return own;
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/' && isDirectory(xdg)) {
        return xdg;
    }
    const std::string fallback = "/tmp/quorvel-" + std::to_string(getuid());
    if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return isPrivateFolder(fallback) ? fallback : std::string();
}

InstanceLock::InstanceLock(std::string runtimeFolder) : folder_(std::move(runtimeFolder)) {}

InstanceLock::~InstanceLock() {
    Release();
}

InstanceStatus InstanceLock::TryAcquire(std::string_view name) {
    if (Held()) return InstanceStatus::First;
    error_.clear();
    if (name.empty()) {
        error_ = "empty lock name";
        return InstanceStatus::Failed;
    }
    const std::string folder = resolveFolder(folder_);
    if (folder.empty()) {
        error_ = "no usable runtime folder";
        return InstanceStatus::Failed;
    }
    // errno is taken before the message is built: building it may allocate, which may set it.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        error_ = systemError("cannot create " + folder, error);
        return InstanceStatus::Failed;
    }
    const std::string path = lockPath(folder, name);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int error = errno;
        error_ = systemError("cannot open " + path, error);
        return InstanceStatus::Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        if (error == EWOULDBLOCK) return InstanceStatus::AlreadyRunning;
        error_ = systemError("cannot lock " + path, error);
        return InstanceStatus::Failed;
    }
    fd_ = fd;
    // The pid is for the other instances only; failing to write it does not weaken the lock.
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd_, 0) == 0) {
        [[maybe_unused]] const ssize_t written = pwrite(fd_, pid.data(), pid.size(), 0);
    }
    return InstanceStatus::First;
}

void InstanceLock::Release() {
    if (fd_ < 0) return;
    // Clear the pid first, so that nobody reads a holder that is gone.
    [[maybe_unused]] const int truncated = ftruncate(fd_, 0);
    close(fd_); // drops the flock
    fd_ = -1;
}

std::optional<long> InstanceLockHolder(std::string_view name, std::string runtimeFolder) {
    const std::string folder = resolveFolder(runtimeFolder);
    if (folder.empty() || name.empty()) return std::nullopt;
    const int fd = open(lockPath(folder, name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    char text[32] = {};
    const ssize_t length = pread(fd, text, sizeof text - 1, 0);
    close(fd);
    if (length <= 0) return std::nullopt;
    std::size_t digits = 0;
    while (digits < static_cast<std::size_t>(length) && text[digits] >= '0' &&
           text[digits] <= '9') {
        ++digits;
    }
    const auto pid = parsePid(text, digits);
    // A holder killed outright leaves its pid behind; only a living process counts. (Reading
    // does not touch the lock itself, so it never disturbs an instance that is starting.)
    if (!pid || (kill(static_cast<pid_t>(*pid), 0) != 0 && errno != EPERM)) return std::nullopt;
    return pid;
}

} // namespace quorvel::platform
