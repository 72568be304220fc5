/*
 * Runs the readers, writers and overlay loader of measurement files on copies of golden files,
 * some of them deliberately damaged, and compares the results with known values. Loading starts
 * from the file kind, which depends on extension, size and header; files of the oldest formats may
 * be rewritten to version 2 before they are read. A refused load must leave the caller's header
 * and arrays alone, so the tests fill them with recognisable values first. Settings, the live
 * header and the overlay are shared state reached through functions, so tests that change the last
 * two put them back to empty.
 */
#include "traces/measurement_files.h"

#include "core/byte_io.h"
#include "core/header_flags.h"
#include "platform/paths.h"
#include "platform/sync/named_objects.h"
#include "trace_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace quorvel {
namespace {

using test::readFile;
using test::writeFile;

// Adds helpers that derive variants of a golden file in the test's own folder and return the path
// of the new file, so the golden files themselves stay untouched.
class MeasurementFilesTest : public test::TraceTest {
protected:
    // The golden file with its header changed by `change`.
    std::string withHeader(const std::string& name, const std::string& as, auto change) {
        std::string bytes = readFile(golden(name));
        // The header is decoded, changed and encoded again at the same size, so the data behind it
        // keeps its offsets. The golden file must hold at least a whole header.
        TMessInfo h = DeserializeMessInfo(AsBytes(bytes).first<kMessInfoSize>());
        change(h);
        const MessInfoBytes b = SerializeMessInfo(h);
        bytes.replace(0, kMessInfoSize, reinterpret_cast<const char*>(b.data()), b.size());
        writeFile(dir / as, bytes);
        return path(as);
    }
    // The first records of the golden band list.
    std::string bandFileWith(std::size_t records, const std::string& as) {
        const std::string bytes = readFile(golden("band_list.qld"));
        // With 0 records only the header remains, which gives a band list without bands.
        writeFile(dir / as, bytes.substr(0, kMessInfoSize + records * kTransferPointFileSize));
        return path(as);
    }
};

TEST_F(MeasurementFilesTest, FindModeTellsKindsByExtensionAndFileSize) {
    struct Case {
        const char* golden;
        const char* as;
        int kind;
    };
    // Each row copies a golden file under another name, so content and extension can disagree. The
    // mixed case of "b.QLD", "j.QFR" and "o.Cal" shows that the case of the extension does not
    // matter.
    const Case cases[] = {
        {"smoothed.qld", "a.qld", kFileSmoothed},
        {"impedance.qld", "b.QLD", kFileSmoothed},
        // Band lists of 310 records and 96/192 kHz files are current files, not old headers.
        {"band_list.qld", "c.qld", kFileBandList},
        {"time_signal.qld", "d.qld", kFileTimeSignal},
        {"spectrum_96k.qld", "e.qld", kFileSpectrum},
        {"live_impulse.qld", "f.qld", kFileUnknown},
        {"old_time.qld", "g.qld", kFileOldHeaderTime},
        {"old_spectrum.qld", "h.qld", kFileOldHeaderSpectrum},
        {"old_smoothed.qld", "i.qld", kFileOldHeaderSmoothed},
        {"old_v2.qfr", "j.QFR", kFileOldSpectrum},
        // The extension decides whatever the content.
        {"smoothed.qld", "k.qfr", kFileOldSpectrum},
        {"old_v2.qmr", "l.qmr", kFileOldSmoothed},
        {"smoothed.qld", "m.csm", kFileCalibrationCsm},
        {"smoothed.qld", "n.qtf", kFileOldTimeSignal},
        {"smoothed.qld", "o.Cal", kFileCalibrationCal},
        {"mic.qmc", "p.qmc", kFileMicCalibration},
        {"smoothed.qld", "q.txt", kFileUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindModeEX(copyGolden(c.golden, c.as)), c.kind) << c.golden << " as " << c.as;
    EXPECT_EQ(FindModeEX(path("missing.qld")), kFileUnknown);

    // Too short for a header; a current file cut short keeps its kind for the reader to refuse.
    const std::string curve = readFile(golden("smoothed.qld"));
    writeFile(dir / "short.qld", curve.substr(0, 1000));
    EXPECT_EQ(FindModeEX(path("short.qld")), kFileUnknown);
    writeFile(dir / "cut.qld", curve.substr(0, kMessInfoSize + 10));
    EXPECT_EQ(FindModeEX(path("cut.qld")), kFileSmoothed);
    // A current file of a type no reader here loads is not taken for an old header.
    EXPECT_EQ(FindModeEX(withHeader("smoothed.qld", "r.qld",
                                    [](TMessInfo& h) { h.DataType = kDataRoomValues; })),
              kFileUnknown);
}

TEST_F(MeasurementFilesTest, LoadsSpectraOfCurrentAndOldHeaders) {
    std::vector<TSpectrumBin> bins(16);
    TMessInfo h;
    const std::string current = copyGolden("spectrum_96k.qld");
    ASSERT_TRUE(LoadFFTNormal(current, h, bins));
    EXPECT_EQ(h.SampleRate, 96000);
    EXPECT_EQ(h.Count, 16);
    // The path in the header is the one the file was loaded from.
    EXPECT_EQ(h.FilePath.Get(), current);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(bins[i].mag, test::goldenBin(i).mag);
        EXPECT_EQ(bins[i].phase, test::goldenBin(i).phase);
    }

    h = TMessInfo{};
    // A leftover from an earlier use of the header; it has to be gone after the load.
    h.ReservedPaths[0].Set("from before");
    bins.assign(16, {});
    ASSERT_TRUE(LoadFFTNormal(copyGolden("old_spectrum.qld"), h, bins));
    EXPECT_EQ(h.Name.Get(), "old fft");
    EXPECT_EQ(h.SampleRate, 48000);
    EXPECT_EQ(h.ZeroRef, 1.0); // calibrated
    EXPECT_EQ(h.Flags, 1u);
    EXPECT_TRUE(h.ReservedPaths[0].Empty()); // the whole header comes from the file
    EXPECT_EQ(bins[15].mag, 15.5);
    EXPECT_TRUE(messages.empty());
}

TEST_F(MeasurementFilesTest, LoadsOldUnsmoothedSpectrumOfVersion2) {
    std::vector<TSpectrumBin> bins(16);
    TMessInfo h;
    h.Calibrated = 1; // nothing of the caller's header survives
    const std::string file = copyGolden("old_v2.qfr");
    ASSERT_TRUE(LoadFFTNormal(file, h, bins));
    EXPECT_EQ(h.LowerFrequencyLimit, 40.0);
    EXPECT_EQ(h.SampleRate, 44100);
    EXPECT_EQ(h.Resolution, 16);
    EXPECT_EQ(h.Count, 16);
    // The reference record is used up here and is not delivered as a bin: bins[0] below is already
    // the first real one.
    EXPECT_EQ(h.RefLevel, 0.8); // from the reference record
    EXPECT_EQ(h.Calibrated, 0);
    EXPECT_EQ(h.DataType, kDataSpectrum);
    EXPECT_EQ(h.Mode, kModeOldFile);
    EXPECT_EQ(h.Name.Get(), "old_v2.qfr");
    EXPECT_EQ(bins[0].mag, 0.5);
    EXPECT_EQ(bins[15].phase, -1.5);
    EXPECT_TRUE(messages.empty());
}

// Version 1 holds the limit as a bin number (3 of an FFT of 32 at 48000 Hz, 24-bit data); the
// update turns it into 3 * 48000 / 32 = 4500 Hz in the file and tells the user, and the mean
// reference then starts at bin 4500 * 32 / 48000 = 3.
TEST_F(MeasurementFilesTest, UpdatesOldSpectrumOfVersion1BeforeLoading) {
    std::vector<TSpectrumBin> bins(16);
    TMessInfo h;
    const std::string file = copyGolden("old_v1.qfr");
    ASSERT_TRUE(LoadFFTNormal(file, h, bins));
    const std::string updated = readFile(file);
    EXPECT_EQ(GetF64(AsBytes(updated), 0), 4500.0);
    EXPECT_EQ(GetF64(AsBytes(updated), 8), 2.0);
    // Only the first two doubles, limit and version, are rewritten; everything from byte 16 on
    // must stay identical.
    EXPECT_EQ(updated.substr(16), readFile(golden("old_v1.qfr")).substr(16));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "File: " + file + "\rUpdated to version: 2");
    EXPECT_EQ(messages[0].caption, "ZOR FILE UPDATE");

