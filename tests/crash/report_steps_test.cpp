// The report side plugged into the capture side: a fault in a child process ends in a report in
// the log file whose call stack names the faulting routine with its source file and line.
#include "crash/report_steps.h"

#include "crash/crash_activation.h"
#include "crash/crash_events.h"
#include "crash/crash_options.h"
#include "crash/modules.h"
#include "crash/report_files.h"
#include "crash/report_text.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <pwd.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel::crash {
namespace {

volatile int* opaqueNull() {
    static volatile int* volatile pointer = nullptr;
    return pointer;
}

constexpr int kFaultLine = __LINE__ + 2;
[[gnu::noinline]] void WriteThroughNullInReportTest() {
    *opaqueNull() = 1;
}

// Overwrites the stack below the caller's frame.
[[gnu::noinline]] void ScrubStackBelow() {
    volatile char area[64 * 1024];
    for (std::size_t i = 0; i < sizeof area; ++i)
        area[i] = 0;
}
// Its destructor runs when the runtime unwinds the frame that holds it.
struct ScrubsStackOnUnwind {
    ~ScrubsStackOnUnwind() { ScrubStackBelow(); }
};

[[gnu::noinline]] void ThrowFromDeepInReportTest() {
    throw std::runtime_error("thrown where nobody takes it");
}
// Unwinding this frame overwrites the stack where the throwing routine's frame was.
[[gnu::noinline]] void ScrubWhenUnwoundInReportTest() {
    const ScrubsStackOnUnwind scrub;
    ThrowFromDeepInReportTest();
}
[[gnu::noinline]] void KeepExceptionsInReportTest() noexcept {
    ScrubWhenUnwoundInReportTest();
}

// Waits for the child's end, killing it after the time-out; its wait status.
int waitForChild(pid_t child, std::chrono::seconds timeout) {
    int status = 0;
    if (!test::PollUntil([&] { return waitpid(child, &status, WNOHANG) != 0; }, timeout,
                         [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); })) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return -1;
    }
    return status;
}

// Runs a child that activates the library with the report steps and writes through a null
// pointer; the report it logged ("" when none). The child must end with the fault's exit code.
// `setup` changes the child's options; with `logFolderIsTemporary` the log's folder is also the
// child's temporary folder.
// `fault` replaces the write through a null pointer; `checkExit` false leaves the child's end
// unchecked.
std::string faultReportOfChild(const std::function<void(TZidezoModuleOptions&)>& setup = {},
                               bool logFolderIsTemporary = false, void (*fault)() = nullptr,
                               bool checkExit = true) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("quorvel-report-steps-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path log = folder / "fault.elf";
    std::filesystem::remove(log);

    const pid_t child = fork();
    EXPECT_GE(child, 0);
    if (child < 0) return {};
    if (child == 0) {
        if (logFolderIsTemporary) setenv("TMPDIR", folder.c_str(), 1);
        TZidezoModuleOptions options;
        options.DialogKind = 0;
        options.LogFolder = log.string();
        options.SaveLog = true;
        if (setup) setup(options);
        const std::vector<std::uint8_t> stream = options.SaveToStream();
        ActivationConfig config;
        config.optionsStream = stream;
        SetHandlingSteps(MakeReportSteps());
        if (!ActivateCrashLibrary(config)) _exit(90);
        if (fault) fault();
        [&]() noexcept { WriteThroughNullInReportTest(); }();
        _exit(0);
    }
    const int status = waitForChild(child, std::chrono::seconds(60));
    EXPECT_NE(status, -1) << "the child did not end";
    if (checkExit) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGSEGV) << status;
    }
    const std::string text = LoadTextFile(log);
    if (logFolderIsTemporary) {
        // The library's private folder below it went with the child.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            EXPECT_NE(entry.path().filename().string().rfind("quorvel-crash-", 0), 0u)
                << entry.path() << " was left behind";
    }
    std::filesystem::remove_all(folder);
    return text;
}

