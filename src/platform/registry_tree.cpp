/*
 * Looks up and grows a tree of named nodes that are held by value in vectors. A path is split into
 * components, and the find and ensure functions then walk down from a root, one component per
 * step, through child or ensureChild. Nodes live inside their parent's vector, so a pointer or
 * reference handed out here can dangle once that vector, or one further up, gains or loses an
 * element.
 */
#include "platform/registry_tree.h"

#include "platform/text.h"

#include <algorithm>
#include <utility>

namespace quorvel::platform {

namespace {

// The element named `wanted` (without regard to case), or null.
template <class Node>
Node* findNamed(std::vector<Node>& nodes, std::string_view wanted) {
    const auto it = std::find_if(nodes.begin(), nodes.end(), [&](const Node& node) {
        return EqualsIgnoreCase(node.name, wanted);
    });
    return it == nodes.end() ? nullptr : &*it;
}

} // namespace

RegistryKeyNode* RegistryKeyNode::child(std::string_view wanted) {
    return findNamed(children, wanted);
}

const RegistryKeyNode* RegistryKeyNode::child(std::string_view wanted) const {
    // The non-const overload only searches, so casting const away here modifies nothing.
    return const_cast<RegistryKeyNode*>(this)->child(wanted);
}

RegistryKeyNode& RegistryKeyNode::ensureChild(std::string_view wanted) {
    if (RegistryKeyNode* existing = child(wanted)) return *existing;
    const std::string folded = ToLowerAscii(wanted);
    // Stops at the first sibling that sorts after the new name: "b" goes between "A" and "C". An
    // equal name cannot turn up, as child has just found none.
    auto pos = std::find_if(children.begin(), children.end(), [&](const RegistryKeyNode& k) {
        return ToLowerAscii(k.name) > folded;
    });
    RegistryKeyNode created;
    created.name = std::string(wanted);
    return *children.insert(pos, std::move(created));
}

RegistryValueNode* RegistryKeyNode::value(std::string_view wanted) {
    return findNamed(values, wanted);
}

const RegistryValueNode* RegistryKeyNode::value(std::string_view wanted) const {
    return const_cast<RegistryKeyNode*>(this)->value(wanted);
}

RegistryKeyPath SplitRegistryPath(std::string_view path) {
    RegistryKeyPath parts;
    std::size_t pos = 0;
    // With "A\B" the components start at 0 and 2; pos then becomes 4, past the size of 3, and ends
    // the loop.
    while (pos <= path.size()) {
        std::size_t end = path.find('\\', pos);
        if (end == std::string_view::npos) end = path.size();
        if (end > pos) parts.emplace_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

std::string JoinRegistryPath(const RegistryKeyPath& parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out.push_back('\\');
        out += part;
    }
    return out;
}

const RegistryKeyNode* FindRegistryKey(const RegistryKeyNode& root, const RegistryKeyPath& path) {
    // An empty path yields the root itself.
    const RegistryKeyNode* key = &root;
    for (const std::string& part : path) {
        key = key->child(part);
        if (key == nullptr) return nullptr;
    }
    return key;
}

RegistryKeyNode* FindRegistryKey(RegistryKeyNode& root, const RegistryKeyPath& path) {
    return const_cast<RegistryKeyNode*>(
        FindRegistryKey(static_cast<const RegistryKeyNode&>(root), path));
}

RegistryKeyNode& EnsureRegistryKey(RegistryKeyNode& root, const RegistryKeyPath& path) {
    // A step inserts only among the children of the current key, so the pointer to that key stays
    // valid.
    RegistryKeyNode* key = &root;
    for (const std::string& part : path)
        key = &key->ensureChild(part);
    return *key;
}

std::string EncodeRegistryInteger(std::int32_t value) {
    // Shifts work on the unsigned pattern, low byte first: 258 gives 02 01 00 00, and -2 gives FE
    // FF FF FF.
    const auto bits = static_cast<std::uint32_t>(value);
    std::string data;
    for (int i = 0; i < 4; ++i)
        data.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    return data;
}

std::int32_t DecodeRegistryInteger(const std::string& data) {
    // Needs at least four bytes in data. Each goes through unsigned char, as a negative char would
    // sign-extend over the bits already gathered.
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i)
        bits = (bits << 8) | static_cast<unsigned char>(data[i]);
    return static_cast<std::int32_t>(bits);
}

} // namespace quorvel::platform
