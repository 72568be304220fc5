/*
 * Puts an item view on a dockable window and feeds it mouse, keys and layout. The toolbar owns the
 * root item and the chevron, while its client widget owns the view that shows them, so the client
 * has to be freed first. A press on the client, or a key caught by the message hook, selects a
 * viewer and enters the toolbar loop, which TTBModalHandler runs. Sizes come from measure(), which
 * sets orientation and limits on the live view; LayoutClient therefore measures again with the
 * final values. Either loop can free the toolbar, so code after it must not touch members.
 */
#include "toolbars/ui/tb_toolbar.h"

#include "toolbars/ui/tb_popup.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace quorvel {
namespace {

// The thread's toolbars that take keys, newest first.
std::vector<TTBToolbar*>& keyToolbars() {
    // Holds plain pointers: updateKeyHook enters and removes them, and the destructor has to go
    // through it before the toolbar is gone.
    thread_local std::vector<TTBToolbar*> list;
    return list;
}

} // namespace

// ---------------------------------------------------------------- chevron

TTBChevronItem::TTBChevronItem(TTBToolbar& toolbar) : toolbar_(&toolbar) {
    SetItemStyle(ItemStyle() | isSubmenu | isNoAutoOpen);
}

std::unique_ptr<TTBItemViewer> TTBChevronItem::CreateViewer(TTBView& view, int groupLevel) {
    return std::make_unique<TTBChevronItemViewer>(view, *this, groupLevel);
}

// The chevron's items are those of the toolbar's own view, so its popup is pointed there instead
// of at children of the chevron.
TTBView* TTBChevronItem::ChevronParentView() {
    return &toolbar_->View();
}

TTBToolbarView::TTBToolbarView(TTBCustomItem* root, TTBViewWindow* window, TTBToolbar& toolbar)
    : TTBView(nullptr, root, window, tvkToolbar, true), toolbar_(&toolbar) {}

// Reads the toolbar's chevron without a check, so the toolbar creates the chevron before this view
// and frees it after.
TTBCustomItem* TTBToolbarView::ChevronItem() const {
    return &toolbar_->Chevron();
}

// ---------------------------------------------------------------- client

TTBToolbarClient::TTBToolbarClient(TTBToolbar& toolbar)
    : QWidget(&toolbar), TTBWidgetViewWindow(this, QPoint(0, 0), QApplication::font()),
      toolbar_(&toolbar) {
    // Without tracking, Qt sends moves only while a button is down, and the item under the mouse
    // would not become hot.
    setMouseTracking(true);
}

TTBToolbarClient::~TTBToolbarClient() {
    // The view has this client as its window, so it goes while the client is still whole.
    view_.reset();
}

void TTBToolbarClient::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    TTBPaintContext ctx{palette(), font(), toolbar_->Floating(), palette().color(QPalette::Button)};
    PaintViewers(p, *view_, event->rect(), ctx);
}

void TTBToolbarClient::mousePressEvent(QMouseEvent* event) {
    // Done before the button is looked at, so a press with the right or middle button activates a
    // floating toolbar too.
    if (toolbar_->Floating()) toolbar_->FloatingParent()->MouseActivate();
    if (event->button() != Qt::LeftButton) return;
    // A press on a control of the toolbar (a label, a panel, a paint box) is the control's, even
    // when the control let it pass on: its release and double click follow to it, so neither a
    // toolbar loop nor a drag may take the mouse away from it.
    if (childAt(event->position().toPoint())) {
        event->accept();
        return;
    }
    const QPoint g = event->globalPosition().toPoint();
    // The view takes screen coordinates, not the client's own.
    view_->UpdateSelection({g.x(), g.y()}, true);
    TTBItemViewer* v = view_->Selected();
    if (!v || (v->Item().ItemStyle() & isClicksTransparent)) {
        // Empty space drags the toolbar like its handle.
        if (toolbar_->CanDrag()) toolbar_->BeginDragging(g);
        return;
    }
    // Left for RunToolbarLoop, which hands the position to the modal handler; both must be set
    // before the loop starts.
    pressPosition_ = g;
    pressed_ = true;
    // Returns only when the loop is over. The toolbar may have been freed in it, so nothing of
    // this object may be used below.
    view_->EnterToolbarLoop(etMouseDown);
}

