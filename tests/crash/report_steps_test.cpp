// The report side plugged into the capture side: a fault in a child process ends in a report in
// the log file whose call stack names the faulting routine with its source file and line.
#include "crash/report_steps.h"

#include "crash/crash_activation.h"
#include "crash/crash_events.h"
#include "crash/crash_options.h"
#include "crash/crash_services.h"
#include "crash/crash_threads.h"
#include "crash/modules.h"
#include "crash/report_builder.h"
#include "crash/report_files.h"
#include "crash/report_text.h"
#include "crash/sys_services.h"
#include "platform/date_time.h"
#include "platform/sync/thread.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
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

// How long a child may take to report. A report costs a sanitised child up to a dozen seconds of
// processor time (every thread's stack and the routine that started it, named from the line
// tables), and a machine busy with other work gives it a share of a core.
constexpr std::chrono::seconds kChildTimeout{300};

// Waits for the child's end, killing it after the time-out; its wait status.
int waitForChild(pid_t child) {
    int status = 0;
    if (!test::PollUntil([&] { return waitpid(child, &status, WNOHANG) != 0; }, kChildTimeout,
                         [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); })) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return -1;
    }
    return status;
}

// Runs a child that activates the library with the report steps, logging to `log`, and writes
// through a null pointer; its wait status (-1 when it did not end). `setup` changes the child's
// options; with `logFolderIsTemporary` the log's folder is also the child's temporary folder.
// `fault` runs before the write through a null pointer (or replaces it).
int runFaultingChild(const std::filesystem::path& log,
                     const std::function<void(TZidezoModuleOptions&)>& setup,
                     bool logFolderIsTemporary, void (*fault)(), ReportStepHooks hooks = {}) {
    const std::filesystem::path folder = log.parent_path();
    const pid_t child = fork();
    EXPECT_GE(child, 0);
    if (child < 0) return -1;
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
        SetHandlingSteps(MakeReportSteps(std::move(hooks)));
        if (!ActivateCrashLibrary(config)) _exit(90);
        if (fault) fault();
        [&]() noexcept { WriteThroughNullInReportTest(); }();
        _exit(0);
    }
    const int status = waitForChild(child);
    EXPECT_NE(status, -1) << "the child did not end";
    return status;
}

