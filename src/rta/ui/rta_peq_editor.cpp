#include "rta/ui/rta_peq_editor.h"

#include <utility>

namespace quorvel {

namespace {
RTAPeqEditorOpener& opener() {
    static RTAPeqEditorOpener open;
    return open;
}
} // namespace

void InstallRTAPeqEditor(RTAPeqEditorOpener open) {
    opener() = std::move(open);
}

bool OpenRTAPeqEditor(const RTAPeqEditorRequest& request) {
    if (!opener()) return false;
    opener()(request);
    return true;
}

} // namespace quorvel
