// Arbitrary bytes as a complex correction file: the parser and the loader must never fail
// badly, and a correction they take must fit the signals it is applied to.

#include "core/error_log.h"
#include "dsp/complex_correction_file.h"
#include "dsp/phase_compensation.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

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

    ComplexCorrectionFile file;
    if (ParseComplexCorrection(std::span(data, size), file) == ComplexCorrectionParse::Ok) {
        check(file.header.DataType == kDataComplexCorrection);
        check(file.values.size() == std::size_t(file.header.Count));
        check(size >= kMessInfoSize + file.values.size() * kComplexCorrectionValueSize);
    }

    const std::string path = "/tmp/quorvel-cc-fuzz-" + std::to_string(::getpid()) + ".qld";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    TComplexCorr corr;
    if (corr.LoadFromFile(path)) {
        const std::int32_t n = corr.Length();
        check(n >= 256 && n <= (1 << 24));
        if (n <= (1 << 14)) {
            std::vector<double> signal(static_cast<std::size_t>(n), 0.0);
            signal[3] = 1.0;
            check(corr.Apply(signal, 0));
        }
    }
    std::remove(path.c_str());
    return 0;
}
