/*
 * Drives a side panel of toolbars, a pop-up list of user windows and a small message window.
 * Clicks on most toolbar items are passed on to the TMLS window. The frame's own setters only
 * bring the checks, enabled states and captions in line with that window. Two layouts exist, five
 * toolbars in one dock or a single compact toolbar in another, and SetLayout decides which is
 * seen. The pop-up is created on demand by ShowUserWindows and reports back through callbacks,
 * while its entries come from the global settings. Captions have to be set before CaptionWidth can
 * give a useful result.
 */
#include "mls/ui/mls_frame.h"

#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/helpers.h"
#include "core/language_texts.h"
#include "core/program_constants.h"
#include "core/ui/small_dialogs.h"
#include "mls/ui/mls_window.h"
#include "platform/number_format.h"
#include "platform/qt/virtual_keys.h"
#include "platform/text.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_dock.h"
#include "toolbars/ui/tb_layout.h"
#include "toolbars/ui/tb_toolbar.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

std::string lts(int n) {
    return LanguageText(n);
}

// Wraps a handler without arguments in the item's OnClick. The item itself is not passed on, so
// handlers that depend on its check read it through the frame's member pointer.
TTBCustomItem* button(TTBToolbar& bar, const char* name, std::function<void()> click) {
    TTBCustomItem* i = bar.Items().AddNew<TTBItem>();
    i->SetName(name);
    i->OnClick = [click = std::move(click)](TTBCustomItem&) { click(); };
    return i;
}

TTBToolbar* toolbar(QWidget* form, const char* name) {
    auto* t = new TTBToolbar(form);
    t->SetChevronPriorityForNewItems(tbcpLowest); // rightmost hide first
    t->setObjectName(QString::fromLatin1(name));
    // The side panel is narrow: the items wrap into further lines.
    t->SetShrinkMode(tbsmWrap);
    return t;
}

// The entries are drawn on the form's colours, as the window around them.
void listOnFormColours(QListWidget& list, const QPalette& form) {
    QPalette p = list.palette();
    p.setColor(QPalette::Base, form.color(QPalette::Window));
    SetTextColor(p, QPalette::Text, form.color(QPalette::Active, QPalette::WindowText),
                 form.color(QPalette::Window));
    list.setPalette(p);
}

} // namespace

// Texts of up to 17 characters pass unchanged. Longer ones keep their first 15 and gain "..", so
// the result never exceeds 17: an 18-character text comes back as 15 + 2.
std::string LiveCaption(const std::string& caption) {
    return caption.size() > 17 ? platform::Concat(std::string_view(caption).substr(0, 15), "..")
                               : caption;
}

