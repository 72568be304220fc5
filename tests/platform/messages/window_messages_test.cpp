/*
 * Exercises the window message queue from both of its sides: the test's own thread acts as the UI
 * thread and pumps, while worker threads post, send and synchronise into it. Receivers append to a
 * log or an event list, which the tests compare with the expected order. Where workers block for
 * an answer, the test has to pump before it joins them, because no other thread serves their
 * calls. Wake-up hooks capture locals of a test, so they are cleared before those locals go.
 */
#include "platform/messages/window_messages.h"
#include "platform/sync/synchronize.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::platform {
namespace {

using namespace std::chrono_literals;

// Generous: only reached when something is broken.
constexpr auto kPatience = 10s;

// One logged receipt. The window is the letter given to logWindow, not the handle, and the
// defaulted comparison lets a test check a whole log against a literal list.
struct Delivery {
    char window;
    MessageId msg;
    WParam wParam;
    LParam lParam;
    bool operator==(const Delivery&) const = default;
};

// Receivers run on the UI thread only, the test's own thread, so the log needs no lock.
class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override { SetUiThread(); }
    void TearDown() override {
        // The hook goes first, so that the clean-up below cannot call into it.
        SetMessageWakeup({});
        // Windows go before the last pumping: handlers may capture locals of the test body, which
        // has ended by now, so a message left in the queue must be dropped and not delivered.
        // Tests may have unregistered some already; a second try just returns false.
        for (WindowHandle handle : windows)
            UnregisterWindow(handle);
        while (ProcessMessages()) {
        }
    }

    // A window that logs what it receives and answers wParam + 1.
    WindowHandle logWindow(char name) {
        WindowHandle handle = RegisterWindow([this, name](MessageId msg, WParam w, LParam l) {
            EXPECT_TRUE(IsUiThread());
            log.push_back({name, msg, w, l});
            // The answer depends on the message, so a sender can tell its own: 41 gives 42. A send
            // that reaches no window gives 0.
            return static_cast<MessageResult>(w + 1);
        });
        windows.push_back(handle);
        return handle;
    }

    // For handlers of the test's own; the handle is recorded as in logWindow, so that TearDown
    // unregisters it too.
    WindowHandle window(MessageHandler handler) {
        WindowHandle handle = RegisterWindow(std::move(handler));
        windows.push_back(handle);
        return handle;
    }

    // Pumps until `done` holds; false when kPatience ran out first.
    template <class Pred>
    bool pumpUntil(Pred done) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        // The condition is tested before the clock, so one that already holds succeeds without
        // pumping.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // The short wait bounds how long a change that brings no message, such as a worker's
            // finished counter, can go unnoticed.
            ProcessMessages(20ms);
        }
        return true;
    }

    std::vector<Delivery> log;
    std::vector<WindowHandle> windows;
};

TEST_F(MessagesTest, HandlesAreFreshAndNeverZero) {
    const WindowHandle a = logWindow('a');
    ASSERT_NE(a, kNoWindow);
    EXPECT_TRUE(IsWindow(a));
    EXPECT_TRUE(UnregisterWindow(a));
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(UnregisterWindow(a));
    const WindowHandle b = logWindow('b');
    // The handle just freed is not given out again at once, so a stale copy of it cannot reach the
    // new window.
    EXPECT_NE(b, a);
    EXPECT_FALSE(IsWindow(kNoWindow));
    // An empty handler is refused, and the caller sees it by the zero handle.
    EXPECT_EQ(RegisterWindow(MessageHandler{}), kNoWindow);
}

TEST_F(MessagesTest, MessageNumbers) {
    EXPECT_EQ(WM_VIEWCMD, 0x80AAu);
    EXPECT_EQ(WM_GENERATORCMD, 0x80ABu);
    EXPECT_EQ(WM_ASIOCMD, 0x80ACu);
    EXPECT_EQ(WM_AUDIOCMD, 0x80AEu);
    EXPECT_EQ(WM_FFTREDRAW, 0x80AFu);
    EXPECT_EQ(WM_DELAYKEY, 0x402u);
    EXPECT_EQ(MM_WOM_OPEN, 0x3BBu);
    EXPECT_EQ(MM_WIM_DATA, 0x3C0u);
}

