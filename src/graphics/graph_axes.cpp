/*
 * Computes where the lines and labels of frequency, level, phase and time axes go, without drawing
 * anything. Scale functions turn a range and a pixel width into pixels per unit, and the axis
 * functions apply that scale and round through RoundPixel. MakeValueGrid expects a positive step
 * and the offset that ValueGridOffset derives from the same step. The linear grid and the linear
 * frequency strip share LinearGridStep, so for one range their labels and lines fall on the same
 * frequencies. A few settings are handed out by reference and shared by all callers.
 */
#include "graphics/graph_axes.h"

#include "core/helpers.h"
#include "dsp/band_tables.h"
#include "platform/number_format.h"
#include "platform/text.h"

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace quorvel {

// The value is created on the first call and lives until the program ends. Callers can write
// through the reference, and later readers then see the change; nothing here locks. The three
// settings below work the same way.
double& GridLnStart() {
    static double value = 0.0;
    return value;
}

std::int32_t& GridSampleRate() {
    static std::int32_t value = 0;
    return value;
}

std::int32_t& DisplayDividerHeight() {
    static std::int32_t value = 0;
    return value;
}

std::string& DisplayFontName() {
    static std::string value = "Arial";
    return value;
}

platform::Mutex& PaintLogMutex() {
    static platform::Mutex mutex;
    return mutex;
}

std::int32_t RoundPixel(double value) {
    const double r = std::nearbyint(value); // the default rounding mode: halves to even
    // The test is negated so that NaN, which fails both comparisons, throws too. Casting NaN or an
    // out-of-range value to an integer would be undefined.
    if (!(r >= std::numeric_limits<std::int32_t>::min() &&
          r <= std::numeric_limits<std::int32_t>::max()))
        throw std::range_error("pixel position out of range");
    return static_cast<std::int32_t>(r);
}

// Gives pixels per natural-log unit. A range without a logarithm or without width gives 0, which
// puts every positive frequency at x = 0 in LogAxisX.
double LogFrequencyScale(double width, double fStart, double fEnd) {
    if (!(fStart > 0.0 && fEnd > fStart)) return 0.0;
    return width / std::log(fEnd / fStart);
}

double LinearFrequencyScale(double width, double fStart, double fEnd) {
    if (!(fEnd > fStart)) return 0.0;
    return width / (fEnd - fStart);
}

// lnStart must be a natural logarithm, matching LogFrequencyScale. f must be above 0, otherwise
// the product is not finite and RoundPixel throws.
std::int32_t LogAxisX(double f, double lnStart, double s) {
    return RoundPixel((std::log(f) - lnStart) * s);
}

std::int32_t LinearAxisX(double f, double f0, double s) {
    return RoundPixel((f - f0) * s);
}

CurveAxis::CurveAxis(bool log, double fStart, double fEnd, double width) : logarithmic(log) {
    // Starting no lower than 1 keeps lnF1 finite when the range begins at 0 Hz. An empty or
    // reversed range gets scale 0, so X puts positive frequencies at 0.
    f1 = fStart < 1.0 ? 1.0 : fStart;
    lnF1 = std::log(f1);
    if (logarithmic)
        scale = fEnd / f1 > 1.0 ? width / std::log(fEnd / f1) : 0.0;
    else
        scale = fEnd - f1 > 0.0 ? width / (fEnd - f1) : 0.0;
}

std::int32_t CurveAxis::X(double f) const {
    return logarithmic ? RoundPixel((std::log(f) - lnF1) * scale) : RoundPixel((f - f1) * scale);
}

// Pixels grow downwards, so larger values move up from base: with base 200, vmin -50 and k 2, the
// value -20 lands at 140.
std::int32_t ValueAxisY(double v, double base, double vmin, double k) {
    return RoundPixel(base - (v - vmin) * k);
}

namespace {

int absMode(int valueMode) {
    return valueMode < 0 ? -valueMode : valueMode;
}

struct ValueModeRow {
    int mode;
    double divisor;      // second scale = part height / divisor
    double halfRangeMs;  // group delay half range in ms; 0 for the others
    bool rightHandLabel; // positive mode writes a right-hand label
};
// Rows are found by mode number, so their order is free; the first match wins, so a mode must not
// appear twice.
constexpr std::array<ValueModeRow, 13> kValueModes{{
    {0, 2.0 * 3.14159265358979323846, 0.0, false},
    {1, 2.0 * 3.14159265358979323846, 0.0, true},
    {2, 2.0 * 3.14159265358979323846, 0.0, true},
    {3, 10.0, 0.5, true},
    {4, 20.0, 1.0, true},
    {5, 100.0, 2.0, true},
    {6, 200.0, 4.0, true},
    {7, 1000.0, 8.0, true},
    {8, 8.0, 16.0, true},
    {9, 0.5, 32.0, true},
    {20, 1.0, 64.0, false},
    {21, 1.0, 128.0, false},
    // The live analyser's full-size phase view: phase -180..180 over the whole graph.
    {11, 2.0 * 3.14159265358979323846, 0.0, true},
}};

// The sign is dropped, so -5 and 5 share a row, and a caller for which the sign matters tests it
// itself. An unknown mode gives null, which callers must handle.
const ValueModeRow* findMode(int valueMode) {
    const int m = absMode(valueMode);
    for (const ValueModeRow& row : kValueModes)
        if (row.mode == m) return &row;
    return nullptr;
}

} // namespace

bool IsGroupDelayValueMode(int valueMode) {
    const int m = absMode(valueMode);
    return (m >= 3 && m <= 9) || m == 20 || m == 21;
}

bool IsPhaseValueMode(int valueMode) {
    const int m = absMode(valueMode);
    return m == 1 || m == 2 || m == kFullPhaseValueMode;
}

// Runs from the top value at fraction 0 down to its negative at 1: for 180, i = 2 gives 0.25 and
// "90°". Other half ranges snap to 90 or 180. The trailing bytes are the degree sign in UTF-8.
std::vector<AxisLabel> PhaseAxisLabels(double halfRangeDegrees) {
    std::vector<AxisLabel> labels;
    // 45 degrees a division; ±90 thus has four, ±180 eight.
    const int divisions = halfRangeDegrees <= 90.0 ? 4 : 8;
    const double top = halfRangeDegrees <= 90.0 ? 90.0 : 180.0;
    for (int i = 0; i <= divisions; ++i)
        labels.push_back({static_cast<double>(i) / divisions,
                          std::to_string(static_cast<int>(top - 45.0 * i)) + "\xC2\xB0"});
    return labels;
}

// An unknown mode gets 1, so the result is never 0 and can be divided by.
double SecondScaleDivisor(int valueMode) {
    const ValueModeRow* row = findMode(valueMode);
    return row != nullptr ? row->divisor : 1.0;
}

// The unit depends on the mode: degrees for phase, seconds for group delay, hence the division of
// the table's milliseconds. Other modes give 0.
double SecondQuantityHalfRange(int valueMode) {
    if (IsPhaseValueMode(valueMode)) return 180.0;
    const ValueModeRow* row = findMode(valueMode);
    return row != nullptr ? row->halfRangeMs / 1000.0 : 0.0;
}

// p is the position as a fraction of the full range: 0.75 reads 90° in mode 1, 270° in mode 2 and
// 1 ms in mode 5, whose half range is 2 ms. Zero, negative modes and rows without the flag give an
// empty string.
std::string RightHandValueLabel(int valueMode, double p) {
    const ValueModeRow* row = findMode(valueMode);
    if (valueMode <= 0 || row == nullptr || !row->rightHandLabel) return {};
    if (valueMode == 1 || valueMode == kFullPhaseValueMode)
        return std::to_string(platform::Round(360.0 * p - 180.0)) + "\xC2\xB0";
    if (valueMode == 2) return std::to_string(platform::Round(360.0 * p)) + "\xC2\xB0";
    const double d = row->halfRangeMs;
    return platform::FormatNumber(2.0 * d * p - d, 15, 1) + "ms";
}

std::string LeftValueLabel(double value) {
    return platform::Concat(" ", platform::FormatNumber(value, 3, 0));
}

double WrapDegrees(double degrees, double lo) {
    // An infinity would become NaN in the subtraction below.
    if (!std::isfinite(degrees)) return degrees;
    // Both ends stay as they are: with lo = -180, 180 is not folded to -180, while 200 moves by
    // one turn to -160.
    if (degrees >= lo && degrees <= lo + 360.0) return degrees;
    // As many whole turns as needed, in one step.
    return degrees - std::floor((degrees - lo) / 360.0) * 360.0;
}

// Keeps the step positive, which the loop in MakeValueGrid needs in order to end.
std::int32_t EffectiveGridStep(std::int32_t step) {
    return step < 1 ? 2 : step;
}

// Gives the remainder that shifts the grid so that a line falls on zero: vmin -25 with step 10
// gives -5, and the first line then stands at -20. The result is zero or negative, because vmin is
// negative here and the remainder takes its sign.
double ValueGridOffset(double vmin, double vmax, std::int32_t step, bool alignToZero) {
    if (!(alignToZero && vmin < 0.0 && vmax > 0.0)) return 0.0;
    const std::int64_t s = platform::Round(static_cast<double>(step));
    if (s == 0) return 0.0;
    return static_cast<double>(platform::Round(vmin) % s); // C++ keeps the dividend's sign
}

// For base 100, height 100, range -25 to 25, step 10 and offset -5, k is 2 and the lines for -20,
// -10, 0, 10 and 20 lie at y = 90, 70, 50, 30 and 10. An invalid range returns just the step and
// offset, without lines.
ValueGrid MakeValueGrid(double base, double partHeight, double vmin, double vmax, std::int32_t step,
                        double offset) {
    ValueGrid grid;
    grid.step = step;
    grid.offset = offset;
    if (!ValueRangeValid(vmin, vmax)) return grid;
    grid.k = partHeight / (vmax - vmin);
    grid.spacing = step * grid.k;
    // The bound is strict, so vmax itself gets no line; with offset 0 the first line lies on vmin.
    for (int i = 0; i * static_cast<double>(step) - offset < vmax - vmin; ++i) {
        grid.lines.push_back(RoundPixel(base - i * grid.spacing + offset * grid.k));
        grid.values.push_back(i * static_cast<double>(step) + vmin - offset);
    }
    return grid;
}

namespace {

// The flag is set on the powers of ten, here and in the dense list.
constexpr GridLineSpec kStandardDecades[] = {
    {10, true},    {15, false},   {20, false},   {30, false},   {40, false},   {50, false},
    {60, false},   {70, false},   {80, false},   {90, false},   {100, true},   {200, false},
    {300, false},  {400, false},  {500, false},  {600, false},  {700, false},  {800, false},
    {900, false},  {1000, true},  {2000, false}, {3000, false}, {4000, false}, {5000, false},
    {6000, false}, {7000, false}, {8000, false}, {9000, false}, {10000, true}, {20000, false},
};

constexpr GridLineSpec kDenseDecades[] = {
    {10, true},     {20, false},    {30, false},    {40, false},    {50, false},    {60, false},
    {70, false},    {80, false},    {90, false},    {100, true},    {120, false},   {140, false},
    {160, false},   {180, false},   {200, false},   {300, false},   {400, false},   {500, false},
    {600, false},   {700, false},   {750, false},   {800, false},   {900, false},   {1000, true},
    {2000, false},  {3000, false},  {4000, false},  {5000, false},  {6000, false},  {7000, false},
    {8000, false},  {9000, false},  {10000, true},  {11000, false}, {12000, false}, {13000, false},
    {14000, false}, {16000, false}, {17000, false}, {18000, false}, {19000, false}, {20000, false},
};

} // namespace

// For a scale from LogFrequencyScale, 300 makes a decade about 691 pixels wide (300 * ln 10); from
// there on the denser list is used. The view points at static arrays, so it stays valid after the
// call.
std::span<const GridLineSpec> DecadeGridLines(double frequencyScale) {
    if (frequencyScale < 300.0) return kStandardDecades;
    return kDenseDecades;
}

// Bands count from 1 in the chosen table function. Without centreLines each line is the edge
// between two neighbours, their geometric mean, which is halfway on a logarithmic axis: centres
// 1000 and 2000 give about 1414. The first edge reads entry 0, so the table functions must accept
// it.
std::vector<double> BandGridFrequencies(std::int32_t bandMode, bool centreLines) {
    int count = 32;
    double (*centre)(std::uint8_t) = BandCentreFrequency;
    if (bandMode == 0) {
        count = 11;
        centre = OctaveCentreFrequency;
    } else if (bandMode == 1) {
        count = 17;
        centre = TwoThirdOctaveCentreFrequency;
    }
    std::vector<double> out;
    for (int n = 1; n <= count; ++n) {
        const double c = centre(static_cast<std::uint8_t>(n));
        out.push_back(centreLines ? c : std::sqrt(centre(static_cast<std::uint8_t>(n - 1)) * c));
    }
    return out;
}

// Halves the step until the range holds at least eight of them: 0 to 3000 goes through 2000, 1000
// and 500 to 250, with 3 halvings. Integer division truncates, so 125 is followed by 62.
std::int32_t LinearGridStep(double fStart, double fEnd, std::int32_t* halvings) {
    std::int32_t step = 2000;
    std::int32_t h = 0;
    // A narrow range would halve the step down to 0; it stops at 1 Hz.
    while (step > 1 && (fEnd - fStart) / step < 8.0) {
        step /= 2;
        ++h;
    }
    if (halvings != nullptr) *halvings = h;
    return step;
}

std::vector<double> LinearGridFrequencies(double fStart, double fEnd) {
    std::vector<double> out;
    if (!(fEnd > fStart)) return out;
    const std::int32_t step = LinearGridStep(fStart, fEnd);
    // Takes the first multiple of the step strictly above fStart: with step 250 both 0 and 20 give
    // 250, so the left edge gets no line.
    double f = (std::floor(fStart / step) + 1.0) * step;
    for (; f < fEnd; f += step)
        if (f > fStart) out.push_back(f);
    return out;
}

// Builds parallel lines that fall by 3 units per octave from left to right; k is pixels per unit
// and d the pixel distance between lines. halfSlope is half the fall over the range: 20 to 20480
// is ten octaves, so it is 15, and a line is 15 * k away from its centre height at either edge. A
// start of 0 has no octave count and gives no lines.
std::vector<PinkSlopeLine> PinkSlopeLines(double width, double height, double fStart, double fEnd,
                                          double d, double offset, double k) {
    std::vector<PinkSlopeLine> out;
    if (!(width > 0.0) || !(fEnd > fStart)) return out;
    const double halfSlope =
        fStart > 0.0 ? std::log(fEnd / fStart) / std::log(2.0) / 2.0 * 3.0 : 0.0;
    if (!(k * halfSlope > 0.0) || !(d > 0.0)) return out;
    // Each step moves the line up by d. Up to i = 0 the loop goes on regardless; after that the
    // first line that passes wholly above the top ends it, which must happen because d is above 0.
    for (int i = -10;; ++i) {
        const double yc = RoundPixel(height - i * d + offset * k);
        const double y0 = yc - k * halfSlope;
        const double y1 = yc + k * halfSlope;
        const double m = (y1 - y0) / width;
        PinkSlopeLine line{};
        if (y0 > -1.0) {
            line.x0 = 0;
            line.y0 = RoundPixel(y0);
        } else {
            // The line begins above the top, so it enters where y reaches 0: y0 = -30 and m = 0.5
            // give x0 = 60.
            line.x0 = RoundPixel(-y0 / m);
            line.y0 = 0;
        }
        const bool drawn = line.x0 < width;
        if (drawn) {
            if (height >= y1) {
                line.x1 = static_cast<std::int32_t>(width) - 1;
                line.y1 = RoundPixel((width - 1) * m + y0);
            } else {
                // Ends the line where it crosses the bottom: height 300, y0 = 100 and m = 0.5 give
                // x1 = 400.
                line.x1 = RoundPixel((height - y0) / m);
                line.y1 = static_cast<std::int32_t>(height) - 1;
            }
            out.push_back(line);
        }
        if (!(i <= 0 || drawn)) break;
    }
    return out;
}

namespace {

constexpr ScaleLabel kDecadeLabels[] = {
    {"15", 15},   {"20", 20},   {"30", 30},   {"40", 40},     {"50", 50},
    {"70", 70},   {"100", 100}, {"200", 200}, {"300", 300},   {"400", 400},
    {"500", 500}, {"700", 700}, {"1k", 1000}, {"2k", 2000},   {"3k", 3000},
    {"4k", 4000}, {"5k", 5000}, {"7k", 7000}, {"10k", 10000}, {"20k", 20000},
};
// The number, not the text, sets the position: the label 32 is placed at 31.75.
constexpr ScaleLabel kOctaveLabels[] = {
    {"32", 31.75}, {"63", 63},   {"125", 125}, {"250", 250}, {"500", 500},
    {"1k", 1000},  {"2k", 2000}, {"4k", 4000}, {"8k", 8000}, {"16k", 16000},
};
constexpr ScaleLabel kTwoThirdLabels[] = {
    {"16", 16},   {"25", 25},     {"40", 40},     {"63", 63},     {"100", 100},   {"160", 160},
    {"250", 250}, {"400", 400},   {"630", 630},   {"1k", 1000},   {"1.6k", 1600}, {"2.5k", 2500},
    {"4k", 4000}, {"6.3k", 6200}, {"10k", 10000}, {"16k", 16000},
};
constexpr ScaleLabel kThirdLabels[] = {
    {"16", 16},     {"20", 20},     {"25", 25},     {"32", 31.75},   {"40", 40},
    {"50", 50},     {"63", 63},     {"80", 80},     {"100", 100},    {"125", 125},
    {"160", 160},   {"200", 200},   {"250", 250},   {"315", 315},    {"400", 400},
    {"500", 500},   {"630", 630},   {"800", 800},   {"1k", 1000},    {"1.25k", 1250},
    {"1.6k", 1600}, {"2k", 2000},   {"2.5k", 2500}, {"3.15k", 3150}, {"4k", 4000},
    {"5k", 5000},   {"6.3k", 6200}, {"8k", 8000},   {"10k", 10000},  {"12.5k", 12500},
    {"16k", 16000}, {"20k", 20000},
};

std::span<const ScaleLabel> bandModeLabels(std::int32_t bandMode) {
    switch (bandMode) {
    case 0:
        return kOctaveLabels;
    case 1:
        return kTwoThirdLabels;
    case 2:
        return kThirdLabels;
    case 3:
        return kDecadeLabels;
    default:
        return {};
    }
}

bool typeHasBandModeLabels(std::int32_t viewType, bool type8Flag) {
    return viewType == 1 || viewType == 2 || viewType == 7 || (viewType == 8 && type8Flag);
}

} // namespace

// Types 1, 2 and 7, and type 8 with its flag, take the list that bandMode selects; types 3 to 5
// have a fixed list and ignore it. Type 8 without the flag ends in the default and has no labels.
std::span<const ScaleLabel> ScaleStripLabels(std::int32_t viewType, std::int32_t bandMode,
                                             bool type8Flag) {
    if (typeHasBandModeLabels(viewType, type8Flag)) return bandModeLabels(bandMode);
    switch (viewType) {
    case 3:
        return kOctaveLabels;
    case 4:
        return kTwoThirdLabels;
    case 5:
        return kThirdLabels;
    default:
        return {};
    }
}

std::vector<StripText> TimeStripLabels(double width, std::int32_t timeSpan,
                                       std::int32_t sampleRate) {
    std::vector<StripText> out;
    if (sampleRate <= 0) return out;
    // Milliseconds per twelfth of the width, timeSpan being divided by the rate as a sample count:
    // 48000 at 48000 Hz gives 41.67, so the twelve parts cover 500 ms.
    const double step = timeSpan / (sampleRate * 2.4) * 100.0;
    for (int i = 1; i <= 11; ++i) {
        // Label 6 is the zero in the middle. With a step of 41.67 the first label stands for
        // -208.33 ms.
        const double t = (i - 6) * step;
        std::string text;
        // Enough significant digits for the decimals: with three, 208.33 ms would read 208.0.
        if (step < 10.0)
            text = platform::FormatNumber(t, 15, 2) + "ms";
        else if (step < 100.0)
            text = platform::FormatNumber(t, 15, 1) + "ms";
        else
            text = platform::FormatFixed(t / 1000.0, 15, 2) + "s";
        out.push_back({std::move(text), width / 12.0 * i});
    }
    return out;
}

std::vector<StripText> FrequencyStripLabels(double left, double width, std::int32_t viewType,
                                            std::int32_t bandMode, bool type8Flag, double fStart,
                                            double fEnd, std::int32_t axisType) {
    std::vector<StripText> out;
    if (!(fStart > 0.0)) return out;
    if (axisType == 1) {
        if (!(fStart < fEnd)) return out;
        // 20 to 20000 over 600 pixels gives 200 pixels a decade, so 200 Hz stands at left + 200.
        // The base of the logarithm cancels out, so positions agree with a natural-log axis.
        const double scale = width / std::log10(fEnd / fStart);
        for (const ScaleLabel& label : ScaleStripLabels(viewType, bandMode, type8Flag))
            if (label.frequency > fStart)
                out.push_back(
                    {std::string(label.text), std::log10(label.frequency / fStart) * scale + left});
        return out;
    }
    // On the linear axis the label list decides only whether the view has labels at all; texts and
    // positions come from the grid step.
    if (ScaleStripLabels(viewType, bandMode, type8Flag).empty() || !(fEnd > fStart)) return out;
    std::int32_t halvings = 0;
    const std::int32_t step = LinearGridStep(fStart, fEnd, &halvings);
    // Finer steps get more decimals: step 250 (3 halvings) and 125 (4) get one, 62 (5) gets two.
    const int decimals = halvings > 0 ? (halvings - 1) / 2 : 0;
    for (double f = (std::floor(fStart / step) + 1.0) * step; f < fEnd; f += step)
        if (f > fStart)
            out.push_back(
                {FormatFrequency(decimals, f), (f - fStart) / (fEnd - fStart) * width + left});
    return out;
}

} // namespace quorvel
