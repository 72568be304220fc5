#pragma once

// The file dialogs of the transfer-function window and the EQ editor: the program's dialogs
// (TraceUi) when they are installed, else Qt's own. Filters are "text|*.EXT|text|*.EXT".

#include "traces/trace_environment.h"

#include <optional>
#include <string>

class QWidget;

namespace quorvel {

std::optional<std::string> RunOpenDialog(QWidget* parent, const FileDialogRequest& request);
// `filterIndex` (1-based) gets the filter chosen; with the program's dialog, the entry whose
// extension the name carries (else `preselected`).
std::optional<std::string> RunSaveDialog(QWidget* parent, const FileDialogRequest& request,
                                         int preselected, int& filterIndex);

} // namespace quorvel
