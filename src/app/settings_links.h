#pragma once

// Hands what the settings load read to the layers that keep their own copies.

namespace quorvel {

struct TGlobalSettings;

// The trace layer's settings (information dialog on save, name display, overlay smoothing,
// overwrite question, fixed text-export level), the folders its file dialogs start in
// ("LASTDATADIR" for measurement files, "LastMicDir" for microphone files) and the
// microphone-correction file named in the measurement headers, which have not had it applied.
void HandSettingsToTraces(const TGlobalSettings& settings);
// Before the settings are saved: the folders the trace layer's dialogs used last go back to
// "LASTDATADIR" and "LastMicDir", so that the next start opens them there again.
void TakeTraceFolders(TGlobalSettings& settings);

// The overlay keys: "Overlay Name" becomes the overlay header's file name and "Overlay An" its
// shown flag.
void HandOverlaySettings(const TGlobalSettings& settings);
// Before the settings are saved: the overlay's shown flag goes to "Overlay An" and its file name
// to "Over IMP" for an impedance curve (data type 7), to "Overlay Name" for any other.
void TakeOverlaySettings(TGlobalSettings& settings);

} // namespace quorvel
