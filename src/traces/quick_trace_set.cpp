/*
 * Passes requests for a quick-trace set to an installed source, and reports of the shown set to an
 * installed follower. Both slots start empty, and installing returns the former function so that a
 * caller can put it back.
 */
#include "traces/quick_trace_set.h"

#include <utility>

namespace quorvel {
namespace {
QuickTraceSetSource& source() {
    static QuickTraceSetSource s;
    return s;
}
QuickTraceSetShown& follower() {
    static QuickTraceSetShown f;
    return f;
}
int& shownType() {
    static int type = -1;
    return type;
}
} // namespace

QuickTraceSetSource InstallQuickTraceSetSource(QuickTraceSetSource s) {
    return std::exchange(source(), std::move(s));
}

QuickTraceSetShown InstallQuickTraceSetShown(QuickTraceSetShown f) {
    return std::exchange(follower(), std::move(f));
}

void ReportQuickTraceSetShown(int type) {
    // Stored before the follower is called, so ShownQuickTraceSetType() already gives the new type
    // inside it.
    shownType() = type;
    if (follower()) follower()(type);
}

int ShownQuickTraceSetType() {
    return shownType();
}

TQuickTraceSet SelectQuickTraceSet(int type) {
    if (!source() || type < 0 || type > 4) return {};
    return source()(type);
}

} // namespace quorvel
