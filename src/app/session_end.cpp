/*
 * Turns SIGTERM and SIGHUP into a stored signal number plus a byte in a non-blocking pipe, so that
 * an event loop can wake on a descriptor and act outside the handler. The handler shares lock-free
 * atoms with the readers, while the mutex orders installing and removing against each other. A
 * stored request outlives both draining the pipe and removing the handlers; only a reset clears
 * it. The display-lost flag is separate and involves neither signal nor pipe.
 */
#include "app/session_end.h"

#include "crash/session_end_notice.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace quorvel {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP};

std::atomic<int> gEndPipeRead{-1};
std::atomic<int> gEndPipeWrite{-1};
// The first signal that asked; only the handler sets it, so that it is never lost to a reader.
std::atomic<int> gRequest{0};
std::mutex gEndReceiverLock;
std::atomic<bool> gDisplayLost{false};
struct sigaction gEndPrevious[std::size(kSignals)]{};

static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free atoms");

extern "C" void onSessionEnd(int signal) {
    const int saved = errno;
    int none = 0;
    // The exchange succeeds only while the value is 0: if SIGHUP comes first and SIGTERM second,
    // SIGHUP stays stored.
    gRequest.compare_exchange_strong(none, signal);
    // An error being handled asks nothing more: the user interface's thread may be the one that
    // failed, and nothing but the crash handling would see the request then.
    crash::NoteSessionEnd(signal);
    const int fd = gEndPipeWrite.load();
    if (fd >= 0) {
        const char byte = 1;
        // On a full pipe the write fails at once, and nothing is lost: the bytes still unread keep
        // the read end readable.
        [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

void closeEndPipe() {
    // The atoms become -1 before the close, so a handler that loads the descriptor after this
    // skips its write.
    const int readEnd = gEndPipeRead.exchange(-1);
    const int writeEnd = gEndPipeWrite.exchange(-1);
    if (readEnd >= 0) ::close(readEnd);
    if (writeEnd >= 0) ::close(writeEnd);
}

} // namespace

bool InstallSessionEndReceiver() {
    std::lock_guard guard(gEndReceiverLock);
    if (gEndPipeRead >= 0) return true;
    int fds[2];
    // Non-blocking matters at both ends: the handler cannot stall in its write, and the draining
    // loop ends when the pipe is empty.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    gEndPipeRead = fds[0];
    gEndPipeWrite = fds[1];
    struct sigaction action {};
    action.sa_handler = onSessionEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        if (::sigaction(kSignals[i], &action, &gEndPrevious[i]) == 0) continue;
        // If the second signal fails, i is 1 and this restores index 0, so a failed installation
        // leaves no handler behind.
        while (i-- > 0)
            ::sigaction(kSignals[i], &gEndPrevious[i], nullptr);
        closeEndPipe();
        return false;
    }
    return true;
}

void RemoveSessionEndReceiver() {
    std::lock_guard guard(gEndReceiverLock);
    if (gEndPipeRead < 0) return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &gEndPrevious[i], nullptr);
    closeEndPipe();
}

int SessionEndDescriptor() {
    return gEndPipeRead;
}

int TakeSessionEndRequests() {
    if (const int fd = gEndPipeRead; fd >= 0) {
        char buffer[64];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
    }
    return gRequest.load();
}

int SessionEndSignal() {
    return gRequest.load();
}

void ResetSessionEndRequest() {
    TakeSessionEndRequests();
    gRequest.store(0);
    crash::ForgetSessionEnd();
    gDisplayLost.store(false);
}

void NoteDisplayLost() {
    gDisplayLost.store(true);
}

bool DisplayLost() {
    return gDisplayLost.load();
}

} // namespace quorvel
