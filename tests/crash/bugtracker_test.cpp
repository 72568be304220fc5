/*
 * Crash reports are sent through SendTrackerReport to scripts that play a Mantis, Bugzilla or
 * FogBugz server on a local port, and the tests then check what those scripts recorded. A sending
 * test starts a Fake first, because the TrackerFixture needs its port for the tracker URL. After
 * each send the test reads the files in the fake's out folder: bugs.txt for the stored bugs,
 * bug-1.bin for the received archive and log.txt for the requests. A second send to the same fake
 * meets the state that the first one left. The last test needs no server and checks the text
 * helpers alone.
 */
#include "crash/bugtracker.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/loopback_server.h"
#include "support/oracle.h"
#include "support/temp_dir.h"

namespace quorvel::crash {
namespace {

using quorvel::test::LoopbackServer;
using quorvel::test::readFile;
using quorvel::test::readLines;
using quorvel::test::TempDir;
using quorvel::test::writeFile;

// The sender's side: a complete report that the fakes accept, with its archive in a folder
// separate from the fake's. What a test finds in the fake's folder has therefore come through the
// server.
struct TrackerFixture {
    TempDir dir;
    std::string archive;
    TrackerReport report;

    explicit TrackerFixture(int port) {
        std::filesystem::create_directories(dir / "out");
        // The bytes run from 0 to 252 and start again, so the archive holds zeros, line ends and
        // values above 127. A transfer that stopped at a zero or translated line ends would fail
        // the byte comparison. 5000 is also the size expected in the bug records.
        for (int i = 0; i < 5000; ++i)
            archive.push_back(static_cast<char>(i % 253));
        writeFile(dir / "BugReport.zip", archive);
        report.trackerURL = "http://127.0.0.1/mantis:" + std::to_string(port);
        report.attachedFile = dir / "BugReport.zip";
        // Version, identifier and exception type make up the bug title, here "[v1.40 - 1]:
        // ABCD1234 (EAccessViolation)". Changing one of them changes the expected records below.
        report.programVersion = "1.40";
        report.exceptionType = "EAccessViolation";
        report.errorIdentifier = "ABCD1234";
        report.errorText = "Access violation at address 00401000";
        report.user = "reporter";
        report.password = "secret";
        report.project = "Quorvel";
        report.category = "Crash";
        report.customFields = {{"Extra", "x"},
                               {"FogBugzTrialID", ""},
                               {"EL_OSType", "Linux"},
                               {"EL_OSBuild", "6.1"},
                               {"EL_ReproduceText", "clicked"}};
    }
};

// One line per stored bug, with fields separated by "|". The fields after the number and title
// differ between the three fakes.
std::vector<std::string> Bugs(const TempDir& dir) {
    return readLines(dir / "out" / "bugs.txt");
}

// A tracker fake of the test's own, running in its own folder.
struct Fake {
    // Declared before the server, so the folder exists before the script starts and is destroyed
    // only after the server object.
    TempDir dir;
    std::unique_ptr<LoopbackServer> server;
    Fake(const std::string& script, std::vector<std::string> arguments) {
        std::filesystem::create_directories(dir / "out");
        // The script gets the out folder as its first argument, ahead of the caller's own, such as
        // the title and status of a bug that exists from the start.
        arguments.insert(arguments.begin(), (dir / "out").string());
        server = std::make_unique<LoopbackServer>(script, dir.path(), arguments);
    }
    int port() const { return server->port(); }
};

// The first report files a new bug with the archive; the second finds it by the identifier and
// raises the count in its title.
TEST(MantisSender, NewBugThenRaisedCount) {
    Fake fake("crash_mantis_fake.py", {});
    // Ends the test at once, since without a port there is no URL to send to.
    ASSERT_GT(fake.port(), 0);
    const TempDir& serverDir = fake.dir;
    TrackerFixture f(fake.port());
    std::vector<int> states;
    TrackerResponse response;
    EXPECT_EQ(SendTrackerReport(TrackerKind::Mantis, f.report, response,
                                [&](int s, int) { states.push_back(s); }),
              kTrackerSent)
        << response.errorMessage;
    auto bugs = Bugs(serverDir);
    ASSERT_EQ(bugs.size(), 1u);
    // The fields are number, title, status, attachment name, attachment size and version.
    EXPECT_EQ(bugs[0], "1|[v1.40 - 1]: ABCD1234 (EAccessViolation)|10|BugReport.zip|5000|1.40");
    EXPECT_EQ(readFile(serverDir / "out" / "bug-1.bin"), f.archive);
    // Only the presence of these states is checked, not their order or repeats; further states are
    // allowed.
    for (int s : {0, 1, 2, 3, 4, 7, 8, 9})
        EXPECT_NE(std::find(states.begin(), states.end(), s), states.end()) << s;

    // The same report again, this time without a progress callback. One bug must remain, with its
    // count raised from 1 to 2.
    EXPECT_EQ(SendTrackerReport(TrackerKind::Mantis, f.report, response), kTrackerSent)
        << response.errorMessage;
    bugs = Bugs(serverDir);
    ASSERT_EQ(bugs.size(), 1u);
    EXPECT_EQ(bugs[0], "1|[v1.40 - 2]: ABCD1234 (EAccessViolation)|10|BugReport.zip|5000|1.40");
    // Read after both sends, so one log covers the new bug and the update. Steps are searched
    // anywhere in it, which leaves their order unchecked.
    const auto log = readFile(serverDir / "out" / "log.txt");
    // The dialogue: log-in, project, search, the new bug, then the update of the found bug, each
    // after the log-in within the session.
    for (const char* step : {"POST login.php False", "GET login_select_proj_page.php True",
                             "POST set_project.php True", "POST view_all_set.php True",
                             "GET bug_report_advanced_page.php True", "POST bug_report.php True",
                             "GET bug_update_page.php True", "POST bug_update.php True"})
        EXPECT_NE(log.find(step), std::string::npos) << step << "\n" << log;
}

TEST(MantisSender, CountLimitAndClosedBug) {
    // Each fake starts with one bug of this title and status. 9998 rises to 9999, and the version
    // field is filled in by that update. At 9999 the send still succeeds, but the title and the
    // empty version stay. Status 80 counts as closed and leaves the count at 3. An existing bug
    // gets no archive, hence the empty name and size 0.
    const struct {
        std::string title, status;
        int result;
        std::string after;
    } cases[] = {
        {"[v1.40 - 9998]: ABCD1234 (EAccessViolation)", "10", kTrackerSent,
         "1|[v1.40 - 9999]: ABCD1234 (EAccessViolation)|10||0|1.40"},
        {"[v1.40 - 9999]: ABCD1234 (EAccessViolation)", "10", kTrackerSent,
         "1|[v1.40 - 9999]: ABCD1234 (EAccessViolation)|10||0|"},
        {"[v1.40 - 3]: ABCD1234 (EAccessViolation)", "80", kTrackerBugClosed,
         "1|[v1.40 - 3]: ABCD1234 (EAccessViolation)|80||0|"},
    };
    for (const auto& c : cases) {
        Fake fake("crash_mantis_fake.py", {c.title, c.status});
        ASSERT_GT(fake.port(), 0);
        const TempDir& serverDir = fake.dir;
        TrackerFixture f(fake.port());
        TrackerResponse response;
        EXPECT_EQ(SendTrackerReport(TrackerKind::Mantis, f.report, response), c.result) << c.title;
        const auto bugs = Bugs(serverDir);
        ASSERT_EQ(bugs.size(), 1u);
        EXPECT_EQ(bugs[0], c.after);
    }
}

TEST(MantisSender, WrongPasswordIsAnInvalidLogin) {
    Fake fake("crash_mantis_fake.py", {});
    ASSERT_GT(fake.port(), 0);
    const TempDir& serverDir = fake.dir;
    TrackerFixture f(fake.port());
    f.report.password = "wrong";
    TrackerResponse response;
    EXPECT_EQ(SendTrackerReport(TrackerKind::Mantis, f.report, response), kTrackerInvalidLogin);
    // A refused log-in must leave no bug behind.
    EXPECT_TRUE(Bugs(serverDir).empty());
}

// Bugzilla: the new bug with the version the page offers and the archive as its attachment, then
// the raised count on the second report, and a closed bug left alone.
TEST(BugzillaSender, NewBugRaisedCountAndClosedBug) {
    Fake fake("crash_bugzilla_fake.py", {});
    ASSERT_GT(fake.port(), 0);
    const TempDir& serverDir = fake.dir;
    TrackerFixture f(fake.port());
    f.report.trackerURL = "http://127.0.0.1/bugzilla:" + std::to_string(fake.port());
    TrackerResponse response;
    EXPECT_EQ(SendTrackerReport(TrackerKind::Bugzilla, f.report, response), kTrackerSent)
        << response.errorMessage;
    auto bugs = Bugs(serverDir);
    ASSERT_EQ(bugs.size(), 1u);
    // The fields here are number, title, version, component and attachment size. "Core" does not
    // come from the report, whose category is "Crash".
    EXPECT_EQ(bugs[0], "1|[v1.40 - 1]: ABCD1234 (EAccessViolation)|1.40|Core|5000");
    EXPECT_EQ(readFile(serverDir / "out" / "bug-1.bin"), f.archive);
    EXPECT_EQ(SendTrackerReport(TrackerKind::Bugzilla, f.report, response), kTrackerSent)
        << response.errorMessage;
    bugs = Bugs(serverDir);
    ASSERT_EQ(bugs.size(), 1u);
    EXPECT_EQ(bugs[0], "1|[v1.40 - 2]: ABCD1234 (EAccessViolation)|1.40|Core|5000");
    const auto log = readFile(serverDir / "out" / "log.txt");
    for (const char* step :
         {"POST enter_bug.cgi False", "GET buglist.cgi True", "GET enter_bug.cgi True",
          "POST post_bug.cgi True", "POST attachment.cgi True", "GET show_bug.cgi True",
          "POST process_bug.cgi True"})
        EXPECT_NE(log.find(step), std::string::npos) << step << "\n" << log;

    // A second server whose only bug is already closed. The fixture is reused, so its URL must be
    // pointed at the new port.
    Fake closed("crash_bugzilla_fake.py", {"[v1.40 - 4]: ABCD1234 (EAccessViolation)", "1"});
    ASSERT_GT(closed.port(), 0);
    const TempDir& closedDir = closed.dir;
    f.report.trackerURL = "http://127.0.0.1/bugzilla:" + std::to_string(closed.port());
    EXPECT_EQ(SendTrackerReport(TrackerKind::Bugzilla, f.report, response), kTrackerBugClosed);
    // Version 1.30 and size 0 show that nothing from the 1.40 report reached the closed bug.
    EXPECT_EQ(Bugs(closedDir)[0], "1|[v1.40 - 4]: ABCD1234 (EAccessViolation)|1.30|Core|0");
    // The update request must not even have been sent.
    EXPECT_EQ(readFile(closedDir / "out" / "log.txt").find("process_bug.cgi"), std::string::npos);
}

// The new case carries the project and area chosen by their names and the archive; the second
// report raises the count; a closed case is left alone; a wrong password is an invalid login.
TEST(FogBugzSender, NewCaseRaisedCountClosedCaseAndWrongPassword) {
    Fake fake("crash_fogbugz_fake.py", {});
    ASSERT_GT(fake.port(), 0);
    const TempDir& serverDir = fake.dir;
    TrackerFixture f(fake.port());
    f.report.trackerURL = "http://127.0.0.1/fogbugz:" + std::to_string(fake.port());
    f.report.assignee = "developer";
    TrackerResponse response;
    EXPECT_EQ(SendTrackerReport(TrackerKind::FogBugz, f.report, response), kTrackerSent)
        << response.errorMessage;
    auto bugs = Bugs(serverDir);
    ASSERT_EQ(bugs.size(), 1u);
    // The report's project "Quorvel" and category "Crash" appear as the numbers 1 and 11.
    EXPECT_EQ(bugs[0], "1|[v1.40 - 1]: ABCD1234 (EAccessViolation)|1|11|1.40|BugReport.zip|5000");
    EXPECT_EQ(readFile(serverDir / "out" / "bug-1.bin"), f.archive);
    EXPECT_EQ(SendTrackerReport(TrackerKind::FogBugz, f.report, response), kTrackerSent)
        << response.errorMessage;
    bugs = Bugs(serverDir);
    ASSERT_EQ(bugs.size(), 1u);
    EXPECT_EQ(bugs[0], "1|[v1.40 - 2]: ABCD1234 (EAccessViolation)|1|11|1.40|BugReport.zip|5000");
    const auto log = readFile(serverDir / "out" / "log.txt");
    for (const char* step : {"POST preLogon False", "GET preSearch True", "GET pgEditBug True",
                             "POST preSubmitBug True"})
        EXPECT_NE(log.find(step), std::string::npos) << step << "\n" << log;

    Fake closed("crash_fogbugz_fake.py", {"[v1.40 - 4]: ABCD1234 (EAccessViolation)", "1"});
    ASSERT_GT(closed.port(), 0);
    f.report.trackerURL = "http://127.0.0.1/fogbugz:" + std::to_string(closed.port());
    EXPECT_EQ(SendTrackerReport(TrackerKind::FogBugz, f.report, response), kTrackerBugClosed);
    EXPECT_EQ(Bugs(closed.dir)[0], "1|[v1.40 - 4]: ABCD1234 (EAccessViolation)|1|11|1.30||0");
    EXPECT_EQ(readFile(closed.dir / "out" / "log.txt").find("preSubmitBug"), std::string::npos);

    // The server is still the one with the closed case, so the result also shows that a failed
    // log-in is reported ahead of the closed state.
    f.report.password = "wrong";
    EXPECT_EQ(SendTrackerReport(TrackerKind::FogBugz, f.report, response), kTrackerInvalidLogin);
}

TEST(TrackerTexts, TitleSearchAndDescription) {
    EXPECT_EQ(TrackerBugTitle("1.40", "ID1", "EType"), "[v1.40 - 1]: ID1 (EType)");
    // The search text leaves out version and count, so it still matches the title after the count
    // has been raised. An empty type keeps its brackets.
    EXPECT_EQ(TrackerSearchText("ID1", ""), "ID1 ()");
    // The separator is added only when there is a second text to set apart.
    EXPECT_EQ(TrackerDescription("err", ""), "err");
    EXPECT_EQ(TrackerDescription("err", "steps"), "err\r\n\r\n---\r\n\r\nsteps");
    // Covers named and decimal entities (&#65; is "A"), &nbsp; as a space, and an upper-case name.
    EXPECT_EQ(DecodeHTMLEntities("a&amp;b&lt;&#65;&nbsp;&GT;"), "a&b<A >");
}

} // namespace
} // namespace quorvel::crash
