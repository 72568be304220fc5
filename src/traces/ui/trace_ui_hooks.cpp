// The trace layer's window steps.

#include "traces/ui/trace_ui_hooks.h"

#include "core/hot_keys.h"
#include "core/program_constants.h"
#include "platform/paths.h"
#include "traces/file_open_kinds.h"
#include "traces/project.h"
#include "traces/ui/file_open_dialog.h"
#include "traces/ui/project_trees.h"
#include "traces/ui/state_info_display.h"

#include <QApplication>
#include <QFileDialog>

#include <algorithm>

namespace quorvel {

namespace {

// Sets the dialog up from the request, runs it and returns the chosen file, or nothing on cancel
// or an empty name. FilterIndex is written just before a file is returned: with the two extra
// entries, dialog index 2 gives 2 + 1 - 2 = 1.
std::optional<std::string> openDialog(const FileDialogRequest& request) {
    TDravZORload dialog(QApplication::activeWindow());
    if (!request.Caption.empty()) dialog.SetCaption(request.Caption);
    if (request.WithQld)
        dialog.SetFilterWithQLD(request.Filter);
    else
        dialog.SetFilter(request.Filter);
    dialog.SetFolder(DialogStartFolder(request.Folder));
    dialog.SelectKind(request.Kind, request.SampleRate, request.Size);
    if (!request.FileName.empty()) dialog.SetFileName(request.FileName);
    if (!request.Status.empty()) dialog.StatusBar1->setText(QString::fromStdString(request.Status));
    if (!dialog.Execute()) return std::nullopt;
    const std::string file = dialog.GetSelectedFile();
    if (file.empty()) return std::nullopt;
    // Counted in the caller's filter: the two entries the dialog puts before it (all the files
    // it lists, the measurement files) give 0.
    if (request.FilterIndex)
        *request.FilterIndex =
            std::max(0, dialog.GetFilterIndex() + 1 - (request.WithQld ? kQldFilterEntries : 0));
    return file;
}

std::optional<std::string> saveDialog(const FileDialogRequest& request) {
    // Lives until the function returns and so covers the whole time the modal dialog is open.
    HotKeysOff keys;
    const std::vector<FilterEntry> filters = ParseFilter(request.Filter);
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(request.Caption),
                       QString::fromStdString(DialogStartFolder(request.Folder)),
                       QString::fromStdString(QtFilterOf(request.Filter)));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QString::fromStdString(request.DefaultExt));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.AskOverwrite);
    // The position in this list is used as an index into filters, which relies on QtFilterOf
    // writing one name per parsed entry in the same order.
    const QStringList names = dialog.nameFilters();
    // A name typed without extension takes the chosen type's.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& chosen) {
        // An unknown name gives -1, which becomes a huge unsigned value and is stopped by the next
        // test.
        const auto k = static_cast<std::size_t>(names.indexOf(chosen));
        if (k >= filters.size()) return;
        const std::vector<std::string> masks = SplitMasks(filters[k].mask);
        // Takes over the extension of a single plain mask: "*.txt" gives "txt". Several masks, or
        // wildcards as in "*.*", leave the previous suffix in force.
        if (masks.size() == 1 && masks[0].starts_with("*.") &&
            masks[0].find_first_of("*?", 2) == std::string::npos)
            dialog.setDefaultSuffix(QString::fromStdString(masks[0].substr(2)));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    // Counted from 1, with 0 for a name that isn't in the list. A cancelled dialog leaves the
    // caller's value alone.
    if (request.FilterIndex) *request.FilterIndex = names.indexOf(dialog.selectedNameFilter()) + 1;
    return dialog.selectedFiles().front().toStdString();
}

} // namespace

// Joins the entries with ";;", the separator Qt expects between name filters.
std::string QtFilterOf(const std::string& filter) {
    std::string out;
    for (const FilterEntry& e : ParseFilter(filter)) {
        if (!out.empty()) out += ";;";
        out += DialogFilterName(e.description, SplitMasks(e.mask));
    }
    return out;
}

// Connects the trace layer to the dialogs through the shared TraceUi object. The callback is kept
// there, so whatever it captures must live until RemoveTraceUiHooks.
void InstallTraceUiHooks(std::function<void(RecentFileList, const std::string&)> addRecentFile) {
    TraceUi& ui = GetTraceUi();
    ui.ShowFileInfo = [](TMessInfo& header, const std::string& caption) {
        RunStateInfoDisplay(header, caption);
    };
    ui.OpenDialog = openDialog;
    ui.SaveDialog = saveDialog;
    ui.SelectProjectFile = [](const TPro& project, bool irMode) {
        return RunProjectFileSelect(project, irMode);
    };
    ui.AddRecentFile = std::move(addRecentFile);
}

// Empties the same five entries that InstallTraceUiHooks sets, which also lets go of the stored
// callback. A hook added there needs its line here too.
void RemoveTraceUiHooks() {
    TraceUi& ui = GetTraceUi();
    ui.ShowFileInfo = nullptr;
    ui.OpenDialog = nullptr;
    ui.SaveDialog = nullptr;
    ui.SelectProjectFile = nullptr;
    ui.AddRecentFile = nullptr;
}

} // namespace quorvel
