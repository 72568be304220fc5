/*
 * Supplies a crash reporter on Linux with checked memory reads, facts about the process and
 * machine, text formatting, conversion of report pages to HTML and RTF, and the final restart or
 * exit. The facts come from /proc and libc calls, and a failed lookup comes back as an empty
 * string, zero or false. The RTF converters share one path: escape the text and split it into
 * lines, work out colour marks on the escaped lines, insert them, then wrap everything in a header
 * holding the colour table. State kept between calls is the address-space reserve, guarded by a
 * mutex, and the start folder, set during static initialisation. RestartOrTerminate ends the
 * process, so anything else must be done before it.
 */
#include "crash/sys_services.h"

#include "crash/crash_activation.h"

#include <sys/mman.h>
#include <sys/uio.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <pthread.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace quorvel::crash {

// A zero size succeeds whatever the address is; null and ranges that wrap past the top of the
// address space are refused. On failure the destination may already hold the first part of the
// data.
bool ReadMemorySafely(std::uintptr_t address, void* destination, std::size_t size) {
    if (size == 0) return true;
    if (address == 0 || address + size < address) return false;
    // process_vm_readv on our own process: the kernel reports EFAULT for an unreadable source
    // instead of raising a fault in this thread.
    std::size_t done = 0;
    // The kernel may copy less than asked, so each round resumes behind the bytes already done.
    // When a range runs into an unreadable page, the round that starts there fails.
    while (done < size) {
        iovec local{static_cast<char*>(destination) + done, size - done};
        iovec remote{reinterpret_cast<void*>(address + done), size - done};
        const ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
        // Zero counts as failure too, otherwise the loop would repeat without progress. Only an
        // interrupted call is tried again.
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Tests readability by really copying the range in pieces of at most 512 bytes and discarding
// them: 1200 bytes take reads of 512, 512 and 176. The answer holds only for that moment, as
// another thread may change the mapping.
bool IsMemoryReadable(std::uintptr_t address, std::size_t size) {
    std::uint8_t buffer[512];
    while (size > 0) {
        const std::size_t n = std::min(size, sizeof buffer);
        if (!ReadMemorySafely(address, buffer, n)) return false;
        address += n;
        size -= n;
    }
    return true;
}

namespace {

// Reads up to end of file instead of asking for the size first, because /proc files report a size
// of 0. NUL bytes are kept, and a file that cannot be opened gives an empty string.
std::string readWholeFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The calling thread's stack range from its attributes.
bool stackRange(std::uintptr_t& low, std::uintptr_t& high) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
    void* base = nullptr;
    std::size_t size = 0;
    // The base is the lowest address of the stack, so `high` is one past its last byte. The
    // attributes are destroyed before the result is checked, so that both outcomes release them.
    const bool ok = pthread_attr_getstack(&attr, &base, &size) == 0;
    pthread_attr_destroy(&attr);
    if (!ok) return false;
    low = reinterpret_cast<std::uintptr_t>(base);
    high = low + size;
    return true;
}

} // namespace

// The kernel ends each argument with a NUL. The trailing ones go first so that no blank is left at
// the end: "prog\0-x\0" becomes "prog -x". Blanks inside an argument can no longer be told from
// separators.
std::string GetCommandLineText() {
    std::string text = readWholeFile("/proc/self/cmdline");
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

std::uint32_t CurrentProcessID() {
    return static_cast<std::uint32_t>(getpid());
}

// readlink writes no terminating NUL, so the string is built from the returned length. A longer
// path is cut to the buffer without an error.
std::string GetOwnModuleFileName() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// One past the highest stack byte of the calling thread, or 0 when the range is unknown.
std::uintptr_t GetStackTop() {
    std::uintptr_t low = 0, high = 0;
    return stackRange(low, high) ? high : 0;
}

std::uintptr_t GetStackBottom() {
    std::uintptr_t low = 0, high = 0;
    return stackRange(low, high) ? low : 0;
}

// The kernel lists the tracing process's ID behind "TracerPid:", 0 meaning none. The offset 10 is
// the length of that label, and strtol skips the tab after it. A missing label counts as not
// debugged.
bool IsDebugged() {
    const std::string status = readWholeFile("/proc/self/status");
    const auto at = status.find("TracerPid:");
    if (at == std::string::npos) return false;
    return std::strtol(status.c_str() + at + 10, nullptr, 10) != 0;
}

std::string IfThenText(bool condition, std::string_view a, std::string_view b) {
    return std::string(condition ? a : b);
}

// An unset and an empty TMPDIR are treated alike, which also keeps `back()` off an empty string.
// The result ends in a slash, so callers can append a file name directly.
std::string GetTempFolder() {
    const char* dir = std::getenv("TMPDIR");
    std::string folder = dir && *dir ? dir : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
}

// Each run of bytes below 32 becomes one blank: "a\r\n\tb" gives "a b". A real blank is no control
// character and ends the run, so blanks next to a run are kept.
std::string CollapseControlChars(std::string_view text) {
    std::string out;
    bool inRun = false;
    for (char c : text) {
        // The cast matters where char is signed: UTF-8 bytes of 128 and up would be negative and
        // be taken for control characters.
        if (static_cast<unsigned char>(c) < 32) {
            if (!inRun) out += ' ';
            inRun = true;
        } else {
            out += c;
            inRun = false;
        }
    }
    return out;
}

// Width counts bytes, not displayed characters; a text that is already longer is returned uncut.
std::string PadRightText(std::string_view text, std::size_t width) {
    std::string out(text);
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
}

// Takes a span in days and cuts it down unit by unit, truncating each. Days, hours and minutes are
// left out when zero, while seconds are always written: 1.5 gives "1 day, 12 hours, 0 second".
std::string TimeSpanText(double days) {
    const auto part = [](long value, const char* unit, bool last) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, last ? "%ld %s%s" : "%ld %s%s, ", value, unit,
                      value > 1 ? "s" : "");
        return std::string(buffer);
    };
    const double whole = std::trunc(days);
    const double hoursAll = (days - whole) * 24.0;
    const double minutesAll = (hoursAll - std::trunc(hoursAll)) * 60.0;
    const double secondsAll = (minutesAll - std::trunc(minutesAll)) * 60.0;
    const long d = static_cast<long>(whole);
    const long h = static_cast<long>(hoursAll);
    const long m = static_cast<long>(minutesAll);
    const long s = static_cast<long>(secondsAll);
    std::string text;
    if (d != 0) text += part(d, "day", false);
    if (h != 0) text += part(h, "hour", false);
    if (m != 0) text += part(m, "minute", false);
    return text + part(s, "second", true);
}