void TTBToolbarClient::mouseMoveEvent(QMouseEvent* event) {
    // A drag begun on empty space gets its moves here, and they must not change the selection.
    if (toolbar_->Dragging()) {
        toolbar_->DragTo(event->globalPosition().toPoint());
        return;
    }
    // During a loop the modal handler follows the mouse and owns the selection.
    if (view_->InMenuLoop()) return;
    const QPoint g = event->globalPosition().toPoint();
    view_->UpdateSelection({g.x(), g.y()}, true);
    // The hot item's hint is the toolbar's: its form shows it.
    UpdateHoverHint(toolbar_->ParentForm());
}

void TTBToolbarClient::leaveEvent(QEvent*) {
    // In a loop the selection stays, since the mouse may have left for an open popup; the hint is
    // cleared in both cases.
    if (!view_->InMenuLoop()) view_->Select(nullptr, false);
    ClearHoverHint(toolbar_->ParentForm());
}

bool TTBToolbarClient::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    ShowHoverToolTip(*static_cast<QHelpEvent*>(event));
    return true;
}

bool TTBToolbarClient::RunToolbarLoop(TTBView& view, unsigned options) {
    // The loop can end with this widget deleted. The guard notices, and the false result tells the
    // caller not to touch the window again.
    QPointer<QWidget> self(this);
    TTBModalHandler handler(this);
    handler.SetHintForm(toolbar_->ParentForm());
    if (pressed_) handler.SetStartPosition(pressPosition_);
    // Used up at once, or a later loop opened by the keyboard would start from an old press
    // position.
    pressed_ = false;
    handler.RunLoop(&view, (options & etMouseDown) != 0, false, (options & etNoPriority) != 0,
                    (options & etExecuteSelected) != 0);
    return !self.isNull();
}

// Sizes below 1 are raised to 1, as measure() does, so that the comparison with the laid out size
// holds for an empty toolbar.
void TTBToolbarClient::ContentSizeChanged(TBSize size) {
    toolbar_->viewSizeChanged(QSize(std::max(size.cx, 1), std::max(size.cy, 1)));
}

// ---------------------------------------------------------------- toolbar

TTBToolbar::TTBToolbar(QWidget* form)
    : TTBCustomDockableWindow(form), root_(std::make_unique<TTBRootItem>()) {
    EnsureToolbarLibrary();
    root_->SetParentComponent(this);
    chevron_ = std::make_unique<TTBChevronItem>(*this);
    // Passes the default hint through the setter so that the chevron gets its caption as well.
    SetChevronHint(chevronHint_);
    client_ = new TTBToolbarClient(*this);
    client_->view_ = std::make_unique<TTBToolbarView>(root_.get(), client_, *this);
    client_->view_->SetChevronSize(kChevronSize);
    // The base view built its viewers before the chevron could be asked for.
    client_->view_->RebuildViewers();
    resize(23, 22);
}

TTBToolbar::~TTBToolbar() {
    // With both flags off updateKeyHook removes the toolbar from the thread's list and uninstalls
    // the hook; otherwise the next key would reach a freed toolbar.
    menuBar_ = processShortCuts_ = false;
    updateKeyHook();
    delete client_; // the view goes before the items it shows
    client_ = nullptr;
    chevron_.reset();
    root_.reset();
}

TTBView& TTBToolbar::View() {
    return client_->View();
}

QWidget* TTBToolbar::ClientWidget() const {
    return client_;
}

// The part before '|' becomes the caption, or the whole hint when there is no '|'. A single '&'
// would be read as an accelerator mark, so it is doubled: "Cut & Paste|More" gives "Cut && Paste".
void TTBToolbar::SetChevronHint(const std::string& hint) {
    chevronHint_ = hint;
    chevron_->SetHint(hint);
    std::string shortPart = hint.substr(0, hint.find('|'));
    std::string doubled;
    for (char c : shortPart) {
        doubled += c;
        if (c == '&') doubled += '&';
    }
    chevron_->SetCaption(doubled);
}

