// The MLS window offscreen on the virtual card: signal choice, start and stop, a measurement
// that ends in the main view with the peak where the device's delay puts it, and the time markers
// set with the window's keys on the view and the overview strip.

#include "../mls_rig.h"
#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/program_constants.h"
#include "core/ui/set_system_pages.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/qt_text_renderer.h"
#include "mls/fft_hand_over.h"
#include "mls/macro.h"
#include "mls/measurement_run.h"
#include "mls/signal_settings.h"
#include "mls/ui/mls_window.h"
#include "mls/ui/mls_window_support.h"
#include "mls/ui/signal_setup_dialogs.h"
#include "platform/ini.h"
#include "platform/messages/window_messages.h"
#include "room/ui/room_window.h"
#include "room/ui/sti_window.h"
#include "support/temp_dir.h"
#include "traces/markers.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quorvel::test {
namespace {

constexpr int kRate = 48000;

// A pure delay of 3 ms (144 samples) at -6 dB: the impulse response is one sample at 144.
platform::VirtualDeviceSettings delayDevice() {
    return pureDelay(3.0);
}

class MlsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        platform::IniFile ini((dir / "settings.ini").string());
        ini.WriteInteger("MLSWhite", "Length", 16384);
        ini.WriteInteger("MLSPink", "Length", 16384);
        ini.WriteInteger("Sweep", "Size", 16384);
        // The signals as that file gives them, as the program reads them at its start, not as
        // an earlier test's window left them.
        LoadMeasurementSignals((dir / "settings.ini").string());
        // Every test starts from a fresh program's settings (an earlier test may have widened
        // the curves' line) and from white MLS, whatever the one before chose, with nothing
        // measured and the first start's time window.
        GlobalSettings() = TGlobalSettings{};
        GlobalSettings().Messung.Art = kMeasureWhiteMls;
        GlobalSettings().Makro.Mode = -1;
        GlobalSettings().Reg.StartL = 0;
        GlobalSettings().Reg.StartR = 0;
        IRDisplay().Reset();
        window = openMlsWindow(rig, (dir / "settings.ini").string(), kRate);
    }
    void TearDown() override {
        window->LeaveModule();
        window.reset();
    }

    TempDir dir;
    MlsRig rig{kRate, delayDevice()};
    std::unique_ptr<TMLS> window;
};

TEST_F(MlsWindow, ChoosingASignalShowsItsDescription) {
    struct Case {
        std::int32_t type;
        std::function<std::string()> info;
    };
    const Case cases[] = {
        {kMeasurePinkMls, [] { return mlsPink().InfoText(kRate); }},
        {kMeasureMir, [] { return MIR().InfoText(kRate); }},
        {kMeasureSweep, [] { return SweepMess().InfoText(kRate); }},
        {kMeasureWhiteMls, [] { return MLSWhite().InfoText(kRate); }},
    };
    for (const Case& c : cases) {
        const int index = window->cbMessModus->findData(c.type);
        ASSERT_GE(index, 0);
        window->cbMessModus->setCurrentIndex(index);
        emit window->cbMessModus->activated(index);
        EXPECT_EQ(window->cbMessModus->currentData().toInt(), c.type);
        EXPECT_EQ(window->TBStart->Hint(), c.info());
    }
}

// The signal chosen last comes back when the window is opened again.
TEST_F(MlsWindow, TheChosenSignalIsKeptForTheNextWindow) {
    const int index = window->cbMessModus->findData(kMeasureSweep);
    ASSERT_GE(index, 0);
    window->cbMessModus->setCurrentIndex(index);
    emit window->cbMessModus->activated(index);
    window->LeaveModule();
    window = std::make_unique<TMLS>(rig, (dir / "settings.ini").string(), kRate);
    window->SetupModule();
    window->EnterModule();
    EXPECT_EQ(window->cbMessModus->currentData().toInt(), kMeasureSweep);
    EXPECT_EQ(window->TBStart->Hint(), SweepMess().InfoText(kRate));
}

