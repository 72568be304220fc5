#pragma once

// The quick traces: eight stored curves for each of the five kinds of window that latch them,
// with the main trace the window fills (or sums into) and its in-sum flags, and an extra trace.
// The main window owns them for the whole run and selects the set of the window that is open;
// the operations below work on the selected set. At exit each trace that holds a curve is
// written to the quick-trace folder "TraceLatch" in the data folder, where the next start finds
// it again.
//
// Set types: 0 live analyser transfer mode, 1 live analyser spectrum and band modes and the
// transfer-function window, 2 live analyser impulse mode, 3 live analyser impedance mode, 4 the
// impulse window's spectra (selected by no window).

#include "core/message_box.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvel {

class TMemTrace;
class TPro;

inline constexpr int kQuickTraceSets = 5;
inline constexpr int kQuickTracesPerSet = 8;
inline constexpr const char* kQuickTraceFolder = "TraceLatch";
// The file name of trace n (1..8) of a set is its prefix, n and ".QLD", by set type.
inline constexpr std::array<const char*, kQuickTraceSets> kQuickTracePrefixes = {
    "TransMem", "FFTMem", "TimeMemMAT", "IMPMem", "FFTIRMem"};
// The slot numbers of the main trace and the extra traces.
inline constexpr int kMainTraceSlot = 10;
// The set of the transfer-function window (shared with the live analyser's spectrum modes).
inline constexpr int kTransferQuickTraceSet = 1;

// The file of quick trace n (1..8) of a set type in a data folder; empty without a folder.
std::string QuickTraceFile(const std::string& dataDir, int type, int n);
// The file of a set type's sum (its prefix and "Sum.QLD"), and the file beside it that lists the
// sum's members; empty without a folder.
std::string QuickTraceSumFile(const std::string& dataDir, int type);
std::string QuickTraceSumMembersFile(const std::string& dataDir, int type);
// The file of a set type's memory trace (its prefix and "Memory.QLD"); empty without a folder.
std::string QuickTraceMemoryFile(const std::string& dataDir, int type);

// What the operations ask the user; a question without an answer counts as No (Cancel).
struct QuickTraceQuestions {
    // Quick trace n holds a curve: replace it?
    std::function<bool(int n)> overwrite;
    // Quick trace n was never saved: store it into the project first? Yes, No or Cancel.
    std::function<MessageAnswer(int n)> storeBeforeClear;
};

class TQuickTraceSets {
public:
    TQuickTraceSets();
    ~TQuickTraceSets();
    TQuickTraceSets(const TQuickTraceSets&) = delete;
    TQuickTraceSets& operator=(const TQuickTraceSets&) = delete;

    // Trace n (1..8) of a set type (0..4).
    std::unique_ptr<TMemTrace>& Slot(int type, int n);
    TMemTrace* Main(int type) const;
    TMemTrace* Extra(int type) const;
    std::array<bool, kQuickTracesPerSet>* SumFlags(int type);

    // Loads the files that exist into empty traces; the number loaded. The data folder is kept
    // for the files of cleared traces. Without a data folder nothing is loaded.
    int Load(const std::string& dataDir);
    // The line width of sets 1 to 4 ("MemTraceWidth"); set 0 keeps the traces' own.
    void SetLineWidths(int width);

    // Writes every trace that holds a curve to its file and frees it, for n = 1 to 8 and the
    // five sets in turn (the memory traces are written and kept); `progress` gets 85 + n after each
    // n. A failure inside one n is logged and skips the rest of that n only. Without a data folder
    // the curves are freed unsaved and that is logged.
    void SaveAndFree(const std::string& dataDir, const std::function<void(int)>& progress);

    // Points the selection globals at the set; false (nothing done) when it is selected already.
    bool Select(int type);
    int SelectedType() const { return selected_; }

    // Stores the selected set's main trace in quick trace n: only when the set has a main trace
    // that holds a curve, and, when n is taken, the user agrees. With `eq` the copy gets the EQ
    // curve applied (the main trace stays as it is). The copy is saved to its file name in
    // `traceFolder`. True when stored. A window that keeps its sum apart names it as `source`,
    // which is then copied instead of the main trace.
    bool Assign(int n, const TMemTrace* eq, const std::string& traceFolder,
                const QuickTraceQuestions& ask, const TMemTrace* source = nullptr);
    // Clears quick trace n of the selected set; its file in the quick-trace folder goes too.
    // A trace never saved asks first while a loudspeaker is selected (Yes stores it into the
    // project). False when nothing was cleared.
    bool ClearSingle(int n, TPro* project, const QuickTraceQuestions& ask);
    // Clears the selected set's eight traces (files included), its main trace and, with
    // `sumFlags`, its in-sum flags; the selected loudspeaker's project entries are emptied.
    void ClearAll(TPro* project, bool sumFlags);
    // Gives quick trace n a new name and saves it to its file name in `traceFolder`; false when
    // the trace is empty or the name is the same.
    bool Rename(int n, const std::string& name, const std::string& traceFolder);
    // The sum the selected set's main trace holds, stored into the project for the selected
    // loudspeaker before a window is left: written to the project folder as "Summtrace_" + the
    // loudspeaker + ".QLD" and registered only when written. False when the write failed.
    bool SaveSumTrace(TPro& project);

private:
    struct Set;
    std::array<std::unique_ptr<Set>, kQuickTraceSets> sets_;
    std::array<std::unique_ptr<TMemTrace>, 4> extras_;
    std::string dataDir_;
    int selected_ = -1;
    void removeFile(int type, int n) const;
};

} // namespace quorvel
