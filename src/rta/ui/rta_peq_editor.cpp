#include "rta/ui/rta_peq_editor.h"

#include <utility>

namespace quorvel {

namespace {
struct Hooks {
    RTAPeqEditorOpener open;
    std::function<void()> release;
};
Hooks& hooks() {
    static Hooks h;
    return h;
}
RTAPeqEditorOpener& opener() {
    return hooks().open;
}
} // namespace

void InstallRTAPeqEditor(RTAPeqEditorOpener open, std::function<void()> release) {
    hooks() = {std::move(open), std::move(release)};
}

void ReleaseRTAPeqEditor() {
    if (hooks().release) hooks().release();
}

bool OpenRTAPeqEditor(const RTAPeqEditorRequest& request) {
    if (!opener()) return false;
    opener()(request);
    return true;
}

} // namespace quorvel
