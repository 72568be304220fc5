// Arbitrary bytes as a room copy file (".QLD", data type 10): reading must never fail badly, and
// what it accepts must write back byte for byte.

#include "room/akustik_werte.h"
#include "support/fuzz/fuzz_support.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

using namespace quorvel;
using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::QuietErrorLog();
    const std::span<const std::uint8_t> bytes(data, size);
    const auto values = TAkustikWerte::Deserialize(bytes);
    Check(values.has_value() == (size == kRoomCopyFileSize && data[1833] == 10 && data[1834] == 0 &&
                                 data[1835] == 0 && data[1836] == 0));
    if (values) {
        const auto again = values->Serialize();
        Check(std::equal(again.begin(), again.end(), data));
        (void)values->ReportText(2, 1000.0);
        (void)values->Title();
    }
    // The same through a file.
    const fuzz::ScratchFile file("room_copy.qld", bytes);
    TAkustikWerte w;
    Check(w.LoadFromFile(file.path()) == values.has_value());
    return 0;
}
