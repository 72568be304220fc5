/*
 * Builds crash report text, keeps a log of such reports and turns them into XML. TLogItem numbers
 * and aligns fields into sections; TLogFile cuts a log into reports, each held with CRLF breaks
 * and three breaks at its end, and finds fields and sections in them by text layout. Tables and
 * later sections are located by their position after the first table, so their order and the blank
 * lines between them are part of the format. ReportXML reads a report back through the Get methods
 * and fills a tree of TXMLItem, which GetXMLText wraps into one document.
 */
#include "crash/report_text.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "crash/crash_codecs.h"

namespace quorvel::crash {

namespace {

constexpr const char* kCrLf = "\r\n";
// Between two reports in a log: the end of the last line and three empty lines. Load splits at
// this text, so a report that contains it is cut there.
const std::string kFourBreaks = "\r\n\r\n\r\n\r\n";
// The end of each report held in memory. GetText adds one more break after it, which gives the
// four that Load looks for.
const std::string kThreeBreaks = "\r\n\r\n\r\n";

// Splits at CRLF pairs, so text from elsewhere goes through NormaliseLineBreaks first. The result
// has at least one line: "" gives one empty line, and "a\r\n" gives "a" and "". JoinLines over all
// the lines restores the text.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find(kCrLf, start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
}

// Joins the lines from `from` up to but not including `to`, with no break after the last. A `to`
// beyond the end is cut back, and an empty range gives an empty text.
std::string JoinLines(const std::vector<std::string>& lines, std::size_t from = 0,
                      std::size_t to = std::string::npos) {
    std::string text;
    to = std::min(to, lines.size());
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) text += kCrLf;
        text += lines[i];
    }
    return text;
}

std::string TrimLeft(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first);
}

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// An empty line counts as blank too; a tab does not.
bool IsBlank(const std::string& s) {
    return s.find_first_not_of(' ') == std::string::npos;
}

// An empty line is not a rule, because callers use empty lines to mark the end of a section or
// table.
bool IsRule(const std::string& line) {
    return !line.empty() && line.find_first_not_of('-') == std::string::npos;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// The search goes on behind the inserted text, so a replacement is not itself searched again.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A line is a section title when its first ":" is its last character and the next line is a rule.
bool IsSectionTitle(const std::vector<std::string>& lines, std::size_t i) {
    // One "-" is enough for the rule, because AddHeader writes a single one and GetText needs to
    // recognise the section before it draws the full width.
    return i + 1 < lines.size() && !lines[i].empty() && lines[i].back() == ':' &&
           StartsWith(lines[i + 1], "-");
}

// A field line: two blanks and a non-blank fourth character ("  2.8 ...").
bool IsFieldLine(const std::string& line) {
    // Continuation lines of a value are indented further than two blanks, and this test is what
    // tells them from the next field.
    return line.size() >= 4 && line[0] == ' ' && line[1] == ' ' && line[2] != ' ' && line[3] != ' ';
}

} // namespace

// A CRLF pair, a lone CR and a lone LF each become one CRLF: "a\r\nb\rc\nd" gives four lines. The
// rest of the code searches for CRLF alone and depends on this.
std::string NormaliseLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += kCrLf;
            // The LF of a pair is skipped here, otherwise it would count as a second break.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += kCrLf;
        } else {
            out += c;
        }
    }
    return out;
}

// Prepares a value for a field whose ": " stands at colonColumn. A value of one line is stored
// unchanged. In a longer one the further lines are indented to start under the first: with the
// colon at column 13 they get 15 blanks.
std::string EncodeFieldValue(const std::string& value, std::size_t colonColumn) {
    if (value.find_first_of("\r\n") == std::string::npos) return value;
    std::string text = NormaliseLineBreaks(value);
    // A ": " inside the value would look like the colon that separates label and value.
    // DecodeStoredValue and XMLFieldValue turn ":_" back.
    ReplaceAll(text, ": ", ":_");
    auto lines = SplitLines(text);
    const std::string indent(colonColumn + 2, ' ');
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // An empty line would end the field and its section for every reader of the report, so a
        // "." holds its place.
        if (IsBlank(lines[i])) lines[i] = ".";
        if (i > 0) lines[i] = indent + lines[i];
    }
    return JoinLines(lines);
}

// ---------------------------------------------------------------------------------------------
// TLogItem

TLogItem::TLogItem(int firstSection) : firstSection_(firstSection), section_(firstSection) {}

// Numbering starts again from the value given to the constructor, so the same object can build
// another text with the same section numbers.
void TLogItem::Clear() {
    section_ = firstSection_;
    field_ = 0;
    text_.clear();
}

void TLogItem::AddHeader(const std::string& title) {
    // The number is raised before use: an item made with firstSection 0 gives its first section
    // the number 1. Field numbers start again in each section.
    ++section_;
    field_ = 0;
    if (!text_.empty()) text_ += "\r\n\r\n";
    // The underline is a single "-" for now, since its width depends on the fields still to come.
    // GetText draws it.
    text_ += title + ":\r\n-";
}

void TLogItem::AddField(const std::string& label, const std::string& value, bool shown) {
    // A hidden field still uses up its number, so a field keeps its number whatever is shown: with
    // 2.3 hidden, the next one is still 2.4. Readers look fields up by these numbers.
    ++field_;
    if (!shown) return;
    const std::string head =
        "  " + std::to_string(section_) + "." + std::to_string(field_) + " " + label;
    // The length of the head is the column of the colon, which sets the indent of further lines.
    // GetText may later move the colon and these lines together.
    text_ += kCrLf + head + ": " + EncodeFieldValue(value, head.size());
}