// Signal > sweep settings, typed as the user types: a frequency beyond a box's range becomes its
// nearest limit, shown in the box and kept on OK, instead of losing the digit that left the range.
TEST_F(MlsWindow, TypedSweepFrequenciesBeyondTheRangeAreClampedAndKept) {
    const TypedNumber cases[] = {
        {"seHigh", "30000", kRate / 2 - 2}, // "to": half the rate, less two
        {"seHigh", "12000", 12000},         // inside: as typed
        {"seLow", "9000", 5000},            // "from": its upper limit
    };
    std::string caption;
    MeasurementModeName(kMeasureSweep, caption);
    TTBCustomItem* setup = nullptr;
    for (int i = 0; i < window->MlsMenu->Items().Count() && !setup; ++i) {
        TTBCustomItem& menu = *window->MlsMenu->Items().Items(i);
        for (int k = 0; k < menu.Count() && !setup; ++k)
            if (menu.Items(k)->Caption() == caption + "...") setup = menu.Items(k);
    }
    ASSERT_NE(setup, nullptr);
    const TSweepMess before = SweepMess();
    for (const TypedNumber& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.typed);
        std::string shown;
        ModalWatch<TfSetSweep> dialog(
            [&](TfSetSweep& d) {
                auto* box = d.findChild<QSpinBox*>(QString::fromLatin1(c.box));
                ASSERT_NE(box, nullptr);
                typeIntoBox(box, QString::fromLatin1(c.typed), Qt::Key_Tab);
                shown = box->text().toStdString();
                QTest::mouseClick(d.findChild<QPushButton*>("bOK"), Qt::LeftButton);
            },
            std::chrono::minutes(1));
        setup->Click();
        ASSERT_TRUE(dialog.found);
        EXPECT_EQ(shown, std::to_string(c.kept));
        EXPECT_EQ(std::string(c.box) == "seHigh" ? SweepMess().High() : SweepMess().Low(), c.kept);
        // What the window saved is what the next window reads.
        TSweepMess saved;
        ASSERT_TRUE(saved.Load((dir / "settings.ini").string()));
        EXPECT_EQ(std::string(c.box) == "seHigh" ? saved.High() : saved.Low(), c.kept);
    }
    SweepMess() = before;
}

