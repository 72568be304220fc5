/*
 * Converts the virtual card's settings to keys of one INI section and back. Loading judges each
 * key by itself, so a bad value costs that setting alone and the rest still load. A filter travels
 * as one text of five numbers, and its formatter and parser must agree on their order. Saving
 * checks no ranges, so a value outside the limits is written as it stands and gives way to the
 * default at the next load.
 */
#include "platform/audio/virtual_device_settings.h"

#include "platform/ini.h"
#include "platform/text.h"

#include <cmath>
#include <optional>

namespace quorvel::platform {

namespace {

// These limits reject rather than clamp: a stored gain of 70 loads as the default -6, not as 60.
constexpr int kMaxGainDb = 60;
constexpr int kMinGainDb = -200;

std::string BiquadKey(std::size_t i) {
    return Concat("Biquad", std::to_string(i + 1));
}
// The index is not checked here, so band must stay below kRoomBands.
std::string DecayKey(std::size_t band) {
    return Concat("T", std::to_string(kRoomBandNominal[band]));
}

// The value when it is finite and within [low, high], else the default.
double Checked(double value, double low, double high, double fallback) {
    return std::isfinite(value) && value >= low && value <= high ? value : fallback;
}

} // namespace

std::string FormatBiquad(const BiquadCoefficients& c) {
    return FormatIniFloat(c.b0) + " " + FormatIniFloat(c.b1) + " " + FormatIniFloat(c.b2) + " " +
           FormatIniFloat(c.a1) + " " + FormatIniFloat(c.a2);
}

std::optional<BiquadCoefficients> ParseBiquad(std::string_view text) {
    double values[5];
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
        if (pos == text.size()) break;
        std::size_t end = pos;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t')
            ++end;
        // Tested before the store below, so a sixth number rejects the text instead of writing
        // past the array.
        if (count == 5) return std::nullopt;
        const std::optional<double> v = ParseIniFloat(text.substr(pos, end - pos));
        if (!v || !std::isfinite(*v)) return std::nullopt;
        values[count++] = *v;
        pos = end;
    }
    // Catches short texts, and empty or blank ones, which arrive here with a count of 0.
    if (count != 5) return std::nullopt;
    const BiquadCoefficients c{values[0], values[1], values[2], values[3], values[4]};
    if (!IsStableBiquad(c)) return std::nullopt;
    return c;
}

VirtualDeviceSettings LoadVirtualDeviceSettings(const IniFile& ini) {
    const VirtualDeviceSettings defaults;
    VirtualDeviceSettings s;
    const std::string_view section = kVirtualSection;
    s.delayMs = Checked(ini.ReadFloat(section, "DelayMs", defaults.delayMs), 0.0, kMaxDelayMs,
                        defaults.delayMs);
    s.gainDb = Checked(ini.ReadFloat(section, "GainDb", defaults.gainDb), kMinGainDb, kMaxGainDb,
                       defaults.gainDb);
    // Empty or unusable slots leave no gap: with only Biquad1 and Biquad3 valid, they become
    // biquads[0] and biquads[1], and the next save writes them as Biquad1 and Biquad2 and deletes
    // Biquad3.
    for (std::size_t i = 0; i < kMaxBiquads; ++i) {
        const std::string text = ini.ReadString(section, BiquadKey(i));
        if (text.empty()) continue;
        if (const auto c = ParseBiquad(text)) s.biquads.push_back(*c);
    }
    const int room = ini.ReadInteger(section, "Room", static_cast<int>(defaults.room));
    // The range is tested before the cast so that no value without an enumerator gets in; a new
    // room kind needs the bound 2 raised too.
    s.room = room >= 0 && room <= 2 ? static_cast<VirtualRoom>(room) : defaults.room;
    s.roomFile = ini.ReadString(section, "RoomFile");
    for (std::size_t b = 0; b < kRoomBands; ++b)
        s.decayTimes[b] = Checked(ini.ReadFloat(section, DecayKey(b), defaults.decayTimes[b]),
                                  kMinDecayTime, kMaxDecayTime, defaults.decayTimes[b]);
    // Noise above full scale makes no sense; any level at or below kNoNoiseDb means none.
    s.noiseDb = std::min(ini.ReadFloat(section, "NoiseDb", defaults.noiseDb), 0.0);
    return s;
}

bool SaveVirtualDeviceSettings(IniFile& ini, const VirtualDeviceSettings& s) {
    const std::string_view section = kVirtualSection;
    ini.BeginUpdate();
    ini.WriteFloat(section, "DelayMs", s.delayMs);
    ini.WriteFloat(section, "GainDb", s.gainDb);
    // Runs over all slots, not just the used ones: going from three filters to one must delete
    // Biquad2 and Biquad3, or they would load again. Filters beyond kMaxBiquads are not written.
    for (std::size_t i = 0; i < kMaxBiquads; ++i) {
        if (i < s.biquads.size())
            ini.WriteString(section, BiquadKey(i), FormatBiquad(s.biquads[i]));
        else
            ini.DeleteKey(section, BiquadKey(i));
    }
    ini.WriteInteger(section, "Room", static_cast<int>(s.room));
    ini.WriteString(section, "RoomFile", s.roomFile);
    for (std::size_t b = 0; b < kRoomBands; ++b)
        ini.WriteFloat(section, DecayKey(b), s.decayTimes[b]);
    ini.WriteFloat(section, "NoiseDb", s.noiseDb);
    return ini.EndUpdate();
}

} // namespace quorvel::platform
