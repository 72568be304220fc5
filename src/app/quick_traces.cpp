#include "app/quick_traces.h"

#include "core/error_log.h"
#include "traces/mem_trace.h"

#include <filesystem>

namespace quorvel {

namespace fs = std::filesystem;

std::string QuickTraceFile(const std::string& dataDir, int set, int n) {
    return (fs::path(dataDir) / kQuickTraceFolder /
            (std::string(kQuickTracePrefixes.at(static_cast<size_t>(set))) + std::to_string(n) +
             ".QLD"))
        .string();
}

TQuickTraceSets::TQuickTraceSets() = default;
TQuickTraceSets::~TQuickTraceSets() = default;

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
            if (slot || !fs::exists(file, ec)) continue;
            auto trace = std::make_unique<TMemTrace>(n);
            if (trace->LoadFromFile(file) != 0) continue;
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
