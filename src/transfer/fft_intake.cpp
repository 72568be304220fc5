/*
 * Turns a measured impulse response into the raw curve of the display and the header that
 * describes it. UpdateFromMeasurement checks the arguments, transforms the response into
 * FFTSpectrum or GridCurveWork and derives the frequency from which that curve is valid. The free
 * functions before it do the arithmetic without touching the display data. PrepareDisplayCurve
 * must run afterwards to build the shown curve; it reads the raw results under the same Lokal
 * mutex that is held here while they are written.
 */
#include "transfer/fft_display_data.h"

#include "core/error_log.h"
#include "dsp/fft_wrappers.h"
#include "dsp/multires_spectrum.h"
#include "dsp/window_functions.h"
#include "platform/sync/mutex.h"
#include "platform/sync/named_objects.h"
#include "traces/trace_grid.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quorvel {

namespace {

constexpr platform::TimeoutMs kTransformWaitMs = 2000;
constexpr std::int32_t kMaxSmoothing = 7;
constexpr double kPi = 3.14159265358979323846;

} // namespace

// The spectra get their largest size once, so an intake changes only how many bins count and never
// resizes them.
TFftDisplayData::TFftDisplayData()
    : FFTSpectrum(kMaxShownBins + 1), MainSpectrum(kMaxShownBins + 1),
      CalSpectrum(kMaxCalibrationBins), LokalMutex(platform::CreateNamedMutex("Lokal").object),
      Lok2Mutex(platform::CreateNamedMutex("LOK2").object) {
    // With this type neither branch of PrepareDisplayCurve divides by a calibration, even when the
    // calibrated flag is set.
    CalMessInfo.DataType = kCalNone;
}

// A window of T seconds resolves nothing below 1/T: 4800 samples at 48000 Hz give 10 Hz, which a
// minimum of 20 raises to 20.
double LinearValidFrom(std::int32_t sampleRate, std::int32_t start, std::int32_t end,
                       double minFrequency) {
    if (sampleRate <= 0 || end <= start) return -1.0;
    return std::max(static_cast<double>(sampleRate) / static_cast<double>(end - start),
                    minFrequency);
}

// The negative answer comes before the raising steps, since the 10 Hz floor would otherwise hide
// an empty window. A full window of 32768 samples at 48000 Hz gives about 1.46 Hz and so ends at
// 10 Hz or higher.
double GridValidFrom(std::int32_t sampleRate, std::int32_t start, std::int32_t end,
                     double minFrequency) {
    if (sampleRate <= 0 || end <= start) return -1.0;
    double f = static_cast<double>(sampleRate) / static_cast<double>(end - start);
    f = std::max(f, TraceGridFrequency(sampleRate, 0));
    f = std::max(f, minFrequency);
    return std::max(f, kGridValidFloor);
}

// Relies on ascending frequencies: one pass skips the points below validFrom and stops at the
// first at or above half the rate. Magnitudes are not negative, so -1 can't be mistaken for a
// mean.
double GridMeanLevel(std::span<const TTracePoint> points, double validFrom, double sampleRate,
                     StimulusBand band) {
    double sum = 0.0, bandSum = 0.0;
    std::size_t count = 0, bandCount = 0;
    std::size_t i = 0;
    while (i < points.size() && points[i].freq < validFrom)
        ++i;
    for (; i < points.size() && points[i].freq < sampleRate / 2.0; ++i) {
        sum += points[i].mag;
        ++count;
        if (band.Contains(points[i].freq)) {
            bandSum += points[i].mag;
            ++bandCount;
        }
    }
    if (bandCount > 0) return bandSum / static_cast<double>(bandCount);
    return count == 0 ? -1.0 : sum / static_cast<double>(count);
}

