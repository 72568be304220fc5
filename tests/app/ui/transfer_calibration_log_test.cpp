// An MLS measurement handed over to the transfer-function window, and the start after it: only a
// calibration file the user chose and that has gone writes to the error log, so only then does
// the next start offer the new errors.
#include "app/ui/main_window.h"
#include "main_window_fixture.h"
#include "mls/ir_display.h"
#include "mls/ui/mls_window.h"
#include "platform/ini.h"
#include "toolbars/ui/tb_ui_support.h"
#include "transfer/ui/fft_display.h"
#include "transfer/ui/transfer_mode.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTest>

#include <filesystem>
#include <string>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class TransferCalibrationLog : public test::MainWindowFixture {
protected:
    TransferCalibrationLog() { IRDisplay().Reset(); }

    // The window, with the offer of new errors at its start counted.
    std::unique_ptr<TZORMAT> openCountingOffers() {
        MainWindowAudio audio;
        audio.devices = devices.get();
        MainStartupOptions options = test::TestMainOptions(user, settings);
        options.offerErrorDetails = [this](int, const std::string&) { ++offers; };
        auto w = std::make_unique<TZORMAT>(std::move(options), nullptr, audio);
        w->show();
        QApplication::setActiveWindow(w.get());
        return w;
    }

    int offers = 0;
};

TEST_F(TransferCalibrationLog, OnlyAChosenCalibrationThatIsGoneIsLogged) {
    const fs::path gone = dataDir() / "gone.cal";
    struct Case {
        const char* name;
        std::string calibration; // the linear calibration chosen before ("" for none)
        int offered;             // offers of new errors at the next start
    } const cases[] = {{"no calibration chosen", "", 0}, {"chosen file deleted", gone.string(), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings = TGlobalSettings{};
        offers = 0;
        {
            auto w = openCountingOffers();
            settle(*w);
            platform::IniFile ini(mainFile().string());
            ini.WriteString("FFT", "LinCal", c.calibration);
            ini.WriteBool("FFT", "CM0", !c.calibration.empty());
            settings.Messung.Art = kMeasureWhiteMls;
            settings.Makro.Mode = -1;
            w->ModeAction(kModeMls)->trigger();
            TMLS* mls = w->LeftArea()->findChild<TMLS*>();
            ASSERT_NE(mls, nullptr);
            EXPECT_TRUE(test::clickOnToolbar(mls->TBStart));
            ASSERT_TRUE(waitFor(
                [&] { return mls->MainDisplay().HasData() && !mls->MeasurementActive(); }, 60000));
            EXPECT_TRUE(test::clickOnToolbar(mls->tbFFT));
            ASSERT_TRUE(waitFor([&] {
                auto* mode = dynamic_cast<TTransferMode*>(w->Modes().Window());
                return mode && mode->Display() && mode->Display()->CurveCount() > 0;
            }));
            ASSERT_EQ(
                dynamic_cast<TTransferMode*>(w->Modes().Window())->Display()->Data().CurveKind, 0);
        }
        const bool logged = logText().find("NoValidCal in FFTDisplay") != std::string::npos;
        EXPECT_EQ(logged, !c.calibration.empty()) << logText();
        settings = TGlobalSettings{};
        auto w = openCountingOffers();
        EXPECT_EQ(offers, c.offered) << logText();
    }
}

} // namespace
} // namespace quorvel
