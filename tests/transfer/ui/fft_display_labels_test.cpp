// The transfer-function plot's own labels and its frequency strip (offscreen platform): the
// overlay's and the calibration's labels are written and run their actions when clicked, a band
// scale stacks them from the bottom, and a narrow view still names its frequencies.

#include "own_scheme.h"
#include "transfer/ui/fft_display.h"

#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/program_constants.h"
#include "graphics/ui/paint_box32.h"
#include "graphics/ui/qt_text_renderer.h"
#include "support/temp_dir.h"
#include "support/ui/serve_until.h"
#include "support/ui/x_keys.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/mem_trace.h"
#include "traces/program_traces.h"
#include "traces/trace_environment.h"
#include "transfer/calibration_files.h"
#include "transfer/fft_scales.h"

#include <QApplication>
#include <QFileDialog>
#include <QPrinter>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>

namespace quorvel {
namespace {

const std::string kLabelledCurve =
    std::string(QUORVEL_SOURCE_DIR) + "/tests/data/traces/saved_smoothed.qld";

class FftDisplayLabels : public ::testing::Test {
protected:
    void SetUp() override {
        LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf");
        GlobalSettings().FFT.Low = -40;
        GlobalSettings().Anzeige.LowFFT = 20.0;
        GlobalSettings().Anzeige.HighFFT = 20000.0;
        GlobalSettings().Anzeige.Name = true;
        GlobalSettings().Reg.Autofit = false;
        // Overlays on offer (the data settings page's option), as these tests use them.
        GlobalSettings().Option.ShowOverlay = true;
        SetFFTSize(16384);
        InstallQtBitmapTextRenderer(); // the program's text renderer, as its start sets it
        traces = std::make_unique<TProgramTraces>();
        display = new TFFTDISPLAY(nullptr, (dir.path() / "ZORSettings140.ini").string(), nullptr);
        display->resize(1000, 620);
        display->Setup();
        display->startfft();
        display->show();
        ASSERT_TRUE(display->LoadFile(kLabelledCurve));
        ASSERT_TRUE(test::ServeUntil([this] { return display->XScale() > 0.0; }));
    }
    void TearDown() override {
        if (previousHandler_) SetMessageBoxHandler(*previousHandler_);
        if (previousUi_) GetTraceUi() = *previousUi_;
        delete display;
        traces.reset();
    }
    // Every question is answered Yes and kept in `asked`; the file dialogs answer with `open`
    // (both until the test ends).
    std::vector<MessageBoxRequest> asked;
    void
    answerYesAndOpen(std::function<std::optional<std::string>(const FileDialogRequest&)> open) {
        previousHandler_ = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
            asked.push_back(r);
            return MessageAnswer::Yes;
        });
        previousUi_ = GetTraceUi();
        GetTraceUi().OpenDialog = std::move(open);
    }
    // Runs `action` and waits until the background it asked for has been painted.
    void andRepaint(const std::function<void()>& action) {
        const int n = display->CurveCount();
        action();
        ASSERT_TRUE(test::ServeUntil([&] { return display->CurveCount() > n; }));
    }
    void click(const FftLabelArea& area) {
        QTest::mouseClick(display->pbFFT, Qt::LeftButton, {},
                          QPoint(area.right - 3, (area.top + area.bottom) / 2));
    }
    // An item of the live toolbar's menus by its caption.
    TTBCustomItem* item(const std::string& caption) {
        std::function<TTBCustomItem*(TTBCustomItem&)> find =
            [&](TTBCustomItem& parent) -> TTBCustomItem* {
            for (int k = 0; k < parent.Count(); ++k) {
                TTBCustomItem* i = parent.Items(k);
                if (i->Caption() == caption) return i;
                if (TTBCustomItem* inner = find(*i)) return inner;
            }
            return nullptr;
        };
        return find(display->LiveToolBar->Items());
    }
    // A smoothed curve as the impulse-response window hands over a measurement: the switch of
    // the calibration is for such a curve.
    void measure() {
        std::vector<double> ir(16384, 0.0);
        ir[20] = 0.5;
        ir[21] = 0.25;
        TMessInfo m = EmptyMessInfo();
        m.SampleRate = 48000;
        m.Name.Set("Chain");
        andRepaint([&] { ASSERT_TRUE(display->UpdateFromMeasurement(ir, 0, 16384, 1, 0.0, m)); });
        ASSERT_TRUE(display->Calclick->Enabled());
    }
    std::optional<MessageBoxHandler> previousHandler_;
    std::optional<TraceUi> previousUi_;
    // A measured curve saved with its own calibration ("own.qld", made from it) switched on.
    struct CalibratedCurve {
        std::string calibration;
        std::string curve;
    };
    CalibratedCurve saveCalibratedCurve() {
        TFFTDISPLAY& d = *display;
        measure();
        CalibratedCurve saved{(dir.path() / "own.qld").string(),
                              (dir.path() / "calibrated.qld").string()};
        EXPECT_EQ(SaveCurveAsCalibration(d.Data(), saved.calibration), kCalOk);
        EXPECT_TRUE(d.LoadLogCal(saved.calibration));
        andRepaint([&] { QTest::keyClick(&d, Qt::Key_C); });
        EXPECT_EQ(d.Data().FFTMessInfo.Calibrated, 1);
        EXPECT_NE(d.LabelText(kFftLabelCal).find("own.qld"), std::string::npos)
            << d.LabelText(kFftLabelCal);
        EXPECT_TRUE(d.SaveTo(saved.curve));
        return saved;
    }
    // The overlay loaded (as from its recent-file list) and shown with its item's key.
    void showOverlay() {
        andRepaint([&] { ASSERT_TRUE(display->LoadOverlay(kLabelledCurve)); });
        if (display->OverlayTrace().GetState() != 1)
            andRepaint([&] { QTest::keyClick(display, Qt::Key_O); });
        ASSERT_EQ(display->OverlayTrace().GetState(), 1);
    }

