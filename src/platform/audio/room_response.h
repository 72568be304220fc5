#pragma once

// Room impulse responses for the virtual sound card: synthesised from a decay time per octave
// band, or taken from a recording made at another sample rate.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::platform {

// Octave bands of the synthesised room (nominal centres 63 Hz .. 8 kHz; exact centres
// 1000 * 2^k). Band edges lie at the geometric middles; the lowest band reaches down to 0 Hz and
// the highest up to half the sample rate, so together they cover the whole spectrum once.
inline constexpr std::size_t kRoomBands = 8;
inline constexpr std::array<int, kRoomBands> kRoomBandNominal = {63,   125,  250,  500,
                                                                 1000, 2000, 4000, 8000};
double RoomBandCentre(std::size_t band); // 62.5, 125, ... 8000 Hz
using RoomDecayTimes = std::array<double, kRoomBands>;

// Decay times the synthesis accepts, in seconds.
inline constexpr double kMinDecayTime = 0.01;
inline constexpr double kMaxDecayTime = 10.0;

// The energy of the direct sound against that of the diffuse tail (+6 dB): a microphone about a
// metre from a loudspeaker, inside the room's critical distance. There the direct sound dominates
// what a block of the live transfer function holds, so its coherence stays high even with blocks
// far shorter than the decay; the decay's slope after the direct sound is the room's.
inline constexpr double kDirectToReverberant = 4.0;

// A direct sound at sample 0 followed by exponentially decaying Gaussian noise, split into the
// octave bands in the frequency domain, each band decaying by 60 dB in its time T (amplitude
// 10^(-3 t / T)). The noise is one signal in time, sampled at the given rate: every rate hears
// the same room (up to its Nyquist frequency), and a sine reads the same level through it. The
// direct sound, in place of the tail's first sample, carries kDirectToReverberant of the tail's
// energy, so it stands well above every sample of the tail; the whole is scaled to unit energy (sum
// of squares 1) at each rate; where the bands' times differ, a rate far below 48 kHz, holding
// less of the high bands, scales the room a little differently (about 1 dB at 8 kHz for times
// from 1.2 s down to 0.4 s). Its length is where the slowest band has decayed by 80 dB. The same
// arguments give the same response. Times outside [kMinDecayTime, kMaxDecayTime] are clamped.
// The default seed's room has no deep notch where the live transfer function's blocks hold
// little of its tail, so the default card's first curve is whole.
inline constexpr std::uint64_t kDefaultRoomSeed = 11;
std::vector<double> SynthesiseRoomResponse(const RoomDecayTimes& decayTimes, int sampleRate,
                                           std::uint64_t seed = kDefaultRoomSeed);

// An impulse response recorded at `fromRate`, brought to `toRate` with the same frequency
// response (band-limited interpolation with a Blackman-windowed sinc, cut-off at 0.45 of the
// lower rate). Equal rates return it unchanged; invalid rates return an empty response.
std::vector<double> ResampleResponse(const std::vector<double>& response, int fromRate, int toRate);

} // namespace quorvel::platform
