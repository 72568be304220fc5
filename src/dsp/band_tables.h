#pragma once

// The fixed vocabulary of fractional-octave band analysis: for the live analyser's three band
// modes (third-octave with 34 bands, 2/3-octave with 19, octave with 14) each band's exact
// centre frequency, its label and its A- and C-weighting in dB.
//
// Centre frequencies are exact powers of two around 1000 Hz (base-2 midband frequencies); the
// labels carry the preferred (nominal) values. Weights are the A and C curves at the nominal
// frequencies, rounded to 0.1 dB. Bands beyond a table get fixed fall-back values, so none of
// these functions fails. All functions are pure and safe from any thread.

#include <cstdint>
#include <string>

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
