/*
 * Turns levels, delays, bin numbers and stored settings into the texts and positions shown beside
 * the transfer-function curves. The functions share no state and need no order of calls. Values
 * that would divide by zero or have no logarithm are caught first and give a placeholder text or
 * 0.
 */
#include "transfer/fft_readouts.h"

#include "core/helpers.h"
#include "core/language_texts.h"
#include "dsp/acoustic_conversions.h"
#include "platform/ini.h"
#include "platform/number_format.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {
constexpr double kMinCursorAxisStart = 5.0;
constexpr std::size_t kMaxLine = 255;
} // namespace

std::string RangeReadoutText(const RangeReadoutArgs& a) {
    // The negated test also catches a NaN centre. Past it, a positive bandwidth implies a positive
    // centre, so the CF and FQ2 branches need no check of their own.
    if (a.bandwidth > 0.0 && !(a.centre > 0.0)) return "---";
    std::string r =
        platform::Concat(" ", LanguageText(1065), ": ",
                         platform::FormatNumber(a.cursorLevel - a.rangeLevel, 4, 2), "dB");
    if (a.bandwidth > 0.0 && a.cuinfMode == 1) r += ", CF: " + FormatFrequency(0, a.centre);
    if (a.bandwidth > 0.0 && a.cuinfMode == 2) r += ", FQ2: " + FormatFrequency(0, a.edge);
    if (a.centre > 0.0) {
        if (a.aci & 2) r += ", BW: " + platform::FormatNumber(a.bandwidth / a.centre, 3, 2);
        if (a.aci & 1)
            r += ", Q: " + platform::FormatNumber(BandwidthHzToQ(a.centre, a.bandwidth), 3, 2);
        if (a.aci & 4)
            r += ", " + LanguageText(895) + ": " +
                 platform::FormatNumber(BandwidthHzToOctaves(a.centre, a.bandwidth), 3, 2);
    }
    return r;
}

DelayInfoLines DelayInfoText(const TMessInfo& h) {
    DelayInfoLines lines;
    const bool inverted = h.Inverted != 0;
    // The polarity of the curve: "inverted" only when its header says so.
    const std::string note = LanguageText(inverted ? 816 : 815);
    // Keeps a zero rate out of the division below. A delay of 480 samples at 48000 Hz gives 480 /
    // 48000 · 1000 = 10 ms.
    if (h.SampleRate <= 0 || h.Delay == kNoDelay) {
        lines.delay = LanguageText(814) + ": ---";
        lines.distance = "(---), " + note;
    } else {
        const double ms = static_cast<double>(h.Delay) / h.SampleRate * 1000.0;
        lines.delay =
            LanguageText(814) + ": " + platform::FormatFixed(ms, 5, 2) + LanguageText(792);
        lines.distance = platform::Concat("(", FormatDelayAsDistance(ms), "), ", note);
    }
    if (lines.distance.size() > kMaxLine) lines.distance.resize(kMaxLine);
    return lines;
}

double LinearPeakFrequency(std::int32_t index, std::int32_t sampleRate, std::int32_t curveLength) {
    if (curveLength <= 0 || sampleRate <= 0) return 0.0;
    // The cast comes first so that the product is formed in double: bin 50000 at 48000 Hz is
    // 2.4e9, too large for 32 bits.
    return static_cast<double>(index) * sampleRate / curveLength;
}

std::int32_t CursorColumn(double f, double lowFFT, double xScale) {
    if (!(lowFFT > kMinCursorAxisStart) || !(f > 0.0)) return 0;
    // With lowFFT 20, xScale 100 and f 200, ln(10) · 100 = 230.26 gives column 230. An f below
    // lowFFT gives a negative column.
    return static_cast<std::int32_t>(platform::Round(std::log(f / lowFFT) * xScale));
}

FftSectionSettings ReadFftSection(const std::string& iniFile) {
    platform::IniFile ini(iniFile);
    FftSectionSettings s;
    s.RangeDB = ini.ReadInteger("FFT", "RANGE", 60);
    // A stored range below 1 becomes 20, not the 60 used for an absent key.
    if (s.RangeDB < 1) s.RangeDB = 20;
    s.GridStepDB = ini.ReadInteger("FFT", "Gap", 5);
    if (s.GridStepDB < 1) s.GridStepDB = 1;
    s.PhaseOn = ini.ReadBool("FFT", "PHASE AN", false);
    s.Flip = ini.ReadBool("FFT", "FLIP", false);
    return s;
}

std::int32_t AutoGridStep(std::int32_t rangeDB) {
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(platform::Round(rangeDB / 10.0)));
}

double AcceptedCursorBand(double value) {
    const auto r = platform::Round(value);
    // 5.6 is accepted as 6 and 4 gives −1. Since 0 is a valid band, only a negative result means
    // refusal.
    return r == 0 || r == 3 || r == 6 || r == 10 ? static_cast<double>(r) : -1.0;
}

} // namespace quorvel
