/*
 * Defines a common interface for asking the colour at a position, with integer, fixed and float
 * entry points that forward to one another. Bitmap resamplers answer from pixels, one of them
 * through an exchangeable kernel that it owns, while nested samplers pass the question on to
 * another sampler. Transformers first send the position through a transformation, whose prepared
 * mapping is rebuilt after Changed(). Sampling that needs preparation is bracketed by
 * BeginSampling and EndSampling. Resamplers refer to their bitmap, and transformers to their
 * sampler and transformation, without owning them.
 */
#pragma once

// Samplers, resamplers, filter kernels, the nested sampler and transformer, the transformation
// base class and the integer map of the raster library.
//
// Every TBitmap32 owns one resampler (nearest-neighbour at creation). The displays draw unscaled,
// so stretching is provided by the block-transfer path of equal sizes and by the nearest-neighbour
// mapping for every resampler class; sampling at non-integer positions follows each class.

#include "graphics/bitmap32.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Chooses how coordinates reach the bitmap: straight through, clipped, wrapped, or, in the nearest
// and linear resamplers, clamped to the clip rectangle with alpha cleared for whatever lay
// outside.
enum TPixelAccessMode : std::uint8_t { pamUnsafe, pamSafe, pamWrap, pamTransparentEdge };
// kmDynamic makes BeginSampling skip the weight table; the other two modes build the same table.
enum TKernelMode : std::uint8_t { kmDynamic, kmTableNearest, kmTableLinear };

// Overriding only SampleAtInt is not enough for a subclass: the fixed and float versions would
// then call each other without end. One of those two has to be overridden.
class TCustomSampler : public TNotifiablePersistent {
public:
    // Each forwards to the next: integer → fixed → float → fixed; a subclass overrides at least
    // one of them.
    virtual TColor32 SampleAtInt(std::int32_t x, std::int32_t y) {
        return SampleAtFixed(FixedFromInt(x), FixedFromInt(y));
    }
    virtual TColor32 SampleAtFixed(TFixed x, TFixed y) {
        return SampleAtFloat(x / 65536.0f, y / 65536.0f);
    }
    virtual TColor32 SampleAtFloat(float x, float y) {
        return SampleAtFixed(FixedFromFloat(x), FixedFromFloat(y));
    }
    virtual void BeginSampling() {}
    virtual void EndSampling() {}
    virtual bool IsBounded() const { return false; }
    // Stands for an unlimited area. Its width does not fit in 32 bits, so test IsBounded before
    // computing Right - Left.
    virtual TRect SampleArea() const { return {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}; }
};

// A weight function over the signed distance from the sample position, measured in pixels. Kernels
// hold no link to a resampler, so changing a parameter through TKernelResampler::Kernel() notifies
// nobody, and a table already prepared keeps its old weights until the next BeginSampling.
class TCustomKernel {
public:
    virtual ~TCustomKernel() = default;
    // Must equal the name that CreateKernel accepts, because copying a resampler rebuilds its
    // kernel from this text.
    virtual std::string ClassName() const = 0;
    virtual bool NeedsClamping() const { return false; }
    virtual float Weight(float x) const = 0;
    // The reach to each side. Callers round it up and visit that many pixels on both sides of the
    // floor of the position.
    virtual float SupportWidth() const = 0;
    // Copies the published properties of a kernel of a compatible class.
    virtual void AssignFrom(const TCustomKernel& source) {}
};

class TBoxKernel : public TCustomKernel {
public:
    std::string ClassName() const override { return "TBoxKernel"; }
    float Weight(float x) const override;
    // Larger than the half pixel where the weight is non-zero, because the search starts at the
    // floor: for x = 2.7 the pixel that counts is 3, one step to the right.
    float SupportWidth() const override { return 1; }
};

class TLinearKernel : public TCustomKernel {
public:
    std::string ClassName() const override { return "TLinearKernel"; }
    float Weight(float x) const override;
    float SupportWidth() const override { return 1; }
};

class TCosineKernel : public TCustomKernel {
public:
    std::string ClassName() const override { return "TCosineKernel"; }
    float Weight(float x) const override;
    float SupportWidth() const override { return 1; }
};

class TSplineKernel : public TCustomKernel {
public:
    std::string ClassName() const override { return "TSplineKernel"; }
    bool NeedsClamping() const override { return true; }
    float Weight(float x) const override;
    float SupportWidth() const override { return 2; }
};

class TMitchellKernel : public TCustomKernel {
public:
    std::string ClassName() const override { return "TMitchellKernel"; }
    bool NeedsClamping() const override { return true; }
    float Weight(float x) const override;
    float SupportWidth() const override { return 2; }
};

