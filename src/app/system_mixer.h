#pragma once

// The volume mixer is the desktop's: the program starts the system's mixer program when one is
// installed and says so when none is.

#include <string>
#include <string_view>

namespace quorvel {

// The mixer programs looked for, in order: for JACK the graph editor, else the sound server's
// volume control.
inline constexpr std::string_view kPulseMixer = "pavucontrol";
inline constexpr std::string_view kJackMixer = "qpwgraph";

// The full path of the first executable `name` in the colon-separated `searchPath`; empty when
// there is none.
std::string FindProgram(std::string_view name, std::string_view searchPath);

// Starts the mixer (detached; the program does not wait for it). False with `message` telling
// the user which program to install when none is found or it cannot be started.
bool OpenSystemMixer(bool jack, std::string& message);

} // namespace quorvel
