/*
 * Supplies the fixed set-up of each mode and the geometry of its panes, band bars and level
 * scales. For the band modes BuildBands fills centres, weightings and bin edges, then
 * PlaceBandBars turns the centres into pixels for one axis. BandBarShown and LoudestBand read
 * those pixels, so the bars have to be placed first, and again when the axis changes. The
 * remaining functions compute from their arguments alone.
 */
#include "rta/rta_layout.h"

#include "dsp/band_tables.h"
#include "live/live_analyser_data.h"
#include "platform/number_format.h"

#include <array>
#include <cmath>

namespace quorvel {
namespace {

// Looked up by position as mode - 1, so the rows must stay in the order of their first number.
const std::array<ModeSetup, 8> kModes = {{
    {1, 1, 2, 1, 233, 1, 2, "Start FFT in RTA", ""},
    {2, 0, 8, 1, 233, 2, 2, "TO Start Transfer in RTA", "Transfer Start"},
    {3, 1, 0, 0, 233, 3, 0, "TO Start RTA 10", ""},
    {4, 1, 0, 0, 233, 4, 1, "TO Start Eq 15", ""},
    {5, 1, 0, 0, 233, 5, 2, "TO Start 32Band EQ", "Start 32Band Eq"},
    {6, 2, 9, 2, 474, 6, 2, "TO Start Impulse in RTA", "Start Delaydisplay in RTA"},
    {7, 3, 7, 1, 890, 7, 2, "RTA 6548", "MAT Impedance Mesasurement Start, Model: "},
    {8, 1, 2, 1, 233, 8, 2, "Start FFT in RTA", ""},
}};

// The band table of a band mode.
struct BandTable {
    double (*centre)(std::uint8_t);
    std::string (*label)(int);
    double (*aWeighting)(std::uint8_t);
    double (*cWeighting)(std::uint8_t);
};

// Gives BandLabel the one-argument form that the table's function pointer needs.
std::string ThirdOctaveShortLabel(int n) {
    return BandLabel(n, false);
}

const BandTable& TableFor(std::int32_t mode) {
    static const BandTable octave{OctaveCentreFrequency, OctaveLabel, OctaveAWeighting,
                                  OctaveCWeighting};
    static const BandTable twoThirds{TwoThirdOctaveCentreFrequency, TwoThirdOctaveLabel,
                                     TwoThirdOctaveAWeighting, TwoThirdOctaveCWeighting};
    static const BandTable third{BandCentreFrequency, ThirdOctaveShortLabel, BandAWeighting,
                                 BandCWeighting};
    // A mode other than the first two gets the third-octave table; BandSetupFor falls back the
    // same way, so the two must change together.
    return mode == kModeRta10 ? octave : mode == kModeRta15 ? twoThirds : third;
}

} // namespace

const ModeSetup& ModeSetupFor(std::int32_t mode) {
    // Keeps the index below within 0 to 7.
    if (mode < 1 || mode > 8) mode = kModeTransfer;
    return kModes[static_cast<std::size_t>(mode - 1)];
}

std::int32_t StartModeFor(std::int32_t lastMode) {
    // The impulse view (6) has no start of its own here; the impedance mode (7) is never
    // started from the stored mode.
    if ((lastMode >= 1 && lastMode <= 5) || lastMode == 8) return lastMode;
    return kModeTransfer;
}

bool IsBandModeNumber(std::int32_t mode) {
    return mode >= kModeRta10 && mode <= kModeRta32;
}

double CursorStartFrequency(double low, double high) {
    if (!(low > 0.0) || !(high > 0.0)) return 1000.0;
    // The geometric mean is the middle on a logarithmic scale: 20 and 20000 give about 632.
    return std::sqrt(low * high);
}

bool SplitVisible(std::int32_t mode, const ViewFlags& v) {
    switch (mode) {
    case kModeImpedance:
    case kModeMixed:
        return true;
    case kModeImpulse:
        return !v.fullTime && !v.fullTime10;
    case kModeTransfer:
        return !v.fullAmp && !v.fullPhase;
    default:
        return false;
    }
}

SplitLayout ComputeSplitLayout(std::int32_t mode, const ViewFlags& view, double fraction,
                               std::int32_t clientHeight, std::int32_t boxHeight) {
    // Written as a negated range so that NaN also falls back to an even split.
    if (!(fraction >= 0.1 && fraction <= 0.9)) fraction = 0.5;
    SplitLayout l;
    l.splitVisible = SplitVisible(mode, view);
    if (l.splitVisible) {
        // The box is centred on the split: height 600, fraction 0.5 and box 20 give 290 to 310,
        // with 290 left below.
        l.boxTop =
            static_cast<std::int32_t>(platform::Round(clientHeight * fraction - boxHeight / 2.0));
        l.boxBottom = l.boxTop + boxHeight;
        l.upperHeight = l.boxTop;
        l.lowerHeight = clientHeight - l.boxBottom;
        l.coherenceHeight = l.upperHeight;
    } else {
        l.upperHeight = clientHeight;
        l.coherenceHeight = clientHeight;
    }
    // Here the upper pane keeps the full height and only the coherence is held to half of it.
    if (mode == kModeTransfer && view.fullAmp)
        l.coherenceHeight = static_cast<std::int32_t>(platform::Round(clientHeight / 2.0));
    return l;
}

BandSetup BandSetupFor(std::int32_t mode) {
    switch (mode) {
    case kModeRta10:
        return {14, 13, 0};
    case kModeRta15:
        return {19, 18, 1};
    default:
        return {34, 33, 2};
    }
}

std::vector<RTABand> BuildBands(std::int32_t mode, double fs, const std::vector<double>& corr) {
    const BandSetup setup = BandSetupFor(mode);
    std::vector<RTABand> bands(static_cast<std::size_t>(setup.records));
    for (int k = 0; k < setup.records; ++k) {
        RTABand& b = bands[static_cast<std::size_t>(k)];
        const auto n = static_cast<std::uint8_t>(k);
        const BandTable& t = TableFor(mode);
        b.centre = t.centre(n);
        b.label = t.label(k);
        b.aWeighting = t.aWeighting(n);
        b.cWeighting = t.cWeighting(n);
        if (b.label.size() > 10) b.label.resize(10);
        // A correction list shorter than the band list leaves the remaining bands at 0.
        b.correction =
            static_cast<std::size_t>(k) < corr.size() ? corr[static_cast<std::size_t>(k)] : 0.0;
    }
    // The lowest band leaves out bins 0 and 1.
    if (!bands.empty()) bands[0].lowerBin = 2;
    for (std::size_t k = 0; k + 1 < bands.size(); ++k) {
        // Neighbours meet at the geometric mean of their centres, 1414 Hz for 1000 and 2000.
        // Starting the next band one bin higher keeps a bin from counting twice; if two successive
        // edges round to the same bin, the band between them is empty.
        const double edge = std::sqrt(bands[k].centre * bands[k + 1].centre);
        bands[k].upperBin = static_cast<std::int32_t>(platform::Round(edge / fs * kLiveBlock));
        bands[k + 1].lowerBin = bands[k].upperBin + 1;
    }
    // The last record reaches to the end of its band; it only closes the list.
    if (bands.size() >= 2) {
        // Mirrors the lower edge about the centre: 16000 after 8000 ends at about 22627 Hz.
        RTABand& last = bands.back();
        last.upperBin = static_cast<std::int32_t>(
            platform::Round(last.centre * std::sqrt(last.centre / bands[bands.size() - 2].centre) /
                            fs * kLiveBlock));
    }
    return bands;
}

void PlaceBandBars(std::vector<RTABand>& bands, const CurveAxis& axis) {
    // The last record gets no pixels; its centre only serves the right edge of the bar before it.
    for (std::size_t k = 0; k + 1 < bands.size(); ++k) {
        bands[k].rightPixel = axis.X(std::sqrt(bands[k].centre * bands[k + 1].centre));
        // The lowest band's lower edge lies as far below its centre as its upper edge above.
        const double lower =
            k >= 1 ? std::sqrt(bands[k - 1].centre * bands[k].centre)
                   : bands[k].centre * std::sqrt(bands[k].centre / bands[k + 1].centre);
        // The 2 pixels separate neighbouring bars; BandBarShown takes them off again to test the
        // true edge.
        bands[k].leftPixel = axis.X(lower) + 2;
    }
}

} // namespace quorvel

