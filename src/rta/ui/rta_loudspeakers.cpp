/*
 * Keeps a combo box of a project's loudspeakers in step with the memory traces. CheckProjekt
 * decides whether the list is offered, FillLautsprecherCombo refills it, and both lead to
 * cbLautsprecherChange, which loads the chosen loudspeaker's traces and rebuilds the sum.
 * CurrentSpeaker() is the shared state: it tells whose traces are loaded, and setting it to -1
 * first forces a fresh load. While filling_ is set, changes made to the box by code are not taken
 * for a user's choice. Traces that are latched, saved, cleared or filled from the sum are recorded
 * under the list's selected loudspeaker.
 */
#include "rta/ui/rta_loudspeakers.h"

#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/ui/small_dialogs.h"
#include "rta/rta_engine.h"
#include "rta/ui/rta_display_options.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_toolbar.h"
#include "toolbars/ui/tb_view_control.h"
#include "traces/mem_trace.h"
#include "traces/project.h"
#include "traces/project_files.h"
#include "traces/speaker_traces.h"

#include <QComboBox>
#include <QKeyEvent>

#include <array>

namespace quorvel {

namespace {

// Typed characters do not search the list (nor edit the value boxes beside it).
class SwallowTyping final : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true ends the event here. A letter or a space carries text and is dropped; a
    // function key carries none and passes; Return and Escape carry text but are let through by
    // the key test.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            !static_cast<QKeyEvent*>(event)->text().isEmpty()) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Navigation and the list's own keys stay.
            if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Return &&
                key != Qt::Key_Enter && key != Qt::Key_Escape && key != Qt::Key_Tab)
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The project's loudspeaker number is kept as item data, so a lookup goes by that number and not
// by list position. The result is -1 when no entry has it.
int indexOfSpeaker(const QComboBox& box, std::int32_t speaker) {
    return box.findData(speaker);
}

} // namespace

// Without the memory-trace bar the box becomes a child of the window itself. It starts hidden, and
// CheckProjekt brings it up.
TRTALoudspeakers::TRTALoudspeakers(TRTA& rta) : QObject(&rta), rta_(rta) {
    TRTAToolbars& bars = rta_.Toolbars();
    TTBToolbar* magic = bars.Toolbar("TBMagic");
    cbLautsprecher = new QComboBox(magic ? magic->ClientWidget() : static_cast<QWidget*>(&rta_));
    cbLautsprecher->setObjectName(QStringLiteral("cbLautsprecher"));
    cbLautsprecher->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cbLautsprecher->setMinimumWidth(100);
    // The filter is a child of the box and is deleted with it.
    cbLautsprecher->installEventFilter(new SwallowTyping(cbLautsprecher));
    // The signal also comes when code clears, fills or sets the box. filling_ holds those back;
    // otherwise a refill would load traces halfway through.
    connect(cbLautsprecher, &QComboBox::currentIndexChanged, this, [this](int) {
        if (!filling_) cbLautsprecherChange();
    });
    if (TTBCustomItem* items = bars.Item("TBMagic")) listItem_ = AddControl(*items, cbLautsprecher);
    // The memory-trace menu loads a trace file of the project into the trace it opened for.
    if (TTBCustomItem* menu = bars.Item("tbQTTools")) {
        loadFromProject_ = menu->AddNew<TTBItem>();
        loadFromProject_->SetName("qtLoadFromProjekt");
        loadFromProject_->SetCaption(LanguageText(1046));
        loadFromProject_->OnClick = [this](TTBCustomItem&) {
            // The hook gets only a trace number, so the set that number belongs to is reported
            // first.
            rta_.Traces().ClaimTraceSet();
            if (SpeakerHooks().loadFromProject)
                SpeakerHooks().loadFromProject(rta_.Traces().MenuTrace());
        };
    }
    showList(false);
}

TRTALoudspeakers::~TRTALoudspeakers() {
    ReportSpeakerListGone();
}

// isHidden tells whether the box itself was hidden. isVisible would also be false while the parent
// window is not on screen yet, as at start-up.
bool TRTALoudspeakers::ListShown() const {
    return cbLautsprecher && !cbLautsprecher->isHidden();
}

