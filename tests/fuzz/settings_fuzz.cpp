// Arbitrary bytes as a settings file and as the registry's binary records: every key reads
// without failing badly and keeps its rule, a colour preset loads, and every record that parses
// writes back to the same bytes.

#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/settings_table.h"
#include "platform/ini.h"
#include "support/fuzz/fuzz_support.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace {

using namespace quorvel;
using fuzz::Check;

// The record from the first bytes of the input, when there are enough.
template <class Parse, class Serialize>
void roundTrip(std::span<const std::uint8_t> bytes, std::size_t size, Parse parse,
               Serialize serialize) {
    // One byte less than the record must be refused. An input shorter still is passed whole: for a
    // size of 10, 3 bytes give all 3 and 50 bytes give 9.
    Check(!parse(bytes.first(std::min(bytes.size(), size - 1))).has_value());
    if (bytes.size() < size) return;
    const auto record = bytes.first(size);
    const auto value = parse(record);
    // With the right length any content must parse, and the comparison below then requires the
    // serializer to keep odd values byte for byte.
    Check(value.has_value());
    const Bytes again = serialize(*value);
    Check(again.size() == size && std::equal(again.begin(), again.end(), record.begin()));
}

void readSettings(const std::string& file, int preset) {
    const platform::IniFile ini(file);
    SettingsDefaultsContext context;
    context.currentDirectory = "/";
    context.dataDir = "/data";
    TGlobalSettings settings;
    // The defaults go in before the reads, so a key the file lacks still has a value for the rule
    // checks in the loop.
    ApplyDefaults(settings, context);
    for (const SettingKey& entry : SettingsKeys()) {
        ReadSettingKey(ini, entry, settings, context);
        if (entry.range == RangeRule::NotNegative)
            Check(std::get<std::int32_t>(ValueOf(entry, settings)) >= 0);
        if (entry.range == RangeRule::Word) {
            const auto value = std::get<std::int32_t>(ValueOf(entry, settings));
            Check(value >= 0 && value <= 65535);
        }
        // Both ends are allowed values. std::get also demands that a key with one of these rules
        // holds a 32-bit integer.
        if (entry.range == RangeRule::Clamp || entry.range == RangeRule::Within) {
            const auto value = std::get<std::int32_t>(ValueOf(entry, settings));
            Check(value >= entry.low && value <= entry.high);
        }
        // size() counts bytes, so the bound allows four for each unit of maxLength: a limit of 10
        // accepts up to 40 bytes. A maxLength of 0 is not checked.
        if (entry.maxLength > 0)
            Check(std::get<std::string>(ValueOf(entry, settings)).size() <= 4 * entry.maxLength);
    }
    const TZORGUI gui(file);
    TGUIScheme rec;
    gui.LoadPreset(preset, rec);
    Check(rec.Color(37) != 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    fuzz::QuietErrorLog();
    roundTrip(bytes, kFBFSettingsSize, ParseFBFSettings, SerializeFBFSettings);
    roundTrip(bytes, kClockSettingsSize, ParseClockSettings, SerializeClockSettings);
    roundTrip(bytes, kDelayMemoryCount * kDelayMemorySize, ParseDelayMemories,
              SerializeDelayMemories);
    roundTrip(bytes, kAbsWindowsSize, ParseAbsWindows, SerializeAbsWindows);

    const fuzz::ScratchFile input("settings.ini", bytes);
    // The first byte also picks the preset. It is read only when there is one, and the remainder
    // keeps the number below kSchemePresetCount.
    readSettings(input.path(), size > 0 ? data[0] % kSchemePresetCount : 0);
    return 0;
}
