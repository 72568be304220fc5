/*
 * Copies settings into the objects the trace layer works with, and back again before saving. The
 * two directions are not mirror images: the folders and the overlay state return to the settings,
 * while the display and export options only go out.
 */
#include "app/settings_links.h"

#include "core/global_settings.h"
#include "core/mess_info.h"
#include "traces/measurement_files.h"
#include "traces/mic_correction.h"
#include "traces/trace_environment.h"

namespace quorvel {

void HandSettingsToTraces(const TGlobalSettings& s) {
    TraceSettings& t = GetTraceSettings();
    t.ShowInfoOnSave = s.Messung.ShowInfoOnSave;
    t.Longshow = s.Reg.Longshow;
    t.OSmoothModus = s.Reg.OSmoothModus;
    t.OPromt = s.Reg.OPromt;
    t.AsciiFixedLevel = s.Reg.ASCII1;
    t.AsciiFixedLevelOn = s.Reg.ASCII2;
    t.TraceDir = s.Dateien.LASTDATADIR;
    MicCorrection().MicCalFolder = s.Dateien.LastMicDir;
    for (TMessInfo* info : {&RTAMessInfo(), &CurrentMessInfo()}) {
        info->MicFile.Set(s.Reg.MicCalData);
        // Only the file's name is handed over here, so both headers are marked as not yet
        // corrected.
        info->MicCorrected = 0;
    }
}

void TakeTraceFolders(TGlobalSettings& s) {
    // A folder never chosen keeps what the settings had.
    if (const std::string& data = GetTraceSettings().TraceDir; !data.empty())
        s.Dateien.LASTDATADIR = data;
    if (const std::string& mic = MicCorrection().MicCalFolder; !mic.empty())
        s.Dateien.LastMicDir = mic;
}

void HandOverlaySettings(const TGlobalSettings& s) {
    TMessInfo& overlay = Overlay().OverlayInfo;
    overlay.FilePath.Set(s.Anzeige.OverlayName);
    overlay.Shown = s.Anzeige.OverlayAn ? 1 : 0;
}

void TakeOverlaySettings(TGlobalSettings& s) {
    const TMessInfo& overlay = Overlay().OverlayInfo;
    s.Anzeige.OverlayAn = overlay.Shown != 0;
    // The data type decides which key receives the name. An impedance overlay leaves OverlayName
    // as it was, and that is the key HandOverlaySettings loads from.
    if (overlay.DataType == kDataImpedance)
        s.Anzeige.OverIMP = overlay.FilePath.Get();
    else
        s.Anzeige.OverlayName = overlay.FilePath.Get();
}

} // namespace quorvel
