// The transfer-function display's keys, mouse and stored curves on screen (offscreen platform):
// the key table row by row through QTest, the zoom band and the plot's popup, an EQ handle
// dragged in the plot with the editor following, quick traces with their sum against numpy, the
// ASCII export through the window.

#include "transfer/ui/fft_display.h"
#include "transfer/ui/fft_display_shared.h"
#include "transfer/ui/filter_liste.h"
#include "transfer/ui/peq_set.h"
#include "transfer/ui/transfer_links.h"

#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "core/program_constants.h"
#include "dsp/ui/auto_cross.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/log_grid.h"
#include "graphics/ui/paint_box32.h"
#include "graphics/ui/program_cursors.h"
#include "platform/date_time.h"
#include "platform/paths.h"
#include "platform/qt/virtual_keys.h"
#include "support/oracle.h"
#include "support/temp_dir.h"
#include "support/ui/serve_until.h"
#include "support/ui/x_keys.h"
#include "toolbars/tb_item.h"
#include "toolbars/tb_view.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"
#include "toolbars/ui/tb_ui_support.h"
#include "traces/cursor_state.h"
#include "traces/eq_trace.h"
#include "traces/file_info.h"
#include "traces/measurement_files.h"
#include "traces/mem_trace.h"
#include "traces/mic_correction.h"
#include "traces/program_traces.h"
#include "traces/target_trace.h"
#include "traces/trace_environment.h"
#include "traces/trace_slots.h"
#include "traces/ui/trace_manager.h"
#include "traces/ui/trace_painters.h"
#include "transfer/ascii_export.h"
#include "transfer/calibration_files.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include <cmath>
#include <fstream>

namespace quorvel {
namespace {

const std::string kCurve =
    std::string(QUORVEL_SOURCE_DIR) + "/tests/data/traces/saved_smoothed.qld";

class FftDisplayEdit : public ::testing::Test {
protected:
    void SetUp() override {
        LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf");
        GlobalSettings().FFT.Low = -40;
        GlobalSettings().Anzeige.LowFFT = 20.0;
        GlobalSettings().Anzeige.HighFFT = 20000.0;
        GlobalSettings().Anzeige.FillTrace = false;
        GlobalSettings().Reg.Autofit = false;
        // Overlays on offer (the data settings page's option), as these tests use them.
        GlobalSettings().Option.ShowOverlay = true;
        GlobalSettings().PEQ.useRope = false;
        GlobalSettings().SumTrace.KillOnSum = false;
        SetFFTSize(16384);
        // A button click with Shift held is another action (tests/support/ui releases it).
        ASSERT_EQ(QGuiApplication::keyboardModifiers(), Qt::NoModifier);
        traces = std::make_unique<TProgramTraces>();
        traces->CreateEQTrace(48000);
        display = new TFFTDISPLAY(nullptr, (dir.path() / "ZORSettings140.ini").string(), nullptr);
        display->resize(1000, 620);
        display->Setup();
        display->startfft();
        display->show();
        ASSERT_TRUE(display->LoadFile(kCurve));
        ASSERT_TRUE(test::ServeUntil([this] { return display->XScale() > 0.0; }));
    }
    void TearDown() override {
        delete PEQSet();
        delete display;
        traces.reset();
    }
    void serve() {
        const int n = display->CurveCount();
        test::ServeUntil([&] { return display->CurveCount() > n; });
    }
    // The item of the live toolbar, at any depth, with this caption.
    TTBCustomItem* liveItem(const std::string& caption) const {
        const std::function<TTBCustomItem*(TTBCustomItem&)> find =
            [&](TTBCustomItem& parent) -> TTBCustomItem* {
            for (int i = 0; i < parent.Count(); ++i) {
                TTBCustomItem* item = parent.Items(i);
                if (item->Caption() == caption) return item;
                if (TTBCustomItem* inner = find(*item)) return inner;
            }
            return nullptr;
        };
        return find(display->LiveToolBar->Items());
    }

