#include "traces/mic_correction.h"

#include "core/byte_io.h"
#include "trace_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel {
namespace {

using test::readFile;
using test::writeFile;

constexpr double kBin = 48000.0 / 32768.0;

class MicCorrectionTest : public test::TraceTest {
protected:
    void SetUp() override {
        TraceTest::SetUp();
        resetState();
        GetTraceUi().AddRecentFile = [this](RecentFileList list, const std::string& path) {
            recent.emplace_back(list, path);
        };
    }
    void TearDown() override {
        resetState();
        TraceTest::TearDown();
    }
    static void resetState() {
        MicCorrectionState& s = MicCorrection();
        s.MicCalInfo = EmptyMessInfo();
        s.MicCorrectionTable.fill({});
        s.MicCorrectionBins.assign(kMicCorrectionBinCount, {});
        s.MicCalFolder.clear();
    }
    // Marks the tables so that a test can see they were not touched.
    static void markTables() {
        MicCorrection().MicCorrectionTable.fill({7, 7, 7});
        MicCorrection().MicCorrectionBins.assign(kMicCorrectionBinCount, {7, 7});
    }
    static bool tablesMarked() {
        const MicCorrectionState& s = MicCorrection();
        return s.MicCorrectionTable[0].freq == 7 && s.MicCorrectionTable[309].mag == 7 &&
               s.MicCorrectionBins[0].mag == 7 && s.MicCorrectionBins[65535].phase == 7;
    }
    TMessInfo infoFor(const std::string& file) {
        TMessInfo info = EmptyMessInfo();
        info.FilePath.Set(file);
        return info;
    }
    std::vector<std::pair<RecentFileList, std::string>> recent;
};

// ".QMC" points at 100 Hz * 2^i up to 25600 Hz, levels 0 dB and -6.0206 dB in turn.
TEST_F(MicCorrectionTest, LoadsCalibrationFileIntoBothTables) {
    const std::string file = copyGolden("mic.qmc");
    TMessInfo& info = MicCorrection().MicCalInfo;
    info.FilePath.Set(file);
    ASSERT_EQ(LoadMicCalFile(info, 48000), kMicLoaded);
    EXPECT_EQ(info.DataType, kDataSmoothed);
    EXPECT_EQ(info.Shown, 0); // loading leaves the correction switched off
    EXPECT_EQ(info.Mode, kModeOldFile);
    EXPECT_EQ(info.Name.Get(), "mic.qmc");
    EXPECT_EQ(info.SampleRate, 48000);
    EXPECT_EQ(info.RefLevel, 1.0);
    EXPECT_EQ(info.ZeroRef, 1.0);
    EXPECT_EQ(info.FilePath.Get(), file);
    EXPECT_EQ(MicCorrection().MicCalFolder, dir.path().string());
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].first, RecentFileList::MICCal);

    const auto& table = MicCorrection().MicCorrectionTable;
    EXPECT_EQ(table[0].freq, 100.0);
    EXPECT_EQ(table[0].mag, 1.0);
    EXPECT_NEAR(table[1].mag, 0.5, 1e-6); // -6.0206 dB
    EXPECT_EQ(table[8].freq, 25600.0);
    EXPECT_EQ(table[9].freq, 0.0);

    // Bin 0 is (0, 0); below the first point (bins 1..68 lie below 100 Hz) factor 1, phase 0.
    const auto& bins = MicCorrection().MicCorrectionBins;
    EXPECT_EQ(bins[0].mag, 0.0);
    for (int i = 1; i <= 68; ++i)
        ASSERT_EQ(bins[i].mag, 1.0) << i;
    EXPECT_EQ(bins[68].phase, 0.0);
    // The segment 100..200 Hz starts at bin 69 and falls over round(100 / d) = 68 bins.
    const double step = (1.0 - table[1].mag) / 68;
    EXPECT_EQ(bins[69].mag, 1.0);
    EXPECT_NEAR(bins[69 + 34].mag, 1.0 - 34 * step, 1e-12);
    EXPECT_NEAR(bins[69 + 34].phase, 0.0 - 34 * (0.0 - 0.05) / 68, 1e-12);
    // The last segment (12800 Hz on, to a point beyond fs/2) runs on to fs: bins up to 32767.
    const int first = static_cast<int>(std::ceil(12800 / kBin));
    const double lastStep = (table[7].mag - table[8].mag) / std::round((48000 - 12800) / kBin);
    EXPECT_NEAR(bins[16384].mag, table[7].mag - (16384 - first) * lastStep, 1e-12);
    EXPECT_NE(bins[32767].mag, 0.0);
    EXPECT_EQ(bins[32768].mag, 0.0);
}

