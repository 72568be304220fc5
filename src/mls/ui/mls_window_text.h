#pragma once

// The text helpers the MLS window's source files share.

#include "core/language_texts.h"

#include <QString>

#include <cstdint>
#include <string>

namespace quorvel::mls_window_text {

inline QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// The name of a measurement signal (white MLS, pink MLS, MIR, sweep, oscilloscope).
inline std::string signalName(std::int32_t type) {
    std::string name;
    MeasurementModeName(type, name);
    return name;
}

} // namespace quorvel::mls_window_text
