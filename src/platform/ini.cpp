/*
 * Keeps ini settings as a list of text lines and serves them through a cached copy of the file.
 * Parse sorts the lines into headers, entries and others and keeps the text of each, so that
 * Serialize can give untouched lines back. Reads first refresh the copy if the file's bytes have
 * changed. A write becomes an operation that commit runs on a freshly read document under the
 * locks, so changes made by others in the meantime survive. Between BeginUpdate and EndUpdate
 * operations also act on the copy at once and reach the file together at the end.
 */
#include "platform/ini.h"

#include "platform/number_format.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quorvel::platform {

namespace {

// A stray carriage return (a line break doubled by some editor) counts as a blank.
constexpr bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The result is a view into the argument's characters, so it must not outlive them.
std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

constexpr bool isQuote(char c) {
    return c == '"' || c == '\'';
}

bool enclosedInQuotes(std::string_view s) {
    // The length test keeps a lone quote from counting as both ends of a pair.
    return s.size() >= 2 && isQuote(s.front()) && s.front() == s.back();
}

// A value as the reader sees it: trimmed, then without one pair of enclosing quotes.
std::string readValue(std::string_view raw) {
    std::string_view value = trimBlanks(raw);
    // Just one pair goes: ""x"" becomes "x" with its inner quotes kept, which encodeValue relies
    // on.
    if (enclosedInQuotes(value)) value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// ---------------------------------------------------------------------------------------------
// Encodings

// Text to store: UTF-8 as it is; a byte that is no part of valid UTF-8 is taken as Windows-1252
// (the program's 8-bit text), so that the file stays valid UTF-8 and is never read back as
// Windows-1252 as a whole.
std::string asUtf8(std::string_view s) {
    if (IsValidUtf8(s)) return std::string(s);
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        // A length of 0 marks a byte that starts no valid sequence. That byte alone is converted,
        // for example E9 to C3 A9, and the scan goes on with the next one.
        const std::size_t len = Utf8SequenceLength(s, i);
        if (len > 0) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out += Cp1252ToUtf8(s.substr(i, 1));
            ++i;
        }
    }
    return out;
}

// Unpaired surrogates become U+FFFD, and an odd byte at the end is dropped because the loop needs
// two bytes for a unit.
std::string utf16LeToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto unit = [&](std::size_t i) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t u = unit(i);
        // The bound makes sure that a whole second unit is there before it is read.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            const char16_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
                // = 0x1F600.
                AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                                    (static_cast<char32_t>(low) - 0xDC00));
                i += 2;
                continue;
            }
        }
        AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t{0xFFFD} : char32_t{u});
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Names

// A name as it is looked up: trimmed, in UTF-8.
std::string lookupName(std::string_view raw) {
    return asUtf8(trimBlanks(raw));
}

// Names as they are stored, or nothing when the name cannot stand on a line of its own.
std::optional<std::string> sectionName(std::string_view raw) {
    std::string name = lookupName(raw);
    // A "]" would end the header early when it is read back, and a line break would split it. The
    // explicit length 4 makes the zero character part of the set.
    if (name.empty() || name.find_first_of(std::string_view("]\r\n\0", 4)) != std::string::npos)
        return std::nullopt;
    return name;
}

std::optional<std::string> keyName(std::string_view raw) {
    std::string name = lookupName(raw);
    // classify would take a line starting with ";" or "[" for something other than an entry, and
    // would cut the key at the first "=".
    if (name.empty() || name.front() == ';' || name.front() == '[' ||
        name.find_first_of(std::string_view("=\r\n\0", 4)) != std::string::npos)
        return std::nullopt;
    return name;
}

// The value as it is written after "=".
std::string encodeValue(std::string_view raw) {
    std::string value = asUtf8(raw);
    // An entry has to stay on one line, so breaks and zero characters turn into blanks. This comes
    // before the quote test, since a blank made here at either end needs quotes too.
    for (char& c : value)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    // readValue would trim outer blanks and strip an enclosing pair of quotes. An added pair
    // protects both: "x" in quotes is written as ""x"" and reads back with its own quotes.
    const bool needsQuotes = !value.empty() && (isBlank(value.front()) || isBlank(value.back()) ||
                                                enclosedInQuotes(value));
    return needsQuotes ? "\"" + value + "\"" : value;
}

