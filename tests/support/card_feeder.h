#pragma once

// What the tests that drive the virtual sound card share: a feeder thread that runs the card's
// manual clock at a chosen multiple of real time, and a message pump that serves the posts of
// the threads under test until the awaited state holds.

#include "platform/audio/virtual_sound_card.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace quorvel::test {

class CardFeeder {
public:
    CardFeeder() = default;
    CardFeeder(const CardFeeder&) = delete;
    CardFeeder& operator=(const CardFeeder&) = delete;
    ~CardFeeder() { stop(); }

    // Advances `card` by `chunk` frames at a time, paced to `speed` times real time at `rate`.
    // A feeder woken late catches up at once, as a card's buffers would arrive.
    void start(platform::VirtualSoundCard& card, int rate, double speed, int chunk) {
        stop();
        running_.store(true);
        thread_ = std::thread([this, &card, rate, speed, chunk] {
            const auto begin = std::chrono::steady_clock::now();
            std::int64_t frames = 0;
            while (running_.load()) {
                card.Advance(chunk);
                frames += chunk;
                std::this_thread::sleep_until(
                    begin + std::chrono::microseconds(
                                static_cast<std::int64_t>(frames * 1e6 / (rate * speed))));
            }
        });
    }
    void stop() {
        running_.store(false);
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
    std::atomic<bool> running_{false};
};

// Serves messages in slices of `slice` until `done` holds; false when it does not within `limit`.
bool PumpMessagesUntil(const std::function<bool()>& done, std::chrono::seconds limit,
                       std::chrono::milliseconds slice);

} // namespace quorvel::test
