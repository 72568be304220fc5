// The MLS window's measurement: the signal choice, the start and end of a run, macro runs,
// the progress and the status the run reports.

#include "mls/ui/mls_window.h"
#include "mls/ui/mls_window_text.h"
#include "platform/qt/virtual_keys.h"

#include "audio/audio_control.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/mru_list.h"
#include "core/program_constants.h"
#include "core/ui/small_dialogs.h"
#include "dsp/phase_compensation.h"
#include "dsp/stimulus_weighting.h"
#include "graphics/ui/canvas.h"
#include "mls/ir_view_layout.h"
#include "mls/macro_snapshot.h"
#include "mls/time_window.h"
#include "mls/ui/mls_frame.h"
#include "mls/ui/quick_trace_bar.h"
#include "platform/audio/audio_backend.h"
#include "platform/date_time.h"
#include "platform/ini.h"
#include "platform/number_format.h"
#include "platform/paths.h"
#include "platform/qt/virtual_keys.h"
#include "platform/registry.h"
#include "platform/sync/mutex.h"
#include "room/ui/room_window.h"
#include "room/ui/sti_window.h"
#include "toolbars/tb_mru_item.h"
#include "toolbars/ui/tb_popup.h"
#include "traces/markers.h"

#include <QAction>
#include <QComboBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace quorvel {

using mls_window_text::signalName;
using mls_window_text::text;

namespace {

// The status window's distance from the view's top right corner.
constexpr int kStatusWindowInset = 8;

// The one-line description of a measurement signal at the sample rate.
std::string signalInfo(std::int32_t type, std::int32_t sampleRate) {
    switch (type) {
    case kMeasureWhiteMls:
        return MLSWhite().InfoText(sampleRate);
    case kMeasurePinkMls:
        return mlsPink().InfoText(sampleRate);
    case kMeasureMir:
        return MIR().InfoText(sampleRate);
    case kMeasureOszi:
        return LanguageText(588);
    default:
        return SweepMess().InfoText(sampleRate);
    }
}

// The correction switch of a signal and its file.
struct CorrectionChoice {
    bool on = false;
    std::string file;
};

CorrectionChoice correctionOf(std::int32_t type) {
    switch (type) {
    case kMeasureWhiteMls:
        return {MLSWhite().CorrOn(), MLSWhite().GetCFile()};
    case kMeasurePinkMls:
        return {mlsPink().CorrOn(), mlsPink().GetCFile()};
    case kMeasureMir:
        return {MIR().CorrOn(), MIR().GetCFile()};
    case kMeasureSweep:
        return {SweepMess().UseCC(), SweepMess().Mcf()};
    default:
        return {};
    }
}

// Switches a signal's correction off and forgets its file, for this session's settings.
void dropCorrection(std::int32_t type) {
    const auto drop = [](TSignalSettingsBase& s) {
        s.SetCorrOn(false);
        s.SetCFile({});
    };
    switch (type) {
    case kMeasureWhiteMls:
        drop(MLSWhite());
        break;
    case kMeasurePinkMls:
        drop(mlsPink());
        break;
    case kMeasureMir:
        drop(MIR());
        break;
    case kMeasureSweep:
        SweepMess().SetUseCC(false);
        SweepMess().SetMcf({});
        break;
    default:
        break;
    }
}

} // namespace

void TMLS::SelectMeasurementType(std::int32_t type) {
    if (type == ShownType) return;
    try {
        resetModeActions(false);
        // The header spoke of the signal shown before (the oscilloscope names itself there).
        Panel6->clear();
        // So does the status bar, after the oscilloscope ran.
        const QString scope = text(LanguageText(588));
        if (type != kMeasureOszi && !scope.isEmpty() && StatusPanels[6]->text() == scope)
            setStatus(6, signalName(type));
        MeasurementType = type;
        GlobalSettings().Messung.Art = type;
        // The compact bar picks it again.
        GlobalSettings().Messung.Live = type;
        ShownType = type;
        applyTypeLayout();
        const int index = cbMessModus->findData(type);
        if (index >= 0) cbMessModus->setCurrentIndex(index);
        if (type == kMeasureOszi) clearOsziBuffers();
        showStartSignal();
        ShowAverages();
        // Only the sweep plays a weighted stimulus.
        if (type != kMeasureSweep) StimulusWeightingType().store(0);
    } catch (...) {
        ReportError("Modusauswahl");
    }
}

