#pragma once

// The raw WAVE loader of the MLS window: 16-bit PCM samples of one channel of a WAVE file, a
// power-of-two count of them from an offset, as the integer values they hold. The count is
// limited to what the impulse buffer holds, and reading stops at the end of the data chunk (the
// rest of the record stays zero).

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

inline constexpr int kRawWaveMinExponent = 10;
// 2^19 = 524288 samples, the impulse buffer's length.
inline constexpr int kRawWaveMaxExponent = 19;
inline constexpr int kRawWaveDefaultExponent = 12;

struct TRawWaveInfo {
    bool Ok = false;
    std::string Error; // "File Infos", "Descend 1" or "Finfos" where a step failed
    std::int32_t FormatTag = 0;
    std::int32_t Channels = 0;
    std::int32_t SampleRate = 0;
    std::int32_t BitsPerSample = 0;
    std::int32_t BlockAlign = 0;
    std::int64_t Frames = 0;
    std::uint64_t DataOffset = 0;
    std::uint64_t DataBytes = 0; // as far as the file holds them
};
TRawWaveInfo ReadRawWaveInfo(const std::string& path);

// The offset spin's maximum for a length of 2^exponent: never below 0.
std::int64_t RawWaveMaxOffset(std::int64_t frames, int exponent);
// The exponent the loader uses: limited to 10..19.
int RawWaveExponent(int exponent);

enum class RawWaveStatus { Ok, NotPcm, NotSixteen, ReadFailed };
// Reads 2^exponent frames of `channel` (0 or 1) from frame `offset` into `out` (resized to
// 2^exponent, zero where the data chunk ends early).
RawWaveStatus LoadRawWaveSamples(const std::string& path, const TRawWaveInfo& info, int exponent,
                                 std::int64_t offset, int channel, std::vector<double>& out);

} // namespace quorvel
