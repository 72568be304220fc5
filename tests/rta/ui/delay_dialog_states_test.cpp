// The live analyser's two delay dialogs in each state a user makes: which of their controls are
// enabled and ticked. The live-delay dialog (Shift+L) and the suggestion window it leads to are
// walked through a stored trace taken and selected, its live add shown and hidden from the
// dialog and from the analyser, the live curve selected again, a finished delay search and one
// after the live delay was stepped a millisecond earlier; the delay finder (F7) through its
// opening, a measurement running, a result and a stored delay, and what it says after measuring
// a silent, an overloaded and a leading input. The tables hold one row per control and state, or
// per input; each state is made with the windows' own controls and keys.

#include "live/live_rig.h"
#include "rta/ui/rig_analyser.h"
#include "rta/ui/through_menu.h"

#include "audio/audio_control.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "rta/rta_engine.h"
#include "rta/ui/delay_finder_window.h"
#include "rta/ui/live_delay_dialogs.h"
#include "rta/ui/rta_open.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "support/temp_dir.h"
#include "support/ui/x_keys.h"
#include "toolbars/tb_item.h"
#include "traces/cursor_state.h"
#include "traces/mem_trace.h"
#include "traces/program_traces.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <map>
#include <string>
#include <vector>

namespace quorvel::test {
// Named, not anonymous: the file may be compiled in a batch with its neighbours.
namespace delay_dialog_states {

constexpr int kRate = 48000;
constexpr int X = -1;           // not looked at
constexpr int kTransferSet = 0; // the quick traces of the transfer mode

// A key as the X server hands it to the window: its code, the shift state and its text.
void XKeyTo(QWidget& w, Qt::Key key, Qt::KeyboardModifiers shift, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, shift, text);
    QApplication::sendEvent(&w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, shift, text);
    QApplication::sendEvent(&w, &release);
}

// The analyser in the transfer mode on the card rig, a flat device at 0 dB.
struct TransferAnalyser {
    TempDir temp;
    OwnSets sets;
    TProgramTraces program;
    CardRig rig;
    std::string ini;
    std::unique_ptr<TRTA> w;

