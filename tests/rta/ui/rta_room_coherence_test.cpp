// The coherence the live transfer mode shows for the virtual card's default device, whose
// synthesised room (0.6 s decay, direct sound at a quarter of the tail's energy) answers with a
// diffuse tail far longer than the short blocks of the high lines. With the delay on the direct
// sound, what each line's block holds of the tail is coherent and the rest is not; the measured
// coherence of each block size must be what the expected spectra of this very room predict
// (tests/oracles/room_coherence.py, checked there against scipy.signal.coherence).

#include "live/live_rig.h"
#include "rta/ui/rig_analyser.h"

#include "core/global_settings.h"
#include "platform/audio/room_response.h"
#include "platform/ini.h"
#include "rta/rta_data_pass.h"
#include "rta/rta_engine.h"
#include "rta/ui/rta_window.h"
#include "support/oracle.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <fstream>
#include <iostream>
#include <map>
#include <vector>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = 180s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        platform::ProcessMessages(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(LiveAnalyserRoomCoherence, TheRoomsTailOutsideTheBlocksSetsTheCoherence) {
    constexpr int kRate = 48000;
    constexpr int kAverages = 64;
    const platform::VirtualDeviceSettings device; // the card's default device and room
    ASSERT_EQ(device.room, platform::VirtualRoom::Synthesised);
    TempDir temp;
    const std::string ini = (temp / "ZORSettings140.ini").string();
    {
        platform::IniFile f(ini);
        f.WriteInteger("RTA", "Last Mode", 2);
        f.WriteInteger("RTA", "TAV", kAverages);
        f.WriteInteger("RTA", "Delay", DelaySamples(kRate, device.delayMs));
        f.WriteFloat("RTA", "FQL", 20.0);
        f.WriteFloat("RTA", "FQH", 20000.0);
    }
    GlobalSettings().Einstellung.IsFastPC = true;
    CardRig rig(kRate, device, 4.0);
    rig.startFeeder();
    auto w = OpenRigAnalyser(rig, ini, kRate, RigTransferProgram(20), 1000, 700);
    ASSERT_EQ(w->Engine().LiveMode(), kModeTransfer);

    // Every line from 375 Hz up (blocks of 4096 samples and shorter) has its averages.
    const auto settled = [&] {
        std::array<TLiveTransferLine, kLiveLines> lines;
        if (!w->Engine().CopyLines(lines, 1000)) return false;
        for (int i = 0; i < kLiveLines - 1; ++i)
            if (lines[i].freq >= 375.0 && lines[i].count < kAverages && !lines[i].ringFull)
                return false;
        return true;
    };
    ASSERT_TRUE(PumpUntil(settled));
    const auto frames = w->FramesPainted();
    ASSERT_TRUE(PumpUntil([&] { return w->FramesPainted() > frames + 1; }, 30s));

    // The mean coherence of the lines of each block size N (fs/N·32 .. fs/N·63).
    std::map<int, std::pair<double, int>> measured;
    for (const TTransferPoint& pt : w->LastTransfer().points)
        for (int n = 128; n <= 4096; n *= 2)
            if (pt.freq >= kRate / double(n) * 32 - 1e-6 &&
                pt.freq <= kRate / double(n) * 63 + 1e-6 && pt.coherence >= 0.0) {
                measured[n].first += pt.coherence;
                ++measured[n].second;
            }
    // The card's room response, as its device plays it behind the delay and the gain.
    const std::vector<double> room = platform::SynthesiseRoomResponse(device.decayTimes, kRate);
    {
        std::ofstream out(temp / "room.txt");
        out.precision(17);
        for (double v : room)
            out << v << '\n';
    }
    const bool ok = runOracle(
        "room_coherence.py",
        {"room", (temp / "room.txt").string(), "128", "256", "512", "1024", "2048", "4096"},
        temp / "oracle.out");
    ASSERT_TRUE(ok);
    std::ifstream expected(temp / "oracle.out");
    int n = 0;
    double gamma2 = 0.0;
    int compared = 0;
    while (expected >> n >> gamma2) {
        ASSERT_EQ(measured[n].second, 32) << n;
        const double mean = measured[n].first / measured[n].second;
        std::cout << "block " << n << " (" << kRate / n * 32 << ".." << kRate / n * 63
                  << " Hz): coherence " << mean << ", expected " << gamma2 << '\n';
        // 64 averages raise each line's estimate by about (1 - g2)^2/64 and scatter it by
        // sqrt(2 g2 (1 - g2)^2 / 64), up to 0.07; neighbouring lines share their blocks' leakage,
        // so the mean of 32 lines scatters by about 0.017 (three of that is the margin).
        EXPECT_NEAR(mean, gamma2, 0.05) << n;
        ++compared;
    }
    EXPECT_EQ(compared, 6);
    w.reset();
    rig.stopFeeder();
    RTAMessInfo().Delay = 0;
}

} // namespace
} // namespace quorvel::test
