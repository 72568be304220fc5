// The live analyser's memory traces, sum, selected trace and markers as a user drives them: the
// buttons MB1..MB8 and the keys on the transfer mode of the virtual card, with a quick-trace set
// the test owns in place of the main window's.

#include "live/live_rig.h"
#include "rta/ui/rig_analyser.h"

#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "core/message_box.h"
#include "core/ui/qt_message_box.h"
#include "core/ui/small_dialogs.h"
#include "dsp/ui/trace_analyser_settings.h"
#include "graphics/info_header.h"
#include "graphics/ui/paint_box32.h"
#include "live/delay_suggestion.h"
#include "live/live_analyser_data.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/qt/virtual_keys.h"
#include "platform/sync/thread.h"
#include "platform/sync/waitable_object.h"
#include "rta/rta_engine.h"
#include "rta/rta_layout.h"
#include "rta/ui/live_delay_dialogs.h"
#include "rta/ui/rta_display_options.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_impulse_view.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_open.h"
#include "rta/ui/rta_readouts.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "rta/ui/through_menu.h"
#include "support/temp_dir.h"
#include "support/ui/x_keys.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"
#include "toolbars/ui/tb_ui_support.h"
#include "traces/cursor_state.h"
#include "traces/eq_trace.h"
#include "traces/file_info.h"
#include "traces/markers.h"
#include "traces/mem_trace.h"
#include "traces/mic_correction.h"
#include "traces/program_traces.h"
#include "traces/speaker_traces.h"
#include "traces/trace_environment.h"
#include "traces/trace_grid.h"
#include "traces/ui/trace_ui_hooks.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr std::int32_t kDeviceDelay = 137;

bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = 120s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        platform::ProcessMessages(std::chrono::milliseconds(5));
    }
    return true;
}

platform::VirtualDeviceSettings Device() {
    return DelayingDevice(kRate, kDeviceDelay, -60.0);
}

// An analyser in the transfer mode with its delay set to the device's.
struct Analyser {
    TempDir temp;
    OwnSets sets;
    TProgramTraces program;
    CardRig rig{kRate, Device(), 4.0};
    std::unique_ptr<TRTA> w;

    Analyser() {
        std::string language;
        for (int n = 0; n < 1900; ++n)
            language += "T" + std::to_string(n) + "\r\n";
        LoadLanguageText(language);
        GlobalSettings().Marker = {};
        for (double& f : GlobalSettings().Marker.FQ)
            f = -1.0;
        for (double& t : GlobalSettings().Marker.Time)
            t = -30000.0;
        program.LoadMarkers();
        GlobalSettings().Quicktrace.Editname = false;
        GlobalSettings().SumTrace.KillOnSum = false;
        const std::string ini = (temp / "ZORSettings140.ini").string();
        {
            platform::IniFile f(ini);
            f.WriteInteger("RTA", "Last Mode", 2);
            f.WriteInteger("RTA", "TAV", 16);
            f.WriteInteger("RTA", "Delay", kDeviceDelay);
            f.WriteFloat("RTA", "FQL", 20.0);
            f.WriteFloat("RTA", "FQH", 20000.0);
        }
        GlobalSettings().Einstellung.IsFastPC = true;
        rig.startFeeder();
        w = OpenRigAnalyser(rig, ini, kRate, RigTransferProgram(10), 1000, 700);
        w->Traces().traceFolder = (temp / "traces").string();
        std::filesystem::create_directories(temp / "traces");
    }
    ~Analyser() {
        w.reset();
        rig.stopFeeder();
        RTAMessInfo().Delay = 0;
        ProgramCursor().SelectedTrace = kSelectNone;
    }
    bool Settle() {
        const auto settled = [&] {
            std::array<TLiveTransferLine, kLiveLines> lines;
            if (!w->Engine().CopyLines(lines, 1000)) return false;
            for (int i = 0; i < kLiveLines - 1; ++i)
                if (lines[i].freq >= 100.0 && lines[i].count < 16 && !lines[i].ringFull)
                    return false;
            return true;
        };
        if (!PumpUntil(settled)) return false;
        const auto frames = w->FramesPainted();
        return PumpUntil([&] { return w->FramesPainted() > frames + 1; }, 30s);
    }
    TMemTrace& Trace(int n) { return *sets.traces[0][n - 1]; }
    TTBCustomItem& Item(const char* name) { return *w->Toolbars().Item(name); }
    // Quick trace 2 latched from the live curve and selected.
    void LatchAndSelectTrace2() {
        Item("MB2").Click();
        Item("QT2").Click();
    }
    std::size_t FilesStored() {
        std::size_t count = 0;
        for (const auto& e : std::filesystem::directory_iterator(temp / "traces"))
            count += e.is_regular_file() ? 1 : 0;
        return count;
    }
};

TEST(LiveAnalyserMemoryTraces, ButtonLatchesShowsHidesAndShiftOverwrites) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    TMemTrace& t = a.Trace(4);
    TTBCustomItem& mb4 = a.Item("MB4");
    ASSERT_EQ(t.GetState(), 0);
    // An empty trace latches: the live band list as it was drawn, named, stored and shown.
    mb4.Click();
    ASSERT_EQ(t.GetState(), 1);
    EXPECT_EQ(t.GetDisplayName(false), "T1018 4");
    const auto live = w.TransferPoints();
    ASSERT_EQ(t.GetBandCount(), kLiveLines);
    for (int i : {20, 100, 200, 300})
        EXPECT_EQ(t.GetBandPoint(i).mag, live[static_cast<std::size_t>(i)].magDb) << i;
    EXPECT_EQ(a.FilesStored(), 1u);
    EXPECT_TRUE(mb4.Checked());
    EXPECT_EQ(mb4.ImageIndex(), 3 * 4 + 8); // the loaded look of button 4
    // A stored trace is hidden, then shown again.
    mb4.Click();
    EXPECT_EQ(t.GetState(), 2);
    EXPECT_FALSE(mb4.Checked());
    mb4.Click();
    EXPECT_EQ(t.GetState(), 1);
    // Shift latches over it: a newer curve.
    const double first = t.GetInfo().DateTime;
    std::this_thread::sleep_for(20ms);
    ShiftDigitClick(&w, 4);
    EXPECT_GT(t.GetInfo().DateTime, first);
    // The key without Shift shows and hides it like the button.
    QTest::keyClick(&w, Qt::Key_4);
    EXPECT_EQ(t.GetState(), 2);
    QTest::keyClick(&w, Qt::Key_4);
    EXPECT_EQ(t.GetState(), 1);
}

// The pixels of an image in one colour.
int PixelsOfColour(const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == colour ? 1 : 0;
    return n;
}

TEST(LiveAnalyserMemoryTraces, LatchDrawsTheTraceOnTheBackground) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    const QColor colour = w.SchemeColour(27);
    const auto count = [&] { return PixelsOfColour(w.BackgroundBitmap(), colour); };
    const int before = count();
    ShiftDigitClick(&w, 1);
    ASSERT_EQ(a.Trace(1).GetState(), 1);
    const auto drawn = w.BackgroundsDrawn();
    ASSERT_TRUE(PumpUntil([&] { return w.BackgroundsDrawn() > drawn; }, 30s));
    const int shown = count();
    // A curve across the graph: at least one pixel per few columns.
    EXPECT_GT(shown, before + w.BackgroundBitmap().width() / 4);
    QTest::keyClick(&w, Qt::Key_1);
    const auto again = w.BackgroundsDrawn();
    ASSERT_TRUE(PumpUntil([&] { return w.BackgroundsDrawn() > again; }, 30s));
    EXPECT_EQ(count(), before);
}

// The silent box the live add shows when there is no stored trace to add to: answered by its
// button as the user does, and what it said kept.
struct LiveAddHints {
    std::vector<QStringList> seen;
    void AnswerNext() {
        QTimer::singleShot(0, [this] {
            auto* box = qobject_cast<TMBSilent*>(QApplication::activeModalWidget());
            if (!box) return;
            seen.push_back({box->windowTitle(), box->Message(), box->Panel1->text()});
            box->Panel1->click();
        });
    }
};

// Turning the live add on without a stored, shown and selected memory trace says what is
// missing.
TEST(LiveAnalyserMemoryTraces, TheLiveAddHintSaysWhatIsMissing) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    struct Case {
        const char* what;
        std::function<void()> step;
        int text;
    };
    const Case cases[] = {
        {"nothing stored", [] { ProgramCursor().SelectedTrace = 0; }, 1379},
        {"stored, the live curve selected",
         [&] {
             ShiftDigitClick(&w, 1);
             ProgramCursor().SelectedTrace = 0;
         },
         3170},
        {"stored but hidden",
         [&] {
             // The 1 key as X delivers it hides trace 1.
             QKeyEvent press(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, XDigitKeyCode(1), 0, 0,
                             QStringLiteral("1"));
             QApplication::sendEvent(&w, &press);
         },
         3171},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.step();
        LiveAddHints hints;
        hints.AnswerNext();
        a.Item("tbShowLiveADD").Click();
        ASSERT_EQ(hints.seen.size(), 1u);
        EXPECT_EQ(hints.seen[0][1].toStdString(), LanguageText(c.text));
    }
    EXPECT_EQ(a.Trace(1).GetState(), 2);
}

TEST(LiveAnalyserMemoryTraces, LiveAddSumsTheLiveCurveAndTheSelectedTrace) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    ShiftDigitClick(&w, 1);
    ASSERT_EQ(a.Trace(1).GetState(), 1);
    TRTATraces& traces = w.Traces();
    // Not computed while the live curve is the selected one.
    ProgramCursor().SelectedTrace = 0;
    auto frames = w.FramesPainted();
    ASSERT_TRUE(PumpUntil([&] { return w.FramesPainted() > frames + 1; }, 30s));
    EXPECT_FALSE(traces.MemTraceSelected());
    LiveAddHints hints;
    hints.AnswerNext();
    a.Item("tbShowLiveADD").Click();
    EXPECT_EQ(hints.seen.size(), 1u);
    a.Item("tbShowOptiTrace").Click();
    EXPECT_TRUE(a.Item("tbShowLiveADD").Checked());
    EXPECT_TRUE(a.Item("tbShowOptiTrace").Checked());
    ProgramCursor().SelectedTrace = kSelectQuickFirst; // memory trace 1
    frames = w.FramesPainted();
    ASSERT_TRUE(PumpUntil([&] { return w.FramesPainted() > frames + 1; }, 30s));
    ASSERT_TRUE(PumpUntil([&] { return traces.MemTraceSelected(); }, 30s));
    const TMemTrace* add = traces.LiveAddTrace();
    const TMemTrace* optimum = traces.OptimumTrace();
    ASSERT_NE(add, nullptr);
    ASSERT_NE(optimum, nullptr);
    ASSERT_EQ(add->GetState(), 1);
    EXPECT_TRUE(add->IsShown());
    EXPECT_TRUE(optimum->IsShown());
    // The live curve and the trace latched from it are the same response: in phase they add
    // to twice the magnitude (+6.02 dB), as do their magnitudes.
    const auto live = w.TransferPoints();
    const auto at = [](std::span<const TTracePoint> curve, double f) {
        const TTracePoint* best = nullptr;
        for (const TTracePoint& p : curve)
            if (p.freq > 0.0 &&
                (!best || std::fabs(std::log(p.freq / f)) < std::fabs(std::log(best->freq / f))))
                best = &p;
        return best ? best->mag : 0.0;
    };
    for (const double f : {500.0, 1000.0, 4000.0}) {
        const TTransferPoint* l = nullptr;
        for (const TTransferPoint& p : live)
            if (p.freq > 0.0 &&
                (!l || std::fabs(std::log(p.freq / f)) < std::fabs(std::log(l->freq / f))))
                l = &p;
        ASSERT_NE(l, nullptr);
        ASSERT_GT(l->magDb, 0.0);
        EXPECT_NEAR(20.0 * std::log10(at(add->GetData(false), f) / l->magDb), 6.02, 1.0) << f;
        EXPECT_NEAR(20.0 * std::log10(at(optimum->GetData(false), f) / l->magDb), 6.02, 1.0) << f;
    }
    // Drawn in the data pass: its colour is on the composed picture while it is shown.
    const QColor colour = w.SchemeColour(12);
    const auto pixels = [&] {
        const QImage& b = w.ComposeBitmap();
        int n = 0;
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x)
                n += b.pixelColor(x, y) == colour ? 1 : 0;
        return n;
    };
    EXPECT_GT(pixels(), w.ComposeBitmap().width() / 4);
    a.Item("tbShowLiveADD").Click();
    a.Item("tbShowOptiTrace").Click();
    frames = w.FramesPainted();
    ASSERT_TRUE(PumpUntil([&] { return w.FramesPainted() > frames + 1; }, 30s));
    EXPECT_LT(pixels(), w.ComposeBitmap().width() / 4);
    ProgramCursor().SelectedTrace = 0;
}

