// Arbitrary bytes as a memory trace file: loading must never fail badly; a loaded curve must
// be consistent with its header, save again and load again.

#include "support/fuzz/fuzz_support.h"
#include "traces/mem_trace.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

using namespace quorvel;
using fuzz::Check;

// Expects a trace whose load returned 0. The getters at the top are called only to see that they
// return; the switch then holds the data against the header.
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
        // The point count in the header must equal the number of points held, and lie between 1
        // and 310.
        Check(t.GetData(false).size() == static_cast<std::size_t>(info.Count));
        Check(info.Count >= 1 && info.Count <= 310);
        break;
    case kDataBandList:
        Check(t.GetBandCount() >= 3);
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::QuietErrorLog();
    const fuzz::ScratchFile input("trace.qld", std::span(data, size));
    TMemTrace t(1);
    const int result = t.LoadFromFile(input.path());
    Check(result >= 0 && result <= 2);
    // Zero is the load result that leaves a curve to work with; 1 and 2 end the run without
    // touching the trace.
    if (result == 0) {
        exercise(t);
        const fuzz::ScratchFile again("trace-again.qld");
        // A save that returns something else is tolerated, but a file that was saved must load and
        // keep its data type.
        if (t.SaveToFile(again.path(), false) == 0) {
            TMemTrace back(2);
            Check(back.LoadFromFile(again.path()) == 0);
            Check(back.GetInfo().DataType == t.GetInfo().DataType);
        }
        const fuzz::ScratchFile text("trace.csv");
        t.SaveToFile(text.path(), false);
    }
    return 0;
}
