/*
 * Most routines here are self-contained calculations; the virtual-memory pair shares a locked
 * table of block sizes, and writeas3Bit keeps a count of its refusals. The templates in the header
 * strip the pointer type and pass the work to the functions in detail. A zeroed block that cannot
 * be had throws, while a failed virtual block is logged and returns false. The text routines
 * choose unit and decimals from the unrounded value, then leave the digits to the platform
 * formatters. WAV headers are checked and built completely in memory before a file is opened.
 */
#include "core/helpers.h"

#include "platform/registry.h"

#include "core/error_log.h"
#include "platform/number_format.h"
#include "platform/text.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <numbers>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <sys/mman.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace quorvel {

namespace {

using platform::FloatToStr;
using platform::FormatFixed;
using platform::FormatNumber;

// The number texts are a few dozen characters at most; only ShortenLeft passes on text of any
// length and needs the cut.
std::string shortText(std::string text) {
    return platform::Utf8Length(text) > kMaxShortTextLength
               ? platform::Utf8Left(text, kMaxShortTextLength)
               : text;
}

// munmap needs the size that mmap was given, so each block's size is kept here.
struct VirtualBlocks {
    // Guards sizes; it is held only for the table access, not during mmap, munmap or logging.
    std::mutex lock;
    std::unordered_map<void*, std::size_t> sizes;
};

VirtualBlocks& virtualBlocks() {
    // Built on first use, so it is ready even for a caller that runs during static initialisation.
    static VirtualBlocks blocks;
    return blocks;
}

// Writes exactly `bytes` bytes and drops the higher ones, so the caller must check the range
// first. For example, 0x1234 in 2 bytes becomes 34 12, whatever the byte order of the processor.
void putLittleEndian(std::uint8_t* out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Appends zeros on the right, which keeps a number's value only when the text already holds a
// decimal point. Longer text stays uncut.
void fillToWidth(std::string& text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), '0');
}

} // namespace

namespace detail {

void* AllocZeroedBlock(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    // Keeps the rounding below from wrapping around to a small size for requests near the top of
    // the range.
    if (bytes > std::numeric_limits<std::size_t>::max() - kZeroedBlockAlignment) {
        throw std::bad_alloc();
    }
    // aligned_alloc wants a whole number of alignment units.
    const std::size_t rounded =
        (bytes + kZeroedBlockAlignment - 1) / kZeroedBlockAlignment * kZeroedBlockAlignment;
    // The rounded size is a multiple of 64: 100 bytes become 128, and 128 stay 128. The padding is
    // cleared as well.
    void* block = std::aligned_alloc(kZeroedBlockAlignment, rounded);
    if (block == nullptr) throw std::bad_alloc();
    std::memset(block, 0, rounded);
    return block;
}

void FreeZeroedBlock(void* block) noexcept {
    std::free(block);
}

bool AllocVirtualBlock(void*& block, std::size_t bytes, std::string_view context) {
    block = nullptr;
    // A request for zero bytes skips mmap and keeps this value, so it takes the same failure path
    // as a refused mapping. Anonymous mappings arrive zero-filled, so no memset is needed.
    void* mapped = MAP_FAILED;
    if (bytes > 0) {
        mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    if (mapped == MAP_FAILED) {
        ReportError(std::string(context) + ", " + std::to_string(bytes));
        return false;
    }
    {
        VirtualBlocks& blocks = virtualBlocks();
        const std::lock_guard<std::mutex> guard(blocks.lock);
        blocks.sizes[mapped] = bytes;
    }
    // Handed out only after the size is recorded, because FreeVirtualBlock looks the block up by
    // its address.
    block = mapped;
    return true;
}

bool FreeVirtualBlock(void* block, std::string_view caption) {
    if (block == nullptr) return true;
    std::size_t bytes = 0;
    {
        VirtualBlocks& blocks = virtualBlocks();
        const std::lock_guard<std::mutex> guard(blocks.lock);
        const auto found = blocks.sizes.find(block);
        if (found != blocks.sizes.end()) {
            bytes = found->second;
            // The entry goes before munmap runs. Once the range is unmapped, another thread's mmap
            // may receive the same address and record it, and a later erase would remove that new
            // entry.
            blocks.sizes.erase(found);
        }
    }
    // Stays in force when the address is not in the table; in that case munmap is not called at
    // all.
    int error = EINVAL; // not a block of AllocVirtual
    if (bytes > 0) {
        if (::munmap(block, bytes) == 0) return true;
        // Saved at once, since building the message could change errno.
        error = errno;
    }
    ReportError("Memory Free failed " + std::system_category().message(error) + ", " +
                std::string(caption));
    return false;
}

} // namespace detail

// The exponent comes first: PowerOf(3, 2) is exp(3 * ln 2), about 8, and PowerOf(-2, 10) is 1 /
// exp(2 * ln 10), about 0.01. The test for 0 comes before the logarithm, so exponent 0 gives 1 for
// any base.
double PowerOf(double exponent, double base) {
    if (exponent == 0.0) return 1.0;
    if (exponent > 0.0) return std::exp(exponent * std::log(base));
    return 1.0 / std::exp(-exponent * std::log(base));
}

double MetresToFeet(double metres) {
    return metres / 0.3048;
}

double CelsiusToFahrenheit(double celsius) {
    return celsius * 1.8 + 32.0;
}

double FahrenheitToCelsius(double fahrenheit) {
    return (fahrenheit - 32.0) * 5.0 / 9.0;
}

std::uint64_t ReadTimeStampCounter() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
#endif
}

