// Writes the program's default crash options as an options file for the data block build tool:
//   quorvel_default_options FILE [--smtp PORT]
// --smtp (test builds) sends reports by SMTP to the loopback server on PORT.
#include "crash/crash_options.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--smtp")) {
        std::fprintf(stderr, "usage: %s FILE [--smtp PORT]\n", argv[0]);
        return 2;
    }
    quorvel::crash::TZidezoModuleOptions options;
    if (argc == 4) {
        const int port = std::atoi(argv[3]);
        if (port <= 0 || port > 65535) {
            std::fprintf(stderr, "%s: bad port %s\n", argv[0], argv[3]);
            return 2;
        }
        options.MailKind = 2;
        options.SmtpServer = "127.0.0.1";
        options.SmtpPortNumber = static_cast<std::uint16_t>(port);
        options.MailSender = "quorvel@localhost";
        options.MailRecipients = "reports@localhost";
        options.MailSubject = "Quorvel error report";
    }
    if (!options.SaveToFile(argv[1])) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
