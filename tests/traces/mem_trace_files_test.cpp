/*
 * These tests drive the trace's file side: saving to binary and text files, loading back, refusing
 * damaged input, naming files and running the save and open dialogs. Most build a curve in memory
 * or start from a golden file, write into the test's own folder, then compare bytes or load into
 * another trace. Damaged files are made by overwriting or cutting bytes of good ones at computed
 * offsets, so the offsets must stay in step with the record layout. The dialog tests replace the
 * UI callbacks and check the shared trace settings, which a successful save or load changes for
 * the next dialog.
 */
#include "traces/mem_trace.h"

#include "core/hot_keys.h"

#include "core/byte_io.h"
#include "platform/date_time.h"
#include "platform/paths.h"
#include "trace_test_support.h"
#include "traces/load_refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace quorvel {
namespace {

using test::readFile;
using test::T;
using test::writeFile;

// Fixture with builders for headers and band records. The analyser header returned by
// RTAMessInfo() outlives a single test, and the text export test changes its level offset, so
// TearDown puts an empty one back; otherwise the -3 dB set there would shift later exports that
// use a fixed level.
class MemTraceFilesTest : public test::TraceTest {
protected:
    void TearDown() override {
        RTAMessInfo() = EmptyMessInfo();
        TraceTest::TearDown();
    }
    // Callers pass n for time signals and spectra, whose element count must agree with the data.
    // Point curves and band lists leave it at 0 here, and their length comes from the span handed
    // to the trace. The sample rate of 48000 puts the upper end of point curves at 24000 Hz.
    static TMessInfo header(std::int32_t type, std::int32_t n = 0) {
        TMessInfo h;
        h.DataType = type;
        h.Count = n;
        h.SampleRate = 48000;
        h.RefLevel = 1.0;
        h.ZeroRef = 1.0;
        return h;
    }
    // Despite its field name, magDb takes a linear factor: the export test below turns 1.0 into
    // 0.00 dB, 10.0 into 20.00 dB and 0.1 into -20.00 dB. Phase is in radians, and full goes into
    // the valid byte.
    static TTransferPoint band(double f, double coherence, int count, double mag, double phase,
                               std::uint8_t full = 0) {
        TTransferPoint p;
        p.freq = f;
        p.coherence = coherence;
        p.count = count;
        p.magDb = mag;
        p.phase = phase;
        p.valid = full;
        return p;
    }
    // Records on the trace grid, with coherence, count and magnitude alike, for tests where only
    // the number of records matters. Callers pass count - 1 to SetBandCurve as the index of the
    // closing record.
    static std::vector<TTransferPoint> bands(std::size_t count) {
        std::vector<TTransferPoint> list;
        for (std::size_t k = 0; k < count; ++k)
            list.push_back(band(TraceGridFrequency(48000, k), 0.9, 4, 1.0, 0.0));
        return list;
    }
};

// Whether there is something to save cannot be decided from GetDataSize() alone, since an assigned
// band list reports 0 there. The number of band records has to be looked at too, and a refused
// save must not leave an empty file behind.
TEST_F(MemTraceFilesTest, NothingIsWrittenWithoutData) {
    TMemTrace empty(1);
    EXPECT_EQ(empty.SaveToFile(path("e.qld"), false), 1);
    // An assigned band list keeps data size 0: three records are nothing, four are a curve.
    for (const auto& [count, want] : {std::pair{3u, 1}, std::pair{4u, 0}}) {
        TMemTrace source(1);
        const auto list = bands(count);
        source.SetBandCurve(header(kDataBandList), list, static_cast<int>(count) - 1);
        // Assign is what produces the state under test: a trace holding band records while its
        // data size is 0.
        TMemTrace copy(2);
        copy.Assign(false, &source, false);
        ASSERT_EQ(copy.GetDataSize(), 0);
        const std::string name = "b" + std::to_string(count) + ".qld";
        EXPECT_EQ(copy.SaveToFile(path(name), false), want) << count;
        EXPECT_EQ(platform::FileExists(path(name)), want == 0);
    }
}

// Checks the size of the written file as well as the reload, so a change in the record layout
// shows up even if reader and writer change together. The mixed-case name f.QLD also shows that
// the extension is matched without regard to case.
TEST_F(MemTraceFilesTest, EveryDataTypeWritesAndLoadsBack) {
    TMemTrace signal(1);
    const double samples[] = {1, 2, 3, 4};
    signal.SetCurve(header(kDataTimeSignal, 4), std::span<const double>(samples), false);
    TMemTrace spectrum(2);
    const TSpectrumBin bins[] = {{1, 0.5}, {2, -0.5}, {3, 1.5}};
    spectrum.SetCurve(header(kDataSpectrum, 3), std::span<const TSpectrumBin>(bins));
    TMemTrace curve(3);
    // The last point lies above half the sample rate of 24000 Hz and is still kept as the curve's
    // closing point, which is why three points are expected in the payload.
    const TTracePoint points[] = {{100, 1, 0.1}, {1000, 2, 0.2}, {30000, 3, 0.3}};
    curve.SetCurve(header(kDataSmoothed), std::span<const TTracePoint>(points));
    TMemTrace impedance(4);
    impedance.SetCurve(header(kDataImpedance), std::span<const TTracePoint>(points));
    TMemTrace bandList(5);
    const auto list = bands(310);
    bandList.SetBandCurve(header(kDataBandList), list, 309);

    struct Case {
        TMemTrace* trace;
        const char* name;
        // Bytes after the header: 8 per sample, 16 per spectrum bin (two doubles), 24 per curve
        // point (three doubles) and 37 per band record (four doubles, a 32-bit count and one flag
        // byte). The band list thus takes 310 * 37 = 11470 bytes.
        std::size_t payload;
    };
    for (const Case& c : {Case{&signal, "s.qld", 4 * 8}, Case{&spectrum, "f.QLD", 3 * 16},
                          Case{&curve, "c.qld", 3 * 24}, Case{&impedance, "i.qld", 3 * 24},
                          Case{&bandList, "b.qld", 310 * 37}}) {
        // Showing the trace before saving makes the later check meaningful: the reloaded trace
        // must be hidden although its source was shown.
        c.trace->Show();
        ASSERT_EQ(c.trace->SaveToFile(path(c.name), false), 0) << c.name;
        EXPECT_EQ(c.trace->GetFileState(), 1);
        EXPECT_EQ(c.trace->GetInfo().FilePath.Get(), path(c.name));
        EXPECT_EQ(readFile(dir / c.name).size(), kMessInfoSize + c.payload) << c.name;

        TMemTrace back(9);
        ASSERT_EQ(back.LoadFromFile(path(c.name)), 0) << c.name;
        EXPECT_EQ(back.GetInfo().DataType, c.trace->GetInfo().DataType);
        EXPECT_FALSE(back.IsShown()); // loaded traces are hidden
        EXPECT_EQ(back.GetFileState(), 1);
        EXPECT_EQ(back.GetDataSize(), c.trace->GetDataSize());
    }
    TMemTrace back(9);
    ASSERT_EQ(back.LoadFromFile(path("f.QLD")), 0);
    EXPECT_EQ(back.GetBins()[2].mag, 3.0);
    EXPECT_EQ(back.GetBins()[2].phase, 1.5);
    // Time signals are written as drawn (scaled) and read as already scaled.
    ASSERT_EQ(back.LoadFromFile(path("s.qld")), 0);
    // The sample set as 4 comes back as 1.0, the scaled value.
    EXPECT_EQ(back.GetSampleList()[3], 1.0);
}

// The correction is a factor per point: 0.5 in the curve times 2.0 in the correcting trace gives
// 1.0. Both curves lie on the same grid, so no interpolation blurs the exact comparison. The
// second argument of SaveToFile chooses between the plain and the corrected values.
TEST_F(MemTraceFilesTest, CorrectedCurveIsWrittenWhenAskedFor) {
    TMemTrace eq(0);
    GridCurve two = TraceGrid310(48000);
    for (auto& p : two)
        p.mag = 2.0;
    eq.SetCurve(header(kDataSmoothed), std::span<const TTracePoint>(two));
    TMemTrace curve(1);
    GridCurve grid = TraceGrid310(48000);
    for (auto& p : grid)
        p.mag = 0.5;
    curve.SetCurve(header(kDataSmoothed), std::span<const TTracePoint>(grid));
    curve.AddCorrection(&eq);
    ASSERT_EQ(curve.SaveToFile(path("plain.qld"), false), 0);
    ASSERT_EQ(curve.SaveToFile(path("corrected.qld"), true), 0);
    // Each point is stored as frequency, magnitude and phase, so 8 bytes past the header lies the
    // first point's magnitude.
    EXPECT_EQ(GetF64(AsBytes(readFile(dir / "plain.qld")), kMessInfoSize + 8), 0.5);
    EXPECT_EQ(GetF64(AsBytes(readFile(dir / "corrected.qld")), kMessInfoSize + 8), 1.0);
}

// Only the bytes after the header are compared. The header may differ, because loading hides the
// trace and saving records the new file path.
TEST_F(MemTraceFilesTest, GoldenFilesLoadAndTheirPayloadsWriteBackIdentically) {
    for (const char* name : {"smoothed.qld", "time_signal.qld", "spectrum_96k.qld", "band_list.qld",
                             "impedance.qld"}) {
        TMemTrace t(1);
        ASSERT_EQ(t.LoadFromFile(copyGolden(name)), 0) << name;
        ASSERT_EQ(t.SaveToFile(path(std::string("again_") + name), false), 0) << name;
        const std::string want = readFile(golden(name));
        const std::string got = readFile(dir / (std::string("again_") + name));
        EXPECT_EQ(got.substr(kMessInfoSize), want.substr(kMessInfoSize)) << name;
    }
    TMemTrace t(1);
    ASSERT_EQ(t.LoadFromFile(copyGolden("smoothed.qld")), 0);
    EXPECT_EQ(t.GetInfo().Name.Get(), "Bühne links");
    EXPECT_FALSE(t.IsShown()); // the file says shown
    EXPECT_EQ(t.GetInfo().Flags, 1u);
}

// A band is exported if its count is above 0, it has a magnitude and its coherence reaches the
// threshold for its count. Count n uses entry min(n, 16) - 1, so count 4 reads entry 3 (0.5) and
// count 30 reads entry 15 (0.8). A band marked full uses entry 15 whatever its count, and equality
// passes.
TEST_F(MemTraceFilesTest, TextExportOfBandLists) {
    constexpr double kPi = std::numbers::pi;
    TMemTrace t(1);
    GraphParams params;
    params.Thresholds.fill(0.5);
    // Raising just the last entry makes it visible which bands are judged by it: 0.7 with count 30
    // fails, while 0.5 with count 3 passes.
    params.Thresholds[15] = 0.8;
    t.SetDrawParams(params);
    const std::vector<TTransferPoint> list{
        band(1000, 0.9, 4, 1.0, kPi / 2), // exported
        band(1100, 0.9, 0, 1.0, 0),       // count 0: never
        band(1200, 0.7, 30, 1.0, 0),      // count 30 -> threshold 16 (0.8): not
        band(1300, 0.5, 3, 10.0, 0),      // coherence equal to its threshold: exported
        band(1400, 0.9, 3, -200.0, 0),    // no magnitude: skipped
        band(1500, 0.8, 1, 0.1, -kPi, 1), // full: threshold 16, equal: exported
        band(2000, 0.9, 4, 1.0, 0),       // the closing record (at fs after setting)
    };
    // The closing record is moved to the sample rate when the list is set, so the record given at
    // 2000 Hz appears in the table as 48000.00.
    t.SetBandCurve(header(kDataBandList), list, static_cast<int>(list.size()) - 1);
    // A result other than 0 is no failure for a text export: 7 comes back for this list of seven
    // records, although just four rows pass the filter.
    ASSERT_EQ(t.SaveToFile(path("bands.csv"), false), 7);
    EXPECT_EQ(readFile(dir / "bands.csv"), "1000.00,0.00,90.00\r\n"
                                           "1300.00,20.00,0.00\r\n"
                                           "1500.00,-20.00,-180.00\r\n"
                                           "48000.00,0.00,0.00\r\n");
    ASSERT_EQ(t.SaveToFile(path("bands.TXT"), false), 7);
    // The text form pads instead of using commas: frequency and level are each filled with blanks
    // to nine characters, so the 29 characters compared end with the start of the second row.
    EXPECT_EQ(readFile(dir / "bands.TXT").substr(0, 29), "1000.00  0.00     90.00\r\n1300");

    // With a fixed level switched on, the level column is the band's own level plus the fixed
    // level plus the analyser header's offset: 0 + 80 - 3 = 77.00.
    GetTraceSettings().AsciiFixedLevelOn = true;
    GetTraceSettings().AsciiFixedLevel = 80;
    RTAMessInfo().LevelOffset = -3.0;
    ASSERT_EQ(t.SaveToFile(path("high.csv"), false), 7);
    EXPECT_EQ(readFile(dir / "high.csv").substr(0, 20), "1000.00,77.00,90.00\r");

    EXPECT_EQ(t.SaveToFile(path("bands.dat"), false), 1);
    EXPECT_FALSE(platform::FileExists(path("bands.dat")));

    // Another curve has no band records: its table is created empty, also when the trace held
    // a band list before.
    for (const bool bandsBefore : {false, true}) {
        TMemTrace curve(2);
        if (bandsBefore) curve.SetBandCurve(header(kDataBandList), list, 3);
        const TTracePoint points[] = {{100, 1, 0}, {30000, 1, 0}};
        curve.SetCurve(header(kDataSmoothed), std::span<const TTracePoint>(points));
        for (const char* name : {"curve.txt", "curve.CSV"}) {
            // The old content proves that the file is really truncated and not merely left alone.
            writeFile(dir / name, "old");
            EXPECT_EQ(curve.SaveToFile(path(name), false), 0) << name;
            EXPECT_TRUE(platform::FileExists(path(name))) << name;
            EXPECT_EQ(readFile(dir / name), "") << name;
        }
    }
}

// Each damaged file is loaded into the same trace, which must keep its 310 bands and its file
// state of 0. A successful load would set the state to 1, so it has to be brought to 0 first for
// the check to tell the two apart.
TEST_F(MemTraceFilesTest, BadFilesLeaveTheTraceAsItWas) {
    TMemTrace t(1);
    ASSERT_EQ(t.LoadFromFile(copyGolden("band_list.qld")), 0);
    const int state = t.GetFileState();
    t.SetSumMode(kSumComplex); // file state 0 from here
    ASSERT_EQ(t.GetFileState(), 0);
    (void)state;

    std::string bytes = readFile(golden("band_list.qld"));
    auto* out = reinterpret_cast<std::uint8_t*>(bytes.data());
    // Overwrites a double in the third record (index 2), 2 * 37 + 13 = 87 bytes past the header.
    PutF64({out, bytes.size()}, kMessInfoSize + 2 * kTransferPointFileSize + 13, 0.0);
    writeFile(dir / "third_at_zero.qld", bytes);
    std::string negative = readFile(golden("band_list.qld"));
    // The count of the first record is a 32-bit integer 9 bytes into it; a negative one must be
    // refused.
    PutI32({reinterpret_cast<std::uint8_t*>(negative.data()), negative.size()}, kMessInfoSize + 9,
           -1);
    writeFile(dir / "negative_count.qld", negative);
    const std::string whole = readFile(golden("band_list.qld"));
    // Cut exactly between two records, so it is the small number of records that makes this file
    // unusable, not a torn one.
    writeFile(dir / "two_records.qld", whole.substr(0, kMessInfoSize + 2 * 37));
    const std::string spectrum = readFile(golden("spectrum_96k.qld"));
    // Removes one whole bin of 16 bytes, so the data is shorter than the count in the header says.
    writeFile(dir / "short_spectrum.qld", spectrum.substr(0, spectrum.size() - 16));
    writeFile(dir / "short_header.qld", spectrum.substr(0, 100));
    // Values that are no finite numbers.
    const auto withValue = [&](const char* from, const char* as, std::size_t at, double value) {
        std::string b = readFile(golden(from));
        PutF64({reinterpret_cast<std::uint8_t*>(b.data()), b.size()}, at, value);
        writeFile(dir / as, b);
    };
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    withValue("band_list.qld", "inf_band.qld", kMessInfoSize + 5 * kTransferPointFileSize + 21,
              kInf);
    withValue("spectrum_96k.qld", "nan_bin.qld", kMessInfoSize + 3 * 16 + 8, kNaN);
    withValue("smoothed.qld", "inf_point.qld", kMessInfoSize + 4 * 24 + 8, kInf);
    withValue("time_signal.qld", "nan_sample.qld", kMessInfoSize + 8, kNaN);
    // This offset has no kMessInfoSize added: the value lies in the header itself, so the load
    // fails before the analyser's results are touched.
    withValue("band_list.qld", "nan_reference.qld", 545, kNaN);
    // The analyser's results go with every load that got past the header.
    const struct {
        const char* name;
        // 2 stands for a band list whose records are unusable; 1 covers the other failures here,
        // including a band list with a bad header.
        int result;
        bool analyserReset;
    } cases[] = {{"third_at_zero.qld", 2, true}, {"negative_count.qld", 2, true},
                 {"two_records.qld", 2, true},   {"short_spectrum.qld", 1, true},
                 {"short_header.qld", 1, false}, {"missing.qld", 1, false},
                 {"inf_band.qld", 2, true},      {"nan_bin.qld", 1, true},
                 {"inf_point.qld", 1, true},     {"nan_sample.qld", 1, true},
                 {"nan_reference.qld", 1, false}};
    for (const auto& c : cases) {
        // Set again for each file, because a load that gets past the header clears these values
        // even when it then fails.
        t.SetAnalyzerResults("peak", 1000.0, 500.0, 2000.0);
        t.SetAnalyzer(TATSettings{}, 100.0, 10000.0);
        EXPECT_EQ(t.LoadFromFile(path(c.name)), c.result) << c.name;
        EXPECT_EQ(t.GetBandCount(), 310) << c.name;
        EXPECT_EQ(t.GetFileState(), 0) << c.name; // a failed read does not mark it saved
        EXPECT_EQ(t.GetAnalyzerPeak(), c.analyserReset ? -1.0 : 1000.0) << c.name;
        EXPECT_EQ(t.GetAnalyzerLow(), c.analyserReset ? -1.0 : 500.0) << c.name;
        EXPECT_EQ(t.AnalyzerArmed(), !c.analyserReset) << c.name;
    }
    EXPECT_NE(logText().find("MemTrace Load from: " + path("third_at_zero.qld")),
              std::string::npos);

    // A curve whose first point lies at half the sample rate has nothing to show.
    TMessInfo h = header(kDataSmoothed);
    // The header is followed by points of three doubles each. The first point at or above 24000 Hz
    // ends a curve, so here nothing but that closing point would remain.
    ByteSink sink;
    sink.Bytes(SerializeMessInfo(h));
    for (double f : {24000.0, 30000.0}) {
        sink.F64(f);
        sink.F64(1);
        sink.F64(0);
    }
    writeFile(dir / "no_points.qld", sink.Data());
    EXPECT_EQ(t.LoadFromFile(path("no_points.qld")), 1);
    EXPECT_EQ(t.GetBandCount(), 310);
}

// A band list is read record by record to the end of the file. A file that ends inside a record
// is damaged (the file-open dialog does not take it for a band list either): it is refused with
// that reason noted for the box that tells the user, and the trace keeps what it held.
TEST_F(MemTraceFilesTest, BandListsAreReadToTheEndAndRefusedWhenALastRecordIsCutShort) {
    // A file's tail is the number of bytes after its last whole record. The case with 309 records
    // and a tail of 36 is the golden list short of a single byte, 310 * 37 - 1, and must be
    // refused just like one with 11 stray bytes.
    const std::string whole = readFile(golden("band_list.qld"));
    const struct {
        const char* name;
        std::size_t records;
        std::size_t tail;
    } cases[] = {{"all.qld", 310, 0},
                 {"cut.qld", 309, 36},
                 {"three.qld", 3, 1},
                 {"ten.qld", 10, 0},
                 {"eleven.qld", 309, 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / c.name,
                  whole.substr(0, kMessInfoSize + c.records * kTransferPointFileSize + c.tail));
        TMemTrace t(1);
        // Gives the trace a curve to hold, so that a refused load can be shown to leave it in
        // place.
        ASSERT_EQ(t.LoadFromFile(golden("band_list.qld").string()), 0);
        const int held = t.GetBandCount();
        if (c.tail != 0) {
            EXPECT_EQ(t.LoadFromFile(path(c.name)), 2);
            EXPECT_EQ(t.GetBandCount(), held) << "the trace keeps its curve";
            // The noted reason is mapped to the number of the text shown to the user, while the
            // log gets the path and the count of stray bytes.
            EXPECT_EQ(LoadRefusalTextId(LastLoadRefusal()), 4932) << LastLoadRefusal();
            EXPECT_NE(logText().find(path(c.name) + ", ends inside a band record, " +
                                     std::to_string(c.tail) + " bytes past its last whole record"),
                      std::string::npos);
            continue;
        }
        ASSERT_EQ(t.LoadFromFile(path(c.name)), 0);
        EXPECT_TRUE(LastLoadRefusal().empty());
        ASSERT_EQ(t.GetBandCount(), static_cast<int>(c.records));
        const auto bands = t.GetBands();
        // The last record is left out because loading moves it to the sample rate: in the file of
        // ten records, the tenth loses its grid frequency and reads 48000 Hz.
        for (std::size_t k = 0; k + 1 < c.records; ++k) {
            const TTransferPoint want = test::goldenBand(48000, static_cast<int>(k));
            EXPECT_EQ(bands[k].freq, want.freq) << k;
            EXPECT_EQ(bands[k].magDb, want.magDb) << k;
            EXPECT_EQ(bands[k].count, want.count) << k;
        }
        EXPECT_EQ(bands.back().freq, 48000.0); // the closing record
        EXPECT_EQ(t.GetFileState(), 1);
    }
}

// The 300 points run from 100 to 30000 Hz. Loading keeps those up to and including the first one
// at half the sample rate, 24000 / 100 = 240 points, and lowers Count to match.
TEST_F(MemTraceFilesTest, LongCurvesAreCutWhenLoaded) {
    TMessInfo h = header(kDataSmoothed);
    ByteSink sink;
    sink.Bytes(SerializeMessInfo(h));
    for (int i = 0; i < 300; ++i) {
        sink.F64(100.0 * (i + 1));
        sink.F64(1);
        sink.F64(0);
    }
    writeFile(dir / "long.qld", sink.Data());
    TMemTrace t(1);
    ASSERT_EQ(t.LoadFromFile(path("long.qld")), 0);
    EXPECT_EQ(t.GetInfo().Count, 240); // 100 .. 24000 Hz
    EXPECT_EQ(t.GetData(false).back().freq, 24000.0);
}

TEST_F(MemTraceFilesTest, DefaultFileNames) {
    const auto today = platform::DecodeDateTime(platform::Today());
    ASSERT_TRUE(today);
    // Month and day go into the name without leading zeros.
    const std::string date = std::to_string(today->year) + "_" + std::to_string(today->month) +
                             "_" + std::to_string(today->day);
    TMemTrace t(1);
    const TTracePoint points[] = {{100, 1, 0}, {30000, 1, 0}};
    TMessInfo h = header(kDataSmoothed);
    // The name is shortened to its first 15 characters, and the slash and the colon become
    // underscores, which gives "Main L_R_ very " with its trailing blank.
    h.Name.Set("Main L/R: very long name");
    t.SetCurve(h, std::span<const TTracePoint>(points));
    const std::string first = dir.path().string() + "/Main L_R_ very " + date + "_0.qld";
    // Occupies the name with number 0, so the next free number, 1, has to be chosen.
    writeFile(first, "taken");
    // The trace has never been saved, yet the next call with another folder returns this same
    // path, so asking for a default name also fixes it for the trace.
    EXPECT_EQ(t.DefaultFileName(dir.path().string()),
              dir.path().string() + "/Main L_R_ very " + date + "_1.qld");
    // A trace that has a file path keeps it.
    EXPECT_EQ(t.DefaultFileName("/elsewhere"),
              dir.path().string() + "/Main L_R_ very " + date + "_1.qld");
    // Without a folder and before the data folder is known there is no name, never one in the
    // root folder.
    TMemTrace unnamed(2);
    unnamed.SetCurve(h, std::span<const TTracePoint>(points));
    EXPECT_EQ(unnamed.DefaultFileName(""), "");
}

// Result 0 means a trace file was saved. Cancelling gives 1, and so does a text export, even
// though its file is written.
TEST_F(MemTraceFilesTest, SaveDialog) {
    FileDialogRequest asked;
    std::optional<std::string> answer;
    std::vector<std::pair<RecentFileList, std::string>> recent;
    // The main window's short-cut keys are off while the dialog runs, and on again after it.
    bool keysDuringDialog = true;
    // The callback reads answer by reference, so changing that variable decides what the next
    // dialog returns; an empty one means cancelled. It also samples HotKeysEnabled at the moment
    // the dialog would be open.
    GetTraceUi().SaveDialog = [&](const FileDialogRequest& r) {
        asked = r;
        keysDuringDialog = HotKeysEnabled;
        return answer;
    };
    GetTraceUi().AddRecentFile = [&](RecentFileList l, const std::string& p) {
        recent.emplace_back(l, p);
    };
    GetTraceSettings().TraceDir = "/start";
    GetTraceSettings().OPromt = false;
    TMemTrace t(1);
    const auto list = bands(10);
    t.SetBandCurve(header(kDataBandList), list, 9);
    ASSERT_TRUE(HotKeysEnabled);
    EXPECT_EQ(t.SaveDialog("Save it"), 1); // cancelled
    EXPECT_FALSE(keysDuringDialog);
    EXPECT_TRUE(HotKeysEnabled);
    EXPECT_EQ(asked.Caption, "Save it");
    EXPECT_EQ(asked.Folder, "/start");
    EXPECT_EQ(asked.DefaultExt, "QLD");
    EXPECT_FALSE(asked.AskOverwrite);
    EXPECT_EQ(asked.Filter,
              T(194) + "|*.QLD|" + T(1136) + " (*.TXT)|*.TXT|" + T(1137) + " (*.CSV)|*.CSV");

    answer = path("saved.qld");
    // Set back to true so that the check after the call passes only if the callback ran again with
    // the keys off.
    keysDuringDialog = true;
    EXPECT_EQ(t.SaveDialog("Save it"), 0);
    EXPECT_FALSE(keysDuringDialog);
    EXPECT_TRUE(HotKeysEnabled);
    // A saved trace file moves the start folder to its own folder and enters both recent lists,
    // first the FFT one, then the overlay one.
    EXPECT_EQ(GetTraceSettings().TraceDir, dir.path().string());
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].first, RecentFileList::FFTFiles);
    EXPECT_EQ(recent[1].first, RecentFileList::OverlayFiles);

    // A text export is no saved trace file: no folder, no recent entry.
    GetTraceSettings().TraceDir = "/start";
    answer = path("table.txt");
    EXPECT_EQ(t.SaveDialog("Save it"), 1);
    EXPECT_TRUE(platform::FileExists(path("table.txt")));
    EXPECT_EQ(GetTraceSettings().TraceDir, "/start");
    EXPECT_EQ(recent.size(), 2u);

    TMemTrace signal(2);
    const double samples[] = {1, 2};
    signal.SetCurve(header(kDataTimeSignal, 2), std::span<const double>(samples), false);
    // An empty answer cancels the dialog; this call just captures the filter, which offers no text
    // formats for a time signal.
    answer.reset();
    signal.SaveDialog("x");
    EXPECT_EQ(asked.Filter, T(207) + "|*.QLD");

    // The dialog's filter index counts from 1 in the order of the filter string; indexes outside 1
    // to 3 give no extension.
    const std::pair<int, const char*> types[] = {
        {0, ""}, {1, "QLD"}, {2, "TXT"}, {3, "CSV"}, {4, ""}};
    for (const auto& [index, ext] : types)
        EXPECT_EQ(SaveDialogTypeChange(index), ext);
}

// The first call is cancelled, so it returns false, but it still shows what the dialog was asked
// for. The second loads a file and must also move the start folder.
TEST_F(MemTraceFilesTest, LoadWithDialog) {
    FileDialogRequest asked;
    std::optional<std::string> answer;
    GetTraceUi().OpenDialog = [&](const FileDialogRequest& r) {
        asked = r;
        return answer;
    };
    GetTraceSettings().TraceDir = "/traces";
    TMemTrace t(1);
    EXPECT_FALSE(t.LoadWithDialog(3));
    EXPECT_EQ(asked.Caption, T(989));
    EXPECT_EQ(asked.Folder, "/traces");
    EXPECT_EQ(asked.Kind, 3);
    EXPECT_TRUE(asked.WithQld);
    answer = copyGolden("smoothed.qld");
    EXPECT_TRUE(t.LoadWithDialog(3));
    EXPECT_EQ(t.GetInfo().DataType, kDataSmoothed);
    // The next dialog starts where this one loaded from.
    EXPECT_EQ(GetTraceSettings().TraceDir, platform::ExtractFileDir(*answer));
}

} // namespace
} // namespace quorvel
