/*
 * Writes and reads quick trace slots directly, so a test can set up a known state and check it
 * later without a measurement.
 */
#include "quick_trace_samples.h"

#include "app/quick_traces.h"
#include "core/mess_info.h"
#include "traces/mem_trace.h"
#include "traces/trace_grid.h"

namespace quorvel::test {

void LatchFlatTrace(TQuickTraceSets& sets, int set, int n, double magnitude) {
    TMessInfo header;
    header.DataType = kDataSmoothed;
    header.SampleRate = 48000;
    header.RefLevel = 1.0;
    header.ZeroRef = 1.0;
    auto grid = TraceGrid310(48000);
    for (auto& p : grid)
        p.mag = magnitude;
    auto trace = std::make_unique<TMemTrace>(n);
    trace->SetCurve(header, std::span<const TTracePoint>(grid));
    // The slot takes over the new trace in place of whatever it held.
    sets.Slot(set, n) = std::move(trace);
}

void LatchEmptyTrace(TQuickTraceSets& sets, int set, int n) {
    // SetCurve is not called, so the slot is occupied but its trace was given no curve.
    sets.Slot(set, n) = std::make_unique<TMemTrace>(n);
}

double SlotMagnitude(TQuickTraceSets& sets, int set, int n, int index) {
    const TMemTrace* trace = sets.Slot(set, n).get();
    if (!trace) return -2.0;
    if (trace->GetInfo().DataType != kDataSmoothed) return -1.0;
    const auto points = trace->GetData(false);
    // With 310 points, index 309 is the last that yields a magnitude; 310 or a negative index
    // gives -1.
    return index >= 0 && static_cast<size_t>(index) < points.size() ? points[index].mag : -1.0;
}

} // namespace quorvel::test
