/*
 * Packs one analyser band into a fixed byte array and unpacks it again. Writer and reader use the
 * same chain of offsets, each field beginning where the previous one ends. The label comes last,
 * as a length byte followed by its characters.
 */
#include "dsp/rta_band_record.h"

#include "core/byte_io.h"

#include <algorithm>

namespace quorvel {

namespace {

namespace at {
constexpr std::size_t CentreFrequency = 0;
constexpr std::size_t Work = CentreFrequency + 8;
constexpr std::size_t SettingValue = Work + kRTABandWorkSize;
constexpr std::size_t AWeighting = SettingValue + 8;
constexpr std::size_t CWeighting = AWeighting + 8;
constexpr std::size_t Label = CWeighting + 8;
constexpr std::size_t End = Label + kRTABandLabelSize;
} // namespace at
// Resizing an earlier field shifts those after it, which stops the build here: 8 + 32 = 40, then
// 40 + 3 * 8 = 64.
static_assert(at::SettingValue == 40 && at::Label == 64, "field offsets of the band record");
static_assert(at::End == kRTABandRecordSize, "a band record is 75 packed bytes");

} // namespace

RTABandRecordBytes SerializeRTABandRecord(const RTABandRecord& record) {
    // Zero-filled, so label bytes past the stored length are 0.
    RTABandRecordBytes out{};
    PutF64(out, at::CentreFrequency, record.CentreFrequency);
    std::copy(record.Work.begin(), record.Work.end(), out.begin() + at::Work);
    PutF64(out, at::SettingValue, record.SettingValue);
    PutF64(out, at::AWeighting, record.AWeighting);
    PutF64(out, at::CWeighting, record.CWeighting);
    // A 12-character label is stored as length 10 and its first 10 characters.
    const std::size_t length = std::min(record.Label.size(), kRTABandLabelLength);
    out[at::Label] = static_cast<std::uint8_t>(length);
    std::copy_n(record.Label.begin(), length, out.begin() + at::Label + 1);
    return out;
}

RTABandRecord DeserializeRTABandRecord(std::span<const std::uint8_t, kRTABandRecordSize> bytes) {
    RTABandRecord record;
    record.CentreFrequency = GetF64(bytes, at::CentreFrequency);
    std::copy_n(bytes.begin() + at::Work, kRTABandWorkSize, record.Work.begin());
    record.SettingValue = GetF64(bytes, at::SettingValue);
    record.AWeighting = GetF64(bytes, at::AWeighting);
    record.CWeighting = GetF64(bytes, at::CWeighting);
    // The limit keeps the read inside the record: 64 + 1 + 10 = 75.
    const std::size_t length = std::min<std::size_t>(bytes[at::Label], kRTABandLabelLength);
    record.Label.assign(reinterpret_cast<const char*>(bytes.data() + at::Label + 1), length);
    return record;
}

} // namespace quorvel
