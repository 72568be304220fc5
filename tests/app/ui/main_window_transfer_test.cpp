// The transfer-function window in the main window, as a user meets it over several starts.
#include "app/audio_driver_control.h"
#include "app/mode_switching.h"
#include "app/quick_traces.h"
#include "core/language_texts.h"
#include "core/mru_list.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/program_cursors.h"
#include "main_window_fixture.h"
#include "mls/ir_display.h"
#include "mls/macro.h"
#include "mls/signal_settings.h"
#include "mls/ui/mls_frame.h"
#include "mls/ui/mls_oszi_view.h"
#include "mls/ui/mls_window.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "rta/ui/rta_open.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "support/temp_dir.h"
#include "support/ui/screenshots.h"
#include "toolbars/tb_item.h"
#include "toolbars/tb_mru_item.h"
#include "traces/eq_trace.h"
#include "traces/measurement_files.h"
#include "traces/mem_trace.h"
#include "traces/mic_correction.h"
#include "traces/program_traces.h"
#include "traces/trace_environment.h"
#include "traces/ui/file_open_dialog.h"
#include "traces/ui/trace_manager.h"
#include "transfer/ui/fft_display.h"
#include "transfer/ui/fft_frame.h"
#include "transfer/ui/peq_set.h"
#include "transfer/ui/transfer_mode.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace quorvel {
namespace {

// A measurement run and its hand-over: a sanitised build on a busy machine measures a block again
// when the driver lost audio in it, and may need well over a minute.
constexpr int kRunWaitMs = 180000;

namespace fs = std::filesystem;

const std::string kTransferCurve =
    std::string(QUORVEL_SOURCE_DIR) + "/tests/data/traces/saved_smoothed.qld";

class MainWindowTransfer : public test::MainWindowFixture {
protected:
    MainWindowTransfer() : started_(fs::current_path()) {
        // The program is started from some folder that is not its data folder.
        fs::create_directories(user.dir / "started here");
        fs::current_path(user.dir / "started here");
        IRDisplay().Reset();
        useCard(test::QuietCard(-6.0, 1.0));
    }
    ~MainWindowTransfer() override {
        GetTraceUi() = traceUi_;
        fs::current_path(started_);
    }