    test::TempDir dir;
    std::unique_ptr<TProgramTraces> traces;
    TFFTDISPLAY* display = nullptr;
};

// The overlay's label names its file, says when it is drawn inverted, and a click on it hides
// the overlay as its item does; over a measured curve the calibration's label switches the
// calibration off.
TEST_F(FftDisplayLabels, OverlayAndCalibrationLabelsAreWrittenAndClickable) {
    TFFTDISPLAY& d = *display;
    GetTraceSettings().Longshow = 1; // labels name the file
    showOverlay();
    const std::string name = "OVL: saved_smoothed.qld";
    EXPECT_EQ(d.LabelText(kFftLabelOverlay), name);
    andRepaint([&] { d.aFlipOver->Click(); });
    EXPECT_EQ(d.LabelText(kFftLabelOverlay), name + " (INV)");
    andRepaint([&] { d.aFlipOver->Click(); });
    EXPECT_EQ(d.LabelText(kFftLabelOverlay), name);

    measure();
    const std::string cal = (dir.path() / "own.qld").string();
    ASSERT_EQ(SaveCurveAsCalibration(d.Data(), cal), kCalOk);
    ASSERT_TRUE(d.LoadLogCal(cal));
    andRepaint([&] { QTest::keyClick(&d, Qt::Key_C); });
    ASSERT_EQ(d.Data().FFTMessInfo.Calibrated, 1);
    EXPECT_EQ(d.LabelText(kFftLabelCal).rfind("CAL: ", 0), 0u) << d.LabelText(kFftLabelCal);

    struct Row {
        FftLabel label;
        std::function<bool()> done;
    };
    for (const Row& row :
         {Row{kFftLabelOverlay, [&] { return d.OverlayTrace().GetState() == 2; }},
          Row{kFftLabelCal, [&] { return d.Data().FFTMessInfo.Calibrated == 0; }}}) {
        SCOPED_TRACE(row.label);
        const FftLabelArea area = d.LabelArea(row.label);
        ASSERT_GT(area.right, 0);
        andRepaint([&] { click(area); });
        EXPECT_TRUE(row.done());
        EXPECT_EQ(d.LabelArea(row.label).right, 0);
        EXPECT_TRUE(d.LabelText(row.label).empty());
    }
}

