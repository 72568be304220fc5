/*
 * Drives TModeSwitcher with fake windows and recording hooks and checks the order in which windows
 * are stopped, closed, freed and opened. Windows and several hooks write into one shared journal,
 * so a single list of strings shows their order relative to each other; counters and flags catch
 * the menu checks, logo, timer and action states. A test runs an action, then compares the journal
 * and CurrentWindow(). The timer hook just counts, so a test calls RunStartMode() itself where the
 * timer would. Two plain tests cover the settings page table and the rule for enabled actions
 * without a switcher.
 */
#include "app/mode_switching.h"

#include "app/settings_pages.h"
#include "core/hot_keys.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// A mode window that records what is done to it and stays busy for a number of polls after
// the stop command (forever with -1).
struct Journal {
    std::vector<std::string> events;
};

class RecordingWindow final : public ModeWindow {
public:
    RecordingWindow(Journal& j, std::string name, int busyPolls)
        : j_(j), name_(std::move(name)), busyPolls_(busyPolls) {}
    // Kept apart from the close entry, so a test can see that a window is destroyed, and that this
    // happens after its close.
    ~RecordingWindow() override { j_.events.push_back(name_ + " freed"); }
    void Open() override { j_.events.push_back(name_ + " open"); }
    void RequestStop() override {
        stopped_ = true;
        j_.events.push_back(name_ + " stop");
    }
    bool Busy() const override {
        // Without a stop request the window stays busy, so a switcher that waited without asking
        // first would run into its time-out.
        if (!stopped_) return true;
        if (busyPolls_ < 0) return true;
        // With busyPolls_ at 3, the calls after the stop return true three times and then false.
        // The counter is mutable because Busy() is const.
        return polls_++ < busyPolls_;
    }
    void Close() override { j_.events.push_back(name_ + " close"); }
    void Hide() override { j_.events.push_back(name_ + " hide"); }
    void Apply() override { j_.events.push_back(name_ + " apply"); }

private:
    Journal& j_;
    std::string name_;
    int busyPolls_;
    bool stopped_ = false;
    mutable int polls_ = 0;
};

class ModeSwitchingTest : public ::testing::Test {
protected:
    ModeSwitchingTest() {
        // The hooks read the fixture's members when they are called, so a test can change
        // audioUsable, startUp or applyAnswer between two actions.
        ModeHooks h;
        h.processMessages = [this](int) { ++pumps; };
        h.audioUsable = [this] { return audioUsable; };
        h.openAudioSetup = [this] { journal.events.push_back("audio setup"); };
        h.setChecked = [this](std::int32_t m, bool c) { checked[m] = c; };
        h.enableActions = [this](bool busy, const ModeActionsEnabled& e) {
            lastBusy = busy;
            lastEnabled = e;
            ++enableCalls;
        };
        // Counts the request without starting anything, which keeps the tests free of real timing.
        h.armStartTimer = [this] { ++startTimerArmed; };
        h.resetLevelMeters = [this] { ++meterResets; };
        h.showLogo = [this](bool shown) { logo = shown; };
        h.log = [this](const std::string& line) { log.push_back(line); };
        h.startUp = [this] { return startUp; };
        h.enableOtherM = [this] { return enableOtherM; };
        // The question is journalled before it is answered, so its place among the window events
        // can be checked.
        h.askApplyChanges = [this] {
            journal.events.push_back("ask");
            return applyAnswer;
        };
        h.openingPage = [this](std::int32_t p) {
            journal.events.push_back("opening " + std::to_string(p));
        };
        h.enterSettingsLayout = [this](std::int32_t p) {
            journal.events.push_back("settings layout " + std::to_string(p));
        };
        h.pageClosed = [this](std::int32_t p) {
            journal.events.push_back("normal layout after " + std::to_string(p));
        };
        switcher = std::make_unique<TModeSwitcher>(std::move(h));
        // Not every page is registered: kProjectSettingsPage has no factory here, which a test
        // below uses.
        for (std::int32_t m : {kModeMls, kModeAnalyser, kModeTransfer, kModeFeedback,
                               kAudioSettingsPage, kOptionsSettingsPage, kColourSettingsPage})
            switcher->RegisterMode(m, [this, m] {
                // busyPolls is read when the window is made, so a test must change it before
                // opening the mode. The name is built from the id: mode 1 becomes "m1", page 23
                // becomes "m23".
                return std::make_unique<RecordingWindow>(journal, "m" + std::to_string(m),
                                                         busyPolls);
            });
    }

