// Arbitrary bytes as a complex correction file: the parser and the loader must never fail
// badly, and a correction they take must fit the signals it is applied to, hold finite values
// only and give a finite signal.

#include "dsp/complex_correction_file.h"
#include "dsp/phase_compensation.h"
#include "support/fuzz/fuzz_support.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

using namespace quorvel;
using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::QuietErrorLog();
    const std::span bytes(data, size);

    ComplexCorrectionFile file;
    if (ParseComplexCorrection(bytes, file) == ComplexCorrectionParse::Ok) {
        Check(file.header.DataType == kDataComplexCorrection);
        Check(file.values.size() == std::size_t(file.header.Count));
        Check(size >= kMessInfoSize + file.values.size() * kComplexCorrectionValueSize);
        bool divisor = false;
        for (const TComplex& v : file.values) {
            Check(std::isfinite(v.re) && std::isfinite(v.im));
            divisor = divisor || v.re * v.re + v.im * v.im > 0.0;
        }
        Check(divisor);
    }

    const fuzz::ScratchFile input("correction.qld", bytes);
    TComplexCorr corr;
    if (corr.LoadFromFile(input.path())) {
        const std::int32_t n = corr.Length();
        Check(n >= 256 && n <= (1 << 24));
        if (n <= (1 << 14)) {
            std::vector<double> signal(static_cast<std::size_t>(n), 0.0);
            signal[3] = 1.0;
            Check(corr.Apply(signal, 0));
            for (const double v : signal)
                Check(std::isfinite(v));
        }
    }
    return 0;
}
