#pragma once

// Forward and inverse discrete Fourier transforms of real signals, in place, without scaling and
// without locks (the guarded wrappers of fft_wrappers.h add those).
//
// Packed spectrum (the only format of these kernels), for n a power of two: after the forward
// transform of x(0..n-1), element k holds Re X(k) for k = 0..n/2 and element n-k holds Im X(k)
// for k = 1..n/2-1, where X(k) = sum over t of x(t)·exp(-2πi·t·k/n). Element 0 is the sum of the
// samples, element n/2 the Nyquist value; Im X(0) and Im X(n/2) are zero and not stored. The
// inverse of a forward transform returns n times the samples.
//
// Every routine is reentrant: any thread may transform arrays it owns. The first transform of a
// size builds that size's tables (once, thread-safe); each thread keeps one scratch block of a
// little over twice the largest double transform it has run.
//
// Errors: n must be a power of two, at least 2 and not larger than the array(s);
// std::invalid_argument for a bad n, std::out_of_range for an array that is too short. Nothing is
// changed then.

#include "core/complex.h"

#include <cstdint>
#include <span>

namespace quorvel {

// Forward transform of data[0..n-1] in place.
void RealFft(std::span<double> data, std::int32_t n);

// Forward transforms of a and b in one call; n is the length of a, b holds at least n elements.
void RealFftPair(std::span<double> a, std::span<double> b);

// RealFftPair on 80-bit extended values, with extended-precision twiddles throughout.
void RealFftPairExtended(std::span<long double> a, std::span<long double> b);

// Inverse transform of a packed spectrum of n elements in place; the result is n times the time
// signal.
void InverseRealFft(std::span<double> data, std::uint32_t n);

// InverseRealFft with n = the array's length.
void InverseRealFftArray(std::span<double> data);

// Builds the packed spectrum of n elements from the half spectrum bins[0..n/2-1] (element 0 from
// the real part of bin 0, whose imaginary part is ignored; no Nyquist component), transforms it
// back and writes the n values (n times the time signal) to output. bins and output may share
// memory. std::out_of_range when n is below 2 or the arrays are too short.
void ComplexToSignal(std::span<const TComplex> bins, std::span<double> output, std::int32_t n);

} // namespace quorvel
