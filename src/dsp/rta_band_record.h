#pragma once

// One band of the live analyser as it lies in the analyser's band array: 75 packed bytes, written
// and read by the explicit serialisers below, never as a copy of the struct.
//
//   offset  size  field
//        0     8  centre frequency in Hz (double)
//        8    32  the analyser's own working fields (carried along byte for byte)
//       40     8  the band's value from the mode's per-band settings table (double)
//       48     8  A weighting in dB (double)
//       56     8  C weighting in dB (double)
//       64    11  label: a length byte and up to 10 characters

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quorvel {

inline constexpr std::size_t kRTABandWorkSize = 32;
inline constexpr std::size_t kRTABandLabelSize = 11;
inline constexpr std::size_t kRTABandLabelLength = kRTABandLabelSize - 1;
inline constexpr std::size_t kRTABandRecordSize = 75;

struct RTABandRecord {
    double CentreFrequency = 0.0;
    std::array<std::uint8_t, kRTABandWorkSize> Work{};
    double SettingValue = 0.0;
    double AWeighting = 0.0;
    double CWeighting = 0.0;
    std::string Label; // cut to kRTABandLabelLength characters when written

    friend bool operator==(const RTABandRecord&, const RTABandRecord&) = default;
};

using RTABandRecordBytes = std::array<std::uint8_t, kRTABandRecordSize>;

RTABandRecordBytes SerializeRTABandRecord(const RTABandRecord& record);
// A length byte above 10 reads as 10 characters.
RTABandRecord DeserializeRTABandRecord(std::span<const std::uint8_t, kRTABandRecordSize> bytes);

} // namespace quorvel
