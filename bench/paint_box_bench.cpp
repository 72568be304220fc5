// One frame of a paint box, with and without the repaint optimizer: the owner draws into the
// back buffer and the buffer is copied to an off-screen image as the screen copy does it.
//   Header: the live analyser's 1200 x 70 header strip, all of it drawn in one update bracket.
//   SmallChange: a 1200 x 400 box whose drawing touches one 20 x 20 square per frame.

#include "graphics/info_header.h"
#include "graphics/ui/paint_box32.h"
#include "graphics/ui/qt_text_renderer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <memory>

namespace {

using namespace quorvel;

void ensureApplication() {
    static std::unique_ptr<QApplication> app;
    if (QApplication::instance() == nullptr) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "paint_box_bench";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        InstallQtBitmapTextRenderer();
    }
}

TRepaintMode modeOf(const benchmark::State& state) {
    return state.range(0) == 0 ? rmFull : rmOptimizer;
}

// Invalidates and paints the box once per iteration; the first paint is the full one.
void runFrames(benchmark::State& state, TPaintBox32& box) {
    QImage image(box.width(), box.height(), QImage::Format_RGB32);
    {
        QPainter painter(&image);
        box.Paint(painter);
    }
    for (auto _ : state) {
        box.Invalidate();
        QPainter painter(&image);
        box.Paint(painter);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(modeOf(state) == rmFull ? "full" : "optimizer");
}

void BM_PaintBoxHeaderFrame(benchmark::State& state) {
    ensureApplication();
    TInfoHeader header(0x202020, 0xFFFFFF);
    header.SetTitle("Live analyser");
    header.SetCentreText("1/3 octave");
    header.SetBottomText("Average 4", false);
    header.SetLeftTopText("L 84.2 dB");
    header.SetRightTopText("48000 Hz");
    TPaintBox32 box;
    box.SetBufferMargin(0);
    box.resize(1200, TInfoHeader::kHeight);
    box.FitBuffer();
    box.SetRepaintMode(modeOf(state));
    box.OnPaintBuffer = [&](TPaintBox32& b) {
        header.Invalidate();
        header.PaintTo(&b.Buffer());
    };
    runFrames(state, box);
}
BENCHMARK(BM_PaintBoxHeaderFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PaintBoxSmallChangeFrame(benchmark::State& state) {
    ensureApplication();
    TPaintBox32 box;
    box.SetBufferMargin(0);
    box.resize(1200, 400);
    box.FitBuffer();
    box.SetRepaintMode(modeOf(state));
    int frame = 0;
    box.OnPaintBuffer = [&](TPaintBox32& b) {
        if (frame++ == 0) {
            b.Buffer().Clear(0xFF102030);
            return;
        }
        const int x = (frame * 37) % 1180, y = (frame * 13) % 380;
        b.Buffer().FillRectClipped(x, y, x + 20, y + 20, 0xFF000000u | (frame * 2654435761u));
    };
    runFrames(state, box);
}
BENCHMARK(BM_PaintBoxSmallChangeFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
