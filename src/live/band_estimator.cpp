/*
 * Estimates a transfer function line by line from pairs of reference and measurement spectra. Each
 * block passes a level gate, yields its own value B/A, and is then merged into power sums from
 * which the averaged result and the coherence are formed. Every line has its own count and ring
 * position, so lines gated at different times average over different blocks. The running sums and
 * the ring belong together: averageCount and the modes should change only along with a Reset.
 */
#include "live/band_estimator.h"

#include <cmath>
#include <numbers>

namespace quorvel {

TBandEstimator::TBandEstimator(int lines, bool pinkTilt)
    : lines_(lines), current_(lines, TPolar{kNoMagnitude, kNoPhase}), count_(lines, 0),
      ringFull_(lines, 0), sums_(lines), coherence_(lines, kNoCoherence),
      result_(lines, TComplex{kNoMagnitude, kNoPhase}), pinkWeight_(lines, 1.0),
      ring_(static_cast<std::size_t>(kEstimatorRingSlots) * lines) {
    if (pinkTilt)
        for (int k = 0; k < lines; ++k)
            pinkWeight_[k] = std::pow(10.0, 3.0 * k / 640.0);
}

void TBandEstimator::Reset() {
    std::fill(count_.begin(), count_.end(), 0);
    std::fill(ringFull_.begin(), ringFull_.end(), 0);
    // Must go together with the ring: the sliding window subtracts old ring slots from these sums,
    // so clearing just one of them would leave a lasting error.
    std::fill(sums_.begin(), sums_.end(), Powers{});
    std::fill(coherence_.begin(), coherence_.end(), kNoCoherence);
    std::fill(ring_.begin(), ring_.end(), Powers{});
}

void TBandEstimator::TakeBlock(std::span<const TComplex> a, std::span<const TComplex> b,
                               const BlockSettings& settings, std::span<const TPolar> correction) {
    const int m = settings.averageCount;
    for (int k = 0; k < lines_ && k < static_cast<int>(a.size()) && k < static_cast<int>(b.size());
         ++k) {
        const double corrMag = correction.empty() ? 1.0 : correction[k].mag;
        const double corrPhase = correction.empty() ? 0.0 : correction[k].phase;
        const TComplex A = a[k];
        const TComplex B = b[k];

        const double level =
            ComplexAbs(TComplex{A.re * pinkWeight_[k], A.im * pinkWeight_[k]}) * corrMag;
        // A gated line keeps its count, sums and result, so quiet blocks do not use up the
        // averaging window. A NaN level fails the comparison and is gated as well.
        if (!(level > settings.threshold)) {
            current_[k] = {kNoMagnitude, kNoPhase};
            continue;
        }
        const Powers block{A.re * A.re + A.im * A.im, B.re * B.re + B.im * B.im,
                           A.re * B.re + A.im * B.im, A.re * B.im - A.im * B.re};
        if (!(block.sxx > 0.0)) { // only with a negative threshold
            current_[k] = {kNoMagnitude, kNoPhase};
            continue;
        }
        const TComplex hc{block.cre / block.sxx, block.cim / block.sxx};
        double phase = ComplexPhase(hc) - corrPhase;
        // Taking off the correction can leave the range of plus or minus pi: 3.0 - (-0.5) = 3.5
        // becomes -2.78.
        if (phase > std::numbers::pi) phase -= 2.0 * std::numbers::pi;
        if (phase < -std::numbers::pi) phase += 2.0 * std::numbers::pi;
        current_[k] = {ComplexAbs(hc) * corrMag, phase};

        std::int32_t& count = count_[k];
        ++count;
        Powers& sums = sums_[k];
        if (settings.cumulative) {
            const double c = count;
            Powers& mean = ring(1, k);
            // Running mean without a history: a mean of 2 over two blocks and a new 5 give (2 * 2
            // + 5) / 3 = 3. The sums then hold means, which is harmless because the results are
            // ratios.
            mean.sxx = ((c - 1.0) * mean.sxx + block.sxx) / c;
            mean.syy = ((c - 1.0) * mean.syy + block.syy) / c;
            mean.cre = ((c - 1.0) * mean.cre + block.cre) / c;
            mean.cim = ((c - 1.0) * mean.cim + block.cim) / c;
            sums = mean;
        } else {
            if (count > kEstimatorRingSlots) {
                count = 1;
                ringFull_[k] = 1;
            }
            const int slot = count;
            // The window of M blocks ends at this block and reaches back M slots around the
            // ring; with M at most 64 the slot taken out is never the one written now.
            const bool windowFull = ringFull_[k] != 0 || count > m;
            Powers old{};
            if (windowFull) {
                int oldSlot = slot - m;
                // With M = 16 and slot 5 after a wrap, 5 - 16 = -11 becomes slot 55; slots 56 to
                // 66 and 1 to 5 are the 16 blocks that stay.
                if (oldSlot < 1) oldSlot += kEstimatorRingSlots;
                if (oldSlot >= 1 && oldSlot <= kEstimatorRingSlots) old = ring(oldSlot, k);
            }
            ring(slot, k) = block;
            sums.sxx += block.sxx - old.sxx;
            sums.syy += block.syy - old.syy;
            if (!settings.magnitudeOnly) {
                sums.cre += block.cre - old.cre;
                sums.cim += block.cim - old.cim;
            }
        }

        if (settings.magnitudeOnly) {
            const double r = sums.sxx > 0.0 ? sums.syy / sums.sxx : 0.0;
            result_[k] =
                r > 0.0 ? TComplex{std::sqrt(r), kNoPhase} : TComplex{kNoMagnitude, kNoPhase};
            continue;
        }
        const double den = sums.sxx * sums.syy;
        // A silent measurement gives no coherence, and the line keeps its earlier result.
        if (den == 0.0) {
            coherence_[k] = kNoCoherence;
            continue;
        }
        // A single block always gives 1, apart from rounding; the value drops only when averaged
        // blocks disagree in phase or ratio.
        coherence_[k] = (sums.cre * sums.cre + sums.cim * sums.cim) / den;
        result_[k] = {sums.cre / sums.sxx, sums.cim / sums.sxx};
    }
}

} // namespace quorvel
