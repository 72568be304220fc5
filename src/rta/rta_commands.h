#pragma once

// The live analyser's command items apart from any window: the tree of its toolbars, submenus and
// menu items with the language texts of their captions and hints (`SetRTALabels`), and the rules
// by which each live mode shows, hides, enables and disables them (`SetMatLayout`). The window
// builds its toolbars from the tree and applies what these functions compute.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

enum class RTAItemKind : std::uint8_t {
    Toolbar,   // parent: "top" or "bottom", the dock it starts in
    Submenu,   // a submenu (link: the submenu whose items it shows)
    Item,      // a menu item or button
    Check,     // an item that shows a check mark
    Radio,     // one of a group that a handler checks (the tag is its value)
    Caption,   // the heading of a menu, set by the window: no click of its own
    Separator, // no name
    Control,   // a window control placed on a toolbar (spin edit, combo, paint box)
    Popup,     // a popup menu of its own, shown by a click on the window
    Frame,     // a control of the side frame: only its texts and layout rules are here
};

// Caption and hint texts: literal text with "{n}" for language text n, "{sN}" for smoothing name
// N and "{fN:k}" for language text N formatted with the number k. An empty text sets nothing.
struct RTACommand {
    const char* name;
    const char* parent;
    RTAItemKind kind;
    std::int32_t tag;
    const char* caption;
    const char* hint;
    const char* link = nullptr;
};

// Every command item in the order it is built (a parent before its children).
std::span<const RTACommand> RTACommands();
const RTACommand* FindRTACommand(std::string_view name);

// Expands a text of the table with the language texts of the program.
std::string ExpandRTAText(std::string_view spec);
// The effective caption and hint of a command (nullopt: the routine sets none). The sample rate
// enters the tolerance items of the jitter menu.
std::optional<std::string> RTACaption(const RTACommand& c, std::int32_t sampleRate);
std::optional<std::string> RTAHint(const RTACommand& c);
// A caption longer than 35 characters (not bytes) is cut to its first 32 followed by "..".
std::string CutLongCaption(const std::string& text);

// What the per-mode layout reads besides the layout id and the menu style.
struct MatLayoutInputs {
    bool showOverlay = true;     // "ShowOverlay" of section "Option"
    bool showCohGlobal = false;  // "ShowCohGlobal" of section "Quicktrace"
    bool fullAmpChecked = false; // aFullAmp
    bool overlayEnabled = true;  // the enabled state of the action Overlay
};

enum class RTAProp : std::uint8_t { Visible, Enabled, Checked, AutoPopup };
struct RTAPropChange {
    std::string name;
    RTAProp prop;
    bool value;
};
struct MatLayout {
    std::vector<RTAPropChange> changes;
    bool levelDisplay = false;         // the main window's level panels
    bool impedanceOverlayList = false; // the overlay menus list the impedance files
    bool levelBox = false;             // the side frame's level box
    bool traceControls = false;        // the side frame's trace name, offset and auto centre
};
// The layout of live mode `id` (1..8) in menu style `style` (0 or 1).
MatLayout ComputeMatLayout(std::int32_t id, std::int32_t style, const MatLayoutInputs& in);

} // namespace quorvel
