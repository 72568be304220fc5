/*
 * Names and collects the files sent with a report, records reports in the log, and keeps a report
 * on disk when it has yet to be logged. A kept report is written by KeepUnloggedReport, read back
 * by LogUnloggedReport and removed by DropUnloggedReport, all through one fixed file name in the
 * given folder. TakeOverReportsOfEndedProcesses runs the logging step over the folders of ended
 * processes. Failures are mostly turned into return values, with an optional error text.
 */
#include "crash/report_files.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "crash/crash_services.h"
#include "crash/report_text.h"

namespace quorvel::crash {

// The additions go between stem and extension: "log.txt" with the computer flag and the name PC1
// becomes "log__PC1.txt". With both flags the computer name comes before the time.
std::string AttachmentFileName(const std::filesystem::path& file, std::uint16_t sendFlags,
                               const std::string& computerName, const std::tm& exceptionTime) {
    const std::filesystem::path name = file.filename();
    std::string stem = name.stem().string();
    if (sendFlags & kSendNameWithComputer) stem += "__" + computerName;
    if (sendFlags & kSendNameWithTime) {
        char stamp[32];
        // tm counts years from 1900 and months from 0, hence the offsets; the zero padding makes
        // names sort by time.
        std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", exceptionTime.tm_year + 1900,
                      exceptionTime.tm_mon + 1, exceptionTime.tm_mday, exceptionTime.tm_hour,
                      exceptionTime.tm_min, exceptionTime.tm_sec);
        stem += "__";
        stem += stamp;
    }
    return stem + name.extension().string();
}

std::vector<std::filesystem::path> BuildAttachmentList(bool mail, const AttachmentChoice& choice,
                                                       const ReportFileNames& names) {
    std::vector<std::filesystem::path> list;
    std::string piece;
    // Trims blanks and tabs around a piece and drops it when nothing is left, so " a.txt ; ;b.txt"
    // gives two files.
    auto flush = [&] {
        const auto first = piece.find_first_not_of(" \t");
        if (first != std::string::npos)
            list.emplace_back(piece.substr(first, piece.find_last_not_of(" \t") - first + 1));
        piece.clear();
    };
    for (char c : choice.extraFiles) {
        if (c == ';')
            flush();
        else
            piece += c;
    }
    // The last piece has no semicolon behind it and needs its own flush.
    flush();
    // The log file is left out only when a mail already carries the report in its body.
    if (!(mail && choice.reportInMailBody)) list.push_back(names.TempLogFileName());
    if ((choice.sendFlags & kSendScreenshot) && choice.attachScreenshot)
        list.push_back(names.ScreenshotFileName());
    if (choice.sendFlags & kSendXmlCopy) list.push_back(names.XMLReportFileName());
    return list;
}

// Looks for a report whose field 2.7 equals the identifier and, on request, raises its count in
// field 2.8. An exception gives false, the same answer as no match.
bool CheckDuplicateInLog(const std::filesystem::path& logFile, const std::string& identifier,
                         bool raiseCount) {
    try {
        TLogFile log(logFile, !raiseCount);
        const int found = log.FindReport({"2.7"}, {identifier});
        if (found < 0) return false;
        if (raiseCount) {
            // A missing or unreadable count stands for one occurrence, so this repeat is stored as
            // 2.
            int count = 1;
            try {
                count = std::stoi(log.GetFieldValue("2.8", found));
            } catch (...) {
                count = 1;
            }
            log.SetFieldValue("2.8", std::to_string(count + 1), found, "Count");
            log.Save();
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool SaveReportToLog(const std::filesystem::path& logFile, const std::string& report,
                     int reportsKept, bool duplicate, std::string* error) {
    try {
        TLogFile log(logFile, false);
        // A duplicate adds no second report, but the log is still saved.
        if (!duplicate) log.AddReport(report, reportsKept);
        log.Save();
        return true;
    } catch (const std::exception& e) {
        if (error != nullptr) *error = e.what();
        return false;
    }
}

namespace {

constexpr const char* kUnloggedReportFile = "unlogged-report";

// The kept report's file: "log=", the log's path, a line break, "kept=", the number of reports
// the log keeps, a line break, an empty line and the report.
bool parseUnlogged(const std::string& text, std::filesystem::path& log, int& kept,
                   std::string& report) {
    // With "log=a\nkept=5\n\nR" the breaks lie at 5 and 12, so the path is the 1 character at 4,
    // the number the 1 character at 11, and the report starts at 14.
    const auto first = text.find('\n');
    const auto second = first == std::string::npos ? first : text.find('\n', first + 1);
    // The npos test must come first, because compare throws when its start lies beyond the text.
    if (second == std::string::npos || text.compare(0, 4, "log=") != 0 ||
        text.compare(first + 1, 5, "kept=") != 0 || text.compare(second, 2, "\n\n") != 0)
        return false;
    log = text.substr(4, first - 4);
    // stoi throws on text that is no number or does not fit an int; both count as damage.
    try {
        kept = std::stoi(text.substr(first + 6, second - first - 6));
    } catch (const std::exception&) {
        return false;
    }
    report = text.substr(second + 2);
    return !log.empty() && !report.empty();
}

} // namespace

bool KeepUnloggedReport(const std::filesystem::path& folder, const std::filesystem::path& logFile,
                        const std::string& report, int reportsKept) {
    if (folder.empty() || logFile.empty() || report.empty()) return false;
    const std::filesystem::path file = folder / kUnloggedReportFile;
    std::filesystem::path partial = file;
    partial += ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << "log=" << logFile.string() << "\nkept=" << reportsKept << "\n\n" << report;
        // Closing before the test flushes the buffer, so a late write error is also noticed.
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            return false;
        }
    }
    // Whole or not at all: a kill while it is written leaves the previous state.
    std::error_code error;
    // The partial file lies in the same folder, so the rename replaces an older kept report in one
    // step.
    std::filesystem::rename(partial, file, error);
    return !error;
}

void DropUnloggedReport(const std::filesystem::path& folder) {
    // An empty folder would turn the path into a file name relative to the current directory.
    if (folder.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(folder / kUnloggedReportFile, ignored);
}

// No kept report counts as success. The kept file is not deleted here, whatever the result.
bool LogUnloggedReport(const std::filesystem::path& folder, std::string* error) {
    const std::filesystem::path file = folder / kUnloggedReportFile;
    std::error_code missing;
    if (!std::filesystem::exists(file, missing)) return true;
    std::filesystem::path log;
    int kept = 0;
    std::string report;
    if (!parseUnlogged(LoadTextFile(file), log, kept, report)) {
        if (error != nullptr) *error = "the report kept in " + file.string() + " is damaged";
        return false;
    }
    return SaveReportToLog(log, report, kept, false, error);
}

int TakeOverReportsOfEndedProcesses() {
    int logged = 0;
    TakeOverPrivateFoldersOfEndedProcesses([&logged](const std::string& folder) {
        std::error_code missing;
        // LogUnloggedReport also returns true when there is no file, so without this test empty
        // folders would be counted as logged.
        if (!std::filesystem::exists(std::filesystem::path(folder) / kUnloggedReportFile, missing))
            return;
        std::string error;
        if (LogUnloggedReport(folder, &error))
            ++logged;
        else
            std::fprintf(stderr, "The crash report left in %s was not logged: %s\n", folder.c_str(),
                         error.c_str());
    });
    return logged;
}

// A file that can't be opened gives an empty string, the same as an empty file; binary mode leaves
// line breaks unchanged.
std::string LoadTextFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace quorvel::crash
