/*
 * Turns a given time and the shared settings record into the view to show, and switches the record
 * from countdown to count-up when the target is reached. The blink state lives in the engine
 * between calls and is counted in ticks, so its speed depends on calling Tick at the pace
 * NextClockTickMs gives for the last view. The free functions at the end do the dialog's time
 * arithmetic and keep no state.
 */
#include "app/clock.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

using namespace platform;

namespace {

// Times are counted in days, so these limits are fractions of a day and compare directly with the
// difference of two times.
constexpr double kMinute = 60.0 / kSecondsPerDay;
constexpr double kHalfMinute = 30.0 / kSecondsPerDay;
constexpr double kFiveSeconds = 5.0 / kSecondsPerDay;

ClockColour modeColour(std::uint16_t mode) {
    if (mode == kClockCountdown) return ClockColour::Green;
    if (mode == kClockCountUp) return ClockColour::Yellow;
    return ClockColour::Scheme;
}

} // namespace

std::int32_t NextClockTickMs(const ClockView& v, TDateTime now) {
    if (v.mode != kClockOnly || v.counterVisible || v.playAlarm) return kClockTickMs;
    const double msOfDay = (now - std::floor(now)) * kSecondsPerDay * 1000.0;
    // At 10:15:30 there are 30000 ms left, which gives 30020; exactly on a minute it is a full
    // 60000. Rounding up and adding the lag keep the tick from coming just before the minute and
    // showing the old one.
    const double left = 60000.0 - std::fmod(msOfDay, 60000.0);
    return static_cast<std::int32_t>(std::ceil(std::clamp(left, 0.0, 60000.0))) + kClockMinuteLagMs;
}

ClockView TClockEngine::Tick(TDateTime now) {
    TClockSettings& s = *settings_;
    ClockView v;
    v.mode = s.Mode;
    if (s.Mode == kClockHidden) {
        v.toolbarVisible = false;
        v.colour = colour_;
        return v;
    }
    v.counterVisible = s.Mode == kClockCountdown || s.Mode == kClockCountUp;
    const ClockColour before = colour_;
    if (v.counterVisible) {
        const double d = std::fabs(s.Time - now);
        const bool within = d < kMinute;
        if (within == withinMinute_) {
            --blinkCount_;
            if (within && blinkArmed_ && blinkCount_ <= 0) {
                colour_ = colour_ == ClockColour::Yellow ? ClockColour::Green : ClockColour::Yellow;
                // At 250 ms a tick, the colour swaps every 1 s, then every 0.5 s inside 30 s and
                // every 0.25 s inside 5 s.
                blinkCount_ = d > kHalfMinute ? 4 : d > kFiveSeconds ? 2 : 1;
            }
        } else {
            // Crossing the one-minute limit in either direction restores the mode's own colour;
            // coming inside arms the blinking, going outside ends it.
            blinkArmed_ = within;
            colour_ = modeColour(s.Mode);
            blinkCount_ = 4;
        }
        withinMinute_ = within;
        if (s.Mode == kClockCountUp) {
            v.counterText = FormatDateTime("hh:nn:ss", now - s.Time);
        } else if (now >= s.Time) {
            // The target is reached (also when a tick came late): the alarm starts and the
            // counter goes on counting up from the target.
            AlarmActive = s.Flags;
            s.Mode = kClockCountUp;
            v.counterText = FormatDateTime("hh:nn:ss", now - s.Time);
        } else {
            const double left = s.Time - now;
            v.counterText = FormatDateTime("hh:nn:ss", left - std::floor(left));
        }
        v.targetText = FormatDateTime("hh:nn", s.Time);
    }
    // Comes after the blinking, so a mode change or a forced recolour wins over a swap made in
    // this same tick.
    if (s.Mode != lastMode_ || force_) {
        force_ = false;
        lastMode_ = s.Mode;
        colour_ = modeColour(s.Mode);
    }
    v.mode = s.Mode;
    v.colour = colour_;
    v.recoloured = colour_ != before;
    v.playAlarm = AlarmActive > 0 && (AlarmActive & 1u) != 0;
    v.clockText = FormatDateTime("hh:nn", now);
    return v;
}

std::optional<ClockView> TClockEngine::CountClick(TDateTime now) {
    TClockSettings& s = *settings_;
    if (s.Mode == kClockCountdown) s.Mode = kClockCountUp;
    if (s.Mode != kClockCountUp) return std::nullopt;
    s.Time = now;
    ClockView v = Tick(now);
    // Must follow Tick, which can arm the blinking because the new start time is 0 s away.
    blinkArmed_ = false;
    force_ = true;
    return v;
}

void TClockEngine::Rearm() {
    blinkArmed_ = true;
    force_ = true;
}

std::pair<int, int> ClockDialogTime(TDateTime t) {
    const std::optional<DateTimeParts> p = DecodeDateTime(t);
    if (!p) return {0, 0};
    int hour = p->hour;
    int minute = p->minute;
    if (p->second > 0 || p->millisecond > 0) ++minute;
    // The minute carries before the hour wraps: 23:59:01 becomes minute 60, then hour 24, then
    // 0:00.
    if (minute >= 60) {
        minute = 0;
        ++hour;
    }
    if (hour >= 24) hour = 0;
    return {hour, minute};
}

std::pair<int, int> WrapClockMinute(int hour, int minute) {
    if (minute < 0) return {hour <= 0 ? 23 : hour - 1, 59};
    if (minute >= 60) return {hour >= 23 ? 0 : hour + 1, 0};
    return {hour, minute};
}

std::optional<TDateTime> NextClockTarget(TDateTime now, int hour, int minute) {
    const std::optional<TDateTime> time = EncodeTime(hour, minute, 0, 0);
    if (!time) return std::nullopt;
    // Today's midnight plus the time of day. At 22:00 a target of 7:00 moves to tomorrow, and a
    // target equal to now moves on by a day.
    TDateTime target = std::floor(now) + *time;
    while (target <= now)
        target += 1.0;
    return target;
}

} // namespace quorvel
