// The driver start and the watchdog's restart with the offer of the virtual sound card, on a
// scripted driver control: which attempts run in which order, when the user is asked, and what
// the answer does.

#include "app/audio_start_policy.h"

#include "audio/audio_control.h"
#include "core/isolated_user.h"
#include "core/language_texts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

AudioStartOutcome running(std::int32_t rate) {
    AudioStartOutcome o;
    o.started = true;
    o.sampleRate = rate;
    return o;
}

// On a plain start, a failure leads to the offer of the virtual card only when deviceMissing is
// set, as it is here.
AudioStartOutcome deviceGone() {
    AudioStartOutcome o;
    o.problem = "The audio device \"USB Interface\" is not available.";
    o.deviceMissing = true;
    return o;
}

// deviceMissing keeps its default here. A plain start then gives up without asking, while the
// watchdog's restart makes the offer after this failure too.
AudioStartOutcome noDriver() {
    AudioStartOutcome o;
    o.problem = "The audio driver did not stop.";
    return o;
}

// Hands out the scripted outcomes in turn and logs every call.
class ScriptedStarter final : public AudioStarter {
public:
    explicit ScriptedStarter(std::vector<AudioStartOutcome> outcomes)
        : outcomes_(std::move(outcomes)) {}

    AudioStartOutcome Start(std::int32_t mode, std::int32_t rate) override {
        calls.push_back("Start " + std::to_string(mode) + " " + std::to_string(rate));
        return next();
    }
    AudioStartOutcome Restart(std::int32_t mode, std::int32_t rate,
                              std::chrono::milliseconds timeout) override {
        calls.push_back("Restart " + std::to_string(mode) + " " + std::to_string(rate) + " " +
                        std::to_string(timeout.count()));
        return next();
    }
    // Takes no outcome from the script but is logged, so the log shows that the card is chosen
    // between the two attempts.
    void ChooseVirtualCard() override { calls.push_back("VirtualCard"); }

    std::vector<std::string> calls;

private:
    // Shared by Start and Restart, so the outcomes follow the order of the attempts whichever kind
    // they are. An attempt beyond the script fails the test and gets a default outcome instead of
    // a read past the end; with the empty script of mode -1 that is the very first attempt.
    AudioStartOutcome next() {
        if (used_ >= outcomes_.size()) {
            ADD_FAILURE() << "more attempts than scripted";
            return {};
        }
        return outcomes_[used_++];
    }
    std::vector<AudioStartOutcome> outcomes_;
    std::size_t used_ = 0;
};

// One run of the policy. The outcomes feed the attempts in order, and calls is the complete log
// expected, the choice of the card included. The rate is compared only when started is true, so
// failing cases put 0 there.
struct PolicyCase {
    const char* name;
    bool restart; // the watchdog's restart, else the start
    std::int32_t mode;
    std::vector<AudioStartOutcome> outcomes;
    MessageAnswer answer;
    std::vector<std::string> calls;
    bool offered;
    bool started;
    std::int32_t rate; // the rate reported when started
};

