// The transfer-function display's engine: intake of an impulse response, the calibration files
// and the preparation of the shown curve, against numpy/scipy and files written by Python.

#include "transfer/calibration_files.h"
#include "transfer/fft_display_data.h"

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "dsp/group_delay.h"
#include "support/oracle.h"
#include "support/temp_dir.h"
#include "traces/trace_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sstream>

namespace quorvel {
namespace {

// Runs a Python script once per suite and measures the display engine against the files it leaves
// in a shared temporary folder. A typical test takes the impulse response through
// UpdateFromMeasurement, may then load or save a calibration, and calls PrepareDisplayCurve, which
// builds the shown curve from what the earlier steps left in the TFftDisplayData; that order
// matters. Other tests read calibration files directly, and some write to the shared folder, so
// new file names there must not collide. The phase wrapping and status text tests at the end stand
// outside the fixture.
class TransferOracle : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        // The result is only stored here; SetUp turns a failed run into a failure of each test and
        // shows the script's log.
        ok_ = test::runOracle("transfer_curves.py", {dir_->path().string()},
                              dir_->path() / "oracle.log");
        LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // A fatal failure in SetUp makes gtest skip the test body, so no test reads files that a
    // failed script did not write.
    void SetUp() override { ASSERT_TRUE(ok_) << test::readFile(dir_->path() / "oracle.log"); }

    static std::filesystem::path file(const std::string& name) { return dir_->path() / name; }

    static std::vector<double> impulseResponse() {
        std::vector<double> v;
        for (const std::string& line : test::readLines(file("ir.txt")))
            if (!line.empty()) v.push_back(std::strtod(line.c_str(), nullptr));
        return v;
    }
    // Returns the bins in file order. The bin number k is read to get past its column and then
    // dropped, so the index in the vector equals the bin only because the lines are written in
    // ascending order from bin 0.
    static std::vector<TPolar> numpyBins() {
        std::vector<TPolar> v;
        for (const std::string& line : test::readLines(file("rfft.txt"))) {
            if (line.empty()) continue;
            std::istringstream in(line);
            int k = 0;
            TPolar b;
            in >> k >> b.mag >> b.phase;
            v.push_back(b);
        }
        return v;
    }

    static TMessInfo measurement(std::int32_t rate) {
        TMessInfo m = EmptyMessInfo();
        m.SampleRate = rate;
        m.Name.Set("room");
        return m;
    }
    // Builds an intake that starts at the default startIndex. Kind 0 asks for the linear spectrum
    // and kind 1 for the grid curve; the intake stores it as DataType kind + 1. The samples come
    // as a span, so the caller's vector has to stay alive until the intake has run.
    static IntakeArgs args(std::span<const double> data, std::int32_t end, std::int32_t kind,
                           std::int32_t rate, std::int32_t fftSize = 16384, double minF = 0.0) {
        IntakeArgs a;
        a.data = data;
        a.endIndex = end;
        a.curveKind = kind;
        a.fftSize = fftSize;
        a.minFrequency = minF;
        a.measurement = measurement(rate);
        return a;
    }

