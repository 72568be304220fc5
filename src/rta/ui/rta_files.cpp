#include "rta/ui/rta_files.h"

#include "audio/output_signal.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/helpers.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/ui/picture_dialog.h"
#include "core/ui/small_dialogs.h"
#include "graphics/ui/paint_box32.h"
#include "platform/date_time.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/sync/waitable_object.h"
#include "rta/rta_engine.h"
#include "rta/rta_export.h"
#include "rta/rta_snapshots.h"
#include "rta/ui/rta_impulse_view.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_readouts.h"
#include "rta/ui/rta_spectra.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"
#include "traces/measurement_files.h"
#include "traces/mem_trace.h"
#include "traces/trace_csv.h"
#include "traces/trace_environment.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace quorvel {

namespace {

constexpr platform::TimeoutMs kExportWait = 10000;
// The data save dialog's title: what it saves, a measurement (193 is the picture's title).
constexpr int kSaveMeasurementText = 2039;
constexpr int kWaveSaveText = 209;
constexpr int kNotWrittenText = 39;
constexpr int kSilentResponseText = 4400;
constexpr int kNoResponseText = 5185;

// Holds the display and mutes the generator for the time of a dialog, and gives both back as
// they were on every way out.
class HoldAndMute {
public:
    explicit HoldAndMute(TRTA& owner)
        : owner_(owner), hold_(owner.Engine().Data().Held()), muted_(IsOutputMuted()) {
        owner_.SetHold(true);
        SetOutputMuted(true);
    }
    ~HoldAndMute() {
        SetOutputMuted(muted_);
        owner_.SetHold(hold_);
    }

private:
    TRTA& owner_;
    bool hold_;
    bool muted_;
};

// Which of the two shown input curves to save: 1 the measurement channel, 2 the reference, 0 when
// the user cancels. The choice is offered again next time.
int AskSideToSave(QWidget* owner) {
    TSideToSave dialog(owner);
    std::int32_t& stored = GlobalSettings().RTA.SideToSave;
    dialog.SetItemIndex(stored);
    if (dialog.exec() != QDialog::Accepted || dialog.ItemIndex() < 0) return 0;
    stored = dialog.ItemIndex();
    return stored + 1;
}

std::string Filter() {
    return LanguageText(1136) + " (*.TXT)|*.TXT|" + LanguageText(1137) + " (*.CSV)|*.CSV";
}

// An export that did not reach its file is said, under the export's own title.
void TellExportFailed(const std::string& text, int caption = 279) {
    MessageBoxRequest box;
    box.caption = LanguageText(caption);
    box.text = text;
    box.icon = MessageIcon::Warning;
    ShowMessageBox(box);
}

// A file the user chose that could not be written is said under the title of the dialog that
// chose it; nothing counts as saved then.
void TellNotWritten(int caption, const std::string& path, const std::string& why) {
    ReportError("RTA file not written: " + path + ", " + why);
    MessageBoxRequest box;
    box.caption = LanguageText(caption);
    box.text = LanguageText(kNotWrittenText) + "\r" + path;
    box.icon = MessageIcon::Warning;
    ShowMessageBox(box);
}

// Appends a double as the files store it: 8 bytes, little-endian.
void AppendLittleEndian(std::string& bytes, double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

} // namespace

TRTAFiles::TRTAFiles(TRTA& owner) : owner_(owner) {}

std::string TRTAFiles::FFTFolder() {
    return GetTraceSettings().TraceDir;
}

std::string TRTAFiles::TimeFileFolder() {
    return GlobalSettings().Dateien.TimeFiles;
}

TRTAFiles::~TRTAFiles() = default;

void TRTAFiles::ConnectCommands() {
    TRTAToolbars& bars = owner_.Toolbars();
    if (TTBCustomItem* item = bars.Item("aSaveAsASCII"))
        item->OnClick = [this](TTBCustomItem&) {
            try {
                aSaveAsASCIIExecute();
            } catch (...) {
                ReportError("Save as ASCII in RTA");
            }
        };
    const auto connect = [&](const char* name, std::function<void()> f) {
        if (TTBCustomItem* item = bars.Item(name))
            item->OnClick = [f = std::move(f), name](TTBCustomItem&) {
                try {
                    f();
                } catch (...) {
                    ReportError(std::string("RTA command ") + name);
                }
            };
    };
    connect("Saveit", [this] { SaveitExecute(); });
    connect("NormalSave1", [this] { SaveitExecute(); });
    connect("BitmapSave1", [this] { BitmapSave1Click(); });
    connect("aSaveSpectro", [this] { aSaveSpectroExecute(); });
    connect("aSaveIRasWave", [this] { aSaveIRasWaveExecute(); });
    if (TTBCustomItem* item = bars.Item("aImportCSV"))
        item->OnClick = [this](TTBCustomItem& i) {
            try {
                // The memory-trace menu that runs the item sets its tag; none means trace 1.
                if (i.Tag() >= 1 && i.Tag() <= 8) importTarget_ = i.Tag();
                aImportCSVExecute();
            } catch (...) {
                ReportError("Import CSV in RTA");
            }
        };
    // The memory-trace menu's import fills the trace whose menu it is.
    if (TTBCustomItem* item = bars.Item("tbImportCSV"))
        item->OnClick = [this](TTBCustomItem&) {
            try {
                importTarget_ = owner_.Traces().MenuTrace();
                aImportCSVExecute();
            } catch (...) {
                ReportError("Import CSV in RTA");
            }
        };
    // The readouts compare with the imported curves until the memory traces answer for them.
    TRTAReadouts& readouts = owner_.Readouts();
    auto previous = readouts.StoredTrace;
    readouts.StoredTrace = [this, previous](std::int32_t selected) -> const TMemTrace* {
        if (previous)
            if (const TMemTrace* t = previous(selected)) return t;
        return selected >= 20 && selected <= 27 ? slot(selected - 19) : nullptr;
    };
}

void TRTAFiles::aSaveAsASCIIExecute() {
    TRTAEngine& e = owner_.Engine();
    HoldAndMute hold(owner_);
    if (!GetTraceUi().SaveDialog) return;
    FileDialogRequest r;
    r.Caption = LanguageText(279);
    r.Folder = GetTraceSettings().TraceDir;
    r.Filter = Filter();
    r.DefaultExt = "TXT";
    r.AskOverwrite = true;
    int filter = 1;
    r.FilterIndex = &filter;
    const std::optional<std::string> chosen = GetTraceUi().SaveDialog(r);
    if (!chosen || chosen->empty()) return;
    // The chosen filter decides the format, whatever extension the name was given.
    const bool csv = filter == 2;
    const std::string path = ExportFileName(*chosen, csv);
    GetTraceSettings().TraceDir = platform::ExtractFileDir(path);
    const double fs = e.SampleRate();
    const TMessInfo info = e.Data().MessInfo();
    std::vector<std::string> lines;
    switch (e.RunningMode()) {
    case kModeTransfer: {
        CoherenceThresholds table{};
        std::copy(owner_.CoherenceThresholds().begin(), owner_.CoherenceThresholds().end(),
                  table.begin());
        const TGlobalSettings& g = GlobalSettings();
        const double ascii = g.Reg.ASCII2 ? g.Reg.ASCII1 : 0.0;
        lines = TransferExportLines(owner_.ExportedTransfer(), table,
                                    e.Settings().LevelOffsetTransfer + ascii, csv);
        break;
    }
    case kModeFFT: {
        // Both inputs shown: the reference curve when the cursor readout follows it.
        const bool both = (e.Program().levelChannels & 3) == 3;
        const bool reference =
            e.Program().levelChannels == 1 ||
            (both && owner_.Spectra().Readout().Value == 0.0 && e.Settings().CursorToPeakFFT);
        const AveragedSpectrum& s = owner_.Spectra().Curve(!reference);
        lines = SpectrumExportLines(std::span(s.curve).first(static_cast<std::size_t>(s.points)),
                                    fs, info.RefLevel, e.Settings().LevelOffsetFFT, csv);
        break;
    }
    case kModeImpedance:
        lines = ImpedanceExportLines(owner_.impedanceCurve_, fs, csv);
        break;
    case kModeImpulse: {
        const std::int32_t b = e.Settings().ImpulseSize;
        std::vector<double> block(static_cast<std::size_t>(b / 2));
        LiveAnalyserData& data = e.Data();
        if (!platform::WaitForSingle(data.NeedsData(), kExportWait).Acquired()) {
            ReportError("TO RTA ASCII");
            TellExportFailed(LanguageText(2040));
            return;
        }
        std::copy_n(data.blockBuffer1.begin(), std::min(block.size(), data.blockBuffer1.size()),
                    block.begin());
        data.NeedsData().Release();
        lines = ImpulseExportLines(block, b, fs, csv);
        break;
    }
    default:
        break; // the band modes and the mixed mode write an empty file
    }
    if (!WriteExportLines(path, lines)) {
        ReportError("Save as ASCII " + path);
        TellExportFailed(LanguageText(2041) + " " + path);
    } else {
        lastExport_ = path;
    }
    owner_.PostPaintRequest();
}

const TMemTrace* TRTAFiles::slot(std::int32_t n) const {
    if (memoryTrace)
        if (const TMemTrace* t = memoryTrace(n)) return t;
    if (n < 1 || n > 8) return nullptr;
    const TMemTrace* t = imported_[static_cast<std::size_t>(n - 1)].get();
    return t && t->GetState() > 0 ? t : nullptr;
}

void TRTAFiles::store(std::int32_t n, const TMemTrace& curve) {
    auto& t = imported_[static_cast<std::size_t>(n - 1)];
    if (!t) t = std::make_unique<TMemTrace>(n);
    t->Assign(false, &curve, false);
    t->SetName(curve.GetInfo().Name.Get());
    t->Show();
}

bool TRTAFiles::aImportCSVExecute() {
    const std::int32_t n = importTarget_;
    if (n < 1 || n > 8 || !GetTraceUi().OpenDialog) return false;
    FileDialogRequest r;
    r.Caption = LanguageText(1285);
    r.Folder = GetTraceSettings().TraceDir;
    r.Filter = LanguageText(1137) + "|*.csv";
    const std::optional<std::string> chosen = GetTraceUi().OpenDialog(r);
    if (!chosen || chosen->empty()) return false;
    const std::optional<TraceCsvContent> content = ReadTraceCsvFile(*chosen);
    const std::string name = TraceCsvName(*chosen);
    TMemTrace temporary(n);
    // A file without a single curve point imports nothing and leaves the trace as it was.
    const bool read = content && SetTraceFromCsv(temporary, name, *content);
    ReportTraceCsvImport(*chosen, content ? content->refused : 0, read);
    if (!read) return false;
    // Like a latch into a quick trace, an occupied trace is overwritten only when confirmed.
    if (slot(n)) {
        MessageBoxRequest ask;
        ask.caption = LanguageText(1146);
        ask.text = LanguageTextWithNumber(1147, n) + "\r\r" + LanguageText(1148);
        ask.icon = MessageIcon::Question;
        ask.buttons = MessageButtons::YesNo;
        ask.systemModal = true;
        if (ShowMessageBox(ask) != MessageAnswer::Yes) return false;
    }
    temporary.Show();
    // The program's memory trace n as a latch takes it: named, out of the sum, saved to its
    // file and stored in the project; without them the analyser keeps the curve itself.
    if (owner_.Traces().MemTrace(n)) {
        if (!owner_.Traces().StoreInMemTrace(n, temporary, name)) return false;
    } else {
        store(n, temporary);
    }
    owner_.PostPaintRequest();
    return true;
}

void TRTAFiles::SaveitExecute() {
    TRTAEngine& e = owner_.Engine();
    const std::int32_t mode = e.RunningMode();
    if (IsBandModeNumber(mode)) {
        BitmapSave1Click();
        return;
    }
    HoldAndMute hold(owner_);
    if (!GetTraceUi().SaveDialog) return;
    TMessInfo header = e.Data().MessInfo();
    header.Mode = kModeLive;
    header.DateTime = platform::Now();
    FileDialogRequest r;
    r.Caption = LanguageText(kSaveMeasurementText);
    r.DefaultExt = "QLD";
    r.AskOverwrite = true;
    const double fs = e.SampleRate();
    if (mode == kModeImpulse) {
        LiveAnalyserData& data = e.Data();
        // The response as it stands; nullopt when the live data stayed busy.
        const auto snapshot = [&]() -> std::optional<std::vector<double>> {
            if (!platform::WaitForSingle(data.NeedsData(), kExportWait).Acquired()) {
                ReportError("TO RTA SAVE");
                return std::nullopt;
            }
            std::vector<double> samples = owner_.ImpulseView().SnapshotLocked();
            data.NeedsData().Release();
            return samples;
        };
        // No response measured yet (or the data cleared): a file without samples would not
        // load again, so none is written, and the user is told why rather than left with a
        // save that did nothing. Asked before the file name, and again for what is taken.
        const auto tellNoResponse = [] {
            MessageBoxRequest box;
            box.caption = LanguageText(kSaveMeasurementText);
            box.text = LanguageText(kNoResponseText);
            box.icon = MessageIcon::Information;
            ShowMessageBox(box);
        };
        if (const auto before = snapshot(); before && before->empty()) {
            tellNoResponse();
            return;
        }
        r.Folder = GlobalSettings().Dateien.TimeFiles;
        r.Filter = LanguageText(992) + "|*.QLD";
        const std::optional<std::string> path = GetTraceUi().SaveDialog(r);
        if (!path || path->empty()) return;
        const std::optional<std::vector<double>> taken = snapshot();
        if (!taken) return;
        const std::vector<double>& samples = *taken;
        if (samples.empty()) {
            tellNoResponse();
            return;
        }
        header.DataType = kDataLiveImpulse;
        header.EvalDelay = 0;
        header.Count = static_cast<std::int32_t>(samples.size());
        header.RefLevel = TRTAImpulseView::kSnapshotPreRoll;
        header.SampleRate = static_cast<std::int32_t>(fs);
        PrepareFileHeader(header, *path);
        const MessInfoBytes head = SerializeMessInfo(header);
        std::string bytes(reinterpret_cast<const char*>(head.data()), head.size());
        bytes.reserve(head.size() + 8 * samples.size());
        for (double x : samples)
            AppendLittleEndian(bytes, x);
        std::error_code error;
        if (!platform::WriteFileAtomic(*path, bytes, error)) {
            TellNotWritten(kSaveMeasurementText, *path, error.message());
            return;
        }
        GlobalSettings().Dateien.TimeFiles = platform::ExtractFileDir(*path);
        lastExport_ = *path;
        return;
    }
    // With both inputs shown the FFT mode has two curves: the user says which one to save.
    bool reference = e.Program().levelChannels == 1;
    if (mode == kModeFFT && (e.Program().levelChannels & 3) == 3) {
        const int side = AskSideToSave(&owner_);
        if (side == 0) return;
        reference = side == 2;
    }
    r.Folder = GetTraceSettings().TraceDir;
    if (mode == kModeImpedance)
        r.Filter = LanguageText(925) + "|*.QLD";
    else if (mode == kModeTransfer)
        r.Filter = LanguageText(340) + "|*.QLD|" + LanguageText(195) + "|*.QLD";
    else
        r.Filter = LanguageText(195) + "|*.QLD";
    int filterIndex = 1;
    r.FilterIndex = &filterIndex;
    const std::optional<std::string> path = GetTraceUi().SaveDialog(r);
    if (!path || path->empty()) return;
    bool ok = false;
    if (mode == kModeTransfer && filterIndex == 2) {
        // The curve alone, as the file type chosen says.
        header.DataType = kDataSmoothed;
        std::vector<TTracePoint> curve;
        for (const TTransferPoint& p : owner_.TransferPoints())
            curve.push_back({p.freq, p.magDb, p.phase});
        ok = SaveTraceFile(*path, header, curve);
    } else if (mode == kModeTransfer) {
        // The band list keeps coherence and averaging counts with the curve.
        header.DataType = kDataBandList;
        const std::span<const TTransferPoint> points = owner_.TransferPoints();
        ok = SaveBandList(*path, header, points, static_cast<int>(points.size()) - 1);
    } else if (mode == kModeImpedance) {
        header.DataType = kDataImpedance;
        std::vector<TTracePoint> curve = owner_.impedanceCurve_;
        if (curve.empty() || curve.back().freq < fs / 2.0) curve.push_back({fs, 0.0, 0.0});
        ok = SaveTraceFile(*path, header, curve);
    } else {
        header.DataType = kDataSmoothed;
        const AveragedSpectrum& s = owner_.Spectra().Curve(!reference);
        std::vector<TTracePoint> curve(s.curve.begin(), s.curve.begin() + s.points);
        curve.push_back({fs, 0.0, 0.0});
        header.RefLevel = 1.0;
        ok = SaveTraceFile(*path, header, curve);
    }
    // The writer has told the user why a file was not written; it is offered nowhere.
    if (!ok) {
        ReportError("Save IT in RTA");
        return;
    }
    GetTraceSettings().TraceDir = platform::ExtractFileDir(*path);
    lastExport_ = *path;
    // An impedance curve is offered again among the impedance overlays, every other curve
    // among the overlays and the FFT files.
    if (GetTraceUi().AddRecentFile) {
        if (mode == kModeImpedance) {
            GetTraceUi().AddRecentFile(RecentFileList::MRUIMP, *path);
        } else {
            GetTraceUi().AddRecentFile(RecentFileList::OverlayFiles, *path);
            GetTraceUi().AddRecentFile(RecentFileList::FFTFiles, *path);
        }
    }
}

QImage TRTAFiles::ComposedPicture() {
    const QImage& main = owner_.ComposeBitmap();
    QWidget* left = owner_.pbSL;
    QWidget* bottom = owner_.pbSU;
    const int lw = left ? left->width() : 0;
    const int bh = bottom ? bottom->height() : 0;
    // The left scale centres its top label on the graph's top edge: the picture keeps a few
    // rows of the strip above the graph, so that the label is not cut in half.
    int top = 0;
    if (left) {
        const int above = left->height() - main.height() - bh;
        top = std::clamp((QFontMetrics(left->font()).height() + 1) / 2 + 1, 0, std::max(above, 0));
    }
    QImage picture(main.width() + lw, top + main.height() + bh, QImage::Format_ARGB32);
    picture.fill(owner_.SchemeColour(23));
    QPainter p(&picture);
    p.drawImage(lw, top, main);
    if (bottom) p.drawPixmap(lw, top + main.height(), bottom->grab());
    if (left) p.drawPixmap(0, top + main.height() + bh - left->height(), left->grab());
    if (owner_.pbSM && owner_.pbSM->isVisible())
        p.drawPixmap(lw, top + owner_.pbSM->y(), owner_.pbSM->grab());
    return picture;
}

void TRTAFiles::BitmapSave1Click() {
    const std::optional<PictureChoice> choice = RunPictureSaveDialog(&owner_);
    if (!choice) return;
    if (SavePicture(ComposedPicture(), *choice, "RTA")) lastExport_ = choice->fileName;
}

QImage TRTAFiles::SpectrogramPicture() {
    const TSpectrogram& s = owner_.Spectra().Spectrogram();
    const QImage& columns = owner_.Spectra().ColumnBitmap();
    QFont font = owner_.font();
    const QFontMetrics m(font);
    const auto width = [&](const std::string& t) {
        return m.horizontalAdvance(QString::fromStdString(t));
    };
    const ::quorvel::SpectrogramPicture layout = LayoutSpectrogramPicture(s, width);
    const int w = std::max<int>(1, static_cast<int>(layout.columns.size()));
    const int rows = columns.height();
    const int text = m.height();
    QImage picture(w, rows + 2 * text, QImage::Format_RGB32);
    picture.fill(owner_.SchemeColour(23));
    QPainter p(&picture);
    for (int x = 0; x < static_cast<int>(layout.columns.size()); ++x)
        p.drawImage(QRect(x, 0, 1, rows), columns, QRect(layout.columns[x], 0, 1, rows));
    const int labelRow = picture.height() - static_cast<int>(std::lround(1.8 * text));
    p.setFont(font);
    for (const SpectrogramLabel& l : layout.labels) {
        const QString t = QString::fromStdString(l.text);
        p.setPen(owner_.SchemeColour(24));
        p.drawText(l.x - m.horizontalAdvance(t) / 2, labelRow + m.ascent(), t);
        for (int y = 0; y < rows; y += 5)
            picture.setPixel(l.x, y, qRgb(255, 255, 255));
    }
    // The decade lines of 100 Hz, 1 kHz and 10 kHz.
    const double fs = owner_.Engine().SampleRate();
    const auto& curve = owner_.Spectra().Curve(true);
    int decade = 0;
    for (const double f : {100.0, 1000.0, 10000.0}) {
        int g = -1;
        for (int i = 0; i < curve.points; ++i)
            if (curve.curve[i].freq >= f) {
                g = i;
                break;
            }
        if (g < 0 || f >= fs / 2.0) continue;
        const int y = static_cast<int>(std::lround(rows - g * (rows - 1) / 309.0));
        const QString shown = decade == 0   ? QStringLiteral("100")
                              : decade == 1 ? QStringLiteral("1k")
                                            : QStringLiteral("10k");
        p.setPen(Qt::white);
        p.drawText(1, y - text / 2 + m.ascent(), shown);
        for (int x = m.horizontalAdvance(shown) + 3; x < w; x += 6)
            if (y >= 0 && y < picture.height()) picture.setPixel(x, y, qRgb(255, 255, 255));
        ++decade;
    }
    return picture;
}

void TRTAFiles::aSaveSpectroExecute() {
    if (owner_.Spectra().ColumnBitmap().isNull()) return;
    const QImage picture = SpectrogramPicture();
    const std::optional<PictureChoice> choice = RunPictureSaveDialog(&owner_);
    if (!choice) return;
    if (SavePicture(picture, *choice, "RTA")) lastExport_ = choice->fileName;
}

void TRTAFiles::aSaveIRasWaveExecute() {
    TRTAEngine& e = owner_.Engine();
    HoldAndMute hold(owner_);
    if (!GetTraceUi().SaveDialog) return;
    FileDialogRequest r;
    r.Caption = LanguageText(kWaveSaveText);
    r.Filter = LanguageText(208) + "|*.WAV|";
    r.Folder = GlobalSettings().Dateien.TimeFiles;
    r.DefaultExt = "WAV";
    r.AskOverwrite = true;
    const std::optional<std::string> path = GetTraceUi().SaveDialog(r);
    if (!path || path->empty()) return;
    LiveAnalyserData& data = e.Data();
    const std::int32_t b = e.Settings().ImpulseSize;
    std::vector<double> block(static_cast<std::size_t>(b / 2));
    if (!platform::WaitForSingle(data.NeedsData(), kExportWait).Acquired()) {
        TellExportFailed(LanguageText(2040), kWaveSaveText);
        return;
    }
    std::copy_n(data.blockBuffer1.begin(), std::min(block.size(), data.blockBuffer1.size()),
                block.begin());
    data.NeedsData().Release();
    const std::vector<std::int16_t> samples = WaveSamples16(block);
    if (samples.empty()) {
        // A silent response has no scale: nothing is written, and the user is told.
        MessageBoxRequest box;
        box.caption = LanguageText(kWaveSaveText);
        box.text = LanguageText(kSilentResponseText);
        box.icon = MessageIcon::Information;
        ShowMessageBox(box);
        return;
    }
    // The progress window, counted in samples, while the file is written.
    TFortschritt progress(&owner_);
    progress.SetCaption(
        QString::fromStdString(LanguageText(151) + ": " + platform::ExtractFileName(*path)));
    progress.SetMaximum(static_cast<int>(samples.size()));
    progress.adjustSize();
    if (const QScreen* screen = progress.screen())
        progress.move(screen->availableGeometry().center() - progress.rect().center());
    progress.show();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The file is composed whole and then replaces the chosen one: a file that cannot be written
    // leaves the one there as it was.
    const auto header =
        BuildWaveHeader(e.SampleRate(), static_cast<std::int64_t>(samples.size()), 1, 16, 0);
    std::error_code error;
    bool written = false;
    if (header) {
        std::string bytes(reinterpret_cast<const char*>(header->data()), header->size());
        bytes.reserve(header->size() + 2 * samples.size());
        int count = 0;
        for (std::int16_t v : samples) {
            const auto u = static_cast<std::uint16_t>(v);
            bytes.push_back(static_cast<char>(u & 0xFF));
            bytes.push_back(static_cast<char>(u >> 8));
            if (++count % 1024 == 0) progress.SetPosition(count);
        }
        progress.SetPosition(count);
        written = platform::WriteFileAtomic(*path, bytes, error);
    }
    progress.hide();
    if (!written) {
        TellNotWritten(kWaveSaveText, *path, header ? error.message() : "no valid header");
        return;
    }
    GlobalSettings().Dateien.TimeFiles = platform::ExtractFileDir(*path);
    lastExport_ = *path;
}

} // namespace quorvel