// Works on a copy of the lines in three passes and leaves text_ as it is, so fields can be added
// afterwards and the text fetched again.
std::string TLogItem::GetText() const {
    auto lines = SplitLines(text_);
    // 1. Sections without a field go, with their underline and the empty line after them.
    for (std::size_t i = 0; i < lines.size();) {
        const auto& line = lines[i];
        const bool title = !line.empty() && line.find(':') == line.size() - 1;
        // AddHeader writes a title and an underline, so the third line is the first field if there
        // is one. An empty third line, or none, means a section without fields.
        if (title && (i + 2 >= lines.size() || lines[i + 2].empty())) {
            std::size_t count = std::min<std::size_t>(3, lines.size() - i);
            if (count == 3 && !lines[i + 2].empty()) count = 2;
            lines.erase(lines.begin() + i, lines.begin() + i + count);
            // After the erase the next section stands at the same index, so the index must not
            // move on.
            continue;
        }
        ++i;
    }
    // Removing the last section leaves the empty line that stood before it.
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    // 2. and 3. Align each section's ": " and draw its underline.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (!(IsSectionTitle(lines, i))) continue;
        const std::size_t first = i + 2;
        std::size_t end = first;
        while (end < lines.size() && !lines[end].empty())
            ++end;
        // The column is the rightmost ": " of the section's fields. With "  2.1 ID: 5" and "  2.2
        // Version: 7" the colons are at 8 and 13, so the first line gets five blanks before its
        // colon.
        std::size_t column = 0;
        for (std::size_t k = first; k < end; ++k)
            if (IsFieldLine(lines[k])) column = std::max(column, lines[k].find(": "));
        std::size_t shift = 0;
        for (std::size_t k = first; k < end; ++k) {
            const auto at = IsFieldLine(lines[k]) ? lines[k].find(": ") : std::string::npos;
            if (at != std::string::npos) {
                shift = column - at;
                lines[k].insert(at, shift, ' ');
            } else {
                // A continuation line moves by the same amount as the field above it, so it stays
                // under the start of the value. This is why shift lives outside the loop.
                lines[k].insert(0, shift, ' ');
            }
        }
        // The underline is as long as the longest line of the section, title included, measured
        // after the colons have moved.
        std::size_t longest = lines[i].size();
        for (std::size_t k = first; k < end; ++k)
            longest = std::max(longest, lines[k].size());
        lines[i + 1] = std::string(longest, '-');
        i = end;
    }
    return JoinLines(lines);
}

// ---------------------------------------------------------------------------------------------
// TXMLItem

