#pragma once

// Ini files with the private-profile semantics the program relies on.
//
// - Section and key names compare without regard to ASCII case; blanks around names and values
//   are ignored; a value may contain "="; a value enclosed in a pair of matching quotes ('...' or
//   "...") is read without them.
// - A missing key, or a value that does not parse as the type asked for, gives the caller's
//   default. Integers are decimal or hexadecimal ("$1F", "0x1F"); booleans are written 1/0 and
//   read as "integer not 0"; doubles are written with "." as decimal separator and read with "."
//   (or "," when that is the only separator, as older installations wrote them).
// - Every write re-reads the file, changes it and replaces it atomically (temporary file +
//   rename) at once, so several objects (and processes) on one file see each other's writes.
//   Lines the program does not know (other sections, comments, odd lines) are kept in place.
// - Files are read as UTF-8 (with or without byte-order mark), as UTF-16 when they start with its
//   byte-order mark, and as Windows-1252 when they are not valid UTF-8; they are written as
//   UTF-8, keeping the file's line breaks (new files get "\n").
// - When the same section appears more than once, its parts are read as one section; when a key
//   appears more than once in a section, the first one counts.
//
// Writes that cannot reach the file (missing folder, no permission, a file that exists but cannot
// be read and so must not be replaced) return false and leave the reason in LastError(); nothing
// here throws.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/paths.h"

namespace quorvel::platform {

// Value conversions of ini texts (also for callers that hold such texts elsewhere).
// Both take the value as read (ParseIni* trims blanks); nothing means "does not parse".
std::optional<std::int32_t> ParseIniInteger(std::string_view text);
std::optional<double> ParseIniFloat(std::string_view text);
// Shortest text that reads back as the same double, in general format: plain digits for
// 1e-5 <= |value| < 1e15 ("0.25", "48000", "-3.5"), else with exponent ("1E-7", "2.5E20");
// "NAN", "INF" and "-INF" for the values that are no numbers (reading them gives the default).
std::string FormatIniFloat(double value);

enum class IniChange {
    Invalid,   // the section or key name cannot be stored (empty, "]" in a section, "=" in a key,
               // a line break); nothing changed
    Unchanged, // the text already said so
    Changed,
};

using IniKeyValues = std::vector<std::pair<std::string, std::string>>;

// The text of an ini file in memory, line by line; what it does not understand it keeps.
class IniDocument {
public:
    // Decodes file bytes (see the encodings above).
    static IniDocument Parse(std::string_view bytes);
    // The file bytes: UTF-8 (with a byte-order mark when the parsed file had one).
    std::string Serialize() const;

    // The value of the key (blanks trimmed, enclosing quotes removed), or nothing.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // Section names in file order, each once, spelled as first found.
    std::vector<std::string> Sections() const;
    // Key names of a section in file order, each once, spelled as first found.
    std::vector<std::string> Keys(std::string_view section) const;
    // Keys with their values, as Keys.
    IniKeyValues SectionValues(std::string_view section) const;

    // Sets the key's value: the existing key keeps its place and spelling; a new key goes
    // behind the section's last key, a new section to the end. Line breaks and NUL characters
    // in the value become blanks; bytes that are no valid UTF-8 are taken as Windows-1252, so
    // the file stays UTF-8. A value that would not read back as written (blanks at its ends,
    // enclosed in quotes) is stored in double quotes, so it does.
    IniChange Set(std::string_view section, std::string_view key, std::string_view value);
    // Removes every part of the section with all its lines (never Invalid: any name that can be
    // found can be removed).
    IniChange EraseSection(std::string_view section);
    // Removes every line of the key in the section (never Invalid).
    IniChange DeleteKey(std::string_view section, std::string_view key);

private:
    enum class Kind : std::uint8_t { Other, Section, Entry };
    struct Line {
        Kind kind = Kind::Other;
        std::string text;  // the line as it stands in the file, without line break
        std::string name;  // section name or key, trimmed
        std::string value; // entry: the value as read
    };
    static Line classify(std::string text);
    template <typename Visit>
    void forEachEntry(std::string_view section, Visit visit) const;

    std::vector<Line> lines_;
    std::string lineBreak_ = "\n";
    bool byteOrderMark_ = false;
};

// An ini file on a path, read and written through the private-profile rules above. Cheap to
// create; thread-safe. Every call reads the file and parses it again only when its bytes
// changed, so reads see every write, also one by another object or process.
class IniFile {
public:
    // `path` may use "\" as separator.
    explicit IniFile(std::string_view path);
    // Writes what a pending BeginUpdate holds.
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    const std::string& FileName() const { return path_; }

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue = {}) const;
    std::int32_t ReadInteger(std::string_view section, std::string_view key,
                             std::int32_t defaultValue) const;
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
    double ReadFloat(std::string_view section, std::string_view key, double defaultValue) const;

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // The key names of a section.
    std::vector<std::string> ReadSection(std::string_view section) const;
    std::vector<std::string> ReadSections() const;
    IniKeyValues ReadSectionValues(std::string_view section) const;

    // True when the file holds the value afterwards; false for names that cannot be stored.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
    bool WriteBool(std::string_view section, std::string_view key, bool value);
    bool WriteFloat(std::string_view section, std::string_view key, double value);
    // True when the section (key) is absent from the file afterwards.
    bool EraseSection(std::string_view section);
    bool DeleteKey(std::string_view section, std::string_view key);

    // Groups many writes (a settings save) into one replacement of the file: between
    // BeginUpdate and the matching EndUpdate, writes change this object's copy only and are
    // replayed onto the file as it is then, in one atomic replace, by EndUpdate (which returns
    // whether that succeeded). Calls nest; reads in between see the pending writes.
    void BeginUpdate();
    bool EndUpdate();

    // Why the last failed write failed (cleared by a successful one).
    std::error_code LastError() const;

private:
    using Operation = std::function<IniChange(IniDocument&)>;
    void refresh() const;
    bool apply(Operation operation);
    bool commit(const std::vector<Operation>& operations);

    std::string path_;
    mutable std::mutex mutex_;
    mutable IniDocument cache_;
    mutable FileReadResult cachedResult_ = FileReadResult::Missing;
    mutable std::string cachedBytes_;
    mutable bool cacheValid_ = false;
    mutable std::error_code error_;
    int updateDepth_ = 0;
    std::vector<Operation> pending_;
};

} // namespace quorvel::platform
