/*
 * Models a crossover as a cascade of low-pass sections from fixed tables. The coefficient query
 * and Design both look sections up through tableSections, whose empty span means there is no such
 * table. Design copies the sections and frequency into the object, and Response then evaluates
 * them at a given frequency. High-passes have no tables of their own.
 */
#include "dsp/crossover.h"

#include <array>
#include <cmath>
#include <numbers>
#include <span>

namespace quorvel {
namespace {

using Row = std::array<XoverSection, 4>;
constexpr double kSqrt2 = std::numbers::sqrt2;

// Butterworth sections: (2·cos((2k + 1)π/(2n)), 1) and (1, 0) for the odd orders.
constexpr std::array<Row, kMaxXoverOrder + 1> kButterworth = {{
    {},
    {{{1, 0}}},
    {{{kSqrt2, 1}}},
    {{{1, 0}, {1, 1}}},
    {{{1.8478, 1}, {0.7654, 1}}},
    {{{1, 0}, {1.618, 1}, {0.618, 1}}},
    {{{1.9319, 1}, {kSqrt2, 1}, {0.5176, 1}}},
    {{{1, 0}, {1.8019, 1}, {1.247, 1}, {0.445, 1}}},
    {{{1.9616, 1}, {1.6629, 1}, {1.1111, 1}, {0.3902, 1}}},
}};

// Linkwitz-Riley: the Butterworth of half the order, twice.
constexpr std::array<Row, kMaxXoverOrder + 1> kLinkwitzRiley = {{
    {},
    {},
    {{{1, 0}, {1, 0}}},
    {},
    {{{kSqrt2, 1}, {kSqrt2, 1}}},
    {},
    {},
    {},
    {{{1.8478, 1}, {0.7654, 1}, {1.8478, 1}, {0.7654, 1}}},
}};

// Bessel, normalised to -3 dB at the frequency.
constexpr std::array<Row, kMaxXoverOrder + 1> kBessel = {{
    {},
    {{{1, 0}}},
    {{{1.3617, 0.618}}},
    {{{0.756, 0}, {0.9996, 0.4772}}},
    {{{1.3397, 0.4889}, {0.7743, 0.389}}},
    {{{0.6656, 0}, {1.1402, 0.4128}, {0.6216, 0.3245}}},
    {{{1.2217, 0.3887}, {0.9686, 0.3505}, {0.5131, 0.2756}}},
    {{{0.5937, 0}, {1.0944, 0.3395}, {0.8304, 0.3011}, {0.4332, 0.2381}}},
    {{{1.1112, 0.3162}, {0.9754, 0.2979}, {0.7202, 0.2621}, {0.3728, 0.2087}}},
}};

// The table's sections for the alignment and order; empty when there is no table.
std::span<const XoverSection> tableSections(std::int32_t alignment, std::int32_t order) {
    // Checked before order is used as the row index.
    if (order < 1 || order > kMaxXoverOrder) return {};
    const auto index = static_cast<std::size_t>(order);
    switch (alignment) {
    case kXoverButterworth:
        return std::span(kButterworth[index]).first(std::size_t(XoverSectionCount(order)));
    case kXoverBessel:
    case kXoverBesselScaled:
        return std::span(kBessel[index]).first(std::size_t(XoverSectionCount(order)));
    case kXoverLinkwitzRiley:
        // A zero a in the first section marks an order without a table, such as 6.
        if (kLinkwitzRiley[index][0].a == 0) return {};
        // Order 2 is two first-order sections.
        return std::span(kLinkwitzRiley[index])
            .first(order == 2 ? 2 : std::size_t(XoverSectionCount(order)));
    default:
        return {};
    }
}

} // namespace

std::int32_t XoverSectionCount(std::int32_t order) {
    // An odd order has one first-order section besides the second-order ones: order 5 gives 3.
    return order > 0 ? (order + 1) / 2 : 0;
}

bool XoverSectionCoefficients(std::int32_t order, std::int32_t section, std::int32_t alignment,
                              double& b, double& a) {
    const std::span<const XoverSection> sections = tableSections(alignment, order);
    if (section < 0 || std::size_t(section) >= sections.size()) return false;
    b = sections[std::size_t(section)].b;
    a = sections[std::size_t(section)].a;
    return true;
}

bool tXover::Design(std::int32_t alignment, bool highPass, std::int32_t order, double frequency) {
    std::span<const XoverSection> sections;
    if (alignment != kXoverNone) {
        sections = tableSections(alignment, order);
        if (sections.empty()) return false;
    }
    // The members change only after the lookup has succeeded, so a refused design leaves the
    // former one whole.
    alignment_ = alignment;
    highPass_ = highPass;
    order_ = order;
    frequency_ = frequency;
    if (alignment == kXoverBesselScaled && (order == 2 || order == 4)) {
        // Order 2 has b = 0.618 and √b ≈ 0.786: a low-pass asked for at 1000 Hz is kept at about
        // 786 Hz, a high-pass at about 1272 Hz.
        const double scale = std::sqrt(sections[0].b);
        frequency_ = highPass ? frequency / scale : frequency * scale;
    }
    // For kXoverNone the span is empty, which clears the sections of an earlier design.
    sections_.assign(sections.begin(), sections.end());
    return true;
}

void tXover::Response(double f, double& magnitude, double& phase) const {
    magnitude = 1.0;
    phase = 0.0;
    // The form !(x > 0) also catches NaN.
    if (alignment_ == kXoverNone || sections_.empty() || !(frequency_ > 0) || !(f > 0)) return;
    // A high-pass is the low-pass at the mirrored frequency fx/f, with the phase turned round.
    const double u = highPass_ ? frequency_ / f : f / frequency_;
    const double w = u * u;
    for (const XoverSection& s : sections_) {
        // This is |1 + j·a·u − b·u²|² multiplied out. Butterworth order 2 at u = 1 gives 1 + 0 + 1
        // = 2, so the magnitude is 0.707.
        magnitude /= std::sqrt(1 + (s.a * s.a - 2 * s.b) * w + (s.b * w) * (s.b * w));
        // Past b·w = 1 the real part is negative; atan2 carries the lag on from π/2 towards π. The
        // sum over the sections is not wrapped.
        phase -= std::atan2(s.a * u, 1 - s.b * w);
    }
    if (highPass_) phase = -phase;
}

} // namespace quorvel
