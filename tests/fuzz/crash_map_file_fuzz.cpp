// Arbitrary text as a linker map file: parsing and every lookup stay inside the text.

#include "crash/debug_map.h"
#include "support/fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>

using quorvel::fuzz::Check;

// Zero, small offsets and the largest unsigned 32-bit value, so lookups also run far past a small
// map.
constexpr std::int64_t kOffsets[] = {0, 1, 0x10, 0x100, 0x1000, 0xFFFFFFFF};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const quorvel::crash::TELMapScanner scanner(quorvel::fuzz::AsText({data, size}));
    for (const auto& segment : scanner.Segments())
        Check(segment.end >= segment.start);
    // Starting at 1 leaves tables of zero or one line uncompared; two lines with equal offsets
    // fail, since the order must be strict.
    for (std::size_t i = 1; i < scanner.Lines().size(); ++i)
        Check(scanner.Lines()[i].offset > scanner.Lines()[i - 1].offset);
    for (const std::int64_t offset : kOffsets) {
        quorvel::crash::TELLocationInfo location;
        // The check runs one way: an offset inside a segment may still have no location.
        if (scanner.FindLocation(offset, location)) Check(scanner.SegmentOf(offset) != nullptr);
    }
    return 0;
}
