// Arbitrary bytes as a module's crash data block (section and trailer forms) and as its debug
// stream: loading and resolution must stay inside the bytes and never fail badly.

#include "crash/address_resolution.h"
#include "crash/data_block.h"
#include "crash/modules.h"
#include "support/fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

using namespace quorvel::crash;
using quorvel::fuzz::Check;

std::string readName(const void* context, std::span<const std::uint8_t> stream, std::size_t& pos,
                     bool unit, bool& ok) {
    const std::size_t before = pos;
    std::string name =
        ReadBlockName(*static_cast<const TZidezoModuleInfo*>(context), stream, pos, unit, ok);
    Check(pos >= before && pos <= stream.size());
    Check(name.size() <= 255);
    return name;
}

// Resolution of a few addresses through a debug stream.
void search(const TZidezoModuleInfo& record, std::span<const std::uint8_t> stream) {
    BlockLineSearch s;
    s.stream = stream;
    s.blockVersion = record.blockVersion;
    s.codeBase = 0x10000;
    s.readName = readName;
    s.nameContext = &record;
    for (std::uintptr_t address : {0x10000u, 0x10010u, 0x10100u, 0x20000u}) {
        LocationRecord location;
        if (SearchBlockLines(s, address, location)) {
            Check(location.kind == kLocationLine || location.kind == kLocationModule);
            Check(location.unitName.size() <= kMaxLocationNameLength);
            Check(location.procedureName.size() <= kMaxLocationNameLength);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    BlockLoadContext context;
    {
        TZidezoModuleInfo record;
        if (ParseSectionBlock(bytes, record, context)) {
            Check(record.blockVersion <= kLibraryBlockVersion);
            search(record, record.debugStream);
        }
    }
    {
        TZidezoModuleInfo record;
        if (ParseTrailerBlock(bytes, record, context)) search(record, record.debugStream);
    }
    for (std::uint8_t tag : {0, 4, 16})
        FindBlockTagOffset(bytes, tag);
    // The bytes as a debug stream of every kind of block version.
    for (std::uint16_t version : {450, 501, 6101}) {
        TZidezoModuleInfo record;
        record.blockVersion = version;
        record.passPhraseValid = version != 501;
        search(record, bytes);
    }
    return 0;
}
