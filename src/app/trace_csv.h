#pragma once

// The CSV import of a curve (the live analyser's import): lines of frequency in Hz, level in dB
// and phase in degrees separated by commas become a grid curve. A line that does not parse is
// skipped.

#include "core/mess_info.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class TMemTrace;

// One line: (f, 10^(L/20), P·π/180) when it splits at its first two commas into three numbers.
std::optional<TTracePoint> ParseTraceCsvLine(std::string_view line);

// Reads the file into the trace, named after the file without its final extension. False (the
// trace unchanged) when the file cannot be read or holds no point.
bool ReadTraceCsv(const std::string& file, TMemTrace& trace);

} // namespace quorvel
