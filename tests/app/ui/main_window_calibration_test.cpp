// The main window with the level calibration page and the level meters, on the virtual sound
// card: the calibration's reference tone goes through the window's signal choice and the user's
// signal comes back afterwards, the new reference reaches the meter's number at once, a channel
// that falls silent is shown silent, and a 1 kHz tone weighs the same at every sample rate.

#include "app/audio_driver_control.h"
#include "app/generator_logic.h"
#include "app/level_meter.h"
#include "app/program_start.h"
#include "app/settings_pages.h"
#include "app/ui/level_bar.h"
#include "app/ui/main_window.h"
#include "audio/audio_control.h"
#include "audio/output_signal.h"
#include "audio/ui/set_level_page.h"
#include "audio/wave_driver.h"
#include "core/error_log.h"
#include "core/program_constants.h"
#include "core/settings_fixture.h"
#include "dsp/signal_generator.h"
#include "main_window_fixture.h"
#include "platform/audio/virtual_sound_card.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

constexpr double kCardGainDb = -6.0;

using test::waitFor;

class MainWindowCalibrationTest : public test::MainWindowFixture {
protected:
    MainWindowCalibrationTest() { useCard(test::QuietCard(kCardGainDb, 1.0)); }

    // The main window on the card, after its start mode, with the meter's number in plain dB
    // of full scale plus the reference ("ShowAbsVal", no weighting).
    std::unique_ptr<TZORMAT> open() {
        auto w = MainWindowFixture::open();
        EXPECT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
        w->CloseCurrentMode();
        settings.Anzeige.FilterModeVU = 0;
        settings.Anzeige.ShowAbsVal = true;
        settings.Anzeige.RefDB = 120.0;
        w->ApplyMeterSettings();
        return w;
    }
};

// The meter's number for a sine of `volume` dB (peak) at the generator, behind the card's
// gain: RMS in dB of full scale plus the reference.
long expectedNumber(int volume, double refDb) {
    return std::lround(volume + kCardGainDb - 20.0 * std::log10(std::sqrt(2.0)) + refDb);
}

TEST_F(MainWindowCalibrationTest, CalibrationReachesTheMeterAtOnceAndKeepsTheSignalChoice) {
    auto w = open();
    ASSERT_EQ(settings.AudioDriver, kAudioDriverWave);
    // The user's signal: a 500 Hz sine at −20 dB, playing.
    settings.Output.ShowAllSignals = true;
    w->FillOutputModeList();
    w->SetFrequency(500);
    w->SetOutputMode(kSignalSine, kGeneratorMlsOrder);
    w->SetVolume(-20);
    w->ToggleGenerator(true);
    const QString before = QString::number(expectedNumber(-20, 120.0));
    ASSERT_TRUE(waitFor([&] { return w->LevelText() == before; })) << w->LevelText().toStdString();
    const int restarts = w->DriverRestarts();

    w->PageAction(kLevelCalibrationPage)->trigger();
    ASSERT_EQ(w->CurrentWindow(), kLevelCalibrationPage);
    auto* page = w->LeftArea()->findChild<TSetLevel*>();
    ASSERT_NE(page, nullptr);
    page->pStartCal->click();
    page->pOK->click(); // 1
    page->pOK->click(); // 2: silent
    page->pOK->click(); // 3: the reference tone
    ASSERT_EQ(page->Step(), 3);
    // The tone is the window's own 1 kHz sine: the signal choice names what plays.
    EXPECT_EQ(w->cbOutMode->currentData().toInt(), kSignalSine1k);
    EXPECT_EQ(CopySignalSettings().Kind, kSignalSine1k);
    EXPECT_EQ(CopySignalSettings().Frequency, 1000);
    EXPECT_TRUE(waitFor([] { return !IsOutputMuted(); }));
    page->pOK->click(); // 4: the entry, with a decimal comma
    page->Edit1->setText("96,85");
    EXPECT_FALSE(page->pOK->isHidden());
    EXPECT_TRUE(page->lEntryHint->isHidden());
    page->pOK->click(); // 5: the tone plays on, as the text asks to keep it
    ASSERT_EQ(page->Step(), 5);
    EXPECT_TRUE(waitFor([] { return !IsOutputMuted(); }));
    page->pOK->click(); // 6: the measurement
    ASSERT_TRUE(page->Measuring());
    ASSERT_TRUE(waitFor([&] { return !page->Measuring(); }, 60000));
    // 96.85 dB entered for a 1 kHz sine at −20 dB behind −6 dB: 125.86 dB of full scale (a
    // dropped output buffer on a busy machine lowers the measured level a little; half a decibel
    // was seen under the thread sanitizer on a loaded machine).
    const double reference = 96.85 - (-20.0 + kCardGainDb - 20.0 * std::log10(std::sqrt(2.0)));
    EXPECT_NEAR(reference, 125.86, 0.01);
    EXPECT_NEAR(page->Reference(), reference, 1.0);
    const double measured = page->Reference();
    page->pOK->click(); // done
    EXPECT_TRUE(page->GroupBox2->isHidden());

    w->aSaveSetupExecute();
    EXPECT_EQ(w->CurrentWindow(), kModeNone);
    EXPECT_EQ(settings.Anzeige.RefDB, measured);
    // The user's signal is back as it was, playing, and no driver was restarted for it.
    EXPECT_EQ(w->cbOutMode->currentData().toInt(), kSignalSine);
    EXPECT_EQ(CopySignalSettings().Kind, kSignalSine);
    EXPECT_EQ(CopySignalSettings().Frequency, 500);
    EXPECT_TRUE(waitFor([&] { return !IsOutputMuted() && w->sbSoundStart->isChecked(); }));
    // The meter's number follows the new reference while the driver keeps running.
    const double exact = -20.0 + kCardGainDb - 20.0 * std::log10(std::sqrt(2.0)) + measured;
    EXPECT_GE(std::abs(exact - before.toDouble()), 5.0);
    EXPECT_TRUE(waitFor(
        [&] {
            bool number = false;
            const double shown = w->LevelText().toDouble(&number);
            return number && std::abs(shown - exact) < 0.6;
        },
        5000))
        << w->LevelText().toStdString() << " for " << exact;
    EXPECT_EQ(w->DriverRestarts(), restarts);
    EXPECT_EQ(settings.AudioDriver, kAudioDriverWave);
}

