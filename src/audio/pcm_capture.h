#pragma once

// Interleaved stereo PCM as the wave and DirectSound devices record it, into capture rings: the
// first sample of a frame to `RingA`, the second to `RingB`. 16-bit samples are read at 32767;
// 24-bit samples sit in the top three bytes of a 32-bit value and, like 32-bit samples, are read
// at 2147483647, so that full scale is 1.0 for every resolution.

#include "audio/capture_rings.h"

#include <cstdint>

namespace quorvel {

// Appends `frames` frames of `bits` (16, 24 or 32; anything else is read as 32) to `rings`.
void WriteStereoPcm(CaptureRings& rings, const std::uint8_t* data, std::int32_t frames,
                    std::int32_t bits);

} // namespace quorvel
