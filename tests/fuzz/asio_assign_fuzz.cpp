// Arbitrary bytes as the ASIO assignment file: loading never fails badly and always leaves the
// default record at least; the device records survive a save and a load, and each record's bytes
// read back as the record.

#include "audio/asio_assign.h"
#include "support/fuzz/fuzz_support.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace {

using namespace quorvel;
using fuzz::Check;

bool same(const TAsioAssignRecord& a, const TAsioAssignRecord& b) {
    return a.name == b.name && a.device == b.device && a.micChannel == b.micChannel &&
           a.refChannel == b.refChannel && a.outChannel == b.outChannel && a.delay == b.delay &&
           std::bit_cast<std::uint64_t>(a.created) == std::bit_cast<std::uint64_t>(b.created);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::QuietErrorLog();
    const fuzz::ScratchFile input("ASIOAssign.aad", std::span(data, size));
    TASIOAssign table;
    const std::int32_t result = table.LoadFromFile(input.path());
    Check(result == (size % kAsioAssignRecordSize == 0 ? 1 : 0));
    Check(table.Count() >= 1);
    for (std::int32_t i = 0; i < table.Count(); ++i) {
        const TAsioAssignRecord& r = table.Records()[static_cast<std::size_t>(i)];
        TAsioAssignRecord back;
        Check(ParseAsioAssignRecord(SerializeAsioAssignRecord(r), back) && same(back, r));
        // Every device found names a record of that device, the first of them.
        const std::int32_t first = table.IndexOfDevice(r.device);
        Check(first >= 0 && first <= i && table.MatchesDevice(first, r.device));
        const std::int32_t count = table.CountForDevice(r.device);
        Check(count >= 1);
        std::int32_t index = -2;
        table.GetNameForDevice(count - 1, r.device, index);
        Check(index >= i && table.MatchesDevice(index, r.device));
        table.GetNameForDevice(count, r.device, index);
        Check(index == -1);
    }
    const fuzz::ScratchFile again("ASIOAssign-again.aad");
    if (table.SaveToFile(again.path()) != 1) return 0;
    TASIOAssign reloaded;
    Check(reloaded.LoadFromFile(again.path()) == 1);
    // Records without a device are not loaded back; the others come back as they were.
    std::size_t at = 0;
    for (const TAsioAssignRecord& r : table.Records()) {
        if (r.device.empty()) continue;
        Check(at < reloaded.Records().size() && same(reloaded.Records()[at], r));
        ++at;
    }
    Check(at == reloaded.Records().size() || (at == 0 && reloaded.Count() == 1));
    return 0;
}
