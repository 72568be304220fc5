#include "app/quick_traces.h"

#include "core/error_log.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "platform/paths.h"
#include "traces/mem_trace.h"
#include "traces/project.h"
#include "traces/quick_trace_selection.h"
#include "traces/quick_trace_set.h"

#include <array>
#include <filesystem>
#include <fstream>

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// The extra trace each set type shows (types 1 and 4 share one).
constexpr std::array<int, kQuickTraceSets> kExtraOf = {0, 1, 2, 3, 1};
constexpr std::array<int, 4> kExtraSlot = {0, 1, 1, 1};
// The first set type that shows extra trace k.
constexpr int extraType(std::size_t k) {
    for (int type = 0; type < kQuickTraceSets; ++type)
        if (kExtraOf[static_cast<std::size_t>(type)] == static_cast<int>(k)) return type;
    return 0;
}
constexpr bool hasMain(int type) {
    return type == 0 || type == 1 || type == 4;
}
// The name of the extra trace.
constexpr int kTextExtraTrace = 477;

// Whether the header of a saved trace says it was shown.
bool shownWhenSaved(const std::string& file) {
    std::ifstream in(platform::NativePath(file), std::ios::binary);
    std::array<std::uint8_t, kMessInfoSize> bytes{};
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return false;
    return DeserializeMessInfo(bytes).Shown != 0;
}

} // namespace

struct TQuickTraceSets::Set {
    std::array<std::unique_ptr<TMemTrace>, kQuickTracesPerSet> traces;
    std::unique_ptr<TMemTrace> main;
    std::array<bool, kQuickTracesPerSet> sumFlags{};
};

std::string QuickTraceFile(const std::string& dataDir, int type, int n) {
    // Never a folder relative to the working directory.
    if (dataDir.empty()) return {};
    return (fs::path(dataDir) / kQuickTraceFolder /
            (std::string(kQuickTracePrefixes.at(static_cast<size_t>(type))) + std::to_string(n) +
             ".QLD"))
        .string();
}

std::string QuickTraceMemoryFile(const std::string& dataDir, int type) {
    if (dataDir.empty()) return {};
    return (fs::path(dataDir) / kQuickTraceFolder /
            (std::string(kQuickTracePrefixes.at(static_cast<size_t>(type))) + "Memory.QLD"))
        .string();
}

std::string QuickTraceSumFile(const std::string& dataDir, int type) {
    if (dataDir.empty()) return {};
    return (fs::path(dataDir) / kQuickTraceFolder /
            (std::string(kQuickTracePrefixes.at(static_cast<size_t>(type))) + "Sum.QLD"))
        .string();
}

std::string QuickTraceSumMembersFile(const std::string& dataDir, int type) {
    if (dataDir.empty()) return {};
    return (fs::path(dataDir) / kQuickTraceFolder /
            (std::string(kQuickTracePrefixes.at(static_cast<size_t>(type))) + "Sum.txt"))
        .string();
}

namespace {

// The sum's members as the bits of a number (trace n is bit n - 1), one line.
void saveSumMembers(const std::string& file, const std::array<bool, kQuickTracesPerSet>& flags) {
    int mask = 0;
    for (int n = 1; n <= kQuickTracesPerSet; ++n)
        if (flags[static_cast<size_t>(n - 1)]) mask |= 1 << (n - 1);
    std::ofstream out(platform::NativePath(file), std::ios::trunc);
    out << mask << "\n";
    if (!out) ReportError("Save sum members " + file);
}

// A file that cannot be read, or that holds anything but a mask of eight bits, names none.
std::array<bool, kQuickTracesPerSet> loadSumMembers(const std::string& file) {
    std::array<bool, kQuickTracesPerSet> flags{};
    std::ifstream in(platform::NativePath(file));
    int mask = 0;
    if (!(in >> mask) || mask < 0 || mask >= (1 << kQuickTracesPerSet)) return flags;
    for (int n = 1; n <= kQuickTracesPerSet; ++n)
        flags[static_cast<size_t>(n - 1)] = (mask >> (n - 1)) & 1;
    return flags;
}

// The sum mode a stored sum was built with, by what its header says it is.
int sumModeOf(const TMessInfo& info) {
    if (info.Mode == kModeAverage) return kSumAverage;
    if (info.Mode == kModeComplexSum) return kSumComplex;
    return kSumOff;
}

} // namespace