// `dateTime` counts days from 1899-12-30 with the time of day as its fraction. The offset is only
// printed, it does not shift the time: 25569.5 with offset 0 gives "Thu, 1 Jan 1970 12:00:00
// +0000".
std::string RFC822DateText(double dateTime, int offsetHours) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Days since 1899-12-30 to a civil date (proleptic Gregorian).
    const double dayPart = std::floor(dateTime);
    // Moves the count to start at 0000-03-01. With years beginning in March the leap day falls at
    // the end of a year, and the month lengths follow one regular pattern.
    long long z = static_cast<long long>(dayPart) - 25569 + 719468; // 1970-01-01 is day 25569
    // An era is 400 years, or 146097 days. The adjustment for negative values makes the division
    // round down, so the day within the era stays in 0 to 146096.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    // Year within the era, 0 to 399, after taking out the leap days. For day 25569, z is 719468,
    // era 4, doe 135080 and yoe 369, which makes the March-based year 1969.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long year = yoe + era * 400;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March as 0; five months from March span 153 days. In the same example doy
    // is 306, so mp is 10, the day 1 and the month January.
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so 1969 becomes 1970 here.
    if (month <= 2) ++year;
    // Day 0, 1899-12-30, was a Saturday; Sunday is index 0.
    const long long weekday = ((static_cast<long long>(dayPart) + 6) % 7 + 7) % 7;
    long long seconds = std::llround((dateTime - dayPart) * 86400.0);
    // Rounding in the last half second of a day reaches 86400. It is held at 23:59:59 because the
    // date has already been worked out and would not move on.
    if (seconds >= 86400) seconds = 86399;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%s%s%d00", offsetHours < 0 ? "-" : "+",
                  std::abs(offsetHours) < 10 ? "0" : "", std::abs(offsetHours));
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%s, %d %s %d %02d:%02d:%02d %s", kDays[weekday],
                  static_cast<int>(day), kMonths[month - 1], static_cast<int>(year),
                  static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60), zone);
    return buffer;
}

