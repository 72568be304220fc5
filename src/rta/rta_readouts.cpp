/*
 * Turns measured values and the analyser's state into the texts of its readouts: band levels,
 * delta band, resonance, phase, delay and the info box. It also works out the freeze trigger level
 * and takes the weighting off a spectrum. Labels come from the language table by number, and
 * number formatting is left to shared helpers. Phases arrive partly in degrees and partly in
 * radians, and kNoPhase marks a missing one, so it has to be tested before any conversion. Each
 * function depends on its arguments and the language texts alone.
 */
#include "rta/rta_readouts.h"

#include "core/helpers.h"
#include "core/language_texts.h"
#include "dsp/acoustic_conversions.h"
#include "platform/number_format.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvel {

namespace {

constexpr const char* kDegree = "\xC2\xB0";
constexpr std::int32_t kWhite = -1;

std::string Db(double v) {
    return platform::FormatNumber(v, 5, 2) + "dB";
}

std::string Degrees(double v, int precision, int decimals) {
    return platform::FormatNumber(v, precision, decimals) + kDegree;
}

} // namespace

double FreezeTriggerLevel(std::int32_t tagDb, double reference) {
    // Tag 0 gives level 0, not the 0 dB level that the formula below would yield.
    if (tagDb == 0) return 0.0;
    // A reference that is zero, negative, infinite or not a number counts as 1. With a reference
    // of 0.5, a tag of -20 gives 0.05.
    const double r = reference > 0.0 && std::isfinite(reference) ? reference : 1.0;
    return std::pow(10.0, tagDb / 20.0) * r;
}

std::string THDLine(double referencePercent, double measurementPercent) {
    std::string text;
    // Either part is left out when its value is not above 0, so the line is empty when neither
    // channel has a result.
    if (referencePercent > 0.0)
        text = "THD (REF): " + platform::FormatNumber(referencePercent, 5, 2) + "%   ";
    if (measurementPercent > 0.0)
        text += "THD (MIC): " + platform::FormatNumber(measurementPercent, 5, 2) + "%";
    return text;
}

std::vector<TTracePoint> RemoveSpectrumWeighting(std::span<const TTracePoint> points,
                                                 std::int32_t weightingMode, double fs) {
    std::vector<TTracePoint> out(points.begin(), points.end());
    // Other modes carry no weighting to remove, and the copy goes back unchanged.
    if (weightingMode != 1 && weightingMode != 2) return out;
    // The 53 points of the largest transform and eight groups of 32 make 309. The bound also keeps
    // the shift at 7 or less, where the size is 128; points beyond it keep their magnitude.
    for (std::size_t i = 0; i < out.size() && i < 309; ++i) {
        // Points 0..52 come from the 32768-point transform, then 32 points per size down to 128.
        const int c = i <= 52 ? 32768 : 16384 >> ((static_cast<int>(i) - 53) / 32);
        double gain = 1.0;
        if (weightingMode == 2) {
            // The gain is 1 at size 4096, about 2.83 at 32768 and about 0.18 at 128, so dividing
            // by it lowers the points of large transforms and raises those of small ones.
            gain = std::sqrt(c / 4096.0);
        } else {
            const int n = static_cast<int>(std::lround(out[i].freq * c / fs));
            gain = std::pow(10.0, 3.0 * std::max(n - 11, 0) / 640.0);
        }
        out[i].mag /= gain;
    }
    return out;
}

BandReadoutTexts BandReadout(const BandReadoutInput& in) {
    BandReadoutTexts out;
    const std::string mic = LanguageText(861);
    const std::string ref = LanguageText(860);
    const std::string peak = LanguageText(814);
    // Bit 1 stands for the reference channel and bit 2 for the microphone; with neither set the
    // result stays as constructed.
    const bool both = (in.channels & 3) == 3;
    if (both) {
        const std::string micPart = mic + ":" + Db(in.measurementLevel);
        // The difference is reference minus microphone: -20 dB against -26 dB reads as 6 dB. A
        // single channel shows its peak in place of this.
        out.bottom = in.label + " " + ref + " " + Db(in.referenceLevel) + " " + micPart +
                     " D:" + Db(in.referenceLevel - in.measurementLevel);
        out.marker1 = 9;
        out.marker2 = 2;
        out.twoColours = true;
        out.centre = LanguageText(476);
    } else if (in.channels & 2) {
        out.bottom = in.label + " " + mic + ":" + Db(in.measurementLevel) + " " + peak + ":" +
                     Db(in.measurementPeak);
        out.marker1 = 2;
        out.marker2 = kWhite;
        out.centre = LanguageText(476) + " " + mic;
    } else if (in.channels & 1) {
        out.bottom = in.label + " " + ref + ":" + Db(in.referenceLevel) + " " + peak + ":" +
                     Db(in.referencePeak);
        out.marker1 = 9;
        out.marker2 = kWhite;
        out.centre = LanguageText(476) + " " + ref;
    }
    return out;
}

