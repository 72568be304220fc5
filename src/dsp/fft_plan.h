#pragma once

// Internals of the real transforms (real_fft.h): the per-size tables of the vector kernels, the
// per-thread scratch block, and the choice of instruction set. Not for use outside src/dsp and
// its tests.
//
// A real transform of n points runs as a complex transform of N = n/2 points on the even and odd
// samples (as real and imaginary parts), followed by one pass that separates the two halves. The
// complex transform is a radix-4 Stockham transform (ending in one radix-8 pass when log2 N is odd)
// on split real and imaginary arrays, ping-ponging between the two buffers of a scratch block,
// so that the output comes out in natural order without a bit-reversal pass.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quorvel::detail {

// Widest vector the tables serve: passes whose stride is below this keep one twiddle per
// element instead of one per butterfly group.
inline constexpr std::size_t kMaxFftVectorWidth = 8;

// The vector kernels serve n from this size on; smaller sizes use the scalar split-radix kernel.
inline constexpr std::size_t kMinVectorFftSize = 128;

struct AlignedFree {
    void operator()(double* block) const noexcept;
};
using AlignedDoubles = std::unique_ptr<double[], AlignedFree>;
// `count` doubles, 64-byte aligned, zero-filled. Throws std::bad_alloc.
AlignedDoubles AllocAlignedDoubles(std::size_t count);

// One pass of the Stockham transform over N complex points: N/(s·radix) butterfly groups of
// `radix` inputs, each run for s interleaved sub-transforms.
struct FftPass {
    int radix = 4;          // 4, or 8 for the last pass when log2 N is odd
    std::size_t stride = 1; // s
    std::size_t groups = 1; // m = N / (s·radix)
    std::size_t twStep = 1; // table entries per group: s when s < kMaxFftVectorWidth, else 1
    // Twiddles of group p at [p·twStep]: w^p, w^2p, w^3p with w = exp(-2πi·s/N) (forward sign).
    const double* w1r = nullptr;
    const double* w1i = nullptr;
    const double* w2r = nullptr;
    const double* w2i = nullptr;
    const double* w3r = nullptr;
    const double* w3i = nullptr;
};

struct FftPlan {
    std::size_t n = 0;    // real points
    std::size_t half = 0; // N = n/2 complex points
    std::vector<FftPass> passes;
    // exp(-2πi·k/n) for k = 0..N/2, for separating the real transform from the complex one.
    const double* splitRe = nullptr;
    const double* splitIm = nullptr;
    AlignedDoubles storage;
};

// The plan of n points (a power of two from kMinVectorFftSize on), built on first use; safe to
// call from any thread. Throws std::bad_alloc when the tables cannot be had.
const FftPlan& PlanForSize(std::size_t n);

// The scratch block of a transform of n points holds two buffers, each a real array of N = n/2
// doubles and, kSplitGap doubles after it, an imaginary array of N. The passes stream from
// several places of these arrays at once; at distances that are multiples of 4 KB those places
// would share cache sets and evict each other, so the gaps (kSplitGap, and the tail of each
// buffer) shift the four arrays against each other by whole cache lines.
inline constexpr std::size_t kSplitGap = 40;
inline constexpr std::size_t ScratchBufferSize(std::size_t n) {
    return n + 2 * kSplitGap + 24;
}
inline constexpr std::size_t ScratchSize(std::size_t n) {
    return 2 * ScratchBufferSize(n);
}

// A block of at least `count` doubles, 64-byte aligned, owned by the calling thread; it grows
// and is kept for the thread's later transforms.
double* ThreadScratch(std::size_t count);

// Instruction sets of the vector kernels. The widest one the processor has is used unless a test
// asks for another.
enum class FftKernelLevel { Generic, Avx2, Avx512 };

bool FftKernelLevelSupported(FftKernelLevel level);
FftKernelLevel CurrentFftKernelLevel();
// Selects `level` for all threads; false (and no change) when the processor lacks it.
bool SetFftKernelLevel(FftKernelLevel level);
// Back to the widest supported level.
void ResetFftKernelLevel();

// The vector kernels proper; `data` holds plan.n doubles, `scratch` (64-byte aligned)
// ScratchSize(plan.n).
void ForwardRealVector(const FftPlan& plan, double* data, double* scratch);
void InverseRealVector(const FftPlan& plan, double* data, double* scratch);

} // namespace quorvel::detail
