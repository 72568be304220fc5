// Writes the program's crash options as an options file for the data block build tool:
//   quorvel_default_options FILE [OPTION VALUE]...
// --freeze-seconds N (N > 0) switches the freeze watchdog on: a main window that has not answered
// for N seconds is reported with the main thread's call stack. 0 leaves it off (the default).
// --mail sends reports by mail, in one of three ways:
//   mailto:RECIPIENT                 through the desktop's mail program
//   smtp://HOST[:PORT]/RECIPIENT     through that SMTP server (port 25 when none is given)
//   direct:RECIPIENT                 straight to the recipient's mail exchanger
// --web sends reports over the web: an http://, https:// or ftp:// address, the port (when given)
// taken apart from the address.
// --smtp PORT (test builds) sends reports by SMTP to the loopback server on PORT.
// Without --mail and --web nothing is sent (the default).
// Every other stored field has an option of its own (the usage lists them): a number in decimal
// or after "0x" in hexadecimal, within the field's range, or a text. --web-kind picks the web
// sender: 0 none, 1 HTTP upload, 2 HTTPS upload, 3 FTP upload, and 4 Bugzilla, 5 FogBugz and
// 6 Mantis, which file reports in that bug tracker at --web-address. --text N=TEXT replaces text
// N, and --filter
// ACTIVE,EXCEPTIONKIND,DIALOGKIND,HANDLERKIND,ACTIONKIND,CLASS[,MESSAGE] adds an exception filter.
// A value out of range is refused with the usage, and nothing is written.
#include "crash/crash_option_fields.h"
#include "crash/crash_options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

namespace {

// A whole number in [low, high], or -1.
long number(const std::string& text, long low, long high) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return -1;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    return *end == '\0' && value >= low && value <= high ? value : -1;
}

int usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s FILE [--freeze-seconds N] [--mail ADDRESS] [--web URL] [--smtp PORT]\n"
                 "  [--text N=TEXT] [--filter ACTIVE,EXCEPTIONKIND,DIALOGKIND,HANDLERKIND,"
                 "ACTIONKIND,CLASS[,MESSAGE]]\n"
                 "  --mail mailto:RECIPIENT | smtp://HOST[:PORT]/RECIPIENT | direct:RECIPIENT\n"
                 "  --web http://HOST[:PORT]/PATH | https://... | ftp://...\n"
                 "  and for each field (numbers in decimal or after 0x):\n",
                 program);
    for (const quorvel::crash::OptionField& field : quorvel::crash::OptionFields())
        if (!field.option.empty())
            std::fprintf(
                stderr, "  %.*s %s (%.*s)%s\n", static_cast<int>(field.option.size()),
                field.option.data(),
                std::holds_alternative<std::string quorvel::crash::TZidezoModuleOptions::*>(
                    field.member)
                    ? "TEXT"
                    : "N",
                static_cast<int>(field.name.size()), field.name.data(),
                field.option == "--web-kind"
                    ? ": 0 none, 1 HTTP upload, 2 HTTPS upload, 3 FTP upload, 4 Bugzilla, "
                      "5 FogBugz, 6 Mantis (the trackers file reports at --web-address)"
                    : "");
    return 2;
}

bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// A mail address: something before and after one "@", no blanks or separators.
bool isMailAddress(const std::string& text) {
    const auto at = text.find('@');
    if (at == 0 || at == std::string::npos || at + 1 >= text.size()) return false;
    if (text.find('@', at + 1) != std::string::npos) return false;
    for (const char c : text)
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',' || c == ';' || c == '/' ||
            c == ':')
            return false;
    return true;
}

