/*
 * Fills polygons and draws their outlines on a 32-bit bitmap, and derives widened or doubled
 * contours from them. Both fills convert the fixed-point vertices to a scanline grid, let
 * ScanlineTable collect and sort the edge crossings, and turn pairs or winding counts into spans.
 * The plain fill paints whole pixels, while the smooth one sums finer scanlines into a coverage
 * value per pixel. TPolygon32 owns the contours and a cache of edge normals that must be dropped
 * whenever a point changes. Its Draw and FillShape choose the fill by the Antialiased setting, and
 * Expand uses the normals to move the edges.
 */
#include "graphics/polygon32.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace quorvel {

namespace {

// Direction mark kept beside the x in one 32-bit word. The x must therefore fit in the lower 31
// bits, and comparisons by x have to mask the mark out first.
constexpr std::uint32_t kUpBit = 0x80000000u;

// One row per antialias mode: samples is the subdivision of a pixel in both directions and shift
// its base-2 logarithm. The multiplier scales the largest coverage, samples * (samples - 1),
// towards alpha 255. For 16 samples that is 240, and 240 * 273 >> 8 = 255.
struct AntialiasParameters {
    std::int32_t samples;
    std::int32_t shift;
    std::int32_t multiplier;
};
constexpr AntialiasParameters kAntialias[kAntialiasModeCount] = {
    {32, 5, 65}, {16, 4, 273}, {8, 3, 1167}, {4, 2, 5460}, {2, 1, 32662}};

// Crossings of the scanlines first..last, each an x with the direction of its edge in the top
// bit (set for an edge going up). Collected flat, then grouped by scanline.
class ScanlineTable {
public:
    ScanlineTable(std::int32_t first, std::int32_t last, std::int32_t minX, std::int32_t maxX)
        : first_(first), last_(last), minX_(minX), maxX_(maxX) {}

    // Rows outside the range are dropped, but an x outside it is moved to the nearest limit
    // instead. A crossing left of the clip still has to open its span, otherwise the pairing and
    // the winding count of the visible part would be wrong.
    void addCrossing(std::int64_t x, std::int64_t y, int direction) {
        if (y < first_ || y > last_) return;
        const auto cx = static_cast<std::uint32_t>(std::clamp<std::int64_t>(x, minX_, maxX_));
        lines_.push_back(static_cast<std::int32_t>(y - first_));
        values_.push_back(direction < 0 ? cx | kUpBit : cx);
    }

    // Walks the edge over the scanlines it crosses, from y1 up to but not including y2; returns
    // its direction (0 for a horizontal edge).
    int addEdge(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
        // A horizontal edge crosses no scanline, and leaving here also keeps dy, the divisor
        // below, from being zero.
        if (y1 == y2) return 0;
        const std::int64_t dy = std::llabs(y2 - y1);
        const int sy = y2 > y1 ? 1 : -1;
        const std::int64_t dx = std::llabs(x2 - x1);
        const int sx = x2 > x1 ? 1 : (x2 < x1 ? -1 : 0);
        // Error term of an integer line walk: each row adds dx, and each dy taken off moves x by
        // one. The edge (0,0) to (6,4) starts with e = 1 and records x = 0, 1, 3, 4 on rows 0 to
        // 3. Row 4 is left to the edge that starts there.
        std::int64_t e = (dx % dy) >> 1;
        std::int64_t x = x1, y = y1;
        std::int64_t count = dy;
        // Steps outside the scanline range are skipped arithmetically, so vertices far outside
        // the bitmap cost nothing.
        const std::int64_t skip = sy > 0 ? first_ - y1 : y1 - last_;
        if (skip > 0) {
            // The edge ends before it reaches the range. Its direction is still returned, because
            // buildCrossings needs it to recognise turns.
            if (skip >= count) return sy;
            // Does the work of the skipped rows at once. On the edge (0,0) to (6,4), skipping 2
            // rows gives total = 1 + 2 * 6 = 13, q = 12 / 4 = 3 and e = 1, so the walk resumes at
            // x = 3 on row 2. The total - 1 leaves e between 1 and dy, as the test e > dy in the
            // loop expects.
            const std::int64_t total = e + skip * dx;
            const std::int64_t q = total > 0 ? (total - 1) / dy : 0;
            x += sx * q;
            e = total - q * dy;
            y += sy * skip;
            count -= skip;
        }
        // Rows left before the far end of the range. It is negative when the edge starts beyond
        // that end, and the loop then does not run.
        const std::int64_t room = sy > 0 ? last_ - y + 1 : y - first_ + 1;
        count = std::min(count, std::max<std::int64_t>(room, 0));
        for (std::int64_t i = 0; i < count; ++i) {
            addCrossing(x, y, sy);
            y += sy;
            e += dx;
            if (e > dy) {
                x += sx;
                e -= dy;
                if (e > dy) {
                    x += sx;
                    e -= dy;
                    if (e > dy) {
                        // Shallow edges move x by many units per row. After two single steps the
                        // rest is done by one division rounded up, so the cost of a row does not
                        // grow with the slope.
                        const std::int64_t g = (dy + e - 1) / dy;
                        x += sx * g;
                        e -= dy * g;
                    }
                }
            }
        }
        return sy;
    }

