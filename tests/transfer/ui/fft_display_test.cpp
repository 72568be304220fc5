// The transfer-function display on screen (offscreen platform): a peaking section measured as
// an impulse response is drawn with its maximum where the axis puts 1 kHz and its shape as
// scipy computes it; the printout carries its header; the side frame and the calibration
// switch act on the display.

#include "own_scheme.h"
#include "transfer/ui/fft_display.h"
#include "transfer/ui/fft_frame.h"
#include "transfer/ui/transfer_hooks.h"

#include "core/byte_io.h"
#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/program_constants.h"
#include "core/ui/small_dialogs.h"
#include "graphics/ui/canvas.h"
#include "platform/ini.h"
#include "support/oracle.h"
#include "support/temp_dir.h"
#include "support/ui/serve_until.h"
#include "toolbars/tb_item.h"
#include "toolbars/tb_view.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/file_info.h"
#include "traces/measurement_files.h"
#include "traces/trace_environment.h"
#include "traces/ui/trace_manager.h"
#include "transfer/calibration_files.h"

#include <QApplication>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <sstream>

namespace quorvel {
namespace {

class FftDisplayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        ok_ = test::runOracle("transfer_curves.py", {dir_->path().string()},
                              dir_->path() / "oracle.log");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(ok_) << test::readFile(dir_->path() / "oracle.log");
        LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf");
        GlobalSettings() = TGlobalSettings{}; // none of an earlier test's choices
        GlobalSettings().FFT.Low = -40;
        GlobalSettings().Anzeige.LowFFT = 20.0;
        GlobalSettings().Anzeige.HighFFT = 0.0;
        GlobalSettings().Anzeige.Name = true;
        GlobalSettings().Reg.Autofit = false;
        SetFFTSize(16384);
        frame = new TFrameFFT;
        display = new TFFTDISPLAY(nullptr, (local / "ZORSettings140.ini").string(), frame);
        frame->SetHooks(FrameFFTHooks{
            [this](std::int32_t dB, bool update) { display->SetLevelOffset(dB, update); },
            [this] { display->OptiFit(); },
            {},
            {}});
        display->resize(1000, 620);
        display->Setup();
        display->startfft();
        display->show();
        frame->SetTexts();
        frame->show();
        ASSERT_TRUE(test::ServeUntil([this] { return display->CurveCount() > 0; }));
    }
    void TearDown() override {
        delete display;
        delete frame;
    }

    static std::vector<double> impulseResponse() {
        std::vector<double> v;
        for (const std::string& line : test::readLines(dir_->path() / "ir.txt"))
            if (!line.empty()) v.push_back(std::strtod(line.c_str(), nullptr));
        return v;
    }
    static double freqzDb(double f) {
        // The oracle's grid point nearest to f.
        double best = 0.0;
        double bestDistance = 1e99;
        for (const std::string& line : test::readLines(dir_->path() / "freqz.txt")) {
            std::istringstream in(line);
            double g = 0.0;
            double db = 0.0;
            if (!(in >> g >> db)) continue;
            if (std::abs(std::log(g / f)) < bestDistance) {
                bestDistance = std::abs(std::log(g / f));
                best = db;
            }
        }
        return best;
    }

    // Shows a measurement and waits until its curves are on screen.
    void show(std::int32_t kind, std::int32_t end) {
        const std::vector<double> ir = impulseResponse();
        TMessInfo m = EmptyMessInfo();
        m.SampleRate = 48000;
        m.Name.Set("Peak 1k");
        m.Delay = 480;
        const int before = display->CurveCount();
        ASSERT_TRUE(display->UpdateFromMeasurement(ir, 0, end, kind, 0.0, m));
        ASSERT_TRUE(test::ServeUntil([&] { return display->CurveCount() > before; }));
    }

    // The topmost row of curve colour in column x (−1 when the column has none), below the
    // label lines; the line is drawn smoothly, so its colour is matched loosely.
    static int curveRow(const QImage& image, int x) {
        const QColor curve = PlatformColour(scheme().Color(5));
        for (int y = kLabelRows; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            const int d = std::abs(c.red() - curve.red()) + std::abs(c.green() - curve.green()) +
                          std::abs(c.blue() - curve.blue());
            if (d < 90) return y;
        }
        return -1;
    }
    static constexpr int kLabelRows = 24;
    static TGUIScheme scheme() {
        TGUIScheme s{};
        if (ZORGUI)
            ZORGUI->GetSchemeRecord(s);
        else
            TZORGUI::DefaultScheme(0, s);
        return s;
    }

