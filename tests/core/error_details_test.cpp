/*
 * Checks what is done with the lines of the error log: listing them newest first, putting them in
 * a mail link, handing them to a mail program and clearing the log while another thread writes to
 * it. It also checks the splitting of driver descriptions and the nested scopes that switch the
 * hot keys off. Log, program launcher and hot key switch are shared by the whole process, so each
 * test that changes one puts it back.
 */
#include "core/error_details.h"
#include "core/error_log.h"
#include "core/hot_keys.h"
#include "platform/mail_link.h"
#include "support/oracle.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

std::vector<std::string> numbered(int n) {
    std::vector<std::string> lines;
    for (int i = 1; i <= n; ++i)
        lines.push_back("line " + std::to_string(i));
    return lines;
}

TEST(ErrorDetailsTest, NewestFirstAtMost400WithTheMarkerAfterTheNewLines) {
    struct Case {
        int lines;
        int newCount;
        std::size_t shown;
        int markerAt; // index of the marker; -1 none
    };
    // With 3 new lines of 1000 the marker is added to the 400 shown, making 401, and stands at
    // index 3 below the new ones. With 2 lines and 5 new there is no old line to part from, so
    // there is no marker.
    for (const Case& c :
         {Case{1000, 0, 400, -1}, Case{1000, 3, 401, 3}, Case{2, 5, 2, -1}, Case{0, 0, 0, -1}}) {
        const std::vector<std::string> shown = NewestFirst(numbered(c.lines), c.newCount, "NEW");
        ASSERT_EQ(shown.size(), c.shown) << c.lines;
        if (c.lines == 0) continue;
        EXPECT_EQ(shown.front(), "line " + std::to_string(c.lines)) << "the newest line first";
        int markers = 0;
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (shown[i] == "NEW") {
                ++markers;
                EXPECT_EQ(static_cast<int>(i), c.markerAt);
            }
        EXPECT_EQ(markers, c.markerAt < 0 ? 0 : 1);
    }
    // The 400 newest of 1000: lines 1000 down to 601.
    EXPECT_EQ(NewestFirst(numbered(1000), 0, "").back(), "line 601");
}

TEST(ErrorDetailsTest, DriverDescriptionSplitsAtCarriageReturns) {
    // Neither the doubled nor a closing carriage return yields an empty line.
    EXPECT_EQ(DescriptionLines("A\rB\r\rC"), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(DescriptionLines("A\r"), (std::vector<std::string>{"A"}));
    EXPECT_TRUE(DescriptionLines("").empty());
}

TEST(ErrorDetailsTest, MailtoLinkIsThePercentEncodingOfPythonsQuote) {
    test::TempDir dir;
    // Characters with a meaning in links, two-byte letters and an empty line, where encoders are
    // most likely to differ.
    std::vector<std::string> lines{"Party TO 1000 ms, 12:00:01 2026-12-12",
                                   "Umlaut äö & ? = # % + / \\ \"quoted\"", ""};
    for (int i = 0; i < 60; ++i)
        lines.push_back("x" + std::to_string(i));
    const std::string created = "2026-12-12 22:00:00";
    std::vector<std::string> args{(dir / "link.txt").string(), created};
    args.insert(args.end(), lines.begin(), lines.end());
    // The script writes the link it expects into link.txt; its log is shown if it fails.
    ASSERT_TRUE(test::runOracle("error_mail_link.py", args, dir / "log.txt"))
        << test::readFile(dir / "log.txt");
    const std::vector<std::string> expected = test::readLines(dir / "link.txt");
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(ErrorMailtoLink(created, lines), expected[0]);
    // At most 45 lines travel in the link.
    EXPECT_EQ(ErrorMailtoBody(created, lines).find("x42"), std::string::npos);
    // The three lines above and x0 to x41 make 45, so x42 is the first one left out.
    EXPECT_NE(ErrorMailtoBody(created, lines).find("x41"), std::string::npos);
}

// Stands in for the program launcher while it lives: it notes each command line, starts nothing
// and gives the same answer each time.
class LauncherRecorder {
public:
    explicit LauncherRecorder(bool result) {
        // The lambda keeps a pointer to this object, so the recorder must stay where it is until
        // the destructor puts the old launcher back.
        previous_ = platform::SetProgramLauncher(
            [this, result](const std::vector<std::string>& argv, std::string*) {
                calls.push_back(argv);
                return result;
            });
    }
    ~LauncherRecorder() { platform::SetProgramLauncher(previous_); }
    std::vector<std::vector<std::string>> calls;

private:
    platform::ProgramLauncher previous_;
};

TEST(ErrorDetailsTest, MailGoesThroughTheLauncher) {
    const std::vector<std::string> lines = numbered(100);
    LauncherRecorder recorder(false); // nothing takes it: every way is tried
    EXPECT_FALSE(MailErrorList("now", lines));
    ASSERT_FALSE(recorder.calls.empty());
    const std::vector<std::string>& last = recorder.calls.back();
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[0], "xdg-open");
    EXPECT_EQ(last[1], ErrorMailtoLink("now", lines));
    // xdg-email is tried first, but only where it is installed; otherwise the link is the only
    // attempt.
    if (platform::ProgramOnPath("xdg-email")) {
        ASSERT_EQ(recorder.calls.size(), 2u);
        const std::vector<std::string>& mail = recorder.calls.front();
        EXPECT_EQ(mail.front(), "xdg-email");
        // The whole list, not only the first lines.
        EXPECT_NE(std::find(mail.begin(), mail.end(), ErrorMailText("now", lines)), mail.end());
    }
}

