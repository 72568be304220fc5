// Arbitrary bytes as a target curve file (".QTT"): reading must never fail badly, keep only
// points with a frequency above 0 and finite values, at most the cap, and account for every
// byte; and a loaded curve must draw inside its axes' arithmetic.

#include "support/fuzz/fuzz_support.h"
#include "traces/target_trace.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    using fuzz::Check;
    fuzz::QuietErrorLog();
    TargetFileReport report;
    const auto points = ParseTargetFile(std::span(data, size), report);
    Check(report.records * kTargetRecordSize + report.partialBytes == size);
    Check(report.partialBytes < kTargetRecordSize);
    Check(points.size() <= kMaxTargetPoints);
    Check(points.size() + report.skipped <= report.records);
    for (const TTargetPoint& p : points)
        Check(p.Frequency > 0 && std::isfinite(p.Frequency) && std::isfinite(p.Level));

    const fuzz::ScratchFile settings("target.ini", std::span<const std::uint8_t>());
    const fuzz::ScratchFile input("target.qtt", std::span(data, size));
    TTargetTrace trace(settings.path());
    const bool loaded = trace.LoadTargetFile(input.path());
    Check(loaded == (points.size() > 1));
    Check(trace.IsLoaded() == loaded);
    trace.SetMode(kTargetUser);
    trace.SetVisible(true);
    const TargetDrawing d = trace.Geometry({800, 20.0, 20000.0, 400, 10.0, -50.0}, false);
    Check(d.draw == loaded);
    if (loaded) Check(d.line.size() == points.size());
    return 0;
}
