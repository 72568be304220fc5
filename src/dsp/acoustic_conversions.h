#pragma once

// Small conversions of the EQ editor, the transfer-function display and the live analyser:
// bandwidth in octaves, Q, relative bandwidth and bandwidth in Hz into one another; a delay as
// the distance sound travels and the wavelength of a frequency (in metres or feet by the
// metric-units setting, at the set air temperature); the unwrapped phase and the group delay of
// a measured transfer function at a frequency.
//
// Invalid inputs give the constants named below instead of failing.

#include "core/mess_info.h"
#include "dsp/smoothing.h"

#include <span>
#include <string>

namespace quorvel {

// 2^(N/2) / (2^N - 1) for a bandwidth of N octaves; -1 for N <= 0.
double BandwidthToQ(double octaves);
// The bandwidth in octaves, log2(f2/f1), of the band around fc with f2 - f1 = fc/Q and
// f1·f2 = fc²; -1 for Q <= 0 or fc <= 0.
double QToBandwidth(double fc, double q);
// The same for a bandwidth in Hz; -1 for bw <= 0 or fc <= 0.
double BandwidthHzToOctaves(double fc, double bw);
// 1/Q; 1 for Q <= 0.
double QToRelativeBandwidth(double q);
// 1/B; 1 for B <= 0.
double RelativeBandwidthToQ(double relative);
// fc/bw; -1 for bw <= 0.
double BandwidthHzToQ(double fc, double bw);
// fc/Q; 1 for Q <= 0.
double QToBandwidthHz(double fc, double q);
// fc = √(f1·f2), bw = |f2 - f1|; for f1 <= 0 or f2 <= 0, bw = -1 and fc is left alone.
void EdgesToCentreAndBandwidth(double f1, double f2, double& fc, double& bw);
// The other edge f2 = fc²/f1 and bw = |f2 - f1|; bw = -1 for f1 <= 0 (f2 left alone) or
// f2 <= 0.
void EdgeAndCentreToBandwidth(double f1, double fc, double& f2, double& bw);

// The distance sound travels in `ms` milliseconds, in metres, or feet without metric units.
double DelayMsToDistance(double ms);
// That distance with thousands separators, 6 significant digits and 2 decimals, directly
// followed by "m" or "ft".
std::string FormatDelayAsDistance(double ms);
// (331.3 + 0.6·T)/f with T the air temperature in °C, in metres or feet; -1 (in feet: its
// conversion) for f <= 0.
double WavelengthOfFrequency(double f);
// "Error" for no wavelength; feet: 3 decimals + "ft"; metres: from 1 m on 2 decimals + "m",
// below 0.1 m in millimetres with 1 decimal + "mm", else centimetres with 1 decimal + "cm".
std::string FormatWavelength(double f);

// The phase at f of a transfer function (lines by rising frequency), unwrapped from the first
// line on over the lines up to f whose coherence passes its threshold (entry n - 1 for n
// averages; 16 for lines with the valid flag). The last line never counts. 0 for no lines.
double UnwrappedPhaseAt(std::span<const TTransferPoint> lines,
                        const CoherenceThresholds& thresholds, double f);
// The mean of Δφ/Δf / 2π over the pairs of neighbouring lines within halfWidth lines of the
// first line at or above f whose coherences both pass; 999 when f lies above the lines or no
// pair counts.
double GroupDelayAt(std::span<const TTransferPoint> lines, const CoherenceThresholds& thresholds,
                    std::int32_t halfWidth, double f);

} // namespace quorvel
