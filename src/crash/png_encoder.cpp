/*
 * Turns a captured picture into a 256-colour PNG and keeps the one picture that is waiting to be
 * saved. CaptureScreenshot stores what the callback drew; SaveScreenshotPNG passes it through
 * ReduceToPalette, which feeds the pixels to the octree and maps them to its colour table, and
 * then through EncodePalettePNG. The callback and the picture share one mutex, so capture, save
 * and release exclude each other. Saving does not release the picture, which stays until
 * ReleaseScreenshot or the next capture.
 */
#include "crash/png_encoder.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <zlib.h>

namespace quorvel::crash {

// The sums and the count belong to leaves: an inner node holds zeros until Reduce merges its
// children into it.
struct OctreeQuantizer::Node {
    bool leaf = false;
    std::uint64_t count = 0;
    std::uint64_t red = 0, green = 0, blue = 0;
    std::array<std::unique_ptr<Node>, 8> children;
};

OctreeQuantizer::OctreeQuantizer() : root_(std::make_unique<Node>()) {
    reducible_[0].push_back(root_.get());
}
OctreeQuantizer::~OctreeQuantizer() = default;

// Walks down one bit of each channel per level, highest bit first, and adds the colour to the leaf
// it reaches. For (200, 100, 50) the top bits are 1, 0, 0, so child 4; the next bits are 1, 1, 0,
// so child 6. A leaf made by an earlier merge ends the walk early and takes in the colour.
void OctreeQuantizer::AddColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    Node* node = root_.get();
    for (int depth = 0; depth < 8 && !node->leaf; ++depth) {
        const int bit = 7 - depth;
        const int index = 4 * ((red >> bit) & 1) + 2 * ((green >> bit) & 1) + ((blue >> bit) & 1);
        auto& child = node->children[index];
        if (!child) {
            child = std::make_unique<Node>();
            if (depth + 1 == 8) {
                child->leaf = true;
                ++leafCount_;
            } else {
                // Newest first: the back of the vector is the newest node.
                reducible_[depth + 1].push_back(child.get());
            }
        }
        node = child.get();
    }
    ++node->count;
    node->red += red;
    node->green += green;
    node->blue += blue;
    // One merge may not be enough: a node with a single child becomes a leaf in its place and
    // leaves the count unchanged.
    while (leafCount_ > 256)
        Reduce();
}

// Merges the newest node of the deepest level that still has inner nodes into one leaf. Its
// children are leaves by then, since every inner node below it would have been on a deeper list.
void OctreeQuantizer::Reduce() {
    int level = 7;
    while (level > 0 && reducible_[level].empty())
        --level;
    if (reducible_[level].empty()) return;
    Node* node = reducible_[level].back();
    reducible_[level].pop_back();
    int children = 0;
    for (auto& child : node->children) {
        if (!child) continue;
        node->count += child->count;
        node->red += child->red;
        node->green += child->green;
        node->blue += child->blue;
        ++children;
        child.reset();
    }
    // The deepest level with a reducible node is reduced first, so the freed subtree holds no node
    // of a reducible list.
    node->leaf = true;
    // The node's own leaf replaces those of its children: three children lower the count by two.
    leafCount_ += 1 - children;
}

std::vector<PaletteColour> OctreeQuantizer::ColourTable() const {
    std::vector<PaletteColour> table;
    std::function<void(const Node*)> walk = [&](const Node* node) {
        if (node->leaf) {
            // The means are rounded down: two pixels with red 10 and 13 give 23 / 2 = 11.
            if (node->count > 0 && table.size() < 256)
                table.push_back({static_cast<std::uint8_t>(node->red / node->count),
                                 static_cast<std::uint8_t>(node->green / node->count),
                                 static_cast<std::uint8_t>(node->blue / node->count)});
            return;
        }
        for (const auto& child : node->children)
            if (child) walk(child.get());
    };
    walk(root_.get());
    return table;
}

PaletteImage ReduceToPalette(const ScreenshotImage& image) {
    PaletteImage out;
    out.width = image.width;
    out.height = image.height;
    OctreeQuantizer tree;
    for (std::uint32_t p : image.pixels)
        tree.AddColour(static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                       static_cast<std::uint8_t>(p));
    const auto table = tree.ColourTable();
    std::copy(table.begin(), table.end(), out.palette.begin());
    // Every pixel takes the nearest table colour; a screen has few distinct colours, so the
    // answers are kept.
    std::unordered_map<std::uint32_t, std::uint8_t> nearest;
    out.indices.resize(image.pixels.size());
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        // Alpha is dropped, so pixels that differ only in it share one cached answer.
        const std::uint32_t rgb = image.pixels[i] & 0xFFFFFFu;
        auto found = nearest.find(rgb);
        if (found == nearest.end()) {
            const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
            int best = 0;
            long bestDistance = -1;
            // Searches the table and not the 256 palette entries, so an unused black entry is not
            // chosen. On equal distance the earlier entry wins.
            for (std::size_t k = 0; k < table.size(); ++k) {
                const long dr = r - table[k].red, dg = g - table[k].green, db = b - table[k].blue;
                const long distance = dr * dr + dg * dg + db * db;
                if (bestDistance < 0 || distance < bestDistance) {
                    bestDistance = distance;
                    best = static_cast<int>(k);
                }
            }
            found = nearest.emplace(rgb, static_cast<std::uint8_t>(best)).first;
        }
        out.indices[i] = found->second;
    }
    return out;
}