TEST_F(MessagesTest, PostDeliversInPostingOrderWithFullWidthParameters) {
    const WindowHandle a = logWindow('a');
    const WindowHandle b = logWindow('b');
    const WParam bigW = ~WParam{0};
    // Both values need more than 32 bits: cut to that width, -(1 << 40) would arrive as 0.
    const LParam negativeL = -(LParam{1} << 40);
    EXPECT_TRUE(PostMessage(a, WM_VIEWCMD, 40, 0));
    EXPECT_TRUE(PostMessage(b, WM_FFTREDRAW, bigW, negativeL));
    EXPECT_TRUE(PostMessage(a, WM_AUDIOCMD, 27));
    EXPECT_TRUE(log.empty()) << "posting must not deliver";
    // One call delivers the whole round, in posting order across both windows: a, b, a.
    EXPECT_TRUE(ProcessMessages());
    const std::vector<Delivery> expected{
        {'a', WM_VIEWCMD, 40, 0}, {'b', WM_FFTREDRAW, bigW, negativeL}, {'a', WM_AUDIOCMD, 27, 0}};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(ProcessMessages()) << "nothing is delivered twice";
}

TEST_F(MessagesTest, FifoPerWindowUnderSeveralPostingThreads) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 1500;
    const WindowHandle a = logWindow('a');
    const WindowHandle b = logWindow('b');
    std::atomic<int> failedPosts{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // wParam names the thread and lParam counts its posts; even counts go to a and odd
                // ones to b, which the checks below rely on.
                if (!PostMessage(i % 2 ? b : a, WM_VIEWCMD, t, i)) ++failedPosts;
            }
        });
    }
    // Delivery runs while the threads still post.
    const bool all = pumpUntil([&] { return log.size() == kThreads * kPerThread; });
    // Joined before any ASSERT, which would return from the test and destroy running std::thread
    // objects, and that ends the program.
    for (auto& poster : posters)
        poster.join();
    ASSERT_TRUE(all) << log.size() << " delivered";
    EXPECT_EQ(failedPosts, 0);

    // Each thread's messages arrive exactly once and in its posting order, per window and
    // across the two windows.
    std::vector<LParam> next(kThreads, 0);
    // next[t] is the count due from thread t. After its 0 and 1 it stands at 2, so a lost,
    // repeated or overtaken message shows as a mismatch.
    for (const Delivery& d : log) {
        ASSERT_LT(d.wParam, WParam{kThreads});
        ASSERT_EQ(d.lParam, next[d.wParam]) << "thread " << d.wParam;
        EXPECT_EQ(d.window, d.lParam % 2 ? 'b' : 'a');
        ++next[d.wParam];
    }
}

TEST_F(MessagesTest, MessagesToNoWindowAreDropped) {
    const WindowHandle gone = logWindow('g');
    UnregisterWindow(gone);
    // Three ways to name no window: the zero handle, one that was unregistered and one that was
    // not handed out.
    for (WindowHandle handle : {kNoWindow, gone, gone + 1000000}) {
        SCOPED_TRACE(handle);
        EXPECT_FALSE(PostMessage(handle, WM_VIEWCMD, 1));
        EXPECT_EQ(SendMessage(handle, WM_VIEWCMD, 1), 0);
        // A value no call here would store, to show that a failed call leaves the caller's result
        // alone.
        MessageResult result = 7;
        EXPECT_FALSE(SendMessageTimeout(handle, WM_VIEWCMD, 1, 0, 10ms, &result));
        EXPECT_EQ(result, 7);
        // From a worker the calls must fail by themselves, since the UI thread sits in join and
        // does not pump.
        std::thread worker([&] {
            EXPECT_EQ(SendMessage(handle, WM_VIEWCMD, 1), 0);
            EXPECT_FALSE(SendMessageTimeout(handle, WM_VIEWCMD, 1, 0, 10ms));
        });
        worker.join();
    }
    EXPECT_FALSE(ProcessMessages());
    EXPECT_TRUE(log.empty());
}

TEST_F(MessagesTest, UnregisteredWindowLosesItsQueue) {
    const WindowHandle a = logWindow('a');
    const WindowHandle b = logWindow('b');
    PostMessage(a, WM_VIEWCMD, 1);
    PostMessage(b, WM_VIEWCMD, 2);
    PostMessage(a, WM_VIEWCMD, 3);
    ASSERT_TRUE(UnregisterWindow(a));
    const WindowHandle c = logWindow('c'); // a new window never gets the old one's messages
    EXPECT_NE(c, a);
    ProcessMessages();
    EXPECT_EQ(log, (std::vector<Delivery>{{'b', WM_VIEWCMD, 2, 0}}));
}