    explicit TransferAnalyser(const platform::VirtualDeviceSettings& card = device())
        : rig(kRate, card, 4.0) {
        platform::SetRegistryFile((temp / "registry.txt").string());
        std::string file;
        for (int n = 0; n < 1400; ++n)
            file += "T" + std::to_string(n) + "\r\n";
        LoadLanguageText(file);
        GlobalSettings().Quicktrace.Editname = false;
        ini = (temp / "ZORSettings140.ini").string();
        {
            platform::IniFile f(ini);
            f.WriteInteger("RTA", "Last Mode", kModeTransfer);
            f.WriteInteger("RTA", "TAV", 4);
            f.WriteFloat("RTA", "FQL", 20.0);
            f.WriteFloat("RTA", "FQH", 20000.0);
        }
        rig.startFeeder();
        RTAOpenOptions o;
        o.settingsFile = ini;
        o.sampleRate = kRate;
        const LiveSettings live = rig.settings();
        o.live = [live](LiveSettings& s) { s = live; };
        o.program = RigTransferProgram(24);
        w = std::make_unique<TRTA>(nullptr, o);
        w->resize(1100, 760);
        w->show();
        w->loadSettings();
        w->InitRTA();
    }
    ~TransferAnalyser() {
        w.reset();
        rig.stopFeeder();
        while (platform::ProcessMessages()) {
        }
        ProgramCursor().SelectedTrace = kSelectNone;
        GlobalSettings().Reg.Delaytime = {};
        RTAMessInfo().Delay = 0;
        ClearLanguageTexts();
        platform::SetRegistryFile("");
    }
    static platform::VirtualDeviceSettings device() {
        platform::VirtualDeviceSettings s;
        s.room = platform::VirtualRoom::None;
        s.noiseDb = -70.0;
        return s;
    }
    bool runs() {
        return ServeAnalyserUntil(
            [&] { return w->Engine().RunningMode() == kModeTransfer && w->FramesPainted() > 2; });
    }
    // A few passes of the window, so that what it shows follows the last change.
    bool frames(int n = 3) {
        const auto start = w->FramesPainted();
        return ServeAnalyserUntil([&] { return w->FramesPainted() >= start + n; });
    }
    bool click(const char* item) {
        TTBCustomItem* i = w->Toolbars().Item(item);
        if (!i) return false;
        i->Click();
        return frames();
    }
};

// ---- the live-delay dialog and the suggestion window --------------------------------------------

enum class LiveState {
    Opened,           // Shift+L in the transfer mode, nothing stored
    StoredSelected,   // Shift+1 took quick trace 1, the cursor menu selected it
    AddTicked,        // the dialog's "show" box ticked
    AddHiddenByKey,   // L in the analyser hid the live add again
    LiveCurveAgain,   // the cursor menu selected the live curve
    Searched,         // the memory trace selected again, the dialog's search run to its end
    SuggestionClosed, // the suggestion window's OK
    SearchedEarlier,  // the live delay a millisecond earlier by the analyser's step, a new search
    SearchedLater,    // the live delay a millisecond later than at first, a new search
};

const char* liveStateName(LiveState s) {
    static const std::map<LiveState, const char*> names = {
        {LiveState::Opened, "opened"},
        {LiveState::StoredSelected, "stored trace selected"},
        {LiveState::AddTicked, "live add ticked"},
        {LiveState::AddHiddenByKey, "live add hidden by L"},
        {LiveState::LiveCurveAgain, "live curve selected"},
        {LiveState::Searched, "search done"},
        {LiveState::SuggestionClosed, "suggestion closed"},
        {LiveState::SearchedEarlier, "search a millisecond earlier"},
        {LiveState::SearchedLater, "search a millisecond later"}};
    return names.at(s);
}

struct LiveRow {
    LiveState state;
    const char* control; // a widget or a menu item of the dialog, or "DelayVorschlag" (window)
    int visible;
    int enabled;
    int checked;
};

// clang-format off
const LiveRow kLiveRows[] = {
    // Nothing stored to add to: the search, the "show" box and the saving rest; the suggestions
    // wait for a search; the delay itself can be set.
    {LiveState::Opened, "cbShowTrace", 1, 0, 0},
    {LiveState::Opened, "DelayVorschlag1", X, 0, X},
    {LiveState::Opened, "SavetoQuicktrace1", X, 0, X},
    {LiveState::Opened, "power1", X, 0, X},
    {LiveState::Opened, "powerZ1", X, 0, X},
    {LiveState::Opened, "flat1", X, 0, X},
    {LiveState::Opened, "flatZ1", X, 0, X},
    {LiveState::Opened, "ZeroDelay1", X, 1, X},
    {LiveState::Opened, "cbInvert", 1, 1, X},
    {LiveState::Opened, "cbUseDelay", 1, 1, X},
    // A stored trace selected: the search and the "show" box; saving needs the sum shown.
    {LiveState::StoredSelected, "cbShowTrace", 1, 1, 0},
    {LiveState::StoredSelected, "DelayVorschlag1", X, 1, X},
    {LiveState::StoredSelected, "SavetoQuicktrace1", X, 0, X},
    {LiveState::StoredSelected, "power1", X, 0, X},
    // The sum shown: it can be saved into a quick trace.
    {LiveState::AddTicked, "cbShowTrace", 1, 1, 1},
    {LiveState::AddTicked, "SavetoQuicktrace1", X, 1, X},
    // Hidden from the analyser: the box follows, and the saving rests again.
    {LiveState::AddHiddenByKey, "cbShowTrace", 1, 1, 0},
    {LiveState::AddHiddenByKey, "SavetoQuicktrace1", X, 0, X},
    // The live curve selected: nothing to add to.
    {LiveState::LiveCurveAgain, "cbShowTrace", 1, 0, X},
    {LiveState::LiveCurveAgain, "DelayVorschlag1", X, 0, X},
    {LiveState::LiveCurveAgain, "SavetoQuicktrace1", X, 0, X},
    // A search of the trace against itself: its best sums lie at 0 ms, within the noise of the
    // curves a sample either side, so the items for delays of 0 ms and more are not looked at
    // here (the searches a millisecond off below decide them).
    {LiveState::Searched, "DelayVorschlag", 1, X, X},
    {LiveState::Searched, "power1", X, 1, X},
    {LiveState::Searched, "flat1", X, 1, X},
    {LiveState::Searched, "DelayVorschlag1", X, 1, X},
    {LiveState::SuggestionClosed, "DelayVorschlag", 0, X, X},
    {LiveState::SuggestionClosed, "power1", X, 1, X},
    // The live curve a millisecond earlier than the stored one: both best sums lie at a negative
    // delay, so the items for delays of 0 ms and more offer something else.
    {LiveState::SearchedEarlier, "DelayVorschlag", 1, X, X},
    {LiveState::SearchedEarlier, "power1", X, 1, X},
    {LiveState::SearchedEarlier, "flat1", X, 1, X},
    {LiveState::SearchedEarlier, "powerZ1", X, 1, X},
    {LiveState::SearchedEarlier, "flatZ1", X, 1, X},
    // A millisecond later: the best sums lie at a positive delay, which the items for delays of
    // 0 ms and more would only repeat.
    {LiveState::SearchedLater, "DelayVorschlag", 1, X, X},
    {LiveState::SearchedLater, "power1", X, 1, X},
    {LiveState::SearchedLater, "flat1", X, 1, X},
    {LiveState::SearchedLater, "powerZ1", X, 0, X},
    {LiveState::SearchedLater, "flatZ1", X, 0, X},
};
// clang-format on

struct Seen {
    bool found = false;
    bool visible = false;
    bool enabled = false;
    bool checked = false;
};

Seen lookAtLive(TRTA& w, const std::string& control) {
    Seen s;
    if (control == "DelayVorschlag") {
        TDelayVorschlag* v = w.SuggestionWindow();
        return {true, v && v->isVisible(), v && v->isEnabled(), false};
    }
    TsetLiveDelay* d = w.LiveDelayDialog();
    if (!d) return s;
    if (auto* box = d->findChild<QCheckBox*>(QString::fromStdString(control)))
        return {true, box->isVisibleTo(d), box->isEnabled(), box->isChecked()};
    for (const auto& [name, box] :
         {std::pair<const char*, QCheckBox*>{"cbShowTrace", d->cbShowTrace},
          {"cbInvert", d->cbInvert},
          {"cbUseDelay", d->cbUseDelay}})
        if (control == name) return {true, box->isVisibleTo(d), box->isEnabled(), box->isChecked()};
    if (control == "Panel1")
        return {true, d->Panel1->isVisibleTo(d), d->Panel1->isEnabled(), false};
    TTBCustomItem* item = nullptr;
    if (control == "power1") item = d->power1;
    if (control == "powerZ1") item = d->powerZ1;
    if (control == "flat1") item = d->flat1;
    if (control == "flatZ1") item = d->flatZ1;
    if (control == "ZeroDelay1") item = d->ZeroDelay1;
    if (control == "SavetoQuicktrace1") item = d->SavetoQuicktrace1;
    if (control == "DelayVorschlag1") item = d->DelayVorschlag1;
    if (control == "sQT11") item = d->sQT[0];
    if (item) s = {true, item->Visible(), item->Enabled(), item->Checked()};
    return s;
}

// Makes `state` from the one before it, the user's way.
void makeLive(TransferAnalyser& a, LiveState state) {
    TRTA& w = *a.w;
    switch (state) {
    case LiveState::Opened:
        XKeyTo(w, Qt::Key_L, Qt::ShiftModifier, QStringLiteral("L"));
        ASSERT_NE(w.LiveDelayDialog(), nullptr);
        ASSERT_TRUE(a.frames());
        break;
    case LiveState::StoredSelected: {
        ShiftDigitClick(&w, 1);
        const TMemTrace& stored = *a.sets.traces[kTransferSet][0];
        ASSERT_TRUE(ServeAnalyserUntil([&] { return stored.GetState() == 1; }));
        ASSERT_TRUE(a.click("QT1"));
        ASSERT_EQ(ProgramCursor().SelectedTrace, 20);
        break;
    }
    case LiveState::AddTicked:
        w.LiveDelayDialog()->cbShowTrace->click();
        ASSERT_TRUE(a.frames());
        break;
    case LiveState::AddHiddenByKey:
        XKeyTo(w, Qt::Key_L, Qt::NoModifier, QStringLiteral("l"));
        ASSERT_TRUE(a.frames());
        break;
    case LiveState::LiveCurveAgain:
        ASSERT_TRUE(a.click("Main1"));
        break;
    case LiveState::Searched:
        ASSERT_TRUE(a.click("QT1"));
        w.LiveDelayDialog()->DelayVorschlag1->Click();
        ASSERT_TRUE(ServeAnalyserUntil([&] {
            return w.SuggestionWindow() && w.SuggestionWindow()->isVisible();
        })) << "no suggestion came";
        break;
    case LiveState::SuggestionClosed:
        w.SuggestionWindow()->Panel1->click();
        ASSERT_TRUE(ServeAnalyserUntil([&] { return w.SuggestionWindow() == nullptr; }));
        break;
    case LiveState::SearchedEarlier:
    case LiveState::SearchedLater: {
        // The last suggestion closed first, so that the new one is the new search's.
        if (w.SuggestionWindow()) {
            w.SuggestionWindow()->Panel1->click();
            ASSERT_TRUE(ServeAnalyserUntil([&] { return w.SuggestionWindow() == nullptr; }));
        }
        const bool earlier = state == LiveState::SearchedEarlier;
        auto* step = w.findChild<QToolButton*>(earlier ? QStringLiteral("UpDown1Down")
                                                       : QStringLiteral("UpDown1Up"));
        ASSERT_NE(step, nullptr);
        // Earlier: a millisecond before the stored curve's; later: from there two after.
        const int steps = earlier ? 1 : 2;
        const std::int32_t ms = (earlier ? -1 : 1) * kRate / 1000;
        for (int i = 0; i < steps; ++i) {
            // A step shown while the one before is still on screen waits for it.
            const std::int32_t next = w.Engine().DelaySamples() + ms;
            step->click();
            ASSERT_TRUE(ServeAnalyserUntil([&] { return w.Engine().DelaySamples() == next; }));
        }
        // The averages start again with the new delay: the search waits for them.
        ASSERT_TRUE(a.frames(40));
        w.LiveDelayDialog()->DelayVorschlag1->Click();
        ASSERT_TRUE(ServeAnalyserUntil([&] {
            return w.SuggestionWindow() && w.SuggestionWindow()->isVisible();
        })) << "no suggestion came";
        break;
    }
    }
}

TEST(DelayDialogStates, TheLiveDelayDialogEnablesItsControlsByTheState) {
    TransferAnalyser a;
    ASSERT_TRUE(a.runs());
    std::vector<LiveState> order;
    std::map<LiveState, std::vector<const LiveRow*>> byState;
    for (const LiveRow& row : kLiveRows) {
        if (byState[row.state].empty()) order.push_back(row.state);
        byState[row.state].push_back(&row);
    }
    for (LiveState state : order) {
        SCOPED_TRACE(liveStateName(state));
        makeLive(a, state);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NE(a.w->LiveDelayDialog(), nullptr);
        for (const LiveRow* row : byState[state]) {
            const Seen seen = lookAtLive(*a.w, row->control);
            const std::string what = std::string(liveStateName(state)) + ": " + row->control;
            EXPECT_TRUE(seen.found) << what;
            if (!seen.found) continue;
            if (row->visible != X) {
                EXPECT_EQ(seen.visible, row->visible == 1) << what << " visible";
            }
            if (row->enabled != X) {
                EXPECT_EQ(seen.enabled, row->enabled == 1) << what << " enabled";
            }
            if (row->checked != X) {
                EXPECT_EQ(seen.checked, row->checked == 1) << what << " checked";
            }
        }
    }
}

// ---- the delay finder
// ------------------------------------------------------------------------------

enum class FinderState {
    Opened,    // F7 in the analyser
    Measuring, // its Measure button, looked at while the measurement waits for its samples
    Result,    // the measurement done
    F3Taken,   // not a state of the window: F3 before any result leaves it open
    Stored,    // memory 2 chosen and confirmed
};

const char* finderStateName(FinderState s) {
    static const std::map<FinderState, const char*> names = {{FinderState::Opened, "opened"},
                                                             {FinderState::Measuring, "measuring"},
                                                             {FinderState::Result, "result"},
                                                             {FinderState::F3Taken, "F3 first"},
                                                             {FinderState::Stored, "stored"}};
    return names.at(s);
}

struct FinderRow {
    FinderState state;
    const char* control; // a control, or what the window shows ("wait cursor", "status: ...")
    int enabled;         // the control enabled, or what it names there
};

// clang-format off
const FinderRow kFinderRows[] = {
    // No result: the memories and the accept button wait for one; measure and cancel are there.
    {FinderState::Opened, "bbOK", 1},
    {FinderState::Opened, "bbUSE", 1},
    {FinderState::Opened, "bbCancel", 0},
    {FinderState::Opened, "sbD1", 0},
    {FinderState::Opened, "sbD5", 0},
    // F3 (accept) has nothing to take: the window stays, still without a result.
    {FinderState::F3Taken, "window", 1},
    {FinderState::F3Taken, "bbCancel", 0},
    // Measuring: only cancel.
    {FinderState::Measuring, "bbOK", 0},
    {FinderState::Measuring, "bbCancel", 0},
    {FinderState::Measuring, "sbD1", 0},
    {FinderState::Measuring, "sbD3", 0},
    {FinderState::Measuring, "bbUSE", 1},
    {FinderState::Measuring, "wait cursor", 1},
    {FinderState::Measuring, "status: measuring", 1},
    // A result: everything.
    {FinderState::Result, "bbOK", 1},
    {FinderState::Result, "bbUSE", 1},
    {FinderState::Result, "bbCancel", 1},
    {FinderState::Result, "sbD1", 1},
    {FinderState::Result, "sbD5", 1},
    {FinderState::Result, "wait cursor", 0},
    {FinderState::Result, "focus on bbCancel", 1},
    {FinderState::Stored, "bbOK", 1},
    {FinderState::Stored, "bbCancel", 1},
    {FinderState::Stored, "sbD2", 1},
};
// clang-format on

bool finderEnabled(TRTADelay& f, const std::string& control, bool& found) {
    found = true;
    if (control == "bbOK") return f.bbOK->isEnabled();
    if (control == "bbUSE") return f.bbUSE->isEnabled();
    if (control == "bbCancel") return f.bbCancel->isEnabled();
    if (control == "window") return f.isVisible();
    if (control == "wait cursor")
        return QApplication::overrideCursor() &&
               QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    if (control == "focus on bbCancel") return f.focusWidget() == f.bbCancel;
    if (control == "status: measuring") return f.status1->text().toStdString() == LanguageText(361);
    if (control.rfind("sbD", 0) == 0 && control.size() == 4) {
        const int n = control[3] - '1';
        if (n >= 0 && n < 5) return f.sbD[n]->isEnabled();
    }
    found = false;
    return false;
}

TEST(DelayDialogStates, TheDelayFinderEnablesItsControlsByTheState) {
    TransferAnalyser a;
    ASSERT_TRUE(a.runs());
    std::map<FinderState, std::vector<const FinderRow*>> byState;
    for (const FinderRow& row : kFinderRows)
        byState[row.state].push_back(&row);
    std::vector<std::string> failures;
    const auto look = [&](TRTADelay& f, FinderState state) {
        for (const FinderRow* row : byState[state]) {
            bool found = false;
            const bool enabled = finderEnabled(f, row->control, found);
            const std::string what = std::string(finderStateName(state)) + ": " + row->control;
            if (!found)
                failures.push_back(what + " not found");
            else if (enabled != (row->enabled == 1))
                failures.push_back(what + (enabled ? " enabled" : " not enabled"));
        }
    };
    // The finder is modal: the walk runs from a timer inside its loop. A measurement serves the
    // events once it has shown that it measures, before it reads its samples (which may be there
    // at once): a look posted just before its button is clicked runs then.
    bool opened = false, lookedMeasuring = false, closed = false;
    const auto lookWhileMeasuring = [&](TRTADelay& f) {
        QMetaObject::invokeMethod(
            &f,
            [&] {
                auto* now = qobject_cast<TRTADelay*>(QApplication::activeModalWidget());
                if (!now || !now->Measuring() || lookedMeasuring) return;
                lookedMeasuring = true;
                look(*now, FinderState::Measuring);
            },
            Qt::QueuedConnection);
    };
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* f = qobject_cast<TRTADelay*>(QApplication::activeModalWidget());
        if (opened || !f || !f->isVisible()) return;
        opened = true;
        driver.stop();
        look(*f, FinderState::Opened);
        XKeyTo(*f, Qt::Key_F3, Qt::NoModifier, {});
        look(*f, FinderState::F3Taken);
        f->bbOK->click();
        look(*f, FinderState::Result);
        f->confirm = [](const QString&, const QString&) { return true; };
        f->sbD[1]->click();
        look(*f, FinderState::Stored);
        lookWhileMeasuring(*f);
        f->bbOK->click();
        look(*f, FinderState::Result);
        f->bbUSE->click();
        closed = true;
    });
    driver.start();
    XKeyTo(*a.w, Qt::Key_F7, Qt::NoModifier, {});
    ASSERT_TRUE(ServeAnalyserUntil([&] { return closed && !a.w->findChild<TRTADelay*>(); }));
    driver.stop();
    EXPECT_TRUE(lookedMeasuring) << "the measurement was not seen running";
    for (const std::string& f : failures)
        ADD_FAILURE() << f;
}

