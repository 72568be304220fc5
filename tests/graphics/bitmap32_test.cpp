// TBitmap32: size, notifications, clipping, runs and rectangles, draw modes, persistence, text
// through a fake renderer, and the rectangle and colour helpers.

#include "graphics/bitmap32.h"
#include "graphics/resamplers.h"
#include "raster_test_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvel {
namespace {

using test::AreaRecorder;
using test::countChanged;

TEST(Bitmap32, DefaultsAfterCreate) {
    TBitmap32 b;
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.DrawMode(), dmOpaque);
    EXPECT_EQ(b.CombineMode(), cmBlend);
    EXPECT_EQ(b.WrapMode(), wmClamp);
    EXPECT_EQ(b.MasterAlpha(), 255u);
    // The outer colour is what reads outside the bitmap return, so by default they give 0, which
    // is fully transparent.
    EXPECT_EQ(b.OuterColor(), 0u);
    EXPECT_EQ(b.PenColor, 0xFFFFFFFFu);
    EXPECT_EQ(b.StippleIncrement, 1.0f);
    EXPECT_EQ(b.ResamplerClassName(), "TNearestResampler");
}

TEST(Bitmap32, SetSizeWithNegativeAndEqualSizes) {
    TBitmap32 b;
    int changes = 0, resizes = 0;
    b.OnChange = [&] { ++changes; };
    b.OnResize = [&] { ++resizes; };
    // A negative width becomes 0 while the height is kept. The result is 0 x 10, which counts as a
    // change of size but is still empty and has no pixel memory.
    EXPECT_TRUE(b.SetSize(-5, 10));
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 10);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.Bits(), nullptr);
    EXPECT_TRUE(b.SetSize(20, 10));
    EXPECT_FALSE(b.IsEmpty());
    const int before = changes;
    // Asking for the present size returns false and calls neither handler. That leaves two resizes
    // so far, to 0 x 10 and to 20 x 10.
    EXPECT_FALSE(b.SetSize(20, 10));
    EXPECT_EQ(changes, before);
    EXPECT_EQ(resizes, 2);
    b.SetWidth(7);
    EXPECT_EQ(b.Width(), 7);
    EXPECT_EQ(b.Height(), 10);
    b.SetHeight(3);
    EXPECT_EQ(b.GetExtentRect(), (TRect{0, 0, 7, 3}));
    b.Delete();
    EXPECT_TRUE(b.IsEmpty());
}

TEST(Bitmap32, FailedAllocationLeavesAnEmptyBitmapThatNothingWritesThrough) {
    TBitmap32 b;
    b.SetSize(4, 4);
    // This asks for 10,000,000,000 pixels, about 40 GB at four bytes each. The throw must not
    // leave the old 4 x 4 size behind, because the drawing calls below clip against the stored
    // size.
    EXPECT_THROW(b.SetSize(100000, 100000), std::runtime_error);
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 0);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.ClipRect(), (TRect{0, 0, 0, 0}));
    // None of these may reach memory.
    b.FillRect(0, 0, 10, 10, 0xFFFFFFFF);
    b.FillRectClipped(0, 0, 10, 10, 0xFFFFFFFF);
    b.HorzLine(0, 0, 10, 1);
    b.VertLineClipped(0, 0, 10, 1);
    b.DrawLineClipped(0, 0, 9, 3, 1);
    b.SmoothLineFixedClipped(0, 0, FixedFromInt(9), FixedFromInt(3), 0xFFFFFFFF);
    b.SetPixelSubpixel(0, 0, 0xFFFFFFFF);
    b.BlendPixel(0, 0, 0xFFFFFFFF);
    b.Clear(0);
    b.SetAllAlpha(255);
    EXPECT_EQ(b.ReadPixel(0, 0), b.OuterColor());
    EXPECT_EQ(b.PixelAddress(0, 0), nullptr);
}

