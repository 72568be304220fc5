/*
 * Gives the crash library its text, path, storage and process-inspection helpers. A stored path
 * usually goes through variable expansion and native-path conversion, then MakeWritableFilePath
 * tests it by opening it and falls back to a data folder; ini reads and writes take that same
 * route. Two pieces of state outlast a call: the program's data folder, guarded by its own mutex,
 * and the private temporary folder, described by its maker's process id, a removed flag and a
 * locked descriptor. The folder lock ties three functions together: PrivateTempFolder takes it,
 * RemovePrivateTempFolder lets it go, and TakeOverPrivateFoldersOfEndedProcesses reads a free lock
 * as a sign that the maker has ended.
 */
#include "crash/crash_services.h"

#include "platform/ini.h"
#include "platform/number_format.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::crash {

namespace {

// Control characters and the zero byte count as blank too. Without the cast, a UTF-8 byte such as
// 0xC3 would be negative where char is signed and would be trimmed away as a blank.
bool isBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

std::string trimmed(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    // The first loop stops at end at the latest, so for a text of blanks only begin equals end
    // here and the result is empty.
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

// The cast is required: std::isalnum is undefined for negative values other than EOF.
bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

} // namespace

// The set is indexed by unsigned byte value, 0 to 255, and lookups must use the same cast. A
// negative char turned straight into an index would be far out of range, and bitset::set throws on
// that.
CharSet MakeCharSet(std::string_view characters) {
    CharSet set;
    for (char c : characters)
        set.set(static_cast<unsigned char>(c));
    return set;
}

// --- Text and numbers -------------------------------------------------------------------------

std::string NormalizeVersion(std::string_view version) {
    // "5.1" becomes "00005.00001.00000.00000", and "1.2 beta" becomes "00001.00002
    // beta.00000.00000". Parts beyond the fourth are kept, and a part already five or more
    // characters long is not shortened.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = version.find('.', start);
        parts.emplace_back(
            version.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    while (parts.size() < 4)
        parts.emplace_back();
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        // Only the text before the first blank is padded; the rest, with its blank, is put back
        // behind it.
        const std::size_t blank = part.find(' ');
        std::string number = part.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : part.substr(blank);
        if (number.size() < 5) number.insert(0, 5 - number.size(), '0');
        if (i) out += '.';
        out += number + rest;
    }
    return out;
}

bool IsNewerVersion(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) return false;
    // The padding makes a plain text comparison follow the numbers: "1.10" beats "1.9" because
    // "00010" sorts after "00009". This holds for parts of up to five digits.
    return NormalizeVersion(b) > NormalizeVersion(a);
}

std::size_t PosFrom(std::string_view needle, std::string_view text, std::size_t start) {
    if (start == 0 || start > text.size() || needle.empty()) return 0;
    // The 1-based start becomes 0-based for find, and the result is turned back. PosFrom("b",
    // "abcb", 3) searches from index 2, finds index 3 and gives 4.
    const std::size_t at = text.find(needle, start - 1);
    return at == std::string_view::npos ? 0 : at + 1;
}

std::string ReplaceAllText(std::string_view text, std::string_view search,
                           std::string_view replacement) {
    // An empty search text would match at every position without moving pos forward, so the loop
    // below would never end.
    if (search.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t at = text.find(search, pos);
        if (at == std::string_view::npos) break;
        out.append(text.substr(pos, at - pos));
        out.append(replacement);
        // The search goes on behind the match in the source text, so an inserted replacement is
        // never searched itself. Replacing "aa" in "aaa" makes one replacement and keeps the last
        // "a".
        pos = at + search.size();
    }
    out.append(text.substr(pos));
    return out;
}

