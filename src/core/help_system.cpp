/*
 * Locates the help folder, maps context numbers to page files, words help commands and errors as
 * text, and writes an optional diagnostic log. FindHelp picks a language folder, and
 * THelpContextMap, once loaded, answers which page belongs to a context. The program-wide log is a
 * single owned object, replaced through SetHelpLog and written through HelpDebugOut under one
 * mutex. A TDLogFile created with diagnostics off neither touches the disk nor writes lines.
 */
#include "core/help_system.h"

#include "platform/paths.h"
#include "platform/text.h"

#include <array>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>

namespace quorvel {

namespace {

struct CommandName {
    int command;
    const char* name;
};
// Searched by value, not by index, so gaps such as 5 to 8 or 13 to 257 need no filler. Keep the
// numbers distinct: the search does not stop at a match, and a later duplicate would win.
constexpr std::array<CommandName, 16> kCommandNames{{
    {1, "HELP_CONTEXT"},
    {2, "HELP_QUIT"},
    {3, "HELP_INDEX or HELP_CONTENTS"},
    {4, "HELP_HELPONHELP"},
    {5, "HELP_SETINDEX or HELP_SETCONTENTS"},
    {8, "HELP_CONTEXTPOPUP"},
    {9, "HELP_FORCEFILE"},
    {10, "HELP_CONTEXTMENU"},
    {11, "HELP_FINDER"},
    {12, "HELP_WM_HELP"},
    {13, "HELP_SETPOPUP_POS"},
    {257, "HELP_KEY"},
    {258, "HELP_COMMAND"},
    {261, "HELP_PARTIALKEY"},
    {513, "HELP_MULTIKEY"},
    {515, "HELP_SETWINPOS"},
}};

// The error_code overload keeps a missing or unreadable path from throwing; it simply counts as no
// directory.
bool isDirectory(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

std::mutex& logLock() {
    static std::mutex lock;
    return lock;
}

// Access this only while holding logLock; the mutex protects both the pointer and the object
// behind it.
std::unique_ptr<TDLogFile>& programLog() {
    static std::unique_ptr<TDLogFile> log;
    return log;
}

} // namespace

std::string HelpCommandName(int command) {
    const char* name = "?"
                       "?";
    for (const CommandName& c : kCommandNames)
        if (c.command == command) name = c.name;
    return std::to_string(command) + " (" + name + ")";
}

std::string HelpErrorText(int code) {
    switch (code) {
    case kHelpShown:
        return {};
    case kHelpNotInstalled:
        return "The help files were not found beside the program.";
    case kHelpNoPage:
        return "The help has no page for this window; its contents are shown.";
    case kHelpViewerFailed:
        return "The help viewer could not be started.";
    default:
        return "Unknown error returned by the help.";
    }
}

// Decoding comes before trimming so that encoded spaces at the ends go too: "%20a%20b " becomes "a
// b". Text made only of spaces becomes empty.
std::string CleanHelpPath(std::string path) {
    for (std::size_t at = path.find("%20"); at != std::string::npos; at = path.find("%20", at))
        path.replace(at, 3, 1, ' ');
    const std::size_t first = path.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const std::size_t last = path.find_last_not_of(' ');
    return path.substr(first, last - first + 1);
}

// The german member reports the language actually found, which can differ from the one asked for:
// with only "/en" present, a request for German returns the English folder and false. Nothing is
// returned when neither folder exists.
std::optional<HelpLocation> FindHelp(const std::string& programDir, bool german) {
    HelpLocation where;
    where.root = CleanHelpPath(programDir) + "/help";
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string folder = where.root + (german ? "/de" : "/en");
        if (isDirectory(folder)) {
            where.folder = folder;
            where.german = german;
            return where;
        }
        // The other language when the chosen one is missing.
        german = !german;
    }
    return std::nullopt;
}

// Reads lines of the form number, tab, page. Unusable lines are skipped, so true means only that
// the file could be opened. Entries already in the map stay, and a repeated number takes the later
// page.
bool THelpContextMap::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        // Binary mode leaves the carriage return of a CRLF line in place; without this it would
        // end up in the page name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0) continue;
        // std::stoi throws on text that is no number or does not fit an int, and the handler drops
        // just that line. It also accepts trailing characters, so "12x" is caught by comparing the
        // characters used with the tab position.
        try {
            std::size_t used = 0;
            const int context = std::stoi(line.substr(0, tab), &used);
            if (used != tab) continue;
            std::string page = CleanHelpPath(line.substr(tab + 1));
            // A page is a file of the language folder, never a path out of it.
            if (page.empty() || page.find('/') != std::string::npos ||
                page.find('\\') != std::string::npos)
                continue;
            pages_[context] = std::move(page);
        } catch (...) {
        }
    }
    return true;
}