TEST_F(MessagesTest, WindowUnregisteredByAReceiverLosesTheRestOfItsQueue) {
    const WindowHandle b = logWindow('b');
    // b's first message is delivered, then this handler removes b. Its second was queued before
    // the round began and is still dropped.
    const WindowHandle a = window([&](MessageId, WParam, LParam) {
        UnregisterWindow(b);
        return 0;
    });
    PostMessage(b, WM_VIEWCMD, 1);
    PostMessage(a, WM_VIEWCMD, 0);
    PostMessage(b, WM_VIEWCMD, 2);
    ProcessMessages();
    EXPECT_EQ(log, (std::vector<Delivery>{{'b', WM_VIEWCMD, 1, 0}}));
}

TEST_F(MessagesTest, FullQueueRejectsPostsUntilDrained) {
    const WindowHandle a = logWindow('a');
    for (std::size_t i = 0; i < kMaxPostedMessages; ++i) {
        ASSERT_TRUE(PostMessage(a, WM_VIEWCMD, i)) << i;
    }
    // The queue holds posts 0 to kMaxPostedMessages - 1, so this one is the first too many. It is
    // refused and not kept, hence the last wParam checked below.
    EXPECT_FALSE(PostMessage(a, WM_VIEWCMD, kMaxPostedMessages));
    ProcessMessages();
    ASSERT_EQ(log.size(), kMaxPostedMessages);
    EXPECT_EQ(log.back().wParam, kMaxPostedMessages - 1);
    EXPECT_TRUE(PostMessage(a, WM_VIEWCMD, 0));
}

TEST_F(MessagesTest, SendOnTheUiThreadCallsTheReceiverAtOnce) {
    const WindowHandle a = logWindow('a');
    PostMessage(a, WM_VIEWCMD, 1);
    // On the UI thread a send is a direct call, so 41 and 9 are logged ahead of the 1 posted
    // before them.
    EXPECT_EQ(SendMessage(a, WM_VIEWCMD, 41), 42);
    MessageResult result = 0;
    // A timeout of zero is enough here, because there is no other thread to wait for.
    EXPECT_TRUE(SendMessageTimeout(a, WM_VIEWCMD, 9, 0, 0ms, &result));
    EXPECT_EQ(result, 10);
    ProcessMessages();
    EXPECT_EQ(log,
              (std::vector<Delivery>{
                  {'a', WM_VIEWCMD, 41, 0}, {'a', WM_VIEWCMD, 9, 0}, {'a', WM_VIEWCMD, 1, 0}}));
}

TEST_F(MessagesTest, ReceiverInterfaceGetsMessages) {
    struct Meter : MessageReceiver {
        MessageResult handleMessage(MessageId msg, WParam w, LParam l) override {
            return msg == WM_AUDIOCMD ? static_cast<MessageResult>(w) * 100 + l : -1;
        }
    } meter;
    const WindowHandle handle = RegisterWindow(meter);
    windows.push_back(handle);
    // 27 * 100 + 3 = 2703, so both parameters and the result pass through the interface.
    EXPECT_EQ(SendMessage(handle, WM_AUDIOCMD, 27, 3), 2703);
    EXPECT_EQ(SendMessage(handle, WM_VIEWCMD, 27, 3), -1);
}

TEST_F(MessagesTest, SendFromWorkersReturnsTheUiReceiversResult) {
    constexpr int kWorkers = 3;
    constexpr int kSends = 200;
    const WindowHandle a = logWindow('a');
    std::atomic<int> finished{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kWorkers; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kSends; ++i) {
                // Values differ between workers, so an answer handed to the wrong one is noticed:
                // worker 2 at i = 5 sends 2005 and must get 2006.
                const WParam w = t * 1000 + i;
                if (SendMessage(a, WM_VIEWCMD, w) != static_cast<MessageResult>(w + 1)) ++wrong;
                MessageResult result = 0;
                if (!SendMessageTimeout(a, WM_VIEWCMD, w, 1, kPatience, &result) ||
                    result != static_cast<MessageResult>(w + 1)) {
                    ++wrong;
                }
            }
            ++finished;
        });
    }
    // Each send blocks its worker until this thread pumps; joining first would wait for good.
    const bool done = pumpUntil([&] { return finished == kWorkers; });
    for (auto& worker : workers)
        worker.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(wrong, 0);
    // 2 * 3 * 200 = 1200 deliveries: both kinds of send reach the receiver exactly once.
    EXPECT_EQ(log.size(), std::size_t{2 * kWorkers * kSends});
}

