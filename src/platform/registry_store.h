#pragma once

// Inside the registry: the one tree of HKEY_CURRENT_USER, kept in step with its file. Every
// change is an operation on the tree that is applied to a copy and saved in one atomic replace
// of the file; the tree changes only when the file was written. Callers hold `mutex`.

#include "platform/file_io.h"
#include "platform/registry.h"
#include "platform/registry_tree.h"

#include <mutex>
#include <string>
#include <vector>

namespace quorvel::platform::detail {

// What an operation did to the tree it was given.
enum class RegistryChange {
    Fail, // it could not be done (a key that is gone, a value that is not there)
    None, // nothing needed changing
    Done,
};

// The changes of a pending Registry::BeginUpdate.
struct RegistryUpdate {
    int depth = 0;
    RegistryKeyNode staged; // the registry as the object sees it
    std::vector<RegistryOperation> operations;
};

class RegistryStore {
public:
    std::mutex mutex;
    std::string overridePath;
    std::string note; // what the last load had to repair, until taken

    // The file in force (see RegistryFilePath).
    std::string effectivePath() const;
    // The next access reads the file again.
    void forget() { loaded_ = false; }

    // The tree as the file holds it now.
    const RegistryKeyNode& current();

    // Applies the operations in order to the tree as the file holds it, and saves the result in
    // one replace of the file when any of them changed something. Before the save the file is
    // read again under the folder's lock, so that a change made meanwhile by another process is
    // kept and the operations apply on top of it. An operation that fails changes nothing and
    // the others still count. False when one failed or the file could not be written (then
    // nothing is saved).
    bool commit(const std::vector<RegistryOperation>& operations);

private:
    // Brings the tree in step with the file; the file is compared byte for byte with what was
    // last read or written, so every change by another process is seen.
    void sync();
    void adopt(FileReadResult result, std::string bytes, const std::error_code& error);
    struct Outcome {
        bool changed = false;
        bool failed = false;
    };
    // Applies the operations to `next`, a copy of the tree.
    static Outcome apply(const std::vector<RegistryOperation>& operations, RegistryKeyNode& next);

    bool loaded_ = false;
    bool blocked_ = false;
    std::string loadedPath_;
    FileReadResult result_ = FileReadResult::Missing;
    std::string bytes_;
    RegistryKeyNode root_;
};

RegistryStore& TheRegistryStore();

} // namespace quorvel::platform::detail
