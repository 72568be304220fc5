/*
 * Builds the texts that describe the machine, mostly by reading small system files and picking one
 * field out of them. A typical probe calls ReadText for the whole file, FieldOf for the value and
 * a small formatter for the wording, with an empty text passing through as "not known". Disk
 * sizes, the program's folder and the adapter list come from system calls instead, and screen data
 * comes from a callback the user interface supplies. The file root and that callback are the
 * shared state; both sit behind one mutex and are copied out before use, so they can be set at any
 * time and apply from the next probe on.
 */
#include "crash/sysinfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace quorvel::crash {

namespace {

// Guards systemRoot and displayCallback. It is not recursive, so it is held just long enough to
// copy or replace one of them, not while a file is read or the callback runs.
std::mutex infoLock;
std::string systemRoot;
std::function<DisplayInfo()> displayCallback;

// Returns a copy, so the caller can go on using it after the lock is gone, even if the root is
// replaced meanwhile.
std::string Root() {
    std::lock_guard guard(infoLock);
    return systemRoot;
}

std::string ReadText(const std::string& path) {
    try {
        // The root is simply put in front, so paths are given with their leading "/" and a root
        // should have no trailing one. With the default empty root the real system files are read.
        std::ifstream in(Root() + path);
        if (!in) return {};
        std::stringstream s;
        // Streams until the end of the file instead of asking for its size first: files under
        // /proc report a size of 0 although they have content.
        s << in.rdbuf();
        return s.str();
    } catch (...) {
        return {};
    }
}

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    // Text of blanks alone must stop here, since substr would throw when given npos as its start.
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The value of "key" in a "key: value" or "key=value" file.
std::string FieldOf(const std::string& text, const std::string& key, char separator) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Splits at the first separator, so the value may contain more of them. The key is trimmed
        // before the comparison because /proc/cpuinfo pads its names with tabs. The first matching
        // line wins, which for cpuinfo means the first processor listed.
        const auto at = line.find(separator);
        if (at != std::string::npos && Trim(line.substr(0, at)) == key)
            return Trim(line.substr(at + 1));
    }
    // An absent key and a key with an empty value look the same to the caller.
    return {};
}

// A meminfo value in bytes (the file counts kB); -1 when absent.
double MemInfoBytes(const std::string& key) {
    const std::string value = FieldOf(ReadText("/proc/meminfo"), key, ':');
    if (value.empty()) return -1;
    try {
        // stod stops at the blank before the unit, so "16384 kB" gives 16384 and the result is
        // 16777216 bytes.
        return std::stod(value) * 1024.0;
    } catch (...) {
        return -1;
    }
}

std::string Megabytes(double bytes) {
    // Negative is the "absent" mark of MemInfoBytes and becomes an empty text. Otherwise the size
    // is rounded to the nearest whole unit: 16777216 bytes give "16 Mb".
    if (bytes < 0) return {};
    return std::to_string(static_cast<long long>(std::llround(bytes / 1048576.0))) + " Mb";
}

std::string ProgramFolder() {
    char path[4096] = {};
    // readlink writes no terminating zero, so the length it returns sets the end of the text. This
    // link is read directly and does not go through systemRoot.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "/";
    std::string p(path, static_cast<std::size_t>(n));
    // Keeps the trailing slash: "/opt/app/tool" gives "/opt/app/".
    return p.substr(0, p.rfind('/') + 1);
}

} // namespace

void SetSystemInfoRoot(const std::string& root) {
    std::lock_guard guard(infoLock);
    systemRoot = root;
}

void SetDisplayInfoCallback(std::function<DisplayInfo()> callback) {
    std::lock_guard guard(infoLock);
    displayCallback = std::move(callback);
}

