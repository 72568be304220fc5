#pragma once

// The sizes a floating toolbar steps through when the user drags an edge of its window: for each
// number of lines the narrowest width that gives it. A drag snaps to these sizes and, near the
// starting size, holds still until the mouse has moved past half way to the next one (at most
// 12 pixels).

#include "toolbars/tb_common.h"

#include <functional>
#include <vector>

namespace quorvel {

// Floating window edges, with the platform's hit codes.
enum TTBSizeEdge { tbseLeft = 10, tbseRight = 11, tbseTop = 12, tbseBottom = 15 };

// The client sizes: the one-line size first, then the narrowest width of each further line
// count. `measure(wrap)` measures the client at a wrap width (0: one line); `minWidth` is the
// view's margins, below which nothing fits.
std::vector<TBSize> FloatingClientSizes(const std::function<TBSize(int wrap)>& measure,
                                        int minWidth);

class TTBSizeStepper {
public:
    // `clientSizes` as above; `nonClient` the floating window's frame (added to each size);
    // `start` the window's rectangle when the drag begins; `leftNonClient` the left frame width.
    TTBSizeStepper(const std::vector<TBSize>& clientSizes, TBSize nonClient, TTBSizeEdge edge,
                   const TBRect& start, int leftNonClient);

    // The rectangle for the proposed one (the start with the moving side following the mouse).
    TBRect SizeChanging(const TBRect& proposed);
    // The wrap width of the last rectangle given (0 for the one-line size).
    int WrapWidth() const { return wrapWidth_; }
    const std::vector<TBSize>& Steps() const { return steps_; }
    int DistanceToSmaller() const { return toSmaller_; }
    int DistanceToLarger() const { return toLarger_; }

private:
    int along(const TBSize& s) const;
    bool horizontal() const { return edge_ == tbseLeft || edge_ == tbseRight; }

    TTBSizeEdge edge_;
    TBRect start_;
    int leftNonClient_;
    std::vector<TBSize> steps_; // outer sizes, largest first along the sizing axis
    int oneLineWidth_ = 0;
    int toSmaller_ = 0;
    int toLarger_ = 0;
    int wrapWidth_ = 0;
    bool insensitive_ = false;
    bool insensitiveShrinking_ = false;
};

} // namespace quorvel
