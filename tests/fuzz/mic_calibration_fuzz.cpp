// Arbitrary bytes as a microphone calibration file (".QMC") and as a correction file (".QLD"):
// loading must never fail badly, and the tables must stay within their sizes.

#include "core/error_log.h"
#include "traces/mic_correction.h"

#include <cmath>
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        ShutdownErrorLog();
        return true;
    }();
    (void)quiet;
    for (const char* extension : {".qmc", ".qld"}) {
        const std::string path = "/tmp/quorvel-mic-fuzz-" + std::to_string(::getpid()) + extension;
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
        TMessInfo& info = MicCorrection().MicCalInfo;
        info = EmptyMessInfo();
        info.FilePath.Set(path);
        const int result = LoadMicCalFile(info, 48000);
        check(result == kMicLoaded || result == kMicRateMismatch || result == kMicFailed);
        if (result == kMicLoaded) {
            check(info.SampleRate == 48000);
            check(MicCorrection().MicCorrectionBins.size() == kMicCorrectionBinCount);
        }
        ::unlink(path.c_str());
    }
    return 0;
}
