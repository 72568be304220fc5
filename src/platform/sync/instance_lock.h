#pragma once

// The single-instance lock ("ZORRUNS"), the one kernel object shared between processes: a lock
// file in the runtime folder, held with flock. The first process to take it holds it until it
// releases it, destroys the lock object or ends (the system drops the lock of a process that
// ends in any way). The file records the holder's process id for the other instances.

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::platform {

// The folder for the lock files: $QUORVEL_RUNTIME_DIR when set, else $XDG_RUNTIME_DIR when it is
// an existing folder, else /tmp/quorvel-<uid> (created private to the user). Empty when none can
// be used.
std::string RuntimeFolder();

enum class InstanceStatus {
    First,          // this object holds the lock: the first instance
    AlreadyRunning, // another holder has it
    Failed,         // the lock file could not be made or opened (see ErrorText)
};

class InstanceLock {
public:
    // The runtime folder comes from RuntimeFolder(), or from `runtimeFolder` when not empty.
    explicit InstanceLock(std::string runtimeFolder = {});
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Tries to take the lock of `name` (letters, digits, ".", "_", "-"; other characters become
    // "_"). Holding already, it answers First again.
    InstanceStatus TryAcquire(std::string_view name);
    bool Held() const { return fd_ >= 0; }
    void Release();
    // Why the last TryAcquire failed.
    const std::string& ErrorText() const { return error_; }

private:
    std::string folder_;
    std::string error_;
    int fd_ = -1;
};

// The process id recorded by the live holder of the lock `name`, when there is one.
std::optional<long> InstanceLockHolder(std::string_view name, std::string runtimeFolder = {});

} // namespace quorvel::platform
