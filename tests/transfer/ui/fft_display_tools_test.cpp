// The transfer-function display's repetition item and macro snapshot through its links, the
// trace analyser on a trace-manager slot, the quick-trace buttons' rename and clear, Shift+X and
// the two toolbar arrangements (offscreen platform).

#include "own_scheme.h"
#include "transfer/ui/fft_display.h"
#include "transfer/ui/transfer_links.h"

#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "core/message_box.h"
#include "core/program_constants.h"
#include "dsp/ui/trace_analyser_settings.h"
#include "platform/ini.h"
#include "platform/qt/virtual_keys.h"
#include "platform/registry.h"
#include "support/temp_dir.h"
#include "support/ui/serve_until.h"
#include "support/ui/x_keys.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_dock.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/mem_trace.h"
#include "traces/program_traces.h"
#include "traces/trace_environment.h"
#include "traces/trace_slots.h"
#include "traces/ui/file_open_dialog.h"
#include "traces/ui/trace_manager.h"
#include "traces/ui/xcurve_set.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QColorDialog>
#include <QCoreApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "dsp/phase_compensation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>

namespace quorvel {
namespace {

const std::string kCurve =
    std::string(QUORVEL_SOURCE_DIR) + "/tests/data/traces/saved_smoothed.qld";

class FftDisplayTools : public ::testing::Test {
protected:
    void SetUp() override {
        LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf");
        GlobalSettings().FFT.Low = -40;
        GlobalSettings().Anzeige.LowFFT = 20.0;
        GlobalSettings().Anzeige.HighFFT = 20000.0;
        GlobalSettings().Reg.Autofit = false;
        // Overlays on offer (the data settings page's option), as these tests use them.
        GlobalSettings().Option.ShowOverlay = true;
        SetFFTSize(16384);
        TransferWindowLinks() = {};
        traces = std::make_unique<TProgramTraces>();
        display = new TFFTDISPLAY(nullptr, (dir.path() / "ZORSettings140.ini").string(), nullptr);
        display->resize(1000, 620);
        display->Setup();
        display->startfft();
        display->show();
        ASSERT_TRUE(display->LoadFile(kCurve));
        ASSERT_TRUE(test::ServeUntil([this] { return display->XScale() > 0.0; }));
    }
    void TearDown() override {
        delete display;
        traces.reset();
        TransferWindowLinks() = {};
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(display, k, m); }
    std::string settingsFile() const { return (dir.path() / "ZORSettings140.ini").string(); }
    // The window is closed as the main window closes it, and a new one opens.
    void reopen() {
        display->SaveSettings();
        delete display;
        display = new TFFTDISPLAY(nullptr, settingsFile(), nullptr);
        display->resize(1000, 620);
        display->Setup();
        display->startfft();
        display->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(display));
    }

    // T to the overlay from `file`, then A; checks what the analyser left.
    void analyseOverlay(const std::string& file);

    test::TempDir dir;
    std::unique_ptr<TProgramTraces> traces;
    TFFTDISPLAY* display = nullptr;
};

// An MLS window behind the display, as far as the display can see it.
struct FakeMls {
    bool repeating = false;
    std::int32_t macro = 4;
    bool repeatMacro = true;
    int starts = 0;
    int stops = 0;
    int statusShown = 0;
    void install() {
        TransferLinks& l = TransferWindowLinks();
        l.mlsPresent = [] { return true; };
        l.mlsRepeating = [this] { return repeating; };
        l.activeMacro = [this] { return macro; };
        l.macroName = [] { return std::string("Stage"); };
        l.stopRepeat = [this] {
            ++stops;
            repeating = false;
        };
        l.startRepeat = [this] {
            ++starts;
            repeating = repeatMacro;
            return repeatMacro;
        };
        l.showMlsStatus = [this] { ++statusShown; };
    }
};

TEST_F(FftDisplayTools, RepeatItemFollowsTheMlsWindowAndTheKeysStopAndStartIt) {
    TFFTDISPLAY& d = *display;
    // Without an MLS window behind it the item is disabled and R does nothing.
    d.UpdateRepeatItem();
    EXPECT_FALSE(d.Arepeat->Enabled());
    key(Qt::Key_R);
    EXPECT_FALSE(d.Arepeat->Checked());

    FakeMls mls;
    mls.repeating = true;
    mls.install();
    d.UpdateRepeatItem();
    EXPECT_TRUE(d.Arepeat->Enabled());
    EXPECT_TRUE(d.Arepeat->Checked());
    EXPECT_EQ(d.Arepeat->Hint(), LanguageText(184));

    // R stops a running repetition.
    key(Qt::Key_R);
    EXPECT_EQ(mls.stops, 1);
    EXPECT_FALSE(d.Arepeat->Checked());
    EXPECT_EQ(d.Arepeat->Hint(), LanguageText(512) + "Stage");
    // R again starts it and shows the MLS status window when the user wants it; Esc stops it
    // and is used.
    GlobalSettings().Reg.StatusAn = true;
    key(Qt::Key_R);
    EXPECT_EQ(mls.starts, 1);
    EXPECT_TRUE(d.Arepeat->Checked());
    EXPECT_EQ(mls.statusShown, 1);
    EXPECT_EQ(d.HandleKeyDown(platform::VK_ESCAPE, 0), 0);
    EXPECT_EQ(mls.stops, 2);
    EXPECT_FALSE(d.Arepeat->Checked());
    // A last macro that does not repeat starts nothing, leaves the item unchecked and shows no
    // status window.
    mls.repeatMacro = false;
    key(Qt::Key_R);
    EXPECT_EQ(mls.starts, 2);
    EXPECT_FALSE(d.Arepeat->Checked());
    EXPECT_EQ(mls.statusShown, 1);
    // Without the status option the repetition starts without the window.
    GlobalSettings().Reg.StatusAn = false;
    mls.repeatMacro = true;
    key(Qt::Key_R);
    ASSERT_TRUE(d.Arepeat->Checked());
    EXPECT_EQ(mls.statusShown, 1);
    // Loading a file stops a running repetition first.
    ASSERT_TRUE(d.LoadFile(kCurve));
    EXPECT_EQ(mls.stops, 3);
    EXPECT_FALSE(d.Arepeat->Checked());
}

TEST_F(FftDisplayTools, SnapshotHandsTheDisplaysSetUpToTheMacroSlot) {
    TFFTDISPLAY& d = *display;
    std::vector<std::pair<std::int32_t, TransferSnapshot>> written;
    TransferWindowLinks().snapshotToMacro = [&](std::int32_t slot, const TransferSnapshot& s) {
        written.emplace_back(slot, s);
        return true;
    };
    // Only the user slots 3..12 take a snapshot.
    EXPECT_FALSE(d.SnapshotTo(2));
    EXPECT_FALSE(d.SnapshotTo(13));
    EXPECT_TRUE(d.SnapshotTo(3));
    EXPECT_TRUE(d.SnapshotTo(12));
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].first, 3);
    EXPECT_EQ(written[1].first, 12);
    // The loaded curve is a smoothed (grid) curve: its FFT code is the smoothed evaluation's.
    ASSERT_EQ(d.Data().CurveKind, 1);
    EXPECT_EQ(written[0].second.fftSizeId, 100);
    const TMessInfo& info = d.Data().FFTMessInfo;
    EXPECT_EQ(written[0].second.useCal, info.Calibrated != 0);
    EXPECT_EQ(written[0].second.roundEdge, info.EdgeWindowApplied != 0);
    const int shape = info.WindowShape & 0x7F;
    EXPECT_EQ(written[0].second.windowShape, shape >= 1 && shape <= 5 ? shape : 0);
    // The item offers it only for a measurement from the MLS window behind, not for a file.
    TransferWindowLinks().mlsPresent = [] { return true; };
    d.UpdateRepeatItem();
    EXPECT_FALSE(d.LabSnap->Enabled());
    d.Data().FromFile = false;
    d.UpdateRepeatItem();
    EXPECT_TRUE(d.LabSnap->Enabled());
}

