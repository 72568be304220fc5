// Blend, mix and merge formulas of both routine sets against an independent transcription, and
// the integer, fixed-point and clipping routines.

#include "graphics/blend.h"

#include <gtest/gtest.h>

#include <chrono>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// Binds one set for the duration of a test and restores the start-up choice afterwards.
class RoutineSet {
public:
    // The bound set is process-wide state that the free blend functions go through, so the object
    // has to outlive each call under test. The destructor rebinds the choice for this processor,
    // not the set bound before, so two objects must not nest: the inner one's end would change the
    // set under the outer one.
    explicit RoutineSet(bool packed) { BindRasterRoutines(packed); }
    ~RoutineSet() { BindRasterRoutines(HasPackedInteger()); }
};

// One row of the case file. The first letter of `routine` names the set the row belongs to, 'p'
// for packed and 's' for the other; the merge rows carry no such letter and run with the packed
// set bound.
struct OracleCase {
    std::string routine;
    TColor32 f, b;
    std::uint32_t m;
    TColor32 expected;
};

std::vector<OracleCase> loadCases() {
    std::ifstream in(std::string(QUORVEL_TEST_DIR) + "/data/graphics/blend_cases.txt");
    std::vector<OracleCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        OracleCase c;
        // Stream base flags stay set until changed. Without the switch to decimal a weight written
        // as 200 would be read as 0x200 = 512, and without the switch back the expected colour
        // would stop at its first hex letter.
        s >> c.routine >> std::hex >> c.f >> c.b >> std::dec >> c.m >> std::hex >> c.expected;
        cases.push_back(c);
    }
    return cases;
}

// `b` is a by-value copy, so the run writes its result into the copy and the caller's background
// stays usable for the next check.
TColor32 runOne(TBlendLine run, TColor32 f, TColor32 b) {
    run(&f, &b, 1);
    return b;
}

// Runs of 7 pixels go through both the 4-pixel vector body and the single-pixel tail.
TColor32 runInBatch(const std::vector<OracleCase>& all, std::size_t index, bool master) {
    std::vector<TColor32> src(7), dst(7);
    for (std::size_t k = 0; k < 7; ++k) {
        // Neighbours come from other rows, 13 apart and wrapped at the end of the list, so a lane
        // that leaks into its neighbour meets differing data. The list must not be empty because
        // of the modulo.
        const auto& c = all[(index + k * 13) % all.size()];
        src[k] = c.f;
        dst[k] = c.b;
    }
    // The slot moves with the index, so consecutive rows pass through both code paths: index 9
    // lands in slot 2 of the vector body, index 12 in slot 5 of the tail.
    src[index % 7] = all[index].f;
    dst[index % 7] = all[index].b;
    // One weight applies to the whole run, so the neighbours are blended with this row's weight
    // too. Their results match no expected value and are not compared.
    if (master)
        BlendRunMaster(src.data(), dst.data(), 7, all[index].m);
    else
        BlendRun(src.data(), dst.data(), 7);
    return dst[index % 7];
}