TQuickTraceSets::TQuickTraceSets() {
    for (std::size_t k = 0; k < extras_.size(); ++k)
        extras_[k] = std::make_unique<TMemTrace>(kExtraSlot[k]);
    for (int type = 0; type < kQuickTraceSets; ++type) {
        auto set = std::make_unique<Set>();
        for (int n = 1; n <= kQuickTracesPerSet; ++n)
            set->traces[static_cast<std::size_t>(n - 1)] = std::make_unique<TMemTrace>(n);
        if (hasMain(type)) set->main = std::make_unique<TMemTrace>(kMainTraceSlot);
        sets_[static_cast<std::size_t>(type)] = std::move(set);
    }
    // The windows ask for their set on every use: a slot the main window fills anew holds a new
    // trace.
    InstallQuickTraceSetSource([this](int type) {
        TQuickTraceSet s;
        if (type < 0 || type >= kQuickTraceSets) return s;
        s.type = type;
        for (int n = 1; n <= kQuickTracesPerSet; ++n) {
            std::unique_ptr<TMemTrace>& slot = Slot(type, n);
            if (!slot) slot = std::make_unique<TMemTrace>(n);
            s.traces[static_cast<std::size_t>(n - 1)] = slot.get();
        }
        s.sum = Main(type);
        s.sumSelection = SumFlags(type);
        s.memory = Extra(type);
        return s;
    });
}

TQuickTraceSets::~TQuickTraceSets() {
    InstallQuickTraceSetSource({});
    // The selection globals must not outlive the traces.
    if (selected_ >= 0) {
        CurrentQuickTraces() = {};
        CurrentMainTrace() = nullptr;
        CurrentSumFlags() = nullptr;
        CurrentExtraTrace() = nullptr;
    }
}

std::unique_ptr<TMemTrace>& TQuickTraceSets::Slot(int type, int n) {
    return sets_.at(static_cast<size_t>(type))->traces.at(static_cast<size_t>(n - 1));
}

TMemTrace* TQuickTraceSets::Main(int type) const {
    return sets_.at(static_cast<size_t>(type))->main.get();
}

TMemTrace* TQuickTraceSets::Extra(int type) const {
    return extras_.at(static_cast<size_t>(kExtraOf.at(static_cast<size_t>(type)))).get();
}

std::array<bool, kQuickTracesPerSet>* TQuickTraceSets::SumFlags(int type) {
    return hasMain(type) ? &sets_.at(static_cast<size_t>(type))->sumFlags : nullptr;
}

int TQuickTraceSets::Load(const std::string& dataDir) {
    dataDir_ = dataDir;
    std::error_code ec;
    if (!dataDir.empty()) fs::create_directories(fs::path(dataDir) / kQuickTraceFolder, ec);
    int loaded = 0;
    for (int type = 0; type < kQuickTraceSets && !dataDir.empty(); ++type)
        for (int n = 1; n <= kQuickTracesPerSet; ++n) {
            std::unique_ptr<TMemTrace>& slot = Slot(type, n);
            const std::string file = QuickTraceFile(dataDir, type, n);
            if ((slot && slot->GetState() != 0) || !fs::exists(file, ec)) continue;
            auto trace = std::make_unique<TMemTrace>(n);
            if (trace->LoadFromFile(file) != 0) continue;
            // Loading hides a curve; one shown when the program closed is shown again.
            if (shownWhenSaved(file)) trace->Show();
            slot = std::move(trace);
            ++loaded;
        }
    // The sums kept at the last exit, with their members among the traces now loaded.
    for (int type = 0; type < kQuickTraceSets && !dataDir.empty(); ++type) {
        TMemTrace* sum = Main(type);
        const std::string file = QuickTraceSumFile(dataDir, type);
        if (!sum || sum->GetState() != 0 || !fs::exists(file, ec)) continue;
        if (sum->LoadFromFile(file) != 0) continue;
        // Only a sum comes back as the sum.
        const int mode = sumModeOf(sum->GetInfo());
        if (mode == kSumOff) {
            sum->Clear();
            continue;
        }
        sum->SetSumMode(mode);
        if (shownWhenSaved(file)) sum->Show();
        if (auto* flags = SumFlags(type)) {
            *flags = loadSumMembers(QuickTraceSumMembersFile(dataDir, type));
            for (int n = 1; n <= kQuickTracesPerSet; ++n) {
                const TMemTrace* member = Slot(type, n).get();
                if (!member || member->GetState() == 0)
                    (*flags)[static_cast<size_t>(n - 1)] = false;
            }
        }
    }
    // The memory traces kept at the last exit (one for each extra trace: the types that share one
    // share its file).
    for (std::size_t k = 0; k < extras_.size() && !dataDir.empty(); ++k) {
        TMemTrace& memory = *extras_[k];
        const std::string file = QuickTraceMemoryFile(dataDir, extraType(k));
        if (memory.GetState() != 0 || !fs::exists(file, ec)) continue;
        if (memory.LoadFromFile(file) != 0) {
            ReportError("Load memory trace " + file);
            continue;
        }
        if (shownWhenSaved(file)) memory.Show();
        ++loaded;
    }
    // The selection points at the traces now in the slots.
    const int type = selected_;
    selected_ = -1;
    if (type >= 0) Select(type);
    return loaded;
}

