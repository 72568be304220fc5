// Arbitrary bytes as binary "JDBG" debug data: validation, names and lookups stay inside the
// bytes. (The cached and walked lookups agree only on tables that ascend, which damaged data need
// not do.)

#include "crash/debug_jdbg.h"
#include "support/fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>

using quorvel::fuzz::Check;

constexpr std::int64_t kOffsets[] = {0, 0x10, 0x100, 0x1000, 0x7FFFFFFF};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const quorvel::crash::TELBinDebugScanner cached({data, size}, true);
    const quorvel::crash::TELBinDebugScanner walked({data, size}, false);
    Check(cached.ValidFormat() == walked.ValidFormat());
    for (std::uint32_t index : {0u, 1u, 2u, 40u, 0xFFFFFFFFu})
        Check(cached.NameAt(index).size() <= 256);
    for (const std::int64_t offset : kOffsets) {
        quorvel::crash::TELLocationInfo a, b;
        Check(cached.FindLocation(offset, a) == walked.FindLocation(offset, b));
        Check(a.unitName == b.unitName && a.procedureName.size() <= 511);
    }
    return 0;
}
