// Arbitrary bytes as a measurement file of every kind: classifying and reading must never fail
// badly, whatever is accepted must lie within the arrays it was read into, and every number
// taken from the file must be finite.

#include "support/fuzz/fuzz_support.h"
#include "traces/measurement_files.h"
#include "traces/trace_environment.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace quorvel;
using fuzz::Check;

bool finite(std::initializer_list<double> values) {
    for (const double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

bool finiteLevels(const TMessInfo& h) {
    return finite({h.RefLevel, h.ZeroRef, h.LowerFrequencyLimit, h.LevelOffset, h.LevelCorrection});
}

void readAll(const std::string& path) {
    const int kind = FindModeEX(path);
    Check(kind >= -1 && kind <= 30);
    TMessInfo header;
    std::vector<TSpectrumBin> bins(4096);
    if (LoadFFTNormal(path, header, bins)) {
        Check(header.Count >= 1 && header.Count <= 4096);
        Check(finiteLevels(header));
        for (int k = 0; k < header.Count; ++k)
            Check(finite(
                {bins[static_cast<std::size_t>(k)].mag, bins[static_cast<std::size_t>(k)].phase}));
    }
    std::vector<TTracePoint> points(310);
    if (LoadFFTSmooth(path, header, points)) {
        Check(finiteLevels(header));
        for (const TTracePoint& p : points)
            Check(finite({p.freq, p.mag, p.phase}));
    }
    std::vector<TTransferPoint> list(310);
    if (LoadTransfer(path, header, list, 309)) {
        Check(finiteLevels(header));
        for (const TTransferPoint& p : list)
            Check(finite({p.coherence, p.freq, p.magDb, p.phase}));
    }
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