// In the accepted restart, Restart takes deviceGone, the box is answered Yes, the card is chosen,
// and the second attempt is a Start that takes running(48000). That gives a log of three entries
// in just this order.
TEST(AudioStartPolicy, AttemptsOfferAndAnswers) {
    const PolicyCase cases[] = {
        {"start runs",
         false,
         0,
         {running(48000)},
         MessageAnswer::Yes,
         {"Start 0 48000"},
         false,
         true,
         48000},
        {"start fails, device there",
         false,
         1,
         {noDriver()},
         MessageAnswer::Yes,
         {"Start 1 48000"},
         false,
         false,
         0},
        {"device missing, refused",
         false,
         0,
         {deviceGone()},
         MessageAnswer::No,
         {"Start 0 48000"},
         true,
         false,
         0},
        {"device missing, accepted",
         false,
         0,
         {deviceGone(), running(44100)},
         MessageAnswer::Yes,
         {"Start 0 48000", "VirtualCard", "Start 0 48000"},
         true,
         true,
         44100},
        {"device missing, the card fails too",
         false,
         2,
         {deviceGone(), deviceGone()},
         MessageAnswer::Yes,
         {"Start 2 48000", "VirtualCard", "Start 2 48000"},
         true,
         false,
         0},
        {"start held back", false, -1, {}, MessageAnswer::Yes, {}, false, false, 0},
        {"restart runs",
         true,
         0,
         {running(48000)},
         MessageAnswer::Yes,
         {"Restart 0 48000 8000"},
         false,
         true,
         48000},
        {"restart fails, refused",
         true,
         0,
         {noDriver()},
         MessageAnswer::No,
         {"Restart 0 48000 8000"},
         true,
         false,
         0},
        {"restart fails, accepted: a fresh start on the card",
         true,
         1,
         {deviceGone(), running(48000)},
         MessageAnswer::Yes,
         {"Restart 1 48000 8000", "VirtualCard", "Start 1 48000"},
         true,
         true,
         48000},
        {"restart held back", true, -1, {}, MessageAnswer::Yes, {}, false, false, 0},
    };
    test::IsolatedUser user;
    // The checks below search for English phrases, so language texts loaded by another test must
    // be gone.
    ClearLanguageTexts();
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag outlives a single case. Cleared here, a true value after the run can only come
        // from the case at hand.
        SetAudioStartFailed(false);
        test::RecordedBoxes boxes(c.answer);
        ScriptedStarter starter(c.outcomes);
        TAudioStartPolicy policy(starter);
        const AudioStartResult result =
            c.restart ? policy.RestartSilent(c.mode, 48000, 8000ms) : policy.Start(c.mode, 48000);
        EXPECT_EQ(starter.calls, c.calls);
        EXPECT_EQ(result.virtualCardOffered, c.offered);
        // This records the answer, not the success: when the card fails too, it is true although
        // started is false.
        EXPECT_EQ(result.virtualCardChosen, c.offered && c.answer == MessageAnswer::Yes);
        EXPECT_EQ(result.outcome.started, c.started);
        if (c.started) {
            // When the missing device is replaced, the request is 48000 but the second attempt
            // runs at 44100, and that is the rate to report.
            EXPECT_EQ(result.outcome.sampleRate, c.rate);
        }
        // Fatal on a mismatch, because front() below needs a recorded box.
        ASSERT_EQ(boxes.boxes.size(), c.offered ? 1u : 0u);
        if (c.offered) {
            const MessageBoxRequest& box = boxes.boxes.front();
            EXPECT_EQ(box.buttons, MessageButtons::YesNo);
            EXPECT_EQ(box.caption, "Audio");
            // The user learns why, and what the offer is.
            EXPECT_NE(box.text.find(c.outcomes.front().problem), std::string::npos) << box.text;
            EXPECT_NE(box.text.find("Use the virtual sound card instead?"), std::string::npos);
            // Compares two truth values: the phrase must be in the box of a restart and must be
            // absent from that of a start.
            EXPECT_EQ(box.text.find("stopped delivering") != std::string::npos, c.restart);
        }
        // A start held back counts as failed, so that nothing waits for audio.
        if (c.mode < 0 && !c.restart) {
            EXPECT_TRUE(AudioStartFailed());
        }
    }
    SetAudioStartFailed(false);
}

// The offer speaks the user's language.
TEST(AudioStartPolicy, OfferTextsComeFromTheLanguageFile) {
    std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/lang/Deutsch.qllf", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LoadLanguageText(bytes);
    test::IsolatedUser user;
    test::RecordedBoxes boxes(MessageAnswer::No);
    // One outcome is enough, as the answer No ends the run after the failed Restart.
    ScriptedStarter starter({noDriver()});
    TAudioStartPolicy(starter).RestartSilent(0, 48000, 8000ms);
    // Cleared before the fatal check, which leaves the test at once when it fails and would
    // otherwise keep the German texts loaded for later tests.
    ClearLanguageTexts();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("virtuelle Soundkarte"), std::string::npos)
        << boxes.boxes[0].text;
    EXPECT_NE(boxes.boxes[0].text.find("liefert keine Samples"), std::string::npos)
        << boxes.boxes[0].text;
}

} // namespace
} // namespace quorvel
