// The band levels of the live analyser on pink noise from the virtual card: an octave band holds
// the power of its three third-octave bands, and each band the power the noise has there.

#include "live/live_rig.h"

#include "rta/rta_data_pass.h"
#include "rta/rta_engine.h"
#include "support/oracle.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

constexpr int kRate = 48000;

// The band levels of one band mode on the card's pink noise: the measurement input averaged over
// 64 fresh blocks, no corrections or weights.
std::vector<BandLevel> PinkBandLevels(TRTAEngine& e, CardRig& rig, std::int32_t mode) {
    EXPECT_TRUE(e.StartMode(mode));
    EXPECT_TRUE(rig.pumpUntil([&] { return e.RunningMode() == mode; }, 30s));
    e.ResetData();
    BandSnapshot snap;
    EXPECT_TRUE(rig.pumpUntil([&] { return e.CopyBands(true, snap, 1000) && snap.full; }, 300s))
        << "mode " << mode;
    BandLevelArgs args;
    args.counter = snap.counter;
    args.full = snap.full;
    args.averages = kMaxBandSlots;
    args.bandCount = static_cast<std::int32_t>(e.Bands().size());
    args.reference = e.BandReference();
    return ComputeBandLevels(
        args,
        [&](int slot, int band) {
            return snap.values[static_cast<std::size_t>(slot)][static_cast<std::size_t>(band)];
        },
        [](int, int) { return 0.0; });
}

double PowerSum(std::initializer_list<double> levels) {
    double p = 0.0;
    for (double l : levels)
        p += std::pow(10.0, l / 10.0);
    return 10.0 * std::log10(p);
}

TEST(BandPower, OctaveBandsHoldThePowerOfTheirThirds) {
    CardRig rig(kRate, TestDevice(kRate), 4.0);
    rig.startFeeder();
    TempDir temp;
    RTAProgramSettings p;
    p.delayMode = 3;
    auto e =
        std::make_unique<TRTAEngine>(rig.window, rig.settings(), rig.header(), RTASettings{}, p);
    e->Init();
    const std::vector<BandLevel> thirds = PinkBandLevels(*e, rig, kModeRta32);
    const std::vector<RTABand> thirdBands = e->Bands();
    const std::vector<BandLevel> octaves = PinkBandLevels(*e, rig, kModeRta10);
    const std::vector<RTABand> octaveBands = e->Bands();
    ASSERT_EQ(thirds.size(), 34u);
    ASSERT_EQ(octaves.size(), 14u);

    // The expected levels of the bands as the band step cuts them (whole transform lines).
    const double line = double(kRate) / kLiveBlock;
    std::vector<std::string> edges = {"bands", std::to_string(kRate)};
    const auto addEdges = [&](const RTABand& b) {
        edges.push_back(std::to_string((b.lowerBin - 0.5) * line));
        edges.push_back(std::to_string((b.upperBin + 0.5) * line));
    };
    // Octaves 250 Hz .. 16 kHz (records 5..11) and their thirds (records 3k-4 .. 3k-2): enough
    // lines per band for the 64 blocks to settle the level within a few tenths of a dB.
    for (int k = 5; k <= 11; ++k) {
        addEdges(octaveBands[static_cast<std::size_t>(k)]);
        for (int t = 3 * k - 4; t <= 3 * k - 2; ++t)
            addEdges(thirdBands[static_cast<std::size_t>(t)]);
    }
    const auto log = temp / "pink_bands.out";
    ASSERT_TRUE(runOracle("rta_pink_bands.py", edges, log));
    std::vector<double> expected;
    for (const std::string& l : readLines(log))
        expected.push_back(std::stod(l));
    ASSERT_EQ(expected.size(), 7u * 4u);

    for (int k = 5, i = 0; k <= 11; ++k, i += 4) {
        SCOPED_TRACE(octaveBands[static_cast<std::size_t>(k)].label);
        // Band record r is band r + 1 of the levels.
        const double octave = octaves[static_cast<std::size_t>(k + 1)].level;
        const double sum = PowerSum({thirds[static_cast<std::size_t>(3 * k - 3)].level,
                                     thirds[static_cast<std::size_t>(3 * k - 2)].level,
                                     thirds[static_cast<std::size_t>(3 * k - 1)].level});
        EXPECT_NEAR(octave, sum, 0.5);
        EXPECT_NEAR(octave, expected[static_cast<std::size_t>(i)], 0.75);
        for (int t = 0; t < 3; ++t)
            EXPECT_NEAR(thirds[static_cast<std::size_t>(3 * k - 3 + t)].level,
                        expected[static_cast<std::size_t>(i + 1 + t)], 0.75)
                << "third " << t;
    }
    EXPECT_TRUE(e->Close(nullptr));
    rig.stopFeeder();
}

} // namespace
} // namespace quorvel::test
