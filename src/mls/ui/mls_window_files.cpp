// The MLS window's time files: loading a record from a ".QTF", ".WAV" or ".QLD" file (or a raw
// WAVE recording through the raw loader), the second response, and saving the record as a time
// file, a WAVE file, a ".PXD" text or a picture.

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/mru_list.h"
#include "core/ui/picture_dialog.h"
#include "core/ui/small_dialogs.h"
#include "dsp/mls.h"
#include "dsp/phase_compensation.h"
#include "mls/time_files.h"
#include "mls/ui/dirty_load.h"
#include "mls/ui/mls_window.h"
#include "platform/date_time.h"
#include "platform/paths.h"
#include "platform/sync/mutex.h"
#include "toolbars/tb_mru_item.h"
#include "traces/file_open_kinds.h"
#include "traces/measurement_files.h"
#include "traces/trace_environment.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace quorvel {

namespace {

// "The measurement could not be saved."; "No impulse response has been measured yet: nothing
// was saved."
constexpr int kTextSaveFailed = 40;
constexpr int kTextNothingToSave = 5185;

// "text|*.A|text|*.B" as the file dialog's filter list ("text (*.A)").
QStringList dialogFilters(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << QString::fromStdString(
            DialogFilterName(parts[i].toStdString(), SplitMasks(parts[i + 1].toStdString())));
    return out;
}

// The program's own file dialog while no other is installed; the filter index counts from 1.
std::optional<std::string> fallbackOpen(QWidget* parent, const std::string& caption,
                                        const std::string& filter, const std::string& folder,
                                        int& filterIndex) {
    const QStringList filters = dialogFilters(filter);
    QString selected;
    const QString file = QFileDialog::getOpenFileName(
        parent, QString::fromStdString(caption), QString::fromStdString(folder),
        filters.join(QStringLiteral(";;")), &selected, QFileDialog::DontUseNativeDialog);
    if (file.isEmpty()) return std::nullopt;
    filterIndex = static_cast<int>(filters.indexOf(selected)) + 1;
    return file.toStdString();
}

std::string timeFileFolder() {
    return GlobalSettings().Dateien.TimeFiles;
}

void rememberFolder(const std::string& file) {
    GlobalSettings().Dateien.TimeFiles = platform::ExtractFileDir(file);
}

// The progress window of a time file's load or save, from the start of the operation until it
// is done (then full), counted in bytes.
class FileProgress {
public:
    FileProgress(QWidget* owner, const std::string& fileName, std::int64_t bytes)
        : window_(owner), bytes_(static_cast<int>(std::clamp<std::int64_t>(bytes, 0, 1 << 30))) {
        window_.SetCaption(QString::fromStdString(platform::ExtractFileName(fileName)));
        window_.SetMaximum(bytes_);
        window_.adjustSize();
        if (const QScreen* screen = window_.screen())
            window_.move(screen->availableGeometry().center() - window_.rect().center());
        window_.show();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    ~FileProgress() { window_.hide(); }
    void Done() {
        window_.SetPosition(bytes_);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

private:
    TFortschritt window_;
    int bytes_;
};

std::int64_t fileBytes(const std::string& fileName) {
    std::error_code error;
    const auto size = std::filesystem::file_size(platform::NativePath(fileName), error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

// Panel 6 shows a file name without its extension, long ones cut at the front.
std::string shortName(const std::string& fileName) {
    std::string name = platform::ExtractFileName(fileName);
    if (name.size() > 4) name.resize(name.size() - 4);
    if (name.size() > 26) name = ".." + name.substr(name.size() - 24);
    return name;
}

} // namespace

std::int32_t TMLS::recordLength() const {
    return IRDisplay_.HasData() ? IRDisplay_.Length() : 0;
}

bool TMLS::showFileRefusal(int text, int caption, const std::string& name) {
    // Two-part texts (378/379, 14/15 ...) show both lines under the file's name; 1127 is shown
    // with the name under its caption 298, 648 with the name after it.
    std::string t = LanguageText(text);
    std::string c = name;
    if (text == 648)
        t += name;
    else if (text == 1127)
        t += "\r" + name, c = LanguageText(caption);
    else if (caption > 0)
        t += "\r" + LanguageText(caption);
    return showFileText(t, c);
}

bool TMLS::refuseTimeFile(const std::string& fileName, TimeFileStatus status,
                          std::string_view logTag) {
    // A file that holds something else is the user's pick, not a fault of the program: it is
    // told, and logged only when reading it failed.
    if (status == TimeFileStatus::ReadFailed) ReportError(std::string(logTag) + fileName);
    if (status != TimeFileStatus::NotTime) {
        const TTimeFileTexts texts = TimeFileStatusTexts(status);
        return showFileRefusal(texts.Text, texts.Caption, fileName);
    }
    std::string text = LanguageText(715);
    if (const std::string holds = FileContentDescription(fileName); !holds.empty())
        text += "\r" + LanguageText(3091) + ": " + holds + "\r" + LanguageText(3092) + ": " +
                LanguageText(187);
    return showFileText(text, fileName);
}

bool TMLS::showFileText(const std::string& t, const std::string& c) {
    if (showFileMessage) {
        showFileMessage(t, c);
    } else {
        MessageBoxRequest r;
        r.caption = c;
        r.text = t;
        r.icon = MessageIcon::Information;
        ShowMessageBox(r);
    }
    return false;
}

bool TMLS::LoadTimeFile(const std::string& fileName, int kind) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FileProgress progress(this, fileName, fileBytes(fileName));
    const TTimeFileRead read = ReadTimeFile(
        fileName, kind, CurrentMessInfo_.Resolution > 0 ? CurrentMessInfo_.Resolution : 24,
        platform::Now());
    progress.Done();
    QApplication::restoreOverrideCursor();
    if (read.Status != TimeFileStatus::Ok) {
        // The record and its header stay as they were: a refused file changes nothing.
        return refuseTimeFile(fileName, read.Status,
                              kind == kTimeFileWav ? "Loading Wave File "
                                                   : "Time Fileopen Mode 1/3: ");
    }
    try {
        std::vector<double>& buffer = TMlsMeasurement::SharedBuffers().IRBuffer;
        {
            platform::MutexHold hold(&bufferLock(), 1000);
            if (!hold.held()) {
                ReportError("TO Time Fileopen");
                return false;
            }
            std::copy(read.Samples.begin(), read.Samples.end(), buffer.begin());
            std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(read.Samples.size()),
                      buffer.end(), 0.0);
        }
        const std::uint8_t shape = CurrentMessInfo_.WindowShape;
        CurrentMessInfo_ = read.Header;
        if (kind != kTimeFileQld) CurrentMessInfo_.WindowShape = shape;
        rememberFolder(fileName);
        afterRecordLoaded();
        panelFileName_ = shortName(fileName);
        Panel6->setText(QString::fromStdString(panelFileName_));
        return true;
    } catch (...) {
        ReportError("Checks nach Timefileload");
        return false;
    }
}

void TMLS::afterRecordLoaded() {
    const std::int32_t n = CurrentMessInfo_.Count;
    if (RightBorder_ >= n) {
        LeftBorder_ = 1;
        RightBorder_ = std::min(1024, std::max(2, n - 1));
        SetWindowEditable(true, true);
    }
    TMessInfo header = CurrentMessInfo_;
    header.DataType = kDataTimeSignal;
    IRDisplay_.SetData(TMlsMeasurement::SharedBuffers().IRBuffer, header, &bufferLock());
    // A file tells no sweep's band: its curve is smoothed over the whole grid.
    IRDisplay_.SetStimulusBand(0.0, 0.0);
    if (IRDisplay_.HasData()) {
        CurrentMessInfo_.Delay = IRDisplay_.PeakIndex() - kIRPreRoll;
        CurrentMessInfo_.Inverted = IRDisplay_.Polarity() ? 0 : 1;
    }
    CurrentMessInfo_.DataType = kDataTimeSignal;
    CurrentMessInfo_.EvalDelay = LeftBorder_ - kIRPreRoll;
    Cursor_ = std::clamp(Cursor_, 0, std::max(0, n - 1));
    IRDisplay_.SetEdgeShape(aShowRE->isChecked() && roundEdge_ ? CurrentMessInfo_.WindowShape : 0);
    enableEvaluation();
    requestPaint();
}

bool TMLS::OpenTimeFile(const std::string& fileName) {
    if (!platform::FileExists(fileName)) return showFileRefusal(1127, 298, fileName);
    const int kind = TimeFileKind(fileName);
    if (kind == kTimeFileNone) {
        if (timeFiles_) timeFiles_->Remove(fileName);
        return showFileRefusal(648, 0, fileName);
    }
    return LoadTimeFile(fileName, kind);
}

void TMLS::addRecent(TTBMRUList* list, const std::string& fileName) {
    if (list) list->Add(fileName);
}

void TMLS::restoreRecentClicks() {
    if (timeFiles_) timeFiles_->OnClick = std::move(keptTimeClick_);
    if (secondFiles_) secondFiles_->OnClick = std::move(keptSecondClick_);
    keptTimeClick_ = nullptr;
    keptSecondClick_ = nullptr;
}

void TMLS::SetRecentLists(TTBMRUList* timeFiles, TTBMRUSource* timeMenu, TTBMRUList* secondFiles,
                          TTBMRUSource* secondMenu) {
    // The lists are the main window's, and so is what a click does while no MLS window is open:
    // that is kept and handed back when the window lets go of the lists.
    restoreRecentClicks();
    const auto attach = [](TTBMRUList* list, TTBMRUList::ClickEvent& kept,
                           TTBMRUList::ClickEvent click) {
        if (!list) return;
        kept = std::move(list->OnClick);
        list->OnClick = std::move(click);
    };
    timeFiles_ = timeFiles;
    secondFiles_ = secondFiles;
    attach(timeFiles_, keptTimeClick_, [this](TTBMRUList&, const std::string& file) {
        if (!measurementActive_ && !OsziRunning()) OpenTimeFile(file);
    });
    attach(secondFiles_, keptSecondClick_,
           [this](TTBMRUList&, const std::string& file) { LoadSecondIR(file, false); });
    const auto link = [](TTBMRUSource* source, std::unique_ptr<TTBMRUListMenu>& menu,
                         const std::vector<TTBMRUListItem*>& items) {
        for (TTBMRUListItem* item : items)
            item->SetMRUList(nullptr);
        menu.reset();
        if (!source) return;
        menu = std::make_unique<TTBMRUListMenu>(*source);
        for (TTBMRUListItem* item : items)
            item->SetMRUList(menu.get());
    };
    link(timeMenu, timeFilesMenu_, timeFilesItems_);
    link(secondMenu, secondFilesMenu_, secondFilesItems_);
}

// The open dialog for time files (the test's hook, the program's dialog, or Qt's own).
std::optional<std::string> TMLS::askTimeFile(const std::string& caption, const std::string& filter,
                                             int& filterIndex, bool withQld,
                                             const std::string& status) {
    if (askOpenTimeFile) return askOpenTimeFile(caption, filter, timeFileFolder(), filterIndex);
    if (GetTraceUi().OpenDialog) {
        FileDialogRequest r;
        r.Caption = caption;
        r.Folder = timeFileFolder();
        r.Filter = filter;
        r.WithQld = withQld;
        r.Status = status;
        r.FilterIndex = &filterIndex;
        return GetTraceUi().OpenDialog(r);
    }
    return fallbackOpen(this, caption, filter, timeFileFolder(), filterIndex);
}

void TMLS::LOADTIMEFILE1Click(bool rawOnly) {
    if (measurementActive_ || OsziRunning()) return;
    int filterIndex = 1;
    // The time files list the program's own ".QLD" beside the older ".QTF".
    const std::string filter = rawOnly ? LanguageText(535) + "|*.WAV"
                                       : LanguageText(207) + "|*.QTF;*.QLD|" + LanguageText(208) +
                                             "|*.WAV|" + LanguageText(535) + "|*.WAV";
    // The raw loader reads WAVE files only: its dialog lists nothing else, and says so.
    const std::optional<std::string> chosen =
        rawOnly ? askTimeFile(LanguageText(2110), filter, filterIndex, false, LanguageText(535))
                : askTimeFile(LanguageText(206), filter, filterIndex);
    if (!chosen || chosen->empty()) return;
    // The third filter (or the raw item) is the raw loader's.
    constexpr int kRawWaveFilter = 3;
    if (rawOnly || filterIndex == kRawWaveFilter) {
        // The raw loader reads a recording of one period; it is deconvolved here.
        TDirtyLoad loader(this);
        // A file that is no WAVE is refused with the load-failure box, not dropped silently.
        if (!loader.Open(*chosen)) {
            showFileRefusal(715, 0, *chosen);
            return;
        }
        if (loader.exec() != QDialog::Accepted) return;
        DeconvolveRawRecord(loader.Samples());
        return;
    }
    if (OpenTimeFile(*chosen)) {
        addRecent(timeFiles_, *chosen);
        addRecent(secondFiles_, *chosen);
    }
}

bool TMLS::DeconvolveRawRecord(std::span<const double> record) {
    const std::size_t n = record.size();
    if (n < 4096 || (n & (n - 1)) != 0 || n > kMaxTimeFileSamples) return false;
    const std::vector<double> rotated = RotateRawRecord(record);
    std::vector<double>& buffer = TMlsMeasurement::SharedBuffers().IRBuffer;
    std::vector<double>& deconv = TMlsMeasurement::SharedBuffers().Deconv;
    {
        platform::MutexHold hold(&bufferLock(), 1000);
        if (!hold.held()) return false;
        std::copy(rotated.begin(), rotated.end(), deconv.begin());
        const auto order = static_cast<std::uint32_t>(std::lround(std::log2(double(n))));
        std::fill(buffer.begin(), buffer.end(), 0.0);
        if (!MlsDeconvolve(order, std::span<const double>(deconv.data(), n),
                           std::span<double>(buffer.data(), n)))
            return false;
    }
    CurrentMessInfo_.Count = static_cast<std::int32_t>(n);
    CurrentMessInfo_.SampleRate = sampleRate_;
    CurrentMessInfo_.DataType = kDataTimeSignal;
    CurrentMessInfo_.DateTime = platform::Now();
    afterRecordLoaded();
    return true;
}

bool TMLS::SaveTimeFile(int kind, const std::string& fileName) {
    // A save that writes nothing says so.
    if (!IRDisplay_.HasData()) return showFileText(LanguageText(kTextNothingToSave), fileName);
    if (!ExportsAllowed()) return showFileRefusal(kTextSaveFailed, 0, fileName);
    bool ok = false;
    try {
        // What is saved is the response on screen: the record the display holds (the
        // oscilloscope may have used the buffer since).
        const std::vector<double> samples = IRDisplay_.Samples();
        const auto n =
            static_cast<std::int32_t>(std::min<std::size_t>(samples.size(), kMaxTimeFileSamples));
        if (static_cast<std::int32_t>(samples.size()) == n && n > 0) {
            // Counted in the record's samples (what is written differs by kind).
            FileProgress progress(this, fileName, static_cast<std::int64_t>(n) * 8);
            CurrentMessInfo_.DataType = kDataTimeSignal;
            switch (kind) {
            case 1: {
                CurrentMessInfo_.Count = n;
                // The file's name and, where the user asked for it, the information dialog.
                PrepareFileHeader(CurrentMessInfo_, fileName);
                CurrentMessInfo_.EvalDelay = LeftBorder_ - kIRPreRoll;
                CurrentMessInfo_.RefLevel = 200.0;
                ok = SaveTimeQld(fileName, CurrentMessInfo_, samples);
                if (!ok) ReportError("Saving Timefile: " + fileName);
                break;
            }
            case 2:
                ok = SaveTimeWave(fileName, samples, CurrentMessInfo_.SampleRate);
                if (!ok) ReportError("Saving Timefile II:" + fileName);
                break;
            case 3:
                ok = ExportPxd(CurrentMessInfo_.Resolution, n, CurrentMessInfo_.SampleRate,
                               fileName, samples, "Test Export", platform::Now()) == 0;
                break;
            case 4: {
                // A correction for signals of the record's length at its rate; Build refuses
                // lengths that are no power of two. The program's correction takes it, so that
                // a measurement using this file (by name) applies what was saved.
                TComplexCorr& correction = ComplexCorr();
                ok = correction.Build(samples, n, CurrentMessInfo_.SampleRate) &&
                     correction.SaveToFile(fileName, CurrentMessInfo_);
                break;
            }
            default:
                break;
            }
            progress.Done();
        }
    } catch (...) {
        ok = false;
    }
    if (!ok) return showFileRefusal(kTextSaveFailed, 0, fileName);
    if (kind == 4) {
        GlobalSettings().Dateien.LastCalDir = platform::ExtractFileDir(fileName);
    } else {
        rememberFolder(fileName);
    }
    // Only what loads again as a response joins the lists (a text export or a correction
    // file would fail there).
    if (kind == 1 || kind == 2) {
        addRecent(timeFiles_, fileName);
        addRecent(secondFiles_, fileName);
    }
    return true;
}

namespace {
// Each save item's dialog: its caption is the item's own, so that caption, filter and the
// format written are one choice.
struct SaveKind {
    int kind;
    int caption;
    int text;
    const char* mask;
    const char* ext;
};
constexpr SaveKind kSaveKinds[] = {{1, 151, 207, "|*.QLD", "QLD"},
                                   {2, 209, 208, "|*.WAV", "WAV"},
                                   {3, 520, 520, "|*.PXD", "PXD"},
                                   {4, 2603, 734, "|*.QLD", "QLD"}};
} // namespace

static void runSave(TMLS& window, int index) {
    const SaveKind& k = kSaveKinds[index];
    const std::string filter = LanguageText(k.text) + k.mask;
    // Corrections go to the calibration folder.
    const std::string folder = k.kind == 4 ? GlobalSettings().Dateien.LastCalDir : timeFileFolder();
    std::optional<std::string> chosen;
    if (window.askSaveTimeFile) {
        chosen = window.askSaveTimeFile(filter, k.ext, folder);
    } else if (GetTraceUi().SaveDialog) {
        FileDialogRequest r;
        r.Caption = LanguageText(k.caption);
        r.Folder = folder;
        r.Filter = filter;
        r.DefaultExt = k.ext;
        r.AskOverwrite = true;
        chosen = GetTraceUi().SaveDialog(r);
    } else {
        const QString file = QFileDialog::getSaveFileName(
            &window, QString::fromStdString(LanguageText(k.caption)),
            QString::fromStdString(folder), dialogFilters(filter).join(";;"), nullptr,
            QFileDialog::DontUseNativeDialog);
        if (!file.isEmpty()) {
            std::string name = file.toStdString();
            if (platform::ExtractFileExt(name).empty()) name += std::string(".") + k.ext;
            chosen = name;
        }
    }
    if (chosen && !chosen->empty()) window.SaveTimeFile(k.kind, *chosen);
}

void TMLS::aSaveNormalExecute() {
    if (ExportsAllowed()) runSave(*this, 0);
}

void TMLS::aSaveAsWaveExecute() {
    if (ExportsAllowed()) runSave(*this, 1);
}

void TMLS::aSaveAsPXDExecute() {
    if (ExportsAllowed()) runSave(*this, 2);
}

void TMLS::aSaveComplexExecute() {
    if (ExportsAllowed()) runSave(*this, 3);
}

bool TMLS::LoadSecondIR(const std::string& fileName, bool fromDialog) {
    TIRDisplay& latch = IRDisplayLatch();
    bool ok = false;
    try {
        FileProgress progress(this, fileName, fileBytes(fileName));
        ok = latch.LoadFile(fileName);
        progress.Done();
    } catch (...) {
        latch.Reset();
        ReportError("Load Second IR from MRU: " + fileName);
    }
    if (!ok) {
        refreshShowLatch();
        if (!fromDialog) {
            if (secondFiles_) secondFiles_->Remove(fileName);
            return showFileRefusal(648, 0, fileName);
        }
        // What the time-file reader says of the file tells a file of another kind from one that
        // could not be read.
        const TimeFileStatus status =
            ReadTimeFile(fileName, TimeFileKind(fileName), 24, platform::Now()).Status;
        if (status == TimeFileStatus::Ok || status == TimeFileStatus::ReadFailed) {
            ReportError("Open second IR: " + fileName);
            return showFileRefusal(715, 0, fileName);
        }
        return refuseTimeFile(fileName, status, {});
    }
    rememberFolder(fileName);
    if (fromDialog) {
        addRecent(timeFiles_, fileName);
        addRecent(secondFiles_, fileName);
    }
    secondShown_ = true;
    latch.SetVisibleFlag(true);
    refreshShowLatch();
    requestPaint();
    return true;
}

void TMLS::aLoadIR2Execute() {
    int filterIndex = 1;
    const std::string filter = LanguageText(207) + "|*.QTF|" + LanguageText(208) + "|*.WAV";
    const std::optional<std::string> chosen = askTimeFile(LanguageText(2106), filter, filterIndex);
    if (chosen && !chosen->empty()) LoadSecondIR(*chosen, true);
}

void TMLS::AssignToLatch() {
    if (!IRDisplay_.HasData()) return;
    TMessInfo header = CurrentMessInfo_;
    header.DataType = kDataTimeSignal;
    header.Count = IRDisplay_.Length();
    // As the main display shows it: its edge shape and its scale.
    const TMessInfo shown = IRDisplay_.GetHeader();
    header.WindowShape = shown.WindowShape;
    header.EdgeWindowApplied = shown.EdgeWindowApplied;
    header.Flags = (header.Flags & 0xFFu) | (shown.Flags & ~0xFFu);
    IRDisplayLatch().SetData(TMlsMeasurement::SharedBuffers().IRBuffer, header, &bufferLock());
    IRDisplayLatch().SetCaption(IRDisplay_.GetHeader().Name.Get());
    IRDisplayLatch().SetVisibleFlag(true);
    secondShown_ = IRDisplayLatch().HasData();
    refreshShowLatch();
    requestPaint();
}

void TMLS::HideSecondIR() {
    secondShown_ = !secondShown_ && IRDisplayLatch().HasData();
    IRDisplayLatch().SetVisibleFlag(secondShown_);
    if (!secondShown_) PeakSource = 0;
    pBTop32->update();
}

void TMLS::aSaveToPicExecute() {
    const std::optional<PictureChoice> choice = RunPictureSaveDialog(this);
    if (!choice) return;
    const int width = pBLeft->width() + pBTop32->width() + pbRight->width();
    const int height = pBTop32->height() + pbMiddle->height();
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.drawPixmap(0, 0, pBLeft->grab());
    p.drawPixmap(pBLeft->width(), 0, pBTop32->grab());
    p.drawPixmap(pBLeft->width() + pBTop32->width(), 0, pbRight->grab());
    p.drawPixmap(pBLeft->width(), pBTop32->height(), pbMiddle->grab());
    p.end();
    SavePicture(image, *choice, "MLS");
}

} // namespace quorvel
