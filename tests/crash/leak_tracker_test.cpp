// The leak tracker in a child process: leaks, writes past a block's end, double releases and
// foreign pointers, reported through the hooks (written to a pipe that this process reads).

#include "crash/address_resolution.h"
#include "crash/crash_activation.h"
#include "crash/crash_errors.h"
#include "crash/leak_report_bridge.h"
#include "crash/leak_tracker.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel::crash {
namespace {

int reportPipe = -1;

void say(const std::string& line) {
    const std::string text = line + "\n";
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(reportPipe, p, left);
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void onPastEnd(const void*, std::size_t size) {
    say("past " + std::to_string(size));
}
void onDouble(const void*, std::size_t size) {
    say("double " + std::to_string(size));
}
void onBegin() {
    say("begin");
}
void onLeak(const char* type, std::size_t total, std::size_t count,
            std::span<const std::uintptr_t> stack) {
    std::string where;
    if (total == 160 && !stack.empty()) {
        LocationRecord record;
        ResolveAddress(stack[0], 0, record, false, true);
        where = record.procedureName;
    }
    say("leak " + std::string(type) + " " + std::to_string(total) + " " + std::to_string(count) +
        " " + where);
}
void onEnd() {
    say("end");
}

std::vector<void*> kept;

[[gnu::noinline]] void leakTen() {
    for (int i = 0; i < 10; ++i)
        kept.push_back(new char[16]);
}

[[gnu::noinline]] void leakMany() {
    for (std::size_t i = 0; i < 2000; ++i)
        kept.push_back(::operator new(17 + i));
}

[[gnu::noinline]] void writeAt(char* p, std::size_t at) {
    p[at] = 1;
}
[[gnu::noinline]] void release(void* p) {
    ::operator delete(p);
}

// The child's whole life: no return to the test framework.
[[noreturn]] void child(std::uint8_t options) {
    SetLeakHooks({onPastEnd, onDouble, onBegin, onLeak, onEnd, nullptr});
    kept.reserve(4096); // no growth while tracking
    if (!LeakTrackingInit(options)) _exit(3);
    void* before = std::malloc(32);
    leakTen();
    char* p = static_cast<char*>(::operator new(8));
    writeAt(p, 8);
    release(p);
    void* twice = ::operator new(4);
    release(twice);
    release(twice);
    release(before); // foreign: from the C allocator, passed on unchanged
    leakMany();
    LeakTrackingDone();
    _exit(0);
}

// An object with three members of its own, as a leak of a class leaves them.
struct Owner {
    char* member[3];
};
// Static data: what the program keeps on purpose (volatile: the store is not optimised away).
Owner* volatile keptToTheEnd = nullptr;

[[gnu::noinline]] Owner* makeOwner(std::size_t memberSize) {
    auto* owner = new Owner;
    for (char*& m : owner->member)
        m = new char[memberSize];
    return owner;
}

[[gnu::noinline]] void loseOwner() {
    Owner* owner = makeOwner(40);
    // Dropped, not kept anywhere: the owner and its members are lost to the program.
    asm volatile("" : : "r"(owner) : "memory");
}

// One owner kept by a static pointer, one lost.
[[noreturn]] void ownersChild(std::uint8_t options) {
    SetLeakHooks({onPastEnd, onDouble, onBegin, onLeak, onEnd, nullptr});
    if (!LeakTrackingInit(options)) _exit(3);
    keptToTheEnd = makeOwner(16);
    loseOwner();
    LeakTrackingDone();
    _exit(0);
}

// A block of the C allocator right behind memory that looks like a tracked block's header: the
// tracker's magic (0x100FAB10) in every word's high half and `lookalikeState` in its low byte, so
// that the look-alike's state byte holds it and its links are no addresses. Released through the
// tracker, the block is passed on as foreign: no link followed, no size believed, no damage told.
std::uint8_t lookalikeState = 0;
[[noreturn]] void lookalikeChild(std::uint8_t options) {
    SetLeakHooks({onPastEnd, onDouble, onBegin, onLeak, onEnd, nullptr});
    if (!LeakTrackingInit(options)) _exit(3);
    // Two blocks side by side, whatever earlier tests left free in the heap: each is larger than
    // all free memory together, so neither fits into a free block, and both are cut from the top
    // of the heap, the second right behind the first (not mapped apart: no mmap for them).
    mallopt(M_MMAP_MAX, 0);
    const std::size_t size = mallinfo2().fordblks + (std::size_t{1} << 20);
    auto* front = static_cast<std::uint64_t*>(std::malloc(size));
    void* behind = std::malloc(size);
    if (front == nullptr || behind == nullptr) _exit(6);
    const std::size_t usable = malloc_usable_size(front);
    if (reinterpret_cast<char*>(behind) != reinterpret_cast<char*>(front) + usable + 8)
        _exit(5); // not side by side
    // The end of the front block, where a tracked block's header would lie.
    const std::size_t words = usable / 8;
    for (std::size_t i = words - std::min<std::size_t>(words, 8192); i < words; ++i)
        front[i] = std::uint64_t{0x100FAB10} << 32 | lookalikeState;
    LeakTrackingFreeMem(behind);
    say("passed on");
    std::free(front);
    _exit(0);
}

std::vector<std::string> runChild(std::uint8_t options, int& status,
                                  void (*body)(std::uint8_t) = &child) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        reportPipe = fds[1];
        body(options);
        _exit(4);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    waitpid(pid, &status, 0);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

TEST(LeakTracker, LeaksInAChildProcess) {
    if (!LeakTrackingAvailable()) GTEST_SKIP() << "the sanitizer keeps the allocation functions";
    int status = -1;
    const auto lines = runChild(kLeakCatch | kLeakReportDamage, status);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died: a block was followed or freed twice";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::size_t leaks = 0, past = 0, doubles = 0;
    bool ten = false;
    for (const std::string& line : lines) {
        if (line.rfind("leak ", 0) == 0) ++leaks;
        if (line == "past 8") ++past;
        if (line == "double 4") ++doubles;
        if (line.rfind("leak Data 160 10 ", 0) == 0) {
            ten = true;
            EXPECT_NE(line.find("leakTen"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(past, 1u);
    EXPECT_EQ(doubles, 1u) << "the second release is reported once, the first is not";
    EXPECT_TRUE(ten) << "ten 16-byte blocks of one origin: one leak, count 10, size 160";
    EXPECT_LE(leaks, kMaxLeaksReported);
    EXPECT_GE(leaks, 1000u);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "past 8");
    EXPECT_EQ(lines.back(), "end");
}

TEST(LeakTracker, DamageUnreportedWithoutItsOption) {
    if (!LeakTrackingAvailable()) GTEST_SKIP() << "the sanitizer keeps the allocation functions";
    int status = -1;
    const auto lines = runChild(kLeakCatch, status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const std::string& line : lines) {
        EXPECT_NE(line, "past 8");
        EXPECT_NE(line, "double 4");
    }
}

std::vector<std::string> leakLines(const std::vector<std::string>& lines) {
    std::vector<std::string> leaks;
    for (const std::string& line : lines)
        if (line.rfind("leak ", 0) == 0) leaks.push_back(line.substr(0, line.rfind(' ')));
    return leaks;
}

// 0x04 leaves out what static data still points to (directly or through other blocks); 0x02
// counts a lost object's members with it.
TEST(LeakTracker, KeptBlocksLeftOutAndMembersCountedWithTheirOwner) {
    if (!LeakTrackingAvailable()) GTEST_SKIP() << "the sanitizer keeps the allocation functions";
    const std::size_t owner = sizeof(Owner);
    struct Case {
        std::uint8_t options;
        std::vector<std::string> leaks; // in allocation order
    };
    const Case cases[] = {
        // Both owners come from one place: one leak of two.
        {kLeakCatch,
         {"leak Data " + std::to_string(2 * owner) + " 2", "leak Data 48 3", "leak Data 120 3"}},
        {kLeakCatch | kLeakPurgeRuntime,
         {"leak Data " + std::to_string(owner) + " 1", "leak Data 120 3"}},
        {kLeakCatch | kLeakPurgeRuntime | kLeakGroupChildren,
         {"leak Data " + std::to_string(owner + 120) + " 1"}},
    };
    for (const Case& c : cases) {
        int status = -1;
        const auto lines = runChild(c.options, status, &ownersChild);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(leakLines(lines), c.leaks) << "options " << int(c.options);
    }
}

TEST(LeakTracker, ForeignBlockBehindMemoryThatLooksLikeAHeader) {
    if (!LeakTrackingAvailable()) GTEST_SKIP() << "the sanitizer keeps the allocation functions";
    // Live, released (but in no quarantine), left out of a report, and no state of the tracker.
    for (const std::uint8_t state : {0, 1, 2, 0x5A}) {
        lookalikeState = state;
        int status = -1;
        const auto lines = runChild(kLeakCatch | kLeakReportDamage, status, &lookalikeChild);
        ASSERT_TRUE(WIFEXITED(status)) << "state " << int(state) << ": the child died";
        ASSERT_NE(WEXITSTATUS(status), 5) << "no two blocks of the C allocator lay side by side";
        ASSERT_NE(WEXITSTATUS(status), 6) << "the blocks could not be had";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "state " << int(state);
        EXPECT_EQ(lines, std::vector<std::string>{"passed on"}) << "state " << int(state);
    }
}

// The leak report's bridge to the handling flow, with a library rebuild or shut-down that fails:
// each failure goes to the internal-error report (or, for the shut-down, a box the program shows),
// and the program still ends normally.
enum class BridgeFailure { Rebuild, ShutDown };
BridgeFailure bridgeFailure = BridgeFailure::Rebuild;
std::string bridgeReportFolder;

[[noreturn]] void bridgeChild(std::uint8_t options) {
    DeactivateCrashLibrary(); // whatever an earlier test left: the report rebuilds the library
    SetInternalReportsAlways(true);
    SetInternalReportFolder(bridgeReportFolder);
    SetDebugOutput([](const std::string& line) { say("debug " + line); });
    SetLeakReportNotice([](const std::string& caption, const std::string& text) {
        say("notice " + caption + "|" + text);
    });
    const auto rebuild = [] {
        if (bridgeFailure == BridgeFailure::Rebuild) throw std::runtime_error("no rebuild");
        return true;
    };
    const auto shutDown = [] {
        if (bridgeFailure == BridgeFailure::ShutDown) throw std::runtime_error("no shut-down");
    };
    kept.reserve(4096);
    if (!StartLeakTracking(options, rebuild, shutDown)) _exit(3);
    leakTen();
    try {
        FinishLeakTracking();
    } catch (...) {
        say("a failure escaped the leak report");
        _exit(9); // where the program's end would have died
    }
    say("ended");
    _exit(0);
}

TEST(LeakTracker, FailuresOfTheLeakReportAreReportedAndTheProgramEnds) {
    if (!LeakTrackingAvailable()) GTEST_SKIP() << "the sanitizer keeps the allocation functions";
    struct Case {
        BridgeFailure failure;
        const char* section; // of the internal-error report, or nullptr
        const char* notice;  // the box's caption and text, or nullptr
    };
    const Case cases[] = {
        {BridgeFailure::Rebuild, "Internal_ResetLeaks", nullptr},
        {BridgeFailure::ShutDown, nullptr, "Error|Error in Internal_ShowLeaks Finalization."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section ? c.section : c.notice);
        quorvel::test::TempDir folder;
        bridgeReportFolder = folder.path().string();
        bridgeFailure = c.failure;
        int status = -1;
        const auto lines = runChild(kLeakCatch, status, &bridgeChild);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "9: a failure escaped the leak report";
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "ended");
        const bool noticed =
            std::find(lines.begin(), lines.end(),
                      std::string("notice ") + (c.notice ? c.notice : "")) != lines.end();
        EXPECT_EQ(noticed, c.notice != nullptr);
        std::string report;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            report += text.str();
        }
        if (c.section) {
            EXPECT_NE(report.find(std::string("Section   : ") + c.section), std::string::npos)
                << report;
            EXPECT_NE(report.find("Message   : no rebuild"), std::string::npos) << report;
            const std::string debug = std::string("debug [ERROR] - Section: ") + c.section;
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.rfind(debug, 0) == 0;
            }));
        } else {
            EXPECT_EQ(report, "") << "no internal-error report for a failed shut-down";
        }
    }
}

TEST(LeakTracker, OffWithoutCatchingOption) {
    EXPECT_FALSE(LeakCatchingEnabled());
    EXPECT_EQ(LeakOptionsOfProgram(), 0) << "this program's block does not ask for it";
    void* p = ::operator new(24);
    EXPECT_EQ(LiveTrackedBlocks(), 0u);
    ::operator delete(p);
}

} // namespace
} // namespace quorvel::crash
