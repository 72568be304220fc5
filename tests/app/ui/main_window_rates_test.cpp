// The program asks for 48 kHz while the wave driver's own settings run the card at 44.1, 48 or
// 96 kHz: every window reads the card's delay of 2.5 ms at the rate the card really runs at (the
// delay in samples as the card rounds it, over that rate): the MLS window's cursor on the
// impulse peak, the transfer-function window's delay of the measurement handed over to it, and
// the live analyser's delay field once its delay thread has found the card's delay.

#include "app/generator_logic.h"
#include "app/mode_switching.h"
#include "app/ui/main_window.h"
#include "audio/wave_driver.h"
#include "core/mess_info.h"
#include "dsp/signal_generator.h"
#include "main_window_fixture.h"
#include "mls/ir_display.h"
#include "mls/measurement_run.h"
#include "mls/ui/mls_frame.h"
#include "mls/ui/mls_window.h"
#include "platform/ini.h"
#include "rta/ui/rta_open.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"
#include "transfer/ui/fft_frame.h"
#include "transfer/ui/transfer_mode.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <string>

namespace quorvel {
namespace {

using test::waitFor;

constexpr double kCardDelayMs = 2.5;

class MainWindowRates : public test::MainWindowFixture {
protected:
    MainWindowRates() { useCard(test::QuietCard(-6.0, kCardDelayMs)); }
};

TEST_F(MainWindowRates, EveryWindowReadsTheCardsDelayAtTheRateTheCardRuns) {
    struct Case {
        std::int32_t rate;
        const char* ms3; // the delay of round(2.5 ms × rate) samples, 3 decimals
        const char* ms2; // the same, 2 decimals
    } cases[] = {{44100, "2.494", "2.49"}, {48000, "2.500", "2.50"}, {96000, "2.500", "2.50"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        settings = TGlobalSettings{};
        IRDisplay().Reset();
        // The program asks for 48 kHz; the wave driver's settings have the card's rate. The
        // live analyser opens in its transfer mode and takes the delay its thread finds.
        writeIni("[Allgemein]\nSampleRate=48000\n[RTA]\nLast Mode=2\nDelaymodus=3\n");
        test::writeFile(audioFile(), "[Common]\nAudio Mode=0\n[WAVE]\nSampleRate=" +
                                         std::to_string(c.rate) + "\n");
        auto w = open();
        ASSERT_EQ(settings.AudioDriver, kAudioDriverWave) << logText();
        ASSERT_EQ(w->Audio()->WaveIO()->GetSampleRate(), c.rate);
        EXPECT_EQ(settings.Allgemein.SampleRate, c.rate);
        EXPECT_EQ(RTAMessInfo().SampleRate, c.rate);
        EXPECT_EQ(CurrentMessInfo().SampleRate, c.rate);
        const auto samples =
            static_cast<std::int32_t>(std::llround(kCardDelayMs * c.rate / 1000.0));

        // The MLS window: a measurement, then its button puts the cursor on the impulse peak.
        settle(*w);
        w->ModeAction(kModeMls)->trigger();
        ASSERT_EQ(w->CurrentWindow(), kModeMls);
        TMLS* mls = w->LeftArea()->findChild<TMLS*>();
        ASSERT_NE(mls, nullptr);
        QTest::mouseClick(mls->TBStart, Qt::LeftButton);
        ASSERT_TRUE(waitFor(
            [&] { return mls->MainDisplay().HasData() && !mls->MeasurementActive(); }, 60000));
        EXPECT_EQ(mls->MainDisplay().PeakIndex(), kIRPreRoll + samples);
        ASSERT_TRUE(mls->mlsframe && mls->mlsframe->SetOnPeak);
        mls->mlsframe->SetOnPeak->Click();
        // The status bar reads the cursor's time once the window has repainted.
        const auto cursorTime = [&] {
            const std::string panel = mls->Panel6->text().toStdString();
            return panel.substr(panel.rfind(", ") + 2);
        };
        EXPECT_TRUE(waitFor([&] { return cursorTime() == std::string(c.ms3) + "ms"; }, 60000))
            << mls->Panel6->text().toStdString();

        // Handed over to the transfer-function window: the measurement's delay.
        mls->aFFT->trigger();
        ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() == kModeTransfer; }));
        auto* transfer = dynamic_cast<TTransferMode*>(w->Modes().Window());
        ASSERT_TRUE(transfer && transfer->Frame());
        const std::string delay = transfer->Frame()->StaticText1->text().toStdString();
        EXPECT_NE(delay.find(std::string(": ") + c.ms2), std::string::npos) << delay;

        // The live analyser on pink noise: its delay thread finds the card's delay, and the
        // delay field reads it.
        w->ModeAction(kModeAnalyser)->trigger();
        ASSERT_EQ(w->CurrentWindow(), kModeAnalyser);
        auto* rta = qobject_cast<TRTA*>(FindLiveAnalyser(w->LeftArea()));
        ASSERT_NE(rta, nullptr);
        w->SetOutputMode(kSignalPinkMls, kGeneratorMlsOrder);
        w->SetVolume(-10);
        w->ToggleGenerator(true);
        EXPECT_TRUE(waitFor([&] { return LiveAnalyserDelay(rta) == samples; }, 60000))
            << LiveAnalyserDelay(rta);
        EXPECT_EQ(rta->DelayBoxText().toStdString(), std::string(c.ms3) + " ms");
        w->ToggleGenerator(false);
        w->CloseCurrentMode();
    }
}

} // namespace
} // namespace quorvel