    EXPECT_EQ(h.LowerFrequencyLimit, 4500.0);
    EXPECT_EQ(h.SampleRate, 48000);
    EXPECT_EQ(h.Resolution, 24);
    // The expected mean covers bins 3 to 15, where bin i has the magnitude 0.5 + i: 123.5 / 13 =
    // 9.5.
    double sum = 0;
    for (int i = 3; i < 16; ++i)
        sum += 0.5 + i;
    EXPECT_DOUBLE_EQ(h.RefLevel, sum / 13);
    EXPECT_EQ(bins[0].mag, 0.5); // no reference record: the third record is the first bin
}

// An old spectrum file that does not read once updated, or is of a version this program does
// not know, is refused and left byte for byte as it was.
TEST_F(MeasurementFilesTest, OldSpectrumThatDoesNotReadIsNeverRewritten) {
    const std::string v1 = readFile(golden("old_v1.qfr"));
    // Takes the bytes by value, so v1 stays intact for the other cases.
    const auto withF64 = [](std::string bytes, std::size_t at, double value) {
        std::memcpy(bytes.data() + at, &value, sizeof value);
        return bytes;
    };
    std::string noise(4096, '\0');
    // A fixed seed gives the same noise on every run. The multiplication wraps modulo 2^32, and
    // the top byte is taken because the low bits of such a generator repeat after short periods.
    std::uint32_t seed = 17;
    for (char& c : noise) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    const std::pair<const char*, std::string> cases[] = {
        {"noise.qfr", noise},
        {"cut.qfr", v1.substr(0, 100)},
        {"bins.qfr", withF64(v1, 16, 1e12)}, // an FFT size beyond any file
        {"empty.qfr", std::string()},
        {"newer.qfr", withF64(v1, 8, 3.0)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        writeFile(dir / name, bytes);
        messages.clear();
        std::vector<TSpectrumBin> bins(16);
        TMessInfo h;
        EXPECT_FALSE(LoadFFTNormal(path(name), h, bins));
        // The check that matters most: the update must not reach the disk unless the updated
        // content can be read.
        EXPECT_EQ(readFile(dir / name), bytes);
        ASSERT_EQ(messages.size(), 1u);
        // rfind with position 0 tests for a prefix. The text after it, which gives the reason, is
        // left open because it differs from case to case.
        EXPECT_EQ(messages[0].text.rfind(test::T(715) + "\r" + path(name) + "\r", 0), 0u)
            << messages[0].text;
    }
}

TEST_F(MeasurementFilesTest, RefusesSpectraThatDoNotFitAndKeepsTheCallersData) {
    const std::string file = copyGolden("spectrum_96k.qld");
    // One bin fewer than the 16 in the file. The 7.0 would reveal a load that fills part of the
    // list before it refuses.
    std::vector<TSpectrumBin> small(15, TSpectrumBin{7.0, 7.0});
    TMessInfo h;
    h.Name.Set("before");
    EXPECT_FALSE(LoadFFTNormal(file, h, small));
    EXPECT_EQ(h.Name.Get(), "before");
    EXPECT_EQ(small[0].mag, 7.0);
    ASSERT_EQ(messages.size(), 1u);
    // The file named in the text with why (the caller's list holds too few bins); the caption
    // is the file's name, which the window manager does not cut.
    EXPECT_EQ(messages[0].text, test::T(715) + "\r" + file + "\r" + LanguageText(4936));
    EXPECT_EQ(messages[0].caption, platform::ExtractFileName(file));
    EXPECT_NE(logText().find("SaveFFTNormal: " + file), std::string::npos);

    std::vector<TSpectrumBin> bins(16);
    const std::string whole = readFile(golden("spectrum_96k.qld"));
    // A single missing byte is enough for a refusal.
    writeFile(dir / "cut.qld", whole.substr(0, whole.size() - 1));
    EXPECT_FALSE(LoadFFTNormal(path("cut.qld"), h, bins));
    EXPECT_FALSE(LoadFFTNormal(
        withHeader("spectrum_96k.qld", "rate.qld", [](TMessInfo& m) { m.SampleRate = 0; }), h,
        bins));
    // A negative count has to be refused before it is used as a size.
    EXPECT_FALSE(LoadFFTNormal(
        withHeader("spectrum_96k.qld", "n.qld", [](TMessInfo& m) { m.Count = -16; }), h, bins));
    // Wrong kinds and missing files say nothing.
    const auto shown = messages.size();
    EXPECT_FALSE(LoadFFTNormal(copyGolden("smoothed.qld"), h, bins));
    EXPECT_FALSE(LoadFFTNormal(path("missing.qld"), h, bins));
    EXPECT_EQ(messages.size(), shown);
    EXPECT_EQ(h.Name.Get(), "before");
}

TEST_F(MeasurementFilesTest, LoadsSmoothedCurvesOfCurrentAndOldHeaders) {
    std::vector<TTracePoint> points(310);
    TMessInfo h;
    ASSERT_TRUE(LoadFFTSmooth(copyGolden("smoothed.qld"), h, points));
    EXPECT_EQ(h.RefLevel, 0.75);
    for (int k : {0, 100, 309}) {
        EXPECT_EQ(points[k].freq, test::goldenGridPoint(48000, k).freq);
        EXPECT_EQ(points[k].mag, test::goldenGridPoint(48000, k).mag);
    }
    ASSERT_TRUE(LoadFFTSmooth(copyGolden("old_smoothed.qld"), h, points));
    EXPECT_EQ(h.Name.Get(), "old curve");
    EXPECT_EQ(h.RefLevel, 0.25);
    // The last of the 310 points closes the curve.
    EXPECT_EQ(points[309].freq, 48000.0);

    // Reference 0: calibrated gives 1, else the zero reference, else the mean magnitude above
    // the lower limit (of the points after the first).
    struct Case {
        std::uint8_t calibrated;
        double zeroRef;
        double want;
    };
    // The expected mean is worked out separately from the golden points, skipping index 0 and
    // those not above the limit.
    double sum = 0;
    int count = 0;
    for (int k = 1; k < 310; ++k)
        if (test::goldenGridPoint(48000, k).freq > 18.5) {
            sum += test::goldenGridPoint(48000, k).mag;
            ++count;
        }
    // The three cases walk down the order of fallbacks. The first has no zero reference and the
    // second is not calibrated, so each result can come from one source only; the last has neither
    // and needs the mean.
    for (const Case& c : {Case{1, 0.0, 1.0}, Case{0, 3.0, 3.0}, Case{0, 0.0, sum / count}}) {
        const std::string file = withHeader("smoothed.qld", "ref.qld", [&](TMessInfo& m) {
            m.RefLevel = 0;
            m.Calibrated = c.calibrated;
            m.ZeroRef = c.zeroRef;
        });
        ASSERT_TRUE(LoadFFTSmooth(file, h, points));
        EXPECT_DOUBLE_EQ(h.RefLevel, c.want);
    }
}

// The frequencies of the old smoothed golden files: from 100 Hz in steps of 1.5 until 24000 Hz is
// reached. That gives 15 points, the last at about 29193 Hz, so the curve ends above half the rate
// of 48000.
std::vector<double> oldSmoothedFrequencies() {
    std::vector<double> f{100.0};
    while (f.back() < 24000.0)
        f.push_back(f.back() * 1.5);
    return f;
}

TEST_F(MeasurementFilesTest, LoadsOldSmoothedSpectrumWithItsMarker) {
    std::vector<TTracePoint> points(310);
    TMessInfo h;
    const std::string file = copyGolden("old_v2.qmr");
    ASSERT_TRUE(LoadFFTSmooth(file, h, points));
    const auto f = oldSmoothedFrequencies();
    EXPECT_EQ(h.LowerFrequencyLimit, 25.0);
    EXPECT_EQ(h.SampleRate, 48000);
    EXPECT_EQ(h.Resolution, 16);
    EXPECT_EQ(h.Count, 16384);
    EXPECT_EQ(h.Smoothing, 3);
    EXPECT_EQ(h.DataType, kDataSmoothed);
    EXPECT_EQ(h.Mode, kModeOldFile);
    double sum = 0;
    // The mean leaves out the first point. Point i has the magnitude 0.25 * (i + 1), so indexes 1
    // to 14 sum to 29.75 and the reference is 29.75 / 14 = 2.125.
    for (std::size_t i = 1; i < f.size(); ++i)
        sum += 0.25 * (i + 1);
    EXPECT_DOUBLE_EQ(h.RefLevel, sum / (f.size() - 1));
    for (std::size_t i = 0; i < f.size(); ++i)
        EXPECT_EQ(points[i].freq, f[i]);
}

// The marker record of an old smoothed spectrum carries the reference level the curve was
// stored with; it survives loading. A marker value that cannot be a level gives 1.0.
TEST_F(MeasurementFilesTest, OldSmoothedSpectrumKeepsTheReferenceOfItsMarker) {
    std::vector<TTracePoint> points(310);
    TMessInfo h;
    ASSERT_TRUE(LoadFFTSmooth(copyGolden("old_reference.qmr"), h, points));
    EXPECT_EQ(h.RefLevel, 0.6);
    EXPECT_EQ(h.Smoothing, 5);
    EXPECT_EQ(h.SampleRate, 44100);
    EXPECT_EQ(h.Resolution, 24);
    EXPECT_EQ(points[0].freq, 100.0);

    // The local variable hides the fixture's function of the same name, even inside its own
    // initializer, so the call needs this->.
    const std::string golden = readFile(this->golden("old_reference.qmr"));
    for (const double marker : {-0.5, std::nan("")}) {
        std::string bytes = golden;
        auto* out = reinterpret_cast<std::uint8_t*>(bytes.data());
        // Records are 24 bytes long, so 24 + 8 is the second double of the second record, where
        // the marker keeps its level.
        PutF64({out, bytes.size()}, 24 + 8, marker);
        writeFile(dir / "marker.qmr", bytes);
        TMessInfo m;
        ASSERT_TRUE(LoadFFTSmooth(path("marker.qmr"), m, points)) << marker;
        EXPECT_EQ(m.RefLevel, 1.0) << marker;
    }
}

// Version 1: the limit 4096 in units of fs / 32768 becomes 6000 Hz at the live rate of 48000,
// the 0 Hz end point becomes 25000 Hz, and the points after it stay as they were.
TEST_F(MeasurementFilesTest, UpdatesOldSmoothedSpectrumOfVersion1WithoutLosingPoints) {
    // The old limit is stored relative to the sample rate but has to be converted with the live
    // one, so the live header must carry a rate before the load.
    RTAMessInfo().SampleRate = 48000;
    std::vector<TTracePoint> points(310);
    TMessInfo h;
    const std::string file = copyGolden("old_v1.qmr");
    ASSERT_TRUE(LoadFFTSmooth(file, h, points));
    RTAMessInfo() = EmptyMessInfo();

    const std::string before = readFile(golden("old_v1.qmr"));
    const std::string after = readFile(file);
    ASSERT_EQ(after.size(), before.size());
    const auto a = AsBytes(after);
    EXPECT_EQ(GetF64(a, 0), 6000.0);
    EXPECT_EQ(GetF64(a, 8), -48000.0);
    EXPECT_EQ(GetF64(a, 16), 2.0);
    // The head record takes the first 24 bytes, so point i starts at (i + 1) * 24. With 15
    // frequencies n is 14, and the end point starts at byte 360.
    const std::size_t n = oldSmoothedFrequencies().size() - 1;
    const std::size_t end = (n + 1) * 24;
    EXPECT_EQ(GetF64(a, end), 25000.0);
    // The two comparisons leave out just the head record and the 8 bytes of the end point's
    // frequency. The rest of the end record and all that follows must be unchanged.
    EXPECT_EQ(after.substr(24, end - 24), before.substr(24, end - 24));
    EXPECT_EQ(after.substr(end + 8), before.substr(end + 8));
    EXPECT_EQ(messages.size(), 1u);

    EXPECT_EQ(h.LowerFrequencyLimit, 6000.0);
    EXPECT_EQ(h.Resolution, 24);
    EXPECT_EQ(h.Smoothing, 0);
    EXPECT_EQ(points[n].freq, 25000.0);
}

// Without a live rate the version-1 limit cannot be converted: the file stays as it was.
TEST_F(MeasurementFilesTest, OldSmoothedSpectrumIsNotConvertedWhileTheRateIsUnknown) {
    // A rate of 0 stands for an unknown one. Converting with it would turn the limit into 0 Hz and
    // write that to the file.
    RTAMessInfo() = EmptyMessInfo();
    RTAMessInfo().SampleRate = 0;
    std::vector<TTracePoint> points(310);
    TMessInfo h;
    const std::string file = copyGolden("old_v1.qmr");
    EXPECT_FALSE(LoadFFTSmooth(file, h, points));
    EXPECT_EQ(readFile(file), readFile(golden("old_v1.qmr")));
    // The live header is shared by the whole program, so it is put back for the tests that follow.
    RTAMessInfo() = EmptyMessInfo();
}

TEST_F(MeasurementFilesTest, RefusesSmoothedCurvesThatDoNotFit) {
    TMessInfo h;
    h.Name.Set("before");
    // One point fewer than the file holds; the first point shows whether anything was written
    // before the refusal.
    std::vector<TTracePoint> small(309, TTracePoint{1, 2, 3});
    EXPECT_FALSE(LoadFFTSmooth(copyGolden("smoothed.qld"), h, small));
    EXPECT_EQ(small[0].freq, 1.0);
    const std::string curve = readFile(golden("smoothed.qld"));
    // Cuts off the last 24-byte point. The size still fits whole points, but the curve no longer
    // has its closing point.
    writeFile(dir / "open.qld", curve.substr(0, curve.size() - 24));
    std::vector<TTracePoint> points(310);
    EXPECT_FALSE(LoadFFTSmooth(path("open.qld"), h, points));
    EXPECT_FALSE(LoadFFTSmooth(
        withHeader("smoothed.qld", "rate.qld", [](TMessInfo& m) { m.SampleRate = 5000000; }), h,
        points));
    EXPECT_EQ(h.Name.Get(), "before");
    // One message for each of the three refusals.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].text.rfind(test::T(715) + "\r", 0), 0u) << messages[0].text;
    EXPECT_NE(logText().find("LoadFFTSmooth: "), std::string::npos);
}

TEST_F(MeasurementFilesTest, LoadsBandListsAndMarksTheEntriesNotRead) {
    std::vector<TTransferPoint> list(310);
    TMessInfo h;
    // The last argument is the highest index to fill, not a count: 309 goes with a list of 310.
    ASSERT_TRUE(LoadTransfer(copyGolden("band_list.qld"), h, list, 309));
    for (int k : {0, 1, 150, 309}) {
        EXPECT_EQ(list[k].freq, test::goldenBand(48000, k).freq);
        EXPECT_EQ(list[k].count, test::goldenBand(48000, k).count);
        EXPECT_EQ(list[k].valid, test::goldenBand(48000, k).valid);
    }

    // The filler shows which fields the loader touches in entries that the file has no record for:
    // their frequency becomes 48000, while the coherence keeps the caller's 0.125.
    TTransferPoint filler;
    filler.coherence = 0.125;
    filler.freq = 5;
    list.assign(310, filler);
    ASSERT_TRUE(LoadTransfer(bandFileWith(200, "short.qld"), h, list, 309));
    EXPECT_EQ(list[199].freq, test::goldenBand(48000, 199).freq);
    for (std::size_t i = 200; i < 310; ++i) {
        EXPECT_EQ(list[i].freq, 48000.0);
        EXPECT_EQ(list[i].coherence, 0.125);
    }

    // Reference 0 and no zero reference: the mean magnitude of the records with data.
    double sum = 0;
    int count = 0;
    // Records with a count of 0 have no data and would distort the mean, so they are left out of
    // both the sum and the divisor.
    for (int k = 0; k < 310; ++k)
        if (test::goldenBand(48000, k).count > 0) {
            sum += test::goldenBand(48000, k).magDb;
            ++count;
        }
    const std::string file = withHeader("band_list.qld", "ref.qld", [](TMessInfo& m) {
        m.RefLevel = 0;
        m.ZeroRef = 0;
    });
    ASSERT_TRUE(LoadTransfer(file, h, list, 309));
    EXPECT_DOUBLE_EQ(h.RefLevel, sum / count);
}

TEST_F(MeasurementFilesTest, RefusesDamagedBandLists) {
    std::string bytes = readFile(golden("band_list.qld"));
    // Record 2 at 0 Hz.
    auto* out = reinterpret_cast<std::uint8_t*>(bytes.data());
    // The frequency starts 13 bytes into a band record.
    PutF64({out, bytes.size()}, kMessInfoSize + 2 * kTransferPointFileSize + 13, 0.0);
    writeFile(dir / "zero.qld", bytes);
    TTransferPoint filler;
    filler.freq = 5;
    std::vector<TTransferPoint> list(310, filler);
    TMessInfo h;
    h.Name.Set("before");
    EXPECT_FALSE(LoadTransfer(path("zero.qld"), h, list, 309));
    // The file is intact here, but a highest index of 310 would need 311 entries and the list has
    // 310.
    EXPECT_FALSE(LoadTransfer(copyGolden("band_list.qld"), h, list, 310));
    // A header without any record is refused as well.
    EXPECT_FALSE(LoadTransfer(bandFileWith(0, "empty.qld"), h, list, 309));
    // Eleven bytes past the last whole record.
    writeFile(dir / "tail.qld", readFile(golden("band_list.qld")) + std::string(11, '\x01'));
    EXPECT_FALSE(LoadTransfer(path("tail.qld"), h, list, 309));
    // The log gives the number of surplus bytes, so a damaged file can be told from one that is
    // merely short.
    EXPECT_NE(logText().find(path("tail.qld") +
                             ", ends inside a band record, 11 bytes past its last whole record"),
              std::string::npos);
    EXPECT_EQ(list[0].freq, 5.0);
    EXPECT_EQ(h.Name.Get(), "before");
    EXPECT_EQ(messages.size(), 4u);
}

// A value that is no finite number passes every range test (an infinite magnitude is above 0
// and becomes the reference level), so a file holding one is damaged: refused with the reader's
// message, the caller's data untouched, also as an overlay.
TEST_F(MeasurementFilesTest, RefusesValuesThatAreNoFiniteNumbers) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    enum Reader { Spectrum, Smoothed, Bands };
    // Record sizes in bytes, kept signed so that an offset can count back from the end of the
    // file. In a bin the magnitude is at 0 and the phase at 8; a curve point starts with its
    // frequency and has the magnitude at 8.
    constexpr long kBin = 16, kPoint = 24, kBand = kTransferPointFileSize;
    constexpr long kHeader = kMessInfoSize;
    struct Case {
        const char* file;
        Reader reader;
        long offset; // from the end when negative
        double value;
        bool noReference = false; // the header asks for the mean as reference
    };
    // The damage covers header fields, reference records and data fields of current and old
    // formats, since each is read separately and has to be tested for a finite value.
    const Case cases[] = {
        {"spectrum_96k.qld", Spectrum, kHeader + 3 * kBin, kInf},
        {"spectrum_96k.qld", Spectrum, kHeader + 5 * kBin + 8, kNaN},
        {"spectrum_96k.qld", Spectrum, 545, kInf}, // the reference level
        {"old_spectrum.qld", Spectrum, -kBin, -kInf},
        {"old_v2.qfr", Spectrum, -kBin + 8, kNaN},
        {"old_v2.qfr", Spectrum, 2 * kBin, kInf}, // the reference record
        {"smoothed.qld", Smoothed, kHeader + 7 * kPoint + 8, kInf, true},
        {"smoothed.qld", Smoothed, kHeader + 9 * kPoint + 16, kNaN},
        {"smoothed.qld", Smoothed, kHeader, kNaN}, // the first frequency
        {"smoothed.qld", Smoothed, 1837, kNaN},    // the lower frequency limit
        {"old_v2.qmr", Smoothed, -2 * kPoint + 8, kInf},
        {"band_list.qld", Bands, kHeader + 5 * kBand + 21, kInf, true},
        {"band_list.qld", Bands, kHeader + 6 * kBand, kNaN},       // coherence
        {"band_list.qld", Bands, kHeader + 7 * kBand + 29, -kInf}, // phase
        {"band_list.qld", Bands, 1858, kInf},                      // the zero reference
    };
    Overlay() = OverlayCurve{};
    Overlay().OverlayInfo.Name.Set("overlay before");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.offset));
        std::string bytes = readFile(golden(c.file));
        const std::span<std::uint8_t> raw(reinterpret_cast<std::uint8_t*>(bytes.data()),
                                          bytes.size());
        // Clears the reference, the zero reference and the calibrated flag. With all three gone
        // the loader has to fall back on the mean, which the infinite magnitude would make
        // infinite.
        if (c.noReference) {
            PutF64(raw, 545, 0.0);
            PutF64(raw, 1858, 0.0);
            raw[1846] = 0; // not calibrated
        }
        // A negative offset counts from the end: -16 in a file of 16-byte bins is the magnitude of
        // the last bin.
        const long at = c.offset < 0 ? static_cast<long>(bytes.size()) + c.offset : c.offset;
        PutF64(raw, static_cast<std::size_t>(at), c.value);
        const std::string ext = platform::ExtractFileExt(c.file);
        // The extension is kept because it helps to decide the kind. The running number gives each
        // case its own path, so the log search below cannot match the entry of an earlier case.
        const std::string file = path("damaged" + std::to_string(n++) + ext);
        writeFile(file, bytes);

        TMessInfo h;
        h.Name.Set("before");
        const std::size_t shown = messages.size();
        switch (c.reader) {
        case Spectrum: {
            std::vector<TSpectrumBin> bins(16, TSpectrumBin{7.0, 7.0});
            EXPECT_FALSE(LoadFFTNormal(file, h, bins));
            EXPECT_EQ(bins[0].mag, 7.0);
            break;
        }
        case Smoothed: {
            std::vector<TTracePoint> points(310, TTracePoint{1, 2, 3});
            EXPECT_FALSE(LoadFFTSmooth(file, h, points));
            EXPECT_EQ(points[0].freq, 1.0);
            break;
        }
        case Bands: {
            std::vector<TTransferPoint> list(310);
            EXPECT_FALSE(LoadTransfer(file, h, list, 309));
            // The list was created with default entries, so 0.0 means untouched.
            EXPECT_EQ(list[0].freq, 0.0);
            break;
        }
        }
        EXPECT_EQ(h.Name.Get(), "before");
        // Checked before the overlay is loaded, so the count covers the direct load alone.
        EXPECT_EQ(messages.size(), shown + 1);
        EXPECT_NE(logText().find(file), std::string::npos);
        // The same file must fail as an overlay too, without replacing the overlay that is already
        // there.
        EXPECT_FALSE(LoadOverlayFile(file));
        EXPECT_EQ(Overlay().OverlayInfo.Name.Get(), "overlay before");
    }
    Overlay() = OverlayCurve{};
}

