#include "crash/report_files.h"

#include <fstream>
#include <iterator>

#include "crash/report_text.h"

namespace quorvel::crash {

std::string AttachmentFileName(const std::filesystem::path& file, std::uint16_t sendFlags,
                               const std::string& computerName, const std::tm& exceptionTime) {
    const std::filesystem::path name = file.filename();
    std::string stem = name.stem().string();
    if (sendFlags & kSendNameWithComputer) stem += "__" + computerName;
    if (sendFlags & kSendNameWithTime) {
        char stamp[32];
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
    flush();
    if (!(mail && choice.reportInMailBody)) list.push_back(names.TempLogFileName());
    if ((choice.sendFlags & kSendScreenshot) && choice.attachScreenshot)
        list.push_back(names.ScreenshotFileName());
    if (choice.sendFlags & kSendXmlCopy) list.push_back(names.XMLReportFileName());
    return list;
}

bool CheckDuplicateInLog(const std::filesystem::path& logFile, const std::string& identifier,
                         bool raiseCount) {
    try {
        TLogFile log(logFile, !raiseCount);
        const int found = log.FindReport({"2.7"}, {identifier});
        if (found < 0) return false;
        if (raiseCount) {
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
        if (!duplicate) log.AddReport(report, reportsKept);
        log.Save();
        return true;
    } catch (const std::exception& e) {
        if (error != nullptr) *error = e.what();
        return false;
    }
}

std::string LoadTextFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace quorvel::crash