std::string XMLEscape(const std::string& value) {
    std::string out;
    for (unsigned char c : value) {
        // Bytes outside printable ASCII and the five XML special characters become decimal
        // references of at least three digits: "&" gives "&#038;". Line breaks are escaped as
        // well, so a written element keeps to one line. The longest code, "&#255;", takes seven
        // bytes with its terminator and fits the buffer.
        if (c < 32 || c >= 127 || c == '"' || c == '&' || c == '\'' || c == '<' || c == '>') {
            char code[8];
            std::snprintf(code, sizeof code, "&#%03u;", static_cast<unsigned>(c));
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

TXMLItem::TXMLItem(std::string name) : name_(std::move(name)) {}

// The parent owns the child. The returned pointer stays valid while more children are added,
// because the list holds pointers and not the items themselves; ReportXML keeps such pointers
// while it fills the tree.
TXMLItem* TXMLItem::AddChild(const std::string& name) {
    children_.push_back(std::make_unique<TXMLItem>(name));
    children_.back()->parent_ = this;
    return children_.back().get();
}

// Attributes are kept as finished text in the order of the calls. The value is escaped here, the
// name is written as given.
void TXMLItem::AddAttribute(const std::string& name, const std::string& value) {
    attributes_ += " " + name + "=\"" + XMLEscape(value) + "\"";
}

// Writes the element and its children recursively, two blanks deeper for each level. An element
// without children closes itself.
void TXMLItem::Write(std::string& out, const std::string& indent) const {
    out += indent + "<" + name_ + attributes_;
    if (children_.empty()) {
        out += "/>\r\n";
        return;
    }
    out += ">\r\n";
    for (const auto& child : children_)
        child->Write(out, indent + "  ");
    out += indent + "</" + name_ + ">\r\n";
}

std::string TXMLItem::GetXML() const {
    std::string out;
    Write(out, "");
    return out;
}

// ---------------------------------------------------------------------------------------------
// TLogFile: loading and saving

TLogFile::TLogFile(const std::filesystem::path& file, bool readOnly) : file_(file) {
    std::error_code ec;
    // A missing file gives an empty log, so the first report can create it. A file that exists but
    // cannot be opened or read throws instead, so that a later Save does not replace its reports
    // with an empty log.
    if (!std::filesystem::exists(file, ec)) return;
    // Binary mode leaves the line breaks as stored; Load brings them to one form.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot open the log file \"" + file.string() + "\".");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("Cannot read the log file \"" + file.string() + "\".");
    Load(std::move(text));
}

TLogFile TLogFile::FromText(const std::string& text) {
    TLogFile log;
    log.Load(text);
    return log;
}

namespace {

// Looks for a line that starts with "|" directly under a rule, the top of a table. Load uses this
// to tell a report from other text.
bool HoldsTable(const std::string& report) {
    for (auto at = report.find("\r\n|"); at != std::string::npos;
         at = report.find("\r\n|", at + 1)) {
        const auto lineStart = report.rfind(kCrLf, at == 0 ? 0 : at - 1);
        const std::size_t begin = lineStart == std::string::npos ? 0 : lineStart + 2;
        // An empty line above the "|" makes begin equal to at, so it does not count.
        if (begin < at && IsRule(report.substr(begin, at - begin))) return true;
    }
    return false;
}

} // namespace

// Replaces the held reports with those found in the text. Pieces without a table are dropped, so
// they are missing from the file after the next Save.
void TLogFile::Load(std::string text) {
    reports_.clear();
    text = NormaliseLineBreaks(text);
    // The last report may lack the full separator, as at the end of a cut file. Adding it lets the
    // loop treat every report alike.
    if (text.size() < kFourBreaks.size() ||
        text.compare(text.size() - kFourBreaks.size(), kFourBreaks.size(), kFourBreaks) != 0)
        text += kFourBreaks;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Blank lines between reports belong to neither.
        while (text.compare(pos, 2, kCrLf) == 0)
            pos += 2;
        if (pos >= text.size()) break;
        const auto end = text.find(kFourBreaks, pos);
        if (end == std::string::npos) break;
        // The separator is cut off and three breaks are put back, the form in which AddReport
        // stores its reports too.
        std::string piece = text.substr(pos, end - pos) + kThreeBreaks;
        pos = end + kFourBreaks.size();
        if (HoldsTable(piece)) reports_.push_back(std::move(piece));
    }
}

// Appends a report, after dropping the oldest ones so that at most `maximum` remain with the new
// one; -1 sets no limit. With five reports and a maximum of 3, the first three go and two stay. A
// maximum of 0 still keeps the new report.
void TLogFile::AddReport(const std::string& text, int maximum) {
    if (maximum != -1) {
        const std::size_t keep = maximum > 0 ? static_cast<std::size_t>(maximum - 1) : 0;
        if (reports_.size() > keep) reports_.erase(reports_.begin(), reports_.end() - keep);
    }
    std::string report = NormaliseLineBreaks(text);
    // Breaks at the end of the given text are removed first, so the stored report ends in exactly
    // three however the caller ended it.
    while (report.size() >= 2 && report.compare(report.size() - 2, 2, kCrLf) == 0)
        report.resize(report.size() - 2);
    reports_.push_back(report + kThreeBreaks);
}

std::string TLogFile::GetText() const {
    std::string text;
    for (const auto& r : reports_)
        text += r + kCrLf;
    return text;
}

void TLogFile::Save() const {
    std::string text = GetText();
    const std::size_t n = text.size();
    if (n >= 10 && text.compare(n - 10, 10, "\r\n" + kFourBreaks) == 0) text.resize(n - 2);
    // The text goes to a temporary file beside the log, which then takes the log's name. If
    // writing fails, the exception comes before the rename and the old log is still there.
    const auto temporary = file_.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // The flush brings out write errors before the rename. The inner block ends right after it
        // because the stream must be closed by then; Windows does not rename a file that is open
        // this way.
        if (!out.flush())
            throw std::runtime_error("Cannot write the log file \"" + file_.string() + "\".");
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file_, ec);
    if (ec) throw std::runtime_error("Cannot write the log file \"" + file_.string() + "\".");
}

// ---------------------------------------------------------------------------------------------
// Fields

namespace {

// Where a field's value lies in a report. A valueStart of npos means that the field was not found.
// The offsets hold until the report text is changed.
struct FieldSpan {
    std::size_t valueStart = std::string::npos; // offset of the value in the report
    std::size_t valueEnd = 0;                   // end of its last line
    std::size_t lineStart = 0;                  // start of the field line
    std::size_t colon = 0;                      // column of its ": "
};

FieldSpan LocateField(const std::string& report, const std::string& field) {
    FieldSpan span;
    // The blank after the number keeps "2.1" from matching "2.10", and the break with two blanks
    // before it ties the match to the start of a line.
    const auto at = report.find("\r\n  " + field + " ");
    if (at == std::string::npos) return span;
    span.lineStart = at + 2;
    const auto lineEnd = report.find(kCrLf, span.lineStart);
    const auto colon = report.find(": ", span.lineStart);
    // The colon has to be on the field's own line; one found further down belongs to another
    // field.
    if (colon == std::string::npos || (lineEnd != std::string::npos && colon > lineEnd))
        return span;
    span.colon = colon - span.lineStart;
    span.valueStart = colon + 2;
    std::size_t end = lineEnd == std::string::npos ? report.size() : lineEnd;
    // Continuation lines: not empty, and not the next field line.
    while (end < report.size()) {
        const std::size_t next = end + 2;
        auto nextEnd = report.find(kCrLf, next);
        if (nextEnd == std::string::npos) nextEnd = report.size();
        const std::string line = report.substr(next, nextEnd - next);
        if (line.empty() || IsFieldLine(line)) break;
        end = nextEnd;
    }
    span.valueEnd = end;
    return span;
}

// Undoes EncodeFieldValue: the indent goes, ":_" becomes ": " again and a "." that stood for an
// empty line becomes a blank. The final Trim takes off blanks and breaks around the whole value.
std::string DecodeStoredValue(const std::string& stored) {
    auto lines = SplitLines(stored);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = TrimLeft(lines[i]);
        ReplaceAll(line, ":_", ": ");
        if (!line.empty() && line.front() == '.') line.front() = ' ';
        if (!line.empty() && line.back() == '.' && i + 1 < lines.size()) line.back() = ' ';
        lines[i] = line;
    }
    return Trim(JoinLines(lines));
}

} // namespace

