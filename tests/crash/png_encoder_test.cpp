/*
 * Tests the palette PNG writer and the saving of screenshots by reading the files back with a
 * separate Python script, so an error in the encoder is not hidden by a matching one in a decoder
 * of its own. Pictures are built from a colour function, reduced to a palette and encoded; the
 * script's text output then becomes a DecodedPng to compare with the source. The screenshot test
 * works on a callback and a held picture that outlive each call, so it clears both before and
 * after.
 */
#include "crash/png_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "support/oracle.h"
#include "support/temp_dir.h"

namespace quorvel::crash {
namespace {

using test::readFile;
using test::readLines;
using test::runOracle;
using test::TempDir;

// What the script read from a file. Palette entries are 0xRRGGBB, and rows hold indices into the
// palette, not colours. The zero defaults make a failed decode show up as a mismatch.
struct DecodedPng {
    int width = 0, height = 0, depth = 0, colourType = 0;
    std::vector<std::size_t> idatLengths;
    std::vector<std::uint32_t> palette;
    std::vector<std::vector<int>> rows;
};

// The script writes the size, depth and colour type on the first line, the IDAT lengths on the
// second, the palette in hex on the third, and then one line of indices for each row. With fewer
// than three lines the empty result is returned. File names are fixed, so a second call in the
// same folder overwrites the first.
DecodedPng Decode(const TempDir& dir, const std::vector<std::uint8_t>& png) {
    const auto file = dir / "x.png";
    test::writeFile(file, std::string(png.begin(), png.end()));
    const auto out = dir / "decoded.txt";
    const auto log = dir / "log.txt";
    EXPECT_TRUE(runOracle("crash_png_read.py", {file.string(), out.string()}, log))
        << readFile(log);
    DecodedPng d;
    const auto lines = readLines(out);
    if (lines.size() < 3) return d;
    std::istringstream(lines[0]) >> d.width >> d.height >> d.depth >> d.colourType;
    std::istringstream idat(lines[1]);
    for (std::size_t n; idat >> n;)
        d.idatLengths.push_back(n);
    std::istringstream plte(lines[2]);
    for (std::string hex; plte >> hex;)
        d.palette.push_back(std::stoul(hex, nullptr, 16));
    for (std::size_t i = 3; i < lines.size(); ++i) {
        std::istringstream row(lines[i]);
        d.rows.emplace_back();
        for (int v; row >> v;)
            d.rows.back().push_back(v);
    }
    return d;
}

// Pixels are stored row by row, so (x, y) lies at y * w + x, which is how the tests look them up.
ScreenshotImage Picture(int w, int h, const std::function<std::uint32_t(int, int)>& colour) {
    ScreenshotImage image{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.pixels.push_back(colour(x, y));
    return image;
}

// A picture with at most 256 colours keeps every colour exactly, and the decoded indices give back
// every pixel; the width is the picture's, not a 4-byte-aligned stride.
TEST(PalettePng, FewColoursAreKeptExactly) {
    TempDir dir;
    // 13 * 7 = 91 different colours, well within 256. The largest parts, 12 * 19 = 228 and 6 * 31
    // = 186, fit a byte, so no channel spills into the next. The top byte is set to show that it
    // does not reach the palette.
    const auto image = Picture(13, 7, [](int x, int y) {
        return 0xFF000000u | static_cast<std::uint32_t>((x * 19) << 16 | (y * 31) << 8 | (x ^ y));
    });
    const auto png = EncodePalettePNG(ReduceToPalette(image));
    const auto d = Decode(dir, png);
    EXPECT_EQ(d.width, 13);
    EXPECT_EQ(d.height, 7);
    EXPECT_EQ(d.depth, 8);
    EXPECT_EQ(d.colourType, 3);
    // The palette is written with 256 entries although the picture uses 91.
    ASSERT_EQ(d.palette.size(), 256u);
    ASSERT_EQ(d.rows.size(), 7u);
    for (int y = 0; y < 7; ++y) {
        ASSERT_EQ(d.rows[y].size(), 13u);
        for (int x = 0; x < 13; ++x)
            EXPECT_EQ(d.palette[d.rows[y][x]], image.pixels[y * 13 + x] & 0xFFFFFF)
                << x << "," << y;
    }
}

// More colours than the palette holds: the tree stays at 256 leaves or fewer, and each pixel maps
// to a table colour close to its own.
TEST(PalettePng, ManyColoursReduceTo256Nearby) {
    TempDir dir;
    // Red and green alone make 256 * 64 = 16384 different colours. The top byte stays zero, so p
    // >> 16 below is the red value without a mask.
    const auto image = Picture(256, 64, [](int x, int y) {
        return static_cast<std::uint32_t>(x << 16 | (y * 4) << 8 | ((x + y) & 0xFF));
    });
    OctreeQuantizer tree;
    std::size_t maxLeaves = 0;
    for (auto p : image.pixels) {
        tree.AddColour(p >> 16, (p >> 8) & 0xFF, p & 0xFF);
        // Measured after each colour, as the limit has to hold while the tree grows and not just
        // at the end.
        maxLeaves = std::max<std::size_t>(maxLeaves, tree.LeafCount());
    }
    EXPECT_LE(maxLeaves, 256u);
    EXPECT_LE(tree.ColourTable().size(), 256u);
    EXPECT_GT(tree.ColourTable().size(), 16u);
    const auto d = Decode(dir, EncodePalettePNG(ReduceToPalette(image)));
    ASSERT_EQ(d.rows.size(), 64u);
    double worst = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; ++x) {
            const auto want = image.pixels[y * 256 + x];
            const auto got = d.palette[d.rows[y][x]];
            // The conversion to double comes before the subtraction; in unsigned arithmetic a
            // smaller first value would wrap to a huge one.
            const double dr = double(want >> 16 & 0xFF) - (got >> 16 & 0xFF);
            const double dg = double(want >> 8 & 0xFF) - (got >> 8 & 0xFF);
            const double db = double(want & 0xFF) - (got & 0xFF);
            worst = std::max(worst, std::sqrt(dr * dr + dg * dg + db * db));
        }
    // The distance is taken over the three channels together: 27 off in each gives about 46.8 and
    // passes, 28 gives about 48.5 and fails.
    EXPECT_LT(worst, 48.0);
}

// Compressed data beyond one chunk goes out in several IDAT chunks of the full size but the last,
// which together decode as one stream.
TEST(PalettePng, LargeDataSpansSeveralIdatChunks) {
    TempDir dir;
    std::uint32_t seed = 12345;
    // A fixed seed gives the same noise in each run. Noise hardly compresses, so the 300 * 200 =
    // 60000 indices need several chunks of 4096 bytes. The shift by 8 drops the low bits, which
    // repeat quickly in such a generator.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    const auto image = Picture(300, 200, [&](int, int) { return next() >> 8 & 0xFFFFFF; });
    const std::size_t chunk = 4096;
    const auto d = Decode(dir, EncodePalettePNG(ReduceToPalette(image), chunk));
    ASSERT_GE(d.idatLengths.size(), 3u);
    for (std::size_t i = 0; i + 1 < d.idatLengths.size(); ++i)
        EXPECT_EQ(d.idatLengths[i], chunk);
    EXPECT_LE(d.idatLengths.back(), chunk);
    EXPECT_EQ(d.rows.size(), 200u);
}

// 0xCBF43926 is the published CRC-32 result for the digits "123456789".
TEST(PngCrc32, MatchesTheStandardCheckValue) {
    const std::string text = "123456789";
    EXPECT_EQ(PngCrc32(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
              0xCBF43926u);
}

TEST(Screenshot, CapturesThroughTheCallbackAndSavesOnlyWithAPicture) {
    TempDir dir;
    // Drops whatever an earlier test left, so that the failures below come from having neither a
    // callback nor a picture.
    ReleaseScreenshot();
    SetScreenshotCallback({});
    EXPECT_FALSE(CaptureScreenshot());
    EXPECT_FALSE(SaveScreenshotPNG(dir / "none.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "none.png"));

    SetScreenshotCallback([](ScreenshotImage& image) {
        image.width = 0; // a window of zero width still gives a picture one pixel wide
        image.height = 3;
        // The pixels stay empty although the height is 3, so saving must cope with a picture that
        // has fewer pixels than its size asks for.
        image.pixels.clear();
        return true;
    });
    ASSERT_TRUE(CaptureScreenshot());
    // A picture is held at this point, so the refusal comes from the empty path alone.
    EXPECT_FALSE(SaveScreenshotPNG(""));
    ASSERT_TRUE(SaveScreenshotPNG(dir / "Screenshot.png"));
    const std::string bytes = readFile(dir / "Screenshot.png");
    const auto d = Decode(dir, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_EQ(d.width, 1);
    EXPECT_EQ(d.height, 3);
    ReleaseScreenshot();
    EXPECT_FALSE(HasScreenshot());
    SetScreenshotCallback({});
}

} // namespace
} // namespace quorvel::crash
