/*
 * Arranges toolbar windows in rows along a form's edges and lets the user drag them between docks
 * or float them in small windows of their own. A dock keeps one list of the windows that sit in it
 * or remember it and another of those now showing; ArrangeToolbars measures the slots, has the
 * rows worked out and hands the bounds back through updateFromDock. Moves between form, dock and
 * floating window go through setParentTo, which holds back both docks until lists and pointers
 * agree. A drag runs BeginDragging, then DragTo for the moves, then EndDragging, with releaseDrag
 * giving up the grabs. Per-thread state lists the floating windows, so that hooks and an
 * application-wide event filter can show, hide and raise them along with their forms.
 */
#include "toolbars/ui/tb_dock.h"

#include "toolbars/ui/tb_services.h"

#include <QApplication>
#include <QChildEvent>
#include <QCloseEvent>
#include <QCursor>
#include <QFont>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <bit>

namespace quorvel {
namespace {

// The thread's floating windows (the hooks make them follow their forms) and the window being
// dragged, if any.
struct DockThread {
    // Plain pointers that own nothing. Only setFloatingListed edits the list, and a window's
    // destructor takes the window out, so an entry does not outlive its window.
    std::vector<TTBCustomDockableWindow*> floating;
    // Set by BeginDragging and cleared by releaseDrag. The hook handler uses it to cancel a drag
    // when the form's window is hidden.
    TTBCustomDockableWindow* dragging = nullptr;
};
// Built on a thread's first call, so windows of one thread never appear in another's list.
DockThread& dockThread() {
    thread_local DockThread t;
    return t;
}

// The window manager raises a window the user clicks, the active one too: the floating windows
// over that form come back in front of it.
class FormClickWatcher : public QObject {
protected:
    // Only spontaneous presses count, those that come from the window system, so a press sent by
    // the program raises nothing. An application filter also sees events for objects that are not
    // widgets, hence the isWidgetType test before the cast. The result is false in both cases, so
    // the click still reaches its target.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((event->type() == QEvent::MouseButtonPress ||
             event->type() == QEvent::MouseButtonDblClick) &&
            event->spontaneous() && watched->isWidgetType())
            TTBCustomDockableWindow::FormClicked(static_cast<QWidget*>(watched)->window());
        return false;
    }
};

// Empty while the thread has no floating windows; setFloatingListed creates and drops the watcher.
std::unique_ptr<FormClickWatcher>& formClickWatcher() {
    thread_local std::unique_ptr<FormClickWatcher> watcher;
    return watcher;
}

// Adding a listed window or removing an unlisted one changes nothing, so callers need not know the
// present state. The click filter is installed with the first entry and removed with the last, so
// mouse events are not filtered while nothing floats.
void setFloatingListed(TTBCustomDockableWindow* w, bool listed) {
    std::vector<TTBCustomDockableWindow*>& list = dockThread().floating;
    const auto it = std::find(list.begin(), list.end(), w);
    if (listed && it == list.end()) list.push_back(w);
    if (!listed && it != list.end()) list.erase(it);
    std::unique_ptr<FormClickWatcher>& watcher = formClickWatcher();
    if (!list.empty() && !watcher && qApp) {
        watcher = std::make_unique<FormClickWatcher>();
        qApp->installEventFilter(watcher.get());
    } else if (list.empty() && watcher) {
        if (qApp) qApp->removeEventFilter(watcher.get());
        watcher.reset();
    }
}

// isAncestorOf looks only inside one window, so a form that is a window of its own matches by the
// equality test. A null form gives false, which covers a toolbar whose form is gone.
bool isOrContains(const QWidget* changed, const QWidget* form) {
    return form && (changed == form || changed->isAncestorOf(form));
}

// The events that DockHookProc acts on; a new case in its switch also needs its bit here, or the
// handler will not be called for it.
constexpr THookProcEvents kDockHookEvents = HookEvent(hkActivate) | HookEvent(hkActivateApp) |
                                            HookEvent(hkWindowPosChanged) |
                                            HookEvent(hkDestroyWindow);

