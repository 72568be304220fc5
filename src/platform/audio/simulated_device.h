#pragma once

// The device under test inside the virtual sound card: a chain of linear parts with a known
// answer, then noise. x -> whole-sample delay -> gain -> up to four biquads -> room impulse
// response -> + white Gaussian noise.

#include "platform/audio/partitioned_convolver.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quorvel::platform {

// y(n) = b0 x(n) + b1 x(n-1) + b2 x(n-2) - a1 y(n-1) - a2 y(n-2)
struct BiquadCoefficients {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    bool operator==(const BiquadCoefficients&) const = default;
};

// Finite coefficients with both poles inside the unit circle.
bool IsStableBiquad(const BiquadCoefficients& c);

inline constexpr std::size_t kMaxBiquads = 4;

struct SimulatedDeviceParameters {
    std::size_t delaySamples = 0;
    double gain = 1.0;
    std::vector<BiquadCoefficients> biquads; // at most kMaxBiquads, all stable
    std::vector<double> room;                // impulse response; empty: none (a unit impulse)
    double noiseRms = 0.0;                   // 0: no noise
};

// A small, reproducible source of Gaussian noise (splitmix64 and Box-Muller): the same seed gives
// the same samples on every machine.
class GaussianNoise {
public:
    explicit GaussianNoise(std::uint64_t seed) : state_(seed) {}
    double Next();

private:
    double uniform(); // (0, 1]
    std::uint64_t state_;
    double spare_ = 0.0;
    bool hasSpare_ = false;
};

class SimulatedDevice {
public:
    // Parameters out of range (unstable or surplus biquads) are the caller's to check; the
    // constructor uses the first kMaxBiquads as given.
    explicit SimulatedDevice(SimulatedDeviceParameters parameters,
                             std::uint64_t noiseSeed = 0x51D0F00Dull);
    const SimulatedDeviceParameters& Parameters() const { return parameters_; }

    // Streams n samples through the device; in and out may be the same array. Allocates nothing.
    void Process(const double* in, double* out, std::size_t n);
    void Reset();

private:
    SimulatedDeviceParameters parameters_;
    std::uint64_t noiseSeed_;
    std::vector<double> delayLine_; // power-of-two ring
    std::size_t delayPos_ = 0;
    std::array<std::array<double, 2>, kMaxBiquads> state_{}; // transposed direct form II
    std::unique_ptr<PartitionedConvolver> room_;
    GaussianNoise noise_;
};

} // namespace quorvel::platform