double MeasureCpuMHz() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const std::uint64_t ticksBefore = ReadTimeStampCounter();
    // Blocks the calling thread for at least this long. The sleep may overrun, so the result is
    // divided by the measured time and not by 0.1 s: 300,000,000 counts in 0.1 s give 3000.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::uint64_t ticks = ReadTimeStampCounter() - ticksBefore;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return seconds > 0.0 ? static_cast<double>(ticks) / seconds / 1e6 : 0.0;
}

bool writeas3Bit(std::uint8_t* out, std::int32_t value) {
    // The range is symmetric, so -0x800000 is refused although it would fit into 24 bits of two's
    // complement.
    constexpr std::int64_t kLimit = 0x7FFFFF;
    const std::int64_t wide = value;
    if (wide > kLimit || wide < -kLimit) {
        // One counter serves all callers and threads; the atomic increment gives each refusal its
        // own number.
        static std::atomic<std::uint64_t> failures{0};
        const std::uint64_t count = failures.fetch_add(1, std::memory_order_relaxed) + 1;
        // A number with a single bit set is a power of two, so clearing its lowest bit leaves 0.
        // Refusal 4 is logged (100 and 011 share no bit), refusal 6 is not (110 and 101 share
        // one).
        if ((count & (count - 1)) == 0) ReportError("Input too large in writeas3Bit");
        return false;
    }
    // Two's complement keeps the sign in the top bit of the third byte: -2 is stored as FE FF FF.
    putLittleEndian(out, static_cast<std::uint32_t>(value), 3);
    return true;
}

std::string FormatFrequency(int decimals, double frequency) {
    if (frequency < 100.0) return FormatNumber(frequency, 4, decimals + 1) + "Hz";
    // The limit lies a little above 1000, so values around 1 kHz stay in Hz: 1005 is still written
    // in Hz, 1010 already in kHz.
    if (frequency < 1010.0) return FormatNumber(frequency, 4, decimals) + "Hz";
    if (frequency >= 10000.0) return FormatNumber(frequency / 1000.0, 4, decimals + 1) + "kHz";
    return FormatNumber(frequency / 1000.0, 4, decimals + 2) + "kHz";
}

std::string FormatFrequencyShort(double frequency) {
    if (frequency < 100.0) return FormatNumber(frequency, 3, 1) + " Hz";
    if (frequency < 1000.0) return FormatNumber(frequency, 3, 0) + " Hz";
    if (frequency >= 10000.0) return FormatNumber(frequency * 0.001, 3, 1) + " kHz";
    return FormatNumber(frequency / 1000.0, 3, 2) + " kHz";
}

