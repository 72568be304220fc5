#pragma once

// The transfer-function display's ASCII export (".FRD"/".TXT"): one line of frequency, level and
// phase per bin of a linear spectrum or per point of a grid curve, smoothed as shown. No header;
// lines end with CR LF.

#include "core/mess_info.h"
#include "platform/sync/waitable_object.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

struct TFftDisplayData;

// Results of ExportAscii.
inline constexpr int kExportWritten = 0;
inline constexpr int kExportLockTimeout = 1; // "LOK2" not had in time; nothing written
inline constexpr int kExportFailed = 2;      // the file could not be written

// What the window does to a copy of its grid curve before it shows it (the EQ applied to it, the
// phase compensation); empty when it shows the curve as it is.
using ShownGridShaper = std::function<void(std::span<TTracePoint>)>;

// The lines of the shown curve. `levelOffset` is added to every level (the level offset and, when
// that option is on, the fixed export level); `shape` makes a grid curve the one the screen
// shows. Call under the display's "LOK2".
std::vector<std::string> AsciiExportLines(const TFftDisplayData& d, double levelOffset,
                                          const ShownGridShaper& shape = {});

// Writes the lines to `file` under "LOK2" ("TO ZOR U2 2884" logged on a time-out).
inline constexpr platform::TimeoutMs kLok2ExportWaitMs = 20000;
int ExportAscii(const std::string& file, TFftDisplayData& d, double levelOffset,
                platform::TimeoutMs wait = kLok2ExportWaitMs, const ShownGridShaper& shape = {});

} // namespace quorvel
