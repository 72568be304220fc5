#pragma once

// Small helpers the transfer-function window's sources share. Only those sources include this.

#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "platform/sync/mutex.h"
#include "platform/sync/waitable_object.h"

#include <QString>

#include <string>

namespace quorvel::fft_display_shared {

inline QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Holds a mutex for a scope when it could be had within the time-out.
class Hold {
public:
    Hold(platform::Mutex* m, platform::TimeoutMs timeout)
        : m_(m), held_(m && platform::WaitForSingle(*m, timeout).Acquired()) {}
    ~Hold() {
        if (held_) m_->Release();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    bool held() const { return held_; }

private:
    platform::Mutex* m_;
    bool held_;
};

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

} // namespace quorvel::fft_display_shared
