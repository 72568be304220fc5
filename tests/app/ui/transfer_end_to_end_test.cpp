// End to end on the virtual sound card, in the main window as a user goes: a device with a +6 dB
// peak at 1 kHz and a delay is measured by the MLS window, its time window cut with the window's
// tools on the overview strip, handed over by the FFT buttons to the transfer-function display the
// main window opens, and drawn with its maximum where the axis puts 1 kHz and with scipy's shape.
// A flat device reads one level whether white MLS or a sweep of part of the spectrum measured it.

#include "app/ui/main_window.h"
#include "core/colour_scheme.h"
#include "core/program_constants.h"
#include "graphics/ui/canvas.h"
#include "main_window_fixture.h"
#include "mls/ir_display.h"
#include "mls/measurement_run.h"
#include "mls/signal_settings.h"
#include "mls/ui/mls_frame.h"
#include "mls/ui/mls_window.h"
#include "platform/ini.h"
#include "support/oracle.h"
#include "support/temp_dir.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_ui_support.h"
#include "transfer/ui/fft_display.h"
#include "transfer/ui/transfer_mode.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTest>

#include <QComboBox>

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
    platform::VirtualDeviceSettings s = QuietCard(-6.0, 3.0);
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

class TransferEndToEnd : public MainWindowFixture {
protected:
    TransferEndToEnd() {
        IRDisplay().Reset();
        savedSize_ = GetFFTSize();
    }
    ~TransferEndToEnd() override { SetFFTSize(savedSize_); }

    // The test's screen is narrower than the MLS window's first row of toolbars: the hand-over
    // buttons then sit behind their toolbar's chevron, and the user drags that toolbar to a row
    // of its own.
    static void showHandOver(TMLS& mls, const TTBCustomItem* item) {
        if (test::toolbarShowing(item)) return;
        mls.TBToolbar6->SetDockRow(2);
        ASSERT_TRUE(waitFor([&] { return test::toolbarShowing(item) != nullptr; }, 60000));
    }

    // Cuts the time window at the overview strip's pixels `left` and `right` with the window's
    // own tools, as the user does; the sample a pixel stands for, as the strip maps it.
    static void cutWindow(TMLS& mls, int left, int right) {
        const int y = mls.pbUnten->height() / 2;
        mls.mlsframe->CutLeft->Click();
        QTest::mouseClick(mls.pbUnten, Qt::LeftButton, Qt::NoModifier, QPoint(left, y));
        mls.mlsframe->cutRight->Click();
        QTest::mouseClick(mls.pbUnten, Qt::LeftButton, Qt::NoModifier, QPoint(right, y));
    }

private:
    std::int32_t savedSize_ = 0;
};