std::string FormatGigabytes(double bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", bytes / 1073741824.0);
    std::string s = text;
    // The two decimals guarantee a "." that stops this loop, so zeros of the whole part survive:
    // "10.00" shrinks to "10." and then "10", while 1610612736 bytes give "1.50" and then "1.5".
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

std::string PaddedAddress(const std::string& address) {
    if (address.empty()) return "000.000.000.000";
    std::string out;
    std::istringstream in(address);
    for (std::string part; std::getline(in, part, '.');) {
        if (!out.empty()) out += '.';
        out += std::string(part.size() < 3 ? 3 - part.size() : 0, '0') + part;
    }
    return out;
}

std::string TotalMemoryText() {
    return Megabytes(MemInfoBytes("MemTotal"));
}
std::string FreeMemoryText() {
    // MemAvailable is the kernel's estimate of what programs can still get, including cache it can
    // reclaim, so it is usually larger than MemFree.
    return Megabytes(MemInfoBytes("MemAvailable"));
}

std::string TotalDiskText() {
    struct statvfs s {};
    if (::statvfs(ProgramFolder().c_str(), &s) != 0) return {};
    // statvfs counts f_blocks in units of f_frsize, not f_bsize. The cast comes before the
    // multiplication so that the product is formed in double and cannot overflow an integer.
    return FormatGigabytes(static_cast<double>(s.f_blocks) * s.f_frsize) + " Gb";
}

std::string FreeDiskText() {
    struct statvfs s {};
    if (::statvfs(ProgramFolder().c_str(), &s) != 0) return {};
    // f_bavail leaves out the blocks reserved for the superuser, which f_bfree would include.
    return FormatGigabytes(static_cast<double>(s.f_bavail) * s.f_frsize) + " Gb";
}

std::string SystemUpTimeText() {
    double seconds = 0;
    // The file's first number is the time since start; the second is not needed. An unreadable
    // file leaves 0 here, which the next line turns into an empty text.
    std::istringstream(ReadText("/proc/uptime")) >> seconds;
    if (seconds <= 0) return {};
    const long total = static_cast<long>(seconds);
    char text[64];
    // For 93784 seconds: 93784 / 86400 is 1 day, 26 hours % 24 is 2, 1563 minutes % 60 is 3, and 4
    // seconds remain, giving "1 day(s) 02:03:04".
    std::snprintf(text, sizeof text, "%ld day(s) %02ld:%02ld:%02ld", total / 86400,
                  total / 3600 % 24, total / 60 % 60, total % 60);
    return text;
}

std::string ProcessorText() {
    const std::string cpu = ReadText("/proc/cpuinfo");
    std::string name = FieldOf(cpu, "model name", ':');
    if (!name.empty()) return name;
    const std::string vendor = FieldOf(cpu, "vendor_id", ':');
    const std::string family = FieldOf(cpu, "cpu family", ':');
    // The family number means nothing without its vendor, so a missing vendor gives the fall-back
    // even when a family was found.
    if (vendor.empty()) return "Unknown processor";
    return family.empty() ? vendor : vendor + " - Family " + family;
}

namespace {

// What the user interface tells of the screen; zeros without it.
DisplayInfo CurrentDisplay() {
    std::function<DisplayInfo()> callback;
    {
        std::lock_guard guard(infoLock);
        // Copied under the lock and called after it is released, so a callback that itself reads
        // files through ReadText or sets a new callback does not deadlock.
        callback = displayCallback;
    }
    return callback ? callback() : DisplayInfo{};
}

} // namespace

std::string DisplayModeText() {
    const DisplayInfo d = CurrentDisplay();
    // A width of 0 is what CurrentDisplay yields when no callback is set.
    if (d.width <= 0) return {};
    return std::to_string(d.width) + " x " + std::to_string(d.height) + ", " +
           std::to_string(d.bitsPerPixel) + " bit";
}

std::string DisplayDPIText() {
    const DisplayInfo d = CurrentDisplay();
    return d.dpi > 0 ? std::to_string(d.dpi) : std::string();
}

std::string VideoCardText() {
    // The first DRM card: its driver's name and version.
    const std::string uevent = ReadText("/sys/class/drm/card0/device/uevent");
    const std::string driver = FieldOf(uevent, "DRIVER", '=');
    if (driver.empty()) return {};
    const std::string version = Trim(ReadText("/sys/module/" + driver + "/version"));
    return driver + " (driver " + version + ")";
}

std::string PrinterText() {
    // The default printer of CUPS, when it is installed: the user's or the system's "Default".
    std::string name;
    const char* home = std::getenv("HOME");
    // The user's own choice is looked up first and the system-wide files are asked only while the
    // name is still empty. Lines here have the form "Default name options", hence the blank as
    // separator.
    if (home != nullptr)
        name = FieldOf(ReadText(std::string(home) + "/.cups/lpoptions"), "Default", ' ');
    if (name.empty()) name = FieldOf(ReadText("/etc/cups/lpoptions"), "Default", ' ');
    if (name.empty()) {
        const std::string printers = ReadText("/etc/cups/printers.conf");
        const auto at = printers.find("<DefaultPrinter ");
        // 16 is the length of "<DefaultPrinter ", so the name runs from there up to the closing
        // ">".
        if (at != std::string::npos)
            name = printers.substr(at + 16, printers.find('>', at) - at - 16);
    }
    // An lpoptions value can carry options after the printer's name; the cut at the first blank
    // drops them. Without a blank, find gives npos and the name stays whole.
    name = name.substr(0, name.find(' '));
    if (name.empty()) return {};
    const std::string ppd = ReadText("/etc/cups/ppd/" + name + ".ppd");
    std::string model = FieldOf(ppd, "*ModelName", ':');
    // PPD values stand in double quotes, which do not belong in the report.
    model.erase(std::remove(model.begin(), model.end(), '"'), model.end());
    std::string version = FieldOf(ppd, "*FileVersion", ':');
    version.erase(std::remove(version.begin(), version.end(), '"'), version.end());
    version.erase(std::remove(version.begin(), version.end(), ' '), version.end());
    return (model.empty() ? name : model) + " (driver " + version + ")";
}

std::string SystemLanguageText() {
    std::string locale = FieldOf(ReadText("/etc/default/locale"), "LANG", '=');
    if (locale.empty()) locale = FieldOf(ReadText("/etc/locale.conf"), "LANG", '=');
    if (locale.empty()) {
        const char* lang = std::getenv("LANG");
        locale = lang != nullptr ? lang : "";
    }
    locale.erase(std::remove(locale.begin(), locale.end(), '"'), locale.end());
    // Reduces the locale to its language code: "de_DE.UTF-8" gives "de" and then "German", and
    // "C.UTF-8" gives "C" and then "English".
    const std::string code = locale.substr(0, locale.find_first_of("_.@"));
    static constexpr std::pair<const char*, const char*> names[] = {
        {"C", "English"},     {"POSIX", "English"}, {"en", "English"}, {"de", "German"},
        {"fr", "French"},     {"es", "Spanish"},    {"it", "Italian"}, {"nl", "Dutch"},
        {"pt", "Portuguese"}, {"sv", "Swedish"},    {"da", "Danish"},  {"fi", "Finnish"},
        {"nb", "Norwegian"},  {"pl", "Polish"},     {"cs", "Czech"},   {"ru", "Russian"},
        {"ja", "Japanese"},   {"zh", "Chinese"},    {"ko", "Korean"},  {"tr", "Turkish"}};
    for (const auto& [c, n] : names)
        if (code == c) return n;
    // A language missing from the table is reported by its bare code; with no locale found at all
    // this is the empty text.
    return code;
}

std::string PrivilegesText() {
    // The process's capabilities: the effective set of /proc/self/status.
    const std::string status = ReadText("/proc/self/status");
    const std::string effective = FieldOf(status, "CapEff", ':');
    if (effective.empty()) return {};
    unsigned long long bits = 0;
    try {
        // The kernel writes the mask in hexadecimal without a "0x" prefix, so the base must be
        // given.
        bits = std::stoull(effective, nullptr, 16);
    } catch (...) {
        return {};
    }
    // The position in this table is the capability's bit number in the kernel's mask, so entries
    // must not be reordered or left out, and new ones go at the end. A mask of 20 (hexadecimal)
    // has bit 5 set and turns on CAP_KILL.
    static constexpr const char* names[] = {"CAP_CHOWN",
                                            "CAP_DAC_OVERRIDE",
                                            "CAP_DAC_READ_SEARCH",
                                            "CAP_FOWNER",
                                            "CAP_FSETID",
                                            "CAP_KILL",
                                            "CAP_SETGID",
                                            "CAP_SETUID",
                                            "CAP_SETPCAP",
                                            "CAP_LINUX_IMMUTABLE",
                                            "CAP_NET_BIND_SERVICE",
                                            "CAP_NET_BROADCAST",
                                            "CAP_NET_ADMIN",
                                            "CAP_NET_RAW",
                                            "CAP_IPC_LOCK",
                                            "CAP_IPC_OWNER",
                                            "CAP_SYS_MODULE",
                                            "CAP_SYS_RAWIO",
                                            "CAP_SYS_CHROOT",
                                            "CAP_SYS_PTRACE",
                                            "CAP_SYS_PACCT",
                                            "CAP_SYS_ADMIN",
                                            "CAP_SYS_BOOT",
                                            "CAP_SYS_NICE",
                                            "CAP_SYS_RESOURCE",
                                            "CAP_SYS_TIME",
                                            "CAP_SYS_TTY_CONFIG",
                                            "CAP_MKNOD",
                                            "CAP_LEASE",
                                            "CAP_AUDIT_WRITE",
                                            "CAP_AUDIT_CONTROL",
                                            "CAP_SETFCAP",
                                            "CAP_MAC_OVERRIDE",
                                            "CAP_MAC_ADMIN",
                                            "CAP_SYSLOG",
                                            "CAP_WAKE_ALARM",
                                            "CAP_BLOCK_SUSPEND",
                                            "CAP_AUDIT_READ",
                                            "CAP_PERFMON",
                                            "CAP_BPF",
                                            "CAP_CHECKPOINT_RESTORE"};
    std::string text;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        std::string name = names[i];
        // Pads to 31 characters so that the states line up; the max keeps a longer name from being
        // cut.
        name.resize(std::max<std::size_t>(name.size(), 31), ' ');
        text += name + ((bits >> i) & 1 ? " - ON" : " - OFF") + "\r\n";
    }
    return text;
}

