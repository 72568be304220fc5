/*
 * Builds a toolbar of numbered slots that hold impulse responses and draws the shown ones as
 * curves over a main view. Clicks, digit keys and the slot menu end in calls on the shared
 * TQuickImpulseTraces, which holds the slot data, and the buttons are then set from it again and
 * the window repainted. One menu serves all slots, so its target has to be set before it opens.
 * The window's data arrives through the link's callbacks, and user questions go through
 * replaceable ask functions, whose empty result means cancelled. The drawing function stands apart
 * from the bar and reads the same slots.
 */
#include "mls/ui/quick_trace_bar.h"

#include "core/ui/small_dialogs.h"

#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/ui/readable_style.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/display_widgets.h"
#include "platform/paths.h"
#include "platform/qt/virtual_keys.h"
#include "platform/text.h"
#include "toolbars/tb_item.h"
#include "toolbars/tb_view.h"
#include "toolbars/ui/tb_dock.h"
#include "toolbars/ui/tb_image_list.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"
#include "toolbars/ui/tb_view_control.h"
#include "traces/project.h"
#include "traces/speaker_traces.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quorvel {

namespace {

// Reads the string as UTF-8, which is how fromStdString decodes its bytes.
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// The names of the show modes (language texts) in the order of kQuickTraceModes.
constexpr int kModeTexts[] = {2132, 2133, 2134, 2135};

// The slot's button face: the number in a square, outlined while empty, filled with the slot's
// colour when it holds a response.
// The grey of an empty slot's outline and number before the bar's colours are known.
const QColor kEmptySlotGrey(130, 130, 130);

// Slot n's face: filled in its colour, empty as an outline in `empty`.
QIcon slotIcon(int n, bool filled, const QColor& empty = kEmptySlotGrey) {
    // The square of 18 pixels starts at 2, leaving a margin of 2 on each side of the 22-pixel
    // pixmap, so the 1.5-wide outline is not cut off at the edge. The pixmap must be made
    // transparent first, as a new one has undefined content.
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = QuickTraceColour(n);
    p.setPen(QPen(filled ? colour.darker(150) : empty, 1.5));
    // An empty slot gets a fully transparent brush, so only its outline and number show on the
    // bar's face.
    p.setBrush(filled ? colour : QColor(0, 0, 0, 0));
    p.drawRoundedRect(QRectF(2, 2, 18, 18), 3, 3);
    QFont font = p.font();
    font.setPixelSize(12);
    font.setBold(true);
    p.setFont(font);
    p.setPen(filled ? QColor(20, 20, 20) : empty);
    p.drawText(QRect(2, 2, 18, 18), Qt::AlignCenter, QString::number(n));
    return QIcon(pixmap);
}

std::string slotHint(int n) {
    std::string format = LanguageText(1145);
    // A missing language text falls back to the English one. With n = 3, "%d" is found at 12, so
    // the result is "Quick trace " plus "3" plus the empty rest after position 14.
    if (format.empty()) format = "Quick trace %d";
    const std::size_t at = format.find("%d");
    // A text without the placeholder still has to tell the slots apart, so the number goes at its
    // end.
    if (at == std::string::npos) return format + " " + std::to_string(n);
    const std::string_view text = format;
    return platform::Concat(text.substr(0, at), std::to_string(n), text.substr(at + 2));
}

// The digit 1..8 of a key press (also shifted), 0 for another key.
int slotOfKey(const QKeyEvent& key) {
    // The digits 0 and 9 have no slot and give 0 like any other key.
    const int digit = platform::DigitOfKey(key);
    return digit >= 1 && digit <= 8 ? digit : 0;
}

} // namespace

QColor QuickTraceColour(int n) {
    // Slots 1..8 take the scheme's colours 27..34.
    TGUIScheme scheme;
    // Without the global interface object the default scheme supplies the colours, so this works
    // before that object exists. The clamp keeps an n out of range on a slot colour: 0 gives
    // colour 27, the same as slot 1.
    if (ZORGUI)
        ZORGUI->GetSchemeRecord(scheme);
    else
        TZORGUI::DefaultScheme(0, scheme);
    return PlatformColour(scheme.Color(26 + std::clamp(n, 1, kQuickImpulseSlots)));
}

