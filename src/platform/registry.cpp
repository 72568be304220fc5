/*
 * Keeps a tree of keys and typed values in step with a text file and serves it through Registry
 * objects. A Registry holds only a root, a path and flags; its calls look the key up again in the
 * one shared Store, under the Store's mutex. Before an answer the Store rereads the file and
 * parses it if its bytes differ from those last seen. A change is tried on a copy of the tree,
 * repeated on the newest state under a folder lock, written out, and only then becomes the tree. A
 * file that cannot be parsed is renamed, or blocks saving if that fails.
 */
#include "platform/registry.h"

#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <system_error>
#include <utility>

namespace quorvel::platform {

namespace {

// ---------------------------------------------------------------------------------------------
// The tree

struct Value {
    std::string name;
    RegistryDataType type = RegistryDataType::None;
    // A floating-point number has no type of its own: WriteFloat stores it as Binary with 8 bytes.
    std::string data; // raw bytes; integers as 4 bytes little-endian
};

// Keys hold their children by value, so inserting or erasing a child can move its siblings and
// leaves pointers and references to them dangling.
struct Key {
    std::string name;
    std::vector<Value> values; // in the order first written
    std::vector<Key> children; // sorted without regard to case

    Key* child(std::string_view wanted) {
        for (Key& k : children)
            if (EqualsIgnoreCase(k.name, wanted)) return &k;
        return nullptr;
    }
    // The cast is sound because the other overload only reads; it is non-const merely to hand out
    // a mutable pointer.
    const Key* child(std::string_view wanted) const {
        return const_cast<Key*>(this)->child(wanted);
    }
    // Finds the child or inserts it before the first sibling with a greater lower-case name:
    // "beta" goes between "Alpha" and "Gamma". An existing child keeps its spelling. The reference
    // lasts until the next insertion or removal among these children.
    Key& ensureChild(std::string_view wanted) {
        if (Key* existing = child(wanted)) return *existing;
        const std::string folded = ToLowerAscii(wanted);
        auto pos = std::find_if(children.begin(), children.end(),
                                [&](const Key& k) { return ToLowerAscii(k.name) > folded; });
        Key created;
        created.name = std::string(wanted);
        return *children.insert(pos, std::move(created));
    }
    Value* value(std::string_view wanted) {
        for (Value& v : values)
            if (EqualsIgnoreCase(v.name, wanted)) return &v;
        return nullptr;
    }
    const Value* value(std::string_view wanted) const {
        return const_cast<Key*>(this)->value(wanted);
    }
};

using KeyPath = std::vector<std::string>;

// "\Software\\Dravwerk\" -> {"Software", "Dravwerk"}; empty components are dropped.
KeyPath splitPath(std::string_view path) {
    KeyPath parts;
    std::size_t pos = 0;
    // The bound includes path.size(), so an empty rest is visited once too; there end equals pos,
    // nothing is added, and pos moves past the size and ends the loop.
    while (pos <= path.size()) {
        std::size_t end = path.find('\\', pos);
        if (end == std::string_view::npos) end = path.size();
        if (end > pos) parts.emplace_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

// Turns the parts from splitPath back into one path, without leading, trailing or doubled
// separators.
std::string joinPath(const KeyPath& parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out.push_back('\\');
        out += part;
    }
    return out;
}

const Key* findKey(const Key& root, const KeyPath& path) {
    // An empty path yields the root itself, so the callers need no special case for it.
    const Key* key = &root;
    for (const std::string& part : path) {
        key = key->child(part);
        if (key == nullptr) return nullptr;
    }
    return key;
}

Key* findKey(Key& root, const KeyPath& path) {
    // The caller's root is mutable, so casting away the const that was added for the lookup is
    // allowed.
    return const_cast<Key*>(findKey(static_cast<const Key&>(root), path));
}

Key& ensureKey(Key& root, const KeyPath& path) {
    // Each step inserts only below the key reached so far, so the pointer to that key stays good
    // while the path grows.
    Key* key = &root;
    for (const std::string& part : path)
        key = &key->ensureChild(part);
    return *key;
}

// ---------------------------------------------------------------------------------------------
// The file format

constexpr std::string_view kMagic = "Quorvel registry 1";
// Each line of this text has to begin with ";": parse skips such lines, but would take another one
// for a value before the first key and reject the file.
constexpr std::string_view kFileComment =
    "; Per-user settings of Quorvel (HKEY_CURRENT_USER), UTF-8 text, rewritten by the program.\n"
    "; [Key\\Sub key] starts a key; its values follow as \"name\"=text:\"...\", "
    "\"name\"=int:<32-bit decimal>\n"
    "; or \"name\"=binary:<hex bytes>. Escapes: \\\\ \\\" \\n \\r \\t \\xHH in quoted texts, "
    "%HH in key names.\n";

constexpr char kHex[] = "0123456789abcdef";

// Byte 0x07 becomes \x07 with the prefix "\" and %07 with "%"; hexByteAt reads the two digits
// back.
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
        // A valid UTF-8 sequence is copied whole. A byte that belongs to none is escaped alone,
        // 0xFF as \xff in a text or %ff in a key name, and the scan goes on at the next byte.
        if (b >= 0x80) {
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
        // Key names use "%" escapes because "\" separates keys in the header line. The "%" itself
        // must be escaped too, or it would be read as the start of an escape: "50%" is written as
        // 50%25.
        if (keyName) {
            // A "\" inside a name (only a hand-edited file makes one) is not a separator.
            if (b < 0x20 || b == 0x7F || c == '%' || c == '[' || c == ']' || c == '\\')
                appendHexByte(out, '%', b);
            else
                out.push_back(c);
        } else {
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
                // The remaining control bytes take the general \xHH form.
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

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool hexByteAt(std::string_view s, std::size_t pos, char& out) {
    // Both digits must lie within the text; on failure `out` is left as it was.
    if (pos + 2 > s.size()) return false;
    const int hi = hexDigit(s[pos]), lo = hexDigit(s[pos + 1]);
    if (hi < 0 || lo < 0) return false;
    out = static_cast<char>(hi * 16 + lo);
    return true;
}

// Writes the key and then its children, depth first. `path` is one shared buffer that holds the
// escaped path of `key` on entry and again on return.
void serializeKey(std::string& out, const Key& key, std::string& path, bool isRoot) {
    // A key with children but no values needs no header, since parse creates it again on the way
    // to its children. A key with neither gets one, or it would be lost on the next read. The root
    // appears, as "[]", only when it has values.
    if (!key.values.empty() || (!isRoot && key.children.empty())) {
        out += "\n[";
        out += path;
        out += "]\n";
        for (const Value& v : key.values) {
            appendQuoted(out, v.name);
            switch (v.type) {
            case RegistryDataType::String:
                out += "=text:";
                appendQuoted(out, v.data);
                break;
            case RegistryDataType::Integer: {
                std::uint32_t bits = 0;
                // Reads four bytes, the size that encodeInteger and parseValueLine produce, from
                // the highest down: 2C 01 00 00 gives 0x12C = 300.
                for (int i = 3; i >= 0; --i)
                    bits = (bits << 8) | static_cast<unsigned char>(v.data[i]);
                out += "=int:";
                // Written as a signed number, so the bits 0xFFFFFFFF appear as -1, which lies in
                // the range parseValueLine accepts.
                out += std::to_string(static_cast<std::int32_t>(bits));
                break;
            }
            case RegistryDataType::Binary:
                out += "=binary:";
                // The blank between the pairs is required, because parseValueLine rejects pairs
                // that touch. An empty block leaves nothing after the colon and reads back as
                // empty.
                for (std::size_t i = 0; i < v.data.size(); ++i) {
                    if (i > 0) out.push_back(' ');
                    const auto b = static_cast<unsigned char>(v.data[i]);
                    out.push_back(kHex[b >> 4]);
                    out.push_back(kHex[b & 15]);
                }
                break;
            // Neither parseValueLine nor the Write methods store this type; GetDataType uses it to
            // report an absent value.
            case RegistryDataType::None:
                break;
            }
            out.push_back('\n');
        }
    }
    for (const Key& child : key.children) {
        // The buffer is cut back to this length after each child, so that the next sibling starts
        // from the parent's path again.
        const std::size_t mark = path.size();
        if (!isRoot) path.push_back('\\');
        appendEscaped(path, child.name, true);
        serializeKey(out, child, path, false);
        path.resize(mark);
    }
}

std::string serialize(const Key& root) {
    std::string out(kMagic);
    out.push_back('\n');
    out += kFileComment;
    std::string path;
    serializeKey(out, root, path, true);
    return out;
}

// A carriage return is dropped at the end only, which lets a file with CRLF line ends read like
// one with plain line feeds.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Reads a quoted, escaped text at the start of `s`; `s` is left behind the closing quote.
bool parseQuoted(std::string_view& s, std::string& out) {
    // Returns false on a missing quote, an unknown escape or bad hex digits; `s` is then not
    // advanced, while `out` may hold the part read so far.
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
            // Skips the two hex digits; the common step below skips the backslash and the letter,
            // four characters in all for \x1b.
            i += 2;
            break;
        }
        default:
            return false;
        }
        i += 2;
    }
    return false;
}

// Stricter than splitPath: an empty component, such as a doubled or trailing "\" leaves, makes the
// header invalid instead of being dropped.
bool parseKeyPath(std::string_view inner, KeyPath& path) {
    path.clear();
    if (inner.empty()) return true; // the root
    std::size_t pos = 0;
    while (pos <= inner.size()) {
        std::size_t end = inner.find('\\', pos);
        if (end == std::string_view::npos) end = inner.size();
        // The split happens before the escapes are decoded, so an escaped backslash stays inside
        // its name: A%5cB\C gives the two names "A\B" and "C".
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
            // Together with the loop's own step this passes the three characters of the escape.
            i += 2;
        }
        path.push_back(std::move(name));
        pos = end + 1;
    }
    return true;
}

bool parseValueLine(std::string_view line, Value& value) {
    if (!parseQuoted(line, value.name)) return false;
    if (line.empty() || line.front() != '=') return false;
    line.remove_prefix(1);
    // The first colon ends the type; later ones belong to the data, so a text may contain colons.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view type = line.substr(0, colon);
    std::string_view data = line.substr(colon + 1);
    value.data.clear();
    if (type == "text") {
        value.type = RegistryDataType::String;
        // Only blanks may follow the closing quote.
        return parseQuoted(data, value.data) && trimmed(data).empty();
    }
    if (type == "int") {
        std::int64_t number = 0;
        // Reading into 64 bits lets the range be checked here: 2147483648 is parsed and then
        // refused. The whole rest of the line must be the number; from_chars accepts neither a
        // leading blank nor a plus sign.
        const auto [end, ec] = std::from_chars(data.data(), data.data() + data.size(), number);
        if (ec != std::errc() || end != data.data() + data.size() || number < INT32_MIN ||
            number > INT32_MAX)
            return false;
        value.type = RegistryDataType::Integer;
        // Stores the same four low-byte-first bytes as encodeInteger, so a value read from the
        // file equals one just written and writeValue can compare the raw bytes.
        const auto bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(number));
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
            // A pair must end at a blank or at the end of the line: "0a 1b" gives two bytes,
            // "0a1b" is refused.
            if (i + 2 < data.size() && data[i + 2] != ' ' && data[i + 2] != '\t') return false;
            value.data.push_back(b);
            i += 2;
        }
        return true;
    }
    return false;
}