// The right and bottom of a TBRect lie one past the last pixel, while QRect::right() is the last
// pixel itself. QRect(10, 0, 5, 5) becomes {10, 0, 15, 5}, where QRect::right() would have given
// 14.
TBRect toTB(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}
// The inverse of toTB: {10, 0, 15, 5} gives back a rectangle 5 wide and 5 high at (10, 0).
QRect toQ(const TBRect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// The edge a window was grabbed at: drawn as raised bars.
void drawRaised(QPainter& p, const QRect& r, const QPalette& pal) {
    p.fillRect(r, pal.color(QPalette::Button));
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    // The dark lines come second and so own the two corners they share with the light ones, top
    // right and bottom left.
    p.setPen(pal.color(QPalette::Dark));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

void drawCloseGlyph(QPainter& p, const QRect& r, const QColor& c) {
    // 8 x 8 glyph: rows 00, CC, 78, 30, 78, CC, 00, 00 (bit 7 leftmost).
    static const unsigned char rows[8] = {0x00, 0xCC, 0x78, 0x30, 0x78, 0xCC, 0x00, 0x00};
    // Centres the glyph, rounding towards the top left: in a button 11 pixels wide it starts (11 -
    // 8) / 2 = 1 pixel from the left.
    const int x0 = r.left() + (r.width() - 8) / 2;
    const int y0 = r.top() + (r.height() - 8) / 2;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (rows[y] & (0x80 >> x)) p.fillRect(x0 + x, y0 + y, 1, 1, c);
}

} // namespace

// ---------------------------------------------------------------- dock

TTBDock::TTBDock(QWidget* parent, TTBDockPosition position) : QWidget(parent), position_(position) {
    // The whole chain of parents is searched, so a dock nested deep inside a toolbar's contents is
    // refused too. The throw leaves the constructor and no dock comes into being.
    for (QWidget* p = parent; p; p = p->parentWidget())
        if (qobject_cast<TTBDock*>(p) || qobject_cast<TTBCustomDockableWindow*>(p))
            throw ETBDockError(
                "A TTBDock control cannot be placed inside a tool window or another TTBDock");
    setAutoFillBackground(true);
    applyThickness(EmptyDockThickness(fixAlign_));
}

// Windows in the list may sit here or only remember this dock, and both pointers are cleared. The
// child windows are deleted later, by the base class destructor; their own destructors then find
// no dock to report to and do not call into one that is already half gone.
TTBDock::~TTBDock() {
    for (TTBCustomDockableWindow* bar : std::vector<TTBCustomDockableWindow*>(dockList_)) {
        if (bar->lastDock_ == this) bar->lastDock_ = nullptr;
        if (bar->currentDock_ == this) bar->currentDock_ = nullptr;
    }
}

// The position decides whether the rows run across or down, so it is fixed once the dock has child
// widgets. Setting the present position again returns before that test and does not throw.
void TTBDock::SetPosition(TTBDockPosition position) {
    if (position == position_) return;
    for (QObject* c : children())
        if (c->isWidgetType())
            throw ETBDockError(
                "Cannot change Position of a TTBDock if it already contains controls");
    position_ = position;
    ArrangeToolbars();
}

// The handle length depends on this flag, so the rows are arranged anew before the windows are
// repainted with or without their handles.
void TTBDock::SetAllowDrag(bool v) {
    if (v == allowDrag_) return;
    allowDrag_ = v;
    ArrangeToolbars();
    for (TTBCustomDockableWindow* bar : visibleList_)
        bar->update();
}

void TTBDock::SetFixAlign(bool v) {
    if (v == fixAlign_) return;
    fixAlign_ = v;
    ArrangeToolbars();
}

void TTBDock::SetLimitToOneRow(bool v) {
    if (v == limitToOneRow_) return;
    limitToOneRow_ = v;
    ArrangeToolbars();
}

void TTBDock::SetBoundLines(TTBDockBoundLines v) {
    if (v == boundLines_) return;
    boundLines_ = v;
    ArrangeToolbars();
    update();
}

// The area left inside the bound lines, one pixel for each line present. A dock 30 pixels high
// with top and bottom lines gives y = 1 and height 28. Sizes are held at 0 or more, because a dock
// thinner than its lines would otherwise yield a negative one.
QRect TTBDock::ClientRect() const {
    const auto has = [this](TTBDockBoundLine l) { return (boundLines_ & BoundLine(l)) ? 1 : 0; };
    const QRect r = rect().adjusted(has(blLeft), has(blTop), -has(blRight), -has(blBottom));
    return QRect(r.topLeft(), QSize(std::max(0, r.width()), std::max(0, r.height())));
}

// The length available along a row: the height for a dock at the left or right, the width for one
// at the top or bottom.
int TTBDock::RowLength() const {
    const QRect c = ClientRect();
    return Vertical() ? c.height() : c.width();
}

// Calls nest. Until the matching EndUpdate, ArrangeToolbars only notes that it was asked.
void TTBDock::BeginUpdate() {
    ++updateCount_;
}

// Only the outermost call arranges, and only if a request came in meanwhile. A surplus call finds
// the count at 0 and does nothing.
void TTBDock::EndUpdate() {
    if (updateCount_ > 0 && --updateCount_ == 0 && arrangePending_) ArrangeToolbars();
}

// The dock list also holds windows that sit elsewhere but have this dock as their last one.
// Repeated inserts and removals are harmless, and the visible list is brought into line at the
// end, which may arrange the dock.
void TTBDock::changeDockList(bool insert, TTBCustomDockableWindow* bar) {
    const auto it = std::find(dockList_.begin(), dockList_.end(), bar);
    if (insert && it == dockList_.end()) dockList_.push_back(bar);
    if (!insert && it != dockList_.end()) dockList_.erase(it);
    visibilityChanged(bar, false);
}

// A window counts as visible here when it is a child of this dock, is meant to be visible and
// stands in the dock list. forceRemove is for a window that is leaving while it still has this
// dock as its parent, as in setParentTo, where the first test would still hold.
void TTBDock::visibilityChanged(TTBCustomDockableWindow* bar, bool forceRemove) {
    const bool belongs = !forceRemove && bar->parentWidget() == this && bar->visible_ &&
                         std::find(dockList_.begin(), dockList_.end(), bar) != dockList_.end();
    const auto it = std::find(visibleList_.begin(), visibleList_.end(), bar);
    const bool was = it != visibleList_.end();
    // Without a real change there is neither an arrangement nor a call of OnInsertRemoveBar, so
    // the handler hears of an entry or exit once even when several callers report it.
    if (belongs == was) return;
    if (belongs)
        visibleList_.push_back(bar);
    else
        visibleList_.erase(it);
    ArrangeToolbars();
    if (OnInsertRemoveBar) OnInsertRemoveBar(*this, belongs, *bar);
}

bool TTBDock::HasVisibleToolbars() const {
    return !visibleList_.empty();
}

// Turns the places the windows ended up in into the places they ask for. BeginDragging does this
// for its target docks, so that the other windows start the drag from where the user sees them.
void TTBDock::FreezePositions() {
    for (TTBCustomDockableWindow* bar : visibleList_) {
        bar->slot_.dockRow = bar->slot_.effectiveRow;
        bar->slot_.dockPos = bar->slot_.effectivePos;
    }
}

// Gives -1 for an empty dock list. A window just moved also has effective row -1 until it is
// arranged, so it does not raise the result.
int TTBDock::GetHighestRow(bool effective) const {
    int highest = -1;
    for (const TTBCustomDockableWindow* bar : dockList_)
        highest = std::max(highest, effective ? bar->slot_.effectiveRow : bar->slot_.dockRow);
    return highest;
}

// One entry for each effective row, holding the thickness of its thickest visible window and
// whether a full-size window occupies it. Sizes come from the widgets as they stand, so the result
// describes the last arrangement. With no rows placed, GetHighestRow gives -1 and the vector is
// empty.
std::vector<TTBRowSize> TTBDock::RowSizes() const {
    std::vector<TTBRowSize> rows(static_cast<size_t>(std::max(0, GetHighestRow(true) + 1)));
    for (const TTBCustomDockableWindow* bar : visibleList_) {
        const int r = bar->slot_.effectiveRow;
        // A visible window that has not been arranged yet still has row -1 and must not be used as
        // an index.
        if (r < 0 || r >= static_cast<int>(rows.size())) continue;
        const int size = Vertical() ? bar->width() : bar->height();
        rows[r].size = std::max(rows[r].size, size);
        rows[r].fullSize = rows[r].fullSize || bar->slot_.fullSize;
    }
    return rows;
}

// Measures the windows that sit here, lets ArrangeDockSlots assign rows and bounds, then moves the
// windows and sets the dock's own thickness. Moving windows and changing the thickness can cause
// resizes that ask for another arrangement; the arranging_ flag stops such a call from running
// inside this one.
void TTBDock::ArrangeToolbars() {
    if (updateCount_ > 0 || arranging_) {
        arrangePending_ = true;
        return;
    }
    arranging_ = true;
    // Runs on every way out after this point, the early return included. It also clears requests
    // noted during the pass, so the pass does not set off another one, and it makes
    // commitPositions_ last for a single pass. The return above leaves commitPositions_ set for
    // the pass that comes later.
    struct Reset {
        TTBDock* d;
        ~Reset() {
            d->arranging_ = false;
            d->arrangePending_ = false;
            d->commitPositions_ = false;
        }
    } reset{this};

    if (visibleList_.empty()) {
        applyThickness(EmptyDockThickness(fixAlign_));
        return;
    }
    std::vector<TTBDockSlot*> list;
    // A window that remembers this dock while it sits elsewhere keeps its requests for there.
    std::vector<TTBCustomDockableWindow*> here;
    for (TTBCustomDockableWindow* bar : dockList_)
        if (bar->parentWidget() == this) here.push_back(bar);
    // The list points at the slots inside the windows, so what ArrangeDockSlots writes is read
    // back from each window's slot_ further down.
    for (TTBCustomDockableWindow* bar : here)
        list.push_back(&bar->measureSlot(*this));
    const TTBDockArrangement a =
        ArrangeDockSlots(list, RowLength(), Vertical(), limitToOneRow_, commitPositions_);
    // On a commit the dock list takes over the order that the slot list has after the arrangement.
    // Windows that only remember this dock have no slot in it and are put at the end, since
    // leaving them out would drop them from the dock.
    if (commitPositions_) {
        std::vector<TTBCustomDockableWindow*> sorted;
        for (TTBDockSlot* s : list)
            for (TTBCustomDockableWindow* bar : here)
                if (&bar->slot_ == s) sorted.push_back(bar);
        for (TTBCustomDockableWindow* bar : dockList_)
            if (bar->parentWidget() != this) sorted.push_back(bar);
        dockList_ = sorted;
    }
    // Slot bounds are relative to the area inside the bound lines, so they are shifted by its
    // corner. Slots without a length are passed over and their windows keep their old geometry.
    const QPoint origin = ClientRect().topLeft();
    for (TTBCustomDockableWindow* bar : dockList_)
        if (bar->parentWidget() == this && bar->slot_.len > 0)
            bar->updateFromDock(toQ(bar->slot_.bounds).translated(origin), bar->slot_.restricted);
    // The lines across the rows add to the thickness.
    const TTBDockBoundLines across = Vertical() ? BoundLine(blLeft) | BoundLine(blRight)
                                                : BoundLine(blTop) | BoundLine(blBottom);
    // One pixel for each bound line that runs along the rows: a thickness of 26 with top and
    // bottom lines makes 28. Lines at the ends of the rows shorten RowLength instead.
    applyThickness(a.thickness + std::popcount(boundLines_ & across));
}

void TTBDock::applyThickness(int thickness) {
    // Layouts keep a bottom dock's bottom edge and a right dock's right edge in place.
    if (Vertical())
        setFixedWidth(thickness);
    else
        setFixedHeight(thickness);
}

// A new length can change how the windows wrap or shrink. A resize caused by the dock's own
// arrangement also lands here and is held off by the guard in ArrangeToolbars.
void TTBDock::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ArrangeToolbars();
}

void TTBDock::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Button));
    // Etched bound lines: shadow on the top and left, highlight on the bottom and right.
    if (!boundLines_ || !HasVisibleToolbars()) return;
    const int r = width() - 1;
    const int b = height() - 1;
    p.setPen(pal.color(QPalette::Dark));
    if (boundLines_ & BoundLine(blTop)) p.drawLine(0, 0, r, 0);
    if (boundLines_ & BoundLine(blLeft)) p.drawLine(0, 0, 0, b);
    p.setPen(pal.color(QPalette::Light));
    if (boundLines_ & BoundLine(blBottom)) p.drawLine(0, b, r, b);
    if (boundLines_ & BoundLine(blRight)) p.drawLine(r, 0, r, b);
}

// Catches a window taken out of the dock by a plain setParent. When setParentTo moves it, the
// window has already left the visible list and this call changes nothing. For a child in the
// middle of its destruction the cast gives null, as it is no longer a dockable window by then.
void TTBDock::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    if (event->type() == QEvent::ChildRemoved)
        if (auto* bar = qobject_cast<TTBCustomDockableWindow*>(event->child()))
            visibilityChanged(bar, true);
}

// The top and bottom docks span all three columns and so own the corners, while the left and right
// docks share the middle row with the central widget. The form owns the grid and the docks; the
// returned pointers are for access only. The form must not have a layout yet, because a widget
// takes only one.
TTBEdgeDocks CreateEdgeDocks(QWidget* form, QWidget* central, const QString& prefix) {
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    TTBEdgeDocks d{new TTBDock(form, dpTop), new TTBDock(form, dpBottom), new TTBDock(form, dpLeft),
                   new TTBDock(form, dpRight)};
    d.top->setObjectName(prefix + "Top");
    d.bottom->setObjectName(prefix + "Bottom");
    d.left->setObjectName(prefix + "Left");
    d.right->setObjectName(prefix + "Right");
    grid->addWidget(d.top, 0, 0, 1, 3);
    grid->addWidget(d.left, 1, 0);
    grid->addWidget(central, 1, 1);
    grid->addWidget(d.right, 1, 2);
    grid->addWidget(d.bottom, 2, 0, 1, 3);
    // Only the middle cell stretches, so spare room goes to the central widget and the docks keep
    // the thickness they set themselves.
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);
    return d;
}