TEST(BlendFormulas, EveryRoutineMatchesTheTranscriptionOnSampledInputs) {
    const auto cases = loadCases();
    // A file that is absent or cut short yields few rows or none, and the loops below would then
    // pass without checking anything.
    ASSERT_GT(cases.size(), 5000u);
    std::map<std::string, int> checked;
    for (bool packed : {true, false}) {
        // Scoped to the loop body, so the first pass's binding is undone before the second pass
        // binds its own set.
        RoutineSet set(packed);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const OracleCase& c = cases[i];
            const char p = c.routine[0];
            TColor32 got = 0;
            bool applies = true;
            TColor32 b = c.b;
            if (c.routine == "merge") {
                if (!packed) continue; // the merge's opaque case blends with the bound set
                got = MergeColor(c.f, c.b);
                MergeColorInto(c.f, b);
                EXPECT_EQ(b, c.expected);
                EXPECT_EQ(runOne(MergeRun, c.f, c.b), c.expected);
            } else if (c.routine == "mergeMaster") {
                if (!packed) continue;
                got = MergeColorMaster(c.f, c.b, c.m);
            } else if ((p == 'p') != packed) {
                // A prefixed row counts in just one of the two passes. For "sMix" in the packed
                // pass the test reads false != true, so the row is passed over until the other set
                // is bound.
                applies = false;
            } else if (c.routine == "pBlend" || c.routine == "sBlend") {
                got = BlendColor(c.f, c.b);
                // In the packed set the value-returning and in-place forms have rows of their own
                // (pBlend and pBlendInto), since their results may differ. The other set has a
                // single row, which the value, in-place and run forms must all meet.
                if (!packed) {
                    BlendColorInto(c.f, b);
                    EXPECT_EQ(b, c.expected);
                    EXPECT_EQ(runOne(BlendRun, c.f, c.b), c.expected);
                }
            } else if (c.routine == "pBlendInto") {
                BlendColorInto(c.f, b);
                got = b;
                EXPECT_EQ(runOne(BlendRun, c.f, c.b), c.expected);
                EXPECT_EQ(runInBatch(cases, i, false), c.expected) << i;
            } else if (c.routine == "pBlendMaster" || c.routine == "sBlendMaster") {
                got = BlendColorMaster(c.f, c.b, c.m);
                // Same split as for the plain blend: the packed set has separate rows for the
                // value, in-place and run forms, while here one row covers the three.
                if (!packed) {
                    BlendColorMasterInto(c.f, b, c.m);
                    EXPECT_EQ(b, c.expected);
                    // The rows are const and are read again in the second pass, so the run works
                    // on a copy of the background.
                    TColor32 one = c.b;
                    BlendRunMaster(&c.f, &one, 1, c.m);
                    EXPECT_EQ(one, c.expected);
                }
            } else if (c.routine == "pBlendMasterInto") {
                BlendColorMasterInto(c.f, b, c.m);
                got = b;
            } else if (c.routine == "pRunMaster") {
                TColor32 one = c.b;
                BlendRunMaster(&c.f, &one, 1, c.m);
                got = one;
                EXPECT_EQ(runInBatch(cases, i, true), c.expected) << i;
            } else if (c.routine == "pMix" || c.routine == "sMix") {
                got = MixColors(c.f, c.b, c.m);
                // pMixInto covers the in-place form and MixRun for the packed set, so only the
                // other set checks the in-place form here.
                if (!packed) {
                    MixColorInto(c.f, b, c.m);
                    EXPECT_EQ(b, c.expected);
                }
            } else if (c.routine == "pMixInto") {
                MixColorInto(c.f, b, c.m);
                got = b;
                TColor32 one = c.b;
                MixRun(&c.f, &one, 1, c.m);
                EXPECT_EQ(one, c.expected);
            } else {
                ADD_FAILURE() << "unknown routine " << c.routine;
            }
            if (!applies) continue;
            // A mismatch ends the test at once instead of repeating for thousands of rows. The
            // early return still destroys `set`, so later tests start from the usual binding.
            ASSERT_EQ(got, c.expected) << c.routine << " F=" << std::hex << c.f << " B=" << c.b
                                       << " M=" << std::dec << c.m;
            ++checked[c.routine];
        }
    }
    // The branches above accept twelve routine names. A name without any row in the file would
    // leave its branch untested, and this count would then fall short.
    EXPECT_EQ(checked.size(), 12u);
}

TEST(BlendFormulas, WorkedExampleDiffersBetweenTheSets) {
    {
        // Exact arithmetic gives alpha (128·128 + 255·127)/255 = 191.25, red 128 and blue 127. The
        // packed set comes out one higher in alpha and blue; the other set gives the exact values
        // cut to integers.
        RoutineSet set(true);
        TColor32 b = 0xFF0000FF;
        BlendColorInto(0x80FF0000, b);
        EXPECT_EQ(b, ArgbOf(192, 128, 0, 128));
    }
    {
        RoutineSet set(false);
        TColor32 b = 0xFF0000FF;
        BlendColorInto(0x80FF0000, b);
        EXPECT_EQ(b, ArgbOf(191, 128, 0, 127));
    }
}

