#include "platform/qt/virtual_keys.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

namespace quorvel::platform {
namespace {

// The key events X sends, each with the key the program's key handlers must see.
TEST(VirtualKeys, ShiftedDigitRowReadsAsItsDigit) {
    struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 code;
        std::uint16_t expected;
    };
    const Case cases[] = {
        {"Shift+1, US", Qt::Key_Exclam, Qt::ShiftModifier, 10, '1'},
        {"Shift+2, US", Qt::Key_At, Qt::ShiftModifier, 11, '2'},
        {"Shift+2, German", Qt::Key_QuoteDbl, Qt::ShiftModifier, 11, '2'},
        {"Shift+6, US (not the backslash key)", Qt::Key_AsciiCircum, Qt::ShiftModifier, 15, '6'},
        {"Shift+8, US", Qt::Key_Asterisk, Qt::ShiftModifier, 17, '8'},
        {"Shift+0, US", Qt::Key_ParenRight, Qt::ShiftModifier, 19, '0'},
        {"Shift+0, German", Qt::Key_Equal, Qt::ShiftModifier, 19, '0'},
        {"Ctrl+Shift+3", Qt::Key_NumberSign, Qt::ShiftModifier | Qt::ControlModifier, 12, '3'},
        {"1 unshifted", Qt::Key_1, Qt::NoModifier, 10, '1'},
        {"Ctrl+0", Qt::Key_0, Qt::ControlModifier, 19, '0'},
        {"AltGr+7, German: a brace, not a digit", Qt::Key_BraceLeft, Qt::NoModifier, 16, 0},
        {"Shift+9 on the keypad's place: no digit row", Qt::Key_ParenLeft, Qt::ShiftModifier, 81,
         0},
        {"the German ^ key", Qt::Key_AsciiCircum, Qt::NoModifier, 49, VK_OEM_5},
        {"Shift+F5", Qt::Key_F5, Qt::ShiftModifier, 71, VK_F(5)},
    };
    for (const Case& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.code, 0, 0);
        EXPECT_EQ(VirtualKeyOf(event), c.expected) << c.what;
        const int digit = c.expected >= '0' && c.expected <= '9' ? c.expected - '0' : -1;
        EXPECT_EQ(DigitOfKey(event), digit) << c.what;
    }
}

} // namespace
} // namespace quorvel::platform
