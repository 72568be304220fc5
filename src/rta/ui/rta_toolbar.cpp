/*
 * Builds the analyser window's toolbars, popup menus and value box from the table that
 * RTACommands() returns, and keeps them in step with the engine's settings. Items and toolbars are
 * found by name in maps, which labels, layouts, handlers and presets all use. A click or an edit
 * changes a setting, often through a fresh RTAValues object, and posts view commands to the
 * window; UpdateValueControls() then reads the settings back into ticks, preset lists and the
 * value box. Building must come before connecting, because a handler is attached to an item that
 * already exists. SetMatLayout() applies what one display mode shows and enables, and `updating_`
 * separates the code's own changes of the value box from the user's.
 */
#include "rta/ui/rta_toolbar.h"

#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/helpers.h"
#include "core/language_texts.h"
#include "core/ui/small_dialogs.h"
#include "dsp/coherence_thresholds.h"
#include "graphics/ui/display_widgets.h"
#include "live/live_analyser_data.h"
#include "platform/messages/window_messages.h"
#include "platform/number_format.h"
#include "rta/rta_data_pass.h"
#include "rta/rta_engine.h"
#include "rta/rta_impulse.h"
#include "rta/ui/delay_frame.h"
#include "rta/ui/rta_display_options.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_common.h"
#include "toolbars/tb_item.h"
#include "toolbars/tb_view.h"
#include "toolbars/ui/tb_layout.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"
#include "toolbars/ui/tb_view_control.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quorvel {
namespace {

// Takes every key the watched widget gets.
class SwallowKeys final : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true ends the delivery of a key event, so the watched widget's own key handling
    // does not run. Other events, such as the click that gives the box the focus, go on as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) return true;
        return QObject::eventFilter(watched, event);
    }
};

// The items that two menus show through one action.
const char* const kSharedItems[] = {"tbisAveragingAdd", "tbAVMcomplex", "tbAVMRms"};

// The command table must give these items their mode number as tag: a click passes the tag to
// setMode(), and UpdateValueControls() ticks the item whose tag equals the live mode.
const char* const kModeItems[] = {"aFFT",  "aTransfer", "rta10",     "RTA15",
                                  "RTA32", "aImpulse",  "aImpedanz", "aMixedMode"};

// The editors the value box edits, in the order of `RTAValueEditor`.
const char* const kEditorItems[] = {"yRange", "Skalierung", "aSetTopLevel", "OGain", "Mittelungen"};

// The item beside the value box that shows the chosen editor's caption. It is as wide as the
// widest of the editors' captions, so that the value box stays where it is whichever editor is
// chosen.
class TEditorChoiceItem final : public TTBSubmenuItem {
public:
    // The toolbars are held by reference and the editors looked up when a width is measured, so
    // this item can be built before the editors' items exist.
    explicit TEditorChoiceItem(const TRTAToolbars& bars) : bars_(bars) {}
    std::unique_ptr<TTBItemViewer> CreateViewer(TTBView& view, int groupLevel) override {
        return std::make_unique<Viewer>(view, *this, groupLevel);
    }

private:
    class Viewer final : public TTBItemViewer {
    public:
        Viewer(TTBView& view, TEditorChoiceItem& item, int groupLevel)
            : TTBItemViewer(view, item, groupLevel), choice_(item) {}
        // Widens the normal size by the difference between the widest editor caption and the
        // caption shown. If the base class gives 80, the own caption takes 40 and the widest 65,
        // the result is 80 + 25 = 105. In a menu, on a rotated bar or without a visible caption
        // the normal size stands.
        void Measure(int& width, int& height) override {
            TTBItemViewer::Measure(width, height);
            if (!IsToolbarStyle() || !CaptionShown() || IsRotated()) return;
            const TTBMetrics& m = View().Window()->Metrics();
            // The other captions are measured in the same weight as this item's own, since they
            // would be drawn in it once chosen.
            const bool bold = (Item().EffectiveOptions() & tboDefault) != 0;
            const int own = m.TextWidth(RemoveAccelMarks(CaptionText()), bold);
            // Starting from the own caption keeps the difference from going below zero, also when
            // no editor item is found.
            int widest = own;
            for (const char* name : kEditorItems)
                if (const TTBCustomItem* editor = choice_.bars_.Item(name))
                    widest =
                        std::max(widest, m.TextWidth(RemoveAccelMarks(editor->Caption()), bold));
            width += widest - own;
        }

    private:
        const TEditorChoiceItem& choice_;
    };
    const TRTAToolbars& bars_;
};

// A control moved into its designed place ranks there too: a new item would otherwise be the
// first to go behind the chevron wherever it stands. Rebuilding the viewers ranks all items in
// display order again.
void rankInDisplayOrder(TTBToolbar& bar) {
    bar.View().RebuildViewers();
}

} // namespace

// The docks must exist before build(), which puts the toolbars into them, and build() must run
// before connectHandlers(), which passes over names that have no item yet.
TRTAToolbars::TRTAToolbars(TRTA& owner) : QObject(&owner), owner_(owner) {
    EnsureToolbarLibrary();
    RTADockTop = new TTBDock(&owner, dpTop);
    RTADockTop->setObjectName(QStringLiteral("RTADockTop"));
    RTADockBottom = new TTBDock(&owner, dpBottom);
    RTADockBottom->setObjectName(QStringLiteral("RTADockBottom"));
    build();
    connectHandlers();
    // Without ZORGUI the menu style is 0, the one in which SetToolbarLayout() shows the live
    // toolbar.
    style_ = ZORGUI ? ZORGUI->MenuStyle() : 0;
}

TRTAToolbars::~TRTAToolbars() = default;

// Gives null for an unknown name, which callers test for. A toolbar's name leads to its root item
// and a popup entry's name to the root of `pop1`, so children find their parent here whichever
// kind it is.
TTBCustomItem* TRTAToolbars::Item(const std::string& name) const {
    const auto it = items_.find(name);
    return it == items_.end() ? nullptr : it->second;
}

// Gives null for names that are menu items; SetRTALabels() and SetMatLayout() use that to tell a
// toolbar from an item.
TTBToolbar* TRTAToolbars::Toolbar(const std::string& name) const {
    const auto it = toolbars_.find(name);
    return it == toolbars_.end() ? nullptr : it->second;
}

