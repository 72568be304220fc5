// The live analyser's readouts on a running window: the THD line of a tone with a known second
// harmonic, the delta band in the header's left column, the side panel's period and the band
// cursor's line.

#include "audio/output_signal.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "live/tone_driver.h"
#include "platform/ini.h"
#include "platform/qt/virtual_keys.h"
#include "rta/rta_engine.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_readouts.h"
#include "rta/ui/rta_spectra.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "toolbars/tb_item.h"
#include "traces/cursor_state.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = 120s) {
    return PollUntil(done, limit, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        platform::ProcessMessages(std::chrono::milliseconds(5));
    });
}

class LiveReadouts : public ::testing::Test {
protected:
    void SetUp() override {
        ini = (temp / "ZORSettings140.ini").string();
        GlobalSettings().Einstellung.IsFastPC = true;
        GlobalSettings().RTA.THDOrder = 5;
        std::string texts;
        for (int n = 0; n < kLanguageTextCount; ++n)
            texts += "T" + std::to_string(n) + "\r\n";
        LoadLanguageText(texts);
    }
    void TearDown() override { ClearLanguageTexts(); }
    std::unique_ptr<TRTA> Open(int lastMode, int channels) {
        {
            platform::IniFile f(ini);
            f.WriteInteger("RTA", "Last Mode", lastMode);
        }
        RTAOpenOptions o;
        o.settingsFile = ini;
        o.sampleRate = 48000;
        o.live = [](LiveSettings& s) {
            s.ReadBackoffMs = 2;
            s.PacingSpeed = 4.0;
            s.LiveChannelSelect = 3;
            s.UpdateSpeedMs = 50;
        };
        RTAProgramSettings p;
        p.windowFFT = 2;
        p.windowBand = 2;
        p.levelChannels = channels;
        p.corr10.assign(12, 1.0);
        p.corr15.assign(17, 1.0);
        p.corr32.assign(34, 1.0);
        o.program = p;
        auto w = std::make_unique<TRTA>(nullptr, o);
        w->resize(1000, 800);
        w->show();
        w->loadSettings();
        w->InitRTA();
        return w;
    }
    void Frames(TRTA& w, int n) {
        const auto f = w.FramesPainted();
        ASSERT_TRUE(PumpUntil([&] { return w.FramesPainted() > f + n; }, 60s));
    }
    TempDir temp;
    std::string ini;
};

TEST_F(LiveReadouts, THDLineAndDeltaBandOfTheFFTMode) {
    // A 1 kHz tone with its second harmonic at 10 %: THD = 100·0.1/√1.01 = 9.95 %.
    ToneDriver tone(48000, 1000.0, 0.2, 4.0, 0.1);
    {
        // The generator's frequency is the fundamental the THD is measured at.
        TSinus& s = SignalSettings();
        s.Frequency = 1000;
    }
    auto w = Open(kModeFFT, 3);
    ASSERT_EQ(w->Engine().LiveMode(), kModeFFT);
    ASSERT_TRUE(PumpUntil([&] { return w->Engine().Data().lines[1].count > 10; }));
    TTBCustomItem* thd = w->Toolbars().Item("aTHD");
    ASSERT_NE(thd, nullptr);
    thd->Click();
    ASSERT_TRUE(w->Readouts().THDShown());
    Frames(*w, 3);
    EXPECT_NEAR(w->Readouts().THDMeasurement(), 100.0 * 0.1 / std::sqrt(1.01), 1.0);
    EXPECT_NEAR(w->Readouts().THDReference(), w->Readouts().THDMeasurement(), 0.01);
    EXPECT_EQ(w->Readouts().Bottom().substr(0, 11), "THD (REF): ");
    thd->Click();
    EXPECT_FALSE(w->Readouts().THDShown());

    // The cursor readout on, the delta reference taken at 1 kHz, the cursor moved to 2 kHz.
    ProgramCursor().SelectedTrace = 0;
    ProgramCursor().CursorRecord.Frequency = 1000.0;
    w->handleKey('C', 0);
    Frames(*w, 2);
    const double reference = ProgramCursor().CursorRecord.Frequency;
    ASSERT_GT(reference, 900.0);
    w->handleKey('D', 0);
    EXPECT_DOUBLE_EQ(w->Readouts().DeltaReference(), reference);
    ProgramCursor().CursorRecord.Frequency = 2000.0;
    Frames(*w, 2);
    const LeftColumn& left = w->Readouts().Left();
    EXPECT_EQ(left.top.substr(0, 6), "T453: ");
    EXPECT_FALSE(left.middle.empty());
    EXPECT_GT(w->Readouts().Band().bandwidth, 500.0);
    // The side panel shows the period of the cursor frequency.
    const double f = ProgramCursor().CursorRecord.Frequency;
    EXPECT_EQ(w->RTAFrame->lPer->text().toStdString(), w->Readouts().Side().period);
    EXPECT_NEAR(1e6 / f, 500.0, 30.0);
    // The delta readout off: the left column is cleared.
    w->handleKey('D', 0);
    Frames(*w, 2);
    EXPECT_EQ(w->Readouts().Left(), LeftColumn{});
}

TEST_F(LiveReadouts, BandCursorLineOfBothInputs) {
    ToneDriver tone(48000, 1000.0, 0.2, 4.0);
    auto w = Open(kModeRta10, 3);
    ASSERT_EQ(w->Engine().LiveMode(), kModeRta10);
    ASSERT_TRUE(PumpUntil([&] { return w->LastBandLevels().size() > 4; }));
    // C puts the band cursor in the middle of the bands.
    w->handleKey('C', 0);
    ASSERT_GT(w->Engine().Cursor().band, 0);
    Frames(*w, 3);
    const std::string& line = w->Readouts().Bottom();
    // "<band> T860 <ref>dB T861:<mic>dB D:<diff>dB": both inputs carry the same tone.
    EXPECT_NE(line.find(" T860 "), std::string::npos) << line;
    EXPECT_NE(line.find(" T861:"), std::string::npos) << line;
    EXPECT_NE(line.find(" D:0.00dB"), std::string::npos) << line;
}

} // namespace
} // namespace quorvel::test
