#pragma once

// The room evaluation of the room-acoustics window: it keeps its own copy of the impulse response
// handed over by the MLS window and turns it into TAkustikWerte, the broadband response and
// eight octave bands (62.5 Hz to 8 kHz) each through the decay evaluation TRaum. The octave bands
// come from a bank of two identical band-pass sections per band (Q = sqrt 2), designed for the
// response's own sample rate.
//
// Runs on the UI thread; the progress callback lets the window repaint after every band.

#include "core/mess_info.h"
#include "dsp/biquad.h"
#include "dsp/room_decay.h"
#include "room/akustik_werte.h"

#include <array>
#include <functional>
#include <span>
#include <vector>

namespace quorvel::platform {
class Mutex;
}

namespace quorvel {

// Why each value of an evaluation is not determined: record 0 the broadband response, record
// k + 1 band k; value index as in TRoomBandValues (1 T30 .. 8 Ts; index 0 unused).
using RoomValueReasons = std::array<std::array<DecayReason, 9>, kRoomBandCount + 1>;

class TRoomEvaluation {
public:
    // Fewest samples a response must have.
    static constexpr int kMinimumSamples = 16;
    // How long the hand-over waits for the owner's mutex.
    static constexpr unsigned kCopyTimeoutMs = 1000;

    TRoomEvaluation() = default;

    // Copies the header and its N samples (N = the header's count) while holding `mutex` (when
    // given; at most kCopyTimeoutMs). Refused, with nothing changed, when N is below
    // kMinimumSamples or beyond the samples given, or the header's sample rate is not usable.
    // A mutex time-out logs "TO Room 1", changes nothing and gives false.
    bool SetImpulseResponse(std::span<const double> samples, platform::Mutex* mutex,
                            const TMessInfo& header);

    // Called after every band with the band index (0..7) and the count of bands.
    using Progress = std::function<void(int band, int count)>;

    // Evaluates the response held. The values change only when all bands are done. False
    // without a response, while an evaluation runs (a nested call from the progress callback),
    // or when the evaluation failed (logged as "Room evaluation"; the values stay as they were).
    bool CalculateBands(const Progress& progress = {});

    bool Running() const { return running_; }
    const TAkustikWerte& Values() const { return values_; }
    // Why the values of the last evaluation are not determined (fault None for every value that
    // is, and for everything before the first evaluation).
    const RoomValueReasons& Reasons() const { return reasons_; }
    const TMessInfo& Info() const { return info_; }
    std::span<const double> Samples() const { return samples_; }

    // Band k of the held response, as the evaluation filters it (all N samples).
    std::vector<double> BandSignal(int k) const;

private:
    // Band k of the response into `band`; false when the band cannot be cut out.
    bool filterBand(int k, std::vector<double>& band) const;

    std::vector<double> samples_;
    TMessInfo info_ = EmptyMessInfo();
    TAkustikWerte values_;
    RoomValueReasons reasons_{};
    bool running_ = false;
    // Kept between evaluations: the decay evaluation's and the band signal's buffers.
    TRaum room_;
    std::vector<double> work_;
};

// Whether the sample rate of a header can be evaluated (8 kHz to 768 kHz).
bool UsableSampleRate(std::int32_t fs);

// Octave band-pass section (Q = sqrt 2, unity gain at the centre) designed for sample rate fs;
// the designer's program-wide rate is left as it was.
IIRCoefficients OctaveBandSection(double centre, std::int32_t fs);

} // namespace quorvel
