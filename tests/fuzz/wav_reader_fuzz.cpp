// WAV reader on arbitrary bytes: it must answer (ok or an error) without reading out of bounds,
// and what it accepts must be consistent.
#include "platform/audio/wav_reader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const quorvel::platform::WavReadResult r = quorvel::platform::ParseWav(bytes);
    if (!r.ok) return 0;
    if (r.wav.sampleRate <= 0 || r.wav.channels.empty()) std::abort();
    const std::size_t frames = r.wav.channels.front().size();
    for (const auto& channel : r.wav.channels) {
        if (channel.size() != frames) std::abort();
        for (double v : channel)
            if (!std::isfinite(v)) std::abort();
    }
    return 0;
}
