#pragma once

// The analogue model of a first- or second-order shelving filter for the synthetic EQ curve: a
// low shelf lifts (or cuts) the band below its corner frequency fc by |gainDb|, a high shelf the
// band above it, with unity gain on the other side. With Ω = f/fc and s = jΩ:
//
//   slope 2, low shelf:  (V + s)/(1 + s)             high shelf: (1 + V·s)/(1 + s)
//   slope 4, low shelf:  (V + √(2V)·s + s²)/(1 + √2·s + s²)
//            high shelf: (1 + √(2V)·s + V·s²)/(1 + √2·s + s²)
//
// for a positive gain, V = 10^(gainDb/20); a negative gain gives the exact inverse. The phase is
// the argument of the response, as with the crossover and peaking models, so the EQ curve adds
// all their phases alike.

#include <cstdint>

namespace quorvel {

inline constexpr std::int32_t kShelfHigh = 0;
inline constexpr std::int32_t kShelfLow = 1;
inline constexpr std::int32_t kShelfNone = -1;
inline constexpr std::int32_t kShelfFirstOrder = 2;
inline constexpr std::int32_t kShelfSecondOrder = 4;

class TShelving {
public:
    // fc 1000 Hz, 0 dB, no type, second order.
    TShelving() = default;

    // Sets the type, then the gain, the frequency and the slope; true when the slope changed.
    bool Setup(std::int32_t type, std::int32_t slope, double fc, double gainDb);
    // Each returns false and changes nothing when the value equals the stored one.
    bool SetGain(double gainDb);
    bool SetFrequency(double fc);
    bool SetSlope(std::int32_t slope);
    void GetParams(double& fc, double& gainDb, std::int32_t& slope) const;

    // Linear magnitude and phase in radians at f Hz. Magnitude 1 and phase 0 for a gain of 0 dB,
    // a type other than high or low shelf, or a slope other than 2 and 4.
    void Response(double f, double& magnitude, double& phase) const;

    std::int32_t Type() const { return type_; }

private:
    double fc_ = 1000.0;
    double v_ = 1.0; // 10^(|gainDb|/20), never below 1
    double gainDb_ = 0.0;
    std::int32_t type_ = kShelfNone;
    std::int32_t slope_ = kShelfSecondOrder;
    double sqrtV_ = 1.0;
    double sqrt2V_ = 1.4142135623730951;
    double v2_ = 1.0;
};

} // namespace quorvel