class TCubicKernel : public TCustomKernel {
public:
    std::string ClassName() const override { return "TCubicKernel"; }
    bool NeedsClamping() const override { return true; }
    float Weight(float x) const override;
    float SupportWidth() const override { return 2; }
    float Coeff() const { return coeff_; }
    void SetCoeff(float value) { coeff_ = value; }
    void AssignFrom(const TCustomKernel& source) override;

private:
    // At -0.5 this is the Catmull-Rom curve. More negative values deepen the outer lobes and
    // sharpen more.
    float coeff_ = -0.5f;
};

class THermiteKernel : public TCustomKernel {
public:
    std::string ClassName() const override { return "THermiteKernel"; }
    bool NeedsClamping() const override { return true; }
    float Weight(float x) const override;
    float SupportWidth() const override { return 2; }
    float Bias() const { return bias_; }
    void SetBias(float value) { bias_ = value; }
    float Tension() const { return tension_; }
    void SetTension(float value) { tension_ = value; }
    void AssignFrom(const TCustomKernel& source) override;

private:
    // With both values at 0 the curve equals TCubicKernel at -0.5. A tension of 1 removes the
    // outer cells and leaves a smooth step between the two nearest pixels.
    float bias_ = 0;
    float tension_ = 0;
};

// Multiplies a sinc by a window that the subclass supplies and cuts the product off at width_. A
// subclass needs only ClassName and Window.
class TWindowedSincKernel : public TCustomKernel {
public:
    bool NeedsClamping() const override { return true; }
    float Weight(float x) const override;
    float SupportWidth() const override { return width_; }
    float Width() const { return width_; }
    // The cap limits a sample to 2 * 4 + 1 = 9 pixels per axis. There is no lower limit: at zero
    // or below every weight is 0, and the kernel resampler returns the outer colour.
    void SetWidth(float value) { width_ = std::min(value, 4.0f); } // above 4 becomes 4
    void AssignFrom(const TCustomKernel& source) override;

protected:
    // Weight calls this only for distances smaller than width_, so an implementation needs no
    // cutoff of its own.
    virtual float Window(float x) const = 0;
    float width_ = 3;
};

class TLanczosKernel : public TWindowedSincKernel {
public:
    std::string ClassName() const override { return "TLanczosKernel"; }

protected:
    float Window(float x) const override;
};

class TGaussianKernel : public TWindowedSincKernel {
public:
    std::string ClassName() const override { return "TGaussianKernel"; }
    float Sigma() const { return sigma_; }
    void SetSigma(float value) {
        if (sigma_ != 0) sigma_ = value;
    }
    void AssignFrom(const TCustomKernel& source) override;

protected:
    float Window(float x) const override;
    // Divides the squared distance directly, so it acts as the squared distance at which the
    // window has dropped to one half.
    float sigma_ = 1.33f;
};

class TBlackmanKernel : public TWindowedSincKernel {
public:
    std::string ClassName() const override { return "TBlackmanKernel"; }

protected:
    float Window(float x) const override;
};

class THannKernel : public TWindowedSincKernel {
public:
    std::string ClassName() const override { return "THannKernel"; }

protected:
    float Window(float x) const override;
};

class THammingKernel : public TWindowedSincKernel {
public:
    std::string ClassName() const override { return "THammingKernel"; }

protected:
    float Window(float x) const override;
};

// Derives directly from TCustomKernel, so its width is neither capped at 4 nor exchanged with the
// windowed kernels by AssignFrom.
class TSinshKernel : public TCustomKernel {
public:
    std::string ClassName() const override { return "TSinshKernel"; }
    bool NeedsClamping() const override { return true; }
    float Weight(float x) const override;
    float SupportWidth() const override { return width_; }
    float Width() const { return width_; }
    void SetWidth(float value) { width_ = value; }
    float Coeff() const { return coeff_; }
    void SetCoeff(float value) {
        if (coeff_ != 0) coeff_ = value;
    }
    void AssignFrom(const TCustomKernel& source) override;

private:
    float width_ = 3;
    float coeff_ = 0.5f;
};

// The registries, in their registration order.
const std::vector<std::string>& ResamplerList();
const std::vector<std::string>& KernelList();
// A new kernel of the named class, or nullptr when the name is not registered.
std::unique_ptr<TCustomKernel> CreateKernel(std::string_view className);