    // The window as the program makes it: no data folder given, so the program's own is used.
    std::unique_ptr<TZORMAT> openAsProgram() {
        MainWindowAudio audio;
        audio.devices = devices.get();
        MainStartupOptions options = test::TestMainOptions(user, settings);
        auto w = std::make_unique<TZORMAT>(std::move(options), nullptr, audio);
        w->show();
        QApplication::setActiveWindow(w.get());
        return w;
    }
    // The transfer-function window, opened by its mode action.
    static TFFTDISPLAY* openTransfer(TZORMAT& w) {
        w.ModeAction(kModeTransfer)->trigger();
        return shownTransfer(w);
    }
    // The transfer-function window when it is the one open.
    static TFFTDISPLAY* shownTransfer(TZORMAT& w) {
        if (w.CurrentWindow() != kModeTransfer) return nullptr;
        auto* mode = dynamic_cast<TTransferMode*>(w.Modes().Window());
        return mode ? mode->Display() : nullptr;
    }
    static TFrameFFT* transferFrame(TZORMAT& w) {
        auto* mode = dynamic_cast<TTransferMode*>(w.Modes().Window());
        return mode ? mode->Frame() : nullptr;
    }
    // User macro 7 of the data folder: one white MLS measurement, handed over when it is done.
    void writeMacro() {
        fs::create_directories(dataDir());
        TZorMakro macro(dataDir().string(), 48000);
        ASSERT_TRUE(macro.Load(7));
        macro.SetModus(kMeasureWhiteMls);
        macro.SetEndlos(false);
        ASSERT_TRUE(macro.Save());
        // "Sweepy Joes" is the last user macro: M runs it.
        platform::IniFile(mainFile().string()).WriteInteger("Makro", "Mode", 3);
    }
    // The save dialog answers with `file`; the header shown before saving is taken as it is.
    static void saveAs(const fs::path& file) {
        GetTraceUi().SaveDialog = [file](const FileDialogRequest&) -> std::optional<std::string> {
            return file.string();
        };
        GetTraceUi().ShowFileInfo = [](TMessInfo&, const std::string&) {};
    }
    // Runs macro 7 in the MLS window; the transfer-function window it hands over to.
    static TFFTDISPLAY* measureByMacro(TZORMAT& w) {
        w.ModeAction(kModeMls)->trigger();
        TMLS* mls = w.LeftArea()->findChild<TMLS*>();
        if (!mls || !mls->RunMacro(7, mls->Macro())) return nullptr;
        if (!waitFor(
                [&] {
                    TFFTDISPLAY* d = shownTransfer(w);
                    return d && d->Data().MainShown;
                },
                kRunWaitMs))
            return nullptr;
        return shownTransfer(w);
    }
    // A first measurement on a card without noise or room, handed over by macro 7.
    std::unique_ptr<TZORMAT> measureOnQuietCard(TFFTDISPLAY*& display) {
        useCard(test::QuietCard());
        writeMacro();
        auto w = openAsProgram();
        settle(*w);
        display = measureByMacro(*w);
        return w;
    }
    // The MLS window hands its measurement over again by `action` ("FFT" or "Smooth FFT"): the
    // transfer-function window once it shows the curve of `kind`.
    static TFFTDISPLAY* handOver(TZORMAT& w, QAction* TMLS::*action, std::uint8_t kind) {
        w.ModeAction(kModeMls)->trigger();
        TMLS* mls = w.LeftArea()->findChild<TMLS*>();
        if (!mls) return nullptr;
        (mls->*action)->trigger();
        if (!waitFor([&] {
                TFFTDISPLAY* d = shownTransfer(w);
                return d && d->Data().MainShown && d->Data().CurveKind == kind;
            }))
            return nullptr;
        return shownTransfer(w);
    }
    // A curve chosen from the recent spectra, as the user loads one.
    static void loadRecent(TZORMAT& w, TFFTDISPLAY& display) {
        TTBMRUList& list = w.Startup().MruLists().FFTFiles;
        list.Add(kTransferCurve);
        TTBMRUListMenu* menu = w.RecentFilesMenu(list);
        ASSERT_NE(menu, nullptr);
        const int before = display.CurveCount();
        menu->Container().Items(0)->Click();
        ASSERT_TRUE(waitFor([&] { return display.CurveCount() > before; }));
        ASSERT_TRUE(display.Data().MainShown);
    }

private:
    fs::path started_;
    TraceUi traceUi_ = GetTraceUi();
};

TEST_F(MainWindowTransfer, AQuickTraceAssignedInTheWindowIsBackAfterARestart) {
    std::string name;
    {
        auto w = openAsProgram();
        settle(*w);
        TFFTDISPLAY* display = openTransfer(*w);
        ASSERT_NE(display, nullptr);
        loadRecent(*w, *display);
        // A click on the empty third button takes the shown curve, unnamed.
        display->Data().FFTMessInfo.Name.Clear();
        display->MB[2]->Click();
        ASSERT_NE(display->QuickTrace(3), nullptr);
        ASSERT_EQ(display->QuickTrace(3)->GetState(), 1);
        name = display->QuickTrace(3)->GetDisplayName(false);
        // It has a file of its own in the trace folder.
        const fs::path own = display->QuickTrace(3)->GetInfo().FilePath.Get();
        const fs::path folder = GlobalSettings().Dateien.Traces.empty()
                                    ? dataDir() / "TraceLatch"
                                    : fs::path(GlobalSettings().Dateien.Traces);
        EXPECT_EQ(own.parent_path(), folder);
        EXPECT_TRUE(fs::exists(own)) << own;
        // Setup, Quick trace offers its rename and clear items for it.
        w->smQuickTraces->OnPopup(*w->smQuickTraces, false);
        EXPECT_TRUE(w->smQuickTraces->Items(2)->Items(1)->Enabled());
        EXPECT_TRUE(w->smQuickTraces->Items(2)->Items(2)->Enabled());
        EXPECT_FALSE(w->smQuickTraces->Items(3)->Items(1)->Enabled()) << "trace 4 is empty";
    }
    EXPECT_TRUE(fs::exists(dataDir() / "TraceLatch" / "FFTMem3.QLD"));
    settings = TGlobalSettings{};
    auto w = openAsProgram();
    settle(*w);
    TFFTDISPLAY* display = openTransfer(*w);
    ASSERT_NE(display, nullptr);
    TMemTrace* back = display->QuickTrace(3);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetState(), 1) << "shown, as it was";
    EXPECT_EQ(back->GetDisplayName(false), name);
}

// Ctrl+P is the transfer-function window's print key and the main window's short-cut for the
// project's quick-trace overview. The window that has the keyboard decides: with the focus in
// the graph Ctrl+P prints and opens no overview; Ctrl+T, which the window's table leaves alone,
// stays the main window's and shows the trace manager.
// The trace manager beside the transfer-function window: ticking a slot's S draws the slot on the
// plot at once, and unticking it takes it off, without waiting for anything else to redraw.
TEST_F(MainWindowTransfer, ATraceManagerSlotShowsAndGoesAtOnce) {
    auto w = open();
    settle(*w);
    TFFTDISPLAY* display = openTransfer(*w);
    ASSERT_NE(display, nullptr);
    QTest::keyClick(w.get(), Qt::Key_T, Qt::ControlModifier);
    TTraceMan* manager = w->TraceManager();
    ASSERT_TRUE(waitFor([&] { return manager && manager->isVisible(); }));
    manager->PendingSlot = 1;
    manager->LoadPendingSlot(kTransferCurve);
    Ttrace& slot = *manager->Slot(1);
    constexpr std::int32_t kMagenta = 0x00FF00FF; // BGR
    slot.SetColor(kMagenta);
    QPushButton* show = manager->Rows[0].show;
    ASSERT_TRUE(waitFor([&] { return show->isEnabled(); }));
    const QColor magenta = PlatformColour(kMagenta);
    const auto slotDrawn = [&] {
        const QImage& plot = display->CurveBitmap();
        for (int y = 0; y < plot.height(); ++y)
            for (int x = 0; x < plot.width(); ++x)
                if (plot.pixelColor(x, y) == magenta) return true;
        return false;
    };
    ASSERT_FALSE(slotDrawn());
    QTest::mouseClick(show, Qt::LeftButton);
    ASSERT_TRUE(slot.IsShown());
    EXPECT_TRUE(waitFor(slotDrawn, 5000)) << "the slot shown is not drawn";
    QTest::mouseClick(show, Qt::LeftButton);
    ASSERT_FALSE(slot.IsShown());
    EXPECT_TRUE(waitFor([&] { return !slotDrawn(); }, 5000)) << "the slot hidden stays drawn";
}