// The report a faulting child logged ("" when none). The child must end with the fault's exit
// code; `checkExit` false leaves the child's end unchecked.
std::string faultReportOfChild(const std::function<void(TZidezoModuleOptions&)>& setup = {},
                               bool logFolderIsTemporary = false, void (*fault)() = nullptr,
                               bool checkExit = true) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("quorvel-report-steps-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path log = folder / "fault.elf";
    std::filesystem::remove(log);
    const int status = runFaultingChild(log, setup, logFolderIsTemporary, fault);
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

// The picture of the user's screen written for sending (here by a dialog that answers "Send",
// as the dialog process writes it) is gone once the report is logged and sent, and also when it
// is not sent: the same fault again is a repeat, neither logged again nor sent.
TEST(ReportSteps, PictureOfTheScreenGoesOnceTheReportIsLoggedOrSent) {
    test::TempDir dir;
    test::LoopbackServer server("crash_smtp_server.py", dir.path(),
                                {dir.path().string(), "accept", "1"});
    ASSERT_GT(server.port(), 0);
    const std::filesystem::path log = dir.path() / "fault.elf";
    const std::filesystem::path written = dir.path() / "picture-written-to";
    const auto options = [&](TZidezoModuleOptions& o) {
        o.DialogKind = 2;
        o.LogFlags |= kLogNoDuplicates;
        o.MailKind = 2;
        o.SmtpServer = "127.0.0.1";
        o.SmtpPortNumber = static_cast<std::uint16_t>(server.port());
        o.MailSender = "program@localhost";
        o.MailRecipients = "reports@localhost";
    };
    ReportStepHooks hooks;
    hooks.showDialog = [&](TZidezoExceptionRecord& record, int) {
        const std::filesystem::path picture = ReportScreenshotFile();
        std::filesystem::create_directories(picture.parent_path());
        std::ofstream(picture, std::ios::binary) << "\x89PNG\r\n\x1a\n";
        std::ofstream(written) << picture.string();
        record.SendDecision = 1;
        record.AttachScreenshot = true;
        return 0;
    };
    for (const char* run : {"first fault: sent", "the same fault again: a repeat"}) {
        SCOPED_TRACE(run);
        std::filesystem::remove(written);
        const int status = runFaultingChild(log, options, false, nullptr, hooks);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGSEGV) << status;
        const std::string picture = test::readFile(written);
        ASSERT_FALSE(picture.empty()) << "no dialog was shown";
        EXPECT_FALSE(std::filesystem::exists(picture)) << picture << " was left behind";
    }
    ASSERT_TRUE(server.WaitForExit());
    EXPECT_NE(test::readFile(dir / "mail-1.txt").find(" BugReport.zip "), std::string::npos);
    const TLogFile logged(log, true);
    ASSERT_EQ(logged.GetReportCount(), 1) << LoadTextFile(log);
    EXPECT_EQ(logged.GetFieldValue("2.8", 0), "2") << "the second fault was no repeat";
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
    const int status = waitForChild(child);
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

// --- Other threads in the report -----------------------------------------------------------------

std::mutex workerLock;
std::condition_variable workerWake;
bool workerGo = false;
int workersWaiting = 0; // under workerLock

[[gnu::noinline]] void WaitInWorkerForReportTest() {
    std::unique_lock guard(workerLock);
    ++workersWaiting;
    workerWake.wait(guard, [] { return workerGo; });
}

class WaitingWorker : public platform::Thread {
protected:
    void Execute() override { WaitInWorkerForReportTest(); }
};

platform::ThreadPtr<WaitingWorker> waitingWorker;

[[gnu::noinline]] void StartWorkerForReportTest() {
    waitingWorker = platform::CreateThread<WaitingWorker>(platform::ThreadStart::Running);
    // Registered with its class once it runs.
    const auto registered = [] {
        for (const TZidezoThreadEntry& entry : LiveThreads().Snapshot())
            if (entry.ThreadClass.find("WaitingWorker") != std::string::npos) return true;
        return false;
    };
    for (int waited = 0; !registered() && waited < 60000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The call-stack table's groups: each header line with the entry lines below it.
std::vector<std::pair<std::string, std::string>> stackGroups(const std::string& stack) {
    std::vector<std::pair<std::string, std::string>> groups;
    std::size_t at = 0;
    while (at < stack.size()) {
        std::size_t end = stack.find('\n', at);
        if (end == std::string::npos) end = stack.size();
        const std::string line = stack.substr(at, end - at);
        at = end + 1;
        if (line.rfind("|*Exception Thread:", 0) == 0 || line.rfind("|Running Thread:", 0) == 0 ||
            line.rfind("|Calling Thread:", 0) == 0)
            groups.emplace_back(line, "");
        else if (!groups.empty())
            groups.back().second += line + "\n";
    }
    return groups;
}

// A fault of the main thread while a worker waits: the report lists the faulting thread, the
// worker's own stack where it waits, and the stack of the code that started the worker; none of
// the library's own routines shows.
TEST(ReportSteps, FaultReportListsEveryThreadsStack) {
    const std::string report = faultReportOfChild({}, false, &StartWorkerForReportTest);
    ASSERT_FALSE(report.empty()) << "no report in the log";
    const std::string stack = TLogFile::FromText(report).GetCallStackText(0);
    const auto groups = stackGroups(stack);
    ASSERT_GE(groups.size(), 3u) << stack;
    EXPECT_EQ(groups[0].first.rfind("|*Exception Thread: ID=", 0), 0u) << stack;
    EXPECT_NE(groups[0].first.find("[Main]"), std::string::npos) << stack;
    EXPECT_NE(groups[0].second.find("WriteThroughNullInReportTest"), std::string::npos) << stack;
    const std::string mainId =
        groups[0].first.substr(groups[0].first.find("ID=") + 3,
                               groups[0].first.find(';') - groups[0].first.find("ID=") - 3);
    bool worker = false, starter = false;
    for (std::size_t i = 1; i < groups.size(); ++i) {
        const auto& [header, entries] = groups[i];
        if (header.rfind("|Running Thread:", 0) == 0 &&
            header.find("WaitingWorker") != std::string::npos) {
            worker = true;
            EXPECT_NE(entries.find("WaitInWorkerForReportTest"), std::string::npos) << stack;
            // Its starter follows it.
            ASSERT_LT(i + 1, groups.size()) << stack;
            EXPECT_EQ(groups[i + 1].first.rfind("|Calling Thread: ID=" + mainId + ";", 0), 0u)
                << stack;
            starter = groups[i + 1].second.find("StartWorkerForReportTest") != std::string::npos;
        }
    }
    EXPECT_TRUE(worker) << stack;
    EXPECT_TRUE(starter) << stack;
    EXPECT_EQ(stack.find("src/crash/"), std::string::npos) << stack;
}

// A thread started by std::thread, as the virtual sound card and the audio poster start theirs.
std::atomic<pid_t> plainThread{0};

[[gnu::noinline]] void StartPlainThreadForReportTest() {
    std::thread([] {
        plainThread = static_cast<pid_t>(gettid());
        WaitInWorkerForReportTest();
    }).detach();
    // It is listed before its routine runs.
    for (int waited = 0; plainThread.load() == 0 && waited < 60000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A thread that no platform Thread started has its own group too, named by what it runs, followed
// by the stack of the code that started it.
TEST(ReportSteps, FaultReportNamesTheStarterOfAPlainThread) {
    const std::string report = faultReportOfChild({}, false, &StartPlainThreadForReportTest);
    ASSERT_FALSE(report.empty()) << "no report in the log";
    const std::string stack = TLogFile::FromText(report).GetCallStackText(0);
    const auto groups = stackGroups(stack);
    ASSERT_GE(groups.size(), 2u) << stack;
    const std::string mainId =
        groups[0].first.substr(groups[0].first.find("ID=") + 3,
                               groups[0].first.find(';') - groups[0].first.find("ID=") - 3);
    bool listed = false;
    for (std::size_t i = 1; i < groups.size(); ++i) {
        const auto& [header, entries] = groups[i];
        if (header.rfind("|Running Thread:", 0) != 0 ||
            header.find("Class=quorvel::crash::(anonymous namespace)::"
                        "StartPlainThreadForReportTest") == std::string::npos)
            continue;
        listed = true;
        EXPECT_NE(entries.find("WaitInWorkerForReportTest"), std::string::npos) << stack;
        ASSERT_LT(i + 1, groups.size()) << stack;
        EXPECT_EQ(groups[i + 1].first.rfind("|Calling Thread: ID=" + mainId + ";", 0), 0u) << stack;
        EXPECT_NE(groups[i + 1].second.find("StartPlainThreadForReportTest"), std::string::npos)
            << stack;
    }
    EXPECT_TRUE(listed) << stack;
}

// Workers that wait at a priority of their own: the program's levels, and the idle policy.
std::atomic<pid_t> idleWorkerId{0};
class LowestWorker : public platform::Thread {
protected:
    void Execute() override { WaitInWorkerForReportTest(); }
};
class BelowNormalWorker : public platform::Thread {
protected:
    void Execute() override { WaitInWorkerForReportTest(); }
};
class NormalWorker : public platform::Thread {
protected:
    void Execute() override { WaitInWorkerForReportTest(); }
};
class IdleWorker : public platform::Thread {
protected:
    void Execute() override {
        idleWorkerId = static_cast<pid_t>(gettid());
        WaitInWorkerForReportTest();
    }
};

platform::ThreadPtr<LowestWorker> lowestWorker;
platform::ThreadPtr<BelowNormalWorker> belowNormalWorker;
platform::ThreadPtr<NormalWorker> normalWorker;
platform::ThreadPtr<IdleWorker> idleWorker;

// Whether a thread of this process sleeps (state S of its stat line, after the name's bracket).
bool threadSleeps(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
}

void StartWorkersAtEachPriority() {
    lowestWorker = platform::CreateThread<LowestWorker>(platform::ThreadStart::Suspended);
    lowestWorker->SetPriority(platform::kPriorityLowest);
    lowestWorker->Resume();
    belowNormalWorker = platform::CreateThread<BelowNormalWorker>(platform::ThreadStart::Suspended);
    belowNormalWorker->SetPriority(platform::kPriorityBelowNormal);
    belowNormalWorker->Resume();
    normalWorker = platform::CreateThread<NormalWorker>(platform::ThreadStart::Running);
    idleWorker = platform::CreateThread<IdleWorker>(platform::ThreadStart::Running);
    // Holding the lock with all four counted, each has let it go inside its wait.
    while (true) {
        {
            std::lock_guard guard(workerLock);
            if (workersWaiting == 4) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The idle worker gets its policy while it sleeps in its wait. A thread that runs on that
    // policy gets next to no processor time while every core is busy, and would not reach its
    // wait (nor the report its stack) for minutes; a sleeping one is woken for the report's
    // signal as any other.
    while (!threadSleeps(idleWorkerId))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sched_param none{};
    if (sched_setscheduler(idleWorkerId, SCHED_IDLE, &none) != 0) _exit(91);
}

// Each thread's header in the call stack names its priority as the system schedules it, in the
// customary numbers: -2 lowest, -1 below normal, 0 normal, -15 idle (nice offsets 10 and 5 from
// the process's, the default, and the idle policy).
TEST(ReportSteps, ThreadHeadersNameEachThreadsPriority) {
    const std::string report = faultReportOfChild({}, false, &StartWorkersAtEachPriority);
    ASSERT_FALSE(report.empty()) << "no report in the log";
    const std::string stack = TLogFile::FromText(report).GetCallStackText(0);
    const auto groups = stackGroups(stack);
    ASSERT_FALSE(groups.empty()) << stack;
    // The faulting main thread runs as the process was started.
    EXPECT_EQ(groups[0].first.rfind("|*Exception Thread: ID=", 0), 0u) << stack;
    EXPECT_NE(groups[0].first.find("; Priority=0; "), std::string::npos) << groups[0].first;
    const std::pair<const char*, const char*> expected[] = {{"LowestWorker", "-2"},
                                                            {"BelowNormalWorker", "-1"},
                                                            {"NormalWorker", "0"},
                                                            {"IdleWorker", "-15"}};
    for (const auto& [worker, priority] : expected) {
        SCOPED_TRACE(worker);
        bool found = false;
        for (const auto& [header, entries] : groups) {
            if (header.rfind("|Running Thread:", 0) != 0 ||
                header.find("::" + std::string(worker) + " ") == std::string::npos)
                continue;
            found = true;
            EXPECT_NE(header.find("; Priority=" + std::string(priority) + ";"), std::string::npos)
                << header;
        }
        EXPECT_TRUE(found) << stack;
    }
    EXPECT_EQ(stack.find("Priority=??"), std::string::npos) << stack;
}

// --- One error, one identity -----------------------------------------------------------------

// Each calls itself `depth` times and returns: its return addresses stay in the stack memory
// below its caller, where a later call's frames leave them untouched.
[[gnu::noinline]] int LeaveFramesOfFirstHistory(int depth) {
    volatile int keep = depth;
    const int below = depth > 0 ? LeaveFramesOfFirstHistory(depth - 1) : 0;
    asm volatile("" : : : "memory");
    return below + keep;
}
[[gnu::noinline]] int LeaveFramesOfSecondHistory(int depth) {
    volatile int keep[2] = {depth, 1};
    const int below = depth > 0 ? LeaveFramesOfSecondHistory(depth - 1) : 0;
    asm volatile("" : : : "memory");
    return below + keep[0] - keep[1];
}
int (*chosenHistory)(int) = &LeaveFramesOfFirstHistory;

// Faults below stack memory it never writes, which still holds what earlier calls left there.
[[gnu::noinline]] void FaultAboveUntouchedStack() {
    char untouched[16 * 1024];
    asm volatile("" : : "r"(untouched) : "memory");
    WriteThroughNullInReportTest();
}
[[gnu::noinline]] void FaultAfterChosenHistory() {
    const int left = chosenHistory(200);
    asm volatile("" : : "r"(left) : "memory");
    FaultAboveUntouchedStack();
}

// The same fault after different calls before it is one error: one identity, so that the second
// report raises the first one's count in the log (duplicates not logged again), although the
// stack memory the report scans holds what the earlier calls left, different in each run.
TEST(ReportSteps, SameFaultAfterDifferentCallsHasOneIdentity) {
    test::TempDir dir;
    const std::filesystem::path log = dir.path() / "fault.elf";
    const auto noDuplicates = [](TZidezoModuleOptions& options) {
        options.LogFlags |= kLogNoDuplicates;
    };
    std::string identity;
    for (auto* history : {&LeaveFramesOfFirstHistory, &LeaveFramesOfSecondHistory}) {
        chosenHistory = history;
        const int status = runFaultingChild(log, noDuplicates, false, &FaultAfterChosenHistory);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGSEGV) << status;
        const TLogFile logged(log, true);
        ASSERT_EQ(logged.GetReportCount(), 1) << LoadTextFile(log);
        const std::string report = logged.Report(0);
        EXPECT_NE(report.find("FaultAboveUntouchedStack"), std::string::npos) << report;
        if (identity.empty()) {
            identity = logged.GetFieldValue("2.7", 0);
            // What the first run left on the stack is in its report's scan.
            EXPECT_NE(report.find("LeaveFramesOfFirstHistory"), std::string::npos) << report;
            EXPECT_EQ(logged.GetFieldValue("2.8", 0), "1");
        } else {
            EXPECT_EQ(logged.GetFieldValue("2.7", 0), identity);
            EXPECT_EQ(logged.GetFieldValue("2.8", 0), "2") << report;
        }
    }
    EXPECT_EQ(identity.size(), 4u);
}

// --- What the call stack lists --------------------------------------------------------------

// The entries the clean-up hid (kind 0) stay out of the report, also a walk's first entry, whose
// thread keeps its head; the module cell holds the module's file name, not its path.
TEST(ReportSteps, CallStackListsShownEntriesByModuleFileName) {
    TZidezoModuleInfo library;
    library.name = "/lib/x86_64-linux-gnu/libQt6Core.so.6";
    const auto entry = [&](std::uintptr_t address, std::uint8_t kind, const char* procedure,
                           bool first) {
        LocationRecord r;
        r.kind = kind;
        r.module = &library;
        r.address = address;
        r.threadId = static_cast<std::uint32_t>(gettid());
        r.ownStack = 1;
        r.firstEntry = first ? 1 : 0;
        r.unitName = "qobject.cpp";
        r.procedureName = procedure;
        r.line = kind == kLocationLine ? 10 : 0;
        return r;
    };
    auto stack = std::make_shared<TZidezoStackList>();
    stack->push_back(entry(0xA1000, 0, "HiddenFirst", true));
    stack->push_back(entry(0xA2000, kLocationLine, "ShownSecond", false));
    stack->push_back(entry(0xA3000, 0, "HiddenRepeat", false));
    stack->push_back(entry(0xA4000, kLocationLine, "ShownFourth", false));
    TZidezoModuleOptions options;
    TZidezoExceptionRecord record;
    record.ReportOptions = &options;
    record.ReportCallStack = stack;
    const std::string table = TLogFile::FromText(BuildReportFromRecord(record)).GetCallStackText(0);
    EXPECT_EQ(table.find("Hidden"), std::string::npos) << table;
    EXPECT_NE(table.find("ShownSecond"), std::string::npos) << table;
    EXPECT_NE(table.find("ShownFourth"), std::string::npos) << table;
    EXPECT_NE(table.find("|*Exception Thread: ID="), std::string::npos) << table;
    EXPECT_NE(table.find("|libQt6Core.so.6|"), std::string::npos) << table;
    EXPECT_EQ(table.find("/lib/"), std::string::npos) << table;
}

// --- The order of the threads and the cap of the list --------------------------------------------

namespace creation_order {
constexpr int kWorkers = 80;
std::atomic<pid_t> ids[kWorkers];
std::atomic<bool> go{false};
std::mutex lock;
std::condition_variable wake;
bool never = false;

// Makes the next thread of this PID namespace get the id after `id`.
bool nextIdAfter(pid_t id) {
    std::ofstream out("/proc/sys/kernel/ns_last_pid");
    out << id;
    out.close();
    return static_cast<bool>(out);
}

[[gnu::noinline]] void WaitForeverInOrderTest() {
    std::unique_lock guard(lock);
    wake.wait(guard, [] { return never; });
}

// Workers made one after the other, each with a lower thread id than the one before, as after
// the ids wrapped; the last faults once all wait.
[[gnu::noinline]] void StartWorkersWithFallingIds() {
    for (int i = 0; i < kWorkers; ++i) {
        if (!nextIdAfter(20000 - 100 * i)) _exit(80);
        std::thread([i] {
            ids[i] = static_cast<pid_t>(gettid());
            if (i + 1 < kWorkers) return WaitForeverInOrderTest();
            while (!go)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            WriteThroughNullInReportTest();
        }).detach();
        while (ids[i] == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The program's part: activates the library, starts the workers, lets the last fault and waits.
[[noreturn]] void RunProgram(const std::filesystem::path& log) {
    TZidezoModuleOptions options;
    options.DialogKind = 0;
    options.LogFolder = log.string();
    options.SaveLog = true;
    const std::vector<std::uint8_t> stream = options.SaveToStream();
    ActivationConfig config;
    config.optionsStream = stream;
    SetHandlingSteps(MakeReportSteps());
    if (!ActivateCrashLibrary(config)) _exit(90);
    StartWorkersWithFallingIds();
    go = true;
    WaitForeverInOrderTest();
    _exit(0);
}

// Runs `body` as a process with the thread id `firstId` in a PID namespace of its own (with its
// own /proc, and its own /dev/shm, so that its sweep of ended processes' blocks sees only its
// own), where it may choose the ids of its threads. Exit code 77 when no namespace can be made.
[[noreturn]] void RunInOwnPidNamespace(pid_t firstId, const std::function<void()>& body) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS) != 0) _exit(77);
    const auto write = [](const char* file, const std::string& text) {
        std::ofstream out(file);
        out << text;
        out.close();
        return static_cast<bool>(out);
    };
    if (!write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write("/proc/self/setgroups", "deny") ||
        !write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        _exit(77);
    const auto passOn = [](pid_t child) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        _exit(WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
    };
    const pid_t init = fork();
    if (init < 0) _exit(77);
    if (init > 0) passOn(init);
    // The namespace's first process.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0 ||
        mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0 ||
        !nextIdAfter(firstId - 1))
        _exit(77);
    const pid_t program = fork();
    if (program < 0) _exit(77);
    if (program > 0) passOn(program);
    body();
    _exit(0);
}
} // namespace creation_order

[[noreturn]] void RunInOwnPidNamespaceForReportTest(pid_t firstId,
                                                    const std::function<void()>& body) {
    creation_order::RunInOwnPidNamespace(firstId, body);
}

// After the thread ids wrapped, ids say nothing of the threads' age: the report lists the other
// threads in the order they were created, the main thread first, and says so when the list's cap
// of 1025 entries cut it short.
TEST(ReportSteps, ThreadsListedInTheOrderOfTheirCreationAndACutSaid) {
#if defined(__SANITIZE_THREAD__)
    // The sanitiser's own thread makes every process of the test a threaded one, which the
    // system lets into no user namespace of its own. The plain build checks it.
    GTEST_SKIP() << "a threaded process gets no user namespace";
#endif
    using namespace creation_order;
    test::TempDir dir;
    const std::filesystem::path log = dir.path() / "fault.elf";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("TMPDIR", dir.path().c_str(), 1);
        RunInOwnPidNamespace(30000, [&] { RunProgram(log); });
    }
    const int status = waitForChild(child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_NE(WEXITSTATUS(status), 77) << "no PID namespace of its own could be made";
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGSEGV);
    const std::string report = LoadTextFile(log);
    ASSERT_FALSE(report.empty()) << "no report in the log";
    const std::string stack = TLogFile::FromText(report).GetCallStackText(0);
    const auto groups = stackGroups(stack);
    const auto idOf = [](const std::string& header) {
        const auto at = header.find("ID=") + 3;
        return std::stol(header.substr(at, header.find(';', at) - at));
    };
    ASSERT_FALSE(groups.empty()) << stack;
    EXPECT_EQ(groups[0].first.rfind("|*Exception Thread:", 0), 0u) << stack;
    // The running threads: the main thread (the program's first id), then the workers from the
    // first made on: their ids fall by 100 from 20001.
    std::vector<long> running;
    for (const auto& [header, entries] : groups)
        if (header.rfind("|Running Thread:", 0) == 0) running.push_back(idOf(header));
    ASSERT_GE(running.size(), 3u) << stack;
    EXPECT_EQ(running[0], 30000) << stack;
    EXPECT_EQ(idOf(groups[0].first), 20001 - 100 * (kWorkers - 1)) << stack;
    for (std::size_t i = 1; i < running.size(); ++i)
        EXPECT_EQ(running[i], 20001 - 100 * static_cast<long>(i - 1)) << "group " << i;
    // Not every worker fits into the list: the report says how many stacks it cut.
    EXPECT_LT(running.size(), static_cast<std::size_t>(kWorkers));
    const auto said = report.find("The call stack list is cut at its 1025 entries: ");
    ASSERT_NE(said, std::string::npos) << report.substr(0, 4000);
    EXPECT_NE(report.find("listed in part or not at all.", said), std::string::npos);
}

namespace every_thread {
// Threads the program did not register (started before the thread list began, as a preloaded
// library's), every third blocking every signal, then registered threads, each with its own
// stack and its starter's: more stacks than the list's 1025 entries hold. The last one faults.
constexpr int kUnregistered = 200;
constexpr int kRegistered = 450;
std::atomic<pid_t> ids[kUnregistered + kRegistered];
std::atomic<bool> go{false};

[[gnu::noinline]] void* WaitInThreadOfEveryThreadTest(void* blockSignals) {
    if (blockSignals != nullptr) {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
    }
    while (true)
        pause();
    return nullptr;
}

void* RunNumberedThread(void* number) {
    const auto i = reinterpret_cast<std::intptr_t>(number);
    ids[i] = static_cast<pid_t>(gettid());
    if (i + 1 == kUnregistered + kRegistered) {
        while (!go)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        WriteThroughNullInReportTest();
    }
    return WaitInThreadOfEveryThreadTest(i < kUnregistered && i % 3 == 2 ? number : nullptr);
}

// Starts the threads from `first` to before `last`, one after the other, on small stacks.
void StartThreads(int first, int last) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 128 * 1024);
    for (int i = first; i < last; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, &attributes, &RunNumberedThread,
                           reinterpret_cast<void*>(static_cast<std::intptr_t>(i))) != 0)
            _exit(81);
        pthread_detach(thread);
        while (ids[i] == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    pthread_attr_destroy(&attributes);
}

// The program's part: the unregistered threads, the library, the registered threads; then the
// order they were made (the main thread first) goes to `order`, and the last thread faults.
[[noreturn]] void RunProgram(const std::filesystem::path& log, const std::filesystem::path& order) {
    DisconnectThreadTracking(); // what the test process did before does not count
    StartThreads(0, kUnregistered);
    TZidezoModuleOptions options;
    options.DialogKind = 0;
    options.LogFolder = log.string();
    options.SaveLog = true;
    const std::vector<std::uint8_t> stream = options.SaveToStream();
    ActivationConfig config;
    config.optionsStream = stream;
    SetHandlingSteps(MakeReportSteps());
    if (!ActivateCrashLibrary(config)) _exit(90);
    StartThreads(kUnregistered, kUnregistered + kRegistered);
    {
        std::ofstream out(order);
        out << gettid() << "\n";
        for (const auto& id : ids)
            out << id << "\n";
    }
    go = true;
    while (true)
        pause();
}
} // namespace every_thread

// A report lists every thread of the process, also those the program did not register and those
// that block every signal, in the order they were made: the main thread first, then the threads
// started before the thread list began, then the list's. More threads than the list's 1025
// entries hold are cut, and the report says how many stacks it cut.
TEST(ReportSteps, EveryThreadOfTheProcessListedInCreationOrderUpToTheCap) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a threaded process gets no user namespace";
#endif
    test::TempDir dir;
    const std::filesystem::path log = dir.path() / "fault.elf";
    const std::filesystem::path orderFile = dir.path() / "order";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("TMPDIR", dir.path().c_str(), 1);
        RunInOwnPidNamespaceForReportTest(1000, [&] { every_thread::RunProgram(log, orderFile); });
    }
    const int status = waitForChild(child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_NE(WEXITSTATUS(status), 77) << "no PID namespace of its own could be made";
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGSEGV);
    std::vector<long> made;
    {
        std::ifstream in(orderFile);
        for (long id = 0; in >> id;)
            made.push_back(id);
    }
    using every_thread::kRegistered;
    using every_thread::kUnregistered;
    ASSERT_EQ(made.size(), static_cast<std::size_t>(1 + kUnregistered + kRegistered));
    const long faulting = made.back();
    made.pop_back();
    const std::string report = LoadTextFile(log);
    ASSERT_FALSE(report.empty()) << "no report in the log";
    const std::string stack = TLogFile::FromText(report).GetCallStackText(0);
    const auto groups = stackGroups(stack);
    const auto idOf = [](const std::string& header) {
        const auto at = header.find("ID=") + 3;
        return std::stol(header.substr(at, header.find(';', at) - at));
    };
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(idOf(groups[0].first), faulting) << groups[0].first;
    std::vector<long> running;
    for (const auto& [header, entries] : groups)
        if (header.rfind("|Running Thread:", 0) == 0) running.push_back(idOf(header));
    // The threads listed are the first of those made, in their order, the main thread first; the
    // unregistered ones are all there (with the list's first registered ones), the ones that
    // block every signal too.
    ASSERT_GT(running.size(), static_cast<std::size_t>(1 + kUnregistered)) << stack.substr(0, 4000);
    ASSERT_LT(running.size(), made.size());
    for (std::size_t i = 0; i < running.size(); ++i)
        ASSERT_EQ(running[i], made[i]) << "listed thread " << i;
    // Each thread that blocks every signal is listed at the system call it waits in.
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].first.rfind("|Running Thread: ID=" + std::to_string(made[1 + 2]) + ";", 0) ==
            0) {
            EXPECT_NE(groups[i].second.find("|pause"), std::string::npos) << groups[i].second;
        }
    }
    // The rest is cut, and the report says so: at least one stack for each thread left out.
    const std::string said = "The call stack list is cut at its 1025 entries: ";
    const auto at = report.find(said);
    ASSERT_NE(at, std::string::npos) << report.substr(0, 4000);
    EXPECT_GE(std::stoul(report.substr(at + said.size())), made.size() - running.size());
}