// ---------------------------------------------------------------- dockable window

TTBCustomDockableWindow::TTBCustomDockableWindow(QWidget* form) : QWidget(form), form_(form) {
    setAutoFillBackground(true);
    // Paired with UninstallHookProc in the destructor, so the handler is registered for as long as
    // the window lives.
    InstallHookProc(this, DockHookProc, kDockHookEvents);
}

// The order matters. The window first leaves the thread's list and gives up its grabs, so hooks
// and mouse events no longer find it. currentDock_ is cleared before the dock is told, so the
// arrangement that follows does not lead back here through that pointer. The window then detaches
// from its floating parent before deleting it, because a widget deletes its children and would
// free this window a second time.
TTBCustomDockableWindow::~TTBCustomDockableWindow() {
    UninstallHookProc(this, DockHookProc);
    setFloatingListed(this, false);
    releaseDrag();
    if (currentDock_) {
        TTBDock* dock = currentDock_;
        currentDock_ = nullptr;
        dock->changeDockList(false, this);
    }
    if (lastDock_) lastDock_->changeDockList(false, this);
    if (floatingParent_) {
        TTBFloatingWindowParent* fp = floatingParent_;
        floatingParent_ = nullptr;
        setParent(nullptr);
        delete fp;
    }
}

// The parent test is needed because a floating parent can exist without being in use: during a
// drag it is kept while the window sits in a dock.
bool TTBCustomDockableWindow::Floating() const {
    return floatingParent_ && parentWidget() == floatingParent_;
}

// Counts only in a dock that allows dragging. A close button needs 14 pixels whatever the handle
// style is. The result depends on currentDock_, which is why measureSlot and outerSizeFor set that
// pointer for a moment to measure for another dock.
int TTBCustomDockableWindow::DragHandleLength() const {
    if (!currentDock_ || !currentDock_->AllowDrag()) return 0;
    if (closeButtonWhenDocked_) return 14;
    switch (dragHandleStyle_) {
    case dhDouble:
        return 9;
    case dhNone:
        return 0;
    case dhSingle:
        return 6;
    }
    return 0;
}

// What a docked window needs along the row beyond its contents: the frame at both ends plus the
// handle, so a single handle without a close button adds 6 to the two frame widths.
int TTBCustomDockableWindow::DockedNonClientAlong() const {
    return 2 * kDockedFrame + DragHandleLength();
}

// Covers the leading frame edge and the handle, along the top in a vertical dock and along the
// left otherwise. Without a handle it is empty and contains no point, so a press cannot start a
// drag.
QRect TTBCustomDockableWindow::HandleRect() const {
    const int h = DragHandleLength();
    if (!currentDock_ || h == 0) return {};
    return currentDock_->Vertical() ? QRect(0, 0, width(), h + kDockedFrame)
                                    : QRect(0, 0, h + kDockedFrame, height());
}

// With the 14 pixel handle the button is 14 - 3 = 11 pixels square. In a vertical dock 30 pixels
// wide its left edge is 30 - 4 - 11 + 2 = 17, near the right end of the handle. The rectangle lies
// inside HandleRect, so mouse handlers must test it first.
QRect TTBCustomDockableWindow::DockedCloseButtonRect() const {
    if (!currentDock_ || !closeButtonWhenDocked_ || !currentDock_->AllowDrag()) return {};
    const int side = DragHandleLength() - 3;
    return currentDock_->Vertical() ? QRect(width() - 4 - side + 2, 3, side, side)
                                    : QRect(3, 2, side, side);
}

// Fills in what ArrangeDockSlots needs to know about this window: full and smallest length,
// thickness and how it shrinks. Lengths include frame and handle, while baseCross is the thickness
// of the contents alone.
TTBDockSlot& TTBCustomDockableWindow::measureSlot(TTBDock& dock) {
    TTBDock* saved = currentDock_;
    const bool here = parentWidget() == &dock;
    // Measure as a window of that dock (the handle counts only there).
    currentDock_ = &dock;
    const TTBDockType type = dock.Vertical() ? dtLeftRight : dtTopBottom;
    const QSize s = ClientSizeFor(type);
    const int along = dock.Vertical() ? s.height() : s.width();
    slot_.visible = here && visible_;
    slot_.fullLen = along + DockedNonClientAlong();
    slot_.baseCross = dock.Vertical() ? s.width() : s.height();
    slot_.shrinkMode = ShrinkMode();
    // A window that does not shrink reports 0 here, so its smallest length carries no meaning.
    slot_.minLen = ShrinkMode() == tbsmNone ? 0 : MinShrinkLength(type) + DockedNonClientAlong();
    const int nc = DockedNonClientAlong();
    // The slot asks with an outer length and CrossSizeAt wants the client's, so frame and handle
    // come off: with nc = 10, a slot 200 long asks for a client of 190. nc is captured as a value
    // because currentDock_ is put back below and a later call could compute another one.
    slot_.crossAt = [this, type, nc](int len) { return CrossSizeAt(type, len - nc); };
    slot_.dragged = dragging_ && here;
    currentDock_ = saved;
    return slot_;
}

// Second half of an arrangement: takes the bounds the dock worked out and lays the contents out
// inside frame and handle. The lock keeps an Arrange call made during the layout from going back
// to the dock.
void TTBCustomDockableWindow::updateFromDock(const QRect& bounds, int restricted) {
    ++arrangeLock_;
    setGeometry(bounds);
    const int h = DragHandleLength();
    const bool vertical = currentDock_ && currentDock_->Vertical();
    QRect client = QRect(QPoint(0, 0), bounds.size())
                       .adjusted(kDockedFrame, kDockedFrame, -kDockedFrame, -kDockedFrame);
    if (vertical)
        client.setTop(client.top() + h);
    else
        client.setLeft(client.left() + h);
    // A positive restriction is an outer length and is turned into a client length; 0 stands for
    // none and must not have the frame subtracted.
    LayoutClient(client, restricted > 0 ? restricted - DockedNonClientAlong() : 0);
    --arrangeLock_;
    update();
}

// The outer size the window would have in a dock, or floating when dock is null. For the current
// dock the real size is used, so a window that is shrunk there keeps that size in the drag
// outline. A floating client of 100 x 20 with frame f and caption c gives (100 + 2f) x (20 + 2f +
// c).
QSize TTBCustomDockableWindow::outerSizeFor(TTBDock* dock) {
    if (!dock) {
        const QSize s = ClientSizeFor(dtFloating);
        return s + QSize(2 * FloatingFrame(),
                         2 * FloatingFrame() + (showCaption_ ? FloatingCaption() : 0));
    }
    if (dock == currentDock_) return size();
    TTBDock* saved = currentDock_;
    currentDock_ = dock; // the handle length of that dock
    const QSize s = ClientSizeFor(dock->Vertical() ? dtLeftRight : dtTopBottom);
    const int nc = DockedNonClientAlong();
    currentDock_ = saved;
    return dock->Vertical() ? s + QSize(2 * kDockedFrame, nc) : s + QSize(nc, 2 * kDockedFrame);
}

// While locked or without a parent it only notes the request. A docked window does not size
// itself: it asks its dock, which comes back through updateFromDock. Otherwise the window takes
// the size its contents want.
void TTBCustomDockableWindow::Arrange() {
    if (arrangeLock_ > 0 || !parentWidget()) {
        arrangePending_ = true;
        return;
    }
    arrangePending_ = false;
    if (currentDock_) {
        currentDock_->ArrangeToolbars();
        return;
    }
    const TTBDockType type = Floating() ? dtFloating : dtNotDocked;
    const QSize s = ClientSizeFor(type);
    ++arrangeLock_;
    LayoutClient(QRect(QPoint(0, 0), s), 0);
    // The floating parent is sized around the contents, then the window is placed inside it, below
    // the top frame and the caption if there is one.
    if (Floating()) {
        floatingParent_->resize(
            s + QSize(2 * FloatingFrame(),
                      2 * FloatingFrame() + (showCaption_ ? FloatingCaption() : 0)));
        setGeometry(FloatingFrame(), FloatingFrame() + (showCaption_ ? FloatingCaption() : 0),
                    s.width(), s.height());
    } else {
        resize(s);
    }
    --arrangeLock_;
}

