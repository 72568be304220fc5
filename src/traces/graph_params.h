#pragma once

// The graph-parameter record that a drawing window hands to its memory traces, and the cursor
// readout record that a curve's readout is given in.

#include "dsp/smoothing.h"

#include <array>
#include <cstdint>

namespace quorvel {

// The graph parameters of a frequency graph (the memory traces keep a copy). The drawing tier
// adds the surface it draws on.
struct GraphParams {
    double FrequencyScale = 0.0; // pixels per unit of the frequency axis
    double FStart = 0.0;         // Hz
    double FEnd = 0.0;           // Hz
    std::int16_t Height = 0;     // pixels
    std::int32_t Width = 0;      // pixels
    double VMin = 0.0;           // bottom of the level axis
    double VMax = 0.0;           // top of the level axis
    std::int32_t SecondColor = 0;
    std::int32_t Style = 0;             // 0 none, 1 line, 2 filled
    std::int32_t ValueMode = 0;         // signed; |3..9|, 20, 21: group delay
    std::int32_t TimeReferenceKind = 1; // group-delay time reference: 0 whole, 1 window, 2 peak
    std::int32_t DefaultLineWidth = 0;
    std::int32_t DefaultSmoothing = 0;
    double CoherenceStripHeight = 0.0;
    std::int32_t CoherenceColor = 0;
    CoherenceThresholds Thresholds{}; // all 0 until set: every positive coherence passes
    std::int32_t PhaseRotation = 0;   // steps of 45 degrees
    std::int32_t UpperHeight = 0;
    std::int32_t LowerHeight = 0;
};

// The values of a curve at the cursor or at its peak.
struct CursorReadout {
    double PlotLevel = -9999.0; // level as plotted
    double Level = -200.0;      // dB; 3000: no magnitude at the point; -200: no point
    double Value = -9999.0;     // phase (degrees or radians) or group delay; -9999 none
    double PlotValue = -9999.0;
    double Frequency = 0.0; // Hz; 0 or -1: none
    double ReferenceLevel = 0.0;
    double LevelOffset = 0.0;
    std::int32_t Position = 0;
    std::int32_t Delay = 0;
    std::int32_t TimeReference = 0;
    std::int32_t SampleRate = 0;
    double Coherence = -1.0; // the band point's coherence; 1.0 for point curves
    std::uint8_t Inverted = 0;
    std::uint8_t Circle = 0; // 1: a valid point was found
};

// True for the value modes that show a group delay (radians in readouts).
constexpr bool IsGroupDelayMode(int valueMode) {
    const int m = valueMode < 0 ? -valueMode : valueMode;
    return (m >= 3 && m <= 9) || m == 20 || m == 21;
}

} // namespace quorvel
