// The program asks for 48 kHz while the wave driver's own settings run the card at 44.1, 48 or
// 96 kHz: every window reads the card's delay of 2.5 ms at the rate the card really runs at (the
// delay in samples as the card rounds it, over that rate): the MLS window's cursor on the
// impulse peak, the transfer-function window's delay of the measurement handed over to it, and
// the live analyser's delay field once its delay thread has found the card's delay. A live
// delay found at one rate is the same time after the rate is changed on the audio page.

#include "app/audio_driver_control.h"
#include "app/generator_logic.h"
#include "app/mode_switching.h"
#include "app/settings_pages.h"
#include "app/ui/main_window.h"
#include "audio/ui/audio_setup_dialogs.h"
#include "audio/ui/set_io_page.h"
#include "audio/wave_driver.h"
#include "core/mess_info.h"
#include "dsp/signal_generator.h"
#include "main_window_fixture.h"
#include "mls/ir_display.h"
#include "mls/measurement_run.h"
#include "mls/ui/mls_frame.h"
#include "mls/ui/mls_window.h"
#include "platform/ini.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_open.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_ui_support.h"
#include "transfer/ui/fft_frame.h"
#include "transfer/ui/transfer_mode.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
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
        EXPECT_TRUE(test::clickOnToolbar(mls->TBStart));
        ASSERT_TRUE(waitFor(
            [&] { return mls->MainDisplay().HasData() && !mls->MeasurementActive(); }, 60000));
        EXPECT_EQ(mls->MainDisplay().PeakIndex(), kIRPreRoll + samples);
        ASSERT_TRUE(mls->mlsframe && mls->mlsframe->SetOnPeak);
        mls->mlsframe->SetOnPeak->Click();
        // The status bar reads the cursor's time once the window has repainted (after the
        // value there, before the difference to the latched peak).
        const auto cursorTime = [&] {
            const std::string panel = mls->Panel6->text().toStdString();
            const std::size_t from = panel.find(", ");
            if (from == std::string::npos) return std::string();
            const std::size_t to = panel.find(", ", from + 2);
            return panel.substr(from + 2, to == std::string::npos ? to : to - from - 2);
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

// The delay found at 48 kHz (2.500 ms, 120 samples) is the same time after Setup → Audio I/O
// has changed the rate to 44.1 kHz (110 samples, the nearest to 2.5 ms) and then at 96 kHz
// (240 samples): the analyser is not set to follow its delay thread, so what it applies on
// opening is what it kept.
TEST_F(MainWindowRates, TheLiveDelayKeepsItsTimeOverARateChange) {
    writeIni("[Allgemein]\nSampleRate=48000\n[RTA]\nLast Mode=2\nDelaymodus=0\n");
    test::writeFile(audioFile(), "[Common]\nAudio Mode=0\n[WAVE]\nSampleRate=48000\n");
    auto w = open();
    settle(*w);
    ASSERT_EQ(settings.Allgemein.SampleRate, 48000) << logText();
    const auto openAnalyser = [&] {
        w->ModeAction(kModeAnalyser)->trigger();
        EXPECT_EQ(w->CurrentWindow(), kModeAnalyser);
        return qobject_cast<TRTA*>(FindLiveAnalyser(w->LeftArea()));
    };

    // Found at 48 kHz: "New search" on the side panel takes the delay thread's next result.
    TRTA* rta = openAnalyser();
    ASSERT_NE(rta, nullptr);
    ASSERT_TRUE(LiveAnalyserInTransferMode(rta));
    w->SetOutputMode(kSignalPinkMls, kGeneratorMlsOrder);
    w->SetVolume(-10);
    w->ToggleGenerator(true);
    QTest::mouseClick(rta->RTAFrame->sbReset, Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return LiveAnalyserDelay(rta) == 120; }, 60000))
        << LiveAnalyserDelay(rta);
    EXPECT_EQ(rta->DelayBoxText().toStdString(), "2.500 ms");
    w->ToggleGenerator(false);

    // SETUP → Audio I/O closes the analyser; "Settings..." chooses 44.1 kHz; SAVE.
    w->PageAction(kAudioSettingsPage)->trigger();
    ASSERT_EQ(w->CurrentWindow(), kAudioSettingsPage);
    TSetIO* page = w->LeftArea()->findChild<TSetIO*>();
    ASSERT_NE(page, nullptr);
    bool offered = false, answered = false;
    QTimer user;
    user.setInterval(10);
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TFSetWave*>(QApplication::activeModalWidget());
        if (answered || !dialog) return;
        answered = true;
        const int entry = dialog->cbSampleRate->findData(44100);
        offered = entry >= 0;
        if (offered) dialog->cbSampleRate->setCurrentIndex(entry);
        dialog->bbOk->click();
    });
    user.start();
    QTest::mouseClick(page->bbSetup, Qt::LeftButton);
    user.stop();
    ASSERT_TRUE(answered && offered);
    w->SaveSetupAction()->trigger();
    ASSERT_EQ(settings.Allgemein.SampleRate, 44100);
    ASSERT_EQ(w->Audio()->WaveIO()->GetSampleRate(), 44100);
    rta = openAnalyser();
    ASSERT_NE(rta, nullptr);
    EXPECT_EQ(RTAMessInfo().SampleRate, 44100);
    EXPECT_EQ(LiveAnalyserDelay(rta), 110);
    EXPECT_EQ(rta->DelayBoxText().toStdString(), "2.494 ms");
    w->CloseCurrentMode();

    // The wave dialog offers no 96 kHz: the driver's own settings run the card at 96 kHz after
    // a restart. The delay is the time found at 48 kHz, not the 110 samples of 44.1 kHz again.
    w.reset();
    settings = TGlobalSettings{};
    test::writeFile(audioFile(), "[Common]\nAudio Mode=0\n[WAVE]\nSampleRate=96000\n");
    w = open();
    settle(*w);
    ASSERT_EQ(settings.Allgemein.SampleRate, 96000) << logText();
    rta = openAnalyser();
    ASSERT_NE(rta, nullptr);
    EXPECT_EQ(RTAMessInfo().SampleRate, 96000);
    EXPECT_EQ(LiveAnalyserDelay(rta), 240);
    EXPECT_EQ(rta->DelayBoxText().toStdString(), "2.500 ms");
    w->CloseCurrentMode();
}

} // namespace
} // namespace quorvel