CursorMode CursorValueMode(const CursorModeInput& in) {
    // The phase display mode is the default that the blocks below replace, so their order matters:
    // the transfer block overrides the FFT value, and the impedance block negates whatever has
    // been set by then.
    CursorMode m{in.phaseDisplayMode, false};
    constexpr std::int32_t kFFT = 1, kTransfer = 2, kImpedance = 7;
    if (in.runningMode == kFFT) {
        if (in.levelChannels == 1)
            m.valueMode = 258;
        else if (in.levelChannels == 2)
            m.valueMode = 259;
        else
            m.valueMode = in.cursorToPeak ? 257 : 256;
    }
    if (in.liveMode == kTransfer) {
        if (!in.split) {
            if (in.fullPhase) m.valueMode = 129;
            // Tested after the phase view, so the amplitude view wins when both flags are set.
            if (in.fullAmp) m.valueMode = 130;
        } else {
            // A split view is told apart by its sign: phase display mode 3 gives -3, and magnitude
            // alone gives -256.
            m.valueMode = in.magnitudeOnly ? -256 : -in.phaseDisplayMode;
        }
    }
    if (in.liveMode == kImpedance) {
        m.valueMode = -m.valueMode;
        m.impedance = true;
    }
    return m;
}

LeftColumn DeltaBandColumn(const DeltaBand& band, std::int32_t cursorMode, std::int32_t aci) {
    LeftColumn c;
    c.top = LanguageText(453) + ": " + FormatFrequency(0, band.reference);
    if (cursorMode == 1) {
        c.middle = "CF: " + FormatFrequency(0, band.centre);
    } else if (cursorMode == 2) {
        // The cursor can lie on either side of the other edge, so the two are sorted to show the
        // lower frequency first.
        const double lo = std::min(band.cursor, band.otherEdge);
        const double hi = std::max(band.cursor, band.otherEdge);
        c.middle = FormatFrequency(0, lo) + " - " + FormatFrequency(0, hi);
    }
    const double b = band.bandwidth;
    const double cf = band.centre;
    // Both must be positive, since the centre is a divisor and the conversions need a real band;
    // otherwise the bottom line stays empty.
    if (b > 0.0 && cf > 0.0) {
        std::string t;
        // The bits of aci pick the parts on their own: 2 the relative bandwidth, 1 the Q and 4 the
        // octaves. A 500 Hz band around 1000 Hz has a relative bandwidth of 0.50.
        if (aci & 2) t = "BW: " + platform::FormatNumber(b / cf, 3, 2) + " ";
        if (aci & 1) {
            if (!t.empty()) t += ", ";
            t += "Q: " + platform::FormatNumber(BandwidthHzToQ(cf, b), 3, 2);
        }
        if (aci & 4) {
            if (!t.empty()) t += ", ";
            t += LanguageText(895) + ": " +
                 platform::FormatNumber(BandwidthHzToOctaves(cf, b), 3, 2);
        }
        c.bottom = t;
    }
    return c;
}

LeftColumn ResonanceColumn(double f1, double f2, double fb, double f0) {
    // Written as a negated comparison so that a value that is not a number also gives the empty
    // column.
    if (!(f1 > 0.0)) return {};
    LeftColumn c;
    c.top =
        "Fb = " + FormatFrequency(1, fb) + ", Phase = 0" + kDegree + " @ " + FormatFrequency(0, f0);
    c.middle = "F1 = " + FormatFrequency(1, f1);
    c.bottom = "F2 = " + FormatFrequency(1, f2);
    return c;
}

std::string CoherenceSuffix(double coherence, std::int32_t selectedTrace) {
    // Magnitude-only averaging marks its lines with 1.01, which is no coherence to show.
    constexpr double kMagnitudeOnly = 1.01;
    // Full coherence of 1.0 still passes and reads as 100; zero, negative values and traces 28 and
    // 29 get no suffix.
    if (!(coherence > 0.0 && coherence < kMagnitudeOnly) || selectedTrace == 28 ||
        selectedTrace == 29)
        return {};
    return "  " + LanguageText(355) + "  " + std::to_string(platform::Round(coherence * 100.0));
}

SideReadout SideFrameReadout(double f, bool transferMode, double cursorPhaseDegrees,
                             double unwrappedPhaseRadians, bool unwrapped) {
    SideReadout r;
    // Leaves every field as constructed at 1 Hz and below, which also keeps the period's division
    // away from zero.
    if (!(f > 1.0)) return r;
    r.wavelength = FormatWavelength(f);
    r.period = FormatMicroseconds(platform::Round(1e6 / f));
    // Outside the transfer mode the main field is the frequency. In it, a missing cursor phase
    // shows dashes even when the unwrapped display is on, because that test comes first.
    if (!transferMode)
        r.main = FormatFrequencyShort(f);
    else if (cursorPhaseDegrees == kNoPhase)
        r.main = "---";
    else if (unwrapped)
        r.main = Degrees(unwrappedPhaseRadians * 180.0 / std::numbers::pi, 4, 1);
    else
        r.main = Degrees(cursorPhaseDegrees, 3, 1);
    return r;
}

std::string SpectrogramCursorText(double f) {
    return FormatFrequency(0, f);
}