TEST_F(MainWindowTransfer, CtrlPInTheWindowPrintsAndCtrlTStaysTheMainWindows) {
    auto w = openAsProgram();
    settle(*w);
    TFFTDISPLAY* display = openTransfer(*w);
    ASSERT_NE(display, nullptr);
    // A curve to print: without one the window offers no Print, and its key prints nothing.
    ASSERT_TRUE(display->LoadFile(kTransferCurve));
    int printing = 0;
    display->askPrinter = [&](QPrinter&) {
        ++printing;
        return false; // the print dialog cancelled
    };
    // Any modal window that opens is noted and closed.
    QStringList modals;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* m = QApplication::activeModalWidget()) {
            modals << m->windowTitle();
            m->close();
        }
    });
    closer.start();
    QWidget* graph = display->pbFFT;
    ASSERT_NE(graph, nullptr);
    graph->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == graph; }));
    QTest::keyClick(graph, Qt::Key_P, Qt::ControlModifier);
    QTest::qWait(100);
    EXPECT_EQ(printing, 1);
    EXPECT_TRUE(modals.isEmpty()) << modals.join(", ").toStdString();
    auto* manager = w->findChild<QAction*>(QStringLiteral("Tracemanager"));
    ASSERT_NE(manager, nullptr);
    ASSERT_FALSE(manager->isChecked());
    QTest::keyClick(graph, Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(manager->isChecked());
    EXPECT_EQ(printing, 1);
    if (manager->isChecked()) manager->trigger();
    closer.stop();
}

