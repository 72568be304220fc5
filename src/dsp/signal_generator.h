#pragma once

// The output generator's test signals: sine, square, rising and falling sawtooth, triangle and a
// logarithmic sweep, computed block by block and continuous from one block to the next.
//
// The generator keeps its state between calls (one phase accumulator shared by the periodic
// shapes, and the sweep's own phase, increment and sample counter), so one producer at a time
// calls GenerateSignal. ResetGenerator, SetSweepRepeat and the sweep counter work on atomic
// state and may be called from another thread while a block is being generated; a reset takes
// effect at the start of the next sweep block.
//
// The periodic shapes keep the fraction of a period when their counter wraps, so that their
// frequency is the one asked for even when a period is not a whole number of samples.

#include <cstdint>
#include <span>
#include <type_traits>

namespace quorvel {

// Signal kinds of the generator (TSinus::Kind). Kinds 0, 1 and 8 are played from a sample table
// and are not produced here.
inline constexpr std::int32_t kSignalMls = 0;
inline constexpr std::int32_t kSignalPinkMls = 1;
inline constexpr std::int32_t kSignalSine1k = 2;
inline constexpr std::int32_t kSignalSine = 3;
inline constexpr std::int32_t kSignalSweep = 4;
inline constexpr std::int32_t kSignalLowPink = 8;
inline constexpr std::int32_t kSignalSquare = 9;
inline constexpr std::int32_t kSignalRisingSawtooth = 10;
inline constexpr std::int32_t kSignalFallingSawtooth = 11;
inline constexpr std::int32_t kSignalTriangle = 12;

// The generator's parameters. A plain record: the output fills copy it under their lock, hand
// the copy to GenerateSignal and compare records field by field.
struct TSinus {
    std::int32_t Kind = 0;        // kSignal*
    std::int32_t Frequency = 0;   // Hz, of the periodic shapes
    double Amplitude = 0.0;       // full scale 1.0
    double F1 = 0.0;              // sweep start frequency, Hz
    double F2 = 0.0;              // sweep end frequency, Hz
    std::int32_t DelayMs = 0;     // pause before the sweep, ms
    std::int32_t SweepLength = 0; // samples of the sweep itself
    std::int32_t Period = 0;      // samples of one sweep cycle (sweep and pause)
    std::int32_t OutputValue = 0; // kept by the output generator, not read here
    std::int32_t SampleRate = 0;  // Hz
    const char* Text = nullptr;   // a text the output generator keeps with the record

    friend bool operator==(const TSinus&, const TSinus&) = default;
};
static_assert(std::is_trivially_copyable_v<TSinus>, "the record is copied in the audio path");

// Fills the first min(n, buffer size) samples for p.Kind (amplitude p.Amplitude) and returns 0.
// Kinds this generator does not produce leave the buffer as it is.
//
// Sine: sin(phase)·A, phase advancing 2π·f/fs per sample. Square: +0.9·A for the second half of
// each period, -0.9·A for the first. Rising sawtooth from -A to +A, falling from +A to -A,
// triangle between -A and +A starting upwards from 0. A frequency or sample rate that is not
// above 0 gives silence (zeros). Sweep: sin of a phase whose increment grows from 2π·f1/fs by the
// factor (f2/f1)^(1/SweepLength) per sample, through FilterStimulusSample with the current
// stimulus weighting, times A; silence from SweepLength to Period, after which the sweep starts
// again, or stays silent when the single-sweep flag is set.
std::int32_t GenerateSignal(const TSinus& p, std::span<double> buffer, std::int32_t n);

// Arms the sweep (it starts from its beginning at the next sweep sample), sets the single-sweep
// flag to `single` and clears the stopped state. The periodic shapes keep their phase.
void ResetGenerator(bool single);

// The sweep's pause before it starts: d = round(fs/1000·DelayMs) samples (halves to even). When
// d exceeds 0.4 of Period the record is left as it is and the result is 1; otherwise SweepLength
// becomes Period - d and the result is 0.
std::int32_t SetGeneratorDelay(TSinus& p);

// Sets the single-sweep flag: the sweep falls silent after the pass it is playing.
void SetSweepRepeat();

} // namespace quorvel
