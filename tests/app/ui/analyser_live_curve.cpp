// Apart from the main window's headers: the live analyser's mode numbers and the main window's
// share names.
#include "core/mess_info.h"
#include "rta/rta_engine.h"
#include "rta/ui/rta_spectra.h"
#include "rta/ui/rta_window.h"

#include <array>

namespace quorvel {

bool AnalyserShowsLiveCurve(TRTA& rta) {
    const auto points = rta.TransferPoints();
    if (points.size() >= 3 && points[0].freq > 0.0) return true;
    TMessInfo header;
    std::array<TTracePoint, kLiveLines> live{};
    return rta.Spectra().LiveCurve(header, live);
}

bool AnalyserShowsLiveSpectrum(TRTA& rta) {
    if (rta.Engine().RunningMode() != kModeFFT) return false;
    TMessInfo header;
    std::array<TTracePoint, kLiveLines> live{};
    return rta.Spectra().LiveCurve(header, live);
}

} // namespace quorvel
