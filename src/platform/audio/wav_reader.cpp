/*
 * Turns the bytes of a RIFF/WAVE file into one vector of doubles per channel. ReadWavFile loads
 * the file into memory and passes it to ParseWav, which walks the chunks, has ParseFormat check
 * the format chunk, and notes where the first data chunk lies. Samples are decoded only after the
 * walk, so the two chunks may come in either order. Errors travel as text in the result, and ok is
 * set only once the last sample has been converted.
 */
#include "platform/audio/wav_reader.h"

#include "platform/paths.h"

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>

namespace quorvel::platform {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// The sub-format identifiers of the extensible format end in these 14 bytes; the first two hold
// the plain format code.
constexpr std::array<std::uint8_t, 14> kSubFormatTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr int kMaxChannels = 64;

// Little-endian: bytes 34 12 give 0x1234. The casts to unsigned keep bytes from 0x80 up from
// sign-extending into the other half. The caller must make sure that at + 1 lies inside the view.
std::uint16_t U16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) |
                                      static_cast<std::uint8_t>(b[at + 1]) << 8);
}

std::uint32_t U32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(U16(b, at)) | static_cast<std::uint32_t>(U16(b, at + 2))
                                                        << 16;
}

WavReadResult Fail(std::string why) {
    WavReadResult r;
    r.error = std::move(why);
    return r;
}

struct Format {
    std::uint16_t code = 0; // plain code after resolving the extensible form
    int channels = 0;
    std::uint32_t rate = 0;
    int blockAlign = 0;
    int bits = 0;
};

// Resolves the extensible form to its plain code first, so both forms pass the same checks on
// bits, channels, rate and block size. On failure the text goes to error and the result is empty.
std::optional<Format> ParseFormat(std::string_view chunk, std::string& error) {
    if (chunk.size() < 16) {
        error = "format chunk too short";
        return std::nullopt;
    }
    Format f;
    f.code = U16(chunk, 0);
    f.channels = U16(chunk, 2);
    f.rate = U32(chunk, 4);
    f.blockAlign = U16(chunk, 12);
    f.bits = U16(chunk, 14);
    if (f.code == kFormatExtensible) {
        // 40 bytes are the 16 basic ones, the 2-byte extension size and the 22 bytes of extension
        // read below.
        if (chunk.size() < 40 || U16(chunk, 16) < 22) {
            error = "extensible format chunk too short";
            return std::nullopt;
        }
        // Checked but not kept: Sample scales by the container size, so 24 valid bits in a 32-bit
        // container are read as a 32-bit value.
        const int validBits = U16(chunk, 18);
        if (validBits > f.bits) {
            error = "more valid bits than the container holds";
            return std::nullopt;
        }
        if (std::memcmp(chunk.data() + 26, kSubFormatTail.data(), kSubFormatTail.size()) != 0) {
            error = "unknown sub-format";
            return std::nullopt;
        }
        f.code = U16(chunk, 24);
    }
    if (f.code != kFormatPcm && f.code != kFormatFloat) {
        error = "sample format " + std::to_string(f.code) + " is neither PCM nor float";
        return std::nullopt;
    }
    const bool bitsOk =
        f.code == kFormatFloat ? f.bits == 32 : (f.bits == 16 || f.bits == 24 || f.bits == 32);
    if (!bitsOk) {
        error = std::to_string(f.bits) + "-bit " + (f.code == kFormatFloat ? "float" : "PCM") +
                " samples are not supported";
        return std::nullopt;
    }
    if (f.channels < 1 || f.channels > kMaxChannels) {
        error = "channel count " + std::to_string(f.channels) + " out of range";
        return std::nullopt;
    }
    // The upper bound also makes the later conversion of the rate to int fit.
    if (f.rate == 0 || f.rate > 10'000'000) {
        error = "sample rate " + std::to_string(f.rate) + " out of range";
        return std::nullopt;
    }
    // Stereo 24-bit needs 2 * 24 / 8 = 6. With channels and bits already checked, this also
    // guarantees a block size above zero, by which ParseWav divides.
    if (f.blockAlign != f.channels * f.bits / 8) {
        error = "block size does not match channels and bits";
        return std::nullopt;
    }
    return f;
}

