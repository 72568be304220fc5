// The pointer on the live analyser's graph: a left press puts the cursor under it and, dragged,
// moves the level of the curve; a right drag draws a zoom band whose release sets a new frequency
// range; both buttons at once switch the delta readout.

#include "core/error_log.h"
#include "graphics/ui/program_cursors.h"
#include "rta/rta_engine.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_peq_editor.h"
#include "rta/ui/rta_readouts.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_view_tools.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"
#include "traces/cursor_state.h"
#include "traces/eq_trace.h"
#include "traces/graph_params.h"
#include "traces/program_traces.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace quorvel {

using namespace platform;

// On a press Qt's buttons() already includes the button that went down, so the handler looks there
// for the other one.
void TRTAGraph::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    owner_.malenMouseDown(event->button(), event->buttons(), p.x(), p.y());
}

void TRTAGraph::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    owner_.malenMouseMove(event->buttons(), p.x(), p.y(), event->modifiers());
}

// On a release buttons() no longer includes the button let go, so it tells which ones are still
// down.
void TRTAGraph::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    owner_.malenMouseUp(event->button(), event->buttons(), p.x(), p.y());
}

// The first branch that fits wins: a grabbed EQ handle comes before the labels, and the labels
// before the cursor, so a press on a handle neither moves the cursor nor arms a zoom.
void TRTA::malenMouseDown(Qt::MouseButton button, Qt::MouseButtons held, int x, int y) {
    if (!engine_ || closing_) return;
    try {
        RTACursor& c = engine_->Cursor();
        const RTASettings& s = engine_->Settings();
        const std::int32_t running = engine_->RunningMode();
        const int peq = traces_->PeqState();
        if (button == Qt::LeftButton && peq != 0) {
            // A grabbed EQ handle: its gain and frequency follow the pointer.
            c.infoShown = true;
            // Only a handle under the pointer (state 1) starts the drag; a left press during a
            // bandwidth drag (state 3) leaves that state as it is.
            if (peq == 1) traces_->SetPeqState(2);
            malen->setCursor(Qt::SizeAllCursor);
        } else if (button == Qt::RightButton && peq == 1) {
            // The grabbed section's bandwidth follows the pointer.
            traces_->SetPeqState(3);
            if (TEQTrace* eq = PEQTrace()) eq->SetDragOrigin(x);
            // The EQ cursor: the pointer moves sideways.
            malen->setCursor(ProgramCursor(kEqCursor));
        } else if (button == Qt::LeftButton &&
                   (overlayLabel_.contains(x, y) || micLabel_.contains(x, y))) {
            // A click on the overlay's or the microphone correction's name switches it.
            if (TTBCustomItem* item =
                    toolbars_->Item(overlayLabel_.contains(x, y) ? "Overlay" : "MicCorr"))
                item->Click();
        } else if (button == Qt::LeftButton) {
            c.infoShown = true;
            // The level can be dragged from the curve's own area only: the full height in the FFT
            // mode and in the transfer mode with FullAmp, otherwise the pane above upperHeight.
            if (running == kModeFFT || running == kModeTransfer || running == kModeMixed) {
                const bool whole = running == kModeFFT || (running == kModeTransfer && s.FullAmp);
                const int end = whole ? malen->height() : layout_.upperHeight;
                if (s.CanMoveTrace && y < end && !s.FullPhase) {
                    dragStartY_ = y;
                    // The offset at the press is kept, so each move works out the level from the
                    // start of the drag and rounding does not add up.
                    dragOffset_ = CurrentLevelOffset();
                    malen->setCursor(Qt::SplitVCursor);
                }
            }
            SetCursorFromMouse(x, y);
        } else if (button == Qt::RightButton) {
            // With the left button down the right one does not arm a zoom, so the moves that
            // follow draw no band.
            if (held & Qt::LeftButton) {
                c.delta = !c.delta;
                Readouts().DeltaSwitched(c.delta);
                PostMessage(Handle(), WM_VIEWCMD, kViewRepaint, 0);
            } else {
                zoomStart_ = x;
                // An end of -1 means no band yet; the move handler sets it once the pointer is
                // more than 5 pixels from the start.
                zoomEnd_ = -1;
                zoomArmed_ = true;
            }
        }
    } catch (...) {
        // An exception must not pass from an event handler into Qt's event loop, so it is reported
        // and ends here.
        ReportError("RTA mouse down");
    }
}