// An index out of range and a missing field both give an empty text, the same as an empty value.
std::string TLogFile::GetFieldValue(const std::string& field, int index) const {
    if (index < 0 || index >= GetReportCount()) return {};
    const auto& report = reports_[index];
    const auto span = LocateField(report, field);
    if (span.valueStart == std::string::npos) return {};
    return DecodeStoredValue(report.substr(span.valueStart, span.valueEnd - span.valueStart));
}

// Replaces the value of a field in the held report, or adds the field if its section has others.
// An index out of range or a section without a known field changes nothing. The file changes with
// the next Save.
void TLogFile::SetFieldValue(const std::string& field, const std::string& value, int index,
                             const std::string& label) {
    if (index < 0 || index >= GetReportCount()) return;
    auto& report = reports_[index];
    const auto span = LocateField(report, field);
    if (span.valueStart != std::string::npos) {
        // The label and colon stay in place, so further lines are indented to the column the field
        // already has.
        report.replace(span.valueStart, span.valueEnd - span.valueStart,
                       EncodeFieldValue(value, span.colon));
        return;
    }
    // A missing field joins its section after the section's last line, as wide as its fields.
    const auto dot = field.find('.');
    if (dot == std::string::npos) return;
    const std::string section = field.substr(0, dot);
    FieldSpan last;
    // Field numbers 1 to 19 are tried, and the field that ends furthest down in the text is taken,
    // not the one with the highest number. Added fields may stand out of order.
    for (int f = 1; f <= 19; ++f) {
        const auto s = LocateField(report, section + "." + std::to_string(f));
        if (s.valueStart != std::string::npos && s.valueEnd >= last.valueEnd) last = s;
    }
    if (last.valueStart == std::string::npos) return;
    std::string head = "  " + field + " " + label;
    // Pads the label so that the new colon lines up with the others: "  2.9 Note" has 10
    // characters and gets three blanks if they stand at column 13. A longer label is left as it
    // is.
    if (head.size() < last.colon) head.resize(last.colon, ' ');
    report.insert(last.valueEnd, kCrLf + head + ": " + EncodeFieldValue(value, head.size()));
}

// Gives the index of the last report in which at least one of the fields has its value, or -1.
// Fields and values are paired by position, and a surplus in either list is ignored. Reports are
// appended, so the last match is the newest.
int TLogFile::FindReport(const std::vector<std::string>& fields,
                         const std::vector<std::string>& values) const {
    int found = -1;
    for (int r = 0; r < GetReportCount(); ++r) {
        for (std::size_t f = 0; f < fields.size() && f < values.size(); ++f) {
            const auto span = LocateField(reports_[r], fields[f]);
            if (span.valueStart == std::string::npos) continue;
            // The value is encoded with the colon column of this report, as the indent of further
            // lines differs between reports. The comparison covers the length of the encoded
            // value.
            const std::string encoded = EncodeFieldValue(values[f], span.colon);
            if (reports_[r].compare(span.valueStart, encoded.size(), encoded) == 0) {
                found = r;
                break;
            }
        }
    }
    return found;
}

// ---------------------------------------------------------------------------------------------
// Sections

namespace {

// Index of the opening rule of the first table, or npos.
std::size_t FirstTable(const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (IsRule(lines[i]) && StartsWith(lines[i + 1], "|")) return i;
    return std::string::npos;
}

// The closing rule of the table that opens at `rule`: a rule line followed by an empty line.
std::size_t TableEnd(const std::vector<std::string>& lines, std::size_t rule) {
    // Rules inside a table are followed by a row, so the empty line, or the end of the text, marks
    // the closing one.
    for (std::size_t i = rule + 1; i < lines.size(); ++i)
        if (IsRule(lines[i]) && (i + 1 >= lines.size() || lines[i + 1].empty())) return i;
    return std::string::npos;
}

// The n-th section title (1-based) after line `from`.
std::size_t NthTitleAfter(const std::vector<std::string>& lines, std::size_t from, int n) {
    // The count includes the line `from` itself, so callers pass the line after a table's opening
    // rule. Titles are counted and their words are not looked at.
    for (std::size_t i = from; i < lines.size(); ++i)
        if (IsSectionTitle(lines, i) && --n == 0) return i;
    return std::string::npos;
}

// The lines under a section title's rule, up to the next empty line.
std::string ParagraphUnderTitle(const std::vector<std::string>& lines, std::size_t title) {
    // Must come first: npos + 2 would wrap around to a valid line.
    if (title == std::string::npos) return {};
    std::size_t end = title + 2;
    while (end < lines.size() && !lines[end].empty())
        ++end;
    return JoinLines(lines, title + 2, end);
}

} // namespace

