/*
 * Edits the print text in a memo that is filled from the file when the dialog is built. Confirming
 * writes the memo back and accepts, while cancelling goes through reject(), which loads the file
 * again before closing. The same dialog object can therefore be shown repeatedly without carrying
 * over a cancelled edit.
 */
#include "room/ui/print_text_dialog.h"

#include "core/error_log.h"
#include "core/language_texts.h"
#include "room/sti_display.h"
#include "room/ui/room_output.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

// The default path is looked up once, here, and stays the same for the life of the dialog.
TPrintText::TPrintText(QWidget* parent, std::string path)
    : QDialog(parent), path_(path.empty() ? StiPrintTextPath() : std::move(path)) {
    setObjectName(QStringLiteral("PrintText"));
    setWindowTitle(QStringLiteral("Enter the text"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 0);
    memo = new QPlainTextEdit(this);
    memo->setObjectName(QStringLiteral("memo"));
    layout->addWidget(memo, 1);
    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(49);
    auto* buttons = new QHBoxLayout(bottom);
    BitBtn2 = new QPushButton(QString::fromStdString(LanguageText(408)), bottom);
    BitBtn1 = new QPushButton(QString::fromStdString(LanguageText(830)), bottom);
    BitBtn1->setDefault(true);
    buttons->addWidget(BitBtn2);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    layout->addWidget(bottom);
    connect(BitBtn1, &QPushButton::clicked, this, &TPrintText::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TPrintText::BitBtn2Click);
    resize(412, 253);
    // Comes last because it writes into the memo, which must exist by then.
    reload();
}

std::vector<std::string> TPrintText::Lines() const {
    std::vector<std::string> lines;
    const QString text = memo->toPlainText();
    // Splitting an empty text would give one empty line, and the file would then hold a line break
    // instead of nothing.
    if (text.isEmpty()) return lines;
    for (const QString& line : text.split(QLatin1Char('\n')))
        lines.push_back(line.toStdString());
    return lines;
}

void TPrintText::SetLines(const std::vector<std::string>& lines) {
    QStringList list;
    for (const std::string& line : lines)
        list << QString::fromStdString(line);
    memo->setPlainText(list.join(QLatin1Char('\n')));
}

void TPrintText::reload() {
    SetLines(LoadStiPrintText(path_));
}

void TPrintText::BitBtn1Click() {
    if (!SaveStiPrintText(path_, Lines())) {
        ReportError("Print text not written: " + path_);
        ShowInformation(LanguageText(1073) + ": " + path_);
    }
    // Accepting does not reload, so Lines() still returns the edited text even when it could not
    // be saved.
    accept();
}

void TPrintText::BitBtn2Click() {
    reject();
}

void TPrintText::reject() {
    // A cancelled edit is dropped: the printout takes the text saved last.
    reload();
    // The base class is named explicitly; a plain reject() would call this override again without
    // end.
    QDialog::reject();
}

} // namespace quorvel