// ---- what the delay finder says when a measurement gives no delay ----------------------------

// The inputs of a measurement, and what the finder shows after it: the status panel, the hint
// of the status bar (0: none) and whether the result may be taken.
struct OutcomeRow {
    const char* inputs;
    double gainDb;      // of the device under test
    double delayMs;     // of the device under test
    bool swapped;       // the two inputs exchanged (the audio settings' choice)
    bool silent;        // the card plays silence
    bool soundAgain;    // then the card plays again and the finder measures once more
    int statusText;     // the status panel's language text, or 0 ...
    const char* status; // ... for this text of its own
    int hint;           // the status bar's hint: a language text, 0 for none
    int accept;         // the accept button and the memories enabled
};

// clang-format off
const OutcomeRow kOutcomeRows[] = {
    // Nothing at the reference: the level is too low; raise the generator or the amplifier.
    {"silent", -6.0, 2.5, false, true, false, 364, nullptr, 140, 0},
    // Both inputs far above full scale: the input is overloaded; lower its level.
    {"overloaded", 26.0, 2.5, false, false, false, 363, nullptr, 139, 0},
    // The measurement 20 ms ahead of the reference: its peak lies before the picture's start.
    {"measurement ahead", -6.0, 20.0, true, false, false, 0, "Negative Range Error", 0, 0},
    // The level set right after a silent measurement: the hint about the level goes.
    {"silent, then sounding", -6.0, 2.5, false, true, true, 893, nullptr, 0, 1},
};
// clang-format on