// "CAL:" stands only over a curve a calibration went into. The live analyser's transfer curves
// carry the calibrated flag without a calibration file (their levels are relative to 1): they
// get no label and keep their levels; a curve saved with its calibration on names it when it is
// loaded again, and a click on that label leaves the curve as it was stored, with or without a
// calibration loaded (the switch is for measured curves).
TEST_F(FftDisplayLabels, OnlyACalibrationThatWentIntoTheCurveIsLabelled) {
    TFFTDISPLAY& d = *display;
    GetTraceSettings().Longshow = 1; // labels name the file
    const CalibratedCurve saved = saveCalibratedCurve();
    const std::string& cal = saved.calibration;
    const std::string& calibrated = saved.curve;
    ASSERT_FALSE(HasFailure());

    // The flag at 1846 set and no calibration file at 1321, as the live analyser writes them.
    std::string bytes = test::readFile(kLabelledCurve);
    ASSERT_GT(bytes.size(), 1846u);
    ASSERT_EQ(bytes[1321], '\0');
    bytes[1846] = 1;
    const std::filesystem::path live = dir.path() / "live_transfer.qld";
    test::writeFile(live, bytes);
    andRepaint([&] { ASSERT_TRUE(d.LoadFile(live.string())); });
    EXPECT_EQ(d.Data().FFTMessInfo.Calibrated, 1);
    EXPECT_DOUBLE_EQ(d.Data().FFTMessInfo.ZeroRef, 1.0) << "its levels are relative to 1";
    EXPECT_TRUE(d.LabelText(kFftLabelCal).empty()) << d.LabelText(kFftLabelCal);
    EXPECT_EQ(d.LabelArea(kFftLabelCal).right, 0);

    andRepaint([&] { ASSERT_TRUE(d.LoadFile(calibrated)); });
    EXPECT_EQ(d.LabelText(kFftLabelCal), "CAL: own.qld");

    int dialogs = 0;
    answerYesAndOpen([&](const FileDialogRequest&) {
        ++dialogs;
        return std::optional<std::string>(cal);
    });
    const double level = d.Data().DisplayGridCurve[150].mag;
    for (const bool loaded : {true, false}) {
        SCOPED_TRACE(loaded ? "a calibration loaded" : "none loaded");
        if (!loaded) {
            d.CalibrationUnavailable();
            andRepaint([&] { ASSERT_TRUE(d.LoadFile(calibrated)); });
        }
        ASSERT_EQ(d.Data().CalMessInfo.DataType > 0, loaded);
        ASSERT_FALSE(d.Calclick->Enabled());
        const FftLabelArea area = d.LabelArea(kFftLabelCal);
        ASSERT_GT(area.right, 0);
        andRepaint([&] { click(area); });
        EXPECT_EQ(d.Data().FFTMessInfo.Calibrated, 1);
        EXPECT_EQ(d.Data().FFTMessInfo.CalFile.Get(), cal);
        EXPECT_EQ(d.LabelText(kFftLabelCal), "CAL: own.qld");
        EXPECT_EQ(d.Data().DisplayGridCurve[150].mag, level);
        EXPECT_TRUE(asked.empty());
        EXPECT_EQ(dialogs, 0);
    }
}

