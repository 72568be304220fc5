#pragma once

// Dialogs over the program's tool windows. A window that stays on top (the trace manager, a
// floating tool window, a modal measurement window) lies in the window manager's upper layer,
// above every ordinary window: a dialog that opened in the ordinary layer would open behind it,
// its buttons hidden. Every dialog of the program that opens while such a window is shown is
// lifted into that layer for as long as it is open.

class QWidget;

namespace quorvel {

// True when a window of the program other than `except` is shown and stays on top (popups and
// tool tips aside).
bool StayOnTopWindowShown(const QWidget* except = nullptr);

// Watches every window of the application as it opens: a dialog (or any modal window) that opens
// while a window of the program stays on top stays on top itself until it closes. Installed once
// at start; a second call changes nothing.
void InstallDialogStacking();

} // namespace quorvel
