#pragma once

// The table of every user-visible text, loaded from a language file (".qllf": one text per line,
// Windows-1252, counted from 0) and read by number from any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// A complete language file has at least this many lines; shorter files are padded to it.
inline constexpr int kLanguageTextCount = 1383;

// Results of LoadLanguageFile.
enum LanguageLoadResult : int {
    kLanguageNone = 0,       // missing or unreadable file; the table is unchanged
    kLanguageComplete = 1,   // more than 1382 lines
    kLanguageIncomplete = 2, // usable, padded with "TextID: n" lines
};

// Loads a language file into a new table and replaces the program's table only on success.
int LoadLanguageFile(const std::string& fileName);

// Loads language text from memory (the bytes of a ".qllf" file); always succeeds.
int LoadLanguageText(std::string_view fileBytes);

// Text number `id` as UTF-8; "TextID: " + id for a number outside the table.
std::string LanguageText(int id);
// Text number `id`, or `fallback` where the loaded language has no text for it (an empty line,
// or a number beyond an older, shorter file).
std::string LanguageTextOr(int id, std::string_view fallback);
// Text number `id` with `value` in place of its first format specifier ("%d"); a text without
// one stays as it is.
std::string LanguageTextWithNumber(int id, int value);
// Number of lines in the table (at least 1383 once anything was loaded; 0 before).
int LanguageTextCount();
// Empties the table (module start state).
void ClearLanguageTexts();

// Enumerations as texts. The in/out forms leave `text` unchanged for values without a text.
void RtaModeName(int mode, std::string& text);
void OutputModeName(int mode, bool variant, std::string& text);
std::string WindowShapeName(int shape);
void MeasurementModeName(int signal, std::string& text);
std::string SmoothingName(int smoothing);

// Splits file bytes into lines: CR LF, a lone CR or a lone LF ends a line; a last line without
// an end counts; no empty line follows a final line end. Lines are returned as they stand.
std::vector<std::string> SplitLines(std::string_view bytes);

} // namespace quorvel