Tmlsframe::Tmlsframe(TMLS& window, QWidget* parent) : QWidget(parent), window_(window) {
    setObjectName(QStringLiteral("mlsframe"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Panel2 = new QWidget(this);
    auto* panel = new QVBoxLayout(Panel2);
    panel->setContentsMargins(0, 0, 0, 0);
    MLSFrameDock = new TTBDock(Panel2, dpTop);
    MLSFrameDock->setObjectName(QStringLiteral("MLSFrameDock"));
    panel->addWidget(MLSFrameDock);
    layout->addWidget(Panel2);
    LiveDock = new TTBDock(this, dpTop);
    LiveDock->setObjectName(QStringLiteral("LiveDock"));
    layout->addWidget(LiveDock);
    layout->addStretch(1);

    // The handlers keep this plain pointer, so the window must outlive the frame's toolbars.
    TMLS* w = &window_;
    MFTBToolbar1 = toolbar(this, "MFTBToolbar1");
    SetCursor = button(*MFTBToolbar1, "SetCursor", [w] { w->SetTool(TTimeTool::Cursor); });
    CutLeft = button(*MFTBToolbar1, "CutLeft", [w] { w->SetTool(TTimeTool::CutLeft); });
    cutRight = button(*MFTBToolbar1, "cutRight", [w] { w->SetTool(TTimeTool::CutRight); });
    SetOnPeak = button(*MFTBToolbar1, "SetOnPeak", [w] { w->aSetOnPeakExecute(); });
    // These three form one radio group and MoveLeft and MoveRight below another. The groups know
    // nothing of each other, which is why SetTool sets the check of all five items itself.
    for (TTBCustomItem* i : {SetCursor, CutLeft, cutRight}) {
        i->SetGroupIndex(1);
        i->SetRadioItem(true);
    }
    MFTBToolbar2 = toolbar(this, "MFTBToolbar2");
    RoundEdge = button(*MFTBToolbar2, "RoundEdge", [this, w] {
        // The check is flipped only by the second statement, so both compute the same new value as
        // long as the window's SetRoundEdge leaves this item's check alone.
        w->SetRoundEdge(!RoundEdge->Checked(), false);
        SetRoundEdge(!RoundEdge->Checked());
    });
    LockW = button(*MFTBToolbar2, "LockW", [this, w] {
        // SetLocked comes first and flips the check, so the next statement already reads the new
        // state. A click while unlocked checks the item and then calls SetWindowEditable(false,
        // false); swapping the two would send the opposite value.
        SetLocked(!LockW->Checked());
        w->SetWindowEditable(!LockW->Checked(), false);
    });
    MFTBToolbar3 = toolbar(this, "MFTBToolbar3");
    Win10 = button(*MFTBToolbar3, "Win10", [w] { w->ApplyUserWindow(1); });
    win20 = button(*MFTBToolbar3, "win20", [w] { w->ApplyUserWindow(2); });
    WinUser = button(*MFTBToolbar3, "WinUser", [this] { ShowUserWindows(!WinUser->Checked()); });
    TBToolbar1 = toolbar(this, "TBToolbar1");
    MoveLeft = button(*TBToolbar1, "MoveLeft", [w] { w->SetTool(TTimeTool::MoveLeft); });
    MoveRight = button(*TBToolbar1, "MoveRight", [w] { w->SetTool(TTimeTool::MoveRight); });
    for (TTBCustomItem* i : {MoveLeft, MoveRight}) {
        i->SetGroupIndex(2);
        i->SetRadioItem(true);
    }
    SetFull = button(*TBToolbar1, "SetFull", [w] { w->aFullExecute(); });
    TBToolbar2 = toolbar(this, "TBToolbar2");
    SaveDelay = button(*TBToolbar2, "SaveDelay", [w] { w->SaveasdelayExecute(); });
    TBLive = toolbar(this, "TBLive");
    TBLivePeak = button(*TBLive, "TBLivePeak", [w] { w->aSetOnPeakExecute(); });
    TBliveLatch = button(*TBLive, "TBliveLatch", [w] { w->LatchCursorExecute(); });
    // Only a display: its caption is the latched time written by ShowLatchedTime, so a click does
    // nothing.
    dValues = button(*TBLive, "dValues", [] {});
    LiveFull = button(*TBLive, "LiveFull", [w] { w->aFullExecute(); });
    Live10 = button(*TBLive, "Live10", [w] { w->ApplyUserWindow(1); });
    Live20 = button(*TBLive, "Live20", [w] { w->ApplyUserWindow(2); });
    LiveUserWin =
        button(*TBLive, "LiveUserWin", [this] { ShowUserWindows(!LiveUserWin->Checked()); });
    for (TTBToolbar* t : {MFTBToolbar1, MFTBToolbar2, MFTBToolbar3, TBToolbar1, TBToolbar2})
        t->SetCurrentDock(MLSFrameDock);
    TBLive->SetCurrentDock(LiveDock);
    SetCaptions();
    // Any value of -10 or below means that no time is latched, so the display starts as "----".
    ShowLatchedTime(-1000);
    // Without a ZORGUI object the full layout is taken. This runs last because it needs every
    // toolbar created and docked.
    SetLayout(ZORGUI ? ZORGUI->MenuStyle() : 1);
}

Tmlsframe::~Tmlsframe() {
    // The pop-up is parented to window(), not to the frame, so the frame can't leave its deletion
    // to Qt's parent and child rule. Its callbacks hold this frame's pointer and must not outlive
    // it. Deleting null is harmless when it was never opened.
    delete userWindows_;
}

void Tmlsframe::SetCaptions() {
    const auto caption = [](TTBToolbar* bar, int text) {
        bar->setWindowTitle(QString::fromStdString(lts(text)));
    };
    caption(MFTBToolbar1, 2315);
    caption(MFTBToolbar2, 2316);
    caption(MFTBToolbar3, 2317);
    caption(TBToolbar1, 2318);
    caption(TBToolbar2, 2600);
    caption(TBLive, 2319);
    SetCursor->SetCaption(lts(354));
    CutLeft->SetCaption(lts(2102));
    cutRight->SetCaption(lts(2103));
    SetOnPeak->SetCaption(lts(632));
    RoundEdge->SetCaption(lts(786));
    RoundEdge->SetHint(lts(786));
    LockW->SetCaption(lts(519));
    LockW->SetHint(lts(519));
    Win10->SetCaption(lts(51) + " 10ms");
    win20->SetCaption(lts(51) + " 20ms");
    WinUser->SetCaption(lts(321));
    WinUser->SetHint(lts(321));
    MoveLeft->SetCaption(lts(2104));
    MoveRight->SetCaption(lts(2105));
    SetFull->SetCaption(lts(125));
    SaveDelay->SetCaption(lts(2601));
    SaveDelay->SetHint(lts(2601));
    SetFull->SetHint(lts(125));
    // The compact toolbar takes its captions through LiveCaption, while the full layout shows the
    // same texts uncut. The latch and user window items also carry the whole text as a hint,
    // because their captions may be shortened.
    TBLivePeak->SetCaption(LiveCaption(lts(632)));
    TBliveLatch->SetCaption(LiveCaption(lts(633)));
    TBliveLatch->SetHint(lts(633));
    dValues->SetHint(lts(453));
    LiveFull->SetCaption(LiveCaption(lts(634)));
    Live10->SetCaption(LiveCaption(lts(51) + " 10ms"));
    Live20->SetCaption(LiveCaption(lts(51) + " 20ms"));
    LiveUserWin->SetCaption(LiveCaption(lts(321)));
    LiveUserWin->SetHint(lts(321));
    if (ZORGUI && ZORGUI->UseSkin()) {
        setAutoFillBackground(true);
        ApplySchemeColors(*this, false);
        // The two docks and their toolbars draw their faces in the button colour: the form's,
        // with edges near it.
        for (TTBDock* dock : {MLSFrameDock, LiveDock})
            ApplyFormFace(*dock);
    }
}

// Measures the captions of the thirteen items of the full layout in the frame's font and adds a
// fixed allowance. A widest caption of 90 pixels gives 90 + 32 = 122. The compact toolbar is left
// out, so its texts don't influence the result.
int Tmlsframe::CaptionWidth() const {
    // Beside the text: the dock's and the toolbar's borders, the drag handle and the item's
    // own margins.
    constexpr int kFrame = 32;
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const TTBCustomItem* i : {SetCursor, CutLeft, cutRight, SetOnPeak, RoundEdge, LockW, Win10,
                                   win20, WinUser, MoveLeft, MoveRight, SetFull, SaveDelay})
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(i->Caption())));
    return widest + kFrame;
}