// A Width × Height map of signed 32-bit values.
class TIntegerMap : public TCustomMap {
public:
    bool IsEmpty() const override { return bits_.empty(); }
    // Cells lie row by row: in a map 5 wide, x = 2, y = 1 is index 7. Coordinates are not checked,
    // and a resize may move the storage, so do not keep the pointer across one.
    std::int32_t* CellPtr(std::int32_t x, std::int32_t y) {
        return &bits_[static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * width_];
    }

protected:
    void ApplySize(std::int32_t& width, std::int32_t& height, std::int32_t newWidth,
                   std::int32_t newHeight) override;

private:
    std::vector<std::int32_t> bits_;
};

// Adds to a sampler the class name used by the registry and the ability to stretch one bitmap onto
// another.
class TCustomResampler : public TCustomSampler {
public:
    virtual std::string ClassName() const = 0;
    virtual float SupportWidth() const = 0;
    virtual void StretchRect(TBitmap32& destination, const TRect& destinationRect,
                             const TRect& destinationClip, TBitmap32& source,
                             const TRect& sourceRect, TDrawMode drawMode,
                             const TPixelCombineEvent& combine) = 0;
    // Copies the published properties of a resampler of a compatible class.
    virtual void AssignFrom(const TCustomResampler& source) {}
};

// Base of the resamplers that read a bitmap. Subclasses differ in how they sample, while
// StretchRect is shared and ignores both the pixel access mode and the kernel.
class TBitmap32Resampler : public TCustomResampler {
public:
    explicit TBitmap32Resampler(TBitmap32& bitmap) : bitmap_(bitmap) {}
    // A changed setting alters how the bitmap is drawn, so the notification goes to the bitmap.
    void Changed() override { bitmap_.Changed(); }
    void BeginSampling() override { clipRect_ = bitmap_.ClipRect(); }
    bool IsBounded() const override { return true; }
    TRect SampleArea() const override;
    TPixelAccessMode PixelAccessMode() const { return pixelAccessMode_; }
    void SetPixelAccessMode(TPixelAccessMode value);
    TBitmap32& Bitmap() const { return bitmap_; }
    void StretchRect(TBitmap32& destination, const TRect& destinationRect,
                     const TRect& destinationClip, TBitmap32& source, const TRect& sourceRect,
                     TDrawMode drawMode, const TPixelCombineEvent& combine) override;
    void AssignFrom(const TCustomResampler& source) override;

protected:
    // A reference cannot be rebound, so a resampler serves one bitmap for its whole life;
    // AssignFrom copies settings but never the bitmap.
    TBitmap32& bitmap_;
    TRect clipRect_;
    TPixelAccessMode pixelAccessMode_ = pamSafe;
};

// The fixed and float entry points round and then call SampleAtInt, so the access modes are
// handled in one place.
class TNearestResampler : public TBitmap32Resampler {
public:
    using TBitmap32Resampler::TBitmap32Resampler;
    std::string ClassName() const override { return "TNearestResampler"; }
    float SupportWidth() const override { return 1; }
    TColor32 SampleAtInt(std::int32_t x, std::int32_t y) override;
    TColor32 SampleAtFixed(TFixed x, TFixed y) override {
        return SampleAtInt(FixedToIntRound(x), FixedToIntRound(y));
    }
    TColor32 SampleAtFloat(float x, float y) override;
};

// The float entry point converts to fixed, and the inherited integer one does too, so
// SampleAtFixed does all the sampling.
class TLinearResampler : public TBitmap32Resampler {
public:
    using TBitmap32Resampler::TBitmap32Resampler;
    std::string ClassName() const override { return "TLinearResampler"; }
    float SupportWidth() const override { return kernel_.SupportWidth(); }
    TColor32 SampleAtFixed(TFixed x, TFixed y) override;
    TColor32 SampleAtFloat(float x, float y) override {
        return SampleAtFixed(FixedFromFloat(x), FixedFromFloat(y));
    }

private:
    // Used only to report the support width; the interpolation itself is done with fixed-point
    // fractions.
    TLinearKernel kernel_;
};

// Samples exactly as its base does and differs only in its class name.
class TDraftResampler : public TLinearResampler {
public:
    using TLinearResampler::TLinearResampler;
    std::string ClassName() const override { return "TDraftResampler"; }
};

// Weights neighbouring pixels with an exchangeable kernel. Cost grows with the square of the
// support: a reach of 1 visits up to 9 pixels per sample, a reach of 3 up to 49.
class TKernelResampler : public TBitmap32Resampler {
public:
    explicit TKernelResampler(TBitmap32& bitmap);
    std::string ClassName() const override { return "TKernelResampler"; }
    float SupportWidth() const override { return kernel_->SupportWidth(); }
    TColor32 SampleAtFloat(float x, float y) override;
    TColor32 SampleAtFixed(TFixed x, TFixed y) override {
        return SampleAtFloat(x / 65536.0f, y / 65536.0f);
    }
    void BeginSampling() override;
    void EndSampling() override;

