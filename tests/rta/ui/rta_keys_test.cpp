// The live analyser driven as a user drives it: keys sent to the window (a table of key, shift
// state and mode against what must follow) and a press on the graph.

#include "live/live_rig.h"
#include "rta/ui/rig_analyser.h"

#include "core/global_settings.h"
#include "live/delay_suggestion.h"
#include "platform/ini.h"
#include "rta/rta_engine.h"
#include "rta/ui/live_delay_dialogs.h"
#include "rta/ui/rta_window.h"
#include "support/temp_dir.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/cursor_state.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <functional>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

constexpr int kRate = 48000;
// The virtual device is built with this number and the tests pass the same one to Analyser as the
// delay setting, so the analyser starts out aligned with what the card plays back.
constexpr std::int32_t kDeviceDelay = 137;

// Runs the event loop by hand until done() holds, because painting and input need this thread to
// process events. done() is tested before the clock, so a condition that comes true in the last
// round still counts. A timeout returns false and leaves the failure to the caller.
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

// An analyser in the transfer mode on the virtual card, with its delay set to the device's.
struct Analyser {
    // Declared first and therefore destroyed last: the ini file in this directory is handed to the
    // analyser and has to outlast the window.
    TempDir temp;
    CardRig rig{kRate, Device(), 4.0};
    std::unique_ptr<TRTA> w;

    explicit Analyser(std::int32_t delay) {
        const std::string ini = (temp / "ZORSettings140.ini").string();
        {
            // The inner block ends this object's life before the analyser is opened on the same
            // path.
            platform::IniFile f(ini);
            f.WriteInteger("RTA", "Last Mode", 2);
            // Settle() waits for this same number of averages in a line, so change both together.
            f.WriteInteger("RTA", "TAV", 16);
            f.WriteInteger("RTA", "Delay", delay);
            f.WriteFloat("RTA", "FQL", 20.0);
            f.WriteFloat("RTA", "FQH", 20000.0);
        }
        GlobalSettings().Einstellung.IsFastPC = true;
        rig.startFeeder();
        w = OpenRigAnalyser(rig, ini, kRate, RigTransferProgram(10), 1000, 700);
    }
    ~Analyser() {
        // Members are destroyed after this body has run, so the window is reset explicitly to be
        // gone before the feeder stops.
        w.reset();
        rig.stopFeeder();
        // This delay is shared beyond the fixture; zeroing it keeps one test's value out of the
        // next.
        RTAMessInfo().Delay = 0;
    }
    // Every line from 100 Hz up holds its averages and a pass has drawn them.
    bool Settle() {
        // A failed copy counts as not settled and is tried again. Lines below 100 Hz and the last
        // line are not waited for, and a full ring is accepted even with a count below 16.
        const auto settled = [&] {
            std::array<TLiveTransferLine, kLiveLines> lines;
            if (!w->Engine().CopyLines(lines, 1000)) return false;
            for (int i = 0; i < kLiveLines - 1; ++i)
                if (lines[i].freq >= 100.0 && lines[i].count < 16 && !lines[i].ringFull)
                    return false;
            return true;
        };
        if (!PumpUntil(settled)) return false;
        // Two further frames are required: with the counter at 40, the wait ends at 42.
        const auto frames = w->FramesPainted();
        return PumpUntil([&] { return w->FramesPainted() > frames + 1; }, 30s);
    }
};