void Tmlsframe::SetLayout(int layout) {
    // Only 0 selects the compact layout; any other number, such as 2 or -1, is stored as 1.
    layout_ = layout == 0 ? 0 : 1;
    const bool full = layout_ == 1;
    Panel2->setVisible(full);
    MLSFrameDock->setVisible(full);
    LiveDock->setVisible(!full);
    // Through the toolbars' own visibility, so that their docks arrange anew and a toolbar the
    // user closed comes back with its layout.
    for (TTBToolbar* t : {MFTBToolbar1, MFTBToolbar2, MFTBToolbar3, TBToolbar1, TBToolbar2})
        t->SetVisible(full);
    // DockAll or a restored layout may have put TBLive elsewhere. In the compact layout
    // MLSFrameDock is hidden, so the toolbar would vanish with it unless it is moved back before
    // being shown.
    if (!full && TBLive->CurrentDock() != LiveDock) TBLive->SetCurrentDock(LiveDock);
    TBLive->SetVisible(!full);
}

// Gathers all six toolbars, TBLive included, in the one dock. Visibility is not touched, and a
// later SetLayout(0) takes TBLive back to LiveDock.
void Tmlsframe::DockAll() {
    for (TTBToolbar* t : {MFTBToolbar1, MFTBToolbar2, MFTBToolbar3, TBToolbar1, TBToolbar2, TBLive})
        if (t->CurrentDock() != MLSFrameDock) t->SetCurrentDock(MLSFrameDock);
}

// Sets the check and greys the items that change the time window. They are enabled only when
// unlocked and toolsEnabled_ is set, so unlocking can't revive them while the tools are off. The
// cursor and peak items are left alone, as EnableTools and EnablePeak control those. The TMLS
// window isn't told here; the click handler of LockW does that.
void Tmlsframe::SetLocked(bool locked) {
    LockW->SetChecked(locked);
    for (TTBCustomItem* i : {SetFull, MoveRight, MoveLeft, LiveFull, Live10, Live20, LiveUserWin,
                             CutLeft, cutRight, Win10, win20, WinUser})
        i->SetEnabled(!locked && toolsEnabled_);
}

