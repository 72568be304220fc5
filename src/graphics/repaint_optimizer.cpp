/*
 * Records which parts of a buffer changed on a grid of 32-pixel tiles, each holding one bounding
 * box, and turns the marked tiles into a short rectangle list for the next paint. Change
 * notifications mark tiles through the rectangle and line routines, BuildDirtyList converts and
 * clears them, and the paint that follows is timed. The timing feeds a coarse level from 0 to 2:
 * exact boxes, whole tiles, then an emptied list that stands for a full copy. The calls must come
 * in the order build, BufferPaintStarted, BufferPaintFinished, because the last one compares the
 * elapsed time with the list just built.
 */
#include "graphics/repaint_optimizer.h"

#include <algorithm>

namespace quorvel {

// --- rectangle list --------------------------------------------------------------------------

std::int32_t TRectList::Add(const TRect& rect) {
    // The list keeps its own capacity figure, apart from the vector's, so growth follows Grow and
    // not the library's policy.
    if (Count() == capacity_) Grow();
    list_.push_back(rect);
    return Count() - 1;
}

void TRectList::Delete(std::int32_t index) {
    // An index outside the list is ignored. After a removal the later entries move down by one, so
    // indexes returned earlier by Add may no longer fit.
    if (index < 0 || index >= Count()) return;
    list_.erase(list_.begin() + index);
}

const TRect* TRectList::Get(std::int32_t index) const {
    if (index < 0 || index >= Count()) return nullptr;
    // The pointer refers into the vector and is valid only until the list is next changed.
    return &list_[static_cast<std::size_t>(index)];
}

void TRectList::SetCapacity(std::int32_t value) {
    capacity_ = std::max(value, 0);
    // A capacity below the current count drops the entries at the tail. The reserve below never
    // gives memory back, so only the recorded figure shrinks.
    if (Count() > capacity_) list_.resize(static_cast<std::size_t>(capacity_));
    list_.reserve(static_cast<std::size_t>(capacity_));
}

void TRectList::SetCount(std::int32_t value) {
    value = std::max(value, 0);
    // Capacity is raised first so that the count never exceeds it; Add tests the two for equality
    // and would otherwise stop growing.
    if (value > capacity_) SetCapacity(value);
    list_.resize(static_cast<std::size_t>(value), TRect{});
}

void TRectList::Clear() {
    SetCount(0);
    // Leaves a recorded capacity of 10, so the first growth after a clear takes the default step,
    // from 10 to 42.
    SetCapacity(10);
}

// Steps by 8 for small lists, by 32 in the middle and by a quarter above 128. Starting from 0 the
// capacity runs 8, 16, 48, 80, 112, 144, 180.
void TRectList::Grow() {
    std::int32_t delta = 32;
    if (capacity_ > 128)
        delta = capacity_ / 4;
    else if (capacity_ < 9)
        delta = 8;
    SetCapacity(capacity_ + delta);
}

// --- micro tiles -----------------------------------------------------------------------------

namespace {
constexpr std::uint32_t tileLeft(TMicroTile t) {
    return t >> 24;
}
constexpr std::uint32_t tileTop(TMicroTile t) {
    return (t >> 16) & 0xFF;
}
constexpr std::uint32_t tileRight(TMicroTile t) {
    return (t >> 8) & 0xFF;
}
constexpr std::uint32_t tileBottom(TMicroTile t) {
    return t & 0xFF;
}
constexpr bool tileEmpty(TMicroTile t) {
    // A box with no width or height is empty even when its word is not 0: left 5 and right 5
    // covers nothing but differs from kTileClean.
    return tileLeft(t) == tileRight(t) || tileTop(t) == tileBottom(t);
}

void resetUsed(TTileGrid& tiles) {
    // Left above Right marks the range as unused, and these extremes let the first growUsed take
    // over its arguments unchanged through min and max.
    tiles.UsedRange = {tiles.Columns, tiles.Rows, 0, 0};
}

void growUsed(TTileGrid& tiles, std::int32_t cl, std::int32_t rt, std::int32_t cr,
              std::int32_t rb) {
    // The range only widens. It bounds the dirty tiles but may also enclose clean ones, so readers
    // still have to test each tile.
    TRect& u = tiles.UsedRange;
    u.Left = std::min(u.Left, cl);
    u.Top = std::min(u.Top, rt);
    u.Right = std::max(u.Right, cr);
    u.Bottom = std::max(u.Bottom, rb);
}

bool hasUsed(const TTileGrid& tiles) {
    return tiles.UsedRange.Left <= tiles.UsedRange.Right &&
           tiles.UsedRange.Top <= tiles.UsedRange.Bottom;
}

// Inflates by w towards the outside in the rectangle's own orientation, limited to the 32-bit
// range.
TRect inflateOriented(TRect r, std::int32_t w) {
    // The corners may be line end points in either order, so the signs push each one away from the
    // other. With w = 1, (10,10)-(2,30) becomes (11,9)-(1,31). The 64-bit signs keep the sums from
    // overflowing before they are limited.
    const std::int64_t sx = r.Right >= r.Left ? 1 : -1;
    const std::int64_t sy = r.Bottom >= r.Top ? 1 : -1;
    auto limit = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    return {limit(r.Left - sx * w), limit(r.Top - sy * w), limit(r.Right + sx * w),
            limit(r.Bottom + sy * w)};
}
} // namespace

void TileGridSetSize(TTileGrid& tiles, const TRect& area) {
    tiles.CoveredArea = area;
    const std::int32_t w = std::max(area.Right - area.Left, 0);
    const std::int32_t h = std::max(area.Bottom - area.Top, 0);
    // The extra column keeps a position on the right border inside the grid: a width of 64 gives 3
    // columns, the last starting at 64. Rows work the same way.
    tiles.Columns = w / kTileSize + 1;
    tiles.Rows = h / kTileSize + 1;
    tiles.Count = (tiles.Columns + 1) * (tiles.Rows + 1);
    tiles.Tiles.assign(static_cast<std::size_t>(tiles.Count), kTileClean);
    resetUsed(tiles);
}

void TileGridFill(TTileGrid& tiles, TMicroTile value) {
    // The used range is emptied whatever the value is, so a caller that fills with dirty tiles
    // must set the range itself afterwards, as MarkAllDirty does.
    resetUsed(tiles);
    std::fill(tiles.Tiles.begin(), tiles.Tiles.end(), value);
}

void TileGridFillUsed(TTileGrid& tiles, TMicroTile value) {
    // Touches only the used range, which makes clearing after a small change cheap. It relies on
    // the range covering every tile that was written.
    if (hasUsed(tiles)) {
        for (std::int32_t r = tiles.UsedRange.Top; r <= tiles.UsedRange.Bottom; ++r)
            for (std::int32_t c = tiles.UsedRange.Left; c <= tiles.UsedRange.Right; ++c)
                tiles.at(c, r) = value;
    }
    resetUsed(tiles);
}

void TileGridCopy(TTileGrid& destination, const TTileGrid& source) {
    destination = source;
}

void TileBoxUnion(TMicroTile& d, TMicroTile s) {
    // Nothing can enlarge a full tile, and an empty box must not be merged, since its coordinates
    // would still stretch the minimum and maximum.
    if (d == kTileFull || s == kTileClean || tileEmpty(s)) return;
    // A clean tile is the word 0, whose left and top of 0 would pull the union to the tile's
    // corner, so the source replaces it instead.
    if (d == kTileClean || s == kTileFull) {
        d = s;
        return;
    }
    // The result is the smallest box around both, which may cover pixels in neither: (4,4,10,10)
    // with (8,2,20,6) gives (4,2,20,10).
    d = MakeTile(std::min(tileLeft(d), tileLeft(s)), std::min(tileTop(d), tileTop(s)),
                 std::max(tileRight(d), tileRight(s)), std::max(tileBottom(d), tileBottom(s)));
}

void TileGridUnion(TTileGrid& destination, const TTileGrid& source, bool roundToWholeTiles) {
    // Both grids must have the same columns and rows, because the same column and row index is
    // used in each; otherwise the destination stays unchanged.
    if (!hasUsed(source) || destination.Columns != source.Columns ||
        destination.Rows != source.Rows)
        return;
    for (std::int32_t r = source.UsedRange.Top; r <= source.UsedRange.Bottom; ++r) {
        for (std::int32_t c = source.UsedRange.Left; c <= source.UsedRange.Right; ++c) {
            const TMicroTile s = source.Tiles[static_cast<std::size_t>(r) * source.Columns + c];
            if (roundToWholeTiles) {
                if (s != kTileClean && !tileEmpty(s)) destination.at(c, r) = kTileFull;
            } else {
                TileBoxUnion(destination.at(c, r), s);
            }
        }
    }
    growUsed(destination, source.UsedRange.Left, source.UsedRange.Top, source.UsedRange.Right,
             source.UsedRange.Bottom);
}

void TileGridAddRect(TTileGrid& tiles, TRect rect, bool roundToWholeTiles) {
    if (tiles.Tiles.empty()) return;
    // Line pieces can arrive with their corners in reverse order, so the edges are sorted before
    // clipping.
    OrderPair(rect.Left, rect.Right);
    OrderPair(rect.Top, rect.Bottom);
    const std::int32_t L = std::max(rect.Left, 0), T = std::max(rect.Top, 0);
    // Clips to the grid, which can reach beyond the covered area; TileGridToRects later limits the
    // output to that area.
    const std::int32_t R = std::min(rect.Right, tiles.Columns * kTileSize);
    const std::int32_t B = std::min(rect.Bottom, tiles.Rows * kTileSize);
    if (R < L || B < T) return;
    const std::int32_t cl = L / kTileSize, rt = T / kTileSize;
    // An edge exactly on the grid's far border would only give empty boxes beyond the grid.
    const std::int32_t cr = std::min(R / kTileSize, tiles.Columns - 1);
    const std::int32_t rb = std::min(B / kTileSize, tiles.Rows - 1);
    const std::uint32_t l = L % kTileSize, t = T % kTileSize;
    // The right edge is exclusive. For x from 10 to 70 the columns are 0 to 2 with l = 10 and r =
    // 6, giving 10..32, 0..32 and 0..6. When cr was pulled back from the far border, the last tile
    // reaches its full 32.
    const std::uint32_t r = R / kTileSize == cr ? R % kTileSize : kTileSize;
    const std::uint32_t b = B / kTileSize == rb ? B % kTileSize : kTileSize;
    for (std::int32_t row = rt; row <= rb; ++row) {
        for (std::int32_t c = cl; c <= cr; ++c) {
            if (roundToWholeTiles) {
                tiles.at(c, row) = kTileFull;
                continue;
            }
            // Tiles strictly inside the rectangle are covered completely and can be overwritten;
            // those on its rim need a union to keep what was already marked.
            const bool inner = c > cl && c < cr && row > rt && row < rb;
            if (inner) {
                tiles.at(c, row) = kTileFull;
                continue;
            }
            TileBoxUnion(tiles.at(c, row),
                         MakeTile(c == cl ? l : 0, row == rt ? t : 0, c == cr ? r : kTileSize,
                                  row == rb ? b : kTileSize));
        }
    }
    growUsed(tiles, cl, rt, cr, rb);
}

void TileGridAddLine(TTileGrid& tiles, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                     std::int32_t y2, std::int32_t lineWidth, bool roundToWholeTiles) {
    // The doubled width is the margin put around each piece, on both sides of the line.
    lineWidth *= 2;
    // An axis-parallel line is its own bounding box, so one rectangle is enough. This also ensures
    // that the division further down has a nonzero length on both axes.
    if (x1 == x2 || y1 == y2) {
        TileGridAddRect(tiles, inflateOriented({x1, y1, x2, y2}, lineWidth), roundToWholeTiles);
        return;
    }
    std::int64_t dx = std::llabs(static_cast<std::int64_t>(x2) - x1) * 65536;
    std::int64_t dy = std::llabs(static_cast<std::int64_t>(y2) - y1) * 65536;
    const int sx = x2 > x1 ? 1 : -1, sy = y2 > y1 ? 1 : -1;
    const bool swapped = dx < dy;
    if (swapped) std::swap(dx, dy);
    // The length along the longer axis in tiles, as 16.16 fixed point. For (0,0)-(80,40) it is
    // 163840, or 2.5 tiles; the minor step is 16 pixels and the count rounds up to 3 pieces, so
    // the last may run past the end point.
    const std::int64_t steps = dx / kTileSize;
    std::int64_t major = static_cast<std::int64_t>(kTileSize) * 65536;
    // The product can exceed 64 bits for end points far apart, hence the 128-bit intermediate.
    std::int64_t minor =
        steps != 0 ? static_cast<std::int64_t>(static_cast<__int128>(dy) * 65536 / steps) : 0;
    std::int64_t stepX = swapped ? minor : major, stepY = swapped ? major : minor;
    stepX *= sx;
    stepY *= sy;
    const std::int64_t pieces = (steps + 65535) >> 16;
    // Only the pieces that can reach the grid are added, so a far-away line costs nothing.
    const std::int64_t m0 = swapped ? y1 : x1;
    const std::int64_t extent =
        static_cast<std::int64_t>(swapped ? tiles.Rows : tiles.Columns) * kTileSize;
    const std::int64_t s = swapped ? sy : sx;
    const std::int64_t w = lineWidth;
    std::int64_t first = 0, last = pieces - 1;
    // The first and last piece are solved from the major axis alone, with one piece to spare for
    // truncating division. With a start of -1000, a margin of 2 and a rising direction, first is
    // 998 / 32 - 1 = 30.
    if (s > 0) {
        first = std::max<std::int64_t>(first, (-w - m0) / kTileSize - 1);
        last = std::min<std::int64_t>(last, (extent + w - m0) / kTileSize + 1);
    } else {
        first = std::max<std::int64_t>(first, (m0 - w - extent) / kTileSize - 1);
        last = std::min<std::int64_t>(last, (m0 + w) / kTileSize + 1);
    }
    std::int64_t px = static_cast<std::int64_t>(x1) * 65536 + first * stepX;
    std::int64_t py = static_cast<std::int64_t>(y1) * 65536 + first * stepY;
    // Rounds to the nearest pixel, halves downwards. Neighbouring pieces round the same shared
    // corner, so no gap opens between them.
    auto round = [](std::int64_t v) {
        return static_cast<std::int32_t>(
            std::clamp<std::int64_t>((v + 32767) >> 16, INT32_MIN, INT32_MAX));
    };
    for (std::int64_t i = first; i <= last; ++i) {
        const TRect piece{round(px), round(py), round(px + stepX), round(py + stepY)};
        TileGridAddRect(tiles, inflateOriented(piece, lineWidth), roundToWholeTiles);
        px += stepX;
        py += stepY;
    }
}

// Builds runs of matching tiles row by row and extends a run from the row above when both have the
// same sides. Returns the number of rectangles, also when only counting; otherwise they are
// appended, leaving entries already in the list in place.
std::int32_t TileGridToRects(const TTileGrid& tiles, TRectList* list, bool countOnly,
                             bool roundToWholeTiles) {
    if (tiles.Tiles.empty() || !hasUsed(tiles)) return 0;
    const TRect& area = tiles.CoveredArea;
    auto clampX = [&](std::int32_t v) { return std::clamp(v, area.Left, area.Right); };
    auto clampY = [&](std::int32_t v) { return std::clamp(v, area.Top, area.Bottom); };
    std::vector<TRect> rects;
    // Per column, the index of the rectangle that ends in the row above.
    std::vector<std::int32_t> above(static_cast<std::size_t>(tiles.Columns), -1);
    std::vector<std::int32_t> current(static_cast<std::size_t>(tiles.Columns), -1);
    const TRect& used = tiles.UsedRange;
    for (std::int32_t row = used.Top; row <= used.Bottom; ++row) {
        std::fill(current.begin(), current.end(), -1);
        std::int32_t c = used.Left;
        while (c <= used.Right) {
            const TMicroTile tile = tiles.Tiles[static_cast<std::size_t>(row) * tiles.Columns + c];
            if (tile == kTileClean) {
                ++c;
                continue;
            }
            // In whole-tile mode the stored box is ignored, which also covers tiles marked with
            // exact boxes before the coarse level rose.
            const std::uint32_t l = roundToWholeTiles ? 0 : tileLeft(tile);
            const std::uint32_t t = roundToWholeTiles ? 0 : tileTop(tile);
            const std::uint32_t r = roundToWholeTiles ? kTileSize : tileRight(tile);
            const std::uint32_t b = roundToWholeTiles ? kTileSize : tileBottom(tile);
            TRect rect{clampX(kTileSize * c + static_cast<std::int32_t>(l)),
                       clampY(kTileSize * row + static_cast<std::int32_t>(t)), 0,
                       clampY(kTileSize * row + static_cast<std::int32_t>(b))};
            const std::int32_t first = c;
            std::int32_t lastColumn = c;
            std::uint32_t lastRight = r;
            // A run continues only if this tile reaches its right border and the next starts at 0
            // with equal top and bottom, so the joined rectangle covers no extra pixels. A tile
            // that ends early still joins but closes the run.
            if (r == kTileSize) {
                while (lastColumn + 1 <= used.Right) {
                    const TMicroTile next =
                        tiles.Tiles[static_cast<std::size_t>(row) * tiles.Columns + lastColumn + 1];
                    const bool joins = roundToWholeTiles
                                           ? next != kTileClean
                                           : next != kTileClean && tileLeft(next) == 0 &&
                                                 tileTop(next) == t && tileBottom(next) == b;
                    if (!joins) break;
                    ++lastColumn;
                    lastRight = roundToWholeTiles ? kTileSize : tileRight(next);
                    if (lastRight != kTileSize) break;
                }
            }
            rect.Right = clampX(kTileSize * lastColumn + static_cast<std::int32_t>(lastRight));
            const std::int32_t up = above[static_cast<std::size_t>(first)];
            std::int32_t index;
            // Equal sides and touching edges are needed to merge downwards. A fully dirty 100 × 50
            // buffer gives (0,0,100,32), then (0,32,100,50), which become one rectangle.
            if (up >= 0 && rects[up].Left == rect.Left && rects[up].Right == rect.Right &&
                rects[up].Bottom == rect.Top) {
                rects[up].Bottom = rect.Bottom;
                index = up;
            } else {
                rects.push_back(rect);
                index = static_cast<std::int32_t>(rects.size()) - 1;
            }
            current[static_cast<std::size_t>(first)] = index;
            c = lastColumn + 1;
        }
        // The row just done becomes the one above; the old contents are wiped at the start of the
        // next row.
        std::swap(above, current);
    }
    if (!countOnly && list != nullptr)
        for (const TRect& r : rects)
            list->Add(r);
    return static_cast<std::int32_t>(rects.size());
}

// --- optimizer -------------------------------------------------------------------------------

void TMicroTilesRepaintOptimizer::validateWorkingTiles() {
    // Sizing is put off until the tiles are needed, and clearing tilesSized_ is the way to force
    // fresh, clean grids.
    if (tilesSized_) return;
    TileGridSetSize(scratchTiles_, bufferArea_);
    TileGridSetSize(layerDirtyTiles_, bufferArea_);
    TileGridSetSize(areaDirtyTiles_, bufferArea_);
    tilesSized_ = true;
}

void TMicroTilesRepaintOptimizer::SetEnabled(bool value) {
    if (value != enabled_) {
        if (value) {
            enabled_ = true;
            // Enabling sizes the grids to the buffer as it is now and marks everything dirty,
            // since changes made before were not recorded here.
            BufferSizeHandler(buffer_.Width(), buffer_.Height());
        } else {
            scratchTiles_ = {};
            layerDirtyTiles_ = {};
            areaDirtyTiles_ = {};
            tilesSized_ = false;
            dirtyPending_ = false;
        }
    }
    enabled_ = value;
}

void TMicroTilesRepaintOptimizer::MarkAllDirty() {
    // Forces new grids, because bufferArea_ may have changed since the last sizing.
    tilesSized_ = false;
    validateWorkingTiles();
    TileGridFill(areaDirtyTiles_, kTileFull);
    areaDirtyTiles_.UsedRange = {0, 0, areaDirtyTiles_.Columns - 1, areaDirtyTiles_.Rows - 1};
    dirtyPending_ = true;
}

void TMicroTilesRepaintOptimizer::BufferSizeHandler(std::int32_t width, std::int32_t height) {
    bufferArea_ = {0, 0, width, height};
    MarkAllDirty();
}

void TMicroTilesRepaintOptimizer::AreaChangedHandler(TBitmap32&, const TRect& area,
                                                     std::uint32_t info) {
    validateWorkingTiles();
    const bool round = coarseLevel_ > 0;
    if ((info & AreaInfoLine) != 0) {
        // For a line notification the low 24 bits of info carry the width and area holds the two
        // end points, so its corners must keep their order.
        const auto w = static_cast<std::int32_t>(info & 0x00FFFFFFu);
        const TRect r = inflateOriented(area, w);
        TileGridAddLine(areaDirtyTiles_, r.Left, r.Top, r.Right, r.Bottom, w, round);
    } else {
        TileGridAddRect(areaDirtyTiles_, area, round);
    }
    dirtyPending_ = true;
}

void TMicroTilesRepaintOptimizer::BuildDirtyList() {
    if (dirtyPending_) {
        validateWorkingTiles();
        // Rounding uses the level from before adaptiveCheck, so a level changed there affects the
        // following build and not this list.
        const bool round = coarseLevel_ > 0;
        TileGridToRects(layerDirtyTiles_, &dirtyList_, false, round);
        TileGridToRects(areaDirtyTiles_, &dirtyList_, false, round);
        if (Adaptive) adaptiveCheck();
    }
    // The tiles are cleaned once their rectangles are taken over, while dirtyPending_ stays set
    // until BufferPaintFinished.
    TileGridFillUsed(layerDirtyTiles_, kTileClean);
    TileGridFillUsed(areaDirtyTiles_, kTileClean);
}

void TMicroTilesRepaintOptimizer::adaptiveCheck() {
    if (coarseLevel_ == 0) return;
    // When the waiting time is over, a finer level is tried and checkPending_ makes the next timed
    // paint judge it. Coming from level 2, the list is kept this time, so a partial paint can be
    // measured against the full one.
    if (TickCountMs() > nextCheckTick_) {
        --coarseLevel_;
        // After a successful partial paint, a clearly shorter list is reason enough to go finer:
        // with 40 rectangles at the last change, 29 or fewer lower the level.
        checkPending_ = true;
    } else if (!adaptFailed_ && dirtyList_.Count() < rectCountAtChange_ - 10) {
        --coarseLevel_;
    } else if (coarseLevel_ == 2) {
        dirtyList_.SetCount(0); // a full copy
    }
}

void TMicroTilesRepaintOptimizer::BufferPaintStarted() {
    stopwatch_.Start();
}

void TMicroTilesRepaintOptimizer::BufferPaintFinished() {
    dirtyPending_ = false;
    const std::int64_t t = stopwatch_.ReadMicroseconds();
    lastPaintTime_ = t;
    // An empty list means a full copy was painted, so its time becomes the reference. Until then
    // the reference is 0 and a partial paint with a measurable time raises the level, which leads
    // to level 2 and a full copy.
    if (dirtyList_.Count() == 0) {
        fullPaintTime_ = t;
        return;
    }
    auto reschedule = [&] {
        nextCheckTick_ = TickCountMs() + static_cast<std::uint32_t>(checkInterval_);
    };
    // Partial painting was slower than a full copy: go coarser and remember the list length for
    // the comparison in adaptiveCheck.
    if (t > fullPaintTime_) {
        if (coarseLevel_ < 2) ++coarseLevel_;
        rectCountAtChange_ = dirtyList_.Count();
        if (checkPending_) {
            // Failed checks lengthen the wait by 250 ms up to 5000. An interval cut below 750 by
            // the faster branch restarts at 1000: 1250 drops to 250, and the next failure gives
            // 1000.
            checkInterval_ = checkInterval_ >= 750 ? std::min(checkInterval_ + 250, 5000) : 1000;
            reschedule();
            penaltyTime_ = t;
            checkPending_ = false;
        }
        adaptFailed_ = true;
    } else if (t < fullPaintTime_) {
        if (checkPending_) {
            checkInterval_ = 1000;
            reschedule();
        } else if (checkInterval_ > 1000) {
            checkInterval_ -= 1000;
            reschedule();
        }
        adaptFailed_ = false;
    } else if (t < penaltyTime_ && checkPending_) {
        checkInterval_ = std::max(checkInterval_ - 250, 1000);
        reschedule();
    }
}

} // namespace quorvel