// A hidden list gives -1 even though the box may still hold the entries of an earlier filling.
std::int32_t TRTALoudspeakers::SelectedSpeaker() const {
    if (!ListShown() || cbLautsprecher->currentIndex() < 0) return -1;
    return cbLautsprecher->currentData().toInt();
}

// Nothing is written without a selection, so hiding the list leaves the remembered loudspeaker as
// it was.
void TRTALoudspeakers::RememberSelection() const {
    if (ListShown() && cbLautsprecher->currentIndex() >= 0)
        GlobalSettings().Project.selectedLS = SelectedSpeaker();
}

void TRTALoudspeakers::showList(bool shown) {
    cbLautsprecher->setHidden(!shown);
    if (listItem_) listItem_->SetVisible(shown);
    if (loadFromProject_) loadFromProject_->SetVisible(shown);
    ReportSpeakerListShown(shown);
}

// Without a skin the style's standard palette is put back, which removes colours left by an
// earlier skin.
void TRTALoudspeakers::applyColours() {
    QPalette p = cbLautsprecher->palette();
    if (ZORGUI && ZORGUI->UseSkin()) {
        const QColor back = rta_.SchemeColour(25);
        p.setColor(QPalette::Base, back);
        p.setColor(QPalette::Button, back);
        SetTextColor(p, QPalette::Text, rta_.SchemeColour(26), back);
        SetTextColor(p, QPalette::ButtonText, rta_.SchemeColour(26), back);
    } else {
        p = cbLautsprecher->style() ? cbLautsprecher->style()->standardPalette() : QPalette();
    }
    cbLautsprecher->setPalette(p);
}

// A loudspeaker that is not in the list leaves the selection alone. The signal is held back and
// the change called directly, since Qt sends no signal when the index stays the same.
void TRTALoudspeakers::selectSpeaker(std::int32_t speaker) {
    const int index = indexOfSpeaker(*cbLautsprecher, speaker);
    if (index < 0) return;
    filling_ = true;
    cbLautsprecher->setCurrentIndex(index);
    filling_ = false;
    cbLautsprecherChange();
}

void TRTALoudspeakers::CheckProjekt() {
    try {
        // Must come first: hiding or refilling the list below loses the selection that is to be
        // remembered.
        RememberSelection();
        const TPro* project = ProgramProject();
        const bool offered = rta_.Engine().LiveMode() == kModeTransfer && project &&
                             project->UseInQT() && project->GetLSCount() > 0;
        const std::vector<SpeakerEntry> entries =
            offered ? SpeakerListEntries(*project) : std::vector<SpeakerEntry>{};
        if (entries.empty()) {
            CurrentSpeaker() = -1;
            showList(false);
            return;
        }
        filling_ = true;
        cbLautsprecher->clear();
        for (const SpeakerEntry& e : entries)
            cbLautsprecher->addItem(QString::fromStdString(e.name), e.index);
        // The loudspeaker that was current keeps its place if it is still listed; otherwise
        // findData gives -1 and the first entry is taken.
        int index = indexOfSpeaker(*cbLautsprecher, CurrentSpeaker());
        cbLautsprecher->setCurrentIndex(index < 0 ? 0 : index);
        cbLautsprecher->setMaxVisibleItems(cbLautsprecher->count());
        filling_ = false;
        applyColours();
        showList(true);
        // With -1 the next change passes the test for an unchanged loudspeaker, so the traces are
        // loaded again, and the question about saving the sum is skipped.
        CurrentSpeaker() = -1;
        cbLautsprecherChange();
        // If the remembered loudspeaker is the one just loaded, this returns without loading
        // twice.
        selectSpeaker(GlobalSettings().Project.selectedLS);
    } catch (...) {
        // An exception during the filling would otherwise leave the flag set, and later choices in
        // the box would be ignored.
        filling_ = false;
        ReportError("Check Projekt");
    }
}

