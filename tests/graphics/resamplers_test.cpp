// Kernels against their closed forms, the registries, the resampler properties and sampling.

#include "graphics/resamplers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace quorvel {
namespace {

constexpr double kPi = std::numbers::pi;

double sincD(double x) {
    // At 0 the quotient would be 0 / 0; 1 is its limit.
    return x == 0 ? 1 : std::sin(kPi * x) / (kPi * x);
}

// The closed forms, in double precision.
struct KernelForm {
    const char* name;
    std::function<double(double)> weight;
    // Compared with SupportWidth, which need not be where the weight ends: the box kernel reports
    // 1 though its weight is 0 beyond 0.5.
    double support;
    bool clamps;
};

const KernelForm kForms[] = {
    {"TBoxKernel", [](double x) { return std::fabs(x) <= 0.5 ? 1.0 : 0.0; }, 1, false},
    {"TLinearKernel", [](double x) { return std::max(0.0, 1 - std::fabs(x)); }, 1, false},
    {"TCosineKernel", [](double x) { return std::fabs(x) < 1 ? (std::cos(kPi * x) + 1) / 2 : 0.0; },
     1, false},
    {"TSplineKernel",
     [](double x) {
         const double a = std::fabs(x);
         // Both pieces give 1/6 at a = 1, so the curve has no jump there; at 0 the weight is 2/3,
         // so this kernel smooths even at whole positions.
         if (a < 1) return 0.5 * a * a * a - a * a + 2.0 / 3.0;
         if (a < 2) return std::pow(2 - a, 3) / 6;
         return 0.0;
     },
     2, true},
    {"TMitchellKernel",
     [](double x) {
         const double a = std::fabs(x);
         if (a < 1) return (7 * a * a * a - 12 * a * a + 16.0 / 3.0) / 6;
         if (a < 2) return (-7.0 / 3.0 * a * a * a + 12 * a * a - 20 * a + 32.0 / 3.0) / 6;
         return 0.0;
     },
     2, true},
    {"TCubicKernel",
     [](double x) {
         const double a = std::fabs(x), c = -0.5;
         // The weight is 1 at 0 and 0 at 1 and 2, so whole positions reproduce the source. Between
         // 1 and 2 the curve dips below 0: at 1.5 it is -0.5 * 0.125 = -0.0625.
         if (a < 1) return (c + 2) * a * a * a - (c + 3) * a * a + 1;
         if (a < 2) return c * (a * a * a - 5 * a * a + 8 * a - 4);
         return 0.0;
     },
     2, true},
    {"TLanczosKernel", [](double x) { return std::fabs(x) < 3 ? sincD(x) * sincD(x / 3) : 0.0; }, 3,
     true},
    {"TGaussianKernel",
     [](double x) { return std::fabs(x) < 3 ? sincD(x) * std::pow(2.0, -x * x / 1.33) : 0.0; }, 3,
     true},
    {"TBlackmanKernel",
     [](double x) {
         // The window is 0.42 + 0.5 + 0.08 = 1 at the centre and falls to 0.42 - 0.5 + 0.08 = 0 at
         // |x| = 3.
         return std::fabs(x) < 3 ? sincD(x) * (0.42 + 0.5 * std::cos(kPi * x / 3) +
                                               0.08 * std::cos(2 * kPi * x / 3))
                                 : 0.0;
     },
     3, true},
    {"THannKernel",
     [](double x) {
         return std::fabs(x) < 3 ? sincD(x) * (0.5 + 0.5 * std::cos(kPi * x / 3)) : 0.0;
     },
     3, true},
    {"THammingKernel",
     [](double x) {
         // Unlike the Hann window, this one is 0.54 - 0.46 = 0.08 at |x| = 3, not 0; the product
         // still ends at 0 there because sinc(3) is 0.
         return std::fabs(x) < 3 ? sincD(x) * (0.54 + 0.46 * std::cos(kPi * x / 3)) : 0.0;
     },
     3, true},
    {"TSinshKernel",
     [](double x) { return x == 0 ? 1.0 : std::sin(kPi * x) * 0.5 / std::sinh(kPi * 0.5 * x); }, 3,
     true},
    {"THermiteKernel",
     [](double x) {
         // Bias 0, tension 0: h = 1/2, f = g = 1/2.
         const double i = std::floor(x), t = std::fabs(x - i);
         // Floor, not a cast, picks the interval, so -0.5 gives i = -1 and t = 0.5. For t = 0.5, e
         // is 0.5, p is 0.125 and q is -0.125. The weights at x = -1.5, -0.5, 0.5 and 1.5 are then
         // -0.0625, 0.5625, 0.5625 and -0.0625, which sum to 1.
         const double e = 3 * t * t - 2 * t * t * t, p = t - 2 * t * t + t * t * t,
                      q = t * t * t - t * t;
         switch (static_cast<int>(i)) {
         case -2:
             return 0.5 * q;
         case -1:
             return e + 0.5 * p;
         case 0:
             return (1 - e) - 0.5 * q;
         case 1:
             return -0.5 * p;
         default:
             return 0.0;
         }
     },
     2, true},
};

TEST(Kernels, WeightsMatchTheirClosedForms) {
    // A kernel registered without a closed form in kForms fails here instead of going untested.
    ASSERT_EQ(KernelList().size(), std::size(kForms));
    for (const KernelForm& form : kForms) {
        auto kernel = CreateKernel(form.name);
        ASSERT_NE(kernel, nullptr) << form.name;
        EXPECT_EQ(kernel->ClassName(), form.name);
        EXPECT_EQ(kernel->SupportWidth(), form.support) << form.name;
        EXPECT_EQ(kernel->NeedsClamping(), form.clamps) << form.name;
        // The range passes the widest support, 3, on both sides, and the uneven step keeps x off
        // round values such as 0.5, where the box kernel jumps and float and double could
        // disagree.
        for (double x = -4.1; x <= 4.1; x += 0.0625 + 1e-4)
            EXPECT_NEAR(kernel->Weight(static_cast<float>(x)), form.weight(x), 2e-5)
                << form.name << " at " << x;
    }
    EXPECT_EQ(CreateKernel("TNoKernel"), nullptr);
}

TEST(Kernels, WorkedValuesAndParameterLimits) {
    TLinearKernel linear;
    EXPECT_FLOAT_EQ(linear.Weight(0.75f), 0.25f);
    EXPECT_FLOAT_EQ(linear.Weight(1.0f), 0.0f);
    // A Lanczos window wider than 4 is cut to 4: the weight beyond 4 is 0, and within it the
    // closed form of width 4.
    TLanczosKernel lanczos;
    lanczos.SetWidth(6);
    EXPECT_EQ(lanczos.Width(), 4);
    EXPECT_NEAR(lanczos.Weight(2.5f), sincD(2.5) * sincD(2.5 / 4), 2e-5);
    EXPECT_EQ(lanczos.Weight(4.5f), 0.0f);
    // Sigma is the window's divisor: 2^(-x^2 / sigma).
    TGaussianKernel gauss;
    gauss.SetSigma(2);
    EXPECT_NEAR(gauss.Weight(1.5f), sincD(1.5) * std::pow(2.0, -1.5 * 1.5 / 2), 2e-5);
    TSinshKernel sinsh;
    sinsh.SetCoeff(0);
    sinsh.SetCoeff(0.7f); // once 0, the coefficient stays 0
    EXPECT_EQ(sinsh.Coeff(), 0);
}

TEST(Resamplers, RegistryAndBitmapProperty) {
    EXPECT_EQ(ResamplerList(), (std::vector<std::string>{"TNearestResampler", "TLinearResampler",
                                                         "TDraftResampler", "TKernelResampler"}));
    TBitmap32 b;
    EXPECT_EQ(b.ResamplerClassName(), "TNearestResampler");
    int changes = 0;
    b.OnChange = [&] { ++changes; };
    b.SetResamplerClassName("TLinearResampler");
    EXPECT_NE(dynamic_cast<TLinearResampler*>(b.Resampler()), nullptr);
    EXPECT_EQ(changes, 1);
    // An unknown name leaves the resampler as it was and sends no change notice.
    b.SetResamplerClassName("TNotAResampler");
    EXPECT_NE(dynamic_cast<TLinearResampler*>(b.Resampler()), nullptr);
    EXPECT_EQ(b.ResamplerClassName(), "TLinearResampler");
    EXPECT_EQ(changes, 1);
}

TEST(Resamplers, KernelResamplerTableAndProperties) {
    TBitmap32 b;
    b.SetSize(4, 4);
    b.SetResamplerClassName("TKernelResampler");
    auto* r = dynamic_cast<TKernelResampler*>(b.Resampler());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->KernelClassName(), "TBoxKernel");
    EXPECT_EQ(r->KernelMode(), kmDynamic);
    EXPECT_EQ(r->TableSize(), 32);
    r->SetTableSize(1);
    EXPECT_EQ(r->TableSize(), 2);
    r->SetTableSize(16);
    r->SetKernelClassName("TMitchellKernel");
    r->SetKernelMode(kmTableLinear);
    r->BeginSampling();
    const TIntegerMap& table = r->WeightTable();
    // A support of 2 gives offsets -2 to 2, five columns. A size of 16 gives 17 rows, so that both
    // ends of the interval have one and linear interpolation has a next row.
    ASSERT_EQ(table.Width(), 5);
    ASSERT_EQ(table.Height(), 17);
    for (int i = 0; i <= 16; ++i) {
        int sum = 0;
        for (int j = 0; j < 5; ++j)
            sum += *const_cast<TIntegerMap&>(table).CellPtr(j, i);
        // The weights of a row add up to 256, the fixed-point 1, so a flat colour keeps its value.
        EXPECT_EQ(sum, 256) << i;
    }
    r->EndSampling();
    EXPECT_TRUE(r->WeightTable().IsEmpty());
}

