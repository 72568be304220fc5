/*
 * Exercises the object that holds one broadband record and eight octave band records of room
 * values: filling it, deriving the Schroeder frequency, saving and loading the copy file of fixed
 * size, and printing the report. A stored golden file pins the file format: it is loaded, compared
 * field by field and serialised back to the same bytes. The expected report is put together here
 * from its line layout and finished number texts. The ISO switch is a global setting, so the tests
 * that depend on it set it themselves.
 */
#include "room/akustik_werte.h"

#include "dsp/room_decay.h"
#include "platform/date_time.h"
#include "platform/text.h"
#include "room_test_support.h"
#include "traces/file_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

namespace quorvel {
namespace {

using test::RoomTest;

// Hands out the bytes, so a test can patch or cut its own copy and leave the stored file alone.
std::string goldenCopyFile() {
    return test::readFile(std::string(QUORVEL_TEST_DIR) + "/data/room/room_copy.qld");
}

TRoomBandValues values(double freq, double t, double c50, double d50, double ts) {
    return {freq, t, t * 1.02, t * 0.9, c50, d50, c50 + 2.0, d50 + 0.1, ts};
}

TEST_F(RoomTest, NewObjectHoldsNothing) {
    TAkustikWerte w;
    EXPECT_EQ(w.Info().DataType, kDataEmpty);
    EXPECT_TRUE(w.Info().FilePath.Empty());
    // In a record not yet filled the times are 0, while levels, shares and the centre time are
    // -200.
    const TRoomBandValues none{0.0, 0.0, 0.0, 0.0, -200.0, -200.0, -200.0, -200.0, -200.0};
    EXPECT_EQ(w.GetFull(), none);
    for (int k = 0; k < TAkustikWerte::BandCount(); ++k)
        EXPECT_EQ(w.GetBand(k), none) << k;
    EXPECT_EQ(TAkustikWerte::BandCount(), 8);
    EXPECT_EQ(w.SchroederFrequency(1000.0), -1.0);
    EXPECT_EQ(w.SchroederText(1000.0), "---");
    for (const int k : {-1, 8, 100}) {
        // An index outside 0 to 7 gives a default record with Freq -1, which tells it from an
        // unfilled band, whose Freq is 0.
        TRoomBandValues only;
        only.Freq = -1.0;
        EXPECT_EQ(w.GetBand(k), only) << k;
    }
}

TEST_F(RoomTest, BandCentres) {
    const double want[] = {62.5, 125, 250, 500, 1000, 2000, 4000, 8000};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(RoomBandCentre(k), want[k]);
}

TEST_F(RoomTest, SetValues) {
    TMessInfo header = EmptyMessInfo();
    header.Name.Set("Hall");
    header.SampleRate = 44100;
    std::vector<TRoomBandValues> bands;
    for (int k = 0; k < 8; ++k)
        bands.push_back(values(RoomBandCentre(k), 1.0 + k, -2.0, 0.4, 0.08));
    TAkustikWerte w;
    // The third argument is the index of the last band, not a count: 7 goes with eight records.
    ASSERT_TRUE(w.SetValues(header, values(0.0, 1.5, 1.0, 0.5, 0.07), 7, bands));
    EXPECT_EQ(w.Info().DataType, kDataRoomValues);
    EXPECT_EQ(w.Info().Name.Get(), "Hall");
    EXPECT_EQ(w.Info().SampleRate, 44100);
    EXPECT_EQ(w.GetFull().T30, 1.5);
    EXPECT_EQ(w.GetBand(7), bands[7]);

    // Index 8 is refused although nine records are there to back it, because the object has room
    // for eight bands. The refused call leaves it empty.
    TAkustikWerte tooMany;
    std::vector<TRoomBandValues> nine(9);
    EXPECT_FALSE(tooMany.SetValues(header, values(0.0, 1.5, 1.0, 0.5, 0.07), 8, nine));
    EXPECT_EQ(tooMany.Info().DataType, kDataEmpty);
    // A count beyond the bands given is refused instead of read past them.
    EXPECT_FALSE(
        tooMany.SetValues(header, values(0.0, 1.5, 1.0, 0.5, 0.07), 7, std::span(nine).first(5)));
}

TEST_F(RoomTest, SchroederFrequency) {
    struct Case {
        double t30, t20, volume;
        bool iso;
        double want;
    };
    // The wanted value is 2000 sqrt(T / V) with V in cubic metres. With the ISO switch off the
    // volume is taken as cubic yards and divided by 1.308, so 1308 counts as 1000. Without a
    // positive decay time or a positive volume the answer is -1.
    const Case cases[] = {
        {1.0, 0.0, 1000.0, true, 2000.0 * std::sqrt(1.0 / 1000.0)},
        {1.0, 0.0, 1308.0, false, 2000.0 * std::sqrt(1.0 / 1000.0)}, // cubic yards
        {-0.01, 2.0, 500.0, true, 2000.0 * std::sqrt(2.0 / 500.0)},  // T20 stands in
        {0.0, 0.0, 500.0, true, -1.0},
        {1.0, 1.0, 0.0, true, -1.0},
        {1.0, 1.0, -3.0, true, -1.0},
    };
    for (const Case& c : cases) {
        // The switch outlives the case that set it, so each case sets it before asking; otherwise
        // the case before would decide the unit.
        GlobalSettings().Reg.ISO = c.iso;
        TAkustikWerte w;
        TRoomBandValues full;
        full.T30 = c.t30;
        full.T20 = c.t20;
        std::vector<TRoomBandValues> bands(8);
        ASSERT_TRUE(w.SetValues(EmptyMessInfo(), full, 7, bands));
        EXPECT_NEAR(w.SchroederFrequency(c.volume), c.want, 1e-9) << c.t30 << " " << c.volume;
    }
    GlobalSettings().Reg.ISO = false;
    // The same 1 s decay serves both texts below. They show the volume in the unit it was given
    // in, 1308 and not the converted 1000, and their last token follows the switch: T1265 when it
    // is off, T1264 when it is on.
    TAkustikWerte w;
    TRoomBandValues full;
    full.T30 = 1.0;
    std::vector<TRoomBandValues> bands(8);
    ASSERT_TRUE(w.SetValues(EmptyMessInfo(), full, 7, bands));
    // 63.2 Hz rounds to 63.
    EXPECT_EQ(w.SchroederText(1308.0), "T1263 63Hz, T1262 1308 T1265");
    GlobalSettings().Reg.ISO = true;
    // 2000 sqrt(1/62.5) = 253 Hz; round(62.5) is 62.
    EXPECT_EQ(w.SchroederText(62.5), "T1263 253Hz, T1262 62 T1264");
}

TEST_F(RoomTest, NumberTexts) {
    EXPECT_EQ(FormatDecayTime(2, 1.2345), "1.23s");
    EXPECT_EQ(FormatDecayTime(1, 2.345), "2.3s");
    // Neither 0 nor kRoomNoValue is a decay time, so both print as dashes and not as a number of
    // seconds.
    EXPECT_EQ(FormatDecayTime(2, 0.0), "---");
    EXPECT_EQ(FormatDecayTime(2, kRoomNoValue), "---");
}

TEST_F(RoomTest, Titles) {
    TMessInfo header = EmptyMessInfo();
    header.FilePath.Set("C:\\Rooms\\hall.QLD");
    header.DateTime = *platform::EncodeDateTime({2024, 3, 5, 14, 7, 9, 0});
    // Without a name the title is the last part of the path, which has to be split at backslashes
    // whatever separator the platform itself uses.
    EXPECT_EQ(MessInfoTitle(header), "hall.QLD");
    TAkustikWerte w;
    ASSERT_TRUE(w.SetValues(header, {}, 7, std::vector<TRoomBandValues>(8)));
    // The object's title adds date and time to a bare file name; a name that has been set stands
    // alone, as the checks below show.
    EXPECT_EQ(w.Title(), "hall.QLD: " + platform::DateTimeToStr(header.DateTime));
    header.Name.Set("Main hall");
    EXPECT_EQ(MessInfoTitle(header), "Main hall");
    ASSERT_TRUE(w.SetValues(header, {}, 7, std::vector<TRoomBandValues>(8)));
    EXPECT_EQ(w.Title(), "Main hall");
    TMessInfo copy;
    CopyMessInfo(copy, header);
    EXPECT_EQ(copy, header);
}

TEST_F(RoomTest, CopyFileFromAnIndependentWriter) {
    const std::string golden = goldenCopyFile();
    ASSERT_EQ(golden.size(), kRoomCopyFileSize);
    const std::string path = (dir / "golden.qld").string();
    // The golden bytes go into the fixture's folder first, so loading and saving never touch the
    // stored test data.
    test::writeFile(path, golden);

    TAkustikWerte w;
    ASSERT_TRUE(w.LoadFromFile(path));
    EXPECT_EQ(w.Info().Name.Get(), "Saal \u00e9");
    // This path comes out of the header in the file. It is not the name the file was loaded by,
    // which ends in golden.qld.
    EXPECT_EQ(w.Info().FilePath.Get(), "C:\\Rooms\\Grosser Saal.QLD");
    EXPECT_EQ(w.Info().SampleRate, 48000);
    EXPECT_EQ(w.Info().Count, 131071);
    EXPECT_EQ(w.GetFull(),
              (TRoomBandValues{0.0, 1.234, 1.25, 1.1, -1.5, 0.4146, 0.25, 0.5144, 0.0921}));
    EXPECT_EQ(w.GetBand(0).Freq, 62.5);
    EXPECT_EQ(w.GetBand(7).Freq, 8000.0);
    EXPECT_EQ(w.GetBand(3).T30, kRoomNoValue);
    EXPECT_DOUBLE_EQ(w.GetBand(2).T20, 1.5);

    // Written again, byte for byte the same.
    const auto bytes = w.Serialize();
    // This comparison has to come before SaveToFile, which replaces the path in the header and
    // with it the bytes that Serialize gives.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), golden);
    // Saved under another name: the file is the same apart from the stored file name.
    const std::string saved = (dir / "saved.qld").string();
    ASSERT_TRUE(w.SaveToFile(saved));
    TAkustikWerte again;
    ASSERT_TRUE(again.LoadFromFile(saved));
    EXPECT_EQ(again.Info().FilePath.Get(), saved);
    EXPECT_EQ(again.GetFull(), w.GetFull());
    const std::string savedBytes = test::readFile(saved);
    ASSERT_EQ(savedBytes.size(), kRoomCopyFileSize);
    // The file name field fills the first 256 bytes, and it is the one part that saving under
    // another name may change.
    EXPECT_EQ(savedBytes.substr(256), golden.substr(256));
    // Save writes to the stored name.
    std::filesystem::remove(saved);
    // With the file removed just before, the bytes read below can only come from this call and not
    // from the SaveToFile above.
    ASSERT_TRUE(again.Save());
    EXPECT_EQ(test::readFile(saved), savedBytes);
}

TEST_F(RoomTest, LongPathsAreWrittenWhereAsked) {
    // The header keeps 255 characters of the name, but the file goes to the full path.
    const std::filesystem::path folder = dir / std::string(200, 'f');
    std::filesystem::create_directories(folder);
    // The folder name of 200 characters and the file name of 104 pass 255 together, however short
    // the fixture's own path is, while each stays within the 255 that common file systems allow
    // for one name.
    const std::string path = (folder / (std::string(100, 'n') + ".qld")).string();
    ASSERT_GT(path.size(), 255u);
    TAkustikWerte w;
    ASSERT_TRUE(w.SetValues(EmptyMessInfo(), {}, 7, std::vector<TRoomBandValues>(8)));
    ASSERT_TRUE(w.SaveToFile(path));
    EXPECT_EQ(w.Info().FilePath.Get(), path.substr(0, 255));
    EXPECT_EQ(test::readFile(path).size(), kRoomCopyFileSize);
    // The header of this file holds a cut name, yet it loads, because loading goes by the path
    // passed in.
    TAkustikWerte loaded;
    EXPECT_TRUE(loaded.LoadFromFile(path));
}

TEST_F(RoomTest, RefusedCopyFilesChangeNothing) {
    const std::string golden = goldenCopyFile();
    std::string wrongType = golden;
    // This byte belongs to the data type in the header. The size stays right, so a check of the
    // length alone would let this case through.
    wrongType[1833] = 2;
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The length has to match exactly: a file one byte too long is refused like one that is a byte
    // short.
    const Case cases[] = {
        {"data type 2", wrongType},
        {"one byte short", golden.substr(0, golden.size() - 1)},
        {"header only", golden.substr(0, kMessInfoSize)},
        {"one byte long", golden + "x"},
        {"empty", ""},
    };
    TMessInfo header = EmptyMessInfo();
    header.Name.Set("Before");
    const TRoomBandValues full = values(0.0, 0.7, 1.0, 0.5, 0.05);
    for (const Case& c : cases) {
        const std::string path = (dir / "refused.qld").string();
        test::writeFile(path, c.bytes);
        // A new object for each case, filled with known values, so what is still there after the
        // refusal cannot come from the case before.
        TAkustikWerte w;
        ASSERT_TRUE(w.SetValues(header, full, 7, std::vector<TRoomBandValues>(8)));
        EXPECT_FALSE(w.LoadFromFile(path)) << c.what;
        EXPECT_EQ(w.Info().Name.Get(), "Before") << c.what;
        EXPECT_EQ(w.GetFull(), full) << c.what;
    }
    TAkustikWerte w;
    EXPECT_FALSE(w.LoadFromFile((dir / "missing.qld").string()));
    EXPECT_FALSE(w.LoadFromFile(dir.path().string())); // a folder
    // Saving does not create missing folders; it reports failure.
    EXPECT_FALSE(w.SaveToFile((dir / "no" / "such" / "folder.qld").string()));
}

// The report's lines, as the report describes them, with the header lines of the traces unit.
std::string reportOf(const TAkustikWerte& w, const std::vector<std::string>& blocks,
                     const std::string& schroeder) {
    // Takes nine blocks: blocks[0] is the broadband one, and blocks[1] to blocks[8] follow the
    // band headings in order. The Schroeder line is passed in complete with its line end, or empty
    // when the report has none.
    std::string out =
        "***T804***\r\n\r\n" + platform::DateTimeToStr(w.Info().DateTime) + "\r\n\r\n";
    // An empty name drops the whole line; no blank line takes its place.
    if (!w.Info().Name.Empty()) out += w.Info().Name.Get() + "\r\n";
    out += InfoDateModeLine(w.Info()) + "\r\n" + InfoTypeLine(w.Info()) + "\r\n\r\n";
    const char* const stars = "************************\r\n";
    out += std::string(stars) + "* T643\r\n" + stars + "\r\n" + blocks[0] + schroeder;
    // The 62.5 Hz band is headed "62", without its fraction.
    const char* const heads[] = {"62", "125", "250", "500", "1000", "2000", "4000", "8000"};
    for (int k = 0; k < 8; ++k)
        out += std::string("\r\n") + stars + "* " + heads[k] + "Hz\r\n" + stars + "\r\n" +
               blocks[k + 1];
    return out;
}

// The values arrive as finished texts with their units, so only labels, padding and line ends are
// fixed here.
std::string block(const char* t30, const char* t20, const char* edt, const char* c50,
                  const char* d50, const char* c80, const char* d80, const char* ts) {
    return std::string("   RT60(30): ") + t30 + "\r\n   RT60(20): " + t20 +
           "\r\n   EDT:      " + edt + "\r\n   C50:      " + c50 + "\r\n   D50:      " + d50 +
           "\r\n   C80:      " + c80 + "\r\n   D80:      " + d80 + "\r\n   Ts:       " + ts +
           "\r\n";
}

TEST_F(RoomTest, ReportOfANewObject) {
    // The broadband record and the eight bands are all unfilled, so nine equal blocks are
    // expected. A share of -200 is -20000 %, printed as -2E4%, and -200 s is -200000 ms, printed
    // as -2E5ms. With no decay time there is no Schroeder line either, although a volume is given.
    TAkustikWerte w;
    // The scaled D50, D80 and Ts need more than three digits: exponent form.
    const std::string none =
        block("---", "---", "---", "-200.00dB", "-2E4%", "-200.00dB", "-2E4%", "-2E5ms");
    const std::string want = reportOf(w, std::vector<std::string>(9, none), "");
    EXPECT_EQ(w.ReportText(2, 1000.0), want);
    // The name has no extension, so SaveAsText adds ".txt", and the file is read back under the
    // longer name.
    const std::string path = (dir / "report").string();
    ASSERT_TRUE(w.SaveAsText(path, 2, 1000.0));
    EXPECT_EQ(test::readFile(path + ".txt"), want);
}

TEST_F(RoomTest, ReportOfAnEvaluation) {
    const std::string path = (dir / "golden.qld").string();
    test::writeFile(path, goldenCopyFile());
    TAkustikWerte w;
    ASSERT_TRUE(w.LoadFromFile(path));
    std::vector<std::string> blocks = {
        block("1.23s", "1.25s", "1.10s", "-1.50dB", "41%", "0.25dB", "51%", "92ms")};
    // A row is a band, from 62.5 Hz upwards, and the columns follow the parameters of block().
    const char* const bands[8][8] = {
        {"2.00s", "1.90s", "1.70s", "-6.00dB", "20%", "-3.00dB", "30%", "150ms"},
        {"1.80s", "1.70s", "1.50s", "-5.00dB", "25%", "-2.00dB", "35%", "140ms"},
        {"1.60s", "1.50s", "1.30s", "-4.00dB", "30%", "-1.00dB", "40%", "130ms"},
        // The values the evaluation could not determine (-0.01) are no numbers to print.
        {"---", "---", "---", "---", "---", "---", "---", "---"},
        {"1.20s", "1.10s", "0.90s", "-2.00dB", "40%", "1.00dB", "50%", "110ms"},
        {"1.00s", "0.90s", "0.70s", "-1.00dB", "45%", "2.00dB", "55%", "100ms"},
        {"0.80s", "0.70s", "0.50s", "0.00dB", "50%", "3.00dB", "60%", "90ms"},
        {"0.60s", "0.50s", "0.30s", "1.00dB", "55%", "4.00dB", "65%", "80ms"},
    };
    for (const auto& b : bands)
        blocks.push_back(block(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]));
    // 2000 sqrt(1.234 / 200) = 157.1 Hz.
    const std::string want = reportOf(w, blocks, "   T1263 157Hz (T1262 200 T1264)\r\n");
    EXPECT_EQ(w.ReportText(2, 200.0), want);
    // A path with an extension is taken as it is.
    const std::string named = (dir / "report.lst").string();
    ASSERT_TRUE(w.SaveAsText(named, 2, 200.0));
    // ReportText gives UTF-8 but the file is written in Windows-1252, so the expected text is
    // converted before the comparison.
    EXPECT_EQ(test::readFile(named), platform::Utf8ToCp1252(want)); // "é" as one byte
    EXPECT_FALSE(w.SaveAsText((dir / "no" / "folder.txt").string(), 2, 200.0));
}

} // namespace
} // namespace quorvel