TEST(Bitmap32, UnclippedRoutinesStayInsideTheBitmapWhateverTheInput) {
    TBitmap32 b;
    b.SetSize(8, 8);
    b.Clear(0);
    const std::int32_t big = std::numeric_limits<std::int32_t>::max();
    const std::int32_t small = std::numeric_limits<std::int32_t>::min();
    // Coordinates at the integer limits must be clamped before any width or offset is computed
    // from them, since a difference such as big - small does not fit in 32 bits.
    b.HorzLine(small, 3, big, 0xFFFFFFFF);
    b.VertLine(2, small, big, 0xFFFFFFFF);
    b.FillRect(small, small, 2, 1, 0xFFFFFFFF);
    b.PutPixel(big, small, 0xFFFFFFFF);
    b.BlendPixel(-1, 8, 0xFFFFFFFF);
    b.SetPixelSubpixel(small, big, 0xFFFFFFFF);
    // Sub-pixel positions count 256 to a pixel, so this is 7.5 in both directions. Of the pixels 7
    // and 8 it touches each way, only (7, 7) exists, and the rest must be dropped.
    b.SetPixelSubpixel(7 * 256 + 128, 7 * 256 + 128, 0xFFFFFFFF);
    EXPECT_EQ(b.ReadPixel(big, 0), b.OuterColor());
    // Row 3, column 2, two pixels of the corner block and the sub-pixel corner; nothing else.
    EXPECT_EQ(countChanged(b, 0), 8 + 7 + 2 + 1);
}

TEST(Bitmap32, FrameRectPixelCounts) {
    // Right and bottom are exclusive. From 2 x 2 upwards a frame has 2 * width + 2 * height - 4
    // pixels, the corners counting once: 5 x 3 gives 10 + 6 - 4 = 12. The last case gives 0
    // because all four edges lie outside the 20 x 20 bitmap, and clipping must not pull them in to
    // its border.
    struct Case {
        TRect rect;
        int pixels;
    } cases[] = {{{0, 0, 1, 1}, 1},  {{0, 0, 2, 2}, 4}, {{0, 0, 3, 3}, 8},
                 {{2, 2, 7, 5}, 12}, {{0, 0, 0, 5}, 0}, {{-3, -3, 30, 30}, 0}};
    for (const Case& c : cases) {
        TBitmap32 b;
        b.SetSize(20, 20);
        b.Clear(0);
        b.FrameRectClippedRect(c.rect, 0xFFFFFFFF);
        EXPECT_EQ(countChanged(b, 0), c.pixels) << c.rect.Left << "," << c.rect.Right;
    }
}

TEST(Bitmap32, ClippedRunsReportTheirPixels) {
    TBitmap32 b;
    b.SetSize(20, 10);
    AreaRecorder rec;
    rec.attach(b);
    b.SetClipRect({2, 1, 15, 8});
    // The ends are given in reverse and both lie outside the clip. The run is still drawn, over
    // columns 2 to 14, and reported with exclusive ends as 2 to 15 and row 5 to 6.
    b.HorzLineClipped(20, 5, -5, 0xFF00FF00);
    ASSERT_EQ(rec.entries.size(), 1u);
    EXPECT_EQ(rec.entries[0].area, (TRect{2, 5, 15, 6}));
    EXPECT_EQ(rec.entries[0].info, AreaInfoRect);
    EXPECT_EQ(b.ReadPixel(1, 5), 0u);
    EXPECT_EQ(b.ReadPixel(2, 5), 0xFF00FF00u);
    EXPECT_EQ(b.ReadPixel(14, 5), 0xFF00FF00u);
    EXPECT_EQ(b.ReadPixel(15, 5), 0u);
    rec.entries.clear();
    b.VertLineClipped(3, 0, 20, 0xFF0000FF);
    ASSERT_EQ(rec.entries.size(), 1u);
    EXPECT_EQ(rec.entries[0].area, (TRect{3, 1, 4, 8}));
    rec.entries.clear();
    b.HorzLineClipped(0, 0, 19, 1); // row outside the clip: nothing, no notification
    EXPECT_TRUE(rec.entries.empty());
}

TEST(Bitmap32, FillRectClippedNotifiesTheClampedRectangle) {
    TBitmap32 b;
    b.SetSize(10, 10);
    b.Clear(0);
    AreaRecorder rec;
    rec.attach(b);
    // Only columns 0 to 2 and rows 8 to 9 are inside, so 6 pixels change. This one fill makes two
    // reports, and the clamped rectangle is checked in the second.
    b.FillRectClipped(-5, 8, 3, 20, 0xFFFFFFFF);
    EXPECT_EQ(countChanged(b, 0), 3 * 2);
    ASSERT_EQ(rec.entries.size(), 2u);
    EXPECT_EQ(rec.entries[1].area, (TRect{0, 8, 3, 10}));
    rec.entries.clear();
    // A fill wholly outside still reports once, with the rectangle as it was passed and not
    // clamped.
    b.FillRectClipped(20, 20, 30, 30, 1);
    ASSERT_EQ(rec.entries.size(), 1u);
    EXPECT_EQ(rec.entries[0].area, (TRect{20, 20, 30, 30}));
}