void SplitBySeparators(std::string_view text, std::vector<std::string>& list,
                       const CharSet& separators, bool keepSeparator, bool addEmpty) {
    // With keepSeparator the text must stay untouched, since the pieces are meant to carry their
    // blanks. Otherwise the outer blanks go first, which matters when a blank is itself a
    // separator: leading ones then yield no empty pieces.
    const std::string source = keepSeparator ? std::string(text) : trimmed(text);
    std::size_t start = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (!separators.test(static_cast<unsigned char>(source[i]))) continue;
        std::string piece = keepSeparator
                                ? source.substr(start, i + 1 - start)
                                : trimmed(std::string_view(source).substr(start, i - start));
        // A kept piece includes its separator, so a length of one means nothing stood before it.
        // With "," as separator, "a,,b" gives "a" and "b", or "a", "" and "b" with addEmpty; with
        // keepSeparator alone it gives "a," and "b".
        const bool empty = keepSeparator ? piece.size() == 1 : piece.empty();
        if (!empty || addEmpty) list.push_back(std::move(piece));
        start = i + 1;
    }
    // A text ending in a separator leaves nothing here, so no empty piece follows the last
    // separator, even with addEmpty.
    if (start < source.size()) {
        std::string rest =
            keepSeparator ? source.substr(start) : trimmed(std::string_view(source).substr(start));
        if (!rest.empty()) list.push_back(std::move(rest));
    }
}

void SplitTrimmedToList(const CharSet& separators, std::string_view text,
                        std::vector<std::string>& list) {
    std::size_t i = 0;
    // Only separators at the very start are skipped as a run; later runs yield empty pieces. With
    // "," as separator, ",,a,,b," gives "a", "" and "b".
    while (i < text.size() && separators.test(static_cast<unsigned char>(text[i])))
        ++i;
    std::size_t start = i;
    for (; i < text.size(); ++i) {
        if (!separators.test(static_cast<unsigned char>(text[i]))) continue;
        list.push_back(trimmed(text.substr(start, i - start)));
        start = i + 1;
    }
    if (start < text.size()) {
        std::string last = trimmed(text.substr(start));
        if (!last.empty()) list.push_back(std::move(last));
    }
}

std::string FloatToDotStr(double value) {
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // always with a dot whatever the locale. Such a text fits the 64 bytes easily, so the error
    // code needs no look.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

double DotStrToFloat(std::string_view text) {
    const std::string t = trimmed(text);
    double value = 0;
    // from_chars ignores the locale and stops at the first character that does not fit, so "1.5
    // MB" gives 1.5 and "1,5" gives 1. A leading "+" is not accepted and gives 0, as does a value
    // out of range.
    const auto result = std::from_chars(t.data(), t.data() + t.size(), value);
    return result.ec == std::errc() ? value : 0.0;
}

std::size_t WideToUtf8(std::u16string_view text, char* buffer, std::size_t size) {
    std::size_t written = 0;
    for (char16_t unit : text) {
        char bytes[3];
        std::size_t n = 0;
        if (unit < 0x80) {
            bytes[n++] = static_cast<char>(unit);
        } else if (unit < 0x800) {
            bytes[n++] = static_cast<char>(0xC0 | (unit >> 6));
            bytes[n++] = static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            // Example: U+20AC becomes E2 82 AC, from its top 4, middle 6 and low 6 bits. Each half
            // of a surrogate pair also comes through here and is written as three bytes of its
            // own.
            bytes[n++] = static_cast<char>(0xE0 | (unit >> 12));
            bytes[n++] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | (unit & 0x3F));
        }
        if (buffer) {
            // The cut falls between units, never inside a sequence. With size 4, "aé" takes 3
            // bytes plus the zero; a following "€" would need 7 and is dropped whole.
            if (written + n + 1 > size) break; // keep room for the closing zero
            std::memcpy(buffer + written, bytes, n);
        }
        written += n;
    }
    if (buffer) {
        // With no room even for the closing zero, nothing may be written, so this test has to come
        // before the store below.
        if (size == 0) return 0;
        buffer[written] = '\0';
    }
    return written + 1;
}

// --- %variables% -------------------------------------------------------------------------------

std::string ExpandVariable(std::string_view name) {
    const std::string key(name);
    // The name is copied because getenv needs a zero-terminated string. The environment wins over
    // the built-in names and is matched by exact case, so a variable called "date" replaces the
    // date; one that is set but empty falls through.
    if (const char* value = std::getenv(key.c_str()); value && *value) return value;
    const std::string lower = platform::ToLowerAscii(name);
    if (lower == "date") return platform::DateToStr(platform::Now());
    if (lower == "time") return platform::TimeToStr(platform::Now());
    if (lower == "cd") {
        char buffer[4096];
        if (getcwd(buffer, sizeof buffer)) return buffer;
    }
    return {};
}

