#pragma once

// The sound library's own messages. ALSA prints every problem it meets to standard error ("ALSA
// lib confmisc.c:855:(parse_card) cannot find card '0'"), a dozen lines for each look at a
// machine without sound cards. Routed here, they go to the program's log instead, where a user
// never sees them on a terminal. While a thread looks for devices (a probe), its messages only
// tell of devices that are not there: they are dropped, as RtAudio's own warnings of the probe
// are. What ALSA says while a device is opened or used is logged.

#include <string>

namespace quorvel::platform {

// Routes ALSA's messages from now on; any thread, any number of times.
void RouteAlsaMessagesToLog();

// One message as ALSA itself prints it, without the line end: "ALSA lib " + file ":" + line
// ":(" + function ") " + text, then ": " + the error's text when `error` is not 0.
std::string AlsaMessageLine(const char* file, int line, const char* function, int error,
                            const std::string& text);

// While one exists on a thread, that thread's ALSA messages are dropped. Nests.
class AlsaProbeScope {
public:
    AlsaProbeScope();
    ~AlsaProbeScope();
    AlsaProbeScope(const AlsaProbeScope&) = delete;
    AlsaProbeScope& operator=(const AlsaProbeScope&) = delete;
};

} // namespace quorvel::platform
