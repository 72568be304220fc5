#include "platform/colour_contrast.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quorvel {

namespace {

double linear(std::uint32_t channel) {
    const double v = static_cast<double>(channel & 0xFFu) / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

std::uint32_t channelOf(std::uint32_t colour, int shift) {
    return (colour >> shift) & 0xFFu;
}

// `colour` moved towards `end` by `share` (0: colour, 1: end), channel by channel.
std::uint32_t mix(std::uint32_t colour, std::uint32_t end, double share) {
    std::uint32_t out = 0;
    for (const int shift : {0, 8, 16}) {
        const double a = channelOf(colour, shift);
        const double b = channelOf(end, shift);
        const auto v = static_cast<std::uint32_t>(std::lround(a + (b - a) * share));
        out |= std::min<std::uint32_t>(v, 255u) << shift;
    }
    return out;
}

// The least share of `end` that gives `minimum` against the background, or nothing.
bool leastShare(std::uint32_t text, std::uint32_t end, std::uint32_t background, double minimum,
                double& share) {
    if (ContrastRatio(mix(text, end, 1.0), background) < minimum) return false;
    // Contrast grows with the share towards the end that lies away from the background.
    double low = 0.0;
    double high = 1.0;
    for (int i = 0; i < 20; ++i) {
        const double mid = (low + high) / 2.0;
        if (ContrastRatio(mix(text, end, mid), background) >= minimum)
            high = mid;
        else
            low = mid;
    }
    share = high;
    // Rounding to whole channel steps may leave the result a hair short: step on until it holds.
    while (share < 1.0 && ContrastRatio(mix(text, end, share), background) < minimum)
        share = std::min(1.0, share + 1.0 / 255.0);
    return true;
}

} // namespace

double RelativeLuminance(std::uint32_t colour) {
    return 0.2126 * linear(channelOf(colour, 0)) + 0.7152 * linear(channelOf(colour, 8)) +
           0.0722 * linear(channelOf(colour, 16));
}

double ContrastRatio(std::uint32_t a, std::uint32_t b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::uint32_t ReadableTextColour(std::uint32_t text, std::uint32_t background, double minimum) {
    text &= 0xFFFFFFu;
    background &= 0xFFFFFFu;
    if (ContrastRatio(text, background) >= minimum) return text;
    constexpr std::uint32_t kWhite = 0xFFFFFF;
    constexpr std::uint32_t kBlack = 0x000000;
    double toWhite = 2.0;
    double toBlack = 2.0;
    const bool white = leastShare(text, kWhite, background, minimum, toWhite);
    const bool black = leastShare(text, kBlack, background, minimum, toBlack);
    if (white || black)
        return toWhite <= toBlack ? mix(text, kWhite, toWhite) : mix(text, kBlack, toBlack);
    return ContrastRatio(kWhite, background) >= ContrastRatio(kBlack, background) ? kWhite : kBlack;
}

std::uint32_t DisabledTextColour(std::uint32_t text, std::uint32_t background) {
    text &= 0xFFFFFFu;
    background &= 0xFFFFFFu;
    const double enabled = ContrastRatio(text, background);
    // Half of the enabled contrast (on the ratio's logarithmic scale), at least the least
    // readable contrast with a small margin for the shading a style adds to a face, never more
    // than the enabled text has.
    constexpr double kMargin = 0.15;
    const double wanted =
        std::min(enabled, std::max(std::sqrt(enabled), kLeastTextContrast + kMargin));
    // The most faded mix towards the background that keeps the wanted contrast.
    double low = 0.0; // keeps it
    double high = 1.0;
    for (int i = 0; i < 20; ++i) {
        const double mid = (low + high) / 2.0;
        if (ContrastRatio(mix(text, background, mid), background) >= wanted)
            low = mid;
        else
            high = mid;
    }
    std::uint32_t out = mix(text, background, low);
    // Rounding to whole channel steps may leave it a hair short: step back until it holds.
    while (low > 0.0 && ContrastRatio(out, background) < wanted) {
        low = std::max(0.0, low - 1.0 / 255.0);
        out = mix(text, background, low);
    }
    return out;
}

void FadeToDisabled(std::uint32_t* pixels, std::size_t count, std::uint32_t face) {
    face &= 0xFFFFFFu;
    // 0xAARRGGBB to 0x00BBGGRR.
    const auto bgr = [](std::uint32_t argb) {
        return ((argb >> 16) & 0xFFu) | (argb & 0xFF00u) | ((argb & 0xFFu) << 16);
    };
    const auto grey = [](std::uint32_t colour) {
        const std::uint32_t r = colour & 0xFFu;
        const std::uint32_t g = (colour >> 8) & 0xFFu;
        const std::uint32_t b = (colour >> 16) & 0xFFu;
        return static_cast<int>((r * 11 + g * 16 + b * 5) / 32);
    };
    const int faceGrey = grey(face);
    // What the enabled picture stands out by, and how far its greys reach from the face's, on
    // its solid pixels (an antialiased edge says little).
    double enabled = 1.0;
    int reach = 0;
    int lighter = 0;
    int darker = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if ((pixels[i] >> 24) < 128u) continue;
        const std::uint32_t c = bgr(pixels[i]);
        enabled = std::max(enabled, ContrastRatio(c, face));
        const int g = grey(c);
        reach = std::max(reach, std::abs(g - faceGrey));
        (g >= faceGrey ? lighter : darker) += std::abs(g - faceGrey);
    }
    if (reach == 0) return;
    // Fainter than the enabled picture, never below the least readable contrast (with a margin
    // for an antialiased stroke).
    constexpr double kMargin = 0.3;
    const double least = kLeastTextContrast + kMargin;
    double wanted = std::max(least, std::sqrt(enabled));
    if (wanted > enabled / 1.2) wanted = std::max(kLeastTextContrast + 0.05, enabled / 1.2);
    // The end grey on the side most of the picture lies on, or the other where that side cannot
    // reach the contrast.
    const auto greyColour = [](int v) {
        const auto u = static_cast<std::uint32_t>(std::clamp(v, 0, 255));
        return u | u << 8 | u << 16;
    };
    bool up = lighter >= darker;
    if (ContrastRatio(greyColour(up ? 255 : 0), face) < wanted) up = !up;
    int endGrey = up ? 255 : 0;
    for (int v = faceGrey; v >= 0 && v <= 255; v += up ? 1 : -1)
        if (ContrastRatio(greyColour(v), face) >= wanted) {
            endGrey = v;
            break;
        }
    const std::uint32_t end = greyColour(endGrey);
    for (std::size_t i = 0; i < count; ++i) {
        const double share =
            std::min(1.0, std::abs(grey(bgr(pixels[i])) - faceGrey) / static_cast<double>(reach));
        const std::uint32_t c = mix(face, end, share);
        pixels[i] =
            (pixels[i] & 0xFF000000u) | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
    }
}

} // namespace quorvel