    static inline test::TempDir* dir_ = nullptr;
    static inline bool ok_ = false;
    test::TempDir local;
    TFrameFFT* frame = nullptr;
    TFFTDISPLAY* display = nullptr;
};

TEST_F(FftDisplayTest, PeakIsDrawnAtOneKilohertzWithScipysShape) {
    for (std::int32_t kind : {1, 0}) {
        show(kind, kind == 1 ? 32768 : 16384);
        const QImage& image = display->CurveBitmap();
        ASSERT_FALSE(image.isNull());
        if (const char* keep = std::getenv("QUORVEL_KEEP_PICTURES"))
            image.save(QString::fromStdString(std::string(keep) + "/fft_kind" +
                                              std::to_string(kind) + ".png"));
        // The highest point of the curve: the middle of the topmost run of curve pixels.
        int top = image.height();
        int first = -1;
        int last = -1;
        for (int x = 0; x < image.width(); ++x) {
            const int y = curveRow(image, x);
            if (y < 0) continue;
            if (y < top) {
                top = y;
                first = last = x;
            } else if (y == top && x == last + 1) {
                last = x;
            }
        }
        ASSERT_GE(first, 0) << "kind " << kind << ": no curve drawn "
                            << display->Data().FFTMessInfo.DataType << " "
                            << display->Data().FFTMessInfo.ZeroRef << " "
                            << display->Data().MainSpectrum[100].mag << " "
                            << display->Data().BinCount << " " << display->Data().MainShown;
        const double expected = std::round(display->XScale() * std::log(1000.0 / 20.0));
        EXPECT_NEAR((first + last) / 2.0, expected, 1.0) << "kind " << kind;
        // Level at 1 kHz against 100 Hz as drawn, against scipy.
        const int x100 = static_cast<int>(std::lround(display->XScale() * std::log(100.0 / 20.0)));
        const int x1k = static_cast<int>(expected);
        const int y100 = curveRow(image, x100);
        const int y1k = curveRow(image, x1k);
        ASSERT_GE(y100, 0);
        ASSERT_GE(y1k, 0);
        const double pixelsPerDb = image.height() / 60.0;
        EXPECT_NEAR((y100 - y1k) / pixelsPerDb, freqzDb(1000.0) - freqzDb(100.0), 0.5)
            << "kind " << kind;
    }
    // The side frame shows the measurement's delay of 480 samples: 10 ms.
    EXPECT_NE(frame->StaticText1->text().toStdString().find("10.00"), std::string::npos)
        << frame->StaticText1->text().toStdString();
}

// A flat response (an impulse at the window's start) handed over valid from 100 Hz, as an MLS
// response with that lower limit comes: smoothed and saved as text, it stays flat from its very
// first line on. The smoothing windows of the lowest points reach below 100 Hz, where the curve
// holds nothing; they average the points they hold there, not the empty ones below. The oracle
// is the closed form: 0 dB against the level at 1 kHz everywhere.
TEST_F(FftDisplayTest, SmoothingKeepsAFlatCurveFlatUpToItsLowerLimit) {
    struct Case {
        std::int32_t kind; // 0 transform bins, 1 smoothed grid
        int smoothing;     // the smoothing list's identifier
    };
    const Case cases[] = {{0, 4}, {0, 6}, {0, 7}, {1, 4}, {1, 6}};
    std::vector<double> ir(32768, 0.0);
    ir[0] = 0.5;
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + ", smoothing " +
                     std::to_string(c.smoothing));
        TMessInfo m = EmptyMessInfo();
        m.SampleRate = 48000;
        m.Name.Set("Flat");
        const int before = display->CurveCount();
        ASSERT_TRUE(display->UpdateFromMeasurement(ir, 0, 16384, c.kind, 100.0, m));
        ASSERT_TRUE(test::ServeUntil([&] { return display->CurveCount() > before; }));
        const int index = display->cbSmooth->findData(c.smoothing);
        ASSERT_GE(index, 0);
        display->cbSmooth->setCurrentIndex(index == 0 ? 1 : 0);
        display->cbSmooth->setCurrentIndex(index);
        ASSERT_EQ(display->Data().FFTMessInfo.Smoothing, c.smoothing);
        const std::filesystem::path file = local.path() / "flat.txt";
        ASSERT_EQ(display->ExportAsciiTo(file.string()), 0);
        std::vector<std::pair<double, double>> rows; // frequency, level
        for (const std::string& line : test::readLines(file)) {
            std::istringstream in(line);
            double f = 0.0, level = 0.0;
            if (in >> f >> level) rows.emplace_back(f, level);
        }
        ASSERT_GT(rows.size(), 20u);
        EXPECT_NEAR(rows.front().first, 100.0, 3.0); // the export starts at the lower limit
        double at1k = 0.0;
        for (const auto& [f, level] : rows)
            if (f <= 1000.0) at1k = level;
        for (const auto& [f, level] : rows) {
            if (f > 20000.0) break;
            EXPECT_NEAR(level, at1k, 0.05) << f << " Hz";
        }
    }
}