    test::TempDir dir;
    std::unique_ptr<TProgramTraces> traces;
    TFFTDISPLAY* display = nullptr;
};

TEST_F(FftDisplayEdit, KeyTable) {
    TFFTDISPLAY& d = *display;
    struct Row {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::function<void()> before;
        std::function<bool()> check;
    };
    const auto quick = [&d](int n) { return d.QuickTrace(n) ? d.QuickTrace(n)->GetState() : 0; };
    // The average's curve and legend are drawn in its colour: it must differ clearly in
    // brightness from the graph it is drawn on (0x00BBGGRR colours).
    const auto brightness = [](std::uint32_t c) {
        return 0.299 * (c & 0xFF) + 0.587 * ((c >> 8) & 0xFF) + 0.114 * ((c >> 16) & 0xFF);
    };
    const auto standsOutFromTheGraph = [&](std::uint32_t colour) {
        const auto graph = static_cast<std::uint32_t>(fft_display_shared::currentScheme().Color(1));
        return std::abs(brightness(colour) - brightness(graph)) > 80.0;
    };
    const std::vector<Row> rows{
        {"F5 copies to the memory trace",
         Qt::Key_F5,
         {},
         {},
         [&] { return d.MemoryTrace().GetState() == 1; }},
        {"F6 hides it", Qt::Key_F6, {}, {}, [&] { return d.MemoryTrace().GetState() == 2; }},
        {"Shift+1 assigns quick trace 1",
         Qt::Key_Exclam,
         Qt::ShiftModifier,
         {},
         [&] { return quick(1) == 1; }},
        {"Shift+2 assigns quick trace 2",
         Qt::Key_At,
         Qt::ShiftModifier,
         {},
         [&] { return quick(2) == 1; }},
        {"1 hides quick trace 1", Qt::Key_1, {}, {}, [&] { return quick(1) == 2; }},
        {"Shift+0 builds the average of the shown ones",
         Qt::Key_ParenRight,
         Qt::ShiftModifier,
         {},
         [&] {
             return d.SumTrace().GetState() == 1 && d.SumTrace().GetSumMode() == kSumAverage &&
                    !d.SumSelection()[0] && d.SumSelection()[1] &&
                    standsOutFromTheGraph(static_cast<std::uint32_t>(d.SumTrace().GetColor()));
         }},
        {"0 hides the sum", Qt::Key_0, {}, {}, [&] { return d.SumTrace().GetState() == 2; }},
        {"Ctrl+0 builds the complex sum and offers the overlay gain in the value edit", Qt::Key_0,
         Qt::ControlModifier, [&] { d.SetValueEditMode(kEditRange); },
         [&] {
             return d.SumTrace().GetSumMode() == kSumComplex &&
                    d.ValueEditMode() == kEditOverlayGain;
         }},
        {"Page Up raises the level offset",
         Qt::Key_PageUp,
         {},
         [&] { d.SetLevelOffset(0, false); },
         [&] { return d.Data().FFTMessInfo.LevelOffset == 1.0; }},
        {"Shift+Page Up raises the memory trace", Qt::Key_PageUp, Qt::ShiftModifier,
         [&] { d.HandleKeyDown(platform::VK_F(6), 0); },
         [&] { return d.MemoryTrace().GetGain() == 1.0; }},
        {"Shift+F fills the curve",
         Qt::Key_F,
         Qt::ShiftModifier,
         {},
         [] { return GlobalSettings().Anzeige.FillTrace; }},
        {"key 220 hides the main curve", Qt::Key_Backslash, {}, {}, [&] { return d.MainHidden(); }},
        {"key 220 shows it again", Qt::Key_Backslash, {}, {}, [&] { return !d.MainHidden(); }},
        {"F fits the range",
         Qt::Key_F,
         {},
         [] { GlobalSettings().Anzeige.HighFFT = 5000; },
         [] { return GlobalSettings().Anzeige.HighFFT == 24000.0; }},
        {"Ctrl+L shows the low preset",
         Qt::Key_L,
         Qt::ControlModifier,
         {},
         [] { return GlobalSettings().Anzeige.HighFFT == 200.0; }},
        {"Ctrl+H shows the high preset",
         Qt::Key_H,
         Qt::ControlModifier,
         {},
         [] { return GlobalSettings().Anzeige.HighFFT == 20500.0; }},
        {"Home puts the cursor near the top",
         Qt::Key_Home,
         {},
         {},
         [&] { return std::abs(d.CursorFrequency() - 0.99 * 20500.0) < 1e-6; }},
        {"Left steps the cursor down", Qt::Key_Left, Qt::ControlModifier,
         [&] { d.HandleKeyDown(platform::VK_HOME, 0); },
         [&] {
             // The painter moves the cursor by the step.
             test::ServeUntil([&] { return d.CursorFrequency() < 0.99 * 20500.0; });
             return d.CursorFrequency() < 0.99 * 20500.0;
         }},
        {"End puts the cursor at the bottom",
         Qt::Key_End,
         {},
         {},
         [&] { return d.CursorFrequency() == std::max(20.0, GlobalSettings().Anzeige.LowFFT); }},
        {"Alt+1 sets marker 1", Qt::Key_1, Qt::AltModifier,
         [&] { d.HandleKeyDown(platform::VK_HOME, 0); },
         [] { return ProgramTraces()->FQMarkers[0].IsActive(); }},
        {"Ctrl+1 toggles marker 1",
         Qt::Key_1,
         Qt::ControlModifier,
         {},
         [] { return !ProgramTraces()->FQMarkers[0].IsActive(); }},
        {"Shift+P locks the cursor on the peak",
         Qt::Key_P,
         Qt::ShiftModifier,
         {},
         [&] { return d.LockOnPeak->Checked(); }},
        {"T moves the cursor to the next curve",
         Qt::Key_T,
         {},
         {},
         [&] { return d.SelectedTrace() != 0; }},
        {"Shift+S flips the sum",
         Qt::Key_S,
         Qt::ShiftModifier,
         {},
         [&] { return d.SumTrace().GetInverted(); }},
        {"Shift+Z puts the overlay gain to 0 dB", Qt::Key_Z, Qt::ShiftModifier,
         [&] { d.OverlayTrace().SetGain(7); }, [&] { return d.OverlayTrace().GetGain() == 0.0; }},
        {"Ctrl+W widens the main line",
         Qt::Key_W,
         Qt::ControlModifier,
         {},
         [&] { return d.MainLineWidth() == 2; }},
        {"Esc ends a zoom drag",
         Qt::Key_Escape,
         {},
         [&] { d.PBFFTMouseDown(Qt::RightButton, 100, 10); },
         [&] { return !d.ZoomDragActive(); }},
    };
    for (const Row& r : rows) {
        if (r.before) r.before();
        if (r.modifiers == Qt::AltModifier) {
            // Alt with a key is taken by the menu bar's accelerator hook before the window
            // sees it; the main window routes such keys to HandleKeyDown itself.
            d.HandleKeyDown(platform::VirtualKeyFromQt(r.key, false), platform::kAltState);
        } else if (const int digit = test::UsShiftedDigit(r.key);
                   digit >= 0 && r.modifiers == Qt::ShiftModifier) {
            test::ShiftDigitClick(display, digit); // the symbol with the digit key's code
        } else {
            QTest::keyClick(display, r.key, r.modifiers);
        }
        EXPECT_TRUE(r.check()) << r.what;
    }
    // A key the table does not know is handed back, and so is "N" without a side frame.
    EXPECT_EQ(d.HandleKeyDown('Q', platform::kCtrlState), 'Q');
    EXPECT_EQ(d.HandleKeyDown('N', 0), 'N');
}

// Loading a calibration through its dialog, and switching it with the C key, change the curve
// shown: the save button says so. The switch is for a measured curve (one from a file is shown
// as it was stored).
TEST_F(FftDisplayEdit, CalibrationChangesMarkTheCurveUnsaved) {
    TFFTDISPLAY& d = *display;
    // An impulse 2 ms after the window's start, as the impulse-response window hands over its
    // evaluated window.
    std::vector<double> ir(16384, 0.0);
    ir[96] = 1.0;
    TMessInfo m = EmptyMessInfo();
    m.SampleRate = 48000;
    ASSERT_TRUE(d.UpdateFromMeasurement(ir, 0, 8192, 1, 0.0, m));
    ASSERT_TRUE(d.Calclick->Enabled());
    const std::string cal = (dir.path() / "own.qld").string();
    ASSERT_EQ(SaveCurveAsCalibration(d.Data(), cal), kCalOk);
    const std::string saved = (dir.path() / "saved.qld").string();
    TraceUi& ui = GetTraceUi();
    const TraceUi before = ui;
    ui.OpenDialog = [&](const FileDialogRequest&) { return std::optional<std::string>(cal); };
    struct Step {
        const char* what;
        std::function<void()> run;
        std::int32_t calibrated;
    };
    const std::vector<Step> steps{
        {"loaded by the dialog", [&] { d.LOADCAL1Click(); }, 0},
        {"switched on by C", [&] { QTest::keyClick(display, Qt::Key_C); }, 1},
        {"switched off by C", [&] { QTest::keyClick(display, Qt::Key_C); }, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(d.SaveTo(saved));
        ASSERT_EQ(d.saveit->Caption(), LanguageText(635));
        s.run();
        EXPECT_EQ(d.Data().CalMessInfo.DataType, kCalLogarithmic);
        EXPECT_EQ(d.Data().FFTMessInfo.Calibrated, s.calibrated);
        EXPECT_EQ(d.saveit->Caption(), LanguageText(108));
    }
    ui = before;
}

// With a microphone correction in use, "Load microphone correction" chooses another file, which
// is then used.
TEST_F(FftDisplayEdit, AnotherMicrophoneCorrectionIsChosenAndUsed) {
    TFFTDISPLAY& d = *display;
    ASSERT_EQ(d.Data().FFTMessInfo.DataType, 2);
    TTBCustomItem* choose = nullptr;
    const std::function<void(TTBCustomItem&)> find = [&](TTBCustomItem& parent) {
        for (int i = 0; i < parent.Count(); ++i) {
            if (parent.Items(i)->Name() == "LiveLoadMicCal") choose = parent.Items(i);
            find(*parent.Items(i));
        }
    };
    find(d.LiveToolBar->Items());
    ASSERT_NE(choose, nullptr);
    EXPECT_TRUE(choose->Visible());
    EXPECT_EQ(choose->Caption(), LanguageText(171));
    std::vector<std::string> files;
    for (const char* name : {"first.qld", "second.qld"}) {
        files.push_back((dir.path() / name).string());
        std::filesystem::copy_file(kCurve, files.back());
    }
    TraceUi& ui = GetTraceUi();
    const TraceUi before = ui;
    std::size_t next = 0;
    ui.OpenDialog = [&](const FileDialogRequest&) {
        return next < files.size() ? std::optional<std::string>(files[next++]) : std::nullopt;
    };
    const auto inUse = [&] { return MicCorrection().MicCalInfo.FilePath.Get(); };
    d.MicCal->Click();
    ASSERT_EQ(inUse(), files[0]);
    ASSERT_TRUE(d.MicCal->Checked());
    choose->Click();
    EXPECT_EQ(inUse(), files[1]);
    EXPECT_TRUE(d.MicCal->Checked());
    EXPECT_EQ(d.Data().FFTMessInfo.MicCorrected, 1);
    EXPECT_EQ(d.Data().FFTMessInfo.MicFile.Get(), files[1]);
    ui = before;
    SwitchProgramMicCorrection(false);
    MicCorrectionState& mic = MicCorrection();
    mic.MicCalInfo = EmptyMessInfo();
    mic.MicCorrectionTable.fill({});
    mic.MicCorrectionBins.assign(kMicCorrectionBinCount, {});
}

// Shift+P locks the cursor on the main curve's peak, P puts it there once and ends the lock; a
// stored curve as the cursor's target cannot be locked.
TEST_F(FftDisplayEdit, OnlyTheMainCurveLocksTheCursorOnItsPeak) {
    TFFTDISPLAY& d = *display;
    const auto press = [&](Qt::KeyboardModifiers modifiers) {
        const int n = d.CurveCount();
        QTest::keyClick(display, Qt::Key_P, modifiers);
        test::ServeUntil([&] { return d.CurveCount() > n; });
    };
    d.SelectCursorTarget(0);
    press(Qt::ShiftModifier);
    EXPECT_TRUE(d.LockOnPeak->Checked());
    press(Qt::NoModifier);
    EXPECT_FALSE(d.LockOnPeak->Checked());
    ASSERT_GT(d.PeakFrequency(), 0.0);
    EXPECT_EQ(d.CursorFrequency(), d.PeakFrequency());

    if (d.LockOnPeak->Checked()) d.LockOnPeakExecute();
    d.AssignQuickTrace(1);
    d.SelectCursorTarget(20);
    press(Qt::ShiftModifier);
    EXPECT_FALSE(d.LockOnPeak->Checked());
}

// F2 opens a curve, F3 saves the shown one and Print Screen prints it, each through its own
// dialog.
TEST_F(FftDisplayEdit, FileKeysLoadSaveAndPrint) {
    TFFTDISPLAY& d = *display;
    TraceUi& ui = GetTraceUi();
    const TraceUi before = ui;
    std::vector<std::string> asked;
    ui.OpenDialog = [&](const FileDialogRequest& r) {
        asked.push_back("open " + r.Caption);
        return std::optional<std::string>();
    };
    ui.SaveDialog = [&](const FileDialogRequest& r) {
        asked.push_back("save " + r.Caption);
        return std::optional<std::string>();
    };
    d.askPrinter = [&](QPrinter&) {
        asked.push_back("print");
        return false;
    };
    QTest::keyClick(display, Qt::Key_F2);
    QTest::keyClick(display, Qt::Key_F3);
    QTest::keyClick(display, Qt::Key_Print);
    ui = before;
    d.askPrinter = nullptr;
    EXPECT_EQ(asked, (std::vector<std::string>{"open " + LanguageText(196),
                                               "save " + LanguageText(2039), "print"}));
}

// Makes `escape`, once started, end the next menu's loop with Escape.
void closeMenusBy(QTimer& escape) {
    escape.setInterval(10);
    QObject::connect(&escape, &QTimer::timeout, [&escape] {
        QWidget* w = QApplication::activePopupWidget();
        if (!w && TTBModalHandler::Current()) w = TTBModalHandler::Current()->LoopWindow();
        if (!w) return;
        escape.stop();
        QTest::keyClick(w, Qt::Key_Escape);
    });
}

// A click on the dB scale offers the grid spacings (left button) and the ranges (right button).
TEST_F(FftDisplayEdit, TheDbScaleOffersSpacingsAndRanges) {
    TFFTDISPLAY& d = *display;
    std::vector<std::string> opened;
    QTimer escape;
    closeMenusBy(escape);
    ASSERT_NE(d.LabSpace, nullptr);
    ASSERT_NE(d.Labyrange, nullptr);
    for (TTBCustomItem* sub : {d.LabSpace, d.Labyrange}) {
        const std::string name = sub == d.LabSpace ? "spacings" : "ranges";
        sub->OnPopup = [&opened, name, previous = sub->OnPopup](TTBCustomItem& item,
                                                                bool fromLink) {
            if (previous) previous(item, fromLink);
            opened.push_back(name);
        };
    }
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        escape.start(); // whatever menu opens is closed again
        QTest::mouseClick(d.pbLeftScale, button, {}, QPoint(10, 50));
    }
    escape.stop();
    EXPECT_EQ(opened, (std::vector<std::string>{"spacings", "ranges"}));
}

TEST_F(FftDisplayEdit, AShortRightDragIsAClickThatOpensThePopupALongOneZooms) {
    TFFTDISPLAY& d = *display;
    int popups = 0;
    QTimer escape;
    closeMenusBy(escape);
    d.pop1->OnPopup = [&popups, &escape](TTBPopupMenu&) {
        ++popups;
        escape.start();
    };
    const double start = GlobalSettings().Anzeige.LowFFT;
    const double stop = GlobalSettings().Anzeige.HighFFT;
    d.PBFFTMouseDown(Qt::RightButton, 300, 50);
    d.FormMouseMove(Qt::RightButton, {}, 305, 50);
    d.PBFFTMouseUp(Qt::RightButton, 305, 50);
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(GlobalSettings().Anzeige.LowFFT, start);
    EXPECT_EQ(GlobalSettings().Anzeige.HighFFT, stop);

    const double xs = d.XScale();
    d.PBFFTMouseDown(Qt::RightButton, 600, 50);
    d.FormMouseMove(Qt::RightButton, {}, 400, 50);
    d.PBFFTMouseUp(Qt::RightButton, 200, 50);
    EXPECT_EQ(popups, 1);
    EXPECT_NEAR(GlobalSettings().Anzeige.LowFFT, start * std::exp(200 / xs), 1e-9);
    EXPECT_NEAR(GlobalSettings().Anzeige.HighFFT, start * std::exp(600 / xs), 1e-9);
}

TEST_F(FftDisplayEdit, AHandleDraggedInThePlotMovesTheEditorAndTheList) {
    TFFTDISPLAY& d = *display;
    d.aPEQExecute();
    TPEQSet* editor = PEQSet();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    editor->ShowFilterList();
    TEQTrace& eq = *PEQTrace();
    ASSERT_EQ(eq.GetState(), 1);
    eq.SetSection(true, 0, 1000, 0, 2);
    d.RequestRedraw(kFftRedrawBackgroundAndCurves);
    serve();
    ASSERT_FALSE(eq.Handles().empty());
    const TEQHandleRect h = eq.Handles()[0];
    const int x = (h.Left + h.Right) / 2;
    const int y = (h.Top + h.Bottom) / 2;
    d.FormMouseMove(Qt::NoButton, {}, x, y);
    EXPECT_EQ(d.PEQGrab(), 1);
    // The grabbed section reads in the title panel, with its Q, while it is dragged.
    serve();
    EXPECT_EQ(d.TopCaption(), eq.SectionTextQ(0));
    d.PBFFTMouseDown(Qt::LeftButton, x, y);
    EXPECT_EQ(d.PEQGrab(), 2);
    d.FormMouseMove(Qt::LeftButton, {}, x + 120, y - 60);
    serve();
    EXPECT_EQ(d.TopCaption(), eq.SectionTextQ(0));
    EXPECT_NE(d.TopCaption().find(", Q: "), std::string::npos) << d.TopCaption();
    d.PBFFTMouseUp(Qt::LeftButton, x + 120, y - 60);
    EXPECT_EQ(d.PEQGrab(), 0);
    // Let go, the plot shows the curve cursor again.
    EXPECT_EQ(d.pbFFT->cursor(), ProgramCursor(kCurveCursor));
    const double f = eq.SectionFrequency(0);
    const double xs = d.XScale();
    // The frequency under the mouse, as the curve rounds it.
    const GraphParams& g = eq.GetDrawParams();
    const double expected =
        g.FStart * std::pow(10.0, (x + 120) * std::log10(g.FEnd / g.FStart) / g.Width);
    EXPECT_NEAR(f, std::round(expected), 0.5);
    EXPECT_GT(eq.SectionGain(0), 0.0);
    EXPECT_EQ(editor->CurrentFrequency(), static_cast<int>(f));
    EXPECT_EQ(editor->GainValue(), eq.SectionGain(0));
    EXPECT_EQ(editor->FilterList()->SelectedSection(), 0);
    // The cursor sits on the released section: its frequency and its pixel.
    EXPECT_EQ(d.CursorFrequency(), f);
    EXPECT_EQ(d.CursorPixel(),
              static_cast<int>(std::lround(xs * std::log(f / GlobalSettings().Anzeige.LowFFT))));
    EXPECT_GT(d.CursorPixel(), 0);
}

TEST_F(FftDisplayEdit, RemovingOneQuickTraceKeepsTheOthersInTheSum) {
    TFFTDISPLAY& d = *display;
    for (int n = 1; n <= 3; ++n)
        d.AssignQuickTrace(n);
    d.aCreateSummeExecute();
    ASSERT_TRUE(d.SumSelection()[0] && d.SumSelection()[1] && d.SumSelection()[2]);
    d.removeFromQTList(2);
    EXPECT_TRUE(d.SumSelection()[0]);
    EXPECT_FALSE(d.SumSelection()[1]);
    EXPECT_TRUE(d.SumSelection()[2]);
    // Assigning a trace again takes it out of the sum.
    d.AssignQuickTrace(3);
    EXPECT_FALSE(d.SumSelection()[2]);
    // With KillOnSum the members are hidden but stay selected.
    GlobalSettings().SumTrace.KillOnSum = true;
    d.aCreateSummeExecute();
    EXPECT_EQ(d.QuickTrace(1)->GetState(), 2);
    EXPECT_TRUE(d.SumSelection()[0]);
}

TEST_F(FftDisplayEdit, SumsOfQuickTracesMatchNumpy) {
    ASSERT_TRUE(
        test::runOracle("transfer_sums.py", {dir.path().string()}, dir.path() / "oracle.log"))
        << test::readLines(dir.path() / "oracle.log").size();
    TFFTDISPLAY& d = *display;
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(d.LoadFile((dir.path() / ("curve" + std::to_string(n) + ".qld")).string()));
        d.AssignQuickTrace(n);
    }
    struct Expected {
        double f, avgMag, avgPhase, cMag, cPhase;
    };
    std::vector<Expected> expected;
    for (const std::string& line : test::readLines(dir.path() / "sums.txt")) {
        Expected e{};
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf", &e.f, &e.avgMag, &e.avgPhase,
                              &e.cMag, &e.cPhase),
                  5);
        expected.push_back(e);
    }
    ASSERT_GT(expected.size(), 300u);
    const auto compare = [&](bool average) {
        const auto points = d.SumTrace().GetData(false);
        std::size_t matched = 0;
        for (const Expected& e : expected)
            for (const TTracePoint& p : points)
                if (p.freq == e.f) {
                    const double mag = average ? e.avgMag : e.cMag;
                    const double phase = average ? e.avgPhase : e.cPhase;
                    EXPECT_NEAR(p.mag, mag, 1e-9 * mag) << e.f;
                    EXPECT_NEAR(std::remainder(p.phase - phase, 2 * M_PI), 0.0, 1e-9) << e.f;
                    ++matched;
                }
        EXPECT_EQ(matched, expected.size());
    };
    d.aCreateSummeExecute();
    compare(true);
    d.aCreateComplexSumExecute();
    compare(false);
}