TEST_F(MlsWindow, StartAndStop) {
    rig.startFeeder();
    EXPECT_TRUE(test::clickOnToolbar(window->TBStart));
    EXPECT_TRUE(window->MeasurementActive());
    EXPECT_TRUE(window->TBStart->Checked());
    EXPECT_FALSE(window->cbMessModus->isEnabled());
    EXPECT_TRUE(test::clickOnToolbar(window->TBStart));
    EXPECT_TRUE(waitFor([&] { return !window->MeasurementActive(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(window->TBStart->Checked());
    EXPECT_TRUE(window->cbMessModus->isEnabled());
    rig.stopFeeder();
}

// A run that ends without a result of its own leaves the response that was on screen: two clicks
// on Start as a double click gives them (the second stops the run the first started, here before
// the card plays a period), also with Repeat on. The display keeps the response and its caption,
// the window the measurement's header, and what may be evaluated and saved comes back with them.
TEST_F(MlsWindow, ARunStoppedBeforeItsResultLeavesTheResponseOnScreen) {
    const auto saveItem = [&](const char* name) -> TTBCustomItem* {
        for (int i = 0; i < window->SaveMain->Count(); ++i)
            if (window->SaveMain->Items(i)->Name() == name) return window->SaveMain->Items(i);
        return nullptr;
    };
    const auto evaluations = [&] {
        std::vector<bool> enabled;
        for (QAction* action : {window->aFFT, window->aSmoothFFT, window->aSTI, window->aRoom})
            enabled.push_back(action->isEnabled());
        for (const char* name : {"aSaveNormal", "aSaveAsWave", "aSaveAsPXD"})
            enabled.push_back(saveItem(name) && saveItem(name)->Enabled());
        return enabled;
    };
    ASSERT_TRUE(measureOnce(rig, *window, std::chrono::seconds(60)));
    const TIRDisplay& display = window->MainDisplay();
    const std::vector<double> samples = display.Samples();
    const std::string caption = display.GetHeader().Name.Get();
    const TMessInfo header = window->GetMeasurementInfo();
    ASSERT_FALSE(caption.empty());
    ASSERT_EQ(evaluations(), std::vector<bool>(7, true));
    for (const bool repeat : {false, true}) {
        SCOPED_TRACE(repeat ? "repeat" : "single");
        window->aRepeatIT->setChecked(repeat);
        ASSERT_TRUE(clickOnToolbar(window->TBStart));
        ASSERT_TRUE(window->MeasurementActive());
        ASSERT_TRUE(clickOnToolbar(window->TBStart));
        ASSERT_TRUE(waitFor([&] { return !window->MeasurementActive() && display.HasData(); },
                            std::chrono::seconds(30)));
        EXPECT_EQ(display.Samples(), samples);
        EXPECT_EQ(display.GetHeader().Name.Get(), caption);
        const TMessInfo now = window->GetMeasurementInfo();
        EXPECT_EQ(now.Count, header.Count);
        EXPECT_EQ(now.DataType, header.DataType);
        EXPECT_EQ(now.Delay, header.Delay);
        EXPECT_EQ(now.DateTime, header.DateTime);
        EXPECT_EQ(evaluations(), std::vector<bool>(7, true));
        // The evaluations read the buffer: it holds the response too.
        const std::vector<double>& buffer = window->IRBufferPointer();
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), buffer.begin()));
    }
}

// A level problem's restart that the run reports just before its end: the restart, queued
// before the end, must not begin a run once the end has given the response back (the header it
// gave back was taken as the new run's signal: "unusable signal").
TEST_F(MlsWindow, ARestartReportedJustBeforeTheRunsEndStartsNothingAfterIt) {
    ASSERT_TRUE(measureOnce(rig, *window, std::chrono::seconds(60)));
    const std::vector<double> samples = window->MainDisplay().Samples();
    const std::int32_t before = window->RunsStarted();
    ASSERT_TRUE(clickOnToolbar(window->TBStart));
    ASSERT_TRUE(waitFor([&] { return window->RunsStarted() > before; }, std::chrono::seconds(30)));
    const std::int32_t runs = window->RunsStarted();
    // As the run's thread posts them: the restart, then the end.
    platform::PostMessage(window->Handle(), platform::WM_VIEWCMD, kMlsStartAgain, 0);
    platform::PostMessage(window->Handle(), platform::WM_VIEWCMD, kMlsFinished, 0);
    ASSERT_TRUE(waitFor([&] { return !window->MeasurementActive(); }, std::chrono::seconds(30)));
    QTest::qWait(200);
    EXPECT_FALSE(window->MeasurementActive());
    EXPECT_EQ(window->RunsStarted(), runs);
    EXPECT_EQ(window->MainDisplay().Samples(), samples);
    window->StopMeasurement();
}

TEST_F(MlsWindow, MeasurementEndsInTheDisplayWithThePeakAtTheDelay) {
    rig.startFeeder();
    EXPECT_TRUE(test::clickOnToolbar(window->TBStart));
    ASSERT_TRUE(
        waitFor([&] { return window->MainDisplay().HasData() && !window->MeasurementActive(); },
                std::chrono::seconds(60)));
    rig.stopFeeder();
    // Time zero at 200, then the device's 144 samples.
    EXPECT_EQ(window->MainDisplay().PeakIndex(), 200 + 144);
    const int width = window->pBTop32->width();
    const double expectedX = 344.0 * width / (window->RightBorder() - window->LeftBorder());
    EXPECT_NEAR(window->PeakColumn(), expectedX, 0.5);

    // On screen: the column whose curve (in the scheme's colour 2) reaches highest is the peak's.
    TGUIScheme scheme;
    TZORGUI::DefaultScheme(0, scheme);
    const QColor curve = PlatformColour(scheme.Color(2));
    const QImage image = window->pBTop32->grab().toImage();
    int bestX = -1;
    int bestY = image.height();
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height() / 2; ++y) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - curve.red()) < 60 && std::abs(c.green() - curve.green()) < 60 &&
                std::abs(c.blue() - curve.blue()) < 60) {
                if (y < bestY) {
                    bestY = y;
                    bestX = x;
                }
                break;
            }
        }
    EXPECT_NEAR(bestX, expectedX, 2.0);
    EXPECT_LT(bestY, image.height() / 10); // the peak reaches the top of the view
}

