#pragma once

// The per-user registry: a tree of keys holding named, typed values (text, 32-bit integer,
// binary block), as the program keeps its version record, options, window positions and toolbar
// layouts.
//
// Only HKEY_CURRENT_USER holds data. It lives in one UTF-8 text file (RegistryFilePath, format in
// registry_file.h) that is read when first needed, re-read when another process changed it, and
// replaced atomically (temporary file + rename) on every change, so it is never seen
// half-written. Many changes at once (the settings saved at exit) are grouped into one replace
// with BeginUpdate and EndUpdate. The machine-wide
// roots exist only so that callers can ask: every key there is absent and every write is refused.
//
// Key paths use "\" as separator; a leading "\" is optional and every path counts from the root
// ("Software\Dravwerk" and "\Software\Dravwerk" are the same key). Key and value names compare
// without regard to ASCII case and keep the spelling they were first written with.
//
// A file that cannot be understood is renamed aside (its name plus ".corrupt-" and a time stamp)
// and the registry starts empty; what happened is logged (platform/log.h), and TakeRegistryNote
// tells it once more to whoever asks. A file that exists but cannot be read is left alone and every
// write fails, so that it is never overwritten.
//
// All functions are thread-safe; one Registry object is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

enum class RegistryRoot {
    CurrentUser,  // HKEY_CURRENT_USER: the program's own data
    LocalMachine, // HKEY_LOCAL_MACHINE: always empty, read-only
    ClassesRoot,  // HKEY_CLASSES_ROOT: always empty, read-only
};

enum class RegistryDataType {
    None,    // no such value
    String,  // text (UTF-8)
    Integer, // 32-bit integer; booleans are stored as 0 or 1
    Binary,  // block of bytes; doubles are 8-byte blocks holding the IEEE value
};

// The environment variable that moves the registry file (tests, portable set-ups).
inline constexpr const char* kRegistryFileVariable = "QUORVEL_REGISTRY_FILE";

// The file in force: the one given to SetRegistryFile, else $QUORVEL_REGISTRY_FILE, else
// UserConfigHome() + "/Dravwerk/Quorvel/registry.txt".
std::string RegistryFilePath();
// Moves the registry to `file` (empty: back to the environment variable or the default). The
// next access reads the new file.
void SetRegistryFile(std::string_view file);
// What the last load had to repair (a file renamed aside, a file that cannot be read), once;
// empty when there is nothing new to tell.
std::string TakeRegistryNote();

struct RegistryKeyNode;

namespace detail {
enum class RegistryChange;
using RegistryOperation = std::function<RegistryChange(RegistryKeyNode&)>;
struct RegistryUpdate;
} // namespace detail

// An accessor with one open ("current") key, in the manner of the registry classes the program
// was written against: open a key, read and write its values, close it.
class Registry {
public:
    explicit Registry(RegistryRoot root = RegistryRoot::CurrentUser);
    // Saves what a pending BeginUpdate holds, as EndUpdate would (a failure is logged); so does
    // a move assignment onto an object with a pending update.
    ~Registry();
    Registry(Registry&&) noexcept;
    Registry& operator=(Registry&&) noexcept;

    RegistryRoot Root() const { return root_; }

    // Opens the key for reading and writing; with `canCreate` a missing key (and every missing
    // parent) is created first. False when the key does not exist or cannot be created; the
    // previously open key stays open then.
    bool OpenKey(std::string_view path, bool canCreate);
    // Opens an existing key for reading only; writes to it fail.
    bool OpenKeyReadOnly(std::string_view path);
    void CloseKey();
    bool HasOpenKey() const { return open_; }
    // The open key's path ("Software\Dravwerk", "" for the root); empty when none is open.
    const std::string& CurrentPath() const { return path_; }

    // Keys, by path from the root.
    bool KeyExists(std::string_view path) const;
    // Creates the key and its missing parents; true when it exists afterwards.
    bool CreateKey(std::string_view path);
    // Deletes the key with everything below it; false when it does not exist or the change
    // cannot be saved. The root cannot be deleted.
    bool DeleteKey(std::string_view path);

    // Values of the open key. Reads give nothing when no key is open, the key or the value does
    // not exist, or the value has another type; GetDataType tells these cases apart.
    bool ValueExists(std::string_view name) const;
    RegistryDataType GetDataType(std::string_view name) const;
    // Bytes of the value's data (text: its bytes; integer: 4).
    std::optional<std::size_t> GetDataSize(std::string_view name) const;
    std::optional<std::string> ReadString(std::string_view name) const;
    std::optional<std::int32_t> ReadInteger(std::string_view name) const;
    // An integer value, true when not 0.
    std::optional<bool> ReadBool(std::string_view name) const;
    // A binary value of exactly 8 bytes holding an IEEE double (little-endian).
    std::optional<double> ReadFloat(std::string_view name) const;
    std::optional<std::vector<std::uint8_t>> ReadBinary(std::string_view name) const;

    // Writes replace a value of any type under the name. They fail when no key is open, the key
    // is read-only or was deleted meanwhile, the root is not HKEY_CURRENT_USER, or the file
    // cannot be written; the registry is unchanged then.
    bool WriteString(std::string_view name, std::string_view value);
    bool WriteInteger(std::string_view name, std::int32_t value);
    bool WriteBool(std::string_view name, bool value);
    bool WriteFloat(std::string_view name, double value);
    bool WriteBinary(std::string_view name, std::span<const std::uint8_t> data);
    bool DeleteValue(std::string_view name);

    // Names of the open key's values, in the order they were first written.
    std::vector<std::string> GetValueNames() const;
    // Names of the open key's sub-keys, sorted without regard to case.
    std::vector<std::string> GetKeyNames() const;
    bool HasSubKeys() const;

    // Groups many changes into one replacement of the file: between BeginUpdate and the matching
    // EndUpdate, changes made through this object go to its own copy of the registry (reads
    // through it see them) and are recorded; EndUpdate replays them onto the file as it is then,
    // in one atomic replace, and returns whether that succeeded. Calls nest. Changes made
    // meanwhile through other objects or processes are kept unless this update overwrites them.
    void BeginUpdate();
    bool EndUpdate();

private:
    bool open(std::string_view path, bool canCreate, bool readOnly);
    bool writeValue(std::string_view name, RegistryDataType type, std::string data);
    // Ends a pending update as EndUpdate would; a failure is logged.
    void savePending() noexcept;
    // Applies one change: recorded while an update is pending, else saved at once.
    bool change(const detail::RegistryOperation& operation);
    // Runs `read` on the tree this object sees (its update's copy, else the file's).
    template <class Read>
    auto readTree(Read read) const;

    RegistryRoot root_;
    std::string path_;
    bool open_ = false;
    bool readOnly_ = false;
    std::unique_ptr<detail::RegistryUpdate> update_;
};

} // namespace quorvel::platform