void Tmlsframe::EnableTools(bool enable) {
    // Stored before SetLocked is called, since that reads it. Passing the present check keeps the
    // lock as it was: enabling the tools on a locked window leaves the cutting and moving items
    // grey.
    toolsEnabled_ = enable;
    SetCursor->SetEnabled(enable);
    SetLocked(LockW->Checked());
}

void Tmlsframe::EnablePeak(bool enable) {
    SetOnPeak->SetEnabled(enable);
    TBLivePeak->SetEnabled(enable);
}

void Tmlsframe::SetRoundEdge(bool on) {
    RoundEdge->SetChecked(on);
}

// Compares every tool item with the given tool, so at most one stays checked across both radio
// groups. Choosing MoveLeft, for example, also clears a checked CutRight from the other group.
void Tmlsframe::SetTool(TTimeTool tool) {
    SetCursor->SetChecked(tool == TTimeTool::Cursor);
    CutLeft->SetChecked(tool == TTimeTool::CutLeft);
    cutRight->SetChecked(tool == TTimeTool::CutRight);
    MoveLeft->SetChecked(tool == TTimeTool::MoveLeft);
    MoveRight->SetChecked(tool == TTimeTool::MoveRight);
}

void Tmlsframe::ShowLatchedTime(double seconds) {
    // Seconds are rounded to whole microseconds, so 0.0025 becomes 2500. Small negative times are
    // valid and are shown too; only values down at -10 or below give the dashes.
    dValues->SetCaption(seconds > -10 ? FormatMicroseconds(std::llround(seconds * 1e6))
                                      : std::string("----"));
}

// Opens or closes the pop-up and keeps both user window items, one per layout, checked alike. An
// open pop-up is reused, so at most one exists at a time.
void Tmlsframe::ShowUserWindows(bool show) {
    if (show) {
        if (!userWindows_) {
            userWindows_ =
                new TUserMakroPop([this](int n) { window_.ApplyUserWindow(n); }, window());
            userWindows_->runMacro = [this](int n) { window_.SelectUserMacro(n); };
            userWindows_->onClose = [this] {
                WinUser->SetChecked(false);
                LiveUserWin->SetChecked(false);
                // This runs inside the pop-up's own closeEvent, from a function object the pop-up
                // holds. An immediate delete would destroy both while they are still executing, so
                // deletion waits for the event loop. Clearing the pointer at once makes the next
                // opening build a new pop-up.
                userWindows_->deleteLater();
                userWindows_ = nullptr;
            };
        }
        // A pop-up that is already open would otherwise keep showing names and times from before a
        // change of the settings.
        userWindows_->Refresh();
        userWindows_->show();
        userWindows_->raise();
    } else if (userWindows_) {
        // Closing leads through closeEvent to onClose, which sets userWindows_ to null, so the
        // pointer must not be used after this call.
        userWindows_->close();
    }
    WinUser->SetChecked(show);
    LiveUserWin->SetChecked(show);
}

void Tmlsframe::LoadLayout() {
    try {
        LoadFrameDockPositionsFromRegistry(this, platform::RegistryRoot::CurrentUser,
                                           kMlsToolbarLayoutKey, window());
    } catch (...) {
        ReportError("Load Positions in MLS frame");
    }
    // Restoring may change where toolbars sit and whether they show, so the current layout is
    // applied again. This also happens after a failed load, which is only reported.
    SetLayout(layout_);
}

void Tmlsframe::SaveLayout() {
    try {
        SaveDockPositionsToRegistry(this, platform::RegistryRoot::CurrentUser,
                                    kMlsToolbarLayoutKey);
    } catch (...) {
        ReportError("Save Positions in MLS frame");
    }
}

// ---- user windows ----------------------------------------------------------------------------

