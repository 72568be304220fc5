/*
 * Converts between the microseconds a window preset stores and sample positions in a record, moves
 * the cursor or a window border by key, and turns a band drawn in pixels into window borders.
 * StoreTimeWindow writes the presets that ValidateTimeWindow turns back into samples. Positions
 * count from the start of the record, so kIRPreRoll is added or subtracted wherever a value counts
 * from time zero. The functions keep nothing between calls, and MoveByKey alone alters an
 * argument, the state it is given.
 */
#include "mls/time_window.h"

#include "mls/measurement_run.h"
#include "platform/number_format.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

TTimeWindowSamples ValidateTimeWindow(const TUserWindow& preset, std::int32_t recordLength,
                                      std::int32_t sampleRate) {
    TTimeWindowSamples w;
    w.Start = static_cast<std::int32_t>(std::lround(preset.Pre / 1e6 * sampleRate));
    w.Length = static_cast<std::int32_t>(std::lround(preset.Post / 1e6 * sampleRate));
    // At 48000 Hz a mode 0 preset with Pre 1000 and Post 20000 gives Start 48 + 200 = 248 and
    // Length 960.
    if (preset.SyncMode == 0) w.Start += kIRPreRoll;
    // In mode 1 Pre counts back from the peak and Post forward from it, so their sum is the
    // window's width; the other modes hold the width in Post alone.
    const bool tooLong =
        preset.SyncMode == 1 ? recordLength < w.Start + w.Length : recordLength < w.Length;
    if (tooLong) w.Problem = TimeWindowProblem::TooLong;
    // Tested last, so Illegal replaces TooLong when both hold.
    if (w.Start + w.Length <= 0) w.Problem = TimeWindowProblem::Illegal;
    return w;
}

} // namespace quorvel

