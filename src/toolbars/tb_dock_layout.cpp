/*
 * Lays out the windows of a dock in rows and does the rectangle arithmetic of dragging and
 * floating. ArrangeDockSlots sorts the slots, settles the row numbers, then shares out each row's
 * length and finally stacks the rows by thickness. It works on one Work record per slot, and the
 * later steps rely on the records staying in sorted order. Lengths, positions and bounds go back
 * into the caller's slots at the end. The remaining functions keep no state and depend only on
 * their arguments.
 */
#include "toolbars/tb_dock_layout.h"

#include <algorithm>
#include <climits>

namespace quorvel {
namespace {

// Scales a by b / c, rounding towards zero; the product is formed in 64 bits so that it cannot
// overflow. A zero divisor gives -1.
int mulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    return static_cast<int>((static_cast<long long>(a) * b) / c);
}

// Working copy of one slot. precSpace is the gap kept before the window, and overlap is how far
// its requested position reaches back into the window before it.
struct Work {
    TTBDockSlot* s;
    int row;     // effective row, -1 when not shown in this dock
    int origRow; // row number, also for hidden windows
    int precSpace = 0;
    int fullLen = 0;
    int minLen = 0;
    int len = 0;
    int overlap = 0;
    int pos = 0;
};

// Makes room at row j by moving the windows from index `from` on, in row j or later, down by one.
// Hidden windows move their origRow too, but their row stays -1 because j is never negative.
void shiftFrom(std::vector<Work>& w, size_t except, size_t from, int j, bool skipExcept) {
    for (size_t i = from; i < w.size(); ++i) {
        if (skipExcept && i == except) continue;
        if (w[i].origRow >= j) {
            ++w[i].origRow;
            if (w[i].row >= j) ++w[i].row;
        }
    }
}

} // namespace

