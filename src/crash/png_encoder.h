#pragma once

// The report screenshot: a picture of the screen captured when an error is handled, reduced to 256
// colours with an octree and written as a palette PNG.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::crash {

// A captured picture: width × height pixels, rows from the top, each pixel 0xAARRGGBB.
struct ScreenshotImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

struct PaletteColour {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const PaletteColour&) const = default;
};

// Octree colour reduction: pixels are inserted one by one and the tree is reduced after each
// insertion, so it never holds more than 257 leaves.
class OctreeQuantizer {
public:
    OctreeQuantizer();
    ~OctreeQuantizer();
    OctreeQuantizer(const OctreeQuantizer&) = delete;
    OctreeQuantizer& operator=(const OctreeQuantizer&) = delete;

    void AddColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    int LeafCount() const { return leafCount_; }
    // The leaves' mean colours in depth-first order (at most 256).
    std::vector<PaletteColour> ColourTable() const;

private:
    struct Node;
    void Reduce();
    std::unique_ptr<Node> root_;
    int leafCount_ = 0;
    std::array<std::vector<Node*>, 8> reducible_;
};

// The 256-entry palette of a picture (unused entries black) and each pixel's index into it, the
// nearest palette colour.
struct PaletteImage {
    int width = 0;
    int height = 0;
    std::array<PaletteColour, 256> palette{};
    std::vector<std::uint8_t> indices; // width × height, rows from the top
};
PaletteImage ReduceToPalette(const ScreenshotImage& image);

// The PNG file of an 8-bit palette picture. The zlib stream goes out in IDAT chunks of at most
// idatSize bytes (262143 in the report files).
std::vector<std::uint8_t> EncodePalettePNG(const PaletteImage& image,
                                           std::size_t idatSize = 262143);

// The PNG chunk CRC-32 (reflected polynomial 0xEDB88320, initial all ones, final complement).
std::uint32_t PngCrc32(const std::uint8_t* bytes, std::size_t length, std::uint32_t crc = 0);

// The screen capture is the user interface's business: it sets a callback that fills the picture
// (with the focus frame and the mouse cursor drawn in) and returns false when it cannot.
using ScreenshotCallback = std::function<bool(ScreenshotImage&)>;
void SetScreenshotCallback(ScreenshotCallback callback);

// Captures the picture through the callback and keeps it until ReleaseScreenshot. True when a
// picture is held afterwards.
bool CaptureScreenshot();
// Writes the held picture as a palette PNG; nothing for an empty name or without a picture; a
// failure to save leaves no file and is not reported. True when the file was written.
bool SaveScreenshotPNG(const std::filesystem::path& file);
void ReleaseScreenshot();
bool HasScreenshot();

} // namespace quorvel::crash
