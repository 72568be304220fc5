// The capture hooks, each in a child process (fork, then wait) so that the test runner survives
// the faults: what reaches HandleCapturedException, and how the child ends.

#include "crash/crash_activation.h"
#include "crash/crash_capture.h"
#include "crash/crash_events.h"
#include "crash/crash_handling.h"
#include "crash/crash_options.h"
#include "crash/crash_threads.h"
#include "crash/report_steps.h"
#include "crash/thread_stacks.h"
#include "platform/sync/thread.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <atomic>
#include <chrono>
#include <thread>

#include <dlfcn.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace quorvel::crash;

// What the child's report step saw, one record per handled error.
struct Seen {
    std::string className;
    std::string message;
    std::string threadName;
    std::uintptr_t address = 0;
    long threadId = 0;
    bool caught = false;
    std::uintptr_t faultAddress = 0;
    bool write = false;
    std::string ancestors;
};

struct ChildOutcome {
    std::vector<Seen> reports;
    int status = 0;
    std::string errors; // the child's stderr
    bool timedOut = false;
};

int reportFd = -1;

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::string buildReport(TZidezoExceptionRecord& record) {
    const CapturedError& e = *record.ErrorObject;
    std::string ancestors;
    for (const std::string& a : e.ancestors)
        ancestors += a + ",";
    char line[2048];
    std::snprintf(
        line, sizeof line, "%s\t%s\t%s\t%lx\t%ld\t%d\t%lx\t%d\t%s\n", e.className.c_str(),
        e.message.c_str(), record.NotifyParams->threadName.c_str(),
        static_cast<unsigned long>(record.ErrorAddress), static_cast<long>(record.ErrorThreadId),
        record.NotifyParams->caught ? 1 : 0,
        static_cast<unsigned long>(record.SystemRecord ? record.SystemRecord->faultAddress : 0),
        record.SystemRecord && record.SystemRecord->write ? 1 : 0, ancestors.c_str());
    writeAll(reportFd, line);
    return line;
}

std::vector<Seen> parse(const std::string& text) {
    std::vector<Seen> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        std::vector<std::string> f;
        std::size_t p = 0;
        while (true) {
            const std::size_t tab = line.find('\t', p);
            f.push_back(line.substr(p, tab - p));
            if (tab == std::string::npos) break;
            p = tab + 1;
        }
        if (f.size() != 9) continue;
        Seen s;
        s.className = f[0];
        s.message = f[1];
        s.threadName = f[2];
        s.address = std::stoul(f[3], nullptr, 16);
        s.threadId = std::stol(f[4]);
        s.caught = f[5] == "1";
        s.faultAddress = std::stoul(f[6], nullptr, 16);
        s.write = f[7] == "1";
        s.ancestors = f[8];
        out.push_back(s);
    }
    return out;
}

// Reads a pipe until its end or the deadline; false on time-out.
bool drain(int fd, std::string& out, int timeoutMs) {
    char buffer[4096];
    while (true) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, timeoutMs);
        if (ready <= 0) return false;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return true;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

using OptionsSetup = std::function<void(TZidezoModuleOptions&)>;

ChildOutcome runInChild(const std::function<void()>& body, const OptionsSetup& setup = {},
                        const std::function<std::string(TZidezoExceptionRecord&)>& report = {}) {
    int reports[2], errors[2];
    EXPECT_EQ(pipe(reports), 0);
    EXPECT_EQ(pipe(errors), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(reports[0]);
        close(errors[0]);
        dup2(errors[1], STDERR_FILENO);
        reportFd = reports[1];
        TZidezoModuleOptions options;
        options.DialogKind = 0;
        if (setup) setup(options);
        const std::vector<std::uint8_t> stream = options.SaveToStream();
        ActivationConfig config;
        config.optionsStream = stream;
        HandlingSteps steps;
        steps.buildReport = report ? report : &buildReport;
        SetHandlingSteps(steps);
        if (!ActivateCrashLibrary(config)) _exit(90);
        // The test framework would catch what the body throws; nothing here does, as in a
        // program whose exception leaves main. The child never returns into the framework.
        [&]() noexcept { body(); }();
        _exit(0);
    }
    close(reports[1]);
    close(errors[1]);
    ChildOutcome outcome;
    std::string text;
    outcome.timedOut = !drain(reports[0], text, 60000);
    drain(errors[0], outcome.errors, 1000);
    if (outcome.timedOut) kill(child, SIGKILL);
    waitpid(child, &outcome.status, 0);
    close(reports[0]);
    close(errors[0]);
    outcome.reports = parse(text);
    return outcome;
}

