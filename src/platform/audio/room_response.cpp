#include "platform/audio/room_response.h"

#include "platform/audio/audio_fft.h"
#include "platform/audio/simulated_device.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace quorvel::platform {

double RoomBandCentre(std::size_t band) {
    return 1000.0 * std::pow(2.0, static_cast<double>(band) - 4.0);
}

namespace {

// A run of the noise's components: bins [begin, end), and the decay of their band in samples.
struct BandBins {
    std::size_t begin = 0, end = 0;
    double decay = 0.0; // amplitude exp(-decay n)

    bool Empty() const { return end <= begin; }
};

// The room's diffuse sound is one continuous signal in time, whatever the rate it is sampled at:
// a sum of sinusoids on a grid of 1/period Hz with Gaussian amplitudes, drawn in order of
// frequency, so that every component below a rate's Nyquist frequency is the same at every rate.
// Its samples at t = n / fs come from a chirp transform (a convolution through power-of-two
// FFTs), as the grid and the rate share no power-of-two transform size.
class ChirpSampler {
public:
    // `cycles` = period * fs: how many samples one cycle of the grid's lowest frequency spans;
    // `maxBins` the most coefficients one transform takes.
    ChirpSampler(double cycles, std::size_t length, std::size_t maxBins)
        : cycles_(cycles), length_(length), fft_(NextPowerOfTwo(length + maxBins)),
          chirp_(fft_.Size()), post_(length), work_(fft_.Size()) {
        // b(m) = e^(-i pi m^2 / cycles) for m from -(maxBins - 1) to length - 1, stored circularly.
        const std::size_t size = fft_.Size();
        for (std::size_t m = 0; m < length_; ++m) {
            post_[m] = phase(m);
            chirp_[m] = std::conj(post_[m]);
        }
        for (std::size_t m = 1; m < maxBins; ++m)
            chirp_[size - m] = std::conj(phase(m));
        fft_.Forward(chirp_.data());
    }

    // The coefficients one call takes: one band alone, or two bands at once (the second as the
    // imaginary part of a real signal, its bins mirrored to negative frequencies).
    static std::size_t Bins(const BandBins& a, const BandBins& b) {
        return b.Empty() ? a.end - a.begin : 2 * b.end - 1;
    }

    // Adds the bands' decaying signals Re sum_k c(k) e^(2 pi i k n / cycles) exp(-decay n), k
    // over each band's bins, to out(n), n < length. `b` may be empty; `a` lies below `b`.
    void Add(const std::vector<Complex>& c, const BandBins& a, const BandBins& b,
             std::vector<double>& out) {
        std::fill(work_.begin(), work_.end(), Complex{});
        const bool pair = !b.Empty();
        // The coefficient of bin k sits at k - first.
        const long long first =
            pair ? 1 - static_cast<long long>(b.end) : static_cast<long long>(a.begin);
        const auto at = [&](long long k) -> Complex& {
            return work_[static_cast<std::size_t>(k - first)];
        };
        if (pair) {
            // 2 Re y_a + 2i Re y_b from the bins and their mirrors.
            const Complex i{0.0, 1.0};
            for (std::size_t k = a.begin; k < a.end; ++k) {
                const auto kk = static_cast<long long>(k);
                at(kk) += c[k];
                at(-kk) += std::conj(c[k]);
            }
            for (std::size_t k = b.begin; k < b.end; ++k) {
                const auto kk = static_cast<long long>(k);
                at(kk) += i * c[k];
                at(-kk) += i * std::conj(c[k]);
            }
        } else {
            for (std::size_t k = a.begin; k < a.end; ++k)
                at(static_cast<long long>(k)) = c[k];
        }
        const std::size_t bins = Bins(a, b);
        for (std::size_t j = 0; j < bins; ++j)
            work_[j] *= phase(j);
        fft_.Forward(work_.data());
        for (std::size_t k = 0; k < work_.size(); ++k)
            work_[k] *= chirp_[k];
        fft_.Inverse(work_.data());
        const double scale = (pair ? 0.5 : 1.0) / static_cast<double>(work_.size());
        const double shift = 2.0 * std::numbers::pi * static_cast<double>(first) / cycles_;
        for (std::size_t n = 0; n < length_; ++n) {
            const double nd = static_cast<double>(n);
            const Complex v = work_[n] * post_[n] * std::polar(1.0, shift * nd) * scale;
            out[n] += v.real() * std::exp(-a.decay * nd);
            if (pair) out[n] += v.imag() * std::exp(-b.decay * nd);
        }
    }

private:
    // e^(i pi m^2 / cycles); m^2 stays exact in a double up to the largest responses.
    Complex phase(std::size_t m) const {
        const double md = static_cast<double>(m);
        return std::polar(1.0, std::numbers::pi * (md * md) / cycles_);
    }

    double cycles_;
    std::size_t length_;
    ComplexFft fft_;
    std::vector<Complex> chirp_; // transformed
    std::vector<Complex> post_;  // e^(i pi n^2 / cycles), n < length
    std::vector<Complex> work_;
};

} // namespace

