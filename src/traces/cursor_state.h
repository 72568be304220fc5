#pragma once

// The cursor state the measurement windows share: which curve the cursor commands act on, where
// the cursor sits on that curve, and where it is on the open window's graph. UI thread only.

#include "traces/graph_params.h"

#include <cstdint>

namespace quorvel {

// Codes of SelectedTrace.
inline constexpr std::int32_t kSelectNone = -1;
inline constexpr std::int32_t kSelectMain = 0;
inline constexpr std::int32_t kSelectMemory = 9;
inline constexpr std::int32_t kSelectOverlay = 10;
inline constexpr std::int32_t kSelectQuickFirst = 20; // quick traces 1..8: 20..27
inline constexpr std::int32_t kSelectSum = 28;
inline constexpr std::int32_t kSelectEQ = 29;

struct ProgramCursorState {
    // The curve that cursor, gain, smoothing, inversion and width commands act on: -1 none, 0
    // the live or main curve, 1..5 trace-manager slots 1..5, 6 its main trace, 9 the window's
    // memory trace, 10 the overlay, 11..13 slots 6..8, 20..27 quick traces, 28 the sum, 29 the
    // EQ curve.
    std::int32_t SelectedTrace = kSelectNone;
    // Where the cursor sits on the selected curve, as its painter left it; its Frequency is the
    // cursor frequency.
    CursorReadout CursorRecord{};
    // The cursor position in the open window's unit (pixels or samples).
    std::int32_t CursorPos = 0;
    // The cursor step the painters move the cursor by.
    std::int32_t CursorStep = 0;
    // The cursor lies inside the graph.
    bool CursorInRange = false;
};

ProgramCursorState& ProgramCursor();
// The cursor frequency (CursorRecord.Frequency).
inline double CursorFreq() {
    return ProgramCursor().CursorRecord.Frequency;
}

} // namespace quorvel
