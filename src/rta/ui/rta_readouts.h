#pragma once

// The readouts of the live analyser's data pass: after the mode painters they hold the display
// on the freeze trigger, write the THD line, the band cursor's readout, the delta band and the
// resonance into the information header, the wavelength, period and phase (and the comparison
// with a stored trace) into the side panel, and the coherence at the end of the bottom line.

#include "rta/rta_readouts.h"

#include <cstdint>
#include <functional>

class QPainter;

namespace quorvel {

class TRTA;
class TMemTrace;

class TRTAReadouts {
public:
    explicit TRTAReadouts(TRTA& owner);

    // Connects the THD item of the tools menu.
    void ConnectCommands();

    // The readouts of one pass, after the mode's painter drew.
    void Paint(QPainter& painter);

    // The delta readout was switched on or off: on, the present cursor frequency becomes the
    // reference frequency of the delta band.
    void DeltaSwitched(bool on);
    double DeltaReference() const { return deltaReference_; }

    // The freeze trigger: a linear level (0 off) above which the display holds.
    void SetTriggerLevel(double level) { triggerLevel_ = level; }
    double TriggerLevel() const { return triggerLevel_; }

    // The THD line of the FFT mode.
    void SetTHDShown(bool on);
    bool THDShown() const { return thdShown_; }
    double THDReference() const { return thdReference_; }
    double THDMeasurement() const { return thdMeasurement_; }

    // What the last pass wrote (the tests look at them).
    const LeftColumn& Left() const { return left_; }
    const std::string& Bottom() const { return bottom_; }
    const SideReadout& Side() const { return side_; }
    const MemoryReadout& Memory() const { return memory_; }
    const DeltaBand& Band() const { return band_; }
    const std::string& CursorText() const { return cursorText_; }

    // The stored curve a selection code stands for (9 the mode's memory trace, 20..27 the memory
    // traces, 28 the sum, 29 the EQ curve); null when there is none. The memory traces and the
    // sum install theirs; codes they do not answer fall back to the window's own.
    std::function<const TMemTrace*(std::int32_t selected)> StoredTrace;

private:
    const TMemTrace* storedTrace(std::int32_t selected) const;
    void levelTrigger();
    bool thdLine();
    void bandReadout();
    void cursorAndSide(QPainter& painter);
    // The frequency cursor with its readout on the graph, through the shared cursor painter.
    void paintCursor(QPainter& painter);
    void leftColumn();
    void bottomLine();

    TRTA& owner_;
    double triggerLevel_ = 0.0;
    bool thdShown_ = false;
    double thdReference_ = 0.0;
    double thdMeasurement_ = 0.0;
    double deltaReference_ = 0.0;
    bool coherenceText_ = false;
    LeftColumn left_;
    std::string bottom_;
    std::string cursorText_; // what the cursor painter returned this pass
    SideReadout side_;
    MemoryReadout memory_;
    DeltaBand band_;
};

} // namespace quorvel
