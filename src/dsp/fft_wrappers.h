#pragma once

// Transform wrappers: each copies the caller's samples into a zero-padded work block of its
// thread, optionally windows them, runs the real transform (real_fft.h) and unpacks the result
// with the scaling its callers expect. No wrapper raises an exception; each reports failures in
// its own way (see the table below).
//
// The transform is reentrant (tables built once, work blocks per thread), so only the single-
// channel wrappers keep the first FFT mutex (GetFftMutex), which the live analyser and the
// complex grid builders use to keep them out for a while. The pair wrappers and
// FftWindowedBins take no lock and run side by side on any number of threads.

// Complex half spectrum: bin 0 = (Re X(0), 0) unscaled, bin k = (s·Re X(k), s·Im X(k)) for
// k = 1..K, with each wrapper's factor s and last bin K.
//
// wrapper                lock, wait        not acquired               s, K        logged
// FftToComplex           first, 50000 ms   "Wait Time Out 117", on    2/n, n/2-1  "FFT Error 1"
// FftArrayToComplex      first, 50000 ms   "Wait Time Out 117", on    2/n, n/2-1  "FFT Error 1"
// FftPeakBin             none                                                     "FFT Error 78"
// FftMagnitude           first, 1000 ms    returns, nothing written   see below   "FFT Error III"
// FftToComplexUnscaled   first, 100 ms     returns, nothing written   1, n/2-1    "FFT Error FFTSD"
// FftWindowedBins        none                                         5.9/n, 127  "FFT  DRIS"
// SpectrumMagPhase       none                                         see below   nothing
// WindowedFftPair(Ext.)  none                                         5.9/n, 127  result 1
// FftPairToComplex       none                                         2/n, n/2-1  result true

#include "core/complex.h"
#include "dsp/window_functions.h"
#include "platform/sync/mutex.h"

#include <cstdint>
#include <span>

namespace quorvel {

// The first FFT mutex, for callers that must keep the first-mutex wrappers out for a while (the
// live analyser waits for it together with its own locks).
platform::Mutex& GetFftMutex();

// Transform of the first min(count, n) samples followed by zeros; n/2 bins into destination.
void FftToComplex(std::span<const double> source, std::span<TComplex> destination, std::int32_t n,
                  std::int32_t count);
// FftToComplex of the whole array (n = its length).
void FftArrayToComplex(std::span<const double> source, std::span<TComplex> destination);

// Index 1..n/2-1 of the first bin of largest magnitude of the n-point transform; 0 for silence
// or on an error.
std::uint16_t FftPeakBin(std::span<const double> source, std::uint16_t n);

// n/2 values: value 0 = 2·Re X(0)/n (signed), value k = 2·|X(k)|/n. An empty destination writes
// nothing. A mutex left abandoned by a thread that ended counts as not acquired (and is let go).
void FftMagnitude(std::span<const double> source, std::span<double> destination, std::uint16_t n);

// n/2 unscaled bins of the n-point transform.
void FftToComplexUnscaled(std::span<const double> source, std::span<TComplex> destination,
                          std::int32_t n);

// 128 bins of the n-point transform of samples that are already windowed, scaled by 5.9/n (bin 0
// unscaled). n must be at least 128; only bins below n/2 are spectrum values.
void FftWindowedBins(std::span<const double> source, std::span<TComplex> destination,
                     std::int32_t n);

// n/2 (magnitude, phase) pairs of the unscaled transform X of the first min(length, n) samples
// (zeros after them): pair 0 is (X(0), 0), pair k is (|X(k)|, ArcTan2Safe(Re X(k), Im X(k))).
// The block is divided by its peak (0.5 for a silent block) before the transform, and every
// bin, bin 0 included, is multiplied back by it.
void SpectrumMagPhase(std::span<const double> source, std::span<TPolar> destination,
                      std::uint32_t n);

// Windows the first m samples of each channel (m = count, or n when count is not above 0; at
// most n) into zero-padded blocks of n, transforms both and writes 128 bins (bins 0..127) per
// channel, or with `full` the n/2 + 1 bins 0..n/2 (the Nyquist bin as (s·Re X(n/2), 0)).
// 0 on success; 1 when the arguments do not fit (nothing written then). The extended form works in
// 80-bit arrays.
std::int32_t WindowedFftPair(std::span<const double> source1, std::span<const double> source2,
                             std::span<TComplex> destination1, std::span<TComplex> destination2,
                             std::int32_t n, WindowType type, bool halfWindow, std::int32_t count,
                             bool full);
std::int32_t WindowedFftPairExtended(std::span<const double> source1,
                                     std::span<const double> source2,
                                     std::span<TComplex> destination1,
                                     std::span<TComplex> destination2, std::int32_t n,
                                     WindowType type, bool halfWindow, std::int32_t count,
                                     bool full);

// Transforms a and b in place (n = the length of a) and writes n/2 bins of each. True on
// failure (arguments that do not fit).
bool FftPairToComplex(std::span<double> a, std::span<double> b, std::span<TComplex> destinationA,
                      std::span<TComplex> destinationB);

// Wait limits of the locks in milliseconds.
struct FftLockTimeouts {
    platform::TimeoutMs complex = 50000;  // FftToComplex, FftArrayToComplex
    platform::TimeoutMs magnitude = 1000; // FftMagnitude
    platform::TimeoutMs unscaled = 100;   // FftToComplexUnscaled
    platform::TimeoutMs grid = 1000;      // the complex grid builders (first mutex)
};
FftLockTimeouts GetFftLockTimeouts();
// Tests shorten the limits instead of waiting for them.
void SetFftLockTimeoutsForTests(const FftLockTimeouts& timeouts);

} // namespace quorvel
