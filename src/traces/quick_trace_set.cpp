#include "traces/quick_trace_set.h"

#include <utility>

namespace quorvel {
namespace {
QuickTraceSetSource& source() {
    static QuickTraceSetSource s;
    return s;
}
} // namespace

QuickTraceSetSource InstallQuickTraceSetSource(QuickTraceSetSource s) {
    return std::exchange(source(), std::move(s));
}

TQuickTraceSet SelectQuickTraceSet(int type) {
    if (!source() || type < 0 || type > 4) return {};
    return source()(type);
}

} // namespace quorvel