// --- The program's start ---------------------------------------------------------------------

// The leak report at the program's end starts the library again: the report still names the
// program's start and its whole up time, not the moment of that new start.
TEST(ReportSteps, LibraryStartedAgainKeepsTheProgramsStart) {
    TZidezoModuleOptions options;
    const std::vector<std::uint8_t> stream = options.SaveToStream();
    ActivationConfig config;
    config.optionsStream = stream;
    config.installSignalHandlers = false;
    config.captureExceptions = false;
    config.startFreezeWatchdog = false;
    ASSERT_TRUE(ActivateCrashLibrary(config));
    const double start = Library().StartTime;
    DeactivateCrashLibrary();
    // A second later (the time's resolution is a millisecond).
    const double later = start + 1.1 / 86400;
    ASSERT_TRUE(
        test::PollUntil([&] { return platform::Now() > later; }, std::chrono::seconds(10),
                        [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }));
    ASSERT_TRUE(ActivateCrashLibrary(config));
    const double again = Library().StartTime;
    TZidezoExceptionRecord record;
    ReportInput input;
    FillGeneralFields(record, input);
    DeactivateCrashLibrary();
    EXPECT_EQ(again, start);
    EXPECT_NE(input.fields[5], TimeSpanText(0)) << input.fields[5];
}

