/*
 * Keeps the one shared display callback, empty until some code assigns it.
 */
#include "core/level_panels.h"

namespace quorvel {

std::function<void(const LevelPanels&)>& LevelPanelsDisplay() {
    static std::function<void(const LevelPanels&)> display;
    return display;
}

} // namespace quorvel
