// A 1 kHz sine through the virtual card's default device and room reads the same level in the
// live FFT view at 44.1 and at 48 kHz: the card's room is one room at every rate, so a user who
// switches rates sees the same answer.

#include "live/live_rig.h"
#include "rta/ui/rig_analyser.h"

#include "core/global_settings.h"
#include "platform/audio/room_response.h"
#include "platform/ini.h"
#include "rta/rta_engine.h"
#include "rta/ui/rta_spectra.h"
#include "rta/ui/rta_window.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cmath>
#include <iostream>
#include <map>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// The level the FFT view shows at the sine's peak, with the flat-top window (its peak reads
// the same wherever the sine falls between two points of the grid).
double SineLevelThroughTheCard(int rate) {
    const platform::VirtualDeviceSettings device; // the card's default device and room
    EXPECT_EQ(device.room, platform::VirtualRoom::Synthesised);
    TempDir temp;
    const std::string ini = (temp / "ZORSettings140.ini").string();
    {
        platform::IniFile f(ini);
        f.WriteInteger("RTA", "Last Mode", kModeFFT);
    }
    GlobalSettings().Einstellung.IsFastPC = true;
    CardRig rig(rate, device, 4.0);
    rig.toneHz.store(1000.0);
    rig.startFeeder();
    // The room's tail (0.8 s) has filled in before the analyser reads: what it averages is the
    // steady sine.
    if (!rig.pumpUntil([&] { return rig.played.load() >= 2 * rate; })) {
        ADD_FAILURE() << "the card did not run at " << rate << " Hz";
        return 0.0;
    }
    RTAProgramSettings p;
    p.fftRange = 80;
    p.fftTopLevel = 0;
    p.windowFFT = 5;
    p.levelChannels = 2;
    p.corr10.assign(12, 1.0);
    p.corr15.assign(17, 1.0);
    p.corr32.assign(34, 1.0);
    auto w = OpenRigAnalyser(rig, ini, rate, p, 900, 600);
    EXPECT_EQ(w->Engine().LiveMode(), kModeFFT);
    // Every average of the ring holds the sine, then two more frames are drawn.
    EXPECT_TRUE(WaitForSettledSpectrum(*w));
    const AveragedSpectrum& s = w->Spectra().Curve(true);
    double peak = 0.0;
    for (int i = 0; i < s.points; ++i)
        if (s.curve[i].freq > 900.0 && s.curve[i].freq < 1100.0)
            peak = std::max(peak, s.curve[i].mag);
    w.reset();
    rig.stopFeeder();
    EXPECT_GT(peak, 0.0) << rate << " Hz";
    return peak > 0.0 ? 20.0 * std::log10(peak) : 0.0;
}

TEST(LiveFFTCardRates, ASineThroughTheRoomReadsTheSameLevelAtEveryRate) {
    std::map<int, double> levels;
    for (const int rate : {48000, 44100})
        levels[rate] = SineLevelThroughTheCard(rate);
    std::cout << "1 kHz sine through the default card: " << levels[48000] << " dB at 48 kHz, "
              << levels[44100] << " dB at 44.1 kHz\n";
    EXPECT_NEAR(levels[44100], levels[48000], 0.2);
}

} // namespace
} // namespace quorvel::test
