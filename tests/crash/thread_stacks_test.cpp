// Holding the process's other threads while a report is made.

#include "crash/thread_stacks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

#include "support/wait.h"

namespace quorvel::crash {
namespace {

std::string taskStatus(pid_t id) {
    std::ifstream in("/proc/self/task/" + std::to_string(id) + "/status");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A field of a thread's status file ("State", "voluntary_ctxt_switches"), without the name.
std::string statusField(pid_t id, const std::string& name) {
    const std::string status = taskStatus(id);
    const auto at = status.find("\n" + name + ":");
    if (at == std::string::npos) return {};
    const auto start = status.find_first_not_of(" \t", at + name.size() + 2);
    return status.substr(start, status.find('\n', start) - start);
}

// How often the thread has gone to sleep and been woken again.
long wakeUps(pid_t id) {
    return std::stol(statusField(id, "voluntary_ctxt_switches"));
}

bool asleep(pid_t id) {
    return statusField(id, "State").rfind("S", 0) == 0;
}

// Threads that wait on a pipe until it is closed.
struct Sleepers {
    int pipeEnds[2] = {-1, -1};
    std::vector<std::thread> threads;
    std::vector<pid_t> ids;
    std::atomic<int> started{0};
    std::atomic<pid_t> idSlots[4] = {};

    explicit Sleepers(int count) {
        EXPECT_EQ(pipe(pipeEnds), 0);
        for (int i = 0; i < count; ++i)
            threads.emplace_back([this, i] {
                idSlots[i].store(gettid());
                char c = 0;
                while (read(pipeEnds[0], &c, 1) < 0) {
                }
            });
        for (int i = 0; i < count; ++i) {
            EXPECT_TRUE(quorvel::test::PollUntil([&] { return idSlots[i].load() != 0; }));
            ids.push_back(idSlots[i].load());
        }
    }
    ~Sleepers() {
        close(pipeEnds[1]);
        for (auto& t : threads)
            t.join();
        close(pipeEnds[0]);
    }
};

// A held thread sleeps until it is released: it is not woken while the report (and the dialog
// that waits for the user) takes its time, so a paused program takes no processor time.
TEST(ThreadStacks, HeldThreadsSleepUntilReleased) {
#if defined(__SANITIZE_THREAD__)
    // The sanitiser defers a signal to a thread blocked in one of its wrappers (the pipe read
    // here) until the call returns: the threads are never held. The plain build checks it.
    GTEST_SKIP() << "the sanitiser defers the capture signal";
#endif
    Sleepers sleepers(4);
    std::vector<OtherThread> threads;
    for (pid_t id : sleepers.ids) {
        OtherThread thread;
        thread.id = id;
        threads.push_back(thread);
    }
    const auto captured = CaptureThreads(threads, true);
    ASSERT_EQ(captured.size(), threads.size());
    EXPECT_EQ(HeldThreadCount(), 4);
    for (pid_t id : sleepers.ids)
        ASSERT_TRUE(quorvel::test::PollUntil([id] { return asleep(id); }));
    std::vector<long> before;
    for (pid_t id : sleepers.ids)
        before.push_back(wakeUps(id));
    // A while of holding, as while a dialog is up: a thread that polled its release would have
    // been woken about a hundred times.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    for (std::size_t i = 0; i < sleepers.ids.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(wakeUps(sleepers.ids[i]) - before[i], 1);
        EXPECT_TRUE(asleep(sleepers.ids[i]));
    }
    EXPECT_EQ(HeldThreadCount(), 4);
    ReleaseHeldThreads();
    EXPECT_TRUE(quorvel::test::PollUntil([] { return HeldThreadCount() == 0; }));
}

} // namespace
} // namespace quorvel::crash
