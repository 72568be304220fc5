#pragma once

// Polygons of 16.16 fixed-point contours drawn onto a TBitmap32: filled with or without
// antialiasing, outlined, grown and turned into outlines.

#include "graphics/bitmap32.h"
#include "graphics/resamplers.h"

#include <memory>

namespace quorvel {

// Fill rules.
enum TPolyFillMode : std::uint8_t { FillAlternate = 0, FillWinding = 1 };

// Antialias modes 0..4: sub-samples per pixel side 32, 16, 8, 4, 2.
constexpr std::uint8_t kAntialiasModeCount = 5;

class TPolygon32 : public TThreadPersistent {
public:
    TPolygon32();

    bool Antialiased = false;
    bool Closed = true;
    TPolyFillMode FillMode = FillAlternate;
    std::uint8_t AntialiasMode = 2;

    const TArrayOfArrayOfFixedPoint& Points() const { return points_; }
    const TArrayOfArrayOfFixedPoint& Normals() const { return normals_; }

    void Add(TFixedPoint point);
    void StartContour();
    void Clear();
    void ComputeNormals();

    // Fill first (when the fill colour's alpha is above 0), then the outline (likewise).
    void Draw(TBitmap32& bitmap, TColor32 outlineColor, TColor32 fillColor,
              TTransformation* transformation = nullptr);
    void FillShape(TBitmap32& bitmap, TColor32 color, TTransformation* transformation = nullptr);

    // A grown copy with the mitre limit set by the edge sharpness (0..0.99).
    std::unique_ptr<TPolygon32> Expand(TFixed delta, float edgeSharpness = 0);
    // Contours that, filled, cover the outline of this polygon's contours.
    std::unique_ptr<TPolygon32> MakeOutline();

    void CopySettingsTo(TPolygon32& destination) const;
    void AssignTo(TPolygon32& destination) const;

private:
    TArrayOfArrayOfFixedPoint normals_;
    TArrayOfArrayOfFixedPoint points_;
};

void PolylineFixedClipped(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color,
                          TTransformation* transformation, bool closed);
void PolylineSmoothFixedClipped(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color,
                                TTransformation* transformation, bool closed);
void PolylinesPlain(TBitmap32& bitmap, const TArrayOfArrayOfFixedPoint& contours, TColor32 color,
                    TTransformation* transformation, bool closed);
void PolylinesSmooth(TBitmap32& bitmap, const TArrayOfArrayOfFixedPoint& contours, TColor32 color,
                     TTransformation* transformation, bool closed);
void FillContoursPlain(TBitmap32& bitmap, const TArrayOfArrayOfFixedPoint& contours, TColor32 color,
                       TTransformation* transformation, TPolyFillMode fillMode);
void FillContoursSmooth(TBitmap32& bitmap, const TArrayOfArrayOfFixedPoint& contours,
                        TColor32 color, TTransformation* transformation, std::uint8_t antialiasMode,
                        TPolyFillMode fillMode);
// Smallest and largest X and Y over all vertices.
TFixedRect ContoursBounds(const TArrayOfArrayOfFixedPoint& contours);

} // namespace quorvel
