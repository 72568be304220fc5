// The main window's quick traces: the set of the open window, their colours and menu icons, the
// actions that store, rename and clear them, the sum kept before a window is left, the CSV
// import of a curve and the idle-time save of the project.

#include "app/quick_traces.h"
#include "app/ui/main_toolbars.h"
#include "app/ui/main_window.h"
#include "app/ui/main_window_helpers.h"
#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/hot_keys.h"
#include "core/ui/small_dialogs.h"
#include "rta/ui/rta_open.h"
#include "toolbars/ui/tb_image_list.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/eq_trace.h"
#include "traces/mem_trace.h"
#include "traces/program_traces.h"
#include "traces/project.h"
#include "traces/quick_trace_selection.h"
#include "traces/speaker_traces.h"
#include "traces/trace_csv.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace quorvel {

using namespace main_window;

namespace {

// Ten marks (0 to 9) plus three icons for each of the eight quick traces: 10 + 8 * 3 = 34. The
// icons of trace n start at 3 * n + 7, so trace 8 ends at image 33, the last one.
constexpr int kQuickTraceImages = 34;
// The scheme colours of quick traces 1..8, the main trace, the EQ and the peak-hold trace.
constexpr int kFirstQuickTraceColour = 27;
constexpr int kMainTraceColour = 35;
constexpr int kEqTraceColour = 36;

std::string traceFolder() {
    return GlobalSettings().Dateien.Traces;
}

// The marks of the quick traces (images 0..7: the number) and two further marks (8: a bar below,
// 9: a frame), drawn on a transparent 16 by 16 image.
QPixmap markImage(int index) {
    QPixmap mark(16, 16);
    // A new pixmap's content is undefined, and the tinting in UpdateQuickTraceIcon relies on the
    // alpha: whatever is not drawn here must stay transparent.
    mark.fill(Qt::transparent);
    QPainter p(&mark);
    if (index < 8) {
        QFont f = QApplication::font();
        f.setPixelSize(11);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(QRect(4, 2, 11, 13), Qt::AlignCenter, QString::number(index + 1));
    } else if (index == 8) {
        p.fillRect(QRect(1, 13, 14, 2), Qt::black);
    } else {
        p.setPen(Qt::black);
        // An outline one pixel wide reaches one pixel beyond the rectangle's size, so 15 by 15
        // frames the full 16 by 16 image.
        p.drawRect(QRect(0, 0, 15, 15));
    }
    return mark;
}

} // namespace

// The list is created before SelectQuickTraceSet runs, because EnsureQuickTraceImages calls back
// into this method while there is none. The loop starts at the present count, so a repeated call
// adds no mark twice.
void TZORMAT::CreateQuickTraces() {
    if (!ilQuickTrace) ilQuickTrace = std::make_unique<TTBCustomImageList>(16, 16);
    for (int k = ilQuickTrace->Count(); k < 10; ++k)
        ilQuickTrace->Add(markImage(k));
    const std::int32_t width = GlobalSettings().Allgemein.MemTraceWidth;
    // A stored width of zero or less is taken as 1.
    quickTraces_->SetLineWidths(width > 0 ? width : 1);
    CurrentSpeaker() = -1;
    SelectQuickTraceSet(1);
}

// The order matters: the icons read their colour from the traces, so the scheme colours are set
// first, and they replace images that EnsureQuickTraceImages must have added by then. When the
// selection is refused, colours and icons stay as they are.
void TZORMAT::SelectQuickTraceSet(int type) {
    if (!quickTraces_->Select(type)) return;
    SetQuickTraceColors();
    EnsureQuickTraceImages();
    for (int n = 1; n <= kQuickTracesPerSet; ++n)
        UpdateQuickTraceIcon(n);
}

// Slot n takes scheme colour 27 + n - 1, so slot 3 takes 29. Slots without a trace object are
// passed over, as are a missing main trace and a missing EQ trace; without a colour scheme nothing
// changes.
void TZORMAT::SetQuickTraceColors() {
    if (!ZORGUI) return;
    const QuickTraceArray& traces = CurrentQuickTraces();
    for (int n = 1; n <= kQuickTracesPerSet; ++n)
        if (TMemTrace* t = traces[static_cast<std::size_t>(n - 1)])
            t->SetColor(static_cast<std::int32_t>(ZORGUI->Color(kFirstQuickTraceColour + n - 1)));
    if (TMemTrace* main = CurrentMainTrace())
        main->SetColor(static_cast<std::int32_t>(ZORGUI->Color(kMainTraceColour)));
    if (TEQTrace* eq = PEQTrace())
        eq->SetColor(static_cast<std::int32_t>(ZORGUI->Color(kEqTraceColour)));
}

