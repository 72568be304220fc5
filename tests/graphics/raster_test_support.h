#pragma once

// Helpers shared by the raster library's tests.

#include "graphics/bitmap32.h"

#include <cstdint>
#include <vector>

namespace quorvel::test {

// Records every area notification of a bitmap.
struct AreaRecorder {
    struct Entry {
        TRect area;
        std::uint32_t info;
    };
    std::vector<Entry> entries;

    void attach(TBitmap32& bitmap) {
        bitmap.OnAreaChanged = [this](TBitmap32&, const TRect& area, std::uint32_t info) {
            entries.push_back({area, info});
        };
    }
};

// Number of pixels that differ from the background.
inline int countChanged(const TBitmap32& bitmap, TColor32 background) {
    int n = 0;
    for (std::int32_t y = 0; y < bitmap.Height(); ++y)
        for (std::int32_t x = 0; x < bitmap.Width(); ++x)
            if (bitmap.ReadPixel(x, y) != background) ++n;
    return n;
}

} // namespace quorvel::test