// Makes the items in one pass over the table, so a parent has to stand before its children there.
// Shared actions and links are added after the pass, when the items they refer to exist.
void TRTAToolbars::build() {
    pop1 = new TTBPopupMenu(this);
    // Gets no items of its own: ChooseEditor() links it to the preset menu of the chosen editor.
    pSet = new TTBPopupMenu(this);
    int topRow = 0;
    for (const RTACommand& c : RTACommands()) {
        const std::string name = c.name;
        const std::string parentName = c.parent;
        if (c.kind == RTAItemKind::Frame) continue;
        if (c.kind == RTAItemKind::Toolbar) {
            auto* t = new TTBToolbar(&owner_);
            t->SetChevronPriorityForNewItems(tbcpLowest); // rightmost hide first
            t->setObjectName(QString::fromStdString(name));
            TTBDock* dock = parentName == "top" ? RTADockTop : RTADockBottom;
            // The live toolbar and the label toolbars share the first row; the memory-trace
            // bar starts the second.
            if (name == "TBMagic") t->SetDockRow(++topRow);
            // The dock row is set before the bar goes into its dock; `TBMagic` gets row 1, the
            // counter having started at 0.
            t->SetCurrentDock(dock);
            t->SetDefaultDock(dock);
            toolbars_[name] = t;
            // The parent name is kept so that DockAll() can send the bar back: "top" means the
            // upper dock, another name the lower one.
            homeDock_[name] = parentName;
            // Entering the root item under the toolbar's name lets later entries name the toolbar
            // as their parent.
            items_[name] = &t->Items();
            continue;
        }
        if (c.kind == RTAItemKind::Popup) {
            // Popup entries share the one menu `pop1`; their names are aliases for its root item.
            items_[name] = &pop1->Items();
            continue;
        }
        TTBCustomItem* parent = Item(parentName);
        // An entry whose parent has no item at this point is left out, together with the entries
        // below it.
        if (parent == nullptr) continue;
        if (c.kind == RTAItemKind::Control) {
            // A control is a child of the item area of its toolbar.
            TTBToolbar* bar = Toolbar(parentName);
            QWidget* area = bar ? bar->ClientWidget() : static_cast<QWidget*>(&owner_);
            // Stays null for a control name other than the two below, and then no item is
            // registered here. The delay box and the delay steps are put in later by
            // PlaceDelayBox() and PlaceDelaySteps().
            QWidget* w = nullptr;
            if (name == "WertEdit") {
                WertEdit = new QSpinBox(area);
                WertEdit->setObjectName(QStringLiteral("WertEdit"));
                // A starting range, replaced by UpdateValueControls() with that of the chosen
                // editor. The value moves from 0 to 4 here without reaching WertEditChange(), as
                // the signal is connected after building.
                WertEdit->setRange(4, 100);
                WertEdit->setMinimumWidth(64);
                // In the smoothing list's colours, as an edit of the bar.
                ApplySchemeListColors(*WertEdit);
                // With this policy Qt emits a signal on a right click, which opens the preset menu
                // at the pointer.
                WertEdit->setContextMenuPolicy(Qt::CustomContextMenu);
                connect(WertEdit, &QWidget::customContextMenuRequested, this,
                        [this](const QPoint& at) {
                            // Until ChooseEditor() has linked a preset menu there is nothing to
                            // show.
                            if (!pSet->LinkSubitems()) return;
                            const QPoint g = WertEdit->mapToGlobal(at);
                            pSet->Popup(g.x(), g.y());
                        });
                w = WertEdit;
            } else if (name == "cbSmooth") {
                cbSmooth = new QComboBox(area);
                cbSmooth->setObjectName(QStringLiteral("cbSmooth"));
                cbSmooth->setSizeAdjustPolicy(QComboBox::AdjustToContents);
                UseSchemeComboItems(*cbSmooth);
                w = cbSmooth;
            }
            // The map holds the control's toolbar item, not the widget; SetMatLayout() reaches the
            // widget through it.
            if (w) items_[name] = AddControl(*parent, w);
            continue;
        }
        TTBCustomItem* item = nullptr;
        switch (c.kind) {
        case RTAItemKind::Submenu:
            if (name == "LiveDisMode")
                item = parent->AddNew<TEditorChoiceItem>(*this);
            else
                item = parent->AddNew<TTBSubmenuItem>();
            break;
        case RTAItemKind::Separator:
            // Separators are not entered in the map, so neither labels nor layouts can address
            // them.
            parent->AddNew<TTBSeparatorItem>();
            continue;
        default:
            item = parent->AddNew<TTBItem>();
            break;
        }
        item->SetName(name);
        // For radio items this is the value that checkGroup() compares and the click handlers
        // read. updatePresets() overwrites it in the preset lists.
        item->SetTag(c.tag); // the value the item stands for
        if (c.kind == RTAItemKind::Radio) item->SetRadioItem(true);
        // A menu's heading stands out from the commands below it.
        if (c.kind == RTAItemKind::Caption) item->SetOptions(item->Options() | tboDefault);
        items_[name] = item;
    }
    // The averaging options show in both averaging menus: one action behind two items.
    for (const char* name : kSharedItems) {
        TTBCustomItem* item = Item(name);
        TTBCustomItem* live = Item("LiveMittelung");
        if (!item || !live) continue;
        auto action = std::make_unique<TTBAction>();
        item->SetAction(action.get());
        // The second item has no name and is not in the map: its caption, tick and state reach it
        // through the action, which is why code that changes a shared item must go through
        // Action().
        live->AddNew<TTBItem>()->SetAction(action.get());
        // The handler is looked up when the action runs, so connectHandlers() can set it later.
        // The sender is the named item even if its twin in the other menu was clicked.
        action->OnExecute = [item](TTBAction&) {
            if (item->OnClick) item->OnClick(*item);
        };
        // Both items hold a plain pointer to the action; this map owns it and has to keep it while
        // they exist.
        actions_[name] = std::move(action);
    }
    // Links after every item exists: a menu may show the items of one built later.
    for (const RTACommand& c : RTACommands())
        if (c.link)
            if (TTBCustomItem* item = Item(c.name)) item->SetLinkSubitems(Item(c.link));
}

// Puts the finished delay box into the delay bar. It needs the bar from build() and does nothing
// without the bar or the box.
void TRTAToolbars::PlaceDelayBox(QWidget* box) {
    TTBCustomItem* bar = Item("tbDelay");
    if (!bar || !box) return;
    box->setParent(Toolbar("tbDelay")->ClientWidget());
    // Before the delay steps and the delay menu.
    TTBControlItem* item = AddControl(*bar, box);
    // Remove() hands the item back with its ownership, and Insert() takes it at index 0, wherever
    // AddControl() had put it.
    if (auto owned = bar->Remove(item)) bar->Insert(0, std::move(owned));
    rankInDisplayOrder(*Toolbar("tbDelay"));
    // From here on layout changes for `pbDel` find the control.
    items_["pbDel"] = item;
    // The delay box is no typing field: a click gives it the keys (and opens the delay finder),
    // so that what is typed then goes nowhere instead of into the value editor beside it.
    box->setFocusPolicy(Qt::ClickFocus);
    // The filter is a child of the box and is deleted with it.
    box->installEventFilter(new SwallowKeys(box));
    if (const RTACommand* c = FindRTACommand("pbDel"))
        if (auto hint = RTAHint(*c)) box->setToolTip(QString::fromStdString(*hint));
}

