#pragma once

// The CSV form of a curve, as the main window and the live analyser import it: one point a
// line, frequency in Hz, level in dB and phase in degrees separated by commas. The one reader of
// the format for both.
//
// A line gives a point when it splits at its first two commas into three numbers that make one:
// all finite, a frequency above 0 and a level whose linear magnitude is a finite number above 0.
// The frequencies rise from line to line; a line whose frequency is not above the one before is
// refused like a line that does not parse. Blank lines are no lines.

#include "core/mess_info.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class TMemTrace;

// One line: (f, 10^(L/20), P·π/180), or nothing when it makes no point.
std::optional<TTracePoint> ParseTraceCsvLine(std::string_view line);

// What a file holds: its points in rising frequency, and how many of its lines gave none.
struct TraceCsvContent {
    std::vector<TTracePoint> points;
    int refused = 0;
};
TraceCsvContent ParseTraceCsv(std::string_view text);
// Nothing when the file cannot be read.
std::optional<TraceCsvContent> ReadTraceCsvFile(const std::string& path);

// The sample rate of a curve made from points (TMemTrace::SetFromPoints).
inline constexpr double kTraceCsvRate = 48000.0;

// The curve a trace takes of the points: the points themselves when they fit into a trace
// beside its closing point; a longer curve resampled onto the trace's grid (TraceGrid310 at
// kTraceCsvRate, the grid points from the first to the last frequency of the points): the level
// in dB and the unwrapped phase interpolated linearly over the logarithm of the frequency, the
// phase wrapped into [-π, π] again.
std::vector<TTracePoint> TraceCsvCurve(std::span<const TTracePoint> points);

// The file name without its folder and final extension.
std::string TraceCsvName(const std::string& path);

// Makes the trace of the content's curve, named `name`. False (the trace unchanged) without a
// point below half the trace's rate.
bool SetTraceFromCsv(TMemTrace& trace, std::string_view name, const TraceCsvContent& content);

// Tells the user what an import of `path` refused (language texts 1137, 1703, 2760, 2761): that
// no curve could be read, or how many lines were refused beside the curve that was. Nothing
// when a curve was read and no line refused.
void ReportTraceCsvImport(const std::string& path, int refusedLines, bool curveRead);

} // namespace quorvel