TEST(DelayDialogStates, TheDelayFinderSaysWhyAMeasurementGaveNoDelay) {
    for (const OutcomeRow& row : kOutcomeRows) {
        SCOPED_TRACE(row.inputs);
        platform::VirtualDeviceSettings card = TransferAnalyser::device();
        card.gainDb = row.gainDb;
        card.delayMs = row.delayMs;
        SetSwapInputs(row.swapped);
        TransferAnalyser a(card);
        ASSERT_TRUE(a.runs());
        if (row.silent) {
            // Silence long enough to fill a whole measurement block.
            a.rig.quiet = true;
            const std::int64_t from = a.rig.played.load();
            ASSERT_TRUE(ServeAnalyserUntil([&] { return a.rig.played.load() > from + 300000; }));
        }
        std::string status = "<not measured>", hint = "<not measured>";
        bool accept = false, closed = false;
        QTimer driver;
        driver.setInterval(10);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            // Without signal the analyser asks first whether to measure anyway: yes.
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
                return;
            }
            auto* f = qobject_cast<TRTADelay*>(modal);
            if (!f || !f->isVisible()) return;
            driver.stop();
            f->bbOK->click();
            if (row.soundAgain) {
                a.rig.quiet = false;
                f->bbOK->click();
            }
            status = f->status1->text().toStdString();
            hint = f->status1->toolTip().toStdString();
            accept = f->bbCancel->isEnabled() && f->sbD[0]->isEnabled();
            f->bbUSE->click();
            closed = true;
        });
        driver.start();
        XKeyTo(*a.w, Qt::Key_F7, Qt::NoModifier, {});
        EXPECT_TRUE(ServeAnalyserUntil([&] { return closed && !a.w->findChild<TRTADelay*>(); }));
        driver.stop();
        SetSwapInputs(false);
        const std::string wanted =
            row.statusText ? LanguageText(row.statusText) : std::string(row.status);
        EXPECT_EQ(status, wanted);
        EXPECT_EQ(hint, row.hint ? LanguageText(row.hint) : std::string());
        EXPECT_EQ(accept, row.accept == 1);
    }
}

} // namespace delay_dialog_states
} // namespace quorvel::test
