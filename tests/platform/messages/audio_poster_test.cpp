#include "platform/messages/audio_poster.h"

#include "platform/sync/synchronize.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace quorvel::platform {
namespace {

constexpr MessageId kTestMessage = WM_APP + 77;

class AudioPosterTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUiThread();
        window_ = RegisterWindow([this](MessageId msg, WParam w, LParam l) -> MessageResult {
            if (msg == kTestMessage) received_.push_back({static_cast<int>(w), l});
            return 0;
        });
    }
    void TearDown() override { UnregisterWindow(window_); }

    struct Got {
        int producer;
        LParam sequence;
    };
    WindowHandle window_ = kNoWindow;
    std::vector<Got> received_;
};

TEST_F(AudioPosterTest, ManyAudioThreadsPostInTheirOrderAndThePumpSeesEveryMessage) {
    // Four producers push at once, as several drivers' threads would; a message is never lost and
    // each producer's messages arrive in the order it pushed them.
    constexpr int kProducers = 4;
    constexpr int kEach = 3000;
    std::vector<std::thread> producers;
    std::atomic<int> refused{0};
    std::atomic<bool> giveUp{false};
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach && !giveUp.load(); ++i) {
                while (!PostFromAudioThread(window_, kTestMessage, static_cast<WParam>(p), i)) {
                    ++refused; // full for a moment: the poster catches up
                    if (giveUp.load()) return;
                    std::this_thread::yield();
                }
            }
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (received_.size() < static_cast<std::size_t>(kProducers * kEach) &&
           std::chrono::steady_clock::now() < deadline)
        ProcessMessages(std::chrono::milliseconds(10));
    giveUp.store(true);
    for (auto& t : producers)
        t.join();
    while (ProcessMessages()) {
    }
    ASSERT_EQ(received_.size(), static_cast<std::size_t>(kProducers * kEach));
    std::vector<LParam> next(kProducers, 0);
    for (const Got& g : received_) {
        ASSERT_EQ(g.sequence, next[static_cast<std::size_t>(g.producer)]) << g.producer;
        ++next[static_cast<std::size_t>(g.producer)];
    }
}

TEST_F(AudioPosterTest, APumpIsNotHeldUpByThePosterWaitingOutAFullQueue) {
    // The window's queue is full, so the poster thread waits with a pushed message; the pump that
    // would make room must still get through (it once waited for the poster's lock for good).
    for (std::size_t i = 0; i < kMaxPostedMessages; ++i)
        ASSERT_TRUE(PostMessage(window_, kTestMessage, 1, static_cast<LParam>(i)));
    ASSERT_TRUE(PostFromAudioThread(window_, kTestMessage, 2, 0));
    // Give the poster thread the chance to find the queue full and start waiting; the test
    // passes whether or not it did, and hung before the mend when it had.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (received_.size() < kMaxPostedMessages + 1 && std::chrono::steady_clock::now() < deadline)
        ProcessMessages(std::chrono::milliseconds(10));
    ASSERT_EQ(received_.size(), kMaxPostedMessages + 1);
    EXPECT_EQ(received_.back().producer, 2);
}

TEST_F(AudioPosterTest, APumpAfterAPushDeliversItAtOnce) {
    ASSERT_TRUE(PostFromAudioThread(window_, kTestMessage, 9, 1));
    while (ProcessMessages()) {
    }
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].producer, 9);
}

TEST_F(AudioPosterTest, ATinyRingLosesNothingItAcceptedAndNeverBlocks) {
    // A ring of four cells pushed into far faster than its thread posts: pushes that find it
    // full are refused at once (the loop ends), and every accepted message arrives.
    AudioPoster poster(4);
    EXPECT_TRUE(poster.Push({kNoWindow, kTestMessage, 0, 0})); // dropped, always accepted
    int accepted = 0;
    for (int i = 0; i < 10000; ++i)
        accepted += poster.Push({window_, kTestMessage, 5, i}) ? 1 : 0;
    EXPECT_GE(accepted, 4);
    poster.Drain();
    while (ProcessMessages()) {
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (poster.Queued() > 0 && std::chrono::steady_clock::now() < deadline) {
        poster.Drain();
        ProcessMessages(std::chrono::milliseconds(5));
    }
    while (ProcessMessages()) {
    }
    EXPECT_EQ(received_.size(), static_cast<std::size_t>(accepted));
}

TEST_F(AudioPosterTest, ABatchPostsOnItsFlushWithoutWakingThePosters) {
    // Pushes inside a batch wake no poster thread: the flush posts them on the batch's thread,
    // for two posters alike; without a batch every push wakes its poster. Every message arrives,
    // each poster's in order.
    AudioPoster first;
    AudioPoster second;
    {
        PostingBatch batch;
        for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE(first.Push({window_, kTestMessage, 1, i}));
            ASSERT_TRUE(second.Push({window_, kTestMessage, 2, i}));
        }
        EXPECT_EQ(first.Queued(), 10u);
        batch.Flush();
        EXPECT_EQ(first.Queued(), 0u);
        EXPECT_EQ(second.Queued(), 0u);
        ASSERT_TRUE(first.Push({window_, kTestMessage, 1, 10}));
        EXPECT_EQ(first.Queued(), 1u);
    } // the end of the batch posts the push after the flush
    EXPECT_EQ(first.Queued(), 0u);
    EXPECT_EQ(first.Wakeups(), 0u);
    EXPECT_EQ(second.Wakeups(), 0u);
    for (int i = 11; i < 14; ++i)
        ASSERT_TRUE(first.Push({window_, kTestMessage, 1, i}));
    EXPECT_EQ(first.Wakeups(), 3u);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (received_.size() < 24 && std::chrono::steady_clock::now() < deadline)
        ProcessMessages(std::chrono::milliseconds(10));
    ASSERT_EQ(received_.size(), 24u);
    std::vector<LParam> next(3, 0);
    for (const Got& g : received_) {
        ASSERT_EQ(g.sequence, next[static_cast<std::size_t>(g.producer)]) << g.producer;
        ++next[static_cast<std::size_t>(g.producer)];
    }
    EXPECT_EQ(next[1], 14);
    EXPECT_EQ(next[2], 10);
}

TEST_F(AudioPosterTest, ABatchFlushIntoAFullQueueLeavesTheRestToThePoster) {
    // The window's queue is full: the flush cannot post, so it wakes the poster thread, which
    // waits the queue out; nothing is lost.
    for (std::size_t i = 0; i < kMaxPostedMessages; ++i)
        ASSERT_TRUE(PostMessage(window_, kTestMessage, 1, static_cast<LParam>(i)));
    AudioPoster poster;
    {
        PostingBatch batch;
        ASSERT_TRUE(poster.Push({window_, kTestMessage, 2, 0}));
    }
    EXPECT_EQ(poster.Wakeups(), 1u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (received_.size() < kMaxPostedMessages + 1 && std::chrono::steady_clock::now() < deadline)
        ProcessMessages(std::chrono::milliseconds(10));
    ASSERT_EQ(received_.size(), kMaxPostedMessages + 1);
    EXPECT_EQ(received_.back().producer, 2);
}

} // namespace
} // namespace quorvel::platform
