#pragma once

// The arithmetic of the parametric EQ editor, without a widget: the four frequency digits and
// their carries, the bandwidth shown in the editor's unit and back to Q, the editing limits of the
// normal and Rope modes, the crossover types of the X-Over page, and the band list (shelves and
// sections in frequency order) with the entry the editor selects.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

class TEQTrace;

// Band identifiers besides the section indices.
inline constexpr std::int32_t kBandHighShelf = 256;
inline constexpr std::int32_t kBandLowShelf = 257;

// Bandwidth units of the editor.
inline constexpr std::int32_t kUnitQ = 0;
inline constexpr std::int32_t kUnitRelative = 1;
inline constexpr std::int32_t kUnitOctaves = 2;

// Frequencies the editor lets the user set.
inline constexpr double kEditorLowestFrequency = 17.0;
inline constexpr double kEditorHighestFrequency = 22000.0;
inline constexpr std::int32_t kThousandsMax = 22;

struct FrequencyDigits {
    std::int32_t thousands = 1;
    std::int32_t hundreds = 0;
    std::int32_t tens = 0;
    std::int32_t units = 0;
    friend bool operator==(const FrequencyDigits&, const FrequencyDigits&) = default;
};

// The digits of round(f), by integer division (each of the lower three 0..9); the thousands are
// capped at kThousandsMax and a negative f gives all zero.
FrequencyDigits SplitFrequency(double f);
std::int32_t DigitsToFrequency(const FrequencyDigits& d);

// The value shown for a stored Q in `unit` (fc for the octave unit), and back.
double ShownBandwidthFromQ(std::int32_t unit, double q, double fc);
double QFromShownBandwidth(std::int32_t unit, double shown, double fc);
// Half to even at one decimal, as the editor shows a bandwidth.
double RoundOneDecimal(double value);
// The language text of a unit's label (896, 897, 898).
std::int32_t BandwidthUnitText(std::int32_t unit);

struct PeqLimits {
    double gainMin;
    double gainMax;
    double bandwidthMin;
    double bandwidthMax;
    std::int32_t heightBelowStatusBar;
};
PeqLimits EditorLimits(bool rope);

// One step of a wrapping digit (units, tens or hundreds): the digit's new value and how much the
// next higher digit moves. A digit that reached 10 becomes 0 and carries +1, one at -1 becomes 9
// and borrows -1; when the higher digit may not move (`mayCarry` / `mayBorrow` false) the digit
// still wraps and the higher one stays.
struct DigitStep {
    std::int32_t digit;
    std::int32_t higherDelta;
};
DigitStep StepDigit(std::int32_t value, bool mayCarry, bool mayBorrow);

// The crossover types of the X-Over page: text number and item code (high byte the alignment
// group, low byte the order).
struct CrossoverType {
    std::int32_t text;
    std::int32_t code;
};
inline constexpr std::array<CrossoverType, 16> kCrossoverTypes{{{1306, 0},
                                                                {1307, 257},
                                                                {1308, 258},
                                                                {1309, 259},
                                                                {1310, 260},
                                                                {1311, 262},
                                                                {1312, 264},
                                                                {1313, 513},
                                                                {1314, 514},
                                                                {1315, 515},
                                                                {1316, 516},
                                                                {1317, 518},
                                                                {1318, 520},
                                                                {1319, 770},
                                                                {1320, 772},
                                                                {1321, 776}}};
// The alignment the crossover design takes for an item code (0 none).
std::int32_t CrossoverAlignment(std::int32_t code);
std::int32_t CrossoverOrder(std::int32_t code);
// The index in kCrossoverTypes of the type a crossover runs with; an alignment without an entry
// counts as none (index 0).
int CrossoverTypeIndex(std::int32_t alignment, std::int32_t order);

// Section indices in ascending frequency, equal frequencies in section order.
std::vector<int> SectionsByFrequency(const TEQTrace& trace);

struct BandListEntry {
    std::string text;
    std::int32_t id;
};
// The band combo's entries: outside Rope mode the two shelves first, then the sections in
// frequency order.
std::vector<BandListEntry> BuildBandList(const TEQTrace& trace, bool rope);
// The entry to select for `band`: its own entry, else the entry of section 0 (the band then
// becomes 0), else -1.
int BandListSelection(const std::vector<BandListEntry>& entries, std::int32_t& band);

} // namespace quorvel