// Succeeds as a whole or not at all: the first bad line ends it with false and can leave part of
// the tree in `root`, which the caller has to discard.
bool parse(std::string_view bytes, Key& root) {
    root = Key{};
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3); // an editor's BOM
    // An empty or blank file counts as an empty registry, even without the format line.
    if (trimmed(bytes).find_first_not_of(" \t\r\n") == std::string_view::npos) return true;
    Key* current = nullptr;
    bool first = true;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view line = trimmed(bytes.substr(pos, end - pos));
        pos = end + 1;
        if (first) {
            first = false;
            // The first line must be the format line exactly, apart from blanks around it;
            // changing kMagic therefore makes existing files unreadable to parse.
            if (line != kMagic) return false;
            continue;
        }
        // Comments are not kept in the tree, so the next save replaces them with the fixed text of
        // kFileComment.
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            KeyPath path;
            if (line.back() != ']' || line.size() < 2 ||
                !parseKeyPath(line.substr(1, line.size() - 2), path))
                return false;
            // Inserting a key can move its siblings, but the pointer is set anew by the very
            // header that inserts, so it is not used stale. A header that occurs twice continues
            // the same key.
            current = &ensureKey(root, path);
            continue;
        }
        Value value;
        if (current == nullptr || !parseValueLine(line, value)) return false;
        // With a repeated name, compared without regard to case, the last data wins, in the place
        // and spelling of the first.
        if (Value* existing = current->value(value.name)) {
            existing->type = value.type;
            existing->data = std::move(value.data);
        } else {
            current->values.push_back(std::move(value));
        }
    }
    return true;
}