// A curve from a file is shown with the calibration it was stored with, whatever the window's
// switch says, and the switch stays as the user left it for the next measured curve: loading a
// calibration while a stored curve is shown does not take the stored one's away, and a stored
// curve's calibration does not switch the window's on (nor an uncalibrated one off).
TEST_F(FftDisplayLabels, AStoredCurveKeepsItsCalibrationAndTheWindowItsSwitch) {
    TFFTDISPLAY& d = *display;
    GetTraceSettings().Longshow = 1; // labels name the file
    const CalibratedCurve saved = saveCalibratedCurve();
    const std::string& cal = saved.calibration;
    const std::string& calibrated = saved.curve;
    ASSERT_FALSE(HasFailure());
    answerYesAndOpen([&](const FileDialogRequest&) { return std::optional<std::string>(cal); });
    struct Row {
        const char* what;
        bool switchedOn; // the window's switch before the file is loaded
        const std::string* file;
        bool fileCalibrated;  // the stored curve's own calibration
        bool loadCalibration; // "Load calibration" while the stored curve is shown
    };
    const std::string plain = kLabelledCurve;
    for (const Row& r :
         {Row{"off, a calibrated curve", false, &calibrated, true, false},
          Row{"off, a calibrated curve, a calibration loaded", false, &calibrated, true, true},
          Row{"on, a curve without one", true, &plain, false, false},
          Row{"on, a curve without one, a calibration loaded", true, &plain, false, true}}) {
        SCOPED_TRACE(r.what);
        measure();
        if (d.Calclick->Checked() != r.switchedOn)
            andRepaint([&] { QTest::keyClick(&d, Qt::Key_C); });
        ASSERT_EQ(d.Calclick->Checked(), r.switchedOn);
        andRepaint([&] { ASSERT_TRUE(d.LoadFile(*r.file)); });
        const double zeroRef = d.Data().FFTMessInfo.ZeroRef;
        const auto shownAsStored = [&] {
            EXPECT_EQ(d.Data().FFTMessInfo.Calibrated, r.fileCalibrated ? 1 : 0);
            EXPECT_EQ(d.LabelText(kFftLabelCal), r.fileCalibrated ? "CAL: own.qld" : "");
            EXPECT_EQ(d.Data().FFTMessInfo.ZeroRef, zeroRef);
        };
        shownAsStored();
        EXPECT_EQ(d.Calclick->ImageIndex(), r.switchedOn ? 3 : 34);
        asked.clear();
        if (r.loadCalibration) {
            // The menu item of the label toolbar's calibration button.
            d.SetToolbarMode(1);
            TTBCustomItem* load = nullptr;
            for (int i = 0; i < d.LabCal->Count(); ++i)
                if (d.LabCal->Items(i)->Name() == "LabLoadCal") load = d.LabCal->Items(i);
            ASSERT_NE(load, nullptr);
            andRepaint([&] { load->Click(); });
            shownAsStored();
            EXPECT_EQ(d.saveit->Caption(), LanguageText(635)) << "the stored curve is unchanged";
            // Loaded, a calibration is off until switched on.
            EXPECT_EQ(d.Calclick->ImageIndex(), 34);
            EXPECT_EQ(asked.size(), r.switchedOn ? 1u : 0u) << "replace the one in use?";
        }
        const bool on = r.switchedOn && !r.loadCalibration;
        measure();
        EXPECT_EQ(d.Data().FFTMessInfo.Calibrated, on ? 1 : 0);
        EXPECT_EQ(d.Calclick->ImageIndex(), on ? 3 : 34);
        EXPECT_EQ(d.LabelText(kFftLabelCal), on ? "CAL: own.qld" : "");
    }
}

// On the plain frequency scale the labels go down from the top (title, overlay); a band scale
// chosen in the display menu puts the title at the bottom and the overlay's label above it.
TEST_F(FftDisplayLabels, BandScalesStackTheLabelsFromTheBottom) {
    TFFTDISPLAY& d = *display;
    showOverlay();
    const int h = d.LabelArea(kFftLabelOverlay).bottom - d.LabelArea(kFftLabelOverlay).top;
    const int height = d.pbFFT->height();
    EXPECT_EQ(d.LabelArea(kFftLabelOverlay).top, h);
    struct Row {
        int text;
        std::int32_t mode;
    };
    for (const Row r : {Row{833, 2}, Row{831, 0}, Row{1131, kFftPlainFrequencyScale}}) {
        SCOPED_TRACE(r.text);
        TTBCustomItem* scale = item(LanguageText(r.text));
        ASSERT_NE(scale, nullptr);
        andRepaint([&] { scale->Click(); });
        EXPECT_EQ(d.BandScale(), r.mode);
        EXPECT_TRUE(scale->Checked());
        const bool band = r.mode != kFftPlainFrequencyScale;
        EXPECT_EQ(d.LabelArea(kFftLabelOverlay).top, band ? height - 2 * h : h);
    }
}