void TTBToolbar::SetChevronMoveItems(bool v) {
    if (v == chevronMoveItems_) return;
    chevronMoveItems_ = v;
    client_->View().SetUsePriorityList(v);
}

void TTBToolbar::SetChevronPriorityForNewItems(TTBChevronPriorityForNewItems v) {
    if (v == newItemsPriority_) return;
    newItemsPriority_ = v;
    client_->View().SetNewViewersGetHighestPriority(v == tbcpHighest);
}

// A docked toolbar only remembers the value; it takes effect the next time the toolbar floats.
void TTBToolbar::SetFloatingWidth(int v) {
    if (v == floatingWidth_) return;
    floatingWidth_ = v;
    if (Floating()) Arrange();
}

void TTBToolbar::SetShrinkMode(TTBShrinkMode v) {
    if (v == shrinkMode_) return;
    shrinkMode_ = v;
    Arrange();
}

// Overwrites full size, shrink mode, close button and short-cut handling in both directions. A
// caller that wants another mix must set those after this.
void TTBToolbar::SetMenuBar(bool v) {
    if (v == menuBar_) return;
    menuBar_ = v;
    SetFullSize(v);
    SetShrinkMode(v ? tbsmWrap : tbsmChevron);
    SetCloseButton(!v);
    SetProcessShortCuts(v);
    updateKeyHook();
}

void TTBToolbar::SetProcessShortCuts(bool v) {
    processShortCuts_ = v;
    updateKeyHook();
}

// Menu bar and short-cuts share one registration, so the hook stays until both are off. When the
// list already agrees with the flags nothing happens, which makes repeated calls harmless.
void TTBToolbar::updateKeyHook() {
    std::vector<TTBToolbar*>& list = keyToolbars();
    const auto it = std::find(list.begin(), list.end(), this);
    const bool wanted = menuBar_ || processShortCuts_;
    if (wanted == (it != list.end())) return;
    if (wanted) {
        list.insert(list.begin(), this);
        InstallHookProc(this, MenuBarHookProc, HookEvent(hkGetMessage));
    } else {
        list.erase(it);
        UninstallHookProc(this, MenuBarHookProc);
    }
}

void TTBToolbar::MenuBarHookProc(THookProcEvent event, QObject*, std::uintptr_t, void* lParam) {
    if (event != hkGetMessage) return;
    auto* message = static_cast<THookMessage*>(lParam);
    if (message->handled) return; // a popup menu's shortcut took it
    // Works on a guarded copy: a key can open a menu and run its loop, in which toolbars may be
    // created or freed and the list changes.
    std::vector<QPointer<TTBToolbar>> toolbars;
    for (TTBToolbar* t : keyToolbars())
        toolbars.emplace_back(t);
    for (const QPointer<TTBToolbar>& t : toolbars)
        if (t && t->handleKey(message->receiver, message->event)) {
            message->handled = true;
            return;
        }
}

// The wrap limit along the toolbar, where 0 means no limit. A dock row 600 long with 13 taken by
// the toolbar's border and handle leaves 587.
int TTBToolbar::wrapWidthFor(TTBDockType type) const {
    if (type == dtFloating) return floatingWidth_;
    if (shrinkMode_ != tbsmWrap || !CurrentDock()) return 0;
    return std::max(0, CurrentDock()->RowLength() - DockedNonClientAlong());
}

// Not a mere query: the view keeps the orientation, limits and item positions set here until the
// next call.
QSize TTBToolbar::measure(TTBDockType type, int chevronOffset, int wrapOffset) {
    TTBView& view = client_->View();
    view.SetOrientation(type == dtLeftRight  ? voVertical
                        : type == dtFloating ? voFloating
                                             : voHorizontal);
    view.SetChevronOffset(chevronOffset);
    view.SetWrapOffset(wrapOffset);
    // While this is above zero, size changes reported by the view are ignored. Otherwise each
    // trial measurement would queue an arrange.
    ++measuring_;
    const TBSize s = view.UpdatePositions();
    --measuring_;
    return QSize(std::max(s.cx, 1), std::max(s.cy, 1));
}