TEST_F(TransferEndToEnd, MeasuredPeakIsDrawnAtOneKilohertz) {
    ASSERT_TRUE(oracle().ok) << readFile(oracle().dir.path() / "oracle.log");
    useCard(peakDevice());
    auto w = open();
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
    w->CloseCurrentMode();
    platform::IniFile(DataFile(kMainSettingsFileName)).WriteInteger("MLSWhite", "Length", 16384);
    settings.Messung.Art = kMeasureWhiteMls;
    settings.Makro.Mode = -1;
    settings.FFT.Low = -40;
    settings.Anzeige.LowFFT = 20.0;
    settings.Anzeige.HighFFT = 0.0;
    settings.Reg.Autofit = false;
    SetFFTSize(16384);
    const auto mlsWindow = [&] { return w->LeftArea()->findChild<TMLS*>(); };
    w->ModeAction(kModeMls)->trigger();
    TMLS* mls = mlsWindow();
    ASSERT_NE(mls, nullptr);
    EXPECT_TRUE(test::clickOnToolbar(mls->TBStart));
    ASSERT_TRUE(
        waitFor([&] { return mls->MainDisplay().HasData() && !mls->MeasurementActive(); }, 60000));

    TGUIScheme scheme{};
    TZORGUI::DefaultScheme(0, scheme);
    const QColor curve = PlatformColour(scheme.Color(5));
    for (bool smoothed : {false, true}) {
        SCOPED_TRACE(smoothed ? "smoothed" : "unsmoothed");
        if (smoothed) {
            // Back to the MLS window, which the hand-over kept behind the display.
            w->ModeAction(kModeMls)->trigger();
            mls = mlsWindow();
            ASSERT_NE(mls, nullptr);
        }
        // The whole response from its start: the strip's first pixel to its last.
        cutWindow(*mls, 0, mls->pbUnten->width() - 1);
        const std::int32_t left = mls->LeftBorder();
        const std::int32_t right = mls->RightBorder();
        ASSERT_EQ(left, 0);
        ASSERT_GT(right, 8000);
        TTBCustomItem* handOver = smoothed ? mls->tbSmoothFFT : mls->tbFFT;
        showHandOver(*mls, handOver);
        EXPECT_TRUE(test::clickOnToolbar(handOver));
        TFFTDISPLAY* display = nullptr;
        ASSERT_TRUE(waitFor([&] {
            auto* mode = dynamic_cast<TTransferMode*>(w->Modes().Window());
            display = mode ? mode->Display() : nullptr;
            return display && display->CurveCount() > 0;
        }));
        // What the hand-over carried: the cut window and the evaluation delay it gives.
        EXPECT_EQ(display->Data().CurveKind, smoothed ? 1 : 0);
        EXPECT_EQ(display->Data().MeasInfo.EvalDelay, left - kIRPreRoll);
        if (!smoothed) {
            EXPECT_EQ(display->Data().WindowEnd - display->Data().WindowStart, right - left);
        }

        const QImage& image = display->CurveBitmap();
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
        ASSERT_GE(first, 0) << "no curve";
        const double expected = std::round(display->XScale() * std::log(1000.0 / 20.0));
        EXPECT_NEAR((first + last) / 2.0, expected, 1.0);
        const int y100 = curveRow(
            image, static_cast<int>(std::lround(display->XScale() * std::log(5.0))), curve);
        const int y1k = curveRow(image, static_cast<int>(expected), curve);
        ASSERT_GE(y100, 0) << display->Data().ValidFromFreq;
        ASSERT_GE(y1k, 0);
        EXPECT_NEAR((y100 - y1k) / (image.height() / 60.0),
                    oracle().freqzDb(1000.0) - oracle().freqzDb(100.0), 0.5);
    }
}

// The level a curve of the display reads at f: its magnitude against the curve's 0 dB.
double shownLevelDb(const TFFTDISPLAY& display, double f) {
    const TFftDisplayData& d = display.Data();
    const double zero = d.FFTMessInfo.ZeroRef;
    if (d.CurveKind == 0) {
        const auto k = static_cast<std::size_t>(std::lround(f * d.FFTLength / d.DisplayRate));
        return 20.0 * std::log10(d.MainSpectrum.at(k).mag / zero);
    }
    const TTracePoint* best = nullptr;
    for (const TTracePoint& p : d.DisplayGridCurve)
        if (p.freq > 0.0 &&
            (!best || std::abs(std::log(p.freq / f)) < std::abs(std::log(best->freq / f))))
            best = &p;
    return best ? 20.0 * std::log10(best->mag / zero) : -999.0;
}

// A flat device (-6 dB, a delay) measured with white MLS and with a sweep of 100 Hz to 10 kHz,
// each handed to the display unsmoothed and smoothed: a flat curve is its own mean, so every
// frequency the sweep covers reads 0 dB with either signal. The part of the spectrum the sweep
// leaves empty does not lower the mean the curve is read against.
TEST_F(TransferEndToEnd, SweepAndSequenceReadOneLevel) {
    useCard(QuietCard(-6.0, 3.0));
    auto w = open();
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
    w->CloseCurrentMode();
    {
        platform::IniFile ini(DataFile(kMainSettingsFileName));
        ini.WriteInteger("MLSWhite", "Length", 32768);
        ini.WriteInteger("Sweep", "Size", 16384);
        ini.WriteFloat("Sweep", "Low", 100.0);
        ini.WriteFloat("Sweep", "High", 10000.0);
    }
    settings.Messung.Art = kMeasureWhiteMls;
    settings.Makro.Mode = -1;
    settings.Reg.Autofit = false;
    SetFFTSize(32768);
    const auto mlsWindow = [&] { return w->LeftArea()->findChild<TMLS*>(); };
    for (const std::int32_t signal : {kMeasureWhiteMls, kMeasureSweep}) {
        SCOPED_TRACE(signal == kMeasureSweep ? "sweep" : "white MLS");
        w->ModeAction(kModeMls)->trigger();
        TMLS* mls = mlsWindow();
        ASSERT_NE(mls, nullptr);
        const int index = mls->cbMessModus->findData(signal);
        ASSERT_GE(index, 0);
        mls->cbMessModus->setCurrentIndex(index);
        emit mls->cbMessModus->activated(index);
        EXPECT_TRUE(test::clickOnToolbar(mls->TBStart));
        ASSERT_TRUE(waitFor(
            [&] { return mls->MainDisplay().HasData() && !mls->MeasurementActive(); }, 120000));
        for (const bool smoothed : {false, true}) {
            SCOPED_TRACE(smoothed ? "smoothed" : "unsmoothed");
            if (smoothed) {
                w->ModeAction(kModeMls)->trigger();
                mls = mlsWindow();
                ASSERT_NE(mls, nullptr);
            }
            cutWindow(*mls, 0, mls->pbUnten->width() - 1);
            TTBCustomItem* handOver = smoothed ? mls->tbSmoothFFT : mls->tbFFT;
            showHandOver(*mls, handOver);
            EXPECT_TRUE(test::clickOnToolbar(handOver));
            TFFTDISPLAY* display = nullptr;
            ASSERT_TRUE(waitFor([&] {
                auto* mode = dynamic_cast<TTransferMode*>(w->Modes().Window());
                display = mode ? mode->Display() : nullptr;
                return display && display->CurveCount() > 0 &&
                       display->Data().CurveKind == (smoothed ? 1 : 0);
            }));
            for (const double f : {150.0, 1000.0, 5000.0})
                EXPECT_NEAR(shownLevelDb(*display, f), 0.0, 0.5) << f << " Hz";
        }
    }
}

