/*
 * Maps band numbers to centre frequencies, labels and weightings for third-octave, 2/3-octave and
 * octave analysis. Frequencies are computed from a power of two, while labels and weights come
 * from constant rows indexed by band number. Each lookup checks its index before touching a row
 * and answers an index beyond the rows with a fixed value or a numbered text. Third-octave labels
 * take a detour: they are packed once into a table of length-prefixed byte fields, and BandLabel
 * decodes them from there. That table is the only state built at run time, and it is constant
 * afterwards.
 */
#include "dsp/band_tables.h"

#include "core/error_log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace quorvel {

namespace {

// One band's constant data, weights in dB. The views point at string literals, so they stay valid
// for the whole run and the rows can be constexpr.
struct BandRow {
    std::string_view longLabel;
    std::string_view shortLabel;
    double aWeight;
    double cWeight;
};

// Third-octave bands 0..32 (16 Hz to 25 kHz). The 25 kHz C weight is the C curve at its
// base-10 midband frequency (25119 Hz); the 16 Hz band carries the curve's 16 Hz value.
constexpr std::array<BandRow, 33> kThirdOctaveRows = {{
    {"16 Hz", "16", -56.7, -8.5},    {"20 Hz", "20", -50.5, -6.2},
    {"25 Hz", "25", -44.7, -4.4},    {"32 Hz", "32", -39.4, -3.0},
    {"40 Hz", "40", -34.6, -2.0},    {"50 Hz", "50", -30.2, -1.3},
    {"63 Hz", "63", -26.2, -0.8},    {"80 Hz", "80", -22.5, -0.5},
    {"100 Hz", "100", -19.1, -0.3},  {"125 Hz", "125", -16.1, -0.2},
    {"160 Hz", "160", -13.4, -0.1},  {"200 Hz", "200", -10.9, 0.0},
    {"250 Hz", "250", -8.6, 0.0},    {"315 Hz", "315", -6.6, 0.0},
    {"400 Hz", "400", -4.8, 0.0},    {"500 Hz", "500", -3.2, 0.0},
    {"630 Hz", "630", -1.9, 0.0},    {"800 Hz", "800", -0.8, 0.0},
    {"1 kHz", "1k", 0.0, 0.0},       {"1.25 kHz", "1.25k", 0.6, 0.0},
    {"1.6 kHz", "1.6k", 1.0, -0.1},  {"2 kHz", "2k", 1.2, -0.2},
    {"2.5 kHz", "2.5k", 1.3, -0.3},  {"3.15 kHz", "3.15k", 1.2, -0.5},
    {"4 kHz", "4k", 1.0, -0.8},      {"5 kHz", "5k", 0.5, -1.3},
    {"6.3 kHz", "6.3k", -0.1, -2.0}, {"8 kHz", "8k", -1.1, -3.0},
    {"10 kHz", "10k", -2.5, -4.4},   {"12.5 kHz", "12.5k", -4.3, -6.2},
    {"16 kHz", "16k", -6.6, -8.5},   {"20 kHz", "20k", -9.3, -11.2},
    {"25 kHz", "25k", -10.0, -14.3},
}};
// Band 33 (32 kHz) and everything above it.
constexpr double kThirdOctaveTopA = -10.0;
constexpr double kThirdOctaveTopC = -11.2;

// 2/3-octave bands 0..17 (10 Hz to 25 kHz); the short label is unused.
constexpr std::array<BandRow, 18> kTwoThirdOctaveRows = {{
    {"10Hz", "", -70.4, -14.3},
    {"16Hz", "", -56.7, -8.5},
    {"25Hz", "", -44.7, -4.4},
    {"40Hz", "", -34.6, -2.0},
    {"63Hz", "", -26.2, -0.8},
    {"100Hz", "", -19.1, -0.3},
    {"160Hz", "", -13.4, -0.1},
    {"250Hz", "", -8.6, 0.0},
    {"400Hz", "", -4.8, 0.0},
    {"630Hz", "", -1.9, 0.0},
    {"1kHz", "", 0.0, 0.0},
    {"1.6kHz", "", 1.0, -0.1},
    {"2.5kHz", "", 1.3, -0.3},
    {"4kHz", "", 1.0, -0.8},
    {"6.3kHz", "", -0.1, -2.0},
    {"10kHz", "", -2.5, -4.4},
    {"16kHz", "", -6.6, -8.5},
    {"25kHz", "", -10.0, -14.3},
}};
// The 40 kHz band lies far above the audio range: it keeps the weights of the 25 kHz band.
constexpr double kTwoThirdOctaveTopA = -10.0;
constexpr double kTwoThirdOctaveTopC = -14.3;

// Octave bands 0..12 (8 Hz to 32 kHz).
constexpr std::array<BandRow, 13> kOctaveRows = {{
    {"8Hz", "", -70.0, -16.5},
    {"16Hz", "", -56.7, -8.5},
    {"31.5Hz", "", -39.4, -3.0},
    {"63Hz", "", -26.2, -0.8},
    {"125Hz", "", -16.1, -0.2},
    {"250Hz", "", -8.6, 0.0},
    {"500Hz", "", -3.2, 0.0},
    {"1kHz", "", 0.0, 0.0},
    {"2kHz", "", 1.2, -0.2},
    {"4kHz", "", 1.0, -0.8},
    {"8kHz", "", -1.1, -3.0},
    {"16kHz", "", -6.6, -8.5},
    {"32kHz", "", -10.0, -15.0},
}};
// The 64 kHz band lies far above the audio range: its A weight stays 0 as it always was, its C
// weight continues the 32 kHz value.
constexpr double kOctaveTopA = 0.0;
constexpr double kOctaveTopC = -15.0;

std::string numbered(std::string_view prefix, int n) {
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}

} // namespace

