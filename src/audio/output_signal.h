#pragma once

// Every sample the program plays. The generator controls decide what is played: they write the
// generator's parameters into `SignalSettings` and, for the table-based kinds (0, 1, 8), one
// period of the signal into `OutputSampleTable`. The drivers get samples in three ways:
//
// - the wave driver calls FillOutputDoubles for each output buffer and converts the doubles;
// - the ASIO driver calls FillAsioOutput, which fills one channel in a device sample layout;
// - the DirectSound driver drains the ring `OutputSignal` (Toutput, 24000 doubles at unity
//   level, kept topped up by a timer) through Toutput::GiveDataToMemory.
//
// Around them stand the output level (SetOutputLevelDb), the mute and the half-second fade-in
// after unmuting (SetOutputMuted), for every signal kind. The end of the fade marks the start of
// a measurement (the sampling counter reset): the direct fills latch when they produce the last
// faded sample, the ring when its consumer hands the last faded slot to the device. The direct
// fills and the ring each keep their own fade and table position, so that rebuilding the ring
// while another driver plays does not use up that driver's fade.
//
// OutputMutex guards the table, the table positions, the fades and the generator, which the
// producers therefore never run at the same time; a ring's own lock is taken after it.
// `SignalSettings` is guarded by GeneratorLock, which this unit never takes while it holds
// OutputMutex (the generator controls hold it while they wait for OutputMutex). A producer that
// cannot have what it needs in time plays silence, never the previous block again.

#include "dsp/signal_generator.h"
#include "platform/sync/critical_section.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace quorvel {

class Toutput {
public:
    static constexpr std::int32_t kRingLength = 24000;

    // A ring of zeros, both positions 0, the signal record zero with level 1.0.
    Toutput();
    ~Toutput();
    Toutput(const Toutput&) = delete;
    Toutput& operator=(const Toutput&) = delete;

    // Takes every field of `settings` but the level (the ring stays at unity level; the gain
    // applies when it is converted). When a field changed or `force` is set: restarts the
    // generator and rebuilds the whole ring, except for a sweep while the configured driver is
    // not DirectSound (the sweep's one generator belongs to the driver that plays).
    void SetSignal(const TSinus& settings, bool force);
    // Refills the free part of the ring when more than a tenth of it is free. For the timer
    // thread: when the locks are busy it tries again next time.
    void RefillIfLow();
    // The whole ring from the start of the signal (the read position too), or the free part of
    // it, never the slot just behind the read position.
    void Refill(bool full);
    // Writes `frames` stereo frames (both channels the same sample) at the output gain in
    // format 0, 1 or 2 (16-, 24-, 32-bit little-endian); samples beyond full scale are clipped
    // and the read position advances all the same. False, with nothing written, for another
    // format; silence, with the read position kept, while the ring is being rebuilt.
    bool GiveDataToMemory(std::uint8_t* dest, std::int32_t frames, std::int32_t format);

    // Makes the next rebuild start with a fade-in: `count` slots rising from 0.001 to 1.0 by the
    // factor `step` per slot.
    void BeginFadeIn(std::int32_t count, double step);

    std::int32_t ReadPos() const { return readPos_.load(std::memory_order_acquire); }
    std::int32_t WritePos() const { return writePos_.load(std::memory_order_acquire); }
    TSinus Signal() const;
    // The ring, for checks while nothing refills it.
    std::span<const double> Ring() const { return ring_; }

private:
    struct Fade {
        bool active = false;
        std::int32_t count = 0;
        double gain = 0.0;
        double step = 0.0;
    };
    // Both under OutputMutex and the lock.
    void fillSlots(std::int32_t from, std::int32_t count);
    double fadeSlot(std::int32_t slot, double sample);

    std::vector<double> ring_;
    std::atomic<std::int32_t> readPos_{0};
    std::atomic<std::int32_t> writePos_{0};
    TSinus signal_{};
    mutable platform::CriticalSection lock_;
    std::int32_t tablePos_ = 0; // the ring's own place in the table
    Fade fade_;
    std::int32_t fadeEndSlot_ = -1; // where the fade ended; latched when it is played
};

// The program's ring: the main window's start-up creates it and sets it here, and takes it away
// before it frees it.
void SetOutputSignal(Toutput* ring);
Toutput* OutputSignal();

// The generator's parameters; hold GeneratorLock while using them.
TSinus& SignalSettings();
// A copy taken under GeneratorLock.
TSinus CopySignalSettings();
// One period of a table-based signal at full scale; hold OutputMutex while using it.
std::vector<double>& OutputSampleTable();
// Index of the next table sample the direct fills play; under OutputMutex.
std::int32_t OutputTablePos();
void SetOutputTablePos(std::int32_t pos);

// n doubles at the output level, for the wave driver. Muted: silence, and the generator is
// restarted. Waits up to 1000 ms for OutputMutex; silence when it does not get it, and for a kind
// without samples.
void FillOutputDoubles(double* buf, std::int32_t n);
// n samples of one channel in output format 0-7 (sample_conversion.h), for the ASIO driver's
// real-time thread: it neither waits nor allocates nor logs there. A busy OutputMutex gives
// silence; a format code outside 0-7 leaves buf untouched and is reported later ("Invalid Out
// ID: " and the code) by ReportOutputProblems.
void FillAsioOutput(std::uint8_t* buf, std::int32_t n, std::int32_t format);

// Muting is immediate. Unmuting restarts the generator and fades in over SampleRate / 2 samples
// from 0.001 to the output gain (the ring to 1.0), rebuilding the ring from the start of the
// signal. Waits up to 200 ms for OutputMutex and does nothing when it does not get it.
void SetOutputMuted(bool muted);
bool IsOutputMuted();
// Called after every change SetOutputMuted made, on the thread that made it, so that what shows
// the generator's state (the main window's start button) follows whoever muted or unmuted the
// output. Empty for none.
void SetOutputMuteObserver(std::function<void()> observer);
// OutputGain := 10^(dB/20), also the level of SignalSettings; 0 for both when that is no number.
void SetOutputLevelDb(std::int32_t dB);
double OutputGain();
// 0 while muted, else OutputGain.
double CurrentOutputGain();

// Logs what the real-time producers noticed but could not log themselves: an unknown ASIO
// format code, a ring block with samples beyond full scale. Called by this unit's own entry
// points on the UI thread; any thread that may write files may call it.
void ReportOutputProblems();

} // namespace quorvel
