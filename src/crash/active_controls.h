#pragma once

// What the user was working with when an error happened: the active window and the control with
// the keyboard focus, by class and text. The user interface keeps a copy up to date as the focus
// moves; the handling of an error reads that copy instead of asking the windows, which may be
// the very thing that failed.

#include <string>

namespace quorvel::crash {

struct ActiveControls {
    std::string formClass;
    std::string formText;
    std::string controlClass;
    std::string controlText;
};

// Texts longer than this are cut (a window's text is read into 256 characters).
inline constexpr std::size_t kMaxControlTextLength = 255;

// Called by the user interface's thread whenever the active window, the focus or a text changes.
void SetActiveControls(const ActiveControls& controls);

// The last copy; empty texts when none was set or the copy is being written by a thread that
// cannot finish it (the one that failed).
ActiveControls CurrentActiveControls();

} // namespace quorvel::crash