std::string ExpandVariables(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // Example: in "50% of %HOME%" the first "%" is followed by a blank, so it is kept as text,
        // and %HOME% is still recognised. A well-formed name without a value disappears along with
        // its percent signs.
        if (text[i] != '%') {
            out += text[i++];
            continue;
        }
        std::size_t j = i + 1;
        while (j < text.size() && isNameChar(text[j]))
            ++j;
        if (j < text.size() && text[j] == '%') {
            out += ExpandVariable(text.substr(i + 1, j - i - 1));
            i = j + 1;
        } else {
            out += '%';
            // Only the "%" itself is passed over, so the characters just scanned are read again
            // and a later "%" can still open a variable.
            ++i;
        }
    }
    return out;
}

// --- Folders and files ------------------------------------------------------------------------

std::string GetAppFileName() {
    char buffer[4096];
    // readlink adds no closing zero, so the length must come from its result. A failure gives an
    // empty name.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string StripVSHost(std::string_view fileName) {
    // Turns "app.vshost.exe" into "app.exe". The match is case-sensitive and covers the whole
    // path, folder names included.
    return ReplaceAllText(fileName, ".vshost", "");
}

std::string AppDataFolder() {
    return platform::UserDataHome();
}

std::string LibraryDataFolder() {
    return WithTrailingDelimiter(AppDataFolder()) + "ZidezoVer";
}

std::string LibraryFolder() {
    return LibraryDataFolder();
}

std::string WithTrailingDelimiter(std::string_view path) {
    return platform::IncludeTrailingPathDelimiter(platform::NativePath(path));
}

std::string WithoutTrailingDelimiter(std::string_view path) {
    // An empty path stands for the root folder here, not for the current one.
    if (path.empty()) return "/";
    return platform::ExcludeTrailingPathDelimiter(platform::NativePath(path));
}

bool PathIsFolder(std::string_view path) {
    return platform::DirectoryExists(platform::NativePath(path));
}

bool ForceFolders(std::string_view path) {
    const std::string expanded = WithoutTrailingDelimiter(ExpandVariables(path));
    return platform::ForceDirectories(expanded);
}

bool CanWriteFile(std::string_view path) {
    const std::string native = platform::NativePath(path);
    // This must be asked before the open: O_CREAT may make the file, and afterwards a new file
    // could not be told from an old one. An existing file keeps its content, as O_TRUNC is not
    // given.
    const bool existed = access(native.c_str(), F_OK) == 0;
    const int fd = open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    if (!existed) unlink(native.c_str());
    return true;
}

bool CanReadFile(std::string_view path) {
    const std::string native = platform::NativePath(path);
    const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // Opening a folder read-only succeeds on Linux, so folders have to be ruled out separately.
    // Other non-folders, such as devices, pass.
    const bool regular = fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    close(fd);
    return regular;
}

namespace {
std::mutex programDataFolderLock;
std::string programDataFolder;
} // namespace

void SetProgramDataFolder(std::string folder) {
    std::lock_guard guard(programDataFolderLock);
    programDataFolder = std::move(folder);
}

std::string ProgramDataFolder() {
    std::lock_guard guard(programDataFolderLock);
    // The copy is made while the lock is held, so a caller never reads the string while
    // SetProgramDataFolder replaces it.
    return programDataFolder;
}

bool MakeWritableFilePath(std::string& path, bool perProgramFolder, bool readOnly) {
    // Works on an expanded copy; the caller's path changes only on success, and on failure it
    // keeps its variables unexpanded.
    const std::string expanded = platform::NativePath(ExpandVariables(path));
    const auto usable = [readOnly](const std::string& p) {
        return readOnly ? CanReadFile(p) : CanWriteFile(p);
    };
    if (usable(expanded)) {
        path = expanded;
        return true;
    }
    std::string folder = LibraryDataFolder();
    // The program's files go where the user finds its other data.
    if (const std::string own = ProgramDataFolder(); perProgramFolder && !own.empty()) {
        folder = own;
    } else if (perProgramFolder) {
        const std::string program = platform::ExtractFileName(GetAppFileName());
        // Example: when "/opt/demo/report.log" cannot be opened for program "demo.bin" and no own
        // folder is named, the file moves to "demo/report.log" below the library's data folder.
        folder = WithTrailingDelimiter(folder) + platform::ChangeFileExt(program, "");
    }
    // The folder is created before the second test, because opening a file for writing fails while
    // its folder is missing. This happens for readOnly requests too.
    if (!platform::ForceDirectories(folder)) return false;
    const std::string moved = WithTrailingDelimiter(folder) + platform::ExtractFileName(expanded);
    if (!usable(moved)) return false;
    path = moved;
    return true;
}

