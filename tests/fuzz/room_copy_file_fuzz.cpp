// Arbitrary bytes as a room copy file (".QLD", data type 10): reading must never fail badly, it
// must tell a copy from a file that is none and from a damaged one (another size, a value that is
// no finite number), and what it accepts must write back byte for byte.

#include "core/byte_io.h"
#include "room/akustik_werte.h"
#include "support/fuzz/fuzz_support.h"

#include <algorithm>
#include <cmath>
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
    const bool copy = size >= kMessInfoSize && data[1833] == 10 && data[1834] == 0 &&
                      data[1835] == 0 && data[1836] == 0;
    // Every double after the header, and the measurement date, a finite number.
    bool finite = size == kRoomCopyFileSize;
    for (std::size_t at = kMessInfoSize; finite && at < size; at += 8)
        finite = std::isfinite(GetF64(bytes, at));
    finite = finite && std::isfinite(GetF64(bytes, 256));
    const RoomCopyRead read = ClassifyRoomCopy(bytes);
    Check(read ==
          (!copy ? RoomCopyRead::NotACopy : (finite ? RoomCopyRead::Ok : RoomCopyRead::Damaged)));
    Check(values.has_value() == (read == RoomCopyRead::Ok));
    if (values) {
        const auto again = values->Serialize();
        Check(std::equal(again.begin(), again.end(), data));
        (void)values->ReportText(2, 1000.0);
        (void)values->Title();
    }
    // The same through a file.
    const fuzz::ScratchFile file("room_copy.qld", bytes);
    TAkustikWerte w;
    Check(w.ReadCopyFile(file.path()) == read);
    Check(w.LoadFromFile(file.path()) == values.has_value());
    return 0;
}