TEST(LiveAnalyserMemoryTraces, LiveAddWithoutAStoredTraceSaysWhatIsMissing) {
    Analyser a;
    TRTA& w = *a.w;
    ProgramCursor().SelectedTrace = 0;
    const auto frames = w.FramesPainted();
    ASSERT_TRUE(PumpUntil([&] { return w.FramesPainted() > frames + 1; }, 30s));
    ASSERT_FALSE(w.Traces().MemTraceSelected());
    const QStringList hint{"T1381", "T1379", "T830"};
    LiveAddHints hints;
    // The menu item shows the live add and says a stored trace is needed.
    hints.AnswerNext();
    a.Item("tbShowLiveADD").Click();
    ASSERT_EQ(hints.seen.size(), 1u);
    EXPECT_EQ(hints.seen[0], hint);
    EXPECT_TRUE(a.Item("tbShowLiveADD").Checked());
    // The L key hides it again, with the same hint.
    hints.AnswerNext();
    QTest::keyClick(&w, Qt::Key_L);
    ASSERT_EQ(hints.seen.size(), 2u);
    EXPECT_EQ(hints.seen[1], hint);
    EXPECT_FALSE(a.Item("tbShowLiveADD").Checked());
    // With a stored trace selected nothing is missing: no box.
    ShiftDigitClick(&w, 1);
    ASSERT_EQ(a.Trace(1).GetState(), 1);
    ProgramCursor().SelectedTrace = kSelectQuickFirst;
    ASSERT_TRUE(PumpUntil([&] { return w.Traces().MemTraceSelected(); }, 30s));
    hints.AnswerNext();
    a.Item("tbShowLiveADD").Click();
    EXPECT_EQ(hints.seen.size(), 2u);
    EXPECT_TRUE(a.Item("tbShowLiveADD").Checked());
    QCoreApplication::processEvents(); // the unused answer finds no box
    ProgramCursor().SelectedTrace = 0;
}

TEST(LiveAnalyserMemoryTraces, CancelledNameOrBusyLiveDataLatchNothing) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    TRTATraces& traces = w.Traces();
    // The name dialog cancelled: the trace keeps what it had and no file is written.
    GlobalSettings().Quicktrace.Editname = true;
    traces.askName = [](const std::string&) { return std::optional<std::string>(); };
    EXPECT_FALSE(traces.AssignToMemTrace(2, false));
    EXPECT_EQ(a.Trace(2).GetState(), 0);
    EXPECT_EQ(a.FilesStored(), 0u);
    traces.askName = [](const std::string& proposed) {
        return std::optional<std::string>(proposed + " edited");
    };
    ASSERT_TRUE(traces.AssignToMemTrace(2, false));
    EXPECT_EQ(a.Trace(2).GetDisplayName(false), "T1018 2 edited");
    EXPECT_EQ(a.FilesStored(), 1u);
    GlobalSettings().Quicktrace.Editname = false;

    // Another thread holds the live data past the latch's wait: nothing is latched or stored.
    std::atomic<bool> held{false}, done{false};
    platform::Mutex& lock = w.Engine().Data().NeedsData();
    std::thread holder([&] {
        if (!platform::WaitForSingle(lock, 10000).Acquired()) return;
        held = true;
        while (!done)
            std::this_thread::sleep_for(5ms);
        lock.Release();
    });
    ASSERT_TRUE(PumpUntil([&] { return held.load(); }, 30s));
    EXPECT_FALSE(traces.AssignToMemTrace(3, false));
    done = true;
    holder.join();
    EXPECT_EQ(a.Trace(3).GetState(), 0);
    EXPECT_EQ(a.FilesStored(), 1u);
}

TEST(LiveAnalyserMemoryTraces, SumsOfTheShownTraces) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    TMemTrace& sum = *a.sets.sums[0];
    for (int n : {1, 2, 3})
        ShiftDigitClick(&w, n);
    QTest::keyClick(&w, Qt::Key_2); // trace 2 hidden: not a member
    ASSERT_EQ(a.Trace(2).GetState(), 2);
    // Shift+0: the sum (the average in dB) of traces 1 and 3.
    ShiftDigitClick(&w, 0);
    EXPECT_EQ(w.Traces().SumMask(), 0b101);
    EXPECT_EQ(sum.GetSumMode(), 2);
    ASSERT_EQ(sum.GetState(), 1);
    EXPECT_TRUE(a.Item("tbiSumme").Checked());
    // Named by its kind; the sum button's hint gives the kind and the members.
    EXPECT_EQ(sum.GetInfo().Name.Get(), LanguageText(1060));
    EXPECT_EQ(a.Item("tbiSumme").Hint(), LanguageText(1060) + "\r" +
                                             a.Trace(1).GetDisplayName(false) + "\r" +
                                             a.Trace(3).GetDisplayName(false));
    // Per grid point the geometric mean of the members' magnitudes over the levels they are drawn
    // against (their average in dB). The magnitude each is drawn against: its zero reference, else
    // its reference level.
    const auto drawnAgainst = [&](int n) {
        const double zero = a.Trace(n).GetInfo().ZeroRef;
        return zero > 0.0 ? zero : a.Trace(n).GetRefLevel();
    };
    const double r1 = drawnAgainst(1), r3 = drawnAgainst(3);
    std::array<TTracePoint, kTraceGridPoints> g1{}, g3{};
    ASSERT_EQ(a.Trace(1).GetGridCurve(g1), kGridOk);
    ASSERT_EQ(a.Trace(3).GetGridCurve(g3), kGridOk);
    const auto points = sum.GetData(false);
    ASSERT_GE(points.size(), kTraceGridPoints - 1);
    int compared = 0;
    for (std::size_t i = 0; i + 1 < kTraceGridPoints; ++i) {
        const TTracePoint& s = points[i];
        const TTracePoint &m1 = g1[i], &m3 = g3[i];
        if (!(s.freq >= 200.0 && s.freq <= 10000.0) || !(m1.mag > 0.0) || !(m3.mag > 0.0)) continue;
        EXPECT_NEAR(s.mag, std::sqrt(m1.mag / r1 * m3.mag / r3), 1e-9 * s.mag) << s.freq;
        ++compared;
    }
    EXPECT_GT(compared, 100);
    // 0 hides and shows the sum; 9 hides everything shown, then shows it all.
    QTest::keyClick(&w, Qt::Key_0);
    EXPECT_EQ(sum.GetState(), 2);
    QTest::keyClick(&w, Qt::Key_0);
    EXPECT_EQ(sum.GetState(), 1);
    QTest::keyClick(&w, Qt::Key_9);
    for (int n : {1, 2, 3})
        EXPECT_EQ(a.Trace(n).GetState(), 2) << n;
    EXPECT_EQ(sum.GetState(), 2);
    // Ctrl+0 without a shown trace: no complex sum (the sum is off), and it is hidden.
    QTest::keyClick(&w, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(sum.GetSumMode(), kSumOff);
    EXPECT_FALSE(sum.IsShown());
    QTest::keyClick(&w, Qt::Key_9);
    EXPECT_EQ(a.Trace(1).GetState(), 1);
    // Kill on Sum: after the sum the members are hidden.
    a.Item("tbKillOnSum").Click();
    ASSERT_TRUE(GlobalSettings().SumTrace.KillOnSum);
    ShiftDigitClick(&w, 0);
    EXPECT_EQ(sum.GetState(), 1);
    for (int n : {1, 2, 3})
        EXPECT_EQ(a.Trace(n).GetState(), 2) << n;
    // Clearing empties the eight, their flags and the sum.
    a.Item("tbClearAll").Click();
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(a.Trace(n).GetState(), 0) << n;
    EXPECT_EQ(sum.GetState(), 0);
    EXPECT_EQ(w.Traces().SumMask(), 0);
}

// "Import CSV" from trace 3's menu goes the way of a latch: the name dialog, the trace out of the
// sum (rebuilt of the others), its file; the lines that make no point are refused and counted.
TEST(LiveAnalyserMemoryTraces, CsvImportStoresTheTraceLikeALatch) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    TMemTrace& sum = *a.sets.sums[0];
    for (int n : {1, 3})
        ShiftDigitClick(&w, n);
    ShiftDigitClick(&w, 0);
    ASSERT_EQ(w.Traces().SumMask(), 0b101);
    const std::size_t stored = a.FilesStored();

    const std::string file = (a.temp / "curve.csv").string();
    writeFile(file, "100,0,0\r\n5000,1e308,0\r\n-10,0,0\r\n1000,-6.0206,90\r\nnan,nan,nan\r\n"
                    "500,0,0\r\n2000,-20,45\r\n");
    TraceUi& ui = GetTraceUi();
    const TraceUi before = ui;
    ui.OpenDialog = [&](const FileDialogRequest&) { return std::optional<std::string>(file); };
    GlobalSettings().Quicktrace.Editname = true;
    std::string asked;
    w.Traces().askName = [&](const std::string& proposed) {
        asked = proposed;
        return std::optional<std::string>(proposed + " edited");
    };
    std::vector<MessageBoxRequest> boxes;
    const MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
        boxes.push_back(r);
        return r.buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    });
    w.Traces().PrepareButtonMenu(3);
    a.Item("aImportCSV").Click();
    SetMessageBoxHandler(previous);
    GlobalSettings().Quicktrace.Editname = false;
    ui = before;

    EXPECT_EQ(asked, "curve");
    TMemTrace& t = a.Trace(3);
    EXPECT_EQ(t.GetDisplayName(false), "curve edited");
    EXPECT_EQ(t.GetState(), 1);
    const auto points = t.GetData(false);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0].freq, 100.0);
    EXPECT_EQ(points[1].freq, 1000.0);
    EXPECT_EQ(points[2].freq, 2000.0);
    EXPECT_NEAR(points[2].mag, 0.1, 1e-15);
    // Out of the sum, which now holds trace 1 alone: its magnitudes over its reference level.
    EXPECT_EQ(w.Traces().SumMask(), 0b001);
    std::array<TTracePoint, kTraceGridPoints> g1{};
    ASSERT_EQ(a.Trace(1).GetGridCurve(g1), kGridOk);
    const double zero = a.Trace(1).GetInfo().ZeroRef;
    const double r1 = zero > 0.0 ? zero : a.Trace(1).GetRefLevel();
    const auto summed = sum.GetData(false);
    int compared = 0;
    for (std::size_t i = 0; i + 1 < kTraceGridPoints && i < summed.size(); ++i) {
        if (!(summed[i].freq >= 200.0 && summed[i].freq <= 10000.0) || !(g1[i].mag > 0.0)) continue;
        EXPECT_NEAR(summed[i].mag, g1[i].mag / r1, 1e-9 * summed[i].mag) << summed[i].freq;
        ++compared;
    }
    EXPECT_GT(compared, 100);
    // Saved under its default name.
    const std::string saved = t.DefaultFileName(w.Traces().traceFolder);
    ASSERT_TRUE(std::filesystem::exists(saved)) << saved;
    EXPECT_EQ(std::filesystem::path(saved).parent_path(), a.temp / "traces");
    EXPECT_EQ(a.FilesStored(), stored + 1);
    TMemTrace reloaded(3);
    ASSERT_EQ(reloaded.LoadFromFile(saved), 0);
    EXPECT_EQ(reloaded.GetData(false).size(), 4u);
    // What was refused, then the overwrite question.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "T1137");
    EXPECT_NE(boxes[0].text.find(file), std::string::npos);
    EXPECT_NE(boxes[0].text.find("2760"), std::string::npos);
    EXPECT_EQ(boxes[1].buttons, MessageButtons::YesNo);
}

TEST(LiveAnalyserMemoryTraces, SelectedTraceWalksTheShownCurvesAndTakesTheGain) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    std::int32_t& selected = ProgramCursor().SelectedTrace;
    // No overlay shown (an earlier test may have left one): it would be a target of its own.
    GlobalSettings().Anzeige.OverlayAn = false;
    ShiftDigitClick(&w, 1);
    ShiftDigitClick(&w, 3);
    w.Traces().SelectTrace(0);
    ASSERT_EQ(selected, 0);
    struct Step {
        Qt::Key key;
        std::int32_t expected;
    };
    // T: 0 -> (trace-manager and stored curves that are not there) -> 20 -> 22 -> back to 0.
    const Step steps[] = {{Qt::Key_T, 20}, {Qt::Key_T, 22}, {Qt::Key_T, 0}};
    for (const Step& s : steps) {
        QTest::keyClick(&w, s.key);
        EXPECT_EQ(selected, s.expected);
    }
    EXPECT_TRUE(a.Item("Main1").Checked());
    EXPECT_FALSE(a.Item("QT2").Visible());
    EXPECT_TRUE(a.Item("QT3").Visible());
    // The live curve hidden while selected: the selection moves to the first shown trace, and
    // the next pass draws no pixel of the live curve's colour.
    // Outside the label lines at the top of each pane (the hidden main curve and its phase are
    // named there, in colours the scheme may share with the live curve).
    const int labels = 2 * QFontMetrics(w.font()).height();
    const auto liveColour = [&] {
        const QImage& img = w.ComposeBitmap();
        const int lower = w.Layout().boxBottom;
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            if (y >= labels && !(y >= lower && y < lower + labels))
                for (int x = 0; x < img.width(); ++x)
                    n += img.pixelColor(x, y) == w.SchemeColour(2) ? 1 : 0;
        return n;
    };
    EXPECT_GT(liveColour(), w.ComposeBitmap().width() / 4);
    QTest::keyClick(&w, Qt::Key_AsciiCircum);
    EXPECT_TRUE(w.Traces().MainHidden());
    const auto frames = w.FramesPainted();
    ASSERT_TRUE(PumpUntil([&] { return w.FramesPainted() > frames + 1; }, 30s));
    EXPECT_EQ(liveColour(), 0);
    EXPECT_EQ(selected, 20);
    EXPECT_TRUE(a.Item("QT1").Checked());
    // With a stored curve selected, PgUp and Z change its gain, not the live curve's offset.
    const std::int32_t liveOffset = w.Engine().Settings().LevelOffsetTransfer;
    const double gain = a.Trace(1).GetGain();
    QTest::keyClick(&w, Qt::Key_PageUp);
    EXPECT_EQ(a.Trace(1).GetGain(), std::lround(gain) + 1);
    QTest::keyClick(&w, Qt::Key_Z);
    EXPECT_EQ(a.Trace(1).GetGain(), 0.0);
    EXPECT_EQ(w.Engine().Settings().LevelOffsetTransfer, liveOffset);
    // Hiding the selected trace moves the selection on.
    QTest::keyClick(&w, Qt::Key_1);
    EXPECT_EQ(selected, 22);
}