// ---------------------------------------------------------------------------------------------
// Numbers

std::optional<std::uint64_t> parseDigits(std::string_view digits, int base) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // The digits must use up the whole text: "12a" and an empty text give nothing, as does a
    // number beyond 64 bits.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

} // namespace

// Takes an optional sign, then decimal digits or hexadecimal ones behind "$" or "0x". Blanks
// around the text are ignored; anything else left over, or a value that does not fit, gives
// nothing.
std::optional<std::int32_t> ParseIniInteger(std::string_view text) {
    std::string_view s = trimBlanks(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    bool hex = false;
    if (!s.empty() && s.front() == '$') {
        hex = true;
        s.remove_prefix(1);
    } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        hex = true;
        s.remove_prefix(2);
    }
    // One sign at most, and it stands before the prefix: "-$10" is -16, while "+-5" and "$-1" are
    // refused.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
    const auto magnitude = parseDigits(s, hex ? 16 : 10);
    if (!magnitude) return std::nullopt;
    if (hex) {
        // Hexadecimal covers the full 32 bits: $FFFFFFFF is -1.
        if (*magnitude > 0xFFFFFFFFull) return std::nullopt;
        auto bits = static_cast<std::uint32_t>(*magnitude);
        // Negation in unsigned arithmetic wraps round without overflow, so "-$FFFFFFFF" gives 1.
        if (negative) bits = 0u - bits;
        return static_cast<std::int32_t>(bits);
    }
    // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not.
    const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    if (*magnitude > limit) return std::nullopt;
    // Negated in 64 bits, because 2147483648 has no positive counterpart in 32.
    const auto value = static_cast<std::int64_t>(*magnitude);
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::optional<double> ParseIniFloat(std::string_view text) {
    // Older installations wrote the locale's decimal comma.
    double value = 0;
    if (!TryStrToFloatDecimalComma(text, value)) return std::nullopt;
    return value;
}

std::string FormatIniFloat(double value) {
    // These values are dealt with first, since the layout below expects a mantissa of digits and
    // an exponent.
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return std::signbit(value) ? "-0" : "0";

    // Shortest digits that read back exactly, then laid out in general format.
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = sci.find('e');
    std::string_view mantissa = sci.substr(0, e);
    // The exponent text carries a sign and at least two digits, such as "+03", which atoi reads as
    // 3.
    const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    std::string sign;
    if (mantissa.front() == '-') {
        sign = "-";
        mantissa.remove_prefix(1);
    }
    // The digits without their point; the value is then d.ddd times ten to the exponent. 1500
    // arrives as 1.5e+03 and leaves the digits "15" and exponent 3.
    std::string digits;
    for (const char c : mantissa)
        if (c != '.') digits.push_back(c);

    std::string out = sign;
    // Plain notation for exponents from -5 to 14, the E form outside that range.
    if (exponent >= -5 && exponent < 15) {
        if (exponent < 0) {
            out += "0.";
            // 0.00012 has the digits "12" and exponent -4, so three zeros go between the point and
            // the digits.
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            // Number of digits before the point. For 1500 it is 4, so "15" is filled up with two
            // zeros; for 12.5 it is 2, so "125" is split into "12" and "5".
            const auto whole = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= whole) {
                out += digits;
                out.append(whole - digits.size(), '0');
            } else {
                out += digits.substr(0, whole);
                out += '.';
                out += digits.substr(whole);
            }
        }
    } else {
        // One digit stands before the point, and the point is left out when no more follow:
        // 1.5E20, but 1E-7.
        out += digits.substr(0, 1);
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'E';
        out += std::to_string(exponent);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// IniDocument

IniDocument::Line IniDocument::classify(std::string text) {
    Line line;
    // A view into text, which is why text may be moved into the line only after name and value
    // have been copied out.
    const std::string_view body = trimBlanks(text);
    if (!body.empty() && body.front() == '[') {
        line.kind = Kind::Section;
        const std::size_t close = body.find(']');
        // Without a closing bracket the rest of the line is the name. What follows a bracket is
        // not part of the name but stays in the line's text.
        line.name = std::string(trimBlanks(
            body.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
    } else if (!body.empty() && body.front() != ';') {
        // The first "=" divides, so "a=b=c" is key "a" with value "b=c". A line with no "=" or
        // with nothing before it is no entry, yet its text is kept.
        const std::size_t eq = body.find('=');
        if (eq != std::string_view::npos) {
            const std::string_view key = trimBlanks(body.substr(0, eq));
            if (!key.empty()) {
                line.kind = Kind::Entry;
                line.name = std::string(key);
                line.value = readValue(body.substr(eq + 1));
            }
        }
    }
    line.text = std::move(text);
    return line;
}

IniDocument IniDocument::Parse(std::string_view bytes) {
    IniDocument doc;
    std::string text;
    // A mark at the start decides the encoding. Without one, bytes that are valid UTF-8 are taken
    // as such and the rest as Windows-1252. The lines are held in UTF-8 whatever the source was,
    // and Serialize writes them so.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        doc.byteOrderMark_ = true;
        bytes.remove_prefix(3);
        text = IsValidUtf8(bytes) ? std::string(bytes) : Cp1252ToUtf8(bytes);
    } else if (bytes.substr(0, 2) == "\xFF\xFE") {
        text = utf16LeToUtf8(bytes.substr(2));
        // A second mark inside is kept as the one mark a written file carries, so that writing
        // and reading again gives the same text.
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            text.erase(0, 3);
            doc.byteOrderMark_ = true;
        }
    } else if (IsValidUtf8(bytes)) {
        text = std::string(bytes);
    } else {
        text = Cp1252ToUtf8(bytes);
    }

    // The first line break sets the style for the whole document; Serialize uses it for each line,
    // so mixed breaks become uniform on writing.
    const std::size_t firstBreak = text.find('\n');
    if (firstBreak != std::string::npos && firstBreak > 0 && text[firstBreak - 1] == '\r')
        doc.lineBreak_ = "\r\n";

    std::size_t pos = 0;
    // A break at the very end starts no further line: "a\n" gives one line, "a\n\nb" gives three.
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::size_t stop = end;
        // Takes off just one carriage return. A doubled one stays in the line's text, where
        // trimBlanks passes over it.
        if (stop > pos && text[stop - 1] == '\r') --stop;
        doc.lines_.push_back(classify(text.substr(pos, stop - pos)));
        pos = end + 1;
    }
    return doc;
}

std::string IniDocument::Serialize() const {
    std::string out;
    if (byteOrderMark_) out = "\xEF\xBB\xBF";
    // The last line gets a break as well, even if the file that was read ended without one.
    for (const Line& line : lines_) {
        out += line.text;
        out += lineBreak_;
    }
    return out;
}

// Calls visit(lineIndex) for every entry line in every part of the section.
template <typename Visit>
void IniDocument::forEachEntry(std::string_view section, Visit visit) const {
    // Entries above the first header belong to no section and are not visited. The visitor gets
    // indexes into lines_, so it must not add or remove lines during the walk.
    bool inside = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind == Kind::Section)
            inside = EqualsIgnoreCase(line.name, section);
        else if (inside && line.kind == Kind::Entry)
            visit(i);
    }
}

