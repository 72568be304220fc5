// What the MLS window shows, hides, enables, disables and checks in each state a user makes: the
// table below holds one row per control and state, and the walk makes each state with the
// window's own controls (the type list, the side frame's buttons, the Start item, the menus) and
// reads every row's control where the user meets it.

#include "../mls_rig.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "mls/ir_display.h"
#include "mls/signal_settings.h"
#include "mls/ui/mls_frame.h"
#include "mls/ui/mls_oszi_view.h"
#include "mls/ui/mls_window.h"
#include "mls/ui/mls_window_support.h"
#include "mls/ui/quick_trace_bar.h"
#include "platform/ini.h"
#include "platform/qt/virtual_keys.h"
#include "support/oracle.h"
#include "support/temp_dir.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace quorvel::test::layout_table {
namespace {

// The rig and the window under test are both given this rate, so a change here reaches the two of
// them together.
constexpr int kRate = 48000;

// The order matters: the walk keeps its rows in a map keyed by this type, so the windows are
// opened in the order listed here. A new state needs a name in stateName, a case in open() and at
// least one row, as a state without rows is not opened at all.
enum class State {
    Empty,         // a fresh window, white MLS, nothing measured
    Response,      // a response loaded, cursor mode
    CutTool,       // a response, the side frame's cut-left tool chosen
    Locked,        // a response, the window locked with the side frame's lock
    Measuring,     // Start clicked, the run going on
    Scope,         // the oscilloscope chosen in the type list
    BackFromScope, // the oscilloscope chosen, then white MLS again, with a response
    SecondIR,      // a response and a second one
    Compact,       // the compact toolbar style
    Fft8k,         // a response, 8k chosen in the FFT size menu
};

const char* stateName(State s) {
    // Built on the first call and kept, so the pointers handed out stay valid. A state without an
    // entry makes at() throw instead of giving an empty name.
    static const std::map<State, const char*> names = {{State::Empty, "empty"},
                                                       {State::Response, "response"},
                                                       {State::CutTool, "cut tool"},
                                                       {State::Locked, "locked"},
                                                       {State::Measuring, "measuring"},
                                                       {State::Scope, "scope"},
                                                       {State::BackFromScope, "back from scope"},
                                                       {State::SecondIR, "second response"},
                                                       {State::Compact, "compact"},
                                                       {State::Fft8k, "fft 8k"}};
    return names.at(s);
}

// -1: not looked at.
struct Row {
    // Rows of one state need not stand together in the table, as the test groups them by this
    // field.
    State state;
    // "quick traces" is understood too: the bar itself when the path is empty, and the window's
    // pAssign item for any other path. A word that lookAt does not know finds nothing, which fails
    // the row.
    const char* where; // "menu", "pop1", "pop1 opened" (read while the user's right click holds
                       // it open), "file bar", "evaluation bar", "compact bar", "frame",
                       // "action" (the window's QAction) or "widget" (a child widget)
    const char* path;  // item names from the container down ("smTools/aFull")
    // In this column and the next two, 1 demands yes and 0 demands no. {State::Locked, "menu",
    // "smTools/aFull", 1, 0, X} wants the item shown and disabled and leaves its check mark
    // unread.
    int visible;
    int enabled;
    // Only actions and toolbar or menu items report a check mark. Widgets and the quick trace bar
    // are read as unchecked whatever they show, so their rows leave this at X.
    int checked;
};

// The columns are compared with == 1, so a number other than 1 and X would count as 0.
constexpr int X = -1;

// clang-format off
const Row kRows[] = {
    // Nothing measured: the evaluation and the peak wait for a response; the tools are there.
    {State::Empty, "action", "aRoom", 1, 0, X},
    {State::Empty, "action", "aSTI", 1, 0, X},
    {State::Empty, "action", "FFT", 1, 0, X},
    {State::Empty, "action", "SmoothFFT", 1, 0, X},
    {State::Empty, "menu", "smFile/aSaveNormal", 1, 0, X},
    {State::Empty, "menu", "smTools/aSetOnPeak", 1, 0, X},
    {State::Empty, "pop1", "aSetOnPeak", 1, 0, X},
    {State::Empty, "frame", "SetOnPeak", X, 0, X},
    {State::Empty, "frame", "TBLivePeak", X, 0, X},
    {State::Empty, "menu", "smTools/aFull", 1, 1, X},
    {State::Empty, "menu", "smTools/CUTLEFT1", 1, 1, X},
    {State::Empty, "widget", "cbShowMain", 1, X, X},
    {State::Empty, "widget", "cbShowLatch", 0, X, X},
    {State::Empty, "quick traces", "pAssign", 0, X, X},
    {State::Empty, "menu", "smSignal", 1, X, X},
    // A response: the evaluation, the saves and the peak (in cursor mode) are there.
    {State::Response, "action", "aRoom", 1, 1, X},
    {State::Response, "action", "aSTI", 1, 1, X},
    {State::Response, "action", "FFT", 1, 1, X},
    {State::Response, "action", "SmoothFFT", 1, 1, X},
    {State::Response, "menu", "smFile/aSaveNormal", 1, 1, X},
    {State::Response, "menu", "smFile/aSaveAsWave", 1, 1, X},
    {State::Response, "menu", "smFile/aSaveAsPXD", 1, 1, X},
    {State::Response, "menu", "smTools/aSetOnPeak", 1, 1, X},
    {State::Response, "pop1", "aSetOnPeak", 1, 1, X},
    {State::Response, "frame", "SetOnPeak", X, 1, X},
    {State::Response, "frame", "TBLivePeak", X, 1, X},
    {State::Response, "menu", "smTools/LatchCursor", 1, 1, X},
    {State::Response, "pop1", "LatchCursor", 1, 1, X},
    {State::Response, "quick traces", "pAssign", 1, X, X},
    {State::Response, "widget", "cbShowLatch", 0, X, X},
    {State::Response, "menu", "smTools/aFull", 1, 1, X},
    {State::Response, "menu", "smTools/CUTLEFT1", 1, 1, X},
    {State::Response, "menu", "smTools/CUTRIGHT1", 1, 1, X},
    {State::Response, "menu", "smTools/Moveleft1", 1, 1, X},
    {State::Response, "menu", "smTools/MoveRight1", 1, 1, X},
    {State::Response, "pop1", "aFull", 1, 1, X},
    {State::Response, "pop1", "CUTLEFTMARKER1", 1, 1, X},
    {State::Response, "pop1", "CUTRIGHTMARKER1", 1, 1, X},
    {State::Response, "frame", "SetFull", X, 1, X},
    {State::Response, "frame", "CutLeft", X, 1, X},
    // Another tool than the cursor: the peak, the latch and the difference rest.
    {State::CutTool, "menu", "smTools/aSetOnPeak", 1, 0, X},
    {State::CutTool, "pop1", "aSetOnPeak", 1, 0, X},
    {State::CutTool, "frame", "SetOnPeak", X, 0, X},
    {State::CutTool, "frame", "TBLivePeak", X, 0, X},
    {State::CutTool, "menu", "smTools/LatchCursor", 1, 0, X},
    {State::CutTool, "pop1", "LatchCursor", 1, 0, X},
    {State::CutTool, "frame", "CutLeft", X, 1, 1},
    // Locked: every command that moves a border rests, in the menus as on the side frame.
    {State::Locked, "menu", "smTools/aFull", 1, 0, X},
    {State::Locked, "menu", "smTools/CUTLEFT1", 1, 0, X},
    {State::Locked, "menu", "smTools/CUTRIGHT1", 1, 0, X},
    {State::Locked, "menu", "smTools/Moveleft1", 1, 0, X},
    {State::Locked, "menu", "smTools/MoveRight1", 1, 0, X},
    {State::Locked, "pop1", "aFull", 1, 0, X},
    {State::Locked, "pop1", "CUTLEFT1", 1, 0, X},
    {State::Locked, "pop1", "CUTRIGHT1", 1, 0, X},
    {State::Locked, "pop1", "Moveleft1", 1, 0, X},
    {State::Locked, "pop1", "MoveRight1", 1, 0, X},
    {State::Locked, "pop1", "CUTLEFTMARKER1", 1, 0, X},
    {State::Locked, "pop1", "CUTRIGHTMARKER1", 1, 0, X},
    {State::Locked, "frame", "SetFull", X, 0, X},
    {State::Locked, "frame", "CutLeft", X, 0, X},
    {State::Locked, "frame", "cutRight", X, 0, X},
    {State::Locked, "frame", "MoveLeft", X, 0, X},
    {State::Locked, "frame", "MoveRight", X, 0, X},
    {State::Locked, "frame", "LiveFull", X, 0, X},
    {State::Locked, "frame", "LockW", X, 1, 1},
    {State::Locked, "menu", "smTools/aSetOnPeak", 1, 1, X},
    {State::Locked, "menu", "smTools/MARKER11", 1, 1, X},
    // A run: the type, the loads, the tools and the evaluation wait for its end.
    {State::Measuring, "widget", "cbMessModus", 1, 0, X},
    {State::Measuring, "menu", "smTools", 1, 0, X},
    {State::Measuring, "menu", "smFile/LoadMain", 1, 0, X},
    {State::Measuring, "file bar", "LoadList", 1, 0, X},
    {State::Measuring, "file bar", "loadIR2", 1, 0, X},
    {State::Measuring, "file bar", "Liniendicke", 1, 0, X},
    {State::Measuring, "menu", "smFile/aSaveNormal", 1, 0, X},
    {State::Measuring, "menu", "smTools/aSetOnPeak", 1, 0, X},
    {State::Measuring, "frame", "SetOnPeak", X, 0, X},
    {State::Measuring, "frame", "SetCursor", X, 0, X},
    {State::Measuring, "action", "aRoom", 1, 0, X},
    {State::Measuring, "action", "aSTI", 1, 0, X},
    {State::Measuring, "compact bar", "LiveTools", 1, 0, X},
    // The oscilloscope: its frame instead of the side frame, and none of the commands that
    // work on a response.
    {State::Scope, "widget", "Foszi", 1, X, X},
    {State::Scope, "widget", "mlsframe", 0, X, X},
    {State::Scope, "widget", "cbShowMain", 0, X, X},
    {State::Scope, "widget", "pbMiddle", 0, X, X},
    {State::Scope, "widget", "pbUnten", 0, X, X},
    {State::Scope, "widget", "TBToolbar6", 0, X, X},
    {State::Scope, "quick traces", "", 0, X, X},
    {State::Scope, "action", "aRoom", 0, X, X},
    {State::Scope, "action", "aSTI", 0, X, X},
    {State::Scope, "action", "FFT", 0, X, X},
    {State::Scope, "action", "SmoothFFT", 0, X, X},
    {State::Scope, "action", "aRepeatIT", X, 0, X},
    {State::Scope, "menu", "smFile/LoadMain", 0, X, X},
    {State::Scope, "menu", "smFile/LoadList", 0, X, X},
    {State::Scope, "menu", "smFile/LoadRaw", 0, X, X},
    {State::Scope, "menu", "smFile/aLoadIR2", 0, X, X},
    {State::Scope, "menu", "smFile/MRUListIR2", 0, X, X},
    {State::Scope, "menu", "smFile/aSaveNormal", 0, X, X},
    {State::Scope, "menu", "smFile/aSaveAsWave", 0, X, X},
    {State::Scope, "menu", "smFile/aSaveAsPXD", 0, X, X},
    {State::Scope, "menu", "smFile/aSaveComplex", 0, X, X},
    {State::Scope, "menu", "smFile/aSaveToPic", 1, X, X},
    {State::Scope, "menu", "smSignal", 0, X, X},
    {State::Scope, "menu", "smTools/MARKER11", 0, X, X},
    {State::Scope, "menu", "smTools/CUTLEFT1", 0, X, X},
    {State::Scope, "menu", "smTools/CUTRIGHT1", 0, X, X},
    {State::Scope, "menu", "smTools/Moveleft1", 0, X, X},
    {State::Scope, "menu", "smTools/MoveRight1", 0, X, X},
    {State::Scope, "menu", "smTools/aFull", 0, X, X},
    {State::Scope, "menu", "smTools/aSetOnPeak", 0, X, X},
    {State::Scope, "menu", "smTools/LatchCursor", 0, X, X},
    {State::Scope, "menu", "smTools/Saveasdelay", 0, X, X},
    {State::Scope, "menu", "smTools/aDMatrix", 0, X, X},
    {State::Scope, "menu", "smTools/AssignToLatch", 0, X, X},
    {State::Scope, "menu", "smTools/HideSecondIR", 0, X, X},
    {State::Scope, "pop1", "aFull", 0, X, X},
    {State::Scope, "pop1", "CUTLEFTMARKER1", 0, X, X},
    {State::Scope, "pop1", "aSetOnPeak", 0, X, X},
    {State::Scope, "file bar", "LoadList", 0, X, X},
    {State::Scope, "file bar", "loadIR2", 0, X, X},
    {State::Scope, "file bar", "SaveMain/aSaveNormal", 0, X, X},
    {State::Scope, "file bar", "SaveMain/aSaveToPic", 1, X, X},
    {State::Scope, "compact bar", "LiveMLS/LiveSetup", 0, X, X},
    {State::Scope, "compact bar", "livesmooth", 0, X, X},
    {State::Scope, "compact bar", "LiveTools/LiveFFT", 0, X, X},
    {State::Scope, "compact bar", "LiveTools/LiveLoad", 0, X, X},
    {State::Scope, "compact bar", "LiveTools/LiveIR2", 0, X, X},
    {State::Scope, "compact bar", "LiveTools/LiveSave/aSaveNormal", 0, X, X},
    {State::Scope, "compact bar", "LiveTools/LiveSTI", 0, X, X},
    {State::Scope, "compact bar", "LiveTools/LiveRoom", 0, X, X},
    // Back to a response signal, everything is there again.
    {State::BackFromScope, "widget", "Foszi", 0, X, X},
    {State::BackFromScope, "widget", "mlsframe", 1, X, X},
    {State::BackFromScope, "widget", "cbShowMain", 1, X, X},
    {State::BackFromScope, "widget", "pbMiddle", 1, X, X},
    {State::BackFromScope, "widget", "TBToolbar6", 1, X, X},
    {State::BackFromScope, "quick traces", "", 1, X, X},
    {State::BackFromScope, "action", "aRoom", 1, 1, X},
    {State::BackFromScope, "action", "aRepeatIT", X, 1, X},
    {State::BackFromScope, "menu", "smFile/LoadMain", 1, 1, X},
    {State::BackFromScope, "menu", "smFile/aSaveNormal", 1, 1, X},
    {State::BackFromScope, "menu", "smSignal", 1, X, X},
    {State::BackFromScope, "menu", "smTools/aFull", 1, 1, X},
    {State::BackFromScope, "menu", "smTools/aSetOnPeak", 1, 1, X},
    {State::BackFromScope, "menu", "smTools/aDMatrix", 1, X, X},
    {State::BackFromScope, "pop1", "aSetOnPeak", 1, 1, X},
    {State::BackFromScope, "file bar", "LoadList", 1, 1, X},
    {State::BackFromScope, "compact bar", "livesmooth", 1, X, X},
    {State::BackFromScope, "compact bar", "LiveTools/LiveLoad", 1, X, X},
    // The response the peak and the readout work on: the second one only while it is there.
    {State::Response, "pop1 opened", "WSV1/WSVE1", 1, 1, 1},
    {State::Response, "pop1 opened", "WSV1/WSVM1", 1, 0, 0},
    {State::SecondIR, "pop1 opened", "WSV1/WSVE1", 1, 1, 1},
    {State::SecondIR, "pop1 opened", "WSV1/WSVM1", 1, 1, 0},
    // A second response: its display mode list.
    {State::SecondIR, "widget", "cbShowLatch", 1, X, X},
    {State::SecondIR, "quick traces", "pAssign", 1, X, X},
    // The compact style: the compact bar instead of the top bars, on the side frame too.
    {State::Compact, "widget", "LiveBar", 1, X, X},
    {State::Compact, "widget", "TBToolbar5", 0, X, X},
    {State::Compact, "widget", "TBToolbar6", 0, X, X},
    {State::Compact, "widget", "tbLabMode", 0, X, X},
    {State::Compact, "widget", "TBLive", 1, X, X},
    {State::Compact, "widget", "MFTBToolbar1", 0, X, X},
    {State::Response, "widget", "LiveBar", 0, X, X},
    {State::Response, "widget", "TBToolbar5", 1, X, X},
    {State::Response, "widget", "MFTBToolbar1", 1, X, X},
    {State::Response, "widget", "TBLive", 0, X, X},
    // The FFT size menu checks the size chosen, and only that.
    {State::Fft8k, "evaluation bar", "FFTMain/fft8k", 1, 1, 1},
    {State::Fft8k, "evaluation bar", "FFTMain/fft2k", 1, 1, 0},
    {State::Fft8k, "evaluation bar", "FFTMain/fft4k", 1, 1, 0},
    {State::Fft8k, "evaluation bar", "FFTMain/fft16k", 1, 1, 0},
    {State::Fft8k, "evaluation bar", "FFTMain/fft32k", 1, 1, 0},
    {State::Fft8k, "evaluation bar", "FFTMain/fft64k", 1, 1, 0},
    {State::Fft8k, "compact bar", "LiveTools/LiveFFT/fft8k", 1, 1, 1},
    {State::Fft8k, "compact bar", "LiveTools/LiveFFT/fft32k", 1, 1, 0},
};
// clang-format on

// The first item of that name below `parent` (its whole tree searched).
TTBCustomItem* findNamed(TTBCustomItem& parent, const std::string& name) {
    // Depth first: everything below one child is searched before the next child is looked at. When
    // a name occurs twice, a deep item under an early child wins over a direct child further on.
    for (int i = 0; i < parent.Count(); ++i) {
        TTBCustomItem* child = parent.Items(i);
        if (child->Name() == name) return child;
        if (TTBCustomItem* found = findNamed(*child, name)) return found;
    }
    return nullptr;
}

// The item at `path` ("a/b/c": each name searched below the one before) under `root`.
TTBCustomItem* itemAt(TTBCustomItem& root, const std::string& path) {
    // Each step narrows the search to the item found last. As findNamed searches the whole tree
    // below it, a path may leave out levels in between, and a parent's name serves to tell apart
    // items of the same name in different menus.
    TTBCustomItem* at = &root;
    std::size_t start = 0;
    // A name that is not found sets `at` to null, which ends the walk, so a wrong path gives null
    // and not the last item that matched.
    while (at && start <= path.size()) {
        // For "smTools/aFull" the first slash is at 7, so the name is the 7 characters "smTools"
        // and the next search starts at 8. There is no slash after that, and substr with the huge
        // remaining length takes the rest, "aFull".
        const std::size_t slash = path.find('/', start);
        const std::string name = path.substr(start, slash - start);
        at = findNamed(*at, name);
        // This has to come before the step to the next name: npos + 1 wraps round to 0, and the
        // walk would begin again with the first name.
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return at;
}

// `found` keeps a missing control apart from a hidden and disabled one, as the other fields are
// false in both cases.
struct Seen {
    bool found = false;
    bool visible = false;
    bool enabled = false;
    bool checked = false;
};

// Reads one control without judging it; the test compares the result with the row. Apart from
// "pop1 opened", which clicks, the places are read without any input to the window, so many rows
// can share one window.
Seen lookAt(TMLS& w, const Row& row) {
    Seen s;
    const std::string where = row.where;
    const std::string path = row.path;
    // A null item leaves `s` as it was, so a path that leads nowhere comes back with `found`
    // false.
    const auto fromItem = [&](TTBCustomItem* i) {
        if (!i) return;
        s = {true, i->Visible(), i->Enabled(), i->Checked()};
    };
    // Found by object name among all descendants of the window, not just its direct children.
    if (where == "action") {
        if (auto* a = w.findChild<QAction*>(QString::fromStdString(path)))
            s = {true, a->isVisible(), a->isEnabled(), a->isChecked()};
    } else if (where == "widget") {
        // The search by object name comes first. The side frame and the oscilloscope frame can
        // also be reached through the window's own pointers, and the last attempt looks among the
        // side frame's children, so a row need not say which of the two holds the widget.
        QWidget* found = w.findChild<QWidget*>(QString::fromStdString(path));
        if (!found && path == "mlsframe") found = w.mlsframe;
        if (!found && path == "Foszi") found = w.Foszi;
        if (!found && w.mlsframe)
            found = w.mlsframe->findChild<QWidget*>(QString::fromStdString(path));
        // isVisibleTo asks whether the widget would show if the window did: a hidden parent in
        // between counts as hidden, but the window itself need not be on the screen.
        if (found) s = {true, found->isVisibleTo(&w), found->isEnabled(), false};
    } else if (where == "quick traces") {
        if (path.empty()) {
            TTBToolbar* bar = w.tbQT->QTToolbar;
            if (bar) s = {true, bar->isVisibleTo(&w), bar->isEnabled(), false};
        } else {
            // The path is not searched here; its text serves just for the failure message.
            fromItem(w.pAssign);
        }
    } else if (where == "menu") {
        fromItem(itemAt(w.MlsMenu->Items(), path));
    } else if (where == "pop1") {
        // Reads the items as they stand, with the menu closed. Whatever is set on opening is
        // covered by the "pop1 opened" rows.
        fromItem(itemAt(w.ToolMenu().Items(), path));
    } else if (where == "pop1 opened") {
        // A right click on the response opens the menu; it is read while open, then Escape.
        QTimer look;
        // The mouse click below may not return until the menu is closed, so the reading is left to
        // a timer that fires from the event loop while the menu is open.
        look.setInterval(10);
        QObject::connect(&look, &QTimer::timeout, [&] {
            // The menu may be a Qt popup or a window run by the toolbar library's own modal loop,
            // so both are asked. The window found is the one that gets the Escape key.
            QWidget* open = QApplication::activePopupWidget();
            if (!open && TTBModalHandler::Current())
                open = TTBModalHandler::Current()->LoopWindow();
            // Nothing is open yet, so the timer keeps running and looks again 10 ms later.
            if (!open) return;
            // Stopped before the reading and the key press, so that events handled meanwhile
            // cannot start a second reading or send a second Escape.
            look.stop();
            fromItem(itemAt(w.ToolMenu().Items(), path));
            // Closing the menu is what lets the click that opened it return. It also leaves the
            // window without an open menu for the rows that follow.
            QTest::keyClick(open, Qt::Key_Escape);
        });
        // Has to run before the click is sent, as nothing after the click is reached while the
        // menu is open.
        look.start();
        const QPoint middle = w.pBTop32->rect().center();
        // The count before and after shows that this click opened exactly one menu. Without it, a
        // menu that did not open would just look like a missing item.
        const int before = w.ToolMenuCount();
        QTest::mousePress(w.pBTop32, Qt::RightButton, Qt::NoModifier, middle);
        QTest::mouseRelease(w.pBTop32, Qt::RightButton, Qt::NoModifier, middle);
        EXPECT_EQ(w.ToolMenuCount(), before + 1) << "the right click opened no menu";
        // If no menu came up, the timer is still running at this point.
        look.stop();
    } else if (where == "file bar") {
        fromItem(itemAt(w.TBToolbar5->Items(), path));
    } else if (where == "evaluation bar") {
        fromItem(itemAt(w.TBToolbar6->Items(), path));
    } else if (where == "compact bar") {
        fromItem(itemAt(w.LiveBar->Items(), path));
    } else if (where == "frame" && w.mlsframe) {
        // The side frame's items are spread over six bars. They are tried in this order and the
        // search ends at the first hit, so a name present on two bars is read from the earlier
        // one. Without a side frame the row counts as not found.
        for (TTBToolbar* bar :
             {w.mlsframe->MFTBToolbar1, w.mlsframe->MFTBToolbar2, w.mlsframe->MFTBToolbar3,
              w.mlsframe->TBToolbar1, w.mlsframe->TBToolbar2, w.mlsframe->TBLive})
            if (!s.found) fromItem(itemAt(bar->Items(), path));
    }
    // Still all false when nothing matched, which the test reports as a failure.
    return s;
}

// One rig and one directory serve all the states, while each state gets a window of its own. A
// window from open() has to go back through close() with the same state.
class MlsLayoutTable : public ::testing::Test {
protected:
    void SetUp() override {
        // The ASSERTs here stop the setup, and googletest then skips the test body, so the table
        // is not walked without its texts or its response files.
        ASSERT_GT(LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf"), 0);
        // The script is given the temporary directory, the same one from which open() loads its
        // responses, so it has to run before any state is made.
        ASSERT_TRUE(runOracle("mls_time_files.py", {"write", dir.path().string()}, dir / "log"));
        // Written before a window exists, as open() passes this same file to each window it makes.
        platform::IniFile ini((dir / "settings.ini").string());
        ini.WriteInteger("MLSWhite", "Length", 16384);
        MLSWhite().SetAverages(1);
    }

    std::string path(const char* name) const { return (dir / name).string(); }

    // A window in `state`, made as the user makes it.
    std::unique_ptr<TMLS> open(State state) {
        // The two displays and the measurement info are not part of the window and outlive it.
        // Without these resets the second response of SecondIR could still be there when Compact,
        // the next state, is opened.
        IRDisplay().Reset();
        IRDisplayLatch().Reset();
        CurrentMessInfo() = EmptyMessInfo();
        // Set before the window is made, so that it starts with this signal; BackFromScope later
        // checks that it has come back to it.
        GlobalSettings().Messung.Art = kMeasureWhiteMls;
        auto w = openMlsWindow(rig, (dir / "settings.ini").string(), kRate, QSize(1100, 700));
        // This method returns a value, so a failed step is recorded with EXPECT and the state is
        // still handed back; googletest's ASSERT needs a function returning void.
        const auto response = [&] { EXPECT_TRUE(w->OpenTimeFile(path("signal.qtf"))); };
        // A combo box with the focus takes End as its last entry and Home as its first. The states
        // that use this rely on the oscilloscope being last and white MLS first in the list, and
        // check the type afterwards.
        const auto chooseType = [&](Qt::Key key) {
            w->cbMessModus->setFocus();
            QTest::keyClick(w->cbMessModus, key);
        };
        switch (state) {
        case State::Empty:
            break;
        case State::Response:
            response();
            break;
        case State::CutTool:
            response();
            EXPECT_TRUE(clickOnToolbar(w->mlsframe->CutLeft));
            break;
        case State::Locked:
            response();
            EXPECT_TRUE(clickOnToolbar(w->mlsframe->LockW));
            break;
        case State::Measuring:
            // The feeder is started before the run and stopped in close() after it. No response is
            // loaded in this state, so the window has none from a file while its rows are read.
            rig.startFeeder();
            EXPECT_TRUE(clickOnToolbar(w->TBStart));
            // Shows that the click really began a run; otherwise the rows would describe an idle
            // window.
            EXPECT_TRUE(w->MeasurementActive());
            break;
        case State::Scope:
            // The response comes first, so that the commands missing in this state are hidden
            // because of the type and not for want of a response.
            response();
            chooseType(Qt::Key_End);
            EXPECT_EQ(w->CurrentMeasurementType(), kMeasureOszi);
            break;
        case State::BackFromScope:
            response();
            chooseType(Qt::Key_End);
            // The response was loaded before the detour and is not loaded again, so the rows also
            // show that it survived the change of type.
            chooseType(Qt::Key_Home);
            EXPECT_EQ(w->CurrentMeasurementType(), kMeasureWhiteMls);
            break;
        case State::SecondIR:
            response();
            // Loaded on top of the first response, which the rows need as well: they expect WSVE1
            // to stay the checked one while WSVM1 becomes available.
            EXPECT_TRUE(w->LoadSecondIR(path("good.qld"), true));
            break;
        case State::Compact:
            response();
            w->SetToolbarStyle(0);
            break;
        case State::Fft8k:
            response();
            // A missing item is passed over here, yet not silently: the rows of this state look up
            // the same path and fail when it is not there.
            if (TTBCustomItem* size = itemAt(w->TBToolbar6->Items(), "FFTMain/fft8k"))
                size->Click();
            break;
        }
        // The caller owns the window and ends it through close(), not by dropping the pointer.
        return w;
    }

    // Undoes what open() did for the state. The pointer comes by reference and is null afterwards.
    void close(std::unique_ptr<TMLS>& w, State state) {
        if (state == State::Measuring) {
            // During a run the same Start item is clicked to end it.
            EXPECT_TRUE(clickOnToolbar(w->TBStart));
            // The click does not have to end the run at once, so the wait goes up to 60 seconds,
            // and the feeder is stopped after it, not before. A run that does not end is recorded
            // as a failure and the window is still closed.
            EXPECT_TRUE(waitFor([&] { return !w->MeasurementActive(); }, std::chrono::seconds(60)));
            rig.stopFeeder();
        }
        // Called while the window still exists, and so before the pointer is reset.
        w->LeaveModule();
        w.reset();
    }

    // Declared before the rig, so it is destroyed after it: members go in reverse order.
    TempDir dir;
    // The simulated device only delays: 3 ms at 48 kHz is 144 samples.
    MlsRig rig{kRate, pureDelay(3.0)};
};

// Makes one window per state and checks all rows of that state on it, in table order. A mismatch
// is recorded and the walk goes on, so one run shows every row that differs.
TEST_F(MlsLayoutTable, EachControlShowsAndEnablesByTheState) {
    // The Response rows, for one, stand in several places of the table; grouping them saves
    // opening that window again. The pointers stay good because kRows lives as long as the
    // program.
    std::map<State, std::vector<const Row*>> byState;
    for (const Row& row : kRows)
        byState[row.state].push_back(&row);
    for (auto& [state, rows] : byState) {
        // Adds the state's name to failures raised inside open(), lookAt() and close(), whose own
        // checks do not mention it.
        SCOPED_TRACE(stateName(state));
        auto w = open(state);
        for (const Row* row : rows) {
            const Seen seen = lookAt(*w, *row);
            // Reads like "locked: menu smTools/aFull", to which the column that differs is added,
            // so the row can be found in the table.
            const std::string what =
                std::string(stateName(state)) + ": " + row->where + " " + row->path;
            EXPECT_TRUE(seen.found) << what;
            // The remaining checks are left out because the false defaults would agree with a row
            // that expects 0 and hide the missing control among passing checks.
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
        // Needs the state the window was opened with, as Measuring has a run to end and a feeder
        // to stop before the next window is made.
        close(w, state);
    }
}

} // namespace
} // namespace quorvel::test::layout_table
