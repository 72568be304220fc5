/*
 * Copies a set-up into a macro through its setters and has the signal's settings object write
 * itself to the macro's file. The macro must be loaded first, because its number decides which
 * file that is.
 */
#include "mls/macro_snapshot.h"

#include "mls/signal_settings.h"
#include "mls/time_window.h"

namespace quorvel {

bool SaveSignalSettings(std::int32_t type, const std::string& file) {
    switch (type) {
    case kMeasureWhiteMls:
        return MLSWhite().Save(file);
    case kMeasurePinkMls:
        return mlsPink().Save(file);
    case kMeasureMir:
        return MIR().Save(file);
    case kMeasureSweep:
        return SweepMess().Save(file);
    default:
        return false;
    }
}

void ApplyMacroSnapshot(TZorMakro& macro, const MacroSnapshot& s) {
    macro.SetName(s.name.substr(0, kSnapshotNameLength));
    macro.SetUseCal(s.useCal);
    macro.SetUseMic(s.useMic);
    macro.SetMic(s.micFile);
    macro.SetCal(s.calFile);
    macro.SetModus(s.measurementType);
    // The snapshot names only the signal type; the values written are those the settings object
    // holds at this moment.
    SaveSignalSettings(s.measurementType, macro.FileName());
    // A code outside 0..255 is refused and the macro keeps its old one.
    macro.SetFFTSize(s.fftSizeId);
    macro.SetRoundEdge(s.roundEdge);
    // Shapes outside 1..5 are stored as 0.
    macro.SetFensterRE(s.windowShape >= 1 && s.windowShape <= 5 ? s.windowShape : 0);
    macro.SetFestesFenster(s.fixedWindow);
    const TUserWindow w = StoreTimeWindow(s.windowMode, s.left, s.right, s.peakPosition,
                                          s.syncPosition, s.sampleRate);
    macro.SetFensterStart(w.Pre);
    macro.SetFensterEnde(w.Post);
    macro.SetFensterMode(s.windowMode);
    macro.SetEndlos(s.repeat);
}

} // namespace quorvel