// Counts wake-ups of the event loop; lets a test see that a worker's message has been queued.
class WakeCounter {
public:
    WakeCounter() {
        // The hook may run on a worker while the test thread reads the count, hence the lock.
        SetMessageWakeup([this] {
            std::lock_guard guard(lock);
            ++count;
            changed.notify_all();
        });
    }
    ~WakeCounter() { SetMessageWakeup({}); }
    int value() {
        std::lock_guard guard(lock);
        return count;
    }
    bool waitAbove(int n) {
        std::unique_lock guard(lock);
        // Waits on the count and not on the notification, so a wake-up that came before the wait
        // is not missed. False when kPatience ran out.
        return changed.wait_for(guard, kPatience, [&] { return count > n; });
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
};

TEST_F(MessagesTest, SentMessagesAndSynchronisedCallsGoAheadOfPostedOnes) {
    const WindowHandle a = logWindow('a');
    WakeCounter wakes;
    struct Case {
        const char* name;
        std::function<void()> work; // runs on a worker; what it causes on the UI thread is logged
        // The entry expected ahead of the two posts, though its cause was queued after them.
        Delivery first;
    };
    const Case cases[] = {
        {"SendMessage", [&] { SendMessage(a, WM_AUDIOCMD, 100); }, {'a', WM_AUDIOCMD, 100, 0}},
        {"SendMessageTimeout",
         [&] { SendMessageTimeout(a, WM_AUDIOCMD, 101, 0, kPatience); },
         {'a', WM_AUDIOCMD, 101, 0}},
        {"Synchronize",
         [&] { Synchronize([&] {
                   log.push_back({'s', 0, 0, 0});
               }); },
         {'s', 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        PostMessage(a, WM_VIEWCMD, 1);
        PostMessage(a, WM_VIEWCMD, 2);
        // Read after the posts and before the worker starts, so that only the worker's call can
        // raise the count above it.
        const int before = wakes.value();
        std::thread worker(c.work);
        const bool queued = wakes.waitAbove(before); // the worker's call waits in the queue now
        // Pumped even when the wait failed, and checked only after the join: the worker may be
        // blocked until its call is served.
        EXPECT_TRUE(ProcessMessages());
        worker.join();
        ASSERT_TRUE(queued);
        EXPECT_EQ(log, (std::vector<Delivery>{
                           c.first, {'a', WM_VIEWCMD, 1, 0}, {'a', WM_VIEWCMD, 2, 0}}));
    }
}

TEST_F(MessagesTest, SendMessageTimeoutWithdrawsWhatNobodyDelivered) {
    const WindowHandle a = logWindow('a');
    bool gaveUp = false;
    // Nothing pumps before the join, so the 30 ms can only run out. The join also makes the plain
    // bool readable here.
    std::thread worker([&] { gaveUp = !SendMessageTimeout(a, WM_VIEWCMD, 5, 0, 30ms); });
    worker.join(); // the UI thread does not pump meanwhile
    EXPECT_TRUE(gaveUp);
    EXPECT_FALSE(ProcessMessages());
    EXPECT_TRUE(log.empty()) << "a withdrawn message is never delivered";
}

TEST_F(MessagesTest, ReentrantPumpKeepsOrderAndNeverDuplicates) {
    std::vector<std::string> events;
    // Declared ahead of its handler, which posts to its own window and so needs the handle by
    // reference.
    WindowHandle a = kNoWindow;
    const WindowHandle b = window([&](MessageId, WParam w, LParam) {
        events.push_back("b" + std::to_string(w));
        return 0;
    });
    a = window([&](MessageId, WParam w, LParam) {
        events.push_back("a" + std::to_string(w) + "+");
        if (w == 1 || w == 2) ProcessMessages(); // nested, twice deep
        // Posted after the innermost pump has returned. The pumps still open do not take what was
        // posted after they began, so a4 is left for the second call below.
        if (w == 2) PostMessage(a, WM_VIEWCMD, 4);
        events.push_back("a" + std::to_string(w) + "-");
        return 0;
    });
    PostMessage(a, WM_VIEWCMD, 1);
    PostMessage(b, WM_VIEWCMD, 1);
    PostMessage(a, WM_VIEWCMD, 2);
    PostMessage(b, WM_VIEWCMD, 2);
    PostMessage(a, WM_VIEWCMD, 3);
    EXPECT_TRUE(ProcessMessages());
    EXPECT_TRUE(ProcessMessages()); // a4, posted during the first round
    EXPECT_FALSE(ProcessMessages());
    // a1 pumps b1 and a2, and a2 in turn pumps b2 and a3; the handlers then finish from the inside
    // out.
    const std::vector<std::string> expected{"a1+", "b1",  "a2+", "b2",  "a3+",
                                            "a3-", "a2-", "a1-", "a4+", "a4-"};
    EXPECT_EQ(events, expected);
}

TEST_F(MessagesTest, ReceiverThatPostsToItselfDoesNotKeepThePumpBusy) {
    int received = 0;
    WindowHandle self = kNoWindow;
    self = window([&](MessageId, WParam, LParam) {
        ++received;
        PostMessage(self, WM_VIEWCMD);
        return 0;
    });
    PostMessage(self, WM_VIEWCMD);
    for (int round = 1; round <= 3; ++round) {
        EXPECT_TRUE(ProcessMessages());
        // The message posted by the handler counts for the next round; were it taken in the same
        // one, the pump would not return.
        EXPECT_EQ(received, round);
    }
}

TEST_F(MessagesTest, ReceiverExceptionsStayWithTheReceiver) {
    const WindowHandle b = logWindow('b');
    const WindowHandle a = window([](MessageId, WParam, LParam) -> MessageResult {
        throw std::runtime_error("receiver failed");
    });
    PostMessage(a, WM_VIEWCMD);
    PostMessage(b, WM_VIEWCMD, 1);
    EXPECT_NO_THROW(ProcessMessages());
    // The throw ends only its own delivery: b's message, queued behind it, still arrives in the
    // same round.
    EXPECT_EQ(log, (std::vector<Delivery>{{'b', WM_VIEWCMD, 1, 0}}));
    EXPECT_EQ(SendMessage(a, WM_VIEWCMD), 0);
    // Starts at -1 because a throwing receiver answers 0, so the pump below can tell when the
    // answer is in.
    std::atomic<MessageResult> sent{-1};
    std::thread worker([&] { sent = SendMessage(a, WM_VIEWCMD); });
    const bool answered = pumpUntil([&] { return sent != -1; });
    worker.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(sent, 0);
}

TEST_F(MessagesTest, SynchronizeIsServedByThePump) {
    logWindow('a'); // the module is in place before the workers queue their calls
    constexpr int kWorkers = 3;
    constexpr int kCalls = 100;
    int calls = 0; // touched on the UI thread only
    std::atomic<int> finished{0};
    std::atomic<int> offUi{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kWorkers; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < kCalls; ++i) {
                Synchronize([&] {
                    if (!IsUiThread()) ++offUi;
                    ++calls;
                });
            }
            ++finished;
        });
    }
    const bool done = pumpUntil([&] { return finished == kWorkers; });
    for (auto& worker : workers)
        worker.join();
    ASSERT_TRUE(done);
    // 3 * 100 = 300. A plain int is enough while the calls run on one thread, which offUi checks.
    EXPECT_EQ(calls, kWorkers * kCalls);
    EXPECT_EQ(offUi, 0);
}