    // Adds one closed contour; the last vertex is joined to the first. The contour must not be
    // empty, since n - 1 would wrap around; both fills pass on contours of three or more vertices.
    void buildCrossings(const std::vector<std::array<std::int64_t, 2>>& v) {
        const std::size_t n = v.size();
        int previous = 0;
        // Finds the direction in which the contour arrives at vertex 0, walking backwards past
        // vertices at the same height. Without it a turn at the first vertex would go unnoticed. A
        // completely flat contour leaves 0 and adds no crossings.
        for (std::size_t i = n - 1; i >= 1; --i) {
            if (v[i][1] != v[0][1]) {
                previous = v[0][1] > v[i][1] ? 1 : -1;
                break;
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            const auto& a = v[i];
            const auto& b = v[(i + 1) % n];
            // Horizontal edges leave previous untouched, so a turn across a flat top or bottom is
            // noticed at the next sloping edge.
            if (a[1] == b[1]) continue;
            const int direction = addEdge(a[0], a[1], b[0], b[1]);
            // A vertex where the contour turns up or down counts twice.
            if (direction != previous) addCrossing(a[0], a[1], -direction);
            // Each edge records its start but not its end, so a vertex passed in one direction
            // yields one crossing. At a peak or a valley the extra crossing has the opposite
            // direction, which keeps the row's count even and its winding sum at zero.
            previous = direction;
        }
    }

    // Groups the crossings by scanline and sorts each line by x.
    void finish() {
        const auto count = static_cast<std::size_t>(last_ - first_ + 1);
        // A counting sort: the counts are stored one place further on, so that the running sum
        // turns offsets_[i] into the start of line i and offsets_[i + 1] into its end. Rows
        // holding 2, 0 and 3 crossings give 0, 2, 2, 5.
        offsets_.assign(count + 1, 0);
        for (std::int32_t line : lines_)
            ++offsets_[line + 1];
        for (std::size_t i = 0; i < count; ++i)
            offsets_[i + 1] += offsets_[i];
        sorted_.resize(values_.size());
        // A separate write position for each line, so that offsets_ keeps the starts.
        std::vector<std::uint32_t> fill(offsets_.begin(), offsets_.end() - 1);
        for (std::size_t i = 0; i < values_.size(); ++i)
            sorted_[fill[lines_[i]]++] = values_[i];
        for (std::size_t i = 0; i < count; ++i) {
            auto begin = sorted_.begin() + offsets_[i];
            auto end = sorted_.begin() + offsets_[i + 1];
            // Two crossings are the usual case for a simple shape, and a swap is enough there.
            if (end - begin == 2) {
                if ((begin[1] & ~kUpBit) < (begin[0] & ~kUpBit)) std::swap(begin[0], begin[1]);
            } else if (end - begin > 2) {
                std::sort(begin, end, [](std::uint32_t a, std::uint32_t b) {
                    return (a & ~kUpBit) < (b & ~kUpBit);
                });
            }
        }
    }

    // The view points into sorted_ and lasts as long as the table; index counts from the first
    // scanline, not from the bitmap's row 0.
    std::span<const std::uint32_t> line(std::int32_t index) const {
        return {sorted_.data() + offsets_[index], offsets_[index + 1] - offsets_[index]};
    }

private:
    std::int32_t first_, last_, minX_, maxX_;
    std::vector<std::int32_t> lines_;
    std::vector<std::uint32_t> values_;
    std::vector<std::uint32_t> offsets_;
    std::vector<std::uint32_t> sorted_;
};

inline std::int64_t xOf(std::uint32_t crossing) {
    return crossing & ~kUpBit;
}
// The sign is the reverse of the one addCrossing takes. The fills only test whether the sum is
// zero, so this makes no difference to them.
inline int directionOf(std::uint32_t crossing) {
    return (crossing & kUpBit) != 0 ? 1 : -1;
}

TFixedPoint mapped(const TFixedPoint& p, TTransformation* transformation) {
    return transformation != nullptr ? transformation->Transform(p) : p;
}

void notifyContours(TBitmap32& bitmap, const TArrayOfArrayOfFixedPoint& contours) {
    bitmap.AreaChanged(MakeRectFromFixed(ContoursBounds(contours), rrOutside), AreaInfoRect);
}

} // namespace

TFixedRect ContoursBounds(const TArrayOfArrayOfFixedPoint& contours) {
    // Starts inside out, with the left and top edges large and the right and bottom ones negative,
    // so the first point sets all four sides. Contours without points return this inverted
    // rectangle.
    TFixedRect r{0x7F000000, 0x7F000000, static_cast<TFixed>(0x81000000u),
                 static_cast<TFixed>(0x81000000u)};
    for (const auto& contour : contours) {
        for (const auto& p : contour) {
            r.Left = std::min(r.Left, p.X);
            r.Right = std::max(r.Right, p.X);
            r.Top = std::min(r.Top, p.Y);
            r.Bottom = std::max(r.Bottom, p.Y);
        }
    }
    return r;
}

// --- plain fill ------------------------------------------------------------------------------

void FillContoursPlain(TBitmap32& bitmap, const TArrayOfArrayOfFixedPoint& contours, TColor32 color,
                       TTransformation* transformation, TPolyFillMode fillMode) {
    if (!bitmap.ReportOnly()) {
        const TRect& clip = bitmap.ClipRect();
        std::vector<std::vector<std::array<std::int64_t, 2>>> rounded;
        std::int64_t minY = INT64_MAX, maxY = INT64_MIN;
        for (const auto& contour : contours) {
            // Fewer than three points enclose no area, and skipping them also meets the
            // precondition of buildCrossings.
            if (contour.size() < 3) continue;
            auto& v = rounded.emplace_back();
            for (const auto& p : contour) {
                const TFixedPoint q = mapped(p, transformation);
                // Rounds to the nearest pixel, exact halves downwards: 1.5 is 98304, and (98304 +
                // 32767) >> 16 = 1. The x is then kept in 1/256 pixel, so that crossings along a
                // sloping edge have a fractional part.
                const std::int64_t x = (static_cast<std::int64_t>(q.X) + 32767) >> 16;
                const std::int64_t y = (static_cast<std::int64_t>(q.Y) + 32767) >> 16;
                v.push_back({x * 256, y});
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
        const std::int64_t first = std::max<std::int64_t>(minY, clip.Top);
        const std::int64_t lastClamped = std::min<std::int64_t>(maxY, clip.Bottom);
        // A shape that is flat or lies outside the clip ends here, without a change notice, as
        // nothing was drawn.
        if (rounded.empty() || first >= lastClamped || IsRectangleEmpty(clip)) return;
        // The test above uses clip.Bottom itself so that one visible row is enough. With
        // clip.Bottom = 50 and a shape from y = 49 to 60 it compares 49 with 50 and passes, and
        // last becomes 49.
        const std::int64_t last = std::min<std::int64_t>(lastClamped, clip.Bottom - 1);
        ScanlineTable table(static_cast<std::int32_t>(first), static_cast<std::int32_t>(last),
                            clip.Left * 256, clip.Right * 256 - 1);
        for (const auto& v : rounded)
            table.buildCrossings(v);
        table.finish();

        const bool opaque = AlphaOf(color) == 255;
        const std::int64_t r = clip.Right - 1;
        auto span = [&](std::int64_t a, std::int64_t b, std::int32_t y) {
            // Rounding can reach one pixel past the clip. With clip.Right = 100 a crossing is at
            // most 25599, and (25599 + 128) >> 8 = 100, which is cut to 99.
            b = std::min(b, r);
            if (b < a) return;
            const auto x1 = static_cast<std::int32_t>(a), x2 = static_cast<std::int32_t>(b);
            opaque ? bitmap.HorzLine(x1, y, x2, color) : bitmap.HorzBlendLine(x1, y, x2, color);
        };
        bitmap.BeginUpdate();
        for (std::int64_t y = first; y <= last; ++y) {
            const auto crossings = table.line(static_cast<std::int32_t>(y - first));
            const auto row = static_cast<std::int32_t>(y);
            if (fillMode == FillAlternate) {
                // First pixel not yet painted in this row. It keeps neighbouring spans from
                // blending a shared pixel twice.
                std::int64_t next = INT64_MIN;
                for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
                    const std::int64_t a = xOf(crossings[i]), b = xOf(crossings[i + 1]);
                    // Pairs less than 2/256 of a pixel apart paint nothing; this includes the
                    // doubled crossing at a peak or valley.
                    if (a >= b - 1) continue;
                    const std::int64_t from = std::max((a + 128) >> 8, next);
                    // For a = 512 and b = 2560 the span runs from pixel 2 to (2559 + 127) >> 8 =
                    // 10, end included. A following span that begins at 2560 then starts at 11.
                    const std::int64_t to = (b - 1 + 127) >> 8;
                    span(from, to, row);
                    next = std::max(next, to + 1);
                }
            } else if (!crossings.empty()) {
                // Running sum of edge directions. The stretch between two crossings is inside
                // while the sum is not zero, so two nested contours of the same direction fill
                // completely, where the alternate rule would leave a hole.
                int counter = directionOf(crossings[0]);
                for (std::size_t i = 1; i < crossings.size(); ++i) {
                    if (counter != 0)
                        span((xOf(crossings[i - 1]) + 128) >> 8, (xOf(crossings[i]) + 128) >> 8,
                             row);
                    counter += directionOf(crossings[i]);
                }
            }
        }
        bitmap.EndUpdate();
    }
    notifyContours(bitmap, contours);
}

// --- antialiased fill ------------------------------------------------------------------------

void FillContoursSmooth(TBitmap32& bitmap, const TArrayOfArrayOfFixedPoint& contours,
                        TColor32 color, TTransformation* transformation, std::uint8_t antialiasMode,
                        TPolyFillMode fillMode) {
    if (!bitmap.ReportOnly()) {
        // Modes above 4 are treated as 4, the coarsest, which keeps the index inside the table.
        const AntialiasParameters aa = kAntialias[std::min<std::uint8_t>(antialiasMode, 4)];
        const std::int32_t samples = aa.samples, shift = aa.shift, mask = samples - 1;
        const TRect& clip = bitmap.ClipRect();
        std::vector<std::vector<std::array<std::int64_t, 2>>> converted;
        std::int64_t minY = INT64_MAX, maxY = INT64_MIN;
        for (const auto& contour : contours) {
            if (contour.size() < 3) continue;
            auto& v = converted.emplace_back();
            for (const auto& p : contour) {
                const TFixedPoint q = mapped(p, transformation);
                // Converts to sample units. With 16 samples a coordinate of 1.5 is 98304, and
                // (98304 + 2047) >> 12 = 24 sixteenths of a pixel.
                const std::int64_t x = (static_cast<std::int64_t>(q.X) + 2047) >> (16 - shift);
                const std::int64_t y = (static_cast<std::int64_t>(q.Y) + 2047) >> (16 - shift);
                v.push_back({x, y});
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
        if (converted.empty() || IsRectangleEmpty(clip)) return;
        const std::int64_t first =
            std::max<std::int64_t>(minY, static_cast<std::int64_t>(clip.Top) << shift);
        // The clip is scaled to sample rows as well; the last one belongs to the pixel row just
        // above clip.Bottom.
        const std::int64_t last =
            std::min<std::int64_t>(maxY, (static_cast<std::int64_t>(clip.Bottom) << shift) - 1);
        if (first >= last) return;
        ScanlineTable table(static_cast<std::int32_t>(first), static_cast<std::int32_t>(last),
                            clip.Left << shift, (clip.Right << shift) - 1);
        for (const auto& v : converted)
            table.buildCrossings(v);
        table.finish();

        const std::int32_t count = static_cast<std::int32_t>(last - first + 1);
        const std::int32_t full = samples * (samples - 1);
        const TBlendLineEx blendRunMaster = CombineRunMasterTable[bitmap.CombineMode()];
        const TColor32 rgb = color & 0x00FFFFFFu;
        std::vector<std::int32_t> delta;
        std::vector<TColor32> run;
        // Records a change of coverage rather than filling pixels. With 16 samples, a span opening
        // at x = 37 is in pixel 2 with fraction 5, so cell 2 gains 10 and cell 3 gains 5. Summed
        // from the left, pixel 2 holds 10 and the following ones 15, until the closing crossing
        // takes the same amounts off with sign -1.
        auto addSpan = [&](std::int64_t x, int sign, std::int64_t p0) {
            const std::size_t cell = static_cast<std::size_t>((x >> shift) - p0);
            const auto fraction = static_cast<std::int32_t>(x & mask);
            delta[cell] += sign * (mask - fraction);
            delta[cell + 1] += sign * fraction;
        };
        bitmap.BeginUpdate();
        const std::int32_t firstRow = static_cast<std::int32_t>(first >> shift);
        // One past the last pixel row. For 16 samples and sample rows 20 to 40, firstRow is 1 and
        // endRow is (21 + 20 + 15) >> 4 = 3.
        const std::int32_t endRow =
            static_cast<std::int32_t>((count + first + samples - 1) >> shift);
        for (std::int32_t i = firstRow; i < endRow; ++i) {
            // Sample rows of this pixel row, counted from first and cut at both ends. With first =
            // 20 and 16 samples, pixel row 1 starts at 16 - 20 = -4, raised to 0, and ends at 11.
            const std::int64_t s0 =
                std::max<std::int64_t>((static_cast<std::int64_t>(i) << shift) - first, 0);
            const std::int64_t s1 = std::min<std::int64_t>(
                (static_cast<std::int64_t>(i) << shift) - first + samples - 1, count - 1);
            // Finds the horizontal extent of the row first, so that just the cells in use are
            // cleared and summed.
            std::int64_t x0 = INT64_MAX, x1 = INT64_MIN;
            for (std::int64_t s = s0; s <= s1; ++s) {
                const auto c = table.line(static_cast<std::int32_t>(s));
                if (c.size() < 2) continue;
                x0 = std::min(x0, xOf(c.front()));
                x1 = std::max(x1, xOf(c.back()) + samples - 1);
            }
            if (x0 > x1) continue;
            const std::int64_t p0 = x0 >> shift;
            // The extra cells leave room for the cell + 1 that addSpan writes at the rightmost
            // crossing.
            const auto n = static_cast<std::size_t>((x1 >> shift) - p0 + 2);
            if (delta.size() < n) {
                // The spare 64 cells save a new allocation when the next rows are slightly wider.
                // Both buffers grow together because they share the index k.
                delta.resize(n + 64);
                run.resize(n + 64);
            }
            std::fill_n(delta.begin(), n, 0);
            for (std::int64_t s = s0; s <= s1; ++s) {
                const auto c = table.line(static_cast<std::int32_t>(s));
                if (c.size() < 2) continue;
                if (fillMode == FillAlternate) {
                    for (std::size_t k = 0; k + 1 < c.size(); k += 2) {
                        addSpan(xOf(c[k]), 1, p0);
                        addSpan(xOf(c[k + 1]), -1, p0);
                    }
                } else {
                    // Only the steps from zero and back to zero open or close a span, so
                    // overlapping contours are not counted twice in the coverage.
                    int counter = 0;
                    for (const std::uint32_t crossing : c) {
                        const int before = counter;
                        counter += directionOf(crossing);
                        if (before == 0 && counter != 0)
                            addSpan(xOf(crossing), 1, p0);
                        else if (before != 0 && counter == 0)
                            addSpan(xOf(crossing), -1, p0);
                    }
                }
            }
            std::int32_t coverage = 0;
            for (std::size_t k = 0; k < n; ++k) {
                coverage += delta[k];
                // Coverage is limited to the full value before scaling so that the alpha stays
                // within its byte. With 16 samples a half-covered pixel has 120, and 120 * 273 >>
                // 8 = 127.
                const std::int32_t c = std::clamp(coverage, 0, full);
                run[k] = rgb | (static_cast<TColor32>(((c * aa.multiplier) >> 8) & 0xFF) << 24);
            }
            // The cells can extend past the clip on the right, so the run is cut there. On the
            // left the crossings were already limited to the clip.
            const std::int64_t length =
                std::min<std::int64_t>(static_cast<std::int64_t>(n), clip.Right - p0);
            // The run carries coverage as its alpha, and the colour's own alpha is passed
            // separately as the master alpha, so the two are combined by the blend routine.
            if (length > 0)
                blendRunMaster(run.data(), bitmap.PixelAddress(static_cast<std::int32_t>(p0), i),
                               static_cast<std::int32_t>(length), AlphaOf(color));
            ClearPackedState();
        }
        bitmap.EndUpdate();
    }
    notifyContours(bitmap, contours);
}

// --- polylines -------------------------------------------------------------------------------

void PolylineFixedClipped(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color,
                          TTransformation* transformation, bool closed) {
    const std::size_t n = points.size();
    auto rounded = [&](std::size_t i) {
        const TFixedPoint p = mapped(points[i], transformation);
        return TPoint{FixedToIntRound(p.X), FixedToIntRound(p.Y)};
    };
    // A closed contour of one point is drawn as a single pixel; an open one, like an empty
    // contour, draws nothing.
    if (n == 1 && closed) {
        const TPoint p = rounded(0);
        bitmap.BlendPixelClipped(p.X, p.Y, color);
        return;
    }
    if (n < 2) return;
    bitmap.BeginUpdate();
    bitmap.PenColor = color;
    // Kept for the closing line, so the first point is transformed once. PenColor and the pen
    // position are left changed on the bitmap.
    const TPoint start = rounded(0);
    bitmap.PenMoveTo(start.X, start.Y);
    const bool opaque = AlphaOf(color) == 255;
    auto lineTo = [&](const TPoint& p) {
        opaque ? bitmap.PenLineToClipped(p.X, p.Y) : bitmap.PenBlendLineToClipped(p.X, p.Y);
    };
    for (std::size_t i = 1; i < n; ++i)
        lineTo(rounded(i));
    if (closed) lineTo(start);
    bitmap.EndUpdate();
    bitmap.Changed();
}

void PolylineSmoothFixedClipped(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color,
                                TTransformation* transformation, bool closed) {
    // Follows the same rules for one or no points as the plain version, but the points keep their
    // fractions and are not rounded to pixels.
    const std::size_t n = points.size();
    if (n == 1 && closed) {
        const TFixedPoint p = mapped(points[0], transformation);
        bitmap.SetPixelFixedClipped(p.X, p.Y, color);
        return;
    }
    if (n < 2) return;
    bitmap.BeginUpdate();
    bitmap.PenColor = color;
    const TFixedPoint start = mapped(points[0], transformation);
    bitmap.PenMoveToFixed(start.X, start.Y);
    for (std::size_t i = 1; i < n; ++i) {
        const TFixedPoint p = mapped(points[i], transformation);
        bitmap.PenSmoothLineToFixedClipped(p.X, p.Y);
    }
    if (closed) bitmap.PenSmoothLineToFixedClipped(start.X, start.Y);
    bitmap.EndUpdate();
    bitmap.Changed();
}

void PolylinesPlain(TBitmap32& bitmap, const TArrayOfArrayOfFixedPoint& contours, TColor32 color,
                    TTransformation* transformation, bool closed) {
    for (const auto& contour : contours)
        PolylineFixedClipped(bitmap, contour, color, transformation, closed);
}

void PolylinesSmooth(TBitmap32& bitmap, const TArrayOfArrayOfFixedPoint& contours, TColor32 color,
                     TTransformation* transformation, bool closed) {
    for (const auto& contour : contours)
        PolylineSmoothFixedClipped(bitmap, contour, color, transformation, closed);
}

// --- the polygon object ----------------------------------------------------------------------

TPolygon32::TPolygon32() {
    // Establishes that points_ has at least one contour, possibly empty, which Add relies on when
    // it takes the last one.
    StartContour();
}

void TPolygon32::Add(TFixedPoint point) {
    points_.back().push_back(point);
    // The cached normals belong to the old points, and ComputeNormals would return at once if they
    // stayed.
    normals_.clear();
}

void TPolygon32::StartContour() {
    points_.emplace_back();
    normals_.clear();
}

void TPolygon32::Clear() {
    points_.clear();
    normals_.clear();
    // Add must still find a contour after clearing.
    StartContour();
}

// Fills normals_ with one unit vector per vertex, in 16.16 fixed point, for the edge that leaves
// the vertex. The vector is (dy, -dx): an edge running right gives (0, -65536), which points up. A
// cache that is not empty is taken as valid.
void TPolygon32::ComputeNormals() {
    if (!normals_.empty()) return;
    normals_.resize(points_.size());
    for (std::size_t c = 0; c < points_.size(); ++c) {
        const auto& p = points_[c];
        auto& normals = normals_[c];
        normals.resize(p.size());
        if (p.size() == 1) {
            normals[0] = {0, 0};
            continue;
        }
        float dx = 0, dy = 0;
        for (std::size_t k = 0; k < p.size(); ++k) {
            std::size_t j = k + 1;
            const bool last = j == p.size();
            if (last) j = 0;
            // An open contour's last vertex keeps the previous edge's vector.
            if (!last || Closed) {
                // The subtraction is done in 64 bits, as two far apart 32-bit coordinates would
                // overflow.
                dx = static_cast<float>(static_cast<std::int64_t>(p[j].X) - p[k].X) / 65536.0f;
                dy = static_cast<float>(static_cast<std::int64_t>(p[j].Y) - p[k].Y) / 65536.0f;
                const float length = std::sqrt(dx * dx + dy * dy);
                // Equal neighbouring points have no direction; their normal becomes (0, 0) instead
                // of a division by zero.
                if (length != 0) {
                    dx /= length;
                    dy /= length;
                }
            }
            normals[k] = {static_cast<TFixed>(std::nearbyint(dy * 65536.0f)),
                          static_cast<TFixed>(std::nearbyint(-dx * 65536.0f))};
        }
    }
}

void TPolygon32::Draw(TBitmap32& bitmap, TColor32 outlineColor, TColor32 fillColor,
                      TTransformation* transformation) {
    // The outer update bracket encloses the fill and the outline. The fill comes first so that the
    // outline lies on top of it, and a fully transparent colour skips its part.
    bitmap.BeginUpdate();
    if (Antialiased) {
        if (AlphaOf(fillColor) > 0)
            FillContoursSmooth(bitmap, points_, fillColor, transformation, AntialiasMode, FillMode);
        if (AlphaOf(outlineColor) > 0)
            PolylinesSmooth(bitmap, points_, outlineColor, transformation, Closed);
    } else {
        if (AlphaOf(fillColor) > 0)
            FillContoursPlain(bitmap, points_, fillColor, transformation, FillMode);
        if (AlphaOf(outlineColor) > 0)
            PolylinesPlain(bitmap, points_, outlineColor, transformation, Closed);
    }
    bitmap.EndUpdate();
    bitmap.Changed();
}

void TPolygon32::FillShape(TBitmap32& bitmap, TColor32 color, TTransformation* transformation) {
    bitmap.BeginUpdate();
    if (Antialiased)
        FillContoursSmooth(bitmap, points_, color, transformation, AntialiasMode, FillMode);
    else
        FillContoursPlain(bitmap, points_, color, transformation, FillMode);
    bitmap.EndUpdate();
    bitmap.Changed();
}

void TPolygon32::CopySettingsTo(TPolygon32& destination) const {
    destination.Antialiased = Antialiased;
    destination.AntialiasMode = AntialiasMode;
    destination.Closed = Closed;
    destination.FillMode = FillMode;
}

// Copies the settings together with the points and the matching normals, so the destination need
// not compute them again.
void TPolygon32::AssignTo(TPolygon32& destination) const {
    CopySettingsTo(destination);
    destination.normals_ = normals_;
    destination.points_ = points_;
}

// Returns a new polygon with its edges moved along their normals by delta, in 16.16 pixels. The
// source keeps its points, though its normal cache gets filled. An edgeSharpness near 1 lets more
// corners keep a point, and 0 cuts more of them off.
std::unique_ptr<TPolygon32> TPolygon32::Expand(TFixed delta, float edgeSharpness) {
    ComputeNormals();
    // Capping at 0.99 keeps rmin from falling to zero by sharpness alone; for a positive delta, r
    // must exceed it before r is used as a divisor.
    edgeSharpness = std::clamp(edgeSharpness, 0.0f, 0.99f);
    const auto rmin = static_cast<std::int32_t>(std::nearbyint((1 - edgeSharpness) * delta));
    auto result = std::make_unique<TPolygon32>();
    CopySettingsTo(*result);
    // Handled apart because delta is a divisor in the corner calculation below.
    if (delta == 0) {
        result->points_ = points_;
        result->normals_.clear();
        return result;
    }
    // Drops the empty contour made by the constructor, which would otherwise come first in the
    // result.
    result->points_.clear();
    for (std::size_t c = 0; c < points_.size(); ++c) {
        const auto& p = points_[c];
        // A contour of one point has no edge to move and is left out, so contour numbers can
        // differ from those of the source.
        if (p.size() <= 1) continue;
        result->StartContour();
        const auto& normals = normals_[c];
        auto scaled = [&](const TFixedPoint& n) {
            return TFixedPoint{MulDivRound(n.X, delta, 65536), MulDivRound(n.Y, delta, 65536)};
        };
        // Sums limited to the fixed-point range: a huge delta or vertex cannot overflow.
        auto add = [](std::int64_t a, std::int64_t b) {
            return static_cast<TFixed>(std::clamp<std::int64_t>(a + b, INT32_MIN, INT32_MAX));
        };
        auto offset = [&](const TFixedPoint& v, const TFixedPoint& d) {
            return TFixedPoint{add(v.X, d.X), add(v.Y, d.Y)};
        };
        for (std::size_t k = 0; k < p.size(); ++k) {
            const TFixedPoint n = scaled(normals[k]);
            // The normal of the edge arriving at this vertex; for vertex 0 it is that of the
            // closing edge.
            const TFixedPoint q = scaled(normals[k == 0 ? p.size() - 1 : k - 1]);
            const TFixedPoint& v = p[k];
            // The two ends of an open contour have one neighbouring edge each and move along that
            // edge's normal alone.
            if (!Closed && k == 0) {
                result->Add(offset(v, n));
            } else if (!Closed && k == p.size() - 1) {
                result->Add(offset(v, q));
            } else {
                // The vector a points along the bisector, and r is delta * (1 + cosine of the
                // turn). For a right angle and delta = 65536, q = (0, -65536) and n = (65536, 0)
                // give r = 65536. With sharpness 0.5 rmin is 32768, so the corner becomes one
                // point moved by (65536, -65536).
                const TFixedPoint a{add(q.X, n.X), add(q.Y, n.Y)};
                const std::int32_t r =
                    add(MulDivRound(q.X, a.X, delta), MulDivRound(q.Y, a.Y, delta));
                if (r > rmin) {
                    result->Add(
                        offset(v, {MulDivRound(a.X, delta, r), MulDivRound(a.Y, delta, r)}));
                } else {
                    // The corner turns too sharply for a single point, which would lie far out, so
                    // it is cut off with one point for each edge.
                    result->Add(offset(v, q));
                    result->Add(offset(v, n));
                }
            }
        }
    }
    // Keeps the rule that a polygon has at least one contour, even when the source had nothing to
    // widen.
    if (result->points_.empty()) result->StartContour();
    return result;
}

// Runs along each contour and back again. The way back has opposite normals, so a later Expand
// moves the two sides apart and gives the line a width.
std::unique_ptr<TPolygon32> TPolygon32::MakeOutline() {
    ComputeNormals();
    auto result = std::make_unique<TPolygon32>();
    CopySettingsTo(*result);
    result->points_.clear();
    for (const auto& contour : points_) {
        if (contour.size() <= 1) continue;
        result->StartContour();
        for (const auto& p : contour)
            result->Add(p);
        // A closed contour becomes two, one for each side, like the rims of a ring. An open one
        // stays a single contour that returns to its starting point.
        if (Closed) result->StartContour();
        for (auto it = contour.rbegin(); it != contour.rend(); ++it)
            result->Add(*it);
    }
    if (result->points_.empty()) result->StartContour();
    return result;
}

} // namespace quorvel