// The one path for moving between form, dock and floating parent. Both docks are held so that each
// arranges at most once, after the lists, currentDock_ and the Qt parent agree again; an
// arrangement in between would see a window that belongs to neither or both.
void TTBCustomDockableWindow::setParentTo(QWidget* newParent) {
    if (newParent == parentWidget()) return;
    TTBDock* oldDock = currentDock_;
    auto* newDock = qobject_cast<TTBDock*>(newParent);
    if (oldDock) oldDock->BeginUpdate();
    if (newDock && newDock != oldDock) newDock->BeginUpdate();
    ++arrangeLock_;
    slot_.restricted = 0;
    // Qt hides a widget when its parent changes, which costs it the mouse grab. A drag needs the
    // grab back at the end.
    const bool keepGrab = dragging_;
    if (oldDock) {
        currentDock_ = nullptr;
        // A dock that stays the window's last dock keeps it in its list, so the window can return
        // to its place. It leaves the visible list either way.
        if (!(useLastDock_ && lastDock_ == oldDock)) oldDock->changeDockList(false, this);
        oldDock->visibilityChanged(this, true);
    }
    setParent(newParent);
    currentDock_ = newDock;
    // No row until the new parent arranges it, so the old row number is not counted among the new
    // dock's rows.
    slot_.effectiveRow = -1;
    // A floating window parent no longer in use goes (not during a drag: it may come back).
    if (floatingParent_ && newParent != floatingParent_ && !dragging_) {
        TTBFloatingWindowParent* fp = floatingParent_;
        floatingParent_ = nullptr;
        fp->deleteLater();
        fp->hide();
    }
    if (newDock) {
        // During a drag the window may pass through several docks; EndDragging records the one it
        // ends in.
        if (useLastDock_ && !dragging_) SetLastDock(newDock);
        newDock->changeDockList(true, this);
    }
    setFloatingListed(this, Floating());
    if (Floating()) floatingParent_->move(floatingPosition_);
    --arrangeLock_;
    // The lock is released first, or this would only be noted. In a dock the request waits for the
    // EndUpdate below; on the form or floating, the layout happens right here.
    Arrange();
    if (newDock && newDock != oldDock) newDock->EndUpdate();
    if (oldDock) oldDock->EndUpdate();
    updateVisibility();
    if (keepGrab && isVisible()) grabMouse();
    if (OnDockChanged) OnDockChanged(*this);
}

// A null dock puts the window directly on its form; floating is a separate step, SetFloating.
void TTBCustomDockableWindow::SetCurrentDock(TTBDock* dock) {
    if (dock)
        setParentTo(dock);
    else
        setParentTo(form_);
}

// While the window is docked and remembers docks, the current dock wins over the argument. The
// former dock drops the window from its list unless the window still sits there. Giving a dock
// turns remembering on, while null does not turn it off.
void TTBCustomDockableWindow::SetLastDock(TTBDock* dock) {
    if (useLastDock_ && currentDock_) dock = currentDock_;
    if (dock == lastDock_) return;
    TTBDock* old = lastDock_;
    lastDock_ = dock;
    if (old && old != parentWidget()) old->changeDockList(false, this);
    if (dock) {
        dock->changeDockList(true, this);
        useLastDock_ = true;
    }
}

void TTBCustomDockableWindow::SetUseLastDock(bool v) {
    // The flag must change before the call: with it still true, SetLastDock would replace the null
    // with the current dock and nothing would be forgotten.
    useLastDock_ = v;
    SetLastDock(v ? currentDock_ : nullptr);
}

// A request only: the arrangement settles the row actually taken, kept as effectiveRow. Outside a
// dock the value waits for the next docking.
void TTBCustomDockableWindow::SetDockRow(int v) {
    if (v == slot_.dockRow) return;
    slot_.dockRow = v;
    if (currentDock_) currentDock_->ArrangeToolbars();
}

void TTBCustomDockableWindow::SetDockPos(int v) {
    if (v == slot_.dockPos) return;
    slot_.dockPos = v;
    if (currentDock_) currentDock_->ArrangeToolbars();
}

void TTBCustomDockableWindow::SetFullSize(bool v) {
    if (v == slot_.fullSize) return;
    slot_.fullSize = v;
    if (currentDock_) currentDock_->ArrangeToolbars();
}

void TTBCustomDockableWindow::SetStretch(bool v) {
    if (v == slot_.stretch) return;
    slot_.stretch = v;
    if (currentDock_) currentDock_->ArrangeToolbars();
}

void TTBCustomDockableWindow::SetDragHandleStyle(TTBDragHandleStyle v) {
    if (v == dragHandleStyle_) return;
    dragHandleStyle_ = v;
    if (currentDock_) currentDock_->ArrangeToolbars();
}

// Concerns only the caption of the floating window, so a repaint is enough.
// SetCloseButtonWhenDocked changes the handle length and has to arrange the dock.
void TTBCustomDockableWindow::SetCloseButton(bool v) {
    if (v == closeButton_) return;
    closeButton_ = v;
    if (floatingParent_) floatingParent_->update();
}

void TTBCustomDockableWindow::SetCloseButtonWhenDocked(bool v) {
    if (v == closeButtonWhenDocked_) return;
    closeButtonWhenDocked_ = v;
    if (currentDock_) currentDock_->ArrangeToolbars();
}

// Only the floating size depends on the caption. A docked window picks up the change when it
// floats next, since setParentTo arranges it then.
void TTBCustomDockableWindow::SetShowCaption(bool v) {
    if (v == showCaption_) return;
    showCaption_ = v;
    if (Floating()) Arrange();
}

// Changing a window flag makes Qt hide the window, so the visibility has to be worked out and
// applied again afterwards.
void TTBCustomDockableWindow::SetFloatingMode(TTBFloatingMode v) {
    if (v == floatingMode_) return;
    floatingMode_ = v;
    if (floatingParent_) {
        floatingParent_->setWindowFlag(Qt::WindowStaysOnTopHint, v == fmOnTopOfAllForms);
    }
    updateVisibility();
}

void TTBCustomDockableWindow::SetHideWhenInactive(bool v) {
    hideWhenInactive_ = v;
    updateVisibility();
}

// visible_ is what the program wants; shouldBeVisible decides what is shown. The dock hears of it
// after the widget has changed, and OnVisibleChanged comes last, when the dock's list is up to
// date.
void TTBCustomDockableWindow::SetVisible(bool v) {
    if (v == visible_) return;
    visible_ = v;
    updateVisibility();
    if (currentDock_) currentDock_->visibilityChanged(this, false);
    if (OnVisibleChanged) OnVisibleChanged(*this);
}

// A window that does not float follows visible_ alone. One that floats on top of its form also
// needs the form visible and neither the form nor an owner further up minimized. Hiding with the
// inactive application is skipped on the offscreen platform, so windows there stay visible
// whatever the application state.
bool TTBCustomDockableWindow::shouldBeVisible() const {
    if (!visible_) return false;
    if (!Floating()) return true;
    if (floatingMode_ == fmOnTopOfParentForm) {
        if (!form_ || !form_->isVisible()) return false;
        for (const QWidget* w = form_; w; w = w->parentWidget())
            if (w->isMinimized()) return false;
    }
    if (hideWhenInactive_ && QGuiApplication::applicationState() != Qt::ApplicationActive &&
        QGuiApplication::platformName() != "offscreen")
        return false;
    return true;
}

// When floating, the window itself follows visible_ and its floating parent follows the full rule,
// so hiding with the form leaves the window's own state alone. Otherwise isHidden is compared
// rather than isVisible, because a child of a hidden form is not visible even though nobody hid
// it.
void TTBCustomDockableWindow::updateVisibility() {
    const bool v = shouldBeVisible();
    if (Floating()) {
        QWidget::setVisible(visible_);
        if (v != floatingParent_->isVisible()) {
            floatingParent_->setVisible(v);
            if (v) floatingParent_->RaiseAboveForm();
        }
        floatingParent_->UpdateCaptionState();
    } else if (v != !isHidden()) {
        QWidget::setVisible(v);
    }
}

// The position is remembered even when the window does not float; setParentTo applies it the next
// time it does.
void TTBCustomDockableWindow::SetFloatingPosition(QPoint p) {
    floatingPosition_ = p;
    if (Floating()) floatingParent_->move(p);
}

void TTBCustomDockableWindow::SetFloating(bool floating) {
    if (!floating) {
        setParentTo(form_);
        return;
    }
    if (Floating()) return;
    if (!form_)
        throw ETBDockError("Element '" + objectName().toStdString() +
                           "' hat kein übergeordnetes Fenster");
    // During a drag an earlier floating parent may still be there, and it is used again. The title
    // is copied because changeEvent passes on only later changes.
    if (!floatingParent_) floatingParent_ = new TTBFloatingWindowParent(this, form_);
    floatingParent_->setWindowTitle(windowTitle());
    setParentTo(floatingParent_);
}

// Goes through SetFloatingPosition, so the remembered position agrees with the corrected one.
void TTBCustomDockableWindow::MoveOnScreen(bool onlyIfFullyOffscreen) {
    if (!Floating()) return;
    const QRect r = floatingParent_->frameGeometry();
    const QRect work = MonitorRectOfRect(r, true);
    const TBRect moved = MoveRectOnScreen(toTB(r), toTB(work), onlyIfFullyOffscreen);
    SetFloatingPosition(QPoint(moved.left, moved.top));
}

