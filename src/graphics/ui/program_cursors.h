#pragma once

// The program's own mouse cursors over the graphs: cursor 1, the curve cursor (a cross with an
// open ring at its centre, for reading a curve), and cursor 2, the EQ cursor (a two-headed
// sideways arrow under a small bell, for widening or narrowing an EQ section). The main window
// loads them once at start; the graph windows take them from here.

#include <QCursor>

namespace quorvel {

inline constexpr int kCurveCursor = 1;
inline constexpr int kEqCursor = 2;

// Draws the two cursors; a cursor that cannot be drawn stays unloaded.
void LoadProgramCursors();
// Whether cursor `n` (1 or 2) was loaded.
bool ProgramCursorLoaded(int n);
// Cursor `n`; until it is loaded, the closest standard shape (a cross, a sideways split).
QCursor ProgramCursor(int n);

} // namespace quorvel
