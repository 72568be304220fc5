#pragma once

// Program-wide flags of the main window that other units read or switch.

#include <atomic>

namespace quorvel {

// The main window's short-cut keys (Up, Down, G) act only while this is set. Dialogs that take
// typed input clear it while they are open; every mode close sets it again.
extern std::atomic<bool> HotKeysEnabled;

// True while the open settings page holds no unsaved change. A page clears it on an edit; the
// close of a page with it cleared asks whether to take the changes over.
extern std::atomic<bool> SetupSaved;

// Set while the splash has the focus and F10 is pressed: the main window starts no audio driver
// this time. Cleared by the program's entry before the splash opens.
extern std::atomic<bool> SafeAudioStart;

// Set by the main window when the Space key leaves the transfer-function window for the MLS
// window; that window reads it while it saves its settings, and the mode close clears it.
extern std::atomic<bool> LeftBySpaceKey;

// Which channels the live analyser's level display shows: 1 the reference channel "REF", 2 the
// measurement channel "MIC".
extern std::atomic<int> MeterChannels;

// Clears HotKeysEnabled for a scope. Scopes nest (a dialog opened from a dialog): only the
// outermost one gives the flag back, with the value it had when that scope began, so an inner
// dialog that closes never switches the keys on under a dialog that is still open, nor under a
// settings page that switched them off. UI thread only.
class HotKeysOff {
public:
    HotKeysOff();
    ~HotKeysOff();
    HotKeysOff(const HotKeysOff&) = delete;
    HotKeysOff& operator=(const HotKeysOff&) = delete;
    // How many scopes are open now.
    static int Depth();
};

} // namespace quorvel
