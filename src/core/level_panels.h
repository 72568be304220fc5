#pragma once

// The main window's two level panels ("REF" and "MIC") as the live analyser sets them: while
// its view shows input levels they are selectable, each lowered while its channel is shown and
// raised otherwise; else plain and not selectable. The main window installs the display at
// start-up.

#include <cstdint>
#include <functional>

namespace quorvel {

struct LevelPanels {
    bool on = false;
    std::int32_t channels = 0; // bit 0 the reference ("REF"), bit 1 the measurement ("MIC")
};
std::function<void(const LevelPanels&)>& LevelPanelsDisplay();

} // namespace quorvel