void TRTALoudspeakers::FillLautsprecherCombo() {
    const TPro* project = ProgramProject();
    if (!project) return;
    // A project that has just become one for the list (a second loudspeaker added in the
    // overview) brings the hidden list up.
    if (!ListShown()) {
        CheckProjekt();
        return;
    }
    // Here the list position is kept, not the loudspeaker. With position 2 remembered and only two
    // entries left, the bound fails and the box stays on entry 0, which Qt selects when the first
    // item is added.
    const int index = cbLautsprecher->currentIndex();
    filling_ = true;
    cbLautsprecher->clear();
    for (const SpeakerEntry& e : SpeakerListEntries(*project))
        cbLautsprecher->addItem(QString::fromStdString(e.name), e.index);
    cbLautsprecher->setEnabled(cbLautsprecher->count() > 1);
    cbLautsprecher->setMaxVisibleItems(std::max(1, cbLautsprecher->count()));
    CurrentSpeaker() = -1;
    if (index >= 0 && index < cbLautsprecher->count()) cbLautsprecher->setCurrentIndex(index);
    filling_ = false;
    if (cbLautsprecher->count() > 0) cbLautsprecherChange();
    rta_.Traces().UpdateMemTraceHints();
    platform::PostMessage(rta_.Handle(), platform::WM_VIEWCMD, kViewBackground, 0);
}

// The order matters: the save hook may refuse while the old traces are still there, then the new
// traces are loaded and the old sum is cleared, and only then does CurrentSpeaker() move on,
// before the sum is rebuilt.
void TRTALoudspeakers::cbLautsprecherChange() {
    const int index = cbLautsprecher->currentIndex();
    if (index < 0) return;
    const std::int32_t a = cbLautsprecher->itemData(index).toInt();
    const std::int32_t current = CurrentSpeaker();
    if (a == current) return;
    const TPro* project = ProgramProject();
    if (!project || a < 0 || a >= project->GetLSCount()) return;
    if (current >= 0 && SpeakerHooks().saveSumTraceBeforeClear &&
        !SpeakerHooks().saveSumTraceBeforeClear()) {
        // Refused: the list shows the loudspeaker whose traces are still there.
        filling_ = true;
        cbLautsprecher->setCurrentIndex(indexOfSpeaker(*cbLautsprecher, current));
        filling_ = false;
        return;
    }
    TRTATraces& traces = rta_.Traces();
    const TQuickTraceSet set = traces.Set();
    if (!set.Valid()) return;
    std::array<TMemTrace*, kMemTracesPerSet> memTraces{};
    for (int n = 1; n <= kMemTracesPerSet; ++n)
        memTraces[static_cast<std::size_t>(n - 1)] = traces.MemTrace(n);
    // Bit n - 1 of the result stands for trace n having been loaded.
    const std::uint32_t loaded = LoadSpeakerTraces(*project, a, memTraces, true);
    TMemTrace* sum = traces.SumTrace();
    if (sum) {
        sum->Hide();
        sum->Clear();
    }
    // The sum is rebuilt for the new loudspeaker, and what the rebuild stores in the project
    // belongs to it, not to the one left.
    CurrentSpeaker() = a;
    TPro* pro = ProgramProject();
    const std::int32_t mask = pro->GetSumTraces(a);
    const std::int32_t mode = pro->GetSumMode(a);
    if (set.sumSelection) {
        for (int n = 1; n <= kMemTracesPerSet; ++n) {
            // A stored member counts only if its trace was loaded. Mask 5 (binary 101) names
            // traces 1 and 3; if loaded is 1, only trace 1 stays in the sum.
            const bool member = mask != 0 && mode != 0 && ((mask >> (n - 1)) & 1) != 0 &&
                                ((loaded >> (n - 1)) & 1u) != 0;
            (*set.sumSelection)[static_cast<std::size_t>(n - 1)] = member;
        }
    }
    // Mask and mode are kept either both set or both zero: members without a mode lose the mask,
    // and a mode without members is reset.
    if (mask != 0 && mode == 0)
        pro->SetSumTraces(a, 0);
    else if (mask == 0)
        pro->SetSumMode(a, 0);
    if (sum) {
        // The mode is read again after the correction above, and is set before the build because
        // BuildSumTrace decides by it whether to sum.
        sum->SetSumMode(pro->GetSumMode(a));
        traces.BuildSumTrace();
    }
    const std::string memo = pro->GetLSMemo(a);
    cbLautsprecher->setToolTip(QString::fromStdString(memo));
    traces.UpdateMemTraceIcons();
    traces.UpdateMemTraceHints();
    platform::PostMessage(rta_.Handle(), platform::WM_VIEWCMD, kViewBackground, 0);
}

