/*
 * Holds the program's texts as one table indexed by text number and offers lookups on it. Loading
 * splits the bytes into lines, converts them from code page 1252 to UTF-8, fills gaps with
 * placeholders and then replaces the whole table. Lookups work on a snapshot, so they may run
 * while another thread loads. The name functions map a mode or shape to a text number first and
 * then go through LanguageText.
 */
#include "core/language_texts.h"

#include "core/error_log.h"
#include "platform/text.h"

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <system_error>

namespace quorvel {

namespace {

using Table = std::vector<std::string>;

// Readers take a snapshot; a load builds a new table and swaps it in whole, so a reader never
// sees a half-loaded table.
class TableHolder {
public:
    // The returned pointer shares ownership, so a reader's table stays alive after a later store
    // replaces it.
    std::shared_ptr<const Table> load() const {
        std::shared_lock guard(lock_);
        return table_;
    }
    void store(std::shared_ptr<const Table> table) {
        std::unique_lock guard(lock_);
        // The old table moves into the parameter, which outlives the guard, so its strings are not
        // freed under the lock.
        table_.swap(table);
    }

private:
    mutable std::shared_mutex lock_;
    std::shared_ptr<const Table> table_ = std::make_shared<const Table>();
};

TableHolder& table() {
    static TableHolder t;
    return t;
}

constexpr std::size_t kMaxTextLength = 255;

std::string cut(std::string text) {
    if (platform::Utf8Length(text) > kMaxTextLength)
        return platform::Utf8Left(text, kMaxTextLength);
    return text;
}

// A line's position is its text number, counted from 0, so blank lines must be kept.
int install(const std::vector<std::string>& lines) {
    auto fresh = std::make_shared<Table>();
    fresh->reserve(std::max<std::size_t>(lines.size(), kLanguageTextCount));
    for (const auto& line : lines)
        fresh->push_back(platform::Cp1252ToUtf8(line));
    // Must be decided before the filling below, after which the table has full length in any case.
    const bool complete = fresh->size() >= static_cast<std::size_t>(kLanguageTextCount);
    // With 100 lines, entry 100 becomes "TextID: 100". LanguageTextOr recognises these entries by
    // that prefix, so both places must change together.
    for (std::size_t i = fresh->size(); i < static_cast<std::size_t>(kLanguageTextCount); ++i)
        fresh->push_back("TextID: " + std::to_string(i));
    table().store(std::move(fresh));
    return complete ? kLanguageComplete : kLanguageIncomplete;
}

struct VariantRow {
    int mode;
    int withFlag;
    int withoutFlag;
};

// Entry 0 belongs to mode 1.
constexpr std::array<int, 8> kRtaModeTexts = {58, 340, 826, 827, 828, 474, 890, 938};
// Searched by the first number, not by position, because the modes have gaps: 5 and 6 have no row.
constexpr std::array<VariantRow, 11> kOutputModeTexts = {{{0, 771, 443},
                                                          {1, 400, 444},
                                                          {2, 772, 769},
                                                          {3, 773, 770},
                                                          {4, 775, 774},
                                                          {7, 937, 936},
                                                          {8, 979, 979},
                                                          {9, 1236, 1237},
                                                          {10, 1238, 1239},
                                                          {11, 1240, 1241},
                                                          {12, 1242, 1243}}};
constexpr std::array<int, 6> kWindowShapeTexts = {135, 334, 464, 818, 335, 73};
constexpr std::array<int, 5> kMeasurementModeTexts = {758, 776, 482, 588, 665};
constexpr std::array<int, 8> kSmoothingTexts = {420, 421, 422, 423, 424, 425, 426, 1154};

} // namespace

std::vector<std::string> SplitLines(std::string_view bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(bytes.substr(start, i - start));
            // CR LF counts as one line end, a lone CR or LF as one too. "a", CR LF, CR LF, "b"
            // gives "a", an empty line and "b".
            i += (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    // Keeps a last line without a line end; a final line end adds no empty line.
    if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
    return lines;
}

int LoadLanguageFile(const std::string& fileName) {
    std::error_code ec;
    // A missing file is an ordinary case and is not logged. Every failure leaves the table loaded
    // before in use.
    if (!std::filesystem::exists(fileName, ec)) return kLanguageNone;
    try {
        std::ifstream in(fileName, std::ios::binary);
        // On some systems a directory can be opened as a stream, so it is ruled out separately.
        if (!in || std::filesystem::is_directory(fileName, ec)) {
            ReportError("Sprech Deutsch");
            return kLanguageNone;
        }
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        if (in.bad()) {
            ReportError("Sprech Deutsch");
            return kLanguageNone;
        }
        return install(SplitLines(bytes));
    } catch (...) {
        ReportError("Sprech Deutsch");
        return kLanguageNone;
    }
}

int LoadLanguageText(std::string_view fileBytes) {
    return install(SplitLines(fileBytes));
}

std::string LanguageText(int id) {
    const auto snapshot = table().load();
    if (id < 0 || static_cast<std::size_t>(id) >= snapshot->size())
        return "TextID: " + std::to_string(id);
    return (*snapshot)[static_cast<std::size_t>(id)];
}

// Replaces the first format item, from its percent sign through its first letter, with the number:
// "Channel %d" with 7 gives "Channel 7". Width and precision between the two are dropped, so "%3d"
// gives the same. Without such an item the text comes back unchanged.
std::string LanguageTextWithNumber(int id, int value) {
    const std::string pattern = LanguageText(id);
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (pattern[i + 1] == '%') {
            // Steps past the second sign as well, so that it is not taken for the start of an
            // item.
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < pattern.size() && !std::isalpha(static_cast<unsigned char>(pattern[j])))
            ++j;
        if (j == pattern.size()) break;
        return pattern.substr(0, i) + std::to_string(value) + pattern.substr(j + 1);
    }
    return pattern;
}

std::string LanguageTextOr(int id, std::string_view fallback) {
    const auto snapshot = table().load();
    // One snapshot serves all the tests and the result, so a load in between cannot shorten the
    // table after the range check.
    if (id < 0 || static_cast<std::size_t>(id) >= snapshot->size() ||
        (*snapshot)[static_cast<std::size_t>(id)].empty() ||
        (*snapshot)[static_cast<std::size_t>(id)].starts_with("TextID: "))
        return std::string(fallback);
    return (*snapshot)[static_cast<std::size_t>(id)];
}

int LanguageTextCount() {
    return static_cast<int>(table().load()->size());
}

void ClearLanguageTexts() {
    // Stores an empty table and not null, because readers use the pointer without a test.
    table().store(std::make_shared<const Table>());
}

// An unknown mode leaves `text` as the caller set it; modes count from 1.
void RtaModeName(int mode, std::string& text) {
    if (mode >= 1 && mode <= static_cast<int>(kRtaModeTexts.size()))
        text = cut(LanguageText(kRtaModeTexts[static_cast<std::size_t>(mode - 1)]));
}

// Like RtaModeName, leaves `text` alone when no row matches.
void OutputModeName(int mode, bool variant, std::string& text) {
    for (const auto& row : kOutputModeTexts)
        if (row.mode == mode) {
            text = cut(LanguageText(variant ? row.withFlag : row.withoutFlag));
            return;
        }
}

// Shapes count from 0; an unknown one gives a message with its number instead of a text from the
// table.
std::string WindowShapeName(int shape) {
    if (shape >= 0 && shape < static_cast<int>(kWindowShapeTexts.size()))
        return cut(LanguageText(kWindowShapeTexts[static_cast<std::size_t>(shape)]));
    return "Invalid Window, ID: " + std::to_string(shape);
}

// Counts from 0 and keeps the caller's `text` for a value out of range.
void MeasurementModeName(int signal, std::string& text) {
    if (signal >= 0 && signal < static_cast<int>(kMeasurementModeTexts.size()))
        text = cut(LanguageText(kMeasurementModeTexts[static_cast<std::size_t>(signal)]));
}

std::string SmoothingName(int smoothing) {
    if (smoothing >= 0 && smoothing < static_cast<int>(kSmoothingTexts.size()))
        return cut(LanguageText(kSmoothingTexts[static_cast<std::size_t>(smoothing)]));
    return " Wrong parameter error";
}

} // namespace quorvel
