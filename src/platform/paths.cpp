/*
 * Finds per-user folders from environment variables with fallbacks, chooses the data base folder,
 * and offers file name, mask and file system helpers. Path texts pass through NativePath before
 * they reach std::filesystem, whose failures are taken as error codes and turned into false, an
 * empty result or a fallback. The functions keep no state between calls, so a changed environment
 * variable shows at the next call. ChooseDataBase builds on the folder lookups, and its base is
 * meant to go on to CompanyFolderOf and DataDirOf. Directory listings are filtered by
 * MatchesMaskList, which hands single masks to MatchesMask.
 */
#include "platform/paths.h"

#include "platform/text.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quorvel::platform {

namespace {

constexpr bool isDelim(char c) {
    return c == '/' || c == '\\';
}

// Unset, empty and relative values all come back as "", so callers need just one empty() test
// before taking their default. The null test has to come first, as getenv returns null for an
// unset name.
std::string envAbsolute(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return {};
    return value;
}

// Stops at one character, so "/" and "///" both end as "/", while "/home/u//" becomes "/home/u".
std::string withoutTrailingDelims(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Position just behind the last delimiter (0 when there is none).
std::size_t nameStart(std::string_view path) {
    // Counts one past the examined character, so the unsigned index cannot wrap below 0. For
    // "a/b/c.qld" it stops at i = 4, the index of "c".
    for (std::size_t i = path.size(); i > 0; --i)
        if (isDelim(path[i - 1])) return i;
    return 0;
}

// Position of the extension's dot, or npos.
std::size_t extStart(std::string_view path) {
    const std::size_t start = nameStart(path);
    const std::size_t dot = path.rfind('.');
    // A dot in a folder name is no extension: in "a.b/c" the dot is at 1 but the name starts at 4.
    // A leading dot does count, so ".profile" is all extension.
    if (dot == std::string_view::npos || dot < start) return std::string_view::npos;
    return dot;
}

constexpr char foldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Length of the UTF-8 sequence that starts with byte `c` (1 for stray bytes), so that "?" takes
// a whole character.
std::size_t charLength(std::string_view s, std::size_t pos) {
    const auto b = static_cast<unsigned char>(s[pos]);
    std::size_t len = 1;
    if (b >= 0xF0 && b < 0xF8)
        len = 4;
    else if (b >= 0xE0)
        len = 3;
    else if (b >= 0xC0)
        len = 2;
    // A sequence cut off by the end of the text counts as one byte, so adding the result to `pos`
    // never goes past the end. `pos` itself must be below s.size().
    if (pos + len > s.size()) return 1;
    for (std::size_t i = 1; i < len; ++i)
        if ((static_cast<unsigned char>(s[pos + i]) & 0xC0) != 0x80) return 1;
    return len;
}

// Only single bytes are case-folded; longer sequences must be byte for byte equal, so "Ä" does not
// match "ä".
bool sameChar(std::string_view a, std::size_t ai, std::size_t alen, std::string_view b,
              std::size_t bi, std::size_t blen) {
    if (alen != blen) return false;
    if (alen == 1) return foldAscii(a[ai]) == foldAscii(b[bi]);
    return a.substr(ai, alen) == b.substr(bi, blen);
}

std::string trimBlanks(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

bool lessIgnoreCase(const std::string& a, const std::string& b) {
    const std::string la = ToLowerAscii(a), lb = ToLowerAscii(b);
    // Names that differ only in case are ordered by their raw bytes, which keeps the sorted order
    // the same whatever order the directory delivers.
    return la != lb ? la < lb : a < b;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Per-user folders

std::string HomeDir() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        return withoutTrailingDelims(home);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no size; 16384 bytes are used then.
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* result = nullptr;
    // getpwuid_r also returns 0 when the account has no entry, and then `result` is null. pw_dir
    // points into `buffer`, so it is copied to a string before the buffer goes away.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
        result != nullptr && result->pw_dir != nullptr && result->pw_dir[0] != '\0')
        return withoutTrailingDelims(result->pw_dir);
    return "/";
}

namespace {
std::string underHome(std::string_view relative) {
    std::string home = HomeDir();
    // HomeDir can be "/", where adding another delimiter would give "//.config".
    if (home.back() != '/') home.push_back('/');
    return home + std::string(relative);
}
} // namespace

std::string UserConfigHome() {
    std::string dir = envAbsolute("XDG_CONFIG_HOME");
    if (!dir.empty()) return withoutTrailingDelims(dir);
    return underHome(".config");
}

std::string UserDataHome() {
    std::string dir = envAbsolute("XDG_DATA_HOME");
    if (!dir.empty()) return withoutTrailingDelims(dir);
    return underHome(".local/share");
}

std::string RuntimeDir() {
    std::string dir = envAbsolute("XDG_RUNTIME_DIR");
    if (!dir.empty() && DirectoryExists(dir)) return withoutTrailingDelims(dir);

    // A folder of our own below the temporary folder; one that someone else owns, or that is a
    // link, is never used (another account could watch or block our lock files there).
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (!ec) {
        const std::string candidate =
            (temp / ("quorvel-runtime-" + std::to_string(::getuid()))).string();
        ::mkdir(candidate.c_str(), 0700);
        // The result of mkdir is ignored because the folder may exist from an earlier run; these
        // checks decide instead. lstat looks at the name itself, so a link fails S_ISDIR. Mode
        // 0755 leaves 055 after the mask, so chmod must succeed in tightening it before the folder
        // is used.
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
            st.st_uid == ::getuid() &&
            ((st.st_mode & 077) == 0 || ::chmod(candidate.c_str(), 0700) == 0))
            return candidate;
    }
    const std::string fallback = underHome(".cache/Quorvel/runtime");
    ForceDirectories(fallback);
    ::chmod(fallback.c_str(), 0700);
    return fallback;
}

std::string ProgramFolder() {
    std::error_code ec;
    // On Linux this link names the running program file, independent of the current folder, which
    // serves only when the link cannot be read.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return withoutTrailingDelims(fs::current_path(ec).string());
    return withoutTrailingDelims(exe.parent_path().string());
}

// ---------------------------------------------------------------------------------------------
// Data folder rule

DataBaseChoice ChooseDataBase(std::string_view iniPath, std::string_view programFolder) {
    const std::string stored = ExcludeTrailingPathDelimiter(NativePath(trimBlanks(iniPath)));
    if (!stored.empty() && DirectoryExists(stored)) return {stored, false};
    // A fresh account may have no data folder yet; it is ours to create (the program folder,
    // the next fallback, is normally not writable on this platform).
    const std::string dataHome = UserDataHome();
    if (ForceDirectories(dataHome)) return {dataHome, true};
    // The last resort is returned without testing that it exists.
    return {ExcludeTrailingPathDelimiter(NativePath(programFolder)), true};
}

std::string CompanyFolderOf(std::string_view base) {
    // "/data" and "/data/" both give "/data/Dravwerk".
    return IncludeTrailingPathDelimiter(NativePath(base)) + std::string(kCompanyFolderName);
}

std::string DataDirOf(std::string_view base) {
    return CompanyFolderOf(base) + "/" + std::string(kCommonFolderName);
}

// ---------------------------------------------------------------------------------------------
// File names

std::string NativePath(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string ExtractFileName(std::string_view path) {
    return std::string(path.substr(nameStart(path)));
}

// Cuts at the same position as ExtractFileName, so the two results joined give back the input
// unchanged.
std::string ExtractFilePath(std::string_view path) {
    return std::string(path.substr(0, nameStart(path)));
}

std::string ExtractFileDir(std::string_view path) {
    const std::size_t start = nameStart(path);
    if (start == 0) return {};
    if (start == 1) return std::string(path.substr(0, 1)); // a file in the root
    // Drops exactly one delimiter: "a/b/c.qld" has its name at 4, so the first 3 characters
    // remain, and "a//b" gives "a/".
    return std::string(path.substr(0, start - 1));
}

std::string ExtractFileExt(std::string_view path) {
    const std::size_t dot = extStart(path);
    return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
    const std::size_t dot = extStart(path);
    // Without an extension the whole path is kept and `ext` is appended: "a.b/c" with ".qld" gives
    // "a.b/c.qld".
    std::string out(path.substr(0, dot == std::string_view::npos ? path.size() : dot));
    out += ext;
    return out;
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
    std::string out(path);
    if (out.empty() || !isDelim(out.back())) out.push_back(kPathDelim);
    return out;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
    std::string out(path);
    if (out.size() > 1 && isDelim(out.back())) out.pop_back();
    return out;
}

bool HasFileExt(std::string_view path, std::string_view ext) {
    if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
    const std::string own = ExtractFileExt(path);
    // A name without a dot matches no `ext`, not even ""; the test also guarantees the dot that
    // substr(1) skips.
    if (own.empty()) return false;
    return EqualsIgnoreCase(std::string_view(own).substr(1), ext);
}

// ---------------------------------------------------------------------------------------------
// Masks

bool MatchesMask(std::string_view name, std::string_view mask) {
    // Needs its own case, since the general matching would demand a dot and reject "README".
    if (mask == "*.*") return true;
    // Classic greedy match with one remembered "*": linear in practice, and never recursive, so
    // a hostile mask cannot blow the stack.
    std::size_t n = 0, m = 0;
    std::size_t starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        // Tested before the literal comparison, or a "*" in the name would use up the mask's "*"
        // as a plain character. The run starts empty and grows only after a mismatch.
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
            continue;
        }
        if (m < mask.size()) {
            const std::size_t nlen = charLength(name, n);
            if (mask[m] == '?') {
                n += nlen;
                ++m;
                continue;
            }
            const std::size_t mlen = charLength(mask, m);
            if (sameChar(name, n, nlen, mask, m, mlen)) {
                n += nlen;
                m += mlen;
                continue;
            }
        }
        if (starMask == std::string_view::npos) return false;
        // Lets the last "*" take one more whole character and retries behind it. With "aab" and
        // "*ab", the first try matches "a" and fails at the second "a" against "b"; the run then
        // takes one "a" and "ab" matches. Earlier stars need no retry, because the latest one can
        // absorb whatever a longer earlier run would.
        m = starMask + 1;
        starName += charLength(name, starName);
        n = starName;
    }
    // The name is used up, so what is left of the mask may only be stars, each matching an empty
    // run.
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

bool MatchesMaskList(std::string_view name, std::string_view masks) {
    std::size_t pos = 0;
    // The step to end + 1 moves past masks.size() after the last mask and ends the loop:
    // "*.QLD;*.QFR" has 11 characters, so `pos` goes 0, 6, 12. Empty entries are skipped, so an
    // empty list matches nothing.
    while (pos <= masks.size()) {
        std::size_t end = masks.find(';', pos);
        if (end == std::string_view::npos) end = masks.size();
        const std::string mask = trimBlanks(masks.substr(pos, end - pos));
        if (!mask.empty() && MatchesMask(name, mask)) return true;
        pos = end + 1;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// File system

bool FileExists(std::string_view path) {
    if (path.empty()) return false;
    std::error_code ec;
    const auto status = fs::status(NativePath(path), ec);
    return !ec && fs::exists(status) && !fs::is_directory(status);
}

bool DirectoryExists(std::string_view path) {
    if (path.empty()) return false;
    std::error_code ec;
    return fs::is_directory(NativePath(path), ec);
}

bool ForceDirectories(std::string_view path) {
    if (path.empty()) return false;
    const std::string native = NativePath(path);
    std::error_code ec;
    fs::create_directories(native, ec);
    // create_directories returns false for a folder that was already there, so the outcome is read
    // from the file system instead.
    return fs::is_directory(native, ec);
}

bool DeleteFile(std::string_view path) {
    // fs::remove would also delete an empty folder, hence the test. It follows links, so a link to
    // a folder is refused too.
    if (path.empty() || DirectoryExists(path)) return false;
    std::error_code ec;
    return fs::remove(NativePath(path), ec) && !ec;
}

bool CopyFile(std::string_view from, std::string_view to, bool overwrite) {
    if (!FileExists(from) || DirectoryExists(to)) return false;
    std::error_code ec;
    const auto options = overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none;
    return fs::copy_file(NativePath(from), NativePath(to), options, ec) && !ec;
}

bool CopyFolderFiles(std::string_view from, std::string_view to) {
    // With a trailing delimiter, filename() below would be empty and the files would land directly
    // in `to` instead of in a subfolder.
    const fs::path source = ExcludeTrailingPathDelimiter(NativePath(from));
    if (!DirectoryExists(source.string()) || !ForceDirectories(to)) return false;
    const fs::path target =
        fs::path(ExcludeTrailingPathDelimiter(NativePath(to))) / fs::path(source).filename();
    std::error_code ec;
    // A target inside the source would be copied into itself again and again.
    const fs::path sourceReal = fs::weakly_canonical(source, ec);
    const fs::path targetReal = fs::weakly_canonical(target, ec);
    // Compares whole path components, so "/a/src2" is not taken to lie inside "/a/src". When every
    // source component is matched, the target is the source itself or lies below it.
    const auto [sourceEnd, targetIt] =
        std::mismatch(sourceReal.begin(), sourceReal.end(), targetReal.begin(), targetReal.end());
    if (sourceEnd == sourceReal.end()) return false;
    fs::create_directories(target, ec);
    if (!fs::is_directory(target, ec)) return false;

    bool allCopied = true;
    fs::recursive_directory_iterator it(source, fs::directory_options::skip_permission_denied, ec);
    if (ec) return false;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return false;
        // Kept apart from the iterator's `ec`, so trouble with one entry marks the copy as
        // incomplete while the walk goes on.
        std::error_code entryEc;
        const fs::path relative = fs::relative(it->path(), source, entryEc);
        if (entryEc) {
            allCopied = false;
            continue;
        }
        const fs::path destination = target / relative;
        // The walk delivers a folder before its contents, so the destination folder is made before
        // files are copied into it.
        if (it->is_directory(entryEc)) {
            fs::create_directories(destination, entryEc);
            if (!fs::is_directory(destination, entryEc)) allCopied = false;
        } else if (it->is_regular_file(entryEc)) {
            // An existing file does not lower the result, so a repeated call just fills in what is
            // absent.
            if (fs::exists(destination, entryEc)) continue;
            fs::copy_file(it->path(), destination, fs::copy_options::none, entryEc);
            if (entryEc) allCopied = false;
        }
    }
    return allCopied;
}

std::vector<std::string> FindFiles(std::string_view folder, std::string_view masks) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(NativePath(folder), ec);
    if (ec) return names;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code entryEc;
        if (it->is_directory(entryEc)) continue;
        std::string name = it->path().filename().string();
        if (MatchesMaskList(name, masks)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), lessIgnoreCase);
    return names;
}

