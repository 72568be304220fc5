/*
 * Turns clicks on the live analyser's view menus into settings and carries those settings to where
 * they act. A click stores its item's tag, the check marks of all three menus are then recomputed,
 * and a repaint or a data reset is requested from the window. The range cursor is also held in the
 * object, read from the settings at construction, while the other two choices are read from the
 * global settings when needed. The toolbars must exist before ConnectCommands, which finds its
 * items by name.
 */
#include "rta/ui/rta_view_tools.h"

#include "core/error_log.h"
#include "core/global_settings.h"
#include "live/live_analyser_data.h"
#include "platform/number_format.h"
#include "platform/text.h"
#include "rta/rta_engine.h"
#include "rta/ui/rta_peq_editor.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"
#include "traces/eq_trace.h"
#include "traces/graph_params.h"
#include "traces/program_traces.h"

#include <cmath>

namespace quorvel {

namespace {
constexpr const char* kRangeItems[] = {"N3dB1", "N6dB1", "N10dB3", "tbCenter", "Clear1"};
constexpr const char* kDelayReferenceItems[] = {"pDFull",  "pDWindow",  "pDPeak",
                                                "pCGFull", "pCGWindow", "PCGPeak"};
constexpr const char* kLowLimitItems[] = {"tbll50", "tbll100", "tbll200", "tbLowLimit300",
                                          "tbllOff"};
} // namespace

// At 44100 Hz, 50 ms gives 44.1 * 50 = 2205 samples. The rate is tested first, so a missing rate
// gives no value even when the limit is off.
std::optional<std::int32_t> LowLimitSamples(std::int32_t sampleRate, std::int32_t ms) {
    if (sampleRate <= 0) return std::nullopt;
    if (ms <= 0) return 0;
    return static_cast<std::int32_t>(std::lround(sampleRate / 1000.0 * ms));
}

// Exact comparison works because these whole numbers have exact double forms; a stored 2 gives -1.
double RangeCursorFromSetting(double stored) {
    if (stored == 1.0) return 0.0;
    if (stored == 3.0 || stored == 6.0 || stored == 10.0) return stored;
    return -1.0;
}

TRTAViewTools::TRTAViewTools(TRTA& owner)
    : owner_(owner), rangeCursorDb_(RangeCursorFromSetting(GlobalSettings().Anzeige.CursorRange)) {}

void TRTAViewTools::ConnectCommands() {
    TRTAToolbars& tb = owner_.Toolbars();
    const auto on = [&tb](const std::string& name, std::function<void(TTBCustomItem&)> f) {
        tb.onClick(name, std::move(f));
    };
    for (const char* name : kRangeItems)
        on(name, [this](TTBCustomItem& i) { SetRangeCursor(i.Tag()); });
    for (const char* name : kDelayReferenceItems)
        on(name, [this](TTBCustomItem& i) { SetGroupDelayReference(i.Tag()); });
    for (const char* name : kLowLimitItems)
        on(name, [this](TTBCustomItem& i) { SetLowLimit(i.Tag()); });
    on("aPEQ", [this](TTBCustomItem&) { OpenPeqEditor(); });
    // Checks are refreshed as a menu opens, so a setting changed elsewhere shows too. A menu the
    // toolbars lack is skipped.
    for (const char* menu : {"RangeCursor1", "pCGD", "smLowLimit"})
        if (TTBCustomItem* m = tb.Item(menu))
            m->OnPopup = [this](TTBCustomItem&, bool) { UpdateChecks(); };
    ApplyLowLimit();
    UpdateChecks();
}

void TRTAViewTools::OpenPeqEditor() {
    RTAPeqEditorRequest r;
    r.owner = owner_.window();
    r.analyser = owner_.Handle();
    const TEQTrace* eq = PEQTrace();
    r.flipped = eq && eq->GetInverted();
    // The flip clicks the toolbar item, so the editor runs the same command as the menu.
    r.flip = [this] {
        if (TTBCustomItem* i = owner_.Toolbars().Item("aFLIPPEQ")) i->Click();
    };
    OpenRTAPeqEditor(r);
}

void TRTAViewTools::SetRangeCursor(double db) {
    rangeCursorDb_ = db;
    // The stored value names the centre alone 1 (a 0 is read back as no range cursor).
    GlobalSettings().Anzeige.CursorRange = db == 0.0 ? 1.0 : db;
    UpdateChecks();
    owner_.PostPaintRequest();
}

void TRTAViewTools::SetGroupDelayReference(std::int32_t mode) {
    GlobalSettings().Anzeige.FFTDMode = mode;
    UpdateChecks();
    platform::PostMessage(owner_.Handle(), platform::WM_VIEWCMD, kViewBackground, 0);
}

// The clear is posted and so handled after ApplyLowLimit has stored the new count; data gathered
// after the reset starts under the new limit.
void TRTAViewTools::SetLowLimit(std::int32_t ms) {
    GlobalSettings().RTA.LowLimit = ms;
    UpdateChecks();
    platform::PostMessage(owner_.Handle(), platform::WM_VIEWCMD, kViewClearData, 0);
    ApplyLowLimit();
}

// Without an engine or a sample rate nothing is stored and the previous count stays; an off limit
// does store 0.
void TRTAViewTools::ApplyLowLimit() {
    if (!owner_.engine_) return;
    TRTAEngine& e = *owner_.engine_;
    if (const auto samples = LowLimitSamples(e.SampleRate(), GlobalSettings().RTA.LowLimit))
        e.Data().lowLimitSamples.store(*samples);
}

void TRTAViewTools::UpdateChecks() {
    TRTAToolbars& tb = owner_.Toolbars();
    for (const char* name : kRangeItems)
        if (TTBCustomItem* i = tb.Item(name)) i->SetChecked(i->Tag() == rangeCursorDb_);
    const std::int32_t reference = GlobalSettings().Anzeige.FFTDMode;
    for (const char* name : kDelayReferenceItems)
        if (TTBCustomItem* i = tb.Item(name)) i->SetChecked(i->Tag() == reference);
    const std::int32_t low = GlobalSettings().RTA.LowLimit;
    for (const char* name : kLowLimitItems)
        if (TTBCustomItem* i = tb.Item(name)) i->SetChecked(i->Tag() == low);
}

} // namespace quorvel
