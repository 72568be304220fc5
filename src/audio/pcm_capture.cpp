/*
 * Decodes little-endian interleaved stereo frames into doubles and appends them to the capture
 * rings. The bit depth picks one of three lambdas, each turning a frame index into one sample per
 * channel; rings.Write receives the lambda with the frame count, so no intermediate buffer is
 * built here.
 */
#include "audio/pcm_capture.h"

namespace quorvel {

namespace {

double sample24(const std::uint8_t* s) {
    // The bytes land in bits 8 to 31, so the third byte brings the sign and no separate sign
    // extension is needed: 00 00 40 becomes 0x40000000, about 0.5.
    const std::uint32_t raw = static_cast<std::uint32_t>(s[0]) << 8 |
                              static_cast<std::uint32_t>(s[1]) << 16 |
                              static_cast<std::uint32_t>(s[2]) << 24;
    return static_cast<std::int32_t>(raw) / 2147483647.0;
}

double sample32(const std::uint8_t* s) {
    const std::uint32_t raw =
        static_cast<std::uint32_t>(s[0]) | static_cast<std::uint32_t>(s[1]) << 8 |
        static_cast<std::uint32_t>(s[2]) << 16 | static_cast<std::uint32_t>(s[3]) << 24;
    return static_cast<std::int32_t>(raw) / 2147483647.0;
}

} // namespace

void WriteStereoPcm(CaptureRings& rings, const std::uint8_t* data, std::int32_t frames,
                    std::int32_t bits) {
    switch (bits) {
    case 16:
        rings.Write(frames, [data](std::int32_t i, double& a, double& b) {
            const std::uint8_t* p = data + 4 * i;
            // The cast restores the sign lost in the promotion to int: bytes 00 80 give 32768,
            // then -32768, which reads slightly below -1.0.
            a = static_cast<std::int16_t>(p[0] | p[1] << 8) / 32767.0;
            b = static_cast<std::int16_t>(p[2] | p[3] << 8) / 32767.0;
        });
        break;
    case 24:
        rings.Write(frames, [data](std::int32_t i, double& a, double& b) {
            const std::uint8_t* p = data + 6 * i;
            a = sample24(p);
            b = sample24(p + 3);
        });
        break;
    default:
        rings.Write(frames, [data](std::int32_t i, double& a, double& b) {
            const std::uint8_t* p = data + 8 * i;
            a = sample32(p);
            b = sample32(p + 4);
        });
        break;
    }
}

} // namespace quorvel
