// The transfer-function display's calibration and microphone correction: loading, switching,
// saving the shown curve as a calibration, and the reports about them.

#include "transfer/ui/fft_display.h"
#include "transfer/ui/fft_display_shared.h"

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "core/message_box.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "toolbars/tb_item.h"
#include "traces/file_open_kinds.h"
#include "traces/measurement_files.h"
#include "traces/mic_correction.h"
#include "traces/trace_environment.h"
#include "transfer/calibration_files.h"
#include "transfer/ui/transfer_dialogs.h"
#include "transfer/ui/transfer_links.h"

#include <QTimer>

namespace quorvel {

namespace {

using fft_display_shared::qs;

} // namespace

// ---- calibration -------------------------------------------------------------------------------

void TFFTDISPLAY::updateCalHint() {
    // Everything shown here is derived from the loaded calibration and the switch, so each method
    // that changes either calls this afterwards. A DataType of 0 or less means nothing is loaded.
    const TMessInfo& cal = data_.CalMessInfo;
    std::string hint;
    if (cal.DataType <= 0) {
        hint = LanguageText(96);
        Calclick->SetImageIndex(35);
    } else {
        hint = LanguageText(190) + FileDisplayName(cal) + LanguageText(46);
        // The image tells three states apart: 35 for no calibration, 34 for one that is loaded but
        // switched off, 3 for one in use.
        Calclick->SetImageIndex(calibrationSwitchedOn() ? 3 : 34);
    }
    Calclick->SetHint(hint);
    Calclick->SetChecked(calibrationSwitchedOn());
    LabCal->SetChecked(calibrationSwitchedOn());
    LabCal->SetHint(hint);
}

// Returns true only when the file was loaded, and then remembers it under LinCal and in the recent
// list. Loading does not turn the switch on; that is left to the caller.
bool TFFTDISPLAY::LoadLinCal(const std::string& file) {
    const int r = LoadLinearCalibration(data_, file);
    if (r == kCalMismatch) {
        MessageBoxRequest box;
        box.caption = LanguageText(35);
        box.text = LanguageText(34);
        box.icon = MessageIcon::Stop;
        ShowMessageBox(box);
    }
    if (r != kCalOk) {
        // After a mismatch the user has already had a message, so the name is passed as empty and
        // CalibrationUnavailable writes no error report. Any other failure passes the file name
        // and is reported.
        CalibrationUnavailable(r == kCalMismatch ? std::string() : file);
        return false;
    }
    platform::IniFile(settingsFile_).WriteString("FFT", "LinCal", file);
    if (GetTraceUi().AddRecentFile) GetTraceUi().AddRecentFile(RecentFileList::CALFFT, file);
    updateCalHint();
    return true;
}

bool TFFTDISPLAY::LoadLogCal(const std::string& file) {
    // Taken before the loader gets data_, so that the message below names the rate the curve had
    // when the file was chosen.
    const std::int32_t rate = data_.DisplayRate;
    const int r = LoadLogCalibration(data_, file);
    if (r == kCalRateMismatch) {
        // The loader hands back only a result code, so the file is read once more to get its
        // sample rate for the message.
        CalFileContents c;
        ReadCsmFile(file, c);
        MessageBoxRequest box;
        box.caption = LanguageText(38);
        box.text = LanguageText(36) + std::to_string(c.sampleRate) + "\r" + LanguageText(37) +
                   std::to_string(rate);
        box.icon = MessageIcon::Information;
        ShowMessageBox(box);
    }
    if (r != kCalOk) {
        CalibrationUnavailable(r == kCalRateMismatch ? std::string() : file);
        return false;
    }
    platform::IniFile(settingsFile_).WriteString("FFT", "LogCal", file);
    if (GetTraceUi().AddRecentFile) GetTraceUi().AddRecentFile(RecentFileList::Calsmooth, file);
    updateCalHint();
    return true;
}

// While a curve from a file is shown, FFTMessInfo describes that stored curve. The user's own
// switch is then kept in the parked fields and has to be read from there.
bool TFFTDISPLAY::calibrationSwitchedOn() const {
    return (data_.FromFile ? data_.ParkedCalibrated : data_.FFTMessInfo.Calibrated) != 0;
}

// Flag and file name are picked from the same place and change together: on copies the name of the
// loaded calibration, off clears it. Nothing is redrawn here, so callers refresh the display
// themselves.
void TFFTDISPLAY::setCalibrationSwitch(bool on) {
    std::uint8_t& flag = data_.FromFile ? data_.ParkedCalibrated : data_.FFTMessInfo.Calibrated;
    ShortText& file = data_.FromFile ? data_.ParkedCalFile : data_.FFTMessInfo.CalFile;
    flag = on ? 1 : 0;
    if (on)
        file = data_.CalMessInfo.CalFile;
    else
        file.Clear();
}

// The switch has to be set first, because CheckCalMatch returns at once while it is off. The curve
// is prepared last, when the new state is in place.
void TFFTDISPLAY::CalibrationOn() {
    setCalibrationSwitch(true);
    CheckCalMatch();
    updateCalHint();
    PrepareDisplayCurve();
}

void TFFTDISPLAY::CalibrationOff() {
    setCalibrationSwitch(false);
    updateCalHint();
    PrepareDisplayCurve();
}

// The common end of every failed load: switch off, no calibration loaded, stored choice erased.
// Only the settings of the current curve kind are touched: LogCal and CM1 for kind 1, LinCal and
// CM0 otherwise.
void TFFTDISPLAY::CalibrationUnavailable(const std::string& faultyFile) {
    setCalibrationSwitch(false);
    data_.CalMessInfo.DataType = kCalNone;
    platform::IniFile ini(settingsFile_);
    const bool log = data_.CurveKind == 1;
    ini.WriteString("FFT", log ? "LogCal" : "LinCal", "");
    ini.WriteBool("FFT", log ? "CM1" : "CM0", false);
    updateCalHint();
    // No calibration chosen, or one that does not fit the curve, is no fault of the program's.
    if (!faultyFile.empty()) ReportError("NoValidCal in FFTDisplay: " + faultyFile);
}

void TFFTDISPLAY::LOADCAL1Click() {
    // While this is set the plot's mouse handlers return at once, so nothing moves the cursor
    // behind the open dialogs. Every way out of the method has to reset it, including the early
    // return below.
    controlsUpdating_ = true;
    if (calibrationSwitchedOn()) {
        MessageBoxRequest q;
        q.caption = LanguageText(33);
        q.text = LanguageText(32);
        q.icon = MessageIcon::Question;
        q.buttons = MessageButtons::YesNo;
        if (ShowMessageBox(q) != MessageAnswer::Yes) {
            controlsUpdating_ = false;
            return;
        }
    }
    // The program's open dialog in the last calibration folder, listing the calibration files
    // and those of the program's own curves that fit this curve: a spectrum of its rate and FFT
    // length, or a smoothed curve of its rate, neither calibrated itself.
    const bool log = data_.CurveKind == 1;
    FileDialogRequest r;
    r.Caption = LanguageText(200);
    r.Folder = GlobalSettings().Dateien.LastCalDir;
    r.Filter = LanguageText(log ? 199 : 198) + (log ? "|*.csm" : "|*.cal");
    r.WithQld = true;
    r.Kind = log ? kFileKindSmoothedCalibration : kFileKindSpectrumCalibration;
    r.SampleRate = curveRate();
    // The bins cover half the FFT length, so 8192 bins ask for calibrations of length 16384.
    r.Size = 2 * data_.BinCount;
    const std::optional<std::string> chosen = RunOpenDialog(this, r);
    if (chosen && !chosen->empty()) {
        if (log ? LoadLogCal(*chosen) : LoadLinCal(*chosen)) {
            GlobalSettings().Dateien.LastCalDir = platform::ExtractFileDir(*chosen);
            // A freshly loaded calibration starts switched off; the next CalclickExecute turns it
            // on. After a failed load CalibrationUnavailable has already switched it off.
            CalibrationOff();
        }
        // The calibration the shown curve may carry has changed; a stored curve keeps its own.
        if (data_.MainShown && !data_.FromFile) SaveButtonState(false);
    }
    CheckCalMatch();
    RequestRedraw(kFftRedrawBackgroundAndCurves);
    controlsUpdating_ = false;
}

void TFFTDISPLAY::SaveAsCalExecute() {
    if (!data_.MainShown) return;
    controlsUpdating_ = true;
    // A repeating measurement would replace the curve while it is being saved.
    const TransferLinks& links = TransferWindowLinks();
    if (links.mlsRepeating && links.mlsRepeating() && links.stopRepeat) {
        links.stopRepeat();
        UpdateRepeatItem();
    }
    // Only DataType 2 is saved as a smoothed calibration; every other type goes the spectrum way.
    // The same choice decides the filter text, the settings key and the recent list.
    const bool log = data_.FFTMessInfo.DataType == 2;
    FileDialogRequest r;
    r.Caption = LanguageText(205);
    r.Folder = GlobalSettings().Dateien.LastCalDir;
    r.Filter = LanguageText(log ? 199 : 198) + "|*.QLD";
    r.DefaultExt = "QLD";
    int filterIndex = 1;
    std::string saved;
    const std::optional<std::string> chosen = RunSaveDialog(this, r, 1, filterIndex);
    if (chosen && !chosen->empty()) {
        const std::string& file = *chosen;
        if (SaveCurveAsCalibration(data_, file) == kCalOk) {
            GlobalSettings().Dateien.LastCalDir = platform::ExtractFileDir(file);
            platform::IniFile(settingsFile_).WriteString("FFT", log ? "LogCal" : "LinCal", file);
            if (GetTraceUi().AddRecentFile)
                GetTraceUi().AddRecentFile(log ? RecentFileList::Calsmooth : RecentFileList::CALFFT,
                                           file);
            updateCalHint();
            saved = file;
        }
    }
    controlsUpdating_ = false;
    RequestRedraw(kFftRedrawBackgroundAndCurves);
    // The question about the macro waits until the controls are released and the redraw is
    // requested. The name is empty after a cancelled or failed save, and then nothing is asked.
    if (!saved.empty()) offerAsMacroCalibration(saved);
}

void TFFTDISPLAY::offerAsMacroCalibration(const std::string& file) {
    // The curve of a measurement macro: its calibration may be the file just saved.
    const TransferLinks& links = TransferWindowLinks();
    // The links may be unset, so each one is tested before it is called. The question makes sense
    // only with an active macro, numbered above 0, and a way to store its calibration.
    if (!links.mlsPresent || !links.mlsPresent() || !links.activeMacro ||
        links.activeMacro() <= 0 || !links.setMacroCalibration)
        return;
    MessageBoxRequest q;
    q.caption = LanguageText(497) + platform::ExtractFileName(file);
    q.text = LanguageText(496) + (links.macroName ? links.macroName() : std::string());
    q.icon = MessageIcon::Question;
    q.buttons = MessageButtons::YesNo;
    // The file is stored only after a Yes, because the right side of the condition is not
    // evaluated otherwise. A No is therefore never reported as an error.
    if (ShowMessageBox(q) == MessageAnswer::Yes && !links.setMacroCalibration(file))
        ReportError("Macro calibration not stored: " + file);
}

void TFFTDISPLAY::CalclickExecute() {
    // With nothing loaded the click opens the file choice instead of switching. Since loading
    // leaves the switch off, a second click is needed to apply the file.
    if (data_.CalMessInfo.DataType <= 0) {
        LOADCAL1Click();
        return;
    }
    if (calibrationSwitchedOn())
        CalibrationOff();
    else
        CalibrationOn();
    // Written after the switch has changed, so the new state is stored. Each curve kind has its
    // own key.
    platform::IniFile(settingsFile_)
        .WriteBool("FFT", data_.CurveKind == 1 ? "CM1" : "CM0", calibrationSwitchedOn());
    if (data_.MainShown) SaveButtonState(false);
    rangeCursorDB_ = -1.0;
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

void TFFTDISPLAY::CheckCalMatch() {
    // The check runs once for each new measurement. While no calibration is in use the flag stays
    // set, so switching one on later still brings the check.
    if (data_.CalMessInfo.DataType <= 0 || !calibrationSwitchedOn() || !data_.NewMeasurement)
        return;
    data_.NewMeasurement = false;
    calMatchText_ = CalibrationMatchText(data_.CalMessInfo, data_.FFTMessInfo);
    // An empty text means there is nothing to tell. Otherwise the message box is opened by the
    // timer, not inside the caller, which may be in the middle of preparing the curve.
    if (!calMatchText_.empty()) calCheckTimer->start();
}

void TFFTDISPLAY::calCheckTimerTimer() {
    MessageBoxRequest box;
    box.caption = LanguageText(360);
    box.text = calMatchText_;
    box.icon = MessageIcon::Information;
    ShowMessageBox(box);
}

void TFFTDISPLAY::statusTimerTimer() {
    const std::string text = CalibrationStatusText(MicLoadResult, CalLoadResult,
                                                   MicCorrection().MicCalInfo.FilePath.Get());
    if (text.empty()) return;
    MessageBoxRequest box;
    box.caption = LanguageText(530);
    box.text = text;
    box.icon = MessageIcon::Warning;
    ShowMessageBox(box);
}

std::int32_t TFFTDISPLAY::curveRate() const {
    // The rate of the shown curve comes first, then the program's setting, then 48000, so callers
    // always get a positive rate.
    if (data_.DisplayRate > 0) return data_.DisplayRate;
    const std::int32_t program = GlobalSettings().Allgemein.SampleRate;
    return program > 0 ? program : 48000;
}

void TFFTDISPLAY::showMicState() {
    // A correction measured at another rate than the curve's is not applied to it.
    const TMessInfo& mic = MicCorrection().MicCalInfo;
    // With a curve at 48000 a correction measured at 44100 is loaded but not usable. Switching it
    // on has no effect until the rates agree.
    const bool usable = mic.DataType == kDataSmoothed && mic.SampleRate == curveRate();
    const bool on = usable && mic.Shown != 0;
    MicCal->SetChecked(on);
    data_.FFTMessInfo.MicCorrected = on ? 1 : 0;
    // The name is recorded for a usable file even while it is switched off; MicCorrected alone
    // tells whether it is applied.
    if (usable)
        data_.FFTMessInfo.MicFile = mic.FilePath;
    else
        data_.FFTMessInfo.MicFile.Clear();
    MicCal->SetHint(LanguageText(191) + (usable ? FileDisplayName(mic) : std::string()));
    if (labMicCal_) {
        labMicCal_->SetChecked(on);
        labMicCal_->SetHint(MicCal->Hint());
    }
    if (tbUseMC) {
        // This item asks less than the others: a file of the wrong rate still shows it with its
        // name, but unchecked.
        const bool loaded = mic.DataType > 0;
        tbUseMC->SetVisible(loaded);
        tbUseMC->SetChecked(on);
        tbUseMC->SetCaption(loaded ? FileDisplayName(mic) : LanguageText(418));
        tbUseMC->SetHint(loaded ? mic.FilePath.Get() : std::string());
    }
}

void TFFTDISPLAY::showMicItems(bool shown) {
    // The correction applies to grid curves: its items in both menu styles follow the curve.
    for (TTBCustomItem* item : {MicCal, LiveMicCal, labMicCal_, labLiveMicCal_})
        if (item) item->SetVisible(shown);
}

void TFFTDISPLAY::showPrintItems(bool shown) {
    for (TTBCustomItem* item : {Drucken, LabPrint})
        if (item) {
            item->SetVisible(shown);
            item->SetEnabled(shown);
        }
    // Saving wants a curve as well.
    for (TTBCustomItem* item : {saveit, labSave_})
        if (item) item->SetEnabled(shown);
    // Has to come after the loop above, because it reads the enabled state just given to saveit.
    UpdateSaveCalEnabling();
}

void TFFTDISPLAY::UpdateSaveCalEnabling() {
    if (Calclick) Calclick->SetEnabled(saveit && saveit->Enabled() && !data_.FromFile);
}

void TFFTDISPLAY::runCalclick() {
    // The C key and a click on the plot's label come through here. Neither is stopped by a
    // disabled toolbar item, so the state is tested by hand.
    if (Calclick && !Calclick->Enabled()) return;
    CalclickExecute();
}

void TFFTDISPLAY::ReloadMicCal() {
    // The file just chosen from the recent list is used.
    SwitchProgramMicCorrection(true);
    micChanged();
}

void TFFTDISPLAY::MicCalExecute() {
    // Without a file the user chooses one, which is then used; with one the item switches it.
    // Both are the user's choice for the next start as well.
    const TMessInfo& mic = MicCorrection().MicCalInfo;
    if (mic.DataType <= 0) {
        // The dialog fills this local record, and the program's correction is replaced only once a
        // file was chosen. Cancelling leaves everything as it was.
        TMessInfo info = EmptyMessInfo();
        if (!ChooseMicCalFile(info, curveRate())) return;
        TakeProgramMicCorrection(info);
        SwitchProgramMicCorrection(true);
    } else {
        SwitchProgramMicCorrection(mic.Shown == 0);
    }
    micChanged();
}

void TFFTDISPLAY::LiveLoadMicCalExecute() {
    TMessInfo info = EmptyMessInfo();
    if (!ChooseMicCalFile(info, curveRate())) return;
    TakeProgramMicCorrection(info);
    // Off first, so that the switch turns the new file on.
    SwitchProgramMicCorrection(false);
    MicCalExecute();
}

void TFFTDISPLAY::micChanged() {
    // Comes first because it writes MicCorrected and MicFile into the curve's data, which should
    // be up to date when the curve is prepared.
    showMicState();
    PrepareDisplayCurve();
    if (data_.MainShown) SaveButtonState(false);
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

} // namespace quorvel
