// The measurement-file readers: unsmoothed spectra, smoothed curves and band lists of current
// files, of files with the old header and of the oldest headerless files, and the overlay curve.

#include "core/error_log.h"
#include "core/language_texts.h"
#include "platform/paths.h"
#include "traces/load_refusal.h"
#include "traces/measurement_file_reading.h"
#include "traces/measurement_files.h"
#include "traces/trace_environment.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <string_view>

namespace quorvel {

namespace {

using namespace measurement_io;

struct ReadFailure {
    const char* logTag;
    int textId;
};
constexpr ReadFailure kFftReadFailure{"SaveFFTNormal: ", kTextLoadFailed};
constexpr ReadFailure kSmoothReadFailure{"LoadFFTSmooth: ", kTextLoadFailed};
constexpr ReadFailure kTransferReadFailure{"LoadTransfer: ", kTextLoadFailed};

bool refuseRead(const ReadFailure& f, const std::string& path, std::string_view why) {
    ReportError(std::string(f.logTag) + path + ", " + std::string(why));
    NoteLoadRefusal(why);
    ShowTraceMessage(FileRefusalText(f.textId, path, why), FileRefusalCaption(path),
                     MessageIcon::Stop);
    return false;
}

// The header of a file with a header (converted when it is the old one), which must be of one
// of `types` and carry a plausible sample rate; `in` is left at the payload.
bool readHeaderOf(std::span<const std::uint8_t> bytes, bool oldHeader,
                  std::initializer_list<std::int32_t> types, const char* notThisType,
                  TMessInfo& header, ByteCursor& in, std::string& why) {
    const std::size_t size = oldHeader ? kOldMessInfoSize : kMessInfoSize;
    if (bytes.size() < size) {
        why = "shorter than its header";
        return false;
    }
    if (oldHeader) {
        TOldMessInfo old{};
        std::copy_n(bytes.begin(), kOldMessInfoSize, old.begin());
        header = TMessInfo{};
        ConvertOldHeader(old, header);
    } else {
        header = DeserializeMessInfo(bytes.first<kMessInfoSize>());
    }
    if (std::find(types.begin(), types.end(), header.DataType) == types.end()) {
        why = notThisType;
        return false;
    }
    if (!CheckHeaderNumbers(header, why)) return false;
    in = ByteCursor(bytes);
    in.Seek(size);
    return true;
}

// Reads kinds 1, 3 and 21 into header and bins (at most `capacity` bins).
bool readSpectrum(const std::string& path, int kind, std::size_t capacity, TMessInfo& header,
                  std::vector<TSpectrumBin>& bins, std::string& why) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes, why)) return false;
    if (kind == kFileOldSpectrum) {
        if (!ReadOldSpectrum(path, bytes, header, bins, capacity, why)) return false;
    } else {
        ByteCursor in(AsBytes(bytes));
        if (!readHeaderOf(AsBytes(bytes), kind == kFileOldHeaderSpectrum, {kDataSpectrum},
                          "not a spectrum", header, in, why))
            return false;
        if (header.Count < 1 || static_cast<std::size_t>(header.Count) > capacity) {
            why = "bin count out of range";
            return false;
        }
        const auto count = static_cast<std::size_t>(header.Count);
        if (in.Remaining() / kSpectrumBinFileSize < count) {
            why = "file ends before its last bin";
            return false;
        }
        if (!ReadBins(in, count, bins, why)) return false;
    }
    // The oldest files' header is made from their records; the reference taken from the bins
    // must be a level too.
    if (!CheckHeaderNumbers(header, why)) return false;
    header.FilePath.Set(path);
    return true;
}

// Reads kinds 2, 4 and 22 into header and points (at most `capacity`).
bool readSmoothed(const std::string& path, int kind, std::size_t capacity, TMessInfo& header,
                  std::vector<TTracePoint>& points, std::string& why) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes, why)) return false;
    if (kind == kFileOldSmoothed) {
        if (!ReadOldSmoothed(path, bytes, capacity, header, points, why)) return false;
    } else {
        ByteCursor in(AsBytes(bytes));
        if (!readHeaderOf(AsBytes(bytes), kind == kFileOldHeaderSmoothed,
                          {kDataSmoothed, kDataImpedance}, "not a smoothed curve", header, in, why))
            return false;
        double sum = 0.0;
        int count = 0;
        if (!ReadClosedCurve(in, header.SampleRate, header.LowerFrequencyLimit, capacity, points,
                             sum, count, why))
            return false;
        FillReferenceLevel(header, count > 0 ? sum / count : 1.0);
    }
    // The oldest files' header is made from their records, and a reference taken from the
    // points must be a level too.
    if (!CheckHeaderNumbers(header, why)) return false;
    header.FilePath.Set(path);
    return true;
}

