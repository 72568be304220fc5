/*
 * Computes pixel colours at whole or fractional positions of a bitmap and stretches bitmaps by
 * nearest-neighbour mapping. Kernels are weight functions of the signed distance to a pixel; the
 * kernel resampler multiplies one weight per axis, sums the neighbouring pixels and divides by the
 * summed weight. Kernels and resamplers are created by class name, and the same names serve to
 * clone a kernel when settings are copied. Transformers send a destination position back through a
 * transformation and hand the result to the sampler they wrap. Resampler setters notify through
 * Changed(), while the AssignFrom methods copy without notifying.
 */
#include "graphics/resamplers.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace quorvel {

namespace {
constexpr float kPi = std::numbers::pi_v<float>;

// The guard supplies the limit at 0, where the quotient would be 0/0 and yield NaN. At other whole
// numbers the result is zero apart from float rounding.
float sinc(float x) {
    if (x == 0) return 1;
    return std::sin(kPi * x) / (kPi * x);
}
} // namespace

// Both ends are inclusive, so a position exactly halfway between two pixels gives each a weight of
// 1. The kernel resampler then divides by a total of 2, which averages them.
float TBoxKernel::Weight(float x) const {
    return x >= -0.5f && x <= 0.5f ? 1.0f : 0.0f;
}

// The two pixels around a position share a total weight of 1: a quarter of the way past a pixel
// they get 0.75 and 0.25.
float TLinearKernel::Weight(float x) const {
    const float a = std::fabs(x);
    return a < 1 ? 1 - a : 0;
}

// Falls from 1 at the centre through 0.5 at distance 0.5 to 0 at distance 1, with a flat slope at
// both ends. The weights of two neighbours add up to 1.
float TCosineKernel::Weight(float x) const {
    return std::fabs(x) < 1 ? (std::cos(kPi * x) + 1) / 2 : 0;
}

// The two pieces meet at distance 1, where both give 1/6. On a pixel centre the weights are 1/6,
// 2/3 and 1/6, so even an unshifted image is blurred.
float TSplineKernel::Weight(float x) const {
    const float a = std::fabs(x);
    if (a < 1) return a * a * a / 2 - x * x + 2.0f / 3.0f;
    if (a < 2) return (2 - a) * (2 - a) * (2 - a) / 6;
    return 0;
}

// Both pieces give 1/18 at distance 1. On a pixel centre the weights are 1/18, 8/9 and 1/18, a
// slight blur; the outer piece has a negative lobe, so sums can leave the 0 to 255 range.
float TMitchellKernel::Weight(float x) const {
    const float a = std::fabs(x);
    if (a < 1) return (7 * a * a * a - 12 * x * x + 16.0f / 3.0f) / 6;
    if (a < 2) return (-(7.0f / 3.0f) * a * a * a + 12 * x * x - 20 * a + 32.0f / 3.0f) / 6;
    return 0;
}

// For any coeff_ the value is 1 at distance 0 and 0 at distances 1 and 2, so pixels on the grid
// are reproduced. With coeff_ = -0.5, distance 0.5 gives 0.5625 and distance 1.5 gives -0.0625;
// the four neighbours of a midpoint therefore sum to 2 * 0.5625 - 2 * 0.0625 = 1.
float TCubicKernel::Weight(float x) const {
    const float a = std::fabs(x);
    if (a < 1) return (coeff_ + 2) * a * a * a - (coeff_ + 3) * x * x + 1;
    if (a < 2) return coeff_ * (a * a * a - 5 * x * x + 8 * a - 4);
    return 0;
}

// A source of another class leaves coeff_ as it is.
void TCubicKernel::AssignFrom(const TCustomKernel& source) {
    if (auto* s = dynamic_cast<const TCubicKernel*>(&source)) coeff_ = s->coeff_;
}