// A time marker set at the cursor with Ctrl+1 is drawn on the view and on the overview strip as
// the impulse displays' stippled line: from the top, ten pixels of the background, then five of
// the marker colour (the strip's window shade may tint both).
// A handed-over response carries the band of the sweep that measured it, whatever signal has
// been chosen since and however the sweep's settings changed; a response of the sequence, also
// one read from a file while the sweep is chosen, carries none, so that its smoothed curve is
// the whole grid's. The band goes with the response, which outlives the window.
TEST_F(MlsWindow, AHandedOverResponseCarriesTheBandOfTheSweepThatMeasuredIt) {
    const TSweepMess sweepBefore = SweepMess();
    std::vector<TFftHandOver> blocks;
    FftHandOverTarget() = [&](const TFftHandOver& b, const TMessInfo&) { blocks.push_back(b); };
    const auto handedBand = [&] {
        blocks.clear();
        window->FFTExecute();
        return blocks.size() == 1 ? std::pair{blocks[0].BandLow, blocks[0].BandHigh}
                                  : std::pair{-1.0, -1.0};
    };
    const auto choose = [&](std::int32_t type) {
        const int index = window->cbMessModus->findData(type);
        window->cbMessModus->setCurrentIndex(index);
        emit window->cbMessModus->activated(index);
    };
    const std::string file = (dir / "sequence.qld").string();
    const std::pair none{0.0, 0.0};

    ASSERT_TRUE(measureOnce(rig, *window, std::chrono::seconds(60)));
    EXPECT_EQ(handedBand(), none);
    ASSERT_TRUE(window->SaveTimeFile(1, file));

    choose(kMeasureSweep);
    ASSERT_TRUE(window->OpenTimeFile(file));
    EXPECT_EQ(handedBand(), none);

    ASSERT_TRUE(measureOnce(rig, *window, std::chrono::seconds(60)));
    const std::pair measured{SweepMess().Low(), SweepMess().High()};
    EXPECT_EQ(measured, (std::pair{40.0, 20000.0}));
    EXPECT_EQ(handedBand(), measured);
    // The response outlives its window, and its band with it.
    window->LeaveModule();
    window = openMlsWindow(rig, (dir / "settings.ini").string(), kRate);
    EXPECT_EQ(handedBand(), measured);
    SweepMess().SetHigh(10000.0);
    EXPECT_EQ(handedBand(), measured);
    choose(kMeasureWhiteMls);
    EXPECT_EQ(handedBand(), measured);

    FftHandOverTarget() = {};
    SweepMess() = sweepBefore;
}

// The sampling page's time offset reaches the next measurement at once, as the page's other
// settings do: the response carries the pre-roll of 200 samples and the 12 typed, then the
// device's 144, with no new start of the program between.
TEST_F(MlsWindow, TheSamplingPagesTimeOffsetAppliesToTheNextRun) {
    const TGlobalSettings before = GlobalSettings();
    // The program's own settings of the run, with the fixture's short set-up.
    GlobalSettings().Sound.Setuptime = 100;
    GlobalSettings().Messung.LazzyDel = 2;
    window->SetRunSettings(std::nullopt);
    {
        TSetSampling page(GlobalSettings());
        page.Start();
        page.show();
        typeIntoBox(page.SpinEdit14, "12");
        page.Apply();
    }
    EXPECT_EQ(GlobalSettings().Reg.TimeOffset, 12);
    EXPECT_TRUE(measureOnce(rig, *window, std::chrono::seconds(60)));
    EXPECT_EQ(window->MainDisplay().PeakIndex(), 200 + 12 + 144);
    GlobalSettings() = before;
}

TEST_F(MlsWindow, TimeMarkersAreStippledLinesOnTheViewAndTheStrip) {
    InstallQtBitmapTextRenderer(); // as the program's start does
    ASSERT_TRUE(measureOnce(rig, *window, std::chrono::seconds(60)));
    TGUIScheme scheme;
    TZORGUI::DefaultScheme(0, scheme);
    const QColor background = PlatformColour(scheme.Color(1));
    const QColor marker = PlatformColour(scheme.Color(11));
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue());
    };
    // Rows below the label box and above the middle, where no curve runs.
    const auto stippled = [&](const QImage& image, int x) {
        for (int y = 24; y < image.height() / 2 - 8; ++y) {
            const QColor c = image.pixelColor(x, y);
            const bool on = distance(c, marker) < distance(c, background);
            if (on != (y % 15 >= 10) || std::min(distance(c, marker), distance(c, background)) > 90)
                return false;
        }
        return true;
    };
    const auto stippledNear = [&](QWidget* box, double x) {
        const QImage image = box->grab().toImage();
        for (int dx = -1; dx <= 1; ++dx)
            if (stippled(image, static_cast<int>(std::lround(x)) + dx)) return true;
        return false;
    };
    QWidget* view = window->pBTop32;
    const int x = view->width() / 3;
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(x, 20));
    const std::int32_t sample = window->CursorPosition();
    ASSERT_GT(sample, 0);
    QTest::keyClick(view, Qt::Key_1, Qt::ControlModifier);
    ASSERT_TRUE(window->Marker(1).IsActive());
    // The cursor moves on, so that its line does not cover the marker's.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(2 * view->width() / 3, 20));
    ASSERT_NE(window->CursorPosition(), sample);
    EXPECT_TRUE(stippledNear(view, x));
    const double perSample =
        static_cast<double>(window->pbUnten->width()) / std::max(1, window->MainDisplay().Length());
    EXPECT_TRUE(stippledNear(window->pbUnten, sample * perSample));
    // Ctrl+1 again hides it: it leaves both.
    QTest::keyClick(view, Qt::Key_1, Qt::ControlModifier);
    ASSERT_FALSE(window->Marker(1).IsActive());
    EXPECT_FALSE(stippledNear(view, x));
    EXPECT_FALSE(stippledNear(window->pbUnten, sample * perSample));
}

} // namespace
} // namespace quorvel::test

