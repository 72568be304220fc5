#include "dsp/mls.h"

#include "core/message_box.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <vector>

namespace quorvel {
namespace {

// Stage numbers by order; an entry of 0 ends a row.
constexpr std::array<std::array<std::uint16_t, 4>, kMaxMlsOrder + 1> kTapTable = {{
    {0, 0, 0, 0},     // 0
    {0, 0, 0, 0},     // 1
    {1, 2, 0, 0},     // 2
    {2, 3, 0, 0},     // 3
    {3, 4, 0, 0},     // 4
    {3, 5, 0, 0},     // 5
    {5, 6, 0, 0},     // 6
    {6, 7, 0, 0},     // 7
    {2, 3, 5, 8},     // 8
    {5, 9, 0, 0},     // 9
    {7, 10, 0, 0},    // 10
    {9, 11, 0, 0},    // 11
    {6, 8, 11, 12},   // 12
    {9, 10, 12, 13},  // 13
    {4, 8, 13, 14},   // 14
    {14, 15, 0, 0},   // 15
    {4, 13, 15, 16},  // 16
    {14, 17, 0, 0},   // 17
    {11, 18, 0, 0},   // 18
    {14, 17, 18, 19}, // 19
    {17, 20, 0, 0},   // 20
    {19, 21, 0, 0},   // 21
    {21, 22, 0, 0},   // 22
    {18, 23, 0, 0},   // 23
    {17, 22, 23, 24}, // 24
}};

bool orderAccepted(std::int32_t order) {
    if (order >= kMinMlsOrder && order <= kMaxMlsOrder) return true;
    ShowMessageBox({.caption = "MLS Unit",
                    .text = order > kMaxMlsOrder ? "MLS zu lang" : "MLS zu kurz",
                    .icon = MessageIcon::Stop});
    return false;
}

std::uint32_t tapMask(std::int32_t order) {
    std::uint32_t mask = 0;
    for (std::uint16_t tap : kTapTable[static_cast<std::size_t>(order)])
        if (tap != 0) mask |= std::uint32_t{1} << (tap - 1);
    return mask;
}

// The register as bits: stage t is bit t - 1.
class MlsRegister {
public:
    explicit MlsRegister(std::int32_t order)
        : mask_((std::uint32_t{1} << order) - 1), state_(mask_), taps_(tapMask(order)) {}
    // The next value as a bit (1 for +1, 0 for -1).
    std::uint32_t Next() {
        const auto bit = static_cast<std::uint32_t>(std::popcount(state_ & taps_) & 1);
        state_ = ((state_ << 1) | bit) & mask_;
        return bit;
    }
    // The stages after the last shift: bit i is the bit of the value i steps back.
    std::uint32_t State() const { return state_; }

private:
    std::uint32_t mask_;
    std::uint32_t state_;
    std::uint32_t taps_;
};

// Two Hadamard passes at once, of distances h and 2h, on every group of 4h values.
void hadamardRadix4(double* x, std::size_t length, std::size_t h) {
    for (std::size_t g = 0; g < length; g += 4 * h) {
        double* a = x + g;
        double* b = a + h;
        double* c = b + h;
        double* d = c + h;
        for (std::size_t j = 0; j < h; ++j) {
            const double s0 = a[j] + b[j];
            const double d0 = a[j] - b[j];
            const double s1 = c[j] + d[j];
            const double d1 = c[j] - d[j];
            a[j] = s0 + s1;
            b[j] = d0 + d1;
            c[j] = s0 - s1;
            d[j] = d0 - d1;
        }
    }
}

void hadamardRadix2(double* x, std::size_t length, std::size_t h) {
    for (std::size_t g = 0; g < length; g += 2 * h) {
        double* a = x + g;
        double* b = a + h;
        for (std::size_t j = 0; j < h; ++j) {
            const double s = a[j] + b[j];
            b[j] = a[j] - b[j];
            a[j] = s;
        }
    }
}

// Unnormalised Walsh-Hadamard transform in place: X[u] = sum over F of x[F]·(-1)^|u AND F|.
// The passes of short distance run block by block while the block stays in the first-level
// cache; the longer ones run over the whole array two at a time.
void hadamard(double* x, std::size_t length) {
    constexpr std::size_t kBlock = 4096;
    const std::size_t block = std::min(length, kBlock);
    std::size_t h = 1;
    for (std::size_t start = 0; start < length; start += block) {
        h = 1;
        for (; 4 * h <= block; h *= 4)
            hadamardRadix4(x + start, block, h);
        if (2 * h <= block) hadamardRadix2(x + start, block, h);
    }
    h = block;
    for (; 4 * h <= length; h *= 4)
        hadamardRadix4(x, length, h);
    if (2 * h <= length) hadamardRadix2(x, length, h);
}

template <class T>
bool generate(std::int32_t order, std::span<T> output) {
    if (!orderAccepted(order)) return false;
    const auto period = static_cast<std::size_t>(MlsLength(order));
    const std::size_t count = std::min(period, output.size());
    MlsRegister reg(order);
    for (std::size_t k = 0; k < count; ++k)
        output[k] = reg.Next() != 0 ? T(1) : T(-1);
    if (output.size() > period) output[period] = T(0);
    return true;
}

} // namespace

std::uint8_t MlsTapTable(std::uint8_t order, TMlsTaps& taps) {
    taps = TMlsTaps{};
    if (order < kMinMlsOrder || order > kMaxMlsOrder) return 0;
    const auto& row = kTapTable[order];
    taps.Taps = row;
    taps.Count = static_cast<std::uint16_t>(
        std::count_if(row.begin(), row.end(), [](std::uint16_t t) { return t != 0; }));
    return static_cast<std::uint8_t>(row[3]);
}

std::int32_t MlsLength(std::int32_t order) {
    if (order < kMinMlsOrder || order > kMaxMlsOrder) return 0;
    return (std::int32_t{1} << order) - 1;
}

bool GenerateMlsInt(std::int32_t order, std::span<std::int32_t> output) {
    return generate(order, output);
}

bool GenerateMlsDouble(std::int32_t order, std::span<double> output) {
    return generate(order, output);
}

bool MlsDeconvolve(std::uint32_t order, std::span<const double> response,
                   std::span<double> output) {
    if (order < kMinMlsOrder || order > kMaxMlsOrder) return false;
    const auto m = static_cast<std::int32_t>(order);
    const std::size_t length = std::size_t{1} << m;
    const std::size_t p = length - 1;
    if (response.size() < p || output.size() < p) return false;

    double sum = 0;
    double peak = 0;
    for (std::size_t k = 0; k < p; ++k) {
        sum += response[k];
        peak = std::max(peak, std::abs(response[k]));
    }
    const double mean = sum / double(p);
    // Normalised to the peak while transforming; the factor is taken out again at the end.
    const double scale = peak - mean != 0 ? 1.0 / (peak - mean) : 1.0;

    // Value k goes to the register state F(k) after it was shifted in, whose bit i is the bit of
    // sequence value k - i (1 for +1). x[0] stays 0: the state is never 0.
    std::vector<double> x(length, 0.0);
    MlsRegister reg(m);
    for (std::size_t k = 0; k < p; ++k) {
        reg.Next();
        x[reg.State()] = (response[k] - mean) * scale;
    }

    hadamard(x.data(), length);

    // The correlation with the sequence at delay j is -X[v(j)], where v(j) selects the state
    // bits whose parity is the bit of value k - j: v(j) = 2^j for j < order, and further
    // delays follow from the register's recurrence b(n - m) = b(n) xor (b(n - t) over the taps
    // t < m), i.e. v(j) = v(j - m) xor (v(j - m + t) over those taps). The last m vectors are
    // kept in a ring.
    std::array<std::uint32_t, kMaxMlsOrder> ring{};
    std::array<std::size_t, 4> innerTaps{};
    std::size_t innerCount = 0;
    for (std::uint16_t tap : kTapTable[order])
        if (tap != 0 && tap < order) innerTaps[innerCount++] = tap;
    const double factor = -1.0 / (scale * double(p));
    const std::size_t um = order;
    for (std::size_t j = 0; j < um; ++j) {
        ring[j] = std::uint32_t{1} << j;
        output[j] = x[ring[j]] * factor;
    }
    for (std::size_t j = um, slot = 0; j < p; ++j) {
        std::uint32_t v = ring[slot];
        for (std::size_t i = 0; i < innerCount; ++i) {
            std::size_t other = slot + innerTaps[i];
            if (other >= um) other -= um;
            v ^= ring[other];
        }
        ring[slot] = v;
        output[j] = x[v] * factor;
        if (++slot == um) slot = 0;
    }
    return true;
}

} // namespace quorvel
