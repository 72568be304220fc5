/*
 * Blends, merges and combines 32-bit pixels whose alpha sits in the top byte, and supplies the
 * integer, fixed-point, clipping and timing helpers that go with that work. Callers go through
 * routine variables and two-entry tables, which start out on plain scalar code and are pointed at
 * a scalar or packed set by BindRasterRoutines. A load-time constant triggers StartRasterRoutines,
 * which picks the set once from the processor's abilities. Binding also builds the multiply and
 * divide tables that merging reads, so it has to happen before the first merge. The two sets
 * weight and round differently, so a pixel can differ slightly between them.
 */
#include "graphics/blend.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <emmintrin.h>
// Where this stays undefined, the preprocessor reads the name as 0 in the #if tests below and the
// plain C++ branches are compiled.
#define QUORVEL_RASTER_SSE2 1
#endif

namespace quorvel {

// MulTable[j][i] is i·j/255 rounded, DivTable[j][i] is i·255/j rounded. Both are zero-filled until
// buildTables runs.
std::uint8_t MulTable[256][256];
std::uint8_t DivTable[256][256];
// Holds the argument of the latest BindRasterRoutines call.
bool PackedActive = false;
// Stays 1 until StartRasterRoutines asks the system.
std::int32_t ProcessorCount = 1;

namespace {

// Per-pixel runs of a single-pixel routine.
template <TColor32 (*Op)(TColor32, TColor32)>
void runOf(const TColor32* src, TColor32* dst, std::int32_t count) {
    // Op is a template argument, so the call is fixed at compile time and does not go through a
    // routine variable. A count of zero or less does nothing.
    for (std::int32_t i = 0; i < count; ++i)
        dst[i] = Op(src[i], dst[i]);
}

// Overload for routines that take a weight. The signature of Op decides which overload fits, so
// runOf<scalarBlendColor> and runOf<scalarBlendColorMaster> each resolve to one.
template <TColor32 (*Op)(TColor32, TColor32, std::uint32_t)>
void runOf(const TColor32* src, TColor32* dst, std::int32_t count, std::uint32_t w) {
    for (std::int32_t i = 0; i < count; ++i)
        dst[i] = Op(src[i], dst[i], w);
}

template <TColor32 (*Op)(TColor32, TColor32)>
void intoOf(TColor32 f, TColor32& b) {
    // Writes b back even when Op returns it unchanged, unlike the hand-written packed Into forms,
    // which skip the store.
    b = Op(f, b);
}

template <TColor32 (*Op)(TColor32, TColor32, std::uint32_t)>
void intoOf(TColor32 f, TColor32& b, std::uint32_t w) {
    b = Op(f, b, w);
}

// ---------------------------------------------------------------------------------------------
// Scalar set: S(X, w) = (X_c·w + 128) >> 8 per channel, two channels per 32-bit word.

inline TColor32 scaleChannels(TColor32 x, std::uint32_t w) {
    // Red and blue share one multiplication. With w at most 255 a lane reaches 255·255 + 128 =
    // 65153, which stays below 65536, so nothing carries into the neighbour. Example: channel 200
    // with w = 128 gives 25728 >> 8 = 100.
    const std::uint32_t rb = ((((x & 0x00FF00FFu) * w) + 0x00800080u) >> 8) & 0x00FF00FFu;
    // Alpha and green are shifted down before the multiplication, so their products already end in
    // the right bytes and only need masking, not the final shift.
    const std::uint32_t ag = ((((x >> 8) & 0x00FF00FFu) * w) + 0x00800080u) & 0xFF00FF00u;
    return rb | ag;
}

TColor32 scalarBlendColor(TColor32 f, TColor32 b) {
    const std::uint32_t a = AlphaOf(f);
    // The two exits keep the ends exact: scaling 255 by 255 gives 65153 >> 8 = 254, so an opaque
    // source would otherwise lose a step.
    if (a == 255) return f;
    if (a == 0) return b;
    // The word addition cannot carry between channels, because the two scaled parts sum to at most
    // (255·255 + 256) >> 8 = 255. Alpha is mixed like a colour: alpha 128 over 255 leaves 64 + 127
    // = 191.
    return scaleChannels(f, a) + scaleChannels(b, 255 - a);
}

TColor32 scalarBlendColorMaster(TColor32 f, TColor32 b, std::uint32_t m) {
    const std::uint32_t a = AlphaOf(f);
    if (a == 0) return b;
    // Adding 1 to the master makes 255 neutral: (256·a) >> 8 is a. With m = 127 and a = 200 the
    // weight is 100. m must stay within 0..255, or w can pass 255 and 255 − w wraps.
    const std::uint32_t w = ((m + 1) * a) >> 8;
    if (w == 0) return b;
    // The scalar master blend leaves the result's alpha byte 0.
    return (scaleChannels(f, w) + scaleChannels(b, 255 - w)) & 0x00FFFFFFu;
}

TColor32 scalarMixColors(TColor32 x, TColor32 y, std::uint32_t w) {
    // Only the low 16 bits decide whether the weight counts as zero. Otherwise w is the share of x
    // and must not exceed 255; the pixels' own alphas play no part in the weighting.
    if ((w & 0xFFFF) == 0) return y;
    if (w == 255) return x;
    return scaleChannels(x, w) + scaleChannels(y, 255 - w);
}

// ---------------------------------------------------------------------------------------------
// Packed set: c = (F_c·w + B_c·(256 − w) + 128) >> 8 on all four channels with one weight,
// computed as ((F_c − B_c)·w + 256·B_c + 128) >> 8 in 16-bit lanes. The true value never
// exceeds 65535, so the lanes' wrap-around leaves it exact.

#if QUORVEL_RASTER_SSE2

inline __m128i lerpLanes(__m128i f, __m128i b, __m128i w) {
    // The difference may be negative and the product may wrap, but adding 256·B brings the lane
    // back to its true value. Example: F = 10, B = 200, w = 64 gives −12160 + 51200 + 128 = 39168,
    // and >> 8 is 153.
    __m128i d = _mm_mullo_epi16(_mm_sub_epi16(f, b), w);
    d = _mm_add_epi16(d, _mm_slli_epi16(b, 8));
    d = _mm_add_epi16(d, _mm_set1_epi16(128));
    // The shift has to be logical: sums go up to 65408, which an arithmetic shift would take as
    // negative.
    return _mm_srli_epi16(d, 8);
}

// Widens one pixel to four 16-bit lanes and gives them the same weight. w runs from 0 to 256: 0
// returns b exactly and 256 would return f exactly, while 255 still leaves 1/256 of b in the
// result.
inline TColor32 packedLerp(TColor32 f, TColor32 b, std::uint32_t w) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i fl = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(f)), zero);
    const __m128i bl = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(b)), zero);
    const __m128i r = lerpLanes(fl, bl, _mm_set1_epi16(static_cast<short>(w)));
    return static_cast<TColor32>(_mm_cvtsi128_si32(_mm_packus_epi16(r, r)));
}

