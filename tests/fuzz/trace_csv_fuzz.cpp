// Arbitrary bytes as a CSV curve for the import: reading must never fail badly, every point taken
// must be finite with a frequency above 0 and a magnitude above 0, the frequencies must rise, no
// line may count twice, and the curve a trace makes of the points must fit the trace, rise and be
// finite as well.

#include "support/fuzz/fuzz_support.h"
#include "traces/mem_trace.h"
#include "traces/trace_csv.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

using namespace quorvel;
using fuzz::Check;

void checkPoints(std::span<const TTracePoint> points) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        const TTracePoint& p = points[i];
        Check(std::isfinite(p.freq) && std::isfinite(p.mag) && std::isfinite(p.phase));
        Check(p.freq > 0.0 && p.mag > 0.0);
        if (i > 0) Check(p.freq > points[i - 1].freq);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::QuietErrorLog();
    const std::span bytes(data, size);
    const TraceCsvContent parsed = ParseTraceCsv(fuzz::AsText(bytes));
    checkPoints(parsed.points);
    const auto lines = static_cast<std::size_t>(std::count(data, data + size, '\n')) + 1;
    Check(parsed.points.size() + static_cast<std::size_t>(parsed.refused) <= lines);

    // The file reader agrees with the text parser.
    const fuzz::ScratchFile input("curve.csv", bytes);
    const std::optional<TraceCsvContent> read = ReadTraceCsvFile(input.path());
    Check(read.has_value());
    Check(read->refused == parsed.refused && read->points.size() == parsed.points.size());

    const std::vector<TTracePoint> curve = TraceCsvCurve(parsed.points);
    checkPoints(curve);
    Check(curve.size() < kMaxCurvePoints);
    Check(curve.empty() == parsed.points.empty() || parsed.points.size() >= kMaxCurvePoints);
    TMemTrace trace(1);
    if (SetTraceFromCsv(trace, "curve", parsed)) {
        const auto points = trace.GetData(false);
        Check(!points.empty() && points.size() <= kMaxCurvePoints);
        for (const TTracePoint& p : points)
            Check(std::isfinite(p.freq) && std::isfinite(p.mag) && std::isfinite(p.phase));
    }
    return 0;
}