    // Declared before the switcher and therefore destroyed after it: a window still open at the
    // end of a test writes its last entry from its destructor.
    Journal journal;
    std::unique_ptr<TModeSwitcher> switcher;
    std::map<std::int32_t, bool> checked;
    std::vector<std::string> log;
    bool audioUsable = true;
    // Starts as true, so a false seen later proves that the enable hook has run.
    bool lastBusy = true;
    bool logo = true;
    ModeActionsEnabled lastEnabled;
    int enableCalls = 0, startTimerArmed = 0, meterResets = 0, pumps = 0;
    int busyPolls = 3;
    std::int32_t startUp = 0;
    bool enableOtherM = false;
    bool applyAnswer = false;
};

TEST_F(ModeSwitchingTest, SwitchingClosesTheOpenModeFirst) {
    // Before the first action the switcher reports kModeStarting; kModeNone is what a close leaves
    // behind.
    EXPECT_EQ(switcher->CurrentWindow(), kModeStarting);
    ASSERT_TRUE(switcher->RunModeAction(kModeMls));
    EXPECT_EQ(switcher->CurrentWindow(), kModeMls);
    EXPECT_TRUE(checked[kModeMls]);
    EXPECT_FALSE(logo);
    ASSERT_TRUE(switcher->RunModeAction(kModeAnalyser));
    EXPECT_EQ(switcher->CurrentWindow(), kModeAnalyser);
    EXPECT_FALSE(checked[kModeMls]);
    EXPECT_TRUE(checked[kModeAnalyser]);
    // The old window is completely gone before the new one opens, so the two never exist side by
    // side.
    const std::vector<std::string> expected = {"m1 open", "m1 stop", "m1 close", "m1 freed",
                                               "m3 open"};
    EXPECT_EQ(journal.events, expected);
    EXPECT_FALSE(lastBusy);
    EXPECT_GE(pumps, 3); // the busy flag was polled while messages were processed
}

TEST_F(ModeSwitchingTest, TheHandOverKeepsTheMlsWindowHiddenUntilModeFiveCloses) {
    ASSERT_TRUE(switcher->RunModeAction(kModeMls));
    ASSERT_TRUE(switcher->SwitchToFFT());
    EXPECT_EQ(switcher->CurrentWindow(), kModeTransfer);
    EXPECT_TRUE(checked[kModeTransfer]);
    EXPECT_FALSE(checked[kModeMls]);
    // The MLS window is still alive here, although mode 5 is the current one and holds the check
    // mark.
    EXPECT_NE(switcher->KeptWindow(), nullptr);
    // A second hand-over while mode 5 is open opens nothing new.
    ASSERT_TRUE(switcher->SwitchToFFT());
    // The MLS window gets no stop on the hand-over; it is hidden before mode 5 opens.
    std::vector<std::string> expected = {"m1 open", "m1 hide", "m5 open"};
    EXPECT_EQ(journal.events, expected);
    // Closing mode 5 closes the display first, then stops and frees the MLS window.
    ASSERT_TRUE(switcher->RunModeAction(kModeAnalyser));
    expected = {"m1 open",  "m1 hide", "m5 open",  "m5 stop",  "m5 close",
                "m5 freed", "m1 stop", "m1 close", "m1 freed", "m3 open"};
    EXPECT_EQ(journal.events, expected);
    EXPECT_EQ(switcher->KeptWindow(), nullptr);
    EXPECT_FALSE(checked[kModeTransfer]);
}

