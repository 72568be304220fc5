/*
 * Holds the rules by which the live analyser's display values are read, changed and offered in
 * menus. The getters and setters of RTAValues choose the stored field by liveMode, and several
 * modes share one field. The setters write straight into the referenced settings and report
 * through RTAValueEffects what the caller still has to do; they redraw and restart nothing
 * themselves. SetRange can pass on to AutoScaleStep and from there to SetScaleStep, with the
 * effects merged. The free functions build preset lists and compute single values without touching
 * the settings.
 */
#include "rta/rta_values.h"

#include "core/language_texts.h"
#include "live/live_analyser_data.h"
#include "platform/number_format.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quorvel {
namespace {

// Relies on the band modes having consecutive numbers from kModeRta10 to kModeRta32.
bool isBand(std::int32_t mode) {
    return mode >= kModeRta10 && mode <= kModeRta32;
}

std::int32_t roundInt(double x) {
    return static_cast<std::int32_t>(platform::Round(x));
}

} // namespace

std::int32_t RTAValues::Range() const {
    switch (liveMode) {
    case kModeFFT:
        return p.fftRange;
    case kModeTransfer:
        return p.transferRange;
    case kModeImpedance:
        return s.ImpedanceRange;
    case kModeMixed:
        return s.MixedRange;
    case kModeImpulse:
        return 0;
    // The band modes land here, as does a mode number not listed above; SetRange has the same
    // default, so reading and storing agree.
    default:
        return p.bandRange;
    }
}

std::int32_t RTAValues::ScaleStep() const {
    return liveMode == kModeTransfer    ? s.TransferScaleStep
           : liveMode == kModeImpedance ? s.ImpedanceScaleStep
                                        : s.FFTScaleStep;
}

// The transfer, impedance and impulse modes have no stored top level and report 0.
std::int32_t RTAValues::TopLevel() const {
    if (liveMode == kModeFFT) return p.fftTopLevel;
    if (isBand(liveMode)) return p.bandTopLevel;
    if (liveMode == kModeMixed) return s.TopLevelMixed;
    return 0;
}

std::int32_t RTAValues::Averages() const {
    switch (liveMode) {
    case kModeFFT:
    case kModeMixed:
        return s.FFTAverages;
    case kModeTransfer:
        return s.TransferAverages;
    case kModeImpedance:
        return s.ImpedanceAverages;
    case kModeImpulse:
        return 0;
    default:
        return s.BandAverages;
    }
}

// The graph shows the stored range of its mode, so a change is stored at once; `store` only
// matters while a mode switch is under way, when the value belongs to the mode being left.
RTAValueEffects RTAValues::SetRange(std::int32_t value, bool store, bool force) {
    RTAValueEffects e;
    // `force` runs the effects even when the value equals the stored one, for instance to have the
    // grid step worked out again.
    if (value != Range() || force) {
        if (store || runningMode == liveMode) {
            switch (liveMode) {
            case kModeFFT:
                p.fftRange = value;
                break;
            case kModeTransfer:
                p.transferRange = value;
                break;
            case kModeImpedance:
                s.ImpedanceRange = value;
                break;
            case kModeMixed:
                s.MixedRange = value;
                break;
            case kModeImpulse:
                break;
            default:
                p.bandRange = value;
                break;
            }
        }
        e.changed = true;
        // This has to follow the store, because AutoScaleStep reads the range back through
        // Range(). While a mode switch is under way and `store` is false, it therefore works from
        // the range already stored.
        if (autoGridStep)
            e |= AutoScaleStep();
        else
            e.background = true;
    }
    // Asked for even when the value did not change.
    e.relayout = true;
    return e;
}

RTAValueEffects RTAValues::SetScaleStep(std::int32_t value) {
    RTAValueEffects e;
    if (liveMode == kModeImpulse) return e;
    // Keeps the step at 1 or more, also when AutoScaleStep rounds a small range down to 0.
    value = std::max(value, 1);
    if (liveMode == kModeTransfer)
        s.TransferScaleStep = value;
    else if (liveMode == kModeImpedance)
        s.ImpedanceScaleStep = value;
    else
        s.FFTScaleStep = value;
    e.changed = true;
    e.background = true;
    return e;
}

RTAValueEffects RTAValues::AutoScaleStep() {
    // The transfer range is shown as plus and minus, so a fifth of it makes ten steps over the
    // full height: ±30 dB gives 6. The other modes take a tenth, so 80 dB gives 8.
    const std::int32_t step = liveMode == kModeTransfer    ? roundInt(Range() / 5.0)
                              : liveMode == kModeImpedance ? roundInt(s.ImpedanceRange / 10.0)
                                                           : roundInt(Range() / 10.0);
    RTAValueEffects e;
    if (step != ScaleStep()) e |= SetScaleStep(step);
    e.background = true;
    return e;
}

