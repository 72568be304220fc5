#pragma once

// Time-window presets in samples: a preset keeps microseconds before and after its sync point
// (time zero, the impulse peak, or the sync position); this turns them into a start and a
// length for a record of n samples and says whether they fit.

#include "core/global_settings.h"

#include <cstdint>
#include <functional>
#include <string>

namespace quorvel {

enum class TimeWindowProblem {
    None,
    TooLong, // the window reaches beyond the record
    Illegal, // start and length end at or before the record's first sample
};

struct TTimeWindowSamples {
    std::int32_t Start = 0;
    std::int32_t Length = 0;
    TimeWindowProblem Problem = TimeWindowProblem::None;
};

// start = round(pre / 10^6 × rate), length = round(post / 10^6 × rate); mode 0 counts from time
// zero, which lies behind the 200-sample pre-roll. Start and length are given in every case.
TTimeWindowSamples ValidateTimeWindow(const TUserWindow& preset, std::int32_t recordLength,
                                      std::int32_t sampleRate);

} // namespace quorvel

namespace quorvel {

// The tool modes of the MLS window's view (radio group of its tool menu).
enum class TTimeTool { Cursor, CutLeft, CutRight, MoveLeft, MoveRight };

// The evaluation window and the cursor, in samples of the record (time zero at sample 200).
struct TTimeWindowState {
    std::int32_t Left = 0;
    std::int32_t Right = 0;
    std::int32_t Cursor = 0;
    bool Editable = true;
};

// The key table of the MLS window for the position keys (Page Up/Down, End, Home, Left, Right,
// T) with the shift-state bits of platform/qt/virtual_keys.h, on a record of n samples. Moves
// the cursor (cursor tool) or the left or right border (move tools); false, with nothing
// changed, for other keys or tools.
bool MoveByKey(std::uint16_t key, int shift, TTimeTool tool, std::int32_t n,
               TTimeWindowState& state);

// The preset that keeps the current window (sync mode 0 time zero, 1 the impulse peak, 2 the
// sync position), in microseconds.
TUserWindow StoreTimeWindow(std::int32_t syncMode, std::int32_t left, std::int32_t right,
                            std::int32_t peakPosition, std::int32_t syncPosition,
                            std::int32_t sampleRate);

// A pixel column of a view that shows samples left..right over `width` pixels.
std::int32_t PixelToSampleIndex(double x, std::int32_t left, std::int32_t right, double width);

// A band drawn with the right mouse button from x0 to x1 on a view of `width` pixels showing
// left..right: the new borders (sorted) when the band is at least `minPixels` wide and its ends
// lie at least `minSamples` apart; otherwise nothing (a narrow band opens the tool menu).
struct TBandBorders {
    bool Valid = false;
    std::int32_t Left = 0;
    std::int32_t Right = 0;
};
TBandBorders BandToBorders(double x0, double x1, double width, std::int32_t left,
                           std::int32_t right, double minPixels = 6, std::int32_t minSamples = 6);

// A delay memory takes the cursor: its delay from time zero in samples (never below -200) and
// the rate it was measured at.
TDelayMemory DelayMemoryAtCursor(std::int32_t cursor, std::int32_t sampleRate);
// A delay memory's menu caption: `text`, a blank, k, ": " and its delay in ms with two decimals
// followed by "ms", or "---" for a memory without a rate.
std::string DelayMemoryCaption(const std::string& text, int k, const TDelayMemory& memory);
// The difference of the latched cursor to the cursor: `differenceText` (language text 22), the
// difference in ms with two decimals and "ms", then `distanceText` (text 23), a blank and the
// distance `distance` gives for it.
std::string CursorDifferenceText(std::int32_t latched, std::int32_t cursor, std::int32_t rate,
                                 const std::string& differenceText, const std::string& distanceText,
                                 const std::function<std::string(double ms)>& distance);

} // namespace quorvel
