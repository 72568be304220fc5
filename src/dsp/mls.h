#pragma once

// Maximum-length sequences (MLS) of order 2 to 24 from a linear feedback shift register: one
// period holds P = 2^order - 1 values of +1 and -1, (P + 1)/2 of them +1, and its circular
// autocorrelation is P at lag 0 and -1 at every other lag.
//
// The register has `order` stages, all +1 at the start. For each value the exclusive-or over the
// tap stages of (stage > 0) gives the value (+1 when true, else -1), the stages shift by one and
// stage 1 takes the value. The tap table lists for each order the stages (counted from 1 at the
// register input) that make the sequence maximal. The first value of every order is -1.
//
// Deconvolution: a recorded period of a system's response to the sequence becomes the system's
// impulse response by a permutation into the register's states, a fast Hadamard transform and a
// second permutation; it needs no stored copy of the sequence and runs in O(L·order) for
// L = 2^order instead of the O(L²) of a correlation.
//
// The routines keep no state; any thread may call them.

#include <array>
#include <cstdint>
#include <span>

namespace quorvel {

inline constexpr std::int32_t kMinMlsOrder = 2;
inline constexpr std::int32_t kMaxMlsOrder = 24;

// The taps of one order: Count (2 or 4) stage numbers, the rest 0; all 0 for an order outside
// the table.
struct TMlsTaps {
    std::uint16_t Count = 0;
    std::array<std::uint16_t, 4> Taps{};
};

// Fills `taps` for `order` and returns its fourth tap (0 for two-tap orders and orders outside
// the table).
std::uint8_t MlsTapTable(std::uint8_t order, TMlsTaps& taps);

// P = 2^order - 1, the length of one period (0 for an order outside 2..24).
std::int32_t MlsLength(std::int32_t order);

// Write one period from index 0: P values (as many as the array holds), followed by a
// terminating 0 at index P when the array is longer. An array of exactly P values so receives
// the whole period, one of 2^order values the period and its 0. Elements after index P are not
// touched. An order of 25 or more shows the message "MLS zu lang", an order below 2
// "MLS zu kurz" (caption "MLS Unit"); nothing is written then and the result is false.
bool GenerateMlsInt(std::int32_t order, std::span<std::int32_t> output);
bool GenerateMlsDouble(std::int32_t order, std::span<double> output);

// The impulse response of one period: response[0..P-1] is a period of the system's steady-state
// output while the sequence of `order` plays (period after period, as the generators produce it
// from its first value), and output[j] becomes the system's response at a delay of j samples,
// j = 0..P-1, circularly. So a path without delay (an electrical loop-back) gives its impulse at
// output[0], and a response delayed by d samples its peak at output[d].
//
// The result is linear in the response: the response's mean is removed first (an offset of the
// recording does not show), and output[j] = (1/P)·sum over k of (response[k] - mean)·s[k - j]
// with s the sequence. A response equal to the sequence delayed by d so gives 1 - 1/P² at
// output[d] and -(P + 1)/P² everywhere else.
//
// False, with nothing written, for an order outside 2..24 or arrays shorter than P. The work
// block of 2^order doubles is kept by the calling thread up to order 20 (so that period after
// period needs no new memory) and allocated per call above; std::bad_alloc reaches the caller.
bool MlsDeconvolve(std::uint32_t order, std::span<const double> response, std::span<double> output);

} // namespace quorvel
