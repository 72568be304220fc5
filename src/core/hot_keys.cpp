/*
 * Defines the main window's shared flags and the scope counter behind HotKeysOff. The counter and
 * the saved value are plain variables without a lock, hence the single-thread rule.
 */
#include "core/hot_keys.h"

namespace quorvel {

std::atomic<bool> HotKeysEnabled{true};
std::atomic<bool> SetupSaved{true};
std::atomic<bool> SafeAudioStart{false};
std::atomic<bool> LeftBySpaceKey{false};
std::atomic<int> MeterChannels{3};

namespace {
int gHotKeysOffDepth = 0;
bool gHotKeysBefore = true;
} // namespace

HotKeysOff::HotKeysOff() {
    if (gHotKeysOffDepth++ == 0) gHotKeysBefore = HotKeysEnabled;
    HotKeysEnabled = false;
}

HotKeysOff::~HotKeysOff() {
    if (--gHotKeysOffDepth == 0) HotKeysEnabled = gHotKeysBefore;
}

int HotKeysOff::Depth() {
    return gHotKeysOffDepth;
}

} // namespace quorvel