TEST(Bitmap32, ClearWithAClipRectFillsOnlyTheClip) {
    TBitmap32 b;
    b.SetSize(10, 10);
    b.Clear(0);
    // The clip is 3 pixels wide and 1 high, hence the 3 changed pixels after the clear.
    b.SetClipRect({2, 3, 5, 4});
    EXPECT_TRUE(b.Clipping());
    b.Clear(0xFFFFFFFF);
    EXPECT_EQ(countChanged(b, 0), 3);
    // A clip that misses the bitmap collapses to the zero rectangle instead of keeping coordinates
    // outside the pixels.
    b.SetClipRect({20, 20, 30, 30});
    EXPECT_EQ(b.ClipRect(), (TRect{0, 0, 0, 0}));
    b.ClipToBounds();
    EXPECT_FALSE(b.Clipping());
    EXPECT_EQ(b.FixedClipRect(), (TFixedRect{0, 0, FixedFromInt(10), FixedFromInt(10)}));
    // The same bounds in sub-pixel units: 10 * 256 = 2560.
    EXPECT_EQ(b.SubpixelClipRect(), (TRect{0, 0, 2560, 2560}));
}

TEST(Bitmap32, NotificationsInsideAnUpdateBracketAndWhileMeasuring) {
    TBitmap32 b;
    b.SetSize(10, 10);
    int changes = 0;
    b.OnChange = [&] { ++changes; };
    AreaRecorder rec;
    rec.attach(b);
    // Notifications inside the bracket are dropped, not saved up, so EndUpdate itself reports
    // nothing. A caller that wants one must call Changed afterwards, which calls both handlers and
    // reports the whole extent.
    b.BeginUpdate();
    b.FillRect(0, 0, 5, 5, 0xFFFFFFFF);
    b.Changed();
    b.EndUpdate();
    EXPECT_TRUE(rec.entries.empty());
    EXPECT_EQ(changes, 0);
    b.Changed();
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(rec.entries.size(), 1u);
    EXPECT_EQ(rec.entries[0].area, b.GetExtentRect());

    b.Clear(0);
    AreaRecorder measured;
    // Between StartAreaReport and StopAreaReport drawing calls only report the area they would
    // touch and leave the pixels alone. These reports arrive even inside an update bracket, one
    // for the fill and one for the line.
    b.StartAreaReport([&](TBitmap32&, const TRect& area, std::uint32_t info) {
        measured.entries.push_back({area, info});
    });
    b.BeginUpdate();
    b.FillRectClipped(1, 1, 4, 4, 0xFFFFFFFF);
    b.DrawLineClipped(0, 0, 9, 3, 0xFFFFFFFF);
    b.EndUpdate();
    b.StopAreaReport();
    EXPECT_EQ(countChanged(b, 0), 0);
    ASSERT_EQ(measured.entries.size(), 2u);
    EXPECT_EQ(measured.entries[1].info, AreaInfoLine | 2);
    EXPECT_FALSE(b.ReportOnly());
}

TEST(Bitmap32, SettersNotifyOnlyOnChange) {
    TBitmap32 b;
    int changes = 0;
    b.OnChange = [&] { ++changes; };
    b.SetDrawMode(dmBlend);
    b.SetDrawMode(dmBlend);
    b.SetCombineMode(cmMerge);
    b.SetWrapMode(wmMirror);
    b.SetMasterAlpha(100);
    b.SetMasterAlpha(100);
    // One change each for draw mode, combine mode, wrap mode and master alpha; the two repeated
    // calls add nothing.
    EXPECT_EQ(changes, 4);
}