// Replaces the item `name` by a widget in the same position and under the same name, so layouts
// and lookups go on working with the new control.
void TRTAToolbars::PlaceDelaySteps(const std::string& name, QWidget* box) {
    TTBCustomItem* bar = Item("tbDelay");
    TTBCustomItem* old = Item(name);
    if (!bar || !box || !old) return;
    box->setParent(Toolbar("tbDelay")->ClientWidget());
    // The position is read while the old item is still in the bar. If it was at 2, both the old
    // item and the new control are taken out and the control goes in at 2, before the same
    // neighbours.
    const int at = bar->IndexOf(old);
    TTBControlItem* item = AddControl(*bar, box);
    if (at >= 0) {
        // The returned owner is dropped, which ends the old item: `old` must not be used below,
        // and the map entry is pointed at the new control before the function ends.
        bar->Remove(old);
        if (auto owned = bar->Remove(item)) bar->Insert(at, std::move(owned));
        rankInDisplayOrder(*Toolbar("tbDelay"));
    }
    items_[name] = item;
    // The hint goes on the widgets inside the box, since those are what the pointer rests on.
    if (const RTACommand* c = FindRTACommand(name))
        if (auto hint = RTAHint(*c))
            for (QWidget* button : box->findChildren<QWidget*>())
                button->setToolTip(QString::fromStdString(*hint));
}

// Gives toolbars, items and the delay frame their words; it can run again for a new language or
// sample rate. The two parts catch errors separately, so a failure in the first still leaves the
// delay frame and the presets to be done.
void TRTAToolbars::SetRTALabels(std::int32_t sampleRate) {
    try {
        for (const RTACommand& c : RTACommands()) {
            if (c.kind == RTAItemKind::Frame || c.kind == RTAItemKind::Separator) continue;
            const auto caption = RTACaption(c, sampleRate);
            const auto hint = RTAHint(c);
            // A toolbar's hint belongs to its chevron, its caption to the window title.
            if (TTBToolbar* t = Toolbar(c.name)) {
                if (caption) t->setWindowTitle(QString::fromStdString(*caption));
                if (hint) t->SetChevronHint(*hint);
                continue;
            }
            // The two value widgets take just the hint, as a tooltip; the delay widgets got theirs
            // when they were placed.
            if (c.kind == RTAItemKind::Control) {
                QWidget* w = std::string_view(c.name) == "WertEdit"
                                 ? static_cast<QWidget*>(WertEdit)
                             : std::string_view(c.name) == "cbSmooth" ? cbSmooth
                                                                      : nullptr;
                if (w && hint) w->setToolTip(QString::fromStdString(*hint));
                continue;
            }
            TTBCustomItem* item = Item(c.name);
            if (!item || item == &pop1->Items()) continue;
            // Text for a shared item is set on the action, so both menus show it.
            if (TTBAction* a = item->Action()) {
                if (caption) a->SetCaption(*caption);
                if (hint) a->SetHint(*hint);
                continue;
            }
            if (caption) item->SetCaption(*caption);
            if (hint) item->SetHint(*hint);
        }
        // The chosen editor's item shows that editor's caption in the new words, and is measured
        // again against the editors' new captions.
        if (TTBCustomItem* shown = Item("LiveDisMode")) {
            // The editor numbers start at 1 and the array at 0: editor 1 takes `yRange`, editor 5
            // `Mittelungen`.
            if (const TTBCustomItem* chosen = Item(kEditorItems[static_cast<int>(editor_) - 1]))
                shown->SetCaption(chosen->Caption());
            shown->Changed(true);
        }
        UpdateSpectrogramWidthItems();
        // Items whose text comes from what they stand for (trace-manager traces, frequency
        // markers) stay hidden until something gives them a caption.
        for (const RTACommand& c : RTACommands()) {
            TTBCustomItem* item = Item(c.name);
            if (item && !item->Action() && item->Caption().empty() &&
                (c.kind == RTAItemKind::Radio || c.kind == RTAItemKind::Check))
                item->SetVisible(false);
        }
        // The smoothing combo lists the smoothing names.
        if (cbSmooth) {
            // Refilled quietly: the smoothing in use stays as it is.
            const QSignalBlocker quiet(cbSmooth);
            // Read before clear(), which drops the selection. Row k holds smoothing k, so the same
            // index means the same smoothing in the new language; an empty combo gives -1 and ends
            // on row 0.
            const int index = cbSmooth->currentIndex();
            cbSmooth->clear();
            for (int k = 0; k <= 7; ++k)
                cbSmooth->addItem(QString::fromStdString(SmoothingName(k)));
            cbSmooth->setCurrentIndex(std::max(index, 0));
        }
        // The overlay items name the loaded overlay rather than what they are for, in the words
        // just set.
        owner_.DisplayOptions().UpdateOverlayHint();
    } catch (...) {
        ReportError("Setting labels for RTA");
    }
    try {
        // The labels are found by object name, which must equal the command's name in the table.
        if (TDFrame* d = owner_.DFrame) {
            for (const RTACommand& c : RTACommands()) {
                if (std::string_view(c.parent) != "DFrame") continue;
                QLabel* label = d->findChild<QLabel*>(QString::fromLatin1(c.name));
                if (const auto caption = RTACaption(c, sampleRate); label && caption)
                    label->setText(QString::fromStdString(*caption));
            }
        }
    } catch (...) {
        ReportError("Set Labels for delay frame");
    }
    // Comes last because the steps above may have overwritten or hidden entries of the preset
    // lists; this restores their tags, captions and visibility from the current settings.
    updatePresets();
}

// Switches between the live toolbar (0) and the label toolbars (1); a style other than 1 counts as
// 0. Toolbars outside both sets keep their visibility until the layout, if one was chosen, is
// applied again for the new style.
void TRTAToolbars::SetToolbarLayout(std::int32_t style) {
    style_ = style == 1 ? 1 : 0;
    for (const auto& [name, t] : toolbars_) {
        // Label toolbars are recognised by the start of their name, so a new toolbar beginning
        // with "Lab" or "lab" joins them. `tbLabMode` has no such start and is named outright.
        const bool lab =
            name.rfind("Lab", 0) == 0 || name.rfind("lab", 0) == 0 || name == "tbLabMode";
        if (name == "LiveBar")
            t->SetVisible(style_ == 0);
        else if (lab)
            t->SetVisible(style_ == 1);
    }
    // The live toolbar shows text under images, the label toolbars text alone; neither has
    // images here, so both show their captions.
    if (layoutId_ > 0) SetMatLayout(layoutId_);
}