// A flat response that a sweep to 20 kHz measured, handed over with that band: it holds the
// spectrum up to the band's top and nothing above it (a Dirichlet kernel, the closed form of an
// impulse band-limited to the transform's bins up to 20 kHz, in the middle of the window).
// Smoothed and saved as text, it stays flat right up to the top of the band: the smoothing
// windows of the top points reach past 20 kHz, where the curve holds nothing, and average the
// points they hold below it, not the empty ones above. The oracle is the closed form: the level
// at 1 kHz up to 20 kHz.
TEST_F(FftDisplayTest, SmoothingKeepsACurveMeasuredInABandFlatUpToItsTop) {
    constexpr std::int32_t kWindow = 16384;
    constexpr double kRate = 48000.0;
    const int top = static_cast<int>(20000.0 / (kRate / kWindow)); // the last bin in the band
    std::vector<double> ir(32768, 0.0);
    for (std::int32_t t = 0; t < kWindow; ++t) {
        const double theta = 2.0 * std::numbers::pi * (t - kWindow / 2) / kWindow;
        ir[t] = t == kWindow / 2 ? (2.0 * top + 1.0) / kWindow
                                 : std::sin((top + 0.5) * theta) / (kWindow * std::sin(theta / 2));
    }
    for (const int smoothing : {2, 4, 5, 7}) {
        SCOPED_TRACE("smoothing " + std::to_string(smoothing));
        TMessInfo m = EmptyMessInfo();
        m.SampleRate = static_cast<std::int32_t>(kRate);
        m.Name.Set("Band");
        const int before = display->CurveCount();
        ASSERT_TRUE(display->UpdateFromMeasurement(ir, 0, kWindow, 0, 0.0, m, nullptr,
                                                   StimulusBand{40.0, 20000.0}));
        ASSERT_TRUE(test::ServeUntil([&] { return display->CurveCount() > before; }));
        const int index = display->cbSmooth->findData(smoothing);
        ASSERT_GE(index, 0);
        display->cbSmooth->setCurrentIndex(index == 0 ? 1 : 0);
        display->cbSmooth->setCurrentIndex(index);
        ASSERT_EQ(display->Data().FFTMessInfo.Smoothing, smoothing);
        const std::filesystem::path file = local.path() / "band.txt";
        ASSERT_EQ(display->ExportAsciiTo(file.string()), 0);
        double at1k = 0.0;
        std::vector<std::pair<double, double>> rows; // frequency, level, up to the band's top
        for (const std::string& line : test::readLines(file)) {
            std::istringstream in(line);
            double f = 0.0, level = 0.0;
            if (!(in >> f >> level)) continue;
            if (f <= 1000.0) at1k = level;
            if (f >= 1000.0 && f <= 20000.0) rows.emplace_back(f, level);
        }
        ASSERT_GT(rows.size(), 1000u);
        EXPECT_GT(rows.back().first, 19990.0);
        for (const auto& [f, level] : rows)
            EXPECT_NEAR(level, at1k, 0.05) << f << " Hz";
    }
}

TEST_F(FftDisplayTest, CursorOnThePeakReadsInTheTitlePanel) {
    show(1, 32768);
    display->SetOnPeakExecute();
    ASSERT_TRUE(test::ServeUntil([this] { return !display->TopCaption().empty(); }));
    EXPECT_NEAR(display->CursorFrequency(), 1000.0, 60.0);
    EXPECT_NE(display->TopCaption().find("Hz"), std::string::npos) << display->TopCaption();
    if (const char* keep = std::getenv("QUORVEL_KEEP_PICTURES"))
        display->grab().save(QString::fromStdString(std::string(keep) + "/fft_window.png"));
}

