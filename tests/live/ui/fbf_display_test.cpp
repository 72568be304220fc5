// The feedback finder's frames on a tone played through the program's capture read: it locks
// onto a 1 kHz sine with the centre lamp, its panels show trigger and release, its keys sample
// and re-arm, and it closes while it waits, giving back the program-wide FFT size.

#include "live/ui/fbf_display.h"

#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/program_constants.h"
#include "live/tone_driver.h"
#include "support/wait.h"
#include "toolbars/tb_item.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
    return PollUntil(done, limit,
                     [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
}

class FeedbackFinderWindow : public ::testing::Test {
protected:
    void SetUp() override {
        std::string texts;
        for (int n = 0; n < kLanguageTextCount; ++n)
            texts += "T" + std::to_string(n) + "\r\n";
        LoadLanguageText(texts);
        GlobalSettings().Reg.FBF = TFBFSettings{};
        saved = GetFFTSize();
        SetFFTSize(16384);
    }
    void TearDown() override {
        SetFFTSize(saved);
        ClearLanguageTexts();
    }
    std::int32_t saved = 0;
};

bool Lit(const QFrame* lamp) {
    return lamp->styleSheet().contains(QStringLiteral("#00c000"));
}

TEST_F(FeedbackFinderWindow, LocksOntoASineWithTheCentreLampAndClosesWhileWaiting) {
    ToneDriver tone(48000, 1000.0, 0.5, 1.0);
    TFBFDISP display(nullptr, ProgramCapture(), 48000.0);
    display.resize(700, 400);
    display.show();
    display.ApplyTextsAndColours();
    display.OpenDisplay();
    EXPECT_EQ(display.Panel4->text(), QStringLiteral("T838: -20dB"));
    EXPECT_EQ(display.Panel5->text(), QStringLiteral("T839: -40dB"));
    EXPECT_EQ(GetFFTSize(), 4096);
    ASSERT_TRUE(PumpUntil([&] { return display.Finder().Found(); }));
    ASSERT_TRUE(PumpUntil([&] { return display.pbResult->text == QStringLiteral("1.00 kHz"); }));
    EXPECT_TRUE(Lit(display.Shape[5]));
    for (int i : {0, 1, 2, 3, 4, 6, 7, 8, 9, 10})
        EXPECT_FALSE(Lit(display.Shape[static_cast<std::size_t>(i)])) << i;
    EXPECT_EQ(display.Panel3->text(), QStringLiteral("T291"));

    // A tone a semitone higher: R re-arms, the space bar takes a block at once; the lamp one
    // step right of the centre lights (as tests/oracles/feedback_finder_lamps.py computes).
    tone.SetFrequency(1000.0 * std::pow(2.0, 1.0 / 12.0));
    EXPECT_EQ(display.HandleKey('R'), 0);
    EXPECT_EQ(display.HandleKey(' '), 0);
    EXPECT_EQ(display.HandleKey('X'), 'X');
    ASSERT_TRUE(PumpUntil([&] { return Lit(display.Shape[6]); }));
    EXPECT_EQ(display.Finder().Result().bin, 90);

    // Quiet: the finder re-arms and waits; closing now ends the search and gives the program's
    // FFT size back.
    tone.SetAmplitude(0.001);
    ASSERT_TRUE(PumpUntil([&] { return !display.Finder().Found(); }));
    display.CloseDisplay();
    EXPECT_FALSE(display.Open());
    EXPECT_EQ(GetFFTSize(), 16384);
    const auto level = display.Finder().LastLevel();
    tone.SetAmplitude(0.5);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(display.Finder().LastLevel(), level);
}

TEST_F(FeedbackFinderWindow, ResolutionItemsAndSettingsFrame) {
    ToneDriver tone(48000, 1000.0, 0.5, 1.0);
    QWidget area, side;
    std::unique_ptr<ModeWindow> mode =
        MakeFeedbackFinderMode([&] { return &area; }, [&] { return &side; });
    mode->Open();
    ASSERT_TRUE(mode->Busy());
    auto* display = area.findChild<TFBFDISP*>();
    auto* settings = side.findChild<Tfbfset*>();
    ASSERT_NE(display, nullptr);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->Label1->text(), QStringLiteral("T255"));
    EXPECT_EQ(settings->ComboBox1->currentIndex(), 1);
    EXPECT_EQ(settings->ComboBox2->currentIndex(), 4);
    ASSERT_TRUE(PumpUntil([&] { return display->Finder().Found(); }));
    // The octave item names the held bin in octave bands; the plain-frequency item lights the
    // centre lamp whatever the deviation.
    display->RES_EQ_10->Click();
    EXPECT_TRUE(display->RES_EQ_10->Checked());
    EXPECT_FALSE(display->RES_EQ_15->Checked());
    EXPECT_EQ(GlobalSettings().Reg.FBF.Resolution, 2);
    display->res_fq_direct->Click();
    EXPECT_TRUE(Lit(display->Shape[5]));
    // A trigger of -6 dB from the settings frame reaches the display's panel.
    settings->ComboBox2->setCurrentIndex(1);
    EXPECT_EQ(GlobalSettings().Reg.FBF.Trigger, -6);
    EXPECT_EQ(display->Panel4->text(), QStringLiteral("T838: -6dB"));
    EXPECT_EQ(display->Panel5->text(), QStringLiteral("T839: -26dB"));
    // 2048 points from the settings frame.
    settings->ComboBox1->setCurrentIndex(2);
    EXPECT_EQ(GetFFTSize(), 2048);
    // The main window's keys reach the display.
    EXPECT_TRUE(mode->KeyDown(' ', 0));
    EXPECT_FALSE(mode->KeyDown('Q', 0));
    mode->RequestStop();
    EXPECT_FALSE(mode->Busy());
    mode->Close();
    EXPECT_EQ(GetFFTSize(), 16384);
}

} // namespace
} // namespace quorvel::test