TEST(Resamplers, SamplingByAccessMode) {
    TBitmap32 b;
    b.SetSize(3, 1);
    b.PutPixel(0, 0, 0xFF000000);
    b.PutPixel(1, 0, 0xFF808080);
    b.PutPixel(2, 0, 0xFFFFFFFF);
    b.SetOuterColor(0x12345678);
    auto* nearest = dynamic_cast<TNearestResampler*>(b.Resampler());
    ASSERT_NE(nearest, nullptr);
    nearest->BeginSampling();
    EXPECT_EQ(nearest->SampleAtInt(1, 0), 0xFF808080u);
    EXPECT_EQ(nearest->SampleAtInt(5, 0), 0x12345678u);
    // Column 2 and not 1: the position 1.998 is rounded to the nearest pixel rather than cut down.
    EXPECT_EQ(nearest->SampleAtFixed(FixedFromInt(2) - 100, 0), 0xFFFFFFFFu);
    nearest->SetPixelAccessMode(pamTransparentEdge);
    // Outside the bitmap this mode returns white, the colour of the edge pixel here, with alpha 0,
    // and the sample area grows by one pixel on each side to take in that border.
    EXPECT_EQ(nearest->SampleAtInt(5, 0), 0x00FFFFFFu);
    EXPECT_EQ(nearest->SampleArea(), (TRect{-1, -1, 4, 2}));
    nearest->SetPixelAccessMode(pamWrap);
    b.SetWrapMode(wmRepeat);
    EXPECT_EQ(nearest->SampleAtInt(3, 0), 0xFF000000u);
}