namespace quorvel {

bool BandBarShown(const RTABand& band, std::int32_t width) {
    return band.leftPixel - 2 >= 0 && band.leftPixel < width && band.rightPixel <= width &&
           band.rightPixel - 5 >= 1;
}

std::int32_t LoudestBand(std::span<const BandLevel> levels, std::span<const RTABand> bands,
                         std::int32_t width) {
    std::int32_t loudest = 0;
    double highest = 0.0;
    // Levels count from 1 and band records from 0, hence bands[k - 1]; a result of 0 means that no
    // band qualified.
    for (std::size_t k = 1; k < levels.size() && k <= bands.size(); ++k) {
        if (!(levels[k].mean > 0.0) || !BandBarShown(bands[k - 1], width)) continue;
        // The test for 0 lets the first shown band in even with a negative level, which could not
        // beat the initial 0.0. Equal levels keep the lower band.
        if (loudest == 0 || levels[k].peakLevel > highest) {
            loudest = static_cast<std::int32_t>(k);
            highest = levels[k].peakLevel;
        }
    }
    return loudest;
}

std::vector<ScaleMark> LevelScaleMarks(double top, double range, std::int32_t step, double height,
                                       bool alignToZero, bool ohms) {
    std::vector<ScaleMark> marks;
    // A step of 0 would make the spacing 0 and the loop below endless.
    if (!(range > 0.0) || step <= 0 || !(height > 0.0)) return marks;
    const double g = step;
    double o = 0.0;
    const double bottom = top - range;
    // Shifts the first mark up so that the marks fall on multiples of the step. With top 10, range
    // 45 and step 10 the bottom is -35, o becomes 5 and the marks read -30, -20, -10, 0 and 10.
    if (!ohms && alignToZero && top > 0.0 && bottom <= 0.0) {
        const double q = bottom / g;
        o = std::fabs(static_cast<double>(platform::Round((q - std::trunc(q)) * g)));
        // Rounding can yield a whole step, which would lose the lowest mark.
        if (o == g) o = 0.0;
    }
    const double spacing = height * g / range;
    double y = height - o * height / range;
    double v = ohms ? o : bottom + o;
    // The 1 pixel of tolerance keeps the top mark when repeated subtraction ends slightly below 0.
    for (; y >= -1.0; y -= spacing, v += g)
        marks.push_back({y, v});
    return marks;
}

double LevelLimitMarkerY(double top, double range, double limit, double height) {
    // A limit at or below the bottom, or at -100 or less, puts the marker on the lower edge.
    // Otherwise top 100, range 50, limit 75 and height 400 give 200.
    if (top - range < limit && limit > -100.0 && range > 0.0)
        return static_cast<double>(platform::Round((top - limit) * height / range));
    return height;
}

std::int32_t CoherenceHandleY(std::int32_t percent, double pixels) {
    // Y grows downwards, so 100 percent is at 0, and 25 percent of 200 pixels is at 150.
    return static_cast<std::int32_t>(platform::Round((1.0 - percent / 100.0) * pixels));
}

} // namespace quorvel
