#include "crash/session_end_notice.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace quorvel::crash {

namespace {

std::atomic<bool> ending{false};
std::atomic<int> endingSignal{0};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler may only touch atoms");

// The wake pipe, made once, before any signal can come (at the first use from ordinary code, or
// at the program's start): a signal handler only writes to it.
struct WakePipe {
    int read = -1;
    int write = -1;
    WakePipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
        read = fds[0];
        write = fds[1];
    }
};

const WakePipe& wakePipe() {
    static const WakePipe pipe;
    return pipe;
}

// Made while the program starts, so that the signal handler never makes it.
const bool madeAtStart = (wakePipe(), true);

} // namespace

void NoteSessionEnd(int signal) noexcept {
    const int saved = errno;
    int none = 0;
    endingSignal.compare_exchange_strong(none, signal);
    ending.store(true);
    if (madeAtStart && wakePipe().write >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(wakePipe().write, &byte, 1);
    }
    errno = saved;
}

bool SessionEnding() noexcept {
    return ending.load();
}

int SessionEndingSignal() noexcept {
    return endingSignal.load();
}

int SessionEndWakeDescriptor() noexcept {
    return wakePipe().read;
}

void ForgetSessionEnd() noexcept {
    ending.store(false);
    endingSignal.store(0);
    if (wakePipe().read < 0) return;
    char bytes[64];
    while (::read(wakePipe().read, bytes, sizeof bytes) > 0) {
    }
}

} // namespace quorvel::crash
