#include "crash/report_sending.h"

#include <gtest/gtest.h>

#include <sstream>

#include "crash/report_captions.h"
#include "crash/report_files.h"
#include "crash/report_text.h"
#include "support/loopback_server.h"
#include "support/oracle.h"
#include "support/temp_dir.h"

namespace quorvel::crash {
namespace {

using quorvel::test::LoopbackServer;
using quorvel::test::readFile;
using quorvel::test::readLines;
using quorvel::test::runOracle;
using quorvel::test::TempDir;
using quorvel::test::writeFile;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Six filler fields come first so that the identifier lands at 2.7 and the count at 2.8, where the
// log test reads it; the item built with 1 prints as section 2.
std::string SampleReport(const std::string& identifier) {
    TLogItem item(1);
    item.AddHeader("Exception");
    for (int f = 1; f <= 6; ++f)
        item.AddField("F" + std::to_string(f), "v");
    item.AddField("ID", identifier);
    item.AddField("Count", "1");
    return std::string(kReportHeader) + "\r\n\r\n" + item.GetText() +
           "\r\n\r\nCall Stack Information:\r\n----------\r\n|Address |\r\n----------\r\n"
           "|00401000|\r\n----------\r\n";
}

// Holds the folders, options and recorders of one send. The hooks capture this, so the object must
// stay where it was built and not be copied or moved. told keeps each message with its success
// flag, in order.
struct SendFixture {
    TempDir dir;
    ReportSendOptions options;
    ReportSendContext context;
    std::vector<std::pair<std::string, bool>> told;
    std::string clipboard;
    ReportSendHooks hooks;

    SendFixture() {
        // tmp takes the temporary files, logs holds the log file and kept archives, and out is
        // where the scripts leave what they received.
        std::filesystem::create_directories(dir / "tmp");
        std::filesystem::create_directories(dir / "logs");
        std::filesystem::create_directories(dir / "out");
        context.reportText = SampleReport("ABCD1234");
        context.logText = context.reportText;
        context.names.folder = dir / "tmp";
        context.names.logFile = dir / "logs" / "quorvel.elf";
        context.computerName = "PC1";
        // std::tm starts with the seconds, counts months from 0 and years from 1900: 4 and 124
        // mean May 2024, so names get 20240506070809.
        context.exceptionTime = std::tm{9, 8, 7, 6, 4, 124, 0, 0, 0, 0, nullptr};
        options.mailRecipients = "dev@example.invalid";
        options.mailSubject = "Crash report";
        options.mailBody = "See the archive.";
        options.mailSender = "app@example.invalid";
        options.smtpServer = "127.0.0.1";
        hooks.tellUser = [this](const std::string& t, bool ok) { told.emplace_back(t, ok); };
        hooks.copyToClipboard = [this](const std::string& t) { clipboard = t; };
    }
    bool TempFilesGone() const {
        for (const char* f : {"BugReport.zip", "quorvel.elf", "quorvel.xml"})
            if (std::filesystem::exists(dir / "tmp" / f)) return false;
        return true;
    }
};

// The report goes by SMTP in a password-protected archive holding the report copy and its XML
// form; the user is told it worked and the temporary files are gone.
TEST(ReportSending, MailWithProtectedArchive) {
    SendFixture f;
    LoopbackServer server("crash_smtp_server.py", f.dir.path(),
                          {(f.dir / "out").string(), "accept", "1"});
    ASSERT_GT(server.port(), 0);
    f.options.mailKind = 2;
    f.options.smtpPort = server.port();
    f.options.archivePassword = "zip pw";
    f.options.sendFlags = kSendXmlCopy | kSendTellResult | kSendNameWithComputer;
    const auto result = SendReport(f.options, f.context, f.hooks);
    EXPECT_TRUE(result.success) << result.errorText;
    ASSERT_TRUE(server.WaitForExit());
    const auto mail = readFile(f.dir / "out" / "mail-1.txt");
    EXPECT_TRUE(Contains(mail, "part application/octet-stream BugReport__PC1.zip")) << mail;
    const auto archive = f.dir / "out" / "mail-1-BugReport__PC1.zip";
    const auto unpacked = f.dir / "unpacked";
    std::filesystem::create_directories(unpacked);
    const auto log = f.dir / "zip.txt";
    ASSERT_TRUE(
        runOracle("crash_zip_read.py", {archive.string(), "zip pw", unpacked.string()}, log))
        << readFile(log);
    const auto entries = readLines(log);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].starts_with("quorvel.elf 1 8 ")) << entries[0];
    EXPECT_TRUE(entries[1].starts_with("quorvel.xml 1 8 ")) << entries[1];
    // The copy in the archive is the report text followed by three line ends, so comparing it with
    // the bare text would fail.
    EXPECT_EQ(readFile(unpacked / "quorvel.elf"), f.context.reportText + "\r\n\r\n\r\n");
    EXPECT_TRUE(Contains(readFile(unpacked / "quorvel.xml"), "Value=\"ABCD1234\""));
    ASSERT_EQ(f.told.size(), 1u);
    EXPECT_EQ(f.told[0], std::make_pair(std::string("The message was sent successfully."), true));
    EXPECT_TRUE(f.TempFilesGone());
}

