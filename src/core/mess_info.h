#pragma once

// The measurement header that heads every measurement file and that every curve object carries,
// and the point records that follow it in curve files.
//
// In files the header is a packed little-endian record of kMessInfoSize bytes; text fields are
// 256-byte length-prefixed Windows-1252 strings. Files of an earlier version carry a 1900-byte
// form of the same fields with natural alignment (TOldMessInfo), converted by ConvertOldHeader.
// Everything is written and read by the explicit serialisers below, never as a copy of the
// structs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

// One point of a grid curve: frequency in Hz, linear magnitude (negative marks an invalid
// point), phase in radians.
struct TTracePoint {
    double freq = 0.0;
    double mag = 0.0;
    double phase = 0.0;
};
static_assert(sizeof(TTracePoint) == 24, "a curve point is three packed doubles");

// One point of a band-list curve (data type 8), ordered by rising frequency in arrays. Its file
// form is 37 packed bytes in this member order, written by explicit serialisers.
struct TTransferPoint {
    double coherence = 0.0;
    std::uint8_t valid = 0; // 1: the point's ring of averages was full
    std::int32_t count = 0; // averaging count; 0 = no data
    double freq = 0.0;      // Hz
    double magDb = -200.0;  // the linear magnitude; -200: no value
    double phase = 0.0;     // radians
};

// Sizes of the file records.
inline constexpr std::size_t kTracePointFileSize = 24;
inline constexpr std::size_t kTransferPointFileSize = 37;
inline constexpr std::size_t kSpectrumBinFileSize = 16; // two doubles: magnitude, phase
inline constexpr std::size_t kMessInfoSize = 1886;
inline constexpr std::size_t kOldMessInfoSize = 1900;
inline constexpr std::size_t kShortTextSize = 256;
// Offset of the flags dword in the packed header.
inline constexpr std::size_t kMessInfoFlagsOffset = 1878;

// Data types (the header's DataType): what follows the header in a file.
inline constexpr std::int32_t kDataEmpty = -1;
inline constexpr std::int32_t kDataTimeSignal = 0;        // N doubles
inline constexpr std::int32_t kDataSpectrum = 1;          // N bins of magnitude and phase
inline constexpr std::int32_t kDataSmoothed = 2;          // TTracePoints up to the closing one
inline constexpr std::int32_t kDataCalibration = 3;       // header only
inline constexpr std::int32_t kDataComplexCorrection = 6; // N (real, imaginary) pairs
inline constexpr std::int32_t kDataImpedance = 7;         // as kDataSmoothed
inline constexpr std::int32_t kDataBandList = 8;          // TTransferPoints
inline constexpr std::int32_t kDataLiveImpulse = 9;       // N doubles
inline constexpr std::int32_t kDataRoomValues = 10;       // 72 bytes of values
inline constexpr std::size_t kRoomValuesSize = 72;

// Measurement modes (the header's Mode) set by this subsystem.
inline constexpr std::int32_t kModeOldFile = 5;
inline constexpr std::int32_t kModeLive = 6;
inline constexpr std::int32_t kModeMerged = 7;
inline constexpr std::int32_t kModeCorrection = 8;
inline constexpr std::int32_t kModeFromPoints = 10;
inline constexpr std::int32_t kModeComplexSum = 12;
inline constexpr std::int32_t kModeAverage = 13;

// The delay field's "no delay".
inline constexpr std::int32_t kNoDelay = -4000;

// A 256-byte length-prefixed text field as it lies in a file: a length byte and up to 255
// Windows-1252 characters. The bytes after the text carry no meaning but are kept as read, so a
// header read and written again is byte for byte the same.
class ShortText {
public:
    using Bytes = std::array<std::uint8_t, kShortTextSize>;

    ShortText() = default;
    ShortText(std::string_view utf8) { Set(utf8); }

    // The text as UTF-8.
    std::string Get() const;
    // Stores the UTF-8 text as Windows-1252 (characters without a code become "?"), cut to 255
    // characters; the bytes after it become 0.
    void Set(std::string_view utf8);
    void Clear() { bytes_.fill(0); }
    bool Empty() const { return bytes_[0] == 0; }
    std::size_t Length() const { return bytes_[0]; }

    const Bytes& Raw() const { return bytes_; }
    Bytes& Raw() { return bytes_; }

    friend bool operator==(const ShortText&, const ShortText&) = default;

private:
    Bytes bytes_{};
};

