#pragma once

// The card's device under test for the oscilloscope tests: a plain delay of 1 ms (48 samples at
// 48 kHz) and a gain of one half, without room or noise, so the microphone hears the reference
// 48 samples later at half its amplitude.

#include "platform/audio/virtual_device_settings.h"

#include <cmath>

namespace quorvel::test {

inline platform::VirtualDeviceSettings OsziPlainDevice() {
    platform::VirtualDeviceSettings s;
    s.delayMs = 1.0;
    s.gainDb = 20.0 * std::log10(0.5);
    s.room = platform::VirtualRoom::None;
    s.noiseDb = platform::kNoNoiseDb;
    return s;
}

} // namespace quorvel::test