// The writers' files equal the independent writer's, but for the path they are written to.
TEST_F(MeasurementFilesTest, WritersWriteTheGoldenFiles) {
    struct Case {
        const char* golden;
        const char* as;
    };
    for (const Case c :
         {Case{"saved_smoothed.qld", "curve.qld"}, Case{"saved_spectrum.qld", "spectrum.qld"},
          Case{"band_list.qld", "bands.qld"}}) {
        const std::string want = readFile(golden(c.golden));
        TMessInfo h = DeserializeMessInfo(AsBytes(want).first<kMessInfoSize>());
        // The header is decoded from the golden file and then given a different name. For the
        // curve and the spectrum the comparison below succeeds only if the writer replaces it.
        h.Name.Set(h.DataType == kDataBandList ? "live" : "a name that the writer replaces");
        const std::string target = path(c.as);
        ByteCursor in(AsBytes(want));
        in.Seek(kMessInfoSize);
        bool written = false;
        if (h.DataType == kDataSmoothed) {
            std::vector<TTracePoint> points(310);
            // Values in a braced list are evaluated from left to right, so the cursor reads the
            // fields in file order. The same holds for the bins below.
            for (auto& p : points)
                p = {in.F64(), in.F64(), in.F64()};
            written = SaveTraceFile(target, h, points);
        } else if (h.DataType == kDataSpectrum) {
            std::vector<TSpectrumBin> bins(16);
            for (auto& b : bins)
                b = {in.F64(), in.F64()};
            written = WriteFFTNormal(target, h, bins);
        } else {
            std::vector<TTransferPoint> list(310);
            // Band records are generated instead of parsed, so the writer's layout is tested
            // against the golden bytes without help from a reader.
            for (int k = 0; k < 310; ++k)
                list[k] = test::goldenBand(48000, k);
            written = SaveBandList(target, h, list, 309);
        }
        ASSERT_TRUE(written) << c.golden;
        const std::string got = readFile(target);
        // The path field comes first in the header and differs by target folder, so it is left out
        // here and compared separately below.
        EXPECT_EQ(got.substr(kShortTextSize), want.substr(kShortTextSize)) << c.golden;
        EXPECT_EQ(ShortText(target).Raw(),
                  DeserializeMessInfo(AsBytes(got).first<kMessInfoSize>()).FilePath.Raw());
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(MeasurementFilesTest, SaveShowsTheInformationDialogWhenAsked) {
    GetTraceSettings().ShowInfoOnSave = true;
    std::string caption;
    // The callback gets the header by reference and edits it. Both edits turn up in the file read
    // back below, so the dialog has to run before the header is written.
    GetTraceUi().ShowFileInfo = [&](TMessInfo& header, const std::string& c) {
        caption = c;
        header.Name.Set("edited");
        HeaderSetGewicht(header, 3);
    };
    TMessInfo h;
    h.DataType = kDataSmoothed;
    h.SampleRate = 48000;
    // 30000 Hz lies above half the sample rate and closes the curve; without such a point the save
    // is refused.
    const TTracePoint points[] = {{100, 1, 0}, {30000, 1, 0}};
    ASSERT_TRUE(SaveTraceFile(path("x.qld"), h, points));
    EXPECT_EQ(caption, test::T(516));
    const std::string file = readFile(dir / "x.qld");
    const TMessInfo saved = DeserializeMessInfo(AsBytes(file).first<kMessInfoSize>());
    EXPECT_EQ(saved.Name.Get(), "edited");
    EXPECT_EQ(HeaderGewicht(saved), 3);
    EXPECT_EQ(file.size(), kMessInfoSize + 2 * kTracePointFileSize);
}

TEST_F(MeasurementFilesTest, SavingTwiceGivesBothFilesTheDefaultName) {
    TMessInfo h;
    h.DataType = kDataSmoothed;
    h.SampleRate = 48000;
    h.DateTime = test::kGoldenDate;
    h.Name.Set("named before");
    // The third point comes after the closing one at 24000 Hz and must not be written.
    const TTracePoint points[] = {{100, 1, 0}, {24000, 1, 0}, {99, 9, 9}};
    ASSERT_TRUE(SaveTraceFile(path("one.qld"), h, points));
    EXPECT_EQ(h.Name.Get(), std::string("one.qld ") + test::kGoldenDateText);
    // The header still carries the name from the first save. It has to be replaced again, or the
    // second file would be called "one.qld".
    ASSERT_TRUE(SaveTraceFile(path("two.qld"), h, points));
    EXPECT_EQ(h.Name.Get(), std::string("two.qld ") + test::kGoldenDateText);
    // The point at half the sample rate closes the curve.
    EXPECT_EQ(readFile(dir / "two.qld").size(), kMessInfoSize + 2 * kTracePointFileSize);
}

TEST_F(MeasurementFilesTest, WriterFailuresAreReportedAndLeaveTheOldFile) {
    // Keeps the wait for the lock short, since both writers below are meant to run into this
    // timeout.
    GetTraceSettings().SaveLockTimeoutMs = 50;
    const std::string target = copyGolden("saved_spectrum.qld", "old.qld");
    std::vector<TSpectrumBin> bins(16);
    TMessInfo h;
    h.DataType = kDataSpectrum;
    h.SampleRate = 48000;
    h.Count = 16;

    // Another thread holds the writing lock.
    platform::Event held(platform::EventReset::Manual, false);
    platform::Event done(platform::EventReset::Manual, false);
    // The thread sets held only once it owns the mutex and keeps it until done is set, so both
    // writers are certain to find the lock taken.
    std::thread holder([&] {
        auto lock = platform::CreateNamedMutex("Zorsavefft").object;
        platform::WaitForSingle(*lock, platform::kInfinite);
        held.Set();
        platform::WaitForSingle(done, platform::kInfinite);
        lock->Release();
    });
    platform::WaitForSingle(held, platform::kInfinite);
    EXPECT_FALSE(WriteFFTNormal(target, h, bins));
    const TTracePoint points[] = {{100, 1, 0}, {30000, 1, 0}};
    EXPECT_FALSE(SaveTraceFile(target, h, points));
    // Must come before the join: the thread waits for this event without a limit, so joining first
    // would never return.
    done.Set();
    holder.join();
    // Both attempts were aimed at an existing file, and a timeout must not truncate or replace it.
    EXPECT_EQ(readFile(target), readFile(golden("saved_spectrum.qld")));
    EXPECT_NE(logText().find("TO Filehandling 77"), std::string::npos);
    EXPECT_NE(logText().find("TO Filehandling 117"), std::string::npos);

    // A folder that does not exist; counts the arrays do not hold; no closing point.
    const std::string nowhere = path("no/such/folder/x.qld");
    EXPECT_FALSE(WriteFFTNormal(nowhere, h, bins));
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().text, test::T(40));
    EXPECT_EQ(messages.back().caption, nowhere);
    EXPECT_EQ(messages.back().icon, MessageIcon::Stop);
    // The header now claims 17 bins while the array has 16; writing by the header would read past
    // its end.
    h.Count = 17;
    EXPECT_FALSE(WriteFFTNormal(path("n.qld"), h, bins));
    // The last point at 200 Hz stays below 24000 Hz, half the sample rate, so the curve is not
    // closed.
    const TTracePoint open[] = {{100, 1, 0}, {200, 1, 0}};
    EXPECT_FALSE(SaveTraceFile(path("open.qld"), h, open));
    EXPECT_EQ(messages.back().text, test::T(39));
    EXPECT_EQ(messages.back().icon, MessageIcon::Information);
    std::vector<TTransferPoint> list(3);
    // A highest index of 3 needs four entries, but the list has three.
    EXPECT_FALSE(SaveBandList(path("b.qld"), h, list, 3));
    // Refused saves must not leave an empty or partial file behind.
    EXPECT_FALSE(platform::FileExists(path("n.qld")));
    EXPECT_FALSE(platform::FileExists(path("open.qld")));
    EXPECT_FALSE(platform::FileExists(path("b.qld")));
}

TEST_F(MeasurementFilesTest, DisplayNameFollowsTheLongshowSetting) {
    TMessInfo h;
    h.FilePath.Set("/data/a/curve.qld");
    h.Name.Set("Main L");
    // 0 shows the whole path, 1 the file name without its folder and 2 the name stored in the
    // header. Other values on either side of that range give an empty text.
    const std::pair<int, const char*> cases[] = {
        {0, "/data/a/curve.qld"}, {1, "curve.qld"}, {2, "Main L"}, {3, ""}, {-1, ""}};
    for (const auto& [longshow, want] : cases) {
        GetTraceSettings().Longshow = longshow;
        EXPECT_EQ(FileDisplayName(h), want) << longshow;
    }
}

TEST_F(MeasurementFilesTest, OverlayKeepsItsLevelOffsetAndSurvivesBadFiles) {
    OverlayCurve& overlay = Overlay();
    overlay = OverlayCurve{};
    // The offset belongs to the overlay and not to the file: a load replaces the header around it
    // but has to carry this value over.
    overlay.OverlayInfo.LevelOffset = 4.5;
    const std::string file = copyGolden("band_list.qld");
    ASSERT_TRUE(LoadOverlayFile(file));
    EXPECT_EQ(overlay.OverlayInfo.DataType, kDataBandList);
    EXPECT_EQ(overlay.OverlayInfo.LevelOffset, 4.5);
    EXPECT_EQ(overlay.OverlayBands.size(), 310u);
    // A successful load also remembers the file's folder as the trace directory.
    EXPECT_EQ(GetTraceSettings().TraceDir, dir.path().string());
    EXPECT_EQ(overlay.OverlayInfo.ZeroRef, 1.0);

    // An old spectrum switches the overlay smoothing mode on; a forced mode sets the smoothing.
    GetTraceSettings().OSmoothModus = 128 + 4;
    ASSERT_TRUE(LoadOverlayFile(copyGolden("old_v2.qfr")));
    EXPECT_EQ(GetTraceSettings().OSmoothModus, 1);
    EXPECT_EQ(overlay.OverlayInfo.Smoothing, 0);
    EXPECT_EQ(overlay.OverlayBins.size(), 16u);
    // Set again because the load before replaced it with 1. The 128 marks the mode as forced and
    // the rest is the smoothing: 4 goes into the overlay's header, and the setting
    // OverlaySmoothing becomes 3, one less.
    GetTraceSettings().OSmoothModus = 128 + 4;
    ASSERT_TRUE(LoadOverlayFile(copyGolden("smoothed.qld")));
    EXPECT_EQ(GetTraceSettings().OverlaySmoothing, 3);
    EXPECT_EQ(overlay.OverlayInfo.Smoothing, 4);
    EXPECT_EQ(overlay.OverlayPoints[309].freq, 48000.0);

    const TMessInfo before = overlay.OverlayInfo;
    const std::string whole = readFile(golden("band_list.qld"));
    // A whole header followed by 5 bytes, less than one band record.
    writeFile(dir / "bad.qld", whole.substr(0, kMessInfoSize + 5));
    EXPECT_FALSE(LoadOverlayFile(path("bad.qld")));
    EXPECT_FALSE(LoadOverlayFile(path("missing.qld")));
    // The bands still come from the first load. Neither the spectrum and the curve loaded since
    // nor the two failures have removed them.
    EXPECT_EQ(overlay.OverlayBands.size(), 310u);
    // A file of a kind the overlay cannot show empties its band list.
    for (const char* name : {"time_signal.qld", "mic.qmc"}) {
        // Filled again in each round, because the round before leaves the list empty and the check
        // would then prove nothing.
        overlay.OverlayBands.assign(310, TTransferPoint{});
        EXPECT_FALSE(LoadOverlayFile(copyGolden(name))) << name;
        EXPECT_TRUE(overlay.OverlayBands.empty()) << name;
    }
    // The header survives all the failed loads, including those that emptied the band list.
    EXPECT_TRUE(overlay.OverlayInfo == before);
    overlay = OverlayCurve{};
}

} // namespace
} // namespace quorvel