TQuickTraceBar::TQuickTraceBar(TQuickImpulseTraces& traces, TQuickTraceWindowLink link,
                               QWidget* window, TTBDock* dock)
    : QWidget(window), traces_(traces), link_(std::move(link)) {
    setObjectName(QStringLiteral("QuickTraces"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(1);
    // Only a cancelled dialog gives the empty optional. An accepted but blank name comes back as
    // an empty string, which the callers treat as keeping the present caption.
    askName = [this](const std::string& current) -> std::optional<std::string> {
        TNamenInput dialog(this);
        dialog.setWindowTitle(qs(LanguageText(1035)));
        dialog.Label1->setText(qs(LanguageText(1084)));
        dialog.Edit1->setText(qs(current));
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.Edit1->text().toStdString();
    };
    askOpenPath = [this](const std::string& folder) -> std::optional<std::string> {
        const QString file = QFileDialog::getOpenFileName(
            this, qs(LanguageText(578)), qs(folder),
            qs(LanguageText(207)) + QStringLiteral(" (*.QLD *.qld *.WAV *.wav)"));
        if (file.isEmpty()) return std::nullopt;
        return file.toStdString();
    };
    askSavePath = [this](const std::string& proposed) -> std::optional<std::string> {
        // A dialog object is used here instead of the static helper because the default suffix can
        // be set on it: a name typed without a suffix gets QLD.
        QFileDialog dialog(this, qs(LanguageText(2141)), qs(proposed),
                           qs(LanguageText(207)) + QStringLiteral(" (*.QLD *.qld)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("QLD"));
        dialog.selectFile(qs(proposed));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().front().toStdString();
    };
    askProjectPath = [this]() -> std::optional<std::string> {
        QString filter = qs(LanguageText(1047));
        // A filter text with no pattern in brackets gets one added, as Qt takes the file patterns
        // from the brackets.
        if (!filter.contains(QLatin1Char('('))) filter += QStringLiteral(" (*.QPN *.qpn)");
        const QString file =
            QFileDialog::getOpenFileName(this, qs(LanguageText(578)), QString(), filter);
        if (file.isEmpty()) return std::nullopt;
        return file.toStdString();
    };

    // The menu has to exist before the slot items are made, since each of them links to its items.
    buildMenu();
    // The slot faces, empty and filled, in the order SlotImage gives.
    images_ = std::make_unique<TTBCustomImageList>(22, 22);
    // The order of adding must match SlotImage: slot 1 gives images 0 and 1, slot 3 gives 4 and 5.
    // Changing the loops without that formula would put wrong faces on the buttons.
    for (int n = 1; n <= kQuickImpulseSlots; ++n)
        for (const bool filled : {false, true})
            images_->Add(slotIcon(n, filled).pixmap(22, 22));
    if (!dock) {
        QTDock = new TTBDock(this, dpTop);
        QTDock->setObjectName(QStringLiteral("QTDock"));
        row->addWidget(QTDock, 1);
    }
    // With a dock given, the toolbar is a child of the window and not of this bar, so it can be
    // destroyed before the bar is. That is why it is held in a QPointer.
    QTToolbar = new TTBToolbar(dock ? window : this);
    QTToolbar->SetChevronPriorityForNewItems(tbcpLowest); // rightmost hide first
    QTToolbar->setObjectName(QStringLiteral("tbQT"));
    QTToolbar->setWindowTitle(qs(LanguageText(2320)));
    QTToolbar->SetChevronHint(LanguageText(3383));
    QTToolbar->SetImages(images_.get());
    TTBCustomItem& items = QTToolbar->Items();
    for (int n = 1; n <= kQuickImpulseSlots; ++n) {
        auto* slot = items.AddNew<TTBSubmenuItem>();
        slot->SetName("tbQT" + std::to_string(n));
        slot->SetDropdownCombo(true);
        slot->SetImages(images_.get());
        // The arrow shows the slot menu's items for this slot.
        slot->SetLinkSubitems(&slotMenu->Items());
        // All slots share one menu, so it is set for slot n just before it opens. Without this the
        // arrow would show and act on the slot used last.
        slot->OnPopup = [this, n](TTBCustomItem&, bool) { PrepareMenu(n); };
        slot->OnClick = [this, n](TTBCustomItem&) { SlotClick(n); };
        tbQT[static_cast<std::size_t>(n - 1)] = slot;
    }
    items.AddNew<TTBSeparatorItem>();
    tbClearAllQT = items.AddNew<TTBItem>();
    tbClearAllQT->SetName("tbClearAllQT");
    tbClearAllQT->SetCaption(LanguageText(2139));
    tbClearAllQT->SetHint(LanguageText(2140));
    tbClearAllQT->OnClick = [this](TTBCustomItem&) { ClearAllQuickTraces(); };
    cbLocation = new QComboBox(QTToolbar->ClientWidget());
    cbLocation->setObjectName(QStringLiteral("cbLocation"));
    cbLocation->setMinimumContentsLength(12);
    UseSchemeComboItems(*cbLocation);
    // The activated signal comes only from a user's choice. Setting the index in code, as
    // SetProject and LocationChanged do, therefore does not lead back into LocationChanged.
    connect(cbLocation, &QComboBox::activated, this,
            [this](int index) { LocationChanged(cbLocation->itemData(index).toInt()); });
    AddControl(items, cbLocation);
    if (dock) {
        // Its own row below the dock's other toolbars; the bar itself takes no room.
        QTToolbar->SetDockMode(dmCannotFloatOrChangeDocks);
        QTToolbar->SetDockRow(1);
        QTToolbar->SetCurrentDock(dock);
        hide();
    } else {
        QTToolbar->SetCurrentDock(QTDock);
    }
    // The combo stays hidden until SetProject gets a project that keeps impulse files.
    cbLocation->setVisible(false);
    // A right click over a filled slot renames it.
    QTToolbar->ClientWidget()->installEventFilter(this);
    // This replaces the grey faces added above with ones in the bar's own colour, so it needs both
    // the image list and the toolbar.
    showEmptySlotsOnTheFace();
    // The window is watched for the digit keys, which reach it when the focused child widget has
    // not used them.
    if (window) window->installEventFilter(this);
    RefreshSlots();
}

TTBCustomItem* TQuickTraceBar::Slot(int n) const {
    // An n outside the slots makes at() throw: 0 turns into a huge index after the cast and is
    // caught by the same range check.
    return tbQT.at(static_cast<std::size_t>(n - 1));
}

TQuickTraceBar::~TQuickTraceBar() {
    // The toolbar goes before the images its items show.
    delete QTToolbar.data();
    delete QTDock;
    QTDock = nullptr;
}

namespace {
TTBCustomItem* menuItem(TTBCustomItem& parent, const char* name, int text,
                        std::function<void()> click) {
    TTBCustomItem* item = parent.AddNew<TTBItem>();
    item->SetName(name);
    item->SetCaption(LanguageText(text));
    item->OnClick = [click = std::move(click)](TTBCustomItem&) { click(); };
    return item;
}
} // namespace

void TQuickTraceBar::buildMenu() {
    slotMenu = new TTBPopupMenu(this);
    slotMenu->setObjectName(QStringLiteral("popQT"));
    TTBCustomItem& root = slotMenu->Items();
    // The click functions read menuSlot_ when they run, not when the menu is built, so the same
    // items serve whichever slot PrepareMenu set last.
    aAssignQT = menuItem(root, "aAssignQT", 711, [this] { AssignQuickTrace(menuSlot_); });
    auto* modes = root.AddNew<TTBSubmenuItem>();
    modes->SetCaption(LanguageText(2131));
    for (std::size_t i = 0; i < aShowMode.size(); ++i) {
        // The mode is copied into the click function, as the loop variable is gone by the time of
        // a click. The indexes of kQuickTraceModes, kModeTexts and aShowMode must stay in step.
        const std::int32_t mode = kQuickTraceModes[i];
        const std::string name = "aQTMode" + std::to_string(mode);
        aShowMode[i] = menuItem(*modes, name.c_str(), kModeTexts[i],
                                [this, mode] { SetShowMode(menuSlot_, mode); });
        aShowMode[i]->SetGroupIndex(1);
        aShowMode[i]->SetRadioItem(true);
    }
    root.AddNew<TTBSeparatorItem>();
    aLoadQTFromFile =
        menuItem(root, "aLoadQTFromFile", 2136, [this] { LoadSlotFromFile(menuSlot_); });
    aLoadFromSameProject =
        menuItem(root, "aLoadFromSameProject", 2137, [this] { LoadSlotFromProject(menuSlot_); });
    aLoadfromOtherPro =
        menuItem(root, "aLoadfromOtherPro", 2138, [this] { LoadSlotFromOtherProject(menuSlot_); });
    aSaveQTas = menuItem(root, "aSaveQTas", 694, [this] { SaveSlotAs(menuSlot_); });
    root.AddNew<TTBSeparatorItem>();
    aClearQT = menuItem(root, "aClearQT", 2119, [this] { ClearQuickTrace(menuSlot_); });
}

void TQuickTraceBar::PopupSlotMenu(int n) {
    PrepareMenu(n);
    // The lower left corner of the bar is the fallback position when the view has no viewer for
    // the slot's item.
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (TTBItemViewer* v = QTToolbar->View().Find(Slot(n)))
        at = QTToolbar->ClientWidget()->mapToGlobal(
            QPoint(v->BoundsRect.left, v->BoundsRect.bottom));
    slotMenu->Popup(at.x(), at.y());
}

void TQuickTraceBar::PrepareMenu(int n) {
    menuSlot_ = n;
    const bool filled = traces_.Filled(n);
    const std::int32_t mode = traces_.ShowMode(n);
    // An empty slot has no mode checked, whatever ShowMode returns for it. The two items that load
    // from a chosen file or another project are not touched here, as they need neither a filled
    // slot nor an open project.
    for (std::size_t i = 0; i < aShowMode.size(); ++i) {
        aShowMode[i]->SetEnabled(filled);
        aShowMode[i]->SetChecked(filled && mode == kQuickTraceModes[i]);
    }
    aAssignQT->SetEnabled(link_.mainDisplay().HasData());
    aSaveQTas->SetEnabled(filled);
    aClearQT->SetEnabled(filled);
    aLoadFromSameProject->SetVisible(project_ != nullptr && project_->GetLSCount() > 0);
}

void TQuickTraceBar::changed() {
    // Methods that alter slots end here, so the buttons and the curves follow the same data. The
    // repaint callback may be unset.
    RefreshSlots();
    if (link_.repaint) link_.repaint();
}

void TQuickTraceBar::RefreshSlots() {
    for (int n = 1; n <= kQuickImpulseSlots; ++n) {
        TTBCustomItem* slot = Slot(n);
        const bool filled = traces_.Filled(n);
        // The face shows whether the slot is filled and the check whether it is shown, so a filled
        // but hidden slot keeps its coloured face unchecked.
        slot->SetImageIndex(SlotImage(n, filled));
        slot->SetChecked(traces_.Shown(n));
        slot->SetHint(filled ? traces_.Caption(n) : slotHint(n));
    }
}

void TQuickTraceBar::LoadTraces() {
    try {
        traces_.Load();
    } catch (...) {
        // A failed load is reported and goes no further, so the buttons still get refreshed to
        // what the slots hold.
        ReportError("Loading quick traces");
    }
    changed();
}

void TQuickTraceBar::SetProject(TPro* project, int location) {
    // Only the pointer is kept and the bar does not delete the project, so it has to stay alive
    // until SetProject is called again. It is kept even if the project stores no impulse files,
    // because the menu can still load from it.
    project_ = project;
    cbLocation->clear();
    const bool keeps = project && project->UseInIR();
    if (keeps) {
        for (int i = 0; i < project->GetLSCount(); ++i)
            cbLocation->addItem(qs(project->GetLSName(i)), i);
        // A location outside the project falls back to the first: 5 in a project of three
        // locations becomes 0.
        if (location < 0 || location >= project->GetLSCount()) location = 0;
        cbLocation->setCurrentIndex(location);
        cbLocation->setEnabled(project->GetLSCount() >= 2);
        const std::string memo = project->GetLSMemo(location);
        cbLocation->setToolTip(qs(memo));
    }
    cbLocation->setVisible(keeps);
    // Location -1 stands for no location in use. LocationChanged and AssignQuickTrace test for it
    // before asking to keep a sum or saving a slot's file.
    traces_.SetProject(project, keeps ? location : -1);
    LoadTraces();
}

void TQuickTraceBar::LocationChanged(int location) {
    // Choosing the entry that is already current also raises the signal, and must not reload the
    // traces.
    if (!project_ || location == traces_.Location()) return;
    // Another location's traces replace the shown ones: the main window keeps a sum worth
    // keeping first, and may refuse, which leaves the list on the shown location.
    if (traces_.Location() >= 0 && SpeakerHooks().saveSumTraceBeforeClear &&
        !SpeakerHooks().saveSumTraceBeforeClear()) {
        // The entry is looked up by its stored location number, so the list returns to the
        // location whose traces are still loaded.
        cbLocation->setCurrentIndex(cbLocation->findData(traces_.Location()));
        return;
    }
    // The traces must be on the new location before LoadTraces runs, since that call passes no
    // location of its own.
    traces_.SetProject(project_, location);
    for (int n = 1; n <= kQuickImpulseSlots; ++n)
        Slot(n)->SetChecked(false);
    cbLocation->setToolTip(qs(project_->GetLSMemo(location)));
    LoadTraces();
}

// Returns true only if the slot took the response. An empty view returns at once, while a
// cancelled name or an exception still refreshes the buttons.
bool TQuickTraceBar::AssignQuickTrace(int n) {
    const TIRDisplay& main = link_.mainDisplay();
    if (!main.HasData()) return false;
    bool done = false;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The samples are copied, so they stay the same while the name dialog runs its event loop,
        // even if the view's content changes meanwhile.
        const std::vector<double> samples = main.Samples();
        TMessInfo header = link_.header();
        // The count is set from the copied samples so that header and data agree in length,
        // whatever the link's header says.
        header.Count = static_cast<std::int32_t>(samples.size());
        std::string caption = main.GetHeader().Name.Get();
        if (caption.empty()) caption = main.DisplayName();
        // The wait cursor has to be gone before the name dialog opens.
        QApplication::restoreOverrideCursor();
        // The name is asked first: Cancel leaves the slot as it was.
        const bool editName = GlobalSettings().Quicktrace.Editname && askName;
        if (editName) {
            const std::optional<std::string> name = askName(caption);
            if (!name) {
                changed();
                return false;
            }
            // A blank answer keeps the proposed caption; only Cancel stops the assignment.
            if (!name->empty()) caption = *name;
        }
        done = traces_.Assign(n, samples, header, caption, link_.displayMode());
        // The file follows the name given.
        if (done && editName && traces_.ProjectKeepsImpulses() && traces_.Location() >= 0)
            traces_.Save(n);
    } catch (...) {
        QApplication::restoreOverrideCursor();
        ReportError("Assign quick trace " + std::to_string(n));
    }
    changed();
    return done;
}

void TQuickTraceBar::ToggleQuickTrace(int n) {
    traces_.SetShown(n, !traces_.Shown(n));
    changed();
}

void TQuickTraceBar::SlotClick(int n) {
    // A filled slot is only toggled, so a plain click cannot overwrite it. Replacing its content
    // takes Shift and the digit, or the menu.
    if (traces_.Filled(n))
        ToggleQuickTrace(n);
    else if (link_.mainDisplay().HasData())
        AssignQuickTrace(n);
    else
        RefreshSlots(); // an empty slot stays unchecked
}

void TQuickTraceBar::ClearQuickTrace(int n) {
    // A false result is told to the user with the slot's file name, and the bar is refreshed
    // either way.
    if (!traces_.Clear(n)) ShowMessage("could not delete " + traces_.SlotFile(n));
    changed();
}

void TQuickTraceBar::ClearMainQuickTrace(int n) {
    traces_.ClearTimeMem(n);
    changed();
}

void TQuickTraceBar::ClearAllQuickTraces() {
    // ClearAll returns the files it could not delete, and each gets its own message. An empty list
    // means no message.
    for (const std::string& file : traces_.ClearAll())
        ShowMessage("could not delete " + file);
    changed();
}

void TQuickTraceBar::RenameQuickTrace(int n) {
    if (!traces_.Filled(n) || !askName) return;
    // A cancelled or blank name leaves the caption as it is.
    if (const auto name = askName(traces_.Caption(n)); name && !name->empty()) {
        traces_.SetCaption(n, *name);
        // A slot kept in a file keeps its name there too.
        if (platform::FileExists(traces_.SlotFile(n))) traces_.Save(n);
    }
    changed();
}

bool TQuickTraceBar::SetShowMode(int n, std::int32_t mode) {
    const bool done = traces_.SetShowMode(n, mode);
    // A refused mode leaves the slot as it was, so no refresh or repaint is needed.
    if (done) changed();
    return done;
}

bool TQuickTraceBar::LoadSlotFromFile(int n) {
    if (!askOpenPath) return false;
    // Without a folder callback the dialog gets an empty folder name.
    const auto path = askOpenPath(link_.timeFileFolder ? link_.timeFileFolder() : std::string());
    if (!path) return false;
    const bool done = traces_.LoadFromFile(n, *path);
    if (!done) ShowMessage(LanguageText(715) + " " + *path);
    changed();
    return done;
}

bool TQuickTraceBar::loadSlotFromProjectFile(int n, const TPro& project) {
    const std::string file = project.SelectFile(true);
    // An empty name means no file was selected, which ends the call without an error message.
    if (file.empty()) return false;
    const bool done = traces_.LoadFromFile(n, file);
    if (!done) ShowMessage(LanguageText(715) + " " + file);
    changed();
    return done;
}

bool TQuickTraceBar::LoadSlotFromProject(int n) {
    // With no project the call returns false before the pointer is used.
    return project_ && loadSlotFromProjectFile(n, *project_);
}

bool TQuickTraceBar::LoadSlotFromOtherProject(int n) {
    if (!askProjectPath) return false;
    const auto path = askProjectPath();
    if (!path) return false;
    // The other project lives only for this call. That is enough, as just the path of the selected
    // file is passed on to the slot, and the bar's own project stays unchanged.
    TPro other;
    if (!other.LoadFromFile(*path)) {
        ShowMessage(LanguageText(715) + " " + *path);
        return false;
    }
    return loadSlotFromProjectFile(n, other);
}

bool TQuickTraceBar::SaveSlotAs(int n) {
    if (!traces_.Filled(n) || !askSavePath) return false;
    // The start folder is chosen in order: the folder of a project that keeps impulses, then the
    // window's file folder, then the traces' own folder. Each later one is used only if those
    // before it gave an empty name.
    std::string folder = project_ && traces_.ProjectKeepsImpulses() ? project_->Folder() : "";
    if (folder.empty() && link_.timeFileFolder) folder = link_.timeFileFolder();
    if (folder.empty()) folder = traces_.Folder();
    const auto path = askSavePath(traces_.SaveAsName(n, folder));
    if (!path) return false;
    const bool done = traces_.SaveAs(n, *path);
    if (!done) ShowMessage("could not save " + *path);
    return done;
}

void TQuickTraceBar::showEmptySlotsOnTheFace() {
    if (!QTToolbar || !QTToolbar->ClientWidget()) return;
    // An empty slot reads as a disabled caption of the bar does: fainter than the bar's
    // captions, still readable on its face.
    const QColor empty = ReadablePalette(QTToolbar->ClientWidget()->palette())
                             .color(QPalette::Disabled, QPalette::ButtonText);
    // Redrawing is skipped when the colour has not changed. On the first call emptySlots_ is still
    // an invalid colour, which differs from a valid one, so the faces get drawn then.
    if (empty == emptySlots_) return;
    emptySlots_ = empty;
    // Only the empty faces depend on the bar's palette. They are replaced at their old indexes, so
    // the items' image indexes stay valid.
    for (int n = 1; n <= kQuickImpulseSlots; ++n)
        images_->Replace(SlotImage(n, false), slotIcon(n, false, empty).pixmap(22, 22));
    QTToolbar->ClientWidget()->update();
}

// Handles events of two watched objects: palette changes and right clicks of the toolbar's client
// widget, and key presses of the window. Returning true ends the event here; the rest goes on to
// its normal handling, including palette changes, which the widget itself still needs.
bool TQuickTraceBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::PaletteChange && QTToolbar && watched == QTToolbar->ClientWidget())
        showEmptySlotsOnTheFace();
    if (event->type() == QEvent::ContextMenu && QTToolbar && watched == QTToolbar->ClientWidget()) {
        const QPoint at = static_cast<QContextMenuEvent*>(event)->pos();
        if (TTBItemViewer* v = QTToolbar->View().ViewerFromPoint({at.x(), at.y()}))
            for (int n = 1; n <= kQuickImpulseSlots; ++n)
                if (&v->Item() == Slot(n)) {
                    // The right click is used up over an empty slot too, where nothing is renamed.
                    // Over other items it passes on.
                    if (traces_.Filled(n)) RenameQuickTrace(n);
                    return true;
                }
    }
    if (event->type() == QEvent::KeyPress && watched == parent()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const int n = slotOfKey(*key);
        // The keypad flag is removed so that digits on the number pad count as plain digits.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        // Repeats from a held key are left out, as they would switch the trace on and off or
        // assign it again and again.
        if (n >= 1 && n <= kQuickImpulseSlots && !key->isAutoRepeat()) {
            // The modifiers must match exactly, so Ctrl+Shift+3 does not assign and Ctrl+3 does
            // not toggle; both go on to the window.
            if (mods == Qt::ShiftModifier) {
                AssignQuickTrace(n);
                return true;
            }
            if (mods == Qt::NoModifier) {
                ToggleQuickTrace(n);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DrawQuickTraces(QPainter& p, const QRect& r, TQuickImpulseTraces& traces, std::int32_t first,
                     std::int32_t last) {
    // The painter belongs to the caller, so its pen and render hints are put back at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    std::vector<TCurveVertex> vertices;
    for (int n = 1; n <= kQuickImpulseSlots; ++n) {
        if (!traces.Shown(n)) continue;
        try {
            vertices.clear();
            // Curve gets only the size of the view, so its points count from the view's corner and
            // are moved by r's left and top: x = 5 in a view starting at 10 is drawn at 15. The
            // vector is reused, hence the clear before each slot.
            traces.Slot(n).Curve(traces.ShowMode(n), first, last, r.width(), r.height(), vertices);
            // A line needs at least two points, and the path below reads the first one without a
            // further check.
            if (vertices.size() < 2) continue;
            QPainterPath path(QPointF(r.left() + vertices[0].x, r.top() + vertices[0].y));
            for (std::size_t i = 1; i < vertices.size(); ++i)
                path.lineTo(r.left() + vertices[i].x, r.top() + vertices[i].y);
            // The width is at least 1, since Qt draws a pen of width 0 as a hairline that ignores
            // scaling.
            p.setPen(QPen(QuickTraceColour(n), std::max(1, GlobalSettings().Anzeige.SWRTAIR)));
            p.drawPath(path);
        } catch (...) {
            // The exception is caught inside the loop, so one slot that fails does not keep the
            // later ones from being drawn, and restore is still reached.
            ReportError("Draw quick trace " + std::to_string(n));
        }
    }
    p.restore();
}

} // namespace quorvel