std::string FormatMicroseconds(std::int64_t microseconds) {
    // Negating in unsigned arithmetic also works for the smallest 64-bit value, whose positive
    // counterpart does not fit into the signed type. The sign survives in the number that gets
    // printed.
    const std::uint64_t magnitude = microseconds < 0 ? 0 - static_cast<std::uint64_t>(microseconds)
                                                     : static_cast<std::uint64_t>(microseconds);
    const double value = static_cast<double>(microseconds);
    if (magnitude < 1000) return std::to_string(microseconds) + "us";
    if (magnitude < 10000) return FormatNumber(value / 1000.0, 5, 3) + "ms";
    if (magnitude < 100000) return FormatNumber(value / 1000.0, 5, 2) + "ms";
    return FormatNumber(value / 1e6, 5, 2) + "s";
}

std::string FormatFreqMagPhaseLine(double phase, double magnitude, double frequency) {
    const int frequencyDecimals = frequency < 100.0      ? 4
                                  : frequency < 1000.0   ? 3
                                  : frequency >= 10000.0 ? 1
                                                         : 2;
    std::string line = FloatToStr(platform::RoundToDecimals(frequency, frequencyDecimals));
    // The point must come before the zeros: 1000 turns into "1000." and then "1000.00", where
    // filling alone would make it 1000000.
    if (line.find('.') == std::string::npos && line.size() < 7) line.push_back('.');
    fillToWidth(line, 7);
    line += "  ";

    const int magnitudeDecimals = magnitude < 10.0     ? 3
                                  : magnitude < 100.0  ? 2
                                  : magnitude < 1000.0 ? 1
                                                       : 0;
    std::string level = FloatToStr(platform::RoundToDecimals(magnitude, magnitudeDecimals));
    if (level.find('.') == std::string::npos && level.size() < 5) level.push_back('.');
    // Values that are not positive get one more character, which makes room for a minus sign: 85.5
    // becomes "85.50" and -3.25 becomes "-3.250".
    fillToWidth(level, magnitude > 0.0 ? 5 : 6);
    line += level;

    // The minus sign takes the first of the two blanks; a small negative phase that rounds to
    // 0 is written without one and keeps both.
    const std::int64_t degrees = platform::Round(phase * 180.0 / std::numbers::pi);
    line += degrees < 0 ? " " : "  ";
    line += std::to_string(degrees);
    return line;
}

std::string FormatThreeValues(bool separated, char separator, double first, double second,
                              double third) {
    std::string line;
    for (const double value : {first, second}) {
        std::string text = FormatFixed(value, 6, 2);
        if (separated) {
            text.push_back(separator);
        } else if (text.size() < 9) {
            // The size test before this keeps the unsigned subtraction from wrapping for longer
            // texts. "45.00" gets four blanks.
            text.append(9 - text.size(), ' ');
        }
        line += text;
    }
    line += FormatFixed(third, 6, 2);
    return line;
}

std::string ShortenLeft(std::string_view text, int n) {
    const std::size_t limit = n < 0 ? 0 : static_cast<std::size_t>(n);
    const std::size_t length = platform::Utf8Length(text);
    if (length <= limit) return shortText(std::string(text));
    // Skip the characters before the last limit + 1 (a character starts at a byte that is not
    // a UTF-8 continuation byte).
    std::size_t skip = length - (limit + 1);
    std::size_t at = 0;
    while (skip > 0 && at < text.size()) {
        ++at;
        // Steps over the remaining bytes of the character, so that the cut never splits a
        // multi-byte one.
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
        --skip;
    }
    return shortText("..." + std::string(text.substr(at)));
}

