#pragma once

// The program-wide quick-trace sets as the windows see them. The main window owns eight memory
// traces per window type (0 transfer, 1 spectrum, 2 impulse, 3 impedance, 4 impulse window), a
// sum trace and its member flags for the types 0, 1 and 4; it installs a source that hands the
// window the set of a type. While no source is installed every set is empty.

#include <array>
#include <functional>

namespace quorvel {

class TMemTrace;

inline constexpr int kMemTracesPerSet = 8;

struct TQuickTraceSet {
    int type = -1;
    std::array<TMemTrace*, kMemTracesPerSet> traces{}; // trace n is element n - 1
    TMemTrace* sum = nullptr;                          // none for the types 2 and 3
    std::array<bool, kMemTracesPerSet>* sumSelection = nullptr;
    // The memory trace of the windows that show the set (the live analyser's mode memory trace):
    // kept with the set, so that it outlives the window.
    TMemTrace* memory = nullptr;

    bool Valid() const { return traces[0] != nullptr; }
    TMemTrace* Trace(int n) const {
        return n >= 1 && n <= kMemTracesPerSet ? traces[static_cast<std::size_t>(n - 1)] : nullptr;
    }
};

using QuickTraceSetSource = std::function<TQuickTraceSet(int type)>;

// Installs the source (empty: none); the previous one is returned.
QuickTraceSetSource InstallQuickTraceSetSource(QuickTraceSetSource source);
// The set of a window type (0..4).
TQuickTraceSet SelectQuickTraceSet(int type);

// The main window follows the set a window shows, so that its own quick-trace commands (and the
// sum it keeps before a change) act on that set. Installs the follower (empty: none); the
// previous one is returned.
using QuickTraceSetShown = std::function<void(int type)>;
QuickTraceSetShown InstallQuickTraceSetShown(QuickTraceSetShown follower);
// A window shows the set of `type` now.
void ReportQuickTraceSetShown(int type);
// The set a window reported last (-1 before any).
int ShownQuickTraceSetType();

} // namespace quorvel