// Per-pixel weights from the alpha lanes of two unpacked pixels.
inline __m128i alphaLanes(__m128i pixels) {
    // Selector 0xFF repeats lane 3 within each half. Lanes 3 and 7 hold the alphas of the two
    // pixels, so each pixel's four channels get that pixel's own alpha as weight.
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels, 0xFF), 0xFF);
}

#else

// Same formula in ordinary arithmetic. The weighted sum is at most 255·256 + 128, so it needs no
// clamping and matches the lane version bit for bit.
inline TColor32 packedLerp(TColor32 f, TColor32 b, std::uint32_t w) {
    TColor32 r = 0;
    for (int s = 0; s < 32; s += 8) {
        const std::uint32_t fc = (f >> s) & 0xFF;
        const std::uint32_t bc = (b >> s) & 0xFF;
        r |= (((fc * w + bc * (256 - w) + 128) >> 8) & 0xFF) << s;
    }
    return r;
}

#endif

TColor32 packedBlendColor(TColor32 f, TColor32 b) {
    // There is no exit for alpha 255 here, so an opaque 255 over 0 gives 65153 >> 8 = 254, whereas
    // packedBlendColorInto stores f unchanged.
    return packedLerp(f, b, AlphaOf(f));
}

void packedBlendColorInto(TColor32 f, TColor32& b) {
    const std::uint32_t a = AlphaOf(f);
    if (a == 0) return;
    b = a == 255 ? f : packedLerp(f, b, a);
}

TColor32 packedBlendColorMaster(TColor32 f, TColor32 b, std::uint32_t m) {
    // The weight is 0 not only for clear pixels: m = 0 always gives 0, and m = 10 with alpha 20
    // gives 220 >> 8 = 0. Such pixels return b untouched.
    const std::uint32_t w = ((m + 1) * AlphaOf(f)) >> 8;
    return w == 0 ? b : packedLerp(f, b, w);
}

void packedBlendColorMasterInto(TColor32 f, TColor32& b, std::uint32_t m) {
    const std::uint32_t a = AlphaOf(f);
    if (a == 0) return;
    const std::uint32_t w = ((m + 1) * a) >> 8;
    // A zero weight skips the write, so the destination is only stored to when it is blended.
    if (w != 0) b = packedLerp(f, b, w);
}

// Finishes the up to three pixels left after the groups of four, and does the whole run where SSE2
// is absent. It follows the same rules as the group loop: clear skips, opaque copies, the rest
// blends.
void packedBlendRunTail(const TColor32* src, TColor32* dst, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i)
        packedBlendColorInto(src[i], dst[i]);
}

void packedBlendRunMasterTail(const TColor32* src, TColor32* dst, std::int32_t count,
                              std::uint32_t m) {
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t a = AlphaOf(src[i]);
        if (a == 0) continue;
        // The run form adds 1 to the alpha, the single-pixel forms to the master alpha.
        const std::uint32_t w = ((a + 1) * m) >> 8;
        // The two weight forms can differ by a step: with alpha 1 and master 128 the run gives
        // (2·128) >> 8 = 1, the single-pixel routine (129·1) >> 8 = 0.
        if (w != 0) dst[i] = packedLerp(src[i], dst[i], w);
    }
}

#if QUORVEL_RASTER_SSE2

void packedBlendRun(const TColor32* src, TColor32* dst, std::int32_t count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    std::int32_t i = 0;
    // Unaligned loads and stores are used because src + i and dst + i are only known to be
    // pixel-aligned. Each group is read in full before it is written, so src may equal dst.
    for (; i + 4 <= count; i += 4) {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i a = _mm_and_si128(f, alphaMask);
        const __m128i opaque = _mm_cmpeq_epi32(a, alphaMask);
        // One mask bit per byte, so 0xFFFF means that the alphas of the whole group are 0 and dst
        // needs neither reading nor writing.
        const int clearMask = _mm_movemask_epi8(_mm_cmpeq_epi32(a, zero));
        if (clearMask == 0xFFFF) continue;
        // Four opaque pixels are copied without loading the destination.
        if (_mm_movemask_epi8(opaque) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), f);
            continue;
        }
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i fl = _mm_unpacklo_epi8(f, zero);
        const __m128i fh = _mm_unpackhi_epi8(f, zero);
        const __m128i lo = lerpLanes(fl, _mm_unpacklo_epi8(b, zero), alphaLanes(fl));
        const __m128i hi = lerpLanes(fh, _mm_unpackhi_epi8(b, zero), alphaLanes(fh));
        // Alpha 0 gives B through the formula itself; alpha 255 stores F exactly.
        const __m128i r = _mm_packus_epi16(lo, hi);
        // Picks per pixel: opaque ones take f, the others the blended value. Without this
        // selection an opaque 255 over 0 would come out as 254 in mixed groups but as 255 in fully
        // opaque ones.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_or_si128(_mm_and_si128(opaque, f), _mm_andnot_si128(opaque, r)));
    }
    // At most three pixels remain. For a count of zero or less both loops fall through.
    packedBlendRunTail(src + i, dst + i, count - i);
}

