// The live analyser's start and close: its settings read and kept, the side frame set up.

#include "rta/ui/rta_window.h"

#include "core/colour_contrast.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "dsp/coherence_thresholds.h"
#include "graphics/info_header.h"
#include "graphics/ui/gdip_objects.h"
#include "platform/ini.h"
#include "platform/number_format.h"
#include "rta/rta_engine.h"
#include "rta/ui/delay_frame.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_loudspeakers.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_peq_editor.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_view_tools.h"
#include "rta/ui/rta_window_helpers.h"
#include "toolbars/tb_item.h"
#include "traces/cursor_state.h"
#include "traces/ui/trace_manager.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <string>

namespace quorvel {

namespace {
// The cursor as the analyser left it: an analyser opened again in the same run (after a switch
// to another window) with the same settings shows it where it was, its readout shown or not as
// it was.
struct KeptCursor {
    std::string settingsFile;
    std::int32_t mode = 0;
    double frequency = 0.0;
    bool infoShown = false;
    std::int32_t band = 0;
    std::int32_t phaseRotation = 0;
};
KeptCursor& keptCursor() {
    static KeptCursor k;
    return k;
}
} // namespace

namespace {
constexpr qint64 kClosePaintWaitMs = 5000;
} // namespace

// ---- life cycle ------------------------------------------------------------------------------

void TRTA::loadSettings() {
    analyserActive_ = true;
    std::int32_t fs =
        options_.sampleRate > 0 ? options_.sampleRate : GlobalSettings().Allgemein.SampleRate;
    if (fs <= 0) fs = 48000;
    const platform::IniFile ini(settingsFile_);
    RTASettings s;
    try {
        s = LoadRTASettings(ini, fs);
    } catch (...) {
        ReportError("Starting MAT Module, ID: 6");
    }
    TMessInfo h{};
    h.SampleRate = fs;
    h.Mode = 6;
    h.Count = 16384;
    h.Shown = 1;
    h.DataType = 2;
    h.Smoothing = s.Smoothing;
    h.Delay = s.DelaySamples;
    // The input resolution of the running driver, which the main window keeps in the live header.
    h.Resolution = RTAMessInfo().Resolution;
    // The live curve's name, which the information box and the saved files show.
    h.Name.Set(LanguageText(476));
    LiveSettings live = LiveSettingsFromGlobal();
    if (options_.live) options_.live(live);
    const RTAProgramSettings program =
        options_.program ? *options_.program : RTAProgramSettingsFromGlobal();
    engine_ = std::make_unique<TRTAEngine>(Handle(), live, h, s, program);
    // The live-add and optimum traces as they were left.
    liveAddShown_ = s.ShowLiveAdd;
    liveAddInverted_ = s.InvertLiveAdd;
    liveAddUseDelay_ = s.UseDelayForLiveAdd;
    liveAddDelay_ = static_cast<std::int32_t>(platform::Round(s.LiveAddDelayMs * fs / 1000.0));
    traces_->ApplyAddTraceSettings(s);
    // The coherence thresholds the program chose ("Corl").
    thresholds_ = CorTable();
    toolbars_->LoadLayout();
    toolbars_->SetToolbarLayout(ZORGUI ? ZORGUI->MenuStyle() : 0);
    header_ = std::make_unique<TInfoHeader>(
        scheme_.Color(23), ReadableSchemeText(scheme_.Color(24), scheme_.Color(23)));
    // The strips draw with the shared brushes and fonts; made here when nobody made them yet.
    if (!GPBrushPanel && ZORGUI) {
        CreateSharedGdipObjects(*ZORGUI, font().family().toStdString());
        ownsGdipObjects_ = true;
    }
}

void TRTA::InitRTA() {
    // The step reached names a failure in the log; the analyser stays as far as it got.
    int step = 0;
    try {
        if (!engine_) loadSettings();
        closing_ = false;
        paintSpacingMs_ = GlobalSettings().Einstellung.IsFastPC ? 25 : 50;
        lastPaint_.invalidate();
        step = 1;
        engine_->Init();
        step = 2;
        viewTools_->ApplyLowLimit();
        ShowMicCorrection();
        platform::PostMessage(Handle(), platform::WM_VIEWCMD, kViewClearData, 0);
        step = 3;
        initSideFrame();
        // The level panels start with the stored channel choice.
        MeterChannels = std::clamp(engine_->Program().levelChannels & 3, 1, 3);
        step = 4;
        toolbars_->SetRTALabels(engine_->SampleRate());
        step = 5;
        // The smoothing box shows the stored smoothing, the one the curve is drawn with and
        // its header names; one the box does not list becomes none.
        std::int32_t smoothing = engine_->Settings().Smoothing;
        QComboBox* smooth = toolbars_->cbSmooth;
        if (smoothing < 0 || (smooth && smoothing >= smooth->count())) smoothing = 0;
        engine_->SetSmoothing(smoothing);
        if (smooth) {
            const QSignalBlocker quiet(smooth);
            smooth->setCurrentIndex(smoothing);
        }
    } catch (...) {
        ReportError("Init RTA: " + std::to_string(step));
        return;
    }
    try {
        step = 18;
        setMode(StartModeFor(engine_->Settings().LastMode));
        restoreCursor();
        // The value editor the user had open last.
        step = 19;
        const std::int32_t editor = GlobalSettings().Einstellung.ModeRTA;
        toolbars_->ChooseEditor(editor == 2   ? RTAValueEditor::GridStep
                                : editor == 3 ? RTAValueEditor::TopLevel
                                : editor == 4 ? RTAValueEditor::OverlayGain
                                : editor == 5 ? RTAValueEditor::Averages
                                              : RTAValueEditor::Range,
                                false);
        // A slot the trace manager shows, hides or changes is drawn over again at once, also
        // while the display is held.
        if (TTraceMan* manager = TraceMan()) {
            const platform::WindowHandle handle = Handle();
            manager->SetOnChange(
                [handle] { platform::PostMessage(handle, platform::WM_VIEWCMD, kViewLayout, 0); });
            tracesRedrawHere_ = true;
        }
        // The keys go to the graph, as the generator keys and the latches need, however the
        // analyser was opened.
        malen->setFocus(Qt::OtherFocusReason);
    } catch (...) {
        ReportError("Init RTA, ID: " + std::to_string(step));
    }
}

void TRTA::keepCursor() const {
    KeptCursor& k = keptCursor();
    const RTACursor& c = engine_->Cursor();
    k.settingsFile = settingsFile_;
    k.mode = engine_->LiveMode();
    k.frequency = CursorFreq();
    k.infoShown = c.infoShown;
    k.band = c.band;
    k.phaseRotation = c.phaseRotation;
}

void TRTA::restoreCursor() {
    const KeptCursor& k = keptCursor();
    if (k.settingsFile != settingsFile_ || k.mode != engine_->LiveMode()) return;
    RTACursor& c = engine_->Cursor();
    c.infoShown = k.infoShown;
    c.band = k.band;
    c.phaseRotation = k.phaseRotation;
    // Another window may have moved the program's cursor meanwhile.
    if (k.frequency > 0.0) ProgramCursor().CursorRecord.Frequency = k.frequency;
    RepaintCursor();
}

void TRTA::initSideFrame() {
    RTAFrame->analyser = Handle();
    RTAFrame->setOffset = [this](std::int32_t dB) { SetLevelOffset(dB, false); };
    RTAFrame->autoCenter = [this] { toolbars_->AutoGain(); };
    RTAFrame->levelLimit = [this] { return static_cast<double>(engine_->Settings().LevelLimit); };
    RTAFrame->setHold = [this](bool hold) { SetHold(hold); };
    RTAFrame->newSearch = [this] { NewSearch(); };
    RTAFrame->moveTrace = [this] {
        if (TTBCustomItem* item = toolbars_->Item("aCanMoveTrace")) item->Click();
    };
    const auto popup = [this](const char* name) {
        return [this, name](QPoint at) {
            if (TTBCustomItem* menu = toolbars_->Item(name)) menu->Popup(at.x(), at.y(), false);
        };
    };
    RTAFrame->popupCoherence = popup("LabCoh");
    RTAFrame->popupTraces = popup("tbAddTraces");
    RTAFrame->popupSelectedTrace = [this, popup](QPoint at) {
        // The views whose graph has a selected trace to choose.
        const std::int32_t mode = engine_->LiveMode();
        if (mode == kModeFFT || mode == kModeTransfer || mode == kModeImpedance ||
            mode == kModeMixed)
            popup("Cursormode1")(at);
    };
    RTAFrame->traceAnalyser = [this] {
        if (TTBCustomItem* tool = toolbars_->Item("TraceAnalyzerTool1")) tool->Click();
    };
    RTAFrame->Init();
    RTAFrame->ShowAmpThreshold(engine_->Settings().LevelLimit);
    RTAFrame->SetCoherenceText(
        QString::fromStdString(CoherenceThresholdText(Cor() ? Cor()->GetPercent() : -1)));
    RTAFrame->SetTraceName(SchemeColour(2), rta_window::Text(476, "Live"));
    RTAFrame->ShowOffset(engine_->LevelOffsetFor(engine_->LiveMode()));
    RTAFrame->SetGoState(engine_->Data().Held());
}

void TRTA::closeEvent(QCloseEvent* event) {
    // The running analyser ends only through its own close, which the main window's mode switch
    // asks for (it stops the threads, keeps the settings, and the window goes with its tab). Any
    // other close, such as the window manager's close of one of its floating toolbars handed on
    // to it, would only hide it while it runs on and its tab still shows it: it is refused.
    if (analyserActive_) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TRTA::saveSettingsAndClose() {
    if (!analyserActive_ || !engine_) {
        analyserActive_ = false;
        return;
    }
    mmTimer->stop();
    lastPaint_.invalidate();
    TDelayDis->stop();
    closing_ = true;
    // A close that arrives inside a paint pass (from a loop the pass runs) lets it end first.
    QElapsedTimer waited;
    waited.start();
    while (paintBusyCount_ >= 1 && waited.elapsed() < kClosePaintWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const bool painting = paintBusyCount_ >= 1;
    if (painting) ReportError(std::to_string(paintBusyCount_) + " Could not finish painting");
    try {
        if (header_) header_->SetBottomText(rta_window::Text(182, "Closing").toStdString(), true);
        // The trace manager outlives the analyser: its changes have nobody to redraw now.
        if (TTraceMan* manager = TraceMan(); manager && tracesRedrawHere_) manager->SetOnChange({});
        tracesRedrawHere_ = false;
        StopDelaySuggestion();
        RTAFrame->CloseThresholdPicker();
        ReleaseRTAPeqEditor();
        SetLevelDisplay(false);
        loudspeakers_->RememberSelection();
        toolbars_->SaveLayout();
        toolbars_->DockAll();
        RTASettings& kept = engine_->Settings();
        kept.ShowLiveAdd = liveAddShown_;
        kept.InvertLiveAdd = liveAddInverted_;
        traces_->KeepAddTraceSettings(kept);
        keepCursor();
        // The ranges and top levels typed here are the program's: the next analyser has them.
        if (!options_.program) KeepRTAProgramSettings(engine_->ProgramSettings());
        platform::IniFile ini(settingsFile_);
        engine_->Close(&ini);
        // What a pass still running draws with stays until the window goes.
        if (!painting) {
            header_.reset();
            if (ownsGdipObjects_) FreeSharedGdipObjects();
            ownsGdipObjects_ = false;
        }
    } catch (...) {
        ReportError("End RTA main loop");
    }
    analyserActive_ = false;
}

} // namespace quorvel
