// A full repaint of a 1600 x 900 transfer graph as the transfer display does it: grid, three
// curves of 310 points with the phase of one of them, a stored spectrum of 32768 bins and the
// cursor, into an off-screen image. The target is well under one 60 Hz frame (16.7 ms).
// The live impulse view's curve as the view draws it at each frame: the shown half of a
// 16384-sample block through the min/max signal painter, the whole window over the upper pane
// and its centre tenth over the lower one.

#include "graphics/graph_axes.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/cursor_painter.h"
#include "graphics/ui/curve_painters.h"
#include "graphics/ui/gdip_objects.h"
#include "graphics/ui/log_grid.h"
#include "graphics/ui/spectrum_painters.h"
#include "traces/trace_grid.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace quorvel;

void ensureApplication() {
    static std::unique_ptr<QGuiApplication> app;
    if (QGuiApplication::instance() == nullptr) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "painters_bench";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
}

std::vector<TTracePoint> curve(double offsetDb, double slopeDbPerDecade) {
    std::vector<TTracePoint> points(kTraceGridPoints);
    for (std::size_t k = 0; k < kTraceGridPoints; ++k) {
        const double f = TraceGridFrequency(48000, k);
        const double db = offsetDb + slopeDbPerDecade * std::log10(f / 1000.0);
        points[k] = {f, std::pow(10.0, db / 20.0), std::sin(f / 3000.0)};
    }
    return points;
}

void BM_TransferGraphFullRepaint(benchmark::State& state) {
    ensureApplication();
    constexpr int kWidth = 1600, kHeight = 900, kBins = 32768;
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    TGUIScheme scheme;
    TZORGUI::DefaultScheme(0, scheme);
    TMessInfo header{};
    header.SampleRate = 48000;
    header.RefLevel = header.ZeroRef = 1.0;
    const std::vector<TTracePoint> curves[3] = {curve(-6, 0), curve(-20, 5), curve(0, -3)};
    std::vector<TPolar> bins(kBins);
    for (int k = 0; k < kBins; ++k)
        bins[static_cast<std::size_t>(k)] = {std::pow(10.0, -0.3 - 0.1 * std::sin(k * 0.01)),
                                             std::fmod(k * 0.001, 6.0) - 3.0};
    for (auto _ : state) {
        QPainter painter(&image);
        TCanvas canvas(painter);
        const GitterGUIArgs grid{
            .width = kWidth, .height = kHeight, .colours = scheme, .valueMode = 1, .level = -30};
        GridScales scales;
        GitterGUI(canvas, grid, scales);

        SpectrumClippedArgs s;
        s.width = kWidth;
        s.height = kHeight;
        s.colour = 0x808080;
        s.frequencyScale = scales.frequencyScale;
        CursorReadout spectrumReadout;
        DrawSpectrumCurveClipped(canvas, bins, s, header, spectrumReadout);

        CurveArgs a;
        a.width = kWidth;
        a.height = kHeight;
        a.cursorFrequency = 1000;
        CursorReadout readout;
        for (int i = 0; i < 3; ++i) {
            a.valueMode = i == 0 ? 1 : 0;
            a.colour = 0x0000FF << (4 * i);
            a.secondColour = 0x00FF00;
            CursorReadout r;
            DrawTraceCurve(canvas, curves[i], a, header, r);
            if (i == 0) readout = r;
        }
        readout.Circle = 1;
        const CursorArgs c{.height = kHeight,
                           .valueMode = 1,
                           .xScale = scales.frequencyScale,
                           .yScale = scales.valueScale,
                           .startFrequency = 20,
                           .readout = readout,
                           .referenceOffset = 3,
                           .scheme = scheme,
                           .width = kWidth};
        benchmark::DoNotOptimize(PaintCursorReadout(canvas, c));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_TransferGraphFullRepaint)->Unit(benchmark::kMillisecond);

void BM_LiveImpulseCurve(benchmark::State& state) {
    ensureApplication();
    constexpr int kWidth = 1600, kHeight = 900, kBlock = 16384;
    constexpr int kUpper = 560, kLowerTop = 600;
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // A decaying response with its peak at the window's centre, and a little noise.
    std::vector<double> samples(kBlock / 2);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const double t = static_cast<double>(k) - kBlock / 4.0;
        samples[k] = (t < 0 ? 0.0 : std::exp(-t / 300.0) * std::cos(t * 0.3)) +
                     0.001 * std::sin(static_cast<double>(k) * 1.7);
    }
    const auto pen = TGPPen::Create(0xFF00C0FFu, 1.0f);
    for (auto _ : state) {
        QPainter painter(&image);
        const auto pane = [&](int top, int height, std::int32_t span) {
            auto graphics = TGPGraphics::CreateOnPainter(painter);
            graphics->SetClipRectF({0.0f, static_cast<float>(top), static_cast<float>(kWidth),
                                    static_cast<float>(height)});
            DrawSignalMinMax(graphics.get(), pen.get(), samples, 0, 0, span, 1.0);
        };
        pane(0, kUpper, kBlock / 2);
        pane(kLowerTop, kHeight - kLowerTop, kBlock / 20);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_LiveImpulseCurve)->Unit(benchmark::kMicrosecond);

} // namespace