// Splits x into a whole cell i and a fraction t, then picks the blend factor belonging to that
// cell. For one t the four cells sum to exactly 1 whatever the bias and tension, because every
// other term cancels. With both at 0 and t = 0.5 the factors are -0.0625, 0.5625, 0.5625 and
// -0.0625. A non-zero bias makes f and g differ, so the curve is no longer symmetric and the sign
// of x matters.
float THermiteKernel::Weight(float x) const {
    const float i = std::floor(x);
    const float t = std::fabs(x - i);
    const float e = 3 * t * t - 2 * t * t * t;
    const float p = t - 2 * t * t + t * t * t;
    const float q = t * t * t - t * t;
    const float h = (1 - tension_) / 2;
    const float g = h * (1 - bias_);
    const float f = h * (1 + bias_);
    switch (static_cast<int>(i)) {
    case -2:
        return g * q;
    case -1:
        return e + g * p + q * (f - g);
    case 0:
        return p * (f - g) + (1 - e) - q * f;
    case 1:
        return -p * f;
    default:
        return 0;
    }
}

void THermiteKernel::AssignFrom(const TCustomKernel& source) {
    if (auto* s = dynamic_cast<const THermiteKernel*>(&source)) {
        bias_ = s->bias_;
        tension_ = s->tension_;
    }
}

// The cutoff comes before Window, so the subclasses only have to be valid inside the width. A
// width of zero or less returns here for every distance, which also keeps the windows from
// dividing by a zero width_.
float TWindowedSincKernel::Weight(float x) const {
    if (std::fabs(x) >= width_) return 0;
    return sinc(x) * Window(x);
}

// The cast is to the shared base, so the width also carries over between different windowed
// kernels, for example from TLanczosKernel to THannKernel.
void TWindowedSincKernel::AssignFrom(const TCustomKernel& source) {
    if (auto* s = dynamic_cast<const TWindowedSincKernel*>(&source)) width_ = s->width_;
}

// The window is the central lobe of a sinc stretched to width_. At width 3 and x = 1.5 it gives
// about 0.637, and sinc(1.5) is about -0.212, so the weight is about -0.135.
float TLanczosKernel::Window(float x) const {
    return sinc(x / width_);
}

// The window halves each time x * x grows by sigma_; with 1.33 it is about 0.59 at x = 1. It never
// reaches 0 by itself, so the cutoff in Weight ends it.
float TGaussianKernel::Window(float x) const {
    return std::exp2(-(x * x) / sigma_);
}

// The base call takes the width from any windowed kernel; sigma_ follows only from another
// Gaussian one.
void TGaussianKernel::AssignFrom(const TCustomKernel& source) {
    TWindowedSincKernel::AssignFrom(source);
    if (auto* s = dynamic_cast<const TGaussianKernel*>(&source)) sigma_ = s->sigma_;
}

// The three terms sum to 1 at the centre and to 0.42 - 0.5 + 0.08 = 0 at the width, so the window
// closes without a step.
float TBlackmanKernel::Window(float x) const {
    return 0.42f + 0.5f * std::cos(kPi * x / width_) + 0.08f * std::cos(2 * kPi * x / width_);
}

// Runs from 1 at the centre through 0.5 at half the width to 0 at the width.
float THannKernel::Window(float x) const {
    return 0.5f + 0.5f * std::cos(kPi * x / width_);
}

// Ends at 0.54 - 0.46 = 0.08 rather than 0. At a whole-number width the sinc factor is 0 there, so
// the product still closes smoothly.
float THammingKernel::Window(float x) const {
    return 0.54f + 0.46f * std::cos(kPi * x / width_);
}

float TSinshKernel::Weight(float x) const {
    if (x == 0) return 1;
    return std::sin(kPi * x) * coeff_ / std::sinh(kPi * coeff_ * x);
}

void TSinshKernel::AssignFrom(const TCustomKernel& source) {
    if (auto* s = dynamic_cast<const TSinshKernel*>(&source)) {
        width_ = s->width_;
        coeff_ = s->coeff_;
    }
}

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. Its names have to match the comparisons in CreateResampler.
const std::vector<std::string>& ResamplerList() {
    static const std::vector<std::string> list{"TNearestResampler", "TLinearResampler",
                                               "TDraftResampler", "TKernelResampler"};
    return list;
}

// A kernel added here also needs a branch in CreateKernel and a ClassName returning the same text;
// otherwise selecting or copying it by name finds nothing.
const std::vector<std::string>& KernelList() {
    static const std::vector<std::string> list{
        "TBoxKernel",      "TLinearKernel",  "TCosineKernel",   "TSplineKernel",   "TCubicKernel",
        "TMitchellKernel", "TLanczosKernel", "TGaussianKernel", "TBlackmanKernel", "THannKernel",
        "THammingKernel",  "TSinshKernel",   "THermiteKernel"};
    return list;
}

