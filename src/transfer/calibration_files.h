#pragma once

// Calibration files of the transfer-function display and their checks against the shown curve.
//
// ".CAL" (linear): 16-byte records of two doubles. Record 0 (lowest frequency, version 2.0; an
// older file is brought to version 2 in place first), record 1 (FFT length, signed sample rate:
// negative for a 24-bit measurement), then optionally a marker record whose second value is
// -1000, then the bins (magnitude, phase in radians), FFT length / 2 of them.
// ".CSM" (logarithmic): 24-byte records of three doubles. Record 0 (lowest frequency, -, signed
// sample rate), then optionally a marker record whose first value is -10, then points
// (frequency, magnitude, phase) up to and including the first at or above half the sample rate.
// A file that does not fit the blocks (more than 32768 bins, more than 310 points) or ends early
// is refused as unreadable.

#include "core/complex.h"
#include "core/mess_info.h"
#include "transfer/fft_display_data.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

// Results of the readers and of ReloadCalibration.
inline constexpr int kCalOk = 0;
inline constexpr int kCalRateMismatch = 1;
inline constexpr int kCalMissing = 2;
inline constexpr int kCalLengthMismatch = 0x20;
inline constexpr int kCalUnreadable = 128;
// The reader's answer when the file was read but does not fit the shown curve.
inline constexpr int kCalMismatch = kCalRateMismatch | kCalLengthMismatch;

inline constexpr double kCalBinMarker = -1000.0;
inline constexpr double kCsmPointMarker = -10.0;
inline constexpr std::size_t kMaxCsmPoints = 310;

struct CalFileContents {
    double lowestFrequency = 0.0;
    std::int32_t fftLength = 0; // .CAL only
    std::int32_t sampleRate = 0;
    std::int32_t resolution = 16;    // 24 when the stored rate is negative
    std::vector<TPolar> bins;        // .CAL
    std::vector<TTracePoint> points; // .CSM
};

// kCalOk, kCalMissing or kCalUnreadable.
int ReadCalFile(const std::string& path, CalFileContents& out);
int ReadCsmFile(const std::string& path, CalFileContents& out);

// Loads a linear calibration (".CAL" or a ".QLD" spectrum) into d.CalSpectrum and
// d.CalMessInfo when its bin count and sample rate are those of the shown curve: kCalOk,
// kCalMissing, kCalUnreadable or kCalMismatch (nothing is changed then).
int LoadLinearCalibration(TFftDisplayData& d, const std::string& path);
// The same for a logarithmic calibration (".CSM" or a ".QLD" grid curve): the sample rate must
// match.
int LoadLogCalibration(TFftDisplayData& d, const std::string& path);

// 0 when the file fits the shown curve; else the or of kCalRateMismatch and
// kCalLengthMismatch, or kCalMissing, or kCalUnreadable.
int CheckCalFile(const std::string& path, bool logarithmic, std::int32_t binCount,
                 std::int32_t sampleRate);

// The calibration named in a new measurement: 0 when it is the one loaded or was loaded now;
// otherwise what CheckCalFile or the reader said.
int ReloadCalibration(TFftDisplayData& d, const std::string& path);

// Writes the measured curve, before calibration and correction, with the shown header as a
// ".QLD" file and loads it back as the calibration: kCalOk, or kCalUnreadable when it could not
// be written or read back.
int SaveCurveAsCalibration(TFftDisplayData& d, const std::string& path);

// Whether a calibration went into the curve of `shown`: its calibrated flag with the name of the
// calibration file. The flag alone says only that the levels are relative to 1, as on the live
// analyser's transfer curves, which carry it without any calibration.
bool CalibrationApplied(const TMessInfo& shown);
// The name of that calibration as the window names files (the loaded calibration's when it is
// the one named); empty when none went into the curve.
std::string AppliedCalibrationName(const TFftDisplayData& d);

// The text the status report after a measurement shows for the results of the macro-driven
// loading of a microphone correction and a calibration; empty when both are 0.
std::string CalibrationStatusText(int micResult, int calResult, const std::string& micFile);

// The lines of CheckCalMatch: the settings of the measurement that differ from the
// calibration's (edge rounding, measurement mode, edge window); empty when none does.
std::string CalibrationMatchText(const TMessInfo& calibration, const TMessInfo& shown);

} // namespace quorvel
