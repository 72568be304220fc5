#pragma once

// The snapshot of the present set-up into a measurement macro: what the transfer-function
// window shows (calibration, microphone correction, FFT size, edge window) together with the
// MLS window's signal, time window, lock and repeat, written into a macro slot so that the
// macro measures the same way again.

#include "mls/macro.h"

#include <cstdint>
#include <string>

namespace quorvel {

// The longest macro name the snapshot keeps.
inline constexpr std::size_t kSnapshotNameLength = 30;

struct MacroSnapshot {
    std::string name;
    bool useCal = false;
    bool useMic = false;
    std::string micFile;
    std::string calFile;
    std::int32_t measurementType = 0; // 0 white MLS, 1 pink MLS, 2 MIR, 4 sweep
    std::int32_t fftSizeId = 0;       // FFT size code, 100 for a smoothed evaluation
    bool roundEdge = false;
    std::int32_t windowShape = 0;
    bool fixedWindow = false;
    // The time window in samples and how the macro anchors it (0 time zero, 1 the impulse
    // peak, 2 the sync position).
    std::int32_t left = 0;
    std::int32_t right = 0;
    std::int32_t peakPosition = 0;
    std::int32_t syncPosition = 0;
    std::int32_t sampleRate = 48000;
    std::int32_t windowMode = 0;
    bool repeat = false;
};

// Saves the settings object of a signal type (0, 1, 2, 4) into a file; false for other types
// or a failed write.
bool SaveSignalSettings(std::int32_t type, const std::string& file);

// Writes the snapshot into the loaded macro (its other fields keep their values) and the
// signal's settings into the macro's own file. Saving the macro is the caller's.
void ApplyMacroSnapshot(TZorMakro& macro, const MacroSnapshot& snapshot);

} // namespace quorvel