void TMLS::StartSignal(std::int32_t type, bool fromMacro) {
    if (type == kMeasureOszi) {
        SelectMeasurementType(type);
        OsziExecute();
        return;
    }
    if (measurementActive_) {
        platform::PostMessage(Handle(), platform::WM_VIEWCMD, kMlsStop, 0);
        return;
    }
    if (!fromMacro) activeMacro_ = 0;
    // A plain start takes the user's settings of the signal; a macro brings its own.
    SelectMeasurementType(type);
    // The response on screen comes back when the run ends without one of its own.
    holdResponse();
    // A new header; the edge window is the window's, not the measurement's.
    const std::uint8_t shape = CurrentMessInfo_.WindowShape;
    CurrentMessInfo_ = EmptyMessInfo();
    CurrentMessInfo_.WindowShape = shape;
    CurrentMessInfo_.EdgeWindowApplied = roundEdge_ ? 1 : 0;
    CurrentMessInfo_.SampleRate = sampleRate_;
    CurrentMessInfo_.Mode = type;
    CurrentMessInfo_.DataType = kDataTimeSignal;
    // A macro's response carries the macro's smoothing.
    if (fromMacro) CurrentMessInfo_.Smoothing = macroEvaluation_.Smoothing;
    // The signal reloaded below; the caption then names the averages the run takes.
    const auto reload = [&](auto& signal) {
        if (!fromMacro) signal.Load(settingsFile_);
        forceOneAverage();
    };
    if (type == kMeasureWhiteMls || type == kMeasurePinkMls) {
        TSignalSettingsBase& s = type == kMeasureWhiteMls
                                     ? static_cast<TSignalSettingsBase&>(MLSWhite())
                                     : static_cast<TSignalSettingsBase&>(mlsPink());
        if (type == kMeasureWhiteMls)
            reload(MLSWhite());
        else
            reload(mlsPink());
        CurrentMessInfo_.Count = s.Length();
        generator_.PrepareSequence(type == kMeasureWhiteMls ? kSignalMls : kSignalPinkMls,
                                   static_cast<std::int32_t>(std::lround(std::log2(s.Length()))));
        // The sequence belongs to the run: the generator button stays off until it ends.
        generator_.EnableStartButton(false);
    } else if (type == kMeasureMir) {
        reload(MIR());
        if (MIR().Sync()) generator_.GeneratorOff();
        CurrentMessInfo_.Count = MIR().Length();
    } else if (type == kMeasureSweep) {
        reload(SweepMess());
        const TSweepMess& s = SweepMess();
        CurrentMessInfo_.Count = s.TotalLength();
        TSinus sweep{};
        sweep.Kind = kSignalSweep;
        sweep.F1 = s.Low();
        sweep.F2 = s.High();
        sweep.SweepLength = s.SweepLength();
        sweep.Period = s.TotalLength();
        sweep.SampleRate = sampleRate_;
        DesignStimulusWeighting(s.STIFilter());
        StimulusWeightingType().store(s.STIFilter());
        generator_.PrepareSweep(sweep);
    } else {
        restoreHeldResponse();
        return;
    }
    // The caption names the correction only when the run applies it.
    correctionOn_ = prepareCorrection(type, CurrentMessInfo_.Count);
    IRDisplay_.Reset();
    enableEvaluation();
    IRDisplay_.SetCaption(signalInfo(type, sampleRate_));
    ShowAverages();
    // A macro's name stays in panel 6 for its run.
    if (!fromMacro) setStatus(6, signalName(type));
    // The status before the run comes back when it ends.
    if (!measurementActive_) {
        savedStatus_ = StatusPanels[1]->text().toStdString();
        statusDismissed_ = false;
    }
    setStatus(1, LanguageText(361));
    enableControls(false);
    measurementActive_ = true;
    showStartChecked(true);
    StartTimer->start();
}

