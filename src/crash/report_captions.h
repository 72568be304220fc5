#pragma once

// The default English texts of the report side's captions and messages, by their number in the
// customisable text set (dialogs, send progress, send results).

#include <string>

namespace quorvel::crash {

// The default text of number n; empty for a number the report side does not use.
std::string DefaultReportText(int n);

} // namespace quorvel::crash
