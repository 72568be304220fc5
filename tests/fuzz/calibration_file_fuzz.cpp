// Arbitrary bytes as a linear (".CAL") and a logarithmic (".CSM") calibration file: reading must
// never fail badly, and what is read must fit the blocks the display keeps.

#include "support/fuzz/fuzz_support.h"
#include "transfer/calibration_files.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    using fuzz::Check;
    fuzz::QuietErrorLog();
    {
        const fuzz::ScratchFile input("cal.cal", std::span(data, size));
        CalFileContents c;
        const int r = ReadCalFile(input.path(), c);
        Check(r == kCalOk || r == kCalUnreadable || r == kCalMissing);
        if (r == kCalOk) {
            Check(c.bins.size() <= kMaxCalibrationBins);
            Check(c.sampleRate > 0);
            Check(c.resolution == 16 || c.resolution == 24);
        }
    }
    {
        const fuzz::ScratchFile input("cal.csm", std::span(data, size));
        CalFileContents c;
        const int r = ReadCsmFile(input.path(), c);
        Check(r == kCalOk || r == kCalUnreadable || r == kCalMissing);
        if (r == kCalOk) {
            Check(!c.points.empty() && c.points.size() <= kMaxCsmPoints);
            Check(c.points.back().freq >= c.sampleRate / 2.0);
        }
    }
    return 0;
}