// With a stored curve selected the cursor sits on it: the header's centre line names that curve.
TEST(LiveAnalyserMemoryTraces, TheCursorReadoutNamesTheStoredCurveItSitsOn) {
    struct Row {
        const char* what;
        std::function<void(Analyser&)> store; // the user stores the curve and shows it
        const char* select;                   // the item of the cursor's menu
        std::int32_t code;                    // the selection it makes
        std::function<std::string(Analyser&)> name;
    };
    const Row rows[] = {
        {"quick trace 2", [](Analyser& a) { ShiftDigitClick(a.w.get(), 2); }, "QT2",
         kSelectQuickFirst + 1, [](Analyser& a) { return a.Trace(2).GetDisplayName(false); }},
        {"the sum",
         [](Analyser& a) {
             ShiftDigitClick(a.w.get(), 1);
             ShiftDigitClick(a.w.get(), 3);
             ShiftDigitClick(a.w.get(), 0);
         },
         "QTSum", kSelectSum, [](Analyser& a) { return a.sets.sums[0]->GetDisplayName(false); }},
        {"the EQ curve",
         [](Analyser& a) {
             a.program.CreateEQTrace(kRate);
             ASSERT_GE(PEQTrace()->AddSection(1000.0, 3.0, 2.0), 0);
             if (!PEQTrace()->IsShown()) a.Item("aShowPeq").Click();
         },
         "cPEQ", kSelectEQ, [](Analyser&) { return PEQTrace()->GetDisplayName(false); }},
        {"the memory trace", [](Analyser& a) { QTest::keyClick(a.w.get(), Qt::Key_F5); }, "Memory1",
         kSelectMemory, [](Analyser&) { return LanguageText(477); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Analyser a;
        TRTA& w = *a.w;
        ASSERT_TRUE(a.Settle());
        r.store(a);
        // The user picks the curve in the cursor's menu.
        ClickThroughMenu(
            w, "Cursormode1", [] {}, r.select);
        ASSERT_EQ(ProgramCursor().SelectedTrace, r.code);
        const std::string name = r.name(a);
        ASSERT_FALSE(name.empty());
        const auto frames = w.FramesPainted();
        const bool named = PumpUntil(
            [&] {
                return w.FramesPainted() > frames + 2 && w.InfoHeader() &&
                       w.InfoHeader()->CentreText() == name;
            },
            60s);
        EXPECT_TRUE(named) << "header: \"" << (w.InfoHeader() ? w.InfoHeader()->CentreText() : "")
                           << "\", expected " << name;
    }
}

// A stored curve named in the header's centre by the transfer mode's cursor is not shown in a band
// mode: after the switch the centre names the live bars before the band cursor is ever moved.
TEST(LiveAnalyserMemoryTraces, AfterAModeSwitchTheHeaderNamesTheLiveCurve) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    ShiftDigitClick(a.w.get(), 1);
    ClickThroughMenu(
        w, "Cursormode1", [] {}, "QT1");
    ASSERT_EQ(ProgramCursor().SelectedTrace, kSelectQuickFirst);
    const std::string stored = a.Trace(1).GetDisplayName(false);
    ASSERT_TRUE(PumpUntil([&] { return w.InfoHeader()->CentreText() == stored; }, 60s));
    // The 1/10-octave bars, from the mode bar.
    a.Item("rta10").Click();
    ASSERT_EQ(LiveAnalyserMode(&w), 3);
    const auto frames = w.FramesPainted();
    ASSERT_TRUE(PumpUntil([&] { return w.FramesPainted() > frames + 2; }, 60s));
    // The live curve (text 476) of the channel the bars show: the measurement channel
    // (text 861) alone here.
    ASSERT_EQ(w.Engine().Program().levelChannels & 3, 2);
    EXPECT_EQ(w.InfoHeader()->CentreText(), LanguageText(476) + " " + LanguageText(861));
}

TEST(LiveAnalyserMemoryTraces, MarkersToggleAndSetAtTheCursor) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    TProgramTraces& p = a.program;
    // The marker menu lists the five markers, named, before any is set.
    for (const char* name : {"Marker1", "Marker2", "Marker3", "Marker4", "marker5"}) {
        EXPECT_TRUE(a.Item(name).Visible()) << name;
        EXPECT_TRUE(a.Item(name).Enabled()) << name;
        EXPECT_EQ(a.Item(name).Caption().rfind("T137 ", 0), 0u) << name;
    }
    QTest::mouseClick(w.malen, Qt::LeftButton, Qt::NoModifier, QPoint(400, 20));
    const double f = ProgramCursor().CursorRecord.Frequency;
    ASSERT_GT(f, 20.0);
    // Ctrl+1: marker 1 has no value yet, so it is set at the cursor and shown.
    QTest::keyClick(&w, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(p.FQMarkers[0].GetValue(), f);
    EXPECT_TRUE(p.FQMarkers[0].IsActive());
    EXPECT_TRUE(a.Item("Marker1").Checked());
    EXPECT_EQ(a.Item("Marker1").Caption(), "T137 1" + p.FQMarkers[0].GetLabel());
    // It is drawn on the background: its colour at its column.
    const auto drawn = w.BackgroundsDrawn();
    ASSERT_TRUE(PumpUntil([&] { return w.BackgroundsDrawn() > drawn; }, 30s));
    const RTASettings& s = w.Engine().Settings();
    const auto x = FrequencyMarkerColumn(f, s.FreqLow, s.FreqHigh, w.BackgroundBitmap().width());
    ASSERT_TRUE(x);
    int marked = 0;
    for (int y = 0; y < w.BackgroundBitmap().height(); ++y)
        marked += w.BackgroundBitmap().pixelColor(*x, y) == w.SchemeColour(11) ? 1 : 0;
    EXPECT_GT(marked, w.BackgroundBitmap().height() / 4);
    // Ctrl+1 again hides it and keeps its value.
    QTest::keyClick(&w, Qt::Key_1, Qt::ControlModifier);
    EXPECT_FALSE(p.FQMarkers[0].IsActive());
    EXPECT_EQ(p.FQMarkers[0].GetValue(), f);
    // Alt+2 sets marker 2 at a new cursor position.
    QTest::mouseClick(w.malen, Qt::LeftButton, Qt::NoModifier, QPoint(700, 20));
    const double f2 = ProgramCursor().CursorRecord.Frequency;
    QTest::keyClick(&w, Qt::Key_2, Qt::AltModifier);
    EXPECT_EQ(p.FQMarkers[1].GetValue(), f2);
    EXPECT_TRUE(p.FQMarkers[1].IsActive());
    a.Item("cClearMarker").Click();
    for (const TFQMarker& m : p.FQMarkers)
        EXPECT_FALSE(m.HasValue());
}

TEST(LiveAnalyserMemoryTraces, ModeMemoryTraceKeysAndTheMainWindowsRoute) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    QTest::keyClick(&w, Qt::Key_F5);
    const TMemTrace* memory = w.TransferMemTrace();
    ASSERT_NE(memory, nullptr);
    ASSERT_TRUE(memory->IsShown());
    // F6 hides and shows the mode's memory trace.
    QTest::keyClick(&w, Qt::Key_F6);
    EXPECT_FALSE(memory->IsShown());
    QTest::keyClick(&w, Qt::Key_F6);
    EXPECT_TRUE(memory->IsShown());
    // The main window's key route: platform codes straight to the handler.
    EXPECT_TRUE(LiveAnalyserKeyDown(&w, '5', platform::kShiftState));
    EXPECT_EQ(a.Trace(5).GetState(), 1);
    // Z: the live curve's offset to 0 dB.
    w.Traces().SelectTrace(0);
    QTest::keyClick(&w, Qt::Key_PageUp);
    ASSERT_NE(w.Engine().Settings().LevelOffsetTransfer, 0);
    QTest::keyClick(&w, Qt::Key_Z);
    EXPECT_EQ(w.Engine().Settings().LevelOffsetTransfer, 0);
}

TEST(LiveAnalyserMemoryTraces, CalibrationEqFlattensTheBandsOrIsRefused) {
    Analyser a;
    TRTA& w = *a.w;
    QTest::keyClick(&w, Qt::Key_F2);
    ASSERT_EQ(w.Engine().LiveMode(), kModeRta10);
    const auto levelsFilled = [&] {
        const auto& l = w.LastBandLevels();
        if (w.Engine().RunningMode() != kModeRta10 || l.size() < 12) return false;
        for (std::size_t k = 1; k < 12; ++k)
            if (!(l[k].mean > 0.0)) return false;
        return true;
    };
    ASSERT_TRUE(PumpUntil(levelsFilled));
    std::vector<MessageBoxRequest> said;
    const MessageBoxHandler before = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
        said.push_back(r);
        return MessageAnswer::Ok;
    });
    // Without levels (the data just cleared) there is no reference band: refused, with a word.
    platform::SendMessage(w.Handle(), platform::WM_VIEWCMD, kViewClearData, 0);
    EXPECT_FALSE(w.Traces().CalibrateBands(kModeRta10));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].text, "T1800");
    ASSERT_TRUE(PumpUntil(levelsFilled));
    // With levels: every band gets the power ratio to the 1 kHz band in dB, the menu item runs it.
    const std::vector<BandLevel> levels = w.LastBandLevels();
    const auto& bands = w.Engine().Bands();
    std::size_t ref = 0;
    while (bands[ref].centre < 990.0)
        ++ref;
    a.Item("tbEQ10").Click();
    EXPECT_EQ(said.size(), 1u);
    for (std::size_t k = 0; k + 1 < levels.size() && k < bands.size(); ++k)
        EXPECT_NEAR(bands[k].correction,
                    10.0 * std::log10(levels[ref + 1].mean / levels[k + 1].mean), 1e-9)
            << bands[k].centre;
    EXPECT_EQ(bands[ref].correction, 0.0);
    EXPECT_EQ(GlobalSettings().EQCorr10[0], bands[0].correction);
    SetMessageBoxHandler(before);
    GlobalSettings().EQCorr10 = {};
}

TEST(LiveAnalyserCommandItems, DelayMenuWindowPhaseAndPeakItems) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    TRTAEngine& e = w.Engine();
    // "Cursor to delay": the impulse cursor 24 samples after the zero point moves the delay by
    // 24 samples and itself back to the zero point.
    const std::int32_t b = e.Settings().ImpulseSize;
    e.Cursor().pos = b / 4 + 24;
    a.Item("ZeitDelay").Click();
    EXPECT_EQ(e.DelaySamples(), kDeviceDelay + 24);
    EXPECT_EQ(e.Cursor().pos, b / 4);
    // A single delay measurement brings the delay back to the device's.
    a.Item("TBDASINGLE").Click();
    ASSERT_TRUE(PumpUntil([&] { return std::abs(e.DelaySamples() - kDeviceDelay) <= 1; }, 60s))
        << e.DelaySamples();
    // The delay assist switches and the jitter.
    ASSERT_NE(e.Program().delayMode, 3);
    a.Item("TBDAAUTO").Click();
    EXPECT_EQ(e.Program().delayMode, 3);
    EXPECT_TRUE(a.Item("TBDAAUTO").Checked());
    a.Item("TBDAWARN").Click();
    EXPECT_EQ(e.Program().delayMode, 4);
    EXPECT_FALSE(a.Item("TBDAAUTO").Checked());
    a.Item("TBDAWARN").Click();
    EXPECT_EQ(e.Program().delayMode, 1);
    a.Item("tbJ2").Click();
    EXPECT_EQ(e.Settings().Jitter, 2);
    EXPECT_TRUE(a.Item("tbJ2").Checked());
    // The analysis window of the transfer mode reaches the threads.
    a.Item("black2").Click();
    EXPECT_EQ(e.Program().windowTransfer, 4);
    EXPECT_EQ(e.Data().requestedWindowShape.load(), 4);
    EXPECT_TRUE(a.Item("black2").Checked());
    a.Item("hann2").Click();
    EXPECT_EQ(e.Data().requestedWindowShape.load(), 2);
    // The phase display: group delay +/- 2 ms.
    a.Item("gd3").Click();
    EXPECT_TRUE(a.Item("gd3").Checked());
    EXPECT_FALSE(a.Item("Normal1").Checked());
    a.Item("Normal1").Click();
    // The lasting cursor on the peak is kept for the transfer mode.
    a.Item("FestAufPeak").Click();
    EXPECT_TRUE(e.Settings().CursorToPeakTransfer);
    EXPECT_TRUE(e.Cursor().toPeak);
    a.Item("FestAufPeak").Click();
    EXPECT_FALSE(e.Settings().CursorToPeakTransfer);
    // The inverted live curve: the header and the readout say so.
    a.Item("aFlipMain").Click();
    EXPECT_EQ(RTAMessInfo().Inverted, 1);
    const auto frames = w.FramesPainted();
    ASSERT_TRUE(PumpUntil([&] { return w.FramesPainted() > frames + 1; }, 30s));
    a.Item("aFlipMain").Click();
    EXPECT_EQ(RTAMessInfo().Inverted, 0);
}