// Switches between docked and floating. The last dock is preferred, as its list still holds the
// window's place. The default dock has no such place, so the window asks for row 0 at position -8,
// ahead of position 0. A docked window floats only if its mode permits, and is then brought onto
// the screen if it lies wholly outside.
void TTBCustomDockableWindow::DoubleClick() {
    if (!currentDock_) {
        if (lastDock_) {
            setParentTo(lastDock_);
        } else if (defaultDock_) {
            slot_.dockRow = 0;
            slot_.dockPos = -8;
            setParentTo(defaultDock_);
        }
    } else if (dockMode_ == dmCanFloat) {
        SetFloating(true);
        MoveOnScreen(true);
    }
}

bool TTBCustomDockableWindow::CanDrag() const {
    return (currentDock_ && currentDock_->AllowDrag()) || Floating();
}

// OnCloseQuery can refuse by setting its argument to false. Closing hides the window and does not
// delete it, so SetVisible can bring it back.
void TTBCustomDockableWindow::Close() {
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(*this, canClose);
    if (!canClose) return;
    SetVisible(false);
    if (OnClose) OnClose(*this);
}

void TTBCustomDockableWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Button));
    if (!currentDock_) return;
    // Frame: a raised 1-pixel edge.
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(0, 0, width() - 1, 0);
    p.drawLine(0, 0, 0, height() - 1);
    p.setPen(pal.color(QPalette::Dark));
    p.drawLine(0, height() - 1, width() - 1, height() - 1);
    p.drawLine(width() - 1, 0, width() - 1, height() - 1);
    if (!currentDock_->AllowDrag() || dragHandleStyle_ == dhNone) return;
    const bool vertical = currentDock_->Vertical();
    const int bars = dragHandleStyle_ == dhDouble ? 2 : 1;
    // Places the bars inside the handle. Each is 3 pixels thick and starts at offset + 2 + 3 * b,
    // so a plain double handle has bars at 4 and 7 and a single one has its bar at 3. With a close
    // button the offsets grow to 3 and 5, which moves the bars towards the middle of the 14 pixel
    // handle.
    const int offset = closeButtonWhenDocked_ ? (dragHandleStyle_ == dhDouble ? 3 : 5)
                                              : (dragHandleStyle_ == dhDouble ? 2 : 1);
    const int cross = (vertical ? width() : height()) - 4;
    const int inset = dragHandleStyle_ == dhSingle ? 1 : 0;
    int from = 2 + inset;
    int to = cross + 2 - inset;
    // The bars leave room for the button: in a horizontal dock they begin below it at 14, in a
    // vertical one they end 14 pixels before the right edge. For a width of 30, cross is 26 and
    // the bars stop at 26 + 4 - 14 = 16, just before the button at 17.
    if (closeButtonWhenDocked_) {
        if (!vertical)
            from = 14;
        else
            to = cross + 4 - 14;
    }
    for (int b = 0; b < bars; ++b) {
        const int at = offset + 2 + 3 * b;
        const QRect bar = vertical ? QRect(from, at, to - from, 3) : QRect(at, from, 3, to - from);
        drawRaised(p, bar, pal);
    }
    const QRect close = DockedCloseButtonRect();
    if (!close.isEmpty()) {
        if (closePressed_) drawRaised(p, close, pal);
        drawCloseGlyph(p, close.translated(closePressed_ ? 1 : 0, closePressed_ ? 1 : 0),
                       pal.color(QPalette::ButtonText));
    }
}

// The close button is tested before the handle because it lies inside it; the other way round a
// press on the button would start a drag.
void TTBCustomDockableWindow::mousePressEvent(QMouseEvent* event) {
    if (dragging_) {
        EndDragging(false); // another button ends the drag
        return;
    }
    if (Floating()) floatingParent_->MouseActivate();
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    if (DockedCloseButtonRect().contains(pos)) {
        closePressed_ = true;
        update();
        return;
    }
    if (CanDrag() && HandleRect().contains(pos)) BeginDragging(event->globalPosition().toPoint());
}

// Qt reports the second of two quick presses as a double click and not as a press, so the rule
// that another press cancels a drag has to be repeated here.
void TTBCustomDockableWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (dragging_) {
        EndDragging(false);
        return;
    }
    if (event->button() == Qt::LeftButton && CanDrag() &&
        HandleRect().contains(event->position().toPoint()))
        DoubleClick();
}

void TTBCustomDockableWindow::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) DragTo(event->globalPosition().toPoint());
}

void TTBCustomDockableWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (dragging_) {
        // The release point can differ from the last move, so the drag is brought up to date
        // before the drop.
        DragTo(event->globalPosition().toPoint());
        EndDragging(true);
        return;
    }
    // The button acts on release, and only if the pointer is still over it; moving away first
    // calls the close off.
    if (closePressed_) {
        closePressed_ = false;
        update();
        if (DockedCloseButtonRect().contains(event->position().toPoint())) Close();
    }
}

// Keys arrive here during a drag because BeginDragging grabs the keyboard. Ctrl suppresses
// docking, and running DragTo again at the last point shows its effect without waiting for the
// mouse to move.
void TTBCustomDockableWindow::keyPressEvent(QKeyEvent* event) {
    if (!dragging_) return QWidget::keyPressEvent(event);
    if (event->key() == Qt::Key_Escape) {
        EndDragging(false);
    } else if (event->key() == Qt::Key_Control) {
        ctrlHeld_ = true;
        DragTo(lastPoint_);
    }
}

void TTBCustomDockableWindow::keyReleaseEvent(QKeyEvent* event) {
    if (!dragging_) return QWidget::keyReleaseEvent(event);
    if (event->key() == Qt::Key_Control) {
        ctrlHeld_ = false;
        DragTo(lastPoint_);
    }
}

void TTBCustomDockableWindow::changeEvent(QEvent* event) {
    // A new caption (another language) reaches the floating window's caption bar at once.
    if (event->type() == QEvent::WindowTitleChange && floatingParent_)
        floatingParent_->setWindowTitle(windowTitle());
    QWidget::changeEvent(event);
}

// The form is compared by its top-level window, since the click may have landed on a widget deep
// inside it. Hidden floating windows are passed over.
void TTBCustomDockableWindow::FormClicked(QWidget* window) {
    for (TTBCustomDockableWindow* w : dockThread().floating) {
        TTBFloatingWindowParent* fp = w->floatingParent_;
        if (fp && w->form_ && fp->isVisible() && w->form_->window() == window) fp->raise();
    }
}

void TTBCustomDockableWindow::DockHookProc(THookProcEvent event, QObject* wnd,
                                           std::uintptr_t wParam, void*) {
    // Showing and hiding windows can run handlers that change the list or delete a window. The
    // walk therefore goes over a copy with guarded pointers, which turn null when their window
    // goes.
    std::vector<QPointer<TTBCustomDockableWindow>> floating;
    for (TTBCustomDockableWindow* w : dockThread().floating)
        floating.emplace_back(w);
    switch (event) {
    case hkActivate:
    case hkActivateApp:
        for (const QPointer<TTBCustomDockableWindow>& w : floating) {
            if (!w) continue;
            w->updateVisibility();
            // The window manager raises a form that is clicked or activated: its floating
            // windows come back in front of it.
            TTBFloatingWindowParent* fp = w->floatingParent_;
            // Visibility is updated for both kinds of event, but only the activation of the form's
            // own window raises the floating one. w is tested again because updateVisibility ran
            // in between.
            if (event == hkActivate && wParam && fp && w && w->form_ && fp->isVisible() &&
                wnd == w->form_->window())
                fp->RaiseAboveForm();
        }
        break;
    case hkWindowPosChanged: {
        if (!(wParam & (hkpShowWindow | hkpHideWindow | hkpFrameChanged))) break;
        const auto* changed = qobject_cast<QWidget*>(wnd);
        if (!changed) break;
        // A drag does not outlive its form's window.
        if (TTBCustomDockableWindow* d = dockThread().dragging;
            d && (wParam & hkpHideWindow) && isOrContains(changed, d->form_))
            d->EndDragging(false);
        // Only windows in this floating mode depend on the form's state; the others keep their
        // visibility.
        for (const QPointer<TTBCustomDockableWindow>& w : floating)
            if (w && w->floatingMode_ == fmOnTopOfParentForm && isOrContains(changed, w->form_))
                w->updateVisibility();
        break;
    }
    case hkDestroyWindow:
        // A window whose form is gone goes with it: no later hook event may reach it.
        for (const QPointer<TTBCustomDockableWindow>& w : floating)
            if (w && !w->form_) setFloatingListed(w, false);
        break;
    case hkGetMessage:
        break;
    }
}

