// Memory trace files (".QLD") and the text tables of band lists.

#include "traces/mem_trace.h"

#include "core/hot_keys.h"

#include "core/byte_io.h"
#include "core/error_log.h"
#include "core/helpers.h"
#include "core/language_texts.h"
#include "core/program_constants.h"
#include "platform/date_time.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "traces/load_refusal.h"

#include <cmath>
#include <initializer_list>
#include <numbers>
#include <system_error>

namespace quorvel {

namespace {

using platform::CriticalSectionGuard;

constexpr int kTextSpectrumFiles = 194;
constexpr int kTextSignalFiles = 207;
constexpr int kTextTxtFiles = 1136;
constexpr int kTextCsvFiles = 1137;
constexpr int kTextLoadCaption = 989;
constexpr std::size_t kDefaultNameLength = 15;
constexpr double kRadToDeg = 180.0 / std::numbers::pi;

// A default file name must not reach into other folders or name a device.
std::string sanitisedFileName(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
            c == '<' || c == '>' || c == '|')
            c = '_';
    }
    return out;
}

bool plausibleBandRecord(const TTransferPoint& p, double rate) {
    return p.count >= 0 && p.freq >= 1.0 && p.freq <= rate && std::isfinite(p.coherence) &&
           std::isfinite(p.magDb) && std::isfinite(p.phase);
}