void TTBToolbar::viewSizeChanged(QSize size) {
    if (measuring_ > 0 || size == laidOut_ || arrangeQueued_) return;
    // Coalesced: a window that sets many captions in a row arranges once.
    arrangeQueued_ = true;
    // Qt drops the queued call when the toolbar is destroyed first, so the captured `this` stays
    // valid.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before Arrange so that a change made during it can queue the next one.
            arrangeQueued_ = false;
            Arrange();
        },
        Qt::QueuedConnection);
}

QSize TTBToolbar::ClientSizeFor(TTBDockType type) {
    return measure(type, 0, wrapWidthFor(type));
}

// The least useful length: the most important item plus the chevron. The measurement comes first
// because the item's bounds depend on the orientation.
int TTBToolbar::MinShrinkLength(TTBDockType type) {
    measure(type, 0, 0);
    TTBItemViewer* v = client_->View().HighestPriorityViewer();
    const int along = !v ? 0 : type == dtLeftRight ? v->BoundsRect.Height() : v->BoundsRect.Width();
    return along + kChevronSize;
}

int TTBToolbar::CrossSizeAt(TTBDockType type, int len) {
    // A length of 0 would lift the limit instead of giving the narrowest layout, hence at least 1.
    const QSize s = shrinkMode_ == tbsmWrap ? measure(type, 0, std::max(len, 1))
                                            : measure(type, std::max(len, 1), 0);
    return type == dtLeftRight ? s.width() : s.height();
}

// `restricted` is the length left when the dock lacks room. The shrink mode decides whether it
// becomes the chevron limit or replaces the wrap width.
void TTBToolbar::LayoutClient(QRect client, int restricted) {
    const TTBDockType type = Floating()                  ? dtFloating
                             : !Docked()                 ? dtNotDocked
                             : CurrentDock()->Vertical() ? dtLeftRight
                                                         : dtTopBottom;
    const int chevron = shrinkMode_ == tbsmChevron ? restricted : 0;
    int wrap = wrapWidthFor(type);
    if (shrinkMode_ == tbsmWrap && restricted > 0) wrap = restricted;
    // Remembered so that viewSizeChanged can tell a real change from a report of the size already
    // arranged.
    laidOut_ = measure(type, chevron, wrap);
    client_->setGeometry(client);
    client_->update();
}

namespace {
// Right and bottom are one past the last pixel here: left 10 and width 5 give 15, where
// QRect::right() would say 14.
TBRect toTBRect(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}
} // namespace

// Gathers the client sizes the items can wrap to before the mouse moves. The stepper also gets
// what the window adds around them: a frame of 4 and a caption of 16 add 8 to the width and 24 to
// the height.
void TTBToolbar::BeginSizing(TTBSizeEdge edge, QRect start) {
    floatingWidthBeforeSizing_ = floatingWidth_;
    const TBRect margins = client_->View().Margins(voFloating);
    const std::vector<TBSize> sizes = FloatingClientSizes(
        [this](int wrap) {
            const QSize s = measure(dtFloating, 0, wrap);
            return TBSize{s.width(), s.height()};
        },
        margins.left + margins.right);
    const int f = FloatingFrame();
    sizing_ = std::make_unique<TTBSizeStepper>(
        sizes, TBSize{2 * f, 2 * f + (ShowCaption() ? FloatingCaption() : 0)}, edge,
        toTBRect(start), f);
    // Trying the wrap widths left the view at the last one tried; this puts the current layout
    // back.
    measure(dtFloating, 0, floatingWidth_);
}

// Returns the stepper's rectangle, which may differ from the proposed one. Outside a sizing the
// proposal passes unchanged.
QRect TTBToolbar::SizeChanging(QRect proposed) {
    if (!sizing_) return proposed;
    const TBRect r = sizing_->SizeChanging(toTBRect(proposed));
    // Shown at once: the toolbar lays out at the wrap width of the chosen size.
    floatingWidth_ = sizing_->WrapWidth();
    return QRect(r.left, r.top, r.Width(), r.Height());
}

void TTBToolbar::SizeChanged() {
    if (sizing_) floatingWidth_ = sizing_->WrapWidth();
}

void TTBToolbar::EndSizing(bool accepted) {
    // SizeChanging altered the width along the way, so a cancel needs the one saved by
    // BeginSizing.
    if (!accepted) floatingWidth_ = floatingWidthBeforeSizing_;
    sizing_.reset();
}

