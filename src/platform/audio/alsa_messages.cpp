/*
 * Sends ALSA's error messages to the program's log through a process-wide handler, unless the
 * calling thread is inside an AlsaProbeScope. Without the ALSA headers, routing does nothing and
 * AlsaMessageLine prints error numbers.
 */
#include "platform/audio/alsa_messages.h"

#include "platform/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#if __has_include(<alsa/asoundlib.h>)
#include <alsa/asoundlib.h>
#define QUORVEL_ALSA_MESSAGES 1
#endif

namespace quorvel::platform {

namespace {

// A depth, not a flag, so leaving an inner scope does not end the outer one; thread_local keeps a
// probe from silencing other threads.
thread_local int tProbeDepth = 0;

#if defined(QUORVEL_ALSA_MESSAGES)
// ALSA's messages are short; a longer one is cut.
constexpr std::size_t kMessageBytes = 1024;

extern "C" void onAlsaMessage(const char* file, int line, const char* function, int error,
                              const char* format, ...) {
    if (tProbeDepth > 0) return;
    char text[kMessageBytes];
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(text, sizeof text, format ? format : "", arguments);
    va_end(arguments);
    // After a failure the buffer's content is not reliable, so the text is emptied.
    if (written < 0) text[0] = '\0';
    LogLine(AlsaMessageLine(file, line, function, error, text));
}
#endif

} // namespace

void RouteAlsaMessagesToLog() {
#if defined(QUORVEL_ALSA_MESSAGES)
    // The handler is set once; concurrent first callers wait until it is in place.
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&onAlsaMessage); });
#endif
}

std::string AlsaMessageLine(const char* file, int line, const char* function, int error,
                            const std::string& text) {
    std::string out = "ALSA lib ";
    out.append(file ? file : "");
    out.push_back(':');
    out.append(std::to_string(line));
    out.append(":(");
    out.append(function ? function : "");
    out.append(") ");
    out.append(text);
    if (error != 0) {
        out.append(": ");
#if defined(QUORVEL_ALSA_MESSAGES)
        out.append(snd_strerror(error));
#else
        out.append(std::to_string(error));
#endif
    }
    return out;
}

AlsaProbeScope::AlsaProbeScope() {
    ++tProbeDepth;
}

AlsaProbeScope::~AlsaProbeScope() {
    --tProbeDepth;
}

} // namespace quorvel::platform
