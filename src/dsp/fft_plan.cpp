/*
 * Builds and caches the tables that the vector FFT kernels read, hands out their aligned memory
 * and picks the instruction set they run with. PlanForSize builds a plan once per size and then
 * shares it read-only between threads, while the scratch block belongs to one thread alone. The
 * kernel level is a single atomic shared by all threads. Plans do not depend on it, so a change of
 * level needs no new tables.
 */
#include "dsp/fft_plan.h"

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace quorvel::detail {

namespace {

constexpr std::size_t kAlignment = 64;
constexpr std::size_t kDoublesPerLine = kAlignment / sizeof(double);

// exp(-2πi·k/count), from the extended-precision functions, so that each table value is the
// correctly rounded double (or within a hair of it).
void unitRoot(std::size_t k, std::size_t count, double& re, double& im) {
    constexpr long double kTwoPi = 6.283185307179586476925286766559L;
    const long double angle = kTwoPi * static_cast<long double>(k % count) / count;
    re = static_cast<double>(std::cos(angle));
    im = static_cast<double>(-std::sin(angle));
}

// Counts doubles, eight to a line: 33 becomes 40.
std::size_t roundUpToLine(std::size_t count) {
    return (count + kDoublesPerLine - 1) / kDoublesPerLine * kDoublesPerLine;
}

std::unique_ptr<FftPlan> buildPlan(std::size_t n) {
    auto plan = std::make_unique<FftPlan>();
    plan->n = n;
    plan->half = n / 2;
    const std::size_t half = plan->half;

    std::size_t length = half;
    std::size_t stride = 1;
    while (length >= 4) {
        FftPass pass;
        pass.stride = stride;
        // Tested before the radix-4 step, which would leave 8 / 4 = 2 points that no pass handles.
        // N = 64 runs as 4·4·4, N = 128 as 4·4·8.
        if (length == 8) {
            // log2 N odd: the last two stages (four and two points) as one eight-point pass.
            pass.radix = 8;
            plan->passes.push_back(pass);
            break;
        }
        pass.radix = 4;
        pass.groups = length / 4;
        // Strides are powers of four, so only 1 and 4 get a twiddle per element; from 16 on one
        // value serves a whole group.
        pass.twStep = stride < kMaxFftVectorWidth ? stride : 1;
        plan->passes.push_back(pass);
        length /= 4;
        stride *= 4;
    }

    // One block for all tables, each table starting on a cache line.
    std::size_t total = 2 * roundUpToLine(half / 2 + 1);
    for (const FftPass& pass : plan->passes) {
        // The condition must match the one in the filling loop below, or take() would run past the
        // block. A pass with one group has only the twiddle 1, so it gets no tables and its
        // pointers stay null.
        if (pass.radix == 4 && pass.groups > 1)
            total += 6 * roundUpToLine(pass.groups * pass.twStep);
    }
    plan->storage = AllocAlignedDoubles(total);
    double* next = plan->storage.get();
    auto take = [&next](std::size_t count) {
        double* table = next;
        next += roundUpToLine(count);
        return table;
    };

    double* splitRe = take(half / 2 + 1);
    double* splitIm = take(half / 2 + 1);
    for (std::size_t k = 0; k <= half / 2; ++k) {
        unitRoot(k, n, splitRe[k], splitIm[k]);
    }
    plan->splitRe = splitRe;
    plan->splitIm = splitIm;

    for (FftPass& pass : plan->passes) {
        if (pass.radix != 4 || pass.groups == 1) continue;
        const std::size_t entries = pass.groups * pass.twStep;
        double* w[6];
        for (double*& table : w) {
            table = take(entries);
        }
        for (std::size_t e = 0; e < entries; ++e) {
            const std::size_t p = e / pass.twStep;
            for (std::size_t j = 1; j <= 3; ++j) {
                // With N = 64, stride 4 and twStep 4, the entries 12 to 15 all belong to group p =
                // 3, and their w^2p is the root 2·3·4 = 24 of 64.
                unitRoot(j * p * pass.stride, half, w[2 * j - 2][e], w[2 * j - 1][e]);
            }
        }
        pass.w1r = w[0];
        pass.w1i = w[1];
        pass.w2r = w[2];
        pass.w2i = w[3];
        pass.w3r = w[4];
        pass.w3i = w[5];
    }
    return plan;
}

struct PlanSlot {
    std::once_flag once;
    std::unique_ptr<FftPlan> plan;
};

// Plans live until the program ends; sizes are powers of two, so 64 slots cover them all.
std::array<PlanSlot, 64>& planSlots() {
    static std::array<PlanSlot, 64> slots;
    return slots;
}

bool processorHas(FftKernelLevel level) {
#if defined(__x86_64__)
    switch (level) {
    case FftKernelLevel::Avx512:
        // The AVX-512 kernels are compiled for all three features, so each of them must be
        // present.
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2") &&
               __builtin_cpu_supports("fma");
    case FftKernelLevel::Avx2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case FftKernelLevel::Generic:
        return true;
    }
    return false;
#else
    return level == FftKernelLevel::Generic;
#endif
}

FftKernelLevel widestLevel() {
    if (processorHas(FftKernelLevel::Avx512)) return FftKernelLevel::Avx512;
    if (processorHas(FftKernelLevel::Avx2)) return FftKernelLevel::Avx2;
    return FftKernelLevel::Generic;
}

std::atomic<FftKernelLevel>& levelInUse() {
    static std::atomic<FftKernelLevel> level{widestLevel()};
    return level;
}

struct ThreadBlock {
    AlignedDoubles block;
    std::size_t capacity = 0;
};

} // namespace

void AlignedFree::operator()(double* block) const noexcept {
    // The block comes from std::aligned_alloc, so it has to go back through free, not delete[].
    std::free(block);
}

AlignedDoubles AllocAlignedDoubles(std::size_t count) {
    if (count == 0) count = 1;
    // Leaves room for the rounding below, so that the byte count cannot wrap round to a small
    // block.
    if (count > (static_cast<std::size_t>(-1) - kAlignment) / sizeof(double)) {
        throw std::bad_alloc();
    }
    // Rounded up to a multiple of the alignment, as aligned_alloc expects: 9 doubles are 72 bytes
    // and take 128.
    const std::size_t bytes = (count * sizeof(double) + kAlignment - 1) / kAlignment * kAlignment;
    void* block = std::aligned_alloc(kAlignment, bytes);
    if (block == nullptr) throw std::bad_alloc();
    std::memset(block, 0, bytes);
    return AlignedDoubles(static_cast<double*>(block));
}

const FftPlan& PlanForSize(std::size_t n) {
    // The slot is the exponent of n, 7 for 128. n must be a power of two: 192 would land in slot
    // 6, which belongs to 64.
    PlanSlot& slot = planSlots()[static_cast<std::size_t>(std::countr_zero(n))];
    // Callers arriving during the build wait for it. If the build throws, the flag stays unset and
    // the next call tries again.
    std::call_once(slot.once, [&slot, n] { slot.plan = buildPlan(n); });
    return *slot.plan;
}

double* ThreadScratch(std::size_t count) {
    thread_local ThreadBlock scratch;
    if (scratch.capacity < count) {
        // Growing frees the old block without copying it, so a pointer from an earlier call must
        // not be used after a larger request. The capacity is set last, so a failed allocation
        // leaves the old block in use.
        scratch.block = AllocAlignedDoubles(count);
        scratch.capacity = count;
    }
    return scratch.block.get();
}

bool FftKernelLevelSupported(FftKernelLevel level) {
    return processorHas(level);
}

FftKernelLevel CurrentFftKernelLevel() {
    // Relaxed order is enough, as no other data is published through the level.
    return levelInUse().load(std::memory_order_relaxed);
}

bool SetFftKernelLevel(FftKernelLevel level) {
    if (!processorHas(level)) return false;
    levelInUse().store(level, std::memory_order_relaxed);
    return true;
}

void ResetFftKernelLevel() {
    levelInUse().store(widestLevel(), std::memory_order_relaxed);
}

} // namespace quorvel::detail
