// The coherence the live transfer mode shows for the virtual card's default device, whose
// synthesised room (0.6 s decay, direct sound at four times the tail's energy, as a metre from a
// loudspeaker) answers with a diffuse tail far longer than the short blocks of the high lines.
// With the delay on the direct sound, what each line's block holds of the tail is coherent and
// the rest is not; the measured coherence of each block size must be what the expected spectra
// of this very room predict (tests/oracles/room_coherence.py, checked there against
// scipy.signal.coherence). A new user's first curve there is whole, but for the few lines where a
// notch of the room's response brings the room's own coherence so near the threshold that an
// estimate from 16 blocks may fall below it; and its phase compensation at 1 kHz leaves the phase
// as flat as no compensation.

#include "live/live_rig.h"
#include "rta/ui/rig_analyser.h"

#include "core/global_settings.h"
#include "core/language_texts.h"
#include "dsp/coherence_thresholds.h"
#include "dsp/phase_compensation.h"
#include "platform/audio/room_response.h"
#include "platform/ini.h"
#include "rta/rta_data_pass.h"
#include "rta/rta_engine.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_window.h"
#include "support/oracle.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <algorithm>
#include <cmath>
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

// The card's room response, as its device plays it behind the delay and the gain, one sample a
// line in `folder`/room.txt.
std::filesystem::path writeRoom(const TempDir& folder, int rate) {
    const std::vector<double> room =
        platform::SynthesiseRoomResponse(platform::VirtualDeviceSettings{}.decayTimes, rate);
    const std::filesystem::path file = folder / "room.txt";
    std::ofstream out(file);
    out.precision(17);
    for (double v : room)
        out << v << '\n';
    return file;
}

// The analyser on the default card as a new user first sees its transfer function: 16 averages,
// the Hann window, 20 Hz to 20 kHz, the delay on the card's; it waits until every line has its
// averages.
// The analyser's settings for a transfer measurement over 20 Hz..20 kHz with the device's
// delay found and the given averages.
void writeTransferSettings(const std::string& ini, int rate, int averages, double delayMs) {
    platform::IniFile f(ini);
    f.WriteInteger("RTA", "Last Mode", 2);
    f.WriteInteger("RTA", "TAV", averages);
    f.WriteInteger("RTA", "Delay", DelaySamples(rate, delayMs));
    f.WriteFloat("RTA", "FQL", 20.0);
    f.WriteFloat("RTA", "FQH", 20000.0);
}

class DefaultCardTransfer : public ::testing::Test {
protected:
    static constexpr int kRate = 48000;
    static constexpr int kAverages = 16;

    void SetUp() override {
        ASSERT_EQ(device.room, platform::VirtualRoom::Synthesised);
        const std::string ini = (temp / "ZORSettings140.ini").string();
        writeTransferSettings(ini, kRate, kAverages, device.delayMs);
        GlobalSettings().Einstellung.IsFastPC = true;
        LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf");
        PComp().SetMode(kPCompOff, 0.0);
        rig = std::make_unique<CardRig>(kRate, device, 4.0);
        rig->startFeeder();
        w = OpenRigAnalyser(*rig, ini, kRate, RigTransferProgram(20), 1000, 700);
        ASSERT_EQ(w->Engine().LiveMode(), kModeTransfer);
        // The program's default thresholds: 0.2 for 16 averages.
        ASSERT_TRUE(std::equal(w->CoherenceThresholds().begin(), w->CoherenceThresholds().end(),
                               tCor::kDefaultTable.begin()));
        const auto settled = [&] {
            std::array<TLiveTransferLine, kLiveLines> lines;
            if (!w->Engine().CopyLines(lines, 1000)) return false;
            for (int i = 0; i < kLiveLines - 1; ++i)
                if (lines[i].freq >= 15.0 && lines[i].freq <= 24000.0 &&
                    lines[i].count < kAverages && !lines[i].ringFull)
                    return false;
            return true;
        };
        ASSERT_TRUE(PumpUntil(settled));
        // The display holds what it has, and every pass below draws the same data.
        w->SetHold(true);
    }
    void TearDown() override {
        PComp().SetMode(kPCompOff, 0.0);
        w.reset();
        if (rig) rig->stopFeeder();
        RTAMessInfo().Delay = 0;
    }

    // One pass of the window; the curve it drew.
    std::span<const TTransferPoint> paint() {
        const auto frames = w->FramesPainted();
        w->PaintFrame();
        EXPECT_GT(w->FramesPainted(), frames);
        return w->ShownTransfer();
    }
    // A point the curve draws: above the coherence threshold of its count, with a level.
    bool drawn(const TTransferPoint& p) const {
        const int n = p.count > 16 || p.valid != 0 ? 16 : p.count;
        return n >= 1 && p.coherence > w->CoherenceThresholds()[static_cast<std::size_t>(n - 1)] &&
               p.magDb > 0.0;
    }

    const platform::VirtualDeviceSettings device; // the card's default device and room
    TempDir temp;
    std::unique_ptr<CardRig> rig;
    std::unique_ptr<TRTA> w;
};

