#pragma once

// Fixed scenes of the graph painters, shared by the pixel tests and the golden images: a test
// colour scheme of distinct colours, a 48 kHz header and curves, and one routine per painter
// family that renders its scene into an image.

#include "core/colour_scheme.h"
#include "core/mess_info.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/log_grid.h"
#include "traces/graph_params.h"

#include <QImage>

#include <cstdint>
#include <vector>

namespace quorvel::test {

// Platform colour values (0x00BBGGRR) of the scenes.
inline constexpr std::int32_t kBackground = 0x202020; // scheme colour 1
inline constexpr std::int32_t kGrid = 0x707070;       // 3
inline constexpr std::int32_t kLabel = 0xE0E0E0;      // 4
inline constexpr std::int32_t kCursor = 0x00FFFF;     // 7 (yellow)
inline constexpr std::int32_t kReference = 0xFFFF00;  // 20 (cyan)
inline constexpr std::int32_t kLevelBand = 0x402828;  // 22
inline constexpr std::int32_t kCurve = 0x0000FF;      // red
inline constexpr std::int32_t kSecond = 0x00FF00;     // green
inline constexpr std::int32_t kBand = 0xFF8000;       // blue
inline constexpr std::int32_t kImpedance = 0x00A5FF;  // orange

TGUIScheme TestScheme();
// A 48 kHz header with reference 1, phase, no offsets.
TMessInfo TestHeader();
// The 310-point grid at 48 kHz with a flat level (dB re 1) and a fixed phase (radians).
std::vector<TTracePoint> FlatCurve(double levelDb, double phase);
// An impedance curve: 6 ohms with a resonance of 30 ohms at 80 Hz.
std::vector<TTracePoint> ImpedanceCurve();
// An octave band list from 31.25 Hz to 16 kHz at `levelDb`; band `badIndex` has coherence 0.3.
std::vector<TTransferPoint> OctaveBands(double levelDb, int badIndex);

QImage NewImage(int width, int height);
// The scenes' grid: 20 Hz..20 kHz, -40..20 dB in the test scheme, decades unless a band mode is
// given; returns the scales.
GridScales PaintSceneGrid(TCanvas& canvas, int width, int height, int bandMode = 3,
                          int valueMode = 0, int level = -1000);
bool HasColour(const QImage& image, int x, int y, std::int32_t colour);
// Number of pixels of the colour inside the rectangle (clipped to the image).
int CountColour(const QImage& image, const QRect& rect, std::int32_t colour);

// The scenes. Each returns what the tests check beside the picture.
struct TransferScene {
    QImage image;
    double frequencyScale = 0.0;
    double valueScale = 0.0;
    CursorReadout readout{};
    std::string readoutText;
};
// Grid 20 Hz..20 kHz, -40..20 dB, three curves (one flat at -6 dB with its phase), the cursor
// at 1 kHz.
TransferScene RenderTransferScene(int width, int height);
QImage RenderBandAndImpedanceScene(int width, int height);
QImage RenderSpectrumScene(int width, int height, int bins);
QImage RenderScaleStripScene(int width, int height);
QImage RenderInfoHeaderScene(int width);
QImage RenderSmallElementsScene();

} // namespace quorvel::test
