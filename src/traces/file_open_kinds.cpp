// The file-open dialog's decisions: kind tests, descriptions, filters, listing and the memo of a
// selected file.

#include "traces/file_open_kinds.h"

#include "core/error_log.h"
#include "core/language_texts.h"
#include "platform/date_time.h"
#include "platform/number_format.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "traces/file_info.h"
#include "traces/measurement_files.h"
#include "traces/project.h"
#include "traces/trace_environment.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <set>

namespace quorvel {

namespace {

constexpr int kTextAnyFile = 779;
constexpr int kTextKindPrefix = 780;
constexpr int kTextNotFitting = 530;
constexpr int kTextNoMeasurement = 297;
constexpr int kTextReadFailed = 715;
constexpr int kTextZorFiles = 307;
// Has the type of the speaker count in ProjectSummary, because std::min takes two arguments of one
// type.
constexpr std::size_t kSummarySpeakers = 6;

bool isOneOf(std::int32_t value, std::initializer_list<std::int32_t> values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// A part of a kind description: a language text, a literal, or one of the two parameters.
struct Part {
    // Text and Literal parts carry their content in the fields below. The other three are
    // placeholders that KindDescription fills from the test's rate and size.
    enum Kind { Text, Literal, Rate, Size, KiloBytes } kind;
    int text = 0;
    const char* literal = "";
};
constexpr Part T(int n) {
    return {Part::Text, n, ""};
}
// Only the pointer is kept, so the string has to outlive the part, as a string literal does.
constexpr Part L(const char* s) {
    return {Part::Literal, 0, s};
}
constexpr Part kRate{Part::Rate, 0, ""};
constexpr Part kSize{Part::Size, 0, ""};
constexpr Part kKiloBytes{Part::KiloBytes, 0, ""};

struct KindRow {
    int kind;
    // An initializer_list points at its elements and doesn't own them. It works here because the
    // backing arrays of kKindRows live as long as that table; a row built inside a function and
    // kept afterwards would point at dead parts.
    std::initializer_list<Part> parts;
};

// Kind 0 has no row, since KindDescription answers it before searching. Kind 5 with rate 48000 and
// size 8192 reads: text 58, a blank, text 746, ": 48000 ", text 107, ": 8192".
const std::array<KindRow, 15> kKindRows = {{
    {1, {T(187)}},
    {2, {T(58), L(", "), T(59), L(", "), T(777)}},
    {3, {T(58)}},
    {4, {T(59)}},
    {5, {T(58), L(" "), T(746), L(": "), kRate, L(" "), T(107), L(": "), kSize}},
    {6, {T(59), L(", "), T(746), L(": "), kRate}},
    {7, {T(734), L(", "), T(746), L(": "), kRate, L(" "), T(107), L(": "), kKiloBytes, L("kB")}},
    {8, {T(777)}},
    {9, {T(992)}},
    {10, {T(59), L(", "), T(781)}},
    {11, {T(925)}},
    {12, {T(58), L(", "), T(59), L(", "), T(777)}},
    {13, {T(1047)}},
    {14, {T(1345)}},
    {15, {T(58), L(", "), T(59)}},
}};

// The words for a file's data: by the header's data type for measurement files, by the kind
// FindModeEX gives for the others.
struct ContentRow {
    std::int32_t key;
    int text;
    int secondText; // 0: none
};
// kDataCalibration has no row, so FileContentDescription returns an empty string for a measurement
// file of that type.
constexpr std::array<ContentRow, 8> kDataTypeWords = {{
    {kDataTimeSignal, 187, 0},
    {kDataSpectrum, 58, 0},
    {kDataSmoothed, 59, 0},
    {kDataComplexCorrection, 734, 0},
    {kDataImpedance, 925, 0},
    {kDataBandList, 777, 340},
    {kDataLiveImpulse, 992, 0},
    {kDataRoomValues, 1345, 0},
}};
constexpr std::array<ContentRow, 6> kFileKindWords = {{
    {kFileOldSpectrum, 58, 0},
    {kFileOldSmoothed, 59, 0},
    {kFileCalibrationCsm, 59, 0},
    {kFileOldTimeSignal, 187, 0},
    {kFileCalibrationCal, 58, 0},
    {kFileMicCalibration, 781, 0},
}};

std::string trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    // Text made only of blanks ends here; substr would otherwise start at npos and throw
    // std::out_of_range.
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

// The first `size` bytes of a file; nothing when the file is shorter or cannot be read.
std::optional<std::vector<std::uint8_t>> readPrefix(const std::string& path, std::size_t size) {
    std::ifstream in(platform::NativePath(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // A short read counts as failure, so callers receive exactly `size` bytes or nothing.
    if (static_cast<std::size_t>(in.gcount()) != size) return std::nullopt;
    return bytes;
}

std::optional<TMessInfo> readHeader(const std::string& path) {
    const auto bytes = readPrefix(path, kMessInfoSize);
    if (!bytes) return std::nullopt;
    // The fixed-size span needs exactly kMessInfoSize bytes behind it, which readPrefix has
    // ensured.
    return DeserializeMessInfo(
        std::span<const std::uint8_t, kMessInfoSize>(bytes->data(), kMessInfoSize));
}

std::optional<TMessInfo> readOldHeader(const std::string& path) {
    const auto bytes = readPrefix(path, kOldMessInfoSize);
    if (!bytes) return std::nullopt;
    TOldMessInfo old{};
    // Copies kOldMessInfoSize bytes without a bounds check of its own, so TOldMessInfo has to be
    // at least that long.
    std::copy(bytes->begin(), bytes->end(), old.begin());
    TMessInfo header;
    ConvertOldHeader(old, header);
    return header;
}

bool isMeasurementFile(const std::string& path) {
    return platform::HasFileExt(path, ".QLD");
}

// Only a file whose size says it carries the old 1900-byte header is read as one: read that
// way, a current header of another kind turns into an arbitrary header that may fit.
bool hasOldHeader(const std::string& path) {
    const int kind = FindModeEX(path);
    return kind == kFileOldHeaderTime || kind == kFileOldHeaderSpectrum ||
           kind == kFileOldHeaderSmoothed;
}

} // namespace

// Tests header fields alone and opens no file. Kinds 1, 5, 6, 7 and 10 need more than the right
// data type; rate and size of the test matter only to the kinds that compare them.
bool HeaderFitsKind(const TMessInfo& h, const FileKindTest& t) {
    const std::int32_t type = h.DataType;
    switch (t.kind) {
    case 0:
        return true;
    case 1:
        // A signal of exactly 2048 samples is refused.
        return type == kDataTimeSignal && h.Count > 2048;
    case 2:
        return isOneOf(type, {kDataSpectrum, kDataSmoothed, kDataBandList});
    case 3:
        return type == kDataSpectrum;
    case 4:
        return type == kDataSmoothed;
    case 5:
        // The wanted size is an FFT length and a spectrum holds half as many values: Count 4096
        // fits size 8192. Widening to 64 bits before doubling keeps a large Count from
        // overflowing.
        return type == kDataSpectrum && h.SampleRate == t.rate &&
               2 * static_cast<std::int64_t>(h.Count) == t.size && h.Calibrated == 0;
    case 6:
        return type == kDataSmoothed && h.SampleRate == t.rate && h.Calibrated == 0;
    case 7:
        // Here Count is compared with the size directly, not doubled as for kind 5.
        return type == kDataComplexCorrection && h.SampleRate == t.rate && h.Count == t.size;
    case 8:
        return type == kDataBandList;
    case 9:
        return type == kDataLiveImpulse;
    case 10:
        // Unlike kind 6, this one accepts calibrated curves too.
        return type == kDataSmoothed && h.SampleRate == t.rate;
    case 11:
        return type == kDataImpedance;
    case 12:
        // Spectra too: the trace manager compares them on its grid.
        return isOneOf(type, {kDataSpectrum, kDataSmoothed, kDataBandList});
    case 14:
        return type == kDataRoomValues;
    case kFileKindCurves:
        return isOneOf(type, {kDataSpectrum, kDataSmoothed});
    default:
        // Kind 13 ends up here as well as unknown kinds, so CheckByName has to let projects pass
        // before it asks for a header test.
        return false;
    }
}

std::string KindDescription(const FileKindTest& t) {
    // Kind 0 is answered without the prefix that the other descriptions get.
    if (t.kind == kFileKindAny) return LanguageText(kTextAnyFile);
    for (const KindRow& row : kKindRows) {
        if (row.kind != t.kind) continue;
        std::string text = LanguageText(kTextKindPrefix) + ": ";
        for (const Part& p : row.parts) {
            switch (p.kind) {
            case Part::Text:
                text += LanguageText(p.text);
                break;
            case Part::Literal:
                text += p.literal;
                break;
            case Part::Rate:
                text += std::to_string(t.rate);
                break;
            case Part::Size:
                text += std::to_string(t.size);
                break;
            case Part::KiloBytes:
                // Kind 7 gives its size as a number of values, and the text shows twice that in
                // units of 1024: size 4096 gives 2.0 * 4096 / 1024 = 8. The factor 2.0 makes the
                // whole calculation floating point, so the doubling can't overflow an int.
                text += std::to_string(platform::Round(2.0 * t.size / 1024.0));
                break;
            }
        }
        return text;
    }
    return "No valid filter ID: " + std::to_string(t.kind);
}

std::vector<FilterEntry> ParseFilter(std::string_view filter) {
    std::vector<FilterEntry> entries;
    if (filter.empty()) {
        entries.push_back({LanguageText(kTextAnyFile), "*.qld"});
        return entries;
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto bar = filter.find('|', start);
        // Empty parts are kept, because descriptions and masks are paired by position; dropping
        // one would shift every pair after it.
        parts.emplace_back(filter.substr(start, bar == std::string_view::npos ? bar : bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    // Written as i + 1 < size so that a lone last part is left over for the next step.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
        entries.push_back({parts[i], parts[i + 1]});
    // A description without a mask matches all files. The empty part after a closing bar, as in
    // "Text|*.txt|", is no entry and is dropped.
    if (parts.size() % 2 == 1 && !parts.back().empty()) entries.push_back({parts.back(), "*.*"});
    return entries;
}

std::vector<std::string> SplitMasks(std::string_view mask) {
    std::vector<std::string> patterns;
    std::size_t start = 0;
    // start may equal the size after a trailing separator. substr then gives an empty view, which
    // the pattern test skips.
    while (start <= mask.size()) {
        const auto end = mask.find_first_of(";|", start);
        const std::string pattern =
            trim(mask.substr(start, end == std::string_view::npos ? end : end - start));
        // Only neighbours are compared: "*.a;*.a;*.b;*.a" gives "*.a", "*.b", "*.a".
        // ListMeasurementFiles removes the double file names that such a repeat produces.
        if (!pattern.empty() && (patterns.empty() || patterns.back() != pattern))
            patterns.push_back(pattern);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return patterns;
}

namespace {

// Whether `text` is a list of file patterns ("*.TXT", "*.qld *.QLD", "*.a;*.b"): every part holds
// a wild card.
bool isPatternList(std::string_view text) {
    // Stays false for empty text or bare separators, so a description ending in "()" keeps its
    // parentheses.
    bool any = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find_first_of(" ;,", start);
        const std::string_view part =
            text.substr(start, end == std::string_view::npos ? end : end - start);
        if (!part.empty()) {
            // One word without a wild card is enough to refuse the list, so a remark such as "(old
            // *.txt)" stays in the description.
            if (part.find_first_of("*?") == std::string_view::npos) return false;
            any = true;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return any;
}

} // namespace

std::string DialogFilterName(std::string_view description,
                             const std::vector<std::string>& patterns) {
    std::string name = trim(description);
    if (!name.empty() && name.back() == ')') {
        const auto open = name.rfind('(');
        // The length leaves out both parentheses: "Text (*.TXT)" has 12 characters with "(" at 5,
        // so 12 - 5 - 2 = 5 characters from position 6 give "*.TXT". The name ends in ")", so a
        // found "(" lies before it and the subtraction can't go below zero.
        if (open != std::string::npos &&
            isPatternList(std::string_view(name).substr(open + 1, name.size() - open - 2)))
            name = trim(std::string_view(name).substr(0, open));
    }
    std::string list;
    for (const std::string& p : patterns)
        list += (list.empty() ? "" : " ") + p;
    if (list.empty()) return name;
    // An empty description leaves just the patterns in parentheses, without a leading blank.
    return name.empty() ? "(" + list + ")" : name + " (" + list + ")";
}

std::string FilterWithQLD(std::string_view filter) {
    std::string all = LanguageText(kTextAnyFile) + "|*.qld";
    // Needed before the loop, since ParseFilter answers an empty filter with "*.qld", which would
    // then be added a second time.
    if (filter.empty()) return all;
    // Only patterns that start with "*." join the first entry. With "Text|*.txt;a?.dat" its mask
    // becomes "*.qld;*.txt", while the given filter follows unchanged at the end.
    for (const FilterEntry& entry : ParseFilter(filter))
        for (const std::string& pattern : SplitMasks(entry.mask))
            if (pattern.rfind("*.", 0) == 0) all += ";" + pattern;
    // The two entries put in front are the ones kQldFilterEntries counts, so that constant must
    // follow any change here.
    return all + "|ZOR " + LanguageText(kTextZorFiles) + "|*.QLD|" + std::string(filter);
}

std::string FileContentDescription(const std::string& path) {
    const auto words = [](const ContentRow& row) {
        std::string text = LanguageText(row.text);
        if (row.secondText != 0) text.append(1, ' ').append(LanguageText(row.secondText));
        return text;
    };
    // Stays empty for a file that isn't a measurement file or whose header can't be read, and the
    // function then falls through to the empty result.
    std::optional<std::int32_t> dataType;
    if (isMeasurementFile(path)) {
        // The old form is recognised first, because the two header layouts need different readers.
        const auto header = hasOldHeader(path) ? readOldHeader(path) : readHeader(path);
        if (header) dataType = header->DataType;
    } else {
        const int kind = FindModeEX(path);
        for (const ContentRow& row : kFileKindWords)
            if (row.key == kind) return words(row);
    }
    if (dataType)
        for (const ContentRow& row : kDataTypeWords)
            if (row.key == *dataType) return words(row);
    return {};
}

bool CheckByName(const std::string& path, const FileKindTest& test) {
    // Projects are listed by their mask alone.
    if (!isMeasurementFile(path) || test.kind == kFileKindProject) return true;
    // An exception from reading or converting rejects this one file, so the loop in
    // ListMeasurementFiles goes on with the next.
    try {
        if (hasOldHeader(path)) {
            const auto old = readOldHeader(path);
            return old && HeaderFitsKind(*old, test);
        }
        const auto header = readHeader(path);
        return header && HeaderFitsKind(*header, test);
    } catch (...) {
        ReportError("CheckByName: " + path);
        return false;
    }
}

std::vector<std::string> ListMeasurementFiles(const std::string& folder, std::string_view mask,
                                              const FileKindTest& test) {
    std::vector<std::string> names;
    // Two patterns can match the same file, for instance "*.qld" and "*.QLD" where the file system
    // ignores case. A name is entered before CheckByName runs, so a refused file isn't opened
    // again for the next pattern.
    std::set<std::string> seen;
    const std::string base = platform::IncludeTrailingPathDelimiter(folder);
    for (const std::string& pattern : SplitMasks(mask))
        for (const std::string& name : platform::FindFiles(folder, pattern))
            if (seen.insert(name).second && CheckByName(base + name, test)) names.push_back(name);
    return names;
}

std::vector<std::string> ProjectSummary(const TPro& project) {
    std::vector<std::string> lines;
    lines.push_back(LanguageText(706) + ": " + project.GetName());
    lines.push_back(LanguageText(863) + ": " + project.GetLocation());
    lines.push_back(LanguageText(677) + " " + platform::DateTimeToStr(project.GetCreated()));
    for (int n = 0; n < project.GetInfoLineCount(); ++n)
        lines.push_back(project.GetInfoLine(n));
    lines.emplace_back();
    const auto count = static_cast<std::size_t>(project.GetLSCount());
    // Six speakers are listed in full without dots; with seven, the first six are followed by the
    // dots.
    for (std::size_t i = 0; i < std::min(count, kSummarySpeakers); ++i) {
        const int s = static_cast<int>(i);
        std::string line = project.GetLSName(s);
        if (project.GetLSMemo(s) != project.GetLSName(s)) line += ", " + project.GetLSMemo(s);
        lines.push_back(line);
    }
    if (count > kSummarySpeakers) lines.emplace_back(".....");
    return lines;
}

// okAllowed starts as true and is cleared on the two measurement-file paths that end in a refusal:
// an unreadable header and one that doesn't fit the kind.
FileSelection DescribeSelection(const std::string& path, const FileKindTest& test, TPro& project) {
    FileSelection s;
    if (isMeasurementFile(path)) {
        const auto header = readHeader(path);
        if (!header) {
            ShowTraceMessage(LanguageText(kTextReadFailed), path, MessageIcon::Stop);
            ReportError("Loading Fileinfo from: " + path);
            s.okAllowed = false;
            return s;
        }
        s.header = *header;
        // The path stored in the header gives way to the one selected, so the first information
        // line names the file actually picked.
        s.header.FilePath.Set(path);
        const bool old = hasOldHeader(path);
        if (!old && HeaderFitsKind(s.header, test)) {
            DescribeMeasurementFile(s.lines, s.header);
            return s;
        }
        // A current header that didn't fit leaves this empty and goes on to the refusal below. An
        // old one that can't be converted takes the same way, with a log entry.
        const auto converted = old ? readOldHeader(path) : std::nullopt;
        if (old && !converted) ReportError("Read file from V1.15 from: " + path);
        if (converted && HeaderFitsKind(*converted, test)) {
            // Replaces the header read in the current layout, whose fields mean nothing for an old
            // file. The path has to be set again because the assignment overwrote it.
            s.header = *converted;
            s.header.FilePath.Set(path);
            s.converted = true;
            ShowTraceMessage(LanguageText(603) + "\r" + LanguageText(80) + "\r" + LanguageText(81),
                             LanguageText(604), MessageIcon::Information);
            DescribeMeasurementFile(s.lines, s.header);
            return s;
        }
        s.lines.push_back(LanguageText(kTextNotFitting));
        s.okAllowed = false;
        return s;
    }
    if (test.kind == kFileKindProject) {
        // Loads into the caller's object, so it should be one kept for previews rather than a
        // project still in use.
        if (project.LoadFromFile(path))
            s.lines = ProjectSummary(project);
        else
            s.lines.push_back(LanguageText(kTextNoMeasurement));
        return s;
    }
    // A file of another type can still be chosen; the memo only says that it holds no measurement.
    s.lines.push_back(LanguageText(kTextNoMeasurement));
    return s;
}

} // namespace quorvel