// --- What a process leaves when it ends ----------------------------------------------------------

// The private temporary folders below `folder`, and the shared options blocks of process `pid`.
std::vector<std::string> privateFoldersIn(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("quorvel-crash-", 0) == 0)
            found.push_back(entry.path().filename().string());
    return found;
}
std::vector<std::string> sharedBlocksOf(pid_t pid) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%08X", static_cast<unsigned>(pid));
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
        const std::string name = entry.path().filename().string();
        if (name.size() == 24 && name.rfind(prefix, 0) == 0) found.push_back(name);
    }
    return found;
}

// A start of the program with the library in `temporary`: it activates the library with its
// defaults and ends as a program ends.
void startAndEndInChild(const std::filesystem::path& temporary) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("TMPDIR", temporary.c_str(), 1);
        TZidezoModuleOptions options;
        options.DialogKind = 0;
        const std::vector<std::uint8_t> stream = options.SaveToStream();
        ActivationConfig config;
        config.optionsStream = stream;
        config.installSignalHandlers = false;
        config.captureExceptions = false;
        config.startFreezeWatchdog = false;
        SetHandlingSteps(MakeReportSteps());
        if (!ActivateCrashLibrary(config)) _exit(90);
        DeactivateCrashLibrary();
        _exit(0);
    }
    const int status = waitForChild(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Killed outright (SIGKILL, a desktop's last resort at a log-out) while the crash dialog asks:
// nothing of the process can act any more. Its report waited beside it; the next start logs it
// and removes what the process left, in the temporary folder and in shared memory.
TEST(ReportSteps, ReportOfAProcessKilledWhileItsDialogAsksIsLoggedByTheNextStart) {
    test::TempDir dir;
    const std::filesystem::path log = dir.path() / "fault.elf";
    const std::filesystem::path asking = dir.path() / "asking";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("TMPDIR", dir.path().c_str(), 1);
        TZidezoModuleOptions options;
        options.DialogKind = 2;
        options.LogFolder = log.string();
        options.SaveLog = true;
        const std::vector<std::uint8_t> stream = options.SaveToStream();
        ActivationConfig config;
        config.optionsStream = stream;
        ReportStepHooks hooks;
        hooks.showDialog = [asking](TZidezoExceptionRecord&, int) {
            std::ofstream(asking) << "up";
            for (;;)
                pause();
            return 0;
        };
        SetHandlingSteps(MakeReportSteps(std::move(hooks)));
        if (!ActivateCrashLibrary(config)) _exit(90);
        [&]() noexcept { WriteThroughNullInReportTest(); }();
        _exit(0);
    }
    const bool asked =
        test::PollUntil([&] { return std::filesystem::exists(asking); }, kChildTimeout,
                        [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(asked) << "the dialog was never asked for";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(LoadTextFile(log).find("EAccessViolation"), std::string::npos)
        << "logged before the user answered";

    startAndEndInChild(dir.path());
    const std::string text = LoadTextFile(log);
    EXPECT_NE(text.find("EAccessViolation"), std::string::npos) << "the report was lost";
    EXPECT_NE(text.find("WriteThroughNullInReportTest"), std::string::npos) << text;
    EXPECT_EQ(TLogFile::FromText(text).GetReportCount(), 1);
    EXPECT_EQ(privateFoldersIn(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(sharedBlocksOf(child), std::vector<std::string>{});

    // Taken over once: a further start logs nothing more.
    startAndEndInChild(dir.path());
    EXPECT_EQ(TLogFile::FromText(LoadTextFile(log)).GetReportCount(), 1);
}

// Set for a process that asks for a restart: the program it starts again says so in that file
// as it starts, and ends there.
constexpr const char* kRestartNoteVariable = "QUORVEL_TEST_RESTART_NOTE";

// The restarted program's start: before anything of the test program runs (no test, no folder of
// its own), it writes its command line and its current folder into the note and ends.
[[maybe_unused]] const bool restartNoted = [] {
    const char* note = std::getenv(kRestartNoteVariable);
    if (note == nullptr || note[0] != '/') return false;
    const std::string partial = std::string(note) + ".partial";
    {
        std::ofstream out(partial, std::ios::binary);
        out << LoadTextFile("/proc/self/cmdline") << '\n'
            << std::filesystem::current_path().string() << '\n';
    }
    std::rename(partial.c_str(), note);
    _exit(0);
}();

// A termination or a restart the user asked for ends the process at once: its private temporary
// folder and its shared options block go before it ends. A restart starts the same program with
// the same command line in the folder it started in.
TEST(ReportSteps, RequestedEndLeavesNothingBehind) {
    const struct {
        const char* name;
        int operation; // as the handling carries it out: 1 "Terminate application.", 2 restart
    } cases[] = {{"terminate", 1}, {"restart", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::filesystem::path note = dir.path() / "restarted";
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("TMPDIR", dir.path().c_str(), 1);
            setenv(kRestartNoteVariable, note.c_str(), 1);
            TZidezoModuleOptions options;
            options.DialogKind = 0;
            options.LogFolder = (dir.path() / "fault.elf").string();
            const std::vector<std::uint8_t> stream = options.SaveToStream();
            ActivationConfig config;
            config.optionsStream = stream;
            config.installSignalHandlers = false;
            config.captureExceptions = false;
            config.startFreezeWatchdog = false;
            HandlingSteps steps = MakeReportSteps();
            SetHandlingSteps(steps);
            if (!ActivateCrashLibrary(config)) _exit(90);
            if (PrivateTempFolder().empty()) _exit(91);
            steps.terminate(c.operation);
            _exit(92);
        }
        const int status = waitForChild(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        if (c.operation == 2) {
            ASSERT_TRUE(
                test::PollUntil([&] { return std::filesystem::exists(note); }, kChildTimeout))
                << "the program did not start again";
            const std::string expected = LoadTextFile("/proc/self/cmdline") + '\n' +
                                         std::filesystem::current_path().string() + '\n';
            EXPECT_EQ(LoadTextFile(note), expected);
        } else {
            EXPECT_FALSE(std::filesystem::exists(note));
        }
        EXPECT_EQ(privateFoldersIn(dir.path()), std::vector<std::string>{});
        EXPECT_EQ(sharedBlocksOf(child), std::vector<std::string>{});
    }
}

// --- The modules and processes tables ------------------------------------------------------------

pid_t namedZombie = 0;

// A process that has ended but was not waited for has no program file any more: the report names
// it by the kernel's name, which holds a "/" like the kernel's own threads' names.
void LeaveZombieNamedWithSlash() {
    namedZombie = fork();
    if (namedZombie == 0) {
        prctl(PR_SET_NAME, "kw/R-rcu_test", 0, 0, 0);
        _exit(0);
    }
    const std::string statFile = "/proc/" + std::to_string(namedZombie) + "/stat";
    test::PollUntil(
        [&] {
            std::ifstream in(statFile);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            return text.find(") Z ") != std::string::npos;
        },
        std::chrono::seconds(60),
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
}

TEST(ReportSteps, FaultReportTablesNameModulesAndProcessesAsTheyAre) {
    const std::string report = faultReportOfChild({}, false, &LeaveZombieNamedWithSlash);
    ASSERT_FALSE(report.empty()) << "no report in the log";
    const TLogFile log = TLogFile::FromText(report);

    // The process's whole name in the Name column, nothing in the Path column.
    const std::string processes = log.GetProcessesText(0);
    const std::size_t row = processes.find("|kw/R-rcu_test ");
    EXPECT_NE(row, std::string::npos) << processes;
    if (row != std::string::npos) {
        const std::string line = processes.substr(row, processes.find('\n', row) - row);
        const std::size_t lastCell = line.rfind('|', line.size() - 2);
        EXPECT_EQ(line.substr(lastCell + 1).find_first_not_of(" |\r"), std::string::npos) << line;
    }

    // The program's own row carries its file's last change (UTC), as "yyyy-mm-dd hh:nn:ss".
    struct stat info {};
    ASSERT_EQ(stat("/proc/self/exe", &info), 0);
    std::tm utc{};
    gmtime_r(&info.st_mtime, &utc);
    char modified[32];
    std::strftime(modified, sizeof modified, "%Y-%m-%d %H:%M:%S", &utc);
    const std::string modules = log.GetModulesText(0);
    const std::size_t own = modules.find("|crash_tests ");
    ASSERT_NE(own, std::string::npos) << modules;
    const std::string ownRow = modules.substr(own, modules.find('\n', own) - own);
    EXPECT_NE(ownRow.find(std::string("|") + modified + "|"), std::string::npos) << ownRow;
}

} // namespace
} // namespace quorvel::crash