// HOST[:PORT]: the host, and the port (0 when none is given); false when malformed.
bool splitHost(const std::string& text, std::string& host, long& port) {
    const auto colon = text.rfind(':');
    host = text.substr(0, colon);
    port = 0;
    if (colon != std::string::npos) {
        port = number(text.substr(colon + 1), 1, 65535);
        if (port < 0) return false;
    }
    if (host.empty()) return false;
    for (const char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
    return true;
}

void setMailText(quorvel::crash::TZidezoModuleOptions& options) {
    options.MailSender = "quorvel@localhost";
    options.MailSubject = "Quorvel error report";
}

bool setMail(quorvel::crash::TZidezoModuleOptions& options, const std::string& value) {
    if (startsWith(value, "mailto:") || startsWith(value, "direct:")) {
        const std::string recipient = value.substr(7);
        if (!isMailAddress(recipient)) return false;
        options.MailKind = startsWith(value, "mailto:") ? 1 : 3;
        options.MailRecipients = recipient;
        setMailText(options);
        return true;
    }
    if (startsWith(value, "smtp://")) {
        const std::string rest = value.substr(7);
        const auto slash = rest.find('/');
        if (slash == std::string::npos) return false;
        std::string host;
        long port = 0;
        if (!splitHost(rest.substr(0, slash), host, port)) return false;
        const std::string recipient = rest.substr(slash + 1);
        if (!isMailAddress(recipient)) return false;
        options.MailKind = 2;
        options.SmtpServer = host;
        options.SmtpPortNumber = static_cast<std::uint16_t>(port != 0 ? port : 25);
        options.MailRecipients = recipient;
        setMailText(options);
        return true;
    }
    return false;
}

bool setWeb(quorvel::crash::TZidezoModuleOptions& options, const std::string& value) {
    struct Scheme {
        const char* prefix;
        std::uint8_t kind;
    };
    static constexpr Scheme schemes[] = {{"http://", 1}, {"https://", 2}, {"ftp://", 3}};
    for (const Scheme& scheme : schemes) {
        const std::string prefix = scheme.prefix;
        if (!startsWith(value, prefix)) continue;
        const std::string rest = value.substr(prefix.size());
        const auto slash = rest.find('/');
        std::string host;
        long port = 0;
        if (!splitHost(rest.substr(0, slash), host, port)) return false;
        const std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
        // The sender reads a port only at the address's end: it is kept apart.
        options.WebKind = scheme.kind;
        options.WebAddress = prefix + host + path;
        options.WebPortNumber = static_cast<std::int32_t>(port);
        return true;
    }
    return false;
}

// The field the option names, --text or --filter. Gives "" or why the value was refused.
std::string setField(quorvel::crash::TZidezoModuleOptions& options, const std::string& option,
                     const std::string& value) {
    using namespace quorvel::crash;
    if (option == "--text") return SetOptionText(options, value);
    if (option == "--filter") return AddOptionFilter(options, value);
    for (const OptionField& field : OptionFields())
        if (!field.option.empty() && field.option == option)
            return SetOptionField(options, field, value);
    return "not an option";
}

} // namespace

int main(int argc, char** argv) {
    // The file comes first; anything that looks like an option there is a mistake (--help).
    if (argc < 2 || argc % 2 != 0 || argv[1][0] == '-' || argv[1][0] == '\0') return usage(argv[0]);
    quorvel::crash::TZidezoModuleOptions options;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--smtp") {
            const long port = number(value, 1, 65535);
            if (port < 0) {
                std::fprintf(stderr, "%s: bad port %s\n", argv[0], value.c_str());
                return 2;
            }
            options.MailKind = 2;
            options.SmtpServer = "127.0.0.1";
            options.SmtpPortNumber = static_cast<std::uint16_t>(port);
            options.MailRecipients = "reports@localhost";
            setMailText(options);
        } else if (option == "--freeze-seconds") {
            const long seconds = number(value, 0, 24 * 3600);
            if (seconds < 0) {
                std::fprintf(stderr, "%s: bad number of seconds %s\n", argv[0], value.c_str());
                return 2;
            }
            options.FreezeWatch = seconds > 0;
            if (seconds > 0) options.FreezeSeconds = static_cast<std::int32_t>(seconds);
        } else if (option == "--mail") {
            if (!value.empty() && !setMail(options, value)) {
                std::fprintf(stderr, "%s: bad mail address %s\n", argv[0], value.c_str());
                return usage(argv[0]);
            }
        } else if (option == "--web") {
            if (!value.empty() && !setWeb(options, value)) {
                std::fprintf(stderr, "%s: bad web address %s\n", argv[0], value.c_str());
                return usage(argv[0]);
            }
        } else if (const std::string refused = setField(options, option, value); !refused.empty()) {
            std::fprintf(stderr, "%s: %s: %s\n", argv[0], option.c_str(), refused.c_str());
            return usage(argv[0]);
        }
    }
    if (!options.SaveToFile(argv[1])) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