void TRTA::malenMouseMove(Qt::MouseButtons held, int x, int y, Qt::KeyboardModifiers modifiers) {
    if (!engine_ || closing_) return;
    const RTASettings& s = engine_->Settings();
    const std::int32_t live = engine_->LiveMode();
    TEQTrace* eq = PEQTrace();
    // The EQ drags are looked at first and return, because they use the same buttons as the zoom
    // band and the level drag below.
    if ((held & Qt::RightButton) && traces_->PeqState() == 3) {
        if (eq && eq->DragBandwidth(x)) {
            RefreshRTAPeqEditor();
            eq->Recalculate();
            drawBackground();
        }
        return;
    }
    if ((held & Qt::LeftButton) && traces_->PeqState() == 2) {
        // Both drags are called before their results are joined; inside one || expression a
        // changed gain would skip the frequency.
        const bool gain = eq && eq->DragGain(y);
        const bool frequency = eq && eq->DragFrequency(x);
        if (gain || frequency) {
            RefreshRTAPeqEditor();
            eq->Recalculate();
            PostMessage(Handle(), WM_VIEWCMD, kViewBackground, 0);
        }
        return;
    }
    if (held & Qt::RightButton) {
        // Beyond the graph's edges (over the strip beside it) the band ends at its last pixel.
        x = std::clamp(x, 0, std::max(0, malen->width() - 1));
        // In the mixed mode the band follows the pointer in the upper pane only. A start at 100
        // draws nothing up to 105 and a band from 106 on.
        const bool upper = live != kModeMixed || y < layout_.upperHeight;
        if (zoomArmed_ && !IsBandModeNumber(live) && live != kModeImpulse && upper &&
            std::abs(zoomStart_ - x) > 5) {
            zoomEnd_ = x;
            malen->update();
        }
        return;
    }
    // Moving without a button decides what the next press does: state 1 over a handle, else 0. The
    // press handler reads only this state and does no hit test of its own.
    if (held == Qt::NoButton) {
        // Over a handle of the EQ curve shown in the transfer mode: it can be grabbed.
        const int before = traces_->PeqState();
        // With a shift key held the handles are not grabbed.
        const int hit =
            eq && live == kModeTransfer && eq->GetState() == 1 && modifiers == Qt::NoModifier
                ? eq->HitTest(x, y)
                : -1;
        const bool onHandle = hit >= 0;
        traces_->SetPeqState(onHandle ? 1 : 0);
        if (onHandle) {
            malen->setCursor(Qt::SizeAllCursor);
            // The editor shows the section under the pointer.
            SelectRTAPeqBand(hit);
        } else {
            const bool between =
                layout_.splitVisible && !s.FullAmp && y >= layout_.boxTop && y <= layout_.boxBottom;
            malen->setCursor(between ? QCursor(Qt::ArrowCursor) : ProgramCursor(kCurveCursor));
        }
        // The background is drawn anew only when the pointer comes onto a handle or leaves it, not
        // for each move.
        if (traces_->PeqState() != before) PostMessage(Handle(), WM_VIEWCMD, kViewBackground, 0);
        return;
    }
    if (held & Qt::LeftButton) {
        const bool upperOnly = (live == kModeTransfer && !s.FullAmp) || live == kModeMixed;
        const int h = upperOnly ? layout_.upperHeight : malen->height();
        // dragStartY_ is -1 while no level drag runs, so a left drag that began outside the
        // curve's area moves just the cursor.
        if (!s.FullPhase && dragStartY_ >= 1) {
            const auto [bottom, top] = engine_->ValueRange(live);
            const double range = live == kModeTransfer ? top : top - bottom;
            // No result leaves the level alone, and an unchanged offset is not set again.
            if (const auto offset =
                    LevelDragOffset(dragStartY_, y, h, range, live == kModeTransfer, dragOffset_))
                if (*offset != CurrentLevelOffset()) SetLevelOffset(*offset);
        }
        SetCursorFromMouse(x, y);
    }
}

