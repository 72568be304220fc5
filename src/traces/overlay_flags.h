#pragma once

// The overlay smoothing word's flags beside its step (the low four bits), shared by the windows
// that draw the overlay: linked to the main curve's smoothing, as stored in the file.

#include <cstdint>

namespace quorvel {

inline constexpr std::int32_t kOverlayLinked = 0x40;
inline constexpr std::int32_t kOverlayAsLoaded = 0x80;

} // namespace quorvel