TEST(LiveAnalyserKeys, KeyTableSentToTheWindow) {
    Analyser a(kDeviceDelay);
    TRTA& w = *a.w;
    ASSERT_EQ(w.Engine().LiveMode(), kModeTransfer);
    // The phase keys act on the mode the calculation runs: its lines carry data once it does.
    ASSERT_TRUE(a.Settle());
    ASSERT_EQ(w.Engine().RunningMode(), kModeTransfer);
    RTACursor& c = w.Cursor();
    const RTASettings& s = w.Engine().Settings();
    struct Row {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers shift;
        std::function<bool()> follows;
    };
    // The level offset and the hold state are noted before the first key, so their rows test a
    // change and not a fixed start value.
    const int offset = s.LevelOffsetTransfer;
    const bool held = w.Fest->isChecked();
    // The rows form one sequence, each starting from the state the last one left, so their order
    // matters. A step replaces the pending one: Shift+Left after Right gives -10, not -9. The
    // phase rotation runs 1, -1, 0, -4 and then wraps to 4.
    const Row rows[] = {
        {"Right", Qt::Key_Right, Qt::NoModifier, [&] { return c.step == 1; }},
        {"Shift+Left: the last request wins", Qt::Key_Left, Qt::ShiftModifier,
         [&] { return c.step == -10; }},
        {"Ctrl+Right", Qt::Key_Right, Qt::ControlModifier, [&] { return c.step == 31; }},
        {"Home", Qt::Key_Home, Qt::NoModifier,
         [&] { return ProgramCursor().CursorRecord.Frequency == s.FreqHigh; }},
        {"End", Qt::Key_End, Qt::NoModifier,
         [&] { return ProgramCursor().CursorRecord.Frequency == s.FreqLow; }},
        {"Ctrl+PgUp", Qt::Key_PageUp, Qt::ControlModifier, [&] { return c.phaseRotation == 1; }},
        {"Ctrl+PgDn twice", Qt::Key_PageDown, Qt::ControlModifier,
         [&] { return c.phaseRotation == -1; }},
        {"Shift+P from -1", Qt::Key_P, Qt::ShiftModifier, [&] { return c.phaseRotation == 0; }},
        {"Shift+P from 0", Qt::Key_P, Qt::ShiftModifier, [&] { return c.phaseRotation == -4; }},
        {"Ctrl+PgDn below -3", Qt::Key_PageDown, Qt::ControlModifier,
         [&] { return c.phaseRotation == 4; }},
        {"D", Qt::Key_D, Qt::NoModifier, [&] { return c.delta; }},
        {"Shift+D", Qt::Key_D, Qt::ShiftModifier, [&] { return !c.delta; }},
        {"C: the readout the transfer mode starts with goes off", Qt::Key_C, Qt::NoModifier,
         [&] { return !c.infoShown; }},
        {"PgUp", Qt::Key_PageUp, Qt::NoModifier,
         [&] { return s.LevelOffsetTransfer == offset + 1; }},
        {"Space", Qt::Key_Space, Qt::NoModifier, [&] { return w.Fest->isChecked() != held; }},
        {"Space again", Qt::Key_Space, Qt::NoModifier, [&] { return w.Fest->isChecked() == held; }},
        {"Shift+L", Qt::Key_L, Qt::ShiftModifier, [&] { return w.LiveDelayDialog() != nullptr; }},
        {"F10", Qt::Key_F10, Qt::NoModifier, [&] { return w.Engine().LiveMode() == kModeFFT; }},
        {"F2", Qt::Key_F2, Qt::NoModifier, [&] { return w.Engine().LiveMode() == kModeRta10; }},
        {"Right in a band mode", Qt::Key_Right, Qt::NoModifier,
         [&] { return c.band == StepBandCursor(0, w.Engine().BandCount(), +1); }},
        {"F11", Qt::Key_F11, Qt::NoModifier,
         [&] { return w.Engine().LiveMode() == kModeTransfer; }},
    };
    for (const Row& r : rows) {
        // The extra press is found by the row's name. If the text here and in the table differ,
        // the rotation goes from 1 to 0 and misses the expected -1.
        if (std::string(r.name) == "Ctrl+PgDn twice")
            QTest::keyClick(&w, Qt::Key_PageDown, Qt::ControlModifier);
        // The result is checked straight after the key, with no pumping between, since a
        // calculation pass would set c.step back to 0.
        QTest::keyClick(&w, r.key, r.shift);
        EXPECT_TRUE(r.follows()) << r.name;
    }
    // The step a key asked for is taken by the next pass: the cursor moves one grid point up.
    ASSERT_TRUE(a.Settle());
    // Home puts the cursor on the highest frequency, which leaves room for Left to move it down.
    QTest::keyClick(&w, Qt::Key_Home);
    const double before = ProgramCursor().CursorRecord.Frequency;
    QTest::keyClick(&w, Qt::Key_Left);
    // A step of 0 shows that the pass has consumed the request; before that the frequency may
    // still be the old one.
    ASSERT_TRUE(PumpUntil([&] { return c.step == 0; }, 30s));
    EXPECT_LT(ProgramCursor().CursorRecord.Frequency, before);
}

TEST(LiveAnalyserPointer, APressPutsTheCursorUnderThePointer) {
    Analyser a(kDeviceDelay);
    TRTA& w = *a.w;
    ASSERT_TRUE(a.Settle());
    const RTASettings& s = w.Engine().Settings();
    // Held as a double so that x / width below is a fraction; integer division would give 0 for
    // any x inside the graph.
    const double width = w.malen->width();
    for (int x : {10, 250, 600}) {
        QTest::mouseClick(w.malen, Qt::LeftButton, Qt::NoModifier, QPoint(x, 20));
        // The frequency axis is logarithmic: from 20 Hz to 20000 Hz, the middle of the graph is 20
        // * 1000^0.5, about 632 Hz.
        const double expected = s.FreqLow * std::pow(s.FreqHigh / s.FreqLow, x / width);
        // The tolerance is relative, about 0.0006 Hz at 632 Hz, so a cursor snapped to a coarser
        // grid would fail.
        EXPECT_NEAR(ProgramCursor().CursorRecord.Frequency, expected, 1e-6 * expected) << x;
    }
    // Left of the graph: the cursor stays.
    const double kept = ProgramCursor().CursorRecord.Frequency;
    // Called directly because x = -1 lies outside the widget that the simulated clicks go to.
    w.SetCursorFromMouse(-1, 20);
    EXPECT_EQ(ProgramCursor().CursorRecord.Frequency, kept);
}

} // namespace
} // namespace quorvel::test
