#pragma once

// The tables of every stored setting: the keys of the main settings file (and the main window's
// three keys of the audio settings file) and the registry values under the version key. Each
// entry names where the value lives, how it is spelled when read and when written, its type,
// its default and its rule, and the member of TGlobalSettings that holds it. LoadSettings and
// SaveSettings (settings.h) walk these tables; the few actions that go beyond reading and writing
// a value are theirs.

#include "core/global_settings.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel {

// The registry's version record before any version ran for the user.
inline constexpr std::string_view kNoRecordedVersion = "0.0.0.0";

namespace platform {
class IniFile;
class Registry;
} // namespace platform

// What the defaults that are not constants depend on.
struct SettingsDefaultsContext {
    std::int32_t screenWidth = 1024;
    std::int32_t screenHeight = 768;
    std::string currentDirectory; // empty: the process's current folder
    std::string dataDir;          // empty: DataDir()
    std::int32_t sampleRate = 48000;

    std::string CurrentDirectory() const;
    std::string DataFolder() const;
};

using IntRef = std::int32_t& (*)(TGlobalSettings&, int index);
using BoolRef = bool& (*)(TGlobalSettings&, int index);
using DoubleRef = double& (*)(TGlobalSettings&, int index);
using TextRef = std::string& (*)(TGlobalSettings&, int index);
using SettingRef = std::variant<IntRef, BoolRef, DoubleRef, TextRef>;
using SettingValue = std::variant<std::int32_t, bool, double, std::string>;

enum class SettingType { Int, Bool, Double, Text };

// ---------------------------------------------------------------------------------------------
// Ini keys

enum class SettingsFileId { Main, Audio };

enum class DefaultRule {
    Fixed,            // the entry's value
    ScreenWidth,      // of the context
    ScreenHeight,     // of the context
    CurrentDirectory, // of the context
    DataFolder,       // of the context: where a file dialog without a folder of its own starts
    XPOrLater,        // IsXPOrLater()
    TraceLatchFolder, // data folder + "/TraceLatch"
    AudioDriverType,  // 0 when IsWindows7(), else 1
};

enum class RangeRule {
    None,
    NotNegative, // below 0 is refused: the key takes its default
    Word,        // outside 0..65535 is refused: the key takes its default
    Clamp,       // outside low..high becomes the nearest limit
    Within,      // outside low..high is refused: the key takes its default
};

// Who writes the key.
enum class KeyWriter {
    Exit,    // SaveSettings
    Loading, // LoadSettings itself (error count, trace-folder flag, band-reset flag)
};

struct SettingKey {
    SettingsFileId file = SettingsFileId::Main;
    std::string section; // as read
    std::string key;
    std::string savedSection; // as written; empty: as read
    std::string savedKey;
    SettingRef ref;
    int index = 0; // element of an array member
    SettingValue defaultValue;
    DefaultRule defaultRule = DefaultRule::Fixed;
    RangeRule range = RangeRule::None;
    std::int32_t low = 0;
    std::int32_t high = 0;
    std::size_t maxLength = 0; // texts: cut to this many characters; 0 no limit
    std::string readOnlyWith;  // read only when the section holds this key
    bool read = true;          // the table read of LoadSettings takes it
    KeyWriter writer = KeyWriter::Exit;

    SettingType Type() const { return static_cast<SettingType>(ref.index()); }
    const std::string& WrittenSection() const {
        return savedSection.empty() ? section : savedSection;
    }
    const std::string& WrittenKey() const { return savedKey.empty() ? key : savedKey; }
};

// Every key, main settings file first, then the audio settings file.
const std::vector<SettingKey>& SettingsKeys();
// The entry of section/key (either spelling, without regard to case), or null.
const SettingKey* FindSettingKey(std::string_view section, std::string_view key,
                                 SettingsFileId file = SettingsFileId::Main);

SettingValue DefaultOf(const SettingKey& entry, const SettingsDefaultsContext& context);
SettingValue ValueOf(const SettingKey& entry, const TGlobalSettings& settings);
void Assign(const SettingKey& entry, TGlobalSettings& settings, const SettingValue& value);

// Result of reading one key.
enum class KeyRead {
    Value,   // the stored value (or the default for a missing or unreadable one)
    Refused, // the stored value broke the range rule; the default was taken
    Skipped, // not read (readOnlyWith missing): the member keeps its value
};
KeyRead ReadSettingKey(const platform::IniFile& ini, const SettingKey& entry,
                       TGlobalSettings& settings, const SettingsDefaultsContext& context);
// False when the file was not changed as asked.
bool WriteSettingKey(platform::IniFile& ini, const SettingKey& entry,
                     const TGlobalSettings& settings);

// Every setting its default: the keys of both tables, the time-window table, the placement.
void ApplyDefaults(TGlobalSettings& settings, const SettingsDefaultsContext& context);

// ---------------------------------------------------------------------------------------------
// Registry values

enum class RegistryType {
    Bool,    // 32-bit value 0/1, read as not 0
    Int,     // 32-bit value
    Text,    // string value
    Double,  // 8-byte binary value holding the IEEE double
    WholeDb, // 32-bit value held as a double, written rounded half to even
    Block,   // binary block of a fixed size
};

struct BlockCodec {
    std::size_t size = 0;
    bool (*read)(TGlobalSettings&, std::span<const std::uint8_t>) = nullptr; // null: written only
    Bytes (*write)(const TGlobalSettings&) = nullptr;
    void (*reset)(TGlobalSettings&) = nullptr; // the default
};

enum class RegistryDefaultRule { Fixed, HundredthOfSampleRate };

struct RegistryValueDefinition {
    std::string name;      // as read; empty when only written
    std::string savedName; // as written; empty when SaveSettings does not write it
    RegistryType type = RegistryType::Int;
    SettingRef ref{};   // scalars
    BlockCodec block{}; // blocks
    SettingValue defaultValue;
    RegistryDefaultRule defaultRule = RegistryDefaultRule::Fixed;
};

// In reading order; the values that are only written come last.
const std::vector<RegistryValueDefinition>& RegistryValues();
// The names SaveSettings writes, in its order.
std::span<const std::string_view> RegistrySaveOrder();
// The entry whose name or written name is `name` (without regard to case), or null.
const RegistryValueDefinition* FindRegistryValue(std::string_view name);

enum class RegistryRead {
    Value,     // read, or the default of a missing value
    WrongType, // present but of another type or size: the default was taken
};
RegistryRead ReadRegistryValue(const platform::Registry& registry,
                               const RegistryValueDefinition& definition, TGlobalSettings& settings,
                               const SettingsDefaultsContext& context);
bool WriteRegistryValue(platform::Registry& registry, const RegistryValueDefinition& definition,
                        const TGlobalSettings& settings);
void ApplyRegistryDefault(const RegistryValueDefinition& definition, TGlobalSettings& settings,
                          const SettingsDefaultsContext& context);

// The default clock record: time now, mode 0, flags 1, no sound file.
TClockSettings DefaultClockSettings();
// The default time-window limits of the MLS window.
inline constexpr TAbsWindows kDefaultAbsWindows{0, 10000, 20000, 0};

} // namespace quorvel