TEST(LiveAnalyserCommandItems, WeightingAddsTheBandsWeightToItsLevel) {
    Analyser a;
    TRTA& w = *a.w;
    QTest::keyClick(&w, Qt::Key_F2);
    const auto levels = [&] {
        const auto& l = w.LastBandLevels();
        return w.Engine().RunningMode() == kModeRta10 && l.size() >= 12 && l[2].mean > 0.0;
    };
    ASSERT_TRUE(PumpUntil(levels));
    // The level less the power it comes from: offset, correction and weight.
    const auto extra = [&](int k) {
        const BandLevel& l = w.LastBandLevels()[static_cast<std::size_t>(k)];
        return l.level - 10.0 * std::log10(l.mean / w.Engine().BandReference());
    };
    std::vector<double> before;
    for (int k = 1; k < 12; ++k)
        before.push_back(extra(k));
    a.Item("tbBewertungA").Click();
    EXPECT_EQ(w.Traces().WeightingMode(), 2);
    EXPECT_TRUE(a.Item("tbBewertungA").Checked());
    const auto frames = w.FramesPainted();
    ASSERT_TRUE(PumpUntil([&] { return levels() && w.FramesPainted() > frames + 1; }));
    const auto& bands = w.Engine().Bands();
    for (int k = 1; k < 12; ++k)
        EXPECT_NEAR(extra(k) - before[static_cast<std::size_t>(k - 1)],
                    bands[static_cast<std::size_t>(k - 1)].aWeighting, 1e-9)
            << bands[static_cast<std::size_t>(k - 1)].centre;
    a.Item("tbBewertungNone").Click();
    EXPECT_EQ(w.Traces().WeightingMode(), 0);
}

TEST(LiveAnalyserCommandItems, EqHandlesAreGrabbedDraggedAndLetGo) {
    Analyser a;
    TRTA& w = *a.w;
    a.program.CreateEQTrace(kRate);
    TEQTrace& eq = *PEQTrace();
    ASSERT_GE(eq.AddSection(1000.0, 0.0, 2.0), 0);
    ASSERT_TRUE(a.Settle());
    a.Item("aShowPeq").Click();
    ASSERT_TRUE(eq.IsShown());
    const auto drawn = w.BackgroundsDrawn();
    ASSERT_TRUE(
        PumpUntil([&] { return w.BackgroundsDrawn() > drawn && !eq.Handles().empty(); }, 30s));
    const TEQHandleRect h = eq.Handles()[0];
    const QPoint centre((h.Left + h.Right) / 2, (h.Top + h.Bottom) / 2);
    // Hovering over the handle grabs it; pressing drags gain and frequency; letting go puts
    // the cursor on the section.
    const auto hover = [&](QPoint at) {
        QMouseEvent e(QEvent::MouseMove, QPointF(at), w.malen->mapToGlobal(QPointF(at)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w.malen, &e);
    };
    ASSERT_TRUE(w.malen->hasMouseTracking());
    hover(centre);
    EXPECT_EQ(w.Traces().PeqState(), 1);
    QTest::mousePress(w.malen, Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(w.Traces().PeqState(), 2);
    const double gain = eq.SectionGain(0);
    QMouseEvent move(QEvent::MouseMove, QPointF(centre.x(), centre.y() - 40),
                     w.malen->mapToGlobal(QPointF(centre.x(), centre.y() - 40)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.malen, &move);
    EXPECT_GT(eq.SectionGain(0), gain);
    QTest::mouseRelease(w.malen, Qt::LeftButton, Qt::NoModifier,
                        QPoint(centre.x(), centre.y() - 40));
    EXPECT_EQ(w.Traces().PeqState(), 0);
    EXPECT_NEAR(ProgramCursor().CursorRecord.Frequency, eq.SectionFrequency(0), 1e-9);
    // Away from the handles nothing is grabbed.
    hover(QPoint(5, w.malen->height() - 5));
    EXPECT_EQ(w.Traces().PeqState(), 0);
}

// A zoom band dragged with the right button from a quarter of the graph to beyond its right
// edge (over the strip beside it) ends at the graph's last pixel: the new upper limit is the
// frequency of that pixel on the old axis, 20 Hz .. 20 kHz; a band let go inside the graph sets
// the frequencies of its two ends.
TEST(LiveAnalyserCommandItems, AZoomBandEndsAtTheGraphsEdge) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    const auto press = [&](QPoint at, Qt::MouseButtons held, QEvent::Type type) {
        QMouseEvent e(type, QPointF(at), w.malen->mapToGlobal(QPointF(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::RightButton, held,
                      Qt::NoModifier);
        QApplication::sendEvent(w.malen, &e);
    };
    const int width = w.malen->width();
    const int y = w.Layout().upperHeight / 2;
    // The frequency of pixel x on the axis from 20 Hz to 20 kHz, worked out here.
    const auto frequencyOf = [&](int x) {
        return std::round(20.0 * std::pow(1000.0, static_cast<double>(x) / width));
    };
    const struct {
        int from, to;
        double low, high;
    } bands[] = {{width / 4, width + 150, frequencyOf(width / 4), frequencyOf(width - 1)}};
    for (const auto& b : bands) {
        w.Engine().Settings().FreqLow = 20.0;
        w.Engine().Settings().FreqHigh = 20000.0;
        press(QPoint(b.from, y), Qt::RightButton, QEvent::MouseButtonPress);
        press(QPoint(b.to, y), Qt::RightButton, QEvent::MouseMove);
        press(QPoint(b.to, y), Qt::NoButton, QEvent::MouseButtonRelease);
        EXPECT_EQ(w.Engine().Settings().FreqLow, b.low);
        EXPECT_EQ(w.Engine().Settings().FreqHigh, b.high);
    }
    // On the transfer mode's linear axis the band's ends are read on that axis.
    a.Item("aLinSkala").Click();
    ASSERT_FALSE(w.IsLogAxis());
    w.Engine().Settings().FreqLow = 20.0;
    w.Engine().Settings().FreqHigh = 20000.0;
    const auto linearOf = [&](int x) {
        return std::round(20.0 + 19980.0 * static_cast<double>(x) / width);
    };
    press(QPoint(width / 4, y), Qt::RightButton, QEvent::MouseButtonPress);
    press(QPoint(3 * width / 4, y), Qt::RightButton, QEvent::MouseMove);
    press(QPoint(3 * width / 4, y), Qt::NoButton, QEvent::MouseButtonRelease);
    EXPECT_EQ(w.Engine().Settings().FreqLow, linearOf(width / 4));
    EXPECT_EQ(w.Engine().Settings().FreqHigh, linearOf(3 * width / 4));
}

TEST(LiveAnalyserMemoryTraces, ModeMemoryTraceAndTraceSixSavedAndLoadedThroughTheFileDialogs) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    const std::string saved = (a.temp / "latched.QLD").string();
    TraceUi& ui = GetTraceUi();
    const TraceUi before = ui;
    ui.SaveDialog = [&](const FileDialogRequest&) { return std::optional<std::string>(saved); };
    ui.OpenDialog = [&](const FileDialogRequest&) { return std::optional<std::string>(saved); };
    ui.ShowFileInfo = nullptr;
    QTest::keyClick(&w, Qt::Key_F5);
    ASSERT_NE(w.TransferMemTrace(), nullptr);
    a.Item("aSaveMemTrace").Click();
    ASSERT_TRUE(std::filesystem::exists(saved));
    // The file goes into memory trace 6 through its menu, shown, with the curve that was saved.
    w.Traces().PrepareButtonMenu(6);
    a.Item("aLoadQT").Click();
    EXPECT_EQ(a.Trace(6).GetState(), 1);
    EXPECT_EQ(a.Trace(6).GetBandCount(), w.TransferMemTrace()->GetBandCount());
    EXPECT_EQ(a.Trace(6).GetBandPoint(150).mag, w.TransferMemTrace()->GetBandPoint(150).mag);
    // Trace 6 saved under its own name through its menu (opened again: now it has a curve).
    const std::string six = (a.temp / "six.QLD").string();
    ui.SaveDialog = [&](const FileDialogRequest&) { return std::optional<std::string>(six); };
    w.Traces().PrepareButtonMenu(6);
    ASSERT_TRUE(a.Item("MB1Save").Enabled());
    a.Item("MB1Save").Click();
    EXPECT_TRUE(std::filesystem::exists(six));
    ui = before;
}

// A damaged curve file (a band list whose magnitudes are not numbers) chosen in "Load curve" or
// in a quick trace's "Load from file" is refused and the user is told so, as the transfer window
// tells it: text 715 under the file's path. The traces stay as they were.
TEST(LiveAnalyserMemoryTraces, ADamagedFileChosenToLoadIsRefusedAloud) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    const std::string damaged = (a.temp / "damaged.QLD").string();
    TraceUi& ui = GetTraceUi();
    const TraceUi before = ui;
    struct Told {
        std::string text, caption;
        MessageIcon icon;
    };
    std::vector<Told> told;
    ui.ShowMessage = [&](const std::string& text, const std::string& caption, MessageIcon icon) {
        told.push_back({text, caption, icon});
    };
    ui.SaveDialog = [&](const FileDialogRequest&) { return std::optional<std::string>(damaged); };
    ui.OpenDialog = [&](const FileDialogRequest&) { return std::optional<std::string>(damaged); };
    QTest::keyClick(&w, Qt::Key_F5);
    ASSERT_NE(w.TransferMemTrace(), nullptr);
    a.Item("aSaveMemTrace").Click();
    ASSERT_TRUE(std::filesystem::exists(damaged));
    ASSERT_TRUE(told.empty());
    {
        // Every band record's magnitude (bytes 21..28 of its 37) a quiet NaN.
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        const auto size = static_cast<std::size_t>(std::filesystem::file_size(damaged));
        const double nan = std::numeric_limits<double>::quiet_NaN();
        char bytes[8];
        std::memcpy(bytes, &nan, 8);
        for (std::size_t at = kMessInfoSize; at + kTransferPointFileSize <= size;
             at += kTransferPointFileSize) {
            f.seekp(static_cast<std::streamoff>(at + 21));
            f.write(bytes, 8);
        }
    }
    const int bands = w.TransferMemTrace()->GetBandCount();
    // The file named in the text with why; the caption, which the window manager may cut, is
    // the file's name.
    const std::string refused = LanguageText(715) + "\r" + damaged + "\r" + LanguageText(4934);
    // The mode's stored curve: File, "Load curve".
    a.Item("aLoadMemTrace").Click();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, refused);
    EXPECT_EQ(told[0].caption, platform::ExtractFileName(damaged));
    EXPECT_EQ(told[0].icon, MessageIcon::Stop);
    EXPECT_EQ(w.TransferMemTrace()->GetBandCount(), bands);
    // Quick trace 6's menu, "Load from file".
    w.Traces().PrepareButtonMenu(6);
    a.Item("aLoadQT").Click();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].text, refused);
    EXPECT_EQ(told[1].caption, platform::ExtractFileName(damaged));
    EXPECT_EQ(a.Trace(6).GetState(), 0);
    // A dialog closed without a file says nothing.
    ui.OpenDialog = [](const FileDialogRequest&) { return std::optional<std::string>(); };
    a.Item("aLoadMemTrace").Click();
    EXPECT_EQ(told.size(), 2u);
    ui = before;
}

// The live transfer curve saved as a curve ("Save", second file type): the information shown
// before the save gives the length the file holds, and a quick trace loaded from the file, and
// stored and read again as at a restart, says the same in its Information.
TEST(LiveAnalyserMemoryTraces, ASavedCurveKeepsItsLengthInTheInformationOfAQuickTrace) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    const std::string saved = (a.temp / "curve.QLD").string();
    TraceUi& ui = GetTraceUi();
    const TraceUi before = ui;
    GetTraceSettings().ShowInfoOnSave = true;
    std::vector<TMessInfo> shown;
    ui.ShowFileInfo = [&](TMessInfo& h, const std::string&) { shown.push_back(h); };
    ui.SaveDialog = [&](const FileDialogRequest& r) {
        if (r.FilterIndex) *r.FilterIndex = 2;
        return std::optional<std::string>(saved);
    };
    ui.OpenDialog = [&](const FileDialogRequest&) { return std::optional<std::string>(saved); };
    a.Item("Saveit").Click();
    ASSERT_TRUE(std::filesystem::exists(saved));
    ASSERT_EQ(shown.size(), 1u);
    const TMessInfo atSave = shown[0];
    ASSERT_EQ(atSave.DataType, kDataSmoothed);
    // The file's points: what follows the header, 24 bytes each.
    const auto points = static_cast<std::int32_t>(
        (std::filesystem::file_size(saved) - kMessInfoSize) / kTracePointFileSize);
    EXPECT_EQ(atSave.Count, points);

    // Into quick trace 6 through its menu, then its Information (selected trace 25).
    w.Traces().PrepareButtonMenu(6);
    a.Item("aLoadQT").Click();
    ASSERT_EQ(a.Trace(6).GetState(), 1);
    ProgramCursor().SelectedTrace = 25;
    a.Item("LabInfo").Click();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(InfoTypeLine(shown[1]), InfoTypeLine(atSave));
    // Stored at the end of a session and read at the next start.
    const std::string stored = (a.temp / "FFTMem6.QLD").string();
    ASSERT_EQ(a.Trace(6).SaveToFile(stored, false), 0);
    TMemTrace again(6);
    ASSERT_EQ(again.LoadFromFile(stored), 0);
    EXPECT_EQ(InfoTypeLine(again.GetInfo()), InfoTypeLine(atSave));
    ui = before;
}

