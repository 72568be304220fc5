/*
 * Reads, checks and saves calibration files and words the messages about them. The loaders ask
 * `FindModeEX` for the kind of file, read it into local buffers, compare it with the display's
 * rate (and bin count for linear data) and only then replace the display's calibration and
 * `CalMessInfo`. `ReloadCalibration` runs `CheckCalFile` before a loader, and
 * `SaveCurveAsCalibration` loads back what it has written. The remaining functions turn result
 * codes and headers into text for the user.
 */
#include "transfer/calibration_files.h"

#include "core/byte_io.h"
#include "core/error_log.h"
#include "core/language_texts.h"
#include "platform/date_time.h"
#include "platform/file_io.h"
#include "platform/number_format.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "traces/measurement_files.h"

#include <cmath>
#include <filesystem>

namespace quorvel {

namespace {

// A linear record holds two 8-byte floating-point values, a logarithmic one three.
constexpr std::size_t kCalRecord = 16;
constexpr std::size_t kCsmRecord = 24;
constexpr double kCurrentVersion = 2.0;
// A file larger than its largest possible content is not read at all.
constexpr std::size_t kMaxCalFileBytes = (kMaxCalibrationBins + 4) * kCalRecord;
// Room for the header and marker records besides the points, and 4096 bytes to spare.
constexpr std::size_t kMaxCsmFileBytes = (kMaxCsmPoints + 2) * kCsmRecord + 4096;
constexpr int kReadFailureText = 1470;

// Missing files keep their own code; every other failure becomes `kCalUnreadable`.
int readBytes(const std::string& path, std::string& bytes, std::size_t limit) {
    std::error_code error;
    switch (platform::ReadFileBytes(path, bytes, error, limit)) {
    case platform::FileReadResult::Ok:
        return kCalOk;
    case platform::FileReadResult::Missing:
        return kCalMissing;
    default:
        return kCalUnreadable;
    }
}

std::string fileName(const std::string& path) {
    return std::filesystem::path(platform::NativePath(path)).filename().string();
}

// The header a calibration file that has none gets.
TMessInfo calibrationHeader(const std::string& path, std::int32_t kind) {
    TMessInfo h = EmptyMessInfo();
    h.FilePath.Set(path);
    h.Name.Set(fileName(path));
    // `ReloadCalibration` compares this path to see whether a file is already loaded.
    h.CalFile.Set(path);
    h.DateTime = platform::Now();
    h.DataType = kind;
    return h;
}

// Reads a version-2 calibration file's bytes.
int parseCalFile(const std::string& bytes, CalFileContents& out) {
    // The size test comes first, so that the reads up to the end of the third record stay inside
    // the buffer.
    if (bytes.size() < 3 * kCalRecord || GetF64(AsBytes(bytes), 8) != kCurrentVersion)
        return kCalUnreadable;
    const auto in = AsBytes(bytes);
    CalFileContents c;
    // Record 0 holds the lowest frequency and the version, record 1 the FFT length and the sample
    // rate. Record 2 is either a marker or already the first bin.
    c.lowestFrequency = GetF64(in, 0);
    const double length = GetF64(in, kCalRecord);
    const double rate = GetF64(in, kCalRecord + 8);
    // NaN passes ordinary range comparisons, hence the finite test. The limits also keep the later
    // conversions to integers defined and guarantee at least one bin.
    if (!std::isfinite(length) || !std::isfinite(rate) || length < 2.0 ||
        length > 2.0 * kMaxCalibrationBins || std::abs(rate) < 1.0 || std::abs(rate) > 1e7)
        return kCalUnreadable;
    // A length of 4096 gives 2048 bins; without a marker the file then needs (2 + 2048) * 16 =
    // 32800 bytes.
    const auto bins = static_cast<std::size_t>(platform::Round(length / 2.0));
    c.fftLength = static_cast<std::int32_t>(platform::Round(length));
    c.sampleRate = static_cast<std::int32_t>(platform::Round(std::abs(rate)));
    // The sign of the rate carries the resolution: -48000 means 48000 Hz at resolution 24.
    c.resolution = rate > 0 ? 16 : 24;
    std::size_t first = 2;
    if (GetF64(in, 2 * kCalRecord + 8) == kCalBinMarker) first = 3;
    // Checked before the vector is sized and read. Bytes after the last bin are ignored.
    if (bins > kMaxCalibrationBins || bytes.size() < (first + bins) * kCalRecord)
        return kCalUnreadable;
    c.bins.resize(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        const std::size_t at = (first + k) * kCalRecord;
        c.bins[k] = TPolar{GetF64(in, at), GetF64(in, at + 8)};
    }
    // Assigned only after everything has been read, so `out` is untouched on failure.
    out = std::move(c);
    return kCalOk;
}

} // namespace

int ReadCalFile(const std::string& path, CalFileContents& out) {
    std::string bytes;
    const int r = readBytes(path, bytes, kMaxCalFileBytes);
    if (r != kCalOk) return r;
    if (bytes.size() < 3 * kCalRecord) return kCalUnreadable;
    if (GetF64(AsBytes(bytes), 8) != kCurrentVersion) {
        // An old file is updated only when it reads as a calibration file once updated; a
        // damaged one stays as it was.
        CalFileContents updated;
        // Parses the converted bytes and keeps the result in `updated`, which saves reading the
        // file again after the update.
        const auto check = [&](const std::string& converted, std::string& why) {
            if (parseCalFile(converted, updated) == kCalOk) return true;
            why = "not a calibration file";
            return false;
        };
        std::string why;
        if (!UpdateFileVersion(path, check, why)) return kCalUnreadable;
        out = std::move(updated);
        return kCalOk;
    }
    return parseCalFile(bytes, out);
}

// Reads the logarithmic format, where each point carries its own frequency. No point count is
// used: the first point at or above half the sample rate closes the list.
int ReadCsmFile(const std::string& path, CalFileContents& out) {
    std::string bytes;
    const int r = readBytes(path, bytes, kMaxCsmFileBytes);
    if (r != kCalOk) return r;
    if (bytes.size() < 2 * kCsmRecord) return kCalUnreadable;
    const auto in = AsBytes(bytes);
    CalFileContents c;
    c.lowestFrequency = GetF64(in, 0);
    const double rate = GetF64(in, 16);
    if (!std::isfinite(rate) || std::abs(rate) < 1.0 || std::abs(rate) > 1e7) return kCalUnreadable;
    c.sampleRate = static_cast<std::int32_t>(platform::Round(std::abs(rate)));
    c.resolution = rate > 0 ? 16 : 24;
    std::size_t at = kCsmRecord;
    // The marker record is optional; without it the first point follows the header directly.
    if (GetF64(in, at) == kCsmPointMarker) at += kCsmRecord;
    const double half = c.sampleRate / 2.0;
    for (;; at += kCsmRecord) {
        if (at + kCsmRecord > bytes.size()) return kCalUnreadable; // no closing point
        // Tested before the point is added, so the list cannot grow past `kMaxCsmPoints`.
        if (c.points.size() == kMaxCsmPoints) return kCalUnreadable;
        const TTracePoint p{GetF64(in, at), GetF64(in, at + 8), GetF64(in, at + 16)};
        c.points.push_back(p);
        // The closing point is kept. At 48000 Hz the points 20, 1000 and 24000 give three entries.
        // A NaN frequency never satisfies this test, so reading goes on.
        if (p.freq >= half) break;
    }
    out = std::move(c);
    return kCalOk;
}

// Fills `CalSpectrum` from a calibration file (kind 7) or from a saved linear spectrum. On any
// failure the display's earlier calibration stays as it was.
int LoadLinearCalibration(TFftDisplayData& d, const std::string& path) {
    const int kind = FindModeEX(path);
    if (kind == kFileUnknown && !platform::FileExists(path)) return kCalMissing;
    if (kind == 7) {
        CalFileContents c;
        const int r = ReadCalFile(path, c);
        if (r != kCalOk) return r;
        // Bins have no frequency of their own. With another count or rate, bin k would correct a
        // different frequency than the one it was measured at.
        if (static_cast<std::int32_t>(c.bins.size()) != d.BinCount || c.sampleRate != d.DisplayRate)
            return kCalMismatch;
        // Clears bins beyond the new count, which could otherwise keep values from a longer
        // calibration.
        std::fill(d.CalSpectrum.begin(), d.CalSpectrum.end(), TPolar{});
        std::copy(c.bins.begin(), c.bins.end(), d.CalSpectrum.begin());
        d.CalMessInfo = calibrationHeader(path, kCalLinear);
        d.CalMessInfo.SampleRate = c.sampleRate;
        d.CalMessInfo.Count = static_cast<std::int32_t>(c.bins.size());
        d.CalMessInfo.Resolution = c.resolution;
        d.CalMessInfo.LowerFrequencyLimit = c.lowestFrequency;
        return kCalOk;
    }
    if (kind == kFileSpectrum || kind == 21) {
        TMessInfo h = EmptyMessInfo();
        std::vector<TPolar> bins(kMaxCalibrationBins);
        if (!LoadFFTNormal(path, h, bins)) return kCalUnreadable;
        if (h.Count != d.BinCount || h.SampleRate != d.DisplayRate) return kCalMismatch;
        // Copies the whole buffer, so `CalSpectrum` must have room for `kMaxCalibrationBins`
        // entries.
        std::copy(bins.begin(), bins.end(), d.CalSpectrum.begin());
        // The measurement's header is kept, but path and type are overwritten so that it
        // identifies itself as the loaded linear calibration.
        d.CalMessInfo = h;
        d.CalMessInfo.CalFile.Set(path);
        d.CalMessInfo.DataType = kCalLinear;
        return kCalOk;
    }
    return kCalUnreadable;
}

int LoadLogCalibration(TFftDisplayData& d, const std::string& path) {
    const int kind = FindModeEX(path);
    if (kind == kFileUnknown && !platform::FileExists(path)) return kCalMissing;
    if (kind == 5) {
        CalFileContents c;
        const int r = ReadCsmFile(path, c);
        if (r != kCalOk) return r;
        // Only the rate has to match, since the points carry their frequencies and the bin count
        // plays no part.
        if (c.sampleRate != d.DisplayRate) return kCalRateMismatch;
        d.LogCalibration = std::move(c.points);
        d.CalMessInfo = calibrationHeader(path, kCalLogarithmic);
        d.CalMessInfo.SampleRate = d.DisplayRate;
        d.CalMessInfo.Count = 16384;
        d.CalMessInfo.Resolution = c.resolution;
        d.CalMessInfo.LowerFrequencyLimit = c.lowestFrequency;
        return kCalOk;
    }
    if (kind == kFileSmoothed || kind == 22) {
        TMessInfo h = EmptyMessInfo();
        std::vector<TTracePoint> points(kGridPoints);
        if (!LoadFFTSmooth(path, h, points)) return kCalUnreadable;
        if (h.SampleRate != d.DisplayRate) return kCalRateMismatch;
        // The points up to the closing one are the calibration.
        std::size_t n = 0;
        // Counts the points before the closing one. With frequencies 20, 1000 and 24000 at 48000
        // Hz, n is 2 and three points are kept. If no closing point is found, the `min` stops the
        // list from being enlarged.
        while (n < points.size() && points[n].freq > 0.0 && points[n].freq < h.SampleRate / 2.0)
            ++n;
        points.resize(std::min(n + 1, points.size()));
        d.LogCalibration = std::move(points);
        d.CalMessInfo = h;
        d.CalMessInfo.CalFile.Set(path);
        d.CalMessInfo.DataType = kCalLogarithmic;
        return kCalOk;
    }
    return kCalUnreadable;
}

// Tests a file against the given rate and bin count without touching display data. Length and rate
// mismatches are combined as bits. A kind that does not fit `logarithmic` yields 0, so callers
// must test the kind themselves, as `ReloadCalibration` does.
int CheckCalFile(const std::string& path, bool logarithmic, std::int32_t binCount,
                 std::int32_t sampleRate) {
    if (!platform::FileExists(path)) return kCalMissing;
    const int kind = FindModeEX(path);
    int result = 0;
    if (!logarithmic && kind == 7) {
        CalFileContents c;
        const int r = ReadCalFile(path, c);
        if (r != kCalOk) {
            ReportError("ZORU2 Mode7 " + path);
            return kCalUnreadable;
        }
        if (c.fftLength / 2 != binCount) result |= kCalLengthMismatch;
        if (c.sampleRate != sampleRate) result |= kCalRateMismatch;
    } else if (!logarithmic && (kind == kFileSpectrum || kind == 21)) {
        TMessInfo h = EmptyMessInfo();
        std::vector<TPolar> bins(kMaxCalibrationBins);
        if (!LoadFFTNormal(path, h, bins)) return kCalUnreadable;
        if (h.Count != binCount) result |= kCalLengthMismatch;
        if (h.SampleRate != sampleRate) result |= kCalRateMismatch;
    } else if (logarithmic && kind == 5) {
        CalFileContents c;
        if (ReadCsmFile(path, c) != kCalOk) {
            ReportError("LoadMode = 5 " + path);
            return kCalUnreadable;
        }
        if (c.sampleRate != sampleRate) result |= kCalRateMismatch;
    } else if (logarithmic && (kind == kFileSmoothed || kind == 22)) {
        TMessInfo h = EmptyMessInfo();
        std::vector<TTracePoint> points(kGridPoints);
        if (!LoadFFTSmooth(path, h, points)) return kCalUnreadable;
        if (h.SampleRate != sampleRate) result |= kCalRateMismatch;
    }
    return result;
}

int ReloadCalibration(TFftDisplayData& d, const std::string& path) {
    if (!platform::FileExists(path)) return kCalMissing;
    const std::string loaded = d.CalMessInfo.CalFile.Get();
    // The same path, ignoring case, counts as already loaded and the file is not read again.
    if (d.CalMessInfo.DataType > 0 && !loaded.empty() && platform::EqualsIgnoreCase(loaded, path))
        return kCalOk;
    const bool logarithmic = d.CurveKind == 1;
    const int kind = FindModeEX(path);
    const bool fits = logarithmic ? (kind == 2 || kind == 22 || kind == 5)
                                  : (kind == 1 || kind == 21 || kind == 7);
    // A file meant for the other kind of curve is no error here; the present calibration simply
    // stays.
    if (!fits) return kCalOk;
    // Run ahead of the loader so that a length or rate mismatch reaches the caller as its own
    // code. Later failures are reduced to missing or unreadable.
    const int check = CheckCalFile(path, logarithmic, d.BinCount, d.DisplayRate);
    if (check != 0) return check;
    const int r = logarithmic ? LoadLogCalibration(d, path) : LoadLinearCalibration(d, path);
    return r == kCalOk ? kCalOk : (r == kCalMissing ? kCalMissing : kCalUnreadable);
}

int SaveCurveAsCalibration(TFftDisplayData& d, const std::string& path) {
    // A copy, so that setting `Count` for the file leaves the displayed header alone.
    TMessInfo h = d.FFTMessInfo;
    bool written = false;
    if (h.DataType == 1) {
        h.Count = d.BinCount;
        written = WriteFFTNormal(
            path, h,
            std::span<const TPolar>(d.FFTSpectrum.data(), static_cast<std::size_t>(d.BinCount)));
    } else if (h.DataType == 2) {
        written = SaveTraceFile(path, h, d.GridCurveWork);
    }
    // Also reached when the data type is neither 1 nor 2, as nothing was written then.
    if (!written) return kCalUnreadable;
    // Loading the file back makes the saved curve the active calibration, subject to the same
    // checks as any other file.
    const int r = h.DataType == 1 ? LoadLinearCalibration(d, path) : LoadLogCalibration(d, path);
    return r == kCalOk ? kCalOk : kCalUnreadable;
}

bool CalibrationApplied(const TMessInfo& shown) {
    return shown.Calibrated != 0 && !shown.CalFile.Empty();
}

std::string AppliedCalibrationName(const TFftDisplayData& d) {
    const TMessInfo& shown = d.FFTMessInfo;
    if (!CalibrationApplied(shown)) return {};
    const std::string file = shown.CalFile.Get();
    // The loaded calibration's own header is preferred when it belongs to the file the curve
    // names.
    if (d.CalMessInfo.DataType > 0 && platform::EqualsIgnoreCase(d.CalMessInfo.CalFile.Get(), file))
        return FileDisplayName(d.CalMessInfo);
    // A loaded curve names the calibration it was made with.
    TMessInfo named = EmptyMessInfo();
    named.FilePath.Set(file);
    named.Name.Set(platform::ExtractFileName(file));
    return FileDisplayName(named);
}

// The two results use separate code sets. Parts are joined by a carriage return, and the text is
// empty when there is nothing to say.
std::string CalibrationStatusText(int micResult, int calResult, const std::string& micFile) {
    std::string text;
    if (micResult == 1) text = LanguageText(450) + "\r" + micFile;
    // Assigns rather than appends: microphone result 1 together with calibration result 2 shows
    // text 1127 alone.
    if (micResult == 2 || calResult == 2) text = LanguageText(1127);
    // A file that was there but could not be read says so instead of an empty box.
    if (calResult == kCalUnreadable || micResult == 10) {
        if (!text.empty()) text += "\r";
        text += LanguageText(kReadFailureText);
    }
    // The unreadable code is kept out of the bit test, so it adds only its own text.
    if (calResult != kCalUnreadable && (calResult & kCalMismatch) != 0) {
        if (!text.empty()) text += "\r";
        text += LanguageText(34);
    }
    return text;
}

// Names the settings in which calibration and curve differ, one text for each group. An empty
// result means the compared fields agree; of `Reserved525` only the low byte counts.
std::string CalibrationMatchText(const TMessInfo& calibration, const TMessInfo& shown) {
    std::string text;
    auto add = [&text](int id) {
        if (!text.empty()) text += "\r";
        text += LanguageText(id);
    };
    if (calibration.EdgeWindowApplied != shown.EdgeWindowApplied) add(545);
    if (calibration.Mode != shown.Mode) add(543);
    if (calibration.WindowShape != shown.WindowShape ||
        (calibration.Reserved525 & 0xFF) != (shown.Reserved525 & 0xFF))
        add(544);
    return text;
}

} // namespace quorvel