// Shows how much time each spectrogram width covers. The tag is the number of columns and the
// update speed counts as milliseconds per column: 200 columns at 50 give 50 * 200 / 1000 = 10
// seconds.
void TRTAToolbars::UpdateSpectrogramWidthItems() {
    const std::int32_t columns = owner_.Engine().Settings().MixCount;
    const double speed = GlobalSettings().Anzeige.UpdateSpeed;
    for (const char* name : {"mmW100", "mmW200", "mmW400", "mmW800", "mmW1600", "mmW3200"})
        if (TTBCustomItem* i = Item(name)) {
            i->SetChecked(i->Tag() == columns);
            i->SetCaption(LanguageText(1030) + ": " +
                          platform::FormatNumber(speed * i->Tag() / 1000.0, 3, 1) + "s");
            i->SetVisible(true);
        }
}

// Collects what the layout depends on, lets ComputeMatLayout() turn it into a list of changes, and
// applies them in order. A name is tried as a toolbar first, then offered to the side frame, and
// then taken as an item.
void TRTAToolbars::SetMatLayout(std::int32_t id) {
    try {
        // Kept so that SetToolbarLayout() can apply the same layout again in another style.
        layoutId_ = id;
        MatLayoutInputs in;
        in.showOverlay = GlobalSettings().Option.ShowOverlay;
        in.showCohGlobal = GlobalSettings().Quicktrace.ShowCohGlobal;
        // The tick of `aFullAmp` and the state of `Overlay` are read before the changes, as they
        // stand from earlier.
        if (TTBCustomItem* a = Item("aFullAmp")) in.fullAmpChecked = a->Checked();
        if (TTBCustomItem* o = Item("Overlay")) in.overlayEnabled = o->Enabled();
        const MatLayout m = ComputeMatLayout(id, style_, in);
        for (const RTAPropChange& c : m.changes) {
            if (TTBToolbar* t = Toolbar(c.name)) {
                // The cursor-mode toolbar shows in both menu styles: the live toolbar has no
                // cursor menus of its own.
                if (c.prop == RTAProp::Visible) t->SetVisible(c.value);
                continue;
            }
            // A true result means that the side frame had the named part and has dealt with the
            // change.
            if (owner_.RTAFrame && owner_.RTAFrame->ApplyLayout(c.name, c.prop, c.value)) continue;
            TTBCustomItem* item = Item(c.name);
            if (!item) continue;
            TTBAction* a = item->Action();
            switch (c.prop) {
            case RTAProp::Visible:
                // An item with an action gets its state through the action, so that its twin in
                // the other menu follows.
                a ? a->SetVisible(c.value) : item->SetVisible(c.value);
                break;
            case RTAProp::Enabled:
                a ? a->SetEnabled(c.value) : item->SetEnabled(c.value);
                // A control on a toolbar is a window of its own: it takes the state itself.
                if (auto* control = dynamic_cast<TTBControlItem*>(item))
                    if (auto* w = dynamic_cast<TTBWidgetControl*>(control->Control());
                        w && w->Widget())
                        w->Widget()->setEnabled(c.value);
                break;
            case RTAProp::Checked:
                check(c.name, c.value);
                break;
            case RTAProp::AutoPopup:
                // This change does not touch the item: it is kept in a field, and just for
                // `popSetTrace`.
                if (c.name == "popSetTrace") selectedTraceAutoPopup_ = c.value;
                break;
            }
        }
        // The delay finder keeps an item of its own while the delay bar with its menu is hidden.
        if (TTBCustomItem* start = Item("startDelayFinder")) {
            const TTBToolbar* delayBar = Toolbar("tbDelay");
            const TTBCustomItem* finder = Item("Delayfinder");
            start->SetVisible(delayBar && !delayBar->Visible());
            // Copied after the changes are applied, so it takes the state `Delayfinder` has in the
            // new layout.
            start->SetEnabled(finder && finder->Enabled());
        }
        if (owner_.RTAFrame) {
            owner_.RTAFrame->ShowLevelBox(m.levelBox);
            owner_.RTAFrame->ShowTraceControls(m.traceControls);
            owner_.RTAFrame->UpdateLevelHints(id);
        }
        owner_.SetLevelDisplay(m.levelDisplay);
        owner_.DisplayOptions().ShowRecentOverlayFiles(id);
        // Posted rather than called, so the window lays itself out after this function has
        // returned and the bars and the frame have their new state.
        platform::PostMessage(owner_.Handle(), platform::WM_VIEWCMD, kViewLayout, 0);
    } catch (...) {
        ReportError("Setting Mat Layout, Id: " + std::to_string(id));
    }
    // Outside the try block, so the value box and the ticks are refreshed even if part of the
    // layout failed.
    UpdateValueControls();
}

// An error is reported and does not stop the window from starting. The key must be the one
// SaveLayout() writes to.
void TRTAToolbars::LoadLayout() {
    try {
        LoadDockPositionsFromRegistry(&owner_, platform::RegistryRoot::CurrentUser, kRtaToolbarKey);
    } catch (...) {
        ReportError("Load Positions in Init RTA");
    }
}

void TRTAToolbars::SaveLayout() {
    SaveDockPositionsToRegistry(&owner_, platform::RegistryRoot::CurrentUser, kRtaToolbarKey);
}

void TRTAToolbars::DockAll() {
    for (const auto& [name, t] : toolbars_) {
        TTBDock* home = homeDock_[name] == "top" ? RTADockTop : RTADockBottom;
        // Bars already in their home dock are left alone and so keep their place within it.
        if (t->CurrentDock() != home) t->SetCurrentDock(home);
    }
}

// ---- handlers ---------------------------------------------------------------------------------

void TRTAToolbars::onClick(const std::string& name, std::function<void(TTBCustomItem&)> f) {
    // A name without an item is passed over. A second call for the same name replaces the first
    // handler, so the order of calls in connectHandlers() matters.
    if (TTBCustomItem* item = Item(name))
        item->OnClick = [f = std::move(f)](TTBCustomItem& sender) {
            // Errors of a command end here with a report that names the item, instead of passing
            // up through the toolbar and event code.
            try {
                f(sender);
            } catch (...) {
                ReportError("RTA command " + sender.Name());
            }
        };
}

// Gives each radio item directly under `parent` its own copy of the handler. Unlike checkGroup()
// it does not leave out shared items, so a group handler has to cope with them.
void TRTAToolbars::onGroup(const std::string& parent, std::function<void(TTBCustomItem&)> f) {
    for (const RTACommand& c : RTACommands())
        if (parent == c.parent && c.kind == RTAItemKind::Radio) onClick(c.name, f);
}

// Sets the tick on the action where there is one, which keeps both menus alike.
void TRTAToolbars::check(const std::string& name, bool on) {
    TTBCustomItem* item = Item(name);
    if (!item) return;
    if (TTBAction* a = item->Action())
        a->SetChecked(on);
    else
        item->SetChecked(on);
}

