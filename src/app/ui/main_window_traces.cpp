// The main window's part in the stored curves: the trace layer's window steps (file dialogs,
// information dialog, project file picker, recent-file lists), the trace manager window created
// at start-up, and the project overview. Their entries sit in the "Traces" menu.

#include "app/ui/main_window.h"

#include "app/ui/main_toolbars.h"
#include "core/settings.h"
#include "rta/ui/rta_loudspeakers.h"
#include "rta/ui/rta_open.h"
#include "rta/ui/rta_peq_editor.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/project.h"
#include "traces/project_files.h"
#include "traces/quick_trace_set.h"
#include "traces/speaker_traces.h"
#include "traces/ui/project_trees.h"
#include "traces/ui/trace_manager.h"
#include "traces/ui/trace_ui_hooks.h"
#include "transfer/ui/peq_set.h"

#include <QAction>
#include <QPointer>

namespace quorvel {

void TZORMAT::installTraceUi() {
    SetProgramProject(Pro_.get());
    // The live analyser's EQ curve is edited in the transfer-function window's EQ editor.
    InstallRTAPeqEditor(
        [](const RTAPeqEditorRequest& r) {
            AnalyserWindowHandle() = r.analyser;
            PeqActions().analyserFlip = r.flip;
            ShowPEQSet(r.owner).ShowFlipState(r.flipped);
        },
        [] {
            delete PEQSet();
            AnalyserWindowHandle() = 0;
            PeqActions().analyserFlip = nullptr;
        });
    // The editor follows the analyser's handles while it is open.
    InstallRTAPeqEditorFollowers(
        [](std::int32_t band) {
            if (TPEQSet* editor = PEQSet(); editor && editor->CurrentBand() != band)
                editor->SelectBand(band);
        },
        [] {
            if (TPEQSet* editor = PEQSet()) editor->Refresh(false);
        });
    InstallTraceUiHooks([this](RecentFileList list, const std::string& path) {
        MainMruLists& lists = startup_->MruLists();
        switch (list) {
        case RecentFileList::FFTFiles:
            lists.FFTFiles.Add(path);
            break;
        case RecentFileList::OverlayFiles:
            lists.OverlayFiles.Add(path);
            break;
        case RecentFileList::MICCal:
            lists.MICCal.Add(path);
            break;
        case RecentFileList::CALFFT:
            lists.CALFFT.Add(path);
            break;
        case RecentFileList::Calsmooth:
            lists.Calsmooth.Add(path);
            break;
        case RecentFileList::MRUIMP:
            lists.MRUIMP.Add(path);
            break;
        }
    });
}

// The loudspeaker lists of the live analyser and the transfer-function window.
// Guarded pointers: an analyser closed while this window goes reports to it no more.
void TZORMAT::installSpeakerListHooks() {
    SpeakerListHooks& hooks = SpeakerHooks();
    const QPointer<TZORMAT> self(this);
    hooks.saveSumTraceBeforeClear = [self] { return !self || self->SaveSumTraceBeforeClear(); };
    // The project overview stays reachable whether or not a window shows a loudspeaker list: it
    // is where a project with one loudspeaker gets the second that the list needs. The loading
    // from the project follows the list (the quick-trace menu asks SpeakerListShown()).
    hooks.openProjectMatrix = [self] {
        if (self) self->aQTMatrixExecute();
    };
    hooks.loadFromProject = [self](int n) {
        if (self) self->aLoadFromProjektExecute(n);
    };
    hooks.clearSingle = [self](int n) {
        if (self) self->aClearSingleExecute(n);
    };
    hooks.rename = [self](int n) {
        if (self) self->aRenameExecute(n);
    };
    hooks.loadFromOtherProject = [self](int n) {
        if (self) self->aLTFAPExecute(n);
    };
    // The analyser's memory traces are this window's quick traces of its mode group.
    InstallQuickTraceSetShown([self](int type) {
        if (self) self->SelectQuickTraceSet(type);
    });
}

void TZORMAT::createTraceWindows() {
    traceMan_ = std::make_unique<TTraceMan>(startup_->Context().MainFile(),
                                            startup_->Settings().Allgemein.SampleRate);
    SetTraceMan(traceMan_.get());

    aTraceManager = new QAction(this);
    aTraceManager->setObjectName(QStringLiteral("Tracemanager"));
    aTraceManager->setCheckable(true);
    aTraceManager->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    addAction(aTraceManager);
    connect(aTraceManager, &QAction::triggered, this, [this](bool on) {
        if (!traceMan_) return;
        traceMan_->setVisible(on);
        if (on) traceMan_->raise();
    });
    traceMan_->OnHidden = [this] { aTraceManager->setChecked(false); };

    aQTMatrix = new QAction(this);
    aQTMatrix->setObjectName(QStringLiteral("aQTMatrix"));
    aQTMatrix->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    addAction(aQTMatrix);
    connect(aQTMatrix, &QAction::triggered, this, &TZORMAT::aQTMatrixExecute);
    installSpeakerListHooks();

    // Saving the project by itself: checked as the settings say.
    aAutoSave = new QAction(this);
    aAutoSave->setObjectName(QStringLiteral("aAutoSave"));
    aAutoSave->setCheckable(true);
    aAutoSave->setChecked(GlobalSettings().Project.Autosave);
    addAction(aAutoSave);
    connect(aAutoSave, &QAction::triggered, this, &TZORMAT::aAutoSaveExecute);

    TTBSubmenuItem* menu = bars_->tbSetupExitHelp->Items().AddNew<TTBSubmenuItem>();
    menu->SetName("smTraces");
    for (QAction* action : {aTraceManager, aQTMatrix, aAutoSave})
        menu->AddNew<TTBItem>()->SetAction(&MirrorOf(action));
    smTraces = menu;
    buildCommands();
}

void TZORMAT::aQTMatrixExecute() {
    {
        TMatrixQT window(*Pro_, this);
        runModal(window);
    }
    // The overview may have renamed, added or removed loudspeakers.
    if (QWidget* rta = FindLiveAnalyser(LeftArea())) LiveAnalyserFillLautsprecherCombo(rta);
}

} // namespace quorvel
