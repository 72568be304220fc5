#pragma once

// The micro-tile repaint optimizer: while the owner draws into a paint box's back buffer, it
// records the buffer's area notifications on a grid of 32 × 32-pixel tiles with an exact
// bounding box per tile, and before the copy to the screen turns the dirty tiles into a short
// list of rectangles, merged along rows and downwards.
//
// Layer support (layer collections and their per-layer tile maps) has no user in this program and
// is left out; the layer list stays empty.

#include "graphics/bitmap32.h"

#include <vector>

namespace quorvel {

class TRectList {
public:
    std::int32_t Add(const TRect& rect);
    void Delete(std::int32_t index);
    // The entry, or nullptr when the index lies outside 0..Count − 1.
    const TRect* Get(std::int32_t index) const;
    std::int32_t Count() const { return static_cast<std::int32_t>(list_.size()); }
    std::int32_t Capacity() const { return capacity_; }
    void SetCapacity(std::int32_t value);
    void SetCount(std::int32_t value);
    void Clear();
    void Grow();
    const std::vector<TRect>& Items() const { return list_; }

private:
    std::vector<TRect> list_;
    std::int32_t capacity_ = 0;
};

// A tile word: left in bits 24-31, top 16-23, right (exclusive) 8-15, bottom (exclusive) 0-7.
using TMicroTile = std::uint32_t;
constexpr TMicroTile kTileClean = 0;
constexpr TMicroTile kTileFull = 0x00002020u;
constexpr std::int32_t kTileSize = 32;

constexpr TMicroTile MakeTile(std::uint32_t l, std::uint32_t t, std::uint32_t r, std::uint32_t b) {
    return (l << 24) | (t << 16) | (r << 8) | b;
}

struct TTileGrid {
    TRect CoveredArea;
    std::int32_t Columns = 0;
    std::int32_t Rows = 0;
    // Leftmost and rightmost column, top and bottom row holding dirty tiles (inclusive);
    // (Columns, Rows, 0, 0) when none.
    TRect UsedRange;
    std::int32_t Count = 0;
    std::vector<TMicroTile> Tiles;

    TMicroTile& at(std::int32_t column, std::int32_t row) {
        return Tiles[static_cast<std::size_t>(row) * Columns + column];
    }
};

void TileGridSetSize(TTileGrid& tiles, const TRect& area);
void TileGridFill(TTileGrid& tiles, TMicroTile value);
void TileGridFillUsed(TTileGrid& tiles, TMicroTile value);
void TileGridCopy(TTileGrid& destination, const TTileGrid& source);
void TileBoxUnion(TMicroTile& destination, TMicroTile source);
void TileGridUnion(TTileGrid& destination, const TTileGrid& source, bool roundToWholeTiles);
void TileGridAddRect(TTileGrid& tiles, TRect rect, bool roundToWholeTiles);
void TileGridAddLine(TTileGrid& tiles, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                     std::int32_t y2, std::int32_t lineWidth, bool roundToWholeTiles);
std::int32_t TileGridToRects(const TTileGrid& tiles, TRectList* list, bool countOnly,
                             bool roundToWholeTiles);

class TCustomRepaintOptimizer {
public:
    TCustomRepaintOptimizer(TBitmap32& buffer, TRectList& dirtyList)
        : buffer_(buffer), dirtyList_(dirtyList) {}
    virtual ~TCustomRepaintOptimizer() = default;

    virtual bool GetEnabled() const { return enabled_; }
    virtual void SetEnabled(bool value) { enabled_ = value; }
    virtual void PaintStarted() {}
    virtual void PaintFinished() {}
    virtual void BufferPaintStarted() {}
    virtual void BufferPaintFinished() {}
    virtual void MarkAllDirty() = 0;
    virtual bool HasDirtyTiles() = 0;
    virtual void BuildDirtyList() = 0;
    virtual void AreaChangedHandler(TBitmap32& sender, const TRect& area, std::uint32_t info) = 0;
    virtual void BufferSizeHandler(std::int32_t width, std::int32_t height) = 0;

protected:
    bool enabled_ = false;
    TBitmap32& buffer_;
    TRectList& dirtyList_;
};

class TMicroTilesRepaintOptimizer : public TCustomRepaintOptimizer {
public:
    using TCustomRepaintOptimizer::TCustomRepaintOptimizer;

    void SetEnabled(bool value) override;
    void BufferPaintStarted() override;
    void BufferPaintFinished() override;
    void MarkAllDirty() override;
    bool HasDirtyTiles() override { return dirtyPending_; }
    void BuildDirtyList() override;
    void AreaChangedHandler(TBitmap32& sender, const TRect& area, std::uint32_t info) override;
    void BufferSizeHandler(std::int32_t width, std::int32_t height) override;

    std::int32_t CoarseLevel() const { return coarseLevel_; }
    bool Adaptive = true;
    const TTileGrid& AreaDirtyTiles() const { return areaDirtyTiles_; }

private:
    void validateWorkingTiles();
    void adaptiveCheck();

    TRect bufferArea_;
    TTileGrid scratchTiles_;
    TTileGrid layerDirtyTiles_;
    TTileGrid areaDirtyTiles_;
    bool tilesSized_ = false;
    bool dirtyPending_ = false;
    TPerfTimer stopwatch_;
    std::int32_t coarseLevel_ = 0;
    std::int64_t lastPaintTime_ = 0;
    std::int64_t fullPaintTime_ = 0;
    bool adaptFailed_ = false;
    bool checkPending_ = false;
    std::int32_t checkInterval_ = 1000;
    std::uint32_t nextCheckTick_ = 0;
    std::int64_t penaltyTime_ = 0;
    std::int32_t rectCountAtChange_ = 0;
};

} // namespace quorvel
