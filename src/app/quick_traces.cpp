#include "app/quick_traces.h"

#include "core/error_log.h"
#include "traces/mem_trace.h"
#include "traces/quick_trace_set.h"

#include <filesystem>

namespace quorvel {

namespace fs = std::filesystem;

std::string QuickTraceFile(const std::string& dataDir, int set, int n) {
    return (fs::path(dataDir) / kQuickTraceFolder /
            (std::string(kQuickTracePrefixes.at(static_cast<size_t>(set))) + std::to_string(n) +
             ".QLD"))
        .string();
}

namespace {
constexpr int kSumTraceSlot = 10;
constexpr bool HasSum(int set) {
    return set == 0 || set == 1 || set == 4;
}
} // namespace

TQuickTraceSets::TQuickTraceSets() {
    InstallQuickTraceSetSource([this](int type) {
        TQuickTraceSet s;
        s.type = type;
        for (int n = 1; n <= kQuickTracesPerSet; ++n) {
            std::unique_ptr<TMemTrace>& slot = Slot(type, n);
            if (!slot) slot = std::make_unique<TMemTrace>(n);
            s.traces[static_cast<std::size_t>(n - 1)] = slot.get();
        }
        s.sum = SumTrace(type);
        s.sumSelection = SumSelection(type);
        return s;
    });
}

TQuickTraceSets::~TQuickTraceSets() {
    InstallQuickTraceSetSource({});
}

TMemTrace* TQuickTraceSets::SumTrace(int set) {
    if (!HasSum(set)) return nullptr;
    std::unique_ptr<TMemTrace>& sum = sums_.at(static_cast<std::size_t>(set));
    if (!sum) sum = std::make_unique<TMemTrace>(kSumTraceSlot);
    return sum.get();
}

std::array<bool, kQuickTracesPerSet>* TQuickTraceSets::SumSelection(int set) {
    return HasSum(set) ? &sumSelection_.at(static_cast<std::size_t>(set)) : nullptr;
}

std::unique_ptr<TMemTrace>& TQuickTraceSets::Slot(int set, int n) {
    return sets_.at(static_cast<size_t>(set)).at(static_cast<size_t>(n - 1));
}

int TQuickTraceSets::Load(const std::string& dataDir) {
    int loaded = 0;
    for (int set = 0; set < kQuickTraceSets; ++set)
        for (int n = 1; n <= kQuickTracesPerSet; ++n) {
            std::unique_ptr<TMemTrace>& slot = Slot(set, n);
            const std::string file = QuickTraceFile(dataDir, set, n);
            std::error_code ec;
            // A slot a window made empty is filled like a missing one.
            if ((slot && slot->GetState() != 0) || !fs::exists(file, ec)) continue;
            auto trace = std::make_unique<TMemTrace>(n);
            if (trace->LoadFromFile(file) != 0) continue;
            if (slot)
                slot->Assign(false, trace.get(), false);
            else
                slot = std::move(trace);
            ++loaded;
        }
    return loaded;
}

void TQuickTraceSets::SaveAndFree(const std::string& dataDir,
                                  const std::function<void(int)>& progress) {
    std::error_code ec;
    fs::create_directories(fs::path(dataDir) / kQuickTraceFolder, ec);
    for (int n = 1; n <= kQuickTracesPerSet; ++n) {
        try {
            for (int set = 0; set < kQuickTraceSets; ++set) {
                std::unique_ptr<TMemTrace>& slot = Slot(set, n);
                if (!slot) continue;
                const std::string file = QuickTraceFile(dataDir, set, n);
                // An empty trace leaves no file; a failed write is told and the others go on.
                if (slot->GetState() != 0 && slot->SaveToFile(file, false) != 0)
                    ReportError("Save quick trace " + file);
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

} // namespace quorvel
