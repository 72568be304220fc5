#pragma once

// What the MLS window hands to the transfer-function view: the evaluated part of the impulse
// response as an FFT block, and the sizes and texts of the FFT choice.

#include "core/mess_info.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// FFT sizes offered: tags 1..6 give 2048..65536 samples.
inline constexpr std::int32_t kFftSizeTagFirst = 1;
inline constexpr std::int32_t kFftSizeTagLast = 6;
inline constexpr std::int32_t kMaxHandOverFftSize = 65536;
inline constexpr std::int32_t kDefaultFftSize = 32768;
// What a cursor time reads when no cursor is latched.
inline constexpr double kNoLatchedTime = -1000.0;

// 1024 · 2^tag; 0 for a tag outside 1..6.
std::int32_t FftSizeForTag(std::int32_t tag);
// The tag of a size (0 when no action offers it).
std::int32_t FftTagForSize(std::int32_t size);
// "FFT: " size/1024 "kByte.  " (sample rate / size, one decimal) "Hz".
std::string FftHint(std::int32_t size, std::int32_t sampleRate);

// What a measurement macro asks of the transfer-function view for the curves of its run.
struct TMacroEvaluation {
    std::string Name;                   // the name the curve carries
    std::int32_t Smoothing = 0;         // 0..7
    std::int32_t PhaseCompensation = 0; // the macro's choice: 0 off, 1 impulse peak, 2 1 kHz
    std::string CalFile;                // the calibration it names; empty: none
    std::string MicFile;                // the microphone correction it names; empty: none
};

// The block handed over: `Samples` has the FFT size, the evaluated part from its start on and
// zeros after it; `End` = right − left. A macro's result carries the macro; the first result of
// its run also asks for its settings (`ApplyMacroSettings`), later ones leave the user's changes.
struct TFftHandOver {
    std::vector<double> Samples;
    std::int32_t Start = 0;
    std::int32_t End = 0;
    bool Smoothed = false;
    double MinFrequency = 0.0;
    // The band the measuring signal covered (a sweep's start and stop frequency); 0 leaves that
    // side open.
    double BandLow = 0.0;
    double BandHigh = 0.0;
    std::optional<TMacroEvaluation> Macro;
    bool ApplyMacroSettings = false;
};

// Copies ir[left ..] into a block of min(fftSize, 65536) samples: min(right − left − 1,
// size − 1) + 1 samples, the rest zero. With `roundEdge` and not `smoothed`, the falling half of
// the edge window `shape` fades the first min(right − left, size) samples out towards their
// end. A window reaching past the response reads zeros there. False (nothing built) when the
// left border does not lie inside the response, right ≤ left or the size is not positive.
bool BuildFftHandOver(std::span<const double> ir, std::int32_t left, std::int32_t right,
                      std::int32_t fftSize, bool roundEdge, bool smoothed, std::int32_t shape,
                      TFftHandOver& out);

// Whether a smoothed curve of a time window `length` samples long has a point to show at
// `sampleRate`: the transfer-function view shows it from sampleRate / length (at least from the
// grid's first point and 10 Hz) up to half the rate, so a window of a sample or two has none.
bool SmoothedWindowHasPoints(std::int32_t length, std::int32_t sampleRate);

// Where a built block goes: the transfer-function view installs this when its mode is
// registered, with the header of the measurement behind the block. Nothing is handed on while
// it is empty.
using FftHandOverSink = std::function<void(const TFftHandOver& block, const TMessInfo& header)>;
FftHandOverSink& FftHandOverTarget();

// (latched − 200) / sample rate in seconds; kNoLatchedTime for a cursor below 0 (none).
double LatchedCursorSeconds(std::int32_t latched, std::int32_t sampleRate);

// The evaluation state the transfer-function view reads, in the order of its query.
struct TEvaluationParams {
    std::int32_t Left = 0;
    std::int32_t Right = 0;
    std::int32_t PeakReference = 0; // the header's peak position + 200
    std::int32_t SyncPosition = 0;
    std::int32_t Averages = 0;
    bool SmoothFft = false;
};

} // namespace quorvel
