#pragma once

// Fractional-octave smoothing of frequency responses: each output point is the mean of the input
// points inside a window [f/k, f*k) around its frequency (k = 2^(a/24), a/12 octave wide), or
// inside one equivalent rectangular bandwidth (ERB) for a = kSmoothingErb, and the peak and mean
// level of the smoothed curve. Every smoother is one pass with two running indices and running
// sums, so the window width does not change the cost per point.
//
// Curves are in ascending frequency and end at their first point whose frequency is not between
// 0 and fs/2 (grid curves close with a point at fs), or at the end of their array. The curve
// smoothers average phases as unit phasors, so +179 and -179 degrees give 180, not 0; the
// transfer smoother averages phases it has unwrapped along the curve.
//
// All smoothers run under one lock (SmoothingMutex) and may be called from any thread. When the
// lock cannot be had in time, or the work fails, the error log gets a line and the outputs are
// set as each routine says.

#include "core/complex.h"
#include "core/mess_info.h"

#include <array>
#include <span>

namespace quorvel {

namespace platform {
class Mutex;
}

// The smoothing parameter of the ERB window; 0 means no smoothing, any other positive value a/12
// octave.
inline constexpr double kSmoothingErb = 7.0;
inline constexpr int kCoherenceThresholdCount = 16;

// Coherence thresholds, entry n - 1 for a point averaged n times (16 for 16 and more); a point
// is valid when its coherence exceeds its entry.
using CoherenceThresholdTable = std::span<const double, kCoherenceThresholdCount>;
// The same thresholds as a value: entry n - 1 for a band point averaged n times (entry 15 for 16
// and more, and for points whose ring of averages is full).
using CoherenceThresholds = std::array<double, kCoherenceThresholdCount>;

// A window [lower, upper) in Hz; upper is never above fs/2.
struct SmoothingBounds {
    double lower = 0.0;
    double upper = 0.0;
};
// The window around f: one ERB centred geometrically on f for a = kSmoothingErb, [f/k, f*k)
// with k = 2^(a/24) otherwise.
SmoothingBounds SmoothingWindow(double f, double a, double fs);

// The one-based bins lower <= j < upper averaged into one-based bin i of an n-bin spectrum:
// lower = round(i/k), upper = round(i*k) capped at n - 1, at least one bin and all inside 1..n.
struct SmoothingBinBounds {
    int lower = 1;
    int upper = 2;
};
SmoothingBinBounds SmoothingBinWindow(int i, int n, double a);

// The lock of all smoothers (created on first use, lives to program end).
platform::Mutex& SmoothingMutex();

// Smooths magnitude and phase of `source` into `destination` (same indices) and closes the
// output with a point (fs, 0, 0). `peakIndex`/`peakValue` get the largest smoothed magnitude of
// the output points above fmin (-1 and 0 when there is none; the first of equal values wins),
// `average` their mean magnitude (-1000 when there is none). a = 0 copies the curve. Points
// below validFrom (a curve's lower frequency limit) and above validTo (the top of the band its
// stimulus covered; 0 for none) hold no measurement: they are copied as they are and no window
// takes them in, so that the curve keeps its level up to its limits. On a lock time-out ("TO
// Glaettung 143") the outputs stay untouched; on a failure ("Smoothing: " a) the peak is -1 / 1.0.
void SmoothTrace(int& peakIndex, double& peakValue, double& average,
                 std::span<const TTracePoint> source, std::span<TTracePoint> destination, double fs,
                 double a, double fmin, double validFrom = 0.0, double validTo = 0.0);

// Smooths magnitude and phase of a curve over its points with positive magnitude only, from
// fmin upwards: the leading points between 5 Hz and fmin are left out and the output starts at
// index 0 with the first smoothed point. A window without such points gives magnitude -200 and
// the point's own phase. The output closes with the source's closing point (or (fs, 0, 0) when
// the source has none); the rest of `destination` is zeroed. The peak is the largest magnitude
// of all smoothed output points, -200 ones included (index in the output; -1 and 0 when there
// is no point), `average` the mean magnitude of the points with a non-empty window (1.0 when
// none). a = 0 copies the curve at
// the same indices and takes the peak and the mean over the points above fmin with positive
// magnitude. Lock time-out: "TO Glättung 286", peak -1 / 0.
void SmoothTraceMagnitude(int& peakIndex, double& peakValue, double& average,
                          std::span<const TTracePoint> source, std::span<TTracePoint> destination,
                          double fs, double a, double fmin);

// Smooths the level (dB) and the unwrapped phase of a transfer function over its valid points:
// a point is valid when its averaging count is at least 1 or its valid flag is set, its
// coherence exceeds its threshold and it has a level (not -200). The leading points between
// 5 Hz and fmin are left out; the output starts at index 0, is zero after the smoothed points
// and its last entry has frequency fs. A point whose window holds no valid point gets
// averaging count 0. A point under its coherence threshold keeps its coherence, so it stays
// invalid. Peak and average cover the valid output points (-1 / 0 and 1.0 when none). a = 0
// copies the points and takes the peak and the mean level over the points above fmin with a
// positive averaging count. Lock time-out: "TO Glättung 286", peak -1 / 0.
void SmoothTransfer(int& peakIndex, double& peakValue, double& average,
                    CoherenceThresholdTable thresholds, double fmin, double a, double fs,
                    std::span<TTransferPoint> destination, std::span<const TTransferPoint> source);

// Smooths the first n bins of a spectrum of value pairs (both values averaged linearly) over
// SmoothingBinWindow; source and destination may be the same array. The bins below zero-based
// minBin (a curve's first valid bin) hold no measurement: the windows of the bins from minBin on
// stop at it and average the bins they hold (a window left empty keeps its bin as it is). So do
// the bins above zero-based maxBin (the last bin of the band its stimulus covered; negative for
// none): the windows of the bins up to maxBin stop at it, and those of the bins above it stay
// above it. Returns the zero-based index of the largest smoothed first value among the bins with
// one-based index above minBin, or -1 (also on a lock time-out, "TO Glaettung 390"). a = 0
// copies and looks for the largest absolute first value.
int SmoothLinearSpectrum(std::span<const TComplex> source, std::span<TComplex> destination, int n,
                         int minBin, double a, int maxBin = -1);

} // namespace quorvel
