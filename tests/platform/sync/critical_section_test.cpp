/*
 * Checks recursion, owner-only leaving and mutual exclusion of a critical section. Ownership
 * belongs to a thread and its owner may enter again, so whether the section is free can only be
 * seen from another thread; a helper tries it on a short-lived thread and reports the result after
 * the join.
 */
#include "platform/sync/critical_section.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quorvel::platform {
namespace {

bool enteredByOtherThread(CriticalSection& section) {
    bool entered = false;
    std::thread([&] {
        entered = section.TryEnter();
        // The probing thread must leave by itself, as ownership is per thread; a successful probe
        // thus leaves the section free again.
        if (entered) section.Leave();
    }).join();
    return entered;
}

TEST(CriticalSection, IsRecursive) {
    CriticalSection section;
    section.Enter();
    EXPECT_TRUE(section.TryEnter());
    EXPECT_FALSE(enteredByOtherThread(section));
    EXPECT_TRUE(section.Leave());
    EXPECT_FALSE(enteredByOtherThread(section)) << "entered twice, left once";
    EXPECT_TRUE(section.Leave());
    EXPECT_TRUE(enteredByOtherThread(section));
}

TEST(CriticalSection, LeaveWithoutEnterChangesNothing) {
    CriticalSection section;
    EXPECT_FALSE(section.Leave());
    CriticalSectionGuard guard(section);
    // Starts as true so that the check below passes only if the other thread's Leave returned
    // false.
    bool leftByOther = true;
    std::thread([&] { leftByOther = section.Leave(); }).join();
    EXPECT_FALSE(leftByOther);
    EXPECT_FALSE(enteredByOtherThread(section));
}

TEST(CriticalSection, GuardExcludesOtherThreads) {
    CriticalSection section;
    long counter = 0; // plain on purpose: the section is what keeps it consistent
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                CriticalSectionGuard guard(section);
                // Nests a second level in each pass, so both guards must leave before another
                // thread gets in.
                CriticalSectionGuard inner(section);
                ++counter;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 80000);
    EXPECT_TRUE(enteredByOtherThread(section)) << "every guard left";
}

} // namespace
} // namespace quorvel::platform
