/*
 * Keeps one table of registry values and moves each value between the registry and the settings
 * structure. Every entry joins a read name, a saved name, a type and a way to the member: an
 * accessor for plain values, or a set of codec functions for binary blocks. Reading puts the
 * default into the member and then tries to replace it, so a failed read still ends in a usable
 * setting. Writing goes by the saved name, which may differ from the read name or be absent.
 * Defaults that depend on the sample rate take it from the context, so the caller has to fill that
 * in beforehand.
 */
#include "core/settings_table.h"

#include "core/settings_field.h"
#include "platform/date_time.h"
#include "platform/number_format.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

// The registry values of the settings tables (settings_table.h): their table, the blocks' codecs,
// and the reading, writing and defaults of one value.

namespace quorvel {

// The default holds the moment of the call, so the table keeps this function and not a finished
// value; two resets give two different times.
TClockSettings DefaultClockSettings() {
    TClockSettings clock;
    clock.Time = platform::Now();
    clock.Mode = 0;
    clock.Flags = 1;
    return clock;
}

namespace {

// The fixed-size blocks: each is a member of the registry group with its own parser, serialiser
// and default.
template <auto Member, auto Parse>
bool readBlock(TGlobalSettings& s, std::span<const std::uint8_t> bytes) {
    // The member changes only when the parser delivers a value. After a refused block it therefore
    // still holds the default that ReadRegistryValue put there just before.
    const auto value = Parse(bytes);
    if (value) s.Reg.*Member = *value;
    return value.has_value();
}
// Member and serialiser are template arguments, so each instantiation is a plain function without
// state and its address can stand in a constexpr codec.
template <auto Member, auto Serialize>
Bytes writeBlock(const TGlobalSettings& s) {
    return Serialize(s.Reg.*Member);
}
// Default is called again at each reset; that is what gives the clock block its current time.
template <auto Member, auto Default>
void resetBlock(TGlobalSettings& s) {
    s.Reg.*Member = Default();
}
// Ties the three functions to the same member, so a block cannot be read into one member and
// written from another. The braces follow the member order of BlockCodec: size, read, write,
// reset.
template <auto Member, auto Parse, auto Serialize, auto Default>
constexpr BlockCodec blockCodec(std::size_t size) {
    return {size, readBlock<Member, Parse>, writeBlock<Member, Serialize>,
            resetBlock<Member, Default>};
}

using Reg = decltype(TGlobalSettings::Reg);
// The default is a lambda used as a template argument, which needs C++20 and a lambda without
// captures.
constexpr BlockCodec kFbfCodec =
    blockCodec<&Reg::FBF, ParseFBFSettings, SerializeFBFSettings, [] { return TFBFSettings{}; }>(
        kFBFSettingsSize);
// The one codec here whose default is a named function, since it has to look at the clock.
constexpr BlockCodec kClockCodec =
    blockCodec<&Reg::Timinginfo, ParseClockSettings, SerializeClockSettings, DefaultClockSettings>(
        kClockSettingsSize);
// All delay memories share one registry value, so the size is their count times the size of a
// single memory.
constexpr BlockCodec kDelaysCodec =
    blockCodec<&Reg::Delaytime, ParseDelayMemories, SerializeDelayMemories,
               [] { return TDelayMemories{}; }>(kDelayMemoryCount * kDelayMemorySize);
// The default is a constant table; the lambda is there because resetBlock calls its Default
// argument.
constexpr BlockCodec kAbsWindowsCodec =
    blockCodec<&Reg::ABSWINEX, ParseAbsWindows, SerializeAbsWindows,
               [] { return kDefaultAbsWindows; }>(kAbsWindowsSize);

// The weight classes' colours, then weights, then line widths.
Bytes writeWeights(const TGlobalSettings& s) {
    Bytes out;
    // Appends one number as four bytes, lowest byte first, whatever the byte order of the machine.
    // The cast to unsigned keeps the shifts well defined for negative numbers. Example: 32768 is
    // hexadecimal 8000 and becomes the bytes 00 80 00 00.
    const auto put = [&](std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        for (int b = 0; b < 4; ++b)
            out.push_back(static_cast<std::uint8_t>(u >> (8 * b)));
    };
    // Three passes are needed because the layout groups by field and not by class. One loop
    // writing all three fields of a class would yield the same length with the numbers in other
    // places.
    for (const auto& w : s.Bewertung)
        put(w.Farbe);
    for (const auto& w : s.Bewertung)
        put(w.Gewicht);
    for (const auto& w : s.Bewertung)
        put(w.Dicke);
    // Three classes with three numbers of four bytes make 36 bytes, the size given in the
    // "Bewertung" entry.
    return out;
}
// The content does not depend on the settings; the unused parameter makes the function fit the
// codec's write slot. The length has to agree with the size in the "TFL" entry.
Bytes writeZeros13(const TGlobalSettings&) {
    return Bytes(13, 0);
}

// Builds the entry of a plain value. The type, the accessor and the default must belong together:
// a default of another type than the member is silently not applied, and an accessor that does not
// suit the type makes std::get throw.
RegistryValueDefinition scalar(std::string name, RegistryType type, SettingRef ref,
                               SettingValue value, std::string savedName = {}) {
    RegistryValueDefinition definition;
    // Must come before the next line, which moves the name away. An empty saved name means "same
    // as the read name", so an entry without a saved name needs it cleared after this call.
    definition.savedName = savedName.empty() ? name : std::move(savedName);
    definition.name = std::move(name);
    definition.type = type;
    definition.ref = ref;
    definition.defaultValue = std::move(value);
    return definition;
}

// Takes both names as they are, without the fallback of scalar, so an empty read name stays empty
// and marks a block that is only written. Accessor and default value are left unset; code handling
// an entry has to branch on Block before it touches them.
RegistryValueDefinition block(std::string name, std::string savedName, BlockCodec codec) {
    RegistryValueDefinition definition;
    definition.name = std::move(name);
    definition.savedName = std::move(savedName);
    definition.type = RegistryType::Block;
    definition.block = codec;
    return definition;
}

std::vector<RegistryValueDefinition> buildRegistry() {
    using RT = RegistryType;
    // Where an entry has a read name and a different saved name, the two differ only in letter
    // case. Registry value names on Windows ignore case, so both address the same value.
    std::vector<RegistryValueDefinition> r;
    r.push_back(scalar("Sync Start", RT::Bool, FIELD(Reg.SyncStart), true));
    r.push_back(scalar("HauptMenu", RT::Bool, FIELD(Reg.HauptMenu), false));
    r.push_back(scalar("Status An", RT::Bool, FIELD(Reg.StatusAn), true));
    r.push_back(scalar("Debug MAT", RT::Int, FIELD(Reg.DebugMAT), 2048));
    r.push_back(scalar("SMOOTHING", RT::Int, FIELD(Reg.SMOOTHING), 1));
    r.push_back(scalar("RSD", RT::Int, FIELD(Reg.RSD), 10000));
    r.push_back(scalar("EQBands", RT::Int, FIELD(Reg.EQBands), 3));
    r.push_back(scalar("OFrames", RT::Bool, FIELD(Reg.OFrames), false));
    r.push_back(scalar("ShowHWInfo", RT::Bool, FIELD(Reg.ShowHWInfo), true, "ShowHwInfo"));
    r.push_back(scalar("DirectAsked", RT::Bool, FIELD(Reg.DirectAsked), false));
    // The member is a double, the registry value a whole number: a gain of 2.6 is saved as 3 and
    // comes back as 3.0.
    r.push_back(scalar("Overlay Gain", RT::WholeDb, FIELD(Reg.OverlayGain), 0.0));
    r.push_back(scalar("FlipStart", RT::Bool, FIELD(Reg.FlipStart), false));
    r.push_back(scalar("CafterM", RT::Bool, FIELD(Reg.CafterM), false));
    r.push_back(scalar("Longshow", RT::Int, FIELD(Reg.Longshow), 1));
    r.push_back(scalar("NGres", RT::Int, FIELD(Reg.NGres), 3, "NGRes"));
    r.push_back(scalar("DoReSync", RT::Bool, FIELD(Reg.DoReSync), true, "DoResync"));
    r.push_back(scalar("LFDB", RT::Int, FIELD(Reg.LFDB), -50));
    r.push_back(scalar("ASCII 1", RT::Int, FIELD(Reg.ASCII1), 80));
    r.push_back(scalar("OSmoothModus", RT::Int, FIELD(Reg.OSmoothModus), 2, "OSmoothmodus"));
    r.push_back(block("FBF", "FBF", kFbfCodec));
    r.push_back(block("Timinginfo", "Timinginfo", kClockCodec));
    r.push_back(scalar("ASCII 2", RT::Bool, FIELD(Reg.ASCII2), false));
    r.push_back(scalar("PeakSync", RT::Bool, FIELD(Reg.PeakSync), true, "Peaksync"));
    r.push_back(scalar("Autofit", RT::Bool, FIELD(Reg.Autofit), false));
    r.push_back(scalar("Syncmode", RT::Int, FIELD(Reg.Syncmode), 0));
    r.push_back(scalar("SyncTime", RT::Int, FIELD(Reg.SyncTime), 20, "Synctime"));
    r.push_back(scalar("ShowZe", RT::Bool, FIELD(Reg.ShowZe), false, "Showze"));
    r.push_back(scalar("OPromt", RT::Bool, FIELD(Reg.OPromt), true, "Opromt"));
    RegistryValueDefinition startR = scalar("Start R", RT::Int, FIELD(Reg.StartR), 480);
    // With this rule the 480 above is not used; it is what the rule yields for 48000 Hz, while
    // 44100 Hz gives 441.
    startR.defaultRule = RegistryDefaultRule::HundredthOfSampleRate;
    r.push_back(std::move(startR));
    r.push_back(scalar("Start L", RT::Int, FIELD(Reg.StartL), 200));
    // Written only when the version changes.
    RegistryValueDefinition version =
        scalar("VERSION", RT::Text, FIELD(Reg.VERSION), std::string(kNoRecordedVersion));
    // Cleared afterwards because scalar would have filled an empty saved name with "VERSION". The
    // entry can still be found by its read name.
    version.savedName.clear();
    r.push_back(std::move(version));
    r.push_back(block("Delaytime", "Delaytime", kDelaysCodec));
    r.push_back(
        scalar("Mic Cal Data", RT::Text, FIELD(Reg.MicCalData), std::string(), "MIC Cal DATA"));
    r.push_back(scalar("Time Offset", RT::Int, FIELD(Reg.TimeOffset), 0));
    r.push_back(scalar("FILEMODE", RT::Int, FIELD(Reg.FILEMODE), 2));
    r.push_back(scalar("ALGS", RT::Bool, FIELD(Reg.ALGS), true));
    r.push_back(scalar("WAV", RT::Bool, FIELD(Reg.WAV), true));
    r.push_back(scalar("WCAL", RT::Bool, FIELD(Reg.WCAL), true));
    r.push_back(scalar("WDR", RT::Bool, FIELD(Reg.WDR), true));
    r.push_back(scalar("ISO", RT::Bool, FIELD(Reg.ISO), true));
    r.push_back(
        scalar("Averages Reset", RT::Bool, FIELD(Reg.AveragesReset), false, "AVERAGES RESET"));
    r.push_back(block("ABSWINEX", "ABSWINEX", kAbsWindowsCodec));
    r.push_back(scalar("Temperatur", RT::Double, FIELD(Reg.Temperatur), 20.0));

    // Written only.
    RegistryValueDefinition matDelay =
        scalar("", RT::Int, FIELD(Anzeige.UpdateSpeed), 100, "MATDelay");
    // The member belongs to the ini key "Update Speed". Having no read name keeps both the default
    // and the reading away from it, so the registry gets a copy that does not flow back.
    r.push_back(std::move(matDelay));
    // The false given here is not applied, since defaults pass over entries without a read name;
    // ApplyDefaults sets this member itself.
    r.push_back(scalar("", RT::Bool, FIELD(Reg.QDELAY), false, "QDELAY"));
    // Reader and reset are null for the two blocks that are only written; the code that would call
    // them tests for null first. The writer may not be null.
    r.push_back(block("", "Bewertung", {36, nullptr, writeWeights, nullptr}));
    r.push_back(block("", "TFL", {13, nullptr, writeZeros13, nullptr}));
    return r;
}

// RegTime is GermanHelp, a process-wide value rather than a member; it is written by
// SaveSettings itself.
constexpr std::array<std::string_view, 47> kSaveOrder{"TFL",
                                                      "Delaytime",
                                                      "Timinginfo",
                                                      "ABSWINEX",
                                                      "FBF",
                                                      "DirectAsked",
                                                      "Autofit",
                                                      "Peaksync",
                                                      "Showze",
                                                      "Opromt",
                                                      "ShowHwInfo",
                                                      "Temperatur",
                                                      "Start R",
                                                      "Start L",
                                                      "OSmoothmodus",
                                                      "Longshow",
                                                      "MATDelay",
                                                      "Debug MAT",
                                                      "RSD",
                                                      "Syncmode",
                                                      "Synctime",
                                                      "SMOOTHING",
                                                      "ASCII 1",
                                                      "Time Offset",
                                                      "EQBands",
                                                      "NGRes",
                                                      "OFrames",
                                                      "RegTime",
                                                      "HauptMenu",
                                                      "DoResync",
                                                      "CafterM",
                                                      "WAV",
                                                      "WCAL",
                                                      "WDR",
                                                      "ISO",
                                                      "ALGS",
                                                      "AVERAGES RESET",
                                                      "QDELAY",
                                                      "ASCII 2",
                                                      "FlipStart",
                                                      "Sync Start",
                                                      "Status An",
                                                      "LFDB",
                                                      "Overlay Gain",
                                                      "MIC Cal DATA",
                                                      "FILEMODE",
                                                      "Bewertung"};

#undef FIELD

// An empty name stands for "has none" and matches nothing. Otherwise a search for an empty text
// would hit the first entry that is only written.
bool sameName(std::string_view a, std::string_view b) {
    return !a.empty() && platform::EqualsIgnoreCase(a, b);
}

} // namespace

// ---------------------------------------------------------------------------------------------

const std::vector<RegistryValueDefinition>& RegistryValues() {
    // Built at the first call and constant from then on, so references and pointers into the table
    // stay valid until the program ends.
    static const std::vector<RegistryValueDefinition> values = buildRegistry();
    return values;
}

// The names are saved names. "RegTime" has no table entry, so FindRegistryValue returns null for
// it and a caller walking the list must expect that. A new table value that is to be saved needs
// its name here as well, with the array size raised.
std::span<const std::string_view> RegistrySaveOrder() {
    return kSaveOrder;
}

const RegistryValueDefinition* FindRegistryValue(std::string_view name) {
    for (const RegistryValueDefinition& definition : RegistryValues()) {
        // Either name will do: "ShowZe" and "Showze" give the same entry, and "MATDelay" is found
        // although it has no read name.
        if (sameName(definition.name, name) || sameName(definition.savedName, name))
            return &definition;
    }
    return nullptr;
}

// Puts the default into the member the entry names, without looking at the registry. Entries that
// are only written leave the settings unchanged.
void ApplyRegistryDefault(const RegistryValueDefinition& definition, TGlobalSettings& settings,
                          const SettingsDefaultsContext& context) {
    if (definition.type == RegistryType::Block) {
        if (definition.block.reset) definition.block.reset(settings);
        // Has to return here even without a reset function, since a block has no accessor for the
        // code below.
        return;
    }
    if (definition.name.empty()) return; // written only: the member belongs to another key
    if (definition.defaultRule == RegistryDefaultRule::HundredthOfSampleRate) {
        // Usable for integer entries only; std::get throws when the accessor is of another kind.
        std::get<IntRef>(definition.ref)(settings, 0) =
            static_cast<std::int32_t>(platform::Round(context.sampleRate / 100.0));
        return;
    }
    std::visit(
        [&](auto ref) {
            auto& member = ref(settings, 0);
            using Member = std::remove_reference_t<decltype(member)>;
            // The default is taken only if its type is exactly that of the member; otherwise the
            // member keeps what it had.
            if (const auto* v = std::get_if<Member>(&definition.defaultValue)) member = *v;
        },
        definition.ref);
}

namespace {

// Puts a value read into the member the definition names; false when there was none of the
// definition's type.
template <class Ref, class Value>
bool take(const RegistryValueDefinition& definition, TGlobalSettings& settings,
          std::optional<Value> value) {
    // Nothing was read, so the default already in the member stays.
    if (!value) return false;
    // The value may be of another type than the member as long as it converts, which WholeDb uses
    // to put an integer into a double.
    std::get<Ref>(definition.ref)(settings, 0) = std::move(*value);
    return true;
}

// Gives false when the value is not of the entry's type or a block's parser refuses it; the member
// is then untouched.
bool readInto(const platform::Registry& registry, const RegistryValueDefinition& definition,
              TGlobalSettings& settings) {
    const std::string& name = definition.name;
    switch (definition.type) {
    case RegistryType::Bool:
        return take<BoolRef>(definition, settings, registry.ReadBool(name));
    case RegistryType::Int:
        return take<IntRef>(definition, settings, registry.ReadInteger(name));
    case RegistryType::WholeDb:
        return take<DoubleRef>(definition, settings, registry.ReadInteger(name));
    case RegistryType::Text:
        return take<TextRef>(definition, settings, registry.ReadString(name));
    case RegistryType::Double:
        return take<DoubleRef>(definition, settings, registry.ReadFloat(name));
    case RegistryType::Block: {
        const auto bytes = registry.ReadBinary(name);
        // The order of the tests matters: the bytes are dereferenced only after it is known that
        // there are some and that the block has a reader.
        return bytes && definition.block.read != nullptr && definition.block.read(settings, *bytes);
    }
    }
    return false;
}

} // namespace

RegistryRead ReadRegistryValue(const platform::Registry& registry,
                               const RegistryValueDefinition& definition, TGlobalSettings& settings,
                               const SettingsDefaultsContext& context) {
    // The default goes in first, so whatever fails below, the member ends with its default and not
    // with the value from before the call.
    ApplyRegistryDefault(definition, settings, context);
    // A missing value is no error: the default counts as the result. WrongType is left for values
    // that exist but could not be taken.
    if (definition.name.empty() || !registry.ValueExists(definition.name))
        return RegistryRead::Value;
    return readInto(registry, definition, settings) ? RegistryRead::Value : RegistryRead::WrongType;
}

bool WriteRegistryValue(platform::Registry& registry, const RegistryValueDefinition& definition,
                        const TGlobalSettings& settings) {
    // The accessors take a non-const reference because reading uses them too; here they are only
    // read through, so the settings do not change.
    auto& s = const_cast<TGlobalSettings&>(settings);
    // The entry must have a saved name. "VERSION" has none and is therefore not to be written
    // through this function.
    const std::string& name = definition.savedName;
    switch (definition.type) {
    case RegistryType::Bool:
        return registry.WriteBool(name, std::get<BoolRef>(definition.ref)(s, 0));
    case RegistryType::Int:
        return registry.WriteInteger(name, std::get<IntRef>(definition.ref)(s, 0));
    case RegistryType::WholeDb: {
        const double gain = std::get<DoubleRef>(definition.ref)(s, 0);
        // Limits the rounded gain to the 32-bit range before it is narrowed, so a huge value is
        // stored as the largest integer and does not wrap round. In the normal range it is plain
        // rounding: -12.4 becomes -12.
        const auto rounded = std::clamp<std::int64_t>(platform::Round(gain), INT32_MIN, INT32_MAX);
        return registry.WriteInteger(name, static_cast<std::int32_t>(rounded));
    }
    case RegistryType::Text:
        return registry.WriteString(name, std::get<TextRef>(definition.ref)(s, 0));
    case RegistryType::Double:
        return registry.WriteFloat(name, std::get<DoubleRef>(definition.ref)(s, 0));
    case RegistryType::Block: {
        // Called without a null test, so every block needs a writer, also one that is never read.
        const Bytes bytes = definition.block.write(settings);
        return registry.WriteBinary(name, bytes);
    }
    }
    return false;
}
} // namespace quorvel