TEST(BlendFormulas, TransparentAndOpaqueForegroundsInBothSets) {
    for (bool packed : {true, false}) {
        RoutineSet set(packed);
        const TColor32 background = 0x80402010;
        TColor32 b = background;
        BlendColorInto(0x00FFFFFF, b);
        EXPECT_EQ(b, background);
        BlendColorMasterInto(0x00FFFFFF, b, 200);
        EXPECT_EQ(b, background);
        MergeColorInto(0x00FFFFFF, b);
        EXPECT_EQ(b, background);
        // Nine pixels make two vector steps of four and a tail of one. The three runs share `dst`
        // and each should leave it alone, so the single comparison after them covers all three.
        std::vector<TColor32> src(9, 0x00123456), dst(9, background);
        BlendRun(src.data(), dst.data(), 9);
        BlendRunMaster(src.data(), dst.data(), 9, 255);
        MergeRun(src.data(), dst.data(), 9);
        EXPECT_EQ(dst, std::vector<TColor32>(9, background));
        b = background;
        BlendColorInto(0xFF123456, b);
        EXPECT_EQ(b, 0xFF123456u);
        std::vector<TColor32> opaque(9, 0xFF654321);
        BlendRun(opaque.data(), dst.data(), 9);
        EXPECT_EQ(dst, opaque);
        // A run of length 0 or less does nothing.
        dst.assign(9, background);
        // The background was refilled first because `dst` already equalled `opaque`, which would
        // have hidden a pixel copied by mistake.
        BlendRun(opaque.data(), dst.data(), 0);
        MixRun(opaque.data(), dst.data(), -3, 100);
        EXPECT_EQ(dst, std::vector<TColor32>(9, background));
    }
}

TEST(BlendFormulas, MasterBlendOfAnOpaqueColourIsNotACopy) {
    RoutineSet set(true);
    TColor32 b = 0xFF000000;
    // The plain blend copies an opaque foreground, as the previous test shows, but the master form
    // has no such shortcut even at weight 255. Alpha is 255 on both sides and stays so.
    BlendColorMasterInto(0xFFFFFFFF, b, 255);
    // (255·255 + 0 + 128) >> 8 = 254 on every colour channel.
    EXPECT_EQ(b, 0xFFFEFEFEu);
}

TEST(BlendFormulas, MixRunWithFullWeightCopiesAndMergeOfHalves) {
    RoutineSet set(true);
    std::vector<TColor32> src{0x01020304, 0xFFEEDDCC, 0x80808080}, dst(3, 0x11111111);
    MixRun(src.data(), dst.data(), 3, 255);
    EXPECT_EQ(dst, src);
    // Merged alpha is a + b − a·b/255: 128 + 128 − 64.25 = 191.75, rounded to 192.
    EXPECT_EQ(AlphaOf(MergeColor(0x80FF0000, 0x800000FF)), 192u);
}

TEST(BlendFormulas, FillWordsStoresOnlyTheCount) {
    for (bool packed : {true, false}) {
        RoutineSet set(packed);
        std::vector<TColor32> words(70, 7);
        // Starting one word in and storing 67 words exercises an offset start and a count that is
        // not a multiple of four. Words 0 and 68 keep the 7 and act as guards on either side of
        // the filled range 1 to 67.
        FillWords32(words.data() + 1, 67, 0xABCDEF01);
        EXPECT_EQ(words[0], 7u);
        EXPECT_EQ(words[68], 7u);
        for (int i = 1; i <= 67; ++i)
            EXPECT_EQ(words[i], 0xABCDEF01u);
        FillWords32(words.data(), 0, 1);
        FillWords32(words.data(), -5, 1);
        EXPECT_EQ(words[0], 7u);
    }
}

TEST(BlendFormulas, ChannelOperations) {
    for (bool packed : {true, false}) {
        RoutineSet set(packed);
        // Channels saturate independently, with no carry into the next: F0 + 20 and 10 + F0 both
        // stop at FF, while 00 + 01 gives 01.
        EXPECT_EQ(ChannelAdd(0xF0100000, 0x20F00102), 0xFFFF0102u);
        EXPECT_EQ(ChannelSub(0x10F00102, 0x20100001), 0x00E00101u);
        EXPECT_EQ(ChannelMax(0x10F00102, 0x20100001), 0x20F00102u);
        EXPECT_EQ(ChannelMin(0x10F00102, 0x20100001), 0x10100001u);
        EXPECT_EQ(ChannelDifference(0x10F00102, 0x20100001), 0x10E00101u);
        // The product is divided by 256, not 255, so full scale times 0x80 gives 0x7F.
        EXPECT_EQ(ChannelModulate(0xFF800000, 0x80800000), 0x7F400000u);
        EXPECT_EQ(ChannelDiv(0x00800000, 0x00400000), 0xFF80FFFFu); // a channel of 0 gives 255
        EXPECT_EQ(ChannelScale(0xFF804020, 128), 0x7F402010u);
        EXPECT_EQ(ChannelExclusion(0x00000080, 0x00000080), 0x00000080u);
    }
    {
        RoutineSet set(false);
        // The mean of 1 and 2 is 1.5. This set cuts it to 1, while the packed set with the
        // extended instructions rounds it up to 2.
        EXPECT_EQ(ChannelAverage(0x00000001, 0x00000002), 0x00000001u);
    }
    {
        RoutineSet set(true);
        EXPECT_EQ(ChannelAverage(0x00000001, 0x00000002),
                  HasExtendedPackedInteger() ? 0x00000002u : 0x00000001u);
    }
}

