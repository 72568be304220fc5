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

private:
    std::uint32_t mask_;
    std::uint32_t state_;
    std::uint32_t taps_;
};

// Two Hadamard passes at once, of distances h and 2h, on every group of 4h values.
[[gnu::always_inline]] inline void hadamardRadix4(double* x, std::size_t length, std::size_t h) {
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

[[gnu::always_inline]] inline void hadamardRadix2(double* x, std::size_t length, std::size_t h) {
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
[[gnu::always_inline]] inline void hadamardPasses(double* x, std::size_t length) {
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

// The passes compiled once more for processors with wider vector units, chosen at run time.
#if defined(__x86_64__)
__attribute__((target("avx2"))) void hadamardAvx2(double* x, std::size_t length) {
    hadamardPasses(x, length);
}
#endif

void hadamard(double* x, std::size_t length) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return hadamardAvx2(x, length);
#endif
    hadamardPasses(x, length);
}

// The bits of one period (1 for +1), packed 64 to a word, preceded by the m initial bits of the
// register (all 1): bit m + k is value k.
class SequenceBits {
public:
    explicit SequenceBits(std::int32_t order) {
        const auto m = static_cast<std::size_t>(order);
        const std::size_t total = m + (std::size_t{1} << m) - 1;
        words_.assign(total / 64 + 3, 0);
        words_[0] = (std::uint64_t{1} << m) - 1;
        std::array<std::size_t, 4> taps{};
        std::size_t count = 0;
        for (std::uint16_t tap : kTapTable[m])
            if (tap != 0) taps[count++] = tap;
        // Bit n is the exclusive-or of bits n - t over the taps, so the bits up to the smallest
        // tap apart are made together.
        const std::size_t width = std::min<std::size_t>(taps[0], 56);
        for (std::size_t pos = m; pos < total; pos += width) {
            std::uint64_t chunk = 0;
            for (std::size_t i = 0; i < count; ++i)
                chunk ^= Window(pos - taps[i]);
            const std::size_t n = std::min(width, total - pos);
            chunk &= (std::uint64_t{1} << n) - 1;
            const std::size_t word = pos / 64, shift = pos % 64;
            words_[word] |= chunk << shift;
            if (shift + n > 64) words_[word + 1] |= chunk >> (64 - shift);
        }
    }
    // The 64 bits from bit `pos` on (bit `pos` lowest).
    std::uint64_t Window(std::size_t pos) const {
        const std::size_t word = pos / 64, shift = pos % 64;
        return (words_[word] >> shift) | ((words_[word + 1] << 1) << (63 - shift));
    }

private:
    std::vector<std::uint64_t> words_;
};

// Calls store(j, w(j)) for j = 0..p-1 with w(j) = 2^(m-1-j) for j < m and w(j) = w(j - m) xor
// (w(j - m + t) over the taps t below m), in chunks of a small buffer that holds the m values
// before each chunk.
template <std::size_t kTaps, class Store>
void outputVectors(std::int32_t order, std::size_t p, const std::array<std::size_t, 3>& taps,
                   Store store) {
    const auto m = static_cast<std::size_t>(order);
    constexpr std::size_t kChunk = 1024;
    std::array<std::uint32_t, kChunk + kMaxMlsOrder> w{};
    for (std::size_t j = 0; j < m; ++j) {
        w[j] = std::uint32_t{1} << (m - 1 - j);
        store(j, w[j]);
    }
    for (std::size_t base = m; base < p; base += kChunk) {
        const std::size_t count = std::min(kChunk, p - base);
        for (std::size_t i = m; i < m + count; ++i) {
            std::uint32_t v = w[i - m];
            for (std::size_t t = 0; t < kTaps; ++t)
                v ^= w[i - m + taps[t]];
            w[i] = v;
            store(base + i - m, v);
        }
        std::copy(w.begin() + std::ptrdiff_t(count), w.begin() + std::ptrdiff_t(count + m),
                  w.begin());
    }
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

    // Four partial sums and peaks, so that the additions need not wait for each other.
    std::array<double, 4> sums{}, peaks{};
    std::size_t k = 0;
    for (; k + 4 <= p; k += 4) {
        for (std::size_t i = 0; i < 4; ++i) {
            sums[i] += response[k + i];
            peaks[i] = std::max(peaks[i], std::abs(response[k + i]));
        }
    }
    for (; k < p; ++k) {
        sums[0] += response[k];
        peaks[0] = std::max(peaks[0], std::abs(response[k]));
    }
    const double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    const double peak = std::max(std::max(peaks[0], peaks[1]), std::max(peaks[2], peaks[3]));
    const double mean = sum / double(p);
    // Normalised to the peak while transforming; the factor is taken out again at the end.
    const double scale = peak - mean != 0 ? 1.0 / (peak - mean) : 1.0;

    // Work block: every index but 0 is written below, so only x[0] needs clearing. Blocks up to
    // 2^20 values are kept per thread, as measurements deconvolve period after period.
    constexpr std::size_t kKeptLength = std::size_t{1} << 20;
    thread_local std::vector<double> kept;
    std::vector<double> own;
    std::vector<double>& block = length <= kKeptLength ? kept : own;
    if (block.size() < length) {
        block.clear();
        block.resize(length);
    }
    double* const x = block.data();
    x[0] = 0.0;

    // Value k goes to the index made of sequence bits k - m + 1 .. k (bit 0 the oldest): the
    // register's state after value k, its stages in reverse order. The states are read straight
    // from the sequence's bits, so the values can be placed independently of each other.
    const SequenceBits bits(m);
    const auto mask = static_cast<std::uint32_t>(p);
    for (std::size_t k = 0; k < p; ++k)
        x[bits.Window(k + 1) & mask] = (response[k] - mean) * scale;

    hadamard(x, length);

    // The correlation with the sequence at delay j is -X[w(j)], where w(j) selects the index
    // bits whose parity is the bit of value k - j: w(j) = 2^(m-1-j) for j < m, and further
    // delays follow from the recurrence of the bits, b(n - m) = b(n) xor (b(n - t) over the taps
    // t < m): w(j) = w(j - m) xor (w(j - m + t) over those taps).
    const double factor = -1.0 / (scale * double(p));
    const auto store = [&](std::size_t j, std::uint32_t w) { output[j] = x[w] * factor; };
    std::array<std::size_t, 3> inner{};
    std::size_t innerCount = 0;
    for (std::uint16_t tap : kTapTable[order])
        if (tap != 0 && tap < order) inner[innerCount++] = tap;
    if (innerCount == 1)
        outputVectors<1>(m, p, inner, store);
    else
        outputVectors<3>(m, p, inner, store);
    return true;
}

} // namespace quorvel
