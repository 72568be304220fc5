// The live analyser's level scales and the mixed mode's spectrogram on the virtual card: the band
// modes' level axis written once, beside the graph; the range presets of the running mode; the
// spectrogram of pink noise coloured over the whole band at the default top level.

#include "core/colour_contrast.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "live/live_rig.h"
#include "platform/ini.h"
#include "rta/rta_engine.h"
#include "rta/rta_spectra.h"
#include "rta/ui/rig_analyser.h"
#include "rta/ui/rta_spectra.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "rta/ui/through_menu.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <string>
#include <vector>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

constexpr int kScalesRate = 48000;

bool pumpScales(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
    return PollUntil(done, limit, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        platform::ProcessMessages(std::chrono::milliseconds(5));
    });
}

struct ScaleAnalyser {
    TempDir temp;
    OwnSets sets;
    CardRig rig{kScalesRate, device(), 4.0};
    std::unique_ptr<TRTA> w;

    static platform::VirtualDeviceSettings device() {
        platform::VirtualDeviceSettings s;
        s.room = platform::VirtualRoom::None;
        s.noiseDb = -90.0;
        return s;
    }
    explicit ScaleAnalyser(int mode) {
        const std::string ini = (temp / "ZORSettings140.ini").string();
        {
            platform::IniFile f(ini);
            f.WriteInteger("RTA", "Last Mode", mode);
        }
        rig.startFeeder();
        RTAProgramSettings p = RigTransferProgram(20, 1.0);
        p.levelChannels = 2;
        w = OpenRigAnalyser(rig, ini, kScalesRate, p, 1000, 700);
    }
    ~ScaleAnalyser() {
        w.reset();
        rig.stopFeeder();
    }
};

// Pixels of the label colour in the left columns of the graph.
int LabelPixels(const QImage& image, QColor label, int columns) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < std::min(columns, image.width()); ++x)
            n += image.pixelColor(x, y).rgb() == label.rgb() ? 1 : 0;
    return n;
}

TEST(LiveAnalyserScales, BandModesWriteTheLevelAxisOnceBesideTheGraph) {
    for (const int mode : {kModeRta10, kModeRta32, kModeFFT}) {
        ScaleAnalyser a(mode);
        TRTA& w = *a.w;
        ASSERT_EQ(w.Engine().LiveMode(), mode);
        ASSERT_NE(w.SchemeColour(4).rgb(), w.SchemeColour(3).rgb());
        const auto frames = w.FramesPainted();
        ASSERT_TRUE(pumpScales([&] { return w.FramesPainted() > frames + 2; }));
        // The labels' colour 4, as the scale strip (colour 23) and the graph (colour 1) make it
        // readable on themselves.
        const auto bgr = [](const QColor& c) {
            return static_cast<std::int32_t>(c.red() | c.green() << 8 | c.blue() << 16);
        };
        const auto on = [&](int background) {
            const std::int32_t c =
                ReadableSchemeText(bgr(w.SchemeColour(4)), bgr(w.SchemeColour(background)));
            return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        };
        // The level labels are the left scale's; none are written into the graph.
        for (const int background : {23, 1}) {
            EXPECT_EQ(LabelPixels(w.BackgroundBitmap(), on(background), 40), 0) << mode;
            EXPECT_EQ(LabelPixels(w.ComposeBitmap(), on(background), 40), 0) << mode;
        }
        QImage scale(w.pbSL->size(), QImage::Format_RGB32);
        w.pbSL->render(&scale);
        EXPECT_GT(LabelPixels(scale, on(23), scale.width()), 0) << mode;
    }
}

TEST(LiveAnalyserScales, RangeMenuListsTheValuesOfTheRunningMode) {
    ScaleAnalyser a(kModeMixed);
    TRTA& w = *a.w;
    TRTAToolbars& bars = w.Toolbars();
    ASSERT_TRUE(pumpScales([&] { return w.Engine().RunningMode() == kModeMixed; }));
    // The range menu opened in the mixed mode lists decibels.
    std::vector<std::string> captions;
    const EscapeNextMenu escape([&] {
        for (const char* name : {"N5dB1", "N40dB1", "N100dB"})
            captions.push_back(bars.Item(name)->Caption());
    });
    bars.Item("LiveYrange")->Popup(100, 100, false);
    EXPECT_EQ(captions, (std::vector<std::string>{"  5 dB", " 40 dB", "100 dB"}));
}

TEST(LiveAnalyserScales, SpectrogramOfPinkNoiseIsColouredOverTheBand) {
    ScaleAnalyser a(kModeMixed);
    TRTA& w = *a.w;
    ASSERT_EQ(w.Engine().LiveMode(), kModeMixed);
    const TSpectrogram& s = w.Spectra().Spectrogram();
    ASSERT_TRUE(pumpScales([&] { return s.Current() >= 6; }));
    const auto& newest = w.Spectra().Curve(true).newest;
    const QImage& columns = w.Spectra().ColumnBitmap();
    const int c = s.Current() - 1;
    int rows = 0, black = 0;
    for (int k = 1; k <= kLiveLines - 2; ++k) {
        if (newest[static_cast<std::size_t>(k)].freq < 150.0 ||
            newest[static_cast<std::size_t>(k)].freq > 15000.0)
            continue;
        ++rows;
        black += columns.pixelColor(c, kLiveLines - k) == QColor(Qt::black) ? 1 : 0;
    }
    ASSERT_GT(rows, 100);
    EXPECT_LT(black, rows / 10) << black << " of " << rows << " rows black";
}

} // namespace
} // namespace quorvel::test