TEST_F(FftDisplayEdit, TheValueEditIgnoresChangesWhileControlsUpdate) {
    TFFTDISPLAY& d = *display;
    d.SetValueEditMode(kEditRange);
    d.SEWert->setValue(40);
    EXPECT_EQ(d.Data().RangeDB, 40);
    d.SetControlsUpdating(true);
    d.SEWert->setValue(80);
    EXPECT_EQ(d.Data().RangeDB, 40);
    EXPECT_TRUE(d.ControlsUpdating()); // the flag stays with the operation that set it
    d.SetControlsUpdating(false);
    d.SetValueEditMode(kEditLowest);
    d.SEWert->setValue(-37);
    EXPECT_EQ(GlobalSettings().FFT.Low, -37);
    d.SetPhaseMode(5);
    EXPECT_EQ(d.PhaseDisplayMode(), 5);
}

// With "Apply EQ to main curve" on, the text export holds the curve the screen shows, the EQ
// applied: every line's level is the level without it plus the EQ's. The oracle is the closed
// form of a peaking section, whose gain at its own frequency is its gain (+12 dB at 1 kHz).
TEST_F(FftDisplayEdit, TheAsciiExportHoldsTheEqTheScreenShows) {
    TFFTDISPLAY& d = *display;
    d.cbSmooth->setCurrentIndex(d.cbSmooth->findData(0));
    ASSERT_EQ(d.Data().FFTMessInfo.DataType, kDataSmoothed);
    d.aPEQExecute();
    ASSERT_TRUE(PEQTrace()->SetSection(true, 0, 1000, 12, 2));
    const auto exported = [&](const std::string& name) {
        const std::string file = (dir.path() / name).string();
        EXPECT_EQ(d.ExportAsciiTo(file), kExportWritten);
        std::map<double, double> levels;
        std::ifstream in(file, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            std::istringstream row(line);
            double f = 0.0, level = 0.0;
            if (row >> f >> level) levels[f] = level;
        }
        return levels;
    };
    const std::map<double, double> plain = exported("plain.txt");
    ASSERT_FALSE(d.tbUsePEQonMain->Checked());
    d.tbUsePEQonMain->Click();
    ASSERT_TRUE(d.tbUsePEQonMain->Checked());
    serve();
    const std::map<double, double> withEq = exported("eq.txt");
    ASSERT_EQ(withEq.size(), plain.size());
    ASSERT_GT(plain.size(), 200u);
    // At the section's frequency, the lines nearest it.
    const auto nearest = plain.lower_bound(1000.0);
    ASSERT_NE(nearest, plain.end());
    EXPECT_NEAR(nearest->first, 1000.0, 20.0);
    EXPECT_NEAR(withEq.at(nearest->first) - nearest->second, 12.0, 0.1) << nearest->first;
    // Far from it the EQ adds nothing.
    const auto low = plain.lower_bound(40.0);
    EXPECT_NEAR(withEq.at(low->first) - low->second, 0.0, 0.1) << low->first;
}

TEST_F(FftDisplayEdit, TheAsciiExportThroughTheWindowWritesOneLinePerPoint) {
    const std::string file = (dir.path() / "curve.FRD").string();
    ASSERT_EQ(display->ExportAsciiTo(file), kExportWritten);
    std::ifstream in(file, std::ios::binary);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\r');
        ++lines;
    }
    EXPECT_EQ(static_cast<std::size_t>(lines),
              AsciiExportLines(display->Data(), display->Data().FFTMessInfo.LevelOffset).size());
    EXPECT_GT(lines, 200);
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

TEST_F(FftDisplayEdit, QuickTraceButtonsClickAndDropDownTheirMenu) {
    TFFTDISPLAY& d = *display;
    TTBCustomItem* mb3 = d.MB[2];
    ASSERT_TRUE(dynamic_cast<TTBSubmenuItem*>(mb3));
    EXPECT_TRUE(static_cast<TTBSubmenuItem*>(mb3)->DropdownCombo());
    // The menu: assign, save, rename, clear; save only with a trace.
    ASSERT_EQ(mb3->Count(), 4);
    mb3->OnPopup(*mb3, false);
    EXPECT_FALSE(mb3->Items(1)->Enabled());
    // An empty trace is assigned by a click, a second click hides it.
    mb3->Click();
    ASSERT_NE(d.QuickTrace(3), nullptr);
    EXPECT_EQ(d.QuickTrace(3)->GetState(), 1);
    mb3->Click();
    EXPECT_EQ(d.QuickTrace(3)->GetState(), 2);
    mb3->OnPopup(*mb3, false);
    EXPECT_TRUE(mb3->Items(1)->Enabled());
    // The menu's assign item assigns trace 5 from its own button.
    d.MB[4]->Items(0)->Click();
    ASSERT_NE(d.QuickTrace(5), nullptr);
    EXPECT_EQ(d.QuickTrace(5)->GetState(), 1);
}