std::optional<std::string> THelpContextMap::PageOf(int context) const {
    const auto it = pages_.find(context);
    if (it == pages_.end()) return std::nullopt;
    return it->second;
}

TDLogFile::TDLogFile(std::string fileName, bool appendMode, bool headerDump, bool timeStamp,
                     bool diagnosticsOn)
    : fileName_(std::move(fileName)), diagnostics_(diagnosticsOn), timeStamp_(timeStamp) {
    if (!diagnostics_) return;
    std::error_code ec;
    // DebugOut only appends, so starting afresh means deleting the old file here. A file that does
    // not exist is no error.
    if (!appendMode) std::filesystem::remove(fileName_, ec);
    if (!headerDump) return;
    DebugOut("=");
    DebugOut("!Log File:             " + fileName_);
    const std::time_t now = std::time(nullptr);
    char date[64] = {};
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    DebugOut(std::string("!Date:                 ") + date);
    DebugOut("-");
    DebugOut("!Program folder =    " + platform::ProgramFolder());
    DebugOut("=");
}

// A leading '!', '-' or '=' is a control character: it is removed and suppresses the time stamp. A
// lone "-" or "=" is first widened to 80 characters, so the rule written is 79 long.
void TDLogFile::DebugOut(const std::string& text) const {
    if (!diagnostics_) return;
    std::string line = text;
    if (line == "-" || line == "=") line = std::string(80, line.front());
    std::string prefix;
    if (!line.empty() && (line.front() == '!' || line.front() == '-' || line.front() == '=')) {
        line.erase(0, 1);
    } else if (timeStamp_) {
        const std::time_t now = std::time(nullptr);
        char stamp[32] = {};
        std::strftime(stamp, sizeof stamp, "%H:%M:%S", std::localtime(&now));
        prefix = std::string(stamp) + "   ";
    }
    // Opening and closing the file per call puts the line in the file before returning. Binary
    // mode keeps the explicit CRLF from being translated again.
    std::ofstream out(fileName_, std::ios::binary | std::ios::app);
    if (out) out << prefix << line << "\r\n";
}

// Either the marker file or a switch is enough. A switch must match the whole argument, in any
// letter case.
bool HelpDiagnosticsWanted(const std::string& moduleDir, const std::vector<std::string>& args) {
    std::error_code ec;
    if (std::filesystem::exists(moduleDir + "/debug.debug", ec)) return true;
    for (const std::string& a : args)
        if (platform::EqualsIgnoreCase(a, "/debug") || platform::EqualsIgnoreCase(a, "-debug"))
            return true;
    return false;
}

// The previous log is destroyed under the lock, so no HelpDebugOut call can still be using it.
// Passing null turns logging off.
void SetHelpLog(std::unique_ptr<TDLogFile> log) {
    std::lock_guard guard(logLock());
    programLog() = std::move(log);
}

TDLogFile* HelpLog() {
    std::lock_guard guard(logLock());
    return programLog().get();
}

void HelpDebugOut(const std::string& text) {
    std::lock_guard guard(logLock());
    if (programLog()) programLog()->DebugOut(text);
}

} // namespace quorvel
