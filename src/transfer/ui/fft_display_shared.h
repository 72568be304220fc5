#pragma once

// Small helpers the transfer-function window's sources share. Only those sources include this.

#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "platform/sync/mutex.h"

#include <QString>

#include <cstdint>
#include <string>

namespace quorvel::fft_display_shared {

inline QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

inline TGUIScheme currentScheme() {
    TGUIScheme s{};
    if (ZORGUI)
        ZORGUI->GetSchemeRecord(s);
    else
        TZORGUI::DefaultScheme(0, s);
    return s;
}

// The lowest frequency shown: the stored one, or 30 Hz when none is stored.
inline double lowFFT() {
    return GlobalSettings().Anzeige.LowFFT > 1.0 ? GlobalSettings().Anzeige.LowFFT : 30.0;
}

// The highest frequency shown: the stored one when it lies above the lowest, else 20 kHz.
inline double highFFT() {
    const double high = GlobalSettings().Anzeige.HighFFT;
    return high > lowFFT() ? high : 20000.0;
}

// The trace manager's slot (1..8) a cursor target names (1..5, 11..13), 0 for any other target.
inline int slotOfTarget(std::int32_t target) {
    if (target >= 1 && target <= 5) return target;
    if (target >= 11 && target <= 13) return target - 5;
    return 0;
}

} // namespace quorvel::fft_display_shared
