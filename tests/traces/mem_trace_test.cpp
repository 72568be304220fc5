/*
 * Feeds curves into TMemTrace objects and checks what the objects report back: stored points, info
 * fields, grid folds, cursor readouts, copies and sums. Most tests build a header and a list of
 * points, bands or samples with the fixture's helpers, pass them to one of the setters and compare
 * the getters with values worked out by hand, by a second evaluator or by an oracle file. Order
 * matters in two places: thresholds and the value mode go in through SetDrawParams before the call
 * that uses them, and the display copy has to be filled before a cursor can find a curve's points.
 */
#include "traces/mem_trace.h"

#include "core/header_flags.h"
#include "trace_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>
#include <vector>

namespace quorvel {
namespace {

using test::T;
constexpr double kPi = std::numbers::pi;

class MemTraceTest : public test::TraceTest {
protected:
    // Both references are 1, so a stored magnitude is also the drawn one unless a test changes
    // them. The count may stay 0 for point curves, whose Count is set from the points kept, but
    // sample and spectrum curves pass their real length.
    static TMessInfo header(std::int32_t type, std::int32_t n = 0, std::int32_t rate = 48000) {
        TMessInfo h;
        h.DataType = type;
        h.Count = n;
        h.SampleRate = rate;
        h.RefLevel = 1.0;
        h.ZeroRef = 1.0;
        h.Delay = kNoDelay;
        return h;
    }
    // A grid curve at 48000 Hz with the given magnitude and phase everywhere.
    static GridCurve flatGrid(double mag, double phase, double fs = 48000) {
        // The grid supplies the frequencies, so just magnitude and phase are overwritten, and that
        // includes the closing point at index 309.
        GridCurve g = TraceGrid310(fs);
        for (auto& p : g) {
            p.mag = mag;
            p.phase = phase;
        }
        return g;
    }
    // Coherence 0.9 and count 5 make records that show a value under the thresholds used here.
    // Despite its name, magDb holds a linear factor: 2.0 is read out as 20*log10(2), about 6.02
    // dB.
    static std::vector<TTransferPoint> bandList(std::size_t count, double fs = 48000) {
        std::vector<TTransferPoint> list(count);
        for (std::size_t k = 0; k < count; ++k) {
            list[k].freq = TraceGridFrequency(fs, k);
            list[k].coherence = 0.9;
            list[k].count = 5;
            list[k].magDb = 2.0;
            list[k].phase = 0.5;
        }
        return list;
    }
};

TEST_F(MemTraceTest, NewTraceIsEmpty) {
    TMemTrace t(3);
    EXPECT_EQ(t.GetState(), 0);
    EXPECT_EQ(t.GetInfo().DataType, kDataEmpty);
    EXPECT_EQ(t.GetSumMode(), kSumAverage);
    EXPECT_EQ(t.GetLineWidth(), 2);
    EXPECT_EQ(t.GetSelectedFrequency(), -1.0);
    // A trace that has not been given a curve reports -1 for its sizes. One whose curve was
    // refused reports a data size of 0, as the next test shows.
    EXPECT_EQ(t.GetDataSize(), -1);
    EXPECT_EQ(t.GetBandCount(), -1);
    EXPECT_EQ(t.GetDisplayName(false), T(1036));
    // The top byte of the colour is dropped and the lower 24 bits are kept: 0x12345678 becomes
    // 0x345678.
    t.SetColor(0x12345678);
    EXPECT_EQ(t.GetColor(), 0x345678);
}

TEST_F(MemTraceTest, PointCurvesAreCutAtHalfTheSampleRate) {
    TMemTrace t(1);
    // These run from 10 to 409 Hz, all far below 24000 Hz, so it is the capacity of 310 points
    // that cuts them and not the sample rate. The data size is in bytes here, 24 for each point of
    // three doubles.
    std::vector<TTracePoint> many(400);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = {10.0 + i, 1.0, 0.0};
    t.SetCurve(header(kDataSmoothed), std::span<const TTracePoint>(many));
    EXPECT_EQ(t.GetInfo().Count, 310);
    EXPECT_EQ(t.GetData(false).size(), 310u);
    EXPECT_EQ(t.GetDataSize(), 310 * 24);
    EXPECT_EQ(t.GetState(), 2);

    // The first point at or above half the sample rate is kept to close the curve and whatever
    // follows it is dropped: 30000 stays, 40000 goes, which leaves 2.
    const TTracePoint closed[] = {{100, 1, 0}, {30000, 1, 0}, {40000, 1, 0}};
    t.SetCurve(header(kDataSmoothed), std::span<const TTracePoint>(closed));
    EXPECT_EQ(t.GetInfo().Count, 2);

    // With the very first point already at 24000 Hz there is nothing below half the rate, so no
    // curve is left and the trace turns empty, with the name of an empty one.
    const TTracePoint atHalf[] = {{24000, 1, 0}, {30000, 1, 0}};
    t.SetCurve(header(kDataSmoothed), std::span<const TTracePoint>(atHalf));
    EXPECT_EQ(t.GetState(), 0);
    EXPECT_EQ(t.GetInfo().Name.Get(), T(1036));
    EXPECT_EQ(t.GetDataSize(), 0);
}

TEST_F(MemTraceTest, NewCurveFillsTheReferenceAndResetsTheFlags) {
    struct Case {
        double ref;
        double zero;
        double wantRef;
        double wantZero;
    };
    // A reference level of 0 takes over the zero reference, and if that is 0 too both become 1. A
    // reference level above 0 leaves both fields alone, even a zero reference of 0.
    const Case cases[] = {{0, 0, 1, 1}, {0, 2, 2, 2}, {0.5, 0, 0.5, 0}, {0.5, 3, 0.5, 3}};
    const TTracePoint points[] = {{100, 1, 0}, {30000, 1, 0}};
    for (const Case& c : cases) {
        TMemTrace t(1);
        TMessInfo h = header(kDataSmoothed);
        h.RefLevel = c.ref;
        h.ZeroRef = c.zero;
        // The low bits 6 are weight 2 plus the no-phase bit 4. A new point curve discards these
        // and the upper half, and starts at 1: weight 1, with phase.
        h.Flags = 0xFFFF0006;
        t.SetCurve(h, std::span<const TTracePoint>(points));
        EXPECT_EQ(t.GetInfo().RefLevel, c.wantRef);
        EXPECT_EQ(t.GetInfo().ZeroRef, c.wantZero);
        EXPECT_EQ(t.GetInfo().Flags, 1u);
    }
}

TEST_F(MemTraceTest, TimeSignalsKeepTheirSamplesAndDrawThemScaled) {
    TMemTrace t(1);
    // The drawn list holds each sample times 0.25, so 4 becomes 1.0, while GetSamples still
    // returns the values as they were passed in.
    const double samples[] = {1, 2, 3, 4};
    t.SetCurve(header(kDataTimeSignal, 4), std::span<const double>(samples), false);
    EXPECT_EQ(std::vector<double>(t.GetSampleList().begin(), t.GetSampleList().end()),
              (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
    EXPECT_EQ(t.GetSamples()[3], 4.0);
    EXPECT_TRUE(t.IsMagnitudeOnly());
    // For the live impulse, passed with true as the last argument, the drawn list holds the
    // samples unscaled.
    t.SetCurve(header(kDataLiveImpulse, 4), std::span<const double>(samples), true);
    EXPECT_EQ(t.GetSampleList()[3], 4.0);

    // Fewer samples than the header says: refused and logged.
    t.SetCurve(header(kDataTimeSignal, 5), std::span<const double>(samples), false);
    // A refused curve does not leave the previous one standing: the live impulse set just before
    // is gone and the trace is empty.
    EXPECT_EQ(t.GetState(), 0);
    EXPECT_NE(logText().find("Set curve Mem Trace"), std::string::npos);
}

TEST_F(MemTraceTest, BandCurvesNeedThreeRecords) {
    TMemTrace t(1);
    const auto list = bandList(3);
    TMessInfo h = header(kDataBandList);
    h.Flags = 4; // no phase
    // The last argument is the index of the last record, not a count: 1 offers two records and is
    // refused, 2 offers three and is accepted.
    t.SetBandCurve(h, list, 1);
    EXPECT_EQ(t.GetState(), 0);
    t.SetBandCurve(h, list, 2);
    EXPECT_EQ(t.GetBandCount(), 3);
    EXPECT_EQ(t.GetDataSize(), 3);
    // The last record becomes the closing one, so its frequency is replaced by the sample rate.
    // Tests that use 310 records therefore treat index 309 apart.
    EXPECT_EQ(t.GetBands()[2].freq, 48000.0);
    EXPECT_EQ(t.GetInfo().Flags, 5u); // weight 1, the phase bit kept
    EXPECT_EQ(t.GetBandPoint(1).mag, 2.0);
    // An index past the last record gives a point with frequency -1 instead of reading beyond the
    // list.
    EXPECT_EQ(t.GetBandPoint(3).freq, -1.0);
    std::vector<TTransferPoint> out(2);
    // The request for 5 exceeds both the two places in the target and the three records held, so
    // the copy has to stop at the smaller size.
    t.CopyBandsTo(out, 5);
    EXPECT_EQ(out[1].freq, list[1].freq);
}

TEST_F(MemTraceTest, CurvesFromPointsAreClosedAt48000) {
    TMemTrace t(1);
    // The last point lies below 24000 Hz, so a third one is appended at 48000 Hz to close the
    // curve. As with band lists, the last argument is the index of the last point.
    const TTracePoint open[] = {{50, 1, 0}, {20000, 2, 0}};
    t.SetFromPoints("target", open, 1);
    const TMessInfo& h = t.GetInfo();
    EXPECT_EQ(h.DataType, kDataSmoothed);
    EXPECT_EQ(h.SampleRate, 48000);
    EXPECT_EQ(h.Mode, kModeFromPoints);
    EXPECT_EQ(h.Calibrated, 1);
    EXPECT_EQ(h.Delay, kNoDelay);
    // The lower limit comes from the first point of the curve.
    EXPECT_EQ(h.LowerFrequencyLimit, 50.0);
    EXPECT_EQ(h.Name.Get(), "target");
    EXPECT_EQ(h.FilePath.Get(), "target");
    ASSERT_EQ(t.GetData(false).size(), 3u);
    EXPECT_EQ(t.GetData(false)[2].freq, 48000.0);

    const TTracePoint closed[] = {{50, 1, 0}, {24000, 2, 0}, {30000, 2, 0}};
    t.SetFromPoints("target", closed, 2);
    ASSERT_EQ(t.GetData(false).size(), 2u); // the point at 24000 Hz closes the curve
    EXPECT_EQ(t.GetData(false)[1].freq, 24000.0);
}

TEST_F(MemTraceTest, DisplayNames) {
    TMemTrace t(4);
    const TTracePoint points[] = {{100, 1, 0}, {30000, 1, 0}};
    TMessInfo h = header(kDataSmoothed);
    // The display name is the file name without folder and extension when the path ends in .qld.
    // With another extension, as below, it is text 1018 followed by the number given to the
    // constructor.
    h.FilePath.Set("/data/some folder/Speaker.qld");
    t.SetCurve(h, std::span<const TTracePoint>(points));
    EXPECT_EQ(t.GetDisplayName(false), "Speaker");
    t.SetFileName("C:\\data\\Speaker.txt");
    EXPECT_EQ(t.GetDisplayName(false), T(1018) + " 4");
    t.SetFileName("/data/Speaker.qld");
    t.SetInfo([&] {
        TMessInfo d = t.GetInfo();
        // The delay is in samples: 480 at 48000 Hz are 10 ms. It is appended when the argument is
        // true and there is a delay to show.
        d.Delay = 480;
        return d;
    }());
    EXPECT_EQ(t.GetDisplayName(true), "Speaker (10.00ms)");
    EXPECT_EQ(t.GetDisplayName(false), "Speaker");
    // The limit of 255 holds for the whole text returned, even though the delay is asked for as
    // well.
    t.SetName(std::string(300, 'x'));
    EXPECT_EQ(t.GetDisplayName(true).size(), 255u);
}

TEST_F(MemTraceTest, FullRecordsAreJudgedAgainstTheLastThreshold) {
    TMemTrace t(1);
    GraphParams params;
    // Index 0 is the threshold for a count of 1 and index 15 the last one, used for records whose
    // valid field is set. Record 1 has both properties and a coherence of 0.5, so it fails against
    // 0.9 in the grid and passes against 0.1 in the readout.
    params.Thresholds.fill(0.2);
    params.Thresholds[0] = 0.1;
    params.Thresholds[15] = 0.9;
    t.SetDrawParams(params);
    auto list = bandList(4);
    list[1].valid = 1;
    list[1].count = 1;
    list[1].coherence = 0.5;
    t.SetBandCurve(header(kDataBandList), list, 3);
    GridCurve grid{};
    EXPECT_EQ(t.GetGridCurve(grid), kGridOk);
    EXPECT_EQ(grid[0].mag, 2.0);
    EXPECT_EQ(grid[1].mag, -200.0); // 0.5 is not above threshold 16
    // -200 and -9999 are the markers for no level and no phase. They are ordinary doubles, so code
    // that averages or scales points has to test for them first.
    EXPECT_EQ(grid[1].phase, -9999.0);
    EXPECT_DOUBLE_EQ(t.GetRefLevel(), 2.0); // records 0 and 2 (3 is the closing one at fs)

    // The readout looks at the count only: threshold 1.
    std::copy(t.GetBands().begin(), t.GetBands().end(), t.DisplayBands().begin());
    const CursorReadout r = t.GetCursorValues(false, list[1].freq);
    EXPECT_EQ(r.Frequency, list[1].freq);
    EXPECT_EQ(r.Circle, 1);
}

TEST_F(MemTraceTest, GridOfAnInvertedBandList) {
    TMemTrace t(1);
    auto list = bandList(4);
    // Inverting a record means the reciprocal of its magnitude and the negated phase: 0.5 at 1.0
    // rad becomes 2.0 at -1.0 rad. A magnitude of 0 has no reciprocal, so record 1 gets the
    // no-level marker and is left out of the mean.
    list[0].magDb = 0.5;
    list[0].phase = 1.0;
    list[1].magDb = 0.0;
    TMessInfo h = header(kDataBandList);
    h.Inverted = 1;
    t.SetBandCurve(h, list, 3);
    GridCurve grid{};
    ASSERT_EQ(t.GetGridCurve(grid), kGridOk);
    EXPECT_EQ(grid[0].mag, 2.0);
    EXPECT_EQ(grid[0].phase, -1.0);
    EXPECT_EQ(grid[1].mag, -200.0);
    // 1/0.5, and 1/2 for record 2 and the closing record; none for the record without level.
    EXPECT_DOUBLE_EQ(t.GetRefLevel(), (2.0 + 0.5 + 0.5) / 3);
}

// The fold of a 16384-bin spectrum against tests/oracles/grid_fold.py (numpy, phases averaged
// as unit phasors).
TEST_F(MemTraceTest, SpectrumFoldsOntoTheGridLikeTheOracle) {
    // Magnitudes swing between 0.5 and 1.5. The phase advances 0.37 rad per bin and wraps into -pi
    // to pi about every 17 bins, so grid points that gather many bins span a wrap, where a plain
    // mean of the angles would go wrong.
    std::vector<TSpectrumBin> bins(16384);
    for (std::size_t k = 0; k < bins.size(); ++k)
        bins[k] = {1 + 0.5 * std::sin(0.01 * k), std::fmod(0.37 * k, 2 * kPi) - kPi};
    TMemTrace t(1);
    t.SetCurve(header(kDataSpectrum, 16384), std::span<const TSpectrumBin>(bins));
    EXPECT_TRUE(t.IsSummable());
    GridCurve grid{};
    ASSERT_EQ(t.GetGridCurve(grid), kGridOk);
    std::ifstream expected(golden("grid_fold.txt"));
    for (std::size_t k = 0; k < kTraceGridPoints; ++k) {
        double f = 0, m = 0, p = 0;
        // Each grid point is one triple in the file. The assertion ends the test on a short or
        // unreadable file instead of comparing against zeros.
        ASSERT_TRUE(expected >> f >> m >> p);
        EXPECT_DOUBLE_EQ(grid[k].freq, f) << k;
        EXPECT_NEAR(grid[k].mag, m, 1e-12) << k;
        EXPECT_NEAR(grid[k].phase, p, 1e-9) << k;
    }

    // The two failures have different codes: a spectrum with a bin count that cannot be folded,
    // and a data type that has no grid at all.
    bins.resize(8192);
    t.SetCurve(header(kDataSpectrum, 8192), std::span<const TSpectrumBin>(bins));
    EXPECT_EQ(t.GetGridCurve(grid), kGridNotFoldable);
    const double samples[] = {1, 2};
    t.SetCurve(header(kDataTimeSignal, 2), std::span<const double>(samples), false);
    EXPECT_EQ(t.GetGridCurve(grid), kGridNoGrid);
}

TEST_F(MemTraceTest, CorrectionWorksOnACopyAndMatchesByFrequency) {
    TMemTrace eq(0);
    // A correction multiplies the magnitude and adds the phase: 0.5 at 0 rad becomes 1.0 at 0.25
    // rad. Applied on top of itself it would give 2.0 at 0.5 rad, which is what the second call
    // guards against.
    GridCurve correction = flatGrid(2.0, 0.25);
    correction[10].mag = -200; // no value: leaves the point alone
    eq.SetCurve(header(kDataSmoothed), std::span<const TTracePoint>(correction));

    TMemTrace curve(1);
    GridCurve points = flatGrid(0.5, 0.0);
    curve.SetCurve(header(kDataSmoothed), std::span<const TTracePoint>(points));
    curve.AddCorrection(&eq);
    curve.AddCorrection(&eq); // the second starts from the uncorrected curve again
    const auto corrected = curve.GetData(true);
    EXPECT_EQ(corrected[0].mag, 1.0);
    EXPECT_EQ(corrected[0].phase, 0.25);
    EXPECT_EQ(corrected[10].mag, 0.5);
    EXPECT_EQ(corrected[309].mag, 0.5); // the closing point is not corrected
    // GetData(false) still returns the curve as it was set, and this is what a later correction
    // starts from.
    EXPECT_EQ(curve.GetData(false)[0].mag, 0.5);

    // A band list: corrected twice gives the same; records with no value stay.
    TMemTrace bands(2);
    // GetBands returns the corrected records: 2.0 times 2.0 is 4.0, and 0.5 plus 0.25 is 0.75. If
    // corrections piled up, the second call would give 8.0 and 1.0.
    auto list = bandList(310);
    list[5].magDb = -200;
    bands.SetBandCurve(header(kDataBandList), list, 309);
    bands.AddCorrection(&eq);
    bands.AddCorrection(&eq);
    EXPECT_EQ(bands.GetBands()[0].magDb, 4.0);
    EXPECT_EQ(bands.GetBands()[0].phase, 0.75);
    EXPECT_EQ(bands.GetBands()[5].magDb, -200.0);

    // A correction on another grid (44100 Hz) has no point at these frequencies but where the
    // two grids meet.
    TMemTrace other(0);
    GridCurve otherGrid = flatGrid(2.0, 0.0, 44100);
    TMessInfo h = header(kDataSmoothed, 0, 44100);
    other.SetCurve(h, std::span<const TTracePoint>(otherGrid));
    curve.AddCorrection(&other);
    // The value falls back from 1.0 to 0.5 because the new correction replaces the former one and
    // has no point at this frequency.
    EXPECT_EQ(curve.GetData(true)[0].mag, 0.5);
}

TEST_F(MemTraceTest, CursorOnABandListTakesTheNearerRecord) {
    TMemTrace t(1);
    auto list = bandList(310);
    list[100].coherence = 0.0; // below every threshold
    t.SetBandCurve(header(kDataBandList), list, 309);
    // Cursor readouts search the display copy, so the test fills it by hand where no drawing takes
    // place.
    std::copy(t.GetBands().begin(), t.GetBands().end(), t.DisplayBands().begin());

    const double f10 = list[10].freq;
    const double f11 = list[11].freq;
    // The geometric mean is halfway between two records on a logarithmic axis. Frequencies 0.1 %
    // to either side of it must go to records 10 and 11.
    const double mid = std::sqrt(f10 * f11);
    struct Case {
        double f;
        double want;
        std::uint8_t circle;
    };
    const Case cases[] = {
        {mid * 0.999, f10, 1},
        {mid * 1.001, f11, 1},
        {1.0, list[0].freq, 1},              // below the first record: the first
        {list[100].freq, list[100].freq, 0}, // an invalid record
        {50000.0, -1.0, 0},                  // beyond the last: none
    };
    // Frequency and Circle are separate answers: an invalid record still returns its own frequency
    // but no circle, while a frequency of -1 says that no record was found.
    for (const Case& c : cases) {
        const CursorReadout r = t.GetCursorValues(false, c.f);
        EXPECT_EQ(r.Frequency, c.want) << c.f;
        EXPECT_EQ(r.Circle, c.circle) << c.f;
    }
    CursorReadout r = t.GetCursorValues(false, f10);
    // The level is 20*log10(2.0), about 6.02 dB, as the zero reference is 1. The phase of 0.5 rad
    // is given in degrees, about 28.65.
    EXPECT_DOUBLE_EQ(r.Level, 20 * std::log10(2.0));
    EXPECT_DOUBLE_EQ(r.Value, 0.5 * 180 / kPi);
    EXPECT_EQ(r.Coherence, 0.9);
    GraphParams params;
    params.ValueMode = -5; // group delay: radians
    t.SetDrawParams(params);
    r = t.GetCursorValues(false, f10);
    EXPECT_EQ(r.Value, 0.5);
    r = t.GetCursorValues(false, list[100].freq);
    // The readout finds the invalid record by its frequency but returns the markers in place of
    // the magnitude and phase it stores.
    EXPECT_EQ(r.Level, -200.0);
    EXPECT_EQ(r.Value, -9999.0);

    // With the peak: the peak's record.
    t.SetPeakIndex(50);
    r = t.GetCursorValues(true, f10);
    EXPECT_EQ(r.Frequency, list[50].freq);
}

TEST_F(MemTraceTest, CursorOnAPointCurve) {
    TMemTrace t(1);
    GridCurve grid = flatGrid(0.5, 1.0);
    TMessInfo h = header(kDataSmoothed);
    // The level is taken against the zero reference and then shifted by the level correction:
    // 20*log10(0.5 / 0.25) + 3, about 9.02 dB.
    h.ZeroRef = 0.25;
    h.LevelCorrection = 3.0;
    t.SetCurve(h, std::span<const TTracePoint>(grid));
    // Nothing drawn yet: the display copy holds no point below fs/2 at or above 1000 Hz.
    CursorReadout r = t.GetCursorValues(false, 1000);
    EXPECT_EQ(r.Frequency, 24000.0);
    EXPECT_EQ(r.Circle, 0);

    const auto data = t.GetData(false);
    std::copy(data.begin(), data.end(), t.DisplayPoints().begin());
    r = t.GetCursorValues(false, 1000);
    EXPECT_GE(r.Frequency, 1000.0);
    EXPECT_DOUBLE_EQ(r.Level, 20 * std::log10(2.0) + 3.0);
    // Points carry no coherence of their own, so the readout reports 1.0 for them.
    EXPECT_EQ(r.Coherence, 1.0);
    EXPECT_EQ(r.Circle, 1);
    // Beyond the curve a point curve answers with half the sample rate and no level, where a band
    // list answers with frequency -1.
    r = t.GetCursorValues(false, 30000);
    EXPECT_EQ(r.Frequency, 24000.0);
    EXPECT_EQ(r.Level, -200.0);
    EXPECT_EQ(r.Circle, 0);
}

// An impedance curve with resonances near 50 and 120 Hz and a phase that changes sign near
// 80 Hz.
GridCurve impedanceCurve() {
    GridCurve g = TraceGrid310(48000);
    for (auto& p : g) {
        // Both resonances are bell curves over the logarithm of the frequency, on a floor of 8:
        // about 38 at 50 Hz and 28 at 120 Hz. The phase is positive below 80 Hz and negative
        // above, so it crosses zero once between the peaks.
        const double x = std::log(p.freq);
        p.mag = 8 + 30 * std::exp(-std::pow((x - std::log(50.0)) / 0.1, 2)) +
                20 * std::exp(-std::pow((x - std::log(120.0)) / 0.1, 2));
        p.phase = std::atan(std::log(80.0 / p.freq));
    }
    g[309] = {48000, 8, 0};
    return g;
}

TEST_F(MemTraceTest, ImpedanceCurvesGetAnEvaluator) {
    TMemTrace t(1);
    const GridCurve grid = impedanceCurve();
    t.SetCurve(header(kDataImpedance), std::span<const TTracePoint>(grid));
    // A second evaluator gets the points the trace has stored, not the original grid, so both work
    // on the same data and the results can be compared exactly.
    TImpAuswertung reference;
    reference.SetPeaks(t.GetData(false));
    double first = 0, second = 0;
    reference.FindMainPeaks(first, second);
    ASSERT_NEAR(first, 50, 3);
    ASSERT_NEAR(second, 120, 6);
    const ImpulseValues v = t.GetImpulseValues();
    EXPECT_EQ(v.firstPeak, first);
    EXPECT_EQ(v.secondPeak, second);
    // The mean of the peaks is geometric, about 77.5 Hz for 50 and 120. The search for the
    // crossing starts at the geometric mean of that and the first peak, about 62 Hz, which is
    // above the first resonance and still below 80 Hz.
    EXPECT_DOUBLE_EQ(v.peakMean, std::sqrt(first * second));
    EXPECT_EQ(v.zeroCrossing, reference.NextZeroCrossing(std::sqrt(v.peakMean * first)));
    EXPECT_NEAR(v.zeroCrossing, 80, 4);
    EXPECT_EQ(t.GetImpulseValueAt(30), reference.NextZeroCrossing(30));

    const CursorReadout r = t.GetCursorValues(false, 1000);
    EXPECT_GE(r.Frequency, 1000.0);
    EXPECT_GT(r.Level, 7.9); // impedance as stored, not in dB
    EXPECT_LT(r.Level, 8.1);
    EXPECT_LT(r.Value, 0.0); // degrees, below zero above 80 Hz

    // The same points under another data type get no evaluator, and -1 stands for no result.
    TMemTrace plain(2);
    plain.SetCurve(header(kDataSmoothed), std::span<const TTracePoint>(grid));
    EXPECT_EQ(plain.GetImpulseValues().firstPeak, -1.0);
    EXPECT_EQ(plain.GetImpulseValueAt(100), -1.0);
}

TEST_F(MemTraceTest, AssignCopiesTheCurveAndKeepsTheDisplaySettings) {
    TMemTrace source(1);
    // The largest magnitude and the number of samples are both 4, so either value of the first
    // argument scales -4 to -1.0 and 2 to 0.5.
    const double samples[] = {1, -4, 2, 0};
    TMessInfo h = header(kDataTimeSignal, 4);
    h.Flags = 4;
    source.SetCurve(h, std::span<const double>(samples), false);
    source.SetInfoFlagBit2(false);
    TMemTrace t(2);
    t.SetColor(0xFF);
    t.SetLineWidth(5);
    t.Assign(true, &source, false);
    EXPECT_EQ(t.GetSampleList()[1], -1.0);
    EXPECT_EQ(t.GetSampleList()[2], 0.5);
    // Flags travel with the curve: weight 1 plus the no-phase bit give 5. Colour and line width
    // belong to the target and stay as they were set.
    EXPECT_EQ(t.GetInfo().Flags, 5u);
    EXPECT_EQ(t.GetColor(), 0xFF);
    EXPECT_EQ(t.GetLineWidth(), 5);
    t.Assign(false, &source, false);
    EXPECT_EQ(t.GetSampleList()[1], -1.0); // times 1/N
    EXPECT_EQ(t.GetSampleList()[2], 0.5);

    // Silence has a peak of 0. Expecting exactly 0.0 also rules out a NaN from dividing by it.
    const double silence[] = {0, 0};
    source.SetCurve(header(kDataTimeSignal, 2), std::span<const double>(silence), false);
    t.Assign(true, &source, false);
    EXPECT_EQ(t.GetSampleList()[0], 0.0);

    // A corrected grid curve when asked for it; the trace itself as source.
    TMemTrace eq(0);
    GridCurve two = flatGrid(2.0, 0.0);
    eq.SetCurve(header(kDataSmoothed), std::span<const TTracePoint>(two));
    GridCurve grid = flatGrid(0.5, 0.0);
    source.SetCurve(header(kDataSmoothed), std::span<const TTracePoint>(grid));
    source.AddCorrection(&eq);
    // With the last argument true the source's corrected points are copied, 0.5 times 2.0, and
    // become the target's own uncorrected data. This is why GetData(false) shows 1.0 here and
    // after assigning the trace to itself.
    t.Assign(false, &source, true);
    EXPECT_EQ(t.GetData(false)[0].mag, 1.0);
    t.Assign(false, &t, false);
    EXPECT_EQ(t.GetData(false)[0].mag, 1.0);
    EXPECT_EQ(t.GetFileState(), 0);

    // An empty source and a null one are both ignored, and the target keeps its curve.
    TMemTrace empty(3);
    t.Assign(false, &empty, false);
    t.Assign(false, nullptr, false);
    EXPECT_EQ(t.GetData(false)[0].mag, 1.0);
}

TEST_F(MemTraceTest, SumModeOffHidesTheTrace) {
    TMemTrace t(1);
    t.Show();
    // Choosing a sum leaves a shown trace shown. Switching to kSumOff hides it without a separate
    // call.
    t.SetSumMode(kSumComplex);
    EXPECT_TRUE(t.IsShown());
    t.SetSumMode(kSumOff);
    EXPECT_FALSE(t.IsShown());
}

TEST_F(MemTraceTest, SumsOfIdenticalCurves) {
    TMemTrace a(1), b(2), c(3);
    // Two equal members make the modes easy to tell apart: the average stays at 0.5, the complex
    // sum doubles to 1.0. The third is selected too, and would raise that sum to 1.5 if its other
    // sample rate did not exclude it.
    GridCurve grid = flatGrid(0.5, 0.3);
    for (TMemTrace* t : {&a, &b})
        t->SetCurve(header(kDataSmoothed), std::span<const TTracePoint>(grid));
    GridCurve other = flatGrid(0.5, 0.3, 44100);
    c.SetCurve(header(kDataSmoothed, 0, 44100), std::span<const TTracePoint>(other));
    TMemTrace* traces[] = {&a, &b, &c};
    const bool selected[] = {true, true, true};

    TMemTrace sum(0);
    sum.SetSumMode(kSumAverage);
    // The last argument is the index of the last trace, so 2 covers all three. The mode has to be
    // set before, because BuildSum takes the kind of sum, its Mode and its name from it.
    sum.BuildSum(traces, selected, 2);
    auto s = sum.GetData(false);
    ASSERT_EQ(s.size(), 310u);
    EXPECT_NEAR(s[100].mag, 0.5, 1e-12); // the 44100 Hz curve is left out
    EXPECT_NEAR(s[100].phase, 0.3, 1e-12);
    EXPECT_EQ(s[309].freq, 48000.0);
    EXPECT_EQ(sum.GetInfo().Mode, kModeAverage);
    EXPECT_EQ(sum.GetInfo().Name.Get(), T(1060));

    sum.SetSumMode(kSumComplex);
    sum.BuildSum(traces, selected, 2);
    s = sum.GetData(false);
    EXPECT_NEAR(s[100].mag, 1.0, 1e-12);
    EXPECT_NEAR(s[100].phase, 0.3, 1e-12);
    EXPECT_EQ(sum.GetInfo().Mode, kModeComplexSum);
    EXPECT_EQ(sum.GetInfo().Name.Get(), T(1061));

    const bool none[] = {false, false, false};
    // With nothing selected the sum becomes empty, dropping the former result, but still carries
    // the name of its mode.
    sum.BuildSum(traces, none, 2);
    EXPECT_EQ(sum.GetState(), 0);
    EXPECT_EQ(sum.GetInfo().Name.Get(), T(1061));
}

// An average lies among the curves it averages, as they are drawn: each member's magnitude over
// the magnitude it is drawn against (zero reference, else reference level), with its level
// offset. Band lists (the live analyser's transfer quick traces) are drawn against their zero
// reference like every other curve; their mean magnitude is no weight. The oracle: the mean of
// the members' drawn levels in dB.
TEST_F(MemTraceTest, AnAverageLiesAmongItsMembersAsTheyAreDrawn) {
    struct Member {
        std::int32_t type;
        double mag;
        double zeroRef;
        double refLevel;
        double levelOffset;
    };
    struct Case {
        const char* name;
        std::vector<Member> members;
    };
    const Case cases[] = {
        {"two band lists near -8 dB",
         {{kDataBandList, 0.40, 1.0, 1.0, 0.0}, {kDataBandList, 0.33, 1.0, 1.0, 0.0}}},
        {"band lists with a level offset",
         {{kDataBandList, 0.40, 1.0, 1.0, 0.0}, {kDataBandList, 0.25, 1.0, 1.0, 6.0}}},
        {"a band list and a grid curve",
         {{kDataBandList, 0.30, 1.0, 1.0, 0.0}, {kDataSmoothed, 0.50, 1.0, 1.0, 0.0}}},
        {"grid curves against their own references",
         {{kDataSmoothed, 0.5, 2.0, 1.0, 0.0}, {kDataSmoothed, 3.0, 0.0, 4.0, 0.0}}},
    };
    // Worked for the last case: the first member is 0.5 / 2, about -12.04 dB. The second has no
    // zero reference and falls back to its reference level, 3 / 4, about -2.50 dB. The average
    // must lie at about -7.27 dB.
    const auto drawnDb = [](const Member& m) {
        const double reference = m.zeroRef > 0 ? m.zeroRef : m.refLevel;
        return 20 * std::log10(m.mag / reference) + m.levelOffset;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<TMemTrace>> members;
        double meanDb = 0.0;
        double lowest = 1e9, highest = -1e9;
        for (const Member& m : c.members) {
            auto t = std::make_unique<TMemTrace>(static_cast<int>(members.size()) + 1);
            // The first member gets number 1, and the band list states its 310 records in the
            // header while the grid curve leaves the count to SetCurve.
            TMessInfo h = header(m.type, m.type == kDataBandList ? 310 : 0);
            h.ZeroRef = m.zeroRef;
            h.RefLevel = m.refLevel;
            h.LevelOffset = m.levelOffset;
            if (m.type == kDataBandList) {
                std::vector<TTransferPoint> list = bandList(310);
                for (TTransferPoint& b : list)
                    b.magDb = m.mag;
                t->SetBandCurve(h, list, 309);
            } else {
                GridCurve g = flatGrid(m.mag, 0.0);
                t->SetCurve(h, std::span<const TTracePoint>(g));
            }
            members.push_back(std::move(t));
            const double db = drawnDb(m);
            meanDb += db / static_cast<double>(c.members.size());
            lowest = std::min(lowest, db);
            highest = std::max(highest, db);
        }
        // BuildSum takes plain pointers. The vector of unique_ptr keeps ownership and outlives the
        // call.
        std::vector<TMemTrace*> traces;
        for (auto& t : members)
            traces.push_back(t.get());
        const bool selected[] = {true, true};
        TMemTrace sum(0);
        sum.SetSumMode(kSumAverage);
        sum.BuildSum(traces, selected, 1);
        const auto s = sum.GetData(false);
        ASSERT_EQ(s.size(), 310u);
        // The sum is drawn against its own zero reference, 1.
        ASSERT_EQ(sum.GetInfo().ZeroRef, 1.0);
        // A few points across the grid will do, since all members are flat. The 1e-9 in the bounds
        // allows for rounding.
        for (const std::size_t k : {40u, 100u, 200u, 280u}) {
            const double db = 20 * std::log10(s[k].mag);
            EXPECT_NEAR(db, meanDb, 1e-6) << s[k].freq << " Hz";
            EXPECT_GE(db, lowest - 1e-9);
            EXPECT_LE(db, highest + 1e-9);
        }
    }
}

// Smoothed band lists with records that hold no value (no data, or a coherence under its
// threshold) are averaged as they are drawn: each smoothed over its valid records only. Flat
// members stay flat under such smoothing, so the average is the geometric mean of the two levels
// where both show one and the one member's level where only that one does; no point either
// shows is left without a value, and none that neither shows gets one.
TEST_F(MemTraceTest, SmoothedBandListsAverageOverTheirValidRecords) {
    // Both kinds of gap must give the same result, although the second leaves a plausible
    // magnitude in the record and differs from a good one just by its coherence.
    struct Gap {
        std::size_t from, to; // records from..to (inclusive)
        bool noData;          // no data at all, else a coherence under the threshold
    };
    // In the last case the gaps overlap in records 125 to 130, where the sum must have no value.
    // On either side of the overlap one member still shows its level.
    const struct {
        const char* name;
        int smoothing;
        std::vector<Gap> gapsA, gapsB;
    } cases[] = {
        {"unsmoothed", 0, {{95, 100, true}}, {{200, 205, false}}},
        {"1/6 octave", 3, {{95, 100, true}, {150, 150, false}}, {{200, 205, true}}},
        {"1/3 octave, gaps side by side", 4, {{95, 100, true}}, {{101, 110, false}}},
        {"1 octave, a common gap", 6, {{120, 130, true}}, {{125, 135, true}}},
    };
    const double magA = 0.4, magB = 0.25;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds one flat member and notes in shown which records hold a value, so that the checks
        // below follow from the gaps and not from the code under test.
        const auto member = [&](double mag, const std::vector<Gap>& gaps,
                                std::vector<bool>& shown) {
            auto t = std::make_unique<TMemTrace>(2);
            TMessInfo h = header(kDataBandList, 310);
            h.Smoothing = c.smoothing;
            std::vector<TTransferPoint> list = bandList(310);
            shown.assign(310, true);
            for (TTransferPoint& b : list)
                b.magDb = mag;
            for (const Gap& g : gaps)
                for (std::size_t k = g.from; k <= g.to; ++k) {
                    shown[k] = false;
                    // A record without data gets count 0, a negative coherence and the no-level
                    // marker. Were -200 smoothed in as a magnitude, it would pull its neighbours
                    // away from the flat level.
                    if (g.noData) {
                        list[k].count = 0;
                        list[k].coherence = -0.2;
                        list[k].magDb = -200.0;
                    } else {
                        list[k].coherence = 0.3;
                    }
                }
            t->SetBandCurve(h, list, 309);
            // The analyser's thresholds: a coherence of 0.3 shows no value, 0.9 does.
            GraphParams g;
            g.Thresholds.fill(0.5);
            t->SetDrawParams(g);
            return t;
        };
        std::vector<bool> shownA, shownB;
        auto a = member(magA, c.gapsA, shownA);
        auto b = member(magB, c.gapsB, shownB);
        TMemTrace* traces[] = {a.get(), b.get()};
        const bool selected[] = {true, true};
        TMemTrace sum(0);
        sum.SetSumMode(kSumAverage);
        sum.BuildSum(traces, selected, 1);
        const auto s = sum.GetData(false);
        ASSERT_EQ(s.size(), 310u);
        // Record 309 is the closing one and is left out, and the loop also ends at half the sample
        // rate.
        for (std::size_t k = 0; k < 309; ++k) {
            if (!(s[k].freq < 24000.0)) break;
            if (shownA[k] && shownB[k]) {
                // The geometric mean of 0.4 and 0.25 is the root of 0.1, about 0.316.
                EXPECT_NEAR(s[k].mag, std::sqrt(magA * magB), 1e-9) << s[k].freq << " Hz";
            } else if (shownA[k] || shownB[k]) {
                EXPECT_NEAR(s[k].mag, shownA[k] ? magA : magB, 1e-9) << s[k].freq << " Hz";
            } else {
                EXPECT_EQ(s[k].mag, -200.0) << s[k].freq << " Hz";
            }
        }
    }
}

// Phases either side of +-pi average to pi, not to 0; points without magnitude anywhere stay
// without.
TEST_F(MemTraceTest, AverageTakesThePhaseMeanOverPhasors) {
    TMemTrace a(1), b(2);
    // The plain mean of 3.1 and -3.1 is 0, on the wrong side of the circle. The phasors carry
    // equal weight: weighted with 0.5 and 2.0 they would miss pi by about 0.025 rad and fail the
    // check.
    GridCurve ga = flatGrid(0.5, 3.1);
    GridCurve gb = flatGrid(2.0, -3.1);
    ga[20].mag = gb[20].mag = -200;
    a.SetCurve(header(kDataSmoothed), std::span<const TTracePoint>(ga));
    b.SetCurve(header(kDataSmoothed), std::span<const TTracePoint>(gb));
    TMemTrace* traces[] = {&a, &b};
    const bool selected[] = {true, true};
    TMemTrace sum(0);
    // No mode is set, so the sum relies on kSumAverage being the default of a new trace.
    sum.BuildSum(traces, selected, 1);
    const auto s = sum.GetData(false);
    EXPECT_NEAR(s[100].mag, 1.0, 1e-12); // geometric mean of 0.5 and 2
    // The sign is dropped because pi and -pi are the same angle and rounding decides which one
    // comes out.
    EXPECT_NEAR(std::abs(s[100].phase), kPi, 1e-12);
    EXPECT_EQ(s[20].mag, -200.0);
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

TEST_F(MemTraceTest, AnalyserIsArmedUntilItsResultsArrive) {
    TMemTrace t(1);
    TMessInfo h = header(kDataSmoothed);
    h.LowerFrequencyLimit = 40;
    const TTracePoint points[] = {{100, 1, 0}, {30000, 1, 0}};
    t.SetCurve(h, std::span<const TTracePoint>(points));
    TATSettings settings;
    settings.RangeID = 2;
    // Setting the analyser arms it and starts a wait for results. The range is fitted to the
    // curve: 20 Hz is below its limit of 40 and is raised, 2000 Hz stays.
    t.SetAnalyzer(settings, 20, 2000);
    EXPECT_TRUE(t.AnalyzerArmed());
    EXPECT_EQ(t.AnalyzerRangeLow(), 40.0); // raised to the curve's lower limit
    EXPECT_EQ(t.AnalyzerRangeHigh(), 2000.0);
    EXPECT_EQ(t.GetAnalyzerSettings().RangeID, 2);
    // Delivering the results disarms the analyser. They belong to the present curve, so setting a
    // curve again, even the same one, puts the peak back to -1 and empties the text.
    t.SetAnalyzerResults("Peak", 100, 50, 200);
    EXPECT_FALSE(t.AnalyzerArmed());
    EXPECT_EQ(t.GetAnalyzerPeak(), 100.0);
    EXPECT_EQ(t.GetAnalyzerText(), "Peak");
    // A new curve forgets them.
    t.SetCurve(h, std::span<const TTracePoint>(points));
    EXPECT_EQ(t.GetAnalyzerPeak(), -1.0);
    EXPECT_EQ(t.GetAnalyzerText(), "");
}

} // namespace
} // namespace quorvel