TEST_F(FftDisplayTest, PrintoutCarriesTheHeaderAndTheSixInformationLines) {
    show(1, 32768);
    const std::filesystem::path pdf = local / "print.pdf";
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    ASSERT_TRUE(display->PrintTo(printer, false));
    const std::filesystem::path txt = local / "print.txt";
    const std::string command = "pdftotext -layout '" + pdf.string() + "' '" + txt.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string text = test::readFile(txt);
    EXPECT_NE(text.find(LanguageText(312)), std::string::npos) << text;
    const TMessInfo& h = display->Data().FFTMessInfo;
    for (const std::string& line :
         {InfoNameText(h.Name.Get()), InfoTitleLine(h), InfoTypeLine(h), InfoSmoothingLine(h),
          InfoSampleRateLine(h), InfoCalLine(h), InfoMicLine(h)}) {
        // Each line as it stands, up to its first 12 characters (the PDF's text may wrap).
        const std::string head = line.substr(0, 12);
        if (!head.empty()) {
            EXPECT_NE(text.find(head), std::string::npos) << head << "\n" << text;
        }
    }
    EXPECT_NE(text.find("Peak 1k"), std::string::npos) << text;
}

// The file menu's load item with a damaged curve: the user is told that it could not be loaded.
TEST_F(FftDisplayTest, ADamagedCurveIsReportedAsNotLoaded) {
    const TraceUi saved = GetTraceUi();
    std::vector<std::string> messages;
    GetTraceUi().ShowMessage = [&](const std::string& text, const std::string&, MessageIcon) {
        messages.push_back(text);
    };
    std::function<TTBCustomItem*(TTBCustomItem&)> find = [&](TTBCustomItem& root) {
        for (int i = 0; i < root.Count(); ++i) {
            TTBCustomItem* item = root.Items(i);
            if (item->Caption() == LanguageText(196) + " (F2)") return item;
            if (TTBCustomItem* inner = find(*item)) return inner;
        }
        return static_cast<TTBCustomItem*>(nullptr);
    };
    TTBCustomItem* load = find(display->LiveToolBar->Items());
    ASSERT_NE(load, nullptr);
    for (const char* name : {"old_v2.qfr", "saved_spectrum.qld", "saved_smoothed.qld"}) {
        SCOPED_TRACE(name);
        const std::string whole =
            test::readFile(std::filesystem::path(QUORVEL_TEST_DIR) / "data" / "traces" / name);
        const std::filesystem::path cut = local / name;
        test::writeFile(cut, whole.substr(0, whole.size() / 2));
        GetTraceUi().OpenDialog = [&](const FileDialogRequest&) -> std::optional<std::string> {
            return cut.string();
        };
        messages.clear();
        load->Click();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], LanguageText(715));
    }
    GetTraceUi() = saved;
}