// Records where the window came from, lists the places it may go to and takes the mouse and
// keyboard. It does nothing while a drag is running or when the window has no form.
void TTBCustomDockableWindow::BeginDragging(QPoint globalPoint) {
    if (dragging_ || !form_) return;
    startDock_ = currentDock_;
    savedRow_ = slot_.dockRow;
    savedPos_ = slot_.dockPos;
    slot_.positionOnly = false;
    slot_.crowded = false;
    positionOnlyRuledOut_ = false;
    dragging_ = true;
    dockThread().dragging = this;
    smoothDragging_ = smoothDrag_;
    dropTarget_ = false;
    // Settles the present positions first. startRow_ is read after the pass, so the comparisons in
    // DragTo and applyDragPosition use the row as the pass left it.
    if (currentDock_) {
        currentDock_->commitPositions_ = true;
        currentDock_->ArrangeToolbars();
        startRow_ = slot_.dockRow;
    }
    const QRect frame =
        Floating() ? floatingParent_->frameGeometry() : QRect(mapToGlobal(QPoint(0, 0)), size());
    // Where inside the window the pointer took hold, together with the largest offset inside it: a
    // frame of 100 x 26 gives a reference of 99 x 25. DragOutline receives both, because a
    // target's size can differ from that of the window grabbed.
    grab_ = globalPoint - frame.topLeft();
    reference_ = QSize(frame.width() - 1, frame.height() - 1);
    // Asked for directly, because Ctrl may have gone down before the keyboard was grabbed.
    ctrlHeld_ = QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;

    // Targets: the current dock, then the form's docks (top, bottom, left, right).
    targets_.clear();
    // A dock is a target if it allows dragging, is visible and has the bit for its position in
    // dockableTo_: position value 2 needs bit 1u << 2 = 4. Listing a dock twice is prevented
    // because the current dock is found again among the form's docks.
    auto addTarget = [this](TTBDock* d) {
        if (!d->AllowDrag() || !(dockableTo_ & (1u << d->Position())) || !d->isVisible()) return;
        for (const Target& t : targets_)
            if (t.dock == d) return;
        targets_.push_back({d, {}, {}});
    };
    if (dockMode_ == dmCannotFloatOrChangeDocks) {
        if (currentDock_) addTarget(currentDock_);
    } else {
        // Order is priority: DragTo takes the first target that fits, so the current dock wins
        // where areas overlap.
        if (currentDock_) addTarget(currentDock_);
        const QList<TTBDock*> docks = form_->findChildren<TTBDock*>();
        for (TTBDockPosition pos : {dpTop, dpBottom, dpLeft, dpRight})
            for (TTBDock* d : docks)
                if (d->Position() == pos) addTarget(d);
    }
    // Areas are in screen coordinates. Area and size are taken once, here, and are not measured
    // again while the drag lasts.
    for (Target& t : targets_) {
        t.dock->FreezePositions();
        const QRect client = t.dock->ClientRect();
        t.area = toTB(QRect(t.dock->mapToGlobal(client.topLeft()), client.size()));
        t.size = outerSizeFor(t.dock);
    }
    // Stands for floating, with no dock. It has to stay last, because DragTo picks it with
    // targets_.back().
    targets_.push_back({nullptr, {}, outerSizeFor(nullptr)});
    startPoint_ = globalPoint;
    lastPoint_ = globalPoint;
    grabMouse();
    grabKeyboard();
    // The first update docks only a window that was docked.
    allowDocking_ = Docked();
    DragTo(globalPoint);
    allowDocking_ = true;
}

// Finds the place for a pointer position: the current dock in position-only mode, else the first
// dock that is hit and accepts, else floating if the mode permits. A smooth drag moves the window
// at once; an outline drag only draws the place and records it for EndDragging.
void TTBCustomDockableWindow::DragTo(QPoint globalPoint) {
    if (!dragging_) return;
    const QPoint previous = lastPoint_;
    lastPoint_ = globalPoint;
    const TBPoint c{globalPoint.x(), globalPoint.y()};
    const TBPoint grab{grab_.x(), grab_.y()};
    const TBSize ref{reference_.width(), reference_.height()};
    const Target* hit = nullptr;
    TBRect outline;
    if (slot_.positionOnly && currentDock_) {
        for (const Target& t : targets_)
            if (t.dock == currentDock_) hit = &t;
    } else if (allowDocking_ && !ctrlHeld_) {
        for (const Target& t : targets_) {
            if (!t.dock) continue;
            const TBRect o = DragOutline(c, {t.size.width(), t.size.height()}, grab, ref);
            if (!DockHitTest(c, t.area, o, grab, ref, t.dock->Vertical())) continue;
            bool accept = true;
            // OnRequestDock may refuse the window; the search then goes on with the next dock.
            if (t.dock->OnRequestDock) t.dock->OnRequestDock(*t.dock, *this, accept);
            if (!accept) continue;
            hit = &t;
            break;
        }
    }
    if (hit) {
        outline = DragOutline(c, {hit->size.width(), hit->size.height()}, grab, ref);
        if (!smoothDragging_) {
            showDragOutline(true, hit->dock, outline);
            return;
        }
        // Position-only mode: along a crowded row of the starting dock, once moved 10 pixels.
        if (!positionOnlyRuledOut_ && !slot_.positionOnly && hit->dock == startDock_ &&
            currentDock_ == startDock_ && slot_.crowded && slot_.dockRow == startRow_) {
            // Measured to the previous point, so the mode starts one update after the limit is
            // passed. From a start at 100, a move to 108 and then 111 gives only 8; the next move
            // measures to 111, gets 11 and switches the mode on.
            const int moved = hit->dock->Vertical() ? previous.y() - startPoint_.y()
                                                    : previous.x() - startPoint_.x();
            if (std::abs(moved) >= 10) slot_.positionOnly = true;
        }
        applyDragPosition(hit->dock, outline);
        return;
    }
    // The window stays where it is. In outline mode the recorded target is cleared as well, so
    // letting go here moves nothing.
    if (dockMode_ != dmCanFloat) {
        setCursor(Qt::ForbiddenCursor);
        if (!smoothDragging_) showDragOutline(false, nullptr, {});
        return;
    }
    unsetCursor();
    const QRect work = MonitorRectOfPoint(globalPoint, true);
    // The pointer is held inside the monitor's work area first, then the outline is adjusted so
    // that part of the window, including its top band, can still be reached.
    const TBPoint cc = ClampPoint(c, toTB(work));
    const Target& f = targets_.back();
    outline = DragOutline(cc, {f.size.width(), f.size.height()}, grab, ref);
    outline = KeepFloatingOutlineVisible(outline, toTB(work), FloatingFrame(),
                                         FloatingFrame() + (showCaption_ ? FloatingCaption() : 0));
    if (!smoothDragging_) {
        showDragOutline(true, nullptr, outline);
        return;
    }
    applyDragPosition(nullptr, outline);
}

// Records the drop for EndDragging and shows it. dropToDock_ is kept beside dropDock_ because the
// dock may be destroyed before the drop: the pointer is then null, and without the flag that would
// look like a wish to float. An empty outline counts as no target and hides the frame.
void TTBCustomDockableWindow::showDragOutline(bool target, TTBDock* dock, const TBRect& outline) {
    dropTarget_ = target && outline.Width() > 0 && outline.Height() > 0;
    dropToDock_ = dock != nullptr;
    dropDock_ = dock;
    dropOutline_ = outline;
    if (!dragFrame_) dragFrame_ = std::make_unique<TTBDragFrame>();
    // One pixel for a dock, the floating frame's width for floating.
    dragFrame_->Move(dropTarget_ ? toQ(outline) : QRect(), dock ? 1 : FloatingFrame());
}

void TTBCustomDockableWindow::applyDragPosition(TTBDock* dock, const TBRect& outline) {
    if (dock) {
        const QPoint local =
            dock->mapFromGlobal(QPoint(outline.left, outline.top)) - dock->ClientRect().topLeft();
        int row = slot_.dockRow;
        bool newRow = false;
        // The row is picked by the outline's middle across the rows: in a horizontal dock, a local
        // top of 20 with a height of 26 gives 33. In position-only mode this step is left out and
        // the window keeps its row.
        if (!slot_.positionOnly) {
            const int centre = dock->Vertical() ? local.x() + outline.Width() / 2
                                                : local.y() + outline.Height() / 2;
            std::vector<TTBRowSize> rows = dock->RowSizes();
            const TTBPickedRow picked = PickRow(rows, centre, slot_.fullSize);
            row = picked.row;
            newRow = picked.newRow;
            if (newRow) positionOnlyRuledOut_ = true;
        }
        // Leaving the starting row or dock once rules out position-only mode for the rest of the
        // drag, even if the window comes back.
        if (dock != startDock_ || row != startRow_) positionOnlyRuledOut_ = true;
        slot_.dockRow = row;
        slot_.dockPos = dock->Vertical() ? local.y() : local.x();
        slot_.newRow = newRow;
        setParentTo(dock);
        // An outline drag gets here once, at the drop, so its place is committed. The moves of a
        // smooth drag are not; EndDragging commits the final one.
        if (!smoothDragging_) dock->commitPositions_ = true;
        dock->ArrangeToolbars();
        // The request for a new row holds for this arrangement only; left set, a later one would
        // see it again.
        slot_.newRow = false;
    } else {
        // The position is stored first, because setParentTo moves the floating parent to the
        // remembered position and the window would otherwise appear at its old place.
        SetFloatingPosition(QPoint(outline.left, outline.top));
        SetFloating(true);
        MoveOnScreen(true);
    }
    update();
}

