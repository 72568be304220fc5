/*
 * Turns the error log into a list for display and into mail. ReadLogLines loads the file in its
 * own order, and NewestFirst reverses and limits it; DescriptionLines splits a separate text.
 * MailErrorList first offers the full text of ErrorMailText to one helper program, then falls back
 * to ErrorMailtoLink, which encodes the shortened body from ErrorMailtoBody.
 */
#include "core/error_details.h"

#include "platform/mail_link.h"
#include "platform/text.h"

#include <fstream>

namespace quorvel {

namespace {

constexpr const char* kCreatedPrefix = "Quorvel Error Information, created: ";
// The characters RFC 3986 leaves unreserved besides letters and digits.
constexpr const char* kUnreserved = "-._~";

} // namespace

std::optional<std::vector<std::string>> ReadLogLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // getline removes only the LF, and binary mode keeps the CR of a CR LF end.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> NewestFirst(const std::vector<std::string>& logLines, int newCount,
                                     const std::string& marker) {
    std::vector<std::string> shown;
    int appended = 0;
    for (auto it = logLines.rbegin(); it != logLines.rend() && appended < kErrorDetailsMaxLines;
         ++it) {
        shown.push_back(*it);
        ++appended;
        // The marker does not count towards the limit, so the result can hold one entry more. Log
        // lines a, b, c with newCount 2 give c, b, marker, a; a newCount above the number of lines
        // shown adds no marker.
        if (appended == newCount) shown.push_back(marker);
    }
    return shown;
}

// Only CR separates: a CR CR b gives a and b, while an LF stays inside its part.
std::vector<std::string> DescriptionLines(const std::string& description) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t cr = description.find('\r', start);
        if (cr == std::string::npos) {
            if (start < description.size()) lines.push_back(description.substr(start));
            return lines;
        }
        if (cr > start) lines.push_back(description.substr(start, cr - start));
        start = cr + 1;
    }
}

std::string ErrorMailText(const std::string& created, const std::vector<std::string>& lines) {
    std::string text = kCreatedPrefix + created + "\r";
    for (const std::string& line : lines)
        text += "\r\n" + line;
    return text;
}

std::string ErrorMailtoBody(const std::string& created, const std::vector<std::string>& lines) {
    std::string body = kCreatedPrefix + created + "\n";
    const std::size_t n = std::min<std::size_t>(lines.size(), kErrorMailtoMaxLines);
    for (std::size_t i = 0; i < n; ++i)
        body += "\n" + lines[i];
    return body;
}

// Encoding the body keeps an & or a line break in a log line from ending the body field or
// breaking the link.
std::string ErrorMailtoLink(const std::string& created, const std::vector<std::string>& lines) {
    return platform::Concat(
        "mailto:", kErrorContactAddress,
        "?subject=", platform::URLEncode("Quorvel Error", kUnreserved),
        "&body=", platform::URLEncode(ErrorMailtoBody(created, lines), kUnreserved));
}

bool MailErrorList(const std::string& created, const std::vector<std::string>& lines) {
    // A failed launch of xdg-email also falls through to the link.
    if (platform::ProgramOnPath("xdg-email") &&
        platform::LaunchProgram({"xdg-email", "--subject", "Quorvel Error List", "--body",
                                 ErrorMailText(created, lines), kErrorReportAddress}))
        return true;
    return platform::LaunchProgram({"xdg-open", ErrorMailtoLink(created, lines)});
}

} // namespace quorvel
