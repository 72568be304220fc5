#pragma once

// The registry file: UTF-8 text that a user can read and, with care, edit. The first line is
// kRegistryFileMagic; "[Key\Sub key]" starts a key, whose values follow one a line as
// "name"=text:"...", "name"=int:<32-bit decimal> or "name"=binary:<hex bytes>; lines starting
// with ";" are comments. Quoted texts escape \\ \" \n \r \t and \xHH; key names escape %HH.

#include "platform/registry_tree.h"

#include <string>
#include <string_view>

namespace quorvel::platform {

inline constexpr std::string_view kRegistryFileMagic = "Quorvel registry 1";

// The whole file for the tree below `root`.
std::string SerializeRegistryFile(const RegistryKeyNode& root);

// Reads a whole file into `root` (emptied first). An empty file is an empty registry. False when
// anything in it cannot be understood; `root` holds what was read up to there.
bool ParseRegistryFile(std::string_view bytes, RegistryKeyNode& root);

} // namespace quorvel::platform