double Sample(const char* p, const Format& f) {
    const auto* u = reinterpret_cast<const std::uint8_t*>(p);
    switch (f.bits) {
    case 16:
        return static_cast<std::int16_t>(u[0] | u[1] << 8) / 32768.0;
    case 24: {
        // The three bytes go to the top of the word so that their sign bit lands in bit 31, and
        // the shift back down extends it: FF FF FF becomes 0xFFFFFF00, which is -256, and then -1.
        const std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(u[0]) << 8 |
                                                         static_cast<std::uint32_t>(u[1]) << 16 |
                                                         static_cast<std::uint32_t>(u[2]) << 24) >>
                               8;
        return v / 8388608.0;
    }
    // Only 32-bit samples get here, as ParseFormat admits no sizes but 16, 24 and 32.
    default: {
        const std::uint32_t bits =
            static_cast<std::uint32_t>(u[0]) | static_cast<std::uint32_t>(u[1]) << 8 |
            static_cast<std::uint32_t>(u[2]) << 16 | static_cast<std::uint32_t>(u[3]) << 24;
        if (f.code == kFormatFloat) {
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        return static_cast<std::int32_t>(bits) / 2147483648.0;
    }
    }
}

} // namespace

WavReadResult ParseWav(std::string_view bytes) {
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
        return Fail("not a RIFF/WAVE file");
    std::optional<Format> format;
    std::string_view data;
    bool haveData = false;
    std::size_t pos = 12;
    // A chunk header takes 8 bytes, so fewer bytes than that at the end are ignored.
    while (pos + 8 <= bytes.size()) {
        const std::string_view id = bytes.substr(pos, 4);
        const std::uint32_t size = U32(bytes, pos + 4);
        const std::size_t body = pos + 8;
        const std::size_t available = bytes.size() - body;
        if (id == "fmt ") {
            if (format) return Fail("two format chunks");
            // Unlike sample data, a format chunk is of no use in part, so a truncated one is an
            // error.
            if (size > available) return Fail("format chunk cut off");
            std::string error;
            format = ParseFormat(bytes.substr(body, size), error);
            if (!format) return Fail(error);
        } else if (id == "data" && !haveData) {
            data = bytes.substr(body, std::min<std::size_t>(size, available));
            haveData = true;
        }
        // A chunk reaching past the end is the last one; what was found up to here decides the
        // result.
        if (size > available) break;
        pos = body + size + (size & 1u); // chunks are padded to even sizes
    }
    if (!format) return Fail("no format chunk");
    if (!haveData) return Fail("no data chunk");
    const std::size_t frames = data.size() / static_cast<std::size_t>(format->blockAlign);
    WavReadResult result;
    result.wav.sampleRate = static_cast<int>(format->rate);
    result.wav.bitsPerSample = format->bits;
    result.wav.isFloat = format->code == kFormatFloat;
    result.wav.channels.assign(static_cast<std::size_t>(format->channels),
                               std::vector<double>(frames));
    const int width = format->bits / 8;
    for (std::size_t i = 0; i < frames; ++i) {
        const char* frame = data.data() + i * static_cast<std::size_t>(format->blockAlign);
        for (int c = 0; c < format->channels; ++c) {
            const double v = Sample(frame + c * width, *format);
            // Only float samples can fail here, since the integer forms divide to values within
            // -1.0 and 1.0.
            if (!std::isfinite(v)) return Fail("sample is not a finite number");
            result.wav.channels[static_cast<std::size_t>(c)][i] = v;
        }
    }
    result.ok = true;
    return result;
}

WavReadResult ReadWavFile(std::string_view path) {
    // Opening at the end makes tellg return the file size, which is checked against the limit
    // before memory is taken for it.
    std::ifstream file(NativePath(path), std::ios::binary | std::ios::ate);
    if (!file) return Fail("cannot open " + std::string(path));
    const std::streamoff size = file.tellg();
    if (size < 0) return Fail("cannot read " + std::string(path));
    if (static_cast<std::uintmax_t>(size) > kMaxWavFileBytes)
        return Fail(std::string(path) + " is too large");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    file.seekg(0);
    if (!file.read(bytes.data(), size)) return Fail("cannot read " + std::string(path));
    return ParseWav(bytes);
}

} // namespace quorvel::platform