// The exponent counts octaves from band 18: band 21 gives (21 - 18) / 3 = 1 and so 2000 Hz, band 0
// gives -6 and so 15.625 Hz. Band 33 has no row and does not follow the formula, hence the early
// return.
double BandCentreFrequency(std::uint8_t n) {
    if (n > 32) return 32000.0;
    // exp2 of a whole number of octaves is exact, so 1000, 500, 31.25 ... come out exactly.
    return 1000.0 * std::exp2((static_cast<int>(n) - 18) / 3.0);
}

namespace {

// Stores `text` as a short string in `field`; false when it had to be cut.
bool putLabel(std::span<std::uint8_t> field, std::string_view text) {
    // One byte of the field is taken by the length, so a 9-byte field holds 8 characters and "1.25
    // kHz" just fits. The field must not be empty, or the subtraction would wrap around.
    const std::size_t length = std::min(text.size(), field.size() - 1);
    // Clearing the whole field first leaves no remains of an older, longer label behind the new
    // text.
    std::fill(field.begin(), field.end(), std::uint8_t{0});
    field[0] = static_cast<std::uint8_t>(length);
    std::copy_n(text.begin(), length, field.begin() + 1);
    return length == text.size();
}

// Splits the rows into the two parallel lists that FillEQText expects. Both have exactly
// kEQTextCount entries, the same number as the third-octave rows, so the loop index is valid for
// all of them.
TEQText buildEQText() {
    std::array<std::string_view, kEQTextCount> longLabels;
    std::array<std::string_view, kEQTextCount> shortLabels;
    for (std::size_t i = 0; i < kEQTextCount; ++i) {
        longLabels[i] = kThirdOctaveRows[i].longLabel;
        shortLabels[i] = kThirdOctaveRows[i].shortLabel;
    }
    TEQText table;
    FillEQText(table, longLabels, shortLabels);
    return table;
}

} // namespace