TEST_F(FftDisplayEdit, OverlaySmoothingAsLoadedLinkedOrChosen) {
    TFFTDISPLAY& d = *display;
    ASSERT_TRUE(d.LoadOverlay(kCurve));
    TMemTrace& overlay = d.OverlayTrace();
    const int asLoaded = overlay.GetSmoothing();
    EXPECT_EQ(d.OverlaySmoothFlags(), kOverlayAsLoaded | asLoaded);

    // A chosen step drops both flags.
    const int step = asLoaded == 3 ? 5 : 3;
    d.SetOverlaySmoothing(step);
    EXPECT_EQ(overlay.GetSmoothing(), step);
    EXPECT_EQ(d.OverlaySmoothFlags(), step);

    // Linked: the overlay follows the main curve's smoothing combo.
    d.SetOverlaySmoothing(kOverlayLinked);
    EXPECT_NE(d.OverlaySmoothFlags() & kOverlayLinked, 0);
    const int other = d.cbSmooth->currentIndex() == 6 ? 2 : 6;
    d.cbSmooth->setCurrentIndex(other);
    EXPECT_EQ(overlay.GetSmoothing(), d.cbSmooth->currentData().toInt());
    EXPECT_NE(d.OverlayHint().find(LanguageText(468)), std::string::npos);
    // Linked off keeps the step; as loaded brings the file's back.
    d.SetOverlaySmoothing(kOverlayLinked);
    EXPECT_EQ(d.OverlaySmoothFlags() & kOverlayLinked, 0);
    EXPECT_EQ(overlay.GetSmoothing(), d.cbSmooth->currentData().toInt());
    d.SetOverlaySmoothing(step);
    d.SetOverlaySmoothing(kOverlayAsLoaded);
    EXPECT_EQ(overlay.GetSmoothing(), asLoaded);
    EXPECT_NE(d.OverlayHint().find(LanguageText(469)), std::string::npos);
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

TEST_F(FftDisplayEdit, CrossCheckFindsWhereTheMemoryTraceCrossesTheCurve) {
    TFFTDISPLAY& d = *display;
    EXPECT_FALSE(d.CrossCheckAvailable(kCrossWithMemory));
    EXPECT_FALSE(d.CrossCheck(kCrossWithMemory, false));
    // The memory trace: the shown curve tilted by f/f0, so the two cross at f0.
    const double f0 = 1000.0;
    std::vector<TTracePoint> tilted;
    for (const TTracePoint& p : d.Data().DisplayGridCurve) {
        TTracePoint q = p;
        if (p.freq > 0.0 && p.mag > 0.0) q.mag = p.mag * (p.freq / f0);
        tilted.push_back(q);
    }
    d.MemoryTrace().SetCurve(d.Data().FFTMessInfo, std::span<const TTracePoint>(tilted));
    d.MemoryTrace().Show();
    ASSERT_TRUE(d.CrossCheckAvailable(kCrossWithMemory));
    EXPECT_FALSE(d.CrossCheckAvailable(kCrossWithOverlay));
    const std::optional<double> f = d.CrossCheck(kCrossWithMemory, false);
    ASSERT_TRUE(f);
    EXPECT_NEAR(std::log2(*f / f0), 0.0, 1.0 / 12.0) << *f;
    EXPECT_EQ(d.CursorFrequency(), *f);
    // Hidden, it is no longer offered.
    d.MemoryTrace().Hide();
    EXPECT_FALSE(d.CrossCheckAvailable(kCrossWithMemory));
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// The plot's popup opened with a right-click while the memory trace or the overlay is there,
// and its cross-check submenu's command for that curve: the check's window opens and shows a
// result.
TEST_F(FftDisplayEdit, RightClickWithAStoredCurveOffersTheCrossCheck) {
    TFFTDISPLAY& d = *display;
    const std::string overlayFile = (dir.path() / "tilted.qld").string();
    // A second curve tilted by f/f0 against the shown one crosses it at f0.
    const double f0 = 1000.0;
    std::vector<TTracePoint> tilted;
    for (const TTracePoint& p : d.Data().DisplayGridCurve) {
        TTracePoint q = p;
        if (p.freq > 0.0 && p.mag > 0.0) q.mag = p.mag * (p.freq / f0);
        tilted.push_back(q);
    }
    struct Case {
        const char* what;
        int textOfItem;
        std::function<void()> makeCurve;
        std::function<void()> removeCurve;
    };
    const std::vector<Case> cases{
        {"memory trace", 477,
         [&] {
             // F5 as the user stores the curve; then the tilted one in its place.
             QTest::keyClick(display, Qt::Key_F5);
             ASSERT_EQ(d.MemoryTrace().GetState(), 1);
             d.MemoryTrace().SetCurve(d.Data().FFTMessInfo, std::span<const TTracePoint>(tilted));
             d.MemoryTrace().Show();
         },
         [&] { d.MemoryTrace().Clear(); }},
        {"overlay", 178,
         [&] {
             TMemTrace stored(1);
             stored.SetCurve(d.Data().FFTMessInfo, std::span<const TTracePoint>(tilted));
             ASSERT_EQ(stored.SaveToFile(overlayFile, false), 0);
             ASSERT_TRUE(d.LoadOverlay(overlayFile));
             ASSERT_EQ(d.OverlayTrace().GetState(), 1);
         },
         [&] { d.OverlayTrace().Clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.makeCurve();
        d.RequestRedraw(kFftRedrawBackgroundAndCurves);
        serve();
        const auto itemIn = [](size_t level, const std::string& caption) -> TTBCustomItem* {
            TTBView* view = test::chainView(level);
            if (!view) return nullptr;
            view->ValidatePositions();
            for (int i = 0; i < view->ViewerCount(); ++i)
                if (view->Viewers(i)->Item().Caption() == caption) return &view->Viewers(i)->Item();
            return nullptr;
        };
        const auto clickIn = [&](size_t level, const std::string& caption) {
            TTBCustomItem* item = itemIn(level, caption);
            QTest::mouseClick(test::chainWindows()[level], Qt::LeftButton, {},
                              test::centreOf(*test::chainView(level), item));
        };
        bool crossEnabled = false;
        bool enabled = false;
        QString shown, mainDelay, otherDelay;
        QRect placed;
        test::Script script;
        script
            .then("the popup shows the cross-check",
                  [&] { return itemIn(0, LanguageText(820)) != nullptr; })
            .thenDo("open the cross-check submenu",
                    [&] {
                        crossEnabled = itemIn(0, LanguageText(820))->Enabled();
                        clickIn(0, LanguageText(820));
                    })
            .then("the submenu shows the curve",
                  [&] {
                      TTBCustomItem* item = itemIn(1, LanguageText(c.textOfItem));
                      if (item) enabled = item->Enabled();
                      return item != nullptr;
                  })
            .thenDo("check with the curve", [&] { clickIn(1, LanguageText(c.textOfItem)); })
            .then("the check's window", [&] {
                auto* window = qobject_cast<TAutoCross*>(QApplication::activeModalWidget());
                if (!window) return false;
                shown = window->Label1->text();
                placed = window->frameGeometry();
                mainDelay = window->Label3->text();
                otherDelay = window->Label4->text();
                window->Button1->click();
                return true;
            });
        script.start();
        // The mouse near the screen's bottom: the window opens at the mouse, but inside the
        // screen, its Close button too.
        const QPoint at(300, 50);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCursor::setPos(d.pbFFT->mapToGlobal(at).x(), area.bottom() - 10);
        QTest::mouseClick(d.pbFFT, Qt::RightButton, {}, at);
        ASSERT_TRUE(test::ServeUntil([&] { return script.finished() && test::loopGone(); }))
            << "stopped at: " << script.failedStep();
        EXPECT_TRUE(area.contains(placed))
            << "window at " << placed.x() << "," << placed.y() << " " << placed.width() << "x"
            << placed.height() << ", screen to " << area.bottom();
        // Moved up no further than it takes.
        EXPECT_EQ(placed.bottom(), area.bottom());
        EXPECT_TRUE(crossEnabled);
        EXPECT_TRUE(enabled);
        EXPECT_TRUE(shown.startsWith(QString::fromStdString(LanguageText(822))))
            << shown.toStdString();
        // Each group-delay line starts with its curve's name and a colon.
        EXPECT_TRUE(mainDelay.startsWith(QString::fromStdString(LanguageText(229) + ": ")))
            << mainDelay.toStdString();
        EXPECT_TRUE(
            otherDelay.startsWith(QString::fromStdString(LanguageText(c.textOfItem) + ": ")))
            << otherDelay.toStdString();
        // The cursor went to the crossing.
        EXPECT_NEAR(std::log2(d.CursorFrequency() / f0), 0.0, 1.0 / 12.0) << d.CursorFrequency();
        c.removeCurve();
    }
}

// O without an overlay asks for one; a damaged curve file chosen there (magnitudes that are not
// numbers) is refused with the message the window gives for its own files, naming the file.
// A damaged overlay file is refused in a box whose text names the file and says why, in the
// user's language; its caption, which the window manager may cut, is the file's name only.
TEST_F(FftDisplayEdit, ADamagedOverlayFileIsRefusedAloudWithItsReason) {
    TFFTDISPLAY& d = *display;
    const std::string stored = (dir.path() / "stored.qld").string();
    {
        TMemTrace trace(1);
        trace.SetCurve(d.Data().FFTMessInfo,
                       std::span<const TTracePoint>(d.Data().DisplayGridCurve));
        ASSERT_EQ(trace.SaveToFile(stored, false), 0);
    }
    std::string bands;
    {
        // A band list of 310 records as a live analyser's memory trace saves it.
        TMessInfo h = d.Data().FFTMessInfo;
        h.DataType = kDataBandList;
        std::vector<TTransferPoint> records(310);
        for (std::size_t i = 0; i < records.size(); ++i)
            records[i] = {0.99, 1, 8, 20.0 * (i + 1), 1.0, 0.0};
        records.back().freq = h.SampleRate;
        TMemTrace trace(1);
        trace.SetBandCurve(h, records, 309);
        const std::string file = (dir.path() / "bands.qld").string();
        ASSERT_EQ(trace.SaveToFile(file, false), 0);
        bands = test::readFile(file);
    }
    const auto write = [&](const std::string& name, const std::string& bytes) {
        const std::string file = (dir.path() / name).string();
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    };
    std::string nan = test::readFile(stored);
    {
        // Every point's magnitude (the second of its three doubles) a quiet NaN.
        const double value = std::numeric_limits<double>::quiet_NaN();
        for (std::size_t at = kMessInfoSize; at + kTracePointFileSize <= nan.size();
             at += kTracePointFileSize)
            std::memcpy(nan.data() + at + 8, &value, 8);
    }
    const struct {
        std::string file;
        int reason;
    } cases[] = {
        {write("damaged.qld", nan), 4925},
        {write("eleven bytes too many.qld", bands + std::string(11, '\0')), 4932},
        {write("cut.qld", nan.substr(0, 1000)), 4926},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TraceUi& ui = GetTraceUi();
        const TraceUi before = ui;
        std::vector<std::pair<std::string, std::string>> told;
        ui.ShowMessage = [&](const std::string& text, const std::string& caption, MessageIcon) {
            told.emplace_back(text, caption);
        };
        ui.OpenDialog = [&](const FileDialogRequest&) {
            return std::optional<std::string>(c.file);
        };
        ASSERT_EQ(d.OverlayTrace().GetState(), 0);
        QTest::keyClick(display, Qt::Key_O);
        ui = before;
        EXPECT_EQ(d.OverlayTrace().GetState(), 0);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].first, LanguageText(715) + "\r" + c.file + "\r" + LanguageText(c.reason));
        EXPECT_EQ(told[0].second, platform::ExtractFileName(c.file));
    }
}

TEST_F(FftDisplayEdit, TheDeltaCursorReadsTheDifferenceToItsReference) {
    TFFTDISPLAY& d = *display;
    const std::string difference = LanguageText(1065) + ": ";
    const auto caption = [&] { return d.TopCaption(); };
    d.PBFFTMouseDown(Qt::LeftButton, 400, 100);
    d.PBFFTMouseUp(Qt::LeftButton, 400, 100);
    ASSERT_TRUE(test::ServeUntil([&] { return !caption().empty(); })) << "no cursor readout";
    EXPECT_EQ(caption().find(difference), std::string::npos);
    // Switched on at the cursor: no difference yet.
    QTest::keyClick(display, Qt::Key_D);
    ASSERT_TRUE(test::ServeUntil([&] { return caption().find(difference) != std::string::npos; }));
    const std::string atReference = caption();
    const std::size_t at = atReference.find(difference) + difference.size();
    EXPECT_EQ(std::strtod(atReference.c_str() + at, nullptr), 0.0) << atReference;
    // Two hundred points further up the curve the level differs.
    QTest::keyClick(display, Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(display, Qt::Key_Right, Qt::ControlModifier);
    ASSERT_TRUE(test::ServeUntil([&] { return caption() != atReference; }));
    const std::string moved = caption();
    const std::size_t m = moved.find(difference);
    ASSERT_NE(m, std::string::npos) << moved;
    EXPECT_NE(std::strtod(moved.c_str() + m + difference.size(), nullptr), 0.0) << moved;
    // Shift+D switches it off.
    QTest::keyClick(display, Qt::Key_D, Qt::ShiftModifier);
    ASSERT_TRUE(test::ServeUntil([&] { return caption().find(difference) == std::string::npos; }));
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

TEST_F(FftDisplayEdit, TheTraceManagersShownSlotsAreDrawn) {
    TFFTDISPLAY& d = *display;
    TTraceMan man((dir.path() / "ZORSettings140.ini").string(), 48000);
    SetTraceMan(&man);
    Ttrace& slot = *man.Slot(1);
    ASSERT_TRUE(slot.Load(kCurve));
    // The main curve out of the way, so only the slot can change the picture.
    d.NoShowMainExecute();
    const auto picture = [&](bool shown) {
        slot.Buttons.showDown = shown;
        slot.Buttons.showEnabled = true;
        ASSERT_EQ(slot.IsShown(), shown);
        d.RequestRedraw(kFftRedrawBackgroundAndCurves);
        serve();
    };
    picture(false);
    const QImage without = d.CurveBitmap().copy();
    picture(true);
    const QImage with = d.CurveBitmap().copy();
    SetTraceMan(nullptr);
    ASSERT_EQ(without.size(), with.size());
    int changed = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            changed += with.pixel(x, y) != without.pixel(x, y);
    // A curve across the plot: at least one pixel in most columns.
    EXPECT_GT(changed, with.width() / 2);
}

// The X key, and the target curve's item of the live toolbar, show the program's target curve
// on the graph and hide it again.
TEST_F(FftDisplayEdit, TheXKeyAndItsItemShowAndHideTheTargetCurve) {
    TFFTDISPLAY& d = *display;
    // As the program's start makes it: the target curve and its painter on the grids.
    traces->CreateTargetTrace((dir.path() / "ZORSettings140.ini").string());
    InstallTargetCurveDraw();
    // The main curve out of the way, so only the target curve can change the picture.
    d.NoShowMainExecute();
    d.RequestRedraw(kFftRedrawBackgroundAndCurves);
    serve();
    const std::function<TTBCustomItem*(TTBCustomItem&)> find =
        [&](TTBCustomItem& parent) -> TTBCustomItem* {
        for (int i = 0; i < parent.Count(); ++i) {
            TTBCustomItem* item = parent.Items(i);
            if (item->Caption() == LanguageText(2034) + " (X)") return item;
            if (TTBCustomItem* inner = find(*item)) return inner;
        }
        return nullptr;
    };
    TTBCustomItem* item = find(d.LiveToolBar->Items());
    ASSERT_NE(item, nullptr);
    const std::vector<std::pair<const char*, std::function<void()>>> ways{
        {"X key", [&] { QTest::keyClick(&d, Qt::Key_X, Qt::NoModifier); }},
        {"menu item", [&] { item->Click(); }}};
    const auto changed = [](const QImage& a, const QImage& b) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                n += a.pixel(x, y) != b.pixel(x, y);
        return n;
    };
    for (const auto& [name, toggle] : ways) {
        SCOPED_TRACE(name);
        const auto toggled = [&, &toggle = toggle](bool visible) {
            const int n = d.CurveCount();
            toggle();
            test::ServeUntil([&] { return d.CurveCount() > n; });
            EXPECT_EQ(TargetTrace()->GetVisible(), visible);
            return d.CurveBitmap().copy();
        };
        if (TargetTrace()->GetVisible()) toggled(false);
        const QImage hidden = d.CurveBitmap().copy();
        const QImage shown = toggled(true);
        const QImage hiddenAgain = toggled(false);
        ASSERT_EQ(hidden.size(), shown.size());
        ASSERT_EQ(hidden.size(), hiddenAgain.size());
        // A curve across the plot: at least one pixel in most columns, gone again when hidden.
        EXPECT_GT(changed(shown, hidden), shown.width() / 2);
        EXPECT_EQ(changed(hiddenAgain, hidden), 0);
    }
    TargetCurveDraw() = nullptr;
}

TEST_F(FftDisplayEdit, TraceLabelsShowTheQuickTracesNamesAtTheTopRightWhileSwitchedOn) {
    TFFTDISPLAY& d = *display;
    d.AssignQuickTrace(1);
    ASSERT_NE(d.QuickTrace(1), nullptr);
    ASSERT_EQ(d.QuickTrace(1)->GetState(), 1);
    bool& labels = GlobalSettings().Anzeige.ShowTraceLabels;
    const bool kept = labels;
    const auto picture = [&](bool on) {
        labels = on;
        d.RequestRedraw(kFftRedrawBackgroundAndCurves);
        serve();
        return d.CurveBitmap().copy();
    };
    const QImage without = picture(false);
    const QImage with = picture(true);
    labels = kept;
    ASSERT_EQ(without.size(), with.size());
    int changed = 0, outside = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y)) {
                ++changed;
                // One text line at the right edge, from the top.
                outside += x < with.width() / 2 || y > 40;
            }
    EXPECT_GT(changed, 20);
    EXPECT_EQ(outside, 0);
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

TGUIScheme shownScheme() {
    TGUIScheme s{};
    if (ZORGUI)
        ZORGUI->GetSchemeRecord(s);
    else
        TZORGUI::DefaultScheme(0, s);
    return s;
}

// Rows of column x in the colour.
std::vector<int> rowsOf(const QImage& image, int x, const QColor& colour) {
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixelColor(x, y) == colour) rows.push_back(y);
    return rows;
}

TEST_F(FftDisplayEdit, AClickedCursorRingsTheCurveAtItsLevel) {
    TFFTDISPLAY& d = *display;
    QTest::mouseClick(d.pbFFT, Qt::LeftButton, {}, QPoint(400, 100));
    ASSERT_TRUE(test::ServeUntil([&] { return !d.TopCaption().empty(); })) << "no cursor readout";
    const TGUIScheme s = shownScheme();
    const int r = s.Circle;
    ASSERT_GT(r, 1);
    const QImage image = d.CurveBitmap();
    const QColor cursor = PlatformColour(static_cast<std::int32_t>(s.Color(7)));
    // The cursor line: the column near the cursor's position in the cursor colour from top to
    // bottom (the readout's point may lie a pixel off the clicked one).
    const int near = ProgramCursor().CursorPos;
    int line = -1;
    for (int x = near - 2; x <= near + 2; ++x)
        if (static_cast<int>(rowsOf(image, x, cursor).size()) == image.height()) line = x;
    ASSERT_GE(line, r + 2) << "no cursor line near x " << near;
    // The ring: cursor-coloured columns beside the line, about a radius either side, the two
    // outermost centred on one row.
    int left = line, right = line;
    for (int x = line - r - 2; x <= line + r + 2; ++x)
        if (x != line && !rowsOf(image, x, cursor).empty()) {
            left = std::min(left, x);
            right = std::max(right, x);
        }
    ASSERT_LE(left, line - r + 1) << "no ring left of the cursor";
    ASSERT_GE(right, line + r - 1) << "no ring right of the cursor";
    const std::vector<int> l = rowsOf(image, left, cursor);
    const std::vector<int> rr = rowsOf(image, right, cursor);
    const int centre = (l.front() + l.back()) / 2;
    EXPECT_LE(std::abs((rr.front() + rr.back()) / 2 - centre), 1);
    EXPECT_LE(l.back() - l.front(), r);
    // That row is where the curve crosses the cursor line.
    const QColor curve = PlatformColour(static_cast<std::int32_t>(s.Color(5)));
    bool onCurve = false;
    for (int y = centre - r; y <= centre + r; ++y)
        for (int x : {left - 1, right + 1})
            onCurve = onCurve || image.pixelColor(x, y) == curve;
    EXPECT_TRUE(onCurve) << "ring at row " << centre << " away from the curve";
}

// With the delta cursor on, the band from its reference to the cursor tints the plot and the
// readout gives the band's relative width.
TEST_F(FftDisplayEdit, TheDeltaCursorsBandIsShadedAndItsWidthRead) {
    TFFTDISPLAY& d = *display;
    GlobalSettings().Anzeige.CUINFMODE = 1; // the two edges give the centre
    GlobalSettings().Anzeige.ACI = 2;       // the relative bandwidth
    QTest::mouseClick(d.pbFFT, Qt::LeftButton, {}, QPoint(300, 100));
    ASSERT_TRUE(test::ServeUntil([&] { return !d.TopCaption().empty(); })) << "no cursor readout";
    // A step puts the cursor on a point of the curve, where the reference is read.
    const double clicked = d.CursorFrequency();
    QTest::keyClick(d.pbFFT, Qt::Key_Right);
    ASSERT_TRUE(test::ServeUntil([&] { return d.CursorFrequency() != clicked; }));
    const double reference = d.CursorFrequency();
    const int xReference = ProgramCursor().CursorPos;
    QTest::keyClick(d.pbFFT, Qt::Key_D);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(d.pbFFT, Qt::Key_Right, Qt::ControlModifier);
    ASSERT_TRUE(test::ServeUntil([&] { return d.CursorFrequency() > 1.5 * reference; }));
    const std::string bw = ", BW: ";
    ASSERT_TRUE(test::ServeUntil([&] { return d.TopCaption().find(bw) != std::string::npos; }))
        << d.TopCaption();
    const double f = d.CursorFrequency();
    const std::string caption = d.TopCaption();
    const double read = std::strtod(caption.c_str() + caption.find(bw) + bw.size(), nullptr);
    EXPECT_NEAR(read, (f - reference) / std::sqrt(f * reference), 0.006) << caption;
    const int xCursor = ProgramCursor().CursorPos;
    ASSERT_GT(xCursor - xReference, 20);
    const QImage with = d.CurveBitmap();
    // Shift+D switches it off: the band goes, the plot left of it stays.
    const int n = d.CurveCount();
    QTest::keyClick(d.pbFFT, Qt::Key_D, Qt::ShiftModifier);
    ASSERT_TRUE(test::ServeUntil([&] { return d.CurveCount() > n; }));
    const QImage without = d.CurveBitmap();
    const auto changed = [&](int x0, int x1) {
        int count = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = 0; y < with.height(); ++y)
                count += with.pixel(x, y) != without.pixel(x, y);
        return count;
    };
    EXPECT_GT(changed(xReference + 2, xCursor - 2),
              (xCursor - xReference - 4) * with.height() * 9 / 10);
    EXPECT_EQ(changed(0, xReference - 10), 0);
}

