#pragma once

// Registers the MLS window as mode 1 of the main window, with the main window's generator.

namespace quorvel {

class TZORMAT;

void RegisterMlsMode(TZORMAT& main);

} // namespace quorvel
