// The pointer on the live analyser's side panel and split box: the level limit and the coherence
// threshold dragged by their markers on the right scale, and the split between magnitude and
// phase dragged by its box.

#include "core/error_log.h"
#include "dsp/coherence_thresholds.h"
#include "graphics/info_header.h"
#include "graphics/ui/paint_box32.h"
#include "rta/rta_engine.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"

#include <QEvent>
#include <QMouseEvent>

#include <cmath>

namespace quorvel {

using namespace platform;

namespace {

// Distance in pixels on either side of a marker, both ends included: a marker at 100 is caught
// from 90 to 110.
constexpr int kGrabDistance = 10;

// Hands the pointer events of a side widget to the analyser.
class SidePointerFilter final : public QObject {
public:
    // One class serves two widgets: with scale true the events go to the right scale's handlers,
    // otherwise to those of the split box. The parent widget owns the filter and deletes it with
    // itself.
    SidePointerFilter(QObject* parent, TRTA& rta, bool scale)
        : QObject(parent), rta_(rta), scale_(scale) {}
    // Press, move and release are consumed by returning true, so the widget's own mouse handlers
    // do not see them. Other events, leaving included, pass on.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The cast holds for mouse events alone, so call this just from the press, move and
        // release cases.
        const auto y = [event] {
            return static_cast<QMouseEvent*>(event)->position().toPoint().y();
        };
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(event);
            if (scale_)
                rta_.pbsrMouseDown(m->button(), m->buttons(), y(), m->globalPosition().toPoint());
            else
                rta_.pbSMMouseDown(y());
            return true;
        }
        case QEvent::MouseMove:
            // The scale gets moves without a button too and sorts them out by its drag flags. The
            // split box has no such flag for the button, so it is tested here.
            if (scale_)
                rta_.pbsrMouseMove(y());
            else if (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)
                rta_.pbSMMouseMove(y(), false);
            return true;
        case QEvent::MouseButtonRelease:
            if (scale_)
                rta_.pbsrMouseUp(y());
            else
                rta_.pbSMMouseMove(y(), true);
            return true;
        case QEvent::Leave:
            // Leaving the scale ends a drag there; the split box has no counterpart.
            if (scale_) rta_.pbsrMouseLeave();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TRTA& rta_;
    bool scale_;
};

// Hands a press on the information header to the analyser.
class HeaderPointerFilter final : public QObject {
public:
    HeaderPointerFilter(QObject* parent, TRTA& rta) : QObject(parent), rta_(rta) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* m = static_cast<QMouseEvent*>(event);
            const QPoint p = m->position().toPoint();
            rta_.pBTopMouseDown(m->button(), p.x(), p.y());
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TRTA& rta_;
};

} // namespace

// Chooses a menu by button and by place in the header, the first match winning. A right press that
// opens no menu is dropped, as are the other buttons.
void TRTA::pBTopMouseDown(Qt::MouseButton button, int x, int y) {
    if (!engine_ || !header_) return;
    const std::int32_t mode = engine_->LiveMode();
    // The press comes in header coordinates, while the menus open at a screen position.
    const QPoint global = pbTopN->mapToGlobal(QPoint(x, y));
    const auto popup = [&](const char* name) {
        if (TTBCustomItem* menu = toolbars_->Item(name)) menu->Popup(global.x(), global.y(), false);
    };
    // The header names the selected curve; the right button offers that curve's menu where it
    // pops up by itself.
    if (button == Qt::RightButton && toolbars_->SelectedTraceMenuPopsUp()) {
        popup("popSetTrace");
        return;
    }
    if (button != Qt::LeftButton) return;
    // The same four modes in which applySelection writes the marker box and the curve's name.
    const bool cursorModes =
        mode == kModeFFT || mode == kModeTransfer || mode == kModeImpedance || mode == kModeMixed;
    if (cursorModes && header_->MarkerBoxHit(x, y))
        popup("Cursormode1");
    else if (header_->TitleHit(x, y))
        popup("LabModus");
    else if ((mode == kModeFFT || mode == kModeTransfer) && x < header_->GetLeftColumnWidth() &&
             cursorInfoPopup)
        cursorInfoPopup(global);
}

void TRTA::installSidePointers() {
    pbTopN->installEventFilter(new HeaderPointerFilter(pbTopN, *this));
    // Without tracking, Qt reports moves just while a button is held. The extra moves do nothing
    // until a drag flag is set.
    pbsr->setMouseTracking(true);
    pbsr->installEventFilter(new SidePointerFilter(pbsr, *this, true));
    pbSM->installEventFilter(new SidePointerFilter(pbSM, *this, false));
    pbSM->setCursor(Qt::SplitVCursor);
}

// The graph's top in the coordinates of `w`.
int TRTA::graphTopIn(const QWidget* w) const {
    // Subtract the result from a pointer position in w to get one in the graph. With the graph at
    // 80 and w at 60 it is 20, so 120 in w is 100 in the graph. Both widgets must lie inside this
    // window, as mapTo requires.
    return malen->mapTo(this, QPoint(0, 0)).y() - w->mapTo(this, QPoint(0, 0)).y();
}

