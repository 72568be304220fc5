/*
 * Turns Qt key events into the virtual key numbers and shift bits that the key handlers take.
 * VirtualKeyOf first asks DigitOfKey, which can fall back on the physical key code, and passes
 * what is not a digit on to VirtualKeyFromQt. The functions hold no state, and a key without a
 * counterpart here gives 0.
 */
#include "platform/qt/virtual_keys.h"

#include <QKeyEvent>

namespace quorvel::platform {

std::uint16_t VirtualKeyFromQt(int qtKey, bool keypad) {
    // Qt numbers letters and digits by their upper-case ASCII character, as the virtual keys do,
    // so the number passes through unchanged.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<std::uint16_t>(qtKey);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return static_cast<std::uint16_t>(qtKey);
    // Both number ranges are contiguous, so the offset carries over: F5 is 0x70 + 4 = 0x74.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return static_cast<std::uint16_t>(VK_F1 + (qtKey - Qt::Key_F1));
    switch (qtKey) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    // Plus and minus have a virtual key here on the numeric pad only; those of the main keyboard
    // give 0.
    case Qt::Key_Plus:
        return keypad ? VK_ADD : 0;
    case Qt::Key_Minus:
        return keypad ? VK_SUBTRACT : 0;
    case Qt::Key_Print:
        return VK_SNAPSHOT;
    case Qt::Key_Backslash:
    case Qt::Key_AsciiCircum:
        return VK_OEM_5;
    default:
        return 0;
    }
}

int ShiftStateFromQt(Qt::KeyboardModifiers modifiers) {
    // The bits combine: Shift with Ctrl gives 1 | 4 = 5.
    int s = 0;
    if (modifiers & Qt::ShiftModifier) s |= kShiftState;
    if (modifiers & Qt::AltModifier) s |= kAltState;
    if (modifiers & Qt::ControlModifier) s |= kCtrlState;
    return s;
}

int DigitOfKey(const QKeyEvent& event) {
    const int key = event.key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return key - Qt::Key_0;
    // Only Shift turns the digit row into symbols this way; AltGr's braces are not digits.
    if (!(event.modifiers() & Qt::ShiftModifier)) return -1;
    // X key codes 10..19 are the digit row "1".."9", "0" on every layout.
    const quint32 scan = event.nativeScanCode();
    // Code 15 gives 15 - 9 = 6; code 19 would give 10 and is therefore turned into 0.
    if (scan >= 10 && scan <= 19) return scan == 19 ? 0 : static_cast<int>(scan) - 9;
    return -1;
}

std::uint16_t VirtualKeyOf(const QKeyEvent& event) {
    // The digit first: Shift+6 is "^" on a US layout, which would read as the backslash key.
    if (const int digit = DigitOfKey(event); digit >= 0)
        return static_cast<std::uint16_t>('0' + digit);
    return VirtualKeyFromQt(event.key(), (event.modifiers() & Qt::KeypadModifier) != 0);
}

} // namespace quorvel::platform