namespace quorvel::test {
namespace {

TEST_F(MlsWindow, MacroRunReproducesItsRecipe) {
    // Macro 2 ("EQ Measurement"): white MLS of 32768 samples, repeated endlessly.
    TZorMakro macro(dir.path().string(), kRate);
    rig.startFeeder();
    ASSERT_TRUE(window->RunMacro(2, macro));
    EXPECT_TRUE(window->IsRepeatOn());
    EXPECT_EQ(window->ActiveMacro(), 2);
    ASSERT_TRUE(waitFor([&] { return window->MainDisplay().HasData(); }, std::chrono::seconds(60)));
    EXPECT_EQ(window->MainDisplay().Length(), 32768);
    EXPECT_EQ(window->MainDisplay().PeakIndex(), 200 + 144);
    EXPECT_TRUE(window->MeasurementActive()); // repeated
    window->StopMeasurement();
    rig.stopFeeder();
    EXPECT_FALSE(window->MeasurementActive());
    EXPECT_EQ(window->ActiveMacro(), 0);
    // The user's own settings are back.
    EXPECT_EQ(MLSWhite().Length(), 16384);
}

} // namespace
} // namespace quorvel::test

namespace quorvel::test {
namespace {

TEST_F(MlsWindow, RoomAndStiWaitForAResponse) {
    EXPECT_FALSE(window->aRoom->isEnabled());
    EXPECT_FALSE(window->aSTI->isEnabled());
    // Called anyway with an empty display, neither opens a window.
    ModalWatch<TfRaum> room([](TfRaum&) {}, std::chrono::milliseconds(300));
    window->aRoomExecute();
    ModalWatch<TSTIWindow> sti([](TSTIWindow&) {}, std::chrono::milliseconds(300));
    window->aSTIExecute();
    QTest::qWait(400);
    EXPECT_FALSE(room.found);
    EXPECT_FALSE(sti.found);
}

TEST_F(MlsWindow, RoomAndStiOpenModallyWithTheMeasuredResponse) {
    ASSERT_TRUE(measureOnce(rig, *window, std::chrono::seconds(60)));
    ASSERT_TRUE(window->aRoom->isEnabled());
    ASSERT_TRUE(window->aSTI->isEnabled());

    std::string roomTitle;
    bool roomModal = false;
    ModalWatch<TfRaum> room(
        [&](TfRaum& w) {
            roomModal = w.isModal();
            roomTitle = w.windowTitle().toStdString();
        },
        std::chrono::seconds(20));
    window->aRoom->trigger(); // returns when the window was closed
    ASSERT_TRUE(room.found);
    EXPECT_TRUE(roomModal);
    // The title names the measurement the display holds.
    EXPECT_NE(roomTitle.find(window->MainDisplay().GetHeader().Name.Get()), std::string::npos)
        << roomTitle;

    double stiValue = -1.0;
    bool stiModal = false;
    ModalWatch<TSTIWindow> sti(
        [&](TSTIWindow& w) {
            stiModal = w.isModal();
            stiValue = w.Calc().STIValue();
        },
        std::chrono::seconds(60), [](TSTIWindow& w) { return w.Calc().Calculated(); });
    window->aSTI->trigger();
    ASSERT_TRUE(sti.found);
    EXPECT_TRUE(stiModal);
    // A pure delay transmits every modulation fully: the index is at its top (1 less the
    // small loss of the band filters' own ringing).
    EXPECT_GT(stiValue, 0.95);
    EXPECT_LE(stiValue, 1.0);

    // A new start empties the display and so disables both again.
    rig.startFeeder();
    EXPECT_TRUE(test::clickOnToolbar(window->TBStart));
    EXPECT_FALSE(window->aRoom->isEnabled());
    EXPECT_FALSE(window->aSTI->isEnabled());
    EXPECT_TRUE(test::clickOnToolbar(window->TBStart));
    EXPECT_TRUE(waitFor([&] { return !window->MeasurementActive(); }, std::chrono::seconds(60)));
    rig.stopFeeder();
}

} // namespace
} // namespace quorvel::test

