#include "platform/audio/room_response.h"

#include "platform/audio/audio_fft.h"
#include "platform/audio/simulated_device.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvel::platform {

double RoomBandCentre(std::size_t band) {
    return 1000.0 * std::pow(2.0, static_cast<double>(band) - 4.0);
}

std::vector<double> SynthesiseRoomResponse(const RoomDecayTimes& decayTimes, int sampleRate,
                                           std::uint64_t seed) {
    if (sampleRate <= 0) return {};
    RoomDecayTimes times = decayTimes;
    for (double& t : times)
        t = std::isfinite(t) ? std::clamp(t, kMinDecayTime, kMaxDecayTime) : kMinDecayTime;
    const double fs = sampleRate;
    const double slowest = *std::max_element(times.begin(), times.end());
    const auto length = static_cast<std::size_t>(std::ceil(slowest * 80.0 / 60.0 * fs));
    const std::size_t size = std::max<std::size_t>(2, NextPowerOfTwo(length));

    GaussianNoise noise(seed);
    std::vector<double> signal(size);
    for (double& v : signal)
        v = noise.Next();
    RealFft fft(size);
    std::vector<Complex> spectrum(fft.Bins());
    fft.Forward(signal.data(), spectrum.data());

    std::vector<double> response(length, 0.0);
    std::vector<Complex> band(fft.Bins());
    std::vector<double> bandSignal(size);
    for (std::size_t b = 0; b < kRoomBands; ++b) {
        const double low = b == 0 ? 0.0 : RoomBandCentre(b) / std::numbers::sqrt2;
        const double high =
            b + 1 == kRoomBands ? fs : RoomBandCentre(b) * std::numbers::sqrt2; // past Nyquist
        bool any = false;
        for (std::size_t k = 0; k < band.size(); ++k) {
            const double f = static_cast<double>(k) * fs / static_cast<double>(size);
            const bool inside = f >= low && f < high;
            band[k] = inside ? spectrum[k] : Complex{};
            any = any || inside;
        }
        if (!any) continue;
        fft.Inverse(band.data(), bandSignal.data());
        // Amplitude falls by 60 dB in T: 10^(-3 t / T) = exp(-3 ln 10 t / T).
        const double rate = 3.0 * std::numbers::ln10 / (times[b] * fs);
        for (std::size_t t = 0; t < length; ++t)
            response[t] += bandSignal[t] * std::exp(-rate * static_cast<double>(t));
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