// Display, Low frequencies shows the curve up to 200 Hz, and a zoom may go narrower still: the
// strip under the plot names frequencies inside the view in each, none cut at its ends.
TEST_F(FftDisplayLabels, NarrowViewsNameTheirFrequencies) {
    TFFTDISPLAY& d = *display;
    TTBCustomItem* low = item(LanguageText(2007) + " (Ctrl+L)");
    ASSERT_NE(low, nullptr);
    andRepaint([&] { low->Click(); });
    ASSERT_LE(GlobalSettings().Anzeige.HighFFT, 200.0);
    EXPECT_GE(d.BottomScaleTexts().size(), 3u);
    for (const auto& [start, stop] : {std::pair{100.0, 200.0}, std::pair{1000.0, 1100.0}}) {
        SCOPED_TRACE(start);
        andRepaint([&] { d.SetDisplayRange(start, stop); });
        const std::vector<std::string>& texts = d.BottomScaleTexts();
        ASSERT_GE(texts.size(), 3u);
        for (const std::string& t : texts) {
            const double f = t.back() == 'k' ? std::stod(t) * 1000.0 : std::stod(t);
            EXPECT_GT(f, start) << t;
            EXPECT_LE(f, stop) << t;
        }
    }
}

// File, Picture writes the plot with the level scale left of it and the frequency strip
// below, as the window shows them.
TEST_F(FftDisplayLabels, ThePictureCarriesTheScales) {
    TFFTDISPLAY& d = *display;
    TTBCustomItem* save = item(LanguageText(515));
    ASSERT_NE(save, nullptr);
    const std::string file = (dir.path() / "shot.png").string();
    GlobalSettings().Laden.Bild = dir.path().string();
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(QString::fromStdString(file));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    save->Click();
    QImage picture(QString::fromStdString(file));
    ASSERT_FALSE(picture.isNull());
    const int left = d.pbLeftScale->width();
    const int plotWidth = d.pbFFT->width();
    const int plotHeight = d.pbFFT->height();
    EXPECT_EQ(picture.width(), left + plotWidth + d.pbRight->width());
    EXPECT_EQ(picture.height(), plotHeight + d.pbBottom->height());
    // Text in the level strip and in the frequency strip: pixels of another colour than the
    // strip's own.
    const auto inked = [&](QRect area) {
        const QRgb background = picture.pixel(area.topLeft());
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += picture.pixel(x, y) != background;
        return n;
    };
    EXPECT_GT(inked(QRect(0, 0, left, plotHeight)), 50);
    EXPECT_GT(inked(QRect(left, plotHeight, plotWidth, d.pbBottom->height())), 50);
}

// Print asks whether to print in colour (Yes) or black and white (No) and prints the level and
// frequency labels as text, with the quick traces among the curves.
TEST_F(FftDisplayLabels, ThePrintoutAsksForColourAndCarriesLabelsAndQuickTraces) {
    TFFTDISPLAY& d = *display;
    test::ShiftDigitClick(&d, 1); // quick trace 1 from the curve
    ASSERT_NE(d.QuickTrace(1), nullptr);
    ASSERT_EQ(d.QuickTrace(1)->GetState(), 1);
    const QColor quick(d.QuickTrace(1)->GetColor() & 0xFF,
                       (d.QuickTrace(1)->GetColor() >> 8) & 0xFF,
                       (d.QuickTrace(1)->GetColor() >> 16) & 0xFF);
    for (const MessageAnswer answer : {MessageAnswer::Yes, MessageAnswer::No}) {
        SCOPED_TRACE(answer == MessageAnswer::Yes ? "colour" : "black and white");
        const std::filesystem::path pdf = dir.path() / "print.pdf";
        std::filesystem::remove(pdf);
        d.askPrinter = [&](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(pdf.string()));
            return true;
        };
        std::vector<std::string> questions;
        const MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
            questions.push_back(r.text);
            return answer;
        });
        d.Drucken->Click();
        SetMessageBoxHandler(previous);
        ASSERT_EQ(questions, std::vector<std::string>{LanguageText(29)});
        ASSERT_TRUE(std::filesystem::exists(pdf));
        const std::string base = (dir.path() / "print").string();
        ASSERT_EQ(
            std::system(("pdftotext -layout '" + pdf.string() + "' '" + base + ".txt'").c_str()),
            0);
        const std::string text = test::readFile(base + ".txt");
        EXPECT_NE(text.find("0dB"), std::string::npos) << text;
        EXPECT_NE(text.find("1k"), std::string::npos) << text;
        ASSERT_EQ(
            std::system(
                ("pdftoppm -r 100 -png -singlefile '" + pdf.string() + "' '" + base + "'").c_str()),
            0);
        const QImage page(QString::fromStdString(base + ".png"));
        ASSERT_FALSE(page.isNull());
        // Pixels of the quick trace's hue (the page is smoothed when rasterised).
        int quickPixels = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QColor c = page.pixelColor(x, y);
                quickPixels += c.hsvSaturation() > 120 && c.value() > 120 &&
                               std::abs(c.hsvHue() - quick.hsvHue()) < 15;
            }
        if (answer == MessageAnswer::Yes)
            EXPECT_GT(quickPixels, 20);
        else
            EXPECT_EQ(quickPixels, 0);
    }
}