namespace {

// The averages a measurement of the type takes: its settings object's, or one period while
// the averaging toggle forces it.
std::int32_t chosenAverages(std::int32_t type) {
    if (GlobalSettings().Reg.AveragesReset) return 1;
    switch (type) {
    case kMeasureWhiteMls:
        return MLSWhite().Averages();
    case kMeasurePinkMls:
        return mlsPink().Averages();
    case kMeasureMir:
        return MIR().Averages();
    default:
        return SweepMess().Averages();
    }
}

// Loads the settings object of a signal type from a file.
bool loadSignal(std::int32_t type, const std::string& file) {
    switch (type) {
    case kMeasureWhiteMls:
        return MLSWhite().Load(file);
    case kMeasurePinkMls:
        return mlsPink().Load(file);
    case kMeasureMir:
        return MIR().Load(file);
    case kMeasureSweep:
        return SweepMess().Load(file);
    default:
        return false;
    }
}

} // namespace

bool TMLS::RunMacro(std::int32_t n, TZorMakro& macro) {
    if (measurementActive_ || !macro.Load(n)) return false;
    const std::int32_t type = macro.Modus();
    if (type != kMeasureWhiteMls && type != kMeasurePinkMls && type != kMeasureMir &&
        type != kMeasureSweep) {
        ReportError("Invalid Macro Measurement " + std::to_string(n));
        return false;
    }
    saveNoMacroState();
    if (n >= 3 && n <= 12) {
        // The program's value is what the exit saves; the file gets it at once as well.
        GlobalSettings().Makro.Mode = n;
        platform::IniFile(settingsFile_).WriteInteger("Makro", "Mode", n);
    }
    SaveSignalSettings(type, settingsFile_);
    loadSignal(type, macro.FileName());
    averageCount_ = 0;
    aRepeatIT->setChecked(macro.Endlos());
    CurrentMessInfo_.WindowShape = static_cast<std::uint8_t>(macro.FensterRE());
    SetFFTSizeById(macro.FFTSize());
    smoothFft_ = macro.FFTSize() > 98;
    if (macro.FestesFenster()) SetWindowEditable(false, true);
    roundEdge_ = macro.RoundEdge();
    CurrentMessInfo_.EdgeWindowApplied = roundEdge_ ? 1 : 0;
    if (mlsframe) mlsframe->SetRoundEdge(roundEdge_);
    macroFftId_ = macro.FFTSize();
    macroWindow_ = macro.GetFenster();
    macroEvaluation_ = {};
    macroEvaluation_.Name = macro.GetName();
    macroEvaluation_.Smoothing = std::clamp(macro.Glaettung(), 0, 7);
    macroEvaluation_.PhaseCompensation = macro.PComp();
    if (macro.UseCal()) macroEvaluation_.CalFile = macro.GetCal();
    // The microphone correction belongs to the codes from 5 on (the smoothed evaluations).
    if (macro.UseMic() && macro.FFTSize() >= 5) macroEvaluation_.MicFile = macro.GetMic();
    macroSettingsPending_ = true;
    activeMacro_ = n;
    lastMacro_ = n;
    if (n > 2) updateUserMacroAction();
    run_->SetMacroUsed();
    setStatus(6, macro.GetName());
    StartSignal(type, true);
    return true;
}

bool TMLS::prepareCorrection(std::int32_t type, std::int32_t n) {
    const CorrectionChoice choice = correctionOf(type);
    if (!choice.on) return false;
    TComplexCorr& correction = ComplexCorr();
    int refusal = 0;
    if (!correction.LoadFromFile(choice.file))
        refusal = 3011;
    else if (!correction.Fits(n, sampleRate_))
        refusal = 3010;
    if (refusal == 0) {
        GlobalSettings().Dateien.LastCalDir = platform::ExtractFileDir(choice.file);
        return true;
    }
    dropCorrection(type);
    MessageBoxRequest r;
    r.caption = LanguageText(734);
    r.text = LanguageText(refusal) + "\r" + choice.file;
    r.icon = MessageIcon::Information;
    ShowMessageBox(r);
    return false;
}

void TMLS::ApplyCorrection(std::span<double> response) {
    // Refuses (and logs) a response of another length or rate.
    ComplexCorr().Apply(response, sampleRate_);
}