// A quick trace's save dialog as the program shows it: its title, text 193, serves the picture
// dialog too and so speaks of saving, not of a picture (in English and in German); each file
// type is listed with its pattern once.
TEST(LiveAnalyserMemoryTraces, AQuickTracesSaveDialogSaysSaveAndListsEachPatternOnce) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    ShiftDigitClick(&w, 1);
    ASSERT_EQ(a.Trace(1).GetState(), 1);
    ASSERT_EQ(a.Trace(1).GetInfo().DataType, kDataBandList);
    const TraceUi before = GetTraceUi();
    InstallTraceUiHooks({});
    for (const std::string language : {"English", "Deutsch"}) {
        SCOPED_TRACE(language);
        LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/" + language + ".qllf");
        QString title;
        QStringList filters;
        QTimer look;
        look.setInterval(10);
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            look.stop();
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            dialog->reject();
        });
        look.start();
        w.Traces().PrepareButtonMenu(1);
        ASSERT_TRUE(a.Item("MB1Save").Enabled());
        a.Item("MB1Save").Click();
        look.stop();
        EXPECT_EQ(title.toStdString(), LanguageText(193));
        EXPECT_FALSE(title.contains(QStringLiteral("picture"), Qt::CaseInsensitive));
        EXPECT_FALSE(title.contains(QStringLiteral("Bild"), Qt::CaseInsensitive));
        ASSERT_EQ(filters.size(), 3) << filters.join(QStringLiteral(";;")).toStdString();
        for (const QString& f : filters)
            EXPECT_EQ(f.count(QLatin1Char('(')), 1) << f.toStdString();
        EXPECT_EQ(filters[1].toStdString(), LanguageText(1136) + " (*.TXT)");
        EXPECT_EQ(filters[2].toStdString(), LanguageText(1137) + " (*.CSV)");
    }
    GetTraceUi() = before;
}

TEST(LiveAnalyserCommandItems, TraceAnalyserFindsThePeakOfTheSelectedTrace) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    ShiftDigitClick(&w, 1);
    w.Traces().SelectTrace(kSelectQuickFirst);
    ASSERT_EQ(ProgramCursor().SelectedTrace, kSelectQuickFirst);
    std::vector<MessageBoxRequest> said;
    const MessageBoxHandler before = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
        said.push_back(r);
        return MessageAnswer::Ok;
    });
    // Cancelled: nothing runs.
    w.Traces().askAnalyser = [](const TATSettings&) { return std::optional<TATSettings>(); };
    EXPECT_FALSE(w.Traces().RunTraceAnalyser());
    EXPECT_TRUE(said.empty());
    // The settings dialog: the fourth level with the spin edit at -12 is -12 dB.
    TTATSet dialog(TATSettings{});
    dialog.levels->button(3)->click();
    dialog.SpinEdit1->setValue(-12);
    EXPECT_EQ(dialog.Settings().Range, -12.0);
    dialog.levels->button(1)->click();
    const TATSettings six = dialog.Settings();
    EXPECT_EQ(six.Range, -6.0);
    w.Traces().askAnalyser = [&](const TATSettings&) { return std::optional<TATSettings>(six); };
    ASSERT_TRUE(w.Traces().RunTraceAnalyser());
    ASSERT_TRUE(PumpUntil([&] { return !said.empty(); }, 30s));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].caption, "-6 dB Points");
    // The peak: the largest magnitude of the trace's points with averages in the shown range.
    const TMemTrace& t = a.Trace(1);
    const RTASettings& s = w.Engine().Settings();
    double peakF = -1.0, peak = -1.0;
    for (const TTransferPoint& p : t.GetBands())
        if (p.count > 0 && p.freq >= s.FreqLow && p.freq <= s.FreqHigh && p.magDb > peak) {
            peak = p.magDb;
            peakF = p.freq;
        }
    EXPECT_EQ(t.GetAnalyzerPeak(), peakF);
    EXPECT_NE(said[0].text.find("\r"), std::string::npos);
    SetMessageBoxHandler(before);
}

TEST(LiveAnalyserCommandItems, MicrophoneCorrectionIsChosenThenSwitched) {
    Analyser a;
    TRTA& w = *a.w;
    // A correction file: a flat smoothed curve at the card's rate.
    const std::string file = (a.temp / "mic.QLD").string();
    {
        TMessInfo h = EmptyMessInfo();
        h.DataType = kDataSmoothed;
        h.SampleRate = kRate;
        h.ZeroRef = 1.0;
        h.RefLevel = 1.0;
        auto grid = TraceGrid310(kRate);
        for (TTracePoint& p : grid)
            if (p.freq < kRate / 2.0) p.mag = 1.0;
        TMemTrace t(1);
        t.SetCurve(h, std::span<const TTracePoint>(grid));
        ASSERT_EQ(t.SaveToFile(file, false), 0);
    }
    MicCorrection().MicCalInfo = EmptyMessInfo();
    TraceUi& ui = GetTraceUi();
    const TraceUi before = ui;
    int asked = 0;
    ui.OpenDialog = [&](const FileDialogRequest&) {
        ++asked;
        return std::optional<std::string>(file);
    };
    // None loaded: the file is asked for and the correction goes on.
    a.Item("MicCorr").Click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(MicCorrection().MicCalInfo.DataType, kDataSmoothed);
    EXPECT_NE(MicCorrection().MicCalInfo.Shown, 0);
    EXPECT_EQ(RTAMessInfo().MicCorrected, 1);
    EXPECT_TRUE(a.Item("MicCorr").Checked());
    // Loaded: the item switches it off and on without asking.
    a.Item("MicCorr").Click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(RTAMessInfo().MicCorrected, 0);
    EXPECT_FALSE(a.Item("MicCorr").Checked());
    ui = before;
    MicCorrection().MicCalInfo = EmptyMessInfo();
    RTAMessInfo().MicCorrected = 0;
    (void)w;
}

TEST(LiveAnalyserSuggestion, SearchesAgainstTheSelectedQuickTrace) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    std::vector<std::string> boxes;
    const MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return MessageAnswer::Ok;
    });
    // The live curve selected: nothing to search against, and the user is told so, from the
    // menu item and from the delay box's menu alike.
    a.Item("Main1").Click();
    for (TTBCustomItem* item : {&a.Item("tbCalcDelay"), w.popSuggest}) {
        boxes.clear();
        item->Click();
        EXPECT_FALSE(w.DelaySearchRunning()) << item->Name();
        ASSERT_EQ(boxes.size(), 1u) << item->Name();
        EXPECT_EQ(boxes[0], LanguageText(2820)) << item->Name();
    }
    // Quick trace 2 latched and selected; the device now answers 24 samples later than the
    // latched curve, which the live delay no longer covers.
    a.Item("MB2").Click();
    ASSERT_EQ(a.Trace(2).GetState(), 1);
    a.Item("QT2").Click();
    ASSERT_EQ(ProgramCursor().SelectedTrace, kSelectQuickFirst + 1);
    constexpr std::int32_t kAdded = 24;
    w.ShowNewDelay(kDeviceDelay - kAdded);
    ASSERT_TRUE(a.Settle());
    boxes.clear();
    a.Item("tbCalcDelay").Click();
    ASSERT_TRUE(w.DelaySearchRunning());
    ASSERT_TRUE(PumpUntil([&] { return !w.DelaySearchRunning(); }));
    SetMessageBoxHandler(previous);
    EXPECT_TRUE(boxes.empty());
    const TDelaySuggestion& s = w.Suggestions();
    ASSERT_TRUE(s.IsValid(1));
    EXPECT_FALSE(s.GetFlag(1));
    EXPECT_NEAR(std::abs(s.GetDelaySamples(1, kRate)), kAdded, 1) << s.GetDelayMs(1);
    EXPECT_NEAR(std::abs(s.GetDelaySamples(3, kRate)), kAdded, 1) << s.GetDelayMs(3);
    // The result window shows it, and the live-delay dialog takes it.
    ASSERT_NE(w.SuggestionWindow(), nullptr);
    EXPECT_TRUE(w.SuggestionWindow()->isVisible());
    EXPECT_EQ(w.SuggestionWindow()->Label3->text().toStdString(), s.FormatSlot(1, false));
    EXPECT_TRUE(w.aLetzterVorschlag->Enabled());
    w.OpenLiveDelayDialog();
    TsetLiveDelay* dialog = w.LiveDelayDialog();
    ASSERT_NE(dialog, nullptr);
    // Its menu bar is one of our toolbars; the first suggestion is chosen there.
    EXPECT_EQ(dialog->findChild<QMenuBar*>(), nullptr);
    ASSERT_EQ(dialog->power1->Parent()->Parent(), &dialog->TBToolbar1->Items());
    ASSERT_TRUE(dialog->power1->Enabled());
    dialog->power1->Click();
    ASSERT_TRUE(PumpUntil([&] { return w.LiveAddDelaySamples() == dialog->Delay(); }, 10s));
    EXPECT_EQ(w.LiveAddDelaySamples(), s.GetDelaySamples(1, kRate));
    EXPECT_TRUE(w.LiveAddUsesDelay());
    // One millisecond up: 48 samples at 48 kHz.
    dialog->UpDown2Up->click();
    ASSERT_TRUE(PumpUntil([&] { return w.LiveAddDelaySamples() == dialog->Delay(); }, 10s));
    EXPECT_EQ(w.LiveAddDelaySamples(), s.GetDelaySamples(1, kRate) + 48);
    // The dialog's own "Delay suggestion" searches again against the same trace.
    dialog->DelayVorschlag1->Click();
    ASSERT_TRUE(w.DelaySearchRunning());
    ASSERT_TRUE(PumpUntil([&] { return !w.DelaySearchRunning(); }));
    // OK closes the dialog and the analyser lets it go; the result window likewise.
    dialog->Panel1->click();
    ASSERT_TRUE(PumpUntil([&] { return w.LiveDelayDialog() == nullptr; }, 10s));
    w.SuggestionWindow()->Panel1->click();
    ASSERT_TRUE(PumpUntil([&] { return w.SuggestionWindow() == nullptr; }, 10s));
}

// The information item on the live curve: a box titled with the mode that lists what the
// analyser measures with, not the file information form; it closes by itself after ten seconds,
// as if the user had pressed Enter.
TEST(LiveAnalyserCommandItems, InformationOnTheLiveCurveIsABoxOfTheMeasuringSettings) {
    Analyser a;
    ASSERT_TRUE(a.Settle());
    bool form = false;
    GetTraceUi().ShowFileInfo = [&](TMessInfo&, const std::string&) { form = true; };
    std::vector<MessageBoxRequest> told;
    bool closing = false;
    MessageBoxHandler before = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
        told.push_back(r);
        const QTimer* t = a.w->DisplayOptions().Timer2;
        closing = t && t->isActive() && t->isSingleShot() && t->interval() == 10000;
        return MessageAnswer::Ok;
    });
    a.Item("Main1").Click();
    a.Item("Info2").Click();
    SetMessageBoxHandler(before);
    GetTraceUi().ShowFileInfo = nullptr;
    EXPECT_FALSE(form);
    ASSERT_EQ(told.size(), 1u);
    std::string mode;
    RtaModeName(kModeTransfer, mode);
    EXPECT_EQ(told[0].caption, mode);
    EXPECT_EQ(told[0].icon, MessageIcon::Information);
    EXPECT_TRUE(told[0].systemModal);
    const RTASettings& s = a.w->Engine().Settings();
    const std::string text = told[0].text;
    EXPECT_EQ(text.substr(0, 6), "T160: ") << text;
    EXPECT_NE(text.find("\rT284: 16, T923\rT158: "), std::string::npos) << text;
    EXPECT_NE(text.find("\rT330: " + std::to_string(s.LevelLimit) + "dB\rT331: "),
              std::string::npos)
        << text;
    EXPECT_TRUE(closing);
    EXPECT_FALSE(a.w->DisplayOptions().Timer2->isActive());
    // The program-wide live header, which the live files read, carries the curve's name.
    EXPECT_EQ(RTAMessInfo().Name.Get(), LanguageText(476));

    // On screen the box goes by itself: no click, no key from the user.
    InstallQtMessageBoxHandler();
    bool leftOpen = false;
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            leftOpen = true;
            box->close();
        }
    });
    rescue.start(40000);
    a.Item("Info2").Click();
    rescue.stop();
    SetMessageBoxHandler(before);
    EXPECT_FALSE(leftOpen);
}
// The menus the window opens are only noted, with where they would open; the program's own
// runner comes back at the end, also when a test stops early, for the tests that run after it
// in the same process.
struct OpenedMenus {
    std::vector<std::string> names;
    QPoint at;
    TTBPopupRunner kept = SetPopupRunner(
        [this](TTBCustomItem& menu, int x, int y, bool, TTBPopupAlignment, bool) -> TTBCustomItem* {
            names.push_back(menu.Name());
            at = QPoint(x, y);
            return nullptr;
        });
    OpenedMenus() = default;
    OpenedMenus(const OpenedMenus&) = delete;
    OpenedMenus& operator=(const OpenedMenus&) = delete;
    ~OpenedMenus() { SetPopupRunner(std::move(kept)); }
};