// A curve whose header carries a number no curve can have is refused through the window's load
// item with the message of a damaged file, and the curve on screen stays as it was: the input the
// fuzzer found (a version-1 smoothed file whose lower limit is no number, which is not rewritten
// either), a level offset of a million dB and a lower limit below 0 Hz.
TEST_F(FftDisplayTest, ACurveWithADamagedHeaderIsRefusedAndTheShownOneStays) {
    const TraceUi saved = GetTraceUi();
    const TMessInfo liveBefore = RTAMessInfo();
    RTAMessInfo().SampleRate = 48000; // version-1 files are converted at the live rate
    std::vector<std::string> messages;
    GetTraceUi().ShowMessage = [&](const std::string& text, const std::string&, MessageIcon) {
        messages.push_back(text);
    };
    std::function<TTBCustomItem*(TTBCustomItem&)> find = [&](TTBCustomItem& root) {
        for (int i = 0; i < root.Count(); ++i) {
            TTBCustomItem* item = root.Items(i);
            if (item->Caption() == LanguageText(196) + " (F2)") return item;
            if (TTBCustomItem* inner = find(*item)) return inner;
        }
        return static_cast<TTBCustomItem*>(nullptr);
    };
    TTBCustomItem* load = find(display->LiveToolBar->Items());
    ASSERT_NE(load, nullptr);
    std::string picked;
    GetTraceUi().OpenDialog = [&](const FileDialogRequest&) -> std::optional<std::string> {
        return picked;
    };

    const std::filesystem::path test(QUORVEL_TEST_DIR);
    const std::string good = test::readFile(test / "data" / "traces" / "saved_smoothed.qld");
    picked = (local / "good.qld").string();
    test::writeFile(picked, good);
    load->Click();
    ASSERT_TRUE(messages.empty());
    const TMessInfo shown = display->Data().FFTMessInfo;
    const GridCurve shownCurve = display->Data().GridCurveWork;
    ASSERT_EQ(shown.FilePath.Get(), picked);
    // The window as it settles once its repaints have run.
    const auto settled = [&] {
        QImage last;
        EXPECT_TRUE(test::ServeUntil([&] {
            const QImage now = display->grab().toImage();
            const bool same = now == last;
            last = now;
            return same;
        }));
        return last;
    };
    const QImage before = settled();

    const auto withHeader = [&](const char* name, auto change) {
        std::string bytes = good;
        TMessInfo h = DeserializeMessInfo(AsBytes(bytes).first<kMessInfoSize>());
        change(h);
        const MessInfoBytes b = SerializeMessInfo(h);
        bytes.replace(0, kMessInfoSize, reinterpret_cast<const char*>(b.data()), b.size());
        test::writeFile(local / name, bytes);
        return std::pair{(local / name).string(), bytes};
    };
    const std::string found =
        test::readFile(test / "fuzz" / "corpus" / "measurement_file_fuzz" / "nonfinite_header.qmr");
    ASSERT_FALSE(found.empty());
    test::writeFile(local / "found.qmr", found);
    const std::pair<std::string, std::string> damaged[] = {
        {(local / "found.qmr").string(), found},
        withHeader("offset.qld", [](TMessInfo& h) { h.LevelOffset = 1e6; }),
        withHeader("limit.qld", [](TMessInfo& h) { h.LowerFrequencyLimit = -5.0; }),
    };
    for (const auto& [file, bytes] : damaged) {
        SCOPED_TRACE(file);
        picked = file;
        messages.clear();
        load->Click();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], LanguageText(715));
        EXPECT_EQ(display->Data().FFTMessInfo, shown);
        EXPECT_TRUE(std::equal(shownCurve.begin(), shownCurve.end(),
                               display->Data().GridCurveWork.begin(),
                               [](const TTracePoint& a, const TTracePoint& b) {
                                   return a.freq == b.freq && a.mag == b.mag && a.phase == b.phase;
                               }));
        EXPECT_EQ(test::readFile(file), bytes);
        EXPECT_TRUE(settled() == before);
    }
    RTAMessInfo() = liveBefore;
    GetTraceUi() = saved;
}

TEST_F(FftDisplayTest, GainPresetsSetTheLevelOffsetAndInvertTheEditor) {
    show(1, 32768);
    const QColor normalBase = frame->SFFTO->palette().color(QPalette::Base);
    // The preset menu's items by their names.
    const auto preset = [&](const std::string& name) -> TTBCustomItem& {
        TTBCustomItem& items = frame->gainPop2->Items();
        for (int i = 0; i < items.Count(); ++i)
            if (items.Items(i)->Name() == name) return *items.Items(i);
        ADD_FAILURE() << name;
        return items;
    };
    preset("TBItem6").Click();
    EXPECT_EQ(display->Data().FFTMessInfo.LevelOffset, -20.0);
    EXPECT_EQ(frame->SFFTO->value(), -20);
    EXPECT_NE(frame->SFFTO->palette().color(QPalette::Base), normalBase);
    preset("N0dB1").Click();
    EXPECT_EQ(display->Data().FFTMessInfo.LevelOffset, 0.0);
    EXPECT_EQ(frame->SFFTO->palette().color(QPalette::Base), normalBase);
}

