// Frequency and time markers: values, label texts, the columns they are drawn at, and the
// texts that name the memory traces of the sum.

#include "traces/markers.h"

#include "trace_test_support.h"
#include "traces/mem_trace.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel {
namespace {

// The unit is chosen by the value before rounding: 999.6 is below 1000, so it prints as "1000"
// without a k, while 1000 itself becomes "1.00k". 0.4 is still a value and prints as "0"; 0 and -1
// count as no value and give an empty text.
TEST(FQMarker, ValueAndLabelTexts) {
    const struct {
        double f;
        const char* value;
    } cases[] = {{850, "850"},    {999.6, "1000"},  {1000, "1.00k"},
                 {1500, "1.50k"}, {12500, "12.5k"}, {20000, "20.0k"},
                 {0.4, "0"},      {0, ""},          {-1, ""}};
    for (const auto& c : cases) {
        TFQMarker m;
        m.SetValue(c.f);
        EXPECT_EQ(m.GetValueText(), c.value) << c.f;
        // Without a value the label is empty too, not a bare ": Hz".
        EXPECT_EQ(m.GetLabel(), *c.value ? ": " + std::string(c.value) + "Hz" : "") << c.f;
    }
}

TEST(FQMarker, EnablingNeedsAValue) {
    TFQMarker m;
    EXPECT_FALSE(m.SetEnabled(true));
    EXPECT_FALSE(m.IsActive());
    m.SetValue(1000);
    EXPECT_FALSE(m.IsActive()); // setting a value disables
    EXPECT_TRUE(m.SetEnabled(true));
    m.Clear();
    EXPECT_FALSE(m.HasValue());
    // Clear leaves -1 behind, one of the inputs that the table above treats as no value.
    EXPECT_EQ(m.GetValue(), -1.0);
}

TEST(FQMarker, ColumnOnTheLogarithmicAxisAndNoneAtTheEnds) {
    const double lo = 20, hi = 20000;
    const int w = 700;
    for (double f : {25.0, 100.0, 1000.0, 1234.5, 19999.0}) {
        const auto x = FrequencyMarkerColumn(f, lo, hi, w);
        ASSERT_TRUE(x) << f;
        // For 1000 Hz this is ln(50) * 700 / ln(1000) = 396.4, so column 396.
        EXPECT_EQ(*x, std::lround(std::log(f / lo) * w / std::log(hi / lo))) << f;
    }
    // A marker exactly on either end of the axis gets no column, like one outside it. A lower end
    // of 0 or below has no logarithm, and equal ends would divide by ln(1) = 0.
    EXPECT_FALSE(FrequencyMarkerColumn(20, lo, hi, w));
    EXPECT_FALSE(FrequencyMarkerColumn(20000, lo, hi, w));
    EXPECT_FALSE(FrequencyMarkerColumn(10, lo, hi, w));
    EXPECT_FALSE(FrequencyMarkerColumn(100, 0, hi, w));
    EXPECT_FALSE(FrequencyMarkerColumn(100, -5, hi, w));
    EXPECT_FALSE(FrequencyMarkerColumn(100, 50, 50, w));
}

// Unlike a frequency, a time of 0 is a value, and so are negative times. The switch to seconds
// goes by the magnitude, so -1500 gives "-1.50s".
TEST(TimeMarker, ValueAndLabelTexts) {
    const struct {
        double ms;
        const char* label;
    } cases[] = {{12.34, ": 12.3ms"}, {250, ": 250ms"},    {999, ": 999ms"},      {1000, ": 1.00s"},
                 {1500, ": 1.50s"},   {-1500, ": -1.50s"}, {-12.34, ": -12.3ms"}, {0, ": 0.0ms"}};
    for (const auto& c : cases) {
        TTimeMarker m;
        m.SetValue(c.ms);
        EXPECT_EQ(m.GetLabel(), c.label) << c.ms;
    }
    TTimeMarker m;
    EXPECT_EQ(m.GetLabel(), "");
    EXPECT_FALSE(m.SetShown(true));
    m.SetValue(5);
    EXPECT_TRUE(m.SetShown(true));
    EXPECT_TRUE(m.IsActive());
    m.Clear();
    EXPECT_FALSE(m.IsActive());
}

TEST(TimeMarker, ColumnCountsFromTheRectanglesLeftEdge) {
    // 0..100 ms over x 50..250: 2 pixels per ms.
    EXPECT_EQ(TimeMarkerColumn(25, 0, 100, 50, 250), 100);
    EXPECT_EQ(TimeMarkerColumn(0, 0, 100, 50, 250), 50);
    // The column is not clipped: 50 - 10 * 2 = 30 lies left of the rectangle, and
    // TimeMarkerLineVisible is what rejects it below.
    EXPECT_EQ(TimeMarkerColumn(-10, 0, 100, 50, 250), 30);
    // An empty time span has no scale, so there is no column.
    EXPECT_FALSE(TimeMarkerColumn(10, 40, 40, 50, 250));
    EXPECT_TRUE(TimeMarkerLineVisible(50, 50, 250));
    EXPECT_TRUE(TimeMarkerLineVisible(249, 50, 250));
    // The range is half open: the left edge 50 is visible, the right edge 250 is not.
    EXPECT_FALSE(TimeMarkerLineVisible(250, 50, 250));
    EXPECT_FALSE(TimeMarkerLineVisible(30, 50, 250));
}

// Holds eight named memory traces and a sum trace, and hands them to the text functions through
// refs, which points into the fixture's own members.
class MemTraceTextTest : public test::TraceTest {
protected:
    void SetUp() override {
        TraceTest::SetUp();
        for (int i = 0; i < 8; ++i) {
            traces[static_cast<std::size_t>(i)] = std::make_unique<TMemTrace>(i + 1);
            const std::vector<TTracePoint> points = {{100, 1, 0}, {1000, 1, 0}, {10000, 1, 0}};
            traces[static_cast<std::size_t>(i)]->SetFromPoints("Trace " + std::to_string(i + 1),
                                                               points, 2);
            refs.quickTraces[static_cast<std::size_t>(i)] =
                traces[static_cast<std::size_t>(i)].get();
        }
        refs.sumSelection = &selected;
        // This is the address of the pointer, so a test can take the sum away by setting
        // sumPointer to null.
        refs.maxLiveTraceRef = &sumPointer;
    }
    std::array<std::unique_ptr<TMemTrace>, 8> traces;
    std::array<bool, 8> selected{};
    TMemTrace sum{0};
    TMemTrace* sumPointer = &sum;
    MemTraceTextRefs refs;
};

TEST_F(MemTraceTextTest, HintNamesTheSumAndItsTraces) {
    // Indexes count from 0 and names from 1, so these are "Trace 2" and "Trace 5".
    selected[1] = selected[4] = true;
    sum.SetSumMode(kSumAverage);
    EXPECT_EQ(MemTraceHintText(refs), test::T(1060) + "\rTrace 2\rTrace 5");
    EXPECT_EQ(MemTraceStateText(refs), test::T(1060));
    sum.SetSumMode(kSumComplex);
    EXPECT_EQ(MemTraceHintText(refs), test::T(1061) + "\rTrace 2\rTrace 5");
    EXPECT_EQ(MemTraceStateText(refs), test::T(1061));
    sum.SetSumMode(kSumOff);
    EXPECT_EQ(MemTraceHintText(refs), "Trace 2\rTrace 5");
    EXPECT_EQ(MemTraceStateText(refs), "");
}

// Asking for either text has a side effect: with no trace selected it also switches the sum mode
// off, so the mode is set again before the second call.
TEST_F(MemTraceTextTest, NothingSelectedTurnsTheSumOff) {
    sum.SetSumMode(kSumAverage);
    EXPECT_EQ(MemTraceHintText(refs), test::T(972));
    EXPECT_EQ(sum.GetSumMode(), kSumOff);
    sum.SetSumMode(kSumComplex);
    EXPECT_EQ(MemTraceStateText(refs), test::T(972));
    EXPECT_EQ(sum.GetSumMode(), kSumOff);
    // Without a sum trace the same text appears even though a trace is selected.
    sumPointer = nullptr;
    selected[0] = true;
    EXPECT_EQ(MemTraceHintText(refs), test::T(972));
    EXPECT_EQ(MemTraceStateText(refs), test::T(972));
}

} // namespace
} // namespace quorvel
