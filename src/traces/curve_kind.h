#pragma once

// What a stored frequency curve measures. The live analyser's spectrum modes and the
// transfer-function window share one set of quick traces, but not a scale: a level spectrum
// stands on the analyser's absolute level axis, a transfer function around 0 dB. Each view draws
// the curves of its own kind.

namespace quorvel {

class TMemTrace;

// A curve on a frequency axis (unsmoothed bins or grid points) that is a level spectrum: it was
// not measured from an impulse response (the impulse-response measurements give transfer
// functions) and carries no phase, which a transfer function has and a level spectrum has not.
bool IsLevelSpectrum(const TMemTrace& trace);

} // namespace quorvel
