#pragma once

// The pieces the measurement-file readers share: whole-file reads, the payload records, the
// reference-level rule, and the readers of the oldest headerless ".QFR" and ".QMR" files. Only
// the measurement-file layer itself uses them.

#include "core/byte_io.h"
#include "core/mess_info.h"
#include "traces/measurement_files.h"

#include <cstddef>
#include <string>
#include <vector>

namespace quorvel::measurement_io {

inline constexpr int kTextSaveFailed = 40;
inline constexpr int kTextLoadFailed = 715;

// Reads the whole file; false with the reason when it is missing or cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& why);

// The next 24-byte point (zero when the bytes run out; the cursor says so).
TTracePoint ReadPoint(ByteCursor& in);
// The next `count` 16-byte bins; the caller has checked that they are there. False with the
// reason when a magnitude or phase is not a finite number.
bool ReadBins(ByteCursor& in, std::size_t count, std::vector<TSpectrumBin>& bins, std::string& why);

// False with the reason when a value of the record is not a finite number: such a value would
// pass every range test and end up as a level or a reference.
bool FinitePoint(const TTracePoint& p, std::size_t index, std::string& why);
bool FiniteBandRecord(const TTransferPoint& p, std::size_t index, std::string& why);

// A point that closes a curve: at or above half the sample rate, or not above 0 Hz.
bool IsClosingPoint(double freq, double fs);

// False with a reason when the rate is no plausible sample rate.
bool CheckSampleRate(double rate, std::string& why);

// The reference rule of the smoothed-curve and band-list readers: a header without a
// reference level gets 1.0 when calibrated, else its zero reference when that is set, else the
// temporary reference.
void FillReferenceLevel(TMessInfo& header, double temporaryReference);

// Reads points from the cursor: the first, then on while the frequency of the point before lies
// between 0 and fs/2, at most `capacity`. `sum` and `count` take the magnitudes of the points
// after the first that lie above the lower limit and are positive. A point that is not finite
// fails the read.
bool ReadClosedCurve(ByteCursor& in, double fs, double lowerLimit, std::size_t capacity,
                     std::vector<TTracePoint>& points, double& sum, int& count, std::string& why);

// The readers of the oldest files. A file of version 1 is read as updated, and only when it reads
// is it written back as version 2; `bytes` then holds the updated file. Any other file is left as
// it was.
bool ReadOldSpectrum(const std::string& path, std::string& bytes, TMessInfo& header,
                     std::vector<TSpectrumBin>& bins, std::size_t capacity, std::string& why);
bool ReadOldSmoothed(const std::string& path, std::string& bytes, std::size_t capacity,
                     TMessInfo& header, std::vector<TTracePoint>& points, std::string& why);

} // namespace quorvel::measurement_io