    // Valid only until SetKernel, SetKernelClassName or AssignFrom replaces the kernel.
    TCustomKernel& Kernel() const { return *kernel_; }
    void SetKernel(std::unique_ptr<TCustomKernel> kernel);
    std::string KernelClassName() const { return kernel_->ClassName(); }
    void SetKernelClassName(std::string_view name);
    TKernelMode KernelMode() const { return kernelMode_; }
    void SetKernelMode(TKernelMode value);
    std::int32_t TableSize() const { return tableSize_; }
    void SetTableSize(std::int32_t value);
    // The weight table while prepared (kmTableNearest, kmTableLinear), else empty.
    const TIntegerMap& WeightTable() const { return weightTable_; }
    void AssignFrom(const TCustomResampler& source) override;

private:
    std::unique_ptr<TCustomKernel> kernel_;
    TKernelMode kernelMode_ = kmDynamic;
    // Never below 2. BeginSampling allocates one row more than this, 33 for the default.
    std::int32_t tableSize_ = 32;
    TIntegerMap weightTable_;
};

// A new resampler of the named class bound to the bitmap, or nullptr when not registered.
std::unique_ptr<TCustomResampler> CreateResampler(std::string_view className, TBitmap32& bitmap);

// A sampler that wraps another one.
class TNestedSampler : public TCustomSampler {
public:
    TCustomSampler* Sampler() const { return sampler_; }
    // The pointer is borrowed: the caller keeps the sampler alive while it is set here and deletes
    // it afterwards. Null is accepted, but the forwarding calls then throw.
    void SetSampler(TCustomSampler* sampler) { sampler_ = sampler; }
    void BeginSampling() override { wrapped().BeginSampling(); }
    void EndSampling() override { wrapped().EndSampling(); }
    bool IsBounded() const override { return wrapped().IsBounded(); }
    TRect SampleArea() const override { return wrapped().SampleArea(); }

protected:
    TCustomSampler& wrapped() const; // throws "Nested sampler is nil"
    TCustomSampler* sampler_ = nullptr;
};

// Maps points between source and destination. The public overloads are not virtual; they prepare
// the mapping when needed and end in the float hooks, so a subclass overrides PrepareMapping,
// MapBackFloat and MapFloat.
class TTransformation : public TNotifiablePersistent {
public:
    void Changed() override {
        // Cleared before the notification, so a listener that transforms a point straight away
        // already gets a freshly prepared mapping.
        mappingReady_ = false;
        TNotifiablePersistent::Changed();
    }
    virtual std::string ClassName() const { return "TTransformation"; }
    virtual bool HasMappedArea() const { return true; }
    // The base reports the source rectangle itself, rounded to whole pixels; a subclass that moves
    // or scales it needs its own version.
    virtual TRect MappedArea() const { return MakeRectFromFloat(SrcRect, rrClosest); }

    TFixedPoint ReverseTransform(TFixedPoint p);
    TPoint ReverseTransform(TPoint p);
    void ReverseTransform(float x, float y, float& dx, float& dy);
    TFixedPoint Transform(TFixedPoint p);
    TPoint Transform(TPoint p);
    void Transform(float x, float y, float& dx, float& dy);

    // Writing this field does not clear mappingReady_. Call Changed() afterwards if the prepared
    // mapping depends on it.
    TFloatRect SrcRect;

protected:
    // Runs before the first mapping and again after each Changed(), not for every point, so costly
    // setup such as inverting a matrix belongs here.
    virtual void PrepareMapping() {}
    virtual void MapBackFloat(float x, float y, float& dx, float& dy); // throws in the base
    virtual void MapFloat(float x, float y, float& dx, float& dy);     // throws in the base
    bool mappingReady_ = false;

private:
    void ensureReady();
};

// Samples the wrapped sampler at the back-transformed position. Integer and fixed requests are
// converted to float first, so all of them pass through the transformation.
class TTransformer : public TNestedSampler {
public:
    // Borrowed, not owned. Null means the position is used as it is.
    TTransformation* Transformation = nullptr;
    TColor32 SampleAtFloat(float x, float y) override;
    TColor32 SampleAtFixed(TFixed x, TFixed y) override {
        return SampleAtFloat(x / 65536.0f, y / 65536.0f);
    }
};

// Inherits the fixed entry point, which reaches this float version through the virtual call, so
// all entry points round to the nearest source pixel.
class TNearestTransformer : public TTransformer {
public:
    TColor32 SampleAtFloat(float x, float y) override;
};

} // namespace quorvel
