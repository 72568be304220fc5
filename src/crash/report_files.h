#pragma once

// The files that accompany a crash report: the log file with its duplicate detection, the
// temporary copies sent with a report (report text, XML copy, screenshot, archive), the names they
// are attached under, and the list of attachments.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::crash {

// SendFlags bits used by the report files and the senders.
enum : std::uint16_t {
    kSendShowDialogs = 0x0001,
    kSendTellResult = 0x0002,
    kSendWholeLog = 0x0004,
    kSendXmlCopy = 0x0008,
    kSendScreenshot = 0x0010,
    kSendLastHtmlPage = 0x0040,
    kSendInOwnThread = 0x0080,
    kSendNameWithTime = 0x0100,
    kSendNameWithComputer = 0x0200,
};

// The temporary files of one report, all in one folder.
struct ReportFileNames {
    std::filesystem::path folder;  // the system's temporary folder
    std::filesystem::path logFile; // the module's log file (".elf")

    std::filesystem::path TempLogFileName() const { return folder / logFile.filename(); }
    std::filesystem::path XMLReportFileName() const {
        return folder / logFile.filename().replace_extension(".xml");
    }
    std::filesystem::path ZipFileName() const { return folder / "BugReport.zip"; }
    std::filesystem::path ScreenshotFileName() const { return folder / "Screenshot.png"; }
    std::filesystem::path LastHTMLPageFileName() const { return folder / "LastHTMLPage.html"; }
};

// The name a file is attached under: its name without folder, with "__" and the computer name
// and/or "__" and the exception time (yyyymmddhhnnss) before the extension as the flags say.
std::string AttachmentFileName(const std::filesystem::path& file, std::uint16_t sendFlags,
                               const std::string& computerName, const std::tm& exceptionTime);

struct AttachmentChoice {
    std::string extraFiles; // ";"-separated
    bool reportInMailBody = false;
    std::uint16_t sendFlags = 0;
    bool attachScreenshot = false;
};
// The files to attach: the extra files, the report copy (not for mail with the report in its
// body), the screenshot, the XML copy.
std::vector<std::filesystem::path> BuildAttachmentList(bool mail, const AttachmentChoice& choice,
                                                       const ReportFileNames& names);

// True when the log holds a report whose field 2.7 is the identifier; with `raiseCount` its
// "Count" (2.8) is raised by one and the log saved.
bool CheckDuplicateInLog(const std::filesystem::path& logFile, const std::string& identifier,
                         bool raiseCount);

// Adds the report to the log (unless it is a duplicate), keeping at most `reportsKept`; false with
// the reason in `error` when the log cannot be read or written.
bool SaveReportToLog(const std::filesystem::path& logFile, const std::string& report,
                     int reportsKept, bool duplicate, std::string* error);

// A report that waits for its log while a dialog asks the user: kept as a file in `folder` (the
// process's private temporary folder) with the log it is for and how many reports that log keeps.
// A process ended outright meanwhile leaves the file behind; the next start logs it
// (TakeOverReportsOfEndedProcesses).
bool KeepUnloggedReport(const std::filesystem::path& folder, const std::filesystem::path& logFile,
                        const std::string& report, int reportsKept);
void DropUnloggedReport(const std::filesystem::path& folder);
// Logs the report kept in `folder`, when it holds one; false with the reason in `error` when it
// holds one that cannot be read or logged.
bool LogUnloggedReport(const std::filesystem::path& folder, std::string* error);
// Every private temporary folder of this user's ended processes: the report a dialog was asking
// about is logged, and the folder removed. Gives the number of reports logged.
int TakeOverReportsOfEndedProcesses();

// The whole text of a file; empty when it is missing or unreadable.
std::string LoadTextFile(const std::filesystem::path& file);

} // namespace quorvel::crash
