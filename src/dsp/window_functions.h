#pragma once

// Window functions: six shapes applied to sample blocks before a transform, in place
// (ApplyWindow), while copying one or two channels into zero-padded transform blocks
// (WindowSignal, WindowSignalPair, WindowSignalPairExtended), or from a shared precomputed table
// (BuildWindowTable and the table appliers).
//
// The routines differ in their formulas (denominators, centring, coefficients) because their
// callers' results depend on each of them; every weight is computed in extended precision.
//
// The four block routines serialise on the named mutex "windowing" (wait limit 20000 ms). When
// it cannot be had they log "Wait Time Out 56", return false and leave silence behind (the
// copying routines zero their destinations), so that a caller never transforms unwindowed data.
// Arguments that do not fit the arrays are logged as "Windowing 126, Ressize: " and a number, and
// give false.
//
// With the half-window flag only the second half of the window span is faded (by the falling
// half of the shape); the first half keeps weight 1. Impulse responses are windowed so.

#include "platform/sync/waitable_object.h"

#include <cstdint>
#include <span>

namespace quorvel {

enum class WindowType : std::uint8_t {
    Rectangle = 0,
    Triangle = 1,
    Hann = 2,
    Hamming = 3,
    Blackman = 4,
    FlatTop = 5,
};

// Entries of the shared table.
inline constexpr std::int32_t kWindowTableSize = 524288;

// 1..5 give their shape, anything else the rectangle.
WindowType WindowTypeFromInt(std::uint32_t value);
// The low 7 bits of a stored window byte when they are 1..5, else 0.
std::int32_t WindowTypeToInt(std::uint8_t type);

// Windows data in place over a span of n samples; samples 0..m-1 are treated, with
// m = min(last index of data + extra, n) (so with extra = 0 the last element keeps its value).
// Without the half-window flag samples 0..m/2 get the rising and the rest the falling weight;
// with it samples m/2..m-1 get the falling weight. Step of the cosine shapes 2π/(n - 1).
bool ApplyWindow(std::span<double> data, WindowType type, bool halfWindow, std::int32_t extra,
                 std::int32_t n);

// Writes source[offset .. offset+m-1], windowed over m samples, to destination[0..m-1] and zeros
// to destination[m..blockLength-1]. Source and destination may overlap (the grid builders window
// in place). Without the half-window flag the window is built from both ends: weight w(i)
// multiplies samples i and m-1-i for i < m/2, and the middle sample of an odd m gets w(m/2).
// Step of the cosine shapes 2π/m.
bool WindowSignal(std::span<const double> source, std::span<double> destination, WindowType type,
                  bool halfWindow, std::int32_t blockLength, std::int32_t offset, std::int32_t m);

// WindowSignal for two channels (the same offset for both), after zeroing each whole destination
// from index m on; the Hann shape here is 0.5·(1 + cos(2π·(i - m/2)/(m + 1))). On a lock time-out
// both whole destinations are zeroed.
bool WindowSignalPair(std::span<const double> source1, std::span<const double> source2,
                      std::span<double> destination1, std::span<double> destination2,
                      WindowType type, bool halfWindow, std::int32_t blockLength,
                      std::int32_t offset, std::int32_t m);
bool WindowSignalPairExtended(std::span<const double> source1, std::span<const double> source2,
                              std::span<long double> destination1,
                              std::span<long double> destination2, WindowType type, bool halfWindow,
                              std::int32_t blockLength, std::int32_t offset, std::int32_t m);

// The same as WindowSignalPair(Extended) for blocks that belong to the calling thread alone (its
// transform scratch): the weights are shared read-only tables, so nothing is serialised and the
// "windowing" mutex is not taken.
bool WindowSignalPairOwnBlocks(std::span<const double> source1, std::span<const double> source2,
                               std::span<double> destination1, std::span<double> destination2,
                               WindowType type, bool halfWindow, std::int32_t blockLength,
                               std::int32_t offset, std::int32_t m);
bool WindowSignalPairOwnBlocks(std::span<const double> source1, std::span<const double> source2,
                               std::span<long double> destination1,
                               std::span<long double> destination2, WindowType type,
                               bool halfWindow, std::int32_t blockLength, std::int32_t offset,
                               std::int32_t m);

// Fills the shared table with n values of the shape followed by zeros up to count, and records
// count and type. n above kWindowTableSize (or negative) logs "Windowing Error 1", count above it
// (or negative) "Windowing Error 2", count below n "Windowing Error 3"; the old table stays then.
// A build waits until no applier is using the table.
void BuildWindowTable(std::int32_t n, std::int32_t count, WindowType type);

// destination[k] = source[k]·table[k] for k below the recorded count (and below both arrays'
// lengths). Nothing happens when a destination is missing (empty); the pair form needs both.
// Source and destination may be the same array.
void ApplyWindowTableToInts(std::span<const std::int32_t> source, std::span<double> destination);
void ApplyWindowTable(std::span<const double> source, std::span<double> destination);
void ApplyWindowTablePair(std::span<const double> source1, std::span<const double> source2,
                          std::span<double> destination1, std::span<double> destination2);

// The window mutex's wait limit; tests shorten it instead of waiting 20 s.
inline constexpr platform::TimeoutMs kWindowLockTimeoutMs = 20000;
void SetWindowLockTimeoutForTests(platform::TimeoutMs timeout);

} // namespace quorvel
