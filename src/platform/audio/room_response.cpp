#include "platform/audio/room_response.h"

#include "platform/audio/audio_fft.h"
#include "platform/audio/simulated_device.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace quorvel::platform {

double RoomBandCentre(std::size_t band) {
    return 1000.0 * std::pow(2.0, static_cast<double>(band) - 4.0);
}

namespace {

// The room's diffuse sound is one continuous signal in time, whatever the rate it is sampled at:
// a sum of sinusoids on a grid of 1/period Hz with Gaussian amplitudes, drawn in order of
// frequency, so that every component below a rate's Nyquist frequency is the same at every rate.
// Its samples at t = n / fs come from a chirp transform (a convolution through power-of-two
// FFTs), as the grid and the rate share no power-of-two transform size.
class ChirpSampler {
public:
    // `cycles` = period * fs: how many samples one cycle of the grid's lowest frequency spans.
    ChirpSampler(double cycles, std::size_t length, std::size_t maxBins)
        : cycles_(cycles), length_(length), fft_(NextPowerOfTwo(length + maxBins)),
          chirp_(fft_.Size()), work_(fft_.Size()) {
        // b(m) = e^(-i pi m^2 / cycles) for m from -(maxBins - 1) to length - 1, stored circularly.
        const std::size_t size = fft_.Size();
        for (std::size_t m = 0; m < length_; ++m)
            chirp_[m] = std::conj(phase(m));
        for (std::size_t m = 1; m < maxBins; ++m)
            chirp_[size - m] = std::conj(phase(m));
        fft_.Forward(chirp_.data());
    }

    // Adds Re sum_j c(j) e^(2 pi i (first + j) n / cycles) * envelope(n) to out(n), n < length.
    template <typename Envelope>
    void Add(const std::vector<Complex>& c, std::size_t first, Envelope envelope,
             std::vector<double>& out) {
        std::fill(work_.begin(), work_.end(), Complex{});
        for (std::size_t j = 0; j < c.size(); ++j)
            work_[j] = c[j] * phase(j);
        fft_.Forward(work_.data());
        for (std::size_t k = 0; k < work_.size(); ++k)
            work_[k] *= chirp_[k];
        fft_.Inverse(work_.data());
        const double scale = 1.0 / static_cast<double>(work_.size());
        const double shift = 2.0 * std::numbers::pi * static_cast<double>(first) / cycles_;
        for (std::size_t n = 0; n < length_; ++n) {
            const double nd = static_cast<double>(n);
            const Complex turn = phase(n) * std::polar(1.0, shift * nd);
            out[n] += (work_[n] * turn).real() * scale * envelope(n);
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
    std::vector<Complex> chirp_;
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
    std::array<std::size_t, kRoomBands + 1> edges{};
    for (std::size_t b = 1; b < kRoomBands; ++b) {
        const double low = RoomBandCentre(b) / std::numbers::sqrt2;
        edges[b] = std::min(components, static_cast<std::size_t>(std::ceil(low * duration)));
    }
    edges[kRoomBands] = components;
    std::size_t widest = 1;
    for (std::size_t b = 0; b < kRoomBands; ++b)
        widest = std::max(widest, edges[b + 1] - edges[b]);

    GaussianNoise noise(seed);
    std::vector<Complex> amplitudes(components);
    for (Complex& a : amplitudes) {
        const double re = noise.Next();
        a = {re, noise.Next()};
    }

    std::vector<double> response(length, 0.0);
    ChirpSampler sampler(duration * fs, length, widest);
    std::vector<Complex> band;
    for (std::size_t b = 0; b < kRoomBands; ++b) {
        if (edges[b + 1] <= edges[b]) continue;
        band.assign(amplitudes.begin() + static_cast<std::ptrdiff_t>(edges[b]),
                    amplitudes.begin() + static_cast<std::ptrdiff_t>(edges[b + 1]));
        // Amplitude falls by 60 dB in T: 10^(-3 t / T) = exp(-3 ln 10 t / T).
        const double rate = 3.0 * std::numbers::ln10 / (times[b] * fs);
        sampler.Add(
            band, edges[b],
            [rate](std::size_t t) { return std::exp(-rate * static_cast<double>(t)); }, response);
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
