// The live analyser's remaining menu items: the trace-manager and overlay targets of the cursor,
// the trace manager itself, the filled curve, the trace labels, the linear frequency axis, the
// band or plain frequency scale of the strip, the full frequency range, the peak-hold trace's
// width, the spectrogram's width and single run, and the items that reach another control or
// window.

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "graphics/ui/paint_box32.h"
#include "platform/number_format.h"
#include "rta/rta_engine.h"
#include "rta/rta_layout.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_spectra.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"
#include "traces/mem_trace.h"
#include "traces/speaker_traces.h"
#include "traces/ui/trace_manager.h"

#include <QComboBox>

namespace quorvel {

using namespace platform;

namespace {
constexpr const char* kPeakWidthItems[] = {"peakTraceW1", "peakTraceW2", "peakTraceW4",
                                           "peakTraceW8", "tbPeakWlive"};
constexpr const char* kSpectrogramWidthItems[] = {"mmW100", "mmW200",  "mmW400",
                                                  "mmW800", "mmW1600", "mmW3200"};
constexpr const char* kStripScaleItems[] = {"tbFQBand10", "tbFQBand15", "tbFQBand30", "tbFQScale"};
constexpr std::int32_t kDirectDelayMemory = 6;
} // namespace

void TRTATraces::connectViewSwitches() {
    TRTAToolbars& tb = rta_.Toolbars();
    const auto on = [&tb](const std::string& name, std::function<void(TTBCustomItem&)> f) {
        tb.onClick(name, std::move(f));
    };
    const auto post = [this](WParam code) { PostMessage(rta_.Handle(), WM_VIEWCMD, code, 0); };

    // ---- the cursor's targets and the trace manager
    on("Tracemanager", [](TTBCustomItem&) {
        TTraceMan* manager = TraceMan();
        if (!manager) return;
        const bool show = !manager->isVisible();
        manager->setVisible(show);
        if (show) manager->raise();
    });

    // ---- drawing switches
    on("aFillTrace", [post](TTBCustomItem& i) {
        bool& fill = GlobalSettings().Anzeige.FillTrace;
        fill = !fill;
        i.SetChecked(fill);
        post(kViewRepaint);
    });
    on("tbShowTraceLabels", [post](TTBCustomItem& i) {
        bool& labels = GlobalSettings().Anzeige.ShowTraceLabels;
        labels = !labels;
        i.SetChecked(labels);
        post(kViewBackground);
        post(kViewRepaint);
    });
    on("aLinSkala", [this, post, &tb](TTBCustomItem& i) {
        i.SetChecked(!i.Checked());
        // The band scales belong to the logarithmic axis.
        for (const char* name : {"tbSubFQScale", "tbSubLiveScale"})
            if (TTBCustomItem* sub = tb.Item(name)) sub->SetEnabled(!i.Checked());
        post(kViewLayout);
        rta_.pbSU->Invalidate();
    });
    // The scale of the frequency strip and grid: ten, fifteen or thirty bands or plain
    // frequencies; the checked choice clicked again gives the mode its own scale back.
    for (const char* name : kStripScaleItems)
        on(name, [this, post, &tb](TTBCustomItem& i) {
            const std::int32_t scale = i.Tag();
            rta_.stripScale_ = rta_.stripScale_ == scale ? -1 : scale;
            for (const char* other : kStripScaleItems)
                if (TTBCustomItem* o = tb.Item(other)) o->SetChecked(o->Tag() == rta_.stripScale_);
            post(kViewLayout);
            rta_.pbSU->Invalidate();
        });
    on("Fullsize1", [&tb](TTBCustomItem&) {
        if (TTBCustomItem* full = tb.Item("GanzerBereich")) full->Click();
    });

    // ---- the peak-hold trace and the spectrogram
    for (const char* name : kPeakWidthItems)
        on(name, [this, post](TTBCustomItem& i) {
            rta_.spectra_->SetPeakWidth(i.Tag());
            post(kViewRepaint);
        });
    if (TTBCustomItem* menu = tb.Item("smPeakTraceWidth"))
        menu->OnPopup = [this](TTBCustomItem&, bool) {
            const std::int32_t w = rta_.spectra_->PeakWidth();
            const bool listed = w == 0 || w == 2 || w == 3 || w == 5;
            for (const char* name : kPeakWidthItems)
                if (TTBCustomItem* i = rta_.Toolbars().Item(name))
                    i->SetChecked(listed ? i->Tag() == w : i->Tag() == 1);
        };
    for (const char* name : kSpectrogramWidthItems)
        on(name, [this, post](TTBCustomItem& i) {
            std::int32_t& columns = rta_.Engine().Settings().MixCount;
            if (columns == i.Tag()) return;
            columns = i.Tag();
            post(kViewClearData);
        });
    // The widths name their time at the update speed of the moment, whichever menu shows them.
    for (const char* menuName : {"smMMRangeLab", "smMmRangeLive"})
        if (TTBCustomItem* menu = tb.Item(menuName))
            menu->OnPopup = [this](TTBCustomItem&, bool) {
                rta_.Toolbars().UpdateSpectrogramWidthItems();
            };
    const auto runSingle = [this, post](TTBCustomItem&) {
        bool& single = rta_.Engine().Settings().SingleShotMM;
        single = !single;
        for (const char* name : {"mmRunSingle", "mmRunSingleLive"})
            if (TTBCustomItem* i = rta_.Toolbars().Item(name)) i->SetChecked(single);
        post(kViewClearData);
    };
    on("mmRunSingle", runSingle);
    on("mmRunSingleLive", runSingle);
    for (const char* menuName : {"LabTools", "LiveTools"})
        if (TTBCustomItem* menu = tb.Item(menuName))
            menu->OnPopup = [this](TTBCustomItem&, bool) {
                for (const char* name : {"mmRunSingle", "mmRunSingleLive"})
                    if (TTBCustomItem* i = rta_.Toolbars().Item(name))
                        i->SetChecked(rta_.Engine().Settings().SingleShotMM);
            };

    // ---- items that reach another control or window
    on("QuickSet1", [this](TTBCustomItem&) { rta_.aCursorToDelayExecute(); });
    on("LabDirect", [this](TTBCustomItem&) { rta_.LabD5Click(kDirectDelayMemory); });
    on("labQTMatrix", [](TTBCustomItem&) {
        if (SpeakerHooks().openProjectMatrix) SpeakerHooks().openProjectMatrix();
    });
    on("SmoothCall", [&tb](TTBCustomItem&) {
        if (QComboBox* smooth = tb.cbSmooth; smooth && smooth->isEnabled()) {
            smooth->setFocus();
            smooth->showPopup();
        }
    });
    // The lowest level shown follows from the top level and the range: the top-level editor.
    on("aSetLowDB", [&tb](TTBCustomItem&) { tb.ChooseEditor(RTAValueEditor::TopLevel); });
}

bool TRTA::IsLogAxis() const {
    if (!engine_ || engine_->LiveMode() != kModeTransfer) return true;
    const TTBCustomItem* linear = toolbars_ ? toolbars_->Item("aLinSkala") : nullptr;
    return !(linear && linear->Checked());
}

} // namespace quorvel