// A user whose generator was off before the calibration finds it off afterwards, even when the
// page is left with the reference tone playing.
TEST_F(MainWindowCalibrationTest, LeavingDuringTheToneRestoresASilentGenerator) {
    auto w = open();
    w->SetOutputMode(kSignalPinkMls, kGeneratorMlsOrder);
    w->ToggleGenerator(false);
    w->PageAction(kLevelCalibrationPage)->trigger();
    auto* page = w->LeftArea()->findChild<TSetLevel*>();
    ASSERT_NE(page, nullptr);
    page->pStartCal->click();
    for (int i = 0; i < 3; ++i)
        page->pOK->click();
    ASSERT_EQ(page->Step(), 3);
    EXPECT_EQ(w->cbOutMode->currentData().toInt(), kSignalSine1k);
    w->CloseCurrentMode();
    EXPECT_EQ(w->cbOutMode->currentData().toInt(), kSignalPinkMls);
    EXPECT_EQ(CopySignalSettings().Kind, kSignalPinkMls);
    // The page's own requests come first; the mute that restores the user's state last.
    EXPECT_TRUE(waitFor([&] {
        platform::ProcessMessages();
        return IsOutputMuted() && !w->sbSoundStart->isChecked();
    }));
    QTest::qWait(200);
    EXPECT_TRUE(IsOutputMuted());
    EXPECT_FALSE(w->sbSoundStart->isChecked());
}

// After Stop the reference input carries digital silence: the meters go dark instead of
// keeping their last reading.
TEST_F(MainWindowCalibrationTest, AChannelThatFallsSilentShowsSilence) {
    auto w = open();
    w->SetOutputMode(kSignalSine1k, kGeneratorMlsOrder);
    w->SetVolume(-10);
    w->ToggleGenerator(true);
    ASSERT_TRUE(
        waitFor([&] { return w->LastReading().rmsA > 0.1 && w->LastReading().rmsB > 0.1; }));
    auto barLit = [](const TLevelBar& bar) {
        const std::vector<bool> lit = bar.Lit();
        return std::count(lit.begin(), lit.end(), true);
    };
    EXPECT_GE(barLit(*w->pLL), 8);
    w->pSoundstartClick(); // Stop
    ASSERT_TRUE(IsOutputMuted());
    ASSERT_TRUE(
        waitFor([&] { return w->LastReading().rmsA == 0.0 && w->LastReading().rmsB == 0.0; }));
    // At most the falling peak dot stays lit, and it falls off the scale.
    EXPECT_LE(barLit(*w->pLL), 1);
    EXPECT_LE(barLit(*w->pLR), 1);
    EXPECT_TRUE(waitFor([&] { return barLit(*w->pLL) == 0 && barLit(*w->pLR) == 0; }, 20000));
    EXPECT_EQ(w->LevelText(), "---");
}

// The meter's A-weighted level of a 1 kHz sine at -25 dB (peak) behind the card's -6 dB is its
// plain level, -34.01 dB of full scale, at 44.1, 48 and 96 kHz alike: A weighting is 0 dB at
// 1 kHz. The level is the meter's window of the measurement input, waited for until a window
// free of dropped buffers reads it.
TEST_F(MainWindowCalibrationTest, AOneKilohertzToneWeighsTheSameAtEveryRate) {
    const double expected = -25.0 + kCardGainDb - 10.0 * std::log10(2.0);
    for (const std::int32_t rate : {44100, 48000, 96000}) {
        SCOPED_TRACE(rate);
        settings = TGlobalSettings{};
        writeIni("[Allgemein]\nSampleRate=" + std::to_string(rate) +
                 "\n[Anzeige]\nFilterModeVU=1\n");
        test::writeFile(audioFile(), "[Common]\nAudio Mode=0\n[WAVE]\nSampleRate=" +
                                         std::to_string(rate) + "\n");
        auto w = MainWindowFixture::open();
        ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
        w->CloseCurrentMode();
        ASSERT_EQ(w->Audio()->WaveIO()->GetSampleRate(), rate);
        ASSERT_EQ(w->RMSlabel->text().toStdString(), "dB(A)");
        w->SetOutputMode(kSignalSine1k, kGeneratorMlsOrder);
        w->SetVolume(-25);
        w->ToggleGenerator(true);
        const auto weighted = [&] {
            const TLevelMeter& m = w->Meter();
            return m.Window() > 0 && m.LevelSum() > 0.0
                       ? 10.0 * std::log10(m.LevelSum() / m.Window())
                       : -200.0;
        };
        EXPECT_TRUE(waitFor([&] { return std::abs(weighted() - expected) < 0.05; }, 60000))
            << weighted() << " dB, expected " << expected;
        w->ToggleGenerator(false);
    }
}

} // namespace
} // namespace quorvel