std::optional<std::array<std::uint8_t, kWaveHeaderSize>>
BuildWaveHeader(std::int32_t sampleRate, std::int64_t frames, std::int32_t channels,
                std::int32_t bitsPerSample, std::int64_t extraBytes) {
    constexpr std::int64_t kMax32 = 0xFFFFFFFF;
    if (channels < 1 || bitsPerSample < 1 || sampleRate < 1 || frames < 0 || extraBytes < 0) {
        return std::nullopt;
    }
    const std::int64_t bitsOfFrame = std::int64_t{channels} * bitsPerSample;
    // 0x80000 bits are 0x10000 bytes, the first block size that no longer fits into the 16-bit
    // field.
    if (bitsOfFrame >= 0x80000) return std::nullopt;
    const std::int64_t blockAlign = bitsOfFrame / 8;
    // For 2 channels of 16 bits this is 32 / 2 = 16. For 3 channels of 12 bits, 36 bits are cut to
    // 32, and 32 / 3 rounds to 11.
    const std::int64_t storedBits =
        platform::Round(static_cast<double>(bitsOfFrame / 8 * 8) / channels);
    // Channels need a test of their own: 100,000 channels of 1 bit make a block of only 12,500
    // bytes.
    if (blockAlign < 1 || blockAlign > 0xFFFF || channels > 0xFFFF || storedBits > 0xFFFF) {
        return std::nullopt;
    }
    const std::int64_t byteRate = blockAlign * sampleRate;
    // Tested before the multiplication; with both factors limited, the product stays far inside 64
    // bits.
    if (frames > kMax32) return std::nullopt;
    const std::int64_t dataSize = blockAlign * frames;
    if (byteRate > kMax32 || dataSize > kMax32 || extraBytes > kMax32 ||
        dataSize + extraBytes + 36 > kMax32) {
        return std::nullopt;
    }

    std::array<std::uint8_t, kWaveHeaderSize> header{};
    std::uint8_t* p = header.data();
    std::memcpy(p + 0, "RIFF", 4);
    // The 36 are the header bytes behind this field: 44 less the first 8. Extra bytes count here
    // but not in the data size. For 44,100 frames of 4 bytes the two sizes are 176,436 and
    // 176,400.
    putLittleEndian(p + 4, static_cast<std::uint64_t>(dataSize + extraBytes + 36), 4);
    std::memcpy(p + 8, "WAVE", 4);
    std::memcpy(p + 12, "fmt ", 4);
    // Length of the format fields that follow, from offset 20 up to 36.
    putLittleEndian(p + 16, 16, 4);
    putLittleEndian(p + 20, 1, 2); // PCM
    putLittleEndian(p + 22, static_cast<std::uint64_t>(channels), 2);
    putLittleEndian(p + 24, static_cast<std::uint64_t>(sampleRate), 4);
    putLittleEndian(p + 28, static_cast<std::uint64_t>(byteRate), 4);
    putLittleEndian(p + 32, static_cast<std::uint64_t>(blockAlign), 2);
    putLittleEndian(p + 34, static_cast<std::uint64_t>(storedBits), 2);
    std::memcpy(p + 36, "data", 4);
    putLittleEndian(p + 40, static_cast<std::uint64_t>(dataSize), 4);
    return header;
}

bool WriteWaveHeader(const std::string& fileName, std::int32_t sampleRate, std::int64_t frames,
                     std::int32_t channels, std::int32_t bitsPerSample, std::int64_t extraBytes) {
    // Built before the file is opened, so bad arguments leave an existing file untouched.
    const auto header = BuildWaveHeader(sampleRate, frames, channels, bitsPerSample, extraBytes);
    if (!header) return false;
    std::FILE* file = std::fopen(fileName.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(header->data(), 1, header->size(), file) == header->size();
    // Closed even after a failed write. Buffered bytes may reach the disk only here, so a full
    // disk can first show up as a failing close.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

namespace {

std::string readRegistryText(platform::RegistryRoot root, std::string_view key,
                             std::string_view value) {
    // Nothing thrown by the settings store leaves this function; callers see an empty text for a
    // missing key, a missing value and an error alike.
    try {
        platform::Registry registry(root);
        if (!registry.OpenKeyReadOnly(key)) return {};
        return registry.ReadString(value).value_or(std::string());
    } catch (...) {
        return {};
    }
}

} // namespace

std::string GetLocalAppDataDir() {
    return readRegistryText(platform::RegistryRoot::CurrentUser,
                            "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell folders",
                            "Local AppData");
}

std::string GetCommonFilesDir() {
    return readRegistryText(platform::RegistryRoot::LocalMachine,
                            "\\Software\\Microsoft\\Windows\\CurrentVersion", "CommonFilesDir");
}

} // namespace quorvel