TEST_F(DefaultCardTransfer, TheFirstCurveIsWholeWithAHighCoherence) {
    const std::span<const TTransferPoint> curve = paint();
    // The coherence by octave (nominal centres 31.5 Hz .. 16 kHz, edges at the geometric middles).
    const double centres[] = {31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    for (const double centre : centres) {
        double sum = 0.0;
        int lines = 0;
        for (const TTransferPoint& p : w->LastTransfer().points)
            if (p.freq >= centre / std::sqrt(2.0) && p.freq < centre * std::sqrt(2.0) &&
                p.coherence >= 0.0) {
                sum += p.coherence;
                ++lines;
            }
        ASSERT_GT(lines, 0) << centre;
        std::cout << "octave " << centre << " Hz: coherence " << sum / lines << " (" << lines
                  << " lines)\n";
        // The direct sound carries four fifths of what the microphone hears.
        EXPECT_GT(sum / lines, 0.7) << centre << " Hz";
    }

    // What the room leaves each line (tests/oracles/room_coherence.py): its coherence, and the
    // chance that the estimate from the curve's 16 blocks falls to the threshold of 16 averages.
    // Which blocks the analyser reads depends on when its threads run, so each line's estimate
    // is as random as that chance says.
    const double threshold = w->CoherenceThresholds()[kAverages - 1];
    ASSERT_TRUE(runOracle("room_coherence.py",
                          {"lines", writeRoom(temp, kRate).string(), std::to_string(kRate),
                           std::to_string(threshold), std::to_string(kAverages)},
                          temp / "lines.out"));
    std::map<double, std::pair<double, double>> room; // frequency: coherence, chance to fall
    {
        std::ifstream in(temp / "lines.out");
        double f = 0.0, coherence = 0.0, below = 0.0;
        while (in >> f >> coherence >> below)
            room[f] = {coherence, below};
    }
    struct Line {
        const TTransferPoint* point;
        double coherence;
        double below;
    };
    std::vector<Line> lines;
    for (const TTransferPoint& p : curve) {
        if (!(p.freq >= 20.0 && p.freq <= 20000.0)) continue;
        const auto it = room.lower_bound(p.freq * (1.0 - 1e-9));
        ASSERT_TRUE(it != room.end() && std::abs(it->first - p.freq) < 1e-6 * p.freq) << p.freq;
        lines.push_back({&p, it->second.first, it->second.second});
    }
    EXPECT_GT(lines.size(), 250U);
    // The lines likeliest to fall are spared until the chance that any other line falls is
    // below 1e-4: those at the notches. They still have their averages and a level.
    std::sort(lines.begin(), lines.end(),
              [](const Line& a, const Line& b) { return a.below > b.below; });
    double risk = 0.0;
    for (const Line& l : lines)
        risk += l.below;
    std::size_t spared = 0;
    while (spared < lines.size() && risk >= 1e-4)
        risk -= lines[spared++].below;
    EXPECT_LT(spared, lines.size() / 10);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TTransferPoint& p = *lines[i].point;
        if (i < spared) {
            std::cout << "spared " << p.freq << " Hz: the room's coherence " << lines[i].coherence
                      << ", measured " << p.coherence << "\n";
            EXPECT_TRUE((p.count >= kAverages || p.valid != 0) && p.coherence >= 0.0 &&
                        p.magDb > 0.0)
                << p.freq << " Hz: count " << p.count << ", level " << p.magDb;
        } else {
            EXPECT_TRUE(drawn(p)) << p.freq << " Hz: coherence " << p.coherence << ", count "
                                  << p.count << ", the room's " << lines[i].coherence;
        }
    }
}

// "1k" chosen in the transfer-function window: the curve's delay is the live delay's already, so
// the compensation finds next to nothing to take out, and the side panel says that it is on.
TEST_F(DefaultCardTransfer, CompensationAtOneKilohertzLeavesThePhaseAsFlatAsOff) {
    // The mean distance of the drawn phase from zero, the phase of the card's device once its
    // delay is taken out.
    const auto phaseError = [&](std::span<const TTransferPoint> curve) {
        double sum = 0.0;
        int n = 0;
        for (const TTransferPoint& p : curve)
            if (p.freq >= 20.0 && p.freq <= 20000.0 && drawn(p) && p.phase > -100.0) {
                sum += std::abs(std::remainder(p.phase, 2.0 * std::numbers::pi));
                ++n;
            }
        return n > 0 ? sum / n : 10.0;
    };
    QLabel* shown = w->RTAFrame->lPComp;
    ASSERT_EQ(LanguageText(652), "Compensate at 1 kHz");
    PComp().SetMode(kPCompFitted, 1000.0);
    const double fitted = phaseError(paint());
    EXPECT_TRUE(shown->isVisibleTo(w->RTAFrame));
    EXPECT_EQ(shown->text().left(shown->text().indexOf(':')), LanguageText(652).c_str());
    PComp().SetMode(kPCompOff, 0.0);
    const double off = phaseError(paint());
    EXPECT_FALSE(shown->isVisibleTo(w->RTAFrame));
    std::cout << "mean phase error: compensated at 1 kHz " << fitted << " rad, off " << off
              << " rad\n";
    EXPECT_LE(fitted, off + 0.02);
    EXPECT_LT(off, 0.3);
}

TEST(LiveAnalyserRoomCoherence, TheRoomsTailOutsideTheBlocksSetsTheCoherence) {
    constexpr int kRate = 48000;
    constexpr int kAverages = 64;
    const platform::VirtualDeviceSettings device; // the card's default device and room
    ASSERT_EQ(device.room, platform::VirtualRoom::Synthesised);
    TempDir temp;
    const std::string ini = (temp / "ZORSettings140.ini").string();
    writeTransferSettings(ini, kRate, kAverages, device.delayMs);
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
    const bool ok = runOracle(
        "room_coherence.py",
        {"room", writeRoom(temp, kRate).string(), "128", "256", "512", "1024", "2048", "4096"},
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