std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// ---------------------------------------------------------------------------------------------
// The store: the tree of HKEY_CURRENT_USER, kept in step with its file.

enum class Change { Fail, None, Done };

// The methods take no lock themselves: the caller holds `mutex` during the call and for as long as
// it uses the tree it got from current().
class Store {
public:
    std::mutex mutex;
    std::string overridePath;
    // Holds the latest message until TakeRegistryNote fetches it; a newer one replaces it.
    std::string note;

    std::string effectivePath() const {
        // The file set by SetRegistryFile comes first, then a non-empty environment variable, then
        // the default in the user's configuration folder. The choice is made again at each sync.
        if (!overridePath.empty()) return overridePath;
        if (const char* env = std::getenv(kRegistryFileVariable); env != nullptr && env[0] != 0)
            return NativePath(env);
        return UserConfigHome() + "/Dravwerk/Quorvel/registry.txt";
    }

    // Makes the next sync adopt the file even if its bytes are the same as before.
    void forget() { loaded_ = false; }

    // The tree as the file holds it now.
    const Key& current() {
        sync();
        return root_;
    }

    // Applies `change` to a copy of the tree and saves it; the tree changes only when the file
    // was written.
    bool commit(const std::function<Change(Key&)>& change) {
        // `change` may run twice, here and again under the folder lock, so it must not use up what
        // it captured. This first run lets a change that fails or has nothing to do return without
        // creating a folder, locking or writing.
        sync();
        Key next = root_;
        Change outcome = change(next);
        // Change::None counts as success, Change::Fail as failure; neither writes the file.
        if (outcome != Change::Done) return outcome == Change::None;
        // While blocked, the tree in memory is empty and does not reflect the file, so saving it
        // would replace data that was never read.
        if (blocked_) return false;

        const std::string path = loadedPath_;
        const std::string folder = ExtractFileDir(path);
        if (!folder.empty() && !ForceDirectories(folder)) return false;
        // The folder has to exist before it is locked. The lock lasts until the function returns
        // and so covers the second read, the change and the write.
        const FolderLock lock(folder);
        // Another process may have changed the file since: apply the change to its state.
        sync();
        if (blocked_) return false;
        // Starts afresh from the tree just synchronised; the first copy already contains the
        // change and may rest on older data.
        next = root_;
        outcome = change(next);
        if (outcome != Change::Done) return outcome == Change::None;
        std::string bytes = serialize(next);
        std::error_code error;
        // If the write fails, root_ and bytes_ stay as they were, and readers go on seeing the old
        // tree.
        if (!WriteFileAtomic(path, bytes, error)) return false;
        root_ = std::move(next);
        // Remembering what was written lets the next sync find the file equal and skip parsing.
        // The result must become Ok as well, because it was Missing if this write created the
        // file.
        bytes_ = std::move(bytes);
        result_ = FileReadResult::Ok;
        return true;
    }

private:
    // Brings the tree in step with the file; the file is compared byte for byte with what was
    // last read or written, so every change by another process is seen.
    void sync() {
        const std::string path = effectivePath();
        if (path != loadedPath_) {
            loadedPath_ = path;
            loaded_ = false;
        }
        std::string bytes;
        std::error_code error;
        const FileReadResult result = ReadFileBytes(loadedPath_, bytes, error);
        // The outcome is compared along with the bytes, since a missing and an empty file can both
        // give no bytes. While neither changes, the tree stays and no note is set again.
        if (loaded_ && result == result_ && bytes == bytes_) return;
        adopt(result, std::move(bytes), error);
    }