namespace quorvel {

namespace {
constexpr std::uint16_t kPageUp = 0x21, kPageDown = 0x22, kEnd = 0x23, kHome = 0x24, kLeft = 0x25,
                        kRight = 0x27, kKeyT = 'T';
constexpr int kShift = 1, kCtrl = 4;
} // namespace

bool MoveByKey(std::uint16_t key, int shift, TTimeTool tool, std::int32_t n, TTimeWindowState& s) {
    if (tool != TTimeTool::Cursor && tool != TTimeTool::MoveLeft && tool != TTimeTool::MoveRight)
        return false;
    if (key != kPageUp && key != kPageDown && key != kEnd && key != kHome && key != kLeft &&
        key != kRight && key != kKeyT)
        return false;
    // The position is worked on as a 64-bit copy, so adding a step cannot overflow before the
    // result is limited to the record.
    std::int64_t d = tool == TTimeTool::Cursor ? s.Cursor : 0;
    if (tool == TTimeTool::MoveRight) d = s.Right;
    if (tool == TTimeTool::MoveLeft) d = s.Left;
    switch (key) {
    case kPageUp:
        // With n = 1000, 985 goes to 995, while 990 goes to 1000, which the limit below brings
        // back to 999.
        d = d >= n - 10 ? n : d + 10;
        break;
    case kPageDown:
        d = d < 12 ? 1 : d - 10;
        break;
    case kEnd:
        d = s.Left + 1;
        break;
    case kHome:
        d = s.Right - 1;
        break;
    case kLeft:
        // Ctrl is tested first and wins when both bits are set: steps of 100, 10 with Shift,
        // otherwise 1.
        if (shift & kCtrl)
            d = d <= 100 ? 1 : d - 100;
        else if (shift & kShift)
            d = d <= 10 ? 1 : d - 10;
        else
            d = std::max<std::int64_t>(1, d - 1);
        break;
    case kRight:
        if (shift & kCtrl)
            d = d >= n - 100 ? n - 1 : d + 100;
        else if (shift & kShift)
            d = d >= n - 10 ? n - 1 : d + 10;
        else if (d < n)
            d = d + 1;
        break;
    // T ends up here: the position stays, but the steps below still run, so with the cursor tool
    // the window is widened to the cursor and made editable.
    default:
        break;
    }
    // The upper limit comes first, so an empty record (n = 0) ends at 0 and not at -1.
    d = std::min<std::int64_t>(d, n - 1);
    d = std::max<std::int64_t>(d, 0);
    const auto p = static_cast<std::int32_t>(d);
    if (tool == TTimeTool::Cursor) {
        // The window grows to include the cursor.
        if (p < s.Left) s.Left = p;
        if (p > s.Right) s.Right = p;
        s.Editable = true;
    }
    if (s.Right - s.Left > n) {
        const std::int32_t excess = s.Right - s.Left - n;
        if (p <= s.Left)
            s.Right -= excess;
        else
            s.Left += excess;
    }
    if (tool == TTimeTool::Cursor)
        s.Cursor = p;
    else if (tool == TTimeTool::MoveLeft)
        s.Left = std::max(0, p);
    else
        s.Right = p;
    return true;
}

TUserWindow StoreTimeWindow(std::int32_t syncMode, std::int32_t left, std::int32_t right,
                            std::int32_t peakPosition, std::int32_t syncPosition,
                            std::int32_t sampleRate) {
    TUserWindow w{};
    w.SyncMode = syncMode;
    // The conversion divides by the rate; without a positive one just the sync mode is filled in.
    if (sampleRate <= 0) return w;
    const auto us = [sampleRate](double samples) {
        return static_cast<std::int32_t>(std::lround(samples / sampleRate * 1e6));
    };
    switch (syncMode) {
    case 1:
        // The peak counts from time zero, the borders from the record's start. Peak 100 and left
        // 252 give 100 + 200 - 252 = 48 samples, 1000 µs at 48000 Hz.
        w.Pre = us(peakPosition + kIRPreRoll - left);
        w.Post = us(right - peakPosition - kIRPreRoll);
        break;
    case 2:
        w.Pre = us(left - syncPosition);
        w.Post = us(right - left);
        break;
    default:
        w.Pre = us(left - kIRPreRoll);
        w.Post = us(right - left);
    }
    return w;
}

std::int32_t PixelToSampleIndex(double x, std::int32_t left, std::int32_t right, double width) {
    if (width <= 0) return left;
    // Column 250 of 500 over samples 200 to 1200 gives 200 + 500 = 700. x is not limited here, so
    // BandToBorders clamps it first.
    return left + static_cast<std::int32_t>(std::lround(x * (right - left) / width));
}

TBandBorders BandToBorders(double x0, double x1, double width, std::int32_t left,
                           std::int32_t right, double minPixels, std::int32_t minSamples) {
    TBandBorders b;
    if (std::abs(x1 - x0) < minPixels) return b;
    std::int32_t a = PixelToSampleIndex(std::clamp(x0, 0.0, width), left, right, width);
    std::int32_t c = PixelToSampleIndex(std::clamp(x1, 0.0, width), left, right, width);
    if (a > c) std::swap(a, c);
    // A band wide enough in pixels can still cover too few samples: 20 of 1000 pixels over 100
    // samples are 2, below the default of 6.
    if (c - a < minSamples) return b;
    b.Valid = true;
    b.Left = a;
    b.Right = c;
    return b;
}

TDelayMemory DelayMemoryAtCursor(std::int32_t cursor, std::int32_t sampleRate) {
    TDelayMemory m;
    m.Delay = std::max(cursor - kIRPreRoll, -kIRPreRoll);
    m.SampleRate = sampleRate;
    return m;
}

std::string DelayMemoryCaption(const std::string& text, int k, const TDelayMemory& memory) {
    std::string caption = text + " " + std::to_string(k) + ": ";
    // Rate 0 marks an unused memory and would otherwise be divided by.
    if (memory.SampleRate == 0) return caption + "---";
    return caption + platform::FormatFixed(memory.Delay * 1000.0 / memory.SampleRate, 15, 2) + "ms";
}

std::string CursorDifferenceText(std::int32_t latched, std::int32_t cursor, std::int32_t rate,
                                 const std::string& differenceText, const std::string& distanceText,
                                 const std::function<std::string(double ms)>& distance) {
    if (rate <= 0) return {};
    // Positive when the latched cursor lies after the current one: 680 against 200 at 48000 Hz
    // gives 10.00ms.
    const double ms = (latched - cursor) * 1000.0 / rate;
    std::string t =
        differenceText + " " + platform::FormatFixed(ms, 15, 2) + "ms, " + distanceText + " ";
    if (distance) t += distance(ms);
    return t;
}

} // namespace quorvel