std::string CompanyText() {
    return {};
} // Linux keeps no registered organisation.

std::array<std::string, 6> NetworkValues() {
    std::array<std::string, 6> texts; // IP, mask, gateway, DNS 1, DNS 2, DHCP
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return texts;
    // The default gateway of each interface from the routing table.
    const std::string routes = ReadText("/proc/net/route");
    auto gatewayOf = [&](const std::string& name) {
        std::istringstream in(routes);
        std::string line;
        // The first line holds the column titles.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string iface, destination, gateway;
            fields >> iface >> destination >> gateway;
            // A destination of all zeros marks the default route. The first such route of the
            // interface is taken.
            if (iface == name && destination == "00000000") {
                in_addr a{};
                // The table prints the address as the raw integer in memory, already in network
                // byte order, so it is stored without htonl. On a little-endian machine "0101A8C0"
                // gives 192.168.1.1.
                a.s_addr = static_cast<in_addr_t>(std::stoul(gateway, nullptr, 16));
                return std::string(inet_ntoa(a));
            }
        }
        return std::string();
    };
    // DNS servers of the resolver configuration (the same for every adapter).
    std::vector<std::string> dns;
    {
        std::istringstream in(ReadText("/etc/resolv.conf"));
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string key, value;
            fields >> key >> value;
            // Takes dotted addresses only, because PaddedAddress works on dotted parts; the order
            // of the file decides which servers count as first and second.
            if (key == "nameserver" && value.find('.') != std::string::npos) dns.push_back(value);
        }
    }
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // The list has one entry per address, and an interface without an address has a null
        // pointer here, which must be tested before the family is read.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        if (a->ifa_flags & IFF_LOOPBACK) continue;
        char address[INET_ADDRSTRLEN] = {}, mask[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, address,
                  sizeof address);
        if (a->ifa_netmask != nullptr)
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr, mask,
                      sizeof mask);
        // Each adapter adds to all six texts in the same pass, with zeros for what is unknown, so
        // the n-th value of every text belongs to the same adapter.
        texts[0] += PaddedAddress(address) + " - ";
        texts[1] += PaddedAddress(mask) + " - ";
        texts[2] += PaddedAddress(gatewayOf(a->ifa_name)) + " - ";
        texts[3] += PaddedAddress(dns.size() > 0 ? dns[0] : "") + " - ";
        texts[4] += PaddedAddress(dns.size() > 1 ? dns[1] : "") + " - ";
        // DHCP: a lease of the common clients for this interface.
        const std::string name = a->ifa_name;
        const bool dhcp =
            !ReadText("/var/lib/dhcp/dhclient." + name + ".leases").empty() ||
            !ReadText("/run/systemd/netif/leases/" + std::to_string(if_nametoindex(a->ifa_name)))
                 .empty();
        // Both words are padded to the 15 characters of a padded address, so the DHCP states stand
        // in the same columns as the addresses.
        texts[5] += std::string(dhcp ? "ON              - " : "OFF             - ");
    }
    ::freeifaddrs(list);
    // Removes the separator left after the last adapter. Without any adapter the texts are empty
    // and the size test skips them.
    for (auto& t : texts)
        if (t.size() >= 3 && t.compare(t.size() - 3, 3, " - ") == 0) t.resize(t.size() - 3);
    return texts;
}

} // namespace quorvel::crash
