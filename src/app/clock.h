#pragma once

// The main window's clock: the time of day, and a counter that counts down to a time of day or up
// from a start time, changing colour and blinking faster as the target minute comes near, and
// starting the alarm when the countdown ends. The engine runs on a given "now" so that the ticks
// can be driven and checked without a timer; the window shows what a tick returns.

#include "core/global_settings.h"
#include "platform/date_time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace quorvel {

// The clock record's modes.
inline constexpr std::uint16_t kClockOnly = 0;
inline constexpr std::uint16_t kClockCountdown = 1;
inline constexpr std::uint16_t kClockCountUp = 2;
inline constexpr std::uint16_t kClockHidden = 3;

// The counter panel's colours: the colour scheme's window colour (clock only), green while
// counting down, yellow while counting up; blinking swaps green and yellow.
enum class ClockColour { Scheme, Green, Yellow };
inline constexpr std::int32_t kClockGreen = 0x00FF00;  // BGR, as the colour settings keep them
inline constexpr std::int32_t kClockYellow = 0x00FFFF; // BGR

// What one tick shows.
struct ClockView {
    bool toolbarVisible = true; // false in mode 3
    bool counterVisible = false;
    std::string clockText;   // the time of day, "hh:nn"
    std::string counterText; // "hh:nn:ss"
    std::string targetText;  // the target or start time, "hh:nn"
    std::uint16_t mode = kClockOnly;
    ClockColour colour = ClockColour::Scheme;
    bool recoloured = false; // the colour changed with this tick
    bool playAlarm = false;  // the alarm sound (re)starts with this tick
};

// The counting modes tick every 250 ms.
inline constexpr std::int32_t kClockTickMs = 250;
// How far after a minute's start the tick that shows it comes.
inline constexpr std::int32_t kClockMinuteLagMs = 20;

// The time until the next tick, after a tick at `now` that showed `v`: 250 ms while a counter
// runs or the alarm repeats; the time of day alone changes only with the minute, so its next
// tick comes just after the minute's start.
std::int32_t NextClockTickMs(const ClockView& v, platform::TDateTime now);

class TClockEngine {
public:
    explicit TClockEngine(TClockSettings& settings) : settings_(&settings) {}

    // The 250 ms tick.
    ClockView Tick(platform::TDateTime now);
    // A click on the counter: a countdown becomes a count-up, and a count-up starts again from
    // now. The view of the tick that follows at once; nothing in modes 0 and 3.
    std::optional<ClockView> CountClick(platform::TDateTime now);
    // A click on the time of day: the alarm stops after the sound that is playing.
    void Silence() { AlarmActive = 0; }
    // Blinking starts again from the next tick that changes the state of the last minute, and
    // the next tick recolours the counter.
    void Rearm();

    // Non-zero while the alarm repeats; it plays while bit 0 is set.
    std::uint32_t AlarmActive = 0;
    ClockColour Colour() const { return colour_; }

private:
    TClockSettings* settings_;
    bool withinMinute_ = false;
    bool blinkArmed_ = false;
    int blinkCount_ = 0;
    std::int32_t lastMode_ = -1;
    bool force_ = true;
    ClockColour colour_ = ClockColour::Scheme;
};

// The clock dialog's arithmetic.
// The hour and minute the dialog shows for a time: any seconds round the minute up (10:15:01
// shows 10:16); minute 60 is minute 0 of the next hour and hour 24 is 0.
std::pair<int, int> ClockDialogTime(platform::TDateTime t);
// The minute edit's wrap: minute −1 is 59 of the hour before (0 → 23), 60 or more is 0 of the next
// hour (23 → 0).
std::pair<int, int> WrapClockMinute(int hour, int minute);
// The countdown's target for a time of day: the next time the clock shows it after `now`. Empty
// for a time of day that does not exist.
std::optional<platform::TDateTime> NextClockTarget(platform::TDateTime now, int hour, int minute);

// The longest path the clock record keeps for its sound file (bytes).
inline constexpr std::size_t kMaxClockSoundPath = 255;

} // namespace quorvel