TEST(BlendTables, MulAndDivTables) {
    StartRasterRoutines();
    EXPECT_EQ(MulTable[255][255], 255);
    EXPECT_EQ(MulTable[128][128], 64);
    EXPECT_EQ(MulTable[0][200], 0);
    EXPECT_EQ(DivTable[0][100], 0);
    EXPECT_EQ(DivTable[255][100], 100);
    // The first index is the divisor. Divisor 0 gives 0 here, whereas ChannelDiv gives 255 for it.
    EXPECT_EQ(DivTable[128][64], 128); // 64·255/128 = 127.5, halves to even
    EXPECT_EQ(DivTable[3][1], 85);     // 85 exactly
}

TEST(IntegerRoutines, WorkedValues) {
    // Both bounds belong to the range, so 0 to 9 has a period of 10 and −11 + 20 = 9. Mirroring
    // repeats the edge value: −1 gives 0, not 1.
    EXPECT_EQ(WrapInt(-1, 0, 9), 9);
    EXPECT_EQ(WrapInt(10, 0, 9), 0);
    EXPECT_EQ(WrapInt(-11, 0, 9), 9);
    EXPECT_EQ(MirrorInt(-1, 0, 9), 0);
    EXPECT_EQ(MirrorInt(10, 0, 9), 9);
    EXPECT_EQ(MirrorInt(5, 0, 9), 5);
    EXPECT_EQ(MulDivRound(7, 1, 2), 4);
    EXPECT_EQ(MulDivRound(-7, 1, 2), -4);
    // −1 signals both a zero divisor and a quotient too large for 32 bits (here 2^32), so a caller
    // cannot tell it from a true result of −1.
    EXPECT_EQ(MulDivRound(1, 1, 0), -1);
    EXPECT_EQ(MulDivRound(0x40000000, 8, 2), -1); // the quotient does not fit
    // The low 16 bits are the fraction. Exactly one half rounds down, and one unit more rounds up.
    EXPECT_EQ(FixedToIntRound(0x00008000), 0);
    EXPECT_EQ(FixedToIntRound(0x00008001), 1);
    EXPECT_EQ(FixedToIntCeil(0x00010001), 2);
    EXPECT_EQ(FixedToIntFloor(-1), -1);
    EXPECT_EQ(FixedMultiply(3 * kFixedOne, kFixedHalf), 3 * kFixedHalf);
    EXPECT_EQ(FixedDivide(kFixedOne, 4 * kFixedOne), kFixedOne / 4);
    EXPECT_EQ(ClampToMax(-3, 10), 0);
    EXPECT_EQ(ClampInt(12, -2, 10), 10);
    std::int32_t r = 0;
    EXPECT_EQ(DivModInt(-7, 2, r), -3);
    EXPECT_EQ(r, -1);
    std::int32_t a = 9, b = 2;
    // The ends arrive reversed and are swapped to 2 and 9 before clipping. The upper limit 5 is
    // exclusive while the returned ends are inclusive, hence 4.
    EXPECT_TRUE(ClipSpan(a, b, 0, 5));
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 4);
    a = 7, b = 9;
    EXPECT_FALSE(ClipSpan(a, b, 0, 5));
}

