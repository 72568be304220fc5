#include "transfer/fft_display_data.h"

#include "core/error_log.h"
#include "core/program_constants.h"
#include "platform/number_format.h"
#include "platform/sync/waitable_object.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace quorvel {

namespace {

constexpr platform::TimeoutMs kRebuildWaitMs = 20000;
constexpr double kMinMicReference = 1e-5;

// Takes all the given mutexes at once (or none) and lets them go again.
class HoldAll {
public:
    HoldAll(std::vector<platform::WaitableObject*> objects, platform::TimeoutMs timeout)
        : objects_(std::move(objects)) {
        std::erase(objects_, nullptr);
        held_ = objects_.empty() || platform::WaitAll(objects_, timeout).Acquired();
        if (!held_) objects_.clear();
    }
    ~HoldAll() {
        for (platform::WaitableObject* o : objects_)
            release(o);
    }
    HoldAll(const HoldAll&) = delete;
    HoldAll& operator=(const HoldAll&) = delete;
    bool held() const { return held_; }
    // Lets one of them go early.
    void release(platform::WaitableObject* o) {
        auto it = std::find(objects_.begin(), objects_.end(), o);
        if (it == objects_.end()) return;
        static_cast<platform::Mutex*>(*it)->Release();
        objects_.erase(it);
    }

private:
    std::vector<platform::WaitableObject*> objects_;
    bool held_ = false;
};

// Copies what the shown header takes over from the measurement behind it.
void copyMeasurementFields(TFftDisplayData& d) {
    TMessInfo& f = d.FFTMessInfo;
    const TMessInfo& m = d.MeasInfo;
    f.DateTime = m.DateTime;
    f.Name = m.Name;
    f.Mode = m.Mode;
    f.WindowShape = m.WindowShape;
    f.Reserved525 = m.Reserved525;
    f.ReservedPaths[1] = m.ReservedPaths[1];
    f.ReservedPaths[2] = m.ReservedPaths[2];
    f.Inverted = m.Inverted;
    f.Delay = m.Delay;
    f.EvalDelay = m.EvalDelay;
}

bool prepareGrid(TFftDisplayData& d, const MicCorrectionInput& mic) {
    platform::WaitableObject* lokal = d.LokalMutex.get();
    HoldAll hold({d.LokalMutex.get(), d.Lok2Mutex.get(), TraceDrawMutex()}, kRebuildWaitMs);
    if (!hold.held()) {
        ReportError("TO ZOR U2 3693");
        return false;
    }
    const double fs = d.DisplayRate;
    const double nyquist = fs / 2.0;
    // Microphone correction: the correction curve has frequencies of its own, so it is read at
    // each measured point's frequency.
    const bool useMic = mic.on && !mic.points.empty();
    double r = mic.header.ZeroRef;
    if (r < kMinMicReference) r = mic.header.RefLevel;
    bool closed = false;
    for (std::size_t i = 0; i < kGridPoints; ++i) {
        TTracePoint p = d.GridCurveWork[i];
        if (useMic && !closed && p.freq < nyquist) {
            double cm = 0.0;
            double cp = 0.0;
            if (InterpolateCorrection(mic.points, p.freq, cm, cp)) {
                if (cm > 0.0) p.mag = r * p.mag / cm;
                p.phase -= cp;
            }
        }
        if (p.freq >= nyquist) closed = true;
        d.MicCorrectedGrid[i] = p;
    }
    hold.release(lokal);

    const bool calibrate = d.FFTMessInfo.Calibrated != 0 && !d.FromFile &&
                           d.CalMessInfo.DataType == kCalLogarithmic && !d.LogCalibration.empty();
    const double calStart = calibrate ? d.LogCalibration.front().freq : 0.0;
    const StimulusBand band = d.FromFile ? StimulusBand{} : d.LevelBand;
    double sum = 0.0, bandSum = 0.0;
    std::size_t count = 0, bandCount = 0;
    std::size_t i = 0;
    for (; i < kGridPoints; ++i) {
        TTracePoint p = d.MicCorrectedGrid[i];
        const bool last = p.freq > nyquist || p.freq < 1.0;
        if (calibrate && !last) {
            double cm = 0.0;
            double cp = 0.0;
            if (p.freq < calStart || !InterpolateCorrection(d.LogCalibration, p.freq, cm, cp) ||
                !(cm > 0.0)) {
                p.mag = kInvalidCalibratedMagnitude;
            } else {
                p.mag /= cm;
                p.phase -= cp;
            }
        }
        p.phase = WrapPhase(p.phase);
        if (!last && p.freq >= d.ValidFromFreq && p.mag > 0.0) {
            sum += p.mag;
            ++count;
            if (band.Contains(p.freq)) {
                bandSum += p.mag;
                ++bandCount;
            }
        }
        d.DisplayGridCurve[i] = p;
        if (last) break;
    }
    for (++i; i < kGridPoints; ++i)
        d.DisplayGridCurve[i] = TTracePoint{};
    // The mean is taken where the signal measured; outside its band there is no level.
    if (bandCount > 0) {
        sum = bandSum;
        count = bandCount;
    }
    d.MeanMagnitude = count == 0 ? 1.0 : sum / static_cast<double>(count);
    return true;
}

bool prepareLinear(TFftDisplayData& d) {
    HoldAll hold({d.LokalMutex.get(), d.Lok2Mutex.get()}, kRebuildWaitMs);
    if (!hold.held()) {
        ReportError("TO ZOR U2 3729");
        return false;
    }
    const double binWidth = static_cast<double>(d.DisplayRate) / d.FFTLength;
    // Bin 0 is never part of the shown curve: the copy starts one bin below the first valid bin.
    const std::int32_t first = std::max<std::int32_t>(
        1, static_cast<std::int32_t>(platform::Round(d.ValidFromFreq / binWidth)));
    // A spectrum from a file holds the bins as they were shown: calibrated when they were.
    const bool calibrate =
        d.FFTMessInfo.Calibrated != 0 && !d.FromFile && d.CalMessInfo.DataType == kCalLinear;
    std::fill(d.MainSpectrum.begin(), d.MainSpectrum.end(), TPolar{});
    const StimulusBand band = d.FromFile ? StimulusBand{} : d.LevelBand;
    double sum = 0.0, bandSum = 0.0;
    std::int32_t count = 0, bandCount = 0;
    for (std::int32_t k = first - 1; k < d.BinCount; ++k) {
        TPolar b = d.FFTSpectrum[static_cast<std::size_t>(k)];
        if (calibrate && k < static_cast<std::int32_t>(d.CalSpectrum.size())) {
            const TPolar c = d.CalSpectrum[static_cast<std::size_t>(k)];
            if (c.mag > 0.0) b.mag /= c.mag;
            b.phase = WrapPhase(b.phase - c.phase);
        }
        d.MainSpectrum[static_cast<std::size_t>(k)] = b;
        sum += b.mag;
        ++count;
        if (band.Contains(k * binWidth)) {
            bandSum += b.mag;
            ++bandCount;
        }
    }
    // The mean is taken where the signal measured; outside its band there is no level.
    if (bandCount > 0) {
        sum = bandSum;
        count = bandCount;
    }
    d.MeanMagnitude = count > 0 ? sum / count : 1.0;
    d.FFTMessInfo.RefLevel = d.MeanMagnitude;
    return true;
}

} // namespace

