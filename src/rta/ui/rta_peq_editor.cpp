/*
 * Passes calls between the analyser and an EQ editor it does not know, through callbacks kept for
 * the whole program. The Install functions replace a pair of callbacks at once; the others call
 * what is installed. An empty callback is skipped, and only opening reports that, by returning
 * false.
 */
#include "rta/ui/rta_peq_editor.h"

#include <utility>

namespace quorvel {

namespace {
struct Hooks {
    RTAPeqEditorOpener open;
    std::function<void()> release;
};
struct Followers {
    std::function<void(std::int32_t)> select;
    std::function<void()> refresh;
};
// A local static is built on first use, so installing works at any point of start-up.
Followers& followers() {
    static Followers f;
    return f;
}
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

void InstallRTAPeqEditorFollowers(std::function<void(std::int32_t band)> select,
                                  std::function<void()> refresh) {
    followers() = {std::move(select), std::move(refresh)};
}

void SelectRTAPeqBand(std::int32_t band) {
    if (followers().select) followers().select(band);
}

void RefreshRTAPeqEditor() {
    if (followers().refresh) followers().refresh();
}

bool OpenRTAPeqEditor(const RTAPeqEditorRequest& request) {
    if (!opener()) return false;
    opener()(request);
    return true;
}

} // namespace quorvel