TEST_F(ModeSwitchingTest, TheHandOverFromAnotherModeClosesIt) {
    ASSERT_TRUE(switcher->RunModeAction(kModeAnalyser));
    ASSERT_TRUE(switcher->SwitchToFFT());
    // Mode 3 goes through the ordinary close instead of being hidden, so no window is kept.
    EXPECT_EQ(switcher->KeptWindow(), nullptr);
    const std::vector<std::string> expected = {"m3 open", "m3 stop", "m3 close", "m3 freed",
                                               "m5 open"};
    EXPECT_EQ(journal.events, expected);
}

TEST_F(ModeSwitchingTest, TheCurrentModeAgainDoesNothing) {
    ASSERT_TRUE(switcher->RunModeAction(kModeMls));
    journal.events.clear();
    // False here means that nothing was done, not that something failed.
    EXPECT_FALSE(switcher->RunModeAction(kModeMls));
    EXPECT_TRUE(journal.events.empty());
    EXPECT_TRUE(checked[kModeMls]); // it stays the open mode
}

TEST_F(ModeSwitchingTest, WithoutUsableAudioTheAudioSetupOpensInstead) {
    audioUsable = false;
    EXPECT_FALSE(switcher->RunModeAction(kModeAnalyser));
    // No "m3 open" in the list: audio is checked before the mode's window is opened.
    EXPECT_EQ(journal.events, std::vector<std::string>{"audio setup"});
    EXPECT_NE(switcher->CurrentWindow(), kModeAnalyser);
}

TEST_F(ModeSwitchingTest, AStuckWindowIsClosedAfterTheTimeOutAndTheActionsComeBack) {
    // Must be set before the transfer mode opens, since its factory reads the value then. That
    // window never becomes idle after its stop.
    busyPolls = -1;
    // The limit ends the wait for a window that stays busy; without one the switch to the next
    // mode would never finish.
    switcher->SetStopTimeout(50);
    ASSERT_TRUE(switcher->RunModeAction(kModeTransfer));
    ASSERT_TRUE(switcher->RunModeAction(kModeFeedback));
    EXPECT_TRUE(switcher->StopTimedOut());
    EXPECT_EQ(switcher->CurrentWindow(), kModeFeedback);
    ASSERT_FALSE(log.empty());
    // Searching backwards from position 0 can match at the start alone, so this tests for a
    // prefix: 0 if the line begins with it, npos otherwise.
    EXPECT_EQ(log.front().rfind("TO ", 0), 0u) << log.front();
    EXPECT_FALSE(lastBusy);
    EXPECT_TRUE(lastEnabled.feedback);
}

TEST_F(ModeSwitchingTest, AFailingOpenLeavesNoModeAndTheActionsEnabled) {
    // Registering the id again replaces the fixture's factory. The exception comes from making the
    // window, so there is no object on which Open() could be called.
    switcher->RegisterMode(
        kModeMls, []() -> std::unique_ptr<ModeWindow> { throw std::runtime_error("no window"); });
    EXPECT_FALSE(switcher->RunModeAction(kModeMls));
    EXPECT_EQ(switcher->CurrentWindow(), kModeNone);
    EXPECT_FALSE(checked[kModeMls]);
    EXPECT_FALSE(lastBusy);
    EXPECT_TRUE(logo);
    EXPECT_FALSE(log.empty());
}

TEST_F(ModeSwitchingTest, ClosingASettingsPageArmsTheStartTimer) {
    // RunModeAction() takes page ids as well and opens them like OpenSettingsPage().
    ASSERT_TRUE(switcher->RunModeAction(kAudioSettingsPage));
    switcher->CloseCurrentMode();
    EXPECT_EQ(switcher->CurrentWindow(), kModeNone);
    EXPECT_EQ(startTimerArmed, 1);
    EXPECT_TRUE(logo);
    EXPECT_GE(meterResets, 1);
    // Closing a measurement mode does not.
    ASSERT_TRUE(switcher->RunModeAction(kModeMls));
    switcher->CloseCurrentMode();
    // Still the 1 from the page closed above.
    EXPECT_EQ(startTimerArmed, 1);
}

using Events = std::vector<std::string>;

