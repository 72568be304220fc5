/*
 * Checks the reading and export of time signals, the loader for raw wave recordings, and the
 * arithmetic behind time windows, macros and sweep presets. The fixture tests start from sample
 * files that a Python script writes into a fresh directory, so the readers are measured against an
 * independent writer, and one export is read back by the same script. Damaged files are made by
 * patching bytes in copies of the good ones. The other tests need no script and mostly compare
 * results with numbers worked out by hand.
 */
#include "core/byte_io.h"
#include "mls/ir_display.h"
#include "mls/macro_frame.h"
#include "mls/raw_wave.h"
#include "mls/sweep_presets.h"
#include "mls/time_files.h"
#include "mls/time_window.h"
#include "platform/ini.h"
#include "support/oracle.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <locale>
#include <sstream>

namespace quorvel::test {
namespace {

class TimeFiles : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on missing sample
    // files; the script's log is shown as the reason.
    void SetUp() override {
        ASSERT_TRUE(runOracle("mls_time_files.py", {"write", dir.path().string()}, dir / "log"))
            << readFile(dir / "log");
    }
    std::string path(const char* name) const { return (dir / name).string(); }
    // GoogleTest builds a new fixture object for each test, so files that one test adds or damages
    // never reach another.
    TempDir dir;
};

TEST_F(TimeFiles, ReadsWhatPythonWrote) {
    const TTimeFileRead qtf = ReadTimeFile(path("signal.qtf"), kTimeFileQtf, 24, 45000.5);
    ASSERT_EQ(qtf.Status, TimeFileStatus::Ok);
    EXPECT_EQ(qtf.Samples.size(), 1024u);
    EXPECT_EQ(qtf.Header.Count, 1024);
    EXPECT_EQ(qtf.Header.SampleRate, 44100);
    EXPECT_EQ(qtf.Header.Mode, 5);
    EXPECT_EQ(qtf.Header.Resolution, 24);
    // Sample 13 is (13 % 7) · 0.125 = 6 · 0.125 = 0.75.
    EXPECT_DOUBLE_EQ(qtf.Samples[13], (13 % 7) * 0.125);

    const TTimeFileRead wav = ReadTimeFile(path("mono.wav"), kTimeFileWav, 24, 45000.5);
    ASSERT_EQ(wav.Status, TimeFileStatus::Ok);
    EXPECT_EQ(wav.Samples, (std::vector<double>{0, 100, -3000, 32767, -32768, 5}));
    EXPECT_EQ(wav.Header.SampleRate, 48000);
    // The wave file's own 16 bits are reported, although 24 is passed in.
    EXPECT_EQ(wav.Header.Resolution, 16);
    // The peak is found by magnitude: −32768 at index 4 beats 32767 at index 3.
    EXPECT_EQ(wav.PeakIndex, 4);

    const TTimeFileRead qld = ReadTimeFile(path("good.qld"), kTimeFileQld, 24, 45000.5);
    ASSERT_EQ(qld.Status, TimeFileStatus::Ok);
    EXPECT_EQ(qld.Samples, (std::vector<double>{0.0, 1.0, -0.5, 0.25}));
}

// Each refusal must carry its own status, return no samples at all, and lead to the right language
// text. Several statuses share text 715, so the status is checked separately from the text.
TEST_F(TimeFiles, RefusesWhatDoesNotFitAndGivesNoSamples) {
    struct Case {
        const char* file;
        int kind;
        TimeFileStatus status;
        int text;
    };
    const Case cases[] = {
        {"stereo.wav", kTimeFileWav, TimeFileStatus::Stereo, 14},
        {"eight.wav", kTimeFileWav, TimeFileStatus::NotSixteen, 18},
        {"toolong.qld", kTimeFileQld, TimeFileStatus::TooLong, 378},
        {"negative.qld", kTimeFileQld, TimeFileStatus::BadLength, 715},
        {"beyond.qld", kTimeFileQld, TimeFileStatus::BadLength, 715},
        {"rate0.qld", kTimeFileQld, TimeFileStatus::BadRate, 715},
        {"rate0.qtf", kTimeFileQtf, TimeFileStatus::BadRate, 715},
        {"absent.qld", kTimeFileQld, TimeFileStatus::Missing, 1127},
    };
    for (const Case& c : cases) {
        const TTimeFileRead r = ReadTimeFile(path(c.file), c.kind, 24, 0.0);
        EXPECT_EQ(r.Status, c.status) << c.file;
        EXPECT_TRUE(r.Samples.empty()) << c.file;
        EXPECT_EQ(TimeFileStatusTexts(r.Status).Text, c.text) << c.file;
    }
}

// A header number no recording can have, and a rate no measurement file can carry, make the
// file damaged for both readers of time signals: the MLS window's and the impulse display's,
// which keeps what it showed. An impulse taken from a wave file is saved as a measurement file,
// so a wave file's rate must be one too.
TEST_F(TimeFiles, RefusesHeadersAndRatesNoRecordingCanHave) {
    // Patches a copy and returns the path of the new file. The source stays intact, which lets
    // several cases start from the same good file.
    const auto damaged = [&](const char* from, const char* as, auto change) {
        std::string bytes = readFile(dir / from);
        change(
            std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
        writeFile(dir / as, bytes);
        return path(as);
    };
    // Turns a change to header fields into a change to bytes: the header is decoded from the front
    // of the file, altered and written back, while the samples behind it stay as they were. The
    // file must hold at least kMessInfoSize bytes.
    const auto header = [](std::function<void(TMessInfo&)> change) {
        // The change is captured by value because the returned lambda outlives the parameter it
        // came from.
        return [change](std::span<std::uint8_t> b) {
            TMessInfo h = DeserializeMessInfo(b.first<kMessInfoSize>());
            change(h);
            const MessInfoBytes out = SerializeMessInfo(h);
            std::copy(out.begin(), out.end(), b.begin());
        };
    };
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string file;
        int kind;
        TimeFileStatus status;
    };
    // Each case breaks one value only, so the status can be traced to it. Offset 24 is the sample
    // rate field of a plain WAVE header, and the .qtf rate is the double at offset 0. An
    // impossible rate gives BadHeader in a .qld file but BadRate in the other two kinds.
    const Case cases[] = {
        {damaged("good.qld", "date.qld", header([&](TMessInfo& h) { h.DateTime = kNaN; })),
         kTimeFileQld, TimeFileStatus::BadHeader},
        {damaged("good.qld", "offset.qld", header([](TMessInfo& h) { h.LevelOffset = 1e6; })),
         kTimeFileQld, TimeFileStatus::BadHeader},
        {damaged("good.qld", "level.qld", header([&](TMessInfo& h) { h.RefLevel = kNaN; })),
         kTimeFileQld, TimeFileStatus::BadHeader},
        {damaged("good.qld", "limit.qld",
                 header([](TMessInfo& h) { h.LowerFrequencyLimit = -5.0; })),
         kTimeFileQld, TimeFileStatus::BadHeader},
        {damaged("good.qld", "rate.qld", header([](TMessInfo& h) { h.SampleRate = 5000000; })),
         kTimeFileQld, TimeFileStatus::BadHeader},
        {damaged("mono.wav", "fast.wav", [](std::span<std::uint8_t> b) { PutU32(b, 24, 8043392); }),
         kTimeFileWav, TimeFileStatus::BadRate},
        {damaged("mono.wav", "slow.wav", [](std::span<std::uint8_t> b) { PutU32(b, 24, 8); }),
         kTimeFileWav, TimeFileStatus::BadRate},
        {damaged("signal.qtf", "fast.qtf", [](std::span<std::uint8_t> b) { PutF64(b, 0, 5e6); }),
         kTimeFileQtf, TimeFileStatus::BadRate},
    };
    // The control: the unpatched wave file reads well, so the refusals below come from the patched
    // rate.
    ASSERT_EQ(ReadTimeFile(path("mono.wav"), kTimeFileWav, 24, 0.0).Header.SampleRate, 48000);
    TIRDisplay display;
    ASSERT_TRUE(display.LoadFile(path("good.qld")));
    // A copy taken before the failing loads. The same display is used for all cases, so a refused
    // file that cleared or replaced its samples would show up here.
    const std::vector<double> shown = display.Samples();
    for (const Case& c : cases) {
        const TTimeFileRead r = ReadTimeFile(c.file, c.kind, 24, 0.0);
        EXPECT_EQ(r.Status, c.status) << c.file;
        EXPECT_TRUE(r.Samples.empty()) << c.file;
        EXPECT_EQ(TimeFileStatusTexts(r.Status).Text, 715) << c.file;
        if (c.kind != kTimeFileQtf) {
            EXPECT_FALSE(display.LoadFile(c.file)) << c.file;
            EXPECT_EQ(display.Samples(), shown) << c.file;
        }
    }
}

TEST(TimeFileKinds, ByExtensionWhateverItsCase) {
    EXPECT_EQ(TimeFileKind("/a/b.qtf"), kTimeFileQtf);
    EXPECT_EQ(TimeFileKind("b.Wav"), kTimeFileWav);
    EXPECT_EQ(TimeFileKind("b.QLD"), kTimeFileQld);
    EXPECT_EQ(TimeFileKind("b.txt"), kTimeFileNone);
}

TEST_F(TimeFiles, WaveExportScalesByThePeakWrittenAndPythonReadsIt) {
    const std::vector<double> x{0.25, -0.5, 0.1, 0.0};
    ASSERT_TRUE(SaveTimeWave(path("out.wav"), x, 44100));
    ASSERT_TRUE(
        runOracle("mls_time_files.py", {"readwav", path("out.wav"), path("out.txt")}, dir / "log"))
        << readFile(dir / "log");
    const std::vector<std::string> lines = readLines(dir / "out.txt");
    // One line for the format (one channel, two bytes a sample, 44100 Hz) and one for each of the
    // four samples. The third sample is 0.1 · 32766 / 0.5 = 6553.2, written as 6553.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "1 2 44100");
    // round(x · 32766 / 0.5): the peak −0.5 gives −32766.
    EXPECT_EQ(lines[1], "16383");
    EXPECT_EQ(lines[2], "-32766");
    EXPECT_EQ(lines[3], "6553");
    EXPECT_EQ(lines[4], "0");
}

// Silence has a peak of 0, which cannot serve as a divisor, and must still give zeros. With a peak
// of 1.0 the factor is 32766, so 0.5 becomes 16383.
TEST(WaveExport, SilenceGivesZerosAndValuesStayInRange) {
    EXPECT_EQ(WaveExportSamples(std::vector<double>{0.0, 0.0, 0.0}),
              (std::vector<std::int16_t>{0, 0, 0}));
    const std::vector<std::int16_t> v = WaveExportSamples(std::vector<double>{1.0, -1.0, 0.5});
    EXPECT_EQ(v, (std::vector<std::int16_t>{32766, -32766, 16383}));
}

// A comma as decimal separator for every stream of the process.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST_F(TimeFiles, PxdLinesUseThePointUnderACommaLocale) {
    // The locale takes ownership of the facet, so it is not deleted here. The global locale is
    // what newly made streams start with, and the call returns the one to put back.
    const std::locale previous = std::locale::global(std::locale(std::locale(), new CommaDecimal));
    const std::vector<double> x{0.5, -0.25, 1.5e-7};
    const int result = ExportPxd(16, 3, 48000, path("out.pxd"), x, "Test Export", 45000.25);
    // Restored before the first assertion, since a failing ASSERT leaves the function and would
    // pass the comma on to later tests.
    std::locale::global(previous);
    ASSERT_EQ(result, 0);
    const std::string text = readFile(dir / "out.pxd");
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        // This also ends the loop on a bad file: npos + 2 wraps round to 1, and the search would
        // start over forever.
        ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    // 124 lines of heading and one for each of the 3 samples. The check must come before the
    // indexing below.
    ASSERT_EQ(lines.size(), 127u);
    // Line numbers count from 1. The values with decimals are the ones a comma would spoil, and
    // 1.5E-7 also fixes the exponent's form: a capital E and no padding zero.
    const std::pair<int, std::string> expected[] = {
        {1, "Test Export"},
        {4, "3"},
        {7, "48000"},
        {8, "16"},
        {20, "T"},
        {21, "2.0"},
        {38, "Time Domain[A]"},
        {39, "Pa/V"},
        {45, "0.01"},
        {49, ""},
        {55, "0.1"},
        {88, "T"},
        {96, "0"},
        {97, "-0.002"},
        {106, "0.19"},
        {112, "1"},
        {113, "45000.25"},
        {114, ""},
        {115, "sec"},
        {116, path("out.pxd")},
        {120, "3"},
        {121, "****Display Weighting Data****"},
        {123, "****Measured Data****"},
        {124, "Pa/V"},
        {125, "0.5"},
        {126, "-0.25"},
        {127, "1.5E-7"},
    };
    for (const auto& [number, value] : expected)
        EXPECT_EQ(lines[static_cast<std::size_t>(number - 1)], value) << "line " << number;
}