void packedBlendRunMaster(const TColor32* src, TColor32* dst, std::int32_t count, std::uint32_t m) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    // m must be within 0..255: the largest product, (255 + 1)·255 = 65280, then still fits an
    // unsigned 16-bit lane, which the logical shift below relies on.
    const __m128i master = _mm_set1_epi16(static_cast<short>(m));
    std::int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i fl = _mm_unpacklo_epi8(f, zero);
        const __m128i fh = _mm_unpackhi_epi8(f, zero);
        // w = ((a + 1)·M) >> 8; a weight of 0 (alpha 0 included) gives B through the formula.
        const __m128i wl =
            _mm_srli_epi16(_mm_mullo_epi16(_mm_add_epi16(alphaLanes(fl), one), master), 8);
        const __m128i wh =
            _mm_srli_epi16(_mm_mullo_epi16(_mm_add_epi16(alphaLanes(fh), one), master), 8);
        const __m128i lo = lerpLanes(fl, _mm_unpacklo_epi8(b, zero), wl);
        const __m128i hi = lerpLanes(fh, _mm_unpackhi_epi8(b, zero), wh);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
    }
    // The tail uses the same (a + 1)·m weight, so a pixel's result does not depend on whether it
    // falls in a group or in the remainder.
    packedBlendRunMasterTail(src + i, dst + i, count - i, m);
}

void packedFillWords(TColor32* dst, std::int32_t count, TColor32 value) {
    if (count <= 0) return;
    std::int32_t i = 0;
    // _mm_store_si128 needs a 16-byte boundary, so pixels are written singly until one is reached.
    // An address ending in 8 takes two of them. If dst is not 4-byte aligned the boundary never
    // comes and this loop fills the whole run.
    while (i < count && (reinterpret_cast<std::uintptr_t>(dst + i) & 15) != 0)
        dst[i++] = value;
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    // Writes 64 bytes per pass; the next loop takes up to three more groups of four and the last
    // one up to three single pixels.
    for (; i + 16 <= count; i += 16) {
        __m128i* p = reinterpret_cast<__m128i*>(dst + i);
        _mm_store_si128(p, v);
        _mm_store_si128(p + 1, v);
        _mm_store_si128(p + 2, v);
        _mm_store_si128(p + 3, v);
    }
    for (; i + 4 <= count; i += 4)
        _mm_store_si128(reinterpret_cast<__m128i*>(dst + i), v);
    for (; i < count; ++i)
        dst[i] = value;
}

#else

// Without SSE2 the tail routine handles the complete run and yields the same pixels as the grouped
// version.
void packedBlendRun(const TColor32* src, TColor32* dst, std::int32_t count) {
    packedBlendRunTail(src, dst, count);
}
void packedBlendRunMaster(const TColor32* src, TColor32* dst, std::int32_t count, std::uint32_t m) {
    packedBlendRunMasterTail(src, dst, count, m);
}
void packedFillWords(TColor32* dst, std::int32_t count, TColor32 value) {
    if (count > 0) std::fill_n(dst, count, value);
}

#endif

// Goes through the formula for any weight, so w = 255 does not return x exactly as
// packedMixColorInto does. w must lie within 0..256.
TColor32 packedMixColors(TColor32 x, TColor32 y, std::uint32_t w) {
    return packedLerp(x, y, w);
}

void packedMixColorInto(TColor32 x, TColor32& y, std::uint32_t w) {
    // Tests the low 16 bits, as scalarMixColors does, while packedMixRun compares the full weight
    // with 0.
    if ((w & 0xFFFF) == 0) return;
    y = w == 255 ? x : packedLerp(x, y, w);
}

void packedMixRun(const TColor32* src, TColor32* dst, std::int32_t count, std::uint32_t w) {
    if (count <= 0 || w == 0) return;
    // Full weight becomes a plain move, alpha included, and also copes with overlapping runs
    // because MoveWords32 uses memmove.
    if (w == 255) {
        MoveWords32(src, dst, count);
        return;
    }
    for (std::int32_t i = 0; i < count; ++i)
        dst[i] = packedLerp(src[i], dst[i], w);
}

void scalarFillWords(TColor32* dst, std::int32_t count, TColor32 value) {
    for (std::int32_t i = 0; i < count; ++i)
        dst[i] = value;
}

// ---------------------------------------------------------------------------------------------
// Merge: one implementation for both sets, through the two 64 KB tables.

