/*
 * Asks for the name and anchoring mode of a time window, with one radio button for each of the
 * modes 0 to 2. SetValues fills the controls before the dialog runs; Mode and WindowName read them
 * back afterwards.
 */
#include "mls/ui/window_select.h"

#include "core/global_settings.h"
#include "core/language_texts.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quorvel {

Twindowselect::Twindowselect(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Twindowselect"));
    setWindowTitle(QString::fromStdString(LanguageText(321)));
    auto* layout = new QVBoxLayout(this);
    Edit1 = new QLineEdit(this);
    Edit1->setMaxLength(static_cast<int>(kUserWindowNameLength));
    layout->addWidget(Edit1);
    for (int i = 0; i < 3; ++i) {
        Modes[i] = new QRadioButton(QString::fromStdString(LanguageText(454 + i)), this);
        layout->addWidget(Modes[i]);
    }
    Modes[0]->setChecked(true);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QString::fromStdString(LanguageText(295)), QDialogButtonBox::AcceptRole);
    buttons->addButton(QString::fromStdString(LanguageText(408)), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void Twindowselect::SetValues(const std::string& name, int mode) {
    Edit1->setText(QString::fromStdString(name));
    // A mode outside the range goes to the nearest button: -1 checks button 0 and 7 checks button
    // 2.
    Modes[std::clamp(mode, 0, 2)]->setChecked(true);
}

int Twindowselect::Mode() const {
    // QDialog's result is Accepted only after the accept button, so a dialog that was cancelled or
    // has not run yet answers -1, whichever button is checked.
    if (result() != QDialog::Accepted) return -1;
    for (int i = 0; i < 3; ++i)
        if (Modes[i]->isChecked()) return i;
    return 0;
}

std::string Twindowselect::WindowName() const {
    return Edit1->text().left(static_cast<int>(kUserWindowNameLength)).toStdString();
}

} // namespace quorvel