// A value that is no finite number would pass every range test and reach the drawing as a level.
bool allFinite(std::initializer_list<double> values) {
    for (const double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

} // namespace

int TMemTrace::SaveToFile(const std::string& path, bool useCorrected) {
    CriticalSectionGuard guard(lock_);
    try {
        if (dataSize_ <= 0 && bands_.size() <= 3) return 1;
        // The date and time are the measurement's: a trace written again (a quick trace at every
        // exit, a renamed one, one saved under another name) keeps them. Only a curve that never
        // had them gets the time of its first writing.
        if (!std::isfinite(info_.DateTime) || info_.DateTime == 0.0)
            info_.DateTime = platform::Now();
        info_.FilePath.Set(path);
        const std::string extension = platform::ToUpperAscii(platform::ExtractFileExt(path));
        std::error_code error;
        if (extension == ".QLD") {
            ByteSink sink;
            sink.Bytes(SerializeMessInfo(info_));
            switch (info_.DataType) {
            case kDataTimeSignal:
            case kDataLiveImpulse:
                for (double s : sampleList_)
                    sink.F64(s);
                break;
            case kDataSpectrum:
                for (const TSpectrumBin& b : bins_) {
                    sink.F64(b.mag);
                    sink.F64(b.phase);
                }
                break;
            case kDataSmoothed:
            case kDataImpedance: {
                const auto& points =
                    useCorrected && info_.DataType == kDataSmoothed && !corrected_.empty()
                        ? corrected_
                        : points_;
                for (const TTracePoint& p : points) {
                    sink.F64(p.freq);
                    sink.F64(p.mag);
                    sink.F64(p.phase);
                }
                break;
            }
            case kDataBandList:
                for (const TTransferPoint& p : bands_) {
                    std::array<std::uint8_t, kTransferPointFileSize> record{};
                    SerializeTransferPoint(p, record);
                    sink.Bytes(record);
                }
                break;
            default:
                break;
            }
            if (!platform::WriteFileAtomic(path, sink.Data(), error)) return 1;
            fileState_ = 1;
            return 0;
        }
        if (extension == ".TXT" || extension == ".CSV") {
            // Only a band list has lines to write; any other curve gives an empty table. Band
            // records left over from an earlier band curve are not this curve's.
            const bool bandList = info_.DataType == kDataBandList;
            const std::span<const TTransferPoint> records =
                bandList ? std::span<const TTransferPoint>(bands_)
                         : std::span<const TTransferPoint>();
            const bool csv = extension == ".CSV";
            const TraceSettings& settings = GetTraceSettings();
            const double offset = RTAMessInfo().LevelOffset +
                                  (settings.AsciiFixedLevelOn ? settings.AsciiFixedLevel : 0);
            std::string text;
            for (const TTransferPoint& p : records) {
                int h = p.count;
                if (h <= 0) continue;
                if (p.valid != 0 || h > kCoherenceThresholdCount) h = kCoherenceThresholdCount;
                if (p.coherence < params_.Thresholds[static_cast<std::size_t>(h - 1)]) continue;
                // A record without a magnitude has no level to write.
                if (!(p.magDb > 0)) continue;
                text += FormatThreeValues(csv, ',', p.freq, 20.0 * std::log10(p.magDb) + offset,
                                          p.phase * kRadToDeg) +
                        "\r\n";
            }
            if (!platform::WriteFileAtomic(path, text, error)) return 1;
            return static_cast<int>(records.size());
        }
    } catch (...) {
        // Result 1 below; the lock is released by the guard.
    }
    return 1;
}

int TMemTrace::LoadFromFile(const std::string& path) {
    ClearLoadRefusal();
    if (!platform::FileExists(path)) {
        NoteLoadRefusal("missing");
        return 1;
    }
    const auto refuse = [&](int result, const std::string& why) {
        ReportError("MemTrace Load from: " + path + ", " + why);
        NoteLoadRefusal(why);
        return result;
    };
    std::string bytes;
    std::error_code error;
    if (platform::ReadFileBytes(path, bytes, error) != platform::FileReadResult::Ok)
        return refuse(1, error ? "cannot be read: " + error.message() : "cannot be read");
    if (bytes.size() < kMessInfoSize) return refuse(1, "shorter than its header");
    TMessInfo header = DeserializeMessInfo(AsBytes(bytes).first<kMessInfoSize>());
    if (std::string why; !CheckHeaderNumbers(header, why)) return refuse(1, why);
    // From here on every outcome disarms the analyser and clears its results: they belonged to
    // the curve before this load. A failed load keeps the curve and its file state (it was
    // neither read nor written).
    resetAnalyzer();
    ByteCursor in(AsBytes(bytes));
    in.Seek(kMessInfoSize);
    const std::size_t payload = in.Remaining();
    const auto n = static_cast<std::size_t>(header.Count > 0 ? header.Count : 0);
    int result = 1;
    header.Shown = 0; // a loaded trace is hidden until its owner shows it
    switch (header.DataType) {
    case kDataTimeSignal:
    case kDataLiveImpulse: {
        if (n == 0 || payload / 8 < n) return refuse(1, "file ends before its last sample");
        std::vector<double> samples(n);
        for (double& s : samples)
            if (!std::isfinite(s = in.F64())) return refuse(1, "sample not a finite number");
        SetCurve(header, std::span<const double>(samples), true);
        result = 0;
        break;
    }
    case kDataSpectrum: {
        if (n == 0 || payload / kSpectrumBinFileSize < n)
            return refuse(1, "file ends before its last bin");
        std::vector<TSpectrumBin> bins(n);
        for (TSpectrumBin& b : bins) {
            b = {in.F64(), in.F64()};
            if (!allFinite({b.mag, b.phase})) return refuse(1, "bin not a finite number");
        }
        SetCurve(header, std::span<const TSpectrumBin>(bins));
        result = 0;
        break;
    }
    case kDataSmoothed:
    case kDataImpedance: {
        const std::size_t count = std::min(payload / kTracePointFileSize, kMaxCurvePoints);
        std::vector<TTracePoint> points(count);
        for (TTracePoint& p : points) {
            p = {in.F64(), in.F64(), in.F64()};
            if (!allFinite({p.freq, p.mag, p.phase})) return refuse(1, "point not a finite number");
        }
        if (points.empty() || !(points[0].freq < header.SampleRate / 2.0))
            return refuse(1, "no point below half the sample rate");
        SetCurve(header, std::span<const TTracePoint>(points));
        result = 0;
        break;
    }
    case kDataBandList: {
        // Whole records to the end of the file. A file that ends inside a record is damaged (or
        // no band list at all), as the program's file-open dialog and the other readers judge it.
        const std::size_t count = payload / kTransferPointFileSize;
        if (payload % kTransferPointFileSize != 0)
            return refuse(2, BandRecordCutReason(payload % kTransferPointFileSize));
        // A band curve holds at least three records (fewer would leave the trace unchanged).
        if (count < 3 || count > kMaxBandRecords)
            return refuse(2, "band record count out of range");
        std::vector<TTransferPoint> records(count);
        for (std::size_t i = 0; i < count; ++i) {
            const auto record = in.Take(kTransferPointFileSize);
            records[i] = DeserializeTransferPoint(record.first<kTransferPointFileSize>());
            if (!plausibleBandRecord(records[i], header.SampleRate))
                return refuse(2, "band record " + std::to_string(i) + " out of range");
        }
        SetBandCurve(header, records, static_cast<int>(count) - 1);
        result = 0;
        break;
    }
    default:
        return refuse(1, "data type " + std::to_string(header.DataType) + " not loadable");
    }
    fileState_ = 1;
    return result;
}

int TMemTrace::SaveDialog(const std::string& title) {
    TraceSettings& settings = GetTraceSettings();
    const TraceUi& ui = GetTraceUi();
    FileDialogRequest request;
    request.Caption = title;
    request.Folder = settings.TraceDir;
    request.DefaultExt = "QLD";
    request.AskOverwrite = settings.OPromt;
    request.Filter =
        LanguageText(IsMagnitudeOnly() ? kTextSignalFiles : kTextSpectrumFiles) + "|*.QLD";
    if (info_.DataType == kDataBandList)
        request.Filter += platform::Concat("|", LanguageText(kTextTxtFiles), " (*.TXT)|*.TXT|",
                                           LanguageText(kTextCsvFiles), " (*.CSV)|*.CSV");
    std::optional<std::string> chosen;
    {
        // The main window's short-cut keys stay out of the file name being typed.
        const HotKeysOff typing;
        chosen = ui.SaveDialog ? ui.SaveDialog(request) : std::nullopt;
    }
    if (!chosen || SaveToFile(*chosen, false) != 0) return 1;
    settings.TraceDir = platform::ExtractFileDir(*chosen);
    if (ui.AddRecentFile) {
        ui.AddRecentFile(RecentFileList::FFTFiles, *chosen);
        ui.AddRecentFile(RecentFileList::OverlayFiles, *chosen);
    }
    return 0;
}

std::string SaveDialogTypeChange(int filterIndex) {
    static constexpr const char* kExtensions[] = {"QLD", "TXT", "CSV"};
    if (filterIndex < 1 || filterIndex > 3) return {};
    return kExtensions[filterIndex - 1];
}

bool TMemTrace::LoadWithDialog(int kind, std::string* refused) {
    const TraceUi& ui = GetTraceUi();
    FileDialogRequest request;
    request.Caption = LanguageText(kTextLoadCaption);
    request.Folder = GetTraceSettings().TraceDir;
    request.WithQld = true;
    request.Kind = kind;
    const std::optional<std::string> chosen = ui.OpenDialog ? ui.OpenDialog(request) : std::nullopt;
    if (!chosen) return false;
    if (LoadFromFile(*chosen) != 0) {
        if (refused) *refused = *chosen;
        return false;
    }
    // The folder of the last trace file loaded or saved: the next dialog starts where this one
    // ended, also after a restart ("LASTDATADIR").
    GetTraceSettings().TraceDir = platform::ExtractFileDir(*chosen);
    return true;
}

std::string TMemTrace::DefaultFileName(const std::string& folder) {
    if (info_.FilePath.Empty()) {
        // An unknown folder is the quick-trace folder, never the root.
        const std::string base = folder.empty() ? DataFile("TraceLatch") : folder;
        if (base.empty()) return {};
        const std::string stem =
            sanitisedFileName(platform::Utf8Left(GetDisplayName(false), kDefaultNameLength));
        std::string date = "0_0_0";
        if (const auto today = platform::DecodeDateTime(platform::Today()))
            date = std::to_string(today->year) + "_" + std::to_string(today->month) + "_" +
                   std::to_string(today->day);
        const std::string prefix = platform::IncludeTrailingPathDelimiter(base) + stem + date;
        for (int n = 0;; ++n) {
            info_.FilePath.Set(prefix + "_" + std::to_string(n) + ".qld");
            if (!platform::FileExists(info_.FilePath.Get())) break;
        }
    }
    return info_.FilePath.Get();
}

} // namespace quorvel