    // Replaces the whole state with what the read gave. blocked_ is cleared first, so saving
    // resumes once the file can be read again.
    void adopt(FileReadResult result, std::string bytes, const std::error_code& error) {
        loaded_ = true;
        blocked_ = false;
        root_ = Key{};
        result_ = result;
        bytes_ = std::move(bytes);
        // A missing file is the normal start: the tree is empty, saving is allowed, and the first
        // change creates the file.
        if (result == FileReadResult::Missing) return;
        if (result == FileReadResult::Failed) {
            blocked_ = true;
            note = "Registry file " + loadedPath_ + " cannot be read (" + error.message() +
                   "); changes are not saved";
            return;
        }
        if (parse(bytes_, root_)) return;

        // Keep the user's data: move the file aside rather than overwrite it later.
        root_ = Key{};
        // A second file set aside within the same second gets the ending "-2", then "-3" and so
        // on, because rename would replace an existing file of that name.
        std::string aside = loadedPath_ + ".corrupt-" + timeStamp();
        for (int n = 2; FileExists(aside) && n < 1000; ++n)
            aside = loadedPath_ + ".corrupt-" + timeStamp() + "-" + std::to_string(n);
        if (std::rename(loadedPath_.c_str(), aside.c_str()) == 0) {
            // The file is gone from its place now, so the state is recorded as missing; otherwise
            // the next sync would see a difference and adopt it once more.
            result_ = FileReadResult::Missing;
            bytes_.clear();
            note = "Registry file " + loadedPath_ + " was not readable and was kept as " + aside +
                   "; the registry starts empty";
        } else {
            // The damaged file is still in place, and blocking keeps commit from overwriting it.
            blocked_ = true;
            note = "Registry file " + loadedPath_ +
                   " is damaged and cannot be moved aside; changes are not saved";
        }
    }