namespace quorvel::test {
namespace {

class MlsHandOver : public MlsWindow {
protected:
    void SetUp() override {
        savedFftSize_ = GetFFTSize();
        SetFFTSize(32768);
        MlsWindow::SetUp();
        previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
            ++questions;
            return answer;
        });
    }
    void TearDown() override {
        SetMessageBoxHandler(previous_);
        MlsWindow::TearDown();
        SetFFTSize(savedFftSize_);
    }
    void measure() { ASSERT_TRUE(measureOnce(rig, *window, std::chrono::seconds(60))); }

    int questions = 0;
    MessageAnswer answer = MessageAnswer::Yes;

private:
    MessageBoxHandler previous_;
    std::int32_t savedFftSize_ = 0;
};

TEST_F(MlsHandOver, NothingIsHandedOverWithoutAResponse) {
    window->FFTExecute();
    window->SmoothFFTExecute();
    EXPECT_EQ(window->HandOverCount(), 0);
    EXPECT_EQ(window->GetDisplayInfo(), "");
    EXPECT_EQ(window->LatchedCursorTime(), kNoLatchedTime);
}

TEST_F(MlsHandOver, FftSizesAndTheQuestionForALongWindow) {
    measure();
    ASSERT_EQ(window->MainDisplay().Length(), 16384);
    // The evaluation state: borders, the peak (200 + the device's 144), one average.
    TEvaluationParams p = window->GetEvaluationParams();
    EXPECT_EQ(p.Left, window->LeftBorder());
    EXPECT_EQ(p.Right, window->RightBorder());
    EXPECT_EQ(p.PeakReference, 344);
    EXPECT_EQ(p.SyncPosition, 0);
    EXPECT_EQ(p.Averages, 1);
    EXPECT_FALSE(p.SmoothFft);
    EXPECT_FALSE(window->GetDisplayInfo().empty());

    // fft2k with the window cut from 0 to about 5000: asked, No hands nothing over.
    cutWindowOnStrip(*window, 0, 5000);
    ASSERT_EQ(window->LeftBorder(), 0);
    const std::int32_t right = window->RightBorder();
    ASSERT_GT(right, 4900);
    answer = MessageAnswer::No;
    window->fftSizeActions[0]->trigger();
    EXPECT_EQ(window->FftSize(), 2048);
    EXPECT_TRUE(window->fftSizeActions[0]->isChecked());
    EXPECT_FALSE(window->fftSizeActions[4]->isChecked());
    EXPECT_EQ(window->aFFT->toolTip().toStdString(), "FFT: 2kByte.  23.4Hz");
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(window->HandOverCount(), 0);
    EXPECT_EQ(window->RightBorder(), right);
    // Yes shortens the window to the FFT size and hands the block over.
    answer = MessageAnswer::Yes;
    window->FFTExecute();
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(window->RightBorder(), 2048);
    ASSERT_EQ(window->HandOverCount(), 1);
    EXPECT_EQ(window->LastHandOver().Samples.size(), 2048u);
    EXPECT_EQ(window->LastHandOver().End, 2048);
    EXPECT_FALSE(window->LastHandOver().Smoothed);
    // The impulse of the pure delay sits at 344 in the block (left border 0).
    const auto& block = window->LastHandOver().Samples;
    const auto peak = std::max_element(
        block.begin(), block.end(), [](double a, double b) { return std::abs(a) < std::abs(b); });
    EXPECT_EQ(peak - block.begin(), 344);

    // fft64k with a shorter window asks nothing.
    window->fftSizeActions[5]->trigger();
    EXPECT_EQ(window->FftSize(), 65536);
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(window->HandOverCount(), 2);
    EXPECT_EQ(window->LastHandOver().Samples.size(), 65536u);

    // Smoothed: size 32768, the flag on for the view.
    window->SmoothFFTExecute();
    EXPECT_EQ(window->FftSize(), 32768);
    EXPECT_TRUE(window->SmoothFft());
    EXPECT_TRUE(window->GetEvaluationParams().SmoothFft);
    EXPECT_TRUE(window->LastHandOver().Smoothed);
    EXPECT_EQ(window->HandOverCount(), 3);
    // The plain FFT clears it again.
    window->FFTExecute();
    EXPECT_FALSE(window->SmoothFft());
}