// The desktop mail program gets the mailto link with the report in its body; a mail program that
// does not take the message is a failed send, with the report on the clipboard.
TEST(ReportSending, MailtoLinkAndItsFailure) {
    for (const int status : {0, 3}) {
        SendFixture f;
        const auto script = f.dir / "mailer.sh";
        // The script stores its first argument and exits with the chosen status. printf '%s' is
        // needed because the link is full of % escapes, which would count as directives in a
        // format string.
        writeFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" +
                              (f.dir / "out" / "url.txt").string() + "'\nexit " +
                              std::to_string(status) + "\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        f.options.mailKind = 1;
        f.options.mailtoCommand = script.string();
        f.options.sendFlags = kSendTellResult;
        f.options.behaviourFlags = 0x0010;
        const auto result = SendReport(f.options, f.context, f.hooks);
        const auto url = readFile(f.dir / "out" / "url.txt");
        // Three encoded line ends (%0D%0A) part the mail body from the report, and full stops are
        // encoded too, as %2E.
        EXPECT_TRUE(url.starts_with("mailto:dev@example.invalid?Subject=Crash%20report&Body=See%20"
                                    "the%20archive%2E%0D%0A%0D%0A%0D%0AZidezoVer%206%2E1%2E01"))
            << url;
        EXPECT_EQ(result.success, status == 0);
        if (status == 0) {
            EXPECT_TRUE(f.clipboard.empty());
        } else {
            // The nonzero exit status makes the send fail, and its number goes into the error
            // text. The clipboard gets the plain report, not the encoded link.
            EXPECT_EQ(result.errorCode, eeEmailShellError);
            EXPECT_TRUE(Contains(result.errorText, "exit status 3")) << result.errorText;
            EXPECT_EQ(f.clipboard, f.context.reportText);
            ASSERT_EQ(f.told.size(), 1u);
            EXPECT_FALSE(f.told[0].second);
        }
    }
}

// A failed send keeps its archive in the log folder; of the kept archives only the ten with the
// highest names stay, and no other file of the folder is touched.
TEST(ReportSending, FailedSendKeepsTheArchiveAndPrunesOnlyArchives) {
    SendFixture f;
    // Twelve older archives, with 10 to 21 in the minutes. The one kept from this send makes 13,
    // so three must go to leave ten.
    for (int i = 10; i < 22; ++i)
        writeFile(f.dir / "logs" / ("BugReport__2024010100" + std::to_string(i) + "00.zip"), "z");
    // Also a zip, but without the BugReport name, so the pruning has to pass it by.
    writeFile(f.dir / "logs" / "aaa_user_archive.zip", "mine");
    writeFile(f.dir / "logs" / "quorvel.elf", "log");
    // A port that was just free: the mail cannot be delivered.
    LoopbackServer probe("crash_smtp_server.py", f.dir.path(),
                         {(f.dir / "out").string(), "accept", "0"});
    ASSERT_GT(probe.port(), 0);
    // With 0 as its last argument the server ends without waiting for a mail. Its port number is
    // still known, but the server no longer listens there.
    ASSERT_TRUE(probe.WaitForExit());
    f.options.mailKind = 2;
    f.options.smtpPort = probe.port();
    f.options.behaviourFlags = 0x0020;
    // The time in the name makes the kept archive sort after the January ones, so it survives the
    // pruning itself.
    f.options.sendFlags = kSendNameWithTime;
    const auto result = SendReport(f.options, f.context, f.hooks);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.errorCode, eeEmailSMTPError);
    EXPECT_TRUE(Contains(result.errorText, "Connection error")) << result.errorText;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(f.dir / "logs"))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Ten archives and two other files. Capital B sorts before a and q, so the archives take
    // indexes 0 to 9.
    ASSERT_EQ(names.size(), 12u);
    EXPECT_EQ(names[0], "BugReport__20240101001300.zip"); // 10, 11 and 12 went
    EXPECT_EQ(names[9], "BugReport__20240506070809.zip"); // the kept archive of this send
    EXPECT_EQ(names[10], "aaa_user_archive.zip");
    EXPECT_EQ(names[11], "quorvel.elf");
    EXPECT_TRUE(f.TempFilesGone());
}

