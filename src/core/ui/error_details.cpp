/*
 * Shows the error log in a read-only text box under a header about the system and the driver, and
 * lets the user print, mail or clear it. FillHeader empties the box and writes the header, LoadLog
 * appends the log below it, so a reload needs both calls in that order. Printing and mailing take
 * their text from the box through Lines, header included. path_ keeps the last log that could be
 * read, and clearing depends on it. OfferErrorDetailsWindow asks first, works out the number of
 * new lines and runs the window modally.
 */
#include "core/ui/error_details.h"

#include "core/error_details.h"
#include "core/error_log.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/os_info.h"
#include "core/ui/help_window.h"
#include "core/ui/settings_page.h"
#include "core/ui/small_dialogs.h"
#include "platform/ini.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const QString kPrintPrefix = QStringLiteral("    *     ");

} // namespace

TErrorDetails::TErrorDetails(std::string driverDescription, std::string mainSettingsFile,
                             QWidget* parent)
    : QDialog(parent), driverDescription_(std::move(driverDescription)),
      mainSettingsFile_(std::move(mainSettingsFile)) {
    setWindowFlag(Qt::Tool, true);
    resize(499, 331 + 41);
    auto* layout = new QVBoxLayout(this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(Memo1, 1);
    auto* buttons = new QHBoxLayout;
    bbPrint = new QPushButton(PageText(154, "Print"), this);
    bbEmail = new QPushButton(PageText(847, "Mail"), this);
    bbClear = new QPushButton(PageText(447, "Clear"), this);
    BitBtn1 = new QPushButton(PageText(830, "OK"), this);
    for (QPushButton* b : {bbPrint, bbEmail, bbClear})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    layout->addLayout(buttons);
    setWindowTitle(PageText(272, "Error list"));
    SetHelpContext(this, 2490);
    // Enter presses OK unless another button has the focus; Escape is handled apart, in
    // keyPressEvent.
    BitBtn1->setDefault(true);
    connect(bbPrint, &QPushButton::clicked, this, [this] { bbPrintClick(); });
    connect(bbEmail, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    connect(bbClear, &QPushButton::clicked, this, [this] { bitbtn4Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    ApplySchemeColors(*this, false);
    FillHeader();
}

// The version text is a caption ("Program version"), as in the about box.
void TErrorDetails::FillHeader() {
    Memo1->clear();
    Memo1->appendPlainText(QString::fromStdString("OS: " + WindowsVersionText() + " * " +
                                                  DirectXVersionText() + " * " + LanguageText(917) +
                                                  ": " + ProgramVersion()));
    for (const std::string& line : DescriptionLines(driverDescription_))
        Memo1->appendPlainText(QString::fromStdString(line));
    Memo1->appendPlainText(QString());
    showFromStart();
}

void TErrorDetails::LoadLog(int newCount, const std::string& path) {
    const auto lines = ReadLogLines(path);
    // A log that cannot be read leaves the header, path_ and the clear button as they were.
    if (!lines) return;
    path_ = path;
    // The marker is never empty: without text 1082 it falls back to dashes.
    const std::string marker = LanguageText(1082).empty() ? "----" : LanguageText(1082);
    for (const std::string& line : NewestFirst(*lines, newCount, marker))
        Memo1->appendPlainText(QString::fromStdString(line));
    // With an empty log this also turns off Escape, which clicks the button only while it is
    // enabled.
    bbClear->setEnabled(!lines->empty());
    showFromStart();
}

// Appending leaves the caret, and with it the view, at the end of the last line: a long line
// scrolls the view to the right and cuts the start of every other one. The list is read from
// its first column and its newest entry.
void TErrorDetails::showFromStart() {
    // textCursor returns a copy, so the caret moves only when the copy is set back.
    QTextCursor start = Memo1->textCursor();
    start.movePosition(QTextCursor::Start);
    Memo1->setTextCursor(start);
    Memo1->horizontalScrollBar()->setValue(0);
    Memo1->verticalScrollBar()->setValue(0);
}

void TErrorDetails::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Repeated here because the box gets its laid-out size only when the window is shown, after
    // LoadLog has scrolled it.
    showFromStart();
}

void TErrorDetails::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (bbClear->isEnabled()) bbClear->click();
        // Accepted even when the clear button is disabled: passed on to QDialog, a plain Escape
        // would close the window.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QStringList TErrorDetails::Lines() const {
    return Memo1->toPlainText().split('\n');
}

bool TErrorDetails::PrintTo(QPrinter& printer) const {
    QPainter painter;
    // Fails when the printer cannot be opened, for instance when the output file cannot be
    // written; nothing has been drawn by then.
    if (!painter.begin(&printer)) return false;
    const int lineHeight = painter.fontMetrics().lineSpacing();
    const int pageHeight = painter.viewport().height();
    int y = 0;
    const auto line = [&](const QString& text) {
        // Breaks before a line that would not fit whole. With a page height of 1000 and lines of
        // 30, the 33rd line ends at 990 and the next would end at 1020, so it starts a new page.
        if (y + lineHeight > pageHeight) {
            printer.newPage();
            y = 0;
        }
        // drawText takes the baseline, so the ascent is added to keep the top of the text at y.
        painter.drawText(0, y + painter.fontMetrics().ascent(), text);
        y += lineHeight;
    };
    for (int i = 0; i < 3; ++i)
        line(QString());
    line(kPrintPrefix + "ZOR ERROR LOG");
    line(kPrintPrefix);
    for (const QString& text : Lines()) {
        line(kPrintPrefix + text);
        line(kPrintPrefix);
    }
    return painter.end();
}

void TErrorDetails::bbPrintClick() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    // Cancelling the print dialog is no failure and brings no message.
    if (dialog.exec() != QDialog::Accepted) return;
    if (!PrintTo(printer)) {
        MessageBoxRequest box;
        box.text = LanguageText(1336);
        box.icon = MessageIcon::Information;
        ShowMessageBox(box);
    }
}

void TErrorDetails::BitBtn3Click() {
    std::vector<std::string> lines;
    for (const QString& l : Lines())
        lines.push_back(l.toStdString());
    const std::string created =
        QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss").toStdString();
    if (!MailErrorList(created, lines)) ReportError("Error list not handed to a mail program");
}

void TErrorDetails::bitbtn4Click() {
    MessageBoxRequest box;
    box.caption = LanguageText(704);
    box.text = LanguageText(705);
    box.icon = MessageIcon::Question;
    box.buttons = MessageButtons::YesNo;
    if (ShowMessageBox(box) != MessageAnswer::Yes) return;
    // The stored count goes to 0 only after the log was really cleared, so a failed clear leaves
    // it alone. Without a loaded log or a settings file nothing is written.
    if (!path_.empty() && ClearErrorLog() && !mainSettingsFile_.empty())
        platform::IniFile(mainSettingsFile_).WriteInteger("Allgemein", "Fehler", 0);
    FillHeader();
    // Reads the log again instead of assuming it is empty: if clearing failed, its lines reappear.
    // No line counts as new after the user has seen them.
    LoadLog(0, path_.empty() ? ErrorLogPath() : path_);
}

void OfferErrorDetailsWindow(int previousCount, const std::string& logPath,
                             const std::string& driverDescription,
                             const std::string& mainSettingsFile) {
    MessageBoxRequest box;
    box.text = LanguageText(668) + "\r" + LanguageText(667);
    box.icon = MessageIcon::Information;
    box.buttons = MessageButtons::YesNo;
    if (ShowMessageBox(box) != MessageAnswer::Yes) return;
    TErrorDetails details(driverDescription, mainSettingsFile);
    // The number of new lines: what the log holds beyond the previous start's count.
    const auto lines = ReadLogLines(logPath);
    // With 12 lines now and 9 at the previous start, 3 are new. A log that has shrunk gives 0, a
    // negative previous count is taken as 0, and an unreadable log counts as empty.
    const int total = lines ? static_cast<int>(lines->size()) : 0;
    details.LoadLog(std::max(0, total - std::max(0, previousCount)), logPath);
    details.exec();
}

} // namespace quorvel
