// Arbitrary bytes as a microphone calibration file (".QMC") and as a correction file (".QLD"):
// loading must never fail badly, and the tables must stay within their sizes.

#include "support/fuzz/fuzz_support.h"
#include "traces/mic_correction.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    using fuzz::Check;
    fuzz::QuietErrorLog();
    for (const char* name : {"mic.qmc", "mic.qld"}) {
        const fuzz::ScratchFile input(name, std::span(data, size));
        TMessInfo& info = MicCorrection().MicCalInfo;
        info = EmptyMessInfo();
        info.FilePath.Set(input.path());
        const int result = LoadMicCalFile(info, 48000);
        Check(result == kMicLoaded || result == kMicRateMismatch || result == kMicFailed);
        if (result == kMicLoaded) {
            Check(info.SampleRate == 48000);
            Check(MicCorrection().MicCorrectionBins.size() == kMicCorrectionBinCount);
        }
    }
    return 0;
}