namespace {

std::string iniPathOf(std::string_view file) {
    std::string path = platform::NativePath(file);
    if (path.find('/') == std::string::npos) path = WithTrailingDelimiter(LibraryFolder()) + path;
    // A writable path is asked for even when the caller only reads, so ReadIniString and
    // WriteIniString resolve a name by the same rule. If no writable place is found, path stays as
    // it was and is used anyway.
    MakeWritableFilePath(path, false, false);
    return path;
}

} // namespace

std::string ReadIniString(std::string_view file, std::string_view section, std::string_view key,
                          std::string_view defaultValue) {
    const platform::IniFile ini(iniPathOf(file));
    return ini.ReadString(section, key, defaultValue);
}

bool WriteIniString(std::string_view file, std::string_view section, std::string_view key,
                    std::string_view value) {
    platform::IniFile ini(iniPathOf(file));
    return ini.WriteString(section, key, value);
}

platform::TDateTime GetFileModifiedTime(std::string_view path) {
    struct stat info {};
    if (stat(platform::NativePath(path).c_str(), &info) != 0) return 0;
    const std::time_t seconds = info.st_mtim.tv_sec;
    std::tm local{};
    localtime_r(&seconds, &local);
    // The offset is the one in force at the file's own time, so a summer file keeps summer time
    // when asked about in winter. Example: 36000 seconds with an offset of 7200 gives 43200, half
    // a day, so noon on 1 January 1970.
    const double localSeconds = static_cast<double>(seconds + local.tm_gmtoff) +
                                static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
    return platform::kUnixEpochDateTime + localSeconds / 86400.0;
}

std::string RegReadString(std::string_view key, std::string_view value) {
    if (!key.empty() && key.front() == '\\') key.remove_prefix(1);
    platform::Registry registry;
    if (!registry.OpenKeyReadOnly(key)) return {};
    std::string text = registry.ReadString(value).value_or(std::string());
    // Registry text may carry its closing zero or more behind it; the result ends at the first
    // zero.
    if (const std::size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    return text;
}

namespace {
// The process that made the folder: a forked child must not remove its parent's.
std::atomic<pid_t> privateFolderMaker{0};
// Set when RemovePrivateTempFolder took the folder away (the library was switched off); the next
// use makes it again, as the library may be switched on again in the same process.
std::atomic<bool> privateFolderRemoved{false};
// Lets PrivateTempFolder return a reference to an empty text on failure while its own variable
// keeps the folder's name for a later attempt.
const std::string noPrivateFolder;
// The folder held open with an exclusive lock for the process's life: the system lets the lock go
// however the process ends (a kill included), which tells a later start that the folder's maker
// has ended and what it left there may be taken over.
int privateFolderLock = -1;

// The maker and the sweep must share this prefix, as the sweep recognises folders by it alone.
constexpr std::string_view kPrivateFolderPrefix = "quorvel-crash-";

// Locks the folder at `path`, made by the caller a moment ago. False when another process holds
// it (a start sweeping what ended processes left, which then removes it) or it is gone already.
bool lockPrivateFolder(const std::string& path) {
    // O_CLOEXEC keeps the lock from living on in a program this process starts, which would make
    // the folder look in use after its maker ended. O_NOFOLLOW refuses a symbolic link under that
    // name.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat opened {
    }, named{};
    // Locked, and still the folder under that name (a sweep may have removed it meanwhile).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &opened) != 0 ||
        ::lstat(path.c_str(), &named) != 0 || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino) {
        ::close(fd);
        return false;
    }
    // The old descriptor is closed only once the new lock is held. In a forked child it is the
    // inherited copy of the parent's; closing it leaves the parent's lock in place, since flock
    // belongs to the open file that both share.
    if (privateFolderLock >= 0) ::close(privateFolderLock);
    privateFolderLock = fd;
    return true;
}

