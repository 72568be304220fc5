/*
 * Stateless helpers: caption functions that scan text byte by byte for accelerator marks, tabs and
 * trailing punctuation, and a strict parser for the menu show delay.
 */
#include "toolbars/tb_common.h"

#include <cctype>
#include <charconv>

namespace quorvel {

std::string RemoveAccelMarks(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            // "&&" leaves one "&"; a single "&" disappears.
            if (i + 1 < text.size() && text[i + 1] == '&') out += '&', ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

// Undone by RemoveAccelMarks: "R&D" becomes "R&&D" here and "R&D" again there.
std::string DoubleAmpersands(std::string_view text) {
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '&') out += '&';
    }
    return out;
}

std::string TrimEllipsisOrColon(std::string_view text) {
    if (!text.empty() && text.back() == ':') return std::string(text.substr(0, text.size() - 1));
    // The character before the three dots must not be a dot, so "Open..." becomes "Open" but
    // "a...." stays whole.
    if (text.size() >= 3 && text.substr(text.size() - 3) == "..." &&
        (text.size() == 3 || text[text.size() - 4] != '.'))
        return std::string(text.substr(0, text.size() - 3));
    return std::string(text);
}

char AccelCharOf(std::string_view text) {
    char result = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (i + 1 >= text.size()) break;
        if (text[i + 1] == '&') {
            ++i; // a doubled "&" is a plain character
            continue;
        }
        // The scan goes on, so a later mark overrides an earlier one: "&Save &as" gives 'a'.
        result = text[i + 1];
    }
    return result;
}

char LowerChar(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// The result points into the caller's text and must not outlive it.
std::string_view CaptionBeforeTab(std::string_view caption) {
    const size_t tab = caption.find('\t');
    return tab == std::string_view::npos ? caption : caption.substr(0, tab);
}

int MenuShowDelayFromSetting(const std::optional<std::string>& value) {
    if (!value) return 400;
    const std::string& text = *value;
    int ms = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
    // The number must reach the end of the text, so "200ms" gives 0, as does a value too large for
    // int.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
    return MenuShowDelayFromQuery(ms);
}

} // namespace quorvel
