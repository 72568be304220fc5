/*
 * Keeps one process-wide hook in an atomic pointer; lines go to it, or to stderr while it is null.
 */
#include "platform/log.h"

#include <atomic>
#include <cstdio>

namespace quorvel::platform {

namespace {

std::atomic<LogHook> gHook{nullptr};

} // namespace

void SetLogHook(LogHook hook) noexcept {
    gHook.store(hook, std::memory_order_release);
}

LogHook CurrentLogHook() noexcept {
    return gHook.load(std::memory_order_acquire);
}

void LogLine(std::string_view line) noexcept {
    if (const LogHook hook = CurrentLogHook()) {
        hook(line);
        return;
    }
    // The precision bounds the output, as a string_view need not end in NUL.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

} // namespace quorvel::platform
