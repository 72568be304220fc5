#include "traces/curve_kind.h"

#include "core/mess_info.h"
#include "platform/sync/critical_section.h"
#include "traces/mem_trace.h"

namespace quorvel {

namespace {

// The measurement modes of the impulse-response measurement (white and pink MLS, MIR, live IR,
// sweep): their curves are transfer functions.
constexpr bool measuredAsImpulseResponse(std::int32_t mode) {
    return mode >= 0 && mode <= 4;
}

// A phase that says something: neither 0 (what a level spectrum holds) nor the no-phase marker.
bool carriesPhase(double phase) {
    return phase != 0.0 && phase != -9999.0;
}

} // namespace

bool IsLevelSpectrum(const TMemTrace& trace) {
    const TMessInfo info = trace.GetInfo();
    if (info.DataType != kDataSpectrum && info.DataType != kDataSmoothed) return false;
    if (measuredAsImpulseResponse(info.Mode)) return false;
    platform::CriticalSectionGuard guard(trace.Lock());
    if (info.DataType == kDataSmoothed) {
        for (const TTracePoint& p : trace.GetData(false))
            if (carriesPhase(p.phase)) return false;
    } else {
        for (const TSpectrumBin& b : trace.GetBins())
            if (carriesPhase(b.phase)) return false;
    }
    return true;
}

} // namespace quorvel