void TMLS::startMeasurement() {
    // A start that comes after the run ended (a level problem's restart reported just before
    // the run's end) starts nothing: the window shows the response it gave back.
    if (!measurementActive_) return;
    TMlsRunSignal signal;
    signal.Type = MeasurementType;
    signal.N = CurrentMessInfo_.Count;
    signal.SampleRate = sampleRate_;
    signal.CorrectionOn = correctionOn_;
    signal.MacroRunning = activeMacro_ >= 1;
    signal.Averages = chosenAverages(MeasurementType);
    if (MeasurementType == kMeasureMir) {
        signal.MirSync = MIR().Sync();
        signal.WindowShape = MIR().WinID();
    } else if (MeasurementType == kMeasureSweep) {
        signal.SweepLow = SweepMess().Low();
        signal.SweepHigh = SweepMess().High();
    }
    averages_ = std::max(1, signal.Averages);
    runBandLow_ = signal.SweepLow;
    runBandHigh_ = signal.SweepHigh;
    CurrentMessInfo_.DateTime = platform::Now();
    // What the driver captures this run with, for the information box and the saved files.
    CurrentMessInfo_.Resolution = DriverInputBits();
    IRDisplay_.SetEdgeShape(aShowRE->isChecked() && roundEdge_ ? CurrentMessInfo_.WindowShape : 0);
    Progress = 0.0;
    setStatus(7, "0%");
    // What the settings pages changed since the last run applies to this one.
    const TMlsRunSettings settings = runSettings_ ? *runSettings_ : LoadMlsRunSettings();
    if (!run_->Start(signal, settings)) {
        StopMeasurement();
        // After the stop, which gives panel 1 its text before the run back.
        setStatus(1, LanguageText(2920) + " " + std::to_string(signal.N));
        return;
    }
    progTimer->start();
}

void TMLS::ShowAverages() {
    // The oscilloscope averages nothing.
    const std::int32_t n = MeasurementType == kMeasureOszi ? 1 : chosenAverages(MeasurementType);
    RESETAVERAGES1->setText(text(AveragesText(std::max(1, n))));
}

void TMLS::forceOneAverage() {
    if (!GlobalSettings().Reg.AveragesReset) return;
    averages_ = 1;
    switch (MeasurementType) {
    case kMeasureWhiteMls:
        MLSWhite().SetAverages(1);
        break;
    case kMeasurePinkMls:
        mlsPink().SetAverages(1);
        break;
    case kMeasureMir:
        MIR().SetAverages(1);
        break;
    case kMeasureSweep:
        // The sweep's caption names its averages too.
        SweepMess().SetAverages(1);
        break;
    default:
        break;
    }
}

void TMLS::StopMeasurement() {
    if (MLSStatus && MLSStatus->isVisible()) MLSStatus->AutoHideAfter(4000);
    try {
        Progress = -1.0;
        progTimer->stop();
        // A stop before the run's delayed start cancels the start.
        StartTimer->stop();
        aRepeatIT->setChecked(false);
        StopOszi();
        run_->EndThread();
        // What the ended run still had to report is out of date: the run is over.
        {
            const std::lock_guard lock(reportLock_);
            reports_.clear();
        }
        restoreHeldResponse();
        hideLevelInfo();
        generator_.GeneratorOff();
        generator_.EnableStartButton(true);
        // The sweep stops using the bank before the bank is emptied.
        StimulusWeightingType().store(0);
        DesignStimulusWeighting(0);
        forceOneAverage();
        measurementActive_ = false;
        platform::PostMessage(Handle(), platform::WM_VIEWCMD, kMlsRequestPaint, 0);
        resetModeActions(false);
        endMacroRun();
        // A stopped run leaves no progress behind.
        setStatus(7, {});
        RestoreStatus();
    } catch (...) {
        ReportError("Stopp FFT, ID: 1");
    }
}

void TMLS::RestoreStatus() {
    setStatus(1, savedStatus_);
}

void TMLS::measurementFinished() {
    if (MLSStatus && MLSStatus->isVisible()) MLSStatus->AutoHideAfter(4000);
    generator_.EnableStartButton(true);
    // The run's last reports first: the status of the window comes after them.
    takeReports();
    forceOneAverage();
    // After a stop the thread's end still reports here; only a run that ended by itself is done.
    if (measurementActive_) setStatus(7, LanguageText(403));
    measurementActive_ = false;
    progTimer->stop();
    aRepeatIT->setChecked(false);
    showStartChecked(false);
    restoreHeldResponse();
    enableControls(true);
    endMacroRun();
    RestoreStatus();
    EndMeasuring();
}

