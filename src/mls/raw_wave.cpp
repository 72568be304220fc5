/*
 * Reads RIFF/WAVE files directly, without a sound library. ReadRawWaveInfo walks the chunks and
 * notes the format and where the sample data lies; LoadRawWaveSamples takes that result and
 * extracts one channel of a block whose length is a power of two. Both read the whole file into
 * memory, and no state is kept between the calls.
 */
#include "mls/raw_wave.h"

#include "platform/file_io.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

namespace {

// Goes from the highest byte down, so the result does not depend on the machine's byte order: 10
// 27 00 00 in hex gives 10000. The caller must make sure four bytes exist at this position.
std::uint32_t le32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

std::uint16_t le16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}

// Starts at 12, behind "RIFF", the length and "WAVE". The size found is the one the file claims
// and may reach past its end, so callers check or cap it.
bool findChunk(const std::string& b, const char* id, std::uint64_t& data, std::uint64_t& size) {
    std::uint64_t at = 12;
    while (at + 8 <= b.size()) {
        size = le32(b, at + 4);
        if (std::memcmp(b.data() + at, id, 4) == 0) {
            data = at + 8;
            return true;
        }
        // Chunks are padded to even length: one at 12 with 5 bytes of data is followed by the next
        // at 26. The 64-bit position cannot wrap on a huge size.
        at += 8 + size + (size & 1);
    }
    return false;
}

bool readAll(const std::string& path, std::string& bytes) {
    std::error_code error;
    return platform::ReadFileBytes(path, bytes, error) == platform::FileReadResult::Ok;
}

} // namespace

TRawWaveInfo ReadRawWaveInfo(const std::string& path) {
    TRawWaveInfo info;
    std::string b;
    if (!readAll(path, b) || b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        info.Error = "File Infos";
        return info;
    }
    std::uint64_t at = 0;
    std::uint64_t size = 0;
    if (!findChunk(b, "fmt ", at, size) || size < 16 || at + 16 > b.size()) {
        info.Error = "Descend 1";
        return info;
    }
    info.FormatTag = le16(b, at);
    info.Channels = le16(b, at + 2);
    info.SampleRate = static_cast<std::int32_t>(le32(b, at + 4));
    info.BlockAlign = le16(b, at + 12);
    info.BitsPerSample = le16(b, at + 14);
    if (!findChunk(b, "data", at, size) || info.BlockAlign == 0) {
        info.Error = "Finfos";
        return info;
    }
    info.DataOffset = at;
    // Capped to the bytes really present, for files cut short. Frames then counts whole frames
    // only: 10 bytes at 4 per frame give 2.
    info.DataBytes = std::min<std::uint64_t>(size, b.size() - at);
    info.Frames = static_cast<std::int64_t>(info.DataBytes / info.BlockAlign);
    info.Ok = true;
    return info;
}

std::int64_t RawWaveMaxOffset(std::int64_t frames, int exponent) {
    // The last start at which a full block still fits: 5000 frames and a block of 1024 give 3976,
    // and a file shorter than the block gives 0.
    return std::max<std::int64_t>(0, frames - (std::int64_t{1} << RawWaveExponent(exponent)));
}

int RawWaveExponent(int exponent) {
    return std::clamp(exponent, kRawWaveMinExponent, kRawWaveMaxExponent);
}

RawWaveStatus LoadRawWaveSamples(const std::string& path, const TRawWaveInfo& info, int exponent,
                                 std::int64_t offset, int channel, std::vector<double>& out) {
    if (info.FormatTag != 1) return RawWaveStatus::NotPcm;
    if (info.BitsPerSample != 16) return RawWaveStatus::NotSixteen;
    std::string b;
    if (!info.Ok || !readAll(path, b)) return RawWaveStatus::ReadFailed;
    const std::int64_t count = std::int64_t{1} << RawWaveExponent(exponent);
    const int channels = std::max(1, info.Channels);
    channel = std::clamp(channel, 0, channels - 1);
    offset = std::clamp<std::int64_t>(offset, 0, std::max<std::int64_t>(0, info.Frames));
    // Filled with zeros first, so a block reaching past the end of the data keeps its full length
    // with silence behind. On the error returns above, the caller's vector is left unchanged.
    out.assign(static_cast<std::size_t>(count), 0.0);
    // The file is read anew here, so the end is also held to its present size.
    const std::uint64_t end = std::min<std::uint64_t>(info.DataOffset + info.DataBytes, b.size());
    for (std::int64_t i = 0; i < count; ++i) {
        // With 4 bytes per frame, frame 10 of channel 1 lies 42 bytes into the data.
        const std::uint64_t at = info.DataOffset +
                                 static_cast<std::uint64_t>(offset + i) * info.BlockAlign +
                                 static_cast<std::uint64_t>(channel) * 2;
        if (at + 2 > end) break; // the data chunk ends here
        // Values keep their 16-bit scale, -32768 to 32767, and are not normalised to 1.0.
        out[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(le16(b, at));
    }
    return RawWaveStatus::Ok;
}

} // namespace quorvel
