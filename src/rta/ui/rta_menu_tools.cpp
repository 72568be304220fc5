// The live analyser's menu items that step the phase, place the split between the two panes,
// open the live-add set-up, show the coherence correction handle and open the delay memories.

#include "core/error_log.h"
#include "live/live_analyser_data.h"
#include "rta/rta_engine.h"
#include "rta/rta_pointer.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"

#include <QCursor>

#include <functional>
#include <string>

namespace quorvel {

using namespace platform;

void TRTATraces::connectMenuTools() {
    TRTAToolbars& tb = rta_.Toolbars();
    const auto on = [&tb](const std::string& name, std::function<void(TTBCustomItem&)> f) {
        tb.onClick(name, std::move(f));
    };

    // The phase curves and scale turn by 45 degrees a step, in the plain phase view only.
    for (const int direction : {+1, -1})
        on(direction > 0 ? "tbPhaseUp" : "tbPhaseDown", [this, direction](TTBCustomItem&) {
            TRTAEngine* e = rta_.engine_.get();
            if (!e) return;
            const std::int32_t live = e->LiveMode();
            if ((live != kModeTransfer && live != kModeImpedance) || rta_.phaseDisplayMode_ != 1)
                return;
            e->Cursor().phaseRotation = RotatePhase(e->Cursor().phaseRotation, direction);
            PostMessage(rta_.Handle(), WM_VIEWCMD, kViewLayout, 0);
        });

    // The split between the panes at a quarter, the middle or three quarters (tags 0, 1, 2).
    for (const char* name : {"sdtop", "sdcenter", "sdbottom"})
        on(name, [this](TTBCustomItem& item) {
            TRTAEngine* e = rta_.engine_.get();
            if (!e) return;
            const double fraction = 0.25 * (item.Tag() + 1);
            const std::int32_t mode = e->LiveMode();
            if (e->SplitFraction(mode) == fraction) return;
            e->SetSplitFraction(mode, fraction);
            PostMessage(rta_.Handle(), WM_VIEWCMD, kViewLayout, 0);
        });

    // The delay and polarity of the live-add curve, once there is one.
    on("tbShowLiveAddSetup", [this](TTBCustomItem&) {
        if (!rta_.engine_ || rta_.engine_->SampleRate() <= 0 || !LiveAddTrace()) return;
        rta_.OpenLiveDelayDialog();
    });

    // The handle on the right scale that drags the coherence correction (transfer mode only).
    for (const char* name : {"tbShowCorrHandle", "tbShowCorrHandle2"})
        on(name, [this, &tb](TTBCustomItem&) {
            TRTAEngine* e = rta_.engine_.get();
            if (!e || e->LiveMode() != kModeTransfer) return;
            bool& shown = e->Settings().ShowCorrHandle;
            shown = !shown;
            for (const char* n : {"tbShowCorrHandle", "tbShowCorrHandle2"})
                if (TTBCustomItem* i = tb.Item(n)) i->SetChecked(shown);
            PostMessage(rta_.Handle(), WM_VIEWCMD, kViewRightScale, 0);
        });

    // The present delay into one of the delay memories: their menu at the mouse.
    on("aSaveToDelay", [this](TTBCustomItem&) {
        if (!rta_.popDelay) return;
        TTBCustomItem& root = rta_.popDelay->Items();
        for (int i = 0; i < root.Count(); ++i)
            if (TTBCustomItem* item = root.Items(i); item && item->Name() == "popSTD") {
                const QPoint at = QCursor::pos();
                item->Popup(at.x(), at.y(), false);
                return;
            }
    });
}

} // namespace quorvel
