#pragma once

// Time-window presets in samples: a preset keeps microseconds before and after its sync point
// (time zero, the impulse peak, or the sync position); this turns them into a start and a
// length for a record of n samples and says whether they fit.

#include "core/global_settings.h"

#include <cstdint>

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
