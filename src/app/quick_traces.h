#pragma once

// The quick traces: eight stored curves for each of the five kinds of window that latch them
// (transfer function, analyser spectrum, analyser impulse response, analyser time signal,
// impulse window). The main window owns them for the whole run; at exit each one that exists is
// written to the quick-trace folder "TraceLatch" in the data folder, where the next start finds
// it again. While they exist the windows reach them through SelectQuickTraceSet
// (traces/quick_trace_set.h); a trace a window asks for is made empty when its slot has none.

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace quorvel {

class TMemTrace;

inline constexpr int kQuickTraceSets = 5;
inline constexpr int kQuickTracesPerSet = 8;
inline constexpr const char* kQuickTraceFolder = "TraceLatch";
// The file name of trace n (1..8) of a set is its prefix, n and ".QLD".
inline constexpr std::array<const char*, kQuickTraceSets> kQuickTracePrefixes = {
    "TransMem", "FFTMem", "FFTIRMem", "TimeMemMAT", "IMPMem"};

// The file of quick trace n (1..8) of a set in a data folder.
std::string QuickTraceFile(const std::string& dataDir, int set, int n);

class TQuickTraceSets {
public:
    TQuickTraceSets();
    ~TQuickTraceSets();
    TQuickTraceSets(const TQuickTraceSets&) = delete;
    TQuickTraceSets& operator=(const TQuickTraceSets&) = delete;

    // The slot of trace n (1..8) of a set (0..4).
    std::unique_ptr<TMemTrace>& Slot(int set, int n);

    // The sum trace (the set's main trace, slot 10) and its member flags of the types 0, 1 and
    // 4; null for the others.
    TMemTrace* SumTrace(int set);
    std::array<bool, kQuickTracesPerSet>* SumSelection(int set);

    // Loads the files that exist into empty slots; the number loaded.
    int Load(const std::string& dataDir);

    // Writes every trace that exists to its file and frees it, for n = 1 to 8 and the five sets
    // in turn; `progress` gets 85 + n after each n. A failure inside one n is logged and skips
    // the rest of that n only.
    void SaveAndFree(const std::string& dataDir, const std::function<void(int)>& progress);

private:
    std::array<std::array<std::unique_ptr<TMemTrace>, kQuickTracesPerSet>, kQuickTraceSets> sets_;
    std::array<std::unique_ptr<TMemTrace>, kQuickTraceSets> sums_;
    std::array<std::array<bool, kQuickTracesPerSet>, kQuickTraceSets> sumSelection_{};
};

} // namespace quorvel
