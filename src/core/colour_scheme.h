#pragma once

// The program's one colour scheme: 40 colours by role, three font sizes, a few drawing options
// and the switch UseSkin that decides whether windows take their colours from the scheme or from
// the system. Four presets live in the main settings file, in sections "GUI 0" to "GUI 3"; the
// number of the active one is "Allgemein"/"GUI" (read and written by the settings loader).
//
// Colours are stored as the program has always stored them: 0x00BBGGRR, or a negative
// system-colour value (kSystemColourFlag | index) that is resolved to the current system colour
// when it is read. UI thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quorvel {

inline constexpr int kSchemeColourCount = 40;
inline constexpr int kSchemePresetCount = 4;
// Answer of Color for a number outside 1..40: yellow.
inline constexpr std::int32_t kColourYellow = 0x00FFFF;
// The scheme colour of the peak-hold curve.
inline constexpr int kPeakHoldColour = 37;

// System colours: the flag and the indexes the program uses.
inline constexpr std::uint32_t kSystemColourFlag = 0xFF000000u;
inline constexpr int kSysColourMenu = 4;
inline constexpr int kSysColourWindow = 5;
inline constexpr int kSysColourWindowText = 8;
inline constexpr int kSysColourMenuText = 7;
inline constexpr int kSysColourHighlight = 13;
inline constexpr int kSysColourHighlightText = 14;
inline constexpr int kSysColourBtnFace = 15;
inline constexpr int kSysColourGrayText = 17;
inline constexpr int kSysColourBtnText = 18;
// The stored value of a system colour.
constexpr std::int32_t SystemColour(int index) {
    return static_cast<std::int32_t>(kSystemColourFlag | static_cast<std::uint32_t>(index));
}

// Resolves a system-colour index to 0x00BBGGRR. The ui tier installs one that reads the desktop
// palette; a fixed light palette answers for the indexes it leaves open (nothing) and while none
// is installed. Empty removes it.
using SystemColourResolver = std::function<std::optional<std::uint32_t>(int index)>;
void SetSystemColourResolver(SystemColourResolver resolver);
std::uint32_t ResolveSystemColour(int index);

// One scheme. Colours[0] is colour 1.
struct TGUIScheme {
    std::array<std::int32_t, kSchemeColourCount> Colors{};
    bool UseSkin = false;
    std::int32_t sgLabel = 0;  // font size of graph scale labels, 2 to 25
    std::int32_t sgInfo = 0;   // font size of info texts in graphs, 2 to 25
    std::int32_t sgCursor = 0; // font size of cursor readouts, 2 to 25
    bool solidLabel = false;   // scale labels on a solid background
    bool solidCursor = false;  // cursor readouts on a solid background
    std::int32_t Circle = 0;   // radius of the cursor circle, 0 to 50 pixels
    bool PinkGrid = false;     // graphs also draw the pink-noise grid
    std::int32_t Menu = 0;     // interface mode: 0 live, 1 lab
    bool CenterLine = false;   // band grid lines on the band centres
    // Bit 0: hide the cursor readout texts; bit 1: with PinkGrid, only the pink-noise grid.
    std::uint32_t Status = 0;

    std::int32_t& Color(int n) { return Colors[static_cast<std::size_t>(n - 1)]; }
    std::int32_t Color(int n) const { return Colors[static_cast<std::size_t>(n - 1)]; }
    bool operator==(const TGUIScheme&) const = default;
};

class TZORGUI {
public:
    // `settingsFile`: the main settings file that holds the presets. Preset number -1: nothing
    // loaded yet.
    explicit TZORGUI(std::string settingsFile);

    const std::string& SettingsFile() const { return settingsFile_; }

    // Colour n (1..40) as 0x00BBGGRR with system colours resolved; yellow for other n.
    std::uint32_t Color(int n) const;
    // The same as 0xAARRGGBB with alpha 255, for the 32-bit bitmap graphics.
    std::uint32_t Color32(int n) const;
    // Stores c as colour n (1..40) when it differs; true when stored.
    bool SetColor(int n, std::int32_t c);

    bool UseSkin() const { return scheme_.UseSkin; }
    void SetUseSkin(bool useSkin) { scheme_.UseSkin = useSkin; }
    // sgLabel; 7 while nothing is loaded.
    std::int32_t LabelFontSize() const;
    // solidLabel; false while nothing is loaded.
    bool SolidLabel() const;
    // Menu, read as 0 when the stored value is not 0 or 1.
    std::int32_t MenuStyle() const;
    // m 0 or 1 different from the stored value is stored; m above 1 puts a stored value outside
    // 0..1 back to 0. True when something was stored.
    bool SetMenuStyle(std::int32_t m);

    std::int32_t PresetNumber() const { return presetNumber_; }
    // k in 0..3 and different from the current number is stored (true); else false.
    bool SetPresetNumber(std::int32_t k);

    // The whole live scheme.
    void GetSchemeRecord(TGUIScheme& rec) const { rec = scheme_; }
    // Field-by-field copies out of and into the live scheme; nothing while no scheme is loaded.
    void GetScheme(TGUIScheme& rec) const;
    void SetScheme(const TGUIScheme& rec);

    // The factory scheme of preset k (0..3; other k give preset 0's).
    static void DefaultScheme(std::int32_t k, TGUIScheme& rec);
    // Live scheme := factory scheme 0, preset number 0.
    void LoadDefaults();
    // Reads preset n from the settings file into rec; the live scheme is not changed. Missing
    // colours keep their factory values, missing options take the reader's defaults.
    void LoadPreset(std::int32_t n, TGUIScheme& rec) const;
    // Writes rec as preset n in one replacement of the file; false when the file was not written.
    bool SavePreset(std::int32_t n, const TGUIScheme& rec) const;
    // LoadPreset of the current preset number into the live scheme.
    void LoadCurrentPreset();
    // A preset never saved loads with the reader's defaults, not as it was shown: the live
    // scheme is written as the current preset when the settings file has no section for it
    // yet. True when written.
    bool KeepLiveSchemeAsPreset() const;

private:
    bool loaded() const { return presetNumber_ >= 0; }

    std::string settingsFile_;
    std::int32_t presetNumber_ = -1;
    TGUIScheme scheme_{};
};

// The colours a window paints its forms with: `rec` itself while the scheme is in use; without
// it, colours 23 to 26 are the system's button face, button text, window and window text, so that
// a window that reads them from the record follows the system as every other window does.
TGUIScheme FormScheme(const TGUIScheme& rec);

// The program's instance, owned by the main window; null outside its lifetime.
extern TZORGUI* ZORGUI;

// "GUI " followed by n.
std::string PresetSectionName(std::int32_t n);

} // namespace quorvel
