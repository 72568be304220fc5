// Arbitrary bytes as a memory trace file: loading must never fail badly; a loaded curve must
// be consistent with its header, save again and load again.

#include "core/error_log.h"
#include "traces/mem_trace.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

using namespace quorvel;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

void exercise(TMemTrace& t) {
    GridCurve grid{};
    t.GetGridCurve(grid);
    t.GetRefLevel();
    t.GetCursorValues(false, 1000.0);
    t.GetCursorValues(true, 10.0);
    t.GetDisplayName(true);
    const TMessInfo& info = t.GetInfo();
    switch (info.DataType) {
    case kDataSmoothed:
    case kDataImpedance:
        check(t.GetData(false).size() == static_cast<std::size_t>(info.Count));
        check(info.Count >= 1 && info.Count <= 310);
        break;
    case kDataBandList:
        check(t.GetBandCount() >= 3);
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        ShutdownErrorLog();
        return true;
    }();
    (void)quiet;
    const std::string base = "/tmp/quorvel-memtrace-fuzz-" + std::to_string(::getpid());
    const std::string path = base + ".qld";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    TMemTrace t(1);
    const int result = t.LoadFromFile(path);
    check(result >= 0 && result <= 2);
    if (result == 0) {
        exercise(t);
        const std::string again = base + "-again.qld";
        if (t.SaveToFile(again, false) == 0) {
            TMemTrace back(2);
            check(back.LoadFromFile(again) == 0);
            check(back.GetInfo().DataType == t.GetInfo().DataType);
        }
        t.SaveToFile(base + ".csv", false);
        ::unlink(again.c_str());
        ::unlink((base + ".csv").c_str());
    }
    ::unlink(path.c_str());
    return 0;
}