// Fills the list with blank images up to its full count, so that each icon position exists before
// UpdateQuickTraceIcon replaces it. After the ten marks that makes 24 blanks; a list already full
// is left alone.
void TZORMAT::EnsureQuickTraceImages() {
    if (!ilQuickTrace) CreateQuickTraces();
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    while (ilQuickTrace->Count() < kQuickTraceImages)
        ilQuickTrace->Add(blank);
}

// Builds the three icons of slot n, counted from 1, and puts them in place of the old ones in the
// shared image list. Menu items refer to the list by index, so they need no new index when a
// colour changes. An exception is reported and ends here, so a loop over the slots goes on with
// the next one.
void TZORMAT::UpdateQuickTraceIcon(int n) {
    if (quickTraces_->SelectedType() < 0 || !ilQuickTrace) return;
    try {
        const TMemTrace* trace = CurrentQuickTraces()[static_cast<std::size_t>(n - 1)];
        // A slot without a trace object shows the scheme colour it would get, 26 + n being the
        // same index as in SetQuickTraceColors. With no scheme either, the fill is black and the
        // ink therefore white.
        const std::uint32_t colour = trace ? static_cast<std::uint32_t>(trace->GetColor())
                                           : (ZORGUI ? ZORGUI->Color(26 + n) : 0u);
        // The marks in black or white, whichever stands out more from the trace's colour.
        const QColor fill = fromBgr(colour);
        const QColor ink =
            ContrastRatio(QColor(Qt::black), fill) >= ContrastRatio(QColor(Qt::white), fill)
                ? QColor(Qt::black)
                : QColor(Qt::white);
        const auto mark = [&](int image) {
            QPixmap m = ilQuickTrace->Image(image);
            QPainter tint(&m);
            // SourceIn keeps the alpha of the mark and takes only the colour from the fill, so the
            // black drawing turns into the ink colour and its surroundings stay transparent.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(m.rect(), ink);
            return m;
        };
        for (int variant = 0; variant < 3; ++variant) {
            QPixmap icon(16, 16);
            icon.fill(fill);
            QPainter p(&icon);
            // Variant 0 has the number alone, variant 1 adds image 8 (the bar) and variant 2 image
            // 9 (the frame).
            if (variant > 0) p.drawPixmap(0, 0, mark(7 + variant));
            p.drawPixmap(0, 0, mark(n - 1));
            p.end();
            // For trace 1 these are images 10 to 12, for trace 2 images 13 to 15.
            ilQuickTrace->Replace(3 * n + 7 + variant, icon);
        }
    } catch (...) {
        ReportError("Changing QT Color ID: " + std::to_string(n));
    }
}

// The question is handed over as a callback, so the trace code decides when to ask and needs no
// message box of its own. Icon and windows are renewed only when something was stored; false means
// the slot was not assigned.
bool TZORMAT::AssignQuickTrace(int n, bool applyEq, const TMemTrace* source) {
    QuickTraceQuestions ask;
    ask.overwrite = [](int slot) {
        MessageBoxRequest box;
        box.caption = textOr(1146, "Quick trace");
        char text[256];
        std::snprintf(text, sizeof text,
                      textOr(1147, "Quick trace %d already holds a trace.").c_str(), slot);
        box.text = std::string(text) + "\r\r" + textOr(1148, "Do you want to overwrite it?");
        box.icon = MessageIcon::Question;
        box.buttons = MessageButtons::YesNo;
        box.systemModal = true;
        return ShowMessageBox(box) == MessageAnswer::Yes;
    };
    const bool stored =
        quickTraces_->Assign(n, applyEq ? PEQTrace() : nullptr, traceFolder(), ask, source);
    if (stored) {
        UpdateQuickTraceIcon(n);
        ResizeMeasurementWindows();
    }
    return stored;
}

bool TZORMAT::SaveSumTraceBeforeClear() {
    try {
        // Served before the current window is read, so that a change of mode among the pending
        // events is already taken into account.
        ProcessPendingEvents();
        const std::int32_t current = CurrentWindow();
        // Other windows have no sum to keep here: true lets the caller go on. False, also after an
        // exception, makes aClearAllExecute stop before it clears.
        if (current != kModeAnalyser && current != kModeTransfer) return true;
        return quickTraces_->SaveSumTrace(*Pro_);
    } catch (...) {
        ReportError("Okay to clear");
        return false;
    }
}

