// Arbitrary bytes as a settings file and as the registry's binary records: every key reads
// without failing badly and keeps its rule, a colour preset loads, and every record that parses
// writes back to the same bytes.

#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/settings_table.h"
#include "platform/ini.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include <unistd.h>

namespace {

using namespace quorvel;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

std::string scratchFile() {
    return "/tmp/quorvel-settings-fuzz-" + std::to_string(::getpid()) + ".ini";
}

// The record from the first bytes of the input, when there are enough.
template <class Parse, class Serialize>
void roundTrip(std::span<const std::uint8_t> bytes, std::size_t size, Parse parse,
               Serialize serialize) {
    check(!parse(bytes.first(std::min(bytes.size(), size - 1))).has_value());
    if (bytes.size() < size) return;
    const auto record = bytes.first(size);
    const auto value = parse(record);
    check(value.has_value());
    const Bytes again = serialize(*value);
    check(again.size() == size && std::equal(again.begin(), again.end(), record.begin()));
}

void readSettings(const std::string& file, int preset) {
    const platform::IniFile ini(file);
    SettingsDefaultsContext context;
    context.currentDirectory = "/";
    context.dataDir = "/data";
    TGlobalSettings settings;
    ApplyDefaults(settings, context);
    for (const SettingKey& entry : SettingsKeys()) {
        ReadSettingKey(ini, entry, settings, context);
        if (entry.range == RangeRule::NotNegative)
            check(std::get<std::int32_t>(ValueOf(entry, settings)) >= 0);
        if (entry.range == RangeRule::Word) {
            const auto value = std::get<std::int32_t>(ValueOf(entry, settings));
            check(value >= 0 && value <= 65535);
        }
        if (entry.range == RangeRule::Clamp) {
            const auto value = std::get<std::int32_t>(ValueOf(entry, settings));
            check(value >= entry.low && value <= entry.high);
        }
        if (entry.maxLength > 0)
            check(std::get<std::string>(ValueOf(entry, settings)).size() <= 4 * entry.maxLength);
    }
    const TZORGUI gui(file);
    TGUIScheme rec;
    gui.LoadPreset(preset, rec);
    check(rec.Color(37) != 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    // The loader's failures go to the error log; here they would only slow the search.
    static const bool quiet = (ShutdownErrorLog(), true);
    (void)quiet;
    roundTrip(bytes, kFBFSettingsSize, ParseFBFSettings, SerializeFBFSettings);
    roundTrip(bytes, kClockSettingsSize, ParseClockSettings, SerializeClockSettings);
    roundTrip(bytes, kDelayMemoryCount * kDelayMemorySize, ParseDelayMemories,
              SerializeDelayMemories);
    roundTrip(bytes, kAbsWindowsSize, ParseAbsWindows, SerializeAbsWindows);

    const std::string file = scratchFile();
    if (FILE* out = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, out);
        std::fclose(out);
        readSettings(file, size > 0 ? data[0] % kSchemePresetCount : 0);
        std::remove(file.c_str());
    }
    return 0;
}