TEST(ReportSteps, FaultGivesLoggedReportNamingTheFaultingRoutine) {
    const std::string text = faultReportOfChild();
    ASSERT_FALSE(text.empty()) << "no report in the log";
    EXPECT_NE(text.find("EAccessViolation"), std::string::npos) << text;
    // The stack's first entry: the routine, its unit (this file) and the faulting line.
    const std::size_t at = text.find("WriteThroughNullInReportTest");
    ASSERT_NE(at, std::string::npos) << text;
    const std::size_t lineEnd = text.find('\n', at);
    const std::size_t lineStart = text.rfind('\n', at) + 1;
    const std::string entry = text.substr(lineStart, lineEnd - lineStart);
    EXPECT_NE(entry.find("report_steps_test"), std::string::npos) << entry;
    EXPECT_NE(entry.find(std::to_string(kFaultLine)), std::string::npos) << entry;
}

// Sending cleans up the copies it made; when the temporary folder is the log's folder, the log
// itself stays, and the mail carries the report, also when it is sent on a thread of its own
// (the fault's end waits for it).
TEST(ReportSteps, SendingKeepsTheLogInTheTemporaryFolder) {
    for (const bool ownThread : {false, true}) {
        SCOPED_TRACE(ownThread ? "on a thread of its own" : "in the handling");
        test::TempDir dir;
        test::LoopbackServer server("crash_smtp_server.py", dir.path(),
                                    {dir.path().string(), "accept", "1"});
        ASSERT_GT(server.port(), 0);
        const std::string report = faultReportOfChild(
            [&](TZidezoModuleOptions& o) {
                o.MailKind = 2;
                o.SmtpServer = "127.0.0.1";
                o.SmtpPortNumber = static_cast<std::uint16_t>(server.port());
                o.MailSender = "program@localhost";
                o.MailRecipients = "reports@localhost";
                o.MailSubject = "Fault";
                if (ownThread) o.SendFlags |= kSendInThread;
            },
            true);
        ASSERT_TRUE(server.WaitForExit());
        EXPECT_NE(report.find("EAccessViolation"), std::string::npos) << "the log was lost";
        const std::string mail = test::readFile(dir / "mail-1.txt");
        EXPECT_NE(mail.find("subject Fault"), std::string::npos) << mail;
        EXPECT_NE(mail.find(" BugReport.zip "), std::string::npos) << mail;
    }
}

// Errors coming in a loop end the program through the report steps' termination: the second of
// two handled errors within the minute ends the child with exit code 1.
TEST(ReportSteps, AutoCrashRuleEndsTheProgram) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TZidezoModuleOptions options;
        options.DialogKind = 0;
        options.SaveLog = false;
        options.CrashLoopAction = 1;
        options.CrashLoopCount = 2;
        options.CrashLoopMinutes = 60;
        const std::vector<std::uint8_t> stream = options.SaveToStream();
        ActivationConfig config;
        config.optionsStream = stream;
        SetHandlingSteps(MakeReportSteps());
        if (!ActivateCrashLibrary(config)) _exit(90);
        const CapturedError error = MakeCapturedError(CapturedErrorKind::Other, "looping");
        ExceptionManager(error, 0, kDisplayAutomatic, 0);
        ExceptionManager(error, 0, kDisplayAutomatic, 0);
        _exit(0); // not ended: the rule did not apply
    }
    const int status = waitForChild(child, std::chrono::seconds(60));
    ASSERT_NE(status, -1) << "the child did not end";
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// An exception that no catch clause takes (here: one that would leave a noexcept function) is
// reported at its throw, while the throwing routine's frame still stands.
TEST(ReportSteps, UncaughtExceptionReportedAtItsThrow) {
    const std::string text = faultReportOfChild({}, false, &KeepExceptionsInReportTest, false);
    ASSERT_FALSE(text.empty()) << "no report in the log";
    EXPECT_NE(text.find("thrown where nobody takes it"), std::string::npos) << text;
    // Were the report taken after the runtime began to unwind, the frame's destructor would have
    // overwritten the stack the walk reads.
    const std::size_t from = text.find("Call Stack Information");
    const std::string stack = text.substr(from, text.find("Modules Information") - from);
    EXPECT_NE(stack.find("ThrowFromDeepInReportTest"), std::string::npos) << stack;
}