void TRTA::pbsrMouseDown(Qt::MouseButton button, Qt::MouseButtons held, int y, QPoint global) {
    if (!engine_) return;
    const std::int32_t running = engine_->RunningMode();
    // Another button in the transfer mode offers the coherence span at the pointer.
    if (button != Qt::LeftButton) {
        if (running == kModeTransfer)
            if (TTBCustomItem* span = toolbars_->Item("subCorRange"))
                span->Popup(global.x(), global.y(), false);
        return;
    }
    const tCor* cor = Cor();
    // A negative marker position means there is nothing to grab. The level limit needs the left
    // button held alone. The coherence handle must be switched on, and its threshold table must
    // exist and not be the default one.
    if (running == kModeFFT && held == Qt::LeftButton && LevelLimitMarkerY() >= 0 &&
        std::abs(y - LevelLimitMarkerY()) <= kGrabDistance) {
        levelDrag_ = true;
        pbsr->setCursor(Qt::SplitVCursor);
    } else if (running == kModeTransfer && engine_->Settings().ShowCorrHandle && cor &&
               !cor->IsDefault() && CoherenceHandleY() >= 0 &&
               std::abs(y - CoherenceHandleY()) <= kGrabDistance) {
        coherenceDrag_ = true;
        pbsr->setCursor(Qt::SplitVCursor);
    }
}

void TRTA::pbsrMouseMove(int y) {
    if (levelDrag_) DragLevelLimit(y);
    if (coherenceDrag_) DragCoherenceThreshold(y);
}

void TRTA::pbsrMouseUp(int y) {
    // The last position is applied before the drag flags are cleared; the other way round, it
    // would be lost.
    pbsrMouseMove(y);
    pbsrMouseLeave();
}

void TRTA::pbsrMouseLeave() {
    levelDrag_ = false;
    coherenceDrag_ = false;
    pbsr->unsetCursor();
}

void TRTA::DragLevelLimit(int y) {
    if (!engine_) return;
    const std::int32_t mode = engine_->LiveMode();
    // The range comes as bottom and top, but the conversion wants the top and the span.
    const auto [bottom, top] = engine_->ValueRange(mode);
    const auto limit = LevelLimitFromDrag(y - graphTopIn(pbsr), malen->height(), top, top - bottom);
    // No result or an unchanged limit ends here, which saves a redraw for moves that do not alter
    // the value.
    if (!limit || *limit == engine_->Settings().LevelLimit) return;
    // The limit is kept in the settings and in the analyser's data, and both must be set together
    // to agree.
    engine_->Settings().LevelLimit = *limit;
    engine_->Data().setLevelLimit(*limit);
    pbsr->update();
    PostMessage(Handle(), WM_VIEWCMD, kViewBackground, 0);
}

void TRTA::DragCoherenceThreshold(int y) {
    if (!engine_) return;
    tCor* cor = Cor();
    // Measured against the height of the coherence area, not that of the whole graph as with the
    // level limit.
    const auto percent = CoherencePercentFromDrag(y - graphTopIn(pbsr), layout_.coherenceHeight,
                                                  engine_->Settings().CoherenceRange);
    if (!percent || !cor || cor->GetPercent() == *percent) return;
    cor->SetPercent(*percent);
    // The table is fetched anew after the change, so that thresholds_ matches the new percentage
    // before the posted redraws run.
    thresholds_ = CorTable();
    PostMessage(Handle(), WM_VIEWCMD, kViewRightScale, 0);
    PostMessage(Handle(), WM_VIEWCMD, kViewRepaint, 0);
}

void TRTA::pbSMMouseDown(int y) {
    // Remembers where inside the box the press fell, so the box does not jump to the pointer. A
    // negative value means that no drag is running.
    splitPressY_ = y;
}

void TRTA::pbSMMouseMove(int y, bool release) {
    // With a box 10 high, pressed at 3 and the pointer now at 23, the line below gives 23 + 5 - 3
    // = 25: the middle at 5 moved by 20.
    if (!engine_ || splitPressY_ < 0) return;
    // The box's middle follows the pointer.
    const int inGraph = pbSM->mapTo(malen, QPoint(0, y + pbSM->height() / 2 - splitPressY_)).y();
    const std::int32_t mode = engine_->LiveMode();
    const double fraction = SplitFractionAt(inGraph, malen->height());
    // Cleared before the comparison below, so a release that leaves the split unchanged still ends
    // the drag.
    if (release) splitPressY_ = -1;
    if (fraction == engine_->SplitFraction(mode)) return;
    engine_->SetSplitFraction(mode, fraction);
    PostMessage(Handle(), WM_VIEWCMD, kViewLayout, 0);
}

} // namespace quorvel