TEST_F(FftDisplayTools, TraceAnalyserOnATraceManagerSlotSetsTheRangeBorders) {
    TFFTDISPLAY& d = *display;
    TTraceMan man((dir.path() / "ZORSettings140.ini").string(), 48000);
    SetTraceMan(&man);
    Ttrace& slot = *man.Slot(2);
    ASSERT_TRUE(slot.Load(kCurve));
    slot.Buttons.showDown = true;
    slot.Buttons.showEnabled = true;
    ASSERT_TRUE(slot.IsShown());
    std::vector<MessageBoxRequest> boxes;
    const MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
        boxes.push_back(r);
        return DefaultAnswer(r);
    });
    TATSettings chosen;
    chosen.RangeID = 3;
    chosen.Range = -1.0; // the stored curve spans about 2.3 dB
    chosen.Start = 1;    // from the peak outwards
    int asked = 0;
    d.askAnalyser = [&](const TATSettings&) {
        ++asked;
        return std::optional<TATSettings>(chosen);
    };

    // On the main curve: the dialog is asked, no slot is analysed, the range cursors can be hidden.
    key(Qt::Key_A);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(d.tbHideRangeCursors->Enabled());

    // T walks the targets to the slot (target 2).
    for (int i = 0; i < 30 && d.SelectedTrace() != 2; ++i)
        key(Qt::Key_T);
    ASSERT_EQ(d.SelectedTrace(), 2);
    key(Qt::Key_A);
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "-1 dB Points");
    EXPECT_EQ(boxes[0].text, slot.GetAnalyzerText());

    // The peak is the slot's largest magnitude in the display range (below half the sample
    // rate); the borders lie either side of it where the curve is 1 dB down.
    const double start = GlobalSettings().Anzeige.LowFFT;
    const double stop = std::min(GlobalSettings().Anzeige.HighFFT, 24000.0);
    const SlotGrid& grid = slot.GetGridData();
    const TTracePoint* best = nullptr;
    for (const TTracePoint& p : grid)
        if (p.freq >= start && p.freq < stop && (!best || p.mag > best->mag)) best = &p;
    ASSERT_NE(best, nullptr);
    EXPECT_DOUBLE_EQ(slot.GetAnalyzerPeak(), best->freq);
    EXPECT_DOUBLE_EQ(d.RangeBorderLow(), slot.GetAnalyzerLow());
    EXPECT_DOUBLE_EQ(d.RangeBorderHigh(), slot.GetAnalyzerHigh());
    const auto magAt = [&grid](double f) {
        for (std::size_t i = 1; i < grid.size(); ++i)
            if (grid[i - 1].freq <= f && f <= grid[i].freq) {
                const double t = (f - grid[i - 1].freq) / (grid[i].freq - grid[i - 1].freq);
                return grid[i - 1].mag + t * (grid[i].mag - grid[i - 1].mag);
            }
        return -1.0;
    };
    const double target = best->mag * std::pow(10.0, -1.0 / 20.0);
    for (const double border : {d.RangeBorderLow(), d.RangeBorderHigh()}) {
        if (border <= 0.0) continue; // the curve does not fall that far on this side
        EXPECT_NEAR(magAt(border) / target, 1.0, 1e-6) << border;
    }
    EXPECT_TRUE(d.RangeBorderLow() > 0.0 || d.RangeBorderHigh() > 0.0);

    // A cancelled dialog changes nothing; hiding the range cursors clears the borders.
    d.askAnalyser = [](const TATSettings&) { return std::optional<TATSettings>(); };
    EXPECT_FALSE(d.TraceAnalyserExecute());
    EXPECT_EQ(boxes.size(), 1u);
    d.HideRangeCursors();
    EXPECT_FALSE(d.tbHideRangeCursors->Enabled());
    EXPECT_EQ(d.RangeBorderLow(), -1.0);
    SetMessageBoxHandler(previous);
    SetTraceMan(nullptr);
}

