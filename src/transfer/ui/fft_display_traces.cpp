// The transfer-function display's stored curves: the EQ curve and its editor, the eight quick
// traces with their sum, the memory trace and the overlay, and how they are drawn over the main
// curve.

#include "transfer/ui/fft_display.h"
#include "transfer/ui/fft_display_shared.h"

#include "core/colour_contrast.h"
#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/helpers.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "dsp/phase_compensation.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/cursor_painter.h"
#include "platform/number_format.h"
#include "platform/sync/waitable_object.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/curve_kind.h"
#include "traces/eq_trace.h"
#include "traces/mem_trace.h"
#include "traces/program_traces.h"
#include "traces/project.h"
#include "traces/project_files.h"
#include "traces/speaker_traces.h"
#include "traces/ui/trace_manager.h"
#include "traces/ui/trace_painters.h"
#include "transfer/ui/peq_set.h"
#include "transfer/ui/transfer_links.h"
#include "transfer/ui/transfer_menu_items.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel {

namespace {

using fft_display_shared::currentScheme;
using fft_display_shared::highFFT;
using fft_display_shared::lowFFT;
using fft_display_shared::qs;

// The coherence below which a band-list slot's point is not drawn, in every band.
constexpr double kSlotCoherenceCutOff = 0.3;

constexpr platform::TimeoutMs kLok2CopyWaitMs = 20000;
// The hint of the greyed "apply EQ to the main curve" item.
constexpr int kTextEQOnGridCurvesOnly = 3090;
// Titles of the save dialogs of a quick trace and of the sum.
constexpr int kTextSaveQuickTrace = 2900;
constexpr int kTextSaveSumTrace = 2901;
// The sum button's image once the sum is kept (saved, or saved with the project).
constexpr std::int32_t kSumSavedImage = 61;
// Default colours of the quick traces (0x00BBGGRR) when a trace has none of its own.
constexpr std::array<std::int32_t, 8> kQuickColours{0x0000FF, 0x00A000, 0xFF0000, 0x00C0C0,
                                                    0xC000C0, 0xC0C000, 0x0080FF, 0x808080};
constexpr int kTextProject = 657;
constexpr int kTextProjectFolderRefused = 4800;

// A quick trace that did not go into the project: logged, and the user told at once when the
// project's folder refused it (a project without a folder says so itself).
void reportNotStoredInProject(const std::string& logLine) {
    ReportError(logLine);
    const TPro* project = ProgramProject();
    if (!project || project->Folder().empty()) return;
    MessageBoxRequest box;
    box.caption = LanguageText(kTextProject);
    box.text = LanguageText(kTextProjectFolderRefused) + "\r" + project->Folder();
    box.icon = MessageIcon::Warning;
    ShowMessageBox(box);
}

} // namespace

// ---- EQ curve ----------------------------------------------------------------------------------

void TFFTDISPLAY::aPEQExecute() {
    TPEQSet& editor = ShowPEQSet(window());
    PeqActions().flip = [this] { aFlipPEQExecute(); };
    PeqActions().showHide = [this] { aDrawPEQExecute(); };
    editor.ShowFlipState(aFlipPEQ && aFlipPEQ->Checked());
    if (TEQTrace* eq = PEQTrace(); eq && eq->GetState() == 2) aDrawPEQExecute();
}