bool FillEQText(TEQText& table, std::span<const std::string_view> longLabels,
                std::span<const std::string_view> shortLabels) {
    // Starting from an empty table makes fields without a label decode as empty strings, since
    // their length byte is 0.
    table = TEQText{};
    // Surplus labels make the result false but do not stop the filling: the loops below store the
    // first kEQTextCount of each kind.
    bool fits = longLabels.size() <= kEQTextCount && shortLabels.size() <= kEQTextCount;
    // putLabel stands before fits in the && so that it runs for every label; the other way round,
    // one cut label would leave all later fields empty.
    for (std::size_t i = 0; i < std::min(longLabels.size(), kEQTextCount); ++i)
        fits = putLabel(table.Long[i], longLabels[i]) && fits;
    for (std::size_t i = 0; i < std::min(shortLabels.size(), kEQTextCount); ++i)
        fits = putLabel(table.Short[i], shortLabels[i]) && fits;
    if (!fits) ReportError("Init EQText");
    return fits;
}

const TEQText& EQText() {
    // A function-local static is initialised once even when several threads arrive together, so
    // callers can share the reference without a lock.
    static const TEQText table = buildEQText();
    return table;
}

std::string EQTextLabel(std::span<const std::uint8_t> field) {
    if (field.empty()) return {};
    // The stored length is limited to the bytes that follow it, so a length byte larger than the
    // field cannot cause a read past its end.
    const std::size_t length = std::min<std::size_t>(field[0], field.size() - 1);
    return std::string(reinterpret_cast<const char*>(field.data() + 1), length);
}

std::string BandLabel(int n, bool longLabel) {
    // n is a signed int here, so negative numbers have to be caught before the conversion to an
    // index; -1 yields "EQB: -1".
    if (n < 0 || n > 32) return numbered("EQB: ", n);
    const TEQText& table = EQText();
    const auto i = static_cast<std::size_t>(n);
    return longLabel ? EQTextLabel(table.Long[i]) : EQTextLabel(table.Short[i]);
}

// The unsigned parameter needs no lower bound: a caller's -1 arrives as 255 and takes the
// fall-back value.
double BandAWeighting(std::uint8_t n) {
    return n > 32 ? kThirdOctaveTopA : kThirdOctaveRows[n].aWeight;
}

double BandCWeighting(std::uint8_t n) {
    return n > 32 ? kThirdOctaveTopC : kThirdOctaveRows[n].cWeight;
}

// Steps of two thirds of an octave around band 10: band 13 gives 2·3/3 = 2 octaves and so 4000 Hz.
// Clamping to 18 before the formula gives all higher numbers the same frequency.
double TwoThirdOctaveCentreFrequency(std::uint8_t n) {
    const int band = n > 18 ? 18 : n;
    return 1000.0 * std::exp2(2.0 * (band - 10) / 3.0);
}

// Labels end one band earlier than the frequencies: band 18 has a centre frequency of its own but
// reads "ID: 18" here.
std::string TwoThirdOctaveLabel(int n) {
    if (n < 0 || n > 17) return numbered("ID: ", n);
    return std::string(kTwoThirdOctaveRows[static_cast<std::size_t>(n)].longLabel);
}

double TwoThirdOctaveAWeighting(std::uint8_t n) {
    return n > 17 ? kTwoThirdOctaveTopA : kTwoThirdOctaveRows[n].aWeight;
}

double TwoThirdOctaveCWeighting(std::uint8_t n) {
    return n > 17 ? kTwoThirdOctaveTopC : kTwoThirdOctaveRows[n].cWeight;
}

// 7.8125 is 1000/128, so band 7 lands exactly on 1000 Hz and band 12 on 32000 Hz. Above that the
// result stays at 64000 Hz instead of doubling further.
double OctaveCentreFrequency(std::uint8_t n) {
    if (n > 12) return 64000.0;
    return 7.8125 * std::exp2(static_cast<double>(n));
}

std::string OctaveLabel(int n) {
    if (n < 0 || n > 12) return numbered("ID: ", n);
    return std::string(kOctaveRows[static_cast<std::size_t>(n)].longLabel);
}

// As only 13 rows exist, band 13, the last of the octave mode, already takes the fall-back weight.
double OctaveAWeighting(std::uint8_t n) {
    return n > 12 ? kOctaveTopA : kOctaveRows[n].aWeight;
}

double OctaveCWeighting(std::uint8_t n) {
    return n > 12 ? kOctaveTopC : kOctaveRows[n].cWeight;
}

} // namespace quorvel
