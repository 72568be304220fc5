/*
 * Writes measurement curves to files and reads them back, including older layouts that it first
 * updates on disk. The writers fill the header, check it, build the whole image in memory and only
 * then take a named lock for the write. The loaders pick a kind from extension and content, read
 * the whole file, validate it into local copies and hand the result over only on success. Old
 * headerless files get a header made up from their leading records, so later code sees one form.
 * The overlay loader runs the same readers but stores into a shared curve and adjusts the trace
 * settings.
 */
#include "traces/measurement_files.h"

#include "core/byte_io.h"
#include "core/error_log.h"
#include "core/language_texts.h"
#include "platform/date_time.h"
#include "platform/number_format.h"
#include "platform/paths.h"
#include "platform/sync/named_objects.h"
#include "platform/text.h"
#include "traces/trace_environment.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>

namespace quorvel {

namespace {

constexpr int kTextSaveFailed = 40;
constexpr int kTextSaveFailedInfo = 39;
constexpr int kTextLoadFailed = 715;
constexpr int kTextInfoCaption = 516;

// Serves both headerless formats: the second value of the first record in a spectrum file, and the
// phase of the first point in a smoothed file.
constexpr double kQfrVersion = 2.0;
// Stands in the second value of the third spectrum record when that record holds a reference level
// instead of the first bin.
constexpr double kQfrReferenceMarker = -1000.0;
// Frequency of the second smoothed record when it carries the smoothing and the reference level
// instead of a curve point.
constexpr double kQmrMarker = -10.0;
// Put into the header's Count for an old smoothed file. It is not the number of points read, which
// the closing point decides.
constexpr std::int32_t kQmrBins = 16384;
constexpr std::size_t kQfrRecord = 16;
constexpr std::size_t kQmrRecord = 24;
// Limits how many records after the first the version update looks at while it searches for the
// end point at 0 Hz.
constexpr std::size_t kQmrUpdateScan = 300;
constexpr double kQmrUpdateStop = 23000.0;
// Lies above 24000 Hz, half of a 48000 Hz rate, so isClosingPoint accepts it at that rate.
constexpr double kQmrUpdateEnd = 25000.0;
constexpr double kQmrMinLowerLimit = 35.0;

// The lock works by name, so code that writes these files must use exactly this string to be kept
// apart from the writers here.
const char* const kSaveLockName = "Zorsavefft";

// ---------------------------------------------------------------------------------------------
// Reading and writing whole files.

bool readWholeFile(const std::string& path, std::string& bytes, std::string& why) {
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
    // The call can fail without setting an error code; the fixed text then keeps the log entry
    // from ending without a reason.
    why = error ? error.message() : "cannot be read";
    return false;
}

// The writing lock of all measurement-file writers, held for the life of the object.
class SaveLock {
public:
    // Waits at most the configured time. Without a mutex object or after a timeout the object
    // still exists, but held_ stays false, so the caller has to ask Held() before writing.
    SaveLock() : mutex_(platform::CreateNamedMutex(kSaveLockName).object) {
        if (mutex_)
            held_ =
                platform::WaitForSingle(*mutex_, GetTraceSettings().SaveLockTimeoutMs).Acquired();
    }
    // Only a lock that was really acquired is released; after a timeout the mutex belongs to
    // another holder.
    ~SaveLock() {
        if (held_) mutex_->Release();
    }
    // A copy would carry held_ along and release the same mutex a second time.
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;
    bool Held() const { return held_; }

private:
    std::shared_ptr<platform::Mutex> mutex_;
    bool held_ = false;
};

// Goes first in a file image, because readHeader expects the header at offset 0 and the payload
// right behind it.
void appendHeader(ByteSink& sink, const TMessInfo& header) {
    sink.Bytes(SerializeMessInfo(header));
}

// The order frequency, magnitude, phase gives the 24-byte record. UpdateSmoothFileVersion relies
// on it too, patching the frequency at offset 0 and the phase at offset 16.
void appendPoint(ByteSink& sink, const TTracePoint& p) {
    sink.F64(p.freq);
    sink.F64(p.mag);
    sink.F64(p.phase);
}

void appendBandPoint(ByteSink& sink, const TTransferPoint& p) {
    std::array<std::uint8_t, kTransferPointFileSize> record{};
    SerializeTransferPoint(p, record);
    sink.Bytes(record);
}

// With too few bytes left the result is a zero point, whose 0 Hz would pass as a closing point.
// Callers therefore test Has() before or Ok() after the call.
TTracePoint readPoint(ByteCursor& in) {
    const auto b = in.Take(kTracePointFileSize);
    if (b.empty()) return {};
    return DeserializeTracePoint(b.first<kTracePointFileSize>());
}

// Returns a zero record when the bytes run out; readTransfer checks Has() first, so that such a
// record never enters the list.
TTransferPoint readBandPoint(ByteCursor& in) {
    const auto b = in.Take(kTransferPointFileSize);
    if (b.empty()) return {};
    return DeserializeTransferPoint(b.first<kTransferPointFileSize>());
}

// The comparisons are negated so that a frequency that is not a number also closes the curve,
// since it fails both tests. At 48000 Hz, 23999 goes on while 24000 and 0 close.
bool isClosingPoint(double freq, double fs) {
    return !(freq < fs / 2) || !(freq > 0);
}

// Number of points up to and including the closing one; 0 when there is none.
std::size_t closedLength(std::span<const TTracePoint> points, double fs) {
    // The closing point counts as part of the curve: at 48000 Hz the frequencies 100, 1000, 24000,
    // 500 give 3, and the last point is left out.
    for (std::size_t i = 0; i < points.size(); ++i)
        if (isClosingPoint(points[i].freq, fs)) return i + 1;
    return 0;
}

// Describes how one writer reports trouble, so that the shared write path can keep each writer's
// own log tags, message text and icon.
struct WriteFailure {
    const char* logTag; // logged with the path
    int textId;         // message text
    bool pathAsCaption; // WriteFFTNormal names the file in the caption
    MessageIcon icon;
    const char* timeoutTag;
};

constexpr WriteFailure kFftFailure{"SaveFFT Normal ", kTextSaveFailed, true, MessageIcon::Error,
                                   "TO Filehandling 77"};
constexpr WriteFailure kTraceFailure{"SaveTraceFile: ", kTextSaveFailedInfo, false,
                                     MessageIcon::Information, "TO Filehandling 117"};
constexpr WriteFailure kBandFailure{"SaveBandList: ", kTextSaveFailedInfo, false,
                                    MessageIcon::Information, "TO Filehandling 117"};

// Always returns false, so a writer can refuse and leave in one statement. The detailed reason
// goes to the log only; the user sees the general text.
bool refuseWrite(const WriteFailure& f, const std::string& path, std::string_view why) {
    ReportError(std::string(f.logTag) + path + ", " + std::string(why));
    ShowTraceMessage(LanguageText(f.textId), f.pathAsCaption ? path : std::string(), f.icon);
    return false;
}

// Takes the lock, then writes the file image under a temporary name and renames it.
bool writeLocked(const WriteFailure& f, const std::string& path, const std::string& image) {
    // Lives until the function returns, so the lock covers the write and also the error message
    // shown when the write fails.
    SaveLock lock;
    // A timeout is logged but brings up no message, unlike a failed write. The file on disk is not
    // touched.
    if (!lock.Held()) {
        ReportError(f.timeoutTag);
        return false;
    }
    std::error_code error;
    if (!platform::WriteFileAtomic(path, image, error))
        return refuseWrite(f, path, error.message());
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reading.

struct ReadFailure {
    // The reading side needs less than WriteFailure: the path is always the caption and the icon
    // is always the error icon.
    const char* logTag;
    int textId;
};
constexpr ReadFailure kFftReadFailure{"SaveFFTNormal: ", kTextSaveFailed};
constexpr ReadFailure kSmoothReadFailure{"LoadFFTSmooth: ", kTextLoadFailed};
constexpr ReadFailure kTransferReadFailure{"LoadTransfer: ", kTextLoadFailed};

// Always returns false for use in a return statement. The reason is only logged, while the message
// box shows the general text with the path as its caption.
bool refuseRead(const ReadFailure& f, const std::string& path, std::string_view why) {
    ReportError(std::string(f.logTag) + path + ", " + std::string(why));
    ShowTraceMessage(LanguageText(f.textId), path, MessageIcon::Error);
    return false;
}

// A header of a current file, or the converted old header of kinds 20..22, and the offset of
// the payload.
bool readHeader(std::span<const std::uint8_t> bytes, bool oldHeader, TMessInfo& header,
                std::size_t& payloadOffset, std::string& why) {
    // The caller decides which layout applies, from the file kind. Nothing here can tell the two
    // layouts apart beyond the length check.
    if (oldHeader) {
        if (bytes.size() < kOldMessInfoSize) {
            why = "shorter than its header";
            return false;
        }
        TOldMessInfo old{};
        std::copy_n(bytes.begin(), kOldMessInfoSize, old.begin());
        // The header is reset before the conversion so that no value from an earlier use remains
        // in fields the conversion might not set.
        header = TMessInfo{};
        ConvertOldHeader(old, header);
        payloadOffset = kOldMessInfoSize;
        return true;
    }
    if (bytes.size() < kMessInfoSize) {
        why = "shorter than its header";
        return false;
    }
    header = DeserializeMessInfo(bytes.first<kMessInfoSize>());
    // The size test above makes this offset lie within the bytes, so callers may subtract it from
    // the file size without wrapping.
    payloadOffset = kMessInfoSize;
    return true;
}

// Sets the reason only on failure. The readers call it before they derive half the rate or a bin
// position from the value.
bool checkSampleRate(double rate, std::string& why) {
    if (PlausibleSampleRate(rate)) return true;
    why = "sample rate out of range";
    return false;
}

// The reference rule of the smoothed-curve and band-list readers.
void fillReferenceLevel(TMessInfo& header, double temporaryReference) {
    // Exactly 0.0 means no level is stored; another value is kept. For example, an uncalibrated
    // header with ZeroRef 0.02 and a curve mean of 5 gets 0.02, and only a ZeroRef not above 0
    // lets the mean through.
    if (header.RefLevel != 0.0) return;
    if (header.Calibrated != 0)
        header.RefLevel = 1.0;
    else if (header.ZeroRef > 0.0)
        header.RefLevel = header.ZeroRef;
    else
        header.RefLevel = temporaryReference;
}

bool readOldSpectrum(const std::string& path, std::string& bytes, TMessInfo& header,
                     std::vector<TSpectrumBin>& bins, std::size_t capacity, std::string& why) {
    // The file has 16-byte records and no header: lower limit and version, then FFT size and
    // signed sample rate, then an optional reference record, then the bins.
    ByteCursor in(AsBytes(bytes));
    double x = in.F64();
    double y = in.F64();
    if (!in.Ok()) {
        why = "shorter than its first record";
        return false;
    }
    // Another value means version 1, whose lower limit is stored in another unit. The update
    // rewrites the file on disk, so bytes, cursor and both values must be fetched again
    // afterwards.
    if (y != kQfrVersion) {
        if (!UpdateFileVersion(path)) {
            why = "cannot be updated to version 2";
            return false;
        }
        if (!readWholeFile(path, bytes, why)) return false;
        in = ByteCursor(AsBytes(bytes));
        x = in.F64();
        y = in.F64();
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
    // The sign of the stored rate carries the resolution: 48000 means 16 and -48000 means 24.
    // Hence the rate goes through abs() wherever its size matters.
    header.Resolution = rate > 0 ? 16 : 24;
    if (!checkSampleRate(std::abs(rate), why)) return false;
    // A spectrum has half as many bins as its FFT size, so 32768 gives 16384.
    const std::int64_t n = platform::Round(fftSize / 2);
    // The test for n < 1 has to come first; a negative n cast to unsigned would turn into a huge
    // count.
    if (n < 1 || static_cast<std::uint64_t>(n) > capacity) {
        why = "bin count out of range";
        return false;
    }
    header.SampleRate = static_cast<std::int32_t>(platform::Round(std::abs(rate)));
    header.Count = static_cast<std::int32_t>(n);
    header.FilePath.Set(path);
    // The leading records hold no date, so the header gets the time of loading.
    header.DateTime = platform::Now();
    header.Name.Set(platform::ExtractFileName(path));
    double reference = 0.0;
    // Without the marker the two values just read already belong to bin 0, so the cursor steps
    // back 16 bytes to read them again as a bin.
    if (refY == kQfrReferenceMarker)
        reference = refX;
    else
        in.Seek(in.Position() - kQfrRecord); // the record is the first bin
    const auto count = static_cast<std::size_t>(header.Count);
    // Checked once for the whole block, so the loop below needs no test per bin.
    if (!in.Has(count * kQfrRecord)) {
        why = "file ends before its last bin";
        return false;
    }
    bins.resize(count);
    for (auto& bin : bins) {
        bin.mag = in.F64();
        bin.phase = in.F64();
    }
    // Zero covers both a file without the marker record and a marker record that stores 0.
    if (reference == 0.0) {
        // The mean magnitude from the bin of the lower limit up (bins are fs / 2N apart); with
        // no bins above it the curve keeps a neutral reference.
        const auto lo =
            platform::Round(header.LowerFrequencyLimit * 2.0 * header.Count / header.SampleRate);
        // With a limit of 35 Hz, 16384 bins and 48000 Hz the position is 35 * 2 * 16384 / 48000 =
        // 23.9, so the mean starts at bin 24. A negative limit starts it at bin 0.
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
    // These fields are not in the file. kModeOldFile together with a smoothing of 0 is what
    // LoadOverlayFile later tests to choose its smoothing mode.
    header.DataType = kDataSpectrum;
    header.Mode = kModeOldFile;
    header.Smoothing = 0;
    return true;
}

// Reads kinds 1, 3 and 21 into header and bins (at most `capacity` bins).
bool readSpectrum(const std::string& path, int kind, std::size_t capacity, TMessInfo& header,
                  std::vector<TSpectrumBin>& bins, std::string& why) {
    std::string bytes;
    if (!readWholeFile(path, bytes, why)) return false;
    // The headerless kind has its own reader, which does its own range checks; the other two kinds
    // differ only in the header and share the path below.
    if (kind == kFileOldSpectrum) {
        if (!readOldSpectrum(path, bytes, header, bins, capacity, why)) return false;
    } else {
        std::size_t offset = 0;
        if (!readHeader(AsBytes(bytes), kind == kFileOldHeaderSpectrum, header, offset, why))
            return false;
        // The kind was found in a separate pass over the file, so the type is tested again on the
        // bytes actually read.
        if (header.DataType != kDataSpectrum) {
            why = "not a spectrum";
            return false;
        }
        if (!checkSampleRate(header.SampleRate, why)) return false;
        // Count comes from the file and sizes the vector below, so it must be positive and within
        // the caller's capacity before use.
        if (header.Count < 1 || static_cast<std::size_t>(header.Count) > capacity) {
            why = "bin count out of range";
            return false;
        }
        const auto count = static_cast<std::size_t>(header.Count);
        // Dividing the remaining bytes avoids a product that could overflow. Bytes beyond the last
        // bin are accepted and ignored.
        if ((bytes.size() - offset) / kSpectrumBinFileSize < count) {
            why = "file ends before its last bin";
            return false;
        }
        ByteCursor in(AsBytes(bytes));
        in.Seek(offset);
        bins.resize(count);
        for (auto& bin : bins) {
            bin.mag = in.F64();
            bin.phase = in.F64();
        }
    }
    // Replaces the path stored at saving time, which no longer fits once the file was moved or
    // renamed.
    header.FilePath.Set(path);
    return true;
}

// Reads points from the cursor: the first, then on while the frequency of the point before lies
// between 0 and fs/2. Sums the magnitudes above the lower limit for a reference.
bool readClosedCurve(ByteCursor& in, double fs, double lowerLimit, std::size_t capacity,
                     std::vector<TTracePoint>& points, double& sum, int& count, std::string& why) {
    // The outputs are reset even when the read then fails, so callers must not expect earlier
    // points to survive a false return.
    points.clear();
    sum = 0.0;
    count = 0;
    if (capacity == 0 || !in.Has(kTracePointFileSize)) {
        why = "no points";
        return false;
    }
    // The first point is needed for the loop test and stays out of the mean, whatever its
    // frequency.
    points.push_back(readPoint(in));
    // The test looks at the last stored point, so the closing point itself is stored before the
    // loop ends. A first point that already closes gives a curve of one point.
    while (!isClosingPoint(points.back().freq, fs)) {
        // Tested before the read, so a full vector without a closing point is refused instead of
        // being cut off.
        if (points.size() >= capacity) {
            why = "more points than the curve can hold";
            return false;
        }
        if (!in.Has(kTracePointFileSize)) {
            why = "file ends before its closing point";
            return false;
        }
        points.push_back(readPoint(in));
        const TTracePoint& p = points.back();
        // The closing point takes part as well. At 48000 Hz with a limit of 35, points at 20, 100,
        // 1000 and 24000 Hz with magnitudes 1, 2, 4 and 6 give sum 12 and count 3.
        if (p.freq > lowerLimit && p.mag > 0) {
            sum += p.mag;
            ++count;
        }
    }
    return true;
}

bool readOldSmoothed(const std::string& path, std::string& bytes, std::size_t capacity,
                     TMessInfo& header, std::vector<TTracePoint>& points, std::string& why) {
    // The first record is no curve point: its frequency field holds the lower limit, its magnitude
    // the signed sample rate and its phase the version.
    ByteCursor in(AsBytes(bytes));
    TTracePoint first = readPoint(in);
    if (!in.Ok()) {
        why = "shorter than its first record";
        return false;
    }
    // The update changes the file on disk, including the lower limit and possibly the end point,
    // so everything read so far is replaced by the new content.
    if (first.phase != kQfrVersion) {
        if (!UpdateSmoothFileVersion(path)) {
            why = "cannot be updated to version 2";
            return false;
        }
        if (!readWholeFile(path, bytes, why)) return false;
        in = ByteCursor(AsBytes(bytes));
        first = readPoint(in);
    }
    header = TMessInfo{};
    // Same sign rule as in the old spectrum files: a positive rate means 16, otherwise 24.
    header.Resolution = first.mag > 0 ? 16 : 24;
    if (!checkSampleRate(std::abs(first.mag), why)) return false;
    header.SampleRate = static_cast<std::int32_t>(platform::Round(std::abs(first.mag)));
    header.DateTime = platform::Now();
    header.FilePath.Set(path);
    header.Name.Set(platform::ExtractFileName(path));
    header.Count = kQmrBins;
    header.LowerFrequencyLimit = first.freq;

    // Zero stands for no stored level and lets the mean of the curve take over further down.
    double markerMagnitude = 0.0;
    const TTracePoint marker = readPoint(in);
    if (!in.Ok()) {
        why = "no points";
        return false;
    }
    // The record's phase field holds the smoothing and its magnitude the reference level.
    if (marker.freq == kQmrMarker) {
        // Smoothing values outside 0 to 8 become 0, so a 9 is treated as no smoothing.
        const auto smoothing = platform::Round(marker.phase);
        header.Smoothing =
            smoothing >= 0 && smoothing <= 8 ? static_cast<std::int32_t>(smoothing) : 0;
        markerMagnitude = marker.mag;
    } else {
        // No marker, so this record is already the first curve point; stepping back 24 bytes lets
        // readClosedCurve read it again.
        in.Seek(in.Position() - kQmrRecord);
    }
    double sum = 0.0;
    int count = 0;
    if (!readClosedCurve(in, header.SampleRate, header.LowerFrequencyLimit, capacity, points, sum,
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
    fillReferenceLevel(header, reference);
    return true;
}

// Reads kinds 2, 4 and 22 into header and points (at most `capacity`).
bool readSmoothed(const std::string& path, int kind, std::size_t capacity, TMessInfo& header,
                  std::vector<TTracePoint>& points, std::string& why) {
    // Both branches end in readClosedCurve, so the number of points follows from the closing point
    // and never from the header's Count.
    std::string bytes;
    if (!readWholeFile(path, bytes, why)) return false;
    if (kind == kFileOldSmoothed) {
        if (!readOldSmoothed(path, bytes, capacity, header, points, why)) return false;
    } else {
        std::size_t offset = 0;
        if (!readHeader(AsBytes(bytes), kind == kFileOldHeaderSmoothed, header, offset, why))
            return false;
        // Impedance curves use the same point records and so are accepted here along with smoothed
        // ones.
        if (header.DataType != kDataSmoothed && header.DataType != kDataImpedance) {
            why = "not a smoothed curve";
            return false;
        }
        if (!checkSampleRate(header.SampleRate, why)) return false;
        ByteCursor in(AsBytes(bytes));
        in.Seek(offset);
        double sum = 0.0;
        int count = 0;
        if (!readClosedCurve(in, header.SampleRate, header.LowerFrequencyLimit, capacity, points,
                             sum, count, why))
            return false;
        // With no point above the lower limit there is no mean, and 1.0 avoids a division by zero.
        fillReferenceLevel(header, count > 0 ? sum / count : 1.0);
    }
    header.FilePath.Set(path);
    return true;
}

// A band record that can stand in a file: a count not below 0 and a frequency from 1 Hz to
// the sample rate.
bool plausibleBandPoint(const TTransferPoint& p, double rate) {
    // A frequency that is not a number fails both comparisons. The rate itself is allowed because
    // readTransfer fills unused entries with exactly that frequency, and such a list may be saved
    // again.
    return p.count >= 0 && p.freq >= 1.0 && p.freq <= rate;
}

// Reads a band list into list[0..high]; entries after the last record get frequency fs.
bool readTransfer(const std::string& path, TMessInfo& header, std::vector<TTransferPoint>& list,
                  std::size_t high, std::string& why) {
    // The list must already hold high + 1 entries; the function writes by index and never grows
    // it.
    std::string bytes;
    if (!readWholeFile(path, bytes, why)) return false;
    std::size_t offset = 0;
    if (!readHeader(AsBytes(bytes), false, header, offset, why)) return false;
    if (header.DataType != kDataBandList) {
        why = "not a band list";
        return false;
    }
    if (!checkSampleRate(header.SampleRate, why)) return false;
    ByteCursor in(AsBytes(bytes));
    in.Seek(offset);
    double sum = 0.0;
    int count = 0;
    std::size_t i = 0;
    // Ends at a full list or when less than one record is left, so surplus records are ignored and
    // a short file is no error.
    for (; i <= high && in.Has(kTransferPointFileSize); ++i) {
        const TTransferPoint p = readBandPoint(in);
        if (!plausibleBandPoint(p, header.SampleRate)) {
            why = "band record " + std::to_string(i) + " out of range";
            return false;
        }
        list[i] = p;
        // Only bands above the lower limit with a count above 0 enter the mean, so empty bands do
        // not pull the reference down.
        if (p.freq > header.LowerFrequencyLimit && p.count > 0) {
            sum += p.magDb;
            ++count;
        }
    }
    if (i == 0) {
        why = "no band records";
        return false;
    }
    // Only the frequency is set here; the other fields of these entries keep what the caller's
    // list held.
    for (; i <= high; ++i)
        list[i].freq = header.SampleRate;
    fillReferenceLevel(header, count > 0 ? sum / count : 1.0);
    header.FilePath.Set(path);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Classification.

// True when the size of a current file fits the payload of its header's data type.
bool currentHeaderFits(const TMessInfo& h, std::uint64_t size) {
    // The caller must have checked that the size reaches the header size, or the unsigned
    // subtraction would wrap.
    const std::uint64_t payload = size - kMessInfoSize;
    // A negative count becomes 0 instead of a huge unsigned number, and the cases that use n then
    // reject it.
    const auto n = static_cast<std::uint64_t>(h.Count > 0 ? h.Count : 0);
    switch (h.DataType) {
    case kDataTimeSignal:
    case kDataLiveImpulse:
        // The size must match exactly, at 8 bytes per value: a count of 1000 needs a payload of
        // 8000 bytes.
        return n > 0 && payload == 8 * n;
    case kDataSpectrum:
    case kDataComplexCorrection:
        return n > 0 && payload == kSpectrumBinFileSize * n;
    case kDataSmoothed:
    case kDataImpedance:
        // Curves end at their closing point and not at a stored count, so only whole records can
        // be tested.
        return payload > 0 && payload % kTracePointFileSize == 0;
    case kDataBandList:
        return payload > 0 && payload % kTransferPointFileSize == 0;
    case kDataCalibration:
        // A calibration consists of its header alone.
        return payload == 0;
    case kDataRoomValues:
        return payload == kRoomValuesSize;
    default:
        return false;
    }
}

// The same for an old header (data types 0..2 only).
bool oldHeaderFits(const TMessInfo& h, std::uint64_t size) {
    // Needs a size of at least the old header, which classifyMeasurementFile checks before the
    // call.
    const std::uint64_t payload = size - kOldMessInfoSize;
    const auto n = static_cast<std::uint64_t>(h.Count > 0 ? h.Count : 0);
    switch (h.DataType) {
    case kDataTimeSignal:
        return n > 0 && payload == 8 * n;
    case kDataSpectrum:
        return n > 0 && payload == kSpectrumBinFileSize * n;
    case kDataSmoothed:
        return payload > 0 && payload % kTracePointFileSize == 0;
    default:
        return false;
    }
}

// Types such as calibrations or room values fit a current header but give kFileUnknown, because no
// kind is mapped to them here.
int kindOfCurrentType(std::int32_t dataType) {
    switch (dataType) {
    case kDataTimeSignal:
        return kFileTimeSignal;
    case kDataSpectrum:
        return kFileSpectrum;
    case kDataSmoothed:
    case kDataImpedance:
        return kFileSmoothed;
    case kDataBandList:
        return kFileBandList;
    default:
        return kFileUnknown;
    }
}

// The same data types lead to separate kinds here, so that the readers know to convert the old
// header.
int kindOfOldType(std::int32_t dataType) {
    switch (dataType) {
    case kDataTimeSignal:
        return kFileOldHeaderTime;
    case kDataSpectrum:
        return kFileOldHeaderSpectrum;
    case kDataSmoothed:
        return kFileOldHeaderSmoothed;
    default:
        return kFileUnknown;
    }
}

int classifyMeasurementFile(const std::string& path) {
    // Opening at the end lets tellg() give the size without reading the content.
    std::ifstream file(platform::NativePath(path), std::ios::binary | std::ios::ate);
    if (!file) {
        ReportError("Find Mode EX: " + path);
        return kFileUnknown;
    }
    const auto end = file.tellg();
    if (end < 0) {
        ReportError("Find Mode EX: " + path);
        return kFileUnknown;
    }
    const auto size = static_cast<std::uint64_t>(end);
    // The buffer is sized for the old header and serves both layouts, as each begins at offset 0.
    // A shorter file fills only the front and leaves the rest zero.
    std::array<std::uint8_t, kOldMessInfoSize> head{};
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, head.size()));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(wanted));
    if (static_cast<std::size_t>(file.gcount()) != wanted) {
        ReportError("Find Mode EX: " + path);
        return kFileUnknown;
    }
    std::optional<TMessInfo> current;
    // The current layout is tried first, so a file whose size would fit both readings counts as a
    // current one.
    if (size >= kMessInfoSize) {
        current = DeserializeMessInfo(std::span<const std::uint8_t>(head).first<kMessInfoSize>());
        // A size that fits the current header's payload settles it, also for types no reader
        // here loads.
        if (currentHeaderFits(*current, size)) return kindOfCurrentType(current->DataType);
    }
    if (size >= kOldMessInfoSize) {
        TMessInfo old;
        ConvertOldHeader(head, old);
        if (oldHeaderFits(old, size)) return kindOfOldType(old.DataType);
    }
    // A damaged current file keeps its kind, so that its reader names the damage.
    return current ? kindOfCurrentType(current->DataType) : kFileUnknown;
}

// Pairs an extension, with its dot and in upper case, with the kind it stands for without a look
// into the file.
struct ExtensionKind {
    std::string_view extension;
    int kind;
};
constexpr std::array<ExtensionKind, 6> kExtensionKinds{{{".QFR", kFileOldSpectrum},
                                                        {".QMR", kFileOldSmoothed},
                                                        {".CSM", kFileCalibrationCsm},
                                                        {".QTF", kFileOldTimeSignal},
                                                        {".CAL", kFileCalibrationCal},
                                                        {".QMC", kFileMicCalibration}}};

// Called by both updates only after the new content has been written, so the message never
// announces a failed update.
void showUpdateMessage(const std::string& path) {
    ShowTraceMessage("File: " + path + "\rUpdated to version: 2", "ZOR FILE UPDATE",
                     MessageIcon::Information);
}

} // namespace

// ---------------------------------------------------------------------------------------------

void PrepareFileHeader(TMessInfo& header, const std::string& path) {
    try {
        header.FilePath.Set(path);
        // An existing name is kept. Writers that want a fresh one clear it before calling.
        if (header.Name.Empty())
            header.Name.Set(platform::ExtractFileName(path) + " " +
                            platform::DateTimeToStr(header.DateTime));
        const TraceUi& ui = GetTraceUi();
        // Runs before the writers' range checks, so those checks see the header in the state in
        // which it is written.
        if (GetTraceSettings().ShowInfoOnSave && ui.ShowFileInfo)
            ui.ShowFileInfo(header, LanguageText(kTextInfoCaption));
    } catch (...) {
        // The dialog's trouble must not stop the save.
    }
}

bool WriteFFTNormal(const std::string& path, TMessInfo& header,
                    std::span<const TSpectrumBin> bins) {
    // Forces a new name from the file name and the header's date, so a header that was loaded from
    // another file does not keep that file's name.
    header.Name.Clear();
    PrepareFileHeader(header, path);
    // The lower bound is tested first, so the cast never sees a negative count. A buffer longer
    // than Count is fine; the rest is not written.
    if (header.Count < 1 || static_cast<std::size_t>(header.Count) > bins.size())
        return refuseWrite(kFftFailure, path, "bin count out of range");
    if (!PlausibleSampleRate(header.SampleRate))
        return refuseWrite(kFftFailure, path, "sample rate out of range");
    // The image is complete before the lock is taken, which keeps the lock time down to the file
    // write.
    ByteSink sink;
    appendHeader(sink, header);
    for (const auto& bin : bins.first(static_cast<std::size_t>(header.Count))) {
        sink.F64(bin.mag);
        sink.F64(bin.phase);
    }
    return writeLocked(kFftFailure, path, sink.Data());
}

bool SaveTraceFile(const std::string& path, TMessInfo& header,
                   std::span<const TTracePoint> points) {
    header.Name.Clear();
    PrepareFileHeader(header, path);
    if (!PlausibleSampleRate(header.SampleRate))
        return refuseWrite(kTraceFailure, path, "sample rate out of range");
    // Points behind the closing one are dropped, since readClosedCurve would stop there anyway. A
    // curve without one is refused, because it could not be loaded again.
    const std::size_t count = closedLength(points, header.SampleRate);
    if (count == 0) return refuseWrite(kTraceFailure, path, "no closing point");
    ByteSink sink;
    appendHeader(sink, header);
    for (const auto& p : points.first(count))
        appendPoint(sink, p);
    return writeLocked(kTraceFailure, path, sink.Data());
}

bool SaveBandList(const std::string& path, TMessInfo& header, std::span<const TTransferPoint> list,
                  int high) {
    // Unlike the other two writers this one does not clear the name first, so a name already in
    // the header is stored unchanged.
    PrepareFileHeader(header, path);
    // The parameter is the index of the last record and not a count: 0 writes one record, and
    // list.size() - 1 is the largest value allowed.
    if (high < 0 || static_cast<std::size_t>(high) >= list.size())
        return refuseWrite(kBandFailure, path, "record count out of range");
    if (!PlausibleSampleRate(header.SampleRate))
        return refuseWrite(kBandFailure, path, "sample rate out of range");
    ByteSink sink;
    appendHeader(sink, header);
    for (const auto& p : list.first(static_cast<std::size_t>(high) + 1))
        appendBandPoint(sink, p);
    return writeLocked(kBandFailure, path, sink.Data());
}

bool LoadFFTNormal(const std::string& path, TMessInfo& header, std::span<TSpectrumBin> bins) {
    // A missing file or one of another kind returns false without a log entry or message from
    // here; only a file that should load but does not is reported.
    if (!platform::FileExists(path)) return false;
    const int kind = FindModeEX(path);
    if (kind != kFileSpectrum && kind != kFileOldSpectrum && kind != kFileOldHeaderSpectrum)
        return false;
    // The read goes into local objects, so after a failure the caller's header and bins are
    // unchanged.
    TMessInfo loaded;
    std::vector<TSpectrumBin> read;
    std::string why;
    if (!readSpectrum(path, kind, bins.size(), loaded, read, why))
        return refuseRead(kFftReadFailure, path, why);
    header = loaded;
    // The reader limits the count to bins.size(), so the copy fits. Bins past the loaded count
    // keep their old values.
    std::copy(read.begin(), read.end(), bins.begin());
    return true;
}

// Follows the same pattern as LoadFFTNormal: quiet refusal of a missing or foreign file, a report
// for a damaged one, and no change to the arguments on failure.
bool LoadFFTSmooth(const std::string& path, TMessInfo& header, std::span<TTracePoint> points) {
    if (!platform::FileExists(path)) return false;
    const int kind = FindModeEX(path);
    if (kind != kFileSmoothed && kind != kFileOldSmoothed && kind != kFileOldHeaderSmoothed)
        return false;
    TMessInfo loaded;
    std::vector<TTracePoint> read;
    std::string why;
    if (!readSmoothed(path, kind, points.size(), loaded, read, why))
        return refuseRead(kSmoothReadFailure, path, why);
    header = loaded;
    // Points behind the closing one are not cleared, so users of the array have to stop at the
    // closing point.
    std::copy(read.begin(), read.end(), points.begin());
    return true;
}

bool LoadTransfer(const std::string& path, TMessInfo& header, std::span<TTransferPoint> list,
                  int high) {
    if (!platform::FileExists(path)) return false;
    // Here too the parameter is the last index. A negative value is refused before the cast to
    // unsigned.
    if (high < 0 || static_cast<std::size_t>(high) >= list.size())
        return refuseRead(kTransferReadFailure, path, "list too short");
    const auto last = static_cast<std::size_t>(high);
    // Starts from a copy of the caller's entries, because readTransfer sets only the frequency of
    // those beyond the last record; their other fields then come back unchanged.
    std::vector<TTransferPoint> read(list.begin(), list.begin() + static_cast<long>(last) + 1);
    TMessInfo loaded;
    std::string why;
    if (!readTransfer(path, loaded, read, last, why))
        return refuseRead(kTransferReadFailure, path, why);
    header = loaded;
    std::copy(read.begin(), read.end(), list.begin());
    return true;
}

// Only ".QLD" files are opened to find their kind. For the other known extensions the name alone
// decides, so their readers have to check the content.
int FindModeEX(const std::string& path) {
    if (!platform::FileExists(path)) return kFileUnknown;
    const std::string extension = platform::ToUpperAscii(platform::ExtractFileExt(path));
    int kind = kFileUnknown;
    if (extension == ".QLD") kind = classifyMeasurementFile(path);
    for (const auto& entry : kExtensionKinds)
        if (extension == entry.extension) kind = entry.kind;
    return kind;
}

std::string FileDisplayName(const TMessInfo& header) {
    // The setting chooses between full path, bare file name and stored name; a value outside 0 to
    // 2 gives an empty string.
    switch (GetTraceSettings().Longshow) {
    case 0:
        return header.FilePath.Get();
    case 1:
        return platform::ExtractFileName(header.FilePath.Get());
    case 2:
        return header.Name.Get();
    default:
        return {};
    }
}

// The version is not tested here, and a second run would scale the limit again. Call it only for a
// file whose version value is not 2, as readOldSpectrum does.
bool UpdateFileVersion(const std::string& path) {
    std::string bytes;
    std::string why;
    // Two whole records are needed, because the new limit is worked out from values of both.
    if (!readWholeFile(path, bytes, why) || bytes.size() < 2 * kQfrRecord) {
        ReportError("UpdateFileVersion: " + path);
        return false;
    }
    const auto in = AsBytes(bytes);
    const double x0 = GetF64(in, 0);
    const double x1 = GetF64(in, kQfrRecord);
    const double y1 = GetF64(in, kQfrRecord + 8);
    // Record 1 holds the FFT size and the sample rate, whose sign gives the resolution.
    const double limit = x0 * std::abs(y1) / x1;
    // An FFT size of 0 gives infinity or no number at all, and the file is then left as it was.
    if (!std::isfinite(limit)) {
        ReportError("UpdateFileVersion: " + path + ", no FFT size");
        return false;
    }
    auto* out = reinterpret_cast<std::uint8_t*>(bytes.data());
    // Both values are overwritten in place, so the file keeps its length and the records behind
    // them do not move.
    PutF64({out, bytes.size()}, 0, limit);
    PutF64({out, bytes.size()}, 8, kQfrVersion);
    std::error_code error;
    if (!platform::WriteFileAtomic(path, bytes, error)) {
        ReportError("UpdateFileVersion: " + path + ", " + error.message());
        return false;
    }
    showUpdateMessage(path);
    return true;
}

// Like UpdateFileVersion it does not test the version, so it must run only on a file that
// readOldSmoothed found to be older.
bool UpdateSmoothFileVersion(const std::string& path) {
    std::string bytes;
    std::string why;
    if (!readWholeFile(path, bytes, why) || bytes.size() < kQmrRecord) {
        ReportError("UpdateSmoothFileVersion: " + path);
        return false;
    }
    const std::span<std::uint8_t> out(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
    const double f0 = GetF64(out, 0);
    const double liveRate = RTAMessInfo().SampleRate;
    // Scales the stored bin number with a fixed FFT size of 32768 and raises the result to at
    // least 35 Hz. At a rate of 48000, 24 becomes 35.16, while 10 would give 14.6 and becomes 35.
    PutF64(out, 0, std::max(f0 * liveRate / 32768.0, kQmrMinLowerLimit));
    PutF64(out, 16, kQfrVersion);
    // Version 1 ended its points with a point at 0 Hz; version 2 closes them above fs/2. Every
    // other point stays as the user stored it.
    const std::size_t records = bytes.size() / kQmrRecord;
    // Starts behind the leading record. A marker record at -10 Hz meets neither test below and is
    // passed over unchanged.
    for (std::size_t r = 1; r <= kQmrUpdateScan && r < records; ++r) {
        const double f = GetF64(out, r * kQmrRecord);
        if (f == 0.0) {
            PutF64(out, r * kQmrRecord, kQmrUpdateEnd);
            break;
        }
        // A point this high ends the search, so a 0 Hz record behind it is not taken for the end
        // of the curve.
        if (f > kQmrUpdateStop) break;
    }
    std::error_code error;
    if (!platform::WriteFileAtomic(path, bytes, error)) {
        ReportError("UpdateSmoothFileVersion: " + path + ", " + error.message());
        return false;
    }
    showUpdateMessage(path);
    return true;
}

// One curve for the whole program, created at the first call. The returned reference stays valid,
// and changes through it are seen by every user.
OverlayCurve& Overlay() {
    static OverlayCurve overlay;
    return overlay;
}

// On success only the vector of the loaded kind is replaced. The other two keep their content, and
// OverlayInfo describes the newest curve.
bool LoadOverlayFile(const std::string& path) {
    if (!platform::FileExists(path)) return false;
    OverlayCurve& overlay = Overlay();
    TraceSettings& settings = GetTraceSettings();
    const int kind = FindModeEX(path);
    TMessInfo header;
    std::string why;
    switch (kind) {
    case kFileSpectrum:
    case kFileOldSpectrum:
    case kFileOldHeaderSpectrum: {
        std::vector<TSpectrumBin> bins;
        // A failed read returns before the overlay or the settings are touched, so the previous
        // overlay stays in use.
        if (!readSpectrum(path, kind, kMaxSpectrumBins, header, bins, why))
            return refuseRead(kFftReadFailure, path, why);
        overlay.OverlayBins = std::move(bins);
        break;
    }
    case kFileSmoothed:
    case kFileOldSmoothed:
    case kFileOldHeaderSmoothed: {
        std::vector<TTracePoint> points;
        if (!readSmoothed(path, kind, kOverlayPointCapacity, header, points, why))
            return refuseRead(kSmoothReadFailure, path, why);
        // Brings the vector to its fixed length; the entries behind the closing point are zero
        // points.
        points.resize(kOverlayPointCapacity);
        overlay.OverlayPoints = std::move(points);
        break;
    }
    case kFileBandList: {
        // Starts from zeroed bands, so entries beyond the file's last record hold just the
        // frequency that readTransfer gives them.
        std::vector<TTransferPoint> bands(kOverlayBandCount);
        if (!readTransfer(path, header, bands, kOverlayBandCount - 1, why))
            return refuseRead(kTransferReadFailure, path, why);
        overlay.OverlayBands = std::move(bands);
        break;
    }
    default:
        // A kind the overlay cannot show leaves no band list behind.
        overlay.OverlayBands.clear();
        return false;
    }
    // Applies to headerless files without smoothing, and has to come before the test for 128
    // below, which reads the same setting.
    if (header.Mode == kModeOldFile && header.Smoothing == 0) settings.OSmoothModus = 1;
    // Stores the file's own smoothing before the next line may replace the value in the header.
    settings.OverlaySmoothing = header.Smoothing;
    // From 128 up the setting overrides the file's smoothing, with the value in the part above
    // 128: 131 gives 3.
    if (settings.OSmoothModus >= 128) header.Smoothing = settings.OSmoothModus - 128;
    settings.TraceDir = platform::ExtractFileDir(path);
    // A missing zero reference is filled from the level the reader settled on, or with 1.0 for a
    // calibrated curve.
    if (header.ZeroRef == 0.0) header.ZeroRef = header.Calibrated != 0 ? 1.0 : header.RefLevel;
    header.FilePath.Set(path);
    // The user's offset for the overlay survives loading another curve.
    header.LevelOffset = overlay.OverlayInfo.LevelOffset;
    // Has to stay the last step, since the line before still reads the offset from the old info.
    overlay.OverlayInfo = header;
    return true;
}

} // namespace quorvel
