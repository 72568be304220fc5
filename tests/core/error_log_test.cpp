#include "core/error_log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

class ErrorLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartErrorLog();
        SetErrorLogFolder(dir.path().string());
    }
    void TearDown() override {
        StartErrorLog();
        SetErrorLogFolder("");
    }
    std::string logText() const { return test::readFile(dir / kErrorLogFileName); }
    test::TempDir dir;
};

TEST_F(ErrorLogTest, FirstReportCreatesFileWithOneLine) {
    errno = 0;
    ReportError("Global Error");
    const std::string text = logText();
    EXPECT_TRUE(
        std::regex_match(text, std::regex(R"(Global Error, \d\d:\d\d:\d\d \d{4}-\d\d-\d\d\r\n)")))
        << text;
    EXPECT_EQ(CountErrorLogLines(), 1);
}

// The system's text follows the message only when the failing call's own code is handed over:
// errno as it stands may hold what an earlier call left (EAGAIN of a lock tried without
// waiting, ENOENT of a file looked for), and a report leaves the caller's errno alone.
TEST_F(ErrorLogTest, TheSystemsTextIsThatOfTheFailingCall) {
    struct Case {
        const char* message;
        int errnoBefore;
        std::optional<int> code; // handed over by the caller
        const char* system;      // what follows the message, before the time
    } cases[] = {
        {"TO Filehandling 117", ENOENT, std::nullopt, ""},
        {"NoValidCal in FFTDisplay", EAGAIN, std::nullopt, ""},
        {"LoadMicCal: a.qmc, shorter than its first record", ENOENT, std::nullopt, ""},
        {"Target file not readable: a.qtt", 0, ENOENT, ", 0002 No such file or directory"},
        {"Error loading ASIOassign from: a.aad", EAGAIN, EISDIR, ", 0015 Is a directory"},
        {"Trace load: a.qld", EAGAIN, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ClearErrorLog();
        errno = c.errnoBefore;
        if (c.code)
            ReportError(c.message, *c.code);
        else
            ReportError(c.message);
        EXPECT_EQ(errno, c.errnoBefore) << "the caller's errno is left as it was";
        const std::string text = logText();
        const std::string head = std::string(c.message) + c.system + ", ";
        EXPECT_EQ(text.substr(0, head.size()), head);
        EXPECT_TRUE(std::regex_match(text.substr(std::min(head.size(), text.size())),
                                     std::regex(R"(\d\d:\d\d:\d\d \d{4}-\d\d-\d\d\r\n)")))
            << text;
    }
}

TEST_F(ErrorLogTest, CountsUpToLastNonBlankLine) {
    test::writeFile(dir / kErrorLogFileName, "a\r\nb\r\n\r\n  \r\n");
    EXPECT_EQ(CountErrorLogLines(), 2);
}

TEST_F(ErrorLogTest, MissingFileCountsMinusOne) {
    EXPECT_EQ(CountErrorLogLines(), -1);
}

TEST_F(ErrorLogTest, OfferOnlyWhenTheLogHasGrown) {
    for (int i = 0; i < 10; ++i)
        ReportError("line");
    int offers = 0;
    int seenPrevious = -2;
    std::string seenPath;
    auto offer = [&](int previous, const std::string& path) {
        ++offers;
        seenPrevious = previous;
        seenPath = path;
    };
    EXPECT_EQ(OfferErrorDetails(10, offer), 0);
    EXPECT_EQ(offers, 0);
    ReportError("line 11");
    EXPECT_EQ(OfferErrorDetails(10, offer), 1);
    EXPECT_EQ(offers, 1);
    EXPECT_EQ(seenPrevious, 10);
    EXPECT_EQ(seenPath, (dir / kErrorLogFileName).string());
}

TEST_F(ErrorLogTest, OfferMayLogWithoutDeadlock) {
    ReportError("first");
    // The ui's question runs outside the lock; a report made meanwhile must not block.
    EXPECT_EQ(OfferErrorDetails(0, [](int, const std::string&) { ReportError("during offer"); }),
              1);
    EXPECT_EQ(CountErrorLogLines(), 2);
}

TEST_F(ErrorLogTest, DisabledLogWritesNothingAndCountsMinusOne) {
    ReportError("before");
    ShutdownErrorLog();
    ReportError("after");
    EXPECT_EQ(CountErrorLogLines(), -1);
    StartErrorLog();
    SetErrorLogFolder(dir.path().string());
    EXPECT_EQ(CountErrorLogLines(), 1);
}

TEST_F(ErrorLogTest, NoFolderWritesNoFile) {
    SetErrorLogFolder("");
    ReportError("early report");
    EXPECT_EQ(ErrorLogPath(), "");
    EXPECT_FALSE(std::filesystem::exists(dir / kErrorLogFileName));
}

TEST_F(ErrorLogTest, UnwritableLogGoesToStandardErrorAndLeavesTheCallerAlone) {
    SetErrorLogFolder((dir / "missing" / "deeper").string());
    errno = EINTR;
    ::testing::internal::CaptureStderr();
    ReportError("lost to stderr");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errno, EINTR) << "the caller's error code is left as it was";
    EXPECT_NE(said.find("Unable to write to error file."), std::string::npos) << said;
    EXPECT_NE(said.find("lost to stderr"), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(dir / "missing")) << "the report made folders";
    EXPECT_EQ(CountErrorLogLines(), -1);

    // The next report into a writable folder lands in the file again.
    SetErrorLogFolder(dir.path().string());
    errno = 0;
    ReportError("found again");
    EXPECT_EQ(CountErrorLogLines(), 1);
    EXPECT_EQ(logText().find("lost to stderr"), std::string::npos);
}

TEST_F(ErrorLogTest, LinesOfThreadsNeverInterleave) {
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                ReportError("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(CountErrorLogLines(), kThreads * kLines);
    const std::string text = logText();
    const std::regex line(
        R"(thread \d line \d+, [0-9A-F]{4,}.*?, \d\d:\d\d:\d\d \d{4}-\d\d-\d\d\r\n|thread \d line \d+, \d\d:\d\d:\d\d \d{4}-\d\d-\d\d\r\n)");
    std::size_t matched = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line);
         it != std::sregex_iterator(); ++it)
        matched += it->length();
    EXPECT_EQ(matched, text.size());
}

// A report made while the program ends, after the log's own state would have been torn down
// (a worker thread still running at exit; here an exit handler registered before the log was
// first used, so it runs after the log's statics are destroyed): it still goes to the log.
// The body runs in a fresh process of this test program, started by the test below.
TEST(ErrorLogAtExit, ChildBody) {
    const char* folder = std::getenv("QUORVEL_ERROR_LOG_AT_EXIT");
    if (!folder) GTEST_SKIP() << "runs only as the child of LateReportStillReachesTheLog";
    static std::string kept(folder);
    std::atexit([] { ReportError("report at exit"); });
    StartErrorLog();
    SetErrorLogFolder(kept);
    ReportError("report in the program");
    std::exit(0);
}

TEST(ErrorLogAtExit, LateReportStillReachesTheLog) {
    test::TempDir dir;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = "QUORVEL_ERROR_LOG_AT_EXIT='" + dir.path().string() + "' '" + self +
                                "' --gtest_filter=ErrorLogAtExit.ChildBody > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string log = test::readFile(dir / kErrorLogFileName);
    EXPECT_NE(log.find("report in the program"), std::string::npos) << log;
    EXPECT_NE(log.find("report at exit"), std::string::npos) << log;
}

} // namespace
} // namespace quorvel
