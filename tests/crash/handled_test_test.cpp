// Whether an exception will be caught, asked before it is thrown, against the catch clauses that
// really surround the question.

#include "crash/handled_test.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace quorvel::crash {
namespace {

[[gnu::noinline]] bool askRuntimeError() {
    return WillBeHandled(std::runtime_error("probe"));
}

TEST(HandledTest, MatchingCatchClauses) {
    ClearHandledCache();
    bool answer = false;
    try {
        answer = askRuntimeError();
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(answer) << "the exact class";
    try {
        answer = askRuntimeError();
    } catch (const std::exception&) {
    }
    EXPECT_TRUE(answer) << "a base class";
    try {
        answer = askRuntimeError();
    } catch (...) {
    }
    EXPECT_TRUE(answer) << "catch-all";
}

// A thread without any try block: nothing catches.
TEST(HandledTest, NoSurroundingCatchOnAThread) {
    ClearHandledCache();
    bool answer = true;
    std::thread([&answer] { answer = askRuntimeError(); }).join();
    EXPECT_FALSE(answer);
    // treat-as-handled wins.
    std::thread([&answer] {
        void* object = abi::__cxa_allocate_exception(sizeof(int));
        *static_cast<int*>(object) = 5;
        int code = -1;
        answer = WillExceptionBeHandled(object, const_cast<std::type_info*>(&typeid(int)), 0, true,
                                        code);
        abi::__cxa_free_exception(object);
    }).join();
    EXPECT_TRUE(answer);
}

[[gnu::noinline]] void askWithUnrelatedCatch(bool& answer) {
    try {
        answer = askRuntimeError();
    } catch (const std::logic_error&) {
    }
}

TEST(HandledTest, UnrelatedCatchDoesNotCount) {
    ClearHandledCache();
    bool answer = true;
    std::thread([&answer] { askWithUnrelatedCatch(answer); }).join();
    EXPECT_FALSE(answer) << "runtime_error is no logic_error";
    std::thread([&answer] {
        try {
            askWithUnrelatedCatch(answer);
        } catch (const std::runtime_error&) {
        }
    }).join();
    EXPECT_TRUE(answer) << "an outer frame catches it";
}

[[gnu::noinline]] void askInsideNoexcept(bool& answer, int& code) noexcept {
    void* object = abi::__cxa_allocate_exception(sizeof(std::runtime_error));
    new (object) std::runtime_error("probe");
    answer = WillExceptionBeHandled(
        object, const_cast<std::type_info*>(&typeid(std::runtime_error)), 0, false, code);
    static_cast<std::runtime_error*>(object)->~runtime_error();
    abi::__cxa_free_exception(object);
}

TEST(HandledTest, NoexceptFrameEndsTheSearchUnhandled) {
    ClearHandledCache();
    bool answer = true;
    int code = -1;
    try {
        askInsideNoexcept(answer, code);
    } catch (...) {
    }
    EXPECT_FALSE(answer) << "the exception would reach std::terminate";
    EXPECT_EQ(code, kHandledBySpecification);
}

// Asks on a thread of its own, always through the same code (the same chain of frames).
void askAt(std::uintptr_t site) {
    std::thread([site] { WillBeHandled(std::runtime_error("probe"), site); }).join();
}

TEST(HandledTest, CacheKeepsTheTenNewest) {
    ClearHandledCache();
    for (std::uintptr_t site = 1; site <= 11; ++site)
        askAt(site);
    EXPECT_EQ(HandledCacheEntries(), kHandledCacheSize);
    EXPECT_FALSE(HandledCacheHolds(1)) << "the eleventh pushed the oldest out";
    EXPECT_TRUE(HandledCacheHolds(2));
    EXPECT_TRUE(HandledCacheHolds(11));
    // The same question again is answered from the cache: nothing else is pushed out.
    askAt(11);
    EXPECT_TRUE(HandledCacheHolds(2));
    // A question from another chain of frames is a new entry.
    std::thread([] { WillBeHandled(std::runtime_error("probe"), 11); }).join();
    EXPECT_FALSE(HandledCacheHolds(2));
}

} // namespace
} // namespace quorvel::crash