    bool loaded_ = false;
    // Set when the file exists but could be neither read nor moved aside; reads then see an empty
    // tree and commit refuses changes.
    bool blocked_ = false;
    std::string loadedPath_;
    FileReadResult result_ = FileReadResult::Missing;
    // The file's content that root_ stands for, as last read or written; sync compares the file
    // with it.
    std::string bytes_;
    Key root_;
};

Store& store() {
    // Built on first use, which C++ makes thread-safe, and shared by the Registry objects of the
    // process.
    static Store instance;
    return instance;
}

// Lowest byte first whatever the machine's byte order: 300 gives 2C 01 00 00, and -1 gives FF four
// times.
std::string encodeInteger(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    std::string data;
    for (int i = 0; i < 4; ++i)
        data.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    return data;
}

// Reads four bytes unchecked, so the caller makes sure first that the value is of type Integer.
std::int32_t decodeInteger(const std::string& data) {
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i)
        bits = (bits << 8) | static_cast<unsigned char>(data[i]);
    return static_cast<std::int32_t>(bits);
}

} // namespace

// ---------------------------------------------------------------------------------------------

std::string RegistryFilePath() {
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    return s.effectivePath();
}

void SetRegistryFile(std::string_view file) {
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    s.overridePath = NativePath(file);
    // Reads nothing yet; the next access loads the new file.
    s.forget();
}

std::string TakeRegistryNote() {
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    // Hands the note out once and leaves an empty one behind.
    return std::exchange(s.note, {});
}

Registry::Registry(RegistryRoot root) : root_(root) {}

// The object's fields are set only at the end, so a failed call leaves a key opened earlier open.
bool Registry::open(std::string_view path, bool canCreate, bool readOnly) {
    if (root_ != RegistryRoot::CurrentUser) return false;
    const KeyPath parts = splitPath(path);
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    bool ok = false;
    if (canCreate) {
        ok = s.commit([&](Key& root) {
            // An existing key is reported as no change, so opening it does not rewrite the file.
            if (findKey(root, parts) != nullptr) return Change::None;
            ensureKey(root, parts);
            return Change::Done;
        });
    } else {
        ok = findKey(s.current(), parts) != nullptr;
    }
    if (!ok) return false;
    // Only the path is kept, not a pointer into the tree, because a sync or commit replaces the
    // tree. Later calls look the key up again and can find it deleted.
    path_ = joinPath(parts);
    open_ = true;
    readOnly_ = readOnly;
    return true;
}