// The comparison is exact and case-sensitive. The new kernel has its default parameters, so a
// caller that is cloning must follow up with AssignFrom.
std::unique_ptr<TCustomKernel> CreateKernel(std::string_view name) {
    if (name == "TBoxKernel") return std::make_unique<TBoxKernel>();
    if (name == "TLinearKernel") return std::make_unique<TLinearKernel>();
    if (name == "TCosineKernel") return std::make_unique<TCosineKernel>();
    if (name == "TSplineKernel") return std::make_unique<TSplineKernel>();
    if (name == "TCubicKernel") return std::make_unique<TCubicKernel>();
    if (name == "TMitchellKernel") return std::make_unique<TMitchellKernel>();
    if (name == "TLanczosKernel") return std::make_unique<TLanczosKernel>();
    if (name == "TGaussianKernel") return std::make_unique<TGaussianKernel>();
    if (name == "TBlackmanKernel") return std::make_unique<TBlackmanKernel>();
    if (name == "THannKernel") return std::make_unique<THannKernel>();
    if (name == "THammingKernel") return std::make_unique<THammingKernel>();
    if (name == "TSinshKernel") return std::make_unique<TSinshKernel>();
    if (name == "THermiteKernel") return std::make_unique<THermiteKernel>();
    return nullptr;
}

// The resampler keeps a reference to the bitmap, so the bitmap has to outlive it.
std::unique_ptr<TCustomResampler> CreateResampler(std::string_view name, TBitmap32& bitmap) {
    if (name == "TNearestResampler") return std::make_unique<TNearestResampler>(bitmap);
    if (name == "TLinearResampler") return std::make_unique<TLinearResampler>(bitmap);
    if (name == "TDraftResampler") return std::make_unique<TDraftResampler>(bitmap);
    if (name == "TKernelResampler") return std::make_unique<TKernelResampler>(bitmap);
    return nullptr;
}

void TIntegerMap::ApplySize(std::int32_t& width, std::int32_t& height, std::int32_t newWidth,
                            std::int32_t newHeight) {
    // Widening before the multiplication keeps the cell count from overflowing 32 bits. Every cell
    // is reset to 0, so no contents survive a resize. The dimensions are written afterwards, so a
    // failed allocation leaves them unchanged.
    bits_.assign(static_cast<std::size_t>(newWidth) * newHeight, 0);
    width = newWidth;
    height = newHeight;
}

// --- bitmap resamplers -----------------------------------------------------------------------

TRect TBitmap32Resampler::SampleArea() const {
    TRect r = bitmap_.ClipRect();
    // In this mode positions just outside the clip rectangle still yield edge colours with alpha
    // 0, so the area gains one pixel on each side to include that fade.
    if (pixelAccessMode_ == pamTransparentEdge) InflateRectangle(r, 1, 1);
    return r;
}

// An unchanged value returns early, which spares the bitmap a needless change notification.
void TBitmap32Resampler::SetPixelAccessMode(TPixelAccessMode value) {
    if (pixelAccessMode_ == value) return;
    pixelAccessMode_ = value;
    Changed();
}

void TBitmap32Resampler::AssignFrom(const TCustomResampler& source) {
    if (auto* s = dynamic_cast<const TBitmap32Resampler*>(&source))
        pixelAccessMode_ = s->pixelAccessMode_;
}

