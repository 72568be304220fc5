/*
 * Keeps the sweep presets in memory, moves them between their ini sections and the array, and
 * computes sweep periods and spin steps. The constructor fills in the defaults, so Preset is
 * usable before any Load.
 */
#include "mls/sweep_presets.h"

#include "platform/ini.h"
#include "platform/number_format.h"

namespace quorvel {

namespace {
std::string section(int n) {
    return "Sweepsignal" + std::to_string(n);
}
} // namespace

TSweepPresets::TSweepPresets() {
    for (int n = 0; n < kSweepPresetCount; ++n)
        presets_[static_cast<std::size_t>(n)] = Default(n);
}

// The shift doubles the time: 2000, 4000, 8000 and 16000 ms.
TSweepPreset TSweepPresets::Default(int n) {
    return {20, 20000, 2000 << n};
}

void TSweepPresets::Load(const std::string& fileName) {
    const platform::IniFile ini(fileName);
    for (int n = 0; n < kSweepPresetCount; ++n) {
        const TSweepPreset d = Default(n);
        TSweepPreset& p = presets_[static_cast<std::size_t>(n)];
        // The default applies key by key, so an incomplete section keeps what it has.
        p.Start = ini.ReadInteger(section(n), "Start", d.Start);
        p.Stop = ini.ReadInteger(section(n), "Stop", d.Stop);
        p.Zeit = ini.ReadInteger(section(n), "Zeit", d.Zeit);
    }
}

bool TSweepPresets::Save(const std::string& fileName) const {
    platform::IniFile ini(fileName);
    bool ok = true;
    for (int n = 0; n < kSweepPresetCount; ++n) {
        const TSweepPreset& p = presets_[static_cast<std::size_t>(n)];
        // The write comes before && so that it still runs after an earlier failure.
        ok = ini.WriteInteger(section(n), "Start", p.Start) && ok;
        ok = ini.WriteInteger(section(n), "Stop", p.Stop) && ok;
        ok = ini.WriteInteger(section(n), "Zeit", p.Zeit) && ok;
    }
    return ok;
}

// 2000 ms at 44100 Hz give 88200 samples.
std::int32_t SweepPeriodSamples(std::int32_t ms, double sampleRate) {
    return static_cast<std::int32_t>(platform::Round(ms / 1000.0 * sampleRate));
}

std::int32_t SweepFrequencyStep(std::int32_t hz) {
    if (hz < 100) return 1;
    if (hz < 300) return 10;
    if (hz < 3000) return 100;
    return 200;
}

} // namespace quorvel