// "Phase only" in the live style's phase menu and the label style's amplitude switch leave the
// phase curve alone on the plot, turning the phase on when it was off; a phase mode chosen, or
// the phase switched off, brings the level curve back.
TEST_F(FftDisplayEdit, PhaseOnlyAndTheAmplitudeSwitchLeaveThePhaseCurveAlone) {
    TFFTDISPLAY& d = *display;
    const std::function<TTBCustomItem*(TTBCustomItem&, const std::string&)> find =
        [&](TTBCustomItem& parent, const std::string& name) -> TTBCustomItem* {
        for (int i = 0; i < parent.Count(); ++i) {
            TTBCustomItem* item = parent.Items(i);
            if (item->Name() == name) return item;
            if (TTBCustomItem* inner = find(*item, name)) return inner;
        }
        return nullptr;
    };
    TTBCustomItem* phaseOnly = find(d.LiveToolBar->Items(), "tbPhaseOnlyLive");
    TTBCustomItem* amplitude = find(d.LabSetting->Items(), "LabAShow");
    ASSERT_NE(phaseOnly, nullptr);
    ASSERT_NE(amplitude, nullptr);
    EXPECT_EQ(phaseOnly->Caption(), LanguageText(1220));
    const TGUIScheme s = shownScheme();
    const std::array<QColor, 2> colours{PlatformColour(static_cast<std::int32_t>(s.Color(5))),
                                        PlatformColour(static_cast<std::int32_t>(s.Color(2)))};
    // The curves' pixels below the labels at the top, after the window painted again.
    using Pixels = std::set<std::pair<int, int>>;
    const auto curves = [&](const std::function<void()>& action) {
        const int n = d.CurveCount();
        action();
        d.RequestRedraw(kFftRedrawBackgroundAndCurves);
        test::ServeUntil([&] { return d.CurveCount() > n; });
        const QImage image = d.CurveBitmap();
        Pixels found;
        for (int y = 30; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (std::ranges::find(colours, image.pixelColor(x, y)) != colours.end())
                    found.emplace(x, y);
        return found;
    };
    // The share of `part` found in `whole`.
    const auto within = [](const Pixels& part, const Pixels& whole) {
        std::size_t n = 0;
        for (const auto& p : part)
            n += whole.contains(p);
        return part.empty() ? 0.0 : static_cast<double>(n) / static_cast<double>(part.size());
    };
    const int width = d.CurveBitmap().width();
    struct Way {
        const char* what;
        TTBCustomItem* item;
    };
    for (const Way& w : {Way{"phase only", phaseOnly}, Way{"amplitude switch", amplitude}}) {
        SCOPED_TRACE(w.what);
        d.SetPhaseMode(0);
        const Pixels levelCurve = curves([] {});
        ASSERT_GT(levelCurve.size(), static_cast<std::size_t>(width / 2));
        // Level off: the phase is turned on and drawn, the level curve is gone.
        const Pixels phaseCurve = curves([&] { w.item->Click(); });
        EXPECT_EQ(d.PhaseDisplayMode(), kFftPhaseNormal);
        EXPECT_TRUE(w.item->Checked() == (w.item == phaseOnly));
        EXPECT_GT(phaseCurve.size(), static_cast<std::size_t>(width / 2));
        EXPECT_LT(within(levelCurve, phaseCurve), 0.2);
        // Switched back: the level curve is drawn again beside the phase.
        const Pixels both = curves([&] { w.item->Click(); });
        EXPECT_EQ(d.PhaseDisplayMode(), kFftPhaseNormal);
        EXPECT_GT(within(levelCurve, both), 0.9);
        EXPECT_GT(within(phaseCurve, both), 0.9);
        // Level off again, then the phase switched off: the level curve returns alone.
        curves([&] { w.item->Click(); });
        const Pixels again = curves([&] { d.LabPhase->Click(); });
        EXPECT_EQ(d.PhaseDisplayMode(), 0);
        EXPECT_GT(within(levelCurve, again), 0.9);
        EXPECT_GT(within(again, levelCurve), 0.9);
    }
    // A phase mode chosen from the menu ends "phase only".
    phaseOnly->Click();
    ASSERT_TRUE(phaseOnly->Checked());
    TTBCustomItem* shifted = nullptr;
    for (int i = 0; i < d.livePhase->Count(); ++i)
        if (d.livePhase->Items(i)->Caption() == LanguageText(2012)) shifted = d.livePhase->Items(i);
    ASSERT_NE(shifted, nullptr);
    const Pixels shiftedCurves = curves([&] { shifted->Click(); });
    EXPECT_FALSE(phaseOnly->Checked());
    EXPECT_TRUE(amplitude->Checked());
    EXPECT_EQ(d.PhaseDisplayMode(), 2);
    d.SetPhaseMode(0);
    EXPECT_GT(within(curves([] {}), shiftedCurves), 0.9) << "no level curve beside the phase";
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// Hiding the main curve from the display menu says so in bold at the plot's top right.
TEST_F(FftDisplayEdit, AHiddenMainCurveIsSaidSoAtTheTopRight) {
    TFFTDISPLAY& d = *display;
    TTBCustomItem* hide = liveItem(LanguageText(2028));
    ASSERT_NE(hide, nullptr);
    const TGUIScheme scheme = fft_display_shared::currentScheme();
    QFont font = d.font();
    font.setPointSize(scheme.sgLabel > 0 ? scheme.sgLabel : 8);
    font.setBold(true);
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(QString::fromStdString(LanguageText(973)));
    const QColor background = PlatformColour(scheme.Color(1));
    // Pixels of the notice's box that are not the plot's background.
    const auto inked = [&](const QImage& image) {
        int n = 0;
        for (int y = 1; y < 1 + fm.height(); ++y)
            for (int x = image.width() - width - 1; x < image.width() - 1; ++x)
                n += QColor(image.pixel(x, y)) != background;
        return n;
    };
    const auto clicked = [&] {
        const int n = d.CurveCount();
        hide->Click();
        test::ServeUntil([&] { return d.CurveCount() > n; });
        return d.CurveBitmap().copy();
    };
    const QImage hidden = clicked();
    const QImage shown = clicked();
    const QImage hiddenAgain = clicked();
    // The notice's letters cover a good part of its box; with the curve shown it is gone.
    EXPECT_GT(inked(hidden), width * fm.height() / 20);
    EXPECT_EQ(inked(hiddenAgain), inked(hidden));
    EXPECT_LT(inked(shown), inked(hidden));
}

// With the main curve hidden from the display menu, the stored curves keep the phase the main
// curve was shown with; shown again, the main curve has its phase mode back.
TEST_F(FftDisplayEdit, AHiddenMainCurveLeavesTheStoredCurvesTheirPhase) {
    TFFTDISPLAY& d = *display;
    TTBCustomItem* hide = liveItem(LanguageText(2028));
    ASSERT_NE(hide, nullptr);
    test::ShiftDigitClick(display, 1); // quick trace 1 from the curve
    const TMemTrace* quick = d.QuickTrace(1);
    ASSERT_NE(quick, nullptr);
    ASSERT_EQ(quick->GetState(), 1);
    const QColor colour = PlatformColour(quick->GetColor());
    const auto clicked = [&] {
        const int n = d.CurveCount();
        hide->Click();
        EXPECT_TRUE(test::ServeUntil([&] { return d.CurveCount() > n; }));
        int inked = 0;
        const QImage image = d.CurveBitmap();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += image.pixelColor(x, y) == colour;
        return inked;
    };
    // The levels alone: the main curve hidden while no phase is shown.
    d.SetPhaseMode(0);
    const int levelOnly = clicked();
    ASSERT_TRUE(d.MainHidden());
    clicked();
    ASSERT_FALSE(d.MainHidden());
    for (const std::int32_t mode : {kFftPhaseNormal, std::int32_t{5}}) {
        SCOPED_TRACE(mode);
        d.SetPhaseMode(mode);
        const int withPhase = clicked();
        ASSERT_TRUE(d.MainHidden());
        // The window's own phase mode is off while the main curve is hidden; the picture keeps
        // the remembered one, and the stored curve brings its phase or delay beside its level.
        EXPECT_EQ(d.PhaseDisplayMode(), 0);
        EXPECT_EQ(d.PicturePhaseMode(), mode);
        EXPECT_GT(withPhase, levelOnly + d.CurveBitmap().width() / 4);
        clicked();
        EXPECT_FALSE(d.MainHidden());
        EXPECT_EQ(d.PhaseDisplayMode(), mode);
        EXPECT_EQ(d.PicturePhaseMode(), mode);
    }
}

// The EQ curve is drawn in the plot's phase mode, as the stored curves are: with the phase on,
// its phase joins its level.
TEST_F(FftDisplayEdit, TheEqCurveShowsItsPhaseWithThePlots) {
    TFFTDISPLAY& d = *display;
    d.aPEQExecute();
    TEQTrace& eq = *PEQTrace();
    ASSERT_EQ(eq.GetState(), 1);
    eq.SetSection(true, 0, 1000, 12, 2);
    const QColor colour = PlatformColour(eq.GetColor());
    const auto inked = [&](std::int32_t mode) {
        const int n = d.CurveCount();
        d.SetPhaseMode(mode);
        d.RequestRedraw(kFftRedrawBackgroundAndCurves);
        EXPECT_TRUE(test::ServeUntil([&] { return d.CurveCount() > n; }));
        int count = 0;
        const QImage image = d.CurveBitmap();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y) == colour;
        return count;
    };
    const int levelOnly = inked(0);
    EXPECT_GT(levelOnly, 0);
    EXPECT_GT(inked(kFftPhaseNormal), levelOnly + d.CurveBitmap().width() / 4);
}

// A click on the frequency scale under the plot opens the frequency views and scales there.
TEST_F(FftDisplayEdit, TheFrequencyScaleOpensTheFrequencyMenuAtTheMouse) {
    TFFTDISPLAY& d = *display;
    ASSERT_NE(d.subFQ, nullptr);
    QTimer escape;
    closeMenusBy(escape);
    int opened = 0;
    QPoint at;
    d.subFQ->OnPopup = [&](TTBPopupMenu& menu) {
        ++opened;
        at = menu.PopupPoint();
    };
    const QPoint click(200, 5);
    escape.start(); // the menu is closed again
    // It opens on the release: opened on the press it could lie under the mouse, whose release
    // would pick one of its items.
    QTest::mousePress(d.pbBottom, Qt::LeftButton, {}, click);
    EXPECT_EQ(opened, 0);
    QTest::mouseRelease(d.pbBottom, Qt::LeftButton, {}, click);
    escape.stop();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(at, d.pbBottom->mapToGlobal(click));
    // Its scale items set the bottom strip's scale.
    const std::function<TTBCustomItem*(TTBCustomItem&, const std::string&)> find =
        [&](TTBCustomItem& parent, const std::string& caption) -> TTBCustomItem* {
        for (int i = 0; i < parent.Count(); ++i) {
            TTBCustomItem* item = parent.Items(i);
            if (item->Caption() == caption) return item;
            if (TTBCustomItem* inner = find(*item, caption)) return inner;
        }
        return nullptr;
    };
    for (const auto& [text, mode] : {std::pair{831, 0}, std::pair{1131, kFftPlainFrequencyScale}}) {
        TTBCustomItem* item = find(d.subFQ->Items(), LanguageText(text));
        ASSERT_NE(item, nullptr) << text;
        item->Click();
        EXPECT_EQ(d.BandScale(), mode);
    }
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// A curve and a spectrum, each saved by F3 and exported by the file menu's text export with a
// level offset of 6 dB (Page Up), read back by numpy against the files the window loaded.
TEST_F(FftDisplayEdit, SavedCurveAndTextExportMatchNumpy) {
    const std::filesystem::path folder = dir.path();
    ASSERT_TRUE(test::runOracle("transfer_saved_files.py", {"write", folder.string()},
                                folder / "write.log"));
    TFFTDISPLAY& d = *display;
    TTBCustomItem* exportItem = nullptr;
    const std::function<void(TTBCustomItem&)> find = [&](TTBCustomItem& parent) {
        for (int i = 0; i < parent.Count() && !exportItem; ++i) {
            if (parent.Items(i)->Caption() == LanguageText(279)) exportItem = parent.Items(i);
            find(*parent.Items(i));
        }
    };
    find(d.LiveToolBar->Items());
    ASSERT_NE(exportItem, nullptr);
    TraceUi& ui = GetTraceUi();
    const TraceUi before = ui;
    std::string target;
    ui.SaveDialog = [&](const FileDialogRequest&) { return std::optional<std::string>(target); };
    for (const auto& [loaded, saved, exported] :
         {std::array<std::string, 3>{"curve.qld", "saved.qld", "export.frd"},
          std::array<std::string, 3>{"spectrum.qld", "saved_spectrum.qld",
                                     "export_spectrum.frd"}}) {
        SCOPED_TRACE(loaded);
        ASSERT_TRUE(d.LoadFile((folder / loaded).string()));
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(display, Qt::Key_PageUp);
        ASSERT_DOUBLE_EQ(d.Data().FFTMessInfo.LevelOffset, 6.0);
        target = (folder / saved).string();
        QTest::keyClick(display, Qt::Key_F3);
        target = (folder / exported).string();
        exportItem->Click();
        EXPECT_TRUE(std::filesystem::exists(folder / saved));
        EXPECT_TRUE(std::filesystem::exists(folder / exported));
    }
    ui = before;
    const bool same = test::runOracle("transfer_saved_files.py", {"check", folder.string()},
                                      folder / "check.log");
    for (const std::string& line : test::readLines(folder / "check.log"))
        ADD_FAILURE() << line;
    EXPECT_TRUE(same);
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// The microphone-correction submenu: with no file only the choice of one; once chosen, the
// file's own item switches it (as M does), captioned by the file with its full name as hint.
TEST_F(FftDisplayEdit, TheCorrectionFilesItemSwitchesTheLoadedFile) {
    TFFTDISPLAY& d = *display;
    std::map<std::string, TTBCustomItem*> items;
    const std::function<void(TTBCustomItem&)> find = [&](TTBCustomItem& parent) {
        for (int i = 0; i < parent.Count(); ++i) {
            if (!parent.Items(i)->Name().empty()) items[parent.Items(i)->Name()] = parent.Items(i);
            find(*parent.Items(i));
        }
    };
    find(d.LiveToolBar->Items());
    TTBCustomItem* sub = items["LiveMicCal"];
    TTBCustomItem* use = items["tbUseMC"];
    TTBCustomItem* choose = items["LiveLoadMicCal"];
    ASSERT_TRUE(sub && use && choose);
    ASSERT_EQ(use->Parent(), sub);
    ASSERT_EQ(choose->Parent(), sub);
    EXPECT_TRUE(sub->Visible());
    EXPECT_EQ(sub->Caption(), LanguageText(4680));
    EXPECT_FALSE(use->Visible());

    TraceUi& ui = GetTraceUi();
    const TraceUi before = ui;
    int dialogs = 0;
    const std::string file = (dir.path() / "mic.qld").string();
    std::filesystem::copy_file(kCurve, file);
    ui.OpenDialog = [&](const FileDialogRequest&) {
        ++dialogs;
        return std::optional<std::string>(file);
    };
    EXPECT_EQ(MicCorrection().MicCalInfo.DataType, kDataEmpty);
    choose->Click();
    ui = before;
    ASSERT_EQ(dialogs, 1);
    ASSERT_EQ(MicCorrection().MicCalInfo.FilePath.Get(), file);
    EXPECT_TRUE(use->Visible());
    EXPECT_TRUE(use->Checked());
    EXPECT_EQ(use->Caption(), FileDisplayName(MicCorrection().MicCalInfo));
    EXPECT_EQ(use->Hint(), file);
    const struct {
        const char* what;
        std::function<void()> run;
        bool on;
    } steps[] = {{"item off", [&] { use->Click(); }, false},
                 {"item on", [&] { use->Click(); }, true},
                 {"M off", [&] { QTest::keyClick(display, Qt::Key_M); }, false},
                 {"M on", [&] { QTest::keyClick(display, Qt::Key_M); }, true}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.run();
        EXPECT_EQ(use->Checked(), s.on);
        EXPECT_EQ(d.MicCal->Checked(), s.on);
        EXPECT_EQ(d.Data().FFTMessInfo.MicCorrected, s.on ? 1 : 0);
    }
    SwitchProgramMicCorrection(false);
    MicCorrectionState& mic = MicCorrection();
    mic.MicCalInfo = EmptyMessInfo();
    mic.MicCorrectionTable.fill({});
    mic.MicCorrectionBins.assign(kMicCorrectionBinCount, {});
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// I shows the header of the curve the cursor reads: a trace-manager slot titled by its number
// and name, the trace manager's main trace, the EQ curve under its own title.
TEST_F(FftDisplayEdit, TheInformationKeyShowsTheHeaderOfTheCursorsCurve) {
    TFFTDISPLAY& d = *display;
    TTraceMan man((dir.path() / "ZORSettings140.ini").string(), 48000);
    SetTraceMan(&man);
    Ttrace& slot = *man.Slot(6);
    ASSERT_TRUE(slot.Load(kCurve));
    slot.Buttons.showDown = true;
    slot.Buttons.showEnabled = true;
    PEQTrace()->Show();
    TraceUi& ui = GetTraceUi();
    const TraceUi before = ui;
    std::vector<std::string> shown;
    ui.ShowFileInfo = [&](TMessInfo& h, const std::string& caption) {
        shown.push_back(caption + "|" + h.Name.Get());
    };
    const struct {
        std::int32_t target;
        std::string expected;
    } cases[] = {{11, " Trace 6: " + slot.DisplayName() + "|" + slot.GetInfo().Name.Get()},
                 {29, LanguageText(1140) + "|" + PEQTrace()->GetInfo().Name.Get()},
                 {0, LanguageText(229) + "|" + d.Data().FFTMessInfo.Name.Get()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        d.SelectCursorTarget(c.target);
        shown.clear();
        QTest::keyClick(display, Qt::Key_I);
        EXPECT_EQ(shown, std::vector<std::string>{c.expected});
    }
    ui = before;
    PEQTrace()->Hide();
    SetTraceMan(nullptr);
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// The overlay gain is offered, in the menu and on the laboratory toolbar, only while an overlay
// is shown.
TEST_F(FftDisplayEdit, TheOverlayGainIsOfferedWhileAnOverlayIsShown) {
    TFFTDISPLAY& d = *display;
    std::vector<TTBCustomItem*> gain;
    const std::function<void(TTBCustomItem&)> find = [&](TTBCustomItem& parent) {
        for (int i = 0; i < parent.Count(); ++i) {
            if (parent.Items(i)->Caption() == LanguageText(162)) gain.push_back(parent.Items(i));
            find(*parent.Items(i));
        }
    };
    for (TTBToolbar* bar : d.findChildren<TTBToolbar*>())
        find(bar->Items());
    ASSERT_GE(gain.size(), 3u);
    ASSERT_NE(std::find(gain.begin(), gain.end(), d.Laboverlaygain), gain.end());
    // The items of the live menu, and the laboratory toolbar's presets on their own.
    const auto menuOffers = [&] {
        std::size_t n = 0;
        for (TTBCustomItem* item : gain)
            n += item != d.Laboverlaygain && item->Visible();
        return n;
    };
    const struct {
        const char* what;
        std::function<void()> run;
        bool shown;
    } steps[] = {{"nothing loaded", [] {}, false},
                 {"loaded", [&] { ASSERT_TRUE(d.LoadOverlay(kCurve)); }, true},
                 {"hidden by O", [&] { QTest::keyClick(display, Qt::Key_O); }, false},
                 {"laboratory, hidden", [&] { d.SetToolbarMode(1); }, false},
                 {"laboratory, shown by O", [&] { QTest::keyClick(display, Qt::Key_O); }, true},
                 {"live, shown", [&] { d.SetToolbarMode(0); }, true}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.run();
        EXPECT_EQ(menuOffers(), s.shown ? gain.size() - 1 : 0u);
        EXPECT_EQ(d.Laboverlaygain->Visible(), s.shown && d.ToolbarMode() == 1);
    }
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// A click on the readout line above the plot opens the main window's cursor-information menu
// where the mouse is.
TEST_F(FftDisplayEdit, AClickOnTheReadoutLineOpensTheCursorInformationMenu) {
    std::vector<QPoint> opened;
    TransferLinks& links = TransferWindowLinks();
    const TransferLinks before = links;
    links.cursorInfoPopup = [&](int x, int y) { opened.emplace_back(x, y); };
    QLabel* top = display->findChild<QLabel*>(QStringLiteral("pTop"));
    ASSERT_NE(top, nullptr);
    const QPoint at(20, top->height() / 2);
    QTest::mouseClick(top, Qt::LeftButton, Qt::NoModifier, at);
    links = before;
    EXPECT_EQ(opened, std::vector<QPoint>{top->mapToGlobal(at)});
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// A right-button drag from the plot that ends over the dB scale beside it zooms from the plot's
// left edge, not below the range shown.
TEST_F(FftDisplayEdit, AZoomDragEndingBesideThePlotStopsAtItsEdge) {
    TFFTDISPLAY& d = *display;
    QWindow* window = display->windowHandle();
    ASSERT_NE(window, nullptr);
    const double start = GlobalSettings().Anzeige.LowFFT;
    const double xs = d.XScale();
    const QPoint from = d.pbFFT->mapTo(display, QPoint(300, 50));
    const QPoint to = d.pbLeftScale->mapTo(display, QPoint(d.pbLeftScale->width() / 2, 50));
    QTest::mousePress(window, Qt::RightButton, {}, from);
    QTest::mouseMove(window, to);
    QTest::mouseRelease(window, Qt::RightButton, {}, to);
    EXPECT_NEAR(GlobalSettings().Anzeige.LowFFT, start, 1e-9);
    EXPECT_NEAR(GlobalSettings().Anzeige.HighFFT, start * std::exp(300 / xs), 1e-9);
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// "I" on the EQ curve: a curve that was never measured shows no date and no resolution, not the
// first day of the calendar and 0 bits.
TEST_F(FftDisplayEdit, TheEqCurvesInformationShowsNoDateAndNoResolution) {
    TFFTDISPLAY& d = *display;
    TEQTrace& eq = *PEQTrace();
    if (!eq.IsShown()) d.aDrawPEQExecute();
    ASSERT_TRUE(eq.IsShown());
    // The EQ curve chosen as the cursor's curve in the plot's popup.
    d.UpdatePopupTargets();
    TTBCustomItem* target = nullptr;
    for (const auto& [item, code] : d.PopupTargets())
        if (code == 29) target = item;
    ASSERT_NE(target, nullptr);
    target->Click();
    ASSERT_EQ(d.SelectedTrace(), 29);
    TraceUi& ui = GetTraceUi();
    const TraceUi before = ui;
    std::vector<std::string> lines;
    ui.ShowFileInfo = [&](TMessInfo& header, const std::string&) {
        DescribeMeasurementFile(lines, header);
    };
    QTest::keyClick(&d, Qt::Key_I);
    ui = before;
    ASSERT_FALSE(lines.empty());
    const std::string noDay = platform::DateTimeToStr(0.0);
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(line.find(noDay), std::string::npos);
        EXPECT_EQ(line.find(LanguageText(246)), std::string::npos);
        EXPECT_EQ(line.find("0" + LanguageText(778)), std::string::npos);
    }
}

// A microphone correction file chosen in the window's dialog and refused gets a box that names
// the file and says why (and no correction is taken).
TEST_F(FftDisplayEdit, ARefusedMicrophoneCorrectionFileSaysWhy) {
    TFFTDISPLAY& d = *display;
    ASSERT_EQ(d.Data().FFTMessInfo.DataType, 2);
    const auto records = [](std::initializer_list<double> values) {
        std::string bytes;
        for (const double v : values) {
            char b[8];
            std::memcpy(b, &v, 8);
            bytes.append(b, 8);
        }
        return bytes;
    };
    std::string spectrum;
    {
        std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/tests/data/traces/saved_spectrum.qld",
                         std::ios::binary);
        spectrum.assign(std::istreambuf_iterator<char>(in), {});
    }
    struct Row {
        const char* what;
        const char* file;
        std::string bytes;
        int reason;
    };
    const std::vector<Row> rows{
        {"a sample rate out of range", "rate.qmc", records({0.0, 5.0, 0.0, 100.0, 0.0, 0.0}), 4922},
        {"shorter than its first record", "short.qmc", records({0.0}), 4921},
        {"no closing point", "open.qmc",
         records({0.0, 48000.0, 0.0, 100.0, 0.0, 0.0, 200.0, 0.0, 0.0}), 4924},
        {"a point that is no number", "nan.qmc",
         records({0.0, 48000.0, 0.0, 100.0, std::numeric_limits<double>::quiet_NaN(), 0.0}), 4925},
        {"a spectrum, not a smoothed curve", "spectrum.qld", spectrum, 4929},
    };
    TraceUi& ui = GetTraceUi();
    const TraceUi before = ui;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string file = (dir.path() / r.file).string();
        std::ofstream(file, std::ios::binary) << r.bytes;
        ui.OpenDialog = [file](const FileDialogRequest&) {
            return std::optional<std::string>(file);
        };
        std::vector<std::string> texts;
        ui.ShowMessage = [&](const std::string& text, const std::string&, MessageIcon) {
            texts.push_back(text);
        };
        const TMessInfo kept = MicCorrection().MicCalInfo;
        // "Load microphone correction" in the calibration menu.
        d.LiveLoadMicCal->Click();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find(file), std::string::npos);
        EXPECT_NE(texts[0].find(LanguageText(r.reason)), std::string::npos);
        EXPECT_FALSE(LanguageText(r.reason).empty());
        EXPECT_EQ(MicCorrection().MicCalInfo.FilePath.Get(), kept.FilePath.Get());
    }
    ui = before;
}

// A band-list curve in a trace-manager slot: its points of low coherence are not drawn (the cut-off
// is 0.3 in every band), and its coherence, when shown, spans the plot's height.
TEST_F(FftDisplayEdit, BandListSlotsHideLowCoherenceAndShowItAtItsHeight) {
    TFFTDISPLAY& d = *display;
    TTraceMan man((dir.path() / "ZORSettings140.ini").string(), 48000);
    SetTraceMan(&man);
    const std::shared_ptr<void> restore(nullptr, [](void*) { SetTraceMan(nullptr); });
    d.NoShowMainExecute();
    // The test curve with every line averaged ten times and the coherence this row asks for.
    std::string bytes;
    {
        std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/tests/data/traces/band_list.qld",
                         std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_EQ(bytes.size(), kMessInfoSize + 310u * 37u);
    const auto curve = [&](const std::string& name, std::function<double(double f)> coherence) {
        std::string b = bytes;
        for (std::size_t i = 0; i < 310; ++i) {
            char* p = b.data() + kMessInfoSize + i * 37;
            double f = 0.0;
            std::memcpy(&f, p + 13, 8);
            const double c = coherence(f);
            const std::int32_t count = 10;
            std::memcpy(p, &c, 8);
            std::memcpy(p + 9, &count, 4);
        }
        const std::string file = (dir.path() / name).string();
        std::ofstream(file, std::ios::binary) << b;
        return file;
    };
    Ttrace& slot = *man.Slot(1);
    const auto picture = [&](const std::string& file, bool shown, bool coherence) {
        if (!file.empty()) {
            EXPECT_TRUE(slot.Load(file));
        }
        slot.BeginOptions();
        SlotOptions o = slot.OptionValues();
        o.showCoherence = coherence;
        slot.EndOptions(o);
        slot.Buttons.showDown = shown;
        slot.Buttons.showEnabled = true;
        d.RequestRedraw(kFftRedrawBackgroundAndCurves);
        serve();
        return d.CurveBitmap().copy();
    };
    const QImage none = picture({}, false, false);
    const int from = static_cast<int>(std::lround(d.XScale() * std::log(4000.0 / 20.0)));
    const int to = static_cast<int>(std::lround(d.XScale() * std::log(15000.0 / 20.0)));
    ASSERT_GT(to, from + 10);
    const auto changedIn = [&](const QImage& a, int x0, int x1) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = x0; x < x1 && x < a.width(); ++x)
                n += a.pixel(x, y) != none.pixel(x, y);
        return n;
    };
    // Coherent everywhere: drawn over 4 to 15 kHz. Coherence 0.25 above 3 kHz: nothing there.
    const QImage coherent = picture(curve("high.qld", [](double) { return 0.9; }), true, false);
    EXPECT_GT(changedIn(coherent, from, to), (to - from) / 2);
    const QImage low =
        picture(curve("low.qld", [](double f) { return f > 3000.0 ? 0.25 : 0.9; }), true, false);
    EXPECT_EQ(changedIn(low, from, to), 0);
    EXPECT_GT(changedIn(low, 0, from / 2), 0);
    // Coherence 0.5 shown: a line at half the plot's height, where the curve is not.
    const std::string half = curve("half.qld", [](double) { return 0.5; });
    const QImage without = picture(half, true, false);
    const QImage with = picture({}, true, true);
    std::vector<int> rowsChanged;
    for (int y = 0; y < with.height(); ++y)
        for (int x = from; x < to; ++x)
            if (with.pixel(x, y) != without.pixel(x, y)) rowsChanged.push_back(y);
    ASSERT_FALSE(rowsChanged.empty());
    std::sort(rowsChanged.begin(), rowsChanged.end());
    EXPECT_NEAR(rowsChanged[rowsChanged.size() / 2], with.height() / 2.0, 2.0);
}

} // namespace
} // namespace quorvel
