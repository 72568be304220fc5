#pragma once

// The transfer-function display's data: the main curve as measured and as shown, its headers,
// the calibration and the window's two mutexes, and the routines that fill them without a
// widget: the intake of an impulse response (UpdateFromMeasurement) and the preparation of the
// shown curve with calibration and microphone correction (PrepareDisplayCurve).
//
// The main curve is either a linear spectrum (kind 0: complex bins of one transform of the
// current FFT size, as magnitude and phase) or a curve on the 310-point grid (kind 1, from
// windowed transforms of 128 to 32768 points). The display keeps a sample rate of its own:
// a measurement at another rate changes what this window shows, never the program's rate.

#include "core/complex.h"
#include "core/mess_info.h"
#include "platform/sync/mutex.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

inline constexpr std::int32_t kGridCurveLength = 32768;    // transform length of kind 1
inline constexpr std::int32_t kMaxShownBins = 65536;       // bins of MainSpectrum
inline constexpr std::int32_t kMaxCalibrationBins = 32768; // bins of CalSpectrum
inline constexpr std::size_t kGridPoints = 310;            // points of a grid curve
inline constexpr std::uint8_t kNoCurveKindYet = 99;        // LastCurveKind before any update
inline constexpr double kInitialValidFrom = 30.0;          // Hz
inline constexpr double kGridValidFloor = 10.0;            // Hz, lowest valid-from of kind 1
inline constexpr double kInvalidCalibratedMagnitude = -2000.0;

using GridCurve = std::array<TTracePoint, kGridPoints>;

// Calibration kinds (the data type of CalMessInfo).
inline constexpr std::int32_t kCalNone = -1;
inline constexpr std::int32_t kCalLinear = 1;
inline constexpr std::int32_t kCalLogarithmic = 2;

// The band a measurement's signal covered (a sweep's start and stop frequency); 0 leaves that
// side open. Outside it the response holds no measured level, so the mean level an uncalibrated
// curve is read against is taken within it.
struct StimulusBand {
    double low = 0.0;
    double high = 0.0;
    bool Contains(double f) const { return (low <= 0.0 || f >= low) && (high <= 0.0 || f <= high); }
};

struct TFftDisplayData {
    TFftDisplayData();

    std::uint8_t CurveKind = 0;
    std::uint8_t LastCurveKind = kNoCurveKindYet;
    std::int32_t FFTLength = 0;
    std::int32_t BinCount = 0;
    std::int32_t WindowStart = 0;
    std::int32_t WindowEnd = 0;
    double ValidFromFreq = kInitialValidFrom;
    double FitFromFreq = kInitialValidFrom;
    std::int32_t RangeDB = 20;
    std::int32_t GridStepDB = 5;
    // The sample rate of the shown curve; the window's own, taken from each measurement.
    std::int32_t DisplayRate = 0;
    bool FromFile = false;
    // The window's calibration switch (the calibrated flag and file of FFTMessInfo) while a curve
    // from a file is shown: that curve keeps the calibration it was stored with.
    std::uint8_t ParkedCalibrated = 0;
    ShortText ParkedCalFile;
    // The dB offset a loaded file was saved with: its curve shows at the level it was saved at.
    double FileLevelCorrection = 0.0;
    bool MainShown = false;
    // Set by each intake, cleared by the calibration match check.
    bool NewMeasurement = false;
    double MeanMagnitude = 1.0;
    // The band the measured signal covered; a curve from a file has its whole spectrum.
    StimulusBand LevelBand{};

    TMessInfo MeasInfo = EmptyMessInfo();
    TMessInfo FFTMessInfo = EmptyMessInfo();
    TMessInfo CalMessInfo = EmptyMessInfo();

    // Linear spectrum as measured (FFTSpectrum) and as shown (MainSpectrum); bins 0..N/2.
    std::vector<TPolar> FFTSpectrum;
    std::vector<TPolar> MainSpectrum;
    // A loaded linear calibration, BinCount bins.
    std::vector<TPolar> CalSpectrum;
    // A loaded logarithmic calibration: points up to half its sample rate.
    std::vector<TTracePoint> LogCalibration;

