/*
 * Checks the text lines that describe a measurement header, and the editor through which its name
 * and weight are changed. The tests start from one baseline header, alter a few fields and pass it
 * through the describing function to see which lines appear, change or vanish. Many lines are
 * checked by index, so a line that is added or dropped shifts those after it. The single-line
 * builders are also called directly, which covers modes and data types that the full description
 * tests leave out. The editor tests follow a fixed order: show a header, change the weight state,
 * then accept or leave it.
 */
#include "traces/file_info.h"

#include "core/header_flags.h"
#include "trace_test_support.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using test::T;

class FileInfoTest : public test::TraceTest {
protected:
    // Baseline that yields eight lines, ending with the weight line. The delay is in samples: 480
    // / 48000 Hz is 10.00 ms, and the expected 3.43 m is the way sound travels in that time at 343
    // m/s.
    static TMessInfo curve() {
        TMessInfo h;
        h.FilePath.Set("/data/curve.qld");
        h.Name.Set("Main L");
        h.DateTime = test::kGoldenDate;
        h.Mode = kModeLive;
        h.DataType = kDataSmoothed;
        h.Count = 310;
        h.SampleRate = 48000;
        h.Resolution = 24;
        h.Smoothing = 0;
        h.Delay = 480;
        h.Flags = 2; // weight 2
        return h;
    }
    static std::vector<std::string> describe(const TMessInfo& h) {
        // The vector starts with a stale entry, so a description that appended instead of
        // replacing would fail. An empty header must remove the entry too, which is why its result
        // is expected to be empty.
        std::vector<std::string> lines{"left over"};
        DescribeMeasurementFile(lines, h);
        return lines;
    }
};

TEST_F(FileInfoTest, DescribesASmoothedCurve) {
    // The extra space is part of the expected text: the mode prefix already ends in a comma and a
    // space, so two spaces stand before the date.
    const std::string date = std::string(" ") + test::kGoldenDateText;
    const std::vector<std::string> want{
        T(528) + ": /data/curve.qld",
        "Main L",
        T(777) + ", " + date,
        T(806) + ": 10.00ms",
        T(528) + " 1kB  " + T(420),
        T(746) + " :48.0" + T(757) + "  " + T(246) + ": 24" + T(778),
        T(814) + ": 10.00ms, (3.43m)  " + T(815),
        T(590),
    };
    EXPECT_EQ(describe(curve()), want);
}

TEST_F(FileInfoTest, LinesDependOnTypeAndFields) {
    EXPECT_TRUE(describe(EmptyMessInfo()).empty());

    // A spectrum without calibration file shows no calibration line; with a file but not
    // calibrated it says so.
    TMessInfo fft = curve();
    fft.DataType = kDataSpectrum;
    fft.Count = 16384;
    auto lines = describe(fft);
    EXPECT_EQ(lines[0], T(527) + ": /data/curve.qld");
    // The size is 32 kB for a count of 16384, which is two bytes per value: 32768 / 1024 = 32.
    EXPECT_EQ(lines[3], T(527) + " 32kB  " + T(420)); // no time line for spectra
    EXPECT_EQ(std::count(lines.begin(), lines.end(), T(547)), 0);
    fft.CalFile.Set("cal.csm");
    lines = describe(fft);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), T(547)), 1);
    fft.Calibrated = 1;
    lines = describe(fft);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), T(529) + ": cal.csm"), 1);

    // A time signal has no type, smoothing, calibration or weight lines.
    TMessInfo ir = curve();
    ir.DataType = kDataTimeSignal;
    ir.Mode = 4;
    ir.Count = 48000;
    ir.CalFile.Set("cal.csm");
    lines = describe(ir);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[2], T(665) + ", " + test::kGoldenDateText);
    EXPECT_EQ(lines[3], T(806) + ": 10.00ms");

    // Merged curves and curves without weight have no weight line.
    TMessInfo merged = curve();
    merged.Mode = kModeMerged;
    EXPECT_NE(describe(merged).back(), T(590));
    TMessInfo unweighted = curve();
    unweighted.Flags = 0;
    // rfind with start position 0 tests for a prefix. With the flags at 0 the delay line has
    // become the last one, where the baseline ends with the weight line.
    EXPECT_EQ(describe(unweighted).back().rfind(T(814), 0), 0u);

    // Edge window and microphone lines.
    TMessInfo edged = curve();
    edged.EdgeWindowApplied = 1;
    // 0x82 is 0x80 + 2. The expected name is that of shape 2, so the top bit must be masked off
    // before the name is looked up.
    edged.WindowShape = 0x82;
    edged.MicFile.Set("m.qmc");
    edged.MicCorrected = 1;
    lines = describe(edged);
    EXPECT_EQ(lines[4], T(528) + " 1kB  " + T(542) + "  " + T(420));
    // The edge line comes directly after the type line and pushes the sample rate line down by
    // one.
    EXPECT_EQ(lines[5], "RoundEdge: " + WindowShapeName(2));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), T(286) + ": m.qmc"), 1);
}