TEST_F(MessagesTest, WaitingPumpWakesForAWorkersPostAndTimesOutWhenIdle) {
    const WindowHandle a = logWindow('a');
    EXPECT_FALSE(ProcessMessages(20ms));
    std::thread worker([&] { PostMessage(a, WM_GENERATORCMD, 259); });
    // True whether the post comes before the wait or during it, so the worker's timing does not
    // matter.
    EXPECT_TRUE(ProcessMessages(kPatience));
    worker.join();
    EXPECT_EQ(log, (std::vector<Delivery>{{'a', WM_GENERATORCMD, 259, 0}}));
}

TEST_F(MessagesTest, PumpOffTheUiThreadLeavesMessagesForTheUiThread) {
    const WindowHandle a = logWindow('a');
    PostMessage(a, WM_VIEWCMD, 1);
    bool pumped = true;
    // Tries the pump without a wait and with one; neither may deliver here. The flag starts as
    // true, so the false must come from these calls.
    std::thread worker([&] { pumped = ProcessMessages() || ProcessMessages(10ms); });
    worker.join();
    EXPECT_FALSE(pumped);
    EXPECT_TRUE(ProcessMessages());
    EXPECT_EQ(log.size(), 1u);
}

// An event loop as the Qt bridge drives it: the wake-up hook requests a drain, the loop drains.
// A receiver that runs a nested loop (a modal dialog) keeps receiving what is queued behind it.
TEST_F(MessagesTest, WakeupHookDrivesALoopThatKeepsDeliveringInsideNestedLoops) {
    std::atomic<int> requests{0};
    SetMessageWakeup([&] { ++requests; });
    auto runLoop = [&] {
        // The counter is cleared before the drain, not after, so a request made during the drain
        // brings another turn and is not lost.
        while (requests.exchange(0) > 0)
            ProcessMessages();
    };
    runLoop();
    std::vector<std::string> events;
    const WindowHandle b = logWindow('b');
    const WindowHandle a = window([&](MessageId, WParam w, LParam) {
        events.push_back("a" + std::to_string(w) + "+");
        // The outer loop has already taken the counter to 0. This one delivers only if the pump
        // asks for a drain again before it calls a receiver with messages queued behind it.
        if (w == 1) runLoop(); // the modal loop
        events.push_back("a" + std::to_string(w) + "-");
        return 0;
    });
    std::thread worker([&] {
        PostMessage(a, WM_VIEWCMD, 1);
        PostMessage(b, WM_VIEWCMD, 2);
        PostMessage(a, WM_VIEWCMD, 3);
    });
    // All three posts are in the queue before the loop starts, which makes the order below
    // certain.
    worker.join();
    EXPECT_GT(requests, 0);
    runLoop();
    // a3 falls between the start and the end of a1, so the nested loop delivered it.
    EXPECT_EQ(events, (std::vector<std::string>{"a1+", "a3+", "a3-", "a1-"}));
    EXPECT_EQ(log, (std::vector<Delivery>{{'b', WM_VIEWCMD, 2, 0}}));

    // After a drained round the next post asks for a drain again.
    runLoop();
    PostMessage(b, WM_VIEWCMD, 4);
    EXPECT_GT(requests, 0);
    runLoop();
    EXPECT_EQ(log.back(), (Delivery{'b', WM_VIEWCMD, 4, 0}));
    SetMessageWakeup({});
}

