/*
 * Keeps one tree in memory in step with the registry file. Reads and commits start with sync,
 * which reads the file and passes changed content to adopt. A commit tries its operations on a
 * copy, locks the folder, syncs again, repeats them on the fresh tree and writes the result. The
 * tree, the bytes and the read result must be updated together, because sync judges by the last
 * two whether the tree is still current.
 */
#include "platform/registry_store.h"

#include "platform/log.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/registry_file.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <utility>

namespace quorvel::platform::detail {

namespace {

std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

} // namespace

std::string RegistryStore::effectivePath() const {
    if (!overridePath.empty()) return overridePath;
    if (const char* env = std::getenv(kRegistryFileVariable); env != nullptr && env[0] != 0)
        return NativePath(env);
    return UserConfigHome() + "/Dravwerk/Quorvel/registry.txt";
}

const RegistryKeyNode& RegistryStore::current() {
    sync();
    return root_;
}

RegistryStore::Outcome RegistryStore::apply(const std::vector<RegistryOperation>& operations,
                                            RegistryKeyNode& next) {
    Outcome outcome;
    for (const RegistryOperation& operation : operations) {
        switch (operation(next)) {
        case RegistryChange::Fail:
            outcome.failed = true;
            break;
        case RegistryChange::None:
            break;
        case RegistryChange::Done:
            outcome.changed = true;
            break;
        }
    }
    return outcome;
}

bool RegistryStore::commit(const std::vector<RegistryOperation>& operations) {
    sync();
    // A trial run: if nothing would change, no folder is created and no lock is taken.
    RegistryKeyNode next = root_;
    Outcome outcome = apply(operations, next);
    if (!outcome.changed) return !outcome.failed;
    if (blocked_) return false;

    const std::string path = loadedPath_;
    const std::string folder = ExtractFileDir(path);
    if (!folder.empty() && !ForceDirectories(folder)) return false;
    const FolderLock lock(folder);
    // Another process may have changed the file since: apply the operations to its state.
    sync();
    if (blocked_) return false;
    next = root_;
    // The trial's outcome is replaced, since the fresh tree may differ; a value to be deleted may
    // be gone by now.
    outcome = apply(operations, next);
    if (!outcome.changed) return !outcome.failed;
    std::string bytes = SerializeRegistryFile(next);
    std::error_code error;
    if (!WriteFileAtomic(path, bytes, error)) return false;
    // Reached only after a successful write. Keeping the written bytes lets the next sync see no
    // difference and skip parsing.
    root_ = std::move(next);
    bytes_ = std::move(bytes);
    result_ = FileReadResult::Ok;
    return !outcome.failed;
}

void RegistryStore::sync() {
    const std::string path = effectivePath();
    if (path != loadedPath_) {
        loadedPath_ = path;
        loaded_ = false;
    }
    std::string bytes;
    std::error_code error;
    const FileReadResult result = ReadFileBytes(loadedPath_, bytes, error);
    if (loaded_ && result == result_ && bytes == bytes_) return;
    adopt(result, std::move(bytes), error);
}

void RegistryStore::adopt(FileReadResult result, std::string bytes, const std::error_code& error) {
    loaded_ = true;
    blocked_ = false;
    root_ = RegistryKeyNode{};
    result_ = result;
    bytes_ = std::move(bytes);
    // Not blocked, so the first commit that changes something creates the file.
    if (result == FileReadResult::Missing) return;
    if (result == FileReadResult::Failed) {
        // Makes commit refuse to write until a later sync finds the file in another state.
        blocked_ = true;
        note = "Registry file " + loadedPath_ + " cannot be read (" + error.message() +
               "); changes are not saved";
        LogLine(note);
        return;
    }
    if (ParseRegistryFile(bytes_, root_)) return;

    // Keep the user's data: move the file aside rather than overwrite it later.
    root_ = RegistryKeyNode{};
    std::string aside = loadedPath_ + ".corrupt-" + timeStamp();
    // A second file set aside within the same second would replace the first on rename, so "-2",
    // "-3" and so on is added.
    for (int n = 2; FileExists(aside) && n < 1000; ++n)
        aside = loadedPath_ + ".corrupt-" + timeStamp() + "-" + std::to_string(n);
    if (std::rename(loadedPath_.c_str(), aside.c_str()) == 0) {
        // Records the path as empty, so that the next sync finds what it expects.
        result_ = FileReadResult::Missing;
        bytes_.clear();
        note = "Registry file " + loadedPath_ + " was not readable and was kept as " + aside +
               "; the registry starts empty";
    } else {
        // The damaged bytes stay in bytes_, so the same content is not parsed and logged again at
        // each access.
        blocked_ = true;
        note = "Registry file " + loadedPath_ +
               " is damaged and cannot be moved aside; changes are not saved";
    }
    LogLine(note);
}

RegistryStore& TheRegistryStore() {
    static RegistryStore instance;
    return instance;
}

} // namespace quorvel::platform::detail
