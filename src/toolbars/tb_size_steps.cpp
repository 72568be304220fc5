/*
 * Lists the sizes a wrapped client can take and snaps the drag of one window edge to them.
 * FloatingClientSizes finds the client sizes, the constructor turns such a list into outer sizes
 * sorted along the dragged axis, and SizeChanging picks one for each proposed rectangle. Each call
 * works from the starting rectangle and remembers only whether, and in which direction, the last
 * result left it.
 */
#include "toolbars/tb_size_steps.h"

#include <algorithm>

namespace quorvel {

std::vector<TBSize> FloatingClientSizes(const std::function<TBSize(int wrap)>& measure,
                                        int minWidth) {
    std::vector<TBSize> sizes{measure(0)};
    for (int i = sizes.front().cx - 1; i >= minWidth; --i) {
        const TBSize s = measure(i);
        if (s.cx > i) break;
        // If wrapping at 99 gives a width of 80, the next wrap tried is 79.
        i = s.cx; // a narrower result stands for every wrap width down to it
        // The same number of lines (the same height) narrower: keep only the narrowest.
        if (sizes.back().cy == s.cy)
            sizes.back() = s;
        else
            sizes.push_back(s);
    }
    return sizes;
}

TTBSizeStepper::TTBSizeStepper(const std::vector<TBSize>& clientSizes, TBSize nonClient,
                               TTBSizeEdge edge, const TBRect& start, int leftNonClient)
    : edge_(edge), start_(start), leftNonClient_(leftNonClient) {
    for (const TBSize& s : clientSizes)
        steps_.push_back({s.cx + nonClient.cx, s.cy + nonClient.cy});
    // Read before the sort, which can move the one-line size from the front.
    if (!steps_.empty()) oneLineWidth_ = steps_.front().cx;
    std::stable_sort(steps_.begin(), steps_.end(),
                     [this](const TBSize& a, const TBSize& b) { return along(a) > along(b); });
    const TBSize now{start.Width(), start.Height()};
    for (size_t k = 0; k < steps_.size(); ++k) {
        // A start that equals no step leaves both distances 0, so there is no holding zone.
        if (!(steps_[k] == now)) continue;
        if (k > 0) toLarger_ = std::min(12, along(steps_[k - 1]) - along(now));
        if (k + 1 < steps_.size()) toSmaller_ = std::min(12, along(now) - along(steps_[k + 1]));
        break;
    }
}

int TTBSizeStepper::along(const TBSize& s) const {
    return horizontal() ? s.cx : s.cy;
}

TBRect TTBSizeStepper::SizeChanging(const TBRect& proposed) {
    if (steps_.empty()) return start_;
    const int startLen = along({start_.Width(), start_.Height()});
    int len = along({proposed.Width(), proposed.Height()});
    const bool shrinking = len < startLen;
    // With 12 on both sides, a start of 200 holds from 189 to 211. Once the window has left the
    // start, the zone is off in that direction.
    if (!(insensitive_ && insensitiveShrinking_ == shrinking) && len > startLen - toSmaller_ &&
        len < startLen + toLarger_)
        len = startLen;

    size_t k;
    if (len >= startLen) {
        // From a start of 200 with steps 300, 200 and 150, a length of 215 grows to 300 and one of
        // 185 shrinks to 150.
        k = steps_.size() - 1;
        while (k > 0 && along(steps_[k]) < len)
            --k;
    } else {
        k = 0;
        while (k + 1 < steps_.size() && along(steps_[k]) > len)
            ++k;
    }
    const TBSize e = steps_[k];
    wrapWidth_ = e.cx == oneLineWidth_ ? 0 : e.cx - 2 * leftNonClient_;

    TBRect r = start_;
    if (horizontal()) {
        if (edge_ == tbseRight)
            r.right = r.left + e.cx;
        else
            r.left = r.right - e.cx;
        r.bottom = r.top + e.cy;
    } else {
        if (edge_ == tbseBottom)
            r.bottom = r.top + e.cy;
        else
            r.top = r.bottom - e.cy;
        r.right = r.left + e.cx;
    }
    insensitive_ = !(r == start_);
    insensitiveShrinking_ = shrinking;
    return r;
}

} // namespace quorvel
