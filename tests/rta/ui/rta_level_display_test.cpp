// The live analyser's level display: the main window's "REF" and "MIC" panels are selectable in
// the views of input levels (FFT and band modes) and show the chosen channels; a new choice
// reaches the calculation thread, the peak-hold items and the stored setting.

#include "core/global_settings.h"
#include "core/hot_keys.h"
#include "core/level_panels.h"
#include "live/tone_driver.h"
#include "platform/ini.h"
#include "rta/rta_engine.h"
#include "rta/ui/rig_analyser.h"
#include "rta/ui/rta_open.h"
#include "rta/ui/rta_spectra.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "toolbars/tb_item.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <vector>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

TEST(LiveLevelDisplay, PanelsChooseTheChannelsInTheLevelViewsOnly) {
    constexpr int kRate = 48000;
    std::vector<LevelPanels> shown;
    LevelPanelsDisplay() = [&](const LevelPanels& p) { shown.push_back(p); };
    TempDir temp;
    const std::string ini = (temp / "ZORSettings140.ini").string();
    {
        platform::IniFile f(ini);
        f.WriteInteger("RTA", "Last Mode", kModeFFT);
    }
    GlobalSettings().Einstellung.IsFastPC = true;
    ToneDriver tone(kRate, 1000.0, 0.1, 4.0);
    LiveSettings live;
    live.ReadBackoffMs = 2;
    live.PacingSpeed = 4.0;
    live.LiveChannelSelect = 3;
    live.UpdateSpeedMs = 50;
    RTAOpenOptions o;
    o.settingsFile = ini;
    o.sampleRate = kRate;
    o.live = [live](LiveSettings& s) { s = live; };
    RTAProgramSettings p;
    p.windowFFT = 5;
    p.levelChannels = 3;
    p.corr10.assign(12, 1.0);
    p.corr15.assign(17, 1.0);
    p.corr32.assign(34, 1.0);
    o.program = p;
    auto w = std::make_unique<TRTA>(nullptr, o);
    w->resize(900, 600);
    w->show();
    w->loadSettings();
    w->InitRTA();
    ASSERT_EQ(w->Engine().LiveMode(), kModeFFT);
    const auto pump = [&](const std::function<bool()>& done) {
        return PollUntil(done, 60s, [] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            platform::ProcessMessages(std::chrono::milliseconds(5));
        });
    };
    // The FFT view starts with both channels shown on selectable panels.
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.back().on);
    EXPECT_EQ(shown.back().channels, 3);
    EXPECT_EQ(MeterChannels.load(), 3);
    TTBCustomItem* ref = w->Toolbars().Item("tbMaxTraceFFTShowRef");
    TTBCustomItem* mic = w->Toolbars().Item("tbMaxTraceFFTshowMic");
    ASSERT_NE(ref, nullptr);
    ASSERT_NE(mic, nullptr);
    EXPECT_TRUE(ref->Enabled());
    EXPECT_TRUE(mic->Enabled());
    w->Engine().Settings().MaxTraceCurve = 2; // the peak hold on the measurement channel
    ASSERT_TRUE(pump([&] { return LineAverages(*w, 0) > 4 && LineAverages(*w, 1) > 4; }));

    // The reference alone (MIC switched off at the main window): the thread computes only it,
    // the averages start again, the peak hold moves to the reference.
    MeterChannels = 1;
    LiveAnalyserLevelChannelsChanged(w.get());
    EXPECT_EQ(shown.back().channels, 1);
    EXPECT_EQ(w->Engine().Program().levelChannels, 1);
    EXPECT_EQ(w->Engine().Data().ChannelSelect(), 1);
    EXPECT_EQ(GlobalSettings().RTA.Seite, 1);
    EXPECT_TRUE(ref->Enabled());
    EXPECT_FALSE(mic->Enabled());
    EXPECT_EQ(w->Engine().Settings().MaxTraceCurve, 1);
    EXPECT_TRUE(ref->Checked());
    EXPECT_FALSE(mic->Checked());
    // The clear is seen once the measurement record starts again (it held more than 4 spectra,
    // and only the clear undoes a wrap); a step begun with the old choice may still count one
    // spectrum of it, but two steps of the reference later that step is over: the thread takes
    // one step at a time.
    const auto restarted = [&](std::size_t line) {
        LiveAnalyserData& data = w->Engine().Data();
        if (!platform::WaitForSingle(data.Party(), 5000).Acquired()) return false;
        const bool fresh = data.lines[line].count <= 1 && !data.lines[line].ringFull;
        data.Party().Release();
        return fresh;
    };
    ASSERT_TRUE(pump([&] { return restarted(1); }));
    ASSERT_TRUE(pump([&] { return LineAverages(*w, 0) >= 2; }));
    const int measurementCount = LineAverages(*w, 1);
    EXPECT_LE(measurementCount, 1);
    ASSERT_TRUE(pump([&] { return LineAverages(*w, 0) > 12; }));
    EXPECT_EQ(LineAverages(*w, 1), measurementCount)
        << "the measurement channel is no longer computed";

    // The transfer view shows no input levels: the panels go plain; so they stay on closing.
    ASSERT_TRUE(w->setMode(kModeTransfer));
    EXPECT_FALSE(shown.back().on);
    ASSERT_TRUE(w->setMode(kModeFFT));
    EXPECT_TRUE(shown.back().on);
    EXPECT_EQ(shown.back().channels, 1);
    w->saveSettingsAndClose();
    EXPECT_FALSE(shown.back().on);
    w.reset();
    LevelPanelsDisplay() = nullptr;
    MeterChannels = 3;
    GlobalSettings().RTA.Seite = 2;
}

} // namespace
} // namespace quorvel::test