    // Static because SetUpTestSuite is static and gtest makes a new fixture object for each test;
    // the folder and the result have to outlive those objects.
    static inline test::TempDir* dir_ = nullptr;
    static inline bool ok_ = false;
};

TEST_F(TransferOracle, ValidFromFrequencyOfTheWorkedExamples) {
    const std::vector<double> ir = impulseResponse();
    struct Case {
        std::int32_t rate, end, kind;
        double minF, expected;
        std::int32_t windowEnd;
    };
    // The lower limit is the largest of several bounds: what the window length resolves, the
    // minimum frequency of the sweep and, for a grid curve, the start of the grid. In the third
    // row 22050 / 32768 = 0.67 Hz, times 11 is 7.40 Hz, and the grid's 10 Hz wins. In the fourth
    // the end is cut from 40000 to 32768, and 48000 * 11 / 32768 = 16.11 Hz stands.
    const Case cases[] = {
        {48000, 20000, 0, 0.0, 48000.0 / 16383.0, 16383}, // the window is cut to the transform
        {48000, 20000, 0, 40.0, 40.0, 16383},             // a sweep from 40 Hz
        {22050, 32768, 1, 0.0, 10.0, 32768},              // 0.67 Hz, 7.40 Hz, then 10 Hz
        {48000, 40000, 1, 0.0, 48000.0 * 11 / 32768, 32768},
        {48000, 32768, 1, 40.0, 40.0, 32768},
    };
    for (const Case& c : cases) {
        TFftDisplayData d;
        ASSERT_TRUE(UpdateFromMeasurement(d, args(ir, c.end, c.kind, c.rate, 16384, c.minF)));
        EXPECT_NEAR(d.ValidFromFreq, c.expected, 1e-9) << c.rate << " " << c.kind;
        // Exact equality is meant: the fit limit and the header's limit are to be the same value
        // as ValidFromFreq, not a second computation that may round differently.
        EXPECT_EQ(d.FitFromFreq, d.ValidFromFreq);
        EXPECT_EQ(d.WindowEnd, c.windowEnd);
        EXPECT_EQ(d.FFTMessInfo.LowerFrequencyLimit, d.ValidFromFreq);
        EXPECT_EQ(d.FFTMessInfo.DataType, c.kind + 1);
    }
    EXPECT_NEAR(48000.0 / 16383.0, 2.9299, 5e-5);
}

TEST_F(TransferOracle, RefusesWhatCannotGiveACurve) {
    const std::vector<double> ir = impulseResponse();
    // Set to a known rate so that the last check can tell whether the 44100 Hz intake changed the
    // program's own setting.
    GlobalSettings().Allgemein.SampleRate = 48000;
    struct Case {
        const char* what;
        std::int32_t start, end, kind, rate;
        double minF;
    };
    // The last two rows fail on frequency, not on indices. A minimum of 30000 Hz lies above fs/2 =
    // 24000 Hz, and a window of two samples resolves nothing below 48000 / 2 = 24000 Hz, which is
    // already fs/2.
    const Case cases[] = {
        {"end before start", 100, 50, 0, 48000, 0.0},
        {"empty window", 100, 100, 1, 48000, 0.0},
        {"rate 0", 0, 1000, 0, 0, 0.0},
        {"negative rate", 0, 1000, 1, -48000, 0.0},
        {"negative index", -1, 1000, 0, 48000, 0.0},
        {"kind above 255", 0, 1000, 300, 48000, 0.0},
        {"no grid point below fs/2", 0, 32768, 1, 48000, 30000.0},
        {"grid curve of a two-sample window", 0, 2, 1, 48000, 0.0},
    };
    // A spectrum needs a transform size that is a power of two.
    for (std::int32_t size : {0, 1, 3000, 131072}) {
        // 1 and 131072 are powers of two as well, so the size is also bounded at both ends; 65536
        // is still accepted in the 64k test below.
        TFftDisplayData d;
        EXPECT_FALSE(UpdateFromMeasurement(d, args(ir, 1000, 0, 48000, size))) << size;
    }
    for (const Case& c : cases) {
        TFftDisplayData d;
        IntakeArgs a = args(ir, c.end, c.kind, c.rate, 16384, c.minF);
        a.startIndex = c.start;
        EXPECT_FALSE(UpdateFromMeasurement(d, a)) << c.what;
        // A rate of 0 or an empty window could turn into a division by zero. A refused intake has
        // to leave finite numbers behind and must not mark the main curve as shown.
        EXPECT_TRUE(std::isfinite(d.ValidFromFreq)) << c.what;
        EXPECT_TRUE(std::isfinite(d.MeasInfo.RefLevel)) << c.what;
        EXPECT_FALSE(d.MainShown) << c.what;
    }
    // A measurement at another rate is shown at its rate; the program keeps its own.
    TFftDisplayData d;
    ASSERT_TRUE(UpdateFromMeasurement(d, args(ir, 8000, 0, 44100)));
    EXPECT_EQ(d.FFTMessInfo.SampleRate, 44100);
    EXPECT_EQ(d.DisplayRate, 44100);
    EXPECT_EQ(GlobalSettings().Allgemein.SampleRate, 48000);
}

TEST_F(TransferOracle, LinearSpectrumIsTheNumpyTransform) {
    const std::vector<double> ir = impulseResponse();
    const std::vector<TPolar> expected = numpyBins();
    TFftDisplayData d;
    ASSERT_TRUE(UpdateFromMeasurement(d, args(ir, 16384, 0, 48000)));
    ASSERT_EQ(d.BinCount, 8192);
    double worstMag = 0.0;
    double worstPhase = 0.0;
    // Bin 0 is left out. Magnitudes are compared as a ratio, so the bound holds for weak and
    // strong bins alike, and it also pins the scale: the spectrum carries numpy's unscaled values.
    for (std::size_t k = 1; k < expected.size(); ++k) {
        worstMag = std::max(worstMag, std::abs(d.FFTSpectrum[k].mag / expected[k].mag - 1.0));
        // The difference is wrapped before it is judged, because two phases just either side of pi
        // differ by almost 2 pi in number but hardly at all in angle.
        worstPhase =
            std::max(worstPhase, std::abs(WrapPhase(d.FFTSpectrum[k].phase - expected[k].phase)));
    }
    EXPECT_LT(worstMag, 1e-9);
    EXPECT_LT(worstPhase, 1e-9);
}

TEST_F(TransferOracle, GridCurveFollowsScipyFreqzAboveTheValidFrequency) {
    const std::vector<double> ir = impulseResponse();
    TFftDisplayData d;
    ASSERT_TRUE(UpdateFromMeasurement(d, args(ir, 32768, 1, 48000)));
    std::vector<std::pair<double, double>> diffs; // (f, measured dB - scipy dB)
    std::size_t i = 0;
    for (const std::string& line : test::readLines(file("freqz.txt"))) {
        if (line.empty()) continue;
        std::istringstream in(line);
        double f = 0.0;
        double db = 0.0;
        in >> f >> db;
        // The lines follow the grid from point 0, and i also advances for points below the valid
        // frequency. This check catches a shift between file and grid before any levels are
        // compared.
        ASSERT_NEAR(d.GridCurveWork[i].freq, f, 1e-9);
        if (f >= d.ValidFromFreq)
            diffs.emplace_back(f, 20.0 * std::log10(d.GridCurveWork[i].mag) - db);
        ++i;
    }
    // Guards the loop below against passing because hardly any points were left to compare.
    ASSERT_GT(diffs.size(), 250u);
    // The grid carries one scale for all sizes: the shape is scipy's up to one constant.
    const double offset = diffs.front().second;
    for (const auto& [f, diff] : diffs)
        EXPECT_NEAR(diff, offset, 0.3) << f << " Hz";
    // And the mean level is the mean of the points from the valid frequency to fs/2.
    EXPECT_NEAR(d.MeasInfo.RefLevel, GridMeanLevel(d.GridCurveWork, d.ValidFromFreq, 48000), 1e-15);
}

TEST_F(TransferOracle, GridCurveOfAShortResponseReadsZerosBehindIt) {
    std::vector<double> ir = impulseResponse();
    std::vector<double> shortIr(ir.begin(), ir.begin() + 4096);
    // Both intakes end at 4096, but shortIr has no samples behind that while ir now holds explicit
    // zeros. Exact equality is asked for, since both must feed the same numbers into the same
    // arithmetic.
    std::fill(ir.begin() + 4096, ir.end(), 0.0);
    TFftDisplayData a;
    TFftDisplayData b;
    ASSERT_TRUE(UpdateFromMeasurement(a, args(shortIr, 4096, 1, 48000)));
    ASSERT_TRUE(UpdateFromMeasurement(b, args(ir, 4096, 1, 48000)));
    for (std::size_t k = 0; k < kGridPoints; ++k)
        EXPECT_EQ(a.GridCurveWork[k].mag, b.GridCurveWork[k].mag);
}

// What the MLS window hands over for a 16384-sample response: first as a spectrum at the
// largest FFT size (65536 samples, zeros behind the response), then smoothed from a block of
// 32768. The window keeps its data between the two: the grid curve comes out as from a fresh
// window, with the grid curve's bin count, and nothing goes to the error log.
TEST_F(TransferOracle, AGridCurveAfterA64kSpectrumOfAShorterResponse) {
    test::TempDir logDir;
    const std::string logFolder = ErrorLogFolder();
    SetErrorLogFolder(logDir.path().string());
    // The destructor puts the log folder back even when an ASSERT leaves the test early. It is
    // declared after logDir and so runs first, while the temporary folder still exists.
    struct RestoreLog {
        std::string folder;
        ~RestoreLog() { SetErrorLogFolder(folder); }
    } restoreLog{logFolder};
    const std::vector<double> ir = impulseResponse();
    constexpr std::int32_t kMeasured = 16384;
    ASSERT_GE(ir.size(), static_cast<std::size_t>(kMeasured));
    std::vector<double> wide(65536, 0.0);
    std::copy_n(ir.begin(), kMeasured, wide.begin());
    const std::vector<double> narrow(wide.begin(), wide.begin() + 32768);

    TFftDisplayData d;
    ASSERT_TRUE(UpdateFromMeasurement(d, args(wide, kMeasured, 0, 48000, 65536)));
    EXPECT_EQ(d.FFTLength, 65536);
    EXPECT_EQ(d.BinCount, 32768);
    EXPECT_EQ(d.FFTMessInfo.Count, 32768);
    // The limit follows the 16384 measured samples, 2.93 Hz, and not the 65536 of the transform,
    // which would promise 0.73 Hz. Zeros behind the response add bins but no resolution.
    EXPECT_DOUBLE_EQ(d.ValidFromFreq, 48000.0 / kMeasured);

    // The FFT size is 32768 again when the smoothed curve comes.
    ASSERT_TRUE(UpdateFromMeasurement(d, args(narrow, kMeasured, 1, 48000, 32768)));
    EXPECT_EQ(d.FFTLength, 32768);
    EXPECT_EQ(d.BinCount, 16384);
    EXPECT_EQ(d.FFTMessInfo.Count, 16384);
    EXPECT_EQ(d.FFTMessInfo.DataType, 2);
    EXPECT_EQ(d.WindowEnd, kMeasured);
    // Here the window ends inside the 32768 block, and the bound is 48000 / 16384 = 2.93 Hz
    // without the factor 11 seen in the worked example whose window fills the block. The grid's
    // first frequency can still raise it.
    EXPECT_DOUBLE_EQ(d.ValidFromFreq, std::max(48000.0 / kMeasured, TraceGridFrequency(48000, 0)));
    // A window without history serves as the reference. Exact equality shows that nothing of the
    // earlier 64k spectrum leaks into the grid curve.
    TFftDisplayData fresh;
    ASSERT_TRUE(UpdateFromMeasurement(fresh, args(narrow, kMeasured, 1, 48000, 32768)));
    for (std::size_t k = 0; k < kGridPoints; ++k) {
        EXPECT_EQ(d.GridCurveWork[k].freq, fresh.GridCurveWork[k].freq) << k;
        EXPECT_EQ(d.GridCurveWork[k].mag, fresh.GridCurveWork[k].mag) << k;
    }
    EXPECT_GT(d.MeasInfo.RefLevel, 0.0);
    EXPECT_FALSE(std::filesystem::exists(logDir.path() / kErrorLogFileName))
        << test::readFile(logDir.path() / kErrorLogFileName);
}

TEST_F(TransferOracle, LinearMeanIsTakenOverTheBinsSummed) {
    const std::vector<double> ir = impulseResponse();
    const std::vector<TPolar> bins = numpyBins();
    struct Case {
        double validFrom;
        std::size_t firstCopied;
    };
    // Bin width 48000/16384 = 2.93 Hz: 0.1 Hz would ask for bin −1, 100 Hz starts at bin 33.
    for (const Case c : {Case{0.1, 0}, Case{2.9, 0}, Case{100.0, 33}}) {
        TFftDisplayData d;
        ASSERT_TRUE(UpdateFromMeasurement(d, args(ir, 16384, 0, 48000)));
        // Overwritten between the two calls on purpose: the preparation takes its start from this
        // field, so the case can be set without another measurement.
        d.ValidFromFreq = c.validFrom;
        ASSERT_TRUE(PrepareDisplayCurve(d, {}));
        double sum = 0.0;
        for (std::size_t k = c.firstCopied; k < 8192; ++k)
            sum += bins[k].mag;
        // The divisor is the number of bins summed, 8192 - 33 = 8159 in the last case. Dividing by
        // 8192 would give a mean about 0.4 % too low, far outside the tolerance.
        const double mean = sum / static_cast<double>(8192 - c.firstCopied);
        EXPECT_NEAR(d.MeanMagnitude / mean, 1.0, 1e-9) << c.validFrom;
        EXPECT_EQ(d.FFTMessInfo.ZeroRef, d.MeanMagnitude);
        // With a start at bin 0 there is no bin before it, and the unsigned index would wrap
        // round.
        if (c.firstCopied > 0) {
            EXPECT_EQ(d.MainSpectrum[c.firstCopied - 1].mag, 0.0);
        }
        EXPECT_GT(d.MainSpectrum[c.firstCopied].mag, 0.0);
        EXPECT_TRUE(d.MainShown);
    }
}

TEST_F(TransferOracle, CalibrationEqualToTheMeasurementGivesZeroDecibelAndZeroDegrees) {
    const std::vector<double> ir = impulseResponse();
    TFftDisplayData d;
    ASSERT_TRUE(UpdateFromMeasurement(d, args(ir, 16384, 0, 48000)));
    ASSERT_EQ(LoadLinearCalibration(d, file("cal_v2.cal").string()), kCalOk);
    d.FFTMessInfo.Calibrated = 1;
    ASSERT_TRUE(PrepareDisplayCurve(d, {}));
    // A calibrated curve is already a ratio, so its 0 dB reference is 1 and not the mean magnitude
    // used for an uncalibrated one.
    EXPECT_EQ(d.FFTMessInfo.ZeroRef, 1.0);
    // The file holds the same bins as the numpy transform of this response, so each quotient is 1
    // and each phase difference 0 up to rounding.
    for (std::int32_t k = 1; k < d.BinCount; ++k) {
        ASSERT_NEAR(d.MainSpectrum[k].mag, 1.0, 1e-9) << k;
        ASSERT_NEAR(d.MainSpectrum[k].phase, 0.0, 1e-9) << k;
    }
}

TEST_F(TransferOracle, ACurveSavedAsCalibrationCalibratesItselfToZeroDecibel) {
    const std::vector<double> ir = impulseResponse();
    for (std::int32_t kind : {0, 1}) {
        TFftDisplayData d;
        ASSERT_TRUE(UpdateFromMeasurement(d, args(ir, kind == 0 ? 16384 : 32768, kind, 48000)));
        // This first, uncalibrated preparation produces the curve that is then saved. Saving also
        // sets up the calibration in d, as its DataType shows, so the second preparation can
        // divide by it without a load.
        ASSERT_TRUE(PrepareDisplayCurve(d, {}));
        const std::string path = file("saved" + std::to_string(kind) + ".qld").string();
        ASSERT_EQ(SaveCurveAsCalibration(d, path), kCalOk) << kind;
        EXPECT_EQ(d.CalMessInfo.DataType, kind + 1);
        d.FFTMessInfo.Calibrated = 1;
        ASSERT_TRUE(PrepareDisplayCurve(d, {}));
        if (kind == 0) {
            for (std::int32_t k = 1; k < d.BinCount; ++k)
                ASSERT_NEAR(d.MainSpectrum[k].mag, 1.0, 1e-12) << k;
        } else {
            // Points below the calibration's lower limit and from fs/2 upwards are left out, as
            // the saved curve is not expected to calibrate itself there.
            for (std::size_t k = 0; k < 309; ++k)
                if (d.DisplayGridCurve[k].freq >= d.CalMessInfo.LowerFrequencyLimit &&
                    d.DisplayGridCurve[k].freq < 24000.0) {
                    ASSERT_NEAR(d.DisplayGridCurve[k].mag, 1.0, 1e-12) << k;
                }
        }
    }
}

TEST_F(TransferOracle, CalFilesAsPythonWroteThem) {
    const std::vector<TPolar> bins = numpyBins();
    struct Case {
        const char* name;
        std::int32_t resolution;
        double lowest;
    };
    // 11.71875 Hz is four bin widths of 48000 / 16384 = 2.9296875 Hz. The bins are compared
    // exactly further down, which works because the doubles are expected to survive the file bit
    // for bit.
    for (const Case c : {Case{"cal_v2.cal", 24, 11.71875}, Case{"cal_plain.cal", 16, 11.71875},
                         Case{"cal_v1.cal", 24, 11.71875}}) {
        CalFileContents cal;
        ASSERT_EQ(ReadCalFile(file(c.name).string(), cal), kCalOk) << c.name;
        EXPECT_EQ(cal.sampleRate, 48000) << c.name;
        EXPECT_EQ(cal.fftLength, 16384) << c.name;
        EXPECT_EQ(cal.resolution, c.resolution) << c.name;
        EXPECT_DOUBLE_EQ(cal.lowestFrequency, c.lowest) << c.name;
        ASSERT_EQ(cal.bins.size(), 8192u) << c.name;
        for (std::size_t k : {0u, 1u, 1000u, 8191u}) {
            EXPECT_EQ(cal.bins[k].mag, bins[k].mag) << c.name << " " << k;
            EXPECT_EQ(cal.bins[k].phase, bins[k].phase) << c.name << " " << k;
        }
    }
    // Version 1 was rewritten once: now it is version 2 and a second read leaves it alone.
    const std::string v1 = test::readFile(file("cal_v1.cal"));
    double version = 0.0;
    std::memcpy(&version, v1.data() + 8, 8);
    EXPECT_EQ(version, 2.0);
    CalFileContents again;
    ASSERT_EQ(ReadCalFile(file("cal_v1.cal").string(), again), kCalOk);
    EXPECT_EQ(test::readFile(file("cal_v1.cal")), v1);

    CalFileContents refused;
    EXPECT_EQ(ReadCalFile(file("cal_long.cal").string(), refused), kCalUnreadable);
    EXPECT_EQ(ReadCalFile(file("missing.cal").string(), refused), kCalMissing);
    const std::string whole = test::readFile(file("cal_plain.cal"));
    // Losing the last 8 bytes, a single double, is enough for a refusal; a short file must not
    // yield a partly filled set of bins.
    test::writeFile(file("cut.cal"), whole.substr(0, whole.size() - 8));
    EXPECT_EQ(ReadCalFile(file("cut.cal").string(), refused), kCalUnreadable);
}

// Only a calibration file of version 1 that reads once updated is rewritten; a damaged one, or
// one of a version this program does not know, is refused and stays byte for byte as it was.
TEST_F(TransferOracle, CalFileUpdateNeverWritesAFileItCannotRead) {
    const std::string plain = test::readFile(file("cal_plain.cal"));
    ASSERT_GT(plain.size(), 64u);
    // Takes the bytes by value and returns the patched copy, so plain and v1 stay intact for the
    // next variant.
    const auto withF64 = [](std::string bytes, std::size_t at, double value) {
        std::memcpy(bytes.data() + at, &value, sizeof value);
        return bytes;
    };
    const std::string v1 = withF64(plain, 8, 1.0);
    std::string noise(4096, '\0');
    std::uint32_t seed = 17;
    for (char& c : noise) {
        // A small generator with a fixed seed gives the same noise on each run. Unsigned overflow
        // wraps by definition, and the top byte is taken because the low bits of such a generator
        // repeat with short periods.
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    struct Case {
        const char* name;
        std::string bytes;
        int result;
    };
    // The damaged rows pair the old version number with a cut file or an absurd length of 1e12. An
    // update that wrote the new version before checking the rest would change these files and fail
    // the comparison below.
    const Case cases[] = {
        {"noise.cal", noise, kCalUnreadable},
        {"cut_v1.cal", v1.substr(0, v1.size() / 2), kCalUnreadable},
        {"length_v1.cal", withF64(v1, 16, 1e12), kCalUnreadable},
        {"newer.cal", withF64(plain, 8, 3.0), kCalUnreadable},
        {"genuine_v1.cal", v1, kCalOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(file(c.name), c.bytes);
        CalFileContents cal;
        EXPECT_EQ(ReadCalFile(file(c.name).string(), cal), c.result);
        const std::string after = test::readFile(file(c.name));
        if (c.result != kCalOk) {
            EXPECT_EQ(after, c.bytes);
        } else {
            // The update may change the version in bytes 8 to 15, but not the size, and what
            // follows from byte 16 on has to be the same as before.
            ASSERT_EQ(after.size(), c.bytes.size());
            double version = 0.0;
            std::memcpy(&version, after.data() + 8, 8);
            EXPECT_EQ(version, 2.0);
            EXPECT_EQ(after.substr(16), c.bytes.substr(16));
            EXPECT_EQ(cal.sampleRate, 48000);
        }
    }
}

TEST_F(TransferOracle, CsmFileAsPythonWroteIt) {
    CalFileContents csm;
    ASSERT_EQ(ReadCsmFile(file("cal.csm").string(), csm), kCalOk);
    EXPECT_EQ(csm.sampleRate, 48000);
    EXPECT_EQ(csm.resolution, 24);
    ASSERT_EQ(csm.points.size(), 310u); // the grid up to its closing point at fs
    // The script wrote the magnitude as a function of frequency, so a point stored in the wrong
    // place shows up. The closing point at fs gives 1 + 48000 / 48000 = 2.
    for (std::size_t k : {0u, 100u, 309u}) {
        const double f = TraceGridFrequency(48000, k);
        EXPECT_EQ(csm.points[k].freq, f);
        EXPECT_EQ(csm.points[k].mag, 1.0 + f / 48000);
        EXPECT_EQ(csm.points[k].phase, 0.1);
    }
    CalFileContents refused;
    EXPECT_EQ(ReadCsmFile(file("csm_long.csm").string(), refused), kCalUnreadable);
    const std::string whole = test::readFile(file("cal.csm"));
    // 24 bytes are the three doubles of one point: frequency, magnitude and phase.
    test::writeFile(file("cut.csm"), whole.substr(0, whole.size() - 24)); // no closing point
    EXPECT_EQ(ReadCsmFile(file("cut.csm").string(), refused), kCalUnreadable);
}

TEST_F(TransferOracle, CalibrationThatDoesNotFitIsRefused) {
    // The length is given in bins, so the file's transform of 16384 matches 8192. The results are
    // bits that can be combined: wrong length and wrong rate together give 0x21, so a caller has
    // to test bits and not compare with a single constant.
    EXPECT_EQ(CheckCalFile(file("cal_v2.cal").string(), false, 8192, 48000), 0);
    EXPECT_EQ(CheckCalFile(file("cal_v2.cal").string(), false, 8192, 44100), kCalRateMismatch);
    EXPECT_EQ(CheckCalFile(file("cal_v2.cal").string(), false, 4096, 48000), kCalLengthMismatch);
    EXPECT_EQ(CheckCalFile(file("cal_v2.cal").string(), false, 4096, 44100), 0x21);
    // With 0 for the bin count, the grid file reports the wrong rate alone and no length mismatch.
    EXPECT_EQ(CheckCalFile(file("cal.csm").string(), true, 0, 44100), kCalRateMismatch);
    EXPECT_EQ(CheckCalFile(file("nothing.cal").string(), false, 8192, 48000), kCalMissing);
    EXPECT_EQ(CheckCalFile(file("cal_long.cal").string(), false, 8192, 48000), kCalUnreadable);

    const std::vector<double> ir = impulseResponse();
    TFftDisplayData d;
    ASSERT_TRUE(UpdateFromMeasurement(d, args(ir, 8192, 0, 48000, 8192)));
    // A transform of 8192 gives 4096 bins against the file's 8192. The refusal has to leave d
    // without a calibration, which the DataType check confirms.
    EXPECT_EQ(LoadLinearCalibration(d, file("cal_v2.cal").string()), kCalMismatch);
    EXPECT_EQ(d.CalMessInfo.DataType, kCalNone);
    EXPECT_NE(ReloadCalibration(d, file("cal_v2.cal").string()), kCalOk);
}

TEST_F(TransferOracle, GridCalibrationDividesPointByPointAndMarksMissingValues) {
    const std::vector<double> ir = impulseResponse();
    TFftDisplayData d;
    ASSERT_TRUE(UpdateFromMeasurement(d, args(ir, 32768, 1, 48000)));
    ASSERT_EQ(LoadLogCalibration(d, file("cal.csm").string()), kCalOk);
    // Changed after the load and before the preparation, which is where the division happens. A
    // quotient by 0 would be infinite, so the point gets a marker value instead, while its
    // neighbours are divided as usual.
    d.LogCalibration[120].mag = 0.0; // a calibration point without a magnitude
    d.FFTMessInfo.Calibrated = 1;
    ASSERT_TRUE(PrepareDisplayCurve(d, {}));
    for (std::size_t k = 0; k < 309; ++k) {
        const TTracePoint& m = d.GridCurveWork[k];
        const TTracePoint& s = d.DisplayGridCurve[k];
        if (k == 120) {
            EXPECT_EQ(s.mag, kInvalidCalibratedMagnitude);
            continue;
        }
        // 1 + f / 48000 and 0.1 are the magnitude and phase the script put into cal.csm.
        // Magnitudes divide and phases subtract, and the phase result is wrapped again because the
        // subtraction can push it past -pi.
        EXPECT_NEAR(s.mag, m.mag / (1.0 + m.freq / 48000), 1e-12 * m.mag) << k;
        EXPECT_NEAR(s.phase, WrapPhase(m.phase - 0.1), 1e-12) << k;
    }
    EXPECT_EQ(d.FFTMessInfo.ZeroRef, 1.0);
}

TEST_F(TransferOracle, MicrophoneCorrectionIsReadAtEachPointsFrequency) {
    const std::vector<double> ir = impulseResponse();
    TFftDisplayData d;
    ASSERT_TRUE(UpdateFromMeasurement(d, args(ir, 32768, 1, 48000)));
    // A correction straight in frequency on points of its own (50 Hz apart, not the grid):
    // interpolation between them is exact.
    std::vector<TTracePoint> mic;
    for (double f = 50.0; f <= 20000.0; f += 50.0)
        mic.push_back({f, 1.0 + f / 10000.0, 0.0});
    MicCorrectionInput in;
    in.on = true;
    in.points = mic;
    // The correction's points are relative to this reference, so the curve is divided by point /
    // ZeroRef. At 10000 Hz the point is 2, the quotient 2 / 2 = 1, and the magnitude stays as
    // measured.
    in.header.ZeroRef = 2.0;
    ASSERT_TRUE(PrepareDisplayCurve(d, in));
    for (std::size_t k = 0; k < 309; ++k) {
        const TTracePoint& m = d.GridCurveWork[k];
        // Outside 50 to 20000 Hz the correction has no points of its own, so the interpolation
        // formula says nothing there.
        if (m.freq < 50.0 || m.freq > 20000.0) continue;
        EXPECT_NEAR(d.MicCorrectedGrid[k].mag, 2.0 * m.mag / (1.0 + m.freq / 10000.0),
                    1e-12 * m.mag)
            << m.freq;
    }
    EXPECT_EQ(d.FFTMessInfo.MicCorrected, 1);
}

TEST_F(TransferOracle, GroupDelayOfAPureDelayIsFlat) {
    std::vector<double> ir(16384, 0.0);
    ir[48] = 1.0; // 1 ms at 48 kHz
    TFftDisplayData d;
    ASSERT_TRUE(UpdateFromMeasurement(d, args(ir, 16384, 0, 48000)));
    ASSERT_TRUE(PrepareDisplayCurve(d, {}));
    std::vector<TPolar> gd(d.MainSpectrum.size());
    ASSERT_TRUE(GroupDelayLinear(std::span<const TPolar>(d.MainSpectrum.data(), 8192), gd, 48000,
                                 100.0, 20000.0, 16384));
    // Bins 40 to 6799 run from 117 to 19919 Hz, a little inside the 100 to 20000 Hz asked for,
    // which keeps the edges out of the test. The delay is returned in the phase field in seconds:
    // 48 / 48000 = 0.001.
    for (std::size_t k = 40; k < 6800; ++k)
        ASSERT_NEAR(gd[k].phase, 0.001, 1e-9) << k;
}

TEST(TransferPhase, WrapsIntoTheHalfOpenInterval) {
    constexpr double pi = std::numbers::pi;
    // The interval is open at -pi and closed at pi, so -pi itself becomes pi. The last two rows
    // take one turn off or add one: 1.5 pi - 2 pi and -2.5 pi + 2 pi both give -0.5 pi.
    const std::pair<double, double> cases[] = {{0.0, 0.0},
                                               {pi, pi},
                                               {-pi, pi},
                                               {3 * pi, pi},
                                               {1.5 * pi, -0.5 * pi},
                                               {-2.5 * pi, -0.5 * pi}};
    for (const auto& [in, out] : cases)
        EXPECT_NEAR(WrapPhase(in), out, 1e-12) << in;
}

TEST(TransferStatus, ReportsEveryFailedLoad) {
    // Loaded here as well, since this test does not use the fixture that loads the file for its
    // suite.
    LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf");
    const std::string readFailure = LanguageText(1470);
    // An empty string is found in any text, so a missing entry would let the search below pass
    // without proving anything.
    ASSERT_FALSE(readFailure.empty());
    struct Case {
        int mic, cal;
        std::vector<int> texts;
    };
    // The columns are the microphone result, the calibration result and the text numbers expected.
    // Different failures can share a text: 1470 serves an unreadable file on either side, and 34
    // covers both a wrong rate and a wrong length.
    const Case cases[] = {
        {0, 0, {}},
        {1, 0, {450}},
        {2, 0, {1127}},
        {0, 2, {1127}},
        {0, kCalUnreadable, {1470}},
        {10, 0, {1470}},
        {0, kCalRateMismatch, {34}},
        {0, kCalLengthMismatch, {34}},
    };
    for (const Case& c : cases) {
        const std::string text = CalibrationStatusText(c.mic, c.cal, "mic.qmc");
        // The status is empty exactly when no text is expected, so a message without a failure is
        // caught as well as a failure without a message.
        EXPECT_EQ(text.empty(), c.texts.empty()) << c.mic << " " << c.cal;
        for (int id : c.texts)
            EXPECT_NE(text.find(LanguageText(id)), std::string::npos) << c.mic << " " << c.cal;
    }
}

} // namespace
} // namespace quorvel