// Notes a Return pressed on the widget it watches.
struct ReturnSeen : QObject {
    bool seen = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Return)
            seen = true;
        return false;
    }
};

// The analyser's settings dialog, opened by A, is confirmed by Return: its OK is the default
// button, not the colour button beside the marks.
TEST_F(FftDisplayTools, ReturnConfirmsTheAnalyserSettingsDialog) {
    TFFTDISPLAY& d = *display;
    GlobalSettings().TAT.RangeID = 0;
    ReturnSeen returned;
    bool posted = false;
    bool colourAsked = false;
    int dialogs = 0;
    // Serves the modal windows as they come: the settings dialog gets a level and Return; a
    // colour picker (the fault) is noted and cancelled, and so is a dialog that Return left open.
    QTimer modal;
    modal.setInterval(0);
    QObject::connect(&modal, &QTimer::timeout, [&] {
        QWidget* top = QApplication::activeModalWidget();
        if (auto* picker = qobject_cast<QColorDialog*>(top)) {
            colourAsked = true;
            picker->reject();
        } else if (auto* dialog = qobject_cast<TTATSet*>(top)) {
            if (!posted) {
                ++dialogs;
                dialog->levels->button(1)->click();
                // Posted to the control with the focus, as the X server delivers it: a colour
                // picker it may open runs its own loop, which this timer must still serve.
                QWidget* focus = dialog->focusWidget() ? dialog->focusWidget() : dialog;
                focus->installEventFilter(&returned);
                QCoreApplication::postEvent(
                    focus, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r"));
                posted = true;
            } else if (returned.seen) {
                dialog->BitBtn2->click();
            }
        }
    });
    modal.start();
    key(Qt::Key_T);
    key(Qt::Key_A);
    modal.stop();
    EXPECT_TRUE(returned.seen);
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(colourAsked);
    // OK stored the level chosen and armed the analyser.
    EXPECT_EQ(GlobalSettings().TAT.RangeID, 1);
    EXPECT_TRUE(d.tbHideRangeCursors->Enabled());
}

// The overlay is drawn in the scheme's overlay colour (6), its label too, whatever colour its
// file carries; a changed scheme colour shows at the next repaint.
TEST_F(FftDisplayTools, TheOverlayWearsTheSchemesOverlayColour) {
    TFFTDISPLAY& d = *display;
    test::OwnScheme gui;
    ASSERT_TRUE(d.LoadOverlay(kCurve));
    d.NoShowMainExecute(); // the main curve, the same curve, out of the way
    const auto count = [](const QImage& image, std::int32_t bgr) {
        const QColor want(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).rgb() == want.rgb()) ++n;
        return n;
    };
    for (const std::int32_t colour : {0xFF00FF, 0x40C0FF}) {
        SCOPED_TRACE(colour);
        ASSERT_NE(colour, d.OverlayTrace().GetColor()) << "a colour the file does not carry";
        gui->SetColor(6, colour);
        const std::int32_t seen = d.CurveCount();
        d.RequestRedraw(kFftRedrawBackgroundAndCurves);
        ASSERT_TRUE(test::ServeUntil([&] { return d.CurveCount() > seen; }));
        EXPECT_GT(count(d.CurveBitmap(), colour), 100);
        // The label "OVL: ..." at the left, in the same colour.
        const QImage labels = d.CurveBitmap().copy(0, 0, 300, d.CurveBitmap().height());
        EXPECT_GT(count(labels, colour), 20);
    }
}

// The trace analyser on the overlay (T to it, then A), a smoothed curve or a linear spectrum: its
// borders become the range cursors, the cursor goes to its peak and the result is shown.
TEST_F(FftDisplayTools, TraceAnalyserOnTheOverlay) {
    for (const char* file : {"saved_smoothed.qld", "saved_spectrum.qld"}) {
        SCOPED_TRACE(file);
        analyseOverlay(std::string(QUORVEL_SOURCE_DIR) + "/tests/data/traces/" + file);
    }
}

void FftDisplayTools::analyseOverlay(const std::string& file) {
    TFFTDISPLAY& d = *display;
    ASSERT_TRUE(d.LoadOverlay(file));
    std::vector<MessageBoxRequest> boxes;
    const MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
        boxes.push_back(r);
        return DefaultAnswer(r);
    });
    const std::shared_ptr<void> restore(nullptr,
                                        [previous](void*) { SetMessageBoxHandler(previous); });
    TATSettings chosen;
    chosen.RangeID = 3;
    chosen.Range = -1.0;
    chosen.Start = 1;
    d.askAnalyser = [&](const TATSettings&) { return std::optional<TATSettings>(chosen); };
    for (int i = 0; i < 30 && d.SelectedTrace() != 10; ++i)
        key(Qt::Key_T);
    ASSERT_EQ(d.SelectedTrace(), 10);
    key(Qt::Key_A);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "-1 dB Points");
    const TMemTrace& overlay = d.OverlayTrace();
    EXPECT_FALSE(overlay.GetAnalyzerText().empty());
    EXPECT_EQ(boxes[0].text, overlay.GetAnalyzerText());
    EXPECT_FALSE(overlay.AnalyzerArmed());
    ASSERT_GT(overlay.GetAnalyzerPeak(), 0.0);
    EXPECT_EQ(d.CursorFrequency(), overlay.GetAnalyzerPeak());
    EXPECT_DOUBLE_EQ(d.RangeBorderLow(), overlay.GetAnalyzerLow());
    EXPECT_DOUBLE_EQ(d.RangeBorderHigh(), overlay.GetAnalyzerHigh());
    EXPECT_TRUE(d.RangeBorderLow() > 0.0 || d.RangeBorderHigh() > 0.0);
}

