#pragma once

// The live analyser as the main window's mode 3 sees it: opened in an area, asked to stop (its
// threads end and its settings are saved), and active until then. Kept free of the analyser's
// own headers, whose mode numbers are those of the live modes.

#include <cstdint>
#include <functional>

class QKeyEvent;
class QWidget;

namespace quorvel {

class TModeSwitcher;

// Creates the analyser in `area`, loads its settings and starts its stored mode.
QWidget* OpenLiveAnalyser(QWidget* area);
// Sends the close command (WM_VIEWCMD 5 with 5).
void RequestLiveAnalyserStop(QWidget* rta);
bool LiveAnalyserActive(const QWidget* rta);
// The running live analyser in `area`, or none.
QWidget* FindLiveAnalyser(QWidget* area);
// Its live delay in samples (0 without a running analyser), and a new one to use.
std::int32_t LiveAnalyserDelay(QWidget* rta);
void ShowLiveAnalyserDelay(QWidget* rta, std::int32_t samples);
// Hands a key to the analyser's key handler; false for a key it has no code for.
bool SendLiveAnalyserKey(QWidget* rta, const QKeyEvent* key);

// Registers the live analyser as mode 3; its windows open in the area `area` returns.
void RegisterLiveAnalyser(TModeSwitcher& modes, std::function<QWidget*()> area);

} // namespace quorvel
