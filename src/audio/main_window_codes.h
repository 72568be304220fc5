#pragma once

// The codes of the two messages the main window receives from the rest of the program:
// WM_AUDIOCMD from the drivers and windows about audio, and WM_GENERATORCMD, the generator's on
// and off. They live below the main window, so that the drivers and the mode windows, which do
// not include the main window's header, send them by name; that header includes this one.

#include "platform/messages/window_messages.h"

namespace quorvel {

// WM_AUDIOCMD codes.
// Opens the audio set-up (a driver that recorded nothing for nine seconds posts it with lParam 1).
inline constexpr platform::WParam kAudioCmdSetup = 0;
// Stops the audio driver and starts it again.
inline constexpr platform::WParam kAudioCmdRestart = 1;
// Opens the transfer-function window.
inline constexpr platform::WParam kAudioCmdTransfer = 2;
// The running driver tells that audio arrived (feeds the watchdog).
inline constexpr platform::WParam kAudioHeartbeat = 27;
// The watchdog found the driver silent: restart it.
inline constexpr platform::WParam kAudioCmdSilent = 28;
// lParam of kAudioCmdSetup from a driver that recorded nothing.
inline constexpr platform::LParam kAudioSetupNothingRecorded = 1;

// WM_GENERATORCMD codes. Mute and unmute act on the output alone (the start button follows the
// output's state by itself); off and on switch the generator as its start button does.
inline constexpr platform::WParam kGeneratorMute = 256;
inline constexpr platform::WParam kGeneratorUnmute = 257;
inline constexpr platform::WParam kGeneratorOff = 258;
inline constexpr platform::WParam kGeneratorOn = 259;
// The start button shows again whether the output sounds (posted when a thread other than the
// window's muted or unmuted it).
inline constexpr platform::WParam kGeneratorShowState = 260;

} // namespace quorvel
