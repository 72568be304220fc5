// Writes the program's crash options as an options file for the data block build tool:
//   quorvel_default_options FILE [--smtp PORT] [--freeze-seconds N]
// --smtp (test builds) sends reports by SMTP to the loopback server on PORT.
// --freeze-seconds N (N > 0) switches the freeze watchdog on: a main window that has not answered
// for N seconds is reported with the main thread's call stack. 0 leaves it off (the default).
#include "crash/crash_options.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A whole number in [low, high], or -1.
long number(const char* text, long low, long high) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= low && value <= high ? value : -1;
}

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s FILE [--smtp PORT] [--freeze-seconds N]\n", program);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc % 2 != 0) return usage(argv[0]);
    quorvel::crash::TZidezoModuleOptions options;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--smtp") {
            const long port = number(value, 1, 65535);
            if (port < 0) {
                std::fprintf(stderr, "%s: bad port %s\n", argv[0], value);
                return 2;
            }
            options.MailKind = 2;
            options.SmtpServer = "127.0.0.1";
            options.SmtpPortNumber = static_cast<std::uint16_t>(port);
            options.MailSender = "quorvel@localhost";
            options.MailRecipients = "reports@localhost";
            options.MailSubject = "Quorvel error report";
        } else if (option == "--freeze-seconds") {
            const long seconds = number(value, 0, 24 * 3600);
            if (seconds < 0) {
                std::fprintf(stderr, "%s: bad number of seconds %s\n", argv[0], value);
                return 2;
            }
            options.FreezeWatch = seconds > 0;
            if (seconds > 0) options.FreezeSeconds = static_cast<std::int32_t>(seconds);
        } else {
            return usage(argv[0]);
        }
    }
    if (!options.SaveToFile(argv[1])) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
