// Arbitrary bytes as the files of the quick traces: the main window's five sets of memory traces
// and the MLS window's impulse traces. Loading never fails badly; what loads is saved where the
// next start finds it and loads again.

#include "app/quick_traces.h"
#include "mls/quick_traces.h"
#include "support/fuzz/fuzz_support.h"
#include "support/temp_dir.h"
#include "traces/mem_trace.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace quorvel;
using fuzz::Check;
namespace fs = std::filesystem;

void write(const std::string& file, std::span<const std::uint8_t> bytes) {
    fs::create_directories(fs::path(file).parent_path());
    test::writeFile(file, std::string(fuzz::AsText(bytes)));
}

void memoryTraces(std::span<const std::uint8_t> bytes) {
    const test::TempDir dataDir;
    // The same bytes as trace 1 of every set.
    for (int set = 0; set < kQuickTraceSets; ++set)
        write(QuickTraceFile(dataDir.path().string(), set, 1), bytes);
    TQuickTraceSets sets;
    const int loaded = sets.Load(dataDir.path().string());
    Check(loaded == 0 || loaded == kQuickTraceSets);
    if (loaded == 0) return;
    std::vector<int> states;
    for (int set = 0; set < kQuickTraceSets; ++set)
        states.push_back(sets.Slot(set, 1)->GetState());
    const test::TempDir next;
    int progress = 0;
    sets.SaveAndFree(next.path().string(), [&](int p) { progress = p; });
    Check(progress == 85 + kQuickTracesPerSet);
    TQuickTraceSets again;
    again.Load(next.path().string());
    for (int set = 0; set < kQuickTraceSets; ++set) {
        Check(!sets.Slot(set, 1));
        // A trace that held something comes back; an empty one leaves no file.
        Check(static_cast<bool>(again.Slot(set, 1)) ==
              (states[static_cast<std::size_t>(set)] != 0));
    }
}

void impulseTraces(std::span<const std::uint8_t> bytes) {
    const test::TempDir folder;
    write(QuickImpulseFile(folder.path().string(), 1), bytes);
    TQuickImpulseTraces bank(folder.path().string());
    const int loaded = bank.Load();
    Check(loaded == (bank.Filled(1) ? 1 : 0));
    // The same bytes as a wave file the user picks for slot 2.
    const std::string wave = (folder.path() / "picked.wav").string();
    write(wave, bytes);
    bank.LoadFromFile(2, wave);
    for (int n : {1, 2}) {
        if (!bank.Filled(n)) continue;
        for (std::int32_t mode : kQuickTraceModes)
            Check(bank.SetShowMode(n, mode) || bank.ShowMode(n) == mode);
        bank.Caption(n);
        bank.SaveAsName(n, folder.path().string());
        Check(bank.Save(n));
    }
    TQuickImpulseTraces next(folder.path().string());
    next.Load();
    for (int n : {1, 2}) {
        Check(next.Filled(n) == bank.Filled(n));
        if (!bank.Filled(n)) continue;
        const std::vector<double> a = bank.Slot(n).Samples(), b = next.Slot(n).Samples();
        Check(a.size() == b.size() &&
              std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::QuietErrorLog();
    const auto bytes = std::span(data, size);
    memoryTraces(bytes);
    impulseTraces(bytes);
    return 0;
}