std::optional<std::string> IniDocument::Find(std::string_view section, std::string_view key) const {
    // The parameters are pointed at these local strings below, so the strings have to live until
    // the search is done.
    const std::string sectionText = lookupName(section), keyText = lookupName(key);
    section = sectionText;
    key = keyText;
    std::optional<std::string> found;
    forEachEntry(section, [&](std::size_t i) {
        // With a repeated key the first entry counts; Set and SectionValues follow the same rule.
        if (!found && EqualsIgnoreCase(lines_[i].name, key)) found = lines_[i].value;
    });
    return found;
}

bool IniDocument::SectionExists(std::string_view section) const {
    const std::string sectionText = lookupName(section);
    section = sectionText;
    // A header is enough; the section need not hold any entry.
    for (const Line& line : lines_)
        if (line.kind == Kind::Section && EqualsIgnoreCase(line.name, section)) return true;
    return false;
}

bool IniDocument::ValueExists(std::string_view section, std::string_view key) const {
    return Find(section, key).has_value();
}

std::vector<std::string> IniDocument::Sections() const {
    std::vector<std::string> names;
    for (const Line& line : lines_) {
        if (line.kind != Kind::Section) continue;
        bool seen = false;
        // A section split over several headers is listed once, in the spelling of its first
        // header.
        for (const std::string& name : names)
            seen = seen || EqualsIgnoreCase(name, line.name);
        if (!seen) names.push_back(line.name);
    }
    return names;
}

