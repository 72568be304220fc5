#pragma once

// Settings of the virtual sound card, section "Virtual" of the audio settings file
// ("AudioSettings140.ini"):
//
//   DelayMs   = 2.5        delay of the device under test, rounded to whole samples
//   GainDb    = -6         its gain
//   Biquad1   = b0 b1 b2 a1 a2   up to four filters (Biquad1..Biquad4), numbers separated by
//                                blanks, y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2
//   Room      = 1          0 none, 1 synthesised, 2 the file RoomFile
//   RoomFile  =            a WAV impulse response (first channel)
//   T63 .. T8000 = 0.6     decay time of the synthesised room per octave band, in seconds
//   NoiseDb   = -70        RMS of the noise added to the measurement input, dB of full scale;
//                          at or below -150 there is none
//
// Values that do not read back as a usable setting (out of range, an unstable filter) give the
// default for that key.

#include "platform/audio/room_response.h"
#include "platform/audio/simulated_device.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

class IniFile;

inline constexpr std::string_view kVirtualSection = "Virtual";
inline constexpr double kNoNoiseDb = -150.0;
inline constexpr double kMaxDelayMs = 10000.0;

enum class VirtualRoom { None = 0, Synthesised = 1, File = 2 };

struct VirtualDeviceSettings {
    double delayMs = 2.5;
    double gainDb = -6.0;
    std::vector<BiquadCoefficients> biquads; // at most kMaxBiquads
    VirtualRoom room = VirtualRoom::Synthesised;
    std::string roomFile;
    RoomDecayTimes decayTimes = {0.6, 0.6, 0.6, 0.6, 0.6, 0.6, 0.6, 0.6};
    double noiseDb = -70.0;

    bool operator==(const VirtualDeviceSettings&) const = default;
};

VirtualDeviceSettings LoadVirtualDeviceSettings(const IniFile& ini);
// Writes every key (an unused filter slot is removed); false when the file could not be written.
bool SaveVirtualDeviceSettings(IniFile& ini, const VirtualDeviceSettings& settings);

// The text of a filter key and its reading (nothing for an unusable text).
std::string FormatBiquad(const BiquadCoefficients& c);
std::optional<BiquadCoefficients> ParseBiquad(std::string_view text);

} // namespace quorvel::platform