TEST_F(FftDisplayTest, CalibrationStatesAndARefusedFile) {
    std::vector<MessageBoxRequest> boxes;
    const MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
        boxes.push_back(r);
        return MessageAnswer::Ok;
    });
    const std::int32_t size = GetFFTSize();
    // A 16384-point calibration against a spectrum of 8192 points is refused with a box.
    SetFFTSize(8192);
    show(0, 8192);
    EXPECT_FALSE(display->LoadLinCal((dir_->path() / "cal_v2.cal").string()));
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, LanguageText(34));
    const platform::IniFile ini((local / "ZORSettings140.ini").string());
    EXPECT_EQ(display->Calclick->ImageIndex(), 35);
    EXPECT_EQ(display->Calclick->Hint(), LanguageText(96));
    EXPECT_EQ(ini.ReadString("FFT", "LinCal", "?"), "");
    EXPECT_FALSE(ini.ReadBool("FFT", "CM0", true));
    // At 16384 points it is loaded, off until switched on; the C key switches it, each switch
    // kept for the next start, and switched off the file stays loaded.
    SetFFTSize(16384);
    show(0, 16384);
    ASSERT_TRUE(display->LoadLinCal((dir_->path() / "cal_v2.cal").string()));
    display->CalibrationOff();
    const std::string named =
        LanguageText(190) + FileDisplayName(display->Data().CalMessInfo) + LanguageText(46);
    struct Step {
        const char* what;
        bool press;
        int image;
        bool kept;
    };
    for (const Step& s : {Step{"loaded, off", false, 34, false}, Step{"on", true, 3, true},
                          Step{"off again", true, 34, false}}) {
        SCOPED_TRACE(s.what);
        if (s.press) QTest::keyClick(display, Qt::Key_C);
        EXPECT_EQ(display->Calclick->ImageIndex(), s.image);
        EXPECT_EQ(display->Calclick->Hint(), named);
        EXPECT_EQ(display->Data().CalMessInfo.DataType, kCalLinear);
        if (s.press) {
            EXPECT_EQ(ini.ReadBool("FFT", "CM0", !s.kept), s.kept);
        }
        if (s.image != 3) continue;
        EXPECT_EQ(display->Data().FFTMessInfo.ZeroRef, 1.0);
        // Calibrated by itself the curve is flat at 0 dB.
        for (std::int32_t k = 10; k < 8000; k += 97)
            EXPECT_NEAR(display->Data().MainSpectrum[k].mag, 1.0, 1e-9);
    }
    // Saved calibrated, the flat spectrum loads back flat: its bins are stored as they were
    // shown and are not divided by the calibration, still on, once more.
    QTest::keyClick(display, Qt::Key_C);
    ASSERT_EQ(display->Calclick->ImageIndex(), 3);
    const std::string stored = (local / "calibrated.qld").string();
    ASSERT_TRUE(display->SaveTo(stored));
    ASSERT_TRUE(display->LoadFile(stored));
    EXPECT_EQ(display->Data().FFTMessInfo.Calibrated, 1);
    for (std::int32_t k = 10; k < 8000; k += 97)
        EXPECT_NEAR(display->Data().MainSpectrum[k].mag, 1.0, 1e-9) << k;
    SetMessageBoxHandler(previous);
    SetFFTSize(size);
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

TEST_F(FftDisplayTest, PinkMlsWithoutCalibrationRemindsOncePerRun) {
    const bool savedShown = CalibrationReminderShown();
    const auto savedHook = TransferDisplayHooks().pinkCorrectionOn;
    const std::vector<double> ir = impulseResponse();
    TMessInfo m = EmptyMessInfo();
    m.SampleRate = 48000;
    m.Delay = 480;
    // Closes every reminder that opens and keeps what it said.
    std::vector<std::pair<QString, QString>> seen;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<TMBSilent*>(w);
                box && box->isVisible() && box->objectName() == "CalibrationReminder") {
                seen.emplace_back(box->windowTitle(), box->Message());
                box->close();
            }
    });
    closer.start(5);
    const auto measure = [&](std::int32_t mode, bool pinkCorrection) {
        TransferDisplayHooks().pinkCorrectionOn = [pinkCorrection] { return pinkCorrection; };
        m.Mode = mode;
        const int before = display->CurveCount();
        ASSERT_TRUE(display->UpdateFromMeasurement(ir, 0, 16384, 0, 0.0, m));
        ASSERT_TRUE(test::ServeUntil([&] { return display->CurveCount() > before; }));
    };
    struct Row {
        std::int32_t mode;
        bool pinkCorrection;
        bool shownBefore;
        std::size_t reminders; // seen after the measurement
    };
    const Row rows[] = {
        {0, false, false, 0}, // white MLS: no reminder
        {1, true, false, 0},  // pink with its own correction
        {1, false, true, 0},  // already shown in this run
        {1, false, false, 1}, // pink, uncalibrated: reminded
        {1, false, false, 1}, // ... but only once
    };
    std::size_t row = 0;
    for (const Row& r : rows) {
        if (row < 4) CalibrationReminderShown() = r.shownBefore;
        measure(r.mode, r.pinkCorrection);
        if (r.reminders > 0) {
            ASSERT_TRUE(test::ServeUntil([&] { return seen.size() >= r.reminders; }));
        }
        EXPECT_EQ(seen.size(), r.reminders) << "row " << row;
        ++row;
    }
    std::string pinkName;
    MeasurementModeName(1, pinkName);
    EXPECT_EQ(seen.front().first.toStdString(), pinkName);
    EXPECT_EQ(seen.front().second.toStdString(), LanguageText(124));
    TransferDisplayHooks().pinkCorrectionOn = savedHook;
    CalibrationReminderShown() = savedShown;
}

