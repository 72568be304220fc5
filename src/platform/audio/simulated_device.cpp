/*
 * Streams audio through a simulated device whose state carries over from one Process call to the
 * next, so consecutive blocks form one continuous signal. The constructor sizes the delay ring and
 * caps the biquads to the fixed state array, and Process relies on both. Reset clears that state
 * and reseeds the noise, so a run can be repeated.
 */
#include "platform/audio/simulated_device.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvel::platform {

bool IsStableBiquad(const BiquadCoefficients& c) {
    for (double v : {c.b0, c.b1, c.b2, c.a1, c.a2})
        if (!std::isfinite(v)) return false;
    // Stability triangle of 1 + a1 z^-1 + a2 z^-2.
    return std::abs(c.a2) < 1.0 && std::abs(c.a1) < 1.0 + c.a2;
}

double GaussianNoise::uniform() {
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 53 bits plus one give 2^-53 to 1, never 0, so the logarithm in Next() stays finite.
    return (static_cast<double>(z >> 11) + 1.0) * 0x1.0p-53;
}

double GaussianNoise::Next() {
    if (hasSpare_) {
        hasSpare_ = false;
        return spare_;
    }
    const double r = std::sqrt(-2.0 * std::log(uniform()));
    const double phi = 2.0 * std::numbers::pi * uniform();
    spare_ = r * std::sin(phi);
    hasSpare_ = true;
    return r * std::cos(phi);
}

SimulatedDevice::SimulatedDevice(SimulatedDeviceParameters parameters, std::uint64_t noiseSeed)
    : parameters_(std::move(parameters)), noiseSeed_(noiseSeed), noise_(noiseSeed) {
    if (parameters_.biquads.size() > kMaxBiquads) parameters_.biquads.resize(kMaxBiquads);
    delayLine_.assign(NextPowerOfTwo(parameters_.delaySamples + 1), 0.0);
    if (!parameters_.room.empty()) room_ = std::make_unique<PartitionedConvolver>(parameters_.room);
}

void SimulatedDevice::Reset() {
    std::fill(delayLine_.begin(), delayLine_.end(), 0.0);
    delayPos_ = 0;
    state_ = {};
    if (room_) room_->Reset();
    noise_ = GaussianNoise(noiseSeed_);
}

void SimulatedDevice::Process(const double* in, double* out, std::size_t n) {
    const std::size_t mask = delayLine_.size() - 1;
    const std::size_t delay = parameters_.delaySamples;
    const double gain = parameters_.gain;
    const std::size_t stages = parameters_.biquads.size();
    for (std::size_t i = 0; i < n; ++i) {
        delayLine_[delayPos_] = in[i];
        // Reading after the write lets a delay of 0 work. With delay 5 and 8 slots, position 2
        // reads (2 - 5) & 7 = 5.
        double x = gain * delayLine_[(delayPos_ - delay) & mask];
        delayPos_ = (delayPos_ + 1) & mask;
        for (std::size_t s = 0; s < stages; ++s) {
            const BiquadCoefficients& c = parameters_.biquads[s];
            auto& z = state_[s];
            const double y = c.b0 * x + z[0];
            // z[0] must take the old z[1] before the next line replaces it.
            z[0] = c.b1 * x - c.a1 * y + z[1];
            z[1] = c.b2 * x - c.a2 * y;
            x = y;
        }
        out[i] = x;
    }
    if (room_) room_->Process(out, out, n);
    if (parameters_.noiseRms > 0.0)
        for (std::size_t i = 0; i < n; ++i)
            out[i] += parameters_.noiseRms * noise_.Next();
}

} // namespace quorvel::platform
