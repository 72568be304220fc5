/*
 * Turns the displayed transfer curve into text lines and writes them to a file. `AsciiExportLines`
 * works on copies: it smooths either the linear spectrum or the grid curve, converts magnitudes to
 * levels and formats one line per frequency. `ExportAscii` holds "LOK2" only while these lines are
 * made and writes the file after releasing it, so slow storage does not hold up other users of the
 * data.
 */
#include "transfer/ascii_export.h"

#include "core/error_log.h"
#include "core/helpers.h"
#include "core/program_constants.h"
#include "dsp/smoothing.h"
#include "platform/number_format.h"
#include "platform/sync/waitable_object.h"
#include "transfer/fft_display_data.h"

#include <cmath>
#include <fstream>

namespace quorvel {

namespace {

// Stands in where no logarithm can be taken. The callers still add `levelOffset`, so the exported
// number can differ from -80.
constexpr double kNoLevel = -80.0;

double levelOf(double magnitude, double reference, double dBOffset) {
    // The negated comparisons also catch NaN. As an example, magnitude 0.1 against reference 1
    // with no offset gives -20.
    if (!(magnitude > 0.0) || !(reference > 0.0)) return kNoLevel;
    return 20.0 * std::log10(magnitude / reference) + dBOffset;
}

} // namespace

std::vector<std::string> AsciiExportLines(const TFftDisplayData& d, double levelOffset,
                                          const ShownGridShaper& shape) {
    std::vector<std::string> lines;
    const TMessInfo& h = d.FFTMessInfo;
    const double reference = h.ZeroRef;
    const double dBOffset = h.LevelCorrection;
    const double fs = d.DisplayRate;
    const double fraction = SmoothingIdToFraction(h.Smoothing);
    if (h.DataType == 1) {
        const int bins = std::min<int>(d.BinCount, static_cast<int>(d.MainSpectrum.size()));
        // Returns no lines rather than dividing by zero below.
        if (bins < 1 || d.FFTLength < 1 || fs <= 0.0) return lines;
        const double binWidth = fs / d.FFTLength;
        // At 48000 Hz and length 4096 a bin is about 11.72 Hz wide, so a valid start of 20 Hz
        // gives 1.71 and rounds to bin 2.
        const int first = static_cast<int>(platform::Round(d.ValidFromFreq / binWidth));
        std::vector<TComplex> source(static_cast<std::size_t>(bins));
        std::vector<TComplex> smoothed(source.size());
        // Magnitude travels in `re` and phase in `im`; the output loop reads them back the same
        // way.
        for (std::size_t k = 0; k < source.size(); ++k)
            source[k] = TComplex{d.MainSpectrum[k].mag, d.MainSpectrum[k].phase};
        SmoothLinearSpectrum(source, smoothed, bins, first, fraction,
                             MeasuredBandLastBin(d, binWidth));
        // The bins that exist: the last index is bins - 1.
        for (int b = std::max(first, 0); b < bins; ++b) {
            const TComplex& v = smoothed[static_cast<std::size_t>(b)];
            lines.push_back(FormatFreqMagPhaseLine(
                v.im, levelOf(v.re, reference, dBOffset) + levelOffset, b * binWidth));
        }
    } else if (h.DataType == 2) {
        if (fs <= 0.0) return lines;
        GridCurve shown = d.DisplayGridCurve;
        if (shape) shape(shown);
        GridCurve smoothed{};
        int peak = -1;
        double peakValue = 0.0;
        double average = 0.0;
        SmoothTrace(peak, peakValue, average, shown, smoothed, fs, fraction, d.ValidFromFreq,
                    d.ValidFromFreq, MeasuredBandTop(d));
        for (const TTracePoint& p : smoothed) {
            // Points below the valid start are skipped, while one above half the rate or below 1
            // Hz ends the export. At 48000 Hz a point at 24000 is still written.
            if (p.freq < d.ValidFromFreq) continue;
            if (p.freq > fs / 2.0 || p.freq < 1.0) break;
            lines.push_back(FormatFreqMagPhaseLine(
                p.phase, levelOf(p.mag, reference, dBOffset) + levelOffset, p.freq));
        }
    }
    return lines;
}

int ExportAscii(const std::string& file, TFftDisplayData& d, double levelOffset,
                platform::TimeoutMs wait, const ShownGridShaper& shape) {
    try {
        std::vector<std::string> lines;
        {
            // A missing mutex is treated like a time-out.
            platform::Mutex* lok2 = d.Lok2Mutex.get();
            if (!lok2 || !platform::WaitForSingle(*lok2, wait).Acquired()) {
                ReportError("TO ZOR U2 2884");
                return kExportLockTimeout;
            }
            try {
                lines = AsciiExportLines(d, levelOffset, shape);
            } catch (...) {
                lok2->Release();
                throw;
            }
            lok2->Release();
        }
        // Binary mode keeps the explicit CR LF from being translated again. An existing file is
        // replaced, and with no lines the result is an empty file.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines)
            out << line << "\r\n";
        // Closing flushes the buffer, so a write error that appears only then is caught by the
        // test that follows.
        out.close();
        if (!out) throw std::runtime_error("write");
        return kExportWritten;
    } catch (...) {
        ReportError("Save as ASCII");
        return kExportFailed;
    }
}

} // namespace quorvel
