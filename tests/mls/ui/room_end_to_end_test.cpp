// From the measurement to the room values: an MLS measurement on the virtual card through a
// synthesised room of known decay per octave, handed from the MLS window to the room window
// (decay times) and to the STI window (index against the independent transcription).

#include "core/global_settings.h"
#include "mls/mls_rig.h"
#include "mls/signal_settings.h"
#include "mls/ui/mls_window.h"
#include "mls/ui/mls_window_support.h"
#include "platform/audio/room_response.h"
#include "platform/ini.h"
#include "room/room_test_support.h"
#include "room/ui/room_window.h"
#include "room/ui/sti_window.h"
#include "support/oracle.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTest>

#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>

namespace quorvel::test {
namespace {

constexpr int kRate = 48000;
// The set decay times of the octaves 63 Hz .. 8 kHz. One realisation of the synthesised room
// scatters its octave decays by a few per cent around the set time; the measured values are
// held against the T30 of the card's own room response, computed independently.
constexpr platform::RoomDecayTimes kDecay = {1.4, 1.4, 1.4, 1.4, 1.4, 1.4, 1.4, 1.4};

platform::VirtualDeviceSettings roomDevice() {
    platform::VirtualDeviceSettings s;
    s.delayMs = 2.0;
    s.gainDb = -6.0;
    s.room = platform::VirtualRoom::Synthesised;
    s.decayTimes = kDecay;
    // Far below the response: the measured decay reaches more than the 50 dB the decay times
    // need (measure() checks it).
    s.noiseDb = -110.0;
    return s;
}

class RoomEndToEnd : public RoomTest {
protected:
    void SetUp() override {
        RoomTest::SetUp();
        savedSti_ = GlobalSettings().STI;
        GlobalSettings().STI = {true, 0.4, true, 0, 0.2};
        platform::IniFile ini((dir.path() / "settings.ini").string());
        // Longer than the room's response (80 dB down after 1.9 s), so the periodic
        // measurement folds nothing back onto it.
        ini.WriteInteger("MLSWhite", "Length", 262144);
        ini.WriteInteger("MLSWhite", "AV", 1);
        window = openMlsWindow(rig, (dir.path() / "settings.ini").string(), kRate);
    }
    void TearDown() override {
        window->LeaveModule();
        window.reset();
        GlobalSettings().STI = savedSti_;
        RoomTest::TearDown();
    }

    void measure() {
        ASSERT_TRUE(measureOnce(rig, *window, std::chrono::seconds(120)));
        ASSERT_TRUE(window->aRoom->isEnabled());
        ASSERT_TRUE(window->aSTI->isEnabled());
        // Decay range: the peak's energy against the mean energy of the last tenth.
        const std::vector<double> h = window->MainDisplay().Samples();
        double peak = 0.0;
        for (double v : h)
            peak = std::max(peak, v * v);
        double floor = 0.0;
        const std::size_t from = h.size() - h.size() / 10;
        for (std::size_t i = from; i < h.size(); ++i)
            floor += h[i] * h[i];
        floor /= static_cast<double>(h.size() - from);
        ASSERT_GT(10.0 * std::log10(peak / floor), 60.0);
    }

    MlsRig rig{kRate, roomDevice()};
    std::unique_ptr<TMLS> window;

private:
    TGlobalSettings::TSTIKeys savedSti_;
};

TEST_F(RoomEndToEnd, DecayTimesOfTheMeasuredRoomAreTheSetOnes) {
    measure();
    TAkustikWerte values;
    ModalWatch<TfRaum> watch([&](TfRaum& w) { values = w.Current(); }, std::chrono::seconds(60),
                             [](TfRaum& w) { return w.PrintEnabled(); });
    window->aRoom->trigger();
    ASSERT_TRUE(watch.found);
    // T30 per octave of the room the card plays through (its response alone), by the textbook
    // Schroeder fit of the numpy oracle.
    const auto room = dir.path() / "room.f64";
    {
        const std::vector<double> h = platform::SynthesiseRoomResponse(kDecay, kRate);
        std::ofstream out(room, std::ios::binary);
        out.write(reinterpret_cast<const char*>(h.data()),
                  static_cast<std::streamsize>(h.size() * sizeof(double)));
    }
    const auto times = dir.path() / "times.txt";
    ASSERT_TRUE(
        runOracle("octave_decay_times.py", {"--t30", std::to_string(kRate), room.string()}, times))
        << readFile(times);
    std::array<double, platform::kRoomBands> trueT30{};
    {
        std::istringstream in(readFile(times));
        for (double& t : trueT30)
            ASSERT_TRUE(in >> t);
    }
    int checked = 0;
    for (int k = 0; k < TAkustikWerte::BandCount(); ++k) {
        const TRoomBandValues band = values.GetBand(k);
        if (band.Freq < 240.0 || band.Freq > 4200.0) continue;
        std::size_t octave = 0;
        for (std::size_t i = 0; i < platform::kRoomBands; ++i)
            if (std::abs(std::log2(band.Freq / platform::kRoomBandNominal[i])) <
                std::abs(std::log2(band.Freq / platform::kRoomBandNominal[octave])))
                octave = i;
        SCOPED_TRACE(std::to_string(band.Freq) + " Hz");
        EXPECT_NEAR(band.T30, trueT30[octave], 0.05 * trueT30[octave]);
        // The realisation itself lies near the set time.
        EXPECT_NEAR(trueT30[octave], kDecay[octave], 0.1 * kDecay[octave]);
        ++checked;
    }
    EXPECT_EQ(checked, 5); // 250 Hz .. 4 kHz
}

TEST_F(RoomEndToEnd, StiOfTheMeasuredRoomIsTheIndependentOne) {
    measure();
    double sti = -1.0;
    ModalWatch<TSTIWindow> watch([&](TSTIWindow& w) { sti = w.Calc().STIValue(); },
                                 std::chrono::seconds(60),
                                 [](TSTIWindow& w) { return w.Calc().Calculated(); });
    window->aSTI->trigger();
    ASSERT_TRUE(watch.found);

    // The same response, as the display holds it, through the numpy transcription.
    const std::vector<double> h = window->MainDisplay().Samples();
    const auto input = dir.path() / "response.f64";
    {
        std::ofstream out(input, std::ios::binary);
        out.write(reinterpret_cast<const char*>(h.data()),
                  static_cast<std::streamsize>(h.size() * sizeof(double)));
    }
    const auto result = dir.path() / "sti.txt";
    ASSERT_TRUE(runOracle("sti_response.py",
                          {input.string(), std::to_string(kRate), result.string()},
                          dir.path() / "oracle.log"));
    const std::vector<std::string> lines = readLines(result);
    ASSERT_EQ(lines.size(), 1u);
    std::istringstream fields(lines[0]);
    double male = 0.0;
    fields >> male;
    ASSERT_TRUE(fields);
    // A reverberant room: well below a direct path's index.
    EXPECT_LT(male, 0.8);
    EXPECT_NEAR(sti, male, 0.01);
}

} // namespace
} // namespace quorvel::test