RTAValueEffects RTAValues::SetTopLevel(std::int32_t value, bool store) {
    RTAValueEffects e;
    // While liveMode and runningMode differ, nothing is stored unless `store` asks for it; the
    // effects are returned either way.
    if (store || runningMode == liveMode) {
        if (liveMode == kModeFFT)
            p.fftTopLevel = value;
        else if (isBand(liveMode))
            p.bandTopLevel = value;
        else if (liveMode == kModeMixed)
            s.TopLevelMixed = value;
    }
    e.changed = true;
    e.relayout = true;
    return e;
}

RTAValueEffects RTAValues::SetLevelLimit(std::int32_t dB) {
    RTAValueEffects e;
    if (dB == s.LevelLimit) return e;
    const std::int32_t old = s.LevelLimit;
    s.LevelLimit = dB;
    e.changed = true;
    if (liveMode == kModeTransfer) {
        // The threads get the new limit whichever way it moved, but the averages restart only when
        // it rises: -60 to -40 restarts them, -40 to -60 does not.
        e.refreshThreads = true;
        // Lines below the new limit are in the averages already: they start afresh.
        e.restart = dB > old;
    }
    if (liveMode == kModeFFT || liveMode == kModeMixed) e.relayout = true;
    return e;
}

RTAValueEffects RTAValues::SetAverages(std::int32_t value) {
    RTAValueEffects e;
    // The transfer mode needs at least two averages, the others at least one.
    value = std::clamp(value, liveMode == kModeTransfer ? 2 : 1, kMaxAverages);
    e.changed = true;
    if (liveMode == kModeTransfer) {
        s.TransferAverages = value;
        // Restarts on every call in the transfer mode, even with an unchanged count.
        e.restart = true;
    } else if (isBand(liveMode)) {
        // Compared before the store, since afterwards old and new would be equal. Going from 16 to
        // 8 restarts the averages; going from 8 to 32 lets them grow on.
        e.restart = value < s.BandAverages;
        s.BandAverages = value;
    } else if (liveMode == kModeImpedance) {
        e.restart = value < s.ImpedanceAverages;
        s.ImpedanceAverages = value;
    } else if (liveMode != kModeImpulse) {
        // The mixed mode shares the count of the FFT mode but does not restart when it is lowered.
        e.restart = value < s.FFTAverages && liveMode != kModeMixed;
        s.FFTAverages = value;
    }
    return e;
}

bool RTAValues::Adding() const {
    return liveMode == kModeTransfer ? s.AddTrans : s.Add;
}

RTAValueEffects RTAValues::ChooseAverages(std::int32_t value) {
    RTAValueEffects e = SetAverages(value);
    if (Adding()) {
        (liveMode == kModeTransfer ? s.AddTrans : s.Add) = false;
        // Ending unlimited adding restarts the averages even where SetAverages alone would not, as
        // with a raised count.
        e.restart = true;
    }
    return e;
}

RTAValueEffects RTAValues::ToggleAdding() {
    bool& flag = liveMode == kModeTransfer ? s.AddTrans : s.Add;
    flag = !flag;
    RTAValueEffects e;
    e.changed = true;
    e.restart = true;
    return e;
}

RTAValueEffects RTAValues::SetTransferAveraging(std::int32_t kind) {
    RTAValueEffects e;
    // Choosing the kind already in use changes nothing, so the running averages are kept.
    if (kind == s.TransferAveraging || kind < 0 || kind > 1) return e;
    s.TransferAveraging = kind;
    // The RMS average has no phase to show on its own.
    if (kind == 0) s.FullPhase = false;
    e.changed = true;
    e.restart = true;
    e.relayout = true;
    return e;
}

std::int32_t RTAValues::LevelOffset() const {
    if (liveMode == kModeTransfer) return s.LevelOffsetTransfer;
    if (isBand(liveMode)) return s.LevelOffsetRTA;
    return s.LevelOffsetFFT;
}

// The impedance and impulse modes store nothing here, though `changed` is still reported.
RTAValueEffects RTAValues::SetLevelOffset(double dB) {
    const std::int32_t x = roundInt(dB);
    if (liveMode == kModeTransfer)
        s.LevelOffsetTransfer = x;
    else if (isBand(liveMode))
        s.LevelOffsetRTA = x;
    else if (liveMode == kModeFFT || liveMode == kModeMixed)
        s.LevelOffsetFFT = x;
    RTAValueEffects e;
    e.changed = true;
    return e;
}

std::int32_t AutoGainOffset(std::int32_t liveMode, double peak, double reference,
                            double calibration, std::int32_t current) {
    // Guards the logarithm and the division below; the negated tests also catch NaN.
    if (!(peak > 0.0) || !(reference > 0.0)) return current;
    if (liveMode != kModeTransfer) return 0;
    // The sign is turned because the offset has to cancel the level: peak 2 over reference 1 is
    // about 6.02 dB, so with calibration 0 the offset is -6.
    return -roundInt(20.0 * std::log10(peak / reference) + calibration);
}