TColor32 mergeColor(TColor32 f, TColor32 b) {
    const std::uint32_t fa = AlphaOf(f);
    const std::uint32_t ba = AlphaOf(b);
    // The order of the exits matters: a clear source must return b before the other tests, or a
    // clear f over a clear b would return f.
    if (fa == 0) return b;
    // Over an opaque background merging is plain blending, done by whichever BlendColor is bound.
    // The alpha is forced back to 255 because the blend routines mix it as a channel or clear it.
    if (ba == 255) return BlendColor(f, b) | 0xFF000000u;
    // Past this line both alphas lie within 1..254, so ra is at least 2 and the zero row of
    // DivTable is never used.
    if (fa == 255 || ba == 0) return f;
    // Coverage of two layers, fa + ba − fa·ba/255. Two alphas of 128 give 128 + 128 − 64 = 192;
    // the result never passes 255.
    const std::uint32_t ra = fa + ba - MulTable[ba][fa];
    TColor32 result = ra << 24;
    for (int s = 0; s < 24; s += 8) {
        // x is the background channel weighted by its alpha. Moving it towards f by fa gives the
        // weighted result, and dividing by ra takes the weight out again. With both alphas 128, f
        // = 200 and b = 100: x = 50, d = 150, sum = 50 + 75 = 125, and DivTable[192][125] is 166.
        const int x = MulTable[ba][(b >> s) & 0xFF];
        const int d = static_cast<int>((f >> s) & 0xFF) - x;
        // Table indexes cannot be negative, so the magnitude is looked up and the sign is applied
        // by adding or subtracting.
        const int sum = d >= 0 ? x + MulTable[fa][d] : x - MulTable[fa][-d];
        result |= static_cast<TColor32>(DivTable[ra][sum]) << s;
    }
    return result;
}

TColor32 mergeColorMaster(TColor32 f, TColor32 b, std::uint32_t m) {
    // Scales the source alpha by the low byte of m and merges as usual. m = 255 leaves the alpha
    // as it was, since the table rounds a·255/255 to a.
    return mergeColor(
        (f & 0x00FFFFFFu) | (static_cast<TColor32>(MulTable[m & 0xFF][AlphaOf(f)]) << 24), b);
}

// ---------------------------------------------------------------------------------------------
// Channel operations, each channel (alpha included) on its own.

template <typename Op>
inline TColor32 perChannel(TColor32 a, TColor32 b, Op op) {
    TColor32 r = 0;
    for (int s = 0; s < 32; s += 8) {
        const std::int32_t v = op(static_cast<std::int32_t>((a >> s) & 0xFF),
                                  static_cast<std::int32_t>((b >> s) & 0xFF));
        // The clamp is what makes the operations saturate, so the lambdas may return values below
        // 0 or above 255. Without it such a value would spill into neighbouring channels.
        r |= static_cast<TColor32>(std::clamp(v, 0, 255)) << s;
    }
    return r;
}

TColor32 scalarChannelAdd(TColor32 a, TColor32 b) {
    return perChannel(a, b, [](int x, int y) { return x + y; });
}
TColor32 scalarChannelSub(TColor32 a, TColor32 b) {
    return perChannel(a, b, [](int x, int y) { return x - y; });
}
TColor32 channelDiv(TColor32 a, TColor32 b) {
    // Divides b by a, not a by b. a = 128 with b = 64 gives 128; a = 100 with b = 200 gives 512,
    // clamped to 255. A zero divisor counts as full brightness, even for 0 / 0.
    return perChannel(a, b, [](int x, int y) { return x == 0 ? 255 : (256 * y) / x; });
}
TColor32 channelModulate(TColor32 a, TColor32 b) {
    // The shift divides by 256, so 255 times 255 gives 254.
    return perChannel(a, b, [](int x, int y) { return (x * y) >> 8; });
}
TColor32 scalarChannelMax(TColor32 a, TColor32 b) {
    return perChannel(a, b, [](int x, int y) { return std::max(x, y); });
}
TColor32 scalarChannelMin(TColor32 a, TColor32 b) {
    return perChannel(a, b, [](int x, int y) { return std::min(x, y); });
}
TColor32 scalarChannelDifference(TColor32 a, TColor32 b) {
    return perChannel(a, b, [](int x, int y) { return x > y ? x - y : y - x; });
}
TColor32 channelExclusion(TColor32 a, TColor32 b) {
    // Shifting by 7 subtracts twice the product over 256. Against 0 the other channel is kept; 255
    // with 255 gives 510 − 508 = 2.
    return perChannel(a, b, [](int x, int y) { return x + y - ((x * y) >> 7); });
}
TColor32 scalarChannelAverage(TColor32 a, TColor32 b) {
    // Rounds down, while the packed average rounds up: 1 and 2 give 1 here and 2 there.
    return perChannel(a, b, [](int x, int y) { return (x + y) >> 1; });
}
TColor32 channelScale(TColor32 c, std::uint32_t w) {
    // Weight 256 leaves a channel as it is, 512 doubles it up to the clamp at 255. Capping w at
    // 0xFFFF keeps the product within int and stops large weights from turning negative in the
    // cast.
    const int weight = static_cast<int>(std::min<std::uint32_t>(w, 0xFFFF));
    return perChannel(c, 0, [weight](int x, int) { return (x * weight) >> 8; });
}

#if QUORVEL_RASTER_SSE2
template <__m128i (*Op)(__m128i, __m128i)>
TColor32 packedChannel(TColor32 a, TColor32 b) {
    // The four channels travel in the low bytes of a register whose remaining bytes are zero, and
    // only the low 32 bits are taken back. The byte operations used saturate by themselves, so no
    // clamp follows.
    return static_cast<TColor32>(_mm_cvtsi128_si32(
        Op(_mm_cvtsi32_si128(static_cast<int>(a)), _mm_cvtsi32_si128(static_cast<int>(b)))));
}
inline __m128i addSat(__m128i a, __m128i b) {
    return _mm_adds_epu8(a, b);
}
inline __m128i subSat(__m128i a, __m128i b) {
    return _mm_subs_epu8(a, b);
}
inline __m128i maxU8(__m128i a, __m128i b) {
    return _mm_max_epu8(a, b);
}
inline __m128i minU8(__m128i a, __m128i b) {
    return _mm_min_epu8(a, b);
}
inline __m128i avgU8(__m128i a, __m128i b) {
    return _mm_avg_epu8(a, b);
}
inline __m128i diffU8(__m128i a, __m128i b) {
    // One of the two saturating subtractions is always 0, so OR yields the absolute difference: 10
    // and 30 give 0 | 20 = 20.
    return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}
