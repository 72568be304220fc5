#pragma once

// The live analyser's text exports (one point a line, padded columns for .TXT or comma-separated
// for .CSV; traces/trace_csv.h reads the latter back). Numbers are always written with "." as the
// decimal separator, whatever the locale.

#include "core/mess_info.h"
#include "dsp/smoothing.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// The level of a linear magnitude for the exports: 20·log10(m / reference), where a reference
// that is not positive counts as 1 and a magnitude that is not positive gives the program's
// no-value level -200 dB.
double ExportLevel(double magnitude, double reference);

// The transfer mode: the display records with a count whose coherence reaches the threshold of
// their count (16 with the full flag); level 20·log10(|H|) + offset, phase in degrees.
std::vector<std::string> TransferExportLines(std::span<const TTransferPoint> points,
                                             const CoherenceThresholds& thresholds, double offsetDb,
                                             bool csv);
// The FFT mode: the points while 0 < f < fs/2, level relative to the reference plus the offset,
// phase 0.
std::vector<std::string> SpectrumExportLines(std::span<const TTracePoint> curve, double fs,
                                             double reference, double offsetDb, bool csv);
// The impedance mode: ohms as stored and the phase in degrees.
std::vector<std::string> ImpedanceExportLines(std::span<const TTracePoint> curve, double fs,
                                              bool csv);
// The impulse view: "; SAMPLERATE <fs>" and then the first half of the block, the time in ms
// with the first quarter of the block before 0.
std::vector<std::string> ImpulseExportLines(std::span<const double> block, std::int32_t blockLength,
                                            double fs, bool csv);

// The chosen name with ".TXT" or ".CSV" appended when it has no extension.
std::string ExportFileName(const std::string& chosen, bool csv);

// Writes the lines, each ended by CR LF; false when the file could not be written.
bool WriteExportLines(const std::string& path, const std::vector<std::string>& lines);

} // namespace quorvel