// With the phase or the group delay shown (chosen in the phase menu), the printout carries its
// scale beside the graph's right edge, as the screen shows it beside the plot: the right scale's
// labels, the larger values higher up; with the magnitude alone there is none.
TEST_F(FftDisplayLabels, ThePrintoutCarriesThePhaseScaleWhenThePhaseIsShown) {
    TFFTDISPLAY& d = *display;
    struct Word {
        double x = 0.0;
        double y = 0.0;
        std::string text;
    };
    // The words of the printout's page with their places (points), and the page's width.
    const auto printedWords = [&](double& pageWidth) {
        const std::filesystem::path pdf = dir.path() / "phase.pdf";
        std::filesystem::remove(pdf);
        d.askPrinter = [&](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(pdf.string()));
            return true;
        };
        const MessageBoxHandler previous =
            SetMessageBoxHandler([](const MessageBoxRequest&) { return MessageAnswer::Yes; });
        d.Drucken->Click();
        SetMessageBoxHandler(previous);
        d.askPrinter = nullptr;
        std::vector<Word> words;
        const std::string html = (dir.path() / "phase.html").string();
        if (std::system(("pdftotext -bbox '" + pdf.string() + "' '" + html + "'").c_str()) != 0)
            return words;
        const std::string text = test::readFile(html);
        const std::regex page(R"re(<page width="([0-9.]+)")re");
        std::smatch m;
        if (std::regex_search(text, m, page)) pageWidth = std::stod(m[1].str());
        const std::regex word(
            R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="[0-9.]+" yMax="([0-9.]+)">([^<]*)</word>)re");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), word);
             it != std::sregex_iterator(); ++it)
            words.push_back({std::stod((*it)[1].str()),
                             (std::stod((*it)[2].str()) + std::stod((*it)[3].str())) / 2.0,
                             (*it)[4].str()});
        return words;
    };
    const auto phaseItem = [&](int text) { return item(LanguageText(text)); };
    struct Case {
        const char* what;
        int itemText;
        std::int32_t mode;
        std::string unit;
    };
    for (const Case& c :
         {Case{"phase -180..180", 2011, 1, "\u00B0"}, Case{"group delay +/- 2 ms", 2015, 5, "s"},
          Case{"magnitude alone", 2010, 0, ""}}) {
        SCOPED_TRACE(c.what);
        TTBCustomItem* choice = phaseItem(c.itemText);
        ASSERT_NE(choice, nullptr);
        andRepaint([&] { choice->Click(); });
        ASSERT_EQ(d.PhaseDisplayMode(), c.mode);
        double pageWidth = 0.0;
        const std::vector<Word> words = printedWords(pageWidth);
        ASSERT_FALSE(words.empty());
        ASSERT_GT(pageWidth, 0.0);
        // What stands right of the graph. The graph lies in the middle of the page: its right
        // edge is as far from the page's right edge as its left edge, where the level labels
        // start, is from the page's left edge.
        double levelLabels = pageWidth;
        for (const Word& w : words)
            if (w.text.ends_with("dB")) levelLabels = std::min(levelLabels, w.x);
        ASSERT_LT(levelLabels, pageWidth * 0.2);
        std::vector<Word> right;
        for (const Word& w : words)
            if (w.x > pageWidth - levelLabels) right.push_back(w);
        ScaleArgs a;
        a.lowDB = GlobalSettings().FFT.Low;
        a.rangeDB = d.Data().RangeDB;
        a.gridStepDB = d.Data().GridStepDB;
        a.height = 400.0;
        a.alignZeroDB = GlobalSettings().Gitter.Immer0db;
        std::vector<std::string> expected;
        for (const TransferScaleLabel& l : RightScaleLabels(c.mode, a))
            expected.push_back(l.text);
        if (c.mode == 0) {
            EXPECT_TRUE(right.empty()) << right.front().text;
            for (const Word& w : words)
                EXPECT_EQ(w.text.find("\u00B0"), std::string::npos) << w.text;
            continue;
        }
        ASSERT_GE(expected.size(), 3u);
        std::sort(right.begin(), right.end(),
                  [](const Word& p, const Word& q) { return p.y > q.y; });
        std::vector<std::string> printed;
        for (const Word& w : right)
            printed.push_back(w.text);
        // From the bottom upwards, as the scale runs.
        EXPECT_EQ(printed, expected);
        for (const std::string& t : printed)
            EXPECT_NE(t.find(c.unit), std::string::npos) << t;
    }
}

