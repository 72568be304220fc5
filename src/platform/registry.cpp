#include "platform/registry.h"

#include "platform/log.h"
#include "platform/paths.h"
#include "platform/registry_store.h"
#include "platform/registry_tree.h"
#include "platform/text.h"

#include <algorithm>
#include <bit>
#include <mutex>
#include <utility>

namespace quorvel::platform {

using detail::RegistryChange;
using detail::RegistryOperation;
using detail::RegistryStore;
using detail::TheRegistryStore;

std::string RegistryFilePath() {
    RegistryStore& s = TheRegistryStore();
    const std::lock_guard lock(s.mutex);
    return s.effectivePath();
}

void SetRegistryFile(std::string_view file) {
    RegistryStore& s = TheRegistryStore();
    const std::lock_guard lock(s.mutex);
    s.overridePath = NativePath(file);
    s.forget();
}

std::string TakeRegistryNote() {
    RegistryStore& s = TheRegistryStore();
    const std::lock_guard lock(s.mutex);
    return std::exchange(s.note, {});
}

namespace {

// The operation that creates a key with its missing parents.
RegistryOperation createKey(RegistryKeyPath parts) {
    return [parts = std::move(parts)](RegistryKeyNode& root) {
        if (FindRegistryKey(root, parts) != nullptr) return RegistryChange::None;
        EnsureRegistryKey(root, parts);
        return RegistryChange::Done;
    };
}

} // namespace

Registry::Registry(RegistryRoot root) : root_(root) {}

Registry::~Registry() {
    savePending();
}

Registry::Registry(Registry&&) noexcept = default;

Registry& Registry::operator=(Registry&& other) noexcept {
    if (this == &other) return *this;
    savePending();
    root_ = other.root_;
    path_ = std::move(other.path_);
    open_ = std::exchange(other.open_, false);
    readOnly_ = std::exchange(other.readOnly_, false);
    update_ = std::move(other.update_);
    return *this;
}

void Registry::savePending() noexcept {
    if (!update_) return;
    update_->depth = 1;
    try {
        if (!EndUpdate())
            LogLine("Registry: the changes of an update could not be saved to " +
                    RegistryFilePath());
    } catch (...) {
        LogLine("Registry: the changes of an update could not be saved");
    }
}

template <class Read>
auto Registry::readTree(Read read) const {
    if (update_) return read(static_cast<const RegistryKeyNode&>(update_->staged));
    RegistryStore& s = TheRegistryStore();
    const std::lock_guard lock(s.mutex);
    return read(s.current());
}

bool Registry::change(const RegistryOperation& operation) {
    if (update_) {
        if (operation(update_->staged) == RegistryChange::Fail) return false;
        // Replayed even when the copy needed no change: the file may differ by then.
        update_->operations.push_back(operation);
        return true;
    }
    RegistryStore& s = TheRegistryStore();
    const std::lock_guard lock(s.mutex);
    return s.commit({operation});
}

void Registry::BeginUpdate() {
    if (!update_) {
        update_ = std::make_unique<detail::RegistryUpdate>();
        if (root_ == RegistryRoot::CurrentUser) {
            RegistryStore& s = TheRegistryStore();
            const std::lock_guard lock(s.mutex);
            update_->staged = s.current();
        }
    }
    ++update_->depth;
}

bool Registry::EndUpdate() {
    if (!update_) return true;
    if (--update_->depth > 0) return true;
    const std::vector<RegistryOperation> operations = std::move(update_->operations);
    update_.reset();
    if (operations.empty()) return true;
    RegistryStore& s = TheRegistryStore();
    const std::lock_guard lock(s.mutex);
    return s.commit(operations);
}

bool Registry::open(std::string_view path, bool canCreate, bool readOnly) {
    if (root_ != RegistryRoot::CurrentUser) return false;
    RegistryKeyPath parts = SplitRegistryPath(path);
    const bool ok =
        canCreate ? change(createKey(parts)) : readTree([&](const RegistryKeyNode& root) {
            return FindRegistryKey(root, parts) != nullptr;
        });
    if (!ok) return false;
    path_ = JoinRegistryPath(parts);
    open_ = true;
    readOnly_ = readOnly;
    return true;
}

bool Registry::OpenKey(std::string_view path, bool canCreate) {
    return open(path, canCreate, false);
}

bool Registry::OpenKeyReadOnly(std::string_view path) {
    return open(path, false, true);
}

void Registry::CloseKey() {
    open_ = false;
    readOnly_ = false;
    path_.clear();
}

bool Registry::KeyExists(std::string_view path) const {
    if (root_ != RegistryRoot::CurrentUser) return false;
    const RegistryKeyPath parts = SplitRegistryPath(path);
    return readTree(
        [&](const RegistryKeyNode& root) { return FindRegistryKey(root, parts) != nullptr; });
}

bool Registry::CreateKey(std::string_view path) {
    if (root_ != RegistryRoot::CurrentUser) return false;
    return change(createKey(SplitRegistryPath(path)));
}

bool Registry::DeleteKey(std::string_view path) {
    if (root_ != RegistryRoot::CurrentUser) return false;
    RegistryKeyPath parts = SplitRegistryPath(path);
    if (parts.empty()) return false;
    std::string last = parts.back();
    parts.pop_back();
    return change([parts = std::move(parts), last = std::move(last)](RegistryKeyNode& root) {
        RegistryKeyNode* parent = FindRegistryKey(root, parts);
        if (parent == nullptr) return RegistryChange::Fail;
        auto it =
            std::find_if(parent->children.begin(), parent->children.end(),
                         [&](const RegistryKeyNode& k) { return EqualsIgnoreCase(k.name, last); });
        if (it == parent->children.end()) return RegistryChange::Fail;
        parent->children.erase(it);
        return RegistryChange::Done;
    });
}

namespace {

// Runs `read` on the value `name` of the key at `path` (null when either is missing).
template <typename Read>
auto onValue(const RegistryKeyNode& root, const std::string& path, std::string_view name,
             Read read) {
    const RegistryKeyNode* key = FindRegistryKey(root, SplitRegistryPath(path));
    return read(key == nullptr ? nullptr : key->value(name));
}

} // namespace

bool Registry::ValueExists(std::string_view name) const {
    return GetDataType(name) != RegistryDataType::None;
}

RegistryDataType Registry::GetDataType(std::string_view name) const {
    if (!open_ || root_ != RegistryRoot::CurrentUser) return RegistryDataType::None;
    return readTree([&](const RegistryKeyNode& root) {
        return onValue(root, path_, name, [](const RegistryValueNode* v) {
            return v == nullptr ? RegistryDataType::None : v->type;
        });
    });
}

namespace {

// The data of a value of type `type`; nothing for another type or a missing value.
std::optional<std::string> dataOf(const RegistryValueNode* value, RegistryDataType type) {
    if (value == nullptr || value->type != type) return std::nullopt;
    return value->data;
}

} // namespace

std::optional<std::size_t> Registry::GetDataSize(std::string_view name) const {
    if (!open_ || root_ != RegistryRoot::CurrentUser) return std::nullopt;
    return readTree([&](const RegistryKeyNode& root) {
        return onValue(root, path_, name,
                       [](const RegistryValueNode* v) -> std::optional<std::size_t> {
                           if (v == nullptr) return std::nullopt;
                           return v->data.size();
                       });
    });
}

std::optional<std::string> Registry::ReadString(std::string_view name) const {
    if (!open_ || root_ != RegistryRoot::CurrentUser) return std::nullopt;
    return readTree([&](const RegistryKeyNode& root) {
        return onValue(root, path_, name, [](const RegistryValueNode* v) {
            return dataOf(v, RegistryDataType::String);
        });
    });
}

std::optional<std::int32_t> Registry::ReadInteger(std::string_view name) const {
    if (!open_ || root_ != RegistryRoot::CurrentUser) return std::nullopt;
    const auto data = readTree([&](const RegistryKeyNode& root) {
        return onValue(root, path_, name, [](const RegistryValueNode* v) {
            return dataOf(v, RegistryDataType::Integer);
        });
    });
    if (!data) return std::nullopt;
    return DecodeRegistryInteger(*data);
}

std::optional<bool> Registry::ReadBool(std::string_view name) const {
    const auto value = ReadInteger(name);
    if (!value) return std::nullopt;
    return *value != 0;
}

std::optional<double> Registry::ReadFloat(std::string_view name) const {
    const auto block = ReadBinary(name);
    if (!block || block->size() != sizeof(double)) return std::nullopt;
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | (*block)[static_cast<std::size_t>(i)];
    return std::bit_cast<double>(bits);
}

std::optional<std::vector<std::uint8_t>> Registry::ReadBinary(std::string_view name) const {
    if (!open_ || root_ != RegistryRoot::CurrentUser) return std::nullopt;
    const auto data = readTree([&](const RegistryKeyNode& root) {
        return onValue(root, path_, name, [](const RegistryValueNode* v) {
            return dataOf(v, RegistryDataType::Binary);
        });
    });
    if (!data) return std::nullopt;
    return std::vector<std::uint8_t>(data->begin(), data->end());
}

bool Registry::writeValue(std::string_view name, RegistryDataType type, std::string data) {
    if (!open_ || readOnly_ || root_ != RegistryRoot::CurrentUser) return false;
    return change([parts = SplitRegistryPath(path_), name = std::string(name), type,
                   data = std::move(data)](RegistryKeyNode& root) {
        RegistryKeyNode* key = FindRegistryKey(root, parts);
        if (key == nullptr) return RegistryChange::Fail; // deleted since it was opened
        if (RegistryValueNode* existing = key->value(name)) {
            if (existing->type == type && existing->data == data) return RegistryChange::None;
            existing->type = type;
            existing->data = data;
        } else {
            key->values.push_back(RegistryValueNode{name, type, data});
        }
        return RegistryChange::Done;
    });
}

bool Registry::WriteString(std::string_view name, std::string_view value) {
    return writeValue(name, RegistryDataType::String, std::string(value));
}

bool Registry::WriteInteger(std::string_view name, std::int32_t value) {
    return writeValue(name, RegistryDataType::Integer, EncodeRegistryInteger(value));
}

bool Registry::WriteBool(std::string_view name, bool value) {
    return WriteInteger(name, value ? 1 : 0);
}

bool Registry::WriteFloat(std::string_view name, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    std::string data;
    for (int i = 0; i < 8; ++i)
        data.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    return writeValue(name, RegistryDataType::Binary, std::move(data));
}

bool Registry::WriteBinary(std::string_view name, std::span<const std::uint8_t> data) {
    return writeValue(name, RegistryDataType::Binary, std::string(data.begin(), data.end()));
}

bool Registry::DeleteValue(std::string_view name) {
    if (!open_ || readOnly_ || root_ != RegistryRoot::CurrentUser) return false;
    return change([parts = SplitRegistryPath(path_),
                   name = std::string(name)](RegistryKeyNode& root) {
        RegistryKeyNode* key = FindRegistryKey(root, parts);
        if (key == nullptr) return RegistryChange::Fail;
        auto it =
            std::find_if(key->values.begin(), key->values.end(), [&](const RegistryValueNode& v) {
                return EqualsIgnoreCase(v.name, name);
            });
        if (it == key->values.end()) return RegistryChange::Fail;
        key->values.erase(it);
        return RegistryChange::Done;
    });
}

namespace {

// The names of the key at `path`'s values (children: sub-keys).
std::vector<std::string> namesIn(const RegistryKeyNode& root, const std::string& path,
                                 bool children) {
    std::vector<std::string> names;
    if (const RegistryKeyNode* key = FindRegistryKey(root, SplitRegistryPath(path))) {
        if (children)
            for (const RegistryKeyNode& child : key->children)
                names.push_back(child.name);
        else
            for (const RegistryValueNode& v : key->values)
                names.push_back(v.name);
    }
    return names;
}

} // namespace

std::vector<std::string> Registry::GetValueNames() const {
    if (!open_ || root_ != RegistryRoot::CurrentUser) return {};
    return readTree([&](const RegistryKeyNode& root) { return namesIn(root, path_, false); });
}

std::vector<std::string> Registry::GetKeyNames() const {
    if (!open_ || root_ != RegistryRoot::CurrentUser) return {};
    return readTree([&](const RegistryKeyNode& root) { return namesIn(root, path_, true); });
}

bool Registry::HasSubKeys() const {
    return !GetKeyNames().empty();
}

} // namespace quorvel::platform