// Nearest-neighbour mapping from destination to source columns and rows; equal sizes become a
// block transfer.
void TBitmap32Resampler::StretchRect(TBitmap32& destination, const TRect& destinationRect,
                                     const TRect& destinationClip, TBitmap32& source,
                                     const TRect& sourceRect, TDrawMode drawMode,
                                     const TPixelCombineEvent& combine) {
    // The source must lie fully inside the bitmap, since the mapped columns and rows are later
    // read without clipping. An empty source throws, whereas an empty destination just returns.
    if (sourceRect.Left < 0 || sourceRect.Top < 0 || sourceRect.Right > source.Width() ||
        sourceRect.Bottom > source.Height() || IsRectangleEmpty(sourceRect))
        throw std::invalid_argument("Invalid SrcRect");
    const std::int32_t dw = destinationRect.Right - destinationRect.Left;
    const std::int32_t dh = destinationRect.Bottom - destinationRect.Top;
    const std::int32_t sw = sourceRect.Right - sourceRect.Left;
    const std::int32_t sh = sourceRect.Bottom - sourceRect.Top;
    if (dw <= 0 || dh <= 0) return;
    if (dw == sw && dh == sh) {
        TransferBlock(&destination, destinationRect.Left, destinationRect.Top, destinationClip,
                      &source, sourceRect, drawMode, combine);
        return;
    }
    TRect clip;
    // Clipping to the bitmap's own extent as well keeps the row addresses inside it, whatever
    // destinationClip the caller passes.
    IntersectRectangles(clip, destinationClip, destination.GetExtentRect());
    TRect area;
    if (!IntersectRectangles(area, clip, destinationRect) || IsRectangleEmpty(area)) return;
    // A single destination pixel takes the middle of the source: start 10 and size 5 give (20 + 4)
    // / 2 = 12. Otherwise the offset is scaled and truncated: 10 source columns onto 4 give 0, 2,
    // 5 and 7. Since d is below dSize, the result stays below start + sSize. The 64-bit product
    // avoids overflow.
    auto map = [](std::int32_t d, std::int32_t dSize, std::int32_t start, std::int32_t sSize) {
        if (dSize == 1) return (2 * start + sSize - 1) / 2;
        return static_cast<std::int32_t>(static_cast<std::int64_t>(d) * sSize / dSize) + start;
    };
    // The column mapping is the same for every row, so it is computed once. Offsets count from
    // destinationRect rather than from the clipped area, so clipping does not shift the image.
    std::vector<std::int32_t> columns(static_cast<std::size_t>(area.Right - area.Left));
    for (std::int32_t x = area.Left; x < area.Right; ++x)
        columns[x - area.Left] = map(x - destinationRect.Left, dw, sourceRect.Left, sw);
    std::vector<TColor32> work(columns.size());
    const TBlendLine run = CombineRunTable[source.CombineMode()];
    const TBlendLineEx runMaster = CombineRunMasterTable[source.CombineMode()];
    for (std::int32_t y = area.Top; y < area.Bottom; ++y) {
        const std::int32_t sy = map(y - destinationRect.Top, dh, sourceRect.Top, sh);
        // Scattered source pixels are gathered into one contiguous run, the form that the copy and
        // blend routines take.
        for (std::size_t i = 0; i < columns.size(); ++i)
            work[i] = source.ReadPixel(columns[i], sy);
        TColor32* d = destination.PixelAddress(area.Left, y);
        const auto n = static_cast<std::int32_t>(work.size());
        switch (drawMode) {
        case dmOpaque:
            MoveWords32(work.data(), d, n);
            break;
        case dmBlend:
            // A master alpha of 255 or more has no further effect, so the plain blend run is used
            // instead of the one taking an extra alpha.
            if (source.MasterAlpha() >= 255)
                run(work.data(), d, n);
            else
                runMaster(work.data(), d, n, source.MasterAlpha());
            break;
        case dmTransparent:
            // The comparison covers all 32 bits, so a pixel with the outer colour but a different
            // alpha is still copied.
            for (std::int32_t i = 0; i < n; ++i)
                if (work[i] != source.OuterColor()) d[i] = work[i];
            break;
        case dmCustom:
            for (std::int32_t i = 0; i < n; ++i) {
                // Without a callback the custom mode behaves like an opaque copy.
                if (combine)
                    combine(work[i], d[i], source.MasterAlpha());
                else
                    d[i] = work[i];
            }
            break;
        }
    }
    // One notification covers the whole stretched area, sent after the last row has been written.
    destination.AreaChanged(area, AreaInfoRect);
}

TColor32 TNearestResampler::SampleAtInt(std::int32_t x, std::int32_t y) {
    switch (pixelAccessMode_) {
    case pamUnsafe:
        return bitmap_.ReadPixel(x, y);
    case pamSafe:
        return bitmap_.ReadPixelClipped(x, y);
    case pamWrap:
        return bitmap_.ReadPixelWrapped(x, y);
    case pamTransparentEdge: {
        const TRect& c = bitmap_.ClipRect();
        // An empty rectangle has no edge pixel to clamp to, as Right - 1 would lie below Left.
        if (IsRectangleEmpty(c)) return 0;
        const std::int32_t cx = ClampInt(x, c.Left, c.Right - 1);
        const std::int32_t cy = ClampInt(y, c.Top, c.Bottom - 1);
        const TColor32 p = bitmap_.ReadPixel(cx, cy);
        // A moved coordinate means the position was outside. The edge colour is kept and only
        // alpha is cleared: with a clip from 0 to 10, x = 10 returns column 9 with alpha 0.
        return cx != x || cy != y ? p & 0x00FFFFFFu : p;
    }
    }
    return 0;
}