TEST_F(MessagesTest, ABurstWakesTheLoopOnceAtItsEnd) {
    // Two posts with a drained round between them: each asks for a drain on its own, but inside
    // a burst only the burst's end asks, once. Nothing is lost either way.
    std::atomic<int> requests{0};
    SetMessageWakeup([&] { ++requests; });
    while (ProcessMessages()) {
    }
    const WindowHandle b = logWindow('b');
    for (const bool inBurst : {false, true}) {
        SCOPED_TRACE(inBurst ? "burst" : "one by one");
        log.clear();
        // Drops the requests of the case before, so that the counts below belong to these two
        // posts.
        requests = 0;
        {
            // Optional, so that one body runs both with and without an outer burst.
            std::optional<PostingBurst> burst;
            if (inBurst) burst.emplace();
            {
                const PostingBurst nested; // an inner burst leaves the wake-up to the outer one
                PostMessage(b, WM_VIEWCMD, 1);
            }
            // Draining here makes the second post ask for itself in the plain case, giving 2;
            // inside the burst the count stays at 0.
            ProcessMessages();
            PostMessage(b, WM_VIEWCMD, 2);
            EXPECT_EQ(requests, inBurst ? 0 : 2);
        }
        // The block has ended and the burst with it, so its single request shows only now.
        EXPECT_EQ(requests, inBurst ? 1 : 2);
        while (ProcessMessages()) {
        }
        EXPECT_EQ(log, (std::vector<Delivery>{{'b', WM_VIEWCMD, 1, 0}, {'b', WM_VIEWCMD, 2, 0}}));
    }
    // The hook refers to the local counter and must go before it does.
    SetMessageWakeup({});
}

} // namespace
} // namespace quorvel::platform
