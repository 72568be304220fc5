#pragma once

// What the tests that drive the virtual sound card share: the card on its manual clock with one
// running stream, a feeder thread that runs that clock at a chosen multiple of real time, and a
// message pump that serves the posts of the threads under test until the awaited state holds.

#include "platform/audio/virtual_sound_card.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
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

// The virtual card on its manual clock with a started stream into `callback` (which the card
// calls only while its clock is advanced), and the feeder that advances it.
class ManualCard {
public:
    ManualCard(const platform::VirtualDeviceSettings& device, int rate, int period,
               platform::AudioCallback& callback);
    ManualCard(const ManualCard&) = delete;
    ManualCard& operator=(const ManualCard&) = delete;
    ~ManualCard() { close(); }

    platform::VirtualSoundCard& card() { return *card_; }
    const platform::VirtualSoundCard& card() const { return *card_; }
    void startFeeder(double speed, int chunk) { feeder_.start(*card_, rate_, speed, chunk); }
    void stopFeeder() { feeder_.stop(); }
    // Stops the feeder and the stream.
    void close();

private:
    int rate_;
    std::unique_ptr<platform::VirtualSoundCard> card_;
    std::unique_ptr<platform::AudioStream> stream_;
    CardFeeder feeder_;
};

// Serves messages in slices of `slice` until `done` holds; false when it does not within `limit`.
bool PumpMessagesUntil(const std::function<bool()>& done, std::chrono::seconds limit,
                       std::chrono::milliseconds slice);

} // namespace quorvel::test
