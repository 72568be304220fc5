// What a memory trace hands its painter: the display copy by value mode, the legend text and
// the runs of the coherence strip.

#include "traces/mem_trace.h"
#include "traces/mem_trace_draw.h"

#include "trace_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel {
namespace {

class MemTraceDrawTest : public test::TraceTest {
protected:
    static TMessInfo header(std::int32_t type, std::int32_t n = 0) {
        TMessInfo h;
        h.DataType = type;
        h.Count = n;
        h.SampleRate = 48000;
        h.RefLevel = 1.0;
        h.ZeroRef = 1.0;
        h.Delay = kNoDelay;
        return h;
    }
    // A grid curve whose phase falls linearly with frequency: a pure delay of 1 ms.
    static GridCurve delayGrid() {
        GridCurve g = TraceGrid310(48000);
        for (auto& p : g) {
            p.mag = 1.0;
            p.phase =
                std::remainder(-2 * 3.141592653589793 * p.freq * 0.001, 2 * 3.141592653589793);
        }
        return g;
    }
};

TEST_F(MemTraceDrawTest, HiddenTraceHandsOverNothing) {
    TMemTrace t(1);
    const GridCurve g = delayGrid();
    t.SetCurve(header(kDataSmoothed), std::span<const TTracePoint>(g));
    TraceDrawCopy d;
    EXPECT_FALSE(t.PrepareDraw(d, false));
    EXPECT_TRUE(d.points.empty());
    t.Show();
    EXPECT_TRUE(t.PrepareDraw(d, false));
    EXPECT_FALSE(d.points.empty());
}

TEST_F(MemTraceDrawTest, GroupDelayByValueModeAndDataType) {
    TMemTrace grid(1);
    const GridCurve g = delayGrid();
    grid.SetCurve(header(kDataSmoothed), std::span<const TTracePoint>(g));
    grid.SetSmoothing(0);
    grid.Show();
    TMemTrace spectrum(2);
    std::vector<TSpectrumBin> bins(16384, TSpectrumBin{1.0, 0.0});
    spectrum.SetCurve(header(kDataSpectrum, 16384), std::span<const TSpectrumBin>(bins));
    spectrum.SetSmoothing(0);
    spectrum.Show();
    // Every group-delay span of either view (the split views' modes are negative) shows the
    // delay, whatever the kind of curve.
    const struct {
        int mode;
        bool gridDelay;
        bool spectrumDelay;
    } cases[] = {{0, false, false}, {1, false, false}, {5, true, true},    {-5, true, true},
                 {3, true, true},   {-9, true, true},  {10, false, false}, {-2, false, false},
                 {20, true, true},  {-21, true, true}, {22, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        GraphParams p;
        p.ValueMode = c.mode;
        grid.SetDrawParams(p);
        spectrum.SetDrawParams(p);
        TraceDrawCopy d;
        ASSERT_TRUE(grid.PrepareDraw(d, false));
        EXPECT_EQ(d.groupDelay, c.gridDelay);
        if (c.gridDelay) {
            // 1 ms of delay everywhere inside the curve.
            EXPECT_NEAR(d.points[150].phase, 0.001, 1e-6);
        } else {
            EXPECT_EQ(d.points[150].phase, g[150].phase);
        }
        ASSERT_TRUE(spectrum.PrepareDraw(d, false));
        EXPECT_EQ(d.groupDelay, c.spectrumDelay);
    }
}

// A curve stored on the smoothed grid from a measurement whose impulse peak lies τ behind the
// start of its time window: a pure delay, its phase -2π f τ (wrapped) at the grid's points, its
// header's peak (Delay) τ·fs samples after the window start (EvalDelay). Shown as an overlay or
// a quick trace in a group-delay view, it reads τ at every point of the grid up to the top of
// the band, in every span: the grid's steps (375 Hz at the top) turn the phase of 2.5 ms by more
// than π, so the differences alone cannot follow it. The oracle is the closed form, τ.
TEST_F(MemTraceDrawTest, GroupDelayOfALongDelayOnTheGridUpToTheTopOfTheBand) {
    constexpr double kPi = 3.141592653589793;
    const double delays[] = {0.001, 0.0025, 0.016, 0.1};
    const int modes[] = {3, 4, 5, 6, 7, 8, 9, -5, 20};
    for (const double tau : delays) {
        for (const std::int32_t windowStart : {0, 300}) {
            GridCurve g = TraceGrid310(48000);
            for (auto& p : g) {
                p.mag = 1.0;
                p.phase = std::remainder(-2 * kPi * p.freq * tau, 2 * kPi);
            }
            TMessInfo h = header(kDataSmoothed);
            h.LowerFrequencyLimit = 20.0;
            h.EvalDelay = windowStart;
            h.Delay = windowStart + static_cast<std::int32_t>(std::lround(tau * 48000));
            TMemTrace t(1);
            t.SetCurve(h, std::span<const TTracePoint>(g));
            t.SetSmoothing(0);
            t.Show();
            for (const int mode : modes) {
                SCOPED_TRACE("tau " + std::to_string(tau) + " s, window start " +
                             std::to_string(windowStart) + ", mode " + std::to_string(mode));
                GraphParams p;
                p.ValueMode = mode;
                t.SetDrawParams(p);
                TraceDrawCopy d;
                ASSERT_TRUE(t.PrepareDraw(d, false));
                ASSERT_TRUE(d.groupDelay);
                int checked = 0;
                for (const TTracePoint& q : d.points) {
                    if (!(q.freq < 20000.0)) break;
                    if (q.freq < 20.0) continue;
                    EXPECT_NEAR(q.phase, tau, 1e-6) << q.freq << " Hz";
                    ++checked;
                }
                EXPECT_GT(checked, 250);
            }
        }
    }
}

TEST_F(MemTraceDrawTest, OwnSettingsOrTheGraphsDefaults) {
    TMemTrace t(1);
    const GridCurve g = delayGrid();
    t.SetCurve(header(kDataSmoothed), std::span<const TTracePoint>(g));
    t.Show();
    GraphParams p;
    p.DefaultLineWidth = 3;
    p.DefaultSmoothing = 0;
    t.SetDrawParams(p);
    t.SetLineWidth(0);
    t.SetSmoothing(-1);
    TraceDrawCopy d;
    ASSERT_TRUE(t.PrepareDraw(d, false));
    EXPECT_EQ(d.lineWidth, 3);
    EXPECT_EQ(d.points[150].mag, 1.0);
    t.SetLineWidth(5);
    ASSERT_TRUE(t.PrepareDraw(d, false));
    EXPECT_EQ(d.lineWidth, 5);
}

TEST_F(MemTraceDrawTest, LegendRoundsTheLevelOffset) {
    TMemTrace t(1);
    const std::vector<TTracePoint> points = {{100, 1, 0}, {1000, 1, 0}, {30000, 1, 0}};
    t.SetFromPoints("Stage left", points, 2);
    const struct {
        double offset;
        const char* text;
    } cases[] = {{2.6, "Stage left (3dB)"},
                 {0.4, "Stage left"},
                 {-0.6, "Stage left (-1dB)"},
                 {2.5, "Stage left (2dB)"},
                 {-12.0, "Stage left (-12dB)"}};
    for (const auto& c : cases) {
        t.SetGain(c.offset);
        EXPECT_EQ(t.LegendText(false), c.text) << c.offset;
    }
}

TEST(CoherenceStrip, BreaksAtNegativeCoherence) {
    // Records at 100..1000 Hz; the last record is never drawn.
    std::vector<TTransferPoint> bands(10);
    const double coh[] = {0.5, 1.0, -0.2, 0.75, -0.2, 0.0, 0.25, 1.0, -0.2, 0.9};
    for (std::size_t i = 0; i < bands.size(); ++i) {
        bands[i].freq = 100.0 * static_cast<double>(i + 1);
        bands[i].coherence = coh[i];
    }
    // Linear axis 0..1000 Hz over 1000 pixels; a strip of 40 pixels.
    const auto runs = CoherenceStripRuns(bands, 9, 0.0, 1000.0, 1000, 40.0, 0);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0], (std::vector<StripPoint>{{100, 21}, {200, 1}}));
    EXPECT_EQ(runs[1], (std::vector<StripPoint>{{400, 11}})); // one point: drawn as a pixel
    EXPECT_EQ(runs[2], (std::vector<StripPoint>{{600, 41}, {700, 31}, {800, 1}}));
    // A logarithmic axis from 200 Hz: round(log10(f/200)·w/log10(5)).
    const auto log = CoherenceStripRuns(bands, 9, 200.0, 1000.0, 700, 40.0, 1);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], (std::vector<StripPoint>{{0, 1}}));
    EXPECT_EQ(log[1][0].x, std::lround(std::log10(400.0 / 200) * 700 / std::log10(5.0)));
    // The upper end stops the walk.
    EXPECT_EQ(CoherenceStripRuns(bands, 9, 0.0, 450.0, 1000, 40.0, 0).size(), 2u);
    EXPECT_TRUE(CoherenceStripRuns(bands, 0, 0.0, 1000.0, 1000, 40.0, 0).empty());
}

} // namespace
} // namespace quorvel
