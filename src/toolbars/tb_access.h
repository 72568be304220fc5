#pragma once

// What accessibility clients (screen readers) learn about views and item viewers: names, roles,
// states, keyboard shortcuts and default actions, worked out from the item model alone. The ui
// turns these facts into accessibility interfaces and raises their events.

#include "toolbars/tb_view.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Roles with the numbers accessibility clients use for them.
enum class TTBAccRole : int {
    MenuBar = 0x02,
    Client = 0x0A,
    PopupMenu = 0x0B,
    MenuItem = 0x0C,
    Separator = 0x15,
    ToolBar = 0x16,
    Text = 0x2A,
    PushButton = 0x2B,
    ButtonMenu = 0x39,
};

struct TTBAccState {
    bool unavailable = false;
    bool focused = false;
    bool pressed = false;
    bool checked = false;
    bool hotTracked = false;
    bool invisible = false;
    bool focusable = false;
    bool hasPopup = false;
    friend bool operator==(const TTBAccState&, const TTBAccState&) = default;
};

// Events of views and viewers that accessibility clients hear about. One receiver at a time
// (the ui's); without one nothing is raised.
class TTBAccEvents {
public:
    virtual ~TTBAccEvents() = default;
    // The viewer became its view's selected viewer.
    virtual void ViewerFocused(TTBItemViewer& viewer) = 0;
    // The viewer or view is being freed: objects that refer to it must let go.
    virtual void ViewerGone(TTBItemViewer& viewer) = 0;
    virtual void ViewGone(TTBView& view) = 0;
};
void SetAccEvents(TTBAccEvents* events);
TTBAccEvents* AccEvents();

// A viewer is accessible while it is shown, clipped into the chevron's menu or scrolled away
// behind a popup scroll arrow.
inline bool IsAccessible(const TTBItemViewer& viewer) {
    return viewer.IsPresent();
}
std::vector<TTBItemViewer*> AccessibleViewers(const TTBView& view);

// Views. `menuBar`: the view is its form's menu bar; `windowText`: the text of the view's window.
TTBAccRole AccViewRole(const TTBView& view, bool menuBar);
std::string AccViewName(const TTBView& view, std::string_view windowText);

// Viewers. `focusable`: the view's window is visible and enabled, and it is in its menu loop or
// the active window is or contains it (the ui knows).
TTBAccRole AccViewerRole(const TTBItemViewer& viewer, bool menuBar);
std::optional<std::string> AccViewerValue(const TTBItemViewer& viewer);
std::string AccViewerName(const TTBItemViewer& viewer);
bool AccViewerAvailable(const TTBItemViewer& viewer, bool focusable);
TTBAccState AccViewerState(const TTBItemViewer& viewer, bool focusable);
// The keyboard shortcut: the lower-case accelerator, in popups alone, elsewhere after the Alt
// key's name and "+"; empty when the viewer shows no caption with an accelerator.
std::string AccViewerShortcut(const TTBItemViewer& viewer, std::string_view altKeyName);
// "Close", "Open", "Execute" or "Press"; empty when the viewer is not available.
std::string AccViewerDefaultAction(const TTBItemViewer& viewer, bool focusable, bool menuBar);
// The nearest accessible viewer before or after it in its view.
TTBItemViewer* AccNeighbour(const TTBItemViewer& viewer, bool forward);

} // namespace quorvel