// A band record that can stand in a file: a count not below 0 and a frequency from 1 Hz to
// the sample rate.
bool plausibleBandPoint(const TTransferPoint& p, double rate) {
    return p.count >= 0 && p.freq >= 1.0 && p.freq <= rate;
}

// Reads a band list into list[0..high]; entries after the last record get frequency fs.
bool readTransfer(const std::string& path, TMessInfo& header, std::vector<TTransferPoint>& list,
                  std::size_t high, std::string& why) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes, why)) return false;
    ByteCursor in(AsBytes(bytes));
    if (!readHeaderOf(AsBytes(bytes), false, {kDataBandList}, "not a band list", header, in, why))
        return false;
    double sum = 0.0;
    int count = 0;
    std::size_t i = 0;
    for (; i <= high && in.Has(kTransferPointFileSize); ++i) {
        const TTransferPoint p = DeserializeTransferPoint(
            in.Take(kTransferPointFileSize).first<kTransferPointFileSize>());
        if (!FiniteBandRecord(p, i, why)) return false;
        if (!plausibleBandPoint(p, header.SampleRate)) {
            why = "band record " + std::to_string(i) + " out of range";
            return false;
        }
        list[i] = p;
        if (p.freq > header.LowerFrequencyLimit && p.count > 0) {
            sum += p.magDb;
            ++count;
        }
    }
    if (i == 0) {
        why = "no band records";
        return false;
    }
    // A file that ends inside a record is damaged, as the other readers of band lists judge it
    // (whole records past those the list takes are left unread).
    if (const std::size_t past = in.Remaining() % kTransferPointFileSize; past != 0) {
        why = BandRecordCutReason(past);
        return false;
    }
    for (; i <= high; ++i)
        list[i].freq = header.SampleRate;
    FillReferenceLevel(header, count > 0 ? sum / count : 1.0);
    if (!CheckHeaderNumbers(header, why)) return false;
    header.FilePath.Set(path);
    return true;
}

// The shared frame of LoadFFTNormal and LoadFFTSmooth: a file of one of `kinds` is read whole by
// `read` and only then handed to the caller.
template <class Item, class Read>
bool loadKinds(const std::string& path, std::initializer_list<int> kinds,
               const ReadFailure& failure, TMessInfo& header, std::span<Item> out, Read read) {
    ClearLoadRefusal();
    if (!platform::FileExists(path)) {
        NoteLoadRefusal("missing");
        return false;
    }
    const int kind = FindModeEX(path);
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) {
        NoteLoadRefusal("data type not loadable");
        return false;
    }
    TMessInfo loaded;
    std::vector<Item> items;
    std::string why;
    if (!read(path, kind, out.size(), loaded, items, why)) return refuseRead(failure, path, why);
    header = loaded;
    std::copy(items.begin(), items.end(), out.begin());
    return true;
}

} // namespace

bool LoadFFTNormal(const std::string& path, TMessInfo& header, std::span<TSpectrumBin> bins) {
    return loadKinds(path, {kFileSpectrum, kFileOldSpectrum, kFileOldHeaderSpectrum},
                     kFftReadFailure, header, bins, readSpectrum);
}

bool LoadFFTSmooth(const std::string& path, TMessInfo& header, std::span<TTracePoint> points) {
    return loadKinds(path, {kFileSmoothed, kFileOldSmoothed, kFileOldHeaderSmoothed},
                     kSmoothReadFailure, header, points, readSmoothed);
}

