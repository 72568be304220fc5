/*
 * Builds the text lines of each export from a curve or an impulse block and writes them to disk.
 * Each builder settles the cut-off, level and phase rules itself and returns finished strings,
 * which WriteExportLines takes unchanged. No state is kept between calls.
 */
#include "rta/rta_export.h"

#include "core/helpers.h"
#include "platform/number_format.h"
#include "platform/paths.h"
#include "traces/trace_environment.h"

#include <cmath>
#include <fstream>
#include <numbers>

namespace quorvel {

namespace {

// Callers add their offset to this value too, so a silent point with an offset of 10 is exported
// as -190.
constexpr double kNoLevel = -200.0;

std::string Fixed(double v, int precision, int decimals) {
    return platform::FloatToStrF(v, platform::FloatFormat::Fixed, precision, decimals);
}

std::string PadRight(std::string s, std::size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

double Degrees(double radians) {
    return radians * 180.0 / std::numbers::pi;
}

} // namespace

double ExportLevel(double magnitude, double reference) {
    // The negated test also catches NaN, so log10 sees only positive values.
    if (!(magnitude > 0.0)) return kNoLevel;
    return 20.0 * std::log10(magnitude / (reference > 0.0 ? reference : 1.0));
}

std::vector<std::string> TransferExportLines(std::span<const TTransferPoint> points,
                                             const CoherenceThresholds& thresholds, double offsetDb,
                                             bool csv) {
    std::vector<std::string> lines;
    for (const TTransferPoint& p : points) {
        if (p.count <= 0) continue;
        // The count starts at 1 and the thresholds at index 0, hence n - 1; a record with n below
        // 1 has no threshold and is dropped.
        const int n = BandThresholdCount(p, true);
        if (n < 1 || p.coherence < thresholds[static_cast<std::size_t>(n - 1)]) continue;
        // magDb goes in as a linear magnitude, despite its name. A phase of -9998 or less marks a
        // missing one and is written as 0.
        lines.push_back(FormatThreeValues(csv, ',', p.freq, ExportLevel(p.magDb, 1.0) + offsetDb,
                                          p.phase > -9998.0 ? Degrees(p.phase) : 0.0));
    }
    return lines;
}

std::vector<std::string> SpectrumExportLines(std::span<const TTracePoint> curve, double fs,
                                             double reference, double offsetDb, bool csv) {
    std::vector<std::string> lines;
    for (const TTracePoint& p : curve) {
        // Stops rather than skips, so the points must be in rising order: at 48000 Hz nothing from
        // the first point at 24000 Hz onwards is written.
        if (!(p.freq > 0.0 && p.freq < fs / 2.0)) break;
        lines.push_back(
            FormatThreeValues(csv, ',', p.freq, ExportLevel(p.mag, reference) + offsetDb, 0.0));
    }
    return lines;
}

std::vector<std::string> ImpedanceExportLines(std::span<const TTracePoint> curve, double fs,
                                              bool csv) {
    std::vector<std::string> lines;
    for (const TTracePoint& p : curve) {
        if (!(p.freq > 0.0 && p.freq < fs / 2.0)) break;
        lines.push_back(
            FormatThreeValues(csv, ',', p.freq, p.mag, p.phase > -9998.0 ? Degrees(p.phase) : 0.0));
    }
    return lines;
}

std::vector<std::string> ImpulseExportLines(std::span<const double> block, std::int32_t blockLength,
                                            double fs, bool csv) {
    std::vector<std::string> lines;
    if (!(fs > 0.0)) return lines;
    lines.push_back("; SAMPLERATE " + Fixed(fs, 15, 2));
    const std::int32_t half = blockLength / 2;
    for (std::int32_t i = 0; i < half && static_cast<std::size_t>(i) < block.size(); ++i) {
        // blockLength * 250 / fs is a quarter of the block in ms. With 4096 samples at 48000 Hz
        // the first time is -21.333 and sample 1024 falls on 0.
        const double t = i / fs * 1000.0 - blockLength * 250.0 / fs;
        const std::string time = Fixed(t, 7, 3);
        lines.push_back((csv ? time + "," : PadRight(time, 10)) +
                        Fixed(block[static_cast<std::size_t>(i)], 6, 4));
    }
    return lines;
}

std::string ExportFileName(const std::string& chosen, bool csv) {
    // An extension already typed wins over the csv flag.
    if (!platform::ExtractFileExt(chosen).empty()) return chosen;
    return chosen + (csv ? ".CSV" : ".TXT");
}

bool WriteExportLines(const std::string& path, const std::vector<std::string>& lines) {
    // Binary mode keeps Windows from turning the CR LF below into CR CR LF.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const std::string& l : lines)
        out << l << "\r\n";
    // Buffered text may reach the file only here, so the stream is tested after closing.
    out.close();
    return static_cast<bool>(out);
}

} // namespace quorvel
