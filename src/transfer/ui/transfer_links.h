#pragma once

// What the transfer-function window asks of the main window and of the MLS window kept behind
// it: both sit in tiers above this one, so the main window fills these links at start-up. An
// empty link means "not there" and the window's item stays disabled.

#include <cstdint>
#include <functional>
#include <string>

namespace quorvel {

class TMemTrace;
class TTBMRUListMenu;

// What the transfer-function window contributes to a snapshot into a measurement macro; the
// MLS window adds its own state (signal, time window, lock, repeat).
struct TransferSnapshot {
    bool useCal = false;
    bool useMic = false;
    std::string calFile;
    std::string micFile;
    std::int32_t fftSizeId = 0; // the evaluation's FFT size code, 100 for a grid curve
    bool roundEdge = false;
    std::int32_t windowShape = 0; // 1..5, anything else 0
};

struct TransferLinks {
    // The main window's rename and clear-single actions on quick trace n of this window.
    std::function<void(int n)> renameQuickTrace;
    std::function<void(int n)> clearQuickTrace;
    // The main window's copy of this window's sum into quick trace n (with the EQ curve applied
    // when `applyEq`): asks first when the trace is taken and saves it; true when copied.
    std::function<bool(int n, const TMemTrace& sum, bool applyEq)> copySumToQuickTrace;

    // The MLS window kept behind this one: whether it exists, whether it repeats, the macro it
    // runs (0 none) and the name of the macro it runs or ran last.
    std::function<bool()> mlsPresent;
    std::function<bool()> mlsRepeating;
    std::function<std::int32_t()> activeMacro;
    std::function<std::string()> macroName;
    // Stops the repetition; starts it again when the last macro repeats (false when it cannot).
    std::function<void()> stopRepeat;
    std::function<bool()> startRepeat;
    // Shows the MLS window's status window (the repetition's status lines).
    std::function<void()> showMlsStatus;
    // Makes `file` the calibration of the macro the MLS window runs or ran last, switched on, and
    // saves the macro; false when there is none or it was not written.
    std::function<bool(const std::string& file)> setMacroCalibration;

    // The main window's menu of recent calibrations: of spectra, or of smoothed curves.
    std::function<TTBMRUListMenu*(bool smoothed)> recentCalibrations;

    // The name of macro slot n (3..12) and the snapshot of the present set-up into slot n: asks
    // the user for a name and a window mode first; false when cancelled or not written.
    std::function<std::string(std::int32_t slot)> macroSlotName;
    std::function<bool(std::int32_t slot, const TransferSnapshot&)> snapshotToMacro;
    // Opens the main window's cursor-information menu at a screen point.
    std::function<void(int x, int y)> cursorInfoPopup;
};

TransferLinks& TransferWindowLinks();

} // namespace quorvel
