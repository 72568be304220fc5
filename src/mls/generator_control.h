#pragma once

// What the MLS window asks of the output generator: play a sequence of an order, play a sweep,
// switch the generator off, and start the stimulus of a run. In the program the main window's
// generator does it; tests play the stimulus themselves.

#include "dsp/signal_generator.h"

#include <cstdint>

namespace quorvel {

class TMlsGeneratorControl {
public:
    virtual ~TMlsGeneratorControl() = default;
    // White (kSignalMls) or pink (kSignalPinkMls) sequence of `order`, muted until triggered.
    virtual void PrepareSequence(std::int32_t kind, std::int32_t order) = 0;
    // A sweep record (kind kSignalSweep), muted until triggered.
    virtual void PrepareSweep(const TSinus& sweep) = 0;
    // Generator off (muted).
    virtual void GeneratorOff() = 0;
    // Starts the stimulus when the generator is muted, and arms the single sweep. Any thread.
    virtual void TriggerStimulus() = 0;
    // The main window's generator start button: off while a sequence is prepared for a run, on
    // again when the run stops or ends. UI thread.
    virtual void EnableStartButton(bool on) { (void)on; }
    // The window closes: the signal it replaced with its stimulus comes back to the generator
    // list, sounding when it sounded before, so that the live analyser is not left silent. UI
    // thread.
    virtual void GiveBack() {}
};

} // namespace quorvel