// At 48000 Hz the lead is 19 samples (19.2 rounded), so a peak at index 500 gives 481 and one at
// index 10 gives 0.
std::int32_t GridLeadIn(std::span<const double> data, std::int32_t windowStart, std::int32_t length,
                        double sampleRate) {
    if (windowStart != 0 || length <= 0 || sampleRate <= 0.0 || data.empty()) return 0;
    const auto window = data.first(std::min(data.size(), static_cast<std::size_t>(length)));
    // Compared by absolute value, so an inverted impulse is found too; of equal peaks the first
    // counts.
    const auto peak = static_cast<std::int32_t>(
        std::max_element(window.begin(), window.end(),
                         [](double a, double b) { return std::abs(a) < std::abs(b); }) -
        window.begin());
    const auto lead = static_cast<std::int32_t>(std::lround(sampleRate * kGridLeadSeconds));
    return std::max(0, peak - lead);
}

// Each refusal is thrown and ends in the one handler at the bottom, which logs it and returns
// false. The rate is checked first because every later frequency is derived from it.
bool UpdateFromMeasurement(TFftDisplayData& d, const IntakeArgs& a) {
    try {
        d.FromFile = false;
        d.LevelBand = a.band;
        const TMessInfo& m = a.measurement;
        d.MeasInfo = m;
        // The window keeps a rate of its own: a measurement at another rate must not change
        // the program's sample rate.
        if (m.SampleRate <= 0) throw std::runtime_error("sample rate");
        d.DisplayRate = m.SampleRate;
        d.FFTMessInfo.SampleRate = d.DisplayRate;
        d.MeasInfo.LevelCorrection = 0.0;
        // Stays false until PrepareDisplayCurve has built the shown curve from the new data.
        d.MainShown = false;
        // The upper limit keeps the cast to the 8-bit CurveKind from changing the value.
        if (a.startIndex < 0 || a.endIndex < 0 || a.curveKind < 0 || a.curveKind > 255)
            throw std::range_error("window");
        if (a.endIndex <= a.startIndex) throw std::range_error("empty window");
        d.WindowStart = a.startIndex;
        d.WindowEnd = a.endIndex;
        d.CurveKind = static_cast<std::uint8_t>(a.curveKind);
        d.FFTMessInfo.Smoothing = std::clamp(d.FFTMessInfo.Smoothing, 0, kMaxSmoothing);
        d.FFTMessInfo.Inverted = 0;
        d.FFTMessInfo.Shown = 1;
        const double fs = d.DisplayRate;

        if (d.CurveKind == 0) {
            d.MeasInfo.DataType = 1;
            // A transform size that is no power of two from 256 on cannot give a spectrum.
            if (a.fftSize < 256 || a.fftSize > kMaxShownBins || (a.fftSize & (a.fftSize - 1)) != 0)
                throw std::range_error("transform size");
            d.FFTLength = a.fftSize;
            d.BinCount = d.FFTLength / 2;
            d.MeasInfo.MicCorrected = 0;
            // The window is cut before the valid-from frequency is taken from it; a window longer
            // than the transform would otherwise promise lower frequencies than the transform can
            // resolve.
            if (d.WindowEnd - d.WindowStart > d.FFTLength)
                d.WindowEnd = d.WindowStart + d.FFTLength - 1;
            d.ValidFromFreq =
                LinearValidFrom(d.DisplayRate, d.WindowStart, d.WindowEnd, a.minFrequency);
            d.FitFromFreq = d.ValidFromFreq;
            platform::MutexHold lokal(d.LokalMutex.get(), kTransformWaitMs);
            if (!lokal.held()) {
                ReportError("Wait Time Out 106");
            } else {
                SpectrumMagPhase(a.data, std::span<TPolar>(d.FFTSpectrum),
                                 static_cast<std::uint32_t>(d.FFTLength));
            }
        } else {
            d.MeasInfo.DataType = 2;
            d.FFTLength = kGridCurveLength;
            if (d.WindowEnd - d.WindowStart > kGridCurveLength)
                d.WindowEnd = d.WindowStart + kGridCurveLength;
            d.BinCount = kGridCurveLength / 2;
            {
                platform::MutexHold lokal(d.LokalMutex.get(), kTransformWaitMs);
                if (!lokal.held()) {
                    ReportError("Wait Time Out 107");
                } else {
                    // The short transforms read only the first samples of the block: from a
                    // window that starts well before the impulse's peak they would see the
                    // silence before it. The block starts just before the peak instead, and the
                    // phase is turned back to the window start.
                    const std::int32_t length = d.WindowEnd - d.WindowStart;
                    // The shift is at most the peak's index, which lies inside the window, so
                    // length - shift stays positive.
                    const std::int32_t shift = GridLeadIn(a.data, d.WindowStart, length, fs);
                    // The grid reads a full 32768-sample block; a shorter response counts as
                    // followed by zeros.
                    std::vector<double> block(kMultiResolutionBlock, 0.0);
                    // Fails only for empty data, where the shift is 0 and the block stays all
                    // zeros.
                    if (static_cast<std::size_t>(shift) < a.data.size())
                        std::copy_n(
                            a.data.begin() + shift,
                            std::min(a.data.size() - static_cast<std::size_t>(shift), block.size()),
                            block.begin());
                    const bool edge = d.MeasInfo.EdgeWindowApplied != 0;
                    const WindowType shape =
                        edge ? WindowTypeFromInt(m.WindowShape & 0x7F) : WindowType::Rectangle;
                    // A sweep measured nothing above the top of its band: the grid's short
                    // transforms take in nothing from there.
                    MultiResolutionSpectrumInBand(
                        block, d.GridCurveWork, static_cast<std::uint32_t>(d.DisplayRate), shape,
                        true, static_cast<std::uint32_t>(length - shift), edge, a.band.high);
                    // Starting the block later by shift samples advances the phase by
                    // 2π·f·shift/fs, which is taken off here. With a shift of 480 at 48000 Hz,
                    // 1000 Hz loses ten whole turns and is unchanged, while 1025 Hz loses 10.25
                    // turns and ends a quarter turn lower.
                    if (shift > 0)
                        for (TTracePoint& p : d.GridCurveWork) {
                            if (!(p.freq < fs / 2.0)) break;
                            p.phase = std::remainder(p.phase - 2.0 * kPi * p.freq * shift / fs,
                                                     2.0 * kPi);
                        }
                }
            }
            d.ValidFromFreq =
                GridValidFrom(d.DisplayRate, d.WindowStart, d.WindowEnd, a.minFrequency);
            d.FitFromFreq = d.ValidFromFreq;
            // A minimum frequency of 5000 Hz at a rate of 8000 Hz leaves no point below 4000 Hz,
            // so the mean is negative and the intake is refused.
            const double mean = GridMeanLevel(d.GridCurveWork, d.ValidFromFreq, fs, a.band);
            if (mean < 0.0) throw std::range_error("no grid point in the valid range");
            d.MeasInfo.RefLevel = mean;
        }

        d.FFTMessInfo.Reserved525 = m.Reserved525;
        // The band's top goes with the curve into the traces and files made of it.
        HeaderSetBandTop(d.FFTMessInfo, a.band.high);
        d.FFTMessInfo.Count = d.FFTLength / 2;
        d.FFTMessInfo.LowerFrequencyLimit = d.ValidFromFreq;
        d.FFTMessInfo.Resolution = a.inputResolution;
        // Kind 0 becomes type 1 and kind 1 becomes type 2, the values by which PrepareDisplayCurve
        // picks the linear or the grid path.
        d.FFTMessInfo.DataType = d.CurveKind + 1;
        d.FFTMessInfo.WindowShape = m.WindowShape;
        d.FFTMessInfo.EdgeWindowApplied = m.EdgeWindowApplied;
        d.FFTMessInfo.Mode = m.Mode;
        // Set last, so a refused intake does not announce a new measurement.
        d.NewMeasurement = true;
        return true;
    } catch (...) {
        ReportError("Redraw in FFT Module");
        return false;
    }
}

} // namespace quorvel
