#pragma once

// The per-line arithmetic of the live transfer function: one block's reference spectrum A and
// measurement spectrum B at the lines of a band become, for every line, the block's own value
// B/A, an averaged transfer value and a coherence.
//
// Per line and block: a level gate on the reference (|A·W|·corrMag above the threshold, W the
// pink-noise tilt of 3 dB per 32 lines when the band asks for it), the block powers Sxx, Syy and
// the cross spectrum Sxy = conj(A)·B, and then either
//   - a sliding window over the last M blocks, kept as running sums beside a 66-slot ring of the
//     blocks' powers, or
//   - a cumulative mean over every block since the reset (kept in ring slot 1).
// The result is Sxy/Sxx with coherence |ΣSxy|²/(ΣSxx·ΣSyy) in the complex mode, or √(ΣSyy/ΣSxx)
// without phase in the magnitude-only mode. The microphone correction enters the gate and the
// block's own value, never the sums.
//
// No-value markers: magnitude -200, phase -9999, coherence -0.2.

#include "core/complex.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quorvel {

inline constexpr int kEstimatorRingSlots = 66;
inline constexpr double kNoMagnitude = -200.0;
inline constexpr double kNoPhase = -9999.0;
inline constexpr double kNoCoherence = -0.2;

struct BlockSettings {
    double threshold = 0.0;         // level gate (linear)
    std::int32_t averageCount = 16; // M, the sliding window length (2..64)
    bool cumulative = false;
    bool magnitudeOnly = false;
};

class TBandEstimator {
public:
    // `pinkTilt`: the reference is weighted by 10^(3k/640) in the gate (the band threads); the
    // live calculation thread's spectra carry that tilt already.
    TBandEstimator(int lines, bool pinkTilt);

    int Lines() const { return lines_; }

    // Counts, flags, sums and rings to zero, coherence to -0.2; Current and Result stay.
    void Reset();

    // One block. `a` and `b` hold the band's L values; `correction`, when not empty, holds per
    // line the microphone correction as (magnitude factor corrMag, phase corrPhase).
    void TakeBlock(std::span<const TComplex> a, std::span<const TComplex> b,
                   const BlockSettings& settings, std::span<const TPolar> correction = {});

    // Outputs of line k after a block. A line whose Current magnitude is -200 gave no new value.
    TPolar Current(int k) const { return current_[k]; }
    TComplex Result(int k) const { return result_[k]; }
    double Coherence(int k) const { return coherence_[k]; }
    std::int32_t Count(int k) const { return count_[k]; }
    bool RingFull(int k) const { return ringFull_[k] != 0; }
    bool HasNewValue(int k) const { return current_[k].mag != kNoMagnitude; }
    double PinkWeight(int k) const { return pinkWeight_[k]; }

private:
    struct Powers {
        double sxx = 0.0, syy = 0.0, cre = 0.0, cim = 0.0;
    };
    Powers& ring(int slot, int k) { return ring_[static_cast<std::size_t>(slot - 1) * lines_ + k]; }

    int lines_;
    std::vector<TPolar> current_;
    std::vector<std::int32_t> count_;
    std::vector<std::uint8_t> ringFull_;
    std::vector<Powers> sums_;
    std::vector<double> coherence_;
    std::vector<TComplex> result_;
    std::vector<double> pinkWeight_;
    std::vector<Powers> ring_; // slots 1..66 × lines
};

} // namespace quorvel