// The cursor on the overlay when the overlay is switched off moves to the first curve still
// shown, not to the hidden main curve; with none left it has no target.
TEST_F(FftDisplayTools, TheCursorLeavesASwitchedOffOverlayForTheFirstCurveShown) {
    TFFTDISPLAY& d = *display;
    ASSERT_TRUE(d.LoadOverlay(kCurve));
    const auto repaint = [&] {
        const std::int32_t seen = d.BackgroundCount();
        d.RequestRedraw(kFftRedrawBackgroundAndCurves);
        ASSERT_TRUE(test::ServeUntil([&] { return d.BackgroundCount() > seen; }));
    };
    test::ShiftDigitClick(display, 1); // quick trace 1 from the curve
    ASSERT_NE(d.QuickTrace(1), nullptr);
    ASSERT_EQ(d.QuickTrace(1)->GetState(), 1);
    d.NoShowMainExecute();
    repaint();
    for (int i = 0; i < 30 && d.SelectedTrace() != 10; ++i)
        key(Qt::Key_T);
    ASSERT_EQ(d.SelectedTrace(), 10);
    key(Qt::Key_O); // the overlay off
    repaint();
    ASSERT_NE(d.OverlayTrace().GetState(), 1);
    EXPECT_EQ(d.SelectedTrace(), 20);
    // Quick trace 1 hidden as well: nothing left for the cursor.
    d.QuickTrace(1)->Hide();
    repaint();
    EXPECT_EQ(d.SelectedTrace(), -1);
}

// With a stored curve as the cursor's target the title panel names it once, as the cursor table
// names each kind of stored curve (a quick trace by its name, the memory trace by its kind), and
// then gives its values: those of the main curve, which both are copies of.
TEST_F(FftDisplayTools, TheCursorReadoutNamesTheStoredCurveItSitsOn) {
    TFFTDISPLAY& d = *display;
    const auto repaint = [&] {
        const std::int32_t seen = d.BackgroundCount();
        d.RequestRedraw(kFftRedrawBackgroundAndCurves);
        ASSERT_TRUE(test::ServeUntil([&] { return d.BackgroundCount() > seen; }));
    };
    test::ShiftDigitClick(display, 2); // quick trace 2 from the curve
    ASSERT_NE(d.QuickTrace(2), nullptr);
    ASSERT_EQ(d.QuickTrace(2)->GetState(), 1);
    d.CopyToMemory();
    ASSERT_EQ(d.MemoryTrace().GetState(), 1);
    // The cursor put on the plot by the user.
    QTest::mouseClick(d.pbFFT, Qt::LeftButton, Qt::NoModifier,
                      QPoint(d.pbFFT->width() / 2, d.pbFFT->height() / 2));
    const auto target = [&](std::int32_t code) {
        for (int i = 0; i < 30 && d.SelectedTrace() != code; ++i)
            key(Qt::Key_T);
        ASSERT_EQ(d.SelectedTrace(), code);
        repaint();
    };
    // The main curve's readout: its name, then the values at the cursor.
    target(0);
    ASSERT_FALSE(HasFatalFailure());
    const std::string mainName = LanguageText(476) + ": ";
    const std::string main = d.pTop->text().toStdString();
    ASSERT_EQ(main.rfind(mainName, 0), 0u) << main;
    const std::string values = main.substr(mainName.size());
    ASSERT_FALSE(values.empty());
    const struct {
        std::int32_t target;
        std::string name;
    } rows[] = {{20 + 1, d.QuickTrace(2)->GetDisplayName(false)}, {9, LanguageText(477)}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.target);
        target(r.target);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(d.pTop->text().toStdString(), r.name + ": " + values);
    }
}

// While the range analyser runs, each background repaint clears its borders: the curve drawn
// next finds them again, and a cursor moved to another curve leaves none behind.
TEST_F(FftDisplayTools, TheRangeAnalysersBordersAreFoundAgainOnEachBackground) {
    TFFTDISPLAY& d = *display;
    // The analyser as its dialog leaves it: the -1 dB points from the peak outwards, which this
    // curve has (at the default -3 dB from the edges inwards its edges already reach the level,
    // and the analyser rightly finds no borders).
    TATSettings chosen;
    chosen.RangeID = 3;
    chosen.Range = -1.0;
    chosen.Start = 1;
    StoreTraceAnalyserSettings(chosen);
    ASSERT_TRUE(d.LoadOverlay(kCurve));
    d.ToggleRangeAnalyser();
    const auto repaint = [&] {
        const std::int32_t seen = d.CurveCount();
        d.RequestRedraw(kFftRedrawBackgroundAndCurves);
        ASSERT_TRUE(test::ServeUntil([&] { return d.CurveCount() > seen; }));
    };
    repaint();
    ASSERT_EQ(d.SelectedTrace(), 0);
    EXPECT_TRUE(d.RangeBorderLow() > 0.0 || d.RangeBorderHigh() > 0.0);
    for (int i = 0; i < 30 && d.SelectedTrace() != 10; ++i)
        key(Qt::Key_T);
    ASSERT_EQ(d.SelectedTrace(), 10);
    repaint();
    EXPECT_LE(d.RangeBorderLow(), 0.0);
    EXPECT_LE(d.RangeBorderHigh(), 0.0);
}

