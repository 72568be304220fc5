// The live analyser's view tools: the range cursor's stored choice, the low limit in samples, the
// menu items that set them, and the group-delay display of the live transfer function.

#include "live/live_oracle.h"
#include "live/live_rig.h"
#include "rta/ui/rig_analyser.h"

#include "core/global_settings.h"
#include "platform/ini.h"
#include "rta/rta_engine.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_view_tools.h"
#include "rta/ui/rta_window.h"
#include "support/temp_dir.h"
#include "toolbars/tb_item.h"
#include "traces/cursor_state.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        platform::ProcessMessages(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(RangeCursorSetting, StoredChoiceAndLowLimit) {
    EXPECT_EQ(RangeCursorFromSetting(1.0), 0.0);
    EXPECT_EQ(RangeCursorFromSetting(3.0), 3.0);
    EXPECT_EQ(RangeCursorFromSetting(6.0), 6.0);
    EXPECT_EQ(RangeCursorFromSetting(10.0), 10.0);
    EXPECT_EQ(RangeCursorFromSetting(0.0), -1.0);
    EXPECT_EQ(RangeCursorFromSetting(7.0), -1.0);
    EXPECT_EQ(LowLimitSamples(48000, 50), 2400);
    EXPECT_EQ(LowLimitSamples(44100, 300), 13230);
    EXPECT_EQ(LowLimitSamples(96000, 0), 0);
    EXPECT_EQ(LowLimitSamples(0, 50), std::nullopt);
}

// The transfer mode on the virtual card with the delay set 12 samples short of the device's: the
// group-delay display reads the remaining 0.25 ms with the device's own group delay (scipy's) at
// the cursor, and the menu items set the range
// cursor, the group-delay reference and the low limit.
TEST(RTAViewTools, GroupDelayDisplayAndMenuItemsOnTheCard) {
    constexpr int kRate = 48000;
    constexpr int kShort = 12;
    const platform::VirtualDeviceSettings device = TestDevice(kRate);
    TempDir temp;
    const std::string ini = (temp / "ZORSettings140.ini").string();
    {
        platform::IniFile f(ini);
        f.WriteInteger("RTA", "Last Mode", 2);
        f.WriteInteger("RTA", "TAV", 64);
        f.WriteInteger("RTA", "Delay", DelaySamples(kRate) - kShort);
        f.WriteFloat("RTA", "FQL", 100.0);
        f.WriteFloat("RTA", "FQH", 10000.0);
    }
    GlobalSettings().Einstellung.IsFastPC = true;
    GlobalSettings().RTA.LowLimit = 0;
    GlobalSettings().Anzeige.CursorRange = 0.0;
    CardRig rig(kRate, device, 4.0);
    rig.startFeeder();
    auto w = OpenRigAnalyser(rig, ini, kRate, RigTransferProgram(20), 1000, 700);
    ASSERT_EQ(w->Engine().LiveMode(), kModeTransfer);
    TRTAToolbars& tb = w->Toolbars();
    const auto click = [&](const char* name) {
        TTBCustomItem* i = tb.Item(name);
        ASSERT_NE(i, nullptr) << name;
        i->Click();
    };

    // Nothing chosen at the start: no range cursor, and the stored low limit (off).
    ASSERT_NE(tb.Item("Clear1"), nullptr);
    EXPECT_TRUE(tb.Item("Clear1")->Checked());
    EXPECT_EQ(w->Engine().Data().lowLimitSamples.load(), 0);

    click("gd2");                                     // +/- 1 ms
    ProgramCursor().CursorRecord.Frequency = 3281.25; // on the flank of the device's dip
    // Every line of the shown range has its averages, then two more frames are drawn.
    const auto settled = [&] { return LinesAveraged(*w, 375.0, 4000.0, 64); };
    ASSERT_TRUE(PumpUntil(settled, 120s));
    const auto frames = w->FramesPainted();
    ASSERT_TRUE(PumpUntil([&] { return w->FramesPainted() > frames + 2; }, 30s));
    const CursorReadout r = ProgramCursor().CursorRecord;
    ASSERT_GT(r.Frequency, 3200.0);
    ASSERT_LT(r.Frequency, 3400.0);
    // The device's filters add their own group delay to the 12 samples left over.
    {
        std::ofstream sos(temp / "sos.txt");
        sos.precision(17);
        for (const auto& b : device.biquads)
            sos << b.b0 << ' ' << b.b1 << ' ' << b.b2 << ' ' << b.a1 << ' ' << b.a2 << '\n';
    }
    double filters = 0.0;
    std::istringstream(Oracle({"group_delay", (temp / "sos.txt").string(), std::to_string(kRate),
                               std::to_string(r.Frequency)},
                              temp / "oracle.out")) >>
        filters;
    EXPECT_LT(filters, -0.05e-3); // the dip's own delay matters at the cursor
    std::cout << "group delay at " << r.Frequency << " Hz: " << r.Value * 1e3 << " ms, expected "
              << (kShort / double(kRate) + filters) * 1e3 << " ms\n";
    // The 12 samples cost the 512-sample lines some coherence; 64 averages keep the phase
    // difference of the neighbouring lines within about 0.02 rad, 0.02 ms of group delay.
    EXPECT_NEAR(r.Value, kShort / double(kRate) + filters, 0.04e-3) << r.Frequency << " Hz";

    click("N6dB1");
    EXPECT_TRUE(tb.Item("N6dB1")->Checked());
    EXPECT_FALSE(tb.Item("Clear1")->Checked());
    EXPECT_EQ(GlobalSettings().Anzeige.CursorRange, 6.0);

    click("PCGPeak");
    EXPECT_EQ(GlobalSettings().Anzeige.FFTDMode, 2);
    EXPECT_TRUE(tb.Item("pDPeak")->Checked());
    EXPECT_FALSE(tb.Item("pDFull")->Checked());

    click("tbll100");
    EXPECT_EQ(GlobalSettings().RTA.LowLimit, 100);
    EXPECT_EQ(w->Engine().Data().lowLimitSamples.load(), 4800);
    EXPECT_TRUE(tb.Item("tbll100")->Checked());
    click("tbllOff");
    EXPECT_EQ(w->Engine().Data().lowLimitSamples.load(), 0);

    w.reset();
    rig.stopFeeder();
    RTAMessInfo().Delay = 0;
    GlobalSettings().Anzeige.FFTDMode = 1;
    GlobalSettings().Anzeige.CursorRange = 0.0;
}

} // namespace
} // namespace quorvel::test
