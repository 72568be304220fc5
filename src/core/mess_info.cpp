/*
 * Translates measurement headers and curve points between their in-memory structs and their packed
 * file bytes. Fields are put and got one by one at named offsets, so struct padding does not reach
 * a file. The writing and reading functions share these offsets and must change together. Decoding
 * does not judge values: CheckHeaderNumbers is a separate step for a header that is already
 * decoded. The band top travels as tagged text inside the first reserved string, and two
 * function-local records serve as the program-wide headers.
 */
#include "core/mess_info.h"

#include "core/byte_io.h"
#include "platform/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>

namespace quorvel {

namespace {

// Offsets of the packed header. Each field starts where the one before ends.
namespace at {
// Because each offset builds on the one before, resizing or inserting a field moves everything
// after it, and files already written would be misread. For example, Mode lies at 0 + 256 + 8 +
// 256 = 520, WindowShape takes the single byte at 524, and so the next integer starts at the odd
// offset 525.
constexpr std::size_t FilePath = 0;
constexpr std::size_t DateTime = FilePath + kShortTextSize;
constexpr std::size_t Name = DateTime + 8;
constexpr std::size_t Mode = Name + kShortTextSize;
constexpr std::size_t WindowShape = Mode + 4;
constexpr std::size_t Reserved525 = WindowShape + 1;
constexpr std::size_t Count = Reserved525 + 4;
constexpr std::size_t SampleRate = Count + 4;
constexpr std::size_t Resolution = SampleRate + 4;
constexpr std::size_t Smoothing = Resolution + 4;
constexpr std::size_t RefLevel = Smoothing + 4;
constexpr std::size_t ReservedPaths = RefLevel + 8;
constexpr std::size_t CalFile = ReservedPaths + 3 * kShortTextSize;
constexpr std::size_t MicFile = CalFile + kShortTextSize;
constexpr std::size_t DataType = MicFile + kShortTextSize;
constexpr std::size_t LowerFrequencyLimit = DataType + 4;
constexpr std::size_t EdgeWindowApplied = LowerFrequencyLimit + 8;
constexpr std::size_t Calibrated = EdgeWindowApplied + 1;
constexpr std::size_t Shown = Calibrated + 1;
constexpr std::size_t MicCorrected = Shown + 1;
constexpr std::size_t Inverted = MicCorrected + 1;
constexpr std::size_t LevelOffset = Inverted + 1;
constexpr std::size_t ZeroRef = LevelOffset + 8;
constexpr std::size_t LevelCorrection = ZeroRef + 8;
constexpr std::size_t Delay = LevelCorrection + 8;
constexpr std::size_t Flags = Delay + 4;
constexpr std::size_t EvalDelay = Flags + 4;
constexpr std::size_t End = EvalDelay + 4;
} // namespace at

// These pin some fields to fixed positions, so an accidental shift before them stops the build
// instead of silently changing the file format.
static_assert(at::RefLevel == 545 && at::CalFile == 1321 && at::DataType == 1833);
static_assert(at::LevelOffset == 1850 && at::Delay == 1874);
static_assert(at::Flags == kMessInfoFlagsOffset);
static_assert(at::End == kMessInfoSize, "the packed header is 1886 bytes");

// Offsets of the old naturally aligned header.
namespace old {
// Given as literal numbers because alignment gaps break a running sum: the five integers end at
// 528 + 20 = 548, but the double RefLevel has to start on a multiple of 8, hence 552.
constexpr std::size_t FilePath = 0;
constexpr std::size_t DateTime = 256;
constexpr std::size_t Name = 264;
constexpr std::size_t Mode = 520;
constexpr std::size_t WindowShape = 524;
constexpr std::size_t Integers = 528; // five int32: 525, N, rate, resolution, smoothing
constexpr std::size_t RefLevel = 552;
constexpr std::size_t CalFile = 1328;
constexpr std::size_t MicFile = 1584;
constexpr std::size_t DataType = 1840;
constexpr std::size_t LowerFrequencyLimit = 1848;
constexpr std::size_t FlagBytes = 1856; // edge window, calibrated, shown, microphone
constexpr std::size_t LevelOffset = 1864;
constexpr std::size_t Delay = 1888;
constexpr std::size_t End = 1900;
} // namespace old

static_assert(old::MicFile + kShortTextSize + 0 == old::DataType, "old layout is contiguous");
static_assert(old::End == kOldMessInfoSize);

// The single valid byte at 8 puts count at the unaligned offset 9 and the doubles at 13, 21 and
// 29, so the record ends at 37.
constexpr std::size_t kTransferCoherence = 0;
constexpr std::size_t kTransferValid = 8;
constexpr std::size_t kTransferCount = 9;
constexpr std::size_t kTransferFreq = 13;
constexpr std::size_t kTransferMag = 21;
constexpr std::size_t kTransferPhase = 29;
static_assert(kTransferPhase + 8 == kTransferPointFileSize, "a band point is 37 bytes");
static_assert(3 * 8 == kTracePointFileSize && 2 * 8 == kSpectrumBinFileSize);

// Copies the whole 256-byte field, length byte and leftover tail included, so that a header saved
// again keeps its bytes. The caller must make sure that offset + 256 fits in the span.
void putText(std::span<std::uint8_t> out, std::size_t offset, const ShortText& text) {
    std::copy(text.Raw().begin(), text.Raw().end(), out.begin() + static_cast<long>(offset));
}

ShortText getText(std::span<const std::uint8_t> in, std::size_t offset) {
    ShortText text;
    std::copy_n(in.begin() + static_cast<long>(offset), kShortTextSize, text.Raw().begin());
    return text;
}

} // namespace

// The length byte cannot exceed 255, so even a damaged field gives a view that stays inside the
// 256-byte array.
std::string ShortText::Get() const {
    return platform::Cp1252ToUtf8(
        std::string_view(reinterpret_cast<const char*>(bytes_.data() + 1), bytes_[0]));
}

// The length is taken after conversion, so an accented letter that needs two bytes in UTF-8 uses
// up one of the 255 places.
void ShortText::Set(std::string_view utf8) {
    const std::string text = platform::Utf8ToCp1252(utf8);
    const std::size_t length = std::min<std::size_t>(text.size(), kShortTextSize - 1);
    // Wiping removes the tail of a longer earlier text. Without it, two fields with the same text
    // could compare unequal, since operator== covers all the bytes.
    bytes_.fill(0);
    bytes_[0] = static_cast<std::uint8_t>(length);
    std::memcpy(bytes_.data() + 1, text.data(), length);
}

// A default record would pass for a time signal, whose type is 0, so the type has to be set
// explicitly.
TMessInfo EmptyMessInfo() {
    TMessInfo info;
    info.DataType = kDataEmpty;
    return info;
}

// The name, sample rate, levels and other fields keep their old values, unlike in a record from
// EmptyMessInfo.
void MarkMessInfoEmpty(TMessInfo& info) {
    info.DataType = kDataEmpty;
    info.FilePath.Clear();
    info.Shown = 0;
}

MessInfoBytes SerializeMessInfo(const TMessInfo& info) {
    MessInfoBytes bytes{};
    std::span<std::uint8_t> out(bytes);
    putText(out, at::FilePath, info.FilePath);
    PutF64(out, at::DateTime, info.DateTime);
    putText(out, at::Name, info.Name);
    PutI32(out, at::Mode, info.Mode);
    PutU8(out, at::WindowShape, info.WindowShape);
    PutI32(out, at::Reserved525, info.Reserved525);
    PutI32(out, at::Count, info.Count);
    PutI32(out, at::SampleRate, info.SampleRate);
    PutI32(out, at::Resolution, info.Resolution);
    PutI32(out, at::Smoothing, info.Smoothing);
    PutF64(out, at::RefLevel, info.RefLevel);
    for (std::size_t i = 0; i < info.ReservedPaths.size(); ++i)
        putText(out, at::ReservedPaths + i * kShortTextSize, info.ReservedPaths[i]);
    putText(out, at::CalFile, info.CalFile);
    putText(out, at::MicFile, info.MicFile);
    PutI32(out, at::DataType, info.DataType);
    PutF64(out, at::LowerFrequencyLimit, info.LowerFrequencyLimit);
    PutU8(out, at::EdgeWindowApplied, info.EdgeWindowApplied);
    PutU8(out, at::Calibrated, info.Calibrated);
    PutU8(out, at::Shown, info.Shown);
    PutU8(out, at::MicCorrected, info.MicCorrected);
    PutU8(out, at::Inverted, info.Inverted);
    PutF64(out, at::LevelOffset, info.LevelOffset);
    PutF64(out, at::ZeroRef, info.ZeroRef);
    PutF64(out, at::LevelCorrection, info.LevelCorrection);
    PutI32(out, at::Delay, info.Delay);
    PutU32(out, at::Flags, info.Flags);
    PutI32(out, at::EvalDelay, info.EvalDelay);
    return bytes;
}

// The fixed-extent span makes the caller supply 1886 bytes, so the reads below need no length
// checks. Values are taken as they stand, even ones that are not finite.
TMessInfo DeserializeMessInfo(std::span<const std::uint8_t, kMessInfoSize> bytes) {
    const std::span<const std::uint8_t> in(bytes);
    TMessInfo info;
    info.FilePath = getText(in, at::FilePath);
    info.DateTime = GetF64(in, at::DateTime);
    info.Name = getText(in, at::Name);
    info.Mode = GetI32(in, at::Mode);
    info.WindowShape = in[at::WindowShape];
    info.Reserved525 = GetI32(in, at::Reserved525);
    info.Count = GetI32(in, at::Count);
    info.SampleRate = GetI32(in, at::SampleRate);
    info.Resolution = GetI32(in, at::Resolution);
    info.Smoothing = GetI32(in, at::Smoothing);
    info.RefLevel = GetF64(in, at::RefLevel);
    for (std::size_t i = 0; i < info.ReservedPaths.size(); ++i)
        info.ReservedPaths[i] = getText(in, at::ReservedPaths + i * kShortTextSize);
    info.CalFile = getText(in, at::CalFile);
    info.MicFile = getText(in, at::MicFile);
    info.DataType = GetI32(in, at::DataType);
    info.LowerFrequencyLimit = GetF64(in, at::LowerFrequencyLimit);
    info.EdgeWindowApplied = in[at::EdgeWindowApplied];
    info.Calibrated = in[at::Calibrated];
    info.Shown = in[at::Shown];
    info.MicCorrected = in[at::MicCorrected];
    info.Inverted = in[at::Inverted];
    info.LevelOffset = GetF64(in, at::LevelOffset);
    info.ZeroRef = GetF64(in, at::ZeroRef);
    info.LevelCorrection = GetF64(in, at::LevelCorrection);
    info.Delay = GetI32(in, at::Delay);
    info.Flags = GetU32(in, at::Flags);
    info.EvalDelay = GetI32(in, at::EvalDelay);
    return info;
}

// Fields not assigned here keep what the record held before, so a caller who wants them blank must
// pass a fresh one.
void ConvertOldHeader(const TOldMessInfo& oldBytes, TMessInfo& info) {
    const std::span<const std::uint8_t> in(oldBytes);
    info.FilePath = getText(in, old::FilePath);
    info.DateTime = GetF64(in, old::DateTime);
    info.Name = getText(in, old::Name);
    info.Mode = GetI32(in, old::Mode);
    info.WindowShape = in[old::WindowShape];
    info.Reserved525 = GetI32(in, old::Integers);
    info.Count = GetI32(in, old::Integers + 4);
    info.SampleRate = GetI32(in, old::Integers + 8);
    info.Resolution = GetI32(in, old::Integers + 12);
    info.Smoothing = GetI32(in, old::Integers + 16);
    info.RefLevel = GetF64(in, old::RefLevel);
    info.CalFile = getText(in, old::CalFile);
    info.MicFile = getText(in, old::MicFile);
    info.DataType = GetI32(in, old::DataType);
    info.LowerFrequencyLimit = GetF64(in, old::LowerFrequencyLimit);
    info.EdgeWindowApplied = in[old::FlagBytes];
    info.Calibrated = in[old::FlagBytes + 1];
    info.Shown = in[old::FlagBytes + 2];
    info.MicCorrected = in[old::FlagBytes + 3];
    info.LevelOffset = GetF64(in, old::LevelOffset);
    // Old files knew neither weights nor curves without phase: weight 1, phase present.
    info.Flags = 1;
    info.Delay = GetI32(in, old::Delay);
    // Relies on Calibrated and RefLevel having been read above. With RefLevel 0.5, an uncalibrated
    // curve gets 0.5 and a calibrated one 1.0.
    info.ZeroRef = info.Calibrated != 0 ? 1.0 : info.RefLevel;
    info.LevelCorrection = 0.0;
}

namespace {
// Tells a stored band top from any other text in the reserved field. Changing it would make tops
// in existing files read as none.
constexpr std::string_view kBandTopTag = "BandTop=";
}

// With "BandTop=20000" and a sample rate of 48000 the result is 20000, since it lies below 24000;
// at a rate of 32000 the limit is 16000 and the result is 0.
double HeaderBandTop(const TMessInfo& info) {
    const std::string text = info.ReservedPaths[0].Get();
    if (!text.starts_with(kBandTopTag)) return 0.0;
    const char* first = text.data() + kBandTopTag.size();
    const char* last = text.data() + text.size();
    double top = 0.0;
    const auto [end, error] = std::from_chars(first, last, top);
    // The number must fill the rest of the text, so "BandTop=20000Hz" is refused. from_chars also
    // accepts "inf" and "nan", which the last two tests turn away.
    if (error != std::errc() || end != last || !std::isfinite(top) || !(top > 0.0)) return 0.0;
    // A rate of 0 or less means there is no limit to compare with, so the upper test is skipped.
    if (info.SampleRate > 0 && !(top < info.SampleRate / 2.0)) return 0.0;
    return top;
}

// Half the sample rate is not tested here but on reading, so a top that is too high is stored yet
// reads back as 0.
void HeaderSetBandTop(TMessInfo& info, double top) {
    if (!(top > 0.0) || !std::isfinite(top)) {
        info.ReservedPaths[0].Clear();
        return;
    }
    char digits[32];
    // Without a precision argument, to_chars writes the shortest text that from_chars turns back
    // into the same double, so 18500.5 is stored as "BandTop=18500.5". Such a text fits easily in
    // 32 characters.
    const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), top);
    if (error != std::errc()) return;
    info.ReservedPaths[0].Set(std::string(kBandTopTag) + std::string(digits, end));
}

