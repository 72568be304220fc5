#pragma once

// The quick traces of the window that is open: the main window selects the set that belongs to
// it (its eight traces, its main trace and in-sum flags where it has them, its extra trace), and
// the windows draw and fill what these point at. UI thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace quorvel {

class TMemTrace;

using QuickTraceArray = std::array<TMemTrace*, 8>;
using QuickTraceSumFlags = std::array<bool, 8>;

// The eight traces of the selected set (all null before a set is selected).
QuickTraceArray& CurrentQuickTraces();
// The selected set's main trace; null for the sets without one.
TMemTrace*& CurrentMainTrace();
// The selected set's in-sum flags; null for the sets without them.
QuickTraceSumFlags*& CurrentSumFlags();
TMemTrace*& CurrentExtraTrace();
// The project loudspeaker whose files the quick traces are; −1 for none.
std::int32_t& CurrentSpeaker();
// Bit 0: the project is saved at the next idle moment.
std::uint32_t& ProjectChanged();
// Sets bit 0 of ProjectChanged and tells the one who saves the project.
void MarkProjectChanged();
// Who is told by MarkProjectChanged: the main window, which then saves at its next idle moment;
// an empty function for nobody.
void SetProjectChangedHandler(std::function<void()> handler);

} // namespace quorvel
