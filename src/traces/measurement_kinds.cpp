// The kinds of measurement and calibration files, and the name a curve is listed under.

#include "core/error_log.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "traces/measurement_files.h"
#include "traces/trace_environment.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <span>
#include <string_view>

namespace quorvel {

namespace {

// True when the size of a current file fits the payload of its header's data type.
bool currentHeaderFits(const TMessInfo& h, std::uint64_t size) {
    // The caller must have checked that size is at least kMessInfoSize; otherwise this unsigned
    // subtraction would wrap to a huge payload.
    const std::uint64_t payload = size - kMessInfoSize;
    // A negative count becomes 0 before the cast, so the cases that need n > 0 refuse it instead
    // of multiplying a huge number.
    const auto n = static_cast<std::uint64_t>(h.Count > 0 ? h.Count : 0);
    switch (h.DataType) {
    case kDataTimeSignal:
    case kDataLiveImpulse:
        // A count of 1000 needs 8000 bytes of payload, so with the 1886-byte header the file must
        // be exactly 9886 bytes long.
        return n > 0 && payload == 8 * n;
    case kDataSpectrum:
    case kDataComplexCorrection:
        return n > 0 && payload == kSpectrumBinFileSize * n;
    case kDataSmoothed:
    case kDataImpedance:
        // Count plays no part for curves; whole 24-byte points are enough. The same curve behind
        // the 1900-byte header would show 14 bytes too many here and so fail the remainder test.
        return payload > 0 && payload % kTracePointFileSize == 0;
    case kDataBandList:
        return payload > 0 && payload % kTransferPointFileSize == 0;
    case kDataCalibration:
        return payload == 0;
    case kDataRoomValues:
        return payload == kRoomValuesSize;
    default:
        return false;
    }
}

// The same for an old header (data types 0..2 only).
bool oldHeaderFits(const TMessInfo& h, std::uint64_t size) {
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

// Impedance curves are reported as smoothed ones, and LoadFFTSmooth accepts both data types. Types
// that can fit by size but have no case here, such as calibration or room values, come out as
// kFileUnknown.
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

// Old headers get kinds of their own, because the readers tell from the kind whether to convert
// the header and skip 1900 bytes instead of 1886.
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
    // Opened at the end so that tellg gives the size; the seek to 0 below must come before the
    // read.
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
    // Sized for the longer, old header, so that one read serves both layouts. A shorter file fills
    // only the front, and the size checks below decide which layout may be decoded from it.
    std::array<std::uint8_t, kOldMessInfoSize> head{};
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, head.size()));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(wanted));
    if (static_cast<std::size_t>(file.gcount()) != wanted) {
        ReportError("Find Mode EX: " + path);
        return kFileUnknown;
    }
    std::optional<TMessInfo> current;
    if (size >= kMessInfoSize) {
        current = DeserializeMessInfo(std::span<const std::uint8_t>(head).first<kMessInfoSize>());
        // A size that fits the current header's payload settles it, also for types no reader
        // here loads.
        if (currentHeaderFits(*current, size)) return kindOfCurrentType(current->DataType);
    }
    // Reached only when the current layout did not fit. A file of 1886 to 1899 bytes skips this
    // and falls back to its current data type.
    if (size >= kOldMessInfoSize) {
        TMessInfo old;
        ConvertOldHeader(head, old);
        if (oldHeaderFits(old, size)) return kindOfOldType(old.DataType);
    }
    // A damaged current file keeps its kind, so that its reader names the damage.
    return current ? kindOfCurrentType(current->DataType) : kFileUnknown;
}

struct ExtensionKind {
    std::string_view extension;
    int kind;
};
// Extensions stand here in upper case, because FindModeEX converts the file's extension before
// comparing.
constexpr std::array<ExtensionKind, 6> kExtensionKinds{{{".QFR", kFileOldSpectrum},
                                                        {".QMR", kFileOldSmoothed},
                                                        {".CSM", kFileCalibrationCsm},
                                                        {".QTF", kFileOldTimeSignal},
                                                        {".CAL", kFileCalibrationCal},
                                                        {".QMC", kFileMicCalibration}}};

} // namespace

int FindModeEX(const std::string& path) {
    if (!platform::FileExists(path)) return kFileUnknown;
    const std::string extension = platform::ToUpperAscii(platform::ExtractFileExt(path));
    int kind = kFileUnknown;
    // Only ".QLD" files are opened; the kinds in the table follow from the extension alone, so
    // their content is still unchecked when a reader gets them.
    if (extension == ".QLD") kind = classifyMeasurementFile(path);
    for (const auto& entry : kExtensionKinds)
        if (extension == entry.extension) kind = entry.kind;
    return kind;
}

std::string FileDisplayName(const TMessInfo& header) {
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

} // namespace quorvel