std::string temporaryBase() {
    const char* base = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored, since its meaning would change with the current folder.
    return (base && *base == '/') ? base : "/tmp";
}
} // namespace

const std::string& PrivateTempFolder() {
    static std::mutex making;
    // One folder per process: a forked child (a test's, or any that handles an error of its own)
    // makes its own instead of writing into its parent's, which only the parent removes.
    static std::string folder;
    std::lock_guard guard(making);
    // True on first use and in a forked child, which inherits the parent's values. The inherited
    // name and removed flag must both be reset, or the child would go on using the parent's
    // folder.
    if (privateFolderMaker != getpid()) {
        folder.clear();
        privateFolderRemoved = false;
        const std::string pattern =
            WithTrailingDelimiter(temporaryBase()) + std::string(kPrivateFolderPrefix) + "XXXXXX";
        // A folder that a sweep took before it was locked is the sweep's; another is made.
        for (int attempt = 0; attempt < 16 && folder.empty(); ++attempt) {
            // mkdtemp overwrites the X characters in place, so each attempt needs a fresh,
            // writable, zero-terminated copy of the pattern.
            std::vector<char> buffer(pattern.begin(), pattern.end());
            buffer.push_back('\0');
            // mkdtemp makes the folder with mode 0700: nobody else can read or place files in it.
            if (!mkdtemp(buffer.data())) break;
            if (lockPrivateFolder(buffer.data())) folder = buffer.data();
        }
        if (folder.empty()) return noPrivateFolder;
        // Set only after the folder is made and locked, so a failed call leaves the next one to
        // start over.
        privateFolderMaker = getpid();
    }
    if (privateFolderRemoved) {
        // Made again under its name. A folder found there is used only when it is this user's
        // own, private one (another account may have taken the name meanwhile).
        struct stat st {};
        const bool made = ::mkdir(folder.c_str(), 0700) == 0;
        // The mask 077 covers the group and other bits: mode 0700 passes, while 0750 leaves 050
        // and is refused. lstat is used so that a link is judged as a link and fails the folder
        // test.
        if (!made && (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
                      st.st_uid != ::getuid() || (st.st_mode & 077) != 0))
            return noPrivateFolder;
        if (!lockPrivateFolder(folder)) return noPrivateFolder;
        // The flag is cleared last; after a failure above it stays set and the next call tries
        // again.
        privateFolderRemoved = false;
    }
    return folder;
}

void RemovePrivateTempFolder() {
    // The process id test keeps a forked child from removing its parent's folder. rmdir refuses a
    // folder that still holds files, and then the lock and the state stay as they are.
    if (privateFolderMaker != 0 && privateFolderMaker == getpid() &&
        rmdir(PrivateTempFolder().c_str()) == 0) {
        privateFolderRemoved = true;
        // The lock goes only after the folder is gone, so another process's sweep cannot find it
        // unlocked while this process still uses it.
        if (privateFolderLock >= 0) ::close(privateFolderLock);
        privateFolderLock = -1;
    }
}

std::vector<std::string>
TakeOverPrivateFoldersOfEndedProcesses(const std::function<void(const std::string&)>& takeOver) {
    std::vector<std::string> removed;
    const std::string base = temporaryBase();
    DIR* folder = ::opendir(base.c_str());
    if (!folder) return removed;
    // The names are collected first and the listing closed, because removing entries while readdir
    // runs leaves it unspecified what it still returns.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder))
        if (std::string_view(entry->d_name).starts_with(kPrivateFolderPrefix))
            names.emplace_back(entry->d_name);
    ::closedir(folder);
    // PrivateTempFolder is asked only when this process already made a folder, so a sweep alone
    // does not create a first one.
    const std::string own = privateFolderMaker == getpid() ? PrivateTempFolder() : std::string();
    for (const std::string& name : names) {
        const std::string path = WithTrailingDelimiter(base) + name;
        if (path == own) continue;
        struct stat st {};
        // lstat does not follow links, so a link with a matching name is passed over, as are other
        // users' folders.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // Held: its process runs. Free: its process has ended (or has not locked it yet, and
        // then makes another when it finds the folder taken).
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (takeOver) takeOver(path);
            // The error_code form keeps remove_all from throwing on file system errors, so the
            // sweep goes on with the next folder.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
            removed.push_back(path);
        }
        ::close(fd);
    }
    return removed;
}

