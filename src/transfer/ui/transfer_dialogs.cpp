/*
 * Turns a file dialog request into a chosen path, or nullopt when nothing was picked. An installed
 * hook gets the request with its filter string untouched; for Qt the string is split into entries
 * and rebuilt in Qt's form. Saving also reports a filter number, worked out from the name's suffix
 * or from the dialog's selection.
 */
#include "transfer/ui/transfer_dialogs.h"

#include "platform/text.h"
#include "traces/file_open_kinds.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace quorvel {

namespace {

struct DialogFilter {
    QString text;
    QString extension; // without "*."
};

// Walks the parts in pairs, so a last text without a pattern is dropped: "Text|*.TXT|Data" gives
// one entry, Text with TXT. An empty string gives none.
std::vector<DialogFilter> parseFilter(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    std::vector<DialogFilter> entries;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString ext = parts[i + 1];
        ext.remove(QStringLiteral("*."));
        entries.push_back({parts[i], ext});
    }
    return entries;
}

// Lists each extension in lower and upper case, as file systems may tell them apart; Qt separates
// filters by ";;".
QString qtFilter(const std::vector<DialogFilter>& entries) {
    QStringList list;
    for (const DialogFilter& e : entries) {
        const std::string ext = e.extension.toStdString();
        list << QString::fromStdString(
            DialogFilterName(e.text.toStdString(), {"*." + platform::ToLowerAscii(ext),
                                                    "*." + platform::ToUpperAscii(ext)}));
    }
    return list.join(QStringLiteral(";;"));
}

} // namespace

std::optional<std::string> RunOpenDialog(QWidget* parent, const FileDialogRequest& request) {
    if (GetTraceUi().OpenDialog) return GetTraceUi().OpenDialog(request);
    const QString file = QFileDialog::getOpenFileName(
        parent, QString::fromStdString(request.Caption), QString::fromStdString(request.Folder),
        qtFilter(parseFilter(request.Filter)));
    if (file.isEmpty()) return std::nullopt;
    return file.toStdString();
}

std::optional<std::string> RunSaveDialog(QWidget* parent, const FileDialogRequest& request,
                                         int preselected, int& filterIndex) {
    const std::vector<DialogFilter> entries = parseFilter(request.Filter);
    // Set before any return, so a cancelled dialog leaves the preselected number.
    filterIndex = preselected;
    std::optional<std::string> chosen;
    if (GetTraceUi().SaveDialog) {
        chosen = GetTraceUi().SaveDialog(request);
        if (!chosen) return chosen;
        const QString suffix = QFileInfo(QString::fromStdString(*chosen)).suffix();
        // With entries TXT and FRQ, "a.frq" matches at i = 1 and gives 2. There is no break, so
        // the last of several equal extensions counts.
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].extension.compare(suffix, Qt::CaseInsensitive) == 0)
                filterIndex = static_cast<int>(i) + 1;
        return chosen;
    }
    QFileDialog dialog(parent, QString::fromStdString(request.Caption),
                       QString::fromStdString(request.Folder));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(qtFilter(entries));
    if (!request.AskOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList filters = dialog.nameFilters();
    // A number outside 1..size leaves Qt's own starting filter.
    if (preselected >= 1 && preselected <= filters.size())
        dialog.selectNameFilter(filters[preselected - 1]);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return dialog.selectedFiles().front().toStdString();
}

} // namespace quorvel
