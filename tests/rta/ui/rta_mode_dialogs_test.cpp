// The live analyser on the virtual card as a user meets it across mode switches and reopenings:
// the EQ editor and the live-delay dialog go with the mode they edit, the side panel's offset
// editor always shows the offset that applies, the ranges typed into the value editor are there
// when the analyser is opened again, the captions of the two inversions name keys that work, and
// a close of a floating toolbar by the window manager leaves the analyser running and shown.

#include "live/live_rig.h"
#include "rta/ui/rig_analyser.h"
#include "rta/ui/through_menu.h"

#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "rta/rta_engine.h"
#include "rta/ui/live_delay_dialogs.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_open.h"
#include "rta/ui/rta_peq_editor.h"
#include "rta/ui/rta_readouts.h"
#include "rta/ui/rta_spectra.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "support/temp_dir.h"
#include "support/ui/caption_width.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_dock.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/cursor_state.h"
#include "traces/eq_trace.h"
#include "traces/mem_trace.h"
#include "traces/program_traces.h"
#include "traces/quick_trace_set.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>

#include <array>
#include <cfenv>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

namespace quorvel::test {
namespace {

constexpr int kModeDialogsRate = 48000;

platform::VirtualDeviceSettings ModeDialogsDevice(double gainDb = 0.0) {
    platform::VirtualDeviceSettings s;
    s.gainDb = gainDb;
    s.room = platform::VirtualRoom::None;
    s.noiseDb = -70.0;
    return s;
}

// A key as the X server hands it to the window: its code, the shift state and its text.
void XKeyTo(QWidget& w, Qt::Key key, Qt::KeyboardModifiers shift, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, shift, text);
    QApplication::sendEvent(&w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, shift, text);
    QApplication::sendEvent(&w, &release);
}

void XLetterTo(QWidget& w, char upper, Qt::KeyboardModifiers shift) {
    const Qt::Key key = static_cast<Qt::Key>(Qt::Key_A + (upper - 'A'));
    QString text;
    if (shift & Qt::ControlModifier)
        text = QString(QChar(upper - 'A' + 1)); // a control character, as X sends it
    else if (shift & Qt::ShiftModifier)
        text = QString(QChar(upper));
    else
        text = QString(QChar(upper)).toLower();
    XKeyTo(w, key, shift, text);
}

// The analyser on the card rig in the mode `mode`, with the transfer range `range` and the
// texts of the language file `language` ("" for numbered stand-ins).
struct DialogsAnalyser {
    TempDir temp;
    OwnSets sets;
    TProgramTraces program;
    CardRig rig;
    std::string ini;
    std::unique_ptr<TRTA> w;