TEST_F(MlsHandOver, SmoothWindowsStartBeforeTheImpulse) {
    measure();
    window->SMOOTH2Click();
    EXPECT_EQ(window->LeftBorder(), 344 - 20);
    EXPECT_EQ(window->RightBorder(), 344 - 20 + 32768);
    // 0.4 ms before the impulse (19 samples at 48 kHz), handed over smoothed; the window
    // reaches past the response of 16384 samples, which is read as silence.
    window->SmoothF1Execute();
    EXPECT_EQ(window->LeftBorder(), 344 - 19);
    EXPECT_EQ(window->RightBorder(), 344 - 19 + 32768);
    EXPECT_TRUE(window->SmoothFft());
    ASSERT_EQ(window->HandOverCount(), 1);
    const auto& block = window->LastHandOver().Samples;
    ASSERT_EQ(block.size(), 32768u);
    EXPECT_NE(block[19], 0.0); // the impulse
    for (std::size_t i = 16384 - 325; i < block.size(); ++i)
        ASSERT_EQ(block[i], 0.0) << i;
}

} // namespace
} // namespace quorvel::test

namespace quorvel::test {
namespace {

TEST_F(MlsWindow, AMacroRunKeepsTheWindowStateAndRemembersTheUserMacro) {
    EXPECT_EQ(window->LastUserMacro(), -1);
    // User macro 7: white MLS of 16384 samples, a locked window, square edge of shape 2, once.
    TZorMakro macro(dir.path().string(), kRate);
    ASSERT_TRUE(macro.Load(7));
    macro.SetModus(kMeasureWhiteMls);
    macro.SetFestesFenster(true);
    macro.SetRoundEdge(false);
    macro.SetFensterRE(2);
    macro.SetEndlos(false);
    ASSERT_TRUE(macro.Save());
    const std::int32_t savedFft = GetFFTSize();
    const std::int32_t left = window->LeftBorder();
    const std::int32_t right = window->RightBorder();
    // A round edge before the run (the program's setting another test may have left off).
    window->SetRoundEdge(true, true);

    rig.startFeeder();
    ASSERT_TRUE(window->RunMacro(7, macro));
    EXPECT_TRUE(window->IsLocked());
    EXPECT_EQ(window->LastUserMacro(), 7);
    // The state before the run is in the settings file.
    platform::IniFile ini((dir / "settings.ini").string());
    EXPECT_FALSE(ini.ReadBool("No Makro", "FestesFenster", true));
    EXPECT_EQ(ini.ReadInteger("No Makro", "FensterStart", -5), left);
    EXPECT_EQ(ini.ReadInteger("No Makro", "FensterEnde", -5), right);
    EXPECT_TRUE(ini.ReadBool("No Makro", "RoundWin", false));
    EXPECT_FALSE(ini.ReadBool("No Makro", "Repeat", true));
    ASSERT_TRUE(waitFor([&] { return !window->MeasurementActive(); }, std::chrono::seconds(60)));
    rig.stopFeeder();
    // Afterwards the window is as it was before, and a new window knows macro 7.
    EXPECT_FALSE(window->IsLocked());
    EXPECT_EQ(window->ActiveMacro(), 0);
    EXPECT_EQ(window->LastMacro(), 7);
    EXPECT_EQ(window->LeftBorder(), left);
    EXPECT_EQ(window->RightBorder(), right);
    EXPECT_TRUE(window->RoundEdge());
    TMLS other(rig, (dir / "settings.ini").string(), kRate);
    EXPECT_EQ(other.LastUserMacro(), 7);
    SetFFTSize(savedFft);
}

} // namespace
} // namespace quorvel::test
