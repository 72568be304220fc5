/*
 * Runs real Fourier transforms in place between samples and the packed spectrum, choosing the
 * algorithm by size. The public routines pass their lengths through checkedSize, which throws
 * before the caller's arrays are written, and then use either the scalar split-radix kernels here
 * or the vector routines of fft_plan.h. The forward kernel goes from bit reversal through length-2
 * butterflies to ever longer stages; the inverse walks back in the opposite order, so both must
 * keep the same block pattern and table indices. The extended-precision pair stays on the scalar
 * kernels at every size.
 */
#include "dsp/real_fft.h"

#include "dsp/fft_plan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

namespace {

// ---------------------------------------------------------------------------------------------
// Scalar split-radix kernels: the small sizes in double, and the extended-precision pair. They
// use the packed order directly: bit reversal, length-2 butterflies, then the L-shaped
// butterflies of each stage (and the mirror image for the inverse).

// cos a, sin a, cos 3a, sin 3a for a = idx·2π/n, idx = 0..n/8-1; a stage of length L uses every
// (n/L)-th entry.
template <class T>
struct RotationTable {
    std::vector<T> cc1, ss1, cc3, ss3;
};

template <class T>
RotationTable<T> buildRotations(std::size_t n) {
    constexpr long double kTwoPi = 6.283185307179586476925286766559L;
    RotationTable<T> table;
    // For n below 8 the tables stay empty. That is enough, because the kernels first read them in
    // a stage of length 16, and the largest index there, (len/8 - 1)·n/len, stays below n/8.
    const std::size_t count = n / 8;
    table.cc1.resize(count);
    table.ss1.resize(count);
    table.cc3.resize(count);
    table.ss3.resize(count);
    for (std::size_t idx = 0; idx < count; ++idx) {
        // The angles are computed in long double and rounded to T only at the end. For n = 16 and
        // idx = 1, a is 22.5° and a3 is 67.5°.
        const long double a = kTwoPi * static_cast<long double>(idx) / n;
        const long double a3 = kTwoPi * static_cast<long double>(3 * idx) / n;
        table.cc1[idx] = static_cast<T>(std::cos(a));
        table.ss1[idx] = static_cast<T>(std::sin(a));
        table.cc3[idx] = static_cast<T>(std::cos(a3));
        table.ss3[idx] = static_cast<T>(std::sin(a3));
    }
    return table;
}

template <class T>
const RotationTable<T>& rotationsFor(std::size_t n) {
    struct Slot {
        std::once_flag once;
        RotationTable<T> table;
    };
    // One array exists per T, indexed by the exponent of n: 1024 uses slot 10. n must be a power
    // of two, or two sizes would share a slot and the second would get the first one's table.
    static std::array<Slot, 64> slots;
    Slot& slot = slots[static_cast<std::size_t>(std::countr_zero(n))];
    // Threads asking for a new size at the same time wait for one build. If the build throws, the
    // flag stays open and the next call tries again; after success the table is only read.
    std::call_once(slot.once, [&slot, n] { slot.table = buildRotations<T>(n); });
    return slot.table;
}

template <class T>
void bitReverse(T* x, std::size_t n) {
    std::size_t j = 0;
    // j is i with its bits reversed. The loop must stop before i = n-1: there j is n-1 too, and
    // the carry loop below would bring both k and j to 0 and never end.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // Each pair is met twice, once from either side; swapping only when i < j keeps the second
        // meeting from undoing the first.
        if (i < j) std::swap(x[i], x[j]);
        std::size_t k = n / 2;
        // Adds one to j from the top bit downwards. For n = 8, j runs 0, 4, 2, 6, 1, 5, 3.
        while (k <= j) {
            j -= k;
            k /= 2;
        }
        j += k;
    }
}

