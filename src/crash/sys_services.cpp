#include "crash/sys_services.h"

#include <sys/mman.h>
#include <sys/uio.h>
#include <sys/utsname.h>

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

bool ReadMemorySafely(std::uintptr_t address, void* destination, std::size_t size) {
    if (size == 0) return true;
    if (address == 0 || address + size < address) return false;
    // process_vm_readv on our own process: the kernel reports EFAULT for an unreadable source
    // instead of raising a fault in this thread.
    std::size_t done = 0;
    while (done < size) {
        iovec local{static_cast<char*>(destination) + done, size - done};
        iovec remote{reinterpret_cast<void*>(address + done), size - done};
        const ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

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
    const bool ok = pthread_attr_getstack(&attr, &base, &size) == 0;
    pthread_attr_destroy(&attr);
    if (!ok) return false;
    low = reinterpret_cast<std::uintptr_t>(base);
    high = low + size;
    return true;
}

} // namespace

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

std::string GetOwnModuleFileName() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

std::uintptr_t GetStackTop() {
    std::uintptr_t low = 0, high = 0;
    return stackRange(low, high) ? high : 0;
}

std::uintptr_t GetStackBottom() {
    std::uintptr_t low = 0, high = 0;
    return stackRange(low, high) ? low : 0;
}

bool IsDebugged() {
    const std::string status = readWholeFile("/proc/self/status");
    const auto at = status.find("TracerPid:");
    if (at == std::string::npos) return false;
    return std::strtol(status.c_str() + at + 10, nullptr, 10) != 0;
}

std::string IfThenText(bool condition, std::string_view a, std::string_view b) {
    return std::string(condition ? a : b);
}

std::string GetTempFolder() {
    const char* dir = std::getenv("TMPDIR");
    std::string folder = dir && *dir ? dir : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::string CollapseControlChars(std::string_view text) {
    std::string out;
    bool inRun = false;
    for (char c : text) {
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

std::string PadRightText(std::string_view text, std::size_t width) {
    std::string out(text);
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
}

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

std::string RFC822DateText(double dateTime, int offsetHours) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Days since 1899-12-30 to a civil date (proleptic Gregorian).
    const double dayPart = std::floor(dateTime);
    long long z = static_cast<long long>(dayPart) - 25569 + 719468; // 1970-01-01 is day 25569
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long year = yoe + era * 400;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    if (month <= 2) ++year;
    // Day 0, 1899-12-30, was a Saturday; Sunday is index 0.
    const long long weekday = ((static_cast<long long>(dayPart) + 6) % 7 + 7) % 7;
    long long seconds = std::llround((dateTime - dayPart) * 86400.0);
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

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

} // namespace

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

std::string EscapeRTF(std::string_view text) {
    std::string out(text);
    out = replaceAll(out, "\\", "\\\\");
    out = replaceAll(out, "{", "\\{");
    out = replaceAll(out, "}", "\\}");
    return replaceAll(out, "\r\n", "\\par\r\n");
}

std::string SystemVersionName() {
    utsname names{};
    if (uname(&names) != 0) return {};
    return std::string(names.sysname) + " " + names.release + " (" + names.machine + ")";
}

std::string ComputerNameText() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string UserNameText() {
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return found->pw_name;
}

namespace {
std::mutex reserveLock;
void* reserve = nullptr;
} // namespace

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
    reserve = nullptr;
}

bool HasOutOfMemoryReserve() {
    std::lock_guard lock(reserveLock);
    return reserve != nullptr;
}

namespace {
// The folder that was current when the program started (restarts run there).
const std::string startFolder = [] {
    char path[PATH_MAX];
    return getcwd(path, sizeof path) ? std::string(path) : std::string();
}();
} // namespace

void RestartOrTerminate(bool restart) {
    if (restart) {
        std::string args = readWholeFile("/proc/self/cmdline");
        std::vector<char*> argv;
        for (std::size_t at = 0; at < args.size(); at += std::strlen(args.c_str() + at) + 1)
            argv.push_back(args.data() + at);
        argv.push_back(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            setsid(); // a process group of its own
            if (!startFolder.empty() && chdir(startFolder.c_str()) != 0) _exit(127);
            execv("/proc/self/exe", argv.data());
            _exit(127);
        }
    }
    _exit(1);
}

} // namespace quorvel::crash
