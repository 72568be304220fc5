// Arbitrary bytes as a room copy file (".QLD", data type 10): reading must never fail badly, and
// what it accepts must write back byte for byte.

#include "core/error_log.h"
#include "room/akustik_werte.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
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
    const std::span<const std::uint8_t> bytes(data, size);
    const auto values = TAkustikWerte::Deserialize(bytes);
    check(values.has_value() == (size == kRoomCopyFileSize && data[1833] == 10 && data[1834] == 0 &&
                                 data[1835] == 0 && data[1836] == 0));
    if (values) {
        const auto again = values->Serialize();
        check(std::equal(again.begin(), again.end(), data));
        (void)values->ReportText(2, 1000.0);
        (void)values->Title();
    }
    // The same through a file.
    static const std::string path = "/tmp/room_copy_fuzz_" + std::to_string(getpid()) + ".qld";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        TAkustikWerte w;
        check(w.LoadFromFile(path) == values.has_value());
    }
    return 0;
}
