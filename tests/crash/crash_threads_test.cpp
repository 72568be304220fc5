// The thread list the crash handling reads while it reports an error.

#include "crash/crash_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

#include "support/wait.h"

namespace quorvel::crash {
namespace {

// The id of a thread that has ended (the system's list of the process's threads no longer has it).
pid_t endedThreadId() {
    pid_t id = 0;
    std::thread([&] { id = gettid(); }).join();
    test::PollUntil(
        [&] { return !std::filesystem::exists("/proc/self/task/" + std::to_string(id)); });
    return id;
}

// Giving back what an entry holds (the copy of its creator's stack) may wait for good: for the
// allocator's lock, which a thread stopped by a fault inside the allocator holds. The list lets go
// of the entry first, so that the crash handling can still read it meanwhile: whichever way an
// entry leaves the list, the list answers a reader while the entry's stack copy is given back.
TEST(ThreadsList, AnEntryIsGivenBackAfterTheListLetsGoOfIt) {
    const struct {
        const char* name;
        std::function<void(TZidezoThreadsList&, pid_t)> letGo;
    } cases[] = {
        {"its thread removes it",
         [](TZidezoThreadsList& list, pid_t id) { list.RemoveThread(id); }},
        {"its thread was found ended",
         [](TZidezoThreadsList& list, pid_t) { list.DropEndedThreads(); }},
        {"a new entry of its thread replaces it",
         [](TZidezoThreadsList& list, pid_t id) {
             TZidezoThreadEntry again;
             again.ThreadId = id;
             list.Add(std::move(again));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TZidezoThreadsList list;
        const pid_t ended = endedThreadId();
        std::thread reader;
        std::atomic<bool> read{false};
        bool givenBack = false;
        bool readMeanwhile = false;
        TZidezoThreadEntry entry;
        entry.ThreadId = ended;
        entry.CreationOrder = 1;
        entry.CreatorStack = std::shared_ptr<const std::vector<std::uint8_t>>(
            new std::vector<std::uint8_t>(64), [&](const std::vector<std::uint8_t>* stack) {
                givenBack = true;
                reader = std::thread([&] {
                    static_cast<void>(list.Count());
                    read = true;
                });
                readMeanwhile =
                    test::PollUntil([&] { return read.load(); }, std::chrono::seconds(5));
                delete stack;
            });
        list.Add(std::move(entry));
        // A later entry, which moves into the place of the one that leaves.
        TZidezoThreadEntry running;
        running.ThreadId = gettid();
        running.CreationOrder = 2;
        list.Add(std::move(running));

        c.letGo(list, ended);
        if (reader.joinable()) reader.join();
        EXPECT_TRUE(givenBack) << "the entry's stack copy was not given back";
        EXPECT_TRUE(readMeanwhile) << "the list held its lock while it gave the entry back";
        EXPECT_NE(list.IndexOfThreadID(gettid()), -1) << "the other entry went as well";
    }
}

} // namespace
} // namespace quorvel::crash