TTBDockArrangement ArrangeDockSlots(std::vector<TTBDockSlot*>& order, int rowLength, bool vertical,
                                    bool limitToOneRow, bool commit) {
    (void)vertical;
    TTBDockArrangement result;
    rowLength = std::max(rowLength, 0);
    // This overwrites the requested rows even when `commit` is false.
    if (limitToOneRow)
        for (TTBDockSlot* s : order)
            s->dockRow = 0;

    // Sort by row, then position; the sort is stable so equal requests keep the list's order.
    std::vector<TTBDockSlot*> sorted = order;
    // Index of the dragged window in the list's order before sorting; the list's size means that
    // none is dragged.
    size_t draggedBefore = sorted.size();
    for (size_t i = 0; i < sorted.size(); ++i)
        if (sorted[i]->dragged) draggedBefore = i;
    std::stable_sort(sorted.begin(), sorted.end(), [](const TTBDockSlot* a, const TTBDockSlot* b) {
        return a->dockRow != b->dockRow ? a->dockRow < b->dockRow : a->dockPos < b->dockPos;
    });
    if (draggedBefore < sorted.size()) {
        auto it = std::find_if(sorted.begin(), sorted.end(),
                               [](const TTBDockSlot* s) { return s->dragged; });
        // A window dragged along its row only goes back to its old index, so its new dockPos
        // cannot change its place in the order.
        if ((*it)->positionOnly) {
            TTBDockSlot* d = *it;
            sorted.erase(it);
            sorted.insert(sorted.begin() + static_cast<long>(draggedBefore), d);
        }
    }

    int maxRow = -1;
    std::vector<Work> w;
    w.reserve(sorted.size());
    for (TTBDockSlot* s : sorted) {
        maxRow = std::max(maxRow, s->dockRow);
        w.push_back({s, s->visible ? s->dockRow : -1, s->dockRow});
    }

    // Rows of their own: first for windows dropped between rows, then for full-size windows.
    for (int pass = 0; pass < 2; ++pass) {
        for (int j = 0; j <= maxRow; ++j) {
            for (size_t i = 0; i < w.size(); ++i) {
                const bool qualifies =
                    pass == 0 ? (w[i].s->newRow && !limitToOneRow) : w[i].s->fullSize;
                if (w[i].origRow != j || !qualifies) continue;
                // Hidden windows count as company too, since origRow is compared. With A and B
                // both in row 0 and A qualifying, A keeps row 0 and B moves to row 1; the raised
                // maxRow lets the loop visit the rows pushed down.
                bool others = false;
                for (size_t k = 0; k < w.size(); ++k)
                    if (k != i && w[k].origRow == j) others = true;
                if (!others) continue;
                shiftFrom(w, i, 0, j, true);
                ++maxRow;
            }
        }
    }
    // Remove empty rows.
    for (int j = 0; j <= maxRow;) {
        bool used = false;
        for (const Work& x : w)
            used |= x.origRow == j;
        if (used) {
            ++j;
            continue;
        }
        // Closes the gap: with rows 0 and 2 in use, row 2 becomes row 1. j does not advance,
        // because the next row has just moved into its place.
        for (Work& x : w) {
            if (x.origRow > j) --x.origRow;
            if (x.row > j) --x.row;
        }
        --maxRow;
    }

    // Rows are settled in ascending order, since a row that is too long pushes windows into row j
    // + 1, which is measured in the next round.
    for (int j = 0; j <= maxRow; ++j) {
        std::vector<size_t> row;
        for (size_t i = 0; i < w.size(); ++i)
            if (w[i].row == j) row.push_back(i);
        // Measure; a window that does not fit goes to the next row with everything after it.
        int sum = 0;
        int total = 0;
        for (size_t k = 0; k < row.size(); ++k) {
            Work& x = w[row[k]];
            x.fullLen = x.s->fullLen;
            x.len = x.fullLen;
            x.minLen = std::min(x.s->minLen, x.fullLen);
            // A chevron toolbar counts with its shortest length when deciding what fits, as it can
            // be shrunk later; `total` below still adds its full length.
            sum += x.s->shrinkMode == tbsmChevron ? x.minLen : x.fullLen;
            // The first window stays however long it is, so each round places at least one. With a
            // row length of 100, two windows of 60 and 50 that are not chevron toolbars give 110,
            // and the second moves down.
            if (k > 0 && sum > rowLength && !limitToOneRow) {
                shiftFrom(w, row[k], row[k], j, false);
                ++maxRow;
                row.resize(k);
                break;
            }
            total += x.fullLen;
        }
        // Positive when the full lengths exceed the row, negative when there is room for gaps.
        int overflow = total - rowLength;

        // Requested positions.
        int cur = 0, minSum = 0, reqEnd = 0, draggedReq = 0;
        // cur is the end of the windows placed so far, reqEnd the end the previous window asked
        // for, and minSum the least room the earlier windows need. After a window of length 100 at
        // 0, a request for 130 leaves a gap of 30, while a request for 70 records an overlap of
        // 30, provided the first can shrink to 70 or less.
        for (size_t i : row) {
            Work& x = w[i];
            int req = x.s->dockPos;
            if (cur == 0 && (x.s->fullSize || x.s->stretch)) req = 0;
            if (x.s->dragged) draggedReq = req;
            req = std::max(req, minSum);
            if (req > cur) {
                if (overflow <= 0) {
                    x.precSpace = req - cur;
                    cur = req;
                }
            } else if (req < reqEnd) {
                x.overlap = reqEnd - req;
            }
            cur += x.len;
            reqEnd = req + x.len;
            minSum += x.minLen;
        }

        // Gaps: a dragged window pushes the ones before it into their gaps, the rest stay.
        size_t draggedAt = row.size();
        for (size_t k = 0; k < row.size(); ++k)
            if (w[row[k]].s->dragged) draggedAt = k;
        if (overflow < 0 && draggedAt < row.size() && draggedAt > 0) {
            int reach = 0;
            for (size_t k = 0; k < draggedAt; ++k)
                reach += w[row[k]].precSpace + w[row[k]].len;
            // How far the windows before the dragged one reach past its request. If they end at
            // 130 and it asks for 100, up to 30 is taken from their gaps, nearest first.
            int a = reach - draggedReq;
            int taken = 0;
            for (size_t k = draggedAt; k-- > 0 && a > 0;) {
                const int t = std::min(a, w[row[k]].precSpace);
                w[row[k]].precSpace -= t;
                a -= t;
                taken += t;
            }
            // The next window's gap grows by the amount taken, so it stays where it was while the
            // dragged one moves back.
            if (draggedAt + 1 < row.size()) w[row[draggedAt + 1]].precSpace += taken;
        }
        {
            int whole = 0;
            for (size_t i : row)
                whole += w[i].precSpace + w[i].len;
            // Gaps that push the row past its end are cut from the last one back. In a row of 200,
            // two windows of 80 with a gap of 70 make 230, so the gap drops to 40.
            int excess = whole - rowLength;
            for (size_t k = row.size(); k-- > 0 && excess > 0;) {
                const int t = std::min(excess, w[row[k]].precSpace);
                w[row[k]].precSpace -= t;
                excess -= t;
            }
        }

        // Too long: chevron toolbars that were dragged over give way first.
        if (overflow > 0) {
            int amount = 0;
            for (size_t k = 0; k < row.size() && overflow > 0; ++k) {
                Work& x = w[row[k]];
                if (x.s->dragged && row.size() > 1) x.s->crowded = true;
                // The overlap is the length wanted from earlier windows, never more than the row
                // lacks; what they cannot give carries over to the next window. In a row of 150, a
                // chevron toolbar of 100 that can shrink to 40, followed by a window of 80 asking
                // for position 70, has an overflow and overlap of 30 and shrinks to 70.
                amount = std::min(amount + x.overlap, overflow);
                for (size_t m = k; m-- > 0 && amount > 0;) {
                    Work& y = w[row[m]];
                    if (y.s->shrinkMode == tbsmChevron) {
                        const int give = std::min(amount, y.len - y.minLen);
                        y.len -= give;
                        overflow -= give;
                        amount -= give;
                    }
                    // Windows before the dragged one do not give way to windows after it.
                    if (y.s->dragged) break;
                }
            }
            // Still too long: shrink from the end.
            for (size_t k = row.size(); k-- > 0 && overflow > 0;) {
                Work& x = w[row[k]];
                if (x.s->shrinkMode == tbsmNone) continue;
                // A wrapping window is shortened only when it has the row to itself. If too little
                // can be given, the row runs past the dock's end.
                if (x.s->shrinkMode == tbsmWrap && row.size() > 1) continue;
                const int give = std::min(x.len - x.minLen, overflow);
                x.len -= give;
                overflow -= give;
            }
        }

        // Final positions.
        cur = 0;
        for (size_t k = 0; k < row.size(); ++k) {
            Work& x = w[row[k]];
            if (x.s->fullSize || x.s->stretch) {
                x.len += x.precSpace; // the window starts where its gap started
                x.precSpace = 0;
            }
            cur += x.precSpace;
            if (x.s->fullSize) x.len = std::max(x.len, rowLength);
            if (x.s->stretch) {
                // The next window's gap is added here and then cleared, or it would be counted
                // again when that window is placed. The last window takes the rest of the row
                // instead.
                if (k + 1 < row.size()) {
                    x.len += w[row[k + 1]].precSpace;
                    w[row[k + 1]].precSpace = 0;
                } else {
                    x.len = std::max(x.len, rowLength - cur);
                }
            }
            x.pos = cur;
            cur += x.len;
        }
    }

    // Results and rows across.
    int highest = -1;
    // Only shown windows count, so rows of hidden windows after the last shown one get no entry in
    // rowThickness.
    for (const Work& x : w)
        highest = std::max(highest, x.row);
    int rowOffset = 0;
    for (int j = 0; j <= highest; ++j) {
        int thickness = 0;
        for (Work& x : w) {
            if (x.row != j) continue;
            TTBDockSlot& s = *x.s;
            s.len = x.len;
            // A window stretched beyond its full length is not restricted; one cut from 100 to 70
            // gets 70, and crossAt is then asked for its thickness at that length.
            s.restricted = x.len >= x.fullLen ? 0 : x.len;
            s.cross = (s.shrinkMode != tbsmNone && s.restricted > 0 && s.crossAt)
                          ? s.crossAt(s.restricted)
                          : s.baseCross;
            thickness = std::max(thickness, s.cross + 2 * kDockedFrame);
        }
        // Needs a second pass because each window's bounds span the whole row, whose thickness is
        // known only after all its windows are measured.
        for (Work& x : w) {
            if (x.row != j) continue;
            TTBDockSlot& s = *x.s;
            s.bounds = vertical ? TBRect{rowOffset, x.pos, rowOffset + thickness, x.pos + x.len}
                                : TBRect{x.pos, rowOffset, x.pos + x.len, rowOffset + thickness};
        }
        result.rowThickness.push_back(thickness);
        rowOffset += thickness;
    }
    // Hidden windows keep a row number that followed the shifts above, but get no length or
    // bounds.
    for (Work& x : w) {
        x.s->effectiveRow = x.origRow;
        x.s->effectivePos = x.pos;
        if (x.row < 0) {
            x.s->len = 0;
            x.s->bounds = {};
        }
        if (commit) {
            x.s->dockRow = x.s->effectiveRow;
            x.s->dockPos = x.s->effectivePos;
        }
    }
    if (commit) order = sorted;
    result.thickness = rowOffset;
    return result;
}