void TQuickTraceSets::SetLineWidths(int width) {
    for (int type = 1; type < kQuickTraceSets; ++type)
        for (int n = 1; n <= kQuickTracesPerSet; ++n)
            if (TMemTrace* t = Slot(type, n).get()) t->SetLineWidth(width);
}

void TQuickTraceSets::SaveAndFree(const std::string& dataDir,
                                  const std::function<void(int)>& progress) {
    std::error_code ec;
    if (dataDir.empty())
        ReportError("Save quick traces: no data folder");
    else
        fs::create_directories(fs::path(dataDir) / kQuickTraceFolder, ec);
    // The sums, built or loaded in this session, go with their traces; a sum no longer there
    // leaves no file to come back from.
    for (int type = 0; type < kQuickTraceSets && !dataDir.empty(); ++type) {
        const TMemTrace* sum = Main(type);
        if (!sum) continue;
        const std::string file = QuickTraceSumFile(dataDir, type);
        const std::string members = QuickTraceSumMembersFile(dataDir, type);
        try {
            if (sum->GetState() != 0 && sum->GetSumMode() > kSumOff) {
                if (Main(type)->SaveToFile(file, false) != 0)
                    ReportError("Save sum trace " + file);
                else if (const auto* flags = SumFlags(type))
                    saveSumMembers(members, *flags);
            } else {
                fs::remove(file, ec);
                fs::remove(members, ec);
            }
        } catch (...) {
            ReportError("Save sum trace " + file);
        }
    }
    // The memory traces: one that holds a curve is written, an empty one leaves no file.
    for (std::size_t k = 0; k < extras_.size() && !dataDir.empty(); ++k) {
        const std::string file = QuickTraceMemoryFile(dataDir, extraType(k));
        try {
            if (extras_[k]->GetState() != 0) {
                if (extras_[k]->SaveToFile(file, false) != 0)
                    ReportError("Save memory trace " + file);
            } else {
                fs::remove(file, ec);
            }
        } catch (...) {
            ReportError("Save memory trace " + file);
        }
    }
    for (int n = 1; n <= kQuickTracesPerSet; ++n) {
        try {
            for (int type = 0; type < kQuickTraceSets; ++type) {
                std::unique_ptr<TMemTrace>& slot = Slot(type, n);
                if (!slot) continue;
                const std::string file = QuickTraceFile(dataDir, type, n);
                // An empty trace leaves no file; a failed write is told and the others go on.
                if (!file.empty() && slot->GetState() != 0 && slot->SaveToFile(file, false) != 0)
                    ReportError("Save quick trace " + file);
                if (type == selected_) CurrentQuickTraces()[static_cast<size_t>(n - 1)] = nullptr;
                slot.reset();
            }
        } catch (const std::exception& e) {
            ReportError("Save quick trace " + std::to_string(n) + ": " + e.what());
        } catch (...) {
            ReportError("Save quick trace " + std::to_string(n));
        }
        if (progress) progress(85 + n);
    }
}

bool TQuickTraceSets::Select(int type) {
    if (type < 0 || type >= kQuickTraceSets || type == selected_) return false;
    selected_ = type;
    QuickTraceArray& traces = CurrentQuickTraces();
    for (int n = 1; n <= kQuickTracesPerSet; ++n)
        traces[static_cast<size_t>(n - 1)] = Slot(type, n).get();
    CurrentMainTrace() = Main(type);
    CurrentSumFlags() = SumFlags(type);
    CurrentExtraTrace() = Extra(type);
    if (LanguageTextCount() > kTextExtraTrace) Extra(type)->SetName(LanguageText(kTextExtraTrace));
    return true;
}