namespace {

// The search goes on behind the inserted text, so a replacement that contains `from`, as "&amp;"
// contains "&", is not replaced again. `from` must not be empty, or the loop would not end.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

} // namespace

// The ampersand must go first, otherwise it would escape the entities made by the later steps; the
// "<br>" tags come last so that their brackets survive. Only pairs of blanks become non-breaking,
// so three blanks keep one ordinary blank.
std::string TextToHTML(std::string_view text) {
    std::string out(text);
    out = replaceAll(out, "&", "&amp;");
    out = replaceAll(out, "\"", "&quot;");
    out = replaceAll(out, "'", "&#039;");
    out = replaceAll(out, "<", "&lt;");
    out = replaceAll(out, ">", "&gt;");
    out = replaceAll(out, "  ", "&nbsp;&nbsp;");
    return replaceAll(out, "\r\n", "<br>\r\n");
}

// Backslashes are doubled first, since the later steps add backslashes that must stay single.
std::string EscapeRTF(std::string_view text) {
    std::string out(text);
    out = replaceAll(out, "\\", "\\\\");
    out = replaceAll(out, "{", "\\{");
    out = replaceAll(out, "}", "\\}");
    return replaceAll(out, "\r\n", "\\par\r\n");
}

namespace {

// Marks to insert into one line: (1-based position, text), a position past the end for the end.
using Marks = std::vector<std::pair<std::size_t, std::string>>;

// Marks at the same position keep the order they were added in, so the later colour wins.
// Positions must be at least 1: a 0 would never match and would hold back every mark after it.
// "ab" with X at 2 and Y at 9 gives "aXbY".
std::string marked(const std::string& line, Marks marks) {
    std::stable_sort(marks.begin(), marks.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    std::size_t next = 0;
    // Runs one step past the last character to place the marks meant for the end of the line.
    for (std::size_t i = 0; i <= line.size(); ++i) {
        while (next < marks.size() && std::min(marks[next].first, line.size() + 1) == i + 1)
            out += marks[next++].second;
        if (i < line.size()) out += line[i];
    }
    return out;
}

// Escaping comes before splitting, so positions found in these lines already count the added
// backslashes, and marks inserted later are not escaped. There is at least one line, and a final
// CRLF adds an empty one.
std::vector<std::string> escapedLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string all(text);
    all = replaceAll(all, "\\", "\\\\");
    all = replaceAll(all, "{", "\\{");
    all = replaceAll(all, "}", "\\}");
    std::size_t at = 0;
    while (true) {
        const auto end = all.find("\r\n", at);
        lines.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 2;
    }
    return lines;
}

std::string wrapRtf(const std::vector<std::string>& lines, const RtfFont& font) {
    char head[512];
    std::snprintf(head, sizeof head,
                  "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1040{\\fonttbl{\\f0\\fmodern\\fprq1"
                  "\\fcharset%d %s;}}\r\n",
                  font.charset, font.name.c_str());
    std::string out = head;
    // The leading semicolon leaves entry 0 as the default colour, so \cf1 is the first colour
    // given: 1 teal, 2 black, 3 dark grey, 4 dark blue, 5 dark red, 6 grey, 7 green.
    out += "{\\colortbl ;\\red0\\green100\\blue100;\\red0\\green0\\blue0;\\red40\\green40\\blue40;"
           "\\red0\\green0\\blue160;\\red160\\green0\\blue0;\\red80\\green80\\blue80;"
           "\\red0\\green100\\blue0;}\r\n";
    // RTF gives font sizes in half points, hence the doubling.
    out += "\\f0\\fs" + std::to_string(2 * font.size) + "\r\n";
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += lines[i] + (i + 1 < lines.size() ? "\\par\r\n" : "");
    return out + "}";
}

// The blank ends the control word and is not displayed. Without it, digits in the following text
// would be read as part of the colour number.
std::string colour(int n) {
    return "\\cf" + std::to_string(n) + " ";
}

} // namespace