// The file is registered only after LoadFromFile has returned 0, so a failed load leaves the
// project's entry unchanged.
bool TRTALoudspeakers::LoadTraceIntoProject(int n, const std::string& file) {
    TPro* project = CurrentSpeakerProject();
    TMemTrace* t = rta_.Traces().MemTrace(n);
    if (!project || !t || t->LoadFromFile(file) != 0) return false;
    project->SetFileName(CurrentSpeaker(), n, file);
    MarkProjectChanged();
    rta_.Traces().UpdateMemTraceIcons();
    rta_.Traces().UpdateMemTraceHints();
    platform::PostMessage(rta_.Handle(), platform::WM_VIEWCMD, kViewBackground, 0);
    return true;
}

// A failed store is reported, but the sum's members are still recorded. StoreInMemTrace has
// already taken the latched trace out of the sum, so the mask stored here lacks it.
void TRTALoudspeakers::TraceLatched(int n) {
    TMemTrace* t = rta_.Traces().MemTrace(n);
    const std::int32_t speaker = SelectedSpeaker();
    if (t && speaker >= 0 && !StoreTraceForSpeaker(speaker, *t))
        ReportError("Store trace in project " + std::to_string(n));
    if (TPro* project = CurrentSpeakerProject()) {
        project->SetSumTraces(CurrentSpeaker(), rta_.Traces().SumMask());
        MarkProjectChanged();
    }
}

// Registers the trace's default file name in the trace folder, not the name picked in the save
// dialog.
void TRTALoudspeakers::TraceSaved(int n) {
    TMemTrace* t = rta_.Traces().MemTrace(n);
    TPro* project = ProgramProject();
    const std::int32_t speaker = SelectedSpeaker();
    if (!t || !project || speaker < 0) return;
    project->SetFileName(speaker, n, t->DefaultFileName(rta_.Traces().traceFolder));
    MarkProjectChanged();
}

void TRTALoudspeakers::TraceFromSum(int n) {
    TMemTrace* t = rta_.Traces().MemTrace(n);
    const std::int32_t speaker = SelectedSpeaker();
    if (t && speaker >= 0) StoreTraceForSpeaker(speaker, *t);
}

void TRTALoudspeakers::TracesCleared() {
    TPro* project = ProgramProject();
    const std::int32_t speaker = SelectedSpeaker();
    if (project && speaker >= 0 && project->GetLSCount() > 0) {
        project->ClearLS(speaker);
        MarkProjectChanged();
    }
}

// ---- the main window's entries
// --------------------------------------------------------------------

namespace {
// qobject_cast gives null for a null widget or one of another class, so the entries below need
// only this one test.
TRTA* running(QWidget* rta) {
    auto* r = qobject_cast<TRTA*>(rta);
    return r && r->AnalyserActive() ? r : nullptr;
}
} // namespace

bool LiveAnalyserFillLautsprecherCombo(QWidget* rta) {
    TRTA* r = running(rta);
    if (!r) return false;
    r->Loudspeakers().FillLautsprecherCombo();
    return true;
}

bool LiveAnalyserLoadTraceIntoProject(QWidget* rta, int n, const std::string& file) {
    TRTA* r = running(rta);
    return r && r->Loudspeakers().LoadTraceIntoProject(n, file);
}

bool LiveAnalyserOpenOverlay(QWidget* rta, const std::string& file) {
    TRTA* r = running(rta);
    if (!r || !r->DisplayOptions().OpenOverlay(file)) return false;
    // Chosen from the list to be looked at: shown, as a loaded overlay is.
    GlobalSettings().Anzeige.OverlayAn = true;
    if (TTBCustomItem* shown = r->Toolbars().Item("Overlay")) shown->SetChecked(true);
    return true;
}

} // namespace quorvel
