// Arbitrary bytes as a measurement file of every kind: classifying and reading must never fail
// badly, and whatever is accepted must lie within the arrays it was read into.

#include "support/fuzz/fuzz_support.h"
#include "traces/measurement_files.h"
#include "traces/trace_environment.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace quorvel;
using fuzz::Check;

void readAll(const std::string& path) {
    const int kind = FindModeEX(path);
    Check(kind >= -1 && kind <= 30);
    TMessInfo header;
    std::vector<TSpectrumBin> bins(4096);
    if (LoadFFTNormal(path, header, bins)) Check(header.Count >= 1 && header.Count <= 4096);
    std::vector<TTracePoint> points(310);
    LoadFFTSmooth(path, header, points);
    std::vector<TTransferPoint> list(310);
    LoadTransfer(path, header, list, 309);
    if (LoadOverlayFile(path)) Check(Overlay().OverlayInfo.DataType >= 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool rate = (RTAMessInfo().SampleRate = 48000, true);
    (void)rate;
    fuzz::QuietErrorLog();
    // Every reader sees every input: as a current file and as the two oldest kinds.
    for (const char* name : {"measurement.qld", "measurement.QFR", "measurement.qmr"}) {
        const fuzz::ScratchFile input(name, std::span(data, size));
        readAll(input.path());
    }
    return 0;
}