namespace {

// Role of an entry's description line (its display text is the window's name).
constexpr int kDescriptionRole = Qt::UserRole + 1;
// Shared by the delegate's size hint and the dialog's height, which must agree for all entries to
// fit: twelve entries take 12 * 33 = 396 pixels plus the frame.
constexpr int kUserWindowEntryHeight = 33;

QFont nameFont(const QFont& base) {
    QFont f = base;
    f.setPointSize(10);
    f.setBold(true);
    return f;
}

QFont descriptionFont(const QFont& base) {
    QFont f = base;
    f.setPointSize(8);
    f.setBold(false);
    return f;
}

// An entry: framed, the name in bold above its description, both from x 20, in the list's
// colours (inverted while selected).
class UserWindowEntry final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        p->save();
        const QPalette& pal = option.palette;
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const QColor back = pal.color(QPalette::Base);
        const QColor ink = pal.color(QPalette::Text);
        const QRect r = option.rect;
        p->fillRect(r, selected ? ink : back);
        p->setPen(ink);
        // An outline drawn with a one-pixel pen reaches one pixel beyond the rectangle's width and
        // height, so it is shrunk to stay inside the entry.
        p->drawRect(r.adjusted(0, 0, -1, -1));
        p->setPen(selected ? back : ink);
        const QFont bold = nameFont(option.font);
        p->setFont(bold);
        p->drawText(QRect(r.left() + 20, r.top() + 2, r.width() - 22, QFontMetrics(bold).height()),
                    Qt::AlignLeft | Qt::AlignTop, index.data(Qt::DisplayRole).toString());
        const QFont small = descriptionFont(option.font);
        p->setFont(small);
        const int y = r.top() + QFontMetrics(bold).height();
        p->drawText(QRect(r.left() + 20, y, r.width() - 22, r.bottom() - y),
                    Qt::AlignLeft | Qt::AlignTop, index.data(kDescriptionRole).toString());
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Both lines are measured in the fonts that paint uses, and the wider one counts. With 100
        // pixels for the name and 150 for the description the entry is 20 + 150 + 8 = 178 wide. A
        // change of font or indent in paint has to be matched here.
        const int name =
            QFontMetrics(nameFont(option.font)).horizontalAdvance(index.data().toString());
        const int description = QFontMetrics(descriptionFont(option.font))
                                    .horizontalAdvance(index.data(kDescriptionRole).toString());
        return {20 + std::max(name, description) + 8, kUserWindowEntryHeight};
    }
};

} // namespace