TEST(ReportSending, WebUploadSendsTheArchive) {
    SendFixture f;
    LoopbackServer server("crash_http_server.py", f.dir.path(),
                          {(f.dir / "out").string(), "ok", "1"});
    ASSERT_GT(server.port(), 0);
    f.options.webKind = 1;
    // The address carries no port; the server's port is passed beside it in webPort.
    f.options.webAddress = "http://127.0.0.1/reports/upload.php";
    f.options.webPort = server.port();
    f.hooks.customWebFields = [](auto& fields) { fields.emplace_back("Product", "Quorvel"); };
    const auto result = SendReport(f.options, f.context, f.hooks);
    EXPECT_TRUE(result.success) << result.errorText;
    ASSERT_TRUE(server.WaitForExit());
    const auto request = readFile(f.dir / "out" / "request-1.txt");
    EXPECT_TRUE(Contains(request, "POST /reports/upload.php\n")) << request;
    EXPECT_TRUE(Contains(request, "field Product=Quorvel\n")) << request;
    EXPECT_TRUE(Contains(request, "file el_upload_file_0 BugReport.zip ")) << request;
}

// A report of a bug the tracker holds as closed: the user is told once that the bug is closed
// (text 146), and not also that sending worked; the send counts as done. A new bug gets the
// ordinary success box.
TEST(ReportSending, AClosedTrackerBugIsToldOnceInsteadOfTheSuccess) {
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed bug" : "new bug");
        SendFixture f;
        // For the closed case the fake tracker is given a bug whose title holds the same version,
        // exception type and identifier as the context below; for the new bug it gets only its
        // output folder.
        std::vector<std::string> arguments{(f.dir / "out").string()};
        if (closed) {
            arguments.push_back("[v1.40 - 4]: ABCD1234 (EAccessViolation)");
            arguments.push_back("1");
        }
        LoopbackServer tracker("crash_bugzilla_fake.py", f.dir.path(), arguments);
        ASSERT_GT(tracker.port(), 0);
        f.options.webKind = 4;
        f.options.webAddress = "http://127.0.0.1/bugzilla";
        f.options.webPort = tracker.port();
        f.options.trackerUser = "reporter";
        f.options.trackerPassword = "secret";
        f.options.trackerProject = "Quorvel";
        f.options.trackerCategory = "Core";
        f.options.sendFlags = kSendTellResult;
        f.context.programVersion = "1.40";
        f.context.exceptionType = "EAccessViolation";
        f.context.errorIdentifier = "ABCD1234";
        f.context.errorText = "Access violation at address 00401000";
        const auto result = SendReport(f.options, f.context, f.hooks);
        EXPECT_TRUE(result.success) << result.errorText;
        EXPECT_EQ(result.bugClosed, closed);
        ASSERT_EQ(f.told.size(), 1u);
        EXPECT_EQ(f.told[0].first, closed ? DefaultReportText(146) : DefaultReportText(144));
        // A closed bug is told with the success flag too, in line with result.success.
        EXPECT_TRUE(f.told[0].second);
    }
}

TEST(ReportFiles, AttachmentNameAndDuplicates) {
    const std::tm when{9, 8, 7, 6, 4, 124, 0, 0, 0, 0, nullptr};
    // The computer name comes before the time; the order in which the flags are combined has no
    // effect.
    EXPECT_EQ(
        AttachmentFileName("/x/report.elf", kSendNameWithTime | kSendNameWithComputer, "PC1", when),
        "report__PC1__20240506070809.elf");
    EXPECT_EQ(AttachmentFileName("/x/report.elf", 0, "PC1", when), "report.elf");
    TempDir dir;
    const auto logFile = dir / "q.elf";
    EXPECT_FALSE(CheckDuplicateInLog(logFile, "ABCD1234", true));
    ASSERT_TRUE(SaveReportToLog(logFile, SampleReport("ABCD1234"), 32, false, nullptr));
    EXPECT_TRUE(CheckDuplicateInLog(logFile, "ABCD1234", true));
    EXPECT_TRUE(CheckDuplicateInLog(logFile, "ABCD1234", false));
    // Saving the same identifier again with true adds no second report but raises the Count of the
    // first from 1 to 2.
    ASSERT_TRUE(SaveReportToLog(logFile, SampleReport("ABCD1234"), 32, true, nullptr));
    TLogFile log(logFile, true);
    ASSERT_EQ(log.GetReportCount(), 1);
    EXPECT_EQ(log.GetFieldValue("2.8", 0), "2");
    // The names are split at semicolons, blanks are trimmed and the empty part in the middle is
    // dropped, leaving two names ahead of the screenshot and the XML copy.
    AttachmentChoice choice{" a.txt ; ;b.txt", true, kSendScreenshot | kSendXmlCopy, true};
    ReportFileNames names{dir.path(), dir / "q.elf"};
    EXPECT_EQ(BuildAttachmentList(true, choice, names),
              (std::vector<std::filesystem::path>{"a.txt", "b.txt", dir / "Screenshot.png",
                                                  dir / "q.xml"}));
    EXPECT_EQ(BuildAttachmentList(false, choice, names).size(), 5u);
}

} // namespace
} // namespace quorvel::crash
