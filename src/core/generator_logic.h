#pragma once

// What the generator panel computes: the offered output modes, the frequency spin steps and
// presets, and one period of the table-based test signals (white MLS, pink MLS, low-passed pink
// MLS) that the output plays from OutputSampleTable.

#include <cstdint>
#include <vector>

namespace quorvel {

inline constexpr std::int32_t kMinGeneratorFrequency = 10;
inline constexpr std::int32_t kMaxGeneratorFrequency = 22000;
inline constexpr std::int32_t kMinGeneratorLevel = -80;
inline constexpr std::int32_t kMaxGeneratorLevel = 0;
// The MLS order the panel's own rebuilds use.
inline constexpr std::int32_t kGeneratorMlsOrder = 18;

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

// The table length of a kind: 2^order − 1 for the MLS kinds, the sweep cycle for a sweep, else 1.
std::int32_t GeneratorTableLength(std::int32_t kind, std::int32_t order, std::int32_t sweepPeriod);

// One period of the signal of `kind` at full scale: white MLS ±0.25; pink and low-passed pink
// MLS scaled so that the largest magnitude is exactly 0.9 (the filters run over the period twice
// to settle on the periodic sequence; the second pass is the table and the one measured). Other
// kinds give a zero table of their length. Empty when the order is unusable.
std::vector<double> BuildGeneratorTable(std::int32_t kind, std::int32_t order,
                                        std::int32_t sampleRate, std::int32_t sweepPeriod);

} // namespace quorvel
