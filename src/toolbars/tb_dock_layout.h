#pragma once

// The geometry of docks and dockable windows without any window: how a dock arranges the
// windows it holds into rows, which row a dragged window drops into, when a drag is over a dock,
// where a floating window's outline may go, and how a floating window is brought back onto the
// work area. The ui's docks and toolbars feed these with their measures.

#include "toolbars/tb_common.h"

#include <functional>
#include <vector>

namespace quorvel {

enum TTBDockPosition { dpTop, dpBottom, dpLeft, dpRight };
enum TTBDockType { dtNotDocked, dtFloating, dtTopBottom, dtLeftRight };
enum TTBShrinkMode { tbsmNone, tbsmWrap, tbsmChevron };

constexpr bool IsVerticalDock(TTBDockPosition p) {
    return p == dpLeft || p == dpRight;
}
constexpr TTBDockType DockTypeOf(bool docked, TTBDockPosition p, bool floating) {
    return floating            ? dtFloating
           : !docked           ? dtNotDocked
           : IsVerticalDock(p) ? dtLeftRight
                               : dtTopBottom;
}

// The frame a docked window draws around its client: 2 pixels on every side.
inline constexpr int kDockedFrame = 2;

// One dockable window as its dock's arrangement sees it. Lengths run along the dock's rows,
// cross sizes across them.
struct TTBDockSlot {
    // Inputs.
    bool visible = true; // a visible child of this dock
    int dockRow = 0;     // requested row
    int dockPos = -1;    // requested position along the row
    bool fullSize = false;
    bool stretch = false;
    TTBShrinkMode shrinkMode = tbsmNone;
    int fullLen = 0;           // whole length along the row, frame included
    int minLen = 0;            // shortest length it may be shrunk to, frame included
    int baseCross = 0;         // thickness across the row at full length, without the frame
    bool newRow = false;       // dropped between rows: wants a row of its own
    bool dragged = false;      // the window being dragged
    bool positionOnly = false; // dragged along its row only
    // Thickness across the row at a shorter length (a chevron or wrapping toolbar); none: the
    // base cross size stands.
    std::function<int(int len)> crossAt;

    // Results.
    int effectiveRow = -1;
    int effectivePos = 0;
    int len = 0;        // length given along the row
    int restricted = 0; // len when shorter than fullLen, else 0
    int cross = 0;      // thickness across the row without the frame
    bool crowded = false;
    TBRect bounds; // in the dock's client area
};

struct TTBDockArrangement {
    std::vector<int> rowThickness; // per effective row, frame included; 0 for hidden rows
    int thickness = 0;             // sum of the rows
};

// Arranges the windows of one dock. `order` is the dock's list in its last committed order; with
// `commit` the results become the requested rows and positions and `order` takes the sorted
// order. `rowLength` is the dock's client length along its rows.
TTBDockArrangement ArrangeDockSlots(std::vector<TTBDockSlot*>& order, int rowLength, bool vertical,
                                    bool limitToOneRow, bool commit);

// Thickness of an empty dock.
constexpr int EmptyDockThickness(bool fixAlign) {
    return fixAlign ? 1 : 0;
}

struct TTBRowSize {
    int size = 0;
    bool fullSize = false;
};
// Which row a window dropped with its centre at `p` across the dock goes to: the row index and
// whether a new row is made there.
struct TTBPickedRow {
    int row = 0;
    bool newRow = false;
};
TTBPickedRow PickRow(const std::vector<TTBRowSize>& rows, int p, bool draggedFullSize);

// Whether a drag with the cursor at `cursor` is over the dock with screen client area `dockArea`;
// `outline` is where the window would go there; `grab` and `reference` give the grab point in
// the window and the window size less one.
bool DockHitTest(TBPoint cursor, const TBRect& dockArea, const TBRect& outline, TBPoint grab,
                 TBSize reference, bool verticalDock);

// The outline of size `size` around the cursor so that the grab point keeps its place.
TBRect DragOutline(TBPoint cursor, TBSize size, TBPoint grab, TBSize reference);

// Keeps a floating outline partly on the work area: `frame` is the floating frame size and
// `topNonClient` the frame plus caption height.
TBRect KeepFloatingOutlineVisible(TBRect outline, const TBRect& workArea, int frame,
                                  int topNonClient);

// Moves a floating window's rectangle onto the work area (top-left wins); with
// `onlyIfFullyOffscreen` a rectangle that meets the work area stays.
TBRect MoveRectOnScreen(TBRect r, const TBRect& workArea, bool onlyIfFullyOffscreen);

// A point clamped into a rectangle (right and bottom exclusive).
TBPoint ClampPoint(TBPoint p, const TBRect& r);

} // namespace quorvel
