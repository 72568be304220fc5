#pragma once

// The fixed vocabulary of fractional-octave band analysis: for the live analyser's three band
// modes (third-octave with 34 bands, 2/3-octave with 19, octave with 14) each band's exact
// centre frequency, its label and its A- and C-weighting in dB.
//
// Centre frequencies are exact powers of two around 1000 Hz (base-2 midband frequencies); the
// labels carry the preferred (nominal) values. Weights are the A and C curves at the nominal
// frequencies, rounded to 0.1 dB. Bands beyond a table get fixed fall-back values, so none of
// these functions fails. All functions are safe from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

inline constexpr int kThirdOctaveBandCount = 34;
inline constexpr int kTwoThirdOctaveBandCount = 19;
inline constexpr int kOctaveBandCount = 14;

// Third-octave bands: 1000 * 2^((n - 18) / 3) Hz for n = 0..32 (15.625 Hz to 25398 Hz), 32000 Hz
// for every n from 33 on.
double BandCentreFrequency(std::uint8_t n);
// The long ("1.25 kHz") or short ("1.25k") label of band n = 0..32; "EQB: " followed by n for
// any other n (band 33 included).
std::string BandLabel(int n, bool longLabel);
// Weights in dB; every n above 32 gives those of the 32 kHz band (A -10, C -11.2).
double BandAWeighting(std::uint8_t n);
double BandCWeighting(std::uint8_t n);

// The label table of the third-octave bands 0..32 as the live analyser keeps it: the long labels
// as short strings of up to 8 characters (a length byte and the characters, 9 bytes), then the
// short labels of up to 6 characters (7 bytes).
inline constexpr std::size_t kEQTextCount = 33;
inline constexpr std::size_t kEQLongLabelSize = 9;
inline constexpr std::size_t kEQShortLabelSize = 7;
struct TEQText {
    std::array<std::array<std::uint8_t, kEQLongLabelSize>, kEQTextCount> Long{};
    std::array<std::array<std::uint8_t, kEQShortLabelSize>, kEQTextCount> Short{};
};
// The table, filled from the band rows on first use.
const TEQText& EQText();
// Fills `table` with the labels (at most kEQTextCount of each kind; the rest stays empty). A
// label too long for its field is cut to fit. False, with "Init EQText" in the error log, when
// a label had to be cut or there were too many.
bool FillEQText(TEQText& table, std::span<const std::string_view> longLabels,
                std::span<const std::string_view> shortLabels);
// The text of one field of the table.
std::string EQTextLabel(std::span<const std::uint8_t> field);

// 2/3-octave bands: 1000 * 2^(2 (n - 10) / 3) Hz for n = 0..17 (9.843 Hz to 25398 Hz), and the
// same formula's value for n = 18 (40317.5 Hz) for every n from 18 on.
double TwoThirdOctaveCentreFrequency(std::uint8_t n);
// "10Hz" ... "25kHz" for n = 0..17; "ID: " followed by n otherwise.
std::string TwoThirdOctaveLabel(int n);
double TwoThirdOctaveAWeighting(std::uint8_t n);
double TwoThirdOctaveCWeighting(std::uint8_t n);

// Octave bands: 7.8125 * 2^n Hz for n = 0..12 (7.8125 Hz to 32000 Hz), 64000 Hz from 13 on.
double OctaveCentreFrequency(std::uint8_t n);
// "8Hz" ... "32kHz" for n = 0..12; "ID: " followed by n otherwise.
std::string OctaveLabel(int n);
double OctaveAWeighting(std::uint8_t n);
double OctaveCWeighting(std::uint8_t n);

} // namespace quorvel
