// WAV reader on arbitrary bytes: it must answer (ok or an error) without reading out of bounds,
// and what it accepts must be consistent.
#include "platform/audio/wav_reader.h"
#include "support/fuzz/fuzz_support.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quorvel::fuzz::Check;
    const quorvel::platform::WavReadResult r =
        quorvel::platform::ParseWav(quorvel::fuzz::AsText(std::span(data, size)));
    if (!r.ok) return 0;
    Check(r.wav.sampleRate > 0 && !r.wav.channels.empty());
    const std::size_t frames = r.wav.channels.front().size();
    for (const auto& channel : r.wav.channels) {
        Check(channel.size() == frames);
        for (double v : channel)
            Check(std::isfinite(v));
    }
    return 0;
}
