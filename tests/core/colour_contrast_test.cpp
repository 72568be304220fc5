#include "core/colour_contrast.h"
#include "core/colour_scheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quorvel {
// Named, as the test files of a folder are compiled together.
namespace colour_contrast {

// 0x00BBGGRR from the web's #RRGGBB.
constexpr std::uint32_t web(std::uint32_t rgb) {
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

// The guidelines' own examples and the ends of the scale.
TEST(ColourContrast, RatiosOfKnownPairs) {
    struct Case {
        std::uint32_t a, b;
        double ratio;
    };
    for (const Case& c :
         {Case{web(0x000000), web(0xFFFFFF), 21.0}, Case{web(0x777777), web(0xFFFFFF), 4.48},
          Case{web(0x767676), web(0xFFFFFF), 4.54}, Case{web(0xFF0000), web(0xFFFFFF), 4.00},
          Case{web(0x0000FF), web(0x000000), 2.44}, Case{web(0x123456), web(0x123456), 1.0}}) {
        EXPECT_NEAR(ContrastRatio(c.a, c.b), c.ratio, 0.006) << std::hex << c.a << " " << c.b;
        EXPECT_NEAR(ContrastRatio(c.b, c.a), c.ratio, 0.006);
    }
}

// A colour already readable is kept; one that is not is moved towards white or black, by the
// least share that reaches the ratio, so that it keeps its hue.
TEST(ColourContrast, ReadableTextKeepsItsHue) {
    EXPECT_EQ(ReadableTextColour(web(0x000000), web(0xFFFFFF)), web(0x000000));
    EXPECT_EQ(ReadableTextColour(web(0xFFC140), web(0x1F1F1F)), web(0xFFC140));
    struct Case {
        std::uint32_t text, background;
    };
    for (const Case& c :
         {Case{0x316464, 0x6A6A6A}, Case{0xD58F00, 0x6A6A6A}, Case{0xFFFFFF, 0xD5FFD5},
          Case{0xFFFFFF, 0xFFFFFF}, Case{0x000000, 0x000000}, Case{0x808080, 0x777777},
          Case{0x158AFF, 0x6A6A6A}, Case{0x00D500, 0xFFFFFF}}) {
        SCOPED_TRACE(std::to_string(c.text) + " on " + std::to_string(c.background));
        const std::uint32_t out = ReadableTextColour(c.text, c.background);
        EXPECT_GE(ContrastRatio(out, c.background), kReadableTextContrast);
        // Each channel moved by the same share of its way to the end it went to.
        const bool lighter = RelativeLuminance(out) > RelativeLuminance(c.text);
        double share = -1.0;
        for (const int shift : {0, 8, 16}) {
            const int from = static_cast<int>((c.text >> shift) & 0xFF);
            const int to = static_cast<int>((out >> shift) & 0xFF);
            const int room = lighter ? 255 - from : from;
            if (room < 16) continue;
            const double s = std::abs(to - from) / static_cast<double>(room);
            if (share < 0.0) share = s;
            EXPECT_NEAR(s, share, 0.02);
        }
        // No more than it takes: a step less falls short.
        if (share > 0.02) {
            std::uint32_t less = 0;
            for (const int shift : {0, 8, 16}) {
                const double from = (c.text >> shift) & 0xFF;
                const double end = lighter ? 255.0 : 0.0;
                less |=
                    static_cast<std::uint32_t>(std::lround(from + (end - from) * (share - 0.02)))
                    << shift;
            }
            EXPECT_LT(ContrastRatio(less, c.background), kReadableTextContrast);
        }
    }
}

// Every pairing of text and background the read-outs use, in every factory preset, as the
// scheme gives them.
TEST(ColourContrast, EveryPresetsReadoutPairsBecomeReadable) {
    struct Pair {
        int text, background;
    };
    const Pair pairs[] = {{14, 15}, {14, 1}, {2, 23}, {5, 23}, {9, 23}, {13, 23}, {24, 23},
                          {4, 1},   {4, 22}, {4, 23}, {27, 1}, {28, 1}, {29, 1},  {30, 1},
                          {31, 1},  {32, 1}, {33, 1}, {34, 1}, {35, 1}, {36, 1}};
    for (int k = 0; k < kSchemePresetCount; ++k) {
        TGUIScheme s;
        TZORGUI::DefaultScheme(k, s);
        for (const Pair& p : pairs) {
            SCOPED_TRACE("preset " + std::to_string(k) + ": colour " + std::to_string(p.text) +
                         " on " + std::to_string(p.background));
            const std::int32_t out = ReadableSchemeText(s.Color(p.text), s.Color(p.background));
            EXPECT_GE(ContrastRatio(static_cast<std::uint32_t>(out),
                                    static_cast<std::uint32_t>(s.Color(p.background))),
                      kReadableTextContrast);
        }
    }
}

} // namespace colour_contrast
} // namespace quorvel
