/*
 * Turns the registry tree into text and back. SerializeRegistryFile walks the tree depth first,
 * writing a header with the full key path and then that key's values; ParseRegistryFile goes line
 * by line, a header choosing the key that the values after it are put in. The two directions
 * mirror each other: what appendEscaped and serializeKey write must be undone by parseQuoted,
 * parseKeyPath and parseValueLine, so a change on one side needs its match on the other. Nothing
 * is kept between calls, and parsing stops at the first line it cannot understand.
 */
#include "platform/registry_file.h"

#include "platform/text.h"

#include <charconv>
#include <cstdint>
#include <system_error>
#include <utility>

namespace quorvel::platform {

namespace {

// Each line of this text must start with ";". The parser would take another line for a value ahead
// of the first key and refuse the whole file.
constexpr std::string_view kFileComment =
    "; Per-user settings of Quorvel (HKEY_CURRENT_USER), UTF-8 text, rewritten by the program.\n"
    "; [RegistryKeyNode\\Sub key] starts a key; its values follow as \"name\"=text:\"...\", "
    "\"name\"=int:<32-bit decimal>\n"
    "; or \"name\"=binary:<hex bytes>. Escapes: \\\\ \\\" \\n \\r \\t \\xHH in quoted texts, "
    "%HH in key names.\n";

constexpr char kHex[] = "0123456789abcdef";

// The prefix picks the form: byte 0x1F becomes \x1f after a backslash and %1f after a percent
// sign.
void appendHexByte(std::string& out, char prefix, unsigned char b) {
    out.push_back(prefix);
    if (prefix == '\\') out.push_back('x');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
}

// Writes `text` so that every byte survives and the line stays printable UTF-8.
void appendEscaped(std::string& out, std::string_view text, bool keyName) {
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80) {
            // A length of 0 marks a byte that starts no valid sequence. It is escaped alone and
            // the scan moves on by one, so the bytes after it get their own chance.
            const std::size_t len = Utf8SequenceLength(text, i);
            if (len > 0) {
                out.append(text.substr(i, len));
                i += len;
            } else {
                appendHexByte(out, keyName ? '%' : '\\', b);
                ++i;
            }
            continue;
        }
        if (keyName) {
            // A "\" inside a name (only a hand-edited file makes one) is not a separator.
            if (b < 0x20 || b == 0x7F || c == '%' || c == '[' || c == ']' || c == '\\')
                appendHexByte(out, '%', b);
            else
                out.push_back(c);
        } else {
            // A bare quote would end the text early on reading, and a bare newline would split it,
            // because the parser cuts lines before it looks at quotes.
            switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (b < 0x20 || b == 0x7F)
                    appendHexByte(out, '\\', b);
                else
                    out.push_back(c);
            }
        }
        ++i;
    }
}

void appendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    appendEscaped(out, text, false);
    out.push_back('"');
}

// Gives -1 for a character that is no hex digit. Upper case is accepted too, though the writer
// only produces lower case.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Checks the length itself, so callers may pass a position at or past the end. "a5" gives 10 * 16
// + 5 = 165; on failure `out` is left as it was.
bool hexByteAt(std::string_view s, std::size_t pos, char& out) {
    if (pos + 2 > s.size()) return false;
    const int hi = hexDigit(s[pos]), lo = hexDigit(s[pos + 1]);
    if (hi < 0 || lo < 0) return false;
    out = static_cast<char>(hi * 16 + lo);
    return true;
}

// `path` is one buffer shared by the whole recursion and holds the escaped path of `key`, empty
// for the root. Values come before sub-keys, since a value line belongs to the last header above
// it.
void serializeKey(std::string& out, const RegistryKeyNode& key, std::string& path, bool isRoot) {
    // A key that only has sub-keys needs no header, as their paths bring it back on reading. An
    // empty key without sub-keys gets one, or it would be lost.
    if (!key.values.empty() || (!isRoot && key.children.empty())) {
        out += "\n[";
        out += path;
        out += "]\n";
        for (const RegistryValueNode& v : key.values) {
            appendQuoted(out, v.name);
            switch (v.type) {
            case RegistryDataType::String:
                out += "=text:";
                appendQuoted(out, v.data);
                break;
            case RegistryDataType::Integer: {
                // The data is four bytes, lowest first, so the loop starts at the highest: 2C 01
                // 00 00 gives 0x12C, written as 300. Shorter data would be read past its end.
                std::uint32_t bits = 0;
                for (int i = 3; i >= 0; --i)
                    bits = (bits << 8) | static_cast<unsigned char>(v.data[i]);
                out += "=int:";
                out += std::to_string(static_cast<std::int32_t>(bits));
                break;
            }
            case RegistryDataType::Binary:
                out += "=binary:";
                for (std::size_t i = 0; i < v.data.size(); ++i) {
                    if (i > 0) out.push_back(' ');
                    const auto b = static_cast<unsigned char>(v.data[i]);
                    out.push_back(kHex[b >> 4]);
                    out.push_back(kHex[b & 15]);
                }
                break;
            case RegistryDataType::None:
                break;
            }
            out.push_back('\n');
        }
    }
    for (const RegistryKeyNode& child : key.children) {
        // Remembers the length so the child's part can be cut off again: "A" grows to "A\B" for
        // the child and is back at "A" for the next one.
        const std::size_t mark = path.size();
        if (!isRoot) path.push_back('\\');
        appendEscaped(path, child.name, true);
        serializeKey(out, child, path, false);
        path.resize(mark);
    }
}

} // namespace

