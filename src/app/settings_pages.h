#pragma once

// The settings pages the main window hosts in its left area: their ids (`CurrentWindow` 21 to
// 31), the action that opens each one, its caption text, the text logged when opening it fails
// and its help context.

#include <array>
#include <cstdint>
#include <string_view>

namespace quorvel {

struct SettingsPageInfo {
    std::int32_t id;
    std::string_view action;   // object name of the SETUP entry
    int captionText;           // language text of the entry's caption
    std::string_view fallback; // caption when the language has no such text
    std::string_view logText;  // logged when opening the page fails
    int helpContext;
};

inline constexpr std::array<SettingsPageInfo, 11> kSettingsPages{{
    {21, "Farbe", 173, "Colours", "Farbsetup, ID: ", 1820},
    {22, "IOSet", 100, "Audio I/O", "IO Setup", 1800},
    {23, "SetOption", 101, "Options", "Setoptions", 1840},
    {24, "DatenSet", 624, "Data", "SetDaten", 1830},
    {25, "AuswertungSet", 623, "Evaluation", "SetDaten", 1890},
    {26, "SamplingSet", 640, "Sampling", "Set Sampling start", 1900},
    {27, "SystemSet", 641, "System", "Set Sampling start", 1940},
    {28, "MakroSet", 7, "Macros", "Set Sampling start", 1810},
    {29, "WindowSet", 321, "Time windows", "Set Sampling start", 3040},
    {30, "ProjektSet", 657, "Project", "Set Project start, ID: ", 3120},
    {31, "aSetLevelRef", 716, "Level calibration", "SetLevel", 1},
}};

inline constexpr std::int32_t kColourSettingsPage = 21;
inline constexpr std::int32_t kOptionsSettingsPage = 23;
// Sampling and System are not listed in SETUP: Ctrl+Alt+S offers them.
inline constexpr std::int32_t kSamplingSettingsPage = 26;
inline constexpr std::int32_t kSystemSettingsPage = 27;
inline constexpr std::int32_t kProjectSettingsPage = 30;
inline constexpr std::int32_t kLevelCalibrationPage = 31;

// The page's entry of the table, or nullptr for an id that is no settings page.
constexpr const SettingsPageInfo* SettingsPage(std::int32_t id) {
    for (const SettingsPageInfo& page : kSettingsPages)
        if (page.id == id) return &page;
    return nullptr;
}

constexpr bool IsSettingsPage(std::int32_t id) {
    return SettingsPage(id) != nullptr;
}

} // namespace quorvel