TEST(Resamplers, NearestStretchAndItsErrors) {
    TBitmap32 src, dst;
    src.SetSize(2, 2);
    src.PutPixel(0, 0, 0xFF111111);
    src.PutPixel(1, 0, 0xFF222222);
    src.PutPixel(0, 1, 0xFF333333);
    src.PutPixel(1, 1, 0xFF444444);
    dst.SetSize(4, 4);
    dst.Clear(0);
    src.Resampler()->StretchRect(dst, {0, 0, 4, 4}, dst.GetExtentRect(), src, {0, 0, 2, 2},
                                 dmOpaque, {});
    // A source pixel fills a 2 by 2 block, so destination (1, 1) still shows source (0, 0) and (2,
    // 1) shows (1, 0).
    EXPECT_EQ(dst.ReadPixel(1, 1), 0xFF111111u);
    EXPECT_EQ(dst.ReadPixel(2, 1), 0xFF222222u);
    EXPECT_EQ(dst.ReadPixel(3, 3), 0xFF444444u);
    // The source rectangle is 3 wide for a bitmap of width 2; it is refused, not trimmed.
    EXPECT_THROW(src.Resampler()->StretchRect(dst, {0, 0, 4, 4}, dst.GetExtentRect(), src,
                                              {0, 0, 3, 2}, dmOpaque, {}),
                 std::invalid_argument);
}

TEST(Transformations, BaseClassAndNestedSampler) {
    TTransformation t;
    EXPECT_THROW(t.Transform(TFixedPoint{0, 0}), std::logic_error);
    try {
        t.ReverseTransform(TPoint{1, 1});
        // FAIL returns from the test, so the checks below do not run when nothing is thrown.
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Reverse transformation is not implemented in TTransformation.");
    }
    TTransformer transformer;
    EXPECT_THROW(transformer.BeginSampling(), std::logic_error);
    TBitmap32 b;
    b.SetSize(2, 2);
    b.Clear(0xFFABCDEF);
    // The order matters: BeginSampling throws until a sampler is set, while a transformation is
    // not needed.
    transformer.SetSampler(b.Resampler());
    transformer.BeginSampling();
    EXPECT_EQ(transformer.SampleAtInt(1, 1), 0xFFABCDEFu);
}

} // namespace
} // namespace quorvel