void TRTA::malenMouseUp(Qt::MouseButton button, Qt::MouseButtons held, int x, int y) {
    if (!engine_ || closing_) return;
    try {
        RTASettings& s = engine_->Settings();
        const std::int32_t live = engine_->LiveMode();
        // Letting go of any button ends the EQ state and returns, so a bandwidth drag made with
        // the right button opens no menu and sets no zoom.
        if (traces_->PeqState() != 0) {
            // The section let go: the cursor goes to its frequency.
            traces_->SetPeqState(0);
            if (TEQTrace* eq = PEQTrace())
                ProgramCursor().CursorRecord.Frequency = eq->ReleaseSection();
            malen->setCursor(ProgramCursor(kCurveCursor));
            PostMessage(Handle(), WM_VIEWCMD, kViewBackground, 0);
            return;
        }
        // A band let go beyond the graph's edges ends at its last pixel.
        const int bandX = std::clamp(x, 0, std::max(0, malen->width() - 1));
        // The same 5 pixel limit parts a zoom from a plain right click, which falls through to the
        // menu below.
        if (button == Qt::RightButton && zoomStart_ > 0 && live != kModeImpulse &&
            std::abs(zoomStart_ - bandX) > 5 && zoomArmed_) {
            // Pixels per decade on the logarithmic axis, per hertz on the linear one.
            const bool logarithmic = IsLogAxis();
            // With 900 pixels from 20 to 20000 Hz this gives 900 / 3 = 300 per decade, or 900 /
            // 19980, about 0.045, per hertz. The test on the limits comes first, as it keeps the
            // logarithm and the divisions from a zero or reversed range.
            const double ppu = !(s.FreqHigh > s.FreqLow && s.FreqLow > 0.0) ? 0.0
                               : logarithmic ? malen->width() / std::log10(s.FreqHigh / s.FreqLow)
                                             : malen->width() / (s.FreqHigh - s.FreqLow);
            if (const auto r =
                    ZoomBandRange(zoomStart_, bandX, malen->width(), ppu, s.FreqLow, logarithmic)) {
                s.FreqLow = r->low;
                s.FreqHigh = r->high;
                PostMessage(Handle(), WM_VIEWCMD, kViewLayout, 0);
            }
            // The band is cleared whether or not it gave a new range, so the next right press
            // starts afresh.
            zoomStart_ = -1;
            zoomEnd_ = -1;
            zoomArmed_ = false;
            malen->update();
        } else if (button == Qt::RightButton && !(held & Qt::LeftButton)) {
            // No band: the graph's menu.
            zoomStart_ = -1;
            zoomEnd_ = -1;
            zoomArmed_ = false;
            malen->update();
            if (graphMenu_) {
                const QPoint global = malen->mapToGlobal(QPoint(x, y));
                graphMenu_->Popup(global.x(), global.y());
            }
        } else if (button == Qt::LeftButton) {
            // Ends the level drag; the next move without a button chooses the pointer's shape
            // again.
            dragStartY_ = -1;
            malen->unsetCursor();
        }
    } catch (...) {
        ReportError("RTA mouse up");
    }
}

// A drag can run past the left edge, where x is negative; the cursor then stays where it was.
void TRTA::SetCursorFromMouse(int x, int y) {
    if (!engine_ || x < 0) return;
    RTACursor& c = engine_->Cursor();
    const RTASettings& s = engine_->Settings();
    // Cleared before the mode is looked at, so a click takes the cursor off the peak even when no
    // new position comes of it.
    c.toPeak = false;
    const std::int32_t running = engine_->RunningMode();
    if (IsBandModeNumber(running)) {
        const std::vector<RTABand>& bands = engine_->Bands();
        // Band numbers count from 1. The loop runs to the end, so on a pixel shared by the fourth
        // and fifth bands the cursor takes 5; outside the bands it keeps its band.
        for (std::size_t k = 0; k < bands.size(); ++k)
            if (x >= bands[k].leftPixel && x <= bands[k].rightPixel)
                c.band = static_cast<std::int32_t>(k + 1);
        RepaintCursor();
        return;
    }
    if (running == kModeImpulse) {
        const int w = std::max(1, malen->width());
        // The width spans half of ImpulseSize: with 1000 pixels and a size of 48000, x = 500 gives
        // 12000 and x = 1000 gives 24000.
        const auto full = [&] {
            return static_cast<std::int32_t>(std::lround(x / (2.0 * w) * s.ImpulseSize));
        };
        // A tenth of that span, centred on a quarter of ImpulseSize: with the same numbers x = 0
        // gives 10800, x = 500 gives 12000 and x = 1000 gives 13200.
        const auto tenth = [&] {
            return static_cast<std::int32_t>(
                std::lround((x - w / 2.0) * s.ImpulseSize / (20.0 * w) + s.ImpulseSize / 4.0));
        };
        // FullTime10 wins over FullTime; with neither set, the pane under the pointer picks the
        // scale, the tenth being the one from boxBottom down.
        std::int32_t pos = s.FullTime10                          ? tenth()
                           : s.FullTime || y < layout_.boxBottom ? full()
                                                                 : tenth();
        c.pos = ClampImpulseCursor(pos, s.ImpulseSize);
        PostMessage(Handle(), WM_VIEWCMD, kViewImpulseCursor, 0);
        return;
    }
    // Without live data there is nothing to put the cursor on.
    std::array<TLiveTransferLine, kLiveLines> lines;
    // The copied lines only show that there are data; the frequency comes from x and the axis
    // alone.
    if (!engine_->CopyLines(lines, 40) || !(lines[1].freq > 0.0)) return;
    if (running == kModeMixed && y >= layout_.boxTop) return;
    ProgramCursor().CursorRecord.Frequency =
        CursorFrequencyAt(x, FrequencyAxis().scale, s.FreqLow, IsLogAxis());
    c.step = 0;
    RepaintCursor();
}

} // namespace quorvel