// The black-and-white printout carries a one-bit picture of the graph: each of its pixels is
// black or white, and a light quick trace (quick trace 4, dark yellow) is drawn black where the
// colour printout shows it.
TEST_F(FftDisplayLabels, TheBlackAndWhitePrintoutIsOneBitAndKeepsLightTraces) {
    TFFTDISPLAY& d = *display;
    test::ShiftDigitClick(&d, 4);
    ASSERT_NE(d.QuickTrace(4), nullptr);
    ASSERT_EQ(d.QuickTrace(4)->GetState(), 1);
    const std::int32_t c = d.QuickTrace(4)->GetColor();
    const QColor quick(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    // Light: a grey scale would print it as a pale grey.
    ASSERT_GT(qGray(quick.rgb()), 150);
    // The picture embedded in the printout, as the printer gets it.
    const auto printed = [&](MessageAnswer answer) {
        const std::string base =
            (dir.path() / (answer == MessageAnswer::Yes ? "c" : "bw")).string();
        const std::string pdf = base + ".pdf";
        d.askPrinter = [&](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(pdf));
            return true;
        };
        const MessageBoxHandler previous =
            SetMessageBoxHandler([&](const MessageBoxRequest&) { return answer; });
        d.Drucken->Click();
        SetMessageBoxHandler(previous);
        d.askPrinter = nullptr;
        if (std::system(("pdfimages -png '" + pdf + "' '" + base + "'").c_str()) != 0)
            return QImage();
        return QImage(QString::fromStdString(base + "-000.png"));
    };
    const QImage colour = printed(MessageAnswer::Yes);
    const QImage mono = printed(MessageAnswer::No);
    ASSERT_FALSE(colour.isNull());
    ASSERT_FALSE(mono.isNull());
    ASSERT_EQ(colour.size(), mono.size());
    int other = 0;
    for (int y = 0; y < mono.height(); ++y)
        for (int x = 0; x < mono.width(); ++x) {
            const QRgb p = mono.pixel(x, y) & 0xFFFFFF;
            other += p != 0 && p != 0xFFFFFF;
        }
    EXPECT_EQ(other, 0);
    // Where the colour picture shows the quick trace, the black-and-white one is black. The
    // colour picture is stored with a lossy encoding that blurs the colour of a thin line: near
    // its colour.
    int traced = 0;
    int black = 0;
    for (int y = 0; y < colour.height(); ++y)
        for (int x = 0; x < colour.width(); ++x) {
            const QColor p = colour.pixelColor(x, y);
            if (std::abs(p.red() - quick.red()) > 40 || std::abs(p.green() - quick.green()) > 40 ||
                std::abs(p.blue() - quick.blue()) > 60)
                continue;
            ++traced;
            black += (mono.pixel(x, y) & 0xFFFFFF) == 0;
        }
    ASSERT_GT(traced, 100);
    EXPECT_GE(black, traced * 98 / 100) << black << " of " << traced;
}

