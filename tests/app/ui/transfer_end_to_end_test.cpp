// End to end on the virtual sound card: a device with a +6 dB peak at 1 kHz and a delay is
// measured by the MLS window, handed over to the transfer-function display and drawn with its
// maximum where the axis puts 1 kHz and with scipy's shape.

#include "transfer/ui/fft_display.h"

#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/program_constants.h"
#include "graphics/ui/canvas.h"
#include "mls/fft_hand_over.h"
#include "mls/ir_display.h"
#include "mls/ui/mls_window_support.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "support/oracle.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace quorvel::test {
namespace {

constexpr int kRate = 48000;

struct Oracle {
    Oracle() {
        ok = runOracle("transfer_curves.py", {dir.path().string()}, dir.path() / "oracle.log");
    }
    double freqzDb(double f) const {
        double best = 0.0;
        double distance = 1e99;
        for (const std::string& line : readLines(dir.path() / "freqz.txt")) {
            std::istringstream in(line);
            double g = 0.0;
            double db = 0.0;
            if (!(in >> g >> db)) continue;
            if (std::abs(std::log(g / f)) < distance) {
                distance = std::abs(std::log(g / f));
                best = db;
            }
        }
        return best;
    }
    platform::BiquadCoefficients section() const {
        platform::BiquadCoefficients c;
        std::istringstream in(readFile(dir.path() / "biquad.txt"));
        in >> c.b0 >> c.b1 >> c.b2 >> c.a1 >> c.a2;
        return c;
    }
    TempDir dir;
    bool ok = false;
};

const Oracle& oracle() {
    static const Oracle o;
    return o;
}

platform::VirtualDeviceSettings peakDevice() {
    platform::VirtualDeviceSettings s = pureDelay(3.0);
    s.biquads = {oracle().section()};
    return s;
}

int curveRow(const QImage& image, int x, const QColor& curve) {
    for (int y = 24; y < image.height(); ++y) {
        const QColor c = image.pixelColor(x, y);
        if (std::abs(c.red() - curve.red()) + std::abs(c.green() - curve.green()) +
                std::abs(c.blue() - curve.blue()) <
            90)
            return y;
    }
    return -1;
}

TEST(TransferEndToEnd, MeasuredPeakIsDrawnAtOneKilohertz) {
    ASSERT_TRUE(oracle().ok) << readFile(oracle().dir.path() / "oracle.log");
    LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf");
    TempDir dir;
    // The window reads its toolbar layout from a registry of this test's own.
    platform::SetRegistryFile((dir / "registry.txt").string());
    platform::IniFile ini((dir / "settings.ini").string());
    ini.WriteInteger("MLSWhite", "Length", 16384);
    GlobalSettings().Messung.Art = kMeasureWhiteMls;
    GlobalSettings().Makro.Mode = -1;
    GlobalSettings().FFT.Low = -40;
    GlobalSettings().Anzeige.LowFFT = 20.0;
    GlobalSettings().Anzeige.HighFFT = 0.0;
    GlobalSettings().Reg.Autofit = false;
    const std::int32_t savedSize = GetFFTSize();
    SetFFTSize(16384);
    IRDisplay().Reset();

    MlsRig rig(kRate, peakDevice());
    std::unique_ptr<TMLS> mls = openMlsWindow(rig, (dir / "settings.ini").string(), kRate);
    TFFTDISPLAY display(nullptr, (dir / "settings.ini").string(), nullptr);
    display.resize(1000, 620);
    display.Setup();
    display.startfft();
    display.show();
    int handed = 0;
    FftHandOverTarget() = [&](const TFftHandOver& block, const TMessInfo& header) {
        ++handed;
        display.UpdateFromMeasurement(block.Samples, block.Start, block.End, block.Smoothed ? 1 : 0,
                                      block.MinFrequency, header);
    };
    ASSERT_TRUE(measureOnce(rig, *mls, std::chrono::seconds(60)));
    // The whole response from its start: valid from 48000 / 16000 = 3 Hz on.
    mls->SetBorders(0, 16000);
    TGUIScheme scheme{};
    TZORGUI::DefaultScheme(0, scheme);
    const QColor curve = PlatformColour(scheme.Color(5));
    for (bool smoothed : {false, true}) {
        const int curves = display.CurveCount();
        if (smoothed)
            mls->SmoothFFTExecute();
        else
            mls->FFTExecute();
        ASSERT_TRUE(ServeUntil([&] { return display.CurveCount() > curves; })) << handed;
        EXPECT_EQ(display.Data().CurveKind, smoothed ? 1 : 0);
        const QImage& image = display.CurveBitmap();
        int top = image.height();
        int first = -1;
        int last = -1;
        for (int x = 0; x < image.width(); ++x) {
            const int y = curveRow(image, x, curve);
            if (y < 0) continue;
            if (y < top) {
                top = y;
                first = last = x;
            } else if (y == top && x == last + 1) {
                last = x;
            }
        }
        ASSERT_GE(first, 0) << "no curve, smoothed " << smoothed;
        const double expected = std::round(display.XScale() * std::log(1000.0 / 20.0));
        EXPECT_NEAR((first + last) / 2.0, expected, 1.0) << "smoothed " << smoothed;
        const int y100 =
            curveRow(image, static_cast<int>(std::lround(display.XScale() * std::log(5.0))), curve);
        const int y1k = curveRow(image, static_cast<int>(expected), curve);
        ASSERT_GE(y100, 0) << display.Data().ValidFromFreq;
        ASSERT_GE(y1k, 0);
        EXPECT_NEAR((y100 - y1k) / (image.height() / 60.0),
                    oracle().freqzDb(1000.0) - oracle().freqzDb(100.0), 0.5)
            << "smoothed " << smoothed;
    }
    EXPECT_EQ(handed, 2);
    FftHandOverTarget() = {};
    mls->LeaveModule();
    SetFFTSize(savedSize);
    platform::SetRegistryFile("");
}

} // namespace
} // namespace quorvel::test
