// The vector kernels of the real transforms, written once with the compiler's generic vectors
// and instantiated for 2, 4 and 8 lanes. The 4- and 8-lane forms are entered through functions
// compiled for AVX2 and AVX-512; everything below them is forced inline, so that the whole
// kernel is compiled for the wider instruction set while every out-of-line function of the
// program stays plain x86-64. The choice is made at run time (fft_plan.cpp).

#include "dsp/fft_plan.h"

#include <cstddef>
#include <utility>

// The vector types travel only between forced-inline helpers, never across a call boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace quorvel::detail {
namespace {

#define QV_INLINE inline __attribute__((always_inline))

template <int W>
struct VecOf;
template <>
struct VecOf<2> {
    typedef double type __attribute__((vector_size(16)));
};
template <>
struct VecOf<4> {
    typedef double type __attribute__((vector_size(32)));
};
template <>
struct VecOf<8> {
    typedef double type __attribute__((vector_size(64)));
};
template <int W>
using Vec = typename VecOf<W>::type;

template <int W>
QV_INLINE Vec<W> load(const double* p) {
    Vec<W> v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <int W>
QV_INLINE void store(double* p, Vec<W> v) {
    __builtin_memcpy(p, &v, sizeof v);
}

template <int W>
QV_INLINE Vec<W> splat(double x) {
    return Vec<W>{} + x;
}

// Element e of the low (or high) half of the interleave of a and b in chunks of g elements:
// a0 b0 a1 b1 ... where ai and bi are the i-th chunks.
constexpr int zipIndex(int w, int g, int e, bool high) {
    const int pair = e / (2 * g) + (high ? w / (2 * g) : 0);
    const int r = e % (2 * g);
    return r < g ? pair * g + r : w + pair * g + (r - g);
}

template <int W, int G, std::size_t... I>
QV_INLINE Vec<W> zipLo(Vec<W> a, Vec<W> b, std::index_sequence<I...>) {
    return __builtin_shufflevector(a, b, zipIndex(W, G, static_cast<int>(I), false)...);
}
template <int W, int G, std::size_t... I>
QV_INLINE Vec<W> zipHi(Vec<W> a, Vec<W> b, std::index_sequence<I...>) {
    return __builtin_shufflevector(a, b, zipIndex(W, G, static_cast<int>(I), true)...);
}
template <int W, int G>
QV_INLINE Vec<W> zipLo(Vec<W> a, Vec<W> b) {
    return zipLo<W, G>(a, b, std::make_index_sequence<W>{});
}
template <int W, int G>
QV_INLINE Vec<W> zipHi(Vec<W> a, Vec<W> b) {
    return zipHi<W, G>(a, b, std::make_index_sequence<W>{});
}

// Even and odd elements of the concatenation of a and b.
template <int W, std::size_t... I>
QV_INLINE Vec<W> evens(Vec<W> a, Vec<W> b, std::index_sequence<I...>) {
    return __builtin_shufflevector(a, b, (2 * static_cast<int>(I))...);
}
template <int W, std::size_t... I>
QV_INLINE Vec<W> odds(Vec<W> a, Vec<W> b, std::index_sequence<I...>) {
    return __builtin_shufflevector(a, b, (2 * static_cast<int>(I) + 1)...);
}

template <int W, std::size_t... I>
QV_INLINE Vec<W> reversed(Vec<W> a, std::index_sequence<I...>) {
    return __builtin_shufflevector(a, a, (W - 1 - static_cast<int>(I))...);
}
template <int W>
QV_INLINE Vec<W> reversed(Vec<W> a) {
    return reversed<W>(a, std::make_index_sequence<W>{});
}
// W elements ending at p (p - W + 1 .. p), last one first.
template <int W>
QV_INLINE Vec<W> loadReversed(const double* p) {
    return reversed<W>(load<W>(p - (W - 1)));
}
template <int W>
QV_INLINE void storeReversed(double* p, Vec<W> v) {
    store<W>(p - (W - 1), reversed<W>(v));
}

// Complex inputs at flat index i: split arrays, or interleaved (re, im) pairs.
template <int W>
struct SplitIn {
    const double* re;
    const double* im;
    QV_INLINE void get(std::size_t i, Vec<W>& r, Vec<W>& m) const {
        r = load<W>(re + i);
        m = load<W>(im + i);
    }
};
template <int W>
struct PairedIn {
    const double* p;
    QV_INLINE void get(std::size_t i, Vec<W>& r, Vec<W>& m) const {
        const Vec<W> a = load<W>(p + 2 * i);
        const Vec<W> b = load<W>(p + 2 * i + W);
        r = evens<W>(a, b, std::make_index_sequence<W>{});
        m = odds<W>(a, b, std::make_index_sequence<W>{});
    }
};
template <int W>
struct SplitOut {
    double* re;
    double* im;
    QV_INLINE void put(std::size_t i, Vec<W> r, Vec<W> m) const {
        store<W>(re + i, r);
        store<W>(im + i, m);
    }
};
template <int W>
struct PairedOut {
    double* p;
    QV_INLINE void put(std::size_t i, Vec<W> r, Vec<W> m) const {
        store<W>(p + 2 * i, zipLo<W, 1>(r, m));
        store<W>(p + 2 * i + W, zipHi<W, 1>(r, m));
    }
};

template <int W>
struct Cx {
    Vec<W> r;
    Vec<W> i;
};

// v times the twiddle w (forward), or times its conjugate (inverse).
template <int W, bool Inverse>
QV_INLINE Cx<W> twiddle(Cx<W> v, Vec<W> wr, Vec<W> wi) {
    if constexpr (Inverse) {
        return {wr * v.r + wi * v.i, wr * v.i - wi * v.r};
    } else {
        return {wr * v.r - wi * v.i, wr * v.i + wi * v.r};
    }
}

// The four outputs of a radix-4 butterfly before the twiddles.
template <int W, bool Inverse>
QV_INLINE void butterfly4(Cx<W> a, Cx<W> b, Cx<W> c, Cx<W> d, Cx<W>& y0, Cx<W>& y1, Cx<W>& y2,
                          Cx<W>& y3) {
    const Vec<W> apcR = a.r + c.r, apcI = a.i + c.i;
    const Vec<W> amcR = a.r - c.r, amcI = a.i - c.i;
    const Vec<W> bpdR = b.r + d.r, bpdI = b.i + d.i;
    const Vec<W> bmdR = b.r - d.r, bmdI = b.i - d.i;
    y0 = {apcR + bpdR, apcI + bpdI};
    y2 = {apcR - bpdR, apcI - bpdI};
    // Forward: y1 = (a - c) - i(b - d), y3 = (a - c) + i(b - d); the inverse swaps them.
    const Cx<W> minusJ = {amcR + bmdI, amcI - bmdR};
    const Cx<W> plusJ = {amcR - bmdI, amcI + bmdR};
    y1 = Inverse ? plusJ : minusJ;
    y3 = Inverse ? minusJ : plusJ;
}

// Radix-4 pass for strides of at least W: each vector covers W sub-transforms of one group.
template <int W, bool Inverse, class In, class Out>
QV_INLINE void radix4Wide(const FftPass& ps, std::size_t n, In in, Out out) {
    const std::size_t s = ps.stride;
    const std::size_t quarter = n / 4;
    for (std::size_t p = 0; p < ps.groups; ++p) {
        const bool rotate = p != 0;
        Vec<W> w1r{}, w1i{}, w2r{}, w2i{}, w3r{}, w3i{};
        if (rotate) {
            const std::size_t t = p * ps.twStep;
            w1r = splat<W>(ps.w1r[t]);
            w1i = splat<W>(ps.w1i[t]);
            w2r = splat<W>(ps.w2r[t]);
            w2i = splat<W>(ps.w2i[t]);
            w3r = splat<W>(ps.w3r[t]);
            w3i = splat<W>(ps.w3i[t]);
        }
        const std::size_t outBase = 4 * s * p;
        for (std::size_t q = 0; q < s; q += W) {
            const std::size_t i = q + s * p;
            Cx<W> a, b, c, d;
            in.get(i, a.r, a.i);
            in.get(i + quarter, b.r, b.i);
            in.get(i + 2 * quarter, c.r, c.i);
            in.get(i + 3 * quarter, d.r, d.i);
            Cx<W> y0, y1, y2, y3;
            butterfly4<W, Inverse>(a, b, c, d, y0, y1, y2, y3);
            if (rotate) {
                y1 = twiddle<W, Inverse>(y1, w1r, w1i);
                y2 = twiddle<W, Inverse>(y2, w2r, w2i);
                y3 = twiddle<W, Inverse>(y3, w3r, w3i);
            }
            out.put(outBase + q, y0.r, y0.i);
            out.put(outBase + q + s, y1.r, y1.i);
            out.put(outBase + q + 2 * s, y2.r, y2.i);
            out.put(outBase + q + 3 * s, y3.r, y3.i);
        }
    }
}

// Interleaves the four butterfly outputs in chunks of G = stride elements, so that each chunk
// lands at its own group's place: y0 y1 y2 y3 of group p, then of group p + 1, ...
template <int W, int G>
QV_INLINE void interleave4(Vec<W> y0, Vec<W> y1, Vec<W> y2, Vec<W> y3, double* out) {
    const Vec<W> aLo = zipLo<W, G>(y0, y2), aHi = zipHi<W, G>(y0, y2);
    const Vec<W> bLo = zipLo<W, G>(y1, y3), bHi = zipHi<W, G>(y1, y3);
    store<W>(out, zipLo<W, G>(aLo, bLo));
    store<W>(out + W, zipHi<W, G>(aLo, bLo));
    store<W>(out + 2 * W, zipLo<W, G>(aHi, bHi));
    store<W>(out + 3 * W, zipHi<W, G>(aHi, bHi));
}

// Radix-4 pass for strides G below W: a vector covers W/G groups, with one twiddle per element.
template <int W, int G, bool Inverse, class In>
QV_INLINE void radix4Narrow(const FftPass& ps, std::size_t n, In in, SplitOut<W> out) {
    const std::size_t quarter = n / 4;
    for (std::size_t i = 0; i < quarter; i += W) {
        Cx<W> a, b, c, d;
        in.get(i, a.r, a.i);
        in.get(i + quarter, b.r, b.i);
        in.get(i + 2 * quarter, c.r, c.i);
        in.get(i + 3 * quarter, d.r, d.i);
        Cx<W> y0, y1, y2, y3;
        butterfly4<W, Inverse>(a, b, c, d, y0, y1, y2, y3);
        y1 = twiddle<W, Inverse>(y1, load<W>(ps.w1r + i), load<W>(ps.w1i + i));
        y2 = twiddle<W, Inverse>(y2, load<W>(ps.w2r + i), load<W>(ps.w2i + i));
        y3 = twiddle<W, Inverse>(y3, load<W>(ps.w3r + i), load<W>(ps.w3i + i));
        interleave4<W, G>(y0.r, y1.r, y2.r, y3.r, out.re + 4 * i);
        interleave4<W, G>(y0.i, y1.i, y2.i, y3.i, out.im + 4 * i);
    }
}

// The last pass when log2 N is odd: N/8 sub-transforms of eight points, no twiddles outside
// them. Each splits into halves (x_j ± x_(j+4), the difference turned by w8^j) and two
// four-point transforms that give the even and the odd outputs.
template <int W, bool Inverse, class In, class Out>
QV_INLINE void radix8Last(std::size_t n, In in, Out out) {
    const std::size_t eighth = n / 8;
    const Vec<W> r = splat<W>(0.70710678118654752440);
    for (std::size_t q = 0; q < eighth; q += W) {
        Cx<W> x[8];
        for (std::size_t j = 0; j < 8; ++j)
            in.get(q + j * eighth, x[j].r, x[j].i);
        Cx<W> u[4], v[4];
        for (std::size_t j = 0; j < 4; ++j) {
            u[j] = {x[j].r + x[j + 4].r, x[j].i + x[j + 4].i};
            v[j] = {x[j].r - x[j + 4].r, x[j].i - x[j + 4].i};
        }
        // w8 = (1 - i)/√2 forward, (1 + i)/√2 inverse; w8^2 = ∓i; w8^3 = (-1 ∓ i)/√2.
        if constexpr (Inverse) {
            v[1] = {(v[1].r - v[1].i) * r, (v[1].i + v[1].r) * r};
            v[2] = {-v[2].i, v[2].r};
            v[3] = {(-v[3].r - v[3].i) * r, (v[3].r - v[3].i) * r};
        } else {
            v[1] = {(v[1].r + v[1].i) * r, (v[1].i - v[1].r) * r};
            v[2] = {v[2].i, -v[2].r};
            v[3] = {(v[3].i - v[3].r) * r, (-v[3].r - v[3].i) * r};
        }
        Cx<W> e[4], o[4];
        butterfly4<W, Inverse>(u[0], u[1], u[2], u[3], e[0], e[1], e[2], e[3]);
        butterfly4<W, Inverse>(v[0], v[1], v[2], v[3], o[0], o[1], o[2], o[3]);
        for (std::size_t k = 0; k < 4; ++k) {
            out.put(q + 2 * k * eighth, e[k].r, e[k].i);
            out.put(q + (2 * k + 1) * eighth, o[k].r, o[k].i);
        }
    }
}

template <int W, bool Inverse, class In, class Out>
QV_INLINE void runPass(const FftPass& ps, std::size_t n, In in, Out out) {
    if (ps.radix == 8) {
        radix8Last<W, Inverse>(n, in, out);
    } else if (ps.stride >= static_cast<std::size_t>(W)) {
        radix4Wide<W, Inverse>(ps, n, in, out);
    } else if constexpr (requires { out.re; }) {
        // Strides below the vector width occur only in the first passes (1, and 4 for 8 lanes),
        // which always write split arrays.
        if (ps.stride == 1) {
            radix4Narrow<W, 1, Inverse>(ps, n, in, out);
        } else if constexpr (W == 8) {
            radix4Narrow<W, 4, Inverse>(ps, n, in, out);
        }
    }
}

// Separates the complex transform Z of the even/odd pairs into the real transform X, written in
// the packed order (Re X(k) at k, Im X(k) at n - k). Z is split in src (real parts at 0..N-1,
// imaginary parts at N..2N-1). Every step reads and writes the same four places, so src could
// be x itself.
template <int W>
QV_INLINE void separateForward(const FftPlan& plan, const double* zr, const double* zi, double* x) {
    const std::size_t half = plan.half; // N
    const std::size_t n = plan.n;
    const Vec<W> oneHalf = splat<W>(0.5);
    std::size_t k = 1;
    for (; k + W - 1 < half / 2; k += W) {
        const Vec<W> ar = load<W>(zr + k), ai = load<W>(zi + k);
        const Vec<W> br = loadReversed<W>(zr + half - k), bi = loadReversed<W>(zi + half - k);
        const Vec<W> wr = load<W>(plan.splitRe + k), wi = load<W>(plan.splitIm + k);
        // E = (Z(k) + conj Z(N-k)) / 2, D = (Z(k) - conj Z(N-k)) / 2, T = w^k D.
        const Vec<W> er = (ar + br) * oneHalf, ei = (ai - bi) * oneHalf;
        const Vec<W> dr = (ar - br) * oneHalf, di = (ai + bi) * oneHalf;
        const Vec<W> tr = wr * dr - wi * di, ti = wr * di + wi * dr;
        store<W>(x + k, er + ti);
        store<W>(x + half + k, -(ei + tr));
        storeReversed<W>(x + half - k, er - ti);
        storeReversed<W>(x + n - k, ei - tr);
    }
    for (; k < half / 2; ++k) {
        const double ar = zr[k], ai = zi[k], br = zr[half - k], bi = zi[half - k];
        const double wr = plan.splitRe[k], wi = plan.splitIm[k];
        const double er = (ar + br) * 0.5, ei = (ai - bi) * 0.5;
        const double dr = (ar - br) * 0.5, di = (ai + bi) * 0.5;
        const double tr = wr * dr - wi * di, ti = wr * di + wi * dr;
        x[k] = er + ti;
        x[half + k] = -(ei + tr);
        x[half - k] = er - ti;
        x[n - k] = ei - tr;
    }
    const double z0r = zr[0], z0i = zi[0];
    const double zqr = zr[half / 2], zqi = zi[half / 2];
    x[0] = z0r + z0i;
    x[half] = z0r - z0i;
    x[half / 2] = zqr;
    x[n - half / 2] = -zqi;
}

// The inverse of separateForward, scaled by 2 so that the inverse complex transform of N points
// yields n times the samples: Z'(k) = (X(k) + conj X(N-k)) + i conj(w^k) (X(k) - conj X(N-k)).
template <int W>
QV_INLINE void combineInverse(const FftPlan& plan, const double* x, double* zr, double* zi) {
    const std::size_t half = plan.half;
    const std::size_t n = plan.n;
    std::size_t k = 1;
    for (; k + W - 1 < half / 2; k += W) {
        const Vec<W> xr = load<W>(x + k), xi = loadReversed<W>(x + n - k);
        const Vec<W> yr = loadReversed<W>(x + half - k), yi = load<W>(x + half + k);
        const Vec<W> wr = load<W>(plan.splitRe + k), wi = load<W>(plan.splitIm + k);
        const Vec<W> ar = xr + yr, ai = xi - yi;
        const Vec<W> br = xr - yr, bi = xi + yi;
        const Vec<W> cr = wr * br + wi * bi, ci = wr * bi - wi * br;
        store<W>(zr + k, ar - ci);
        store<W>(zi + k, ai + cr);
        storeReversed<W>(zr + half - k, ar + ci);
        storeReversed<W>(zi + half - k, cr - ai);
    }
    for (; k < half / 2; ++k) {
        const double xr = x[k], xi = x[n - k], yr = x[half - k], yi = x[half + k];
        const double wr = plan.splitRe[k], wi = plan.splitIm[k];
        const double ar = xr + yr, ai = xi - yi;
        const double br = xr - yr, bi = xi + yi;
        const double cr = wr * br + wi * bi, ci = wr * bi - wi * br;
        zr[k] = ar - ci;
        zi[k] = ai + cr;
        zr[half - k] = ar + ci;
        zi[half - k] = cr - ai;
    }
    const double x0 = x[0], xn = x[half];
    const double xqr = x[half / 2], xqi = x[n - half / 2];
    zr[0] = x0 + xn;
    zi[0] = x0 - xn;
    zr[half / 2] = 2.0 * xqr;
    zi[half / 2] = -2.0 * xqi;
}

// The passes run between the two buffers of the scratch block (see fft_plan.h); the caller's
// array, often aligned to 16 bytes only, is read by the first step and written by the last.
template <int W>
QV_INLINE void forwardReal(const FftPlan& plan, double* x, double* scratch) {
    const std::size_t half = plan.half;
    double* buffers[2] = {scratch, scratch + ScratchBufferSize(plan.n)};
    const std::size_t count = plan.passes.size();
    for (std::size_t t = 0; t < count; ++t) {
        double* dst = buffers[t % 2];
        const SplitOut<W> out{dst, dst + half + kSplitGap};
        if (t == 0) {
            runPass<W, false>(plan.passes[t], half, PairedIn<W>{x}, out);
        } else {
            const double* src = buffers[(t - 1) % 2];
            runPass<W, false>(plan.passes[t], half, SplitIn<W>{src, src + half + kSplitGap}, out);
        }
    }
    const double* last = buffers[(count - 1) % 2];
    separateForward<W>(plan, last, last + half + kSplitGap, x);
}

template <int W>
QV_INLINE void inverseReal(const FftPlan& plan, double* x, double* scratch) {
    const std::size_t half = plan.half;
    double* buffers[2] = {scratch, scratch + ScratchBufferSize(plan.n)};
    const std::size_t count = plan.passes.size();
    combineInverse<W>(plan, x, buffers[0], buffers[0] + half + kSplitGap);
    for (std::size_t t = 0; t < count; ++t) {
        const double* src = buffers[t % 2];
        const SplitIn<W> in{src, src + half + kSplitGap};
        if (t + 1 == count) {
            runPass<W, true>(plan.passes[t], half, in, PairedOut<W>{x});
        } else {
            double* dst = buffers[(t + 1) % 2];
            runPass<W, true>(plan.passes[t], half, in, SplitOut<W>{dst, dst + half + kSplitGap});
        }
    }
}

void forwardGeneric(const FftPlan& plan, double* x, double* scratch) {
    forwardReal<2>(plan, x, scratch);
}
void inverseGeneric(const FftPlan& plan, double* x, double* scratch) {
    inverseReal<2>(plan, x, scratch);
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) void forwardAvx2(const FftPlan& plan, double* x,
                                                     double* scratch) {
    forwardReal<4>(plan, x, scratch);
}
__attribute__((target("avx2,fma"))) void inverseAvx2(const FftPlan& plan, double* x,
                                                     double* scratch) {
    inverseReal<4>(plan, x, scratch);
}
__attribute__((target("avx512f,avx2,fma"))) void forwardAvx512(const FftPlan& plan, double* x,
                                                               double* scratch) {
    forwardReal<8>(plan, x, scratch);
}
__attribute__((target("avx512f,avx2,fma"))) void inverseAvx512(const FftPlan& plan, double* x,
                                                               double* scratch) {
    inverseReal<8>(plan, x, scratch);
}
#endif

} // namespace

void ForwardRealVector(const FftPlan& plan, double* data, double* scratch) {
    switch (CurrentFftKernelLevel()) {
#if defined(__x86_64__)
    case FftKernelLevel::Avx512:
        forwardAvx512(plan, data, scratch);
        return;
    case FftKernelLevel::Avx2:
        forwardAvx2(plan, data, scratch);
        return;
#endif
    default:
        forwardGeneric(plan, data, scratch);
        return;
    }
}

void InverseRealVector(const FftPlan& plan, double* data, double* scratch) {
    switch (CurrentFftKernelLevel()) {
#if defined(__x86_64__)
    case FftKernelLevel::Avx512:
        inverseAvx512(plan, data, scratch);
        return;
    case FftKernelLevel::Avx2:
        inverseAvx2(plan, data, scratch);
        return;
#endif
    default:
        inverseGeneric(plan, data, scratch);
        return;
    }
}

} // namespace quorvel::detail
