#pragma once

// Key codes as the program's key handlers take them: the platform's virtual key numbers (letters
// and digits their upper-case character, F1 0x70 ...), and the shift state as a set of bits.

#include <Qt>

class QKeyEvent;

#include <cstdint>

class QKeyEvent;

namespace quorvel::platform {

inline constexpr std::uint16_t VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_ESCAPE = 0x1B,
                               VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23,
                               VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27,
                               VK_DOWN = 0x28, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_F1 = 0x70,
                               VK_SNAPSHOT = 0x2C, VK_OEM_5 = 0xDC;
inline constexpr std::uint16_t VK_F(int n) {
    return static_cast<std::uint16_t>(VK_F1 + n - 1);
}

// The shift state bits.
inline constexpr int kShiftState = 1, kAltState = 2, kCtrlState = 4;

// The virtual key of a key event (0 for keys without one); `keypad` tells the numeric-pad plus and
// minus from the main keyboard's.
std::uint16_t VirtualKeyFromQt(int qtKey, bool keypad);
int ShiftStateFromQt(Qt::KeyboardModifiers modifiers);

// The digit 0..9 of a key of the top row, also when Shift made it the layout's symbol ("!", "@"
// or "\"" ...): the X server sends the symbol, so the physical key is read from its key code
// (10 for "1" ... 19 for "0"). -1 for any other key.
int DigitOfKey(const QKeyEvent& event);
// The virtual key of an event as every window's key handler takes it: a shifted digit is its
// digit ('1' with Shift held), not the symbol it types.
std::uint16_t VirtualKeyOf(const QKeyEvent& event);

} // namespace quorvel::platform