TColor32 packedChannelAverage(TColor32 a, TColor32 b) {
    return packedChannel<avgU8>(a, b);
}
#else
TColor32 packedChannelAverage(TColor32 a, TColor32 b) {
    // The extra 1 reproduces the upward rounding of _mm_avg_epu8.
    return perChannel(a, b, [](int x, int y) { return (x + y + 1) >> 1; });
}
#endif

// Routines that are swapped together. Both sets are filled by position and several members share a
// type, so a changed member order must be repeated in each initializer; swapping add and sub, for
// instance, would still compile.
struct RoutineSet {
    TBlendReg blendColor;
    TBlendMem blendColorInto;
    TBlendRegEx blendColorMaster;
    TBlendMemEx blendColorMasterInto;
    TBlendLine blendRun;
    TBlendLineEx blendRunMaster;
    TCombineReg mixColors;
    TCombineMem mixColorInto;
    TCombineLine mixRun;
    TChannelOp add, sub, modulate, difference, exclusion;
    TChannelScaleOp scale;
};

// constexpr makes the sets ready before dynamic initialisation, which matters because binding runs
// at that stage. The single-pixel routines are turned into in-place and run forms by the templates
// above.
constexpr RoutineSet kScalarSet{scalarBlendColor,
                                intoOf<scalarBlendColor>,
                                scalarBlendColorMaster,
                                intoOf<scalarBlendColorMaster>,
                                runOf<scalarBlendColor>,
                                runOf<scalarBlendColorMaster>,
                                scalarMixColors,
                                intoOf<scalarMixColors>,
                                runOf<scalarMixColors>,
                                scalarChannelAdd,
                                scalarChannelSub,
                                channelModulate,
                                scalarChannelDifference,
                                channelExclusion,
                                channelScale};

#if QUORVEL_RASTER_SSE2
// Modulate, exclusion and scale are the same functions as in the scalar set, so switching sets
// does not change their results.
constexpr RoutineSet kPackedSet{packedBlendColor,
                                packedBlendColorInto,
                                packedBlendColorMaster,
                                packedBlendColorMasterInto,
                                packedBlendRun,
                                packedBlendRunMaster,
                                packedMixColors,
                                packedMixColorInto,
                                packedMixRun,
                                packedChannel<addSat>,
                                packedChannel<subSat>,
                                channelModulate,
                                packedChannel<diffU8>,
                                channelExclusion,
                                channelScale};
#else
constexpr RoutineSet kPackedSet{packedBlendColor,
                                packedBlendColorInto,
                                packedBlendColorMaster,
                                packedBlendColorMasterInto,
                                packedBlendRun,
                                packedBlendRunMaster,
                                packedMixColors,
                                packedMixColorInto,
                                packedMixRun,
                                scalarChannelAdd,
                                scalarChannelSub,
                                channelModulate,
                                scalarChannelDifference,
                                channelExclusion,
                                channelScale};
#endif

void buildTables() {
    for (int j = 0; j < 256; ++j) {
        for (int i = 0; i < 256; ++i) {
            // Adding 127 rounds to nearest. An exact half cannot occur because 255 is odd.
            // Example: 128·128 = 16384 gives 16511 / 255 = 64.
            MulTable[j][i] = static_cast<std::uint8_t>((i * j + 127) / 255);
            // Row 0 has no quotient and is filled with zeros, which also avoids dividing by zero.
            if (j == 0) {
                DivTable[j][i] = 0;
                continue;
            }
            // Halves go to the even neighbour, as every rounding of the program does.
            const int q = (i * 255) / j;
            // Comparing twice the remainder with j detects halves without fractions. i = 1, j = 2
            // gives 127 remainder 1, a half with odd q, so 128; i = 1, j = 6 gives 42 remainder 3,
            // a half with even q, so 42 stays.
            const int r2 = 2 * ((i * 255) % j);
            const int rounded = r2 > j || (r2 == j && (q & 1) != 0) ? q + 1 : q;
            // For i up to j the quotient is at most 255. Beyond that only the low byte is kept, so
            // i = 2 with j = 1 stores 510 & 0xFF = 254.
            DivTable[j][i] = static_cast<std::uint8_t>(rounded & 0xFF);
        }
    }
}

} // namespace

// Bound to the scalar set until start, so no routine variable is ever empty.
TBlendReg BlendColor = scalarBlendColor;
TBlendMem BlendColorInto = intoOf<scalarBlendColor>;
TBlendRegEx BlendColorMaster = scalarBlendColorMaster;
TBlendMemEx BlendColorMasterInto = intoOf<scalarBlendColorMaster>;
TBlendLine BlendRun = runOf<scalarBlendColor>;
TBlendLineEx BlendRunMaster = runOf<scalarBlendColorMaster>;
TCombineReg MixColors = scalarMixColors;
TCombineMem MixColorInto = intoOf<scalarMixColors>;
TCombineLine MixRun = runOf<scalarMixColors>;
// The merge variables are not touched by BindRasterRoutines. They still follow the bound set over
// an opaque background, where mergeColor calls BlendColor.
TBlendReg MergeColor = mergeColor;
TBlendMem MergeColorInto = intoOf<mergeColor>;
TBlendRegEx MergeColorMaster = mergeColorMaster;
TBlendMemEx MergeColorMasterInto = intoOf<mergeColorMaster>;
TBlendLine MergeRun = runOf<mergeColor>;
TBlendLineEx MergeRunMaster = runOf<mergeColorMaster>;
TChannelOp ChannelAdd = scalarChannelAdd;
TChannelOp ChannelSub = scalarChannelSub;
TChannelOp ChannelDiv = channelDiv;
TChannelOp ChannelModulate = channelModulate;
TChannelOp ChannelMax = scalarChannelMax;
TChannelOp ChannelMin = scalarChannelMin;
TChannelOp ChannelDifference = scalarChannelDifference;
TChannelOp ChannelExclusion = channelExclusion;
TChannelOp ChannelAverage = scalarChannelAverage;
TChannelScaleOp ChannelScale = channelScale;
TFillWords FillWords32 = scalarFillWords;