// Handles just the pairs that the split-radix pattern leaves as blocks of length 2. For n = 16
// these start at 0, 4, 8 and 12, then at 6; the other elements enter first in a length-4 stage.
template <class T>
void lengthTwoButterflies(T* x, std::size_t n) {
    std::size_t i0 = 0;
    std::size_t step = 4;
    do {
        for (std::size_t i = i0; i + 1 < n; i += step) {
            const T t = x[i];
            x[i] = t + x[i + 1];
            x[i + 1] = t - x[i + 1];
        }
        i0 = 2 * step - 2;
        step *= 4;
    } while (i0 + 1 < n);
}

// Traced for {1, 2, 3, 4}: bit reversal gives {1, 3, 2, 4}, the length-2 step {4, -2, 2, 4}, and
// the length-4 stage {10, -2, -2, 2}, which is X(0), Re X(1), X(2), Im X(1).
template <class T>
void splitRadixForward(T* x, std::size_t n) {
    const RotationTable<T>& rot = rotationsFor<T>(n);
    const T r = static_cast<T>(0.70710678118654752440084436210484903928L);
    bitReverse(x, n);
    lengthTwoButterflies(x, n);
    for (std::size_t len = 4; len <= n; len *= 2) {
        const std::size_t q = len / 4;
        const std::size_t e = len / 8;
        const std::size_t tableStep = n / len;
        std::size_t i1 = 0;
        std::size_t step = 2 * len;
        do {
            for (; i1 < n; i1 += step) {
                std::size_t i2 = i1 + q, i3 = i2 + q, i4 = i3 + q;
                T t1 = x[i4] + x[i3];
                x[i4] = x[i4] - x[i3];
                x[i3] = x[i1] - t1;
                x[i1] = x[i1] + t1;
                // At offset e the angle is 45°, where cosine and sine both equal r, so no table is
                // needed. A length-4 block has no such middle element.
                if (q != 1) {
                    const std::size_t i0 = i1 + e;
                    i2 += e;
                    i3 += e;
                    i4 += e;
                    t1 = (x[i3] + x[i4]) * r;
                    const T t2 = (x[i3] - x[i4]) * r;
                    x[i4] = x[i2] - t1;
                    x[i3] = -t1 - x[i2];
                    x[i2] = x[i0] - t2;
                    x[i0] = x[i0] + t2;
                }
            }
            // Moves on to the next, sparser set of blocks. With len = 4 and n = 32 the first sweep
            // starts at 0, 8, 16 and 24, the second at 12. The start must be computed before step
            // grows.
            i1 = 2 * step - len;
            step *= 4;
        } while (i1 < n);

        // Offsets 0 and e are already done. Here a1 and a5 approach e from both sides: for len =
        // 16 and j = 2 they are 1 and 3 from the block start.
        for (std::size_t j = 2; j <= e; ++j) {
            const std::size_t idx = (j - 1) * tableStep;
            const T cc1 = rot.cc1[idx], ss1 = rot.ss1[idx];
            const T cc3 = rot.cc3[idx], ss3 = rot.ss3[idx];
            std::size_t i = 0;
            step = 2 * len;
            do {
                for (; i < n; i += step) {
                    const std::size_t a1 = i + j - 1, a2 = a1 + q, a3 = a2 + q, a4 = a3 + q;
                    const std::size_t a5 = i + q - j + 1, a6 = a5 + q, a7 = a6 + q, a8 = a7 + q;
                    const T t1 = x[a3] * cc1 + x[a7] * ss1;
                    const T t2 = x[a7] * cc1 - x[a3] * ss1;
                    const T u3 = x[a4] * cc3 + x[a8] * ss3;
                    const T u4 = x[a8] * cc3 - x[a4] * ss3;
                    const T t5 = t1 + u3, t6 = t2 + u4;
                    const T t3 = t1 - u3, t4 = t2 - u4;
                    // These four are copied first because the writes below overwrite their places
                    // while the old values are still needed.
                    const T v1 = x[a1], v2 = x[a2], v5 = x[a5], v6 = x[a6];
                    x[a8] = v6 + t6;
                    x[a3] = t6 - v6;
                    x[a4] = v2 - t3;
                    x[a7] = -v2 - t3;
                    x[a6] = v1 - t5;
                    x[a1] = v1 + t5;
                    x[a2] = v5 + t4;
                    x[a5] = v5 - t4;
                }
                i = 2 * step - len;
                step *= 4;
            } while (i < n);
        }
    }
}