// Ticks the radio items that carry `tag` and unticks the others; a value that no item carries
// leaves the whole group without a tick. Shared items are left out, because check() sets them
// through their action.
void TRTAToolbars::checkGroup(const std::string& parent, std::int32_t tag) {
    for (const RTACommand& c : RTACommands())
        if (parent == c.parent && c.kind == RTAItemKind::Radio && !isShared(c.name))
            if (TTBCustomItem* item = Item(c.name)) item->SetChecked(item->Tag() == tag);
}

bool TRTAToolbars::isShared(std::string_view name) {
    for (const char* n : kSharedItems)
        if (name == n) return true;
    return false;
}

// The modes and the automatic grid flag are copied as they are now, so callers make a new object
// for each command instead of keeping one.
RTAValues TRTAToolbars::values() {
    TRTAEngine& e = owner_.Engine();
    RTAValues v{e.Settings(), e.ProgramSettings()};
    v.liveMode = e.LiveMode();
    v.runningMode = e.RunningMode();
    v.autoGridStep = autoGridStep_;
    return v;
}

// Carries out what a changed value asks for. The clearing of data is posted before the redraw, and
// layout takes precedence over background, so at most one of those two is sent.
void TRTAToolbars::apply(const RTAValueEffects& e) {
    const platform::WindowHandle h = owner_.Handle();
    if (e.refreshThreads)
        owner_.Engine().Data().setLevelLimit(owner_.Engine().Settings().LevelLimit);
    if (e.restart) platform::PostMessage(h, platform::WM_VIEWCMD, kViewClearData, 0);
    if (e.relayout)
        platform::PostMessage(h, platform::WM_VIEWCMD, kViewLayout, 0);
    else if (e.background)
        platform::PostMessage(h, platform::WM_VIEWCMD, kViewBackground, 0);
    UpdateValueControls();
}

// The limit goes to three places that must agree: the settings, the live data and the threshold
// shown in the side frame.
void TRTAToolbars::SetLevelLimit(std::int32_t dB) {
    try {
        RTAValues v = values();
        const RTAValueEffects e = v.SetLevelLimit(dB);
        owner_.Engine().Data().setLevelLimit(dB);
        if (owner_.RTAFrame) owner_.RTAFrame->ShowAmpThreshold(dB);
        apply(e);
    } catch (...) {
        ReportError("Can not calculate Levellimit");
    }
}

void TRTAToolbars::AutoGain() {
    TRTAEngine& e = owner_.Engine();
    // In transfer mode this becomes the highest level among points that hold data: levels of -3,
    // 4.5 and 2 give 4.5. Points with a count of 0 are skipped, and levels at or below 0 leave it
    // at 0.
    double peak = 0.0;
    if (e.LiveMode() == kModeTransfer) {
        for (const TTransferPoint& p : owner_.LastTransfer().points)
            if (p.count > 0 && p.magDb > peak) peak = p.magDb;
    } else if (owner_.FramesPainted() > 0) {
        // The other modes show absolute levels: a pass drawn is all the offset of 0 needs.
        peak = 1.0;
    }
    // The painters draw the live curve against a reference of 1.
    const std::int32_t offset =
        AutoGainOffset(e.LiveMode(), peak, 1.0, 0.0, owner_.CurrentLevelOffset());
    owner_.SetLevelOffset(offset);
}

// The new percentage gives a new table, which the window receives whole. Text, tick and redraw
// follow even when there is no Cor() object.
void TRTAToolbars::SetCoherenceThreshold(std::int32_t percent) {
    if (tCor* cor = Cor()) {
        cor->SetPercent(percent);
        owner_.SetCoherenceThresholds(CorTable());
    }
    if (owner_.RTAFrame)
        owner_.RTAFrame->SetCoherenceText(QString::fromStdString(CoherenceThresholdText(percent)));
    checkGroup("LabCoh", percent);
    // The right scale needs redrawing just while the handle is shown; the background is redrawn in
    // either case.
    if (owner_.Engine().Settings().ShowCorrHandle)
        platform::PostMessage(owner_.Handle(), platform::WM_VIEWCMD, kViewRightScale, 0);
    platform::PostMessage(owner_.Handle(), platform::WM_VIEWCMD, kViewBackground, 0);
}

// Makes one of the five values the one the box edits: ticks its item, shows its caption beside the
// box and links its presets to the box's context menu.
void TRTAToolbars::ChooseEditor(RTAValueEditor editor, bool focus) {
    editor_ = editor;
    GlobalSettings().Einstellung.ModeRTA = static_cast<std::int32_t>(editor);
    // The three arrays run in parallel: index k must mean the same editor in each. Another editor
    // needs an entry in all three and a higher loop bound.
    const char* const* names = kEditorItems;
    const char* presets[] = {"LabyRange", "LabSkalierung", "labSetLowDB", "LabOGain",
                             "LabMittelungen"};
    const RTAValueEditor kinds[] = {RTAValueEditor::Range, RTAValueEditor::GridStep,
                                    RTAValueEditor::TopLevel, RTAValueEditor::OverlayGain,
                                    RTAValueEditor::Averages};
    for (int k = 0; k < 5; ++k)
        if (TTBCustomItem* item = Item(names[k])) {
            item->SetChecked(kinds[k] == editor);
            if (kinds[k] != editor) continue;
            if (TTBCustomItem* shown = Item("LiveDisMode")) shown->SetCaption(item->Caption());
            pSet->SetLinkSubitems(Item(presets[k]));
        }
    UpdateValueControls();
    // Comes after UpdateValueControls(), which decides whether the box is enabled; a hidden or
    // disabled box does not take the focus.
    if (focus && WertEdit && WertEdit->isVisible() && WertEdit->isEnabled()) WertEdit->setFocus();
}

void TRTAToolbars::ShowDelayFrameValues() {
    TDFrame* d = owner_.DFrame;
    if (!d) return;
    // The range below is in milliseconds: a block of 16384 samples at 48000 Hz gives 16384 * 250 /
    // 48000 = 85.3 ms, the length of 4096 samples.
    const RTASettings& s = owner_.Engine().Settings();
    // A quarter of the impulse block either side of the centre.
    d->ShowRange(s.ImpulseSize * 250.0 / owner_.Engine().SampleRate());
    d->ShowDVer(s.ImpulseGain);
    d->sbNew->setText(QString::fromStdString(LanguageText(1032)));
}

void TRTAToolbars::UpdateDelaySizeCaptions() {
    static constexpr const char* kSizes[] = {"N8k1",   "N16k1",  "N32k1", "N64k1",
                                             "N128k1", "N256k1", "N512k1"};
    const std::int32_t fs = owner_.Engine().SampleRate();
    // Without a sample rate a block has no length in time, so the captions stay as they are.
    if (fs < 1) return;
    for (const char* name : kSizes) {
        TTBCustomItem* item = Item(name);
        if (!item) continue;
        // The tag is the block length in samples, the same number that ImpulseSize holds.
        const std::int32_t block = item->Tag();
        item->SetCaption(DelaySizeCaption(block, fs));
        item->SetChecked(block == owner_.Engine().Settings().ImpulseSize);
    }
}