TEST_F(ModeSwitchingTest, APageActionClosesTheOpenModeAndOpensThePageInTheSettingsLayout) {
    ASSERT_TRUE(switcher->RunModeAction(kModeMls));
    journal.events.clear();
    ASSERT_TRUE(switcher->OpenSettingsPage(kOptionsSettingsPage));
    EXPECT_EQ(switcher->CurrentWindow(), kOptionsSettingsPage);
    EXPECT_FALSE(logo);
    // The opening hook runs while the old mode is still open. The settings layout waits until that
    // mode is freed and is in place before the page's window opens.
    EXPECT_EQ(journal.events, (Events{"opening 23", "m1 stop", "m1 close", "m1 freed",
                                      "settings layout 23", "m23 open"}));
    EXPECT_FALSE(checked[kModeMls]);
    // The same page again does nothing.
    journal.events.clear();
    EXPECT_FALSE(switcher->OpenSettingsPage(kOptionsSettingsPage));
    EXPECT_TRUE(journal.events.empty());
    // An id that is no page, or a page without a factory, opens nothing.
    EXPECT_FALSE(switcher->OpenSettingsPage(kModeMls));
    EXPECT_FALSE(switcher->OpenSettingsPage(kProjectSettingsPage));
    // A refused id must not close the page that is open.
    EXPECT_EQ(switcher->CurrentWindow(), kOptionsSettingsPage);
}

TEST_F(ModeSwitchingTest, AnotherPageClosesTheOpenPageAndTheStartModeWaitsForTheLastClose) {
    startUp = 1;
    ASSERT_TRUE(switcher->OpenSettingsPage(kOptionsSettingsPage));
    journal.events.clear();
    ASSERT_TRUE(switcher->RunModeAction(kColourSettingsPage));
    // The first page gets a full page close, so the normal layout returns for a moment before the
    // settings layout is entered again.
    EXPECT_EQ(journal.events, (Events{"opening 21", "m23 stop", "m23 close", "m23 freed",
                                      "normal layout after 23", "settings layout 21", "m21 open"}));
    // The close of the first page armed the start timer; while a page is open it opens nothing.
    EXPECT_EQ(startTimerArmed, 1);
    // Plays the timer armed by that close. With startUp at 1 it would open the MLS mode over the
    // second page if the open page did not hold it back.
    switcher->RunStartMode();
    EXPECT_EQ(switcher->CurrentWindow(), kColourSettingsPage);
    switcher->CloseCurrentMode();
    EXPECT_EQ(startTimerArmed, 2);
    switcher->RunStartMode();
    EXPECT_EQ(switcher->CurrentWindow(), kModeMls);
}

