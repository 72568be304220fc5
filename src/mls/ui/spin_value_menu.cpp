/*
 * Puts a spin box and a menu button into one box and returns that box with the menu, so that a
 * caller can place the box in a layout and adjust the menu items further.
 */
#include "mls/ui/spin_value_menu.h"

#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"

#include <QHBoxLayout>
#include <QSpinBox>
#include <QToolButton>

namespace quorvel {

SpinValueMenu SpinEditWithValueMenu(QWidget* parent, QSpinBox* edit, const char* name,
                                    std::initializer_list<int> values,
                                    const std::function<std::string(int)>& caption) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    // Adding the edit to this row makes box its parent; the stretch gives it the spare width.
    row->addWidget(edit, 1);
    auto* button = new QToolButton(box);
    button->setObjectName(QString::fromLatin1(name) + QStringLiteral("Button"));
    button->setText(QStringLiteral("..."));
    // Owned by the button, so menu and button go together and the raw pointers in the click
    // handler stay valid.
    auto* menu = new TTBPopupMenu(button);
    menu->setObjectName(QString::fromLatin1(name));
    for (const int value : values) {
        TTBCustomItem* item = menu->Items().AddNew<TTBItem>();
        item->SetCaption(caption(value));
        // A value beyond the edit's range becomes its limit, as a typed one does.
        item->OnClick = [edit, value](TTBCustomItem&) { edit->setValue(value); };
    }
    QObject::connect(button, &QToolButton::clicked, button, [button, menu] {
        const QPoint at = button->mapToGlobal(QPoint(0, button->height()));
        menu->Popup(at.x(), at.y());
    });
    row->addWidget(button);
    return {box, menu};
}

} // namespace quorvel