TEST_F(FftDisplayTools, PlotPopupOffersTheShownTraceManagerCurvesAsCursorTargets) {
    TFFTDISPLAY& d = *display;
    TTraceMan man((dir.path() / "ZORSettings140.ini").string(), 48000);
    SetTraceMan(&man);
    // Slots 2 and 7 (targets 2 and 12) hold shown curves; slot 4 holds a hidden one.
    for (const int n : {2, 4, 7}) {
        Ttrace& slot = *man.Slot(n);
        ASSERT_TRUE(slot.Load(kCurve));
        slot.Buttons.showDown = n != 4;
        slot.Buttons.showEnabled = true;
    }
    const auto item = [&d](std::int32_t code) -> TTBCustomItem* {
        for (const auto& [i, c] : d.PopupTargets())
            if (c == code) return i;
        return nullptr;
    };
    d.pop1->OnPopup(*d.pop1);
    struct Row {
        std::int32_t code;
        bool shown;
    };
    for (const Row r : {Row{0, true}, Row{1, false}, Row{2, true}, Row{4, false}, Row{12, true},
                        Row{11, false}, Row{13, false}, Row{6, false}}) {
        ASSERT_NE(item(r.code), nullptr) << r.code;
        EXPECT_EQ(item(r.code)->Visible(), r.shown) << r.code;
    }
    EXPECT_EQ(item(2)->Caption(), man.Slot(2)->DisplayName());
    EXPECT_EQ(item(12)->Caption(), man.Slot(7)->DisplayName());
    // Choosing slot 7's entry makes it the cursor's target; the popup then checks it alone.
    item(12)->Click();
    EXPECT_EQ(d.SelectedTrace(), 12);
    d.pop1->OnPopup(*d.pop1);
    for (const auto& [i, c] : d.PopupTargets())
        EXPECT_EQ(i->Checked(), c == 12) << c;
    SetTraceMan(nullptr);
}

TEST_F(FftDisplayTools, QuickTraceButtonsRenameAndClearThroughTheMainWindow) {
    TFFTDISPLAY& d = *display;
    std::vector<std::pair<char, int>> calls;
    TransferWindowLinks().renameQuickTrace = [&](int n) { calls.emplace_back('r', n); };
    TransferWindowLinks().clearQuickTrace = [&](int n) {
        calls.emplace_back('c', n);
        d.QuickTrace(n)->Clear();
    };
    TTBCustomItem* mb6 = d.MB[5];
    // The rename item carries the rename image of the program's image list.
    for (const TTBCustomItem* rename : d.tbRenameQT)
        EXPECT_EQ(rename->ImageIndex(), 110);
    // Empty: both disabled.
    mb6->OnPopup(*mb6, false);
    EXPECT_FALSE(d.tbRenameQT[5]->Enabled());
    EXPECT_FALSE(d.clearQT[5]->Enabled());
    d.AssignQuickTrace(6);
    mb6->OnPopup(*mb6, false);
    ASSERT_TRUE(d.tbRenameQT[5]->Enabled());
    ASSERT_TRUE(d.clearQT[5]->Enabled());
    d.tbRenameQT[5]->Click();
    d.clearQT[5]->Click();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_pair('r', 6));
    EXPECT_EQ(calls[1], std::make_pair('c', 6));
    EXPECT_EQ(d.QuickTrace(6)->GetState(), 0);
    // The items belong to their button: trace 2's act on trace 2.
    d.AssignQuickTrace(2);
    d.MB[1]->OnPopup(*d.MB[1], false);
    d.tbRenameQT[1]->Click();
    EXPECT_EQ(calls.back(), std::make_pair('r', 2));
}

TEST_F(FftDisplayTools, ShiftXOpensTheTargetCurveSettings) {
    TXCurveSet window;
    SetXCurveSet(&window);
    ASSERT_FALSE(window.isVisible());
    key(Qt::Key_X, Qt::ShiftModifier);
    EXPECT_TRUE(window.isVisible());
    SetXCurveSet(nullptr);
}

