// Random drawing calls — coordinates, sizes, modes — on small bitmaps. Every routine must stay
// inside its pixel block whatever the input.

#include "graphics/bitmap32.h"
#include "graphics/polygon32.h"
#include "graphics/repaint_optimizer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace {

using namespace quorvel;

// Turns the fuzz bytes into drawing arguments, read front to back through one shared position.
// Running out is not an error: the missing bytes read as 0, so a call begun near the end still
// gets all its arguments.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // Four bytes, lowest first: 01 02 00 00 gives 0x0201, which is 513.
    std::int32_t i32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return static_cast<std::int32_t>(v);
    }
    // Mostly near the bitmap, sometimes anywhere in the 32-bit range.
    std::int32_t coord() {
        const std::uint8_t kind = byte();
        // Kinds 0 to 199 of 256 give -128 to 127; the byte 0xFF, for example, becomes -1.
        if (kind < 200) return static_cast<std::int8_t>(byte());
        return i32();
    }
    TFixed fixed() {
        const std::uint8_t kind = byte();
        // The 16-bit value times 256 stays between -8388608 and 8388352, so the product cannot
        // overflow 32 bits.
        if (kind < 200) return static_cast<std::int16_t>(byte() | (byte() << 8)) * 256;
        return i32();
    }
    // Hands over everything unread and moves the position to the end, so empty() is true
    // afterwards. The span points into the caller's data and copies nothing.
    std::span<const std::uint8_t> rest() {
        auto s = std::span<const std::uint8_t>(data_ + pos_, size_ - pos_);
        pos_ = size_;
        return s;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    // Never passes size_, which keeps the subtraction in rest() from wrapping.
    std::size_t pos_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    TBitmap32 a, b;
    // Sides run from 0 to 47, so bitmaps without any pixels are drawn on too.
    a.SetSize(in.byte() % 48, in.byte() % 48);
    b.SetSize(in.byte() % 48, in.byte() % 48);
    TTileGrid grid;
    // The grid has its own size, up to 255 each way, unrelated to either bitmap.
    TileGridSetSize(grid, {0, 0, in.byte(), in.byte()});
    int steps = 0;
    // At most 199 steps run, which bounds the time a long input can take. Bitmaps and grid live
    // across steps, so a clip rectangle or mode set in one step applies to later ones.
    while (!in.empty() && ++steps < 200) {
        TBitmap32& t = in.byte() % 2 == 0 ? a : b;
        const std::uint8_t op = in.byte();
        // Read for every operation, even those that use no colour, so each step begins with the
        // same six bytes: target, operation and four for the colour.
        const TColor32 c = static_cast<TColor32>(in.i32());
        switch (op % 26) {
        case 0:
            t.SetClipRect({in.coord(), in.coord(), in.coord(), in.coord()});
            break;
        case 1:
            t.SetCombineMode(in.byte() % 2 == 0 ? cmBlend : cmMerge);
            break;
        case 2:
            t.SetDrawMode(static_cast<TDrawMode>(in.byte() % 4));
            break;
        case 3:
            t.HorzLineClipped(in.coord(), in.coord(), in.coord(), c);
            break;
        case 4:
            t.VertBlendLineClipped(in.coord(), in.coord(), in.coord(), c);
            break;
        case 5:
            t.FillRectClipped(in.coord(), in.coord(), in.coord(), in.coord(), c);
            break;
        case 6:
            t.FrameRectClipped(in.coord(), in.coord(), in.coord(), in.coord(), c);
            break;
        case 7:
            t.DrawLineClipped(in.coord(), in.coord(), in.coord(), in.coord(), c, in.byte() & 1);
            break;
        case 8:
            t.BlendLineClipped(in.coord(), in.coord(), in.coord(), in.coord(), c, in.byte() & 1);
            break;
        case 9:
            t.SmoothLineFixedClipped(in.fixed(), in.fixed(), in.fixed(), in.fixed(), c,
                                     in.byte() & 1);
            break;
        case 10:
            t.SetPixelFixedClipped(in.fixed(), in.fixed(), c);
            break;
        case 11:
            t.SetPixelSubpixel(in.coord(), in.coord(), c);
            break;
        case 12:
            t.PutPixel(in.coord(), in.coord(), c);
            break;
        case 13:
            t.BlendPixel(in.coord(), in.coord(), c);
            break;
        case 14:
            t.HorzLine(in.coord(), in.coord(), in.coord(), c);
            break;
        case 15:
            t.FillRect(in.coord(), in.coord(), in.coord(), in.coord(), c);
            break;
        case 16: {
            // Zero to four entries, so an empty pattern is also set and then drawn with.
            TArrayOfColor32 pattern(in.byte() % 5, c);
            t.SetStippleColors(pattern);
            // The increment may be zero or negative: a coordinate of -14 gives -2.
            t.StippleIncrement = static_cast<float>(in.coord()) / 7.0f;
            t.VertStippleLineClipped(in.coord(), in.coord(), in.coord());
            break;
        }
        case 17: {
            // One to three contours of 0 to 11 points each, which includes contours with too few
            // points to enclose an area.
            TArrayOfArrayOfFixedPoint contours(1 + in.byte() % 3);
            for (auto& contour : contours) {
                const int n = in.byte() % 12;
                for (int i = 0; i < n; ++i)
                    contour.push_back({in.fixed(), in.fixed()});
            }
            // One byte steers the whole case. For 0x13, bit 0 picks the smooth fill, 9 % 5 gives 4
            // as its fifth argument, and bit 4 selects FillWinding.
            const std::uint8_t mode = in.byte();
            if (mode & 1)
                FillContoursSmooth(t, contours, c, nullptr, (mode >> 1) % 5,
                                   (mode & 0x10) != 0 ? FillWinding : FillAlternate);
            else
                FillContoursPlain(t, contours, c, nullptr,
                                  (mode & 0x10) != 0 ? FillWinding : FillAlternate);
            // Both polyline routines run on the same contours whichever fill was chosen.
            PolylinesSmooth(t, contours, c, nullptr, (mode & 0x20) != 0);
            PolylinesPlain(t, contours, c, nullptr, (mode & 0x40) != 0);
            break;
        }
        case 18: {
            TPolygon32 p;
            const int n = in.byte() % 10;
            for (int i = 0; i < n; ++i)
                p.Add({in.fixed(), in.fixed()});
            p.Closed = in.byte() & 1;
            // The second argument lies between 0 and 1.275, and a polygon with no points is
            // expanded as well.
            auto grown = p.Expand(in.fixed(), static_cast<float>(in.byte()) / 200.0f);
            auto outline = grown->MakeOutline();
            outline->Antialiased = in.byte() & 1;
            // Flipping the top bit guarantees that the two colours differ.
            outline->Draw(t, c, c ^ 0x80000000u);
            break;
        }
        case 19: {
            // The source is the bitmap that is not the target, so this case never draws a bitmap
            // onto itself.
            TBitmap32& other = &t == &a ? b : a;
            other.SetMasterAlpha(in.byte());
            other.SetOuterColor(c);
            other.DrawOnto(&t, in.coord(), in.coord());
            break;
        }
        case 20:
            // The source is fixed to a, so when the target is a as well, the block is transferred
            // within one bitmap and the rectangles may overlap.
            TransferBlock(&t, in.coord(), in.coord(),
                          {in.coord(), in.coord(), in.coord(), in.coord()}, &a,
                          {in.coord(), in.coord(), in.coord(), in.coord()},
                          static_cast<TDrawMode>(in.byte() % 3));
            break;
        case 21:
            (void)t.ReadPixelFixedClipped(in.fixed(), in.fixed());
            break;
        case 22:
            t.SetWrapMode(static_cast<TWrapMode>(in.byte() % 3));
            (void)t.ReadPixelFixedWrapped(in.fixed(), in.fixed());
            (void)t.ReadPixelSubpixel(in.coord(), in.coord());
            break;
        case 23:
            // Rectangles and lines gather in the grid over the steps, until case 24 reads them
            // out.
            TileGridAddRect(grid, {in.coord(), in.coord(), in.coord(), in.coord()}, in.byte() & 1);
            TileGridAddLine(grid, in.coord(), in.coord(), in.coord(), in.coord(), in.byte() % 4,
                            in.byte() & 1);
            break;
        case 24: {
            TRectList list;
            TileGridToRects(grid, &list, false, in.byte() & 1);
            break;
        }
        case 25:
            // Only byte values divisible by 8 take this branch, because rest() uses up the input
            // and ends the loop. With the input already exhausted, byte() gives 0 and ReadData
            // gets an empty span.
            if (in.byte() % 8 == 0) {
                t.ReadData(in.rest());
            } else {
                // A resize that throws does not end the run; the next step goes on with the same
                // bitmaps.
                try {
                    t.SetSize(in.byte() % 48, in.byte() % 48);
                } catch (...) {
                }
            }
            break;
        }
    }
    return 0;
}