void TFFTDISPLAY::aFlipPEQExecute() {
    aFlipPEQ->SetChecked(!aFlipPEQ->Checked());
    if (TPEQSet* editor = PEQSet()) editor->ShowFlipState(aFlipPEQ->Checked());
    if (TEQTrace* eq = PEQTrace()) eq->SetInverted(aFlipPEQ->Checked());
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

void TFFTDISPLAY::aDrawPEQExecute() {
    TEQTrace* eq = PEQTrace();
    if (!eq) return;
    if (eq->IsShown())
        eq->Hide();
    else
        eq->Show();
    aDrawPEQ->SetChecked(eq->IsShown());
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

void TFFTDISPLAY::tbUsePEQonMainClick() {
    if (data_.FFTMessInfo.DataType != kDataSmoothed) return;
    usePEQOnMain_ = !usePEQOnMain_;
    updateUsePEQItem();
    RequestRedraw(kFftRedrawCurves);
}

void TFFTDISPLAY::updateUsePEQItem() {
    if (tbUsePEQonMain) updateUsePEQItem(*tbUsePEQonMain);
}

void TFFTDISPLAY::updateUsePEQItem(TTBCustomItem& item) const {
    // The EQ curve lives on the 310-point grid and is applied to grid curves only: for any other
    // curve the item is greyed, and its hint says why rather than leaving a click without effect.
    const bool applies = data_.FFTMessInfo.DataType == kDataSmoothed;
    item.SetEnabled(applies);
    item.SetChecked(applies && usePEQOnMain_);
    item.SetHint(applies ? std::string() : LanguageText(kTextEQOnGridCurvesOnly));
}

// ---- quick traces ------------------------------------------------------------------------------

void TFFTDISPLAY::SetQuickTraceSlots(QuickTraceSlots quickSlots) {
    quickSlots_ = std::move(quickSlots);
    QuickTraceHints();
}

TMemTrace* TFFTDISPLAY::QuickTrace(int n) const {
    if (n < 1 || n > 8) return nullptr;
    if (quickSlots_) return quickSlots_(n).get();
    return ownQuickTraces_[static_cast<std::size_t>(n - 1)].get();
}

void TFFTDISPLAY::buildMagicBar() {
    TBMagic = new TTBToolbar(this);
    TBMagic->SetChevronPriorityForNewItems(tbcpLowest); // rightmost hide first
    TBMagic->setObjectName(QStringLiteral("TBMagic"));
    TBMagic->setWindowTitle(QString::fromStdString(LanguageText(2320)));
    TTBCustomItem& root = TBMagic->Items();
    // Each quick-trace button clicks like a button and drops down its own menu: assign the
    // displayed curve, save the trace.
    for (int n = 1; n <= 8; ++n) {
        auto* button = root.AddNew<TTBSubmenuItem>();
        button->SetDropdownCombo(true);
        button->SetName("MB" + std::to_string(n));
        button->SetCaption(std::to_string(n));
        button->OnClick = [this, n](TTBCustomItem&) {
            MBClick(n, (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) != 0);
        };
        AddClickItem(*button, LanguageText(663), [this, n] { AssignQuickTrace(n); });
        TTBCustomItem* save = AddClickItem(*button, LanguageText(108), [this, n] {
            if (TMemTrace* t = QuickTrace(n); t && t->GetState() != 0)
                t->SaveDialog(LanguageText(kTextSaveQuickTrace));
        });
        button->OnPopup = [this, n, save](TTBCustomItem&, bool) {
            const TMemTrace* t = QuickTrace(n);
            save->SetEnabled(t && t->GetState() != 0);
        };
        addQuickTraceActions(*button, n);
        MB[static_cast<std::size_t>(n - 1)] = button;
    }
    Summe = AddClickItem(root, "S", [this] { ShowSumme(); });
    Summe->SetCaption(LanguageText(1060));
    auto* sums = root.AddNew<TTBSubmenuItem>();
    sums->SetCaption("...");
    TTBCustomItem* saveSum = AddClickItem(*sums, LanguageText(108), [this] { SaveSummeExecute(); });
    AddClickItem(*sums, LanguageText(1060) + " (Shift+0)", [this] { aCreateSummeExecute(); });
    AddClickItem(*sums, LanguageText(1061) + " (Ctrl+0)", [this] { aCreateComplexSumExecute(); });
    AddClickItem(*sums, LanguageText(2035) + " (Shift+S)", [this] { aFlipSummeExecute(); });
    TTBCustomItem* kill = AddClickItem(*sums, LanguageText(2036), [] {
        GlobalSettings().SumTrace.KillOnSum = !GlobalSettings().SumTrace.KillOnSum;
    });
    sums->OnPopup = [this, kill, saveSum](TTBCustomItem&, bool) {
        kill->SetChecked(GlobalSettings().SumTrace.KillOnSum);
        if (tbShowTraceLabels)
            tbShowTraceLabels->SetChecked(GlobalSettings().Anzeige.ShowTraceLabels);
        saveSum->SetEnabled(sumTrace_->GetState() != 0);
    };
    AddClickItem(*sums, LanguageText(2037), [this] {
        for (int n = 1; n <= 8; ++n)
            if (TMemTrace* t = QuickTrace(n)) t->Clear();
        QuickTraceHints();
        RequestRedraw(kFftRedrawBackgroundAndCurves);
    });
    auto* toQuick = sums->AddNew<TTBSubmenuItem>();
    toQuick->SetCaption(LanguageText(1146));
    for (int n = 1; n <= 8; ++n)
        StQt[static_cast<std::size_t>(n - 1)] =
            AddClickItem(*toQuick, LanguageTextWithNumber(1145, n), [this, n] { StQtClick(n); });
    toQuick->OnPopup = [this](TTBCustomItem&, bool) {
        const bool there = sumTrace_->GetState() != 0 && TransferWindowLinks().copySumToQuickTrace;
        for (TTBCustomItem* item : StQt)
            item->SetEnabled(there);
    };
    tbShowTraceLabels =
        AddClickItem(*sums, LanguageText(1261), [this] { tbShowTraceLabelsClick(); });
    auto* widths = sums->AddNew<TTBSubmenuItem>();
    smMTW = widths;
    widths->SetCaption(LanguageText(993));
    std::vector<TTBCustomItem*> widthItems;
    for (const auto& [text, width] : {std::pair{275, 1}, {276, 2}, {277, 3}, {278, 5}, {468, -1}}) {
        TTBCustomItem* item =
            AddClickItem(*widths, LanguageText(text), [this, width] { SetMemTraceWidth(width); });
        item->SetRadioItem(true);
        item->SetTag(width);
        widthItems.push_back(item);
    }
    widths->OnPopup = [widthItems](TTBCustomItem&, bool) {
        for (TTBCustomItem* item : widthItems)
            item->SetChecked(item->Tag() == GlobalSettings().Allgemein.MemTraceWidth);
    };
    TBMagic->SetCurrentDock(FFTDockTop);

    // The plot's popup: cursor targets, markers.
    pop1 = new TTBPopupMenu(this);
    TTBCustomItem& p = pop1->Items();
    const auto target = [this, &p](const std::string& caption, std::int32_t code) {
        TTBCustomItem* item = AddClickItem(p, caption, [this, code] { SelectCursorTarget(code); });
        item->SetRadioItem(true);
        popTargets_.emplace_back(item, code);
        return item;
    };
    target(LanguageText(476), 0);
    // The trace manager's slots 1..8 (targets 1..5, 11..13) and its main trace; the slots are
    // captioned by their curves when the popup opens.
    for (const std::int32_t code : {1, 2, 3, 4, 5, 11, 12, 13})
        target(LanguageText(2038) + " " + std::to_string(code <= 5 ? code : code - 5), code);
    target(LanguageText(229), 6);
    target(LanguageText(477), 9);
    target(LanguageText(2031), 10);
    for (int n = 1; n <= 8; ++n)
        target(LanguageText(2038) + " " + std::to_string(n), 19 + n);
    qtSum_ = target(LanguageText(1060), 28);
    target(LanguageText(1140), 29);
    p.AddNew<TTBSeparatorItem>();
    for (int n = 1; n <= 5; ++n)
        markerItems_[static_cast<std::size_t>(n - 1)] =
            AddClickItem(p, MarkerCaption(n), [this, n] { ToggleMarker(n); });
    p.AddNew<TTBSeparatorItem>();
    AddClickItem(p, LanguageText(2027), [this] { MaxFQExecute(); });
    AddClickItem(p, LanguageText(2003), [this] { InfoExecute(); });
    // The cross-check with the memory trace or the overlay, for a shown grid curve.
    auto* cross = p.AddNew<TTBSubmenuItem>();
    cross->SetCaption(LanguageText(820));
    TTBCustomItem* withMemory =
        AddClickItem(*cross, LanguageText(477), [this] { CrossCheck(kCrossWithMemory, true); });
    TTBCustomItem* withOverlay =
        AddClickItem(*cross, LanguageText(178), [this] { CrossCheck(kCrossWithOverlay, true); });
    pop1->OnPopup = [this, cross, withMemory, withOverlay](TTBPopupMenu&) {
        UpdatePopupTargets();
        withMemory->SetEnabled(CrossCheckAvailable(kCrossWithMemory));
        withOverlay->SetEnabled(CrossCheckAvailable(kCrossWithOverlay));
        cross->SetEnabled(withMemory->Enabled() || withOverlay->Enabled());
    };
}

void TFFTDISPLAY::UpdatePopupTargets() {
    // Only curves that are there are offered; the cursor's target is checked.
    for (const auto& [item, code] : popTargets_) {
        bool there = targetExists(code);
        if (code == 0) there = data_.MainShown;
        if (code == 10) there = overlayTrace_->GetState() != 0;
        item->SetVisible(there);
        item->SetChecked(code == selectedTrace_);
        // The trace manager's slots go by their curves' names; its main trace, the memory
        // trace and the overlay keep their captions.
        Ttrace* slot = there && code != 6 ? traceManagerTrace(code) : nullptr;
        if (slot) item->SetCaption(slot->DisplayName());
    }
}

void TFFTDISPLAY::SaveSummeExecute() {
    if (sumTrace_->GetState() == 0) return;
    sumTrace_->SaveDialog(LanguageText(kTextSaveSumTrace));
    Summe->SetImageIndex(kSumSavedImage);
}

void TFFTDISPLAY::StQtClick(int n) {
    const auto& copy = TransferWindowLinks().copySumToQuickTrace;
    if (n < 1 || n > 8 || sumTrace_->GetState() == 0 || !copy) return;
    if (!copy(n, *sumTrace_, tbUseOnSum && tbUseOnSum->Checked())) return;
    if (const std::int32_t speaker = SelectedSpeaker(); speaker >= 0)
        if (TMemTrace* t = QuickTrace(n); !t || !StoreTraceForSpeaker(speaker, *t))
            reportNotStoredInProject("FFT sum to quick trace to project");
    QuickTraceHints();
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

void TFFTDISPLAY::tbUseOnSumClick() {
    tbUseOnSum->SetChecked(!tbUseOnSum->Checked());
    if (PEQTrace()) RequestRedraw(kFftRedrawBackgroundAndCurves);
}

void TFFTDISPLAY::tbShowTraceLabelsClick() {
    bool& shown = GlobalSettings().Anzeige.ShowTraceLabels;
    shown = !shown;
    tbShowTraceLabels->SetChecked(shown);
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

void TFFTDISPLAY::SetMemTraceWidth(std::int32_t width) {
    GlobalSettings().Allgemein.MemTraceWidth = width;
    memTrace_->SetLineWidth(width);
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

void TFFTDISPLAY::MBClick(int n, bool shift) {
    TMemTrace* t = QuickTrace(n);
    if (!t || t->GetState() == 0 || shift)
        AssignQuickTrace(n);
    else
        ToggleQuickTrace(n);
}

void TFFTDISPLAY::ToggleQuickTrace(int n) {
    TMemTrace* t = QuickTrace(n);
    if (!t || t->GetState() == 0) return;
    if (t->IsShown())
        t->Hide();
    else
        t->Show();
    MB[static_cast<std::size_t>(n - 1)]->SetChecked(t->IsShown());
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

TMessInfo TFFTDISPLAY::quickTraceHeader() const {
    // The quick trace is a copy of its own: it must not name the file the curve was loaded
    // from, or renaming the trace would save it over that file.
    TMessInfo h = data_.FFTMessInfo;
    h.FilePath.Clear();
    return h;
}

void TFFTDISPLAY::AssignQuickTrace(int n) {
    if (n < 1 || n > 8 || !data_.MainShown) return;
    std::unique_ptr<TMemTrace> made;
    TMemTrace* t = QuickTrace(n);
    if (!t) {
        made = std::make_unique<TMemTrace>(n);
        t = made.get();
    }
    if (data_.FFTMessInfo.DataType == 1) {
        std::vector<TSpectrumBin> bins;
        {
            platform::Mutex* lok2 = data_.Lok2Mutex.get();
            if (!lok2 || !platform::WaitForSingle(*lok2, kLok2CopyWaitMs).Acquired()) {
                ReportError("TO ZOR U2 AssignQuickTrace");
                return;
            }
            bins.assign(
                data_.MainSpectrum.begin(),
                data_.MainSpectrum.begin() +
                    std::min<std::ptrdiff_t>(
                        data_.BinCount, static_cast<std::ptrdiff_t>(data_.MainSpectrum.size())));
            lok2->Release();
        }
        TMessInfo h = quickTraceHeader();
        h.Count = static_cast<std::int32_t>(bins.size());
        t->SetCurve(h, bins);
    } else if (data_.FFTMessInfo.DataType == 2) {
        GridCurve copy{};
        {
            platform::Mutex* lok2 = data_.Lok2Mutex.get();
            // Without the copy there is nothing new to keep: the old trace stays as it was.
            if (!lok2 || !platform::WaitForSingle(*lok2, kLok2CopyWaitMs).Acquired()) {
                ReportError("TO ZOR U2 AssignQuickTrace");
                return;
            }
            copy = data_.DisplayGridCurve;
            lok2->Release();
        }
        if (compensation_ != 2) {
            TPComp comp = phaseCompensation();
            comp.Apply(copy, data_.DisplayRate, data_.ValidFromFreq);
        }
        t->SetCurve(quickTraceHeader(), std::span<const TTracePoint>(copy));
    } else {
        return;
    }
    if (t->GetColor() == 0) t->SetColor(kQuickColours[static_cast<std::size_t>(n - 1)]);
    t->Show();
    // A curve without a name keeps the name it is shown with now, and the trace gets a file of
    // its own in the trace folder: a restart brings it back under that name, not under the
    // name of the quick-trace file the program keeps it in.
    if (t->GetInfo().Name.Empty()) t->SetName(t->GetDisplayName(false));
    const std::string file = t->DefaultFileName(GlobalSettings().Dateien.Traces);
    if (file.empty() || t->SaveToFile(file, false) != 0)
        ReportError("Quick trace not saved: " + file);
    if (made) {
        if (quickSlots_)
            quickSlots_(n) = std::move(made);
        else
            ownQuickTraces_[static_cast<std::size_t>(n - 1)] = std::move(made);
    }
    MB[static_cast<std::size_t>(n - 1)]->SetChecked(true);
    // Kept in the project under the chosen loudspeaker as well.
    if (const std::int32_t speaker = SelectedSpeaker(); speaker >= 0)
        if (!StoreTraceForSpeaker(speaker, *t))
            reportNotStoredInProject("FFT quick trace to project");
    sumSelection_[static_cast<std::size_t>(n - 1)] = false;
    UpdateSum();
    QuickTraceHints();
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

void TFFTDISPLAY::UpdateSum() {
    const double gain = sumTrace_->GetGain();
    std::array<TMemTrace*, 8> traces{};
    for (int n = 1; n <= 8; ++n)
        traces[static_cast<std::size_t>(n - 1)] = QuickTrace(n);
    std::array<bool, 8> selected = sumSelection_;
    for (std::size_t i = 0; i < 8; ++i)
        selected[i] = selected[i] && traces[i] != nullptr;
    if (sumTrace_->GetSumMode() != kSumOff) {
        sumTrace_->BuildSum(traces, selected, 7);
        sumTrace_->SetGain(gain);
    }
    std::int32_t mask = 0;
    for (std::size_t i = 0; i < 8; ++i)
        if (selected[i] && traces[i]->IsSummable()) mask |= 1 << i;
    StoreSpeakerSum(mask, mask == 0 ? -1 : sumTrace_->GetSumMode());
    if (GlobalSettings().SumTrace.KillOnSum)
        for (std::size_t i = 0; i < 8; ++i)
            if (selected[i] && traces[i]->IsShown()) {
                traces[i]->Hide();
                MB[i]->SetChecked(false);
            }
}

void TFFTDISPLAY::QuickTraceHints() {
    for (int n = 1; n <= 8; ++n) {
        TMemTrace* t = QuickTrace(n);
        TTBCustomItem* b = MB[static_cast<std::size_t>(n - 1)];
        if (!b) continue;
        b->SetHint(t ? t->GetDisplayName(GlobalSettings().Quicktraces.ShowDelay)
                     : LanguageText(1036));
        // A cleared trace keeps its shown flag for the next curve; its button is up meanwhile.
        b->SetChecked(t && t->GetState() == 1);
    }
    if (Summe && sumTrace_->GetState() != 0) Summe->SetHint(sumTrace_->GetDisplayName(false));
}

void TFFTDISPLAY::removeFromQTList(int n) {
    // Only quick trace n leaves the sum.
    if (n >= 1 && n <= 8) sumSelection_[static_cast<std::size_t>(n - 1)] = false;
    RequestRedraw(kFftRedrawBackgroundAndCurves);
    UpdateSum();
}

void TFFTDISPLAY::ShowSumme() {
    if (sumTrace_->GetState() == 1)
        sumTrace_->Hide();
    else if (sumTrace_->GetState() == 0) {
        aCreateSummeExecute();
        if (GlobalSettings().Project.Autosave && cbLautsprecher && !cbLautsprecher->isHidden())
            Summe->SetImageIndex(kSumSavedImage);
    } else
        sumTrace_->Show();
    Summe->SetChecked(sumTrace_->GetState() == 1);
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

// A sum nobody gave a colour yet is drawn, legend and curve, in the scale labels' colour, which
// stands out from the graph in every scheme (black, the unset colour, vanishes on a dark graph).
void TFFTDISPLAY::giveSumAColour() {
    if (sumTrace_->GetColor() == 0)
        sumTrace_->SetColor(static_cast<std::int32_t>(currentScheme().Color(4)));
}

void TFFTDISPLAY::aCreateSummeExecute() {
    sumTrace_->SetSumMode(kSumAverage);
    for (int n = 1; n <= 8; ++n) {
        TMemTrace* t = QuickTrace(n);
        sumSelection_[static_cast<std::size_t>(n - 1)] = t && t->GetState() == 1;
    }
    UpdateSum();
    giveSumAColour();
    sumTrace_->Show();
    Summe->SetChecked(sumTrace_->GetState() == 1);
    QuickTraceHints();
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

void TFFTDISPLAY::aCreateComplexSumExecute() {
    sumTrace_->SetSumMode(kSumComplex);
    for (int n = 1; n <= 8; ++n) {
        TMemTrace* t = QuickTrace(n);
        sumSelection_[static_cast<std::size_t>(n - 1)] = t && t->GetState() == 1;
    }
    UpdateSum();
    giveSumAColour();
    sumTrace_->Show();
    Summe->SetChecked(sumTrace_->GetState() == 1);
    QuickTraceHints();
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

void TFFTDISPLAY::aFlipSummeExecute() {
    sumTrace_->SetInverted(!sumTrace_->GetInverted());
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

void TFFTDISPLAY::CopyToMemory() {
    if (!data_.MainShown) return;
    if (data_.FFTMessInfo.DataType == 1) {
        TMessInfo h = data_.FFTMessInfo;
        const std::size_t n = std::min<std::size_t>(
            static_cast<std::size_t>(std::max(0, data_.BinCount)), data_.MainSpectrum.size());
        h.Count = static_cast<std::int32_t>(n);
        memTrace_->SetCurve(h, std::span<const TSpectrumBin>(data_.MainSpectrum.data(), n));
    } else if (data_.FFTMessInfo.DataType == 2) {
        memTrace_->SetCurve(data_.FFTMessInfo,
                            std::span<const TTracePoint>(data_.DisplayGridCurve));
    }
    if (memTrace_->GetColor() == 0) memTrace_->SetColor(0x808080);
    memTrace_->Show();
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

void TFFTDISPLAY::ToggleMemory() {
    if (memTrace_->GetState() == 0) return;
    if (memTrace_->IsShown())
        memTrace_->Hide();
    else
        memTrace_->Show();
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

// ---- drawing -----------------------------------------------------------------------------------

GraphParams TFFTDISPLAY::graphParams(const QImage& image) const {
    GraphParams g;
    g.FrequencyScale = xScale_;
    g.FStart = lowFFT();
    g.FEnd = highFFT();
    g.Width = image.width();
    g.Height = static_cast<std::int16_t>(std::min(image.height(), 32767));
    g.VMin = GlobalSettings().FFT.Low;
    g.VMax = GlobalSettings().FFT.Low + data_.RangeDB;
    g.Style = 1;
    g.ValueMode = PicturePhaseMode();
    g.DefaultLineWidth = mainLineWidth_;
    g.DefaultSmoothing = data_.FFTMessInfo.Smoothing;
    g.UpperHeight = image.height();
    return g;
}

void TFFTDISPLAY::drawTraceManagerSlots(TCanvas& canvas, const QImage& image) {
    // The trace manager's shown slots and its merged main trace, on this window's axes (each
    // slot brings its own colour and width).
    CurveArgs a;
    a.fStart = lowFFT();
    a.fEnd = highFFT();
    a.height = static_cast<std::uint16_t>(image.height());
    a.width = image.width();
    a.valueMode = PicturePhaseMode();
    a.penWidth = static_cast<std::uint16_t>(std::max(GlobalSettings().Allgemein.MemTraceWidth, 1));
    a.vmin = GlobalSettings().FFT.Low;
    a.vmax = GlobalSettings().FFT.Low + data_.RangeDB;
    a.cursorFrequency = cursorFreq_;
    // Band-list slots hide their points of low coherence: one cut-off of 0.3 in every band. Their
    // coherence, when shown, spans the plot's height (1 at the top, 0 at the bottom).
    CoherenceThresholds cutOff{};
    cutOff.fill(kSlotCoherenceCutOff);
    DrawTraceManagerCurves(canvas, a, cutOff, image.height());
}

CursorReadout TFFTDISPLAY::drawOverlay(TCanvas& canvas, const QImage& image,
                                       const CursorReadout& targetReadout) {
    // In the scheme's overlay colours: the level in colour 6, the phase in colour 16.
    const TGUIScheme scheme = currentScheme();
    overlayTrace_->SetColor(static_cast<std::int32_t>(scheme.Color(6)));
    GraphParams p = graphParams(image);
    p.SecondColor = static_cast<std::int32_t>(scheme.Color(16));
    overlayTrace_->SetDrawParams(p);
    const CursorReadout r = DrawMemTrace(*overlayTrace_, canvas, false, 0, cursorFreq_, 1, false);
    return selectedTrace_ == 10 ? r : targetReadout;
}

void TFFTDISPLAY::drawStoredTraces(QImage& image, bool forPrint) {
    QPainter painter(&image);
    TCanvas canvas(painter);
    const GraphParams g = graphParams(image);
    CursorReadout targetReadout;
    const auto draw = [&](TMemTrace& t, std::int32_t target) {
        if (t.GetState() != 1) return;
        // The phase and the group delay in the curve's own colour, as its magnitude.
        GraphParams p = g;
        p.SecondColor = t.GetColor();
        t.SetDrawParams(p);
        const CursorReadout r = DrawMemTrace(t, canvas, false, 0, cursorFreq_, 1, false);
        if (target == selectedTrace_) targetReadout = r;
    };
    drawTraceManagerSlots(canvas, image);
    draw(*memTrace_, 9);
    if (overlayTrace_->GetState() == 1) {
        overlayTrace_->SetLineWidth(overlayLineWidth_);
        targetReadout = drawOverlay(canvas, image, targetReadout);
    }
    // The quick traces are shared with the live analyser's spectrum modes: its level spectra
    // have no place among transfer functions.
    const auto ownKind = [](const TMemTrace* t) {
        return t && t->GetState() == 1 && !IsLevelSpectrum(*t);
    };
    for (int n = 1; n <= 8; ++n)
        if (TMemTrace* t = QuickTrace(n); ownKind(t)) draw(*t, 19 + n);
    if (ownKind(sumTrace_.get())) draw(*sumTrace_, 28);
    if (TEQTrace* eq = PEQTrace(); eq && eq->GetState() == 1) {
        // Drawn in the picture's phase mode, as the stored curves are.
        GraphParams e = g;
        e.SecondColor = eq->GetColor();
        eq->SetDrawParams(e);
        const CursorReadout r = DrawEQTrace(*eq, canvas, false, 0, cursorFreq_, 1, false);
        if (selectedTrace_ == 29) targetReadout = r;
    }
    // While the main curve is hidden the plot says so at its top right; the legends follow
    // below the notice.
    std::int32_t legendTop = 2;
    if (mainHidden_ && !forPrint) {
        const TGUIScheme scheme = currentScheme();
        const QFont before = painter.font();
        QFont font = before;
        font.setPointSize(scheme.sgLabel > 0 ? scheme.sgLabel : 8);
        font.setBold(true);
        painter.setFont(font);
        const QFontMetrics fm(font);
        const QString text = qs(LanguageText(973));
        const int width = fm.horizontalAdvance(text);
        const QRect box(image.width() - width - 1, 1, width, fm.height());
        if (scheme.solidLabel) painter.fillRect(box, PlatformColour(scheme.Color(1)));
        painter.setPen(
            PlatformColour(ReadableSchemeText(static_cast<std::int32_t>(scheme.Color(2)),
                                              static_cast<std::int32_t>(scheme.Color(1)))));
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
        painter.setFont(before);
        legendTop = fm.height() + 2;
    }
    // The legends stacked down from the top right: quick traces, the sum, the EQ curve.
    if (GlobalSettings().Anzeige.ShowTraceLabels) {
        const std::int32_t right = image.width();
        std::int32_t y = legendTop;
        // On paper the legends keep the traces' own colours.
        const std::optional<std::int32_t> graph =
            forPrint
                ? std::nullopt
                : std::optional<std::int32_t>(static_cast<std::int32_t>(currentScheme().Color(1)));
        for (int n = 1; n <= 8; ++n)
            if (TMemTrace* t = QuickTrace(n); ownKind(t))
                DrawMemTraceLegend(*t, canvas, right, selectedTrace_ == 19 + n, y, graph);
        if (ownKind(sumTrace_.get()))
            DrawMemTraceLegend(*sumTrace_, canvas, right, selectedTrace_ == 28, y, graph);
        if (TEQTrace* eq = PEQTrace(); eq && eq->GetState() == 1)
            DrawMemTraceLegend(*eq, canvas, right, selectedTrace_ == 29, y, graph);
    }
    if (forPrint) return;
    // The trace analyser's borders, in its colour and width.
    for (const double f : rangeBorders_)
        if (f > 0.0 && xScale_ > 0.0) {
            const std::uint32_t c = static_cast<std::uint32_t>(GlobalSettings().TAT.FARBE);
            painter.setPen(QPen(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF),
                                std::max(1, GlobalSettings().TAT.Stift), Qt::DashLine));
            const int x = static_cast<int>(std::lround(xScale_ * std::log(f / lowFFT())));
            painter.drawLine(x, 0, x, image.height());
        }
    // The zoom band while the right button drags.
    if (zoomActive_ && zoomEnd_ != zoomStart_) {
        painter.setPen(
            QPen(PlatformColour(ZORGUI ? static_cast<std::int32_t>(ZORGUI->Color(5)) : 0x00FFFF), 1,
                 Qt::DotLine));
        painter.drawRect(std::min(zoomStart_, zoomEnd_), 0, std::abs(zoomEnd_ - zoomStart_),
                         image.height() - 1);
    }
    if (selectedTrace_ > 0 && targetReadout.Frequency > 0 && (cursorActive_ || peakLock_)) {
        // The cursor on the selected stored curve, painted and named as on the live curve. The
        // curves this window draws name themselves here, the program's table names the others.
        CursorSourceResolver& names = CursorSourceNames();
        const CursorSourceResolver table = names;
        names = [this, table](std::int32_t source) -> std::optional<CursorSource> {
            if (source == 9) return CursorSource{LanguageText(477), memTrace_->GetColor()};
            const TMemTrace* own = source == 28                   ? sumTrace_.get()
                                   : source >= 20 && source <= 27 ? QuickTrace(source - 19)
                                                                  : nullptr;
            if (own) return CursorSource{own->GetDisplayName(false), own->GetColor()};
            return table ? table(source) : std::nullopt;
        };
        CursorArgs c;
        c.height = image.height();
        c.width = image.width();
        c.valueMode = phaseMode_;
        c.xScale = xScale_;
        c.yScale = yScale_;
        c.startFrequency = lowFFT();
        c.cursorSource = selectedTrace_;
        c.readout = targetReadout;
        c.readout.Circle = 1;
        c.referenceOffset = rangeCursorDB_;
        c.scheme = currentScheme();
        // The title panel shows the readout as the painter writes it beside the cursor, which
        // names whose values they are.
        const std::string text = PaintCursorReadout(canvas, c);
        names = table;
        pTop->setText(QString::fromStdString(text));
    }
}

} // namespace quorvel