// The plot shows the program's own curve cursor, and keeps it while the pointer moves over it.
TEST_F(MainWindowTransfer, ThePlotShowsTheCurveCursor) {
    auto w = openAsProgram();
    settle(*w);
    TFFTDISPLAY* display = openTransfer(*w);
    ASSERT_NE(display, nullptr);
    QWidget* graph = display->pbFFT;
    ASSERT_TRUE(ProgramCursorLoaded(kCurveCursor));
    EXPECT_EQ(graph->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(graph->cursor(), ProgramCursor(kCurveCursor));
    // A motion off the EQ handles, as X reports it.
    const QPoint at(graph->width() / 2, 10);
    QMouseEvent moved(QEvent::MouseMove, QPointF(at), graph->mapToGlobal(QPointF(at)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(graph, &moved);
    EXPECT_EQ(display->PEQGrab(), 0);
    EXPECT_EQ(graph->cursor(), ProgramCursor(kCurveCursor));
}

// After a macro's hand-over, a visit to the feedback finder, the live analyser or a settings page
// brings the user back to the same curve, which can still be saved.
TEST_F(MainWindowTransfer, AHandedOverMeasurementStaysThroughVisitsToOtherWindows) {
    writeMacro();
    auto w = openAsProgram();
    settle(*w);
    TFFTDISPLAY* display = measureByMacro(*w);
    ASSERT_NE(display, nullptr);
    // The MLS window stays behind the transfer-function window, and so do its frames in the side
    // panel: only the transfer window's frame shows under the meters.
    ASSERT_NE(w->findChild<Tmlsframe*>(), nullptr);
    for (const Tmlsframe* frame : w->findChildren<Tmlsframe*>())
        EXPECT_FALSE(frame->isVisible());
    for (const TFoszi* frame : w->findChildren<TFoszi*>())
        EXPECT_FALSE(frame->isVisible());
    const TMessInfo measured = display->Data().FFTMessInfo;
    // The macro measures a linear spectrum.
    ASSERT_EQ(display->Data().CurveKind, 0);
    const std::vector<TPolar> bins(display->Data().MainSpectrum.begin(),
                                   display->Data().MainSpectrum.begin() + measured.Count);
    const std::string delay = transferFrame(*w)->StaticText1->text().toStdString();
    ASSERT_NE(delay, "No valid");

    struct Visit {
        const char* name;
        std::function<void()> leave;
        std::function<void()> comeBack;
    };
    const Visit visits[] = {
        {"feedback finder", [&] { w->ModeAction(kModeFeedback)->trigger(); },
         [&] { w->ModeAction(kModeTransfer)->trigger(); }},
        {"live analyser", [&] { w->ModeAction(kModeAnalyser)->trigger(); },
         [&] { w->ModeAction(kModeTransfer)->trigger(); }},
        // The page's exit returns to the window it was opened from.
        {"options page", [&] { w->PageAction(23)->trigger(); }, [&] { w->smExitClick(); }},
    };
    for (const Visit& v : visits) {
        SCOPED_TRACE(v.name);
        v.leave();
        ASSERT_NE(w->CurrentWindow(), kModeTransfer);
        v.comeBack();
        ASSERT_TRUE(waitFor([&] { return shownTransfer(*w) != nullptr; }));
        display = shownTransfer(*w);
        ASSERT_TRUE(waitFor([&] { return display->CurveCount() > 0; }));
        const TFftDisplayData& d = display->Data();
        EXPECT_TRUE(d.MainShown);
        EXPECT_EQ(d.FFTMessInfo.DataType, measured.DataType);
        EXPECT_EQ(d.FFTMessInfo.Count, measured.Count);
        EXPECT_TRUE(std::equal(
            bins.begin(), bins.end(), d.MainSpectrum.begin(),
            [](const TPolar& a, const TPolar& b) { return a.mag == b.mag && a.phase == b.phase; }));
        EXPECT_TRUE(display->Drucken->Enabled());
        EXPECT_EQ(transferFrame(*w)->StaticText1->text().toStdString(), delay);
    }
    test::SaveScreenshot(*w, "transfer_after_visits");

    // Save writes the curve that came back.
    const fs::path saved = dataDir() / "kept.QLD";
    saveAs(saved);
    display->saveit->Click();
    TMessInfo header = EmptyMessInfo();
    std::vector<TSpectrumBin> read(kMaxShownBins);
    ASSERT_TRUE(LoadFFTNormal(saved.string(), header, read));
    EXPECT_EQ(header.DataType, measured.DataType);
    ASSERT_EQ(header.Count, measured.Count);
    EXPECT_NEAR(read[100].mag, bins[100].mag, 1e-9 * bins[100].mag);
}

// A logarithmic calibration file (".CSM") at `rate`: flat, 0 dB, to half the rate.
void writeFlatCsm(const fs::path& file, int rate) {
    std::ofstream out(file, std::ios::binary);
    const auto put = [&](double a, double b, double c) {
        for (double v : {a, b, c})
            out.write(reinterpret_cast<const char*>(&v), sizeof v);
    };
    put(10.0, 0.0, rate);
    for (double f = 10.0; f < rate / 2.0; f *= 1.1)
        put(f, 1.0, 0.0);
    put(rate / 2.0, 1.0, 0.0);
}

// The factory macro "Sweepy Joes", run from its key in the MLS window, hands its curve over as
// its recipe says: under its name, smoothed as it says, with the calibration and the
// microphone correction it names; a calibration that does not fit is reported after the
// measurement and left off.
TEST_F(MainWindowTransfer, AMacroRunHandsOverItsWholeRecipe) {
    const fs::path mic = user.dir / "mic.qmc";
    fs::copy_file(fs::path(QUORVEL_TEST_DIR) / "data" / "traces" / "mic.qmc", mic);
    // The texts of the report after the measurement.
    test::writeFile(
        user.programFolder() / "lang" / "English.qllf",
        test::SmallLanguageFile({{34, "The calibration does not fit."}, {530, "Calibration"}}));
    struct Case {
        const char* name;
        int calibrationRate;
        bool calibrated;
    };
    const Case cases[] = {{"fitting calibration", 48000, true},
                          {"calibration of another rate", 44100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path cal = user.dir / ("room" + std::to_string(c.calibrationRate) + ".csm");
        writeFlatCsm(cal, c.calibrationRate);
        fs::create_directories(dataDir());
        TZorMakro macro(dataDir().string(), 48000);
        ASSERT_TRUE(macro.Load(3));
        ASSERT_EQ(macro.GetName(), "Sweepy Joes");
        ASSERT_EQ(macro.Glaettung(), 1);
        macro.SetCal(cal.string());
        macro.SetUseCal(true);
        macro.SetMic(mic.string());
        macro.SetUseMic(true);
        ASSERT_TRUE(macro.Save());
        // "Sweepy Joes" is the last user macro: M runs it.
        platform::IniFile(mainFile().string()).WriteInteger("Makro", "Mode", 3);
        // A shorter sweep than the factory's keeps the test short.
        platform::IniFile(macro.FileName()).WriteInteger("Sweep", "size", 32768);

        boxes.boxes.clear();
        auto w = openAsProgram();
        settle(*w);
        w->ModeAction(kModeMls)->trigger();
        TMLS* mls = w->LeftArea()->findChild<TMLS*>();
        ASSERT_NE(mls, nullptr);
        ASSERT_EQ(mls->LastUserMacro(), 3);
        mls->setFocus();
        QTest::keyClick(mls, Qt::Key_M);
        ASSERT_TRUE(waitFor(
            [&] {
                TFFTDISPLAY* d = shownTransfer(*w);
                return d && d->Data().MainShown;
            },
            kRunWaitMs));
        TFFTDISPLAY* display = shownTransfer(*w);
        const TMessInfo& shown = display->Data().FFTMessInfo;
        EXPECT_EQ(shown.Name.Get(), "Sweepy Joes");
        EXPECT_EQ(shown.Smoothing, 1);
        EXPECT_EQ(display->Data().CurveKind, 1);
        EXPECT_EQ(shown.Calibrated != 0, c.calibrated);
        if (c.calibrated) {
            EXPECT_EQ(shown.CalFile.Get(), cal.string());
        }
        EXPECT_EQ(shown.MicCorrected, 1);
        EXPECT_EQ(shown.MicFile.Get(), mic.string());
        EXPECT_TRUE(display->MicCal->Checked());
        // The failed load is reported once the measurement is shown.
        const auto reported = [&] {
            return std::any_of(boxes.boxes.begin(), boxes.boxes.end(),
                               [](const MessageBoxRequest& b) {
                                   return b.caption == LanguageText(530) &&
                                          b.text.find(LanguageText(34)) != std::string::npos;
                               });
        };
        if (c.calibrated)
            EXPECT_FALSE(reported());
        else
            EXPECT_TRUE(waitFor(reported));
    }
    MicCorrection().MicCalInfo = EmptyMessInfo();
}

// On the virtual card without noise or room: a linear hand-over offers no phase compensation; a
// smoothed one shows the card's flat level to 20 kHz and, compensated to the impulse peak from
// the menu, a flat phase; the side frame follows the menu and the shown header carries the
// driver's input bits.
TEST_F(MainWindowTransfer, PeakCompensationFlattensTheHandedOverPhase) {
    TFFTDISPLAY* display = nullptr;
    auto w = measureOnQuietCard(display);
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(display->Data().CurveKind, 0);
    ASSERT_NE(w->Audio(), nullptr);
    const std::int32_t bits = w->Audio()->InputResolution();
    EXPECT_GT(bits, 0);
    EXPECT_EQ(display->Data().FFTMessInfo.Resolution, bits);
    display->phaseItems[1]->Click();
    EXPECT_TRUE(display->compItems[0]->Checked());
    EXPECT_FALSE(display->compItems[1]->Enabled());
    EXPECT_FALSE(display->compItems[2]->Enabled());

    // The MLS window's "Smooth FFT" hands the same measurement over as a grid curve.
    display = handOver(*w, &TMLS::aSmoothFFT, 1);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->Data().FFTMessInfo.Resolution, bits);
    display->phaseItems[1]->Click();
    ASSERT_TRUE(display->compItems[1]->Enabled());
    display->compItems[1]->Click();
    EXPECT_TRUE(display->compItems[1]->Checked());
    EXPECT_FALSE(display->compItems[0]->Checked());
    EXPECT_TRUE(transferFrame(*w)->SpeedButton2->isChecked());
    // The shown curve, as a quick trace takes it. The card has no filters: on the first start's
    // window (time zero to 10 ms) its level is flat to 20 kHz, and so is the compensated phase.
    display->MB[0]->Click();
    ASSERT_NE(display->QuickTrace(1), nullptr);
    const std::span<const TTracePoint> curve = display->QuickTrace(1)->GetData(false);
    const auto at1k = std::find_if(curve.begin(), curve.end(),
                                   [](const TTracePoint& p) { return p.freq >= 1000.0; });
    ASSERT_NE(at1k, curve.end());
    int checked = 0;
    for (const TTracePoint& p : curve) {
        if (p.freq < 2.0 * display->Data().ValidFromFreq || p.freq > 20000.0) continue;
        EXPECT_NEAR(20.0 * std::log10(p.mag / at1k->mag), 0.0, 0.3) << p.freq << " Hz";
        EXPECT_NEAR(p.phase, 0.0, 0.1) << p.freq << " Hz";
        ++checked;
    }
    EXPECT_GT(checked, 200);
    // The side frame's "Off" is the menu's as well.
    transferFrame(*w)->SpeedButton4->click();
    EXPECT_TRUE(display->compItems[0]->Checked());
    EXPECT_FALSE(display->compItems[1]->Checked());
}

// "Apply EQ to main curve" applies the EQ where it can, to the smoothed curves on its grid, and
// is ticked while it does; for the MLS window's plain FFT it is greyed with the reason in its
// hint instead of taking clicks that do nothing.
TEST_F(MainWindowTransfer, TheEQAppliesToASmoothedCurveAndIsGreyedWithItsReasonForASpectrum) {
    TFFTDISPLAY* display = nullptr;
    auto w = measureOnQuietCard(display);
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(display->Data().FFTMessInfo.DataType, kDataSpectrum);
    EXPECT_FALSE(display->tbUsePEQonMain->Enabled());
    EXPECT_EQ(display->tbUsePEQonMain->Hint(), LanguageText(3090));
    EXPECT_TRUE(display->tbUsePEQonMain->EffectiveOptions() & tboShowHint) << "shown in the menu";
    display->tbUsePEQonMain->Click();
    EXPECT_FALSE(display->tbUsePEQonMain->Checked());

    // The user's EQ from the editor: +5 dB at 450 Hz.
    display->aPEQ->Click();
    TPEQSet* editor = PEQSet();
    ASSERT_NE(editor, nullptr);
    editor->seFQ1k->setValue(0);
    editor->seFQ100->setValue(4);
    editor->seFQ10->setValue(5);
    for (int i = 0; i < 10; ++i)
        editor->gainUp->click();
    ASSERT_EQ(PEQTrace()->SectionFrequency(0), 450.0);
    ASSERT_EQ(PEQTrace()->SectionGain(0), 5.0);

    display = handOver(*w, &TMLS::aSmoothFFT, 1);
    ASSERT_NE(display, nullptr);
    ASSERT_TRUE(display->tbUsePEQonMain->Enabled());
    EXPECT_EQ(display->tbUsePEQonMain->Hint(), "");
    const int painted = display->CurveCount();
    display->tbUsePEQonMain->Click();
    EXPECT_TRUE(display->tbUsePEQonMain->Checked());
    EXPECT_TRUE(display->UsePEQOnMain());
    ASSERT_TRUE(waitFor([&] { return display->CurveCount() > painted; }));
    // The card is flat: the corrected curve peaks where the EQ does.
    EXPECT_NEAR(std::log2(display->PeakFrequency() / 450.0), 0.0, 0.25);

    display = handOver(*w, &TMLS::aFFT, 0);
    ASSERT_NE(display, nullptr);
    EXPECT_FALSE(display->tbUsePEQonMain->Enabled());
    EXPECT_FALSE(display->tbUsePEQonMain->Checked());
}

// The curve's save dialog opens in the folder last saved to; when that folder is gone (and on a
// fresh account, with none), in the data folder, not in the folder the program was started from
// (where the user's curves would otherwise land).
TEST_F(MainWindowTransfer, SaveDialogWithoutItsLastFolderOpensInTheDataFolder) {
    writeMacro();
    auto w = openAsProgram();
    settle(*w);
    TFFTDISPLAY* display = measureByMacro(*w);
    ASSERT_NE(display, nullptr);
    const auto programDialog = GetTraceUi().SaveDialog;
    ASSERT_TRUE(programDialog);
    const auto dialogFolder = [&] {
        QString folder = "<no dialog>";
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            folder = d->directory().absolutePath();
            d->reject();
        });
        display->saveit->Click();
        return folder.toStdString();
    };
    const fs::path away = user.dir / "removable";
    fs::create_directories(away);
    saveAs(away / "first.QLD");
    display->saveit->Click();
    ASSERT_TRUE(fs::exists(away / "first.QLD"));
    GetTraceUi().SaveDialog = programDialog;
    EXPECT_EQ(dialogFolder(), away.string());
    fs::remove_all(away);
    EXPECT_EQ(dialogFolder(), dataDir().string());
}

// Space leaves the window to measure again, which will replace the curve: an unsaved curve may
// first be kept as the memory trace (asked), a saved one goes without a question.
TEST_F(MainWindowTransfer, SpaceAsksToKeepAnUnsavedMeasurementAsTheMemoryTrace) {
    writeMacro();
    auto w = openAsProgram();
    settle(*w);
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "saved" : "unsaved");
        TFFTDISPLAY* display = measureByMacro(*w);
        ASSERT_NE(display, nullptr);
        display->MemoryTrace().Clear();
        if (save) {
            saveAs(dataDir() / "saved.QLD");
            display->saveit->Click();
        }
        boxes.boxes.clear();
        display->pbFFT->setFocus();
        QTest::keyClick(display->pbFFT, Qt::Key_Space);
        ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() == kModeMls; }));
        const auto asked =
            std::count_if(boxes.boxes.begin(), boxes.boxes.end(), [](const MessageBoxRequest& b) {
                return b.buttons == MessageButtons::YesNo;
            });
        EXPECT_EQ(asked, save ? 0 : 1);
        // Space again: the window is back with the curve, and with the memory trace when kept.
        w->LeftArea()->setFocus();
        QTest::keyClick(w->LeftArea(), Qt::Key_Space);
        ASSERT_TRUE(waitFor([&] { return shownTransfer(*w) != nullptr; }));
        display = shownTransfer(*w);
        EXPECT_TRUE(display->Data().MainShown);
        EXPECT_EQ(display->MemoryTrace().GetState(), save ? 0 : 1);
    }
}