void TMLS::deliverMacroResult() {
    // A hand-over the run queued before the user stopped it is out of date, as its other
    // reports are: the macro run is over, and its result would reach the transfer window
    // without the macro.
    if (activeMacro_ <= 0) return;
    try {
        if (activeMacro_ > 0 && windowEditable_) {
            if (macroFftId_ >= 100) SetFFTSize(kDefaultFftSize);
            ApplyTimeWindow(macroWindow_, GetFFTSize());
            if (macroFftId_ == 101) RightBorder_ = LeftBorder_ + kDefaultFftSize;
            syncFftActions();
        }
    } catch (...) {
        ReportError("goToFFT");
    }
    HandResultToFFT();
}

namespace {
constexpr std::string_view kNoMacroSection = "No Makro";
constexpr std::int32_t kDefaultEdgeShape = 4;
} // namespace

bool TMLS::saveNoMacroState() {
    platform::IniFile ini(settingsFile_);
    bool ok = ini.WriteBool(kNoMacroSection, "FestesFenster", !windowEditable_);
    ok = ini.WriteInteger(kNoMacroSection, "Fenster RE", CurrentMessInfo_.WindowShape) && ok;
    ok = ini.WriteInteger(kNoMacroSection, "FensterStart", LeftBorder_) && ok;
    ok = ini.WriteInteger(kNoMacroSection, "FensterEnde", RightBorder_) && ok;
    ok = ini.WriteBool(kNoMacroSection, "Repeat", repeat_.load()) && ok;
    ok = ini.WriteBool(kNoMacroSection, "RoundWin", roundEdge_) && ok;
    if (!ok) ReportError("Failed to write default-settings to: " + settingsFile_);
    return ok;
}

void TMLS::restoreNoMacroState() {
    const platform::IniFile ini(settingsFile_);
    SetWindowEditable(!ini.ReadBool(kNoMacroSection, "FestesFenster", false), true);
    CurrentMessInfo_.WindowShape = static_cast<std::uint8_t>(
        ini.ReadInteger(kNoMacroSection, "Fenster RE", kDefaultEdgeShape));
    LeftBorder_ = ini.ReadInteger(kNoMacroSection, "FensterStart", 200);
    RightBorder_ = ini.ReadInteger(kNoMacroSection, "FensterEnde", 9800);
    aRepeatIT->setChecked(ini.ReadBool(kNoMacroSection, "Repeat", false));
    roundEdge_ = ini.ReadBool(kNoMacroSection, "RoundWin", true);
    CurrentMessInfo_.EdgeWindowApplied = roundEdge_ ? 1 : 0;
    if (mlsframe) mlsframe->SetRoundEdge(roundEdge_);
}

void TMLS::endMacroRun() {
    if (activeMacro_ > 0) {
        loadSignal(MeasurementType, settingsFile_);
        restoreNoMacroState();
        ShowAverages();
        // Start names the user's settings again, not the macro's.
        showStartSignal();
    }
    activeMacro_ = 0;
    uncheckMacroActions();
}

void TMLS::uncheckMacroActions() {
    for (QAction* action : {Raummessung, EQMessung, aUserMakro})
        action->setChecked(false);
}

std::int32_t TMLS::LastUserMacro() const {
    const std::int32_t n = GlobalSettings().Makro.Mode;
    return n >= 3 && n <= 12 ? n : -1;
}

void TMLS::endMeasurementThread() {
    progTimer->stop();
    run_->EndThread();
}

void TMLS::resetModeActions(bool askThreadEnd) {
    uncheckMacroActions();
    if (Oszi->isChecked()) StopOszi();
    showStartChecked(measurementActive_);
    enableControls(true);
    if (askThreadEnd && run_->Running())
        platform::PostMessage(Handle(), platform::WM_VIEWCMD, kMlsEndThread, 0);
}

void TMLS::showStartSignal() {
    // The compact bar's signal item starts what Start starts and is named after it.
    for (TTBCustomItem* start : {TBStart, LiveMLS})
        if (start) start->SetHint(signalInfo(MeasurementType, sampleRate_));
    if (LiveMLS) LiveMLS->SetCaption(signalName(MeasurementType));
}