// Index 0 selects blending and index 1 merging. Only the entries at index 0 are replaced when a
// set is bound.
TBlendReg CombineColorTable[2] = {scalarBlendColor, mergeColor};
TBlendMem CombineColorIntoTable[2] = {intoOf<scalarBlendColor>, intoOf<mergeColor>};
TBlendRegEx CombineColorMasterTable[2] = {scalarBlendColorMaster, mergeColorMaster};
TBlendMemEx CombineColorMasterIntoTable[2] = {intoOf<scalarBlendColorMaster>,
                                              intoOf<mergeColorMaster>};
TBlendLine CombineRunTable[2] = {runOf<scalarBlendColor>, runOf<mergeColor>};
TBlendLineEx CombineRunMasterTable[2] = {runOf<scalarBlendColorMaster>, runOf<mergeColorMaster>};

// May be called again to change sets; the tables are built on the first call only. The variables
// are assigned one by one without a lock, so no other thread should be drawing meanwhile.
void BindRasterRoutines(bool packed) {
    static std::once_flag tablesBuilt;
    std::call_once(tablesBuilt, buildTables);
    FillWords32 = packed ? packedFillWords : scalarFillWords;
    PackedActive = packed;
    const RoutineSet& set = packed ? kPackedSet : kScalarSet;
    BlendColor = set.blendColor;
    BlendColorInto = set.blendColorInto;
    BlendColorMaster = set.blendColorMaster;
    BlendColorMasterInto = set.blendColorMasterInto;
    BlendRun = set.blendRun;
    BlendRunMaster = set.blendRunMaster;
    MixColors = set.mixColors;
    MixColorInto = set.mixColorInto;
    MixRun = set.mixRun;
    ChannelAdd = set.add;
    ChannelSub = set.sub;
    ChannelModulate = set.modulate;
    ChannelDifference = set.difference;
    ChannelExclusion = set.exclusion;
    ChannelScale = set.scale;
    ChannelDiv = channelDiv;
    // Maximum, minimum and average sit outside RoutineSet because they need this second processor
    // check besides the packed choice.
    const bool extended = packed && HasExtendedPackedInteger();
#if QUORVEL_RASTER_SSE2
    ChannelMax = extended ? packedChannel<maxU8> : scalarChannelMax;
    ChannelMin = extended ? packedChannel<minU8> : scalarChannelMin;
#endif
    ChannelAverage = extended ? packedChannelAverage : scalarChannelAverage;

    // The tables hold copies of the pointers, so they must be refreshed after the variables above
    // have their new values, or table callers would stay on the previous set.
    CombineColorTable[0] = BlendColor;
    CombineColorIntoTable[0] = BlendColorInto;
    CombineColorMasterTable[0] = BlendColorMaster;
    CombineColorMasterIntoTable[0] = BlendColorMasterInto;
    CombineRunTable[0] = BlendRun;
    CombineRunMasterTable[0] = BlendRunMaster;
}

// Later calls do nothing, so a set chosen afterwards through BindRasterRoutines is not overridden.
// Code that runs earlier during static initialisation may call this itself to be sure of bound
// routines.
void StartRasterRoutines() {
    static std::once_flag started;
    std::call_once(started, [] {
        // hardware_concurrency may return 0 when the number is unknown, hence the lower limit of
        // 1.
        ProcessorCount =
            static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
        BindRasterRoutines(HasPackedInteger());
    });
}

namespace {
// Binds at program start, before any bitmap exists.
const bool kStartedAtLoad = (StartRasterRoutines(), true);
} // namespace

bool HasProcessorFeature(int index) {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    // Bits 8 to 11 of eax hold the processor family; family 4 and below report no feature at all.
    if (((eax >> 8) & 0x0F) <= 4 && ((eax >> 8) & 0x0F) != 0x0F) return false;
    // Saved now because the extended query below overwrites edx.
    const unsigned standard = edx;
    unsigned extended = 0;
    // The extended leaf is read only if the processor reports one that high. Otherwise extended
    // stays 0 and the tests on it fail.
    const unsigned highest = __get_cpuid_max(0x80000000u, nullptr);
    if (highest > 0x80000000u && __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx)) extended = edx;
    switch (index) {
    case 0:
        return (standard & 0x00800000u) != 0;
    case 1:
        // Satisfied by either of two bits, so it also holds wherever case 2 does.
        return (standard & 0x02000000u) != 0 || (extended & 0x00400000u) != 0;
    case 2:
        return (standard & 0x02000000u) != 0;
    case 3:
        return (standard & 0x04000000u) != 0;
    case 4:
        return (extended & 0x80000000u) != 0;
    case 5:
        return (extended & 0x40000000u) != 0;
    default:
        return false;
    }
#else
    return false;
#endif
}

void MoveWords32(const TColor32* src, TColor32* dst, std::int32_t count) {
    // Stops a negative count from becoming a huge size in the cast below.
    if (count <= 0 || src == dst) return;
    std::memmove(dst, src, static_cast<std::size_t>(count) * sizeof(TColor32));
}

