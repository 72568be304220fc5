#include "core/header_flags.h"

namespace quorvel {

namespace {

constexpr std::uint32_t kWeightBits = 0x3;
constexpr std::uint32_t kNoPhaseBit = 0x4;
// What each setter keeps of the old flags: bits 4-15 and the other setter's field.
constexpr std::uint32_t kKeptBySetWeight = 0xFFF4;
constexpr std::uint32_t kKeptBySetPhase = 0xFFF3;

} // namespace

int HeaderGewicht(const TMessInfo& header) {
    return static_cast<int>(header.Flags & kWeightBits);
}

void HeaderSetGewicht(TMessInfo& header, int weight) {
    // A weight outside 0..3 must not spill into the no-phase bit.
    header.Flags =
        (header.Flags & kKeptBySetWeight) | (static_cast<std::uint32_t>(weight) & kWeightBits);
}

bool HeaderHasPhase(const TMessInfo& header) {
    return (header.Flags & kNoPhaseBit) == 0;
}

void HeaderSetHasPhase(TMessInfo& header, bool hasPhase) {
    header.Flags = (header.Flags & kKeptBySetPhase) | (hasPhase ? 0u : kNoPhaseBit);
}

TComplex PointValuePair(const TTracePoint& point) {
    return {point.mag, point.phase};
}

} // namespace quorvel
