// The transfer-function display's files: loading a spectrum or smoothed curve as the shown curve,
// saving it, the ASCII export, the picture, the information window and the overlay.

#include "transfer/ui/fft_display.h"
#include "transfer/ui/fft_display_shared.h"

#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/ui/picture_dialog.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/paint_box32.h"
#include "platform/number_format.h"
#include "platform/paths.h"
#include "platform/sync/waitable_object.h"
#include "platform/text.h"
#include "toolbars/tb_item.h"
#include "traces/eq_trace.h"
#include "traces/file_open_kinds.h"
#include "traces/measurement_files.h"
#include "traces/mem_trace.h"
#include "traces/program_traces.h"
#include "traces/trace_environment.h"
#include "traces/trace_slots.h"
#include "traces/ui/trace_manager.h"
#include "transfer/ascii_export.h"
#include "transfer/ui/fft_frame.h"
#include "transfer/ui/transfer_dialogs.h"

#include <QComboBox>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>

namespace quorvel {

namespace {

using fft_display_shared::slotOfTarget;

// In milliseconds, so Bitmap1Click waits at most 50 seconds for the curve picture's lock before it
// gives up.
constexpr platform::TimeoutMs kLok2PictureWaitMs = 50000;

// The folder of the curve file loaded or saved last. It is the program's one such folder: the
// live analyser's overlay and snapshot dialogs and the stored traces' dialogs start there as well,
// and it is kept over a restart.
std::string& fftFolder() {
    // Returned by reference, so an assignment such as fftFolder() = folderOf(file) writes straight
    // into the trace settings; there is no separate copy to keep in step.
    return GetTraceSettings().TraceDir;
}

// Gives the absolute folder without the file name, so "/data/room/a.QLD" becomes "/data/room". A
// relative name is resolved against the current directory first.
std::string folderOf(const std::string& file) {
    return QFileInfo(QString::fromStdString(file)).absolutePath().toStdString();
}

void tellUser(const std::string& caption, const std::string& text) {
    MessageBoxRequest box;
    box.caption = caption;
    box.text = text;
    box.icon = MessageIcon::Warning;
    ShowMessageBox(box);
}

// Steps through the line widths in the circle 1, 2, 3, 5 and back to 1. A width outside this set
// also falls to 1, so an odd stored value repairs itself at the next click.
int nextWidth(int w) {
    switch (w) {
    case 1:
        return 2;
    case 2:
        return 3;
    case 3:
        return 5;
    default:
        return 1;
    }
}

} // namespace

void TFFTDISPLAY::SaveButtonState(bool saved) {
    // The state is kept before the button is looked for, so it is right even on a window that has
    // no save button.
    kept_->saved = saved;
    if (!saveit) return;
    saveit->SetCaption(LanguageText(saved ? 635 : 108));
    saveit->SetImageIndex(saved ? 33 : 45);
}

// Asks for a file and hands it to LoadFile, which does the checks and the messages. A cancelled
// dialog changes nothing.
void TFFTDISPLAY::LoadExecute() {
    FileDialogRequest r;
    r.Caption = LanguageText(196);
    r.Folder = fftFolder();
    r.Filter = LanguageText(194) + "|*.QFR|" + LanguageText(195) + "|*.QMR|" + LanguageText(194) +
               "|*.QLD";
    // Only the curves LoadFile takes are offered: the overlays' kind would list the live
    // analyser's band lists, which this window cannot show as its curve.
    r.Kind = kFileKindCurves;
    r.WithQld = true;
    controlsUpdating_ = true;
    const std::optional<std::string> file = RunOpenDialog(this, r);
    // Cleared before LoadFile runs, because LoadFile remembers the value it finds and puts that
    // one back at its end.
    controlsUpdating_ = false;
    if (file) LoadFile(*file);
}

// Reads a spectrum or a smoothed curve and makes it the window's own curve. The file's content,
// not its extension, is put to FindModeEX to choose the reader. Window state such as the header,
// rates and buttons is changed only once the read has succeeded with a positive sample rate; the
// result tells the caller whether that happened.
bool TFFTDISPLAY::LoadFile(const std::string& file) {
    // A repetition would replace the loaded curve with its next measurement.
    if (Arepeat && Arepeat->Checked()) ArepeatExecute();
    // The earlier value is kept rather than assuming false, so a caller that has already set the
    // flag still finds it set afterwards.
    const bool was = controlsUpdating_;
    controlsUpdating_ = true;
    bool ok = false;
    try {
        const int kind = FindModeEX(file);
        TMessInfo header = EmptyMessInfo();
        if (kind == kFileSpectrum || kind == kFileOldSpectrum || kind == kFileOldHeaderSpectrum) {
            // The reader fills a buffer of full size first, so a refused file or a bin count
            // outside 1 to kMaxShownBins leaves FFTSpectrum as it was.
            std::vector<TSpectrumBin> bins(kMaxShownBins);
            ok = LoadFFTNormal(file, header, bins) && header.Count > 0 &&
                 header.Count <= kMaxShownBins;
            if (ok) {
                // Only the bins the file really has are taken over. The resize then brings the
                // vector back to its fixed length of kMaxShownBins + 1, with default bins behind
                // the last real one.
                data_.FFTSpectrum.assign(bins.begin(), bins.begin() + header.Count);
                data_.FFTSpectrum.resize(kMaxShownBins + 1);
                // Emptied at the same fixed length, so no value of the curve shown before is left
                // in it. SaveTo takes its first BinCount entries from this vector.
                data_.MainSpectrum.assign(kMaxShownBins + 1, TPolar{});
            }
        } else if (kind == kFileSmoothed || kind == kFileOldSmoothed ||
                   kind == kFileOldHeaderSmoothed) {
            // Read into a local curve, so a failed read does not touch GridCurveWork.
            GridCurve points{};
            ok = LoadFFTSmooth(file, header, points);
            if (ok) data_.GridCurveWork = points;
        } else {
            // The readers report their own refusals; a file that is no curve at all is told here,
            // and a measurement of another kind with what it holds and what the window takes.
            std::string text = LanguageText(715);
            // When the file can be described, two lines are added: what it holds, and the two
            // kinds of content this window takes. Without a description the plain message stands
            // alone.
            if (const std::string holds = FileContentDescription(file); !holds.empty())
                text += platform::Concat("\r", LanguageText(3091), ": ", holds, "\r",
                                         LanguageText(3092), ": ", LanguageText(58), ", ",
                                         LanguageText(59));
            ShowTraceMessage(text, file, MessageIcon::Stop);
        }
        // The rate becomes DisplayRate and half of it may become the upper display limit, so a
        // header without a positive rate is refused here.
        ok = ok && header.SampleRate > 0;
        if (ok) {
            // The window's calibration switch is kept while the file's curve is shown.
            if (!data_.FromFile) {
                data_.ParkedCalibrated = data_.FFTMessInfo.Calibrated;
                data_.ParkedCalFile = data_.FFTMessInfo.CalFile;
            }
            data_.FFTMessInfo = header;
            fftFolder() = folderOf(file);
            data_.BinCount = header.Count;
            // A spectrum holds half as many bins as its transform has points, so 8192 bins give a
            // length of 16384. For the other data types the fixed grid length is used.
            data_.FFTLength = header.DataType == 1 ? 2 * header.Count : kGridCurveLength;
            data_.DisplayRate = header.SampleRate;
            // A header without a positive lower limit gets the initial limit, so the valid range
            // and the fit never start at zero or below.
            data_.ValidFromFreq =
                header.LowerFrequencyLimit > 0 ? header.LowerFrequencyLimit : kInitialValidFrom;
            data_.FitFromFreq = data_.ValidFromFreq;
            // The header counts data types from 1 and CurveKind from 0: type 1 becomes 0 and type
            // 2 becomes 1. The max keeps type 0 from wrapping round to 255 in the unsigned byte.
            data_.CurveKind = static_cast<std::uint8_t>(std::max(0, header.DataType - 1));
            data_.LastCurveKind = data_.CurveKind;
            data_.FromFile = true;
            data_.FileLevelCorrection = header.LevelCorrection;
            // A snapshot describes a measurement's set-up, which a loaded file does not have.
            if (LabSnap) LabSnap->SetEnabled(false);
            // findData answers -1 for a smoothing the box does not offer, and the first entry is
            // chosen instead. The header is then set from the box, so that the two agree even
            // after such a fallback.
            const int smoothing = cbSmooth->findData(header.Smoothing);
            cbSmooth->setCurrentIndex(smoothing >= 0 ? smoothing : 0);
            data_.FFTMessInfo.Smoothing = cbSmooth->currentData().toInt();
            // With automatic fitting, the frequency axis runs from the file's lower limit to half
            // its sample rate, for example up to 24000 at a rate of 48000.
            if (GlobalSettings().Reg.Autofit) {
                GlobalSettings().Anzeige.LowFFT = data_.ValidFromFreq;
                GlobalSettings().Anzeige.HighFFT = data_.DisplayRate / 2.0;
            }
            if (frame_) frame_->ShowDelayInfo(data_.FFTMessInfo);
            // The curve on show is identical to a file on disk, so it counts as saved from the
            // start.
            SaveButtonState(true);
            // Target 0 is the window's main curve, the one InfoExecute describes from FFTMessInfo,
            // so the selection moves to what was just loaded.
            selectedTrace_ = 0;
            // This has to follow the assignments above, since the header, bin count, kind and
            // smoothing of the new file must be in place before the shown curve is prepared from
            // them.
            PrepareDisplayCurve();
            MaxFQExecute();
            showMicItems(data_.CurveKind == 1);
            updateCompItems();
            showPrintItems(true);
            RequestRedraw(kFftRedrawBackgroundAndCurves);
            if (GetTraceUi().AddRecentFile)
                GetTraceUi().AddRecentFile(RecentFileList::FFTFiles, file);
        }
    } catch (...) {
        // Anything thrown while reading or taking over the file ends here as a logged error and a
        // false result, so the flag below is put back on this path too.
        ReportError("Load FFT file");
        ok = false;
    }
    controlsUpdating_ = was;
    return ok;
}

// Writes the shown curve in the form its data type asks for: type 1 as a spectrum, type 2 as a
// smoothed grid curve. With any other type nothing is written and the result is false.
bool TFFTDISPLAY::SaveTo(const std::string& file) {
    bool ok = false;
    // A copy, so that setting the count for the file does not alter the header of the curve on
    // show.
    TMessInfo header = data_.FFTMessInfo;
    if (header.DataType == 1) {
        header.Count = data_.BinCount;
        // The span covers BinCount entries, so MainSpectrum must hold at least that many. LoadFile
        // keeps to this by refusing larger counts and sizing the vector to kMaxShownBins + 1.
        ok =
            WriteFFTNormal(file, header,
                           std::span<const TSpectrumBin>(data_.MainSpectrum.data(),
                                                         static_cast<std::size_t>(data_.BinCount)));
    } else if (header.DataType == 2) {
        ok = SaveTraceFile(file, header, std::span<const TTracePoint>(data_.DisplayGridCurve));
    }
    if (ok) {
        fftFolder() = folderOf(file);
        SaveButtonState(true);
        // The file is entered in both lists, because a saved curve can be opened again either as
        // the window's curve or as its overlay.
        if (GetTraceUi().AddRecentFile) {
            GetTraceUi().AddRecentFile(RecentFileList::OverlayFiles, file);
            GetTraceUi().AddRecentFile(RecentFileList::FFTFiles, file);
        }
    }
    // Done whether or not the file could be written.
    PrepareDisplayCurve();
    RequestRedraw(kFftRedrawBackgroundAndCurves);
    return ok;
}

void TFFTDISPLAY::saveitExecute() {
    // Without a shown main curve there is nothing to save, so no dialog is opened.
    if (!data_.MainShown) return;
    FileDialogRequest r;
    r.Caption = LanguageText(2039);
    r.Folder = fftFolder();
    r.Filter = LanguageText(194) + "|*.QLD";
    r.DefaultExt = "QLD";
    r.AskOverwrite = GetTraceSettings().OPromt;
    controlsUpdating_ = true;
    int filter = 1;
    std::optional<std::string> file = RunSaveDialog(this, r, 1, filter);
    controlsUpdating_ = false;
    if (!file) return;
    // A name without a suffix gets one, so "room" becomes "room.QLD". A name such as "room.v2"
    // already has a suffix in Qt's sense and is kept as typed.
    if (QFileInfo(QString::fromStdString(*file)).suffix().isEmpty()) *file += ".QLD";
    SaveTo(*file);
}

// Exports the curve as text and tells the user about a lock timeout or a failure. The exporter's
// result code is also handed back, so a caller without interest in it may ignore it, as
// asciisaveExecute does.
int TFFTDISPLAY::ExportAsciiTo(const std::string& file) {
    // Set before the export is tried, so the next dialog starts in this folder even when the
    // export fails. SaveTo differs here and remembers the folder only after success.
    fftFolder() = folderOf(file);
    double offset = data_.FFTMessInfo.LevelOffset;
    // The fixed level comes on top of the measurement's own offset: an offset of 3 and a fixed
    // level of 94 export with 97.
    if (GetTraceSettings().AsciiFixedLevelOn) offset += GetTraceSettings().AsciiFixedLevel;
    const int r = ExportAscii(file, data_, offset);
    if (r == kExportLockTimeout) tellUser(LanguageText(279), LanguageText(2040));
    if (r == kExportFailed) tellUser(LanguageText(279), LanguageText(2041) + " " + file);
    return r;
}

void TFFTDISPLAY::asciisaveExecute() {
    if (!data_.MainShown) return;
    FileDialogRequest r;
    r.Caption = LanguageText(279);
    r.Folder = fftFolder();
    r.Filter = "FFT DATA EXPORT (*.FRD)|*.FRD|FFT DATA EXPORT(*.TXT)|*.TXT";
    r.DefaultExt = "FRD";
    r.AskOverwrite = GetTraceSettings().OPromt;
    int filter = 1;
    controlsUpdating_ = true;
    std::optional<std::string> file = RunSaveDialog(this, r, 1, filter);
    controlsUpdating_ = false;
    if (!file) return;
    // The dialog hands back the chosen filter in its last argument, counted from 1 in the order of
    // the filter text, so 2 stands for the TXT entry.
    if (QFileInfo(QString::fromStdString(*file)).suffix().isEmpty())
        *file += filter == 2 ? ".TXT" : ".FRD";
    ExportAsciiTo(*file);
}

// Saves the window's picture. The choice is asked for before the lock is taken, so the lock is not
// held while the user thinks.
void TFFTDISPLAY::Bitmap1Click() {
    const std::optional<PictureChoice> choice = RunPictureSaveDialog(this);
    if (!choice) return;
    platform::Mutex* lok2 = data_.Lok2Mutex.get();
    // If the mutex does not exist or is not acquired in time, the case is logged and no picture is
    // written.
    if (!lok2 || !platform::WaitForSingle(*lok2, kLok2PictureWaitMs).Acquired()) {
        ReportError("TO ZOR U2 3383");
        return;
    }
    // copy() makes a deep copy of the pixels, so the lock can be released at once. Adding the
    // scales and writing the file then work on the copy, without holding up other users of the
    // bitmap.
    const QImage plot = curveBitmap_.copy();
    lok2->Release();
    SavePicture(PictureWithScales(plot), *choice, "FFT");
}

QImage TFFTDISPLAY::PictureWithScales(const QImage& plot) const {
    // The picture as the window shows it: the level scale left of the plot, the phase scale
    // right of it and the frequency strip below.
    const int left = pbLeftScale->width();
    const int right = pbRight->width();
    // With scales 40 wide on both sides, a plot of 600 by 300 and a strip 30 high, the picture is
    // 680 by 330.
    QImage image(left + plot.width() + right, plot.height() + pbBottom->height(),
                 QImage::Format_RGB32);
    // The fill is needed because a new QImage has undefined pixels, and the areas below the two
    // side scales are not the frequency strip's starting place.
    image.fill(PlatformColour(FormScheme(fft_display_shared::currentScheme()).Color(23)));
    QPainter p(&image);
    // grab() renders the widget as it looks now, so this method belongs on the GUI thread.
    p.drawPixmap(0, 0, pbLeftScale->grab());
    p.drawImage(left, 0, plot);
    p.drawPixmap(left + plot.width(), 0, pbRight->grab());
    p.drawPixmap(left, plot.height(), pbBottom->grab());
    return image;
}

// Shows the file information of the selected trace. selectedTrace_ is a target number: 0 is the
// main curve, 10 the overlay, and the numbers without a case of their own are sorted out under
// default. A target that is empty, or not shown where that is asked for, opens no window.
void TFFTDISPLAY::InfoExecute() {
    if (!GetTraceUi().ShowFileInfo) return;
    controlsUpdating_ = true;
    switch (selectedTrace_) {
    case 0:
        if (data_.MainShown) GetTraceUi().ShowFileInfo(data_.FFTMessInfo, LanguageText(229));
        break;
    case 9:
        if (memTrace_->GetState() == 1) {
            TMessInfo h = memTrace_->GetInfo();
            GetTraceUi().ShowFileInfo(h, LanguageText(477));
        }
        break;
    case 10:
        // State 0 means that no overlay is loaded. A hidden overlay has another state and can
        // still be described, whereas the case above insists on state 1.
        if (overlayTrace_->GetState() != 0) {
            TMessInfo h = overlayTrace_->GetInfo();
            GetTraceUi().ShowFileInfo(h, "Overlay: " + h.Name.Get());
        }
        break;
    case 6:
        if (TTraceMan* manager = TraceMan()) {
            TMAINTRACE* main = manager->MainTrace();
            if (main && main->Status() != kSlotEmpty) {
                TMessInfo h = main->GetInfo();
                GetTraceUi().ShowFileInfo(h, main->DisplayName());
            }
        }
        break;
    case 29:
        if (TEQTrace* eq = PEQTrace(); eq && eq->IsShown()) {
            TMessInfo h = eq->GetInfo();
            GetTraceUi().ShowFileInfo(h, LanguageText(1140));
        }
        break;
    default:
        // The stored slots are tried first; slotOfTarget gives a positive number only for one of
        // them. The manager may be missing, so the slot pointer is checked before use.
        if (const int slot = slotOfTarget(selectedTrace_); slot > 0) {
            TTraceMan* manager = TraceMan();
            Ttrace* t = manager ? manager->Slot(slot) : nullptr;
            if (t && t->Status() != kSlotEmpty) {
                TMessInfo h = t->GetInfo();
                GetTraceUi().ShowFileInfo(h, " Trace " + std::to_string(slot) + ": " +
                                                 t->DisplayName());
            }
        } else if (selectedTrace_ >= 20 && selectedTrace_ <= 28) {
            // Targets 20 to 27 become quick traces 1 to 8, and 28 is the sum trace.
            TMemTrace* t = selectedTrace_ == 28 ? sumTrace_.get() : QuickTrace(selectedTrace_ - 19);
            if (t && t->GetState() != 0) {
                TMessInfo h = t->GetInfo();
                GetTraceUi().ShowFileInfo(h, t->GetDisplayName(false));
            }
        }
        break;
    }
    controlsUpdating_ = false;
}

// ---- overlay -----------------------------------------------------------------------------------

void TFFTDISPLAY::LiveOverlayExecute() {
    // The key and the label do what the item may do.
    if (LiveOverlay && !LiveOverlay->Enabled()) return;
    // With nothing loaded the item acts as a load command. After that, each use switches the
    // loaded overlay between shown and hidden without reading the file again.
    if (overlayTrace_->GetState() == 0) {
        LoadOverExecute();
    } else {
        if (overlayTrace_->IsShown())
            overlayTrace_->Hide();
        else
            overlayTrace_->Show();
        RequestRedraw(kFftRedrawBackgroundAndCurves);
    }
    updateOverlayControls();
}

void TFFTDISPLAY::LoadOverExecute() {
    if (Arepeat && Arepeat->Checked()) ArepeatExecute();
    FileDialogRequest r;
    r.Caption = LanguageText(197);
    r.Folder = fftFolder();
    r.Filter = LanguageText(194) + "|*.QFR|" + LanguageText(195) + "|*.QMR|" + LanguageText(194) +
               "|*.QLD";
    r.Kind = 2;
    r.WithQld = true;
    const std::optional<std::string> file = RunOpenDialog(this, r);
    // The overlay's file is read as a stored curve, whose reader tells no one.
    if (file && !LoadOverlay(*file)) ShowFileRefused(*file);
}

// Reads the file into the overlay trace and applies the window's own settings for inversion,
// colour and smoothing before showing it. If the reader refuses, folder, recent list and controls
// stay as they were and the caller has to tell the user.
bool TFFTDISPLAY::LoadOverlay(const std::string& file) {
    // The overlay is kept as a stored curve of its own, drawn like the other traces.
    if (overlayTrace_->LoadFromFile(file) != 0) return false;
    // Its label and hint name the file it came from, whatever path the file's header kept.
    overlayTrace_->SetFileName(file);
    // The switch holds for every overlay, whatever the file says.
    overlayTrace_->SetInverted(overlayFlipped_);
    fftFolder() = folderOf(file);
    // Colour 0 counts as not set and gets a default; a colour the trace already has is kept.
    if (overlayTrace_->GetColor() == 0) overlayTrace_->SetColor(0x00FFFF);
    // Kept within 0 to 15 because it has to fit the low four bits of overlaySmoothFlags_. A
    // negative value becomes 0.
    overlaySmoothingAsLoaded_ = std::clamp(overlayTrace_->GetSmoothing(), 0, 15);
    // Linked takes precedence and follows the main curve's smoothing. For as-loaded, just the
    // remembered value is renewed, since the trace already has the file's smoothing. Otherwise the
    // user's fixed choice in the low four bits is applied to the new file.
    if (overlaySmoothFlags_ & kOverlayLinked)
        overlayTrace_->SetSmoothing(std::max(0, data_.FFTMessInfo.Smoothing));
    else if (overlaySmoothFlags_ & kOverlayAsLoaded)
        overlaySmoothFlags_ = overlaySmoothingAsLoaded_ | kOverlayAsLoaded;
    else
        overlayTrace_->SetSmoothing(overlaySmoothFlags_ & 0x0F);
    // Shown before the controls are updated, because their look and the gain items depend on the
    // overlay's state being 1.
    overlayTrace_->Show();
    if (GetTraceUi().AddRecentFile) GetTraceUi().AddRecentFile(RecentFileList::OverlayFiles, file);
    updateOverlayControls();
    RequestRedraw(kFftRedrawBackgroundAndCurves);
    return true;
}

// overlaySmoothFlags_ holds a smoothing number in its low four bits and the linked or as-loaded
// mark above them. Choosing a mark that is already set takes it off and leaves the smoothing as a
// fixed choice; choosing the other mark replaces it, so the two are not set together here.
void TFFTDISPLAY::SetOverlaySmoothing(int choice) {
    const int low = overlaySmoothFlags_ & 0x0F;
    if (choice == kOverlayAsLoaded) {
        if (overlaySmoothFlags_ & kOverlayAsLoaded) {
            overlaySmoothFlags_ = low;
        } else {
            // With a file smoothing of 6, the low bits become 6 and the mark is added, so
            // switching the mark off later leaves 6 in force.
            overlaySmoothFlags_ = overlaySmoothingAsLoaded_ | kOverlayAsLoaded;
            overlayTrace_->SetSmoothing(overlaySmoothingAsLoaded_);
        }
    } else if (choice == kOverlayLinked) {
        if (overlaySmoothFlags_ & kOverlayLinked) {
            overlaySmoothFlags_ = low;
        } else {
            const int main = std::max(0, data_.FFTMessInfo.Smoothing);
            overlaySmoothFlags_ = main | kOverlayLinked;
            overlayTrace_->SetSmoothing(main);
        }
    } else {
        // A plain number drops both marks, which ends any link to the main curve or the file.
        overlaySmoothFlags_ = choice & 0x0F;
        overlayTrace_->SetSmoothing(overlaySmoothFlags_);
    }
    updateOverlayControls();
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

// Builds the hint from the overlay's name, an addition in brackets when it is inverted, the mark
// for as-loaded or linked, and last the name of the smoothing in use. A negative smoothing is
// named as 0.
std::string TFFTDISPLAY::OverlayHint() const {
    std::string h = overlayTrace_->GetDisplayName(false);
    h += overlayTrace_->GetInverted() ? " (" + LanguageText(1001) + "), " : ", ";
    h += LanguageText(160) + ": ";
    if (overlaySmoothFlags_ & kOverlayAsLoaded) h += LanguageText(469) + ", ";
    if (overlaySmoothFlags_ & kOverlayLinked) h += LanguageText(468) + ", ";
    return h + SmoothingName(std::max(0, overlayTrace_->GetSmoothing()));
}

void TFFTDISPLAY::aFlipOverExecute() {
    SetOverlayFlipped(!overlayFlipped_);
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

// Keeps the switch for overlays loaded later, since LoadOverlay reads overlayFlipped_, and applies
// it to the present one. It does not redraw; aFlipOverExecute asks for that itself.
void TFFTDISPLAY::SetOverlayFlipped(bool flipped) {
    overlayFlipped_ = flipped;
    overlayTrace_->SetInverted(flipped);
    for (TTBCustomItem* item : {aFlipOver, labFlipOver_})
        if (item) item->SetChecked(flipped);
    showOverlayState();
}

void TFFTDISPLAY::updateOverlayControls() {
    showOverlayState();
    // The gain can be edited only while the overlay is shown, so hiding it returns the value
    // editing to the range.
    if (overlayTrace_->GetState() != 1 && valueEditMode_ == kEditOverlayGain)
        SetValueEditMode(kEditRange);
}

void TFFTDISPLAY::showOverlayState() {
    if (!LiveOverlay) return;
    const int state = overlayTrace_->GetState();
    LiveOverlay->SetChecked(state == 1);
    // Three pictures tell the states apart: 5 for shown, 36 for nothing loaded and 37 for loaded
    // but hidden.
    LiveOverlay->SetImageIndex(state == 1 ? 5 : (state == 0 ? 36 : 37));
    // With nothing loaded the hint is the load dialog's caption, matching what a click then does.
    LiveOverlay->SetHint(state == 0 ? LanguageText(197) : OverlayHint());
    showOverlayGainItems();
}

void TFFTDISPLAY::showOverlayGainItems() {
    // The pointer is tested here, so without an overlay trace the gain items are simply hidden.
    const bool shown = overlayTrace_ && overlayTrace_->GetState() == 1;
    for (TTBCustomItem* item : overlayGainItems_)
        item->SetVisible(shown);
    // The laboratory style's presets are on its own toolbar.
    if (Laboverlaygain) Laboverlaygain->SetVisible(shown && toolbarMode_ == 1);
}

std::string TFFTDISPLAY::LineWidthHint(std::int32_t width) {
    return LanguageText(104) + ": " + std::to_string(width);
}

// Brings the overlay menus and switches in line with the global option. The menus disappear, while
// the toggles stay visible but disabled, which is what LiveOverlayExecute checks before it acts.
void TFFTDISPLAY::ApplyOverlayOption() {
    const bool on = GlobalSettings().Option.ShowOverlay;
    for (TTBCustomItem* menu : overlayMenus_)
        menu->SetVisible(on);
    for (TTBCustomItem* toggle : overlayToggles_)
        toggle->SetEnabled(on);
    if (labCalOver) labCalOver->SetVisible(on && toolbarMode_ == 1);
    // Without overlays on offer an overlay left shown could no longer be hidden: it is hidden
    // (and stays loaded for when they are offered again).
    if (!on && overlayTrace_->GetState() == 1) overlayTrace_->Hide();
}

// Moves the overlay's line to the next width and renews the hint on every item that shows it, so
// the menus and toolbars agree.
void TFFTDISPLAY::LinewoClick() {
    overlayLineWidth_ = nextWidth(overlayLineWidth_);
    for (TTBCustomItem* item : overlayWidthItems_)
        item->SetHint(LineWidthHint(overlayLineWidth_));
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

// The same step for the main curve, with a width of its own, so the two lines can differ.
void TFFTDISPLAY::LiniendickeClick() {
    mainLineWidth_ = nextWidth(mainLineWidth_);
    for (TTBCustomItem* item : mainWidthItems_)
        item->SetHint(LineWidthHint(mainLineWidth_));
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

} // namespace quorvel
