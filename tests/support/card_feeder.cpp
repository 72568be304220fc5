/*
 * Opens one stream on a manually clocked virtual card, tears it down in order, and pumps messages
 * on the calling thread until a condition holds.
 */
#include "support/card_feeder.h"

#include "platform/messages/window_messages.h"

#include <gtest/gtest.h>

namespace quorvel::test {

ManualCard::ManualCard(const platform::VirtualDeviceSettings& device, int rate, int period,
                       platform::AudioCallback& callback)
    : rate_(rate),
      card_(std::make_unique<platform::VirtualSoundCard>(device, platform::VirtualClock::Manual)) {
    platform::AudioStreamParameters p;
    p.sampleRate = rate;
    p.periodFrames = period;
    auto opened = card_->Open(p, callback);
    stream_ = std::move(opened.stream);
    EXPECT_TRUE(stream_) << opened.error;
    // EXPECT_TRUE does not leave the constructor, so a failed open gets here with a null stream.
    if (stream_) {
        EXPECT_TRUE(stream_->Start());
    }
}

void ManualCard::close() {
    // Joining the feeder thread first ensures it no longer advances the card while the stream goes
    // away.
    feeder_.stop();
    if (stream_) stream_->Stop();
    stream_.reset();
}

bool PumpMessagesUntil(const std::function<bool()>& done, std::chrono::seconds limit,
                       std::chrono::milliseconds slice) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // Checked after `done`, so a state that already holds succeeds even with a zero limit.
        if (std::chrono::steady_clock::now() > deadline) return false;
        platform::ProcessMessages(slice);
    }
    return true;
}

} // namespace quorvel::test