IniKeyValues IniDocument::SectionValues(std::string_view section) const {
    const std::string sectionText = lookupName(section);
    section = sectionText;
    IniKeyValues pairs;
    forEachEntry(section, [&](std::size_t i) {
        // The return leaves only the visitor, so a repeated key is passed over and the walk goes
        // on.
        for (const auto& pair : pairs)
            if (EqualsIgnoreCase(pair.first, lines_[i].name)) return;
        pairs.emplace_back(lines_[i].name, lines_[i].value);
    });
    return pairs;
}

std::vector<std::string> IniDocument::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    for (auto& pair : SectionValues(section))
        keys.push_back(std::move(pair.first));
    return keys;
}

// Invalid is returned before anything is altered, so a refused call leaves the document as it was.
IniChange IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    const auto sectionOk = sectionName(section);
    const auto keyOk = keyName(key);
    if (!sectionOk || !keyOk) return IniChange::Invalid;
    section = *sectionOk;
    key = *keyOk;
    const std::string encoded = encodeValue(value);
    // The value as it will read back. Comparing with this form lets "a\nb" count as unchanged when
    // the entry already reads "a b".
    const std::string stored = readValue(encoded);

    std::optional<std::size_t> existing;
    forEachEntry(section, [&](std::size_t i) {
        if (!existing && EqualsIgnoreCase(lines_[i].name, key)) existing = i;
    });
    if (existing) {
        Line& line = lines_[*existing];
        if (line.value == stored) return IniChange::Unchanged;
        // The key keeps the spelling it has in the file, but blanks around "=" are not carried
        // over.
        line = classify(line.name + "=" + encoded);
        return IniChange::Changed;
    }

    // Behind the last key of the section's first part, or right behind its header.
    std::optional<std::size_t> insertAt;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind != Kind::Section || !EqualsIgnoreCase(lines_[i].name, section)) continue;
        insertAt = i + 1;
        // Blank lines and comments after the last entry stay behind the new one, so a gap before
        // the next header is preserved.
        for (std::size_t k = i + 1; k < lines_.size() && lines_[k].kind != Kind::Section; ++k)
            if (lines_[k].kind == Kind::Entry) insertAt = k + 1;
        break;
    }
    Line entry = classify(std::string(key) + "=" + encoded);
    if (insertAt) {
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*insertAt), std::move(entry));
        return IniChange::Changed;
    }
    // Sets a new section off with an empty line, unless the document is empty or already ends in a
    // blank line.
    if (!lines_.empty() && !trimBlanks(lines_.back().text).empty()) lines_.push_back(Line{});
    lines_.push_back(classify("[" + std::string(section) + "]"));
    lines_.push_back(std::move(entry));
    return IniChange::Changed;
}

IniChange IniDocument::EraseSection(std::string_view section) {
    const std::string sectionText = lookupName(section);
    section = sectionText;
    // Removes each part of the section from its header up to the next header, comments and blank
    // lines included. Lines above the first header are always kept.
    std::vector<Line> kept;
    kept.reserve(lines_.size());
    bool inside = false, erased = false;
    for (Line& line : lines_) {
        if (line.kind == Kind::Section) inside = EqualsIgnoreCase(line.name, section);
        if (inside)
            erased = true;
        else
            kept.push_back(std::move(line));
    }
    lines_ = std::move(kept);
    return erased ? IniChange::Changed : IniChange::Unchanged;
}