TEST(ErrorLogClearTest, ClearEmptiesTheLogWhileWritersKeepWholeLines) {
    test::TempDir dir;
    StartErrorLog();
    SetErrorLogFolder(dir.path().string());
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        while (!stop) {
            ReportError("a line written while the log is cleared");
            ++written;
        }
    });
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(ClearErrorLog());
    // Some lines after the last clear.
    const int atLastClear = written;
    // A line reported before the last clear may be counted only after it, as the count follows the
    // report. Asking for three more leaves at least two lines that were surely written afterwards.
    EXPECT_TRUE(test::PollUntil([&] { return written > atLastClear + 2; }));
    stop = true;
    // Joined before any ASSERT can leave the test: destroying a running std::thread ends the
    // program.
    writer.join();
    const auto lines = ReadLogLines(ErrorLogPath());
    ASSERT_TRUE(lines.has_value());
    // Each line must start with the full text; a line cut by a clear would not.
    for (const std::string& line : *lines)
        EXPECT_EQ(line.rfind("a line written while the log is cleared, ", 0), 0u) << line;
    EXPECT_TRUE(ClearErrorLog());
    EXPECT_EQ(CountErrorLogLines(), 0);
    ShutdownErrorLog();
    EXPECT_FALSE(ClearErrorLog()) << "a disabled log is not touched";
    // Started again, since the log would otherwise stay disabled for the tests that follow.
    StartErrorLog();
    SetErrorLogFolder("");
}

TEST(HotKeysOffTest, NestedScopesGiveTheKeysBackOnlyAtTheOutermost) {
    // Both start states, as the outermost scope must restore what it found and not simply switch
    // the keys on.
    for (const bool before : {true, false}) {
        HotKeysEnabled = before;
        {
            const HotKeysOff outer;
            {
                const HotKeysOff inner;
                EXPECT_EQ(HotKeysOff::Depth(), 2);
            }
            // The inner scope has ended and the depth is back to 1, which must not bring the keys
            // back yet.
            EXPECT_FALSE(HotKeysEnabled) << "the outer dialog is still open";
        }
        EXPECT_EQ(HotKeysEnabled, before);
        EXPECT_EQ(HotKeysOff::Depth(), 0);
    }
    // The loop ends with the keys off.
    HotKeysEnabled = true;
}

} // namespace
} // namespace quorvel