std::string GeneralTextToRTF(std::string_view text, const RtfFont& font) {
    auto lines = escapedLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string& line = lines[i];
        if (i == 0) {
            line = "\\cf1\\b " + line + "\\b0";
            continue;
        }
        // A section title ends at its first colon ("Application:"); the lines here do not hold
        // the "\par" that follows it in the page, so nothing may follow the colon.
        const auto colon = line.find(':');
        // `line[0]` may be read here because a colon was found, so the line is not empty.
        if (colon != std::string::npos && colon + 1 == line.size() && line[0] != ' ') {
            line = "\\cf3\\b " + line + "\\b0";
        } else if (!line.empty() && line[0] == '-') {
            line = "\\cf3 " + line;
        } else if (const auto pair = line.find(": "); pair != std::string::npos) {
            // Key in colour 5, the rest up to the colon in colour 2, the value in colour 4. The
            // blank is looked for from index 2 and counts only before the colon: "a b c: d" gets
            // its marks before "a", after "b" and after the colon.
            Marks marks = {{1, colour(5)}};
            const auto blank = line.find(' ', 2);
            if (blank != std::string::npos && blank < pair) marks.push_back({blank + 1, colour(2)});
            marks.push_back({pair + 2, colour(4)});
            line = marked(line, marks);
        }
    }
    return wrapRtf(lines, font);
}

// Lines starting with a semicolon get the comment colour alone. In "00401000 55 push ebp" the
// address takes colour 5, the "55" bold colour 4, and the rest normal weight in colour 7.
std::string AssemblerTextToRTF(std::string_view text, const RtfFont& font) {
    auto lines = escapedLines(text);
    for (std::string& line : lines) {
        Marks marks;
        if (line.empty() || line[0] != ';') {
            marks.push_back({1, colour(5)});
            // The code bytes' column, where the listing has one, starts one blank after the
            // address; a listing without it has its instruction after a wider gap.
            const auto addressEnd = line.find(' ');
            const bool codeBytes = addressEnd != std::string::npos &&
                                   addressEnd + 1 < line.size() && line[addressEnd + 1] != ' ';
            if (codeBytes) {
                marks.push_back({addressEnd + 2, "\\cf4\\b "});
                const auto blank = line.find(' ', addressEnd + 2);
                if (blank != std::string::npos)
                    marks.push_back({blank + 1, "\\b0\\cf7 "});
                else
                    marks.push_back({line.size() + 1, "\\b0"});
            } else if (addressEnd != std::string::npos) {
                const auto instruction = line.find_first_not_of(' ', addressEnd);
                if (instruction != std::string::npos) marks.push_back({instruction + 1, colour(7)});
            }
        }
        // Added last on purpose: if the instruction column itself begins with the semicolon, both
        // marks share a position and the comment colour has to come second.
        if (const auto semicolon = line.find(';'); semicolon != std::string::npos)
            marks.push_back({semicolon + 1, colour(6)});
        line = marked(line, marks);
    }
    return wrapRtf(lines, font);
}

namespace {

// The register lines' values ("NAME: VALUE" side by side): colour 4 on each value, colour 2
// after it.
std::string markedRegisters(const std::string& line) {
    Marks marks;
    // The next colon is looked for behind the value, so a colon inside a value starts no new pair.
    // In "eax: 01 ebx: 02" the marks enclose "01" and then "02".
    for (auto colon = line.find(':'); colon != std::string::npos;) {
        const auto value = line.find_first_not_of(' ', colon + 1);
        if (value == std::string::npos) break;
        const auto end = std::min(line.find(' ', value), line.size());
        marks.push_back({value + 1, colour(4)});
        marks.push_back({end + 1, colour(2)});
        colon = line.find(':', end);
    }
    return marked(line, marks);
}

// The gap of blanks that starts at `from` (0-based), as [first, end).
std::pair<std::size_t, std::size_t> gapAt(const std::string& line, std::size_t from) {
    // Without a blank both ends equal the line's size, giving an empty gap; callers test for that
    // instead of npos.
    const auto first = std::min(line.find(' ', from), line.size());
    const auto end = std::min(line.find_first_not_of(' ', first), line.size());
    return {first, end};
}

} // namespace

