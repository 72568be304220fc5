// The display's keyboard entry: the main window routes every key to it while it is the open
// mode. It uses none yet, so each key is kept for the controls.

#include "transfer/ui/fft_display.h"

namespace quorvel {

std::uint16_t TFFTDISPLAY::HandleKeyDown(std::uint16_t key, int shift) {
    (void)shift;
    return key;
}

} // namespace quorvel