// Clamping to one billion either way keeps the conversion within 32 bits, since converting an
// out-of-range float is undefined. In the default rounding mode halves go to the even neighbour:
// 2.5 becomes 2 and 3.5 becomes 4.
TColor32 TNearestResampler::SampleAtFloat(float x, float y) {
    return SampleAtInt(static_cast<std::int32_t>(std::nearbyint(std::clamp(x, -1e9f, 1e9f))),
                       static_cast<std::int32_t>(std::nearbyint(std::clamp(y, -1e9f, 1e9f))));
}

TColor32 TLinearResampler::SampleAtFixed(TFixed x, TFixed y) {
    switch (pixelAccessMode_) {
    case pamUnsafe:
        return bitmap_.ReadPixelFixed(x, y);
    case pamSafe:
        return bitmap_.ReadPixelFixedClipped(x, y);
    case pamWrap:
        return bitmap_.ReadPixelFixedWrapped(x, y);
    case pamTransparentEdge: {
        // Outside neighbours count as the edge pixel with alpha 0.
        const TRect& c = bitmap_.ClipRect();
        if (IsRectangleEmpty(c)) return 0;
        // The shift rounds towards minus infinity, so the fraction stays positive on the negative
        // side too. For x = -0.25, stored as -16384, ix is -1 and fx is 192, three quarters of the
        // way from column -1 to column 0.
        const std::int32_t ix = x >> 16, iy = y >> 16;
        const std::uint32_t fx = (x >> 8) & 0xFF, fy = (y >> 8) & 0xFF;
        // Each neighbour is clamped on its own, so a sample straddling the border mixes a real
        // pixel with its alpha-0 copy.
        auto at = [&](std::int32_t px, std::int32_t py) {
            const std::int32_t cx = ClampInt(px, c.Left, c.Right - 1);
            const std::int32_t cy = ClampInt(py, c.Top, c.Bottom - 1);
            const TColor32 p = bitmap_.ReadPixel(cx, cy);
            return cx != px || cy != py ? p & 0x00FFFFFFu : p;
        };
        // Mixes along x in both rows first, then along y. The factor passed runs from 255 at
        // fraction 0 down to 0 at fraction 255.
        const TColor32 top = MixColors(at(ix, iy), at(ix + 1, iy), 255 - fx);
        const TColor32 bottom = MixColors(at(ix, iy + 1), at(ix + 1, iy + 1), 255 - fx);
        return MixColors(top, bottom, 255 - fy);
    }
    }
    return 0;
}

// Starting with a box kernel makes kernel_ non-null from the outset; SetKernel and AssignFrom
// preserve that, so the other methods use it unchecked.
TKernelResampler::TKernelResampler(TBitmap32& bitmap)
    : TBitmap32Resampler(bitmap), kernel_(std::make_unique<TBoxKernel>()) {}

// Takes ownership and destroys the previous kernel, so references obtained from Kernel() become
// invalid. A null kernel is ignored.
void TKernelResampler::SetKernel(std::unique_ptr<TCustomKernel> kernel) {
    if (!kernel || kernel.get() == kernel_.get()) return;
    kernel_ = std::move(kernel);
    Changed();
}

// Naming the current class keeps the existing kernel and its parameters. An unregistered name
// changes nothing and reports nothing.
void TKernelResampler::SetKernelClassName(std::string_view name) {
    if (kernel_->ClassName() == name) return;
    if (auto created = CreateKernel(name)) SetKernel(std::move(created));
}

void TKernelResampler::SetKernelMode(TKernelMode value) {
    if (kernelMode_ == value) return;
    kernelMode_ = value;
    Changed();
}