// Undoes the forward stages from the longest down, without dividing. {10, -2, -2, 2} becomes {8,
// -4, 8, 16}, then {4, 12, 8, 16}, and after bit reversal {4, 8, 12, 16}: four times {1, 2, 3, 4}.
template <class T>
void splitRadixInverse(T* x, std::size_t n) {
    const RotationTable<T>& rot = rotationsFor<T>(n);
    const T r = static_cast<T>(0.70710678118654752440084436210484903928L);
    for (std::size_t len = n; len >= 4; len /= 2) {
        const std::size_t q = len / 4;
        const std::size_t e = len / 8;
        const std::size_t tableStep = n / len;
        std::size_t i1 = 0;
        std::size_t step = 2 * len;
        do {
            for (; i1 < n; i1 += step) {
                std::size_t i2 = i1 + q, i3 = i2 + q, i4 = i3 + q;
                T t1 = x[i1] - x[i3];
                x[i1] = x[i1] + x[i3];
                x[i2] = 2 * x[i2];
                x[i3] = t1 - 2 * x[i4];
                // Must follow the line for x[i3], which still needs the old x[i4].
                x[i4] = t1 + 2 * x[i4];
                if (q != 1) {
                    const std::size_t i0 = i1 + e;
                    i2 += e;
                    i3 += e;
                    i4 += e;
                    t1 = (x[i2] - x[i0]) * r;
                    const T t2 = (x[i4] + x[i3]) * r;
                    x[i0] = x[i0] + x[i2];
                    x[i2] = x[i4] - x[i3];
                    x[i3] = 2 * (-t2 - t1);
                    x[i4] = 2 * (-t2 + t1);
                }
            }
            step *= 2;
            i1 = step - len;
            step *= 2;
        } while (i1 + 1 < n);

        for (std::size_t j = 2; j <= e; ++j) {
            const std::size_t idx = (j - 1) * tableStep;
            const T cc1 = rot.cc1[idx], ss1 = rot.ss1[idx];
            const T cc3 = rot.cc3[idx], ss3 = rot.ss3[idx];
            std::size_t i = 0;
            step = 2 * len;
            do {
                for (; i < n; i += step) {
                    const std::size_t a1 = i + j - 1, a2 = a1 + q, a3 = a2 + q, a4 = a3 + q;
                    const std::size_t a5 = i + q - j + 1, a6 = a5 + q, a7 = a6 + q, a8 = a7 + q;
                    T t1 = x[a1] - x[a6];
                    x[a1] = x[a1] + x[a6];
                    T t2 = x[a5] - x[a2];
                    x[a5] = x[a5] + x[a2];
                    const T t3 = x[a8] + x[a3];
                    x[a6] = x[a8] - x[a3];
                    T t4 = x[a4] + x[a7];
                    x[a2] = x[a4] - x[a7];
                    // t5 and the new t1 are the difference and sum of the same two values, so t5
                    // has to be taken before t1 is overwritten; the same holds for t4 and t2.
                    const T t5 = t1 - t4;
                    t1 = t1 + t4;
                    t4 = t2 - t3;
                    t2 = t2 + t3;
                    x[a3] = t5 * cc1 + t4 * ss1;
                    x[a7] = -t4 * cc1 + t5 * ss1;
                    x[a4] = t1 * cc3 - t2 * ss3;
                    x[a8] = t2 * cc3 + t1 * ss3;
                }
                step *= 2;
                i = step - len;
                step *= 2;
            } while (i + 1 < n);
        }
    }
    lengthTwoButterflies(x, n);
    bitReverse(x, n);
}

// ---------------------------------------------------------------------------------------------

