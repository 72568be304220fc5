#include "mls/time_window.h"

#include "mls/measurement_run.h"

#include <cmath>

namespace quorvel {

TTimeWindowSamples ValidateTimeWindow(const TUserWindow& preset, std::int32_t recordLength,
                                      std::int32_t sampleRate) {
    TTimeWindowSamples w;
    w.Start = static_cast<std::int32_t>(std::lround(preset.Pre / 1e6 * sampleRate));
    w.Length = static_cast<std::int32_t>(std::lround(preset.Post / 1e6 * sampleRate));
    if (preset.SyncMode == 0) w.Start += kIRPreRoll;
    const bool tooLong =
        preset.SyncMode == 1 ? recordLength < w.Start + w.Length : recordLength < w.Length;
    if (tooLong) w.Problem = TimeWindowProblem::TooLong;
    if (w.Start + w.Length <= 0) w.Problem = TimeWindowProblem::Illegal;
    return w;
}

} // namespace quorvel
