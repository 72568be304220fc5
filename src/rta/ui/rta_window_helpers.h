#pragma once

// What the live analyser window's sources share. Only the window's own sources include this.

#include "core/language_texts.h"

#include <QString>

#include <cstdint>
#include <string>

namespace quorvel::rta_window {

inline constexpr int kSplitBoxHeight = 24;
inline constexpr int kFrequencyGrid = 3; // decades

// A language text, or the English caption where the language has none.
inline QString Text(int id, const char* fallback) {
    const std::string t = LanguageText(id);
    return QString::fromStdString(t.empty() ? std::string(fallback) : t);
}

inline QString ModeName(std::int32_t mode) {
    std::string t;
    RtaModeName(mode, t);
    return QString::fromStdString(t);
}

} // namespace quorvel::rta_window