// The curve files' dialogs start where the user last loaded a curve, whichever window it was
// loaded in: a curve loaded in the transfer-function window (F2) sends the live analyser's
// Overlay, Load overlay there, and an overlay loaded from another folder in the live analyser
// sends the transfer-function window's next F2 there.
TEST_F(MainWindowTransfer, CurveDialogsStartWhereTheLastCurveWasLoadedInEitherWindow) {
    const fs::path first = user.dir / "curves" / "first";
    const fs::path second = user.dir / "curves" / "second";
    for (const fs::path& folder : {first, second}) {
        fs::create_directories(folder);
        fs::copy_file(kTransferCurve, folder / "curve.qld");
    }
    auto w = openAsProgram();
    settle(*w);
    std::vector<fs::path> startedIn;
    fs::path answer;
    GetTraceUi().OpenDialog = [&](const FileDialogRequest& r) -> std::optional<std::string> {
        startedIn.push_back(r.Folder);
        return answer.string();
    };
    const auto sameFolder = [](const fs::path& a, const fs::path& b) {
        std::error_code e;
        return fs::equivalent(a, b, e);
    };
    TFFTDISPLAY* display = openTransfer(*w);
    ASSERT_NE(display, nullptr);
    answer = first / "curve.qld";
    display->pbFFT->setFocus();
    QTest::keyClick(display->pbFFT, Qt::Key_F2);
    ASSERT_EQ(startedIn.size(), 1u);
    ASSERT_TRUE(display->Data().MainShown);

    w->ModeAction(kModeAnalyser)->trigger();
    auto* rta = qobject_cast<TRTA*>(FindLiveAnalyser(w->LeftArea()));
    ASSERT_NE(rta, nullptr);
    ASSERT_TRUE(waitFor([&] { return rta->AnalyserActive(); }));
    answer = second / "curve.qld";
    rta->Toolbars().Item("LoadOverlay")->Click();
    ASSERT_EQ(startedIn.size(), 2u);
    EXPECT_TRUE(sameFolder(startedIn[1], first)) << startedIn[1];

    display = openTransfer(*w);
    ASSERT_NE(display, nullptr);
    display->pbFFT->setFocus();
    QTest::keyClick(display->pbFFT, Qt::Key_F2);
    ASSERT_EQ(startedIn.size(), 3u);
    EXPECT_TRUE(sameFolder(startedIn[2], second)) << startedIn[2];
}

