/*
 * Turns a frequency into its nominal band value, the text for that value and the offset within the
 * band in percent. For modes 1 and 2 the frequency is divided by 10 until it is at most 100,
 * looked up in a one-decade table and scaled back; mode 3 looks up the value in Hz directly. The
 * lookup changes from one entry to the next at their geometric mean, and the offset is measured
 * against the same point, so 100 percent falls where the rounding switches.
 */
#include "dsp/nominal_frequency.h"

#include "platform/number_format.h"

#include <cmath>
#include <cstddef>

namespace quorvel {

namespace {

constexpr const char* kErrorText = "FEHLER";
constexpr int kLastEntry = 12;
// The 1000 Hz entry of the octave values: its text is in kHz although it lies in decade 1.
constexpr int kOctaveKiloEntry = 7;

long double powerOfTen(int decade) {
    return std::pow(10.0L, static_cast<long double>(decade));
}

// Starting from the third-octave values gives entry 0 its 8, which modes 2 and 3 do not write
// themselves.
NominalTable tableFor(int mode) {
    NominalTable table = InitialNominalTable();
    fillNominalTable(table, mode);
    return table;
}

// Index of the entry that nearestNominal picks.
int nearestIndex(const NominalTable& table, long double d) {
    // For d = 11 in mode 1 the first entry not below it is 12.5; the mean of 10 and 12.5 is 11.18,
    // so the result is the entry 10.
    for (int n = 1; n <= kLastEntry; ++n) {
        if (d <= table[n]) return d < std::sqrt(table[n] * table[n - 1]) ? n - 1 : n;
    }
    return kLastEntry;
}

// Index of the octave value nearest x (in Hz), clamped to the ends of the table.
int octaveIndex(const NominalTable& table, double x) {
    for (int n = 0; n <= kLastEntry; ++n) {
        if (table[n] >= x) {
            // 700 Hz lies below √(500·1000) = 707.1 and gives 500; 710 Hz gives 1000.
            if (n > 0 && x < std::sqrt(table[n] * table[n - 1])) return n - 1;
            return n;
        }
    }
    return kLastEntry;
}

// The band edge between entry i and its neighbour j. At the ends of the table the missing edge
// mirrors the other one (bands are symmetric on a logarithmic scale).
long double bandEdge(const NominalTable& table, int i, int j) {
    if (j >= 0 && j <= kLastEntry) return std::sqrt(table[i] * table[j]);
    // For i = 0 and j = -1 this is entry 1, for i = 12 and j = 13 entry 11. In mode 1 the lower
    // edge of 8 becomes 8·√(8/10) = 7.16.
    const int other = 2 * i - j;
    return table[i] * std::sqrt(table[i] / table[other]);
}

// Negative below the nominal value. The offset is not clamped: 4 Hz in mode 1 rounds to 8 with its
// edge at 7.16 and gives -474.
int deviationPercent(double x, long double nominal, long double edge) {
    const long double width = std::fabs(nominal - edge);
    if (!(width > 0)) return 0;
    return static_cast<int>(platform::Round(static_cast<double>((x - nominal) / width * 100.0L)));
}

// The number at least 4 characters wide with `decimals` decimals.
std::string formatWidth4(long double value, int decimals) {
    std::string text = platform::FloatToStrF(static_cast<double>(value),
                                             platform::FloatFormat::Fixed, 18, decimals);
    if (text.size() < 4) text.insert(0, 4 - text.size(), ' ');
    return text;
}

std::string hertzOrKilohertz(long double value, int decade) {
    if (decade < 2) return formatWidth4(value, 1) + " Hz";
    if (decade == 2) return formatWidth4(value / 1000.0L, 2) + " kHz";
    if (decade == 3) return formatWidth4(value / 1000.0L, 1) + " kHz";
    return kErrorText;
}

} // namespace

NominalTable InitialNominalTable() {
    NominalTable table{};
    fillNominalTable(table, 1);
    return table;
}

void fillNominalTable(NominalTable& table, int mode) {
    switch (mode) {
    case 1:
        table = {8.0L,  10.0L, 12.5L, 16.0L, 20.0L,  25.0L, 31.5L,
                 40.0L, 50.0L, 63.0L, 80.0L, 100.0L, 125.0L};
        break;
    case 2: {
        constexpr long double kTwoThirds[] = {10.0L, 16.0L, 25.0L, 40.0L, 63.0L, 100.0L, 160.0L};
        for (std::size_t n = 0; n < std::size(kTwoThirds); ++n)
            table[n + 1] = kTwoThirds[n];
        break;
    }
    case 3: {
        constexpr long double kOctaves[] = {16.0L,   31.5L,   63.0L,   125.0L,  250.0L,   500.0L,
                                            1000.0L, 2000.0L, 4000.0L, 8000.0L, 16000.0L, 32000.0L};
        for (std::size_t n = 0; n < std::size(kOctaves); ++n)
            table[n + 1] = kOctaves[n];
        break;
    }
    default:
        break;
    }
}

int decadeOf(double x) {
    // Infinity stays infinite when divided by 10, so the loop below would not end.
    if (!std::isfinite(x)) return 0;
    int decade = 0;
    // Exactly 100 is not divided again: 1000 gives decade 1 with 100 left over, not decade 2 with
    // 10.
    while (x > 100.0) {
        x /= 10.0;
        ++decade;
    }
    return decade;
}

long double nearestNominal(const NominalTable& table, int decade, double x) {
    return table[nearestIndex(table, x / powerOfTen(decade))];
}

double roundToNominal(int mode, double x) {
    if (mode == 3) {
        const NominalTable table = tableFor(3);
        return static_cast<double>(table[octaveIndex(table, x)]);
    }
    if (mode != 1 && mode != 2) return x;
    const int decade = decadeOf(x);
    return static_cast<double>(nearestNominal(tableFor(mode), decade, x) * powerOfTen(decade));
}

std::string nominalLabel(int mode, double x) {
    if (!(x > 0.0) || !std::isfinite(x)) return kErrorText;
    if (mode == 1 || mode == 2) {
        int decade = decadeOf(x);
        long double v = nearestNominal(tableFor(mode), decade, x);
        // 1000 Hz arrives here as 100 in decade 1 and leaves as 10 in decade 2, which prints "1.00
        // kHz". From decade 3 the step leads to decade 4, so 95000 Hz gives the error text.
        if (v > 80.0L) { // 100 starts the next decade
            v = 10.0L;
            ++decade;
        }
        switch (decade) {
        case 0:
            return formatWidth4(v, 1) + " Hz";
        case 1:
            return formatWidth4(v * 10.0L, 1) + " Hz";
        case 2:
            return formatWidth4(v / 10.0L, 2) + " kHz";
        case 3:
            return formatWidth4(v, 1) + " kHz";
        default:
            return kErrorText;
        }
    }
    if (mode == 3) {
        const NominalTable table = tableFor(3);
        const int n = octaveIndex(table, x);
        const long double value = table[n];
        // Without the extra decade 1000 would print as "1000.0 Hz", since decadeOf(1000) is 1;
        // 2000 already lies in decade 2.
        const int decade = decadeOf(static_cast<double>(value)) + (n == kOctaveKiloEntry ? 1 : 0);
        return hertzOrKilohertz(value, decade);
    }
    return hertzOrKilohertz(x, decadeOf(x));
}

std::string NominalFrequencyText(int mode, int maxLength, int& deviation, double x) {
    std::string text = nominalLabel(mode, x);
    // A negative length would turn into a huge size_t in the comparison below, and the text would
    // not be cut.
    if (maxLength < 0) maxLength = 0;
    if (text.size() > static_cast<std::size_t>(maxLength)) text.resize(maxLength);

    deviation = 0;
    if (!(x > 0.0) || !std::isfinite(x)) return text;
    if (mode == 1 || mode == 2) {
        const NominalTable table = tableFor(mode);
        const int decade = decadeOf(x);
        const long double scale = powerOfTen(decade);
        const int i = nearestIndex(table, x / scale);
        const long double nominal = table[i] * scale;
        const int j = x > nominal ? i + 1 : i - 1;
        // Example for mode 1: 1100 Hz has decade 2 and nominal value 1000; the edge towards 1250
        // is 1118, so the offset is 100/118 or 85 percent.
        deviation = deviationPercent(x, nominal, bandEdge(table, i, j) * scale);
    } else if (mode == 3) {
        const NominalTable table = tableFor(3);
        const int i = octaveIndex(table, x);
        const int j = x > table[i] ? i + 1 : i - 1;
        deviation = deviationPercent(x, table[i], bandEdge(table, i, j));
    }
    return text;
}

} // namespace quorvel
