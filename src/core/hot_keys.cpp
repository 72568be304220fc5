#include "core/hot_keys.h"

namespace quorvel {

std::atomic<bool> HotKeysEnabled{true};
std::atomic<bool> SetupSaved{true};
std::atomic<bool> SafeAudioStart{false};

} // namespace quorvel
