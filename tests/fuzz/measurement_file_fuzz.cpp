// Arbitrary bytes as a measurement file of every kind: classifying and reading must never fail
// badly, and whatever is accepted must lie within the arrays it was read into.

#include "core/error_log.h"
#include "traces/measurement_files.h"
#include "traces/trace_environment.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace quorvel;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

std::string scratchFile(const char* extension) {
    return "/tmp/quorvel-measurement-fuzz-" + std::to_string(::getpid()) + extension;
}

void writeBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

void readAll(const std::string& path) {
    const int kind = FindModeEX(path);
    check(kind >= -1 && kind <= 30);
    TMessInfo header;
    std::vector<TSpectrumBin> bins(4096);
    if (LoadFFTNormal(path, header, bins)) check(header.Count >= 1 && header.Count <= 4096);
    std::vector<TTracePoint> points(310);
    LoadFFTSmooth(path, header, points);
    std::vector<TTransferPoint> list(310);
    LoadTransfer(path, header, list, 309);
    if (LoadOverlayFile(path)) check(Overlay().OverlayInfo.DataType >= 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        ShutdownErrorLog();
        RTAMessInfo().SampleRate = 48000;
        return true;
    }();
    (void)quiet;
    // Every reader sees every input: as a current file and as the two oldest kinds.
    for (const char* extension : {".qld", ".QFR", ".qmr"}) {
        const std::string path = scratchFile(extension);
        writeBytes(path, data, size);
        readAll(path);
        ::unlink(path.c_str());
    }
    return 0;
}