TEST_F(MicCorrectionTest, LoadsCorrectionFileWithLinearMagnitudes) {
    TMessInfo info = infoFor(copyGolden("smoothed.qld", "cor.qld"));
    ASSERT_EQ(LoadMicCalFile(info, 48000), kMicLoaded);
    EXPECT_EQ(info.Name.Get(), "Bühne links");
    EXPECT_EQ(info.Shown, 0);
    EXPECT_EQ(info.FilePath.Get(), path("cor.qld"));
    const auto& table = MicCorrection().MicCorrectionTable;
    for (int k : {0, 200, 309}) {
        EXPECT_EQ(table[k].freq, test::goldenGridPoint(48000, k).freq);
        EXPECT_EQ(table[k].mag, test::goldenGridPoint(48000, k).mag);
    }
}

TEST_F(MicCorrectionTest, OtherSampleRateIsNeverUsed) {
    markTables();
    // A correction file at 44100 Hz while the program runs at 48000 Hz.
    TMessInfo info = infoFor(copyGolden("impedance.qld", "cor.qld"));
    std::string bytes = readFile(dir / "cor.qld");
    TMessInfo h = DeserializeMessInfo(AsBytes(bytes).first<kMessInfoSize>());
    h.DataType = kDataSmoothed;
    const MessInfoBytes b = SerializeMessInfo(h);
    bytes.replace(0, kMessInfoSize, reinterpret_cast<const char*>(b.data()), b.size());
    writeFile(dir / "cor.qld", bytes);
    EXPECT_EQ(LoadMicCalFile(info, 48000), kMicRateMismatch);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, test::T(450));
    EXPECT_EQ(info.DataType, kDataEmpty);
    EXPECT_TRUE(info.FilePath.Empty());
    EXPECT_TRUE(tablesMarked());

    // The same for a calibration file read at another rate.
    TMessInfo cal = infoFor(copyGolden("mic.qmc"));
    EXPECT_EQ(LoadMicCalFile(cal, 44100), kMicRateMismatch);
    EXPECT_EQ(cal.DataType, kDataEmpty);
    EXPECT_TRUE(tablesMarked());
    EXPECT_TRUE(recent.empty());
}

TEST_F(MicCorrectionTest, BadFilesLeaveTheTablesAlone) {
    markTables();
    const std::string qmc = readFile(golden("mic.qmc"));
    std::string longFile = qmc.substr(0, 24);
    for (int i = 0; i < 311; ++i) {
        const double record[3] = {100.0 + i, 0.0, 0.0};
        longFile.append(reinterpret_cast<const char*>(record), sizeof record);
    }
    std::string nanFile = qmc;
    PutF64({reinterpret_cast<std::uint8_t*>(nanFile.data()), nanFile.size()}, 24 + 8, 1e308);
    std::string badRate = qmc;
    PutF64({reinterpret_cast<std::uint8_t*>(badRate.data()), badRate.size()}, 8, -5.0);
    const std::pair<const char*, std::string> cases[] = {
        {"long.qmc", longFile},          // more than 310 points before the closing one
        {"cut.qmc", qmc.substr(0, 100)}, // ends before the closing point
        {"level.qmc", nanFile},          // a level whose factor is infinite
        {"rate.qmc", badRate},           // no sample rate
        {"empty.qmc", ""},               // nothing at all
        {"bands.qld", readFile(golden("band_list.qld"))}, // not a microphone file
    };
    for (const auto& [name, bytes] : cases) {
        writeFile(dir / name, bytes);
        TMessInfo info = infoFor(path(name));
        info.SampleRate = 48000;
        EXPECT_EQ(LoadMicCalFile(info, 48000), kMicFailed) << name;
        EXPECT_EQ(info.DataType, kDataEmpty) << name;
        EXPECT_TRUE(tablesMarked()) << name;
    }
    EXPECT_NE(logText().find("LoadMicCal: " + path("long.qmc")), std::string::npos);
    TMessInfo missing = infoFor(path("none.qmc"));
    EXPECT_EQ(LoadMicCalFile(missing, 48000), kMicFileMissing);
    EXPECT_TRUE(recent.empty());
}