std::vector<RTAPreset> OverlayGainPresets() {
    std::vector<RTAPreset> out;
    for (const int v : {40, 20, 0, -20, -40}) {
        std::string caption = std::to_string(v) + " dB";
        if (v > 0) caption.insert(caption.begin(), '+');
        out.push_back({v, caption});
    }
    return out;
}

std::vector<RTAPreset> RangePresets(std::int32_t runningMode, const std::string& ohms) {
    std::vector<RTAPreset> out;
    if (runningMode == kModeFFT || isBand(runningMode) || runningMode == kModeMixed) {
        for (const int v : {5, 10, 20, 40, 60, 80, 100}) {
            std::string t = std::to_string(v);
            // Pads the number to three characters so the captions line up. The subtraction is
            // unsigned, so a preset of four digits would wrap to a huge length; the ± captions
            // below allow two digits.
            out.push_back({v, std::string(3 - t.size(), ' ') + t + " dB"});
        }
    } else if (runningMode == kModeImpedance) {
        for (const int v : {10, 20, 50, 70, 100, 150, 200})
            out.push_back({v, std::to_string(v) + " " + ohms});
    } else {
        for (const int v : {4, 10, 20, 30, 40, 50, 60}) {
            std::string t = std::to_string(v);
            out.push_back({v, "+/- " + std::string(2 - t.size(), ' ') + t + " dB"});
        }
    }
    return out;
}

std::vector<RTAPreset> GapPresets(std::int32_t range, bool staticGap, std::int32_t liveMode,
                                  const std::string& ohms) {
    const auto caption = [&](std::int32_t tag) {
        return std::to_string(tag) + (liveMode == kModeImpedance ? " " + ohms : " dB");
    };
    std::vector<RTAPreset> out;
    if (staticGap) {
        constexpr std::array<int, 9> tags{1, 2, 3, 5, 6, 10, 12, 18, 20};
        constexpr std::array<int, 9> above{2, 4, 6, 10, 12, 20, 24, 36, 40};
        // `above` is twice the tag, so a step is offered when more than two of it fit in the
        // range: at range 20 the step 6 is visible, and 10 is not because 20 is not above 20.
        for (std::size_t i = 0; i < tags.size(); ++i)
            out.push_back({tags[i], caption(tags[i]), range > above[i]});
        return out;
    }
    constexpr std::array<double, 7> divisors{15, 10, 7, 5, 4, 3, 2};
    std::int32_t previous = 0;
    for (const double d : divisors) {
        const std::int32_t tag = roundInt(range / d);
        // Small ranges round several divisors to the same step, and hiding what is not above the
        // largest so far removes zeros and duplicates. Range 4 gives 0, 0, 1, 1, 1, 1, 2, of which
        // the first 1 and the 2 are visible.
        out.push_back({tag, caption(tag), tag > previous});
        previous = std::max(previous, tag);
    }
    // Two hidden entries bring the list to nine, the same length as the static one.
    out.push_back({18, caption(18), false});
    out.push_back({20, caption(20), false});
    return out;
}

std::vector<RTAPreset> TopLevelPresets(bool useRefDb, std::int32_t liveMode) {
    std::vector<RTAPreset> out;
    const bool absolute =
        useRefDb && (liveMode == kModeFFT || isBand(liveMode) || liveMode == kModeMixed);
    if (absolute) {
        constexpr std::array<int, 8> tags{140, 120, 100, 90, 80, 60, 40, 20};
        for (const int t : tags) {
            const std::string v = std::to_string(t);
            out.push_back({t, std::string(3 - v.size(), ' ') + v + " dB"});
        }
        // Hidden entries fill this list to ten, as many as the relative list below has, so both
        // kinds fit the same menu size.
        out.push_back({-40, "", false});
        out.push_back({-50, "", false});
        return out;
    }
    for (const int t : {140, 120, 100})
        out.push_back({t, "", false});
    out.push_back({5, "+5 dB"});
    for (const int t : {0, -10, -20, -30, -40, -50})
        out.push_back({t, std::to_string(t) + " dB"});
    return out;
}

std::string CoherenceThresholdText(std::int32_t percent) {
    // Zero and negative thresholds show a language text in place of a number, with a different
    // text for each.
    if (percent >= 1) return std::to_string(percent) + "%";
    return LanguageText(percent < 0 ? 859 : 135);
}

std::int32_t KeepImpulsePosition(std::int32_t position, std::int32_t oldSize,
                                 std::int32_t newSize) {
    if (position <= 0 || oldSize == newSize) return position;
    // Positions are measured from a quarter of the view's length, and that distance is kept. Going
    // from 16384 to 32768 samples, 5000 becomes 5000 - 4096 + 8192 = 9096. Going from 16384 to
    // 8192, position 1000 would become -1048, so the result is -1.
    const double x = position - oldSize / 4.0 + newSize / 4.0;
    return x > 0.0 && x < newSize ? roundInt(x) : -1;
}

} // namespace quorvel
