// The paint box on Qt's offscreen platform: buffer fitting, the copies of each repaint mode, the
// posted partial repaint and the Qt text renderer drawing into the bitmap's own pixels.

#include "graphics/polygon32.h"
#include "graphics/ui/paint_box32.h"
#include "graphics/ui/qt_text_renderer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <memory>

namespace quorvel {
namespace {

// Shares one QApplication across the suite, as Qt allows a single instance per process. An
// instance that already exists is reused: app_ then stays null and the final reset does nothing.
class PaintBoxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (QApplication::instance() == nullptr) {
            // The platform plugin is chosen while QApplication is constructed, so the variable
            // must be set before that. A value already in the environment wins.
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            app_ = std::make_unique<QApplication>(argc_, argv_);
        }
        InstallQtBitmapTextRenderer();
    }
    // The application goes before the program's static objects do, so Qt never outlives them.
    static void TearDownTestSuite() {
        SetBitmapTextRenderer(nullptr);
        app_.reset();
    }

    // One paint into an image of the control's size, as the screen copy would do it.
    static std::vector<TRect> paintOnce(TPaintBox32& box, QImage* target = nullptr) {
        QImage image(box.width(), box.height(), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        box.Paint(painter);
        painter.end();
        if (target != nullptr) *target = image;
        return box.LastCopiedRects();
    }

    // QApplication keeps references to argc and argv for its whole life, so these are static
    // rather than locals of the setup. The list ends in a null pointer that argc_ does not count.
    static inline int argc_ = 1;
    static inline char name_[16] = "graphics_ui";
    static inline char* argv_[2] = {name_, nullptr};
    static inline std::unique_ptr<QApplication> app_;
};

TEST_F(PaintBoxTest, CreatedWithDefaults) {
    TPaintBox32 box;
    EXPECT_EQ(box.width(), 192);
    EXPECT_EQ(box.height(), 192);
    EXPECT_EQ(box.BufferOversize(), 40);
    EXPECT_EQ(box.RepaintMode(), rmFull);
    EXPECT_TRUE(box.FullCopyPending());
    EXPECT_TRUE(box.testAttribute(Qt::WA_OpaquePaintEvent));
    box.SetBufferMargin(-5);
    EXPECT_EQ(box.BufferOversize(), 0);
}

TEST_F(PaintBoxTest, FitBufferKeepsSlack) {
    TPaintBox32 box;
    // The margin is the default 40. Width 100 gives 100 + 40 = 140; 120 still fits and changes
    // nothing; 150 exceeds 140 and gives 190. Then 150 lies exactly 40 below the buffer and keeps
    // it, while 149 lies 41 below and cuts it to the bare width. Width 0 still leaves one column.
    struct Step {
        int width;
        int expectedBuffer;
    } steps[] = {{100, 140}, {120, 140}, {150, 190}, {150, 190}, {149, 149}, {0, 1}};
    box.resize(100, 50);
    box.FitBuffer();
    EXPECT_EQ(box.Buffer().Height(), 90);
    for (const Step& s : steps) {
        box.resize(s.width, 50);
        box.FitBuffer();
        EXPECT_EQ(box.Buffer().Width(), s.expectedBuffer) << s.width;
    }
}

TEST_F(PaintBoxTest, OptimizerCopiesOnlyWhatTheDrawingTouched) {
    TPaintBox32 box;
    box.SetBufferMargin(0);
    box.resize(200, 100);
    box.FitBuffer();
    box.SetRepaintMode(rmOptimizer);
    // The handler reaches the drawing through this variable by reference, so a case swaps the
    // drawing by assignment and the handler stays installed.
    std::function<void(TBitmap32&)> draw = [](TBitmap32& b) { b.Clear(0xFF204060); };
    box.OnPaintBuffer = [&](TPaintBox32& sender) { draw(sender.Buffer()); };
    const std::vector<TRect> whole{{0, 0, 200, 100}};
    EXPECT_EQ(paintOnce(box), whole); // the first paint copies everything

    // Right and Bottom are exclusive: the span over x 0 to 99 on row 5 is {0, 5, 100, 6}. A
    // drawing that yields no list of its own is expected to copy the whole control, not nothing.
    struct Case {
        const char* what;
        std::function<void(TBitmap32&)> draw;
        std::vector<TRect> copied;
    } cases[] = {
        {"10 × 10 at (40, 40)",
         [](TBitmap32& b) { b.FillRectClipped(40, 40, 50, 50, 0xFFFF0000); },
         {{40, 40, 50, 50}}},
        {"nothing", [](TBitmap32&) {}, whole},
        {"inside an update bracket",
         [](TBitmap32& b) {
             b.BeginUpdate();
             b.FillRectClipped(0, 0, 20, 20, 0xFF00FF00);
             b.EndUpdate();
         },
         whole},
        {"a clear", [](TBitmap32& b) { b.Clear(0xFF000000); }, whole},
        {"a one-pixel line through DrawLineClipped",
         [](TBitmap32& b) { b.DrawLineClipped(0, 5, 100, 5, 0xFFFFFFFF); }, whole},
        {"the same span through HorzLineClipped",
         [](TBitmap32& b) { b.HorzLineClipped(0, 5, 99, 0xFFFFFFFF); },
         {{0, 5, 100, 6}}},
        {"two separate boxes",
         [](TBitmap32& b) {
             b.FillRectClipped(3, 3, 6, 6, 0xFF0000FF);
             b.FillRectClipped(150, 70, 190, 80, 0xFF0000FF);
         },
         {{3, 3, 6, 6}, {150, 70, 190, 80}}},
    };
    for (const Case& c : cases) {
        draw = c.draw;
        box.Invalidate();
        // Asked before the paint, this holds for each case, also for those that end in a whole
        // copy, so true here does not promise a partial one.
        EXPECT_TRUE(box.CanPaintPartially()) << c.what;
        QImage image;
        const auto copied = paintOnce(box, &image);
        EXPECT_EQ(copied, c.copied) << c.what;
        // Every copied pixel shows the buffer (alpha dropped), every other one is untouched.
        for (const TRect& r : copied) {
            for (int y = r.Top; y < r.Bottom; ++y) {
                for (int x = r.Left; x < r.Right; ++x) {
                    // An assertion stops at the first wrong pixel, where a whole copy could
                    // otherwise report 200 * 100 = 20000 failures. RGB32 pixels read back with
                    // alpha 0xFF, hence the same bits on the buffer's side.
                    ASSERT_EQ(image.pixel(x, y), box.Buffer().ReadPixel(x, y) | 0xFF000000u)
                        << c.what;
                }
            }
        }
        // A paint without an invalidation copies again without drawing.
        int calls = 0;
        // The lambda refers to a counter local to this pass; the next pass assigns a new drawing
        // before it paints.
        draw = [&](TBitmap32&) { ++calls; };
        EXPECT_EQ(paintOnce(box), whole);
        EXPECT_EQ(calls, 0);
    }
}

TEST_F(PaintBoxTest, FullAndDirectModes) {
    TPaintBox32 box;
    box.SetBufferMargin(0);
    box.resize(64, 64);
    box.FitBuffer();
    box.OnPaintBuffer = [](TPaintBox32& b) { b.Buffer().FillRectClipped(1, 1, 5, 5, 0xFFFFFFFF); };
    paintOnce(box);
    box.Invalidate();
    EXPECT_FALSE(box.CanPaintPartially());
    EXPECT_EQ(paintOnce(box), (std::vector<TRect>{{0, 0, 64, 64}}));
    box.SetRepaintMode(rmDirect);
    paintOnce(box);
    box.Invalidate();
    // The direct mode lists each notification as it is drawn.
    EXPECT_EQ(paintOnce(box), (std::vector<TRect>{{1, 1, 5, 5}, {1, 1, 5, 5}}));
}

TEST_F(PaintBoxTest, PostedPartialRepaintOnScreen) {
    TPaintBox32 box;
    box.SetBufferMargin(0);
    box.resize(120, 80);
    int paints = 0;
    box.OnPaintBuffer = [&](TPaintBox32& b) {
        ++paints;
        // The first drawing covers everything and later ones just the square, so the dark grey
        // found outside the square at the end shows that older content survived the partial copy.
        if (paints == 1)
            b.Buffer().Clear(0xFF101010);
        else
            b.Buffer().FillRectClipped(40, 40, 50, 50, 0xFFFF8000);
    };
    box.SetRepaintMode(rmOptimizer);
    box.show();
    QElapsedTimer timer;
    timer.start();
    while (paints < 1 && timer.elapsed() < 5000)
        QApplication::processEvents();
    ASSERT_EQ(paints, 1);
    QApplication::processEvents();
    box.Invalidate();
    timer.restart();
    // Waiting for the second drawing is not enough: the copy of the touched rectangle is posted
    // and may arrive in a later round of events.
    while ((paints < 2 || box.LastCopiedRects() != std::vector<TRect>{{40, 40, 50, 50}}) &&
           timer.elapsed() < 5000)
        QApplication::processEvents();
    // Exactly two: the posted repaint copies the buffer and must not run the handler again.
    EXPECT_EQ(paints, 2);
    EXPECT_EQ(box.LastCopiedRects(), (std::vector<TRect>{{40, 40, 50, 50}}));
    // A grab is itself a paint and can replace the list of copied rectangles, so it comes after
    // that list has been checked.
    const QImage shot = box.grab().toImage();
    EXPECT_EQ(shot.pixel(45, 45) & 0xFFFFFFu, 0xFF8000u);
    EXPECT_EQ(shot.pixel(10, 10) & 0xFFFFFFu, 0x101010u);
}

// A paint that asks for more than the drawing touched (a grab, an uncovered window) before the
// posted partial repaint arrives gets the whole picture, not only the touched rectangle.
TEST_F(PaintBoxTest, GrabBeforeThePartialRepaintShowsEverything) {
    TPaintBox32 box;
    box.SetBufferMargin(0);
    box.resize(120, 80);
    int paints = 0;
    box.OnPaintBuffer = [&](TPaintBox32& b) {
        ++paints;
        if (paints == 1)
            b.Buffer().Clear(0xFF101010);
        else
            b.Buffer().FillRectClipped(40, 40, 50, 50, 0xFFFF8000);
    };
    box.SetRepaintMode(rmOptimizer);
    box.show();
    QElapsedTimer timer;
    timer.start();
    while (paints < 1 && timer.elapsed() < 5000)
        QApplication::processEvents();
    ASSERT_EQ(paints, 1);
    box.Invalidate();
    // No events are processed between the invalidation and the grab, so the posted repaint cannot
    // have arrived. Since a partial paint is possible here, the whole copy below is due to what
    // the grab asks for.
    ASSERT_TRUE(box.CanPaintPartially());
    const QImage shot = box.grab().toImage();
    EXPECT_EQ(paints, 2);
    EXPECT_EQ(shot.pixel(45, 45) & 0xFFFFFFu, 0xFF8000u);
    EXPECT_EQ(shot.pixel(10, 10) & 0xFFFFFFu, 0x101010u);
    EXPECT_EQ(box.LastCopiedRects(), (std::vector<TRect>{{0, 0, 120, 80}}));
}

TEST_F(PaintBoxTest, TextDrawsIntoTheBitmapsOwnPixels) {
    TBitmap32 b;
    b.SetSize(120, 40);
    b.Clear(0xFFFFFFFF);
    b.Font.Color = 0x000000FF; // red
    b.Font.Size = 12;
    TColor32* const pixels = b.Bits();
    const TSize extent = b.TextExtent("Quorvel");
    EXPECT_GT(extent.cx, 20);
    EXPECT_GT(extent.cy, 8);
    b.SetClipRect({0, 0, 30, 40});
    b.DrawTextAt(2, 2, "Quorvel");
    EXPECT_EQ(b.Bits(), pixels);
    int red = 0, outside = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 120; ++x) {
            const TColor32 c = b.ReadPixel(x, y);
            if (c == 0xFFFFFFFFu) continue;
            if (x >= 30) ++outside;
            // Antialiased edges mix red with the white ground: a half-covered pixel is about (255,
            // 128, 128) and counts with a difference of 127, while one under about a quarter
            // coverage does not.
            if (RedOf(c) > GreenOf(c) + 60) ++red;
        }
    }
    EXPECT_GT(red, 10);
    EXPECT_EQ(outside, 0); // clipped to the clip rectangle
    TBitmapCanvas* canvas = b.GetCanvas();
    ASSERT_NE(canvas, nullptr);
    // constBits() is used because bits() may detach a shared image and return the address of a
    // fresh copy.
    EXPECT_EQ(static_cast<QtBitmapCanvas*>(canvas)->Image().constBits(),
              reinterpret_cast<const uchar*>(pixels));
}

