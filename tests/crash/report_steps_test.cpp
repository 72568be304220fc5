// The report side plugged into the capture side: a fault in a child process ends in a report in
// the log file whose call stack names the faulting routine with its source file and line.
#include "crash/report_steps.h"

#include "crash/crash_activation.h"
#include "crash/crash_options.h"
#include "crash/report_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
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

// Waits for the child's end, killing it after the time-out; its wait status.
int waitForChild(pid_t child, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

TEST(ReportSteps, FaultGivesLoggedReportNamingTheFaultingRoutine) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("quorvel-report-steps-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path log = folder / "fault.elf";

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TZidezoModuleOptions options;
        options.DialogKind = 0;
        options.LogFolder = log.string();
        options.SaveLog = true;
        const std::vector<std::uint8_t> stream = options.SaveToStream();
        ActivationConfig config;
        config.optionsStream = stream;
        SetHandlingSteps(MakeReportSteps());
        if (!ActivateCrashLibrary(config)) _exit(90);
        [&]() noexcept { WriteThroughNullInReportTest(); }();
        _exit(0);
    }
    const int status = waitForChild(child, std::chrono::seconds(60));
    ASSERT_NE(status, -1) << "the child did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGSEGV) << status;

    const std::string text = LoadTextFile(log);
    std::filesystem::remove_all(folder);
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

} // namespace
} // namespace quorvel::crash