// Brings the controls into line with the settings; handlers call it after a change instead of
// setting ticks themselves. It waits until the box exists and the analyser is active.
void TRTAToolbars::UpdateValueControls() {
    if (!WertEdit || !owner_.AnalyserActive()) return;
    // setRange() and setValue() emit valueChanged. Moving from a top level of -20 to a range
    // starting at 4, for example, clamps the box to 4, and without this flag WertEditChange()
    // would store that as an edit.
    updating_ = true;
    const RTAValues v = values();
    const RTASettings& s = owner_.Engine().Settings();
    // These limits and the range value serve the Range editor; the cases below replace what
    // differs.
    int low = 4, high = 100, step = 1, value = v.Range();
    switch (editor_) {
    case RTAValueEditor::Range:
        if (v.liveMode == kModeTransfer) step = 2;
        if (v.liveMode == kModeImpedance) low = 5, high = 10000, step = 5;
        break;
    case RTAValueEditor::GridStep:
        // A grid step may be at most half the range, 30 for a range of 60. The lower bound of 1
        // keeps the upper limit from falling below the lower one.
        low = 1, high = std::max(v.Range() / 2, 1), value = v.ScaleStep();
        break;
    case RTAValueEditor::TopLevel: {
        const bool calibrated = GlobalSettings().Anzeige.UseRefDB;
        low = calibrated ? 5 : -60, high = calibrated ? 150 : 10, value = v.TopLevel();
        break;
    }
    case RTAValueEditor::OverlayGain:
        low = -100, high = 100,
        value = static_cast<int>(platform::Round(GlobalSettings().Reg.OverlayGain));
        break;
    case RTAValueEditor::Averages:
        low = v.liveMode == kModeTransfer ? 2 : 1, high = kMaxAverages, value = v.Averages();
        break;
    }
    // The range must be set before the value, because the box clamps a new value to the range it
    // has at that moment.
    WertEdit->setRange(low, high);
    WertEdit->setSingleStep(step);
    WertEdit->setValue(value);
    // Unlimited adding has no count to edit.
    WertEdit->setEnabled(!(editor_ == RTAValueEditor::Averages && v.Adding()) &&
                         v.liveMode != kModeImpulse);
    checkGroup("LabMittelungen", v.Adding() ? -1 : v.Averages());
    checkGroup("LiveMittelung", v.Adding() ? -1 : v.Averages());
    check("tbisAveragingAdd", v.Adding());
    checkGroup("LiveAmplitude", s.LevelLimit);
    check("tbAVMcomplex", s.TransferAveraging == 1);
    check("tbAVMRms", s.TransferAveraging == 0);
    check("AUTO1", autoGridStep_);
    checkGroup("LabTMDelay", s.ImpulseSize);
    checkGroup("LabTMAvg", s.ImpulseAverages);
    // These tags hold ten times the value, so that tenths can be compared as integers: a gain of
    // 2.5 ticks the item tagged 25. The click handlers divide by 10 again.
    checkGroup("LabTMAmp", static_cast<std::int32_t>(platform::Round(10.0 * s.ImpulseGain)));
    checkGroup("subCorRange", static_cast<std::int32_t>(platform::Round(10.0 * s.CoherenceRange)));
    if (TTBCustomItem* a = Item("aShowCurrentValue"))
        a->SetChecked(v.liveMode == kModeTransfer ? s.ShowValueTransfer : s.ShowValueFFT);
    for (const char* m : kModeItems)
        if (TTBCustomItem* a = Item(m)) a->SetChecked(a->Tag() == v.liveMode);
    if (TTBCustomItem* a = Item("aFullAmp")) a->SetChecked(s.FullAmp);
    if (TTBCustomItem* a = Item("aFullPhase")) {
        a->SetChecked(s.FullPhase);
        // Full phase can be chosen just while the transfer averaging is 1, the setting that ticks
        // `tbAVMcomplex`, and while the layout shows the item.
        a->SetEnabled(s.TransferAveraging == 1 && a->Visible());
    }
    if (TTBCustomItem* a = Item("Fest")) a->SetChecked(owner_.Engine().Data().Held());
    check("aCanMoveTrace", s.CanMoveTrace);
    if (owner_.RTAFrame && owner_.RTAFrame->tbMoveTrace)
        owner_.RTAFrame->tbMoveTrace->SetChecked(s.CanMoveTrace);
    // Cleared before updatePresets(), which changes menu items but not the value box.
    updating_ = false;
    updatePresets();
}

void TRTAToolbars::updatePresets() {
    if (!owner_.AnalyserActive()) return;
    const RTAValues v = values();
    const std::string ohms = LanguageText(930);
    // Lays the presets over the radio items of one menu in table order, the first preset on the
    // first item. Items beyond the last preset keep what they had, and an empty preset caption
    // leaves the item's own text.
    const auto fill = [&](const char* parent, const std::vector<RTAPreset>& presets) {
        std::size_t k = 0;
        for (const RTACommand& c : RTACommands()) {
            if (std::string_view(c.parent) != parent || c.kind != RTAItemKind::Radio) continue;
            if (k >= presets.size()) break;
            if (TTBCustomItem* item = Item(c.name)) {
                item->SetTag(presets[k].tag);
                if (!presets[k].caption.empty()) item->SetCaption(presets[k].caption);
                item->SetVisible(presets[k].visible);
            }
            // Counted even when the item was not found, so that the following presets still meet
            // their own entries.
            ++k;
        }
    };
    // The range list shows the entries of the running mode (until a switch is complete, the
    // mode before it) and ticks that mode's range; the tick is set only after the entries carry
    // their tags, so that it lands on the range shown. The impulse view has no range of its
    // own: while it still runs, the list is already the chosen mode's.
    RTAValues listed = v;
    if (v.runningMode >= kModeFFT && v.runningMode <= kModeMixed && v.runningMode != kModeImpulse)
        listed.liveMode = v.runningMode;
    fill("LabyRange", RangePresets(listed.liveMode, ohms));
    checkGroup("LabyRange", listed.Range());
    fill("LabSkalierung",
         GapPresets(v.Range(), GlobalSettings().Anzeige.StaticGap, v.liveMode, ohms));
    fill("labSetLowDB", TopLevelPresets(GlobalSettings().Anzeige.UseRefDB, v.liveMode));
    checkGroup("labSetLowDB", v.TopLevel());
    fill("LabOGain", OverlayGainPresets());
    checkGroup("LabOGain",
               static_cast<std::int32_t>(std::lround(GlobalSettings().Reg.OverlayGain)));
}

