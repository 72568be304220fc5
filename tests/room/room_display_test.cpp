/*
 * Tests the functions that turn stored room values into what a window or a printed page shows: the
 * automatic time range, grid lines, curve points, table texts and a folder name split in two. They
 * take plain values and give back labels and positions, so no window is needed. The range and
 * curve tests build their objects with valuesWith, while the table test fills a record directly.
 * The window settings make a round trip through an ini file in the fixture's folder.
 */
#include "room/room_display.h"

#include "platform/ini.h"
#include "room_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel {
namespace {

using test::RoomTest;

// Gives the eight bands their decay times. An empty {} for one of the arrays means zeros, which
// count as no value, so that curve has nothing to show.
TAkustikWerte valuesWith(const std::array<double, 8>& t30, const std::array<double, 8>& t20,
                         const std::array<double, 8>& edt) {
    std::array<TRoomBandValues, 8> bands{};
    for (int k = 0; k < 8; ++k) {
        bands[k].Freq = RoomBandCentre(k);
        bands[k].T30 = t30[k];
        bands[k].T20 = t20[k];
        bands[k].EDT = edt[k];
    }
    TRoomBandValues full;
    // 9 s is above each band time used in these tests, so a range that took it in would stand out.
    full.T30 = 9.0; // the broadband record never sets the range
    TAkustikWerte v;
    // EXPECT and not ASSERT: the fatal form returns without a value, which does not compile in a
    // function that returns an object.
    EXPECT_TRUE(v.SetValues(EmptyMessInfo(), full, 7, bands));
    return v;
}

TEST_F(RoomTest, AutomaticRangeFollowsTheCurvesThatAreOn) {
    const TAkustikWerte current =
        valuesWith({1.2, 2.7, 1, 1, 1, 1, 1, 1}, {3.1, 1, 1, 1, 1, 1, 1, 1},
                   {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 4.9});
    const TAkustikWerte copy = valuesWith({5.5, 1, 1, 1, 1, 1, 1, 1}, {}, {});
    struct Case {
        RoomCurveSwitches on;
        bool withCopy;
        int range;
    };
    // The range is the longest time among the curves that are on, rounded up to whole seconds: T30
    // peaks at 2.7 and gives 3, T20 at 3.1 gives 4, EDT at 4.9 gives 5. The copy's T30 of 5.5
    // raises it to 6, but only while T30 is on. With no curve on, the range is 1.
    const Case cases[] = {
        {{true, true, true}, false, 5},    {{true, false, false}, false, 3},
        {{false, true, false}, false, 4},  {{false, false, true}, false, 5},
        {{false, false, false}, false, 1}, {{false, false, false}, true, 1},
        {{true, false, false}, true, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AutoRangeValue(current, c.withCopy ? &copy : nullptr, c.on), c.range)
            << c.on.T30 << c.on.T20 << c.on.EDT << c.withCopy;
}

TEST_F(RoomTest, GraphTimeLines) {
    // 1 to 5 s: half seconds; 6 to 10: seconds; above 10: two seconds.
    const auto two = DecayGridLines(2, 400);
    ASSERT_EQ(two.size(), 3u);
    EXPECT_EQ(two[0].label, "1.50");
    // 400 pixels for 2 s are 200 a second, so the line for 1.5 s lies 0.5 s, or 100 pixels, below
    // the top. The edges themselves, 2 s and 0 s, get no line.
    EXPECT_EQ(two[0].y, 100);
    EXPECT_EQ(two[2].label, "0.50");
    const auto ten = DecayGridLines(10, 500);
    ASSERT_EQ(ten.size(), 9u);
    EXPECT_EQ(ten[0].label, "9.00");
    EXPECT_EQ(ten[8].y, 450);
    // Eleven seconds: six lines of which the last lies below the bottom edge.
    const auto eleven = DecayGridLines(11, 440);
    // Steps of 2 s down from 9 s reach 1 s on the fifth line, so the sixth would stand for -1 s.
    ASSERT_EQ(eleven.size(), 6u);
    EXPECT_EQ(eleven[0].label, "9.00");
    EXPECT_EQ(eleven[4].label, "1.00");
    EXPECT_GT(eleven[5].y, 440);
    // A range of 0 gives no scale to place lines on, so the list is empty.
    EXPECT_TRUE(DecayGridLines(0, 400).empty());
}

TEST_F(RoomTest, CurvePointsBreakAtMissingBands) {
    const TAkustikWerte v = valuesWith({1.0, 2.0, -0.01, 0.0, 1.5, 1.5, 4.0, 0.5}, {}, {});
    const auto points = DecayCurvePoints(v, RoomCurve::T30, 4, 900, 400);
    ASSERT_EQ(points.size(), 6u);
    // Band 2 (-0.01) and band 3 (0.0) have no decay time and give no point. Band 4 is the first
    // after the gap, so like band 0 it is not joined to a point before it.
    const int expectBand[] = {0, 1, 4, 5, 6, 7};
    const bool expectJoined[] = {false, true, false, true, true, true};
    for (std::size_t i = 0; i < points.size(); ++i) {
        const int k = expectBand[i];
        EXPECT_EQ(points[i].band, k);
        EXPECT_EQ(points[i].joined, expectJoined[i]) << i;
        EXPECT_EQ(points[i].x, 100 * (k + 1)); // r = 900 / 9
        // 400 pixels for 4 s are 100 a second: 1.5 s lands at 400 - 150 = 250.
        EXPECT_EQ(points[i].y, static_cast<int>(std::lround(400 - v.GetBand(k).T30 * 100)));
    }
    // A value beyond the range lands above the top edge (y 0 at 4 s).
    EXPECT_EQ(points[4].y, 0);
}

TEST_F(RoomTest, PrintedTimeScale) {
    const auto two = PrintTimeGrid(2, 100, 1100);
    // A range of 2 s is ruled every 0.2 s. Its 1000 units give 500 a second, so 1.8 s lies 100
    // below the top edge at 100, which is 200.
    ASSERT_EQ(two.size(), 9u);
    EXPECT_EQ(two.front().label, "1.8 s");
    EXPECT_EQ(two.back().label, "0.2 s");
    EXPECT_DOUBLE_EQ(two.front().y, 200.0);
    const auto five = PrintTimeGrid(5, 0, 1000);
    // At 5 s the step is 0.5 s, which again makes nine lines.
    ASSERT_EQ(five.size(), 9u);
    EXPECT_EQ(five.front().label, "4.5 s");
    EXPECT_EQ(five.back().label, "0.5 s");
    const auto six = PrintTimeGrid(6, 0, 600);
    // At 6 s the step is a whole second and the labels lose their decimals. The last line, 1 s,
    // lies 100 above the bottom edge at 600.
    ASSERT_EQ(six.size(), 5u);
    EXPECT_EQ(six.front().label, "5 s");
    EXPECT_DOUBLE_EQ(six.back().y, 500.0);
}

TEST_F(RoomTest, LongFoldersAreSplit) {
    // The caller decides what fits; here the width is simply the number of characters.
    const auto fitsIn = [](std::size_t n) {
        return [n](const std::string& s) { return s.size() <= n; };
    };
    EXPECT_EQ(SplitFolderText("/home/user", fitsIn(20)),
              (std::pair<std::string, std::string>{"/home/user", ""}));
    // The cut follows the last separator whose left part still fits: "/home/user/" has 11
    // characters, while going on to the next separator would make 24, more than 20.
    EXPECT_EQ(SplitFolderText("/home/user/measurements/room", fitsIn(20)),
              (std::pair<std::string, std::string>{"/home/user/", "measurements/room"}));
    EXPECT_EQ(SplitFolderText("C:\\a\\b\\c", fitsIn(5)),
              (std::pair<std::string, std::string>{"C:\\a\\", "b\\c"}));
    // No separator that fits: cut after half the text plus one.
    EXPECT_EQ(SplitFolderText("abcdefghij", fitsIn(3)),
              (std::pair<std::string, std::string>{"abcdef", "ghij"}));
}

TEST_F(RoomTest, TableTexts) {
    TRoomBandValues v;
    v.T30 = 1.234;
    v.T20 = -0.01;
    v.EDT = 0.0;
    v.C50 = -2.345;
    v.D50 = 0.3678;
    v.C80 = 1.25;
    v.D80 = 0.571;
    v.Ts = 1.4;
    // The arguments are the record, the row, the broadband column, the decimals and whether it is
    // the copy. Rows 2 to 7 are T30, C50, D50, C80, D80 and Ts.
    EXPECT_EQ(RoomTableText(v, 0, false, 2, false), "---");
    EXPECT_EQ(RoomTableText(v, 1, false, 2, false), "---");
    EXPECT_EQ(RoomTableText(v, 2, false, 2, false), "1.23s");
    EXPECT_EQ(RoomTableText(v, 3, false, 2, false), "-2.35dB");
    EXPECT_EQ(RoomTableText(v, 3, true, 2, true), "-2.3dB"); // the copy's broadband: one decimal
    // Shares print as whole percent whatever decimals are asked for: 0.3678 gives 37% even with
    // two.
    EXPECT_EQ(RoomTableText(v, 4, false, 2, false), "37%");
    EXPECT_EQ(RoomTableText(v, 5, false, 0, false), "1dB");
    EXPECT_EQ(RoomTableText(v, 6, false, 0, false), "57%");
    // A band's centre time from one second on keeps the window's decimals.
    EXPECT_EQ(RoomTableText(v, 7, false, 2, false), "1.40s");
    EXPECT_EQ(RoomTableText(v, 7, false, 2, true), "1.40s");
    // Below one second the centre time is given in whole milliseconds, and the decimals no longer
    // matter.
    v.Ts = 0.123;
    EXPECT_EQ(RoomTableText(v, 7, false, 1, false), "123ms");
    EXPECT_EQ(RoomTableText(v, 7, true, 1, false), "123ms");
    v.Ts = -0.01;
    EXPECT_EQ(RoomTableText(v, 7, false, 1, false), "---");
    // What the evaluation could not determine (-0.01) shows as "---", in the broadband column and
    // the copy's too: C80 is not "0.0dB" beside a D80 of 100 %.
    TRoomBandValues none;
    none.C50 = none.D50 = none.C80 = none.D80 = none.Ts = kRoomNoValue;
    for (int row = 3; row <= 7; ++row)
        for (const bool broadband : {false, true})
            for (const bool copy : {false, true})
                EXPECT_EQ(RoomTableText(none, row, broadband, 1, copy), "---")
                    << row << broadband << copy;
    // A fresh record: -200 values as stored, exponent forms where three digits do not suffice.
    const TRoomBandValues fresh;
    // Unlike kRoomNoValue, the -200 of an unfilled record is not taken as missing and prints as a
    // number.
    EXPECT_EQ(RoomTableText(fresh, 3, true, 1, false), "-200.0dB");
    EXPECT_EQ(RoomTableText(fresh, 4, true, 1, false), "-2E4%");
    EXPECT_EQ(RoomTableText(fresh, 7, true, 1, false), "-2E5ms");
}

TEST_F(RoomTest, WindowSettingsRoundTripAndDecimalsAreClamped) {
    platform::IniFile ini((dir.path() / "ZORSettings140.ini").string());
    // Loaded before anything is written here, so these are the defaults.
    TRoomWindowSettings defaults = LoadRoomWindowSettings(ini);
    EXPECT_TRUE(defaults.AutoRange);
    EXPECT_EQ(defaults.ShowRange, 6);
    EXPECT_EQ(defaults.Nachkomma, 1);
    EXPECT_FALSE(defaults.SpeicherDir.empty());

    // The switch and both numbers differ from the defaults above, so a field lost on the way would
    // show.
    TRoomWindowSettings s{false, "/data/rooms", 9, 2};
    ASSERT_TRUE(SaveRoomWindowSettings(ini, s));
    const TRoomWindowSettings back = LoadRoomWindowSettings(ini);
    EXPECT_FALSE(back.AutoRange);
    EXPECT_EQ(back.SpeicherDir, "/data/rooms");
    EXPECT_EQ(back.ShowRange, 9);
    EXPECT_EQ(back.Nachkomma, 2);

    for (auto [stored, used] : {std::pair{7, 3}, {-1, 0}, {3, 3}, {0, 0}}) {
        // Written straight to the file, past SaveRoomWindowSettings, so the limits 0 and 3 have to
        // be applied on loading.
        ini.WriteInteger("Akustik", "Nachkomma", stored);
        EXPECT_EQ(LoadRoomWindowSettings(ini).Nachkomma, used) << stored;
    }
}

TEST_F(RoomTest, PrintedCentreTime) {
    EXPECT_EQ(PrintCentreTimeText(0.0), "---");
    EXPECT_EQ(PrintCentreTimeText(0.0456), "46ms");
    // From one second on the seconds keep their digits (one significant digit would print 1.000s).
    EXPECT_EQ(PrintCentreTimeText(1.26), "1.260s");
}

} // namespace
} // namespace quorvel
