#pragma once

// The live analyser as the main window's mode 3 sees it: opened in an area, asked to stop (its
// threads end and its settings are saved), and active until then. Kept free of the analyser's
// own headers, whose mode numbers are those of the live modes.

#include "core/mode_window.h"

#include <cstdint>
#include <functional>
#include <memory>

class QKeyEvent;
class QWidget;

namespace quorvel {

class TTBImageListBase;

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
// Hands a key (platform virtual key and shift bits) to the running analyser's key handler; false
// without a running analyser.
bool LiveAnalyserKeyDown(QWidget* rta, std::uint16_t key, int shift);
// The quick traces changed: the analyser lays its display out again (WM_VIEWCMD 32).
void LiveAnalyserQuickTracesChanged(QWidget* rta);
// The mouse wheel turned over the main window: the analyser steps its display.
void LiveAnalyserWheel(QWidget* rta, bool up);
// True while the running analyser is in its transfer mode.
bool LiveAnalyserInTransferMode(QWidget* rta);
// Starts the analyser's delay suggestion on its transfer memory curve; false when it could not.
bool LiveAnalyserSuggestDelay(QWidget* rta);
// The cursor information's placement or items changed: the analyser lays itself out again.
void LiveAnalyserCursorInfoChanged(QWidget* rta);
// The main window loaded a microphone correction: the running analyser switches it on.
void LiveAnalyserMicCorrectionLoaded(QWidget* rta);
// The main window's level panels chose other input channels: the analyser shows them.
void LiveAnalyserLevelChannelsChanged(QWidget* rta);
// The analyser's live mode (1..8), 0 while it is not running.
std::int32_t LiveAnalyserMode(QWidget* rta);

// The live analyser as a mode window (the main window's mode 3); it opens in the area `area`
// returns. `cursorInfoPopup` opens the main window's cursor-information menu at a screen point
// (a press on the left column of the analyser's header).
std::unique_ptr<ModeWindow>
MakeLiveAnalyserMode(std::function<QWidget*()> area,
                     std::function<void(int x, int y)> cursorInfoPopup = {},
                     TTBImageListBase* quickTraceImages = nullptr);

} // namespace quorvel