TEST(LiveAnalyserPointer, HeaderClicksOpenTheModeTraceAndCursorInfoMenus) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    const TInfoHeader& header = *w.InfoHeader();
    ASSERT_TRUE(PumpUntil(
        [&] { return header.TitleArea().Right > 0 && header.MarkerBoxArea().Right > 0; }, 30s));
    OpenedMenus menus;
    std::vector<std::string>& opened = menus.names;
    int cursorInfo = 0;
    w.cursorInfoPopup = [&](QPoint) { ++cursorInfo; };
    const auto centre = [](const TRect& r) {
        return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    };
    QTest::mouseClick(w.pbTopN, Qt::LeftButton, Qt::NoModifier, centre(header.TitleArea()));
    QTest::mouseClick(w.pbTopN, Qt::LeftButton, Qt::NoModifier, centre(header.MarkerBoxArea()));
    QTest::mouseClick(w.pbTopN, Qt::LeftButton, Qt::NoModifier,
                      QPoint(header.GetLeftColumnWidth() / 2, w.pbTopN->height() - 4));
    // The right button offers the selected curve's menu, in the transfer mode only.
    QTest::mouseClick(w.pbTopN, Qt::RightButton, Qt::NoModifier, centre(header.TitleArea()));
    EXPECT_EQ(opened, (std::vector<std::string>{"LabModus", "Cursormode1", "popSetTrace"}));
    EXPECT_EQ(cursorInfo, 1);
    for (const char* mode : {"aFFT", "aTransfer"}) {
        a.Item(mode).Click();
        ASSERT_TRUE(PumpUntil([&] { return w.Engine().RunningMode() == w.Engine().LiveMode(); }));
        opened.clear();
        QTest::mouseClick(w.pbTopN, Qt::RightButton, Qt::NoModifier, centre(header.TitleArea()));
        EXPECT_EQ(opened.size(), std::string_view(mode) == "aTransfer" ? 1u : 0u) << mode;
    }
}

// The selected curve's menu, opened by the right button on the header, names the curve with
// its button's image, as the cursor menu's choices show the images of their buttons; the EQ
// curve's menu offers no smoothing.
TEST(LiveAnalyserPointer, TheSelectedCurvesMenuNamesItWithItsButtonsImage) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    a.LatchAndSelectTrace2();
    ASSERT_EQ(ProgramCursor().SelectedTrace, kSelectQuickFirst + 1);
    const TTBCustomItem& button = a.Item("MB2");
    ASSERT_NE(button.Images(), nullptr);
    ASSERT_GE(button.ImageIndex(), 0);
    const TInfoHeader& header = *w.InfoHeader();
    ASSERT_TRUE(PumpUntil([&] { return header.TitleArea().Right > 0; }, 30s));
    const QPoint title((header.TitleArea().Left + header.TitleArea().Right) / 2,
                       (header.TitleArea().Top + header.TitleArea().Bottom) / 2);
    // Opens the menu with a click and reads it while it is open.
    const auto openAndRead = [&](Qt::MouseButton button, QPoint at,
                                 const std::function<void()>& read) {
        Script script;
        script.then("menu open", [] { return chainWindows().size() == 1; })
            .then("read",
                  [&] {
                      read();
                      return true;
                  })
            .thenDo("Escape", [] { key(Qt::Key_Escape); });
        script.start();
        QTest::mouseClick(w.pbTopN, button, Qt::NoModifier, at);
        EXPECT_TRUE(ServeUntil([] { return loopGone(); }));
        EXPECT_TRUE(script.finished()) << script.failedStep();
    };
    std::string caption;
    const TTBImageListBase* images = nullptr;
    int image = -1;
    bool smoothing = false;
    openAndRead(Qt::RightButton, title, [&] {
        const TTBCustomItem& label = a.Item("tbTopLabel");
        caption = label.Caption();
        images = label.Images();
        image = label.ImageIndex();
        smoothing = a.Item("tbsub").Enabled();
    });
    EXPECT_EQ(caption, a.Trace(2).GetDisplayName(false));
    EXPECT_EQ(images, button.Images());
    EXPECT_EQ(image, button.ImageIndex());
    EXPECT_TRUE(smoothing);
    // The cursor menu, from the header's marker box.
    const QPoint box((header.MarkerBoxArea().Left + header.MarkerBoxArea().Right) / 2,
                     (header.MarkerBoxArea().Top + header.MarkerBoxArea().Bottom) / 2);
    openAndRead(Qt::LeftButton, box, [&] {
        images = a.Item("QT2").Images();
        image = a.Item("QT2").ImageIndex();
    });
    EXPECT_EQ(images, button.Images());
    EXPECT_EQ(image, button.ImageIndex());
    // The EQ curve shown and selected: no smoothing to choose.
    a.program.CreateEQTrace(kRate);
    TEQTrace* eq = PEQTrace();
    ASSERT_GE(eq->AddSection(1000.0, 3.0, 2.0), 0);
    a.Item("aShowPeq").Click();
    ASSERT_TRUE(eq->IsShown());
    a.Item("cPEQ").Click();
    ASSERT_EQ(ProgramCursor().SelectedTrace, kSelectEQ);
    openAndRead(Qt::RightButton, title, [&] {
        caption = a.Item("tbTopLabel").Caption();
        smoothing = a.Item("tbsub").Enabled();
    });
    EXPECT_EQ(caption, eq->GetDisplayName(false));
    EXPECT_FALSE(smoothing);
}

// The header's right bottom line tells the selected curve's smoothing and inversion, as the
// live smoothing combo, the selected curve's menu and a mode switch change them.
TEST(LiveAnalyserPointer, TheHeaderTellsTheSelectedCurvesSmoothing) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    const TInfoHeader& header = *w.InfoHeader();
    QComboBox& combo = *w.Toolbars().cbSmooth;
    combo.setCurrentIndex(3);
    EXPECT_EQ(header.RightBottomText(), "T160: " + SmoothingName(3));
    a.Item("tbInvert").Click();
    EXPECT_EQ(header.RightBottomText(), "T160: " + SmoothingName(3) + " (T1001)");
    a.Item("tbInvert").Click();
    // ERBN names itself.
    a.Item("tbS7").Click();
    EXPECT_EQ(combo.currentIndex(), 7);
    EXPECT_EQ(header.RightBottomText(), SmoothingName(7));
    // A stored curve that follows the live smoothing.
    a.LatchAndSelectTrace2();
    a.Item("tbWieMainTrace").Click();
    EXPECT_EQ(a.Trace(2).GetSmoothing(), -1);
    EXPECT_EQ(header.RightBottomText(), "T160: T468");
    // The band modes have no selected curve: the line is empty.
    a.Item("rta10").Click();
    ASSERT_TRUE(PumpUntil([&] { return w.Engine().RunningMode() == w.Engine().LiveMode(); }));
    EXPECT_EQ(header.RightBottomText(), "");
    a.Item("aFFT").Click();
    ASSERT_TRUE(PumpUntil([&] { return w.Engine().RunningMode() == kModeFFT; }));
    ASSERT_EQ(combo.currentIndex(), 7);
    EXPECT_EQ(header.RightBottomText(), SmoothingName(7));
    combo.setCurrentIndex(2);
    EXPECT_EQ(header.RightBottomText(), "T160: " + SmoothingName(2));
}

// A right click on the right scale of the transfer mode offers the coherence span there; the
// left button keeps to its drags and opens nothing.
TEST(LiveAnalyserPointer, RightClickOnTheRightScaleOffersTheCoherenceSpan) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    OpenedMenus menus;
    const std::vector<std::string>& opened = menus.names;
    const QPoint& at = menus.at;
    const QPoint point(w.pbsr->width() / 2, w.pbsr->height() / 2);
    QTest::mouseClick(w.pbsr, Qt::LeftButton, Qt::NoModifier, point);
    EXPECT_TRUE(opened.empty());
    QTest::mouseClick(w.pbsr, Qt::RightButton, Qt::NoModifier, point);
    EXPECT_EQ(opened, (std::vector<std::string>{"subCorRange"}));
    EXPECT_EQ(at, w.pbsr->mapToGlobal(point));
}

// The side panel's trace name chooses the selected trace: clicked, or its name or colour clicked
// with the right button, it opens the selected-trace menu where the view has one.
TEST(LiveAnalyserPointer, TheSidePanelsTraceNameOpensTheSelectedTraceMenu) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    ASSERT_NE(w.RTAFrame, nullptr);
    OpenedMenus menus;
    std::vector<std::string>& opened = menus.names;
    QWidget* name = w.RTAFrame->lTraceName;
    QWidget* colour = w.RTAFrame->Shape1;
    const auto click = [&](QWidget* on, Qt::MouseButton button) {
        const std::size_t before = opened.size();
        QTest::mouseClick(on, button, Qt::NoModifier, on->rect().center());
        // The menu opens once the press is over.
        PumpUntil([&] { return opened.size() > before; }, 2s);
    };
    click(name, Qt::LeftButton);
    click(name, Qt::RightButton);
    click(colour, Qt::RightButton);
    // The colour alone takes no left click.
    click(colour, Qt::LeftButton);
    EXPECT_EQ(opened, (std::vector<std::string>{"Cursormode1", "Cursormode1", "Cursormode1"}));
    // The impulse view has no selected trace to choose.
    QTest::keyClick(&w, Qt::Key_F12);
    ASSERT_TRUE(PumpUntil([&] { return w.Engine().RunningMode() == kModeImpulse; }));
    opened.clear();
    click(name, Qt::LeftButton);
    EXPECT_TRUE(opened.empty());
}

// The level box's menu holds the live-add items: a right click opens it only while the transfer
// mode has a stored trace selected, and the live-delay dialog's controls follow the same way.
TEST(LiveAnalyserPointer, TheLevelBoxMenuOpensWhileAStoredTraceIsSelected) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    ASSERT_NE(w.RTAFrame, nullptr);
    QWidget* box = w.RTAFrame->gbCI;
    ASSERT_TRUE(box->isVisible());
    OpenedMenus menus;
    std::vector<std::string>& opened = menus.names;
    const auto rightClick = [&](QWidget* on) {
        const std::size_t before = opened.size();
        QTest::mouseClick(on, Qt::RightButton, Qt::NoModifier, on->rect().center());
        PumpUntil([&] { return opened.size() > before; }, 2s);
    };
    // The live curve selected: nothing to add it to.
    a.Item("Main1").Click();
    w.OpenLiveDelayDialog();
    TsetLiveDelay* dialog = w.LiveDelayDialog();
    ASSERT_NE(dialog, nullptr);
    rightClick(box);
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(dialog->DelayVorschlag1->Enabled());
    // Quick trace 2 latched and selected: the box offers the live-add items, from its labels
    // as well, and the dialog's controls come on.
    a.LatchAndSelectTrace2();
    ASSERT_TRUE(PumpUntil([&] { return w.LiveAddAvailable(); }, 30s));
    rightClick(box);
    rightClick(w.RTAFrame->lWL);
    EXPECT_EQ(opened, (std::vector<std::string>{"tbAddTraces", "tbAddTraces"}));
    EXPECT_TRUE(dialog->DelayVorschlag1->Enabled());
    EXPECT_TRUE(dialog->cbShowTrace->isEnabled());
    // Back to the live curve: closed again.
    a.Item("Main1").Click();
    ASSERT_TRUE(PumpUntil([&] { return !w.LiveAddAvailable(); }, 30s));
    opened.clear();
    rightClick(box);
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(dialog->DelayVorschlag1->Enabled());
    // A mode start selects the live curve: the box closes with it, also for a band view,
    // whose passes leave the readouts alone.
    a.Item("QT2").Click();
    ASSERT_TRUE(PumpUntil([&] { return w.LiveAddAvailable(); }, 30s));
    a.Item("RTA32").Click();
    ASSERT_EQ(w.Engine().LiveMode(), kModeRta32);
    EXPECT_FALSE(w.LiveAddAvailable());
    EXPECT_FALSE(w.RTAFrame->LevelBoxMenuAllowed());
}

// "Last suggestion" in the delay menu shows the result of the last delay search: greyed until a
// search has ended, then it brings the result window back.
TEST(LiveAnalyserSuggestion, LastSuggestionWaitsForTheFirstSearch) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    const auto enabledInMenu = [&] {
        bool enabled = true;
        ClickThroughMenu(w, "LiveDelay", [&] { enabled = a.Item("aLetzterVorschlag").Enabled(); });
        return enabled;
    };
    EXPECT_FALSE(enabledInMenu());
    EXPECT_FALSE(w.aLetzterVorschlag->Enabled());
    a.LatchAndSelectTrace2();
    a.Item("tbCalcDelay").Click();
    ASSERT_TRUE(w.DelaySearchRunning());
    ASSERT_TRUE(PumpUntil([&] { return !w.DelaySearchRunning(); }));
    ASSERT_NE(w.SuggestionWindow(), nullptr);
    w.SuggestionWindow()->Panel1->click();
    ASSERT_TRUE(PumpUntil([&] { return w.SuggestionWindow() == nullptr; }, 10s));
    EXPECT_TRUE(enabledInMenu());
    EXPECT_TRUE(w.aLetzterVorschlag->Enabled());
    ClickThroughMenu(
        w, "LiveDelay", [] {}, "aLetzterVorschlag");
    ASSERT_TRUE(PumpUntil([&] { return w.SuggestionWindow() != nullptr; }, 10s));
    EXPECT_TRUE(w.SuggestionWindow()->isVisible());
}

// The analyser closed while a delay search runs: the search ends with it, and the busy cursor
// it put up does not stay over the program.
TEST(LiveAnalyserSuggestion, ClosingDuringASearchEndsItAndItsBusyCursor) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    a.LatchAndSelectTrace2();
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    a.Item("tbCalcDelay").Click();
    ASSERT_TRUE(w.DelaySearchRunning());
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    // The main window's close of the live mode, before the search's end is taken.
    RequestLiveAnalyserStop(&w);
    EXPECT_FALSE(w.AnalyserActive());
    EXPECT_FALSE(w.DelaySearchRunning());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

