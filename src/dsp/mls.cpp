#include "dsp/mls.h"

#include "core/message_box.h"

#include <algorithm>
#include <bit>
#include <cstddef>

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

// The register as bits: stage t is bit t - 1.
class MlsRegister {
public:
    explicit MlsRegister(std::int32_t order)
        : mask_((std::uint32_t{1} << order) - 1), state_(mask_) {
        for (std::uint16_t tap : kTapTable[static_cast<std::size_t>(order)])
            if (tap != 0) taps_ |= std::uint32_t{1} << (tap - 1);
    }
    // The next value as a bit (1 for +1, 0 for -1).
    std::uint32_t Next() {
        const auto bit = static_cast<std::uint32_t>(std::popcount(state_ & taps_) & 1);
        state_ = ((state_ << 1) | bit) & mask_;
        return bit;
    }

private:
    std::uint32_t mask_;
    std::uint32_t state_;
    std::uint32_t taps_ = 0;
};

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

} // namespace quorvel
