#pragma once

// The registry in memory: a tree of keys, each with its values in the order first written and
// its sub-keys sorted without regard to case. Names compare without regard to ASCII case and
// keep the spelling they were first written with. Key paths use "\" as separator.

#include "platform/registry.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

struct RegistryValueNode {
    std::string name;
    RegistryDataType type = RegistryDataType::None;
    std::string data; // raw bytes; integers as 4 bytes little-endian
};

struct RegistryKeyNode {
    std::string name;
    std::vector<RegistryValueNode> values; // in the order first written
    std::vector<RegistryKeyNode> children; // sorted without regard to case

    RegistryKeyNode* child(std::string_view wanted);
    const RegistryKeyNode* child(std::string_view wanted) const;
    // The sub-key `wanted`, created in its sorted place when missing.
    RegistryKeyNode& ensureChild(std::string_view wanted);
    RegistryValueNode* value(std::string_view wanted);
    const RegistryValueNode* value(std::string_view wanted) const;
};

using RegistryKeyPath = std::vector<std::string>;

// "\Software\\Dravwerk\" -> {"Software", "Dravwerk"}; empty components are dropped.
RegistryKeyPath SplitRegistryPath(std::string_view path);
std::string JoinRegistryPath(const RegistryKeyPath& parts);

// The key at `path` below `root`; null when a component is missing.
const RegistryKeyNode* FindRegistryKey(const RegistryKeyNode& root, const RegistryKeyPath& path);
RegistryKeyNode* FindRegistryKey(RegistryKeyNode& root, const RegistryKeyPath& path);
// The key at `path`, created with every missing parent.
RegistryKeyNode& EnsureRegistryKey(RegistryKeyNode& root, const RegistryKeyPath& path);

// Integer values as their data holds them: 4 bytes, little-endian.
std::string EncodeRegistryInteger(std::int32_t value);
std::int32_t DecodeRegistryInteger(const std::string& data);

} // namespace quorvel::platform
