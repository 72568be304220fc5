/*
 * Turns the numeric source of a cursor reading into a name and a colour. InstallCursorSourceTable
 * assigns sourceName to the painter's hook, and each call looks the trace up again, so nothing is
 * cached here. A source without a trace gives nullopt, except the memory trace, which keeps its
 * fixed text.
 */
#include "traces/ui/cursor_sources.h"

#include "core/language_texts.h"
#include "graphics/ui/cursor_painter.h"
#include "traces/mem_trace.h"
#include "traces/program_traces.h"
#include "traces/quick_trace_selection.h"
#include "traces/quick_trace_set.h"
#include "traces/trace_slots.h"
#include "traces/ui/trace_manager.h"

#include <optional>

namespace quorvel {

namespace {

constexpr int kTextMemoryTrace = 477;

// The set the open window shows: the main window's selection, or, where no main window
// selects one, the set a window reported last.
TQuickTraceSet shownSet() {
    TQuickTraceSet s;
    const QuickTraceArray& current = CurrentQuickTraces();
    // The first entry alone decides. When it is null, the sum and the memory trace are also taken
    // from the other set, so the two sets never mix.
    if (current[0]) {
        s.traces = current;
        s.sum = CurrentMainTrace();
        s.memory = CurrentExtraTrace();
        return s;
    }
    return SelectQuickTraceSet(ShownQuickTraceSetType());
}

std::optional<CursorSource> ofTrace(const TMemTrace* trace, std::string name) {
    if (!trace) return std::nullopt;
    return CursorSource{std::move(name), trace->GetColor()};
}

std::optional<CursorSource> sourceName(std::int32_t source) {
    if ((source >= 1 && source <= 5) || (source >= 11 && source <= 13)) {
        TTraceMan* manager = TraceMan();
        if (!manager) return std::nullopt;
        // Sources 11 to 13 continue the slots after 5: source 12 gives slot 12 - 5 = 7.
        Ttrace* slot = manager->Slot(source <= 5 ? source : source - 5);
        if (!slot) return std::nullopt;
        return CursorSource{slot->DisplayName(), slot->GetColor()};
    }
    if (source == 9) {
        const TMemTrace* memory = shownSet().memory;
        return CursorSource{LanguageText(kTextMemoryTrace), memory ? memory->GetColor() : 0};
    }
    if (source >= 20 && source <= 27) {
        const TMemTrace* trace = shownSet().Trace(source - 19);
        // Source 20 is Trace(1) and source 27 is Trace(8). The argument is evaluated before
        // ofTrace can reject a null trace, so the pointer is tested here as well.
        return ofTrace(trace, trace ? trace->GetDisplayName(false) : std::string());
    }
    if (source == 28) {
        const TMemTrace* sum = shownSet().sum;
        return ofTrace(sum, sum ? sum->GetDisplayName(false) : std::string());
    }
    if (source == 29) {
        const TMemTrace* eq = PEQTrace();
        return ofTrace(eq, eq ? eq->GetDisplayName(false) : std::string());
    }
    return std::nullopt;
}

} // namespace

void InstallCursorSourceTable() {
    CursorSourceNames() = sourceName;
}

} // namespace quorvel
