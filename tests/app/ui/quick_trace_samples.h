#pragma once

// Quick traces for the main window's tests, made where the trace layer's own headers are
// included alone.

namespace quorvel {
class TQuickTraceSets;
namespace test {

// Puts a smoothed curve on the 310-point grid at one magnitude into slot n of a set.
void LatchFlatTrace(TQuickTraceSets& sets, int set, int n, double magnitude);
// Puts an empty trace (nothing latched) into slot n of a set.
void LatchEmptyTrace(TQuickTraceSets& sets, int set, int n);
// The magnitude of point `index` of the trace in slot n; -2 for an empty slot, -1 when the
// trace has no such point or is not a curve.
double SlotMagnitude(TQuickTraceSets& sets, int set, int n, int index);

} // namespace test
} // namespace quorvel