void TTBToolbar::ReadLayoutValues(const std::function<int(const char*, int)>& readInt) {
    // A missing entry reads as 0, no wrap limit, and a negative one is raised to it.
    floatingWidth_ = std::max(0, readInt("FloatRightX", 0));
}

void TTBToolbar::WriteLayoutValues(const std::function<void(const char*, int)>& writeInt) {
    writeInt("FloatRightX", floatingWidth_);
}

// Key 0 selects the first item; a character looks for its accelerator. An accelerator held by one
// item executes it, while one shared by several only selects on a menu bar and is refused on other
// toolbars. Returns after the loop has ended, or false at once when nothing was opened.
bool TTBToolbar::KeyboardOpen(char key) {
    TTBView& view = client_->View();
    if (view.InMenuLoop()) return false;
    view.SetAccelsVisibility(true);
    TTBItemViewer* v = nullptr;
    unsigned options = 0;
    if (key) {
        bool unique = false;
        v = view.NextSelectableWithAccel(nullptr, key, unique);
        // A disabled item does not answer to its accelerator, and no other item with the same one
        // is tried.
        if (v && !v->Item().Enabled()) v = nullptr;
        if (v && unique)
            options = etExecuteSelected;
        else if (v && !menuBar_)
            v = nullptr;
    } else {
        v = view.FirstSelectable();
    }
    if (!v) {
        // Takes back the underlines shown above, as no loop follows that needs them.
        view.SetAccelsVisibility(false);
        return false;
    }
    view.Select(v, false);
    view.EnterToolbarLoop(options);
    return true;
}

bool TTBToolbar::handleKey(QObject* watched, QEvent* event) {
    // Only keys for a widget in the toolbar's own form count, and only while the toolbar is
    // visible.
    if ((menuBar_ || processShortCuts_) && ParentForm() && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == ParentForm() && isVisible()) {
        if (event->type() == QEvent::KeyPress) {
            auto* ke = static_cast<QKeyEvent*>(event);
            if (ke->key() == Qt::Key_Alt) {
                // A repeat of a held Alt keeps the old value. After Alt, D and a repeated Alt the
                // flag goes true, false, false, so releasing Alt opens no menu.
                altAlone_ = !ke->isAutoRepeat() || altAlone_;
            } else {
                altAlone_ = false;
                const Qt::KeyboardModifiers mods = ke->modifiers();
                // With Ctrl held as well the key is no accelerator and goes on to the short-cuts
                // below.
                if (menuBar_ && (mods & Qt::AltModifier) && !(mods & Qt::ControlModifier)) {
                    const int k = ke->key();
                    char ch = 0;
                    if (k >= Qt::Key_A && k <= Qt::Key_Z)
                        ch = static_cast<char>('A' + k - Qt::Key_A);
                    else if (k >= Qt::Key_0 && k <= Qt::Key_9)
                        ch = static_cast<char>('0' + k - Qt::Key_0);
                    if (ch && ch != ' ') {
                        // An Alt+letter or Alt+digit ends here whether or not an item opened; a
                        // beep tells that none did.
                        if (!KeyboardOpen(ch) && ch != '-') QApplication::beep();
                        return true;
                    }
                }
                if (processShortCuts_ && root_->HandleShortCut(KeyCodeOf(*ke), ShiftStateOf(mods)))
                    return true;
            }
        } else if (event->type() == QEvent::ShortcutOverride) {
            // A key taken by a short-cut (Ctrl+Alt+D) never arrives as a key press: Alt was
            // not pressed alone, so its release opens no menu.
            if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Alt) altAlone_ = false;
        } else if (event->type() == QEvent::KeyRelease) {
            auto* ke = static_cast<QKeyEvent*>(event);
            if (ke->key() == Qt::Key_Alt && altAlone_ && menuBar_) {
                // Cleared first, because KeyboardOpen returns only after the menu loop and the
                // toolbar may be gone by then.
                altAlone_ = false;
                KeyboardOpen(0);
                return true;
            }
        }
    }
    return false;
}

} // namespace quorvel