TEST(Bitmap32, DrawModes) {
    TBitmap32 src, dst;
    src.SetSize(2, 1);
    src.PutPixel(0, 0, 0x80FF0000);
    src.PutPixel(1, 0, 0xFF00FF00);
    auto fresh = [&] {
        dst.SetSize(4, 2);
        dst.Clear(0xFF0000FF);
    };
    fresh();
    // Opaque mode copies the source pixel as it is, so its alpha of 0x80 arrives in the target
    // unblended.
    src.DrawOnto(&dst, 1, 1);
    EXPECT_EQ(dst.ReadPixel(1, 1), 0x80FF0000u);
    EXPECT_EQ(dst.ReadPixel(2, 1), 0xFF00FF00u);
    EXPECT_EQ(dst.ReadPixel(0, 1), 0xFF0000FFu);

    fresh();
    src.SetDrawMode(dmBlend);
    src.DrawOnto(&dst, 0, 0);
    TColor32 expected = 0xFF0000FF;
    BlendColorInto(0x80FF0000, expected);
    EXPECT_EQ(dst.ReadPixel(0, 0), expected);
    EXPECT_EQ(dst.ReadPixel(1, 0), 0xFF00FF00u);

    fresh();
    // With a master alpha of 0 in blend mode the draw must not only leave the pixels alone but
    // also send no area report.
    src.SetMasterAlpha(0);
    AreaRecorder rec;
    rec.attach(dst);
    src.DrawOnto(&dst, 0, 0);
    EXPECT_EQ(countChanged(dst, 0xFF0000FF), 0);
    EXPECT_TRUE(rec.entries.empty());
    // Detached so that the clears and draws below are no longer recorded.
    dst.OnAreaChanged = nullptr;

    fresh();
    src.SetMasterAlpha(255);
    src.SetDrawMode(dmTransparent);
    // Transparent mode skips source pixels equal to the source's outer colour. The green pixel is
    // left out and the blue target shows, while the half-transparent red one is copied without
    // blending.
    src.SetOuterColor(0xFF00FF00);
    src.DrawOnto(&dst, 0, 0);
    EXPECT_EQ(dst.ReadPixel(0, 0), 0x80FF0000u);
    EXPECT_EQ(dst.ReadPixel(1, 0), 0xFF0000FFu);

    fresh();
    src.SetDrawMode(dmCustom);
    // The callback gets the source pixel, the target pixel to change in place, and 255, which
    // matches the master alpha set above. The result is 0x80FF0000 ^ 0xFF0000FF ^ 0xFF =
    // 0x7FFF0000.
    src.OnPixelCombine = [](TColor32 f, TColor32& b, std::uint32_t m) { b = f ^ b ^ m; };
    src.DrawOnto(&dst, 2, 1);
    EXPECT_EQ(dst.ReadPixel(2, 1), 0x80FF0000u ^ 0xFF0000FFu ^ 255u);
    // Positions far outside: clipped, nothing written, still no crash.
    fresh();
    // Adding the source width of 2 to this x goes past the 32-bit range, so clipping must not
    // depend on a wrapped right edge.
    src.DrawOnto(&dst, std::numeric_limits<std::int32_t>::max() - 1, -5);
    src.DrawOnto(&dst, std::numeric_limits<std::int32_t>::min(), 0);
    EXPECT_EQ(countChanged(dst, 0xFF0000FF), 0);
    EXPECT_THROW(TransferBlock(nullptr, 0, 0, {}, &src, {}, dmOpaque), std::invalid_argument);
    EXPECT_THROW(TransferBlock(&dst, 0, 0, {}, nullptr, {}, dmOpaque), std::invalid_argument);
}

TEST(Bitmap32, AssignCopiesPixelsAndSettings) {
    TBitmap32 a, b;
    a.SetSize(3, 2);
    a.Clear(0x12345678);
    a.SetDrawMode(dmBlend);
    a.SetMasterAlpha(77);
    a.SetResamplerClassName("TKernelResampler");
    a.Font.Name = "Mono";
    b.Assign(&a);
    EXPECT_TRUE(b.DataEquals(a));
    EXPECT_EQ(b.DrawMode(), dmBlend);
    EXPECT_EQ(b.MasterAlpha(), 77u);
    EXPECT_EQ(b.ResamplerClassName(), "TKernelResampler");
    EXPECT_EQ(b.Font.Name, "Mono");
    // Assigning null is allowed and empties the bitmap.
    b.Assign(nullptr);
    EXPECT_TRUE(b.IsEmpty());
}

