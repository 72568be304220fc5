#pragma once

// Hands what the settings load read to the layers that keep their own copies.

namespace quorvel {

struct TGlobalSettings;

// The trace layer's settings (information dialog on save, name display, overlay smoothing,
// overwrite question, fixed text-export level) and the microphone-correction file named in the
// measurement headers, which have not had it applied.
void HandSettingsToTraces(const TGlobalSettings& settings);

} // namespace quorvel
