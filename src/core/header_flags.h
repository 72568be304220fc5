#pragma once

// The weight and no-phase bits of a measurement header's flags, and the value pair of a curve
// point. The trace classes, the file dialog and the curve painters use these to show a curve's
// weight and to decide whether its phase is drawn.

#include "core/complex.h"
#include "core/mess_info.h"

namespace quorvel {

// The weight 0..3 (bits 0-1).
int HeaderGewicht(const TMessInfo& header);
// Sets the weight (taken modulo 4) and clears bit 3 and bits 16-31; the no-phase bit and bits
// 4-15 stay.
void HeaderSetGewicht(TMessInfo& header, int weight);
// True when the no-phase bit (bit 2) is clear.
bool HeaderHasPhase(const TMessInfo& header);
// Sets or clears the no-phase bit and clears bit 3 and bits 16-31; the weight and bits 4-15
// stay.
void HeaderSetHasPhase(TMessInfo& header, bool hasPhase);

// The two values after the frequency (magnitude, phase) as a pair.
TComplex PointValuePair(const TTracePoint& point);

} // namespace quorvel
