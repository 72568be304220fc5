#pragma once

// The generator's sweep set-up keeps four presets (start and stop frequency in Hz, length in ms)
// in the sections "Sweepsignal0".."Sweepsignal3" of the main settings file.

#include <array>
#include <cstdint>
#include <string>

namespace quorvel {

struct TSweepPreset {
    std::int32_t Start = 20;
    std::int32_t Stop = 20000;
    std::int32_t Zeit = 2000;
    bool operator==(const TSweepPreset&) const = default;
};

inline constexpr int kSweepPresetCount = 4;

class TSweepPresets {
public:
    TSweepPresets();
    // Preset n (0..3) as a file without its section gives: 20 Hz to 20 kHz over 2000 × 2^n ms.
    static TSweepPreset Default(int n);
    void Load(const std::string& fileName);
    bool Save(const std::string& fileName) const;
    const TSweepPreset& Preset(int n) const { return presets_.at(static_cast<std::size_t>(n)); }
    void SetPreset(int n, const TSweepPreset& p) { presets_.at(static_cast<std::size_t>(n)) = p; }

private:
    std::array<TSweepPreset, kSweepPresetCount> presets_;
};

// The generator's period for a sweep of `ms` milliseconds: round(ms / 1000 × rate).
std::int32_t SweepPeriodSamples(std::int32_t ms, double sampleRate);
// The step of a frequency spin: 1 below 100 Hz, 10 below 300 Hz, 100 below 3000 Hz, else 200.
std::int32_t SweepFrequencyStep(std::int32_t hz);

} // namespace quorvel