// The "none" delay and a missing sample rate show no number instead of a wrong one.
TEST_F(FileInfoTest, DelayLineGuardsNoDelayAndNoSampleRate) {
    TMessInfo h = curve();
    h.Delay = kNoDelay;
    // Inversion swaps the closing text of the delay line from T(815) to T(816), and does so even
    // when no delay can be shown.
    h.Inverted = 1;
    EXPECT_EQ(InfoDelayLine(h), T(814) + ": ---  " + T(816));
    auto lines = describe(h);
    EXPECT_EQ(lines[3], T(806) + ": ---");
    h.Delay = 480;
    h.SampleRate = 0;
    EXPECT_EQ(InfoDelayLine(h), T(814) + ": ---  " + T(816));
    lines = describe(h);
    EXPECT_EQ(lines[3], T(528) + " 1kB  " + T(420)); // no time line without a sample rate
    h.SampleRate = 44100;
    h.Delay = -441;
    // Replaces the distance formatter with one that echoes its argument. -441 samples at 44100 Hz
    // are -10 ms, so "d-10.000000" proves that the formatter receives signed milliseconds, neither
    // samples nor metres.
    GetTraceServices().FormatDelayAsDistance = [](double ms) { return "d" + std::to_string(ms); };
    EXPECT_EQ(InfoDelayLine(h), T(814) + ": -10.00ms, (d-10.000000)  " + T(816));
}

TEST_F(FileInfoTest, SingleLineBuilders) {
    struct ModeCase {
        std::int32_t mode;
        std::string prefix;
    };
    // The prefixes differ in their trailing punctuation, and the check below adds one space before
    // the date. Modes 3 and 8 give the same T(541) as the unknown mode 99.
    const ModeCase modes[] = {
        {0, T(522) + ","},
        {1, T(523) + ","},
        {2, T(524) + ","},
        {3, T(541)},
        {4, T(665) + ","},
        {5, T(307) + " "},
        {6, T(777) + ", "},
        {7, T(153) + ", "},
        {8, T(541)},
        {9, T(992) + ", "},
        {10, T(523) + ", " + T(654) + ","},
        {11, T(523) + ", " + T(655) + ","},
        {12, T(1061) + ", "},
        {13, T(1060) + ", "},
        {99, T(541)},
    };
    TMessInfo h = curve();
    for (const ModeCase& c : modes) {
        h.Mode = c.mode;
        EXPECT_EQ(InfoDateModeLine(h), c.prefix + " " + test::kGoldenDateText) << c.mode;
    }

    struct TypeCase {
        std::int32_t type;
        std::int32_t n;
        std::string name;
        std::string line;
    };
    // Name and line are chosen separately: several types have a name but an empty line, and room
    // values are named T(1345) while their line starts with T(541). The time signal shows
    // rounding: 48000 / 1024 = 46.9 becomes 47kB. Type 4 yields neither text.
    const TypeCase types[] = {
        {kDataTimeSignal, 48000, T(526), T(526) + " 47kB"},
        {kDataSpectrum, 16384, T(527), T(527) + " 32kB"},
        {kDataSmoothed, 310, T(528), T(528) + " 1kB"},
        {kDataCalibration, 0, T(529), ""},
        {kDataComplexCorrection, 8, T(734), ""},
        {kDataImpedance, 310, T(925), ""},
        {kDataBandList, 310, T(340), ""},
        {kDataLiveImpulse, 8, T(992), ""},
        {kDataRoomValues, 1024, T(1345), T(541) + " 2kB"},
        {4, 0, "", ""},
    };
    for (const TypeCase& c : types) {
        h.DataType = c.type;
        h.Count = c.n;
        EXPECT_EQ(InfoTypeName(h), c.name) << c.type;
        EXPECT_EQ(InfoTypeLine(h), c.line) << c.type;
    }

    h.SampleRate = 44100;
    h.Resolution = 16;
    EXPECT_EQ(InfoSampleRateLine(h), T(746) + " :44.1" + T(757) + "  " + T(246) + ": 16" + T(778));
    h.Smoothing = 3;
    EXPECT_EQ(InfoSmoothingLine(h), T(160) + " " + SmoothingName(3));
    // An empty name has two replacements, T(540) from the plain name builder and T(546) from the
    // title line.
    EXPECT_EQ(InfoNameText(""), T(540));
    h.Name.Clear();
    EXPECT_EQ(InfoTitleLine(h), T(546));
    h.DataType = kDataSpectrum;
    h.MicCorrected = 1;
    EXPECT_EQ(InfoMicLine(h), T(548)); // the microphone line is for smoothed curves
    EXPECT_EQ(InfoEdgeLine(h), "");
}