// Takes edits by the user. Changes made by UpdateValueControls() are turned away by `updating_`.
void TRTAToolbars::WertEditChange(int value) {
    if (updating_ || !owner_.AnalyserActive()) return;
    // The overlay's gain belongs to no mode: it takes also while a mode switch is still on its
    // way to the calculation.
    if (editor_ == RTAValueEditor::OverlayGain) {
        GlobalSettings().Reg.OverlayGain = value;
        platform::PostMessage(owner_.Handle(), platform::WM_VIEWCMD, kViewBackground, 0);
        return;
    }
    RTAValues v = values();
    // Until the calculation runs in the chosen mode an edit is dropped, so a value is not stored
    // for one mode while the other is still running.
    if (v.liveMode != v.runningMode) return;
    switch (editor_) {
    case RTAValueEditor::Range:
        apply(v.SetRange(value, true, false));
        break;
    case RTAValueEditor::GridStep:
        apply(v.SetScaleStep(value));
        break;
    case RTAValueEditor::TopLevel:
        apply(v.SetTopLevel(value, true));
        break;
    // Dealt with above, before the mode check; the case is here to complete the switch.
    case RTAValueEditor::OverlayGain:
        break;
    case RTAValueEditor::Averages:
        apply(v.SetAverages(value));
        // The live data is told the average count separately, because apply() does not pass it on.
        owner_.Engine().Data().SetAverageCount(owner_.Engine().Settings().TransferAverages);
        break;
    }
}