volatile int* opaqueNull() {
    static volatile int* volatile pointer = nullptr;
    return pointer;
}

[[gnu::noinline]] void NullWrite() {
    *opaqueNull() = 1;
}

volatile int zero = 0;
[[gnu::noinline]] int DivideByZero() {
    return 7 / zero;
}

[[gnu::noinline]] void ThrowIt() {
    throw std::runtime_error("boom");
}

bool within(std::uintptr_t address, void (*function)(), std::size_t length) {
    const auto start = reinterpret_cast<std::uintptr_t>(function);
    return address >= start && address < start + length;
}

int exitCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CrashCapture, FaultsOfTheMainThread) {
    struct Case {
        const char* name;
        void (*body)();
        const char* className;
        int signal;
        void (*function)(); // the faulting routine, when the address is known
    };
    const Case cases[] = {
        {"null write", &NullWrite, "EAccessViolation", SIGSEGV, &NullWrite},
        {"division by zero", [] { DivideByZero(); }, "EDivByZero", SIGFPE,
         reinterpret_cast<void (*)()>(&DivideByZero)},
        {"abort", [] { std::abort(); }, "EProgramAbort", SIGABRT, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildOutcome outcome = runInChild(c.body);
        ASSERT_FALSE(outcome.timedOut);
        ASSERT_EQ(outcome.reports.size(), 1u) << outcome.errors;
        const Seen& seen = outcome.reports[0];
        EXPECT_EQ(seen.className, c.className);
        EXPECT_EQ(seen.threadName, "Main");
        EXPECT_FALSE(seen.caught);
        if (c.function) {
            EXPECT_TRUE(within(seen.address, c.function, 64)) << std::hex << seen.address;
        }
        // Dealt with by the library: the program ends with 128 + the signal.
        EXPECT_EQ(exitCode(outcome.status), 128 + c.signal);
    }
}

TEST(CrashCapture, NullWriteRecordsTheAccess) {
    const ChildOutcome outcome = runInChild(&NullWrite);
    ASSERT_EQ(outcome.reports.size(), 1u);
    EXPECT_EQ(outcome.reports[0].faultAddress, 0u);
    EXPECT_TRUE(outcome.reports[0].write);
    EXPECT_NE(outcome.reports[0].message.find("Write of address 0000000000000000"),
              std::string::npos);
}

class FaultingWorker : public quorvel::platform::Thread {
protected:
    void Execute() override { NullWrite(); }
};

class ThrowingWorker : public quorvel::platform::Thread {
protected:
    void Execute() override { ThrowIt(); }
};

TEST(CrashCapture, FaultOfAWorkerThreadNamesIt) {
    const ChildOutcome outcome = runInChild([] {
        auto worker = quorvel::platform::CreateThread<FaultingWorker>(
            quorvel::platform::ThreadStart::Running);
        worker->WaitFor(60000);
    });
    ASSERT_EQ(outcome.reports.size(), 1u) << outcome.errors;
    EXPECT_EQ(outcome.reports[0].className, "EAccessViolation");
    EXPECT_NE(outcome.reports[0].threadName.find("FaultingWorker"), std::string::npos)
        << outcome.reports[0].threadName;
    EXPECT_NE(outcome.reports[0].threadId, 0);
    EXPECT_EQ(exitCode(outcome.status), 128 + SIGSEGV) << outcome.errors;
}

TEST(CrashCapture, FiltersDecideAboutAFault) {
    // Handler kind 1: passed on without a report, so the signal's own action ends the child.
    const ChildOutcome passed = runInChild(&NullWrite, [](TZidezoModuleOptions& o) {
        o.ExceptionFilters.Add({true, "EExternal", "", 0, 0, 1, 0});
    });
    EXPECT_TRUE(passed.reports.empty());
    ASSERT_TRUE(WIFSIGNALED(passed.status));
    EXPECT_EQ(WTERMSIG(passed.status), SIGSEGV);
    // Handler kind 0: dropped silently, no report; the program still cannot go on.
    const ChildOutcome dropped = runInChild(&NullWrite, [](TZidezoModuleOptions& o) {
        o.ExceptionFilters.Add({true, "EAccessViolation", "", 0, 0, 0, 0});
    });
    EXPECT_TRUE(dropped.reports.empty());
    EXPECT_EQ(exitCode(dropped.status), 128 + SIGSEGV);
}

TEST(CrashCapture, UncaughtExceptionIsHandledCaughtOneIsNot) {
    const ChildOutcome uncaught = runInChild(&ThrowIt);
    ASSERT_EQ(uncaught.reports.size(), 1u) << uncaught.errors;
    const Seen& seen = uncaught.reports[0];
    EXPECT_EQ(seen.className, "std::runtime_error");
    EXPECT_EQ(seen.message, "boom");
    EXPECT_NE(seen.ancestors.find("std::exception"), std::string::npos);
    EXPECT_FALSE(seen.caught);
    EXPECT_EQ(seen.threadName, "Main");
    EXPECT_TRUE(within(seen.address, &ThrowIt, 128)) << std::hex << seen.address; // the throw
    EXPECT_EQ(exitCode(uncaught.status), 1);

    const ChildOutcome caught = runInChild([] {
        try {
            ThrowIt();
        } catch (const std::exception&) {
        }
        _exit(7);
    });
    EXPECT_TRUE(caught.reports.empty());
    EXPECT_EQ(exitCode(caught.status), 7);
}

TEST(CrashCapture, PassedOnUncaughtExceptionAbortsWithoutASecondReport) {
    const ChildOutcome outcome = runInChild(&ThrowIt, [](TZidezoModuleOptions& o) {
        o.BehaviourFlags |= kBehaviourPassOnAfterHandling;
    });
    EXPECT_EQ(outcome.reports.size(), 1u);
    ASSERT_TRUE(WIFSIGNALED(outcome.status));
    EXPECT_EQ(WTERMSIG(outcome.status), SIGABRT);
}

TEST(CrashCapture, ExceptionLeavingAWorkerIsReportedAndTheProgramGoesOn) {
    const ChildOutcome outcome = runInChild([] {
        auto worker = quorvel::platform::CreateThread<ThrowingWorker>(
            quorvel::platform::ThreadStart::Running);
        worker->WaitFor(60000);
        const bool kept = worker->FatalExceptionText() == "boom";
        worker.reset(); // joined before the child ends
        _exit(kept ? 3 : 4);
    });
    ASSERT_EQ(outcome.reports.size(), 1u) << outcome.errors;
    EXPECT_EQ(outcome.reports[0].className, "std::runtime_error");
    EXPECT_NE(outcome.reports[0].threadName.find("ThrowingWorker"), std::string::npos);
    EXPECT_EQ(exitCode(outcome.status), 3) << outcome.errors;
}

TEST(CrashCapture, FaultInsideTheHandlerEndsTheProgram) {
    const ChildOutcome outcome = runInChild(&NullWrite, {}, [](TZidezoExceptionRecord&) {
        NullWrite();
        return std::string();
    });
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_TRUE(outcome.reports.empty());
    EXPECT_NE(outcome.errors.find("a fault inside the crash handler"), std::string::npos)
        << outcome.errors;
    EXPECT_EQ(exitCode(outcome.status), 128 + SIGSEGV);
}

// A handling that never comes to its dialog (a step that waits for good, as on a lock the
// faulted thread holds) ends the program within seconds of its limit, with the signal's own end
// and a line that names the fault; a dialog that waits for the user longer than the limit does
// not, nor does a step that works longer than that.
TEST(CrashCapture, StuckHandlingEndsTheProgramButAnAskingDialogOrASlowStepDoesNot) {
    using namespace std::chrono_literals;
    const auto start = std::chrono::steady_clock::now();
    const ChildOutcome stuck = runInChild(
        [] {
            SetFaultHandlingLimit(1s);
            NullWrite();
        },
        {},
        [](TZidezoExceptionRecord&) {
            while (true)
                pause();
            return std::string();
        });
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(stuck.timedOut);
    EXPECT_LT(took, 30s);
    EXPECT_TRUE(WIFSIGNALED(stuck.status) && WTERMSIG(stuck.status) == SIGSEGV) << stuck.status;
    EXPECT_NE(stuck.errors.find("did not come to its dialog in time"), std::string::npos)
        << stuck.errors;

    const ChildOutcome answered = runInChild(
        [] {
            HandlingSteps steps;
            steps.buildReport = &buildReport;
            steps.showOutput = [](TZidezoExceptionRecord&, int) {
                std::this_thread::sleep_for(3s);
                return 0;
            };
            SetHandlingSteps(steps);
            SetFaultHandlingLimit(1s);
            NullWrite();
        },
        [](TZidezoModuleOptions& options) { options.DialogKind = 1; });
    EXPECT_FALSE(answered.timedOut);
    ASSERT_EQ(answered.reports.size(), 1u) << answered.errors;
    EXPECT_EQ(answered.errors.find("did not come to its dialog"), std::string::npos)
        << answered.errors;

    const ChildOutcome slow = runInChild(
        [] {
            SetFaultHandlingLimit(1s);
            NullWrite();
        },
        {},
        [](TZidezoExceptionRecord& record) {
            const auto until = std::chrono::steady_clock::now() + 3s;
            volatile std::uint64_t sum = 0;
            while (std::chrono::steady_clock::now() < until)
                sum = sum + 1;
            return buildReport(record);
        });
    EXPECT_FALSE(slow.timedOut);
    ASSERT_EQ(slow.reports.size(), 1u) << slow.errors;
    EXPECT_EQ(slow.errors.find("did not come to its dialog"), std::string::npos) << slow.errors;
}

// A fault while the dynamic loader holds its locks (inside dlopen: the library's relocation
// faults) still comes to its report, within the limit of a stuck handling: nothing of the
// handling may wait for those locks (a new thread's start, a look-up of the error's module).
TEST(CrashCapture, FaultInsideTheDynamicLoaderComesToItsReport) {
    const ChildOutcome outcome = runInChild([] {
        SetFaultHandlingLimit(std::chrono::seconds(5));
        dlopen(QUORVEL_LOADER_FAULT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        _exit(93); // loaded without a fault
    });
    EXPECT_FALSE(outcome.timedOut);
    ASSERT_EQ(outcome.reports.size(), 1u) << outcome.errors << " (ended " << outcome.status << ")";
    EXPECT_EQ(outcome.reports[0].className, "EAccessViolation");
    EXPECT_TRUE(outcome.reports[0].write);
    EXPECT_EQ(outcome.errors.find("did not come to its dialog"), std::string::npos)
        << outcome.errors;
    EXPECT_EQ(exitCode(outcome.status), 128 + SIGSEGV);
}

// The same for a fault signal sent to a thread that loads and unloads a library over and over:
// wherever it lands inside the loader (holding its locks, or not), the full report is made.
TEST(CrashCapture, SignalSentToAThreadInsideTheLoaderComesToItsReport) {
#ifdef __SANITIZE_THREAD__
    // The sanitiser's run-time allocates and walks the modules around each load, and its
    // allocator stands in for the C library's: a signal that stops the thread in there, holding
    // the sanitiser's own locks, stops the handling with it. Run in a plain tree.
    GTEST_SKIP() << "the thread sanitiser's allocator stands in for the C library's";
#endif
    const char* library = nullptr;
    for (const char* candidate : {"libexpat.so.1", "libuuid.so.1", "libcrypt.so.1"})
        if (void* handle = dlopen(candidate, RTLD_NOW | RTLD_LOCAL)) {
            dlclose(handle);
            library = candidate;
            break;
        }
    if (library == nullptr) GTEST_SKIP() << "no library to load is installed";
    static const char* looped = nullptr;
    looped = library;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const ChildOutcome outcome = runInChild(
            [round] {
                SetFaultHandlingLimit(std::chrono::seconds(5));
                HandlingSteps steps = MakeReportSteps();
                steps.buildReport = [full = steps.buildReport](TZidezoExceptionRecord& record) {
                    std::string text = full(record);
                    buildReport(record);
                    return text;
                };
                SetHandlingSteps(steps);
                static std::atomic<pid_t> loader{0};
                std::thread([] {
                    loader = static_cast<pid_t>(gettid());
                    while (true)
                        if (void* handle = dlopen(looped, RTLD_NOW | RTLD_LOCAL)) dlclose(handle);
                }).detach();
                while (loader.load() == 0)
                    std::this_thread::yield();
                // At a different point of the loop each round.
                std::this_thread::sleep_for(std::chrono::microseconds(2000 + round * 1931));
                syscall(SYS_tgkill, getpid(), loader.load(), SIGSEGV);
                while (true)
                    pause();
            },
            [](TZidezoModuleOptions& options) { options.SaveLog = false; });
        EXPECT_FALSE(outcome.timedOut);
        ASSERT_EQ(outcome.reports.size(), 1u)
            << outcome.errors << " (ended " << outcome.status << ")";
        EXPECT_NE(outcome.reports[0].message.find("was sent by process"), std::string::npos)
            << outcome.reports[0].message;
        EXPECT_EQ(exitCode(outcome.status), 128 + SIGSEGV);
    }
}

// A SIGSEGV that another process sends (kill -SEGV) is no access of the program: the report says
// that the signal was sent, and by which process, not an address read from the sender's pid.
TEST(CrashCapture, SignalSentByAnotherProcessNamesTheSender) {
    int senderPipe[2];
    ASSERT_EQ(pipe(senderPipe), 0);
    const ChildOutcome outcome = runInChild([&] {
        close(senderPipe[0]);
        // This thread takes the signal only once it is pending: until then the library's other
        // threads are the only ones it could go to, and none of them may take it.
        sigset_t segv;
        sigemptyset(&segv);
        sigaddset(&segv, SIGSEGV);
        pthread_sigmask(SIG_BLOCK, &segv, nullptr);
        // The sender names itself before it sends: the signal may end this process before a
        // line of this one after the spawn has run.
        const std::string script =
            "printf %s $$ >&" + std::to_string(senderPipe[1]) + "; kill -s SEGV $PPID";
        const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
        pid_t sender = 0;
        if (posix_spawnp(&sender, "sh", nullptr, nullptr, const_cast<char* const*>(argv),
                         environ) != 0)
            _exit(91);
        close(senderPipe[1]);
        sigset_t pending;
        do {
            sigpending(&pending);
        } while (!sigismember(&pending, SIGSEGV));
        pthread_sigmask(SIG_UNBLOCK, &segv, nullptr);
        while (true)
            pause(); // the handler ends this process
    });
    close(senderPipe[1]);
    std::string sender;
    drain(senderPipe[0], sender, 10000);
    close(senderPipe[0]);
    ASSERT_FALSE(sender.empty());
    ASSERT_EQ(outcome.reports.size(), 1u) << outcome.errors;
    const std::string& message = outcome.reports[0].message;
    EXPECT_NE(message.find("SIGSEGV (11) was sent by process " + sender), std::string::npos)
        << message;
    EXPECT_EQ(message.find("of address"), std::string::npos) << message;
    EXPECT_EQ(outcome.reports[0].faultAddress, 0u);
    EXPECT_FALSE(outcome.reports[0].write);
}

// A worker that answers each question the main thread asks, until told to end.
std::atomic<int> asked{0}, answered{0};
std::atomic<bool> endWorker{false};

class AnsweringWorker : public quorvel::platform::Thread {
protected:
    void Execute() override {
        while (!endWorker.load()) {
            answered.store(asked.load());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

// Whether the worker answers question `n` within the time-out.
bool answers(int n, std::chrono::seconds timeout) {
    asked.store(n);
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (answered.load() == n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// With the behaviour options that hold the program's threads, the worker does not run while the
// report is made (it gives no answer), and runs on afterwards; without them it answers at once.
// Whether a thread blocks `signal`, read from the kernel's view of the thread.
bool blocks(pid_t thread, int signal) {
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("SigBlk:"))
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
    return false;
}

// A fault signal that another process sends goes to any thread that does not block it. The
// library's threads, idle until a fault comes, block them all from their start: on one of them it
// would read as a fault inside the handler and end the program without a report. So they are
// blocked in every other thread as soon as the activation returns, not once its threads have run.
TEST(CrashCapture, IdleLibraryThreadsLeaveSentFaultSignalsToTheProgram) {
    const ChildOutcome outcome = runInChild([] {
        const pid_t self = static_cast<pid_t>(gettid());
        int others = 0, open = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            const pid_t id = static_cast<pid_t>(std::stol(task.path().filename().string()));
            if (id == self) continue;
            ++others;
            for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
                if (!blocks(id, signal)) ++open;
        }
        _exit(others > 0 && open == 0 ? 0 : 1);
    });
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_TRUE(outcome.reports.empty()) << outcome.errors;
    EXPECT_EQ(exitCode(outcome.status), 0) << "a library thread takes sent fault signals";
}

TEST(CrashCapture, ThreadsHeldWhileTheReportIsMade) {
    for (const bool hold : {true, false}) {
        SCOPED_TRACE(hold ? "held" : "not held");
        const ChildOutcome outcome = runInChild(
            [] {
                auto worker = quorvel::platform::CreateThread<AnsweringWorker>(
                    quorvel::platform::ThreadStart::Running);
                if (!answers(1, std::chrono::seconds(60))) _exit(92);
                CapturedError error = MakeCapturedError(CapturedErrorKind::Other, "reported");
                error.className = "EReported";
                ExceptionManager(error, 0, kDisplayAutomatic, 0);
                // Released when the handling is over.
                const bool after = answers(3, std::chrono::seconds(60));
                endWorker.store(true);
                worker.reset();
                _exit(after ? 3 : 4);
            },
            [hold](TZidezoModuleOptions& o) {
                const auto pause = kBehaviourPauseRuntimeThreads | kBehaviourPauseOtherThreads;
                o.BehaviourFlags = static_cast<std::uint16_t>(
                    hold ? (o.BehaviourFlags | kBehaviourPauseRuntimeThreads)
                         : (o.BehaviourFlags & ~pause));
            },
            [](TZidezoExceptionRecord& record) {
                // A worker that runs answers long before this time-out.
                const bool ran = answers(2, std::chrono::seconds(5));
                CapturedError shown = *record.ErrorObject;
                shown.message = ran ? "worker ran" : "worker held";
                TZidezoExceptionRecord told = record;
                told.ErrorObject = &shown;
                return buildReport(told);
            });
        ASSERT_EQ(outcome.reports.size(), 1u) << outcome.errors;
        EXPECT_EQ(outcome.reports[0].message, hold ? "worker held" : "worker ran");
        EXPECT_EQ(exitCode(outcome.status), 3) << outcome.errors;
    }
}

} // namespace