bool Registry::OpenKey(std::string_view path, bool canCreate) {
    return open(path, canCreate, false);
}

bool Registry::OpenKeyReadOnly(std::string_view path) {
    return open(path, false, true);
}

void Registry::CloseKey() {
    open_ = false;
    readOnly_ = false;
    path_.clear();
}

bool Registry::KeyExists(std::string_view path) const {
    if (root_ != RegistryRoot::CurrentUser) return false;
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    // The path counts from the root, whether or not a key is open in this object.
    return findKey(s.current(), splitPath(path)) != nullptr;
}

// Also true when the key already exists. The key that this object has open does not change.
bool Registry::CreateKey(std::string_view path) {
    if (root_ != RegistryRoot::CurrentUser) return false;
    const KeyPath parts = splitPath(path);
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    return s.commit([&](Key& root) {
        if (findKey(root, parts) != nullptr) return Change::None;
        ensureKey(root, parts);
        return Change::Done;
    });
}

bool Registry::DeleteKey(std::string_view path) {
    if (root_ != RegistryRoot::CurrentUser) return false;
    KeyPath parts = splitPath(path);
    // The root cannot be deleted.
    if (parts.empty()) return false;
    const std::string last = parts.back();
    // The remaining parts name the parent, from whose list the key is erased together with its
    // whole subtree.
    parts.pop_back();
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    return s.commit([&](Key& root) {
        Key* parent = findKey(root, parts);
        if (parent == nullptr) return Change::Fail;
        auto it = std::find_if(parent->children.begin(), parent->children.end(),
                               [&](const Key& k) { return EqualsIgnoreCase(k.name, last); });
        if (it == parent->children.end()) return Change::Fail;
        parent->children.erase(it);
        return Change::Done;
    });
}

namespace {

// Runs `read` on the value `name` of the open key under the store's lock.
template <typename Result, typename Read>
Result withValue(bool open, RegistryRoot root, const std::string& path, std::string_view name,
                 Read read) {
    // A closed object, a foreign root, a missing key and a missing value all reach `read` as null,
    // so the readers handle just one case of absence.
    if (!open || root != RegistryRoot::CurrentUser) return read(nullptr);
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    const Key* key = findKey(s.current(), splitPath(path));
    // `read` runs under the lock and has to return a copy; the value it sees may be gone once the
    // lock is released.
    return read(key == nullptr ? nullptr : key->value(name));
}

} // namespace

bool Registry::ValueExists(std::string_view name) const {
    return GetDataType(name) != RegistryDataType::None;
}

RegistryDataType Registry::GetDataType(std::string_view name) const {
    return withValue<RegistryDataType>(open_, root_, path_, name, [](const Value* v) {
        return v == nullptr ? RegistryDataType::None : v->type;
    });
}

std::optional<std::size_t> Registry::GetDataSize(std::string_view name) const {
    return withValue<std::optional<std::size_t>>(open_, root_, path_, name,
                                                 [](const Value* v) -> std::optional<std::size_t> {
                                                     if (v == nullptr) return std::nullopt;
                                                     // Counts the stored bytes: 4 for an integer, 8 for a
                                                     // value from WriteFloat, and no terminator for a
                                                     // string.
                                                     return v->data.size();
                                                 });
}

std::optional<std::string> Registry::ReadString(std::string_view name) const {
    return withValue<std::optional<std::string>>(
        open_, root_, path_, name, [](const Value* v) -> std::optional<std::string> {
            // There is no conversion between types; a value of another type reads as absent.
            if (v == nullptr || v->type != RegistryDataType::String) return std::nullopt;
            return v->data;
        });
}

std::optional<std::int32_t> Registry::ReadInteger(std::string_view name) const {
    return withValue<std::optional<std::int32_t>>(
        open_, root_, path_, name, [](const Value* v) -> std::optional<std::int32_t> {
            if (v == nullptr || v->type != RegistryDataType::Integer) return std::nullopt;
            return decodeInteger(v->data);
        });
}

std::optional<bool> Registry::ReadBool(std::string_view name) const {
    const auto value = ReadInteger(name);
    if (!value) return std::nullopt;
    // Other non-zero integers count as true too, not just the 1 that WriteBool stores.
    return *value != 0;
}