std::string TLogFile::GetVersion(int index) const {
    if (index < 0 || index >= GetReportCount()) return {};
    const auto& r = reports_[index];
    // The version is what follows the first ten characters of the first line. A shorter line gives
    // an empty version, which sorts below "5.0", so the report is read by the rules of the oldest
    // ones.
    const std::string first = r.substr(0, r.find(kCrLf));
    return first.size() > 10 ? first.substr(10) : std::string();
}

std::string TLogFile::GetGeneralText(int index) const {
    if (index < 0 || index >= GetReportCount()) return {};
    const auto lines = SplitLines(reports_[index]);
    const auto table = FirstTable(lines);
    if (table == std::string::npos || table == 0) return {};
    return Trim(JoinLines(lines, 0, table - 1));
}

std::string TLogFile::GetCallStackText(int index) const {
    if (index < 0 || index >= GetReportCount()) return {};
    const auto lines = SplitLines(reports_[index]);
    const auto table = FirstTable(lines);
    if (table == std::string::npos) return {};
    const auto end = TableEnd(lines, table);
    if (end == std::string::npos) return {};
    // From the opening to the closing rule, both included. The title is not part of it, unlike in
    // TableAfterFirst; BodyRows counts rules and takes either form.
    return JoinLines(lines, table, end + 1);
}

namespace {

// The table under the n-th section title after the first table: from its title to its closing
// rule.
std::string TableAfterFirst(const std::vector<std::string>& lines, int n) {
    const auto table = FirstTable(lines);
    if (table == std::string::npos) return {};
    const auto title = NthTitleAfter(lines, table + 1, n);
    // The section at this position may hold something other than a table, and then the result is
    // empty. The rule under the title serves as the opening rule of the table.
    if (title == std::string::npos || title + 2 >= lines.size() ||
        !StartsWith(lines[title + 2], "|"))
        return {};
    const auto end = TableEnd(lines, title + 1);
    if (end == std::string::npos) return {};
    return JoinLines(lines, title, end + 1);
}

} // namespace

std::string TLogFile::GetModulesText(int index) const {
    if (index < 0 || index >= GetReportCount()) return {};
    return TableAfterFirst(SplitLines(reports_[index]), 1);
}

std::string TLogFile::GetProcessesText(int index) const {
    // Reports before 6.0 are treated as having no process list, so the second title is not taken
    // for one. GetAssemblerText follows the same rule.
    if (index < 0 || index >= GetReportCount() || GetVersion(index) < "6.0") return {};
    return TableAfterFirst(SplitLines(reports_[index]), 2);
}

std::string TLogFile::GetAssemblerText(int index) const {
    if (index < 0 || index >= GetReportCount() || GetVersion(index) < "6.0") return {};
    const auto lines = SplitLines(reports_[index]);
    const auto table = FirstTable(lines);
    if (table == std::string::npos) return {};
    return ParagraphUnderTitle(lines, NthTitleAfter(lines, table + 1, 3));
}

std::string TLogFile::GetCPUText(int index) const {
    if (index < 0 || index >= GetReportCount()) return {};
    const auto lines = SplitLines(reports_[index]);
    const auto table = FirstTable(lines);
    if (table == std::string::npos) return {};
    // The number of gaps between paragraphs to pass, counted from the first table: four from 6.0
    // on, after the call stack, modules, processes and assembler, and two in earlier reports.
    // Several empty lines in a row count as one gap.
    int runs = GetVersion(index) < "6.0" ? 2 : 4;
    std::size_t i = table;
    while (i < lines.size() && runs > 0) {
        if (lines[i].empty()) {
            while (i < lines.size() && lines[i].empty())
                ++i;
            --runs;
        } else {
            ++i;
        }
    }
    // Two paragraphs: the registers and the stack and memory dump.
    std::size_t end = i;
    for (int paragraph = 0; paragraph < 2 && end < lines.size(); ++paragraph) {
        while (end < lines.size() && !lines[end].empty())
            ++end;
        if (paragraph == 0)
            while (end < lines.size() && lines[end].empty())
                ++end;
    }
    const std::string text = JoinLines(lines, i, end);
    // Reports of 32-bit programs name EAX first, of 64-bit programs RAX.
    return text.find("AX: ") != std::string::npos ? Trim(text) : std::string();
}

std::string TLogFile::GetReproduceText(int index) const {
    if (index < 0 || index >= GetReportCount() || GetVersion(index) >= "5.0") return {};
    const auto lines = SplitLines(reports_[index]);
    // After the third table, the third section title.
    std::size_t table = FirstTable(lines);
    // Steps from the first table to the third, going on behind each closing rule. If a table is
    // missing, the position becomes npos and the result is empty.
    for (int t = 1; t < 3 && table != std::string::npos; ++t) {
        const auto end = TableEnd(lines, table);
        if (end == std::string::npos) return {};
        table = std::string::npos;
        for (std::size_t i = end + 1; i + 1 < lines.size(); ++i)
            if (IsRule(lines[i]) && StartsWith(lines[i + 1], "|")) {
                table = i;
                break;
            }
    }
    if (table == std::string::npos) return {};
    return ParagraphUnderTitle(lines, NthTitleAfter(lines, table + 1, 3));
}

// ---------------------------------------------------------------------------------------------
// XML