// Attaches commands to the items that build() made. Handlers take the value from the clicked
// item's tag, so one function can serve a whole group.
void TRTAToolbars::connectHandlers() {
    const platform::WindowHandle h = owner_.Handle();
    for (const char* m : kModeItems)
        onClick(m, [this](TTBCustomItem& i) {
            // The tag is the mode number; the refresh that follows moves the tick to the mode the
            // engine then reports.
            owner_.setMode(i.Tag());
            UpdateValueControls();
        });
    // The handler asks for the opposite of the present tick. The tick itself is set from the
    // settings by UpdateValueControls(), as it is for the next two items.
    onClick("aFullAmp", [this](TTBCustomItem& i) { owner_.SetFullAmp(!i.Checked()); });
    onClick("aFullPhase", [this](TTBCustomItem& i) { owner_.SetFullPhase(!i.Checked()); });
    onClick("Fest", [this](TTBCustomItem& i) { owner_.SetHold(!i.Checked()); });
    onClick("Neu", [this](TTBCustomItem&) { owner_.NewSearch(); });
    onClick("Delayfinder", [this](TTBCustomItem&) { owner_.DelayfinderExecute(); });
    onClick("startDelayFinder", [this](TTBCustomItem&) { owner_.DelayfinderExecute(); });
    // Back to the delay kept as the reference.
    onClick("tbSetToRef", [this](TTBCustomItem&) { owner_.ShowNewDelay(owner_.DelayReference()); });
    onClick("tbShowDelta", [this](TTBCustomItem& i) {
        owner_.tbShowDeltaClick();
        // Read back after the toggle, so the tick shows the state the window really took.
        i.SetChecked(owner_.ShowingDelta());
    });
    onGroup("LiveAmplitude", [this](TTBCustomItem& i) { SetLevelLimit(i.Tag()); });
    onGroup("LabCoh", [this](TTBCustomItem& i) { SetCoherenceThreshold(i.Tag()); });
    onGroup("subCorRange", [this, h](TTBCustomItem& i) {
        RTASettings& s = owner_.Engine().Settings();
        // The choice counts just while transfer is running with averaging 1; otherwise the setting
        // and the ticks stay as they are.
        if (owner_.Engine().RunningMode() != kModeTransfer || s.TransferAveraging != 1) return;
        s.CoherenceRange = i.Tag() / 10.0;
        // A tag of 15 gives 1.5, while a tag of 0 would give a range of zero height and therefore
        // becomes 2.0.
        if (s.CoherenceRange == 0.0) s.CoherenceRange = 2.0;
        platform::PostMessage(h, platform::WM_VIEWCMD, kViewRightScale, 0);
        platform::PostMessage(h, platform::WM_VIEWCMD, kViewBackground, 0);
        UpdateValueControls();
    });
    onGroup("LabyRange", [this](TTBCustomItem& i) {
        RTAValues v = values();
        apply(v.SetRange(i.Tag(), true, false));
        ChooseEditor(RTAValueEditor::Range);
    });
    onGroup("LabSkalierung", [this](TTBCustomItem& i) {
        // Picking a fixed step ends the automatic one. The flag is cleared first because values()
        // copies it.
        autoGridStep_ = false;
        RTAValues v = values();
        apply(v.SetScaleStep(std::max(i.Tag(), 1)));
        ChooseEditor(RTAValueEditor::GridStep);
    });
    onGroup("LabOGain", [this](TTBCustomItem& i) {
        GlobalSettings().Reg.OverlayGain = i.Tag();
        platform::PostMessage(owner_.Handle(), platform::WM_VIEWCMD, kViewBackground, 0);
        ChooseEditor(RTAValueEditor::OverlayGain);
    });
    // The preset menus show the values of the mode running when they open.
    for (const char* menu :
         {"LabyRange", "LiveYrange", "LabSkalierung", "liveGap", "labSetLowDB", "LabOGain"})
        if (TTBCustomItem* m = Item(menu))
            m->OnPopup = [this](TTBCustomItem&, bool) { UpdateValueControls(); };
    onClick("AUTO1", [this](TTBCustomItem&) {
        autoGridStep_ = !autoGridStep_;
        RTAValues v = values();
        // Switching on works out a step at once; switching off keeps the step last used.
        if (autoGridStep_) apply(v.AutoScaleStep());
        UpdateValueControls();
    });
    onGroup("labSetLowDB", [this](TTBCustomItem& i) {
        RTAValues v = values();
        apply(v.SetTopLevel(i.Tag(), true));
        ChooseEditor(RTAValueEditor::TopLevel);
    });
    // Serves both averaging menus. The two averaging-type items may be among their radio items and
    // are told apart by name, since their tags are types and not counts.
    const auto averages = [this](TTBCustomItem& i) {
        if (i.Name() == "tbAVMcomplex" || i.Name() == "tbAVMRms") {
            RTAValues v = values();
            apply(v.SetTransferAveraging(i.Tag()));
            return;
        }
        RTAValues v = values();
        apply(v.ChooseAverages(i.Tag()));
        TRTAEngine& e = owner_.Engine();
        // The choice may have switched adding on or off as well as changed the count, so the
        // engine gets the flags and the live data the count before the box is refreshed.
        e.SetCumulative(e.Settings().Add, e.Settings().AddTrans);
        e.Data().SetAverageCount(e.Settings().TransferAverages);
        ChooseEditor(RTAValueEditor::Averages);
    };
    onGroup("LabMittelungen", averages);
    onGroup("LiveMittelung", averages);
    // Connected after the two groups, so this handler replaces the one a group may have given the
    // item.
    onClick("tbisAveragingAdd", [this](TTBCustomItem&) {
        RTAValues v = values();
        const RTAValueEffects e = v.ToggleAdding();
        owner_.Engine().SetCumulative(owner_.Engine().Settings().Add,
                                      owner_.Engine().Settings().AddTrans);
        apply(e);
    });
    onClick("yRange", [this](TTBCustomItem&) { ChooseEditor(RTAValueEditor::Range); });
    onClick("Skalierung", [this](TTBCustomItem&) { ChooseEditor(RTAValueEditor::GridStep); });
    onClick("aSetTopLevel", [this](TTBCustomItem&) { ChooseEditor(RTAValueEditor::TopLevel); });
    onClick("Mittelungen", [this](TTBCustomItem&) { ChooseEditor(RTAValueEditor::Averages); });
    onGroup("LabTMDelay", [this, h](TTBCustomItem& i) {
        RTASettings& s = owner_.Engine().Settings();
        s.ImpulseSize = i.Tag();
        // Data gathered at the old block length does not fit the new one, so clearing is posted
        // ahead of the layout.
        platform::PostMessage(h, platform::WM_VIEWCMD, kViewClearData, 0);
        // The time strips and the background are drawn for the length.
        platform::PostMessage(h, platform::WM_VIEWCMD, kViewLayout, 0);
        UpdateValueControls();
        ShowDelayFrameValues();
    });
    // The delay sizes say how far either side of the delay each block reaches, at the rate
    // running, when the menu opens; the size in use is checked.
    for (const char* menu : {"LabTMDelay", "LiveTMDelay"})
        if (TTBCustomItem* m = Item(menu)) {
            // A handler already on the menu is kept and runs after the captions have been renewed.
            auto previous = m->OnPopup;
            m->OnPopup = [this, previous](TTBCustomItem& shown, bool fromLink) {
                UpdateDelaySizeCaptions();
                if (previous) previous(shown, fromLink);
            };
        }
    onGroup("LabTMAvg", [this, h](TTBCustomItem& i) {
        owner_.Engine().Settings().ImpulseAverages = i.Tag();
        platform::PostMessage(h, platform::WM_VIEWCMD, kViewClearData, 0);
        UpdateValueControls();
    });
    onGroup("LabTMAmp", [this, h](TTBCustomItem& i) {
        owner_.Engine().Settings().ImpulseGain = i.Tag() / 10.0;
        owner_.PostPaintRequest();
        // The amplitude scales beside the graph are labelled for the gain.
        platform::PostMessage(h, platform::WM_VIEWCMD, kViewLayout, 0);
        UpdateValueControls();
        ShowDelayFrameValues();
    });
    // Sets the frequency range shown, in whole hertz, and asks for a new layout. The handlers
    // below hold copies of it, as this local is gone when they run.
    const auto range = [this, h](double low, double high) {
        RTASettings& s = owner_.Engine().Settings();
        s.FreqLow = std::round(low);
        s.FreqHigh = std::round(high);
        platform::PostMessage(h, platform::WM_VIEWCMD, kViewLayout, 0);
    };
    // The upper end is half the sample rate, the highest frequency sampled data can hold: 24000 Hz
    // at 48000.
    onClick("GanzerBereich",
            [this, range](TTBCustomItem&) { range(16.0, owner_.Engine().SampleRate() / 2.0); });
    const char* ranges[] = {"aShowLow", "aShowMid", "aShowHigh", "aSetUserBorder"};
    for (int k = 0; k < 4; ++k)
        onClick(ranges[k], [range, k](TTBCustomItem&) {
            // The first three items use slots 0 to 2, and the user's own range is in slot 4, where
            // `aAssignUserBorder` stores it.
            const int slot = k == 3 ? 4 : k;
            const auto& a = GlobalSettings().Anzeige;
            // A range that is unset or whose ends are reversed is ignored, and the display stays
            // as it is.
            if (a.FQLow[slot] > 0 && a.FQHigh[slot] > a.FQLow[slot])
                range(a.FQLow[slot], a.FQHigh[slot]);
        });
    onClick("aAssignUserBorder", [this](TTBCustomItem&) {
        const RTASettings& s = owner_.Engine().Settings();
        auto& a = GlobalSettings().Anzeige;
        // Stores the range now shown as the user's own; the hint set below names its ends, so the
        // user can see what the recall item will bring back.
        a.FQLow[4] = static_cast<std::int32_t>(platform::Round(s.FreqLow));
        a.FQHigh[4] = static_cast<std::int32_t>(platform::Round(s.FreqHigh));
        if (TTBCustomItem* u = Item("aSetUserBorder"))
            u->SetHint(LanguageText(231) + ": " + FormatFrequency(0, a.FQLow[4]) + ", " +
                       LanguageText(232) + ": " + FormatFrequency(0, a.FQHigh[4]));
    });
    onClick("aShowCurrentValue", [this](TTBCustomItem& i) {
        RTASettings& s = owner_.Engine().Settings();
        const bool on = !i.Checked();
        // Transfer and FFT keep separate flags, and the running mode decides which one changes.
        if (owner_.Engine().RunningMode() == kModeTransfer)
            s.ShowValueTransfer = on;
        else if (owner_.Engine().RunningMode() == kModeFFT)
            s.ShowValueFFT = on;
        i.SetChecked(on);
        owner_.PostPaintRequest();
    });
    onClick("Dicke", [this, h](TTBCustomItem& i) {
        // The impulse view has a width of its own: the spectra's stays as it is.
        std::int32_t& w = owner_.Engine().LiveMode() == kModeImpulse
                              ? GlobalSettings().Anzeige.SWRTAIR
                              : GlobalSettings().Anzeige.SW;
        // Steps through the widths 1, 2, 3, 5 and back to 1; another stored value also goes to 1.
        // `w` is a reference, so this writes the global setting.
        w = w == 1 ? 2 : w == 2 ? 3 : w == 3 ? 5 : 1;
        i.SetHint(LanguageText(104) + ": " + std::to_string(w));
        platform::PostMessage(h, platform::WM_VIEWCMD, kViewBackground, 0);
    });
    // "Move Trace" of the side panel's gain menu runs this item too.
    onClick("aCanMoveTrace", [this](TTBCustomItem&) {
        // Toggled from the setting and not from the item's tick, so the result is the same
        // whichever control started it.
        bool& on = owner_.Engine().Settings().CanMoveTrace;
        on = !on;
        UpdateValueControls();
    });
    onClick("OPTIFIT1", [this](TTBCustomItem&) { AutoGain(); });
    onClick("AUTOGAINSET1", [this](TTBCustomItem&) { AutoGain(); });
    if (WertEdit)
        connect(WertEdit, qOverload<int>(&QSpinBox::valueChanged), this,
                [this](int value) { WertEditChange(value); });
}

} // namespace quorvel