TEST_F(PaintBoxTest, PictureOfADisplay) {
    TPaintBox32 box;
    box.SetBufferMargin(0);
    box.resize(320, 180);
    box.OnPaintBuffer = [](TPaintBox32& sender) {
        TBitmap32& b = sender.Buffer();
        b.Clear(0xFF14181E);
        for (int x = 0; x < 320; x += 40)
            b.VertLineClipped(x, 0, 179, 0xFF3A4450);
        for (int y = 0; y < 180; y += 30)
            b.HorzLineClipped(0, y, 319, 0xFF3A4450);
        TPolygon32 band;
        band.Antialiased = true;
        // 76 points from x 10 to 310 trace the sine edge; the two points at y 170 close the band
        // below it.
        for (int x = 0; x <= 300; x += 4)
            band.Add(FixedPointF(10.0f + x, 90.0f - 50.0f * std::sin(x / 40.0f)));
        band.Add(FixedPointF(310, 170));
        band.Add(FixedPointF(10, 170));
        band.Draw(b, 0xFFFFD040, 0x6040A0FF);
        for (int i = 0; i < 60; ++i)
            b.SmoothLineFixedClipped(FixedFromInt(5 * i), FixedFromInt(175), FixedFromInt(160),
                                     FixedFromInt(100), 0x80FFFFFF);
        b.Font.Color = 0x00FFFFFF;
        b.Font.Size = 11;
        b.DrawTextAt(12, 8, "Quorvel raster");
        // Drawn last, over the grid lines that also start at the corner, since the check of pixel
        // (0, 0) looks for the frame's colour.
        b.FrameRectClippedRect(b.GetExtentRect(), 0xFFFF4040);
    };
    const QImage shot = box.grab().toImage();
    ASSERT_EQ(shot.size(), QSize(320, 180));
    EXPECT_EQ(shot.pixel(0, 0) & 0xFFFFFFu, 0xFF4040u);
    if (const char* folder = std::getenv("QUORVEL_SCREENSHOT_DIR"))
        shot.save(QString::fromLocal8Bit(folder) + "/paint_box32.png");
}

} // namespace
} // namespace quorvel
