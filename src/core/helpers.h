#pragma once

// Small routines every subsystem uses: zero-filled work buffers, large buffers from the
// virtual-memory allocator, unit conversions, the processor clock, 24-bit sample packing, the
// header of PCM WAV files, and the texts of frequencies, times and export lines.
//
// All routines are re-entrant. Texts are UTF-8 with "." as decimal separator and "," as
// thousands separator (see platform/number_format.h) and at most kMaxShortTextLength
// characters.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace quorvel {

inline constexpr std::size_t kMaxShortTextLength = 255;
inline constexpr std::size_t kZeroedBlockAlignment = 64;
inline constexpr std::size_t kWaveHeaderSize = 44;

namespace detail {
void* AllocZeroedBlock(std::size_t bytes);
void FreeZeroedBlock(void* block) noexcept;
bool AllocVirtualBlock(void*& block, std::size_t bytes, std::string_view context);
bool FreeVirtualBlock(void* block, std::string_view caption);

template <class T>
inline constexpr bool kPlainBlockType = std::is_void_v<T> || (std::is_trivially_copyable_v<T> &&
                                                              std::is_trivially_destructible_v<T>);

template <class T>
void* Untyped(T* pointer) {
    return const_cast<std::remove_cv_t<T>*>(pointer);
}
} // namespace detail

// Stores in `pointer` a new block of `bytes` zero bytes, aligned to kZeroedBlockAlignment; the
// previous value is overwritten (free it first). Zero bytes give null. Throws std::bad_alloc
// when the memory cannot be had.
template <class T>
void GetMemZeroed(T*& pointer, std::size_t bytes) {
    static_assert(detail::kPlainBlockType<T>, "work buffers hold plain data");
    pointer = static_cast<T*>(detail::AllocZeroedBlock(bytes));
}

// Frees a block of GetMemZeroed and sets `pointer` to null; null is left as it is.
template <class T>
void FreeMemAndNil(T*& pointer) noexcept {
    detail::FreeZeroedBlock(detail::Untyped(pointer));
    pointer = nullptr;
}

// Maps `bytes` of zeroed read/write memory into `pointer`. On failure `pointer` is null, the
// error log gets `context` + ", " + the size in decimal, and the result is false.
template <class T>
bool AllocVirtual(T*& pointer, std::size_t bytes, std::string_view context) {
    static_assert(detail::kPlainBlockType<T>, "virtual-memory buffers hold plain data");
    void* block = nullptr;
    const bool ok = detail::AllocVirtualBlock(block, bytes, context);
    pointer = static_cast<T*>(block);
    return ok;
}

// Releases a block of AllocVirtual; null is nothing to do (true). A pointer that is not such a
// block, or a failing release, is logged as "Memory Free failed " + the system's text + ", " +
// `caption` and gives false. `pointer` is null afterwards in every case.
template <class T>
bool FreeVirtual(T*& pointer, std::string_view caption) {
    void* block = detail::Untyped(pointer);
    pointer = nullptr;
    return detail::FreeVirtualBlock(block, caption);
}

// base^exponent as exp(exponent * ln base); 1 for exponent 0. The base must be positive unless
// the exponent is 0 (a negative base gives not-a-number, base 0 gives 0 or infinity).
double PowerOf(double exponent, double base);
double MetresToFeet(double metres);
double CelsiusToFahrenheit(double celsius);
double FahrenheitToCelsius(double fahrenheit);

// The processor's time-stamp counter (on processors without one, a nanosecond clock).
std::uint64_t ReadTimeStampCounter();
// The processor clock in MHz: time-stamp counts across a 100 ms sleep per elapsed microsecond.
double MeasureCpuMHz();

// Stores the low three bytes of `value`, least significant first, into out[0..2] when
// |value| <= 0x7FFFFF and returns true. Otherwise stores nothing, returns false and logs
// "Input too large in writeas3Bit" (the 1st, 2nd, 4th, 8th... time only, so that a sample loop
// cannot flood the log).
bool writeas3Bit(std::uint8_t* out, std::int32_t value);

// "12.35Hz", "1,000.0Hz", "1.010kHz", "12.35kHz": number format with 4 significant digits; below
// 100 Hz with decimals + 1 decimals, below 1010 Hz with `decimals`, from 10 kHz on in kHz with
// decimals + 1, in between in kHz with decimals + 2.
std::string FormatFrequency(int decimals, double frequency);
// "50.0 Hz", "850 Hz", "1.50 kHz", "12.5 kHz": 3 significant digits, a blank before the unit.
std::string FormatFrequencyShort(double frequency);
// Decided on |t|: below 1000 "850us"; below 10000 "1.500ms"; below 100000 "12.50ms"; otherwise
// seconds "1.23s" (5 significant digits).
std::string FormatMicroseconds(std::int64_t microseconds);
// One line of three columns: the frequency (rounded to 4, 3, 2 or 1 decimals for below 100,
// below 1000, below 10000 and above), filled with "." and "0" to 7 characters, two blanks; the
// magnitude (3, 2, 1 or 0 decimals for below 10, 100, 1000 and above), filled to 5 characters
// (6 when not positive); the phase in whole degrees after two blanks, or after one blank when
// it is written with a minus sign. Rounding is half to even.
std::string FormatFreqMagPhaseLine(double phase, double magnitude, double frequency);
// first, second and third in fixed format (6 significant digits, 2 decimals). Separated: each
// of the first two followed by `separator` ("1000.00,-3.25,45.00"); otherwise each of the first
// two padded with blanks on the right to 9 characters.
std::string FormatThreeValues(bool separated, char separator, double first, double second,
                              double third);
// The text itself when it has at most n characters, else "..." and its last n + 1 characters.
std::string ShortenLeft(std::string_view text, int n);

// The 44-byte little-endian RIFF/WAVE header of PCM data: RIFF size = block align * frames +
// extra bytes + 36, block align = channels * bits / 8, the stored bits per sample = (channels *
// bits rounded down to a multiple of 8) / channels, rounded. Empty for arguments that give no
// valid header: no channel, a block align of 0 or more than 65535 bytes, a product channels *
// bits of 0x80000 or more, a rate not above 0, negative counts, or sizes beyond 32 bits.
std::optional<std::array<std::uint8_t, kWaveHeaderSize>>
BuildWaveHeader(std::int32_t sampleRate, std::int64_t frames, std::int32_t channels,
                std::int32_t bitsPerSample, std::int64_t extraBytes);
// Creates or truncates the file and writes that header; the caller appends the samples. False
// when the arguments give no valid header (nothing is created) or the file cannot be written.
bool WriteWaveHeader(const std::string& fileName, std::int32_t sampleRate, std::int64_t frames,
                     std::int32_t channels, std::int32_t bitsPerSample, std::int64_t extraBytes);

// Folder lookups in the per-user and machine settings store; empty when the key or value is
// missing or on any failure.
std::string GetLocalAppDataDir();
std::string GetCommonFilesDir();

} // namespace quorvel
