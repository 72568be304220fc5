#pragma once

// Real file-system faults for the tests of saving and deleting: a file that cannot be deleted
// (the immutable attribute for a privileged user, a read-only folder for anyone else) and a
// limit on the size of files this process writes. Each undoes itself on destruction.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

namespace quorvel::test {

class UndeletableFile {
public:
    explicit UndeletableFile(const std::filesystem::path& file) : file_(file) {
        if (::geteuid() != 0) {
            folder_ = file.parent_path();
            active_ = ::chmod(folder_.c_str(), 0555) == 0;
            return;
        }
        active_ = setImmutable(true);
    }
    ~UndeletableFile() {
        if (!active_) return;
        if (!folder_.empty())
            ::chmod(folder_.c_str(), 0755);
        else
            setImmutable(false);
    }
    UndeletableFile(const UndeletableFile&) = delete;
    UndeletableFile& operator=(const UndeletableFile&) = delete;
    // False when the file system offers neither way.
    bool active() const { return active_; }

private:
    bool setImmutable(bool on) {
        const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    std::filesystem::path file_;
    std::filesystem::path folder_;
    bool active_ = false;
};

// Files this process writes cannot grow beyond `bytes` while the object lives (writes beyond
// fail with EFBIG; the signal that would end the process is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return active_; }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
    bool active_ = false;
};

} // namespace quorvel::test