// Calibration, Load opens the program's file dialog in the last calibration folder, which lists
// only the curves that can calibrate the shown one: for a smoothed curve the uncalibrated
// smoothed curves of its rate, for a spectrum the uncalibrated spectra of its rate and FFT
// length. The one chosen is loaded and its folder kept; Save as calibration starts there too.
TEST_F(MainWindowTransfer, TheCalibrationLoadListsTheCurvesThatFitInTheLastCalibrationFolder) {
    const fs::path data = fs::path(QUORVEL_SOURCE_DIR) / "tests" / "data" / "traces";
    const fs::path folder = user.dir / "calibrations";
    fs::create_directories(folder);
    for (const char* name : {"merge_a.qld", "smoothed.qld", "spectrum_96k.qld", "impedance.qld"})
        fs::copy_file(data / name, folder / name);
    // Copies at another sample rate (the 32-bit number at offset 533).
    for (const auto& [from, to] : {std::pair{"merge_b.qld", "smoothed_44k.qld"},
                                   std::pair{"spectrum_96k.qld", "spectrum_48k.qld"}}) {
        std::string bytes = test::readFile(data / from);
        const std::int32_t rate = std::string(to).find("44k") != std::string::npos ? 44100 : 48000;
        for (int i = 0; i < 4; ++i)
            bytes[533 + i] = static_cast<char>((rate >> (8 * i)) & 0xFF);
        test::writeFile(folder / to, bytes);
    }
    fs::create_directories(dataDir());
    platform::IniFile(mainFile().string()).WriteString("Dateien", "LastCalDir", folder.string());
    auto w = openAsProgram();
    settle(*w);
    TFFTDISPLAY* display = openTransfer(*w);
    ASSERT_NE(display, nullptr);
    struct Case {
        const char* curve;
        const char* fits;
    };
    for (const Case& c : {Case{"saved_smoothed.qld", "merge_a.qld"},
                          Case{"saved_spectrum.qld", "spectrum_96k.qld"}}) {
        SCOPED_TRACE(c.curve);
        ASSERT_TRUE(display->LoadFile((data / c.curve).string()));
        std::string openedIn = "<no dialog>";
        std::vector<std::string> listed;
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* d = qobject_cast<TDravZORload*>(modal);
            if (!d) {
                // Another dialog would wait for a user.
                if (modal) modal->close();
                return;
            }
            openedIn = d->Folder();
            listed = d->ListedFiles();
            const QList<QListWidgetItem*> row =
                d->fileList->findItems(QString::fromLatin1(c.fits), Qt::MatchExactly);
            if (!row.isEmpty()) {
                QTest::mouseClick(d->fileList->viewport(), Qt::LeftButton, {},
                                  d->fileList->visualItemRect(row.front()).center());
                d->bbOK->click();
            }
            if (d->isVisible()) d->reject();
        });
        display->lc1->Click();
        EXPECT_TRUE(fs::equivalent(openedIn, folder)) << openedIn;
        EXPECT_EQ(listed, std::vector<std::string>{c.fits});
        EXPECT_GT(display->Data().CalMessInfo.DataType, 0) << "loaded";
        EXPECT_EQ(display->Data().CalMessInfo.CalFile.Get(), (folder / c.fits).string());
    }
    std::string savedIn = "<not the program's dialog>";
    GetTraceUi().SaveDialog = [&](const FileDialogRequest& r) -> std::optional<std::string> {
        savedIn = r.Folder;
        return std::nullopt;
    };
    QTimer::singleShot(0, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    display->aSaveAsCal->Click();
    EXPECT_EQ(savedIn, folder.string());
}

