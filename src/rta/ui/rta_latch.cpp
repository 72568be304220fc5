// The live analyser's F5 latch and the delay tools on the delay box's menu.

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "graphics/ui/paint_box32.h"
#include "rta/rta_engine.h"
#include "rta/ui/rta_impulse_view.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"
#include "traces/mem_trace.h"
#include "traces/quick_trace_set.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace quorvel {

using namespace platform;

namespace {
constexpr int kModeMemSlot = 9;          // the mode's memory trace
constexpr std::uint32_t kF5Wait = 10000; // for the live data
constexpr int kUserDelayMemories = 5;
} // namespace

namespace {
// The memory trace the program keeps for a mode's trace set (it outlives the analyser); null
// where the program keeps none.
TMemTrace* keptModeMemTrace(std::int32_t mode) {
    if (mode != kModeFFT && mode != kModeMixed && mode != kModeTransfer && mode != kModeImpedance)
        return nullptr;
    return SelectQuickTraceSet(TraceSetOfMode(mode)).memory;
}
} // namespace

const TMemTrace* TRTA::TransferMemTrace() const {
    if (TMemTrace* kept = keptModeMemTrace(kModeTransfer)) return kept;
    return transferMem_.get();
}

TMemTrace* TRTA::ModeMemTrace(std::int32_t mode, bool make) {
    if (TMemTrace* kept = keptModeMemTrace(mode)) return kept;
    std::shared_ptr<TMemTrace>* slot = nullptr;
    switch (mode) {
    case kModeFFT:
    case kModeMixed:
        slot = &spectrumMem_;
        break;
    case kModeTransfer:
        slot = &transferMem_;
        break;
    case kModeImpedance:
        slot = &impedanceMem_;
        break;
    case kModeImpulse:
        if (!impulse_) return nullptr;
        slot = &impulse_->ImpulseMemSlot();
        break;
    default:
        return nullptr;
    }
    if (!*slot && make) *slot = std::make_shared<TMemTrace>(kModeMemSlot);
    return slot->get();
}

TMemTrace* TRTA::ModeMemTrace() {
    return engine_ ? ModeMemTrace(engine_->LiveMode()) : nullptr;
}

bool TRTA::HasMemTrace() {
    if (!engine_) return false;
    const std::int32_t mode = engine_->LiveMode();
    const TMemTrace* m = ModeMemTrace(mode);
    if (!m || m->GetState() == 0) return false;
    const std::int32_t type = m->GetInfo().DataType;
    switch (mode) {
    case kModeFFT:
    case kModeMixed:
        // A loaded spectrum file holds bins; a latched live spectrum is a curve on the grid.
        return type == kDataSpectrum || type == kDataSmoothed;
    case kModeTransfer:
        return type == kDataBandList;
    case kModeImpedance:
        return type == kDataImpedance;
    default:
        return false;
    }
}

void TRTA::ToggleModeMemTrace() {
    TMemTrace* m = ModeMemTrace();
    if (!m || m->GetState() == 0) return;
    m->IsShown() ? m->Hide() : m->Show();
    traces_->updateMenus();
    repaintStored();
}

void TRTA::repaintStored() {
    // The impulse view draws its stored curves with the live one.
    if (engine_ && engine_->LiveMode() == kModeImpulse)
        PostPaintRequest();
    else
        PostMessage(Handle(), WM_VIEWCMD, kViewBackground, 0);
}

void TRTA::LatchLiveData() {
    if (!engine_) return;
    const std::int32_t running = engine_->RunningMode();
    try {
        if (running == kModeTransfer) {
            const std::span<const TTransferPoint> points = TransferPoints();
            // Nothing measured yet: nothing to keep.
            if (points.size() < 3 || !(points[0].freq > 0.0)) return;
            TMemTrace* m = ModeMemTrace(running, true);
            TMessInfo header = engine_->Data().MessInfo();
            m->SetBandCurve(header, points.first(kLiveLines - 1), kLiveLines - 2);
        } else if (running == kModeFFT || running == kModeMixed || running == kModeImpedance ||
                   running == kModeImpulse) {
            TMemTrace* m = ModeMemTrace(running, true);
            // A time-out, or no curve yet, keeps what the trace held.
            if (!traces_->CopyLiveCurve(*m, kF5Wait)) return;
            m->SetLineWidth(running == kModeImpulse ? TRTAImpulseView::ImpulseLineWidth()
                                                    : GlobalSettings().Anzeige.SW);
        } else {
            return;
        }
        TMemTrace* m = ModeMemTrace(running);
        m->SetName(LanguageText(477));
        m->Show();
        if (TTBCustomItem* i = Toolbars().Item("aSaveMemTrace")) i->SetEnabled(HasMemTrace());
        traces_->updateMenus();
        repaintStored();
    } catch (...) {
        ReportError("Latch live data");
    }
}

// Under the delay box's menu: a suggestion against the selected memory trace, the last suggestion
// again, and the live-delay dialog.
void TRTA::addDelayToolItems() {
    popDelay->Items().AddNew<TTBSeparatorItem>();
    popSuggest = popDelay->Items().AddNew<TTBItem>();
    popSuggest->SetName("popSuggest");
    popSuggest->SetCaption(LanguageText(1366));
    popSuggest->OnClick = [this](TTBCustomItem&) { RequestDelaySuggestion(); };
    aLetzterVorschlag = popDelay->Items().AddNew<TTBItem>();
    aLetzterVorschlag->SetName("aLetzterVorschlag");
    aLetzterVorschlag->SetCaption(LanguageText(1372));
    aLetzterVorschlag->OnClick = [this](TTBCustomItem&) { aLetzterVorschlagExecute(); };
    // There is no last suggestion until a search has ended.
    EnableLastSuggestion(false);
    popLiveDelay = popDelay->Items().AddNew<TTBItem>();
    popLiveDelay->SetName("popLiveDelay");
    popLiveDelay->SetCaption(LanguageText(1381));
    popLiveDelay->OnClick = [this](TTBCustomItem&) { OpenLiveDelayDialog(); };
    // The present delay into one of the delay memories.
    auto* store = popDelay->Items().AddNew<TTBSubmenuItem>();
    store->SetName("popSTD");
    store->SetCaption(LanguageText(391));
    for (int n = 1; n <= kUserDelayMemories; ++n) {
        TTBCustomItem* item = store->AddNew<TTBItem>();
        item->SetName("mbSTD" + std::to_string(n));
        item->SetCaption(LanguageText(394) + std::to_string(n));
        item->OnClick = [this, n](TTBCustomItem&) { mbSTD1Click(n); };
    }
    // Beside the delay box: steps of one sample and of one millisecond.
    const auto pair = [&](const char* name, int hint, const std::function<void(bool)>& step) {
        auto* box = new QWidget(this);
        box->setObjectName(QString::fromLatin1(name));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (const bool up : {true, false}) {
            auto* b = new QToolButton(box);
            b->setObjectName(QString::fromLatin1(name) + (up ? "Up" : "Down"));
            b->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
            b->setFixedSize(16, 10);
            b->setToolTip(QString::fromStdString(LanguageText(hint)));
            connect(b, &QToolButton::clicked, this, [step, up] { step(up); });
            column->addWidget(b);
        }
        toolbars_->PlaceDelaySteps(name, box);
    };
    pair("UpDown1", 9, [this](bool up) { UpDown1Click(up); });
    pair("UpDown2", 12, [this](bool up) { UpDown2Click(up); });
}

} // namespace quorvel
