#pragma once

// The transfer-function display's ASCII export (".FRD"/".TXT"): one line of frequency, level and
// phase per bin of a linear spectrum or per point of a grid curve, smoothed as shown. No header;
// lines end with CR LF.

#include "platform/sync/waitable_object.h"

#include <string>
#include <vector>

namespace quorvel {

struct TFftDisplayData;

// Results of ExportAscii.
inline constexpr int kExportWritten = 0;
inline constexpr int kExportLockTimeout = 1; // "LOK2" not had in time; nothing written
inline constexpr int kExportFailed = 2;      // the file could not be written

// The lines of the shown curve. `levelOffset` is added to every level (the level offset and, when
// that option is on, the fixed export level). Call under the display's "LOK2".
std::vector<std::string> AsciiExportLines(const TFftDisplayData& d, double levelOffset);

// Writes the lines to `file` under "LOK2" ("TO ZOR U2 2884" logged on a time-out).
inline constexpr platform::TimeoutMs kLok2ExportWaitMs = 20000;
int ExportAscii(const std::string& file, TFftDisplayData& d, double levelOffset,
                platform::TimeoutMs wait = kLok2ExportWaitMs);

} // namespace quorvel