// With the colour scheme on, the value edit below the graph wears the smoothing list's colours
// (scheme colours 25 and 26), as the loudspeaker list does.
TEST_F(FftDisplayTest, TheValueEditWearsTheSmoothingListsColours) {
    test::OwnScheme gui;
    gui->SetUseSkin(true);
    delete display;
    display = new TFFTDISPLAY(nullptr, (local / "ZORSettings140.ini").string(), frame);
    display->Setup();
    display->startfft();
    display->show();
    const QColor back = PlatformColour(scheme().Color(25));
    const QColor text = PlatformColour(scheme().Color(26));
    EXPECT_EQ(display->cbSmooth->palette().color(QPalette::Base).name(), back.name());
    EXPECT_EQ(display->SEWert->palette().color(QPalette::Base).name(), back.name());
    EXPECT_EQ(display->SEWert->palette().color(QPalette::Text).name(), text.name());
    // On the screen: the edit's field is filled with the list colour.
    const QImage image = display->SEWert->grab().toImage();
    int filled = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgb() == back.rgb()) ++filled;
    EXPECT_GT(filled, image.width() * image.height() / 4);
}

// The dock and the toolbars in it take the frame's colour (scheme colour 23 with the colour
// scheme, the system's button face without it), and the disabled buttons on them read fainter
// than the enabled ones: in each of the schemes offered and in the system colours.
TEST_F(FftDisplayTest, TheDockAndItsToolbarsWearTheFrameColour) {
    const auto check = [](TFFTDISPLAY& d, const QColor& frameColour) {
        // The dock's own face, without the toolbars on it.
        QWidget* dock = d.FFTDockTop;
        QImage dockImage(dock->size(), QImage::Format_RGB32);
        dockImage.fill(Qt::magenta);
        dock->render(&dockImage, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        EXPECT_EQ(dockImage.pixelColor(dockImage.width() / 2, dockImage.height() / 2)
                      .name()
                      .toStdString(),
                  frameColour.name().toStdString());
        int enabledInk = 0;
        int disabledInk = 0;
        int disabledSeen = 0;
        for (TTBToolbar* bar : d.findChildren<TTBToolbar*>()) {
            if (!bar->isVisible() || bar->CurrentDock() != d.FFTDockTop) continue;
            SCOPED_TRACE(bar->objectName().toStdString());
            const QImage image = bar->ClientWidget()->grab().toImage();
            EXPECT_EQ(image.pixelColor(1, 1).name().toStdString(),
                      frameColour.name().toStdString());
            TTBView& view = bar->View();
            view.ValidatePositions();
            for (int i = 0; i < view.ViewerCount(); ++i) {
                TTBItemViewer* v = view.Viewers(i);
                if (!v->Show || !(v->CaptionShown() || v->ImageShown())) continue;
                const TBRect b = v->BoundsRect;
                const QRect inner =
                    QRect(b.left, b.top, b.Width(), b.Height()).adjusted(2, 2, -2, -2);
                int most = 0;
                for (int y = inner.top(); y <= inner.bottom(); ++y)
                    for (int x = inner.left(); x <= inner.right(); ++x)
                        most = std::max(
                            most, std::abs(qGray(image.pixel(x, y)) - qGray(frameColour.rgb())));
                if (v->Item().Enabled()) {
                    enabledInk = std::max(enabledInk, most);
                } else {
                    disabledInk = std::max(disabledInk, most);
                    ++disabledSeen;
                }
            }
        }
        ASSERT_GT(disabledSeen, 0);
        EXPECT_LT(disabledInk, enabledInk * 3 / 4);
        EXPECT_GT(disabledInk, 0);
    };
    test::OwnScheme gui;
    for (int preset = 0; preset <= kSchemePresetCount; ++preset) {
        SCOPED_TRACE(preset);
        TGUIScheme rec{};
        TZORGUI::DefaultScheme(preset < kSchemePresetCount ? preset : 0, rec);
        // After the presets: the system colours.
        rec.UseSkin = preset < kSchemePresetCount;
        gui->SetScheme(rec);
        ASSERT_EQ(gui->Color(23), rec.Color(23));
        TFFTDISPLAY d(nullptr, (local.path() / "ZORSettings140.ini").string(), nullptr);
        d.resize(1000, 620);
        d.Setup();
        d.startfft();
        d.show();
        ASSERT_TRUE(test::ServeUntil([&] { return d.CurveCount() > 0; }));
        check(d, rec.UseSkin ? PlatformColour(rec.Color(23))
                             : QApplication::palette().color(QPalette::Button));
    }
}

// The trace manager's "flip main trace" button is offered beside a grid curve only: a linear
// spectrum disables and releases it (the main trace drawn upright again), a grid curve enables it.
TEST_F(FftDisplayTest, FlippingTheMainTraceIsOfferedBesideGridCurvesOnly) {
    TTraceMan man((local.path() / "ZORSettings140.ini").string(), 48000);
    SetTraceMan(&man);
    const std::shared_ptr<void> restore(nullptr, [](void*) { SetTraceMan(nullptr); });
    // A main trace to flip: one slot loaded and averaged.
    const std::string curve = (local.path() / "slot.qld").string();
    std::filesystem::copy_file(std::string(QUORVEL_SOURCE_DIR) + "/tests/data/traces/merge_a.qld",
                               curve);
    man.PendingSlot = 1;
    man.LoadPendingSlot(curve);
    ASSERT_TRUE(test::ServeUntil([&] { return man.Rows[0].average->isEnabled(); }));
    man.Rows[0].average->click();
    QPushButton* flip = man.SpeedButton23;
    ASSERT_TRUE(test::ServeUntil([&] { return flip->isEnabled(); }));
    flip->click();
    ASSERT_TRUE(man.MainTrace()->FlipDown);

    show(0, 16384);
    EXPECT_FALSE(flip->isEnabled());
    EXPECT_FALSE(flip->isChecked());
    EXPECT_FALSE(man.MainTrace()->FlipDown);
    show(1, 16384);
    EXPECT_TRUE(flip->isEnabled());
    flip->click();
    EXPECT_TRUE(man.MainTrace()->FlipDown);
    show(1, 16384);
    EXPECT_TRUE(man.MainTrace()->FlipDown); // a further grid curve keeps it
    show(0, 16384);
    EXPECT_FALSE(flip->isEnabled());
    EXPECT_FALSE(man.MainTrace()->FlipDown);
    // Leaving the mode lets the other modes flip it again.
    display->SaveSettings();
    EXPECT_TRUE(flip->isEnabled());
}

TEST_F(FftDisplayTest, NRunsTheSideFramesFitButton) {
    show(0, 16384);
    GlobalSettings().FFT.Low = 90;
    display->SetRange(10);
    display->SetLevelOffset(5, true);
    EXPECT_EQ(display->HandleKeyDown('N', 0), 0);
    // The fit: 60 dB range, the level offset back to 0 and the lowest level within its limits.
    EXPECT_EQ(display->Data().RangeDB, 60);
    EXPECT_EQ(display->Data().FFTMessInfo.LevelOffset, 0.0);
    EXPECT_GE(GlobalSettings().FFT.Low, -40);
    EXPECT_LT(GlobalSettings().FFT.Low, 90);
}

// Only a grid curve is drawn filled: its item and its key do nothing for a linear spectrum.
TEST_F(FftDisplayTest, TheFilledAreaIsOfferedForGridCurvesOnly) {
    const std::function<TTBCustomItem*(TTBCustomItem&)> find =
        [&](TTBCustomItem& parent) -> TTBCustomItem* {
        for (int i = 0; i < parent.Count(); ++i) {
            TTBCustomItem* item = parent.Items(i);
            if (item->Caption() == LanguageText(2029) + " (Shift+F)") return item;
            if (TTBCustomItem* inner = find(*item)) return inner;
        }
        return nullptr;
    };
    TTBCustomItem* fill = find(display->LiveToolBar->Items());
    ASSERT_NE(fill, nullptr);
    bool& filled = GlobalSettings().Anzeige.FillTrace;
    filled = false;
    show(0, 16384);
    EXPECT_FALSE(fill->Enabled());
    QTest::keyClick(display, Qt::Key_F, Qt::ShiftModifier);
    EXPECT_FALSE(filled);
    show(1, 32768);
    EXPECT_TRUE(fill->Enabled());
    QTest::keyClick(display, Qt::Key_F, Qt::ShiftModifier);
    EXPECT_TRUE(filled);
    fill->Click();
    EXPECT_FALSE(filled);
}

} // namespace
} // namespace quorvel
