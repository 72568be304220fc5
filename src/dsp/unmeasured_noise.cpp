#include "dsp/unmeasured_noise.h"

#include "dsp/real_fft.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace quorvel {
namespace {

// The reference's power is judged over as many bins as the division's regularisation averages.
constexpr std::size_t kReferenceBins = 33;
// Frames of about 4 ms (256 samples at 48 kHz), half overlapping.
constexpr double kFrameSeconds = 0.004;
// Whether the response lasts is judged on its power over this many neighbouring frequencies of
// one frame: the frame keeps the arrival's whole energy, the frequencies give the judgement its
// steadiness.
constexpr std::size_t kSmoothBins = 5;
// The response lasts while its power, averaged over kRunFrames frames on either side, stands
// this much above the noise: the average lets the decision follow a decay down close to the noise
// (a room's reverberation), where a single frame would end it by chance.
constexpr std::size_t kRunFrames = 3;
constexpr double kAboveNoise = 1.2;
// Frames kept before the arrival's frame (the division's pre-roll lies there).
constexpr std::size_t kFramesBefore = 2;

// The first bin from which, up to the top of the spectrum, the reference stays weak; count when
// none is. Only bins from `from` on are looked at.
std::size_t firstWeakBin(std::span<const double> power, std::size_t from) {
    const std::size_t count = power.size();
    std::vector<long double> sums(count + 1, 0.0L);
    for (std::size_t k = 0; k < count; ++k)
        sums[k + 1] = sums[k] + power[k];
    const std::size_t half = kReferenceBins / 2;
    std::vector<double> smooth(count);
    double strongest = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t lo = k > half ? k - half : 0;
        const std::size_t hi = std::min(count, k + half + 1);
        smooth[k] = static_cast<double>((sums[hi] - sums[lo]) / static_cast<long double>(hi - lo));
        strongest = std::max(strongest, smooth[k]);
    }
    if (!(strongest > 0) || !std::isfinite(strongest)) return count;
    const double weak = strongest * std::pow(10.0, -kWeakStimulusDb / 10.0);
    std::size_t k = count;
    while (k > from && smooth[k - 1] < weak)
        --k;
    return k;
}

} // namespace

double ShownLevelGain(double responsePower, double noisePower) {
    if (!(responsePower > 0)) return 0.0;
    if (!(noisePower > 0)) return 1.0;
    const double k = responsePower / noisePower;
    const double level = std::sqrt(responsePower);
    // The mean of |S + V| for |S|² = responsePower and V complex normal of noisePower: its
    // closed form, and from K = 40 on (where the form's exponential and Bessel terms grow
    // large together) its expansion, within 2e-5 of it there.
    double shown = 0.0;
    if (k > 40.0) {
        shown = level + noisePower / (4.0 * level);
    } else {
        shown = 0.5 * std::sqrt(std::numbers::pi * noisePower) * std::exp(-0.5 * k) *
                ((1.0 + k) * std::cyl_bessel_i(0.0, 0.5 * k) + k * std::cyl_bessel_i(1.0, 0.5 * k));
    }
    return shown > 0 && std::isfinite(shown) ? std::min(1.0, level / shown) : 0.0;
}