std::string FindPathIgnoreCase(std::string_view path) {
    const std::string native = NativePath(path);
    if (native.empty()) return {};
    std::error_code ec;
    // Trying the whole path first avoids listing folders when the case is already right.
    // symlink_status does not follow a final link, so a link with a missing target still counts as
    // existing.
    if (fs::exists(fs::symlink_status(native, ec))) return native;

    fs::path resolved = native.front() == '/' ? fs::path("/") : fs::path();
    for (const fs::path& part : fs::path(native).relative_path()) {
        const std::string want = part.string();
        // A trailing "/" yields an empty last component.
        if (want.empty()) continue;
        // Directory listings leave these two names out, so a search for them would find nothing.
        if (want == "." || want == "..") {
            resolved /= part;
            continue;
        }
        const fs::path exact = resolved / part;
        if (fs::exists(fs::symlink_status(exact, ec))) {
            resolved = exact;
            continue;
        }
        std::string found;
        int candidates = 0;
        // An empty `resolved` means a relative path still at its start, which is the current
        // folder.
        fs::directory_iterator it(resolved.empty() ? fs::path(".") : resolved, ec);
        if (ec) return {};
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) return {};
            const std::string name = it->path().filename().string();
            if (EqualsIgnoreCase(name, want)) {
                found = name;
                ++candidates;
            }
        }
        // With "Log.txt" and "LOG.txt" present, "log.txt" counts 2 candidates and gives "" rather
        // than an arbitrary pick.
        if (candidates != 1) return {};
        resolved /= found;
    }
    return resolved.string();
}

} // namespace quorvel::platform
