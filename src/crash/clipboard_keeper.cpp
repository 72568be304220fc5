#include "crash/clipboard_keeper.h"

#include <cerrno>
#include <chrono>
#include <csignal>

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel::crash {

namespace {

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

} // namespace

bool StartClipboardKeeper(const std::string& program, const std::string& text, std::string* error,
                          int timeoutMs) {
    // A socket rather than a pipe: a keeper that ends early must not end this process with
    // SIGPIPE while the text is written (send with MSG_NOSIGNAL).
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        setError(error, "cannot make a connection to the clipboard keeper");
        return false;
    }
    Descriptor ours{ends[0]};
    Descriptor theirs{ends[1]};

    // Everything the child needs is made before the fork: between fork and exec only calls that
    // are safe in a copy of a process whose other threads are gone. The bare fork (_Fork) takes
    // none of the locks the library's fork takes, which a thread stopped by its fault may hold.
    std::string programCopy = program;
    std::string argument = kClipboardKeeperArgument;
    char* const argv[] = {programCopy.data(), argument.data(), nullptr};
    sigset_t none;
    sigemptyset(&none);
    const pid_t child = _Fork();
    if (child < 0) {
        setError(error, "cannot start the clipboard keeper");
        return false;
    }
    if (child == 0) {
        // The keeper is started by a child that ends at once: it is nobody's child then, and no
        // zombie of this process while this one runs on.
        if (_Fork() != 0) _exit(0);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        setsid();
        dup2(theirs.fd, 0);
        dup2(theirs.fd, 1);
#ifdef SYS_close_range
        syscall(SYS_close_range, 3u, ~0u, 0u);
#endif
        execv(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    close(theirs.fd);
    theirs.fd = -1;

    for (std::size_t sent = 0; sent < text.size();) {
        const ssize_t n = send(ours.fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            setError(error, "the clipboard keeper did not take the text");
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    shutdown(ours.fd, SHUT_WR);

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char answer = 0;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            setError(error, "the clipboard keeper did not answer");
            return false;
        }
        pollfd p{ours.fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        const ssize_t n = recv(ours.fd, &answer, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            setError(error, "the clipboard keeper ended without an answer");
            return false;
        }
        break;
    }
    if (answer != kKeeperHoldsText) {
        setError(error, "no clipboard can hold the copy");
        return false;
    }
    return true;
}

} // namespace quorvel::crash