void TTBCustomDockableWindow::EndDragging(bool drop) {
    if (!dragging_) return;
    // A smooth drag applied every move at once (a cancel leaves the last place); an outline
    // drag moves the window now, on a drop that has a place to go.
    if (!smoothDragging_) {
        if (dragFrame_) dragFrame_->Move({}, 0);
        if (drop && dropTarget_ && (!dropToDock_ || dropDock_))
            applyDragPosition(dropToDock_ ? dropDock_.data() : nullptr, dropOutline_);
    }
    // setParentTo does not record the last dock during a drag, so the dock the window ended in is
    // recorded now.
    if (useLastDock_ && currentDock_) SetLastDock(currentDock_);
    releaseDrag();
    // The floating parent was kept during the drag in case the window floated again. Docked now,
    // the window has no more use for it. Deletion is deferred because events for that parent may
    // still be under way.
    if (floatingParent_ && parentWidget() != floatingParent_) {
        TTBFloatingWindowParent* fp = floatingParent_;
        floatingParent_ = nullptr;
        fp->hide();
        fp->deleteLater();
    }
    // The drag overwrote the row and position requests. A window that ends outside a dock gets
    // back those from before, so it returns to its earlier place when docked again.
    if (!currentDock_) {
        slot_.dockRow = savedRow_;
        slot_.dockPos = savedPos_;
    }
    if (currentDock_) {
        currentDock_->commitPositions_ = true;
        currentDock_->ArrangeToolbars();
    }
}

// Ends the drag state without placing the window, so the destructor can use it as well. A grab is
// released only if this window still holds it, since another widget may have taken it meanwhile.
void TTBCustomDockableWindow::releaseDrag() {
    if (!dragging_) return;
    dragging_ = false;
    if (dockThread().dragging == this) dockThread().dragging = nullptr;
    slot_.positionOnly = false;
    slot_.dragged = false;
    targets_.clear();
    dropTarget_ = false;
    dragFrame_.reset();
    if (QWidget::mouseGrabber() == this) releaseMouse();
    if (QWidget::keyboardGrabber() == this) releaseKeyboard();
    unsetCursor();
}

// ---------------------------------------------------------------- floating window parent

TTBFloatingWindowParent::TTBFloatingWindowParent(TTBCustomDockableWindow* window, QWidget* form)
    : QWidget(form, Qt::Tool | Qt::FramelessWindowHint), window_(window) {
    // A window of its own still wears its form's colours and font, as the docked toolbar did,
    // and follows them when they change.
    setAttribute(Qt::WA_WindowPropagation);
    // Empty palettes and fonts set nothing of their own, so the values come from the form; the
    // propagation attribute above has to be on first, because windows do not inherit otherwise.
    setPalette(QPalette());
    setFont(QFont());
    // A toolbar with colours of its own, set on it rather than taken from its form, lends them
    // to the window that carries it, so that the frame and the bar match.
    takeToolbarsColours();
    window->installEventFilter(this);
    // Appearing must not take the keyboard from the form. Mouse tracking delivers moves without a
    // pressed button, which the sizing cursors need.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMouseTracking(true);
    if (window->FloatingMode() == fmOnTopOfAllForms) setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

TTBFloatingWindowParent::~TTBFloatingWindowParent() {
    // A sizing in progress is ended as cancelled, so the window is not left believing that it is
    // still being sized.
    if (Sizing() && window_) window_->EndSizing(false);
    // Freed with its form: the window it carries goes with it and must not free it again.
    if (window_ && window_->floatingParent_ == this) window_->floatingParent_ = nullptr;
}

// Only colours set on the toolbar itself are taken. Copying inherited ones would fix them here,
// and later changes of the form's palette would no longer show.
void TTBFloatingWindowParent::takeToolbarsColours() {
    if (window_ && window_->testAttribute(Qt::WA_SetPalette)) setPalette(window_->palette());
}

bool TTBFloatingWindowParent::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::PaletteChange) takeToolbarsColours();
    return QWidget::eventFilter(watched, event);
}

// Empty without a caption, which painting and hit tests take as not there.
QRect TTBFloatingWindowParent::CaptionRect() const {
    if (!window_->ShowCaption()) return {};
    const int f = TTBCustomDockableWindow::FloatingFrame();
    return QRect(f, f, width() - 2 * f, TTBCustomDockableWindow::FloatingCaption() - 1);
}

QRect TTBFloatingWindowParent::CloseButtonRect() const {
    if (!window_->CloseButton() || !window_->ShowCaption()) return {};
    const QRect c = CaptionRect();
    const int side = c.height();
    // A square at the right end of the caption. QRect::right() is the last pixel, hence the + 1: a
    // caption from 4 to 103 with height 18 puts the button at 104 - 18 = 86.
    return QRect(c.right() + 1 - side, c.top(), side, side);
}

QWidget* TTBFloatingWindowParent::formWindow() const {
    QWidget* form = window_ ? window_->ParentForm() : nullptr;
    return form ? form->window() : nullptr;
}

// In the mode that follows the form, the caption is active if the active window is this one or an
// owner above it. In the other modes any active window of the program will do. It repaints only
// when the state changes.
void TTBFloatingWindowParent::UpdateCaptionState() {
    QWidget* active = QApplication::activeWindow();
    // One of our menus taking the activation leaves the caption as it was.
    if (active && active->windowType() == Qt::Popup) return;
    bool activeNow = active != nullptr;
    if (activeNow && window_ && window_->FloatingMode() == fmOnTopOfParentForm && formWindow()) {
        // The caption looks active while its form's window (or this one) is: another floating
        // window counts as its own form's.
        if (auto* other = qobject_cast<TTBFloatingWindowParent*>(active); other && other != this)
            active = other->formWindow() ? other->formWindow() : active;
        activeNow = false;
        // Climbs from this window to its owners, so a form that itself belongs to another window
        // looks active along with that one.
        for (QWidget* owner = this; owner;
             owner = owner->parentWidget() ? owner->parentWidget()->window() : nullptr)
            if (owner == active) activeNow = true;
    }
    if (activeNow == captionActive_) return;
    captionActive_ = activeNow;
    update();
}

void TTBFloatingWindowParent::returnActivation(int attempt) {
    // The window manager activates the window a click lands on; a floating window does not keep
    // it: its form takes it back, so that the form's keys work. A control of the toolbar that
    // the user clicked to type into keeps it.
    if (!isActiveWindow() || !window_) return;
    QWidget* form = formWindow();
    if (!form || window_->FloatingMode() != fmOnTopOfParentForm || !window_->ActivateParent())
        return;
    // Looks from the widget under the pointer up to this window. An enabled one that takes focus
    // by click keeps the activation, as giving it back would take the keyboard from what the user
    // just clicked.
    if (QWidget* under = QApplication::widgetAt(QCursor::pos()); under && isAncestorOf(under))
        for (QWidget* w = under; w && w != this; w = w->parentWidget())
            if ((w->focusPolicy() & Qt::ClickFocus) && w->isEnabled()) return;
    if (!form->isVisible()) return;
    // Each retry goes through all the tests above again and stops if the activation has moved on.
    // The count ends the retries if the window manager keeps refusing, and the timer is tied to
    // this object, so it does not fire after its destruction.
    form->activateWindow();
    // The window manager may still be busy with the click and refuse the request: ask again
    // while this window keeps the activation.
    if (attempt < 5)
        QTimer::singleShot(100, this, [this, attempt] { returnActivation(attempt + 1); });
}

void TTBFloatingWindowParent::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Button));
    // Frame: a raised outer edge.
    drawRaised(p, rect().adjusted(0, 0, -1, -1), pal);
    const QRect caption = CaptionRect();
    if (caption.isEmpty()) return;
    const QColor bg = captionActive_ ? pal.color(QPalette::Active, QPalette::Highlight)
                                     : pal.color(QPalette::Inactive, QPalette::Dark);
    p.fillRect(caption, bg);
    QFont f = font();
    // One point smaller than the window's font but never below 6: 9 gives 8, and 6.5 gives 6. A
    // font sized in pixels reports -1 and gets 6 as well.
    f.setPointSizeF(std::max(6.0, f.pointSizeF() - 1));
    f.setBold(true);
    p.setFont(f);
    p.setPen(captionActive_ ? pal.color(QPalette::Active, QPalette::HighlightedText)
                            : pal.color(QPalette::Inactive, QPalette::Light));
    const QRect close = CloseButtonRect();
    QRect text = caption.adjusted(3, 0, -(close.isEmpty() ? 0 : close.width()) - 2, 0);
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(windowTitle(), Qt::ElideRight, text.width()));
    if (!close.isEmpty()) {
        const QRect b = close.adjusted(2, 2, -2, -2);
        p.fillRect(b, pal.color(QPalette::Button));
        drawRaised(p, b.adjusted(0, 0, -1, -1), pal);
        drawCloseGlyph(p, b.translated(closePressed_ ? 1 : 0, closePressed_ ? 1 : 0),
                       pal.color(QPalette::ButtonText));
    }
}

