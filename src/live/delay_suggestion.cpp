/*
 * Stores the outcome of a delay search in four slots and turns them into text for display.
 * ChooseDelaySuggestions picks the better polarity for each slot and writes it through Fill, which
 * sets or empties the slot. Slot numbers run from 1 to 4, and a number outside that range is
 * ignored or answered with a neutral value. The percentages of slots 2 and 4 depend on slots 1 and
 * 3 having been filled first.
 */
#include "live/delay_suggestion.h"

#include "core/language_texts.h"
#include "platform/number_format.h"

#include <cmath>
#include <limits>

namespace quorvel {

TDelaySuggestion::TDelaySuggestion() {
    const std::string zero = ", " + LanguageText(1373);
    slots_[0].name = LanguageText(1367);
    slots_[1].name = LanguageText(1367) + zero;
    slots_[2].name = LanguageText(1368);
    slots_[3].name = LanguageText(1368) + zero;
}

void TDelaySuggestion::SetSlot(int n, bool inverted, double metric, double delayMs,
                               double percent) {
    if (!IsValidIndex(n)) return;
    Slot& s = slots_[n - 1];
    s.inverted = inverted;
    s.metric = metric;
    s.delayMs = delayMs;
    s.percent = percent;
    s.valid = true;
}

// Restores the starting values but keeps the name, which is set once in the constructor, so
// DescribeSlot can still label an empty slot.
void TDelaySuggestion::ClearSlot(int n) {
    if (!IsValidIndex(n)) return;
    Slot& s = slots_[n - 1];
    s.inverted = false;
    s.metric = 0.0;
    s.delayMs = kNoSuggestion;
    s.percent = 0.0;
    s.valid = false;
}

double TDelaySuggestion::GetDelayMs(int n) const {
    return IsValidIndex(n) ? slots_[n - 1].delayMs : kNoSuggestion;
}
// An empty slot answers 0.0 and a bad index kNoSuggestion, so neither value replaces a call to
// IsValid.
double TDelaySuggestion::GetMetric(int n) const {
    return IsValidIndex(n) ? slots_[n - 1].metric : kNoSuggestion;
}
double TDelaySuggestion::GetPercent(int n) const {
    return IsValidIndex(n) ? slots_[n - 1].percent : 0.0;
}
bool TDelaySuggestion::GetFlag(int n) const {
    return IsValidIndex(n) && slots_[n - 1].inverted;
}
bool TDelaySuggestion::IsValid(int n) const {
    return IsValidIndex(n) && slots_[n - 1].valid;
}
std::string TDelaySuggestion::Name(int n) const {
    return IsValidIndex(n) ? slots_[n - 1].name : std::string();
}

std::int32_t TDelaySuggestion::GetDelaySamples(int n, std::int32_t sampleRate) const {
    // The 0 for an empty slot looks the same as a real delay of 0, so callers that must tell them
    // apart need IsValid. As an example of the conversion, 2.5 ms at 48000 Hz gives 120 samples.
    if (!IsValid(n)) return 0;
    return static_cast<std::int32_t>(std::nearbyint(0.001 * slots_[n - 1].delayMs * sampleRate));
}

std::string TDelaySuggestion::FormatSlot(int n, bool withPercent) const {
    if (!IsValid(n)) return "---";
    const Slot& s = slots_[n - 1];
    std::string text = platform::FormatFixed(s.delayMs, 6, 3) + "ms";
    if (s.inverted) text += " (" + LanguageText(1001) + ")";
    // The finite test has to come before the conversion, because turning a NaN into an integer is
    // undefined.
    if (withPercent)
        text = LanguageText(1373) + ": " + text + ", " +
               (std::isfinite(s.percent)
                    ? std::to_string(static_cast<long long>(std::nearbyint(s.percent))) + "%"
                    : std::string("---"));
    return text;
}

std::string TDelaySuggestion::DescribeSlot(int n, bool withPercent) const {
    if (!IsValidIndex(n)) return "Invalid ID: " + std::to_string(n);
    return slots_[n - 1].name + ": " + FormatSlot(n, withPercent);
}

namespace {

// value · 100 / reference; no number (shown as "---") when the reference is 0 or either is not
// a number.
double Percent(double value, double reference) {
    const double p = value * 100.0 / reference;
    return reference != 0.0 && std::isfinite(p) ? p : std::numeric_limits<double>::quiet_NaN();
}

// The percentage is worked out by the caller even when the pair found nothing; it is then dropped
// with the rest of the slot.
void Fill(TDelaySuggestion& store, int slot, const DelaySearchPair& pair, bool inverted,
          double percent) {
    if (pair.found)
        store.SetSlot(slot, inverted, pair.value, pair.delayMs, percent);
    else
        store.ClearSlot(slot);
}

} // namespace

void ChooseDelaySuggestions(const DelaySearchResults& r, TDelaySuggestion& store) {
    // Slot 1: equal powers give the normal polarity.
    const bool inv1 = r.powerInverted.value > r.powerNormal.value;
    const DelaySearchPair& p1 = inv1 ? r.powerInverted : r.powerNormal;
    // Slot 1 is the yardstick of its kind, hence 100. With powers of 10 normal and 12 inverted it
    // stores 12 with the inverted flag set.
    Fill(store, 1, p1, inv1, 100.0);
    // Slot 3: equal flatness gives the inverted polarity.
    const bool norm3 = r.flatNormal.value < r.flatInverted.value;
    const DelaySearchPair& p3 = norm3 ? r.flatNormal : r.flatInverted;
    Fill(store, 3, p3, !norm3, 100.0);
    // Slot 2: equal powers give the inverted polarity.
    const bool norm2 = r.powerNormalZ.value > r.powerInvertedZ.value;
    const DelaySearchPair& p2 = norm2 ? r.powerNormalZ : r.powerInvertedZ;
    // Reads slot 1 back from the store, so it must follow that Fill or it would compare with an
    // earlier search. A power of 9 against 12 gives 75. An empty slot 1 passes 0 as the reference,
    // which yields no number.
    Fill(store, 2, p2, !norm2, Percent(p2.value, store.IsValid(1) ? store.GetMetric(1) : 0.0));
    // Slot 4.
    const bool norm4 = r.flatNormalZ.value < r.flatInvertedZ.value;
    const DelaySearchPair& p4 = norm4 ? r.flatNormalZ : r.flatInvertedZ;
    // Smaller is better for flatness, so the ratio is turned round: slot 3 at 2.0 against 2.5 here
    // gives 80. Slot 3 must already hold this search's value.
    Fill(store, 4, p4, !norm4, Percent(store.IsValid(3) ? store.GetMetric(3) : 0.0, p4.value));
}

} // namespace quorvel
