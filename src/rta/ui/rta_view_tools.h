#pragma once

// The live analyser's view tools on its menus: the EQ editor, the range cursor (a level band of +/-
// 3, 6 or 10 dB around the cursor's level, or one line at it), the time reference of the
// group-delay display (whole response, window or peak) and the low limit of the two shortest
// transfer blocks.

#include <cstdint>
#include <optional>

namespace quorvel {

class TRTA;

// The low limit in samples: round(fs / 1000 * ms), 0 when off; nothing without a sample rate.
std::optional<std::int32_t> LowLimitSamples(std::int32_t sampleRate, std::int32_t ms);

// The range-cursor item the stored choice checks (1 centre, 3, 6, 10; anything else clear).
double RangeCursorFromSetting(double stored);

class TRTAViewTools {
public:
    explicit TRTAViewTools(TRTA& owner);

    void ConnectCommands();

    // "aPEQ": the EQ editor of the EQ curve, opened or brought to the front.
    void OpenPeqEditor();

    // The range cursor's half width in dB (-1 none).
    double RangeCursorDb() const { return rangeCursorDb_; }
    void SetRangeCursor(double db);
    // The group-delay time reference (0 whole, 1 window, 2 peak).
    void SetGroupDelayReference(std::int32_t mode);
    // "LowLimit" in ms (0 off), handed to the band threads in samples.
    void SetLowLimit(std::int32_t ms);
    void ApplyLowLimit();

    void UpdateChecks();

private:
    TRTA& owner_;
    double rangeCursorDb_ = -1.0;
};

} // namespace quorvel