// The complement on entry and exit lets a caller continue a checksum: pass the result for the
// first part as `crc` with the second part.
std::uint32_t PngCrc32(const std::uint8_t* bytes, std::size_t length, std::uint32_t crc) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = ~crc;
    for (std::size_t i = 0; i < length; ++i)
        c = table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

namespace {

// PNG numbers are big-endian: 258 goes out as 0, 0, 1, 2.
void PutUint32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void PutChunk(std::vector<std::uint8_t>& out, const char type[4], const std::uint8_t* data,
              std::size_t length) {
    PutUint32(out, static_cast<std::uint32_t>(length));
    // The checksum covers the type and the data but not the length, so it starts behind the length
    // field.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + length);
    PutUint32(out, PngCrc32(out.data() + start, length + 4));
}

} // namespace

std::vector<std::uint8_t> EncodePalettePNG(const PaletteImage& image, std::size_t idatSize) {
    const int width = std::max(image.width, 1);
    const int height = std::max(image.height, 1);
    std::vector<std::uint8_t> png = {137, 80, 78, 71, 13, 10, 26, 10};
    std::vector<std::uint8_t> header;
    PutUint32(header, static_cast<std::uint32_t>(width));
    PutUint32(header, static_cast<std::uint32_t>(height));
    // Bit depth 8, colour type 3 (palette), then the standard compression and filter methods and
    // no interlacing.
    header.insert(header.end(), {8, 3, 0, 0, 0});
    PutChunk(png, "IHDR", header.data(), header.size());
    std::vector<std::uint8_t> palette;
    for (const auto& c : image.palette)
        palette.insert(palette.end(), {c.red, c.green, c.blue});
    PutChunk(png, "PLTE", palette.data(), palette.size());

    z_stream stream{};
    deflateInit(&stream, 9);
    // `idatSize` must be above zero, because deflate advances only while it has room to write.
    std::vector<std::uint8_t> buffer(idatSize);
    stream.next_out = buffer.data();
    stream.avail_out = static_cast<uInt>(buffer.size());
    auto flushFull = [&] {
        if (stream.avail_out == 0) {
            PutChunk(png, "IDAT", buffer.data(), buffer.size());
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
        }
    };
    // Only the bytes from index 1 on are rewritten per row, so the filter byte stays 0.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) + 1, 0);
    for (int y = 0; y < height; ++y) {
        // Filter byte 0, then the row's indices (a missing pixel reads as entry 0).
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * image.width + x;
            row[x + 1] = (x < image.width && y < image.height && i < image.indices.size())
                             ? image.indices[i]
                             : 0;
        }
        stream.next_in = row.data();
        stream.avail_in = static_cast<uInt>(row.size());
        // deflate stops early when the buffer fills; the rest of the row follows once flushFull
        // has emptied it.
        while (stream.avail_in > 0) {
            deflate(&stream, Z_NO_FLUSH);
            flushFull();
        }
    }
    for (;;) {
        const int result = deflate(&stream, Z_FINISH);
        if (result == Z_STREAM_END) break;
        flushFull();
        if (result != Z_OK && result != Z_BUF_ERROR) break;
    }
    // A stream that ends just as the buffer fills leaves the loop before flushFull, so a full last
    // chunk is written here too.
    const std::size_t rest = buffer.size() - stream.avail_out;
    if (rest > 0) PutChunk(png, "IDAT", buffer.data(), rest);
    deflateEnd(&stream);
    PutChunk(png, "IEND", nullptr, 0);
    return png;
}

namespace {

struct ScreenshotState {
    std::mutex lock;
    ScreenshotCallback callback;
    std::unique_ptr<ScreenshotImage> image;
};
ScreenshotState& Screenshot() {
    static ScreenshotState state;
    return state;
}

} // namespace

void SetScreenshotCallback(ScreenshotCallback callback) {
    std::lock_guard guard(Screenshot().lock);
    Screenshot().callback = std::move(callback);
}

bool CaptureScreenshot() {
    auto& state = Screenshot();
    std::lock_guard guard(state.lock);
    // The old picture goes first, so a failed capture leaves none instead of an outdated one.
    state.image.reset();
    if (!state.callback) return false;
    auto image = std::make_unique<ScreenshotImage>();
    try {
        // The callback runs with the lock held and must not call the screenshot functions here:
        // the mutex is not recursive.
        if (!state.callback(*image)) return false;
    } catch (...) {
        return false;
    }
    image->width = std::max(image->width, 1);
    image->height = std::max(image->height, 1);
    // Fits the pixels to the size, as ReduceToPalette takes one index per pixel: missing ones
    // become 0, surplus ones are cut.
    image->pixels.resize(static_cast<std::size_t>(image->width) * image->height, 0);
    state.image = std::move(image);
    return true;
}

bool SaveScreenshotPNG(const std::filesystem::path& file) {
    if (file.empty()) return false;
    auto& state = Screenshot();
    std::lock_guard guard(state.lock);
    if (!state.image) return false;
    const auto png = EncodePalettePNG(ReduceToPalette(*state.image));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(png.data()), png.size());
    if (out && out.flush()) return true;
    // Removes a partly written file; the error_code overload keeps a failed removal from throwing.
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return false;
}

void ReleaseScreenshot() {
    std::lock_guard guard(Screenshot().lock);
    Screenshot().image.reset();
}

bool HasScreenshot() {
    std::lock_guard guard(Screenshot().lock);
    return Screenshot().image != nullptr;
}

} // namespace quorvel::crash
