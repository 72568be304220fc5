// The measurement-file writers: unsmoothed spectra, smoothed curves and band lists.

#include "core/byte_io.h"
#include "core/error_log.h"
#include "core/language_texts.h"
#include "platform/date_time.h"
#include "platform/paths.h"
#include "platform/sync/named_objects.h"
#include "traces/measurement_file_reading.h"
#include "traces/measurement_files.h"
#include "traces/trace_environment.h"

#include <array>
#include <memory>
#include <string_view>
#include <system_error>

namespace quorvel {

namespace {

using measurement_io::IsClosingPoint;
using measurement_io::kTextSaveFailed;

// Shown when SaveTraceFile or SaveBandList is refused; WriteFFTNormal uses kTextSaveFailed.
constexpr int kTextSaveFailedInfo = 39;
constexpr int kTextInfoCaption = 516;

// The name identifies the lock, so any code that is to exclude these writers must use exactly this
// spelling.
const char* const kSaveLockName = "Zorsavefft";

// The writing lock of all measurement-file writers, held for the life of the object.
class SaveLock {
public:
    // Held() stays false when the mutex could not be created or the wait did not acquire it within
    // SaveLockTimeoutMs. The constructor reports neither, so the user of the object must ask
    // Held() before writing.
    SaveLock() : mutex_(platform::CreateNamedMutex(kSaveLockName).object) {
        if (mutex_)
            held_ =
                platform::WaitForSingle(*mutex_, GetTraceSettings().SaveLockTimeoutMs).Acquired();
    }
    ~SaveLock() {
        // Only an acquired mutex may be released; after a timeout it belongs to someone else.
        if (held_) mutex_->Release();
    }
    // A copy would release the same mutex a second time.
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;
    bool Held() const { return held_; }

private:
    std::shared_ptr<platform::Mutex> mutex_;
    bool held_ = false;
};

void appendHeader(ByteSink& sink, const TMessInfo& header) {
    sink.Bytes(SerializeMessInfo(header));
}

// Three 8-byte values make the 24-byte point that FindModeEX counts in; changing their order or
// number would make saved curves unreadable to the present readers.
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

// Number of points up to and including the closing one; 0 when there is none.
std::size_t closedLength(std::span<const TTracePoint> points, double fs) {
    // With fs = 48000 and frequencies 1000, 24000 and 30000, the second point closes the curve and
    // the result is 2; the third is not counted.
    for (std::size_t i = 0; i < points.size(); ++i)
        if (IsClosingPoint(points[i].freq, fs)) return i + 1;
    return 0;
}

// What differs between the three writers when a save fails. timeoutTag is logged alone, without
// the path, when the writing lock was not obtained.
struct WriteFailure {
    const char* logTag; // logged with the path
    int textId;         // message text
    bool pathAsCaption; // WriteFFTNormal names the file in the caption
    MessageIcon icon;
    const char* timeoutTag;
};

constexpr WriteFailure kFftFailure{"SaveFFT Normal ", kTextSaveFailed, true, MessageIcon::Stop,
                                   "TO Filehandling 77"};
constexpr WriteFailure kTraceFailure{"SaveTraceFile: ", kTextSaveFailedInfo, false,
                                     MessageIcon::Information, "TO Filehandling 117"};
constexpr WriteFailure kBandFailure{"SaveBandList: ", kTextSaveFailedInfo, false,
                                    MessageIcon::Information, "TO Filehandling 117"};

// The result is false in every case, so that a writer can log, show the message and leave in one
// return statement.
bool refuseWrite(const WriteFailure& f, const std::string& path, std::string_view why) {
    ReportError(std::string(f.logTag) + path + ", " + std::string(why));
    ShowTraceMessage(LanguageText(f.textId), f.pathAsCaption ? path : std::string(), f.icon);
    return false;
}

// Takes the lock, then writes the file image under a temporary name and renames it.
bool writeLocked(const WriteFailure& f, const std::string& path, const std::string& image) {
    // Declared before the write, so that the lock is held until the function returns and covers
    // both the temporary file and the rename.
    SaveLock lock;
    if (!lock.Held()) {
        ReportError(f.timeoutTag);
        return false;
    }
    std::error_code error;
    if (!platform::WriteFileAtomic(path, image, error))
        return refuseWrite(f, path, error.message());
    return true;
}

} // namespace

// The default name is set before the dialog opens, so the user sees and can edit it. The writers
// serialize the header only after this call, which is how edits from the dialog reach the file.
void PrepareFileHeader(TMessInfo& header, const std::string& path) {
    try {
        header.FilePath.Set(path);
        if (header.Name.Empty())
            header.Name.Set(platform::ExtractFileName(path) + " " +
                            platform::DateTimeToStr(header.DateTime));
        const TraceUi& ui = GetTraceUi();
        // ShowFileInfo may be unset, in which case the save goes on without a dialog.
        if (GetTraceSettings().ShowInfoOnSave && ui.ShowFileInfo)
            ui.ShowFileInfo(header, LanguageText(kTextInfoCaption));
    } catch (...) {
        // The dialog's trouble must not stop the save.
    }
}

bool WriteFFTNormal(const std::string& path, TMessInfo& header,
                    std::span<const TSpectrumBin> bins) {
    header.Name.Clear();
    PrepareFileHeader(header, path);
    // Guards the call of first() below, which must not ask for more bins than the span has. The
    // header has already been given its new path and name when a save is refused here.
    if (header.Count < 1 || static_cast<std::size_t>(header.Count) > bins.size())
        return refuseWrite(kFftFailure, path, "bin count out of range");
    if (!PlausibleSampleRate(header.SampleRate))
        return refuseWrite(kFftFailure, path, "sample rate out of range");
    ByteSink sink;
    appendHeader(sink, header);
    // Exactly Count bins are written, even when the span holds more, because FindModeEX accepts a
    // spectrum only if the payload matches: 4097 bins must give 4097 * 16 = 65552 bytes.
    for (const auto& bin : bins.first(static_cast<std::size_t>(header.Count))) {
        sink.F64(bin.mag);
        sink.F64(bin.phase);
    }
    return writeLocked(kFftFailure, path, sink.Data());
}

bool SaveTraceFile(const std::string& path, TMessInfo& header,
                   std::span<const TTracePoint> points) {
    header.Name.Clear();
    // The header says how many points the file holds: the information shown before the save is
    // the one the curve reads with when it is loaded again (a trace sets its count from them).
    const std::size_t count = closedLength(points, header.SampleRate);
    // Without a closing point the caller's count is left alone, and the save is refused further
    // down.
    if (count > 0) header.Count = static_cast<std::int32_t>(count);
    PrepareFileHeader(header, path);
    // Tested before the closing point, since the search for that point depends on the rate; a bad
    // rate is thus named as the cause.
    if (!PlausibleSampleRate(header.SampleRate))
        return refuseWrite(kTraceFailure, path, "sample rate out of range");
    if (count == 0) return refuseWrite(kTraceFailure, path, "no closing point");
    ByteSink sink;
    appendHeader(sink, header);
    for (const auto& p : points.first(count))
        appendPoint(sink, p);
    return writeLocked(kTraceFailure, path, sink.Data());
}

bool SaveBandList(const std::string& path, TMessInfo& header, std::span<const TTransferPoint> list,
                  int high) {
    // The name is not cleared first, unlike in the other two writers, so a band list keeps the
    // name it already has.
    PrepareFileHeader(header, path);
    // high is the index of the last record, not a count: with 310 entries it may be at most 309,
    // and then 310 records are written.
    if (high < 0 || static_cast<std::size_t>(high) >= list.size())
        return refuseWrite(kBandFailure, path, "record count out of range");
    if (!PlausibleSampleRate(header.SampleRate))
        return refuseWrite(kBandFailure, path, "sample rate out of range");
    ByteSink sink;
    // Count goes out as the caller set it; FindModeEX and the band list reader go by whole records
    // instead.
    appendHeader(sink, header);
    for (const auto& p : list.first(static_cast<std::size_t>(high) + 1))
        appendBandPoint(sink, p);
    return writeLocked(kBandFailure, path, sink.Data());
}

} // namespace quorvel