TEST(IntegerRoutines, ClipLineFixed) {
    const TFixed one = kFixedOne;
    struct Case {
        TFixed x1, y1, x2, y2;
        bool visible;
        TFixed ex1, ey1, ex2, ey2;
    } cases[] = {
        {1 * one, 1 * one, 5 * one, 5 * one, true, 1 * one, 1 * one, 5 * one, 5 * one},
        {-5 * one, 5 * one, 15 * one, 5 * one, true, 0, 5 * one, 10 * one, 5 * one},
        {5 * one, -10 * one, 5 * one, 20 * one, true, 5 * one, 0, 5 * one, 10 * one},
        {-5 * one, -5 * one, -1 * one, 20 * one, false, 0, 0, 0, 0},
        {-10 * one, 0, 0, -10 * one, false, 0, 0, 0, 0},
        {-5 * one, -5 * one, 15 * one, 15 * one, true, 0, 0, 10 * one, 10 * one},
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, true, 0, 0, 10 * one, 10 * one},
    };
    for (const Case& c : cases) {
        TFixed x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
        // The window is 0 to 10 on both axes. The line from (−10, 0) to (0, −10) has its ends
        // beyond different sides, so comparing the ends alone cannot reject it. The INT32 row has
        // a difference of 2^32 − 1, which needs arithmetic wider than 32 bits.
        ASSERT_EQ(ClipLineFixed(x1, y1, x2, y2, 0, 0, 10 * one, 10 * one), c.visible);
        if (!c.visible) continue;
        EXPECT_NEAR(x1, c.ex1, 2);
        EXPECT_NEAR(y1, c.ey1, 2);
        EXPECT_NEAR(x2, c.ex2, 2);
        EXPECT_NEAR(y2, c.ey2, 2);
    }
}

TEST(ProcessorFeatures, X8664HasThePackedUnitAndTheTimerCounts) {
#if defined(__x86_64__)
    EXPECT_TRUE(HasPackedInteger());
    EXPECT_TRUE(HasProcessorFeature(3));
    StartRasterRoutines();
    EXPECT_TRUE(PackedActive);
#endif
    EXPECT_FALSE(HasProcessorFeature(17));
    EXPECT_GE(ProcessorCount, 1);
    // The timer's reading lies between two readings of the steady clock taken around it.
    const auto before = std::chrono::steady_clock::now();
    TPerfTimer timer;
    timer.Start();
    const auto started = std::chrono::steady_clock::now();
    // Spins for 3 ms so that the reading is well above the rounding of a microsecond.
    while (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(3)) {
    }
    const auto read = std::chrono::steady_clock::now();
    const std::int64_t micro = timer.ReadMicroseconds();
    const auto after = std::chrono::steady_clock::now();
    const auto us = [](auto d) {
        return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    };
    // The timer started between `before` and `started` and was read between `read` and `after`,
    // which gives the two bounds. The extra microsecond on each side absorbs truncation.
    EXPECT_GE(micro, us(read - started) - 1);
    EXPECT_LE(micro, us(after - before) + 1);
}

TEST(LogicalRuns, MaskRoutines) {
    std::vector<TColor32> a{0xF0F0F0F0, 0x0F0F0F0F}, out(2);
    XorRunCopy(a.data(), out.data(), 2, 0xFFFFFFFF);
    EXPECT_EQ(out, (std::vector<TColor32>{0x0F0F0F0F, 0xF0F0F0F0}));
    OrRunCopy(a.data(), out.data(), 2, 0x000000FF);
    EXPECT_EQ(out, (std::vector<TColor32>{0xF0F0F0FF, 0x0F0F0FFF}));
    AndRunCopy(a.data(), out.data(), 2, 0xFF000000);
    EXPECT_EQ(out, (std::vector<TColor32>{0xF0000000, 0x0F000000}));
    // The in-place forms take the mask before the count, the copying forms the count before the
    // mask; both are integers, so a swap still compiles. The steps build on each other: F0F0F0F0
    // becomes 0F0F0F0F, keeps its set low bit, then loses bits 1 to 3 and ends as 0F0F0F01.
    XorRun(a.data(), 0xFFFFFFFF, 2);
    OrRun(a.data(), 0x1, 2);
    AndRun(a.data(), 0xFFFFFFF1, 2);
    EXPECT_EQ(a, (std::vector<TColor32>{0x0F0F0F01, 0xF0F0F0F1}));
}

} // namespace
} // namespace quorvel