// A microphone correction chosen with a window's own item is the program's at the next start as
// well, and switched off there it stays off at the start after.
TEST_F(MainWindowTransfer, AMicrophoneCorrectionChosenInAWindowIsKeptForTheNextStart) {
    const fs::path file = user.dir / "mic.qmc";
    fs::copy_file(fs::path(QUORVEL_TEST_DIR) / "data" / "traces" / "mic.qmc", file);
    struct Window {
        const char* name;
        // Opens the window in the main window; its microphone item.
        std::function<TTBCustomItem*(TZORMAT&)> open;
    };
    const Window windows[] = {
        {"transfer function",
         [this](TZORMAT& w) -> TTBCustomItem* {
             TFFTDISPLAY* display = openTransfer(w);
             if (!display) return nullptr;
             // The item is offered with a smoothed curve.
             loadRecent(w, *display);
             return display->MicCal->Visible() ? display->MicCal : nullptr;
         }},
        {"live analyser",
         [](TZORMAT& w) -> TTBCustomItem* {
             w.ModeAction(kModeAnalyser)->trigger();
             auto* rta = qobject_cast<TRTA*>(FindLiveAnalyser(w.LeftArea()));
             if (!rta || !waitFor([&] { return rta->AnalyserActive(); })) return nullptr;
             return rta->Toolbars().Item("MicCorr");
         }},
    };
    for (const Window& window : windows) {
        SCOPED_TRACE(window.name);
        // No correction stored before.
        {
            platform::Registry registry;
            ASSERT_TRUE(registry.OpenKey(std::string(kVersionKey140), true));
            ASSERT_TRUE(registry.WriteString("Mic Cal Data", ""));
        }
        MicCorrection().MicCalInfo = EmptyMessInfo();
        // Three starts: the item chooses the file (on), switches it off, and the last start
        // only looks.
        for (int start = 1; start <= 3; ++start) {
            SCOPED_TRACE(start);
            user.reloadRegistry();
            settings = TGlobalSettings{};
            auto w = openAsProgram();
            settle(*w);
            GetTraceUi().OpenDialog = [&](const FileDialogRequest&) -> std::optional<std::string> {
                return file.string();
            };
            TTBCustomItem* item = window.open(*w);
            ASSERT_NE(item, nullptr);
            const TMessInfo& mic = MicCorrection().MicCalInfo;
            if (start > 1) {
                EXPECT_EQ(mic.FilePath.Get(), file.string());
                EXPECT_EQ(mic.DataType, kDataSmoothed);
            }
            EXPECT_EQ(item->Checked(), start == 2);
            if (start == 3) break;
            item->Click();
            EXPECT_EQ(item->Checked(), start == 1);
            EXPECT_EQ(mic.Shown, start == 1 ? 1 : 0);
        }
    }
    MicCorrection().MicCalInfo = EmptyMessInfo();
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// A click on the side frame's range line runs the trace analyser on the shown curve: the line
// reads the analyser's level and its result; a second click stops it and empties the line.
TEST_F(MainWindowTransfer, AClickOnTheRangeLineShowsTheAnalysersRange) {
    auto w = openAsProgram();
    settle(*w);
    TFFTDISPLAY* display = openTransfer(*w);
    ASSERT_NE(display, nullptr);
    loadRecent(*w, *display);
    TFrameFFT* frame = transferFrame(*w);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->Label1->isVisible());
    const auto line = [&] { return frame->Label1->text().toStdString(); };
    QTest::mouseClick(frame->Label1, Qt::LeftButton);
    const std::string head = LanguageText(381) + ": -3dB\n";
    ASSERT_TRUE(waitFor([&] { return line().rfind(head, 0) == 0; }, 60000)) << line();
    EXPECT_NE(line().find("Peak: "), std::string::npos) << line();
    EXPECT_NE(line().find("Low:"), std::string::npos) << line();
    EXPECT_NE(line().find("High:"), std::string::npos) << line();
    QTest::mouseClick(frame->Label1, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return line().empty(); }, 60000)) << line();
}

} // namespace
} // namespace quorvel
