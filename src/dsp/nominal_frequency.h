#pragma once

// Rounding of any frequency to its preferred (nominal) band value and the texts the feedback
// finder shows for it: the nominal value ("1.00 kHz") and the offset of the frequency inside its
// band in percent (0 at the nominal value, +-100 at the band edges).
//
// Rounding modes: 1 third-octave, 2 2/3-octave, 3 octave; 4 (and any other mode) leaves the
// frequency as it is. Modes 1 and 2 work on the frequency reduced to one decade, mode 3 on the
// frequency in Hz. The routines are pure: each builds the table of its mode itself, so they may
// be called from any thread.

#include <array>
#include <string>

namespace quorvel {

// Preferred values of a rounding mode. Entry 0 is always 8; modes 1 and 2 hold the values of one
// decade (8, 10, 12.5 ... 125 and 8, 10, 16 ... 160), mode 3 the octave values in Hz (8, 16,
// 31.5, 63 ... 32000).
using NominalTable = std::array<long double, 13>;

// The table as it stands before any rounding: the third-octave values.
NominalTable InitialNominalTable();
// Writes the entries of mode 1, 2 or 3 into `table`; entries a mode does not use (entry 0 for
// modes 2 and 3, entries 8..12 for mode 2) keep their values. Another mode changes nothing.
void fillNominalTable(NominalTable& table, int mode);

// How often x has to be divided by 10 until it is at most 100 (0 for x <= 100 and for values
// that are not finite).
int decadeOf(double x);
// With d = x / 10^decade: the first entry n >= 1 not below d, or entry n - 1 when d lies below
// their geometric mean. d above the last entry gives the last entry.
long double nearestNominal(const NominalTable& table, int decade, double x);
// The nominal value of x in Hz for mode 1, 2 or 3; x itself for any other mode. Mode 3 rounds
// to the octave values, 8 Hz below the table and 32000 Hz above it.
double roundToNominal(int mode, double x);

// The nominal value as text, the number at least 4 characters wide (blank-padded on the left):
// " 8.0 Hz", "50.0 Hz", "315.0 Hz", "1.00 kHz", "12.5 kHz". "FEHLER" for x <= 0 (or not a
// finite number) and for values beyond the decades the texts cover.
std::string nominalLabel(int mode, double x);
// nominalLabel cut to maxLength characters; `deviation` gets the offset of x from its nominal
// value in percent of the distance to the band edge on x's side, rounded (0 for mode 4 and for
// x <= 0).
std::string NominalFrequencyText(int mode, int maxLength, int& deviation, double x);

} // namespace quorvel