// Stops at the first failed test and writes `why` just then; on success the string is left
// untouched.
bool CheckHeaderNumbers(const TMessInfo& h, std::string& why) {
    // This has to come first: comparisons with NaN are false, so a NaN would slip through the
    // range tests below.
    for (const double v : {h.DateTime, h.RefLevel, h.ZeroRef, h.LowerFrequencyLimit, h.LevelOffset,
                           h.LevelCorrection})
        if (!std::isfinite(v)) {
            why = "header number not finite";
            return false;
        }
    if (!PlausibleSampleRate(h.SampleRate)) {
        why = "sample rate out of range";
        return false;
    }
    // Uses the sample rate, which the test above has already found plausible. The bound is the
    // full rate, not half of it, and both ends are allowed.
    if (h.LowerFrequencyLimit < 0.0 || h.LowerFrequencyLimit > h.SampleRate) {
        why = "lower frequency limit out of range";
        return false;
    }
    // Exactly 1000 dB either way still passes; as an amplitude factor that is 10 to the power 50,
    // well within a double.
    if (std::abs(h.LevelOffset) > kMaxHeaderLevelDb ||
        std::abs(h.LevelCorrection) > kMaxHeaderLevelDb) {
        why = "level offset out of range";
        return false;
    }
    return true;
}