// A flat device (-6 dB, a delay) measured with the program's default sweep (40 Hz to 20 kHz),
// plain and weighted with the male speech spectrum, and handed over smoothed ("Smooth FFT"): the
// grid curve reads one level (within 0.15 dB) from 1 kHz right up to the top of the sweep's band.
// Above 12 kHz its points come from transforms of 128 samples, whose kernels (375 Hz apart at
// 48 kHz) reach past 20 kHz, where the sweep measured nothing: before, the points below the top
// took that in, and the curve rippled by 0.3 dB towards the top and fell 0.35 dB at 19.875 kHz.
TEST_F(TransferEndToEnd, SmoothedSweepReadsOneLevelUpToTheTopOfItsBand) {
    useCard(QuietCard(-6.0, 3.0));
    auto w = open();
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
    w->CloseCurrentMode();
    settings.Makro.Mode = -1;
    settings.Reg.Autofit = false;
    const auto mlsWindow = [&] { return w->LeftArea()->findChild<TMLS*>(); };
    for (const std::int32_t weighting : {0, 1}) {
        SCOPED_TRACE("weighting " + std::to_string(weighting));
        // As the sweep settings dialog's OK leaves it.
        SweepMess().SetSTIFilter(weighting);
        settings.Messung.Art = kMeasureWhiteMls;
        w->ModeAction(kModeMls)->trigger();
        TMLS* mls = mlsWindow();
        ASSERT_NE(mls, nullptr);
        const int index = mls->cbMessModus->findData(kMeasureSweep);
        ASSERT_GE(index, 0);
        mls->cbMessModus->setCurrentIndex(index);
        emit mls->cbMessModus->activated(index);
        ASSERT_EQ(SweepMess().STIFilter(), weighting);
        EXPECT_TRUE(test::clickOnToolbar(mls->TBStart));
        ASSERT_TRUE(waitFor(
            [&] { return mls->MainDisplay().HasData() && !mls->MeasurementActive(); }, 120000));
        const auto shown = [&]() -> TFFTDISPLAY* {
            auto* mode = dynamic_cast<TTransferMode*>(w->Modes().Window());
            return mode ? mode->Display() : nullptr;
        };
        const int before = shown() ? shown()->CurveCount() : 0;
        showHandOver(*mls, mls->tbSmoothFFT);
        EXPECT_TRUE(test::clickOnToolbar(mls->tbSmoothFFT));
        TFFTDISPLAY* display = nullptr;
        ASSERT_TRUE(waitFor([&] {
            display = shown();
            return display && display->CurveCount() > before && display->Data().CurveKind == 1;
        }));
        const double at1k = shownLevelDb(*display, 1000.0);
        int points = 0;
        for (const TTracePoint& p : display->Data().DisplayGridCurve) {
            if (p.freq < 1000.0 || p.freq > 20000.0) continue;
            EXPECT_NEAR(shownLevelDb(*display, p.freq), at1k, 0.15) << p.freq << " Hz";
            ++points;
        }
        EXPECT_GT(points, 130);
    }
    SweepMess().SetSTIFilter(0);
}

} // namespace
} // namespace quorvel::test
