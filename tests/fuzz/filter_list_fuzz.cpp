// Arbitrary bytes as an EQ filter list (".txt") and as an ".rcp" file: reading must never fail
// badly, every section read must be one the curve can take, and a list without a valid entry
// must leave the curve as it was.

#include "support/fuzz/fuzz_support.h"
#include "traces/eq_trace.h"
#include "transfer/filter_list_files.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    using fuzz::Check;
    fuzz::QuietErrorLog();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto sound = [](const TEQTrace& t) {
        for (int i = 0; i < t.SectionCount(); ++i)
            Check(t.SectionFrequency(i) > 0.0 && t.SectionBandwidth(i) > 0.0);
    };
    {
        TEQTrace t(48000);
        t.AddSection(321, 1, 1);
        std::int32_t unit = 0;
        const int r = ReadFilterListTxt(text, t, unit);
        Check(r == kListLoaded || r == kListBadHeader || r == kListUnknownLabel ||
              r == kListNoEntries);
        if (r != kListLoaded) Check(t.SectionCount() == 1 && t.SectionFrequency(0) == 321);
        Check(unit >= 0 && unit <= 2);
        sound(t);
    }
    {
        TEQTrace t(48000);
        t.AddSection(321, 1, 1);
        const int r = ReadFilterListRcp(text, t);
        Check(r == kListLoaded || r == kListNoEntries);
        if (r != kListLoaded) Check(t.SectionCount() == 1 && t.SectionFrequency(0) == 321);
        Check(t.SectionCount() <= 4);
        sound(t);
    }
    return 0;
}
