// Arbitrary bytes as TD32 debug information: parsing and lookups stay inside the bytes.

#include "crash/debug_td32.h"
#include "support/fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>

using quorvel::fuzz::Check;

// The last entry, 4294967295, is the largest offset that the cast to 32 bits below leaves
// unchanged.
constexpr std::int64_t kOffsets[] = {0, 0x10, 0x40, 0x100, 0x1000, 0xFFFFFFFF};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const quorvel::crash::TELTD32InfoScanner scanner({data, size});
    // Refused data ends the run here, so lookups are made only on a scanner that accepted the
    // bytes.
    if (!scanner.ValidData()) return 0;
    for (const std::int64_t offset : kOffsets) {
        quorvel::crash::TELLocationInfo location;
        if (scanner.FindLocation(offset, location))
            Check(scanner.ModuleOf(static_cast<std::uint32_t>(offset)) != nullptr);
    }
    return 0;
}
