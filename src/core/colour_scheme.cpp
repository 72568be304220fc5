/*
 * Keeps the live colour scheme and moves it between the factory palettes, the preset sections of
 * the settings file and the callers that draw with it. A preset load lays the file's values over
 * the factory scheme, and LoadCurrentPreset then makes the result live. Colours are stored either
 * as 0x00BBGGRR or as a negative value whose low byte is a system colour index. Such an index is
 * resolved when the colour is read, first by the installed resolver and then by the built-in light
 * palette, so a saved scheme keeps following the desktop.
 */
#include "core/colour_scheme.h"

#include "core/error_log.h"
#include "platform/ini.h"
#include "platform/paths.h"

#include <charconv>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace quorvel {

TZORGUI* ZORGUI = nullptr;

namespace {

using Palette = std::array<std::int32_t, kSchemeColourCount>;

// Factory colours of the four presets, colour 1 first (0x00BBGGRR).
constexpr std::array<Palette, kSchemePresetCount> kFactoryColours{{
    {0x1F1F1F, 0xFFC140, 0xAAAAAA, 0x158AFF, 0xFFC140, 0x4000FF, 0x0000FF, 0x0000FF,
     0x00D500, 0x00FF00, 0xE9E9E9, 0x9CCDCD, 0x9CCDCD, 0xFFFFFF, 0x1F1F1F, 0x4000FF,
     0x316464, 0x808080, 0xAAAAAA, 0xE9E9E9, 0x000000, 0x316464, 0x6A6A6A, 0x158AFF,
     0x151515, 0x158AFF, 0x00FFFF, 0x15FF15, 0x006AD5, 0x0080FF, 0x6AFFFF, 0x6AFF6A,
     0x409FFF, 0x80BFFF, 0xFF6AB5, 0xFF00FF, 0x009595, 0xFF6AB5, 0xFF00FF, 0x808080},
    {0x1F1F1F, 0xFFC140, 0xAAAAAA, 0x158AFF, 0xFFC140, 0x4000FF, 0x0000FF, 0x0000FF,
     0x00D500, 0xFFFFFF, 0xE9E9E9, 0x9CCDCD, 0x9CCDCD, 0xFFFFFF, 0x5F5F5F, 0x4000FF,
     0x316464, 0x808080, 0xAAAAAA, 0xE9E9E9, 0x000000, 0x316464, 0x151515, 0x158AFF,
     0x6A6A6A, 0x158AFF, 0x00FFFF, 0x15FF15, 0x006AD5, 0x0080FF, 0x6AFFFF, 0x6AFF6A,
     0x409FFF, 0x80BFFF, 0xFF6AB5, 0xFF00FF, 0x009595, 0xFF6AB5, 0xFF00FF, 0xC0C0C0},
    {0xFFFFFF, 0xD58F00, 0xAAAAAA, 0x158AFF, 0xD58F00, 0x4000FF, 0x0000FF, 0x0000FF,
     0x009500, 0x000000, 0x7F7F7F, 0x316464, 0x316464, 0xFFFFFF, 0xD5FFD5, 0x4000FF,
     0x316464, 0x808080, 0xAAAAAA, 0x7F7F7F, 0x000000, 0x9CCDCD, 0x6A6A6A, 0x158AFF,
     0x151515, 0x158AFF, 0xD53500, 0x0000D5, 0x008000, 0x004080, 0xFF7040, 0x4040FF,
     0x00D500, 0x55AAFF, 0xFF6AB5, 0xFF00FF, 0x009595, 0xFF6AB5, 0xFF00FF, 0xC0C0C0},
    {0xFFFFFF, 0xD58F00, 0xAAAAAA, 0x158AFF, 0xD58F00, 0x4000FF, 0x0000FF, 0x0000FF,
     0x009500, 0x00FF00, 0x7F7F7F, 0x316464, 0x316464, 0xFFFFFF, 0x1F1F1F, 0x4000FF,
     0x316464, 0x808080, 0xAAAAAA, 0x7F7F7F, 0x000000, 0x9CCDCD, 0x151515, 0x158AFF,
     0x6A6A6A, 0x158AFF, 0xD53500, 0x0000D5, 0x008000, 0x004080, 0xFF7040, 0x4040FF,
     0x00D500, 0x55AAFF, 0xFF6AB5, 0xFF00FF, 0x009595, 0xFF6AB5, 0xFF00FF, 0xC0C0C0},
}};

// A light desktop palette by system-colour index, until the ui tier tells the real one.
constexpr std::array<std::uint32_t, 31> kLightSystemPalette{
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xD77800, 0xF0F0F0};

// Guards gResolver while it is replaced or copied; it is not held while the resolver runs.
std::mutex gResolverLock;
SystemColourResolver gResolver;

// The reader's defaults for option keys that a preset section lacks.
constexpr std::int32_t kReadLabelSize = 8;
constexpr std::int32_t kReadCircle = 3;

// Accepts a text only when all of it is one number: " 12 " gives 12, while "12x", an empty text or
// a value beyond 64 bits gives nothing. Blanks and tabs are trimmed first because from_chars does
// not skip them.
std::optional<std::int64_t> parseWhole(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// A preset load that had to stop: the step reached is logged.
struct PresetLoadFailure {
    int step;
};

} // namespace

// An empty resolver brings the built-in palette back.
void SetSystemColourResolver(SystemColourResolver resolver) {
    std::lock_guard guard(gResolverLock);
    gResolver = std::move(resolver);
}

// Without a resolver, or when it gives no answer, index 5 yields 0xFFFFFF from the light palette;
// an index outside that table yields black.
std::uint32_t ResolveSystemColour(int index) {
    SystemColourResolver resolver;
    {
        // The copy lets the call below run without the lock, so a resolver that itself comes back
        // to these functions cannot deadlock.
        std::lock_guard guard(gResolverLock);
        resolver = gResolver;
    }
    if (resolver) {
        if (const auto colour = resolver(index)) return *colour & 0xFFFFFFu;
    }
    if (index >= 0 && index < static_cast<int>(kLightSystemPalette.size()))
        return kLightSystemPalette[static_cast<std::size_t>(index)];
    return 0;
}

std::string PresetSectionName(std::int32_t n) {
    return "GUI " + std::to_string(n);
}

// Reads nothing yet: the path is only kept for the preset functions.
TZORGUI::TZORGUI(std::string settingsFile) : settingsFile_(std::move(settingsFile)) {}

// Numbers start at 1, and one outside the scheme gives yellow instead of reading past the array. A
// stored 0x80000005 is negative as a signed value, so its low byte 5 is looked up as a system
// colour.
std::uint32_t TZORGUI::Color(int n) const {
    if (n < 1 || n > kSchemeColourCount) return kColourYellow;
    const std::int32_t stored = scheme_.Color(n);
    if (stored < 0) return ResolveSystemColour(static_cast<int>(stored & 0xFF));
    return static_cast<std::uint32_t>(stored) & 0xFFFFFFu;
}

// Swaps red and blue and sets full alpha, giving 0xAARRGGBB: the stored 0xFFC140 has red 0x40,
// green 0xC1 and blue 0xFF and becomes 0xFF40C1FF.
std::uint32_t TZORGUI::Color32(int n) const {
    const std::uint32_t bgr = Color(n);
    const std::uint32_t red = bgr & 0xFF;
    const std::uint32_t green = (bgr >> 8) & 0xFF;
    const std::uint32_t blue = (bgr >> 16) & 0xFF;
    return 0xFF000000u | (red << 16) | (green << 8) | blue;
}

// True only when the stored value changed. The comparison is on the stored form, so a system
// colour and a plain colour that look the same still count as different.
bool TZORGUI::SetColor(int n, std::int32_t c) {
    if (n < 1 || n > kSchemeColourCount || scheme_.Color(n) == c) return false;
    scheme_.Color(n) = c;
    return true;
}

std::int32_t TZORGUI::LabelFontSize() const {
    return loaded() ? scheme_.sgLabel : 7;
}

bool TZORGUI::SolidLabel() const {
    return loaded() && scheme_.solidLabel;
}

// A file may hold any number here; values other than 0 and 1 read as 0, while the field keeps what
// was loaded.
std::int32_t TZORGUI::MenuStyle() const {
    return scheme_.Menu == 0 || scheme_.Menu == 1 ? scheme_.Menu : 0;
}

bool TZORGUI::SetMenuStyle(std::int32_t m) {
    if (m == 0 || m == 1) {
        if (scheme_.Menu == m) return false;
        scheme_.Menu = m;
        return true;
    }
    // A larger style is never stored. It only repairs a stored value that is itself out of range:
    // with 5 stored, a request for 2 sets 0 and returns true; with 1 stored, it changes nothing.
    if (m > 1 && scheme_.Menu != 0 && scheme_.Menu != 1) {
        scheme_.Menu = 0;
        return true;
    }
    return false;
}

// Changes the number alone; the live colours stay until LoadCurrentPreset runs.
bool TZORGUI::SetPresetNumber(std::int32_t k) {
    if (k < 0 || k >= kSchemePresetCount || k == presetNumber_) return false;
    presetNumber_ = k;
    return true;
}

// Leaves rec untouched while nothing is loaded, so the caller has to give it usable values
// beforehand.
void TZORGUI::GetScheme(TGUIScheme& rec) const {
    if (!loaded()) return;
    rec.Colors = scheme_.Colors;
    rec.UseSkin = UseSkin();
    rec.sgLabel = scheme_.sgLabel;
    rec.sgInfo = scheme_.sgInfo;
    rec.sgCursor = scheme_.sgCursor;
    rec.solidLabel = scheme_.solidLabel;
    rec.solidCursor = scheme_.solidCursor;
    rec.Circle = scheme_.Circle;
    rec.PinkGrid = scheme_.PinkGrid;
    rec.Menu = scheme_.Menu;
    rec.CenterLine = scheme_.CenterLine;
    rec.Status = scheme_.Status;
}

// Ignored until a scheme is loaded; LoadDefaults and LoadCurrentPreset set the live scheme without
// this test. Neither the preset number nor the file changes.
void TZORGUI::SetScheme(const TGUIScheme& rec) {
    if (!loaded()) return;
    scheme_ = rec;
}

// A number outside the presets falls back to preset 0. The presets differ in their colours only;
// the options below are the same for each.
void TZORGUI::DefaultScheme(std::int32_t k, TGUIScheme& rec) {
    const std::size_t preset = k >= 0 && k < kSchemePresetCount ? static_cast<std::size_t>(k) : 0;
    rec = TGUIScheme{};
    rec.Colors = kFactoryColours[preset];
    rec.UseSkin = true;
    rec.sgLabel = 11;
    rec.sgInfo = 11;
    rec.sgCursor = 9;
    rec.solidLabel = false;
    rec.solidCursor = false;
    rec.Circle = 5;
    rec.PinkGrid = false;
    rec.Menu = 1;
    rec.CenterLine = true;
    rec.Status = 0;
}

void TZORGUI::LoadDefaults() {
    DefaultScheme(0, scheme_);
    presetNumber_ = 0;
}

void TZORGUI::LoadPreset(std::int32_t n, TGUIScheme& rec) const {
    // The step reached so far, logged when the load has to stop.
    int step = 4;
    // Comes first so that a load that stops at any step still leaves a complete scheme: the values
    // read so far over factory ones.
    DefaultScheme(n, rec);
    try {
        // A file that exists but cannot be read gives the factory scheme, and says so.
        std::string bytes;
        std::error_code error;
        // Only the result of this read matters here; the bytes are not used.
        if (platform::ReadFileBytes(settingsFile_, bytes, error) ==
            platform::FileReadResult::Failed)
            throw PresetLoadFailure{step};
        const platform::IniFile ini(settingsFile_);
        const std::string section = PresetSectionName(n);
        step = 7; // file open, factory values taken
        // A section without this key reads as version 0 and so counts as one from before colour
        // 40.
        const std::int32_t version = ini.ReadInteger(section, "Gui-Version", 0);
        for (int k = 1; k <= kSchemeColourCount; ++k) {
            const std::string key = "Farbe " + std::to_string(k);
            // The test keeps the factory colour for a missing key; the default 0 alone would turn
            // it black.
            if (ini.ValueExists(section, key)) rec.Color(k) = ini.ReadInteger(section, key, 0);
        }
        // Sections written before colour 40 existed take the shaded-area colour for it.
        if (version < 1) rec.Color(40) = rec.Color(22);
        step = 8;
        // The peak-hold trace is never black.
        if (rec.Color(kPeakHoldColour) == 0) rec.Color(kPeakHoldColour) = kColourYellow;
        step = 9;
        // From here on a missing key takes the reader's default, not the factory value: without
        // "sgLabel" the size becomes 8, although DefaultScheme has set 11.
        rec.sgLabel = ini.ReadInteger(section, "sgLabel", kReadLabelSize);
        rec.sgInfo = ini.ReadInteger(section, "sgInfo", kReadLabelSize);
        step = 10;
        rec.sgCursor = ini.ReadInteger(section, "sgCursor", kReadLabelSize);
        rec.solidLabel = ini.ReadBool(section, "solidLabel", true);
        step = 11;
        rec.solidCursor = ini.ReadBool(section, "solidCursor", true);
        rec.Circle = ini.ReadInteger(section, "Circle", kReadCircle);
        step = 12;
        rec.PinkGrid = ini.ReadBool(section, "PinkGrid", false);
        rec.Menu = ini.ReadInteger(section, "Menu", 0);
        step = 13;
        const bool centerLine = ini.ReadBool(section, "Center Line", false);
        std::uint32_t status = 0;
        // Read as text because the flag word is unsigned: 4294967295 is accepted, while 4294967296
        // or a text that is no number leaves 0.
        if (const auto value = parseWhole(ini.ReadString(section, "Status", "0"))) {
            // A negative value ends the load before the centre line, the status and the skin flag
            // are assigned, so those three keep their factory values.
            if (*value < 0) throw PresetLoadFailure{step};
            if (*value <= 0xFFFFFFFF) status = static_cast<std::uint32_t>(*value);
        }
        rec.CenterLine = centerLine;
        rec.Status = status;
        step = 14;
        rec.UseSkin = ini.ReadBool(section, "UseSkin", false);
        step = 20;
    } catch (const PresetLoadFailure& failure) {
        ReportError("Loading Color Preset: " + std::to_string(n) +
                    " faild, ID: " + std::to_string(failure.step));
    } catch (...) {
        ReportError("Loading Color Preset: " + std::to_string(n) +
                    " faild, ID: " + std::to_string(step));
    }
}

// Colours are written in their stored form, so a system colour stays a reference and is not frozen
// to its present shade. The result is that of EndUpdate, which closes the group of writes.
bool TZORGUI::SavePreset(std::int32_t n, const TGUIScheme& rec) const {
    platform::IniFile ini(settingsFile_);
    const std::string section = PresetSectionName(n);
    ini.BeginUpdate();
    // Marks colour 40 as present; with a version below 1 the next load would overwrite it with
    // colour 22.
    ini.WriteInteger(section, "Gui-Version", 1);
    for (int k = 1; k <= kSchemeColourCount; ++k)
        ini.WriteInteger(section, "Farbe " + std::to_string(k), rec.Color(k));
    ini.WriteBool(section, "useSkin", rec.UseSkin);
    ini.WriteInteger(section, "sgLabel", rec.sgLabel);
    ini.WriteInteger(section, "sgInfo", rec.sgInfo);
    ini.WriteInteger(section, "sgCursor", rec.sgCursor);
    ini.WriteBool(section, "solidLabel", rec.solidLabel);
    ini.WriteBool(section, "solidCursor", rec.solidCursor);
    ini.WriteInteger(section, "Circle", rec.Circle);
    ini.WriteBool(section, "PinkGrid", rec.PinkGrid);
    ini.WriteInteger(section, "Menu", rec.Menu);
    ini.WriteBool(section, "Center Line", rec.CenterLine);
    // Unsigned, so that every flag word reads back.
    ini.WriteString(section, "Status", std::to_string(rec.Status));
    return ini.EndUpdate();
}

// Loads into a local scheme and then replaces the live one whole. A failed load is logged in
// LoadPreset and its partly factory result is still taken over.
void TZORGUI::LoadCurrentPreset() {
    TGUIScheme rec;
    LoadPreset(presetNumber_, rec);
    scheme_ = rec;
}

// Writes the live scheme only when the current preset has no section yet, so a stored preset is
// never overwritten. False also covers a failed save.
bool TZORGUI::KeepLiveSchemeAsPreset() const {
    if (!loaded()) return false;
    if (platform::IniFile(settingsFile_).SectionExists(PresetSectionName(presetNumber_)))
        return false;
    return SavePreset(presetNumber_, scheme_);
}

// Works on a copy, so rec keeps its own colours. Without the skin, 23 to 26 are replaced together,
// which keeps each text colour paired with its own system background.
TGUIScheme FormScheme(const TGUIScheme& rec) {
    TGUIScheme out = rec;
    if (rec.UseSkin) return out;
    out.Color(23) = SystemColour(kSysColourBtnFace);
    out.Color(24) = SystemColour(kSysColourBtnText);
    out.Color(25) = SystemColour(kSysColourWindow);
    out.Color(26) = SystemColour(kSysColourWindowText);
    return out;
}

} // namespace quorvel