TEST_F(ModeSwitchingTest, ClosingAPageWithEditsAsksWhetherToApplyThem) {
    // The first case would answer yes but expects no "ask" entry: without edits the question is
    // not put.
    struct Case {
        bool edited, answer;
        Events expected;
    } cases[] = {
        {false, true, {"m23 stop", "m23 close", "m23 freed", "normal layout after 23"}},
        {true, false, {"ask", "m23 stop", "m23 close", "m23 freed", "normal layout after 23"}},
        {true,
         true,
         {"ask", "m23 apply", "m23 stop", "m23 close", "m23 freed", "normal layout after 23"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(switcher->OpenSettingsPage(kOptionsSettingsPage));
        // Switched off by hand, so the true expected after the close must have been set by the
        // close.
        HotKeysEnabled = false;
        if (c.edited) SetupSaved = false;
        applyAnswer = c.answer;
        journal.events.clear();
        switcher->CloseCurrentMode();
        EXPECT_EQ(journal.events, c.expected) << c.edited << c.answer;
        // True again even after a No: the refused edits count as dealt with and do not raise the
        // question at the next close.
        EXPECT_TRUE(SetupSaved);
        EXPECT_TRUE(HotKeysEnabled);
        EXPECT_EQ(switcher->CurrentWindow(), kModeNone);
    }
}

// A page whose close fails is freed all the same and the normal layout comes back; the audio
// page's failure (its driver objects) is logged as such.
TEST_F(ModeSwitchingTest, APageWhoseCloseFailsIsFreedAndTheFailureLogged) {
    // Records nothing itself, so the journal holds hook entries alone. It is never busy, so the
    // close goes straight on to the Close() that throws.
    class FailingClose final : public ModeWindow {
    public:
        void Open() override {}
        void RequestStop() override {}
        bool Busy() const override { return false; }
        void Close() override { throw std::runtime_error("driver objects"); }
    };
    struct Case {
        std::int32_t page;
        // The audio page logs a fixed line without the exception's text; the options page adds
        // that text, here "driver objects", to its own.
        std::string logged;
    } cases[] = {{kAudioSettingsPage, "Failed to exit I/O Setup"},
                 {kOptionsSettingsPage, "QUORvel main loop, Code: 40 driver objects"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        switcher->RegisterMode(c.page, [] { return std::make_unique<FailingClose>(); });
        ASSERT_TRUE(switcher->OpenSettingsPage(c.page));
        // Opening the page has already written hook entries, which must not mix with those of the
        // close.
        journal.events.clear();
        log.clear();
        // The counter runs on over both cases, so each compares with its own starting value. A
        // failed close must still arm the timer, or no start mode would follow.
        const int armed = startTimerArmed;
        switcher->CloseCurrentMode();
        EXPECT_EQ(log, std::vector<std::string>{c.logged});
        EXPECT_EQ(journal.events,
                  std::vector<std::string>{"normal layout after " + std::to_string(c.page)});
        EXPECT_EQ(switcher->CurrentWindow(), kModeNone);
        EXPECT_EQ(startTimerArmed, armed + 1);
    }
}

TEST_F(ModeSwitchingTest, TheSaveButtonAppliesThePageAndClosesIt) {
    ASSERT_TRUE(switcher->OpenSettingsPage(kOptionsSettingsPage));
    // With unsaved edits the close would normally ask, so a missing "ask" entry means something
    // here.
    SetupSaved = false;
    journal.events.clear();
    switcher->SaveAndCloseSettingsPage();
    // Applied once, so the close does not ask again.
    EXPECT_EQ(journal.events, (Events{"m23 apply", "m23 stop", "m23 close", "m23 freed",
                                      "normal layout after 23"}));
    EXPECT_EQ(switcher->CurrentWindow(), kModeNone);
    EXPECT_EQ(startTimerArmed, 1);
    EXPECT_TRUE(logo);
}

TEST_F(ModeSwitchingTest, APageThatFailsToOpenStaysCurrentUntilClosed) {
    switcher->RegisterMode(kOptionsSettingsPage, []() -> std::unique_ptr<ModeWindow> {
        throw std::runtime_error("no page");
    });
    EXPECT_FALSE(switcher->OpenSettingsPage(kOptionsSettingsPage));
    // Unlike a mode that fails to open, the page remains current, so that a later close can still
    // undo the settings layout.
    EXPECT_EQ(switcher->CurrentWindow(), kOptionsSettingsPage);
    ASSERT_FALSE(log.empty());
    // The exception's text follows the fixed "Setoptions" directly.
    EXPECT_EQ(log.back(), "Setoptionsno page");
    journal.events.clear();
    switcher->CloseCurrentMode();
    // The factory threw, so there is no window to stop, close or free; the layout hook is what
    // remains.
    EXPECT_EQ(journal.events, (Events{"normal layout after 23"}));
    EXPECT_EQ(switcher->CurrentWindow(), kModeNone);
}

TEST(SettingsPages, TableHoldsElevenPagesWithTheirIds) {
    ASSERT_EQ(kSettingsPages.size(), 11u);
    for (std::size_t i = 0; i < kSettingsPages.size(); ++i) {
        // The ids must be consecutive in table order: entry i has the first id plus i.
        EXPECT_EQ(kSettingsPages[i].id, static_cast<std::int32_t>(kFirstSettingsPage + i));
        EXPECT_TRUE(IsSettingsPage(kSettingsPages[i].id));
    }
    // 20 and 32 lie just outside the range. The colour page is 21, so the eleven consecutive ids
    // run from 21 to 31.
    for (std::int32_t id : {-1, 0, 1, 3, 4, 5, 20, 32})
        EXPECT_FALSE(IsSettingsPage(id)) << id;
    EXPECT_EQ(SettingsPage(kAudioSettingsPage)->action, "IOSet");
    EXPECT_EQ(SettingsPage(kLastSettingsPage)->action, "aSetLevelRef");
}

TEST_F(ModeSwitchingTest, StartModeOpensByStartUp) {
    struct Case {
        std::int32_t startUp, expected;
    } cases[] = {{1, kModeMls}, {3, kModeAnalyser}, {0, kModeNone}, {2, kModeNone}};
    for (const Case& c : cases) {
        // Closes what the previous case opened. In the first round nothing is open, and the call
        // must accept that too.
        switcher->CloseCurrentMode();
        startUp = c.startUp;
        switcher->RunStartMode();
        EXPECT_EQ(switcher->CurrentWindow(), c.expected) << c.startUp;
    }
}

// Closing a settings page brings back the window the page was opened from, as long as the start
// mode allows it; a page opened from the logo, or a window no longer allowed, gives the start
// mode.
TEST_F(ModeSwitchingTest, AfterAPageTheWindowItWasOpenedFromComesBack) {
    struct Case {
        std::int32_t startUp;
        // Keeps the modes available that the start mode alone would disable: with start mode 3 the
        // MLS window comes back when this is true, while with false mode 3 opens instead.
        bool other;
        std::int32_t before; // the window open when the page opens (0: none)
        bool viaSecondPage;  // another page opens from the first before the close
        // Set while the page is still open, as if changed on it. In the last case 0 becomes 3, so
        // the MLS window open before is no longer allowed.
        std::int32_t startUpAtClose;
        std::int32_t expected;
    } cases[] = {
        {3, true, kModeMls, false, 3, kModeMls},
        {0, false, kModeTransfer, false, 0, kModeTransfer},
        {3, false, kModeFeedback, false, 3, kModeFeedback},
        {1, true, kModeAnalyser, true, 1, kModeAnalyser},
        {3, false, kModeNone, false, 3, kModeAnalyser},
        {0, false, kModeNone, false, 0, kModeNone},
        // The page made the window unavailable: the start mode opens instead.
        {0, false, kModeMls, false, 3, kModeAnalyser},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " " + std::to_string(c.startUp));
        switcher->CloseCurrentMode();
        startUp = c.startUp;
        enableOtherM = c.other;
        if (c.before != kModeNone) {
            ASSERT_TRUE(switcher->RunModeAction(c.before));
        }
        ASSERT_TRUE(switcher->OpenSettingsPage(kOptionsSettingsPage));
        if (c.viaSecondPage) {
            // Closing the first page must not overwrite the remembered window. In this case start
            // mode 1 would open the MLS mode, so getting the analyser back proves the return.
            ASSERT_TRUE(switcher->OpenSettingsPage(kColourSettingsPage));
        }
        startUp = c.startUpAtClose;
        switcher->CloseCurrentMode();
        // The close itself brings nothing back; the return happens in the RunStartMode() call
        // after it.
        EXPECT_EQ(switcher->CurrentWindow(), kModeNone);
        switcher->RunStartMode();
        EXPECT_EQ(switcher->CurrentWindow(), c.expected);
    }
    // Once back, a later start-timer run does not return there again.
    switcher->CloseCurrentMode();
    // Start mode 0 opens nothing by itself, so any window appearing now would come from a return
    // target that was not cleared.
    startUp = 0;
    switcher->RunStartMode();
    EXPECT_EQ(switcher->CurrentWindow(), kModeNone);
}

// The fourth action is on in each row. Start mode 0 enables all four, 2 leaves just the fourth,
// and the second argument lifts the limits of start mode 3.
TEST(ModeActions, EnabledByStartModeSettings) {
    struct Case {
        std::int32_t startUp;
        bool other;
        ModeActionsEnabled expected;
    } cases[] = {
        {0, false, {true, true, true, true}},   {1, false, {true, true, false, true}},
        {3, false, {false, false, true, true}}, {2, false, {false, false, false, true}},
        {3, true, {true, true, true, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModeActionsFor(c.startUp, c.other), c.expected) << c.startUp;
}

} // namespace
} // namespace quorvel
