#pragma once

// Fills the transfer-function window's links to the main window's quick-trace actions and to the
// MLS window kept behind it (repetition, macro snapshot).

namespace quorvel {

class TZORMAT;

void InstallTransferWindowLinks(TZORMAT& main);

} // namespace quorvel