// --- System -----------------------------------------------------------------------------------

std::size_t ReadableBytes(const void* address, std::size_t count) {
    const auto start = reinterpret_cast<std::uintptr_t>(address);
    if (count == 0 || start == 0) return 0;
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return 0;
    // The kernel lists mappings in ascending order, so one pass is enough. Example: for 0x1000
    // bytes from 0x1800, a mapping 1000-2000 moves this to 0x2000 and the adjoining 2000-3000 to
    // 0x3000; that is 0x1800 bytes, capped to 0x1000 at the end.
    std::uintptr_t reached = start; // readable up to here
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long low = 0, high = 0;
        char perms[5] = {};
        if (std::sscanf(line, "%lx-%lx %4s", &low, &high, perms) != 3) continue;
        // Mappings that end at or below the point reached lie before the address and say nothing
        // about it.
        if (high <= reached) continue;
        if (low > reached) break; // a gap
        if (perms[0] != 'r') break;
        reached = high;
        if (reached - start >= count) break;
    }
    std::fclose(maps);
    return std::min<std::size_t>(reached - start, count);
}

bool IsReadableMemory(const void* address, std::size_t count) {
    // A count of zero gives false, so a true result vouches for at least one byte, at the time of
    // the call.
    return count > 0 && ReadableBytes(address, count) >= count;
}

const void* SkipJumpThunk(const void* address) {
    // Eight bytes cover the longest form read from here: one prefix byte, two opcode bytes and
    // four displacement bytes. The same check is repeated behind endbr64, which shifts the reading
    // by four.
    if (!IsReadableMemory(address, 8)) return address;
    auto* bytes = static_cast<const std::uint8_t*>(address);
    std::size_t at = 0;
    // An entry of the procedure linkage table may start with endbr64 and a bnd prefix.
    if (bytes[0] == 0xF3 && bytes[1] == 0x0F && bytes[2] == 0x1E && bytes[3] == 0xFA) {
        if (!IsReadableMemory(bytes + 4, 8)) return address;
        at = 4;
    }
    if (bytes[at] == 0xF2) ++at;
    if (bytes[at] != 0xFF || bytes[at + 1] != 0x25) return address;
    std::int32_t displacement;
    std::memcpy(&displacement, bytes + at + 2, 4);
    // The jump is six bytes long and its displacement counts from its end. Example: a jump at
    // 0x1000 with displacement 0x2FFA reads its target from the slot at 0x4000.
    const std::uint8_t* slot = bytes + at + 6 + displacement; // relative to the next instruction
    if (!IsReadableMemory(slot, sizeof(void*))) return address;
    const void* target;
    // Copied with memcpy because the slot's address is computed from code bytes and need not be
    // aligned. Only this one jump is followed.
    std::memcpy(&target, slot, sizeof target);
    return target ? target : address;
}

int LocalUTCOffsetHoursAt(std::int64_t unixSeconds) {
    const std::time_t seconds = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    localtime_r(&seconds, &local);
    // Half-hour zones go to the even hour: 19800 seconds are 5.5 hours and give 6, while 16200 are
    // 4.5 and give 4.
    return static_cast<int>(platform::Round(static_cast<double>(local.tm_gmtoff) / 3600.0));
}

int LocalUTCOffsetHours() {
    return LocalUTCOffsetHoursAt(std::time(nullptr));
}

std::string SanitizeComputerName(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (std::strchr("\"*/:<>?\\|", c) && c != '\0') c = '_';
    return out;
}

std::string SafeComputerName() {
    char buffer[256] = {};
    // One byte less than the buffer is offered, so the last byte stays zero and the name is
    // terminated even if it was cut.
    if (gethostname(buffer, sizeof buffer - 1) != 0) return {};
    return SanitizeComputerName(buffer);
}

bool IsIDEHostName(std::string_view programPath) {
    // Only the file name counts, in any case: "/opt/tools/bds.exe" matches.
    return platform::ToUpperAscii(platform::ExtractFileName(programPath)) == "BDS.EXE";
}

bool IsIDEHostProcess() {
    return IsIDEHostName(GetAppFileName());
}

} // namespace quorvel::crash
