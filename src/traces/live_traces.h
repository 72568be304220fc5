#pragma once

// Curves computed rather than loaded, all on the standard 310-point grid:
// - TMaxTrace, the peak-hold curve whose magnitudes only rise as live curves are added;
// - TLiveAdd, the complex sum of the live transfer function (a band list) and a stored memory
//   trace, with an optional delay and polarity inversion of the live curve and level offsets;
//   it can fill a second trace with the plain sum of the two magnitudes;
// - TLiveAddS, the trial sum of the delay search: a memory trace prepared once, summed with the
//   live band list for any trial delay, reporting the energy and the flatness of the sum.
// The live classes judge band records with the coherence thresholds of their own graph
// parameters (all 0 until set). Each works under its own lock.

#include "traces/mem_trace.h"

#include <span>

namespace quorvel {

class TMaxTrace : public TMemTrace {
public:
    // The grid of sample rate fs with magnitude 0; empty (data type -1) when fs is not above 0.
    explicit TMaxTrace(double fs);

    // Raises every magnitude below fs/2 that the given curve (same grid) exceeds; true when
    // any rose.
    bool AddPeaks(std::span<const TTracePoint> points);
    // All magnitudes back to 0.
    void Reset();
};

class TLiveAdd : public TMemTrace {
public:
    TLiveAdd();

    // The polarity of the live curve in the sum (names the trace accordingly).
    void SetInverted(bool inverted);
    bool GetInverted() const { return inverted_ != 0; }
    // Whether the live curve is turned by the delay, which the result's header then holds.
    void SetShowDelay(bool show);
    bool GetShowDelay() const { return showDelay_ != 0; }

    // Replaces the curve by the sum of the live band list and `memory`; `second`, when given,
    // gets the plain sum of the two magnitudes from the lower limit up.
    void Calculate(std::span<const TTransferPoint> live, const TMemTrace* memory,
                   const TMessInfo& liveHeader, TMemTrace* second, double delayMs);

private:
    std::uint8_t inverted_ = 0;
    std::uint8_t showDelay_ = 0;
};

class TLiveAddS : public TMemTrace {
public:
    TLiveAddS();

    // Keeps the memory trace on the grid, smoothed, and a copy of the live band list.
    void Prepare(std::span<const TTransferPoint> live, const TMemTrace* memory,
                 const TMessInfo& liveHeader);
    // The sum for a trial delay between the lower and upper frequency: `power` the sum of the
    // squared magnitudes, `flatness` their standard deviation over the power (10000 without
    // power).
    void Calculate(bool invert, double delayMs, double lower, double upper, double& flatness,
                   double& power);

private:
    GridCurve smoothed_{};
    GridCurve raw_{};
    std::vector<TTransferPoint> liveBands_;
    TMessInfo ownHeader_ = EmptyMessInfo();
    TMessInfo liveHeader_ = EmptyMessInfo();
};

} // namespace quorvel
