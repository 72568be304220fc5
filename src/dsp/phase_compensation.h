#pragma once

// Two program-wide corrections of measured transfer functions.
//
// TPComp removes a pure delay τ from a curve by adding 2π·f·τ to its phase: a fixed τ (mode 1,
// from the distance of the impulse peak to the start of the time window), or a τ fitted to the
// curve's own phase at a reference frequency (mode 2). It has no lock: it is set and applied on
// the UI thread.
//
// TComplexCorr keeps a complex frequency-domain correction taken from one measured signal (the
// response of the measurement chain itself, say), saves it to a correction file, loads it, and
// removes it from later measurements of the same length and sample rate by spectral division.
// Every operation holds the object's lock, so the measurement thread may apply it while the UI
// thread builds, saves or loads.

#include "core/complex.h"
#include "core/mess_info.h"
#include "dsp/smoothing.h"
#include "platform/sync/critical_section.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

inline constexpr std::int32_t kPCompOff = 0;
inline constexpr std::int32_t kPCompFixed = 1;
inline constexpr std::int32_t kPCompFitted = 2;

class TPComp {
public:
    // Mode kPCompFixed sets τ = round(x) µs, kPCompFitted the reference frequency x Hz; every mode
    // is taken as it is (modes other than 1 and 2 compensate nothing).
    void SetMode(std::int32_t mode, double x);

    // Compensates the curve in place: in mode 2 τ is fitted first (FitDelay); then from the first
    // point on, while 5 Hz < f < fs/2, phase += 2π·f·τ, brought into [-π, π]. The walk stops at
    // the first point outside that range.
    void Apply(std::span<TTracePoint> points, std::int32_t fs, double fmin);

    // Fits τ to the curve: from the first point at or above fmin, the phase is unwrapped along
    // the points below fs/2 (each step taken as the smallest of d, d + 2π and d - 2π); at the
    // first point above the reference frequency the line through it and the point before it
    // gives the phase φ at the reference frequency, and τ = -φ/(2π·fref). Without a point above
    // the reference, or without a point before it at or above fmin, τ keeps its value.
    void FitDelay(std::span<const TTracePoint> points, std::int32_t fs, double fmin);

    // The same on a band list: only the points that hold a phase (above -100, above 5 Hz) take
    // part, in their order; the others keep theirs.
    void Apply(std::span<TTransferPoint> points, std::int32_t fs, double fmin);

    // The live analyser's compensation of the band list it draws, whose delay the live delay
    // has removed already. Only the points drawn take part in the fit: a level, a phase and a
    // coherence above the threshold of their count (16 when the point is complete). A fitted τ
    // is used only when it leaves the phase of those points no rougher (the sum of their wrapped
    // steps) and no further from zero than uncompensated: unwrapped along a scattered curve the fit
    // can miss by whole periods and turn the phase round and round. A fixed τ is used as chosen.
    // The object's own τ stays; the result is the τ applied, in µs.
    std::int32_t ApplyToShown(std::span<TTransferPoint> points, std::int32_t fs, double fmin,
                              CoherenceThresholdTable thresholds) const;

    std::int32_t Mode() const { return mode_; }
    std::int32_t DelayMicroseconds() const { return tau_; }
    double ReferenceFrequency() const { return reference_; }

private:
    std::vector<TTracePoint> work_; // the unwrapped curve of the fit
    std::int32_t mode_ = kPCompOff;
    std::int32_t tau_ = 0; // µs
    double reference_ = -1.0;
};

// The program's phase compensation: chosen in the transfer-function window, applied by it and by
// the live analyser to the curves they draw (UI thread).
TPComp& PComp();

// Signals corrected by TComplexCorr are rotated by this many samples, so that an impulse at the
// start of the signal is not split between its ends.
inline constexpr std::int32_t kComplexCorrectionPreRoll = 200;

class TComplexCorr {
public:
    TComplexCorr() = default;
    TComplexCorr(const TComplexCorr&) = delete;
    TComplexCorr& operator=(const TComplexCorr&) = delete;

    // The unscaled half spectrum (n/2 bins, FftToComplexUnscaled) of signal[0..n-1] becomes the
    // correction for signals of n samples at `sampleRate` Hz (0: not known). n must be a power of
    // two of at least 256. When the transform cannot run (its lock stays busy), the arguments
    // do not fit or the signal holds a number that is not finite, the result is false and the
    // correction stays as it was. A built correction has
    // no file name until it is saved.
    bool Build(std::span<const double> signal, std::int32_t n, std::int32_t sampleRate);

    // Writes the correction file (the caller's header with its file path, name (language text
    // 734), mode, count, data type and, when known, sample rate set) and remembers its name.
    // False when there is no valid correction or the file cannot be written ("CC Save, FN: ").
    bool SaveToFile(const std::string& fileName, const TMessInfo& header);

    // Loads a correction file. A missing file gives false; the name of the current correction
    // gives whether it is valid, without reading. A file of another data type gives false; a
    // damaged one, or one for signals shorter than 256 samples, is logged ("CC Load, FN: ") and
    // gives false; in both cases the current correction stays. A good file replaces the correction
    // (n = twice its count, its header's sample rate) and the result is true. It may run on a
    // worker, so it leaves the program's settings alone: the UI thread stores the folder of
    // FileName() as "Dateien"/"LastCalDir".
    bool LoadFromFile(const std::string& fileName);

    // Corrects a signal in place: rotated by kComplexCorrectionPreRoll samples, transformed,
    // divided bin by bin by the correction (a zero divisor gives 0) and transformed back,
    // unscaled (n times the corrected signal, as with the other spectral divisions). The signal
    // must have the correction's length n and, when both are known, its sample rate; otherwise,
    // without a valid correction, when the transform cannot run, or when the division overflows
    // (logged "CC Apply, result not finite"), the signal is left as it is and the result is false.
    bool Apply(std::span<double> signal, std::int32_t sampleRate);

    // Whether Apply can correct signals of n samples at `sampleRate` Hz (0: not known).
    bool Fits(std::int32_t n, std::int32_t sampleRate) const;

    bool IsValid() const;
    std::int32_t Length() const;
    std::int32_t SampleRate() const;
    std::string FileName() const;

private:
    mutable platform::CriticalSection lock_;
    std::vector<TComplex> correction_;
    std::int32_t n_ = 0;
    std::int32_t sampleRate_ = 0;
    bool valid_ = false;
    std::string fileName_;
};

// The program's complex correction: saved from the MLS window's response, loaded when a
// measurement starts with its signal's correction switched on, and applied by the measurement
// thread to the result.
TComplexCorr& ComplexCorr();

} // namespace quorvel
