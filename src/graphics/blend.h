#pragma once

// Per-pixel colour arithmetic of the 32-bit raster library and the small integer, fixed-point and
// processor routines beneath it.
//
// Every routine that puts a translucent colour onto pixels goes through the routine variables
// below. They are bound once at start (StartRasterRoutines) to one of two sets: the packed set
// (SSE2, which every x86-64 processor has) or the scalar set. The two sets differ by up to two
// units per channel; both stay, each with its own exact results in the tests, the scalar set
// for processors without the packed unit.

#include <cstdint>

namespace quorvel {

// 0xAARRGGBB; in memory the bytes are blue, green, red, alpha.
using TColor32 = std::uint32_t;
// Signed 16.16 fixed point (65536 = 1.0).
using TFixed = std::int32_t;

constexpr TFixed kFixedOne = 65536;
constexpr TFixed kFixedHalf = 32768;

// How a translucent colour is put onto a pixel.
enum TCombineMode : std::uint8_t {
    cmBlend = 0, // the destination counts as opaque
    cmMerge = 1, // both alphas count
};

constexpr std::uint32_t AlphaOf(TColor32 c) {
    return c >> 24;
}
constexpr std::uint32_t RedOf(TColor32 c) {
    return (c >> 16) & 0xFF;
}
constexpr std::uint32_t GreenOf(TColor32 c) {
    return (c >> 8) & 0xFF;
}
constexpr std::uint32_t BlueOf(TColor32 c) {
    return c & 0xFF;
}
constexpr TColor32 ArgbOf(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Routine signatures (F foreground, B background, M master alpha 0..255, W weight 0..255).
using TBlendReg = TColor32 (*)(TColor32 f, TColor32 b);
using TBlendMem = void (*)(TColor32 f, TColor32& b);
using TBlendRegEx = TColor32 (*)(TColor32 f, TColor32 b, std::uint32_t m);
using TBlendMemEx = void (*)(TColor32 f, TColor32& b, std::uint32_t m);
using TBlendLine = void (*)(const TColor32* src, TColor32* dst, std::int32_t count);
using TBlendLineEx = void (*)(const TColor32* src, TColor32* dst, std::int32_t count,
                              std::uint32_t m);
using TCombineReg = TColor32 (*)(TColor32 x, TColor32 y, std::uint32_t w);
using TCombineMem = void (*)(TColor32 x, TColor32& y, std::uint32_t w);
using TCombineLine = void (*)(const TColor32* src, TColor32* dst, std::int32_t count,
                              std::uint32_t w);
using TChannelOp = TColor32 (*)(TColor32 a, TColor32 b);
using TChannelScaleOp = TColor32 (*)(TColor32 c, std::uint32_t w);
using TFillWords = void (*)(TColor32* dst, std::int32_t count, TColor32 value);

// The bound routines. Run forms do nothing for a count of 0 or less.
extern TBlendReg BlendColor;         // F over an opaque B by F's alpha
extern TBlendMem BlendColorInto;     // the same into B
extern TBlendRegEx BlendColorMaster; // F over B by F's alpha scaled by M
extern TBlendMemEx BlendColorMasterInto;
extern TBlendLine BlendRun;         // BlendColorInto per pixel pair
extern TBlendLineEx BlendRunMaster; // master-alpha blend per pixel pair
extern TCombineReg MixColors;       // X·W + Y·(255 − W) on all channels
extern TCombineMem MixColorInto;
extern TCombineLine MixRun;
extern TBlendReg MergeColor; // F over a translucent B, both alphas counted
extern TBlendMem MergeColorInto;
extern TBlendRegEx MergeColorMaster;
extern TBlendMemEx MergeColorMasterInto;
extern TBlendLine MergeRun;
extern TBlendLineEx MergeRunMaster;

extern TChannelOp ChannelAdd;      // a + b, saturating
extern TChannelOp ChannelSub;      // a − b, not below 0
extern TChannelOp ChannelDiv;      // min(256·b / a, 255), 255 for a = 0
extern TChannelOp ChannelModulate; // a·b >> 8
extern TChannelOp ChannelMax;
extern TChannelOp ChannelMin;
extern TChannelOp ChannelDifference; // |a − b|
extern TChannelOp ChannelExclusion;  // a + b − (a·b >> 7), not below 0
extern TChannelOp ChannelAverage;    // (a + b) >> 1, rounded up on the packed path
extern TChannelScaleOp ChannelScale; // min(c·w >> 8, 255)

// Stores value in count consecutive words; nothing for count ≤ 0.
extern TFillWords FillWords32;

// The blend routines indexed by TCombineMode (entry 0 cmBlend, entry 1 cmMerge).
extern TBlendReg CombineColorTable[2];
extern TBlendMem CombineColorIntoTable[2];
extern TBlendRegEx CombineColorMasterTable[2];
extern TBlendMemEx CombineColorMasterIntoTable[2];
extern TBlendLine CombineRunTable[2];
extern TBlendLineEx CombineRunMasterTable[2];

// MulTable[j][i] = round(i·j / 255); DivTable[j][i] = round(i·255 / j), row 0 all zeros (only
// the low byte of a value above 255 is kept).
extern std::uint8_t MulTable[256][256];
extern std::uint8_t DivTable[256][256];

// True when the packed set is bound.
extern bool PackedActive;
// Number of processors, 1 until start.
extern std::int32_t ProcessorCount;

// Binds the routine variables once (the first call decides; later calls do nothing). Every
// bitmap calls it on creation, so callers rarely need it.
void StartRasterRoutines();
// Binds the packed or the scalar set explicitly (the tests compare the two sets).
void BindRasterRoutines(bool packed);

// Processor feature test. Index 0 packed integer, 1 extended packed integer, 2 streaming SIMD,
// 3 streaming SIMD 2, 4 3DNow!, 5 extended 3DNow!.
bool HasProcessorFeature(int index);
inline bool HasPackedInteger() {
    return HasProcessorFeature(0);
}
inline bool HasExtendedPackedInteger() {
    return HasProcessorFeature(1);
}
inline bool HasAmdPackedFloat() {
    return HasProcessorFeature(4);
}

// Leaves the packed-integer state; SSE2 has none to leave, so this only keeps the callers'
// pairs of enter and leave readable.
inline void ClearPackedState() {}

// Integer and fixed-point routines.
void MoveWords32(const TColor32* src, TColor32* dst, std::int32_t count); // overlap allowed
void SwapInt(std::int32_t& a, std::int32_t& b);
void OrderPair(std::int32_t& a, std::int32_t& b); // swaps when b < a
// Orders the pair, a := max(a, start), b := min(b, stop − 1); true when b ≥ a.
bool ClipSpan(std::int32_t& a, std::int32_t& b, std::int32_t start, std::int32_t stop);
std::int32_t ClampToMax(std::int32_t value, std::int32_t max);
std::int32_t ClampInt(std::int32_t value, std::int32_t min, std::int32_t max);
std::int32_t WrapInt(std::int32_t value, std::int32_t min, std::int32_t max);
std::int32_t MirrorInt(std::int32_t value, std::int32_t min, std::int32_t max);
std::int32_t DivModInt(std::int32_t a, std::int32_t b, std::int32_t& remainder);
constexpr std::int32_t ShiftRightSigned(std::int32_t value, int bits) {
    return value >> bits;
}
constexpr std::int32_t FixedToIntFloor(TFixed x) {
    return x >> 16;
}
constexpr std::int32_t FixedToIntCeil(TFixed x) {
    return static_cast<std::int32_t>((static_cast<std::int64_t>(x) + 65535) >> 16);
}
constexpr std::int32_t FixedToIntRound(TFixed x) {
    return static_cast<std::int32_t>((static_cast<std::int64_t>(x) + 32767) >> 16);
}
TFixed FixedMultiply(TFixed a, TFixed b);
TFixed FixedDivide(TFixed a, TFixed b); // b = 0 gives 0x7FFFFFFF or its negative
long double HypotF(float x, float y);
// sign(a·b·c)·round-half-up(|a·b| / |c|); −1 when the quotient does not fit or c = 0.
std::int32_t MulDivRound(std::int32_t a, std::int32_t b, std::int32_t c);
// Clips the segment to the window in place; false when nothing of it is left.
bool ClipLineFixed(TFixed& x1, TFixed& y1, TFixed& x2, TFixed& y2, TFixed minX, TFixed minY,
                   TFixed maxX, TFixed maxY);

// Logical mask routines over whole words.
void XorRun(TColor32* dst, TColor32 mask, std::int32_t count);
void OrRun(TColor32* dst, TColor32 mask, std::int32_t count);
void AndRun(TColor32* dst, TColor32 mask, std::int32_t count);
void XorRunCopy(const TColor32* src, TColor32* dst, std::int32_t count, TColor32 mask);
void OrRunCopy(const TColor32* src, TColor32* dst, std::int32_t count, TColor32 mask);
void AndRunCopy(const TColor32* src, TColor32* dst, std::int32_t count, TColor32 mask);

// The platform's millisecond tick count.
std::uint32_t TickCountMs();

// A microsecond stopwatch.
class TPerfTimer {
public:
    void Start();
    std::int64_t ReadMicroseconds();

private:
    std::int64_t frequency_ = 0;
    std::int64_t startCount_ = 0;
    std::int64_t stopCount_ = 0;
};

} // namespace quorvel