// Each sample holds its own index, so an output value tells where it came from: the last 200 of
// 1000 move to the front, 800 comes first, and 0 follows at position 200.
TEST(RawRecord, RotatesTheRecordsOwnLastSamplesToTheFront) {
    std::vector<double> record(1000);
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<double>(i);
    const std::vector<double> out = RotateRawRecord(record);
    ASSERT_EQ(out.size(), 1000u);
    EXPECT_EQ(out[0], 800.0);
    EXPECT_EQ(out[199], 999.0);
    EXPECT_EQ(out[200], 0.0);
    EXPECT_EQ(out[999], 799.0);
}

TEST_F(TimeFiles, RawLoaderStaysInsideBufferAndDataChunk) {
    const TRawWaveInfo info = ReadRawWaveInfo(path("raw_stereo.wav"));
    ASSERT_TRUE(info.Ok);
    EXPECT_EQ(info.Channels, 2);
    EXPECT_EQ(info.Frames, 3000);
    // A length beyond the buffer is limited to it; the offset never goes negative.
    EXPECT_EQ(RawWaveExponent(22), 19);
    // 2^12 = 4096 samples are more than the 3000 frames, so the difference is negative and the
    // largest offset is 0.
    EXPECT_EQ(RawWaveMaxOffset(info.Frames, 12), 0);
    EXPECT_EQ(RawWaveMaxOffset(info.Frames, 10), 3000 - 1024);
    std::vector<double> out;
    // Channel 1 holds the negated frame number. From offset 2500 only 3000 − 2500 = 500 frames are
    // left, so positions 0 to 499 come from the file and the rest of the 4096 is filled with
    // zeros.
    ASSERT_EQ(LoadRawWaveSamples(path("raw_stereo.wav"), info, 12, 2500, 1, out),
              RawWaveStatus::Ok);
    ASSERT_EQ(out.size(), 4096u);
    EXPECT_EQ(out[0], -2500.0);
    EXPECT_EQ(out[499], -2999.0);
    EXPECT_EQ(out[500], 0.0); // past the data chunk's end
    EXPECT_EQ(out[4095], 0.0);
    // The vector still holds the previous result and must be resized. Exponent 22 is cut to 19,
    // giving 2^19 = 524288 samples.
    ASSERT_EQ(LoadRawWaveSamples(path("raw_stereo.wav"), info, 22, 0, 0, out), RawWaveStatus::Ok);
    EXPECT_EQ(out.size(), 524288u);
    EXPECT_EQ(out[2999], 2999.0);
}