TEST(LiveAnalyserMemoryTraces, ModeMemoryTraceLoadedFromAFileIsDrawnInTheSchemeColour) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    const QColor colour = w.SchemeColour(12);
    const auto count = [&] { return PixelsOfColour(w.BackgroundBitmap(), colour); };
    const int before = count();
    const std::string saved = (a.temp / "memory.QLD").string();
    TraceUi& ui = GetTraceUi();
    const TraceUi kept = ui;
    ui.SaveDialog = [&](const FileDialogRequest&) { return std::optional<std::string>(saved); };
    ui.OpenDialog = [&](const FileDialogRequest&) { return std::optional<std::string>(saved); };
    QTest::keyClick(&w, Qt::Key_F5);
    a.Item("aSaveMemTrace").Click();
    ASSERT_TRUE(std::filesystem::exists(saved));
    a.Item("aLoadMemTrace").Click();
    ui = kept;
    ASSERT_TRUE(w.TransferMemTrace()->IsShown());
    const auto drawn = w.BackgroundsDrawn();
    ASSERT_TRUE(PumpUntil([&] { return w.BackgroundsDrawn() > drawn; }, 30s));
    // A curve across the graph: at least one pixel per few columns.
    EXPECT_GT(count(), before + w.BackgroundBitmap().width() / 4);
}

// Tools, "Find intersection" searches where the live transfer function crosses the band list in
// the mode's memory trace. With a smoothed curve there (loaded from a snapshot file) the item is
// greyed and its hint says what it needs; a band list latched with F5 enables it.
TEST(LiveAnalyserMemoryTraces, IntersectionSearchIsGreyedWithItsReasonWithoutABandList) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    // The live transfer function saved as a curve (the snapshot's second file type), then loaded
    // as the memory trace.
    const std::string saved = (a.temp / "curve.QLD").string();
    TraceUi& ui = GetTraceUi();
    const TraceUi kept = ui;
    ui.SaveDialog = [&](const FileDialogRequest& r) {
        if (r.FilterIndex) *r.FilterIndex = 2;
        return std::optional<std::string>(saved);
    };
    ui.OpenDialog = [&](const FileDialogRequest&) { return std::optional<std::string>(saved); };
    a.Item("Saveit").Click();
    ASSERT_TRUE(std::filesystem::exists(saved));
    a.Item("aLoadMemTrace").Click();
    ui = kept;
    ASSERT_NE(w.TransferMemTrace(), nullptr);
    ASSERT_EQ(w.TransferMemTrace()->GetInfo().DataType, kDataSmoothed);
    ASSERT_TRUE(w.TransferMemTrace()->IsShown());

    // The Tools menu as the user opens it; what its intersection item shows while it is open.
    TTBCustomItem& search = a.Item("aFindIntersection");
    struct Seen {
        bool enabled = false;
        std::string hint;
        bool opened = false;
    };
    const auto openTools = [&] {
        Seen seen;
        const EscapeNextMenu escape([&] { seen = {search.Enabled(), search.Hint(), true}; });
        a.Item("smTools").Popup(100, 100, false);
        return seen;
    };
    const Seen smoothed = openTools();
    ASSERT_TRUE(smoothed.opened);
    EXPECT_FALSE(smoothed.enabled);
    EXPECT_EQ(smoothed.hint, "Needs a band list in the memory trace: latch the live transfer "
                             "function with F5, or load a band list.");
    // A click on the greyed item does nothing: the cursor stays.
    const double cursor = ProgramCursor().CursorRecord.Frequency;
    search.Click();
    EXPECT_EQ(ProgramCursor().CursorRecord.Frequency, cursor);

    // F5 latches the band list: the search is offered, without a hint.
    QTest::keyClick(&w, Qt::Key_F5);
    ASSERT_EQ(w.TransferMemTrace()->GetInfo().DataType, kDataBandList);
    const Seen bands = openTools();
    ASSERT_TRUE(bands.opened);
    EXPECT_TRUE(bands.enabled);
    EXPECT_EQ(bands.hint, "");
}

TEST(LiveAnalyserCommandItems, BandModeWithoutCorrectionSaysSo) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    std::vector<std::string> boxes;
    const MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return MessageAnswer::Ok;
    });
    const std::string notice = LanguageText(615) + "\r" + LanguageText(82) + "\r" +
                               LanguageText(83) + "\r" + LanguageText(84) + "\r" + LanguageText(86);
    // The 10-band table all 0: told; one band corrected: not.
    a.Item("rta10").Click();
    ASSERT_TRUE(PumpUntil([&] { return w.Engine().RunningMode() == kModeRta10; }, 30s));
    EXPECT_EQ(boxes, std::vector<std::string>{notice});
    boxes.clear();
    a.Item("aTransfer").Click();
    w.Engine().ProgramSettings().corr10[3] = 1.5;
    a.Item("rta10").Click();
    SetMessageBoxHandler(previous);
    EXPECT_TRUE(boxes.empty());
}

TEST(LiveAnalyserMemoryTraces, ButtonMenuClearsOneTraceAndClearAllShowsOnce) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    a.Item("MB2").Click();
    a.Item("MB3").Click();
    ASSERT_EQ(a.Trace(3).GetState(), 1);
    // Through the main window when it is there, which asks about the project first.
    int asked = 0;
    SpeakerHooks().clearSingle = [&](int n) {
        ++asked;
        a.Trace(n).Clear();
    };
    ASSERT_NE(w.Toolbars().Item("ClearSingle"), nullptr);
    w.Traces().PrepareButtonMenu(3);
    ASSERT_TRUE(a.Item("ClearSingle").Enabled());
    a.Item("ClearSingle").Click();
    SpeakerHooks().clearSingle = nullptr;
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(a.Trace(3).GetState(), 0);
    EXPECT_EQ(a.Trace(2).GetState(), 1);
    w.Traces().PrepareButtonMenu(3);
    EXPECT_FALSE(a.Item("ClearSingle").Enabled());
    // The quick-trace menu shows "clear all" and the traces' line width once each.
    TTBCustomItem& menu = a.Item("tbQTTools");
    for (int text : {1088, 993}) {
        int shown = 0;
        for (int i = 0; i < menu.Count(); ++i)
            shown += menu.Items(i)->Visible() && menu.Items(i)->Caption() == LanguageText(text);
        EXPECT_EQ(shown, 1) << text;
    }
}

// Serves the window until it has drawn its background anew.
bool RedrawnBackground(TRTA& w) {
    const auto drawn = w.BackgroundsDrawn();
    return PumpUntil([&] { return w.BackgroundsDrawn() > drawn; }, 30s);
}

// In the FFT mode (F10) Shift+1 latches the live spectrum into memory trace 1 of the mode's set,
// which is drawn in its colour and hidden by the 1 key; F5 latches the mode's memory trace, drawn
// in the memory colour, and F6 hides it.
TEST(LiveAnalyserMemoryTraces, FftModeLatchesTheLiveSpectrum) {
    Analyser a;
    TRTA& w = *a.w;
    QTest::keyClick(&w, Qt::Key_F10);
    ASSERT_EQ(w.Engine().LiveMode(), kModeFFT);
    ASSERT_TRUE(WaitForSettledSpectrum(w));
    const auto count = [&](int colour) {
        return PixelsOfColour(w.BackgroundBitmap(), w.SchemeColour(colour));
    };
    const int width = w.BackgroundBitmap().width();
    const int before = count(27);
    // The curve the window drew last is the one latched: the keys are handled before any
    // further pass.
    const AveragedSpectrum live = w.Spectra().Curve(true);
    ShiftDigitClick(&w, 1);
    TMemTrace& t = *a.sets.traces[1][0];
    ASSERT_EQ(t.GetState(), 1);
    EXPECT_EQ(t.GetDisplayName(false), "T1018 1");
    EXPECT_EQ(a.sets.traces[0][0]->GetState(), 0); // the transfer mode's set is not touched
    const auto points = t.GetData(false);
    ASSERT_GT(points.size(), 100u);
    // The points below half the sample rate, and the end mark.
    ASSERT_LE(points.size(), static_cast<std::size_t>(live.points) + 1);
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_DOUBLE_EQ(points[i].freq, live.curve[i].freq) << i;
        EXPECT_NEAR(points[i].mag, live.curve[i].mag, 1e-12 * live.curve[i].mag) << i;
    }
    ASSERT_TRUE(RedrawnBackground(w));
    EXPECT_GT(count(27), before + width / 4);
    QTest::keyClick(&w, Qt::Key_1);
    EXPECT_EQ(t.GetState(), 2);
    ASSERT_TRUE(RedrawnBackground(w));
    EXPECT_EQ(count(27), before);

    // F5 and F6: the mode's memory trace.
    const int withoutMemory = count(12);
    QTest::keyClick(&w, Qt::Key_F5);
    const TMemTrace* memory = w.ModeMemTrace(kModeFFT);
    ASSERT_NE(memory, nullptr);
    ASSERT_EQ(memory->GetState(), 1);
    EXPECT_EQ(memory->GetDisplayName(false), "T477");
    EXPECT_EQ(memory->GetInfo().DataType, kDataSmoothed);
    EXPECT_EQ(w.TransferMemTrace(), nullptr);
    EXPECT_TRUE(a.Item("aSaveMemTrace").Enabled());
    ASSERT_TRUE(RedrawnBackground(w));
    EXPECT_GT(count(12), withoutMemory + width / 4);
    QTest::keyClick(&w, Qt::Key_F6);
    EXPECT_EQ(memory->GetState(), 2);
    ASSERT_TRUE(RedrawnBackground(w));
    EXPECT_EQ(count(12), withoutMemory);
    QTest::keyClick(&w, Qt::Key_F6);
    EXPECT_EQ(memory->GetState(), 1);
}

// The memory traces of one mode are not drawn in another: a band list in the FFT mode's set,
// the transfer mode's memory trace in the FFT mode, the FFT mode's in the transfer mode.
TEST(LiveAnalyserMemoryTraces, StoredCurvesOfOneModeAreNotDrawnInAnother) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    // In the transfer mode: a band list into trace 1 and into the mode's memory trace.
    ShiftDigitClick(&w, 1);
    ASSERT_EQ(a.Trace(1).GetInfo().DataType, kDataBandList);
    QTest::keyClick(&w, Qt::Key_F5);
    ASSERT_NE(w.TransferMemTrace(), nullptr);
    ASSERT_EQ(w.TransferMemTrace()->GetState(), 1);
    QTest::keyClick(&w, Qt::Key_F10);
    ASSERT_EQ(w.Engine().LiveMode(), kModeFFT);
    ASSERT_TRUE(WaitForSettledSpectrum(w));
    const auto count = [&](int colour) {
        return PixelsOfColour(w.BackgroundBitmap(), w.SchemeColour(colour));
    };
    const int width = w.BackgroundBitmap().width();
    const int memoryBefore = count(12);
    const int traceBefore = count(28);
    // The band list given to the FFT mode's trace 2 (as a project would load it) stays undrawn.
    TMemTrace& t = *a.sets.traces[1][1];
    t.Assign(false, &a.Trace(1), false);
    t.Show();
    w.Traces().UpdateMemTraceIcons();
    QTest::keyClick(&w, Qt::Key_2);
    QTest::keyClick(&w, Qt::Key_2);
    ASSERT_EQ(t.GetState(), 1);
    ASSERT_TRUE(RedrawnBackground(w));
    EXPECT_EQ(count(28), traceBefore);
    EXPECT_EQ(count(12), memoryBefore);
    // The spectrum latched over it is drawn.
    ShiftDigitClick(&w, 2);
    ASSERT_EQ(t.GetInfo().DataType, kDataSmoothed);
    ASSERT_TRUE(RedrawnBackground(w));
    EXPECT_GT(count(28), traceBefore + width / 4);
    // The FFT mode's memory trace is not drawn back in the transfer mode.
    QTest::keyClick(&w, Qt::Key_F5);
    ASSERT_EQ(w.ModeMemTrace(kModeFFT)->GetState(), 1);
    QTest::keyClick(&w, Qt::Key_F11);
    ASSERT_EQ(w.Engine().LiveMode(), kModeTransfer);
    ASSERT_TRUE(a.Settle());
    EXPECT_GT(count(12), width / 4); // the transfer mode's own
    QTest::keyClick(&w, Qt::Key_F6);
    ASSERT_EQ(w.TransferMemTrace()->GetState(), 2);
    ASSERT_EQ(w.ModeMemTrace(kModeFFT)->GetState(), 1);
    ASSERT_TRUE(RedrawnBackground(w));
    EXPECT_LT(count(12), width / 8);
}

