// The MLS window's evaluation window and cursor: borders, lock, round edge, presets, the mouse on
// the view and the overview strip with band selection, the tool menu, markers, the key table and
// the menu bar that offers all of it.

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/ui/small_dialogs.h"
#include "dsp/acoustic_conversions.h"
#include "graphics/ui/canvas.h"
#include "mls/ui/mls_frame.h"
#include "mls/ui/mls_window.h"
#include "mls/ui/quick_trace_bar.h"
#include "mls/ui/signal_setup_dialogs.h"
#include "mls/ui/window_select.h"
#include "platform/ini.h"
#include "platform/number_format.h"
#include "platform/qt/virtual_keys.h"
#include "platform/text.h"
#include "toolbars/tb_item.h"
#include "toolbars/tb_mru_item.h"
#include "toolbars/ui/tb_dock.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/markers.h"
#include "traces/program_traces.h"
#include "traces/trace_environment.h"
#include "traces/ui/delay_matrix_window.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <string_view>

namespace quorvel {

namespace {

// Turns mouse, key and menu input into changes of a small shared state: the two borders, the
// cursor, the latched cursor, the chosen tool and the lock. These positions are sample indices
// into the record, and the times shown for them count from kIRPreRoll. The menu builders file
// their items in lists by behaviour, and updateToolStates walks those lists whenever the tool, the
// lock or the signal type matters to them. A key is offered to MoveByKey first, then filtered for
// the oscilloscope, then checked by keyAllowed against the menu entry of the same command, so the
// menus have to be built before keys arrive. Handlers change the state and then ask for a repaint,
// which draws the cursors from it.
std::string lts(int n) {
    return LanguageText(n);
}

// The name is what findEntry, and through it keyAllowed, searches for. An entry without one still
// works by mouse, but no key can be tied to its enabled state. The wrapper drops the sender
// argument, so callers can pass plain closures.
TTBCustomItem* item(TTBCustomItem& parent, const std::string& caption, std::function<void()> click,
                    const std::string& name = {}) {
    TTBCustomItem* i = parent.AddNew<TTBItem>();
    i->SetCaption(caption);
    if (!name.empty()) i->SetName(name);
    i->OnClick = [click = std::move(click)](TTBCustomItem&) { click(); };
    return i;
}

// Keys whose commands the oscilloscope hides (the time window, the files, the second response,
// the quick traces, the set-up and the hand-overs): they do nothing while it is chosen.
bool hiddenForScope(std::uint16_t key, int mods) {
    const bool digit = key >= '1' && key <= '8';
    // The modifiers are compared as a whole: Ctrl+S is hidden, while Ctrl+Shift+S matches neither
    // this line nor the next and ends as not hidden.
    if (mods == platform::kCtrlState) return key == 'S';
    if (mods == platform::kShiftState) return digit || key == 'D';
    // Alt combinations leave here as not hidden, so Alt+1 to Alt+5 still reach the marker commands
    // while the oscilloscope is chosen.
    if (mods != 0) return false;
    if (digit) return true;
    for (const std::uint16_t hidden :
         {std::uint16_t('C'), std::uint16_t('D'), std::uint16_t('F'), std::uint16_t('L'),
          std::uint16_t('O'), std::uint16_t('P'), std::uint16_t('R'), std::uint16_t('S'),
          platform::VK_F(2), platform::VK_F(5), platform::VK_F(6), platform::VK_F(7),
          platform::VK_F(8), platform::VK_F(9)})
        if (key == hidden) return true;
    return false;
}

// The entry of that name in a menu and its submenus (null for none).
const TTBCustomItem* findEntry(const TTBCustomItem& menu, std::string_view name) {
    // Depth first, an entry before its own children, and the first match wins. A name used by
    // keyAllowed must therefore not appear earlier in the menu bar on some other entry.
    for (int i = 0; i < menu.Count(); ++i) {
        const TTBCustomItem* entry = menu.Items(i);
        if (entry->Name() == name) return entry;
        if (const TTBCustomItem* found = findEntry(*entry, name)) return found;
    }
    return nullptr;
}

// The label follows the number directly, so any gap between the two has to be part of what
// GetLabel returns.
std::string markerCaption(int k, const TTimeMarker& m) {
    return lts(453) + " " + std::to_string(k) + m.GetLabel();
}

} // namespace

// ---- paint box mouse ----------------------------------------------------------------------

void TMlsPaintBox::mousePressEvent(QMouseEvent* e) {
    // The handlers are empty until connectViewMouse sets them, and an event that comes earlier is
    // dropped. The base class is not called in these three methods, so what the handler does is
    // the whole reaction.
    if (OnMouseDown) OnMouseDown(e);
}

void TMlsPaintBox::mouseMoveEvent(QMouseEvent* e) {
    if (OnMouseMove) OnMouseMove(e);
}

void TMlsPaintBox::mouseReleaseEvent(QMouseEvent* e) {
    if (OnMouseUp) OnMouseUp(e);
}

// ---- borders ---------------------------------------------------------------------------------

TTimeMarker& TMLS::Marker(int k) {
    // Out-of-range numbers are pulled to the nearest marker: 0 gives marker 1 and 9 gives marker
    // 5. Callers that should ignore such numbers, as SetMarker and ToggleMarker do, have to test
    // before calling.
    const std::size_t i = static_cast<std::size_t>(std::clamp(k, 1, 5) - 1);
    // The program's shared markers take precedence; the window's own are created on first use when
    // there are none to share. The same k can therefore name another object later, so ask for the
    // marker anew instead of keeping the reference.
    if (TProgramTraces* traces = ProgramTraces()) return traces->TimeMarkers[i];
    if (!ownMarkers_[i]) ownMarkers_[i] = std::make_unique<TTimeMarker>();
    return *ownMarkers_[i];
}

// Stops at zero but does not compare with the right border, so callers keep the order of the two.
// Going through here rather than writing LeftBorder_ keeps EvalDelay in step; a border before
// kIRPreRoll gives a negative delay. Pass false for repaint when more state is still to change.
void TMLS::SetLeftBorder(std::int32_t position, bool repaint) {
    position = std::max(0, position);
    if (position != LeftBorder_) LeftBorder_ = position;
    CurrentMessInfo_.EvalDelay = LeftBorder_ - kIRPreRoll;
    if (repaint) requestPaint();
}

void TMLS::SetRightBorder(std::int32_t position) {
    // The limit is the longer of the record and the second response, the latter counting only
    // while it is shown. With a record of 16384 and a shown second response of 32768, a request
    // for 40000 ends at 32768. With no length known the position is taken as it is. The left
    // border is not looked at here.
    if (position == RightBorder_) return;
    const std::int32_t longest = std::max(
        recordLength(), IRDisplayLatch().HasData() && secondShown_ ? IRDisplayLatch().Length() : 0);
    RightBorder_ = longest > 0 ? std::min(position, longest) : position;
    requestPaint();
}

// With tellFrame false the frame is left alone and only this window changes. The flag has to be
// set before updateToolStates runs, because the border tools are enabled from it.
void TMLS::SetWindowEditable(bool editable, bool tellFrame) {
    windowEditable_ = editable;
    if (tellFrame && mlsframe) mlsframe->SetLocked(!editable);
    StatusPanels[0]->setPixmap(lockPixmap(!editable));
    StatusPanels[0]->setStyleSheet(editable ? QString() : QStringLiteral("background: red"));
    updateToolStates();
}

// Serves both as the enabled state of the peak items and as the guard inside aSetOnPeakExecute, so
// the key, the menu and the frame's button follow one rule. The first response must hold data even
// when PeakSource points to the second.
bool TMLS::peakAllowed() const {
    return IRDisplay_.HasData() && tool_ == TTimeTool::Cursor && !evaluationHeld_ &&
           MeasurementType != kMeasureOszi;
}

// Visibility follows the signal type, while enabling follows the lock, the tool or the peak rule,
// depending on the list an item was filed in. A new menu item needs no code here, only the right
// list.
void TMLS::updateToolStates() {
    const bool scope = MeasurementType == kMeasureOszi;
    for (TTBCustomItem* i : scopeHiddenItems_)
        i->SetVisible(!scope);
    for (TTBCustomItem* i : borderToolItems_) {
        i->SetVisible(!scope);
        i->SetEnabled(windowEditable_);
    }
    for (TTBCustomItem* i : peakItems_) {
        i->SetVisible(!scope);
        i->SetEnabled(peakAllowed());
    }
    for (TTBCustomItem* i : cursorOnlyItems_) {
        i->SetVisible(!scope);
        i->SetEnabled(tool_ == TTimeTool::Cursor);
    }
    // Has to come after the loop over cursorOnlyItems_. The difference items are in that list too
    // and have just been made visible; this call hides them again when no cursor is latched.
    refreshLatchItems();
    if (mlsframe) mlsframe->EnablePeak(peakAllowed());
}

void TMLS::INFO1Click() {
    // A negative DataType or an empty response leaves nothing to describe, so the command does
    // nothing. The display itself is a hook of the trace interface and may be unset.
    if (CurrentMessInfo_.DataType < 0 || !IRDisplay_.HasData()) return;
    if (GetTraceUi().ShowFileInfo) GetTraceUi().ShowFileInfo(CurrentMessInfo_, lts(187));
}

void TMLS::SetRoundEdge(bool on, bool tellFrame) {
    roundEdge_ = on;
    CurrentMessInfo_.EdgeWindowApplied = on ? 1 : 0;
    if (tellFrame && mlsframe) mlsframe->SetRoundEdge(on);
    // Switching off passes shape 0 to the display but leaves WindowShape alone, so switching on
    // again brings back the shape chosen before.
    IRDisplay_.SetEdgeShape(on ? CurrentMessInfo_.WindowShape : 0);
    pBTop32->update();
}

void TMLS::ApplyUserWindow(std::int32_t n) {
    // Numbers count from 1 to kUserWindowCount, the array from zero. Applying a preset moves the
    // borders, which is why the lock is respected here, while storing one only reads them and does
    // not ask for it.
    if (!windowEditable_ || n < 1 || n > kUserWindowCount) return;
    ApplyTimeWindow(GlobalSettings().UserWindows[static_cast<std::size_t>(n - 1)], FftSize());
    requestPaint();
}

void TMLS::StoreUserWindow(std::int32_t t, std::int32_t syncMode, const std::string& name) {
    // The slot number and the mode (0 to 2) are checked before anything is written, so a bad call
    // leaves the stored window as it was.
    if (t < 1 || t > kUserWindowCount || syncMode < 0 || syncMode > 2) return;
    TUserWindow w = StoreTimeWindow(syncMode, LeftBorder_, RightBorder_, CurrentMessInfo_.Delay, 0,
                                    sampleRate_);
    // The cut counts bytes of the std::string, not characters; a shorter name is kept whole.
    w.Name = name.substr(0, kUserWindowNameLength);
    GlobalSettings().UserWindows[static_cast<std::size_t>(t - 1)] = w;
}

void TMLS::aFullExecute() {
    // A locked window keeps its borders; so does a window with nothing measured yet, which has
    // no length to show.
    if (!windowEditable_) return;
    // The longer of the record and the shown second response decides, so that neither is cut off.
    // A hidden second response counts as zero.
    const std::int32_t longest = std::max(
        recordLength(), secondShown_ && IRDisplayLatch().HasData() ? IRDisplayLatch().Length() : 0);
    if (longest <= 1) return;
    SetLeftBorder(1, false);
    // The window is already unlocked at this point; the call brings the frame, the lock picture
    // and the tool items in line with the flag.
    SetWindowEditable(true, true);
    RightBorder_ = longest;
    requestPaint();
}

void TMLS::aSetOnPeakExecute() {
    // The P key and both menus end here, so the rule is tested again instead of relying on a
    // greyed item.
    if (!peakAllowed()) return;
    if (PeakSource == 0) {
        const std::int32_t p = IRDisplay_.HasData() ? IRDisplay_.PeakIndex() : -1;
        // An index of zero or less is taken as no usable peak, and the window and cursor stay as
        // they are.
        if (p <= 0) return;
        const std::int32_t n = recordLength();
        // A peak at or before the left border pulls that border to 20 samples ahead of it, with
        // SetLeftBorder stopping at zero: a peak at 12 gives 0. A peak beyond the right border
        // moves that border to n - 20, or to n if it already stood there or later. With n = 4096 a
        // border at 1000 goes to 4076, and one at 4080 goes to 4096.
        if (LeftBorder_ >= p)
            SetLeftBorder(p - 20, false);
        else if (RightBorder_ < p)
            RightBorder_ = RightBorder_ >= n - 20 ? n : n - 20;
        if (tool_ == TTimeTool::Cursor) Cursor_ = p;
        // The quick delay search shows how far the peak lies from the latched cursor; without
        // it the peak becomes the latched reference.
        if (GlobalSettings().Reg.QDELAY) {
            if (latchedCursor_ >= 0) ShowDifference();
        } else {
            LatchCursorExecute();
        }
    } else if (tool_ == TTimeTool::Cursor && IRDisplayLatch().HasData()) {
        // For the second response the cursor moves first and the borders follow it: 20 samples of
        // room on the left, 100 on the right. A peak at 5000 with the right border at 4000 moves
        // that border to 5100. Nothing is latched on this path.
        Cursor_ = IRDisplayLatch().PeakIndex();
        if (Cursor_ < LeftBorder_) SetLeftBorder(Cursor_ - 20, false);
        if (Cursor_ > RightBorder_) RightBorder_ = Cursor_ + 100;
    }
    requestPaint();
}

void TMLS::LatchCursorExecute() {
    // A negative latchedCursor_ stands for no latched cursor; Shift+D sets it to -1. Items that
    // depend on a latch have to be refreshed after each change, hence the call below.
    latchedCursor_ = Cursor_;
    if (mlsframe) mlsframe->ShowLatchedTime(LatchedCursorTime());
    refreshLatchItems();
    requestPaint();
}

void TMLS::ShowDifference() {
    if (latchedCursor_ < 0) return;
    // The text goes straight to the panel and is not remembered, so the next updatePanel6 that
    // finds something to show replaces it.
    Panel6->setText(QString::fromStdString(
        CursorDifferenceText(latchedCursor_, Cursor_, sampleRate_, lts(22), lts(23),
                             [](double ms) { return FormatDelayAsDistance(ms); })));
}

void TMLS::refreshLatchItems() {
    // Called on its own when just the latch changes, and by updateToolStates as its last step on
    // the items.
    for (TTBCustomItem* i : showDifferenceItems_)
        i->SetVisible(latchedCursor_ >= 0 && MeasurementType != kMeasureOszi);
}

namespace {
// Delay memory k (1..5) of the program; the live analyser's delay tools share them.
TDelayMemory& delayMemory(int k) {
    // No range check here: k = 0 would wrap to a huge index. StoreDelayMemory tests its argument,
    // and the other callers loop from 1 to 5.
    return GlobalSettings().Reg.Delaytime[static_cast<std::size_t>(k - 1)];
}
} // namespace

void TMLS::StoreDelayMemory(int k) {
    if (k < 1 || k > 5) return;
    delayMemory(k) = DelayMemoryAtCursor(Cursor_, sampleRate_);
    // The same memory has an entry in several menus (the tool menu, the delay submenu and, once
    // opened, pop2), so the loop goes on after a match and renames all of them.
    for (auto& [n, i] : delayMemoryItems_)
        if (n == k) i->SetCaption(DelayMemoryCaption(lts(2600), k, delayMemory(k)));
}

// Each call adds five more entries to delayMemoryItems_, so it must run once per menu, and a menu
// filled here must live as long as that list is used. The names are the number followed by 1:
// memory 3 becomes delay31.
void TMLS::addDelayMemoryItems(TTBCustomItem& parent) {
    for (int k = 1; k <= 5; ++k) {
        TTBCustomItem* i = item(
            parent, DelayMemoryCaption(lts(2600), k, delayMemory(k)),
            [this, k] { StoreDelayMemory(k); }, "delay" + std::to_string(k) + "1");
        delayMemoryItems_.emplace_back(k, i);
    }
}

void TMLS::refreshDelayMemoryItems() {
    // The live analyser may have stored since: the captions are read afresh on opening.
    for (auto& [k, i] : delayMemoryItems_)
        i->SetCaption(DelayMemoryCaption(lts(2600), k, delayMemory(k)));
}

void TMLS::SaveasdelayExecute() {
    // Built on first use and then kept. Building it afresh each time would leave pointers to the
    // items of the destroyed menu in delayMemoryItems_.
    if (!pop2) {
        pop2 = std::make_unique<TTBPopupMenu>();
        addDelayMemoryItems(pop2->Items());
        pop2->OnPopup = [this](TTBPopupMenu&) { refreshDelayMemoryItems(); };
    }
    const QPoint at = QCursor::pos();
    pop2->Popup(at.x(), at.y());
}

// The dialog lives on the stack and exec() blocks until it closes, so the matrix works with the
// cursor positions of the moment it was opened.
void TMLS::aDMatrixExecute() {
    TfDMatrix matrix(this);
    matrix.LoadValues(true);
    // Both cursors from time zero; without a latched cursor its time reads -1000 ms.
    const double latched =
        latchedCursor_ >= 0 ? latchedCursor_ - kIRPreRoll : -static_cast<double>(sampleRate_);
    matrix.SetCursors(Cursor_ - kIRPreRoll, latched, sampleRate_);
    matrix.exec();
}

void TMLS::ToggleScaleMode(bool right) {
    auto& a = GlobalSettings().Anzeige;
    std::int32_t& mode = right ? a.IRShowModeRight : a.IRShowModeLeft;
    // Any mode other than 0 goes back to 0, so an unexpected stored value is put right by one
    // click. The mode is a reference into the settings, and only the scale concerned is repainted.
    mode = mode == 0 ? 1 : 0;
    (right ? pbRight : pBLeft)->update();
}

void TMLS::SetMarker(int k) {
    // A cursor at or before sample 0 sets no marker, which also covers a negative cursor.
    if (k < 1 || k > 5 || Cursor_ <= 0) return;
    // Markers hold milliseconds, not samples, with zero at sample 200. At 48000 Hz a cursor at 680
    // gives (680000 - 200000) / 48000 = 10 ms.
    Marker(k).SetValue((Cursor_ * 1000.0 - 200000.0) / sampleRate_);
    Marker(k).SetShown(true);
    requestPaint();
}

void TMLS::ToggleMarker(int k) {
    if (k < 1 || k > 5) return;
    TTimeMarker& m = Marker(k);
    // The first use places the marker at the cursor; later ones only show or hide it and leave its
    // time as it is. To move a marker, call SetMarker, which overwrites the value.
    if (!m.HasValue())
        SetMarker(k);
    else
        m.SetShown(!m.IsActive());
    requestPaint();
}

void TMLS::aDelAllMarkerExecute() {
    for (int k = 1; k <= 5; ++k)
        Marker(k).Clear();
    requestPaint();
}

void TMLS::StrichClick() {
    int& w = GlobalSettings().Anzeige.SWRTAIR;
    // The widths go round 1, 2, 3, 5 and back to 1; any other stored value also becomes 1. As w
    // refers to the setting itself, showLineWidth and the repaint below already see the new width.
    w = w == 1 ? 2 : w == 2 ? 3 : w == 3 ? 5 : 1;
    setStatus(1, lts(104) + ": " + std::to_string(w));
    showLineWidth();
    pBTop32->update();
}

void TMLS::SetTool(TTimeTool tool) {
    // The border tools rest while the window is locked.
    if (tool != TTimeTool::Cursor && !windowEditable_) return;
    tool_ = tool;
    // Indexed by the numeric value of TTimeTool, so the order of captions must follow the enum.
    // kToolNames and the check marks in buildToolMenu lean on the same order.
    static constexpr int kCaptions[] = {354, 2102, 2103, 2104, 2105};
    Panel6->setText(QString::fromStdString(lts(kCaptions[static_cast<int>(tool)])));
    // Returning to the cursor tool must leave a cursor that can be seen. With borders at 1000 and
    // 3000, a cursor at 200 jumps to 2000, while one inside the window stays put.
    if (tool == TTimeTool::Cursor && (Cursor_ < LeftBorder_ || Cursor_ > RightBorder_))
        Cursor_ = (LeftBorder_ + RightBorder_) / 2;
    if (mlsframe) mlsframe->SetTool(tool);
    // Needed after tool_ has changed, because the peak and cursor-only items are enabled for the
    // cursor tool alone.
    updateToolStates();
    requestPaint();
}

// ---- mouse -----------------------------------------------------------------------------------

void TMLS::connectViewMouse() {
    // The view, the strip and both scales must exist by now, since their pointers are used at
    // once. The closures hold this, so the boxes must not deliver events after the window is gone.
    pBTop32->OnMouseDown = [this](QMouseEvent* e) { viewMouseDown(e); };
    pBTop32->OnMouseMove = [this](QMouseEvent* e) { viewMouseMove(e); };
    pBTop32->OnMouseUp = [this](QMouseEvent* e) { viewMouseUp(e); };
    pbUnten->OnMouseDown = [this](QMouseEvent* e) { overviewMouseDown(e); };
    pbUnten->OnMouseMove = [this](QMouseEvent* e) { overviewMouseMove(e); };
    pbUnten->OnMouseUp = [this](QMouseEvent* e) { overviewMouseUp(e); };
    // A left click on a level scale switches its unit; the left scale's other buttons act as
    // on the overview strip.
    pBLeft->OnMouseDown = [this](QMouseEvent* e) {
        if (e->button() == Qt::LeftButton)
            ToggleScaleMode(false);
        else
            overviewMouseDown(e);
    };
    pbRight->OnMouseDown = [this](QMouseEvent* e) {
        if (e->button() == Qt::LeftButton) ToggleScaleMode(true);
    };
    pBLeft->setToolTip(QString::fromStdString(lts(2606)));
    pbRight->setToolTip(QString::fromStdString(lts(2606)));
    bandBox_ = new QWidget(pBTop32);
    // The band box lies on top of the view; without this attribute it would take the mouse events
    // meant for the view while a band is drawn. As a child widget it is deleted with pBTop32.
    bandBox_->setAttribute(Qt::WA_TransparentForMouseEvents);
    bandBox_->setStyleSheet(QStringLiteral("border: 1px dotted %1; background: transparent;")
                                .arg(schemeColour(7).name()));
    bandBox_->hide();
}

void TMLS::viewMouseDown(QMouseEvent* e) {
    // Comes before the oscilloscope test, so that a click gives the view the keyboard focus for
    // every signal type.
    pBTop32->setFocus();
    if (MeasurementType == kMeasureOszi) return;
    const double x = e->position().x();
    if (e->button() == Qt::LeftButton && RightBorder_ > LeftBorder_) {
        const std::int32_t s = PixelToSampleIndex(x, LeftBorder_, RightBorder_, pBTop32->width());
        switch (tool_) {
        case TTimeTool::Cursor:
            Cursor_ = s;
            break;
        // With a move tool a click just ends the tool. The cursor is not set to the clicked place;
        // SetTool centres it if it lies outside the window.
        case TTimeTool::MoveLeft:
        case TTimeTool::MoveRight:
            SetTool(TTimeTool::Cursor);
            break;
        case TTimeTool::CutLeft:
            // The cut is taken only on the inner side of the other border, which keeps left below
            // right. The comma joins both calls under the one condition. The tool stays chosen, so
            // the next click cuts again.
            if (s < RightBorder_) SetLeftBorder(s, false), SetWindowEditable(true, true);
            break;
        case TTimeTool::CutRight:
            if (s > LeftBorder_) SetRightBorder(s), SetWindowEditable(true, true);
            break;
        }
        requestPaint();
    } else if (e->button() == Qt::RightButton) {
        // A band can start only in an unlocked window of some width. Otherwise bandStart_ becomes
        // -1, and the release then goes straight to the tool menu.
        if (windowEditable_ && RightBorder_ > LeftBorder_) {
            bandStart_ = bandEnd_ = static_cast<int>(x);
            bandBox_->setGeometry(bandStart_, 0, 1, pBTop32->height());
            bandBox_->show();
        } else {
            bandStart_ = -1;
        }
    }
}

void TMLS::viewMouseMove(QMouseEvent* e) {
    const double x = e->position().x();
    if (bandStart_ >= 0 && (e->buttons() & Qt::RightButton)) {
        // Clamping to the view lets the drag leave it: the band then ends exactly at the edge.
        bandEnd_ = std::clamp(static_cast<int>(x), 0, pBTop32->width());
        const int a = std::min(bandStart_, bandEnd_);
        // The box starts at the smaller of the two positions, so dragging to the left works as
        // well. From 300 to 120 it begins at 120 and is 180 wide; the width never falls below 1,
        // which keeps it visible.
        bandBox_->setGeometry(a, 0, std::max(1, std::abs(bandEnd_ - bandStart_)),
                              pBTop32->height());
        return;
    }
    if (e->buttons() == Qt::LeftButton && tool_ == TTimeTool::Cursor &&
        RightBorder_ - LeftBorder_ > 2 && MeasurementType != kMeasureOszi) {
        // The window can reach past the end of the record when a longer second response is shown,
        // so the cursor is held inside the record. The inner max keeps the upper bound at 0 for an
        // empty record, because clamp needs its bounds in order.
        Cursor_ = std::clamp(PixelToSampleIndex(x, LeftBorder_, RightBorder_, pBTop32->width()), 0,
                             std::max(0, recordLength() - 1));
        requestPaint();
    }
}

void TMLS::viewMouseUp(QMouseEvent* e) {
    if (e->button() != Qt::RightButton) return;
    bandBox_->hide();
    const int start = bandStart_;
    // Reset before the paths divide, so that neither the menu nor a new selection finds an old
    // band still open.
    bandStart_ = -1;
    const TBandBorders b =
        start >= 0 ? BandToBorders(start, bandEnd_, pBTop32->width(), LeftBorder_, RightBorder_)
                   : TBandBorders{};
    // One button serves two purposes: a release that yields no valid band, such as after a press
    // in a locked window, opens the tool menu instead. The lock is tested again because it may
    // have changed during the drag.
    if (!b.Valid || !windowEditable_) {
        requestPaint();
        ShowToolMenu(e->globalPosition().toPoint());
        return;
    }
    // TBandBorders brings both borders together. RightBorder_ is written directly, which leaves a
    // single repaint once both are in place.
    SetLeftBorder(b.Left, false);
    RightBorder_ = b.Right;
    requestPaint();
}

void TMLS::overviewMouseDown(QMouseEvent* e) {
    // The strip spans the whole record, whatever the window shows: with 16384 samples on 512
    // pixels, a click at 128 means sample 4096. The lower limit of 1 prevents a division by zero
    // for the width and keeps n - 1 from going negative in the clamp.
    const std::int32_t n = std::max(1, recordLength());
    const double w = std::max(1, pbUnten->width());
    const std::int32_t s = static_cast<std::int32_t>(std::lround(e->position().x() * n / w));
    if (e->button() == Qt::LeftButton) {
        if (tool_ == TTimeTool::CutLeft && s < RightBorder_)
            SetLeftBorder(s, false), SetWindowEditable(true, true);
        else if (tool_ == TTimeTool::CutRight && s > LeftBorder_)
            SetRightBorder(s), SetWindowEditable(true, true);
        else if (tool_ == TTimeTool::Cursor)
            Cursor_ = std::clamp(s, 0, n - 1);
        requestPaint();
    } else if (e->button() == Qt::RightButton && windowEditable_) {
        // Shares bandStart_ and bandEnd_ with the view, so there is one band at a time. No box is
        // shown for it here.
        bandStart_ = bandEnd_ = static_cast<int>(e->position().x());
    }
}

void TMLS::overviewMouseMove(QMouseEvent* e) {
    if (bandStart_ >= 0 && (e->buttons() & Qt::RightButton)) {
        // Only the end is noted; the borders change on release.
        bandEnd_ = std::clamp(static_cast<int>(e->position().x()), 0, pbUnten->width());
        return;
    }
    if (e->buttons() == Qt::LeftButton && tool_ == TTimeTool::Cursor) {
        const std::int32_t n = std::max(1, recordLength());
        Cursor_ = std::clamp(static_cast<std::int32_t>(std::lround(e->position().x() * n /
                                                                   std::max(1, pbUnten->width()))),
                             0, n - 1);
        requestPaint();
    }
}

void TMLS::overviewMouseUp(QMouseEvent* e) {
    // Unlike the view, the strip opens no menu: without a started band the release is ignored. The
    // lock was tested at the press, which starts a band only in an unlocked window.
    if (e->button() != Qt::RightButton || bandStart_ < 0) return;
    const int start = bandStart_;
    bandStart_ = -1;
    // The band is measured against the whole record from 0, not against the present borders, so a
    // selection here can widen the window as well as narrow it.
    const TBandBorders b =
        BandToBorders(start, bandEnd_, pbUnten->width(), 0, std::max(1, recordLength()), 4, 1);
    if (b.Valid) {
        SetLeftBorder(b.Left, false);
        RightBorder_ = b.Right;
    }
    requestPaint();
}

// ---- tool menu ---------------------------------------------------------------------------

void TMLS::buildToolMenu() {
    pop1 = std::make_unique<TTBPopupMenu>();
    TTBCustomItem& root = pop1->Items();
    static constexpr std::pair<int, TTimeTool> kTools[] = {{354, TTimeTool::Cursor},
                                                           {2102, TTimeTool::CutLeft},
                                                           {2103, TTimeTool::CutRight},
                                                           {2104, TTimeTool::MoveLeft},
                                                           {2105, TTimeTool::MoveRight}};
    static constexpr const char* kToolNames[] = {"MARKER11", "CUTLEFT1", "CUTRIGHT1", "Moveleft1",
                                                 "MoveRight1"};
    // Filled in the order of kTools, which has to match TTimeTool, because the popup handler
    // compares the position in this list with the numeric value of tool_.
    std::vector<TTBCustomItem*> tools;
    for (const auto& [text, tool] : kTools) {
        // The init capture tool = tool copies the value out of the structured binding, which C++17
        // does not allow a lambda to capture by name.
        TTBCustomItem* i = item(
            root, lts(text), [this, tool = tool] { SetTool(tool); },
            kToolNames[static_cast<int>(tool)]);
        i->SetGroupIndex(1);
        i->SetRadioItem(true);
        tools.push_back(i);
        (tool == TTimeTool::Cursor ? scopeHiddenItems_ : borderToolItems_).push_back(i);
    }
    root.AddNew<TTBSeparatorItem>();
    // This entry and the next cut at the cursor at once and leave the chosen tool alone. Like the
    // clicks, they act only if the cursor lies on the inner side of the other border.
    borderToolItems_.push_back(item(
        root, lts(2102) + " (" + lts(354) + ")",
        [this] {
            if (Cursor_ < RightBorder_) SetLeftBorder(Cursor_, true), SetWindowEditable(true, true);
        },
        "CUTLEFTMARKER1"));
    borderToolItems_.push_back(item(
        root, lts(2103) + " (" + lts(354) + ")",
        [this] {
            if (Cursor_ > LeftBorder_) SetRightBorder(Cursor_), SetWindowEditable(true, true);
        },
        "CUTRIGHTMARKER1"));
    borderToolItems_.push_back(item(
        root, lts(125), [this] { aFullExecute(); }, "aFull"));
    TTBCustomItem* peak = item(
        root, lts(632), [this] { aSetOnPeakExecute(); }, "aSetOnPeak");
    peakItems_.push_back(peak);
    TTBCustomItem* latch = item(
        root, lts(633), [this] { LatchCursorExecute(); }, "LatchCursor");
    TTBCustomItem* difference = item(
        root, lts(2602), [this] { ShowDifference(); }, "SHOWDIFFERENCE1");
    showDifferenceItems_.push_back(difference);
    // The difference entry stands in two lists: this one greys it for the other tools, while
    // showDifferenceItems_ hides it as long as nothing is latched.
    cursorOnlyItems_.insert(cursorOnlyItems_.end(), {latch, difference});
    addDelayMemoryItems(root);
    root.AddNew<TTBSeparatorItem>();
    std::vector<TTBCustomItem*> markers;
    for (int k = 1; k <= 5; ++k)
        markers.push_back(item(root, markerCaption(k, Marker(k)), [this, k] { ToggleMarker(k); }));
    item(root, lts(2108), [this] { aDelAllMarkerExecute(); });
    root.AddNew<TTBSeparatorItem>();
    auto* edge = root.AddNew<TTBSubmenuItem>();
    edge->SetCaption(lts(786));
    std::vector<TTBCustomItem*> shapes;
    for (int shape = 0; shape <= 5; ++shape) {
        TTBCustomItem* i = item(*edge, WindowShapeName(shape), [this, shape] {
            // The shape has to be stored first, since SetRoundEdge reads WindowShape to set the
            // display. Shape 0 switches the round edge off.
            CurrentMessInfo_.WindowShape = static_cast<std::uint8_t>(shape);
            SetRoundEdge(shape != 0, true);
        });
        i->SetGroupIndex(2);
        i->SetRadioItem(true);
        shapes.push_back(i);
    }
    auto* windows = root.AddNew<TTBSubmenuItem>();
    windows->SetCaption(lts(321));
    std::vector<TTBCustomItem*> presets;
    // The numbers are stand-by captions; the popup handler puts the stored names in their place
    // each time the menu opens.
    for (int n = 1; n <= kUserWindowCount; ++n)
        presets.push_back(item(*windows, std::to_string(n), [this, n] { ApplyUserWindow(n); }));
    auto* store = root.AddNew<TTBSubmenuItem>();
    store->SetCaption(lts(2109));
    std::vector<TTBCustomItem*> stores;
    for (int t = kFirstStoredUserWindow; t <= kUserWindowCount; ++t)
        stores.push_back(item(*store, std::to_string(t), [this, t] {
            Twindowselect dialog(this);
            const auto& w = GlobalSettings().UserWindows[static_cast<std::size_t>(t - 1)];
            dialog.SetValues(w.Name, w.SyncMode);
            // Accepting without a mode chosen (a negative Mode) counts as cancelling.
            // StoreUserWindow takes the borders as they are when the dialog closes.
            if (dialog.exec() != QDialog::Accepted || dialog.Mode() < 0) return;
            StoreUserWindow(t, dialog.Mode(), dialog.WindowName());
        }));
    TTBCustomItem* lock =
        item(root, lts(519), [this] { SetWindowEditable(!windowEditable_, true); });
    item(root, lts(104), [this] { StrichClick(); });
    // Which response the peak command and the readout work on.
    auto* source = root.AddNew<TTBSubmenuItem>();
    source->SetCaption(lts(4440));
    source->SetName("WSV1");
    std::array<TTBCustomItem*, 2> sources{};
    for (int k = 0; k < 2; ++k) {
        sources[static_cast<std::size_t>(k)] = item(
            *source, lts(k == 0 ? 4441 : 737),
            [this, k] {
                PeakSource = k;
                requestPaint();
            },
            k == 0 ? "WSVE1" : "WSVM1");
        sources[static_cast<std::size_t>(k)]->SetGroupIndex(3);
        sources[static_cast<std::size_t>(k)]->SetRadioItem(true);
    }
    // The state of the entries is worked out each time the menu opens, so commands elsewhere need
    // not keep its check marks up to date. The lists of pointers are copied into the closure and
    // refer to items of this same menu, so they stay good as long as pop1 does.
    pop1->OnPopup = [this, tools, markers, shapes, presets, stores, lock, sources](TTBPopupMenu&) {
        // The second response is there to choose while it is loaded and shown.
        const bool second = secondShown_ && IRDisplayLatch().HasData();
        // If the second response has been hidden or lost since, the choice falls back to the first
        // one, so that an unavailable source is not left checked.
        if (!second) PeakSource = 0;
        sources[0]->SetChecked(PeakSource == 0);
        sources[1]->SetChecked(PeakSource == 1);
        sources[1]->SetEnabled(second);
        for (std::size_t i = 0; i < tools.size(); ++i)
            tools[i]->SetChecked(static_cast<int>(tool_) == static_cast<int>(i));
        updateToolStates();
        for (int k = 1; k <= 5; ++k) {
            markers[static_cast<std::size_t>(k - 1)]->SetCaption(markerCaption(k, Marker(k)));
            markers[static_cast<std::size_t>(k - 1)]->SetChecked(Marker(k).IsActive());
        }
        // The mask ignores the top bit of WindowShape: 0x83 with the round edge on checks shape 3.
        // With the round edge off, shape 0 is checked whatever WindowShape still holds.
        for (std::size_t s = 0; s < shapes.size(); ++s)
            shapes[s]->SetChecked(((CurrentMessInfo_.WindowShape & 0x7F) == s && roundEdge_) ||
                                  (s == 0 && !roundEdge_));
        const auto& user = GlobalSettings().UserWindows;
        for (std::size_t i = 0; i < presets.size(); ++i) {
            const std::string name = user[i].Name.empty() ? std::to_string(i + 1) : user[i].Name;
            presets[i]->SetCaption(name);
            presets[i]->SetEnabled(windowEditable_);
        }
        for (std::size_t i = 0; i < stores.size(); ++i) {
            // Position i in the submenu stands for window i + kFirstStoredUserWindow, which sits
            // one place lower in the zero-based array.
            const auto& w = user[i + kFirstStoredUserWindow - 1];
            stores[i]->SetCaption(std::to_string(i + kFirstStoredUserWindow) + ": " + w.Name);
        }
        lock->SetChecked(!windowEditable_);
    };
}

void TMLS::ShowToolMenu(QPoint global) {
    // Counts each request, including those the hook takes over. A set hook replaces the popup
    // altogether.
    ++toolMenuCount_;
    if (toolMenuHook) {
        toolMenuHook(global);
        return;
    }
    if (pop1) pop1->Popup(global.x(), global.y());
}

// ---- menus ---------------------------------------------------------------------------------

void TMLS::buildMenus(QVBoxLayout* layout) {
    MenuDock = new TTBDock(this, dpTop);
    MenuDock->setObjectName(QStringLiteral("MenuDock"));
    MlsMenu = new TTBToolbar(this);
    MlsMenu->SetChevronPriorityForNewItems(tbcpLowest); // rightmost hide first
    MlsMenu->setObjectName(QStringLiteral("MlsMenu"));
    MlsMenu->setWindowTitle(QString::fromStdString(lts(2300)));
    MlsMenu->SetMenuBar(true);
    MlsMenu->SetDockMode(dmCannotFloatOrChangeDocks);
    TTBCustomItem& root = MlsMenu->Items();
    auto* file = root.AddNew<TTBSubmenuItem>();
    file->SetCaption(lts(733));
    file->SetName("smFile");
    runLockedItems_.push_back(item(
        *file, lts(206) + "\tF2", [this] { LOADTIMEFILE1Click(); }, "LoadMain"));
    // Refers to the entry pushed just above, so nothing may be pushed to runLockedItems_ between
    // the two statements.
    scopeHiddenItems_.push_back(runLockedItems_.back());
    // The recent lists, filled once the main window hands them over (SetRecentLists).
    auto* recentTime = file->AddNew<TTBSubmenuItem>();
    recentTime->SetCaption(lts(2604));
    recentTime->SetName("LoadList");
    timeFilesItems_.push_back(recentTime->AddNew<TTBMRUListItem>());
    addNoRecentFilesLine(*recentTime, false);
    runLockedItems_.push_back(recentTime);
    runLockedItems_.push_back(item(
        *file, lts(2110), [this] { LOADTIMEFILE1Click(true); }, "LoadRaw"));
    runLockedItems_.push_back(item(
        *file, lts(2106), [this] { aLoadIR2Execute(); }, "aLoadIR2"));
    // Takes the last three pushes: the recent list, the raw load and the second response. Another
    // push to runLockedItems_ among them would shift the range, and one of the three would stay
    // visible for the oscilloscope.
    scopeHiddenItems_.insert(scopeHiddenItems_.end(), runLockedItems_.end() - 3,
                             runLockedItems_.end());
    auto* recentSecond = file->AddNew<TTBSubmenuItem>();
    recentSecond->SetCaption(lts(2605));
    recentSecond->SetName("MRUListIR2");
    secondFilesItems_.push_back(recentSecond->AddNew<TTBMRUListItem>());
    addNoRecentFilesLine(*recentSecond, true);
    runLockedItems_.push_back(recentSecond);
    scopeHiddenItems_.push_back(recentSecond);
    file->AddNew<TTBSeparatorItem>();
    // Among these entries is aSaveNormal, which keyAllowed looks up for the S key.
    addSaveItems(*file);

    auto* signal = root.AddNew<TTBSubmenuItem>();
    signal->SetCaption(lts(2101));
    signal->SetName("smSignal");
    // The oscilloscope has no set-up of its own: the menu goes with its items.
    scopeHiddenItems_.push_back(signal);
    item(
        *signal, lts(2111) + "\tF9", [this] { SetupCurrentSignal(); }, "aSignalSetup");
    signal->AddNew<TTBSeparatorItem>();
    for (std::int32_t type : {kMeasureWhiteMls, kMeasurePinkMls, kMeasureMir, kMeasureSweep}) {
        std::string name;
        MeasurementModeName(type, name);
        item(*signal, name + "...", [this, type] { ShowSignalSetupOf(type); });
    }

    auto* tools = root.AddNew<TTBSubmenuItem>();
    tools->SetCaption(lts(503));
    tools->SetName("smTools");
    // keyAllowed climbs from an entry through its parents, so disabling this submenu also stops
    // the keys of the entries inside it, and Alt+1 to Alt+5, which ask for smTools by name.
    runLockedItems_.push_back(tools);
    scopeHiddenItems_.push_back(item(
        *tools, lts(354) + "\tC", [this] { SetTool(TTimeTool::Cursor); }, "MARKER11"));
    borderToolItems_.insert(
        borderToolItems_.end(),
        {item(
             *tools, lts(2102), [this] { SetTool(TTimeTool::CutLeft); }, "CUTLEFT1"),
         item(
             *tools, lts(2103), [this] { SetTool(TTimeTool::CutRight); }, "CUTRIGHT1"),
         item(
             *tools, lts(2104) + "\tL", [this] { SetTool(TTimeTool::MoveLeft); }, "Moveleft1"),
         item(
             *tools, lts(2105) + "\tR", [this] { SetTool(TTimeTool::MoveRight); }, "MoveRight1")});
    tools->AddNew<TTBSeparatorItem>();
    borderToolItems_.push_back(item(
        *tools, lts(125) + "\tF", [this] { aFullExecute(); }, "aFull"));
    peakItems_.push_back(item(
        *tools, lts(632) + "\tP", [this] { aSetOnPeakExecute(); }, "aSetOnPeak"));
    cursorOnlyItems_.push_back(item(
        *tools, lts(633) + "\tD", [this] { LatchCursorExecute(); }, "LatchCursor"));
    showDifferenceItems_.push_back(item(
        *tools, lts(2602), [this] { ShowDifference(); }, "SHOWDIFFERENCE1"));
    cursorOnlyItems_.push_back(showDifferenceItems_.back());
    auto* delays = tools->AddNew<TTBSubmenuItem>();
    delays->SetCaption(lts(2601));
    delays->SetName("Saveasdelay");
    // The delay memories are program settings that can change elsewhere, so the captions are
    // renewed on opening here just as for pop2.
    delays->OnPopup = [this](TTBCustomItem&, bool) { refreshDelayMemoryItems(); };
    addDelayMemoryItems(*delays);
    scopeHiddenItems_.push_back(delays);
    scopeHiddenItems_.push_back(item(
        *tools, lts(821), [this] { aDMatrixExecute(); }, "aDMatrix"));
    // These entries have no names; their keys are checked against the submenu as a whole.
    for (int k = 1; k <= 5; ++k)
        item(*tools, lts(453) + " " + std::to_string(k) + "\tAlt+" + std::to_string(k),
             [this, k] { SetMarker(k); });
    item(*tools, lts(2108), [this] { aDelAllMarkerExecute(); });
    tools->AddNew<TTBSeparatorItem>();
    scopeHiddenItems_.push_back(item(
        *tools, lts(2115) + "\tF5", [this] { AssignToLatch(); }, "AssignToLatch"));
    scopeHiddenItems_.push_back(item(
        *tools, lts(2107) + "\tF6", [this] { HideSecondIR(); }, "HideSecondIR"));
    MlsMenu->SetCurrentDock(MenuDock);
    layout->addWidget(MenuDock);
    buildToolMenu();
    // Comes after both menus are built, because each adds a difference entry that should start
    // hidden while nothing is latched.
    refreshLatchItems();
}

void TMLS::ShowSignalSetupOf(std::int32_t type) {
    if (measurementActive_) return;
    // Only a result of 1 saves, and only the set-up of the signal that was edited is written to
    // the settings file.
    if (ShowSignalSetup(type, sampleRate_, this) == 1) {
        switch (type) {
        case kMeasureWhiteMls:
            MLSWhite().Save(settingsFile_);
            break;
        case kMeasurePinkMls:
            mlsPink().Save(settingsFile_);
            break;
        case kMeasureMir:
            MIR().Save(settingsFile_);
            break;
        case kMeasureSweep:
            SweepMess().Save(settingsFile_);
            break;
        default:
            break;
        }
        // The start button's hint describes the signal as it is now.
        const std::int32_t shown = ShownType;
        // Clearing ShownType makes the selection below start as if no type were shown. The old
        // value is kept first, so setting up another signal from the menu does not switch the
        // window to it.
        ShownType = -1;
        SelectMeasurementType(shown >= 0 ? shown : MeasurementType);
    }
}

void TMLS::SetupCurrentSignal() {
    ShowSignalSetupOf(MeasurementType);
}

// ---- keys ----------------------------------------------------------------------------------

std::uint16_t TMLS::HandleKeyDown(std::uint16_t key, int shift) {
    // Returns 0 for a key that is used up and the key itself for one that is passed on. An
    // exception is reported and the key counts as used, so it does not travel further up.
    try {
        // Other bits of shift are stripped, because the branches below compare mods for equality.
        const int mods =
            shift & (platform::kShiftState | platform::kAltState | platform::kCtrlState);
        const bool scope = MeasurementType == kMeasureOszi;
        if (!scope && (tool_ == TTimeTool::Cursor || tool_ == TTimeTool::MoveLeft ||
                       tool_ == TTimeTool::MoveRight)) {
            const std::int32_t n = recordLength();
            // MoveByKey works on this copy, and the window takes the result over only if the key
            // was a move. The lock goes through SetWindowEditable, and only when it differs, so
            // the frame is not told on every step. Alt is left out here, as it belongs to the
            // markers.
            TTimeWindowState s{LeftBorder_, RightBorder_, Cursor_, windowEditable_};
            if (n > 1 && (mods & platform::kAltState) == 0 && MoveByKey(key, mods, tool_, n, s)) {
                Cursor_ = s.Cursor;
                if (s.Editable != windowEditable_) SetWindowEditable(s.Editable, true);
                SetLeftBorder(s.Left, false);
                RightBorder_ = s.Right;
                requestPaint();
                return 0;
            }
        }
        // Stands before the oscilloscope filter and keyAllowed, so stopping works for every signal
        // type and while items are greyed out.
        if (key == platform::VK_ESCAPE) {
            StopMeasurement();
            return 0;
        }
        // A key hidden for the oscilloscope is handed back, whereas one whose item is greyed out
        // is swallowed by the next test.
        if (scope && hiddenForScope(key, mods)) return key;
        // A key does what its item may do: nothing while the item is greyed out.
        if (!keyAllowed(key, mods)) return 0;
        const bool digit15 = key >= '1' && key <= '5';
        const bool digit18 = key >= '1' && key <= '8';
        if (mods == platform::kCtrlState) {
            if (digit15) return ToggleMarker(key - '0'), 0;
            switch (key) {
            case 'E':
                EQMessung->trigger();
                return 0;
            case 'O':
                OsziExecute();
                return 0;
            case 'R':
                Raummessung->trigger();
                return 0;
            case 'S':
                SmoothFFTExecute();
                return 0;
            case 'W':
                StrichClick();
                return 0;
            default:
                return key;
            }
        }
        if (mods == platform::kAltState) {
            if (digit15) return SetMarker(key - '0'), 0;
            return key;
        }
        if (mods == platform::kShiftState) {
            if (digit18) return tbQT->AssignQuickTrace(key - '0'), 0;
            if (key == 'D') {
                latchedCursor_ = -1;
                refreshLatchItems();
                requestPaint();
                return 0;
            }
            if (key == 'R') {
                // Shift+R only switches the repetition off; with none running the key is used up
                // without effect.
                if (repeat_.load()) aRepeatIT->setChecked(false);
                return 0;
            }
            if (key >= platform::VK_F(1) && key <= platform::VK_F(10)) {
                // Shift+F1 selects 3 and Shift+F10 selects 12.
                SelectUserMacro(3 + key - platform::VK_F(1));
                return 0;
            }
            return key;
        }
        // What is left here are combinations of several modifiers, such as Ctrl+Alt; none of them
        // has a command, so the key is passed on.
        if (mods != 0) return key;
        if (digit18) return tbQT->ToggleQuickTrace(key - '0'), 0;
        switch (key) {
        case 'C':
            SetTool(TTimeTool::Cursor);
            return 0;
        case 'D':
            // The latch works on the cursor, as its menu items do.
            if (tool_ == TTimeTool::Cursor) LatchCursorExecute();
            return 0;
        case 'F':
            aFullExecute();
            return 0;
        case 'I':
            INFO1Click();
            return 0;
        case 'L':
            SetTool(TTimeTool::MoveLeft);
            return 0;
        case 'M':
            aUserMakroExecute();
            return 0;
        case 'O':
            SetupCurrentSignal();
            return 0;
        case 'P':
            aSetOnPeakExecute();
            return 0;
        case 'R':
            SetTool(TTimeTool::MoveRight);
            return 0;
        case 'S':
            aSaveNormalExecute();
            return 0;
        case 'V':
            aHighVertical->toggle();
            return 0;
        case 'W':
            ShowUserWindowList(!userWindows_);
            return 0;
        default:
            break;
        }
        if (key == platform::VK_F(2)) {
            LOADTIMEFILE1Click();
        } else if (key == platform::VK_F(3)) {
            // Indexed by the current type, so it depends on the types being numbered 0 to 4. Entry
            // 3 leads back to white MLS and entry 4 stays with the oscilloscope, so F3 does not
            // leave it. The clamp keeps any other value inside the table.
            static constexpr std::int32_t kNext[] = {kMeasurePinkMls, kMeasureMir, kMeasureSweep,
                                                     kMeasureWhiteMls, kMeasureOszi};
            if (!measurementActive_)
                SelectMeasurementType(kNext[std::clamp(MeasurementType, 0, 4)]);
        } else if (key == platform::VK_F(4)) {
            TBStart->Click();
        } else if (key == platform::VK_F(5)) {
            AssignToLatch();
        } else if (key == platform::VK_F(6)) {
            HideSecondIR();
        } else if (key == platform::VK_F(7)) {
            FFTExecute();
        } else if (key == platform::VK_F(8)) {
            SmoothFFTExecute();
        } else if (key == platform::VK_F(9)) {
            SetupCurrentSignal();
        } else {
            return key;
        }
        return 0;
    } catch (...) {
        ReportError("MLS Key " + std::to_string(key));
        return 0;
    }
}

// A key is refused only if something disabled is found for it. A key with no entry here is
// allowed, and so is one whose named entry findEntry does not find, so a renamed menu item quietly
// loses its check.
bool TMLS::keyAllowed(std::uint16_t key, int mods) const {
    // The entry of the window's menu that shows the key; the markers' keys are the tools menu's.
    const auto entryOf = [&]() -> const char* {
        if (mods == platform::kAltState) return key >= '1' && key <= '5' ? "smTools" : nullptr;
        if (mods != 0) return nullptr;
        switch (key) {
        case 'C':
            return "MARKER11";
        case 'D':
            return "LatchCursor";
        case 'F':
            return "aFull";
        case 'L':
            return "Moveleft1";
        case 'O':
            return "aSignalSetup";
        case 'P':
            return "aSetOnPeak";
        case 'R':
            return "MoveRight1";
        case 'S':
            return "aSaveNormal";
        default:
            break;
        }
        if (key == platform::VK_F(2)) return "LoadMain";
        if (key == platform::VK_F(5)) return "AssignToLatch";
        if (key == platform::VK_F(6)) return "HideSecondIR";
        if (key == platform::VK_F(9)) return "aSignalSetup";
        return nullptr;
    };
    if (const char* name = entryOf()) {
        // The item, and every menu on the way to it.
        for (const TTBCustomItem* i = findEntry(MlsMenu->Items(), name); i; i = i->Parent())
            if (!i->Enabled()) return false;
        return true;
    }
    // These commands are not tied to a named menu entry, so their action or toolbar item is asked
    // instead. Liniendicke is used without a null test, so the file bar must exist before keys
    // arrive.
    if (mods == platform::kCtrlState) {
        if (key == 'S') return aSmoothFFT->isEnabled();
        if (key == 'W') return Liniendicke->Enabled();
        return true;
    }
    if (mods != 0) return true;
    if (key == 'M') return aUserMakro->isEnabled();
    if (key == platform::VK_F(3)) return cbMessModus->isEnabled();
    if (key == platform::VK_F(7)) return aFFT->isEnabled();
    if (key == platform::VK_F(8)) return aSmoothFFT->isEnabled();
    return true;
}

void TMLS::ShowUserWindowList(bool show) {
    // Only passes the wish to the frame; userWindows_, which the W key inverts, is not changed
    // here.
    if (mlsframe) mlsframe->ShowUserWindows(show);
}

// ---- painting of cursor and markers ----------------------------------------------------

void TMLS::paintCursors(QPainter& p, const QRect& r) {
    // An empty or reversed window would divide by zero or mirror the scale below.
    if (RightBorder_ <= LeftBorder_) return;
    // Pixels per sample: 800 pixels for borders 1000 and 3000 give 0.4, so a cursor at 1500 is
    // drawn at x = 200.
    const double scale = static_cast<double>(r.width()) / (RightBorder_ - LeftBorder_);
    p.setRenderHint(QPainter::Antialiasing, false);
    // A missing latch (-1) fails this test by itself, as the left border is not below zero. The
    // latched line is drawn first, so the cursor covers it where both coincide.
    if (latchedCursor_ >= LeftBorder_ && latchedCursor_ <= RightBorder_) {
        const int x = static_cast<int>(std::lround((latchedCursor_ - LeftBorder_) * scale));
        p.setPen(schemeColour(11));
        p.drawLine(x, 0, x, r.height() - 1);
    }
    if (Cursor_ >= LeftBorder_ && Cursor_ <= RightBorder_) {
        const int x = static_cast<int>(std::lround((Cursor_ - LeftBorder_) * scale));
        p.setPen(schemeColour(7));
        p.drawLine(x, 0, x, r.height());
    }
}

void TMLS::updatePanel6() {
    // Times count from kIRPreRoll: at 48000 Hz a sample 480 past it reads 10 ms, and samples
    // before it read negative.
    const auto ms = [this](std::int32_t s, int decimals) {
        return platform::FormatNumber((s - kIRPreRoll) * 1000.0 / sampleRate_, 15, decimals);
    };
    // Latched minus current, so the value is positive while the cursor stands before the latched
    // one. The pre-roll cancels out and is not subtracted.
    const auto difference = [this](int decimals) {
        return platform::FormatNumber((latchedCursor_ - Cursor_) * 1000.0 / sampleRate_, 15,
                                      decimals);
    };
    std::string t;
    // The first case that fits wins: a move tool shows its border, then comes the second response
    // if chosen, then the first, then the file name.
    if (tool_ == TTimeTool::MoveLeft) {
        t = lts(214) + " " + ms(LeftBorder_, 2) + "ms";
    } else if (tool_ == TTimeTool::MoveRight) {
        t = lts(215) + " " + ms(RightBorder_, 2) + "ms";
    } else if (PeakSource == 1 && IRDisplayLatch().HasData()) {
        // The second response's value under the cursor.
        const TIRDisplay& second = IRDisplayLatch();
        // Past the end of the second response the panel keeps its last text instead of falling
        // back to the first response.
        if (Cursor_ < 0 || Cursor_ >= second.Length()) return;
        t = lts(737) + " " + second.ReadoutText(Cursor_) + ", " + ms(Cursor_, 3) + "ms";
        if (latchedCursor_ >= 0) t += ", D: " + difference(3) + "ms";
    } else if (Cursor_ >= 0 && Cursor_ < recordLength() && IRDisplay_.HasData()) {
        t = IRDisplay_.ReadoutText(Cursor_) + ", " + ms(Cursor_, 3) + "ms";
        if (latchedCursor_ >= 0)
            t += ", D: " + difference(3) + "ms, " +
                 FormatDelayAsDistance((latchedCursor_ - Cursor_) * 1000.0 / sampleRate_);
    } else if (!panelFileName_.empty()) {
        t = panelFileName_;
    } else {
        // With nothing to show the panel is left alone, so a text set by SetTool or ShowDifference
        // stays.
        return;
    }
    Panel6->setText(QString::fromStdString(t));
}

} // namespace quorvel