TEST_F(FileInfoTest, EditorStartsAtTheHeadersWeightAndWritesOnlyWhatWasShown) {
    TMessInfo h = curve();
    HeaderSetGewicht(h, 1);
    StateInfoEditor editor;
    // The editor stays tied to the header passed here, since Accept takes just the name and still
    // changes h. The header must therefore live until Accept has run.
    editor.ShowFileInfo(h, "Save");
    EXPECT_EQ(editor.Caption(), "Save");
    EXPECT_TRUE(editor.WeightVisible());
    EXPECT_EQ(editor.WeightState(), 1);
    EXPECT_EQ(editor.Name(), "Main L");
    // The weight texts are consecutive: weight 1 gives T(589), 2 gives T(590) and 3 gives T(591).
    EXPECT_EQ(editor.Lines().back(), T(589));
    editor.Accept("Main L");
    EXPECT_EQ(HeaderGewicht(h), 1);

    editor.ShowFileInfo(h, "Save");
    editor.SetWeightState(3);
    EXPECT_EQ(editor.Lines().back(), T(591));
    EXPECT_EQ(HeaderGewicht(h), 1); // not before OK
    // Names are cut at 255 characters instead of being refused, so 300 letters leave 255.
    editor.Accept(std::string(300, 'n'));
    EXPECT_EQ(HeaderGewicht(h), 3);
    EXPECT_EQ(h.Name.Get(), std::string(255, 'n'));

    // Without weight, or for a merged curve, the button is hidden and the weight stays.
    for (const auto& [flags, mode] : {std::pair{0u, kModeLive}, std::pair{2u, kModeMerged}}) {
        TMessInfo other = curve();
        other.Flags = flags;
        other.Mode = mode;
        editor.ShowFileInfo(other, "Save");
        EXPECT_FALSE(editor.WeightVisible());
        // A state set while the button is hidden must not reach the header. Accept still stores
        // the name, but the flags have to stay exactly as they were.
        editor.SetWeightState(3);
        editor.Accept("x");
        EXPECT_EQ(other.Flags, flags);
        EXPECT_EQ(other.Name.Get(), "x");
    }

    // Cancelling is not calling Accept: nothing changes.
    TMessInfo kept = curve();
    editor.ShowFileInfo(kept, "Save");
    editor.SetWeightState(1);
    EXPECT_EQ(kept.Flags, 2u);
    EXPECT_EQ(kept.Name.Get(), "Main L");
}

} // namespace
} // namespace quorvel