std::size_t checkedSize(std::int64_t n, std::size_t available, const char* routine) {
    // The sign is tested before the cast, which would turn a negative n into a huge unsigned
    // number.
    if (n < 2 || !std::has_single_bit(static_cast<std::uint64_t>(n))) {
        throw std::invalid_argument(std::string(routine) + ": size " + std::to_string(n) +
                                    " is not a power of two from 2 on");
    }
    if (static_cast<std::uint64_t>(n) > available) {
        throw std::out_of_range(std::string(routine) + ": size " + std::to_string(n) +
                                " exceeds the array of " + std::to_string(available));
    }
    return static_cast<std::size_t>(n);
}

void forward(double* x, std::size_t n) {
    if (n < detail::kMinVectorFftSize) {
        splitRadixForward(x, n);
        return;
    }
    const detail::FftPlan& plan = detail::PlanForSize(n);
    detail::ForwardRealVector(plan, x, detail::ThreadScratch(detail::ScratchSize(n)));
}

void inverse(double* x, std::size_t n) {
    if (n < detail::kMinVectorFftSize) {
        splitRadixInverse(x, n);
        return;
    }
    const detail::FftPlan& plan = detail::PlanForSize(n);
    detail::InverseRealVector(plan, x, detail::ThreadScratch(detail::ScratchSize(n)));
}

} // namespace

void RealFft(std::span<double> data, std::int32_t n) {
    forward(data.data(), checkedSize(n, data.size(), "RealFft"));
}

void RealFftPair(std::span<double> a, std::span<double> b) {
    const std::size_t n = checkedSize(static_cast<std::int64_t>(a.size()), a.size(), "RealFftPair");
    // Called only for its exception: a short b is refused before a has been transformed.
    checkedSize(static_cast<std::int64_t>(n), b.size(), "RealFftPair");
    forward(a.data(), n);
    forward(b.data(), n);
}

void RealFftPairExtended(std::span<long double> a, std::span<long double> b) {
    const std::size_t n =
        checkedSize(static_cast<std::int64_t>(a.size()), a.size(), "RealFftPairExtended");
    checkedSize(static_cast<std::int64_t>(n), b.size(), "RealFftPairExtended");
    splitRadixForward(a.data(), n);
    splitRadixForward(b.data(), n);
}

void InverseRealFft(std::span<double> data, std::uint32_t n) {
    inverse(data.data(), checkedSize(n, data.size(), "InverseRealFft"));
}

void InverseRealFftArray(std::span<double> data) {
    inverse(data.data(), checkedSize(static_cast<std::int64_t>(data.size()), data.size(),
                                     "InverseRealFftArray"));
}

void ComplexToSignal(std::span<const TComplex> bins, std::span<double> output, std::int32_t n) {
    if (n < 2) throw std::out_of_range("ComplexToSignal: size below 2");
    const auto size = static_cast<std::size_t>(n);
    if (bins.size() < size / 2 || output.size() < size) {
        throw std::out_of_range("ComplexToSignal: arrays shorter than the size");
    }
    // The work array stays with the thread for its later calls (the live delay thread makes one
    // of 32768 every pass); it is filled completely each time.
    thread_local std::vector<double> kept;
    // The array only grows, so it may be longer than this call needs; the span below limits the
    // transform to size elements.
    if (kept.size() < size) kept.resize(size);
    const std::span<double> work(kept.data(), size);
    work[0] = bins[0].re;
    work[size / 2] = 0.0;
    for (std::size_t k = 1; k < size / 2; ++k) {
        // Imaginary parts go in from the far end: for n = 8, bins 1 to 3 fill elements 1 to 3 and
        // 7 down to 5.
        work[k] = bins[k].re;
        work[size - k] = bins[k].im;
    }
    // A size that is not a power of two throws here, while output is still untouched.
    InverseRealFft(work, static_cast<std::uint32_t>(size));
    std::copy(work.begin(), work.end(), output.begin());
}

} // namespace quorvel
