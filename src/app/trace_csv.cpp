/*
 * Reads a comma-separated curve line by line and hands the parsed points to a trace in one step.
 * The trace is touched only after at least one point was found, so a failed import leaves it as it
 * was.
 */
#include "app/trace_csv.h"

#include "platform/number_format.h"
#include "traces/mem_trace.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

namespace quorvel {

std::optional<TTracePoint> ParseTraceCsvLine(std::string_view line) {
    // The file is read in binary mode, so a line ending in CR LF still carries its CR here.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    const std::size_t first = line.find(',');
    if (first == std::string_view::npos) return std::nullopt;
    // In "1000,20,90" the commas are at 4 and 7, so the level is the 2 characters from position 5.
    const std::size_t second = line.find(',', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    double f = 0, level = 0, phase = 0;
    if (!platform::TryStrToFloat(line.substr(0, first), f) ||
        !platform::TryStrToFloat(line.substr(first + 1, second - first - 1), level) ||
        !platform::TryStrToFloat(line.substr(second + 1), phase))
        return std::nullopt;
    // Level and phase become a linear factor and radians: 20 dB and 90 degrees give 10 and π/2.
    return TTracePoint{f, std::pow(10.0, level / 20.0), phase / 180.0 * std::numbers::pi};
}

bool ReadTraceCsv(const std::string& file, TMemTrace& trace) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::vector<TTracePoint> points;
    std::string line;
    while (std::getline(in, line))
        if (const std::optional<TTracePoint> p = ParseTraceCsvLine(line)) points.push_back(*p);
    if (points.empty()) return false;
    const std::string name = std::filesystem::path(file).stem().string();
    // The last argument is the index of the last point, 2 for three points; the check for an empty
    // list keeps it from being -1.
    trace.SetFromPoints(name, points, static_cast<int>(points.size()) - 1);
    return true;
}

} // namespace quorvel
