#pragma once

// What the error-details window shows and sends: the lines of the error log newest first, the
// header about the system, and the two ways of mailing the list (the desktop's mail program with
// the whole list through xdg-email, else a mailto link of the first lines).

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// The window shows at most this many log lines.
inline constexpr int kErrorDetailsMaxLines = 400;
// A mailto link carries at most this many of them.
inline constexpr int kErrorMailtoMaxLines = 45;

// The addresses the error list goes to (the report recipient and the contact of the mail link).
inline constexpr const char* kErrorReportAddress = "errors@quorvel.example";
inline constexpr const char* kErrorContactAddress = "support@quorvel.example";

// The lines of a text file (CR LF or LF ends); nothing when it cannot be read.
std::optional<std::vector<std::string>> ReadLogLines(const std::string& path);

// The log's lines from the last one backwards, at most kErrorDetailsMaxLines, with `marker` as a
// line of its own right after the `newCount`-th line (none with newCount 0 or below).
std::vector<std::string> NewestFirst(const std::vector<std::string>& logLines, int newCount,
                                     const std::string& marker);

// A driver description split at carriage returns: each non-empty part becomes a line, and the
// part after the last carriage return as well.
std::vector<std::string> DescriptionLines(const std::string& description);

// "Quorvel Error Information, created: " + created + CR, then CR LF + line for every line.
std::string ErrorMailText(const std::string& created, const std::vector<std::string>& lines);

// The mailto link of the list: the contact address, subject "Quorvel Error" and as body the
// created line and the first kErrorMailtoMaxLines lines, one per line, percent-encoded (only the
// unreserved characters of a URI stay as they are).
std::string ErrorMailtoLink(const std::string& created, const std::vector<std::string>& lines);
// The body text of that link before encoding.
std::string ErrorMailtoBody(const std::string& created, const std::vector<std::string>& lines);

// Sends the list: through "xdg-email" with the whole text when it is installed, else by opening
// the mailto link with "xdg-open". True when the helper took it.
bool MailErrorList(const std::string& created, const std::vector<std::string>& lines);

} // namespace quorvel
