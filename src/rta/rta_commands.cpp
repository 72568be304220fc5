/*
 * Joins the partial tables into one list, finds a command in it by name and turns a row's text
 * templates into words of the current language. RTACaption and RTAHint both go through
 * ExpandRTAText, and nullopt from them means that the table sets no text.
 */
#include "rta/rta_commands.h"

#include "rta/rta_command_table.h"

#include "core/language_texts.h"
#include "platform/number_format.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quorvel {

std::span<const RTACommand> RTACommands() {
    // Joined once, in the order the window builds the items (a parent before its children).
    static const std::vector<RTACommand> all = [] {
        std::vector<RTACommand> joined;
        for (const std::span<const RTACommand> part :
             {rta_command_table::ModeAndSaveBars(), rta_command_table::ViewBars(),
              rta_command_table::ToolBars(), rta_command_table::QuickTraceBar(),
              rta_command_table::BottomDock()})
            joined.insert(joined.end(), part.begin(), part.end());
        return joined;
    }();
    return all;
}

const RTACommand* FindRTACommand(std::string_view name) {
    // Separators have empty names, so without this test an empty search would return the first of
    // them.
    if (name.empty()) return nullptr;
    for (const RTACommand& c : RTACommands())
        if (name == c.name) return &c;
    // The match is exact in case, and of two equal names the earlier row wins.
    return nullptr;
}

std::string ExpandRTAText(std::string_view spec) {
    std::string out;
    std::size_t i = 0;
    while (i < spec.size()) {
        const std::size_t open = spec.find('{', i);
        if (open == std::string_view::npos) {
            out.append(spec.substr(i));
            break;
        }
        const std::size_t close = spec.find('}', open);
        if (close == std::string_view::npos) {
            // An opening brace without its partner is copied as plain text with all that follows.
            out.append(spec.substr(i));
            break;
        }
        out.append(spec.substr(i, open - i));
        const std::string field(spec.substr(open + 1, close - open - 1));
        // "{s3}" gives a smoothing name, "{f1145:2}" text 1145 with the number 2, and "{159}"
        // plain text 159.
        if (!field.empty() && field[0] == 's') {
            out += SmoothingName(std::atoi(field.c_str() + 1));
        } else if (!field.empty() && field[0] == 'f') {
            const std::size_t colon = field.find(':');
            const int id = std::atoi(field.c_str() + 1);
            const int value = colon == std::string::npos ? 0 : std::atoi(field.c_str() + colon + 1);
            out += LanguageTextWithNumber(id, value);
        } else {
            out += LanguageText(std::atoi(field.c_str()));
        }
        i = close + 1;
    }
    return out;
}

// A caption of 35 characters stays whole; one of 36 becomes 32 plus two dots.
std::string CutLongCaption(const std::string& text) {
    // Counted in characters: a cut through a letter of several bytes would leave a broken one.
    return platform::Utf8Length(text) > 35 ? platform::Concat(platform::Utf8Left(text, 32), "..")
                                           : text;
}

std::optional<std::string> RTACaption(const RTACommand& c, std::int32_t sampleRate) {
    const std::string_view name = c.name;
    if (name == "tbJ1" || name == "tbJ2" || name == "tbJ3") {
        // One sample period times the tag, in microseconds: tag 1 at 48000 Hz gives about 20.8.
        // The lower bound of 1 prevents a division by zero.
        const double us = c.tag * 1000000.0 / std::max(sampleRate, 1);
        return LanguageText(1357) + " " + platform::FormatFixed(us, 3, 1) + "us";
    }
    if (c.caption == nullptr || *c.caption == 0) return std::nullopt;
    std::string text = ExpandRTAText(c.caption);
    if (name == "FestAufPeak") text = CutLongCaption(text);
    return text;
}

std::optional<std::string> RTAHint(const RTACommand& c) {
    if (c.hint == nullptr || *c.hint == 0) return std::nullopt;
    return ExpandRTAText(c.hint);
}

} // namespace quorvel