namespace {

// "| a | b |" gives "a" and "b". A cell ends at a bar, so text after the last bar is dropped, and
// a line that does not start with a bar gives no cells.
std::vector<std::string> Cells(const std::string& row) {
    std::vector<std::string> cells;
    if (row.size() < 2 || row.front() != '|') return cells;
    std::size_t start = 1;
    for (auto bar = row.find('|', start); bar != std::string::npos; bar = row.find('|', start)) {
        cells.push_back(Trim(row.substr(start, bar - start)));
        start = bar + 1;
    }
    return cells;
}

// The body rows of a table text (title and rules included): the rows between the rule under the
// header and the closing rule.
std::vector<std::string> BodyRows(const std::string& tableText) {
    const auto lines = SplitLines(tableText);
    std::vector<std::size_t> rules;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (IsRule(lines[i])) rules.push_back(i);
    if (rules.size() < 3) return {};
    return {lines.begin() + rules[rules.size() - 2] + 1, lines.begin() + rules.back()};
}

// Differs from DecodeStoredValue: one empty line at the start and one at the end are dropped,
// those between stay, and dots within a line are kept.
std::string XMLFieldValue(const std::vector<std::string>& stored) {
    std::vector<std::string> lines;
    for (const auto& l : stored) {
        std::string line = TrimLeft(l);
        ReplaceAll(line, ":_", ": ");
        lines.push_back(line);
    }
    if (lines.size() > 1 && lines.front() == ".") lines.erase(lines.begin());
    if (lines.size() > 1 && lines.back() == ".") lines.pop_back();
    for (auto& line : lines)
        if (line == ".") line.clear();
    return JoinLines(lines);
}

// Tells a decrypted name from the random bytes that a wrong password gives. An empty text passes,
// since a procedure need not have a class.
bool PlainName(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '@';
    });
}

std::string DecryptName(const std::string& base64, const CipherKey& key) {
    std::string bytes = Base64DecodeText(base64);
    // Decrypts in place, with the same buffer as input and output. Zero bytes at the end are then
    // removed from the name.
    TEADecryptBuffer(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                     reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size(), key);
    while (!bytes.empty() && bytes.back() == '\0')
        bytes.pop_back();
    return bytes;
}

void AddGeneral(TXMLItem& parent, const std::string& general) {
    auto* element = parent.AddChild("General");
    const auto lines = SplitLines(general);
    TXMLItem* group = nullptr;
    std::string title;
    // The first two lines of the general text come before the first section and are passed over.
    for (std::size_t i = 2; i < lines.size(); ++i) {
        if (IsSectionTitle(lines, i)) {
            title = lines[i].substr(0, lines[i].size() - 1);
            group = nullptr;
            ++i;
            continue;
        }
        if (!IsFieldLine(lines[i])) continue;
        const std::string& line = lines[i];
        const auto space = line.find(' ', 2);
        const auto colon = line.find(": ");
        if (space == std::string::npos || colon == std::string::npos || colon < space) continue;
        const std::string id = line.substr(2, space - 2);
        // A group is made with its first field, because its ID is the section part of the field's
        // number: "2.8" gives "2". A title without fields leaves no group.
        if (group == nullptr) {
            group = element->AddChild("Group");
            group->AddAttribute("ID", id.substr(0, id.find('.')));
            group->AddAttribute("Label", title);
        }
        std::vector<std::string> stored = {line.substr(colon + 2)};
        // Collects the further lines of the value and moves the index past them. `line` still
        // refers to the field's own line, so its label can be read afterwards.
        while (i + 1 < lines.size() && !lines[i + 1].empty() && !IsFieldLine(lines[i + 1]))
            stored.push_back(lines[++i]);
        auto* item = group->AddChild("Line");
        item->AddAttribute("ID", id);
        item->AddAttribute("Label", Trim(line.substr(space + 1, colon - space - 1)));
        item->AddAttribute("Value", XMLFieldValue(stored));
    }
}

} // namespace