TEST(Bitmap32, StreamedFormRoundTripAndMalformedStreams) {
    TBitmap32 a;
    a.SetSize(3, 2);
    for (int i = 0; i < 6; ++i)
        a.Bits()[i] = 0x01020304u * (i + 1);
    std::vector<std::uint8_t> data;
    a.WriteData(data);
    // Width and height take four bytes each, lowest byte first, followed by 6 pixels of four
    // bytes.
    ASSERT_EQ(data.size(), 8u + 24u);
    EXPECT_EQ(data[0], 3);
    EXPECT_EQ(data[4], 2);
    EXPECT_EQ(data[8], 0x04); // blue first
    TBitmap32 b;
    int changes = 0;
    b.OnChange = [&] { ++changes; };
    EXPECT_TRUE(b.ReadData(data));
    EXPECT_TRUE(b.DataEquals(a));
    // A size the stream cannot hold, a negative size, a short header.
    std::vector<std::uint8_t> huge{0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4};
    // Both sizes read as 2147483647 with only four bytes of pixels behind them. The read must
    // return false rather than throw, and it drops the picture loaded before.
    EXPECT_FALSE(b.ReadData(huge));
    EXPECT_TRUE(b.IsEmpty());
    std::vector<std::uint8_t> negative{0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0};
    EXPECT_FALSE(b.ReadData(negative));
    EXPECT_FALSE(b.ReadData(std::vector<std::uint8_t>{1, 0}));
    EXPECT_GE(changes, 4); // Changed after every read, failed or not
}

TEST(Bitmap32, SaveToFileWritesA32BitBitmapFile) {
    test::TempDir dir;
    TBitmap32 a;
    a.SetSize(2, 2);
    a.PutPixel(0, 0, 0xFFFF0000);
    ASSERT_TRUE(a.SaveToFile((dir / "out.bmp").string()));
    const std::string bytes = test::readFile(dir / "out.bmp");
    // The file is a 14-byte file header, a 40-byte info header and 2 * 2 pixels of four bytes.
    // Within a pixel the order is blue, green, red, alpha, so red is at offset 2.
    ASSERT_EQ(bytes.size(), 54u + 16u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(static_cast<unsigned char>(bytes[28]), 32);
    // Bottom-up rows: the top-left pixel is the first of the second stored row.
    EXPECT_EQ(static_cast<unsigned char>(bytes[54 + 8 + 2]), 0xFF);
    EXPECT_FALSE(a.SaveToFile((dir / "missing" / "x.bmp").string()));
}

TEST(Bitmap32, ColourAndRectangleHelpers) {
    // The input has red in its lowest byte and the result has it above green and blue, so red and
    // blue swap places and alpha becomes 255.
    EXPECT_EQ(Color32(0x000000FF), 0xFFFF0000u);
    EXPECT_EQ(Color32(0x00FF0000), 0xFF0000FFu);
    SetSystemColorSource([](std::int32_t index) { return index == 5 ? 0x00336699u : 0u; });
    // The high bit marks a system colour, and the low part, here 5, is the index passed to the
    // source. Its 0x00336699 is then swapped like any other colour.
    EXPECT_EQ(Color32(static_cast<std::int32_t>(0x80000005)), 0xFF996633u);
    TRect r;
    // Rectangles that only touch count as intersecting and give a result of zero width. A gap of
    // one column returns false and clears the result.
    EXPECT_TRUE(IntersectRectangles(r, {0, 0, 10, 10}, {10, 2, 20, 5}));
    EXPECT_EQ(r, (TRect{10, 2, 10, 5}));
    EXPECT_FALSE(IntersectRectangles(r, {0, 0, 10, 10}, {11, 2, 20, 5}));
    EXPECT_EQ(r, (TRect{0, 0, 0, 0}));
    EXPECT_TRUE(IsRectangleEmpty({3, 3, 3, 5}));
    // These are 0.5, 1.5, 2.5 and 3.5. Closest rounds fixed halves down, while the float version
    // below takes them to the even number: 0, 2, 2, 4. Outside widens the rectangle to 0, 1, 3, 4,
    // and inside shrinks it to 1, 2, 2, 3.
    const TFixedRect f{kFixedHalf, 3 * kFixedHalf, 5 * kFixedHalf, 7 * kFixedHalf};
    EXPECT_EQ(MakeRectFromFixed(f, rrClosest), (TRect{0, 1, 2, 3}));
    EXPECT_EQ(MakeRectFromFixed(f, rrOutside), (TRect{0, 1, 3, 4}));
    EXPECT_EQ(MakeRectFromFixed(f, rrInside), (TRect{1, 2, 2, 3}));
    EXPECT_EQ(MakeRectFromFloat({0.5f, 1.5f, 2.5f, 3.5f}, rrClosest), (TRect{0, 2, 2, 4}));
    // Fixed numbers have 16 fraction bits: 1.5 * 65536 = 98304.
    EXPECT_EQ(FixedFromFloat(1.5f), 98304);
    EXPECT_EQ(FixedFromInt(-2), -131072);
}

TEST(Bitmap32, GammaTableAtStart) {
    TBitmap32 b; // start-up has run
    EXPECT_EQ(GammaTable[0], 0);
    EXPECT_EQ(GammaTable[1], 5);
    EXPECT_EQ(GammaTable[64], 97);
    // The checked entries fit 255 * (i / 255) ^ 0.7, rounded: 128 gives about 157.4. The ends stay
    // at 0 and 255 and the values between are raised.
    EXPECT_EQ(GammaTable[128], 157);
    EXPECT_EQ(GammaTable[192], 209);
    EXPECT_EQ(GammaTable[255], 255);
}

// A text renderer that records calls and marks the pixels it would draw.
class FakeTextRenderer : public TBitmapTextRenderer {
public:
    // One entry for each draw call, in call order: whether the bitmap passed a clip rectangle.
    std::vector<bool> clipped;
    TSize TextExtent(const TBitmapFont&, std::string_view text) override {
        return {static_cast<std::int32_t>(text.size()) * 6, 10};
    }
    void DrawTextAt(TBitmap32& bitmap, std::int32_t x, std::int32_t y, std::string_view text,
                    const TRect* clip) override {
        clipped.push_back(clip != nullptr);
        const TColor32 c = Color32(bitmap.Font.Color);
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(text.size()) * 6; ++i) {
            // Only columns are compared with the clip, because the fake marks a single row of
            // pixels at y, six for each character.
            if (clip == nullptr || (x + i >= clip->Left && x + i < clip->Right))
                bitmap.PutPixel(x + i, y, c);
        }
    }
    void DrawTextInRect(TBitmap32& bitmap, TRect& rect, std::uint32_t flags,
                        std::string_view) override {
        clipped.push_back(false);
        // The rectangle is changed in place, by a fixed 42 whatever the text, so the test can tell
        // that the bitmap uses the renderer's answer.
        if ((flags & dtCalcRect) != 0) rect.Right = rect.Left + 42;
    }
    std::unique_ptr<TBitmapCanvas> CreateCanvas(TBitmap32&) override { return nullptr; }
};

