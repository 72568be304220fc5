#include "core/hot_keys.h"

namespace quorvel {

std::atomic<bool> HotKeysEnabled{true};
std::atomic<bool> SetupSaved{true};

} // namespace quorvel
