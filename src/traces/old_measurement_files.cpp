// The oldest measurement files: headerless ".QFR" spectra and ".QMR" smoothed curves, read and
// brought to version 2 in place. Only a file that reads as a version-1 file once updated is ever
// written: a damaged file, or one of a version this program does not know, stays as it was.

#include "core/error_log.h"
#include "platform/date_time.h"
#include "platform/number_format.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "traces/measurement_file_reading.h"
#include "traces/trace_environment.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <system_error>

namespace quorvel {

namespace {

constexpr double kQfrVersion = 2.0;
constexpr double kQfrOldVersion = 1.0;
constexpr double kQfrReferenceMarker = -1000.0;
constexpr std::int32_t kQmrBins = 16384;
constexpr std::size_t kQfrRecord = 16;
constexpr std::size_t kQmrRecord = 24;
constexpr std::size_t kQmrUpdateScan = 300;
constexpr double kQmrUpdateStop = 23000.0;
constexpr double kQmrUpdateEnd = 25000.0;
constexpr double kQmrMinLowerLimit = 35.0;

void showUpdateMessage(const std::string& path) {
    ShowTraceMessage("File: " + path + "\rUpdated to version: 2", "ZOR FILE UPDATE",
                     MessageIcon::Information);
}

} // namespace

namespace measurement_io {

namespace {

// Reads a version-2 spectrum file's bytes.
bool readSpectrumOfVersion2(const std::string& path, const std::string& bytes, TMessInfo& header,
                            std::vector<TSpectrumBin>& bins, std::size_t capacity,
                            std::string& why) {
    ByteCursor in(AsBytes(bytes));
    const double x = in.F64();
    const double y = in.F64();
    if (!in.Ok()) {
        why = "shorter than its first record";
        return false;
    }
    if (y != kQfrVersion) {
        why = "not of version 2";
        return false;
    }
    header = TMessInfo{};
    header.LowerFrequencyLimit = static_cast<double>(platform::Round(x));
    const double fftSize = in.F64();
    const double rate = in.F64();
    const double refX = in.F64();
    const double refY = in.F64();
    if (!in.Ok()) {
        why = "shorter than its leading records";
        return false;
    }
    header.Resolution = rate > 0 ? 16 : 24;
    if (!CheckSampleRate(std::abs(rate), why)) return false;
    const std::int64_t n = platform::Round(fftSize / 2);
    if (n < 1 || static_cast<std::uint64_t>(n) > capacity) {
        why = "bin count out of range";
        return false;
    }
    header.SampleRate = static_cast<std::int32_t>(platform::Round(std::abs(rate)));
    header.Count = static_cast<std::int32_t>(n);
    header.FilePath.Set(path);
    header.DateTime = platform::Now();
    header.Name.Set(platform::ExtractFileName(path));
    double reference = 0.0;
    if (refY == kQfrReferenceMarker) {
        if (!std::isfinite(refX)) {
            why = "reference level not a finite number";
            return false;
        }
        reference = refX;
    } else {
        in.Seek(in.Position() - kQfrRecord); // the record is the first bin
    }
    const auto count = static_cast<std::size_t>(header.Count);
    if (!in.Has(count * kQfrRecord)) {
        why = "file ends before its last bin";
        return false;
    }
    if (!ReadBins(in, count, bins, why)) return false;
    if (reference == 0.0) {
        // The mean magnitude from the bin of the lower limit up (bins are fs / 2N apart); with
        // no bins above it the curve keeps a neutral reference.
        const auto lo =
            platform::Round(header.LowerFrequencyLimit * 2.0 * header.Count / header.SampleRate);
        const auto first = static_cast<std::size_t>(std::max<std::int64_t>(lo, 0));
        if (first < count) {
            double sum = 0.0;
            for (std::size_t i = first; i < count; ++i)
                sum += bins[i].mag;
            reference = sum / static_cast<double>(count - first);
        } else {
            reference = 1.0;
        }
    }
    if (header.RefLevel == 0.0) header.RefLevel = header.Calibrated != 0 ? 1.0 : reference;
    header.DataType = kDataSpectrum;
    header.Mode = kModeOldFile;
    header.Smoothing = 0;
    return true;
}

// Reads a version-2 smoothed-curve file's bytes.
bool readSmoothedOfVersion2(const std::string& path, const std::string& bytes, std::size_t capacity,
                            TMessInfo& header, std::vector<TTracePoint>& points, std::string& why) {
    ByteCursor in(AsBytes(bytes));
    const TTracePoint first = ReadPoint(in);
    if (!in.Ok()) {
        why = "shorter than its first record";
        return false;
    }
    if (first.phase != kQfrVersion) {
        why = "not of version 2";
        return false;
    }
    header = TMessInfo{};
    // The sign of the rate field tells the resolution: 24-bit files store it negative.
    header.Resolution = first.mag >= 0 ? 16 : 24;
    if (!CheckSampleRate(std::abs(first.mag), why)) return false;
    header.SampleRate = static_cast<std::int32_t>(platform::Round(std::abs(first.mag)));
    header.DateTime = platform::Now();
    header.FilePath.Set(path);
    header.Name.Set(platform::ExtractFileName(path));
    header.Count = kQmrBins;
    header.LowerFrequencyLimit = first.freq;

    double markerMagnitude = 0.0;
    const TTracePoint marker = ReadPoint(in);
    if (!in.Ok()) {
        why = "no points";
        return false;
    }
    // Points have positive frequencies; a record with a negative one is the marker (written as
    // -10).
    if (marker.freq < 0.0) {
        const auto smoothing = platform::Round(marker.phase);
        header.Smoothing =
            smoothing >= 0 && smoothing <= 8 ? static_cast<std::int32_t>(smoothing) : 0;
        markerMagnitude = marker.mag;
    } else {
        in.Seek(in.Position() - kQmrRecord);
    }
    double sum = 0.0;
    int count = 0;
    if (!ReadClosedCurve(in, header.SampleRate, header.LowerFrequencyLimit, capacity, points, sum,
                         count, why))
        return false;
    // The marker keeps the reference level the file was stored with; without one the curve's
    // mean level stands in. A marker that cannot be a level gives a neutral 1.0.
    double reference = 1.0;
    if (markerMagnitude > 0.0 && std::isfinite(markerMagnitude))
        reference = markerMagnitude;
    else if (markerMagnitude == 0.0 && count > 0)
        reference = sum / count;
    header.DataType = kDataSmoothed;
    header.Mode = kModeOldFile;
    header.RefLevel = reference;
    FillReferenceLevel(header, reference);
    return true;
}

} // namespace

bool ReadOldSpectrum(const std::string& path, std::string& bytes, TMessInfo& header,
                     std::vector<TSpectrumBin>& bins, std::size_t capacity, std::string& why) {
    if (bytes.size() >= 2 * sizeof(double) && GetF64(AsBytes(bytes), 8) != kQfrVersion) {
        // The updated bytes are read before they replace the file; they are the file read.
        std::string read;
        const auto check = [&](const std::string& updated, std::string& reason) {
            read = updated;
            return readSpectrumOfVersion2(path, updated, header, bins, capacity, reason) &&
                   CheckHeaderNumbers(header, reason);
        };
        if (!UpdateFileVersion(path, check, why)) return false;
        bytes = std::move(read);
        return true;
    }
    return readSpectrumOfVersion2(path, bytes, header, bins, capacity, why);
}

bool ReadOldSmoothed(const std::string& path, std::string& bytes, std::size_t capacity,
                     TMessInfo& header, std::vector<TTracePoint>& points, std::string& why) {
    if (bytes.size() >= kQmrRecord && GetF64(AsBytes(bytes), 16) != kQfrVersion) {
        std::string read;
        const auto check = [&](const std::string& updated, std::string& reason) {
            read = updated;
            return readSmoothedOfVersion2(path, updated, capacity, header, points, reason) &&
                   CheckHeaderNumbers(header, reason);
        };
        if (!UpdateSmoothFileVersion(path, check, why)) return false;
        bytes = std::move(read);
        return true;
    }
    return readSmoothedOfVersion2(path, bytes, capacity, header, points, why);
}

} // namespace measurement_io

using measurement_io::ReadWholeFile;

namespace {

// Reads an old file, and when its version field at `versionAt` says version 1, lets `convert`
// change its bytes; only when `check` reads the result are they written back and the user told.
// A file of any other version, or one that does not read once converted, is never written. Every
// failure is logged under `tag`, its reason left in `why`.
template <class Convert>
bool updateInPlace(std::string_view tag, const std::string& path, std::size_t minimumSize,
                   std::size_t versionAt, Convert convert, const UpdatedFileCheck& check,
                   std::string& why) {
    std::string prefix(tag);
    prefix.append(": ").append(path);
    const auto fail = [&] {
        ReportError(prefix + ", " + why);
        return false;
    };
    std::string bytes;
    if (!ReadWholeFile(path, bytes, why)) return fail();
    if (bytes.size() < minimumSize) {
        why = "shorter than its first records";
        return fail();
    }
    const std::span<std::uint8_t> out(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
    if (GetF64(out, versionAt) != kQfrOldVersion) {
        why = "not a file of a known version";
        return fail();
    }
    if (!convert(out, why)) return fail();
    if (!check || !check(bytes, why)) return fail();
    std::error_code error;
    if (!platform::WriteFileAtomic(path, bytes, error)) {
        why = "cannot be written: " + error.message();
        return fail();
    }
    showUpdateMessage(path);
    return true;
}

} // namespace

bool UpdateFileVersion(const std::string& path, const UpdatedFileCheck& check, std::string& why) {
    return updateInPlace(
        "UpdateFileVersion", path, 2 * kQfrRecord, 8,
        [](std::span<std::uint8_t> out, std::string& why) {
            const double x0 = GetF64(out, 0);
            const double x1 = GetF64(out, kQfrRecord);
            const double y1 = GetF64(out, kQfrRecord + 8);
            // Record 1 holds the FFT size and the sample rate, whose sign gives
            // the resolution. The limit is a frequency, so it takes the rate's
            // magnitude; the sign stays where it is, in record 1.
            const double limit = x0 * std::abs(y1) / x1;
            if (!std::isfinite(limit)) {
                why = "no FFT size";
                return false;
            }
            PutF64(out, 0, limit);
            PutF64(out, 8, kQfrVersion);
            return true;
        },
        check, why);
}

bool UpdateSmoothFileVersion(const std::string& path, const UpdatedFileCheck& check,
                             std::string& why) {
    return updateInPlace(
        "UpdateSmoothFileVersion", path, kQmrRecord, 16,
        [](std::span<std::uint8_t> out, std::string& why) {
            const double f0 = GetF64(out, 0);
            // A limit that is no number stays one whatever it is converted
            // with; the file is damaged and stays as it is.
            if (!std::isfinite(f0)) {
                why = "lower limit not a finite number";
                return false;
            }
            const double liveRate = RTAMessInfo().SampleRate;
            // The lower limit is converted at the live rate; without one the
            // file would be rewritten with a made-up limit.
            if (!(liveRate > 0.0)) {
                why = "sample rate unknown";
                return false;
            }
            PutF64(out, 0, std::max(f0 * liveRate / 32768.0, kQmrMinLowerLimit));
            PutF64(out, 16, kQfrVersion);
            // Version 1 ended its points with a point at 0 Hz; version 2 closes
            // them above fs/2. Every other point stays as the user stored it.
            const std::size_t records = out.size() / kQmrRecord;
            for (std::size_t r = 1; r <= kQmrUpdateScan && r < records; ++r) {
                const double f = GetF64(out, r * kQmrRecord);
                if (f == 0.0) {
                    PutF64(out, r * kQmrRecord, kQmrUpdateEnd);
                    break;
                }
                if (f > kQmrUpdateStop) break;
            }
            return true;
        },
        check, why);
}

} // namespace quorvel
