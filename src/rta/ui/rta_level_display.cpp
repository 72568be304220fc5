// The live analyser's level display: the main window's "REF" and "MIC" panels choose the input
// channels the FFT and band modes show. While the view shows input levels the panels are
// selectable and lowered for the shown channels; a changed choice reaches the calculation
// thread, the peak-hold items of the FFT mode, and the stored settings, and clears the averages.

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/hot_keys.h"
#include "core/level_panels.h"
#include "live/live_analyser_data.h"
#include "rta/rta_engine.h"
#include "rta/ui/rta_open.h"
#include "rta/ui/rta_spectra.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"

namespace quorvel {

void TRTA::SetLevelDisplay(bool on) {
    try {
        if (!on || !engine_) {
            if (LevelPanelsDisplay()) LevelPanelsDisplay()(LevelPanels{false, 0});
            return;
        }
        const std::int32_t shown = MeterChannels.load() & 3;
        const std::int32_t channels = shown != 0 ? shown : 2;
        RTAProgramSettings& program = engine_->ProgramSettings();
        const bool changed = program.levelChannels != channels;
        if (changed) {
            program.levelChannels = channels;
            GlobalSettings().RTA.Seite = channels;
            engine_->Data().SetChannelSelect(channels);
        }
        if (LevelPanelsDisplay()) LevelPanelsDisplay()(LevelPanels{true, channels});
        if (engine_->LiveMode() == kModeFFT) {
            if (TTBCustomItem* save = toolbars_->Item("NormalSave1")) save->SetEnabled(true);
            std::int32_t& curves = engine_->Settings().MaxTraceCurve;
            const std::int32_t before = curves;
            for (const auto& [name, bit] :
                 {std::pair{"tbMaxTraceFFTShowRef", 1}, std::pair{"tbMaxTraceFFTshowMic", 2}}) {
                const bool shownHere = (channels & bit) != 0;
                if (TTBCustomItem* item = toolbars_->Item(name)) item->SetEnabled(shownHere);
                // The peak hold follows only channels that are shown.
                if (!shownHere) curves &= ~bit;
            }
            if ((curves & 3) == 0) curves |= (channels & 1) ? 1 : 2;
            if (curves != before) {
                for (const auto& [name, bit] :
                     {std::pair{"tbMaxTraceFFTShowRef", 1}, std::pair{"tbMaxTraceFFTshowMic", 2}})
                    if (TTBCustomItem* item = toolbars_->Item(name))
                        item->SetChecked((curves & bit) != 0);
                if (spectra_) spectra_->ResetPeaks();
            }
        }
        // A newly shown channel starts without the averages of its earlier turn.
        if (changed) platform::PostMessage(Handle(), platform::WM_VIEWCMD, kViewClearData, 0);
    } catch (...) {
        ReportError("Set Level Display");
    }
}

void LiveAnalyserLevelChannelsChanged(QWidget* rta) {
    if (auto* r = qobject_cast<TRTA*>(rta); r && r->AnalyserActive()) r->SetLevelDisplay(true);
}

} // namespace quorvel
