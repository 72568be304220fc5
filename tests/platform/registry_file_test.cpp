#include "platform/registry_file.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::platform {
namespace {

// Two trees are alike when every key, value, type and byte is, in the same order.
bool alike(const RegistryKeyNode& a, const RegistryKeyNode& b) {
    if (a.name != b.name || a.values.size() != b.values.size() ||
        a.children.size() != b.children.size())
        return false;
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        const RegistryValueNode& x = a.values[i];
        const RegistryValueNode& y = b.values[i];
        if (x.name != y.name || x.type != y.type || x.data != y.data) return false;
    }
    for (std::size_t i = 0; i < a.children.size(); ++i)
        if (!alike(a.children[i], b.children[i])) return false;
    return true;
}

TEST(RegistryFileTest, EveryTreeComesBackAsItWasWritten) {
    RegistryKeyNode root;
    RegistryKeyNode& key = EnsureRegistryKey(root, {"Software", "Dravwerk", "ZOR140"});
    key.values.push_back(
        {"Text", RegistryDataType::String, "line\nbreak \"quoted\" \\ \x01 caf\xC3\xA9"});
    key.values.push_back(
        {"Int", RegistryDataType::Integer, EncodeRegistryInteger(-2147483647 - 1)});
    key.values.push_back({"Block", RegistryDataType::Binary, std::string("\0\xFF\x10", 3)});
    key.values.push_back({"Empty", RegistryDataType::Binary, ""});
    EnsureRegistryKey(root, {"Odd [name] 100%", "with\ttab"});
    EnsureRegistryKey(root, {"Empty key"});

    const std::string text = SerializeRegistryFile(root);
    EXPECT_EQ(text.rfind(kRegistryFileMagic, 0), 0u);
    RegistryKeyNode back;
    ASSERT_TRUE(ParseRegistryFile(text, back)) << text;
    EXPECT_TRUE(alike(root, back)) << text;
    EXPECT_EQ(SerializeRegistryFile(back), text);
}

TEST(RegistryFileTest, AnEmptyFileIsAnEmptyRegistryAndOtherTextIsRefused) {
    RegistryKeyNode root;
    EXPECT_TRUE(ParseRegistryFile("", root));
    EXPECT_TRUE(root.children.empty());
    const char* refused[] = {
        "Quorvel registry 2\n",
        "Quorvel registry 1\n[Key]\n\"x\"=int:1 2\n",
        "Quorvel registry 1\n[Key]\n\"x\"=text:\"open\n",
        "Quorvel registry 1\n[Key\n",
    };
    for (const char* text : refused)
        EXPECT_FALSE(ParseRegistryFile(text, root)) << text;
}

} // namespace
} // namespace quorvel::platform
