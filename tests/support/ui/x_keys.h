#pragma once

// Keys as the X server delivers them. Shift with a digit of the top row does not arrive as the
// digit: the event carries the layout's symbol ("!" for Shift+1 on a US layout) and the key's
// code (10 for "1" ... 19 for "0").

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <array>

namespace quorvel::test {

struct XKey {
    int key;
    const char* text;
};

// Shift+0 ... Shift+9 on a US layout.
inline constexpr std::array<XKey, 10> kUsShiftedDigits{
    XKey{Qt::Key_ParenRight, ")"},  XKey{Qt::Key_Exclam, "!"},    XKey{Qt::Key_At, "@"},
    XKey{Qt::Key_NumberSign, "#"},  XKey{Qt::Key_Dollar, "$"},    XKey{Qt::Key_Percent, "%"},
    XKey{Qt::Key_AsciiCircum, "^"}, XKey{Qt::Key_Ampersand, "&"}, XKey{Qt::Key_Asterisk, "*"},
    XKey{Qt::Key_ParenLeft, "("}};

// The X key code of the digit row's key for `digit`.
inline quint32 XDigitKeyCode(int digit) {
    return digit == 0 ? 19u : static_cast<quint32>(9 + digit);
}

// The digit whose Shift gives `key` on a US layout, -1 for another key.
inline int UsShiftedDigit(int key) {
    for (std::size_t d = 0; d < kUsShiftedDigits.size(); ++d)
        if (kUsShiftedDigits[d].key == key) return static_cast<int>(d);
    return -1;
}

// Presses and releases Shift+`digit` on `target` as X sends it on a US layout (to the focus
// widget when `target` is null).
inline void ShiftDigitClick(QWidget* target, int digit) {
    QWidget* to = target ? target : QApplication::focusWidget();
    const XKey& k = kUsShiftedDigits[static_cast<std::size_t>(digit)];
    const quint32 code = XDigitKeyCode(digit);
    QKeyEvent press(QEvent::KeyPress, k.key, Qt::ShiftModifier, code, 0, 0,
                    QString::fromLatin1(k.text));
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, k.key, Qt::ShiftModifier, code, 0, 0,
                      QString::fromLatin1(k.text));
    QApplication::sendEvent(to, &release);
}

} // namespace quorvel::test
