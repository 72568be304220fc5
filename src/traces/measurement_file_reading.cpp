/*
 * Loads measurement files and checks their numbers while reading. ReadWholeFile brings in the
 * bytes, and the point and bin readers then take values from a ByteCursor in file order. A
 * function that can fail returns false and puts the reason in why, in words that LoadRefusalTextId
 * can match; on success why is left as it was.
 */
#include "traces/measurement_file_reading.h"

#include "platform/paths.h"
#include "traces/trace_environment.h"

#include <cmath>
#include <system_error>

namespace quorvel::measurement_io {

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& why) {
    std::error_code error;
    switch (platform::ReadFileBytes(path, bytes, error)) {
    case platform::FileReadResult::Ok:
        return true;
    case platform::FileReadResult::Missing:
        why = "file missing";
        return false;
    case platform::FileReadResult::Failed:
        break;
    }
    // A failure without an error code gets the bare words, which are enough to find the user's
    // text.
    why = error ? "cannot be read: " + error.message() : "cannot be read";
    return false;
}

TTracePoint ReadPoint(ByteCursor& in) {
    const auto b = in.Take(kTracePointFileSize);
    // An empty span gives a default point, which a caller cannot tell from data, so
    // ReadClosedCurve asks Has first.
    if (b.empty()) return {};
    return DeserializeTracePoint(b.first<kTracePointFileSize>());
}

// Each bin is stored as magnitude, then phase. On failure bins keeps its full size but holds new
// values only up to bin k.
bool ReadBins(ByteCursor& in, std::size_t count, std::vector<TSpectrumBin>& bins,
              std::string& why) {
    bins.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        TSpectrumBin& bin = bins[k];
        bin.mag = in.F64();
        bin.phase = in.F64();
        if (!std::isfinite(bin.mag) || !std::isfinite(bin.phase)) {
            why = "bin " + std::to_string(k) + " not a finite number";
            return false;
        }
    }
    return true;
}

bool FinitePoint(const TTracePoint& p, std::size_t index, std::string& why) {
    if (std::isfinite(p.freq) && std::isfinite(p.mag) && std::isfinite(p.phase)) return true;
    why = "point " + std::to_string(index) + " not a finite number";
    return false;
}

bool FiniteBandRecord(const TTransferPoint& p, std::size_t index, std::string& why) {
    if (std::isfinite(p.coherence) && std::isfinite(p.freq) && std::isfinite(p.magDb) &&
        std::isfinite(p.phase))
        return true;
    why = "band record " + std::to_string(index) + " not a finite number";
    return false;
}

// At 48000 Hz, 24000 and 0 close a curve and 23999 does not. NaN closes it too because the tests
// are negated, so a finite check has to come first.
bool IsClosingPoint(double freq, double fs) {
    return !(freq < fs / 2) || !(freq > 0);
}

bool CheckSampleRate(double rate, std::string& why) {
    if (PlausibleSampleRate(rate)) return true;
    why = "sample rate out of range";
    return false;
}

// Fills in only a level of exactly 0. An uncalibrated header with ZeroRef 0.5 gets 0.5, and with
// ZeroRef 0 it gets the temporary reference.
void FillReferenceLevel(TMessInfo& header, double temporaryReference) {
    if (header.RefLevel != 0.0) return;
    if (header.Calibrated != 0)
        header.RefLevel = 1.0;
    else if (header.ZeroRef > 0.0)
        header.RefLevel = header.ZeroRef;
    else
        header.RefLevel = temporaryReference;
}

// The closing point is stored too and takes one place of the capacity, so 310 leaves 309 for the
// rest. A first point that already closes gives a curve of one point and succeeds. After a failure
// points holds what was read so far.
bool ReadClosedCurve(ByteCursor& in, double fs, double lowerLimit, std::size_t capacity,
                     std::vector<TTracePoint>& points, double& sum, int& count, std::string& why) {
    points.clear();
    sum = 0.0;
    count = 0;
    if (capacity == 0 || !in.Has(kTracePointFileSize)) {
        why = "no points";
        return false;
    }
    points.push_back(ReadPoint(in));
    if (!FinitePoint(points.back(), 0, why)) return false;
    while (!IsClosingPoint(points.back().freq, fs)) {
        // Tested before the input, so a full curve is refused for its length even where the file
        // ends as well.
        if (points.size() >= capacity) {
            why = "more points than the curve can hold";
            return false;
        }
        if (!in.Has(kTracePointFileSize)) {
            why = "file ends before its closing point";
            return false;
        }
        points.push_back(ReadPoint(in));
        const TTracePoint& p = points.back();
        // Without this check a NaN frequency would end the loop as a closing point and the curve
        // would be accepted.
        if (!FinitePoint(p, points.size() - 1, why)) return false;
        if (p.freq > lowerLimit && p.mag > 0) {
            sum += p.mag;
            ++count;
        }
    }
    return true;
}

} // namespace quorvel::measurement_io