// The FFT mode shares its quick traces with the transfer-function window. What that window
// stored there, transfer functions around 0 dB read back from their files as after a restart
// (a smoothed curve with its phase, an unsmoothed one of an MLS measurement), is not drawn on
// the FFT mode's level axis, legend included; a spectrum latched in the FFT mode and read back
// from its file is.
TEST(LiveAnalyserMemoryTraces, TransferFunctionsOfTheSharedSetStayOutOfTheFftMode) {
    Analyser a;
    TRTA& w = *a.w;
    QTest::keyClick(&w, Qt::Key_F10);
    ASSERT_EQ(w.Engine().LiveMode(), kModeFFT);
    ASSERT_TRUE(WaitForSettledSpectrum(w));
    const auto count = [&] { return PixelsOfColour(w.BackgroundBitmap(), w.SchemeColour(29)); };
    const int width = w.BackgroundBitmap().width();
    const int before = count();
    TMemTrace& t = *a.sets.traces[1][2];
    // Shown with the 3 key as a user does, after the trace's icons were made for it.
    const auto showThree = [&] {
        w.Traces().UpdateMemTraceIcons();
        QTest::keyClick(&w, Qt::Key_3);
        if (t.GetState() != 1) QTest::keyClick(&w, Qt::Key_3);
        ASSERT_EQ(t.GetState(), 1);
        ASSERT_TRUE(RedrawnBackground(w));
    };
    for (const char* file : {"smoothed.qld", "saved_spectrum.qld"}) {
        SCOPED_TRACE(file);
        ASSERT_EQ(t.LoadFromFile(std::string(QUORVEL_SOURCE_DIR) + "/tests/data/traces/" + file),
                  0);
        showThree();
        EXPECT_EQ(count(), before);
    }
    t.Clear();
    ShiftDigitClick(&w, 3);
    ASSERT_EQ(t.GetInfo().DataType, kDataSmoothed);
    const std::string saved = (a.temp / "spectrum.QLD").string();
    ASSERT_EQ(t.SaveToFile(saved, false), 0);
    t.Clear();
    ASSERT_EQ(t.LoadFromFile(saved), 0);
    showThree();
    EXPECT_GT(count(), before + width / 4);
}

// F5 in the mixed and the impedance mode latches the mode's memory trace, drawn in the memory
// colour (the mixed mode's above its spectrogram) and hidden by F6; in the mixed mode Shift+1
// latches the spectrum into trace 1 of the set it shares with the FFT mode.
TEST(LiveAnalyserMemoryTraces, MixedAndImpedanceModesLatchTheirMemoryTrace) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    struct Case {
        std::int32_t mode;
        std::int32_t type;
    };
    for (const Case c : {Case{kModeMixed, kDataSmoothed}, Case{kModeImpedance, kDataImpedance}}) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(w.setMode(c.mode));
        const auto frames = w.FramesPainted();
        ASSERT_TRUE(PumpUntil([&] { return w.FramesPainted() > frames + 3; }, 60s));
        const auto count = [&](int colour) {
            return PixelsOfColour(w.BackgroundBitmap(), w.SchemeColour(colour));
        };
        const int width = w.BackgroundBitmap().width();
        const int before = count(12);
        // The first passes may not have a curve yet: F5 until one is latched.
        const auto stored = [&] {
            const TMemTrace* m = w.ModeMemTrace(c.mode);
            return m && m->GetState() != 0;
        };
        ASSERT_TRUE(PumpUntil(
            [&] {
                QTest::keyClick(&w, Qt::Key_F5);
                return stored();
            },
            60s));
        const TMemTrace& memory = *w.ModeMemTrace(c.mode);
        EXPECT_EQ(memory.GetState(), 1);
        EXPECT_EQ(memory.GetInfo().DataType, c.type);
        EXPECT_EQ(memory.GetDisplayName(false), "T477");
        ASSERT_TRUE(RedrawnBackground(w));
        EXPECT_GT(count(12), before + width / 4);
        QTest::keyClick(&w, Qt::Key_F6);
        EXPECT_EQ(memory.GetState(), 2);
        ASSERT_TRUE(RedrawnBackground(w));
        EXPECT_EQ(count(12), before);
        if (c.mode != kModeMixed) continue;
        const int quickBefore = count(27);
        ShiftDigitClick(&w, 1);
        ASSERT_EQ(a.sets.traces[1][0]->GetState(), 1);
        EXPECT_EQ(a.sets.traces[1][0]->GetInfo().DataType, kDataSmoothed);
        ASSERT_TRUE(RedrawnBackground(w));
        EXPECT_GT(count(27), quickBefore + width / 4);
    }
}

// The FFT mode's memory trace saved (its item on the save menu) and loaded back (the open dialog
// offers spectrum files), drawn again as it was.
TEST(LiveAnalyserMemoryTraces, FftModeMemoryTraceSavedAndLoadedBack) {
    Analyser a;
    TRTA& w = *a.w;
    QTest::keyClick(&w, Qt::Key_F10);
    ASSERT_EQ(w.Engine().LiveMode(), kModeFFT);
    ASSERT_TRUE(WaitForSettledSpectrum(w));
    EXPECT_FALSE(a.Item("aSaveMemTrace").Enabled());
    QTest::keyClick(&w, Qt::Key_F5);
    TMemTrace* memory = w.ModeMemTrace(kModeFFT);
    ASSERT_NE(memory, nullptr);
    ASSERT_TRUE(a.Item("aSaveMemTrace").Enabled());
    const std::vector<TTracePoint> latched(memory->GetData(false).begin(),
                                           memory->GetData(false).end());
    const std::string file = (a.temp / "fft_memory.QLD").string();
    // The dialogs answered by the test, and the settings it changes, as they were afterwards.
    struct Restore {
        TraceUi ui = GetTraceUi();
        bool info = GetTraceSettings().ShowInfoOnSave;
        ~Restore() {
            GetTraceUi() = ui;
            GetTraceSettings().ShowInfoOnSave = info;
        }
    } restore;
    GetTraceSettings().ShowInfoOnSave = false;
    int asked = -1;
    GetTraceUi().SaveDialog = [&](const FileDialogRequest&) { return file; };
    GetTraceUi().OpenDialog = [&](const FileDialogRequest& r) {
        asked = r.Kind;
        return std::optional<std::string>(file);
    };
    a.Item("aSaveMemTrace").Click();
    ASSERT_TRUE(std::filesystem::exists(file));
    memory->Clear();
    a.Item("aLoadMemTrace").Click();
    EXPECT_EQ(asked, 4);
    ASSERT_EQ(memory->GetState(), 1);
    EXPECT_EQ(memory->GetInfo().DataType, kDataSmoothed);
    const auto loaded = memory->GetData(false);
    ASSERT_EQ(loaded.size(), latched.size());
    for (std::size_t i = 0; i < loaded.size(); ++i)
        EXPECT_NEAR(loaded[i].mag, latched[i].mag, 1e-6 * std::fabs(latched[i].mag)) << i;
}

// F12 and the impulse view showing a response.
bool ShowsImpulseResponse(TRTA& w) {
    QTest::keyClick(&w, Qt::Key_F12);
    const TRTAImpulseView& view = w.ImpulseView();
    return PumpUntil([&] {
        return w.Engine().RunningMode() == kModeImpulse && view.HasData() &&
               !view.Response().samples.empty();
    });
}

// In the impulse view (F12) Shift+1 latches the shown response into memory trace 1 of the
// impulse set, and F5 into the view's own stored trace, each as an impulse snapshot; F6 hides
// that one.
TEST(LiveAnalyserMemoryTraces, ImpulseViewLatchesTheShownResponse) {
    Analyser a;
    TRTA& w = *a.w;
    const TRTAImpulseView& view = w.ImpulseView();
    ASSERT_TRUE(ShowsImpulseResponse(w));
    const std::int32_t block = w.Engine().Settings().ImpulseSize;
    ASSERT_EQ(view.Response().samples.size(), static_cast<std::size_t>(block / 2));
    const auto peakOf = [](std::span<const double> x) {
        double p = 0.0;
        for (const double v : x)
            p = std::max(p, std::fabs(v));
        return p;
    };
    // The view's copy is scaled by 2/block; a snapshot holds the samples as measured.
    const double shownPeak = peakOf(view.Response().samples) * block / 2.0;
    ASSERT_GT(shownPeak, 0.0);
    ShiftDigitClick(&w, 1);
    const TMemTrace& t = *a.sets.traces[2][0];
    ASSERT_EQ(t.GetState(), 1);
    EXPECT_EQ(t.GetDisplayName(false), "T1018 1");
    EXPECT_EQ(t.GetInfo().DataType, kDataLiveImpulse);
    EXPECT_EQ(t.GetInfo().RefLevel, TRTAImpulseView::kSnapshotPreRoll);
    EXPECT_EQ(static_cast<std::size_t>(t.GetInfo().Count), t.GetSamples().size());
    EXPECT_NEAR(peakOf(t.GetSamples()), shownPeak, 1e-9 * shownPeak);
    QTest::keyClick(&w, Qt::Key_F5);
    const TMemTrace* memory = view.ImpulseMemTrace();
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->GetState(), 1);
    EXPECT_EQ(memory->GetDisplayName(false), "T477");
    EXPECT_EQ(memory->GetInfo().DataType, kDataLiveImpulse);
    EXPECT_GT(peakOf(memory->GetSamples()), 0.0);
    // A snapshot has no file kind the save item offers in this view.
    EXPECT_FALSE(a.Item("aSaveMemTrace").Enabled());
    // Drawn in the memory colour (the live curve, which covers it, hidden), and hidden by F6.
    QTest::keyClick(&w, Qt::Key_1);
    ASSERT_EQ(t.GetState(), 2);
    a.Item("ahidemain").Click();
    const auto memoryPixels = [&] {
        const auto frames = w.FramesPainted();
        EXPECT_TRUE(PumpUntil([&] { return w.FramesPainted() > frames + 2; }, 30s));
        return PixelsOfColour(w.ComposeBitmap(), w.SchemeColour(12));
    };
    const int shown = memoryPixels();
    QTest::keyClick(&w, Qt::Key_F6);
    EXPECT_EQ(memory->GetState(), 2);
    EXPECT_GT(shown, memoryPixels() + w.ComposeBitmap().width() / 4);
}

// Cleared in the impulse view (held, so that no new response comes), the view shows no flat
// line, neither F5 nor Shift+1 latches the cleared buffer and S saves no file of it; let go,
// the next response is shown and latched.
TEST(LiveAnalyserMemoryTraces, ImpulseViewClearedShowsAndLatchesNothingUntilTheNextResponse) {
    Analyser a;
    TRTA& w = *a.w;
    const TRTAImpulseView& view = w.ImpulseView();
    ASSERT_TRUE(ShowsImpulseResponse(w));
    a.Item("Fest").Click();
    const auto held = w.FramesPainted();
    ASSERT_TRUE(PumpUntil([&] { return w.FramesPainted() > held + 2; }, 30s));
    QTest::keyClick(&w, Qt::Key_R); // the data cleared
    const auto cleared = w.FramesPainted();
    ASSERT_TRUE(PumpUntil([&] { return w.FramesPainted() > cleared + 2; }, 30s));
    EXPECT_FALSE(view.HasData()) << "nothing is shown until a block has been averaged again";
    QTest::keyClick(&w, Qt::Key_F5);
    const TMemTrace* memory = view.ImpulseMemTrace();
    EXPECT_TRUE(memory == nullptr || memory->GetState() == 0);
    ShiftDigitClick(&w, 1);
    const TMemTrace& t = *a.sets.traces[2][0];
    EXPECT_EQ(t.GetState(), 0);
    {
        // Nor does a save (S) write a snapshot of the cleared buffer.
        const TraceUi ui = GetTraceUi();
        const bool info = GetTraceSettings().ShowInfoOnSave;
        GetTraceSettings().ShowInfoOnSave = false;
        const std::string file = (a.temp / "cleared.QLD").string();
        GetTraceUi().SaveDialog = [&](const FileDialogRequest&) { return file; };
        QTest::keyClick(&w, Qt::Key_S);
        GetTraceUi() = ui;
        GetTraceSettings().ShowInfoOnSave = info;
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    a.Item("Fest").Click();
    ASSERT_TRUE(PumpUntil([&] { return view.HasData(); }));
    ShiftDigitClick(&w, 1);
    ASSERT_EQ(t.GetState(), 1);
    double peak = 0.0;
    for (const double x : t.GetSamples())
        peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.0);
}

// In the impulse view a memory trace's menu loads a time file into its own trace: a snapshot
// saved from the view comes back into trace 3, shown, with the samples that were saved.
TEST(LiveAnalyserMemoryTraces, ImpulseViewLoadsATimeFileIntoAMemoryTraceThroughItsMenu) {
    Analyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(ShowsImpulseResponse(w));
    const std::string saved = (a.temp / "impulse.QLD").string();
    TraceUi& ui = GetTraceUi();
    const TraceUi before = ui;
    ui.SaveDialog = [&](const FileDialogRequest&) { return std::optional<std::string>(saved); };
    ui.OpenDialog = [&](const FileDialogRequest&) { return std::optional<std::string>(saved); };
    a.Item("Saveit").Click();
    ASSERT_TRUE(std::filesystem::exists(saved));
    TMemTrace probe(1);
    ASSERT_EQ(probe.LoadFromFile(saved), 0);
    ASSERT_FALSE(probe.GetSamples().empty());
    TTBCustomItem& button = a.Item("MB3");
    ASSERT_TRUE(button.OnPopup);
    button.OnPopup(button, false);
    TTBCustomItem& load = a.Item("aLoadQT");
    ASSERT_TRUE(load.Enabled());
    load.Click();
    const TMemTrace& t = *a.sets.traces[2][2];
    EXPECT_EQ(t.GetState(), 1);
    const auto samples = [](std::span<const double> x) {
        return std::vector<double>(x.begin(), x.end());
    };
    EXPECT_EQ(samples(t.GetSamples()), samples(probe.GetSamples()));
    EXPECT_EQ(w.Engine().Settings().TimeMemSave, saved);
    ui = before;
}

} // namespace
} // namespace quorvel::test
