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

} // namespace quorvel
