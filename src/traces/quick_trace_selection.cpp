/*
 * Holds the current quick-trace selection in one static object and hands out its fields by
 * reference, so callers select a set by assigning through the accessors. The trace pointers are
 * borrowed; nothing here creates or deletes a trace.
 */
#include "traces/quick_trace_selection.h"

namespace quorvel {

namespace {

struct Selection {
    QuickTraceArray traces{};
    TMemTrace* main = nullptr;
    QuickTraceSumFlags* sumFlags = nullptr;
    TMemTrace* extra = nullptr;
    std::int32_t speaker = -1;
    std::uint32_t projectChanged = 0;
};

Selection& selection() {
    static Selection s;
    return s;
}

} // namespace

QuickTraceArray& CurrentQuickTraces() {
    return selection().traces;
}
TMemTrace*& CurrentMainTrace() {
    return selection().main;
}
QuickTraceSumFlags*& CurrentSumFlags() {
    return selection().sumFlags;
}
TMemTrace*& CurrentExtraTrace() {
    return selection().extra;
}
std::int32_t& CurrentSpeaker() {
    return selection().speaker;
}
std::uint32_t& ProjectChanged() {
    return selection().projectChanged;
}

namespace {

std::function<void()>& changedHandler() {
    static std::function<void()> handler;
    return handler;
}

} // namespace

// The bit is set before the handler runs, so a handler that looks at ProjectChanged() already
// finds it. The other bits are kept.
void MarkProjectChanged() {
    ProjectChanged() |= 1u;
    if (const std::function<void()>& handler = changedHandler()) handler();
}

void SetProjectChangedHandler(std::function<void()> handler) {
    changedHandler() = std::move(handler);
}

} // namespace quorvel