bool TQuickTraceSets::Assign(int n, const TMemTrace* eq, const std::string& traceFolder,
                             const QuickTraceQuestions& ask, const TMemTrace* source) {
    if (selected_ < 0) return false;
    const TMemTrace* main = source ? source : Main(selected_);
    TMemTrace* trace = Slot(selected_, n).get();
    if (!main || !trace || main->GetState() <= 0) return false;
    if (trace->GetState() != 0 && !(ask.overwrite && ask.overwrite(n))) return false;
    trace->Assign(false, main, false);
    if (eq) {
        // The EQ curve goes into the copy only; the copy keeps the corrected curve as its own.
        trace->AddCorrection(eq);
        trace->Assign(false, trace, true);
    }
    // The copy gets a file of its own in the trace folder, not the main trace's nor the
    // quick-trace file a restart read it from; without a name it keeps the one it is shown with
    // now, which a restart would otherwise replace by that quick-trace file's name.
    trace->SetFileName("");
    if (trace->GetInfo().Name.Empty()) trace->SetName(trace->GetDisplayName(false));
    const std::string name = trace->DefaultFileName(traceFolder);
    if (name.empty() || trace->SaveToFile(name, false) != 0)
        ReportError("Quick trace not saved: " + name);
    return true;
}

void TQuickTraceSets::removeFile(int type, int n) const {
    if (dataDir_.empty()) return;
    std::error_code ec;
    fs::remove(QuickTraceFile(dataDir_, type, n), ec);
}

bool TQuickTraceSets::ClearSingle(int n, TPro* project, const QuickTraceQuestions& ask) {
    if (selected_ < 0) return false;
    TMemTrace* trace = Slot(selected_, n).get();
    if (!trace || trace->GetState() == 0) return false;
    const std::int32_t speaker = CurrentSpeaker();
    if (trace->GetFileState() == 0 && speaker >= 0 && project) {
        const MessageAnswer answer =
            ask.storeBeforeClear ? ask.storeBeforeClear(n) : MessageAnswer::Cancel;
        if (answer == MessageAnswer::Cancel) return false;
        if (answer == MessageAnswer::Yes) {
            if (!SaveMemTraceToProject(speaker, *trace, *project)) return false;
            MarkProjectChanged();
        }
    }
    trace->Clear();
    removeFile(selected_, n);
    if (speaker >= 0 && project) project->RemoveFile(speaker, n);
    return true;
}

void TQuickTraceSets::ClearAll(TPro* project, bool sumFlags) {
    if (selected_ < 0) return;
    for (int n = 1; n <= kQuickTracesPerSet; ++n) {
        if (TMemTrace* t = Slot(selected_, n).get()) t->Clear();
        removeFile(selected_, n);
    }
    if (TMemTrace* main = Main(selected_)) main->Clear();
    if (sumFlags)
        if (auto* flags = SumFlags(selected_)) flags->fill(false);
    if (CurrentSpeaker() >= 0 && project) project->ClearLS(CurrentSpeaker());
}

bool TQuickTraceSets::Rename(int n, const std::string& name, const std::string& traceFolder) {
    if (selected_ < 0) return false;
    TMemTrace* trace = Slot(selected_, n).get();
    if (!trace || trace->GetState() == 0 || name == trace->GetDisplayName(false)) return false;
    trace->SetName(name);
    const std::string file = trace->DefaultFileName(traceFolder);
    if (trace->SaveToFile(file, false) != 0) ReportError("Quick trace not saved: " + file);
    return true;
}

bool TQuickTraceSets::SaveSumTrace(TPro& project) {
    if (selected_ < 0) return true;
    TMemTrace* main = Main(selected_);
    const std::int32_t speaker = CurrentSpeaker();
    // An empty sum has nothing to keep; its file could not be written.
    if (!main || speaker < 0 || main->GetSumMode() == 0 || main->GetState() == 0) return true;
    // A project without a folder has nowhere to keep it; refusing would stop every change.
    const std::string folder = project.Folder();
    if (folder.empty()) return true;
    const std::string file = platform::IncludeTrailingPathDelimiter(folder) + "Summtrace_" +
                             std::to_string(speaker) + ".QLD";
    if (main->SaveToFile(file, false) != 0) {
        ReportError("Okay to clear");
        return false;
    }
    main->SetFileName(file);
    project.SetSumFile(speaker, file);
    return true;
}

} // namespace quorvel
