#pragma once

// Reader of WAV files for impulse responses: RIFF/WAVE with 16-, 24- and 32-bit integer PCM or
// 32-bit float samples, plain or in the extensible format. Samples come out as doubles with full
// scale 1.0 (integers divided by 2^(bits-1)).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

struct WavData {
    int sampleRate = 0;
    int bitsPerSample = 0;
    bool isFloat = false;
    std::vector<std::vector<double>> channels; // one vector per channel, equally long
};

struct WavReadResult {
    bool ok = false;
    std::string error; // why not, when !ok
    WavData wav;
};

// Files larger than this are refused rather than read into memory.
inline constexpr std::size_t kMaxWavFileBytes = std::size_t{512} << 20;

// Parses the bytes of a whole file. Rejects what it cannot read faithfully: other sample formats,
// inconsistent headers, non-finite float samples, a data chunk without whole frames. A data chunk
// that claims more than the file holds (a recording that was cut off) is read as far as it goes.
WavReadResult ParseWav(std::string_view bytes);
// Reads and parses a file (path with "/" or "\").
WavReadResult ReadWavFile(std::string_view path);

} // namespace quorvel::platform
