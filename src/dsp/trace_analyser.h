#pragma once

// The trace analyser: the peak of a curve and the frequencies on either side of it where the
// curve has fallen a chosen number of dB below the peak (-3, -6, -10 dB or a user value), as a
// three-line text and as numbers. Memory traces and trace-manager slots run it when they are
// drawn with the analyser tool active.

#include "core/complex.h"
#include "core/mess_info.h"

#include <cstdint>
#include <span>
#include <string>

namespace quorvel {

// The analyser's settings (section "TAT" of the settings file).
struct TATSettings {
    std::string Name = "Default";   // up to 40 characters
    int RangeID = 0;                // 0 -3 dB, 1 -6 dB, 2 -10 dB, 3 the user level
    int Bereich = 0;                // 0 the caller's range, 1 the whole curve
    int Start = 0;                  // 0 search from the range's edges inwards, 1 from the peak out
    int Optionen = 0;               // bit 0: the tool stays active and no values read text 602
    int Zusatz = 0;                 // hides the options of the settings dialog
    double Range = -3.0;            // the level in dB the analyser uses
    int Benutzer = -5;              // the user level in dB (-60..-1)
    int Stift = 2;                  // pen width of the marks (1..10)
    std::uint32_t FARBE = 16777215; // colour of the marks (white)
};

// The curve TraceAnalyze reads: `points` for data type 2 (smoothed curve), `bins` for data type
// 1 (spectrum; the first value of each bin is its magnitude).
struct TraceAnalyzeCurve {
    std::span<const TTracePoint> points;
    std::span<const TComplex> bins;
};

// Analyses the curve as the header's data type says, between `lower` and `upper` Hz (or over
// the whole curve when settings.Bereich is 1: from the header's lower frequency limit to fs/2).
// `peak` gets the frequency of the largest magnitude, `low` and `high` the frequencies where the
// curve crosses peak * 10^(Range/20) below and above it (0 when not found; linear interpolation
// between the two points around the crossing). `text` is "Low:  " low, "Peak: " peak and
// "High: " high, separated by carriage returns, each frequency as a short frequency text or the
// no-value text ("***", or language text 602 when bit 0 of Optionen is set). A failure is logged
// as "Analyzer Modul Error" and gives the text "Error in Traceanalyzer" and zeros.
void TraceAnalyze(const TATSettings& settings, TraceAnalyzeCurve curve, const TMessInfo& header,
                  std::string& text, double& low, double& high, double& peak, double upper,
                  double lower);

} // namespace quorvel