// The minimum is 2 because BeginSampling divides by the table size minus 1.
void TKernelResampler::SetTableSize(std::int32_t value) {
    value = std::max(value, 2);
    if (tableSize_ == value) return;
    tableSize_ = value;
    Changed();
}

void TKernelResampler::AssignFrom(const TCustomResampler& source) {
    TBitmap32Resampler::AssignFrom(source);
    if (auto* s = dynamic_cast<const TKernelResampler*>(&source)) {
        kernelMode_ = s->kernelMode_;
        tableSize_ = s->tableSize_;
        // Builds a separate kernel of the same class and copies its parameters, so the two
        // resamplers never share one. If the class name is not registered, the old kernel stays
        // although mode and table size have been taken over.
        if (auto k = CreateKernel(s->kernel_->ClassName())) {
            k->AssignFrom(*s->kernel_);
            kernel_ = std::move(k);
        }
    }
}

void TKernelResampler::BeginSampling() {
    TBitmap32Resampler::BeginSampling();
    if (kernelMode_ == kmDynamic) return;
    // Row i holds round(256·Weight(j + i/(TableSize − 1))) for j = −⌈W⌉..⌈W⌉, the centre entry
    // corrected so that the row sums to 256.
    const auto w = static_cast<std::int32_t>(std::ceil(kernel_->SupportWidth()));
    // One column per neighbour and rows 0 to tableSize_ inclusive. With size 32 the offset is
    // i/31, so row 31 stands for a full pixel and row 32 for one step beyond.
    weightTable_.SetSize(2 * w + 1, tableSize_ + 1);
    for (std::int32_t i = 0; i <= tableSize_; ++i) {
        std::int32_t sum = 0;
        for (std::int32_t j = -w; j <= w; ++j) {
            const float v =
                kernel_->Weight(static_cast<float>(j) + static_cast<float>(i) / (tableSize_ - 1));
            const auto weight = static_cast<std::int32_t>(std::nearbyint(256.0f * v));
            *weightTable_.CellPtr(j + w, i) = weight;
            // Rounding can miss 256. The spline kernel's row 0 rounds to 43, 171 and 43, a sum of
            // 257, so the centre entry becomes 170.
            sum += weight;
        }
        *weightTable_.CellPtr(w, i) += 256 - sum;
    }
}

// Releases the cells' contents, so WeightTable() is empty again until the next BeginSampling in a
// table mode.
void TKernelResampler::EndSampling() {
    weightTable_.SetSize(0, 0);
}

// Visits the 2w + 1 pixels per axis around the floor of the position and weights each by the
// product of its two axis weights. With the box kernel at x = 2.5, y = 4, columns 2 and 3 of row 4
// each weigh 1, total is 2 and the result is their mean.
TColor32 TKernelResampler::SampleAtFloat(float x, float y) {
    const auto w = static_cast<std::int32_t>(std::ceil(kernel_->SupportWidth()));
    const float cx = std::floor(x), cy = std::floor(y);
    const auto ix = static_cast<std::int32_t>(std::clamp(cx, -1e9f, 1e9f));
    const auto iy = static_cast<std::int32_t>(std::clamp(cy, -1e9f, 1e9f));
    float sum[4] = {0, 0, 0, 0};
    float total = 0;
    for (std::int32_t j = -w; j <= w; ++j) {
        const float wy = kernel_->Weight(static_cast<float>(iy + j) - y);
        if (wy == 0) continue;
        for (std::int32_t i = -w; i <= w; ++i) {
            const float weight = wy * kernel_->Weight(static_cast<float>(ix + i) - x);
            // Skipping zero weights also skips the read, which matters in pamUnsafe, where
            // neighbours beyond the kernel's reach may lie outside the bitmap.
            if (weight == 0) continue;
            TColor32 p = 0;
            switch (pixelAccessMode_) {
            case pamUnsafe:
                p = bitmap_.ReadPixel(ix + i, iy + j);
                break;
            case pamSafe:
            case pamTransparentEdge:
                p = bitmap_.ReadPixelClipped(ix + i, iy + j);
                break;
            case pamWrap:
                p = bitmap_.ReadPixelWrapped(ix + i, iy + j);
                break;
            }
            for (int c = 0; c < 4; ++c)
                sum[c] += weight * static_cast<float>((p >> (8 * c)) & 0xFF);
            total += weight;
        }
    }
    // No pixel contributed, for instance with a windowed kernel of zero width, and the division
    // below would fail.
    if (total == 0) return bitmap_.OuterColor();
    TColor32 result = 0;
    for (int c = 0; c < 4; ++c) {
        // Dividing by the total keeps a flat area flat even where the weights do not sum to 1.
        // Negative lobes can push a channel past either end, and without the clamp it would spill
        // into neighbouring bytes.
        const float v = std::clamp(std::nearbyint(sum[c] / total), 0.0f, 255.0f);
        result |= static_cast<TColor32>(v) << (8 * c);
    }
    return result;
}