    explicit DialogsAnalyser(int mode, double gainDb = 0.0, const std::string& language = "")
        : rig(kModeDialogsRate, ModeDialogsDevice(gainDb), 4.0) {
        platform::SetRegistryFile((temp / "registry.txt").string());
        if (language.empty()) {
            std::string file;
            for (int n = 0; n < 1400; ++n)
                file += "T" + std::to_string(n) + "\r\n";
            LoadLanguageText(file);
        } else {
            LoadLanguageFile(
                (std::filesystem::path(QUORVEL_SOURCE_DIR) / "lang" / language).string());
        }
        GlobalSettings().Quicktrace.Editname = false;
        ini = (temp / "ZORSettings140.ini").string();
        {
            platform::IniFile f(ini);
            f.WriteInteger("RTA", "Last Mode", mode);
            f.WriteInteger("RTA", "TAV", 4);
            f.WriteFloat("RTA", "FQL", 20.0);
            f.WriteFloat("RTA", "FQH", 20000.0);
        }
        rig.startFeeder();
    }
    ~DialogsAnalyser() {
        w.reset();
        rig.stopFeeder();
        while (platform::ProcessMessages()) {
        }
        ProgramCursor().SelectedTrace = kSelectNone;
        ClearLanguageTexts();
        platform::SetRegistryFile("");
    }
    // Opened with the program's ranges `program`, or with those of the program's settings.
    TRTA& Open(std::optional<RTAProgramSettings> program = RigTransferProgram(24)) {
        RTAOpenOptions o;
        o.settingsFile = ini;
        o.sampleRate = kModeDialogsRate;
        const LiveSettings live = rig.settings();
        o.live = [live](LiveSettings& s) { s = live; };
        o.program = program;
        w = std::make_unique<TRTA>(nullptr, o);
        w->resize(1100, 760);
        w->show();
        w->loadSettings();
        w->InitRTA();
        return *w;
    }
    // The analyser's own close, as the main window's mode switch asks for it.
    void Close() {
        RequestLiveAnalyserStop(w.get());
        EXPECT_TRUE(ServeAnalyserUntil([&] { return !w->AnalyserActive(); }));
        w.reset();
    }
    bool Runs(int mode) {
        return ServeAnalyserUntil(
            [&] { return w->Engine().RunningMode() == mode && w->FramesPainted() > 2; });
    }
};

// ---- a mode switch releases the windows of the mode left ---------------------------------------

TEST(LiveAnalyserModeSwitch, TheEqEditorAndTheLiveDelayDialogGoWithTheModeLeft) {
    // The EQ editor the program installs, as a window of its own over the analyser.
    QPointer<QWidget> editor;
    InstallRTAPeqEditor(
        [&](const RTAPeqEditorRequest& r) {
            if (!editor) editor = new QWidget(r.owner, Qt::Tool);
            editor->show();
        },
        [&] { delete editor.data(); });
    const std::shared_ptr<void> uninstall(nullptr, [](void*) { InstallRTAPeqEditor(nullptr); });
    DialogsAnalyser a(kModeTransfer);
    TRTA& w = a.Open();
    w.Toolbars().SetToolbarLayout(1); // the label toolbars with their Mode menu
    ASSERT_TRUE(a.Runs(kModeTransfer));

    XLetterTo(w, 'Q', Qt::NoModifier);
    ASSERT_TRUE(editor && editor->isVisible());
    ClickThroughMenu(
        w, "LabModus", [] {}, "aFFT");
    ASSERT_EQ(w.Engine().LiveMode(), kModeFFT);
    EXPECT_TRUE(ServeAnalyserUntil([&] { return editor.isNull(); }))
        << "the EQ editor stays open over the FFT view";

    ClickThroughMenu(
        w, "LabModus", [] {}, "aTransfer");
    ASSERT_TRUE(a.Runs(kModeTransfer));
    XLetterTo(w, 'L', Qt::ShiftModifier);
    const QPointer<TsetLiveDelay> dialog = w.LiveDelayDialog();
    ASSERT_TRUE(dialog && dialog->isVisible());
    ClickThroughMenu(
        w, "LabModus", [] {}, "aFFT");
    ASSERT_EQ(w.Engine().LiveMode(), kModeFFT);
    EXPECT_EQ(w.LiveDelayDialog(), nullptr);
    EXPECT_TRUE(ServeAnalyserUntil([&] { return dialog.isNull(); }))
        << "the live-delay dialog stays open over the FFT view";

    // A switch between two other modes leaves an editor opened since alone.
    ClickThroughMenu(
        w, "LabModus", [] {}, "aTransfer");
    ASSERT_TRUE(a.Runs(kModeTransfer));
    XLetterTo(w, 'Q', Qt::NoModifier);
    ASSERT_TRUE(editor && editor->isVisible());
    ClickThroughMenu(
        w, "LabModus", [] {}, "aTransfer"); // the mode that runs: nothing happens
    EXPECT_TRUE(editor && editor->isVisible());
}

// ---- the live-delay dialog's caption
// -------------------------------------------------------------------------------

// The window system shows the dialog's caption followed by the program's name, bold, beside the
// title bar's buttons: the dialog opened with Shift+L is wide enough for the whole of it, in
// both languages.
TEST(LiveDelayDialogCaption, TheDialogIsWideEnoughForItsWholeCaption) {
    const test::ProgramDisplayName name(QStringLiteral("QUORVEL V 1.40"));
    for (const char* language : {"English.qllf", "Deutsch.qllf"}) {
        SCOPED_TRACE(language);
        DialogsAnalyser a(kModeTransfer, 0.0, language);
        TRTA& w = a.Open();
        ASSERT_TRUE(a.Runs(kModeTransfer));
        XLetterTo(w, 'L', Qt::ShiftModifier);
        const QPointer<TsetLiveDelay> dialog = w.LiveDelayDialog();
        ASSERT_TRUE(dialog && dialog->isVisible());
        EXPECT_EQ(dialog->windowTitle().toStdString(), LanguageText(1381));
        EXPECT_GE(dialog->width(), test::CaptionWidth(*dialog)) << LanguageText(1381);
    }
}

// ---- the side panel's offset editor
// --------------------------------------------------------------

// The level drag as the user makes it on the graph: press, move with the button held, release.
void DragLevelOnGraph(TRTA& w, QPoint from, QPoint to) {
    QWidget* g = w.malen;
    QTest::mousePress(g, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(g->mapToGlobal(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(g, &move);
    QTest::mouseRelease(g, Qt::LeftButton, Qt::NoModifier, to);
}

TEST(LiveAnalyserOffsetEditor, ShowsTheOffsetThatAppliesAfterEveryChange) {
    DialogsAnalyser a(kModeTransfer, -6.0);
    TRTA& w = a.Open(RigTransferProgram(24));
    ASSERT_TRUE(a.Runs(kModeTransfer));
    const RTASettings& s = w.Engine().Settings();
    QSpinBox* editor = w.RTAFrame->seOffset;
    ASSERT_EQ(s.LevelOffsetTransfer, 0);
    ASSERT_EQ(editor->value(), 0);

    // A drag of a quarter of the upper pane down: a quarter of twice the range of ±24 dB down.
    const int h = w.Layout().upperHeight;
    ASSERT_GT(h, 100);
    const QPoint from(60, h / 4);
    const QPoint to(60, h / 4 + h / 4);
    DragLevelOnGraph(w, from, to);
    std::fesetround(FE_TONEAREST);
    const int dragged = static_cast<int>(std::nearbyint(double(from.y() - to.y()) / h * 48.0));
    ASSERT_EQ(dragged, -12);
    EXPECT_EQ(s.LevelOffsetTransfer, dragged);
    EXPECT_EQ(editor->value(), s.LevelOffsetTransfer) << "after the drag";

    const struct {
        const char* name;
        std::function<void()> act;
        int offset;
    } steps[] = {
        {"PgUp", [&] { XKeyTo(w, Qt::Key_PageUp, Qt::NoModifier, {}); }, -11},
        {"PgDn twice",
         [&] {
             XKeyTo(w, Qt::Key_PageDown, Qt::NoModifier, {});
             XKeyTo(w, Qt::Key_PageDown, Qt::NoModifier, {});
         },
         -13},
        // The editor's up arrow steps from the offset it shows.
        {"the editor's up arrow", [&] { QTest::keyClick(editor, Qt::Key_Up); }, -12},
        {"Z", [&] { XLetterTo(w, 'Z', Qt::NoModifier); }, 0},
    };
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(s.LevelOffsetTransfer, step.offset) << step.name;
        EXPECT_EQ(editor->value(), s.LevelOffsetTransfer) << step.name;
    }

    // The automatic gain lifts the curve of the device, 6 dB down, towards 0 dB. It takes the
    // highest line of the curve: every line is averaged a few times first, or a line estimated
    // from one block may stand above the device's level.
    ASSERT_TRUE(ServeAnalyserUntil([&] {
        std::array<TLiveTransferLine, kLiveLines> lines;
        if (!w.Engine().CopyLines(lines, 1000)) return false;
        for (const TLiveTransferLine& l : lines)
            if (l.freq > 0.0 && l.freq <= 20000.0 && l.count < 4 && !l.ringFull) return false;
        return true;
    }));
    const auto frames = w.FramesPainted();
    ASSERT_TRUE(ServeAnalyserUntil([&] { return w.FramesPainted() > frames + 2; }));
    // From an offset far above what the curve asks for (the device is 6 dB down; a line
    // estimated high on a busy machine may ask for a little less), the automatic gain sets the
    // curve's own.
    for (int k = 0; k < 12; ++k)
        XKeyTo(w, Qt::Key_PageUp, Qt::NoModifier, {});
    ASSERT_EQ(s.LevelOffsetTransfer, 12);
    XLetterTo(w, 'N', Qt::NoModifier);
    EXPECT_LT(s.LevelOffsetTransfer, 9);
    EXPECT_EQ(editor->value(), s.LevelOffsetTransfer) << "after the automatic gain";

    // With a stored curve selected, the keys and the editor move its gain, and the live offset
    // stays as it was.
    XKeyTo(w, Qt::Key_F5, Qt::NoModifier, {}); // the live curve into the mode's memory
    XLetterTo(w, 'Z', Qt::NoModifier);
    for (int k = 0; k < 3; ++k)
        XKeyTo(w, Qt::Key_PageUp, Qt::NoModifier, {});
    ASSERT_EQ(s.LevelOffsetTransfer, 3);
    XLetterTo(w, 'T', Qt::NoModifier);
    ASSERT_EQ(ProgramCursor().SelectedTrace, kSelectMemory);
    TMemTrace* memory = w.Traces().SelectedMemTrace();
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(editor->value(), 0) << "the stored curve's gain";
    EXPECT_EQ(s.LevelOffsetTransfer, 3) << "selecting the stored curve moved the live offset";
    XKeyTo(w, Qt::Key_PageDown, Qt::NoModifier, {});
    XKeyTo(w, Qt::Key_PageDown, Qt::NoModifier, {});
    EXPECT_EQ(memory->GetGain(), -2.0);
    EXPECT_EQ(editor->value(), -2);
    QTest::keyClick(editor, Qt::Key_Up);
    EXPECT_EQ(memory->GetGain(), -1.0);
    EXPECT_EQ(editor->value(), -1);
    EXPECT_EQ(s.LevelOffsetTransfer, 3);
}

// ---- the ranges typed into the value editor ----------------------------------------------------

void TypeIntoValueEditor(QSpinBox* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

TEST(LiveAnalyserRanges, TypedRangesAreThereWhenTheAnalyserOpensAgain) {
    TGlobalSettings& g = GlobalSettings();
    const auto kept = g.Anzeige;
    const std::shared_ptr<void> restore(nullptr,
                                        [kept](void*) { GlobalSettings().Anzeige = kept; });
    g.Anzeige.RangeTrans = 40;
    g.Anzeige.RangeRTAFFT = 80;
    DialogsAnalyser a(kModeTransfer);
    {
        TRTA& w = a.Open(std::nullopt); // the ranges of the program's settings
        ASSERT_TRUE(a.Runs(kModeTransfer));
        w.Toolbars().Item("yRange")->Click();
        QSpinBox* value = w.Toolbars().WertEdit;
        ASSERT_EQ(value->value(), 40);
        TypeIntoValueEditor(value, "55");
        EXPECT_EQ(w.Engine().ValueRange(kModeTransfer).second, 55.0);
        XKeyTo(w, Qt::Key_F10, Qt::NoModifier, {});
        ASSERT_TRUE(a.Runs(kModeFFT));
        ASSERT_EQ(value->value(), 80);
        TypeIntoValueEditor(value, "70");
        const auto [bottom, top] = w.Engine().ValueRange(kModeFFT);
        EXPECT_EQ(top - bottom, 70.0);
        a.Close(); // as a switch to the transfer-function window does
    }
    TRTA& w = a.Open(std::nullopt);
    ASSERT_TRUE(a.Runs(kModeFFT));
    EXPECT_EQ(w.Toolbars().WertEdit->value(), 70);
    const auto [bottom, top] = w.Engine().ValueRange(kModeFFT);
    EXPECT_EQ(top - bottom, 70.0);
    XKeyTo(w, Qt::Key_F11, Qt::NoModifier, {});
    ASSERT_TRUE(a.Runs(kModeTransfer));
    EXPECT_EQ(w.Toolbars().WertEdit->value(), 55);
    EXPECT_EQ(w.Engine().ValueRange(kModeTransfer).second, 55.0);
}

// ---- what the analyser finds again when it is opened again
// ---------------------------------------

// The memory trace of each trace set, kept beside the quick traces as the main window keeps it.
struct KeptMemoryTraces {
    std::array<std::unique_ptr<TMemTrace>, 5> traces;
    QuickTraceSetSource before;
    KeptMemoryTraces() {
        for (auto& t : traces)
            t = std::make_unique<TMemTrace>(1);
        before = InstallQuickTraceSetSource({});
        InstallQuickTraceSetSource([this](int type) {
            TQuickTraceSet s = before ? before(type) : TQuickTraceSet{};
            s.memory = traces.at(static_cast<std::size_t>(type)).get();
            return s;
        });
    }
    ~KeptMemoryTraces() { InstallQuickTraceSetSource(before); }
};

// Whether the analyser shows a live curve of the mode `mode` that F5 can keep: the first frames
// are drawn before a block has been measured.
bool ShowsLiveCurve(TRTA& w, int mode) {
    if (mode == kModeTransfer) {
        const auto points = w.TransferPoints();
        return points.size() >= 3 && points[0].freq > 0.0;
    }
    TMessInfo header;
    std::array<TTracePoint, kLiveLines> curve{};
    return w.Spectra().LiveCurve(header, curve);
}

TEST(LiveAnalyserOpenedAgain, TheModesMemoryTraceIsThereToShowHideAndSelect) {
    const struct {
        int mode;
        Qt::Key key; // the key that starts the mode
        int set;     // the trace set of the mode
    } rows[] = {{kModeFFT, Qt::Key_F10, 1}, {kModeTransfer, Qt::Key_F11, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.mode);
        DialogsAnalyser a(kModeFFT);
        KeptMemoryTraces kept;
        TMemTrace& memory = *kept.traces[static_cast<std::size_t>(r.set)];
        {
            TRTA& w = a.Open();
            XKeyTo(w, r.key, Qt::NoModifier, {});
            ASSERT_TRUE(a.Runs(r.mode));
            // The user keeps the curve once it is there.
            ASSERT_TRUE(ServeAnalyserUntil([&] { return ShowsLiveCurve(w, r.mode); }));
            XKeyTo(w, Qt::Key_F5, Qt::NoModifier, {});
            ASSERT_TRUE(ServeAnalyserUntil([&] { return memory.GetState() == 1; }));
            a.Close(); // as a switch to another window does
        }
        TRTA& w = a.Open();
        ASSERT_TRUE(a.Runs(r.mode));
        EXPECT_EQ(w.ModeMemTrace(r.mode), &memory);
        EXPECT_EQ(memory.GetState(), 1);
        EXPECT_TRUE(w.Toolbars().Item("Memory1")->Visible()) << "the cursor's menu offers it";
        EXPECT_TRUE(w.Toolbars().Item("aSaveMemTrace")->Enabled());
        XKeyTo(w, Qt::Key_F6, Qt::NoModifier, {});
        EXPECT_EQ(memory.GetState(), 2) << "F6 hides it";
        XKeyTo(w, Qt::Key_F6, Qt::NoModifier, {});
        EXPECT_EQ(memory.GetState(), 1) << "and shows it again";
    }
}

// Another window moves the program's cursor while the analyser is away; the analyser opened
// again shows its cursor where it was, with its readout.
TEST(LiveAnalyserOpenedAgain, TheCursorIsWhereItWasWithItsReadout) {
    for (const int mode : {kModeFFT, kModeTransfer}) {
        SCOPED_TRACE(mode);
        DialogsAnalyser a(mode);
        double frequency = 0.0;
        {
            TRTA& w = a.Open();
            ASSERT_TRUE(a.Runs(mode));
            // The user puts the cursor on the graph.
            QTest::mouseClick(w.malen, Qt::LeftButton, Qt::NoModifier,
                              QPoint(w.malen->width() / 3, w.malen->height() / 3));
            const auto frames = w.FramesPainted();
            ASSERT_TRUE(ServeAnalyserUntil([&] {
                return w.FramesPainted() > frames + 2 && !w.Readouts().CursorText().empty();
            }));
            frequency = CursorFreq();
            ASSERT_GT(frequency, 0.0);
            a.Close();
        }
        ProgramCursor().CursorRecord.Frequency = 0.0;
        TRTA& w = a.Open();
        ASSERT_TRUE(a.Runs(mode));
        const auto frames = w.FramesPainted();
        EXPECT_TRUE(ServeAnalyserUntil([&] {
            return w.FramesPainted() > frames + 2 && !w.Readouts().CursorText().empty();
        })) << "the cursor and its readout are back";
        EXPECT_NEAR(std::log(CursorFreq() / frequency), 0.0, 0.05);
    }
}

// ---- captions that name a key ------------------------------------------------------------------

TEST(LiveAnalyserCaptions, TheInversionsNameTheirWorkingKeysInBothLanguages) {
    for (const char* language : {"English.qllf", "Deutsch.qllf"}) {
        SCOPED_TRACE(language);
        DialogsAnalyser a(kModeTransfer, 0.0, language);
        a.program.CreateEQTrace(kModeDialogsRate);
        TRTA& w = a.Open();
        ASSERT_TRUE(a.Runs(kModeTransfer));
        TEQTrace* eq = PEQTrace();
        ASSERT_NE(eq, nullptr);
        const struct {
            const char* item;
            std::function<bool()> state;
        } inversions[] = {{"aFlipMain", [&] { return w.Toolbars().Item("aFlipMain")->Checked(); }},
                          {"aFLIPPEQ", [&] { return eq->GetInverted(); }}};
        for (const auto& inv : inversions) {
            const QString caption = QString::fromStdString(w.Toolbars().Item(inv.item)->Caption());
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("\\((\\w+)-([A-Z])\\)$")).match(caption);
            ASSERT_TRUE(m.hasMatch()) << caption.toStdString();
            const QString name = m.captured(1);
            Qt::KeyboardModifiers shift;
            if (name == "Shift" || name == "Umschalt")
                shift = Qt::ShiftModifier;
            else if (name == "Ctrl" || name == "Strg")
                shift = Qt::ControlModifier;
            else if (name == "Alt")
                shift = Qt::AltModifier;
            else
                FAIL() << "no key named " << name.toStdString();
            const bool before = inv.state();
            XLetterTo(w, m.captured(2).at(0).toLatin1(), shift);
            EXPECT_NE(inv.state(), before) << caption.toStdString();
        }
    }
}

// ---- the impulse view's colours -----------------------------------------------------------------

TEST(LiveAnalyserImpulseView, ItsPanesHaveTheGraphColour) {
    DialogsAnalyser a(kModeFFT);
    TRTA& w = a.Open();
    ASSERT_TRUE(a.Runs(kModeFFT));
    XKeyTo(w, Qt::Key_F12, Qt::NoModifier, {});
    ASSERT_TRUE(ServeAnalyserUntil([&] { return w.Engine().RunningMode() == kModeImpulse; }));
    const auto frames = w.FramesPainted();
    ASSERT_TRUE(ServeAnalyserUntil([&] { return w.FramesPainted() > frames + 2; }));
    ASSERT_NE(w.SchemeColour(1), w.SchemeColour(23));
    const QImage shown = w.malen->grab().toImage();
    // Just inside the top left corner of the upper pane and of the lower one, off every line.
    const SplitLayout& l = w.Layout();
    ASSERT_GT(l.boxBottom, 0);
    for (const QPoint at : {QPoint(3, 3), QPoint(3, l.boxBottom + 3)})
        EXPECT_EQ(QColor(shown.pixel(at)), w.SchemeColour(1)) << at.x() << "," << at.y();
}

// ---- a floating toolbar closed by the window manager -------------------------------------------

TEST(LiveAnalyserFloatingToolbar, ItsCloseLeavesTheAnalyserRunningAndShown) {
    DialogsAnalyser a(kModeFFT);
    TRTA& w = a.Open();
    ASSERT_TRUE(a.Runs(kModeFFT));
    TTBToolbar* bar = nullptr;
    for (TTBToolbar* b : w.findChildren<TTBToolbar*>())
        if (b->isVisible() && !b->Floating()) {
            bar = b;
            break;
        }
    ASSERT_NE(bar, nullptr);
    bar->SetFloating(true);
    TTBFloatingWindowParent* floating = bar->FloatingParent();
    ASSERT_NE(floating, nullptr);
    ASSERT_TRUE(ServeAnalyserUntil([&] { return floating->isVisible(); }));
    // Alt+F4 on it: the window manager asks the window to close.
    floating->close();
    const auto frames = w.FramesPainted();
    EXPECT_TRUE(ServeAnalyserUntil([&] { return w.FramesPainted() > frames + 2; }));
    EXPECT_TRUE(w.isVisible()) << "the analyser went blank";
    EXPECT_TRUE(w.AnalyserActive());
    EXPECT_TRUE(floating->isVisible());
    // Its own close still ends it.
    a.Close();
}

} // namespace
} // namespace quorvel::test