// A stored curve's phase and group delay (chosen in the phase menu) are drawn in the curve's own
// colour, as its magnitude: the graph is dark, and a line in no colour of its own would be black
// on it. The overlay has the scheme's two overlay colours for them (6 and 16). Each stored curve
// alone, in a colour no other part of the graph has: the phase and the group delay each add a
// second line of that colour to the one of the magnitude.
TEST_F(FftDisplayLabels, StoredCurvesDrawTheirPhaseInTheirOwnColour) {
    TFFTDISPLAY& d = *display;
    constexpr std::int32_t kOwn = 0xFF00FF; // magenta, the same in either byte order
    test::OwnScheme gui;
    const auto ownPixels = [&] {
        const QImage picture = d.pbFFT->grab().toImage();
        int n = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                n += c.red() > 200 && c.blue() > 200 && c.green() < 60;
            }
        return n;
    };
    const auto choose = [&](int itemText) {
        TTBCustomItem* choice = item(LanguageText(itemText));
        ASSERT_NE(choice, nullptr);
        andRepaint([&] { choice->Click(); });
    };
    choose(2010);
    ASSERT_EQ(ownPixels(), 0);
    struct Case {
        const char* what;
        std::function<TMemTrace*()> show; // shows the curve alone
    };
    const Case cases[] = {
        {"quick trace",
         [&] {
             test::ShiftDigitClick(&d, 1); // quick trace 1 from the curve
             return d.QuickTrace(1);
         }},
        {"memory trace",
         [&] {
             if (TMemTrace* q = d.QuickTrace(1)) q->Hide();
             andRepaint([&] { QTest::keyClick(&d, Qt::Key_F5); });
             return &d.MemoryTrace();
         }},
        {"overlay",
         [&] {
             andRepaint([&] { QTest::keyClick(&d, Qt::Key_F6); }); // the memory trace hidden
             showOverlay();
             return &d.OverlayTrace();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        choose(2010);
        TMemTrace* t = c.show();
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->GetState(), 1);
        t->SetColor(kOwn);
        if (t == &d.OverlayTrace()) {
            gui->SetColor(6, kOwn);
            gui->SetColor(16, kOwn);
        }
        choose(2011);
        choose(2010);
        const int magnitude = ownPixels();
        ASSERT_GT(magnitude, 200);
        for (const int phaseItem : {2011, 2015}) {
            SCOPED_TRACE(phaseItem);
            choose(phaseItem);
            EXPECT_GT(ownPixels(), magnitude + magnitude / 3);
        }
    }
}

// The quick traces are shared with the live analyser's spectrum modes: a level spectrum latched
// there (no phase, measured by the live analyser) is not drawn among the transfer functions; a
// transfer function read into the same trace is.
TEST_F(FftDisplayLabels, LevelSpectraOfTheSharedQuickTracesAreNotDrawn) {
    TFFTDISPLAY& d = *display;
    constexpr std::int32_t kOwn = 0xFF00FF;
    const auto ownPixels = [&] {
        const QImage picture = d.pbFFT->grab().toImage();
        int n = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                n += c.red() > 200 && c.blue() > 200 && c.green() < 60;
            }
        return n;
    };
    test::ShiftDigitClick(&d, 1);
    TMemTrace* t = d.QuickTrace(1);
    ASSERT_NE(t, nullptr);
    const std::string data = std::string(QUORVEL_SOURCE_DIR) + "/tests/data/traces/";
    struct Case {
        const char* file;
        bool drawn;
    };
    for (const Case c : {Case{"merge_a.qld", false}, Case{"saved_smoothed.qld", true}}) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(t->LoadFromFile(data + c.file), 0);
        t->Show();
        t->SetColor(kOwn);
        andRepaint([&] { d.RequestRedraw(kFftRedrawBackgroundAndCurves); });
        if (c.drawn)
            EXPECT_GT(ownPixels(), d.pbFFT->width() / 8); // a curve across the graph
        else
            EXPECT_EQ(ownPixels(), 0);
    }
}

} // namespace
} // namespace quorvel