// The outer quarters of a row ask for a new row and the middle half for the row itself. For a
// first row of 40, p below 10 gives a new row 0, 10 to 29 gives row 0, and from 30 on the search
// passes to the next row, whose leading part gives a new row 1. With a full-size window involved
// there is no middle, only two halves.
TTBPickedRow PickRow(const std::vector<TTBRowSize>& rows, int p, bool draggedFullSize) {
    int b = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const int s = rows[i].size;
        if (s <= 0) continue;
        const bool halved = draggedFullSize || rows[i].fullSize;
        const int h = halved ? s / 2 : s / 4;
        if (p < b + h) return {static_cast<int>(i), true};
        if (!halved && p < b + s - h) return {static_cast<int>(i), false};
        b += s;
    }
    return {static_cast<int>(rows.size()), true};
}

// The reach around the dock, 25 pixels in all per axis, is split by where the window was grabbed.
// Held at 50 of 100, ax is 12, so the cursor may be 13 pixels to the left or 12 to the right of
// the area. A vertical dock allows no such reach up or down.
bool DockHitTest(TBPoint c, const TBRect& dockArea, const TBRect& outline, TBPoint grab,
                 TBSize reference, bool verticalDock) {
    const TBRect r = dockArea.Inflate(3);
    const int ax = mulDiv(25, grab.x, reference.cx);
    const int ay = mulDiv(25, grab.y, reference.cy);
    if (!(r.left - 25 + ax <= c.x && c.x < r.right + ax)) return false;
    if (verticalDock && !(r.top <= c.y && c.y < r.bottom)) return false;
    if (!(r.top - 25 + ay <= c.y && c.y < r.bottom + ay)) return false;
    return r.Intersects(outline);
}