// Expects two heading lines, the registers, an empty line, the column titles, their rule, and then
// the stack and memory lines. A text of fewer than 9 lines is only escaped and wrapped.
std::string CPUTextToRTF(std::string_view text, const RtfFont& font, int tabStop) {
    auto lines = escapedLines(text);
    if (lines.size() < 9) return wrapRtf(lines, font);
    const auto trim = [](std::string t) {
        // For a text of blanks alone the first erase empties it, and the second then starts at
        // npos + 1, which is 0.
        t.erase(0, t.find_first_not_of(' '));
        t.erase(t.find_last_not_of(' ') + 1);
        return t;
    };
    lines[0] = "\\cf3\\b " + lines[0] + "\\cf2\\b0";
    lines[1] = "\\cf3 " + lines[1] + "\\cf2";
    // The registers, up to the empty line, which stays as it is.
    std::size_t i = 2;
    for (; i < lines.size() && !trim(lines[i]).empty(); ++i)
        lines[i] = markedRegisters(lines[i]);
    ++i;
    // Both the titles and the rule must exist. Otherwise the text ends here, with the headings and
    // registers already coloured.
    if (i + 1 >= lines.size()) return wrapRtf(lines, font);
    // The stack and memory titles over their rule: the rule's first column and the gap after
    // it (21 characters wide in a 32-bit report, whose tab stop `tabStop` is) give the tab
    // stop of the memory column.
    std::string& rule = lines[i + 1];
    const auto [gap, gapEnd] = gapAt(rule, rule.find_first_not_of(' '));
    const std::size_t column = gapEnd < rule.size() ? gapEnd : 21;
    std::string& titles = lines[i];
    const std::string left = trim(titles.substr(0, std::min(column, titles.size())));
    const std::string right = titles.size() > column ? trim(titles.substr(column)) : std::string();
    // The tab stop grows with the column: at column 21 it is `tabStop` itself, and at column 29 a
    // `tabStop` of 2100 gives 2900. Multiplying before dividing keeps the integer precision.
    titles = "\\pard\\tx" + std::to_string(tabStop * static_cast<int>(column) / 21) + "\\cf3\\b " +
             left + "\\tab " + right + "\\cf2\\b0";
    // Must come before the colour prefix is added, as the gap's offsets were measured on the
    // unchanged rule.
    if (gapEnd < rule.size()) rule.replace(gap, gapEnd - gap, "\\tab ");
    rule = "\\cf3 " + rule + "\\cf2";
    // The stack and memory lines ("ADDRESS: VALUE   ADDRESS: 16 BYTES CHARACTERS"): the stack
    // value in colour 4, the gap after it a tab, the memory's bytes in colour 4 and its
    // characters in colour 5 (from the last character of the bytes' column, 16 times 3 wide).
    for (std::size_t k = i + 2; k < lines.size(); ++k) {
        std::string& line = lines[k];
        const auto colon = line.find(':');
        const auto value =
            colon == std::string::npos ? colon : line.find_first_not_of(' ', colon + 1);
        if (value == std::string::npos) continue;
        // For "10: AA   20: BB" the gap is [6, 9), and the line becomes "10: \cf4 AA\cf2 \tab 20:
        // \cf4 BB\cf5 \cf2 ". Marks past the end of a short line land at its end.
        const auto [after, afterEnd] = gapAt(line, value);
        Marks marks = {{value + 1, colour(4)}, {after + 1, colour(2)}};
        const auto second = line.find(':', afterEnd);
        const auto bytes =
            second == std::string::npos ? second : line.find_first_not_of(' ', second + 1);
        if (bytes != std::string::npos) {
            marks.push_back({bytes + 1, colour(4)});
            marks.push_back({bytes + 48, colour(5)});
        }
        // The gap becomes a tab: marked with one stand-in character, replaced afterwards.
        std::string copy = line;
        // The filler is as long as the gap, so the positions already computed for the memory
        // column still fit.
        if (afterEnd > after)
            copy.replace(after, afterEnd - after, std::string(afterEnd - after, '\x01'));
        line = marked(copy, marks);
        const auto run = line.find('\x01');
        if (run != std::string::npos)
            line.replace(run, line.find_first_not_of('\x01', run) - run, "\\tab ");
        // Returns to colour 2, because the next line's address has no mark of its own and takes
        // the colour in force.
        line += "\\cf2 ";
    }
    return wrapRtf(lines, font);
}

