#pragma once

// The live analyser's display values apart from any window: the displayed range, grid step, top
// level, level offset, level limit and the averaging counts of each live mode, with the rules of
// their setters (what each change stores, and whether the averages must start afresh), the
// automatic gain, the preset menus' values and the impulse view's length change. The window
// calls these and then posts what the returned effects ask for.

#include "rta/rta_settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

// What the window does after a setter.
struct RTAValueEffects {
    bool restart = false;        // WM_VIEWCMD 3: the averages start afresh
    bool relayout = false;       // WM_VIEWCMD 33
    bool background = false;     // the background and the left side panel are drawn again
    bool refreshThreads = false; // the transfer threads take the new parameters
    bool changed = false;

    RTAValueEffects& operator|=(const RTAValueEffects& o) {
        restart |= o.restart;
        relayout |= o.relayout;
        background |= o.background;
        refreshThreads |= o.refreshThreads;
        changed |= o.changed;
        return *this;
    }
};

// The values of the live mode that is shown (`liveMode`) and of the mode the calculation
// delivers (`runningMode`; the two differ while a switch is under way).
struct RTAValues {
    RTASettings& s;
    RTAProgramSettings& p;
    std::int32_t liveMode = 2;
    std::int32_t runningMode = 2;
    bool autoGridStep = false;

    // The displayed range of the live mode (dB, or ohms in the impedance mode).
    std::int32_t Range() const;
    std::int32_t ScaleStep() const;
    std::int32_t TopLevel() const;
    std::int32_t Averages() const; // the count the averaging editor shows; 0 where none

    RTAValueEffects SetRange(std::int32_t value, bool store, bool force);
    RTAValueEffects SetScaleStep(std::int32_t value);
    RTAValueEffects AutoScaleStep();
    RTAValueEffects SetTopLevel(std::int32_t value, bool store);
    // The level limit below which the threads take no line; -300 is off.
    RTAValueEffects SetLevelLimit(std::int32_t dB);
    // The averaging editor's new count.
    RTAValueEffects SetAverages(std::int32_t value);
    // An averaging preset (2 .. 64): the count, and unlimited adding ends.
    RTAValueEffects ChooseAverages(std::int32_t value);
    // Unlimited adding on or off for the mode group ("ADDTrans" in the transfer mode, "ADD"
    // otherwise).
    RTAValueEffects ToggleAdding();
    bool Adding() const;
    // 0 RMS, 1 complex; anything else is refused.
    RTAValueEffects SetTransferAveraging(std::int32_t kind);
    // The level offset of the live curve of the mode group (whole dB).
    RTAValueEffects SetLevelOffset(double dB);
    std::int32_t LevelOffset() const;
};

// The automatic gain: the offset that brings the largest linear value `peak` of the last pass,
// over the reference `reference` and with the calibration offset `calibration`, to 0 dB in the
// transfer mode; 0 in the other modes; `current` when there is no data.
std::int32_t AutoGainOffset(std::int32_t liveMode, double peak, double reference,
                            double calibration, std::int32_t current);

// A preset of a value menu: its value and its caption.
struct RTAPreset {
    std::int32_t tag;
    std::string caption;
    bool visible = true;
};
// The seven range presets of the running mode; `ohms` is the unit text of the impedance mode.
std::vector<RTAPreset> RangePresets(std::int32_t runningMode, const std::string& ohms);
// The nine grid-gap presets for a range; with `staticGap` the fixed steps.
std::vector<RTAPreset> GapPresets(std::int32_t range, bool staticGap, std::int32_t liveMode,
                                  const std::string& ohms);
// The ten top-level presets; with reference levels in dB (and in the FFT, band and mixed modes)
// the absolute levels.
std::vector<RTAPreset> TopLevelPresets(bool useRefDb, std::int32_t liveMode);
// The five overlay-gain presets, +40 dB down to -40 dB.
std::vector<RTAPreset> OverlayGainPresets();

// The side frame's coherence text for a threshold in percent (negative: the table in use).
std::string CoherenceThresholdText(std::int32_t percent);

// The impulse view's length changes from `oldSize` to `newSize` samples: a position (the cursor,
// the delay marker) keeps its time. -1 when it falls outside the new view or was not set.
std::int32_t KeepImpulsePosition(std::int32_t position, std::int32_t oldSize, std::int32_t newSize);

} // namespace quorvel