// The magic has to come first because the parser compares it with the first line. An empty tree
// gives just the magic and the comment.
std::string SerializeRegistryFile(const RegistryKeyNode& root) {
    std::string out(kRegistryFileMagic);
    out.push_back('\n');
    out += kFileComment;
    std::string path;
    serializeKey(out, root, path, true);
    return out;
}

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Reads a quoted, escaped text at the start of `s`; `s` is left behind the closing quote.
bool parseQuoted(std::string_view& s, std::string& out) {
    out.clear();
    if (s.empty() || s.front() != '"') return false;
    std::size_t i = 1;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            s.remove_prefix(i + 1);
            return true;
        }
        if (c != '\\') {
            out.push_back(c);
            ++i;
            continue;
        }
        // A backslash at the very end has nothing to escape.
        if (i + 1 >= s.size()) return false;
        switch (s[i + 1]) {
        case '\\':
            out.push_back('\\');
            break;
        case '"':
            out.push_back('"');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'x': {
            char b = 0;
            if (!hexByteAt(s, i + 2, b)) return false;
            out.push_back(b);
            // Skips the two hex digits; the step shared by all escapes then skips the backslash
            // and the "x", four characters in all.
            i += 2;
            break;
        }
        default:
            return false;
        }
        i += 2;
    }
    // The text ended without a closing quote.
    return false;
}

// Splits at "\" before decoding "%HH", so an encoded backslash (%5C) stays part of a name instead
// of separating two.
bool parseKeyPath(std::string_view inner, RegistryKeyPath& path) {
    path.clear();
    if (inner.empty()) return true; // the root
    std::size_t pos = 0;
    // With "<=" a trailing separator is noticed: for "A\" the second round starts at 2, the size,
    // finds an empty name and refuses the path.
    while (pos <= inner.size()) {
        std::size_t end = inner.find('\\', pos);
        if (end == std::string_view::npos) end = inner.size();
        const std::string_view raw = inner.substr(pos, end - pos);
        if (raw.empty()) return false;
        std::string name;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '%') {
                name.push_back(raw[i]);
                continue;
            }
            char b = 0;
            if (!hexByteAt(raw, i + 1, b)) return false;
            name.push_back(b);
            i += 2;
        }
        path.push_back(std::move(name));
        pos = end + 1;
    }
    return true;
}

bool parseValueLine(std::string_view line, RegistryValueNode& value) {
    if (!parseQuoted(line, value.name)) return false;
    if (line.empty() || line.front() != '=') return false;
    line.remove_prefix(1);
    // The name is already consumed, so this is the colon after the type; later ones, as in
    // "a"=text:"b:c", stay in the data.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view type = line.substr(0, colon);
    std::string_view data = line.substr(colon + 1);
    value.data.clear();
    if (type == "text") {
        value.type = RegistryDataType::String;
        return parseQuoted(data, value.data) && trimmed(data).empty();
    }
    if (type == "int") {
        // Parsing in 64 bits lets 2147483648 be read and then refused by the range check. The end
        // must be reached as well, so "12x" fails, and so does an empty number.
        std::int64_t number = 0;
        const auto [end, ec] = std::from_chars(data.data(), data.data() + data.size(), number);
        if (ec != std::errc() || end != data.data() + data.size() || number < INT32_MIN ||
            number > INT32_MAX)
            return false;
        value.type = RegistryDataType::Integer;
        const auto bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(number));
        // Lowest byte first, the order serializeKey expects: -2 is stored as FE FF FF FF.
        for (int i = 0; i < 4; ++i)
            value.data.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
        return true;
    }
    if (type == "binary") {
        value.type = RegistryDataType::Binary;
        std::size_t i = 0;
        while (i < data.size()) {
            if (data[i] == ' ' || data[i] == '\t') {
                ++i;
                continue;
            }
            char b = 0;
            if (!hexByteAt(data, i, b)) return false;
            // Byte pairs must be separated: "0a ff" is two bytes, "0aff" is refused. No pairs at
            // all gives an empty block.
            if (i + 2 < data.size() && data[i + 2] != ' ' && data[i + 2] != '\t') return false;
            value.data.push_back(b);
            i += 2;
        }
        return true;
    }
    return false;
}

} // namespace

bool ParseRegistryFile(std::string_view bytes, RegistryKeyNode& root) {
    root = RegistryKeyNode{};
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3); // an editor's BOM
    // Blank content counts as an empty registry, so this must come before the check for the magic.
    if (trimmed(bytes).find_first_not_of(" \t\r\n") == std::string_view::npos) return true;
    RegistryKeyNode* current = nullptr;
    bool first = true;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos) end = bytes.size();
        // Trimming also removes a "\r" before the newline, so files with Windows line ends can be
        // read.
        const std::string_view line = trimmed(bytes.substr(pos, end - pos));
        pos = end + 1;
        if (first) {
            first = false;
            // Even a blank line or a comment above the magic makes the file unreadable.
            if (line != kRegistryFileMagic) return false;
            continue;
        }
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            RegistryKeyPath path;
            if (line.back() != ']' || line.size() < 2 ||
                !parseKeyPath(line.substr(1, line.size() - 2), path))
                return false;
            // Taken afresh at each header, so no pointer from before the tree grew is used again.
            current = &EnsureRegistryKey(root, path);
            continue;
        }
        RegistryValueNode value;
        // A value above the first header has no key to go to; root values need a "[]" header.
        if (current == nullptr || !parseValueLine(line, value)) return false;
        // For a repeated name the last line wins, while the first one's place and spelling stay.
        if (RegistryValueNode* existing = current->value(value.name)) {
            existing->type = value.type;
            existing->data = std::move(value.data);
        } else {
            current->values.push_back(std::move(value));
        }
    }
    return true;
}

} // namespace quorvel::platform
