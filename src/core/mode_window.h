#pragma once

// What a measurement mode's windows (and a settings page) are to the main window: opened in its
// areas, asked to stop, busy until their threads end, closed. The application tier makes them
// through a factory per mode and switches between them; the windows themselves know nothing of
// the main window.

#include <cstdint>
#include <functional>
#include <memory>

namespace quorvel {

// One mode's open windows.
class ModeWindow {
public:
    virtual ~ModeWindow() = default;
    // Creates and shows the windows in the main window's areas.
    virtual void Open() = 0;
    // The stop command (posted or sent to the window); its threads end and then Busy turns false.
    virtual void RequestStop() = 0;
    virtual bool Busy() const = 0;
    // Hides the windows and saves what they keep; they are freed afterwards.
    virtual void Close() = 0;
    // Hides the windows of a mode that stays open behind another (the MLS window behind the
    // transfer-function window it handed a measurement to).
    virtual void Hide() {}
    // A settings page takes the edits on it over into the settings; nothing for a measurement
    // window.
    virtual void Apply() {}
    // A key the main window routes to the open mode (platform virtual key, shift-state bits of
    // platform/qt/virtual_keys.h); true when the window used it.
    virtual bool KeyDown(std::uint16_t key, int shift) {
        (void)key;
        (void)shift;
        return false;
    }
    // Whether the window's key table has a command on the key, asked for a key that is also a
    // short-cut of the main window: the window that has the keyboard decides.
    virtual bool TakesKey(std::uint16_t key, int shift) const {
        (void)key;
        (void)shift;
        return false;
    }
    // The mouse wheel turned over the main window outside a control that takes it.
    virtual void MouseWheel(bool up) { (void)up; }
    // The mode inside the window (the live analyser's live mode) for the help page; 0 none.
    virtual std::int32_t SubMode() const { return 0; }
};
using ModeFactory = std::function<std::unique_ptr<ModeWindow>()>;

} // namespace quorvel
