// The main window's commands that reach into a running live analyser: whether it shows its
// transfer mode, and the delay suggestion started from the main window.

#include "core/language_texts.h"
#include "core/mess_info.h"
#include "live/live_analyser_data.h"
#include "rta/rta_engine.h"
#include "rta/ui/rta_open.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"
#include "traces/measurement_files.h"
#include "traces/mic_correction.h"

namespace quorvel {

bool LiveAnalyserInTransferMode(QWidget* rta) {
    auto* r = qobject_cast<TRTA*>(rta);
    return r && r->AnalyserActive() && r->Engine().LiveMode() == kModeTransfer;
}

// The mode test has already proved that the widget is a TRTA, so the second cast needs no null
// check.
bool LiveAnalyserSuggestDelay(QWidget* rta) {
    if (!LiveAnalyserInTransferMode(rta)) return false;
    return qobject_cast<TRTA*>(rta)->RequestDelaySuggestion();
}

// The item is unchecked before Click, so its handler starts from the off state. Without the item
// nothing is changed.
void TRTA::SwitchOffMicCorr() {
    TTBCustomItem* item = Toolbars().Item("MicCorr");
    if (!item) return;
    ApplyMicCorrectionSwitch(false);
    item->SetChecked(false);
    item->Click();
}

// A correction is usable only as smoothed data at the engine's sample rate: one taken at 44100 Hz
// is switched off while the engine runs at 48000 Hz. A usable one counts as on only if it is also
// marked shown.
void TRTA::ShowMicCorrection() {
    const TMessInfo& mic = MicCorrection().MicCalInfo;
    const bool usable = mic.DataType == kDataSmoothed && mic.SampleRate == engine_->SampleRate();
    if (!usable) ApplyMicCorrectionSwitch(false);
    const bool on = usable && mic.Shown != 0;
    TMessInfo& live = RTAMessInfo();
    // The same state goes to the live header, the engine and the button, which must agree.
    live.MicCorrected = on ? 1 : 0;
    engine_->SetMicCorrected(on);
    if (usable)
        live.MicFile.Set(mic.FilePath.Get());
    else
        live.MicFile.Clear();
    if (TTBCustomItem* item = Toolbars().Item("MicCorr")) {
        item->SetChecked(on);
        item->SetHint(LanguageText(191) + (usable ? FileDisplayName(mic) : std::string()));
    }
}

void LiveAnalyserMicCorrectionLoaded(QWidget* rta) {
    if (auto* r = qobject_cast<TRTA*>(rta); r && r->AnalyserActive()) r->SwitchOffMicCorr();
}

void LiveAnalyserCursorInfoChanged(QWidget* rta) {
    if (auto* r = qobject_cast<TRTA*>(rta); r && r->AnalyserActive())
        platform::PostMessage(r->Handle(), platform::WM_VIEWCMD, kViewLayout, 0);
}

} // namespace quorvel