// Gives 0 where no sizing starts. Top and bottom are tested first, so the corners size vertically.
// With a frame of 4 and a height of 100 the top edge is y 0 to 3 and the bottom edge is 95 to 99.
int TTBFloatingWindowParent::SizingEdgeAt(QPoint pos) const {
    if (!window_ || !window_->Resizable() || !rect().contains(pos)) return 0;
    if (CaptionRect().contains(pos)) return 0;
    const int f = TTBCustomDockableWindow::FloatingFrame();
    if (pos.y() < f) return tbseTop;
    if (pos.y() >= height() - f - 1) return tbseBottom;
    if (pos.x() < f) return tbseLeft;
    if (pos.x() >= width() - f - 1) return tbseRight;
    return 0;
}

void TTBFloatingWindowParent::mousePressEvent(QMouseEvent* event) {
    if (Sizing()) {
        endSizing(false); // another button, or a second press, cancels
        return;
    }
    MouseActivate();
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    // Geometry and mouse position are kept from the press on, the latter in screen coordinates, so
    // that moving the window under the pointer does not distort the distances measured later.
    if (const int edge = SizingEdgeAt(pos); edge && window_->Floating()) {
        sizingEdge_ = edge;
        sizingStart_ = geometry();
        sizingWanted_ = sizingStart_;
        sizingMouse_ = event->globalPosition().toPoint();
        window_->BeginSizing(static_cast<TTBSizeEdge>(edge), sizingStart_);
        grabMouse();
        grabKeyboard();
        return;
    }
    if (CloseButtonRect().contains(pos)) {
        closePressed_ = true;
        update();
        return;
    }
    // The window being dragged takes the grabs itself, so later moves normally go to it and not
    // here.
    if (CaptionRect().contains(pos)) window_->BeginDragging(event->globalPosition().toPoint());
}

void TTBFloatingWindowParent::RaiseAboveForm() {
    // The window manager keeps a window above the one it belongs to: tell it which that is (the
    // form may have moved into another window since this one was made).
    if (QWidget* owner = formWindow(); owner && windowHandle() && owner->windowHandle() &&
                                       windowHandle()->transientParent() != owner->windowHandle())
        windowHandle()->setTransientParent(owner->windowHandle());
    raise();
    // A form being shown comes onto the screen after its show event, which is where the window
    // follows it: placed now it would end up under the form. Once more when that is done.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // This runs later from the event queue, when the window may have been hidden again.
            if (isVisible()) raise();
        },
        Qt::QueuedConnection);
}

void TTBFloatingWindowParent::MouseActivate() {
    raise();
    // The click does not activate the floating window (the window manager may have done so
    // already): the activation stays with, or goes back to, the parent form.
    QWidget* form = formWindow();
    if (form && window_->FloatingMode() == fmOnTopOfParentForm && window_->ActivateParent() &&
        QApplication::activeWindow() != form)
        form->activateWindow();
}

void TTBFloatingWindowParent::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && CaptionRect().contains(event->position().toPoint()) &&
        !CloseButtonRect().contains(event->position().toPoint()))
        window_->DoubleClick();
}

void TTBFloatingWindowParent::mouseMoveEvent(QMouseEvent* event) {
    if (Sizing()) {
        // The moving side follows the mouse; the window answers with one of its sizes, shown at
        // once.
        const QPoint d = event->globalPosition().toPoint() - sizingMouse_;
        // Counted from the starting rectangle each time, not from the last size: SizeChanging may
        // answer with another size than asked for, and such differences would add up.
        QRect r = sizingStart_;
        switch (sizingEdge_) {
        case tbseLeft:
            // The moving side stops at the opposite one. With left 100 and right 299, a move of
            // 250 gives min(350, 299) = 299, a width of 1 and never a negative one.
            r.setLeft(std::min(r.left() + d.x(), r.right()));
            break;
        case tbseRight:
            r.setRight(std::max(r.right() + d.x(), r.left()));
            break;
        case tbseTop:
            r.setTop(std::min(r.top() + d.y(), r.bottom()));
            break;
        default:
            r.setBottom(std::max(r.bottom() + d.y(), r.top()));
            break;
        }
        const QRect wanted = window_->SizeChanging(r);
        sizingWanted_ = wanted;
        if (!window_->SmoothDrag()) {
            // The outline shows the size; the window takes it when the button is released.
            if (!sizingFrame_) sizingFrame_ = std::make_unique<TTBDragFrame>();
            sizingFrame_->Move(wanted, TTBCustomDockableWindow::FloatingFrame());
            return;
        }
        // Sizing at the left or top also moves the corner, so the position is set first; Arrange
        // then applies the size.
        if (wanted != geometry()) window_->SetFloatingPosition(wanted.topLeft());
        window_->Arrange();
        return;
    }
    if (window_->Dragging()) {
        window_->DragTo(event->globalPosition().toPoint());
        return;
    }
    switch (SizingEdgeAt(event->position().toPoint())) {
    case tbseLeft:
    case tbseRight:
        setCursor(Qt::SizeHorCursor);
        break;
    case tbseTop:
    case tbseBottom:
        setCursor(Qt::SizeVerCursor);
        break;
    default:
        unsetCursor();
        break;
    }
}

void TTBFloatingWindowParent::keyPressEvent(QKeyEvent* event) {
    if (Sizing() && event->key() == Qt::Key_Escape) {
        endSizing(false);
        return;
    }
    if (Sizing()) return; // keys are swallowed while sizing
    // Esc gives the keyboard back to the form.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (QWidget* form = formWindow()) {
            form->activateWindow();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

// Sizing is marked as over before anything else, so a call coming in during the steps below
// returns at once. On acceptance an outline sizing takes its position and size only now, as the
// moves merely drew them. Arrange comes after EndSizing in both cases, so the final size is the
// one the window settled on there.
void TTBFloatingWindowParent::endSizing(bool accept) {
    if (!Sizing()) return;
    sizingEdge_ = 0;
    sizingFrame_.reset();
    if (QWidget::mouseGrabber() == this) releaseMouse();
    if (QWidget::keyboardGrabber() == this) releaseKeyboard();
    if (accept) {
        window_->SizeChanged();
        if (!window_->SmoothDrag()) {
            window_->SetFloatingPosition(sizingWanted_.topLeft());
            window_->Arrange();
        }
        // A window sized entirely off the screens comes back onto the nearest one.
        if (!QGuiApplication::screenAt(geometry().center()) && QGuiApplication::primaryScreen()) {
            // The limits are those of the primary screen. With a work area from 0 to 1919 and a
            // window 200 wide, a left edge at 2500 becomes 1919 - 200 = 1719. The inner max covers
            // a window larger than the screen: std::clamp needs a lower bound no greater than the
            // upper, and the window then starts at the left or top.
            const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
            QRect g = geometry();
            g.moveLeft(
                std::clamp(g.left(), work.left(), std::max(work.left(), work.right() - g.width())));
            g.moveTop(
                std::clamp(g.top(), work.top(), std::max(work.top(), work.bottom() - g.height())));
            window_->SetFloatingPosition(g.topLeft());
        }
    } else {
        // Only the position is put back here; the size follows from EndSizing(false) and the
        // Arrange after it.
        window_->SetFloatingPosition(sizingStart_.topLeft());
    }
    window_->EndSizing(accept);
    window_->Arrange();
}

void TTBFloatingWindowParent::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (Sizing()) {
        endSizing(true);
        return;
    }
    // Whichever of the two widgets receives the release, the drag ends the same way: a last
    // DragTo, then the drop.
    if (window_->Dragging()) {
        window_->DragTo(event->globalPosition().toPoint());
        window_->EndDragging(true);
        return;
    }
    if (closePressed_) {
        closePressed_ = false;
        update();
        if (CloseButtonRect().contains(event->position().toPoint())) window_->Close();
    }
}

void TTBFloatingWindowParent::closeEvent(QCloseEvent* event) {
    // Alt+F4 on a floating toolbar closes its form, not the toolbar.
    event->ignore();
    if (window_->ParentForm()) window_->ParentForm()->close();
}

bool TTBFloatingWindowParent::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        UpdateCaptionState();
    // Activated: the form takes the activation back once the events of the click that caused it
    // (a press into a control that types) have been seen.
    if (event->type() == QEvent::WindowActivate)
        QMetaObject::invokeMethod(
            this, [this] { returnActivation(); }, Qt::QueuedConnection);
    return QWidget::event(event);
}

} // namespace quorvel
