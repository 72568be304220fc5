/*
 * Builds mailto links and starts the helper program that receives them. SendMailByShell passes
 * command and link to LaunchProgram, which calls the installed launcher or, when that is empty,
 * forks, executes and waits in runProgram. The launcher is shared state, copied and swapped under
 * one mutex. ProgramOnPath searches PATH by itself and starts nothing.
 */
#include "platform/mail_link.h"

#include <cctype>
#include <cstdlib>
#include <mutex>

#include <sys/wait.h>
#include <unistd.h>

namespace quorvel::platform {

namespace {

bool runProgram(const std::vector<std::string>& argv, std::string* error) {
    if (argv.empty()) {
        if (error != nullptr) *error = "No program to start.";
        return false;
    }
    // Pointers into argv's strings, closed by the null that execvp needs; built before the fork,
    // so the child allocates nothing here.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        if (error != nullptr) *error = "Cannot start the mail program.";
        return false;
    }
    if (pid == 0) {
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    // A failed exec ends the child with 127, so a program that is not found shows up here as exit
    // status 127.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (error != nullptr)
            *error =
                "The mail program \"" + argv[0] + "\" did not take the message" +
                (WIFEXITED(status) ? " (exit status " + std::to_string(WEXITSTATUS(status)) + ")."
                                   : ".");
        return false;
    }
    return true;
}

std::mutex& launcherLock() {
    static std::mutex lock;
    return lock;
}

ProgramLauncher& launcher() {
    static ProgramLauncher l;
    return l;
}

} // namespace

std::string URLEncode(const std::string& text, std::string_view alsoKept) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // The bound keeps bytes of UTF-8 sequences escaped even where the locale calls them
        // letters: "é" gives "%C3%A9".
        if ((std::isalnum(c) && c < 128) ||
            alsoKept.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string MailtoURL(const std::string& recipients, const std::string& subject,
                      const std::string& text) {
    auto encode = [](const std::string& s) { return URLEncode(s, "-"); };
    return "mailto:" + recipients + "?Subject=" + encode(subject) + "&Body=" + encode(text);
}

ProgramLauncher SetProgramLauncher(ProgramLauncher l) {
    std::lock_guard guard(launcherLock());
    // After the swap l holds the previous launcher, which is returned.
    std::swap(launcher(), l);
    return l;
}

bool LaunchProgram(const std::vector<std::string>& argv, std::string* error) {
    ProgramLauncher l;
    {
        // Copied under the lock but called after its release, so a launcher may run long or call
        // SetProgramLauncher without deadlock.
        std::lock_guard guard(launcherLock());
        l = launcher();
    }
    return l ? l(argv, error) : runProgram(argv, error);
}

bool ProgramOnPath(const std::string& name) {
    if (name.empty()) return false;
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (true) {
        const std::size_t colon = rest.find(':');
        std::string folder(rest.substr(0, colon));
        // An empty entry, as in "/bin::/usr/bin", stands for the current folder.
        if (folder.empty()) folder = ".";
        if (::access((folder + "/" + name).c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

bool SendMailByShell(const std::string& command, const std::string& url, std::string* error) {
    return LaunchProgram({command, url}, error);
}

} // namespace quorvel::platform