IniChange IniDocument::DeleteKey(std::string_view section, std::string_view key) {
    const std::string sectionText = lookupName(section), keyText = lookupName(key);
    section = sectionText;
    key = keyText;
    // Repeated entries go too; if only the first were removed, Find would then return the next
    // one.
    std::vector<std::size_t> doomed;
    forEachEntry(section, [&](std::size_t i) {
        if (EqualsIgnoreCase(lines_[i].name, key)) doomed.push_back(i);
    });
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*it));
    return doomed.empty() ? IniChange::Unchanged : IniChange::Changed;
}

// ---------------------------------------------------------------------------------------------
// IniFile

namespace {

// Serialises the read-modify-replace cycles of this process.
std::mutex& writeMutex() {
    // One mutex shared by the IniFile objects of the process, whatever their paths; mutex_ guards
    // a single object only.
    static std::mutex m;
    return m;
}

} // namespace

IniFile::IniFile(std::string_view path) : path_(NativePath(path)) {}

IniFile::~IniFile() {
    if (updateDepth_ > 0) {
        // However deeply updates are nested, a depth of 1 makes this one EndUpdate commit the
        // pending operations.
        updateDepth_ = 1;
        EndUpdate();
    }
}

// The caller must hold mutex_, as this replaces the cached copy even for a const read. If the file
// is missing or cannot be read, the copy is an empty document and reads give their defaults.
void IniFile::refresh() const {
    if (cacheValid_ && updateDepth_ > 0) return; // pending writes live in the copy
    // The file is read on every call and compared byte for byte with the copy, so a change by
    // anyone is seen; only a changed file is parsed again.
    std::string bytes;
    std::error_code error;
    const FileReadResult result = ReadFileBytes(path_, bytes, error);
    // The result is compared as well as the bytes, because a missing file and an empty one both
    // yield no bytes.
    if (cacheValid_ && result == cachedResult_ && bytes == cachedBytes_) return;
    cache_ = result == FileReadResult::Ok ? IniDocument::Parse(bytes) : IniDocument();
    cachedResult_ = result;
    cachedBytes_ = std::move(bytes);
    cacheValid_ = true;
}

// Called with mutex_ held. The two further locks are taken before the file is read and last until
// it has been replaced, so no other commit in this process can slip in between.
bool IniFile::commit(const std::vector<Operation>& operations) {
    const std::lock_guard writeLock(writeMutex());
    const FolderLock folderLock(ExtractFileDir(path_));

    // Always start from the file as it is now: another object or process may have written.
    std::string current;
    std::error_code error;
    const FileReadResult result = ReadFileBytes(path_, current, error);
    if (result == FileReadResult::Failed) {
        // Never replace a file we could not read: its content would be lost.
        error_ = error;
        cacheValid_ = false;
        return false;
    }
    // The copy takes on the file's present state before any operation runs. Should the write fail,
    // it still shows what was read from the disk and not the changes that never got there.
    cache_ = result == FileReadResult::Ok ? IniDocument::Parse(current) : IniDocument();
    cachedResult_ = result;
    cachedBytes_ = std::move(current);
    cacheValid_ = true;
    IniDocument doc = cache_;
    bool changed = false;
    // The operation stands on the left of "||" so that it runs even after an earlier one has
    // changed something.
    for (const Operation& operation : operations)
        changed = (operation(doc) == IniChange::Changed) || changed;
    // Without a change the file is not written at all, and a missing file is not created.
    if (!changed) {
        error_.clear();
        return true;
    }
    std::string bytes = doc.Serialize();
    if (!WriteFileAtomic(path_, bytes, error)) {
        error_ = error;
        return false;
    }
    error_.clear();
    // The copy and its bytes now match what was written, so the next refresh need not parse unless
    // someone else changes the file.
    cache_ = std::move(doc);
    cachedResult_ = FileReadResult::Ok;
    cachedBytes_ = std::move(bytes);
    cacheValid_ = true;
    return true;
}