void SwapInt(std::int32_t& a, std::int32_t& b) {
    std::swap(a, b);
}

void OrderPair(std::int32_t& a, std::int32_t& b) {
    if (b < a) std::swap(a, b);
}

// start and stop form a half-open range, while a and b come back as an inclusive span. a = 12, b =
// 3 within 5..10 becomes 5..9. The pair is changed even when the result is false, as with 1..3,
// which becomes 5..3.
bool ClipSpan(std::int32_t& a, std::int32_t& b, std::int32_t start, std::int32_t stop) {
    OrderPair(a, b);
    a = std::max(a, start);
    b = std::min(b, stop - 1);
    return b >= a;
}

std::int32_t ClampToMax(std::int32_t value, std::int32_t max) {
    return value < 0 ? 0 : (value > max ? max : value);
}

std::int32_t ClampInt(std::int32_t value, std::int32_t min, std::int32_t max) {
    return value < min ? min : (value > max ? max : value);
}

std::int32_t WrapInt(std::int32_t value, std::int32_t min, std::int32_t max) {
    // Size of the inclusive range, in 64 bits because max − min can exceed 32. An inverted range
    // yields min.
    const std::int64_t n = static_cast<std::int64_t>(max) - min + 1;
    if (n <= 0) return min;
    // The % operator truncates towards zero, so values below min are measured back from max to
    // keep the remainder at zero or below. In 0..9, −3 gives 9 + (−12 % 10) = 7, and 12 gives 2.
    if (value < min)
        return static_cast<std::int32_t>(max + (static_cast<std::int64_t>(value) - max) % n);
    return static_cast<std::int32_t>(min + (static_cast<std::int64_t>(value) - min) % n);
}

std::int32_t MirrorInt(std::int32_t value, std::int32_t min, std::int32_t max) {
    const std::int64_t n = static_cast<std::int64_t>(max) - min + 1;
    if (n <= 0) return min;
    const std::int64_t base = value < min ? static_cast<std::int64_t>(value) - max
                                          : static_cast<std::int64_t>(value) - min;
    // q counts the whole ranges crossed, and odd ones run backwards. The edge value appears twice:
    // in 0..9, 10 has q = 1 and v = 0 and gives 9; −1 has q = −1 and v = 9 and gives 0.
    const std::int64_t q = base / n;
    const std::int64_t v = base % n + (value < min ? max : min);
    return static_cast<std::int32_t>((q & 1) != 0 ? min + max - v : v);
}

std::int32_t DivModInt(std::int32_t a, std::int32_t b, std::int32_t& remainder) {
    // INT32_MIN / −1 does not fit in 32 bits, so a is returned with remainder 0. Division by zero
    // gives 0 and 0.
    if (b == 0 || (b == -1 && a == INT32_MIN)) {
        remainder = 0;
        return b == 0 ? 0 : a;
    }
    remainder = a % b;
    return a / b;
}

TFixed FixedMultiply(TFixed a, TFixed b) {
    // The 64-bit product has 32 fraction bits and the shift leaves 16. It rounds down, so a tiny
    // negative product becomes −1, not 0; a result too large for 32 bits is cut, not clamped.
    return static_cast<TFixed>((static_cast<std::int64_t>(a) * b) >> 16);
}

TFixed FixedDivide(TFixed a, TFixed b) {
    // A zero divisor gives the largest magnitude with the sign of a; 0 / 0 counts as positive.
    if (b == 0) return a < 0 ? -0x7FFFFFFF : 0x7FFFFFFF;
    const std::int64_t q = (static_cast<std::int64_t>(a) * 65536) / b;
    // Large quotients are clamped, as a small divisor can push them past 32 bits. 3.0 / 2.0 is
    // 196608·65536 / 131072 = 98304, which is 1.5.
    return static_cast<TFixed>(std::clamp<std::int64_t>(q, INT32_MIN, INT32_MAX));
}

long double HypotF(float x, float y) {
    // Widened before squaring, since the square of a large float would overflow in float
    // arithmetic.
    const long double lx = x, ly = y;
    return std::sqrt(lx * lx + ly * ly);
}

std::int32_t MulDivRound(std::int32_t a, std::int32_t b, std::int32_t c) {
    // −1 reports a zero divisor or an overflow, but it is also a possible result, so callers
    // cannot tell the two apart by value alone.
    if (c == 0) return -1;
    const std::uint64_t p = static_cast<std::uint64_t>(std::llabs(static_cast<std::int64_t>(a))) *
                            static_cast<std::uint64_t>(std::llabs(static_cast<std::int64_t>(b)));
    const std::uint64_t d = static_cast<std::uint64_t>(std::llabs(static_cast<std::int64_t>(c)));
    // True only if p is at least d·2^31, meaning the quotient cannot fit in 31 bits.
    if (2 * (p >> 32) >= d) return -1;
    // Rounds halves away from zero, since the sign is applied afterwards: 7·1/2 gives (14 + 2) / 4
    // = 4, and −7·1/2 gives −4.
    const std::uint64_t q = (2 * p + d) / (2 * d);
    if (q > 0x7FFFFFFFu) return -1;
    const bool negative = ((a < 0) != (b < 0)) != (c < 0);
    return negative ? -static_cast<std::int32_t>(q) : static_cast<std::int32_t>(q);
}