std::string SystemVersionName() {
    utsname names{};
    if (uname(&names) != 0) return {};
    return std::string(names.sysname) + " " + names.release + " (" + names.machine + ")";
}

std::string ComputerNameText() {
    char name[HOST_NAME_MAX + 1] = {};
    // The buffer starts zeroed and its last byte is withheld from the call, so even a cut name is
    // terminated.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string UserNameText() {
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    // A return of 0 with a null `found` means the user ID has no entry. The name lives in
    // `buffer`, so it is copied into the result before the buffer goes away.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return found->pw_name;
}

namespace {
std::mutex reserveLock;
void* reserve = nullptr;
} // namespace

// Holds a range of addresses without access rights or committed memory, so it costs address space
// only. Further calls keep the existing range and return true.
bool GetOutOfMemoryReserve() {
    std::lock_guard lock(reserveLock);
    if (reserve) return true;
    void* p = mmap(nullptr, kOutOfMemoryReserveSize, PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    reserve = p;
    return true;
}

void FreeOutOfMemoryReserve() {
    std::lock_guard lock(reserveLock);
    if (reserve) munmap(reserve, kOutOfMemoryReserveSize);
    // Cleared under the lock, so that a second call cannot unmap a range that has since been given
    // to someone else.
    reserve = nullptr;
}

bool HasOutOfMemoryReserve() {
    std::lock_guard lock(reserveLock);
    return reserve != nullptr;
}

namespace {
// The folder that was current when the program started (restarts run there).
const std::string startFolder = [] {
    // If the folder cannot be read, the string stays empty and a restarted child keeps the folder
    // current at that time.
    char path[PATH_MAX];
    return getcwd(path, sizeof path) ? std::string(path) : std::string();
}();
} // namespace

// Does not return. With `restart`, a child process runs the same program with the same arguments,
// while this process exits without waiting for it.
void RestartOrTerminate(bool restart) {
    // The process's own leftovers (the shared options block, its private temporary folder) go
    // first: nothing after this point of the process would remove them.
    RemoveProcessLeftovers();
    if (restart) {
        // The arguments are gathered before the fork, because the child of a threaded process
        // should not allocate memory.
        std::string args = readWholeFile("/proc/self/cmdline");
        std::vector<char*> argv;
        // Each pointer leads into `args`, whose NULs already separate the arguments, so `args`
        // must stay unchanged until execv. Empty arguments are kept.
        for (std::size_t at = 0; at < args.size(); at += std::strlen(args.c_str() + at) + 1)
            argv.push_back(args.data() + at);
        argv.push_back(nullptr);
        // The bare fork: the library's fork takes locks that a thread stopped by its fault may
        // hold.
        const pid_t child = _Fork();
        if (child == 0) {
            setsid(); // a process group of its own
            if (!startFolder.empty() && chdir(startFolder.c_str()) != 0) _exit(127);
            execv("/proc/self/exe", argv.data());
            // Reached only when execv fails, since a successful one replaces the process image.
            _exit(127);
        }
    }
    // Also reached when the fork fails. _exit skips exit handlers and static destructors, which
    // could block or fault in a damaged process.
    _exit(1);
}

} // namespace quorvel::crash