bool SuppressUnmeasuredNoise(std::span<double> response, std::span<const double> referencePower,
                             double sampleRate, double bandLowHz, double bandHighHz) {
    const std::size_t n = response.size();
    if (!std::has_single_bit(n) || referencePower.size() < n / 2 || !(sampleRate > 0) ||
        !(bandLowHz > 0) || !(bandHighHz > bandLowHz))
        return false;
    const auto frame = static_cast<std::size_t>(
        std::bit_ceil(static_cast<std::uint64_t>(std::max(16.0, sampleRate * kFrameSeconds))));
    const std::size_t hop = frame / 2;
    if (n < 4 * frame) return false;
    const std::size_t frames = n / hop;
    const std::size_t bins = frame / 2 + 1;

    const double centreHz = std::sqrt(bandLowHz * bandHighHz);
    const auto centreBin = static_cast<std::size_t>(std::min(
        static_cast<double>(n / 2), std::ceil(centreHz * static_cast<double>(n) / sampleRate)));
    const std::size_t weakBin = firstWeakBin(referencePower.first(n / 2), centreBin);
    if (weakBin >= n / 2) return false;
    // The frame's bins from this one on lie in the weak part.
    const auto firstBin = static_cast<std::size_t>(std::ceil(
        static_cast<double>(weakBin) * static_cast<double>(frame) / static_cast<double>(n)));
    if (firstBin >= bins) return false;

    // Square-root Hann frames: analysed and re-synthesised with the same window, half overlapping
    // frames add up to the response again wherever nothing is changed.
    std::vector<double> window(frame);
    for (std::size_t i = 0; i < frame; ++i)
        window[i] = std::sqrt(0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) /
                                                   static_cast<double>(frame)));
    std::vector<double> spectra(frames * frame);
    std::vector<double> energy(frames, 0.0);
    for (std::size_t m = 0; m < frames; ++m) {
        const std::span<double> s(spectra.data() + m * frame, frame);
        for (std::size_t i = 0; i < frame; ++i) {
            s[i] = response[(m * hop + i) % n] * window[i];
            energy[m] += s[i] * s[i];
        }
        RealFft(s, static_cast<std::int32_t>(frame));
    }
    const auto power = [&](std::size_t m, std::size_t j) {
        const double* s = spectra.data() + m * frame;
        const double re = s[j];
        const double im = j == 0 || j == frame / 2 ? 0.0 : s[frame - j];
        return re * re + im * im;
    };
    const std::size_t arrival =
        static_cast<std::size_t>(std::max_element(energy.begin(), energy.end()) - energy.begin());

    // A frequency's noise fills the record; its typical power is the noise's (the median of an
    // exponentially distributed power is ln 2 times its mean). 0 where it cannot be told.
    std::vector<double> noiseOf(bins, 0.0);
    std::vector<double> column(frames);
    for (std::size_t j = firstBin; j < bins; ++j) {
        for (std::size_t m = 0; m < frames; ++m)
            column[m] = power(m, j);
        std::nth_element(column.begin(), column.begin() + static_cast<std::ptrdiff_t>(frames / 2),
                         column.end());
        const double noise = column[frames / 2] / std::numbers::ln2;
        if (noise > 0 && std::isfinite(noise)) noiseOf[j] = noise;
    }

    std::vector<double> gains(frames * bins, 1.0);
    std::vector<double> smooth(frames);
    bool changed = false;
    for (std::size_t j = firstBin; j < bins; ++j) {
        const double noise = noiseOf[j];
        if (!(noise > 0)) continue;
        const std::size_t lo = j > kSmoothBins / 2 + firstBin ? j - kSmoothBins / 2 : firstBin;
        const std::size_t hi = std::min(bins, j + kSmoothBins / 2 + 1);
        for (std::size_t m = 0; m < frames; ++m) {
            double sum = 0.0;
            for (std::size_t q = lo; q < hi; ++q)
                sum += power(m, q);
            smooth[m] = sum / static_cast<double>(hi - lo);
        }
        // From the arrival on while the response stands above the noise.
        const auto lasting = [&](std::size_t m) {
            double sum = 0.0;
            for (std::size_t q = m + frames - kRunFrames; q <= m + frames + kRunFrames; ++q)
                sum += smooth[q % frames];
            return sum / static_cast<double>(2 * kRunFrames + 1) > kAboveNoise * noise;
        };
        std::size_t last = arrival;
        while (last < arrival + frames / 2 && lasting(last % frames))
            ++last;
        for (std::size_t m = 0; m < frames; ++m) {
            const std::size_t since = (m + frames + kFramesBefore - arrival) % frames;
            const bool kept = since <= last - arrival + kFramesBefore;
            // The response's power in the bin: the bin's own with its noise taken out. The gain
            // then rises and falls with the magnitude it scales, which makes up on average for
            // the spread of that estimate; estimated over neighbouring bins, the spread alone
            // lowers the mean level at the top of a weighted sweep's band.
            gains[m * bins + j] = kept ? ShownLevelGain(power(m, j) - noise, noise) : 0.0;
            changed = true;
        }
    }
    if (!changed) return false;

    std::fill(response.begin(), response.end(), 0.0);
    const double scale = 1.0 / static_cast<double>(frame);
    for (std::size_t m = 0; m < frames; ++m) {
        const std::span<double> s(spectra.data() + m * frame, frame);
        const double* g = gains.data() + m * bins;
        for (std::size_t j = firstBin; j < bins; ++j) {
            s[j] *= g[j];
            if (j != 0 && j != frame / 2) s[frame - j] *= g[j];
        }
        InverseRealFft(s, static_cast<std::uint32_t>(frame));
        for (std::size_t i = 0; i < frame; ++i)
            response[(m * hop + i) % n] += s[i] * scale * window[i];
    }
    return true;
}

} // namespace quorvel