void TMLS::showStartChecked(bool on) {
    TBStart->SetChecked(on);
    if (LiveMLS) LiveMLS->SetChecked(on);
}

void TMLS::stopGeneratorForMeasurement() {
    generator_.GeneratorOff();
    hideLevelInfo();
    StimulusWeightingType().store(0);
    DesignStimulusWeighting(0);
}

void TMLS::updateIRDisplays(bool intermediate) {
    if (MeasurementType == kMeasureOszi) {
        scope_.Invalidate();
        pBTop32->update();
        return;
    }
    if (intermediate) {
        // The mean of a run that is over is out of date.
        if (!measurementActive_) return;
        holdResponse();
    }
    TMessInfo header = CurrentMessInfo_;
    header.DateTime = platform::Now();
    header.DataType = kDataTimeSignal;
    const std::string caption = IRDisplay_.GetHeader().Name.Get();
    header.Name.Set(caption);
    IRDisplay_.SetData(TMlsMeasurement::SharedBuffers().IRBuffer, header, &bufferLock());
    IRDisplay_.SetStimulusBand(runBandLow_, runBandHigh_);
    if (IRDisplay_.HasData()) {
        CurrentMessInfo_.Delay = IRDisplay_.PeakIndex() - kIRPreRoll;
        CurrentMessInfo_.Inverted = IRDisplay_.Polarity() ? 0 : 1;
        // The time window stays where the user (or a macro) put it, within the response.
        clampBordersToResponse();
    }
    // The run's result is the response now.
    if (!intermediate) heldResponse_.reset();
    enableEvaluation();
}

void TMLS::holdResponse() {
    if (heldResponse_) return;
    HeldResponse held;
    held.samples = IRDisplay_.Samples();
    held.shown = IRDisplay_.GetHeader();
    held.measured = CurrentMessInfo_;
    held.bandLow = IRDisplay_.StimulusBandLow();
    held.bandHigh = IRDisplay_.StimulusBandHigh();
    heldResponse_ = std::move(held);
}

void TMLS::restoreHeldResponse() {
    if (!heldResponse_) return;
    const HeldResponse held = std::move(*heldResponse_);
    heldResponse_.reset();
    // The edge window is the window's, not the measurement's.
    const std::uint8_t shape = CurrentMessInfo_.WindowShape;
    const auto applied = CurrentMessInfo_.EdgeWindowApplied;
    CurrentMessInfo_ = held.measured;
    CurrentMessInfo_.WindowShape = shape;
    CurrentMessInfo_.EdgeWindowApplied = applied;
    // The evaluations read the response from the buffer, which the run's intermediate display
    // may have written.
    std::vector<double>& buffer = TMlsMeasurement::SharedBuffers().IRBuffer;
    {
        platform::MutexHold hold(&bufferLock(), 1000);
        if (hold.held())
            std::copy_n(held.samples.begin(), std::min(held.samples.size(), buffer.size()),
                        buffer.begin());
        else
            ReportError("TO Restore Response");
    }
    if (held.samples.empty()) {
        IRDisplay_.Reset();
        IRDisplay_.SetCaption(held.shown.Name.Get());
    } else {
        IRDisplay_.SetData(held.samples, held.shown);
    }
    IRDisplay_.SetStimulusBand(held.bandLow, held.bandHigh);
    enableEvaluation();
    requestPaint();
}

void TMLS::enableEvaluation() {
    const bool data = IRDisplay_.HasData();
    for (QAction* action : {aRoom, aSTI, aFFT, aSmoothFFT})
        action->setEnabled(data);
    for (TTBCustomItem* item : saveItems_)
        item->SetEnabled(data);
    evaluationHeld_ = false;
    updateToolStates();
    if (pAssign) pAssign->SetVisible(data && MeasurementType != kMeasureOszi);
}

