#pragma once

// Handing a message to the desktop's mail program: percent-encoding, mailto links, and the start
// of a helper program (xdg-open, xdg-email) that takes the message over. Every start goes through
// one launcher, which a test can replace to record what would have been started.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

// Letters and digits (and the characters of `alsoKept`) stay; every other byte becomes "%" and two
// upper-case hex digits.
std::string URLEncode(const std::string& text, std::string_view alsoKept = {});

// The mailto link of a report: recipients, subject and the body followed by the report text.
// Letters, digits and "-" stay; every other byte is written as "%" and two hex digits.
std::string MailtoURL(const std::string& recipients, const std::string& subject,
                      const std::string& text);

// Starts argv[0] (searched on PATH) with the other items as its arguments and waits for it; true
// when it ended with status 0. `error` (optional) receives why it did not.
using ProgramLauncher =
    std::function<bool(const std::vector<std::string>& argv, std::string* error)>;
// Installs a launcher (empty: the real one) and returns the previous one.
ProgramLauncher SetProgramLauncher(ProgramLauncher launcher);
bool LaunchProgram(const std::vector<std::string>& argv, std::string* error = nullptr);

// Whether a program of that name can be found on PATH (as an executable file).
bool ProgramOnPath(const std::string& name);

// Opens the mailto link with the mail program command; true when the command ran and ended with
// status 0, which only says the mail was handed over: the user may still discard it there.
bool SendMailByShell(const std::string& command, const std::string& url, std::string* error);

} // namespace quorvel::platform