std::vector<double> SynthesiseRoomResponse(const RoomDecayTimes& decayTimes, int sampleRate,
                                           std::uint64_t seed) {
    if (sampleRate <= 0) return {};
    RoomDecayTimes times = decayTimes;
    for (double& t : times)
        t = std::isfinite(t) ? std::clamp(t, kMinDecayTime, kMaxDecayTime) : kMinDecayTime;
    const double fs = sampleRate;
    const double slowest = *std::max_element(times.begin(), times.end());
    const double duration = slowest * 80.0 / 60.0; // seconds; also the noise's period
    const auto length =
        std::max<std::size_t>(2, static_cast<std::size_t>(std::ceil(duration * fs)));

    // Components at k / duration Hz below the Nyquist frequency, each band's a run of k.
    const auto components = static_cast<std::size_t>(std::ceil(duration * fs / 2.0));
    std::array<BandBins, kRoomBands> bands{};
    for (std::size_t b = 0; b < kRoomBands; ++b) {
        const auto edge = [&](std::size_t band) {
            if (band == 0) return std::size_t{0};
            if (band == kRoomBands) return components;
            const double low = RoomBandCentre(band) / std::numbers::sqrt2;
            return std::min(components, static_cast<std::size_t>(std::ceil(low * duration)));
        };
        // Amplitude falls by 60 dB in T: 10^(-3 t / T) = exp(-3 ln 10 t / T).
        bands[b] = {edge(b), edge(b + 1), 3.0 * std::numbers::ln10 / (times[b] * fs)};
    }
    // Two narrow bands share a transform; the two highest, as wide as the others together, take
    // one each.
    std::vector<std::pair<BandBins, BandBins>> transforms;
    for (std::size_t b = 0; b + 2 < kRoomBands; b += 2)
        transforms.emplace_back(bands[b], bands[b + 1]);
    transforms.emplace_back(bands[kRoomBands - 2], BandBins{});
    transforms.emplace_back(bands[kRoomBands - 1], BandBins{});
    std::size_t widest = 1;
    for (const auto& [a, b] : transforms)
        widest = std::max(widest, ChirpSampler::Bins(a, b));

    GaussianNoise noise(seed);
    std::vector<Complex> amplitudes(components);
    for (Complex& a : amplitudes) {
        const double re = noise.Next();
        a = {re, noise.Next()};
    }

    std::vector<double> response(length, 0.0);
    ChirpSampler sampler(duration * fs, length, widest);
    for (const auto& [a, b] : transforms) {
        if (a.Empty() && b.Empty()) continue;
        if (a.Empty())
            sampler.Add(amplitudes, b, BandBins{}, response);
        else
            sampler.Add(amplitudes, a, b, response);
    }
    // The direct sound ahead of the diffuse tail: what a delay measurement finds as the sound's
    // arrival, as in a real room. It takes the tail's first sample's place, so that it carries
    // exactly the set share of the tail's energy.
    double tail = 0.0;
    for (std::size_t t = 1; t < response.size(); ++t)
        tail += response[t] * response[t];
    if (!response.empty()) response[0] = tail > 0.0 ? std::sqrt(kDirectToReverberant * tail) : 1.0;
    double energy = 0.0;
    for (double v : response)
        energy += v * v;
    if (energy > 0.0) {
        const double scale = 1.0 / std::sqrt(energy);
        for (double& v : response)
            v *= scale;
    }
    return response;
}

std::vector<double> ResampleResponse(const std::vector<double>& response, int fromRate,
                                     int toRate) {
    if (fromRate <= 0 || toRate <= 0) return {};
    if (fromRate == toRate || response.empty()) return response;
    const double r1 = fromRate;
    const double r2 = toRate;
    const double cutoff = 0.45 * std::min(r1, r2);
    constexpr double kZeroCrossings = 24.0;
    const double halfWidth = kZeroCrossings / (2.0 * cutoff); // seconds
    const double duration = static_cast<double>(response.size()) / r1;
    const auto length = static_cast<std::size_t>(std::ceil((duration + halfWidth) * r2));
    std::vector<double> out(length, 0.0);
    // A response at r1 has the frequency response sum h1(n) e^(-2 pi i f n / r1); the same
    // response at r2 takes samples of the band-limited continuous h scaled by r1 / r2.
    const double scale = r1 / r2;
    for (std::size_t m = 0; m < length; ++m) {
        const double t = static_cast<double>(m) / r2;
        const auto first = static_cast<long long>(std::ceil((t - halfWidth) * r1));
        const auto last = static_cast<long long>(std::floor((t + halfWidth) * r1));
        double sum = 0.0;
        for (long long n = std::max(0ll, first);
             n <= std::min(last, static_cast<long long>(response.size()) - 1); ++n) {
            const double tau = t - static_cast<double>(n) / r1;
            const double x = 2.0 * cutoff * tau;
            const double sinc =
                x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            const double window = 0.42 + 0.5 * std::cos(std::numbers::pi * tau / halfWidth) +
                                  0.08 * std::cos(2.0 * std::numbers::pi * tau / halfWidth);
            sum += response[static_cast<std::size_t>(n)] * (2.0 * cutoff / r1) * sinc * window;
        }
        out[m] = scale * sum;
    }
    return out;
}

} // namespace quorvel::platform
