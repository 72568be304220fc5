// The live analyser's F5 latch and the delay tools on the delay box's menu.

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "graphics/ui/paint_box32.h"
#include "rta/rta_engine.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"
#include "traces/mem_trace.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace quorvel {

using namespace platform;

namespace {
constexpr int kTransferMemSlot = 9; // the mode's memory trace
constexpr int kUserDelayMemories = 5;
} // namespace

void TRTA::LatchLiveData() {
    if (!engine_ || engine_->RunningMode() != kModeTransfer) return;
    const std::span<const TTransferPoint> points = TransferPoints();
    // Nothing measured yet: nothing to keep.
    if (points.size() < 3 || !(points[0].freq > 0.0)) return;
    try {
        if (!transferMem_) transferMem_ = std::make_shared<TMemTrace>(kTransferMemSlot);
        TMessInfo header = engine_->Data().MessInfo();
        transferMem_->SetBandCurve(header, points.first(kLiveLines - 1), kLiveLines - 2);
        transferMem_->SetName(LanguageText(477));
        PostMessage(Handle(), WM_VIEWCMD, kViewBackground, 0);
    } catch (...) {
        ReportError("Latch live transfer");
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
    aLetzterVorschlag->SetEnabled(false);
    aLetzterVorschlag->OnClick = [this](TTBCustomItem&) { aLetzterVorschlagExecute(); };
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
