#pragma once

// What the generator panel computes: the offered output modes, the frequency spin steps and
// presets. The tables of its test signals are computed in dsp/generator_tables.

#include "dsp/generator_tables.h"

#include <cstdint>
#include <vector>

namespace quorvel {

inline constexpr std::int32_t kMinGeneratorFrequency = 10;
inline constexpr std::int32_t kMaxGeneratorFrequency = 22000;
inline constexpr std::int32_t kMinGeneratorLevel = -80;
inline constexpr std::int32_t kMaxGeneratorLevel = 0;

// The kinds the output-mode list offers, in its order.
std::vector<std::int32_t> OutputModeKinds(bool showAllSignals);
// Whether the frequency edit (and its spin button) is shown for a kind.
bool FrequencyEditShown(std::int32_t kind);

// The spin button's next value from v; `analyserRate` is the live analyser header's sample rate,
// whose integer half caps the upward steps from 5000 Hz. The result lies in 10..22000.
std::int32_t FrequencyStep(bool up, std::int32_t v, std::int32_t analyserRate);

struct FrequencyPreset {
    const char* name;
    const char* caption;
    std::int32_t hz;
    std::int32_t shownAboveRate; // shown when the sample rate is above this
};
inline constexpr FrequencyPreset kFrequencyPresets[] = {
    {"N50Hz1", "50 Hz", 50, -1},         {"N100Hz1", "100 Hz", 100, -1},
    {"N400Hz1", "500 Hz", 500, -1},      {"N1kHz1", "1 kHz", 1000, -1},
    {"N5000Hz1", "5 kHz", 5000, 10000},  {"N10kHz1", "10 kHz", 10000, 20000},
    {"N15kHz1", "15 kHz", 15000, 30000},
};
inline constexpr std::int32_t kLevelPresets[] = {-10, -20, -30, -40, -50, -60};

} // namespace quorvel
