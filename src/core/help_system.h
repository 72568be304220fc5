#pragma once

// The program's help: HTML pages in "help/en" and "help/de" beside the program, one per window
// and settings page, found through a context map ("help/contexts.txt", lines of a help-context
// number, a tab and the page's file name). Every window and control carries a help-context
// number; F1 and the HELP command ask for the context of what is open. This unit finds the
// folder, maps a context to a page, keeps the diagnostic log "HHDebug.txt" (written only when
// diagnostics are switched on) and says what a failed request tells the user.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// Help commands of the help event (the numbers the program has always used).
inline constexpr int kHelpContext = 1;
inline constexpr int kHelpQuit = 2;
inline constexpr int kHelpContents = 3;
inline constexpr int kHelpContextPopup = 8;
inline constexpr int kHelpSetPopupPos = 13;
// "1 (HELP_CONTEXT)"; "??" for a number without a name.
std::string HelpCommandName(int command);

// Error codes of a context request: 0 shown, 1 no help files, 2 no page for the context (the
// contents are shown), 3 the viewer could not be started.
inline constexpr int kHelpShown = 0;
inline constexpr int kHelpNotInstalled = 1;
inline constexpr int kHelpNoPage = 2;
inline constexpr int kHelpViewerFailed = 3;
// The warning text of a code; empty for 0.
std::string HelpErrorText(int code);

// A help path as the user may have written it: every "%20" becomes a blank, leading and trailing
// blanks go.
std::string CleanHelpPath(std::string path);

// Where the help lives: `programDir` + "/help", the language folder ("de" when `german`, else
// "en"; the other one when the chosen one is missing, with `german` switched accordingly) and the
// context map. Nothing when neither language folder exists.
struct HelpLocation {
    std::string root;   // the "help" folder
    std::string folder; // root + "/en" or "/de"
    bool german = false;
};
std::optional<HelpLocation> FindHelp(const std::string& programDir, bool german);

class THelpContextMap {
public:
    // Reads "number<TAB>page" lines; "#" starts a comment; bad lines are skipped. False when
    // the file cannot be read.
    bool Load(const std::string& path);
    void Add(int context, std::string page) { pages_[context] = std::move(page); }
    // The page of a context; nothing when unmapped.
    std::optional<std::string> PageOf(int context) const;
    std::size_t Size() const { return pages_.size(); }

private:
    std::map<int, std::string> pages_;
};

// The diagnostic log of the help requests. It writes only when diagnostics are on: the program
// turns them on when its folder holds "debug.debug" or a command-line item is "/debug" or
// "-debug" (any letter case).
class TDLogFile {
public:
    TDLogFile(std::string fileName, bool appendMode, bool headerDump, bool timeStamp,
              bool diagnosticsOn);
    // One line: "-" or "=" alone become a rule; a text starting with "!", "-" or "=" is written
    // without its first character and without the time stamp.
    void DebugOut(const std::string& text) const;
    const std::string& FileName() const { return fileName_; }
    bool DiagnosticsOn() const { return diagnostics_; }

private:
    std::string fileName_;
    bool diagnostics_;
    bool timeStamp_;
};

// Whether diagnostics are asked for by the program's folder or its command line.
bool HelpDiagnosticsWanted(const std::string& moduleDir, const std::vector<std::string>& args);
// The program-wide log (null until SetHelpLog).
void SetHelpLog(std::unique_ptr<TDLogFile> log);
TDLogFile* HelpLog();
// Writes to the program-wide log when there is one.
void HelpDebugOut(const std::string& text);

} // namespace quorvel