double WrapPhase(double phase) {
    constexpr double pi = std::numbers::pi;
    if (!std::isfinite(phase)) return phase;
    double p = std::remainder(phase, 2.0 * pi);
    if (p <= -pi) p += 2.0 * pi;
    return p;
}

bool InterpolateCorrection(std::span<const TTracePoint> curve, double f, double& magnitude,
                           double& phase) {
    // Only the ascending run of points with a frequency counts (files close with a marker).
    std::size_t n = 0;
    while (n < curve.size() && curve[n].freq > 0.0 && (n == 0 || curve[n].freq > curve[n - 1].freq))
        ++n;
    if (n == 0) return false;
    if (f <= curve[0].freq) {
        magnitude = curve[0].mag;
        phase = curve[0].phase;
        return true;
    }
    if (f >= curve[n - 1].freq) {
        magnitude = curve[n - 1].mag;
        phase = curve[n - 1].phase;
        return true;
    }
    const auto it = std::upper_bound(curve.begin(), curve.begin() + static_cast<std::ptrdiff_t>(n),
                                     f, [](double v, const TTracePoint& p) { return v < p.freq; });
    const TTracePoint& hi = *it;
    const TTracePoint& lo = *(it - 1);
    const double t = (f - lo.freq) / (hi.freq - lo.freq);
    magnitude = lo.mag + t * (hi.mag - lo.mag);
    // The phase step between neighbours is taken the short way round.
    const double step = WrapPhase(hi.phase - lo.phase);
    phase = lo.phase + t * step;
    return true;
}

bool PrepareDisplayCurve(TFftDisplayData& d, const MicCorrectionInput& mic) {
    if (!d.FromFile) copyMeasurementFields(d);
    bool ok = false;
    if (d.FFTMessInfo.DataType == 2)
        ok = prepareGrid(d, mic);
    else if (d.FFTMessInfo.DataType == 1)
        ok = prepareLinear(d);
    if (!ok) return false;
    d.FFTMessInfo.RefLevel = d.MeanMagnitude;
    const bool calibrated = d.FFTMessInfo.Calibrated != 0;
    if (calibrated) {
        d.FFTMessInfo.LevelCorrection = d.MeasInfo.LevelCorrection - d.CalMessInfo.LevelCorrection;
        d.FFTMessInfo.ZeroRef = 1.0;
    } else {
        d.FFTMessInfo.LevelCorrection = d.MeasInfo.LevelCorrection;
        d.FFTMessInfo.ZeroRef = d.MeanMagnitude;
    }
    // The measurement behind the window is not the file's: a loaded curve keeps its own offset.
    if (d.FromFile) d.FFTMessInfo.LevelCorrection = d.FileLevelCorrection;
    d.FFTMessInfo.MicCorrected = mic.on && d.FFTMessInfo.DataType == 2 ? 1 : 0;
    d.MainShown = true;
    return true;
}

} // namespace quorvel