std::optional<double> Registry::ReadFloat(std::string_view name) const {
    const auto block = ReadBinary(name);
    // The size is all that marks a double, so a different Binary value of 8 bytes is read as one
    // as well.
    if (!block || block->size() != sizeof(double)) return std::nullopt;
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | (*block)[static_cast<std::size_t>(i)];
    return std::bit_cast<double>(bits);
}

std::optional<std::vector<std::uint8_t>> Registry::ReadBinary(std::string_view name) const {
    return withValue<std::optional<std::vector<std::uint8_t>>>(
        open_, root_, path_, name, [](const Value* v) -> std::optional<std::vector<std::uint8_t>> {
            if (v == nullptr || v->type != RegistryDataType::Binary) return std::nullopt;
            return std::vector<std::uint8_t>(v->data.begin(), v->data.end());
        });
}

bool Registry::writeValue(std::string_view name, RegistryDataType type, std::string data) {
    if (!open_ || readOnly_ || root_ != RegistryRoot::CurrentUser) return false;
    const KeyPath parts = splitPath(path_);
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    return s.commit([&](Key& root) {
        Key* key = findKey(root, parts);
        if (key == nullptr) return Change::Fail; // deleted since it was opened
        if (Value* existing = key->value(name)) {
            // Writing the same type and bytes again leaves the file untouched.
            if (existing->type == type && existing->data == data) return Change::None;
            existing->type = type;
            // Copied rather than moved, here and below, because commit runs this function a second
            // time and needs the data again.
            existing->data = data;
        } else {
            key->values.push_back(Value{std::string(name), type, data});
        }
        return Change::Done;
    });
}

bool Registry::WriteString(std::string_view name, std::string_view value) {
    return writeValue(name, RegistryDataType::String, std::string(value));
}

bool Registry::WriteInteger(std::string_view name, std::int32_t value) {
    return writeValue(name, RegistryDataType::Integer, encodeInteger(value));
}

bool Registry::WriteBool(std::string_view name, bool value) {
    return WriteInteger(name, value ? 1 : 0);
}

bool Registry::WriteFloat(std::string_view name, double value) {
    // Stored lowest byte first like the integers: 1.5 has the bits 0x3FF8000000000000 and becomes
    // six zero bytes, F8 and 3F.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    std::string data;
    for (int i = 0; i < 8; ++i)
        data.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    return writeValue(name, RegistryDataType::Binary, std::move(data));
}

bool Registry::WriteBinary(std::string_view name, std::span<const std::uint8_t> data) {
    return writeValue(name, RegistryDataType::Binary, std::string(data.begin(), data.end()));
}

bool Registry::DeleteValue(std::string_view name) {
    if (!open_ || readOnly_ || root_ != RegistryRoot::CurrentUser) return false;
    const KeyPath parts = splitPath(path_);
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    return s.commit([&](Key& root) {
        Key* key = findKey(root, parts);
        if (key == nullptr) return Change::Fail;
        auto it = std::find_if(key->values.begin(), key->values.end(),
                               [&](const Value& v) { return EqualsIgnoreCase(v.name, name); });
        // Deleting a value that does not exist returns false and writes nothing.
        if (it == key->values.end()) return Change::Fail;
        key->values.erase(it);
        return Change::Done;
    });
}

std::vector<std::string> Registry::GetValueNames() const {
    std::vector<std::string> names;
    if (!open_ || root_ != RegistryRoot::CurrentUser) return names;
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    // The names come in the order the values were first written, as copies that later changes do
    // not affect.
    if (const Key* key = findKey(s.current(), splitPath(path_)))
        for (const Value& v : key->values)
            names.push_back(v.name);
    return names;
}

std::vector<std::string> Registry::GetKeyNames() const {
    std::vector<std::string> names;
    if (!open_ || root_ != RegistryRoot::CurrentUser) return names;
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    // The names come in the tree's order, sorted without regard to case; subkeys of subkeys are
    // not included.
    if (const Key* key = findKey(s.current(), splitPath(path_)))
        for (const Key& child : key->children)
            names.push_back(child.name);
    return names;
}

bool Registry::HasSubKeys() const {
    // Also false when no key is open or the key has been deleted, since the list is empty then.
    return !GetKeyNames().empty();
}

} // namespace quorvel::platform