void SerializeTracePoint(const TTracePoint& point,
                         std::span<std::uint8_t, kTracePointFileSize> out) {
    PutF64(out, 0, point.freq);
    PutF64(out, 8, point.mag);
    PutF64(out, 16, point.phase);
}

// The braces fill the members in declaration order, so reordering TTracePoint would swap values
// without a compile error.
TTracePoint DeserializeTracePoint(std::span<const std::uint8_t, kTracePointFileSize> in) {
    return {GetF64(in, 0), GetF64(in, 8), GetF64(in, 16)};
}

// Written field by field because the struct in memory normally has padding after `valid`, which
// the 37-byte record lacks.
void SerializeTransferPoint(const TTransferPoint& point,
                            std::span<std::uint8_t, kTransferPointFileSize> out) {
    PutF64(out, kTransferCoherence, point.coherence);
    PutU8(out, kTransferValid, point.valid);
    PutI32(out, kTransferCount, point.count);
    PutF64(out, kTransferFreq, point.freq);
    PutF64(out, kTransferMag, point.magDb);
    PutF64(out, kTransferPhase, point.phase);
}

TTransferPoint DeserializeTransferPoint(std::span<const std::uint8_t, kTransferPointFileSize> in) {
    TTransferPoint point;
    point.coherence = GetF64(in, kTransferCoherence);
    point.valid = in[kTransferValid];
    point.count = GetI32(in, kTransferCount);
    point.freq = GetF64(in, kTransferFreq);
    point.magDb = GetF64(in, kTransferMag);
    point.phase = GetF64(in, kTransferPhase);
    return point;
}

// Created empty on the first call; callers get a reference to the same record, so a change made
// through it is seen by later callers. Access to it is not locked.
TMessInfo& RTAMessInfo() {
    static TMessInfo info = EmptyMessInfo();
    return info;
}

// A record of its own, independent of the one RTAMessInfo returns.
TMessInfo& CurrentMessInfo() {
    static TMessInfo info = EmptyMessInfo();
    return info;
}

} // namespace quorvel
