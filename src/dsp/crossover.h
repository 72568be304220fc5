#pragma once

// Analogue models of crossover filters for the synthetic EQ curve: a cascade of normalised
// first- and second-order sections 1/(1 + a·s + b·s²) from fixed alignment tables, with its
// magnitude and phase at a frequency.
//
// Phases here, of the peaking section (analog_peak_filter.h) and of the shelving model
// (shelving.h) are all the argument of the section's transfer function H(j·2πf), so that the EQ
// curve can multiply the magnitudes and add the phases: a low-pass lags (negative phase), a
// high-pass leads.

#include <cstdint>
#include <vector>

namespace quorvel {

// Alignments of a crossover.
inline constexpr std::int32_t kXoverNone = 0;
inline constexpr std::int32_t kXoverButterworth = 1;
inline constexpr std::int32_t kXoverBessel = 2;
inline constexpr std::int32_t kXoverLinkwitzRiley = 3; // orders 2, 4 and 8
inline constexpr std::int32_t kXoverBesselScaled = 4;  // Bessel; orders 2 and 4 moved to -3 dB

inline constexpr std::int32_t kMaxXoverOrder = 8;

// ⌈order/2⌉.
std::int32_t XoverSectionCount(std::int32_t order);

// The coefficients (b, a) of section `section` (from 0) of the alignment's table for `order`;
// true when the table has that section, otherwise b and a are left as they are.
bool XoverSectionCoefficients(std::int32_t order, std::int32_t section, std::int32_t alignment,
                              double& b, double& a);

// One section: denominator 1 + a·s + b·s² of the normalised frequency s (b = 0: first order).
struct XoverSection {
    double a = 0.0;
    double b = 0.0;
};

class tXover {
public:
    // No alignment, no sections: a flat response.
    tXover() = default;

    // Takes the alignment, the kind (high-pass or low-pass), the order and the frequency in Hz
    // and fills the sections from the table; with kXoverBesselScaled of order 2 or 4 the
    // frequency is divided (high-pass) or multiplied (low-pass) by √b of the first section.
    // kXoverNone is always taken (flat). An alignment or order without a table (Linkwitz-Riley of
    // an odd order or of order 6, orders outside 1..8, unknown alignments) is refused: the result
    // is false and the crossover stays as it was.
    bool Design(std::int32_t alignment, bool highPass, std::int32_t order, double frequency);

    // Linear magnitude and phase in radians at f Hz; 1 and 0 when there is no alignment or no
    // section, or the frequency or f is not above 0.
    void Response(double f, double& magnitude, double& phase) const;

    std::int32_t Alignment() const { return alignment_; }
    std::int32_t Order() const { return order_; }
    double Frequency() const { return frequency_; }
    bool HighPass() const { return highPass_; }
    const std::vector<XoverSection>& Sections() const { return sections_; }

private:
    std::int32_t alignment_ = kXoverNone;
    std::int32_t order_ = 0;
    double frequency_ = 0.0;
    bool highPass_ = false;
    std::vector<XoverSection> sections_;
};

} // namespace quorvel