// --- nested samplers and transformations -----------------------------------------------------

TCustomSampler& TNestedSampler::wrapped() const {
    // Every forwarding call goes through this check, so a missing sampler shows up as an exception
    // instead of a null access.
    if (sampler_ == nullptr) throw std::logic_error("Nested sampler is nil");
    return *sampler_;
}

// The flag is set after PrepareMapping returns, so a preparation that throws is tried again on the
// next call.
void TTransformation::ensureReady() {
    if (!mappingReady_) {
        PrepareMapping();
        mappingReady_ = true;
    }
}

// A subclass supporting only one direction leaves the other to this base version, which names the
// class in its message.
void TTransformation::MapBackFloat(float, float, float&, float&) {
    throw std::logic_error("Reverse transformation is not implemented in " + ClassName() + ".");
}

void TTransformation::MapFloat(float, float, float&, float&) {
    throw std::logic_error("Forward transformation is not implemented in " + ClassName() + ".");
}

// The integer and fixed overloads also end here, so the mapping is prepared before any hook runs.
void TTransformation::ReverseTransform(float x, float y, float& dx, float& dy) {
    ensureReady();
    MapBackFloat(x, y, dx, dy);
}

void TTransformation::Transform(float x, float y, float& dx, float& dy) {
    ensureReady();
    MapFloat(x, y, dx, dy);
}

TFixedPoint TTransformation::ReverseTransform(TFixedPoint p) {
    float x = 0, y = 0;
    // Dividing by 65536 turns 16.16 fixed into float: 98304 becomes 1.5. A float carries 24
    // significant bits, so beyond 256 pixels the lowest fraction bits may be lost.
    ReverseTransform(p.X / 65536.0f, p.Y / 65536.0f, x, y);
    return {FixedFromFloat(x), FixedFromFloat(y)};
}

TFixedPoint TTransformation::Transform(TFixedPoint p) {
    float x = 0, y = 0;
    Transform(p.X / 65536.0f, p.Y / 65536.0f, x, y);
    return {FixedFromFloat(x), FixedFromFloat(y)};
}

TPoint TTransformation::ReverseTransform(TPoint p) {
    // Naming TFixedPoint selects the fixed overload, which keeps the fraction until the final
    // rounding.
    const TFixedPoint r = ReverseTransform(TFixedPoint{FixedFromInt(p.X), FixedFromInt(p.Y)});
    return {FixedToIntRound(r.X), FixedToIntRound(r.Y)};
}

TPoint TTransformation::Transform(TPoint p) {
    const TFixedPoint r = Transform(TFixedPoint{FixedFromInt(p.X), FixedFromInt(p.Y)});
    return {FixedToIntRound(r.X), FixedToIntRound(r.Y)};
}

// Works backwards from a destination position to the source position that supplies its colour.
// Without a transformation the position passes through unchanged.
TColor32 TTransformer::SampleAtFloat(float x, float y) {
    float sx = x, sy = y;
    if (Transformation != nullptr) Transformation->ReverseTransform(x, y, sx, sy);
    return wrapped().SampleAtFloat(sx, sy);
}

// Rounds the mapped position and asks for a whole pixel: a source x of 3.7 reads column 4, so the
// wrapped sampler has no fraction to interpolate.
TColor32 TNearestTransformer::SampleAtFloat(float x, float y) {
    float sx = x, sy = y;
    if (Transformation != nullptr) Transformation->ReverseTransform(x, y, sx, sy);
    return wrapped().SampleAtInt(
        static_cast<std::int32_t>(std::nearbyint(std::clamp(sx, -1e9f, 1e9f))),
        static_cast<std::int32_t>(std::nearbyint(std::clamp(sy, -1e9f, 1e9f))));
}

} // namespace quorvel