    GridCurve GridCurveWork{};
    GridCurve MicCorrectedGrid{};
    GridCurve DisplayGridCurve{};

    // "Lokal" guards the transform results, "LOK2" the shown curve.
    std::shared_ptr<platform::Mutex> LokalMutex;
    std::shared_ptr<platform::Mutex> Lok2Mutex;
};

// The microphone correction as the preparation reads it: points (frequency, linear magnitude,
// phase) in ascending frequency and the file's header (its zero reference and mean level).
struct MicCorrectionInput {
    bool on = false;
    std::span<const TTracePoint> points;
    TMessInfo header = EmptyMessInfo();
};

struct IntakeArgs {
    std::span<const double> data; // the impulse response from the window start on
    std::int32_t startIndex = 0;
    std::int32_t endIndex = 0;
    std::int32_t curveKind = 0;
    double minFrequency = 0.0;
    std::int32_t fftSize = 0; // the program's FFT size (kind 0)
    TMessInfo measurement{};  // the MLS window's header of the measurement
    std::int32_t inputResolution = 0;
    StimulusBand band{}; // what the measured signal covered
};

// The intake of a measured impulse response: transform, valid-from frequency, mean level and the
// shown header. False (logged "Redraw in FFT Module") when the arguments cannot give a curve: a
// negative index, a kind above 255, a window whose end is not after its start, a sample rate not
// above 0, no grid point between the valid-from frequency and half the sample rate. What was
// changed before the refusal stays.
bool UpdateFromMeasurement(TFftDisplayData& d, const IntakeArgs& args);

// How far a grid curve's block starts behind the window start: to kGridLeadSeconds before the
// impulse's peak (the largest magnitude in the window), so that the short transforms of the grid
// see the peak; 0 when the peak lies that close to the start, or the window does not start at
// the block's first sample.
inline constexpr double kGridLeadSeconds = 0.0004;
std::int32_t GridLeadIn(std::span<const double> data, std::int32_t windowStart, std::int32_t length,
                        double sampleRate);

// Valid-from frequency of a linear spectrum: fs / (end − start), raised to the minimum.
// Negative when the window is empty or the rate not positive.
double LinearValidFrom(std::int32_t sampleRate, std::int32_t start, std::int32_t end,
                       double minFrequency);
// The same for a grid curve: also raised to its first grid point and to 10 Hz.
double GridValidFrom(std::int32_t sampleRate, std::int32_t start, std::int32_t end,
                     double minFrequency);
// Mean linear magnitude of the points from `validFrom` to below fs/2 that lie in `band` (all of
// them when none lies in it); negative when none.
double GridMeanLevel(std::span<const TTracePoint> points, double validFrom, double sampleRate,
                     StimulusBand band = {});

// The top of the band the shown curve's signal covered, in Hz, above which the curve holds no
// measured level: its smoothing windows stop there. A curve loaded from a file has the top its
// header carries; 0 when the curve has no such top.
inline double MeasuredBandTop(const TFftDisplayData& d) {
    if (d.FromFile) return HeaderBandTop(d.FFTMessInfo);
    return d.LevelBand.high > 0.0 ? d.LevelBand.high : 0.0;
}
// The same as the last bin of a linear spectrum of `binWidth` Hz; -1 when there is none.
inline int MeasuredBandLastBin(const TFftDisplayData& d, double binWidth) {
    const double top = MeasuredBandTop(d);
    if (!(top > 0.0) || !(binWidth > 0.0)) return -1;
    return static_cast<int>(std::min(std::floor(top / binWidth), 1e9));
}

// Rebuilds MainSpectrum or DisplayGridCurve from the measured curve, the calibration (when
// FFTMessInfo.Calibrated) and the microphone correction, and sets the level reference. False
// when a lock was not had in time (the previous display stays).
bool PrepareDisplayCurve(TFftDisplayData& d, const MicCorrectionInput& mic);

// Wraps a phase into (−π, π].
double WrapPhase(double phase);

// The correction curve at frequency f, linear between its neighbours (in magnitude and in
// unwrapped phase); the end points hold outside. False for an empty curve.
bool InterpolateCorrection(std::span<const TTracePoint> curve, double f, double& magnitude,
                           double& phase);

} // namespace quorvel
