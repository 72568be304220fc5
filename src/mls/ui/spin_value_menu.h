#pragma once

// A spin edit with a "..." button beside it whose menu (from the toolbar library) sets the edit
// to one of a few values. The button is named NAME + "Button", the menu NAME.

#include <functional>
#include <initializer_list>
#include <string>

class QSpinBox;
class QWidget;

namespace quorvel {

class TTBPopupMenu;

struct SpinValueMenu {
    QWidget* box = nullptr; // the edit and its button, for the form's layout
    TTBPopupMenu* menu = nullptr;
};

SpinValueMenu SpinEditWithValueMenu(QWidget* parent, QSpinBox* edit, const char* name,
                                    std::initializer_list<int> values,
                                    const std::function<std::string(int)>& caption);

} // namespace quorvel