TEST_F(MicCorrectionTest, TheProgramsCorrectionKeepsTheHeaderItLoaded) {
    const std::string file = copyGolden("mic.qmc");
    ASSERT_TRUE(LoadProgramMicCorrection(file, 48000));
    const TMessInfo& info = MicCorrection().MicCalInfo;
    EXPECT_EQ(info.DataType, kDataSmoothed);
    EXPECT_EQ(info.FilePath.Get(), file);
    EXPECT_EQ(info.Name.Get(), "mic.qmc");
    EXPECT_EQ(info.ZeroRef, 1.0);
    EXPECT_EQ(info.Shown, 0); // loaded switched off
    ApplyMicCorrectionSwitch(true);
    EXPECT_EQ(info.Shown, 1);
    ApplyMicCorrectionSwitch(false);
    EXPECT_EQ(info.Shown, 0);

    // A file that cannot be used leaves no correction that could be switched on.
    struct Case {
        const char* what;
        std::string file;
        int rate;
    } cases[] = {
        {"other rate", file, 44100}, {"missing", path("none.qmc"), 48000}, {"no name", "", 48000}};
    for (const Case& c : cases) {
        ASSERT_TRUE(LoadProgramMicCorrection(file, 48000));
        ApplyMicCorrectionSwitch(true);
        EXPECT_FALSE(LoadProgramMicCorrection(c.file, c.rate)) << c.what;
        EXPECT_EQ(info.DataType, kDataEmpty) << c.what;
        EXPECT_EQ(info.Shown, 0) << c.what;
        ApplyMicCorrectionSwitch(true);
        EXPECT_EQ(info.Shown, 0) << c.what;
    }
}

TEST_F(MicCorrectionTest, ChoosingAFileGoesThroughTheDialog) {
    FileDialogRequest asked;
    std::optional<std::string> answer;
    GetTraceUi().OpenDialog = [&](const FileDialogRequest& request) {
        asked = request;
        return answer;
    };
    MicCorrection().MicCalFolder = "/mics";
    TMessInfo info = EmptyMessInfo();
    info.Name.Set("previous");
    markTables();
    EXPECT_FALSE(ChooseMicCalFile(info, 48000));
    EXPECT_EQ(asked.Caption, test::T(201));
    EXPECT_EQ(asked.Filter, test::T(202) + "|*.QMC");
    EXPECT_TRUE(asked.WithQld);
    EXPECT_EQ(asked.Folder, "/mics");
    EXPECT_EQ(asked.Kind, 10);
    EXPECT_EQ(asked.SampleRate, 48000);
    EXPECT_EQ(info.Name.Get(), "previous"); // cancelled: nothing changed
    EXPECT_TRUE(tablesMarked());

    answer = copyGolden("mic.qmc");
    EXPECT_TRUE(ChooseMicCalFile(info, 48000));
    EXPECT_EQ(info.FilePath.Get(), *answer);
    answer = path("missing.qmc");
    EXPECT_FALSE(ChooseMicCalFile(info, 48000));
    EXPECT_TRUE(info.FilePath.Empty());
    EXPECT_EQ(info.DataType, kDataEmpty);
}

TEST_F(MicCorrectionTest, BinTableHandlesCloseAndShortPointLists) {
    std::vector<TPolar> bins(32768, TPolar{-1, -1});
    // Two points closer than one bin, and a list that ends exactly at fs/2.
    const TTracePoint close[] = {{100, 2, 0}, {100.5, 4, 1}, {1000, 1, 0}, {24000, 3, 0}};
    EXPECT_TRUE(MakeBinTable(close, bins, 32768, 48000));
    for (std::size_t i = 0; i <= 16384; ++i)
        ASSERT_TRUE(std::isfinite(bins[i].mag) && bins[i].mag >= 0) << i;
    EXPECT_EQ(bins[16384].mag, 3.0); // the point at fs/2 holds the last bin
    EXPECT_EQ(bins[16385].mag, -1.0);

    // A list that ends below fs/2: its last point holds on; no points: no correction.
    const TTracePoint shortList[] = {{100, 2, 0}, {1000, 0.5, 0.25}};
    MakeBinTable(shortList, bins, 32768, 48000);
    EXPECT_EQ(bins[16384].mag, 0.5);
    EXPECT_EQ(bins[16384].phase, 0.25);
    MakeBinTable({}, bins, 32768, 48000);
    EXPECT_EQ(bins[0].mag, 0.0);
    EXPECT_EQ(bins[16384].mag, 1.0);
    // A short destination is never overrun.
    std::vector<TPolar> few(10, TPolar{-1, -1});
    const TTracePoint low[] = {{2, 1, 0}, {30000, 1, 0}};
    MakeBinTable(low, few, 32768, 48000);
    EXPECT_EQ(few[9].mag, 1.0);
}

} // namespace
} // namespace quorvel