TUserMakroPop::TUserMakroPop(std::function<void(int)> chooser, QWidget* parent)
    : QDialog(parent), choose_(std::move(chooser)) {
    setObjectName(QStringLiteral("TUserMakroPop"));
    setWindowTitle(QStringLiteral("USER WINDOWS"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::Tool);
    ApplySchemeColors(*this, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    layout->addWidget(ListBox1);
    if (ZORGUI && ZORGUI->UseSkin()) listOnFormColours(*ListBox1, palette());
    ListBox1->setItemDelegate(new UserWindowEntry(ListBox1));
    ListBox1->setUniformItemSizes(true);
    connect(ListBox1, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* it) { choose(ListBox1->row(it) + 1, true); });
    // The entries must exist before the width is measured from them below.
    Refresh();
    // As wide as the widest entry, all twelve in view.
    const int width =
        std::max(260, ListBox1->sizeHintForColumn(0) + 2 * ListBox1->frameWidth() + 4);
    resize(width, kUserWindowCount * kUserWindowEntryHeight + 2 * ListBox1->frameWidth() + 2);
}

std::string TUserMakroPop::WindowDescription(const TUserWindow& w) {
    // A mode outside 0 to 2 is clamped, so it can't reach an unrelated text: 7 is treated as 2 and
    // uses text 797. Mode 1 also has its own label for the second time.
    const int mode = std::clamp(w.SyncMode, 0, 2);
    // The stored times are whole microseconds; dividing by 1000.0 keeps the fraction, so 2500
    // becomes 2.5 ms.
    const auto ms = [](std::int32_t us) { return platform::FormatFixed(us / 1000.0, 15, 2); };
    return LanguageText(795 + mode) + ": " + ms(w.Pre) + LanguageText(792) + ", " +
           LanguageText(mode == 1 ? 791 : 121) + ": " + ms(w.Post) + LanguageText(792);
}

void TUserMakroPop::Refresh() {
    // Rebuilding drops the selection along with the old entries.
    ListBox1->clear();
    const auto& windows = GlobalSettings().UserWindows;
    for (int n = 0; n < kUserWindowCount; ++n) {
        const TUserWindow& w = windows[static_cast<std::size_t>(n)];
        auto* it =
            new QListWidgetItem(QString::fromStdString(std::to_string(n + 1) + "  " + w.Name));
        it->setData(kDescriptionRole, QString::fromStdString(WindowDescription(w)));
        ListBox1->addItem(it);
    }
}

void TUserMakroPop::choose(int n, bool close) {
    // Numbers outside 1 to kUserWindowCount choose nothing, but the dialog still closes if asked.
    // Callers rely on this: Return without a current row arrives as -1 + 1 = 0.
    if (choose_ && n >= 1 && n <= kUserWindowCount) choose_(n);
    if (close) this->close();
}

// Together the digit keys reach all twelve windows: Shift+1 and Shift+2 give 1 and 2, plain 1 to 9
// give 3 to 11, and 0 gives 12. The test for 0 stands before the Shift test, so Shift+0 also gives
// 12. Only 0 leaves the dialog open. Keys that match no branch go on to QDialog.
void TUserMakroPop::keyPressEvent(QKeyEvent* e) {
    const int k = e->key();
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const int digit = platform::DigitOfKey(*e);
    if (shift && k >= Qt::Key_F1 && k <= Qt::Key_F10) {
        if (runMacro) runMacro(MacroOfShiftF(k - Qt::Key_F1 + 1));
        close();
    } else if (k == Qt::Key_Escape) {
        // Closing explicitly makes closeEvent run, and with it the owner's onClose, which resets
        // the toolbar checks.
        close();
    } else if (k == Qt::Key_Return || k == Qt::Key_Enter) {
        choose(ListBox1->currentRow() + 1, true);
    } else if (digit == 0) {
        choose(12, false);
    } else if (shift && digit >= 1) {
        // Shift+1 and 2 choose the first two windows; with another digit it only closes.
        choose(digit <= 2 ? digit : 0, true);
    } else if (digit >= 1) {
        choose(3 + digit - 1, true);
    } else {
        QDialog::keyPressEvent(e);
    }
}

void TUserMakroPop::closeEvent(QCloseEvent* e) {
    QDialog::closeEvent(e);
    // Called last because the owner may arrange the dialog's deletion in it; nothing here touches
    // the dialog afterwards.
    if (onClose) onClose();
}

// ---- status ----------------------------------------------------------------------------------

TMLSStatus::TMLSStatus(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("MLSStatus"));
    ApplySchemeColors(*this, false);
    auto* layout = new QVBoxLayout(this);
    ListBox1 = new QListWidget(this);
    layout->addWidget(ListBox1);
    if (ZORGUI && ZORGUI->UseSkin()) listOnFormColours(*ListBox1, palette());
    auto* row = new QHBoxLayout;
    SpeedButton1 = new QPushButton(QString::fromStdString(LanguageText(2119)), this);
    CheckBox1 = new QCheckBox(QString::fromStdString(LanguageText(509)), this);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    row->addWidget(SpeedButton1);
    row->addWidget(CheckBox1, 1);
    row->addWidget(Button1);
    layout->addLayout(row);
    faT = new QTimer(this);
    connect(faT, &QTimer::timeout, this, [this] {
        // A QTimer repeats by default, so it is stopped here to hide the window just once per
        // AutoHideAfter.
        faT->stop();
        hide();
    });
    connect(SpeedButton1, &QPushButton::clicked, this, &TMLSStatus::Clear);
    connect(Button1, &QPushButton::clicked, this, &QWidget::hide);
    resize(320, 200);
}

void TMLSStatus::Clear() {
    ListBox1->clear();
}

void TMLSStatus::AddLine(const std::string& text) {
    // Repainting is held back so that the new line and the move of the selection to it appear in
    // one step. Making the last row current also scrolls it into view.
    ListBox1->setUpdatesEnabled(false);
    ListBox1->addItem(QString::fromStdString(text));
    ListBox1->setCurrentRow(ListBox1->count() - 1);
    ListBox1->setUpdatesEnabled(true);
}

void TMLSStatus::AutoHideAfter(int ms) {
    faT->setInterval(ms);
    // Starting a running timer restarts it, so a later call postpones the hiding: 5000 ms asked
    // for at 0 s and again at 3 s hides the window at 8 s.
    faT->start();
}

void TMLSStatus::showEvent(QShowEvent* e) {
    // The box is loaded from the setting at each showing and written back in hideEvent, whether OK
    // or the timer hid the window. Ticking it has no effect on the setting until then.
    CheckBox1->setChecked(GlobalSettings().Reg.StatusAn);
    QWidget::showEvent(e);
}

void TMLSStatus::hideEvent(QHideEvent* e) {
    GlobalSettings().Reg.StatusAn = CheckBox1->isChecked();
    QWidget::hideEvent(e);
}

} // namespace quorvel