bool LoadTransfer(const std::string& path, TMessInfo& header, std::span<TTransferPoint> list,
                  int high) {
    if (!platform::FileExists(path)) return false;
    if (high < 0 || static_cast<std::size_t>(high) >= list.size())
        return refuseRead(kTransferReadFailure, path, "list too short");
    const auto last = static_cast<std::size_t>(high);
    std::vector<TTransferPoint> read(list.begin(), list.begin() + static_cast<long>(last) + 1);
    TMessInfo loaded;
    std::string why;
    if (!readTransfer(path, loaded, read, last, why))
        return refuseRead(kTransferReadFailure, path, why);
    header = loaded;
    std::copy(read.begin(), read.end(), list.begin());
    return true;
}

namespace {

bool readSmoothedCurveFile(const std::string& path, TMessInfo& header,
                           std::vector<TTracePoint>& points, std::string& why) {
    if (!platform::FileExists(path)) {
        why = "missing";
        return false;
    }
    const int kind = FindModeEX(path);
    if (kind != kFileSmoothed && kind != kFileOldSmoothed && kind != kFileOldHeaderSmoothed) {
        why = "not a smoothed curve";
        return false;
    }
    // A point takes 24 bytes, so the file's size bounds what the reader can collect.
    constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();
    TMessInfo loaded;
    std::vector<TTracePoint> read;
    if (!readSmoothed(path, kind, kUnbounded, loaded, read, why)) return false;
    header = loaded;
    points = std::move(read);
    return true;
}

bool readBandListFile(const std::string& path, TMessInfo& header, std::span<TTransferPoint> list,
                      int high, std::string& why) {
    if (!platform::FileExists(path)) {
        why = "missing";
        return false;
    }
    if (high < 0 || static_cast<std::size_t>(high) >= list.size()) {
        why = "list too short";
        return false;
    }
    const auto last = static_cast<std::size_t>(high);
    std::vector<TTransferPoint> read(list.begin(), list.begin() + static_cast<long>(last) + 1);
    TMessInfo loaded;
    if (!readTransfer(path, loaded, read, last, why)) return false;
    header = loaded;
    std::copy(read.begin(), read.end(), list.begin());
    return true;
}

} // namespace

bool ReadSmoothedCurve(const std::string& path, TMessInfo& header, std::vector<TTracePoint>& points,
                       std::string& why) {
    ClearLoadRefusal();
    const bool read = readSmoothedCurveFile(path, header, points, why);
    if (!read) NoteLoadRefusal(why);
    return read;
}

bool ReadBandListFile(const std::string& path, TMessInfo& header, std::span<TTransferPoint> list,
                      int high, std::string& why) {
    ClearLoadRefusal();
    const bool read = readBandListFile(path, header, list, high, why);
    if (!read) NoteLoadRefusal(why);
    return read;
}

OverlayCurve& Overlay() {
    static OverlayCurve overlay;
    return overlay;
}

bool LoadOverlayFile(const std::string& path) {
    ClearLoadRefusal();
    if (!platform::FileExists(path)) {
        NoteLoadRefusal("missing");
        return false;
    }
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
        points.resize(kOverlayPointCapacity);
        overlay.OverlayPoints = std::move(points);
        break;
    }
    case kFileBandList: {
        std::vector<TTransferPoint> bands(kOverlayBandCount);
        if (!readTransfer(path, header, bands, kOverlayBandCount - 1, why))
            return refuseRead(kTransferReadFailure, path, why);
        overlay.OverlayBands = std::move(bands);
        break;
    }
    default:
        // A kind the overlay cannot show leaves no band list behind.
        overlay.OverlayBands.clear();
        NoteLoadRefusal("data type not loadable");
        return false;
    }
    if (header.Mode == kModeOldFile && header.Smoothing == 0) settings.OSmoothModus = 1;
    settings.OverlaySmoothing = header.Smoothing;
    if (settings.OSmoothModus >= 128) header.Smoothing = settings.OSmoothModus - 128;
    settings.TraceDir = platform::ExtractFileDir(path);
    if (header.ZeroRef == 0.0) header.ZeroRef = header.Calibrated != 0 ? 1.0 : header.RefLevel;
    header.FilePath.Set(path);
    // The user's offset for the overlay survives loading another curve.
    header.LevelOffset = overlay.OverlayInfo.LevelOffset;
    overlay.OverlayInfo = header;
    return true;
}

} // namespace quorvel