// "Full range" resets a zoomed view when the window shows quick traces alone, as it does with a
// main curve: by its key, the display menu's item and the plot popup's item.
TEST_F(FftDisplayTools, FullRangeWithQuickTracesAloneResetsTheZoom) {
    reopen();
    TFFTDISPLAY& d = *display;
    ASSERT_FALSE(d.Data().MainShown);
    std::array<std::unique_ptr<TMemTrace>, 8> quick;
    d.SetQuickTraceSlots([&quick](int n) -> std::unique_ptr<TMemTrace>& {
        return quick[static_cast<std::size_t>(n - 1)];
    });
    quick[0] = std::make_unique<TMemTrace>(1);
    ASSERT_EQ(quick[0]->LoadFromFile(kCurve), 0);
    quick[0]->Show();
    const double half = quick[0]->GetInfo().SampleRate / 2.0;
    ASSERT_GT(half, 20000.0);
    const std::int32_t drawn = d.BackgroundCount();
    d.RequestRedraw(kFftRedrawBackgroundAndCurves);
    ASSERT_TRUE(test::ServeUntil([&] { return d.BackgroundCount() > drawn && d.XScale() > 0; }));
    // The display menu's item, wherever the toolbars keep it.
    std::function<TTBCustomItem*(TTBCustomItem&, const std::string&)> find =
        [&find](TTBCustomItem& parent, const std::string& caption) -> TTBCustomItem* {
        for (int k = 0; k < parent.Count(); ++k) {
            if (parent.Items(k)->Caption() == caption) return parent.Items(k);
            if (TTBCustomItem* inner = find(*parent.Items(k), caption)) return inner;
        }
        return nullptr;
    };
    TTBCustomItem* menuItem = nullptr;
    for (TTBToolbar* bar : d.findChildren<TTBToolbar*>())
        if (!menuItem) menuItem = find(bar->Items(), LanguageText(2027) + " (F)");
    ASSERT_NE(menuItem, nullptr);
    TTBCustomItem* popupItem = find(d.pop1->Items(), LanguageText(2027));
    ASSERT_NE(popupItem, nullptr);
    struct Case {
        const char* what;
        std::function<void()> command;
    };
    const std::vector<Case> cases{
        {"F", [&] { key(Qt::Key_F); }},
        {"the display menu's item", [&] { menuItem->Click(); }},
        {"the plot popup's item", [&] { popupItem->Click(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A right-drag across the plot zooms into it.
        const double low = GlobalSettings().Anzeige.LowFFT;
        d.PBFFTMouseDown(Qt::RightButton, 600, 50);
        d.FormMouseMove(Qt::RightButton, {}, 400, 50);
        d.PBFFTMouseUp(Qt::RightButton, 200, 50);
        ASSERT_GT(GlobalSettings().Anzeige.LowFFT, low * 2.0);
        ASSERT_LT(GlobalSettings().Anzeige.HighFFT, half / 2.0);
        c.command();
        EXPECT_EQ(GlobalSettings().Anzeige.LowFFT, d.Data().FitFromFreq);
        EXPECT_EQ(GlobalSettings().Anzeige.HighFFT, half);
        const std::int32_t before = d.BackgroundCount();
        ASSERT_TRUE(test::ServeUntil([&] { return d.BackgroundCount() > before; }));
    }
}

// The export's save dialog lists each file type with its patterns once ("FFT DATA EXPORT
// (*.FRD) (*.FRD)" it was), and the type chosen first is the first.
TEST_F(FftDisplayTools, TheExportDialogListsEachPatternOnce) {
    TFFTDISPLAY& d = *display;
    ASSERT_FALSE(GetTraceUi().SaveDialog);
    std::function<TTBCustomItem*(TTBCustomItem&)> find = [&find](TTBCustomItem& parent) {
        for (int k = 0; k < parent.Count(); ++k) {
            if (parent.Items(k)->Caption() == LanguageText(279)) return parent.Items(k);
            if (TTBCustomItem* inner = find(*parent.Items(k))) return inner;
        }
        return static_cast<TTBCustomItem*>(nullptr);
    };
    TTBCustomItem* exportItem = nullptr;
    for (TTBToolbar* bar : d.findChildren<TTBToolbar*>())
        if (!exportItem) exportItem = find(bar->Items());
    ASSERT_NE(exportItem, nullptr);
    QStringList filters;
    QString chosen;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        look.stop();
        filters = dialog->nameFilters();
        chosen = dialog->selectedNameFilter();
        dialog->reject();
    });
    look.start();
    exportItem->Click();
    look.stop();
    EXPECT_EQ(filters, (QStringList{QStringLiteral("FFT DATA EXPORT (*.frd *.FRD)"),
                                    QStringLiteral("FFT DATA EXPORT (*.txt *.TXT)")}));
    EXPECT_EQ(chosen, filters.value(0));
}

// The compensation chosen here is the program's: the live analyser applies it too.
TEST_F(FftDisplayTools, PhaseCompensationItemsSetTheProgramsCompensation) {
    TFFTDISPLAY& d = *display;
    // The compensation applies to the phase view of the loaded transfer curve.
    d.SetPhaseMode(1);
    for (const auto& [c, mode] : std::vector<std::pair<int, std::int32_t>>{
             {2, kPCompFitted}, {0, kPCompOff}, {2, kPCompFitted}}) {
        ASSERT_NE(d.compItems[static_cast<std::size_t>(c)], nullptr);
        d.compItems[static_cast<std::size_t>(c)]->Click();
        EXPECT_EQ(PComp().Mode(), mode) << c;
    }
    EXPECT_EQ(PComp().ReferenceFrequency(), 1000.0);
    d.compItems[0]->Click();
}

TEST_F(FftDisplayTools, ToolbarModesShowTheLiveBarOrTheLaboratoryBars) {
    TFFTDISPLAY& d = *display;
    struct Row {
        std::int32_t mode;
        bool lab;
    };
    for (const Row r : {Row{1, true}, Row{0, false}, Row{1, true}}) {
        d.SetToolbarMode(r.mode);
        EXPECT_EQ(d.ToolbarMode(), r.mode);
        EXPECT_EQ(d.LiveToolBar->Visible(), !r.lab);
        for (TTBToolbar* bar :
             {d.LabSetting, d.TBToolbar3, d.TBToolbar4, d.TBToolbar5, d.labCalOver})
            EXPECT_EQ(bar->Visible(), r.lab) << bar->objectName().toStdString();
        for (TTBCustomItem* sub : {d.Labyrange, d.LabSpace, d.slowDB})
            EXPECT_EQ(sub->Visible(), r.lab) << sub->Caption();
        // No overlay is shown: there is no overlay gain to offer.
        EXPECT_FALSE(d.Laboverlaygain->Visible());
        EXPECT_TRUE(d.LabPeaks->Visible());
        EXPECT_EQ((d.LabPeaks->Items().Options() & tboImageAboveCaption) != 0, !r.lab);
    }
}

// The overlay's flip is one switch of the window, kept in "FLIP" for the next window: it holds for
// the overlay loaded then.
TEST_F(FftDisplayTools, TheOverlayFlipIsKeptForTheNextWindow) {
    for (const bool flipped : {true, false}) {
        SCOPED_TRACE(flipped);
        display->aFlipOver->Click();
        EXPECT_EQ(display->aFlipOver->Checked(), flipped);
        reopen();
        EXPECT_EQ(platform::IniFile(settingsFile()).ReadBool("FFT", "FLIP", !flipped), flipped);
        EXPECT_EQ(display->aFlipOver->Checked(), flipped);
        ASSERT_TRUE(display->LoadOverlay(kCurve));
        EXPECT_EQ(display->OverlayTrace().GetInverted(), flipped);
    }
}

// A toolbar dragged out of its dock floats where it was left in the next window as well.
TEST_F(FftDisplayTools, TheToolbarLayoutIsKeptUnderItsRegistryKey) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(display));
    TTBToolbar* bar = display->TBMagic;
    ASSERT_EQ(bar->CurrentDock(), display->FFTDockTop);
    const auto send = [](QWidget* w, QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
        const QPointF local = w->mapFromGlobal(QPointF(global));
        QMouseEvent e(type, local, QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    // The drag handle at the toolbar's left end, taken down into the plot; the toolbar floats
    // wholly on the screen there.
    const QPoint middle = display->mapToGlobal(QPoint(20, display->height() / 2));
    send(bar, QEvent::MouseButtonPress, bar->mapToGlobal(QPoint(3, bar->height() / 2)),
         Qt::LeftButton);
    ASSERT_TRUE(bar->Dragging());
    send(bar, QEvent::MouseMove, middle, Qt::LeftButton);
    send(bar, QEvent::MouseButtonRelease, middle, Qt::NoButton);
    ASSERT_TRUE(bar->Floating());
    const QPoint floating = bar->FloatingPosition();

    reopen();
    platform::Registry registry(platform::RegistryRoot::CurrentUser);
    EXPECT_TRUE(registry.KeyExists(std::string(kFftToolbarKey) + "\\TBMagic"));
    EXPECT_TRUE(registry.KeyExists(std::string(kFftToolbarKey) + "\\LiveToolBar"));
    bar = display->TBMagic;
    ASSERT_TRUE(bar->Floating());
    EXPECT_EQ(bar->FloatingPosition(), floating);
    EXPECT_TRUE(bar->Visible());
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// A quick trace's "Save" and the sum's "Save" open the save dialog under their own titles, not
// under the picture dialog's.
TEST_F(FftDisplayTools, QuickTraceAndSumSaveDialogsHaveTheirOwnTitles) {
    TFFTDISPLAY& d = *display;
    const TraceUi saved = GetTraceUi();
    std::vector<std::string> titles;
    GetTraceUi().SaveDialog = [&](const FileDialogRequest& r) -> std::optional<std::string> {
        titles.push_back(r.Caption);
        return std::nullopt;
    };
    const auto find = [](TTBCustomItem& parent, const std::string& caption) {
        for (int k = 0; k < parent.Count(); ++k)
            if (parent.Items(k)->Caption() == caption) return parent.Items(k);
        return static_cast<TTBCustomItem*>(nullptr);
    };
    d.MB[0]->Click(); // the empty first trace takes the curve
    d.MB[0]->OnPopup(*d.MB[0], false);
    TTBCustomItem* save = find(*d.MB[0], LanguageText(108));
    ASSERT_NE(save, nullptr);
    save->Click();
    test::ShiftDigitClick(display, 0); // the sum of the shown traces
    ASSERT_NE(d.SumTrace().GetState(), 0);
    TTBCustomItem* sums = find(d.TBMagic->Items(), "...");
    ASSERT_NE(sums, nullptr);
    sums->OnPopup(*sums, false);
    TTBCustomItem* saveSum = find(*sums, LanguageText(108));
    ASSERT_NE(saveSum, nullptr);
    saveSum->Click();
    EXPECT_EQ(titles, (std::vector<std::string>{LanguageText(2900), LanguageText(2901)}));
    GetTraceUi() = saved;
}

// Renamed through its button's item, a quick trace's hint shows the new name at once and the
// legend is drawn anew.
TEST_F(FftDisplayTools, ARenamedQuickTraceShowsItsNewNameAtOnce) {
    TFFTDISPLAY& d = *display;
    TransferWindowLinks().renameQuickTrace = [&](int n) { d.QuickTrace(n)->SetName("mid bass"); };
    d.MB[1]->Click();
    ASSERT_TRUE(test::ServeUntil([&] { return d.BackgroundCount() > 0; }));
    const int before = d.BackgroundCount();
    d.MB[1]->OnPopup(*d.MB[1], false);
    d.tbRenameQT[1]->Click();
    EXPECT_EQ(d.MB[1]->Hint(), "mid bass");
    EXPECT_TRUE(test::ServeUntil([&] { return d.BackgroundCount() > before; }));
}

// A linear spectrum saved with File, Save is offered by the trace manager's load dialog and
// loaded into its slot for comparison.
TEST_F(FftDisplayTools, TheTraceManagerTakesASpectrumSavedWithFileSave) {
    TFFTDISPLAY& d = *display;
    std::vector<double> ir(16384, 0.0);
    ir[20] = 0.5;
    ir[21] = 0.25;
    TMessInfo m = EmptyMessInfo();
    m.SampleRate = 48000;
    m.Name.Set("Linear");
    ASSERT_TRUE(d.UpdateFromMeasurement(ir, 0, 16384, 0, 0.0, m));
    ASSERT_EQ(d.Data().FFTMessInfo.DataType, kDataSpectrum);
    const TraceUi saved = GetTraceUi();
    const std::string file = (dir.path() / "spectrum.qld").string();
    GetTraceUi().SaveDialog = [&](const FileDialogRequest&) -> std::optional<std::string> {
        return file;
    };
    d.saveit->Click();
    GetTraceUi() = saved;
    ASSERT_TRUE(std::filesystem::exists(file));

    TTraceMan manager((dir.path() / "ZORSettings140.ini").string(), 48000);
    bool listed = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TDravZORload*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->SetFolder(dir.path().string());
        const QList<QListWidgetItem*> found =
            dialog->fileList->findItems(QStringLiteral("spectrum.qld"), Qt::MatchExactly);
        listed = !found.isEmpty();
        if (listed) {
            QTest::mouseClick(dialog->fileList->viewport(), Qt::LeftButton, {},
                              dialog->fileList->visualItemRect(found.front()).center());
            dialog->bbOK->click();
        } else {
            dialog->reject();
        }
    });
    manager.Rows[0].load->click();
    EXPECT_TRUE(listed);
    EXPECT_EQ(manager.Slot(1)->Status(), kSlotLoaded);
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// Each frequency-view item tells in its hint the range it shows, from the settings; storing the
// shown range as the user's view renews the user item's hint.
TEST_F(FftDisplayTools, FrequencyViewItemsShowTheirRangeInTheHint) {
    {
        platform::IniFile ini(settingsFile());
        ini.WriteInteger("Anzeige", "FQ1Low", 20);
        ini.WriteInteger("Anzeige", "FQ1High", 250);
    }
    reopen();
    TFFTDISPLAY& d = *display;
    std::function<void(TTBCustomItem&, const std::string&, std::vector<TTBCustomItem*>&)> find =
        [&find](TTBCustomItem& parent, const std::string& caption,
                std::vector<TTBCustomItem*>& found) {
            for (int k = 0; k < parent.Count(); ++k) {
                if (parent.Items(k)->Caption() == caption) found.push_back(parent.Items(k));
                find(*parent.Items(k), caption, found);
            }
        };
    const auto items = [&](const std::string& caption) {
        std::vector<TTBCustomItem*> found;
        for (TTBToolbar* bar : d.findChildren<TTBToolbar*>())
            find(bar->Items(), caption, found);
        return found;
    };
    const auto expectHints = [&](const std::string& caption, const std::string& hint) {
        const std::vector<TTBCustomItem*> found = items(caption);
        ASSERT_FALSE(found.empty()) << caption;
        for (TTBCustomItem* item : found)
            EXPECT_EQ(item->Hint(), hint) << caption;
    };
    const std::string user = LanguageText(2025) + " (Ctrl+U)";
    expectHints(LanguageText(2007) + " (Ctrl+L)", "From 20.0Hz, To 250Hz");
    expectHints(LanguageText(2008) + " (Ctrl+M)", "From 150Hz, To 2.00kHz");
    expectHints(LanguageText(2009) + " (Ctrl+H)", "From 1.50kHz, To 20.5kHz");
    expectHints(user, "From 16.0Hz, To 20.5kHz");
    // The mid view, kept as the user's view with the menu's item.
    key(Qt::Key_M, Qt::ControlModifier);
    ASSERT_DOUBLE_EQ(GlobalSettings().Anzeige.LowFFT, 150.0);
    const std::vector<TTBCustomItem*> store = items(LanguageText(2026));
    ASSERT_FALSE(store.empty());
    store.front()->Click();
    expectHints(user, "From 150Hz, To 2.00kHz");
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// The line-width items say the width in their hints, from the start and after each step (Ctrl+W
// for the main curve, the overlay menu's item for the overlay).
TEST_F(FftDisplayTools, LineWidthItemsGiveTheWidthInTheirHint) {
    TFFTDISPLAY& d = *display;
    std::function<void(TTBCustomItem&, const std::string&, std::vector<TTBCustomItem*>&)> find =
        [&find](TTBCustomItem& parent, const std::string& caption,
                std::vector<TTBCustomItem*>& found) {
            for (int k = 0; k < parent.Count(); ++k) {
                if (parent.Items(k)->Caption() == caption) found.push_back(parent.Items(k));
                find(*parent.Items(k), caption, found);
            }
        };
    const auto items = [&](const std::string& caption) {
        std::vector<TTBCustomItem*> found;
        for (TTBToolbar* bar : d.findChildren<TTBToolbar*>())
            find(bar->Items(), caption, found);
        return found;
    };
    const std::vector<TTBCustomItem*> main = items(LanguageText(2030) + " (Ctrl+W)");
    const std::vector<TTBCustomItem*> overlay = items(LanguageText(2030));
    ASSERT_FALSE(main.empty());
    ASSERT_FALSE(overlay.empty());
    const auto expectHints = [](const std::vector<TTBCustomItem*>& list, const std::string& hint) {
        for (TTBCustomItem* item : list)
            EXPECT_EQ(item->Hint(), hint);
    };
    expectHints(main, "Line width: 1");
    expectHints(overlay, "Line width: 1");
    // The widths go 1, 2, 3, 5 and back to 1.
    for (const char* width : {"2", "3", "5", "1"}) {
        SCOPED_TRACE(width);
        key(Qt::Key_W, Qt::ControlModifier);
        expectHints(main, std::string("Line width: ") + width);
        overlay.front()->Click();
        expectHints(overlay, std::string("Line width: ") + width);
    }
    expectHints(main, "Line width: 1");
}

} // namespace
} // namespace quorvel