// The value of a numbered field ("5.7") of a report's general sections.
std::string fieldValue(const std::string& report, const std::string& number) {
    const auto line = report.find("\r\n  " + number + " ");
    if (line == std::string::npos) return "<missing>";
    const auto colon = report.find(": ", line);
    const auto end = report.find("\r\n", line + 2);
    return report.substr(colon + 2, end - colon - 2);
}

// The first value of a "key : value" line of a /proc file.
std::string procValue(const char* file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) {
            std::string value = line.substr(line.find(':') + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            return value;
        }
    return {};
}

// The general fields of a real fault's report describe this machine, each taken here from the
// system directly.
// The program's version names the program (1.3) and the module of the fault (2.4); with LogFlags
// 0x04 a log whose last report names another version is deleted before the new report goes in.
TEST(ReportSteps, ProgramVersionInTheReportAndTheLog) {
    const std::string first =
        faultReportOfChild([](TZidezoModuleOptions&) { SetProgramFileVersion("1.40.0.0"); });
    ASSERT_FALSE(first.empty()) << "no report in the log";
    EXPECT_EQ(fieldValue(first, "1.3"), "1.40.0.0");
    EXPECT_EQ(fieldValue(first, "2.4"), "1.40.0.0");

    struct Case {
        const char* storedVersion;
        int reportsAfter;
    };
    for (const Case c : {Case{"1.33.0.0", 1}, Case{"1.40.0.0", 2}}) {
        TLogFile stored = TLogFile::FromText(first);
        stored.SetFieldValue("1.3", c.storedVersion, 0, "Version Number");
        const std::string storedText = stored.GetText();
        const std::string log = faultReportOfChild([&storedText](TZidezoModuleOptions& options) {
            SetProgramFileVersion("1.40.0.0");
            options.LogFlags |= kLogDeleteOnNewVersion;
            std::ofstream(options.LogFolder, std::ios::binary) << storedText;
        });
        EXPECT_EQ(TLogFile::FromText(log).GetReportCount(), c.reportsAfter) << c.storedVersion;
    }
}

TEST(ReportSteps, FaultReportDescribesTheMachine) {
    const std::string report = faultReportOfChild();
    ASSERT_FALSE(report.empty()) << "no report in the log";

    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(fieldValue(report, "5.1"), host);

    const long long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    const long long totalMb = (pages * pageSize + (1 << 19)) >> 20;
    EXPECT_EQ(fieldValue(report, "5.2"), std::to_string(totalMb) + " Mb");
    // Free memory: a whole number of megabytes no larger than the total.
    const std::string free = fieldValue(report, "5.3");
    ASSERT_GT(free.size(), 3u) << free;
    EXPECT_EQ(free.substr(free.size() - 3), " Mb");
    EXPECT_LE(std::stoll(free), totalMb);
    EXPECT_NE(fieldValue(report, "5.4").find(" Gb"), std::string::npos);
    EXPECT_NE(fieldValue(report, "5.6").find("day(s)"), std::string::npos);

    const std::string model = procValue("/proc/cpuinfo", "model name");
    if (!model.empty()) {
        EXPECT_EQ(fieldValue(report, "5.7"), model);
    } else {
        EXPECT_FALSE(fieldValue(report, "5.7").empty());
    }

    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_NE(fieldValue(report, "6.1").find(names.release), std::string::npos);
    EXPECT_EQ(fieldValue(report, "6.2"), names.version);

    // The program and the error.
    EXPECT_NE(fieldValue(report, "1.1").find(','), std::string::npos); // "Sat, 12 Dec 2026 ..."
    EXPECT_NE(fieldValue(report, "1.2").find("crash_tests"), std::string::npos);
    EXPECT_NE(fieldValue(report, "1.6").find("second"), std::string::npos);
    EXPECT_EQ(fieldValue(report, "2.5"), "EAccessViolation");
    EXPECT_EQ(fieldValue(report, "2.8"), "1");
    EXPECT_EQ(fieldValue(report, "2.9"), "New");
    const std::string id = fieldValue(report, "2.7");
    EXPECT_EQ(id.size(), 4u) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
    if (const passwd* user = getpwuid(getuid())) {
        EXPECT_EQ(fieldValue(report, "3.1"), user->pw_name);
    }
}

} // namespace
} // namespace quorvel::crash
