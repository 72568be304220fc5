// The delay matrix's times and texts, against numbers Python formats and the distance at 20 °C.

#include "traces/delay_matrix.h"

#include "core/global_settings.h"
#include "core/program_constants.h"
#include "support/oracle.h"
#include "trace_test_support.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Checks how the delay matrix takes in its times and turns pairs of them into texts. Indices 1 to
// 5 are stored delays and 6 and 7 the two cursors; a cell shows the column's time minus the row's,
// in milliseconds and as a distance. The distances depend on shared settings, so the fixture fixes
// the temperature and the unit flag before each test and puts the former values back afterwards.
class DelayMatrixTest : public test::TraceTest {
protected:
    void SetUp() override {
        TraceTest::SetUp();
        GlobalSettings().Reg.ISO = true;
        SetTemperature(20.0);
    }
    void TearDown() override {
        GlobalSettings().Reg.ISO = iso_;
        SetTemperature(temperature_);
        TraceTest::TearDown();
    }

private:
    // Member initialisers run when the fixture is constructed, before SetUp changes the settings,
    // so these hold the values to go back to.
    bool iso_ = GlobalSettings().Reg.ISO;
    double temperature_ = GetTemperature();
};

TEST_F(DelayMatrixTest, StartsWithZeroTimesAndUnsetCursors) {
    const TDelayMatrix m;
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(m.Time(i), 0.0);
    // -1000 ms marks a cursor that has not been set, whereas a stored time starts at 0.
    EXPECT_EQ(m.Time(6), -1000.0);
    EXPECT_EQ(m.Time(7), -1000.0);
    // An unset cursor is about a second away from every stored time.
    EXPECT_EQ(m.CellLines(6, 1).first, "-1,000.0ms");
}

TEST_F(DelayMatrixTest, LoadsDelayMemoriesAndTimeMarkers) {
    TDelayMemories memories{};
    // 480 samples at 48000 Hz and 441 at 44100 Hz both last 10 ms, so each memory has to be
    // converted with its own rate.
    memories[0] = {480, 48000, 0};
    memories[1] = {441, 44100, 0};
    memories[2] = {100, 0, 0}; // no rate: 0
    memories[5] = {999, 48000, 0};
    TDelayMatrix m;
    m.LoadFromDelayMemories(memories);
    EXPECT_EQ(m.CaptionText(), 1165);
    EXPECT_EQ(m.Time(1), 10.0);
    EXPECT_EQ(m.Time(2), 10.0);
    EXPECT_EQ(m.Time(3), 0.0);
    std::array<TTimeMarker, 5> markers;
    markers[0].SetValue(12.5);
    markers[3].SetValue(-3.0);
    m.LoadFromTimeMarkers(markers);
    EXPECT_EQ(m.CaptionText(), 1164);
    EXPECT_EQ(m.Time(1), 12.5);
    // Loading replaces the former times: marker 2 was not set, so the 10 ms from the delay memory
    // is gone.
    EXPECT_EQ(m.Time(2), 0.0);
    EXPECT_EQ(m.Time(4), -3.0);
}

TEST_F(DelayMatrixTest, CursorsNeedASampleRate) {
    TDelayMatrix m;
    // A rate of zero or below is refused and leaves the cursors unset. At 48000 Hz the same
    // samples give 480 / 48 = 10 ms and 960 / 48 = 20 ms.
    EXPECT_FALSE(m.SetCursors(480, 960, 0));
    EXPECT_FALSE(m.SetCursors(480, 960, -48000));
    EXPECT_EQ(m.Time(6), -1000.0);
    EXPECT_TRUE(m.SetCursors(480, 960, 48000));
    EXPECT_EQ(m.Time(6), 10.0);
    EXPECT_EQ(m.Time(7), 20.0);
}

TEST_F(DelayMatrixTest, CellTextsAndDistancesAgreeWithPython) {
    TDelayMatrix m;
    const std::array<double, 7> times = {0.0, 1.2345, -2.5, 1500.26, 12345.6, 0.5, -1000.0};
    for (int i = 1; i <= 7; ++i)
        m.SetTime(i, times[static_cast<std::size_t>(i - 1)]);
    // Python formats the differences (thousands separators, the decimals by size) and the
    // distances with c = 331.3 + 0.6·20 m/s.
    const std::filesystem::path out = dir / "cells.txt";
    // The script gets the output file first, then the seven times. std::to_string writes six
    // decimals, so a time with more of them would reach Python rounded.
    std::vector<std::string> args = {out.string()};
    for (double t : times)
        args.push_back(std::to_string(t));
    ASSERT_TRUE(test::runOracle("delay_matrix_cells.py", args, dir / "oracle.log"));
    const auto lines = test::readLines(out);
    std::size_t n = 0;
    // The script has to write its lines in this order: row by row, the diagonal left out, two
    // lines a cell. That makes 7 · 6 · 2 = 84 lines.
    for (int r = 1; r <= 7; ++r)
        for (int c = 1; c <= 7; ++c) {
            if (c == r) continue;
            ASSERT_LT(n + 1, lines.size());
            const auto [ms, distance] = m.CellLines(c, r);
            EXPECT_EQ(ms, lines[n]) << c << "," << r;
            EXPECT_EQ(distance, lines[n + 1]) << c << "," << r;
            n += 2;
        }
    // Catches lines left over, which would mean that the two sides walk different cells.
    EXPECT_EQ(n, lines.size());
}

TEST_F(DelayMatrixTest, DescriptionsNameThePair) {
    TDelayMatrix m;
    m.SetTime(1, 2.0);
    m.SetTime(3, 5.0);
    m.SetCursors(48, 0, 48000);
    EXPECT_EQ(m.Description(2, 2), "");
    // 1 ms at 343.3 m/s is 0.3433 m.
    EXPECT_EQ(m.Description(0, 1), "D1: 2.000ms, 0.69m");
    EXPECT_EQ(m.Description(6, 0), test::T(354) + ": 1.000ms, 0.34m");
    // Delta is the first argument minus the second, 5 - 2 = 3 ms or 1.03 m, while the lower index
    // is named first. With 0 as one argument, as above, the other time stands alone.
    EXPECT_EQ(m.Description(3, 1), "D1: 2.00ms, D3: 5.00ms, Delta: 3.000ms, 1.03m");
    EXPECT_EQ(m.Description(7, 6),
              test::T(354) + ": 1.00ms, " + test::T(453) + ": 0.00ms, Delta: -1.000ms, -0.34m");
    EXPECT_EQ(TDelayMatrix::Heading(6), "C");
    EXPECT_EQ(TDelayMatrix::Heading(7), "M");
    EXPECT_EQ(TDelayMatrix::Name(4), "D4");
}

} // namespace
} // namespace quorvel
