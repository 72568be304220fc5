// Arbitrary bytes as the crash library's options stream, of the current and of older versions:
// reading never fails badly, a refused stream leaves the options as they were, and what was read
// survives a write and a second read unchanged.

#include "crash/crash_options.h"
#include "support/fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

using namespace quorvel::crash;
using quorvel::fuzz::Check;

constexpr int kVersions[] = {kOptionsStreamVersion, 6000, 550, 500, 460, 421, 419, 402};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quorvel::fuzz::QuietErrorLog();
    if (size == 0) return 0;
    const int version = kVersions[data[0] % std::size(kVersions)];
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    TZidezoModuleOptions options;
    const std::vector<std::uint8_t> before = options.SaveToStream();
    try {
        const std::size_t used = options.LoadFromStream(bytes, version);
        Check(used <= bytes.size());
    } catch (const OptionsStreamError&) {
        Check(options.SaveToStream() == before);
        return 0;
    }
    const std::vector<std::uint8_t> written = options.SaveToStream();
    TZidezoModuleOptions again;
    Check(again.LoadFromStream(written) == written.size());
    Check(again.SaveToStream() == written);
    return 0;
}
