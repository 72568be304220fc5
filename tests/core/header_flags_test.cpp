/*
 * Pins the bits of the flags word that the weight and phase helpers share: bits 0 and 1 hold the
 * weight, and bit 2 is set when there is no phase. The setter cases start from whole flag words,
 * so they show what is kept as well as what is written. Both setters also clear bit 3 and bits 16
 * to 31.
 */
#include "core/header_flags.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quorvel {
namespace {

TMessInfo withFlags(std::uint32_t flags) {
    TMessInfo header;
    header.Flags = flags;
    return header;
}

TEST(HeaderFlagsTest, SetWeight) {
    const struct {
        std::uint32_t before;
        int weight;
        std::uint32_t after;
    } cases[] = {
        {0xFFFFFFFF, 2, 0xFFF6}, // bit 3 and bits 16-31 cleared, no-phase bit kept
        {0x00000000, 3, 0x0003},  {0x00000007, 0, 0x0004},
        {0x0001000B, 1, 0x0001}, // bit 3 and bit 16 go
        {0x00000000, 5, 0x0001}, // out of range: only the two weight bits take it
        {0x00000000, -1, 0x0003},
    };
    // Only the two low bits of a weight count: 5 is binary 101 and leaves 1, and -1 has both bits
    // set and leaves 3.
    for (const auto& c : cases) {
        TMessInfo header = withFlags(c.before);
        HeaderSetGewicht(header, c.weight);
        EXPECT_EQ(header.Flags, c.after) << std::hex << c.before << " w=" << c.weight;
    }
    TMessInfo header = withFlags(0xFFFFFFFF);
    HeaderSetGewicht(header, 2);
    EXPECT_EQ(HeaderGewicht(header), 2);
    EXPECT_FALSE(HeaderHasPhase(header));
}

TEST(HeaderFlagsTest, SetHasPhase) {
    const struct {
        std::uint32_t before;
        bool hasPhase;
        std::uint32_t after;
    } cases[] = {
        {0x00000000, false, 0x0004},
        {0xFFFFFFFF, true, 0xFFF3},
        {0xFFFFFFFF, false, 0xFFF7},
        {0x00000006, true, 0x0002}, // the weight stays
    };
    for (const auto& c : cases) {
        TMessInfo header = withFlags(c.before);
        HeaderSetHasPhase(header, c.hasPhase);
        EXPECT_EQ(header.Flags, c.after) << std::hex << c.before << " " << c.hasPhase;
        EXPECT_EQ(HeaderHasPhase(header), c.hasPhase);
    }
}

TEST(HeaderFlagsTest, ReadersLeaveTheHeaderAlone) {
    // The last digit 7 is binary 0111, so the weight is 3 and bit 2 says no phase; B is 1011, with
    // bit 2 clear.
    const TMessInfo header = withFlags(0x12345677);
    EXPECT_EQ(HeaderGewicht(header), 3);
    EXPECT_FALSE(HeaderHasPhase(header));
    EXPECT_TRUE(HeaderHasPhase(withFlags(0xFFFFFFFB)));
    EXPECT_EQ(header.Flags, 0x12345677u);
}

TEST(HeaderFlagsTest, PointValuePair) {
    // The first of the three values is not part of the pair.
    const TComplex pair = PointValuePair({1000.0, 0.5, -1.25});
    EXPECT_EQ(pair.re, 0.5);
    EXPECT_EQ(pair.im, -1.25);
}

} // namespace
} // namespace quorvel
