#pragma once

// The live analyser's entries for the program's stored-curve tools: the target curve on its
// graph (shown or hidden, and its settings window) on the graph's menu, and the delay matrix on
// the delay box's menu.

namespace quorvel {

class TRTA;
class TTBPopupMenu;

// Adds the entries and connects the target curve's settings window to the analyser's graph.
// The returned menu is the graph's (right button).
TTBPopupMenu* AddTraceTools(TRTA& rta);
// aXCurve: shows or hides the target curve and redraws the graph.
void ToggleTargetCurve(TRTA& rta);
// aDMatrix: the delay matrix of the delay memories with the analyser's cursors.
void OpenDelayMatrix(TRTA& rta);

} // namespace quorvel