TEST(TimeWindowKeys, KeyTable) {
    using platform_keys = std::uint16_t;
    constexpr platform_keys kPgUp = 0x21, kPgDn = 0x22, kEnd = 0x23, kHome = 0x24, kLeft = 0x25,
                            kRight = 0x27;
    constexpr std::int32_t n = 1000;
    struct Case {
        std::uint16_t key;
        int shift;
        std::int32_t cursor;
        std::int32_t expected;
    };
    // The cursor stays within 1 to n − 1 = 999. Page keys move it by 10; arrows by 1, by 10 with
    // shift value 1, and by 100 with 4, so 950 + 100 stops at 999. End goes one sample inside the
    // left border (301), Home one inside the right (699). T leaves the cursor where it is but
    // still counts as handled.
    const Case cases[] = {
        {kPgUp, 0, n - 5, n - 1}, {kPgUp, 0, 500, 510},    {kPgDn, 0, 11, 1},
        {kPgDn, 0, 500, 490},     {kLeft, 4, 50, 1},       {kLeft, 1, 10, 1},
        {kLeft, 0, 1, 1},         {kLeft, 1, 500, 490},    {kRight, 0, 998, 999},
        {kRight, 1, 995, n - 1},  {kRight, 4, 950, n - 1}, {kRight, 4, 100, 200},
        {kEnd, 0, 500, 301},      {kHome, 0, 500, 699},    {'T', 0, 500, 500},
    };
    for (const Case& c : cases) {
        TTimeWindowState s{300, 700, c.cursor, false};
        ASSERT_TRUE(MoveByKey(c.key, c.shift, TTimeTool::Cursor, n, s));
        EXPECT_EQ(s.Cursor, c.expected) << "key " << c.key << " at " << c.cursor;
        // The borders give way to the cursor: in the case that ends at 200, the left border starts
        // at 300 and has to move down with it.
        EXPECT_LE(s.Left, s.Cursor);
        EXPECT_GE(s.Right, s.Cursor);
        EXPECT_TRUE(s.Editable);
    }
    // One state runs through all the calls below. The two refused keys must leave it alone, or the
    // borders would not end at 701 and 290; moving a border leaves the cursor at 500.
    TTimeWindowState s{300, 700, 500, true};
    EXPECT_FALSE(MoveByKey('X', 0, TTimeTool::Cursor, n, s));
    EXPECT_FALSE(MoveByKey(kLeft, 0, TTimeTool::CutLeft, n, s));
    ASSERT_TRUE(MoveByKey(kRight, 0, TTimeTool::MoveRight, n, s));
    EXPECT_EQ(s.Right, 701);
    ASSERT_TRUE(MoveByKey(kLeft, 1, TTimeTool::MoveLeft, n, s));
    EXPECT_EQ(s.Left, 290);
    EXPECT_EQ(s.Cursor, 500);
}

