#pragma once

// The table of the main window's measurement modes: each mode's windows, made by their own
// units and registered here with the main window's mode switcher, so that no mode window needs
// the main window's header. The MLS window gets the main window's generator through its
// generator interface.

namespace quorvel {

class TZORMAT;

void RegisterModeWindows(TZORMAT& main);

} // namespace quorvel
