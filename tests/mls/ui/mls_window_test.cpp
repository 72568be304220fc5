// The MLS window offscreen on the virtual card: signal choice, start and stop, and a measurement
// that ends in the main view with the peak where the device's delay puts it.

#include "../mls_rig.h"
#include "mls/macro.h"
#include "mls/signal_settings.h"
#include "mls/ui/mls_window.h"
#include "platform/ini.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <cmath>

namespace quorvel::test {
namespace {

constexpr int kRate = 48000;

// A pure delay of 3 ms (144 samples) at -6 dB: the impulse response is one sample at 144.
platform::VirtualDeviceSettings delayDevice() {
    platform::VirtualDeviceSettings s;
    s.delayMs = 3.0;
    s.gainDb = -6.0;
    s.room = platform::VirtualRoom::None;
    s.noiseDb = platform::kNoNoiseDb;
    return s;
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        platform::ProcessMessages();
        QTest::qWait(5);
    }
    return true;
}

class MlsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        platform::IniFile ini((dir / "settings.ini").string());
        ini.WriteInteger("MLSWhite", "Length", 16384);
        ini.WriteInteger("MLSPink", "Length", 16384);
        ini.WriteInteger("Sweep", "Size", 16384);
        window = std::make_unique<TMLS>(rig, (dir / "settings.ini").string(), kRate);
        TMlsRunSettings settings;
        settings.SetupTimeMs = 100;
        settings.LazzyDelMs = 2;
        window->resize(900, 600);
        window->SetupModule();
        window->SetRunSettings(settings);
        window->EnterModule();
        window->show();
    }
    void TearDown() override {
        window->LeaveModule();
        window.reset();
    }

    TempDir dir;
    MlsRig rig{kRate, delayDevice()};
    std::unique_ptr<TMLS> window;
};

TEST_F(MlsWindow, ChoosingASignalShowsItsDescription) {
    struct Case {
        std::int32_t type;
        std::function<std::string()> info;
    };
    const Case cases[] = {
        {kMeasurePinkMls, [] { return mlsPink().InfoText(kRate); }},
        {kMeasureMir, [] { return MIR().InfoText(kRate); }},
        {kMeasureSweep, [] { return SweepMess().InfoText(kRate); }},
        {kMeasureWhiteMls, [] { return MLSWhite().InfoText(kRate); }},
    };
    for (const Case& c : cases) {
        const int index = window->cbMessModus->findData(c.type);
        ASSERT_GE(index, 0);
        window->cbMessModus->setCurrentIndex(index);
        emit window->cbMessModus->activated(index);
        EXPECT_EQ(window->cbMessModus->currentData().toInt(), c.type);
        EXPECT_EQ(window->TBStart->toolTip().toStdString(), c.info());
    }
}

TEST_F(MlsWindow, StartAndStop) {
    rig.startFeeder();
    QTest::mouseClick(window->TBStart, Qt::LeftButton);
    EXPECT_TRUE(window->MeasurementActive());
    EXPECT_TRUE(window->TBStart->isChecked());
    EXPECT_FALSE(window->cbMessModus->isEnabled());
    QTest::mouseClick(window->TBStart, Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return !window->MeasurementActive(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(window->TBStart->isChecked());
    EXPECT_TRUE(window->cbMessModus->isEnabled());
    rig.stopFeeder();
}

TEST_F(MlsWindow, MeasurementEndsInTheDisplayWithThePeakAtTheDelay) {
    rig.startFeeder();
    QTest::mouseClick(window->TBStart, Qt::LeftButton);
    ASSERT_TRUE(
        waitFor([&] { return window->MainDisplay().HasData() && !window->MeasurementActive(); },
                std::chrono::seconds(60)));
    rig.stopFeeder();
    // Time zero at 200, then the device's 144 samples.
    EXPECT_EQ(window->MainDisplay().PeakIndex(), 200 + 144);
    const int width = window->pBTop32->width();
    const double expectedX = 344.0 * width / (window->RightBorder() - window->LeftBorder());
    EXPECT_NEAR(window->PeakColumn(), expectedX, 0.5);

    // On screen: the column whose curve reaches highest is the peak's.
    const QImage image = window->pBTop32->grab().toImage();
    int bestX = -1;
    int bestY = image.height();
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height() / 2; ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c.green() > 150 && c.red() < 150 && c.blue() < 180) {
                if (y < bestY) {
                    bestY = y;
                    bestX = x;
                }
                break;
            }
        }
    EXPECT_NEAR(bestX, expectedX, 2.0);
    EXPECT_LT(bestY, image.height() / 10); // the peak reaches the top of the view
}

} // namespace
} // namespace quorvel::test

namespace quorvel::test {
namespace {

TEST_F(MlsWindow, MacroRunReproducesItsRecipe) {
    // Macro 2 ("EQ Measurement"): white MLS of 32768 samples, repeated endlessly.
    TZorMakro macro(dir.path().string(), kRate);
    rig.startFeeder();
    ASSERT_TRUE(window->RunMacro(2, macro));
    EXPECT_TRUE(window->IsRepeatOn());
    EXPECT_EQ(window->ActiveMacro(), 2);
    ASSERT_TRUE(waitFor([&] { return window->MainDisplay().HasData(); }, std::chrono::seconds(60)));
    EXPECT_EQ(window->MainDisplay().Length(), 32768);
    EXPECT_EQ(window->MainDisplay().PeakIndex(), 200 + 144);
    EXPECT_TRUE(window->MeasurementActive()); // repeated
    window->StopMeasurement();
    rig.stopFeeder();
    EXPECT_FALSE(window->MeasurementActive());
    EXPECT_EQ(window->ActiveMacro(), 0);
    // The user's own settings are back.
    EXPECT_EQ(MLSWhite().Length(), 16384);
}

} // namespace
} // namespace quorvel::test
