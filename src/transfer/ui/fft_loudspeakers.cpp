// The transfer-function window's project loudspeakers: the list `cbLautsprecher` on the
// quick-trace toolbar, the quick traces and sum of the chosen loudspeaker, and the project
// overview button beside it; and the calibration chosen from a recent-file list.

#include "transfer/ui/fft_display.h"

#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/ui/small_dialogs.h"
#include "platform/ini.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_toolbar.h"
#include "toolbars/ui/tb_view_control.h"
#include "traces/mem_trace.h"
#include "traces/project.h"
#include "traces/project_files.h"
#include "traces/quick_trace_selection.h"
#include "traces/speaker_traces.h"
#include "traces/trace_environment.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QSpinBox>

namespace quorvel {

// Without the toolbar nothing is created and the pointers stay as they were, which is why the
// other methods test cbLautsprecher before using it. List and button start out hidden and disabled
// until FillLautsprecherCombo finds entries.
void TFFTDISPLAY::buildLoudspeakerList() {
    if (!TBMagic) return;
    TTBCustomItem& root = TBMagic->Items();
    cbLautsprecher = new QComboBox(TBMagic->ClientWidget());
    cbLautsprecher->setObjectName(QStringLiteral("cbLautsprecher"));
    cbLautsprecher->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cbLautsprecher->setMinimumWidth(100);
    cbLautsprecher->setHidden(true);
    // Fires for changes made by code as well as by the user, so fillingSpeakers_ masks those made
    // while the list is rebuilt or set back.
    connect(cbLautsprecher, &QComboBox::currentIndexChanged, this, [this](int) {
        if (!fillingSpeakers_) cbLautsprecherChange();
    });
    speakerItem_ = AddControl(root, cbLautsprecher);
    speakerItem_->SetVisible(false);
    tbPManager = root.AddNew<TTBItem>();
    tbPManager->SetName("tbPManager");
    tbPManager->SetCaption(LanguageText(1048));
    tbPManager->SetHint(LanguageText(1048));
    tbPManager->SetEnabled(false);
    tbPManager->OnClick = [](TTBCustomItem&) {
        if (SpeakerHooks().openProjectMatrix) SpeakerHooks().openProjectMatrix();
    };
}

// Returns the project index stored with the row, not the row number, or -1 when there is no list,
// it is hidden or nothing is chosen. isHidden reports only an explicit hide, so a list on a
// toolbar that is itself out of view still counts.
std::int32_t TFFTDISPLAY::SelectedSpeaker() const {
    if (!cbLautsprecher || cbLautsprecher->isHidden() || cbLautsprecher->currentIndex() < 0)
        return -1;
    return cbLautsprecher->currentData().toInt();
}

void TFFTDISPLAY::rememberSelectedSpeaker() {
    // With no valid choice the remembered loudspeaker is kept rather than overwritten with -1.
    if (SelectedSpeaker() >= 0) GlobalSettings().Project.selectedLS = SelectedSpeaker();
    if (tbPManager) tbPManager->SetEnabled(cbLautsprecher && !cbLautsprecher->isHidden());
}

void TFFTDISPLAY::colourLists() {
    // The value edit wears the smoothing list's colours too: the system's, or with the scheme
    // the program's list colours, a closed list's face shaded as on the other windows.
    for (QWidget* list : std::initializer_list<QWidget*>{cbLautsprecher, cbSmooth, SEWert}) {
        if (!list) continue;
        // Starting from the style's standard palette drops colours left by an earlier call before
        // the scheme's are applied.
        const QPalette p = list->style()->standardPalette();
        list->setPalette(p);
        // The opened list is a window of its own: its rows take the same colours.
        if (auto* combo = qobject_cast<QComboBox*>(list)) combo->view()->setPalette(p);
        ApplySchemeListColors(*list);
    }
}

void TFFTDISPLAY::FillLautsprecherCombo() {
    if (!cbLautsprecher) return;
    try {
        const TPro* project = ProgramProject();
        const std::vector<SpeakerEntry> entries =
            project ? SpeakerListEntries(*project) : std::vector<SpeakerEntry>{};
        // clear, the first addItem and setCurrentIndex can each emit an index change. They are
        // masked so that the traces load once, through the direct call below.
        fillingSpeakers_ = true;
        cbLautsprecher->clear();
        for (const SpeakerEntry& e : entries)
            cbLautsprecher->addItem(QString::fromStdString(e.name), e.index);
        // findData gives -1 when the remembered loudspeaker is not listed; the first entry then
        // stays current, as Qt selects it on filling an empty list.
        const int remembered = cbLautsprecher->findData(GlobalSettings().Project.selectedLS);
        if (remembered >= 0) cbLautsprecher->setCurrentIndex(remembered);
        fillingSpeakers_ = false;
        const bool shown = !entries.empty();
        cbLautsprecher->setHidden(!shown);
        if (speakerItem_) speakerItem_->SetVisible(shown);
        // The traces of the chosen loudspeaker are loaded afresh.
        CurrentSpeaker() = -1;
        // Needs the -1 set above: with the old number still in place, choosing the same
        // loudspeaker would return early and load nothing.
        if (shown) cbLautsprecherChange();
        tbPManager->SetEnabled(shown);
    } catch (...) {
        // Cleared here too, since a flag left on by an exception would make the list ignore every
        // later choice.
        fillingSpeakers_ = false;
        ReportError("Check Projekt FFT");
    }
}

// Numbers run from 1, while ownQuickTraces_ counts from 0. A new trace is owned by the slot from
// quickSlots_ if that is set, otherwise by this window; the caller gets a plain pointer that it
// must not delete.
TMemTrace* TFFTDISPLAY::ensureQuickTrace(int n) {
    if (TMemTrace* t = QuickTrace(n)) return t;
    auto made = std::make_unique<TMemTrace>(n);
    TMemTrace* t = made.get();
    if (quickSlots_)
        quickSlots_(n) = std::move(made);
    else
        ownQuickTraces_[static_cast<std::size_t>(n - 1)] = std::move(made);
    return t;
}

void TFFTDISPLAY::cbLautsprecherChange() {
    const int index = cbLautsprecher->currentIndex();
    const TPro* project = ProgramProject();
    if (index < 0 || !project) return;
    const std::int32_t a = cbLautsprecher->itemData(index).toInt();
    const std::int32_t current = CurrentSpeaker();
    // Choosing the loaded loudspeaker again does nothing, and an index beyond the project's count
    // is refused before any project data is read with it.
    if (a == current || a < 0 || a >= project->GetLSCount()) return;
    // A false answer cancels the switch: the list goes back to the loaded loudspeaker, with the
    // flag set so this handler is not entered again. Nothing has been changed up to this point.
    if (current >= 0 && SpeakerHooks().saveSumTraceBeforeClear &&
        !SpeakerHooks().saveSumTraceBeforeClear()) {
        fillingSpeakers_ = true;
        cbLautsprecher->setCurrentIndex(cbLautsprecher->findData(current));
        fillingSpeakers_ = false;
        return;
    }
    CurrentSpeaker() = a;
    std::array<TMemTrace*, 8> traces{};
    for (int n = 1; n <= 8; ++n) {
        traces[static_cast<std::size_t>(n - 1)] = ensureQuickTrace(n);
        MB[static_cast<std::size_t>(n - 1)]->SetChecked(false);
    }
    LoadSpeakerTraces(*project, a, traces, false);
    sumTrace_->Hide();
    sumTrace_->Clear();
    Summe->SetChecked(false);
    // Bit n-1 stands for quick trace n: a mask of 5, binary 101, picks traces 1 and 3. A picked
    // trace joins the sum only if IsSummable agrees, which is asked after loading so that it
    // concerns the new contents.
    const std::int32_t mask = project->GetSumTraces(a);
    if (mask != 0) {
        for (int n = 1; n <= 8; ++n)
            sumSelection_[static_cast<std::size_t>(n - 1)] =
                ((mask >> (n - 1)) & 1) != 0 &&
                traces[static_cast<std::size_t>(n - 1)]->IsSummable();
        sumTrace_->SetSumMode(project->GetSumMode(a));
    } else {
        sumSelection_.fill(false);
        sumTrace_->SetSumMode(-1);
    }
    cbLautsprecher->setToolTip(QString::fromStdString(project->GetLSMemo(a)));
    // Comes after the selection and the sum mode are set, for either branch.
    UpdateSum();
    QuickTraceHints();
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

// ---- calibration from a recent-file list
// ----------------------------------------------------------

bool TFFTDISPLAY::LoadCalibration(const std::string& file) {
    // The shown data's type picks the loader and the settings key: 1 goes with LoadLinCal and
    // "CM0", 2 with LoadLogCal and "CM1". Other types are refused before the file is touched.
    const std::int32_t kind = data_.FFTMessInfo.DataType;
    if (kind != 1 && kind != 2) return false;
    const bool loaded = kind == 2 ? LoadLogCal(file) : LoadLinCal(file);
    if (!loaded) return false;
    // Reached only after a successful load, so a failed one neither switches the calibration on
    // nor writes the setting.
    CalibrationOn();
    platform::IniFile(settingsFile_).WriteBool("FFT", kind == 2 ? "CM1" : "CM0", true);
    RequestRedraw(kFftRedrawBackgroundAndCurves);
    return true;
}

} // namespace quorvel