TEST(TimeWindowPresets, StoringAndApplyingAgree) {
    // For type 0, Pre is the start counted from sample 200 and Post is the length: (1160 − 200) /
    // 48000 s = 20000 µs and (1640 − 1160) / 48000 s = 10000 µs.
    const TUserWindow w0 = StoreTimeWindow(0, 1160, 1640, 0, 0, 48000);
    EXPECT_EQ(w0.Pre, 20000);
    EXPECT_EQ(w0.Post, 10000);
    // Validating it again gives the borders back.
    const TTimeWindowSamples back = ValidateTimeWindow(w0, 48000, 48000);
    EXPECT_EQ(back.Start, 1160);
    EXPECT_EQ(back.Length, 480);
    // For type 1 both times are measured from the peak, whose position 1000 also counts from
    // sample 200, so it lies at 1200 in the borders' terms. 200 / 48000 s is 4166.7 µs, rounded to
    // 4167.
    const TUserWindow w1 = StoreTimeWindow(1, 1000, 2000, 1000, 0, 48000);
    EXPECT_EQ(w1.Pre, 4167);   // 200 samples before the peak
    EXPECT_EQ(w1.Post, 16667); // 800 after it
}

TEST(TimeWindowBand, NarrowBandsOpenTheMenu) {
    // The band is 5 pixels wide. At 10 samples a pixel that is 50 samples, so it is the width on
    // screen that refuses it.
    EXPECT_FALSE(BandToBorders(100, 105, 1000, 0, 10000).Valid);
    // Dragged from right to left: the ends are put in order, and 10000 samples over 1000 pixels
    // turn 100 and 400 into 1000 and 4000.
    const TBandBorders b = BandToBorders(400, 100, 1000, 0, 10000);
    ASSERT_TRUE(b.Valid);
    EXPECT_EQ(b.Left, 1000);
    EXPECT_EQ(b.Right, 4000);
    // Ends fewer than 6 samples apart are no window.
    EXPECT_FALSE(BandToBorders(0, 10, 1000, 0, 20).Valid);
}

