#pragma once

// The texts with which the live analyser annotates its curves: the THD line, the readout of the
// band under the band cursor, the cursor value mode, the delta band and resonance lines of the
// header's left column, the side panel's wavelength, period and phase, the phase and delay
// difference to a stored trace, and the coherence at the end of the bottom line. Plain
// functions of what the pass found, so that the window only places their results.

#include "core/mess_info.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

inline constexpr double kNoPhase = -9999.0;

// "THD (REF): 1.23%   THD (MIC): 0.45%"; a channel whose THD is not above 0 is left out, and
// with neither the line is empty.
std::string THDLine(double referencePercent, double measurementPercent);

// The FFT mode's curve (points of the 310-point grid from point 0 on) without the display
// weighting the calculation thread gave it: mode 2 scaled each transform size c by √(c/4096),
// mode 1 bin n by 10^(3(n - 11)/640) (the pink displays). Harmonics lie in other transform sizes
// than their fundamental, so a THD read off the weighted curve would come out low.
std::vector<TTracePoint> RemoveSpectrumWeighting(std::span<const TTracePoint> points,
                                                 std::int32_t weightingMode, double fs);

// The freeze trigger's level for an item of `tagDb` dB (0: off) against the live curve's
// reference magnitude; a reference not yet known (not above 0) counts as 1, the FFT mode's.
double FreezeTriggerLevel(std::int32_t tagDb, double reference);

// The band cursor's readout in the band modes. `channels`: 1 reference, 2 measurement, 3 both.
struct BandReadoutInput {
    std::int32_t channels = 2;
    std::string label; // the band's label ("1k")
    double referenceLevel = -200.0, referencePeak = -200.0;
    double measurementLevel = -200.0, measurementPeak = -200.0;
};
struct BandReadoutTexts {
    std::string bottom;
    std::string centre;
    std::int32_t marker1 = 0; // scheme colour numbers of the marker box
    std::int32_t marker2 = 0; // -1: white
    bool twoColours = false;
};
BandReadoutTexts BandReadout(const BandReadoutInput& in);

// The value mode handed to the cursor painter.
struct CursorModeInput {
    std::int32_t phaseDisplayMode = 1;
    std::int32_t runningMode = 0;
    std::int32_t liveMode = 0;
    std::int32_t levelChannels = 2;
    bool cursorToPeak = false;
    bool split = false;
    bool fullPhase = false;
    bool fullAmp = false;
    bool magnitudeOnly = false;
};
struct CursorMode {
    std::int32_t valueMode = 0;
    bool impedance = false;
};
CursorMode CursorValueMode(const CursorModeInput& in);

// The header's left column (three lines).
struct LeftColumn {
    std::string top, middle, bottom;
    bool operator==(const LeftColumn&) const = default;
};

// The delta band: reference frequency (where the delta readout was switched on), the cursor
// frequency and the band PaintBandRange found (centre, bandwidth, other edge). `cursorMode`
// is "CUINFMODE": with 1 the reference and the cursor are the band's two edges and the middle
// line shows the band's centre ("CF: "); with 2 the reference is the band's centre and the
// middle line shows its two edges (the cursor and its mirror about the reference). `aci` holds
// the "ACI" bits (1 Q, 2 relative bandwidth, 4 octaves).
struct DeltaBand {
    double reference = 0.0;
    double cursor = 0.0;
    double centre = 0.0;
    double bandwidth = 0.0;
    double otherEdge = 0.0;
};
LeftColumn DeltaBandColumn(const DeltaBand& band, std::int32_t cursorMode, std::int32_t aci);

// The resonance lines of the impedance mode: Fb, the zero-phase frequency f0, F1 and F2; an
// empty column unless F1 > 0.
LeftColumn ResonanceColumn(double f1, double f2, double fb, double f0);

// The coherence appended to the bottom line: "  <text 355>  <round(c·100)>" for a coherence
// 0 < c < 1.01 (a magnitude-only curve carries 1.01 and gets none) when the selection is neither
// the sum (28) nor the EQ curve (29); else nothing.
std::string CoherenceSuffix(double coherence, std::int32_t selectedTrace);

// The side panel's readout of the cursor frequency f (> 1 Hz): wavelength, period and the main
// value (the phase in the transfer mode, the frequency elsewhere).
struct SideReadout {
    std::string wavelength, period, main;
};
SideReadout SideFrameReadout(double f, bool transferMode, double cursorPhaseDegrees,
                             double unwrappedPhaseRadians, bool unwrapped);

// The comparison with a stored trace at f in the transfer mode: its phase, the difference and
// the delay that difference means.
struct MemoryReadout {
    std::string phase = "---", difference = "---", delay = "---";
};
// tracePhase in radians (kNoPhase none), the live phase unwrapped in radians, the cursor
// record's phase in degrees (kNoPhase none).
MemoryReadout StoredTraceComparison(double tracePhase, double livePhaseRadians,
                                    double cursorPhaseDegrees, double f, bool unwrapped);
// What the memory fields show when no stored trace is compared: the cursor's phase (when it has
// one) and "---" twice.
MemoryReadout PhaseOnlyReadout(double cursorPhaseDegrees);

// The information box of the live curve: what the analyser measures with, one line a "\r".
struct LiveInfoInput {
    TMessInfo record; // the live curve's header
    std::int32_t runningMode = 0;
    bool impulseView = false;
    std::int32_t impulseAverages = 0; // 0: added without limit
    std::int32_t transferAverages = 16;
    bool transferAdding = false;        // the transfer mode adds without limit
    std::int32_t transferAveraging = 1; // 0 RMS, 1 complex
    std::int32_t bandAverages = 16;
    std::int32_t impedanceAverages = 4;
    std::int32_t levelLimit = -80;
    std::int32_t coherencePercent = -1; // -1: the threshold table
    double impedanceReference = 10.0;
    std::int32_t windowType = 0; // the analyser's window
};
std::string LiveInfoBoxText(const LiveInfoInput& in);
// The name of an analysis window code (0 rectangle, 1 triangle, 2 Hann, 4 Blackman, 5 flat
// top); any other code reads as the rectangle.
std::string AnalysisWindowName(std::int32_t type);

// The frequency written beside the spectrogram's cursor row.
std::string SpectrogramCursorText(double f);

// The delay in whole microseconds of a phase difference in degrees at f:
// round(Δ·10⁶ / (f·360)).
std::int64_t PhaseDelayMicroseconds(double differenceDegrees, double f);

} // namespace quorvel