std::int64_t PhaseDelayMicroseconds(double differenceDegrees, double f) {
    if (!(f > 0.0)) return 0;
    // A full turn lasts 1e6/f microseconds, so 90 degrees at 1000 Hz are 250. The sign of the
    // difference is kept.
    return platform::Round(differenceDegrees * 1e6 / (f * 360.0));
}

MemoryReadout StoredTraceComparison(double tracePhase, double livePhaseRadians,
                                    double cursorPhaseDegrees, double f, bool unwrapped) {
    // Without both phases there is nothing to compare, so only the cursor's phase is shown, if it
    // exists.
    if (tracePhase == kNoPhase || cursorPhaseDegrees == kNoPhase)
        return PhaseOnlyReadout(cursorPhaseDegrees);
    MemoryReadout r;
    // Both operands are in radians, unlike the cursor phase; the result is positive when the
    // stored trace's phase is the greater.
    const double delta = (tracePhase - livePhaseRadians) * 180.0 / std::numbers::pi;
    r.delay = FormatMicroseconds(PhaseDelayMicroseconds(delta, f));
    if (unwrapped) {
        r.phase = Degrees(tracePhase * 180.0 / std::numbers::pi, 4, 1);
        // An unwrapped difference can run over many turns, so it gets more digits and no decimals.
        r.difference = Degrees(delta, 5, 0);
    } else {
        r.phase = Degrees(cursorPhaseDegrees, 4, 1);
        r.difference = Degrees(delta, 3, 1);
    }
    return r;
}

MemoryReadout PhaseOnlyReadout(double cursorPhaseDegrees) {
    MemoryReadout r;
    if (cursorPhaseDegrees != kNoPhase) r.phase = Degrees(cursorPhaseDegrees, 4, 1);
    return r;
}

std::string AnalysisWindowName(std::int32_t type) {
    switch (type) {
    case 1:
        return LanguageText(334);
    case 2:
        return LanguageText(464);
    case 4:
        return LanguageText(335);
    case 5:
        return LanguageText(73);
    default:
        // Type 3 and any unknown type share this name.
        return LanguageText(333);
    }
}

std::string LiveInfoBoxText(const LiveInfoInput& in) {
    const TMessInfo& r = in.record;
    const auto averages = [](bool unlimited, std::int32_t n) {
        // Without a limit the text stands alone, and the count is not shown.
        return unlimited ? LanguageText(929) : LanguageText(284) + ": " + std::to_string(n);
    };
    const std::string gain =
        LanguageText(158) + ": " + std::to_string(platform::Round(r.LevelOffset)) + "dB";
    std::vector<std::string> lines;
    // The order of the branches decides: the impulse view comes before the band modes, and both
    // come before the record's data type, which is consulted only when neither applies.
    if (in.impulseView) {
        // The view spans a quarter block on either side of the delay: the half block of the
        // header's count, as the delay panel shows it.
        const double fs = r.SampleRate > 0 ? r.SampleRate : 1.0;
        // Half the count in milliseconds is Count·500/fs: 4096 samples at 48000 Hz show as 43 ms.
        // The mask keeps the low seven bits of the window shape as its type.
        lines = {averages(in.impulseAverages == 0, in.impulseAverages),
                 LanguageText(500) + ": +/- " +
                     std::to_string(platform::Round(r.Count * 500.0 / fs)) + "ms",
                 LanguageText(51) + " " + AnalysisWindowName(r.WindowShape & 0x7F)};
    } else if (in.runningMode >= 3 && in.runningMode <= 5) {
        lines = {LanguageText(284) + ": " + std::to_string(in.bandAverages), gain};
    } else if (r.DataType == kDataBandList) {
        // A negative percentage is not a threshold and is replaced by a text.
        const std::string threshold = in.coherencePercent < 0
                                          ? LanguageText(829)
                                          : platform::FormatNumber(in.coherencePercent, 4, 1) + "%";
        lines = {LanguageText(160) + ": " + SmoothingName(r.Smoothing),
                 averages(in.transferAdding, in.transferAverages) + ", " +
                     LanguageText(in.transferAveraging == 0 ? 924 : 923),
                 gain, LanguageText(330) + ": " + std::to_string(in.levelLimit) + "dB",
                 LanguageText(331) + ": " + threshold};
    } else if (r.DataType == kDataSmoothed) {
        lines = {LanguageText(160) + ": " + SmoothingName(r.Smoothing), gain};
    } else if (r.DataType == kDataImpedance) {
        lines = {LanguageText(284) + ": " + std::to_string(in.impedanceAverages),
                 LanguageText(891) + ": " + platform::FormatNumber(in.impedanceReference, 5, 1) +
                     " " + LanguageText(930)};
    }
    // Added after whichever branch ran, so a record that matched none of them can still show its
    // window.
    if (r.Mode == 2 || r.Mode == 8 || r.Mode == 9)
        lines.push_back(LanguageText(51) + " " + AnalysisWindowName(in.windowType));
    std::string text;
    // The separator goes before each line but the first, so the text has no trailing break and is
    // empty when there are no lines.
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\r") + line;
    return text;
}

} // namespace quorvel