// During an update, true means that the operation was accepted, not that it has been written; the
// result of the write comes from EndUpdate.
bool IniFile::apply(Operation operation) {
    const std::lock_guard lock(mutex_);
    if (updateDepth_ > 0) {
        refresh();
        // Run on the copy so that reads see it at once, and queued to run again on the file's
        // content at the end. An operation that changes nothing here is queued too, since the file
        // may differ by then.
        if (operation(cache_) == IniChange::Invalid) return false;
        pending_.push_back(std::move(operation));
        return true;
    }
    // Names that cannot be stored fail before the file is touched.
    IniDocument probe;
    // Whether the names can be stored does not depend on the content, so an empty document gives
    // the answer and is thrown away.
    if (operation(probe) == IniChange::Invalid) return false;
    return commit({std::move(operation)});
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    const std::lock_guard lock(mutex_);
    refresh();
    auto value = cache_.Find(section, key);
    // A key with an empty value counts as found and gives an empty text, not the default.
    return value ? std::move(*value) : std::string(defaultValue);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t defaultValue) const {
    const std::lock_guard lock(mutex_);
    refresh();
    const auto text = cache_.Find(section, key);
    if (!text) return defaultValue;
    // Text that is no number, or one out of range, gives the default just like a missing key.
    return ParseIniInteger(*text).value_or(defaultValue);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    // Any number but 0 is true. Words such as "true" do not parse and give the default.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

double IniFile::ReadFloat(std::string_view section, std::string_view key,
                          double defaultValue) const {
    const std::lock_guard lock(mutex_);
    refresh();
    const auto text = cache_.Find(section, key);
    if (!text) return defaultValue;
    return ParseIniFloat(*text).value_or(defaultValue);
}

bool IniFile::SectionExists(std::string_view section) const {
    const std::lock_guard lock(mutex_);
    refresh();
    return cache_.SectionExists(section);
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
    const std::lock_guard lock(mutex_);
    refresh();
    return cache_.ValueExists(section, key);
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
    const std::lock_guard lock(mutex_);
    refresh();
    return cache_.Keys(section);
}

std::vector<std::string> IniFile::ReadSections() const {
    const std::lock_guard lock(mutex_);
    refresh();
    return cache_.Sections();
}

IniKeyValues IniFile::ReadSectionValues(std::string_view section) const {
    const std::lock_guard lock(mutex_);
    refresh();
    return cache_.SectionValues(section);
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // The lambda owns copies of the texts, because in an update it runs again at EndUpdate, when
    // the caller's views may be gone.
    return apply([s = std::string(section), k = std::string(key),
                  v = std::string(value)](IniDocument& doc) { return doc.Set(s, k, v); });
}

bool IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    return WriteString(section, key, std::to_string(value));
}

bool IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
}

bool IniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
    return WriteString(section, key, FormatIniFloat(value));
}

bool IniFile::EraseSection(std::string_view section) {
    // A section that is not there counts as success, since only Invalid or a failed commit makes
    // apply return false.
    return apply([s = std::string(section)](IniDocument& doc) { return doc.EraseSection(s); });
}

bool IniFile::DeleteKey(std::string_view section, std::string_view key) {
    return apply([s = std::string(section), k = std::string(key)](IniDocument& doc) {
        return doc.DeleteKey(s, k);
    });
}

void IniFile::BeginUpdate() {
    const std::lock_guard lock(mutex_);
    // Only the outermost call reads the file. The depth is already raised when refresh runs, so
    // the copy must be marked invalid or refresh would return at once.
    if (updateDepth_++ == 0) {
        cacheValid_ = false; // start the copy from the file as it is now
        refresh();
    }
}

bool IniFile::EndUpdate() {
    const std::lock_guard lock(mutex_);
    // A call without a matching BeginUpdate does nothing, and inner calls only lower the depth;
    // the outermost one writes.
    if (updateDepth_ == 0) return true;
    if (--updateDepth_ > 0) return true;
    // Taken out of the object before the commit, so the next update starts with an empty queue
    // whether or not the write succeeds.
    std::vector<Operation> operations = std::move(pending_);
    pending_.clear();
    // The copy holds changes that are not in the file yet, so it may no longer serve reads outside
    // an update.
    cacheValid_ = false;
    if (operations.empty()) return true;
    return commit(operations);
}

// Set by a failed commit and cleared by a successful one. Refused names and failed reads outside
// commit leave it as it was.
std::error_code IniFile::LastError() const {
    const std::lock_guard lock(mutex_);
    return error_;
}

} // namespace quorvel::platform