TEST(Bitmap32, TextGoesThroughTheInstalledRenderer) {
    auto owned = std::make_unique<FakeTextRenderer>();
    // Ownership moves to the bitmap code on the next line. This pointer is only for looking at the
    // recorded calls, which has to happen before the renderer is removed at the end.
    FakeTextRenderer* fake = owned.get();
    SetBitmapTextRenderer(std::move(owned));
    TBitmap32 b;
    b.SetSize(40, 20);
    b.Clear(0);
    b.Font.Color = 0x000000FF;
    AreaRecorder rec;
    rec.attach(b);
    EXPECT_EQ(b.TextWidth("abc"), 18);
    EXPECT_EQ(b.TextHeight("abc"), 10);
    b.DrawTextAt(2, 3, "abc");
    ASSERT_EQ(rec.entries.size(), 1u);
    // The text measures 18 x 10 at (2, 3), and the report reaches one pixel further right and
    // down: 2 + 18 + 1 = 21 and 3 + 10 + 1 = 14.
    EXPECT_EQ(rec.entries[0].area, (TRect{2, 3, 21, 14}));
    EXPECT_EQ(b.ReadPixel(2, 3), 0xFFFF0000u);
    b.SetClipRect({0, 0, 10, 20});
    b.DrawTextAt(2, 5, "abc");
    // The first text left 18 pixels in row 3. The second starts at column 2 and the clip ends
    // before column 10, which adds 8 in row 5.
    EXPECT_EQ(countChanged(b, 0), 18 + 8);
    b.DrawTextInRect({1, 1, 5, 5}, dtCalcRect, "x");
    // The report uses the rectangle as the renderer left it, with the right edge at 1 + 42 = 43.
    EXPECT_EQ(rec.entries.back().area, (TRect{1, 1, 43, 5}));
    EXPECT_EQ(fake->clipped, (std::vector<bool>{false, true, false}));
    SetBitmapTextRenderer(nullptr);
    // With no renderer installed, measuring gives 0 and no canvas is made, so callers have to
    // expect a null canvas.
    EXPECT_EQ(b.TextWidth("abc"), 0);
    EXPECT_EQ(b.GetCanvas(), nullptr);
}

} // namespace
} // namespace quorvel