void TZORMAT::ResizeMeasurementWindows() {
    if (QWidget* rta = FindLiveAnalyser(LeftArea())) LiveAnalyserQuickTracesChanged(rta);
    // Only the direct children are asked to repaint; update() merely schedules it, so several
    // calls in a row cost little.
    for (QWidget* w : LeftArea()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        w->update();
}

// The callback passes on the full answer, Cancel included, and leaves its handling to ClearSingle.
// The icon is redrawn only if that reports success, the windows in either case.
void TZORMAT::aClearSingleExecute(int n) {
    QuickTraceQuestions ask;
    ask.storeBeforeClear = [](int) {
        MessageBoxRequest box;
        box.caption = textOr(701, "Clear trace");
        box.text = textOr(700, "Store the trace in the project first?");
        box.icon = MessageIcon::Question;
        box.buttons = MessageButtons::YesNoCancel;
        box.systemModal = true;
        return ShowMessageBox(box);
    };
    if (quickTraces_->ClearSingle(n, Pro_.get(), ask)) UpdateQuickTraceIcon(n);
    ResizeMeasurementWindows();
}

void TZORMAT::aClearAllExecute() {
    if (!SaveSumTraceBeforeClear()) return;
    quickTraces_->ClearAll(Pro_.get(), false);
    ResizeMeasurementWindows();
}

// Unlike aClearAllExecute this does not save the sum first, and it passes true to ClearAll, the
// choice behind the menu's "Clear all quick traces".
void TZORMAT::QTClearAllExecute() {
    quickTraces_->ClearAll(Pro_.get(), true);
    ResizeMeasurementWindows();
}

void TZORMAT::aRenameExecute(int n) {
    TMemTrace* trace = CurrentQuickTraces()[static_cast<std::size_t>(n - 1)];
    // State 0 marks an empty trace, which has nothing to rename. The slot number must lie in 1 to
    // kQuickTracesPerSet, as the index above is not checked.
    if (!trace || trace->GetState() == 0) return;
    // Lives to the end of the method, so that letters typed into the dialog do not act as hot
    // keys.
    const HotKeysOff off;
    const std::string name = renameDialog ? renameDialog(trace->GetDisplayName(false)) : "";
    if (!name.empty()) quickTraces_->Rename(n, name, traceFolder());
}

void TZORMAT::aAutoSaveExecute() {
    bool& autosave = GlobalSettings().Project.Autosave;
    autosave = !autosave;
    if (aAutoSave) aAutoSave->setChecked(autosave);
}

// False covers a missing trace, a cancelled choice, an unreadable file and content the trace did
// not take. The last two are reported, and so is a success, together with the count of refused
// entries; a cancelled choice stays silent.
bool TZORMAT::ImportTraceCsv(TMemTrace* trace) {
    if (!trace) return false;
    const HotKeysOff off;
    const std::string file = chooseCsvFile ? chooseCsvFile() : "";
    if (file.empty()) return false;
    const std::optional<TraceCsvContent> content = ReadTraceCsvFile(file);
    const bool read = content && SetTraceFromCsv(*trace, TraceCsvName(file), *content);
    ReportTraceCsvImport(file, content ? content->refused : 0, read);
    return read;
}

bool TZORMAT::ProjectSavePending() const {
    return projectSave_ && projectSave_->isActive();
}

void TZORMAT::SaveProjectOnIdle() {
    // The project's file is the one the project page loaded or saved last.
    const std::string& file = GlobalSettings().Project.Datei;
    // Only bit 0 of the change flags leads to a save: a value of 2 writes nothing, a value of 3
    // does. The reset below clears all bits together.
    if ((ProjectChanged() & 1u) != 0 && Pro_ && !file.empty()) Pro_->SaveToFile(file);
    ProjectChanged() = 0;
}

// ---- the main window's quick-trace menu ----------------------------------------------------

void TZORMAT::buildQuickTraceMenu() {
    // In "SETUP", beside the clock.
    smQuickTraces = bars_->SMSetup->AddNew<TTBSubmenuItem>();
    // Captions and enabled states are worked out at each opening, so changes to traces, language
    // or window need not be passed on to the menu.
    smQuickTraces->OnPopup = [this](TTBCustomItem&, bool) { refreshQuickTraceMenu(); };
    for (int n = 1; n <= kQuickTracesPerSet; ++n) {
        TTBCustomItem* trace = smQuickTraces->AddNew<TTBSubmenuItem>();
        trace->SetImages(ilQuickTrace.get());
        trace->SetImageIndex(3 * n + 7);
        // The order of the five entries is fixed: refreshQuickTraceMenu reaches them by position,
        // Items(0) for storing to Items(4) for the other project. The handlers capture n by value,
        // since the loop variable is gone when they run.
        TTBCustomItem* store = trace->AddNew<TTBItem>();
        store->OnClick = [this, n](TTBCustomItem&) { AssignQuickTrace(n, false); };
        TTBCustomItem* rename = trace->AddNew<TTBItem>();
        rename->OnClick = [this, n](TTBCustomItem&) { aRenameExecute(n); };
        TTBCustomItem* clear = trace->AddNew<TTBItem>();
        clear->OnClick = [this, n](TTBCustomItem&) { aClearSingleExecute(n); };
        TTBCustomItem* fromProject = trace->AddNew<TTBItem>();
        fromProject->OnClick = [this, n](TTBCustomItem&) { aLoadFromProjektExecute(n); };
        TTBCustomItem* fromOther = trace->AddNew<TTBItem>();
        fromOther->OnClick = [this, n](TTBCustomItem&) { aLTFAPExecute(n); };
        quickTraceItems_[static_cast<std::size_t>(n - 1)] = trace;
    }
    smQuickTraces->AddNew<TTBSeparatorItem>();
    TTBCustomItem* import = smQuickTraces->AddNew<TTBItem>();
    import->OnClick = [this](TTBCustomItem&) {
        if (ImportTraceCsv(CurrentMainTrace())) ResizeMeasurementWindows();
};
TTBCustomItem* clearQuick = smQuickTraces->AddNew<TTBItem>();
clearQuick->OnClick = [this](TTBCustomItem&) { QTClearAllExecute(); };
TTBCustomItem* clearAll = smQuickTraces->AddNew<TTBItem>();
clearAll->OnClick = [this](TTBCustomItem&) { aClearAllExecute(); };

// Kept in a replaceable function, so aRenameExecute does not depend on the dialog itself. A
// cancelled dialog gives an empty string, which it treats as no change.
renameDialog = [this](const std::string& current) {
    TNamenInput dialog(this);
    dialog.setWindowTitle(QString::fromStdString(textOr(1035, "Rename")));
    dialog.Label1->setText(QString::fromStdString(textOr(1084, "New name:")));
    dialog.Edit1->setText(QString::fromStdString(current));
    if (dialog.exec() != QDialog::Accepted) return std::string();
    return dialog.Edit1->text().toStdString();
};
chooseCsvFile = [this] {
    return QFileDialog::getOpenFileName(this, QString(), QString(),
                                        QString::fromStdString(textOr(1137, "CSV files")) +
                                            QStringLiteral(" (*.csv)"))
        .toStdString();
};
// The entries were created without text; this gives them their first captions.
refreshQuickTraceMenu();
} // namespace quorvel

void TZORMAT::refreshQuickTraceMenu() {
    if (!smQuickTraces) return;
    smQuickTraces->SetCaption(textOr(1146, "Quick trace"));
    const QuickTraceArray& traces = CurrentQuickTraces();
    for (int n = 1; n <= kQuickTracesPerSet; ++n) {
        TTBCustomItem* item = quickTraceItems_[static_cast<std::size_t>(n - 1)];
        const TMemTrace* t = traces[static_cast<std::size_t>(n - 1)];
        const bool full = t && t->GetState() != 0;
        // An empty third slot reads "3: ---".
        item->SetCaption(std::to_string(n) + ": " + (full ? t->GetDisplayName(false) : "---"));
        item->Items(0)->SetCaption(textOr(1701, "Store the main trace"));
        item->Items(0)->SetEnabled(CurrentMainTrace() && CurrentMainTrace()->GetState() > 0);
        item->Items(1)->SetCaption(textOr(1035, "Rename"));
        item->Items(1)->SetEnabled(full);
        item->Items(2)->SetCaption(textOr(701, "Clear trace"));
        item->Items(2)->SetEnabled(full);
        // Project traces go into the live analyser's quick traces.
        const bool analyser = modes_ && CurrentWindow() == kModeAnalyser;
        item->Items(3)->SetCaption(textOr(1046, "Load from project"));
        item->Items(3)->SetEnabled(analyser);
        // Shown while the analyser offers its loudspeaker list.
        item->Items(3)->SetVisible(SpeakerListShown());
        item->Items(4)->SetCaption(textOr(1198, "Load trace from another project"));
        item->Items(4)->SetEnabled(analyser);
    }
    // With eight traces at positions 0 to 7 and the separator at 8, this is 9: the import,
    // followed by the two clearing entries at 10 and 11.
    const int first = kQuickTracesPerSet + 1; // after the separator
    smQuickTraces->Items(first)->SetCaption(textOr(1702, "Import a CSV curve as the main trace"));
    smQuickTraces->Items(first)->SetEnabled(CurrentMainTrace() != nullptr);
    smQuickTraces->Items(first + 1)->SetCaption(textOr(1088, "Clear all quick traces"));
    smQuickTraces->Items(first + 2)->SetCaption(textOr(699, "Clear all traces"));
}

} // namespace quorvel