// Both times count together: 1000 + 42000 = 43000 µs exceeds the 42667 µs of a 2048-point FFT. For
// code 100 the signal's length is the limit instead, and 65536 samples last 1365 ms. With the
// first argument true, a window longer than both still passes.
TEST(MacroFrame, WindowFitsTheFftAndTheSignal) {
    EXPECT_TRUE(MacroWindowFits(false, 1000, 20000, 0, 16384, 48000)); // 42.7 ms FFT
    EXPECT_FALSE(MacroWindowFits(false, 1000, 42000, 0, 16384, 48000));
    EXPECT_TRUE(MacroWindowFits(true, 1000, 420000, 0, 16384, 48000));
    EXPECT_FALSE(MacroWindowFits(false, 0, 400000, 100, 16384, 48000)); // signal 341 ms
    EXPECT_TRUE(MacroWindowFits(false, 0, 400000, 100, 65536, 48000));
    const TMacroWindowTimes t = SmoothFftWindowTimes(48000);
    // The two times add up to 682667 µs, which is 32768 samples at 48000 Hz.
    EXPECT_EQ(t.Pre, 400);
    EXPECT_EQ(t.Post, 682267);
}

TEST(SweepPresets, DefaultsStoreAndPeriod) {
    TempDir dir;
    const std::string file = (dir / "s.ini").string();
    TSweepPresets p;
    p.Load(file);
    // The defaults differ only in duration, which doubles with each preset: 2000, 4000, 8000 and
    // so on.
    for (int n = 0; n < kSweepPresetCount; ++n)
        EXPECT_EQ(p.Preset(n), (TSweepPreset{20, 20000, 2000 << n}));
    p.SetPreset(1, {250, 7500, 3000});
    ASSERT_TRUE(p.Save(file));
    TSweepPresets q;
    q.Load(file);
    EXPECT_EQ(q.Preset(1), (TSweepPreset{250, 7500, 3000}));
    // The section number is the preset's index counted from 0, so preset 3 holds 2000 << 3 =
    // 16000. It was never set, which shows that Save writes the unchanged presets too.
    EXPECT_EQ(platform::IniFile(file).ReadInteger("Sweepsignal3", "Zeit", 0), 16000);
    // The duration is in milliseconds: 2000 · 48000 / 1000 = 96000 samples.
    EXPECT_EQ(SweepPeriodSamples(2000, 48000), 96000);
    EXPECT_EQ(SweepPeriodSamples(1234, 44100), 54419); // 54419.4
    EXPECT_EQ(SweepFrequencyStep(250), 10);
    EXPECT_EQ(SweepFrequencyStep(2500), 100);
}

} // namespace
} // namespace quorvel::test