void TMLS::progressTick() {
    // A stopped audio engine delivers nothing more: the run ends instead of waiting forever.
    if (!AudioDriverRunning()) {
        progTimer->stop();
        if (measurementActive_) StopMeasurement();
        return;
    }
    if (Progress >= 1.0) {
        // Full; the timer only goes on watching the engine while the run lasts.
        if (!measurementActive_) progTimer->stop();
        return;
    }
    Progress += run_->ProgressStep();
    if (Progress >= 1.0) {
        Progress = 1.0;
        setStatus(7, LanguageText(403));
        if (!measurementActive_) progTimer->stop();
        return;
    }
    setStatus(7, std::to_string(std::lround(Progress * 100.0)) + "%");
}

void TMLS::RestartProgress() {
    queueReport({WorkerReport::Kind::RestartProgress, 0, {}});
}

void TMLS::queueReport(WorkerReport report) {
    {
        const std::lock_guard lock(reportLock_);
        reports_.push_back(std::move(report));
    }
    if (QThread::currentThread() == thread())
        takeReports();
    else
        QMetaObject::invokeMethod(this, "takeReports", Qt::QueuedConnection);
}

void TMLS::takeReports() {
    std::vector<WorkerReport> taken;
    {
        const std::lock_guard lock(reportLock_);
        taken.swap(reports_);
    }
    for (const WorkerReport& r : taken) {
        switch (r.kind) {
        case WorkerReport::Kind::Status:
            setStatus(r.panel, r.text);
            break;
        case WorkerReport::Kind::LevelProblem:
            showLevelProblem(r.text);
            break;
        case WorkerReport::Kind::RestartProgress:
            Progress = 0.0;
            progTimer->start();
            setStatus(1, LanguageText(361));
            break;
        }
    }
}

void TMLS::setStatus(std::int32_t panel, const std::string& s) {
    if (panel >= 0 && panel < 8) StatusPanels[panel]->setText(text(s));
    // Repeated measurements keep their status lines in the status window when it is wanted.
    // Once the user closed it with its OK button it stays closed until the next run.
    if (panel == 1 && repeat_.load() && measurementActive_ && GlobalSettings().Reg.StatusAn &&
        !s.empty() && !statusDismissed_) {
        ShowStatusWindow();
        MLSStatus->AddLine(s);
    }
}

void TMLS::ShowStatusWindow() {
    if (!MLSStatus) {
        MLSStatus = new TMLSStatus(window());
        connect(MLSStatus->Button1, &QPushButton::clicked, this,
                [this] { statusDismissed_ = measurementActive_; });
    }
    if (MLSStatus->isVisible()) return;
    // Placed at the size it shows with: its texts may need more than its first size.
    MLSStatus->resize(MLSStatus->size().expandedTo(MLSStatus->minimumSizeHint()));
    // At the top right of the view, clear of the menus and toolbars above it, on the screen.
    const QRect view(pBTop32->mapToGlobal(QPoint(0, 0)), pBTop32->size());
    QRect r(QPoint(0, 0), MLSStatus->size());
    r.moveTopRight(view.topRight() + QPoint(-kStatusWindowInset, kStatusWindowInset));
    if (r.left() < view.left()) r.moveLeft(view.left());
    if (const QScreen* screen = pBTop32->screen()) {
        const QRect free = screen->availableGeometry();
        r.moveLeft(
            std::clamp(r.left(), free.left(), std::max(free.left(), free.right() - r.width())));
        r.moveTop(
            std::clamp(r.top(), free.top(), std::max(free.top(), free.bottom() - r.height())));
    }
    MLSStatus->move(r.topLeft());
    MLSStatus->show();
}

void TMLS::ShowStatus(std::int32_t panel, const std::string& s) {
    queueReport({WorkerReport::Kind::Status, panel, s});
}

void TMLS::ShowLevelProblem(const std::string& s) {
    queueReport({WorkerReport::Kind::LevelProblem, 0, s});
}

void TMLS::showLevelProblem(const std::string& s) {
    levelText_ = s;
    if (s.empty()) {
        hideLevelInfo();
        return;
    }
    setStatus(1, s);
    // A report that arrives after the run has ended shows nothing.
    if (!LevelInfo || !run_->Running()) return;
    const QString message = text(s);
    LevelInfo->ShowText(message, message.contains('\n') ? 2 : 1);
    LevelInfo->show();
    LevelInfo->raise();
}

void TMLS::hideLevelInfo() {
    if (LevelInfo) LevelInfo->hide();
}

} // namespace quorvel
