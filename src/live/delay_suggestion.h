#pragma once

// The delay search's suggestions: four named slots (largest power over all delays, over delays
// of 0 and more; flattest sum over all delays, over delays of 0 and more), each with its delay in
// ms, the value it was chosen by, whether the live response must be inverted, and a percentage
// against the best slot of its kind. A slot counts only once a search has found a value for it.

#include <cstdint>
#include <string>

namespace quorvel {

inline constexpr double kNoSuggestion = -10000.0;

class TDelaySuggestion {
public:
    static constexpr int kSlots = 4;
    TDelaySuggestion();

    static bool IsValidIndex(int n) { return n >= 1 && n <= kSlots; }
    void SetSlot(int n, bool inverted, double metric, double delayMs, double percent);
    // Marks a slot empty again (a search that found nothing for it).
    void ClearSlot(int n);
    double GetDelayMs(int n) const;
    double GetMetric(int n) const;
    double GetPercent(int n) const;
    bool GetFlag(int n) const;
    bool IsValid(int n) const;
    std::int32_t GetDelaySamples(int n, std::int32_t sampleRate) const;
    std::string FormatSlot(int n, bool withPercent) const;
    std::string DescribeSlot(int n, bool withPercent) const;
    std::string Name(int n) const;

private:
    struct Slot {
        double delayMs = kNoSuggestion;
        double metric = 0.0;
        bool inverted = false;
        bool valid = false;
        std::string name;
        double percent = 0.0;
    };
    Slot slots_[kSlots];
};

// The sixteen results of a search, in the order GetResults hands them out. A pair whose delay is
// still the start value -100 found no value (`found` false).
struct DelaySearchPair {
    double delayMs = -100.0;
    double value = 0.0;
    bool found = false;
};
struct DelaySearchResults {
    DelaySearchPair flatNormal, flatInverted, powerNormal, powerInverted;
    DelaySearchPair flatNormalZ, flatInvertedZ, powerNormalZ, powerInvertedZ;
};

// Fills the store from a search's results: slot 1 the larger power of either polarity over all
// delays, slot 2 the same over delays of 0 and more (percent against slot 1), slot 3 the smaller
// flatness over all delays, slot 4 over delays of 0 and more (percent of slot 3 against it).
// A slot whose pair found nothing is left empty; a percentage against a zero value is no
// number, which FormatSlot shows as "---".
void ChooseDelaySuggestions(const DelaySearchResults& results, TDelaySuggestion& store);

} // namespace quorvel