// The grab point is scaled to the new size: held at 50 of 100, an outline 200 wide starts 99
// pixels left of the cursor.
TBRect DragOutline(TBPoint cursor, TBSize size, TBPoint grab, TBSize reference) {
    const int left = cursor.x - mulDiv(size.cx - 1, grab.x, reference.cx);
    const int top = cursor.y - mulDiv(size.cy - 1, grab.y, reference.cy);
    return {left, top, left + size.cx, top + size.cy};
}

TBRect KeepFloatingOutlineVisible(TBRect o, const TBRect& workArea, int frame, int topNonClient) {
    // An outline wholly outside this smaller area is moved until it touches its edge, which leaves
    // frame + 4 pixels on the work area.
    const TBRect r = workArea.Inflate(-(frame + 4));
    if (o.bottom <= r.top)
        o = o.Offset(0, r.top - o.bottom);
    else if (o.top >= r.bottom)
        o = o.Offset(0, r.bottom - o.top);
    if (o.right <= r.left)
        o = o.Offset(r.left - o.right, 0);
    else if (o.left >= r.right)
        o = o.Offset(r.right - o.left, 0);
    // At least the lowest 4 pixels of the caption stay on the work area.
    const int lowestCaption = o.top + topNonClient - 4;
    // Comes last so that the caption wins over the moves above. With top -30, topNonClient 25 and
    // a work area from 0, lowestCaption is -9, so the outline moves down by 9.
    if (lowestCaption < workArea.top) o = o.Offset(0, workArea.top - lowestCaption);
    return o;
}

TBRect MoveRectOnScreen(TBRect r, const TBRect& w, bool onlyIfFullyOffscreen) {
    if (onlyIfFullyOffscreen && r.Intersects(w)) return r;
    // Right and bottom go first so that left and top have the last word: a rectangle too large for
    // the work area ends up at its top-left corner and sticks out at the other side.
    if (r.right > w.right) r = r.Offset(w.right - r.right, 0);
    if (r.bottom > w.bottom) r = r.Offset(0, w.bottom - r.bottom);
    if (r.left < w.left) r = r.Offset(w.left - r.left, 0);
    if (r.top < w.top) r = r.Offset(0, w.top - r.top);
    return r;
}

TBPoint ClampPoint(TBPoint p, const TBRect& r) {
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp
    // requires; an empty rectangle gives its left and top.
    return {std::clamp(p.x, r.left, std::max(r.left, r.right - 1)),
            std::clamp(p.y, r.top, std::max(r.top, r.bottom - 1))};
}

} // namespace quorvel