// The measurement header in memory. A new record is all zero (which reads as data type 0);
// EmptyMessInfo gives the empty curve's header.
struct TMessInfo {
    ShortText FilePath;                       // 0: the file last written to or read from
    double DateTime = 0.0;                    // 256: days since 1899-12-30
    ShortText Name;                           // 264: the user's name for the curve
    std::int32_t Mode = 0;                    // 520: measurement mode
    std::uint8_t WindowShape = 0;             // 524: edge window, low 7 bits the window code
    std::int32_t Reserved525 = 0;             // 525: carried along, never interpreted
    std::int32_t Count = 0;                   // 529: samples, bins or points
    std::int32_t SampleRate = 0;              // 533: Hz
    std::int32_t Resolution = 0;              // 537: bits per sample
    std::int32_t Smoothing = 0;               // 541: smoothing identifier, 0 = none
    double RefLevel = 0.0;                    // 545: linear reference magnitude; 0 = not yet known
    std::array<ShortText, 3> ReservedPaths{}; // 553, 809, 1065: carried along
    ShortText CalFile;                        // 1321: calibration file applied
    ShortText MicFile;                        // 1577: microphone correction file applied
    std::int32_t DataType = 0;                // 1833: kData*
    double LowerFrequencyLimit = 0.0;         // 1837: lower frequency limit in Hz
    std::uint8_t EdgeWindowApplied = 0;       // 1845
    std::uint8_t Calibrated = 0;              // 1846
    std::uint8_t Shown = 0;                   // 1847 (microphone record: correction switched on)
    std::uint8_t MicCorrected = 0;            // 1848
    std::uint8_t Inverted = 0;                // 1849
    double LevelOffset = 0.0;                 // 1850: dB added when drawn or exported
    double ZeroRef = 0.0;                     // 1858: magnitude shown as 0 dB; 0 = take RefLevel
    double LevelCorrection = 0.0;             // 1866: dB of the level calibration in force
    std::int32_t Delay = 0;                   // 1874: samples; kNoDelay = none
    // Bits 0-1 the curve's weight (0 to 3), bit 2 set when the curve has no usable phase. At
    // kMessInfoFlagsOffset in the file.
    std::uint32_t Flags = 0;    // 1878
    std::int32_t EvalDelay = 0; // 1882: samples the phase refers to

    friend bool operator==(const TMessInfo&, const TMessInfo&) = default;
};

using MessInfoBytes = std::array<std::uint8_t, kMessInfoSize>;
using TOldMessInfo = std::array<std::uint8_t, kOldMessInfoSize>;

// The header of an empty curve: all zero, data type -1.
TMessInfo EmptyMessInfo();
// Marks a header empty: data type -1, no file path, not shown.
void MarkMessInfoEmpty(TMessInfo& info);

MessInfoBytes SerializeMessInfo(const TMessInfo& info);
TMessInfo DeserializeMessInfo(std::span<const std::uint8_t, kMessInfoSize> bytes);

// Fills `info` from an old 1900-byte header: the fields the old layout shares are copied; the
// flags become weight 1 with phase, the zero reference 1.0 for a calibrated curve and else the
// reference level, the level correction 0. The three reserved strings, the inverted byte and the
// evaluation delay of `info` are left as they were.
void ConvertOldHeader(const TOldMessInfo& old, TMessInfo& info);

// Plausible sample rates of files (Hz).
inline constexpr int kMinFileSampleRate = 1000;
inline constexpr int kMaxFileSampleRate = 1000000;
constexpr bool PlausibleSampleRate(double rate) {
    return rate >= kMinFileSampleRate && rate <= kMaxFileSampleRate;
}
// The largest level in dB, up or down, that a header's offset or level correction may carry.
inline constexpr double kMaxHeaderLevelDb = 1000.0;

// The top of the band a curve's signal covered (a sweep's stop frequency) in Hz, above which the
// curve holds no measured level, so that its smoothing windows stop there; 0 when it has none.
// It is kept as a text in the first reserved field (offset 553), which no other operation
// uses, so that it travels with the curve into its files and back. A text that is not such a
// number, or one not between 0 and half the sample rate, reads as none.
double HeaderBandTop(const TMessInfo& info);
// Stores the band's top; 0 (or any value not above 0) clears it.
void HeaderSetBandTop(TMessInfo& info, double top);

// False, with what is wrong, when a number of a header read from a file is one no curve can
// have: a date, level, gain or frequency that is not finite, a sample rate out of the plausible
// range, a lower frequency limit outside 0 to the sample rate, or a level offset or correction
// beyond kMaxHeaderLevelDb (whose factor would be infinite). Any such number would pass the
// readers' other tests and turn the curve's levels into infinities or NaNs. A reference below 0
// is no level either, but the curves take it as 1; counts and data types are left to the reader
// of the payload.
bool CheckHeaderNumbers(const TMessInfo& header, std::string& why);

// Point records.
void SerializeTracePoint(const TTracePoint& point,
                         std::span<std::uint8_t, kTracePointFileSize> out);
TTracePoint DeserializeTracePoint(std::span<const std::uint8_t, kTracePointFileSize> in);
void SerializeTransferPoint(const TTransferPoint& point,
                            std::span<std::uint8_t, kTransferPointFileSize> out);
TTransferPoint DeserializeTransferPoint(std::span<const std::uint8_t, kTransferPointFileSize> in);

// The program-wide headers: the live analyser's (its sample rate and level offset are read by
// the file layer and the exports) and the current impulse-response measurement's. Both start
// empty. They belong to the UI thread.
TMessInfo& RTAMessInfo();
TMessInfo& CurrentMessInfo();

} // namespace quorvel
