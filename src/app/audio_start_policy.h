#pragma once

// How the main window gets its audio driver running: the start at program start (and after the
// audio set-up), and the restart of a driver that stopped reporting. When the start fails
// because a configured device is gone, or the restart fails at all, the user is offered the
// virtual sound card instead; Yes points the driver's settings at the card and starts once more.
// No loop: a start that fails on the card as well is reported as failed.

#include "app/audio_driver_control.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace quorvel {

// The language texts of the virtual card's offer.
inline constexpr int kTextAudioCaption = 1480;
inline constexpr int kTextOfferVirtualCard = 1481;
inline constexpr int kTextDriverWentSilent = 1482;

struct AudioStartResult {
    AudioStartOutcome outcome; // of the last attempt
    bool virtualCardOffered = false;
    bool virtualCardChosen = false; // the user said Yes
};

class TAudioStartPolicy {
public:
    explicit TAudioStartPolicy(AudioStarter& starter) : starter_(starter) {}

    // The driver start for `audioMode` at `sampleRate`. A negative mode is a start held back
    // (safe start, no driver chosen): nothing starts and audio counts as failed. A failure is
    // logged; a missing device brings the offer.
    AudioStartResult Start(std::int32_t audioMode, std::int32_t sampleRate);
    // The watchdog's restart within `timeout`. Any failure brings the offer, since a driver
    // that went silent and does not come back usually lost its device.
    AudioStartResult RestartSilent(std::int32_t audioMode, std::int32_t sampleRate,
                                   std::chrono::milliseconds timeout);

private:
    // Asks (a Yes/No warning box with `text`) and, on Yes, starts on the virtual card.
    void offerVirtualCard(const std::string& text, std::int32_t audioMode, std::int32_t sampleRate,
                          AudioStartResult& result);

    AudioStarter& starter_;
};

} // namespace quorvel
