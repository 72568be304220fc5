/*
 * Turns colours as the scheme stores them, where a negative value names a system colour, into
 * plain 24-bit values and passes them to the contrast rule.
 */
#include "core/colour_contrast.h"

#include "core/colour_scheme.h"

namespace quorvel {

std::int32_t ReadableSchemeText(std::int32_t text, std::int32_t background, double minimum) {
    const auto resolve = [](std::int32_t stored) -> std::uint32_t {
        if (stored < 0) return ResolveSystemColour(static_cast<int>(stored & 0xFF));
        return static_cast<std::uint32_t>(stored) & 0xFFFFFFu;
    };
    return static_cast<std::int32_t>(
        ReadableTextColour(resolve(text), resolve(background), minimum));
}

} // namespace quorvel
