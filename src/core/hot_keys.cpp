#include "core/hot_keys.h"

namespace quorvel {

std::atomic<bool> HotKeysEnabled{true};
std::atomic<bool> SetupSaved{true};
std::atomic<bool> SafeAudioStart{false};
std::atomic<bool> LeftBySpaceKey{false};
std::atomic<int> MeterChannels{3};

} // namespace quorvel