namespace {

// MulDivRound for the clipper, wide enough for any pair of 16.16 coordinates.
std::int64_t mulDivRound64(std::int64_t a, std::int64_t b, std::int64_t c) {
    // Returns 0 for a zero divisor, not −1, because the result is added to a coordinate.
    if (c == 0) return 0;
    const __int128 p = static_cast<__int128>(a) * b;
    const __int128 ap = p < 0 ? -p : p;
    const __int128 ac = c < 0 ? -c : c;
    const __int128 q = (2 * ap + ac) / (2 * ac);
    return static_cast<std::int64_t>(((p < 0) != (c < 0)) ? -q : q);
}

int outCode(std::int64_t x, std::int64_t y, std::int64_t minX, std::int64_t minY, std::int64_t maxX,
            std::int64_t maxY) {
    // One bit per window edge, with the edges themselves counted as inside. A bit set in both
    // endpoints' codes means the line lies wholly beyond that edge.
    return (x < minX ? 1 : 0) | (x > maxX ? 2 : 0) | (y < minY ? 4 : 0) | (y > maxY ? 8 : 0);
}

} // namespace

bool ClipLineFixed(TFixed& x1, TFixed& y1, TFixed& x2, TFixed& y2, TFixed minX, TFixed minY,
                   TFixed maxX, TFixed maxY) {
    // Works on 64-bit copies, so the caller's coordinates stay unchanged whenever the line is
    // rejected.
    std::int64_t ax = x1, ay = y1, bx = x2, by = y2;
    int c1 = outCode(ax, ay, minX, minY, maxX, maxY);
    int c2 = outCode(bx, by, minX, minY, maxX, maxY);
    if ((c1 | c2) == 0) return true;
    if ((c1 & c2) != 0) return false;
    auto hBits = [&](std::int64_t x) { return (x < minX ? 1 : 0) | (x > maxX ? 2 : 0); };
    auto vBits = [&](std::int64_t y) { return (y < minY ? 4 : 0) | (y > maxY ? 8 : 0); };
    // Moves point p along the line towards q onto the window's edge on one axis; returns the
    // point's code on the other axis.
    auto moveToY = [&](std::int64_t& px, std::int64_t& py, std::int64_t qx, std::int64_t qy,
                       int code) {
        const std::int64_t ny = (code & 8) != 0 ? maxY : minY;
        // The divisor is not zero: lines with both ends beyond the same edge were rejected, so q
        // has a different y from p.
        px += mulDivRound64(ny - py, qx - px, qy - py);
        py = ny;
        return hBits(px);
    };
    auto moveToX = [&](std::int64_t& px, std::int64_t& py, std::int64_t qx, std::int64_t qy,
                       int code) {
        const std::int64_t nx = (code & 2) != 0 ? maxX : minX;
        py += mulDivRound64(nx - px, qy - py, qx - px);
        px = nx;
        return vBits(py);
    };
    // Vertical first: a point above or below moves along the line onto the window's edge.
    if ((c1 & 12) != 0) c1 = moveToY(ax, ay, bx, by, c1);
    // Uses the first point as already moved. With a window of 0..20 on both axes, (−10, −10)–(10,
    // 30) becomes (−5, 0)–(5, 20) here, and the horizontal step then moves the first point to (0,
    // 10).
    if ((c2 & 12) != 0) c2 = moveToY(bx, by, ax, ay, c2);
    // The moved points have new horizontal codes, so a line that passes a corner outside the
    // window shows up only now. The test also keeps the divisor in moveToX from being zero.
    if ((c1 & c2) != 0) return false;
    if ((c1 | c2) != 0) {
        if ((c1 & 3) != 0) c1 = moveToX(ax, ay, bx, by, c1);
        if ((c2 & 3) != 0) c2 = moveToX(bx, by, ax, ay, c2);
        if ((c1 | c2) != 0) return false;
    }
    x1 = static_cast<TFixed>(ax);
    y1 = static_cast<TFixed>(ay);
    x2 = static_cast<TFixed>(bx);
    y2 = static_cast<TFixed>(by);
    return true;
}

void XorRun(TColor32* dst, TColor32 mask, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i)
        dst[i] ^= mask;
}
void OrRun(TColor32* dst, TColor32 mask, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i)
        dst[i] |= mask;
}
void AndRun(TColor32* dst, TColor32 mask, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i)
        dst[i] &= mask;
}
// The copying forms take count before mask, the in-place forms mask before count. Both are
// integers, so swapped arguments would compile.
void XorRunCopy(const TColor32* src, TColor32* dst, std::int32_t count, TColor32 mask) {
    for (std::int32_t i = 0; i < count; ++i)
        dst[i] = src[i] ^ mask;
}
void OrRunCopy(const TColor32* src, TColor32* dst, std::int32_t count, TColor32 mask) {
    for (std::int32_t i = 0; i < count; ++i)
        dst[i] = src[i] | mask;
}
void AndRunCopy(const TColor32* src, TColor32* dst, std::int32_t count, TColor32 mask) {
    for (std::int32_t i = 0; i < count; ++i)
        dst[i] = src[i] & mask;
}

std::uint32_t TickCountMs() {
    using namespace std::chrono;
    // Keeps the low 32 bits, so the value wraps after about 49.7 days. An unsigned difference of
    // two readings stays right across one wrap. The starting point is that of the steady clock,
    // not the time of day.
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {
std::int64_t counterNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

void TPerfTimer::Start() {
    startCount_ = counterNow();
}

std::int64_t TPerfTimer::ReadMicroseconds() {
    stopCount_ = counterNow();
    // Ticks per second, matching the nanoseconds that counterNow returns.
    frequency_ = 1000000000;
    // Adding 500 rounds to the nearest microsecond: 1499 ns gives 1 and 1500 ns gives 2. The start
    // mark is kept, so repeated readings go on measuring from the same Start call.
    return (stopCount_ - startCount_ + 500) / 1000;
}

} // namespace quorvel