// Builds the tree for one report, section by section. The parts come from the Get methods, so an
// index out of range or a missing section leaves elements without content instead of failing.
std::unique_ptr<TXMLItem> TLogFile::ReportXML(int index) const {
    const std::string version = GetVersion(index);
    auto log = std::make_unique<TXMLItem>("Log");
    log->AddAttribute("Version", version);
    AddGeneral(*log, GetGeneralText(index));

    // Call stack with its thread groups.
    auto* stack = log->AddChild("CallStack");
    TXMLItem* current = nullptr;
    // In reports before 5.0 the first rows belong to the failing thread without a heading of their
    // own, so its element is made in advance.
    if (version < "5.0") {
        current = stack->AddChild("ExceptionThread");
    }
    bool topLevel = false;
    bool first = current == nullptr;
    const bool decrypt = !password_.empty();
    const CipherKey key = decrypt ? CipherKeyFromPassPhrase(password_) : CipherKey{};
    for (const auto& row : BodyRows(GetCallStackText(index))) {
        const std::string inner = row.size() >= 2 ? row.substr(1, row.size() - 2) : std::string();
        if (IsRule(inner)) continue;
        // A blank row ends a chain of threads. The next heading then starts a new one directly
        // under CallStack.
        if (IsBlank(inner)) {
            topLevel = true;
            continue;
        }
        auto cells = Cells(row);
        // A row of fewer than six cells is a thread heading. The first is the failing thread, one
        // after a blank row is another running thread, and any other goes inside the thread above
        // it as its caller.
        if (cells.size() < 6) {
            if (cells.empty() || cells[0].empty()) continue;
            TXMLItem* owner = stack;
            std::string name = "CallingThread";
            if (first) {
                name = "ExceptionThread";
            } else if (topLevel) {
                name = "RunningThread";
            } else if (current != nullptr) {
                owner = current;
            }
            first = false;
            topLevel = false;
            current = owner->AddChild(name);
            const auto colon = cells[0].find(": ");
            std::vector<std::string> pieces;
            // The heading's details follow its ": " and are parted by ";". "ID=12; Priority=0;
            // Class=W; Main" gives ID 12, Priority 0 and Class W, and the fourth piece makes
            // MainThread "True".
            std::string rest = colon == std::string::npos ? "" : cells[0].substr(colon + 2);
            for (std::size_t start = 0;;) {
                const auto semi = rest.find(';', start);
                pieces.push_back(Trim(rest.substr(start, semi - start)));
                if (semi == std::string::npos) break;
                start = semi + 1;
            }
            auto after = [&](std::size_t k) {
                if (k >= pieces.size()) return std::string();
                const auto eq = pieces[k].find('=');
                return eq == std::string::npos ? pieces[k] : pieces[k].substr(eq + 1);
            };
            current->AddAttribute("ID", after(0));
            current->AddAttribute("Priority", after(1));
            if (pieces.size() > 2) current->AddAttribute("Class", after(2));
            current->AddAttribute("MainThread", pieces.size() > 3 ? "True" : "False");
            continue;
        }
        // References into the cells: a successful decryption below replaces the text that the
        // attributes are then written from.
        std::string& unit = cells[2];
        std::string& klass = cells[3];
        std::string& procedure = cells[4];
        // A leading "?" marks encrypted names. The second character of the unit selects the
        // ending, "p" for .pas and others for .cpp, when the name has none.
        if (decrypt && unit.size() > 2 && unit[0] == '?') {
            std::string u = DecryptName(unit.substr(2), key);
            std::string p = DecryptName(procedure.size() > 1 ? procedure.substr(1) : "", key);
            std::string c = DecryptName(klass.size() > 1 ? klass.substr(1) : "", key);
            // The decrypted procedure may carry its class: "TMain.Run" gives the class "TMain" and
            // the procedure "Run".
            if (const auto dot = p.find('.'); dot != std::string::npos) {
                c = p.substr(0, dot);
                p = p.substr(dot + 1);
            }
            if (u.find('.') == std::string::npos) u += unit[1] == 'p' ? ".pas" : ".cpp";
            // All three are taken over together or not at all, so with a wrong password the row
            // keeps its encrypted text.
            if (PlainName(u) && PlainName(p) && PlainName(c)) {
                unit = u;
                klass = c;
                procedure = p;
            }
        }
        if (!procedure.empty() && procedure[0] == '@') procedure[0] = '_';
        auto* line = (current != nullptr ? current : stack)->AddChild("Line");
        line->AddAttribute("Address", cells[0]);
        line->AddAttribute("Module", cells[1]);
        line->AddAttribute("Unit", unit);
        line->AddAttribute("Class", klass);
        line->AddAttribute("Procedure", procedure);
        // The last cell holds the line number and, in brackets, the offset: "120[4]" gives Number
        // 120 and Offset 4. Without a bracket the whole cell is the number and the offset is
        // empty.
        const auto bracket = cells[5].find('[');
        line->AddAttribute("Number", Trim(cells[5].substr(0, bracket)));
        std::string offset;
        if (bracket != std::string::npos) {
            offset = cells[5].substr(bracket + 1);
            offset = offset.substr(0, offset.find(']'));
        }
        line->AddAttribute("Offset", offset);
    }

    auto* modules = log->AddChild("Modules");
    for (const auto& row : BodyRows(GetModulesText(index))) {
        const auto c = Cells(row);
        // Rows have six cells, or seven when a modification date stands before the path. The path
        // is therefore read from the end.
        if (c.size() != 6 && c.size() != 7) continue;
        auto* m = modules->AddChild("Module");
        const bool modified = c.size() == 7;
        m->AddAttribute("Handle", c[0]);
        m->AddAttribute("Name", c[1]);
        m->AddAttribute("Description", c[2]);
        m->AddAttribute("Version", c[3]);
        m->AddAttribute("Size", c[4]);
        if (modified) m->AddAttribute("Modified", c[5]);
        m->AddAttribute("Path", c.back());
    }
    auto* processes = log->AddChild("Processes");
    static const char* processNames[] = {"ID",     "Name",     "Description", "Version",
                                         "Memory", "Priority", "Threads",     "Path"};
    for (const auto& row : BodyRows(GetProcessesText(index))) {
        const auto c = Cells(row);
        if (c.size() != 8) continue;
        auto* p = processes->AddChild("Process");
        for (std::size_t k = 0; k < 8; ++k)
            p->AddAttribute(processNames[k], c[k]);
    }
    auto* assembler = log->AddChild("Assembler");
    for (const auto& line : SplitLines(GetAssemblerText(index))) {
        if (line.empty()) continue;
        auto* l = assembler->AddChild("Line");
        if (line[0] == ';') {
            l->AddAttribute("Address", "");
            l->AddAttribute("Command", "");
            l->AddAttribute("Comment", Trim(line.substr(1)));
            continue;
        }
        // The address has 8 digits in reports of 32-bit programs, 16 in those of 64-bit ones.
        const std::size_t blank = std::min(line.find(' '), line.size());
        // Two characters are skipped between address and command. In "00401000  push ebp ; x" the
        // blank is at 8 and the command starts at 10; text after the ";" is the comment.
        const std::string body = blank + 2 < line.size() ? line.substr(blank + 2) : std::string();
        const auto semi = body.find(';');
        l->AddAttribute("Address", line.substr(0, blank));
        l->AddAttribute("Command", Trim(body.substr(0, semi)));
        l->AddAttribute("Comment", semi == std::string::npos ? "" : Trim(body.substr(semi + 1)));
    }
    auto* cpu = log->AddChild("CPU");
    const auto cpuLines = SplitLines(GetCPUText(index));
    // The smallest complete section has a title, a rule, one register line, an empty line, and the
    // heading and rule of the dump.
    if (cpuLines.size() >= 6) {
        auto* registers = cpu->AddChild("Registers");
        // Register lines hold "NAME: value" columns up to the empty line; the dump follows its
        // heading and rule.
        std::size_t k = 2;
        std::vector<std::pair<std::string, std::string>> values;
        for (; k < cpuLines.size() && !cpuLines[k].empty(); ++k) {
            const std::string& line = cpuLines[k];
            for (std::size_t at = line.find(':'); at != std::string::npos;
                 at = line.find(':', at + 1)) {
                // The name reaches back from the colon to the blank before it. In "EAX: 00000001
                // EDI: 00000002" the value ends at the three blanks at column 13, and the search
                // for the next colon goes on from there.
                const std::size_t nameStart = line.rfind(' ', at);
                const std::string name =
                    line.substr(nameStart == std::string::npos ? 0 : nameStart + 1,
                                at - (nameStart == std::string::npos ? 0 : nameStart + 1));
                std::size_t valueStart = line.find_first_not_of(' ', at + 1);
                if (valueStart == std::string::npos) break;
                // A missing value is "????" and blanks up to the next column.
                const std::size_t valueEnd = std::min(line.find("   ", valueStart), line.size());
                values.emplace_back(name, Trim(line.substr(valueStart, valueEnd - valueStart)));
                // At the end of the line the position is set one short of it, so that the loop's
                // at + 1 stays within the text and finds nothing more.
                at = valueEnd == line.size() ? line.size() - 1 : valueEnd;
            }
        }
        // Stored 32-bit reports keep their attribute order: A, B, C, D, DI, SI, SP, IP.
        if (!values.empty() && values.front().first == "EAX") {
            static const std::vector<std::string> order = {"EAX", "EBX", "ECX", "EDX",
                                                           "EDI", "ESI", "ESP", "EIP"};
            // Names that are not in the list compare as last and keep their order among
            // themselves, which is why the sort has to be stable.
            std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) {
                return std::find(order.begin(), order.end(), a.first) <
                       std::find(order.begin(), order.end(), b.first);
            });
        }
        for (const auto& [n, v] : values)
            if (!v.empty() && v.find('?') == std::string::npos) registers->AddAttribute(n, v);
        auto* stackDump = cpu->AddChild("Stack");
        auto* memory = cpu->AddChild("MemoryDump");
        // k stands at the empty line after the registers; three lines on, past the heading and its
        // rule, the dump begins.
        for (k += 3; k < cpuLines.size(); ++k) {
            const std::string& line = cpuLines[k];
            const auto first = line.find(": ");
            // Each dump line holds a stack entry and a memory entry, parted by three blanks. The
            // second ": " is searched behind that gap, and a line lacking one of the three marks
            // is skipped.
            const auto gap = line.find("   ", first == std::string::npos ? 0 : first);
            const auto second = line.find(": ", gap == std::string::npos ? 0 : gap);
            if (first == std::string::npos || gap == std::string::npos ||
                second == std::string::npos)
                continue;
            auto* s = stackDump->AddChild("Line");
            s->AddAttribute("Address", line.substr(0, first));
            s->AddAttribute("Value", Trim(line.substr(first + 2, gap - first - 2)));
            auto* m = memory->AddChild("Line");
            m->AddAttribute("Address", Trim(line.substr(gap + 3, second - gap - 3)));
            const std::string rest = line.substr(second + 2);
            m->AddAttribute("Bytes", rest.substr(0, std::min<std::size_t>(47, rest.size())));
            // The characters start at column 49 of the memory entry. A shorter line gives an empty
            // text, since substr throws when it starts beyond the end.
            m->AddAttribute("Chars", rest.size() >= 49 ? rest.substr(49, 16) : "");
        }
    }
    if (version < "5.0")
        log->AddChild("HoToReproduce")->AddAttribute("Text", GetReproduceText(index));
    return log;
}

std::string TLogFile::GetXMLText() const {
    std::string text = "<Doc>\r\n";
    for (int i = 0; i < GetReportCount(); ++i) {
        const std::string log = ReportXML(i)->GetXML();
        // Each report is written on its own and then moved in by two blanks under Doc. This can go
        // line by line because XMLEscape leaves no raw break inside a value.
        for (const auto& line : SplitLines(log))
            if (!line.empty()) text += "  " + line + kCrLf;
    }
    return text + "</Doc>\r\n";
}

void TLogFile::SaveXMLToFile(const std::filesystem::path& file) const {
    const std::string text = GetXMLText();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Write errors show up at the flush at the latest, so a full disk is reported to the caller.
    if (!out.flush()) throw std::runtime_error("Cannot write \"" + file.string() + "\".");
}

} // namespace quorvel::crash
