#include "rta/ui/rta_files.h"

#include "audio/output_signal.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "platform/paths.h"
#include "platform/sync/waitable_object.h"
#include "rta/rta_engine.h"
#include "rta/rta_export.h"
#include "rta/ui/rta_readouts.h"
#include "rta/ui/rta_spectra.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"
#include "traces/mem_trace.h"
#include "traces/trace_environment.h"

#include <cstdio>

namespace quorvel {

namespace {

constexpr platform::TimeoutMs kExportWait = 10000;

// Holds the display and mutes the generator for the time of a dialog, and gives both back as
// they were on every way out.
class HoldAndMute {
public:
    explicit HoldAndMute(TRTA& owner)
        : owner_(owner), hold_(owner.Engine().Data().hold.load()), muted_(IsOutputMuted()) {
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

std::string Filter() {
    return LanguageText(1136) + " (*.TXT)|*.TXT|" + LanguageText(1137) + " (*.CSV)|*.CSV";
}

} // namespace

TRTAFiles::TRTAFiles(TRTA& owner) : owner_(owner) {}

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
    if (TTBCustomItem* item = bars.Item("aImportCSV"))
        item->OnClick = [this](TTBCustomItem& i) {
            try {
                // The memory-trace menu that runs the item sets its tag; none means trace 1.
                if (i.HelpContext() >= 1 && i.HelpContext() <= 8) importTarget_ = i.HelpContext();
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
    r.Folder = fftFolder_;
    r.Filter = Filter();
    r.DefaultExt = "TXT";
    r.AskOverwrite = true;
    const std::optional<std::string> chosen = GetTraceUi().SaveDialog(r);
    if (!chosen || chosen->empty()) return;
    // The dialog gives the name only: its extension decides the format.
    const bool csv = IsCsvName(*chosen);
    const std::string path = ExportFileName(*chosen, csv);
    fftFolder_ = platform::ExtractFilePath(path);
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
        lines = TransferExportLines(owner_.TransferPoints(), table,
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
    if (!WriteExportLines(path, lines)) ReportError("Save as ASCII " + path);
    lastExport_ = path;
    owner_.PostPaintRequest();
}

const TMemTrace* TRTAFiles::slot(std::int32_t n) const {
    if (memoryTrace) return memoryTrace(n);
    if (n < 1 || n > 8) return nullptr;
    const TMemTrace* t = imported_[static_cast<std::size_t>(n - 1)].get();
    return t && t->GetState() > 0 ? t : nullptr;
}

void TRTAFiles::store(std::int32_t n, const TMemTrace& curve) {
    if (storeMemoryTrace) {
        storeMemoryTrace(n, curve);
        return;
    }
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
    r.Folder = fftFolder_;
    r.Filter = LanguageText(1137) + "|*.csv";
    const std::optional<std::string> chosen = GetTraceUi().OpenDialog(r);
    if (!chosen || chosen->empty()) return false;
    const std::optional<std::vector<TTracePoint>> points = ReadTraceCsv(*chosen);
    // A file without a single curve point imports nothing and leaves the trace as it was.
    if (!points || points->empty()) {
        ShowMessage(LanguageText(1137) + ": " + platform::ExtractFileName(*chosen));
        return false;
    }
    TMemTrace temporary(n);
    std::string name = platform::ChangeFileExt(platform::ExtractFileName(*chosen), "");
    temporary.SetFromPoints(name, *points, static_cast<int>(points->size()) - 1);
    // Like a latch into a quick trace, an occupied trace is overwritten only when confirmed.
    if (slot(n)) {
        MessageBoxRequest ask;
        ask.caption = LanguageText(1146);
        char text[256];
        std::snprintf(text, sizeof text, LanguageText(1147).c_str(), static_cast<int>(n));
        ask.text = std::string(text) + "\r\r" + LanguageText(1148);
        ask.icon = MessageIcon::Question;
        ask.buttons = MessageButtons::YesNo;
        ask.systemModal = true;
        if (ShowMessageBox(ask) != MessageAnswer::Yes) return false;
    }
    temporary.SetName(name);
    temporary.Show();
    store(n, temporary);
    owner_.PostPaintRequest();
    return true;
}

} // namespace quorvel
